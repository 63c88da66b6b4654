// The TRSII line and session on a fake line driven by the fake clock: the wire bytes of requests (check
// characters, lead byte, sequence numbers, parity), the answer codes, the time-outs of 15 s, of WaitDelay
// and of 300 s, the third failure of an item, the fourth of the session and the third refusal, and the
// input a unit may send that must not break anything (bad sums, stale numbers, long or blank lines, floods).

#include "comm/Mess_Terminal.h"
#include "entries/FuzzSeeds.h"
#include "entries/FuzzTrsII.h"
#include "entries/FuzzTrsIIServer.h"
#include "kernel/K2Frame.h"
#include "trsii/TrsIIFixtures.h"

using trsii_test::Check;
using trsii_test::Request;
using trsii_test::WithoutParity;

// ---- the wire -----------------------------------------------------------------------------------------

TEST(TrsIIWire, StatusNumbersGiveTheirAnswerCodes)
{
    struct TCase {
        std::string_view field;
        std::uint8_t code;
    };
    // Several numbers share one answer: 000 and 004 are both Ok, and 137, 140, 142 and 145 fall
    // together while 141 between them stands apart. "0" is Unknown although its value equals that
    // of "000", so the field's value alone does not decide.
    const TCase cases[] = {
        { "000", TTrsIICode::Ok },
        { "004", TTrsIICode::Ok },
        { "001", TTrsIICode::End },
        { "002", TTrsIICode::Busy },
        { "003", TTrsIICode::Unknown },
        { "005", TTrsIICode::Status005 },
        { "128", TTrsIICode::Status128 },
        { "129", TTrsIICode::Syntax },
        { "136", TTrsIICode::Syntax },
        { "130", TTrsIICode::Status130 },
        { "131", TTrsIICode::Command },
        { "132", TTrsIICode::Refused },
        { "135", TTrsIICode::Refused },
        { "133", TTrsIICode::Parameter },
        { "134", TTrsIICode::Status134 },
        { "137", TTrsIICode::Status137 },
        { "140", TTrsIICode::Status137 },
        { "141", TTrsIICode::Status141 },
        { "142", TTrsIICode::Status137 },
        { "145", TTrsIICode::Status137 },
        { "146", TTrsIICode::Token },
        { "147", TTrsIICode::Unknown },
        { "0", TTrsIICode::Unknown },
        { "", TTrsIICode::Unknown },
        { "abc", TTrsIICode::Unknown },
    };
    for (const TCase& c : cases) EXPECT_EQ(TrsIIAnswerCode(c.field), c.code) << c.field;
}

TEST(TrsIIWire, ServerRepliesNameTheirStatus)
{
    EXPECT_EQ(TrsIIReply(TTrsIICode::Ok), "STATUT\t000\tOk");
    EXPECT_EQ(TrsIIReply(TTrsIICode::Fin), "STATUT\t001\tFIN");
    EXPECT_EQ(TrsIIReply(TTrsIICode::Refused), "STATUT\t132\tErr.Acces");
    EXPECT_EQ(TrsIIReply(TTrsIICode::Parameter), "STATUT\t133\tErr.Parameter");
    // The server's code 13 goes out as 005, which a client reads as 16: the two tables differ on purpose.
    EXPECT_EQ(TrsIIReply(TTrsIICode::Busy), "STATUT\t005\tBusy");
    EXPECT_EQ(TrsIIAnswerCode("005"), TTrsIICode::Status005);
    // NoAnswer still has a reply text of its own, and by the table above a client reads its 129 as
    // Syntax.
    EXPECT_EQ(TrsIIReply(TTrsIICode::NoAnswer), "STATUT\t129\tErr.Syntax");
}

TEST(TrsIIWire, AddressFieldsAreTakenOffTheLine)
{
    struct TCase {
        std::string_view line;
        std::string_view identity;
        std::string_view address;
        std::string_view rest;
    };
    // A quoted first field and a lone * are addresses even when no identity is given. A bare word
    // is one just when it matches the station's identity, so "DATE?" stays on the line as the
    // command.
    const TCase cases[] = {
        { "\"ST12\"\tDATE?\t", "", "ST12", "DATE?\t" },
        { "*\tMSG\t", "", "*", "MSG\t" },
        { "DATE?\t", "", "", "DATE?\t" },
        { "STATION\tDATE?\t", "STATION", "STATION", "DATE?\t" },
        { "stat\tDATE?\t", "STATION", "stat", "DATE?\t" }, // a leading part of the identity, any case
        { "DATE?\t", "STATION", "", "DATE?\t" },
    };
    for (const TCase& c : cases) {
        // TrsIITakeAddress() cuts the address out of the string it is given, hence a copy, and
        // both the returned address and what remains are checked.
        std::string line(c.line);
        EXPECT_EQ(TrsIITakeAddress(line, c.identity), c.address) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
    }
}

// The kernel's check character against the test's own sum, and the line the splitter and the check give.
TEST(TrsIIWire, CheckCharacterMakesTheSumAMultipleOf64)
{
    EXPECT_EQ(Check("IDENT?\t"), 'D'); // 444 mod 64 = 60, 128 - 60 = 68
    // '7' is 55 and TAB is 9, together 64. The rest is 0, and 128 - 0 would not fit in seven bits,
    // so 64 is used.
    EXPECT_EQ(Check("7\t"), '@') << "a sum that is a multiple of 64 gives 64";
    // With and without a sequence number, and with the sum that leaves no rest, so both branches
    // of the rule are compared.
    for (std::string text : { "IDENT?\t", "ACCES\tPw1234\t", "#00042\tDATE?\t", "7\t" }) {
        TBuffer buffer;
        buffer.AddStr(text);
        EXPECT_EQ(static_cast<char>(LineCheckChar(buffer)), Check(text)) << text;
    }
}

// ---- the session --------------------------------------------------------------------------------------

using TrsII = TTrsIITest;

TEST_F(TrsII, ClientWakesTheUnitThenAsksIdentityAndPasswordWithTheirChecks)
{
    Open();
    ASSERT_NE(Session(), nullptr);
    ASSERT_FALSE(net->sent.empty());
    // Four blanks, ETX, then ESC "W06", without TAB, check character or CR. SentCount() looks for
    // framed requests, so this buffer is compared directly.
    EXPECT_EQ(net->sent.front(), std::string("    \x03\x1bW06")) << "the wake-up switch comes first, unframed";
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    // The whole frame spelled out once: the leading CR, the line with its TAB, the check 'D'
    // worked out above, and the closing CR.
    EXPECT_EQ(WithoutParity(net->sent.back()), "\rIDENT?\tD\r");
    EXPECT_EQ(Session()->State(), TTrsIIState::WaitAnswer);

    // Set before the identification is answered, since the exchange kinds are already looked at
    // when the password goes out.
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordJrnl, false));
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordLine, false));
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, true));
    Answer("IDENT=\tUNIT1\t4.3.0\t15");
    ASSERT_TRUE(RunUntilSent("ACCES\tPw1234"));
    // Sending the password does not start the session; the unit's 000 does.
    EXPECT_FALSE(Session()->Started());
    EXPECT_EQ(Session()->ExchangeKinds(), (std::array<std::uint8_t, 8> { 0, 0, 0, 0, 1, 0, 0, 0 }))
        << "the site asks for its states to be read, not its journal nor its traces";
    Answer("STATUT\t000\tOk");
    Run(10);
    EXPECT_TRUE(Session()->Started());
    EXPECT_TRUE(site->Connected());
    // One exchange for IDENT? and one for ACCES.
    EXPECT_EQ(site->CountExchange(), 2u);
    EXPECT_EQ(site->Title(), "UNIT1") << "an empty title takes the identity";
    // Without clock keeping nothing more is asked; the session ends 15 s after its queue ran dry.
    const std::size_t sent = net->sent.size();
    // 14 s and then 2 more enclose the 15 s limit: still running at 14, ended at 16.
    Seconds(14);
    EXPECT_EQ(net->sent.size(), sent);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
    Seconds(2);
    // An idle end is reported as End, unlike the EndTenta of a unit that fails to answer.
    EXPECT_EQ(cnx->Error(), TStatus::End);
    EXPECT_FALSE(site->Connected());
}

TEST_F(TrsII, EvenParityIsGivenToEveryByteSentAndClearedFromEveryByteReceived)
{
    // Open() copies this member to the connection, so it has to be set first.
    parity = true;
    Open();
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    // The wake-up buffer is among these, so unframed bytes must carry parity as well.
    for (const std::string& bytes : net->sent)
        for (const char c : bytes) EXPECT_TRUE(trsii_test::EvenParity(static_cast<unsigned char>(c))) << bytes;
    std::string answer = trsii_test::Line("IDENT=\tUNIT1\t4.3.0\t15");
    // The line is complete, check included, before the top bits are added. CR, 0x0D with three
    // ones, becomes 0x8D; a byte with an even count stays as it is.
    for (char& c : answer)
        if (!trsii_test::EvenParity(static_cast<unsigned char>(c))) c = static_cast<char>(c | 0x80);
    (void)Line()->Arrive(answer);
    // The password goes out within the wait because the answer was recognised, which needs the top
    // bits removed from its text.
    EXPECT_TRUE(RunUntilSent("ACCES\tPw1234"));
}

TEST_F(TrsII, StationWithoutLinkedSiteAdoptsTheSiteItsUnitNames)
{
    // The second argument leaves the connection's link on the site unset, so the identity in the
    // answer is all the session has to find it by.
    Open(kProtocolTrsII, false);
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    EXPECT_EQ(Session()->Site(), nullptr);
    Answer("IDENT=\tUNIT1\t4.3.0\t15");
    // No Run() in between: a line is handled while it arrives, so the site is already linked when
    // Answer() returns.
    EXPECT_EQ(Session()->Site(), site);
    EXPECT_TRUE(RunUntilSent("ACCES\tPw1234"));
}

TEST_F(TrsII, PlusNumbersEveryRequestAndAnAnswerWithoutNumberStartsAgainAtZero)
{
    LogIn(kProtocolTrsIIPlus);
    TSocketTrsII* session = Session();
    // The log-in used #00000 and #00001.
    EXPECT_EQ(session->Sequence(), 1);
    // The unit answers without a number: the numbering starts again.
    auto& start = *session->FindItem<TItemStart>();
    start.Request(TStartRequest::Ref, false);
    ASSERT_TRUE(RunUntilSent("#00002\tREF?"));
    Answer("REF=\t4.3.0");
    // -1 and not 0, because the number is raised before a request is sent: the next one then
    // carries #00000.
    EXPECT_EQ(session->Sequence(), -1);
    start.Request(TStartRequest::Ref, false);
    ASSERT_TRUE(RunUntilSent("#00000\tREF?"));
    Answer("#00000\tREF=\t4.3.0");
    // The numbers wrap after 50,000.
    session->SetSequence(50000);
    start.Request(TStartRequest::Ref, false);
    // This body was already sent above. RunUntilSent() remembers how many it has seen, so a
    // further one has to go out.
    EXPECT_TRUE(RunUntilSent("#00000\tREF?"));
}

TEST_F(TrsII, StaleNumbersAndBadSumsAreDroppedAndTheRequestRunsIntoItsTimeOut)
{
    LogIn(kProtocolTrsIIPlus);
    TSocketTrsII* session = Session();
    session->FindItem<TItemStart>()->Request(TStartRequest::Ref, false);
    ASSERT_TRUE(RunUntilSent("#00002\tREF?"));
    // Number 7 while request 2 is waiting: the line is well formed and its sum is right, so the
    // number alone gets it dropped.
    Answer("#00007\tREF=\t4.3.0");
    EXPECT_TRUE(Logged("Rx ID #00007<>#00002")) << ::testing::PrintToString(monitor);
    std::string bad = trsii_test::Line("#00002\tREF=\t4.3.0");
    // The check character is the last byte but one, before the CR. It is moved by one and stays
    // within 64..127, with 127 going round to 64, so the line is wrong in its sum and not in its
    // form.
    bad[bad.size() - 2] = static_cast<char>(bad[bad.size() - 2] == 127 ? 64 : bad[bad.size() - 2] + 1);
    (void)Line()->Arrive(bad);
    EXPECT_TRUE(Logged("Rx CRC Error")) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(session->Pending()) << "neither line answered the request";
    Seconds(15);
    EXPECT_TRUE(Logged("Rx Time-Out"));
    // The two dropped lines do not count as failures; the time-out that follows is the first.
    EXPECT_EQ(session->Failures(), 1);
}

TEST_F(TrsII, SilentUnitTimesOutAfter15SecondsAndTheFourthFailureEndsTheSession)
{
    Open();
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    TSocketTrsII* session = Session();
    Seconds(14);
    // RunUntilSent() returns as soon as the request is out, so the seconds here count from its
    // sending: none lost at 14, one at 15.
    EXPECT_EQ(session->Failures(), 0);
    Seconds(1);
    EXPECT_EQ(session->Failures(), 1);
    EXPECT_EQ(WithoutParity(net->sent.back()), std::string("    \x03\x1bW06")) << "an unanswered IDENT? wakes the unit";
    // Asked again twice; the third failure of the item drops the request and the password comes next.
    EXPECT_TRUE(RunUntilSent("IDENT?", 3));
    EXPECT_TRUE(RunUntilSent("IDENT?", 20));
    EXPECT_TRUE(RunUntilSent("ACCES\tPw1234", 20));
    // All three belong to IDENT?. Failures of the session add up over its items, so the password's
    // first time-out is the fourth and ends it.
    EXPECT_EQ(session->Failures(), 3);
    Seconds(14);
    EXPECT_EQ(cnx->Status(), TRunState::Run);
    Seconds(4);
    EXPECT_EQ(cnx->Error(), TStatus::EndTenta);
}

// The connection's WaitDelay is the answer deadline, capped at the 300 s limit of every request.
class TrsIIWaitDelay : public TTrsIITest, public ::testing::WithParamInterface<std::pair<int, int>> { };

TEST_P(TrsIIWaitDelay, SetsTheAnswerDeadline)
{
    const auto [waitDelay, deadline] = GetParam();
    Open();
    // Set on the open connection before IDENT? is waited for, so the deadline of that first
    // request already follows it.
    ASSERT_TRUE(cnx->SetPropLong(TCnxProp::WaitDelay, waitDelay));
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    // Checked one second before the deadline and again on it, so a limit that is early or late by
    // more than a second shows.
    Seconds(deadline - 1);
    EXPECT_EQ(Session()->Failures(), 0);
    Seconds(1);
    EXPECT_EQ(Session()->Failures(), 1);
}
// 0 stands for the usual 15 s, 120 and 300 are used as given, and 1000 is cut to 300.
INSTANTIATE_TEST_SUITE_P(Deadlines, TrsIIWaitDelay,
    ::testing::Values(std::pair { 0, 15 }, std::pair { 120, 120 }, std::pair { 300, 300 }, std::pair { 1000, 300 }));

TEST_F(TrsII, DataStillArrivingStretchesTheDeadlineUpTo300Seconds)
{
    LogIn();
    TSocketTrsII* session = Session();
    session->FindItem<TItemStart>()->Request(TStartRequest::Ref, false);
    ASSERT_TRUE(RunUntilSent("REF?"));
    // A unit that trickles bytes without ever ending its line keeps the 12 s rule alive, never past 300 s.
    // (The fake line hands over each arrival alone: each one is longer than the last, as a buffer that grows.)
    for (int s = 0; s < 290; s += 10) {
        (void)Line()->Arrive(std::string(static_cast<std::size_t>(s / 10 + 1), 'x'));
        // Steps of 10 s stay under the 12 s allowed between arrivals, and 29 of them bring the
        // request to 290 s without a failure.
        Seconds(10);
        ASSERT_EQ(session->Failures(), 0) << s;
    }
    (void)Line()->Arrive(std::string(40, 'x'));
    // 298 s after the request: the last bytes came at 290 and the limit is not reached yet.
    Seconds(8);
    EXPECT_EQ(session->Failures(), 0);
    Seconds(3);
    // At 301 s. The 12 s rule alone would have lasted until 302, so it is the 300 s limit that
    // ended the request.
    EXPECT_EQ(session->Failures(), 1) << "300 s after the request, whatever arrives";
}

TEST_F(TrsII, ThirdRefusedPasswordClosesWithRefused)
{
    Open();
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    Answer("IDENT=\tUNIT1\t4.3.0\t15");
    for (int refusal = 1; refusal <= 3; ++refusal) {
        // The same bytes are expected each time; the count kept by RunUntilSent() makes each round
        // wait for a new request.
        ASSERT_TRUE(RunUntilSent("ACCES\tPw1234")) << refusal;
        Answer("STATUT\t132\tErr.Acces");
        Run(10);
    }
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    // Refusals have a limit of their own: the third one closes the connection, with an error that
    // differs from the EndTenta of unanswered requests.
    EXPECT_EQ(cnx->Error(), TStatus::Refused);
}

TEST_F(TrsII, PasswordNeverReachesTheMonitors)
{
    cnx = nullptr;
    Open();
    // Switched on before the log-in, so that the connection's own monitor is running when the
    // password goes out.
    cnx->SetMonitor(true);
    ASSERT_TRUE(RunUntilSent("IDENT?"));
    Answer("IDENT=\tUNIT1\t4.3.0\t15");
    ASSERT_TRUE(RunUntilSent("ACCES\tPw1234"));
    // Without this the loops below would also pass on a monitor that had recorded nothing.
    EXPECT_TRUE(Logged("ACCES")) << "the request itself is traced";
    for (const std::string& line : monitor) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    // There are two places to look: the lines given to the network's hook, and those the
    // connection keeps itself.
    for (const std::string& line : NetMonitorLines(cnx->NetMonitor()))
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(TrsII, BadInputIsRefusedWithoutHangingTheLine)
{
    LogIn();
    TSocketTrsII* session = Session();
    session->FindItem<TItemStart>()->Request(TStartRequest::Ref, false);
    ASSERT_TRUE(RunUntilSent("REF?"));
    // Blanks only, an over-long line, control bytes, a line cut short: none answers the request.
    (void)Line()->Arrive("     \r");
    (void)Line()->Arrive(trsii_test::Line("TIME=\t" + std::string(TMessagerieTrsII::kLineMax, 'x')));
    (void)Line()->Arrive("\x01\x02\x1b"
                         "A\r\n\x03");
    // Still pending also means that none of these lines was taken as a refusal or an unexpected
    // reply that ends the request.
    EXPECT_TRUE(session->Pending());
    // A flood without line end is dropped past 65,536 bytes; the next good line is answered.
    for (int i = 0; i < 20; ++i) (void)Line()->Arrive(std::string(8192, 'z'));
    (void)Line()->Arrive("\r");
    // Noise, then the wake-up switch, then the answer: the switch takes the noise with it.
    (void)Line()->Arrive("noise\x1bW06" + trsii_test::Line("REF=\t4.3.0"));
    // The flood was 20 × 8,192 = 163,840 bytes, well past the limit, and the line works again
    // after the next CR.
    EXPECT_FALSE(session->Pending());
    // Bad input costs the unit nothing: failures come from the request's deadline, not from what
    // is dropped.
    EXPECT_EQ(session->Failures(), 0);
    // A line with a blank in place of its check is taken as it is.
    session->FindItem<TItemStart>()->Request(TStartRequest::Ref, false);
    ASSERT_TRUE(RunUntilSent("REF?"));
    (void)Line()->Arrive("REF=\t4.3.0 \r");
    // This line ends in a blank and a CR, with neither a TAB nor a sum, and it still answers the
    // request.
    EXPECT_FALSE(session->Pending());
}

TEST_F(TrsII, QueueHoldsAtMost100Requests)
{
    LogIn();
    TSocketTrsII* session = Session();
    auto* start = session->FindItem<TItemStart>();
    // The clock stands still during the loop, so nothing is sent or answered meanwhile. Equal
    // requests are not merged: the first 100 fill the queue and the rest are turned away.
    for (int i = 0; i < 130; ++i) start->Request(TStartRequest::Ref, false);
    EXPECT_EQ(session->QueueLength(), TSocketTrsII::kQueueMax);
}

TEST_F(TrsII, SecondClientOnTheLineIsRefusedBusy)
{
    Open();
    auto* handler = static_cast<TMessagerieTrsII*>(Line()->FirstHandler());
    // The connection from Open() already holds the line's client session.
    EXPECT_EQ(handler->OpenSocket(cnx, cnx->Params()), TStatus::Busy);
    // The missing connection is reported before the busy line, though both apply here.
    EXPECT_EQ(handler->OpenSocket(nullptr, cnx->Params()), TStatus::ErrorParam) << "a client needs a connection";
}

TEST_F(TrsII, RelayBuffersAreBounded)
{
    Open();
    auto* handler = static_cast<TMessagerieTrsII*>(Line()->FirstHandler());
    std::string text;
    // Argument 3 fetches what is waiting for the application, and 1, further down, hands over a
    // line from it.
    handler->RelayCallback(3, text);
    EXPECT_EQ(text, std::string("     \r\x03\x1bW06")) << "the first exchange greets the relay";
    const std::string chunk(4096, 'y');
    // 300 × 4,096 = 1,228,800 bytes are offered, more than the relay may hold.
    for (int i = 0; i < 300; ++i) handler->QueueRelayLine(chunk);
    EXPECT_LE(handler->RelayInSize(), TMessagerieTrsII::kRelayMax);
    // Together with the line above, this shows the buffer filled to within one chunk of its limit:
    // a line that does not fit is left out whole, not cut.
    EXPECT_GT(handler->RelayInSize(), TMessagerieTrsII::kRelayMax - chunk.size());
    text.clear();
    handler->RelayCallback(3, text);
    // One call gives at most 255 bytes, so a longer line takes several calls.
    EXPECT_EQ(text, std::string(255, 'y'));
    // A line the application hands over goes out framed again; one with a bad sum does not.
    const std::size_t before = net->sent.size();
    text = trsii_test::Line("APPLIC\t1");
    handler->RelayCallback(1, text);
    Run(20);
    ASSERT_EQ(net->sent.size(), before + 1);
    // Compared with Line() and not Request(): a relayed line goes out without the leading CR of
    // the station's own requests.
    EXPECT_EQ(WithoutParity(net->sent.back()), trsii_test::Line("APPLIC\t1"));
    // '!' is 33, outside 64..127, so it can never be a right check character.
    text = "APPLIC\t2\t!\r";
    handler->RelayCallback(1, text);
    Run(20);
    EXPECT_EQ(net->sent.size(), before + 1);
}

// ---- the server side ----------------------------------------------------------------------------------

// A connection in server mode answers what its unit asks; a command the server does not know is answered
// "Err.Parameter", with the request's number and terminator.
class TrsIIServer : public TTrsIITest {
protected:
    // The counterpart of Open() for a connection that answers. It links no site and sets no
    // identity; a test that needs an address sets it on the session afterwards.
    void OpenServer(std::uint8_t protocol, TCnxKind kind)
    {
        cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "CENTRE", *net));
        (void)cnx->SetBool(true);
        cnx->SetProtocol(protocol);
        cnx->SetKind(kind);
        // Mode 2 makes the handler a server whatever the kind, so even a Customer connection can
        // be used here.
        ASSERT_TRUE(cnx->SetPropSmall(TCnxProp::ProtocolMode, 2));
        cnx->SetStatus(TRunState::Start);
        Run(50);
        ASSERT_NE(Session(), nullptr);
        ASSERT_TRUE(static_cast<TMessagerieTrsII*>(Session()->Handler())->IsServer());
    }
    // Gives the last buffer sent within 10 ms of the arrival, parity removed, or an empty string
    // when the server kept silent. The count is taken before the bytes arrive, because the answer
    // may go out during Arrive() itself.
    std::string Served(std::string_view bytes)
    {
        const std::size_t before = net->sent.size();
        (void)Line()->Arrive(bytes);
        Run(10);
        return net->sent.size() > before ? WithoutParity(net->sent.back()) : std::string();
    }
};

TEST_F(TrsIIServer, AnswersWithTheRequestsNumberAndTerminator)
{
    OpenServer(kProtocolTrsII, TCnxKind::Customer);
    // The number is returned even under plain TRSII: it comes from the request, not from the
    // connection's protocol.
    EXPECT_EQ(Served(trsii_test::Line("#00042\tNOPE?")), trsii_test::Line("#00042\tSTATUT\t133\tErr.Parameter"));
    EXPECT_EQ(Served(trsii_test::Line("NOPE?", '\x03')), trsii_test::Line("STATUT\t133\tErr.Parameter", '\x03'))
        << "an ETX line is answered with ETX";
    EXPECT_EQ(Served(trsii_test::Line("\"*\"\tBROADCAST")), "") << "a line for every station is never answered";
    EXPECT_EQ(Served(trsii_test::Line("\"ST9\"\tNOPE?")), "") << "a line for another station is not ours";
    EXPECT_EQ(Served("NOPE? \r"), trsii_test::Line("STATUT\t133\tErr.Parameter")) << "a blank stands for the check";
}

TEST_F(TrsIIServer, PlusAnswersARequestWithoutNumberWithZero)
{
    OpenServer(kProtocolTrsIIPlus, TCnxKind::Customer);
    // Plus requires a number in each answer; with none to repeat, #00000 is sent.
    EXPECT_EQ(Served(trsii_test::Line("NOPE?")), trsii_test::Line("#00000\tSTATUT\t133\tErr.Parameter"));
}

TEST_F(TrsIIServer, MonoServerNeverSendsAnAddressBlock)
{
    OpenServer(kProtocolTrsII, TCnxKind::MonoServer);
    EXPECT_EQ(Served(trsii_test::Line("\"ST12\"\tNOPE?")), "") << "not the station's identity";
    // From here on the session has an address of its own, and the reply expected below must still
    // begin with STATUT and not with "ST12".
    Session()->SetAddress("ST12");
    EXPECT_EQ(Served(trsii_test::Line("NOPE?")), trsii_test::Line("STATUT\t133\tErr.Parameter"));
}

// ---- the unit's clock ---------------------------------------------------------------------------------

TEST_F(TrsII, ClockKeepingReadsAndWritesTheUnitsDateAndTimeEveryHour)
{
    // The base SetUp() turned clock keeping off to keep the line quiet for the other tests.
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::DateSyncro, true));
    LogIn();
    const std::string today = SecondsToText(NowLocal(), kDateDayShort);
    ASSERT_TRUE(RunUntilSent("DATE?"));
    // A date other than today's, so the item must write the right one before it asks for the time.
    Answer("DATE=\t01/01/01");
    ASSERT_TRUE(RunUntilSent("DATE!\t" + today));
    Answer("STATUT\t000\tOk");
    ASSERT_TRUE(RunUntilSent("TIME?"));
    // Three minutes ahead is more than the minute allowed, so the time is written.
    Answer("TIME=\t" + SecondsToText(NowLocal() + 3 * 60, kDateTimeOfDay));
    ASSERT_TRUE(RunUntilSent("TIME!\t" + SecondsToText(NowLocal(), kDateTimeOfDay)));
    Answer("STATUT\t000\tOk");
    // An hour after the start the date is read again (the session kept busy meanwhile); a clock within a
    // minute of the station's is left alone.
    TItemStart& start = *Session()->FindItem<TItemStart>();
    const TKernelTime next = start.NextClockCheck();
    // 3,500 s and not 3,600 leaves room for the fake time already spent since the check was
    // planned.
    ASSERT_GT(next, NowLocal() + 3500);
    // A request every 10 s keeps the session below its 15 s idle limit for the whole hour; without
    // them it would end before the next check.
    while (NowLocal() <= next) {
        start.Request(TStartRequest::Ref, false);
        ASSERT_TRUE(RunUntilSent("REF?"));
        Answer("REF=\t4.3.0");
        Seconds(10);
    }
    ASSERT_TRUE(RunUntilSent("DATE?", 30));
    // The next check is counted from the planned time and not from when the request went out, so
    // delays do not add up.
    EXPECT_EQ(start.NextClockCheck(), next + TItemStart::kClockPeriod);
    Answer("DATE=\t" + SecondsToText(NowLocal(), kDateDayShort));
    ASSERT_TRUE(RunUntilSent("TIME?"));
    Answer("TIME=\t" + SecondsToText(NowLocal() + 30, kDateTimeOfDay));
    Run(100);
    // 30 s is within the minute allowed: no "TIME!" is left waiting, and the matching date brought
    // no "DATE!" either.
    EXPECT_EQ(Session()->QueueLength(), 0u);
}

TEST_F(TrsII, BrantUnitsReadTheirDateAndTimeInOneRequest)
{
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::DateSyncro, true));
    // This kind of unit gets "D?" in place of the separate DATE? and TIME? requests.
    ASSERT_TRUE(site->SetPropSmall(TIETeleProp::Kind, 7));
    LogIn();
    ASSERT_TRUE(RunUntilSent("D?"));
    const TKernelTime now = NowLocal();
    // One answer carries both fields, the date first and then the time.
    Answer("D=\t" + SecondsToText(now, kDateDay) + "\t" + SecondsToText(now + 30, kDateTimeOfDay));
    Run(100);
    EXPECT_EQ(Session()->QueueLength(), 0u) << "30 s apart: left alone";
}

// ---- robustness ---------------------------------------------------------------------------------------

TEST(TrsIIFuzz, RandomLinesNeverBreakTheSplitterNorTheSession)
{
    // There is no EXPECT here: the test passes when the rounds come to their end without a crash
    // or a failure raised inside them.
    FuzzRandomRounds(FuzzTrsII, FuzzSeeds("fuzz_trsii"), 20261215, 300);
}

TEST(TrsIIFuzz, RandomRequestsNeverBreakTheServer)
{
    FuzzRandomRounds(FuzzTrsIIServer, FuzzSeeds("fuzz_trsii_server"), 20261216, 300);
}

// ---- handler modes ------------------------------------------------------------------------------------

struct TModeCase {
    std::int8_t protocolMode;
    TCnxKind kind;
    const char* logOn;
    bool server;
};
class TrsIIMode : public TTrsIITest, public ::testing::WithParamInterface<TModeCase> { };

TEST_P(TrsIIMode, ProtocolModeChannelModeAndLogOnChooseServerOrClient)
{
    const TModeCase c = GetParam();
    cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "C", *net));
    (void)cnx->SetBool(true);
    cnx->SetProtocol(kProtocolTrsII);
    cnx->SetKind(c.kind);
    cnx->SetLogOn(c.logOn);
    ASSERT_TRUE(cnx->SetPropSmall(TCnxProp::ProtocolMode, c.protocolMode));
    cnx->SetStatus(TRunState::Start);
    Run(20);
    ASSERT_NE(Line(), nullptr);
    // The handler is made when the connection starts, so the mode, the kind and the log-on text
    // have to be in place before that.
    auto* handler = dynamic_cast<TMessagerieTrsII*>(Line()->FirstHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->IsServer(), c.server);
}
// Modes 1 and 2 settle it alone: client even for a MultiServer, server even for a Customer. Mode 0
// leaves it to the kind, where both server kinds serve and a Customer does so when its log-on
// contains "serv" in upper or lower case; "Other" and an empty text give a client.
INSTANTIATE_TEST_SUITE_P(Modes, TrsIIMode,
    ::testing::Values(TModeCase { 1, TCnxKind::MultiServer, "", false }, TModeCase { 2, TCnxKind::Customer, "", true },
        TModeCase { 0, TCnxKind::Customer, "", false }, TModeCase { 0, TCnxKind::MultiServer, "", true },
        TModeCase { 0, TCnxKind::MonoServer, "", true }, TModeCase { 0, TCnxKind::Customer, "ProtServ", true },
        TModeCase { 0, TCnxKind::Customer, "serv", true }, TModeCase { 0, TCnxKind::Customer, "Other", false }));

// A terminal link on the server side hands the line to TRSII on ESC "W06"; the TRSII server then answers.
TEST_F(TrsIIServer, TerminalSwitchHandsTheLineToTrsII)
{
    // The base SetUp() registers the TRSII protocols; the terminal link this test starts from has
    // to be added.
    ASSERT_TRUE(RegisterRelayProtocols(ProtocolRegistry()));
    cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "TERM", *net));
    (void)cnx->SetBool(true);
    cnx->SetProtocol(kProtocolTerminal);
    cnx->SetKind(TCnxKind::MonoServer);
    cnx->SetStatus(TRunState::Start);
    Run(20);
    ASSERT_NE(Line(), nullptr);
    (void)Line()->Arrive("\x1bW06");
    Run(50);
    // Looked up again after the switch: the cast fails as long as the terminal's handler is still
    // the first on the line.
    auto* handler = dynamic_cast<TMessagerieTrsII*>(Line()->FirstHandler());
    ASSERT_NE(handler, nullptr) << "the line went to TRSII";
    EXPECT_TRUE(handler->IsServer());
    // The new handler already works as a server: it checks the frame and answers an unknown
    // command like one opened under TRSII.
    EXPECT_EQ(Served(trsii_test::Line("NOPE?")), trsii_test::Line("STATUT\t133\tErr.Parameter"));
}
