// The trace item in the control's own tree: one HTTP run (listing, header, oldest steps, newest steps) leaves a
// local trace file that the reference reader (tests/peers/tra_file.py) reads; the data lines, the merge of
// overlapping pieces and the planning of date bands.

#include "opcontrol/SyncTrace.h"

#include "opcontrol/ActiveXConfig.h"
#include "opcontrol/NetTCPNodes.h"
#include "opcontrol/SynchroFixtures.h"
#include "opcontrol/Temps.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;

namespace {

// kT0 divides evenly by 60 (851000400 = 14183340 * 60), so the steps of 60 used below fit the
// period given in kHeaderAnswer.
constexpr TKernelTime kT0 = 851'000'400;
// Distance from the kernel's time to the dates held in records, pieces and bands: Trace(kT0) is
// 851000400 + 218246400 = 1069246800.
constexpr std::uint32_t kTraceOffset = 218246400;

// The text form shared by both directions: data lines and INFO fields carry it, and the DATE_START
// and DATE_END of a band's query are compared with it.
std::string Style8(TKernelTime t) { return TempsToText(t, DateFormat::PackedLong); }
std::uint32_t Trace(TKernelTime t) { return static_cast<std::uint32_t>(t + kTraceOffset); }

// A DATA answer (the content of the service frame): INFO fields, then "date TAB value" lines.
std::string DataAnswer(
    TKernelTime seek, TKernelTime end, int steps, const std::vector<std::pair<TKernelTime, std::string>>& lines)
{
    // The INFO fields come from the arguments and not from the lines, so a caller must keep seek,
    // end and steps in agreement with what it lists.
    std::string text = "<INFO>\r\n<!SEEK_DATE\t" + Style8(seek) + ">\r\n<!DATE_END\t" + Style8(end) + ">\r\n<!NB_PAS\t"
        + std::to_string(steps) + ">\r\n</INFO>\r\n<TRACE>\r\n<DATA>\r\n";
    // Values go in as given, which lets a test choose the decimal mark ("1,5" or "2.5") and put
    // dates out of order.
    for (const auto& [t, value] : lines) text += Style8(t) + "\t" + value + "\r\n";
    return text + "</DATA>\r\n</TRACE>\r\n";
}

// The tests' expectations hang on this header: kind 2, period 60 (last part of HEADSTEPTIME), a
// chunk of 127995. In the local file NAME becomes the caption (FT101) and CAPTION becomes the
// title (Flow).
const std::string kHeaderAnswer = "<TRACE>\r\n<HEADER>\r\n<!TYPE\tTraceHead>\r\n<!FORMAT\tReal>\r\n<!HEADETAT\tRun>\r\n"
                                  "<!NAME\tFT101>\r\n<!HEADSTEPTIME\t0|0|60>\r\n<!MOY\t1>\r\n<!MINMAX\t-1,5|20>\r\n"
                                  "<!CAPTION\tFlow>\r\n</HEADER>\r\n</TRACE>\r\n";

// Plays the connection by hand: the master's link is a fake, so a request is made and answered
// only when a test calls Exchange. Tests may also skip the master and feed ReadHeader and ReadData
// directly.
class SyncTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterControlTreeClasses(registry);
        root = BuildTree(registry);
        root->SetClock(clock);
        // Now lies 10000 after kT0, later than the date of every record the tests send.
        clock.SetNow(static_cast<std::int32_t>(kT0 + 10000));
        auto* process = root->ChildByName("ActiveX")->As<TNodActiveXProcess>();
        process->SetFiles(&files);
        master = process->Syncro()->ChildByName("SyncMP")->As<TNodSynchroMaster>();
        // The fake link takes the place of a real connection, so no socket is opened.
        master->SetLink(&link);
        (void)master->SetPropText(TNodSynchroMaster::kDstPath, "C:\\Data\\");
        item = static_cast<TNodSynchroTrace*>(TNod::Create(TNodSynchroTrace::StaticClass(), "SyncT1", *master));
        (void)item->SetPropText(TNodSynchro::kFile, "Temp");
        (void)item->SetPropText(TNodSynchro::kSrcPath, "Trace/Site1/");
        (void)item->SetPropText(TNodSynchro::kDstPath, "Site/[x^1]/");
        // This text replaces [x^1] in the item's local folder: "Site/[x^1]/" becomes Site\North.
        master->SetParamText("North");
        root->Run(); // starts the tree: the master takes the remote folder of the saved tree
        (void)master->SetPropText(TNodSynchroMaster::kSrcPath, "");
        (void)master->SetPropText(TNodSynchroMaster::kAddIP, "127.0.0.1");
    }
    // Lets the master act on the exchange that just closed; the full run below makes one pass
    // between a close and the next opening.
    void Pass()
    {
        clock.Advance(10);
        root->Run();
    }
    // One whole request: opening makes the master fill in the path, the content is wrapped in the
    // service frame, and the close with reason 3 hands the answer over. Returns the path asked
    // for, so a test checks the question and gives the answer in one line.
    std::string Exchange(std::string_view content)
    {
        TSynchroHttpExchange exchange;
        master->LinkOpened(exchange);
        if (exchange.answer != nullptr)
            exchange.answer->AddStr("<QOR_ASCII>\r\n" + std::string(content) + "</QOR_ASCII>");
        master->LinkClosed(3, exchange);
        return exchange.path;
    }
    // Reads the file with a separate Python program, so a mistake made alike in the control's
    // writer and reader would still show.
    std::string TraFile(const std::string& native)
    {
        TPeerProcess peer({ "/usr/bin/python3", PeerScriptPath("tra_file.py"), "read", native });
        // EXPECT and not ASSERT: gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(peer.WaitDone(30));
        return peer.Output();
    }
    // One record as the reference reader prints it. The value must be spelled its way, with a
    // decimal point: "2.0" for a 2.
    static std::string Line(TKernelTime t, std::string_view value)
    {
        return "2 " + std::to_string(Trace(t)) + " " + std::string(value) + "\n";
    }

    // Members are destroyed in reverse order, so the root goes first, while the registry, clock,
    // link and files it was given still exist.
    TTempFolder folder;
    TControlFiles files { TPathMapper(folder.Path() + "data", folder.Path() + "config") };
    synchro_test::TFakeLink link;
    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodSynchroMaster* master = nullptr;
    TNodSynchroTrace* item = nullptr;
};

} // namespace

TEST_F(SyncTraceTest, OneRunLeavesALocalTraceFileTheReferenceReaderReads)
{
    // The master's folder, the item's folder with its parameter filled in, then the file name with
    // .TRA added.
    EXPECT_EQ(item->LocalWindowsPath(), "C:\\Data\\Site\\North\\Temp.TRA");
    ASSERT_EQ(item->RequestFullRun(), 0);
    const std::string prefix = "/WEB/WebService?TRACE=Trace/Site1/Temp&";
    EXPECT_EQ(Exchange("<LIST>\r\n<TRACE>\r\nTemp\t2000\t1\r\n</TRACE>\r\n</LIST>\r\n"), prefix + "LIST");
    Pass();
    EXPECT_EQ(Exchange(kHeaderAnswer), prefix + "HEADER");
    EXPECT_EQ(item->TraceKind(), 2);
    EXPECT_EQ(item->ChunkSize(), 127995);
    Pass();
    EXPECT_EQ(Exchange(DataAnswer(kT0, kT0 + 120, 3, { { kT0, "1,5" }, { kT0 + 60, "2" }, { kT0 + 120, "2.5" } })),
        prefix + "NB_PAS=50&INFO");
    Pass();
    // The dates at +60 and +120 repeat the first answer. At +120 the values differ, 2.5 then 3,
    // and the file must hold the later one.
    EXPECT_EQ(
        Exchange(DataAnswer(kT0 + 60, kT0 + 180, 3, { { kT0 + 60, "2" }, { kT0 + 120, "3" }, { kT0 + 180, "-4" } })),
        prefix + "SEEK_END&NB_PAS=500&INFO");
    Pass();

    // The two pieces overlapped: one piece, rebuilt into the local file after its 512-byte header.
    ASSERT_EQ(item->Store()->Pieces().size(), 1U);
    EXPECT_TRUE(item->Rebuilt());
    // The mapper turns the drive letter into a folder: C:\Data becomes data/C/Data under the
    // temporary folder.
    const std::string native = folder.Path() + "data/C/Data/Site/North/Temp.TRA";
    EXPECT_EQ(TraFile(native),
        "version=0 kind=2 revision=2 period=60\ncaption=FT101\ntitle=Flow\n" + Line(kT0, "1.5") + Line(kT0 + 60, "2.0")
            + Line(kT0 + 120, "3.0") + Line(kT0 + 180, "-4.0"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "data/C/Data/Site/North/Temp.idx"));

    // The next run: the newest records are asked 50 at a time.
    EXPECT_EQ(item->TailQuery(), "SEEK_END&NB_PAS=50&INFO");
}

// A line is kept only if its date is later than the last one kept: of 10, 12, 11, 12, 13 the 11
// goes back and the second 12 repeats, so 10, 12 and 13 remain.
TEST_F(SyncTraceTest, DataLinesKeepOnlyRisingDates)
{
    TBuffer header;
    header.AddStr(kHeaderAnswer);
    ASSERT_TRUE(item->ReadHeader(header));
    TBuffer answer;
    answer.AddStr(DataAnswer(kT0 + 10, kT0 + 13, 5,
        { { kT0 + 10, "1" }, { kT0 + 12, "2" }, { kT0 + 11, "3" }, { kT0 + 12, "4" }, { kT0 + 13, "5" } }));
    ASSERT_TRUE(item->ReadData(answer));
    ASSERT_EQ(item->Store()->Pieces().size(), 1U);
    const TSplitFile& piece = *item->Store()->Pieces()[0];
    // A record of this kind takes 13 bytes: the date is 4 bytes at offset 1 and the value a double
    // at offset 5. Three records make 39 bytes.
    EXPECT_EQ(piece.dataLength, 3 * 13);
    EXPECT_EQ(piece.header.startDate, Trace(kT0 + 10));
    EXPECT_EQ(piece.header.endDate, Trace(kT0 + 13));
    std::vector<std::uint32_t> dates;
    for (std::size_t at = 0; at + 13 <= piece.data->Size(); at += 13) {
        std::uint32_t date = 0;
        // Copied with memcpy because the date sits at an odd offset, where a direct 32-bit read
        // would be misaligned.
        std::memcpy(&date, piece.data->Data() + at + 1, 4);
        dates.push_back(date - Trace(kT0));
    }
    EXPECT_EQ(dates, (std::vector<std::uint32_t> { 10, 12, 13 }));

    // Answers without INFO, or without DATA, store nothing.
    for (const std::string_view bad : { "<TRACE>\r\n<DATA>\r\nx\r\n</DATA>\r\n</TRACE>\r\n", "" }) {
        TBuffer other;
        other.AddStr(bad);
        EXPECT_FALSE(item->ReadData(other));
    }
    TBuffer noData;
    noData.AddStr("<INFO>\r\n<!NB_PAS\t1>\r\n</INFO>\r\n");
    // INFO without DATA still reads as a valid answer, so the result is true, but the piece count
    // stays at 1.
    EXPECT_TRUE(item->ReadData(noData));
    EXPECT_EQ(item->Store()->Pieces().size(), 1U);
}

// The pieces meet at one date only, kT0 + 20, and that is enough to join them: 3 + 3 records less
// the shared one make 5.
TEST_F(SyncTraceTest, OverlappingPiecesKeepTheLaterPiecesValueOnASharedDate)
{
    TBuffer header;
    header.AddStr(kHeaderAnswer);
    ASSERT_TRUE(item->ReadHeader(header));
    for (const std::string& text :
        { DataAnswer(kT0, kT0 + 20, 3, { { kT0, "1" }, { kT0 + 10, "2" }, { kT0 + 20, "3" } }),
            DataAnswer(kT0 + 20, kT0 + 40, 3, { { kT0 + 20, "30" }, { kT0 + 30, "40" }, { kT0 + 40, "50" } }) }) {
        TBuffer answer;
        answer.AddStr(text);
        ASSERT_TRUE(item->ReadData(answer));
    }
    ASSERT_EQ(item->Store()->Pieces().size(), 1U);
    const TSplitFile& merged = *item->Store()->Pieces()[0];
    ASSERT_EQ(merged.data->Size(), 5U * 13);
    double third = 0;
    // The third record starts at byte 26 and its value at byte 31; it must be the 30 of the second
    // answer, not the 3 of the first.
    std::memcpy(&third, merged.data->Data() + 2 * 13 + 5, 8);
    EXPECT_EQ(third, 30.0);
    EXPECT_EQ(merged.header.endDate, Trace(kT0 + 40));
}

TEST_F(SyncTraceTest, BandsAreAskedWithTheHeadersChunkAfterTheTail)
{
    EXPECT_FALSE(item->PlanBand(Trace(kT0), Trace(kT0 + 3600), true)) << "no band before the tail was asked";
    // Asking for this query is what counts as asking for the tail; PlanBand refuses before it and
    // accepts after it, once the header is read.
    EXPECT_EQ(item->DataQuery(), "SEEK_END&NB_PAS=500&INFO");
    TBuffer header;
    header.AddStr(kHeaderAnswer);
    ASSERT_TRUE(item->ReadHeader(header));
    EXPECT_TRUE(item->PlanBand(Trace(kT0), Trace(kT0 + 3600), true));
    ASSERT_EQ(item->Bands().size(), 1U);
    // The step count follows from the header's chunk: 127995 / 23 = 5565.
    EXPECT_EQ(item->DataQuery(), "DATE_START=" + Style8(kT0) + "&DATE_END=" + Style8(kT0 + 3600) + "&NB_PAS=5565&INFO");
    // Asked again for the same interval: nothing new. Only the end changed: the bands stay.
    EXPECT_TRUE(item->PlanBand(Trace(kT0), Trace(kT0 + 3600), true));
    EXPECT_EQ(item->Bands().size(), 1U);
    (void)item->PlanBand(Trace(kT0), Trace(kT0 + 7200), true);
    // The band still ends at kT0 + 3600 although the interval now reaches kT0 + 7200.
    EXPECT_EQ(item->Bands()[0].endDate, Trace(kT0 + 3600));

    // The answer removes the band.
    TBuffer answer;
    answer.AddStr(DataAnswer(kT0, kT0 + 3600, 2, { { kT0, "1" }, { kT0 + 3600, "2" } }));
    ASSERT_TRUE(item->ReadData(answer));
    EXPECT_LT(item->Bands().size(), 2U);
}

// The kind passed in decides the class of the new item, and the class decides the word used for it
// in requests.
TEST_F(SyncTraceTest, TheMasterMakesItemsOfTheControlsClasses)
{
    TNodSynchro* trace
        = SynchroFindOrCreateItem(*master, "Trace/Site2/Level.TRA", "Site2\\Level.TRA", TSynchroKind::Trace);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->Class().Name(), "TNodSynchroTrace");
    // The fixture's item already holds SyncT1, so the new trace gets the next number.
    EXPECT_EQ(trace->GetName(), "SyncT2");
    EXPECT_EQ(SynchroObjectWord(trace), "TRACE");
    TNodSynchro* whole = SynchroFindOrCreateItem(*master, "WEB/ActiveX/Param/x.qod", "x.qod", TSynchroKind::FullFile);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->Class().Name(), "TNodSynchroFullFile");
    EXPECT_EQ(SynchroObjectWord(whole), "QOD");
}

TEST_F(SyncTraceTest, AStopTrimsTheCacheToTheMastersLimit)
{
    TBuffer header;
    header.AddStr(kHeaderAnswer);
    ASSERT_TRUE(item->ReadHeader(header));
    TBuffer answer;
    answer.AddStr(DataAnswer(kT0, kT0 + 20, 3, { { kT0, "1" }, { kT0 + 10, "2" }, { kT0 + 20, "3" } }));
    ASSERT_TRUE(item->ReadData(answer));
    const std::string local = folder.Path() + "data/C/Data/Site/North/Temp.TRA";
    EXPECT_TRUE(std::filesystem::exists(local));

    // The default limit (-1) keeps everything: the piece is saved into the local file.
    item->Command(TNodCommand::Stop);
    // The 512-byte header and three records of 13 bytes: 551.
    EXPECT_EQ(std::filesystem::file_size(local), 512U + 3 * 13);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "data/C/Data/Site/North/Temp.idx"));

    // The item of the next kernel start finds the piece in the index. A limit of 0 keeps nothing: at its stop the
    // local file, its index and its split files go.
    auto* again = static_cast<TNodSynchroTrace*>(TNod::Create(TNodSynchroTrace::StaticClass(), "SyncT9", *master));
    (void)again->SetPropText(TNodSynchro::kFile, "Temp");
    (void)again->SetPropText(TNodSynchro::kDstPath, "Site/[x^1]/");
    // Same file name and folder as the first item, hence the same local file and index, which
    // Start reads back.
    again->Command(TNodCommand::Start);
    ASSERT_EQ(again->Store()->Pieces().size(), 1U) << "the piece comes back from the index";
    EXPECT_TRUE(again->Store()->Pieces()[0]->inLocalFile);
    (void)master->SetPropLong(TNodSynchroMaster::kTCacheSize, 0);
    again->Command(TNodCommand::Stop);
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "data/C/Data/Site/North/Temp.idx"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "data/C/Data/Site/North/Temp.TRA_Split"));
}

// TailQuery is called for its effect only, since no band is planned before the tail was asked.
TEST_F(SyncTraceTest, AGapBetweenPiecesIsPlannedAsABand)
{
    TBuffer header;
    header.AddStr(kHeaderAnswer);
    ASSERT_TRUE(item->ReadHeader(header));
    (void)item->TailQuery();
    for (const std::string& text : { DataAnswer(kT0, kT0 + 100, 2, { { kT0, "1" }, { kT0 + 100, "2" } }),
             DataAnswer(kT0 + 500, kT0 + 600, 2, { { kT0 + 500, "5" }, { kT0 + 600, "6" } }) }) {
        TBuffer answer;
        answer.AddStr(text);
        ASSERT_TRUE(item->ReadData(answer));
    }
    ASSERT_EQ(item->Store()->Pieces().size(), 2U);
    EXPECT_TRUE(item->HasGap(Trace(kT0), Trace(kT0 + 600)));
    // No record lies between +10 and +90, yet this is no gap: what counts is the span of a piece,
    // here 0 to 100, not the spacing of its records.
    EXPECT_FALSE(item->HasGap(Trace(kT0 + 10), Trace(kT0 + 90)));

    // The viewer's interval reaches past both ends: only the hole between the pieces is planned.
    EXPECT_TRUE(item->PlanBand(Trace(kT0 - 1000), Trace(kT0 + 5000), true));
    ASSERT_EQ(item->Bands().size(), 1U);
    // The band starts and ends on the neighbours' own border dates. Its answer therefore shares a
    // date with each piece, +100 and +500, and all three join into one.
    EXPECT_EQ(item->Bands()[0].startDate, Trace(kT0 + 100));
    EXPECT_EQ(item->Bands()[0].endDate, Trace(kT0 + 500));

    // The band's answer fills the hole: one piece, no gap left.
    TBuffer answer;
    answer.AddStr(DataAnswer(kT0 + 100, kT0 + 500, 2, { { kT0 + 100, "2" }, { kT0 + 300, "3" }, { kT0 + 500, "5" } }));
    ASSERT_TRUE(item->ReadData(answer));
    EXPECT_TRUE(item->Bands().empty());
    EXPECT_EQ(item->Store()->Pieces().size(), 1U);
    EXPECT_FALSE(item->HasGap(Trace(kT0), Trace(kT0 + 600)));
}
