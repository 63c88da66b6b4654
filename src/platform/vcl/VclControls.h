#pragma once

#include "platform/vcl/VclBackend.h"
#include "platform/vcl/VclTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TApplication;
class TWinControl;
class TCustomForm;

// The root of the window model. A component owns the components made with it as owner and frees
// them, last made first, when it is freed; it never frees anything it does not own. Ownership is
// explicit: Make<T>(...) builds a T owned by this component and answers a reference to it.
class TComponent {
public:
    // owner: the component that will own this one (Make passes it so that constructors can reach
    // their owner and its application); the owner takes it in Make or InsertComponent. A component
    // that nobody will own is made with nullptr.
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Builds a T(this, args...) owned by this component.
    template <class T, class... Args> T& Make(Args&&... args)
    {
        auto made = std::make_unique<T>(this, std::forward<Args>(args)...);
        T& ref = *made;
        InsertComponent(std::move(made));
        return ref;
    }
    // Takes ownership of a component made elsewhere (its owner becomes this one).
    void InsertComponent(std::unique_ptr<TComponent> component);
    // Hands an owned component back to the caller; it then has no owner. Never frees.
    [[nodiscard]] std::unique_ptr<TComponent> RemoveComponent(TComponent& component);
    // Frees an owned component now.
    void FreeComponent(TComponent& component);
    // Asks this component's owner to free it. Answers false when no component owns it (it then
    // belongs to whoever holds its unique_ptr and stays alive).
    [[nodiscard]] bool Free();

    [[nodiscard]] TComponent* Owner() const { return m_held ? m_owner : nullptr; }
    [[nodiscard]] std::size_t ComponentCount() const { return m_owned.size(); }
    [[nodiscard]] TComponent& Component(std::size_t index) const { return *m_owned.at(index); }
    // A direct owned component by name, ignoring case; none when absent or for an empty name.
    [[nodiscard]] TComponent* FindComponent(std::string_view name) const;

    [[nodiscard]] const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    [[nodiscard]] std::intptr_t Tag() const { return m_tag; }
    void SetTag(std::intptr_t tag) { m_tag = tag; }
    // True while this component's destructor runs (handlers then leave it alone).
    [[nodiscard]] bool Destroying() const { return m_destroying; }

    // The application this component lives in: the first owner that is one, else the current one.
    [[nodiscard]] TApplication* Application() const;

protected:
    // Destructors of derived classes mark the component first, so that nothing reports changes of
    // a half-destroyed component.
    void MarkDestroying() { m_destroying = true; }
    // Frees every owned component, last made first. Derived destructors whose members the owned
    // components still use call it first.
    void DestroyComponents();

private:
    TComponent* m_owner = nullptr;
    bool m_held = false; // in m_owner's list
    bool m_destroying = false;
    std::vector<std::unique_ptr<TComponent>> m_owned;
    std::string m_name;
    std::intptr_t m_tag = 0;
};

// Size limits of a control; 0 means no limit.
struct TSizeConstraints {
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
    friend bool operator==(const TSizeConstraints&, const TSizeConstraints&) = default;
};

// A visible element with a place in its parent. The parent lists it but does not own it: the owner
// does. A parent that is freed frees the children it lists (through their owners).
class TControl : public TComponent {
public:
    using TNotify = std::function<void()>;
    using TMouseEvent = std::function<void(TControl& sender, TShiftState shift, int x, int y)>;

    explicit TControl(TComponent* owner);
    ~TControl() override;

    [[nodiscard]] TWinControl* Parent() const { return m_parent; }
    void SetParent(TWinControl* parent);
    // The nearest form among this control and its parents, and the outermost one.
    [[nodiscard]] TCustomForm* ParentForm();
    [[nodiscard]] TCustomForm* TopForm();

    [[nodiscard]] int Left() const { return m_bounds.left; }
    [[nodiscard]] int Top() const { return m_bounds.top; }
    [[nodiscard]] int Width() const { return m_bounds.Width(); }
    [[nodiscard]] int Height() const { return m_bounds.Height(); }
    [[nodiscard]] TRect BoundsRect() const { return m_bounds; }
    // Sizes are limited by the constraints; the parent lays out aligned children again.
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    // Headless windows have no frame: the client area is the whole control.
    [[nodiscard]] int ClientWidth() const { return Width(); }
    [[nodiscard]] int ClientHeight() const { return Height(); }
    void SetClientWidth(int width) { SetWidth(width); }
    void SetClientHeight(int height) { SetHeight(height); }
    [[nodiscard]] const TSizeConstraints& Constraints() const { return m_constraints; }
    void SetConstraints(const TSizeConstraints& constraints);
    [[nodiscard]] TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);

    [[nodiscard]] bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to a visible top-level form.
    [[nodiscard]] bool Showing() const;
    // A point of the control (its own coordinates) on the screen, as the backend places its window.
    [[nodiscard]] TPoint ClientToScreen(TPoint at);
    [[nodiscard]] bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // Caption and Text are one text, as in the stored forms.
    [[nodiscard]] const std::string& Caption() const { return m_text; }
    void SetCaption(std::string text) { SetText(std::move(text)); }
    [[nodiscard]] const std::string& Text() const { return m_text; }
    virtual void SetText(std::string text);
    [[nodiscard]] const std::string& Hint() const { return m_hint; }
    void SetHint(std::string hint);
    [[nodiscard]] bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show)
    {
        if (show == m_showHint) return;
        m_showHint = show;
        Changed(TControlChange::Text);
    }
    [[nodiscard]] TColor Color() const { return m_color; }
    void SetColor(TColor color);
    [[nodiscard]] const TFont& Font() const { return m_font; }
    void SetFont(const TFont& font);
    [[nodiscard]] int Cursor() const { return m_cursor; }
    // The pointer's shape over the control (kCrDefault, kCrCross, ...).
    void SetCursor(int cursor)
    {
        if (cursor == m_cursor) return;
        m_cursor = cursor;
        Changed(TControlChange::Style);
    }

    TNotify OnClick;
    TNotify OnResize;
    TMouseEvent OnMouseMove;

    // Drag and drop. What a drag carries is the program's own drag state (kept above this layer); the
    // control says where a drag may begin, whether a drop at a point would be taken, and takes it.
    // Files dropped from outside come as a list of names. A control without handlers takes no drop.
    using TDragPointEvent = std::function<bool(int x, int y)>;
    using TDropEvent = std::function<void(int x, int y)>;
    using TFilesDropEvent = std::function<bool(int x, int y, const std::vector<std::string>& names)>; // true: taken
    TDragPointEvent OnStartDrag; // true: a drag begins at the point
    TDragPointEvent OnDragOver; // true: a drop at the point would be taken
    TDropEvent OnDragDrop;
    TFilesDropEvent OnFilesDropped;

    // What the operator does, as a backend (or a test standing in for the operator) reports it.
    // A disabled or hidden control takes no click.
    virtual void Click();
    void UserClick();
    void UserMouseMove(int x, int y, TShiftState shift = {});
    // Each answers whether the control took it; a disabled or hidden control takes no drag or drop.
    [[nodiscard]] bool UserStartDrag(int x, int y);
    [[nodiscard]] bool UserDragOver(int x, int y);
    [[nodiscard]] bool UserDragDrop(int x, int y);
    [[nodiscard]] bool UserDropFiles(int x, int y, const std::vector<std::string>& names);

protected:
    void Changed(TControlChange what);
    [[nodiscard]] TVclBackend* Backend() const;
    virtual void BoundsChanged() { }
    // The text changed (SetText); TEdit fires OnChange here.
    virtual void TextChanged() { }

private:
    friend class TWinControl;
    friend class TCanvas;
    TWinControl* m_parent = nullptr;
    TRect m_bounds { 0, 0, 0, 0 };
    TSizeConstraints m_constraints;
    TAlign m_align = TAlign::None;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_showHint = false;
    std::string m_text;
    std::string m_hint;
    TColor m_color = kClButtonFace;
    TFont m_font;
    int m_cursor = 0;
};

// A control that holds other controls and can take the keyboard focus.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    [[nodiscard]] std::size_t ControlCount() const { return m_controls.size(); }
    [[nodiscard]] TControl& Control(std::size_t index) const { return *m_controls.at(index); }
    // Whether the control is this one or lies below it.
    [[nodiscard]] bool ContainsControl(const TControl& control) const;

    // Places the aligned children: top and bottom ones across the full width in list order, then
    // left and right ones in the height left, then the client one in what remains.
    void Realign();

    TNotify OnEnter;
    TNotify OnExit;
    // Gives this control the focus of its top-level form: the controls that lose it get OnExit,
    // from the inside out, and those that gain it get OnEnter, from the outside in.
    void SetFocus();
    [[nodiscard]] bool Focused();

protected:
    void BoundsChanged() override;
    // The part of the client area in which the aligned children are placed: all of it, unless the control
    // keeps a part for itself (the tab row of a page control).
    [[nodiscard]] virtual TRect AlignArea() const;

private:
    friend class TControl;
    void InsertControl(TControl& control);
    void RemoveControl(TControl& control);

    std::vector<TControl*> m_controls;
    bool m_aligning = false;
};

enum class TEdge : std::uint8_t {
    RaisedOuter,
    RaisedInner,
    SunkenOuter,
    SunkenInner,
};

// Sides of a rectangle, as a bit set.
constexpr std::uint8_t kSideLeft = 1;
constexpr std::uint8_t kSideTop = 2;
constexpr std::uint8_t kSideRight = 4;
constexpr std::uint8_t kSideBottom = 8;
constexpr std::uint8_t kSidesAll = 15;

enum class TCanvasOpKind : std::uint8_t {
    FillRect,
    FrameRect,
    TextOut, // text at a point
    TextRect, // text at a point, cut off at the rectangle
    DrawEdge,
    DrawCheckBox,
    Line,
    Polyline, // points [first, first + count) of the canvas's point store
    Ellipse, // filled with the brush (unless clear), outlined with the pen
    Clip, // drawing from here on is cut at the rectangle (an empty one: no clip)
    StretchDraw, // a picture stretched over the rectangle
    CopyRect, // a part of an off-screen canvas copied to the rectangle
};

enum class TPenStyle : std::uint8_t {
    Solid,
    Dash,
    Dot,
};

// Copy paints the pen's colour; Not inverts what lies below, so that drawing twice at the same place
// leaves nothing (the measuring cursors).
enum class TPenMode : std::uint8_t {
    Copy,
    Not,
};

class TBitmap;
struct TCanvasImage;

// One drawing operation, with the drawing state it was made in.
struct TCanvasOp {
    TCanvasOpKind kind = TCanvasOpKind::FillRect;
    TRect rect;
    TPoint at;
    std::string text;
    TColor brushColor = kClWhite;
    TColor penColor = kClBlack;
    TFont font;
    TEdge edge = TEdge::RaisedOuter;
    std::uint8_t sides = 0;
    bool checked = false;
    bool enabled = true;
    bool brushClear = false;
    std::uint8_t penWidth = 1;
    TPenStyle penStyle = TPenStyle::Solid;
    TPenMode penMode = TPenMode::Copy;
    std::uint32_t first = 0; // Polyline
    std::uint32_t count = 0;
    TRect source; // CopyRect: the part of the image
    std::shared_ptr<const TBitmap> picture; // StretchDraw
    std::shared_ptr<const TCanvasImage> image; // CopyRect
};

// The drawing surface of an owner-drawn control. It keeps the operations of the current paint
// (a backend renders them; a test reads them); a paint starts a new list, and a list that is never
// painted is cut at kMaxOps so that it cannot grow without end. The limit holds a full paint of the
// graphs: 20 curves of 5,000 steps drawn as dots or crosses, one operation per point.
// Inverting operations (pen mode Not) go to a list of their own, drawn over the paint: drawing the
// same one again takes it away (the inversion undone), and the next paint forgets them all, since it
// redraws what lay below. A toolkit that paints only in its paint events shows them there.
class TCanvas {
public:
    static constexpr std::size_t kMaxOps = 1u << 17;
    static constexpr std::size_t kMaxPoints = 1u << 20;
    explicit TCanvas(TControl& control)
        : m_control(control)
    { }
    TFont font;
    TColor brushColor = kClWhite;
    bool brushClear = false; // a clear brush fills nothing, and text leaves its background as it is
    TColor penColor = kClBlack;
    int penWidth = 1; // 1..255
    TPenStyle penStyle = TPenStyle::Solid;
    TPenMode penMode = TPenMode::Copy;
    [[nodiscard]] TSize TextExtent(std::string_view text) const;
    [[nodiscard]] int TextWidth(std::string_view text) const { return TextExtent(text).width; }
    [[nodiscard]] int TextHeight(std::string_view text) const { return TextExtent(text).height; }
    void FillRect(const TRect& rect);
    void FrameRect(const TRect& rect);
    void TextOut(int x, int y, std::string_view text);
    void TextRect(const TRect& rect, int x, int y, std::string_view text);
    void DrawEdge(const TRect& rect, TEdge edge, std::uint8_t sides);
    void DrawCheckBox(const TRect& rect, bool checked, bool enabled);
    void MoveTo(int x, int y) { m_penAt = { x, y }; }
    [[nodiscard]] TPoint PenPos() const { return m_penAt; }
    void LineTo(int x, int y);
    // Lines through the points in order; the pen ends at the last one. The points are kept in one
    // store per paint, so that a curve of thousands of points costs no allocation of its own; a paint
    // past kMaxPoints draws no more lines (no screen shows a million points).
    void Polyline(std::span<const TPoint> points);
    // The ellipse inside the rectangle (a circle in a square).
    void Ellipse(const TRect& rect);
    // Cuts what follows at the rectangle, or not at all.
    void SetClipRect(const TRect& rect);
    void ClearClipRect() { SetClipRect({ 0, 0, 0, 0 }); }
    // The picture stretched over the rectangle; an empty picture draws nothing.
    void StretchDraw(const TRect& rect, const std::shared_ptr<const TBitmap>& picture);
    // A part of an off-screen canvas, as it is now, copied to the rectangle (same size: no stretch).
    void CopyRect(const TRect& dest, const TCanvasImage& image, const TRect& source);
    [[nodiscard]] const std::vector<TCanvasOp>& Ops() const { return m_ops; }
    [[nodiscard]] const std::vector<TCanvasOp>& Overlay() const { return m_overlay; }
    [[nodiscard]] const std::vector<TPoint>& Points() const { return m_points; }
    void BeginPaint()
    {
        m_ops.clear();
        m_points.clear();
        m_overlay.clear();
        m_paintPoints = 0;
    }

protected:
    TCanvasOp& Add(TCanvasOpKind kind, const TRect& rect);
    TControl& m_control;

private:
    std::vector<TCanvasOp> m_ops;
    std::vector<TCanvasOp> m_overlay;
    std::vector<TPoint> m_points;
    std::size_t m_paintPoints = 0; // the points the paint's own operations use
    TPoint m_penAt;
};

// What an off-screen canvas holds at one moment: its size and its drawing, as a picture to copy.
struct TCanvasImage {
    int width = 0;
    int height = 0;
    TColor background = kClWhite;
    std::vector<TCanvasOp> ops;
    std::vector<TPoint> points;
};

// An off-screen bitmap: a canvas of its own size, drawn out of sight and then copied to a control in one
// operation (TCanvas::CopyRect). Its size stays within TBitmap's limits. Setting the size clears it.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TControl& control)
        : TCanvas(control)
    { }
    [[nodiscard]] int Width() const { return m_image.width; }
    [[nodiscard]] int Height() const { return m_image.height; }
    // Answers false (and keeps the old size) for a size out of limits.
    bool SetSize(int width, int height);
    // The drawing so far, kept for copies.
    [[nodiscard]] const TCanvasImage& Image();

private:
    TCanvasImage m_image;
};

// A window: top-level, or embedded in a parent control. Closing asks OnCloseQuery, then OnClose
// decides what happens: hide (the default), free later (never inside the event that closes it),
// or stay. Closing the application's main form ends the application.
class TCustomForm : public TWinControl {
public:
    using TCloseQueryEvent = std::function<void(bool& canClose)>;
    using TCloseEvent = std::function<void(TCloseAction& action)>;

    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;

    [[nodiscard]] TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    [[nodiscard]] TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle style) { m_formStyle = style; }
    [[nodiscard]] TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    [[nodiscard]] TCanvas& Canvas() { return m_canvas; }

    // Showing a top-level form places it by its Position the first time, then fires OnShow.
    void SetVisible(bool visible) override;

    // Asks OnCloseQuery; answers whether the form may close.
    [[nodiscard]] virtual bool CloseQuery();
    // The whole close: CloseQuery, then OnClose and its action. Answers whether the form closed.
    [[nodiscard]] bool Close();
    // The close button of the window.
    void UserClose() { (void)Close(); }
    // Frees the form once the current event is over, through its owner.
    void Release();

    // Shows the form modally: visible, OnShow, until a modal result is set; hidden again.
    TModalResult ShowModal();
    [[nodiscard]] TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result) { m_modalResult = result; }
    [[nodiscard]] bool InModal() const { return m_inModal; }

    [[nodiscard]] TWinControl* ActiveControl() const { return m_activeControl; }

    TNotify OnShow;
    TNotify OnHide;
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;

private:
    friend class TControl;
    friend class TWinControl;
    friend class TApplication;
    void PlaceOnFirstShow();
    void ForgetControl(const TControl& control);

    TFormBorderStyle m_borderStyle = TFormBorderStyle::Sizeable;
    TFormStyle m_formStyle = TFormStyle::Normal;
    TPosition m_position = TPosition::Designed;
    TModalResult m_modalResult = TModalResult::None;
    TWinControl* m_activeControl = nullptr;
    TCanvas m_canvas;
    bool m_placed = false;
    bool m_inModal = false;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* owner)
        : TCustomForm(owner)
    { }
};
