/*
 * Runs PPP over a serial or modem line for the IP hub. OnReceive feeds the bytes to the frame
 * reader, and Dispatch hands each good frame to LCP, PAP, CHAP, IPCP or IP by its protocol number.
 * Step moves the call on: LCP opens the link, authentication runs both ways, IPCP settles the
 * addresses, then datagrams flow. LCP and IPCP each run an automaton that calls back through
 * TControlLayer. Packets are built in the single buffer m_tx, so an answer left there has to be
 * sent before another packet is built. OnStart sets up the state of each call, and Close, End or
 * OnStop finish it.
 */
#include "line/Net_PPP.h"

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TCPIP_IPv4.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Cipher.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "line/Net_U.h"
#include "platform/os/Check.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cstdio>
#include <sys/random.h>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
// Bounds a hex dump in the monitor: 60 bytes give 120 digits, or 179 characters with a
// one-character separator.
constexpr std::size_t kTraceBytes = 60;

// ---- small writers ---------------------------------------------------------------------------------------

std::string Zero(unsigned value, int width)
{
    // The width is a minimum: 7 with width 3 gives "007", while 12345 with width 3 stays "12345".
    // The 16 characters hold the identifiers and lengths printed here, and snprintf would cut
    // anything longer.
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", width, value);
    return text;
}

// Two upper-case digits per byte, the separator only between bytes: C0 23 becomes "C023", or
// "C0|23" with "|". Bytes past kTraceBytes are left out without a mark, so the text is for the
// monitor and not for rebuilding a packet.
std::string Hex(std::span<const std::uint8_t> bytes, std::string_view separator = "")
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    const std::size_t n = std::min(bytes.size(), kTraceBytes);
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) text += separator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// A field at a fixed place of a packet or an option, through the byte reader; 0 where the bytes end first
// (every caller has checked the length that holds it).
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at)
{
    std::uint16_t value = 0;
    return TByteReader(b).U16BEAt(at, value) ? value : 0;
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at)
{
    std::uint32_t value = 0;
    return TByteReader(b).U32BEAt(at, value) ? value : 0;
}

// Network byte order, high byte first. The caller answers for two writable bytes at p.
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    // The shift runs 24, 16, 8, 0, so 0x000A0000 goes out as 00 0A 00 00.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Spaces between groups of three, counted from the right: "1234567" has 7 digits, so a space goes
// before index 1 and index 4, giving "1 234 567". The test for index 0 keeps "123456" from
// starting with a space.
std::string Grouped(std::uint32_t n)
{
    std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

// The control packet of a frame: code, identifier, the length field bounded by what came. Empty when the
// header is missing or the length field runs past the packet.
struct TControl {
    // Has to be tested first: when it is false, code, id and length may still hold what was read
    // before the packet ran out.
    bool ok = false;
    std::uint8_t code = 0;
    std::uint8_t id = 0;
    std::uint16_t length = 0;
    std::span<const std::uint8_t> data;
};

// The data is a view into the caller's packet, not a copy, so it lasts only as long as the frame
// it came from.
TControl ReadControl(std::span<const std::uint8_t> packet)
{
    TControl c;
    TByteReader reader(packet);
    if (!reader.ReadU8(c.code) || !reader.ReadU8(c.id) || !reader.ReadU16BE(c.length)) return c;
    // The length field counts its own four header bytes: a length of 10 leaves 6 data bytes. Bytes
    // after that length are ignored, so padding behind a packet does no harm.
    if (c.length < 4 || !reader.ReadBytes(c.length - 4u, c.data)) return c;
    c.ok = true;
    return c;
}

// The options of a configure packet: type, whole option (type and length included). A length below 2 or
// running past the data ends the walk.
template <typename F> void ForEachOption(std::span<const std::uint8_t> data, F&& f)
{
    TByteReader reader(data);
    std::uint8_t type = 0;
    std::uint8_t length = 0;
    std::span<const std::uint8_t> option;
    // Type and length are only looked at, so that ReadBytes then takes the whole option with both
    // of them. From 02 06 00 00 00 00 07 02 the callback gets type 2 with six bytes, then type 7
    // with two. Because the length is at least 2, callbacks may take subspan(2) without a test,
    // and each turn moves the reader forward.
    while (reader.U8At(reader.Pos(), type) && reader.U8At(reader.Pos() + 1, length) && length >= 2
        && reader.ReadBytes(length, option)) {
        // The callback stops the walk by returning false.
        if (!f(type, option)) return;
    }
}

// The code is the index into the protocol's table, whose empty first entry stands for code 0. A
// code outside the table, or a protocol without one, leaves the name empty and prints as a number.
std::string CodeName(std::uint16_t protocol, std::uint8_t code)
{
    static constexpr std::array<std::string_view, 14> kLcp { "", "Option!", "OptionACK", "OptionNAK", "OptionREJ",
        "End!", "EndAck", "CodeREJ", "ProtREJ", "Echo!", "EchoACK", "DiscReq", "Ident", "TimeRem" };
    static constexpr std::array<std::string_view, 8> kIpcp { "", "Option!", "OptionACK", "OptionNAK", "OptionREJ",
        "End!", "EndACK", "CodeREJ" };
    static constexpr std::array<std::string_view, 4> kPap { "", "Request", "ACK", "NAK" };
    static constexpr std::array<std::string_view, 5> kChap { "", "Challenge", "Reponse", "Success", "Failure" };
    std::string_view name;
    if (protocol == kPppLCP && code >= 1 && code < kLcp.size()) name = kLcp[code];
    if (protocol == kPppIPCP && code >= 1 && code < kIpcp.size()) name = kIpcp[code];
    if (protocol == kPppPAP && code >= 1 && code < kPap.size()) name = kPap[code];
    if (protocol == kPppCHAP && code >= 1 && code < kChap.size()) name = kChap[code];
    std::string text = name.empty() ? "?"
                                      "?("
            + std::to_string(code)
            + ")?"
              "?"
                                    : std::string(name);
    // Pads to nine characters, the length of "OptionACK", so the identifiers behind it line up.
    // Longer text is not cut.
    if (text.size() < 9) text.resize(9, ' ');
    return text;
}

// Names for the monitor only. A type named here is not thereby accepted; CheckLcpRequest decides
// that from its own shorter list.
std::string LcpOptionName(std::uint8_t type)
{
    switch (type) {
    case 1:
        return "MRU";
    case 2:
        return "ACCM";
    case 3:
        return "ProtAuth";
    case 4:
        return "ProtQual";
    case 5:
        return "MagicNumber";
    case 7:
        return "ProtCompress";
    case 8:
        return "AddCompress";
    case 9:
        return "FCS";
    case 10:
        return "SDP";
    case 13:
        return "Callback";
    case 15:
        return "CompFrames";
    case 17:
        return "Multilink MRRU";
    case 19:
        return "Multilink Endpoint Discriminator";
    case 23:
        return "Link Discriminator for BACP";
    default:
        return "???" + std::to_string(type);
    }
}

// Relies on an option of at least two bytes, as ForEachOption delivers it: both option[0] and
// subspan(2) are taken without a test.
std::string IpcpOptionText(std::span<const std::uint8_t> option)
{
    const std::uint8_t type = option[0];
    const auto data = option.subspan(2);
    std::string_view named;
    switch (type) {
    case 3:
        named = "IPAddress  [";
        break;
    case 129:
        named = "IPPrimDNS  [";
        break;
    case 130:
        named = "IPPrimNBNS [";
        break;
    case 131:
        named = "IPSecDNS   [";
        break;
    case 132:
        named = "IPSecNBNS  [";
        break;
    default:
        break;
    }
    if (!named.empty() && data.size() >= 4) return std::string(named) + IPAddrToText(Get32(data, 0)) + "]";
    std::string text = type == 1 ? "IPAddresses ?" : type == 2 ? "IPCompression" : "???" + std::to_string(type);
    if (option.size() > 2) text += " [" + Hex(data) + "]";
    return text;
}

std::string Quoted(std::span<const std::uint8_t> bytes)
{
    return "\"" + std::string(bytes.begin(), bytes.end()) + "\"";
}

// A 16-byte challenge from the system's random source.
std::string RandomChallenge()
{
    std::string value(16, '\0');
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from where the last
    // call stopped.
    while (got < value.size()) {
        const ssize_t n = getrandom(value.data() + got, value.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return value;
}

// Digests compared without an early exit.
bool SameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    // A value of another size than the 16-byte digest is refused here, before the loop uses one
    // length to index both spans.
    if (a.size() != b.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned>(a[i] ^ b[i]);
    return difference == 0;
}

// The CHAP MD5 response is the hash of identifier, password and challenge in exactly this order.
// Both ends compute it, so the same function serves to answer the peer's challenge and to check
// its response to ours.
TMd5Digest ChapDigest(std::uint8_t id, std::string_view password, std::span<const std::uint8_t> challenge)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1 + password.size() + challenge.size());
    bytes.push_back(id);
    bytes.insert(bytes.end(), password.begin(), password.end());
    bytes.insert(bytes.end(), challenge.begin(), challenge.end());
    return Md5(bytes);
}

} // namespace

// ---- framing ---------------------------------------------------------------------------------------------

std::uint16_t PppFcs16(std::span<const std::uint8_t> bytes, std::uint16_t fcs)
{
    // The table is built once, on the first call. Each entry is the effect of one byte after eight
    // shifts, low bit first, which is why the polynomial stands in its reversed form 0x8408.
    static const std::array<std::uint16_t, 256> kTable = [] {
        std::array<std::uint16_t, 256> table {};
        for (unsigned b = 0; b < 256; ++b) {
            unsigned v = b;
            for (int i = 0; i < 8; ++i) v = v & 1 ? (v >> 1) ^ 0x8408 : v >> 1;
            table[b] = static_cast<std::uint16_t>(v);
        }
        return table;
    }();
    // Returns the running value without the final complement: the encoder complements it itself,
    // and the reader compares the raw value with kPppFcsGood. Passing an earlier result as fcs
    // continues the sum over a further piece.
    for (std::uint8_t byte : bytes) fcs = static_cast<std::uint16_t>((fcs >> 8) ^ kTable[(fcs ^ byte) & 0xFF]);
    return fcs;
}

// Turns a frame's plain bytes, from address or protocol to the end of the packet, into what goes
// on the line. The checksum covers the bytes before escaping, since the receiver removes the
// escapes before it checks.
std::vector<std::uint8_t> PppEncodeFrame(std::span<const std::uint8_t> bytes, std::uint32_t accm, bool escapeAll)
{
    std::vector<std::uint8_t> out;
    // The worst case: each byte doubled by an escape, four bytes for an escaped checksum and two
    // flags.
    out.reserve(bytes.size() * 2 + 6);
    const std::uint16_t fcs = static_cast<std::uint16_t>(~PppFcs16(bytes));
    auto put = [&](std::uint8_t b) {
        // The test against 0x20 has to come first, because shifting a 32-bit map by 32 or more is
        // undefined. With bit 17 of the map set, 0x11 goes out as 7D 31; 7D and 7E are escaped
        // whatever the map says, 7E becoming 7D 5E.
        const bool control = b < 0x20 && (escapeAll || (accm >> b & 1) != 0);
        if (b == 0x7D || b == 0x7E || control) {
            out.push_back(0x7D);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    };
    out.push_back(0x7E);
    for (std::uint8_t b : bytes) put(b);
    // PPP sends the checksum low byte first. It goes through put as well, because either half may
    // happen to be a flag, an escape or a control character.
    put(static_cast<std::uint8_t>(fcs & 0xFF));
    put(static_cast<std::uint8_t>(fcs >> 8));
    out.push_back(0x7E);
    return out;
}

// Leaves m_frameLength, m_badLength and the buffer as they are: Feed calls this before it returns,
// and the caller reads the finished or bad frame only afterwards.
void TPppFrameReader::Reset()
{
    m_length = 0;
    m_escape = false;
}

// Takes one raw byte and reports at a flag what the bytes before it amounted to. A flag both ends
// one frame and starts the next, so two flags in a row yield None and not an error. The bytes of a
// frame stay in the buffer only until the next ones are fed.
TPppFrameReader::TResult TPppFrameReader::Feed(std::uint8_t byte)
{
    if (byte == 0x7E) {
        TResult result = TResult::None;
        // The sum is run over the two checksum bytes as well, and an intact frame then leaves the
        // constant kPppFcsGood. Fewer than five bytes, or a flag straight after an escape, which
        // is how PPP aborts a frame, counts as bad.
        const bool good = m_length >= 5 && !m_escape && PppFcs16({ m_buffer.data(), m_length }) == kPppFcsGood;
        if (good) {
            // Cuts the two checksum bytes off, so the frame handed on ends with the packet.
            m_frameLength = m_length - 2;
            result = TResult::Frame;
        } else if (m_length > 0 || m_escape) {
            m_badLength = m_length;
            result = TResult::Bad;
        }
        Reset();
        return result;
    }
    // Only remembered here, as the byte it changes may come in a later read of the port.
    if (byte == 0x7D && !m_escape) {
        m_escape = true;
        return TResult::None;
    }
    // 7D 5E becomes 7E and is stored as data. It cannot be taken for a flag, because the flag test
    // above looked at the raw byte.
    if (m_escape) {
        byte ^= 0x20;
        m_escape = false;
    }
    // Bytes beyond the buffer are dropped and m_length stays at the limit, so an overlong frame
    // cannot write past the end.
    if (m_length < m_buffer.size()) m_buffer[m_length++] = byte;
    return TResult::None;
}

// Reads at most eight characters as hex digits. Others are skipped but count among the eight:
// "000A0000" and "0x0A0000" both give 0x000A0000, which has bits 17 and 19 set and so escapes 0x11
// and 0x13. An empty text gives 0.
std::uint32_t PppAccmFromText(std::string_view text)
{
    std::uint32_t map = 0;
    for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit >= 0) map = map << 4 | static_cast<std::uint32_t>(digit);
    }
    return map;
}

// ---- monitor lines ---------------------------------------------------------------------------------------

std::string PppPacketText(std::uint16_t protocol, std::span<const std::uint8_t> packet)
{
    // The fixed start of a line: tag, code name in nine columns, identifier in three digits and
    // length in five.
    auto header = [&](std::string_view tag, const TControl& c) {
        return std::string(tag) + CodeName(protocol, c.code) + " Id:" + Zero(c.id, 3) + " Len:" + Zero(c.length, 5)
            + " ";
    };
    if (protocol == kPppIP) {
        IPv4Header ip;
        if (!IPv4ReadHeader(packet, ip)) return "PPP/IP Error ####";
        return "PPP/" + IPv4DumpText(ip);
    }
    if (protocol == kPppLCP || protocol == kPppIPCP || protocol == kPppPAP || protocol == kPppCHAP) {
        TControl c = ReadControl(packet);
        if (!c.ok) {
            // A packet that cannot be read shows as its bytes.
            c.code = packet.empty() ? 0 : packet[0];
            c.id = packet.size() > 1 ? packet[1] : 0;
            // Stays 0 when fewer than four bytes came, as Get16 gives 0 where the bytes end.
            c.length = Get16(packet, 2);
            c.data = packet.size() > 4 ? packet.subspan(4) : std::span<const std::uint8_t> {};
        }
        if (protocol == kPppLCP || protocol == kPppIPCP) {
            std::string text = header(protocol == kPppLCP ? "PPP/LCP  " : "PPP/IPCP ", c);
            // Codes 1 to 4 are the configure packets, the ones whose data is a list of options.
            // The data of other codes is shown as hex.
            if (c.code >= 1 && c.code <= 4) {
                text += "Options: ";
                ForEachOption(c.data, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
                    if (protocol == kPppLCP) {
                        text += LcpOptionName(type);
                        if (option.size() > 2) text += "[" + Hex(option.subspan(2)) + "]";
                    } else {
                        text += IpcpOptionText(option);
                    }
                    text += " ";
                    return true;
                });
            } else if (!c.data.empty()) {
                text += "[" + Hex(c.data) + "]";
            }
            return text;
        }
        if (protocol == kPppPAP) {
            std::string text = header("PPP/PAP  ", c);
            if (c.code == 1) {
                // Peer-ID and password: the password never shows.
                TByteReader reader(c.data);
                std::uint8_t whoLength = 0;
                std::uint8_t passwordLength = 0;
                std::span<const std::uint8_t> who;
                std::span<const std::uint8_t> password;
                if (reader.ReadU8(whoLength) && reader.ReadBytes(whoLength, who) && reader.ReadU8(passwordLength))
                    password = reader.ReadUpTo(passwordLength);
                // Four stars whatever the password's length, none when it is empty or missing.
                text += "Log:" + Quoted(who) + " PSW:\"" + std::string(password.empty() ? 0 : 4, '*') + "\"";
            } else if (c.code == 2 || c.code == 3) {
                TByteReader reader(c.data);
                std::uint8_t length = 0;
                std::span<const std::uint8_t> message;
                if (reader.ReadU8(length)) message = reader.ReadUpTo(length);
                text += "Info:" + Quoted(message);
            } else {
                text += "[" + Hex(c.data) + "]";
            }
            return text;
        }
        std::string text = header("PPP/CHAP  ", c);
        if (c.code == 1 || c.code == 2) {
            TByteReader reader(c.data);
            std::uint8_t size = 0;
            std::span<const std::uint8_t> value;
            if (reader.ReadU8(size)) value = reader.ReadUpTo(size);
            // A CHAP packet gives no length for the name: it is whatever follows the value.
            const std::span<const std::uint8_t> name = reader.Rest();
            text += std::string(c.code == 1 ? "Challenge:" : "Reponse:") + "\"" + Hex(value, "|")
                + "\" Who:" + Quoted(name);
        } else if (c.code == 3 || c.code == 4) {
            text += std::string(c.code == 3 ? "Success:" : "Echec:") + Quoted(c.data);
        }
        return text;
    }
    // Protocols that are only shown and not negotiated end here, CCP and LQR by name. Dispatch
    // answers them with a Protocol-Reject.
    std::string_view tag = protocol == kPppCCP ? "PPP/CCP  [" : protocol == kPppLQR ? "PPP/LQR  [" : "PPP/???  [";
    return std::string(tag) + Hex(packet) + "]";
}

// ---- class -----------------------------------------------------------------------------------------------

namespace {

// Indexed by the value of TPppPhase, so the order has to follow the enumeration. The assertion
// below catches a phase added before Network without a name, but not two that changed places.
constexpr std::array<std::string_view, 6> kPhaseNames { "...", "End", "LCP", "PAP", "IPCP", "Connexion IP" };
static_assert(kPhaseNames.size() == static_cast<std::size_t>(TPppPhase::Network) + 1);

} // namespace

std::string_view PppPhaseName(TPppPhase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }

// What tells LCP's part in its automaton from IPCP's.
struct TNodProtocolPPP::TLayerRules {
    std::uint16_t protocol;
    TStatus givenUp; // when the requests ran out
    bool peerEndsCall; // the peer's Terminate-Request or -Ack ends the call (LCP) instead of closing it
    bool codeRejectNewId; // a Code-Reject takes a new identifier (IPCP) instead of the packet's
    // These three member pointers are where the two protocols differ in content; they let one
    // TControlLayer class serve both automatons.
    void (TNodProtocolPPP::*sendRequest)();
    TPppVerdict (TNodProtocolPPP::*checkRequest)(std::span<const std::uint8_t>);
    void (TNodProtocolPPP::*takeNak)(std::span<const std::uint8_t>);
};

// The values follow the order of the fields. For LCP, running out of requests reports NoConnexion,
// the peer's terminate ends the call at once and a Code-Reject repeats the packet's identifier.
// The IPCP rules below report ErrorParam and have both flags the other way round.
const TNodProtocolPPP::TLayerRules TNodProtocolPPP::kLinkRules { kPppLCP, TStatus::NoConnexion, true, false,
    &TNodProtocolPPP::SendLcpRequest, &TNodProtocolPPP::CheckLcpRequest, &TNodProtocolPPP::TakeLcpNak };
const TNodProtocolPPP::TLayerRules TNodProtocolPPP::kIpRules { kPppIPCP, TStatus::ErrorParam, false, true,
    &TNodProtocolPPP::SendIpcpRequest, &TNodProtocolPPP::CheckIpcpRequest, &TNodProtocolPPP::TakeIpcpNak };

// A control protocol's part in its automaton: its packets on the line, and how each end of the layer ends
// the call.
class TNodProtocolPPP::TControlLayer final : public TPppLayer {
public:
    // Only stores the references, so it may be given a node still under construction. The node
    // owns the layer and outlives it, and the rules are static.
    TControlLayer(TNodProtocolPPP& node, const TLayerRules& rules)
        : m_node(node)
        , m_rules(rules)
    { }

    // Turns the reason why an automaton finished into the status the call ends with. The peer's
    // terminate goes through PeerEnds, whose effect depends on the layer; running out of tries or
    // a fatal reject closes the call for either layer.
    void ThisLayerFinished(TPppEvent cause) override
    {
        // There is no default branch, so a compiler that checks enumerations can point out a new
        // event that was not given a place here.
        switch (cause) {
        case TPppEvent::TimeoutGiveUp:
            m_node.Close(m_rules.givenUp);
            return;
        case TPppEvent::TerminateRequest:
        case TPppEvent::Close:
            PeerEnds(TStatus::End);
            return;
        case TPppEvent::TerminateAck:
            PeerEnds(TStatus::Ok);
            return;
        case TPppEvent::RejectCatastrophic:
            m_node.Close(TStatus::ErrorUnknown);
            return;
        case TPppEvent::Up:
        case TPppEvent::Down:
        case TPppEvent::Open:
        case TPppEvent::TimeoutRetry:
        case TPppEvent::GoodRequest:
        case TPppEvent::BadRequest:
        case TPppEvent::Ack:
        case TPppEvent::Nak:
        case TPppEvent::UnknownCode:
        case TPppEvent::RejectPermitted:
        case TPppEvent::EchoOrDiscard:
            Check(false, "PPP: a layer finished by an event that finishes no layer");
            return;
        }
    }
    void SendConfigureRequest() override { (m_node.*m_rules.sendRequest)(); }
    // A packet length of 4 is the bare header without data, and -1 asks for a new identifier.
    void SendTerminateRequest() override { m_node.SendControl(m_rules.protocol, 4, -1, TPppCode::TerminateRequest); }
    TPppVerdict CheckRequest(std::span<const std::uint8_t> options) override
    {
        return (m_node.*m_rules.checkRequest)(options);
    }
    // Ack and the refusals share SendAnswer, which takes the code from the verdict CheckRequest
    // left behind. The check has to come just before, with no other packet built in between,
    // because the answer's options already lie in the transmit buffer.
    void SendConfigureAck(std::uint8_t id) override { m_node.SendAnswer(m_rules.protocol, id); }
    void SendConfigureNak(std::uint8_t id) override { m_node.SendAnswer(m_rules.protocol, id); }
    // The code is not looked at: whatever packet brought the options, they change the next request
    // in the same way.
    void TakeNak(std::uint8_t /*code*/, std::span<const std::uint8_t> options) override
    {
        (m_node.*m_rules.takeNak)(options);
    }
    void SendTerminateAck(std::uint8_t id) override
    {
        m_node.SendControl(m_rules.protocol, 4, id, TPppCode::TerminateAck);
    }
    void SendCodeReject(std::uint8_t id) override
    {
        m_node.SendControl(m_rules.protocol, 4, m_rules.codeRejectNewId ? -1 : id, TPppCode::CodeReject);
    }
    void SendEchoReply(std::uint8_t id, std::span<const std::uint8_t> data) override { m_node.SendEchoReply(id, data); }
    // m_id is one counter for all protocols of the node. Once a later packet has taken a new
    // identifier, for instance a Protocol-Reject, an answer to the request before it no longer
    // matches.
    bool AnswersLastRequest(std::uint8_t id) const override { return id == m_node.m_id; }
    void ArmRestartTimer(TPppRestart when) override { m_node.ArmRestartTimer(when); }

private:
    // End moves the phase to Ended at once. Close goes through Closed, stays there until the next
    // step and forgets the login.
    void PeerEnds(TStatus status)
    {
        if (m_rules.peerEndsCall)
            m_node.End(status);
        else
            m_node.Close(status);
    }

    TNodProtocolPPP& m_node;
    const TLayerRules& m_rules;
};

// Each automaton gets a reference to its layer object, so m_linkControl and m_ipControl have to be
// declared before m_lcp and m_ipcp: members are built in the order of their declaration.
TNodProtocolPPP::TNodProtocolPPP()
    : m_linkControl(std::make_unique<TControlLayer>(*this, kLinkRules))
    , m_ipControl(std::make_unique<TControlLayer>(*this, kIpRules))
    , m_lcp(*m_linkControl, TPppLayerKind::LinkControl, kLcpRetries)
    , m_ipcp(*m_ipControl, TPppLayerKind::NetworkControl, kIpcpRetries)
{ }

// Defined here and not in the class because the unique_ptr members can only delete a TControlLayer
// where that type is complete.
TNodProtocolPPP::~TNodProtocolPPP() = default;

// Every write of a setting is announced, changed or not.
constinit const TNodPropDecl TNodProtocolPPP::kProps[] = {
    NodProp(kPropHoteIP, "HoteIP", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolPPP::HoteIPText>()
        .Set<&TNodProtocolPPP::WriteAddress>(),
    NodProp(kPropDestIP, "DestIP", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolPPP::DestIPText>()
        .Set<&TNodProtocolPPP::WriteAddress>(),
    NodProp(kPropAddCompress, "AddCompress", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_addCompress>()
        .NotifiesEveryWrite(),
    NodProp(kPropProtCompress, "ProtCompress", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_protCompress>()
        .NotifiesEveryWrite(),
    NodProp(kPropACCM, "ACCM", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_accmText>()
        .Cut(15)
        .NotifiesEveryWrite(),
    NodProp(kPropPAPCanAuth, "PAPCanAuth", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_papCanAuth>()
        .NotifiesEveryWrite(),
    NodProp(kPropPAPWantAuth, "PAPWantAuth", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_papWantAuth>()
        .NotifiesEveryWrite(),
    NodProp(kPropCHAPWantAuth, "CHAPWantAuth", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_chapWantAuth>()
        .NotifiesEveryWrite(),
    NodProp(kPropTimeHoldOut, "TimeHoldOut", TNodPropVirtualShort::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolPPP::m_timeHoldOut>()
        .Set<&TNodProtocolPPP::WriteHoldTime>(),
    NodProp(kPropTimeHoldIn, "TimeHoldIn", TNodPropVirtualShort::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolPPP::m_timeHoldIn>()
        .Set<&TNodProtocolPPP::WriteHoldTime>(),
    NodProp(kPropAuthInOptional, "AuthInOptional", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodProtocolPPP::m_authInOptional>()
        .NotifiesEveryWrite(),
};
DORVAN_NOD_CLASS_DEF(TNodProtocolPPP, TNodSubProtocol, ClassInfo(1, 516, 98, kTextPppProtocol))

TNodNetIP* TNodProtocolPPP::Network() const
{
    // Null when the node has no parent or one that is not a TNodNetIP; StartNetwork then closes
    // the call.
    TNod* parent = Parent();
    return parent != nullptr ? parent->As<TNodNetIP>() : nullptr;
}

// May be null, so each caller tests it before use.
TNodTCPIP* TNodProtocolPPP::Hub() const { return TcpipContext().hub; }

// Two different things are called phase: SetPhase reports a status, while m_phase is the step of
// the negotiation. The status is reported only while the call is under way, so closing it a second
// time does not replace the first result. Closed lasts until the next Step turns it into Ended;
// frames that come in between are dropped by Dispatch.
void TNodProtocolPPP::Close(TStatus status)
{
    if (m_phase != TPppPhase::Ended) {
        if (Underway()) SetPhase(status);
        m_phase = TPppPhase::Closed;
    }
    m_login.clear();
    m_password.clear();
    // Empties the login the network held for this call, so that a later call without one of its
    // own falls back on the provider's in OnStart.
    if (auto* modem = dynamic_cast<TNodNetU*>(Parent())) modem->SetPppLogin("", "");
}

// Ends the call without the intermediate Closed phase. A call that has already ended keeps its
// status.
void TNodProtocolPPP::End(TStatus status)
{
    if (m_phase == TPppPhase::Ended) return;
    if (Underway()) SetPhase(status);
    m_phase = TPppPhase::Ended;
}

// Sets up everything a call depends on, since the same node serves one call after another.
// Settings are copied into working fields here, so what the negotiation gives up is lost for this
// call only.
void TNodProtocolPPP::OnStart()
{
    TNodTCPIP* hub = Hub();
    // Without the hub nothing starts: the phase stays what it was and no status is reported.
    if (hub == nullptr) return;
    m_reader.Reset();
    m_tx.fill(0);
    m_id = 0;
    m_retries = 0;
    // The time for the whole negotiation: where HoldAllowed is true, a call that has not reached
    // the network phase within 60 seconds is closed by Step. StartNetwork sets the timer anew.
    TimerSet(m_hold, 60);
    m_phase = TPppPhase::Establish;
    // A new call: LCP opens on the line that is up, its first request leaving at the first step; IPCP
    // waits for the network phase.
    m_lcp.Reset();
    m_ipcp.Reset();
    m_lcp.Open();
    m_lcp.Up();
    m_holdTime = m_timeHoldOut;
    // Requests we may have to drop: TakeLcpNak clears these two when the peer refuses, while
    // m_addCompress and m_protCompress keep the operator's choice.
    m_askAcfc = m_addCompress;
    m_askPfc = m_protCompress;
    // These two stand for the other direction, what the peer said it can receive. Until a request
    // of the peer is acknowledged, our frames go out uncompressed.
    m_acfc = false;
    m_pfc = false;
    // Only the starting map: bits the peer asks for are added during LCP and none is taken away
    // until the next call.
    m_accm = PppAccmFromText(m_accmText);
    m_wantPap = m_papWantAuth;
    m_wantChap = m_chapWantAuth;
    m_md5 = true;

    // Login and password: those the network was given for this call, else the provider's.
    m_login.clear();
    m_password.clear();
    if (const auto* modem = dynamic_cast<const TNodNetU*>(Parent())) {
        m_login = modem->PppLogin();
        m_password = modem->PppPassword();
    }
    // The login alone decides. When it is empty the password is replaced along with it, so a login
    // is not paired with a password from the other source.
    if (m_login.empty()) {
        m_login = hub->IspLogon();
        m_password = hub->IspPassword();
    }
    // An already connected line is what marks an incoming call, here and in CheckIpcpRequest and
    // RearmHold.
    const bool incoming = LineConnected();
    // On a call of ours we identify with the login we have; a caller that does not ask us to identify
    // (its LCP request would) gets on without it.
    m_mustAuth = !m_login.empty() && !incoming;
    m_peerAsked = TAuth::None;
    if (incoming && !m_authInOptional && !m_wantPap && !m_wantChap) {
        // Callers authenticate unless the operator says otherwise: CHAP first, PAP when it is refused.
        m_wantChap = true;
        // With both set, SendLcpRequest asks for CHAP, and for PAP only after a refusal has
        // cleared m_wantChap.
        m_wantPap = true;
    }
    // On a call of ours the peer does not have to identify itself, even when the PAP or CHAP
    // request setting is on.
    m_peerMustAuth = incoming && (m_wantPap || m_wantChap);
    m_askedOfPeer = TAuth::None;
    m_challenge.clear();
    // Matches no identifier, so a Success or Failure that comes before we answered a challenge has
    // no effect.
    m_answeredChallenge = -1;

    // The configured addresses are only proposals; IPCP changes the working copies. A local
    // address of 0 asks the peer to assign one.
    m_local = m_hoteIP;
    m_peer = m_destIP;
    m_dns = 0;
    m_askDns = true;
    m_sentSinceReceive = false;
    m_rxBytes = 0;
    m_txBytes = 0;
    SetPhase(TStatus::Wait);
    Log(TTraceKind::Event, "PPP Start");
}

// The line ended from outside. The upper automaton is taken down before the one it rests on, then
// End is reported if the call was still under way. A call that is already Ended is left alone.
void TNodProtocolPPP::OnStop()
{
    if (m_phase == TPppPhase::Ended) return;
    // The line is gone under both layers.
    m_ipcp.Down();
    m_lcp.Down();
    m_phase = TPppPhase::Ended;
    if (Underway()) SetPhase(TStatus::End);
    m_login.clear();
    m_password.clear();
    Log(TTraceKind::Event, "PPP Abort");
}

// ---- sending ---------------------------------------------------------------------------------------------

void TNodProtocolPPP::SendFrame(std::uint16_t protocol, std::size_t length)
{
    // The length counts address, control and protocol, four bytes, plus the packet. An overlong
    // one is cut to the buffer and not refused.
    length = std::min(length, kPppFrameMax - 2);
    // The header is written afresh for each frame because the last branch below overwrites bytes 1
    // and 2.
    m_tx[0] = 0xFF;
    m_tx[1] = 0x03;
    Put16(&m_tx[2], protocol);
    if (length < 4) return;
    Log(TTraceKind::Sent, PppPacketText(protocol, { m_tx.data() + 4, length - 4 }));
    std::size_t start = 0;
    // While the link is being established the two maps are not yet agreed, so all characters below
    // 0x20 are escaped.
    bool escapeAll = m_phase == TPppPhase::Establish;
    // LCP frames keep their full header, as start stays 0, so the peer can read them whatever
    // compression was agreed. Codes 1 to 7 are escaped in full in later phases too, while an echo
    // then follows the agreed map.
    if (protocol == kPppLCP) {
        // Link configuration and termination always go with every control character escaped.
        escapeAll = escapeAll || (length > 4 && m_tx[4] >= 1 && m_tx[4] <= 7);
    } else if (m_acfc) {
        // Leaves out FF 03, and one byte more when the protocol's high byte is 0: IP goes out as
        // 21, whereas IPCP stays 80 21.
        start = 2;
        if (m_pfc && m_tx[2] == 0) start = 3;
    } else if (m_pfc && m_tx[2] == 0) {
        // Address and control stay; the protocol's zero high byte goes.
        m_tx[1] = 0xFF;
        m_tx[2] = 0x03;
        // For IP, FF 03 00 21 has become FF FF 03 21 in the buffer, and sending from index 1 gives
        // FF 03 21. The packet itself need not be moved.
        start = 1;
    }
    const auto out = PppEncodeFrame({ m_tx.data() + start, length - start }, m_accm, escapeAll);
    SendBytes(out.data(), out.size());
}

// Puts the four-byte header in front of data the caller has already written from Packet() + 4.
// packetLength includes that header but not the four bytes of the frame's own.
void TNodProtocolPPP::SendControl(std::uint16_t protocol, std::size_t packetLength, int identifier, std::uint8_t code)
{
    // A negative identifier marks a packet of our own: it takes the next number, and m_id keeps it
    // for matching the reply. Answers pass the peer's identifier and leave m_id alone.
    if (identifier < 0) {
        ++m_id;
        identifier = m_id;
    }
    std::uint8_t* p = Packet();
    p[0] = code;
    p[1] = static_cast<std::uint8_t>(identifier);
    Put16(p + 2, static_cast<std::uint16_t>(packetLength));
    SendFrame(protocol, packetLength + 4);
}

// ---- receiving -------------------------------------------------------------------------------------------

void TNodProtocolPPP::OnReceive(TSerial& port)
{
    std::uint8_t byte = 0;
    // Empties the port byte by byte, so several frames may be handled in one call. Dispatch has to
    // be done with a frame before the next byte is fed, because the frame lies in the reader's
    // buffer.
    while (port.ReadByte(byte) == TStatus::Ok) {
        switch (m_reader.Feed(byte)) {
        case TPppFrameReader::TResult::Frame:
            Dispatch(m_reader.Frame());
            break;
        case TPppFrameReader::TResult::Bad:
            Log(TTraceKind::Error, "----" + Hex(m_reader.Bad()));
            break;
        case TPppFrameReader::TResult::None:
            break;
        }
    }
}

void TNodProtocolPPP::Dispatch(std::span<const std::uint8_t> frame)
{
    // Also covers frames behind the one that ended the call when they were read in the same run.
    if (m_phase == TPppPhase::Ended || m_phase == TPppPhase::Closed) return;
    // Address and control (FF 03) when not compressed away, then the protocol: one byte when its low bit
    // is set, else two.
    TByteReader reader(frame);
    std::uint8_t first = 0;
    // A compressed header starts directly with the protocol, and FF is not used as the first byte
    // of one, so this single byte tells the two forms apart.
    if (reader.PeekU8(first) && first == 0xFF && !reader.Skip(2)) return;
    if (!reader.PeekU8(first)) return;
    std::uint16_t protocol = first;
    // The last byte of a protocol number is odd and the one before it even: 21 alone is read as
    // 0021, while 80 21 and 00 21 take two bytes.
    if ((first & 1) != 0 ? !reader.Skip(1) : !reader.ReadU16BE(protocol)) return;
    const auto packet = reader.Rest();
    switch (protocol) {
    case kPppIP:
        // Gets the size of the whole frame too, which is what the received volume counts. The
        // monitor line is written in OnIp.
        OnIp(packet, frame.size());
        return;
    case kPppIPCP:
        Log(TTraceKind::Received, PppPacketText(protocol, packet));
        OnIpcp(packet);
        return;
    case kPppPAP:
        Log(TTraceKind::Received, PppPacketText(protocol, packet));
        OnPap(packet);
        return;
    case kPppCHAP:
        Log(TTraceKind::Received, PppPacketText(protocol, packet));
        OnChap(packet);
        return;
    case kPppLCP:
        Log(TTraceKind::Received, PppPacketText(protocol, packet));
        OnLcp(packet);
        return;
    default: {
        Log(TTraceKind::Received, PppPacketText(protocol, packet));
        // Code 8 is LCP's Protocol-Reject. The length of 6 is the four-byte header and the
        // two-byte number of the protocol we do not handle.
        Put16(Packet() + 4, protocol);
        SendControl(kPppLCP, 6, -1, 8);
        return;
    }
    }
}

// ---- LCP -------------------------------------------------------------------------------------------------

void TNodProtocolPPP::SendLcpRequest()
{
    std::uint8_t* p = Packet() + 4;
    std::size_t n = 0;
    // The way down for a caller that has to authenticate: ask for CHAP; after a refusal ask for
    // PAP; after a second refusal nothing is left and the call is closed. TakeLcpNak clears the
    // flags between the tries.
    if (m_peerMustAuth) {
        if (m_wantChap) {
            const std::uint8_t option[] = { 3, 5, 0xC2, 0x23, static_cast<std::uint8_t>(m_md5 ? 5 : 0) };
            std::copy(std::begin(option), std::end(option), p + n);
            n += sizeof option;
            // Remembered because a refusal is taken as one of the protocol we last asked for, and
            // because StepAuthenticate sends challenges only when that was CHAP.
            m_askedOfPeer = TAuth::CHAP;
        } else if (m_wantPap) {
            const std::uint8_t option[] = { 3, 4, 0xC0, 0x23 };
            std::copy(std::begin(option), std::end(option), p + n);
            n += sizeof option;
            m_askedOfPeer = TAuth::PAP;
        } else {
            Close(TStatus::Refused);
            return;
        }
    }
    if (m_askPfc) {
        p[n++] = 7;
        p[n++] = 2;
    }
    if (m_askAcfc) {
        p[n++] = 8;
        p[n++] = 2;
    }
    // The map is sent in each request, with the bits gathered so far, even when it is 0.
    p[n++] = 2;
    p[n++] = 6;
    Put32(p + n, m_accm);
    n += 4;
    // With CHAP and both compressions the options take 5 + 2 + 2 + 6 = 15 bytes, so the packet is
    // 19 long.
    SendControl(kPppLCP, n + 4, -1, 1);
}

// Goes over the peer's options twice: first to find the verdict, then to write the matching answer
// into the transmit buffer, where SendAnswer picks it up.
TPppVerdict TNodProtocolPPP::CheckLcpRequest(std::span<const std::uint8_t> options)
{
    auto verdict = TPppVerdict::Ack;
    // Lets the verdict rise but not fall, which relies on the values of TPppVerdict being in the
    // order Ack, Nak, Reject.
    auto atLeast = [&](TPppVerdict v) { verdict = std::max(verdict, v); };
    bool papRefused = false;
    ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
        switch (type) {
        case 1:
            if (option.size() < 4 || Get16(option, 2) < 1500) atLeast(TPppVerdict::Nak);
            return true;
        case 2:
            // The peer's map must contain all the bits of ours. With m_accm at 0x000A0000 a
            // proposed 0 is answered by a Nak, while FFFFFFFF passes.
            if (option.size() < 6 || (Get32(option, 2) & m_accm) != m_accm) atLeast(TPppVerdict::Nak);
            return true;
        case 3: {
            // The peer wants us to identify ourselves. This makes it an obligation on an incoming
            // call too, where OnStart had left it off.
            m_mustAuth = true;
            const std::uint16_t protocol = option.size() >= 4 ? Get16(option, 2) : 0;
            if (protocol == kPppPAP) {
                if (m_papCanAuth) {
                    m_peerAsked = TAuth::PAP;
                } else {
                    // The password is not to go out in the clear: CHAP is offered instead.
                    papRefused = true;
                    atLeast(TPppVerdict::Nak);
                }
                return true;
            }
            if (protocol == kPppCHAP) {
                if (!m_chapWantAuth) return true;
                m_peerAsked = TAuth::CHAP;
                // Of the CHAP algorithms only number 5, MD5, is accepted; a request for another
                // one, or without one, gets a Nak that proposes it.
                m_md5 = option.size() >= 5 && option[4] == 5;
                if (!m_md5) atLeast(TPppVerdict::Nak);
                return true;
            }
            m_peerAsked = TAuth::None;
            // Nothing outranks a Reject, so the walk can stop here.
            verdict = TPppVerdict::Reject;
            return false;
        }
        case 5:
        case 7:
        case 8:
            return true;
        default:
            verdict = TPppVerdict::Reject;
            return false;
        }
    });

    std::uint8_t* out = Packet() + 4;
    std::size_t n = 0;
    auto copy = [&](std::span<const std::uint8_t> option) {
        // An option that does not fit as a whole is left out, so the answer is not cut in the
        // middle of one.
        if (n + option.size() > kPppInfoMax - 4) return;
        std::copy(option.begin(), option.end(), out + n);
        n += option.size();
    };
    if (verdict == TPppVerdict::Ack) {
        ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
            // The compression flags and the wider map take effect only when the whole request is
            // acknowledged. The map grows by OR: with ours at 0x000A0000 and the peer's at 1, the
            // result is 0x000A0001.
            if (type == 2 && option.size() >= 6) m_accm |= Get32(option, 2);
            if (type == 7) m_pfc = true;
            if (type == 8) m_acfc = true;
            return true;
        });
        // An Ack has to repeat the options unchanged and in the same order, so the received bytes
        // are copied in one piece.
        copy(options);
        PrepareAnswer(verdict, n);
        return verdict;
    }
    if (verdict == TPppVerdict::Nak) {
        ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
            if (type == 1 && (option.size() < 4 || Get16(option, 2) < 1500)) copy(option);
            if (type == 2 && (option.size() < 6 || (Get32(option, 2) & m_accm) != m_accm)) {
                const std::uint8_t map[] = { 2, 6, 0, 0, 0, 0 };
                copy(map);
                // Fills in the last four of the six bytes just copied, which were zeros until now.
                Put32(out + n - 4, m_accm);
            }
            if (type == 3 && option.size() >= 4) {
                const std::uint16_t protocol = Get16(option, 2);
                if ((protocol == kPppCHAP && m_chapWantAuth && !m_md5) || (protocol == kPppPAP && papRefused)) {
                    // The counter-proposal: option 3, five bytes long, protocol C223 with
                    // algorithm 5. It is the same for PAP that we may not use and for CHAP with
                    // another algorithm.
                    const std::uint8_t chap[] = { 3, 5, 0xC2, 0x23, 5 };
                    copy(chap);
                }
            }
            return true;
        });
        PrepareAnswer(verdict, n);
        return verdict;
    }
    ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
        if (type == 1 || type == 2 || type == 7 || type == 8) return true;
        if (type == 3 && (m_peerAsked == TAuth::CHAP || (m_peerAsked == TAuth::PAP && m_papCanAuth))) return true;
        copy(option);
        return true;
    });
    PrepareAnswer(verdict, n);
    return verdict;
}

// Leaves verdict and length for SendAnswer; the options themselves are already behind the header
// in the transmit buffer. The length is that of the options alone.
void TNodProtocolPPP::PrepareAnswer(TPppVerdict verdict, std::size_t length)
{
    m_answerVerdict = verdict;
    m_answerLength = length;
}

void TNodProtocolPPP::SendAnswer(std::uint16_t protocol, std::uint8_t id)
{
    std::uint8_t code = TPppCode::ConfigureAck;
    switch (m_answerVerdict) {
    case TPppVerdict::Ack:
        break;
    case TPppVerdict::Nak:
        code = TPppCode::ConfigureNak;
        break;
    case TPppVerdict::Reject:
        code = TPppCode::ConfigureReject;
        break;
    }
    // Takes the identifier of the peer's request, by which the peer matches the answer. The 4 adds
    // the packet header to the options' length.
    SendControl(protocol, m_answerLength + 4, id, code);
}

// Changes what the next request will ask for and sends nothing itself. Map bits are added, and the
// options the peer objects to are dropped.
void TNodProtocolPPP::TakeLcpNak(std::span<const std::uint8_t> options)
{
    ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
        if (type == 2 && option.size() >= 6) m_accm |= Get32(option, 2);
        // What the peer proposes instead is not read: the protocol last asked for is given up, and
        // SendLcpRequest moves on to the next one.
        if (type == 3) {
            if (m_askedOfPeer == TAuth::CHAP) m_wantChap = false;
            if (m_askedOfPeer == TAuth::PAP) m_wantPap = false;
        }
        if (type == 7) m_askPfc = false;
        if (type == 8) m_askAcfc = false;
        return true;
    });
}

void TNodProtocolPPP::SendEchoReply(std::uint8_t id, std::span<const std::uint8_t> data)
{
    // The reply carries our own magic number (none negotiated: 0) and the request's data.
    const auto echoed = data.size() > 4 ? data.subspan(4) : std::span<const std::uint8_t> {};
    std::uint8_t* p = Packet() + 4;
    Put32(p, 0);
    // The limit leaves room for the packet header and the magic number. A request with 16 data
    // bytes has 12 after the peer's magic number, so the reply is 8 + 12 = 20 long.
    const std::size_t n = std::min(echoed.size(), kPppInfoMax - 8);
    std::copy_n(echoed.begin(), n, p + 4);
    SendControl(kPppLCP, 8 + n, id, TPppCode::EchoReply);
}

void TNodProtocolPPP::ArmRestartTimer(TPppRestart when)
{
    // One timer serves LCP, authentication and IPCP, which works because the phase lets only one
    // of them use it at a time. AtOnce sets it to the present, so the next step finds it due.
    switch (when) {
    case TPppRestart::AtOnce:
        m_retransmit = Uptime();
        return;
    case TPppRestart::Later:
        TimerSet(m_retransmit, kRetransmitSeconds);
        return;
    }
}

void TNodProtocolPPP::OnLcp(std::span<const std::uint8_t> packet)
{
    const TControl c = ReadControl(packet);
    // There is no test of the phase: terminate and echo packets have to be handled after the link
    // has opened as well. A packet whose header does not fit is dropped.
    if (c.ok) m_lcp.Receive(c.code, c.id, c.data);
}

// ---- authentication --------------------------------------------------------------------------------------

void TNodProtocolPPP::SendPapRequest()
{
    std::uint8_t* p = Packet() + 4;
    // The length goes into a single byte, so both texts are cut at 255. A login of 3 and a
    // password of 2 characters make 1 + 3 + 1 + 2 = 7 bytes of data and a packet of 11.
    const std::string login = m_login.substr(0, 255);
    const std::string password = m_password.substr(0, 255);
    std::size_t n = 0;
    p[n++] = static_cast<std::uint8_t>(login.size());
    std::copy(login.begin(), login.end(), p + n);
    n += login.size();
    p[n++] = static_cast<std::uint8_t>(password.size());
    std::copy(password.begin(), password.end(), p + n);
    n += password.size();
    SendControl(kPppPAP, n + 4, -1, 1);
}

// Each try makes a new challenge in place of the last one, so a late response to the earlier try
// no longer matches.
void TNodProtocolPPP::SendChallenge()
{
    m_challenge = RandomChallenge();
    std::uint8_t* p = Packet() + 4;
    p[0] = 16;
    std::copy(m_challenge.begin(), m_challenge.end(), p + 1);
    // 17 is the size byte and the 16 bytes of the challenge; no name follows it.
    SendControl(kPppCHAP, 4 + 17, -1, 1);
}

void TNodProtocolPPP::OnPap(std::span<const std::uint8_t> packet)
{
    // Before LCP has opened the link a PAP packet is ignored. The comparison relies on the phases
    // being declared in the order of the call.
    if (m_phase < TPppPhase::Authenticate) return;
    const TControl c = ReadControl(packet);
    if (!c.ok) return;
    switch (c.code) {
    case 1: {
        std::uint8_t level = 0;
        // Peer-ID and password, each after its length byte.
        TByteReader reader(c.data);
        std::uint8_t idLength = 0;
        std::uint8_t pwLength = 0;
        std::span<const std::uint8_t> id;
        std::span<const std::uint8_t> pw;
        // If either text runs past the packet, level stays 0 and the answer is a Nak.
        if (reader.ReadU8(idLength) && reader.ReadBytes(idLength, id) && reader.ReadU8(pwLength)
            && reader.ReadBytes(pwLength, pw)) {
            const std::string identity(id.begin(), id.end());
            const std::string password(pw.begin(), pw.end());
            // A level of 0 means refused, and it is also the result when no login check is
            // installed.
            if (const auto& check = TcpipContext().pppPapLogin) level = check(identity, password);
        }
        // After a refusal the obligation stays, and the peer may try again until StepAuthenticate
        // has used up its tries.
        if (level != 0) m_peerMustAuth = false;
        // Ack or Nak with an empty message (its length byte 0, as RFC 1334 lays the packet out).
        Packet()[4] = 0;
        SendControl(kPppPAP, 5, c.id, level != 0 ? 2 : 3);
        return;
    }
    case 2:
        // Only an answer to our latest request counts; one to an earlier try is ignored.
        if (c.id == m_id) m_mustAuth = false;
        return;
    case 3:
        if (c.id == m_id) Close(TStatus::Refused);
        return;
    default:
        return;
    }
}

void TNodProtocolPPP::OnChap(std::span<const std::uint8_t> packet)
{
    if (m_phase < TPppPhase::Authenticate) return;
    const TControl c = ReadControl(packet);
    if (!c.ok) return;
    switch (c.code) {
    case 1: {
        // The value after its size byte: what came of it, 31 bytes at most.
        TByteReader reader(c.data);
        std::uint8_t size = 0;
        if (!reader.ReadU8(size)) return;
        const auto challenge = reader.ReadUpTo(std::min<std::size_t>(size, 31));
        // Kept so that only the Success or Failure belonging to this response is acted on.
        m_answeredChallenge = c.id;
        std::uint8_t* p = Packet() + 4;
        std::size_t n = 0;
        if (m_md5) {
            const TMd5Digest digest = ChapDigest(c.id, m_password, challenge);
            p[n++] = 16;
            std::copy(digest.begin(), digest.end(), p + n);
            n += 16;
        } else {
            p[n++] = 0;
        }
        // The 32 bytes held back cover the packet header (4), the size byte (1) and the digest
        // (16).
        const std::string name = m_login.substr(0, kPppInfoMax - 32);
        std::copy(name.begin(), name.end(), p + n);
        n += name.size();
        SendControl(kPppCHAP, n + 4, c.id, 2);
        return;
    }
    case 2: {
        bool success = false;
        TByteReader reader(c.data);
        std::uint8_t valueSize = 0;
        std::span<const std::uint8_t> value;
        // A response counts only if it carries the identifier we sent last and a challenge is
        // still open. Otherwise success stays false and a Failure goes back.
        if (c.id == m_id && m_challenge.size() == 16 && reader.ReadU8(valueSize)
            && reader.ReadBytes(valueSize, value)) {
            const auto nameBytes = reader.Rest();
            const std::string name(nameBytes.begin(), nameBytes.end());
            const std::span<const std::uint8_t> challenge(
                reinterpret_cast<const std::uint8_t*>(m_challenge.data()), m_challenge.size());
            const std::uint8_t id = c.id;
            if (const auto& check = TcpipContext().pppChapLogin) {
                // The login check finds the password for the name and passes it to the callback,
                // which computes the digest we expect and compares. A level of 0 means refused.
                const std::uint8_t level = check(name, [&](std::string_view password) {
                    const TMd5Digest expected = ChapDigest(id, password, challenge);
                    return SameDigest(value, expected);
                });
                success = level != 0;
            }
        }
        if (success) {
            m_peerMustAuth = false;
            m_challenge.clear(); // a challenge is answered once
        }
        // After a Failure m_peerMustAuth is still set, so StepAuthenticate sends a new challenge
        // until its tries run out.
        SendControl(kPppCHAP, 4, c.id, success ? 3 : 4);
        return;
    }
    case 3:
        if (c.id == m_answeredChallenge) m_mustAuth = false;
        return;
    case 4:
        if (c.id == m_answeredChallenge) Close(TStatus::Refused);
        return;
    default:
        return;
    }
}

// ---- IP control ------------------------------------------------------------------------------------------

void TNodProtocolPPP::SendIpcpRequest()
{
    // Asks for our own address, and in the first requests for a name server too: 6 + 6 bytes of
    // options and a packet of 16. An address of 0 invites the peer to name one in a Nak.
    std::uint8_t* p = Packet() + 4;
    std::size_t n = 0;
    p[n++] = 3;
    p[n++] = 6;
    Put32(p + n, m_local);
    n += 4;
    if (m_askDns) {
        p[n++] = 129;
        p[n++] = 6;
        // 0 asks to be told the address. The peer's Nak brings it, and TakeIpcpNak then stops
        // asking.
        Put32(p + n, 0);
        n += 4;
    }
    SendControl(kPppIPCP, n + 4, -1, 1);
}

void TNodProtocolPPP::OnIpcp(std::span<const std::uint8_t> packet)
{
    // m_ipcp is opened only by EnterIpControl, so a packet that comes earlier is dropped and the
    // peer has to repeat it.
    if (m_phase < TPppPhase::IpControl) return;
    const TControl c = ReadControl(packet);
    if (c.ok) m_ipcp.Receive(c.code, c.id, c.data);
}

TPppVerdict TNodProtocolPPP::CheckIpcpRequest(std::span<const std::uint8_t> options)
{
    auto verdict = TPppVerdict::Ack;
    const bool incoming = LineConnected();
    TIPAddr asked = 0;
    ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
        // The address in its regular six-byte form is the only option accepted. Anything else
        // makes the verdict Reject, and the walk goes on.
        if (type != 3 || option.size() != 6) {
            verdict = TPppVerdict::Reject;
            return true;
        }
        const TIPAddr address = Get32(option, 2);
        // 0 is a peer asking to be given an address, and on an incoming call our own address would
        // clash. Both get a Nak proposing m_peer.
        if (address == 0 || (incoming && address == m_local))
            verdict = std::max(verdict, TPppVerdict::Nak);
        else
            asked = address;
        return true;
    });
    std::uint8_t* out = Packet() + 4;
    std::size_t n = 0;
    if (verdict == TPppVerdict::Ack) {
        // An acceptable address from the peer takes the place of the configured one.
        if (asked != 0) m_peer = asked;
        std::copy(options.begin(), options.end(), out);
        PrepareAnswer(verdict, options.size());
        return verdict;
    }
    ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
        const bool mine = type == 3 && option.size() == 6;
        // A Reject lists the options we do not accept, a Nak only the addresses to be replaced.
        if (verdict == TPppVerdict::Reject
                ? !mine
                : mine && (Get32(option, 2) == 0 || (incoming && Get32(option, 2) == m_local))) {
            if (n + option.size() > kPppInfoMax - 4) return false;
            std::copy(option.begin(), option.end(), out + n);
            // Writes behind type and length, so 03 06 00 00 00 00 goes back as 03 06 followed by
            // the four bytes of m_peer.
            if (verdict == TPppVerdict::Nak) Put32(out + n + 2, m_peer);
            n += option.size();
        }
        return true;
    });
    PrepareAnswer(verdict, n);
    return verdict;
}

void TNodProtocolPPP::TakeIpcpNak(std::span<const std::uint8_t> options)
{
    ForEachOption(options, [&](std::uint8_t type, std::span<const std::uint8_t> option) {
        // Both options read here are six bytes long, so four are sure to follow the type and
        // length.
        if (option.size() != 6) return true;
        if (type == 3) m_local = Get32(option, 2);
        if (type == 129) {
            // If the option comes back with 0, m_dns stays 0 and StartNetwork leaves the hub's
            // server alone.
            m_dns = Get32(option, 2);
            m_askDns = false;
        }
        return true;
    });
}

// ---- IP --------------------------------------------------------------------------------------------------

void TNodProtocolPPP::CountRx(std::size_t n)
{
    // Stops at 2000000000 and does not wrap, so a long call shows that figure from then on.
    m_rxBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_rxBytes + n, 2000000000u));
}

void TNodProtocolPPP::CountTx(std::size_t n)
{
    m_txBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_txBytes + n, 2000000000u));
}

void TNodProtocolPPP::RearmHold()
{
    // An incoming call uses the setting as it now stands, but at least 10 seconds; a call of ours
    // uses the value copied at its start.
    TimerSet(m_hold, LineConnected() ? std::max<std::int16_t>(m_timeHoldIn, 10) : m_holdTime);
}

void TNodProtocolPPP::OnIp(std::span<const std::uint8_t> packet, std::size_t frameLength)
{
    if (packet.empty()) return;
    Log(TTraceKind::Received, PppPacketText(kPppIP, packet));
    CountRx(frameLength);
    // IP control agreed both ways but not yet stepped into the network phase: the peer may already send.
    if (m_phase == TPppPhase::IpControl && m_ipcp.State() == TPppState::Opened) StartNetwork();
    // A datagram that comes before the network phase is counted and shown in the monitor but not
    // delivered.
    if (m_phase == TPppPhase::Network) {
        if (TNodTCPIP* hub = Hub()) (void)hub->ReceiveDatagram(packet, InterfaceNumber());
    }
    // The hold time starts again only on a packet received after one was sent. If the peer sends
    // ten packets after one of ours, only the first renews it, and traffic from one side alone
    // does not keep the call up.
    if (m_sentSinceReceive) {
        m_sentSinceReceive = false;
        RearmHold();
    }
}

void TNodProtocolPPP::StartNetwork()
{
    TNodTCPIP* hub = Hub();
    TNodNetIP* network = Network();
    if (hub == nullptr || network == nullptr) {
        Close(TStatus::ErrorMemory);
        return;
    }
    // 0 means the peer gave no server, and the hub keeps what it has.
    if (m_dns != 0) hub->SetWanDns(m_dns);
    // The address has to be in place before the interface is reported up, and the sockets on it
    // are then told the address they send from.
    network->SetAddress(m_local);
    network->InterfaceUp();
    hub->SetSocketsLocalAddress(m_local, InterfaceNumber());
    // The time allowed for the first exchange. From then on RearmHold sets the operator's hold
    // time.
    TimerSet(m_hold, 120);
    m_retransmit = Uptime();
    m_sentSinceReceive = false;
    m_phase = TPppPhase::Network;
    Log(TTraceKind::Event, "PPP IP " + IPAddrToText(m_local) + " <-> " + IPAddrToText(m_peer));
}

void TNodProtocolPPP::StepNetwork()
{
    TNodTCPIP* hub = Hub();
    const int index = InterfaceNumber();
    // Sends at most one datagram per step. Nothing is fetched from the hub until there is room for
    // 3000 bytes, since escaping can nearly double a frame on the line; an index of 0 counts as no
    // interface.
    if (hub == nullptr || index == 0 || TxRoom() <= 2999 || !hub->HasFrameFor(index)) return;
    const std::size_t n = hub->WriteNextFrame(index, { Packet(), kPppInfoMax });
    if (n == 0) return;
    SendFrame(kPppIP, n + 4);
    CountTx(n + 4);
    // Lets the next datagram received renew the hold time.
    m_sentSinceReceive = true;
}

bool TNodProtocolPPP::HoldAllowed() const
{
    const auto* modem = dynamic_cast<const TNodNetU*>(Parent());
    // Only a call of a modem is held: a plain serial line (no driver, or the driver switched off) is not.
    TNodProtocolHayes* hayes = modem != nullptr ? modem->Hayes() : nullptr;
    return hayes != nullptr && hayes->GetBool() && hayes->GprsEnabled() != 2;
}

// True when an active socket still uses this interface. Step needs it to tell an idle call from
// one cut off in the middle of its work.
bool TNodProtocolPPP::InterfaceHasSockets() const
{
    const TNodTCPIP* hub = Hub();
    if (hub == nullptr) return false;
    const int index = InterfaceNumber();
    for (std::size_t i = 0; i < hub->SocketCount(); ++i) {
        const TTCPIPSocket* socket = hub->SocketAt(i);
        if (socket != nullptr && socket->IsActive() && socket->InterfaceIndex() == index) return true;
    }
    return false;
}

void TNodProtocolPPP::Step()
{
    // Tested ahead of the phase's own work, so it limits a stalled negotiation as well as an idle
    // connection.
    if (m_phase >= TPppPhase::Establish && TimerExpired(m_hold) && HoldAllowed()) {
        // With sockets still active the end is reported as TimeOut, otherwise as an ordinary End.
        Close(InterfaceHasSockets() ? TStatus::TimeOut : TStatus::End);
        return;
    }
    switch (m_phase) {
    case TPppPhase::Closed:
        m_phase = TPppPhase::Ended;
        return;
    case TPppPhase::Ended:
        return;
    case TPppPhase::Establish:
        StepEstablish();
        return;
    case TPppPhase::Authenticate:
        StepAuthenticate();
        return;
    case TPppPhase::IpControl:
        StepIpControl();
        return;
    case TPppPhase::Network:
        StepNetwork();
        return;
    }
}

void TNodProtocolPPP::StepEstablish()
{
    if (TimerExpired(m_retransmit)) m_lcp.Timeout();
    // The link opened (on a packet or on this step): authentication starts, its first try at the next step.
    if (m_phase == TPppPhase::Establish && m_lcp.State() == TPppState::Opened) {
        m_phase = TPppPhase::Authenticate;
        m_retransmit = Uptime();
        m_retries = 0;
    }
}

// The two directions run side by side: we identify ourselves to the peer, and the peer to us.
// OnPap and OnChap clear the flag of each when it succeeds, and this step only repeats what we
// have to send and counts the tries.
void TNodProtocolPPP::StepAuthenticate()
{
    const bool papToSend = m_mustAuth && m_peerAsked == TAuth::PAP && m_papCanAuth;
    // With PAP the peer speaks first, so there is something to send only when we asked for CHAP.
    const bool challengeToSend = m_peerMustAuth && m_askedOfPeer == TAuth::CHAP;
    if (!m_mustAuth && !m_peerMustAuth) {
        EnterIpControl();
        return;
    }
    if (TimerExpired(m_retransmit)) {
        // Each expiry counts as a try even when nothing is sent, so waiting for a peer that stays
        // silent is limited too.
        if (m_retries >= kAuthRetries) {
            Close(TStatus::Refused);
            return;
        }
        ++m_retries;
        if (papToSend) SendPapRequest();
        if (challengeToSend) SendChallenge();
        TimerSet(m_retransmit, kRetransmitSeconds);
    }
}

// The phase is set first because OnIpcp drops packets until then. The minimum in the subtraction
// keeps the number of tries from falling below 0 when authentication used more than IP control
// has.
void TNodProtocolPPP::EnterIpControl()
{
    m_phase = TPppPhase::IpControl;
    // The call's tries are shared: what authentication used is taken off IP control's.
    m_ipcp.SetMaxConfigure(static_cast<std::uint8_t>(kIpcpRetries - std::min(m_retries, kIpcpRetries)));
    m_ipcp.Open();
    m_ipcp.Up();
}

void TNodProtocolPPP::StepIpControl()
{
    // Agreement is noticed here or, if a datagram arrives first, in OnIp; both lead to
    // StartNetwork, and the phase it sets keeps it from running twice.
    if (m_ipcp.State() == TPppState::Opened) {
        StartNetwork();
        return;
    }
    if (TimerExpired(m_retransmit)) m_ipcp.Timeout();
}

// ---- display ---------------------------------------------------------------------------------------------

std::string TNodProtocolPPP::PhaseText() const { return std::string(PppPhaseName(m_phase)); }

void TNodProtocolPPP::WriteStatusRow(THTMLPage& html, bool statusView)
{
    // One method writes two tables: the state of the call with its volumes, or the settings that
    // can be changed.
    if (statusView) {
        TNodSubProtocol::WriteStatusRow(html, statusView);
        html.WriteTextRow("Local Address (Suggested/Negociated)",
            IPAddrToText(m_hoteIP) + " / " + IPAddrToText(m_phase == TPppPhase::Network ? m_local : 0));
        html.WriteTextRow("PEER Address (Suggested/Negociated)",
            IPAddrToText(m_destIP) + " / " + IPAddrToText(m_phase == TPppPhase::Network ? m_peer : 0));
        html.WriteTextRow("Bytes transferred Volume (Rx/Tx)", Grouped(m_rxBytes) + " / " + Grouped(m_txBytes));
        return;
    }
    html.WriteSectionRow("Parameters");
    html.WriteNodCheckBoxRow("Address Compression", true, ChildById(kPropAddCompress));
    html.WriteNodCheckBoxRow("Protocol Compression", true, ChildById(kPropProtCompress));
    html.WriteNodCheckBoxRow("Accept PAP Identification ", true, ChildById(kPropPAPCanAuth));
    html.WriteNodCheckBoxRow("PAP Authentication Request", true, ChildById(kPropPAPWantAuth));
    html.WriteNodCheckBoxRow("CHAP Authentication Request", true, ChildById(kPropCHAPWantAuth));
    html.WriteNodCheckBoxRow("Incoming calls without authentication", true, ChildById(kPropAuthInOptional));
    html.WriteNodValueRow("ACCM Index", 8, "", ChildById(kPropACCM), true, false);
    html.WriteNodValueRow("Maintenance time as per coming out call", 5, "", ChildById(kPropTimeHoldOut), true, false);
    html.WriteNodValueRow("Maintenance time as per coming in call", 5, "", ChildById(kPropTimeHoldIn), true, false);
    html.WriteSectionRow("Suggested Address");
    html.WriteNodValueRow("Local Address", 15, "", ChildById(kPropHoteIP), true, false);
    html.WriteNodValueRow("PEER Address", 15, "", ChildById(kPropDestIP), true, false);
}

// ---- TNod ------------------------------------------------------------------------------------------------

void TNodProtocolPPP::StateChanged(TNodCommand kind)
{
    TNodSubProtocol::StateChanged(kind);
    // Only at creation may the node take the PPP slot, and only if it is free; otherwise it keeps
    // the ID it has.
    if (kind != TNodCommand::Create) return;
    // The network's PPP slot is this node's place.
    if (TNod* parent = Parent(); parent != nullptr && dynamic_cast<TSubProtocolLine*>(parent) != nullptr
        && ID() != kSlot && parent->ChildById(kSlot) == nullptr)
        SetID(kSlot);
}

// 0 stands for no address and shows as an empty text, which WriteAddress turns back into 0.
std::string TNodProtocolPPP::HoteIPText() const { return m_hoteIP != 0 ? IPAddrToText(m_hoteIP) : ""; }
std::string TNodProtocolPPP::DestIPText() const { return m_destIP != 0 ? IPAddrToText(m_destIP) : ""; }

// Serves both address settings, the id telling which. A running call is not affected, since
// OnStart copied the addresses.
void TNodProtocolPPP::WriteAddress(std::int32_t id, const QodValue& value)
{
    const std::string text = QodValueToText(value);
    (id == kPropHoteIP ? m_hoteIP : m_destIP) = text.empty() ? 0 : IPAddrFromText(text);
    ChangedById(id);
}

void TNodProtocolPPP::WriteHoldTime(std::int32_t id, const QodValue& value)
{
    // 0 holds for ever (the longest time); otherwise 10 s at least.
    const std::int32_t n = QodGetLong(value);
    // 5 becomes 10, 40000 becomes 32767, and a negative number becomes 10. The 0 has to be singled
    // out before the clamp, which would make it 10.
    const auto seconds
        = n == 0 ? std::int16_t { 32767 } : static_cast<std::int16_t>(std::clamp<std::int32_t>(n, 10, 32767));
    (id == kPropTimeHoldOut ? m_timeHoldOut : m_timeHoldIn) = seconds;
    ChangedById(id);
}

void RegisterPppClasses(TNodClassRegistry& registry) { registry.Register(TNodProtocolPPP::StaticClass()); }
