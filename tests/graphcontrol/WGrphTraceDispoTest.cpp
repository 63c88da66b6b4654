// The trace list window: a TRACE block shown as label, resource and path (CR LF line ends, rows without
// brackets, an empty block), the label and path it hands the editor, the list of the last session read back
// from its file (a file of garbage shows what it can), and a refresh served by the synchroniser's next list.

#include "graphcontrol/WGrphTraceDispo.h"

#include "GraphWindowsFixture.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <random>

namespace {

using namespace plotwing;
using namespace plotwing::testing;

// The form is reached through the main window, after Apply(). Row() reads columns 0 to 2 as label,
// resource and path, so one comparison covers a whole row.
class TraceDispo : public GraphWindowsTest {
protected:
    TTraceDispoForm& List() { return dynamic_cast<TTraceDispoForm&>(*Main().TraceListForm()); }
    std::vector<std::string> Row(int row)
    {
        return { List().GridTrace.Cell(0, row), List().GridTrace.Cell(1, row), List().GridTrace.Cell(2, row) };
    }
};

TEST_F(TraceDispo, ABlockShowsCaptionResourceAndPathAndHandsTheEditorItsLabel)
{
    Apply();
    // Three traces make four rows with the titles, as the empty line before the third gives none.
    // "[Pump A] Flow" splits into resource "Pump A" and label "Flow"; the open "[Tank" puts the
    // rest of the line in the resource and leaves the label empty.
    List().Fill("/vexo/S1/T1\t12\t[Pump A] Flow\r\n/vexo/S1/T2\t3\tLevel\r\n\r\n/vexo/S1/T3\t1\t[Tank\r\n");
    TStringGrid& grid = List().GridTrace;
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(Row(0), (std::vector<std::string> { "Legend", "Ressource", "Chemin" }));
    EXPECT_EQ(Row(1), (std::vector<std::string> { "Flow", "Pump A", "/vexo/S1/T1" }));
    EXPECT_EQ(Row(2), (std::vector<std::string> { "Level", "", "/vexo/S1/T2" })) << "no leading LF in the path";
    EXPECT_EQ(Row(3), (std::vector<std::string> { "", "Tank", "/vexo/S1/T3" })) << "a bracket never closed";
    EXPECT_EQ(List().Caption(), "Liste des Traces disponibles (3)");
    EXPECT_TRUE(grid.Visible());

    struct TCase {
        int row;
        std::string label;
        std::string path;
    };
    // The label handed over is label, dot, resource, and the dot stays when the resource is empty,
    // as in "Level.". The title row comes last, after a real selection, to show that taking it
    // clears the label and path of the row before.
    for (const TCase& c :
        { TCase { 1, "Flow.Pump A", "/vexo/S1/T1" }, TCase { 2, "Level.", "/vexo/S1/T2" }, TCase { 0, "", "" } }) {
        ASSERT_TRUE(grid.SelectCell(0, c.row)) << c.row; // row 0: the titles, no trace
        List().TakeSelection();
        EXPECT_EQ(List().SelectedLabel(), c.label) << c.row;
        EXPECT_EQ(List().SelectedPath(), c.path) << c.row;
    }
}

TEST_F(TraceDispo, AnEmptyBlockLeavesTheTitlesAndOneEmptyRowAndCountsNone)
{
    Apply();
    // A real row goes in first, so that the empty block has something to wipe: row 1 must lose its
    // texts although the row itself remains.
    List().Fill("/vexo/S1/T1\t1\tA\r");
    List().Fill("");
    EXPECT_EQ(List().GridTrace.RowCount(), 2);
    EXPECT_EQ(Row(1), (std::vector<std::string> { "", "", "" }));
    EXPECT_EQ(List().Caption(), "Liste des Traces disponibles (0)");
    EXPECT_EQ(List().GridTrace.ColWidth(2), 200);
}

TEST_F(TraceDispo, ColumnsWidenToTheirLongestTextAndLinesAreCutAt255)
{
    Apply();
    // The path has 306 characters, so the cut falls inside it: "/vexo/" and 249 times 'p' remain,
    // and the number and the label are lost. That is why the label column keeps its 200.
    const std::string path = "/vexo/" + std::string(300, 'p');
    List().Fill(path + "\t1\t[R] T\r");
    EXPECT_EQ(List().GridTrace.Cell(2, 1), path.substr(0, 255)) << "the line, not the path, is cut";
    const int width = List().GridTrace.Canvas().TextWidth(path.substr(0, 255)) + 3;
    // If the text were not wider than 200, the next comparison could not tell a widened column
    // from one at its minimum.
    EXPECT_GT(width, 200);
    EXPECT_EQ(List().GridTrace.ColWidth(2), width);
    EXPECT_EQ(List().GridTrace.ColWidth(0), 200);
}

TEST_F(TraceDispo, TheListOfTheLastSessionShowsAtOnceFromItsFile)
{
    // The folder comes first because the write is told not to make folders. The file must be there
    // before Apply(), as no Fill() follows.
    ASSERT_TRUE(OsMakeDirs(WorkFolder()));
    const std::string list = "/vexo/S1/T1\t12\t[Pump A] Flow\r\n";
    ASSERT_TRUE(OsWriteFile(
        WorkFolder() + "/v@xo-graph_TraceList.txt", list.data(), list.size(), TWriteMode::Replace, TMakeFolders::No));
    Apply();
    EXPECT_EQ(Row(1), (std::vector<std::string> { "Flow", "Pump A", "/vexo/S1/T1" }));
    EXPECT_EQ(List().Caption(), "Liste des Traces disponibles (1)");
}

TEST_F(TraceDispo, AListFileOfGarbageShowsWhatItCanWithoutFailing)
{
    std::mt19937 random(97);
    std::string bytes(20000, '\0');
    // The literal holds ten characters, so the remainder by 10 reaches each of them and never the
    // closing zero. Half of them are line ends, tabs and brackets, and the fixed seed gives the
    // same bytes on each run.
    for (char& c : bytes) c = "\r\n\t[] ab\x01\xFF"[random() % 10];
    ASSERT_TRUE(OsMakeDirs(WorkFolder()));
    ASSERT_TRUE(OsWriteFile(
        WorkFolder() + "/v@xo-graph_TraceList.txt", bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::No));
    Apply();
    TTraceDispoForm& list = List();
    EXPECT_EQ(list.GridTrace.RowCount(), std::max(2, list.LineCount() + 1));
    for (int row = 1; row < list.GridTrace.RowCount(); ++row)
        for (int col = 0; col < 3; ++col) EXPECT_LE(list.GridTrace.Cell(col, row).size(), 255u);
}

TEST_F(TraceDispo, ARefreshWaitsWithItsGaugeForTheSynchronisersNextList)
{
    Apply();
    TTraceDispoForm& list = List();
    TNodProcess& process = *Main().Process();
    // The list asked for at start has come.
    TBuffer first(0, 64);
    const std::string old = "/vexo/S1/T1\t1\tOld\r";
    first.Append(old.data(), old.size());
    process.FillTraceList(first);
    Tick();
    EXPECT_EQ(list.GridTrace.Cell(0, 1), "Old");
    EXPECT_FALSE(process.TraceListWanted());

    list.BpRefreshClick();
    EXPECT_TRUE(process.TraceListWanted()) << "the synchroniser is asked for a list";
    // After 100 ticks the gauge stands at 100, the next tick puts it at 0 and the 102nd at 1.
    for (int tick = 0; tick < 102; ++tick) Tick();
    EXPECT_TRUE(list.GaugeWait.Visible());
    EXPECT_FALSE(list.BpRefresh.Visible());
    EXPECT_EQ(list.GaugeWait.Progress(), 1) << "rises by one a tick and goes back to 0 after 100";
    EXPECT_EQ(list.GridTrace.Font().color, kClActiveBorder);

    TBuffer second(0, 64);
    const std::string next = "/vexo/S1/T2\t1\tNew\r/vexo/S1/T3\t1\tOther\r";
    second.Append(next.data(), next.size());
    process.FillTraceList(second);
    Tick();
    EXPECT_FALSE(list.RefreshRequested());
    EXPECT_FALSE(list.GaugeWait.Visible());
    EXPECT_TRUE(list.BpRefresh.Visible());
    EXPECT_EQ(list.GridTrace.Font().color, kClWindowText);
    EXPECT_EQ(list.GridTrace.Cell(0, 2), "Other");
    EXPECT_EQ(list.Caption(), "Liste des Traces disponibles (2)");
}

TEST_F(TraceDispo, TheModalSelectionEndsWithOkOnValidateAndCancelOnClose)
{
    Apply();
    List().Fill("/vexo/S1/T1\t12\t[Pump A] Flow\r/vexo/S1/T2\t12\t[Pump B] Flow\r");
    // The answer is queued before the call, because the modal form is handled inside
    // ShowTraceDispo. The lambda plays the user: it picks column 1, row 2, and its click on the
    // button ends the form.
    headless->Answer(TDialogAnswer::Form(TModalResult::None, [](TCustomForm& form) {
        auto& list = dynamic_cast<TTraceDispoForm&>(form);
        list.GridTrace.UserSelectCell(1, 2);
        list.BpValider.UserClick();
    }));
    ASSERT_TRUE(ShowTraceDispo(Main()));
    EXPECT_EQ(List().SelectedLabel(), "Flow.Pump B");
    EXPECT_EQ(List().SelectedPath(), "/vexo/S1/T2");

    headless->Answer(TDialogAnswer::Form(TModalResult::None,
        [](TCustomForm& form) { dynamic_cast<TTraceDispoForm&>(form).GridTrace.UserDblClickCell(2, 1); }));
    ASSERT_TRUE(ShowTraceDispo(Main())) << "a double click on a row chooses it";
    EXPECT_EQ(List().SelectedLabel(), "Flow.Pump A");

    headless->Answer(TDialogAnswer::Form(
        TModalResult::None, [](TCustomForm& form) { dynamic_cast<TTraceDispoForm&>(form).BpAnnuler.UserClick(); }));
    EXPECT_FALSE(ShowTraceDispo(Main()));
    // The label chosen by the double click before must not survive a cancel.
    EXPECT_EQ(List().SelectedLabel(), "");
}

} // namespace
