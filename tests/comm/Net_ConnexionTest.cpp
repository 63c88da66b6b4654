// Connections: parameter records, Status and Error with their clamps, AutoStart with retry, the 121 s
// opening time-out of clients, OpenWithParams, the user callback and the protocol's own properties.

#include "comm/CommFixtures.h"

#include <gtest/gtest.h>

namespace {

using Connexion = TCommTest;

// Packs a number as a property value, so tests write through the same path as a page or a file
// instead of calling the setters.
QodValue LongValue(std::int32_t v)
{
    QodValue value;
    QodSetLong(value, v);
    return value;
}

QodValue ReadProp(TNod& node, std::int32_t id)
{
    QodValue value;
    // A failed read is reported but not fatal, and the caller then gets the value as it was
    // constructed.
    EXPECT_TRUE(node.GetPropValue(id, value));
    return value;
}

TEST_F(Connexion, CreatedWithTheDefaultRecordAndProperties)
{
    TTestConnexion* cnx = AddConnexion("PLC_7", false);
    EXPECT_EQ(cnx->Title(), "PLC_7");
    // The default retry delay, in seconds. Several tests below wait three seconds so that one
    // retry or automatic start fits in.
    EXPECT_EQ(cnx->TentaTempo(), 2);
    const ConnParams& record = cnx->Params();
    // Protocol 2 and kind Customer are the starting point the other tests count on when they set
    // neither.
    EXPECT_EQ(record.ProtocolId, 2);
    EXPECT_EQ(record.Kind, TCnxKind::Customer);
    EXPECT_EQ(record.NetworkClassCode, 9301) << "the code of the connection's network class";
    for (std::int32_t id : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 })
        EXPECT_NE(cnx->ChildById(id), nullptr) << "property " << id;
    // Under a network the parent already tells which one is used. Only a connection placed
    // elsewhere, such as Loose below, needs the property to name it.
    EXPECT_EQ(cnx->ChildById(TCnxProp::Net), nullptr) << "no \"Net\" under a network";
    EXPECT_EQ(cnx->ChildById(TCnxProp::Kind)->GetName(), "Kind");
    EXPECT_EQ(cnx->ChildById(TCnxProp::Kind)->GetClassCode(), 110);
    EXPECT_EQ(cnx->ChildById(TCnxProp::Protocol)->GetClassCode(), 111);

    auto* loose = Add<TTestConnexion>(*root, "Loose");
    EXPECT_NE(loose->ChildById(TCnxProp::Net), nullptr) << "\"Net\" when no network is above";
    EXPECT_EQ(loose->GetCaption(), "Loose");
    // The caption puts the network's name in front, which a connection without a network above it
    // cannot have.
    EXPECT_EQ(cnx->GetCaption(), "LAN.PLC_7");
}

TEST_F(Connexion, WritesAreClampedToTheirRanges)
{
    TTestConnexion* cnx = AddConnexion("C", false);
    // Needed for the Error and Status rows: writes to those two have no effect before the
    // connection runs.
    Run(20);
    struct TCase {
        std::int32_t id;
        std::int32_t written;
        std::int32_t stored;
    };
    // Most rows stop at the nearest bound, such as 1 and 86400 seconds (one day) for TentaTempo.
    // Protocol differs: 29 is kept, but 40 becomes 0 and not the highest number. The write is
    // accepted in all rows, so only reading back shows the change.
    const TCase cases[] = {
        { TCnxProp::TentaTempo, 0, 1 },
        { TCnxProp::TentaTempo, 100000, 86400 },
        { TCnxProp::TentaTempo, 30, 30 },
        { TCnxProp::WaitDelay, -5, 0 },
        { TCnxProp::WaitDelay, 4000, 3600 },
        { TCnxProp::WDServer, 40000000, 31536000 },
        { TCnxProp::Protocol, 40, 0 },
        { TCnxProp::Protocol, 29, 29 },
        { TCnxProp::ProtocolMode, 7, 2 },
        { TCnxProp::Error, 30, 20 },
        { TCnxProp::Status, 0, 0 },
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(cnx->SetPropValue(c.id, LongValue(c.written)));
        EXPECT_EQ(QodGetLong(ReadProp(*cnx, c.id)), c.stored) << "property " << c.id << " written " << c.written;
    }
}

TEST_F(Connexion, KindTakesOnlyTheValuesThatNameAKind)
{
    // The stored Kind byte keeps its values; a byte that names no kind (a damaged file, a forged field)
    // is refused and the kind stays as it was, where it used to be bent into "accepted link".
    TTestConnexion* cnx = AddConnexion("C", false);
    Run(20);
    struct TCase {
        std::int32_t written;
        bool taken;
        TCnxKind kind;
    };
    // The rows share one connection and build on each other: a refused row must leave the kind set
    // by the last accepted one. So 5, 9 and -1 keep Accepted, and 258 keeps Customer. The low byte
    // of 258 is 2, a valid kind, so the number must be checked before it is shortened to a byte.
    const TCase cases[] = {
        { 2, true, TCnxKind::MultiServer },
        { 0, true, TCnxKind::None },
        { 4, true, TCnxKind::Accepted },
        { 5, false, TCnxKind::Accepted },
        { 9, false, TCnxKind::Accepted },
        { -1, false, TCnxKind::Accepted },
        { 1, true, TCnxKind::Customer },
        { 256 + 2, false, TCnxKind::Customer },
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(cnx->SetPropValue(TCnxProp::Kind, LongValue(c.written)), c.taken) << c.written;
        EXPECT_EQ(cnx->Params().Kind, c.kind) << c.written;
        // The stored record and the property have to agree after a refusal too.
        EXPECT_EQ(QodGetLong(ReadProp(*cnx, TCnxProp::Kind)), CnxKindByte(c.kind)) << c.written;
    }
}

TEST_F(Connexion, StatusAndErrorWritesTakeEffectOnlyWhileRunning)
{
    TTestConnexion* cnx = AddConnexion("C", false);
    // The write itself reports success although it changes nothing yet, so the return value does
    // not tell whether an error was taken.
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::Error, LongValue(13)));
    EXPECT_EQ(cnx->Error(), TStatus::Ok) << "not running yet";
    Run(20);
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::Status, LongValue(1)));
    // Writing 1 ends in Run, not merely in an opening state: the network makes the channel and the
    // link completes.
    EXPECT_EQ(cnx->Status(), TRunState::Run) << "a Status write opens through the network";
}

TEST_F(Connexion, TextsOfTheRecordAreCutToTheirLimits)
{
    TTestConnexion* cnx = AddConnexion("C", false);
    // Each text is longer than its field, and the setters cut it without reporting anything. The
    // sizes are counted without a terminator: 63, 63, 15 and 127 characters.
    cnx->SetIdentity(std::string(80, 'i'));
    cnx->SetLogin(std::string(80, 'l'));
    cnx->SetPassword(std::string(20, 'p'));
    cnx->SetLogOn(std::string(200, 'o'));
    EXPECT_EQ(cnx->Params().Identity.size(), 63u);
    EXPECT_EQ(cnx->Params().Login.size(), 63u);
    EXPECT_EQ(cnx->Params().PSW.size(), 15u);
    EXPECT_EQ(cnx->Params().LogOn.size(), 127u);
}

// Opens a client normally, puts it back into opening by hand, and lets the time-out run on the
// fake clock up to its last second and then past it.
TEST_F(Connexion, ClientLeftOpeningFor121SecondsFailsWithTimeOutAndRetries)
{
    TTestConnexion* cnx = AddConnexion("C");
    Run(20);
    // A socket that reports opened but never running (a dial that hangs).
    TTestSocket::s_onLine = nullptr;
    net->makeChannels = true;
    Seconds(3);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    cnx->Socket()->Handler()->SetState(TRunState::Start); // the link falls back to opening
    // Handler and connection must both be set back, otherwise the two would disagree about the
    // link's state.
    cnx->SetStatus(TRunState::Start);
    ASSERT_EQ(cnx->Status(), TRunState::Start);
    // The first opening ran without this hook; it is set only for the ticks that follow.
    TTestSocket::s_onLine = [](TTestSocket&, const std::string&) { return true; };
    // Twelve turns of 10 seconds make 120, the last moment at which the client may still be
    // opening. The single second after the loop reaches 121.
    for (int i = 0; i < 12; ++i) { // keep the protocol's own idle limit away
        Seconds(10);
        (void)net->Cv(1)->Arrive("tick");
    }
    ASSERT_EQ(cnx->Status(), TRunState::Start) << "120 s in opening";
    Seconds(1);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::TimeOut);
    EXPECT_GT(cnx->RetryLeft(), 0);
    // Three seconds cover the default retry delay of 2.
    Seconds(3);
    EXPECT_EQ(cnx->Status(), TRunState::Run) << "retried TentaTempo seconds later";
}

TEST_F(Connexion, ServerWaitsInOpeningWithoutTimeOut)
{
    TTestConnexion* cnx = AddConnexion("S");
    // Set before the first passes, so the connection opens as a server from the beginning.
    cnx->SetKind(TCnxKind::MultiServer);
    Seconds(3);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    cnx->Socket()->Handler()->SetState(TRunState::Start);
    cnx->SetStatus(TRunState::Start);
    TTestSocket::s_onLine = [](TTestSocket&, const std::string&) { return true; };
    // Thirty turns of 10 seconds are 300 seconds, well past the 121 that end a client's opening.
    for (int i = 0; i < 30; ++i) {
        Seconds(10);
        (void)net->Cv(1)->Arrive("tick");
    }
    EXPECT_EQ(cnx->Status(), TRunState::Start);
}

TEST_F(Connexion, FailedAttemptsAreRetriedEveryTentaTempo)
{
    // Without channels each attempt fails at once with ErrorMedia, so only the retry timer decides
    // when the next one comes.
    net->makeChannels = false;
    TTestConnexion* cnx = AddConnexion("C");
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::TentaTempo, LongValue(10)));
    int attempts = 0;
    Seconds(5);
    for (int i = 0; i < 35; ++i) {
        Seconds(1);
        // The countdown reads its full 10 only in the second in which a failed attempt has just
        // restarted it, so each attempt is counted once. The first 5 seconds and the 35 watched
        // ones end at 40, which takes in the attempts at 10, 20, 30 and 40.
        if (cnx->Error() == TStatus::ErrorMedia && QodGetLong(ReadProp(*cnx, TCnxProp::TentaTimer)) == 10) ++attempts;
    }
    EXPECT_EQ(attempts, 4) << "attempts at 10, 20, 30 and 40 s";
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
}

TEST_F(Connexion, CloseWithTimeOutLeavesErrorAndRetries)
{
    TTestConnexion* cnx = AddConnexion("C");
    Seconds(3);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    cnx->Socket()->Close(TStatus::TimeOut);
    // Closing the socket moves the connection before Close returns, with no scheduler pass in
    // between.
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::TimeOut);
    // The countdown starts at the default TentaTempo, and AutoStart then opens the link again.
    EXPECT_EQ(cnx->RetryLeft(), 2);
    Seconds(3);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
}

// Records event number, connection state and close reason for each call, which shows what state a
// callback finds when it looks at its connection.
TEST_F(Connexion, CallbackSeesTheCloseAfterTheConnectionMovedToStop)
{
    TTestConnexion* cnx = AddConnexion("C", false);
    Run(20);
    std::vector<std::string> seen;
    cnx->SetCallback(
        [&](TNodConnexion& c, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
            seen.push_back(std::to_string(static_cast<int>(kind)) + ":" + NetStateText(c.Status()) + ":"
                + StatusText(report.CloseReason));
            report.Result = 42;
        },
        0x55);
    // The callback is set before the opening, otherwise its first two events would be missed.
    cnx->SetStatus(TRunState::Start);
    TNetSocket* socket = cnx->Socket();
    // A value other than 42 and 0, so it is visible both that the callback replaced it here and
    // that it is cleared later.
    socket->Report().Result = 7;
    socket->NotifyConnexion(TSocketEvent::DataRequest);
    EXPECT_EQ(socket->Report().Result, 42);
    socket->Close(TStatus::Refused);
    // Events 1 and 2 come from the opening, at Start and then at Run; 3 is the request sent by
    // hand; 0 is the close. By then the connection is already at Stop and the reason is filled in,
    // so a callback may rely on both.
    EXPECT_EQ(seen, (std::vector<std::string> { "1:Start:Ok", "2:Run:Ok", "3:Run:Ok", "0:Stop:Refused" }));
    // The number given with the callback is its key: a different one removes nothing, so one user
    // cannot drop another's callback.
    EXPECT_FALSE(cnx->ClearCallback(0x56));
    EXPECT_TRUE(cnx->ClearCallback(0x55));

    cnx->SetStatus(TRunState::Start);
    // The socket is fetched again through the connection, because the earlier pointer belongs to
    // the link that was closed.
    cnx->Socket()->Report().Result = 7;
    cnx->Socket()->NotifyConnexion(TSocketEvent::DataRequest);
    EXPECT_EQ(cnx->Socket()->Report().Result, 0) << "nobody listens: the result is cleared";
}

TEST_F(Connexion, OpenWithParamsTakesTheCallersRecord)
{
    TTestConnexion* cnx = AddConnexion("C");
    Seconds(3);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    ConnParams record = ConnParamsInit(9301, 3, "CALLER", TCnxKind::Customer, 5, "LOGON", "pw", "user");
    // Not among the arguments of ConnParamsInit, so it is set afterwards; the comparisons below
    // show that it travels with the record.
    record.TeleActionId = 17;
    // The link is already open under another record. The call replaces it in one step: AutoStart
    // goes off, the retry delay becomes 7, and the new link runs with the caller's data.
    cnx->OpenWithParams(7, record);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
    EXPECT_FALSE(cnx->AutoStart());
    EXPECT_EQ(cnx->TentaTempo(), 7);
    EXPECT_EQ(cnx->Params(), record);
    EXPECT_EQ(cnx->Socket()->Params().Identity, "CALLER");
    EXPECT_EQ(cnx->Socket()->Params().TeleActionId, 17u);
    // The handler itself changed from protocol 2 to 3, so the link was really rebuilt and not just
    // relabelled.
    EXPECT_EQ(cnx->Socket()->Handler()->ProtocolNumber(), 3);

    (void)cnx->SetBool(false);
    ConnParams other = record;
    other.SetIdentity("IGNORED");
    // With the connection switched off the new record is dropped entirely, so the identity stays
    // CALLER.
    cnx->OpenWithParams(9, other);
    EXPECT_EQ(cnx->Status(), TRunState::Stop) << "a disabled connection does nothing";
    EXPECT_EQ(cnx->Params().Identity, "CALLER");
}

TEST_F(Connexion, OpenWithRecordsTheLinkedNodeAndTracesWithItsCaption)
{
    auto* site = Add<TNodFolder>(*root, "SITE");
    TTestConnexion* cnx = AddConnexion("C", false);
    Run(20);
    cnx->OpenWith(false, 5, site, "", "", "opt", 2, TCnxKind::Customer);
    ASSERT_EQ(cnx->Status(), TRunState::Run);
    EXPECT_EQ(cnx->LinkedPath(), site->GetRootPath());
    EXPECT_EQ(cnx->Params().LogOn, "opt");
    // The monitor line starts with the caption of the linked node and not with the connection's
    // own.
    EXPECT_TRUE(HasLine(net->NetMonitor(), site->GetCaption() + ":HELLO PC1"));
    cnx->Close(TStatus::Ok);
    // The link to the node lasts only as long as the opening made for it; closing forgets the
    // path.
    EXPECT_TRUE(cnx->LinkedPath().empty());
}

TEST_F(Connexion, ProtocolChangeRebuildsTheProtocolsOwnProperties)
{
    // Protocol 5 declares one extra property through a static function, which the connection has
    // to call when it switches to that protocol. Number 31 lies outside the 1 to 19 each
    // connection has.
    struct TDeclaring : TMessagerieMono {
        using TMessagerieMono::TMessagerieMono;
        static void DeclareConnexionProps(TNodConnexion& connection)
        {
            (void)connection.AddProp(31, TNodPropLong::StaticClass(), 0xB7, kTextLink);
        }
    };
    (void)ProtocolRegistry().Register(TProtocolClassOf<5, TDeclaring, TTestSocket>::Instance());
    TTestConnexion* cnx = AddConnexion("C", false);
    Run(20);
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::Protocol, LongValue(5)));
    ASSERT_NE(cnx->ChildById(31), nullptr);
    EXPECT_EQ(cnx->ChildById(31)->GetName(), "Link");
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::Protocol, LongValue(2)));
    // Going back to protocol 2 must remove it, or the connection would keep showing a property its
    // protocol does not know.
    EXPECT_EQ(cnx->ChildById(31), nullptr);
}

TEST_F(Connexion, ConnectionMonitorMasksItsPassword)
{
    TTestConnexion* cnx = AddConnexion("C", false);
    // Set before any line arrives, since masking the first line depends on knowing this word. The
    // other two lines hold different secrets, which are masked because of the command in front of
    // them.
    cnx->SetPassword("s3cret");
    QodValue on;
    QodSetBool(on, true);
    // Gives the connection a monitor of its own besides the network's; both are checked below.
    ASSERT_TRUE(cnx->SetPropValue(TCnxProp::Monitor, on));
    Run(20);
    ASSERT_NE(cnx->NetMonitor(), nullptr);
    cnx->SetStatus(TRunState::Start);
    (void)net->Cv(1)->Arrive("LOGIN admin s3cret");
    (void)net->Cv(1)->Arrive("PASS hunter2");
    (void)net->Cv(1)->Arrive("AT+CPIN=1234");
    for (const TNetMonitor* monitor : { cnx->NetMonitor(), net->NetMonitor() }) {
        EXPECT_TRUE(HasLine(monitor, "LOGIN admin ****"));
        EXPECT_TRUE(HasLine(monitor, "ACK LOGIN admin ****"));
        EXPECT_TRUE(HasLine(monitor, "PASS ****"));
        EXPECT_TRUE(HasLine(monitor, "AT+CPIN=****"));
        // Looks through all lines as well, so a secret left in a line that was not expected above
        // is found too.
        for (const std::string& line : Lines(monitor)) {
            EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
            EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
            EXPECT_EQ(line.find("1234"), std::string::npos) << line;
        }
    }
    // The answer that went out still holds the real text, so masking works on the monitor's copy.
    EXPECT_EQ(net->sent.back(), "ACK AT+CPIN=1234") << "only the monitor is masked, never the line";
}

TEST_F(Connexion, KindChoiceTextMarksTheCurrentKind)
{
    // The number sign marks the current kind. None is not in the list, so the second text has no
    // mark at all.
    EXPECT_EQ(TNodConnexion::KindChoiceText(TCnxKind::MultiServer), "1=Customer|#2=Multi-Server|3=Mono-Server|");
    EXPECT_EQ(TNodConnexion::KindChoiceText(TCnxKind::None), "1=Customer|2=Multi-Server|3=Mono-Server|");
}

} // namespace
