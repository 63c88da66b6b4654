// A push publication on a QOP session of the fake line: its blocks go out as WriteValue to "QOPImport" once
// the peer has answered the first Ping, a status 0 acknowledges them, a status 3 counts a refusal.

#include "qop/QopFixtures.h"
#include "qop/Srv_QOPExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class QopPush : public TQopTest {
protected:
    void SetUp() override
    {
        TQopTest::SetUp();
        RegisterQOPExportClasses(registry);
        TNod* directory = TNod::Create(TNodQOPExport::StaticClass(), "QOPExport", *root);
        ASSERT_NE(directory, nullptr);
        directory->Command(TNodCommand::Start);
        Open();
        TNodRess* made = folder->CreateResourceAutoName(TNodRessQOPExport::StaticClass());
        ASSERT_NE(made, nullptr);
        pub = made->As<TNodRessQOPExport>();
        ASSERT_TRUE(pub->SetPropText(TQOPExportProp::PushIdentity, "STATION-A"));
        ASSERT_TRUE(pub->SetBool(true));
        TNod* alias = pub->ChildById(TQOPExportProp::PushCnx);
        ASSERT_NE(alias, nullptr);
        ASSERT_TRUE(alias->SetValueText(cnx->GetRootPath()));
        ASSERT_EQ(pub->Connection(), cnx);
        AnswerFirstPing();
    }
    // The next block the session pushes: its sequence, or -1 when none went out within the time.
    int NextBlock(std::string& body)
    {
        for (int n = 0; n < 40; ++n) {
            Run(100);
            for (const auto& m : NewMessages()) {
                const auto header = static_cast<unsigned char>(m[0]);
                if (header >> 4 != 4 || m.find("QOPImport") == std::string::npos) continue;
                body = m;
                return header & 15;
            }
        }
        return -1;
    }
    void Answer(int sequence, std::uint8_t status)
    {
        Arrive(qop_test::Single(qop_test::Header(15, static_cast<std::uint8_t>(sequence)) + TBytesOf(status)));
    }
    TNodRessQOPExport* pub = nullptr;
};

TEST_F(QopPush, BlocksGoToTheHeadersQOPImportAndAreAcknowledged)
{
    std::string body;
    const int sequence = NextBlock(body);
    ASSERT_GE(sequence, 0) << ::testing::PrintToString(monitor);
    EXPECT_NE(body.find("STATION-A\t"), std::string::npos);
    EXPECT_NE(body.find("\tSITE\tSTATION-A\tV7.R.\tSTART\r"), std::string::npos);
    EXPECT_GT(pub->Pending(), 0);
    Answer(sequence, 0);
    EXPECT_EQ(pub->Pending(), 0);
    EXPECT_EQ(pub->PushCountValue(), 1);
    EXPECT_TRUE(Logged("QOPImport <- block of")) << "the trace gives the block's size, never its login";
}

TEST_F(QopPush, ThreeRefusalsStopThePushing)
{
    for (int n = 0; n < 3; ++n) {
        std::string body;
        const int sequence = NextBlock(body);
        ASSERT_GE(sequence, 0) << n;
        Answer(sequence, 3);
    }
    EXPECT_EQ(pub->Refusals(), 3);
    std::string body;
    EXPECT_LT(NextBlock(body), 0);
    EXPECT_GT(pub->Pending(), 0);
}

} // namespace

namespace {

TEST_F(QopPush, TheNextBlockFollowsItsAcknowledgementInTheSameTick)
{
    pub->AddItem(level);
    std::string body;
    const int sequence = NextBlock(body); // START alone
    ASSERT_GE(sequence, 0) << ::testing::PrintToString(monitor);
    for (int n = 1; n <= 80; ++n) ASSERT_TRUE(level->SetLong(n)); // records for several blocks
    // One tick: the status is read and the next block written at once (its frames then go out one a tick).
    const std::size_t seen = monitor.size();
    Arrive(qop_test::Single(qop_test::Header(15, static_cast<std::uint8_t>(sequence)) + TBytesOf(0)), 1);
    const std::vector<std::string> fresh(monitor.begin() + static_cast<std::ptrdiff_t>(seen), monitor.end());
    EXPECT_EQ(pub->PushCountValue(), 1);
    EXPECT_TRUE(std::any_of(fresh.begin(), fresh.end(), [](const std::string& line) {
        return line.find("QOPImport <- block of") != std::string::npos;
    })) << ::testing::PrintToString(fresh);
}

} // namespace
