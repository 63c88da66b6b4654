// The synchroniser on a real socket against a canned HTTP peer on 127.0.0.1, on the faked clock: the requests
// byte for byte, the order in which it serves the list, the preparations and the traces, each kind of answer
// (a service answer, a refusal, a page that is no service answer, nothing at all), its pauses and its slots.

#include "comm/Net_Monitor.h"
#include "graphcontrol/SyncroFixtures.h"
#include "graphcontrol/WGrphPrepa.h"
#include "tree/Nod_BDClass.h"

namespace {

using namespace plotwing;
using namespace plotwing::testing;
using TEvent = TTskSyncro::TSyncEvent;

// Each test gets a process node with one synchroniser below it, and a canned peer that answers
// when Serve is called. A wait that needs an answer must therefore serve the peer in its loop.
// UntilRequests counts the requests since the start of the test, not since the last call.
class SyncroExchange : public TTcpipTest {
protected:
    void SetUp() override
    {
        // The base class comes first, as the nodes are added below its root. The peer is started
        // before its port is copied to the parameters, and the protocol is registered before the
        // HTTP connection node is added. A failed assertion here keeps the test body from running.
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterHttpCustomerProtocol(ProtocolRegistry()));
        ASSERT_TRUE(peer.Start());
        process = Add<TFakeProcess>(*root, "vexo");
        ASSERT_NE(process, nullptr);
        ASSERT_NE(Add<TNodConnexionTCP>(*net, "HTTP"), nullptr);
        ASSERT_NE(process->SyncroConnexion(), nullptr);
        process->params.host = "127.0.0.1";
        process->params.port = peer.Port();
        sync = Add<TTskSyncro>(*process, "TST");
        ASSERT_NE(sync, nullptr);
        // The requests are compared with NB_PAS=5000 byte for byte, so a changed default is caught
        // here.
        ASSERT_EQ(sync->StepsPerRequest(), 5000);
    }

    TFakeTrace* AddTrace(std::string_view name, std::string path = "/vexo/Site A/T1")
    {
        auto* trace = Add<TFakeTrace>(*process, name);
        trace->path = std::move(path);
        return trace;
    }

    // Passes until the peer has seen n requests (it answers each as it comes).
    bool UntilRequests(std::size_t n)
    {
        return Until(
            [&] {
                peer.Serve();
                return peer.requests.size() >= n;
            },
            3000);
    }
    // Passes until the synchroniser is back at rest after its exchange (the answer handled or failed).
    bool UntilSettled()
    {
        // The resting state of an earlier exchange also satisfies this, so it is called after
        // UntilRequests, when the synchroniser has left its last pause.
        return Until(
            [&] {
                peer.Serve();
                return sync->State() == TSyncroState::Pause || sync->State() == TSyncroState::Handled;
            },
            3000);
    }
    // Faked milliseconds (in 10 ms passes) until the condition holds; -1 past the limit.
    int MsUntil(const std::function<bool()>& done, int limitMs = 60000)
    {
        // The condition is tested before time moves, so one that already holds gives 0, and
        // success is a result of 0 or more. The loop does not serve the peer.
        for (int ms = 0; ms <= limitMs; ms += 10) {
            if (done()) return ms;
            Run(10);
        }
        return -1;
    }
    // Depends on the order of TSyncroState: the requests stand from TraceList upward and Pause
    // stands below it. Reordering the enumeration would change what the waits measure.
    bool Requesting() const { return sync->State() >= TSyncroState::TraceList; }
    // The signals as the graph window takes them, one per call: the outcome of an exchange comes before a start
    // that was not taken yet.
    std::vector<TEvent> Events()
    {
        std::vector<TEvent> out;
        // Stops at None, or after eight signals, so that a signal that is never cleared cannot
        // hang the test.
        for (TEvent e = sync->TakeSyncEvent(); e != TEvent::None && out.size() < 8; e = sync->TakeSyncEvent())
            out.push_back(e);
        return out;
    }
    std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n"; }

    TCannedHttpPeer peer;
    TNodClassRegistry registry; // the control's classes, for a test that loads preparations
    TFakeProcess* process = nullptr;
    TTskSyncro* sync = nullptr;
};

const std::string kListBody
    = ServiceBody("<LIST>\r\n<TRACE>\r\n/vexo/Site A/T1\t12\t[Site A] T1\r\n</TRACE>\r\n</LIST>\r\n");

TEST_F(SyncroExchange, TheTraceListUnderSession12IsByteExactAndFillsTheList)
{
    // Session 12 becomes the first path segment, WSID and ten digits padded with zeros. The other
    // tests set no session and their requests start at /WEB.
    process->params.session = 12;
    process->listWanted = true;
    peer.answers.push_back(HttpAnswer(200, kListBody));
    ASSERT_TRUE(UntilRequests(1));
    EXPECT_EQ(peer.requests[0], "GET /WSID0000000012/WEB/WebService?TRACE&LIST HTTP/1.1\r\n" + HostLine() + "\r\n");
    ASSERT_TRUE(UntilSettled());
    ASSERT_EQ(process->lists.size(), 1u);
    EXPECT_EQ(process->lists[0], "/vexo/Site A/T1\t12\t[Site A] T1\r\n");
    EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Replied, TEvent::Started }));
    EXPECT_GT(sync->BytesReceived(), 0u);
    // The count covers the body alone, without the status line and headers of the answer.
    EXPECT_EQ(sync->BytesReceived(), kListBody.size());
}

TEST_F(SyncroExchange, TheListThenThePreparationsReadAndWrittenThenTheTracesAreServedInThatOrder)
{
    // Everything is pending at once, so the order is the synchroniser's own choice: list, read,
    // write, then for the trace its header, its data and its data again.
    TFakeTrace* trace = AddTrace("T1");
    trace->requestStart = PartsToSeconds(2025, 12, 17, 0, 0, 0, 0);
    // The fake reports new data for the first DATA block; the second block is empty, and that ends
    // the trace.
    trace->dataResults = { true };
    sync->WatchTrace(trace);
    process->listWanted = true;
    process->loadRequested = true;
    // A stamp other than 0 marks an upload as pending. The same value, 77, is handed back once the
    // upload is accepted, and the stamp then returns to 0.
    process->saveStamp = 77;
    peer.answers = { HttpAnswer(200, kListBody),
        HttpAnswer(200, ServiceBody("<BIN>\r\n<DATA64>\r\nAQIDBA</DATA64>\r\n</BIN>\r\n")),
        HttpAnswer(200, ServiceBody("")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<HEADER>\r\n<!FORMAT\tReal>\r\n</HEADER>\r\n</TRACE>\r\n")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n20251217000000\t1.5\r\n</DATA>\r\n</TRACE>\r\n")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n</DATA>\r\n</TRACE>\r\n")) };
    ASSERT_TRUE(UntilRequests(6));
    ASSERT_TRUE(UntilSettled());
    const std::string get = "GET /WEB/WebService?";
    const std::string tail = " HTTP/1.1\r\n" + HostLine() + "\r\n";
    // Without line breaks the parts have 11 + 8 + 6 + 9 + 12 characters, which gives the
    // Content-Length of 46.
    const std::string upload = "<QOR_ASCII><DATA64>AQIDBA</DATA64></QOR_ASCII>";
    EXPECT_EQ(peer.requests[0], get + "TRACE&LIST" + tail);
    EXPECT_EQ(peer.requests[1], get + "QOD=WEB/ActiveX/Param/VexoGraph.QOD&" + tail);
    EXPECT_EQ(peer.requests[2],
        "POST /WEB/WebService?QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64 HTTP/1.1\r\n" + HostLine()
            + "Content-Length: 46\r\n\r\n" + upload);
    EXPECT_EQ(peer.requests[3], get + "TRACE=/vexo/Site%20A/T1&HEADER" + tail);
    EXPECT_EQ(peer.requests[4], get + "TRACE=/vexo/Site%20A/T1&DATE_START=20251217000000&NB_PAS=5000" + tail);
    EXPECT_EQ(peer.requests[5], peer.requests[4]) << "data came: the trace is asked again";

    EXPECT_EQ(process->loads, (std::vector<std::optional<std::string>> { std::string("\x01\x02\x03\x04", 4) }));
    EXPECT_EQ(process->savesDone, (std::vector<std::uint32_t> { 77 }));
    EXPECT_EQ(process->saveStamp, 0u);
    EXPECT_EQ(trace->headers, (std::vector<std::string> { "<!FORMAT\tReal>\r\n" }));
    EXPECT_EQ(trace->data, (std::vector<std::string> { "20251217000000\t1.5\r\n", "" }));
    EXPECT_TRUE(sync->TakeNewData());
    EXPECT_FALSE(sync->TakeNewData());
    EXPECT_TRUE(sync->SlotDone(1)) << "a DATA block that appends nothing ends the trace";
    // Nothing more is asked: every watched trace is done and continuous mode is off.
    Run(5000);
    // The peer learns of a connection when it is served; without this call a seventh request made
    // during the run would go uncounted.
    peer.Serve();
    EXPECT_EQ(peer.connections, 6);
}

// What a preparation read does with each kind of answer.
struct TReadCase {
    const char* what;
    std::string answer;
    bool loaded;
    // With loaded true, nullopt stands for a load that reports no file, which is not the same as
    // no load at all.
    std::optional<std::string> image;
};

TEST_F(SyncroExchange, APreparationReadLoadsOnlyFromAServiceAnswer)
{
    // The 404 carries a complete DATA64 block, so it is the status that turns it down. The login
    // page has status 200 and fails for want of the service frame. A frame with an ERROR block
    // still counts as an answer to a read: it means that there is no file yet.
    const TReadCase cases[] = {
        { "404 with a body",
            HttpAnswer(404, ServiceBody("<BIN>\r\n<DATA64>\r\nAQIDBA</DATA64>\r\n</BIN>\r\n"), "Not Found"), false,
            std::nullopt },
        { "500 without body", HttpAnswer(500, "", "Error"), false, std::nullopt },
        { "200 that is a page", HttpAnswer(200, "<html><body>Login</body></html>"), false, std::nullopt },
        { "200 frame without DATA64 (no file yet)",
            HttpAnswer(200, ServiceBody("<ERROR>\r\n<!CMD\tQOD>\r\n<!Libelle\tno such node>\r\n</ERROR>\r\n")), true,
            std::nullopt },
        { "200 frame with DATA64", HttpAnswer(200, ServiceBody("<BIN>\r\n<DATA64>\r\nAQIDBA</DATA64>\r\n</BIN>\r\n")),
            true, std::string("\x01\x02\x03\x04", 4) },
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        process->loads.clear();
        process->loadRequested = true;
        peer.answers = { c.answer };
        const std::size_t before = peer.requests.size();
        ASSERT_TRUE(UntilRequests(before + 1));
        ASSERT_TRUE(UntilSettled());
        if (c.loaded) {
            EXPECT_EQ(process->loads, (std::vector<std::optional<std::string>> { c.image }));
            EXPECT_FALSE(process->loadRequested);
            EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Replied, TEvent::Started }));
        } else {
            EXPECT_TRUE(process->loads.empty()) << "the preparations stay as they were";
            EXPECT_TRUE(process->loadRequested) << "the load stays pending";
            EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Failed, TEvent::Started }));
        }
        // Back to idle before the next case.
        process->loadRequested = false;
        // The load is withdrawn first, otherwise a failed case would send its request again after
        // its pause and use up the next case's answer. The 3000 ms outlast the 2-second pause of a
        // failure.
        ASSERT_GE(MsUntil([&] { return sync->State() == TSyncroState::Idle; }, 3000), 0);
    }
}

TEST_F(SyncroExchange, ThePreparationTreeKeepsItsPreparationsUntilAServiceAnswerSaysThereIsNoFile)
{
    RegisterTreeClasses(registry);
    RegisterPrepaClasses(registry);
    root->SetRegistry(&registry);
    auto* folder
        = static_cast<TNodPrepaFolder*>(process->AddPropNamed(2, TNodPrepaFolder::StaticClass(), 0xB7, "GRPH"));
    ASSERT_NE(folder, nullptr);
    if (folder->State() != TNodState::Running) folder->Command(TNodCommand::Start);
    ASSERT_EQ(process->SyncroFolder(), folder);
    ASSERT_NE(folder->CreatePrepa("Kept"), nullptr);
    folder->RequestLoad();
    peer.answers = { HttpAnswer(502, "<html>Bad gateway</html>", "Bad Gateway"),
        HttpAnswer(200, "<html><form>Login</form></html>"),
        HttpAnswer(200, ServiceBody("<ERROR>\r\n<!CMD\tQOD>\r\n<!Libelle\tno such node>\r\n</ERROR>\r\n")) };
    // RequestLoad is called once: a failed read leaves the request pending, so the second and
    // third requests come on their own.
    for (std::size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(UntilRequests(n));
        ASSERT_TRUE(UntilSettled());
        EXPECT_NE(folder->FindByTitle("Kept"), nullptr) << "answer " << n << " emptied the preparations";
        EXPECT_TRUE(folder->LoadRequested()) << "answer " << n;
        EXPECT_FALSE(folder->LoadedOnce()) << "answer " << n;
    }
    ASSERT_TRUE(UntilRequests(3));
    ASSERT_TRUE(Until([&] { return !folder->LoadRequested(); }, 3000));
    EXPECT_EQ(folder->FirstPrepa(), nullptr) << "the service holds no file: the folder is emptied";
    EXPECT_TRUE(folder->LoadedOnce());
}

TEST_F(SyncroExchange, AnUploadRefusedWithAnErrorBlockStaysPendingAndComesAgainAfterTwoSeconds)
{
    process->saveStamp = 5;
    // The status is 200 in both answers. For an upload the ERROR block means a refusal, where for
    // a read it means no file.
    peer.answers = { HttpAnswer(200, ServiceBody("<ERROR>\r\n<!CMD\tQOD>\r\n<!Libelle\tnot allowed>\r\n</ERROR>\r\n")),
        HttpAnswer(200, ServiceBody("")) };
    ASSERT_TRUE(UntilRequests(1));
    ASSERT_TRUE(UntilSettled());
    EXPECT_TRUE(process->savesDone.empty());
    EXPECT_EQ(process->saveStamp, 5u);
    EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Failed, TEvent::Started }));
    // The 2-second pause of a failure on the seconds counter: more than one second, at most two.
    const int pause = MsUntil([&] { return Requesting(); }, 5000);
    // The counter moves in whole seconds, so a pause begun 400 ms into a second ends 1600 ms
    // later, when the second changes.
    EXPECT_GT(pause, 1000);
    EXPECT_LE(pause, 2000);
    ASSERT_TRUE(UntilRequests(2));
    EXPECT_EQ(peer.requests[1].substr(0, 5), "POST ");
    ASSERT_TRUE(UntilSettled());
    EXPECT_EQ(process->savesDone, (std::vector<std::uint32_t> { 5 }));
}

TEST_F(SyncroExchange, AHandledAnswerPausesOneSecond)
{
    process->listWanted = true;
    // The first answer is a service frame without a TRACE block: it counts as handled and gets the
    // short pause, yet no list is delivered and the list stays wanted.
    peer.answers = { HttpAnswer(200, "<QOR_ASCII>\r\n</QOR_ASCII>\r\n"), HttpAnswer(200, kListBody) };
    ASSERT_TRUE(UntilRequests(1));
    ASSERT_TRUE(UntilSettled());
    EXPECT_TRUE(process->lists.empty()) << "no TRACE block: the list is asked again";
    const int pause = MsUntil([&] { return Requesting(); }, 5000);
    EXPECT_GT(pause, 0);
    EXPECT_LE(pause, 1000);
    ASSERT_TRUE(UntilRequests(2));
    ASSERT_TRUE(UntilSettled());
    EXPECT_EQ(process->lists.size(), 1u);
}

// The states seen after each pass between two exchanges: the tick that ends a pause starts the next request,
// with no pass resting idle between them, after an answer as after a failure.
TEST_F(SyncroExchange, TheTickThatEndsAPauseStartsTheNextRequest)
{
    TRawPeer closed;
    ASSERT_TRUE(closed.Bind());
    // Notes the state after each 10 ms pass and drops repeats, for 500 passes at most. A single
    // pass spent in Idle would show up between Pause and TraceList.
    const auto statesUntilRequesting = [&] {
        std::vector<TSyncroState> seen;
        for (int pass = 0; pass < 500 && !Requesting(); ++pass) {
            Run(10);
            peer.Serve();
            if (seen.empty() || seen.back() != sync->State()) seen.push_back(sync->State());
        }
        return seen;
    };
    process->listWanted = true;
    peer.answers = { HttpAnswer(200, "<QOR_ASCII>\r\n</QOR_ASCII>\r\n"), HttpAnswer(200, kListBody) };
    ASSERT_TRUE(UntilRequests(1));
    // Waits for Pause itself, as UntilSettled may stop at Handled, which would then head the
    // recorded states.
    ASSERT_TRUE(Until([&] { return sync->State() == TSyncroState::Pause; }, 3000));
    EXPECT_EQ(statesUntilRequesting(), (std::vector<TSyncroState> { TSyncroState::Pause, TSyncroState::TraceList }));
    ASSERT_TRUE(UntilRequests(2));
    ASSERT_TRUE(Until([&] { return sync->State() == TSyncroState::Pause; }, 3000));
    EXPECT_EQ(process->lists.size(), 1u);
    (void)Events();

    // A refused connection: its 2-second pause, then the same request at once.
    process->params.port = closed.Port();
    process->listWanted = true;
    // The pause of the previous exchange may still be running. Waiting for the request first keeps
    // the next line from taking that pause for the one of the failure.
    ASSERT_TRUE(Until([&] { return Requesting(); }, 3000));
    ASSERT_TRUE(Until([&] { return sync->State() == TSyncroState::Pause; }, 3000));
    EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Failed, TEvent::Started }));
    EXPECT_EQ(statesUntilRequesting(), (std::vector<TSyncroState> { TSyncroState::Pause, TSyncroState::TraceList }));
}

TEST_F(SyncroExchange, ARefusedConnectionFailsAndTheSameRequestComesAgain)
{
    TRawPeer closed;
    ASSERT_TRUE(closed.Bind());
    process->params.port = closed.Port();
    process->listWanted = true;
    ASSERT_TRUE(Until([&] { return sync->State() == TSyncroState::Pause; }, 3000));
    EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Failed, TEvent::Started }));
    // The port is changed during the pause, and the repeated request uses the new one. The refused
    // attempt went to another port, so the request that the peer sees is its first.
    process->params.port = peer.Port();
    peer.answers = { HttpAnswer(200, kListBody) };
    ASSERT_TRUE(UntilRequests(1));
    ASSERT_TRUE(UntilSettled());
    EXPECT_EQ(process->lists.size(), 1u);
}

TEST_F(SyncroExchange, APeerThatNeverAnswersFailsWithin30Seconds)
{
    process->listWanted = true;
    ASSERT_TRUE(UntilRequests(1)); // no answer in the list: the peer holds the connection silently
    // The measure begins when the peer has the request, a little after the exchange started, so it
    // may come out under 30 seconds.
    const int waited = MsUntil([&] { return sync->State() == TSyncroState::Pause; }, 40000);
    EXPECT_GT(waited, 28000);
    EXPECT_LE(waited, 30000);
    EXPECT_EQ(Events(), (std::vector<TEvent> { TEvent::Failed, TEvent::Started }));
    EXPECT_TRUE(process->listWanted);
}

TEST_F(SyncroExchange, DataWithoutADataBlockLeavesTheTraceNotDoneAndAFailedTraceDoesNotStopTheOthers)
{
    TFakeTrace* first = AddTrace("T1", "/vexo/A");
    TFakeTrace* second = AddTrace("T2", "/vexo/B");
    // With a cache and a format set, the synchroniser skips the HEADER request and starts with the
    // data, so three answers are enough.
    first->cacheExists = second->cacheExists = true;
    first->format = second->format = 2;
    sync->WatchTrace(first);
    sync->WatchTrace(second);
    // The ERROR answer leaves A not done, the empty DATA block ends B, and the third request goes
    // back to A and ends it: A, B, A.
    peer.answers = { HttpAnswer(200, ServiceBody("<ERROR>\r\n<!Libelle\tno such node: /vexo/A>\r\n</ERROR>\r\n")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n</DATA>\r\n</TRACE>\r\n")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n</DATA>\r\n</TRACE>\r\n")) };
    ASSERT_TRUE(UntilRequests(3));
    ASSERT_TRUE(UntilSettled());
    EXPECT_NE(peer.requests[0].find("TRACE=/vexo/A&"), std::string::npos);
    EXPECT_NE(peer.requests[1].find("TRACE=/vexo/B&"), std::string::npos) << "the round robin moves on";
    EXPECT_NE(peer.requests[2].find("TRACE=/vexo/A&"), std::string::npos) << "the first trace is asked again";
    EXPECT_TRUE(sync->SlotDone(1));
    EXPECT_TRUE(sync->SlotDone(2));
}

TEST_F(SyncroExchange, SlotsHoldEachTraceOnceTwentyAtMostAndLoseAFreedTrace)
{
    std::vector<TFakeTrace*> traces;
    for (int i = 1; i <= 21; ++i) traces.push_back(AddTrace("T" + std::to_string(i)));
    sync->WatchTrace(traces[0]);
    sync->WatchTrace(traces[0]);
    EXPECT_EQ(sync->SlotTrace(1), traces[0]);
    EXPECT_EQ(sync->SlotTrace(2), nullptr) << "watching a trace twice changes nothing";
    // Slots count from 1 and the vector from 0, so traces[19] takes slot 20 and traces[20], the
    // 21st, finds them full.
    for (int i = 1; i < 21; ++i) sync->WatchTrace(traces[i]);
    EXPECT_EQ(sync->SlotTrace(20), traces[19]);
    for (int slot = 1; slot <= 20; ++slot) EXPECT_NE(sync->SlotTrace(slot), traces[20]) << "a 21st trace finds no slot";
    sync->WatchTrace(process); // not a trace
    EXPECT_EQ(sync->SlotTrace(20), traces[19]);

    // A freed trace leaves its slot, and a trace watched next takes the first empty slot.
    ASSERT_TRUE(process->DeleteChild(traces[4]));
    // The slot empties without the later ones moving up, and traces[4] points to a freed node from
    // here on.
    EXPECT_EQ(sync->SlotTrace(5), nullptr);
    sync->WatchTrace(traces[20]);
    EXPECT_EQ(sync->SlotTrace(5), traces[20]);
    sync->UnwatchTrace(traces[0]);
    EXPECT_EQ(sync->SlotTrace(1), nullptr);
    sync->ClearSlots();
    for (int slot = 1; slot <= 20; ++slot) EXPECT_EQ(sync->SlotTrace(slot), nullptr);
    EXPECT_EQ(traces[1]->SubscriberCount(), 0u);
}

TEST_F(SyncroExchange, ContinuousModeStartsANewRoundFiveSecondsAfterEveryTraceIsDone)
{
    TFakeTrace* trace = AddTrace("T1");
    trace->cacheExists = true;
    trace->format = 2;
    sync->WatchTrace(trace);
    sync->SetAutoMode(true);
    sync->StartRound(true);
    peer.answers = { HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n</DATA>\r\n</TRACE>\r\n")),
        HttpAnswer(200, ServiceBody("<TRACE>\r\n<DATA>\r\n</DATA>\r\n</TRACE>\r\n")) };
    ASSERT_TRUE(UntilRequests(1));
    ASSERT_TRUE(UntilSettled());
    EXPECT_TRUE(sync->SlotDone(1));
    EXPECT_FALSE(sync->IsRoundActive());
    // One second of pause, then five of waiting between rounds (each on the seconds counter).
    const int waited = MsUntil([&] { return Requesting(); }, 10000);
    // Each count of whole seconds may fall short by up to one: 0 to 1 second for the pause and 4
    // to 5 for the wait, together 4 to 6.
    EXPECT_GT(waited, 4000);
    EXPECT_LE(waited, 6000);
    // The new round takes back the done mark, otherwise the trace would not be asked again.
    EXPECT_FALSE(sync->SlotDone(1));
    ASSERT_TRUE(UntilRequests(2));
}

TEST_F(SyncroExchange, WithoutItsFolderOrAServerTheSynchroniserStaysIdle)
{
    // The list is wanted throughout, so it is the missing folder, and then the empty host, that
    // keeps the synchroniser from asking.
    process->listWanted = true;
    process->hasFolder = false;
    Run(3000);
    process->hasFolder = true;
    process->params.host.clear();
    Run(3000);
    peer.Serve();
    EXPECT_EQ(peer.connections, 0);
    EXPECT_EQ(sync->State(), TSyncroState::Idle);
    EXPECT_EQ(sync->TakeSyncEvent(), TEvent::None);
}

TEST_F(SyncroExchange, TheLogInGoesInTheQueryAndTheMonitorMasksItsPassword)
{
    process->params.login = "oper";
    process->params.password = "Pw-9876";
    process->listWanted = true;
    process->SyncroConnexion()->SetMonitor(true);
    peer.answers = { HttpAnswer(200, kListBody) };
    ASSERT_TRUE(UntilRequests(1));
    // The first 60 characters end at the H of Host, which shows that the log-in stands before the
    // command and that no other header comes first.
    EXPECT_EQ(peer.requests[0].substr(0, 60), "GET /WEB/WebService?WLOG=oper:Pw-9876&TRACE&LIST HTTP/1.1\r\nH");
    ASSERT_TRUE(UntilSettled());
    const std::string lines = process->SyncroConnexion()->NetMonitor() != nullptr
        ? process->SyncroConnexion()->NetMonitor()->ExportText()
        : "";
    // Without this search the next one would also pass when nothing was traced.
    EXPECT_NE(lines.find("WLOG=oper:"), std::string::npos) << "the request line is traced: " << lines;
    EXPECT_EQ(lines.find("Pw-9876"), std::string::npos) << lines;
}

} // namespace
