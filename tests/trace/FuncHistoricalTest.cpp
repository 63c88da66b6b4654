// The Historical functions of the expression language on trace files below Trace/: samples appended and
// read back by date, values changed, exports, imports, copies and purges, the trace blocks' own files,
// names that climb out refused, kinds never converted, the writers kept from table cells and from web users
// without the block's write level.

#include "blocks/FnctFixtures.h"
#include "eval/EvalContext.h"
#include "eval/FuncObjectsSupport.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "trace/Func_Historical.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <string>

using namespace functest;

namespace {

// 2026-12-15 08:00:00 and a minute, an hour later (QorTimes).
constexpr double kT1 = 850636800;
constexpr double kT2 = kT1 + 60;
constexpr double kT3 = kT1 + 3600;

// Whole seconds as plain digits; std::to_string on the double itself would add six decimals to the
// expression text.
std::string At(double t) { return std::to_string(static_cast<long long>(t)); }

// Evaluates expressions that call the Trace functions and checks both their results and the files
// left below Trace/. Expect runs a list of expressions with their expected values, Run gives back
// the value of a single one, and both share one script object, so a BLOB selected on it stays
// selected for later expressions. Cases in a list build on each other's files, so their order
// matters. A reader level can be passed to evaluate as a web user instead of as the tree itself.
class FuncHistorical : public TFnctTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(files.Path());
        TFnctTest::SetUp();
        RegisterFnctTraceClasses(registry);
        // The evaluator reaches the Trace functions through this pointer in the shared context;
        // TearDown clears it again so that it does not stay set for other tests.
        EvalContext().traceFunctions = &FuncCallHistorical;
        // Target for TraceFnctExportBlob, once a test has selected it on the script.
        blob = root->CreateChild(TNodVarBLOB::StaticClass(), "Blob", true);
        ASSERT_NE(blob, nullptr);
    }
    void TearDown() override
    {
        EvalContext().traceFunctions = nullptr;
        TFnctTest::TearDown();
        SetProgramFolder("");
    }
    void Expect(std::initializer_list<TTextCase> cases, std::uint8_t reader = kEvalTreeReader)
    {
        ExpectRuns(cases, resource, &script, nullptr, reader);
    }
    TEvalItem Run(std::string_view text, std::uint8_t reader = kEvalTreeReader)
    {
        return RunAs(text, resource, &script, nullptr, reader);
    }
    // Three analog samples in Level.TRA of the folder Site.
    void ThreeSamples()
    {
        // The dates must rise, because a sample older than the last one is refused. The first name
        // uses a backslash and the others a slash, and all three reach the same file.
        Expect({ { "TraceReal('Site\\Level.TRA';1.5;" + At(kT1) + ")", D(true) },
            { "TraceReal('Site/Level.TRA';2.5;" + At(kT2) + ")", D(true) },
            { "TraceReal('Site/Level.TRA';4;" + At(kT3) + ")", D(true) } });
    }

    TTempFolder files;
    TObjectScript script;
    TNod* blob = nullptr;
};

} // namespace

TEST_F(FuncHistorical, SamplesAppendedAreReadBackByDate)
{
    ThreeSamples();
    const std::string level = "'Site/Level.TRA'";
    // A date between samples finds the one before it: kT2 + 30 gives the sample of kT2, and kT1 -
    // 1, before the first, gives 0 or an empty text. TraceNextDate looks strictly later, so kT1
    // gives kT2 and kT3 gives 0. TraceValueChange needs the exact date: kT2 turns 2,5 into 7,
    // while kT2 + 1 changes nothing.
    Expect({
        { "TraceReal(" + level + ";9;" + At(kT1) + ")", D(false) }, // older than the last: refused
        { "TraceFirstDate(" + level + ")", A(kT1) },
        { "TraceLastDate(" + level + ")", A(kT3) },
        { "TraceNextDate(" + level + ";" + At(kT1) + ")", A(kT2) },
        { "TraceNextDate(" + level + ";" + At(kT3) + ")", A(0) },
        { "TraceDate(" + level + ";" + At(kT2 + 30) + ")", A(kT2) },
        { "TraceDate(" + level + ";" + At(kT1 - 1) + ")", A(0) },
        { "TraceValue(" + level + ";" + At(kT2 + 30) + ")", T("2,5") },
        { "TraceValue(" + level + ";" + At(kT1 - 1) + ")", T("") },
        { "TraceValueChange(" + level + ";" + At(kT2) + ";7)", D(true) },
        { "TraceValue(" + level + ";" + At(kT2) + ")", T("7") },
        { "TraceValueChange(" + level + ";" + At(kT2 + 1) + ";8)", D(false) }, // no sample at that time
        { "TraceFirstDate('Site/None.TRA')", A(0) },
        { "TraceValue('Site/None.TRA';" + At(kT2) + ")", T("") },
    });
    // The range from 0 to the largest 32-bit number covers the whole file.
    EXPECT_EQ(Run("TraceGetInfo(" + level + ")").TextView(),
        TraceFileStatisticsText(files.Path() + "Trace/Site/Level.TRA", 0, 0xFFFFFFFF));
    // Changing a value adds no sample and the refused one was not stored, so the text still has to
    // show three.
    EXPECT_NE(std::string(Run("TraceGetInfo(" + level + ")").TextView()).find("|3"), std::string::npos);
    // Digital and text traces of their own; a sample of another kind never converts a file.
    Expect({
        { "TraceBoolean(" + level + ";#True;" + At(kT3 + 60) + ")", D(false) },
        { "TraceString(" + level + ";'x';" + At(kT3 + 60) + ")", D(false) },
        { "TraceBoolean('Pump.TRA';#True;" + At(kT1) + ")", D(true) },
        { "TraceValue('Pump.TRA';" + At(kT1) + ")", T("True") },
        { "TraceString('Text.TRA';'Open';" + At(kT1) + ")", D(true) },
        { "TraceValue('Text.TRA';" + At(kT2) + ")", T("Open") },
    });
    // The refused samples were dated kT3 + 60; a last date of kT3 shows that neither was added.
    EXPECT_EQ(Run("TraceLastDate(" + level + ")").Analog(), kT3);
    TraceHeader header;
    ASSERT_TRUE(TraceFileReadHeader(files.Path() + "Trace/Site/Level.TRA", header));
    EXPECT_EQ(header.Kind(), kTraceKindAnalog);
}

TEST_F(FuncHistorical, ExportImportCopyAndPurgeStayInTheTraceFolder)
{
    ThreeSamples();
    // The expected TraceGetInfo text is evaluated while this list is built, before its first case
    // runs, so it describes the untouched three samples; the purges of the same file have to stay
    // behind that comparison. Purging from kT2 to kT2 removes just that sample, after which the
    // one following kT1 is kT3. Purging without dates empties the trace.
    Expect({
        { "TraceExport('Site/Level.TRA';'Out/level.txt')", D(true) },
        { "TraceRealImport('Out/level.txt';'Copy.TRA')", D(true) },
        { "TraceGetInfo('Copy.TRA')", T(Run("TraceGetInfo('Site/Level.TRA')").TextView()) },
        // Between two times, with a heading column, lines ended by LF.
        { "TraceExport('Site/Level.TRA';'Out/part.txt';" + At(kT2) + ";" + At(kT3) + ";'Tank';#False;#LF)", D(true) },
        { "TraceFullExport('Site/Level.TRA';'Out/full.txt')", D(true) },
        { "TraceAppend('Site/Level.TRA';'Other.TRA';" + At(kT2) + ")", D(true) },
        { "TraceFirstDate('Other.TRA')", A(kT2) },
        { "TraceBoolean('Pump.TRA';#True;" + At(kT1) + ")", D(true) },
        { "TraceAppend('Site/Level.TRA';'Pump.TRA')", D(false) }, // another kind
        { "TraceBooleanImport('Out/level.txt';'Copy.TRA')", D(false) }, // another kind
        { "TracePurge('Site/Level.TRA';" + At(kT2) + ";" + At(kT2) + ")", D(true) },
        { "TraceNextDate('Site/Level.TRA';" + At(kT1) + ")", A(kT3) },
        { "TracePurge('Site/Level.TRA')", D(true) },
        { "TraceLastDate('Site/Level.TRA')", A(0) },
    });
    const std::string part = files.Read("Trace/Out/part.txt");
    // The heading column closes each line, after a tab and before the LF asked for.
    EXPECT_NE(part.find("\tTank\n"), std::string::npos) << part;
    EXPECT_EQ(part.find('\r'), std::string::npos) << part;
    // One digital record takes 6 bytes after the header, so a refused append that had written
    // anything would show in the size.
    EXPECT_EQ(files.Read("Trace/Pump.TRA").size(), kTraceHeaderSize + 6) << "the digital trace kept its one record";
}

TEST_F(FuncHistorical, NamesOutsideTheTraceFolderAreRefused)
{
    ThreeSamples();
    // A real file with a readable line, so the import below fails because of its name and not
    // because there is nothing to read.
    files.Write("outside.txt", "20261215080000\t1\r");
    // Names a trace that exists; the date of 0 below therefore comes from refusing an absolute
    // path.
    const std::string absolute = files.File("Trace/Site/Level.TRA");
    Expect({
        { "TraceReal('../x.TRA';1;" + At(kT1) + ")", D(false) },
        { "TraceReal('Site/../../x.TRA';1;" + At(kT1) + ")", D(false) },
        { "TraceReal('\\x.TRA';1;" + At(kT1) + ")", D(false) },
        { "TraceReal('C:\\x.TRA';1;" + At(kT1) + ")", D(false) },
        { "TraceReal('';1;" + At(kT1) + ")", D(false) },
        { "TraceFirstDate('" + absolute + "')", A(0) },
        { "TraceValue('..\\Trace\\Site\\Level.TRA';" + At(kT1) + ")", T("") },
        { "TraceGetInfo('../Trace/Site/Level.TRA')", T("") },
        { "TraceExport('Site/Level.TRA';'../stolen.txt')", D(false) },
        { "TraceRealImport('../outside.txt';'In.TRA')", D(false) },
        { "TraceAppend('Site/Level.TRA';'../x.TRA')", D(false) },
        { "TracePurge('../Trace/Site/Level.TRA')", D(false) },
    });
    // A result of False is not enough: no file may have been created either, above the trace
    // folder or as the import's target.
    EXPECT_FALSE(OsCanOpen(files.Path() + "x.TRA"));
    EXPECT_FALSE(OsCanOpen(files.Path() + "stolen.txt"));
    EXPECT_FALSE(OsCanOpen(files.Path() + "Trace/In.TRA"));
    // The refused purge named this very file by way of its parent folder; the last sample is still
    // there.
    EXPECT_EQ(Run("TraceLastDate('Site/Level.TRA')").Analog(), kT3);
}

TEST_F(FuncHistorical, TraceBlocksGiveTheirTextAndTheirFileName)
{
    auto* block = MakeBlock<TNodFnctTraceIEAnalog>("T1");
    ASSERT_NE(block, nullptr);
    Advance(11000); // samples are recorded once the program has run 10 s
    block->ReceiveRemoteSamples("1,5", "Level", static_cast<TKernelTime>(kT1));
    block->ReceiveRemoteSamples("2,5", {}, static_cast<TKernelTime>(kT2));
    const std::string name(Run("TraceFileName('" + block->GetRootPath() + "')").TextView());
    // The name given is relative to the trace folder, in the form the other Trace functions take.
    EXPECT_EQ(files.Path() + "Trace/" + name, block->Trace()->GetPath());
    Expect({ { "TraceLastDate('" + name + "')", A(kT2) } });
    // The export writes to the BLOB selected on the script, so this has to come before it.
    ASSERT_TRUE(script.SelectBLOBNode(blob));
    Expect({ { "TraceFnctExportBlob('" + block->GetRootPath() + "')", A(2) } });
    EXPECT_EQ(blob->GetBLOB()->ToString(), "15/12/2026 08:00:00\t1,5\r\n15/12/2026 08:01:00\t2,5\r\n");
    // Only the sample of kT2 lies in this range, so 1 is returned; #True switches to the compact
    // date.
    Expect({ { "TraceFnctExportBlob('" + block->GetRootPath() + "';" + At(kT2) + ";" + At(kT3) + ";#True)", A(1) } });
    // The second export replaces the BLOB's earlier text instead of adding to it.
    EXPECT_EQ(blob->GetBLOB()->ToString(), "20261215080100\t2,5\r\n");
    Expect({ { "TraceFnctExportBlob(':Nowhere')", A(0) }, { "TraceFileName(':Nowhere')", T("") } });
}

TEST_F(FuncHistorical, WritersAreKeptFromTableCellsAndFromUsersBelowTheBlocksLevel)
{
    ThreeSamples();
    // Table cells reach the readers only: a writer's name is no function there, and nothing is changed.
    for (const char* name : { "TraceExport", "TraceFullExport", "TracePurge", "TraceValueChange", "TraceRealImport",
             "TraceBooleanImport", "TraceStringImport" }) {
        // 0 means that no such function is found in those categories; the same name is then looked
        // up for formulas, so a misspelt name cannot pass.
        EXPECT_EQ(EvalFindFunction(name, kEvalCellCategories), 0) << name;
        EXPECT_NE(EvalFindFunction(name, kEvalFormulaCategories), 0) << name;
    }
    for (const char* name : { "TraceValue", "TraceLastDate", "TraceGetInfo", "TraceReal" })
        EXPECT_NE(EvalFindFunction(name, kEvalCellCategories), 0) << name;
    // The result is ignored on purpose: what counts is that the reader below still finds kT3, as a
    // purge that ran would have left 0.
    TEval purge("TracePurge('Site/Level.TRA')", resource, kEvalCellCategories);
    (void)purge.Evaluate(nullptr, nullptr);
    TEval reader("TraceLastDate('Site/Level.TRA')", resource, kEvalCellCategories);
    EXPECT_EQ(reader.Evaluate(nullptr, nullptr).Analog(), kT3);

    // A web user's evaluation writes a block's file with the block's write level, no other file.
    auto* block = MakeBlock<TNodFnctTraceIEAnalog>("T1");
    ASSERT_NE(block, nullptr);
    const std::string name(Run("TraceFileName('" + block->GetRootPath() + "')").TextView());
    const std::uint8_t level = block->WriteLevel();
    // Keeps level - 1 at 1 or more, so the lower user tested below is not level 0.
    ASSERT_GT(level, 1);
    // One level too low, even the block's own file is refused.
    Expect(
        { { "TraceReal('" + name + "';1;" + At(kT1) + ")", D(false) }, { "TracePurge('Site/Level.TRA')", D(false) } },
        static_cast<std::uint8_t>(level - 1));
    // With the exact level the block's file can be written, but Site/Level.TRA belongs to no
    // block, so its purge is still refused and its last sample stays.
    Expect({ { "TraceReal('" + name + "';1;" + At(kT1) + ")", D(true) }, { "TracePurge('Site/Level.TRA')", D(false) },
               { "TraceLastDate('Site/Level.TRA')", A(kT3) } },
        level);
}
