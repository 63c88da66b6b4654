// The HTTP client against real servers on 127.0.0.1: nginx (started by the test on its own
// configuration) and a Python server of tests/peers (split, over-long, chunked, huge and missing
// answers, and one that echoes the request); time-outs against a silent listener on the faked clock.

#include "httpclient/Mess_HTTPCustomer.h"
#include "ipnet/TcpipFixtures.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <iterator>
#include <random>

namespace {

// Waits until a peer process printed "PORT <n>"; 0 when it never does.
std::uint16_t PortOf(TPeerProcess& peer)
{
    // Up to 2000 rounds with a 5 ms sleep give the peer about ten real seconds to start,
    // independent of the faked clock the connections run on.
    for (int i = 0; i < 2000; ++i) {
        (void)peer.Done();
        const std::string& out = peer.Output();
        // The newline is required because output can arrive in pieces: "PORT 80" may be the start
        // of "PORT 8080". Once the line is complete, atoi reads from offset 5, just past "PORT ",
        // and stops at the newline.
        if (out.rfind("PORT ", 0) == 0 && out.find('\n') != std::string::npos)
            return static_cast<std::uint16_t>(std::atoi(out.c_str() + 5));
        ::usleep(5000);
    }
    // 0 stands for failure, so callers must check for it before they connect.
    return 0;
}

TEST(HttpCustomerPieces, HeaderLookupAndTargets)
{
    TBuffer head;
    // One head covers three rules: the name matches whatever its capitals, blanks before the value
    // are skipped, and the value ends at the next blank, so "  42 extra" gives "42". The
    // Content-Type line lies behind the blank line and thus belongs to the body.
    head.AddStr("HTTP/1.1 200 OK\r\ncontent-LENGTH:  42 extra\r\nX: 1\r\n\r\nContent-Type: no\r\n");
    std::string value;
    EXPECT_TRUE(HttpHeaderWord(head, "Content-Length", value));
    EXPECT_EQ(value, "42");
    EXPECT_FALSE(HttpHeaderWord(head, "Content-Type", value)) << "the search stops at the blank line";
    // The blank becomes %20, while the query's separators and the raw byte E9 pass unchanged.
    EXPECT_EQ(HttpCustomerTarget("/a b/c?x=1&y=\xE9"), "/a%20b/c?x=1&y=\xE9");
    // CR and LF turn into %0D%0A, so the text stays inside the request line and cannot start a
    // header line of its own.
    EXPECT_EQ(HttpCustomerTarget("/x\r\nHost: evil"), "/x%0D%0AHost:%20evil");
}

TEST(HttpCustomerPieces, RandomHeadsNeverCrashTheHeaderLookup)
{
    // The fixed seed repeats the same 3000 heads on every run, so a failing round can be
    // reproduced.
    std::mt19937 random(5);
    const std::string_view pieces[] = { "Content-Length", ":", " ", "\r", "\n", "12", "x", "\r\n\r\n", "\x01" };
    for (int round = 0; round < 3000; ++round) {
        TBuffer head;
        // Gives 0 to 13 pieces; with 0 the lookup faces an empty buffer.
        const int count = static_cast<int>(random() % 14);
        for (int i = 0; i < count; ++i) head.AddStr(pieces[random() % std::size(pieces)]);
        std::string value;
        // Not finding the header is a valid result for a random head. When it is found, the value
        // may be empty, but it must hold no blank, line end or control byte 1.
        if (HttpHeaderWord(head, "content-length", value)) {
            EXPECT_EQ(value.find_first_of(" \r\n\x01"), std::string::npos);
        }
    }
}

class HttpCustomer : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the protocol registered.
        ASSERT_TRUE(RegisterHttpCustomerProtocol(ProtocolRegistry()));
    }

    // What the owner asks and what it heard.
    struct TOwner {
        // Left at 0, the request goes out as a GET.
        std::uint8_t method = 0;
        std::string target;
        std::string authorization;
        // Goes into the request as written, so the text must bring the CR LF that ends its lines.
        std::string headers;
        std::string body;
        std::vector<int> steps;
        std::vector<int> phases; // the report's Byte1 as each step finds it
        // Byte counts at each step 5. They are running totals, not piece sizes: 4 bytes and then 6
        // more are noted as 4, 10.
        std::vector<std::int32_t> progress;
        int status = 0;
        std::string responseHead;
        std::string responseBody;
        bool closed = false;
        TStatus reason = TStatus::Ok;
    };

    // The callback keeps a reference to the owner, so the owner must outlive every event the
    // connection can still raise.
    TNodConnexionTCP* Request(std::uint16_t port, TOwner& owner)
    {
        TNodConnexionTCP* cnx = AddConnexion("WEB", kProtocolHTTPCustomer, TCnxKind::Customer, 0, port, "127.0.0.1");
        cnx->SetCallback(
            [&owner](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
                // The end is handled before the cast below because its reason comes from the
                // report itself and needs no exchange object.
                if (kind == TSocketEvent::Closed) {
                    owner.closed = true;
                    owner.reason = report.CloseReason;
                    return;
                }
                auto* x = dynamic_cast<THttpExchange*>(report.Object);
                if (kind != TSocketEvent::DataRequest || x == nullptr) return;
                owner.steps.push_back(report.Byte2);
                // Must be read before the switch: step 1 answers through the same Byte1 and
                // overwrites the phase with the method.
                owner.phases.push_back(report.Byte1);
                switch (report.Byte2) {
                case 1:
                    report.Byte1 = owner.method;
                    report.Text = owner.target;
                    break;
                case 2:
                    report.Text = owner.authorization;
                    break;
                case 3:
                    x->RequestHeaders->AddStr(owner.headers);
                    break;
                case 4:
                    x->RequestBody->AddStr(owner.body);
                    break;
                // Reports progress while the body arrives. It can come several times, or not at
                // all for a short answer.
                case 5:
                    owner.progress.push_back(x->Received);
                    break;
                // The complete answer. Its texts are copied into the owner so that the test can
                // compare them after the session has ended; a missing buffer counts as empty text.
                case 6:
                    owner.status = x->StatusCode;
                    owner.responseHead = x->ResponseHeaders ? x->ResponseHeaders->ToString() : "";
                    owner.responseBody = x->ResponseBody ? x->ResponseBody->ToString() : "";
                    break;
                }
            },
            1);
        // Has to come after SetCallback: steps 1 to 4 are already asked during this call, before
        // Request returns.
        cnx->SetStatus(TRunState::Start);
        return cnx;
    }
    // One request to the port, carried to its end.
    TOwner Fetch(std::uint16_t port, TOwner owner)
    {
        TNodConnexionTCP* cnx = Request(port, owner);
        // A non-fatal check, since GoogleTest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Until([&] { return owner.closed; }, 3000));
        // The callback refers to this function's own copy of the owner, so the connection is
        // released and the clock run on before that copy goes out of scope.
        EXPECT_TRUE(cnx->FreeLater());
        Run(20);
        return owner;
    }
};

TEST_F(HttpCustomer, GetsAFileFromNginxWithBlanksInItsNameAndNamesTheHost)
{
    TTempFolder folder;
    folder.Write("www/report 1.txt", "nginx file");
    // Binding finds a free port and closing gives it up again, so that nginx can listen on the
    // number noted in between.
    TRawPeer hold;
    ASSERT_TRUE(hold.Bind());
    const std::uint16_t port = hold.Port();
    hold.Close();
    const std::string dir = folder.Path();
    // File names are appended directly to dir, which therefore has to end in a slash. With daemon
    // and master process off, nginx stays the one process the test started, and its pid, log and
    // temporary paths all lie in the test's folder.
    folder.Write("nginx.conf",
        "daemon off; master_process off; worker_processes 1; pid " + dir + "nginx.pid; error_log " + dir
            + "error.log;\nevents { worker_connections 16; }\nhttp { access_log off; default_type text/plain;"
              " client_body_temp_path "
            + dir + "b; proxy_temp_path " + dir + "p; fastcgi_temp_path " + dir + "f; uwsgi_temp_path " + dir
            + "u; scgi_temp_path " + dir + "s;\n server { listen 127.0.0.1:" + std::to_string(port) + "; root " + dir
            + "www; location = /host { return 200 \"$http_host\"; } } }\n");
    TPeerProcess nginx({ "/usr/sbin/nginx", "-p", dir, "-c", dir + "nginx.conf" });
    TRawPeer probe;
    // nginx prints no port line, so readiness is probed by connecting: 400 tries, 10 ms apart,
    // about four seconds.
    for (int i = 0; i < 400 && !probe.Connect(port); ++i) ::usleep(10000);
    ASSERT_GE(probe.Fd(), 0) << folder.Read("error.log");
    probe.Close();

    TOwner get;
    get.target = "/report 1.txt";
    TOwner got = Fetch(port, get);
    EXPECT_EQ(got.reason, TStatus::End);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.responseBody, "nginx file");
    // Step 5 is absent here: this short answer is complete without a progress report.
    EXPECT_EQ(got.steps, (std::vector<int> { 1, 2, 3, 4, 6 }));
    EXPECT_EQ(got.phases, (std::vector<int> { 0, 1, 1, 1, 3 })) << "new, building (steps 2 to 4), sent";
    EXPECT_NE(got.responseHead.find("Content-Length: 10\r\n"), std::string::npos) << got.responseHead;

    TOwner host;
    host.target = "/host";
    // nginx returns the Host header it received, which shows that the client adds the port to the
    // address.
    EXPECT_EQ(Fetch(port, host).responseBody, "127.0.0.1:" + std::to_string(port));

    TOwner missing;
    missing.target = "/nothing";
    TOwner refused = Fetch(port, missing);
    EXPECT_EQ(refused.status, 404);
    // A 404 is still a complete answer, so the session ends normally and the refusal shows in the
    // status alone.
    EXPECT_EQ(refused.reason, TStatus::End);
}

TEST_F(HttpCustomer, PostsABodyWithItsLengthTheAuthorisationAndTheOwnersHeaders)
{
    TPeerProcess server({ "/usr/bin/python3", PeerScriptPath("http_peer.py") });
    const std::uint16_t port = PortOf(server);
    ASSERT_NE(port, 0);
    TOwner post;
    post.method = TSocketHTTPCustomer::kMethodPost;
    // For a POST the owner writes the rest of the request line itself, protocol and line end
    // included; the blank is not turned into %20 as HttpCustomerTarget would do.
    post.target = "/echo HTTP/1.1\r\n";
    post.authorization = "Basic YTpi";
    post.headers = "X-Site: 7\r\n";
    // The CR LF pairs and the lone dot must arrive untouched and count in the length: 11
    // characters up to "x=" and 5 more make the 16 expected below.
    post.body = "value=12&x=\r\n.\r\n";
    const TOwner got = Fetch(port, post);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.responseBody,
        "POST /echo HTTP/1.1\r\nAuthorization: Basic YTpi\r\nX-Site: 7\r\nHost: 127.0.0.1:" + std::to_string(port)
            + "\r\nContent-Length: 16\r\n\r\nvalue=12&x=\r\n.\r\n");

    // The owner's own Host line is the only one.
    TOwner own;
    own.target = "/echo";
    own.headers = "Host: plant.test\r\n";
    const std::string echoed = Fetch(port, own).responseBody;
    // For a GET the client adds the protocol itself, and without a body it sends no
    // Content-Length.
    EXPECT_EQ(echoed, "GET /echo HTTP/1.1\r\nHost: plant.test\r\n\r\n");

    // A POST whose text lacks the protocol runs into the next header, as the owner wrote it.
    TOwner bare;
    bare.method = TSocketHTTPCustomer::kMethodPost;
    bare.target = "/echo";
    bare.body = "b";
    EXPECT_EQ(Fetch(port, bare).responseBody.rfind("POST /echoHost: 127.0.0.1:", 0), 0u);
}

// The request is asked for, built and sent as the socket opens, not a scheduler tick later.
TEST_F(HttpCustomer, TheRequestLeavesAsTheSocketOpens)
{
    TPeerProcess server({ "/usr/bin/python3", PeerScriptPath("http_peer.py") });
    const std::uint16_t port = PortOf(server);
    ASSERT_NE(port, 0);
    TOwner get;
    get.target = "/echo";
    TNodConnexionTCP* cnx = Request(port, get);
    // No loop or clock step lies between Request and this check, so the four steps can only have
    // run inside it.
    EXPECT_EQ(get.steps, (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ(get.phases, (std::vector<int> { 0, 1, 1, 1 }));
    ASSERT_TRUE(Until([&] { return get.closed; }, 3000));
    EXPECT_EQ(get.reason, TStatus::End);
    EXPECT_EQ(get.responseBody, "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_TRUE(cnx->FreeLater());
    Run(20);
}

TEST_F(HttpCustomer, AnswersInPiecesOverLongChunkedHugeAndMissing)
{
    TPeerProcess server({ "/usr/bin/python3", PeerScriptPath("http_peer.py") });
    const std::uint16_t port = PortOf(server);
    ASSERT_NE(port, 0);
    struct TCase {
        std::string_view target;
        int status;
        std::string_view body;
        TStatus reason;
    };
    const TCase cases[] = {
        { "/split", 200, "0123456789", TStatus::End },
        { "/long", 200, "Hello", TStatus::End }, // bytes beyond the length are cut
        { "/chunked", 200, "", TStatus::End }, // no Content-Length: an empty body
        { "/huge", 200, "", TStatus::TooBig },
        { "/missing", 404, "not here.", TStatus::End },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.target));
        TOwner ask;
        ask.target = c.target;
        const TOwner got = Fetch(port, ask);
        EXPECT_EQ(got.reason, c.reason);
        // A session that ends otherwise has no answer to compare, so the status and body in the
        // /huge row are not checked.
        if (c.reason == TStatus::End) {
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.responseBody, c.body);
        }
        if (c.target == "/split") {
            // The totals after the two pieces, 4 and then 10; the finished answer is still
            // reported just once.
            EXPECT_EQ(got.progress, (std::vector<std::int32_t> { 4, 10 }));
            EXPECT_EQ(std::count(got.steps.begin(), got.steps.end(), 6), 1);
        }
    }
}

TEST_F(HttpCustomer, TimesOutWithoutHeadersAndWhenTheBodyStalls)
{
    TRawPeer far;
    ASSERT_TRUE(far.Listen());
    TOwner silent;
    silent.target = "/";
    TNodConnexionTCP* cnx = Request(far.Port(), silent);
    int fd = -1;
    std::string request;
    // Plays the server by hand: accepts the link, then gathers bytes until the blank line shows
    // that the whole request has arrived. Nothing is answered.
    ASSERT_TRUE(Until([&] {
        if (fd < 0) fd = far.AcceptOne();
        char chunk[4096];
        const ssize_t n = fd >= 0 ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
        if (n > 0) request.append(chunk, static_cast<std::size_t>(n));
        return request.find("\r\n\r\n") != std::string::npos;
    }));
    // Together with the 2 s below this brackets the limit for the headers: still open after 29 s,
    // timed out after 31 s.
    Run(29000);
    EXPECT_FALSE(silent.closed);
    Run(2000);
    ASSERT_TRUE(Until([&] { return silent.closed; }));
    EXPECT_EQ(silent.reason, TStatus::TimeOut);
    ::close(fd);
    EXPECT_TRUE(cnx->FreeLater());
    Run(20);

    TOwner stall;
    stall.target = "/";
    cnx = Request(far.Port(), stall);
    fd = -1;
    // Without this the blank line of the first request would satisfy the wait below at once.
    request.clear();
    ASSERT_TRUE(Until([&] {
        if (fd < 0) fd = far.AcceptOne();
        char chunk[4096];
        const ssize_t n = fd >= 0 ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
        if (n > 0) request.append(chunk, static_cast<std::size_t>(n));
        return request.find("\r\n\r\n") != std::string::npos;
    }));
    // Promises 100 bytes and delivers 3, so the session has its headers and waits for the rest of
    // the body.
    const std::string part = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc";
    ASSERT_EQ(::send(fd, part.data(), part.size(), 0), ssize_t(part.size()));
    ASSERT_TRUE(Until([&] { return !stall.progress.empty(); }));
    Run(15000);
    ASSERT_EQ(::send(fd, "de", 2, 0), 2);
    ASSERT_TRUE(Until([&] { return stall.progress.size() == 2; }));
    // 30 s after the first piece but 15 s after the second. The session being open shows that the
    // deadline counts from the latest bytes.
    Run(15000);
    EXPECT_FALSE(stall.closed) << "new bytes moved the deadline";
    // Now 22 s have passed since "de", which is beyond the body's deadline.
    Run(7000);
    ASSERT_TRUE(Until([&] { return stall.closed; }));
    EXPECT_EQ(stall.reason, TStatus::TimeOut);
    EXPECT_EQ(stall.progress, (std::vector<std::int32_t> { 3, 5 }));
    ::close(fd);
}

TEST_F(HttpCustomer, AnOwnerWithoutTargetEndsTheSessionWithErrorParam)
{
    // A real listener, so that the error cannot stem from a refused connection.
    TRawPeer far;
    ASSERT_TRUE(far.Listen());
    TOwner nothing;
    (void)Request(far.Port(), nothing);
    ASSERT_TRUE(Until([&] { return nothing.closed; }));
    EXPECT_EQ(nothing.reason, TStatus::ErrorParam);
}

} // namespace
