// The resampler of the value table: per-step minimum, average and maximum, on-time percentages of Boolean and
// digital traces, the value before the start read first, empty steps (gaps, after the clock), the limit of 8785
// steps, damaged files, and the cost of a window: what it covers, whatever the size of the file.

#include "graphcontrol/TraceCacheFixture.h"

#include <limits>
#include <memory>

using namespace plotwing;

namespace {

struct Step {
    double minimum;
    double average;
    double maximum;
    std::int32_t count;
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& s)
{
    return out << "{" << s.minimum << ", " << s.average << ", " << s.maximum << ", " << s.count << "}";
}

} // namespace

class ResampleTest : public TraceCacheTest {
protected:
    // The window's start: a whole hour a day before the clock, in kernel time.
    ResampleTest()
        : start(static_cast<std::int32_t>(NowLocal() / 3600 * 3600 - 86400))
    { }
    // Trace time of a kernel time given as seconds after the window's start.
    std::uint32_t At(std::int64_t seconds) const { return ToTraceTime(static_cast<TKernelTime>(start + seconds)); }
    std::unique_ptr<ResampleSlot> Slot(std::int32_t step, std::int32_t count) const
    {
        auto slot = std::make_unique<ResampleSlot>();
        slot->fileName = kCacheName;
        slot->start = start;
        slot->step = step;
        slot->count = count;
        return slot;
    }
    static std::vector<Step> Steps(const ResampleSlot& slot)
    {
        std::vector<Step> out;
        for (std::int32_t i = 0; i < slot.count; ++i) {
            const ResampleStep& s = slot.steps[static_cast<std::size_t>(i)];
            out.push_back({ s.minimum, s.average, s.maximum, s.count });
        }
        return out;
    }

    std::int32_t start;
};

TEST_F(ResampleTest, AnalogStepsHoldMinimumAverageMaximumAndCount)
{
    // A record before the start (it holds at the start and is read in the first step), three in the first step,
    // one on the first step's end (the end belongs to its step), none in the third step, two in the fourth.
    WriteCache(FileBytes(kTraceKindAnalog, 0,
        { TraceRecord::Analog(At(-500), 100.0), TraceRecord::Analog(At(-30), 4.0), TraceRecord::Analog(At(0), 1.0),
            TraceRecord::Analog(At(20), 7.0), TraceRecord::Analog(At(60), 2.0), TraceRecord::Analog(At(61), 5.0),
            TraceRecord::Analog(At(190), -1.5), TraceRecord::Analog(At(200), 3.5) }));
    auto slot = Slot(60, 5);
    ResampleReads reads;
    ASSERT_TRUE(ResampleTrace(paths, false, *slot, &reads));
    EXPECT_FALSE(slot->duty);
    EXPECT_EQ(Steps(*slot),
        (std::vector<Step> {
            { 1.0, 14.0 / 4, 7.0, 4 }, { 5.0, 5.0, 5.0, 1 }, { 0, 0, 0, 0 }, { -1.5, 1.0, 3.5, 2 }, { 0, 0, 0, 0 } }));
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(slot->steps[static_cast<std::size_t>(i)].endTime, start + 60 * (i + 1));
    // The record far before the start is never read.
    EXPECT_EQ(reads.records, 7);
}

TEST_F(ResampleTest, OneSampleAndTextSamplesReadAsNumbers)
{
    WriteCache(FileBytes(kTraceKindAnalog, 0, { TraceRecord::Analog(At(30), 2.25) }));
    auto slot = Slot(60, 2);
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_EQ(Steps(*slot), (std::vector<Step> { { 2.25, 2.25, 2.25, 1 }, { 0, 0, 0, 0 } }));

    WriteCache(FileBytes(kTraceKindText, 0,
        { TraceRecord::Text(At(1), "1,5"), TraceRecord::Text(At(2), "2.5"), TraceRecord::Text(At(3), "x") }));
    slot = Slot(60, 1);
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_FALSE(slot->duty);
    EXPECT_EQ(Steps(*slot), (std::vector<Step> { { 0.0, 4.0 / 3, 2.5, 3 } }));
}

TEST_F(ResampleTest, FailsWithoutAStartRecordOrAWindow)
{
    auto slot = Slot(3600, 24);
    // No file; a header without records; a kind without records.
    EXPECT_FALSE(ResampleTrace(paths, false, *slot));
    WriteCache(FileBytes(kTraceKindAnalog, 0, {}));
    EXPECT_FALSE(ResampleTrace(paths, false, *slot));
    WriteCache(FileBytes(7, 0, {}) + std::string(130, '\x05'));
    EXPECT_FALSE(ResampleTrace(paths, false, *slot));
    // Every record older than the start.
    WriteCache(
        FileBytes(kTraceKindAnalog, 0, { TraceRecord::Analog(At(-7200), 1.0), TraceRecord::Analog(At(-1), 2.0) }));
    EXPECT_FALSE(ResampleTrace(paths, false, *slot));
    // No step or no count.
    WriteCache(FileBytes(kTraceKindAnalog, 0, { TraceRecord::Analog(At(10), 1.0) }));
    for (const auto& [step, count] : { std::pair { 0, 24 }, { -60, 24 }, { 60, 0 }, { 60, -1 } }) {
        auto bad = Slot(step, count);
        EXPECT_FALSE(ResampleTrace(paths, false, *bad)) << step << " " << count;
    }
    EXPECT_TRUE(ResampleTrace(paths, false, *slot));
}

TEST_F(ResampleTest, StepsThatStartAfterTheClockStayEmptyEvenOverFutureRecords)
{
    // The window reaches steps of an hour past the clock; the file holds records there too.
    const std::int64_t now = NowLocal() - start;
    const std::size_t holding = static_cast<std::size_t>(now / 3600);
    ASSERT_LT(holding, 25u);
    ASSERT_GE(now % 3600, 10);
    ASSERT_LE(now % 3600, 3590);
    WriteCache(FileBytes(kTraceKindAnalog, 0,
        { TraceRecord::Analog(At(now - 10), 1.0), TraceRecord::Analog(At(now + 10), 2.0),
            TraceRecord::Analog(At(now + 3700), 3.0), TraceRecord::Analog(At(now + 7300), 4.0) }));
    auto slot = Slot(3600, 27);
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    // The step that holds the clock reads its records to its end, the future one included.
    EXPECT_EQ(Steps(*slot)[holding], (Step { 1.0, 1.5, 2.0, 2 }));
    for (std::size_t i = holding + 1; i < 27; ++i) EXPECT_EQ(Steps(*slot)[i], (Step { 0, 0, 0, 0 })) << "step " << i;
    EXPECT_EQ(slot->steps[26].endTime, start + 27 * 3600);
}

TEST_F(ResampleTest, ACountOf10000IsLoweredTo8785)
{
    WriteCache(FileBytes(kTraceKindAnalog, 0, { TraceRecord::Analog(At(0), 1.0) }));
    auto slot = Slot(1, 10000);
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_EQ(slot->count, 8785);
    EXPECT_EQ(slot->steps[8784].endTime, start + 8785);
    EXPECT_EQ(slot->steps[0].count, 1);
    slot = Slot(1, 8785);
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_EQ(slot->count, 8785);
}

TEST_F(ResampleTest, EndTimesPastTheLastKernelTimeAreHeldAtIt)
{
    // A window near the end of the 32-bit kernel time: the step ends do not wrap.
    WriteCache(FileBytes(kTraceKindAnalog, 0, { TraceRecord::Analog(4000000000u, 1.0) }));
    auto slot = Slot(1000000000, 3);
    slot->start = 2000000000;
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_EQ(slot->steps[0].endTime, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(slot->steps[2].endTime, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(slot->steps[0].count, 0); // after the clock
}

TEST_F(ResampleTest, BooleanStepsHoldTheirOnTimePercentage)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, bool>> records; // seconds after the start, state
        std::vector<Step> steps; // of three steps of 100 s
    };
    const std::vector<Case> cases = {
        { "on before the start, nothing after", { { -50, true }, { 400, false } },
            { { 0, 100, 0, 1 }, { 0, 100, 0, 1 }, { 0, 100, 0, 1 } } },
        { "off before the start, nothing after", { { -50, false }, { 400, true } },
            { { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 } } },
        { "on from 25 to 75, then on at 290", { { 25, true }, { 75, false }, { 290, true } },
            { { 0, 50, 0, 2 }, { 0, 0, 0, 1 }, { 0, 10, 0, 1 } } },
        { "unknown until 150, on across the step end", { { 150, true }, { 250, false } },
            { { 0, 0, 0, 0 }, { 0, 50, 0, 1 }, { 0, 50, 0, 1 } } },
        { "records without on-time give 0, one second on 1 %",
            { { 0, false }, { 10, true }, { 10, false }, { 99, true }, { 99, false }, { 150, true }, { 151, false },
                { 250, true }, { 350, false } },
            { { 0, 0, 0, 5 }, { 0, 1, 0, 2 }, { 0, 50, 0, 1 } } },
        { "on before the start, off at the start", { { -10, true }, { 0, false } },
            { { 0, 0, 0, 2 }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TraceRecord> records;
        for (const auto& [seconds, on] : c.records) records.push_back(TraceRecord::Digital(At(seconds), on));
        WriteCache(FileBytes(kTraceKindDigital, 0, records));
        auto slot = Slot(100, 3);
        ASSERT_TRUE(ResampleTrace(paths, false, *slot));
        EXPECT_TRUE(slot->duty);
        EXPECT_EQ(Steps(*slot), c.steps);
    }
    // An on-time below 1 % of the step still shows as 1 %.
    WriteCache(
        FileBytes(kTraceKindDigital, 0, { TraceRecord::Digital(At(10), true), TraceRecord::Digital(At(11), false) }));
    auto slot = Slot(3600, 1);
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_EQ(Steps(*slot), (std::vector<Step> { { 0, 1, 0, 2 } }));
}

TEST_F(ResampleTest, ADigitalRequestTakesAnAnalogTraceAsOnAboveZero)
{
    WriteCache(FileBytes(kTraceKindAnalog, 0,
        { TraceRecord::Analog(At(0), 3.5), TraceRecord::Analog(At(30), -1.0), TraceRecord::Analog(At(60), 0.0) }));
    auto slot = Slot(120, 2);
    ASSERT_TRUE(ResampleTrace(paths, true, *slot));
    EXPECT_TRUE(slot->duty);
    EXPECT_EQ(Steps(*slot), (std::vector<Step> { { 0, 25, 0, 3 }, { 0, 0, 0, 1 } }));
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_FALSE(slot->duty);
}

TEST_F(ResampleTest, ARecordCutShortAtTheEndIsNotRead)
{
    WriteCache(FileBytes(kTraceKindAnalog, 0, { TraceRecord::Analog(At(10), 1.0), TraceRecord::Analog(At(20), 3.0) })
        + std::string("\x02\x00\x00", 3));
    auto slot = Slot(60, 2);
    ResampleReads reads;
    ASSERT_TRUE(ResampleTrace(paths, false, *slot, &reads));
    EXPECT_EQ(Steps(*slot), (std::vector<Step> { { 1.0, 2.0, 3.0, 2 }, { 0, 0, 0, 0 } }));
    EXPECT_EQ(reads.records, 2);
}

// A window reads what it covers: the same window over a file ten times as long reads the same records and bytes.
TEST_F(ResampleTest, AWindowCostsWhatItCoversNotTheFile)
{
    const auto readsOver = [&](std::int64_t records) {
        // One record every 10 s, from 100,000 s before the start; the window is 24 steps of 60 s.
        std::vector<TraceRecord> samples;
        samples.reserve(static_cast<std::size_t>(records));
        for (std::int64_t i = 0; i < records; ++i)
            samples.push_back(TraceRecord::Analog(At(-100000 + 10 * i), static_cast<double>(i % 97)));
        WriteCache(FileBytes(kTraceKindAnalog, 0, samples));
        auto slot = Slot(60, 24);
        ResampleReads reads;
        EXPECT_TRUE(ResampleTrace(paths, false, *slot, &reads));
        EXPECT_EQ(slot->steps[0].count, 8); // the record before the start and seven in the step, its end included
        return reads;
    };
    const ResampleReads small = readsOver(20000);
    const ResampleReads large = readsOver(200000);
    // 145 records in the window and the one before it.
    EXPECT_EQ(small.records, 24 * 6 + 2);
    EXPECT_EQ(large.records, small.records);
    EXPECT_EQ(large.bytes, small.bytes);
    EXPECT_LE(small.bytes, 16u * 1024);
}

// Trace dates up to the kernel's base (1993-01-31 + 218,246,400 s) all read as kernel time 0.
TEST_F(ResampleTest, DatesAtAndBeforeTheKernelBaseFallInTheStepEndingAtZero)
{
    WriteCache(FileBytes(kTraceKindAnalog, 0,
        { TraceRecord::Analog(5, 1.0), TraceRecord::Analog(218246400, 2.0), TraceRecord::Analog(218246401, 4.0),
            TraceRecord::Analog(218246500, 8.0), TraceRecord::Analog(218246501, 16.0) }));
    auto slot = Slot(100, 3);
    slot->start = -100;
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    EXPECT_EQ(Steps(*slot), (std::vector<Step> { { 1.0, 1.5, 2.0, 2 }, { 4.0, 6.0, 8.0, 2 }, { 16, 16, 16, 1 } }));
}
