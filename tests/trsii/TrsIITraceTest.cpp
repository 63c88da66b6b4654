// The trace item of a TRSII client session with a QOR-NET site, on the fake line and the fake clock: the
// unit's histories copied into the site's imported trace blocks T_001..T_099, one request per block and pass,
// the request by the unit's kind, the minute/second ("TRACE=") and dated ("T=") answers, nothing stored
// twice, a full dated answer asked again at once; and the build item that makes the site's variables and trace
// blocks from the unit's own lists.

#include "blocks/Fnct_Registry.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "trsii/TrsIIFixtures.h"
#include "trsii/TrsII_BrantBuild.h"
#include "trsii/TrsII_Trace.h"

#include <utility>

using trsii_test::WithoutParity;

namespace {

class TraceItem : public TTrsIITest {
protected:
    const TNodClass& SiteClass() const override { return TNodRessIESiteQN::StaticClass(); }
    void SetUp() override
    {
        SetProgramFolder(files.Path());
        RegisterFnctClasses(registry);
        RegisterFnctTraceClasses(registry);
        TTrsIITest::SetUp();
        ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, false));
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordLine, true));
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, false));
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordJrnl, false));
        fnct = site->ChildById(TRessProp::FNCT);
        ASSERT_NE(fnct, nullptr);
        // Samples are recorded once the program has run 10 s.
        Seconds(11);
    }
    void TearDown() override
    {
        TTrsIITest::TearDown();
        SetProgramFolder("");
    }
    template <class T> TNodFnctTraceIE* Block(std::string_view name)
    {
        TNod* made = fnct->CreateChild(T::StaticClass(), name, true);
        return made != nullptr ? made->As<TNodFnctTraceIE>() : nullptr;
    }
    // The records of a block's file: date (YYYYMMDDHHMMSS) and value texts.
    static std::vector<std::pair<std::string, std::string>> Records(TNodFnctTrace& block)
    {
        std::vector<std::pair<std::string, std::string>> records;
        TraceFileHandle file;
        if (!TraceFileOpen(block.Trace()->GetPath(), file)) return records;
        TraceRecord record;
        for (std::int64_t i = 0; TraceFileReadRecordKernel(file, i, record); ++i)
            records.emplace_back(SecondsToText(static_cast<TKernelTime>(record.date), kDateCompactLong),
                TraceRecordValueText(file.header.Kind(), record));
        return records;
    }
    static std::uint32_t Period(TNodFnctTrace& block)
    {
        TraceHeader header;
        return TraceFileReadHeader(block.Trace()->GetPath(), header) ? header.Period() : 0;
    }
    void LogInAs(std::string_view kind)
    {
        Open();
        ASSERT_TRUE(RunUntilSent("IDENT?"));
        Answer("IDENT=\tUNIT1\t1\t" + std::string(kind));
        if (kind == "29") {
            ASSERT_TRUE(RunUntilSent("REF?"));
            Answer("REF=\t1");
        }
        ASSERT_TRUE(RunUntilSent("ACCES\tPw1234"));
        Answer("STATUT\t000\tOk");
        Run(10);
        ASSERT_TRUE(Session()->Started());
    }
    void Reconnect()
    {
        if (cnx == nullptr) return;
        cnx->SetStatus(TRunState::Stop);
        Run(20);
        net->FreeChild(*cnx);
        cnx = nullptr;
        Run(20);
    }
    TItemTrace* Item() const { return Session() != nullptr ? Session()->FindItem<TItemTrace>() : nullptr; }

    TTempFolder files;
    TNod* fnct = nullptr;
};

} // namespace

TEST_F(TraceItem, PassAsksEveryBlockOnceThenWaitsTheTraceCycle)
{
    TNodFnctTraceIE* pump = Block<TNodFnctTraceIEDigital>("T_003");
    TNodFnctTraceIE* flow = Block<TNodFnctTraceIEAnalog>("T_050");
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(flow, nullptr);
    ASSERT_NE(fnct->CreateChild(TNodFnctTraceDigital::StaticClass(), "T_007", true), nullptr); // not imported
    ASSERT_NO_FATAL_FAILURE(LogInAs("15"));
    ASSERT_TRUE(cnx->ChildById(TTrsIICnxProp::TraceCycle)->SetValueText("12"));

    // Field 5 of four characters: a step in minutes and a date without seconds; "A" is True.
    ASSERT_TRUE(RunUntilSent("TRACE?\t003"));
    Answer("TRACE=\t003\tPUMP\t1\t0015\t15\t12\t2026\t10\t30\tA\t.\tA");
    // Five characters: seconds, and a date with seconds; the records stop at the first empty field, the
    // dates count every field to the end.
    ASSERT_TRUE(RunUntilSent("TRACE?\t050", 1));
    EXPECT_EQ(Session()->ExchangeKinds()[2], 2);
    Answer("TRACE=\t050\tFLOW\t1\t00060\t15\t12\t2026\t10\t30\t15\t1,5\t2.5\t3\t\t9");
    Run(20);
    EXPECT_EQ(Records(*pump),
        (std::vector<std::pair<std::string, std::string>> {
            { "20261215100000", "True" }, { "20261215101500", "False" }, { "20261215103000", "True" } }));
    EXPECT_EQ(Period(*pump), 900u);
    EXPECT_EQ(Records(*flow),
        (std::vector<std::pair<std::string, std::string>> {
            { "20261215102615", "1,5" }, { "20261215102715", "2,5" }, { "20261215102815", "3" } }));
    EXPECT_EQ(Period(*flow), 60u);
    EXPECT_EQ(pump->Count(), 3);
    EXPECT_EQ(Session()->ExchangeKinds()[2], 3);

    // TraceCycle later the next pass; the same answer again stores nothing twice, a newer sample goes in.
    const std::size_t mark = net->sent.size();
    Seconds(10);
    EXPECT_EQ(net->sent.size(), mark) << WithoutParity(net->sent.back());
    ASSERT_TRUE(RunUntilSent("TRACE?\t003", 3));
    Answer("TRACE=\t003\tPUMP\t1\t0015\t15\t12\t2026\t10\t45\tA\t.\tA\t.");
    Run(20);
    ASSERT_EQ(Records(*pump).size(), 4u);
    EXPECT_EQ(Records(*pump).back(), (std::pair<std::string, std::string> { "20261215104500", "False" }));
    ASSERT_TRUE(RunUntilSent("TRACE?\t050", 1));
    Answer("STATUT\t001\tEnd");
    Run(20);
    EXPECT_EQ(Records(*flow).size(), 3u);
}

// The connection's cycles are named, so that its page's fields and a console reach them by their paths.
TEST_F(TraceItem, TheConnectionsCyclesAreNamed)
{
    ASSERT_NE(Open(), nullptr);
    for (const auto& [id, name] :
        { std::pair { TTrsIICnxProp::JrnlCycle, "JrnlCycle" }, std::pair { TTrsIICnxProp::EtatCycle, "EtatCycle" },
            std::pair { TTrsIICnxProp::TraceCycle, "TraceCycle" } }) {
        TNod* child = cnx->ChildById(id);
        ASSERT_TRUE(child != nullptr && child != cnx) << name;
        EXPECT_EQ(child->GetLong(), 10) << name;
        EXPECT_EQ(cnx->Root()->FindPath(cnx->GetRootPath() + "." + name), child) << name;
    }
}

TEST_F(TraceItem, RequestFollowsTheUnitsKindAndTheBlocksFile)
{
    TNodFnctTraceIE* block = Block<TNodFnctTraceIEAnalog>("T_004");
    ASSERT_NE(block, nullptr);
    struct TCase {
        const char* kind;
        bool records;
        const char* sent;
    };
    const TCase cases[] = {
        { "15", false, "TRACE?\t004" }, // PC
        { "22", true, "TRACE?\t004" }, // MARDO
        { "29", false, "T?\t004\t200\t20000101000000" }, // BRANT, no record yet
        { "29", true, "T?\t004\t2" }, // BRANT: last index 1, plus one
        { "2B", true, "T?\t004\t\t20261215090100" }, // DORVAN: the newest record's date
        { "2C", true, "T?\t004\t200\t20261215090100" }, // VEXO
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.records ? " with records" : ""));
        Reconnect();
        block->Trace()->DeleteFile();
        if (c.records) {
            block->ReceiveRemoteSamples("1", {}, TextToSeconds("20261215090000", kDateCompactLong));
            block->ReceiveRemoteSamples("2", {}, TextToSeconds("20261215090100", kDateCompactLong));
            ASSERT_EQ(block->Trace()->RecordCount(), 2);
        }
        ASSERT_NO_FATAL_FAILURE(LogInAs(c.kind));
        EXPECT_TRUE(RunUntilSent(c.sent, 2)) << WithoutParity(net->sent.back());
    }
}

TEST_F(TraceItem, DatedAnswersStoreOldestFirstAndAFullOneIsAskedAgainAtOnce)
{
    TNodFnctTraceIE* level = Block<TNodFnctTraceIEAnalog>("T_012");
    ASSERT_NE(level, nullptr);
    ASSERT_NO_FATAL_FAILURE(LogInAs("2C"));
    ASSERT_TRUE(RunUntilSent("T?\t012\t200\t20000101000000"));
    // A step: the records go back from the reference date one step each, newest first; none after it.
    Answer("T=\t012\tLEVEL\t1\t60\t15\t12\t2026\t10\t30\t00\t3\t2\t1");
    Run(20);
    EXPECT_EQ(Records(*level),
        (std::vector<std::pair<std::string, std::string>> {
            { "20261215102800", "1" }, { "20261215102900", "2" }, { "20261215103000", "3" } }));
    EXPECT_EQ(Period(*level), 60u);

    // Step 0: dated records; one after the reference date and one not newer than the file's are skipped.
    // 200 records make a full answer: the same trace is asked again from the new newest record.
    Seconds(11);
    ASSERT_TRUE(RunUntilSent("T?\t012\t200\t20261215103000", 2));
    std::string answer = "T=\t012\tLEVEL\t1\t0\t15\t12\t2026\t14\t30\t00\t20261215143100=99";
    const TKernelTime start = TextToSeconds("20261215110000", kDateCompactLong);
    for (int i = 197; i >= 0; --i)
        answer += "\t" + SecondsToText(start + i * 60, kDateCompactLong) + "=" + std::to_string(i);
    answer += "\t20261215102000=-1";
    Answer(answer);
    Run(20);
    const auto records = Records(*level);
    ASSERT_EQ(records.size(), 201u);
    EXPECT_EQ(records[3], (std::pair<std::string, std::string> { "20261215110000", "0" }));
    EXPECT_EQ(records.back(), (std::pair<std::string, std::string> { "20261215141700", "197" }));
    ASSERT_TRUE(RunUntilSent("T?\t012\t200\t20261215141700", 1)) << WithoutParity(net->sent.back());
    Answer("T=\t012\tLEVEL\t1\t0\t15\t12\t2026\t14\t30\t00\t20261215141800=198\t20261215141700=197");
    Run(20);
    EXPECT_EQ(Records(*level).size(), 202u);
    EXPECT_EQ(Session()->ExchangeKinds()[2], 3) << "a short answer ends the pass";
}

TEST_F(TraceItem, AnswersWithoutBlockOrDateStoreNothing)
{
    TNodFnctTraceIE* block = Block<TNodFnctTraceIEDigital>("T_001");
    ASSERT_NE(block, nullptr);
    ASSERT_NO_FATAL_FAILURE(LogInAs("15"));
    const char* answers[] = {
        "TRACE=\t002\tX\t1\t0015\t15\t12\t2026\t10\t30\tA", // a trace without block
        "TRACE=\t001\tX\t1\t0015\t32\t12\t2026\t10\t30\tA", // no such day
        "TRACE=\t001\tX\t1\t0015\t15\t12\t2026\t1O\t30\tA", // not a number
        "TRACE=\t001\tX\t1\t0015\t15\t12", // cut short
        "T=\t001\tX\t1\t0\t15\t12\t2026\t10\t30\t00\t2026121510=1\tgarbage\t20261315100000=1",
        "OTHER=\t001",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(RunUntilSent("TRACE?\t001", 15));
        Answer(answer);
        Run(20);
        EXPECT_EQ(block->Trace()->RecordCount(), 0);
    }
    EXPECT_TRUE(Session()->Started());
}

TEST(BrantKind, TheResourceTypeSaysWhetherTheVariableIsAlsoWritten)
{
    auto bytes = [](std::initializer_list<std::pair<int, int>> set) {
        std::string data(16, '\x01');
        for (const auto& [at, value] : set) data[static_cast<std::size_t>(at - 1)] = static_cast<char>(value);
        return data;
    };
    struct TCase {
        int type;
        std::string data;
        int kind;
    };
    const TCase cases[] = {
        { 2, bytes({}), 0 }, { 67, bytes({}), 0 }, { 1, bytes({}), 1 }, { 70, bytes({}), 1 }, { 0, bytes({}), 1 },
        { 99, bytes({}), 1 }, { 5, bytes({ { 11, 0x01 } }), 0 }, { 5, bytes({ { 11, 0x02 } }), 1 },
        { 4, bytes({ { 9, 0x02 } }), 0 }, { 4, bytes({ { 9, 0x01 } }), 1 }, { 4, bytes({ { 14, 0 }, { 15, 0 } }), 0 },
        { 4, bytes({ { 14, 0 } }), 1 }, { 4, std::string(), 0 }, // bytes past the end read 0
    };
    for (const TCase& c : cases) EXPECT_EQ(BrantKindOfType(c.type, c.data), c.kind) << c.type;
}

TEST_F(TraceItem, BuildOfAPCUnitMakesVariablesFromItsListAndBlocksFromItsTraces)
{
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, true));
    ASSERT_NO_FATAL_FAILURE(LogInAs("15"));
    ASSERT_TRUE(RunUntilSent("RESS?\t0\t10"));
    Answer("RESS=\t0\tClass\tA\t0\tPump\tClass\tA\t0\t\tClass\tA\t0\tValve");
    ASSERT_TRUE(RunUntilSent("RESS?\t10\t10", 1));
    Answer("STATUT\t001\tEnd");
    // No records for a PC: the traces at once.
    ASSERT_TRUE(RunUntilSent("TRACE?\t1", 1));
    Answer("TRACE=\t001\tx\t0000");
    ASSERT_TRUE(RunUntilSent("TRACE?\t2", 1));
    Answer("TRACE=\t002\tx\t0015");
    ASSERT_TRUE(RunUntilSent("TRACE?\t3", 1));
    Answer("STATUT\t001\tEnd");
    ASSERT_TRUE(RunUntilSent("TRACE?\t4", 1));
    Answer("STATUT\t133\tErr.Parameter");
    Run(100);
    EXPECT_FALSE(site->Build());
    EXPECT_EQ(SentCount(trsii_test::Request("TRACE?\t5")), 0u);
    for (const auto& n : net->sent) EXPECT_EQ(WithoutParity(n).find("R?"), std::string::npos) << n;

    auto* qorNet = site->As<TNodRessIESiteQN>();
    TNodRessImportExport* pump = qorNet->FindByResourceNumber(0);
    TNodRessImportExport* valve = qorNet->FindByResourceNumber(2);
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(valve, nullptr);
    EXPECT_EQ(qorNet->FindByResourceNumber(1), nullptr) << "a resource without caption";
    EXPECT_EQ(pump->Title(), "Pump");
    EXPECT_EQ(valve->Title(), "Valve");
    EXPECT_EQ(pump->Kind(), 1);
    EXPECT_EQ(fnct->ChildByName("T_001"), nullptr) << "a trace of zeros only does not exist";
    TNod* block = fnct->ChildByName("T_002");
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->As<TNodFnctTraceIEDigital>(), nullptr);
    EXPECT_EQ(block->As<TNodFnctTrace>()->Title(), "Historical 002");
    EXPECT_EQ(block->GetPropText(TNodFnctTraceIE::kPropAddress), "002");
    EXPECT_EQ(block->ChildById(TNodFnct::kPropView)->GetValueText(), "33|6");
}

TEST_F(TraceItem, AnEVirelUnitIsNeverBuilt)
{
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, true));
    ASSERT_NO_FATAL_FAILURE(LogInAs("16"));
    EXPECT_FALSE(RunUntilSent("RESS?\t0\t10", 5));
    EXPECT_TRUE(site->Build());
}
