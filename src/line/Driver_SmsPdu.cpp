/*
 * Converts short messages between an SmsRecord and the hexadecimal PDU text a modem exchanges in
 * PDU mode, and checks strings meant for modem commands. Encoding appends hex fields one after
 * another, with the number in swapped half-octets and the text in packed septets. Decoding first
 * turns the hex into octets, then reads them strictly in order, because each variable field's
 * length decides where the next one starts. The functions share only constant tables; the decoder
 * and the checks report bad input through their return value.
 */
#include "line/Driver_SmsPdu.h"

#include "kernel/K2Base64.h"
#include "kernel/K2ByteReader.h"

#include <array>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMaxSeptets = 160;
constexpr std::size_t kMaxAddressDigits = 24; // a longer originating address is not a number

// High half first, two digits even for small values, so 11 becomes "0B" and octet positions stay
// fixed.
void AddHex(std::string& out, std::uint8_t octet)
{
    out += kHexDigits[octet >> 4];
    out += kHexDigits[octet & 0x0F];
}

// Accepts either case and returns -1 for anything else, which the decoder turns into Malformed.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The GSM 7-bit codes of a text, cut so that they fit one message without splitting an escape pair.
std::string SeptetsOf(std::string_view text)
{
    // The limit counts septets, not characters: a character written as an escape pair uses two of
    // the 160.
    std::string codes = StrToGsm7(text);
    if (codes.size() <= kMaxSeptets) return codes;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < codes.size();) {
        std::size_t width = codes[i] == 27 && i + 1 < codes.size() ? 2 : 1;
        // With an escape at index 159 the pair would end at 161, so the loop stops and keeps 159
        // codes; a lone escape at the end would change the meaning of the text.
        if (i + width > kMaxSeptets) break;
        i += width;
        keep = i;
    }
    codes.resize(keep);
    return codes;
}

// Windows-1252 for the code points of its 80-9F row; every other code point above FF has no byte.
constexpr std::array<std::uint16_t, 32> kWindowsRow80 { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

// Code points below 80 and from A0 to FF keep their value; the table gives the rest by position,
// so 2019 at index 18 becomes byte 92. Zero entries mark bytes with no character and never match.
// Anything else, 80 to 9F included, becomes "?".
char WindowsByteOf(std::uint16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    for (std::size_t i = 0; i < kWindowsRow80.size(); ++i)
        if (kWindowsRow80[i] != 0 && kWindowsRow80[i] == unit) return static_cast<char>(0x80 + i);
    return '?';
}

// A view over the same octets without a copy, so it is valid only as long as the span's storage.
std::string_view Text(std::span<const std::uint8_t> octets)
{
    return { reinterpret_cast<const char*>(octets.data()), octets.size() };
}

bool DialCharacter(char c)
{
    switch (c) {
    case '*':
    case '#':
    case '+':
    case ',':
    case '!':
    case '@':
        return true;
    default:
        break;
    }
    if (c >= '0' && c <= '9') return true;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return (upper >= 'A' && upper <= 'D') || upper == 'W' || upper == 'P' || upper == 'T';
}

} // namespace

// Builds the message to send and sets tpduLength to its length in octets without the leading
// centre field. For "+33612345678" the address is "0B" (11 digits), "91", then "3316325476F8".
std::string SmsSubmitPdu(const SmsRecord& record, int& tpduLength)
{
    std::string pdu = "001100";
    std::string digits;
    bool international = false;
    for (char c : record.number) {
        if (c >= '0' && c <= '9') digits += c;
        if (c == '+') international = true;
    }
    // A "00" prefix means international just like "+". This must be tested before the next step
    // strips the leading zeros: "0033612345678" and "+33612345678" end up as the same digits and
    // type.
    if (digits.starts_with("00")) international = true;
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? digits.size() : digits.find_first_not_of('0'));
    AddHex(pdu, static_cast<std::uint8_t>(digits.size()));
    pdu += international ? "91" : "A1";
    // Each octet carries two digits with the second one first; an odd last digit is paired with
    // the filler F, so a final 8 gives "F8".
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        pdu += i + 1 < digits.size() ? digits[i + 1] : 'F';
        pdu += digits[i];
    }
    pdu += "0000B0";
    const std::string codes = SeptetsOf(record.text);
    // The length field counts septets before packing, not the octets that follow.
    AddHex(pdu, static_cast<std::uint8_t>(codes.size()));
    for (char octet : Gsm7Pack(codes)) AddHex(pdu, static_cast<std::uint8_t>(octet));
    // The first octet, an empty service centre field, is not part of the count: "+33612345678"
    // with "hello" makes 20 octets, hence 19.
    tpduLength = static_cast<int>((pdu.size() - 2) / 2);
    return pdu;
}

// The record is cleared first, so a failure never leaves an earlier message in it. Unsupported is
// returned only after the sender is stored, so the caller still has the number of a message whose
// text cannot be shown.
TSmsDecode SmsDeliverDecode(std::string_view hex, SmsRecord& record)
{
    SmsRecordClear(record);
    if (hex.size() % 2 != 0 || hex.empty()) return TSmsDecode::Malformed;
    std::string octets;
    octets.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return TSmsDecode::Malformed;
        octets += static_cast<char>(high * 16 + low);
    }
    TByteReader reader(octets);
    std::uint8_t centreLength = 0;
    std::uint8_t first = 0;
    std::uint8_t digitCount = 0;
    // The octet after the hex conversion gives the size of the service centre field, which is
    // skipped; the short-circuit stops at the first read that runs past the end.
    if (!reader.ReadU8(centreLength) || !reader.Skip(centreLength) || !reader.ReadU8(first)
        || !reader.ReadU8(digitCount))
        return TSmsDecode::Malformed;
    if ((first & 0x03) != 0x00) return TSmsDecode::Malformed; // not an SMS-DELIVER
    if (digitCount > kMaxAddressDigits) return TSmsDecode::Malformed;
    std::string number;
    if (digitCount > 0) {
        std::uint8_t type = 0;
        std::span<const std::uint8_t> address;
        // The count is in half-octets, so an odd count rounds up: 11 digits take 6 octets.
        if (!reader.ReadU8(type) || !reader.ReadBytes((digitCount + 1u) / 2, address)) return TSmsDecode::Malformed;
        if ((type & 0x70) == 0x50) {
            // An alphanumeric sender ("Orange"): its name in 7-bit codes, as many as the semi-octets hold.
            std::string codes = Gsm7Unpack(Text(address));
            // Padding can unpack as one extra code. A 7-letter name is announced as 13 half-octets
            // in 7 octets, which have room for 8 codes; 13 * 4 / 7 = 7 drops the last.
            codes.resize(std::min(codes.size(), static_cast<std::size_t>(digitCount) * 4 / 7));
            number = Gsm7ToStr(codes);
        } else {
            if ((type & 0x70) == 0x10) number = "+";
            // The low half comes first, so octets 33 16 read as "3361". Stopping at digitCount
            // leaves the filler of an odd number unread.
            for (int i = 0; i < digitCount; ++i) {
                const std::uint8_t octet = address[static_cast<std::size_t>(i / 2)];
                const int digit = i % 2 == 0 ? octet & 0x0F : octet >> 4;
                number += digit < 10 ? static_cast<char>('0' + digit) : "*#abc"[std::min(digit - 10, 4)];
            }
        }
    }
    std::uint8_t protocol = 0;
    std::uint8_t coding = 0;
    std::uint8_t userLength = 0;
    // The 7 octets skipped are the service centre's time stamp, which is not kept.
    if (!reader.ReadU8(protocol) || !reader.ReadU8(coding) || !reader.Skip(7) || !reader.ReadU8(userLength))
        return TSmsDecode::Malformed;
    record.SetNumber(number);

    // The data coding groups of GSM 03.38 that say how the text is written.
    enum class TAlphabet : std::uint8_t {
        Default,
        Data8,
        Ucs2,
        Other
    };
    // Coding groups not handled below, and compressed text, stay Other and end as Unsupported.
    TAlphabet alphabet = TAlphabet::Other;
    const std::uint8_t group = coding >> 4;
    if (group <= 0x3) {
        if ((coding & 0x20) == 0) { // not compressed
            // Bits 2 and 3 choose the alphabet: coding 00 is the default one, 08 gives 2 and so
            // UCS-2.
            const std::uint8_t bits = (coding >> 2) & 0x03;
            alphabet = bits == 0 ? TAlphabet::Default
                : bits == 1      ? TAlphabet::Data8
                : bits == 2      ? TAlphabet::Ucs2
                                 : TAlphabet::Other;
        }
    } else if (group == 0xC || group == 0xD) {
        alphabet = TAlphabet::Default;
    } else if (group == 0xE) {
        alphabet = TAlphabet::Ucs2;
    } else if (group == 0xF) {
        alphabet = (coding & 0x04) == 0 ? TAlphabet::Default : TAlphabet::Data8;
    }
    if ((first & 0x40) != 0) return TSmsDecode::Unsupported; // a user-data header: one part of several
    switch (alphabet) {
    case TAlphabet::Default: {
        // Here userLength counts septets, so the octets are 7/8 of it rounded up: 160 septets take
        // 140 octets.
        const std::size_t octetCount = (static_cast<std::size_t>(userLength) * 7 + 7) / 8;
        std::span<const std::uint8_t> packed;
        if (!reader.ReadBytes(octetCount, packed)) return TSmsDecode::Malformed;
        std::string codes = Gsm7Unpack(Text(packed));
        // Seven septets fill 7 octets, whose last 7 spare bits can unpack as an eighth code; the
        // announced length cuts it off.
        if (codes.size() > userLength) codes.resize(userLength);
        record.SetText(Gsm7ToStr(codes));
        return TSmsDecode::Ok;
    }
    case TAlphabet::Ucs2: {
        TByteReader units;
        // For UCS-2 userLength counts octets, so an odd value would split a unit and is refused.
        if (userLength % 2 != 0 || !reader.ReadPart(userLength, units)) return TSmsDecode::Malformed;
        std::string text;
        std::uint16_t unit = 0;
        while (units.ReadU16BE(unit)) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) continue; // the second half of a pair: one "?" is enough
            text += WindowsByteOf(unit);
        }
        record.SetText(text);
        return TSmsDecode::Ok;
    }
    case TAlphabet::Data8:
    case TAlphabet::Other:
        return TSmsDecode::Unsupported;
    }
    return TSmsDecode::Unsupported;
}

// Writes to out only on success, so a refused number leaves the caller's string as it was.
// Separators are dropped: "06 12-34.56;" gives "06123456;".
bool HayesDialText(std::string_view text, std::string& out)
{
    std::string dial;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '-' || c == '.' || c == '(' || c == ')') continue;
        // A final ";" makes a voice call; anywhere else it would start another command.
        if (c == ';' && text.find_first_not_of(" -.()", i + 1) == std::string_view::npos && !dial.empty()) {
            dial += c;
            continue;
        }
        // "&," waits for a pager service's invitation tone; "&" before anything else stays refused.
        const bool invitation = c == '&' && i + 1 < text.size() && text[i + 1] == ',';
        if (!DialCharacter(c) && !invitation) return false;
        dial += c;
    }
    // A text made only of separators leaves nothing to dial and is refused.
    if (dial.empty() || dial == ";") return false;
    out = dial;
    return true;
}

// An empty name is accepted, unlike an empty centre or PIN. The character set leaves out quotes,
// commas, spaces and control characters.
bool HayesApnAllowed(std::string_view apn)
{
    if (apn.size() > 31) return false;
    for (char c : apn) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'
            || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// One leading "+" is optional and not counted in the limit of 20 digits; a lone "+" is refused as
// empty.
bool HayesCentreAllowed(std::string_view number)
{
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty() || number.size() > 20) return false;
    for (char c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

// Exactly four digits, so an empty PIN returns false too.
bool HayesPinAllowed(std::string_view pin)
{
    if (pin.size() != 4) return false;
    for (char c : pin)
        if (c < '0' || c > '9') return false;
    return true;
}
