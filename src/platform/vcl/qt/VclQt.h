#pragma once

#include "platform/vcl/VclBackend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TCustomForm;
class TEventLoop;

// The Qt 6 Widgets backend of the window model: forms and controls are mirrored into widgets, dialogs
// are Qt's, and Qt shares the one event loop of the program. No Qt type leaves this folder: the rest of
// the program sees a TVclBackend.
//
// The loop and Qt, on one thread, with one wait: where Qt's dispatcher is a GLib main context (Linux's
// usual build), the context takes part in the loop's epoll wait (its descriptors are watches, its next
// timer bounds the wait) and its events are dispatched in the pass that finds them ready; an idle tick,
// in which nothing can have changed for Qt, does not ask Qt anything. Inside a loop of Qt's own (a modal
// box, a file dialog, a popup menu, a drag), and wherever Qt's dispatcher is another, Qt waits instead:
// for its own events, for the loop's epoll descriptor through a socket notifier and for the loop's next
// timer through a single-shot timer; whatever wakes it, the loop then runs one pass without waiting.
// Nothing polls.

// Whether a display is there for windows: DISPLAY or WAYLAND_DISPLAY set, or a Qt platform chosen
// (QT_QPA_PLATFORM, "offscreen" in tests).
[[nodiscard]] bool QtDisplayAvailable();

// The backend on the loop; none when Qt cannot open the display.
[[nodiscard]] std::unique_ptr<TVclBackend> CreateQtBackend(TEventLoop& loop);

// The backend of a library living inside a program that runs Qt itself (a control in its host): the program's
// application object is used and the program's loop waits, running this loop's passes as the control asks; none
// when the program has no application object or no screen.
[[nodiscard]] std::unique_ptr<TVclBackend> CreateQtGuestBackend(TEventLoop& loop);
// Shows a form without parent inside a widget of the program (a QWidget*, opaque here) at the form's bounds, or,
// with none, takes it out again, hidden. False when the backend is not Qt's.
bool QtHostForm(TVclBackend& backend, TCustomForm& form, void* widget);

// For tests and for the operator's own checks: what the backend shows of a control.
// Saves an image of the control's widget as PNG; false when it has none or the file cannot be written.
[[nodiscard]] bool QtGrabControl(TVclBackend& backend, TControl& control, const std::string& pngPath);
// The texts (UTF-8) of the widgets below the control's widget: labels, buttons, edits, window titles.
[[nodiscard]] std::vector<std::string> QtWidgetTexts(TVclBackend& backend, TControl& control);
// The pointer's shapes as the model numbers them (kCrCross, ...): the whole screen's (kCrDefault when none is set)
// and the control's widget's (kCrDefault when it has none of its own or no widget).
[[nodiscard]] int QtScreenCursor(TVclBackend& backend);
[[nodiscard]] int QtControlCursor(TVclBackend& backend, TControl& control);
// Paints the control's widget at once, as a paint event of the display would (the model painting first where it
// asks to), for benchmarks of a whole paint; false when the control has no widget.
[[nodiscard]] bool QtPaintNow(TVclBackend& backend, TControl& control);
// Whether the control has a widget and that widget is visible on the display.
[[nodiscard]] bool QtWidgetVisible(TVclBackend& backend, TControl& control);
// The font a control's widget writes its text in (a group box's: its title's), and for a combo box whether its
// drop-down list has been made; false when the control has no widget.
struct TQtWidgetStyle {
    std::string family;
    int pointSize = 0;
    bool bold = false;
    bool dropDownMade = false;
};
[[nodiscard]] bool QtWidgetStyle(TVclBackend& backend, TControl& control, TQtWidgetStyle& style);
// Presses and releases the left mouse button on the control's widget at a point of it, as the operator
// would; false when the control has no widget.
[[nodiscard]] bool QtClickControl(TVclBackend& backend, TControl& control, int x, int y);
// The control's widget as the display shows it, into a picture; false when it has none.
[[nodiscard]] bool QtGrabBitmap(TVclBackend& backend, TControl& control, TBitmap& picture);
// Clicks the tab (counted among the tabs that show) of a page control's tab row, as the operator would;
// false when the control has no tab row or no such tab.
[[nodiscard]] bool QtClickTab(TVclBackend& backend, TControl& pageControl, int tab);
// Presses the button of the open modal box whose text is the caption (UTF-8); false when no box is
// open or it has no such button.
[[nodiscard]] bool QtPressBoxButton(TVclBackend& backend, const std::string& caption);
// Drag and drop as the operator does it, for tests: the drag that the operator would start by pressing
// the mouse on the control at a point and moving it (its data is kept instead of running the platform's
// drag loop); false when the control starts none there.
[[nodiscard]] bool QtStartDrag(TVclBackend& backend, TControl& control, int x, int y);
// The operator's own gesture: the left button pressed on the control at one point, the mouse moved with it
// held to another and let go there. A control that starts a drag there runs the platform's drag (which
// the offscreen platform ends at once); false when the control has no widget.
[[nodiscard]] bool QtMouseDrag(TVclBackend& backend, TControl& control, TPoint from, TPoint to);
// Drops what the last QtStartDrag kept onto a control at a point, through the widget's drag-enter,
// drag-move and drop events; answers whether the widget took the drop.
[[nodiscard]] bool QtDropKeptDrag(TVclBackend& backend, TControl& target, int x, int y);
// Drops files (paths, UTF-8) from outside onto a control at a point; answers whether it took them.
[[nodiscard]] bool QtDropFiles(
    TVclBackend& backend, TControl& target, int x, int y, const std::vector<std::string>& paths);
// Has Qt run a function after a delay (ms) from a timer of its own, or with 0 from an event it posts to
// itself, as its widgets and the window system time their work: Qt's side of the shared wait, for tests.
void QtRunLater(TVclBackend& backend, int ms, std::function<void()> function);
// Whether the system clipboard holds data under a MIME type.
[[nodiscard]] bool QtClipboardHolds(TVclBackend& backend, const std::string& mimeType);
// The wheel turned by notches (positive: away from the operator, up) over a point of the control.
[[nodiscard]] bool QtWheel(TVclBackend& backend, TControl& control, int x, int y, int notches);
// A key pressed and released on the control's widget; answers whether the widget took it.
[[nodiscard]] bool QtPressKey(TVclBackend& backend, TControl& control, TKeyCode key);
// Characters typed one key at a time into the control's widget (a grid's: its cell editor, which must show);
// answers whether every key was taken.
[[nodiscard]] bool QtTypeText(TVclBackend& backend, TControl& control, const std::string& text);
// The scroll bars of a control that scrolls (a tree view): whether the bar shows, its position and
// maximum, and its length in pixels.
enum class TScrollBarKind : std::uint8_t {
    Vertical,
    Horizontal,
};
struct TQtScrollBarState {
    bool shown = false;
    int position = 0;
    int maximum = 0;
    int length = 0;
};
[[nodiscard]] TQtScrollBarState QtScrollBar(TVclBackend& backend, TControl& control, TScrollBarKind kind);
// Presses and releases the left mouse button on the control's scroll bar, at a distance along it from its
// start; false when the bar does not show.
[[nodiscard]] bool QtClickScrollBar(TVclBackend& backend, TControl& control, TScrollBarKind kind, int along);
