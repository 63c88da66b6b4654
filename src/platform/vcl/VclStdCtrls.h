#pragma once

#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclGraphics.h"

#include <string>
#include <vector>

// The standard controls. Programmatic changes fire the same events as the stored forms expect of
// them (an edit's OnChange on SetText, a check box's OnClick on SetChecked); a selection set by
// program does not fire OnChange, a selection made by the operator (User...) does.

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    [[nodiscard]] bool Bevel() const { return m_bevel; }
    void SetBevel(bool bevel) { m_bevel = bevel; }
    [[nodiscard]] TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment) { m_alignment = alignment; }

private:
    bool m_bevel = true;
    TAlignment m_alignment = TAlignment::Center;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    [[nodiscard]] bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent) { m_transparent = transparent; }
    [[nodiscard]] TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment) { m_alignment = alignment; }
    [[nodiscard]] bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

protected:
    void TextChanged() override;

private:
    void FitText();
    bool m_transparent = false;
    bool m_autoSize = true;
    TAlignment m_alignment = TAlignment::Left;
};

// A one-line edit. MaxLength 0 means no limit; a longer text is cut when it is set.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    [[nodiscard]] int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int maxLength);
    [[nodiscard]] char PasswordChar() const { return m_passwordChar; }
    // A masked edit shows the mask in place of every character (a backend shows its own).
    void SetPasswordChar(char mask)
    {
        m_passwordChar = mask;
        Changed(TControlChange::Text);
    }
    [[nodiscard]] bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void SetText(std::string text) override;
    void SelectAll();
    [[nodiscard]] int SelStart() const { return m_selStart; }
    [[nodiscard]] int SelLength() const { return m_selLength; }
    // The operator typed a new content (ignored when read-only or disabled).
    void UserType(std::string text);

    TNotify OnChange;

protected:
    void TextChanged() override;

private:
    int m_maxLength = 0;
    char m_passwordChar = 0;
    bool m_readOnly = false;
    int m_selStart = 0;
    int m_selLength = 0;
};

// A number edit with limits; a value outside [MinValue, MaxValue] is brought inside (when
// MaxValue > MinValue, as a spin edit does).
class TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TComponent* owner);
    [[nodiscard]] int Value() const { return m_value; }
    void SetValue(int value);
    [[nodiscard]] int MinValue() const { return m_min; }
    [[nodiscard]] int MaxValue() const { return m_max; }
    void SetRange(int minValue, int maxValue);
    [[nodiscard]] int Increment() const { return m_increment; }
    void SetIncrement(int increment) { m_increment = increment; }
    void UserSetValue(int value);

    TNotify OnChange;

private:
    int Bounded(int value) const;
    int m_value = 0;
    int m_min = 0;
    int m_max = 0;
    int m_increment = 1;
};

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner);
    [[nodiscard]] const std::vector<std::string>& Lines() const { return m_lines; }
    void SetLines(std::vector<std::string> lines);
    void AddLine(std::string line);
    void Clear() { SetLines({}); }
    // The lines joined by CR LF.
    [[nodiscard]] std::string JoinedText() const;
    [[nodiscard]] bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

    TNotify OnChange;

private:
    std::vector<std::string> m_lines;
    bool m_readOnly = false;
};

// A push button. A click on a button with a modal result ends the modal form it sits on.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    [[nodiscard]] TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result) { m_modalResult = result; }
    [[nodiscard]] bool Default() const { return m_default; }
    void SetDefault(bool isDefault) { m_default = isDefault; }
    [[nodiscard]] bool Cancel() const { return m_cancel; }
    void SetCancel(bool isCancel) { m_cancel = isCancel; }
    void Click() override;
    // The picture beside the caption (a bit button); empty: none. Its transparent colour does not show.
    [[nodiscard]] const TBitmap& Glyph() const { return m_glyph; }
    void SetGlyph(TBitmap glyph);

private:
    TModalResult m_modalResult = TModalResult::None;
    bool m_default = false;
    bool m_cancel = false;
    TBitmap m_glyph;
};

// A flat tool button; with a group index it stays down, and the buttons of one group on one parent
// exclude each other. A button given an image list and the index of one of its images shows that image
// alone (its caption is only its hint, as on a tool bar); otherwise it shows its glyph and caption.
class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* owner);
    [[nodiscard]] bool Down() const { return m_down; }
    void SetDown(bool down);
    [[nodiscard]] int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int groupIndex) { m_groupIndex = groupIndex; }
    [[nodiscard]] bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool allow) { m_allowAllUp = allow; }
    [[nodiscard]] int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    // The list the image comes from; not owned: the list outlives the button (both belong to one form).
    [[nodiscard]] const TImageList* Images() const { return m_images; }
    void SetImages(const TImageList* images);
    // Whether the button shows an image of its list: it has a list and its index names one of its images.
    [[nodiscard]] bool ShowsListImage() const;
    void Click() override;
    // The picture of the button, alone or beside the caption; empty: none. Its transparent colour does
    // not show. An image of the list, when there is one, is shown instead.
    [[nodiscard]] const TBitmap& Glyph() const { return m_glyph; }
    void SetGlyph(TBitmap glyph);

private:
    TBitmap m_glyph;
    const TImageList* m_images = nullptr;
    bool m_down = false;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    int m_imageIndex = -1;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    [[nodiscard]] bool Checked() const { return m_checked; }
    // A change fires OnClick.
    void SetChecked(bool checked);
    // Toggles the box (the operator's click).
    void Click() override;

private:
    bool m_checked = false;
};

enum class TComboStyle : std::uint8_t {
    DropDown, // editable text with a list
    DropDownList, // choice from the list only
};

// Items with a selection. ItemIndex -1 is no selection; an index out of range selects nothing.
class TItemsControl : public TWinControl {
public:
    explicit TItemsControl(TComponent* owner);
    [[nodiscard]] const std::vector<std::string>& Items() const { return m_items; }
    void SetItems(std::vector<std::string> items);
    void AddItem(std::string item);
    void DeleteItem(int index);
    void ClearItems() { SetItems({}); }
    [[nodiscard]] int Count() const { return static_cast<int>(m_items.size()); }
    [[nodiscard]] int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index);
    // The first item equal to the text (case-sensitive), or -1.
    [[nodiscard]] int IndexOf(std::string_view text) const;

protected:
    virtual void SelectionChanged() { }
    std::vector<std::string> m_items;
    int m_itemIndex = -1;
};

class TComboBox : public TItemsControl {
public:
    explicit TComboBox(TComponent* owner);
    [[nodiscard]] TComboStyle Style() const { return m_style; }
    void SetStyle(TComboStyle style) { m_style = style; }
    // The operator picked an item: selection, text, OnChange.
    void UserSelect(int index);

    TNotify OnChange;

protected:
    void SelectionChanged() override;

private:
    TComboStyle m_style = TComboStyle::DropDown;
};

// A list of lines. Owner-drawn, it paints each visible item through OnDrawItem on its canvas.
class TListBox : public TItemsControl {
public:
    using TDrawItemEvent = std::function<void(TCanvas& canvas, int index, const TRect& rect, bool selected)>;

    explicit TListBox(TComponent* owner);
    [[nodiscard]] TCanvas& Canvas() { return m_canvas; }
    virtual ~TListBox() = default;
    // Paints the items that fit, from TopIndex: OnDrawItem when owner-drawn, else fill and text.
    virtual void Paint();
    // How many items fit in the height (at least 1).
    [[nodiscard]] int VisibleItems() const;
    TDrawItemEvent OnDrawItem;
    [[nodiscard]] int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height) { m_itemHeight = height; }
    [[nodiscard]] bool OwnerDraw() const { return m_ownerDraw; }
    void SetOwnerDraw(bool ownerDraw) { m_ownerDraw = ownerDraw; }
    [[nodiscard]] int TopIndex() const { return m_topIndex; }
    void SetTopIndex(int index) { m_topIndex = index; }
    // The operator clicked an item: selection, OnClick.
    void UserSelect(int index);

private:
    TCanvas m_canvas;
    int m_itemHeight = 13;
    bool m_ownerDraw = false;
    int m_topIndex = 0;
};

// A list whose items each have a check box at their left. Owner-drawn, OnDrawItem paints the part of the item
// right of the box. A click on the box (the first kCheckWidth pixels) toggles it and fires OnClickCheck.
class TCheckListBox : public TListBox {
public:
    static constexpr int kCheckWidth = 16;
    explicit TCheckListBox(TComponent* owner)
        : TListBox(owner)
    { }
    [[nodiscard]] bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    void Paint() override;
    // The operator clicked at x on the item: the check box toggles, elsewhere the item is selected.
    void UserClickItem(int index, int x);
    TNotify OnClickCheck;

private:
    std::vector<bool> m_checked;
};

// A drawing area: its owner draws it in OnPaint, on its canvas, whenever the backend shows it (and in a test,
// at each Paint). Invalidate asks for a new paint. The operator's presses reach OnMouseDown (and, with the
// button named, OnMouseButtonDown), releases OnMouseUp, moves OnMouseMove; a left press released over the
// area is a Click (OnClick, before OnMouseUp), and a second quick press a double click (OnDblClick). The shift
// set of each event carries the buttons held. LeftHeld tells a move whether the left button is down.
class TPaintBox : public TControl {
public:
    using TPaintEvent = std::function<void(TCanvas& canvas)>;
    using TButtonEvent = std::function<void(TControl& sender, bool left, TShiftState shift, int x, int y)>;
    using TMouseButtonEvent
        = std::function<void(TControl& sender, TMouseButton button, TShiftState shift, int x, int y)>;

    explicit TPaintBox(TComponent* owner);
    [[nodiscard]] TCanvas& Canvas() { return m_canvas; }
    // A new list of operations, drawn by OnPaint.
    void Paint();
    void Invalidate()
    {
        m_dirty = true;
        Changed(TControlChange::State);
    }
    // Whether a backend showing the area must paint it again: it was invalidated or resized, or has no inverting
    // overlay (which a paint would take away, and which a toolkit asks to show through a paint event too).
    [[nodiscard]] bool NeedsPaint() const { return m_dirty || m_canvas.Overlay().empty(); }
    [[nodiscard]] bool LeftHeld() const { return m_held.left; }
    // The buttons held now.
    [[nodiscard]] TShiftState Buttons() const { return m_held; }

    // What the operator does, as a backend (or a test standing in for the operator) reports it. A hidden or
    // disabled area takes no press.
    void UserMouseDown(int x, int y, bool left = true, TShiftState shift = {});
    void UserMouseUp(bool left = true);
    void UserMousePress(TMouseButton button, int x, int y, TShiftState shift = {});
    void UserMouseRelease(TMouseButton button, int x, int y, TShiftState shift = {});
    // The second press of a double click: OnDblClick, then the press (the button held, but no click on its release).
    void UserDblClick(int x, int y, TShiftState shift = {});

    TPaintEvent OnPaint;
    TButtonEvent OnMouseDown;
    TMouseButtonEvent OnMouseButtonDown;
    TMouseButtonEvent OnMouseUp;
    TNotify OnDblClick;

private:
    TCanvas m_canvas;
    TShiftState m_held; // buttons only
    bool m_clickArmed = false;
    bool m_dirty = true;

protected:
    void BoundsChanged() override { m_dirty = true; }
};
