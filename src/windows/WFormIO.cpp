/*
 * Builds the settings form of an I/O card from the card's own node tree instead of a fixed table.
 * FormRows has Walk turn the tree into a flat row list, whose tags encode kind, channel index and
 * part of the line. CreateRowControl then takes the rows in that order and moves each setting
 * beside its channel, relying on the line and cursor left in m_lineY and m_cursor by the rows
 * before it. A channel's row must therefore come ahead of its settings. RowsBuilt aligns the unit
 * labels afterwards, while NodeToControls and RowChanged keep dependent controls in step.
 */
#include "windows/WFormIO.h"

#include "kernel/K2Intl.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::uint32_t kTextSeconds = 6809401; // "Seconds"
constexpr std::uint32_t kTextCommandLink = 9302100; // "Lien de commande"
constexpr std::uint32_t kTextMode = 2908101; // "Mode"
// Indexed by kind - 1, so the order has to follow TIoKind from DigitalIn to AnalogOut.
constexpr std::uint32_t kTextGroups[] = {
    9353000, // "Entrées digitales"
    9353100, // "Sorties digitales"
    9353200, // "Entrées analogiques"
    9353300, // "Sorties analogiques"
};
constexpr std::uint32_t kTextFast = 9353400; // "Mode rapide"
constexpr std::uint32_t kTextFastHint = 9353500; // "Gestion rapide de l'entrée T.O.R."
constexpr std::uint32_t kTextIntegration = 9353600; // "Integration"
constexpr std::uint32_t kTextActive = 9353700; // "Active"
constexpr std::uint32_t kTextActiveHint = 9353800; // "Mise en activité de l'entrée analogique"
// The list of modes adds 0, 100 and 200 to this id, up to 9354100; the next step would already be
// the offset's text.
constexpr std::uint32_t kTextModes = 9353900; // "Direct", "Tension 0-20V", "Courant 0-20mA" at 100 apart
constexpr std::uint32_t kTextOffset = 9354200; // "Offset"
constexpr std::uint32_t kTextTimeAcq = 9354300; // "Cycle de prise de valeur"
constexpr std::uint32_t kTextPowerDelay = 9354400; // "Tempo. alimentation capteur"

std::uint32_t Part(std::uint32_t id) { return id % 10; }
std::uint32_t LineOf(std::uint32_t id) { return id - id % 10; }
TIoKind KindOf(std::uint32_t id) { return static_cast<TIoKind>(id / 100000U); }

// The kind of a child by the first two characters of its name, ignoring case; 0 for any other child.
int KindOfName(const std::string& name)
{
    if (name.size() < 2) return 0;
    // The cast matters: std::toupper is undefined for a negative char, which an accented letter
    // can be where char is signed.
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(name[1])));
    if (a == 'D' && b == 'I') return 1;
    if (a == 'D' && b == 'O') return 2;
    if (a == 'A' && b == 'I') return 3;
    if (a == 'A' && b == 'O') return 4;
    return 0;
}

using FormRows::R;

// A number row bounded in seconds. Its unit text makes PlaceBeside keep room for the label that
// RowsBuilt aligns later.
ParamRow Seconds(std::uint32_t caption, std::string path, std::int32_t min, std::int32_t max, std::uint32_t id)
{
    ParamRow row = R(TRowKind::Number, caption, std::move(path), id);
    row.options.min = min;
    row.options.max = max;
    row.unitText = kTextSeconds;
    row.width = 60;
    return row;
}

} // namespace

// State of one pass over the card, handed down through the recursion so that numbering and the
// open group carry on across folders. The counters are indexed by the TIoKind value, hence seven
// places with place 0 unused.
struct TWFormIO::TWalk {
    std::vector<ParamRow> rows;
    int group = 0; // the kind of the open group, 0 for none
    std::array<std::uint32_t, 7> counts {};
};

TWFormIO::TWFormIO(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

void TWFormIO::Walk(TNod& folder, TWalk& walk)
{
    // Closes the open group before starting another kind's, and does nothing while the kind stays
    // the same. Groups follow the tree order, so siblings DI, AI, DI give three groups rather than
    // two.
    const auto open = [&walk](int kind) {
        if (walk.group == kind) return;
        if (walk.group != 0) walk.rows.push_back(Row(TRowKind::GroupEnd, 0, {}));
        walk.rows.push_back(Row(TRowKind::GroupBegin, kTextGroups[kind - 1], {}));
        walk.group = kind;
    };
    // Folders count under their own kinds, so their tags cannot meet those of the channels inside:
    // the first analogue folder gets 500000, 500004 and 500005.
    const auto folderLine = [&](TNod& channels, TIoKind kind) {
        const std::uint32_t index = walk.counts[static_cast<std::size_t>(kind)]++;
        const std::string path = channels.GetRootPath();
        walk.rows.push_back(R(TRowKind::CaptionOnly, 0, path, IoRowId(kind, index, TIoPart::Channel)));
        walk.rows.push_back(Seconds(kTextTimeAcq, path + ".TimeAcq", 1, 43200, IoRowId(kind, index, TIoPart::TimeAcq)));
        walk.rows.push_back(
            Seconds(kTextPowerDelay, path + ".PowerDelay", 0, 60, IoRowId(kind, index, TIoPart::PowerDelay)));
    };
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
        const int kind = KindOfName(child->GetName());
        const bool isFolder = child->IsOfClass(TNodFolder::StaticClass());
        // Has to come before open, which would index kTextGroups with -1 for kind 0.
        if (kind == 0) continue;
        if (isFolder && (kind == 1 || kind == 3)) {
            // The channels go first and the folder's acquisition line after them, in whatever
            // group is open by then.
            Walk(*child, walk);
            folderLine(*child, kind == 1 ? TIoKind::DigitalFolder : TIoKind::AnalogFolder);
            continue;
        }
        if (isFolder) continue; // output folders are not walked
        open(kind);
        const auto ioKind = static_cast<TIoKind>(kind);
        // Numbering runs per kind over the whole card, not per folder: with two digital inputs in
        // a folder and one after it, the last gets index 2 and tag 100020.
        const std::uint32_t index = walk.counts[static_cast<std::size_t>(kind)]++;
        const auto id = [&](TIoPart part) { return IoRowId(ioKind, index, part); };
        // Inputs may stand in sub-folders: by their root path; outputs by their name under the card.
        const std::string path = kind == 1 || kind == 3 ? child->GetRootPath() : child->GetName();
        switch (ioKind) {
        case TIoKind::DigitalIn: {
            ParamRow lamp = R(TRowKind::Picture, 0, path, id(TIoPart::Channel));
            lamp.options.invert = 1;
            ParamRow speed = R(TRowKind::Check, 0, path + ".Speed", id(TIoPart::Speed));
            speed.hint = kTextFastHint;
            speed.width = 90;
            ParamRow delay = R(TRowKind::HookChoice, kTextIntegration, path + ".Delay", id(TIoPart::Delay));
            delay.width = 70;
            walk.rows.insert(walk.rows.end(), { lamp, speed, delay });
            break;
        }
        case TIoKind::DigitalOut: {
            ParamRow link = R(TRowKind::Link, kTextCommandLink, path + ".Link", id(TIoPart::Link));
            link.options.booleanOnly = 1;
            walk.rows.insert(walk.rows.end(), { R(TRowKind::Picture, 0, path, id(TIoPart::Channel)), link });
            break;
        }
        case TIoKind::AnalogIn: {
            ParamRow value = R(TRowKind::Text, 0, path, id(TIoPart::Channel));
            value.options.decimals = 3;
            ParamRow enabled = R(TRowKind::Check, 0, path + ".Enabled", id(TIoPart::Enabled));
            enabled.hint = kTextActiveHint;
            enabled.width = 60;
            ParamRow mode = R(TRowKind::HookChoice, kTextMode, path + ".Mode", id(TIoPart::Mode));
            mode.width = 100;
            ParamRow offset = R(TRowKind::Text, kTextOffset, path + ".Offset", id(TIoPart::Offset));
            offset.options.decimals = 3;
            offset.width = 60;
            // On an older unit the list must read value, enabled, TimeAcq for the first line, then
            // mode, offset, PowerDelay for the second, because CreateRowControl restarts the
            // cursor only once, where the second line begins. With m_version2 both delays are left
            // out here and appear on the folder's line alone.
            walk.rows.insert(walk.rows.end(), { value, enabled });
            if (!m_version2)
                walk.rows.push_back(Seconds(kTextTimeAcq, path + ".TimeAcq", 1, 43200, id(TIoPart::TimeAcq)));
            walk.rows.insert(walk.rows.end(), { mode, offset });
            if (!m_version2)
                walk.rows.push_back(Seconds(kTextPowerDelay, path + ".PowerDelay", 0, 60, id(TIoPart::PowerDelay)));
            break;
        }
        case TIoKind::AnalogOut:
            walk.rows.push_back(R(TRowKind::Text, 0, path, id(TIoPart::Channel)));
            break;
        // KindOfName yields 1 to 4 at most, so these kinds do not arise here; folderLine makes
        // their rows.
        case TIoKind::AnalogFolder:
        case TIoKind::DigitalFolder:
            break;
        }
    }
}

// Settles m_version2 first, because both Walk and the later CreateRowControl branch on it. Without
// a dialogue the newer layout is taken; without a node the list stays empty.
std::vector<ParamRow> TWFormIO::FormRows()
{
    TParamDialogue* dialogue = ParamDialogue();
    m_version2 = dialogue == nullptr || dialogue->UnitTraits().version2;
    TWalk walk;
    if (Node() != nullptr) Walk(*Node(), walk);
    // Walk leaves its last group open, since a group is closed only when another kind follows.
    if (walk.group != 0) walk.rows.push_back(Row(TRowKind::GroupEnd, 0, {}));
    // A member of a local variable is not moved implicitly on return; without std::move the whole
    // vector would be copied.
    return std::move(walk.rows);
}

// Works from m_cursor and leaves it at the right end of what was placed, ready for the next
// setting. With the cursor at 100, gaps 20 and 5, a caption 40 wide and a control 60 wide, the
// caption goes to 120, the control to 165 and the cursor to 225, or 277 with a unit label.
void TWFormIO::PlaceBeside(ParamRow& row, int gapBefore, int controlGap, int lineY)
{
    int x = m_cursor + gapBefore;
    if (row.captionLabel != nullptr) {
        row.captionLabel->SetLeft(x);
        row.captionLabel->SetTop(lineY - row.captionLabel->Height() / 2);
        x += row.captionLabel->Width() + controlGap;
    }
    if (row.control != nullptr) {
        row.control->SetLeft(x);
        row.control->SetTop(lineY - row.control->Height() / 2);
        x = row.control->Left() + row.control->Width();
        if (row.reverseBox != nullptr) {
            row.reverseBox->SetLeft(x);
            row.reverseBox->SetTop(lineY - row.reverseBox->Height() / 2);
            x += row.reverseBox->Width();
        }
    }
    // The unit label ("Seconds") is made after this hook: leave it room.
    if (row.unitText != 0) x += 2 + 50;
    m_cursor = x;
    row.extraHeight = -23; // on its channel's line, not one of its own
}

// A channel or folder row (part 0) sets the line and the cursor; the rows after it are settings,
// which get their control if needed and are then moved up to that line.
void TWFormIO::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    const std::uint32_t part = Part(row.tag);
    const TIoKind kind = KindOf(row.tag);
    if (part == 0) {
        m_lineY = y;
        // A folder row has a caption but no value, so its settings start right of the caption; a
        // channel's start right of its control.
        if (kind == TIoKind::AnalogFolder || kind == TIoKind::DigitalFolder) {
            m_cursor = row.captionLabel != nullptr ? row.captionLabel->Left() + row.captionLabel->Width() : x;
            return;
        }
        m_valueLeft = row.control != nullptr ? row.control->Left() : x;
        m_cursor = row.control != nullptr ? row.control->Left() + row.control->Width() : x;
        // An older unit's analogue input needs 23 more for its second line of settings.
        if (kind == TIoKind::AnalogIn) row.extraHeight = m_version2 ? 13 : 13 + 23;
        return;
    }
    const bool check = row.kind == TRowKind::Check;
    if (check) {
        // A check box carries its caption at its right.
        if (auto* box = dynamic_cast<TCheckBox*>(row.control))
            box->SetCaption(IntlText(kind == TIoKind::DigitalIn ? kTextFast : kTextActive));
        // PlaceBeside adds the label's width whether or not it is visible, so the text is emptied
        // as well as hidden.
        if (row.captionLabel != nullptr) {
            row.captionLabel->SetCaption({});
            row.captionLabel->SetVisible(false);
        }
    }
    // PlaceBeside below moves row.control, so the list has to be made before it.
    if (row.kind == TRowKind::HookChoice) {
        const bool integration = kind == TIoKind::DigitalIn;
        std::vector<std::string> items;
        if (integration)
            items = { " 2 mS.", "10 mS.", "25 mS.", "50 mS." };
        else
            for (int i = 0; i < 3; ++i) items.push_back(IntlText(kTextModes + 100 * static_cast<std::uint32_t>(i)));
        MakeList(row, x, parent, y, std::move(items));
    }
    switch (kind) {
    case TIoKind::DigitalIn:
        // The fast mode box asks for a width of 90; a further gap of 140 - 90 = 50 puts the
        // integration caption 140 right of the box's left edge.
        if (part == static_cast<std::uint32_t>(TIoPart::Speed))
            PlaceBeside(row, 25, 0, m_lineY);
        else
            PlaceBeside(row, 140 - 90, 5, m_lineY);
        return;
    case TIoKind::DigitalOut:
        PlaceBeside(row, 25, 4, m_lineY);
        return;
    case TIoKind::AnalogIn: {
        const auto which = static_cast<TIoPart>(part);
        int lineY = m_lineY;
        if (!m_version2 && (which == TIoPart::Mode || which == TIoPart::Offset || which == TIoPart::PowerDelay)) {
            lineY = m_lineY + 25; // the second line of an older unit's channel
            // Only the first setting of the second line may reset the cursor: Mode, or Offset when
            // no row carries the Mode tag (line + 2). A reset at Offset with Mode present would
            // lay one over the other.
            if (which == TIoPart::Mode || (which == TIoPart::Offset && FindRowByTag(LineOf(row.tag) + 2) == nullptr))
                m_cursor = 0; // the second line starts at the captions' column
        }
        PlaceBeside(row, which == TIoPart::Enabled ? 10 : 20, 5, lineY);
        return;
    }
    case TIoKind::AnalogFolder:
    case TIoKind::DigitalFolder:
        PlaceBeside(row, 20, 5, m_lineY);
        return;
    case TIoKind::AnalogOut:
        return;
    }
}

void TWFormIO::RowsBuilt()
{
    // The unit labels were placed on the engine's running line: centre them on their control's.
    for (ParamRow& row : Rows())
        if (row.unitLabel != nullptr && row.control != nullptr) {
            // Falls within the 2 + 50 that PlaceBeside left free after the control.
            row.unitLabel->SetLeft(row.control->Left() + row.control->Width() + 2);
            row.unitLabel->SetTop(row.control->Top() + row.control->Height() / 2 - row.unitLabel->Height() / 2);
        }
}

// Takes the tag of a digital input's channel row and finds its two settings from it: 100020 leads
// to 100021 and 100023. A missing fast mode box counts as an unticked one.
void TWFormIO::ShowIntegration(std::uint32_t channelId)
{
    ParamRow* speed = FindRowByTag(channelId + static_cast<std::uint32_t>(TIoPart::Speed));
    ParamRow* delay = FindRowByTag(channelId + static_cast<std::uint32_t>(TIoPart::Delay));
    if (delay == nullptr) return;
    auto* box = speed != nullptr ? dynamic_cast<TCheckBox*>(speed->control) : nullptr;
    ShowRow(*delay, box == nullptr || !box->Checked());
}

void TWFormIO::RowChanged(ParamRow& row)
{
    // An output's lamp and the box of its unlinked command link both stand for the output's value: each
    // follows the other, so that the validation writes the one value the operator chose.
    if (KindOf(row.tag) == TIoKind::DigitalOut && !m_syncing) {
        const std::uint32_t line = LineOf(row.tag);
        ParamRow* lampRow = FindRowByTag(line);
        ParamRow* linkRow = FindRowByTag(line + static_cast<std::uint32_t>(TIoPart::Link));
        auto* lamp = lampRow != nullptr ? dynamic_cast<TSpeedButton*>(lampRow->control) : nullptr;
        TCheckBox* box = linkRow != nullptr ? linkRow->reverseBox : nullptr;
        auto* picker = linkRow != nullptr ? dynamic_cast<TComboBox*>(linkRow->control) : nullptr;
        // The first entry or no selection counts as unlinked. Once a link is chosen, lamp and box
        // are no longer copied to each other.
        const bool unlinked = picker != nullptr && picker->ItemIndex() <= 0;
        if (lamp != nullptr && box != nullptr && unlinked) {
            // Setting the other control may raise its own change and come back here; the flag
            // keeps that nested call from copying the value back.
            m_syncing = true;
            if (Part(row.tag) == 0)
                box->SetChecked(lamp->Down());
            else
                lamp->SetDown(box->Checked());
            m_syncing = false;
        }
    }

    if (KindOf(row.tag) == TIoKind::DigitalIn && Part(row.tag) == static_cast<std::uint32_t>(TIoPart::Speed)) {
        // The fast mode box decides how the integration row is shown, so that is refreshed at
        // once; the base RowChanged is not called for this row.
        ShowIntegration(LineOf(row.tag));
        return;
    }
    TWFormUnit::RowChanged(row);
}

void TWFormIO::NodeToControls()
{
    // Must come first: ShowIntegration reads the fast mode boxes, which have to hold the node's
    // values by then.
    TWFormUnit::NodeToControls();
    for (ParamRow& row : Rows())
        if (KindOf(row.tag) == TIoKind::DigitalIn && Part(row.tag) == 0) ShowIntegration(row.tag);
}
