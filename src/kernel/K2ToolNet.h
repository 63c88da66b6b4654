#pragma once

// The small value types and text forms the communication code shares: IPv4 addresses and socket
// addresses with their dotted texts and network byte order, HTTP content-type lines, the reply code of
// text protocols, the names of link roles, channel modes, send states and correspondent kinds, sets of
// protocol numbers, and the connection parameter record (ConnParams) that every connection hands to
// its messaging objects. Nothing here owns anything or fails loudly: bad input reads as 0 or empty.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// ---- IPv4 addresses ------------------------------------------------------------------------------------

// One 32-bit value, the first number of the dotted text in the most significant byte; 0 is no address,
// all ones the broadcast address.
using TIPAddr = std::uint32_t;
constexpr TIPAddr kIPAddrBroadcast = 0xFFFFFFFFu;

constexpr TIPAddr IPAddrNone() { return 0; }
[[nodiscard]] constexpr bool IPAddrIsSet(TIPAddr a) { return a != 0; }
[[nodiscard]] constexpr bool IPAddrIsBroadcast(TIPAddr a) { return a == kIPAddrBroadcast; }
[[nodiscard]] constexpr bool IPAddrEqual(TIPAddr a, TIPAddr b) { return a == b; }
// Four decimal numbers joined by "." (at most 15 characters).
std::string IPAddrToText(TIPAddr a);
// The first four "."-separated fields, each read as a byte (0-255; empty or unreadable 0), so that
// "010.001.002.003" reads as 10.1.2.3 and "192.168.1.300" as 192.168.1.255.
TIPAddr IPAddrFromText(std::string_view text);
// a and b agree under the mask, or either is the broadcast address.
[[nodiscard]] constexpr bool IPAddrMatch(TIPAddr a, TIPAddr b, TIPAddr mask)
{
    return IPAddrIsBroadcast(a) || IPAddrIsBroadcast(b) || (a & mask) == (b & mask);
}
// The class A, B or C netmask of an address.
constexpr TIPAddr IPClassMask(TIPAddr a)
{
    std::uint32_t first = a >> 24;
    if (first < 128) return 0xFF000000u;
    if (first < 192) return 0xFFFF0000u;
    return 0xFFFFFF00u;
}

struct TSockAddr {
    TIPAddr address = 0;
    std::uint16_t port = 0;
    bool operator==(const TSockAddr&) const = default;
};
[[nodiscard]] inline bool SockAddrEqual(const TSockAddr& x, const TSockAddr& y) { return x == y; }
// The address text, ":" and the port (at most 31 characters).
std::string SockAddrToText(const TSockAddr& x);

// Big-endian writes of wire memory; reads go through the byte reader (K2ByteReader.h), which bounds them.
void NetPutLong(std::uint8_t* memory, std::uint32_t value);
inline void NetPutAddr(std::uint8_t* memory, TIPAddr a) { NetPutLong(memory, a); }
void NetPutWord(std::uint8_t* memory, std::uint16_t value);

// ---- Text protocols --------------------------------------------------------------------------------------

// The Content-Type header line of a content kind 1-6; empty for any other kind.
std::string HttpContentTypeLine(int kind);
// The code and reason of an HTTP status line ("404 Not Found"); empty for a code the servers never answer.
[[nodiscard]] std::string_view HttpStatusLineText(int code);
// The three-digit code that opens a reply line: the line is exactly three characters, or has a blank as
// fourth; 0 otherwise (continuation lines "250-..." included).
std::uint16_t ReplyCode(std::string_view line);

// ---- Serial settings -------------------------------------------------------------------------------

// A serial line: port 1-99 (0 none), named pipe or COM port, and the codes of rate, parity, data bits
// and stop bits.
struct SerialSettings {
    std::uint16_t port = 0;
    bool pipe = false;
    std::uint8_t baud
        = 0; // 0-15: 110 300 600 1200 2400 4800 9600 14400 19200 38400 56000 57600 96000 115200 128000 256000
    std::uint8_t parity = 0; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t dataBits = 0; // 0 seven, 1 eight
    std::uint8_t stopBits = 0; // 0 one, 1 two
    bool operator==(const SerialSettings&) const = default;
};
constexpr int kBaudCodeCount = 16;
// The rate of a baud code; 0 outside 0-15.
std::uint32_t BaudRate(int code);
// "-" for port 0, else "COM" or "PIPE" and the number.
std::string SerialPortName(std::uint16_t port, bool pipe);
std::string BaudText(int code); // "9600 Bauds"
std::string ParityText(int code); // "None", "Odd (Impair)", "Even (Pair)", "Mark", "Space"
std::string DataBitsText(int code); // "7 Data Bits", "8 Data Bits"
std::string StopBitText(int code); // "1 Stop Bit"
// "COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit"; a pipe shows its name alone.
std::string SerialSettingsText(const SerialSettings& settings);
// The port name and the rate ("COM1|9600 Bauds"); a pipe shows its name alone.
std::string SerialPortBaudText(const SerialSettings& settings);
// The line without its port: "9600 Bauds|None|8 Data Bits|1 Stop Bit".
std::string SerialLineText(const SerialSettings& settings);
// Reads a settings text, its written form or the short forms ("COM2|115200|N|8|1", "COM1|9600|0|8|1").
SerialSettings SerialSettingsParse(std::string_view text);
// The same, then the field bus's fixed line: rates other than 9600, 19200 and 96000 read as 96000 (code
// 12); no parity, eight data bits, one stop bit.
SerialSettings SerialSettingsParseFixed(std::string_view text);
// A line text without port (rates up to 19200 only; faster ones read as 9600).
SerialSettings SerialLineParse(std::string_view text);

// The checked readers of settings typed by a user or read from a file: a text that is not a settings text
// (an unknown port name, a rate that is not a number, an unknown parity, data bits other than 7 or 8, stop
// bits other than 1 or 2, more fields than the form has) is refused with false and the record is left as
// it was; a well-formed text is read as the lenient readers above read it. Missing trailing fields take
// their defaults ("COM1|96000" is well formed).
[[nodiscard]] bool SerialSettingsRead(std::string_view text, SerialSettings& settings);
[[nodiscard]] bool SerialSettingsReadFixed(std::string_view text, SerialSettings& settings);
[[nodiscard]] bool SerialLineRead(std::string_view text, SerialSettings& settings);

// ---- Names ---------------------------------------------------------------------------------------------

// A message's send state, numbered as a queued message's record stores it.
enum class TSendState : std::uint8_t {
    None,
    ToSend,
    Sending,
    Sent,
    TimeOut,
    Unknown,
    Parameters,
    Full,
};

// Translated names: link roles 0-2 (Automatic, Master, Slave), channel modes 0-4 ("---", Customer,
// Multi-Server, Mono-Server, Server Agent); empty outside. Send states: "---", "To Send", "Sending",
// "Sended", "TimeOut", "Unknown", "Parameters", "Full".
std::string MasterSlaveText(int role);
std::string ChannelModeText(int mode);
std::string SendStateText(TSendState state);
// Correspondent kinds 0-13 (not translated); empty outside.
std::string PeerKindText(int kind);
constexpr std::uint8_t LinkRoleClamp(int value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 2 ? 2 : value);
}

// Store texts of the names (numbers of src/store/texts.txt).
constexpr int kTextLinkRoles[3] = { 45001, 45129, 45257 };
constexpr int kTextChannelModes[4] = { 45385, 45513, 45641, 45769 }; // modes 1 to 4
constexpr std::array<int, 7> kTextSendStates { 45897, 46025, 46153, 46281, 46409, 46537, 46665 }; // ToSend to Full
static_assert(kTextSendStates.size() == static_cast<std::size_t>(TSendState::Full));

// ---- Protocol numbers -------------------------------------------------------------------------------

constexpr int kProtocolMax = 37;

// A set of protocol numbers 0-37 (five bytes of bits on the wire); the empty set admits every number
// where callers filter with it.
class TProtocolSet {
public:
    constexpr TProtocolSet() = default;
    constexpr TProtocolSet(std::initializer_list<int> numbers)
    {
        for (int n : numbers) Add(n);
    }
    constexpr void Add(int n)
    {
        if (n >= 0 && n <= kProtocolMax)
            m_bits[static_cast<std::size_t>(n / 8)] |= static_cast<std::uint8_t>(1u << (n % 8));
    }
    [[nodiscard]] constexpr bool Contains(int n) const
    {
        return n >= 0 && n <= kProtocolMax && (m_bits[static_cast<std::size_t>(n / 8)] & (1u << (n % 8))) != 0;
    }
    [[nodiscard]] constexpr bool IsEmpty() const
    {
        for (std::uint8_t b : m_bits)
            if (b != 0) return false;
        return true;
    }
    // An empty set admits every number 0-37.
    [[nodiscard]] constexpr bool Admits(int n) const
    {
        return n >= 0 && n <= kProtocolMax && (IsEmpty() || Contains(n));
    }
    constexpr const std::array<std::uint8_t, 5>& Bytes() const { return m_bits; }

private:
    std::array<std::uint8_t, 5> m_bits {};
};
// 0 outside 0-37; the number when the set is empty or holds it; else 0.
constexpr int ProtocolFilter(int number, const TProtocolSet& allowed) { return allowed.Admits(number) ? number : 0; }
[[nodiscard]] bool ProtocolSetsIntersect(const TProtocolSet& x, const TProtocolSet& y);

// ---- Connection parameter record ------------------------------------------------------------------

// Kinds of link (the record's Kind and a channel's kind). The values are the stored byte of a
// connection's Kind property: they never change.
enum class TCnxKind : std::uint8_t {
    None = 0,
    Customer = 1,
    MultiServer = 2,
    MonoServer = 3,
    Accepted = 4, // a link accepted by a server; set by code only
};
constexpr TCnxKind kCnxKindLast = TCnxKind::Accepted;

// The stored byte of a kind.
constexpr std::uint8_t CnxKindByte(TCnxKind kind) { return static_cast<std::uint8_t>(kind); }
// The kind a stored or typed value names; no kind for a value that names none (a byte written by a
// later version, a damaged file, a page's field), which the caller refuses rather than guessing.
constexpr std::optional<TCnxKind> CnxKindFromValue(std::int32_t value)
{
    if (value < 0 || value > CnxKindByte(kCnxKindLast)) return std::nullopt;
    return static_cast<TCnxKind>(value);
}
// The translated name of a kind ("---", Customer, ..., Server Agent).
inline std::string ChannelModeText(TCnxKind kind) { return ChannelModeText(CnxKindByte(kind)); }

// The connection parameter record: built by a connection (or by whoever has a connection open a
// conversation of its own) and copied whole into every channel, handler and socket of the conversation.
// It is held in memory only; its size on the wire of the original design was 400 bytes, and every text
// keeps the limit it had there (the setters cut). A modem record uses DialNumber and an IP record the
// address fields; both are kept side by side here.
struct ConnParams {
    static constexpr std::size_t kIdentityMax = 63;
    static constexpr std::size_t kLoginMax = 63;
    static constexpr std::size_t kPasswordMax = 15;
    static constexpr std::size_t kLogOnMax = 127;
    static constexpr std::size_t kDialNumberMax = 47;
    static constexpr std::size_t kFieldBusSize = 16;

    std::uint8_t ProtocolId = 0; // protocol number of the protocol registry
    std::uint8_t ProtocolMode = 0; // 0 Automatic, 1 Master, 2 Slave
    std::string Identity; // identity of this end
    std::string Login; // login name sent to the peer
    std::string PSW; // password sent to the peer: never traced
    std::string LogOn; // logon or option text
    TCnxKind Kind = TCnxKind::None;
    std::int32_t WDServer = 0; // idle limit (s) of links accepted by a server; 0 none
    std::uint8_t Option = 0;
    std::uint8_t IPMarker = 0; // 1 IP records; modem networks also 2 (direct channel) and 3 (voice call)
    std::uint32_t TeleActionId = 0; // tele action that owns the conversation, 0 none
    std::int32_t NetworkClassCode = 0; // class code of the network class the connection needs
    std::string DialNumber; // modem records: the number to dial
    std::uint16_t LocalPort = 0; // IP records
    TIPAddr RemoteAddress = 0;
    std::uint16_t RemotePort = 0;
    std::uint8_t UDP = 0;
    std::array<std::uint8_t, kFieldBusSize> FieldBus {}; // addresses of field bus links

    void SetIdentity(std::string_view text) { Identity = std::string(text.substr(0, kIdentityMax)); }
    void SetLogin(std::string_view text) { Login = std::string(text.substr(0, kLoginMax)); }
    void SetPassword(std::string_view text) { PSW = std::string(text.substr(0, kPasswordMax)); }
    void SetLogOn(std::string_view text) { LogOn = std::string(text.substr(0, kLogOnMax)); }
    void SetDialNumber(std::string_view text) { DialNumber = std::string(text.substr(0, kDialNumberMax)); }

    bool operator==(const ConnParams&) const = default;
};

// Every field zero or empty.
void ConnParamsClear(ConnParams& record);
// A cleared record with these fields (texts cut to their limits); TeleActionId 0.
ConnParams ConnParamsInit(std::int32_t networkClassCode, std::uint8_t protocol, std::string_view identity,
    TCnxKind kind, std::uint8_t option, std::string_view logOn, std::string_view password, std::string_view login);
