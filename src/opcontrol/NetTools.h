#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The operating control's network helpers: IPv4 addresses as numbers and dotted text, name lookups,
// whether an address is on one of this PC's networks, the HTTP proxy of the user's settings, the text
// forms of a connection's parameter record and of serial port settings, and small mail helpers.
namespace corvane {

// Addresses are in host order: the first dotted number is the top byte. 0 means none or any.
using TAddr = std::uint32_t;

[[nodiscard]] std::string AddrToText(TAddr address);
// Four "."-separated fields, each clamped to 0..255; a missing or empty field reads 0.
[[nodiscard]] TAddr AddrFromText(std::string_view text);
[[nodiscard]] constexpr TAddr AddrAny() { return 0; }
[[nodiscard]] constexpr bool AddrIsSet(TAddr address) { return address != 0; }
[[nodiscard]] constexpr bool AddrEqual(TAddr left, TAddr right) { return left == right; }
// Whether the text is four "."-separated fields made of digits only (a dotted address, never a name).
[[nodiscard]] bool AddrIsDotted(std::string_view text);

// The first IPv4 address of the host named by the text before its first ":", 0 when unknown. A dotted
// address is read as it is, without asking the system resolver.
[[nodiscard]] TAddr HostResolve(std::string_view text);

// Whether the address is a loopback one (top byte 127, decided without reading anything) or lies on one
// of this PC's IPv4 networks (address AND mask equal to an interface's). A table that cannot be read
// counts as not local.
[[nodiscard]] bool NetIsLocal(TAddr address);

// The user's settings as the control's key store: one ini file in the user's configuration folder,
// one section per key path, its values as strings. A read never creates a key or the file.
class TKeyStore {
public:
    explicit TKeyStore(std::string fileName)
        : m_fileName(std::move(fileName))
    { }
    // The store of the current user: "corvane-settings.ini" in the user's configuration folder.
    [[nodiscard]] static TKeyStore ForCurrentUser();

    [[nodiscard]] const std::string& FileName() const { return m_fileName; }
    [[nodiscard]] bool KeyExists(std::string_view key) const;
    [[nodiscard]] bool ValueExists(std::string_view key, std::string_view name) const;
    [[nodiscard]] std::string ReadString(std::string_view key, std::string_view name) const;
    // An integer value; the fallback when it is missing or not a number.
    [[nodiscard]] std::int64_t ReadInteger(std::string_view key, std::string_view name, std::int64_t fallback) const;
    [[nodiscard]] bool WriteString(std::string_view key, std::string_view name, std::string_view value);
    [[nodiscard]] bool WriteInteger(std::string_view key, std::string_view name, std::int64_t value);

private:
    std::string m_fileName;
};

inline constexpr std::string_view kInternetSettingsKey
    = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The proxy (host, ":" and port) for a protocol id (8 HTTP, 10 FTP), or empty for none. A missing
// `ProxyEnable` reads as 0 (no proxy). When the key itself is absent, the environment's proxy text
// (http_proxy, then HTTP_PROXY, without its scheme and path) stands in for a single proxy; the key is
// never created by this read.
[[nodiscard]] std::string ProxyFromRegistry(const TKeyStore& store, int protocolId);
// The choice among a ProxyServer text ("host:port" for every protocol, or "scheme=host:port;..." by
// scheme) for a protocol id.
[[nodiscard]] std::string ProxyFromText(std::string_view server, int protocolId);
// The proxy of an environment text such as "http://user:pw@host:3128/": "host:3128"; empty when none.
[[nodiscard]] std::string ProxyFromEnvironmentText(std::string_view text);

// ---- The parameter record of a connection ----
inline constexpr int kNetClassSerial = 96;
inline constexpr int kNetClassEthernet = 513;
inline constexpr int kNetClassWan = 514;

struct TSerialSettings {
    std::uint16_t port = 1; // 1..99
    std::uint8_t pipe = 0; // 0 COM port, 1 emulated pipe
    std::uint8_t speedIndex = 0; // 0..15
    std::uint8_t parity = 0; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t dataBits = 0; // 0 seven, 1 eight
    std::uint8_t stopBits = 0; // 0 one, 1 two
    bool operator==(const TSerialSettings&) const = default;
};

struct TParamRecord {
    std::uint8_t protocolId = 0; // 0..22
    std::string login; // at most 63
    std::string password; // at most 15
    std::string logOn; // at most 63
    std::uint8_t mode = 0; // 1 client, 2 multi-server, 3 mono-server, 4 accepted link
    std::uint8_t peerKind = 0; // 0..12
    std::uint8_t mediaKind = 0; // 0..3
    std::int32_t netClass = 0; // 0..32767
    std::uint8_t serialPort = 0; // class 96
    std::uint32_t number = 0; // classes 97 and 98
    std::uint8_t numberByte = 0; // classes 97 and 98
    std::string phone; // IP classes: at most 31
    std::uint8_t attempts = 0; // 0..15
    std::uint8_t status = 0; // 0..18
    std::string ppp; // at most 31
    TAddr address = 0;
    std::uint16_t remotePort = 0;
    TAddr targetAddress = 0; // the final target behind an HTTP proxy, else 0
    std::uint16_t targetPort = 0;
    std::uint16_t localPort = 0;
    bool operator==(const TParamRecord&) const = default;
};

void RecordClear(TParamRecord& record);
[[nodiscard]] TParamRecord RecordBuild(int netClass, int protocolId, std::string_view login, int mode, int peerKind,
    std::string_view logOn, std::string_view password);
// Every field followed by "|". The text is written as it is: a "|" inside a text field cannot be kept
// and is written as a space, so that the text always reads back field by field.
[[nodiscard]] std::string RecordToText(const TParamRecord& record);
// Clears the record first; values are clamped to their ranges, texts cut to their lengths.
void RecordFromText(std::string_view text, TParamRecord& record);

// ---- Serial port settings ----
[[nodiscard]] int SerialSpeedBauds(int speedIndex); // 0 outside 0..15
[[nodiscard]] std::string SerialSettingsText(const TSerialSettings& settings);
[[nodiscard]] std::string SerialPortSpeedText(const TSerialSettings& settings);
[[nodiscard]] std::string SerialPortName(int port, bool pipe);
[[nodiscard]] TSerialSettings SerialSettingsParse(std::string_view text);
[[nodiscard]] TSerialSettings SerialSettingsParseFixed(std::string_view text);

// ---- Small helpers ----
// The number of a reply line's first three characters when the line is 3 long or its fourth is a
// space, else 0 (also for three characters that are not digits).
[[nodiscard]] int SmtpReplyCode(std::string_view line);
// Both cut to 31 characters, spaces removed, their last 8 characters compared ignoring ASCII case.
[[nodiscard]] bool PhoneMatch(std::string_view left, std::string_view right);
[[nodiscard]] int NetErrorClamp(int status); // above 18 reads 0
// "Stop", "Start" or "Run" (values above 2 read as 0).
[[nodiscard]] std::string NetStatusName(int status);
// The record mode's name in the current language ("---" for 0 and unknown modes).
[[nodiscard]] std::string NetModeName(int mode);
// 1 on line, 2 unknown, in the current language; empty for other values.
[[nodiscard]] std::string RowStateName(int state);
[[nodiscard]] int ProtocolIdClamp(int protocolId); // above 22 reads 0

// Text escaped for HTML text and attribute values: "&", "<", ">", '"' and "'" as entities.
void HtmlEscapeAppend(std::string& out, std::string_view text);
[[nodiscard]] std::string HtmlEscape(std::string_view text);

} // namespace corvane
