// The synchronisation folder and its masters: the folder's address followed by the masters that were on it,
// the HTTP step machine with the exact requests of one run, NOP, listing failures, time-outs, the polling
// deadline, the receive watchdog, the renaming of the local folder, the FTP step table and the lookups.

#include "SynchroFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

using namespace corvane;
using synchro_test::SynchroTest;
using synchro_test::TTestItem;

namespace {

using M = TNodSynchroMaster;

} // namespace

// The folder decides which masters follow it by comparing their addresses with the one it
// remembers, not with the new one. On the change from A to B the master on "a" matches the
// remembered "A" and moves, while the one on "C" keeps its address and port.
TEST_F(SynchroTest, FolderAddressMovesOnlyTheMastersThatWereOnIt)
{
    (void)folder->SetPropText(TNodFolderSynchro::kAddress, "A");
    (void)folder->SetPropLong(TNodFolderSynchro::kPort, 80);
    M* onA = master;
    (void)onA->SetPropText(M::kAddIP, "a"); // the address compares without regard to ASCII case
    M* onC = AddMaster("SyncM1");
    (void)onC->SetPropText(M::kAddIP, "C");
    (void)onC->SetPropLong(M::kPort, 21);
    Start();
    // The address set before the start is the one remembered, and the changes below are judged
    // against it.
    ASSERT_EQ(folder->RememberedAddress(), "A");

    (void)folder->SetPropLong(TNodFolderSynchro::kPort, 8080); // a port change alone copies the port to A's
    EXPECT_EQ(onA->GetPropLong(M::kPort), 8080);
    (void)folder->SetPropText(TNodFolderSynchro::kAddress, "B");
    EXPECT_EQ(onA->GetPropText(M::kAddIP), "B");
    EXPECT_EQ(onA->GetPropLong(M::kPort), 8080);
    EXPECT_EQ(onC->GetPropText(M::kAddIP), "C");
    EXPECT_EQ(onC->GetPropLong(M::kPort), 21);
    // The remembered address moves on with the change; otherwise the next change would look for
    // masters still on A and find none.
    EXPECT_EQ(folder->RememberedAddress(), "B");
    // User and password are the masters' own.
    (void)folder->SetPropText(TNodFolderSynchro::kUser, "ops");
    EXPECT_EQ(onA->GetPropText(M::kUser), "");
}

// A run is a chain of separate connections, one for each request. Exchange plays one of them
// through, from the opening to the close with the given answer, and returns the path that was
// asked; Pass runs the ticks between them.
TEST_F(SynchroTest, OneRunOfATraceAsksListHeaderFirstDataThenData)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
    Start();
    EXPECT_EQ(item->RequestRun(), 0);
    EXPECT_EQ(link.opens, 1);
    EXPECT_TRUE(link.enabled);
    // The link is still opening during these ticks, so the master has to wait for it and not start
    // over.
    Pass(5);
    EXPECT_EQ(link.opens, 1) << "a connection being opened is not opened anew on every tick";

    const std::string prefix = "/WEB/WebService?TRACE=Trace/Site1/Temp.TRA&";
    EXPECT_EQ(Exchange(Listing("TRACE", "1234")), prefix + "LIST");
    EXPECT_EQ(item->remoteSize, 1234);
    EXPECT_FALSE(master->LastFailed());
    EXPECT_FALSE(link.enabled) << "each request ends with the connection switched off";
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Header);

    Pass(); // the next tick opens a new connection for the next step
    EXPECT_EQ(link.opens, 2);
    EXPECT_EQ(Exchange("<QOR_ASCII>\r\n<HEADER>h</HEADER>\r\n</QOR_ASCII>"), prefix + "HEADER");
    ASSERT_EQ(item->headers.size(), 1U);
    // What stands between the frame's first line and its closing tag reaches the item unchanged.
    EXPECT_EQ(item->headers[0], "<HEADER>h</HEADER>\r\n");

    Pass();
    EXPECT_EQ(Exchange("<QOR_ASCII>\r\nfirst\r\n</QOR_ASCII>"), prefix + "NB_PAS=50&INFO");
    Pass();
    EXPECT_EQ(Exchange("<QOR_ASCII>\r\nmore\r\n</QOR_ASCII>"), prefix + "DATE_START=20260101000000&NB_PAS=50");
    EXPECT_EQ(item->data, (std::vector<std::string> { "first\r\n", "more\r\n" }));
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Idle) << "no item is ready any more";
    EXPECT_FALSE(master->ExchangeOpen());
    EXPECT_EQ(master->CurrentItem(), nullptr);
    Pass(3);
    // Four opens for four requests: LIST, HEADER, first data and data.
    EXPECT_EQ(link.opens, 4) << "an idle master opens nothing";
}

TEST_F(SynchroTest, RequestsGoUnderTheSessionAndMissingQueriesAreSkipped)
{
    // The session number is written with ten digits, so 12 becomes WSID0000000012 at the head of
    // the path.
    folder->SetSession(12);
    TTestItem* item = AddItem("SyncF1", "Tree.QOD", "WEB/ActiveX/Param/");
    item->kind = TSynchroKind::FullFile;
    item->headerQuery.clear();
    item->firstQuery.clear();
    item->dataQuery.clear();
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    const std::string prefix = "/WSID0000000012/WEB/WebService?QOD=WEB/ActiveX/Param/Tree.QOD&";
    EXPECT_EQ(Exchange(Listing("QOD", "10")), prefix + "LIST");
    Pass();
    // No header and no first-data query: the next request is the bare prefix, which asks for the whole file.
    EXPECT_EQ(Exchange("<QOR_ASCII>\r\n<BIN>x</BIN>\r\n</QOR_ASCII>"), prefix);
    // The single whole-file answer is enough to move the item's position on.
    EXPECT_EQ(item->position, 1);
}

// The kind decides first, and the file's extension counts just for a full file: "tree.qod" gives
// QOD whatever its case, while another extension or none gives BIN. The kind Other gives no word,
// even for a name ending in .TRA.
TEST_F(SynchroTest, ObjectWordsFollowTheItemKindAndTheFileType)
{
    struct TCase {
        TSynchroKind kind;
        const char* file;
        const char* word;
    };
    const TCase cases[] = {
        { TSynchroKind::Trace, "Temp.TRA", "TRACE" },
        { TSynchroKind::Journal, "J.QDF", "JRNL" },
        { TSynchroKind::FullFile, "tree.qod", "QOD" },
        { TSynchroKind::FullFile, "data.dat", "BIN" },
        { TSynchroKind::FullFile, "noext", "BIN" },
        { TSynchroKind::Other, "x.TRA", "" },
    };
    // One item serves for all the cases, since the word is worked out from its present kind and
    // file at each call.
    TTestItem* item = AddItem("SyncX", "", "");
    for (const TCase& c : cases) {
        item->kind = c.kind;
        (void)item->SetPropText(TNodSynchro::kFile, c.file);
        EXPECT_EQ(SynchroObjectWord(item), c.word) << c.file;
    }
    EXPECT_EQ(SynchroObjectWord(nullptr), "");
    // The classes by kind: the registry's item classes, else the base.
    registry.RegisterAlias(kClassSynchroTrace, TTestItem::StaticClass());
    // The trace alias is the one registered here, so journal and full file fall back to the base
    // class, as does a lookup without a registry.
    EXPECT_EQ(&SynchroItemClass(&registry, TSynchroKind::Trace), &TTestItem::StaticClass());
    EXPECT_EQ(&SynchroItemClass(&registry, TSynchroKind::Journal), &TNodSynchro::StaticClass());
    EXPECT_EQ(&SynchroItemClass(&registry, TSynchroKind::FullFile), &TNodSynchro::StaticClass());
    EXPECT_EQ(&SynchroItemClass(nullptr, TSynchroKind::Trace), &TNodSynchro::StaticClass());
}

TEST_F(SynchroTest, AnItemThatStopsWhileCurrentIsLetGo)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/");
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    ASSERT_EQ(master->CurrentItem(), item);
    // The item is both current and queued at this moment. The master has to drop it from both
    // places, or it would go on asking for an item that no longer runs.
    item->Command(TNodCommand::Stop);
    EXPECT_EQ(master->CurrentItem(), nullptr);
    EXPECT_TRUE(master->RunQueue().empty());
}

TEST_F(SynchroTest, NopAloneAsksTheServiceAndIsDroppedWhenAnItemIsReady)
{
    Start();
    (void)master->SetPropBool(M::kSendNOP, true);
    // Setting the property opens the link directly, without waiting for a tick.
    EXPECT_EQ(link.opens, 1);
    corvane::TSynchroHttpExchange exchange;
    EXPECT_EQ(OpenOnly(exchange), "/WEB/WebService?NOP");
    EXPECT_EQ(exchange.answer, nullptr) << "a NOP carries no answer buffer";
    // In these tests 3 is the status of an ordinary close, 12 that of a refused connect and 13
    // that of a time-out.
    master->LinkClosed(3, exchange);
    // The flag clears itself when the exchange closes, so one setting sends one NOP.
    EXPECT_FALSE(master->GetPropBool(M::kSendNOP));
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Idle);
    EXPECT_FALSE(link.enabled) << "nothing is left to ask: the connection does not open again";

    // An item added to a running tree is ready by itself; RequestRun is not called here.
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
    (void)item;
    (void)master->SetPropBool(M::kSendNOP, true);
    EXPECT_FALSE(master->GetPropBool(M::kSendNOP)) << "an item to run takes the NOP's place";
    EXPECT_EQ(Exchange(Listing("TRACE", "5")), "/WEB/WebService?TRACE=Trace/Site1/Temp.TRA&LIST");
}

TEST_F(SynchroTest, AListingWithoutTheItemOrWithSizeZeroFailsTheItem)
{
    struct TCase {
        const char* name;
        std::string answer;
    };
    // The answers are broken at different depths: a listing line with size 0, a block for another
    // object word, no service frame at all, a line with a name but no size field, and nothing.
    // Each must fail the item at the LIST step, before a header is asked for.
    const TCase cases[] = {
        { "size 0", Listing("TRACE", "0") },
        { "another block", Listing("JRNL", "12") },
        { "no frame", "<html>login</html>" },
        { "one field", "<QOR_ASCII>\r\n<LIST>\r\n<TRACE>\r\nTemp.TRA\r\n</TRACE>\r\n</LIST>\r\n</QOR_ASCII>" },
        { "empty", "" },
    };
    for (const TCase& c : cases) {
        TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
        // The tree starts once, with the first item in it; the later items join it while it runs.
        if (!root->Started()) Start();
        ASSERT_EQ(item->RequestRun(), 0) << c.name;
        (void)Exchange(c.answer);
        EXPECT_TRUE(item->failed) << c.name;
        EXPECT_EQ(master->HttpStepNo(), THttpStep::Idle) << c.name;
        EXPECT_FALSE(item->IsReady()) << c.name;
        // Freeing the item lets the next case use the same name and start with a master that has
        // nothing left over.
        master->FreeChild(*item);
    }
}

TEST_F(SynchroTest, AnAnswerWithoutTheServiceFrameIsAFailure)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    (void)Exchange(Listing("TRACE", "9"));
    EXPECT_FALSE(master->LastFailed());
    // The listing was good, so this tick opens the link for the header request, which then gets
    // the login page.
    Pass();
    (void)Exchange("<html>DorvanTool login page</html>");
    // The flag describes the latest exchange: it was false after the listing and turns true with
    // this answer.
    EXPECT_TRUE(master->LastFailed());
}

TEST_F(SynchroTest, ATimeOutRepeatsTheSameRequest)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    (void)Exchange(Listing("TRACE", "9"));
    Pass();
    // The close with status 13 comes after part of the answer has arrived. The request is kept so
    // that the repeat can be compared with it.
    const std::string asked = Exchange("<QOR_ASCII>partial", 13);
    EXPECT_TRUE(item->headers.empty()) << "an answer cut by a time-out is not absorbed";
    // The step stays where it was, which is what makes the next link ask the same thing again.
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Header);
    Pass();
    EXPECT_EQ(Exchange("<QOR_ASCII>\r\n<HEADER>h</HEADER>\r\n</QOR_ASCII>"), asked);
    EXPECT_EQ(item->headers.size(), 1U);
}

TEST_F(SynchroTest, AServerThatCannotBeReachedIsAskedAgainLaterAndFailsNoItem)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/");
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    // Each turn is one refused connect. The request stays LIST and the item is not failed, since a
    // server that is down says nothing about the file.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_EQ(link.opens, attempt);
        corvane::TSynchroHttpExchange exchange;
        EXPECT_EQ(OpenOnly(exchange), "/WEB/WebService?TRACE=Trace/Temp.TRA&LIST");
        master->LinkClosed(12, exchange); // refused: nothing came
        EXPECT_FALSE(item->failed) << attempt;
        EXPECT_TRUE(master->LastFailed());
        Pass(290); // 2.9 s: no new link yet
        EXPECT_EQ(link.opens, attempt) << "no link on every tick while the server is down";
        // A tick is 10 ms, so these 20 bring the wait to 3.1 s and the next link opens within
        // them. After the fourth refusal they open nothing, and the count stays at 4.
        Pass(20);
    }
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Idle) << "the fourth failure in a row ends the exchange";
    EXPECT_EQ(link.opens, 4);
    EXPECT_TRUE(item->IsReady()) << "the item waits for the next run";
}

// A port that is zero or does not fit in 16 bits is replaced by the protocol's default. 70000
// therefore gives 80 for HTTP, not the 4464 that plain truncation would leave.
TEST_F(SynchroTest, PortZeroMeansTheProtocolsDefault)
{
    struct TCase {
        std::uint8_t protocol;
        std::int32_t port;
        std::uint16_t expected;
    };
    const TCase cases[] = { { kProtocolHTTP, 0, 80 }, { kProtocolFTP, 0, 21 }, { kProtocolHTTP, 8080, 8080 },
        { kProtocolFTP, 2121, 2121 }, { kProtocolHTTP, 70000, 80 } };
    AddItem("SyncT1", "Temp.TRA", "Trace/");
    Start();
    for (const TCase& c : cases) {
        master->SetProtocol(c.protocol);
        (void)master->SetPropLong(M::kPort, c.port);
        (void)master->SetPropText(M::kUser, "operator");
        (void)master->SetPropText(M::kPSW, "a-password-longer-than-15");
        (void)master->SetPropText(M::kAddIP, "10.1.2.3:8080"); // the text after ":" is no part of the address
        // StartExchange answers 0 when the link is opening, 3 when the master is busy and 1 when
        // the open failed; the last two are checked in the next test.
        ASSERT_EQ(master->StartExchange(nullptr), 0);
        EXPECT_EQ(link.port, c.expected);
        EXPECT_EQ(link.target, "10.1.2.3");
        EXPECT_EQ(link.login, "operator");
        // The password is cut to its first 15 characters.
        EXPECT_EQ(link.password, "a-password-long");
        corvane::TSynchroHttpExchange refused;
        master->LinkClosed(12, refused); // the connect is refused: the next start may open again
    }
}

TEST_F(SynchroTest, AStartWhileBusyQueuesTheItemAndAFailedOpenIsReported)
{
    TTestItem* first = AddItem("SyncT1", "A.TRA", "Trace/");
    TTestItem* second = AddItem("SyncT2", "B.TRA", "Trace/");
    Start();
    ASSERT_EQ(first->RequestRun(), 0);
    corvane::TSynchroHttpExchange exchange;
    (void)OpenOnly(exchange);
    EXPECT_TRUE(master->Busy());
    // A busy master does not start the second item but keeps it in the queue behind the first, so
    // the request is not lost.
    EXPECT_EQ(master->StartExchange(second), 3);
    EXPECT_EQ(master->RunQueue(), (std::vector<TNodSynchro*> { first, second }));
    master->LinkClosed(3, exchange);

    // The link is held by the fixture and not by this block, because the master goes on using it
    // through the pointer given to SetLink.
    synchro_test::TFakeLink& refusing = otherLinks.emplace_back();
    // The link shows the refused status as soon as it has been opened, so the failure is known
    // inside StartExchange and comes back as its result.
    refusing.statusAfterOpen = 12;
    master->SetLink(&refusing);
    EXPECT_EQ(master->StartExchange(nullptr), 1);
    EXPECT_TRUE(master->LastFailed());
}

TEST_F(SynchroTest, PollingGivesEveryItemAFullRunAfterEachClose)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/");
    Start();
    (void)master->SetPropLong(M::kPooling, 60);
    ASSERT_EQ(item->RequestRun(), 0);
    (void)Exchange(Listing("TRACE", "0")); // the item fails; the exchange ends
    const std::int32_t armed = master->PollDeadline();
    // The deadline is in seconds and counts from the close, while the test clock is advanced in
    // milliseconds.
    EXPECT_EQ(armed, clock.Now() + 60);
    item->failed = false;
    item->position = 1; // nothing to do: only the polling runs it again
    ASSERT_FALSE(item->IsReady());
    const int opens = link.opens;
    // 59 s and one tick after the close is still short of the 60 s, so no link may open yet.
    clock.Advance(59'000);
    Pass();
    EXPECT_EQ(link.opens, opens);
    clock.Advance(1'000);
    Pass();
    EXPECT_EQ(link.opens, opens + 1) << "a full run 60 s after the close";
    // No answer has come since the listing with size 0, so this value is set by the full run
    // itself.
    EXPECT_EQ(item->remoteSize, 1);

    // Without polling the master runs only on demand.
    (void)master->SetPropLong(M::kPooling, 0);
    // A deadline of 0 means that none is armed.
    EXPECT_EQ(master->PollDeadline(), 0);
}

TEST_F(SynchroTest, AnFtpSessionsCloseArmsThePollingDeadlineAsAnHttpCloseDoes)
{
    AddItem("SyncT1", "Temp.TRA", "Trace/");
    master->SetProtocol(kProtocolFTP);
    Start();
    (void)master->SetPropLong(M::kPooling, 30);
    ASSERT_EQ(master->StartExchange(nullptr), 0);
    corvane::TSynchroHttpExchange exchange;
    master->LinkOpened(exchange);
    TFtpStep step;
    master->LinkFtpStep(step);
    // The session lasts 5 s, which tells a deadline counted from the close from one counted from
    // the start: it must lie 30 s after the close, 35 s after the start.
    clock.Advance(5'000);
    master->LinkClosed(3, exchange);
    EXPECT_EQ(master->PollDeadline(), clock.Now() + 30);
    // Once the deadline has passed, one full run, not one on every idle tick.
    clock.Advance(31'000);
    const int opens = link.opens;
    Pass(5);
    // Five idle ticks past the deadline may open one link at most; a deadline left in the past
    // would start a run on each of them.
    EXPECT_LE(link.opens, opens + 1);
    // The deadline has been moved ahead again, which is what stops the repetition.
    EXPECT_GT(master->PollDeadline(), clock.Now());
}

TEST_F(SynchroTest, TheReceiveWatchdogMarksAStalledAnswer)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/");
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    corvane::TSynchroHttpExchange exchange;
    (void)OpenOnly(exchange);
    ASSERT_NE(exchange.answer, nullptr);
    // 50 ticks are 500 ms, half of the allowed silence.
    Pass(50);
    EXPECT_FALSE(master->Stalled());
    exchange.answer->AddStr("<QOR_ASCII>");
    Pass(); // growth restarts the watchdog
    // Counted from the growth seen by the last tick, 980 ms and one tick make 990, still under the
    // limit. The tick after that reaches 1,000 and sets the mark.
    clock.Advance(980);
    Pass();
    EXPECT_FALSE(master->Stalled());
    Pass();
    EXPECT_TRUE(master->Stalled()) << "1,000 ms without growth";
    exchange.answer->AddStr("<LIST>");
    Pass();
    // The mark does not end the exchange. The answer can still grow, and growth takes the mark
    // back.
    EXPECT_FALSE(master->Stalled());
    master->LinkClosed(13, exchange);
}

TEST_F(SynchroTest, RenamingTheLabelMovesTheLocalFolder)
{
    struct TCase {
        const char* dstPath;
        bool moveSucceeds;
        const char* expectedPath;
        const char* expectedLabel;
        int moves;
    };
    const TCase cases[] = {
        { "C:\\X\\Old\\", true, "C:\\X\\New\\", "New", 1 },
        { "C:\\X\\Other\\", true, "C:\\X\\Other\\", "New", 0 },
        // A failed move gives back the label and the path both.
        { "C:\\X\\Old\\", false, "C:\\X\\Old\\", "Old", 1 },
    };
    for (const TCase& c : cases) {
        M* m = AddMaster("Old");
        (void)m->SetPropBool(M::kDirFromLib, true);
        (void)m->SetPropText(M::kDstPath, c.dstPath);
        std::vector<std::pair<std::string, std::string>> moves;
        // The callback stands in for the file system: it notes both paths and returns the result
        // of the case. It refers to locals of this turn of the loop, so the master is freed at the
        // end of the same turn.
        m->SetFolderMove([&](const std::string& from, const std::string& to) {
            moves.emplace_back(from, to);
            return c.moveSucceeds;
        });
        m->Command(TNodCommand::Start);
        (void)m->SetPropText(M::kLibelle, "New");
        EXPECT_EQ(m->GetPropText(M::kDstPath), c.expectedPath) << c.dstPath;
        EXPECT_EQ(m->GetPropText(M::kLibelle), c.expectedLabel) << c.dstPath;
        // The count must hold before moves[0] is read.
        ASSERT_EQ(moves.size(), static_cast<std::size_t>(c.moves));
        if (c.moves == 1) {
            EXPECT_EQ(moves[0], (std::pair<std::string, std::string> { "C:\\X\\Old\\", "C:\\X\\New\\" }));
        }
        folder->FreeChild(*m);
    }
}

// With the send flag set the run begins with PUT in place of LIST. The listing that follows the
// upload clears the flag, and the item then goes on through the ordinary download steps, beginning
// with the header.
TEST_F(SynchroTest, AnUploadIsSentThenListedAgainAndFetchedBack)
{
    TTestItem* item = AddItem("SyncF1", "Tree.QOD", "WEB/ActiveX/Param/");
    item->kind = TSynchroKind::FullFile;
    item->localFile = "abcd";
    item->SetSendToServer(true);
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    corvane::TSynchroHttpExchange exchange;
    const std::string prefix = "/WEB/WebService?QOD=WEB/ActiveX/Param/Tree.QOD&";
    EXPECT_EQ(OpenOnly(exchange), prefix + "PUT=DATA64");
    // An upload has a request body besides the answer buffer, and the item has already filled it
    // from its local file when the link opens.
    ASSERT_NE(exchange.body, nullptr);
    EXPECT_EQ(item->uploaded, "abcd");
    // An empty service frame is enough for the upload to count as accepted.
    exchange.answer->AddStr("<QOR_ASCII></QOR_ASCII>");
    master->LinkClosed(3, exchange);
    EXPECT_EQ(master->HttpStepNo(), THttpStep::NopOrRelist);
    Pass();
    EXPECT_EQ(Exchange(Listing("QOD", "4")), prefix + "LIST");
    // The flag must be gone by now, or the next run would send the file again.
    EXPECT_FALSE(item->SendToServer());
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Header);
}

TEST_F(SynchroTest, AnItemFreedDuringItsExchangeIsForgotten)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/");
    Start();
    ASSERT_EQ(item->RequestRun(), 0);
    corvane::TSynchroHttpExchange exchange;
    (void)OpenOnly(exchange);
    // The item under exchange is listed apart from the current item and the queue, so freeing it
    // has to clear three places.
    EXPECT_EQ(master->ItemsUnderExchange(), (std::vector<TNodSynchro*> { item }));
    master->FreeChild(*item);
    EXPECT_EQ(master->CurrentItem(), nullptr);
    EXPECT_TRUE(master->RunQueue().empty());
    EXPECT_TRUE(master->ItemsUnderExchange().empty());
    // The answer buffer outlives the item, so the server's answer can still arrive and the close
    // has to cope with having no item to give it to.
    exchange.answer->AddStr(Listing("TRACE", "3"));
    master->LinkClosed(3, exchange);
    EXPECT_EQ(master->HttpStepNo(), THttpStep::Idle);
    // These ticks would reach the freed item if the master still held a pointer to it.
    Pass(3);
}

// ---- FTP ----

namespace {

// One command as the master gave it. It is copied out because the session uses a single TFtpStep
// throughout and each call overwrites it.
struct TFtpSeen {
    std::uint16_t step;
    TFtpCommand command;
    std::string argument;
};

} // namespace

class SynchroFtpTest : public SynchroTest {
protected:
    // Runs the session from step 0: every command answered with the result the test gives for it (success
    // otherwise) and a SIZE with `size`; stops at the end of the session or after 100 steps.
    std::vector<TFtpSeen> Session(std::int64_t size, std::function<std::uint8_t(TFtpCommand, int)> resultOf = {})
    {
        // The protocol is set before the start and before the exchange, so that the master walks
        // the FTP table and not the HTTP steps.
        master->SetProtocol(kProtocolFTP);
        if (!root->Started()) Start();
        EXPECT_EQ(master->StartExchange(nullptr), 0);
        corvane::TSynchroHttpExchange exchange;
        master->LinkOpened(exchange);
        std::vector<TFtpSeen> seen;
        // The same object goes both ways: it brings back the result of the last command and
        // receives the next one. It must therefore live outside the loop.
        TFtpStep step;
        // Counts the uses of each command from 1, so a test can fail the first PORT and let the
        // second pass.
        std::map<TFtpCommand, int> counts;
        // The limit ends a session that never reaches QUIT; the callers then see it in the list of
        // commands.
        for (int i = 0; i < 100; ++i) {
            master->LinkFtpStep(step);
            // Steps without a command are walked through but not recorded, so the lists compared
            // by the tests hold real commands alone.
            if (step.command != TFtpCommand::Nothing)
                seen.push_back({ static_cast<std::uint16_t>(step.step), step.command, step.argument });
            if (step.command == TFtpCommand::QUIT) break;
            step.result = 0;
            // The size travels as text, as in a server's reply.
            if (step.command == TFtpCommand::SIZE) step.sizeArgument = std::to_string(size);
            if (step.command == TFtpCommand::RETR) {
                // The step names the node that takes the file. The bytes must be in its buffer
                // before the next call, because that call is where the master sees the transfer as
                // done.
                EXPECT_EQ(step.dataNode, "TmpData");
                master->ChildByName("Cnx")->ChildByName("TmpData")->As<TNodVarBLOB>()->Buffer()->AddStr("file bytes");
            }
            if (resultOf && step.command != TFtpCommand::Nothing)
                step.result = resultOf(step.command, ++counts[step.command]);
        }
        master->LinkClosed(3, exchange);
        return seen;
    }
};

TEST_F(SynchroFtpTest, ADownloadWalksTheStepTable)
{
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
    (void)master->SetPropText(M::kSrcPath, "/data/");
    const auto seen = Session(2048);
    // The CWD argument joins the master's source path "/data/" to the item's "Trace/Site1/". REST
    // 0 asks for the file from its first byte.
    const std::vector<std::pair<TFtpCommand, std::string>> expected = {
        { TFtpCommand::CWD, "/data/Trace/Site1/" },
        { TFtpCommand::SIZE, "Temp.TRA" },
        { TFtpCommand::PORT, "" },
        { TFtpCommand::REST, "0" },
        { TFtpCommand::RETR, "Temp.TRA" },
        { TFtpCommand::QUIT, "" },
    };
    // Both lists are indexed together below, so their lengths must agree first.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].command, expected[i].first) << i;
        EXPECT_EQ(seen[i].argument, expected[i].second) << i;
    }
    // The size is the one SIZE reported; the transfer itself brought just the 10 bytes of "file
    // bytes".
    EXPECT_EQ(item->remoteSize, 2048);
    EXPECT_EQ(item->data, std::vector<std::string> { "file bytes" });
    EXPECT_FALSE(link.enabled) << "a session past its first steps ends with the master switched off";
    EXPECT_FALSE(master->GetBool());
}

TEST_F(SynchroFtpTest, FailuresOfSizeAndPortAndAFatalReply)
{
    // SIZE of 0 while not uploading fails the item.
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/");
    auto seen = Session(0);
    EXPECT_TRUE(item->failed);
    EXPECT_EQ(seen.back().command, TFtpCommand::QUIT);

    // A failed PORT is asked again.
    item->failed = false;
    // Result 2 on the first PORT is a failure that may be repeated, unlike the 1 used further
    // down. The second PORT succeeds and the download goes on to its data.
    seen = Session(10, [](TFtpCommand command, int count) -> std::uint8_t {
        return command == TFtpCommand::PORT && count == 1 ? 2 : 0;
    });
    int ports = 0;
    for (const TFtpSeen& s : seen) ports += s.command == TFtpCommand::PORT;
    EXPECT_EQ(ports, 2);
    EXPECT_EQ(item->data.size(), 1U);

    // A fatal reply ends the session at once.
    item->position = 0;
    // The download above has moved the item on, so its position and local size go back to 0 to
    // give it something to fetch again.
    item->localSize = 0;
    seen = Session(10, [](TFtpCommand command, int) -> std::uint8_t { return command == TFtpCommand::CWD ? 1 : 0; });
    // CWD and QUIT are all that is left: after the fatal reply neither SIZE nor a transfer is
    // tried.
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].command, TFtpCommand::QUIT);
}

// ---- lookups ----

TEST_F(SynchroTest, ItemsAreFoundByRemoteAndLocalPathAndByReference)
{
    (void)master->SetPropText(M::kDstPath, "C:\\Data\\");
    TTestItem* item = AddItem("SyncT1", "Temp.TRA", "Trace/Site1/");
    (void)item->SetPropText(TNodSynchro::kDstPath, "Site/[x^1]/");
    // This text takes the place of [x^1] in the item's local folder.
    master->SetParamText("North");
    Start();
    // The remote path is the source path and the file name together, compared without regard to
    // case. An existing item is returned although another kind was asked for.
    EXPECT_EQ(SynchroFindOrCreateItem(*master, "trace/site1/temp.tra", "", TSynchroKind::Journal), item);
    EXPECT_EQ(SynchroFindOrCreateItem(*master, "Trace/Other.TRA", "", TSynchroKind::Journal), nullptr)
        << "a journal item is never made";
    // The master's folder, the item's folder and the file name are joined, and the forward slashes
    // of the item's folder become backslashes.
    EXPECT_EQ(item->LocalPath("North"), "C:\\Data\\Site\\North\\Temp.TRA");
    EXPECT_EQ(SynchroFindItemByLocalPath(*master, "c:\\data\\site\\north\\temp.tra"), item);
    // The whole path has to match; the file name under the master's own folder is not enough.
    EXPECT_EQ(SynchroFindItemByLocalPath(*master, "C:\\Data\\Temp.TRA"), nullptr);

    const std::string reference = item->DisplayText();
    // The display text keeps [x^1] as it stands, while LocalPath puts the parameter text in its
    // place.
    EXPECT_EQ(reference, ":Syncro.SyncMP.SyncT1 (C:\\Data\\Site\\[x^1]\\Temp.TRA)");
    EXPECT_TRUE(SynchroIsReference(reference));
    // The node path ends at the first space, and the local path in brackets after it is left off.
    EXPECT_EQ(SynchroReferenceNodePath(reference), ":Syncro.SyncMP.SyncT1");
    // The path is worked out anew from the node that the reference names, which is why it has
    // North where the text in the brackets still has [x^1].
    EXPECT_EQ(SynchroResolveLocalPath(*root, reference), "C:\\Data\\Site\\North\\Temp.TRA");
    EXPECT_EQ(SynchroReferenceText(*root, reference), ":Trace/Site1/Temp.TRA");
    EXPECT_EQ(SynchroResolveLocalPath(*root, ":Syncro.SyncMP"), "") << "a reference to a non-item";
    EXPECT_EQ(SynchroReferenceText(*root, ":Nowhere x"), "");
    // Text that is not a reference comes back unchanged, so callers may pass a plain path or a
    // reference alike.
    EXPECT_EQ(SynchroResolveLocalPath(*root, "d:\\plain.TRA"), "d:\\plain.TRA");
}
