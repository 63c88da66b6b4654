#include "graphcontrol/ControlRoadCheck.h"

#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphGraphic.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphengine/WGrphMouse.h"
#include "platform/os/Files.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace plotwing {

namespace {

// A value as the walk's file gives it: exactly, for the road to find among the cache's samples.
std::string Exact(double value)
{
    char text[40];
    (void)std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TPoint Centre(const TRect& r) { return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

// The columns of the oldest and the newest step of curve 1 inside the plot; false without one.
bool SampleColumns(const TGraphicForm& window, int& oldest, int& newest)
{
    const graphengine::TGraphListStep* list = window.Graph()->List(1);
    const TRect& plot = window.GraphView()->Layout().plot;
    oldest = newest = -1;
    for (std::int32_t i = 0; list != nullptr && i < list->Count; ++i) {
        const std::int32_t x = list->Steps[std::size_t(i)].X;
        if (x < plot.left || x >= plot.right) continue;
        if (oldest < 0) oldest = x;
        newest = x;
    }
    return oldest >= 0;
}

// The operator's walk over the shown graph; each line says where the graph stands after a move.
std::string WalkGraph(TGraphicForm& window)
{
    TPaintBox& box = *window.GraphBox();
    graphengine::TWGraph& graph = *window.Graph();
    const graphengine::TGraphLayout& layout = window.GraphView()->Layout();
    std::string report;
    const auto click = [&box](TPoint at, TShiftState keys = {}) {
        box.UserMousePress(TMouseButton::Left, at.x, at.y, keys);
        box.UserMouseRelease(TMouseButton::Left, at.x, at.y, keys);
    };
    const auto shown = [&graph](std::string_view move) {
        return std::string(move) + " " + std::to_string(int(graph.TimeSquale())) + " "
            + std::to_string(graph.StartTime()) + "\n";
    };

    click(Centre(layout.legend[0]));
    report += "selected " + std::to_string(graph.Selected()) + "\n";
    report += shown("shown");
    click(Centre(layout.buttons[2])); // "<<"
    report += shown("back");
    click(Centre(layout.buttons[6])); // ">>"
    report += shown("forward");

    const int y = (layout.plot.top + layout.plot.bottom) / 2;
    int oldest = 0;
    int newest = 0;
    if (!SampleColumns(window, oldest, newest)) return report + "no samples\n";
    // Out to half a day, in to the hour and to the quarter of an hour, each time on the newest sample, where
    // the samples stand wider apart.
    const struct {
        const char* name;
        TShiftState keys;
    } zooms[] = { { "zoom-out", { .shift = true, .alt = true } }, { "zoom-in", { .alt = true } },
        { "zoom-in-more", { .alt = true } } };
    for (const auto& zoom : zooms) {
        click({ newest, y }, zoom.keys);
        report += shown(zoom.name);
        if (!SampleColumns(window, oldest, newest)) return report + "no samples\n";
    }

    // The reference on the oldest sample, the cursor on the newest: a column right of a sample's own, whose
    // time is past the sample's (the sample's column starts before it).
    ++oldest;
    ++newest;
    box.UserMousePress(TMouseButton::Left, oldest, y);
    box.UserMouseMove(oldest, y, { .left = true });
    box.UserMouseRelease(TMouseButton::Left, oldest, y);
    box.UserDblClick(oldest, y);
    box.UserMouseRelease(TMouseButton::Left, oldest, y);
    report += "reference " + std::to_string(int(graph.RefSet)) + " " + std::to_string(graph.Reference.Time) + " "
        + Exact(graph.Reference.Value) + "\n";
    box.UserMousePress(TMouseButton::Left, newest, y);
    box.UserMouseMove(newest, y, { .left = true });
    box.UserMouseRelease(TMouseButton::Left, newest, y);
    report += "cursor " + std::to_string(int(graph.ReadoutValid)) + " " + std::to_string(graph.Cursor.Time) + " "
        + Exact(graph.Cursor.Value) + "\n";
    return report;
}

} // namespace

TControlRoadCheck TControlRoadCheck::FromEnvironment()
{
    TControlRoadCheck check;
    if (const char* shot = std::getenv("DORVAN_PLOTWING_TEST_SHOT")) check.shotPath = shot;
    const char* print = std::getenv("DORVAN_PLOTWING_TEST_PRINT");
    check.print = print != nullptr && *print != '\0';
    if (const char* walk = std::getenv("DORVAN_PLOTWING_TEST_WALK")) check.walkPath = walk;
    return check;
}

void TControlRoadCheck::Tick(TMainGraphFiche& main, const TGrab& grab)
{
    if (m_done || (shotPath.empty() && !print)) return;
    TGraphicForm* window = main.GraphicForm();
    const graphengine::TWGraph* graph = window != nullptr ? window->Graph() : nullptr;
    if (graph == nullptr || !graph->LayoutDone() || window->CurrentPrepa() == nullptr) return;
    bool samples = false;
    for (int i = 1; i <= graphengine::kGraphCurveMax && !samples; ++i) {
        const graphengine::TGraphListStep* list = graph->List(i);
        samples = list != nullptr && list->Count > 0;
    }
    if (!samples) return;
    m_done = true;
    if (!walkPath.empty() && window->GraphBox() != nullptr && window->GraphView() != nullptr) {
        const std::string walked = WalkGraph(*window);
        (void)OsWriteFile(walkPath, walked.data(), walked.size(), TWriteMode::Replace, TMakeFolders::No);
    }
    if (!shotPath.empty() && grab) (void)grab(main, shotPath);
    if (print) {
        TPrintSettings settings = main.PrintSettings();
        settings.fileName.clear();
        std::string title = window->CurrentPrepa()->Title();
        const std::string memo = window->CurrentPrepa()->GetPropText(TNodPrepaGrph::kPropMemo);
        if (!memo.empty()) title += " (" + memo + ")";
        TPrintOutcome outcome;
        std::string error;
        (void)PrintForm(*window, title, settings, outcome, error);
    }
}

} // namespace plotwing
