#pragma once

#include "graphcontrol/Main.h"

// The graph control's small windows as the main form makes them: the about box, the preparation editor, the
// trace list window, the statistics window and the graph window's value form. GraphWindowMakers gives the main
// form the makers it calls (the about box once, the others at every apply; the value form with each graph); each
// window is a component of the main form, made hidden and built by step 0. The editor reaches the graph window
// through the main form, and the trace list and statistics windows through the entry functions below, each of
// which does nothing when its window is not there.

namespace plotwing {

class TNodGrphTrace;

// The makers of the control's small windows, for TMainGraphFiche::SetWindowMakers.
TControlWindowMakers GraphWindowMakers(TMainGraphFiche& main);

// The window of that class among the main form's components, or none.
template <class T> T* FindGraphWindow(TComponent& main)
{
    for (std::size_t i = 0; i < main.ComponentCount(); ++i)
        if (auto* window = dynamic_cast<T*>(&main.Component(i))) return window;
    return nullptr;
}

// The trace list window, modally; answers whether a trace was chosen (its label and path then in the window).
bool ShowTraceDispo(TMainGraphFiche& main);
// The statistics window of the trace, modally.
void ShowStatistics(TMainGraphFiche& main, TNodGrphTrace& trace);

} // namespace plotwing
