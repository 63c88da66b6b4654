// The value monitor of a script's page through the web server's own dispatch: it shows the values of the
// script's inputs, outputs and variables, each only to a user who may read it (an input shows the value of
// the node its link names, so that node's read level counts too).

#include "comm/Ress_ScriptDriver.h"
#include "script/ScriptFixtures.h"
#include "tree/Nod_PropIO.h"
#include "tree/TreeFixtures.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

class ScriptMonitor : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        // The resource makes its task by class code.
        RegisterTreeClasses(registry);
        RegisterScriptNodeClasses(registry);
        root->SetRegistry(&registry);
        auto* codes = Add<TLevelFolder<4, 9125>>(*root, "Codes");
        alarm = Add<TNodVarBoolean>(*codes, "Alarm");
        auto* site = Add<TLevelFolder<1, 9126>>(*root, "Site");
        resource = static_cast<TNodRessScript*>(TNod::Create(TNodRessScript::StaticClass(), "Res", *site));
        ASSERT_NE(resource, nullptr);
        task = dynamic_cast<TNodScript*>(resource->TaskNod());
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(task->SetSource("IN Digital .Armed\rOUT Analog .Level\r.Level = 3"));
        auto* armed = resource->ChildByNameOfClass("Armed", TNodPropIOIn::StaticClass());
        ASSERT_NE(armed, nullptr);
        TNod* link = static_cast<TNodPropIOIn*>(armed)->Link();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->SetValueText(":Codes.Alarm"));
        root->Run();
        ASSERT_TRUE(alarm->SetValueText("True")); // pushed through the link
        ASSERT_EQ(armed->GetValueText(), "True");
        ASSERT_TRUE(resource->ChildByName("Level")->SetValueText("3"));
    }
    std::string Monitor(std::uint8_t level)
    {
        TWebTestRequest request(*root);
        return request.Path(task->GetPath() + "-" + std::to_string(TScriptPage::Monitor)).UserLevel(level).Run();
    }

    TNodClassRegistry registry;
    TNod* alarm = nullptr;
    TNodRessScript* resource = nullptr;
    TNodScript* task = nullptr;
};

TEST_F(ScriptMonitor, AnInputShowsOnlyToAUserWhoMayReadWhatItsLinkNames)
{
    const std::string admin = Monitor(4);
    EXPECT_NE(admin.find("<td>in</td><td>Armed</td><td>True</td>"), std::string::npos) << admin;
    EXPECT_NE(admin.find("<td>out</td><td>Level</td><td>3</td>"), std::string::npos) << admin;
    for (const std::uint8_t level : { 1, 3 }) {
        const std::string page = Monitor(level);
        EXPECT_EQ(page.find(">Armed<"), std::string::npos) << "level " << int(level) << ": " << page;
        EXPECT_NE(page.find("<td>out</td><td>Level</td><td>3</td>"), std::string::npos) << page;
    }
}

} // namespace
