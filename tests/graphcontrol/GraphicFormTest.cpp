// The graph window the main form builds at an apply: where each time scale's window starts, the tool bar (its
// hints, the editor button under GRPH, the right-hand buttons' places), the graph built from the current
// preparation once the preparations arrive (curves in their slots, traces watched), changing preparation, the
// value table's interval floor with its beep, the export and the print button on a headless backend; the
// operator's hands on the window's graph (cursor, reference) through the box's mouse events.

#include "graphcontrol/Main.h"
#include "graphcontrol/Plotwing_Impl.h"
#include "graphcontrol/WGrphGraphic.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphcontrol/WGrphProcess.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tracefile/Srv_TraceFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace plotwing;
using graphengine::TGraphCurve;

namespace {

TEST(GraphStartTime, EachTimeScaleStartsItsWindowOnItsOwnBoundary)
{
    const TKernelTime kNow = PartsToSeconds(2007, 5, 16, 13, 47, 29, 0);
    ASSERT_EQ(WeekDay(kNow), 3);
    struct Case {
        int scale;
        TKernelTime start;
    };
    const Case cases[] = {
        { 0, kNow - 30 }, { 1, kNow - 450 - (kNow - 450) % 60 }, { 2, kNow - 1800 - (kNow - 1800) % 60 },
        { 3, kNow - 21600 - (kNow - 21600) % 3600 }, { 4, kNow - 43200 - (kNow - 43200) % 3600 },
        { 5, kNow - 302400 - (kNow - 302400) % 86400 }, { 6, kNow - 1209600 - (kNow - 1209600) % 86400 },
        { 7, PartsToSeconds(2006, 11, 1, 0, 0, 0, 0) }, // half a year back falls in November
        { 9, kNow - 43200 - (kNow - 43200) % 3600 }, // out of range: a day
    };
    for (const Case& one : cases) EXPECT_EQ(GraphStartTime(one.scale, kNow), one.start) << "scale " << one.scale;
    EXPECT_EQ(GraphStartTime(2, PartsToSeconds(2007, 5, 16, 13, 30, 59, 0)), PartsToSeconds(2007, 5, 16, 13, 0, 0, 0));
}

TEST(GraphStartTime, TheValueTableFloorFollowsTheTimeScale)
{
    const int floors[] = { 0, 0, 0, 0, 0, 1, 1, 2 };
    for (int scale = 0; scale < 8; ++scale) EXPECT_EQ(SmallestValueInterval(scale), floors[scale]) << scale;
}

class TStillClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

// The control with a headless application (on a loop of its own, which nothing runs), applied with a site under
// d:\data.
class GraphicForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = new TPlotwing(TPathMapper(folder.Path() + "data", folder.Path() + "config"));
        IntlSetLanguage(kLanguageEnglish); // after the start, whose about box takes the language kept (none: French)
        auto made = std::make_unique<THeadlessBackend>();
        backend = made.get();
        app = std::make_unique<TApplication>(appLoop, std::move(made));
        record.host = "127.0.0.1";
        record.port = 8080;
        record.session = 12;
        record.site = "Site A";
        record.folder = "d:\\data";
    }
    void TearDown() override
    {
        control->Release();
        app.reset();
        IntlSetLanguage(kLanguageFrench);
    }

    void Ticks(int count)
    {
        clock.Advance(10 * count, [&] { (void)control->Loop().RunOnce(0); });
    }
    TMainGraphFiche& Main() { return *control->MainForm(); }
    TGraphicForm& Window()
    {
        TGraphicForm* window = Main().GraphicForm();
        EXPECT_NE(window, nullptr);
        return *window;
    }
    TNodPrepaFolder& Folder() { return *Main().Process()->PrepaFolder(); }
    TTskSyncro& Syncro() { return *Main().Process()->Syncro(); }
    template <class Build> void LoadPrepas(Build build)
    {
        TNodPrepaFolder& prepas = Folder();
        build(prepas);
        const std::unique_ptr<TBuffer> image = prepas.SaveToQOD();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(prepas.LoadFromQOD(image.get()));
    }
    // Two preparations: "Road" (a week, with a trace of an out-of-range kind, a hidden trace, a threshold, a
    // grid and a second trace) and "Other" (one trace).
    void LoadRoad()
    {
        LoadPrepas([](TNodPrepaFolder& prepas) {
            TNodPrepaGrph* road = prepas.CreatePrepa("Road");
            ASSERT_TRUE(road->SetPropSmall(TNodPrepaGrph::kPropTimeScale, 5));
            ASSERT_TRUE(road->SetPropText(TNodPrepaGrph::kPropMemo, "north"));
            TNodGrphTrace* flow = road->AddTrace("Flow", "/vexo/Site A/Flow:1");
            ASSERT_TRUE(flow->SetBool(true));
            ASSERT_TRUE(flow->SetPropLong(TNodGrphTrace::kPropKind, 9));
            ASSERT_TRUE(flow->SetPropText(TNodPrepaObj::kPropUnit, "m3/h"));
            ASSERT_TRUE(road->AddTrace("Hidden", "/vexo/Site A/Hidden")->SetBool(false));
            TNodPrepaObj* limit = road->AddThreshold("Limit");
            ASSERT_TRUE(limit->SetBool(true));
            ASSERT_TRUE(limit->SetPropDouble(TNodGrphSeuil::kPropValue, 80));
            TNodPrepaObj* grid = road->AddGrid("Grid");
            ASSERT_TRUE(grid->SetBool(true));
            ASSERT_TRUE(grid->SetPropDouble(TNodGrphGrid::kPropStep, 30));
            ASSERT_TRUE(road->AddTrace("Level", "/vexo/Site A/Level")->SetBool(true));
            TNodPrepaGrph* other = prepas.CreatePrepa("Other");
            ASSERT_TRUE(other->AddTrace("Pressure", "/vexo/Site A/Pressure")->SetBool(true));
        });
    }

    TKernelContext kernel;
    TFakeClock clock;
    TTempFolder folder;
    TPlotwing* control = nullptr;
    TStillClock appClock;
    TEventLoop appLoop { appClock };
    std::unique_ptr<TApplication> app;
    THeadlessBackend* backend = nullptr;
    GraphParamRecord record;
};

TEST_F(GraphicForm, TheWindowFillsTheMainFormAndTheEditorButtonFollowsGrph)
{
    struct Case {
        const char* params;
        bool editor;
    };
    for (const Case one :
        { Case { "GRPH=1|NOP=", false }, Case { "GRPH=0", false }, Case { "GRPH=7|NOP=", true }, Case { "", true } }) {
        Main().Apply(record, one.params);
        TGraphicForm& window = Window();
        EXPECT_EQ(window.Parent(), &Main());
        EXPECT_EQ(window.Align(), TAlign::Client);
        EXPECT_TRUE(window.Visible());
        EXPECT_EQ(window.BpParam.Visible(), one.editor) << one.params;
        EXPECT_EQ(Main().EditAllowed(), one.editor) << one.params;
    }
}

TEST_F(GraphicForm, TheToolBarIsTranslatedAndItsRightHandButtonsStepLeftFromTheEdge)
{
    Main().Apply(record, "");
    TGraphicForm& window = Window();
    EXPECT_EQ(window.BpPrint.Hint(), "Print");
    EXPECT_EQ(window.PopUpGraphPrepa.Hint(), "Liste des graphiques"); // no English text: the French one
    EXPECT_EQ(window.TxtMinMax.Caption(), "Min/Max");
    EXPECT_EQ(window.PopUpInterval.Hint(), "Interval de temps");
    ASSERT_EQ(window.PopUpInterval.Items().size(), 8u);
    EXPECT_EQ(window.PopUpInterval.Items()[1], "1/4 Hour");
    EXPECT_EQ(window.PopUpInterval.ItemIndex(), 2);

    Main().SetBounds(0, 0, 600, 400); // the window fills it, its tool bar spans it
    ASSERT_EQ(window.PanTop.Width(), 600);
    const TControl* order[] = { &window.BpAbout, &window.BpPrint, &window.BpParam, &window.BpSyncroAuto,
        &window.BpSyncroOneShot, &window.ProgressGauge };
    for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i]->Left(), 570 - 30 * i) << i;
    EXPECT_FALSE(window.BpQuit.Visible());

    IntlSetLanguage(kLanguageFrench);
    Main().Apply(record, "");
    EXPECT_EQ(Window().BpPrint.Hint(), "Imprimer");
    EXPECT_EQ(Window().TxtMinMax.Caption(), "Min/Max");
}

TEST_F(GraphicForm, TheFirstTickAfterThePreparationsArriveDrawsTheFirstWithItsShownElementsInTheirSlots)
{
    Main().Apply(record, "");
    Ticks(2);
    EXPECT_EQ(Window().Graph(), nullptr) << "nothing before the preparations";
    LoadRoad();
    Ticks(1);
    TGraphicForm& window = Window();
    ASSERT_NE(window.Graph(), nullptr);
    ASSERT_NE(window.CurrentPrepa(), nullptr);
    EXPECT_EQ(window.CurrentPrepa()->Title(), "Road");
    EXPECT_EQ(window.PopUpGraphPrepa.Items(), (std::vector<std::string> { "Road", "Other" }));
    EXPECT_EQ(window.PopUpGraphPrepa.ItemIndex(), 0);

    const graphengine::TWGraph& graph = *window.Graph();
    EXPECT_EQ(graph.TimeSquale(), graphengine::eScrTimeSemaine);
    EXPECT_EQ(graph.StartTime(), GraphStartTime(5, Now()));
    const TGraphCurve& flow = *graph.Curve(1);
    EXPECT_EQ(flow.Title, "Flow");
    EXPECT_EQ(flow.Unit, "m3/h");
    EXPECT_EQ(flow.Kind, 6) << "a kind past the last is the last";
    EXPECT_EQ(flow.Path, "d:\\data\\Site A\\TRA\\RTrace_Site A_Flow_1.tra");
    EXPECT_EQ(graph.Curve(2)->Kind, graphengine::eStyleNone) << "a hidden element leaves its slot to the defaults";
    EXPECT_EQ(graph.Curve(2)->Title, "");
    EXPECT_EQ(graph.Curve(3)->Kind, graphengine::eStyleSeuil);
    EXPECT_EQ(graph.Curve(3)->Value, 80);
    EXPECT_EQ(graph.Curve(4)->Kind, graphengine::eStyleGrille);
    EXPECT_EQ(graph.Curve(4)->Value, 30);
    EXPECT_EQ(graph.Curve(5)->Title, "Level");

    TNodPrepaGrph& road = *window.CurrentPrepa();
    EXPECT_EQ(Syncro().SlotTrace(1), road.ElementAt(1));
    EXPECT_EQ(Syncro().SlotTrace(2), road.ElementAt(5));
    EXPECT_EQ(Syncro().SlotTrace(3), nullptr);
}

TEST_F(GraphicForm, ChoosingAPreparationChangesWhatIsWatchedAndTheSameOneRebuildsOnlyOnRequest)
{
    Main().Apply(record, "");
    LoadRoad();
    Ticks(1);
    TGraphicForm& window = Window();
    const graphengine::TWGraph* first = window.Graph();

    window.ChoosePrepa("Road");
    EXPECT_EQ(window.Graph(), first) << "the preparation already shown";
    window.RequestRebuild();
    Ticks(1);
    EXPECT_NE(window.Graph(), first) << "the editor's rebuild redraws it even then";

    window.PopUpGraphPrepa.UserSelect(1);
    ASSERT_NE(window.CurrentPrepa(), nullptr);
    EXPECT_EQ(window.CurrentPrepa()->Title(), "Other");
    EXPECT_EQ(Syncro().SlotTrace(1), window.CurrentPrepa()->ElementAt(1));
    EXPECT_EQ(Syncro().SlotTrace(2), nullptr);
    window.ChoosePrepa("Nowhere");
    EXPECT_EQ(window.CurrentPrepa()->Title(), "Other");

    // A reload frees the preparations: the window lets its own go and shows the first of the new ones.
    LoadPrepas([](TNodPrepaFolder&) {});
    Ticks(1);
    ASSERT_NE(window.CurrentPrepa(), nullptr);
    EXPECT_EQ(window.CurrentPrepa()->Title(), "Road");
    ASSERT_TRUE(Folder().LoadFromQOD(nullptr));
    Ticks(1);
    EXPECT_EQ(window.CurrentPrepa(), nullptr);
    EXPECT_EQ(window.Graph(), nullptr);
    EXPECT_EQ(Syncro().SlotTrace(1), nullptr);
}

// The value form stands in for the control's value table window: it records what it is asked to fill.
struct TValueProbe {
    std::vector<int> intervals;
    std::vector<bool> minMax;
    std::string text = "Date\tFlow\t\r";
};

TControlWindowMakers ValueMakers(TValueProbe& probe)
{
    TControlWindowMakers makers;
    makers.valueForm = [&probe](TValueFormHooks& hooks) {
        hooks.make = [](TWForm& owner, TWinControl&) {
            auto& form = owner.Make<TWForm>();
            form.RunStep(TFormStep::Build);
            return &form;
        };
        hooks.fill = [&probe](TWForm&, const graphengine::TWGraph&, bool minMax, int interval) {
            probe.intervals.push_back(interval);
            probe.minMax.push_back(minMax);
        };
        hooks.text = [&probe](TWForm&) { return probe.text; };
    };
    return makers;
}

TEST_F(GraphicForm, AWeekOpensTheValueTableNoFinerThanAQuarterOfAnHourWithABeep)
{
    TValueProbe probe;
    Main().SetWindowMakers(ValueMakers(probe));
    Main().Apply(record, "");
    LoadRoad();
    Ticks(1);
    TGraphicForm& window = Window();
    ASSERT_NE(window.ValueForm(), nullptr);
    window.PopUpInterval.SetItemIndex(0);
    window.BpValue.Click();
    EXPECT_TRUE(window.PanValue.Visible());
    EXPECT_FALSE(window.PanGraphic.Visible());
    EXPECT_EQ(window.PopUpInterval.ItemIndex(), 1);
    EXPECT_EQ(backend->Beeps(), 1);
    EXPECT_EQ(probe.intervals, (std::vector<int> { 1 }));
    Ticks(1);
    EXPECT_TRUE(window.BpExport.Visible());
    EXPECT_FALSE(window.BpAutoTracking.Visible());

    // A finer interval allowed: no beep; min/max asked through its box.
    window.PopUpInterval.SetItemIndex(4);
    window.CheckMinMax.Click();
    EXPECT_EQ(backend->Beeps(), 1);
    EXPECT_EQ(probe.intervals.back(), 4);
    EXPECT_TRUE(probe.minMax.back());

    window.BpValue.Click();
    EXPECT_TRUE(window.PanGraphic.Visible());
    EXPECT_FALSE(window.PanValue.Visible());
    Ticks(1);
    EXPECT_FALSE(window.BpExport.Visible());
    EXPECT_TRUE(window.BpAutoTracking.Visible());
}

TEST_F(GraphicForm, TheExportProposesTheCleanedTitleAndWritesTheValueTextToTheChosenFile)
{
    TValueProbe probe;
    Main().SetWindowMakers(ValueMakers(probe));
    Main().Apply(record, "");
    LoadPrepas([](TNodPrepaFolder& prepas) { (void)prepas.CreatePrepa("Flow/Level: A"); });
    Ticks(1);
    const std::string chosen = folder.File("export.txt");
    backend->Answer(TDialogAnswer::File(chosen));
    Window().BpExport.Click();
    ASSERT_EQ(backend->Shown().size(), 1u);
    EXPECT_EQ(backend->Shown()[0].caption, "Choisir un nom de fichier d'export");
    EXPECT_EQ(backend->Shown()[0].text, "Flow_Level_ A");
    EXPECT_EQ(folder.Read("export.txt"), probe.text);

    // Without a value text nothing is asked.
    probe.text.clear();
    Window().BpExport.Click();
    EXPECT_EQ(backend->Shown().size(), 1u);
}

TEST_F(GraphicForm, ThePrintButtonPrintsTheWindowTitledByThePreparationIntoTheWorkFolder)
{
    Main().Apply(record, "");
    TGraphicForm& window = Window();
    window.BpPrint.Click();
    EXPECT_TRUE(backend->Shown().empty()) << "nothing to print before a graph";

    LoadRoad();
    Ticks(1);
    backend->Answer(TDialogAnswer::Cancel(TDialogKind::FileDialog));
    window.BpPrint.Click();
    EXPECT_TRUE(backend->PrintJobs().empty()) << "the set-up cancelled";

    const std::string page = folder.File("page.pdf");
    backend->Answer(TDialogAnswer::File(page));
    window.BpPrint.Click();
    ASSERT_EQ(backend->PrintJobs().size(), 1u);
    const TPrintRequest& request = backend->PrintJobs()[0].request;
    EXPECT_EQ(request.jobTitle, "Copie Ecran Road (north)");
    EXPECT_EQ(request.fileName, page);
    EXPECT_NE(request.header.find("   v@xo-graph   \"Road (north)\""), std::string::npos) << request.header;
    // The set-up proposed a page in the work folder.
    ASSERT_FALSE(backend->Shown().empty());
    EXPECT_EQ(backend->Shown()[0].text.rfind(folder.Path() + "data/d/data/Site A/", 0), 0u) << backend->Shown()[0].text;
}

TEST_F(GraphicForm, ABackgroundThatIsNoPictureOrLeavesTheFoldersIsSimplyNotShown)
{
    // The work folder's picture is taken only when it exists; the preparation's own name goes through the mapper.
    folder.Write("data/d/data/Site A/v@xo-graph_BackImg.jpg", "GIF89a, not a JPEG");
    Main().Apply(record, "");
    LoadPrepas([](TNodPrepaFolder& prepas) {
        (void)prepas.CreatePrepa("Own");
        TNodPrepaGrph* climbing = prepas.CreatePrepa("Climbing");
        ASSERT_TRUE(climbing->SetPropText(TNodPrepaGrph::kPropBackImg, "..\\..\\..\\etc\\passwd"));
    });
    Ticks(1);
    TGraphicForm& window = Window();
    ASSERT_NE(window.Graph(), nullptr);
    EXPECT_EQ(window.BackgroundFile(), "d:\\data\\Site A\\v@xo-graph_BackImg.jpg");
    window.ChoosePrepa("Climbing");
    ASSERT_NE(window.Graph(), nullptr) << "the graph shows without its picture";
    EXPECT_EQ(window.CurrentPrepa()->Title(), "Climbing");

    // Without the work folder's picture there is none.
    ASSERT_TRUE(std::filesystem::remove(folder.File("data/d/data/Site A/v@xo-graph_BackImg.jpg")));
    window.ChoosePrepa("Own");
    EXPECT_EQ(window.BackgroundFile(), "");
}

TEST_F(GraphicForm, TheGaugeShowsARequestInTheFaceColourAFailureInRedAndHidesWhenIdle)
{
    record.port = 9; // nothing answers: the request fails, at the latest when its time is out
    Main().Apply(record, "");
    TGraphicForm& window = Window();
    EXPECT_FALSE(window.ProgressGauge.Visible());
    Ticks(1); // the preparations are asked for at once
    EXPECT_TRUE(window.ProgressGauge.Visible());
    EXPECT_EQ(window.ProgressGauge.Color(), kClButtonFace);
    EXPECT_EQ(window.ProgressGauge.MaxValue(), 255);
    bool red = false;
    for (int tick = 0; tick < 3500 && !red; ++tick) {
        Ticks(1);
        red = window.ProgressGauge.Visible() && window.ProgressGauge.Color() == kClRed;
    }
    ASSERT_TRUE(red) << "the failure is shown";
    Ticks(1);
    EXPECT_FALSE(window.ProgressGauge.Visible()) << "the pause after the failure is idle";
}

// The control's cache of the trace "/vexo/Site A/Flow:1": one analog sample an hour, worth 10 per hour since
// `from`, from an hour before it to a day and an hour after.
std::string HourlyFlow(TKernelTime from)
{
    TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    header.SetPeriod(3600);
    std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
    std::uint8_t record[kTraceRecordMax];
    for (int hour = -1; hour <= 25; ++hour) {
        const TraceRecord one = TraceRecord::Analog(ToTraceTime(from + TKernelTime(hour) * 3600), 10.0 * hour);
        bytes.append(reinterpret_cast<const char*>(record), one.Encode(kTraceKindAnalog, record));
    }
    return bytes;
}

TPoint Centre(const TRect& r) { return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

TEST_F(GraphicForm, TheOperatorDragsTheCursorOverTheWindowsGraphAndADoubleClickTakesTheReference)
{
    Main().SetBounds(0, 0, 700, 400);
    Main().Apply(record, "");
    const TKernelTime start = GraphStartTime(4, Now());
    folder.Write("data/d/data/Site A/TRA/RTrace_Site A_Flow_1.tra", HourlyFlow(start));
    LoadPrepas([](TNodPrepaFolder& prepas) {
        TNodPrepaGrph* day = prepas.CreatePrepa("Day");
        ASSERT_TRUE(day->SetPropSmall(TNodPrepaGrph::kPropTimeScale, 4));
        ASSERT_TRUE(day->SetPropSmall(TNodPrepaGrph::kPropHeader, 1));
        TNodGrphTrace* flow = day->AddTrace("Flow", "/vexo/Site A/Flow:1");
        ASSERT_TRUE(flow->SetBool(true));
        ASSERT_TRUE(flow->SetPropText(TNodPrepaObj::kPropUnit, "m3/h"));
        ASSERT_TRUE(flow->SetPropDouble(TNodPrepaObj::kPropScaleMax, 300));
    });
    TGraphicForm& window = Window();
    int moves = 0;
    int doubles = 0;
    window.OnGraphMouseMove = [&moves](TControl&, TShiftState, int, int) { ++moves; };
    window.OnGraphDblClick = [&doubles] { ++doubles; };
    // The box is taken anew after each tick: a tick that sees the folder loaded again builds a new graph.
    const auto show = [&window] {
        TPaintBox& shown = *window.GraphBox();
        if (shown.NeedsPaint()) shown.Paint();
    };
    Ticks(1);
    show(); // the first paint lays the graph out, the next tick loads its curves
    Ticks(1);
    show();
    ASSERT_NE(window.GraphMouse(), nullptr);
    TPaintBox& box = *window.GraphBox();
    graphengine::TWGraph& graph = *window.Graph();
    const graphengine::TGraphLayout& layout = window.GraphView()->Layout();
    ASSERT_GT(layout.plot.right - layout.plot.left, 100);

    // The legend square chooses the curve; the left button held over the plot moves the cursor.
    const TPoint flow = Centre(layout.legend[0]);
    box.UserMousePress(TMouseButton::Left, flow.x, flow.y);
    box.UserMouseRelease(TMouseButton::Left, flow.x, flow.y);
    show();
    ASSERT_EQ(graph.Selected(), 1);
    const int y = (layout.plot.top + layout.plot.bottom) / 2;
    // A column well inside an hour: the sample at or before it is that hour's.
    const auto columnAt = [&](double hours) { return layout.plot.left + int(hours * 3600 / graph.SecPerPixel()); };
    const int x1 = columnAt(3.5);
    box.UserMousePress(TMouseButton::Left, x1, y);
    box.UserMouseMove(x1 + 2, y, { .left = true });
    EXPECT_TRUE(window.GraphMouse()->CursorMark().drawn) << "the cursor shows while the button is held";
    box.UserMouseRelease(TMouseButton::Left, x1 + 2, y);
    show();
    ASSERT_TRUE(graph.ReadoutValid);
    EXPECT_EQ(graph.Cursor.Value, 30.0);
    EXPECT_EQ(window.GraphMouse()->ReadoutUnit(), "m3/h");
    EXPECT_NE(CanvasOpsText(box.Canvas()).find("\"Value=30 m3/h\""), std::string::npos);

    box.UserDblClick(x1 + 2, y);
    box.UserMouseRelease(TMouseButton::Left, x1 + 2, y);
    show();
    EXPECT_EQ(doubles, 1);
    ASSERT_TRUE(graph.RefSet);
    EXPECT_EQ(graph.Reference.Value, 30.0);

    // Further on, the read-out gives the difference to the reference.
    const int x2 = columnAt(11.5);
    box.UserMousePress(TMouseButton::Left, x2, y);
    box.UserMouseMove(x2, y, { .left = true });
    box.UserMouseRelease(TMouseButton::Left, x2, y);
    show();
    EXPECT_EQ(graph.Cursor.Value, 110.0);
    EXPECT_NE(CanvasOpsText(box.Canvas()).find("\"Value=110 / 80 m3/h\""), std::string::npos)
        << CanvasOpsText(box.Canvas());
    EXPECT_EQ(moves, 2) << "the window hears the moves after the graph";

    // A new preparation shown: a new graph with its own mouse, the old box's handlers gone with it.
    window.RequestRebuild();
    Ticks(1);
    ASSERT_NE(window.GraphMouse(), nullptr);
    EXPECT_FALSE(window.Graph()->ReadoutValid);
}

} // namespace
