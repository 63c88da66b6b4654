// The BER toolkit and the SNMP messages: exact bytes for the cases an agent and a trap receiver rely on,
// reading bounded by the bytes received, and whole exchanges with net-snmp's snmpd and snmptrapd on
// 127.0.0.1.
#include "clients/Asn1Ber.h"

#include "entries/FuzzAsn1.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The returned span is a view and owns nothing, so the text must outlive it. A temporary such as
// the result of SnmpEncode is fine inside one call expression, but such a span must not be stored
// in a variable.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Taking each byte as unsigned char matters: a plain char such as 0xF5 can be negative, and
    // the shift would then give an index before the digit table.
    for (const unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The request-id and the bindings keep the defaults of SnmpMessage; tests add the bindings, and
// TUdpManager::Exchange sets the id on its own copy.
SnmpMessage Message(int version, std::string community, std::uint8_t pdu)
{
    SnmpMessage m;
    m.version = version;
    m.community = std::move(community);
    m.pdu = pdu;
    return m;
}

TEST(Asn1Ber, SubIdentifiersAndObjectIdentifiers)
{
    // Base 128, highest group first, with the top bit set on each byte but the last: 47812 = 2 *
    // 16384 + 117 * 128 + 68, giving 82, F5 (0x75 with the top bit) and 44.
    EXPECT_EQ(Hex(ASN1EncodeSubId(47812)), "82 F5 44");
    EXPECT_EQ(Hex(ASN1EncodeSubId(127)), "7F");
    EXPECT_EQ(Hex(ASN1EncodeSubId(128)), "81 00");
    // Above 65535 too: enterprise and table indexes can be large.
    EXPECT_EQ(Hex(ASN1EncodeSubId(4294967295u)), "8F FF FF FF 7F");

    std::string oid;
    ASSERT_TRUE(ASN1TextToOid("1.3.6.1.2.1.1.3.0", oid));
    // The first two numbers share one byte, 1 * 40 + 3 = 43 = 2B, so nine numbers take eight bytes
    // here.
    EXPECT_EQ(Hex(oid), "2B 06 01 02 01 01 03 00");
    EXPECT_EQ(ASN1OidToText(Bytes(oid)), "1.3.6.1.2.1.1.3.0");
    ASSERT_TRUE(ASN1TextToOid("1.3.6.1.4.1.47812.12.3", oid));
    EXPECT_EQ(ASN1OidToText(Bytes(oid)), "1.3.6.1.4.1.47812.12.3");

    // Because the first two numbers are packed as first * 40 + second, a single number is refused,
    // as are a first number above 2 and a second of 40 under 1. The last text does not fit in 32
    // bits.
    for (const char* bad : { "", "1", "1.3.", "1..3", "1.3.x", "3.1", "1.40", "1.3.-1", "1.3.99999999999" })
        EXPECT_FALSE(ASN1TextToOid(bad, oid)) << bad;

    // A cut sub-identifier stops at the end of the bytes.
    const std::string cut = "\x2B\x82\xF5";
    // Starting at 1 skips the complete byte 2B. Both bytes left have the continuation bit set, so
    // the decoder would want a fourth byte and has to stop at position 3.
    std::size_t pos = 1;
    ASN1DecodeSubId(pos, Bytes(cut));
    EXPECT_EQ(pos, cut.size());
}

TEST(Asn1Ber, IntegersTakeOneTwoOrFourBytes)
{
    struct Case {
        std::int32_t value;
        const char* bytes;
    };
    // The size is the smallest of one, two or four bytes that holds the signed value: -129 is
    // below the one-byte range and takes FF 7F, while 40000 exceeds 32767 and goes straight to
    // four bytes, never three. The lowest value is written as a subtraction because 2147483648
    // does not fit an int literal.
    for (const Case& c : { Case { 100, "64" }, Case { 1000, "03 E8" }, Case { 40000, "00 00 9C 40" }, Case { -1, "FF" },
             Case { -129, "FF 7F" }, Case { 32767, "7F FF" }, Case { -2147483647 - 1, "80 00 00 00" } }) {
        const SnmpValue v = SnmpInteger(c.value);
        EXPECT_EQ(Hex(v.content), c.bytes) << c.value;
        EXPECT_EQ(SnmpValueText(v), std::to_string(c.value));
    }
    // C8 alone has its top bit set and would read as a negative number, so an unsigned 200 gets a
    // leading zero byte.
    EXPECT_EQ(Hex(SnmpUnsigned(200, kBerTimeTicks).content), "00 C8");
    EXPECT_EQ(SnmpValueText(SnmpUnsigned(4294967295u, kBerCounter)), "4294967295");
    // The explicit size of 4 is needed because the address holds zero bytes, and a string built
    // from the bare literal would end at the first one.
    EXPECT_EQ(SnmpValueText({ kBerIpAddress, std::string("\x7F\x00\x00\x01", 4) }), "127.0.0.1");
}

TEST(Asn1Ber, LengthsShortLongAndBounded)
{
    std::string out;
    ASN1EncodeLength(out, 127);
    ASN1EncodeLength(out, 128);
    ASN1EncodeLength(out, 300);
    // Up to 127 the length is its own byte. Above that, the first byte is 80 plus the number of
    // length bytes: 128 gives 81 80, and 300 = 1 * 256 + 44 gives 82 01 2C.
    EXPECT_EQ(Hex(out), "7F 81 80 82 01 2C");

    std::size_t pos = 0, length = 0;
    // The position is not reset between rounds, so each decode must consume exactly its own bytes:
    // it goes from 0 to 1, then 3, then 6.
    for (const std::size_t expected : { 127u, 128u, 300u }) {
        ASSERT_TRUE(ASN1DecodeLength(pos, Bytes(out), length));
        EXPECT_EQ(length, expected);
    }
    // Cut long form, and more length bytes than a datagram can need.
    for (const std::string& bad : { std::string("\x82\x01"), std::string("\x85\x00\x00\x00\x00\x01") }) {
        pos = 0;
        EXPECT_FALSE(ASN1DecodeLength(pos, Bytes(bad), length)) << Hex(bad);
        // A refused length leaves the position where it was, so a caller can tell that nothing was
        // consumed.
        EXPECT_EQ(pos, 0u);
    }
}

TEST(Asn1Ber, ElementsPastTheEndGiveNothing)
{
    struct Case {
        std::string bytes;
        bool ok;
        std::uint8_t tag;
        std::string text;
    };
    const Case cases[] = {
        { "", false, kBerNull, "" },
        { std::string("\x02\x02\x03\xE8", 4), true, kBerInteger, "1000" },
        { std::string("\x02\x05\x03", 3), false, kBerNull, "" }, // claims 5 bytes, has 1
        { std::string("\x04\x84\xFF\xFF\xFF\xFF", 6), false, kBerNull, "" }, // 4 GB string
        { std::string("\x06\x03\x2B\x06\x01", 5), true, kBerOid, "1.3.6.1" },
        { std::string("\x43\x01\xC8", 3), true, kBerTimeTicks, "200" },
    };
    // A refused element comes back as an empty null with ok false, never with part of its content.
    // In the last case the single byte C8 reads as 200 and not -56, since time ticks are unsigned.
    for (const Case& c : cases) {
        std::size_t pos = 0;
        const Asn1Element e = ASN1DecodeTLV(pos, Bytes(c.bytes));
        EXPECT_EQ(e.ok, c.ok) << Hex(c.bytes);
        EXPECT_EQ(e.tag, c.tag) << Hex(c.bytes);
        EXPECT_EQ(e.text, c.text) << Hex(c.bytes);
        // Holds for refused elements too: whatever length they claim, the position may not leave
        // the buffer.
        EXPECT_LE(pos, c.bytes.size());
    }
}

TEST(Asn1Ber, GetRequestBytesAndRoundTrip)
{
    SnmpMessage get = Message(0, "public", kPduGetRequest);
    get.bindings.push_back({ "1.3.6.1.2.1.1.3.0", SnmpNull() });
    const std::string bytes = SnmpEncode(get);
    // The lengths nest: the outer 26 (38) covers version 3, community 8 and PDU 27 bytes. The
    // PDU's 19 (25) covers three integers of 3 bytes and a binding list of 16. The request-id of 1
    // is the default, as Message does not set one.
    EXPECT_EQ(Hex(bytes),
        "30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C "
        "06 08 2B 06 01 02 01 01 03 00 05 00");

    SnmpMessage read;
    ASSERT_TRUE(SnmpDecode(Bytes(bytes), read));
    EXPECT_EQ(read.community, "public");
    EXPECT_EQ(read.pdu, kPduGetRequest);
    ASSERT_EQ(read.bindings.size(), 1u);
    EXPECT_EQ(read.bindings[0].oid, "1.3.6.1.2.1.1.3.0");

    // A binding longer than 127 bytes takes long-form lengths and still reads back.
    SnmpMessage set = get;
    set.pdu = kPduSetRequest;
    set.bindings[0].value = SnmpOctets(std::string(300, 'x'));
    ASSERT_TRUE(SnmpDecode(Bytes(SnmpEncode(set)), read));
    EXPECT_EQ(read.bindings.at(0).value.content, std::string(300, 'x'));

    // Every cut of a message is refused or reads only what is there.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(SnmpDecode(Bytes(bytes).first(size), read)) << size;

    // One identifier that cannot be encoded empties the whole message, instead of sending it with
    // that binding left out.
    get.bindings[0].oid = "not.an.oid";
    EXPECT_EQ(SnmpEncode(get), "");
}

TEST(Asn1Ber, TrapsCarryUptimeAndTrapOidForTheirVersion)
{
    const std::vector<SnmpBinding> values = { { "1.3.6.1.4.1.47812.5.1", SnmpInteger(1000) } };
    SnmpMessage read;
    // Version 1 on the wire means v2c. Such a trap has no header fields for uptime and trap
    // identifier, so they travel as the first two bindings and the one value passed in becomes the
    // third.
    ASSERT_TRUE(SnmpDecode(Bytes(SnmpEncodeTrap(1, "public", "1.3.6.1.4.1.47812.5.0.1", 1234, values)), read));
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.pdu, kPduTrapV2);
    ASSERT_EQ(read.bindings.size(), 3u);
    EXPECT_EQ(read.bindings[0].oid, kOidSysUpTime);
    EXPECT_EQ(read.bindings[0].value.tag, kBerTimeTicks);
    EXPECT_EQ(SnmpValueText(read.bindings[0].value), "1234");
    EXPECT_EQ(read.bindings[1].oid, kOidSnmpTrapOid);
    EXPECT_EQ(SnmpValueText(read.bindings[1].value), "1.3.6.1.4.1.47812.5.0.1");
    EXPECT_EQ(Hex(read.bindings[2].value.content), "03 E8");

    // Version 0 is SNMPv1, whose trap PDU carries uptime and trap identifier in fields of its own,
    // so the caller's value is the only binding left.
    ASSERT_TRUE(SnmpDecode(Bytes(SnmpEncodeTrap(0, "public", "1.3.6.1.4.1.47812.5.0.1", 1234, values)), read));
    EXPECT_EQ(read.version, 0);
    EXPECT_EQ(read.pdu, kPduTrapV1);
    ASSERT_EQ(read.bindings.size(), 1u);
    EXPECT_EQ(read.bindings[0].oid, "1.3.6.1.4.1.47812.5.1");
    // The v1 enterprise is the trap identifier without its ".0.<specific>" tail, so that a receiver maps
    // it back to 1.3.6.1.4.1.47812.5.0.1; the specific trap is 1.
    const std::string v1 = SnmpEncodeTrap(0, "public", "1.3.6.1.4.1.47812.5.0.1", 1234, values);
    // 06 09 opens a nine-byte identifier, 1.3.6.1.4.1.47812.5. The 40 04 after it is the tag and
    // length of the agent address, which proves that the enterprise ends there.
    EXPECT_NE(v1.find(std::string("\x06\x09\x2B\x06\x01\x04\x01\x82\xF5\x44\x05\x40\x04", 13)), std::string::npos)
        << Hex(v1);
    // Generic trap 6 (enterprise specific), then specific trap 1, then the time ticks tag, in the
    // order a v1 trap requires.
    EXPECT_NE(v1.find(std::string("\x02\x01\x06\x02\x01\x01\x43", 7)), std::string::npos) << Hex(v1);
}

TEST(Asn1Ber, ReaderSurvivesDamagedMessages)
{
    SnmpMessage m = Message(1, "public", kPduGetResponse);
    m.bindings.push_back({ "1.3.6.1.2.1.1.1.0", SnmpOctets(std::string(200, 'd')) });
    m.bindings.push_back({ "1.3.6.1.4.1.47812.9.1", SnmpUnsigned(70000, kBerGauge) });
    const std::string good = SnmpEncode(m);
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        // Counting down to 0 inclusive changes one to four bytes: a remainder of 2 gives three
        // changes.
        for (int n = static_cast<int>(random() % 4); n >= 0; --n)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        // Cutting comes after the changes, because it may leave an empty string and the modulo
        // above needs a size above zero. The + 1 lets the full length through as well.
        bytes.resize(random() % (bytes.size() + 1));
        FuzzAsn1(Bytes(bytes));
    }
    // Shapes that chance seldom hits: a sequence claiming 4 GB, an indefinite length, an integer
    // whose length bytes run out inside its sequence, and a lone tag.
    for (const std::string& bytes : { std::string("\x30\x84\xFF\xFF\xFF\xFF", 6), std::string("\x30\x80", 2),
             std::string("\x30\x03\x02\x85\x00", 5), std::string(1, '\x30') })
        FuzzAsn1(Bytes(bytes));
}

// A UDP manager socket on 127.0.0.1 that sends one request and waits a bounded time for the answer,
// sending again after each time-out, as the poller does with its retries.
class TUdpManager {
public:
    TUdpManager() { m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~TUdpManager() { close(m_fd); }
    // The object owns its descriptor and closes it when destroyed; a copy would close the same one
    // twice.
    TUdpManager(const TUdpManager&) = delete;
    TUdpManager& operator=(const TUdpManager&) = delete;

    // Every exchange carries a request-id of its own, and an answer to another one (a late answer to an
    // earlier try, sent again while the agent was still starting) is skipped, as the poller skips it.
    bool Exchange(int port, SnmpMessage request, SnmpMessage& answer, int tries = 30)
    {
        // The request is a copy, so the caller's message keeps its own id. All tries of one
        // exchange share the new id, so a late answer to an earlier try still counts.
        request.requestId = ++m_requestId;
        const std::string datagram = SnmpEncode(request);
        for (int i = 0; i < tries; ++i) {
            Send(port, datagram);
            pollfd p { m_fd, POLLIN, 0 };
            // A skipped datagram does not end the try; 200 ms of silence does. With no answer at
            // all, 30 tries take about six seconds. The answer is meaningful only when the result
            // is true.
            while (poll(&p, 1, 200) == 1) {
                char buffer[1500];
                const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
                if (n > 0 && SnmpDecode(Bytes({ buffer, static_cast<std::size_t>(n) }), answer)
                    && answer.requestId == request.requestId)
                    return true;
            }
        }
        return false;
    }

    void Send(int port, const std::string& datagram)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The result is ignored because both users, Exchange and the trap test, send the datagram
        // again until something shows that it arrived.
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int m_fd = -1;
    std::int32_t m_requestId = 0;
};

// Binding to port 0 lets the kernel choose, and getsockname tells which port it took. The socket
// is closed so that the peer can bind the same port, which is no longer held from then on.
int FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

bool Installed(const char* path) { return access(path, X_OK) == 0; }

TEST(SnmpPeers, SnmpdAnswersGetGetNextAndSet)
{
    if (!Installed("/usr/sbin/snmpd")) GTEST_SKIP() << "snmpd is not installed (./dorvan test installs it)";
    TTempFolder folder;
    folder.Write("snmpd.conf",
        "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
        "sysDescr Dorvan test agent\nsysLocation Bench\n");
    const int port = FreeUdpPort();
    // MIBS= loads no MIB files, -C with -c reads just the test's configuration, and -f keeps the
    // agent in the foreground as the process started here. It is declared after the folder, so it
    // is destroyed before the folder holding its files.
    TPeerProcess snmpd(
        { "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + folder.Path(), "MIBS=", "/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c",
            folder.File("snmpd.conf"), "-p", folder.File("snmpd.pid"), "udp:127.0.0.1:" + std::to_string(port) });
    TUdpManager manager;

    SnmpMessage get = Message(1, "public", kPduGetRequest);
    get.bindings.push_back({ "1.3.6.1.2.1.1.6.0", SnmpNull() });
    SnmpMessage answer;
    // This first exchange also waits for the agent to start: its repeated tries cover the time
    // until the port is bound.
    ASSERT_TRUE(manager.Exchange(port, get, answer)) << snmpd.Output();
    EXPECT_EQ(answer.pdu, kPduGetResponse);
    EXPECT_EQ(answer.errorStatus, 0);
    ASSERT_EQ(answer.bindings.size(), 1u);
    EXPECT_EQ(answer.bindings[0].value.tag, kBerOctetString);
    EXPECT_EQ(SnmpValueText(answer.bindings[0].value), "Bench");

    SnmpMessage next = Message(0, "public", kPduGetNextRequest);
    // The identifier lacks the instance .0, so GETNEXT has to move on to the first one after it,
    // the sysDescr value from the configuration.
    next.bindings.push_back({ "1.3.6.1.2.1.1.1", SnmpNull() });
    ASSERT_TRUE(manager.Exchange(port, next, answer));
    ASSERT_EQ(answer.bindings.size(), 1u);
    EXPECT_EQ(answer.bindings[0].oid, "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(SnmpValueText(answer.bindings[0].value), "Dorvan test agent");

    // sysContact is writable with the write community, then reads back.
    SnmpMessage set = Message(1, "private", kPduSetRequest);
    set.bindings.push_back({ "1.3.6.1.2.1.1.4.0", SnmpOctets("operator") });
    ASSERT_TRUE(manager.Exchange(port, set, answer));
    EXPECT_EQ(answer.errorStatus, 0);
    get.bindings[0].oid = "1.3.6.1.2.1.1.4.0";
    ASSERT_TRUE(manager.Exchange(port, get, answer));
    EXPECT_EQ(SnmpValueText(answer.bindings.at(0).value), "operator");

    // The read community cannot write: the agent refuses (v2c noAccess/authorizationError, never a change).
    set.community = "public";
    set.bindings[0].value = SnmpOctets("intruder");
    // The result is not checked, since a refusal may be an error answer or silence; three tries
    // limit silence to about 0.6 seconds. The proof is the value read back next.
    manager.Exchange(port, set, answer, 3);
    ASSERT_TRUE(manager.Exchange(port, get, answer));
    EXPECT_EQ(SnmpValueText(answer.bindings.at(0).value), "operator");
}

TEST(SnmpPeers, SnmptrapdLogsTheTrapDecoded)
{
    if (!Installed("/usr/sbin/snmptrapd")) GTEST_SKIP() << "snmptrapd is not installed (./dorvan test installs it)";
    TTempFolder folder;
    // snmptrapd handles notifications just for communities authorised here; without this line the
    // trap would not be logged.
    folder.Write("snmptrapd.conf", "authCommunity log public\n");
    const int port = FreeUdpPort();
    const std::string log = folder.File("traps.log");
    TPeerProcess snmptrapd({ "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + folder.Path(), "MIBS=", "/usr/sbin/snmptrapd",
        "-f", "-On", "-Lf", log, "-C", "-c", folder.File("snmptrapd.conf"), "-p", folder.File("snmptrapd.pid"),
        "udp:127.0.0.1:" + std::to_string(port) });
    TUdpManager manager;
    const std::string trap = SnmpEncodeTrap(
        1, "public", "1.3.6.1.4.1.47812.5.0.1", 4321, { { "1.3.6.1.4.1.47812.5.1", SnmpInteger(1000) } });
    std::string text;
    // The receiver is ready when it has bound its port: send until it has logged the trap (bounded).
    for (int i = 0; i < 50 && text.find(".1.3.6.1.4.1.47812.5.1 = INTEGER: 1000") == std::string::npos; ++i) {
        manager.Send(port, trap);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The log may not exist yet in the first rounds, which counts as empty text. Fifty rounds
        // of 100 ms bound the wait to about five seconds.
        text = folder.Exists("traps.log") ? folder.Read("traps.log") : "";
    }
    // The texts rely on -On, which prints identifiers as numbers with a leading dot.
    EXPECT_NE(text.find(".1.3.6.1.4.1.47812.5.1 = INTEGER: 1000"), std::string::npos) << text;
    EXPECT_NE(text.find(".1.3.6.1.2.1.1.3.0 = Timeticks: (4321)"), std::string::npos) << text;
    EXPECT_NE(text.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.47812.5.0.1"), std::string::npos) << text;
}

} // namespace
