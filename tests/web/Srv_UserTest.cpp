// Users: the built-in accounts, the login check, new users, identity rules, the users list and its
// exports, the duplicate-identity refusal and the masked password.

#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

using Users = TWebTest;

// The fixture's tree is read as it stands, with no request or login. Node name and identity are
// two different things here: the node "System" carries the identity "SYSTEM", and paths use the
// first while logins use the second.
TEST_F(Users, BuiltInAccountsHaveTheirLevelsAndRoles)
{
    struct TRow {
        const char* name;
        std::int32_t id;
        bool enabled;
        const char* identity;
        std::uint8_t kind;
        bool expert;
        TUserRole role;
    };
    // The kind column holds the user level, 1 Guest to 4 Administrator. The first two accounts are
    // disabled, so their level alone does not make them usable for a login.
    const TRow rows[] = {
        { "Anonymous", 1, false, "Anonymous", 1, false, TUserRole::Anonymous },
        { "System", 2, false, "SYSTEM", 2, false, TUserRole::System },
        { "Admin", 3, true, "Admin", 4, true, TUserRole::Administrator },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The child is tested before the cast, so a missing account ends as a null user and a
        // failed ASSERT under the row's trace instead of a crash.
        auto* user = users->ChildByName(row.name) != nullptr ? users->ChildByName(row.name)->As<TNodUser>() : nullptr;
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->ID(), row.id);
        EXPECT_EQ(user->Enabled(), row.enabled);
        EXPECT_EQ(user->Identity(), row.identity);
        EXPECT_EQ(user->Kind(), row.kind);
        EXPECT_EQ(user->Expert(), row.expert);
        EXPECT_EQ(user->Role(), row.role);
    }
    EXPECT_EQ(users->SystemUser(), nullptr) << "the system account is disabled";
    EXPECT_EQ(UserLevelText(4), "Administrator");
    EXPECT_EQ(UserLevelText(5), "");
    // The first argument is the chosen level and gets the "#" mark; the other two bound the
    // choice, both ends included. So (2, 1, 3) lists levels 1 to 3 with 2 marked, and leaves out
    // 4.
    EXPECT_EQ(UserLevelOptions(2, 1, 3), "1=Guest|#2=User|3=Installer");
}

TEST_F(Users, FindLoginIgnoresCaseAndTrailingBlanksOfTheIdentityOnly)
{
    struct TCase {
        const char* identity;
        const char* password;
        bool admin;
    };
    // The password is compared exactly: case and a trailing blank both count. In the identity only
    // case and trailing blanks are ignored, so "admin  " matches but " Admin" with its leading
    // blank does not.
    const TCase cases[] = {
        { "Admin", "Secret1", true },
        { "ADMIN", "Secret1", true },
        { "admin  ", "Secret1", true },
        { "Admin", "secret1", false },
        { "Admin", "Secret1 ", false },
        { "Admin", "Secret", false },
        { " Admin", "Secret1", false },
        { "Admin2", "Secret1", false },
        { "", "", false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.identity) + "/" + c.password);
        // One comparison serves both kinds of row: a false row accepts null or another account, as
        // long as it is not the administrator.
        EXPECT_EQ(users->FindLogin(c.identity, c.password) == admin, c.admin);
    }
    // A disabled account never logs in, whatever its password.
    TNodUser* system = static_cast<TNodUser*>(users->ChildByName("System"));
    // The account gets a known password first, so the null result below comes from its disabled
    // state and not from a wrong password.
    system->SetPassword("sys");
    EXPECT_EQ(users->FindLogin("SYSTEM", "sys"), nullptr);
    (void)admin->SetBool(false);
    EXPECT_EQ(users->FindLogin("Admin", kAdminPassword), nullptr);
}

TEST_F(Users, NewUserTakesTheFirstFreeUName)
{
    // With an empty identity the new user takes its node name as identity too, which is why both
    // read "U2" below.
    TNodUser* user = users->CreateUser({}, TUserLevel::Guest);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetName(), "U2") << "U1 is the fixture's visitor";
    EXPECT_TRUE(user->Enabled());
    EXPECT_EQ(user->Kind(), 1);
    EXPECT_EQ(user->Identity(), "U2");
    EXPECT_EQ(user->Role(), TUserRole::Ordinary);
    // The lookup ignores case, so "visitor" meets the fixture's "Visitor" and the same node comes
    // back. A caller cannot take a non-null result as proof that a user was created.
    EXPECT_EQ(users->CreateUser("visitor", TUserLevel::Installer), guest)
        << "an existing identity is found, not created again";
}

// SetPropValue answers true in each of these cases, even when it stores a limited value (9 becomes
// 4, 40000 becomes 30000) or leaves the identity alone. Callers must read the property back to
// learn what was kept.
TEST_F(Users, PropertiesAreClampedAndIdentityChangesOnlyWhileLoading)
{
    QodValue v;
    QodSetSmall(v, 9);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::Kind, v));
    EXPECT_EQ(guest->Kind(), 4);
    QodSetLong(v, 40000);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::SessionTL, v));
    EXPECT_EQ(guest->SessionTL(), 30000);
    QodSetString(v, "Intruder");
    ASSERT_TRUE(guest->SetPropValue(TUserProp::Identity, v));
    EXPECT_EQ(guest->Identity(), "Visitor") << "outside a tree load the identity stays";
    // The loading flag is what opens the identity to a plain property write. It is cleared
    // straight after the write, because identities are otherwise changed through the user page,
    // which checks for duplicates.
    root->SetLoading(true);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::Identity, v));
    root->SetLoading(false);
    EXPECT_EQ(guest->Identity(), "Intruder");
}

TEST_F(Users, PasswordReadsMaskedWhileAPageIsWritten)
{
    TNod* psw = admin->ChildById(TUserProp::PSW);
    ASSERT_NE(psw, nullptr);
    EXPECT_EQ(psw->GetValueText(), kAdminPassword);
    THTMLBuffer html;
    {
        // While this scope object lives, the buffer is the current page and the password's text
        // reads as asterisks. The saving flag overrides the mask even inside the scope; without
        // that, a configuration saved during a page would store the asterisks as the password.
        THTMLCurrentScope current(html);
        EXPECT_EQ(psw->GetValueText(), "********");
        root->SetSavingConfig(true);
        EXPECT_EQ(psw->GetValueText(), kAdminPassword) << "the configuration keeps the password";
        root->SetSavingConfig(false);
    }
}

TEST_F(Users, UserPageRefusesAnIdentityInUseAndNeverShowsThePassword)
{
    TWebTestRequest request(*root);
    // The posted "admin" differs from the existing "Admin" only in case, so the refusal shows that
    // duplicates are found by the same caseless rule as logins.
    request.Path("/System/User/U1").UserLevel(4).Body("C_00010001=admin&BP_12=Enable");
    const std::string page = request.Run();
    ASSERT_EQ(request.Outcome(), TWebOutcome::Page);
    // The literal is split before its last "e" because a hexadecimal escape takes in each hex
    // digit that follows: "\xE9e" would be read as one character too large for a char.
    const std::string refusedRow = "Identit\xE9&nbsp;d\xE9j\xE0&nbsp;utilis\xE9"
                                   "e"; // blanks as the page writes them
    EXPECT_NE(page.find(refusedRow), std::string::npos) << page;
    EXPECT_NE(page.find("&quot;admin&quot;"), std::string::npos) << page;
    EXPECT_EQ(guest->Identity(), "Visitor");
    EXPECT_EQ(page.find("guestpw"), std::string::npos);

    // The same field with a free identity goes through, so the refusal above came from the
    // duplicate and not from the form or the poster's level.
    TWebTestRequest rename(*root);
    rename.Path("/System/User/U1").UserLevel(4).Body("C_00010001=Operator&BP_12=Enable");
    const std::string renamed = rename.Run();
    EXPECT_EQ(guest->Identity(), "Operator");
    EXPECT_EQ(renamed.find(refusedRow), std::string::npos);
}

// The administrator's identity is his login: his page asks before a changed one is posted (only his page), and
// once renamed says the login to type from now on.
TEST_F(Users, RenamingTheAdministratorOnHisPageAsksFirstAndSaysTheNewLogin)
{
    // The login note is compared with its English text, so the language must be set before the
    // pages are written.
    IntlSetLanguage(kLanguageEnglish);
    TWebTestRequest adminPage(*root);
    const std::string page = adminPage.Path("/System/User/Admin").UserLevel(4).Run();
    // The page's script finds the identity input by its field name. Renaming that field means
    // changing the script with it, or the question is no longer asked.
    EXPECT_NE(page.find("getElementsByName(\"C_00010001\")"), std::string::npos) << page;
    EXPECT_NE(page.find("confirm("), std::string::npos);
    TWebTestRequest userPage(*root);
    EXPECT_EQ(userPage.Path("/System/User/U1").UserLevel(4).Run().find("confirm("), std::string::npos);

    TWebTestRequest rename(*root);
    const std::string renamed
        = rename.Path("/System/User/Admin").UserLevel(4).Body("C_00010001=Chief&BP_12=Enable").Run();
    EXPECT_EQ(admin->Identity(), "Chief");
    // Only the identity changed: the old password still logs in, and the result is the same node
    // as before.
    EXPECT_EQ(users->FindLogin("Chief", kAdminPassword), admin);
    EXPECT_NE(
        renamed.find("&quot;Admin&quot;&nbsp;now&nbsp;logs&nbsp;in&nbsp;as&nbsp;&quot;Chief&quot;"), std::string::npos)
        << renamed;
}

TEST_F(Users, ExportListsEveryUserWithItsLevel)
{
    // The caller picks the separator, and lines end in a lone carriage return. Disabled accounts
    // are listed too. The posted button below yields the same text with semicolons.
    EXPECT_EQ(users->ExportText('\t'),
        "Legend\tAuthorization\tPlanning\r"
        "Anonymous\tGuest\t...\r"
        "SYSTEM\tUser\t...\r"
        "Admin\tAdministrator\t...\r"
        "Visitor\tGuest\t...\r");
    TWebTestRequest request(*root);
    request.Path("/System/User").UserLevel(4).Body("BP_2=x");
    const std::string text = request.Run();
    EXPECT_EQ(request.Header("Content-Type"), " text/plain; charset=windows-1252");
    EXPECT_EQ(text, users->ExportText(';'));
    const std::string name = request.AttachmentName();
    // 6 characters of "Users-", 10 digits and 4 of ".csv" make 20. The ASSERT stops the test
    // before substr could throw on a shorter name.
    ASSERT_EQ(name.size(), 20u) << name;
    EXPECT_EQ(name.substr(0, 6), "Users-");
    EXPECT_TRUE(IsDigits(name.substr(6, 10))) << name;
    EXPECT_EQ(name.substr(16), ".csv");
}

TEST_F(Users, DestroyingAUserEndsItsSessions)
{
    ASSERT_NE(sessions->OpenSession(guest), nullptr);
    ASSERT_NE(sessions->OpenSession(admin), nullptr);
    EXPECT_EQ(guest->SessionCount(), 1);
    // Deleting the user closes its session as well, so the count falls from 2 to 1 and no session
    // is left pointing at a destroyed user. The fixture's pointer is cleared next because it would
    // dangle.
    EXPECT_TRUE(users->DeleteChild(guest));
    guest = nullptr;
    EXPECT_EQ(sessions->SessionCount(), 1u);
    EXPECT_EQ(sessions->Sessions().front()->User(), admin);
}

} // namespace

namespace {

TEST_F(Users, DuplicateCopiesTheUserUnderAFreeName)
{
    // A GET of the address (a link, a reload) copies nothing.
    TWebTestRequest get(*root);
    // This request has the same address and query as the one below; only the missing body makes it
    // a GET. The null U2 therefore shows that the method decides, not the address.
    get.Path("/System/User/Admin-7").Query("ID=:System.User.Admin&").UserLevel(4);
    (void)get.Run();
    EXPECT_EQ(users->ChildByName("U2"), nullptr);
    TWebTestRequest request(*root);
    request.Path("/System/User/Admin-7").Query("ID=:System.User.Admin&").UserLevel(4).Body("BP_14=");
    (void)request.Run();
    auto* copy = users->ChildByName("U2") != nullptr ? users->ChildByName("U2")->As<TNodUser>() : nullptr;
    ASSERT_NE(copy, nullptr);
    // The copy's identity joins its new node name and the source's identity, which keeps it apart
    // from the original. Level and password are copied, but the role falls back to Ordinary.
    EXPECT_EQ(copy->Identity(), "U2 (Admin)");
    EXPECT_EQ(copy->Kind(), 4);
    EXPECT_EQ(copy->Role(), TUserRole::Ordinary) << "a copy is never a built-in account";
    EXPECT_EQ(users->FindLogin("U2 (admin)", kAdminPassword), copy);
}

} // namespace

namespace {

TEST_F(Users, IdentitiesThatWouldReachAHeaderRefuseControlsAndQuotes)
{
    // As a browser posts them: percent-coded.
    const char* bad[] = { "Bob%0D%0ASet-Cookie:%20x=1", "Bob%22x", "Bob%01", "Tab%09here" };
    for (const char* identity : bad) {
        SCOPED_TRACE(identity);
        TWebTestRequest request(*root);
        request.Path("/System/User/U1").UserLevel(4).Body(std::string("C_00010001=") + identity + "&BP_12=Enable");
        const std::string page = request.Run();
        EXPECT_EQ(guest->Identity(), "Visitor");
        EXPECT_NE(page.find("Identity&nbsp;refused"), std::string::npos) << page;
    }
    // A tree loaded from a file cannot bring one either.
    QodValue v;
    // Loading replaces where the page refuses: carriage return, line feed and both quotation marks
    // each become "_", so the eight characters keep their count and read "Eve___x_".
    QodSetString(v, "Eve\r\n\"x\"");
    root->SetLoading(true);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::Identity, v));
    root->SetLoading(false);
    EXPECT_EQ(guest->Identity(), "Eve___x_");
}

TEST_F(Users, TheUsersListCopiesAndCreatesOnlyByPostedButtons)
{
    TWebTestRequest request(*root);
    request.Path("/System/User").UserLevel(4);
    const std::string page = request.Run();
    // The request's session prefixes every address of the page ("/WSID" + 10 digits).
    const std::size_t button = page.find("<button type=\"submit\" name=\"BP_14\" formaction=\"/WSID");
    // A missing button must end the test here, since npos + 62 would wrap round to 61 and the next
    // checks would compare nonsense.
    ASSERT_NE(button, std::string::npos) << page;
    // The searched text is 52 characters long up to "/WSID", and the 10 session digits bring the
    // user's address to offset 62. The next check finds the shorter address at the same place, so
    // no link to it stands earlier on the page.
    EXPECT_EQ(page.find("/System/User/U1-7?ID="), button + 62) << page;
    EXPECT_EQ(page.find("/System/User/U1-7"), button + 62) << "no copy link: " << page;
    EXPECT_EQ(users->ChildByName("U2"), nullptr) << "showing the list created nothing";
}

// Who changes what on a user page, checked by the server whatever was posted: a user on his own page
// changes his password only; an administrator sets level (Guest up to his own), enabled flag and e-mail
// of an ordinary user, never the level of the Admin account; another user's page is not even read.
struct TUserPagePost {
    const char* what;
    std::uint8_t level; // of the posting user (1: the guest "Visitor", U1, himself)
    const char* path;
    const char* body;
    TWebOutcome outcome;
    // Null skips the login check, for the row that disables the guest: no password would log him
    // in then.
    const char* guestPassword; // the password that logs the guest in afterwards
    int guestKind;
    bool guestEnabled;
    const char* guestMail;
    int adminKind;
    bool saidSaved;
};

TEST_F(Users, UserPagePostsChangeOnlyWhatThePosterMay)
{
    // A refused change does not show in the outcome alone: a poster who may open the page still
    // gets it back, only without the saved message. The second row also tries the level by its
    // tree path, ":System.User.U1.Kind", which must be ignored like the numbered fields.
    const TUserPagePost cases[] = {
        { "own password", 1, "/System/User/U1", "C_00010002=newpw12&BP_12=Enable", TWebOutcome::Page, "newpw12", 1,
            true, "", 4, true },
        { "own level, identity, flag, mail, level by path", 1, "/System/User/U1",
            "C_00010003=4&C_00010001=Boss&C_00010004=0&C_00010005=a%40b&%3ASystem.User.U1.Kind=4&BP_12=Enable",
            TWebOutcome::Page, "guestpw", 1, true, "", 4, false },
        { "the Admin's password and level", 1, "/System/User/Admin", "C_00010002=taken&C_00010003=1&BP_12=Enable",
            TWebOutcome::Login, "guestpw", 1, true, "", 4, false },
        { "administrator: level, flag, mail", 4, "/System/User/U1",
            "C_00010003=3&C_00010004=0&C_00010005=a%40b.example&BP_12=Enable", TWebOutcome::Page, nullptr, 3, false,
            "a@b.example", 4, true },
        { "administrator: a level beyond the choice", 4, "/System/User/U1", "C_00010003=0&BP_12=Enable",
            TWebOutcome::Page, "guestpw", 1, true, "", 4, false },
        { "administrator: the Admin account's level", 4, "/System/User/Admin", "C_00010003=1&C_00010004=0&BP_12=Enable",
            TWebOutcome::Page, "guestpw", 1, true, "", 4, false },
    };
    for (const TUserPagePost& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows share one tree, so the guest's password, level, mail and enabled flag are put back
        // first; otherwise the row that disables him would spoil the ones after it. The
        // administrator is not reset, because no row may change him.
        guest->SetPassword("guestpw");
        QodValue value;
        QodSetSmall(value, 1);
        ASSERT_TRUE(guest->SetPropValue(TUserProp::Kind, value));
        QodSetString(value, "");
        ASSERT_TRUE(guest->SetPropValue(TUserProp::Mail, value));
        QodSetBool(value, true);
        ASSERT_TRUE(guest->SetValue(value));
        TWebTestRequest request(*root);
        request.Path(c.path).UserLevel(c.level).Body(c.body);
        const std::string page = request.Run();
        EXPECT_EQ(request.Outcome(), c.outcome);
        if (c.guestPassword != nullptr) {
            EXPECT_EQ(users->FindLogin("Visitor", c.guestPassword), guest);
        }
        EXPECT_EQ(guest->Kind(), c.guestKind);
        EXPECT_EQ(guest->Enabled(), c.guestEnabled);
        EXPECT_EQ(guest->Mail(), c.guestMail);
        EXPECT_EQ(guest->Identity(), "Visitor");
        EXPECT_EQ(admin->Kind(), c.adminKind);
        EXPECT_TRUE(admin->Enabled());
        // Logging in with the old password proves that the posted "taken" never reached the
        // administrator's account.
        EXPECT_EQ(users->FindLogin("Admin", kAdminPassword), admin);
        EXPECT_EQ(page.find("Changes&nbsp;saved") != std::string::npos, c.saidSaved) << page;
    }
}

TEST_F(Users, AUserReadsHisOwnPageButNotItsTreeOrAnotherUser)
{
    TWebTestRequest own(*root);
    own.Path("/System/User/U1").UserLevel(1);
    const std::string page = own.Run();
    ASSERT_EQ(own.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("name=\"C_00010002\""), std::string::npos) << "the password input: " << page;
    EXPECT_EQ(page.find("name=\"C_00010003\""), std::string::npos) << "no level choice: " << page;
    EXPECT_EQ(page.find("name=\"C_00010001\""), std::string::npos) << "no identity input: " << page;
    // Being let in to his own page does not open what lies under it: the property node below U1
    // asks for a login just like the list and the other user.
    for (const char* other : { "/System/User/Admin", "/System/User", "/System/User/U1/Kind" }) {
        TWebTestRequest request(*root);
        request.Path(other).UserLevel(1);
        (void)request.Run();
        EXPECT_EQ(request.Outcome(), TWebOutcome::Login) << other;
    }
    TWebTestRequest explore(*root);
    // The path is the one allowed above; the query alone turns it into the tree view, so access
    // cannot be decided from the path only.
    explore.Path("/System/User/U1").Query("Explore").UserLevel(1);
    (void)explore.Run();
    EXPECT_EQ(explore.Outcome(), TWebOutcome::Login);
}

} // namespace
