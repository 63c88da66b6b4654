// HTTP of the operating control: the exact request bytes, the answer reader fed piece by piece, the client
// against python peers on loopback (what a server reads, a login page where the service must answer, a
// server that stalls ends on the test clock), the request reader and the pages of the server, and the server
// against python clients (one answer per link, a silent client dropped after 30 s of the test clock).

#include "opcontrol/NetHTTP.h"

#include "OpNetRig.h"
#include "kernel/K2Base64.h"
#include "kernel/K2ToolNet.h"
#include "opcontrol/Temps.h"
#include "platform/loop/LoopClock.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace corvane {
namespace {

// Tests both ends of HTTP at two levels. Request building, the two readers and HTTPServeRequest
// are called directly with strings, with a TTestSite as the pages; THttpClient and THttpServer run
// on loopback against programs in other processes. In those tests one thread does the work: it
// pumps the event loop and the network, and time-outs go by a test clock that stands still unless
// the test moves it or lets it follow real time. The tests that a script switches on by an
// environment variable use the platform clock instead.
TParamRecord ClientRecord(TAddr address, std::uint16_t port)
{
    TParamRecord record = RecordBuild(kNetClassEthernet, 8, "oper", kModeClient, 0, "", "s3cret");
    record.address = address;
    record.remotePort = port;
    return record;
}

// Two digits make a byte, so 0d0a gives CR LF; an odd digit at the end is left out. The peers
// print hex so that line ends within a request do not break up their output lines.
std::string FromHex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// ---- Request bytes ----

TEST(HTTPClientRequestTest, TheHeadIsExactlyTheseBytes)
{
    const std::string basic = "Authorization: Basic " + StrToBase64("oper:s3cret") + "\r\n";
    const std::string tail = "Accept: */*\r\nUA-CPU: x86\r\n";
    struct TCase {
        const char* name;
        TAddr target;
        std::uint16_t targetPort;
        std::uint64_t session;
        const char* host;
        const char* path;
        std::size_t body;
        std::string expected;
    };
    const TCase cases[] = {
        { "direct, no session: Basic right after the request line", 0, 0, 0, "pc12", "/WEB/WebService?NOP", 0,
            "GET /WEB/WebService?NOP HTTP/1.1\r\n" + basic + tail + "Host: pc12\r\nContent-Length: 0\r\n\r\n" },
        { "with a session: no Authorization line", 0, 0, 12, "pc12", "/WSID0000000012/WEB/WebService?TRACE&LIST", 0,
            "GET /WSID0000000012/WEB/WebService?TRACE&LIST HTTP/1.1\r\n" + tail
                + "Host: pc12\r\nContent-Length: 0\r\n\r\n" },
        { "through a proxy: absolute form with the dotted target and its port", 0xC0A80A05, 8080, 12, "", "/a b", 4,
            "GET http://192.168.10.5:8080/a%20b HTTP/1.1\r\n" + tail + "Content-Length: 4\r\n\r\n" },
        { "through a proxy, target port 0: no colon", 0x0A000001, 0, 7, "h", "/x", 0,
            "GET http://10.0.0.1/x HTTP/1.1\r\n" + tail + "Host: h\r\nContent-Length: 0\r\n\r\n" },
        { "control characters of the path cannot start a header line", 0, 0, 1, "", "/x\r\nEvil: 1", 0,
            "GET /x%0D%0AEvil:%201 HTTP/1.1\r\n" + tail + "Content-Length: 0\r\n\r\n" },
    };
    for (const TCase& c : cases) {
        TParamRecord record = ClientRecord(0x7F000001, 80);
        record.targetAddress = c.target;
        record.targetPort = c.targetPort;
        EXPECT_EQ(HTTPClientRequest(record, c.path, { c.session, c.host }, c.body), c.expected) << c.name;
    }
}

TEST(HTTPClientRequestTest, BasicValueIsCutLikeTheRecord)
{
    EXPECT_EQ(StrFromBase64(HTTPBasicValue("user", "pw")), "user:pw");
    // Login and colon cut to 64, the whole to 79.
    EXPECT_EQ(StrFromBase64(HTTPBasicValue(std::string(70, 'L'), "p")), std::string(64, 'L') + "p");
    // The login and the colon take 2 of the 79 characters, so 77 of the password remain.
    EXPECT_EQ(StrFromBase64(HTTPBasicValue("u", std::string(90, 'P'))), "u:" + std::string(77, 'P'));
}

// ---- Answer reader ----

TEST(HTTPAnswerReaderTest, AThousandBytesAnnouncedAndSentInThreePiecesGiveExactlyThatBody)
{
    // The letters repeat after 26 bytes and the pieces are cut at 300 and 700, no multiples of 26,
    // so pieces joined in the wrong place would change the text.
    std::string body;
    for (int i = 0; i < 1000; ++i) body += static_cast<char>('a' + i % 26);
    THttpAnswerReader reader;
    EXPECT_EQ(reader.Feed("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body.substr(0, 300)), kNetWait);
    EXPECT_EQ(reader.Feed(body.substr(300, 400)), kNetWait);
    // The announced length ends the body; what follows in the same piece is dropped.
    EXPECT_EQ(reader.Feed(body.substr(700) + "TRAILING BYTES"), kNetEnd);
    EXPECT_EQ(reader.Body(), body);
    EXPECT_EQ(reader.StatusCode(), 200);
}

TEST(HTTPAnswerReaderTest, Answers)
{
    struct TCase {
        const char* name;
        std::vector<std::string> pieces;
        int result; // after the last piece
        int atClose; // after the peer's end (-1: not asked)
        std::string body;
    };
    // An answer ends by its announced length, by the end of the link when none was announced, or
    // by a fault. The status decides the reason, so 504 gives the time-out and 404 an unknown
    // error, with the body kept. A length above the cap is refused on the head alone. In the row
    // with the split blank line, CR, then LF CR, then LF come in three pieces.
    const TCase cases[] = {
        { "an incomplete head is not an answer", { "HTTP/1.1 200 OK\r\nContent-Le" }, kNetWait, kNetTimeOut, "" },
        { "the blank line split over pieces", { "HTTP/1.0 200 OK\r\nContent-Length: 2\r", "\n\r", "\nab" }, kNetEnd, -1,
            "ab" },
        { "504 ends with Time-Out", { "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 3\r\n\r\nabc" }, kNetTimeOut, -1,
            "abc" },
        { "404 ends with 7 and keeps what followed", { "HTTP/1.1 404 Not Found\r\n\r\nnope" }, kNetErrorUnknown, -1,
            "nope" },
        { "500 ends with 7", { "HTTP/1.1 500 X\r\nContent-Length: 0\r\n\r\n" }, kNetErrorUnknown, -1, "" },
        { "no Content-Length: the body runs to the end of the link", { "HTTP/1.0 200 OK\r\n\r\nab", "cd" }, kNetWait,
            kNetEnd, "abcd" },
        { "Content-Length 0 ends at once", { "HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n" }, kNetEnd, -1, "" },
        { "a body cut by the peer is not an answer", { "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc" }, kNetWait,
            kNetTimeOut, "abc" },
        { "not HTTP", { "SSH-2.0-OpenSSH\r\n\r\n" }, kNetErrorUnknown, -1, "" },
        { "a length that is not a number", { "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" }, kNetErrorUnknown, -1,
            "" },
        { "a length above the cap", { "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n" }, kNetTooBig, -1, "" },
        { "a head above its cap", { "HTTP/1.1 200 OK\r\n", std::string(THttpAnswerReader::kHeadCap, 'x') }, kNetTooBig,
            -1, "" },
    };
    for (const TCase& c : cases) {
        THttpAnswerReader reader;
        int result = kNetWait;
        for (const std::string& piece : c.pieces) result = reader.Feed(piece);
        EXPECT_EQ(result, c.result) << c.name;
        // Asked where the end of the link decides: without a length it completes the body, with 3
        // of 9 bytes it is a failure.
        if (c.atClose >= 0) {
            EXPECT_EQ(reader.PeerClosed(), c.atClose) << c.name;
        }
        EXPECT_EQ(reader.Body(), c.body) << c.name;
    }
}

// ---- Client on loopback ----

class HTTPClientPeerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_net.OpenMedia(true), kNetOk); }

    // The 20 s are real time and bound a hanging peer. The client's time-outs go by m_clock, which
    // does not move here unless m_followRealTime is set, so a slow machine cannot set them off.
    template <class F> bool PumpUntil(F&& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            m_loop.RunOnce(10);
            m_net.Cycle();
            if (m_followRealTime) m_clock.Follow();
        }
        return true;
    }
    // Waits for n line ends, n from 1, or for the peer's end, then steps over n - 1 line ends to
    // the start of the line.
    std::string Line(TPeerProcess& peer, int n)
    {
        const auto count = [&] { return static_cast<int>(std::ranges::count(peer.Output(), '\n')); };
        EXPECT_TRUE(PumpUntil([&] { return peer.Done() || count() >= n; })) << peer.Output();
        std::size_t start = 0;
        for (int i = 1; i < n; ++i) start = peer.Output().find('\n', start) + 1;
        return peer.Output().substr(start, peer.Output().find('\n', start) - start);
    }

    // Loop, network and client are built on the members before them and destroyed in the opposite
    // order, so the client goes while its loop and clock still exist.
    TTestClock m_clock;
    bool m_followRealTime = false; // the test clock moves with real time while the loop is pumped
    TEventLoop m_loop { m_clock };
    TNetTCP m_net { m_loop };
    THttpClient m_client { m_net };
};

// A server that prints its port, then the request it read (head and announced body) in hex, then answers.
const char* const kRecordingServer = R"(
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
got = b""
while b"\r\n\r\n" not in got:
    got += c.recv(65536)
head, _, rest = got.partition(b"\r\n\r\n")
n = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
while len(rest) < n:
    rest += c.recv(65536)
print((head + b"\r\n\r\n" + rest).hex(), flush=True)
answer = sys.argv[1].encode().decode("unicode_escape").encode("latin-1")
for i in range(0, len(answer), 7):
    c.sendall(answer[i:i+7])
c.close()
)";

TEST_F(HTTPClientPeerTest, TheServerReadsTheExactRequestAndTheOwnerGetsTheBody)
{
    // The doubled backslashes keep the escapes as text on the command line; the peer turns them
    // into bytes. The body is 11 + 2 + 5 + 2 + 12 = 32 bytes.
    const std::string answer
        = "HTTP/1.0 200 OK\\r\\nContent-Length: 32\\r\\n\\r\\n<QOR_ASCII>\\r\\nhello\\r\\n</QOR_ASCII>";
    TPeerProcess peer({ "/usr/bin/python3", "-c", kRecordingServer, answer });
    const auto port = static_cast<std::uint16_t>(std::stoi(Line(peer, 1)));
    std::optional<THttpClient::TResult> result;
    // The last argument asks for a service answer, here with its QOR_ASCII marks; without them the
    // client fails the request although HTTP went well.
    ASSERT_EQ(m_client.Start(
                  ClientRecord(kIpv4Loopback, port), "/WEB/WebService?BIN=a b&", "BODY", { 0, "pc12" },
                  [&](THttpClient::TResult& r) { result = r; }, true),
        kNetWait);
    // A client carries one request at a time; the refused Start does not disturb the running one,
    // whose result is checked below.
    EXPECT_EQ(m_client.Start(ClientRecord(kIpv4Loopback, port), "/", "", {}, {}), kNetBusy);
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    // Compared byte for byte as the server read it: the blank in the path is sent as %20, and BODY
    // follows the head even on a GET.
    EXPECT_EQ(FromHex(Line(peer, 2)),
        "GET /WEB/WebService?BIN=a%20b& HTTP/1.1\r\nAuthorization: Basic " + StrToBase64("oper:s3cret")
            + "\r\nAccept: */*\r\nUA-CPU: x86\r\nHost: pc12\r\nContent-Length: 4\r\n\r\nBODY");
    EXPECT_EQ(result->reason, kNetEnd);
    EXPECT_EQ(result->statusCode, 200);
    EXPECT_EQ(result->body, "<QOR_ASCII>\r\nhello\r\n</QOR_ASCII>");
    // Base64 can be turned back by anyone, so the trace must not hold the encoded value either.
    EXPECT_EQ(m_client.TraceLine().find(StrToBase64("oper:s3cret")), std::string::npos) << "Basic value masked";
    EXPECT_NE(m_client.TraceLine().find("Authorization: Basic ********"), std::string::npos);
    EXPECT_FALSE(m_client.Busy());
}

TEST_F(HTTPClientPeerTest, ALoginPageWhereTheServiceMustAnswerIsAFailure)
{
    // 20 bytes, complete and with status 200, so at the HTTP level nothing is wrong; the missing
    // marks alone make it a failure.
    const std::string answer = "HTTP/1.0 200 OK\\r\\nContent-Length: 20\\r\\n\\r\\n<html>Login</html>\\r\\n";
    TPeerProcess peer({ "/usr/bin/python3", "-c", kRecordingServer, answer });
    const auto port = static_cast<std::uint16_t>(std::stoi(Line(peer, 1)));
    std::optional<THttpClient::TResult> result;
    ASSERT_EQ(m_client.Start(
                  ClientRecord(kIpv4Loopback, port), "/WSID0000000012/WEB/WebService?NOP", "", { 12, "" },
                  [&](THttpClient::TResult& r) { result = r; }, true),
        kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->reason, kNetErrorUnknown);
    EXPECT_EQ(result->statusCode, 200);
}

TEST_F(HTTPClientPeerTest, AServerThatStallsEndsByTheTimeOutOfTheTestClock)
{
    // Stalls after the head, then mid-body: each growth gives 30 s more, the stall ends with 13.
    const std::string flag = ::testing::TempDir() + "http_stall_flag";
    // A flag left by an aborted run would let the peer send its piece at once.
    std::remove(flag.c_str());
    TPeerProcess peer({ "/usr/bin/python3", "-c", R"(
import os, socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
got = b""
while b"\r\n\r\n" not in got:
    got += c.recv(65536)
c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
print("head", flush=True)
while not os.path.exists(sys.argv[1]): time.sleep(0.01)
c.sendall(b"x" * 10)
print("piece", flush=True)
time.sleep(30)
)",
        flag });
    const auto port = static_cast<std::uint16_t>(std::stoi(Line(peer, 1)));
    std::optional<THttpClient::TResult> result;
    ASSERT_EQ(m_client.Start(
                  ClientRecord(kIpv4Loopback, port), "/x", "", { 1, "" }, [&](THttpClient::TResult& r) { result = r; }),
        kNetWait);
    EXPECT_EQ(Line(peer, 2), "head");
    // The clock stands still during these waits, so the 30 s below are counted from the head's
    // arrival however long the pumping takes.
    ASSERT_TRUE(PumpUntil([&] { return m_client.Received() > 0; }));
    m_clock.ms += 29000;
    const std::uint64_t passes = m_loop.PassCount();
    // One pass without waiting lets a timer that is due fire; at 29 s the time-out is not.
    m_loop.RunOnce(0);
    EXPECT_FALSE(result.has_value()) << "29 s is not yet the time-out";
    {
        // An empty file is the sign for the peer to send its 10 bytes.
        std::FILE* f = std::fopen(flag.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(Line(peer, 3), "piece");
    // The head is 17 + 21 + 2 = 40 bytes, so more than 40 means that part of the body is in.
    ASSERT_TRUE(PumpUntil([&] { return m_client.Received() > 40; }));
    // 58 s after the head but 29 s after the piece: the limit is on silence, not on the whole
    // answer.
    m_clock.ms += 29000;
    m_loop.RunOnce(0);
    EXPECT_FALSE(result.has_value()) << "the piece gave 30 s more";
    m_clock.ms += 1001;
    m_loop.RunOnce(0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reason, kNetTimeOut);
    EXPECT_EQ(result->body, std::string(10, 'x'));
    // The limit is generous because the passes of the two pumped waits count too.
    EXPECT_LT(m_loop.PassCount() - passes, 5000U) << "waiting is not a busy loop";
    std::remove(flag.c_str());
}

TEST_F(HTTPClientPeerTest, ARefusedConnectionEndsWith12)
{
    // The peer gives up the port it was given, so nothing listens there and the system refuses the
    // connection.
    TPythonPeer peer(R"(
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1], flush=True); s.close()
)");
    const auto port = static_cast<std::uint16_t>(std::stoi(Line(peer, 1)));
    std::optional<THttpClient::TResult> result;
    ASSERT_EQ(
        m_client.Start(ClientRecord(kIpv4Loopback, port), "/", "", {}, [&](THttpClient::TResult& r) { result = r; }),
        kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->reason, kNetRefused);
}

TEST_F(HTTPClientPeerTest, ThroughTheProxyOfTheUsersSettingsTinyproxyForwardsTheAbsoluteRequest)
{
    if (::access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is missing (apt-get install tinyproxy)";
    const std::string answer = "HTTP/1.0 200 OK\\r\\nContent-Length: 26\\r\\n\\r\\n<QOR_ASCII>x</QOR_ASCII>\\r\\n";
    TPeerProcess target({ "/usr/bin/python3", "-c", kRecordingServer, answer });
    const auto targetPort = static_cast<std::uint16_t>(std::stoi(Line(target, 1)));

    // tinyproxy on a free port with a configuration and a log of its own.
    const std::string dir = ::testing::TempDir() + "optinyproxy-" + std::to_string(::getpid());
    // Open to all users, so that tinyproxy can write its log whatever user it runs as.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && chmod 777 '" + dir + "'").c_str()), 0);
    TPeerProcess portPeer({ "/usr/bin/python3", "-c",
        "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1]); s.close()" });
    const auto proxyPort = static_cast<std::uint16_t>(std::stoi(Line(portPeer, 1)));
    {
        std::ofstream conf(dir + "/tinyproxy.conf");
        conf << "Port " << proxyPort << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogFile \"" << dir
             << "/tinyproxy.log\"\nLogLevel Info\nMaxClients 10\nDisableViaHeader Yes\n";
    }
    // -d keeps tinyproxy in the foreground, as a child of this test.
    TPeerProcess proxy({ "/usr/bin/tinyproxy", "-d", "-c", dir + "/tinyproxy.conf" }, TPeerProcess::TErrors::Kept);
    bool up = false;
    // Up means that a connection succeeds; the loop gives up early when tinyproxy has ended, for
    // example on a bad configuration.
    for (int i = 0; i < 200 && !up && !proxy.Done(); ++i) {
        TPeerProcess probe({ "/usr/bin/python3", "-c",
            "import socket; socket.create_connection(('127.0.0.1', " + std::to_string(proxyPort) + "), 1).close()" });
        up = probe.WaitDone(5) && probe.ExitCode() == 0;
    }
    ASSERT_TRUE(up) << "tinyproxy did not start: " << proxy.Output();

    // The user's settings name the proxy; the network takes it; a connection to an address off this PC's
    // networks goes through it.
    TKeyStore store(dir + "/settings.ini");
    ASSERT_TRUE(store.WriteInteger(kInternetSettingsKey, "ProxyEnable", 1));
    // A list by protocol: the http entry has to be taken, not the ftp one in front of it.
    ASSERT_TRUE(
        store.WriteString(kInternetSettingsKey, "ProxyServer", "ftp=a:21;http=127.0.0.1:" + std::to_string(proxyPort)));
    const std::string proxyText = ProxyFromRegistry(store, kProtocolHTTP);
    m_net.proxyUsed = true;
    m_net.proxyHIP = AddrFromText(proxyText.substr(0, proxyText.find(':')));
    m_net.proxyHPort = static_cast<std::uint16_t>(std::stoi(proxyText.substr(proxyText.find(':') + 1)));
    TConnexionTCP connection;
    connection.record = ClientRecord(0, 0);
    connection.record.protocolId = kProtocolHTTP;
    // The final destination; CreateAddress moves it to the target fields and makes the proxy the
    // place the link goes to.
    connection.destIP = kIpv4Loopback;
    connection.destPort = targetPort;
    const TParamRecord record = CreateAddress(&m_net, connection, [](TAddr) { return false; });
    ASSERT_EQ(record.remotePort, proxyPort);
    ASSERT_EQ(record.targetAddress, kIpv4Loopback);

    std::optional<THttpClient::TResult> result;
    ASSERT_EQ(m_client.Start(
                  record, "/WEB/WebService?BIN=WEB/ActiveX/Param/a b.txt&", "", { 12, "pc12" },
                  [&](THttpClient::TResult& r) { result = r; }, true),
        kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->reason, kNetEnd);
    EXPECT_EQ(result->body, "<QOR_ASCII>x</QOR_ASCII>\r\n");
    const std::string forwarded = FromHex(Line(target, 2));
    // The proxy has turned the absolute form back into a path; the rest of the version and the
    // header lines are its own affair and are not compared.
    EXPECT_TRUE(forwarded.starts_with("GET /WEB/WebService?BIN=WEB/ActiveX/Param/a%20b.txt& HTTP/1."))
        << "the proxy forwards the path of the absolute request: " << forwarded;
    std::ifstream logFile(dir + "/tinyproxy.log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // The same body would come from a direct request, so the proxy's log is the proof that it was
    // used and saw the absolute form.
    EXPECT_NE(
        log.find("GET http://127.0.0.1:" + std::to_string(targetPort) + "/WEB/WebService?BIN="), std::string::npos)
        << log;
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// The road against the real program (tests/opcontrol/http_road.py runs this suite with DORVAN_HTTP_ROAD set to
// "<port> <session> <login> <password> <proxy port> <output folder>"): a file of WEB/ActiveX/Param listed and
// fetched directly with the session, directly with Basic credentials, and through the proxy; each answer body is
// written to the output folder for the script to check.
TEST(HttpRoad, ListAndFetchAParameterFileDirectlyAndThroughTheProxy)
{
    const char* const road = std::getenv("DORVAN_HTTP_ROAD");
    if (road == nullptr) GTEST_SKIP() << "run by tests/opcontrol/http_road.py";
    std::istringstream words(road);
    int port = 0;
    std::uint64_t session = 0;
    std::string login;
    std::string password;
    int proxyPort = 0;
    std::string out;
    words >> port >> session >> login >> password >> proxyPort >> out;
    // The folder is the last word, so it stays empty when an earlier one is missing or a number
    // cannot be read.
    ASSERT_FALSE(out.empty()) << road;

    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TNetTCP net { loop };
    ASSERT_EQ(net.OpenMedia(true), kNetOk);
    THttpClient client { net };
    struct TWay {
        const char* name;
        bool proxy;
        bool withSession;
    };
    // The ways differ in where the link goes and in what proves the login: a session in the path,
    // or Basic credentials when there is none.
    for (const TWay way :
        { TWay { "direct", false, true }, TWay { "basic", false, false }, TWay { "proxy", true, true } }) {
        TParamRecord record = RecordBuild(kNetClassEthernet, kProtocolHTTP, login, kModeClient, 0, "", password);
        record.address = kIpv4Loopback;
        record.remotePort = static_cast<std::uint16_t>(port);
        // The link is made to the proxy's port, and the server's own address and port become the
        // target for the request line.
        if (way.proxy) {
            record.remotePort = static_cast<std::uint16_t>(proxyPort);
            record.targetAddress = kIpv4Loopback;
            record.targetPort = static_cast<std::uint16_t>(port);
        }
        // Filled for ways with a session: 12 becomes /WSID0000000012. Even 20 digits, the longest
        // 64-bit number, need 26 bytes with the end mark.
        char prefix[32] = "";
        if (way.withSession)
            std::snprintf(prefix, sizeof prefix, "/WSID%010llu", static_cast<unsigned long long>(session));
        for (const auto& [file, query] :
            { std::pair { "list", "QOD&LIST" }, std::pair { "file", "QOD=WEB/ActiveX/Param/Road.QOD&" } }) {
            // Made anew for each request, so the loop below waits for this answer and not the last
            // one.
            std::optional<THttpClient::TResult> result;
            ASSERT_EQ(
                client.Start(
                    record, std::string(prefix) + "/WEB/WebService?" + query, "",
                    { way.withSession ? session : 0, "127.0.0.1" }, [&](THttpClient::TResult& r) { result = r; }, true),
                kNetWait);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!result && std::chrono::steady_clock::now() < end) {
                loop.RunOnce(10);
                net.Cycle();
            }
            ASSERT_TRUE(result.has_value()) << way.name << " " << query;
            EXPECT_EQ(result->reason, kNetEnd) << way.name << " " << query << ": " << result->statusCode << "\n"
                                               << result->body;
            // Named by way and request, for example direct-list.txt and proxy-file.txt, six files
            // in a full run.
            std::ofstream(out + "/" + way.name + "-" + file + ".txt", std::ios::binary) << result->body;
        }
    }
}

// ---- Server ----

TEST(HTTPRequestReaderTest, Requests)
{
    struct TCase {
        const char* name;
        std::vector<std::string> pieces;
        int result;
        THttpMethod method;
        std::string path;
        std::string query;
    };
    // Result 0 is a whole request, kNetWait asks for more, and another number is the HTTP status
    // of the refusal. What was read before the refusal stays: GET /a HTTP/2.0 keeps its method and
    // /a. 1048577 is one byte above 1024 * 1024. Percent codes are decoded, a=1%202 to a=1 2, and
    // the absolute form loses its host and port.
    const TCase cases[] = {
        { "GET with a query", { "GET /Process/Page-3?a=1%202&Explore HTTP/1.1\r\nHost: x\r\n\r\n" }, 0,
            THttpMethod::Get, "/Process/Page-3", "a=1 2&Explore" },
        { "absolute form is the same request",
            { "GET http://pc12:8080/Process/Page-3?a=1%202&Explore HTTP/1.1\r\n\r\n" }, 0, THttpMethod::Get,
            "/Process/Page-3", "a=1 2&Explore" },
        { "HEAD 1.0", { "HEAD / HTTP/1.0\r\n\r\n" }, 0, THttpMethod::Head, "/", "" },
        { "a head in pieces", { "GE", "T /a HTTP/1.0\r", "\n\r", "\n" }, 0, THttpMethod::Get, "/a", "" },
        { "POST waits for its body", { "POST /a HTTP/1.0\r\nContent-Length: 5\r\n\r\nab", "cdeEXTRA" }, 0,
            THttpMethod::Post, "/a", "" },
        { "PUT is not implemented", { "PUT /a HTTP/1.1\r\n\r\n" }, 501, THttpMethod::None, "", "" },
        { "an unknown version", { "GET /a HTTP/2.0\r\n\r\n" }, 501, THttpMethod::Get, "/a", "" },
        { "no version at all", { "GET /a\r\n\r\n" }, 501, THttpMethod::Get, "", "" },
        { "a signed length", { "POST /a HTTP/1.0\r\nContent-Length: -5\r\n\r\n" }, 400, THttpMethod::Post, "/a", "" },
        { "a length with a plus", { "POST /a HTTP/1.0\r\nContent-Length: +5\r\n\r\n" }, 400, THttpMethod::Post, "/a",
            "" },
        { "a body above the cap", { "POST /a HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n" }, 400, THttpMethod::Post,
            "/a", "" },
        { "a head above its cap", { "GET /" + std::string(THttpRequestReader::kHeadCap, 'a') }, 400, THttpMethod::None,
            "", "" },
        { "an incomplete head waits", { "GET /a HTTP/1.0\r\nHost: x\r\n" }, kNetWait, THttpMethod::None, "", "" },
    };
    for (const TCase& c : cases) {
        THttpRequestReader reader;
        int result = kNetWait;
        for (const std::string& piece : c.pieces) result = reader.Feed(piece);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(reader.Request().method, c.method) << c.name;
        EXPECT_EQ(reader.Request().path, c.path) << c.name;
        EXPECT_EQ(reader.Request().query, c.query) << c.name;
    }
    // The table does not look at the body: with length 5, EXTRA is not part of it.
    THttpRequestReader post;
    ASSERT_EQ(post.Feed("POST /a HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcdeEXTRA"), 0);
    EXPECT_EQ(post.Request().body, "abcde");
}

TEST(HTTPRequestReaderTest, HeaderLines)
{
    THttpRequestReader reader;
    // The first name is in small letters and is still taken. The password ends at the second
    // colon, From is cut to 63 characters, and Host is split at its colon after the leading blanks
    // are dropped.
    ASSERT_EQ(reader.Feed("GET / HTTP/1.1\r\nauthorization: Basic " + StrToBase64("oper:pw:x")
                  + "\r\nFrom: " + std::string(80, 'f') + "\r\nContent-Encoding: gz\"ip\r\nHost:  pc12:8081\r\n"
                  + "Accept-Language: de-DE,de;q=0.9\r\n\r\n"),
        0);
    const THttpRequest& r = reader.Request();
    EXPECT_EQ(r.login, "oper");
    EXPECT_EQ(r.password, "pw");
    EXPECT_EQ(r.from, std::string(63, 'f'));
    EXPECT_EQ(r.contentEncoding, " gzip") << "no quote reaches an answer header";
    EXPECT_EQ(r.host, "pc12");
    EXPECT_EQ(r.port, 8081);
    EXPECT_EQ(r.language, 2);
}

// A site of three nodes: the root, "Process" (read by anyone) and "Process.Secret" (read from level 3).
class TTestSite final : public THttpSite {
public:
    std::string DefaultPath() override { return defaultPath; }
    int UserLevel(std::string_view login, std::string_view password) override
    {
        // One known user with level 3; anyone else, also without a login, has level 0.
        return login == "chief" && password == "pw" ? 3 : 0;
    }
    std::string LevelName(int level) override { return level == 3 ? "Responsable" : "Visiteur"; }
    bool FindNode(std::string_view nodePath, THttpNode& node) override
    {
        // Noted before the search, so a test can also see the path of a node that was not found.
        lastLookup = std::string(nodePath);
        const auto found = nodes.find(std::string(nodePath));
        if (found == nodes.end()) return false;
        node = found->second;
        return true;
    }
    void WritePage(const THttpRequest& request, const THttpNode& node, bool writeAllowed, THttpPage& page) override
    {
        // The page shows what the server decided: the node, rw or ro for the write right, and the
        // query after decoding.
        page.body = "<p>" + node.name + (writeAllowed ? " rw" : " ro") + " " + request.query + "</p>";
        // For the query html the fragment is put inside a whole document; the new text is built
        // from the old body before it replaces it.
        if (request.query == "html")
            page.body = "<html><head><title>" + node.name + "</title></head><body><h1>" + node.name + "</h1>"
                + page.body + "</body></html>";
    }

    std::string defaultPath = "/Process";
    std::string lastLookup;
    // The two numbers are the read level and the write level: Process is read from 0 and written
    // from 1, Secret needs 3 for both. Keys have the form the server looks up, a colon first and
    // dots between the parts.
    std::map<std::string, THttpNode> nodes { { "", { 0, 0, "root" } }, { ":Process", { 0, 1, "Process" } },
        { ":Process.Secret", { 3, 3, "Secret" } } };
};

// Expects a request that is complete in one piece, and returns a copy, since the reader ends here.
THttpRequest Read(std::string_view text)
{
    THttpRequestReader reader;
    EXPECT_EQ(reader.Feed(text), 0) << text;
    return reader.Request();
}

// 4015 days from the start of 2000; the leap days of 2000, 2004 and 2008 make it end three days
// short of 2011. The product, 346,896,000, fits in 32 bits.
constexpr std::int32_t kDay = 11 * 365 * 86400; // 2010-12-29 00:00:00 in kernel seconds

TEST(HTTPServeTest, APageHasTheHeadOfAnHttp10Answer)
{
    TTestSite site;
    THttpRequest request = Read("GET /Process?x=1 HTTP/1.1\r\n\r\n");
    // The request says 1.1, the answer 1.0. The body is 21 characters long, and the time handed in
    // gives the Date line.
    EXPECT_EQ(HTTPServeRequest(request, site, kDay),
        "HTTP/1.0 200 Ok\r\nServer:Ondrell 4.0.2 19/07/2011\r\nContent-Length:21\r\n"
        "Date:Wed, 29 Dec 2010 00:00:00 GMT\r\nExpires:Sat, 01 Jan 2000 00:00:01 GMT\r\n\r\n<p>Process ro x=1</p>");
    EXPECT_EQ(site.lastLookup, ":Process");
}

TEST(HTTPServeTest, PagesByPathAndUser)
{
    const std::string chief = "Authorization: Basic " + StrToBase64("chief:pw") + "\r\n";
    struct TCase {
        const char* name;
        std::string request;
        std::string status;
        std::string lookup;
        std::vector<std::string> contains;
    };
    // chief has level 3, which covers the write level 1 of Process, but a write needs a POST as
    // well: the same login on a GET gets ro. /Process/Secret is looked up as :Process.Secret, and
    // -12-x is cut off before the lookup. The 404 page escapes the path, so a tag in it stays
    // text.
    const TCase cases[] = {
        { "\"/\" serves the default page", "GET / HTTP/1.0\r\n\r\n", "200 Ok", ":Process", { "<p>Process ro </p>" } },
        { "a POST of a user at the write level may write",
            "POST /Process HTTP/1.0\r\n" + chief + "Content-Length: 1\r\n\r\nz", "200 Ok", ":Process",
            { "Process rw" } },
        { "a GET never writes", "GET /Process?v=1 HTTP/1.0\r\n" + chief + "\r\n", "200 Ok", ":Process",
            { "Process ro" } },
        { "below the read level: 401 naming the level", "GET /Process/Secret HTTP/1.0\r\n\r\n", "401 Unauthorized",
            ":Process.Secret",
            { "WWW-Authenticate:Basic realm=\"Responsable\"\r\n", "Acces Interdit !", "Reservé au Responsable" } },
        { "the level's user reads it", "GET /Process/Secret HTTP/1.0\r\n" + chief + "\r\n", "200 Ok", ":Process.Secret",
            { "Secret ro" } },
        { "an item number is not part of the node path", "GET /Process-12-x HTTP/1.0\r\n\r\n", "200 Ok", ":Process",
            {} },
        { "no node: the 404 page names the path, escaped", "GET /No/<b>x HTTP/1.0\r\n\r\n", "404 Not Found", ":No.<b>x",
            { "Not Found (404)", "NOT FOUND &quot;/No/&lt;b&gt;x&quot;" } },
    };
    for (const TCase& c : cases) {
        TTestSite site;
        THttpRequest request = Read(c.request);
        const std::string answer = HTTPServeRequest(request, site, kDay);
        EXPECT_EQ(answer.substr(0, 9 + c.status.size()), "HTTP/1.0 " + c.status) << c.name;
        EXPECT_EQ(site.lastLookup, c.lookup) << c.name;
        for (const std::string& part : c.contains)
            EXPECT_NE(answer.find(part), std::string::npos) << c.name << ": " << part;
        const std::size_t headEnd = answer.find("\r\n\r\n") + 4;
        EXPECT_NE(answer.find("Content-Length:" + std::to_string(answer.size() - headEnd) + "\r\n"), std::string::npos)
            << c.name << ": the length is the body's";
    }
}

TEST(HTTPServeTest, HeadGetsTheWholeHeadWithLengthZeroAndNoBody)
{
    TTestSite site;
    THttpRequest request = Read("HEAD /Process HTTP/1.0\r\n\r\n");
    const std::string answer = HTTPServeRequest(request, site, kDay);
    // The length is 0, not that of the page a GET would give.
    EXPECT_NE(answer.find("Content-Length:0\r\n"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("GMT\r\n\r\n"));
}

TEST(HTTPServeTest, RefusalsAreOneStatusLine)
{
    // A refusal ends after the status line, with no header and no body.
    EXPECT_EQ(HTTPRefusal(501), "HTTP/1.0 501 Not Implemented\r\n");
    EXPECT_EQ(HttpStatusLineText(302), "302 Moved Temporarily");
    EXPECT_EQ(HttpStatusLineText(418), "");
}

// ---- Server on loopback ----

class HTTPServerPeerTest : public HTTPClientPeerTest {
protected:
    void SetUp() override
    {
        HTTPClientPeerTest::SetUp();
        m_followRealTime = true; // the server's turns run on the clock
        // A fixed day, so the Date line does not depend on when the test runs.
        m_server.gmtNow = [] { return kDay; };
        m_server.onTrace = [this](std::string_view line) { m_trace += std::string(line) + "\n"; };
        TParamRecord record = RecordBuild(kNetClassEthernet, 8, "", kModeMultiServer, 0, "", "");
        ASSERT_EQ(m_server.Listen(record), kNetWait);
        ASSERT_NE(m_server.Port(), 0);
        EXPECT_EQ(record.localPort, m_server.Port()) << "the port the system chose is written back";
    }

    // Declared before the server, which calls the site for its pages and must go first.
    TTestSite m_site;
    THttpServer m_server { m_net, m_site };
    std::string m_trace;
};

// A client that sends argv[2] (with \r\n escapes) to argv[1], then prints the hex of all it read before the end.
const char* const kOneShotClient = R"(
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
c.sendall(sys.argv[2].encode().decode("unicode_escape").encode("latin-1"))
got = b""
while True:
    b = c.recv(65536)
    if not b: break
    got += b
print(got.hex(), flush=True)
)";

TEST_F(HTTPServerPeerTest, EachLinkGetsOneAnswerThenEnds)
{
    struct TCase {
        std::string request;
        std::string starts;
    };
    // The server itself accepts the absolute form. 5,000,000 is above the body cap, so the refusal
    // comes on the head; the client does not send a body at all.
    const TCase cases[] = {
        { "GET /Process HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n", "HTTP/1.0 200 Ok\r\n" },
        { "GET http://127.0.0.1/Process/Secret HTTP/1.0\\r\\nAuthorization: Basic " + StrToBase64("chief:pw")
                + "\\r\\n\\r\\n",
            "HTTP/1.0 200 Ok\r\n" },
        { "DELETE /Process HTTP/1.1\\r\\n\\r\\n", "HTTP/1.0 501 Not Implemented\r\n" },
        { "POST /Process HTTP/1.0\\r\\nContent-Length: 5000000\\r\\n\\r\\n", "HTTP/1.0 400 Bad Request\r\n" },
    };
    for (const TCase& c : cases) {
        TPeerProcess peer({ "/usr/bin/python3", "-c", kOneShotClient, std::to_string(m_server.Port()), c.request });
        // The client prints after it has read to the end of the link, so a line here also shows
        // that the server closed it.
        const std::string answer = FromHex(Line(peer, 1));
        EXPECT_TRUE(answer.starts_with(c.starts)) << c.request << "\n" << answer;
    }
    ASSERT_TRUE(PumpUntil([&] { return m_server.LinkCount() == 0; }));
    EXPECT_EQ(m_trace.find("pw"), std::string::npos) << "no password in the trace";
    EXPECT_NE(m_trace.find("HTTP GET /Process/Secret user chief password ******** -> 200"), std::string::npos)
        << m_trace;
}

TEST_F(HTTPServerPeerTest, ASilentClientIsDroppedAfter30sOfTheTestClock)
{
    TPeerProcess peer({ "/usr/bin/python3", "-c", R"(
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
c.sendall(b"GET /Process HTTP/1.0\r\nHost")
print("sent", flush=True)
print(repr(c.recv(100)), flush=True)
)",
        std::to_string(m_server.Port()) });
    EXPECT_EQ(Line(peer, 1), "sent");
    ASSERT_TRUE(PumpUntil([&] { return m_server.LinkCount() == 1; }));
    // If the clock jumped first, bytes read afterwards could count as fresh activity and put the
    // limit off.
    for (int i = 0; i < 20; ++i) m_loop.RunOnce(1); // the bytes are read
    // 28.8 s, and 1.1 s below make 29.9 s; the rest comes from the pump, which lets the clock
    // follow real time.
    m_clock.ms += 29000 - 200;
    m_loop.RunOnce(20);
    EXPECT_EQ(m_server.LinkCount(), 1U);
    m_clock.ms += 1100;
    ASSERT_TRUE(PumpUntil([&] { return m_server.LinkCount() == 0; }));
    EXPECT_EQ(Line(peer, 2), "b''") << "ended without an answer";
}

TEST_F(HTTPServerPeerTest, CurlGetsThePagesTheRefusalsAndTheChallenge)
{
    struct TCase {
        std::vector<std::string> args;
        std::string status; // curl's %{http_code}
        std::string contains;
    };
    const std::string base = "http://127.0.0.1:" + std::to_string(m_server.Port());
    // In the last row curl takes this server for its proxy, so it sends the absolute form and does
    // not look up pc12.example itself. The row with length 9999999 is refused on its head.
    const TCase cases[] = {
        { { base + "/Process?x=1" }, "200", "<p>Process ro x=1</p>" },
        { { base + "/" }, "200", "<p>Process ro </p>" },
        { { "-I", base + "/Process" }, "200", "Server:Ondrell 4.0.2 19/07/2011\r\nContent-Length:0\r\n" },
        { { base + "/Process/Secret" }, "401", "Reservé au Responsable" },
        { { "-u", "chief:pw", base + "/Process/Secret" }, "200", "Secret ro" },
        { { "-X", "POST", "-u", "chief:pw", "--data", "v=1", base + "/Process" }, "200", "Process rw" },
        { { base + "/Elsewhere" }, "404", "NOT FOUND &quot;/Elsewhere&quot;" },
        { { "-X", "PUT", base + "/Process" }, "501", "" },
        { { "-X", "POST", "-H", "Content-Length: 9999999", base + "/Process" }, "400", "" },
        { { "--proxy", base, "http://pc12.example/Process" }, "200", "<p>Process ro </p>" },
    };
    for (const TCase& c : cases) {
        // -i puts the head in the output, and -w adds the status after a line break of its own, so
        // the text after the last line break is the status.
        std::vector<std::string> argv { "curl", "-s", "-i", "--max-time", "20", "-w", "\n%{http_code}" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TPeerProcess curl(argv);
        // The server runs in this thread, so waiting for curl without pumping would leave it
        // without an answer.
        ASSERT_TRUE(PumpUntil([&] { return curl.Done(); }));
        const std::string& out = curl.Output();
        const std::string args = std::accumulate(c.args.begin(), c.args.end(), std::string(),
            [](std::string a, const std::string& b) { return a + " " + b; });
        EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.status) << args << "\n" << out;
        EXPECT_NE(out.find(c.contains), std::string::npos) << args << "\n" << out;
    }
    EXPECT_NE(m_trace.find("HTTP refused 501"), std::string::npos) << m_trace;
}

TEST_F(HTTPServerPeerTest, TheListenerStaysOnThisMachineUnlessTheSettingsOpenIt)
{
    // Looks for the channel whose socket has the server's port and gives its local address. 1
    // stands for not found, as it equals neither loopback nor 0, the two values expected below.
    const auto bound = [this](THttpServer& server) {
        for (const auto& channel : m_net.Channels()) {
            TIpv4Endpoint local;
            if (channel->Socket() != kNoSocket && m_net.Layer()->LocalEndpoint(channel->Socket(), local) == kSocketOk
                && local.port == server.Port())
                return local.address;
        }
        return TAddr { 1 };
    };
    EXPECT_EQ(bound(m_server), kIpv4Loopback);
    // The second server listens after this; the first was bound without it.
    m_net.SetAllowEveryAddress(true);
    THttpServer open { m_net, m_site };
    TParamRecord record = RecordBuild(kNetClassEthernet, 8, "", kModeMultiServer, 0, "", "");
    ASSERT_EQ(open.Listen(record), kNetWait);
    EXPECT_EQ(bound(open), 0U) << "every address once the settings allow it";
}

TEST_F(HTTPServerPeerTest, LinksBeyondTheCapAreRefused)
{
    // 80 silent links: at most kMaxLinks are held, the others closed at once.
    TPeerProcess peer({ "/usr/bin/python3", "-c", R"(
import socket, sys, time
links = []
for _ in range(80):
    links.append(socket.create_connection(("127.0.0.1", int(sys.argv[1]))))
    time.sleep(0.005)  # within the listen backlog: no connection waits for a SYN to be sent again
print("open", flush=True)
time.sleep(30)
)",
        std::to_string(m_server.Port()) });
    EXPECT_EQ(Line(peer, 1), "open");
    ASSERT_TRUE(PumpUntil([&] { return m_server.LinkCount() == THttpServer::kMaxLinks; }));
    // Further turns would take more links if the cap were not kept.
    for (int i = 0; i < 50; ++i) m_loop.RunOnce(5);
    EXPECT_EQ(m_server.LinkCount(), THttpServer::kMaxLinks);
}

// The server of the browser walk (tests/browser/op_http.mjs runs this suite with DORVAN_HTTP_SERVE set): the test
// site on a port of the system's choice, said on standard output, served until standard input ends.
TEST(HttpServeRoad, ServeUntilStandardInputEnds)
{
    if (std::getenv("DORVAN_HTTP_SERVE") == nullptr) GTEST_SKIP() << "run by the browser walk op_http.mjs";
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TNetTCP net { loop };
    ASSERT_EQ(net.OpenMedia(true), kNetOk);
    TTestSite site;
    THttpServer server { net, site };
    // The process's time is started before the server listens and brought up to date on each turn
    // below; no fixed gmtNow is set here.
    Temps().Init();
    Temps().Update();
    TParamRecord record = RecordBuild(kNetClassEthernet, kProtocolHTTP, "", kModeMultiServer, 0, "", "");
    ASSERT_EQ(server.Listen(record), kNetWait);
    std::printf("serving on %u\n", static_cast<unsigned>(server.Port()));
    // Output into a pipe is buffered, so without the flush the script would wait for the port in
    // vain.
    std::fflush(stdout);
    bool ended = false;
    const TWatchId watch = loop.AddWatch(0, POLLIN, [&](TPollEvents) {
        char scratch[256];
        // 0 is the end of the input and a negative value an error; both end the service. What
        // comes in before that is read and dropped.
        if (::read(0, scratch, sizeof scratch) <= 0) ended = true;
    });
    // Bounds the run when the input stays open.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!ended && std::chrono::steady_clock::now() < end) {
        loop.RunOnce(50);
        net.Cycle();
        Temps().Update();
    }
    // The watch writes to a local variable, so it is taken off before the function ends.
    loop.RemoveWatch(watch);
}

} // namespace
} // namespace corvane
