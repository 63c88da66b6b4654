/*
 * Gives the standard controls their behaviour on top of the base control classes. Program code
 * calls the setters, while the operator's actions come in through the User... methods, which turn
 * away typing, selecting and pressing on a hidden or disabled control and then mostly go through
 * the same setters. A setter stores the new state before it announces it with Changed or fires an
 * event, so handlers read the new values. Handlers are copied to a local before they are called,
 * because a handler may replace the event or free the control that holds it.
 */
#include "platform/vcl/VclStdCtrls.h"

#include "platform/vcl/VclApplication.h"

#include <algorithm>

namespace {

// Skips an event with no handler, since calling an empty std::function throws.
void Fire(const TControl::TNotify& event)
{
    if (!event) return;
    const TControl::TNotify handler = event; // the handler may free its control
    handler();
}

} // namespace

TPanel::TPanel(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 185, 41);
}

TGroupBox::TGroupBox(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 185, 105);
}

// ---- TLabel ----

TLabel::TLabel(TComponent* owner)
    : TControl(owner)
{
    SetBounds(0, 0, 0, 13);
    SetColor(kClButtonFace);
}

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    FitText();
}

void TLabel::TextChanged() { FitText(); }

// Measuring the text needs the application's backend, so a label that cannot reach an application
// yet keeps its size. The left and top stay put: a longer caption grows to the right, whatever the
// alignment.
void TLabel::FitText()
{
    if (!m_autoSize) return;
    TApplication* application = Application();
    if (application == nullptr) return;
    const TSize extent = application->Backend().TextExtent(Font(), Caption());
    SetBounds(Left(), Top(), extent.width, extent.height);
}

// ---- TEdit ----

TEdit::TEdit(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 121, 21);
}

void TEdit::SetMaxLength(int maxLength)
{
    // A negative limit becomes 0, which is no limit.
    m_maxLength = std::max(0, maxLength);
    // Setting the same text again lets SetText do the cutting: a limit of 3 turns "abcdef" into
    // "abc".
    if (m_maxLength > 0 && Text().size() > static_cast<std::size_t>(m_maxLength)) SetText(Text());
}

void TEdit::SetText(std::string text)
{
    // The limit counts bytes of the string.
    if (m_maxLength > 0 && text.size() > static_cast<std::size_t>(m_maxLength))
        text.resize(static_cast<std::size_t>(m_maxLength));
    TWinControl::SetText(std::move(text));
}

void TEdit::SelectAll()
{
    m_selStart = 0;
    m_selLength = static_cast<int>(Text().size());
    Changed(TControlChange::State);
}

void TEdit::TextChanged()
{
    // The caret goes to the end and the selection is dropped before OnChange, so the handler sees
    // positions that fit the new text.
    m_selStart = static_cast<int>(Text().size());
    m_selLength = 0;
    Fire(OnChange);
}

void TEdit::UserType(std::string text)
{
    if (m_readOnly || !Enabled() || !Showing()) return;
    // The text replaces the whole content; going through SetText keeps the length limit for typed
    // text as well.
    SetText(std::move(text));
}

// ---- TSpinEdit ----

TSpinEdit::TSpinEdit(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 121, 22);
    // Matches the starting value 0. SetValue(0) would return early and leave the text empty.
    SetText("0");
}

int TSpinEdit::Bounded(int value) const
{
    // Equal limits, as at the start (0 and 0), mean no limits. With 1 to 10, 15 becomes 10. The
    // test also keeps std::clamp from being called with limits in the wrong order, which is
    // undefined.
    if (m_max > m_min) value = std::clamp(value, m_min, m_max);
    return value;
}

void TSpinEdit::SetValue(int value)
{
    // Bounded before the comparison, so that with limits 1 to 10 and a value of 10, setting 15
    // changes nothing and fires nothing.
    value = Bounded(value);
    if (value == m_value) return;
    m_value = value;
    SetText(std::to_string(value));
    Fire(OnChange);
}

void TSpinEdit::SetRange(int minValue, int maxValue)
{
    m_min = minValue;
    m_max = maxValue;
    // Brings the present value inside the new limits; OnChange fires only if that moves it.
    SetValue(m_value);
}

void TSpinEdit::UserSetValue(int value)
{
    if (!Enabled() || !Showing()) return;
    SetValue(value);
}

// ---- TMemo ----

TMemo::TMemo(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 185, 89);
}

void TMemo::SetLines(std::vector<std::string> lines)
{
    m_lines = std::move(lines);
    Changed(TControlChange::Items);
    Fire(OnChange);
}

void TMemo::AddLine(std::string line)
{
    m_lines.push_back(std::move(line));
    Changed(TControlChange::Items);
    Fire(OnChange);
}

// Each line gets its ending, the last one too: "a" and "b" give "a\r\nb\r\n". No lines give an
// empty text, one empty line gives "\r\n".
std::string TMemo::JoinedText() const
{
    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// ---- TButton ----

TButton::TButton(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 75, 25);
}

void TButton::Click()
{
    // The modal result is looked up before the handler runs: the handler may free the button.
    TCustomForm* form = m_modalResult != TModalResult::None ? ParentForm() : nullptr;
    const TModalResult result = m_modalResult;
    TWinControl::Click();
    // Comes after the handler, so the button's result replaces one the handler set on the form. A
    // button with no result of its own leaves the handler's in place.
    if (form != nullptr) form->SetModalResult(result);
}

void TButton::SetGlyph(TBitmap glyph)
{
    m_glyph = std::move(glyph);
    Changed(TControlChange::Style);
}

// ---- TSpeedButton ----

void TSpeedButton::SetGlyph(TBitmap glyph)
{
    m_glyph = std::move(glyph);
    Changed(TControlChange::Style);
}

void TSpeedButton::SetImageIndex(int index)
{
    if (index == m_imageIndex) return;
    m_imageIndex = index;
    Changed(TControlChange::Style);
}

void TSpeedButton::SetImages(const TImageList* images)
{
    // Compares the pointers only; a change to the images inside the same list is not announced
    // here.
    if (images == m_images) return;
    m_images = images;
    Changed(TControlChange::Style);
}

bool TSpeedButton::ShowsListImage() const
{
    // Tested afresh at each call, because the list may gain or lose images after the index was
    // set.
    return m_images != nullptr && m_imageIndex >= 0 && m_imageIndex < m_images->Count();
}

TSpeedButton::TSpeedButton(TComponent* owner)
    : TControl(owner)
{
    SetBounds(0, 0, 23, 22);
}

void TSpeedButton::SetDown(bool down)
{
    if (down == m_down) return;
    // Outside a group a button cannot stay down.
    if (m_groupIndex == 0) {
        m_down = false;
        return;
    }
    // Without AllowAllUp a pressed button cannot be raised through here; it comes up when another
    // button of its group goes down.
    if (!down && !m_allowAllUp) return;
    m_down = down;
    if (down && Parent() != nullptr) {
        for (std::size_t i = 0; i < Parent()->ControlCount(); ++i) {
            auto* other = dynamic_cast<TSpeedButton*>(&Parent()->Control(i));
            if (other != nullptr && other != this && other->m_groupIndex == m_groupIndex && other->m_down) {
                // Written directly, because SetDown(false) would refuse on a button that does not
                // allow all up.
                other->m_down = false;
                other->Changed(TControlChange::State);
            }
        }
    }
    Changed(TControlChange::State);
}

void TSpeedButton::Click()
{
    // With AllowAllUp a click toggles, otherwise it only presses. The state is settled before the
    // click event, so its handler can read Down; a click on a button already down still fires the
    // event.
    if (m_groupIndex != 0) SetDown(m_allowAllUp ? !m_down : true);
    TControl::Click();
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetChecked(bool checked)
{
    if (checked == m_checked) return;
    m_checked = checked;
    Changed(TControlChange::State);
    // Names the base class on purpose: this class's own Click toggles the box through SetChecked,
    // and calling it here would recurse without end.
    TWinControl::Click();
}

void TCheckBox::Click() { SetChecked(!m_checked); }

// ---- TItemsControl ----

TItemsControl::TItemsControl(TComponent* owner)
    : TWinControl(owner)
{ }

void TItemsControl::SetItems(std::vector<std::string> items)
{
    m_items = std::move(items);
    Changed(TControlChange::Items);
    // The selection is kept by number: index 2 stays 2 and now means the new third item, while
    // index 4 in a list of three is cleared.
    if (m_itemIndex >= Count()) SetItemIndex(-1);
}

void TItemsControl::AddItem(std::string item)
{
    m_items.push_back(std::move(item));
    Changed(TControlChange::Items);
}

void TItemsControl::DeleteItem(int index)
{
    if (index < 0 || index >= Count()) return;
    // Erased before the index is adjusted, so SetItemIndex checks against the new count and
    // SelectionChanged finds the right item. With item 3 selected, deleting item 1 moves the
    // selection to 2, the same item as before.
    m_items.erase(m_items.begin() + index);
    Changed(TControlChange::Items);
    if (m_itemIndex == index)
        SetItemIndex(-1);
    else if (m_itemIndex > index)
        SetItemIndex(m_itemIndex - 1);
}

void TItemsControl::SetItemIndex(int index)
{
    // An index out of range clears the selection; it is not moved to the nearest item.
    if (index < -1 || index >= Count()) index = -1;
    if (index == m_itemIndex) return;
    m_itemIndex = index;
    Changed(TControlChange::State);
    SelectionChanged();
}

int TItemsControl::IndexOf(std::string_view text) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[static_cast<std::size_t>(i)] == text) return i;
    return -1;
}

// ---- TComboBox ----

TComboBox::TComboBox(TComponent* owner)
    : TItemsControl(owner)
{
    SetBounds(0, 0, 145, 21);
}

// Clearing a selection empties the text. When nothing was selected, SetItemIndex(-1) returns
// before it gets here and typed text stays.
void TComboBox::SelectionChanged()
{
    // The text follows the selection.
    SetText(m_itemIndex >= 0 ? m_items[static_cast<std::size_t>(m_itemIndex)] : std::string());
}

void TComboBox::UserSelect(int index)
{
    if (!Enabled() || !Showing() || index < 0 || index >= Count()) return;
    SetItemIndex(index);
    // Fires even when the item was already selected, a case in which SetItemIndex does nothing.
    Fire(OnChange);
}

// ---- TListBox ----

TListBox::TListBox(TComponent* owner)
    : TItemsControl(owner)
    , m_canvas(*this)
{
    SetBounds(0, 0, 121, 97);
}

// Counts whole items only: a height of 97 with items of 13 gives 7. The test on the item height
// avoids dividing by zero.
int TListBox::VisibleItems() const { return std::max(1, m_itemHeight > 0 ? Height() / m_itemHeight : 1); }

void TListBox::Paint()
{
    m_canvas.BeginPaint();
    m_canvas.font = Font();
    // With 10 items, TopIndex 2 and 7 visible, items 2 to 8 are painted; item 4 starts at (4 - 2)
    // * 13 = 26.
    const int last = std::min(Count(), m_topIndex + VisibleItems());
    for (int index = std::max(0, m_topIndex); index < last; ++index) {
        const int top = (index - m_topIndex) * m_itemHeight;
        const TRect rect { 0, top, Width(), top + m_itemHeight };
        const bool selected = index == m_itemIndex;
        // An owner-drawn list without a handler falls back to the plain painting.
        if (m_ownerDraw && OnDrawItem) {
            const TDrawItemEvent handler = OnDrawItem;
            handler(m_canvas, index, rect, selected);
        } else {
            m_canvas.brushColor = selected ? kClBlue : kClWhite;
            m_canvas.FillRect(rect);
            m_canvas.TextRect(rect, rect.left + 2, rect.top, m_items[static_cast<std::size_t>(index)]);
        }
    }
}

void TListBox::UserSelect(int index)
{
    if (!Enabled() || !Showing() || index < 0 || index >= Count()) return;
    SetItemIndex(index);
    Click();
}

// ---- TCheckListBox ----

bool TCheckListBox::Checked(int index) const
{
    // The marks may be fewer than the items, as they are only made when one is first set; an item
    // without a mark counts as unchecked.
    return index >= 0 && static_cast<std::size_t>(index) < m_checked.size()
        && m_checked[static_cast<std::size_t>(index)];
}

void TCheckListBox::SetChecked(int index, bool checked)
{
    if (index < 0 || index >= Count()) return;
    if (m_checked.size() < static_cast<std::size_t>(Count()))
        m_checked.resize(static_cast<std::size_t>(Count()), false);
    m_checked[static_cast<std::size_t>(index)] = checked;
    Changed(TControlChange::State);
}

void TCheckListBox::Paint()
{
    TCanvas& canvas = Canvas();
    canvas.BeginPaint();
    canvas.font = Font();
    const int last = std::min(Count(), TopIndex() + VisibleItems());
    for (int index = std::max(0, TopIndex()); index < last; ++index) {
        const int top = (index - TopIndex()) * ItemHeight();
        const bool selected = index == ItemIndex();
        canvas.brushColor = kClWhite;
        canvas.brushClear = false;
        canvas.FillRect({ 0, top, kCheckWidth, top + ItemHeight() });
        // Centres a box of 13 pixels in the item's height: an item 20 high has it 3 below its top.
        canvas.DrawCheckBox(
            { 1, top + (ItemHeight() - 13) / 2, 14, top + (ItemHeight() - 13) / 2 + 13 }, Checked(index), Enabled());
        // The item's part starts right of the check box column, so the rectangle given to
        // OnDrawItem leaves out the box, which is drawn here in either case.
        const TRect rect { kCheckWidth, top, Width(), top + ItemHeight() };
        if (OwnerDraw() && OnDrawItem) {
            const TDrawItemEvent handler = OnDrawItem;
            handler(canvas, index, rect, selected);
        } else {
            canvas.brushColor = selected ? kClBlue : kClWhite;
            canvas.FillRect(rect);
            canvas.TextRect(rect, rect.left + 2, rect.top, Items()[static_cast<std::size_t>(index)]);
        }
    }
}

void TCheckListBox::UserClickItem(int index, int x)
{
    if (!Enabled() || !Showing() || index < 0 || index >= Count()) return;
    // x 15 still hits the box, x 16 selects the item. A click on the box leaves the selection
    // alone and fires OnClickCheck, which SetChecked by itself does not.
    if (x >= 0 && x < kCheckWidth) {
        SetChecked(index, !Checked(index));
        if (OnClickCheck) {
            const TNotify handler = OnClickCheck;
            handler();
        }
        return;
    }
    UserSelect(index);
}

// ---- TPaintBox --------------------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner)
    : TControl(owner)
    , m_canvas(*this)
{
    SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint()
{
    // Cleared before OnPaint runs, so that an Invalidate made by the handler is kept and asks for
    // another paint.
    m_dirty = false;
    m_canvas.BeginPaint();
    m_canvas.font = Font();
    if (!OnPaint) return;
    const TPaintEvent handler = OnPaint;
    handler(m_canvas);
}

namespace {

void SetButton(TShiftState& state, TMouseButton button, bool held)
{
    switch (button) {
    case TMouseButton::Left:
        state.left = held;
        break;
    case TMouseButton::Right:
        state.right = held;
        break;
    case TMouseButton::Middle:
        state.middle = held;
        break;
    }
}

// The buttons come from the tracked state, whatever the caller passed; the rest of the shift set
// is kept.
TShiftState WithButtons(TShiftState shift, TShiftState held)
{
    shift.left = held.left;
    shift.right = held.right;
    shift.middle = held.middle;
    return shift;
}

} // namespace

void TPaintBox::UserMouseDown(int x, int y, bool left, TShiftState shift)
{
    UserMousePress(left ? TMouseButton::Left : TMouseButton::Right, x, y, shift);
}

// Only updates the tracked state: it fires no event, and it cancels a pending click whichever
// button is named.
void TPaintBox::UserMouseUp(bool left)
{
    SetButton(m_held, left ? TMouseButton::Left : TMouseButton::Right, false);
    m_clickArmed = false;
}

void TPaintBox::UserMousePress(TMouseButton button, int x, int y, TShiftState shift)
{
    if (!Showing() || !Enabled()) return;
    // Recorded before the shift set is built, so the event of a press already names its own
    // button.
    SetButton(m_held, button, true);
    if (button == TMouseButton::Left) m_clickArmed = true;
    const TShiftState state = WithButtons(shift, m_held);
    if (OnMouseDown) {
        const TButtonEvent handler = OnMouseDown;
        handler(*this, button == TMouseButton::Left, state, x, y);
    }
    if (OnMouseButtonDown) {
        const TMouseButtonEvent handler = OnMouseButtonDown;
        handler(*this, button, state, x, y);
    }
}

void TPaintBox::UserMouseRelease(TMouseButton button, int x, int y, TShiftState shift)
{
    // The shift set of a release still names the button released, as the system's does.
    const TShiftState state = WithButtons(shift, m_held);
    // Done even for a hidden or disabled area: one hidden during a press would otherwise go on
    // reporting the button as held.
    SetButton(m_held, button, false);
    if (!Showing() || !Enabled()) return;
    // The right and bottom edges are outside: in an area 105 wide, x 104 clicks and x 105 does
    // not.
    const bool click = button == TMouseButton::Left && m_clickArmed && x >= 0 && y >= 0 && x < Width() && y < Height();
    if (button == TMouseButton::Left) m_clickArmed = false;
    if (click) Click();
    if (OnMouseUp) {
        const TMouseButtonEvent handler = OnMouseUp;
        handler(*this, button, state, x, y);
    }
}

void TPaintBox::UserDblClick(int x, int y, TShiftState shift)
{
    if (!Showing() || !Enabled()) return;
    if (OnDblClick) {
        const TNotify handler = OnDblClick;
        handler();
    }
    // The handler may have started to destroy the area, which must then get no press.
    if (Destroying()) return;
    UserMousePress(TMouseButton::Left, x, y, shift);
    // The press has just armed a click; disarming it keeps the second release from firing OnClick,
    // while OnMouseUp still comes.
    m_clickArmed = false;
}
