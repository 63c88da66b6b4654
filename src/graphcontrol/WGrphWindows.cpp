#include "graphcontrol/WGrphWindows.h"

#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphAbout.h"
#include "graphcontrol/WGrphStatistic.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "graphcontrol/WGrphTraceValue.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

namespace plotwing {

namespace {

template <class T> void FreeWindow(TMainGraphFiche& main)
{
    if (T* window = FindGraphWindow<T>(main)) TWForm::FreeForm(*window);
}

} // namespace

void FreeGraphWindows(TMainGraphFiche& main)
{
    FreeWindow<TTraceStatisticForm>(main);
    FreeWindow<TPrepaForm>(main);
    FreeWindow<TTraceDispoForm>(main);
}

void CreateGraphWindows(TMainGraphFiche& main, TPrepaEditorGraph graph)
{
    FreeGraphWindows(main);
    TPrepaForm& editor = main.Make<TPrepaForm>(main);
    editor.SetGraphWindow(std::move(graph));
    editor.RunStep(TFormStep::Build);
    main.Make<TTraceDispoForm>(main).RunStep(TFormStep::Build);
    main.Make<TTraceStatisticForm>().RunStep(TFormStep::Build);
    // The texts of the windows made now (an apply after the control's start translates nothing else).
    for (TWForm* window : std::initializer_list<TWForm*> { FindGraphWindow<TPrepaForm>(main),
             FindGraphWindow<TTraceDispoForm>(main), FindGraphWindow<TTraceStatisticForm>(main) })
        window->RunStep(TFormStep::Load);
}

TAboutForm& EnsureAboutForm(TMainGraphFiche& main)
{
    if (TAboutForm* about = FindGraphWindow<TAboutForm>(main)) return *about;
    TAboutForm& about = main.Make<TAboutForm>(main);
    about.RunStep(TFormStep::Build);
    about.RunStep(TFormStep::Load);
    return about;
}

void ShowAbout(TMainGraphFiche& main) { EnsureAboutForm(main).Show(); }

void ShowPrepaEditor(TMainGraphFiche& main)
{
    if (!main.EditAllowed()) return;
    if (TPrepaForm* editor = FindGraphWindow<TPrepaForm>(main)) editor->Show();
}

bool ShowTraceDispo(TMainGraphFiche& main)
{
    TTraceDispoForm* list = FindGraphWindow<TTraceDispoForm>(main);
    return list != nullptr && list->SelectTrace();
}

void ShowStatistics(TMainGraphFiche& main, TNodGrphTrace& trace)
{
    if (TTraceStatisticForm* statistics = FindGraphWindow<TTraceStatisticForm>(main)) statistics->ShowFor(trace);
}

TGrphTraceValueForm& CreateValueForm(TComponent& owner, const TPathMapper& paths, TWinControl& valuePanel)
{
    TGrphTraceValueForm& values = owner.Make<TGrphTraceValueForm>(paths);
    values.RunStep(TFormStep::Build);
    values.GridValue.SetParent(&valuePanel);
    values.GridValue.SetAlign(TAlign::Client);
    return values;
}

void ShowValues(TGrphTraceValueForm& values, TComboBox& intervals, const graphengine::TWGraph& graph, bool minMax)
{
    (void)ClampValueInterval(intervals, graph.TimeSquale());
    values.Fill(graph, minMax, intervals.ItemIndex());
}

} // namespace plotwing
