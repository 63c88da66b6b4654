/*
 * Reads and repaints a day's programme kept as hexadecimal text, draws it with a legend, and turns
 * mouse strokes into edits of it. NodeToControls copies the programme, type, mode and week days
 * from the node into members and check boxes; Picture gathers those members for PaintPlanning at
 * each paint. GridMouse changes the programme in memory alone, and ControlsToNode writes it back
 * once the base form has saved its rows without a refusal. The drawing and the mouse handling
 * share the same pixel positions, so the two must change together.
 */
#include "windows/WFormPlan.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint32_t kTextParameters = 56200; // "Parameters"
constexpr std::uint32_t kTextMode = 2908101; // "Mode"
constexpr std::uint32_t kTextPeriod = 3860601; // "Period"
constexpr std::uint32_t kTextMonday = 33129; // "Monday", the other days follow 64 apart
constexpr std::uint32_t kTextWeekly = 9310000; // "Weekly"
constexpr std::uint32_t kTextMonthly = 9310100; // "Monthly"
constexpr std::uint32_t kTextType = 9310200; // "Type"
constexpr std::uint32_t kTextStandard = 9310300; // "Standard"
constexpr std::uint32_t kTextCrisis = 9310400; // "Crise"
constexpr std::uint32_t kTextGsmListening = 9310500; // "Ecoute modem GSM"
constexpr std::uint32_t kTextPeriodLabel = 9310600; // "Libellé Période 0", then 1 to 3 at 100 apart
constexpr std::uint32_t kTextDays = 9311000; // "Jour(s)"
constexpr std::uint32_t kTextDay = 9311100; // "Day"

constexpr std::uint32_t kPlanMode = 1;
constexpr std::uint32_t kPlanType = 2;
constexpr std::uint32_t kPlanDays = 3;
constexpr std::uint32_t kPlanGrid = 4;
constexpr std::uint32_t kPlanLabel2 = 5;
constexpr std::uint32_t kPlanLabel3 = 6;

// 96 quarters of 7 pixels make 672, which divides evenly into the legend's 4 cells of 168 or 2
// cells of 336.
constexpr int kCellWidth = 7;
constexpr int kCellHeight = 20;
constexpr int kGridWidth = kQuarters * kCellWidth; // 672

// Takes both letter cases; a character that is no hexadecimal digit gives -1, which both callers
// test before they use any bits.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

using FormRows::R;

} // namespace

// ---- the quarter-hour programme -------------------------------------------------------------------------

int QuartValue(std::string_view quart, int q)
{
    // With a programme starting "1B", quarters 0 to 3 read 0, 1, 2 and 3: digit 1 is 00 01 and
    // digit B is 10 11, the earlier quarter in the higher pair of bits.
    if (q < 0 || q >= kQuarters) return -1;
    const std::size_t at = static_cast<std::size_t>(q / 2);
    if (at >= quart.size()) return -1;
    const int digit = HexValue(quart[at]);
    if (digit < 0) return -1;
    return q % 2 == 0 ? (digit >> 2) & 3 : digit & 3;
}

// Replaces two bits of one digit and keeps the neighbour quarter's two. Setting an even quarter of
// digit 6 (01 10) to 3 clears the high pair and gives 11 10, so E; setting the odd quarter instead
// gives 01 11, so 7.
bool SetQuartValue(std::string& quart, int q, int value)
{
    if (q < 0 || q >= kQuarters || value < 0 || value > 3) return false;
    const std::size_t at = static_cast<std::size_t>(q / 2);
    if (at >= quart.size()) return false;
    // The digit is decoded before anything is stored, so a refused call leaves the text as it was.
    int digit = HexValue(quart[at]);
    if (digit < 0) return false;
    if (q % 2 == 0)
        digit = (digit & ~0xC) | (value << 2);
    else
        digit = (digit & ~0x3) | value;
    quart[at] = "0123456789ABCDEF"[digit & 0xF];
    return true;
}

// ---- the grid's drawing ---------------------------------------------------------------------------------

TColor PlanningColour(int type, bool version2, int value)
{
    // The clamp keeps the array index below in range, whatever value the caller passes.
    value = std::clamp(value, 0, 3);
    switch (type) {
    case 1:
        // Units before version 2 count the crisis levels the other way round: their stored value 0
        // takes the colour of level 3, and 1 that of level 2.
        return LevelColour(version2 ? value : 3 - value);
    case 2:
        // Colours hold red in the low byte, so 0xFF0000 is blue. Values 1 to 3 look alike for this
        // type, which is why its legend has two cells.
        return value == 0 ? TColor { kClWhite } : TColor { 0xFF0000 };
    default: {
        // White, silver, blue, navy.
        constexpr std::array<TColor, 4> standard { 0xFFFFFF, 0xC0C0C0, 0xFF0000, 0x800000 };
        return standard[static_cast<std::size_t>(value)];
    }
    }
}

// Serves as a divisor of the legend's width and as the limit of the selected value, so it must
// stay above zero.
int PlanningLegendCells(int type) { return type == 2 ? 2 : 4; }

// Paints in bands below y0: cells from 0 to 20, the axis at 21 with its ticks and hours, the
// legend from 43 to 63. GridMouse tests the same bands with y0 at 0.
void PaintPlanning(TCanvas& canvas, const TPlanningPicture& picture)
{
    const int x0 = picture.x0;
    const int y0 = picture.y0;
    const int base = y0 + 21;
    canvas.penColor = kClBlack;
    canvas.brushClear = false;
    canvas.MoveTo(x0, base);
    canvas.LineTo(x0 + kGridWidth, base);
    // Runs one step past the last cell, so that the scale closes with a tick and the label 24.
    for (int q = 0; q <= kQuarters; ++q) {
        const int x = x0 + q * kCellWidth;
        if (q < kQuarters) {
            const TRect cell { x, y0, x + kCellWidth, y0 + kCellHeight };
            canvas.brushColor
                = PlanningColour(picture.type, picture.version2, std::max(0, QuartValue(picture.quart, q)));
            canvas.FillRect(cell);
            // A current quarter outside 0 to 95, such as the default -1, leaves all cells raised.
            canvas.DrawEdge(cell, q == picture.current ? TEdge::SunkenOuter : TEdge::RaisedOuter, kSidesAll);
        }
        // Tick lengths tell the hour (10), the half hour (7) and the other quarters (5): q 4 gets
        // 10, q 6 gets 7 and q 5 gets 5.
        const int tick = q % 4 == 0 ? 10 : q % 2 == 0 ? 7 : 5;
        canvas.MoveTo(x, base);
        canvas.LineTo(x, base + tick);
        if (q % 4 == 0) {
            const std::string hour = std::to_string(q / 4);
            const TRect box { x - 20, base + 5, x + 20, base + 25 };
            // The hour is written with a clear brush; it must be solid again before the next cell
            // is filled.
            canvas.brushClear = true;
            const int width = canvas.TextWidth(hour);
            const int height = canvas.TextHeight(hour);
            canvas.TextRect(box, x - width / 2, box.top + (box.Height() - height) / 2, hour);
            canvas.brushClear = false;
        }
    }
    const int cells = PlanningLegendCells(picture.type);
    const int width = kGridWidth / cells;
    for (int i = 0; i < cells; ++i) {
        const TRect cell { x0 + i * width, y0 + 43, x0 + (i + 1) * width, y0 + 63 };
        canvas.brushColor = PlanningColour(picture.type, picture.version2, i);
        canvas.FillRect(cell);
        canvas.DrawEdge(cell, i == picture.selected ? TEdge::SunkenOuter : TEdge::RaisedOuter, kSidesAll);
        // The label follows the reversed colours of an older unit's crisis levels, while i stays
        // the stored value: there the first cell reads 3 but paints 0.
        const std::string number = std::to_string(picture.type == 1 && !picture.version2 ? 3 - i : i);
        // The number in white on a dark cell.
        const TColor fill = canvas.brushColor;
        // Weighted brightness on a scale of 0 to 255000, switched near the middle. Blue gives 255
        // * 114 = 29070 and gets white text; silver gives 192000 and gets black.
        const int light = (fill & 0xFF) * 299 + (fill >> 8 & 0xFF) * 587 + (fill >> 16 & 0xFF) * 114;
        canvas.font.color = light < 128000 ? kClWhite : kClBlack;
        canvas.brushClear = true;
        const int textWidth = canvas.TextWidth(number);
        const int textHeight = canvas.TextHeight(number);
        canvas.TextRect(
            cell, cell.left + (cell.Width() - textWidth) / 2, cell.top + (cell.Height() - textHeight) / 2, number);
        canvas.brushClear = false;
    }
}

int CurrentQuarter(std::int64_t localSeconds, std::int32_t clockOffset)
{
    // The offset is PC time minus unit time, so subtracting it gives the unit's clock: 37200 s
    // (10:20) with an offset of 300 gives 36900 s, quarter 41.
    const std::int64_t unit = localSeconds - clockOffset;
    // The second modulo brings a negative remainder back into the day: -900 becomes 85500, quarter
    // 95, instead of a negative quarter.
    const std::int64_t ofDay = ((unit % 86400) + 86400) % 86400;
    return static_cast<int>(ofDay / 60 / 15);
}

// ---- the form -------------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormRess_Plan::ParameterRows()
{
    // "PCrisis" and "Type" are two paths to the planning type. Their rows share a tag, so the same
    // branches serve both; NodeToControls looks for "PCrisis" first.
    std::vector<ParamRow> rows { Row(TRowKind::GroupBegin, kTextParameters, {}),
        R(TRowKind::HookChoice, kTextMode, "Mode", kPlanMode), R(TRowKind::HookChoice, kTextType, "PCrisis", kPlanType),
        R(TRowKind::HookChoice, kTextType, "Type", kPlanType), R(TRowKind::Text, kTextPeriodLabel, "Inactif"),
        R(TRowKind::Text, kTextPeriodLabel + 100, "Period1"),
        R(TRowKind::Text, kTextPeriodLabel + 200, "Period2", kPlanLabel2),
        R(TRowKind::Text, kTextPeriodLabel + 300, "Period3", kPlanLabel3) };
    // Positions 2 and 3 are the two type rows; a row inserted ahead of them in the list above
    // shifts these indexes.
    rows[2].secondPass = 1;
    rows[3].secondPass = 1;
    return rows;
}

std::vector<ParamRow> TWFormRess_Plan::FormRows()
{
    std::vector<ParamRow> rows = TWFormRess::FormRows();
    ParamRow grid = R(TRowKind::Custom, 0, "Quart", kPlanGrid);
    grid.options.fullWidth = 1;
    rows.push_back(Row(TRowKind::GroupBegin, kTextPeriod, {}));
    // Starts as a Custom row and becomes a Text row in CreateRowControl, once the day field and
    // the seven boxes exist.
    rows.push_back(R(TRowKind::Custom, kTextDays, "Day", kPlanDays));
    rows.push_back(grid);
    rows.push_back(Row(TRowKind::GroupEnd, 0, {}));
    return rows;
}

void TWFormRess_Plan::RowsBuilt()
{
    // The base goes first because the width set below must have the last word. 712 is also the
    // paint box's width in CreateRowControl.
    TWFormRess::RowsBuilt();
    // The layout sized the groups; the grid's own is as wide as the grid with its hour labels.
    if (m_grid != nullptr && m_grid->Parent() != nullptr) m_grid->Parent()->SetWidth(712);
}

ParamRow* TWFormRess_Plan::TypeRow()
{
    for (ParamRow& row : Rows())
        if (row.tag == kPlanType && row.control != nullptr) return &row;
    return nullptr;
}

void TWFormRess_Plan::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    switch (row.tag) {
    case kPlanMode:
        MakeList(row, x, parent, y, { IntlText(kTextWeekly), IntlText(kTextMonthly) });
        return;
    case kPlanType: {
        std::vector<std::string> items { IntlText(kTextStandard), IntlText(kTextCrisis) };
        TParamDialogue* dialogue = ParamDialogue();
        // The third type is offered only if the row's node bears the name that "Type" translates
        // to for this node. On a "PCrisis" row the list ends at two items, and RefreshRow then
        // shows no selection for a value of 2.
        const std::string typeName = dialogue != nullptr ? dialogue->TranslatePath("Type", Node()) : "Type";
        if (TNod* node = ResolveRowNode(row); node != nullptr && node->GetName() == typeName)
            items.push_back(IntlText(kTextGsmListening));
        MakeList(row, x, parent, y, std::move(items));
        return;
    }
    // One node, "Day", has two editors laid over the same place: a number for the month's day and
    // seven boxes for a mask of week days. ApplyMode shows one or the other.
    case kPlanDays: {
        TNod* node = ResolveRowNode(row);
        const bool writable = node != nullptr && node->HasAttrib(kAttrWritable);
        TEdit& day = Make<TEdit>();
        day.SetParent(&parent);
        day.SetName("DM");
        // Here y is the middle line of the row, so half the control's height is taken off; the
        // grid below uses y as its top instead.
        day.SetBounds(x, y - 21 / 2, 40, 21);
        day.SetEnabled(writable);
        day.OnExit = [this, &day] { RowEdited(day); };
        day.OnChange = [this, &day] { RowEdited(day); };
        m_day = &day;
        for (int n = 1; n <= 7; ++n) {
            TCheckBox& box = Make<TCheckBox>();
            box.SetParent(&parent);
            box.SetName("CM_" + std::to_string(n));
            box.SetCaption(IntlText(kTextMonday + static_cast<std::uint32_t>(64 * (n - 1))));
            box.SetBounds(x + 70 * (n - 1), y - 17 / 2, 70, 17);
            box.SetEnabled(writable);
            // The boxes belong to no row, so they enter edit mode themselves. The flag keeps the
            // ticks set by NodeToControls from passing for the operator's.
            box.OnClick = [this] {
                if (!m_loading) SetEditMode(true);
            };
            m_weekDays[n - 1] = &box;
        }
        // The day is an Edit row bound to "Day" from here on: the generic load and save take the month's day.
        row.kind = TRowKind::Text;
        row.control = &day;
        row.extraHeight = -10;
        return;
    }
    case kPlanGrid: {
        TPaintBox& grid = Make<TPaintBox>();
        grid.SetParent(&parent);
        // The area spans the group's width; the cells start at the caption column.
        grid.SetBounds(0, y, 712, 64);
        // The picture is gathered anew at each paint, so a change of state needs no more than an
        // Invalidate to show.
        grid.OnPaint = [this](TCanvas& canvas) { PaintPlanning(canvas, Picture()); };
        grid.OnMouseDown = [this](TControl&, bool left, TShiftState, int mx, int my) {
            if (left) GridMouse(mx, my);
        };
        // Dragging with the left button held acts like a click at each reported position.
        grid.OnMouseMove = [this, &grid](TControl&, TShiftState, int mx, int my) {
            if (grid.LeftHeld()) GridMouse(mx, my);
        };
        m_grid = &grid;
        // The paint box starts at the parent's left edge, so x serves unchanged both for drawing
        // and for mouse positions.
        m_gridX0 = x;
        row.control = &grid;
        row.extraHeight = 53;
        return;
    }
    default:
        TWFormRess::CreateRowControl(row, x, parent, y);
    }
}

TPlanningPicture TWFormRess_Plan::Picture() const
{
    TPlanningPicture picture;
    picture.quart = m_quart;
    picture.type = m_type;
    picture.selected = m_selected;
    picture.x0 = m_gridX0;
    picture.y0 = 0;
    TParamDialogue* dialogue = ParamDialogue();
    const TUnitTraits traits = dialogue != nullptr ? dialogue->UnitTraits() : TUnitTraits {};
    // Without a dialogue the unit's version is unknown and the newer numbering is assumed.
    picture.version2 = dialogue == nullptr || traits.version2;
    // A negative m_localTime means none was set, and the PC's local time is read.
    const std::int64_t now = m_localTime >= 0 ? m_localTime : static_cast<std::int64_t>(NowLocal());
    picture.current = CurrentQuarter(now, traits.clockOffset);
    return picture;
}

bool TWFormRess_Plan::RefreshRow(ParamRow& row)
{
    if (row.tag == kPlanType && row.control != nullptr) {
        auto* list = dynamic_cast<TComboBox*>(row.control);
        TNod* node = ResolveRowNode(row);
        if (list == nullptr || node == nullptr) return true;
        const int value = node->GetSmall();
        // A value the list does not have leaves the list without a selection, while the form
        // itself behaves as for type 0.
        list->SetItemIndex(value >= 0 && value < list->Count() ? value : -1);
        ApplyType(std::max(0, list->ItemIndex()));
        return true;
    }
    return TWFormRess::RefreshRow(row);
}

void TWFormRess_Plan::RowChanged(ParamRow& row)
{
    if (row.tag == kPlanMode) {
        // Item 1 is monthly; the first item and an empty selection (-1) both count as weekly.
        if (auto* list = dynamic_cast<TComboBox*>(row.control)) m_monthly = list->ItemIndex() > 0;
        ApplyMode(true);
        return;
    }
    if (row.tag == kPlanType) {
        if (auto* list = dynamic_cast<TComboBox*>(row.control)) ApplyType(std::max(0, list->ItemIndex()));
        return;
    }
    TWFormRess::RowChanged(row);
}

void TWFormRess_Plan::ApplyMode(bool operatorChange)
{
    if (m_day != nullptr) {
        m_day->SetVisible(m_monthly);
        // After a switch from weekly the field may still hold the mask of week days, up to 127,
        // which is no day of a month; anything above 31 becomes 31.
        if (m_monthly && StrToIntS(m_day->Text()) >= 32) m_day->SetText("31");
    }
    for (TCheckBox* box : m_weekDays)
        if (box != nullptr) box->SetVisible(!m_monthly);
    // On a load the work ends here; the caption changes only when the operator picks a mode.
    if (!operatorChange) return;
    if (ParamRow* days = FindRowByTag(kPlanDays); days != nullptr && days->captionLabel != nullptr)
        days->captionLabel->SetCaption(IntlText(m_monthly ? kTextDay : kTextDays));
}

void TWFormRess_Plan::ApplyType(int type)
{
    m_type = type;
    for (const std::uint32_t id : { kPlanLabel2, kPlanLabel3 })
        if (ParamRow* row = FindRowByTag(id)) ShowRow(*row, type == 2);
    if (ParamRow* mode = FindRowByTag(kPlanMode)) ShowRow(*mode, type == 1);
    // A legend that shrinks from four cells to two could leave value 2 or 3 selected with no cell
    // to show it; such a selection falls back to 0.
    if (m_selected >= PlanningLegendCells(m_type)) m_selected = 0;
    if (m_grid != nullptr) m_grid->Invalidate();
}

void TWFormRess_Plan::NodeToControls()
{
    // The rows load first; the members below are then set from the node and override what the row
    // handlers left in them.
    TWFormRess::NodeToControls();
    TNod* node = Node();
    if (node == nullptr) return;
    // A throwaway row with just a path lets ResolveRowNode look up a child the way it does for
    // real rows.
    const auto child = [this](std::string_view name) {
        ParamRow probe;
        probe.path = std::string(name);
        return ResolveRowNode(probe);
    };
    TNod* quart = child("Quart");
    // A missing node gives an empty programme: the cells are drawn as value 0 and SetQuartValue
    // refuses to paint them.
    m_quart = quart != nullptr ? quart->GetValueText() : std::string();
    TNod* mode = child("Mode");
    m_monthly = mode != nullptr && mode->GetBool();
    ApplyMode(false);
    TNod* type = child("PCrisis");
    if (type == nullptr) type = child("Type");
    m_type = type != nullptr ? std::max<int>(0, type->GetShort()) : 0;
    if (m_selected >= PlanningLegendCells(m_type)) m_selected = 0;
    if (TNod* day = child("Day")) {
        // The cast drops the sign of the stored byte. Bit 0 is Monday, so 31 ticks Monday to
        // Friday. The boxes are set in monthly mode too, where they are hidden.
        const int mask = static_cast<std::uint8_t>(day->GetSmall());
        m_loading = true;
        for (int n = 1; n <= 7; ++n)
            if (m_weekDays[n - 1] != nullptr) m_weekDays[n - 1]->SetChecked((mask >> (n - 1) & 1) != 0);
        m_loading = false;
    }
    if (m_grid != nullptr) m_grid->Invalidate();
}

void TWFormRess_Plan::GridMouse(int x, int y)
{
    const int x0 = m_gridX0;
    if (x < x0) return;
    if (y >= 0 && y <= kCellHeight) {
        // With the cells starting at 20, a click at x 48 gives 28 / 7 = 4, the quarter that starts
        // at 01:00.
        const int q = (x - x0) / kCellWidth;
        // A cell that already has the value is left alone, so a drag inside it does not mark the
        // form as edited. An unreadable digit gives -1, passes this test and is refused by the
        // next.
        if (q >= kQuarters || QuartValue(m_quart, q) == m_selected) return;
        if (!SetQuartValue(m_quart, q, m_selected)) return;
        SetEditMode(true);
        // The paint box has no text of its own to edit, so the row is marked as changed by hand.
        if (ParamRow* grid = FindRowByTag(kPlanGrid)) grid->changed = 1;
        if (m_grid != nullptr) m_grid->Invalidate();
        return;
    }
    if (y >= 43 && y <= 63) {
        // With four cells, a click 180 pixels from the left edge gives 180 / 168 = 1. Picking a
        // value alters no data, so edit mode is not entered.
        const int i = (x - x0) / (kGridWidth / PlanningLegendCells(m_type));
        if (i >= PlanningLegendCells(m_type) || i == m_selected) return;
        m_selected = i;
        if (m_grid != nullptr) m_grid->Invalidate();
    }
}

void TWFormRess_Plan::ControlsToNode()
{
    TWFormRess::ControlsToNode();
    // A refusal or a form still in edit mode means the base did not finish saving; the days and
    // the programme are then held back too.
    if (!LastRefusal().empty() || EditMode() || Node() == nullptr) return;
    const auto child = [this](std::string_view name) {
        ParamRow probe;
        probe.path = std::string(name);
        return ResolveRowNode(probe);
    };
    // Done after the base, so that in weekly mode the mask replaces anything the hidden day field
    // left in the same node. In monthly mode the field's number stands.
    if (TNod* day = child("Day"); day != nullptr && !m_monthly && day->HasAttrib(kAttrWritable)) {
        // Monday and Sunday give 1 + 64 = 65; all seven days give 127, which still fits the signed
        // byte.
        int mask = 0;
        for (int n = 1; n <= 7; ++n)
            if (m_weekDays[n - 1] != nullptr && m_weekDays[n - 1]->Visible() && m_weekDays[n - 1]->Checked())
                mask |= 1 << (n - 1);
        (void)day->SetSmall(static_cast<std::int8_t>(mask));
    }
    // An unchanged programme is not written again.
    if (TNod* quart = child("Quart");
        quart != nullptr && quart->HasAttrib(kAttrWritable) && quart->GetValueText() != m_quart)
        (void)quart->SetValueText(m_quart);
}
