/*
 * Turns a table layout (a column choice per slot plus two text style flags) into one line of text
 * and back, and edits it through a posted form. Saved values and the posted editor both end in the
 * same slot array, and both compare the text before and after so that only a real difference is
 * announced. SetLayout has to come first: until it sets the column and slot counts, slots read as
 * 0 and names read from a text find no place. The page either applies the post and goes back, or
 * draws the editor.
 */
#include "html/HTMLGridPref.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Tool.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>

namespace {

// The control number of the hidden field that marks a posted editor.
constexpr std::int32_t kEditorMark = 0;

bool ReadsTrue(std::string_view text) { return StrToBool(text); }

} // namespace

DORVAN_NOD_CLASS_DEF(TNodPropGridPref, TNodPropVirtualString, ClassInfo(7, 85, kGridPrefIcon, TGridPrefText::Caption))

std::uint8_t TNodPropGridPref::Slot(std::size_t slot) const
{
    return slot >= 1 && slot <= m_slotCount ? m_slots[slot - 1] : 0;
}

void TNodPropGridPref::SetLayout(
    std::size_t columnCount, std::size_t slotCount, std::initializer_list<std::uint8_t> defaults, bool small, bool bold)
{
    // A choice is stored in one byte, so at most 256 entries (0 to 255) can be addressed.
    m_columnCount = std::min<std::size_t>(columnCount, 256);
    m_slotCount = std::min(slotCount, kMaxSlots);
    m_slots.fill(0);
    std::size_t slot = 0;
    // Defaults beyond the slot count are dropped. One outside the column table still takes up its
    // slot, as 0, so the defaults after it keep their positions.
    for (std::uint8_t choice : defaults)
        if (slot < m_slotCount) m_slots[slot++] = choice < m_columnCount ? choice : 0;
    m_small = small;
    m_bold = bold;
}

void TNodPropGridPref::SetSlot(std::size_t slot, std::uint8_t choice)
{
    if (slot < 1 || slot > m_slotCount) return;
    m_slots[slot - 1] = choice < m_columnCount ? choice : 0;
}

// Empty slots leave no trace in the text, so gaps close when it is read back: slots 3, 0, 5 are
// saved as two names and return as 3, 5, 0.
std::string TNodPropGridPref::Text() const
{
    std::string text;
    if (m_small) text += "S;";
    if (m_bold) text += "B;";
    text += "|";
    for (std::size_t slot = 1; slot <= m_slotCount; ++slot) {
        const std::uint8_t choice = m_slots[slot - 1];
        if (choice == 0) continue;
        const std::string name = GetColumnText(choice);
        // Stops before a name that would not fit whole with its separator, so the text stays
        // within kTextMax and never ends in half a name.
        if (text.size() + name.size() + 1 > kTextMax) break;
        text += name;
        text += "|";
    }
    return text;
}

// Replaces the whole layout: both flags and the slots are cleared first, so whatever the text does
// not name ends up off or empty. For "S;|cIdentity|cLevel|", field 1 gives small text and the
// fields from 2 on fill slots 1 and 2, if the derived class knows both names.
void TNodPropGridPref::ReadText(std::string_view text)
{
    m_small = false;
    m_bold = false;
    const std::string style = StrExtractField(text, 1, '|');
    for (int part = 1;; ++part) {
        const std::string word = StrTrim(StrExtractField(style, part, ';'));
        if (word.empty()) break;
        if (StrSameText(word, "S")) m_small = true;
        if (StrSameText(word, "B")) m_bold = true;
    }
    m_slots.fill(0);
    std::size_t filled = 0;
    const int fields = StrFieldCount(text, '|');
    // The slot index moves only on a match, so an unknown name leaves no gap. Names left over once
    // the slots are full are ignored.
    for (int n = 2; n <= fields && filled < m_slotCount; ++n) {
        const std::string name = StrExtractField(text, n, '|');
        if (name.empty()) continue;
        for (std::size_t choice = 1; choice < m_columnCount; ++choice) {
            if (StrSameText(GetColumnText(static_cast<std::uint8_t>(choice)), name)) {
                m_slots[filled++] = static_cast<std::uint8_t>(choice);
                break;
            }
        }
    }
}

// Compares saved texts rather than members, so moving an empty slot among the chosen ones does not
// count as a change.
void TNodPropGridPref::ChangedFrom(const std::string& before)
{
    if (Text() != before) Changed();
}

bool TNodPropGridPref::GetValue(QodValue& value)
{
    QodSetString(value, Text());
    return true;
}

bool TNodPropGridPref::SetValue(const QodValue& value)
{
    // Must be taken before ReadText, which overwrites the layout it describes.
    const std::string before = Text();
    ReadText(QodValueToText(value).substr(0, kTextMax));
    ChangedFrom(before);
    return true;
}

bool TNodPropGridPref::ApplyPost(THTMLBuffer& html)
{
    // A layout changes only through a POST of the editor by a user who may write it: a link, a reload or
    // a query never does.
    if (!html.IsPostRequest() || !html.MayWrite(*this)) return false;
    std::string value;
    // Without the hidden mark the post came from some other form, and the missing boxes would
    // wrongly be read as unticked.
    if (!html.FindPostedCommand(kGridPrefStyleRow, kEditorMark, 15, value)) return false;
    const std::string before = Text();
    // A box posts "1" when ticked and nothing otherwise (its hidden twin may post "0" beside it): the
    // editor was posted, so a box is ticked exactly when some value of its name reads true.
    bool small = false;
    bool bold = false;
    std::string name;
    if (html.BeginFormRead()) {
        const std::string smallName = HTMLCtrlName(kGridPrefStyleRow, 1);
        const std::string boldName = HTMLCtrlName(kGridPrefStyleRow, 2);
        while (html.ReadNextPair(name, 31, kHTMLTextMax, value)) {
            if (StrSameText(name, smallName)) small = small || ReadsTrue(value);
            if (StrSameText(name, boldName)) bold = bold || ReadsTrue(value);
            const THTMLCtrlNameParts parts = HTMLCtrlNameParse(name);
            // The slot number comes from the browser, so it is checked against the range. Slots
            // that the form does not mention keep their choice.
            if (parts.found && parts.a == kGridPrefSlotRow && parts.b >= 1
                && static_cast<std::size_t>(parts.b) <= m_slotCount) {
                // The range is checked before narrowing to a byte, otherwise 257 would wrap to
                // column 1. SetSlot then turns a choice past the column table into 0.
                const std::int32_t choice = StrToIntS(value);
                SetSlot(static_cast<std::size_t>(parts.b),
                    static_cast<std::uint8_t>(choice >= 0 && choice <= 255 ? choice : 0));
            }
        }
    }
    // With the style part hidden no boxes were written, so their absence says nothing and the
    // stored flags stay.
    if ((m_partFlags & kHideTextStyle) == 0) {
        m_small = small;
        m_bold = bold;
    }
    ChangedFrom(before);
    return true;
}

void TNodPropGridPref::WriteEditor(THTMLBuffer& html, bool twoPerRow)
{
    // Written whatever the part flags are, since ApplyPost accepts nothing without it.
    html.Tag("<input type=\"hidden\"").Attr("name", HTMLCtrlName(kGridPrefStyleRow, kEditorMark));
    html.Tag(" value=\"1\">");
    if ((m_partFlags & kHideTextStyle) == 0) {
        html.WriteSectionRowIntl(TGridPrefText::TextStyle);
        html.WriteCommandCheckRowIntl(TGridPrefText::Small, kGridPrefStyleRow, true, m_small, 1);
        html.WriteCommandCheckRowIntl(TGridPrefText::Bold, kGridPrefStyleRow, true, m_bold, 2);
    }
    if ((m_partFlags & kHideColumns) != 0) return;
    html.WriteSectionRowIntl(TGridPrefText::Columns);
    if (twoPerRow) {
        // The two-column layout needs a table of its own, so the caller must have one open here;
        // the new one is left open in its place.
        html.TableEnd();
        html.FormTableBegin(100, 23);
    }
    const std::string column = HTMLIntlText(TGridPrefText::Column);
    auto writeSelect = [&](std::size_t slot) {
        html.SelectBegin(0, 0, false, HTMLCtrlName(kGridPrefSlotRow, static_cast<std::int32_t>(slot)));
        html.WriteOption("0", "...", false);
        for (std::size_t choice = 1; choice < m_columnCount; ++choice) {
            const auto c = static_cast<std::uint8_t>(choice);
            html.WriteOption(std::to_string(choice), HTMLIntlText(GetColumnCaptionId(c)), m_slots[slot - 1] == c);
        }
        html.SelectEnd();
    };
    for (std::size_t slot = 1; slot <= m_slotCount; ++slot) {
        html.FieldRowBegin(column + " " + std::to_string(slot));
        writeSelect(slot);
        // Takes the next slot into the same row and advances the loop variable with it: five slots
        // give rows 1-2, 3-4 and 5 alone.
        if (twoPerRow && slot + 1 <= m_slotCount) {
            ++slot;
            html.Tag("</td><td align=Right>");
            html.WriteStyledText(column + " " + std::to_string(slot), true, false);
            html.Tag("&nbsp;</td><td>");
            writeSelect(slot);
        }
        html.FieldRowEnd();
    }
}

void TNodPropGridPref::WriteHTMLPage(THTMLPage& html)
{
    // Back leaves the layout as it was; the other buttons store the posted editor.
    std::string back;
    const bool goingBack = html.FindPostedField(THTMLBuffer::ButtonName(THTMLButton::Back), back, 15);
    // The order matters: Back is tested first, so the values posted along with it are never
    // applied.
    const bool applied = !goingBack && ApplyPost(html);
    // Back to the page that opened the set-up (its link names it).
    if ((applied || goingBack) && !html.BackLink().empty()) {
        html.WriteRedirectBackPage(this, 0, "");
        return;
    }
    html.Clear();
    html.SetRightLabels(true);
    html.SetCompact();
    THeaderButtons buttons;
    // A user without write access sees the editor without the Validate button; ApplyPost checks
    // the right again on its own.
    if (html.MayWrite(*this)) buttons |= HeaderButtons({ THTMLButton::Validate });
    if (!html.BackLink().empty()) buttons |= HeaderButtons({ THTMLButton::Back });
    html.FormBeginHeader(HTMLIntlText(TGridPrefText::Caption), GetIcon(), buttons, html.PageMode(), this);
    html.FormTableFillBegin(100, 23);
    WriteEditor(html, false);
    html.FillHeightTableEnd();
}

void RegisterGridPrefClasses(TNodClassRegistry& registry) { registry.Register(TNodPropGridPref::StaticClass()); }
