/*
 * Converts network and serial-line values between their binary or coded form and the texts shown
 * to users or sent on the wire. Serial settings are held as small codes that index the tables
 * here, and their text is a row of fields parted by bars: port, rate, parity, data bits, stop
 * bits. The Parse functions accept loose text and fall back to defaults, while the Read functions
 * first check each field and call the matching parser only when the whole text passes. The writers
 * and parsers must agree on field order and wording, since written text is read back. No state is
 * kept between calls.
 */
#include "kernel/K2ToolNet.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

#include <vector>

std::string IPAddrToText(TIPAddr a)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) text += '.';
        text += std::to_string((a >> shift) & 0xFFu);
    }
    return text;
}

// Shifts the result left by eight bits for each field, so the first field ends up in the top byte,
// matching IPAddrToText. Text after the fourth field is not looked at.
TIPAddr IPAddrFromText(std::string_view text)
{
    TIPAddr a = 0;
    for (int field = 1; field <= 4; ++field) a = (a << 8) | StrToByte(StrExtractField(text, field, '.'));
    return a;
}

std::string SockAddrToText(const TSockAddr& x) { return IPAddrToText(x.address) + ":" + std::to_string(x.port); }

// Stores the most significant byte first, whatever the byte order of the machine: 0x01020304
// becomes 01 02 03 04. The bytes are written singly, so memory needs no alignment, but it must
// have room for four.
void NetPutLong(std::uint8_t* memory, std::uint32_t value)
{
    memory[0] = static_cast<std::uint8_t>(value >> 24);
    memory[1] = static_cast<std::uint8_t>(value >> 16);
    memory[2] = static_cast<std::uint8_t>(value >> 8);
    memory[3] = static_cast<std::uint8_t>(value);
}

void NetPutWord(std::uint8_t* memory, std::uint16_t value)
{
    memory[0] = static_cast<std::uint8_t>(value >> 8);
    memory[1] = static_cast<std::uint8_t>(value);
}

// Kinds count from 1, so kind 2 takes entry 1, text/plain; a kind outside 1 to 6 gives an empty
// string. No line end is appended.
std::string HttpContentTypeLine(int kind)
{
    static constexpr const char* kTypes[]
        = { "application/octet-stream", "text/plain", "image/*", "text/html", "image/gif", "image/jpeg" };
    if (kind < 1 || kind > 6) return {};
    return std::string("Content-Type: ") + kTypes[kind - 1];
}

// The returned view points at a string literal, so it stays valid after the call. A code not
// listed gives an empty view, which the caller has to expect.
std::string_view HttpStatusLineText(int code)
{
    switch (code) {
    case 200:
        return "200 Ok";
    case 201:
        return "201 Created";
    case 202:
        return "202 Accepted";
    case 204:
        return "204 No Content";
    case 300:
        return "300 Multiple Choices";
    case 301:
        return "301 Moved Permanently";
    case 302:
        return "302 Moved Temporarily";
    case 304:
        return "304 Not Modified";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 403:
        return "403 Forbidden";
    case 404:
        return "404 Not Found";
    case 500:
        return "500 Internal Server Error";
    case 501:
        return "501 Not Implemented";
    case 502:
        return "502 Bad Gateway";
    case 503:
        return "503 Service Unavailable";
    default:
        return "";
    }
}

std::uint16_t ReplyCode(std::string_view line)
{
    // Only a bare three-character code or one followed by a blank counts. "250 ok" goes on to be
    // read as 250, while "250-more", the form of a continued reply in SMTP or FTP, gives 0.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return 0;
    return StrToWord(line.substr(0, 3));
}

// ---- serial settings -------------------------------------------------------------------------------------

namespace {

// The position in this table is the baud code, so inserting a rate would change the meaning of the
// codes after it. The rates must stay in ascending order, because the searches below stop at the
// first one that is large enough.
constexpr std::uint32_t kBaudRates[kBaudCodeCount]
    = { 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 96000, 115200, 128000, 256000 };

// Rounds up to the next listed rate: 10000 gives code 7 (14400). Zero or a negative rate gives
// code 0 (110), and a rate above 256000 falls back to code 6 (9600).
std::uint8_t BaudCodeOf(std::int32_t rate)
{
    for (int code = 0; code < kBaudCodeCount; ++code)
        if (rate <= static_cast<std::int32_t>(kBaudRates[code])) return static_cast<std::uint8_t>(code);
    return 6;
}

std::uint8_t LineBaudCodeOf(std::int32_t rate)
{
    // These codes stop at 19200 and leave out 14400, so a request for 14400 is rounded up to code
    // 8 (19200). Anything above 19200 falls back to code 6 (9600).
    static constexpr int kCodes[] = { 0, 1, 2, 3, 4, 5, 6, 8 };
    for (int code : kCodes)
        if (rate <= static_cast<std::int32_t>(kBaudRates[code])) return static_cast<std::uint8_t>(code);
    return 6;
}

std::uint8_t ParityCodeOf(std::string_view field)
{
    if (field.empty()) return 0;
    switch (field.front()) {
    case 'E':
    case 'e':
    case 'P':
    case 'p':
        return 2;
    case 'I':
    case 'i':
    case 'O':
    case 'o':
        return 1;
    case 'M':
    case 'm':
        return 3;
    case 'S':
    case 's':
        return 4;
    default:
        return 0;
    }
}

// Parity, data bits and stop bits from three fields of a text, the first of them numbered `first`.
void ParseLineFields(std::string_view text, int first, SerialSettings& settings)
{
    settings.parity = ParityCodeOf(StrExtractField(text, first, '|'));
    // The codes are not the counts themselves: 1 stands for eight data bits and 0 for seven.
    // Likewise, on the next line, 1 stands for two stop bits and 0 for one.
    settings.dataBits = StrToIntS(StrExtractField(text, first + 1, '|')) == 8 ? 1 : 0;
    settings.stopBits = StrToIntS(StrExtractField(text, first + 2, '|')) == 2 ? 1 : 0;
}

} // namespace

std::uint32_t BaudRate(int code) { return code >= 0 && code < kBaudCodeCount ? kBaudRates[code] : 0; }

std::string SerialPortName(std::uint16_t port, bool pipe)
{
    // Port 0 is written as a dash even for a pipe; SerialSettingsParse turns the dash back into
    // port 0.
    if (port == 0) return "-";
    return (pipe ? "PIPE" : "COM") + std::to_string(port);
}

std::string BaudText(int code)
{
    if (code < 0 || code >= kBaudCodeCount) return {};
    return std::to_string(kBaudRates[code]) + " Bauds";
}

std::string ParityText(int code)
{
    if (code < 0 || code > 4) return {};
    // Codes start at 0 and fields at 1, hence the added one: code 2 picks the third name, "Even
    // (Pair)".
    return StrExtractField("None|Odd (Impair)|Even (Pair)|Mark|Space", code + 1, '|');
}

std::string DataBitsText(int code)
{
    if (code < 0 || code > 1) return {};
    return code == 0 ? "7 Data Bits" : "8 Data Bits";
}

std::string StopBitText(int code)
{
    if (code < 0 || code > 1) return {};
    // The unit stays singular for two stop bits as well, and LineFieldsOk checks for exactly this
    // wording.
    return std::to_string(code + 1) + " Stop Bit";
}

// Codes 6, 0, 1, 0 give "9600 Bauds|None|8 Data Bits|1 Stop Bit". SerialLineParse expects this
// same field order.
std::string SerialLineText(const SerialSettings& settings)
{
    return BaudText(settings.baud) + "|" + ParityText(settings.parity) + "|" + DataBitsText(settings.dataBits) + "|"
        + StopBitText(settings.stopBits);
}

std::string SerialSettingsText(const SerialSettings& settings)
{
    std::string name = SerialPortName(settings.port, settings.pipe);
    // A pipe is written by its name alone, without line parameters.
    if (settings.pipe) return name;
    return name + "|" + SerialLineText(settings);
}

std::string SerialPortBaudText(const SerialSettings& settings)
{
    std::string name = SerialPortName(settings.port, settings.pipe);
    if (settings.pipe) return name;
    return name + "|" + BaudText(settings.baud);
}

SerialSettings SerialSettingsParse(std::string_view text)
{
    SerialSettings settings;
    // Port 1 is the default when the first field is empty.
    settings.port = 1;
    std::string port = StrExtractField(text, 1, '|');
    if (!port.empty()) {
        std::string digits = port;
        switch (port.front()) {
        case '-':
            settings.port = 0;
            break;
        case 'C':
        case 'c':
            // Skips the three letters of "COM" and takes at most two characters after them. A name
            // with nothing behind the prefix leaves an empty string for the conversion below.
            digits = port.size() > 3 ? port.substr(3, 2) : std::string();
            break;
        case 'P':
        case 'p':
            settings.pipe = true;
            digits = port.size() > 4 ? port.substr(4, 2) : std::string();
            break;
        default:
            break;
        }
        // The dash must bypass this step, since the lower limit would turn its port 0 into 1.
        // Other numbers are clamped to 1 to 99, so a plain "250" becomes 99.
        if (port.front() != '-') {
            std::int32_t n = StrToIntS(digits);
            settings.port = static_cast<std::uint16_t>(n < 1 ? 1 : n > 99 ? 99 : n);
        }
    }
    settings.baud = BaudCodeOf(StrToIntS(StrExtractField(text, 2, '|')));
    ParseLineFields(text, 3, settings);
    return settings;
}

SerialSettings SerialSettingsParseFixed(std::string_view text)
{
    SerialSettings settings = SerialSettingsParse(text);
    // Only codes 6, 8 and 12 (9600, 19200 and 96000) are kept, and any other becomes 12. A text
    // asking for 14400 is parsed as code 7 and so ends as 96000. The line format is then forced to
    // no parity, eight data bits and one stop bit, whatever the text said.
    if (settings.baud != 6 && settings.baud != 8 && settings.baud != 12) settings.baud = 12;
    settings.parity = 0;
    settings.dataBits = 1;
    settings.stopBits = 0;
    return settings;
}

SerialSettings SerialLineParse(std::string_view text)
{
    SerialSettings settings;
    settings.baud = LineBaudCodeOf(StrToIntS(StrExtractField(text, 1, '|')));
    ParseLineFields(text, 2, settings);
    return settings;
}

// ---- checked readers -------------------------------------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    // Setting bit 0x20 folds the case of ASCII letters, but it also makes a zero byte equal to a
    // blank. The Read functions refuse control characters before any field is compared here.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

bool AllDigits(std::string_view text, std::size_t minCount, std::size_t maxCount)
{
    if (text.size() < minCount || text.size() > maxCount) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

bool PortFieldOk(std::string_view field)
{
    // An empty field is accepted because the parser supplies port 1 for it.
    if (field.empty() || field == "-") return true;
    if (StartsWithNoCase(field, "COM")) return AllDigits(field.substr(3), 1, 3);
    if (StartsWithNoCase(field, "PIPE")) return AllDigits(field.substr(4), 1, 3);
    return AllDigits(field, 1, 3);
}

// A number, then nothing or the written form's unit ("9600 Bauds").
bool RateFieldOk(std::string_view field)
{
    if (field.empty()) return true;
    std::size_t n = 0;
    while (n < field.size() && IsDigit(field[n])) ++n;
    // At least one digit is required, and nine at most, so that the number fits in a signed 32-bit
    // integer.
    if (n == 0 || n > 9) return false;
    std::string_view rest = field.substr(n);
    return rest.empty() || (rest.size() == 6 && StartsWithNoCase(rest, " Bauds"));
}

// Looks only at the first character, as ParityCodeOf does, so "Even (Pair)" passes. N and 0 are
// accepted here and reach that function's default, no parity.
bool ParityFieldOk(std::string_view field)
{
    if (field.empty()) return true;
    static constexpr std::string_view kFirsts = "NnEePpIiOoMmSs0";
    return kFirsts.find(field.front()) != std::string_view::npos;
}

// "8", "8 Data Bits"; "1", "1 Stop Bit" and the like.
bool DigitFieldOk(std::string_view field, char low, char high, std::string_view unit)
{
    if (field.empty()) return true;
    if (field.front() < low || field.front() > high) return false;
    std::string_view rest = field.substr(1);
    return rest.empty() || (rest.size() == unit.size() && StartsWithNoCase(rest, unit));
}

bool LineFieldsOk(const std::vector<std::string>& fields, std::size_t first)
{
    // A missing field is treated as empty, and the four checks accept empty fields, so "9600"
    // alone is a complete line text. Indexes here start at 0, while ParseLineFields numbers its
    // fields from 1.
    auto field = [&](std::size_t i) -> std::string_view { return i < fields.size() ? fields[i] : std::string_view(); };
    return RateFieldOk(field(first)) && ParityFieldOk(field(first + 1))
        && DigitFieldOk(field(first + 2), '7', '8', " Data Bits")
        && DigitFieldOk(field(first + 3), '1', '2', " Stop Bit");
}

std::vector<std::string> SplitBars(std::string_view text)
{
    // Starting with one empty field means the result is never empty, so callers may use the first
    // field without a test. Adjacent bars produce an empty field between them: "a||b" gives three.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool HasControls(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32) return true;
    return false;
}

// Pages show the written form with non-breaking blanks (0xA0); a form posted back unchanged carries them.
std::string PlainBlanks(std::string_view text)
{
    std::string plain(text);
    for (char& c : plain)
        if (c == '\xA0') c = ' ';
    return plain;
}

} // namespace

// Accepts at most five fields, the port and the four line fields. The caller's settings are
// written only after all checks pass, so they are unchanged when the answer is false.
bool SerialSettingsRead(std::string_view raw, SerialSettings& settings)
{
    const std::string plain = PlainBlanks(raw);
    // This view points into the local copy, which therefore has to live until parsing is done.
    const std::string_view text = plain;
    if (text.empty() || text.size() > 255 || HasControls(text)) return false;
    std::vector<std::string> fields = SplitBars(text);
    if (fields.size() > 5 || !PortFieldOk(fields[0]) || !LineFieldsOk(fields, 1)) return false;
    settings = SerialSettingsParse(text);
    return true;
}

bool SerialSettingsReadFixed(std::string_view text, SerialSettings& settings)
{
    SerialSettings read;
    // The full reader serves only as the check here; its result is dropped, and the caller's
    // settings are set from the fixed parser.
    if (!SerialSettingsRead(text, read)) return false;
    settings = SerialSettingsParseFixed(text);
    return true;
}

bool SerialLineRead(std::string_view raw, SerialSettings& settings)
{
    const std::string plain = PlainBlanks(raw);
    const std::string_view text = plain;
    if (text.empty() || text.size() > 255 || HasControls(text)) return false;
    std::vector<std::string> fields = SplitBars(text);
    if (fields.size() > 4 || !LineFieldsOk(fields, 0)) return false;
    // Replaces the whole record, so a port or pipe flag the caller had in it goes back to its
    // default. The text has no port field, which is why the checks start at field 0 and four
    // fields are the limit.
    settings = SerialLineParse(text);
    return true;
}

// ---- names ---------------------------------------------------------------------------------------------

std::string MasterSlaveText(int role)
{
    if (role < 0 || role > 2) return {};
    return IntlText(kTextLinkRoles[role]);
}

std::string ChannelModeText(int mode)
{
    if (mode == 0) return "---";
    if (mode < 1 || mode > 4) return {};
    return IntlText(kTextChannelModes[mode - 1]);
}

std::string SendStateText(TSendState state)
{
    if (state == TSendState::None) return "---";
    // The state is not range-checked, so kTextSendStates must have an entry for every state after
    // None; value 1 takes entry 0.
    return IntlText(kTextSendStates[static_cast<std::size_t>(state) - 1]);
}

std::string PeerKindText(int kind)
{
    // The upper limit goes with the fourteen names below, so adding a name means raising it. Kind
    // 2 picks the third field, "PC".
    if (kind < 0 || kind > 13) return {};
    return StrExtractField(
        "Divers|Men|PC|VIREL|e-VIREL|DORVAN|MARDO|BRANT|BRANT-LAN|VEXO|Print|ZNR|OLMA|Pager", kind + 1, '|');
}

bool ProtocolSetsIntersect(const TProtocolSet& x, const TProtocolSet& y)
{
    // The upper bound is inclusive: kProtocolMax itself is a valid number to test. Two sets
    // without a common member, or an empty set, give false.
    for (int n = 0; n <= kProtocolMax; ++n)
        if (x.Contains(n) && y.Contains(n)) return true;
    return false;
}

void ConnParamsClear(ConnParams& record) { record = ConnParams {}; }

ConnParams ConnParamsInit(std::int32_t networkClassCode, std::uint8_t protocol, std::string_view identity,
    TCnxKind kind, std::uint8_t option, std::string_view logOn, std::string_view password, std::string_view login)
{
    // Starts from a default record, so any field without a parameter here keeps the same value
    // that ConnParamsClear gives it.
    ConnParams record;
    record.NetworkClassCode = networkClassCode;
    record.ProtocolId = protocol;
    record.SetIdentity(identity);
    record.Kind = kind;
    record.Option = option;
    record.SetLogOn(logOn);
    record.SetPassword(password);
    record.SetLogin(login);
    return record;
}
