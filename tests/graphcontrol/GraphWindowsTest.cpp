// The statistics window over a trace's real cache file (sizes in kilobytes, record count, first and last dates,
// the cache emptied), the about box (the language read from and kept in the control's settings file, every open
// window translated again), and the value form (the grid mirroring the engine's table, the interval floor of the
// graph's scale with its beep, the export written where the operator chose and read back by python3).

#include "GraphWindowsFixture.h"
#include "graphcontrol/WGrphAbout.h"
#include "graphcontrol/WGrphStatistic.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "graphcontrol/WGrphTraceValue.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "platform/ini/IniFile.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <cstdio>

namespace {

using namespace plotwing;
using namespace plotwing::testing;

// Wraps literal text in a buffer, the form in which ApplyHeader and ApplyData take it, so a test
// can feed a trace without a server.
std::unique_ptr<TBuffer> Block(std::string_view text)
{
    auto block = std::make_unique<TBuffer>(0, 256);
    block->Append(text.data(), text.size());
    return block;
}

// Runs a shell command and returns what it writes to standard output. The exit status is dropped,
// so a command that fails shows up just as text that differs from what the caller expects; a pipe
// that can't be opened gives an empty string.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class GraphWindows : public GraphWindowsTest {
protected:
    // A trace of the preparation "Boiler" whose cache holds the samples of the DATA text (analogue).
    TNodGrphTrace& CachedTrace(std::string_view data)
    {
        // The title matters: ShowTable finds the preparation again by "Boiler", so the two must
        // change together.
        TNodPrepaGrph* prepa = Folder().CreatePrepa("Boiler");
        TNodGrphTrace* trace = prepa->AddTrace("Flow", "/vexo/S1/T1");
        EXPECT_TRUE(trace->ApplyHeader(*Block("<!FORMAT\tReal><!NAME\tT1>")));
        // Empty data leaves the trace with its header applied and no samples sent.
        if (!data.empty()) {
            EXPECT_TRUE(trace->ApplyData(*Block(data)));
        }
        // The trace belongs to the folder's preparation, so this reference is dead once the folder
        // is loaded again.
        return *trace;
    }
};

// Bytes are divided by 1024 and the remainder dropped, so 2047 gives 1, but a non-empty file under
// 1024 bytes still shows 1 rather than 0. The 15-character limit covers the unit too: 10^15 bytes
// is 976 562 500 000 kilobytes, whose digits and spaces fill the 15 places and push the unit out.
TEST(FileSizeTextTest, KilobytesAreTruncatedGroupedByThreeAndCutTo15)
{
    struct TCase {
        std::uint64_t bytes;
        std::string text;
    };
    IntlSetLanguage(kLanguageFrench);
    for (const TCase& c : { TCase { 0, "0 Ko" }, TCase { 600, "1 Ko" }, TCase { 1023, "1 Ko" }, TCase { 2047, "1 Ko" },
             TCase { 1'536'000, "1 500 Ko" }, TCase { 1'048'576'000, "1 024 000 Ko" },
             TCase { 1'000'000'000'000'000, "976 562 500 000" } })
        EXPECT_EQ(FileSizeText(c.bytes), c.text) << c.bytes;
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(FileSizeText(600), "1 Kb");
    // The language is shared by the whole process, so French is put back for the tests that
    // follow.
    IntlSetLanguage(kLanguageFrench);
}

TEST_F(GraphWindows, TheStatisticsShowTheCacheFileAndEmptyIt)
{
    Apply();
    // Each record is a date as year, month, day, hour, minute and second, a TAB, the value and a
    // CR. These three, one minute apart, give the count of 3 and the two dates expected below.
    TNodGrphTrace& trace = CachedTrace("20070510100000\t1.5\r20070510100100\t2.5\r20070510100200\t3.5\r");
    auto& statistics = dynamic_cast<TTraceStatisticForm&>(*Main().StatisticsForm());
    ShowStatistics(Main(), trace);
    EXPECT_EQ(statistics.Caption(), "Information sur la trace \"Flow\"");
    EXPECT_EQ(statistics.ShowFolderAdd.Caption(), "d:\\data\\Site A\\TRA");
    EXPECT_EQ(statistics.ShowFileName.Caption(), "RTrace_S1_T1.tra");
    // The expected size is taken from the file on disk, so the test doesn't depend on the length
    // of a header or record.
    const std::optional<std::uint64_t> size = OsFileSize(*trace.GetCacheFile());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(statistics.ShowFileSize.Caption(), FileSizeText(*size));
    EXPECT_EQ(statistics.ShowFileStepCount.Caption(), "3");
    EXPECT_EQ(statistics.ShowFileOlderDate.Caption(), "10/05/2007 10:00:00");
    EXPECT_EQ(statistics.ShowFileYoungerDate.Caption(), "10/05/2007 10:02:00");
    EXPECT_EQ(statistics.TxtFileOlderDate.Caption(), "Le plus ancien enregistrement:");
    EXPECT_EQ(statistics.BpTraceKill.Hint(), "Vider la trace en cache local");

    statistics.Show();
    statistics.BpTraceKill.UserClick();
    // Emptying the trace removes the file itself: its size can no longer be read, rather than
    // being zero.
    EXPECT_FALSE(OsFileSize(*trace.GetCacheFile()).has_value());
    EXPECT_EQ(statistics.ShowFileSize.Caption(), "0 Kb");
    EXPECT_EQ(statistics.ShowFileStepCount.Caption(), "0");
    EXPECT_EQ(statistics.ShowFileOlderDate.Caption(), "");
    EXPECT_EQ(trace.LastDate(), 0) << "the next request starts one history period back";
}

TEST_F(GraphWindows, TheStatisticsWindowForgetsATraceThatGoes)
{
    Apply();
    TNodGrphTrace& trace = CachedTrace("");
    auto& statistics = dynamic_cast<TTraceStatisticForm&>(*Main().StatisticsForm());
    ShowStatistics(Main(), trace);
    EXPECT_EQ(statistics.Trace(), &trace);
    // Loading nothing clears the folder and frees the trace, so `trace` must not be used after
    // this line.
    ASSERT_TRUE(Folder().LoadFromQOD(nullptr));
    EXPECT_EQ(statistics.Trace(), nullptr);
    // There is no expectation here: the click just has to get through with no trace attached.
    statistics.BpTraceRefresh.UserClick();
}

TEST_F(GraphWindows, TheAboutBoxReadsTheLanguageKeptAndKeepsTheOneChosen)
{
    const std::string ini = *Main().Paths().Map(kGraphIniName);
    struct TCase {
        // A stored "2" is taken as it is; a number past the last language, a text that is no
        // number and an empty value fall back to 0, French.
        std::string stored;
        int language;
    };
    // The about box is made with the control, which reads the language kept.
    for (const TCase& c : { TCase { "2", 2 }, TCase { "7", 0 }, TCase { "x", 0 }, TCase { "", 0 } }) {
        TIniFile settings(ini);
        ASSERT_TRUE(settings.WriteString("MAIN", "Language", c.stored));
        // English is set first so that a result of 0 must come from the new control's start and
        // not from the previous pass.
        IntlSetLanguage(kLanguageEnglish);
        control->Release();
        // The control is made while `settings` is still open, so the value written must already
        // have reached the file.
        control = new TPlotwing(TPathMapper(folder.File("data"), folder.File("config")));
        EXPECT_EQ(IntlLanguage(), c.language) << c.stored;
    }

    Apply();
    auto& about = dynamic_cast<TAboutForm&>(*Main().AboutForm());
    Main().ShowAbout();
    EXPECT_TRUE(about.Visible());
    EXPECT_EQ(about.Caption(), "v@xo-graph");
    EXPECT_EQ(about.TxtVersion.Caption(), "v0.6.0 Beta (04/05/2011)");
    EXPECT_EQ(about.PopUpLangage.Items(),
        (std::vector<std::string> { "Francais", "English", "Deutsch", "Italiano", "Espagnol" }));
    EXPECT_EQ(about.PopUpLangage.ItemIndex(), 0);
    EXPECT_EQ(about.ClientHeight(), about.LogoVexoGrph.Height() + 35);

    auto& list = dynamic_cast<TTraceDispoForm&>(*Main().TraceListForm());
    EXPECT_EQ(list.BpRefresh.Caption(), "Actualiser");
    // The position in the list is the language number: entry 1 is English, and "1" is what the
    // file holds afterwards.
    about.PopUpLangage.UserSelect(1);
    EXPECT_EQ(IntlLanguage(), kLanguageEnglish);
    EXPECT_EQ(list.BpRefresh.Caption(), "Refresh") << "every open window is translated again";
    EXPECT_EQ(Editor().TxtItemUnite.Caption(), "Unit");
    EXPECT_EQ(Graphic().BpPrint.Hint(), "Print");
    // A fresh reader is opened on the file, which proves the choice was written and not just held
    // in memory.
    EXPECT_EQ(TIniFile(ini).ReadString("MAIN", "Language", ""), "1");
}

class ValueForm : public GraphWindows {
protected:
    // The value table of the preparation's graph, as the graph window's value button shows it.
    TGrphTraceValueForm& ShowTable(int timeScale, int interval)
    {
        // CachedTrace must have run first, or there is no "Boiler" to find.
        TNodPrepaGrph* prepa = Folder().FindByTitle("Boiler");
        EXPECT_TRUE(prepa->SetPropSmall(TNodPrepaGrph::kPropTimeScale, static_cast<std::int8_t>(timeScale)));
        // The request is carried out at the next tick, so the tick must come before the table is
        // opened, or it would show the graph of the old time scale.
        Graphic().RequestRebuild();
        Tick();
        // The interval is set before the table opens because opening it applies the floor for the
        // time scale and fills the grid.
        Graphic().PopUpInterval.SetItemIndex(interval);
        Graphic().BpValue.SetDown(true);
        Graphic().ToggleValues(true);
        return dynamic_cast<TGrphTraceValueForm&>(*Graphic().ValueForm());
    }
};

TEST_F(ValueForm, TheGridMirrorsTheTableAndTheExportIsReadBackByPython)
{
    Apply();
    // Samples over the day before the fake clock's instant, the window of a day graph.
    (void)CachedTrace("20070514193000\t1.5\r20070514203000\t2.5\r20070515070000\t7\r");
    // Scale 4 is a day and interval 2 is the hour, hence 24 rows.
    TGrphTraceValueForm& values = ShowTable(4, 2);
    TStringGrid& grid = values.GridValue;
    EXPECT_EQ(grid.Parent(), &Graphic().PanValue);
    ASSERT_EQ(grid.RowCount(), 25) << "a day by hours: 24 rows under the titles";
    EXPECT_EQ(grid.Cell(0, 0), " Date");
    EXPECT_EQ(grid.Cell(1, 0), " Flow");
    EXPECT_EQ(grid.ColWidth(0), 155);
    EXPECT_EQ(grid.RowHeight(0), 25);
    EXPECT_EQ(grid.FixedRows(), 1);
    std::string cells;
    for (int row = 1; row < grid.RowCount(); ++row) {
        std::string cell = grid.Cell(1, row);
        // The padding is trimmed on both sides. For a blank cell the first erase clears the string
        // and the second then starts at 0, which is valid on an empty string.
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        // An empty cell becomes "-", so each row leaves one word and neighbouring hours stay next
        // to each other in the text, as 19:30 and 20:30 do in " 1,50 2,50 ".
        cells += " " + (cell.empty() ? std::string("-") : cell);
    }
    EXPECT_NE(cells.find(" 1,50 2,50 "), std::string::npos) << cells;
    EXPECT_NE(cells.find(" 7,00 "), std::string::npos) << cells;

    const std::string file = folder.File("export.txt");
    // The answer is queued beforehand because the export asks for its file name while it runs.
    headless->Answer(TDialogAnswer::File(file));
    Graphic().ExportValues();
    EXPECT_EQ(headless->Shown().back().text, "Boiler") << "the preparation's title is proposed";
    // The file is read as bytes so that the CRs arrive untouched. A failed assert writes to
    // standard error and prints no rows, so the comparison below fails.
    const std::string python = "/usr/bin/python3 -c \"import sys\n"
                               "lines = open(sys.argv[1], 'rb').read().split(b'\\r')\n"
                               "assert lines[-1] == b'', 'a CR after the last line'\n"
                               "rows = [l.split(b'\\t') for l in lines[:-1]]\n"
                               "assert all(r[-1] == b'' for r in rows), 'a TAB after every field'\n"
                               "print(len(rows), rows[1][0].decode(), end='')\n"
                               "print(''.join(' ' + (r[1].decode() or '-') for r in rows[1:]))\" ";
    // The 25 counts the title row; then come the first row's date and the values in the same form
    // as `cells`, with "-" for an empty field.
    EXPECT_EQ(RunCommand(python + "'" + file + "'"), "25 " + grid.Cell(0, 1) + cells + "\n");
}

TEST_F(ValueForm, AWeekOnMinutesOpensTheTableOnQuarterHoursWithABeep)
{
    Apply();
    (void)CachedTrace("20070514193000\t1.5\r");
    // Beeps are compared with the count before the table opens, so earlier ones don't matter.
    const int beeps = headless->Beeps();
    // Scale 5 is a week, whose floor is interval 1, so the 0 asked for is raised to 1. With 96
    // quarter hours a day, that makes 672 rows and the titles.
    TGrphTraceValueForm& values = ShowTable(5, 0);
    EXPECT_EQ(
        Graphic().PopUpInterval.Items()[static_cast<std::size_t>(Graphic().PopUpInterval.ItemIndex())], "1/4 Hour");
    EXPECT_EQ(headless->Beeps(), beeps + 1);
    EXPECT_EQ(values.GridValue.RowCount(), 1 + 7 * 96) << "a week by quarter hours";
}

} // namespace
