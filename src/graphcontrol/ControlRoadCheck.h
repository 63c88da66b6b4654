#pragma once

#include "platform/vcl/VclControls.h"

#include <functional>
#include <string>

// For the road tests only, which run the control in its host with nobody at the screen: once the graph window
// shows samples of a trace, the control grabs its window into a picture (DORVAN_PLOTWING_TEST_SHOT names the
// PNG file) and prints it into its work folder as the print button does after the printer set-up
// (DORVAN_PLOTWING_TEST_PRINT set), each once. Without either variable nothing happens.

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

private:
    bool m_done = false;
};

} // namespace plotwing
