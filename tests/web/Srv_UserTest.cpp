// Users: the built-in accounts, the login check, new users, identity rules, the users list and its
// exports, the duplicate-identity refusal and the masked password.

#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

using Users = TWebTest;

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
    const TRow rows[] = {
        { "Anonymous", 1, false, "Anonymous", 1, false, TUserRole::Anonymous },
        { "System", 2, false, "SYSTEM", 2, false, TUserRole::System },
        { "Admin", 3, true, "Admin", 4, true, TUserRole::Administrator },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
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
    EXPECT_EQ(UserLevelOptions(2, 1, 3), "1=Guest|#2=User|3=Installer");
}

TEST_F(Users, FindLoginIgnoresCaseAndTrailingBlanksOfTheIdentityOnly)
{
    struct TCase {
        const char* identity;
        const char* password;
        bool admin;
    };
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
        EXPECT_EQ(users->FindLogin(c.identity, c.password) == admin, c.admin);
    }
    // A disabled account never logs in, whatever its password.
    TNodUser* system = static_cast<TNodUser*>(users->ChildByName("System"));
    system->SetPassword("sys");
    EXPECT_EQ(users->FindLogin("SYSTEM", "sys"), nullptr);
    (void)admin->SetBool(false);
    EXPECT_EQ(users->FindLogin("Admin", kAdminPassword), nullptr);
}

TEST_F(Users, NewUserTakesTheFirstFreeUName)
{
    TNodUser* user = users->CreateUser({}, TUserLevel::Guest);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetName(), "U2") << "U1 is the fixture's visitor";
    EXPECT_TRUE(user->Enabled());
    EXPECT_EQ(user->Kind(), 1);
    EXPECT_EQ(user->Identity(), "U2");
    EXPECT_EQ(user->Role(), TUserRole::Ordinary);
    EXPECT_EQ(users->CreateUser("visitor", TUserLevel::Installer), guest)
        << "an existing identity is found, not created again";
}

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
    request.Path("/System/User/U1").UserLevel(4).Body("C_00010001=admin&BP_12=Enable");
    const std::string page = request.Run();
    ASSERT_EQ(request.Outcome(), TWebOutcome::Page);
    const std::string refusedRow = "Identit\xE9&nbsp;d\xE9j\xE0&nbsp;utilis\xE9"
                                   "e"; // blanks as the page writes them
    EXPECT_NE(page.find(refusedRow), std::string::npos) << page;
    EXPECT_NE(page.find("&quot;admin&quot;"), std::string::npos) << page;
    EXPECT_EQ(guest->Identity(), "Visitor");
    EXPECT_EQ(page.find("guestpw"), std::string::npos);

    TWebTestRequest rename(*root);
    rename.Path("/System/User/U1").UserLevel(4).Body("C_00010001=Operator&BP_12=Enable");
    const std::string renamed = rename.Run();
    EXPECT_EQ(guest->Identity(), "Operator");
    EXPECT_EQ(renamed.find(refusedRow), std::string::npos);
}

TEST_F(Users, ExportListsEveryUserWithItsLevel)
{
    EXPECT_EQ(users->ExportText('\t'),
        "Legend\tAuthorization\tPlanning\r"
        "Anonymous\tGuest\t...\r"
        "SYSTEM\tUser\t...\r"
        "Admin\tAdministrator\t...\r"
        "Visitor\tGuest\t...\r");
    TWebTestRequest request(*root);
    request.Path("/System/User").UserLevel(4).Body("BP_2=x");
    const std::string text = request.Run();
    EXPECT_EQ(request.Builder().ContentKind(), 2);
    EXPECT_EQ(text, users->ExportText(';'));
    const std::string name = request.Builder().AttachmentName();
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
    get.Path("/System/User/Admin-7").Query("ID=:System.User.Admin&").UserLevel(4);
    (void)get.Run();
    EXPECT_EQ(users->ChildByName("U2"), nullptr);
    TWebTestRequest request(*root);
    request.Path("/System/User/Admin-7").Query("ID=:System.User.Admin&").UserLevel(4).Body("BP_14=");
    (void)request.Run();
    auto* copy = users->ChildByName("U2") != nullptr ? users->ChildByName("U2")->As<TNodUser>() : nullptr;
    ASSERT_NE(copy, nullptr);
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
    ASSERT_NE(button, std::string::npos) << page;
    EXPECT_EQ(page.find("/System/User/U1-7?ID="), button + 62) << page;
    EXPECT_EQ(page.find("/System/User/U1-7"), button + 62) << "no copy link: " << page;
    EXPECT_EQ(users->ChildByName("U2"), nullptr) << "showing the list created nothing";
}

} // namespace
