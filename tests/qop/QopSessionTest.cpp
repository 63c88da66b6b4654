// The QOP handler and session on a fake line (every buffer sent kept, bytes pushed in), the peer's messages
// written and read by the test's own codec (tests/qop/QopFixtures.h), the fake clock for 15 s, 17 s and
// 120 s: identification and access, the requests a peer may make and their statuses, the sequence rules,
// time-outs with the escape, the inactivity of line channels, the traces that never show a password.

#include "qop/Mess_QOP.h"
#include "qop/QopFixtures.h"

namespace {

using qop_test::Header;
using qop_test::PStr;
using qop_test::TBytes;

TBytes Byte(std::uint8_t b) { return TBytes(1, static_cast<char>(b)); }
TBytes LongValue(std::int32_t v)
{
    // A QOD value record of a Long, standalone (both tree bits): header 0x34, big-endian value.
    const auto u = static_cast<std::uint32_t>(v);
    return Byte(0x34) + Byte(static_cast<std::uint8_t>(u >> 24)) + Byte(static_cast<std::uint8_t>(u >> 16))
        + Byte(static_cast<std::uint8_t>(u >> 8)) + Byte(static_cast<std::uint8_t>(u));
}
TBytes Edite(
    std::uint8_t sequence, std::uint8_t action, std::int32_t argument, std::string_view path, std::string_view text)
{
    const auto u = static_cast<std::uint32_t>(argument);
    return Header(9, sequence) + Byte(action) + Byte(static_cast<std::uint8_t>(u))
        + Byte(static_cast<std::uint8_t>(u >> 8)) + Byte(static_cast<std::uint8_t>(u >> 16))
        + Byte(static_cast<std::uint8_t>(u >> 24)) + PStr(path) + PStr(text);
}
TBytes Status(std::uint8_t sequence, std::uint8_t status) { return Header(15, sequence) + Byte(status); }

class QopSession : public TQopTest { };

TEST_F(QopSession, PingsFirstAndGoesIdleOnPong)
{
    Open();
    ASSERT_NE(Session(), nullptr);
    Run(500);
    EXPECT_TRUE(NewMessages().empty()) << "nothing before the start delay";
    Run(600);
    const auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    const auto header = static_cast<unsigned char>(sent[0][0]);
    EXPECT_EQ(header >> 4, 8);
    EXPECT_EQ(sent[0].substr(1), PStr("*") + PStr("") + PStr(""));
    EXPECT_EQ(Session()->State(), TQopState::Waiting);
    Arrive(qop_test::Single(Header(11, header & 15) + PStr("PEER") + Byte(0)));
    EXPECT_EQ(Session()->State(), TQopState::Idle);
    EXPECT_EQ(Session()->PeerName(), "PEER");
    EXPECT_EQ(Session()->PingState(), 1);
}

TEST_F(QopSession, AdminLoginServesReadsWritesAndEdits)
{
    Open();
    AnswerFirstPing();
    EXPECT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
    EXPECT_EQ(Session()->Access(), 2);
    EXPECT_EQ(Session()->BoundNode(), admin);

    // ReadValue: a value record with both tree bits, the request's sequence.
    EXPECT_EQ(Ask(Header(3, 4) + PStr(":Plant.Level")), Header(13, 4) + LongValue(42));
    // WriteValue changes the node.
    EXPECT_EQ(Ask(Header(4, 5) + PStr(":Plant.Level") + LongValue(-7)), Status(5, 0));
    EXPECT_EQ(level->GetLong(), -7);
    // Edite renames a node.
    EXPECT_EQ(Ask(Edite(6, 3, 0, ":Plant.Level", "Height")), Status(6, 0));
    EXPECT_EQ(plant->ChildByName("Height"), level);
    // ReadQOD with S: the node and its direct children, value records.
    const TBytes children = Ask(Header(1, 7) + Byte(0x40) + PStr(":Plant"));
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(children.substr(0, 2), Header(14, 7) + Byte(0x40));
    {
        TBuffer records;
        records.AddStr(children.substr(2));
        records.Seek(0);
        int count = 0;
        QodValue value;
        while (QodRead(records, value)) ++count;
        EXPECT_EQ(count, 3); // Plant, Height, Hidden
    }
    // ReadQOD with R: full records carry the names.
    const TBytes full = Ask(Header(1, 8) + Byte(0x80) + PStr(":Plant"));
    EXPECT_NE(full.find("Height"), std::string::npos);
    EXPECT_NE(full.find("Hidden"), std::string::npos);
}

struct TStatusCase {
    const char* name;
    bool login;
    TBytes request; // sequence 9
    TBytes answer;
};

TEST_F(QopSession, RequestsAnsweredWithTheirStatus)
{
    Open();
    AnswerFirstPing();
    (void)PeerLogin(""); // identified, no login: access 1
    const std::vector<TStatusCase> cases {
        { "ReadValue without login", false, Header(3, 9) + PStr(":Plant.Level"), Status(9, 3) },
        { "WriteValue without login", false, Header(4, 9) + PStr(":Plant.Level") + LongValue(1), Status(9, 3) },
        { "Edite without login", false, Edite(9, 3, 0, ":Plant.Level", "X"), Status(9, 3) },
        { "ReadQOD without login", false, Header(1, 9) + Byte(0) + PStr(":Plant"), Status(9, 3) },
        { "QOPImport without a subscription directory", false, Header(4, 9) + PStr("QOPImport") + LongValue(1),
            Status(9, 3) },
        { "ReadValue of an unpublished node", true, Header(3, 9) + PStr(":Plant.Hidden"), Status(9, 2) },
        { "ReadValue of no node", true, Header(3, 9) + PStr(":Plant.Nothing"), Status(9, 2) },
        { "ReadQOD of no node", true, Header(1, 9) + Byte(0) + PStr(":Nowhere"), Status(9, 2) },
        { "Edite GetClass is not served", true, Edite(9, 10, 0, ":Plant.Level", ""), Status(9, 8) },
        { "Edite action 19", true, Edite(9, 19, 0, ":Plant.Level", ""), Status(9, 8) },
        { "Edite cut short", true, Header(9, 9) + Byte(3) + Byte(0), Status(9, 8) },
        { "ReadValue whose path runs past the end", true,
            Header(3, 9)
                + "\x05"
                  "ab",
            Status(9, 8) },
        { "a header alone is no message", true, Header(3, 9), "" },
        { "WriteValue without a value", true, Header(4, 9) + PStr(":Plant.Level"), Status(9, 8) },
        { "WriteValue of a string to a Long", true, Header(4, 9) + PStr(":Plant.Level") + Byte(0x37) + PStr("12"),
            Status(9, 0) },
        { "Kill of a property the tree made", true, Edite(9, 2, 0, ":LAN.PEER.Protocol", ""), Status(9, 3) },
        { "Kill of the connection carrying the session", true, Edite(9, 2, 0, ":LAN.PEER", ""), Status(9, 3) },
        { "ChildCreate of an unknown class", true, Edite(9, 1, 987654, ":Plant", "New"), Status(9, 3) },
        { "Agent request to a node that is no agent", true, Header(10, 9) + Byte(1) + PStr(":Plant.Level"),
            Status(9, 2) },
    };
    bool loggedIn = false;
    for (const TStatusCase& c : cases) {
        if (c.login && !loggedIn) {
            ASSERT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
            loggedIn = true;
        }
        EXPECT_EQ(Ask(c.request), c.answer) << c.name;
    }
    EXPECT_EQ(level->GetLong(), 12);
    // The reserved codes get no answer.
    for (std::uint8_t code : { 5, 6, 7, 12 }) EXPECT_EQ(Ask(Header(code, 1) + "xx"), "") << int(code);
}

TEST_F(QopSession, LoginRulesAndMasking)
{
    Open();
    AnswerFirstPing();
    // A guest (level 1) and a wrong password: refused, access stays 1.
    EXPECT_EQ(PeerLogin("Gus:guest"), 3);
    EXPECT_EQ(Session()->Access(), 1);
    EXPECT_EQ(PeerLogin("Admin:wrong"), 3);
    EXPECT_EQ(Session()->Access(), 1);
    // A Ping without login binds to the site named like the sender when it asks for no login ...
    monitor.clear();
    (void)NewMessages();
    Arrive(qop_test::Single(Header(8, 2) + PStr("UNIT1") + PStr("") + PStr("")));
    EXPECT_EQ(NewMessages().back().back(), '\0');
    EXPECT_EQ(Session()->BoundNode(), unit);
    EXPECT_EQ(Session()->Access(), 1);
    // ... never to one that has a login and password: Pong 3.
    Arrive(qop_test::Single(Header(8, 3) + PStr("LOCKED") + PStr("") + PStr("")));
    EXPECT_EQ(NewMessages().back().back(), '\x03');
    EXPECT_EQ(Session()->BoundNode(), nullptr);
    // An older peer's Ping (the name and two bytes) is held to the same rule.
    Arrive(qop_test::Single(Header(8, 4) + PStr("LOCKED") + "\x01\x01"));
    EXPECT_EQ(NewMessages().back().back(), '\x03');
    // The password of a login never reaches the monitor.
    EXPECT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
    for (const std::string& line : monitor) EXPECT_EQ(line.find(kAdminPassword), std::string::npos) << line;
    EXPECT_TRUE(Logged("PEER|Admin:****|"));
}

TEST_F(QopSession, SequenceNumbersRunOnAndCarryToTheNextSession)
{
    commContext.qopNextSequence = 14;
    Open();
    Run(1100);
    auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(sent[0][0]) & 15, 15) << "the first request is the global value + 1";
    Arrive(qop_test::Single(Header(11, 15) + PStr("PEER") + Byte(0)));
    // The next request after 15 carries 0; a session closing with 0 leaves 1 for the next.
    Session()->SendReadValue(":X");
    sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(sent[0][0]), 3 * 16 + 0);
    cnx->SetStatus(TRunState::Stop);
    Run(20);
    EXPECT_EQ(commContext.qopNextSequence, 1);
}

TEST_F(QopSession, ForeignSequenceLeavesTheRequestWaiting)
{
    Open();
    AnswerFirstPing();
    Session()->SendReadValue(":Plant.Level");
    const auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    const std::uint8_t sequence = static_cast<unsigned char>(sent[0][0]) & 15;
    Arrive(qop_test::Single(Status(static_cast<std::uint8_t>((sequence + 1) & 15), 0)));
    EXPECT_EQ(Session()->State(), TQopState::Waiting);
    EXPECT_TRUE(Logged("## Error QOP_Status"));
    Arrive(qop_test::Single(Header(13, sequence) + LongValue(5)));
    EXPECT_EQ(Session()->State(), TQopState::Idle);
}

TEST_F(QopSession, SilentPeerGetsTheEscapeThenTheSessionCloses)
{
    Open();
    Run(1100);
    ASSERT_EQ(NewMessages().size(), 1u);
    const std::size_t before = net->sent.size();
    Run(14700);
    EXPECT_EQ(net->sent.size(), before) << "no time-out before 15 s";
    Run(400);
    ASSERT_GT(net->sent.size(), before);
    EXPECT_EQ(net->sent[before], TBytes("  \x1bW20"));
    EXPECT_TRUE(Logged("## Error Time-Out of "));
    // 2 s pause, then a new Ping.
    (void)NewMessages();
    Run(1700);
    EXPECT_TRUE(NewMessages().empty());
    Run(500);
    const auto again = NewMessages();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(again[0][0]) >> 4, 8);
    // The third time-out closes the session with 13.
    TNetSocket* session = Session();
    ASSERT_NE(session, nullptr);
    Run(2 * 17500 + 1000);
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(cnx->Error(), TStatus::TimeOut);
}

TEST_F(QopSession, LongAnswerArrivingSlowlyNeverTimesOut)
{
    Open();
    AnswerFirstPing();
    Session()->SendReadQOD(":Big", 0);
    const auto sent = NewMessages();
    const std::uint8_t sequence = static_cast<unsigned char>(sent[0][0]) & 15;
    // 40 KB in fragments of 700 bytes, one every 10 s.
    const TBytes message = Header(14, sequence) + Byte(0) + TBytes(40000, '\x21');
    std::size_t at = 0;
    std::uint32_t number = 0;
    while (at < message.size()) {
        const std::size_t n = std::min<std::size_t>(700, message.size() - at);
        const bool more = at + n < message.size();
        Arrive(qop_test::Frame(Byte(static_cast<std::uint8_t>((more ? 0x80 : 0) | number)) + message.substr(at, n)), 1);
        at += n;
        ++number;
        if (more) {
            Run(10000);
            ASSERT_EQ(Session()->State(), TQopState::Waiting) << "after fragment " << number;
        }
    }
    EXPECT_EQ(Session()->State(), TQopState::Idle);
}

TEST_F(QopSession, LineChannelClosesAfter17SecondsOfSilence)
{
    Open();
    Line()->SetFlags(TCvFlag::Line);
    AnswerFirstPing(); // traffic: from now on 17 s of silence closes the line
    Run(16000);
    ASSERT_NE(Session(), nullptr);
    Run(2000);
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(cnx->Error(), TStatus::End);
}

// Before any frame has passed, a line waits two minutes, not 17 s. (A whole session never shows it: its Ping
// goes out a second after the opening, and that frame brings the 17 s rule.)
TEST_F(QopSession, ALineWithoutAnyFrameYetWaitsTwoMinutes)
{
    Open();
    Line()->SetFlags(TCvFlag::Line);
    ASSERT_NE(Handler(), nullptr);
    clock.Advance(TMessagerieQOP::kSilenceLimit * 1000 + 1000);
    EXPECT_FALSE(Handler()->IsInactive()) << "the silence limit holds only after a frame";
    clock.Advance((TMessagerieQOP::kFirstFrameLimit - TMessagerieQOP::kSilenceLimit - 2) * 1000);
    EXPECT_FALSE(Handler()->IsInactive());
    clock.Advance(1100);
    EXPECT_TRUE(Handler()->IsInactive());
    Run(10);
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(cnx->Error(), TStatus::End);
}

TEST_F(QopSession, NonLineChannelNeverClosesForInactivity)
{
    Open();
    AnswerFirstPing();
    Run(300000);
    ASSERT_NE(Session(), nullptr);
    EXPECT_EQ(Session()->State(), TQopState::Idle);
}

TEST_F(QopSession, SecondOpenSocketIsBusy)
{
    Open();
    ASSERT_NE(Handler(), nullptr);
    EXPECT_EQ(Handler()->OpenSocket(cnx, cnx->Params()), TStatus::Busy);
    EXPECT_EQ(Handler()->OpenSocket(nullptr, cnx->Params()), TStatus::ErrorParam);
}

TEST_F(QopSession, FrameWaitsWhileTheHandlerSends)
{
    Open();
    AnswerFirstPing();
    ASSERT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
    // A reply of several frames goes out one per tick; a request arriving meanwhile waits its turn.
    for (int i = 0; i < 60; ++i) (void)TNod::Create(TNodVarLong::StaticClass(), "V" + std::to_string(i), *plant);
    (void)NewMessages();
    (void)Line()->Arrive(qop_test::Single(Header(1, 2) + Byte(0x80) + PStr(":Plant")));
    ASSERT_TRUE(Handler()->Sending());
    (void)Line()->Arrive(qop_test::Single(Header(3, 3) + PStr(":Plant.Level")));
    for (int i = 0; i < 30; ++i) Run(10);
    const auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(sent[0][0]), 14 * 16 + 2);
    EXPECT_EQ(sent[1], Header(13, 3) + LongValue(42));
}

// One frame is decoded per tick. A frame that finds its tick's decode unused is decoded as it arrives, at
// whatever moment between two ticks; any other waits for the next tick. Each step: bytes arriving (or, when
// empty, one tick), and the sequences of the requests answered by then.
TEST_F(QopSession, AFrameIsDecodedAsItArrivesWhenItsTicksDecodeIsUnused)
{
    Open();
    AnswerFirstPing();
    ASSERT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
    const auto ask = [](std::uint8_t sequence) { return qop_test::Single(Header(3, sequence) + PStr(":Plant.Level")); };
    const TBytes tick;
    struct TStep {
        TBytes bytes;
        std::vector<int> answered;
    };
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
    };
    const TCase cases[] = {
        { "one frame after a quiet tick", { { ask(4), { 4 } }, { tick, {} } } },
        { "two frames in one read", { { ask(5) + ask(6), { 5 } }, { tick, { 6 } }, { tick, {} } } },
        { "two frames in two reads", { { ask(7), { 7 } }, { ask(8), {} }, { tick, { 8 } } } },
        { "a frame after a tick that decoded one",
            { { ask(9) + ask(10), { 9 } }, { tick, { 10 } }, { ask(11), {} }, { tick, { 11 } } } },
        { "a frame cut in two reads", { { ask(12).substr(0, 5), {} }, { ask(12).substr(5), { 12 } } } },
        { "garbage uses the decode as a frame does", { { TBytes("junk\x03") + ask(13), {} }, { tick, { 13 } } } },
    };
    for (const TCase& c : cases) {
        Run(10);
        Run(10); // quiet ticks: nothing left over from the case before
        (void)NewMessages();
        for (std::size_t n = 0; n < c.steps.size(); ++n) {
            const TStep& step = c.steps[n];
            if (step.bytes.empty())
                Run(10);
            else
                (void)Line()->Arrive(step.bytes);
            std::vector<int> answered;
            for (const TBytes& m : NewMessages())
                if (static_cast<unsigned char>(m[0]) >> 4 == 13)
                    answered.push_back(static_cast<unsigned char>(m[0]) & 15);
            EXPECT_EQ(answered, step.answered) << c.name << ", step " << n;
        }
    }
}

TEST_F(QopSession, GarbageAndBadFramesAreDroppedQuietly)
{
    Open();
    AnswerFirstPing();
    ASSERT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
    TBytes bad = qop_test::Single(Header(3, 4) + PStr(":Plant.Level"));
    bad[4] = static_cast<char>(bad[4] ^ 0x20);
    EXPECT_EQ(Ask("garbage\x03" + bad + TBytes("\x02\x10\x03", 3) + TBytes(1, '\xFF')), "");
    // A frame holding a lone announcement byte cannot be taken: dropped, and reception goes on.
    Arrive(qop_test::Frame(TBytes(1, '\xFF')));
    EXPECT_EQ(Ask(Header(3, 5) + PStr(":Plant.Level")), Header(13, 5) + LongValue(42));
}

} // namespace

namespace {

// The explore session, driven by its connection's user: each idle tick asks the user for the next request,
// answers come back through the same record; every message announces its size.
class QopExplore : public TQopTest {
protected:
    void OpenExplore()
    {
        Open(kProtocolQOPExplore);
        cnx->SetCallback(
            [this](TNodConnexion&, TNetSocket& socket, TSocketReport&, TSocketEvent kind) {
                auto* session = dynamic_cast<TSocketQOP*>(&socket);
                if (kind != TSocketEvent::DataRequest || session == nullptr) return;
                TQopExchange& exchange = session->Exchange();
                seen.push_back(exchange.kind);
                if (exchange.kind == TQopExchangeKind::RepValue) values.push_back(QodValueToText(exchange.value));
                if (exchange.kind == TQopExchangeKind::Status) statuses.push_back(exchange.byte);
                if (exchange.kind == TQopExchangeKind::Idle && !requests.empty()) {
                    exchange.kind = requests.front().first;
                    exchange.path = requests.front().second;
                    requests.erase(requests.begin());
                }
            },
            1);
    }
    std::vector<std::pair<std::uint16_t, std::string>> requests;
    std::vector<std::uint16_t> seen;
    std::vector<std::string> values;
    std::vector<std::uint8_t> statuses;
};

TEST_F(QopExplore, RunsTheUsersRequestsAndHandsBackTheAnswers)
{
    OpenExplore();
    ASSERT_NE(Session(), nullptr);
    EXPECT_EQ(Session()->MaxTries(), TSocketQOP::kExploreTries);
    Run(1100);
    // Protocol 4: even a short Ping carries its size.
    ASSERT_FALSE(net->sent.empty());
    const auto first = qop_test::Decode(net->sent.back());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->announced.has_value());
    auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    const std::uint8_t ping = static_cast<unsigned char>(sent[0][0]) & 15;
    requests = { { TQopExchangeKind::ReadValue, ":Remote.X" }, { TQopExchangeKind::ReadValue, ":Remote.Y" } };
    Arrive(qop_test::Single(Header(11, ping) + PStr("REMOTE") + Byte(0)));
    Run(20);
    sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(1), PStr(":Remote.X"));
    const std::uint8_t read = static_cast<unsigned char>(sent[0][0]) & 15;
    Arrive(qop_test::Single(Header(13, read) + LongValue(42)));
    ASSERT_EQ(values, std::vector<std::string> { "42" });
    // The next request; a Status other than 3 goes to the user.
    Run(20);
    sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    Arrive(qop_test::Single(Status(static_cast<unsigned char>(sent[0][0]) & 15, 2)));
    EXPECT_EQ(statuses, std::vector<std::uint8_t> { 2 });
    EXPECT_NE(std::find(seen.begin(), seen.end(), TQopExchangeKind::Progress), seen.end());
}

TEST_F(QopExplore, RefusedRequestLogsInWithTheConnectionsLogin)
{
    OpenExplore();
    cnx->SetLogin("Admin");
    cnx->SetPassword("Pw1234");
    Run(1100);
    auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    requests = { { TQopExchangeKind::ReadQODChildren, ":Remote" } };
    Arrive(qop_test::Single(Header(11, static_cast<unsigned char>(sent[0][0]) & 15) + PStr("REMOTE") + Byte(0)));
    Run(20);
    sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(1), Byte(0x40) + PStr(":Remote"));
    monitor.clear();
    Arrive(qop_test::Single(Status(static_cast<unsigned char>(sent[0][0]) & 15, 3)));
    sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(sent[0][0]) >> 4, 8);
    EXPECT_EQ(sent[0].substr(1), PStr("*") + PStr("Admin:Pw1234") + PStr(""));
    EXPECT_TRUE(Logged("*|Admin:****|"));
    for (const std::string& line : monitor) EXPECT_EQ(line.find("Pw1234"), std::string::npos) << line;
    // A refused login closes the session with 12.
    Arrive(qop_test::Single(Header(11, static_cast<unsigned char>(sent[0][0]) & 15) + PStr("REMOTE") + Byte(3)));
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(cnx->Error(), TStatus::Refused);
}

// Without a user of its own the explore session takes the request its connection's page left: each once, a
// typed whole number as a Long and any other text as a String, and writes the peer's answer back for the page.
TEST_F(QopExplore, TakesThePagesRequestsOnceAndWritesBackTheAnswers)
{
    Open(kProtocolQOPExplore);
    Run(1100);
    auto sent = NewMessages();
    ASSERT_EQ(sent.size(), 1u);
    Arrive(qop_test::Single(Header(11, static_cast<unsigned char>(sent[0][0]) & 15) + PStr("REMOTE") + Byte(0)));
    Run(50);
    EXPECT_TRUE(NewMessages().empty()) << "nothing asked yet";
    TNod* ask = cnx->ChildById(TQopExploreProp::Ask);
    TNod* path = cnx->ChildById(TQopExploreProp::Path);
    TNod* text = cnx->ChildById(TQopExploreProp::Text);
    TNod* send = cnx->ChildById(TQopExploreProp::Send);
    TNod* answer = cnx->ChildById(TQopExploreProp::Answer);
    ASSERT_TRUE(ask != cnx && path != cnx && text != cnx && send != cnx && answer != cnx);

    struct TCase {
        std::uint8_t ask;
        std::string text;
        TBytes body; // after the header
        TBytes reply; // after the header, with the request's sequence
        std::uint8_t replyCode;
        std::string shown;
    };
    const TBytes stringValue = Byte(0x37) + PStr("Pump 2");
    const std::vector<TCase> cases {
        { TQopExploreAsk::ReadValue, "", PStr(":Remote.X"), LongValue(42), 13, "42" },
        { TQopExploreAsk::WriteValue, "1234", PStr(":Remote.X") + LongValue(1234), Byte(0), 15, "QOP_Ok" },
        { TQopExploreAsk::WriteValue, "Pump 2", PStr(":Remote.X") + stringValue, Byte(3), 15,
            "" }, // refused: the session would log in; no answer shown
        { TQopExploreAsk::Rename, "Y", Byte(3) + Byte(0) + Byte(0) + Byte(0) + Byte(0) + PStr(":Remote.X") + PStr("Y"),
            Byte(2), 15, "QOP_NotFound" },
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ask->SetLong(c.ask));
        ASSERT_TRUE(path->SetValueText(":Remote.X"));
        ASSERT_TRUE(text->SetValueText(c.text));
        ASSERT_TRUE(answer->SetValueText(""));
        ASSERT_TRUE(send->SetBool(true));
        Run(20);
        sent = NewMessages();
        ASSERT_EQ(sent.size(), 1u) << c.text;
        const auto header = static_cast<unsigned char>(sent[0][0]);
        EXPECT_EQ(sent[0].substr(1), c.body) << c.text;
        EXPECT_FALSE(send->GetBool()) << "taken off the page";
        Arrive(qop_test::Single(Header(c.replyCode, header & 15) + c.reply));
        EXPECT_EQ(answer->GetValueText(), c.shown) << c.text;
        Run(50);
        EXPECT_TRUE(NewMessages().empty()) << "sent once: " << c.text;
    }
}

// A connection given the exploring protocol before it starts (as the base tree sets up the LAN's "QOPEx") has
// its properties, named so that the page's fields reach them, and loses them with another protocol.
TEST_F(QopExplore, TheExploringPropertiesAreNamedAndGoWithTheProtocol)
{
    TNod* made = net->CreateChild(TTestConnexion::StaticClass(), "LATER", false);
    ASSERT_NE(made, nullptr);
    auto* later = made->As<TNodConnexion>();
    ASSERT_NE(later->State(), TNodState::Running);
    later->SetProtocol(kProtocolQOPExplore);
    const auto has = [&](std::int32_t id) {
        TNod* child = later->ChildById(id);
        return child != nullptr && child != later;
    };
    for (std::int32_t id : { TQopExploreProp::Ask, TQopExploreProp::Path, TQopExploreProp::Send })
        EXPECT_TRUE(has(id)) << id;
    // Named, so that a page's field and a console reach them by their paths.
    EXPECT_EQ(root->FindPath(":LAN.LATER.ExploreAsk"), later->ChildById(TQopExploreProp::Ask));
    EXPECT_EQ(root->FindPath(":LAN.LATER.ExploreAnswer"), later->ChildById(TQopExploreProp::Answer));
    later->SetProtocol(kProtocolQOP);
    EXPECT_FALSE(has(TQopExploreProp::Ask));
}

} // namespace
