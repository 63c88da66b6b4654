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

namespace {

// The blocks the session wrote since `from` (by its trace): a block's frames then go out one a tick.
int BlocksWritten(const std::vector<std::string>& monitor, std::size_t from)
{
    return static_cast<int>(std::count_if(monitor.begin() + static_cast<std::ptrdiff_t>(from), monitor.end(),
        [](const std::string& line) { return line.find("QOPImport <- block of") != std::string::npos; }));
}

// The acknowledgement of a block decides when the next is written: at once when it finds its tick's decode
// unused, else at the next tick.
TEST_F(QopPush, AnAcknowledgementArrivingBetweenTicksSendsTheNextBlockWhenTheTicksDecodeAllows)
{
    pub->AddItem(level);
    std::string body;
    const int first = NextBlock(body); // START alone
    ASSERT_GE(first, 0) << ::testing::PrintToString(monitor);
    for (int n = 1; n <= 200; ++n) ASSERT_TRUE(level->SetLong(n)); // records for several blocks
    const auto acknowledge = [](int sequence) {
        return qop_test::Single(qop_test::Header(15, static_cast<std::uint8_t>(sequence)) + TBytesOf(0));
    };
    // After a quiet tick: the next block is written as the acknowledgement arrives.
    Run(10);
    std::size_t seen = monitor.size();
    (void)Line()->Arrive(acknowledge(first));
    EXPECT_EQ(pub->PushCountValue(), 1);
    ASSERT_EQ(BlocksWritten(monitor, seen), 1) << "the next block goes out with its acknowledgement";
    // Its frames go out one a tick; then a stray frame uses a tick's decode, and the acknowledgement arriving
    // after it waits for the next tick.
    for (int n = 0; n < 5; ++n) Run(10);
    ASSERT_FALSE(Handler()->Sending());
    seen = monitor.size();
    (void)Line()->Arrive(qop_test::TBytes("junk\x03") + acknowledge(Session()->Sequence()));
    EXPECT_EQ(pub->PushCountValue(), 1);
    EXPECT_EQ(BlocksWritten(monitor, seen), 0);
    Run(10);
    EXPECT_EQ(pub->PushCountValue(), 2);
    EXPECT_EQ(BlocksWritten(monitor, seen), 1);
}

// A channel that hands over the peer's answer from within the send of a block's last frame (nothing reads a
// handler's bytes in the middle of its own send): the answer is taken at the step after the send, so the
// blocks go out whole and in order, one written a tick at most.
TEST_F(QopPush, AnAnswerHandedOverWithinTheSendWaitsForTheSendToEnd)
{
    pub->AddItem(level);
    std::string body;
    const int first = NextBlock(body); // START alone
    ASSERT_GE(first, 0) << ::testing::PrintToString(monitor);
    for (int n = 1; n <= 300; ++n) ASSERT_TRUE(level->SetLong(n));
    std::size_t answered = 0;
    net->onSend = [&](TTestCv& line, const std::string&) {
        std::vector<int> sequences;
        for (const auto& m : qop_test::Messages(net->sent))
            if (static_cast<unsigned char>(m[0]) >> 4 == 4 && m.find("QOPImport") != std::string::npos)
                sequences.push_back(static_cast<unsigned char>(m[0]) & 15);
        // The first block is answered by the test; every later one at the send of its last frame.
        while (answered + 1 < sequences.size()) {
            ++answered;
            (void)line.Arrive(
                qop_test::Single(qop_test::Header(15, static_cast<std::uint8_t>(sequences[answered])) + TBytesOf(0)));
        }
    };
    Answer(first, 0);
    for (int tick = 0; tick < 200 && pub->Pending() > 0; ++tick) {
        const std::size_t seen = monitor.size();
        Run(10);
        EXPECT_LE(BlocksWritten(monitor, seen), 1) << "tick " << tick;
    }
    net->onSend = nullptr;
    EXPECT_EQ(pub->Pending(), 0);
    EXPECT_GE(answered, 4u);
    EXPECT_EQ(pub->PushCountValue(), static_cast<std::int32_t>(answered) + 1);
    // Every block went out whole, each frame once: the peer decodes the first Ping and then blocks only.
    EXPECT_EQ(std::adjacent_find(net->sent.begin(), net->sent.end()), net->sent.end()) << "a frame sent twice";
    int blocks = 0;
    for (const auto& m : qop_test::Messages(net->sent)) {
        const int code = static_cast<unsigned char>(m[0]) >> 4;
        EXPECT_TRUE(code == 4 || code == 8) << code;
        blocks += code == 4 ? 1 : 0;
    }
    EXPECT_EQ(blocks, static_cast<int>(answered) + 1);
}

} // namespace
