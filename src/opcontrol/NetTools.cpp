/*
 * Converts the network layer's values to text and back, and answers questions about the host and
 * the user's settings. Records, addresses and serial settings are written as separated fields;
 * SplitFields and FieldNumber read them back, turning missing or odd fields into values within
 * range instead of errors. The proxy text comes from the key store or the environment and passes
 * through ProxyFromText, which picks the entry for a protocol. Between calls nothing is kept
 * except the ini file behind TKeyStore.
 */
#include "opcontrol/NetTools.h"

#include "opcontrol/Intl.h"
#include "platform/ini/IniFile.h"
#include "platform/os/UserFolders.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace corvane {
namespace {

// Gives one field more than there are separators: "a||b" gives three, the middle one empty, and an
// empty text gives one empty field. The fields are views into the text, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The leading decimal number of a field (spaces before it skipped, a sign allowed), clamped to lo..hi;
// 0 clamped when there is none.
std::int64_t FieldNumber(std::string_view field, std::int64_t lo, std::int64_t hi)
{
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    bool negative = false;
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') break;
        // The cap keeps a long row of digits from overflowing: value never exceeds 10^12 before
        // the next multiplication by ten. The caller's limits must lie below it.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000'000'000LL);
    }
    if (negative) value = -value;
    // With limits 0 and 255, "300" gives 255, "-5" gives 0 and "12ab" gives 12.
    return std::clamp(value, lo, hi);
}

// Changes only A to Z, whatever the locale; bytes of accented letters pass unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view left, std::string_view right)
{
    // The sizes are compared first because std::equal reads as many characters from the right text
    // as the left one has.
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
        return AsciiLower(a) == AsciiLower(b);
    });
}

// The limit counts bytes, not characters.
std::string Cut(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, std::min(text.size(), limit)));
}

// A text field of the record: cut to its length, and a "|" (which would end the field) written as a space.
std::string FieldText(std::string_view text, std::size_t limit)
{
    std::string out = Cut(text, limit);
    std::replace(out.begin(), out.end(), '|', ' ');
    return out;
}

// Indexed by a serial setting's speedIndex. SerialSettingsParse depends on the rising order, and
// reordering the table would change the meaning of stored indexes.
constexpr std::array<int, 16> kBauds
    = { 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 96000, 115200, 128000, 256000 };

} // namespace

std::string AddrToText(TAddr address)
{
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.'
        + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

TAddr AddrFromText(std::string_view text)
{
    const std::vector<std::string_view> fields = SplitFields(text, '.');
    TAddr address = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int64_t value = i < fields.size() ? FieldNumber(fields[i], 0, 255) : 0;
        // Each field shifts the earlier ones up by a byte. "1.300" gives the fields 1, 255, 0 and
        // 0, so 0x01FF0000; fields after the fourth are ignored.
        address = (address << 8) | static_cast<TAddr>(value);
    }
    return address;
}

// Stricter than AddrFromText: exactly four fields, none empty, digits only. HostResolve uses it to
// tell an address from a host name.
bool AddrIsDotted(std::string_view text)
{
    const std::vector<std::string_view> fields = SplitFields(text, '.');
    return fields.size() == 4 && std::ranges::all_of(fields, [](std::string_view field) {
        return !field.empty() && std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; });
    });
}

// Returns the first IPv4 address of a host, or 0 when there is none. The resolver call blocks
// until it has an answer.
TAddr HostResolve(std::string_view text)
{
    // A port after a colon is dropped, so "host:80" is looked up as "host".
    const std::string name(text.substr(0, text.find(':')));
    // A zero byte inside the name would end it early in c_str(), and a different, shorter name
    // would be looked up.
    if (name.empty() || name.find('\0') != std::string::npos) return 0;
    // Dotted text needs no resolver.
    if (AddrIsDotted(name)) return AddrFromText(name);
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
    TAddr address = 0;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            // The socket structure holds network byte order; TAddr has the first field in its top
            // byte, so the value is turned to host order.
            address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    // The list belongs to the resolver and is released once the address has been copied out.
    freeaddrinfo(found);
    return address;
}

// True for a loopback address (first field 127) or one in the same subnet as an IPv4 interface of
// this host. When the interfaces cannot be listed, an address outside loopback counts as not
// local.
bool NetIsLocal(TAddr address)
{
    if ((address >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool local = false;
    for (const ifaddrs* entry = list; entry != nullptr && !local; entry = entry->ifa_next) {
        // An interface may come without an address or mask, and other address families have
        // another structure, so these are passed over before the casts.
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const TAddr own = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const TAddr mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        // Equal network parts mean the same subnet: with mask 0xFFFFFF00 only the last field may
        // differ. A zero mask is excluded because it would match every address.
        local = own != 0 && mask != 0 && (address & mask) == (own & mask);
    }
    freeifaddrs(list);
    return local;
}

// ---- Key store ----
TKeyStore TKeyStore::ForCurrentUser()
{
    const std::string folder = OsUserConfigFolder();
    // Without a user folder the store has no file name. Its reads then find nothing and its writes
    // return false.
    return TKeyStore(folder.empty() ? std::string() : folder + "/corvane-settings.ini");
}

bool TKeyStore::KeyExists(std::string_view key) const
{
    return !m_fileName.empty() && TIniFile(m_fileName).SectionExists(key);
}

bool TKeyStore::ValueExists(std::string_view key, std::string_view name) const
{
    return !m_fileName.empty() && TIniFile(m_fileName).ValueExists(key, name);
}

std::string TKeyStore::ReadString(std::string_view key, std::string_view name) const
{
    return m_fileName.empty() ? std::string() : TIniFile(m_fileName).ReadString(key, name, "");
}

std::int64_t TKeyStore::ReadInteger(std::string_view key, std::string_view name, std::int64_t fallback) const
{
    const std::string text = ReadString(key, name);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number. "12x", a leading space, a number too large for 64 bits or a
    // missing value gives the fallback.
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

bool TKeyStore::WriteString(std::string_view key, std::string_view name, std::string_view value)
{
    return !m_fileName.empty() && TIniFile(m_fileName).WriteString(key, name, value);
}

bool TKeyStore::WriteInteger(std::string_view key, std::string_view name, std::int64_t value)
{
    return WriteString(key, name, std::to_string(value));
}

// ---- Proxy ----
std::string ProxyFromText(std::string_view server, int protocolId)
{
    // A text without "=" names one proxy for all protocols and is returned as it is.
    if (server.find('=') == std::string_view::npos) return std::string(server);
    const std::string_view wanted = protocolId == 8 ? "http" : protocolId == 10 ? "ftp" : "";
    for (std::string_view entry : SplitFields(server, ';')) {
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        const std::size_t equal = entry.find('=');
        if (equal == std::string_view::npos) continue;
        // In "http=one:80;ftp=two:21" protocol 8 gets "one:80" and protocol 10 gets "two:21". The
        // first matching entry wins, and its key may be in any case.
        if (EqualNoCase(entry.substr(0, equal), wanted)) return std::string(entry.substr(equal + 1));
    }
    return {};
}

std::string ProxyFromEnvironmentText(std::string_view text)
{
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    // The path goes before the "@" is searched for, so one inside the path is not taken for the
    // end of the user part.
    text = text.substr(0, text.find('/'));
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1); // the user's name and password never go into the proxy text
    return Cut(text, 255);
}

std::string ProxyFromRegistry(const TKeyStore& store, int protocolId)
{
    std::string server;
    // Once the settings key exists it decides alone: with ProxyEnable at 0 the result is empty and
    // the environment is not asked.
    if (store.KeyExists(kInternetSettingsKey)) {
        if (store.ReadInteger(kInternetSettingsKey, "ProxyEnable", 0) != 0)
            server = Cut(store.ReadString(kInternetSettingsKey, "ProxyServer"), 255);
    } else {
        const char* environment = std::getenv("http_proxy");
        // The upper-case name is tried only when the lower-case one is unset or empty.
        if (environment == nullptr || *environment == '\0') environment = std::getenv("HTTP_PROXY");
        if (environment != nullptr) server = ProxyFromEnvironmentText(environment);
    }
    return ProxyFromText(server, protocolId);
}

// ---- Parameter record ----
void RecordClear(TParamRecord& record) { record = TParamRecord(); }

// Brings numbers into range and cuts texts instead of refusing them: protocol 30 becomes 22 and
// mode -1 becomes 0. Fields without a parameter keep the record's defaults.
TParamRecord RecordBuild(int netClass, int protocolId, std::string_view login, int mode, int peerKind,
    std::string_view logOn, std::string_view password)
{
    TParamRecord record;
    record.netClass = static_cast<std::int32_t>(std::clamp(netClass, 0, 32767));
    record.protocolId = static_cast<std::uint8_t>(std::clamp(protocolId, 0, 22));
    record.login = Cut(login, 63);
    record.mode = static_cast<std::uint8_t>(std::clamp(mode, 0, 4));
    record.peerKind = static_cast<std::uint8_t>(std::clamp(peerKind, 0, 12));
    record.logOn = Cut(logOn, 63);
    record.password = Cut(password, 15);
    return record;
}

// Writes eight fields common to all records, then those of the net class. RecordFromText reads by
// position, so any change in order, number or length here must be made there too.
std::string RecordToText(const TParamRecord& r)
{
    std::string text;
    const auto add = [&text](std::string_view field) {
        text += field;
        text += '|';
    };
    add(std::to_string(r.protocolId));
    add(FieldText(r.login, 63));
    add(FieldText(r.password, 15));
    add(FieldText(r.logOn, 63));
    add(std::to_string(r.mode));
    add(std::to_string(r.peerKind));
    add(std::to_string(r.mediaKind));
    // The net class stands before the fields that depend on it, at position 7, so the reader knows
    // how to take position 8 onward.
    add(std::to_string(r.netClass));
    if (r.netClass == kNetClassSerial) {
        add(std::to_string(r.serialPort));
    } else if (r.netClass == 97 || r.netClass == 98) {
        add(std::to_string(r.number));
        add(std::to_string(r.numberByte));
    } else if (r.netClass == kNetClassEthernet || r.netClass == kNetClassWan) {
        add(FieldText(r.phone, 31));
        add(std::to_string(r.attempts));
        add(std::to_string(r.status));
        add(FieldText(r.ppp, 31));
        add(AddrToText(r.address));
        add(std::to_string(r.remotePort));
        add(std::to_string(r.localPort));
    }
    return text;
}

void RecordFromText(std::string_view text, TParamRecord& r)
{
    // Cleared first, so fields that the net class does not carry hold defaults and not values of
    // an earlier record.
    RecordClear(r);
    const std::vector<std::string_view> fields = SplitFields(text, '|');
    // A short text is accepted: a missing field reads as empty, which gives 0 for numbers and an
    // empty string for texts.
    const auto field = [&fields](std::size_t n) { return n < fields.size() ? fields[n] : std::string_view(); };
    const auto number = [&field](std::size_t n, std::int64_t hi) { return FieldNumber(field(n), 0, hi); };
    r.protocolId = static_cast<std::uint8_t>(number(0, 22));
    r.login = Cut(field(1), 63);
    r.password = Cut(field(2), 15);
    r.logOn = Cut(field(3), 63);
    r.mode = static_cast<std::uint8_t>(number(4, 4));
    r.peerKind = static_cast<std::uint8_t>(number(5, 12));
    r.mediaKind = static_cast<std::uint8_t>(number(6, 3));
    r.netClass = static_cast<std::int32_t>(number(7, 32767));
    if (r.netClass == kNetClassSerial) {
        r.serialPort = static_cast<std::uint8_t>(number(8, 255));
    } else if (r.netClass == 97 || r.netClass == 98) {
        r.number = static_cast<std::uint32_t>(number(8, 0xFFFFFFFFLL));
        r.numberByte = static_cast<std::uint8_t>(number(9, 255));
    } else if (r.netClass == kNetClassEthernet || r.netClass == kNetClassWan) {
        r.phone = Cut(field(8), 31);
        r.attempts = static_cast<std::uint8_t>(number(9, 15));
        r.status = static_cast<std::uint8_t>(number(10, 18));
        r.ppp = Cut(field(11), 31);
        r.address = AddrFromText(field(12));
        r.remotePort = static_cast<std::uint16_t>(number(13, 65535));
        r.localPort = static_cast<std::uint16_t>(number(14, 65535));
    }
}

// ---- Serial settings ----
int SerialSpeedBauds(int speedIndex)
{
    // An index outside the table gives 0 bauds.
    return speedIndex >= 0 && speedIndex < static_cast<int>(kBauds.size())
        ? kBauds[static_cast<std::size_t>(speedIndex)]
        : 0;
}

std::string SerialPortName(int port, bool pipe)
{
    if (port == 0) return {};
    return (pipe ? "PIPE" : "COM") + std::to_string(port);
}

std::string SerialPortSpeedText(const TSerialSettings& s)
{
    if (s.pipe != 0) return "PIPE" + std::to_string(s.port);
    return "COM" + std::to_string(s.port) + "|" + std::to_string(SerialSpeedBauds(s.speedIndex)) + " Bauds";
}

std::string SerialSettingsText(const TSerialSettings& s)
{
    // A pipe has no line settings, so its name is the whole text.
    if (s.pipe != 0) return "PIPE" + std::to_string(s.port);
    static constexpr std::array<std::string_view, 5> kParity
        = { "None", "Odd (Impair)", "Even (Pair)", "Mark", "Space" };
    std::string text = SerialPortSpeedText(s);
    text += '|';
    // A parity beyond the table takes the last name, "Space".
    text += kParity[std::min<std::size_t>(s.parity, kParity.size() - 1)];
    text += s.dataBits != 0 ? "|8 Data Bits" : "|7 Data Bits";
    text += s.stopBits != 0 ? "|2 Stop Bit" : "|1 Stop Bit";
    return text;
}

// Reads what SerialSettingsText writes, and shorter texts too. "COM12|9600 Bauds|Even (Pair)|8
// Data Bits|2 Stop Bit" gives port 12, speed index 6, parity 2, dataBits 1 and stopBits 1.
TSerialSettings SerialSettingsParse(std::string_view text)
{
    TSerialSettings s;
    const std::vector<std::string_view> fields = SplitFields(text, '|');
    const auto field = [&fields](std::size_t n) { return n < fields.size() ? fields[n] : std::string_view(); };
    std::string_view port = field(0);
    if (!port.empty() && (port.front() == 'C' || port.front() == 'c')) {
        // At most two digits after "COM" are taken. With nothing after it the port keeps its
        // default.
        port = port.size() > 3 ? port.substr(3, 2) : std::string_view();
    } else if (!port.empty() && (port.front() == 'P' || port.front() == 'p')) {
        port = port.size() > 4 ? port.substr(4, 2) : std::string_view();
        s.pipe = 1;
    }
    if (!port.empty()) s.port = static_cast<std::uint16_t>(FieldNumber(port, 1, 99));
    const std::int64_t bauds = FieldNumber(field(1), 0, 1'000'000'000);
    // Stays at 9600 only when the speed is above the whole table.
    s.speedIndex = 6;
    for (std::size_t i = 0; i < kBauds.size(); ++i) {
        // Takes the first table speed not below the one asked: 9600 gives index 6, 10000 gives
        // index 7 (14400). A missing speed reads as 0 and gives index 0.
        if (bauds <= kBauds[i]) {
            s.speedIndex = static_cast<std::uint8_t>(i);
            break;
        }
    }
    const char parity = field(2).empty() ? '\0' : field(2).front();
    switch (parity) {
    case 'E':
    case 'e':
    case 'P':
    case 'p':
        s.parity = 2;
        break;
    case 'I':
    case 'i':
    case 'O':
    case 'o':
        s.parity = 1;
        break;
    case 'M':
    case 'm':
        s.parity = 3;
        break;
    case 'S':
    case 's':
        s.parity = 4;
        break;
    default:
        s.parity = 0;
        break;
    }
    // By the field's first character, so that the settings' own text ("8 Data Bits", "2 Stop Bit") reads back.
    s.dataBits = field(3).starts_with('8') ? 1 : 0;
    s.stopBits = field(4).starts_with('2') ? 1 : 0;
    return s;
}

TSerialSettings SerialSettingsParseFixed(std::string_view text)
{
    TSerialSettings s = SerialSettingsParse(text);
    // Only 9600, 19200 and 96000 bauds are kept; another speed becomes 19200. The line format is
    // then forced to 8 data bits, no parity and one stop bit, whatever the text said.
    if (s.speedIndex != 6 && s.speedIndex != 8 && s.speedIndex != 12) s.speedIndex = 8;
    s.parity = 0;
    s.dataBits = 1;
    s.stopBits = 0;
    return s;
}

// ---- Small helpers ----
int SmtpReplyCode(std::string_view line)
{
    // "250 OK" and a bare "250" give 250. "250-SIZE" gives 0, so in a reply of several lines only
    // the last one yields a code.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return 0;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

// Compares the last eight characters left after removing spaces, without regard to case, so a
// number with a country or area prefix matches its local form. Only the first 31 characters of
// each text are looked at.
bool PhoneMatch(std::string_view left, std::string_view right)
{
    const auto tail = [](std::string_view text) {
        std::string kept;
        for (const char c : text.substr(0, std::min<std::size_t>(text.size(), 31)))
            if (c != ' ') kept += AsciiLower(c);
        return kept.size() > 8 ? kept.substr(kept.size() - 8) : kept;
    };
    return tail(left) == tail(right);
}

// Statuses run from 0 to 18; anything outside becomes 0, not the nearest limit.
int NetErrorClamp(int status) { return status < 0 || status > 18 ? 0 : status; }

std::string NetStatusName(int status)
{
    static constexpr std::array<std::string_view, 3> kNames = { "Stop", "Start", "Run" };
    return std::string(kNames[status >= 0 && status <= 2 ? static_cast<std::size_t>(status) : 0]);
}

std::string NetModeName(int mode)
{
    static constexpr std::array<std::string_view, 5> kNames
        = { "---", "Client|Customer|Client|Cliente", "Serveur Multiple|Multi-Server|Server Multiplo|Servidor Multiple",
              "Serveur Mono|Mono-Server|Server Mono|Servidor Mono",
              "Agent Serveur|Server Agent|Agente Server|Agente Servidor" };
    // An unknown mode takes entry 0, "---", which has no language variants.
    return IntlPickField(kNames[mode >= 0 && mode <= 4 ? static_cast<std::size_t>(mode) : 0]);
}

std::string RowStateName(int state)
{
    if (state == 1) return IntlPickField("Valide|On Line|Valido|Válido");
    if (state == 2) return IntlPickField("Inconnu|Unbekannet|Sconosciuto|Desconocido");
    return {};
}

int ProtocolIdClamp(int protocolId) { return protocolId < 0 || protocolId > 22 ? 0 : protocolId; }

void HtmlEscapeAppend(std::string& out, std::string_view text)
{
    // Each source character is handled once, so the "&" of an entity just written is not escaped
    // again. The text must not be a view into out, because appending may move out's bytes.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    // Room for the unescaped length; the string grows further only when something is escaped.
    out.reserve(text.size());
    HtmlEscapeAppend(out, text);
    return out;
}

} // namespace corvane
