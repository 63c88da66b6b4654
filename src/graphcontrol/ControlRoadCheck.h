#pragma once

#include "platform/vcl/VclControls.h"

#include <functional>
#include <string>

// For the road tests only, which run the control in its host with nobody at the screen: once the graph window
// shows samples of a trace, the control grabs its window into a picture (DORVAN_PLOTWING_TEST_SHOT names the
// PNG file) and prints it into its work folder as the print button does after the printer set-up
// (DORVAN_PLOTWING_TEST_PRINT set), each once. Without either variable nothing happens.
//
// Before the picture, DORVAN_PLOTWING_TEST_WALK=<file> has the graph walked as an operator walks it, through the
// graph box's mouse events: the curve chosen in the legend, a period back and forth with the navigation buttons,
// an Alt+Shift-click zoom out and two Alt-click zooms in on the newest sample's column, then the cursor dragged
// to the oldest sample of the window, double-clicked as the reference, and dragged to the newest, whose read-out
// and difference the picture then shows. The file gets one line per move: what the graph shows after it.

namespace plotwing {

class TMainGraphFiche;

class TControlRoadCheck {
public:
    // What the environment asks.
    static TControlRoadCheck FromEnvironment();

    // Grabs a control's window into a PNG file; false when it cannot.
    using TGrab = std::function<bool(TControl& control, const std::string& pngPath)>;
    // Called after each tick of the control.
    void Tick(TMainGraphFiche& main, const TGrab& grab);

    std::string shotPath;
    bool print = false;
    std::string walkPath;

private:
    bool m_done = false;
};

} // namespace plotwing
