// The users list as a grid, through the web server's own dispatch: sort, filter, search and page kept in
// the user's session, the columns of the user's table set-up, which only a POST of a user who may write
// it changes, and every text escaped.

#include "web/Srv_UserGrid.h"

#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <regex>

namespace {

class UsersGrid : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        TSessionItem* item = sessions->OpenSession(admin);
        ASSERT_NE(item, nullptr);
        session = item->Number();
        for (int i = 1; i <= 30; ++i) {
            TNodUser* user = users->CreateUser("User" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                i % 3 == 0 ? TUserLevel::Installer : TUserLevel::User);
            ASSERT_NE(user, nullptr);
        }
        layout = admin->ChildById(TUserProp::PrefUsers)->As<TNodPropGridPrefUsers>();
        ASSERT_NE(layout, nullptr);
    }
    // A request in the administrator's session (kept from one request to the next).
    std::string Get(std::string_view path, std::string_view query = "", std::string_view body = "")
    {
        TWebTestRequest request(*root);
        request.Path(WebSessionPath(session) + std::string(path)).Query(query);
        if (!body.empty()) request.Body(body);
        return request.Run();
    }
    // The identities of the list, in their order on the page.
    static std::vector<std::string> Identities(const std::string& page)
    {
        std::vector<std::string> found;
        static const std::regex link(R"(/System/User/[A-Za-z0-9]+"[^>]*>([^<]+)</a></td>)");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    }
    std::string StateId()
    {
        // The grid is the first control of the folder's page in mode 0.
        return HTMLGridStateId(users->GetPath() + "-0", 1);
    }

    std::uint32_t session = 0;
    TNodPropGridPrefUsers* layout = nullptr;
};

TEST_F(UsersGrid, TheListSortsPagesAndKeepsItsStateInTheSession)
{
    TSessionItem* item = sessions->FindSession(session, nullptr);
    ASSERT_NE(item, nullptr);
    // A window of 400 pixels fits (400 - 75) / 26 = 12 rows.
    std::string page = Get("/System/User", "SCD=800,400");
    std::vector<std::string> shown = Identities(page);
    ASSERT_EQ(shown.size(), 12u) << page;
    EXPECT_EQ(shown.front(), "&lt;Anonymous&gt;") << "sorted by identity: '<' comes first";

    page = Get("/System/User", "FieldOrder=-3");
    shown = Identities(page);
    ASSERT_FALSE(shown.empty()) << page;
    EXPECT_EQ(shown.front(), "Visitor") << "identity descending";
    EXPECT_EQ(shown.size(), 12u) << "the fitted rows are kept in the session";

    page = Get("/System/User", "GP_" + StateId() + "=2");
    shown = Identities(page);
    ASSERT_FALSE(shown.empty()) << page;
    EXPECT_EQ(shown.front(), "User07") << "descending, third page";
    page = Get("/System/User");
    EXPECT_EQ(Identities(page).front(), "User07") << "sort and page stay the session's";
    EXPECT_NE(item->SessionVarText().find("GO_" + StateId() + "=-3"), std::string::npos);
}

TEST_F(UsersGrid, TheLevelFilterAndTheSearchNarrowTheList)
{
    std::string page = Get("/System/User", "SCD=800,2000&GF_" + StateId() + "=Installer");
    std::vector<std::string> shown = Identities(page);
    EXPECT_EQ(shown.size(), 10u) << page;
    for (const std::string& identity : shown) EXPECT_NE(identity, "Admin");
    EXPECT_NE(page.find("<option value=\"Installer\" selected>Installer</option>"), std::string::npos) << page;
    // The filter's "..." widens it again.
    page = Get("/System/User", "GF_" + StateId() + "=");
    EXPECT_EQ(Identities(page).size(), 34u);

    // A posted search keeps the users whose identity, name or mail holds the text; its cancel button
    // empties it even when a text is posted with it.
    page = Get("/System/User", "", "GS_" + StateId() + "=user2");
    shown = Identities(page);
    EXPECT_EQ(shown.size(), 10u) << page; // User20 .. User29
    page = Get("/System/User");
    EXPECT_EQ(Identities(page).size(), 10u) << "the search stays the session's";
    page = Get("/System/User", "", "GS_" + StateId() + "=user2&BP_10.x=3&BP_10.y=4");
    EXPECT_EQ(Identities(page).size(), 34u);
}

TEST_F(UsersGrid, EveryTextOfTheListIsEscaped)
{
    TNodUser* odd = users->CreateUser("x", TUserLevel::User);
    ASSERT_NE(odd, nullptr);
    odd->SetIdentityDirect("<b>O'Br\xE9n & \"Co\"</b>");
    const std::string page = Get("/System/User", "SCD=800,2000&GF_" + StateId() + "=<i>&");
    EXPECT_EQ(page.find("<b>O'"), std::string::npos) << page;
    EXPECT_EQ(page.find("<i>"), std::string::npos) << "the filter text is escaped";
    EXPECT_NE(page.find("(&lt;i&gt;)"), std::string::npos) << "the emptied filter is named";
    const std::string all = Get("/System/User", "GF_" + StateId() + "=");
    // (An identity holds no double quotation mark: the user page stores them as "_".)
    EXPECT_NE(all.find(">&lt;b&gt;O&#39;Br\xE9n&nbsp;&amp;&nbsp;_Co_&lt;/b&gt;</a>"), std::string::npos) << all;
}

TEST_F(UsersGrid, TheUsersOwnColumnsShowAndOnlyAPostOfAWriterChangesThem)
{
    EXPECT_EQ(layout->Text(), "|cIcon|cDuplicate|cIdentity|cLevel|cPlanning|");
    std::string page = Get("/System/User", "SCD=800,2000");
    EXPECT_EQ(page.find(">Account</a>"), std::string::npos) << "the role column is not chosen";
    EXPECT_NE(page.find("PrefUsers?BACK="), std::string::npos) << "the toolbar opens the set-up";

    // The set-up page of the administrator's layout: a GET shows it, whatever its query says.
    const std::string setupPath = "/System/User/Admin/PrefUsers";
    page = Get(setupPath, "C_00020001=9&C_00010000=1");
    EXPECT_NE(page.find("name=\"C_00020001\""), std::string::npos) << page;
    EXPECT_EQ(layout->Text(), "|cIcon|cDuplicate|cIdentity|cLevel|cPlanning|") << "a GET changes nothing";

    // A POST of the editor: slot 1 the role, slot 2 emptied, bold ticked.
    (void)Get(setupPath, "", "C_00010000=1&C_00010002=1&C_00010002=0&C_00020001=9&C_00020002=0");
    EXPECT_EQ(layout->Text(), "B;|cRole|cIdentity|cLevel|cPlanning|");
    page = Get("/System/User", "SCD=800,2000");
    EXPECT_NE(page.find(">Account</a>"), std::string::npos) << page;
    EXPECT_EQ(page.find("name=\"BP_14\""), std::string::npos) << "no copy column any more";
    EXPECT_NE(page.find("font-weight:bold"), std::string::npos) << "bold rows";

    // A user below the property's write level posts in vain.
    TWebTestRequest guestRequest(*root);
    (void)guestRequest.Path(setupPath).UserLevel(2).Body("C_00010000=1&C_00020001=7").Run();
    EXPECT_EQ(layout->Text(), "B;|cRole|cIdentity|cLevel|cPlanning|");
}

TEST_F(UsersGrid, TheLayoutIsSavedAndReadBackWithTheTree)
{
    QodValue value;
    QodSetString(value, "S;|cMail|Nonsense|cidentity|");
    ASSERT_TRUE(layout->SetValue(value));
    EXPECT_TRUE(layout->Small());
    EXPECT_EQ(layout->Slot(1), static_cast<std::uint8_t>(TUserColumn::Mail));
    EXPECT_EQ(layout->Slot(2), static_cast<std::uint8_t>(TUserColumn::Identity));
    EXPECT_EQ(layout->Slot(3), 0);
    EXPECT_EQ(layout->Text(), "S;|cMail|cIdentity|");
    EXPECT_EQ(admin->GetPropName(TUserProp::PrefUsers), "PrefUsers");
}

TEST_F(UsersGrid, AFullSessionForgetsGridStateBeforeAnythingElse)
{
    TSessionItem* item = sessions->FindSession(session, nullptr);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->SessionVarSet("GP_00000001_1", "2"));
    for (std::size_t i = 1; i < TSessionItem::kMaxSlots; ++i)
        ASSERT_TRUE(item->SessionVarSet("V" + std::to_string(i), "x")) << i;
    EXPECT_EQ(item->SlotCount(), TSessionItem::kMaxSlots);
    EXPECT_TRUE(item->SessionVarSet("V1", "y")) << "an existing value is still replaced";
    EXPECT_TRUE(item->SessionVarSet("GF_00000002_1", "North")) << "a grid value takes the old grid's place";
    EXPECT_FALSE(item->SessionVarExists("GP_00000001_1"));
    EXPECT_TRUE(item->SessionVarSet("Other", "z")) << "any new value takes a grid's place";
    EXPECT_FALSE(item->SessionVarExists("GF_00000002_1"));
    EXPECT_FALSE(item->SessionVarSet("GO_00000003_1", "-2")) << "no grid value left to forget";
    EXPECT_EQ(item->SlotCount(), TSessionItem::kMaxSlots) << "the session never grows past its cap";
    std::string value;
    EXPECT_TRUE(item->SessionVarGet("V127", "", 255, value));
}

} // namespace
