/*
 * Builds the form for a unit's identity, passwords, clock, time zone and channel counts, and
 * guards what is written from it. UnitClockSeconds decides what counts as a readable date:
 * RefreshRow derives the clock offset from it for the dialogue, and ControlsToNode stops the whole
 * save when a typed date fails it. RefreshRow also remembers the loaded passwords, against which
 * ConfirmPassword compares a field when the operator leaves it. CreateRowControl makes the season
 * labels that NodeToControls fills after the rows are loaded.
 */
#include "windows/WFormSystem.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint32_t kTextParameters = 56200; // "Parameters"
constexpr std::uint32_t kTextIdentity = 9320000; // "Identity"
constexpr std::uint32_t kTextPassword = 9320100; // "Password"
constexpr std::uint32_t kTextSystemPassword = 9320200; // "Mot de passe protocole"
constexpr std::uint32_t kTextDate = 9320300; // "Date"
constexpr std::uint32_t kTextSync = 9320400; // "Synchronisation avec l'heure du PC"
constexpr std::uint32_t kTextSyncButton = 9322500; // "Synchroniser"
constexpr std::uint32_t kTextSummer = 9320500; // "Heure été/hiver"
constexpr std::uint32_t kTextGmt = 9320600; // "GMT"
constexpr std::uint32_t kTextInformation = 9320700; // "Information"
constexpr std::uint32_t kTextRelease = 9320800; // "Release"
constexpr std::uint32_t kTextBootRelease = 9320900; // "Boot Release"
constexpr std::uint32_t kTextId = 9321000; // "ID"
constexpr std::uint32_t kTextChannels = 9321100; // "Entrées/Sorties"
constexpr std::uint32_t kTextSitePhone = 9321200; // "Numéro d'appel du site"
constexpr std::uint32_t kTextConfirm = 9321300; // "Veuillez confirmer le nouveau mot de passe"
constexpr std::uint32_t kTextMismatch = 9321400; // "Mots de passe différents"
constexpr std::uint32_t kTextSummerSeason = 9321500; // "Eté"
constexpr std::uint32_t kTextWinterSeason = 9321600; // "Hiver"
constexpr std::uint32_t kTextBadClock = 9321700; // "La date de l'unité ne se lit pas (JJ/MM/AAAA HH:MM:SS)"
constexpr std::uint32_t kTextIdentityHint = 9322400;
constexpr std::uint32_t kTextPasswordHint = 9322000;
constexpr std::uint32_t kTextSystemHint = 9322100;
constexpr std::uint32_t kTextClockHint = 9322200;

// Rows that stand for the same setting under different paths share a tag, and so share their
// handling; where they must be told apart, as for the two passwords, row.path is the key.
constexpr std::uint32_t kSysChannels = 1;
constexpr std::uint32_t kSysSummer = 2;
constexpr std::uint32_t kSysZone = 3;
constexpr std::uint32_t kSysPassword = 4;
constexpr std::uint32_t kSysClock = 5;
constexpr std::uint32_t kSysSync = 6;

// The order here is also that of the counts and of the four labels on the form.
constexpr const char* kChannelKinds[] = { "DI", "DO", "AI", "AO" };

using FormRows::R;

void Count(TNod& node, std::array<int, 4>& counts, int depth)
{
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        const std::string name = child->GetName();
        // A bare two-letter name is not counted: "DI1" adds to the first count, "DI" does not.
        // Letter case does not matter.
        if (name.size() > 2)
            for (std::size_t kind = 0; kind < 4; ++kind)
                if (std::toupper(static_cast<unsigned char>(name[0])) == kChannelKinds[kind][0]
                    && std::toupper(static_cast<unsigned char>(name[1])) == kChannelKinds[kind][1])
                    ++counts[kind];
        // Goes below each child whatever its name, so channels inside groups are found; the depth
        // limit stops the recursion after nine levels.
        if (depth < 8) Count(*child, counts, depth + 1);
    }
}

} // namespace

// Checks the shape, then the digits and ranges, then the calendar; a text that fails any of them
// gives no value. The length is tested first, which keeps the fixed positions below inside the
// text.
std::optional<std::int64_t> UnitClockSeconds(std::string_view text)
{
    // DD/MM/YYYY HH:MM:SS, every field of its width.
    if (text.size() != 19 || text[2] != '/' || text[5] != '/' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // A character that is no digit gives -1, which lies below each range tested afterwards, so it
    // needs no test of its own.
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 2000 || year > 2099 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const TKernelTime seconds = PartsToSeconds(year, month, day, hour, minute, second, 0);
    // A day the month does not have (31/02) comes back as another date, and a year past the kernel's time (after
    // 2068) as another year.
    const DateRec back = SecondsToDate(seconds);
    // The kernel's year counts from 2000, hence the sum. The comparison turns 31/02 away, since it
    // would otherwise pass as a day in March.
    if (back.day != day || back.month != month || back.year + 2000 != year) return std::nullopt;
    return seconds;
}

std::vector<std::string> TimeZoneTexts()
{
    std::vector<std::string> items;
    // Gives 26 texts, the index being the hour plus 13: "-13H" is 0, "-05H" is 8 and "+00H" is 13.
    // RefreshRow and FlushRow read the number back from the text, so the sign and digits must stay
    // in front.
    for (int hour = -13; hour <= 12; ++hour) {
        const int magnitude = hour < 0 ? -hour : hour;
        items.push_back(
            std::string(hour < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude) + "H");
    }
    return items;
}

std::array<int, 4> ChannelCounts(TNod* io)
{
    std::array<int, 4> counts {};
    // Without a node the four counts stay zero.
    if (io != nullptr) Count(*io, counts, 0);
    return counts;
}

TWFormSystem::TWFormSystem(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormSystem::FormRows()
{
    ParamRow identity = R(TRowKind::Text, kTextIdentity, "Identity");
    identity.width = 220;
    identity.options.maxLength = 15;
    identity.hint = kTextIdentityHint;
    ParamRow password = R(TRowKind::Text, kTextPassword, "Psw", kSysPassword);
    // The same limit of 15 is given to the confirmation box in ConfirmPassword; a shorter limit
    // there would make a long password impossible to repeat.
    password.options.maxLength = 15;
    password.options.password = 1;
    password.hint = kTextPasswordHint;
    ParamRow system = R(TRowKind::Text, kTextSystemPassword, "System", kSysPassword);
    system.options.maxLength = 15;
    system.options.password = 1;
    system.hint = kTextSystemHint;
    ParamRow clock = R(TRowKind::Text, kTextDate, "Clock", kSysClock);
    clock.width = 120;
    clock.onlyTouched = 1;
    clock.hint = kTextClockHint;
    ParamRow sync = R(TRowKind::Command, kTextSync, "Clock.UTC", kSysSync);
    sync.options.confirm = 1;
    sync.options.confirmText = kTextSync;
    sync.options.buttonCaption = kTextSyncButton;
    ParamRow zone = R(TRowKind::Custom, kTextGmt, "GMT", kSysZone);
    zone.width = 50;
    // Copied once the width is set, so the two zone rows differ in their path alone.
    ParamRow clockZone = zone;
    clockZone.path = "Clock.GMT";
    ParamRow channels = R(TRowKind::Custom, kTextChannels, ":IO", kSysChannels);
    ParamRow phone = R(TRowKind::Text, kTextSitePhone, "PhoneNum");
    phone.width = 220;
    return { Row(TRowKind::GroupBegin, kTextParameters, {}), identity, password, system, clock, sync,
        R(TRowKind::Check, kTextSummer, "CSummer", kSysSummer), R(TRowKind::Check, kTextSummer, "WinSum", kSysSummer),
        R(TRowKind::Check, kTextSummer, "Clock.WinSum", kSysSummer), zone, clockZone, Row(TRowKind::GroupEnd, 0, {}),
        Row(TRowKind::GroupBegin, kTextInformation, {}), R(TRowKind::Label, kTextRelease, "Vers"),
        R(TRowKind::Label, kTextBootRelease, "VersBoot"), R(TRowKind::Label, kTextId, "ID"), channels, phone,
        Row(TRowKind::GroupEnd, 0, {}) };
}

void TWFormSystem::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    switch (row.tag) {
    case kSysChannels: {
        // The channels are counted when the labels are made; RefreshRow has no branch of its own
        // to count them again.
        const std::array<int, 4> counts = ChannelCounts(ResolveRowNode(row));
        for (std::size_t kind = 0; kind < 4; ++kind) {
            TLabel& label = Make<TLabel>();
            label.SetParent(&parent);
            label.SetCaption(std::string(kChannelKinds[kind]) + ": " + std::to_string(counts[kind]));
            label.SetLeft(x + 40 * static_cast<int>(kind));
            // The height is read after the caption is set, to centre the label on the row's middle
            // line y.
            label.SetTop(y - label.Height() / 2);
            m_channels[kind] = &label;
        }
        // A row holds one control, so the first label stands for all four.
        row.control = m_channels[0];
        return;
    }
    case kSysSummer: {
        // The season label is placed to the right of the row's check box, which must therefore
        // exist already.
        if (row.control == nullptr) return;
        TLabel& season = Make<TLabel>();
        season.SetParent(&parent);
        season.SetName("HE");
        season.SetLeft(row.control->Left() + row.control->Width() + 2);
        season.SetTop(y - season.Height() / 2);
        // The row's address is the key, and the password handler below keeps a reference to its
        // row as well, so the rows must stay where they are in memory once the controls are made.
        m_seasons[&row] = &season;
        return;
    }
    case kSysZone: {
        MakeList(row, x, parent, y, TimeZoneTexts());
        // This choice stands until a load finds a matching hour.
        if (auto* list = dynamic_cast<TComboBox*>(row.control)) list->SetItemIndex(13); // "+00H"
        return;
    }
    case kSysPassword:
        // This takes the place of any exit handler the field had; ConfirmPassword therefore calls
        // RowEdited itself.
        if (auto* edit = dynamic_cast<TEdit*>(row.control)) edit->OnExit = [this, &row] { ConfirmPassword(row); };
        return;
    default:
        TWFormUnit::CreateRowControl(row, x, parent, y);
    }
}

std::int64_t TWFormSystem::LocalNow() const
{
    // A negative m_localTime means none was set, and the PC's local time is used.
    return m_localTime >= 0 ? m_localTime : static_cast<std::int64_t>(NowLocal());
}

bool TWFormSystem::RefreshRow(ParamRow& row)
{
    TNod* node = ResolveRowNode(row);
    switch (row.tag) {
    case kSysPassword:
        // Kept under the path because both password rows come through here. ConfirmPassword needs
        // this text to see a change and to restore the field.
        if (node != nullptr) m_loadedPasswords[row.path] = node->GetValueText();
        return false;
    case kSysClock:
        if (node != nullptr) {
            const std::string text = node->GetValueText();
            if (const std::optional<std::int64_t> unit = UnitClockSeconds(text)) {
                // PC time minus unit time: a unit showing 10:00:00 when the PC has 10:05:00 gives
                // 300.
                m_offset = static_cast<std::int32_t>(LocalNow() - *unit);
                if (TParamDialogue* dialogue = ParamDialogue()) dialogue->SetClockOffset(*m_offset);
                // After a readable date, an earlier bad text would be reported again if it came
                // back.
                m_refusedClock.clear();
            } else if (text != m_refusedClock) {
                // The offset is kept: the PC's own time would pass for the unit's.
                m_refusedClock = text;
                // The text is remembered before the box opens, so a refresh that came while it is
                // open would not raise a second one.
                DlgWarning(IntlText(kTextBadClock) + ": \"" + text + "\"");
            }
        }
        return false;
    case kSysSync:
        // The button comes back up at a refresh, so a later save does not send the time again.
        if (auto* button = dynamic_cast<TSpeedButton*>(row.control)) button->SetDown(false);
        return true;
    case kSysZone:
        if (auto* list = dynamic_cast<TComboBox*>(row.control); list != nullptr && node != nullptr) {
            const int value = node->GetShort();
            const std::vector<std::string> items = TimeZoneTexts();
            // Matched by number, not by position: a value of -5 finds "-05H". A value outside -13
            // to 12 leaves the selection as it was.
            for (std::size_t i = 0; i < items.size(); ++i)
                if (StrToIntS(items[i]) == value) list->SetItemIndex(static_cast<int>(i));
        }
        return true;
    default:
        return TWFormUnit::RefreshRow(row);
    }
}

bool TWFormSystem::FlushRow(ParamRow& row)
{
    TNod* node = ResolveRowNode(row);
    switch (row.tag) {
    case kSysSync:
        // A button held down is the pending command. The time is taken here, at the save, not when
        // the button was pressed.
        if (auto* button = dynamic_cast<TSpeedButton*>(row.control);
            button != nullptr && button->Down() && node != nullptr && node->HasAttrib(kAttrWritable))
            (void)node->SetLong(Now());
        return true;
    case kSysZone:
        // A list without a selection writes nothing, so a missing choice cannot become a zone of
        // 0.
        if (auto* list = dynamic_cast<TComboBox*>(row.control); list != nullptr && node != nullptr
            && list->ItemIndex() >= 0 && list->Enabled() && node->HasAttrib(kAttrWritable))
            (void)node->SetShort(static_cast<std::int16_t>(StrToIntS(list->Text())));
        return true;
    default:
        return TWFormUnit::FlushRow(row);
    }
}

void TWFormSystem::NodeToControls()
{
    // The base must load the check boxes first, as the captions below depend on their state.
    TWFormUnit::NodeToControls();
    ParamRow probe;
    probe.path = "Summer";
    TNod* summer = ResolveRowNode(probe);
    const bool isSummer = summer != nullptr && summer->GetBool();
    for (auto& [row, label] : m_seasons) {
        const auto* check = dynamic_cast<const TCheckBox*>(row->control);
        const bool flag = check != nullptr && check->Checked();
        // In summer the label names summer even with the box clear; out of summer it names winter
        // only if the box is ticked, and is otherwise empty.
        label->SetCaption(
            !flag && !isSummer ? std::string() : IntlText(isSummer ? kTextSummerSeason : kTextWinterSeason));
    }
}

void TWFormSystem::ConfirmPassword(ParamRow& row)
{
    auto* edit = dynamic_cast<TEdit*>(row.control);
    if (edit == nullptr) return;
    RowEdited(*edit);
    const std::string& loaded = m_loadedPasswords[row.path];
    // Leaving the field without a change, or after typing the same password again, asks nothing.
    if (edit->Text() == loaded) return;
    std::string again;
    // The main tick is paused while the box waits for an answer and resumed whether the operator
    // confirms or cancels.
    PauseMainTick(true);
    const bool answered = DlgInput(IntlText(kTextConfirm), again, 15, true, 15);
    PauseMainTick(false);
    if (answered && again == edit->Text()) {
        // The confirmed text becomes the new reference, so leaving the field again does not ask a
        // second time.
        m_loadedPasswords[row.path] = edit->Text();
        return;
    }
    // Reached on a cancel as well as on a mismatch. The change handler is taken off while the old
    // text is put back, or the restoring would count as typing.
    const std::function<void()> keep = edit->OnChange;
    edit->OnChange = nullptr;
    edit->SetText(loaded);
    edit->OnChange = keep;
    // Typing had marked the row; with the old password back there is no edit left to save.
    row.touched = false;
    DlgWarning(IntlText(kTextMismatch));
}

void TWFormSystem::ControlsToNode()
{
    // A typed clock must read as the unit's date, or nothing of the validation is written.
    for (ParamRow& row : Rows()) {
        // A date the operator did not touch is not tested, so a unit whose own clock cannot be
        // read does not block saving the other rows.
        if (row.tag != kSysClock || !row.touched) continue;
        auto* edit = dynamic_cast<TEdit*>(row.control);
        if (edit == nullptr || UnitClockSeconds(edit->Text()).has_value()) continue;
        // The form returns to edit mode with the typed text still in place, so it can be
        // corrected.
        SetActive(true);
        SetEditMode(true);
        DlgWarning(IntlText(kTextBadClock) + ": \"" + edit->Text() + "\"");
        return;
    }
    // Reached only once no typed date has failed, so the base starts writing after all the clock
    // rows are checked.
    TWFormUnit::ControlsToNode();
}
