// The page of the resource that watches an agent, through the web server's own dispatch: its status tab says
// the agent's state, its parameters tab (installers) chooses the agent among those of the accepted class, and
// the choice is saved only from a POST by a user at the resource's write level.

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Page.h"
#include "support/PageText.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Ress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

class TPageWatchedAgent : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS(TPageWatchedAgent);
};
class TPageOtherAgent : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS(TPageOtherAgent);
};
class TPageRessTele : public TNodRessTelegestion {
public:
    DORVAN_NOD_CLASS(TPageRessTele);
    const TNodClass& AcceptedAgentClass() const override { return TPageWatchedAgent::StaticClass(); }
};

DORVAN_NOD_CLASS_DEF(TPageWatchedAgent, TNodAgentTelegestion, ClassInfo(1, 9915, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TPageOtherAgent, TNodAgentTelegestion, ClassInfo(1, 9916, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TPageRessTele, TNodRessTelegestion, ClassInfo(1, 9917, kDefaultIcon, 0))

class TeleRessPage : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        registry.Register(TPageRessTele::StaticClass());
        tele = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *root));
        tele->Command(TNodCommand::Start);
        watched = static_cast<TNodAgentTelegestion*>(tele->CreateChild(TPageWatchedAgent::StaticClass(), "T001", true));
        other = static_cast<TNodAgentTelegestion*>(tele->CreateChild(TPageOtherAgent::StaticClass(), "T002", true));
        ASSERT_TRUE(watched->ChildById(1)->SetValueText("Backup line"));
        resource = Make<TPageRessTele>("W1");
        ASSERT_NE(resource, nullptr);
        installer = MakeUser("Inst", TUserLevel::Installer);
        PastStart();
    }

    TTeleContext teleContext;
    TNodFolderTelegestion* tele = nullptr;
    TNodAgentTelegestion* watched = nullptr;
    TNodAgentTelegestion* other = nullptr;
    TPageRessTele* resource = nullptr;
    TNodUser* installer = nullptr;
};

TEST_F(TeleRessPage, TheParametersTabChoosesAnAgentOfTheAcceptedClass)
{
    const std::uint32_t session = Session(admin);
    std::string page = ShownText(Page(session, *resource, TRessPage::Status));
    EXPECT_NE(page.find("Status:"), std::string::npos) << page;
    EXPECT_NE(page.find("Stop"), std::string::npos) << page;
    EXPECT_NE(page.find("Parameters"), std::string::npos) << page;
    page = ShownText(Page(session, *resource, TRessPage::Parameters));
    const std::string field = resource->ChildById(TRessTeleProp::Agent)->GetRootPath();
    EXPECT_NE(page.find("Link"), std::string::npos) << page;
    EXPECT_NE(page.find("Agent"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"" + field + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("Backup line"), std::string::npos) << page;
    EXPECT_EQ(page.find("value=\"" + other->GetRootPath() + "\""), std::string::npos) << "another class is not offered";

    // The alias is written at the resource's write level: an installer below it, like an operator, changes
    // nothing; the administrator's post chooses the agent, which the tab then shows selected.
    const std::string body
        = field + "=" + UrlSpaceCode(watched->GetRootPath()) + "&" + THTMLBuffer::ButtonName(12) + "=1";
    (void)Page(Session(installer), *resource, TRessPage::Parameters, {}, body);
    (void)Page(Session(oper), *resource, TRessPage::Parameters, {}, body);
    Advance(200);
    EXPECT_EQ(resource->Agent(), nullptr);
    (void)Page(session, *resource, TRessPage::Parameters, {}, body);
    Advance(200);
    EXPECT_EQ(resource->Agent(), watched);
    page = Page(session, *resource, TRessPage::Parameters);
    EXPECT_NE(page.find("value=\"" + watched->GetRootPath() + "\" selected"), std::string::npos) << page;
}

TEST_F(TeleRessPage, OperatorsGetTheStatusAlone)
{
    const std::uint32_t session = Session(oper);
    SetGroups(*resource, { 1 });
    std::string page = ShownText(Page(session, *resource, TRessPage::Status));
    EXPECT_NE(page.find("Status:"), std::string::npos) << page;
    EXPECT_EQ(page.find("Parameters"), std::string::npos) << page;
    page = Page(session, *resource, TRessPage::Parameters);
    EXPECT_EQ(page.find("<select"), std::string::npos) << page;
}

} // namespace
