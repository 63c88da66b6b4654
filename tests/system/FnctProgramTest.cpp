// The regulation, selection and shaping blocks in the running program: made by class code from a POST of a
// resource's FNCT folder page, their parameters posted out of range on their own pages, then run through the
// program's cycles (on the sanitizer build, a division by zero or an index outside its table would end it).

#include "blocks/Fnct_Pid.h"
#include "blocks/Fnct_Select.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "system/ShellPages.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class FnctProgramTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        TNodFolderRessource* folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
        TNodRess* ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass());
        ASSERT_NE(ress, nullptr);
        blocks = ress->ChildById(TRessProp::FNCT);
        ASSERT_NE(blocks, nullptr);
    }
    // A block made by its class code from the folder page's form, as an installer makes it.
    template <class T> T* Create(std::int32_t code)
    {
        TNod* last = blocks->LastChild();
        (void)ShellPage(*root, blocks->GetPath(), 3, "C_00000001=" + std::to_string(code) + "&BP_7=1");
        TNod* made = blocks->LastChild();
        EXPECT_NE(made, last) << code;
        return made != nullptr && made != last ? made->As<T>() : nullptr;
    }
    // Posts the editors of the block's page: "field=value" pairs by property ID, then the check mark.
    void Post(TNod& block, std::initializer_list<std::pair<std::int32_t, const char*>> fields)
    {
        std::string body;
        for (const auto& [id, value] : fields) body += block.ChildById(id)->GetRootPath() + "=" + value + "&";
        (void)ShellPage(*root, block.GetPath(), 3, body + "BP_12=1");
    }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNod* blocks = nullptr;
};

TEST_F(FnctProgramTest, PostedOutOfRangeParametersAreClampedAndTheBlocksRunOnThem)
{
    auto* pid = Create<TNodFnctPID>(630);
    auto* chrono = Create<TNodFnctChronoProp>(669);
    auto* mux = Create<TNodFnctMultiplexeurAnalog>(580);
    auto* control = Create<TNodFnctComBool>(646);
    auto* dimmer = Create<TNodFnctDimmer>(638);
    ASSERT_TRUE(pid != nullptr && chrono != nullptr && mux != nullptr && control != nullptr && dimmer != nullptr);

    Post(*pid,
        { { TNodFnctPID::kPropKind, "9" }, { TNodFnctPID::kPropCoefP, "0" }, { TNodFnctPID::kPropCoefI, "-4" },
            { TNodFnctPID::kPropLoopTime, "0" }, { TNodFnctPID::kPropMaximum, "500" },
            { TNodFnctPID::kPropMinimum, "101" }, { TNodFnctPID::kPropSetPoint, "5" } });
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropKind), 5);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCoefP), TNodFnctPID::kCoefMin);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCoefI), TNodFnctPID::kCoefMin);
    EXPECT_EQ(pid->GetPropShort(TNodFnctPID::kPropLoopTime), 1);
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropMaximum), 100);
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropMinimum), 100);

    // A Period of 0 and an empty range: neither is ever divided by.
    Post(*chrono,
        { { TNodFnctChronoProp::kPropPeriod, "0" }, { TNodFnctChronoProp::kPropMaximum, "7" },
            { TNodFnctChronoProp::kPropMinimum, "9" }, { TNodFnctChronoProp::kPropIn, "8" } });
    EXPECT_EQ(chrono->GetPropLong(TNodFnctChronoProp::kPropPeriod), 5);
    EXPECT_EQ(chrono->GetPropDouble(TNodFnctChronoProp::kPropMinimum), 7);

    // Indexes far outside the tables select nothing.
    Post(*mux, { { TNodFnctMultiplexeur::kPropIndex, "1e300" } });
    Post(*control, { { TNodFnctComBool::kPropIndex, "-1e300" } });

    Post(*dimmer, { { TNodFnctDimmer::kPropDelay, "0" }, { TNodFnctDimmer::kPropOut, "400" } });
    EXPECT_EQ(dimmer->GetPropSmall(TNodFnctDimmer::kPropDelay), 5);
    EXPECT_EQ(dimmer->Level(), 100);

    // Past the first regulation step, which the block's start set one default LoopTime (10 s) ahead.
    Run(12000);
    // The regulator pushes its command to the limits it was left with: Minimum and Maximum both 100.
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), 100);
    EXPECT_FALSE(chrono->Out());
    EXPECT_EQ(chrono->Percentage(), 0);
    EXPECT_EQ(mux->GetPropDouble(TNodFnctMultiplexeur::kPropOut), 0);
    for (int k = 0; k < 2; ++k) EXPECT_FALSE(control->GetPropBool(TNodFnctComBool::kPropFirstOut + k));
    EXPECT_THAT(ShellPage(*root, chrono->GetPath(), 3).bytes, ::testing::HasSubstr("FnctBlock"));
}

} // namespace
