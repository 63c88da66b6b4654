#pragma once

#include "graphcontrol/WGrphPrepaForm.h"
#include "graphengine/WGrphDraw.h"

#include <string_view>

class TComboBox;
class TWinControl;

// The graph control's small windows as the main form and the graph window reach them: the trace list, the value
// form, the statistics window, the about box and the preparation editor. Each is a component of the main form,
// found again by its class; each entry function does nothing when its window is not there.
//
// The main form calls CreateGraphWindows at every apply (after its tree exists) and FreeGraphWindows when it frees
// its tree; the about box is made once (EnsureAboutForm) and lives as long as the main form.

namespace plotwing {

class TMainGraphFiche;
class TTraceDispoForm;
class TTraceStatisticForm;
class TAboutForm;
class TGrphTraceValueForm;

// The window of that class among the main form's components, or none.
template <class T> T* FindGraphWindow(TComponent& main)
{
    for (std::size_t i = 0; i < main.ComponentCount(); ++i)
        if (auto* window = dynamic_cast<T*>(&main.Component(i))) return window;
    return nullptr;
}

// Makes the preparation editor, the trace list window and the statistics window, each built at once, with the
// graph window's hooks given to the editor. Frees those of the last apply first.
void CreateGraphWindows(TMainGraphFiche& main, TPrepaEditorGraph graph);
// Frees the windows of the last apply (the statistics window, the editor, the trace list window).
void FreeGraphWindows(TMainGraphFiche& main);
// Makes the about box, built at once, unless it exists.
TAboutForm& EnsureAboutForm(TMainGraphFiche& main);

// The tool bar's entries.
void ShowAbout(TMainGraphFiche& main);
// Shows the editor without being modal; nothing when the page does not allow editing (GRPH 1 or less).
void ShowPrepaEditor(TMainGraphFiche& main);
// The trace list window, modally; answers whether a trace was chosen (its label and path then in the window).
bool ShowTraceDispo(TMainGraphFiche& main);
void ShowStatistics(TMainGraphFiche& main, TNodGrphTrace& trace);

// The value form of a graph window: made hidden and built, its grid moved into the value panel, client-aligned.
// The graph window owns it (and frees it with its graph).
TGrphTraceValueForm& CreateValueForm(TComponent& owner, const TPathMapper& paths, TWinControl& valuePanel);
// The graph window's value table: the interval list moved up to the smallest interval of the graph's scale (with
// a beep), then the value form filled.
void ShowValues(TGrphTraceValueForm& values, TComboBox& intervals, const graphengine::TWGraph& graph, bool minMax);

} // namespace plotwing
