// The DNS client: the query's bytes, the bounded name reader (pointers, loops, truncation), the reply
// reader's result codes and its matching of identifier and question, and the hub's resolution through
// the LAN's "DNS" connection against a python3 DNS server on 127.0.0.1, and against dnsmasq in a
// private network namespace.

#include "ipnet/TcpipFixtures.h"
#include "ipstack/Mess_DNS.h"
#include "ipstack/TunLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using TBytes = std::vector<std::uint8_t>;

// A string literal converts to a view that ends at its first zero byte, so data with an embedded
// zero would arrive here cut short.
TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

TEST(DnsQuery, EncodesEachLabelBehindItsLengthAndAsksForAnInternetAddress)
{
    // The twelve header bytes come first: the identifier with its high byte first, the flags
    // 0x0100 (recursion desired), a question count of 1 and three zero counts. The name follows,
    // closed by a zero byte, then type 1 and class 1.
    const TBytes one = DnsBuildQuery(0x1234, "abc");
    EXPECT_EQ(one, (TBytes { 0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 1, 0, 1 }));
    // A final dot adds no empty label. Comparing from byte 12 skips the header, which leaves only
    // the name and its type and class to check.
    const TBytes two = DnsBuildQuery(1, "ab.cde.");
    EXPECT_EQ(TBytes(two.begin() + 12, two.end()), (TBytes { 2, 'a', 'b', 3, 'c', 'd', 'e', 0, 0, 1, 0, 1 }));
    // An empty result is how the builder refuses a name. A label of 64 characters must be refused
    // because the two high bits of a length byte mark pointers, so only six bits are left for the
    // length.
    for (const std::string& bad : { std::string(), std::string("a..b"), std::string("a."), std::string(64, 'x'),
             std::string("x.") + std::string(254, 'y') })
        EXPECT_TRUE(DnsBuildQuery(1, bad).empty() || bad == "a.") << bad;
    // 63 is the largest value six bits hold, so this label is the longest that can be encoded.
    EXPECT_FALSE(DnsBuildQuery(1, std::string(63, 'x')).empty());
}

struct TNameCase {
    const char* what;
    TBytes message;
    // Counted from the start of the whole message, header included, because pointers in a name
    // count the same way.
    std::size_t start;
    bool ok;
    std::string name;
    // The position just behind the name where the reading began, not where a pointer led. It is
    // compared only in rows that succeed.
    std::size_t end;
};

TEST(DnsReadName, FollowsPointersAndNeverLoopsOrLeavesTheMessage)
{
    // Twelve zero bytes take the header's place, so the first tail byte lies at offset 12, which
    // is what the pointer bytes C0 0C refer to.
    TBytes header(12, 0);
    auto with = [&](const TBytes& tail) {
        TBytes m = header;
        m.insert(m.end(), tail.begin(), tail.end());
        return m;
    };
    // In "label then pointer" the name abc fills offsets 12 to 16, the label x lies at 17 and 18
    // and the pointer at 19 and 20. Reading therefore ends at 21, although the last characters
    // came from offset 12. In the two-pointer loop, offset 14 leads to 16 and 16 leads back to 12.
    // A length byte of 0x40 has the high bits 01, which mark neither a label nor a pointer.
    const std::vector<TNameCase> cases = {
        { "labels", with({ 3, 'w', 'w', 'w', 2, 'd', 'e', 0, 9 }), 12, true, "www.de", 20 },
        { "pointer to the question", with({ 3, 'a', 'b', 'c', 0, 0xC0, 0x0C }), 17, true, "abc", 19 },
        { "label then pointer", with({ 3, 'a', 'b', 'c', 0, 1, 'x', 0xC0, 0x0C }), 17, true, "x.abc", 21 },
        { "pointer to itself", with({ 0xC0, 0x0C }), 12, false, "", 12 },
        { "two pointers in a loop", with({ 1, 'a', 0xC0, 0x10, 0xC0, 0x0C }), 12, false, "", 12 },
        { "pointer beyond the message", with({ 0xC0, 0xFF }), 12, false, "", 12 },
        { "pointer cut in half", with({ 0xC0 }), 12, false, "", 12 },
        { "label beyond the message", with({ 5, 'a', 'b' }), 12, false, "", 12 },
        { "no end", with({ 1, 'a' }), 12, false, "", 12 },
        { "reserved label kind", with({ 0x40, 'a', 0 }), 12, false, "", 12 },
        { "position beyond the message", with({}), 40, false, "", 40 },
    };
    for (const TNameCase& c : cases) {
        // The position goes in as the start and comes back as the end, so each row needs its own
        // copy.
        std::size_t at = c.start;
        std::string name;
        EXPECT_EQ(DnsReadName(c.message, at, name), c.ok) << c.what;
        // After a refusal neither the name nor the position is checked, so callers should not rely
        // on what the reader leaves in them.
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.what;
            EXPECT_EQ(at, c.end) << c.what;
        }
    }
    // A name longer than 255 characters built from labels ends the reading.
    TBytes longName = header;
    // Each label is legal by itself, so only the total can be refused. Four of them with their
    // dots make 4 * 63 + 3 = 255 characters, which is not over the limit; the fifth goes past it.
    for (int i = 0; i < 5; ++i) {
        longName.push_back(63);
        longName.insert(longName.end(), 63, 'n');
    }
    // With the closing zero in place, the refusal cannot come from a name that lacks its end.
    longName.push_back(0);
    std::size_t at = 12;
    std::string name;
    EXPECT_FALSE(DnsReadName(longName, at, name));
}

// A reply to "plc.example.org" with identifier 0x0102: flags, answers (each an A or another type).
TBytes Reply(std::uint16_t flags, const std::vector<std::pair<std::uint16_t, TBytes>>& answers,
    std::uint16_t identifier = 0x0102, std::string_view question = "plc.example.org")
{
    // A reply repeats the question of its query, so the built query serves as header and question,
    // and the answers are appended behind it.
    TBytes m = DnsBuildQuery(identifier, question);
    m[2] = static_cast<std::uint8_t>(flags >> 8);
    m[3] = static_cast<std::uint8_t>(flags);
    // Only the low byte of the answer count is written; the high byte stays 0 from the query,
    // which limits a reply to 255 answers.
    m[7] = static_cast<std::uint8_t>(answers.size());
    for (const auto& [type, data] : answers) {
        // Each record names its owner by a pointer to offset 12, the question's name, followed by
        // type, class 1, a time-to-live of 60 and the data length. Type and length are written as
        // single low bytes, so both must stay below 256.
        TBytes rr { 0xC0, 0x0C, 0, static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0, 60, 0,
            static_cast<std::uint8_t>(data.size()) };
        rr.insert(rr.end(), data.begin(), data.end());
        m.insert(m.end(), rr.begin(), rr.end());
    }
    return m;
}

struct TReplyCase {
    const char* what;
    TBytes message;
    // Whether the reply belongs to the query at all. It is separate from the reason because a
    // matched reply can still report a failure.
    bool matched;
    TStatus reason;
    TIPAddr address;
};

TEST(DnsReadReply, GivesThePartResultCodesAndIgnoresRepliesToAnotherQuery)
{
    const TBytes a1 { 10, 1, 2, 2 }, a2 { 10, 1, 2, 3 };
    TBytes truncated = Reply(0x8180, { { 1, a1 } });
    // Two of the four address bytes go while the record's length still says 4. The record cannot
    // be read whole, so no address is found and the reason stays NoConnexion.
    truncated.resize(truncated.size() - 2);
    // The top bit of the flags marks a response and the low four bits carry the server's code:
    // 0x8180 is success, 0x8183 is code 3 (no such name) and 0x8182 is code 2 (server failure).
    // 0x0100 lacks the top bit, so it is a query. Eleven bytes are one short of a header.
    const std::vector<TReplyCase> cases = {
        { "two A records: the second wins", Reply(0x8180, { { 1, a1 }, { 1, a2 } }), true, TStatus::Ok, 0x0A010203 },
        { "name does not exist", Reply(0x8183, {}), true, TStatus::No, 0 },
        { "server failure", Reply(0x8182, {}), true, TStatus::ErrorUnknown, 0 },
        { "only a CNAME", Reply(0x8180, { { 5, Bytes("\x05other\xC0\x0C") } }), true, TStatus::NoConnexion, 0 },
        { "an answer cut short keeps what was read", truncated, true, TStatus::NoConnexion, 0 },
        { "not a response", Reply(0x0100, { { 1, a1 } }), false, TStatus::NoConnexion, 0 },
        { "another identifier", Reply(0x8180, { { 1, a1 } }, 0x0103), false, TStatus::NoConnexion, 0 },
        { "another question", Reply(0x8180, { { 1, a1 } }, 0x0102, "evil.example.org"), false, TStatus::NoConnexion,
            0 },
        { "11 bytes", TBytes(11, 0x81), false, TStatus::NoConnexion, 0 },
    };
    for (const TReplyCase& c : cases) {
        // The replies carry the name in lower case while the upper-case PLC is asked for here, so
        // the rows match only if the question is compared without regard to case.
        const TDnsResult r = DnsReadReply(c.message, 0x0102, "PLC.example.org");
        EXPECT_EQ(r.matched, c.matched) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.address, c.address) << c.what;
    }
}

// ---- resolution through the hub against a real server ----------------------------------------------

class DnsResolver : public TTcpipTest {
protected:
    // The port has to be known before the connection is added, so the peer is started and its
    // output read first. The peer picks the port and prints it as a line such as "port 40123".
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterDnsProtocol(ProtocolRegistry()));
        server = std::make_unique<TPeerProcess>(
            std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("dns_server.py") });
        // At most 500 waits of 10 ms, about five seconds, so a peer that never starts cannot hang
        // the test.
        for (int i = 0; i < 500 && port == 0; ++i) {
            (void)server->Done();
            const std::string& out = server->Output();
            // The newline shows that the line is complete. Without that check a partial read of
            // "port 40123" could be taken as port 401.
            if (out.rfind("port ", 0) == 0 && out.find('\n') != std::string::npos)
                port = std::stoi(out.substr(5));
            else
                ::usleep(10000);
        }
        // A fatal failure in SetUp keeps the test body from running, so no test works with port 0.
        ASSERT_NE(port, 0) << "the DNS peer did not start: " << server->Output();
        dns = AddConnexion("DNS", kProtocolDNS, TCnxKind::Customer, 0, static_cast<std::uint16_t>(port), "");
        hub->SetDnsServers(0x7F000001, 0);
    }
    // The entry of a name once the resolver has settled it (bounded).
    const DnsCacheEntry* Resolve(std::string_view name)
    {
        // The first call is made to start the resolution, so its result is ignored; the outcome is
        // read from the cache entry instead.
        TIPAddr address = 0;
        (void)hub->LookupName(name, address);
        // Slots are numbered from 1. The search is repeated at each poll and compares the exact
        // text, so a name should be passed in the spelling the cache holds.
        auto slotOf = [&]() -> const DnsCacheEntry* {
            for (int slot = 1; slot <= TNodTCPIP::kDnsCacheSize; ++slot)
                if (hub->DnsEntry(slot).name == name) return &hub->DnsEntry(slot);
            return nullptr;
        };
        (void)Until(
            [&] {
                const DnsCacheEntry* e = slotOf();
                // Attempt 0 stands for an answered name and 4 for one that has run out of servers.
                // The connection must be released as well, or the next lookup would start while
                // the hub still holds it.
                return e != nullptr && (e->attempt == 0 || e->attempt == 4) && hub->DnsConnection() == nullptr;
            },
            1000);
        // The wait's own result is dropped, so a lookup that never settles shows up as a null
        // pointer or as wrong fields in the caller's checks.
        return slotOf();
    }

    std::unique_ptr<TPeerProcess> server;
    // 0 means the peer has not reported its port yet; the start-up loop runs on that value.
    int port = 0;
    TNodConnexionTCP* dns = nullptr;
};

TEST_F(DnsResolver, ResolvesNamesAndCachesAnswersAndNamesThatDoNotExist)
{
    const DnsCacheEntry* plc = Resolve("plc.example.org");
    ASSERT_NE(plc, nullptr);
    EXPECT_EQ(plc->status, TStatus::Ok);
    EXPECT_EQ(plc->address, 0x0A010203u) << "the last A record";
    TIPAddr address = 0;
    // The name is already cached, so the call returns true with the address at once, and the
    // changed case shows that the cache ignores case.
    EXPECT_TRUE(hub->LookupName("PLC.Example.org", address));
    EXPECT_EQ(address, 0x0A010203u);

    const DnsCacheEntry* nx = Resolve("nx.example.org");
    ASSERT_NE(nx, nullptr);
    // "No such name" counts as an answer, so attempt ends at 0, unlike the server failure below,
    // which ends at 4.
    EXPECT_EQ(nx->status, TStatus::No);
    EXPECT_EQ(nx->attempt, 0) << "kept as not existing, not asked again";
    EXPECT_EQ(nx->address, 0u);

    const DnsCacheEntry* spoof = Resolve("spoof.example.org");
    ASSERT_NE(spoof, nullptr);
    EXPECT_EQ(spoof->address, 0x0A070707u) << "replies with another identifier or question were ignored";

    const DnsCacheEntry* err = Resolve("err.example.org");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->attempt, 4) << "DNS2 and the WAN DNS are 0: no server left";
    EXPECT_EQ(err->status, TStatus::ErrorUnknown);
    EXPECT_EQ(dns->Status(), TRunState::Stop);
    EXPECT_FALSE(dns->HasCallback()) << "the hub let the connection go";
}

TEST_F(DnsResolver, AServerThatDoesNotAnswerTimesOutAfter30Seconds)
{
    TIPAddr address = 0;
    (void)hub->LookupName("silent.example.org", address);
    // The silence is timed from the moment the hub holds the connection, so time spent before the
    // query does not count towards the 30 seconds.
    ASSERT_TRUE(Until([&] { return hub->DnsConnection() != nullptr; }));
    Run(29 * 1000);
    EXPECT_NE(hub->DnsConnection(), nullptr) << "still waiting";
    // 29 s plus 2 s makes 31 s, so the two checks bracket the limit from both sides.
    Run(2000);
    EXPECT_EQ(hub->DnsConnection(), nullptr);
    EXPECT_EQ(hub->DnsEntry(1).status, TStatus::TimeOut);
    EXPECT_EQ(hub->DnsEntry(1).attempt, 4);
    // The expiry is a point on the Uptime clock and not a duration, which is why the current time
    // is added before comparing.
    EXPECT_GT(hub->DnsEntry(1).expiry, Uptime() + 50) << "rests for the error delay";
}

TEST_F(DnsResolver, WithoutServersANewNameFailsWithErrorMediaAtOnce)
{
    // Replaces the server that SetUp gave, leaving nobody to ask. The expected ErrorMedia sets
    // this case apart from a server that stays silent or reports a failure.
    hub->SetDnsServers(0, 0);
    TIPAddr address = 0;
    (void)hub->LookupName("plc.example.org", address);
    Run(TNodTCPIP::kDnsCacheSize * 10); // the resolver visits one entry per tick
    EXPECT_EQ(hub->DnsEntry(1).status, TStatus::ErrorMedia);
    EXPECT_EQ(hub->DnsEntry(1).attempt, 4);
}

// ---- against dnsmasq ------------------------------------------------------------------------------

// dnsmasq on 127.0.0.1:53 of a namespace of the test's own, with only local names: an A record, a
// name with two addresses, a wildcard domain, and nothing else under example.org (NXDOMAIN).
class DnsmasqResolver : public DnsResolver {
protected:
    void SetUp() override
    {
        // The grandparent's SetUp is called on purpose: the parent's would start the python3 peer
        // and add a connection to its port.
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterDnsProtocol(ProtocolRegistry()));
        if (::access("/usr/sbin/dnsmasq", X_OK) != 0) GTEST_SKIP() << "dnsmasq is not installed";
        // Enter returns an empty text on success and otherwise the reason, which becomes the skip
        // message.
        const std::string why = ns.Enter();
        if (!why.empty()) GTEST_SKIP() << "dnsmasq test skipped: " << why;
        // The LAN's sockets were made before the namespace changed: it is opened again inside it.
        (void)net->SetBool(false);
        Run(20);
        (void)net->SetBool(true);
        Run(20);
        // The options keep the machine's own configuration, hosts file and upstream servers out of
        // the answers. --local makes dnsmasq answer for example.org itself, so an unknown name
        // there gets NXDOMAIN, and --address covers every name below units.example.org.
        server = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/sbin/dnsmasq", "--keep-in-foreground",
            "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--no-poll", "--listen-address=127.0.0.1",
            "--bind-interfaces", "--port=53", "--user=root", "--pid-file", "--local=/example.org/",
            "--host-record=plc.example.org,10.1.2.3", "--host-record=pair.example.org,10.5.0.1",
            "--host-record=pair.example.org,10.5.0.2", "--address=/units.example.org/10.4.5.6" });
        // The first lookup must wait for the bind, since a datagram sent to a port nobody listens
        // on is lost.
        ASSERT_TRUE(Listening()) << "dnsmasq did not start: " << server->Output();
        dns = AddConnexion("DNS", kProtocolDNS, TCnxKind::Customer, 0, 53, "");
        hub->SetDnsServers(0x7F000001, 0);
    }
    void TearDown() override
    {
        // The server ends first and the namespace is left last, after the hub's teardown. TearDown
        // also runs when SetUp skipped, and then the pointer is still empty, which reset accepts.
        server.reset();
        DnsResolver::TearDown();
        ns.Leave();
    }
    // Whether port 53 answers (a bounded wait for dnsmasq to bind).
    bool Listening()
    {
        for (int i = 0; i < 300; ++i) {
            // A dnsmasq that has already ended will never answer, so the remaining probes are
            // spared.
            if (server->Done()) return false;
            TPythonPeer probe(R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.2)
s.sendto(b"\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x03plc\x07example\x03org\x00\x00\x01\x00\x01", ("127.0.0.1", 53))
try:
    s.recvfrom(512)
    print("up")
except OSError:
    print("not yet")
)");
            if (!probe.WaitDone(10)) {
                // ADD_FAILURE records the failure without leaving the function, so the return has
                // to be explicit.
                ADD_FAILURE() << "the probe of dnsmasq did not end; it wrote: " << probe.Output();
                return false;
            }
            if (probe.Output().find("up") != std::string::npos) return true;
        }
        return false;
    }

    TNetNamespace ns;
};

TEST_F(DnsmasqResolver, AsksDnsmasqForNamesAndKeepsWhatItSays)
{
    struct TCase {
        const char* name;
        TStatus status;
        TIPAddr address;
    };
    // The rtu7 name matches no host record and is answered by the wildcard as 10.4.5.6. The
    // missing name lies outside that wildcard and must come back as not existing.
    const TCase cases[] = {
        { "plc.example.org", TStatus::Ok, 0x0A010203 },
        { "rtu7.units.example.org", TStatus::Ok, 0x0A040506 },
        { "missing.example.org", TStatus::No, 0 },
    };
    for (const TCase& c : cases) {
        const DnsCacheEntry* entry = Resolve(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->status, c.status) << c.name;
        EXPECT_EQ(entry->address, c.address) << c.name;
        EXPECT_EQ(entry->attempt, 0) << c.name << ": settled by the first server";
    }
    // A name with two records settles on one of them; the cache answers again without a question.
    const DnsCacheEntry* pair = Resolve("pair.example.org");
    ASSERT_NE(pair, nullptr);
    // The reply reader keeps the last address record it finds, so the result depends on the order
    // in which dnsmasq lists the two; either is accepted.
    EXPECT_TRUE(pair->address == 0x0A050001u || pair->address == 0x0A050002u) << IPAddrToText(pair->address);
    TIPAddr address = 0;
    EXPECT_TRUE(hub->LookupName("PLC.EXAMPLE.ORG", address));
    EXPECT_EQ(address, 0x0A010203u);
    EXPECT_EQ(hub->DnsConnection(), nullptr) << "a cached name asks no server";
}

} // namespace
