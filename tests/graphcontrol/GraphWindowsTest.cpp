// The statistics window over a trace's real cache file (sizes in kilobytes, record count, first and last dates,
// the cache emptied), the about box (the language read from and kept in the control's settings file, every open
// window translated again), and the value form (the grid mirroring the engine's table, the interval floor of the
// graph's scale with its beep, the export written where the operator chose and read back by python3).

#include "GraphWindowsFixture.h"
#include "graphcontrol/WGrphAbout.h"
#include "graphcontrol/WGrphStatistic.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "graphcontrol/WGrphTraceValue.h"
#include "graphengine/WGrphTool.h"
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

std::unique_ptr<TBuffer> Block(std::string_view text)
{
    auto block = std::make_unique<TBuffer>(0, 256);
    block->Append(text.data(), text.size());
    return block;
}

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
        TNodPrepaGrph* prepa = Folder().CreatePrepa("Boiler");
        TNodGrphTrace* trace = prepa->AddTrace("Flow", "/vexo/S1/T1");
        EXPECT_TRUE(trace->ApplyHeader(*Block("<!FORMAT\tReal><!NAME\tT1>")));
        if (!data.empty()) {
            EXPECT_TRUE(trace->ApplyData(*Block(data)));
        }
        return *trace;
    }
};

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
    IntlSetLanguage(kLanguageFrench);
}

TEST_F(GraphWindows, TheStatisticsShowTheCacheFileAndEmptyIt)
{
    Apply();
    TNodGrphTrace& trace = CachedTrace("20070510100000\t1.5\r20070510100100\t2.5\r20070510100200\t3.5\r");
    TTraceStatisticForm& statistics = *FindGraphWindow<TTraceStatisticForm>(Main());
    ShowStatistics(Main(), trace);
    EXPECT_EQ(statistics.Caption(), "Information sur la trace \"Flow\"");
    EXPECT_EQ(statistics.ShowFolderAdd.Caption(), "d:\\data\\Site A\\TRA");
    EXPECT_EQ(statistics.ShowFileName.Caption(), "RTrace_S1_T1.tra");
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
    TTraceStatisticForm& statistics = *FindGraphWindow<TTraceStatisticForm>(Main());
    ShowStatistics(Main(), trace);
    EXPECT_EQ(statistics.Trace(), &trace);
    ASSERT_TRUE(Folder().LoadFromQOD(nullptr));
    EXPECT_EQ(statistics.Trace(), nullptr);
    statistics.BpTraceRefresh.UserClick();
}

TEST_F(GraphWindows, TheAboutBoxReadsTheLanguageKeptAndKeepsTheOneChosen)
{
    const std::string ini = *Main().Paths().Map(kGraphIniName);
    struct TCase {
        std::string stored;
        int language;
    };
    for (const TCase& c : { TCase { "2", 2 }, TCase { "7", 0 }, TCase { "x", 0 }, TCase { "", 0 } }) {
        TIniFile settings(ini);
        ASSERT_TRUE(settings.WriteString("MAIN", "Language", c.stored));
        IntlSetLanguage(kLanguageEnglish);
        if (TAboutForm* old = FindGraphWindow<TAboutForm>(Main())) TWForm::FreeForm(*old);
        (void)EnsureAboutForm(Main());
        EXPECT_EQ(IntlLanguage(), c.language) << c.stored;
    }

    Apply();
    TAboutForm& about = EnsureAboutForm(Main());
    ShowAbout(Main());
    EXPECT_TRUE(about.Visible());
    EXPECT_EQ(about.Caption(), "v@xo-graph");
    EXPECT_EQ(about.TxtVersion.Caption(), "v0.6.0 Beta (04/05/2011)");
    EXPECT_EQ(about.PopUpLangage.Items(),
        (std::vector<std::string> { "Francais", "English", "Deutsch", "Italiano", "Espagnol" }));
    EXPECT_EQ(about.ClientHeight(), about.LogoVexoGrph.Height() + 35);

    TTraceDispoForm& list = *FindGraphWindow<TTraceDispoForm>(Main());
    EXPECT_EQ(list.BpRefresh.Caption(), "Actualiser");
    about.PopUpLangage.UserSelect(1);
    EXPECT_EQ(IntlLanguage(), kLanguageEnglish);
    EXPECT_EQ(list.BpRefresh.Caption(), "Refresh") << "every open window is translated again";
    EXPECT_EQ(Editor().TxtItemUnite.Caption(), "Unit");
    EXPECT_EQ(TIniFile(ini).ReadString("MAIN", "Language", ""), "1");
}

class ValueForm : public GraphWindows {
protected:
    const TKernelTime start = PartsToSeconds(2007, 5, 10, 0, 0, 0, 0);

    // A graph of the cached trace over the scale's window from `start`.
    std::unique_ptr<graphengine::TWGraph> Graph(TNodGrphTrace& trace, graphengine::sGraphTimeSquale scale)
    {
        auto graph = std::make_unique<graphengine::TWGraph>(Main().Paths());
        graph->SetPlotRect(0, 0, 500, 200);
        graphengine::TGraphCurve curve;
        curve.Path = trace.GetCachePath();
        curve.Title = "Flow";
        curve.Unit = "m3/h";
        curve.Kind = graphengine::eStyleLigne;
        curve.Decimal = 1;
        graph->SetCurve(1, curve);
        graph->SetTimeSquale(scale);
        graph->SetStartTime(start);
        return graph;
    }
};

TEST_F(ValueForm, TheGridMirrorsTheTableAndTheExportIsReadBackByPython)
{
    Apply();
    TNodGrphTrace& trace = CachedTrace("20070510003000\t1.5\r20070510013000\t2.5\r20070510120000\t7\r");
    const auto graph = Graph(trace, graphengine::eScrTimeJour);
    TPanel& panel = Main().Make<TPanel>();
    panel.SetBounds(0, 0, 800, 400);
    TGrphTraceValueForm& values = CreateValueForm(Main(), Main().Paths(), panel);
    EXPECT_EQ(values.GridValue.Parent(), &panel);
    values.Fill(*graph, false, 2);
    TStringGrid& grid = values.GridValue;
    ASSERT_EQ(grid.RowCount(), 25) << "a day by hours: 24 rows under the titles";
    EXPECT_EQ(grid.Cell(0, 0), " Date");
    EXPECT_EQ(grid.Cell(1, 0), " Flow");
    EXPECT_EQ(grid.Cell(0, 1), "10/05/2007 01:00:00") << "a row is labelled with the end of its interval";
    EXPECT_EQ(grid.Cell(0, 24), "11/05/2007 00:00:00");
    EXPECT_EQ(grid.ColWidth(0), 155);
    EXPECT_EQ(grid.RowHeight(0), 25);
    EXPECT_EQ(grid.FixedRows(), 1);
    const std::string text = values.ValueText();
    ASSERT_EQ(text.rfind("Date (Hour)\tFlow (m3/h)\t\r10/05/2007 01:00:00\t1,5\t\r", 0), 0u) << text.substr(0, 300);

    const std::string file = folder.File("export.txt");
    headless->Answer(TDialogAnswer::File(file));
    ASSERT_TRUE(ExportValueText(trace.Prepa(), values.ValueText()));
    EXPECT_EQ(headless->Shown().back().text, "Boiler") << "the preparation's title is proposed";
    EXPECT_EQ(headless->Shown().back().caption, "Choisir un nom de fichier d'export");
    const std::string python
        = "/usr/bin/python3 -c \"import sys\n"
          "lines = open(sys.argv[1], 'rb').read().split(b'\\r')\n"
          "assert lines[-1] == b'', 'a CR after the last line'\n"
          "rows = [l.split(b'\\t') for l in lines[:-1]]\n"
          "assert all(r[-1] == b'' for r in rows), 'a TAB after every field'\n"
          "print(len(rows), rows[1][0].decode(), ' '.join(r[1].decode() or '-' for r in rows[1:]))\" ";
    EXPECT_EQ(RunCommand(python + "'" + file + "'"),
        "25 10/05/2007 01:00:00 1,5 2,5 - - - - - - - - - 7,0 - - - - - - - - - - - -\n");

    headless->Answer(TDialogAnswer::Cancel(TDialogKind::FileDialog));
    EXPECT_FALSE(ExportValueText(trace.Prepa(), values.ValueText()));
    EXPECT_FALSE(ExportValueText(nullptr, values.ValueText())) << "no preparation: nothing";
    EXPECT_FALSE(ExportValueText(trace.Prepa(), "")) << "no value text: nothing";
}

TEST_F(ValueForm, TheIntervalListMovesUpToTheFloorOfTheGraphsScaleWithABeep)
{
    struct TCase {
        graphengine::sGraphTimeSquale scale;
        int chosen;
        int shown;
    };
    TComboBox& intervals = Main().Make<TComboBox>();
    std::vector<std::string> captions;
    for (int i = 0; i < kIntervalCount; ++i) captions.push_back(IntervalCaption(i));
    intervals.SetItems(captions);
    for (const TCase& c : { TCase { graphengine::eScrTimeSemaine, 0, 1 }, TCase { graphengine::eScrTimeMois, 0, 1 },
             TCase { graphengine::eScrTimeAnnee, 1, 2 }, TCase { graphengine::eScrTimeJour, 0, 0 },
             TCase { graphengine::eScrTimeSemaine, 3, 3 } }) {
        intervals.SetItemIndex(c.chosen);
        const int beeps = headless->Beeps();
        EXPECT_EQ(ClampValueInterval(intervals, c.scale), c.chosen != c.shown);
        EXPECT_EQ(intervals.ItemIndex(), c.shown);
        EXPECT_EQ(headless->Beeps(), beeps + (c.chosen != c.shown ? 1 : 0));
        EXPECT_TRUE(intervals.Visible());
    }

    Apply();
    TNodGrphTrace& trace = CachedTrace("20070510003000\t1.5\r");
    const auto graph = Graph(trace, graphengine::eScrTimeSemaine);
    TPanel& panel = Main().Make<TPanel>();
    TGrphTraceValueForm& values = CreateValueForm(Main(), Main().Paths(), panel);
    intervals.SetItemIndex(0);
    ShowValues(values, intervals, *graph, false);
    EXPECT_EQ(intervals.Items()[static_cast<std::size_t>(intervals.ItemIndex())], "1/4 Hour");
    EXPECT_EQ(values.GridValue.RowCount(), 1 + 7 * 96) << "a week by quarter hours";
}

} // namespace
