// The status tab of a resource's page in the running program, through the web server's own dispatch: its
// status and value for a user who may view it, and the acknowledgement from a POST of its form only, by a user
// who may command it.

#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "system/ShellPages.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RessPageTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        TNodFolderRessource* folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
        ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass())->As<TNodRessDigital>();
        ASSERT_NE(ress, nullptr);
        source = root->FindPath(":vexo.QNTrsIILF");
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(ress->ChildById(TRessDigitalProp::InLink)->ChildById(1)->SetValueText(source->GetRootPath()));
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
        Run(3200);
        ASSERT_TRUE(source->SetBool(true));
        Run(300);
        ASSERT_EQ(ress->Status(), TRessStatus::Appeared);
    }
    std::string Page(std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        return ShellPage(*root, "/vexo/RESS/R00001-10", level, body, query).bytes;
    }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNodRessDigital* ress = nullptr;
    TNod* source = nullptr;
};

TEST_F(RessPageTest, AnAcknowledgementComesFromAPostOfAUserWhoMayCommand)
{
    const std::string page = Page(4);
    EXPECT_THAT(page, HasSubstr("name=\"ItemAck\" value=\":vexo.RESS.R00001\""));
    EXPECT_THAT(page, HasSubstr("id=\"ItemAck\""));
    (void)Page(4, {}, "ItemAck=:vexo.RESS.R00001&BP_7=1");
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared) << "a GET acknowledges nothing";
    EXPECT_THAT(Page(1, "ItemAck=:vexo.RESS.R00001&BP_7=1"), Not(HasSubstr("id=\"ItemAck\"")));
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared) << "a guest commands nothing";
    (void)Page(4, "ItemAck=:vexo.RESS.R00001");
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared) << "the field alone is no acknowledgement";
    EXPECT_THAT(Page(4, "ItemAck=:vexo.RESS.R00001&BP_7=1"), Not(HasSubstr("id=\"ItemAck\"")));
    EXPECT_EQ(ress->Status(), TRessStatus::Acknowledged);
    ASSERT_TRUE(source->SetBool(false));
    Run(300);
    EXPECT_EQ(ress->Status(), TRessStatus::Resting);
}

} // namespace
