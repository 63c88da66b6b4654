// The trace blocks in their resource's cycle, on the fake clock: where the file goes and what its header says,
// sampling on change with hysteresis, by Top with Delta, by Cmd, Hold, the 10 s start rule, Title and Id, the
// file following a renamed Title, the trace text of the export, range selections, imported samples.

#include "blocks/FnctFixtures.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs trace blocks in a resource whose clock the tests move by hand, then reads the trace files
// back to see what was recorded. Each test makes a block, sets or links its inputs, drives it with
// Cycle or Advance, and compares the block's counters with the file's own header and records.
// Samples are refused in the program's first 10 seconds, so most tests step past that time before
// they expect a record. The temporary folder serves as program folder, which gives each test an
// empty set of files.
class FnctTrace : public TFnctTest {
protected:
    void SetUp() override
    {
        // Set before the base fixture builds its tree, so a path made from the program folder
        // already points into the temporary folder.
        SetProgramFolder(files.Path());
        TFnctTest::SetUp();
        RegisterFnctTraceClasses(registry);
    }
    void TearDown() override
    {
        // The base fixture goes first, while the program folder is still the temporary one; the
        // setting is global and is emptied afterwards so that the next test does not inherit it.
        TFnctTest::TearDown();
        SetProgramFolder("");
    }
    // The values recorded in the block's file, as texts.
    static std::vector<std::string> Values(TNodFnctTrace& block)
    {
        // A file that cannot be opened gives an empty list, just like a file without records.
        // Otherwise records are read from index 0 until a read fails, and the kind in the file's
        // header decides how each value is written.
        std::vector<std::string> values;
        TraceFileHandle file;
        if (!TraceFileOpen(block.Trace()->GetPath(), file)) return values;
        TraceRecord record;
        for (std::int64_t i = 0; TraceFileReadRecord(file, i, record); ++i)
            values.push_back(TraceRecordValueText(file.header.Kind(), record));
        return values;
    }
    // A block made in FNCT, not started: a test links its inputs, then starts it.
    template <class T> T* MakeStopped(std::string_view name)
    {
        // Null when the child cannot be made or is not a T.
        TNod* made = fnct->CreateChild(T::StaticClass(), name, false);
        return made != nullptr ? made->As<T>() : nullptr;
    }
    // Past the program's first 10 seconds.
    void PastTenSeconds() { Advance(11000); }

    // Destroyed only after TearDown has run, so the folder still exists while the blocks are
    // freed.
    TTempFolder files;
};

TEST_F(FnctTrace, DigitalBlockRecordsChangesIntoItsGroupFolder)
{
    auto* block = MakeBlock<TNodFnctTraceDigital>("T1");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Title(), "FNCT.T1");
    ASSERT_TRUE(block->SetPropBool(TNodFnctTraceAcq::kPropChanged, true));
    Link(*block, TNodFnctTraceAcq::kPropIn, *variable);
    const std::string path = block->Trace()->GetPath();
    EXPECT_EQ(path, files.Path() + "Trace/" + FileNameSafe(resource->GetCaption()) + "/FNCT.T1.TRA");

    ASSERT_TRUE(variable->SetBool(true)); // in the first 10 seconds: not recorded
    Cycle();
    EXPECT_EQ(block->Count(), 0);
    // The True set early is not made up for once the 10 seconds are over: the first record is the
    // False below, the second the True after it, and the third cycle adds none because the value
    // is unchanged.
    PastTenSeconds();
    ASSERT_TRUE(variable->SetBool(false));
    Cycle();
    ASSERT_TRUE(variable->SetBool(true));
    Cycle();
    Cycle();
    EXPECT_EQ(Values(*block), (std::vector<std::string> { "False", "True" }));
    EXPECT_EQ(block->Count(), 2);
    // Total is compared as a number of records in the file; Count is the block's own counter,
    // which Reset can set back.
    EXPECT_EQ(block->GetPropDouble(TNodFnctTrace::kPropTotal), 2.0);
    TraceHeader header;
    ASSERT_TRUE(TraceFileReadHeader(path, header));
    EXPECT_EQ(header.Kind(), kTraceKindDigital);
    EXPECT_EQ(header.Revision(), 2);
    // The header keeps at most 32 characters of the caption, so a longer one is cut before
    // comparing.
    EXPECT_EQ(header.Caption(), resource->GetCaption().substr(0, 32));
    EXPECT_EQ(header.Title(), "FNCT.T1");

    // Reset sets Count back; Clear deletes the file.
    ASSERT_TRUE(block->ChildById(TNodFnctTrace::kPropReset)->SetBool(true));
    Cycle();
    EXPECT_EQ(block->Count(), 0);
    ASSERT_TRUE(block->ChildById(TNodFnctTrace::kPropClear)->SetBool(true));
    Cycle();
    EXPECT_FALSE(OsCanOpen(path));
}

TEST_F(FnctTrace, AnalogChangeCountsOnlyBeyondTheHysteresis)
{
    PastTenSeconds();
    // Made stopped so that the input already holds 10.0 when Start takes its reference.
    auto* block = MakeStopped<TNodFnctTraceAnalog>("A1");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->SetPropBool(TNodFnctTraceAcq::kPropChanged, true));
    // The sign is dropped: -0.5 is stored as 0.5.
    ASSERT_TRUE(block->SetPropDouble(TNodFnctTraceAcq::kPropHysteresis, -0.5));
    EXPECT_EQ(block->GetPropDouble(TNodFnctTraceAcq::kPropHysteresis), 0.5);
    ASSERT_TRUE(block->SetPropDouble(TNodFnctTraceAcq::kPropIn, 10.0));
    block->Command(TNodCommand::Start); // the reference is the input's 10.0
    // Differences are measured from the reference, not from the previous input: 10.3 is 0.3 away
    // from 10.0 and is skipped, 10.6 is 0.6 away and is recorded, though it is only 0.3 above the
    // value before it.
    for (const double v : { 10.0, 10.3, 10.6 }) {
        ASSERT_TRUE(block->SetPropDouble(TNodFnctTraceAcq::kPropIn, v));
        Cycle();
    }
    // Value texts use a decimal comma.
    EXPECT_EQ(Values(*block), (std::vector<std::string> { "10,6" }));
}

TEST_F(FnctTrace, DeltaStartedEarlyRecordsZeroThenTheDifferences)
{
    auto* block = MakeBlock<TNodFnctTraceAnalog>("A2");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->SetPropBool(TNodFnctTraceAcq::kPropDelta, true));
    Link(*block, TNodFnctTraceAcq::kPropIn, *number);
    ASSERT_TRUE(number->SetDouble(5));
    Advance(10000);
    EXPECT_TRUE(Values(*block).empty());
    // Set only now, so the periodic sampling begins after the early seconds.
    ASSERT_TRUE(block->SetPropSmall(TNodFnctTraceAcq::kPropTop, 1)); // every second
    Advance(1000);
    ASSERT_TRUE(number->SetDouble(8));
    Advance(1000);
    ASSERT_TRUE(number->SetDouble(6));
    Advance(1000);
    const std::vector<std::string> values = Values(*block);
    ASSERT_GE(values.size(), 3u);
    // The input stays at 5 for the first sample, then is 8 and 6: 5-5 gives 0, 8-5 gives 3, 6-8
    // gives -2. Only the first three records are compared, since the time advanced may hold one
    // more.
    EXPECT_EQ(
        std::vector<std::string>(values.begin(), values.begin() + 3), (std::vector<std::string> { "0", "3", "-2" }));
}

TEST_F(FnctTrace, CmdRisingRecordsOnceAndHoldSuppresses)
{
    TNod* cmd = plant->CreateChild(TNodVarBoolean::StaticClass(), "Cmd", true);
    TNod* hold = plant->CreateChild(TNodVarBoolean::StaticClass(), "Hold", true);
    PastTenSeconds();
    auto* block = MakeBlock<TNodFnctTraceDigital>("T2");
    Link(*block, TNodFnctTraceAcq::kPropCmd, *cmd);
    Link(*block, TNodFnctTraceAcq::kPropHold, *hold);
    Link(*block, TNodFnctTraceAcq::kPropIn, *variable);
    // A cycle with Cmd still False comes first, so that the True below is a rising edge; the
    // second cycle with Cmd held True must not record again.
    Cycle();
    ASSERT_TRUE(cmd->SetBool(true));
    Cycle();
    Cycle();
    EXPECT_EQ(block->Count(), 1);
    EXPECT_EQ(Values(*block).size(), 1u);

    ASSERT_TRUE(block->SetPropSmall(TNodFnctTraceAcq::kPropTop, 1));
    ASSERT_TRUE(hold->SetBool(true));
    // Three periods of one second pass under Hold, and none of them may raise Count.
    Advance(3000);
    EXPECT_EQ(block->Count(), 1);
    ASSERT_TRUE(hold->SetBool(false));
    ASSERT_TRUE(variable->SetBool(true)); // a new value, so the periodic sample is a new record
    Advance(1000);
    EXPECT_EQ(block->Count(), 2);
}

TEST_F(FnctTrace, TitleNamesTheFileAndARenameMovesIt)
{
    PastTenSeconds();
    auto* block = MakeBlock<TNodFnctTraceDigital>("T3");
    ASSERT_TRUE(block->SetPropText(TNodFnctTrace::kPropTitle, "A"));
    ASSERT_TRUE(block->SetPropBool(TNodFnctTraceAcq::kPropChanged, true));
    Link(*block, TNodFnctTraceAcq::kPropIn, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    Cycle();
    const std::string a = block->Trace()->GetPath();
    EXPECT_EQ(a.substr(a.size() - 6), "/A.TRA");
    ASSERT_EQ(Values(*block).size(), 1u);
    // The file moves as soon as the Title is set; no cycle runs before the checks.
    ASSERT_TRUE(block->SetPropText(TNodFnctTrace::kPropTitle, "B"));
    const std::string b = block->Trace()->GetPath();
    EXPECT_EQ(b.substr(b.size() - 6), "/B.TRA");
    EXPECT_FALSE(OsCanOpen(a));
    // The record made under the old name is carried over, and the header below has the new Title.
    EXPECT_EQ(Values(*block).size(), 1u);
    TraceHeader header;
    ASSERT_TRUE(TraceFileReadHeader(b, header));
    EXPECT_EQ(header.Title(), "B");
    // A Title from a request cannot leave the group folder.
    ASSERT_TRUE(block->SetPropText(TNodFnctTrace::kPropTitle, "../../etc/x"));
    // Cutting 5 characters takes "B.TRA" off and leaves the folder with its slash. Each slash of
    // the Title becomes an underscore, so the name stays a single file name.
    EXPECT_EQ(block->Trace()->GetPath(), b.substr(0, b.size() - 5) + ".._.._etc_x.TRA");
}

TEST_F(FnctTrace, OlderTitleWithNumberGivesTheId)
{
    struct Case {
        const char* saved;
        const char* title;
        std::int16_t id;
    };
    int n = 0;
    // Digits after the bar are split off as the Id; with "x12" the text is no number, so the whole
    // Title stays and the Id is 0.
    for (const Case& c : { Case { "Pump|12", "Pump", 12 }, Case { "Pump|x12", "Pump|x12", 0 } }) {
        auto* block = MakeStopped<TNodFnctTraceDigital>("T" + std::to_string(++n));
        ASSERT_NE(block, nullptr);
        // The old form has to be in place before Start, after which Title and Id are read.
        ASSERT_TRUE(block->SetPropText(TNodFnctTrace::kPropTitle, c.saved));
        block->Command(TNodCommand::Start);
        EXPECT_EQ(block->Title(), c.title);
        EXPECT_EQ(block->Id(), c.id);
    }
}

TEST_F(FnctTrace, TraceTextGivesTheNewestLinesAndSelectionsFollowTheirRules)
{
    PastTenSeconds();
    auto* block = MakeBlock<TNodFnctTraceAnalog>("A3");
    const std::string path = block->Trace()->GetPath();
    const TKernelTime t0 = NowLocal() - 10000;
    // Written straight to the file, one record a second, each with its index as value; starting
    // 10000 seconds back keeps all 2500 dates in the past.
    for (int i = 0; i < 2500; ++i) ASSERT_TRUE(TraceFileAppendAnalog(path, t0 + i, i));
    std::string text;
    EXPECT_EQ(block->AppendTraceText(text, 2000, kDateLong, 0, 0), 2000);
    // Of 2500 records the newest 2000 are given, so the text begins with number 500.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), SecondsToText(t0 + 500, kDateLong) + "\t500");
    EXPECT_EQ(block->GetPropDouble(TNodFnctTrace::kPropTotal), 2500.0);

    // Records dated 20 and 30: the window 10 to 15 without extend reads the 20; with extend 21 to 25 both.
    auto* small = MakeBlock<TNodFnctTraceAnalog>("A4");
    const std::string p = small->Trace()->GetPath();
    ASSERT_TRUE(TraceFileAppendAnalog(p, t0 + 20, 1));
    ASSERT_TRUE(TraceFileAppendAnalog(p, t0 + 30, 2));
    TTrace& trace = *small->Trace();
    TraceRecord record;
    ASSERT_TRUE(trace.SelectRange(t0 + 10, t0 + 15, false));
    EXPECT_EQ(trace.Remaining(), 1);
    ASSERT_TRUE(trace.ReadNextAnalog(record));
    EXPECT_EQ(record.analog, 1.0);
    // No record lies between 21 and 25; extending takes the neighbour on each side, 20 and 30.
    ASSERT_TRUE(trace.SelectRange(t0 + 21, t0 + 25, true));
    EXPECT_EQ(trace.Remaining(), 2);
    std::string value;
    std::string date;
    // The texts are those of the first selected sample, dated 20.
    ASSERT_TRUE(trace.GetSampleTexts(value, date));
    EXPECT_EQ(value, "1");
    EXPECT_EQ(date, SecondsToText(t0 + 20, kDateCompactLong));
    EXPECT_FALSE(trace.ReadNextDigital(record)); // an analog trace has no digital reads
}

TEST_F(FnctTrace, ImportedBlockTakesTheRemoteTitleAndSamples)
{
    PastTenSeconds();
    auto* block = MakeBlock<TNodFnctTraceIEAnalog>("I1");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Title(), "");
    const TKernelTime t = NowLocal() - 60;
    block->ReceiveRemoteSamples("1,5", "Remote level", t);
    // The first remote title filled the empty Title; a later, different one does not replace it,
    // but its sample is still recorded.
    block->ReceiveRemoteSamples("2,5", "Other", t + 10);
    EXPECT_EQ(block->Title(), "Remote level");
    EXPECT_EQ(Values(*block), (std::vector<std::string> { "1,5", "2,5" }));
    EXPECT_EQ(block->LastSampleTime(), t + 10);
    EXPECT_EQ(block->Count(), 2);
    block->SetPeriod(10);
    // The last sample is dated t + 10 and the clock stands at t + 60, so 50 seconds make 5 periods
    // of 10.
    EXPECT_EQ(block->PeriodsSinceLast(), 5);
}

} // namespace
