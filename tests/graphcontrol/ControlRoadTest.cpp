// The preparation files of the control's road (tests/graphcontrol/control_road.py): the file the script puts on
// the real program before the host opens the graph page, and the check of the file the control saved back.
// Without DORVAN_CONTROL_ROAD the suite is skipped.
//
//   DORVAN_CONTROL_ROAD="seed <trace path> <file>"   writes a folder with one preparation "Road" whose shown trace
//                                                     "Flow" is the listed trace;
//   DORVAN_CONTROL_ROAD="check <trace path> <file>"  the file is that preparation edited: "Flow" still on that
//                                                     trace and shown, then the threshold "Limit" the control added.

#include "PrepaFixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace plotwing;

class ControlRoad : public TPrepaTest {
protected:
    void SetUp() override
    {
        const char* road = std::getenv("DORVAN_CONTROL_ROAD");
        if (road == nullptr) GTEST_SKIP() << "run by tests/graphcontrol/control_road.py";
        std::istringstream words(road);
        words >> mode >> tracePath >> file;
        ASSERT_FALSE(file.empty()) << road;
        TPrepaTest::SetUp();
    }
    std::string mode;
    std::string tracePath;
    std::string file;
};

TEST_F(ControlRoad, SeedsOrChecksThePreparationFile)
{
    if (mode == "seed") {
        TNodPrepaGrph* prepa = folder->CreatePrepa("Road");
        ASSERT_NE(prepa, nullptr);
        // An hour on a white plot: the samples the road records over a few seconds make a line of it.
        ASSERT_TRUE(prepa->SetPropSmall(TNodPrepaGrph::kPropTimeScale, 2));
        ASSERT_TRUE(prepa->SetPropLong(TNodPrepaGrph::kPropBackColor, 0xFFFFFF));
        TNodGrphTrace* trace = prepa->AddTrace("Flow", tracePath);
        ASSERT_NE(trace, nullptr);
        ASSERT_TRUE(trace->SetBool(true));
        const std::unique_ptr<TBuffer> image = folder->SaveToQOD();
        ASSERT_NE(image, nullptr);
        std::ofstream(file, std::ios::binary) << image->ToString();
        return;
    }
    ASSERT_EQ(mode, "check");
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TBuffer image(bytes.size() + 1, 64);
    image.AddStr(bytes);
    ASSERT_TRUE(folder->LoadFromQOD(&image)) << "the saved file is no sound preparation folder";
    TNodPrepaGrph* prepa = folder->FirstPrepa();
    ASSERT_NE(prepa, nullptr);
    EXPECT_EQ(prepa->Title(), "Road");
    ASSERT_EQ(prepa->ElementCount(), 2);
    auto* trace = dynamic_cast<TNodGrphTrace*>(prepa->ElementAt(1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->Title(), "Flow");
    EXPECT_EQ(trace->GetServerPath(), tracePath);
    EXPECT_TRUE(trace->GetBool());
    EXPECT_EQ(prepa->ElementAt(2)->Title(), "Limit");
    EXPECT_NE(dynamic_cast<TNodGrphSeuil*>(prepa->ElementAt(2)), nullptr) << "a threshold";
}

} // namespace
