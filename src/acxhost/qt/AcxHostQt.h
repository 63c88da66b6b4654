#pragma once

#include "acxhost/AcxHost.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

// The host's window system, on Qt 6 Widgets: the boxes that ask the operator and tell him why nothing runs, and
// the window the page's controls live in. Only this folder sees Qt; each control gets its container as an opaque
// handle (a widget of its own) and shares the host's application object.
//
// A page's controls share one window, side by side in page order, each in a container of its OBJECT's size, as
// the page lays them out: the page is one view that the operator opens and closes whole, and controls of one
// library may share state across their instances (the operating control's one back form lives in the first
// instance's area and serves the others), so that no control outlives the page it belongs to.
//
// The window's loop is Qt's: each control's loop descriptor is watched (a socket notifier per descriptor) and
// the nearest of their next deadlines armed (a single-shot timer); either pumps every control once, after which
// all are read again. Nothing polls.

// What the tests ask of the window system in place of an operator. The host program takes them from its
// environment (see AcxHost.cpp): they answer the same boxes an operator sees, through their buttons.
struct TAcxWindowHooks {
    // Not empty: every box is answered by pressing the button of that caption ("Yes", "No"; a box of one
    // button has that one pressed).
    std::string answer;
    // Called once the window shows and the control has pumped once: the window's title and inner size.
    std::function<void(const std::string& title, int width, int height)> shown;
    // The window, grabbed as PNG at that moment.
    std::string shotPath;
    // The window is closed at that moment (as the operator closes it).
    bool closeWhenShown = false;
    // Not 0: "that moment" comes only once the controls have run that long in the window (their start ticks).
    int runMs = 0;
};

// A control and the side of its container.
struct TAcxShownControl {
    TAcxLoadedControl* control;
    int width;
    int height;
};

class TAcxQtHost {
public:
    // The application object on the display; nothing when no display can be opened. `argc` and `argv` must
    // outlive the host.
    static std::unique_ptr<TAcxQtHost> Open(int& argc, char** argv, TAcxWindowHooks hooks);
    ~TAcxQtHost();
    TAcxQtHost(const TAcxQtHost&) = delete;
    TAcxQtHost& operator=(const TAcxQtHost&) = delete;

    // What the hooks do once the window shows (a test's report, which knows the control).
    void WhenShown(std::function<void(const std::string&, int, int)> shown, bool close);

    // Asks and tells through boxes (and on stderr for the refusals).
    TAcxOperator& Operator();

    // Shows the controls in one window of that title, side by side in their containers, and runs the loop until
    // the operator closes it; false, and why, when a control refuses its container or fails its pump (the
    // window then closes).
    [[nodiscard]] bool Run(std::span<const TAcxShownControl> controls, const std::string& title, std::string& why);

private:
    struct TState;
    explicit TAcxQtHost(std::unique_ptr<TState> state);
    std::unique_ptr<TState> m_state;
};
