#pragma once

#include "graphengine/WGrphDraw.h"
#include "graphengine/WGrphPaint.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The operator's hands on the trend graph: the navigation buttons of the bottom band, choosing a curve in the
// legend (with its hint), the measuring cursor over the plot and its read-out in the information panel, a
// reference point for differences, zooming by Alt-click, the time-scale and cursor-option menus, and paging
// through time by dragging with Ctrl held. Everything runs on the window thread, from the paint box's events.
namespace graphengine {

// A popup menu built item by item; an item's number is its place (1-based). The chosen item's number goes to
// the callback; nothing is called when the menu is dismissed.
class TWPopUp {
public:
    using TChosen = std::function<void(int item)>;

    TWPopUp();
    // Discards the menu's items.
    void Clear();
    // A disabled item is greyed and cannot be chosen.
    void AddItem(std::string text, bool enabled, bool checked);
    [[nodiscard]] int Count() const;
    // Shows the menu at a screen point, when it has an item.
    void PopupAt(TPoint screen, TChosen chosen);
    [[nodiscard]] TPopupMenu& Menu() { return *menu; }

private:
    std::unique_ptr<TPopupMenu> menu;
};

// Where the last press fell.
enum class TGraphMouseZone : std::uint8_t {
    None,
    Plot,
    Buttons,
    Legend,
};

enum class TGraphZoom : std::uint8_t {
    None,
    In, // Alt-click
    Out, // Alt+Shift-click
};

// One row of the Alt-click zoom: the scale after it and how far before the clicked time the window starts.
// The month and the year go back 15 and 182.5 days, not half of their 31 and 366.
struct TGraphZoomStep {
    sGraphTimeSquale scale = kDefaultTimeSquale;
    std::int32_t back = 0;
};
// False where the scale stays (zooming into the minute, out of the year).
[[nodiscard]] bool GraphZoomStep(int scale, TGraphZoom zoom, TGraphZoomStep& step);

// The measuring cursor's place on the box (0 on an axis: that line is not drawn) and whether it shows.
struct TGraphCursorMark {
    int x = 0;
    int y = 0;
    bool horizontal = false;
    bool drawn = false;
};

class TWGraphMouse {
public:
    // Takes the box's press, release, move and double-click events; the box and the view outlive this object.
    // While the graph loads its curves the screen shows the hourglass, unless the host handles that itself.
    TWGraphMouse(TPaintBox& box, TWGraph& graph, TWGraphView& view);
    ~TWGraphMouse();
    TWGraphMouse(const TWGraphMouse&) = delete;
    TWGraphMouse& operator=(const TWGraphMouse&) = delete;

    // The box's events. Their shift sets carry the buttons held (a release's, the button released too).
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void DblClick();

    // The menus at a screen point, and what choosing their items does.
    void ShowCursorMenu(TPoint screen);
    void ShowScaleMenu(TPoint screen);
    // Item 1..8: the scales from the minute to the year; any other item: the day. The window is centred on the
    // last time clicked in the plot.
    void ChooseScale(int item);
    // Item 1 FreeX, 2 FreeY, 3 HorizontalTest.
    void ToggleCursorOption(int item);

    [[nodiscard]] TGraphMouseZone Zone() const { return zone; }
    [[nodiscard]] TGraphZoom Zoom() const { return zoom; }
    [[nodiscard]] const TGraphCursorMark& CursorMark() const { return mark; }
    // The unit of the selected curve when the read-out was taken.
    [[nodiscard]] const std::string& ReadoutUnit() const { return readoutUnit; }
    [[nodiscard]] bool Dragging() const { return dragging; }
    [[nodiscard]] TPoint DragOrigin() const { return dragOrigin; }
    // The screen cursor a Ctrl-drag replaced (and the box's own outside an Alt-click).
    [[nodiscard]] int SavedCursor() const { return savedCursor; }
    [[nodiscard]] TWPopUp& PopUp() { return popUp; }

    // The host's own handlers, run where the box's would have been.
    TControl::TMouseEvent OnMouseMove;
    TControl::TNotify OnDblClick;

private:
    void TrackMouse(TShiftState shift, int x, int y, bool down);
    void HandleMouseButton(TMouseButton button, TShiftState shift, int x, int y, bool up);
    void MenuTookRelease(TMouseButton button);
    void TrackDrag(int x, int y);
    void DragStep(int d, int x, int y);
    void ShowLegendHint(int x, int y);
    void DrawCursor(bool show, int x, bool horizontal, int y);
    void DrawCursorAt(TCanvas& canvas, const TGraphCursorMark& at);
    void DrawInfoLine();
    void ZoomAt(std::int32_t t);
    [[nodiscard]] std::int32_t CursorTime(int x) const;
    [[nodiscard]] int ButtonAt(int x, int y) const;

    TPaintBox& box;
    TWGraph& graph;
    TWGraphView& view;
    TWPopUp popUp;
    TGraphMouseZone zone = TGraphMouseZone::None;
    TGraphZoom zoom = TGraphZoom::None;
    TGraphCursorMark mark;
    std::string readoutUnit;
    bool dragging = false;
    TPoint dragOrigin;
    int savedCursor = kCrDefault;
    int busyCursor = kCrDefault;
    bool ownsBusy = false;
    TPaintBox::TPaintEvent innerPaint; // the view's
    std::size_t paintOps = 0; // the box's operations of its last paint
};

} // namespace graphengine
