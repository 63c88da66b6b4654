/*
 * Declares the row tables of four unit forms and handles the rows that the base form cannot draw,
 * fill or save by itself. Each form's FormRows gives special rows a tag, and its CreateRowControl,
 * RefreshRow or FlushRow override tests that tag and hands the remaining rows to TWFormUnit. The
 * tag is thus the only link between a declared row and its special treatment, and the two must
 * change together. Two free functions parse unit texts before they reach the controls: one for the
 * battery's end-of-life date, one for an appointment line.
 */
#include "windows/WFormSystemObjects.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint32_t kTextMinutes = 2353600; // "Minutes"
constexpr std::uint32_t kTextSeconds = 6809401; // "Seconds"

// Tags are local to a form, so the same value can mean different things in two forms. This one
// starts at 5 because the crisis form already gives 1 to 4 to its title rows.
constexpr std::uint32_t kCrisisLevel = 5;
constexpr std::uint32_t kEnergyEndOfLife = 1;
constexpr std::uint32_t kEnergyGauge = 2;
constexpr std::uint32_t kMaintenanceInit = 1;
constexpr std::uint32_t kMaintenanceReset = 2;

using FormRows::R;
ParamRow Group(std::uint32_t caption) { return Row(TRowKind::GroupBegin, caption, {}); }
ParamRow End() { return Row(TRowKind::GroupEnd, 0, {}); }
ParamRow Spacer() { return Row(TRowKind::Label, 0, {}); }
ParamRow WithUnit(ParamRow row, std::uint32_t unit)
{
    row.unitText = unit;
    return row;
}
// Both bounds are inclusive limits for the number control, and the unit is a text number, so the
// same row can be labelled in minutes or seconds without changing its path.
ParamRow Spin(std::uint32_t caption, std::string path, std::int32_t min, std::int32_t max, std::uint32_t unit)
{
    ParamRow row = WithUnit(R(TRowKind::Number, caption, std::move(path)), unit);
    row.options.min = min;
    row.options.max = max;
    return row;
}
// The id becomes the row's tag. A command that needs no hook leaves it at 0 and is handled wholly
// by the base form; the maintenance form passes one so that FlushRow can recognise the row.
ParamRow Confirmed(std::uint32_t caption, std::string path, std::uint32_t question, std::uint32_t id = 0)
{
    ParamRow row = R(TRowKind::Command, caption, std::move(path), id);
    row.options.confirm = 1;
    row.options.confirmText = question;
    return row;
}

} // namespace

std::string EndOfLifeText(std::string_view text)
{
    // Only the part before the first space is examined, so a time after the date is ignored here.
    // Without a space, find gives npos and the min takes the whole text.
    const std::string word(text.substr(0, std::min(text.find(' '), text.size())));
    const std::size_t first = word.find('/');
    const std::size_t second = first == std::string::npos ? std::string::npos : word.find('/', first + 1);
    const std::string year = second == std::string::npos ? std::string() : word.substr(second + 1);
    // More than two characters after the second slash count as a full year: "01/02/2031 10:00"
    // gives "01/02/2031" unchanged.
    if (year.size() > 2) return word;
    // With "15/06/70" the year 70 is above 58, so kernel second 0 is shown as a day. With
    // "15/06/31" the test fails and the text is converted below to the long-year form.
    if (StrToIntS(year) > 58) return SecondsToText(0, kDateDay);
    return DateToText(DateFromText(std::string(text), kDateShort), kDateDay);
}

// ---- crisis ---------------------------------------------------------------------------------------------

TWFormCrisis::TWFormCrisis(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormCrisis::FormRows()
{
    TParamDialogue* dialogue = ParamDialogue();
    // Without a dialogue there are no unit traits to ask, and the form then shows minutes, as for
    // a version 2 unit.
    const bool version2 = dialogue == nullptr || dialogue->UnitTraits().version2;
    // Units before 2.01.00 count the listening durations in seconds.
    const std::uint32_t unit = version2 ? kTextMinutes : kTextSeconds;
    ParamRow planning = R(TRowKind::PlanningLink, 9330300, "LPlan.Link");
    ParamRow listening = R(TRowKind::PlanningLink, 9331300, ":Net.GSM.Crisis.Plan3.Link");
    listening.options.planningItself = 1;
    // The titles tagged 1 to 4 head the four crisis levels in order, and CreateRowControl derives
    // their colour from that tag. Delay1 and Delay2 must be at least 1, while Delay3 also accepts
    // 0. The upper bound is the largest signed 32-bit value.
    return { Group(9330000), R(TRowKind::Label, 9330100, "Level", kCrisisLevel), R(TRowKind::Label, 9330200, "LRess"),
        planning, R(TRowKind::Level, 9330400, "LUser"), End(), Group(9330500), Spacer(),
        R(TRowKind::Title, 9330600, {}, 1), R(TRowKind::Label, 9330700, {}), Spacer(),
        R(TRowKind::Title, 9330800, {}, 2), R(TRowKind::Period, 9330900, ":Net.GSM.Crisis.Period1"),
        Spin(9331000, ":Net.GSM.Crisis.Delay1", 1, 2147483647, unit), Spacer(), R(TRowKind::Title, 9331100, {}, 3),
        R(TRowKind::Period, 9330900, ":Net.GSM.Crisis.Period2"),
        Spin(9331000, ":Net.GSM.Crisis.Delay2", 1, 2147483647, unit), Spacer(), R(TRowKind::Title, 9331200, {}, 4),
        listening, Spin(9331000, ":Net.GSM.Crisis.Delay3", 0, 2147483647, unit), End() };
}

void TWFormCrisis::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // Level colours count from 0 and tags from 1, so the title tagged 3 takes LevelColour(2). The
    // kind is tested as well as the tag, and a title without a caption label goes on to the base
    // form.
    if (row.kind == TRowKind::Title && row.tag >= 1 && row.tag <= 4 && row.captionLabel != nullptr) {
        TFont font = row.captionLabel->Font();
        font.color = LevelColour(static_cast<int>(row.tag) - 1);
        row.captionLabel->SetFont(font);
        return;
    }
    if (row.tag == kCrisisLevel) {
        // A transparent label does not paint its background, so the colour RefreshRow sets later
        // would not show without this.
        if (auto* label = dynamic_cast<TLabel*>(row.control)) label->SetTransparent(false);
        return;
    }
    TWFormUnit::CreateRowControl(row, x, parent, y);
}

bool TWFormCrisis::RefreshRow(ParamRow& row)
{
    if (row.tag == kCrisisLevel) {
        TNod* node = ResolveRowNode(row);
        // True tells the caller that the row is dealt with. It is returned even when nothing could
        // be shown, so the generic refresh does not run on this row.
        if (node == nullptr || row.control == nullptr) return true;
        // The spaces on both sides widen the coloured patch around the text. The node supplies
        // both parts: its value text is the caption and its number selects the colour.
        row.control->SetCaption(" " + node->GetValueText() + " ");
        row.control->SetColor(LevelColour(node->GetSmall()));
        return true;
    }
    return TWFormUnit::RefreshRow(row);
}

// ---- energy ---------------------------------------------------------------------------------------------

TWFormEnergy::TWFormEnergy(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormEnergy::FormRows()
{
    return { Group(9331400), Confirmed(9331500, "PTimeAcq", 9331500), R(TRowKind::Label, 9331600, "PTime"),
        R(TRowKind::Custom, 9331700, "PowerCount", kEnergyGauge),
        R(TRowKind::Label, 9331800, "EndOfLife", kEnergyEndOfLife), End(), Group(9331900),
        Spin(9332000, "SlowDelay", 0, 3600, kTextSeconds), End(), Group(9332100),
        R(TRowKind::Label, 9332200, "CptDiSpeed"), WithUnit(R(TRowKind::Label, 9332300, "TpPowerOnGSM"), kTextSeconds),
        WithUnit(R(TRowKind::Label, 9332400, "TpComGSM"), kTextSeconds),
        WithUnit(R(TRowKind::Label, 9332500, "TpCom1"), kTextSeconds), R(TRowKind::Label, 9332600, "CptSlowDelay"),
        End() };
}

void TWFormEnergy::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // Only the gauge row is built here. Its control must be stored in row.control, because
    // RefreshRow finds the gauge again through that pointer.
    if (row.tag != kEnergyGauge) {
        TWFormUnit::CreateRowControl(row, x, parent, y);
        return;
    }
    TGauge& gauge = Make<TGauge>();
    gauge.SetParent(&parent);
    // The row's y is taken as the middle of the gauge: 9 above it and a height of 18.
    gauge.SetBounds(x, y - 9, 220, 18);
    gauge.SetRange(0, 58080);
    row.control = &gauge;
}

bool TWFormEnergy::RefreshRow(ParamRow& row)
{
    // The node is resolved once for both special rows and may be null. In that case their controls
    // keep what they last showed, and the row still counts as handled.
    TNod* node = ResolveRowNode(row);
    if (row.tag == kEnergyGauge) {
        if (auto* gauge = dynamic_cast<TGauge*>(row.control); gauge != nullptr && node != nullptr)
            gauge->SetProgress(std::clamp(node->GetLong(), 0, 58080));
        return true;
    }
    if (row.tag == kEnergyEndOfLife) {
        // The unit's text is not shown raw, since its year may have two digits; EndOfLifeText
        // brings it to one form first.
        if (row.control != nullptr && node != nullptr) row.control->SetCaption(EndOfLifeText(node->GetValueText()));
        return true;
    }
    return TWFormUnit::RefreshRow(row);
}

// ---- maintenance ----------------------------------------------------------------------------------------

TWFormMaintenance::TWFormMaintenance(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormMaintenance::FormRows()
{
    TParamDialogue* dialogue = ParamDialogue();
    const bool phone = dialogue != nullptr && dialogue->UnitTraits().phoneMedium;
    // Over a dialled link the unit's parameters are not initialised from here: the row is a spacer.
    const ParamRow init = phone ? Spacer() : Confirmed(9333800, "Init", 9333900, kMaintenanceInit);
    // Both the Init and the Reset row carry a tag, which FlushRow uses to announce a restart. The
    // other confirmed commands, such as the journal's, have none and are saved without that
    // announcement.
    return { Group(9332700), WithUnit(R(TRowKind::Label, 9332800, ":System.Memory.Ram"), 9334800),
        WithUnit(R(TRowKind::Label, 9332900, ":System.Memory.Eep"), 9334800),
        WithUnit(R(TRowKind::Label, 9333000, ":System.Memory.Trace"), 9334800),
        WithUnit(R(TRowKind::Label, 9333100, ":System.Memory.QODDyn"), 9334900),
        WithUnit(R(TRowKind::Label, 9333200, ":System.Memory.QODLink"), 9335000), End(), Group(9333300),
        Confirmed(9333400, ":JRNL.Init", 9333500), R(TRowKind::Label, 9333600, ":JRNL.EventCount"),
        R(TRowKind::Label, 9333700, ":JRNL.Full"), Spacer(), init,
        Confirmed(9334000, "Reset", 9334100, kMaintenanceReset), R(TRowKind::Label, 9334200, ":System.StartCount"),
        R(TRowKind::Label, 9334300, ":System.StartLast"), End(), Group(9334400),
        Confirmed(9334500, ":Energy.New", 9334600), R(TRowKind::Label, 9334700, ":Energy.NewDate"), End() };
}

bool TWFormMaintenance::FlushRow(ParamRow& row)
{
    if (row.tag == kMaintenanceInit || row.tag == kMaintenanceReset) {
        TNod* node = ResolveRowNode(row);
        // A restart is announced only if the button is pressed and its node is writable. Merely
        // saving the form with the button up must not make the dialogue expect one.
        if (auto* button = dynamic_cast<TSpeedButton*>(row.control);
            button != nullptr && button->Down() && node != nullptr && node->HasAttrib(kAttrWritable))
            if (TParamDialogue* dialogue = ParamDialogue()) dialogue->SetRestartExpected();
        return false; // the button's state is written by the generic save
    }
    return TWFormUnit::FlushRow(row);
}

// ---- appointments ---------------------------------------------------------------------------------------

TAppointment ReadAppointment(std::string_view text)
{
    // The result starts as a free appointment and is filled only after the date has passed every
    // check, so each early return below gives an entry with booked false and empty texts.
    TAppointment appointment;
    // A find without a match gives npos, the largest size, so the min falls back to the full
    // length when there is no line end.
    text = text.substr(0, std::min({ text.find('\r'), text.find('\n'), text.size() }));
    text = text.substr(0, std::min<std::size_t>(text.size(), 255));
    std::vector<std::string> fields;
    std::size_t start = 0;
    // At most six fields are read, and what follows a sixth semicolon is dropped. Empty fields are
    // kept, so "20240229083000;;30" still puts 30 in the duration.
    while (fields.size() < 6) {
        const std::size_t semicolon = text.find(';', start);
        fields.emplace_back(text.substr(start, semicolon == std::string_view::npos ? text.npos : semicolon - start));
        if (semicolon == std::string_view::npos) break;
        start = semicolon + 1;
    }
    // A short line is padded with empty fields, which makes the fixed indexes 0 to 5 below valid.
    fields.resize(6);
    const std::string& date = fields[0];
    const bool digits
        = date.size() == 14 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return appointment;
    // The digit check above guarantees 14 digits, so stoi can neither fail nor overflow.
    // "20240229083000" splits into 2024, 02, 29, 08, 30, 00.
    const auto number = [&](std::size_t at, std::size_t count) { return std::stoi(date.substr(at, count)); };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59
        || second > 59)
        return appointment;
    const TKernelTime seconds = PartsToSeconds(year, month, day, hour, minute, second, 0);
    const DateRec back = SecondsToDate(seconds);
    // The range test lets through a day its month does not have, such as 31 April. Converting the
    // seconds back can never give that date, so the comparison rejects it.
    if (back.day != day || back.month != month) return appointment;
    appointment.booked = true;
    appointment.utc = seconds;
    appointment.priority = fields[1];
    appointment.duration = fields[2];
    appointment.label = fields[3];
    appointment.number = fields[4];
    const std::string& code = fields[5];
    // At most three digits keeps stoi within range. Another text leaves the status empty but the
    // appointment stays booked.
    const bool numeric = !code.empty() && code.size() <= 3
        && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) appointment.status = AppointmentStatusText(std::stoi(code));
    return appointment;
}

std::string AppointmentStatusText(int code)
{
    // Each code has its text 100 after the previous one: code 3 gives 9337200 and code 10 gives
    // 9337500. Codes 6 to 9, and those outside 1 to 18, have no text.
    if (code >= 1 && code <= 5) return IntlText(static_cast<std::uint32_t>(9337000 + 100 * (code - 1)));
    if (code >= 10 && code <= 18) return IntlText(static_cast<std::uint32_t>(9337500 + 100 * (code - 10)));
    return {};
}

TWFormRendezVous::TWFormRendezVous(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormRendezVous::FormRows()
{
    std::vector<ParamRow> rows { Group(9336000) };
    for (std::uint32_t n = 0; n < 5; ++n) {
        ParamRow row = R(TRowKind::Custom, 0, "APT" + std::to_string(n), n + 1);
        row.options.fullWidth = 1;
        rows.push_back(row);
    }
    rows.push_back(End());
    return rows;
}

void TWFormRendezVous::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.tag < 1 || row.tag > 5) {
        TWFormUnit::CreateRowControl(row, x, parent, y);
        return;
    }
    // The first appointment row builds the grid and the four others reuse it, so all five point to
    // one control. Only that first row asks for extra height.
    if (m_grid == nullptr) {
        parent.SetWidth(x + 690);
        TStringGrid& grid = Make<TStringGrid>();
        grid.SetParent(&parent);
        grid.SetBounds(x, y - 10, 680, 140);
        grid.SetColCount(8);
        grid.SetRowCount(6);
        grid.SetDefaultColWidth(80);
        grid.SetDefaultRowHeight(20);
        const int widths[] = { 20, 110, 110, 40, 40, 80, 80, 190 };
        for (int col = 0; col < 8; ++col) grid.SetColWidth(col, widths[col]);
        grid.SetColor(kClButtonFace);
        for (int n = 0; n < 5; ++n) grid.SetCell(0, n + 1, std::to_string(n));
        const std::string date = IntlText(9336100);
        const std::string headers[] = { date + IntlText(9336200), date + IntlText(9336300), IntlText(9336400),
            IntlText(9336500), IntlText(9336600), IntlText(9336700), IntlText(9336800) };
        // Column 0 holds the appointment numbers, so header n stands in column n + 1.
        for (int col = 1; col < 8; ++col) grid.SetCell(col, 0, headers[col - 1]);
        m_grid = &grid;
        row.extraHeight = 20;
    }
    row.control = m_grid;
}

bool TWFormRendezVous::RefreshRow(ParamRow& row)
{
    if (row.tag < 1 || row.tag > 5) return TWFormUnit::RefreshRow(row);
    TNod* node = ResolveRowNode(row);
    if (m_grid == nullptr || node == nullptr) return true;
    const int line = static_cast<int>(row.tag);
    const TAppointment appointment = ReadAppointment(node->GetValueText());
    if (!appointment.booked) {
        m_grid->SetCell(1, line, IntlText(9336900));
        // The remaining columns are emptied because the line may still show an appointment that
        // has since been freed.
        for (int col = 2; col < 8; ++col) m_grid->SetCell(col, line, {});
        return true;
    }
    const auto utc = static_cast<TKernelTime>(appointment.utc);
    // Column 1 shows the time as the unit keeps it, in UTC, and column 2 the same instant in local
    // time.
    m_grid->SetCell(1, line, SecondsToText(utc, kDateLong));
    m_grid->SetCell(2, line, SecondsToText(UtcToLocal(utc), kDateLong));
    m_grid->SetCell(3, line, appointment.priority);
    m_grid->SetCell(4, line, appointment.duration);
    m_grid->SetCell(5, line, appointment.label);
    m_grid->SetCell(6, line, appointment.number);
    m_grid->SetCell(7, line, appointment.status);
    return true;
}

bool TWFormRendezVous::FlushRow(ParamRow& row)
{
    // The appointments are shown only.
    return (row.tag >= 1 && row.tag <= 5) || TWFormUnit::FlushRow(row);
}
