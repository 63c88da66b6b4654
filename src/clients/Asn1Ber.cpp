/*
 * Turns SNMP messages into BER bytes and back. Writing goes from the inside out: a part is
 * finished as a string first, because its length has to stand before it, and is then wrapped in
 * the next tag, up to the outer sequence. SnmpDecode goes from the outside in, with one position
 * index that moves through spans narrowed to the enclosing element, so an inner length cannot
 * reach past its parent. Failure comes back as false, an empty string or a Null value, and no
 * state is kept between calls.
 */
#include "clients/Asn1Ber.h"

#include <algorithm>
#include <charconv>

namespace {

// Limits the text made from object identifiers, IP addresses and constructed elements; the text of
// a string value is not cut by it.
constexpr std::size_t kTextMax = 255;
constexpr std::size_t kLengthBytesMax = 4;

// The view borrows the bytes, so a caller that keeps the text copies it into a std::string, as
// SnmpDecode does for the community and the values.
std::string_view AsText(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

std::span<const std::uint8_t> AsBytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Big-endian two's complement of any length; empty content counts as 0.
std::int64_t SignedValue(std::span<const std::uint8_t> content)
{
    if (content.empty()) return 0;
    // Only the last 8 bytes count; a longer integer is not one SNMP can carry.
    if (content.size() > 8) content = content.last(8);
    // Starting from all ones or all zeros extends the sign of short content: FF 7F starts at -1,
    // stays -1 after the first byte and ends as -129.
    std::int64_t value = (content[0] & 0x80) != 0 ? -1 : 0;
    for (const std::uint8_t b : content) value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8 | b);
    return value;
}

// Takes the top bit as part of the number, so 80 and 00 80 both give 128, where SignedValue gives
// -128 for the first. Empty content gives 0.
std::uint64_t UnsignedValue(std::span<const std::uint8_t> content)
{
    if (content.size() > 8) content = content.last(8);
    std::uint64_t value = 0;
    for (const std::uint8_t b : content) value = value << 8 | b;
    return value;
}

void AppendTlv(std::string& out, std::uint8_t tag, std::string_view content)
{
    out.push_back(static_cast<char>(tag));
    ASN1EncodeLength(out, content.size());
    out.append(content);
}

std::string Tlv(std::uint8_t tag, std::string_view content)
{
    std::string out;
    AppendTlv(out, tag, content);
    return out;
}

// The identifier is converted before anything is appended, so a failure leaves out as it was.
bool EncodeBinding(const SnmpBinding& binding, std::string& out)
{
    std::string oid;
    if (!ASN1TextToOid(binding.oid, oid)) return false;
    AppendTlv(out, kBerSequence, Tlv(kBerOid, oid) + Tlv(binding.value.tag, binding.value.content));
    return true;
}

bool EncodeBindings(const std::vector<SnmpBinding>& bindings, std::string& out)
{
    // Collected apart from out because the sequence's length must be known before its first byte
    // is written. No bindings still gives a sequence, with length 0.
    std::string list;
    for (const SnmpBinding& binding : bindings)
        if (!EncodeBinding(binding, list)) return false;
    AppendTlv(out, kBerSequence, list);
    return true;
}

// Gives the two elements without a sequence around them; the caller joins the PDU to them and
// wraps the whole.
std::string Header(int version, std::string_view community)
{
    return Tlv(kBerInteger, SnmpInteger(version).content) + Tlv(kBerOctetString, community);
}

// Reads one primitive element of the expected tag and gives its content.
bool ReadPrimitive(
    std::size_t& pos, std::span<const std::uint8_t> bytes, std::uint8_t tag, std::span<const std::uint8_t>& content)
{
    if (pos >= bytes.size() || bytes[pos] != tag) return false;
    // A copy of the position is advanced, so pos stays on the tag when the element does not fit.
    // ASN1DecodeLength leaves p at or before the end, so the subtraction cannot wrap below zero.
    std::size_t p = pos + 1, length = 0;
    if (!ASN1DecodeLength(p, bytes, length) || length > bytes.size() - p) return false;
    content = bytes.subspan(p, length);
    pos = p + length;
    return true;
}

// Enters a constructed element: its content becomes [pos, end).
bool Enter(std::size_t& pos, std::span<const std::uint8_t> bytes, std::uint8_t tag, std::size_t& end)
{
    if (pos >= bytes.size() || bytes[pos] != tag) return false;
    std::size_t p = pos + 1, length = 0;
    if (!ASN1DecodeLength(p, bytes, length) || length > bytes.size() - p) return false;
    // Both bounds are indexes into the given bytes. Callers narrow with first(end), not subspan,
    // so that pos stays valid in the narrower span.
    pos = p;
    end = p + length;
    return true;
}

bool ReadInt(std::size_t& pos, std::span<const std::uint8_t> bytes, std::int32_t& value)
{
    std::span<const std::uint8_t> content;
    if (!ReadPrimitive(pos, bytes, kBerInteger, content)) return false;
    // An integer wider than 32 bits keeps only its low 32 bits.
    value = static_cast<std::int32_t>(SignedValue(content));
    return true;
}

} // namespace

std::uint8_t SnmpTypeToTag(int type)
{
    // The position in this table is the type number. Its size is repeated as 9 here and in
    // SnmpTagToType, so a new entry has to change all three places.
    static constexpr std::uint8_t kTags[] = { kBerInteger, kBerBitString, kBerOctetString, kBerNull, kBerIpAddress,
        kBerCounter, kBerGauge, kBerTimeTicks, kBerUInteger32 };
    return type >= 0 && type < 9 ? kTags[type] : 0;
}

int SnmpTagToType(std::uint8_t tag)
{
    // Type 4 is reached from two tags: kBerOid by this test, and kBerIpAddress through the table.
    if (tag == kBerOid) return 4;
    for (int type = 0; type < 9; ++type)
        if (SnmpTypeToTag(type) == tag) return type;
    return 2;
}

std::string ASN1EncodeSubId(std::uint32_t value)
{
    // 32 bits in groups of 7 need at most 5 groups.
    char groups[5];
    int n = 0;
    // The test comes last so that 0 still yields one group, hence one byte.
    do {
        groups[n++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    std::string out;
    while (n > 0) {
        --n;
        // Groups were collected lowest first and go out in reverse: 47812 splits into 68, 117 and
        // 2 and is written 82 F5 44.
        out.push_back(static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
    return out;
}

std::uint32_t ASN1DecodeSubId(std::size_t& pos, std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    while (pos < bytes.size()) {
        const std::uint8_t b = bytes[pos++];
        // Bits shifted out at the top are dropped, so an over-long sub-identifier keeps its low 32
        // bits. Each pass consumes a byte, which lets the loop in ASN1OidToText end.
        value = value << 7 | (b & 0x7Fu);
        if (b < 0x80) break;
    }
    return value;
}

bool ASN1DecodeLength(std::size_t& pos, std::span<const std::uint8_t> bytes, std::size_t& length)
{
    if (pos >= bytes.size()) return false;
    const std::uint8_t first = bytes[pos];
    if (first < 0x80) {
        length = first;
        ++pos;
        return true;
    }
    const std::size_t count = first & 0x7Fu;
    // pos is known to be inside the bytes, so the subtraction cannot wrap. The check comes before
    // any length byte is read.
    if (count > kLengthBytesMax || count > bytes.size() - pos - 1) return false;
    std::size_t value = 0;
    // Most significant byte first: 82 01 2C gives 1 * 256 + 44 = 300 and moves pos by 3.
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[pos + 1 + i];
    length = value;
    pos += 1 + count;
    return true;
}

void ASN1EncodeLength(std::string& out, std::size_t length)
{
    if (length < 0x80) {
        out.push_back(static_cast<char>(length));
        return;
    }
    char bytes[sizeof(std::size_t)];
    int n = 0;
    // Bytes are collected lowest first and written back reversed, without leading zeros: 300
    // becomes 82 01 2C.
    while (length != 0) {
        bytes[n++] = static_cast<char>(length & 0xFF);
        length >>= 8;
    }
    out.push_back(static_cast<char>(0x80 | n));
    while (n > 0) out.push_back(bytes[--n]);
}

std::string ASN1OidToText(std::span<const std::uint8_t> content)
{
    std::string text;
    std::size_t pos = 0;
    bool first = true;
    // The size is tested before each arc, so the last one may run over the limit; the resize below
    // cuts it, possibly in the middle of a number.
    while (pos < content.size() && text.size() < kTextMax) {
        const std::uint32_t sub = ASN1DecodeSubId(pos, content);
        if (first) {
            // The first sub-identifier holds two arcs; 2.x takes every value from 80 up.
            const std::uint32_t top = sub < 80 ? sub / 40 : 2;
            // 2B is 43, which gives 1.3; 88 37 is 1079, which gives 2.999.
            text += std::to_string(top) + "." + std::to_string(sub - top * 40);
            first = false;
        } else {
            text += "." + std::to_string(sub);
        }
    }
    if (text.size() > kTextMax) text.resize(kTextMax);
    return text;
}

bool ASN1TextToOid(std::string_view text, std::string& content)
{
    content.clear();
    std::vector<std::uint32_t> arcs;
    std::size_t start = 0;
    // The comparison includes the end so that empty text or a trailing dot yields an empty field
    // and is refused. Without a further dot, start ends one past the size and stops the loop.
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view field = text.substr(start, dot - start);
        std::uint32_t arc = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), arc);
        // from_chars stops at the first character that is not a digit and reports values over 32
        // bits, so a sign, a space or a too large arc fails here.
        if (field.empty() || error != std::errc() || end != field.data() + field.size()) return false;
        arcs.push_back(arc);
        start = dot + 1;
    }
    // A second arc of 40 or more under 0 or 1 would read back as another identifier, since both
    // arcs share one number. The last test keeps arcs[0] * 40 + arcs[1] within 32 bits.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40) || arcs[1] > 0xFFFFFFFFu - 80) return false;
    content = ASN1EncodeSubId(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i) content += ASN1EncodeSubId(arcs[i]);
    return true;
}

Asn1Element ASN1DecodeTLV(std::size_t& pos, std::span<const std::uint8_t> bytes)
{
    Asn1Element element;
    if (pos >= bytes.size()) {
        // Moving to the end on failure lets a caller that loops over elements stop.
        pos = bytes.size();
        return element;
    }
    const std::uint8_t tag = bytes[pos];
    std::size_t p = pos + 1, length = 0;
    if (!ASN1DecodeLength(p, bytes, length) || length > bytes.size() - p) {
        pos = bytes.size();
        return element;
    }
    element.tag = tag;
    element.length = length;
    element.ok = true;
    const std::span<const std::uint8_t> content = bytes.subspan(p, length);
    if ((tag & 0x20) != 0) {
        pos = p;
        if (p + length < bytes.size()) element.text = AsText(content.first(std::min(length, kTextMax)));
        return element;
    }
    pos = p + length;
    // Shares the conversion used for bindings, so both give the same text for the same tag and
    // content.
    element.text = SnmpValueText({ tag, std::string(AsText(content)) });
    return element;
}

SnmpValue SnmpNull() { return { kBerNull, {} }; }

SnmpValue SnmpInteger(std::int32_t value, std::uint8_t tag)
{
    const int size = value >= -128 && value <= 127 ? 1 : value >= -32768 && value <= 32767 ? 2 : 4;
    // Shifting the unsigned pattern keeps the two's complement bytes: -129 takes two bytes, FF 7F,
    // and 40000 takes four, 00 00 9C 40.
    const auto bits = static_cast<std::uint32_t>(value);
    SnmpValue out { tag, {} };
    for (int i = size - 1; i >= 0; --i) out.content.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
    return out;
}

SnmpValue SnmpUnsigned(std::uint32_t value, std::uint8_t tag)
{
    SnmpValue out { tag, {} };
    // Finds the highest byte that is not zero, but stops at the lowest so that 0 still gets one
    // byte.
    int i = 3;
    while (i > 0 && (value >> (8 * i) & 0xFF) == 0) --i;
    // Without the extra zero a reader taking the content as signed would see a negative number:
    // 128 goes out as 00 80. Values from 0x80000000 up thus take five bytes.
    if ((value >> (8 * i) & 0x80) != 0) out.content.push_back('\0');
    for (; i >= 0; --i) out.content.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return out;
}

SnmpValue SnmpOctets(std::string_view text) { return { kBerOctetString, std::string(text) }; }

SnmpValue SnmpOidValue(std::string_view dotted)
{
    SnmpValue out { kBerOid, {} };
    // Text that does not parse becomes a Null value, so the binding that carries it can still be
    // encoded.
    if (!ASN1TextToOid(dotted, out.content)) return SnmpNull();
    return out;
}

std::string SnmpEncode(const SnmpMessage& message)
{
    // The three integers and the binding list are the layout of every PDU but the SNMPv1 trap,
    // which SnmpEncodeTrap assembles itself.
    std::string body = Tlv(kBerInteger, SnmpInteger(message.requestId).content)
        + Tlv(kBerInteger, SnmpInteger(message.errorStatus).content)
        + Tlv(kBerInteger, SnmpInteger(message.errorIndex).content);
    if (!EncodeBindings(message.bindings, body)) return {};
    return Tlv(kBerSequence, Header(message.version, message.community) + Tlv(message.pdu, body));
}

std::string SnmpEncodeTrap(int version, std::string_view community, std::string_view trapOid, std::uint32_t uptimeTicks,
    const std::vector<SnmpBinding>& bindings, std::uint32_t agentIp)
{
    if (version != 0) {
        // The request id and both error fields keep the defaults of SnmpMessage.
        SnmpMessage message;
        message.version = version;
        message.community = std::string(community);
        message.pdu = kPduTrapV2;
        message.bindings.push_back({ std::string(kOidSysUpTime), SnmpUnsigned(uptimeTicks, kBerTimeTicks) });
        message.bindings.push_back({ std::string(kOidSnmpTrapOid), SnmpOidValue(trapOid) });
        message.bindings.insert(message.bindings.end(), bindings.begin(), bindings.end());
        return SnmpEncode(message);
    }
    const std::size_t dot = trapOid.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string enterprise;
    std::uint32_t specific = 0;
    const std::string_view last = trapOid.substr(dot + 1);
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), specific);
    // A notification numbered under an enterprise's ".0" arc is that enterprise's specific trap (the
    // mapping receivers apply back: enterprise + ".0." + specific).
    std::string_view prefix = trapOid.substr(0, dot);
    // 1.3.6.1.4.1.47812.0.5 gives enterprise 1.3.6.1.4.1.47812 and specific trap 5; without the 0
    // arc the result is the same.
    if (prefix.size() > 2 && prefix.substr(prefix.size() - 2) == ".0") prefix.remove_suffix(2);
    // The specific number is written as a signed 32-bit integer, hence the upper bound. The prefix
    // needs two arcs of its own to be encoded.
    if (error != std::errc() || end != last.data() + last.size() || specific > 0x7FFFFFFF
        || !ASN1TextToOid(prefix, enterprise))
        return {};
    std::string address;
    for (int i = 3; i >= 0; --i) address.push_back(static_cast<char>(agentIp >> (8 * i) & 0xFF));
    // The order is fixed, as the fields carry no names: SnmpDecode steps over them in this same
    // sequence.
    std::string body = Tlv(kBerOid, enterprise) + Tlv(kBerIpAddress, address) + Tlv(kBerInteger, SnmpInteger(6).content)
        + Tlv(kBerInteger, SnmpInteger(static_cast<std::int32_t>(specific)).content)
        + Tlv(kBerTimeTicks, SnmpUnsigned(uptimeTicks, kBerTimeTicks).content);
    if (!EncodeBindings(bindings, body)) return {};
    return Tlv(kBerSequence, Header(0, community) + Tlv(kPduTrapV1, body));
}

bool SnmpDecode(std::span<const std::uint8_t> bytes, SnmpMessage& message)
{
    // Clears what an earlier call left. On a false return the message may already hold the fields
    // read so far.
    message = SnmpMessage {};
    std::size_t pos = 0, end = 0;
    if (!Enter(pos, bytes, kBerSequence, end)) return false;
    // Bytes after the outer sequence are ignored.
    const std::span<const std::uint8_t> all = bytes.first(end);
    std::int32_t version = 0;
    std::span<const std::uint8_t> community;
    if (!ReadInt(pos, all, version) || !ReadPrimitive(pos, all, kBerOctetString, community)) return false;
    message.version = version;
    message.community = std::string(AsText(community));
    // The top three bits must be 101, context-specific and constructed, as in all the PDU tags;
    // the low five may hold any PDU number.
    if (pos >= all.size() || (all[pos] & 0xE0) != 0xA0) return false;
    message.pdu = all[pos];
    std::size_t pduEnd = 0;
    if (!Enter(pos, all, message.pdu, pduEnd)) return false;
    const std::span<const std::uint8_t> pdu = all.first(pduEnd);
    // The trap's own fields are checked and passed over but not stored, so requestId and the error
    // fields keep their defaults.
    if (message.pdu == kPduTrapV1) {
        std::span<const std::uint8_t> skipped;
        std::int32_t number = 0;
        if (!ReadPrimitive(pos, pdu, kBerOid, skipped) || !ReadPrimitive(pos, pdu, kBerIpAddress, skipped)
            || !ReadInt(pos, pdu, number) || !ReadInt(pos, pdu, number)
            || !ReadPrimitive(pos, pdu, kBerTimeTicks, skipped))
            return false;
    } else if (!ReadInt(pos, pdu, message.requestId) || !ReadInt(pos, pdu, message.errorStatus)
        || !ReadInt(pos, pdu, message.errorIndex)) {
        return false;
    }
    std::size_t listEnd = 0;
    if (!Enter(pos, pdu, kBerSequence, listEnd)) return false;
    const std::span<const std::uint8_t> list = pdu.first(listEnd);
    // A binding that cannot be read ends the loop, not the call: the ones before it are kept and
    // the result is still true.
    while (pos < list.size()) {
        std::size_t bindingEnd = 0;
        if (!Enter(pos, list, kBerSequence, bindingEnd)) break;
        const std::span<const std::uint8_t> binding = list.first(bindingEnd);
        std::span<const std::uint8_t> oid;
        if (!ReadPrimitive(pos, binding, kBerOid, oid) || pos >= binding.size()) break;
        SnmpBinding read;
        read.oid = ASN1OidToText(oid);
        read.value.tag = binding[pos];
        std::span<const std::uint8_t> value;
        // The tag just read is passed as the expected one, so any tag is accepted and only the
        // length is checked.
        if (!ReadPrimitive(pos, binding, read.value.tag, value)) break;
        read.value.content = std::string(AsText(value));
        message.bindings.push_back(std::move(read));
        // Jumps to the binding's end, over anything that follows the value inside it.
        pos = bindingEnd;
    }
    return true;
}

std::string SnmpValueText(const SnmpValue& value)
{
    const std::span<const std::uint8_t> content = AsBytes(value.content);
    switch (value.tag) {
    // These tags share the signed reading, so tag 0x01 with content FF gives -1.
    case 0x01:
    case kBerInteger:
    case 0x0A:
        return std::to_string(SignedValue(content));
    case kBerNull:
        return {};
    case kBerOid:
        return ASN1OidToText(content);
    case kBerIpAddress: {
        std::string text;
        // Each byte adds at least one digit, so empty text marks the first one: 7F 00 00 01 gives
        // 127.0.0.1. The number of bytes is not checked, hence the cut below.
        for (const std::uint8_t b : content) text += (text.empty() ? "" : ".") + std::to_string(b);
        return text.substr(0, kTextMax);
    }
    case kBerCounter:
    case kBerGauge:
    case kBerTimeTicks:
    case kBerUInteger32:
        return std::to_string(UnsignedValue(content));
    default:
        // Strings and tags not listed above give their raw bytes, which need not be printable.
        return value.content;
    }
}
