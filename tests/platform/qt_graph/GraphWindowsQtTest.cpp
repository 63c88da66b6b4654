// The graph control's preparation editor and value table rendered by the Qt backend on Qt's offscreen platform:
// the editor with a preparation of three elements (the element list's colour swatches probed by pixels) and a
// value table of a day by hours. Both images go to the screenshots folder for a person to look at.

#include "graphcontrol/Main.h"
#include "graphcontrol/Plotwing_Impl.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphcontrol/WGrphPrepaForm.h"
#include "graphcontrol/WGrphProcess.h"
#include "graphcontrol/WGrphTraceValue.h"
#include "graphcontrol/WGrphWindows.h"
#include "graphengine/WGrphTool.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "platform/vcl/qt/VclQt.h"
#include "support/FakeClock.h"
#include "support/Screenshots.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace plotwing;

// Each reading gives the same time, so how long a test takes cannot change what the loop does or
// what gets drawn.
class TQtWindowsClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

// Only exact matches count, so blended edge pixels are left out and callers compare against a
// lower bound. Colours have red in the low byte: 0x0000FF is red.
int CountColour(const TBitmap& shot, TColor colour)
{
    int n = 0;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) n += shot.Pixel(x, y) == colour ? 1 : 0;
    return n;
}

// The caller owns the buffer. In a call such as ApplyData(*Block(...)) it lives until the end of
// that full expression, long enough for the call to read it but no longer.
std::unique_ptr<TBuffer> Block(std::string_view text)
{
    auto block = std::make_unique<TBuffer>(0, 256);
    block->Append(text.data(), text.size());
    return block;
}

class GraphWindowsQt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The platform variable has to be set before this, because Qt reads it when its
        // application object is constructed.
        auto made = CreateQtBackend(loop);
        ASSERT_NE(made, nullptr);
        // Taken before the move below empties the pointer; the application then owns the backend,
        // so this one is valid only as long as app.
        qt = made.get();
        app = std::make_unique<TApplication>(loop, std::move(made));
        IntlSetLanguage(kLanguageEnglish);
        control = new TPlotwing(TPathMapper(folder.File("data"), folder.File("config")));
        GraphParamRecord record;
        record.host = "127.0.0.1";
        record.site = "Site A";
        record.folder = "d:\\data";
        control->MainForm()->Apply(record, "");
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, and then control is still
        // null. Releasing here, not in a destructor, lets the control go while the application,
        // loop and folder still exist.
        if (control != nullptr) control->Release();
        IntlSetLanguage(kLanguageFrench);
    }
    TMainGraphFiche& Main() { return *control->MainForm(); }
    TNodPrepaFolder& Folder() { return *Main().Process()->PrepaFolder(); }

    // Members are destroyed in reverse order, so the kernel context outlives the rest, and the
    // clock outlives the loop that refers to it.
    TKernelContext kernel;
    TFakeClock fakeClock;
    TQtWindowsClock clock;
    TEventLoop loop { clock };
    TVclBackend* qt = nullptr;
    std::unique_ptr<TApplication> app;
    TTempFolder folder;
    TPlotwing* control = nullptr;
};

TEST_F(GraphWindowsQt, TheEditorShowsItsPreparationsAndTheElementsWithTheirColours)
{
    TNodPrepaGrph* boiler = Folder().CreatePrepa("Boiler room");
    (void)Folder().CreatePrepa("Pumps");
    TNodGrphTrace* trace = boiler->AddTrace("Flow.Pump A", "/vexo/Site A/Flow");
    ASSERT_TRUE(trace->SetPropLong(TNodPrepaObj::kPropColor, 0x0000FF));
    ASSERT_TRUE(trace->SetPropText(TNodPrepaObj::kPropUnit, "m3/h"));
    (void)boiler->AddThreshold("High limit");
    (void)boiler->AddGrid("Lines");
    ASSERT_TRUE(boiler->SetPropText(TNodPrepaGrph::kPropMemo, "Boiler room, both lines"));
    // A cast to a reference throws if the editor is of another type, so the test fails here
    // instead of going on with a null pointer.
    auto& editor = dynamic_cast<TPrepaForm&>(*Main().PrepaEditor());
    editor.Refresh();
    editor.Show();
    // Row 0 is the trace, the first element added; selecting it is what turns the colour panel red
    // for the last check.
    editor.EdTraceList.UserSelect(0);
    loop.RunOnce(0);
    ASSERT_TRUE(QtGrabControl(*qt, editor, ShotPath("graph_prepa_editor_qt.png")));

    TBitmap list;
    ASSERT_TRUE(QtGrabBitmap(*qt, editor.EdTraceList, list));
    // Each line's swatch: 20 pixels wide, one less than the line's 16 high.
    EXPECT_GE(CountColour(list, 0x40F040), 20 * 15) << "the threshold's swatch";
    EXPECT_GE(CountColour(list, 0x0000FF), 20 * 15) << "the trace's swatch";
    TBitmap panel;
    ASSERT_TRUE(QtGrabBitmap(*qt, editor.EdItemColor, panel));
    EXPECT_GE(CountColour(panel, 0x0000FF), panel.Width() * panel.Height() / 2) << "the element's colour panel";
}

TEST_F(GraphWindowsQt, TheValueTableShowsADayByHours)
{
    TNodGrphTrace* trace = Folder().CreatePrepa("Boiler")->AddTrace("Flow", "/vexo/S1/T1");
    ASSERT_TRUE(trace->ApplyHeader(*Block("<!FORMAT\tReal>")));
    // Three values, at 00:30, 01:30 and 12:00, so most hours of the day have none.
    ASSERT_TRUE(trace->ApplyData(*Block("20070510003000\t1.5\r20070510013000\t2.5\r20070510120000\t7\r")));
    graphengine::TWGraph graph(Main().Paths());
    graph.SetPlotRect(0, 0, 500, 200);
    graphengine::TGraphCurve curve;
    // The curve reads the trace's cached data through this path, so the header and data must be
    // applied first.
    curve.Path = trace->GetCachePath();
    curve.Title = "Flow";
    curve.Unit = "m3/h";
    curve.Kind = graphengine::eStyleLigne;
    curve.Decimal = 1;
    graph.SetCurve(1, curve);
    graph.SetTimeSquale(graphengine::eScrTimeJour);
    graph.SetStartTime(PartsToSeconds(2007, 5, 10, 0, 0, 0, 0));

    TForm& form = app->Make<TForm>();
    form.SetBounds(0, 0, 640, 420);
    TPanel& panel = form.Make<TPanel>();
    panel.SetParent(&form);
    panel.SetAlign(TAlign::Client);
    TGrphTraceValueForm& values = form.Make<TGrphTraceValueForm>(Main().Paths());
    values.RunStep(TFormStep::Build);
    // The grid moves out of its own form, which is never shown, into the panel of the form that is
    // grabbed.
    values.GridValue.SetParent(&panel);
    values.GridValue.SetAlign(TAlign::Client);
    form.Show();
    values.Fill(graph, true, 2);
    loop.RunOnce(0);
    // One heading row and 24 hours: hours without a value keep their row.
    EXPECT_EQ(values.GridValue.RowCount(), 25);
    ASSERT_TRUE(QtGrabControl(*qt, form, ShotPath("graph_value_table_qt.png")));
}

} // namespace
