/*
 * Runs the request dialogue with no socket and no remote unit: the tests play the socket by
 * handing exchange slots to OnExplore and looking at what it writes into them. A change in the
 * mirror tree passes through OnMirrorEvent into a queue. An Idle call takes the oldest request out
 * and makes it the current one, and a Status, RepValue or RepQOD slot then answers it, so Idle has
 * to come before the answer. Transfers share that queue, one frame at a time, each queued by
 * Refresh once the frame before it is acknowledged.
 */
#include "unitforms/Telecom.h"

#include "kernel/K2QOD.h"
#include "support/FakeClock.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace {

using namespace TTelecomKind;

// A mirror of a small unit (":System" with "Identity" and "Struc.File", ":Ress.M1"), passive, its events
// handed to the dialogue, as the parametering window wires them.
class Telecom : public ::testing::Test {
protected:
    // The dialogue is made before the tree because the event callback dereferences m_fiche. The
    // callback reads that member at each event, so a test may put a new dialogue there and needs
    // only SetMirror to connect it again. The tree turns passive last, once its nodes exist.
    void SetUp() override
    {
        m_fiche = std::make_unique<TTelecomFiche>(m_hooks);
        m_owner = TNodRoot::Create(false, [this](TNodEvent& event) { m_fiche->OnMirrorEvent(event); });
        m_root = m_owner.get();
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        m_identity = TNod::Create(TNodVarString::StaticClass(), "Identity", *system);
        TNod* struc = TNod::Create(TNodFolder::StaticClass(), "Struc", *system);
        m_file = TNod::Create(TNodVarString::StaticClass(), "File", *struc);
        TNod* ress = TNod::Create(TNodFolder::StaticClass(), "Ress", *m_root);
        m_m1 = TNod::Create(TNodVarLong::StaticClass(), "M1", *ress);
        m_root->Command(TNodCommand::MakePassive);
        m_fiche->SetMirror(m_root);
    }

    // One idle call of the socket: the request it would send now (kind 0: nothing).
    TQopExchange Idle(TStatus status = TStatus::Ok)
    {
        // The slot works in both directions: it goes in as Idle with the outcome of the previous
        // send, and OnExplore overwrites it with the request to send. Passing TimeOut tells the
        // dialogue that its last request got no answer.
        TQopExchange slot;
        slot.status = status;
        slot.kind = TQopExchangeKind::Idle;
        m_fiche->OnExplore(slot);
        return slot;
    }
    void Status(std::uint8_t code)
    {
        // Carries no path: the code applies to the request taken by the last Idle. Code 0 accepts
        // it, code 2 says that the unit doesn't have the node.
        TQopExchange slot;
        slot.kind = TQopExchangeKind::Status;
        slot.byte = code;
        m_fiche->OnExplore(slot);
    }
    std::vector<std::string> QueuedText() const
    {
        // Gives kind, path, then the name if there is one, then "linked" when the request hangs on
        // another one, as in "ChildCreate :Ress M2". The numeric argument isn't part of the text,
        // so these comparisons don't check it.
        std::vector<std::string> list;
        for (const TTelecomRequest& r : m_fiche->Queued())
            list.push_back(std::string(TelecomKindName(r.kind)) + " " + r.path + (r.name.empty() ? "" : " " + r.name)
                + (r.link >= 0 ? " linked" : ""));
        return list;
    }

    TFakeClock m_clock;
    TTelecomFiche::THooks m_hooks;
    std::unique_ptr<TTelecomFiche> m_fiche;
    // Declared after m_fiche and so destroyed before it: events raised while the tree is torn down
    // still find a live dialogue.
    TNodRootOwner m_owner;
    TNodRoot* m_root = nullptr;
    TNod* m_identity = nullptr;
    TNod* m_file = nullptr;
    TNod* m_m1 = nullptr;
};

} // namespace

TEST_F(Telecom, TheRingHoldsNinetyNineRequestsAndTakesOneMoreAfterATake)
{
    // R0 to R98 fill the queue and R99 is refused. Taking R0 frees one place, which R99 then gets,
    // and R100 is refused again.
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(m_fiche->QueueRequest(GetValue, ":R" + std::to_string(i), false));
    EXPECT_FALSE(m_fiche->QueueRequest(GetValue, ":R99", false));
    ASSERT_TRUE(m_fiche->TakeRequest());
    EXPECT_EQ(m_fiche->Current().path, ":R0");
    EXPECT_TRUE(m_fiche->QueueRequest(GetValue, ":R99", false));
    EXPECT_FALSE(m_fiche->QueueRequest(GetValue, ":R100", false));
    // Around the ring and back: order kept.
    for (int i = 1; i < 100; ++i) {
        ASSERT_TRUE(m_fiche->TakeRequest());
        EXPECT_EQ(m_fiche->Current().path, ":R" + std::to_string(i));
    }
    // A take from an empty queue fails and also resets the current request to None, so the last
    // path taken doesn't linger as if it were in flight.
    EXPECT_FALSE(m_fiche->TakeRequest());
    EXPECT_EQ(m_fiche->Current().kind, None);
}

TEST_F(Telecom, ACreationCountsAsQueuedForTheChildUntilItsFamilyReadIsTaken)
{
    EXPECT_FALSE(m_fiche->IsQueued("", None));
    // The request holds the parent's path and the child's name apart. IsQueued has to join them to
    // answer for ":Ress.M2", a node that isn't in the mirror yet.
    ASSERT_TRUE(m_fiche->QueueRequest(ChildCreate, ":Ress", false, "M2", 771));
    ASSERT_TRUE(m_fiche->QueueRequest(GetClassFamille, ":Ress", true));
    // None as the kind matches a request of another kind, here ChildCreate, and the path is
    // compared without regard to case.
    EXPECT_TRUE(m_fiche->IsQueued(":ress.m2", None));
    EXPECT_TRUE(m_fiche->IsQueued(":Ress.M2", ChildCreate));
    EXPECT_FALSE(m_fiche->IsQueued(":Ress.M3", None));
    ASSERT_TRUE(m_fiche->TakeRequest()); // the creation is sent; its family read still links to it
    EXPECT_TRUE(m_fiche->IsQueued(":Ress.M2", ChildCreate));
    // Taking the linked family read ends the creation's claim on the child, though no answer has
    // come in.
    ASSERT_TRUE(m_fiche->TakeRequest());
    EXPECT_FALSE(m_fiche->IsQueuedAny(":Ress.M2"));
}

TEST_F(Telecom, MirrorChangesBecomeRequests)
{
    // The write is queued ahead of its read-back, and the node is counted as written until a read
    // brings its value back or the queue is cleared.
    ASSERT_TRUE(m_identity->SetValueText("Station 7"));
    EXPECT_EQ(
        QueuedText(), (std::vector<std::string> { "PutValue :System.Identity", "GetValue :System.Identity linked" }));
    EXPECT_EQ(m_fiche->WrittenCount(), 1u);
    m_fiche->ClearRequests();

    // A transfer node's value goes without a read-back.
    ASSERT_TRUE(m_file->SetValueText("frame"));
    EXPECT_EQ(QueuedText(), (std::vector<std::string> { "PutValue :System.Struc.File" }));
    m_fiche->ClearRequests();

    // PostEvent only announces a change: M1 keeps its place and name after the Kill and Rename
    // events, so the later events can still use it. Event codes are the request kinds themselves.
    m_root->PostEvent(m_root->FindPath(":Ress"), ChildCreate, 771, "M2");
    m_root->PostEvent(m_m1, Kill, 0, {});
    m_root->PostEvent(m_m1, Rename, 0, "Pump");
    m_root->PostEvent(m_m1, MoveLast, 0, {});
    m_root->PostEvent(m_m1, PublicSet, 0, {});
    m_root->PostEvent(m_root, GetClassStructure, 0, {});
    m_root->PostEvent(m_m1, 0, 0, {});
    // Six events give eleven requests and code 0 gives none. Creating, killing, renaming or moving
    // a child alters the parent's list, so the parent's family is read again; PublicSet touches
    // one node, so only that node's class is read.
    EXPECT_EQ(QueuedText(),
        (std::vector<std::string> {
            "ChildCreate :Ress M2",
            "GetClassFamille :Ress linked",
            "Kill :Ress.M1",
            "GetClassFamille :Ress linked",
            "Rename :Ress.M1 Pump",
            "GetClassFamille :Ress linked",
            "MoveLast :Ress.M1",
            "GetClassFamille :Ress linked",
            "PublicSet :Ress.M1",
            "GetClass :Ress.M1 linked",
            "GetClassStructure :",
        }));
}

// Pairs each request kind with the exchange state the socket must see. The three class reads share
// state 7. The tree edits share state 13 and are told apart by the action byte, which repeats the
// request kind; for the other kinds that byte is 0.
TEST_F(Telecom, RequestsGoOutAsTheExchangeStatesOfTheSocket)
{
    struct TSendCase {
        std::uint8_t kind;
        std::uint16_t state;
        std::uint8_t action;
    };
    const std::vector<TSendCase> cases = {
        { GetClass, 7, 0 },
        { GetClassFamille, 7, 0 },
        { GetClassStructure, 7, 0 },
        { GetValue, 10, 0 },
        { GetValueFamille, 9, 0 },
        { GetValueStructure, 8, 0 },
        { PutValue, 12, 0 },
        { Rename, 13, Rename },
        { ChildCreate, 13, ChildCreate },
        { PublicClear, 13, PublicClear },
    };
    // Nothing answers these requests, yet each pass gets its own one: an Idle with status Ok moves
    // on to the next request in the queue. The slot also brings the mirror node found for the
    // path.
    for (const TSendCase& c : cases) {
        SCOPED_TRACE(TelecomKindName(c.kind));
        ASSERT_TRUE(m_fiche->QueueRequest(c.kind, ":Ress.M1", false, "Name", 771));
        const TQopExchange slot = Idle();
        EXPECT_EQ(slot.kind, c.state);
        EXPECT_EQ(slot.byte, c.action);
        EXPECT_EQ(slot.path, ":Ress.M1");
        EXPECT_EQ(slot.name, "Name");
        EXPECT_EQ(slot.argument, 771);
        EXPECT_EQ(slot.node, m_m1);
    }
}

TEST_F(Telecom, ARequestIsSentFourTimesAtMostThenTheNextOneGoes)
{
    // Two requests are queued so that giving up on the first can be seen: the path in the slot
    // changes to the second.
    ASSERT_TRUE(m_fiche->QueueRequest(GetValue, ":Ress.M1", false));
    ASSERT_TRUE(m_fiche->QueueRequest(GetValue, ":System.Identity", false));
    EXPECT_EQ(Idle().path, ":Ress.M1");
    // One send and three resends make the four. Resends 1 to 3 repeat the path and show the
    // counter at 1, 2 and 3; the fourth time-out drops the request.
    for (int resend = 1; resend <= 3; ++resend) {
        const TQopExchange slot = Idle(TStatus::TimeOut);
        EXPECT_EQ(slot.path, ":Ress.M1") << "resend " << resend;
        EXPECT_EQ(m_fiche->RetryCounter(), resend);
    }
    EXPECT_EQ(Idle(TStatus::TimeOut).path, ":System.Identity");
    EXPECT_EQ(m_fiche->RetryCounter(), 0) << "spent retries before a last request reset the counter";
    // The counter never wraps to 0 (which would read as "nothing in flight").
    for (int i = 0; i < 300; ++i) (void)Idle(TStatus::TimeOut);
    // 300 time-outs are more than a byte can count: a counter that wrapped would stand at 44,
    // while this one stops at 255.
    EXPECT_EQ(m_fiche->RetryCounter(), 255);
}

// The retry counter is above 0 when the operator's write arrives, so the late Ok has to settle the
// old read alone. If it cleared the queue as well, the new value would never reach the unit.
TEST_F(Telecom, AStatusOkAfterATimeOutKeepsTheOperatorsQueuedWrites)
{
    ASSERT_TRUE(m_fiche->QueueRequest(GetValue, ":Ress.M1", false));
    (void)Idle();
    (void)Idle(TStatus::TimeOut);
    ASSERT_TRUE(m_identity->SetValueText("Station 8"));
    Status(0);
    EXPECT_EQ(m_fiche->RetryCounter(), 0);
    EXPECT_EQ(
        QueuedText(), (std::vector<std::string> { "PutValue :System.Identity", "GetValue :System.Identity linked" }));
    // A status Ok with nothing in flight changes nothing.
    Status(0);
    // Still the write and its read-back: a second Ok has no request to settle and must not take
    // either of them for its own.
    EXPECT_EQ(m_fiche->QueuedCount(), 2);
}

TEST_F(Telecom, NotFoundRemovesTheNodeFromTheMirror)
{
    ASSERT_TRUE(m_fiche->QueueRequest(GetValue, ":Ress.M1", false));
    (void)Idle();
    // The code refers to ":Ress.M1", the path of the request in flight. The node leaves the tree
    // here, so the checks look it up by path and no longer use m_m1.
    Status(2);
    EXPECT_EQ(m_root->FindPath(":Ress.M1"), nullptr);
    // A status for a path the mirror no longer holds is ignored.
    Status(2);
    EXPECT_NE(m_root->FindPath(":Ress"), nullptr);
}

TEST_F(Telecom, AValueReadBackConfirmsTheWrittenValueAndQueuesNothing)
{
    std::vector<std::string> confirmed;
    // The hook is set before the dialogue is built with it. The SetUp callback then delivers
    // mirror events to the new dialogue, which needs the mirror set again.
    m_hooks.valueConfirmed = [&](TNod& node) { confirmed.push_back(node.GetName()); };
    m_fiche = std::make_unique<TTelecomFiche>(m_hooks);
    m_fiche->SetMirror(m_root);
    ASSERT_TRUE(m_identity->SetValueText("Station 9"));
    EXPECT_EQ(Idle().kind, TQopExchangeKind::WriteValue);
    Status(0);
    EXPECT_EQ(Idle().kind, TQopExchangeKind::ReadValue);
    // The answer takes the same route as one from the unit and changes the mirror node. That
    // change must not count as an operator's edit, or each read-back would start another write.
    TQopExchange answer;
    answer.kind = TQopExchangeKind::RepValue;
    answer.path = ":System.Identity";
    answer.value.type = TQodType::String;
    answer.value.text = "Station 9";
    m_fiche->OnExplore(answer);
    EXPECT_EQ(m_identity->GetValueText(), "Station 9");
    EXPECT_EQ(confirmed, (std::vector<std::string> { "Identity" }));
    EXPECT_EQ(m_fiche->QueuedCount(), 0) << "an applied answer queues no write";
    EXPECT_EQ(m_fiche->WrittenCount(), 0u);
}

TEST_F(Telecom, ProgressReportsOfLargeValuesReachTheMonitor)
{
    TQopExchange slot;
    slot.kind = TQopExchangeKind::Progress;
    slot.progress = 30;
    m_fiche->OnExplore(slot);
    slot.progress = 50;
    m_fiche->OnExplore(slot);
    // Reports of 30 and 50 add no line. The jump to 250 does, and its text shows the previous
    // report and the new one, "50 -> 250". The first eight characters of a memo line are skipped
    // in the comparison.
    EXPECT_TRUE(m_fiche->Memo().empty());
    slot.progress = 250;
    m_fiche->OnExplore(slot);
    ASSERT_EQ(m_fiche->Memo().size(), 1u);
    EXPECT_EQ(m_fiche->Memo()[0].substr(8), "    P 50 -> 250");
    EXPECT_EQ(m_fiche->LastProgress(), 0) << "above 100 the window shows none";
    // Only the upper side is cut to 0: a large negative report is kept as it came.
    slot.progress = -2000000000;
    m_fiche->OnExplore(slot);
    EXPECT_EQ(m_fiche->LastProgress(), -2000000000);
}

TEST_F(Telecom, IdleCallsPollTheShownNodeAndPingWhenNothingIsShown)
{
    TNod* shown = nullptr;
    // The hook captures the local by reference, so assigning shown later changes what the dialogue
    // polls without building it again.
    m_hooks.nextWatchedNode = [&] { return shown; };
    m_fiche = std::make_unique<TTelecomFiche>(m_hooks);
    m_fiche->SetMirror(m_root);
    // The first ping waits 5 s after the dialogue was made.
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Idle);
    m_clock.Advance(5000);
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Ping);
    // No time has passed since the ping, so this call sends nothing; the next ping is due once 2 s
    // have gone by.
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Idle);
    m_clock.Advance(2000);
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Ping);
    shown = m_m1;
    // Polling takes two calls: the first finds the queue empty, queues the family read of the
    // shown node and sends nothing, and the next one sends it. The ping gives way to this polling.
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Idle);
    EXPECT_EQ(QueuedText(), (std::vector<std::string> { "GetValueFamille :Ress.M1" }));
    EXPECT_EQ(Idle().kind, TQopExchangeKind::ReadQODChildren);
}

TEST_F(Telecom, AnEmptyMirrorAsksForTheWholeStructureAgain)
{
    m_root->FreeChildren();
    // 6 s is past the 5 s wait for the first ping. The same Idle call sends the ping and, finding
    // the mirror without children, queues the structure read for a later call.
    m_clock.Advance(6000);
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Ping);
    EXPECT_EQ(QueuedText(), (std::vector<std::string> { "GetClassStructure :" }));
}

TEST_F(Telecom, AStructureTravelsOneAcknowledgedFrameAtATimeThenTheStructureIsReadAgain)
{
    // The 100 bytes travel as 46, 46 and 8. With two address bytes and a length byte the frames
    // count 49, 49 and 11; the end frame has 6 bytes and its length byte, 7. The total is 116.
    auto body = std::make_unique<TBuffer>(100, 16);
    for (int i = 0; i < 100; ++i) body->AddByte(static_cast<std::uint8_t>(i));
    std::string fault;
    ASSERT_TRUE(m_fiche->StartTransfer(*body, m_file, TImageKind::Structure, TFrameLink::Local, fault));
    EXPECT_EQ(m_fiche->TransferSize(),
        49u + 49u + 11u + 7u); // three data frames and the end frame, each with its length byte
    std::vector<std::string> sent;
    // Refresh queues a frame and sets the retry counter to 1, which marks it as in flight. Idle
    // sends it and Status 0 brings the counter back to 0; without that the next Refresh would
    // queue nothing.
    for (int frame = 0; frame < 4; ++frame) {
        m_fiche->Refresh();
        EXPECT_EQ(m_fiche->RetryCounter(), 1);
        m_fiche->Refresh(); // no second frame while one is in flight
        EXPECT_EQ(QueuedText(), (std::vector<std::string> { "PutValue :System.Struc.File" }));
        const TQopExchange slot = Idle();
        ASSERT_EQ(slot.kind, TQopExchangeKind::WriteValue);
        // The frame is the text value of the target node, so it has to be read before the
        // acknowledgement: the last one removes m_file together with the rest of the mirror.
        sent.push_back(m_file->GetValueText());
        Status(0);
        EXPECT_EQ(m_fiche->RetryCounter(), 0);
    }
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].size(), 48u);
    // The end frame has FFFF in place of an address, then the length 100 as 64 00, low byte first,
    // then the two CRC bytes.
    EXPECT_EQ(sent[3], std::string("\xFF\xFF\x64\x00\xEB\x2B", 6));
    // The last acknowledgement empties the mirror and reads the structure again.
    EXPECT_TRUE(m_fiche->StructureReloading());
    EXPECT_EQ(m_root->ChildCount(), 0u);
    EXPECT_EQ(QueuedText(), (std::vector<std::string> { "GetClassStructure :" }));
    EXPECT_EQ(m_fiche->TransferProgress(), m_fiche->TransferSize());
    // The transfer is checked as over after one more Refresh, which follows the last
    // acknowledgement.
    m_fiche->Refresh();
    EXPECT_FALSE(m_fiche->InTransfer());
}

TEST_F(Telecom, AnImageThatGivesNoFrameIsNotSent)
{
    auto text = std::make_unique<TBuffer>(64, 16);
    // The bytes before the checksum add up to 200 (0xC8), so a matching checksum would be 0x38
    // where this record has 00.
    text->AddStr(":10004000000102030405060708090A0B0C0D0E0F00\r\n"); // a wrong checksum
    std::string fault;
    EXPECT_FALSE(m_fiche->StartTransfer(*text, m_file, TImageKind::Firmware, TFrameLink::Local, fault));
    // The fault text names the line of the image, counted from 1, and the refused image leaves no
    // transfer for Refresh to go on with.
    EXPECT_EQ(fault, "Fichier Incompatible (ligne 1)");
    EXPECT_FALSE(m_fiche->InTransfer());
    m_fiche->Refresh();
    EXPECT_EQ(m_fiche->QueuedCount(), 0);
}

TEST_F(Telecom, ATransferEndsWhenItsTargetGoesOrTheLinkCloses)
{
    auto body = std::make_unique<TBuffer>(200, 16);
    body->AddStr(std::string(200, 'x'));
    std::string fault;
    ASSERT_TRUE(m_fiche->StartTransfer(*body, m_file, TImageKind::Structure, TFrameLink::Local, fault));
    m_fiche->Refresh();
    // Freeing the target ends the transfer at once, before the next Refresh. That Refresh must
    // then do nothing, as the node it would write to is gone.
    m_file->Parent()->FreeChild(*m_file);
    EXPECT_FALSE(m_fiche->InTransfer());
    m_fiche->Refresh();

    TNod* struc = m_root->FindPath(":System.Struc");
    TNod* file = TNod::Create(TNodVarString::StaticClass(), "File", *struc);
    // A second transfer can start after the first was cut off. This one has a live target, so it's
    // the closing of the socket that ends it.
    ASSERT_TRUE(m_fiche->StartTransfer(*body, file, TImageKind::Structure, TFrameLink::Modem, fault));
    m_fiche->OnSocketOpened();
    m_fiche->OnSocketClosed();
    EXPECT_FALSE(m_fiche->InTransfer());
    EXPECT_EQ(m_fiche->QueuedCount(), 0);
    EXPECT_FALSE(m_fiche->IsConnected());
}

TEST_F(Telecom, LoaderReportsAndTheirTexts)
{
    m_fiche->OnLoaderReport(42, 0x0302);
    EXPECT_EQ(m_fiche->LastProgress(), 42);
    // The literal is split because a hex escape takes in every hex digit after it: joined up, the
    // "c" of "chargement" would become part of \xE9.
    EXPECT_EQ(LoaderPhaseText(m_fiche->LoaderPhase()),
        "T\xE9l\xE9"
        "chargement Local");
    EXPECT_EQ(LoaderStatusText(m_fiche->LoaderPhaseStatus()), "correct");
    EXPECT_EQ(LoaderPhaseText(9), "attente");
    EXPECT_EQ(LoaderStatusText(5), "Erreur");
}

TEST_F(Telecom, TheMemoKeepsWhatItsHeightShows)
{
    m_fiche->SetMemoHeight(24);
    for (int i = 0; i < 5; ++i) m_fiche->MonitorLine(static_cast<TMonitorKind>(i % 4), "line " + std::to_string(i));
    ASSERT_EQ(m_fiche->Memo().size(), 3u);
    EXPECT_EQ(m_fiche->Memo()[0].substr(8), " ## line 2");
    EXPECT_EQ(m_fiche->Memo()[1].substr(8), "    line 3");
    EXPECT_EQ(m_fiche->Memo()[2].substr(8), " TX line 4");
}

TEST_F(Telecom, RandomAnswersInEveryStateNeverBreakTheDialogue)
{
    // A constant seed makes a failing round come back on the next run of the same build.
    std::mt19937 random(102);
    TBuffer buffer(64, 64);
    for (int round = 0; round < 3000; ++round) {
        if (random() % 5 == 0)
            (void)m_fiche->QueueRequest(
                static_cast<std::uint8_t>(random() % 19), random() % 2 ? ":Ress.M1" : ":Gone", random() % 2);
        if (round % 7 == 0) (void)Idle(random() % 3 == 0 ? TStatus::TimeOut : TStatus::Ok);
        buffer.Clear();
        const int n = static_cast<int>(random() % 80);
        for (int i = 0; i < n; ++i) buffer.AddByte(static_cast<std::uint8_t>(random()));
        TQopExchange slot;
        // Answers arrive whether or not a request is in flight, with random bytes, at times
        // without a buffer, and for paths that may not exist. The dialogue must take them all and
        // leave the slot's status at Ok.
        slot.kind = static_cast<std::uint16_t>(1 + random() % 5);
        slot.byte = static_cast<std::uint8_t>(random());
        slot.buffer = random() % 4 == 0 ? nullptr : &buffer;
        slot.path = random() % 2 ? ":Ress.M1" : (random() % 2 ? ":" : ":Nowhere.X");
        slot.progress = static_cast<std::int32_t>(random());
        slot.value.type = static_cast<TQodType>(random() % 9);
        m_fiche->OnExplore(slot);
        EXPECT_EQ(slot.status, TStatus::Ok);
        m_fiche->Refresh();
        // An answer can empty the mirror. Without these two nodes the later rounds would have no
        // ":Ress.M1" to work on and would test little more than unknown paths.
        if (m_root->ChildCount() == 0) {
            TNod* ress = TNod::Create(TNodFolder::StaticClass(), "Ress", *m_root);
            TNod::Create(TNodVarLong::StaticClass(), "M1", *ress);
            m_root->Command(TNodCommand::MakePassive);
        }
    }
}

TEST_F(Telecom, ARemoteValueOfANodeTheMirrorLacksIsCreatedThenGivenItsValue)
{
    // The node is missing, so its value can't be set yet: it's held as pending under the path
    // while the creation and the family read are queued.
    m_fiche->SetRemoteValue(":Ress.Link1", 48, ":System.Identity");
    EXPECT_EQ(
        QueuedText(), (std::vector<std::string> { "ChildCreate :Ress Link1 linked", "GetClassFamille :Ress linked" }));
    EXPECT_TRUE(m_fiche->IsPendingValue(":ress.link1"));
    EXPECT_TRUE(m_fiche->IsQueued(":Ress.Link1", ChildCreate));
    EXPECT_TRUE(m_fiche->HasQueuedRequestUnder(*m_root->FindPath(":Ress")));
    EXPECT_FALSE(m_fiche->HasQueuedRequestUnder(*m_root->FindPath(":System")));
    // The creation and the family read go out; the family answer makes the node, which takes its value
    // (and that value change is sent).
    EXPECT_EQ(Idle().kind, TQopExchangeKind::Edite);
    Status(0);
    EXPECT_EQ(Idle().kind, TQopExchangeKind::ReadQODRecords);
    TBuffer answer(64, 64);
    // The records run from parent to children: Ress first, then M1 flagged as first child and
    // Link1 as last. The class code travels in attributeWord, which kQodHasWord marks as present.
    for (const auto& [flags, name, code] : std::vector<std::tuple<std::uint8_t, std::string, std::int32_t>> {
             { 0, "Ress", 2 }, { kQodFirstChild, "M1", 4 }, { kQodLastChild, "Link1", 7 } }) {
        QodValue record;
        record.treeFlags = flags;
        record.name = name;
        record.attributes = kQodHasWord | 0x01;
        record.attributeWord = static_cast<std::uint32_t>(code);
        record.type = code == 7 ? TQodType::String : TQodType::Nil;
        ASSERT_TRUE(QodAppend(answer, record, TQodAttributes::With));
    }
    TQopExchange slot;
    slot.kind = TQopExchangeKind::RepQOD;
    slot.path = ":Ress";
    slot.buffer = &answer;
    m_fiche->OnExplore(slot);
    TNod* link = m_root->FindPath(":Ress.Link1");
    ASSERT_NE(link, nullptr);
    // The answer gave Link1 a string record with no text, so this text can only be the pending
    // value. Unlike an imported value it's new to the unit, hence the write and read-back queued
    // below.
    EXPECT_EQ(link->GetValueText(), ":System.Identity");
    EXPECT_FALSE(m_fiche->IsPendingValue(":Ress.Link1"));
    EXPECT_EQ(QueuedText(), (std::vector<std::string> { "PutValue :Ress.Link1", "GetValue :Ress.Link1 linked" }));

    // Another class for an existing node: the node goes (Kill); class code 0 only removes it.
    m_fiche->ClearRequests();
    m_fiche->SetRemoteValue(":Ress.Link1", 0, "");
    EXPECT_EQ(QueuedText(), (std::vector<std::string> { "Kill :Ress.Link1" }));
    // The node leaves the mirror as soon as the Kill is queued, before the unit has replied.
    EXPECT_EQ(m_root->FindPath(":Ress.Link1"), nullptr);
}

TEST_F(Telecom, AFamilyReadConfirmsTheWrittenValuesOfTheNodesItBrings)
{
    std::vector<std::string> confirmed;
    m_hooks.valueConfirmed = [&](TNod& node) { confirmed.push_back(node.GetName()); };
    m_fiche = std::make_unique<TTelecomFiche>(m_hooks);
    m_fiche->SetMirror(m_root);
    ASSERT_TRUE(m_identity->SetValueText("Site Z"));
    EXPECT_EQ(m_fiche->WrittenCount(), 1u);
    m_fiche->ClearRequests(); // the read-back is dropped with the queue; nothing stays watched
    EXPECT_EQ(m_fiche->WrittenCount(), 0u);
    ASSERT_TRUE(m_identity->SetValueText("Site Y"));
    m_fiche->ClearRequests();
    // Puts the node back under watch without queuing a read of it, so only the family read can
    // confirm its value.
    m_fiche->WatchWrittenNode(*m_identity);
    ASSERT_TRUE(m_fiche->QueueRequest(GetValueFamille, ":System", false));
    EXPECT_EQ(Idle().kind, TQopExchangeKind::ReadQODChildren);
    // ":System" with its children Identity (the value written), Struc (with File).
    TBuffer answer(64, 64);
    // A record with no text is sent as Nil, which stands here for a node without a value.
    const auto add = [&](std::uint8_t flags, std::string_view name, std::string_view text) {
        QodValue record;
        record.treeFlags = flags;
        record.name = std::string(name);
        record.type = text.empty() ? TQodType::Nil : TQodType::String;
        record.text = std::string(text);
        ASSERT_TRUE(QodAppend(answer, record, TQodAttributes::With));
    };
    add(0, "System", "");
    add(kQodFirstChild, "Identity", "Site Y");
    add(kQodLastChild, "Struc", "");
    // File follows its parent Struc and has both flags, being its first and its last child.
    add(kQodFirstChild | kQodLastChild, "File", "");
    TQopExchange slot;
    slot.kind = TQopExchangeKind::RepQOD;
    slot.path = ":System";
    slot.buffer = &answer;
    m_fiche->OnExplore(slot);
    // Struc and File came in the same answer, but only the watched node is reported.
    EXPECT_EQ(confirmed, (std::vector<std::string> { "Identity" }));
    EXPECT_EQ(m_fiche->WrittenCount(), 0u);
    EXPECT_EQ(m_fiche->QueuedCount(), 0) << "the imported values queue nothing";
}
