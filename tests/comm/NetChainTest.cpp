// The messaging chain on a fake line: a conversation opened, carried, timed out, retried and closed,
// with the objects created, ticked, fed and torn down in their order, and objects that free themselves
// (or their owners) from inside their own calls.

#include "comm/CommFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Conversation = TCommTest;

// Takes one connection through its whole life on simulated time, with no call to SetStatus: the
// connection opens and reopens by itself. The monitor text compared at the end covers the complete
// run, so an extra, missing or misplaced open or close anywhere in between makes the test fail.
TEST_F(Conversation, OpenedCarriedTimedOutRetriedAndClosed)
{
    TTestConnexion* cnx = AddConnexion("PLC");
    Seconds(1);
    EXPECT_EQ(cnx->Status(), TRunState::Stop) << "the first attempt waits TentaTempo (2 s) after start";
    EXPECT_TRUE(net->Channels().empty());
    Seconds(2);

    // Opened: network -> channel -> handler -> socket, reported running to the connection.
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    EXPECT_EQ(cnx->Error(), TStatus::Ok);
    ASSERT_EQ(net->Channels().size(), 1u);
    TTestCv* cv = net->Cv(1);
    ASSERT_EQ(cv->Handlers().size(), 1u);
    EXPECT_EQ(cv->State(), TRunState::Run);
    EXPECT_EQ(cv->FirstHandler()->State(), TRunState::Run);
    TTestSocket* socket = SocketOf(cnx);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Params().Identity, "PC1") << "the socket holds its own copy of the record";
    EXPECT_EQ(net->LastOpenedSocket(), socket);
    EXPECT_EQ(net->sent, (std::vector<std::string> { "HELLO PC1" }));

    // Carried: received bytes reach the socket, its answer leaves through the channel.
    EXPECT_EQ(cv->Arrive("READ 12"), TStatus::Ok);
    EXPECT_EQ(socket->received, (std::vector<std::string> { "READ 12" }));
    EXPECT_EQ(net->sent.back(), "ACK READ 12");

    // Timed out: 30 s without data.
    Seconds(29);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
    // 29 s plus 2 s makes 31 s since the last received bytes, just past the 30 s limit, while the
    // check before it stood just inside. Both sides of the limit are tested without depending on
    // the exact tick.
    Seconds(2);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::TimeOut);
    EXPECT_EQ(cnx->Socket(), nullptr);
    EXPECT_EQ(net->LastOpenedSocket(), nullptr);

    // Retried TentaTempo seconds later, on a new channel (the idle one was released meanwhile).
    Seconds(3);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    EXPECT_EQ(cnx->Error(), TStatus::Ok);
    EXPECT_EQ(net->Channels().size(), 1u);
    EXPECT_NE(SocketOf(cnx), nullptr);

    // Closed: the socket at once, the handler at the channel's next tick, the channel at the scan after.
    (void)cnx->SetBool(false);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::Ok);
    // Three scans of 10 ms each, enough for the handler and then the channel to go after the
    // socket, which closed inside SetBool.
    Run(30);
    EXPECT_TRUE(net->Channels().empty());
    EXPECT_EQ(net->CountsText(), "(Cv=0  Mess.=0  Socket=0)");

    // Opening runs from the outside in (channel, handler, socket) and closing from the inside out.
    // Only the socket's line carries the real reason, Time-Out; the handler and the channel that
    // follow it close with Ok, because they end for want of work. The second block is the retry,
    // closed by SetBool(false).
    std::vector<std::string> expected = {
        "=> Open  Cv (TCvCom)",
        "=> Open  Messagerie (TRSII)",
        "=> Open  Socket (TRSII)",
        "HELLO PC1",
        "READ 12",
        "ACK READ 12",
        "=> Close Socket Time-Out (TRSII)",
        "=> Close Messagerie Ok (TRSII)",
        "=> Close Cv Ok (TCvCom)",
        "=> Open  Cv (TCvCom)",
        "=> Open  Messagerie (TRSII)",
        "=> Open  Socket (TRSII)",
        "HELLO PC1",
        "=> Close Socket Ok (TRSII)",
        "=> Close Messagerie Ok (TRSII)",
        "=> Close Cv Ok (TCvCom)",
    };
    EXPECT_EQ(Lines(net->NetMonitor()), expected);
}

// Each row spoils one link of the opening chain and makes a single attempt. The connection has to
// end at Stop with the error of the link that failed, whichever layer found it.
TEST_F(Conversation, OpeningFailuresComeBackAsTheConnectionsError)
{
    struct TCase {
        const char* what;
        std::function<void(TTestNet&, TTestConnexion&)> arrange;
        TStatus error;
    };
    const TCase cases[] = {
        { "network off", [](TTestNet& n, TTestConnexion&) { (void)n.SetBool(false); }, TStatus::Disabled },
        { "medium failed",
            [](TTestNet& n, TTestConnexion&) {
                // Changing the flag does nothing to a medium that is already open, so a restart is
                // requested to make the network open it again and fail.
                n.mediaOk = false;
                n.RequestRestart();
            },
            TStatus::ErrorMedia },
        { "no channel", [](TTestNet& n, TTestConnexion&) { n.makeChannels = false; }, TStatus::ErrorMedia },
        { "no handler", [](TTestNet&, TTestConnexion& c) { c.SetProtocol(27); }, TStatus::ErrorParam },
        { "protocol class not registered", [](TTestNet&, TTestConnexion& c) { c.SetProtocol(8); },
            TStatus::ErrorParam },
        { "wrong network",
            [](TTestNet&, TTestConnexion& c) {
                QodValue path;
                QodSetString(path, ":");
                (void)c.SetPropValue(TCnxProp::Net, path);
            },
            TStatus::ErrorParam },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row gets a fresh tree, since the arrange step leaves the network or the connection
        // spoiled. The first pass discards the tree the test framework has just built, and the
        // framework's own TearDown disposes of the last one.
        TearDown();
        SetUp();
        TTestConnexion* cnx = AddConnexion("C", false);
        Run(20);
        c.arrange(*net, *cnx);
        // Gives a requested restart time to finish: the medium goes off when about 2 s have passed
        // and is opened again 2 s later, so 5 s covers both. The rows without a restart merely
        // wait.
        Seconds(5);
        cnx->SetStatus(TRunState::Start);
        EXPECT_EQ(cnx->Status(), TRunState::Stop);
        EXPECT_EQ(cnx->Error(), c.error);
    }
}

TEST_F(Conversation, DisabledConnectionRecordsDisabled)
{
    TTestConnexion* cnx = AddConnexion("C", false);
    (void)cnx->SetBool(false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::Disabled);
}

TEST_F(Conversation, MediumThatFailsKeepsStatusStopAndErrorMedia)
{
    net->mediaOk = false;
    TTestConnexion* cnx = AddConnexion("C");
    Seconds(3);
    EXPECT_EQ(net->Status(), TRunState::Stop);
    EXPECT_EQ(net->Error(), TStatus::ErrorMedia);
    EXPECT_EQ(cnx->Error(), TStatus::ErrorMedia) << "each attempt gets the medium's error";
    net->mediaOk = true;
    // The network does not pick up the repaired medium from the flag alone; the restart makes it
    // try again. A working network then rests at Start, while Run is the state of an open
    // connection, which follows at its next attempt within the 3 s below.
    net->RequestRestart();
    Seconds(5);
    EXPECT_EQ(net->Status(), TRunState::Start);
    EXPECT_EQ(net->Error(), TStatus::Ok);
    Seconds(3);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
}

// The second connection is led to the channel that is already open instead of getting one of its
// own, and the handler there takes one session. The refusal leaves the first channel as it was, so
// the count stays at 1.
TEST_F(Conversation, SecondConversationOnASingleSessionHandlerIsBusy)
{
    TTestConnexion* a = AddConnexion("A", false);
    TTestConnexion* b = AddConnexion("B", false);
    Run(20);
    a->SetStatus(TRunState::Start);
    ASSERT_EQ(a->Status(), TRunState::Run);
    b->SetStatus(TRunState::Start);
    EXPECT_EQ(b->Status(), TRunState::Stop);
    EXPECT_EQ(b->Error(), TStatus::Busy);
    EXPECT_EQ(net->Channels().size(), 1u);
}

TEST_F(Conversation, SingleSessionHandlerWithoutOwnerIsErrorParam)
{
    Run(20);
    // The second argument is the protocol number. Number 2 is registered, so the error below comes
    // from the null owner and not from an unknown protocol.
    ConnParams record = ConnParamsInit(9301, 2, "X", TCnxKind::Customer, 0, "", "", "");
    EXPECT_EQ(net->Open(nullptr, record), TStatus::ErrorParam);
}

TEST_F(Conversation, ConnectionStopReleasesItsSocketBeforeTheTreeGoes)
{
    AddConnexion("A");
    Seconds(3);
    // One live socket proves that there really is something to release; without it the teardown
    // would have nothing to show.
    ASSERT_EQ(TTestSocket::s_live, 1);
    // TearDown frees the tree: the network's stop closes everything, the reap frees it (ASan watches).
}

using Chain = TCommTest;

TEST_F(Chain, ReceivedDataOnAChannelWithoutHandlerAndBaseSend)
{
    Run(20);
    // A plain TCv, not the test channel, so that the base class's own OnReceive and Send are
    // exercised. AdoptChannel takes ownership and hands back a reference, which is what the rest
    // of the test works with.
    TCv& cv = net->AdoptChannel(std::make_unique<TCv>(ConnParams {}));
    TBuffer buffer;
    buffer.AddStr("xyz");
    EXPECT_EQ(cv.OnReceive(buffer), TStatus::ErrorMemory);
    TMessagerie* handler = NetCreateHandler(ConnParamsInit(0, 2, "", TCnxKind::Customer, 0, "", "", ""), &cv);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(cv.Send(buffer, *handler), TStatus::ErrorMedia);
    // The caller gets ErrorMedia and an empty buffer, so it cannot send the same buffer again
    // after the failure.
    EXPECT_TRUE(buffer.IsEmpty()) << "the base channel drops what it cannot send";
    EXPECT_EQ(NetCreateHandler(ConnParams {}, nullptr), nullptr);
}

// Both handlers sit on one channel and each has an open socket. Received data goes to the handler
// created first and is not copied to the second, so the order of creation decides who is served.
TEST_F(Chain, TwoHandlersTheFirstGetsTheData)
{
    Run(20);
    TTestConnexion* owner = AddConnexion("O", false);
    auto& cv = static_cast<TTestCv&>(net->AdoptChannel(std::make_unique<TTestCv>(ConnParams {})));
    TMessagerie* first = NetCreateHandler(ConnParamsInit(9301, 2, "", TCnxKind::Customer, 0, "", "", ""), &cv);
    TMessagerie* second = NetCreateHandler(ConnParamsInit(9301, 3, "", TCnxKind::Customer, 0, "", "", ""), &cv);
    ASSERT_EQ(first->OpenSocket(owner, first->Params()), TStatus::Ok);
    ASSERT_EQ(second->OpenSocket(owner, second->Params()), TStatus::Ok);
    (void)cv.Arrive("DATA");
    EXPECT_EQ(static_cast<TTestSocket*>(first->FirstSocket())->received.size(), 1u);
    EXPECT_TRUE(static_cast<TTestSocket*>(second->FirstSocket())->received.empty());
    EXPECT_EQ(cv.CountsText(), "(Mess.=2  Socket=2)");
}

// The counts are counters kept as sockets, handlers and channels come and go: each step is checked
// against a walk over what the network holds.
TEST_F(Chain, CountsFollowSocketsHandlersAndChannels)
{
    Run(20);
    TTestConnexion* owner = AddConnexion("O", false);
    // Builds the same text as CountsText by counting the objects in the lists. A counter that was
    // missed or changed twice on some path then shows up as a difference between the two strings.
    const auto walked = [&] {
        int handlers = 0;
        int sockets = 0;
        for (const auto& channel : net->Channels())
            for (const auto& handler : channel->Handlers()) {
                ++handlers;
                sockets += static_cast<int>(handler->Sockets().size());
            }
        return "(Cv=" + std::to_string(net->Channels().size()) + "  Mess.=" + std::to_string(handlers)
            + "  Socket=" + std::to_string(sockets) + ")";
    };
    auto& one = static_cast<TTestCv&>(net->AdoptChannel(std::make_unique<TTestCv>(ConnParams {})));
    auto& two = static_cast<TTestCv&>(net->AdoptChannel(std::make_unique<TTestCv>(ConnParams {})));
    TMessagerie* first = NetCreateHandler(ConnParamsInit(9301, 2, "", TCnxKind::Customer, 0, "", "", ""), &one);
    TMessagerie* second = NetCreateHandler(ConnParamsInit(9301, 3, "", TCnxKind::Customer, 0, "", "", ""), &one);
    TMessagerie* third = NetCreateHandler(ConnParamsInit(9301, 2, "", TCnxKind::Customer, 0, "", "", ""), &two);
    ASSERT_EQ(first->OpenSocket(owner, first->Params()), TStatus::Ok);
    ASSERT_EQ(second->OpenSocket(owner, second->Params()), TStatus::Ok);
    ASSERT_EQ(third->OpenSocket(owner, third->Params()), TStatus::Ok);
    EXPECT_EQ(net->CountsText(), "(Cv=2  Mess.=3  Socket=3)");
    EXPECT_EQ(one.CountsText(), "(Mess.=2  Socket=2)");
    EXPECT_EQ(two.SocketCount(), 1);

    // The three closes enter at different levels: a socket, a handler, then a channel. The socket
    // total goes 3, 2, 1, 0, and channel one goes 2, 1, 0, so each level has to pass its loss up
    // exactly once.
    first->FirstSocket()->Close(TStatus::Ok);
    EXPECT_EQ(net->CountsText(), walked());
    EXPECT_EQ(one.SocketCount(), 1);
    second->Close(TStatus::Ok); // its socket with it
    EXPECT_EQ(net->CountsText(), walked());
    EXPECT_EQ(one.SocketCount(), 0);
    two.Close(TStatus::Ok); // its handler and socket with it, the channel at the next scan
    EXPECT_EQ(net->CountsText(), walked());
    Run(30);
    EXPECT_EQ(net->CountsText(), walked());
    // The first channel may have gone by itself meanwhile (its handlers left without sockets).
    for (const auto& left : net->Channels())
        if (left.get() == &one) {
            // Channel one may already be freed here, so the loop compares addresses and calls
            // Close through the list's own pointer. The reference itself is not used to reach the
            // object, and an entry already closed is left alone.
            if (!left->IsClosed()) left->Close(TStatus::Ok);
            break;
        }
    Run(30);
    EXPECT_EQ(net->CountsText(), "(Cv=0  Mess.=0  Socket=0)");
}

// Leaving Run gives the sockets one last tick, which lets them notice the end. The tick belongs to
// the change of state and not to the call, so setting Stop a second time adds none.
TEST_F(Chain, HandlerLeavingRunTicksItsSocketsOnceMore)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    TTestSocket* socket = SocketOf(cnx);
    ASSERT_NE(socket, nullptr);
    int before = socket->ticks;
    socket->Handler()->SetState(TRunState::Stop);
    EXPECT_EQ(socket->ticks, before + 1);
    socket->Handler()->SetState(TRunState::Stop);
    EXPECT_EQ(socket->ticks, before + 1) << "no change, no tick";
}

struct TWatchdogCase {
    // Seconds an accepted link may stay idle; 0 switches the watchdog off, as the row with 600
    // idle seconds shows.
    std::int32_t wdServer;
    int idleSeconds;
    bool timedOut;
};

class AcceptedLink : public TCommTest, public ::testing::WithParamInterface<TWatchdogCase> { };

TEST_P(AcceptedLink, ServerWatchdogEndsIdleLinksWithTimeOut)
{
    const TWatchdogCase& c = GetParam();
    (void)ProtocolRegistry().Register(TProtocolClassOf<4, TTestMessagerieMulti, TSocketMono>::Instance());
    TTestConnexion* owner = AddConnexion("O", false);
    Run(20);
    ConnParams record = ConnParamsInit(9301, 4, "", TCnxKind::Accepted, 0, "", "", "");
    // The limit travels in the record, so it has to be set before the channel is built from it and
    // opened with it.
    record.WDServer = c.wdServer;
    TCv& link = net->AdoptChannel(std::make_unique<TTestCv>(record));
    ASSERT_EQ(link.Open(owner, record), TStatus::Ok);
    TNetSocket* socket = link.FirstHandler()->FirstSocket();
    ASSERT_NE(socket, nullptr);
    TStatus reason = TStatus::Ok;
    // The callback captures socket and reason by reference, so it has to be cleared before the
    // test returns; the last line does that and checks that key 1 was still registered. The
    // comparison with socket ignores reports about other sockets of the same owner.
    owner->SetCallback(
        [&](TNodConnexion&, TNetSocket& s, TSocketReport& r, TSocketEvent kind) {
            if (&s == socket && kind == TSocketEvent::Closed) reason = r.CloseReason;
        },
        1);
    Seconds(c.idleSeconds);
    EXPECT_EQ(net->Channels().empty(), c.timedOut);
    EXPECT_EQ(reason, c.timedOut ? TStatus::TimeOut : TStatus::Ok);
    EXPECT_TRUE(owner->ClearCallback(1));
}

// With a limit of 60 s, exactly 60 idle seconds still keep the link and 62 end it. The extra
// seconds leave room for the check running on whole seconds.
INSTANTIATE_TEST_SUITE_P(Watchdog, AcceptedLink,
    ::testing::Values(
        TWatchdogCase { 0, 600, false }, TWatchdogCase { 60, 60, false }, TWatchdogCase { 60, 62, true }));

TEST_F(Chain, ClosingAServerClosesItsAcceptedLinksWithAbortFirst)
{
    (void)ProtocolRegistry().Register(TProtocolClassOf<4, TTestMessagerieMulti, TSocketMono>::Instance());
    TTestConnexion* owner = AddConnexion("O", false);
    Run(20);
    ConnParams serverRecord = ConnParamsInit(9301, 4, "", TCnxKind::MultiServer, 0, "", "", "");
    ConnParams linkRecord = serverRecord;
    linkRecord.Kind = TCnxKind::Accepted;
    TCv& server = net->AdoptChannel(std::make_unique<TTestCv>(serverRecord));
    ASSERT_EQ(server.Open(owner, serverRecord), TStatus::Ok);
    TCv& link = net->AdoptChannel(std::make_unique<TTestCv>(linkRecord));
    // Ties the link to its server: the link's text then names server 001, the server's text counts
    // one channel, and closing the server reaches the link.
    server.AddSubChannel(link);
    ASSERT_EQ(link.Open(owner, linkRecord), TStatus::Ok);
    EXPECT_EQ(link.StatusText(), "<Run>   Cv of Server ID:001 Nb.Mess:1  \tQOP Explore");
    EXPECT_EQ(server.StatusText(), "<Run>   Server, Nb.Cv:1 Nb.Mess:1  \tQOP Explore");

    // The server is closed with Ok, yet the link gets Abort, because it is cut off and does not
    // end by itself. The list is empty as soon as the call returns, while the objects stay
    // allocated until a reap.
    server.Close(TStatus::Ok);
    EXPECT_TRUE(net->Channels().empty());
    std::vector<std::string> lines = Lines(net->NetMonitor());
    // Returns the position of the first matching line. A text that is not found gives
    // lines.size(), which is not below any position, so the line expected first must really be
    // present for the comparison to pass.
    auto at = [&](std::string_view text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    EXPECT_LT(at("CV:002 => Close Cv Abort (TCvCom)"), at("=> Close Messagerie Ok (QOP Explore)"));
    EXPECT_LT(at("=> Close Messagerie Ok (QOP Explore)"), at("=> Close Cv Ok (TCvCom)"));
    EXPECT_EQ(net->RetiredCount(), 6u) << "two channels, two handlers, two sockets wait for the reap";
    Run(10);
    EXPECT_EQ(net->RetiredCount(), 0u);
}

// The channels are built on the stack, outside any network and without handlers. That is why the
// accepted one shows server 000 and why nothing follows the tab, where the names of the protocols
// would stand.
TEST_F(Chain, ChannelStatusTextsByKind)
{
    Run(20);
    struct TCase {
        TCnxKind kind;
        bool incoming;
        const char* text;
    };
    const TCase cases[] = {
        { TCnxKind::Customer, false, "<Stop>  Customer Out Nb.Mess:0  \t" },
        { TCnxKind::Customer, true, "<Stop>  Customer In Nb.Mess:0  \t" },
        { TCnxKind::MonoServer, false, "<Stop>  Server, Nb.Cv:0 Nb.Mess:0  \t" },
        { TCnxKind::Accepted, false, "<Stop>  Cv of Server ID:000 Nb.Mess:0  \t" },
        { TCnxKind::None, false, "<Stop>  Nb.Mess:0  \t" },
    };
    for (const TCase& c : cases) {
        ConnParams record;
        record.Kind = c.kind;
        TCv cv(record);
        cv.SetIncomingCall(c.incoming);
        EXPECT_EQ(cv.StatusText(), c.text);
    }
}

// ---- objects that end themselves inside their own calls (ASan keeps watch) --------------------------------

using SelfEnding = TCommTest;

// The test socket answers BYE by closing itself with End while the channel is still inside its
// receive call. Just afterwards only the socket is retired; the handler and the channel find
// themselves without work during the following scans and go too.
TEST_F(SelfEnding, SocketClosesItselfInsideOnReceive)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    ASSERT_EQ(net->Cv(1)->Arrive("BYE"), TStatus::Ok);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::End);
    EXPECT_EQ(net->RetiredCount(), 1u);
    Run(30);
    EXPECT_EQ(net->RetiredCount(), 0u);
    EXPECT_TRUE(net->Channels().empty());
}

TEST_F(SelfEnding, SocketClosesItsWholeChannelInsideOnReceive)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    // The hook sees each line first: true means it has dealt with the line, false leaves it to the
    // socket's normal answer. Here it closes the channel that is delivering the data, so the rest
    // of the call runs on objects that are closed but still allocated.
    TTestSocket::s_onLine = [](TTestSocket& socket, const std::string&) {
        socket.Channel()->Close(TStatus::Abort);
        socket.Say("still here"); // the socket is closed but alive until the reap
        return true;
    };
    ASSERT_EQ(net->Cv(1)->Arrive("X"), TStatus::Ok);
    EXPECT_TRUE(net->Channels().empty());
    EXPECT_EQ(cnx->Error(), TStatus::Abort);
    Run(10);
    EXPECT_EQ(net->RetiredCount(), 0u);
}

// The socket replaces its own handler while that handler is passing it data. The connection must
// come out still at Run, with a new socket on the same channel and protocol 3 in its parameters.
TEST_F(SelfEnding, SocketSwitchesProtocolInsideOnReceive)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    TTestSocket* first = SocketOf(cnx);
    std::vector<TSocketEvent> events;
    cnx->SetCallback(
        [&](TNodConnexion&, TNetSocket&, TSocketReport&, TSocketEvent kind) { events.push_back(kind); }, 7);
    TTestSocket::s_onLine = [](TTestSocket& socket, const std::string& line) {
        if (line != "SWITCH") return false;
        EXPECT_EQ(socket.SwitchProtocol(3), TStatus::Ok);
        return true;
    };
    ASSERT_EQ(net->Cv(1)->Arrive("SWITCH"), TStatus::Ok);
    EXPECT_EQ(cnx->Params().ProtocolId, 3);
    ASSERT_NE(SocketOf(cnx), nullptr);
    // Comparing addresses proves something here because the old socket is only retired: its memory
    // is not released before the reap, so the new socket cannot have been given the same address.
    EXPECT_NE(SocketOf(cnx), first);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
    EXPECT_EQ(SocketOf(cnx)->Handler()->ProtocolNumber(), 3);
    EXPECT_EQ(net->Cv(1)->Handlers().size(), 1u);
    // The old socket reports its end before the new one reports its start, so a listener does not
    // see two open conversations for this connection at once.
    EXPECT_EQ(
        events, (std::vector<TSocketEvent> { TSocketEvent::Closed, TSocketEvent::Opened, TSocketEvent::Running }));
    Run(10);
    EXPECT_EQ(net->RetiredCount(), 0u);
    (void)net->Cv(1)->Arrive("PING");
    EXPECT_EQ(net->sent.back(), "ACK PING");
    EXPECT_TRUE(cnx->ClearCallback(7));
}

TEST_F(SelfEnding, SocketClosesItselfDuringItsTickWhileANeighbourCloses)
{
    (void)ProtocolRegistry().Register(TProtocolClassOf<4, TTestMessagerieMulti, TTestSocket>::Instance());
    TTestConnexion* owner = AddConnexion("O", false);
    Run(20);
    ConnParams record = ConnParamsInit(9301, 4, "", TCnxKind::Customer, 0, "", "", "");
    TCv& cv = net->AdoptChannel(std::make_unique<TTestCv>(record));
    // Protocol 4 has a handler that keeps several sockets, so the three opens with one record all
    // land on this channel instead of being refused as busy.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cv.Open(owner, record), TStatus::Ok);
    ASSERT_EQ(cv.SocketCount(), 3);
    // The limit is 30 s and all three were opened at the same time, so each one closes while the
    // list holding it is being walked. The walk has to survive its entries disappearing.
    Seconds(31); // all three time out in the same tick walk
    EXPECT_TRUE(net->Channels().empty());
}

TEST_F(SelfEnding, OpenThroughNetworkMarksTheRequester)
{
    (void)ProtocolRegistry().Register(TProtocolClassOf<4, TTestMessagerieMulti, TTestSocket>::Instance());
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    // Gives the connection a control socket first; that socket then asks for a second conversation
    // from the inside, with protocol 4 in the record.
    cnx->SetStatus(TRunState::Start);
    TNetSocket* control = cnx->Socket();
    ConnParams data = ConnParamsInit(9301, 4, "", TCnxKind::Customer, 0, "", "", "");
    ASSERT_EQ(control->OpenThroughNetwork(data), TStatus::Ok);
    TNetSocket* opened = net->LastOpenedSocket();
    ASSERT_NE(opened, control);
    EXPECT_EQ(opened->Requester(), control);
    // The network holds the requester only while the open is running. Left in place, it would mark
    // the next, unrelated socket as asked for by this one.
    EXPECT_EQ(net->Requester(), nullptr);
    cnx->Close(TStatus::Ok);
    EXPECT_EQ(opened->Requester(), nullptr) << "a closed requester is forgotten";
}

// ---- a connection that goes while its server's links still talk (ASan keeps watch) -------------------------

// An accepted link that may still have bytes to send once its conversation has ended.
class TSendingCv : public TTestCv {
public:
    using TTestCv::TTestCv;
    // A scan releases a channel only once it is idle, so holding sending at true keeps the channel
    // in the list after its socket has gone.
    bool IsIdle() const override { return TTestCv::IsIdle() && !sending; }
    bool sending = false;
};

// Builds one server channel and three accepted links, all opened for the same connection. The
// connection thus owns four sockets, and the server is channel 1 with the links at 2, 3 and 4,
// which are the numbers seen in the monitor text.
class OwnerGoes : public TCommTest {
protected:
    void SetUp() override
    {
        TCommTest::SetUp();
        (void)ProtocolRegistry().Register(TProtocolClassOf<4, TTestMessagerieMulti, TTestSocket>::Instance());
        owner = AddConnexion("O", false);
        owner->SetMonitor(true); // the sockets' traces go through their owner
        Run(20);
        ConnParams serverRecord = ConnParamsInit(9301, 4, "", TCnxKind::MultiServer, 0, "", "", "");
        ConnParams linkRecord = serverRecord;
        linkRecord.Kind = TCnxKind::Accepted;
        server = &net->AdoptChannel(std::make_unique<TTestCv>(serverRecord));
        ASSERT_EQ(server->Open(owner, serverRecord), TStatus::Ok);
        // The loop variable is a reference to the pointer, so each new channel is stored in the
        // member array. The network owns the channels; these pointers are valid until the channel
        // is reaped.
        for (TSendingCv*& link : links) {
            link = static_cast<TSendingCv*>(&net->AdoptChannel(std::make_unique<TSendingCv>(linkRecord)));
            server->AddSubChannel(*link);
            ASSERT_EQ(link->Open(owner, linkRecord), TStatus::Ok);
        }
    }

    // A line arriving for the socket of a link (the server's handler keeps several sockets and hands
    // nothing on by itself).
    static void Arrive(TCv& link, std::string_view line)
    {
        TBuffer buffer;
        buffer.AddStr(line);
        (void)link.FirstHandler()->FirstSocket()->OnReceive(buffer);
    }

    TTestConnexion* owner = nullptr;
    TCv* server = nullptr;
    TSendingCv* links[3] = {};
};

TEST_F(OwnerGoes, ItsSocketsAreListedWhileTheyNameItAndLeaveTheListAsTheyClose)
{
    ASSERT_EQ(owner->OwnedSockets().size(), 4u) << "the server's socket and one per accepted link";
    Arrive(*links[1], "BYE");
    EXPECT_EQ(owner->OwnedSockets().size(), 3u);
    for (TNetSocket* socket : owner->OwnedSockets()) EXPECT_EQ(socket->Owner(), owner);
    // The list shrinks in two ways: BYE closes a link's socket and takes it from 4 to 3, and
    // detaching the owner from the server's socket takes it to 2.
    server->FirstHandler()->FirstSocket()->DetachOwner();
    EXPECT_EQ(owner->OwnedSockets().size(), 2u);
}

TEST_F(OwnerGoes, AtTheSafePointItDetachesAndClosesEveryLinkItsServerAccepted)
{
    // The request that deletes the connection arrives on one of its own links.
    TTestSocket::s_onLine = [this](TTestSocket& socket, const std::string& line) {
        if (line != "DELETE") return false;
        // FreeLater only puts the request down and returns true when it is accepted. The
        // connection has to outlive this call, since the socket still answers through it on the
        // next line.
        EXPECT_TRUE(owner->FreeLater());
        socket.Say("deleted");
        return true;
    };
    Arrive(*links[0], "DELETE");
    EXPECT_EQ(TTestSocket::s_live, 4) << "nothing goes under the running request";
    Run(10); // the reap frees the connection: its links' sockets close, detached first
    EXPECT_EQ(root->FindPath(":LAN.O"), nullptr);
    // The links can still be read: only their sockets have closed so far, and the channels
    // themselves go in later scans.
    for (TSendingCv* link : links) EXPECT_EQ(link->SocketCount(), 0);
    EXPECT_TRUE(HasLine(net->NetMonitor(), "CV:002 => Close Socket Abort (QOP Explore)"));
    // The links and the server close at the following scans; what the sockets said stays sent.
    EXPECT_EQ(links[2]->Arrive("late"), TStatus::ErrorMemory) << "bytes after the end reach nobody";
    Run(50);
    EXPECT_TRUE(net->Channels().empty());
    EXPECT_EQ(TTestSocket::s_live, 0);
    // Exactly one copy: the answer given just before the deletion is neither lost when the socket
    // is closed nor sent again.
    EXPECT_EQ(std::count(net->sent.begin(), net->sent.end(), "deleted"), 1);
}

TEST_F(OwnerGoes, AServerThatClosesLetsGoOfLinksStillSendingForAConnectionThatWent)
{
    // Set before the connection goes, so this link is not idle when the server closes. The other
    // two links have nothing to hold them and leave with the server.
    links[0]->sending = true;
    ASSERT_TRUE(owner->FreeLater());
    Run(50);
    // The server closed and cut its other links; the one still sending goes on alone.
    ASSERT_EQ(net->Channels().size(), 1u);
    EXPECT_EQ(net->Channels().front().get(), links[0]);
    // The server is gone by now, so the link must have dropped its pointer to it; otherwise its
    // own later close would reach into a freed channel.
    EXPECT_EQ(links[0]->ServerChannel(), nullptr);
    links[0]->sending = false;
    Run(20);
    EXPECT_TRUE(net->Channels().empty());
}

// The counterpart of the test above: the connection is still there, so bytes waiting to be sent do
// not save the link. No scan runs in between, so the closed link is merely retired and can still
// be asked for its state.
TEST_F(OwnerGoes, AServerThatClosesStillCutsTheLinksOfAConnectionThatStays)
{
    links[0]->sending = true;
    server->Close(TStatus::Ok);
    EXPECT_EQ(links[0]->IsClosed(), true) << "its conversation still belongs to the connection";
    EXPECT_TRUE(net->Channels().empty());
}

TEST_F(OwnerGoes, ASocketClosedWithItsNetworkLeavesItsOwnersList)
{
    // The network's node is freed first (its stop closes every link): the connection's list empties.
    TNodOwner detached = TNod::CreateDetached(TTestConnexion::StaticClass(), "D");
    auto* other = static_cast<TTestConnexion*>(detached.get());
    ConnParams record = ConnParamsInit(9301, 4, "", TCnxKind::Customer, 0, "", "", "");
    TCv& cv = net->AdoptChannel(std::make_unique<TTestCv>(record));
    ASSERT_EQ(cv.Open(other, record), TStatus::Ok);
    ASSERT_EQ(other->OwnedSockets().size(), 1u);
    ASSERT_TRUE(root->DeleteChild(net));
    // DeleteChild has freed the network, so the fixture's pointer is cleared before anything can
    // use it again.
    net = nullptr;
    EXPECT_TRUE(other->OwnedSockets().empty());
}

// ---- network ---------------------------------------------------------------------------------------------

using Network = TCommTest;

TEST_F(Network, MonitorPrefixesByChannelNumber)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    cnx->SetStatus(TRunState::Start);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    // Channel 1 writes its text bare. Any of the others tested gets its number padded to three
    // digits, followed by the protocol name when a connection is given: 2 with a connection gives
    // "CV:002 TRSII two", 12 without one gives "CV:012 three".
    net->MonitorLine(TTraceKind::Event, "one", cnx, 1);
    net->MonitorLine(TTraceKind::Event, "two", cnx, 2);
    net->MonitorLine(TTraceKind::Event, "three", nullptr, 12);
    std::vector<std::string> lines = Lines(net->NetMonitor());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "one");
    EXPECT_EQ(lines[lines.size() - 2], "CV:002 TRSII two");
    EXPECT_EQ(lines[lines.size() - 1], "CV:012 three");
}

// Two separate gates are checked. The global switch holds a line back from both the monitor and
// the hook, and property 6 removes the monitor object itself, so NetMonitor() can return null.
TEST_F(Network, MonitoringSwitchAndMonitorPropertyGateEveryLine)
{
    Run(20);
    std::vector<std::string> hooked;
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { hooked.emplace_back(text); });
    SetNetMonitoringSwitch([] { return false; });
    net->MonitorLine(TTraceKind::Event, "off", nullptr, 1);
    SetNetMonitoringSwitch({});
    net->MonitorLine(TTraceKind::Event, "on", nullptr, 1);
    EXPECT_EQ(Lines(net->NetMonitor()), (std::vector<std::string> { "on" }));
    EXPECT_EQ(hooked, (std::vector<std::string> { "on" }));

    QodValue v;
    QodSetBool(v, false);
    (void)net->SetPropValue(6, v);
    EXPECT_EQ(net->NetMonitor(), nullptr);
    QodSetBool(v, true);
    (void)net->SetPropValue(6, v);
    ASSERT_NE(net->NetMonitor(), nullptr);
    EXPECT_EQ(net->NetMonitor()->UsedCount(), 0u) << "switched on again, the monitor starts empty";
}

TEST_F(Network, StatusAndErrorWritesAreClamped)
{
    Run(20);
    struct TCase {
        std::int32_t id;
        std::int32_t written;
        std::int32_t stored;
    };
    // Property 1 is held within 0 to 2, so 5 becomes 2 and -3 becomes 0. Property 2 stops at 20,
    // so 30 becomes 20, while 13 lies inside the range and is stored as it is. The write succeeds
    // in each case; clamping is not reported as a failure.
    for (const TCase& c : { TCase { 1, 5, 2 }, TCase { 1, -3, 0 }, TCase { 2, 30, 20 }, TCase { 2, 13, 13 } }) {
        QodValue v;
        QodSetLong(v, c.written);
        ASSERT_TRUE(net->SetPropValue(c.id, v));
        QodValue read;
        ASSERT_TRUE(net->GetPropValue(c.id, read));
        EXPECT_EQ(QodGetLong(read), c.stored) << "property " << c.id << " written " << c.written;
    }
}

TEST_F(Network, RestartKeepsTheMediumOffAtLeastTwoSeconds)
{
    Run(20);
    TTestConnexion* cnx = AddConnexion("A", false);
    cnx->SetStatus(TRunState::Start);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    net->RequestRestart(); // at 0.02 s: off when the seconds counter reaches 2, on again 2 s later
    // The clock runs from 0.02 s to 1.92 s here, just short of 2. The next 200 ms bring it to 2.12
    // s and the network is off; 1850 ms more give 3.97 s, still off; the last 100 ms reach 4.07 s
    // and it is on again.
    Run(1900);
    EXPECT_TRUE(net->IsOn()) << "not yet";
    Run(200);
    EXPECT_FALSE(net->IsOn());
    EXPECT_EQ(net->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::Disabled) << "switching off closes everything with Disabled";
    Run(1850);
    EXPECT_FALSE(net->IsOn()) << "off for at least 2 s";
    Run(100);
    EXPECT_TRUE(net->IsOn());
    EXPECT_EQ(net->Status(), TRunState::Start);
    EXPECT_FALSE(net->RestartPending());
}

// A restart returns the network to the state it had and is no way of switching it on. Once the
// request has been used up there is nothing left to wait for, and the network takes itself out of
// the run list.
TEST_F(Network, RestartOfANetworkThatIsOffLeavesItOff)
{
    Run(20);
    (void)net->SetBool(false);
    Run(20);
    net->RequestRestart();
    Seconds(6);
    EXPECT_FALSE(net->IsOn());
    EXPECT_FALSE(net->InRunList()) << "an off network without a pending restart leaves the run list";
}

TEST_F(Network, CloseAllTurnsOrdinaryReasonsIntoAbort)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    for (TStatus reason : { TStatus::Ok, TStatus::End, TStatus::TimeOut }) {
        cnx->SetStatus(TRunState::Start);
        // Each round needs a connection that is really open; otherwise the error read below could
        // be the one left by the round before.
        ASSERT_EQ(cnx->Status(), TRunState::Run);
        net->CloseAll(reason);
        // Ok and End would read as a normal finish, so both become Abort, while TimeOut already
        // names a fault and is passed on unchanged.
        EXPECT_EQ(cnx->Error(), reason == TStatus::TimeOut ? TStatus::TimeOut : TStatus::Abort);
        EXPECT_TRUE(net->Channels().empty());
    }
}

TEST_F(Network, FindChannelReturnsTheFirstThatMatches)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    Run(20);
    ConnParams record = cnx->GetParams();
    TCv& first = net->AdoptChannel(std::make_unique<TTestCv>(record));
    TCv& second = net->AdoptChannel(std::make_unique<TTestCv>(record));
    (void)NetCreateHandler(record, &first);
    (void)NetCreateHandler(record, &second);
    EXPECT_EQ(net->FindChannel(record), &first);
    // The rest of the record is unchanged, so the marker alone is enough to make both channels
    // fail to match.
    record.IPMarker = 1;
    EXPECT_EQ(net->FindChannel(record), nullptr);
}

TEST_F(Network, NewConnectionNamesAndReport)
{
    Run(20);
    EXPECT_EQ(net->NewConnection("x"), nullptr) << "no connection class";
    net->SetConnexionClass(&TTestConnexion::StaticClass());
    // An empty name is replaced by Cnx_ and a running number. A given name is cleaned instead: in
    // "my link!" the space becomes an underscore and the exclamation mark disappears.
    TNodConnexion* first = net->NewConnection("");
    TNodConnexion* second = net->NewConnection("");
    TNodConnexion* named = net->NewConnection("my link!");
    ASSERT_TRUE(first && second && named);
    EXPECT_EQ(first->GetName(), "Cnx_1");
    EXPECT_EQ(second->GetName(), "Cnx_2");
    EXPECT_EQ(named->GetName(), "my_link");
    EXPECT_EQ(named->GetCaption(), "LAN.my_link");
    (void)named->SetBool(true);
    named->SetStatus(TRunState::Start);
    // The report has one row per channel and not per connection: three connections exist, but only
    // the started one has a channel. The status text carries its own closing tab, which separates
    // it from the protocol name.
    EXPECT_EQ(net->ReportText(), "ID\tCV\tPROTOCOL\tSOCKET\r\n1\t<Run>   Customer Out Nb.Mess:1  \tTRSII\r\n");
}

} // namespace

namespace {

using Linked = TCommTest;

// An alias node is found through the subscriptions on the connection, and the search then looks
// above it for a node of the wanted class. An alias that has no such node above it leads on to its
// own subscribers, so chains of aliases are followed.
TEST_F(Linked, FindLinkedWalksTheAliasesThatPointToTheConnection)
{
    TTestConnexion* cnx = AddConnexion("A", false);
    auto* siteOne = Add<TTestNet>(*root, "SiteOne"); // any class serves as "the site class" here
    auto* folder = Add<TNodFolder>(*root, "F");
    auto* siteTwo = Add<TTestNet>(*root, "SiteTwo");
    auto* aliasOne = Add<TNodFolder>(*siteOne, "Cnx");
    auto* aliasInFolder = Add<TNodFolder>(*folder, "Cnx");
    auto* aliasTwo = Add<TNodFolder>(*siteTwo, "Cnx");
    Run(20);
    // Subscribers that stand for alias nodes: one under a site, one under a plain folder whose own
    // alias sits under the second site.
    TNodCallbackSubscriber one(nullptr, aliasOne);
    TNodCallbackSubscriber middle(nullptr, aliasInFolder);
    TNodCallbackSubscriber two(nullptr, aliasTwo);
    ASSERT_TRUE(cnx->Subscribe(one));
    ASSERT_TRUE(cnx->Subscribe(middle));
    ASSERT_TRUE(aliasInFolder->Subscribe(two));
    cnx->SetStatus(TRunState::Start);
    TNetSocket* socket = cnx->Socket();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->FindLinked(TTestNet::StaticClass(), 0), siteOne);
    // The second hit takes two steps: the alias in the folder has no site above it, but aliasTwo
    // subscribes to that alias and sits under SiteTwo.
    EXPECT_EQ(socket->FindLinked(TTestNet::StaticClass(), 1), siteTwo);
    EXPECT_EQ(socket->FindLinked(TTestNet::StaticClass(), 2), nullptr);
    EXPECT_EQ(socket->FindLinked(TTestConnexion::StaticClass(), 0), nullptr);
}

} // namespace

namespace {

// A channel that counts its ticks and may act on the list during one.
class TCountingCv : public TTestCv {
public:
    using TTestCv::TTestCv;
    // These channels have no handler or socket, so they would count as idle and be released by a
    // scan; returning false leaves Close as the way for a test to remove them.
    bool IsIdle() const override { return false; }
    void Event(TTeleEvent kind) override
    {
        // The base goes first because it may close the channel, and a closed channel must not be
        // counted as served. The callback comes last, after the count, since it may close this
        // very channel.
        TTestCv::Event(kind);
        if (kind != TTeleEvent::Tick || IsClosed()) return;
        ++ticks;
        if (onTick) onTick();
    }
    int ticks = 0;
    std::function<void()> onTick;
};

} // namespace

TEST_F(Network, AScanServesEveryChannelOnceWhileChannelsCloseAndOpenDuringIt)
{
    ConnParams record = ConnParamsInit(9301, 4, "", TCnxKind::Customer, 0, "", "", "");
    std::vector<TCountingCv*> cvs;
    for (int i = 0; i < 6; ++i)
        cvs.push_back(static_cast<TCountingCv*>(&net->AdoptChannel(std::make_unique<TCountingCv>(record))));
    TCountingCv* added = nullptr;
    cvs[1]->onTick = [&] { cvs[2]->Close(TStatus::Ok); }; // closes the one that follows it
    cvs[3]->onTick = [&] { cvs[0]->Close(TStatus::Ok); }; // closes one already served
    cvs[4]->onTick = [&] {
        if (added == nullptr)
            added = static_cast<TCountingCv*>(&net->AdoptChannel(std::make_unique<TCountingCv>(record)));
    };
    cvs[5]->onTick = [&] { cvs[5]->Close(TStatus::Ok); }; // the last one closes itself
    // Calls a single scan directly, without a reap, so the channels closed on the way can still be
    // read below.
    net->Scan();

    // Channel 0 was served before it was closed, 2 was closed before its turn, and 5 counted its
    // tick before closing itself. Six channels plus one added, less the three closed, leave the 4
    // checked below.
    const int expected[] = { 1, 1, 0, 1, 1, 1 };
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cvs[i]->ticks, expected[i]) << i;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ticks, 1) << "a channel opened during the scan is served in the same scan";
    // Every channel knows its place in the list.
    ASSERT_EQ(net->Channels().size(), 4u);
    for (std::size_t i = 0; i < net->Channels().size(); ++i)
        EXPECT_EQ(net->ChannelNumber(*net->Channels()[i]), static_cast<int>(i + 1));
    EXPECT_EQ(net->ChannelNumber(*cvs[0]), 0) << "a closed channel has no number";
}

TEST_F(Network, ASleepingChannelIsPassedByUntilItsSecondComesOrSomethingWakesIt)
{
    ConnParams record = ConnParamsInit(9301, 4, "", TCnxKind::Customer, 0, "", "", "");
    std::vector<TCountingCv*> cvs;
    for (int i = 0; i < 3; ++i)
        cvs.push_back(static_cast<TCountingCv*>(&net->AdoptChannel(std::make_unique<TCountingCv>(record))));
    cvs[1]->SleepUntil(Uptime() + 3);
    net->Scan();
    EXPECT_EQ(cvs[0]->ticks, 1);
    EXPECT_EQ(cvs[1]->ticks, 0);
    EXPECT_EQ(cvs[2]->ticks, 1);
    EXPECT_TRUE(cvs[1]->Sleeping());

    // A channel in front of it leaves the list: its sleep moves with it.
    cvs[0]->Close(TStatus::Ok);
    net->Scan();
    EXPECT_EQ(cvs[1]->ticks, 0);
    EXPECT_EQ(cvs[2]->ticks, 2);
    EXPECT_EQ(net->ChannelNumber(*cvs[1]), 1);

    // Its second comes: it is served again at every scan.
    Seconds(3);
    EXPECT_FALSE(cvs[1]->Sleeping());
    EXPECT_GT(cvs[1]->ticks, 0);
    const int served = cvs[1]->ticks;
    Run(50);
    // Scans come every 10 ms, so 50 ms add five ticks: the channel is back in every scan and not
    // served once a second.
    EXPECT_EQ(cvs[1]->ticks, served + 5);

    // Asleep for long, it wakes on its own activity or when asked.
    struct TCase {
        const char* what;
        std::function<void(TCv&)> wake;
    };
    const TCase cases[] = {
        { "activity", [](TCv& cv) { cv.StampActivity(); } },
        { "Wake", [](TCv& cv) { cv.Wake(); } },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.what);
        // 1000 s lies far beyond the run, so the sleep cannot end by itself and the row's own call
        // must be what ends it. The call clears the sleep at once; the tick waits for the next
        // scan.
        cvs[2]->SleepUntil(Uptime() + 1000);
        const int before = cvs[2]->ticks;
        Run(50);
        EXPECT_EQ(cvs[2]->ticks, before);
        row.wake(*cvs[2]);
        EXPECT_FALSE(cvs[2]->Sleeping());
        net->Scan();
        EXPECT_EQ(cvs[2]->ticks, before + 1);
    }
    // A sleeper that closes leaves nothing of its sleep behind for the channel that takes its place.
    cvs[1]->SleepUntil(Uptime() + 1000);
    // Channel 2 moves into the freed place and must not take over the rest of the 1000 s, and the
    // closed channel no longer counts as asleep either.
    cvs[1]->Close(TStatus::Ok);
    EXPECT_FALSE(cvs[2]->Sleeping());
    EXPECT_FALSE(cvs[1]->Sleeping());
}

namespace {

using HeapGivenBack = TCommTest;

TEST_F(HeapGivenBack, OnceACrowdOfLinksHasGoneAndNotForLinksThatComeAndGoAtASteadyCount)
{
    // Table: channels opened at once, then how many of them close, in turns of `perTurn` channels (each
    // turn is followed by a reap), and the trims counted by the end.
    struct TCase {
        const char* what;
        int crowd;
        int perTurn;
        int turns;
        bool reopen; // each closed channel is replaced at once (a client per request)
        std::size_t trims;
    };
    const ConnParams record = ConnParamsInit(9301, 4, "", TCnxKind::Customer, 0, "", "", "");
    // The first and last rows both close 1000 channels in all (the last as 20 turns of 50), yet
    // only the first causes a trim, so it is the fall in the number of open channels that counts
    // and not the number of closes. Leaving in ten steps gives 3 trims, fewer than one per reap.
    for (const TCase& c : { TCase { "a crowd that leaves", 1000, 1000, 1, false, 1 },
             TCase { "too few to matter", 127, 127, 1, false, 0 },
             TCase { "a crowd that leaves in steps", 1000, 100, 10, false, 3 },
             TCase { "a steady count", 300, 50, 20, true, 0 } }) {
        SCOPED_TRACE(c.what);
        // The rows share one network and its counter keeps running, so each row measures the
        // difference from here.
        const std::size_t before = net->HeapTrims();
        std::vector<TCv*> open;
        for (int i = 0; i < c.crowd; ++i) open.push_back(&net->AdoptChannel(std::make_unique<TTestCv>(record)));
        for (int turn = 0; turn < c.turns && !open.empty(); ++turn) {
            for (int i = 0; i < c.perTurn && !open.empty(); ++i) {
                open.back()->Close(TStatus::Ok);
                // The pointer is dropped together with the close, because the reap at the end of
                // the turn frees the channel.
                open.pop_back();
            }
            if (c.reopen)
                while (open.size() < static_cast<std::size_t>(c.crowd))
                    open.push_back(&net->AdoptChannel(std::make_unique<TTestCv>(record)));
            // With reopen the list has been filled up again before this point, so the reap finds
            // the full 300 channels open and sees no fall. No scan runs, so channels leave only
            // because the loop closes them.
            net->Reap();
        }
        EXPECT_EQ(net->HeapTrims() - before, c.trims);
        // Empties the network for the next row. This comes after the check, and before the next
        // row reads its starting count, so a trim caused here is counted in neither.
        for (TCv* cv : open) cv->Close(TStatus::Ok);
        net->Reap();
    }
}

} // namespace
