/*
 * Supplies the callbacks through which the main form creates its small windows, and two functions
 * that use windows already made. A maker creates its window under an owner and runs the Build step
 * before handing it out. The value form works through three hooks instead: one makes the form and
 * puts its grid into a host panel, the other two fill it and read its text. Windows travel as
 * TWForm pointers or references and are cast back here, a failed cast ending in no action, false
 * or an empty text.
 */
#include "graphcontrol/WGrphWindows.h"

#include "graphcontrol/WGrphAbout.h"
#include "graphcontrol/WGrphGraphic.h"
#include "graphcontrol/WGrphPrepaForm.h"
#include "graphcontrol/WGrphStatistic.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "graphcontrol/WGrphTraceValue.h"
#include "platform/vcl/VclComCtrls.h"

namespace plotwing {

namespace {

// Ownership stays with the component that made the window; the pointer returned is only a view of
// it as TWForm.
template <class T> TWForm* Built(T& window)
{
    window.RunStep(TFormStep::Build);
    return &window;
}

} // namespace

TControlWindowMakers GraphWindowMakers(TMainGraphFiche& main)
{
    TControlWindowMakers makers;
    makers.about = [](TMainGraphFiche& owner) { return Built(owner.Make<TAboutForm>(owner)); };
    makers.prepaEditor = [](TMainGraphFiche& owner) {
        TPrepaForm& editor = owner.Make<TPrepaForm>(owner);
        // Both callbacks ask the main form for its graph window at each call instead of keeping a
        // pointer, so they cope with one that is replaced or absent.
        editor.SetGraphWindow(TPrepaEditorGraph { [&owner]() -> TNodPrepaGrph* {
                                                     return owner.GraphicForm() != nullptr
                                                         ? owner.GraphicForm()->CurrentPrepa()
                                                         : nullptr;
                                                 },
            [&owner] {
                if (TGraphicForm* graphic = owner.GraphicForm()) graphic->RequestRebuild();
            } });
        return Built(editor);
    };
    makers.traceList = [](TMainGraphFiche& owner) { return Built(owner.Make<TTraceDispoForm>(owner)); };
    makers.statistics = [](TMainGraphFiche& owner) { return Built(owner.Make<TTraceStatisticForm>()); };
    // The value form belongs to the graph window that hosts its grid; the main form's mapper outlives both.
    makers.valueForm = [&main](TValueFormHooks& hooks) {
        hooks.make = [&main](TWForm& owner, TWinControl& host) -> TWForm* {
            TGrphTraceValueForm& values = owner.Make<TGrphTraceValueForm>(main.Paths());
            values.RunStep(TFormStep::Build);
            // Only the grid moves into the host; the form itself stays behind as the object that
            // fill and text are called with.
            values.GridValue.SetParent(&host);
            values.GridValue.SetAlign(TAlign::Client);
            return &values;
        };
        hooks.fill = [](TWForm& form, const graphengine::TWGraph& graph, bool minMax, int interval) {
            if (auto* values = dynamic_cast<TGrphTraceValueForm*>(&form)) values->Fill(graph, minMax, interval);
        };
        hooks.text = [](TWForm& form) -> std::string {
            auto* values = dynamic_cast<TGrphTraceValueForm*>(&form);
            return values != nullptr ? values->ValueText() : std::string();
        };
    };
    return makers;
}

bool ShowTraceDispo(TMainGraphFiche& main)
{
    auto* list = dynamic_cast<TTraceDispoForm*>(main.TraceListForm());
    return list != nullptr && list->SelectTrace();
}

void ShowStatistics(TMainGraphFiche& main, TNodGrphTrace& trace)
{
    if (auto* statistics = dynamic_cast<TTraceStatisticForm*>(main.StatisticsForm())) statistics->ShowFor(trace);
}

} // namespace plotwing
