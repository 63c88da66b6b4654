// The TRSII server item on the fake line: what a remote client may ask, with whose rights, and what it
// never gets (another user's resources, a password, the clock on Linux). Lines are written and read with
// the test's own codec (trsii/TrsIIFixtures.h).

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_Basic.h"
#include "tree/Nod_AttribSet.h"
#include "trsii/TrsIIFixtures.h"
#include "trsii/TrsII_Serveur.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

namespace {

using trsii_test::Line;
using trsii_test::WithoutParity;

// Each test gets a fresh tree with two users, two resources in different groups, a running journal
// and an open server session. The tests send request lines through Ask and compare the reply text,
// then check the nodes behind it where the reply alone proves too little.
class TrsIIServeur : public TTrsIITest {
protected:
    void SetUp() override
    {
        TTrsIITest::SetUp();
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
        users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        guest = users->CreateUser("Gus", TUserLevel::Guest);
        operatorUser = users->CreateUser("Olga", TUserLevel::User);
        ASSERT_NE(guest, nullptr);
        ASSERT_NE(operatorUser, nullptr);
        // SetPassword comes before any login, since the ACCES tests send these exact texts. The
        // percent sign also lets the trace test look for a password holding an escape character.
        guest->SetPassword("gus%1");
        operatorUser->SetPassword("olga2");
        // Gus sees group 1; Olga sees and commands groups 1 and 2.
        SetGroups(*guest, TUserProp::GroupView, { 1 });
        SetGroups(*operatorUser, TUserProp::GroupView, { 1, 2 });
        SetGroups(*operatorUser, TUserProp::GroupCmd, { 1, 2 });
        SetGroups(*operatorUser, TUserProp::GroupDiff, { 1, 2 });
        // Number 5 shows the padding to three digits in replies (005). Number 998 lies just under
        // the last one, 999, so a list that starts there must stop early.
        pump = MakeDigital("PUMP", 5, { 1 });
        valve = MakeDigital("VALVE", 998, { 2 });
        journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
        // The journal runs before the server opens, so events written by a test find it already
        // started.
        journal->Command(TNodCommand::Start);
        Run(50);
        OpenServer();
    }

    static TAttribSet Groups(std::initializer_list<int> ids)
    {
        TAttribSet set {};
        for (int id : ids) (void)AttribSetPut(set, id, true);
        return set;
    }
    // Gives the node's set exactly the listed groups: the set is built from empty and assigned
    // whole, which is how a test can move the valve out of group 2. A failed ASSERT leaves only
    // this helper, so the caller still goes on.
    static void SetGroups(TNod& node, std::int32_t id, std::initializer_list<int> ids)
    {
        auto* set = node.ChildById(id) != nullptr ? node.ChildById(id)->As<TNodPropAttribSet>() : nullptr;
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(set->Assign(Groups(ids)));
    }
    // The number is written as text through the label property and read back, because the requests
    // address a resource by that number. A failed creation is recorded and gives nullptr.
    TNodRessDigital* MakeDigital(std::string_view name, int number, std::initializer_list<int> groups)
    {
        TNodRess* made = folder->CreateResourceNamed(TNodRessDigital::StaticClass(), nullptr, name);
        auto* digital = made != nullptr ? made->As<TNodRessDigital>() : nullptr;
        EXPECT_NE(digital, nullptr);
        if (digital == nullptr) return nullptr;
        EXPECT_TRUE(digital->ChildById(TRessProp::QNVarLabel)->SetValueText(std::to_string(number)));
        EXPECT_EQ(digital->QNVarNumber(), number);
        SetGroups(*digital, TRessProp::Group, groups);
        return digital;
    }
    // Opens the connection and leaves its session with no user. The protocol, kind and properties
    // are set before the start. To change user or options, a test stops the connection, runs the
    // loop and calls this again; cnx then points to the new connection.
    void OpenServer(bool sysAcces = false)
    {
        cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "CENTRE", *net));
        (void)cnx->SetBool(true);
        cnx->SetProtocol(kProtocolTrsII);
        cnx->SetKind(TCnxKind::Customer);
        ASSERT_TRUE(cnx->SetPropSmall(TCnxProp::ProtocolMode, 2));
        ASSERT_TRUE(cnx->SetPropBool(TCnxProp::SYSAcces, sysAcces));
        cnx->SetStatus(TRunState::Start);
        Run(50);
        ASSERT_NE(Session(), nullptr);
        ASSERT_NE(Item(), nullptr);
    }
    // Looked up on each call instead of being kept, because the item belongs to a session that
    // ends on a stop or on the third refusal. It is nullptr when there is no session.
    TItemTrsIIServeur* Item() const
    {
        return Session() != nullptr ? Session()->FindItem<TItemTrsIIServeur>() : nullptr;
    }
    // The reply to one request (fields with TAB), without its check character and terminator.
    std::string Ask(std::string_view body)
    {
        // The count before the request tells a new reply from an old one. Without it, a request
        // left unanswered would pass with the previous line still at the back of the list.
        const std::size_t before = net->sent.size();
        (void)Line()->Arrive(trsii_test::Line(body));
        Run(10);
        if (net->sent.size() == before) return "(none)";
        // Only the last line sent is looked at, so a request that caused several lines would show
        // just the final one.
        std::string reply = WithoutParity(net->sent.back());
        // The body is encoded again and compared with the whole line received, so each call to Ask
        // also checks the framing and the check character, whatever the test is about.
        EXPECT_EQ(reply, trsii_test::Line(reply.substr(0, reply.size() - 3))) << "a reply framed as the codec says";
        return reply.substr(0, reply.size() - 3);
    }
    // Works on a session with no user, or one that already holds this same user. A session holding
    // someone else refuses, which is why the tests reopen the connection between Gus and Olga.
    void LogInAs(std::string_view identity, std::string_view password)
    {
        ASSERT_EQ(Ask("ACCES\t" + std::string(identity) + ":" + std::string(password)), "STATUT\t000\tOk");
    }

    static constexpr const char* kOk = "STATUT\t000\tOk";
    static constexpr const char* kEnd = "STATUT\t001\tEnd";
    // One reply covers several cases: no user, a wrong password, too low a level, a resource of
    // another group, and a command that is refused to everybody here.
    static constexpr const char* kAcces = "STATUT\t132\tErr.Acces";
    static constexpr const char* kParameter = "STATUT\t133\tErr.Parameter";

    TNodFolderUser* users = nullptr;
    TNodUser* guest = nullptr;
    TNodUser* operatorUser = nullptr;
    TNodRessDigital* pump = nullptr;
    TNodRessDigital* valve = nullptr;
    TNodJrnl* journal = nullptr;
};

} // namespace

// The expected text is built from the same table the server exposes, so it proves the order and
// format only. The size and both ends are therefore checked apart, and adding a command means
// changing the count.
TEST_F(TrsIIServeur, HelpListsTheTableInOrderAndUnknownCommandsAreParameterErrors)
{
    std::string help = "HELP=\t1";
    for (const std::string_view name : TrsIICommandNames()) help += "\t" + std::string(name);
    EXPECT_EQ(Ask("HELP?"), help);
    EXPECT_EQ(Ask("help?"), help) << "commands ignore case";
    EXPECT_EQ(TrsIICommandNames().size(), 49u);
    EXPECT_EQ(TrsIICommandNames().front(), "ACCES");
    EXPECT_EQ(TrsIICommandNames().back(), "FLOAD?");
    EXPECT_EQ(Ask("NOPE?"), kParameter);
    EXPECT_EQ(Ask("IDENT"), kParameter) << "a name the table lacks, near one it holds";
    // These names get the access error and not the parameter error that NOPE? gets, so they are
    // recognised and then refused.
    for (const char* refused : { "BASECLEF?", "CLEF!", "DNG!", "FSAVE!", "FLOAD?" }) EXPECT_EQ(Ask(refused), kAcces);
}

TEST_F(TrsIIServeur, IdentityAndDatesAnswerWithoutALogin)
{
    EXPECT_EQ(Ask("IDENT?"), "IDENT=\t               \t4.3.0\t15") << "the identity padded to 15";
    const TKernelTime now = NowLocal();
    EXPECT_EQ(Ask("D?"), "D=\t" + SecondsToText(now, kDateDay) + "\t" + SecondsToText(now, kDateTimeOfDay));
    EXPECT_EQ(Ask("DATE?"), "DATE=\t" + SecondsToText(now, kDateDayShort));
    EXPECT_EQ(Ask("TIME?"), "TIME=\t" + SecondsToText(now, kDateTimeOfDay));
}

// One row of the login table: an optional first login, the field under test, the connection's
// option, and what must be true afterwards.
struct TAccesCase {
    const char* first; // an earlier ACCES, or nullptr
    const char* field;
    bool sysAcces;
    const char* reply;
    const char* user; // the user the session holds after it, or nullptr
};

// Each row runs as its own test with its own SetUp, so neither a user nor a count of refusals
// carries over to the next row.
class TrsIIServeurAcces : public TrsIIServeur, public ::testing::WithParamInterface<TAccesCase> { };

TEST_P(TrsIIServeurAcces, LogInRules)
{
    const TAccesCase& c = GetParam();
    // SetUp has already opened a session without the option, so it is stopped and opened again
    // with it before any login.
    if (c.sysAcces) {
        cnx->SetStatus(TRunState::Stop);
        Run(50);
        OpenServer(true);
    }
    if (c.first != nullptr) (void)Ask(std::string("ACCES\t") + c.first);
    EXPECT_EQ(Ask(std::string("ACCES\t") + c.field), c.reply);
    // The user is checked as well as the reply, because a refusal must leave the earlier user in
    // place: after Olga, a login as Gus is refused and Olga is still held.
    const TNodUser* held = Item()->User();
    if (c.user == nullptr)
        EXPECT_EQ(held, nullptr);
    else
        EXPECT_TRUE(held != nullptr && held->Identity() == c.user) << (held != nullptr ? held->Identity() : "none");
}

// Rows two and three differ only in case: gus with the right password is accepted as Gus, while
// GUS%1 is refused, so the identity ignores case and the password does not. The last row is
// refused even with the option on, since olga2 is Olga's password and not the system account's.
INSTANTIATE_TEST_SUITE_P(Cases, TrsIIServeurAcces,
    ::testing::Values(TAccesCase { nullptr, "Gus:gus%1", false, "STATUT\t000\tOk", "Gus" },
        TAccesCase { nullptr, "gus:gus%1", false, "STATUT\t000\tOk", "Gus" },
        TAccesCase { nullptr, "Gus:GUS%1", false, "STATUT\t132\tErr.Acces", nullptr },
        // An empty password lets nobody in...
        TAccesCase { nullptr, "", false, "STATUT\t132\tErr.Acces", nullptr },
        // ... and keeps a user already taken.
        TAccesCase { "Olga:olga2", "", false, "STATUT\t000\tOk", "Olga" },
        // Another user's right password does not replace the one taken.
        TAccesCase { "Olga:olga2", "Gus:gus%1", false, "STATUT\t132\tErr.Acces", "Olga" },
        TAccesCase { "Olga:olga2", "Olga:olga2", false, "STATUT\t000\tOk", "Olga" },
        // A password alone names the system account only where the connection allows it.
        TAccesCase { nullptr, "olga2", false, "STATUT\t132\tErr.Acces", nullptr },
        TAccesCase { nullptr, "olga2", true, "STATUT\t132\tErr.Acces", nullptr }));

TEST_F(TrsIIServeur, EveryAccesGoesThroughTheProgramsLoginGuard)
{
    // The program's guard, as it installs it for the consoles and QOP: failures counted per client address
    // across connections, an address slowed down refused unchecked.
    TWebLoginGuard guard;
    // Filled before the guard is asked, so it also holds the attempts that the guard turns away
    // unchecked.
    std::vector<std::string> asked;
    std::vector<const TNetSocket*> links;
    CommContext().consoleLogin
        = [&](std::string_view identity, std::string_view password, const TNetSocket* link) -> std::uint8_t {
        asked.emplace_back(identity);
        links.push_back(link);
        // A result of 0 means refused; otherwise the user's kind is returned. The return comes
        // before FindLogin, so a slowed address learns nothing about its password.
        if (guard.Refused("peer")) return 0;
        TNodUser* user = users->FindLogin(identity, password);
        if (user == nullptr)
            guard.NoteFailedLogin("peer", identity);
        else
            guard.NoteSuccess("peer", identity);
        return user != nullptr ? user->Kind() : 0;
    };
    // Expects the session to be gone already, so it may be called only after three refusals in a
    // row. The guard is a local of the test and outlives the session, so its failures add up
    // across both rounds.
    const auto reopen = [&] {
        Run(50);
        ASSERT_EQ(Session(), nullptr) << "the third refusal ends a session";
        cnx->SetStatus(TRunState::Stop);
        Run(50);
        OpenServer();
    };
    // Taken now because the third wrong guess ends this session. Later the pointer is only
    // compared, not followed.
    const TNetSocket* link = Session();
    for (const char* guess : { "Gus:wrong1", "Gus:wrong2", "Olga:wrong3" })
        EXPECT_EQ(Ask(std::string("ACCES\t") + guess), kAcces);
    EXPECT_EQ(links.front(), link) << "the guard is told the link the login came over";
    reopen();
    for (const char* guess : { "Gus:wrong4", "Gus:wrong5", "Gus:wrong6" })
        EXPECT_EQ(Ask(std::string("ACCES\t") + guess), kAcces);
    reopen();
    // Six failures from the address: even the right password waits.
    EXPECT_EQ(Ask("ACCES\tGus:gus%1"), kAcces);
    // This is the first refusal of the new session, so the session stays open and the same one can
    // try again after the wait.
    EXPECT_EQ(Item()->User(), nullptr);
    Run(1100);
    EXPECT_EQ(Ask("ACCES\tGus:gus%1"), kOk);
    EXPECT_EQ(Item()->User(), guest);
    // Three guesses, three more, one right password refused during the wait and one accepted make
    // eight calls. The seventh entry proves that the slowed attempt reached the hook too.
    EXPECT_EQ(asked, (std::vector<std::string> { "Gus", "Gus", "Olga", "Gus", "Gus", "Gus", "Gus", "Gus" }));
    // A password alone, for the system account of a connection that allows it, is counted the same way.
    cnx->SetStatus(TRunState::Stop);
    Run(50);
    OpenServer(true);
    const std::size_t before = asked.size();
    EXPECT_EQ(Ask("ACCES\tnot-it"), kAcces);
    // Where the tree has no system account there may be no one to check the password for, so only
    // the refusal is required then.
    if (users->SystemUser() != nullptr) {
        EXPECT_EQ(asked.size(), before + 1);
    }
    // The hook lives in a shared context and captures locals of this test by reference. Left in
    // place, it would be called by a later login after those locals are gone.
    CommContext().consoleLogin = {};
}

TEST_F(TrsIIServeur, AClientWithoutALoginHoldsAFewKilobytesAtMost)
{
    // What the channel keeps of a line not yet ended: dropped past a few KB before the "ACCES", kept after.
    const auto keeps = [&](std::size_t size) {
        // A new buffer for each call, so the sizes do not add up. The bytes hold no terminator,
        // and what is left after Receive is what the channel would go on holding.
        TBuffer pending;
        pending.AddStr(std::string(size, 'z'));
        (void)Session()->Trs()->Receive(pending);
        return pending.Size();
    };
    EXPECT_EQ(keeps(TMessagerieTrsII::kStrangerReceiveMax), TMessagerieTrsII::kStrangerReceiveMax);
    // The limit itself is still kept. One byte more drops the whole pending text instead of
    // cutting it down to the limit.
    EXPECT_EQ(keeps(TMessagerieTrsII::kStrangerReceiveMax + 1), 0u);
    // Lines already whole in front of it are still served.
    TBuffer pipelined;
    // Whole lines are added until their total passes the limit, so the buffer is over it as a size
    // but holds no unfinished line that long.
    std::string lines;
    while (lines.size() <= TMessagerieTrsII::kStrangerReceiveMax) lines += trsii_test::Line("IDENT?");
    pipelined.AddStr(lines);
    const std::size_t sent = net->sent.size();
    (void)Session()->Trs()->Receive(pipelined);
    EXPECT_GT(net->sent.size(), sent + 10);
    LogInAs("Gus", "gus%1");
    EXPECT_EQ(keeps(3 * TMessagerieTrsII::kStrangerReceiveMax), 3 * TMessagerieTrsII::kStrangerReceiveMax);
}

TEST_F(TrsIIServeur, TheThirdRefusalEndsTheSessionAndNoPasswordReachesTheTraces)
{
    EXPECT_EQ(Ask("ACCES\tGus:wrong1"), kAcces);
    EXPECT_EQ(Ask("ACCES\tGus:wrong2"), kAcces);
    // The count is of refusals in a row: two, then reset, then two more leave the session open
    // although four were refused in all. Only the third after the good login ends it.
    EXPECT_EQ(Ask("ACCES\tGus:gus%1"), kOk) << "a good login resets the count";
    EXPECT_EQ(Ask("ACCES\tOlga:wrong3"), kAcces);
    EXPECT_EQ(Ask("ACCES\tOlga:wrong4"), kAcces);
    EXPECT_NE(Session(), nullptr);
    EXPECT_EQ(Ask("ACCES\tOlga:wrong5"), kAcces) << "the refusal is sent before the end";
    Run(50);
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(cnx->Error(), TStatus::Refused);
    // The texts searched for include the password that was accepted as well as refused ones, since
    // a trace of a good login must not show it either.
    for (const std::string& line : monitor)
        for (const char* secret : { "gus%1", "wrong1", "wrong5" })
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(TrsIIServeur, ResourceListsFollowTheUsersViewGroups)
{
    EXPECT_EQ(Ask("RESS?\t0\t5"), kAcces) << "no user";
    EXPECT_EQ(Ask("ETAT?\t0\t5"), kAcces);
    LogInAs("Gus", "gus%1");
    // What an unused number looks like in a list: the caption and three empty fields. A resource
    // the user may not see is listed the same way.
    const std::string unused = "Ressource Non Utilisee...\t\t\t";
    const std::string pumpClass = TNod::ClassCaption(pump->Class());
    EXPECT_EQ(Ask("RESS?\t5\t1"), "RESS=\t005\t" + pumpClass + "\tA\t0\tPUMP");
    // Starting at 998, five entries would run to 1002, but the list stops at 999 and gives two.
    // The valve is in group 2 and Gus views only group 1, so its entry reads as unused.
    EXPECT_EQ(Ask("RESS?\t998\t5"), "RESS=\t998\t" + unused + "\t" + unused) << "998 and 999 only; 998 not seen";
    EXPECT_EQ(Ask("RESS?\t1000\t1"), kParameter);
    EXPECT_EQ(Ask("ETAT?\t5\t0"), "ETAT=\t005\t" + pump->GetStateLine(0)) << "a count of 0 lists one";
    EXPECT_EQ(Ask("ETAT?\t998\t1"), "ETAT=\t998\t\t");
    EXPECT_EQ(Ask("ACTIF?\t5"), "ACTIF=\t005\tI");
    EXPECT_EQ(Ask("ACTIF?\t998"), "ACTIF=\t998") << "not seen: no state";
    // No resource has number 7, which is an error in the request, while 998 exists and is answered
    // with its number alone.
    EXPECT_EQ(Ask("ACTIF?\t7"), kParameter);
    LogInAs("Gus", "gus%1");
    EXPECT_EQ(Ask("eRESSL?\t0\t0"), "eRESSL=\t5|" + std::to_string(TNod::ClassCode(pump->Class())));
    EXPECT_EQ(Ask("eRESSL?\t0\t0\t999999"), kParameter) << "an unknown class code";
}

TEST_F(TrsIIServeur, CommandsNeedWriteLevelAndTheCommandGroups)
{
    LogInAs("Gus", "gus%1");
    EXPECT_EQ(Ask("ACTIF!\t5\t1"), kAcces) << "a guest writes nothing";
    EXPECT_EQ(Ask("MEMOIRE!"), kAcces);
    EXPECT_EQ(Ask("MODEM!\tA\t0123"), kAcces);
    EXPECT_EQ(Ask("APPLIC!"), kAcces);
    // A session does not change from one user to another, so the connection is restarted before
    // Olga logs in.
    cnx->SetStatus(TRunState::Stop);
    Run(50);
    OpenServer();
    LogInAs("Olga", "olga2");
    EXPECT_EQ(Ask("MODEM?"), "STATUT\t129\tErr.Syntax") << "no own-stack modem network";
    EXPECT_EQ(Ask("MODEM!\tA\t0123"), "STATUT\t129\tErr.Syntax");
    EXPECT_EQ(Ask("ACTIF!\t7\t1"), kParameter);
    // The pump must be off at this point, so that the request for 1 asks for a real change.
    ASSERT_FALSE(pump->Witness());
    EXPECT_EQ(Ask("ACTIF!\t5\t1"), kOk);
}

TEST_F(TrsIIServeur, ValuesByPathStayInsideResourcesTheUserMaySeeAndNeverShowASecret)
{
    const std::string title = pump->GetRootPath() + ".Title";
    const std::string otherTitle = valve->GetRootPath() + ".Title";
    // The title holds both characters that need an escape. A raw TAB in a reply would be read as
    // the start of another field.
    ASSERT_TRUE(pump->ChildById(TRessProp::Title)->SetValueText("50%\tfull"));
    EXPECT_EQ(Ask("?\t" + title), kAcces) << "no user";
    LogInAs("Gus", "gus%1");
    EXPECT_EQ(Ask("?\t" + title), "=\t" + title + "\t50%%%Ifull") << "TAB as %I, % as %%";
    EXPECT_EQ(Ask("VAR?\t" + title), "VAR=\t" + title + "\t50%%%Ifull");
    EXPECT_EQ(Ask("?\t" + otherTitle), kAcces) << "a resource of another group";
    EXPECT_EQ(Ask("?\t" + guest->GetRootPath() + ".PSW"), kAcces) << "not a resource, and a secret";
    // A path that leads nowhere is a parameter error; one that exists but is closed to the user is
    // an access error.
    EXPECT_EQ(Ask("?\t:NOWHERE.X"), kParameter);
    EXPECT_EQ(Ask("!\t" + title + "\tPump"), kAcces) << "a guest writes nothing";
    cnx->SetStatus(TRunState::Stop);
    Run(50);
    OpenServer();
    LogInAs("Olga", "olga2");
    // A resource's settings are written from their node's write level (the administrator's here).
    EXPECT_EQ(Ask("VAR!\t" + otherTitle + "\tValve 2"), kAcces);
    EXPECT_EQ(Ask("eRESS!\t998\tTitle=V3"), kParameter) << "no property this user may write";
    cnx->SetStatus(TRunState::Stop);
    Run(50);
    OpenServer();
    ASSERT_NE(users->AdminUser(), nullptr);
    // The fixture gives the administrator no password, so one is set before the login.
    users->AdminUser()->SetPassword("adm4");
    LogInAs(users->AdminUser()->Identity(), "adm4");
    EXPECT_EQ(Ask("VAR!\t" + otherTitle + "\tValve 2"), "VAR=\t" + otherTitle + "\tValve 2");
    EXPECT_EQ(valve->Title(), "Valve 2");
    // A missing property does not fail a read: its name comes back with a question mark and the
    // other properties are still answered.
    EXPECT_EQ(Ask("eRESS?\t998\tTitle\tNope"), "eRESS=\t998\tTitle=Valve 2\tNope?");
    EXPECT_EQ(Ask("eRESS!\t998\tTitle=V3"), kOk);
    // The request with !? writes and then answers like a read. The value ends at the second equals
    // sign, so V4=x is stored as V4.
    EXPECT_EQ(Ask("eRESS!?\t998\tTitle=V4=x"), "eRESS=\t998\tTitle=V4");
    EXPECT_EQ(Ask("eRESS!\t998\tTitle=V5\tNope=1"), kParameter) << "a name that is not there";
    EXPECT_EQ(Ask("eRESS?\t" + std::to_string(998) + "\tPSW"), "eRESS=\t998\tPSW?");
}

TEST_F(TrsIIServeur, TheClockIsNeverSetOnLinuxAndATraceSaysSo)
{
    LogInAs("Gus", "gus%1");
    EXPECT_EQ(Ask("D!\t01/02/2030\t10:00:00"), kAcces) << "a guest";
    cnx->SetStatus(TRunState::Stop);
    Run(50);
    OpenServer();
    LogInAs("Olga", "olga2");
    const TKernelTime before = NowLocal();
    for (const char* request : { "D!\t\"01/02/2030\t\"10:00:00", "DATE!\t01/02/2030", "TIME!\t10:00:00" }) {
        // Cleared for each request, so the trace found below belongs to this one and not to the
        // one before.
        monitor.clear();
        EXPECT_EQ(Ask(request), kAcces) << request;
        EXPECT_TRUE(Logged("Clock not set")) << request << ::testing::PrintToString(monitor);
    }
    EXPECT_LT(NowLocal() - before, 5u) << "the clock went on as it was";
    // A date that cannot be read gives the parameter error even to a user with write level, so the
    // fields are checked before the clock is refused.
    EXPECT_EQ(Ask("D!\tnot a date\t10:00:00"), kParameter);
}

TEST_F(TrsIIServeur, JournalListsWalksAndAcknowledgesTheUsersEvents)
{
    std::vector<std::int32_t> ids;
    for (const char* state : { "ON", "OFF", "ON" }) {
        std::int32_t id = 0;
        ASSERT_TRUE(pump->JournalEvent(2, state, id, true));
        ids.push_back(id);
    }
    std::int32_t hidden = 0;
    // Olga receives groups 1 and 2, so moving the valve to group 3 before its event hides that
    // event from her.
    SetGroups(*valve, TRessProp::Group, { 3 });
    ASSERT_TRUE(valve->JournalEvent(2, "SECRET", hidden, true));
    Run(20);
    EXPECT_EQ(Ask("EVEN?"), kAcces) << "no user";
    LogInAs("Olga", "olga2");
    const std::string first = Ask("EVEN?");
    EXPECT_EQ(first.rfind("EVEN=\t" + IntToStrZero(ids[0], 4) + "\t", 0), 0u) << first;
    // EVEN? shows the oldest event not yet acknowledged and EVEN! acknowledges it by moving the
    // user's last event id forward. Asking again without EVEN! would not advance.
    EXPECT_EQ(Ask("EVEN!"), kOk);
    EXPECT_EQ(operatorUser->LastEventId(), ids[0]);
    EXPECT_EQ(Ask("EVEN?").rfind("EVEN=\t" + IntToStrZero(ids[1], 4), 0), 0u);
    EXPECT_EQ(Ask("EVEN!"), kOk);
    // Two acknowledgements without a question between them pass the second and third events. The
    // end is then reported although the valve's hidden event is newer.
    EXPECT_EQ(Ask("EVEN!"), kOk);
    EXPECT_EQ(Ask("EVEN?"), kEnd);
    EXPECT_EQ(operatorUser->LastEventId(), ids[2]);
    const std::string list = Ask("J?\t#0\t\t5");
    EXPECT_EQ(list.rfind("J=\t#" + std::to_string(ids[0]) + "\t", 0), 0u) << list;
    EXPECT_NE(list.find("\t005\tPUMP\t"), std::string::npos) << list;
    EXPECT_NE(list.find("#" + std::to_string(ids[2])), std::string::npos) << list;
    EXPECT_EQ(list.find("SECRET"), std::string::npos) << "an event of a group the user does not receive";
    // The token is the event to continue after, so the last visible one leaves nothing to list. A
    // token that matches no event is an error and not an end.
    EXPECT_EQ(Ask("J?\t#" + std::to_string(ids[2]) + "\t\t5"), kEnd);
    EXPECT_EQ(Ask("J?\t#123\t\t5"), "STATUT\t146\tToken Incorrect");

    // The walk goes back from the third event to the second, then < jumps to the oldest, so one
    // more step back finds nothing.
    EXPECT_EQ(Ask("JRNL?\t-").rfind("JRNL=\t-\t" + IntToStrZero(ids[1], 4), 0), 0u);
    EXPECT_EQ(Ask("JRNL?\t<").rfind("JRNL=\t<\t" + IntToStrZero(ids[0], 4), 0), 0u);
    EXPECT_EQ(Ask("JRNL?\t-"), kEnd);
}

TEST_F(TrsIIServeur, TheBadgeCommandsEditTheKeyBoxForAnAdministratorOnly)
{
    EXPECT_EQ(Ask("BDG?\t#0\t1"), kAcces) << "no key box, no user";
    // KeyBox gives a box once this folder exists, so the folder has to be created before it is
    // called.
    auto* keys = static_cast<TNodEKeyFolder*>(TNod::Create(TNodEKeyFolder::StaticClass(), "EKey", *root));
    ASSERT_NE(keys, nullptr);
    TEKeyBox* box = KeyBox();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->AddKey("READER1", pump), nullptr) << "a badge of another owner";
    LogInAs("Olga", "olga2");
    EXPECT_EQ(Ask("BDG!\tAB12\tGate\t6\t18"), kAcces) << "level 2 is not an administrator";
    cnx->SetStatus(TRunState::Stop);
    Run(50);
    OpenServer();
    users->AdminUser()->SetPassword("adm4");
    LogInAs(users->AdminUser()->Identity(), "adm4");
    // The code is stored in capitals without its space, so ab 12 is found as AB12.
    EXPECT_EQ(Ask("BDG!\tab 12\tGate\t6\t18"), kOk);
    const TEKeyRecord* key = box->KeyByIndex(box->FindKey("AB12"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->KeyStatus, TKeyStatus::Enabled);
    EXPECT_EQ(key->Label, "Gate");
    // The group field is a set of bits: 6 is 2 + 4, bits 1 and 2, which reads back as groups 1 to
    // 2.
    EXPECT_EQ(KeyGroupRanges(key->Group, 1000), "1-2;");
    EXPECT_EQ(key->KeyApplic, TKeyRight::Passing | TKeyRight::Zone);
    EXPECT_EQ(key->KeyOwner, users->AdminUser());
    EXPECT_EQ(Ask("BDG!\tREADER1\tMine"), kOk) << "an existing key is edited";
    // The list starts at the box's first key. Three entries are asked for and two exist, so the
    // rest of the reply is empty fields.
    EXPECT_EQ(Ask("BDG?\t#0\t3"),
        "BDG=\tREADER1\tMine\t00000000\t00000000\tAB12\tGate\t00000006\t00000018\t\t\t\t\t\t\t\t\t");
    EXPECT_EQ(Ask("BDG?\tNOPE\t1"), kAcces) << "a code the box does not hold";
    EXPECT_EQ(Ask("BDG!\tAB12\t\x7F"), kOk);
    // The label made of the single character 7F removed the key instead of renaming it; FindKey
    // gives 0 for a code it does not find.
    EXPECT_EQ(box->FindKey("AB12"), 0);
    EXPECT_EQ(Ask("BDG!\t#CLEAR_ALL#"), kOk);
    EXPECT_EQ(box->Count(), 0);
}
