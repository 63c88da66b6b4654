#pragma once

#include "acxhost/AcxHost.h"

#include <functional>
#include <memory>
#include <string>

// The host's window system, on Qt 6 Widgets: the boxes that ask the operator and tell him why nothing runs, and
// the window the control lives in. Only this folder sees Qt; the control gets the window as an opaque handle
// (the container widget) and shares the host's application object.
//
// The window's loop is Qt's: the control's loop descriptor is watched (a socket notifier) and its next deadline
// armed (a single-shot timer); either calls the control's pump once, after which both are read again. Nothing
// polls.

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

    // Shows the control in a window of that title and inner size and runs the loop until the operator closes
    // it; false, and why, when the control refuses its container or fails its pump.
    [[nodiscard]] bool Run(
        TAcxLoadedControl& control, const std::string& title, int width, int height, std::string& why);

private:
    struct TState;
    explicit TAcxQtHost(std::unique_ptr<TState> state);
    std::unique_ptr<TState> m_state;
};
