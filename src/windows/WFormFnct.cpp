/*
 * Adds the parameter rows of three function forms (a logic gate, a pulse generator and a time
 * range) to a common base form. OwnRows describes the rows, CreateRowControl fills the choice
 * lists, and NodeToControls completes what the base has loaded. The gate hides the inputs beyond
 * its count, and the pulse generator shows its countdown in a line added to the base's state box.
 * Each override that needs the base's controls or values calls the base first.
 */
#include "windows/WFormFnct.h"

#include "kernel/K2Intl.h"

namespace {

constexpr std::uint32_t kTextParameters = 56200; // "Parameters"
constexpr std::uint32_t kTextMode = 2908101; // "Mode"
constexpr std::uint32_t kTextSeconds = 6809401; // "Seconds"
constexpr std::uint32_t kTextCommandLink = 9302100; // "Lien de commande"
constexpr std::uint32_t kTextInputCount = 9340000; // "Nombre d'entrée"
constexpr std::uint32_t kTextInput = 9340100; // "Entrée 1", then 2 to 5 at 100 apart
constexpr std::uint32_t kTextHighTime = 9340600; // "Temps de maintien niveau haut"
constexpr std::uint32_t kTextLowTime = 9340700; // "Temps de maintien niveau bas"
constexpr std::uint32_t kTextCountdown = 9340800; // "Décompte"
constexpr std::uint32_t kTextStart = 9340900; // "Date et Heure de début"
constexpr std::uint32_t kTextStop = 9341000; // "Date et Heure de fin"
constexpr std::uint32_t kTextRepeat = 9341100; // "Mode de répétition"
constexpr std::uint32_t kTextRepeatItems = 9341200; // "Aucun", "Chaque Jour", "Chaque Semaine" at 100 apart

// Ids 1 to 5 are the gate's inputs, numbered as the user sees them, so the other rows start at 6.
// The time range is another form and can use 1 again.
constexpr std::uint32_t kGateMode = 6;
constexpr std::uint32_t kGateCount = 7;
constexpr std::uint32_t kRangeMode = 1;

using FormRows::R;

// Limits are signed 32-bit values even for an unsigned property. A unit of 0 means no unit text,
// and an id of 0 a row that is not looked up later.
ParamRow Spin(std::uint32_t caption, std::string path, std::int32_t min, std::int32_t max, bool isUnsigned,
    std::uint32_t unit = 0, std::uint32_t id = 0)
{
    ParamRow row = R(TRowKind::Number, caption, std::move(path), id);
    row.options.min = min;
    row.options.max = max;
    row.options.isUnsigned = isUnsigned ? 1 : 0;
    row.unitText = unit;
    return row;
}

} // namespace

// ---- the logic gate -------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormFnct_Porte::OwnRows(const std::vector<ParamRow>&)
{
    std::vector<ParamRow> rows { Row(TRowKind::GroupBegin, kTextParameters, {}),
        R(TRowKind::HookChoice, kTextMode, "Mode", kGateMode),
        Spin(kTextInputCount, "InCount", 1, 5, false, 0, kGateCount) };
    // The input number is also the row's id: n = 3 gives text 9340300, path "In3.Link" and id 3,
    // which ShowInputs uses to find the row.
    for (std::uint32_t n = 1; n <= 5; ++n)
        rows.push_back(R(TRowKind::Link, kTextInput + 100 * (n - 1), "In" + std::to_string(n) + ".Link", n));
    rows.push_back(Row(TRowKind::GroupEnd, 0, {}));
    return rows;
}

void TWFormFnct_Porte::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.tag == kGateMode) {
        // The positions are the values of the mode, from 0 for OR to 3 for NAND, so the order must
        // not change.
        MakeList(row, x, parent, y, { "OR", "AND", "NOR", "NAND" });
        return;
    }
    TWFormFnct::CreateRowControl(row, x, parent, y);
}

void TWFormFnct_Porte::ShowInputs()
{
    ParamRow* count = FindRowByTag(kGateCount);
    auto* spin = count != nullptr ? dynamic_cast<TSpinEdit*>(count->control) : nullptr;
    // A count the unit does not let the tool change leaves every input shown.
    const int shown = spin != nullptr ? spin->Value() : 5;
    // Starts at 2 because a gate has at least one input, so the first is never hidden. With a
    // count of 3, inputs 4 and 5 are hidden; raising it to 4 brings input 4 back.
    for (std::uint32_t n = 2; n <= 5; ++n)
        if (ParamRow* input = FindRowByTag(n)) ShowRow(*input, static_cast<int>(n) > shown);
}

void TWFormFnct_Porte::RowChanged(ParamRow& row)
{
    // The count is read from the control, so the inputs follow it while the user is still editing,
    // before anything is written to the node.
    if (row.tag == kGateCount) {
        ShowInputs();
        return;
    }
    TWFormFnct::RowChanged(row);
}

void TWFormFnct_Porte::NodeToControls()
{
    // The base loads the count into its control first; ShowInputs would otherwise go by the
    // previous value.
    TWFormFnct::NodeToControls();
    ShowInputs();
}

// ---- the pulse generator --------------------------------------------------------------------------------

std::vector<ParamRow> TWFormFnct_Pulse::OwnRows(const std::vector<ParamRow>&)
{
    // 2147483647 is the largest value the signed limit can hold, so it is the upper bound although
    // the delays are unsigned.
    return { Row(TRowKind::GroupBegin, kTextParameters, {}), R(TRowKind::Link, kTextCommandLink, "Cmd.Link"),
        Spin(kTextHighTime, "TrueDelay", 0, 2147483647, true, kTextSeconds),
        Spin(kTextLowTime, "FalseDelay", 0, 2147483647, true, kTextSeconds), Row(TRowKind::GroupEnd, 0, {}) };
}

void TWFormFnct_Pulse::RowsBuilt()
{
    TWFormFnct::RowsBuilt();
    if (TStateBox* box = StateBox()) (void)box->AddLine(IntlText(kTextCountdown));
}

void TWFormFnct_Pulse::NodeToControls()
{
    TWFormFnct::NodeToControls();
    TStateBox* box = StateBox();
    TNod* delay = Node() != nullptr ? Node()->ChildByName("VDelay") : nullptr;
    if (box != nullptr && box->LineCount() > 1)
        box->SetValue(
            1, delay != nullptr ? std::to_string(static_cast<std::uint32_t>(delay->GetLong())) : std::string());
}

// ---- the time range -------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormFnct_Periode::OwnRows(const std::vector<ParamRow>&)
{
    ParamRow start = R(TRowKind::Text, kTextStart, "StartDelay");
    start.width = 120;
    start.onlyTouched = 1;
    ParamRow stop = R(TRowKind::Text, kTextStop, "StopDelay");
    stop.width = 120;
    stop.onlyTouched = 1;
    // The list takes copies of start and stop, so their settings have to be made before this
    // point.
    return { Row(TRowKind::GroupBegin, kTextParameters, {}), start, stop,
        R(TRowKind::HookChoice, kTextRepeat, "Mode", kRangeMode), Row(TRowKind::GroupEnd, 0, {}) };
}

void TWFormFnct_Periode::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // The items are none, each day and each week, in the order of the values 0 to 2, with their
    // texts 100 apart.
    if (row.tag == kRangeMode) {
        MakeList(row, x, parent, y,
            { IntlText(kTextRepeatItems), IntlText(kTextRepeatItems + 100), IntlText(kTextRepeatItems + 200) });
        return;
    }
    TWFormFnct::CreateRowControl(row, x, parent, y);
}

void TWFormFnct_Periode::RowsBuilt()
{
    TWFormFnct::RowsBuilt();
    // The box exists only after the base has run, and may be absent. It is made 21 pixels taller
    // than the base left it.
    if (TStateBox* box = StateBox()) box->Box().SetHeight(box->Box().Height() + 21);
}
