// The terminal and the connection bridge on the socket network, against peers on 127.0.0.1: the owner's
// callback reads and answers the terminal's text, escape sequences hand the line to another protocol, and
// two bridged connections relay both ways and end by their own idle limits.

#include "comm/Mess_Terminal.h"
#include "ipnet/TcpipFixtures.h"

#include <cctype>

namespace {

// A script driver resource of the test: answers what it receives in capitals, ends when told.
class TTestScriptResource : public TNodFolder, public TScriptDriverPort {
public:
    // MakeNod in the class record is what lets TNod::Create build this resource from StaticClass()
    // alone, as Add<TTestScriptResource> does.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestScriptResource", &TNodFolder::StaticClass(), ClassInfo(0, 9398, 98, 0),
            &MakeNod<TTestScriptResource> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Takes the whole reception, logs it, and leaves the reply in tx instead of sending it; the
    // driver fetches it through GetTxBuffer. The capitals are made on a copy because the buffer is
    // cleared before returning.
    TStatus OnReceive(TBuffer& buffer) override
    {
        received.append(buffer.View());
        std::string upper(buffer.View());
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char above 0x7F may hold.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        tx.AddStr(upper);
        buffer.Clear();
        return TStatus::Ok;
    }
    // Lends the resource's own buffer, which stays owned here. The return value is the signal to
    // go on: once finished is set it turns false and the driver ends the line.
    bool GetTxBuffer(TBuffer*& out) override
    {
        out = &tx;
        return !finished;
    }
    TBuffer tx;
    std::string received;
    bool finished = false;
};

class Relays : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        // Comes after the base SetUp, which has already put the echo protocols, including number
        // 2, in the same registry.
        ASSERT_TRUE(RegisterRelayProtocols(ProtocolRegistry()));
    }

    // A Mono-Server terminal whose owner keeps each text it gets and answers "<text>".
    TNodConnexionTCP* Terminal()
    {
        TNodConnexionTCP* cnx = AddConnexion("TERM", kProtocolTerminal, TCnxKind::MonoServer, 0, 0, "127.0.0.1", true);
        // Writing into report.Text is how the owner answers, so "hello" goes back as "<hello>".
        // Other events and empty texts leave the report untouched. The lambda outlives this
        // function, hence seen is a member of the fixture and not a local.
        cnx->SetCallback(
            [this](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
                if (kind != TSocketEvent::DataRequest || report.Text.empty()) return;
                seen.push_back(report.Text);
                report.Text = "<" + report.Text + ">";
            },
            1);
        cnx->SetStatus(TRunState::Start);
        // Gives the scheduler time to open the listener; until then ListenPort would return 0.
        Run(20);
        return cnx;
    }

    std::vector<std::string> seen;
};

TEST_F(Relays, TerminalHandsReceivedTextToItsOwnerAndSendsTheAnswer)
{
    TNodConnexionTCP* cnx = Terminal();
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(ListenPort(cnx)));
    ASSERT_TRUE(peer.Send("hello"));
    std::string got;
    // The answer may arrive in several reads, so they are accumulated and searched rather than
    // compared one by one.
    ASSERT_TRUE(Until([&] {
        got += peer.Drain();
        return got.find("<hello>") != std::string::npos;
    }));
    EXPECT_EQ(seen, std::vector<std::string> { "hello" });
}

TEST_F(Relays, TerminalGivesALongReceptionInPiecesOf255)
{
    TNodConnexionTCP* cnx = Terminal();
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(ListenPort(cnx)));
    ASSERT_TRUE(peer.Send(std::string(600, 'a')));
    // Waits on the sum of the sizes, not on the number of pieces, so that a wrong split fails in
    // the checks below: 600 must come as 255 + 255 + 90.
    ASSERT_TRUE(Until([&] {
        std::size_t total = 0;
        for (const std::string& text : seen) total += text.size();
        return total == 600;
    }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].size(), 255u);
    EXPECT_EQ(seen[1].size(), 255u);
    EXPECT_EQ(seen[2].size(), 90u);
}

TEST_F(Relays, AnEscapeSequenceEvenCutInTwoHandsAServerLineToTrsII)
{
    TNodConnexionTCP* cnx = Terminal();
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(ListenPort(cnx)));
    ASSERT_TRUE(Until([&] { return cnx->Socket() != nullptr; }));
    ASSERT_TRUE(peer.Send("abc\x1bW0"));
    // The second half is held back until the owner has seen the first; sent at once, both could
    // arrive as one reception and the cut would not be tested. An unfinished sequence is still
    // delivered as ordinary text.
    ASSERT_TRUE(Until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string> { "abc\x1bW0" });
    // The "6" completes the sequence begun in the previous reception; "def" shares the switching
    // reception and is dropped.
    ASSERT_TRUE(peer.Send("6def"));
    // Protocol 2 is the fixture's echo protocol: the line now echoes, and the owner heard nothing more.
    ASSERT_TRUE(Until([&] { return !TEchoSocket::s_logs.empty(); }));
    // Sent only after an echo socket has logged its creation, which proves the switch. Any
    // earlier, "ping" could join the switching reception and be lost with it.
    ASSERT_TRUE(peer.Send("ping"));
    std::string got;
    ASSERT_TRUE(Until([&] {
        got += peer.Drain();
        return got.find("ping") != std::string::npos;
    })) << got;
    EXPECT_EQ(got.find("def"), std::string::npos) << "the rest of the switching reception is not delivered";
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Relays, ABridgeRelaysBothWaysAndEachSideEndsAfterItsOwnWaitDelay)
{
    // An incoming link (A, a server) bridged to an outgoing one (B, a client to a far listener).
    TRawPeer far;
    ASSERT_TRUE(far.Listen());
    TNodConnexionTCP* a = AddConnexion("A", kProtocolCnxToCnx, TCnxKind::MonoServer, 0, 0, "127.0.0.1", true);
    TNodConnexionTCP* b = AddConnexion("B", kProtocolCnxToCnx, TCnxKind::Customer, 0, far.Port(), "127.0.0.1", true);
    // Each side names the other by its root path in Domain; the link must be set in both
    // directions before anything is relayed.
    QodValue domain;
    QodSetString(domain, b->GetRootPath());
    ASSERT_TRUE(a->SetPropValue(TCnxProp::Domain, domain));
    QodSetString(domain, a->GetRootPath());
    ASSERT_TRUE(b->SetPropValue(TCnxProp::Domain, domain));
    // The delay is in seconds and belongs to one side only: A ends after 30 idle seconds, while 0
    // switches the limit off for B.
    ASSERT_TRUE(a->SetPropLong(TCnxProp::WaitDelay, 30));
    ASSERT_TRUE(b->SetPropLong(TCnxProp::WaitDelay, 0));
    a->SetStatus(TRunState::Start);
    Run(20);
    TRawPeer near;
    ASSERT_TRUE(near.Connect(ListenPort(a)));
    b->SetStatus(TRunState::Start);
    int farFd = -1;
    // B must be started before this wait: the listener is a blocking socket, so accept holds the
    // thread, and no Step runs, until B's connect reaches it.
    ASSERT_TRUE(Until([&] {
        if (farFd < 0) farFd = far.AcceptOne();
        return farFd >= 0 && a->Socket() != nullptr && b->Socket() != nullptr;
    }));
    auto readFar = [&](std::string& into) {
        char chunk[65536];
        // The accepted descriptor is non-blocking, so recv returns -1 once nothing is left and the
        // loop stops without waiting.
        for (ssize_t n; (n = ::recv(farFd, chunk, sizeof chunk, 0)) > 0;)
            into.append(chunk, static_cast<std::size_t>(n));
    };

    ASSERT_TRUE(near.Send("ping from A"));
    std::string atFar;
    ASSERT_TRUE(Until([&] {
        readFar(atFar);
        return atFar == "ping from A";
    })) << atFar;

    std::string big;
    // As 7 is odd, the low byte of i * 7 runs through all 256 values before repeating (i = 37
    // gives 259, stored as 3), so zeros and control bytes cross the bridge too.
    for (int i = 0; i < 256 * 1024; ++i) big.push_back(static_cast<char>(i * 7));
    std::size_t sent = 0;
    std::string atNear;
    // Sending and draining alternate within each pass because the bridge only moves data when
    // Until steps the loop. The non-blocking send may take just part of the 256 KiB, and sent
    // keeps the position.
    ASSERT_TRUE(Until(
        [&] {
            if (sent < big.size()) {
                const ssize_t n = ::send(farFd, big.data() + sent, big.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
            atNear += near.Drain();
            return atNear.size() >= big.size();
        },
        6000));
    // Compared inside EXPECT_TRUE so that a failure does not print both 256 KiB strings.
    EXPECT_TRUE(atNear == big);

    // Faked time: 28 s stays under A's limit of 30, and the next 3 s bring it to 31, past it.
    Run(28000);
    EXPECT_NE(a->Socket(), nullptr) << "not yet: 30 s after the last data";
    Run(3000);
    ASSERT_TRUE(Until([&] {
        (void)near.Drain();
        return near.PeerClosed();
    }));
    EXPECT_NE(b->Socket(), nullptr) << "WaitDelay 0: the other side never times out";
    ::close(farFd);
}

// A bridge side named by a connection that it does not name back: neither hears the other.
TEST_F(Relays, ABridgeRelaysOnlyBetweenTwoConnectionsThatNameEachOther)
{
    // A (a server) and B (a client to farB) name each other; C (a client to farC) names A.
    TRawPeer farB;
    TRawPeer farC;
    ASSERT_TRUE(farB.Listen());
    ASSERT_TRUE(farC.Listen());
    TNodConnexionTCP* a = AddConnexion("A", kProtocolCnxToCnx, TCnxKind::MonoServer, 0, 0, "127.0.0.1", true);
    TNodConnexionTCP* b = AddConnexion("B", kProtocolCnxToCnx, TCnxKind::Customer, 0, farB.Port(), "127.0.0.1", true);
    TNodConnexionTCP* c = AddConnexion("C", kProtocolCnxToCnx, TCnxKind::Customer, 0, farC.Port(), "127.0.0.1", true);
    QodValue domain;
    QodSetString(domain, b->GetRootPath());
    ASSERT_TRUE(a->SetPropValue(TCnxProp::Domain, domain));
    QodSetString(domain, a->GetRootPath());
    ASSERT_TRUE(b->SetPropValue(TCnxProp::Domain, domain));
    // C names A, but A names B, so this link is one-way.
    ASSERT_TRUE(c->SetPropValue(TCnxProp::Domain, domain));
    a->SetStatus(TRunState::Start);
    ASSERT_TRUE(Until([&] { return ListenPort(a) != 0; }));
    TRawPeer near;
    ASSERT_TRUE(near.Connect(ListenPort(a)));
    b->SetStatus(TRunState::Start);
    c->SetStatus(TRunState::Start);
    int fdB = -1;
    int fdC = -1;
    // All three lines must be open first, otherwise C's silence would prove nothing.
    ASSERT_TRUE(Until([&] {
        if (fdB < 0) fdB = farB.AcceptOne();
        if (fdC < 0) fdC = farC.AcceptOne();
        return fdB >= 0 && fdC >= 0 && a->Socket() != nullptr && b->Socket() != nullptr && c->Socket() != nullptr;
    }));
    auto read = [](int fd) {
        std::string got;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
        return got;
    };
    // C speaks before B, so its bytes have every chance to show up by the time B's arrive.
    ASSERT_EQ(::send(fdC, "from C", 6, MSG_NOSIGNAL), 6);
    ASSERT_EQ(::send(fdB, "from B", 6, MSG_NOSIGNAL), 6);
    std::string atNear;
    ASSERT_TRUE(Until([&] {
        atNear += near.Drain();
        return atNear.find("from B") != std::string::npos;
    })) << atNear;
    ASSERT_TRUE(near.Send("from A"));
    std::string atB;
    ASSERT_TRUE(Until([&] {
        atB += read(fdB);
        return atB == "from A";
    })) << atB;
    // An absence cannot be waited for, so 50 more passes (500 ms of scheduler time) give a wrongly
    // relayed byte time to appear.
    for (int i = 0; i < 50; ++i) Step(2);
    atNear += near.Drain();
    EXPECT_EQ(atNear, "from B") << "what C receives never reaches A's line";
    EXPECT_EQ(read(fdC), "") << "nor does what A receives reach C's";
    ::close(fdB);
    ::close(fdC);
}

TEST_F(Relays, AScriptDriverTalksThroughTheResourceAmongItsConnectionsSubscribersAndEndsWhenItSays)
{
    auto* resource = Add<TTestScriptResource>(*root, "SCRIPT");
    TNod* inside = TNod::Create(TNodFolder::StaticClass(), "Part", *resource);
    TNodConnexionTCP* cnx = AddConnexion("SD", kProtocolScriptDriver, TCnxKind::MonoServer, 0, 0, "127.0.0.1", true);
    // This subscriber is the only tie between connection and resource; its callback is empty
    // because only the node it stands for matters.
    TNodCallbackSubscriber subscriber([](TNod&, TNodReason) {}, inside); // a node below the resource
    ASSERT_TRUE(cnx->Subscribe(subscriber));
    cnx->SetStatus(TRunState::Start);
    Run(20);
    TPythonPeer peer(R"PY(
import socket, sys
s = socket.create_connection(("127.0.0.1", )PY"
        + std::to_string(ListenPort(cnx)) + R"PY(), timeout=30)
s.sendall(b"hello script")
data = b""
while len(data) < 12:
    data += s.recv(100)
assert data == b"HELLO SCRIPT", data
print("ANSWERED", flush=True)
assert s.recv(10) == b""
print("ENDED", flush=True)
)PY");
    // Done() also ends the wait, so a script that fails early is reported at once instead of after
    // 6000 passes.
    ASSERT_TRUE(Until([&] { return peer.Done() || peer.Output().find("ANSWERED") != std::string::npos; }, 6000))
        << peer.Output();
    EXPECT_EQ(resource->received, "hello script");
    // Set only after the script has its answer, so the end cannot overtake the reply. The script
    // then reads an empty result, prints ENDED and exits with 0.
    resource->finished = true;
    ASSERT_TRUE(Until([&] { return peer.Done(); }, 6000));
    EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
    EXPECT_NE(peer.Output().find("ENDED"), std::string::npos);
}

TEST_F(Relays, AScriptDriverWithoutResourceEndsWithErrorParam)
{
    TNodConnexionTCP* cnx = AddConnexion("SD", kProtocolScriptDriver, TCnxKind::MonoServer, 0, 0, "127.0.0.1", true);
    cnx->SetStatus(TRunState::Start);
    Run(20);
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(ListenPort(cnx)));
    // Drain must be called on each pass, since PeerClosed only turns true when a read meets the
    // end of the stream.
    ASSERT_TRUE(Until([&] {
        (void)peer.Drain();
        return peer.PeerClosed();
    }));
}

} // namespace
