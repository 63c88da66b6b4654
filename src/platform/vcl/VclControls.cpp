/*
 * Keeps two trees at once: owners hold their components through unique pointers, while parents
 * list the controls laid out inside them without holding them. Most setters follow one path:
 * return when nothing changes, store the value, tell the backend through Changed, then realign the
 * parent or run hooks and handlers. Destructors mark the object as dying before they unlink it,
 * which silences those notifications. Canvases do not draw; they record operations for a backend
 * to replay. Forms add the focus record, placement on first show, and the closing and modal
 * sequence.
 */
#include "platform/vcl/VclControls.h"

#include "platform/os/Check.h"
#include "platform/vcl/VclApplication.h"

#include <algorithm>
#include <cctype>

namespace {

// Compares byte by byte. The casts to unsigned char are needed because std::tolower is undefined
// for negative values, which a plain char above 127 may give.
bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A limit of zero or less means no limit. The minimum is applied last, so it wins over a smaller
// maximum: value 50 with minimum 80 and maximum 60 gives 80.
int Limited(int value, int minimum, int maximum)
{
    if (maximum > 0 && value > maximum) value = maximum;
    if (minimum > 0 && value < minimum) value = minimum;
    return value;
}

} // namespace

// ---- TComponent ----

TComponent::TComponent(TComponent* owner)
    : m_owner(owner)
{ }

// For a form the list is already empty here, because its own destructor calls DestroyComponents
// earlier, while the form part still exists.
TComponent::~TComponent()
{
    m_destroying = true;
    DestroyComponents();
}

void TComponent::DestroyComponents()
{
    // Last made first; a component freed here may free others of ours (a parent frees its
    // children), so the list is re-read after every free.
    while (!m_owned.empty()) {
        // The component leaves the list before its destructor runs, so code called from there sees
        // a consistent list. With m_held cleared, its Free answers false instead of freeing it
        // twice. Its m_owner stays set, so it can still find the application by walking up.
        std::unique_ptr<TComponent> last = std::move(m_owned.back());
        m_owned.pop_back();
        last->m_held = false;
        last.reset();
    }
}

// Takes over ownership. An owner passed to the constructor is only a link; m_held becomes true
// here, and Free works only from then on. A component made without an owner is accepted too and
// gets this one.
void TComponent::InsertComponent(std::unique_ptr<TComponent> component)
{
    Check(component != nullptr, "inserting no component");
    Check(!component->m_held, "component already has an owner");
    Check(component->m_owner == nullptr || component->m_owner == this, "component made for another owner");
    component->m_owner = this;
    component->m_held = true;
    m_owned.push_back(std::move(component));
}

// Hands the component back to the caller with its owner link cleared, so it can then be inserted
// into any other component. The search is by address and covers direct components only.
std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent& component)
{
    const auto found = std::find_if(m_owned.begin(), m_owned.end(),
        [&](const std::unique_ptr<TComponent>& owned) { return owned.get() == &component; });
    Check(found != m_owned.end(), "removing a component this one does not own");
    std::unique_ptr<TComponent> taken = std::move(*found);
    m_owned.erase(found);
    taken->m_held = false;
    taken->m_owner = nullptr;
    return taken;
}

// The component is already off the list and has no owner when its destructor runs, so its
// Application lookup ends at TApplication::Current.
void TComponent::FreeComponent(TComponent& component) { RemoveComponent(component).reset(); }

// False means no component holds this one, so nothing was freed and its holder stays responsible.
// After true the object is gone and must not be touched.
bool TComponent::Free()
{
    if (!m_held) return false;
    m_owner->FreeComponent(*this);
    return true;
}

// Searches only the components held directly, in insertion order, so the first of two equal names
// wins. The early return keeps an empty name from matching an unnamed component.
TComponent* TComponent::FindComponent(std::string_view name) const
{
    if (name.empty()) return nullptr;
    for (const auto& owned : m_owned)
        if (SameTextIgnoringCase(owned->Name(), name)) return owned.get();
    return nullptr;
}

// The walk starts with this component, so an application finds itself. A component outside any
// application's owner chain falls back to the current one, which may be null.
TApplication* TComponent::Application() const
{
    for (const TComponent* walk = this; walk != nullptr; walk = walk->m_owner)
        if (auto* application = dynamic_cast<TApplication*>(const_cast<TComponent*>(walk))) return application;
    return TApplication::Current();
}

// ---- TControl ----

TControl::TControl(TComponent* owner)
    : TComponent(owner)
{ }

// The top form is looked up while m_parent is still set, since the walk depends on it. The control
// leaves the parent's list before the realign, so its siblings can take over the space.
TControl::~TControl()
{
    MarkDestroying();
    if (TVclBackend* backend = Backend()) backend->ControlDestroyed(*this);
    if (m_parent != nullptr) {
        if (TCustomForm* form = TopForm()) form->ForgetControl(*this);
        m_parent->RemoveControl(*this);
        if (m_align != TAlign::None) m_parent->Realign();
        m_parent = nullptr;
    }
}

// Null when there is no application; callers must test the answer.
TVclBackend* TControl::Backend() const
{
    TApplication* application = Application();
    return application ? &application->Backend() : nullptr;
}

// Without a backend, the offsets of this control and all its parents are added up.
TPoint TControl::ClientToScreen(TPoint at)
{
    if (TVclBackend* backend = Backend()) return backend->ClientToScreen(*this, at);
    for (const TControl* control = this; control != nullptr; control = control->Parent()) {
        at.x += control->Left();
        at.y += control->Top();
    }
    return at;
}

// The default sums the positions up to and including the outermost control. Point (1, 1) in a
// button at (10, 5) on a form at (100, 200) gives (111, 206).
TPoint TVclBackend::ClientToScreen(TControl& control, TPoint at)
{
    for (const TControl* place = &control; place != nullptr; place = place->Parent()) {
        at.x += place->Left();
        at.y += place->Top();
    }
    return at;
}

// Silent once destruction has begun, so a backend gets no change notice for a control it has been
// told is gone.
void TControl::Changed(TControlChange what)
{
    if (Destroying()) return;
    if (TVclBackend* backend = Backend()) backend->ControlChanged(*this, what);
}

// Moves the control from one parent's list to the other's; null only detaches it. Ownership is
// untouched.
void TControl::SetParent(TWinControl* parent)
{
    if (parent == m_parent) return;
    Check(parent != this, "a control cannot be its own parent");
    // A cycle in the parent links would make every upward walk, such as TopForm or Showing, run
    // forever.
    if (auto* self = dynamic_cast<TWinControl*>(this))
        Check(parent == nullptr || !self->ContainsControl(*parent), "a control cannot be parented below itself");
    if (m_parent != nullptr) {
        // The form must forget the focus before the link is cut, because TopForm climbs through
        // m_parent. The old parent is realigned only after it no longer lists this control.
        if (TCustomForm* form = TopForm()) form->ForgetControl(*this);
        TWinControl* old = m_parent;
        old->RemoveControl(*this);
        m_parent = nullptr;
        if (m_align != TAlign::None) old->Realign();
    }
    m_parent = parent;
    if (m_parent != nullptr) {
        m_parent->InsertControl(*this);
        if (m_align != TAlign::None) m_parent->Realign();
    }
    Changed(TControlChange::Parent);
}

// The nearest form, which may be the control itself.
TCustomForm* TControl::ParentForm()
{
    for (TControl* walk = this; walk != nullptr; walk = walk->m_parent)
        if (auto* form = dynamic_cast<TCustomForm*>(walk)) return form;
    return nullptr;
}

// The outermost form. Focus is recorded there, so a form embedded in another shares that form's
// single active control.
TCustomForm* TControl::TopForm()
{
    TCustomForm* top = nullptr;
    for (TControl* walk = this; walk != nullptr; walk = walk->m_parent)
        if (auto* form = dynamic_cast<TCustomForm*>(walk)) top = form;
    return top;
}

// Applies the constraints, stores the bounds, then notifies the backend, the parent's layout, the
// own layout and OnResize in that order. A pure move skips the last two.
void TControl::SetBounds(int left, int top, int width, int height)
{
    width = std::max(0, Limited(width, m_constraints.minWidth, m_constraints.maxWidth));
    height = std::max(0, Limited(height, m_constraints.minHeight, m_constraints.maxHeight));
    const TRect bounds { left, top, left + width, top + height };
    // This return also ends the recursion with Realign: a child already placed where the layout
    // wants it causes no further work.
    if (bounds == m_bounds) return;
    // Must be computed before m_bounds is overwritten, as it compares with the old size.
    const bool resized = bounds.Width() != m_bounds.Width() || bounds.Height() != m_bounds.Height();
    m_bounds = bounds;
    Changed(TControlChange::Bounds);
    if (m_parent != nullptr && m_align != TAlign::None) m_parent->Realign();
    if (resized) {
        BoundsChanged();
        if (OnResize) OnResize();
    }
}

// Passing the current bounds through SetBounds again applies the new limits at once; when they
// already fit, nothing is notified.
void TControl::SetConstraints(const TSizeConstraints& constraints)
{
    m_constraints = constraints;
    SetBounds(Left(), Top(), Width(), Height());
}

// The parent realigns even when the new value is None, because the siblings may then use the space
// given up. The control itself keeps its last bounds.
void TControl::SetAlign(TAlign align)
{
    if (align == m_align) return;
    m_align = align;
    if (m_parent != nullptr) m_parent->Realign();
}

// Realign skips hidden children, so both showing and hiding an aligned control changes the room
// left for its siblings.
void TControl::SetVisible(bool visible)
{
    if (visible == m_visible) return;
    m_visible = visible;
    Changed(TControlChange::Visible);
    if (m_parent != nullptr && m_align != TAlign::None) m_parent->Realign();
}

// The control's own flag is not enough: one hidden parent anywhere up the chain hides it.
bool TControl::Showing() const
{
    for (const TControl* walk = this; walk != nullptr; walk = walk->m_parent)
        if (!walk->m_visible) return false;
    return true;
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Changed(TControlChange::Enabled);
}

// The backend hears of the new text before the TextChanged hook of a derived class runs.
void TControl::SetText(std::string text)
{
    if (text == m_text) return;
    m_text = std::move(text);
    Changed(TControlChange::Text);
    TextChanged();
}

// A hint change is reported to the backend as a Text change, but does not run TextChanged.
void TControl::SetHint(std::string hint)
{
    if (hint == m_hint) return;
    m_hint = std::move(hint);
    Changed(TControlChange::Text);
}

void TControl::SetColor(TColor color)
{
    if (color == m_color) return;
    m_color = color;
    Changed(TControlChange::Style);
}

void TControl::SetFont(const TFont& font)
{
    if (font == m_font) return;
    m_font = font;
    Changed(TControlChange::Style);
}

void TControl::Click()
{
    if (OnClick) {
        // The handler may free this control: it runs on a copy.
        const TNotify handler = OnClick;
        // Nothing after this call may use a member, since the control may no longer exist.
        handler();
    }
}

// Only the operator's click is filtered by enabled and showing; a direct call to Click runs the
// handler regardless.
void TControl::UserClick()
{
    if (!Enabled() || !Showing()) return;
    Click();
}

// Unlike clicks and drags, moves are reported for a disabled control too.
void TControl::UserMouseMove(int x, int y, TShiftState shift)
{
    if (!Showing() || !OnMouseMove) return;
    const TMouseEvent handler = OnMouseMove;
    handler(*this, shift, x, y);
}

// Without a handler the drag is refused. As in Click, a copy of the handler runs, so replacing or
// freeing the original during the call does no harm.
bool TControl::UserStartDrag(int x, int y)
{
    if (!Enabled() || !Showing() || !OnStartDrag) return false;
    const TDragPointEvent handler = OnStartDrag;
    return handler(x, y);
}

bool TControl::UserDragOver(int x, int y)
{
    if (!Enabled() || !Showing() || !OnDragOver) return false;
    const TDragPointEvent handler = OnDragOver;
    return handler(x, y);
}

bool TControl::UserDragDrop(int x, int y)
{
    // The drop is asked again: what was under the mouse may have changed since the last move.
    if (!UserDragOver(x, y) || !OnDragDrop) return false;
    const TDropEvent handler = OnDragDrop;
    handler(x, y);
    // True means the drop was delivered; the drop handler has no say in the answer.
    return true;
}

// An empty list of names is refused before the handler is asked.
bool TControl::UserDropFiles(int x, int y, const std::vector<std::string>& names)
{
    if (!Enabled() || !Showing() || !OnFilesDropped || names.empty()) return false;
    const TFilesDropEvent handler = OnFilesDropped;
    return handler(x, y, names);
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner)
    : TControl(owner)
{ }

// Focus is dropped here because the object is still a TWinControl, so ForgetControl can also
// recognise an active control deeper inside. In ~TControl that cast no longer succeeds.
TWinControl::~TWinControl()
{
    MarkDestroying();
    if (TCustomForm* form = TopForm()) form->ForgetControl(*this);
    // A parent frees the children it lists, through their owners; a child that no component owns
    // belongs to whoever holds it and is only let go.
    while (!m_controls.empty()) {
        // Each pass shortens m_controls, since both freeing the child and clearing its parent
        // remove it from the list. The realigns this triggers return at once because this control
        // is marked as dying.
        TControl& child = *m_controls.back();
        if (!child.Free()) child.SetParent(nullptr);
    }
}

// A control counts as containing itself; SetParent and SetFocus rely on that.
bool TWinControl::ContainsControl(const TControl& control) const
{
    for (const TControl* walk = &control; walk != nullptr; walk = walk->Parent())
        if (walk == this) return true;
    return false;
}

// Children are appended, and Realign places those with the same alignment in this order, so the
// first added lies nearest the edge.
void TWinControl::InsertControl(TControl& control) { m_controls.push_back(&control); }

void TWinControl::RemoveControl(TControl& control) { std::erase(m_controls, &control); }

void TWinControl::BoundsChanged() { Realign(); }

// Derived controls override this to keep part of their client area away from aligned children.
TRect TWinControl::AlignArea() const { return TRect { 0, 0, ClientWidth(), ClientHeight() }; }

// Children take strips from the remaining area: top and bottom over the full width, then left and
// right between them, then client. In a 300 by 200 area, a top child 30 high and a left child 80
// wide leave the client child 220 by 170 at (80, 30).
void TWinControl::Realign()
{
    // Placing a child calls back into this method through SetBounds; the flag stops that nested
    // layout.
    if (m_aligning || Destroying()) return;
    m_aligning = true;
    const TRect area = AlignArea();
    int left = area.left;
    int top = area.top;
    int right = area.right;
    int bottom = area.bottom;
    // A copy is walked because handlers run by SetBounds may change m_controls during the loop.
    const std::vector<TControl*> children = m_controls;
    auto place
        = [](TControl& child, int x, int y, int w, int h) { child.SetBounds(x, y, std::max(0, w), std::max(0, h)); };
    for (TAlign pass : { TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client }) {
        for (TControl* child : children) {
            if (child->Align() != pass || !child->Visible()) continue;
            switch (pass) {
            case TAlign::Top:
                place(*child, left, top, right - left, child->Height());
                // The height is read again after placing, since constraints may have changed what
                // was asked for.
                top += child->Height();
                break;
            case TAlign::Bottom:
                place(*child, left, bottom - child->Height(), right - left, child->Height());
                bottom -= child->Height();
                break;
            case TAlign::Left:
                place(*child, left, top, child->Width(), bottom - top);
                left += child->Width();
                break;
            case TAlign::Right:
                place(*child, right - child->Width(), top, child->Width(), bottom - top);
                right -= child->Width();
                break;
            case TAlign::Client:
                // The area is not reduced here, so several client children lie on top of each
                // other.
                place(*child, left, top, right - left, bottom - top);
                break;
            case TAlign::None:
                break;
            }
        }
    }
    m_aligning = false;
}

// Moves the focus and tells the controls whose subtree loses or gains it. Going from edit A in
// panel P to edit B in panel Q of one form runs OnExit for A and P, then OnEnter for Q and B.
void TWinControl::SetFocus()
{
    TCustomForm* form = TopForm();
    if (form == nullptr) return;
    TWinControl* old = form->m_activeControl;
    if (old == this) return;
    // Stored before any handler runs, so OnExit and OnEnter already see the new active control.
    form->m_activeControl = this;
    // Leave from the inside out up to the common ancestor, enter from the outside in.
    std::vector<TWinControl*> leaving;
    for (TWinControl* walk = old; walk != nullptr && !walk->ContainsControl(*this); walk = walk->Parent())
        leaving.push_back(walk);
    std::vector<TWinControl*> entering;
    for (TWinControl* walk = this; walk != nullptr && (old == nullptr || !walk->ContainsControl(*old));
         walk = walk->Parent())
        entering.push_back(walk);
    for (TWinControl* control : leaving)
        if (control->OnExit) {
            const TNotify handler = control->OnExit;
            handler();
        }
    // With no earlier focus the entering chain reaches up to the top form, which is left out here;
    // an embedded form does get its OnEnter.
    for (auto walk = entering.rbegin(); walk != entering.rend(); ++walk)
        if ((*walk)->OnEnter && *walk != form) {
            const TNotify handler = (*walk)->OnEnter;
            handler();
        }
}

bool TWinControl::Focused()
{
    TCustomForm* form = TopForm();
    return form != nullptr && form->m_activeControl == this;
}

// ---- TCanvas ----

TSize TCanvas::TextExtent(std::string_view text) const
{
    TApplication* application = m_control.Application();
    // Without an application there is no backend to measure text, and the size is empty.
    if (application == nullptr) return {};
    return application->Backend().TextExtent(font, text);
}

// Records an operation with a snapshot of the current pen, brush and font, so later changes to
// them do not alter it. The caller fills in the remaining fields before recording again.
TCanvasOp& TCanvas::Add(TCanvasOpKind kind, const TRect& rect)
{
    // At the limit the whole recording is dropped. The points and the overlay must go with it,
    // because operations refer to points by index.
    if (m_ops.size() >= kMaxOps) {
        m_ops.clear();
        m_points.clear();
        m_overlay.clear();
        m_paintPoints = 0;
    }
    TCanvasOp& op = m_ops.emplace_back();
    op.kind = kind;
    op.rect = rect;
    op.brushColor = brushColor;
    op.brushClear = brushClear;
    op.penColor = penColor;
    // The width is stored in one byte: 0 becomes 1, and 300 becomes 255.
    op.penWidth = static_cast<std::uint8_t>(std::clamp(penWidth, 1, 255));
    op.penStyle = penStyle;
    op.penMode = penMode;
    op.font = font;
    return op;
}

namespace {

// Points are compared through their indices in the shared list, so both operations must already
// have their points there. Colour is not compared.
bool SameInversion(const TCanvasOp& a, const TCanvasOp& b, const std::vector<TPoint>& points)
{
    if (a.kind != b.kind || a.rect != b.rect || a.penWidth != b.penWidth || a.penStyle != b.penStyle
        || a.count != b.count)
        return false;
    for (std::uint32_t i = 0; i < a.count; ++i)
        if (points[a.first + i] != points[b.first + i]) return false;
    return true;
}

} // namespace

// A clear brush fills nothing, so no operation is recorded.
void TCanvas::FillRect(const TRect& rect)
{
    if (!brushClear) Add(TCanvasOpKind::FillRect, rect);
}

void TCanvas::FrameRect(const TRect& rect) { Add(TCanvasOpKind::FrameRect, rect); }

void TCanvas::TextOut(int x, int y, std::string_view text)
{
    TCanvasOp& op = Add(TCanvasOpKind::TextOut, {});
    op.at = { x, y };
    op.text = text;
}

void TCanvas::TextRect(const TRect& rect, int x, int y, std::string_view text)
{
    TCanvasOp& op = Add(TCanvasOpKind::TextRect, rect);
    op.at = { x, y };
    op.text = text;
}

void TCanvas::DrawEdge(const TRect& rect, TEdge edge, std::uint8_t sides)
{
    TCanvasOp& op = Add(TCanvasOpKind::DrawEdge, rect);
    op.edge = edge;
    op.sides = sides;
}

void TCanvas::DrawCheckBox(const TRect& rect, bool checked, bool enabled)
{
    TCanvasOp& op = Add(TCanvasOpKind::DrawCheckBox, rect);
    op.checked = checked;
    op.enabled = enabled;
}

void TCanvas::LineTo(int x, int y)
{
    const TPoint points[] = { m_penAt, { x, y } };
    // Inverting lines go through Polyline to take part in its overlay; it also moves the pen.
    if (penMode == TPenMode::Not) {
        Polyline(points);
        return;
    }
    // The rectangle carries the start and end points unsorted: a line from (50, 40) to (10, 20)
    // gives left 50 and right 10.
    TCanvasOp& op = Add(TCanvasOpKind::Line, { m_penAt.x, m_penAt.y, x, y });
    op.at = { x, y };
    m_penAt = { x, y };
}

void TCanvas::Polyline(std::span<const TPoint> points)
{
    if (points.empty()) return;
    // The pen moves to the last point even when the line is then dropped for having one point or
    // exceeding the point limit.
    m_penAt = points.back();
    if (points.size() < 2 || m_points.size() + points.size() > kMaxPoints) return;
    if (penMode == TPenMode::Not) {
        // The overlay: the same inversion drawn again undoes the first.
        TCanvasOp op;
        op.kind = TCanvasOpKind::Polyline;
        op.penColor = penColor;
        op.penWidth = static_cast<std::uint8_t>(std::clamp(penWidth, 1, 255));
        op.penStyle = penStyle;
        op.penMode = TPenMode::Not;
        op.first = static_cast<std::uint32_t>(m_points.size());
        op.count = static_cast<std::uint32_t>(points.size());
        // The new points are added before the search, because SameInversion reads both lines from
        // m_points.
        m_points.insert(m_points.end(), points.begin(), points.end());
        bool undone = false;
        for (auto it = m_overlay.begin(); it != m_overlay.end(); ++it)
            if (SameInversion(*it, op, m_points)) {
                m_overlay.erase(it);
                undone = true;
                break;
            }
        // With 10 paint points and lines A at 10 and B at 12, two points each, drawing A again
        // adds points at 14. A leaves the overlay and the list is cut to 14, since B still uses
        // its indices. Once B is undone too, it is cut to 10.
        if (undone) {
            // Nothing shows any more of the points past the paint's own: they are given back.
            m_points.resize(m_overlay.empty() ? m_paintPoints : op.first);
        } else if (m_overlay.size() < kMaxOps) {
            m_overlay.push_back(op);
        }
        // Overlay changes notify the backend themselves; ordinary recorded operations do not.
        m_control.Changed(TControlChange::State);
        return;
    }
    TCanvasOp& op = Add(TCanvasOpKind::Polyline, {});
    // Read only after Add, which may have emptied m_points; an index taken earlier could point
    // past the end.
    op.first = static_cast<std::uint32_t>(m_points.size());
    op.count = static_cast<std::uint32_t>(points.size());
    m_points.insert(m_points.end(), points.begin(), points.end());
    m_paintPoints = m_points.size();
}

void TCanvas::Ellipse(const TRect& rect) { Add(TCanvasOpKind::Ellipse, rect); }

void TCanvas::SetClipRect(const TRect& rect) { Add(TCanvasOpKind::Clip, rect); }

// The operation shares the picture and so keeps it alive; a null picture records nothing.
void TCanvas::StretchDraw(const TRect& rect, const std::shared_ptr<const TBitmap>& picture)
{
    if (!picture) return;
    Add(TCanvasOpKind::StretchDraw, rect).picture = picture;
}

void TCanvas::CopyRect(const TRect& dest, const TCanvasImage& image, const TRect& source)
{
    TCanvasOp& op = Add(TCanvasOpKind::CopyRect, dest);
    op.source = source;
    // The image is copied, so drawing on its source later does not change what was recorded.
    op.image = std::make_shared<const TCanvasImage>(image);
}

// On refusal the old size and drawing stay. The area limit is separate from the side limit: 8192
// by 2048 just fits, 8192 by 8192 does not. Negative sizes are rejected before the casts would
// turn them into huge values.
bool TBitmapCanvas::SetSize(int width, int height)
{
    constexpr int kMaxSide = 8192;
    constexpr std::size_t kMaxPixels = 16u * 1024 * 1024;
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide
        || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels)
        return false;
    m_image.width = width;
    m_image.height = height;
    BeginPaint();
    return true;
}

// Refreshes one stored image from the current recording. The reference stays tied to this canvas,
// and the next call overwrites its contents.
const TCanvasImage& TBitmapCanvas::Image()
{
    m_image.ops = Ops();
    m_image.points = Points();
    return m_image;
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* owner)
    : TWinControl(owner)
    , m_canvas(*this)
{
    // The base setter is named explicitly, so a form starts hidden without passing through its own
    // placement and show or hide events.
    TControl::SetVisible(false);
    SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm()
{
    // Dying controls call ForgetControl on this form, so they must go while its members still
    // exist; the base destructor would be too late.
    MarkDestroying();
    // The controls of a form go before the application forgets the form.
    DestroyComponents();
    if (TApplication* application = Application()) application->FormDestroyed(*this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style)
{
    if (style == m_borderStyle) return;
    m_borderStyle = style;
    Changed(TControlChange::Style);
}

// Clears the focus when the control is the active one or contains it, which would otherwise leave
// a dangling pointer. No OnExit runs.
void TCustomForm::ForgetControl(const TControl& control)
{
    if (m_activeControl != nullptr
        && (m_activeControl == &control
            || (dynamic_cast<const TWinControl*>(&control)
                && static_cast<const TWinControl&>(control).ContainsControl(*m_activeControl))))
        m_activeControl = nullptr;
}

// Runs its placement once; later shows keep wherever the form has been moved. A 320 by 240 form
// centred on a 1920 by 1080 screen lands at (800, 420).
void TCustomForm::PlaceOnFirstShow()
{
    if (m_placed) return;
    m_placed = true;
    if (Parent() != nullptr) return; // an embedded form lies where its parent puts it
    TApplication* application = Application();
    if (application == nullptr) return;
    TRect area { 0, 0, application->ScreenSize().width, application->ScreenSize().height };
    switch (m_position) {
    case TPosition::Designed:
        return;
    case TPosition::MainFormCenter:
        // Without another main form to centre on, the area remains the whole screen.
        if (TCustomForm* main = application->MainForm(); main != nullptr && main != this) area = main->BoundsRect();
        break;
    case TPosition::ScreenCenter:
        break;
    }
    SetBounds(area.left + (area.Width() - Width()) / 2, area.top + (area.Height() - Height()) / 2, Width(), Height());
}

void TCustomForm::SetVisible(bool visible)
{
    if (visible == Visible()) return;
    // Placed before it becomes visible, so it does not first appear at its old position.
    if (visible) PlaceOnFirstShow();
    TControl::SetVisible(visible);
    const TNotify& event = visible ? OnShow : OnHide;
    if (event) {
        const TNotify handler = event;
        handler();
    }
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery) {
        const TCloseQueryEvent handler = OnCloseQuery;
        handler(canClose);
    }
    return canClose;
}

// Asks OnCloseQuery, then lets OnClose choose the action. False means the form stays open.
bool TCustomForm::Close()
{
    if (m_inModal) {
        // Closing a modal form ends it with Cancel; ShowModal hides it.
        if (!CloseQuery()) return false;
        // Only the result is set, and OnClose is not asked; the form is still visible when this
        // returns.
        m_modalResult = TModalResult::Cancel;
        return true;
    }
    if (!CloseQuery()) return false;
    TCloseAction action = TCloseAction::Hide;
    if (OnClose) {
        const TCloseEvent handler = OnClose;
        handler(action);
    }
    if (action == TCloseAction::None) return false;
    TApplication* application = Application();
    // Determined before the action runs, because hiding calls handlers.
    const bool isMain = application != nullptr && application->MainForm() == this;
    switch (action) {
    case TCloseAction::Hide:
    case TCloseAction::Minimize:
        Hide();
        break;
    case TCloseAction::Free:
        Hide();
        // Freeing is put off because the close may have been started by a handler of this very
        // form.
        Release();
        break;
    case TCloseAction::None:
        break;
    }
    if (isMain) application->Terminate();
    return true;
}

// Hands the form to the application to be freed later, so the caller may still use it on return.
void TCustomForm::Release()
{
    TApplication* application = Application();
    Check(application != nullptr, "releasing a form without an application");
    application->ReleaseLater(*this);
}

TModalResult TCustomForm::ShowModal()
{
    Check(!m_inModal, "form shown modally twice");
    TApplication* application = Application();
    Check(application != nullptr, "modal form without an application");
    // The old result is cleared and the modal flag set before Show, so a Close called from OnShow
    // already takes the modal path and its Cancel is not wiped.
    m_modalResult = TModalResult::None;
    m_inModal = true;
    Show();
    const TModalResult result = application->Backend().ShowModal(*this);
    // The flag is cleared before Hide, so OnHide sees a form that is no longer modal. The local
    // copy is returned, whatever that handler does to m_modalResult.
    m_inModal = false;
    m_modalResult = result;
    Hide();
    return result;
}
