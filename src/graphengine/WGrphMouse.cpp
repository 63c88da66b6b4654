/*
 * Turns the paint box's mouse events into work on the graph: cursor, read-out, curve selection,
 * time window and scale. A press or release goes through TrackMouse, which moves the cursor and
 * may zoom, then HandleMouseButton, which tests the rectangles of the view's layout; a right press
 * alone opens the cursor menu instead. A move goes through TrackMouse, the host's handler,
 * TrackDrag and ShowLegendHint. The constructor wraps the box's paint handler, so the view must
 * have been built first. zoom is set afresh at each tracked event, while zone outlives the release
 * so that a double click can use it.
 */
#include "graphengine/WGrphMouse.h"

#include "kernel/K2Intl.h"
#include "platform/vcl/VclDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace graphengine {

namespace {

// Half-open, as the system's point-in-rectangle test.
bool Inside(const TRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// ExactlyLeft and ExactlyRight both ask for this, so with Shift, Alt or Ctrl held the measuring
// cursor is not drawn and the cursor menu does not open.
bool NoKeys(const TShiftState& s) { return !s.shift && !s.alt && !s.ctrl; }
bool ExactlyLeft(const TShiftState& s) { return NoKeys(s) && s.left && !s.right && !s.middle; }
bool ExactlyRight(const TShiftState& s) { return NoKeys(s) && s.right && !s.left && !s.middle; }

// Times are computed in double and brought back to 32 bits here. The clamp must precede the cast,
// because converting a double outside the target's range is undefined; 3e9 becomes 2147483647.
std::int32_t ClampTime(double t)
{
    // Only NaN differs from itself. std::clamp would pass it on to the cast, so it is turned into
    // 0 first.
    if (!(t == t)) return 0;
    return static_cast<std::int32_t>(std::clamp(
        t, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())));
}

// The navigation each button runs on its release: 1 "|<", 2 "<<", 3 "<", 5 ">", 6 ">>", 7 ">|".
constexpr int kButtonAction[8] = { 0, 1, 2, 3, 0, 4, 5, 6 };

} // namespace

// ---- TWPopUp

TWPopUp::TWPopUp()
    : menu(std::make_unique<TPopupMenu>(nullptr))
{ }

void TWPopUp::Clear() { menu->Items().Clear(); }

void TWPopUp::AddItem(std::string text, bool enabled, bool checked)
{
    TMenuItem& item = menu->Items().Add(std::move(text));
    item.enabled = enabled;
    item.checked = checked;
    // The count after the addition: the first item gets 1, and 0 stays free to mean that nothing
    // was chosen.
    item.tag = int(menu->Items().Count());
}

int TWPopUp::Count() const { return int(menu->Items().Count()); }

void TWPopUp::PopupAt(TPoint screen, TChosen chosen)
{
    // What follows relies on Popup returning after the choice is made: picked is a local that the
    // handlers write and that is read straight after the call.
    if (Count() == 0) return;
    int picked = 0;
    for (std::size_t i = 0; i < menu->Items().Count(); ++i) {
        TMenuItem& item = menu->Items().Item(i);
        item.OnClick = [&picked, &item] { picked = item.tag; };
    }
    menu->Popup(screen.x, screen.y);
    // The items' handlers know this call's locals only: they go before the menu can be shown again.
    for (std::size_t i = 0; i < menu->Items().Count(); ++i) menu->Items().Item(i).OnClick = nullptr;
    // Called last, with the handlers already removed, so the callback may fill and show this menu
    // again.
    if (picked != 0 && chosen) chosen(picked);
}

// ---- the zoom table

bool GraphZoomStep(int scale, TGraphZoom zoom, TGraphZoomStep& step)
{
    struct TRow {
        sGraphTimeSquale inScale;
        std::int32_t inBack; // < 0: the scale stays
        sGraphTimeSquale outScale;
        std::int32_t outBack;
    };
    // Indexed by the scale's number. From the hour, row 2, zooming in gives the quarter hour
    // starting 450 s before the click, half of its 900 s; zooming out gives the half day starting
    // 21600 s before it.
    static constexpr TRow kRows[8] = {
        { eScrTimeMinute, -1, eScrTimeQuartHeure, 450 },
        { eScrTimeMinute, 30, eScrTimeHeure, 1800 },
        { eScrTimeQuartHeure, 450, eScrTimeHalfJour, 21600 },
        { eScrTimeHeure, 1800, eScrTimeJour, 43200 },
        { eScrTimeHalfJour, 21600, eScrTimeSemaine, 302400 },
        { eScrTimeJour, 43200, eScrTimeMois, 1296000 },
        { eScrTimeSemaine, 302400, eScrTimeAnnee, 15768000 },
        { eScrTimeMois, 1296000, eScrTimeAnnee, -1 },
    };
    if (zoom == TGraphZoom::None || scale < 0 || scale > 7) return false;
    const TRow& row = kRows[scale];
    const bool in = zoom == TGraphZoom::In;
    const std::int32_t back = in ? row.inBack : row.outBack;
    // step is not written on a false return, so the caller has to keep its own scale and start.
    if (back < 0) return false;
    step.scale = in ? row.inScale : row.outScale;
    step.back = back;
    return true;
}

// ---- TWGraphMouse

TWGraphMouse::TWGraphMouse(TPaintBox& box, TWGraph& graph, TWGraphView& view)
    : box(box)
    , graph(graph)
    , view(view)
{
    box.OnMouseButtonDown
        = [this](TControl&, TMouseButton button, TShiftState shift, int x, int y) { MouseDown(button, shift, x, y); };
    box.OnMouseUp
        = [this](TControl&, TMouseButton button, TShiftState shift, int x, int y) { MouseUp(button, shift, x, y); };
    box.OnMouseMove = [this](TControl&, TShiftState shift, int x, int y) { MouseMove(shift, x, y); };
    box.OnDblClick = [this] { DblClick(); };
    // Every paint redraws the plot and takes the inverting cursor away: its place is forgotten with it.
    innerPaint = box.OnPaint;
    box.OnPaint = [this](TCanvas& canvas) {
        // drawn keeps its value: with both coordinates at 0 the next DrawCursor has nothing to
        // erase, as the paint has already removed the lines.
        mark.x = 0;
        mark.y = 0;
        if (innerPaint) innerPaint(canvas);
        // DrawInfoLine compares with this count to see how much has been drawn over the paint.
        paintOps = canvas.Ops().size();
    };
    // A handler the host has set stays in place. ownsBusy records which case applies, so that the
    // destructor clears only a handler set here.
    if (!graph.OnBusy) {
        ownsBusy = true;
        graph.OnBusy = [this](bool busy) {
            if (busy)
                busyCursor = SetScreenCursor(kCrHourGlass);
            else
                RestoreScreenCursor(busyCursor);
        };
    }
}

TWGraphMouse::~TWGraphMouse()
{
    // These handlers capture this object, so they must be off the box before it goes. The paint
    // handler found at construction is put back, and the view goes on painting.
    box.OnMouseButtonDown = nullptr;
    box.OnMouseUp = nullptr;
    box.OnMouseMove = nullptr;
    box.OnDblClick = nullptr;
    box.OnPaint = innerPaint;
    if (ownsBusy) graph.OnBusy = nullptr;
    // Destroyed in the middle of a Ctrl-drag, the object would otherwise leave the screen with the
    // sizing cursor.
    if (dragging) RestoreScreenCursor(savedCursor);
}

void TWGraphMouse::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // The menu runs inside this call. Such a press neither moves the measuring cursor nor changes
    // zone.
    if (ExactlyRight(shift)) {
        ShowCursorMenu(box.ClientToScreen({ x, y }));
        MenuTookRelease(button);
        return;
    }
    // Tracking comes first and so works with the curve selected before the press; a press in the
    // legend selects its curve afterwards.
    TrackMouse(shift, x, y, true);
    HandleMouseButton(button, shift, x, y, false);
}

void TWGraphMouse::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    // The system reports a release with the button already let go: the cursor shows only while the left
    // button alone is held.
    switch (button) {
    case TMouseButton::Left:
        shift.left = false;
        break;
    case TMouseButton::Right:
        shift.right = false;
        break;
    case TMouseButton::Middle:
        shift.middle = false;
        break;
    }
    TrackMouse(shift, x, y, false);
    HandleMouseButton(button, shift, x, y, true);
}

void TWGraphMouse::MenuTookRelease(TMouseButton button)
{
    // The release of the press that opened a menu goes to the menu: the box must not think the button still held
    // (a right click alone would then not be one).
    if (button != TMouseButton::Middle) box.UserMouseUp(button == TMouseButton::Left);
}

void TWGraphMouse::MouseMove(TShiftState shift, int x, int y)
{
    TrackMouse(shift, x, y, false);
    if (OnMouseMove) OnMouseMove(box, shift, x, y);
    TrackDrag(x, y);
    ShowLegendHint(x, y);
}

void TWGraphMouse::DblClick()
{
    if (OnDblClick) OnDblClick();
    // A cursor that found no value is no reference.
    if (zone == TGraphMouseZone::Plot && graph.ReadoutValid) {
        // Time and value are taken together. From then on DrawInfoPanel shows the difference from
        // this value beside the cursor's own.
        graph.Reference = graph.Cursor;
        graph.RefSet = true;
    }
}

std::int32_t TWGraphMouse::CursorTime(int x) const
{
    // Truncated toward zero: at 0.9 s per pixel, 3 px right of the plot's edge is 2.7 s and gives
    // the start plus 2. The sum below is made in double, so a far result is clamped rather than
    // overflowing.
    const double offset = std::trunc(double(x - view.Layout().plot.left) * graph.SecPerPixel());
    return ClampTime(offset + double(graph.StartTime()));
}

// The order matters: the time comes from x, a zoom uses that time and ends the call, then the
// value is found, and only then the cursor's place on the box. The mouse's x is not tested against
// the plot, so a position beside it gives a time outside the window.
void TWGraphMouse::TrackMouse(TShiftState shift, int x, int y, bool down)
{
    zoom = TGraphZoom::None;
    const int selected = graph.Selected();
    // Number 0 means no curve is selected, and then neither a read-out nor a reference has a curve
    // to belong to.
    if (selected == 0) {
        graph.ReadoutValid = false;
        graph.RefSet = false;
        return;
    }
    const TRect plot = view.Layout().plot;
    const TGraphListStep* list = graph.List(selected);
    // The top and bottom rows both count as inside. On this return the read-out and the drawn
    // cursor stay as they were.
    if (y < plot.top || y > plot.bottom || list == nullptr || list->Count <= 0) return;
    const TGraphCurve& curve = *graph.Curve(selected);

    graph.ReadoutValid = true;
    readoutUnit = curve.Unit.substr(0, 7);
    graph.Cursor.Time = CursorTime(x);
    if (shift.alt) {
        zoom = shift.shift ? TGraphZoom::Out : TGraphZoom::In;
        box.SetCursor(kCrCross);
    } else {
        box.SetCursor(savedCursor);
    }
    if (down) {
        // Set by a press of whichever button gets here; ChooseScale centres its window on it.
        graph.LastClickTime = graph.Cursor.Time;
        if (zoom != TGraphZoom::None) {
            ZoomAt(graph.Cursor.Time);
            // The window may have moved, so x need no longer stand for the clicked time and no
            // cursor is drawn from it.
            return;
        }
    }

    // DrawCursorAt takes 0 as no horizontal part. A digital curve keeps this 0 and shows the
    // vertical line alone.
    int cursorY = 0;
    bool found = true;
    if (list->Digital) {
        found = list->ValueAt(graph.Cursor, graph.FreeX);
    } else if (graph.FreeY) {
        if (!graph.FreeX) (void)list->ValueAt(graph.Cursor, false);
        // The value at the mouse's height, by the scale the curve is drawn with.
        const double top = curve.ScaleMax > curve.ScaleMin ? curve.ScaleMax : curve.ScaleMin + 1.0;
        // With the plot from 100 to 300, a scale of 0 to 50 and the mouse at 250, the value is 50
        // / 200 * 50 = 12.5. An empty or reversed scale was given a span of 1 above, and a plot
        // without height yields the scale's minimum instead of a division by zero.
        const int height = plot.bottom - plot.top;
        graph.Cursor.Value
            = height > 0 ? (top - curve.ScaleMin) / height * double(plot.bottom - y) + curve.ScaleMin : curve.ScaleMin;
        cursorY = y;
    } else {
        found = list->ValueAt(graph.Cursor, graph.FreeX);
        if (found) cursorY = graph.ValueToY(curve, graph.Cursor.Value);
    }
    // Before the curve's first step there is no value: the read-out shows none rather than the last one read.
    if (!found) graph.ReadoutValid = false;
    // Without FreeX the line stands at the column of the cursor's time, not at the mouse.
    const int cursorX = graph.FreeX ? x : graph.TimeToX(graph.Cursor.Time);
    DrawCursor(ExactlyLeft(shift), cursorX, graph.HorizontalTest, cursorY);
    // Has to follow DrawCursor, since it chooses between the panel alone and a whole paint by what
    // the overlay now holds.
    DrawInfoLine();
}

void TWGraphMouse::ZoomAt(std::int32_t t)
{
    sGraphTimeSquale scale = graph.TimeSquale();
    std::int64_t start = graph.StartTime();
    TGraphZoomStep step;
    if (GraphZoomStep(scale, zoom, step)) {
        scale = step.scale;
        // A click at 100000 while zooming in from the day gives 100000 - 21600 = 78400, which
        // AlignStart then adjusts. The subtraction is in 64 bits because a time near the 32-bit
        // minimum would overflow.
        start = std::int64_t { t } - step.back;
    }
    graph.SetTimeSquale(scale);
    graph.SetStartTime(AlignStart(scale, ClampTime(double(start))));
}

int TWGraphMouse::ButtonAt(int x, int y) const
{
    const TGraphLayout& l = view.Layout();
    for (int i = 1; i <= 7; ++i)
        if (Inside(l.buttons[i], x, y)) return i;
    return 0;
}

// A navigation button acts on its release, and only when the release falls on the button that was
// pressed, so sliding off it cancels. view.PressedButton carries the press over to the release and
// also makes the view draw the button sunken.
void TWGraphMouse::HandleMouseButton(TMouseButton mouseButton, TShiftState shift, int x, int y, bool up)
{
    const TGraphLayout& l = view.Layout();
    if (!up) zone = TGraphMouseZone::None;
    // Read before the release clears it, because the comparison further down still needs it.
    const int pressed = view.PressedButton;
    if (up && pressed != 0) {
        view.PressedButton = 0; // raised again
        box.Invalidate();
    }
    if (Inside(l.bottom, x, y)) {
        const int button = ButtonAt(x, y);
        if (button != 0 && !up) {
            zone = TGraphMouseZone::Buttons;
            // The scale button opens its menu at the press and never becomes PressedButton, so its
            // release does not navigate.
            if (button == 4) {
                ShowScaleMenu(box.ClientToScreen({ x, y }));
                MenuTookRelease(mouseButton);
            } else {
                view.PressedButton = button; // sunken
                box.Invalidate();
            }
        } else if (button != 0 && button == pressed) {
            graph.Navigate(kButtonAction[button], shift.shift);
        }
    } else if (Inside(l.plot, x, y)) {
        if (!up) zone = TGraphMouseZone::Plot;
    } else if (!up) {
        // legendShown is tested first, as a curve that is not shown has only a placeholder
        // rectangle.
        for (int i = 1; i <= kGraphCurveMax; ++i)
            if (l.legendShown[i - 1] && Inside(l.legend[i - 1], x, y)) {
                graph.SelectCurve(i);
                zone = TGraphMouseZone::Legend;
                break;
            }
    }
    if (up) view.PressedButton = 0;
}

void TWGraphMouse::DrawCursorAt(TCanvas& canvas, const TGraphCursorMark& at)
{
    const TRect plot = view.Layout().plot;
    if (at.y != 0) {
        if (at.horizontal) {
            canvas.MoveTo(0, at.y);
            canvas.LineTo(box.Width(), at.y);
        } else {
            // LineTo leaves out its end point, as in GDI, so ending at +4 and -4 makes each arm
            // reach 3 px from the centre.
            canvas.MoveTo(at.x - 3, at.y - 3);
            canvas.LineTo(at.x + 4, at.y + 4);
            canvas.MoveTo(at.x + 3, at.y - 3);
            canvas.LineTo(at.x - 4, at.y + 4);
        }
    }
    if (at.x != 0) {
        canvas.MoveTo(at.x, plot.top);
        canvas.LineTo(at.x, plot.bottom + 10);
    }
}

void TWGraphMouse::DrawCursor(bool show, int x, bool horizontal, int y)
{
    TCanvas& canvas = box.Canvas();
    // This pen mode inverts what lies below, so the same strokes drawn twice restore the pixels.
    // The erasing strokes must match the drawn ones exactly: mark keeps their place and shape, and
    // may change only after the erase.
    canvas.penMode = TPenMode::Not;
    canvas.penColor = kClWhite;
    canvas.penStyle = TPenStyle::Dot;
    canvas.penWidth = 1;
    if (mark.drawn) {
        DrawCursorAt(canvas, mark); // inverted again: erased
        mark.x = x;
        mark.y = y;
        mark.horizontal = horizontal;
    }
    if (show) DrawCursorAt(canvas, mark);
    mark.drawn = show;
    canvas.penMode = TPenMode::Copy;
    canvas.penStyle = TPenStyle::Solid;
}

void TWGraphMouse::DrawInfoLine()
{
    // While the inverting cursor shows, the panel is drawn over the last paint, since a new paint would take the
    // cursor away; the box then shows both at once. Otherwise a paint draws the panel with everything else, as
    // it does after the operator's many moves have piled up drawings over one paint.
    constexpr std::size_t kMaxOverPaint = 4096;
    TCanvas& canvas = box.Canvas();
    if (!canvas.Overlay().empty() && canvas.Ops().size() < paintOps + kMaxOverPaint)
        view.RedrawInfoLine();
    else
        box.Invalidate();
}

void TWGraphMouse::ShowCursorMenu(TPoint screen)
{
    popUp.Clear();
    popUp.AddItem(IntlPick("Curseur X libre|Free X|Cursor X frei|Cursore X libero|Cursor X libre"), true, graph.FreeX);
    popUp.AddItem(IntlPick("Curseur Y libre|Free Y|Cursor Y frei|Cursore Y libero|Cursor Y libre"), true, graph.FreeY);
    popUp.AddItem(IntlPick("Mire horizontal|Horizontal Test|Horizontal Merker|Riferimento orizzontale|Mira horizontal"),
        true, graph.HorizontalTest);
    popUp.PopupAt(screen, [this](int item) { ToggleCursorOption(item); });
}

// The numbers follow the order of AddItem in ShowCursorMenu, so both must change together. Nothing
// is redrawn here; TrackMouse reads the flags at the next event.
void TWGraphMouse::ToggleCursorOption(int item)
{
    switch (item) {
    case 1:
        graph.FreeX = !graph.FreeX;
        break;
    case 2:
        graph.FreeY = !graph.FreeY;
        break;
    case 3:
        graph.HorizontalTest = !graph.HorizontalTest;
        break;
    default:
        break;
    }
}

void TWGraphMouse::ShowScaleMenu(TPoint screen)
{
    popUp.Clear();
    // The item's number is the scale plus 1, which ChooseScale takes off again.
    for (int scale = 0; scale <= 7; ++scale) popUp.AddItem(TimeSqualeName(scale), true, graph.TimeSquale() == scale);
    popUp.PopupAt(screen, [this](int item) { ChooseScale(item); });
}

void TWGraphMouse::ChooseScale(int item)
{
    const sGraphTimeSquale scale = item >= 1 && item <= 8 ? sGraphTimeSquale(item - 1) : eScrTimeJour;
    if (scale != graph.TimeSquale()) {
        zoom = TGraphZoom::None;
        box.SetCursor(savedCursor);
    }
    graph.SetTimeSquale(scale);
    // With a last click at 100000 and a period of 3600 s the window starts at 98200 before
    // alignment.
    const std::int64_t start = std::int64_t { graph.LastClickTime } - TimeSqualePeriod(scale) / 2;
    graph.SetStartTime(AlignStart(scale, ClampTime(double(start))));
    if (graph.OnNavig) graph.OnNavig();
}

void TWGraphMouse::TrackDrag(int x, int y)
{
    // Ctrl alone makes the drag; no mouse button is asked for. The first move with Ctrl only
    // records the origin, and the end is noticed at the first move after the key is let go.
    const TShiftState keys = CurrentShiftState();
    if (!keys.ctrl) {
        if (dragging) {
            dragging = false;
            RestoreScreenCursor(savedCursor);
        }
        return;
    }
    if (!dragging) {
        dragging = true;
        dragOrigin = { x, y };
        savedCursor = SetScreenCursor(kCrSizeWE);
        return;
    }
    DragStep(dragOrigin.x - x, x, y);
}

void TWGraphMouse::DragStep(int d, int x, int y)
{
    // d is positive when the pointer has gone left. From 200 to 206 it is -6 and runs action 4,
    // that of ">", or 5 with Shift; to the left it is 3 or 2. One call makes one step, however far
    // the pointer jumped.
    if (std::abs(d) < 6) return;
    const bool period = CurrentShiftState().shift;
    const int action = d <= 0 ? (period ? 5 : 4) : (period ? 2 : 3);
    graph.Navigate(action, false);
    // The pointer goes back to where the drag began, at its height, so that every further 6 px is one more
    // step; where the display cannot move the pointer, the next step is measured from where it is now.
    if (!SetMousePos(box.ClientToScreen({ dragOrigin.x, y }))) dragOrigin.x = x;
}

void TWGraphMouse::ShowLegendHint(int x, int y)
{
    const TGraphLayout& l = view.Layout();
    std::string hint;
    bool show = false;
    // Away from the legend the loop finds nothing, and the empty hint with show false takes the
    // last one off the box.
    for (int i = 1; i <= kGraphCurveMax; ++i) {
        if (!l.legendShown[i - 1] || !Inside(l.legend[i - 1], x, y)) continue;
        const TGraphCurve& curve = *graph.Curve(i);
        hint = curve.Title;
        if (!curve.Unit.empty()) hint += "\r\n" + IntlPick("Unit\xE9|Unit|Einheit|Unit\xE0|Unidad") + ": " + curve.Unit;
        if (!curve.Memo.empty())
            hint += "\r\n" + IntlPick("Description||Beschreibung|Descrizione|Descripci\xF3n") + ": " + curve.Memo;
        show = true;
        break;
    }
    // Set only when it changes: a hint that shows is not hidden and shown again at every move.
    if (box.Hint() != hint) box.SetHint(hint);
    box.SetShowHint(show);
}

} // namespace graphengine
