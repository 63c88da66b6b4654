/*
 * Builds the rows of a node's form from its family: a fixed table of known properties, then a
 * "Parameters" group filled from the node's remaining children. At the Build step the rows are
 * added, laid out and handed to the RowsBuilt hook, in that order. The row hooks below serve a
 * single special row, the medium list of the Diffusion family, whose choice also decides how the
 * call number and destination rows are shown. After each arrangement the rows are moved down if
 * the tool bar would cover them.
 */
#include "windows/WParamKinds.h"

#include "kernel/K2Intl.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/Nod_EditeProp.h"
#include "windows/WParamTexts.h"

#include <algorithm>
#include <cctype>

namespace {

// Texts of the common rows.
constexpr std::uint32_t kTextDestinationIp = 2356300; // "Adresse IP du destinataire"
constexpr std::uint32_t kTextIoCard = 2356000; // "Carte d'entrées/sorties"

// Row tags of the notifications' rows that the form looks up.
constexpr std::uint32_t kTagMedium = 2;
// These tags tie the row table in KindRows to the lookups in ApplyMedium. They have meaning in the
// Diffusion family only, so the row hooks test the family before the tag.
constexpr std::uint32_t kTagCallNumber = 3;
constexpr std::uint32_t kTagDestination = 4;
constexpr std::uint32_t kTagDestPort = 5;

// The values are at once the number stored in the node, the index in the drop-down list and the
// position in DiffusionMediumTexts. The three must keep the same order.
enum class TMedium : int {
    GsmData = 0,
    GsmIp = 1,
    GprsIp = 2,
    ComLocal = 3,
};

// The cast to unsigned char is required: tolower is undefined for the negative values that
// accented bytes have where char is signed.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// This helper and the next take the row by value and return it, so they can be nested inside the
// initialiser lists of KindRows.
ParamRow Sized(ParamRow row, std::uint16_t width)
{
    row.width = width;
    return row;
}

ParamRow Tagged(ParamRow row, std::uint32_t tag)
{
    row.tag = tag;
    return row;
}

ParamRow Unsigned(TRowKind kind, std::uint32_t caption, std::string path, std::int32_t min, std::int32_t max)
{
    TRowOptions options;
    options.min = min;
    options.max = max;
    options.isUnsigned = 1;
    return Row(kind, caption, std::move(path), options);
}

ParamRow End() { return Row(TRowKind::GroupEnd, 0, {}); }

} // namespace

// Appends a row for each direct child that has a name, has no children of its own and is not shown
// by a row of taken. Names are compared without regard to case, so a table path "Lib" also
// excludes a child "LIB". The rows follow the order of the children.
void TWFormKind::AddChildRows(std::vector<ParamRow>& rows, TNod& node, const std::vector<ParamRow>& taken)
{
    std::vector<std::string> used;
    for (const ParamRow& row : taken) used.push_back(Lower(row.path));
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        const std::string name = child->GetName();
        if (name.empty() || child->ChildCount() > 0) continue;
        if (std::find(used.begin(), used.end(), Lower(name)) != used.end()) continue;
        // Label is the fallback, kept for a child that is not writable and for a value type
        // outside 1 to 7.
        TRowKind kind = TRowKind::Label;
        if (child->HasAttrib(kAttrWritable)) switch (NodValueType(*child)) {
            case 1:
                kind = TRowKind::Check;
                break;
            case 2:
            case 3:
            case 4:
                kind = TRowKind::Number;
                break;
            case 5:
            case 6:
            case 7:
                kind = TRowKind::Text;
                break;
            default:
                break;
            }
        ParamRow row = Row(kind, 0, name);
        // A secret of the unit (its password, its modem's PIN) is typed behind asterisks.
        const std::string lower = Lower(name);
        if (kind == TRowKind::Text && (lower == "psw" || lower == "pin" || lower == "password"))
            row.options.password = 1;
        rows.push_back(std::move(row));
    }
}

std::vector<std::string> DiffusionMediumTexts() { return { "GSM-DATA", "GSM-IP", "GPRS-IP", "COM LOCAL" }; }

// Each GroupBegin needs its End, and the child rows go between the two. The fixed rows are passed
// on as taken, so that a property of the table does not appear a second time under "Parameters".
std::vector<ParamRow> TWFormKind::KindRows(TKindFamily family, TNod& node)
{
    std::vector<ParamRow> rows;
    switch (family) {
    case TKindFamily::Resource: {
        const std::vector<ParamRow> leading { Row(TRowKind::GroupBegin, kTextRessource, {}),
            Sized(Row(TRowKind::Text, kTextLegend, "Lib"), 220), Row(TRowKind::Digit, kTextClass, "Class"), End() };
        // The first End here closes the "Parameters" group opened below, after the leading rows.
        // The crisis level thus becomes the last row of that group, behind the child rows.
        const std::vector<ParamRow> trailing { Row(TRowKind::Level, kTextCrisisLevel, "LCrisis"), End(),
            Row(TRowKind::GroupBegin, kTextBroadcast, {}), Tagged(Row(TRowKind::EventMode, kTextEvent, "Event"), 100),
            Row(TRowKind::Diffusion, kTextDirection1, "Dir1"), Row(TRowKind::Diffusion, kTextDirection2, "Dir2"),
            Row(TRowKind::Diffusion, kTextBackupDirection, "Sec"), End() };
        // The trailing rows have to count as taken before the children are read, or "LCrisis",
        // "Event" and the directions would be listed twice.
        std::vector<ParamRow> taken = leading;
        taken.insert(taken.end(), trailing.begin(), trailing.end());
        rows = leading;
        rows.push_back(Row(TRowKind::GroupBegin, kTextParameters, {}));
        AddChildRows(rows, node, taken);
        rows.insert(rows.end(), trailing.begin(), trailing.end());
        return rows;
    }
    case TKindFamily::Diffusion: {
        ParamRow delay = Tagged(Unsigned(TRowKind::Number, kTextCallDelay, "CallDelay", 0, 10000), 7);
        delay.unitText = kTextMinutes;
        rows = { Row(TRowKind::GroupBegin, kTextBroadcast, {}),
            Tagged(Row(TRowKind::HookChoice, kTextMedium, "TypeCnx"), kTagMedium),
            Tagged(Sized(Row(TRowKind::Text, kTextCallNumber, "CallNumber"), 220), kTagCallNumber),
            Tagged(Sized(Row(TRowKind::Text, kTextDestination, "DestIP"), 220), kTagDestination),
            Tagged(Unsigned(TRowKind::Number, kTextDestPort, "DestPort", 0, 65535), kTagDestPort),
            Tagged(Unsigned(TRowKind::Number, kTextRepeat, "Repeat", 0, 10), 6), delay,
            Tagged(Row(TRowKind::Label, kTextInAction, "."), 1),
            Tagged(Row(TRowKind::StatusInfo, kTextCallLast, "CallLast"), 8),
            Tagged(Row(TRowKind::Label, kTextCallCount, "CallCount"), 11),
            Tagged(Row(TRowKind::Title, kTextCallsPerHour, {}), 13),
            Tagged(Row(TRowKind::Check, kTextRemError, "RemError"), 14),
            Tagged(Row(TRowKind::Check, kTextRemClear, "RemClear"), 15),
            Tagged(Row(TRowKind::Label, kTextCallRemain, "CallRemain"), 9), End() };
        // A copy taken before "Parameters" is opened, because AddChildRows appends to rows while
        // it needs the fixed rows as its exclusion list.
        const std::vector<ParamRow> taken = rows;
        rows.push_back(Row(TRowKind::GroupBegin, kTextParameters, {}));
        AddChildRows(rows, node, taken);
        rows.push_back(End());
        return rows;
    }
    case TKindFamily::Function: {
        rows = { Row(TRowKind::GroupBegin, kTextFunction, {}), Sized(Row(TRowKind::Text, kTextLegend, "Lib"), 220),
            End() };
        const std::vector<ParamRow> taken = rows;
        rows.push_back(Row(TRowKind::GroupBegin, kTextParameters, {}));
        AddChildRows(rows, node, taken);
        rows.push_back(End());
        return rows;
    }
    case TKindFamily::None:
        // Without a family there is no fixed table: every named child without children of its own
        // gets a row in this one group.
        rows.push_back(Row(TRowKind::GroupBegin, 0, "."));
        AddChildRows(rows, node, {});
        rows.push_back(End());
        return rows;
    }
    return rows;
}

TWFormKind::TWFormKind(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindFamily family, TKindLayout layout)
    : TWActiveNodExplore(owner, parentControl, ownerForm, nullptr, node)
    , m_className(std::move(className))
    , m_family(family)
    , m_layout(layout)
{
    // The form is shown inside its parent control, hence no border. Without a parent control it
    // stays unparented.
    if (parentControl != nullptr) SetParent(parentControl);
    SetBorderStyle(TFormBorderStyle::None);
}

// The rows are made here and not in the constructor because FormRows and RowsBuilt are virtual:
// during the base constructor a derived form's versions would not be reached. Without a node no
// row is made.
void TWFormKind::Step(TFormStep kind)
{
    TWActiveNodExplore::Step(kind);
    if (kind != TFormStep::Build || Node() == nullptr) return;
    AddRows(FormRows(), false);
    LayoutRows(5, m_layout.top, m_layout.groupWidth, m_layout.columnOffset);
    RowsBuilt();
}

// The base arrangement has to run first, since the check that follows compares the positions it
// leaves.
void TWFormKind::Arrange()
{
    TWActiveNodExplore::Arrange();
    KeepRowsClearOfToolBar();
}

// Moves the form's direct controls below the tool bar when one of them would lie under it, and
// back up when none would any more. m_rowsShift holds the offset now applied, so repeated calls do
// not add up.
void TWFormKind::KeepRowsClearOfToolBar()
{
    TControl* panel = ToolBar() != nullptr ? ToolBar()->Parent() : nullptr;
    // Positions can be compared only when the bar's panel is a direct child of the form, as both
    // are then in the same coordinates.
    if (panel == nullptr || panel->Parent() != this) return;
    const TRect bar = panel->BoundsRect();
    // Whether a row of the form itself (a group box, or a row outside any group), where the layout put it,
    // lies under the tool bar.
    bool covered = false;
    for (std::size_t i = 0; i < ControlCount(); ++i) {
        TControl& control = Control(i);
        if (&control == panel || !control.Visible()) continue;
        const TRect at = control.BoundsRect();
        // Subtracting the present shift gives the place the layout chose. Tested where they stand
        // now, shifted rows would look clear of the bar and would jump back under it on the next
        // call.
        const int top = at.top - m_rowsShift;
        const int bottom = at.bottom - m_rowsShift;
        // The comparisons are strict, so a control that merely touches the bar is not covered.
        if (at.left < bar.right && at.right > bar.left && top < bar.bottom && bottom > bar.top) covered = true;
    }
    // With a layout top of 5 and a bar ending at 30 the shift is 27: the first row moves from 5 to
    // 32, two pixels below the bar.
    const int shift = covered ? std::max(0, bar.bottom + 2 - m_layout.top) : 0;
    if (shift == m_rowsShift) return;
    const int delta = shift - m_rowsShift;
    m_rowsShift = shift;
    // Hidden controls are moved too, although the test above ignores them, so they are in line
    // with the others when shown later.
    for (std::size_t i = 0; i < ControlCount(); ++i) {
        TControl& control = Control(i);
        if (&control != panel) control.SetTop(control.Top() + delta);
    }
}

void TWFormKind::GetFormTitle(std::string& text)
{
    TWActiveNodExplore::GetFormTitle(text);
    // The choice rests on the class name given at construction, not on the C++ type.
    if (m_className == "TWFormIO") text = IntlText(kTextIoCard) + " " + text;
}

// Makes the control of the medium row only; for other rows row.control is left as it is.
void TWFormKind::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (m_family != TKindFamily::Diffusion || row.tag != kTagMedium) return;
    TComboBox& medium = Make<TComboBox>();
    medium.SetParent(&parent);
    medium.SetStyle(TComboStyle::DropDownList);
    medium.SetItems(DiffusionMediumTexts());
    medium.SetShowHint(true);
    // y is the middle of the row: with y = 50 the list runs from 40 to 61. A row width of 0 means
    // 220, and the width used is written back to the row below.
    medium.SetBounds(x, y - 21 / 2, row.width != 0 ? row.width : 220, 21);
    medium.OnChange = [this, &medium] { RowEdited(medium); };
    row.width = static_cast<std::uint16_t>(medium.Width());
    row.control = &medium;
}

// True tells the caller that the row was dealt with here, even when its node or control is
// missing; false is returned for rows this form does not handle.
bool TWFormKind::RefreshRow(ParamRow& row)
{
    if (m_family != TKindFamily::Diffusion || row.tag != kTagMedium) return false;
    TNod* node = ResolveRowNode(row);
    auto* medium = dynamic_cast<TComboBox*>(row.control);
    if (node == nullptr || medium == nullptr) return true;
    const int value = node->GetSmall();
    // A stored value outside the list, such as 7, selects nothing instead of a wrong medium.
    medium->SetItemIndex(value >= 0 && value < static_cast<int>(DiffusionMediumTexts().size()) ? value : -1);
    ApplyMedium(medium->ItemIndex());
    return true;
}

bool TWFormKind::FlushRow(ParamRow& row)
{
    if (m_family != TKindFamily::Diffusion || row.tag != kTagMedium) return false;
    TNod* node = ResolveRowNode(row);
    auto* medium = dynamic_cast<TComboBox*>(row.control);
    // With nothing selected the node is not written, so an unknown stored value survives a flush.
    if (node != nullptr && medium != nullptr && medium->ItemIndex() >= 0)
        (void)node->SetSmall(static_cast<std::int8_t>(medium->ItemIndex()));
    return true;
}

// Makes the dependent rows follow the operator's choice at once, before it is written to the node.
void TWFormKind::RowChanged(ParamRow& row)
{
    if (m_family != TKindFamily::Diffusion || row.tag != kTagMedium) return;
    if (auto* medium = dynamic_cast<TComboBox*>(row.control)) ApplyMedium(medium->ItemIndex());
}

// GSM-DATA (0) passes false for the call number and true for the destination and port; GSM-IP (1)
// and GPRS-IP (2) pass the reverse; COM LOCAL (3) passes true for all three. No selection (-1) is
// treated like GSM-DATA.
void TWFormKind::ApplyMedium(int medium)
{
    const bool local = medium == static_cast<int>(TMedium::ComLocal);
    const bool ip = medium == static_cast<int>(TMedium::GsmIp) || medium == static_cast<int>(TMedium::GprsIp);
    if (ParamRow* number = FindRowByTag(kTagCallNumber)) ShowRow(*number, local || ip);
    for (const std::uint32_t tag : { kTagDestination, kTagDestPort })
        if (ParamRow* row = FindRowByTag(tag)) ShowRow(*row, !ip);
    // The caption is set on every call, so leaving GSM-IP brings the general text back. A row
    // without a caption label is passed over.
    if (ParamRow* destination = FindRowByTag(kTagDestination); destination && destination->captionLabel)
        destination->captionLabel->SetCaption(
            IntlText(medium == static_cast<int>(TMedium::GsmIp) ? kTextDestinationIp : kTextDestination));
}
