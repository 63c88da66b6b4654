/*
 * Builds the parameter forms of a unit's objects from tables of rows, and moves values between
 * their controls and the node tree. A kind's form lists its rows in FormRows or ParameterRows,
 * adjusts controls in CreateRowControl and RowsBuilt, reads the node in RefreshRow and
 * NodeToControls and writes it in FlushRow; these hooks treat the rows whose tag they know and
 * pass others to the base class. TWFormUnit adds reset buttons and values shown with a variable
 * number of decimals, whose state lives in m_fields. MakeUnitForm picks the class from its name.
 */
#include "windows/WFormUnit.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolNet.h"
#include "kernel/K2ToolNumber.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/WFormDiffKinds.h"
#include "windows/WFormFnct.h"
#include "windows/WFormIO.h"
#include "windows/WFormModem.h"
#include "windows/WFormPlan.h"
#include "windows/WFormSystem.h"
#include "windows/WFormSystemObjects.h"
#include "windows/WFormTable.h"
#include "windows/WFormTrace.h"
#include "windows/WParamTexts.h"
#include "windows/WinText.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

constexpr TColor kGroupColour = 0xDC7701;

// Texts of the pool the forms share with other windows.
constexpr std::uint32_t kTextStatus = 48841; // "Status"
constexpr std::uint32_t kTextUnit = 3612701; // "Unit"
constexpr std::uint32_t kTextThrMax = 3717701; // "Maximum threshold"
constexpr std::uint32_t kTextThrMin = 3715301; // "Minimum threshold"
constexpr std::uint32_t kTextPeriod = 3860601; // "Period"
constexpr std::uint32_t kTextSeconds = 6809401; // "Seconds"
constexpr std::uint32_t kTextDays = 3872601; // "Days"
constexpr std::uint32_t kTextMode = 2908101; // "Mode"
constexpr std::uint32_t kTextEnable = 40001; // "Enable"
constexpr std::uint32_t kTextCancel = 40065; // "Cancel"
constexpr std::uint32_t kTextResult = 2400200; // "Result"
constexpr std::uint32_t kTextHysteresis = 3963401; // "Hysteresis"
constexpr std::uint32_t kTextYes = 42753; // "Yes"
constexpr std::uint32_t kTextNo = 42817; // "No"
constexpr std::uint32_t kTextMaximum = 3714401; // "Maximum"

// Texts of the object forms.
constexpr std::uint32_t kTextStateCode = 9300000; // "Code d'état"
constexpr std::uint32_t kTextIntegration = 9300100; // "Tp. d'intégration"
constexpr std::uint32_t kTextRetard = 9300200; // "Tp. de retard"
constexpr std::uint32_t kTextDuree = 9300300; // "Tp. de durée"
constexpr std::uint32_t kTextReset = 9300400; // "Remise à 0 du compteur"
constexpr std::uint32_t kTextCallLimit = 9300500; // "Bloqué par la limite de 10 appels par heure !"
constexpr std::uint32_t kTextExit = 9300600; // "Exit"
constexpr std::uint32_t kTextTrue = 9300700; // "True"
constexpr std::uint32_t kTextFalse = 9300800; // "False"
constexpr std::uint32_t kTextInputLink = 9300900; // "Lien d'entrée"
constexpr std::uint32_t kTextActive = 9301000; // "Libellé actif"
constexpr std::uint32_t kTextInactive = 9301100; // "Libellé inactif"
constexpr std::uint32_t kTextIntegrationDelay = 9301200; // "Temporisation d'intégration"
constexpr std::uint32_t kTextStateItem = 9301300; // "Etat"
constexpr std::uint32_t kTextRisingEdge = 9301400; // "Front montant"
constexpr std::uint32_t kTextRetardDelay = 9301500; // "Temporisation de retard"
constexpr std::uint32_t kTextDureeDelay = 9301600; // "Temporisation de durée"
constexpr std::uint32_t kTextCoefA = 9301700; // "Coefficient A (y=Ax+B)"
constexpr std::uint32_t kTextCoefB = 9301800; // "Coefficient B (y=Ax+B)"
constexpr std::uint32_t kTextDecimals = 9301900; // "Nombre de décimales"
constexpr std::uint32_t kTextScaling = 9302000; // "Aide au Calcul"
constexpr std::uint32_t kTextCommandLink = 9302100; // "Lien de commande"
constexpr std::uint32_t kTextFallingEdge = 9302200; // "Front descendant"
constexpr std::uint32_t kTextCounterValue = 9302300; // "Valeur du compteur"
constexpr std::uint32_t kTextMultiplier = 9302400; // "Coefficient multiplicateur"
constexpr std::uint32_t kTextEventValue = 9302500; // "Valeur évènement"
constexpr std::uint32_t kTextHoldLink = 9302600; // "Lien d'inhibition"
constexpr std::uint32_t kTextStoreLink = 9302700; // "Lien de stockage"
constexpr std::uint32_t kTextResetLink = 9302800; // "RAZ du compteur"
constexpr std::uint32_t kTextFrequency = 9302900; // "Fréquence"
constexpr std::uint32_t kTextAverage = 9303000; // "Moyenne"
constexpr std::uint32_t kTextTrend = 9303100; // "Tendance"
constexpr std::uint32_t kTextCoefficient = 9303200; // "Coefficient"
constexpr std::uint32_t kTextSubCount = 9303300; // "Période de sous comptage"
constexpr std::uint32_t kTextNoFlow = 9303400; // "Période de débit nul"
constexpr std::uint32_t kTextNoFlowLabel = 9303500; // "Libellé débit nul"
constexpr std::uint32_t kTextLeakLabel = 9303600; // "Libellé fuite"
constexpr std::uint32_t kTextNormalLabel = 9303700; // "Libellé état normal"
constexpr std::uint32_t kTextOnOff = 9303800; // "Commande Marche/Arrêt"
constexpr std::uint32_t kTextThrDelay = 9303900; // "Tempo hors Seuil"
constexpr std::uint32_t kTextSmsNumber = 9304000; // "Numéro d'envoi pour le SMS"
constexpr std::uint32_t kTextSmsCount = 9304100; // "Compteur d'envoi de SMS"
constexpr std::uint32_t kTextStored = 9304200; // "Valeur stockée"
constexpr std::uint32_t kTextStoreDelta = 9304300; // "Delta de stockage"
constexpr std::uint32_t kTextPeriodDelay = 9304400; // "Tp. Période"
constexpr std::uint32_t kTextOutDelay = 9304500; // "Tp. Hors Seuil"
constexpr std::uint32_t kTextMinimum = 9304600; // "Minimum"
constexpr std::uint32_t kTextEqm = 9304700; // "Ecart quadratique moyen"
constexpr std::uint32_t kTextMinCount = 9304800; // "Passage hors seuil Min"
constexpr std::uint32_t kTextMaxCount = 9304900; // "Passage hors seuil Max"
constexpr std::uint32_t kTextMinDelay = 9305000; // "Temps hors seuil Min"
constexpr std::uint32_t kTextMaxDelay = 9305100; // "Temps hors seuil Max"
constexpr std::uint32_t kTextLastSms = 9305200; // "Dernier SMS envoyé"
// Indexed by the code in LastSmsText, so the order matters and not the numbers: entry 0 is also
// the answer for a code outside 1 to 5.
constexpr std::uint32_t kTextSmsCodes[] = {
    9305800, // "Pas d'envoi"
    9305300, // "Emission en cours"
    9305400, // "Emission Ok"
    9305500, // "Emission en erreur"
    9305600, // "Impossible, Pb. mémoire"
    9305700, // "Impossible, pas de numéro"
};
// End of the warning that ControlsToNode makes from a row's caption and the refused text.
constexpr std::uint32_t kTextDoesNotFit = 9305900; // "ne tient pas sur 32 bits"

std::string PoolText(std::uint32_t number) { return IntlText(number); }

using FormRows::R;
// The helpers below take a row by value and return the changed copy, so they can be nested inside
// the tables of rows.
ParamRow Sized(ParamRow row, std::uint16_t width)
{
    row.width = width;
    return row;
}
ParamRow WithUnit(ParamRow row, std::uint32_t unitText)
{
    row.unitText = unitText;
    return row;
}
// A number row with its limits. The tables put a parameter's range here, and a row without a unit
// passes 0 as its unit text.
ParamRow Spin(std::uint32_t caption, std::string path, std::int32_t min, std::int32_t max, bool isUnsigned,
    std::uint32_t unitText = 0, std::uint32_t id = 0)
{
    TRowOptions options;
    options.min = min;
    options.max = max;
    options.isUnsigned = isUnsigned ? 1 : 0;
    return WithUnit(R(TRowKind::Number, caption, std::move(path), id, options), unitText);
}
ParamRow MaxLength(ParamRow row, std::uint8_t length)
{
    row.options.maxLength = length;
    return row;
}
// The combinations of link restrictions that the tables use; LinkRow turns them into the separate
// option flags.
enum class TLinkOption : std::uint8_t {
    None,
    Boolean,
    NonBoolean,
    NoBox,
    NonBooleanNoBox,
};
ParamRow LinkRow(std::uint32_t caption, std::string path, TLinkOption option, std::uint32_t id = 0)
{
    TRowOptions options;
    // For example NonBooleanNoBox gives booleanOnly 0, nonBooleanOnly 1 and noReverse 1, while
    // None leaves the three at 0. Boolean and non-Boolean thus exclude each other.
    options.booleanOnly = option == TLinkOption::Boolean ? 1 : 0;
    options.nonBooleanOnly = option == TLinkOption::NonBoolean || option == TLinkOption::NonBooleanNoBox ? 1 : 0;
    options.noReverse = option == TLinkOption::NoBox || option == TLinkOption::NonBooleanNoBox ? 1 : 0;
    return R(TRowKind::Link, caption, std::move(path), id, options);
}
// A Group needs an End after its rows. In the resource forms the two are in different methods:
// ParameterRows opens the group and FormRows closes it.
ParamRow Group(std::uint32_t caption) { return Row(TRowKind::GroupBegin, caption, {}); }
ParamRow End() { return Row(TRowKind::GroupEnd, 0, {}); }

// The count is held to 0 to 9: a negative one scales by 1, and 12 scales by 1000000000 like 9.
double PowerOfTen(int decimals) { return std::pow(10.0, std::clamp(decimals, 0, 9)); }

} // namespace

// ---- pure rules -----------------------------------------------------------------------------------------

TTwoPoint TwoPointScale(double x1, double x2, double y1, double y2)
{
    // Two points with the same X have no slope, and the division below would be by zero; that case
    // and infinite or undefined input give a line of zeros.
    if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) || !std::isfinite(y2) || x2 == x1)
        return { "0", "0" };
    // The points (0, 10) and (20, 50) give a = 40 / 20 = 2 and b = (20 * 10 - 0 * 50) / 20 = 10,
    // that is y = 2x + 10.
    const double a = (y2 - y1) / (x2 - x1);
    const double b = (x2 * y1 - x1 * y2) / (x2 - x1);
    // Finite inputs can still overflow in the differences and products, so the results are checked
    // as well.
    if (!std::isfinite(a) || !std::isfinite(b)) return { "0", "0" };
    return { FloatToStrS(a), FloatToStrS(b) };
}

// The stored integer counts units of the last decimal: 1234 with 2 decimals becomes 12.34. A
// double holds a 32-bit integer exactly, so the conversion itself loses nothing.
std::string ScaledToText(std::int32_t value, int decimals)
{
    return FloatToStrS(static_cast<double>(value) / PowerOfTen(decimals));
}

// The reverse of ScaledToText: "12.34" with 2 decimals becomes 1234. No value comes back when the
// result does not fit a signed 32-bit integer, and the caller has to keep the text for its
// message.
std::optional<std::int32_t> ScaledFromText(std::string_view text, int decimals)
{
    const double value = StrToFloatS(text) * PowerOfTen(decimals);
    if (!std::isfinite(value)) return std::nullopt;
    // Rounded and not cut: 0.29 * 100 is a little under 29 in binary floating point, and a plain
    // cast would store 28.
    const double rounded = std::round(value);
    // The range is tested before the cast, since converting a double outside the integer's range
    // is undefined. 21474836.48 with 2 decimals gives 2147483648, one above the maximum, and is
    // refused.
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min())
        || rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::string LastSmsText(int code)
{
    // Codes come from the unit, so one outside the table, such as -1 or 7, takes entry 0 instead
    // of reading past the array.
    const bool known = code >= 1 && code <= 5;
    return PoolText(kTextSmsCodes[known ? code : 0]);
}

// ---- the state box --------------------------------------------------------------------------------------

TStateBox::TStateBox(
    TWinControl& parent, TComponent& owner, int left, int top, int width, int height, TValueAlign align, int valueX)
    : m_owner(owner)
    , m_align(align)
    , m_valueX(valueX)
    , m_baseHeight(height)
{
    // The box and its labels are made through the owner component; this object refers to them by
    // pointer. The height passed in is that of a box with a single line, and Arrange starts from
    // it again at each layout.
    m_box = &owner.Make<TGroupBox>();
    m_box->SetParent(&parent);
    m_box->SetBounds(left, top, width, height);
    TFont font = m_box->Font();
    font.bold = true;
    font.color = kGroupColour;
    m_box->SetFont(font);
}

void TStateBox::SetTitle(const std::string& title) { m_box->SetCaption(" " + title + " "); }

// Returns the index by which the other methods know the line. Hiding a line does not renumber
// those after it.
int TStateBox::AddLine(const std::string& caption)
{
    TLine line;
    line.caption = &m_owner.Make<TLabel>();
    line.caption->SetParent(m_box);
    line.value = &m_owner.Make<TLabel>();
    line.value->SetParent(m_box);
    TFont plain = line.caption->Font();
    plain.bold = false;
    plain.color = kClBlack;
    line.caption->SetFont(plain);
    line.value->SetFont(plain);
    // The line goes into m_lines before its caption is set, because SetCaption looks it up there
    // by index.
    m_lines.push_back(line);
    const int index = static_cast<int>(m_lines.size()) - 1;
    SetCaption(index, caption);
    Arrange();
    return index;
}

// The caption's width can move the value column, so a new caption lays the box out again. An index
// that does not exist makes at() throw, and -1 from a failed StateLine is one of those.
void TStateBox::SetCaption(int line, const std::string& caption)
{
    m_lines.at(static_cast<std::size_t>(line)).caption->SetCaption(caption + " :");
    Arrange();
}

// No new layout here: the values' widths play no part in where the lines go.
void TStateBox::SetValue(int line, const std::string& value)
{
    m_lines.at(static_cast<std::size_t>(line)).value->SetCaption(value);
}

void TStateBox::SetLineVisible(int line, bool visible)
{
    m_lines.at(static_cast<std::size_t>(line)).visible = visible;
    Arrange();
}

// Lays out the visible lines from the top and fits the box's height to them. It works from m_lines
// and the base height alone, so it can run any number of times.
void TStateBox::Arrange()
{
    // Hidden captions do not count, so hiding the longest one draws the value column to the left.
    int widest = 0;
    for (const TLine& line : m_lines)
        if (line.visible) widest = std::max(widest, line.caption->Width());
    // With AfterCaptions and a widest caption of 80, the values start at 10 + 80 + 5 = 95; with
    // Fixed they start at the X given to the constructor.
    const int valueX = m_align == TValueAlign::AfterCaptions ? 10 + widest + 5 : m_valueX;
    int y = 25;
    int shown = 0;
    for (const TLine& line : m_lines) {
        line.caption->SetVisible(line.visible);
        line.value->SetVisible(line.visible);
        // A hidden line does not advance y, so the next ones close the gap.
        if (!line.visible) continue;
        line.caption->SetBounds(10, y - line.caption->Height() / 2, line.caption->Width(), line.caption->Height());
        line.value->SetBounds(valueX, y - line.value->Height() / 2, line.value->Width(), line.value->Height());
        y += 21;
        ++shown;
    }
    // The base height already covers one line. With a base of 48, three visible lines give 48 + 2
    // * 21 = 90; one or none gives 48.
    m_box->SetHeight(m_baseHeight + 21 * std::max(0, shown - 1));
}

// ---- the shared hooks -----------------------------------------------------------------------------------

ParamRow TWFormUnit::ResetRow(const std::string& path, std::uint32_t counterId, TResetWidth width)
{
    // Makes the button that sets a counter back to 0, to stand after the counter's own row on the
    // same path. The form recognises it later by its tag, through m_resets.
    TRowOptions options;
    options.confirm = 1;
    options.confirmText = kTextReset;
    options.buttonCaption = kTextReset;
    // The button's tag is the counter's id plus one, so a table must leave that number free: in
    // the notification form counter 9 takes 10 and counter 11 takes 12.
    ParamRow row = Sized(R(TRowKind::Command, 0, path, counterId + 1, options), 190);
    // The width chosen here decides how FlushRow writes the zero: Small and Short are written
    // there, Generic is left to the caller.
    m_resets.push_back({ counterId + 1, width });
    return row;
}

// Registers a row whose text follows the number of decimals. From then on RefreshRow, RowChanged
// and FlushRow take the row over from the base class.
void TWFormUnit::AddDecimalField(std::uint32_t id, TFieldKind kind)
{
    TField field;
    field.id = id;
    field.kind = kind;
    m_fields.push_back(field);
}

// Null for a row that was not registered, which is how the hooks tell an ordinary row from a
// decimal one.
TWFormUnit::TField* TWFormUnit::FindField(std::uint32_t id)
{
    for (TField& field : m_fields)
        if (field.id == id) return &field;
    return nullptr;
}

void TWFormUnit::ShowCommandButtons()
{
    // A small raised key: a grey square with a dark edge and a lit top left.
    TBitmap glyph;
    // Without a bitmap the buttons simply stay without a picture.
    if (!glyph.SetSize(16, 16, kClWhite)) return;
    // White is the transparent colour, so the two pixels left around the square show the button's
    // own face.
    glyph.transparent = true;
    glyph.transparentColor = kClWhite;
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) {
            // The square runs from 2 to 13 both ways. Its outer ring is the edge, and of the rest
            // the pixels 3 to 5 by 3 to 5 are lit, the edge being tested first.
            const bool edge = x == 2 || y == 2 || x == 13 || y == 13;
            const bool lit = x < 6 && y < 6;
            glyph.SetPixel(x, y, edge ? 0x404040 : lit ? 0xE0E0E0 : kGroupColour);
        }
    // Buttons with a caption or a picture keep theirs, so the method may be called again without
    // undoing anything.
    for (ParamRow& row : Rows())
        if (auto* button = dynamic_cast<TSpeedButton*>(row.control);
            button != nullptr && row.kind == TRowKind::Command && button->Caption().empty() && button->Glyph().Empty())
            button->SetGlyph(glyph);
}

// Makes a drop-down list for a choice row and stores it in row.control, where the other hooks
// expect to find it. The items' order is their meaning: the index chosen is the value that the
// forms work with.
void TWFormUnit::MakeList(ParamRow& row, int x, TWinControl& parent, int y, std::vector<std::string> items)
{
    TComboBox& list = Make<TComboBox>();
    list.SetParent(&parent);
    list.SetStyle(TComboStyle::DropDownList);
    list.SetItems(std::move(items));
    list.SetShowHint(true);
    // y is the middle of the row, and 21 / 2 is an integer division: a row at 50 gets a list from
    // 40, 21 high. A row without a width gets 220.
    list.SetBounds(x, y - 21 / 2, row.width != 0 ? row.width : 220, 21);
    // The operator's choice goes through RowEdited like other edits. The handler belongs to the
    // list that it refers to.
    list.OnChange = [this, &list] { RowEdited(list); };
    // The width in use is written back, so that the row agrees with the control when it had none
    // of its own.
    row.width = static_cast<std::uint16_t>(list.Width());
    row.control = &list;
    TNod* node = ResolveRowNode(row);
    // A missing node or a read-only one leaves the list visible but disabled.
    list.SetEnabled(node != nullptr && node->HasAttrib(kAttrWritable));
}

void TWFormUnit::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // A reset button carries its own text, so the row's caption is emptied and the button moved 60
    // to the right. A row without a control passes through the checks unharmed.
    for (const TReset& reset : m_resets)
        if (reset.id == row.tag) {
            if (row.captionLabel != nullptr) row.captionLabel->SetCaption({});
            if (row.control != nullptr) row.control->SetLeft(x + 60);
            return;
        }
    TWFormKind::CreateRowControl(row, x, parent, y);
}

// Writes a field's value, at the current number of decimals, into whatever control the row has.
void TWFormUnit::ShowField(TField& field)
{
    ParamRow* row = FindRowByTag(field.id);
    if (row == nullptr || row->control == nullptr) return;
    // A Single is already the real value and is only formatted; a Scaled one is an integer still
    // to be divided by the power of ten.
    const std::string text = field.kind == TFieldKind::Single ? FloatToStrDec(m_decimals, field.single)
                                                              : ScaledToText(field.scaled, m_decimals);
    if (auto* edit = dynamic_cast<TEdit*>(row->control)) {
        // The change handler is taken off while the text is set. Otherwise the form's own text
        // could come back as an edit: 1.23456 shown as 1.23 would be read again as 1.23, and the
        // digits not shown would be lost.
        const std::function<void()> keep = edit->OnChange;
        edit->OnChange = nullptr;
        edit->SetText(text);
        edit->OnChange = keep;
    } else {
        row->control->SetCaption(text);
    }
}

void TWFormUnit::ShowDecimalFields()
{
    // Fields whose node was not found have nothing to show and are left alone.
    for (TField& field : m_fields)
        if (field.loaded) ShowField(field);
}

// Returns true when the row is dealt with here. The row of the decimal count is read for
// m_decimals but returns false, since its own control has not been updated.
bool TWFormUnit::RefreshRow(ParamRow& row)
{
    for (const TReset& reset : m_resets)
        if (reset.id == row.tag) {
            // A refresh lets the button up again, so a press that has been treated does not write
            // a second zero.
            if (auto* button = dynamic_cast<TSpeedButton*>(row.control)) button->SetDown(false);
            return true;
        }
    // A form without decimals leaves m_decimalRow at 0, which must not be taken for the tag of a
    // row.
    if (m_decimalRow != 0 && row.tag == m_decimalRow) {
        if (TNod* node = ResolveRowNode(row)) m_decimals = std::clamp<int>(node->GetLong(), 0, m_decimalMax);
        return false;
    }
    // Reads the node into the field and shows it from there. The field, not the text on the
    // screen, is what FlushRow writes later, so rounding for display does not reach the unit.
    if (TField* field = FindField(row.tag)) {
        // The count may follow its values in the table: read it first.
        if (ParamRow* count = FindRowByTag(m_decimalRow))
            if (TNod* node = ResolveRowNode(*count)) m_decimals = std::clamp<int>(node->GetLong(), 0, m_decimalMax);
        TNod* node = ResolveRowNode(row);
        // A missing node also takes the field out of FlushRow and ShowDecimalFields.
        field->loaded = node != nullptr;
        // The text typed before is replaced by the unit's value, so its refusal no longer holds.
        field->refused.clear();
        if (node != nullptr) {
            if (field->kind == TFieldKind::Single)
                field->single = node->GetSingle();
            else
                field->scaled = node->GetLong();
            ShowField(*field);
        }
        return true;
    }
    return TWFormKind::RefreshRow(row);
}

// Writes a reset button or a decimal field to its node and leaves other rows to the base class. It
// returns true once the row has been dealt with, even when there was nothing to write.
bool TWFormUnit::FlushRow(ParamRow& row)
{
    for (const TReset& reset : m_resets)
        if (reset.id == row.tag) {
            // The generic width has no writing of its own here; false leaves the row to the
            // caller.
            if (reset.width == TResetWidth::Generic) return false;
            auto* button = dynamic_cast<TSpeedButton*>(row.control);
            TNod* node = ResolveRowNode(row);
            // The button's pressed state is the request: a button that is up writes nothing and
            // the counter keeps its value.
            if (button != nullptr && button->Down() && node != nullptr && node->HasAttrib(kAttrWritable)) {
                if (reset.width == TResetWidth::Small)
                    (void)node->SetSmall(0);
                else
                    (void)node->SetShort(0);
            }
            return true;
        }
    if (TField* field = FindField(row.tag)) {
        TNod* node = ResolveRowNode(row);
        // Only an edit writes: a read-only value shows as a label.
        if (field->loaded && node != nullptr && dynamic_cast<TEdit*>(row.control) != nullptr
            && node->HasAttrib(kAttrWritable)) {
            // The kind decides the node's setter: a Single goes back as a 32-bit float, a Scaled
            // value as the integer itself, whatever decimals are on the screen.
            if (field->kind == TFieldKind::Single)
                (void)node->SetSingle(static_cast<float>(field->single));
            else
                (void)node->SetLong(field->scaled);
        }
        return true;
    }
    return TWFormKind::FlushRow(row);
}

// Takes over what the operator has just changed, into m_decimals or the fields; the nodes are not
// touched before FlushRow.
void TWFormUnit::RowChanged(ParamRow& row)
{
    if (m_decimalRow != 0 && row.tag == m_decimalRow) {
        if (auto* spin = dynamic_cast<TSpinEdit*>(row.control)) {
            m_decimals = std::clamp(spin->Value(), 0, m_decimalMax);
            // The stored integer stays and its text moves: 1234 reads 12.34 with 2 decimals and
            // 1.234 with 3. Singles keep the text as typed, and so does a refused field, whose
            // text the operator still has to correct.
            for (TField& field : m_fields)
                if (field.loaded && field.kind == TFieldKind::Scaled && field.refused.empty()) ShowField(field);
        }
        return;
    }
    if (TField* field = FindField(row.tag)) {
        auto* edit = dynamic_cast<TEdit*>(row.control);
        // A value shown as a label has no text to take over.
        if (edit == nullptr) return;
        field->refused.clear();
        if (field->kind == TFieldKind::Single) {
            // Parsed at each change, so the field holds what the edit says at the moment of the
            // flush.
            field->single = StrToFloatS(edit->Text());
        } else if (const std::optional<std::int32_t> scaled = ScaledFromText(edit->Text(), m_decimals)) {
            field->scaled = *scaled;
        } else {
            // The text is kept as typed, and a refused field that is not empty is the mark that
            // stops ControlsToNode. The last good integer stays in the field meanwhile.
            field->refused = edit->Text();
        }
        // A valid entry counts as loaded even if no refresh has filled the field; FlushRow skips
        // fields that are not loaded.
        field->loaded = true;
        return;
    }
    TWFormKind::RowChanged(row);
}

// Checks the refused fields before anything is written: a single number that does not fit keeps
// the whole form from being sent, so the unit does not receive half of an edit.
void TWFormUnit::ControlsToNode()
{
    for (TField& field : m_fields) {
        if (field.refused.empty()) continue;
        ParamRow* row = FindRowByTag(field.id);
        // The row may have no caption label; the warning then starts with the empty caption.
        const std::string caption = row != nullptr && row->captionLabel != nullptr ? row->captionLabel->Caption() : "";
        // The form is brought forward and put in edit mode again, so that the operator finds the
        // text to correct, then the warning names the field. One field is reported at a time, in
        // the order of registration.
        SetActive(true);
        SetEditMode(true);
        DlgWarning(caption + ": \"" + field.refused + "\" " + PoolText(kTextDoesNotFit));
        return;
    }
    TWFormKind::ControlsToNode();
}

// ---- resources ------------------------------------------------------------------------------------------

TWFormRess::TWFormRess(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::Resource, layout)
{ }

// Finds a node below the form's own by the same lookup as a row's path; null when the unit does
// not have it.
TNod* TWFormRess::Child(std::string_view name)
{
    ParamRow probe;
    probe.path = std::string(name);
    return ResolveRowNode(probe);
}

// Empty text when the object has no state child.
std::string TWFormRess::StateText()
{
    TNod* state = Child("State");
    return state != nullptr ? state->GetValueText() : std::string();
}

// The default has no table of its own: a group opening and nothing in it. FormRows takes a list of
// one row or less as the sign to look for the children itself.
std::vector<ParamRow> TWFormRess::ParameterRows()
{
    std::vector<ParamRow> rows { Group(kTextParameters) };
    return rows;
}

// Puts the kind's own rows between a common start (legend, class) and a common end (crisis level,
// broadcast). The tables of the derived classes leave their group open, and the first End of the
// trailing rows closes it after the level.
std::vector<ParamRow> TWFormRess::FormRows()
{
    TRowOptions events;
    events.shortList = ShortEventList() ? 1 : 0;
    const std::vector<ParamRow> leading { Group(kTextRessource), Sized(R(TRowKind::Text, kTextLegend, "Lib"), 220),
        R(TRowKind::Digit, kTextClass, "Class"), End() };
    const std::vector<ParamRow> trailing { R(TRowKind::Level, kTextCrisisLevel, "LCrisis"), End(),
        Group(kTextBroadcast), R(TRowKind::EventMode, kTextEvent, "Event", 100, events),
        R(TRowKind::Diffusion, kTextDirection1, "Dir1"), R(TRowKind::Diffusion, kTextDirection2, "Dir2"),
        R(TRowKind::Diffusion, kTextBackupDirection, "Sec"), End() };
    std::vector<ParamRow> rows = leading;
    std::vector<ParamRow> own = ParameterRows();
    if (own.size() <= 1) {
        // A kind without a table of its own shows its other value children.
        std::vector<ParamRow> taken = leading;
        // The rows at both ends count as taken, so the search does not list the legend, the class
        // or the directions a second time.
        taken.insert(taken.end(), trailing.begin(), trailing.end());
        // Needs a node, since it is dereferenced here.
        AddChildRows(own, *Node(), taken);
    }
    rows.insert(rows.end(), own.begin(), own.end());
    rows.insert(rows.end(), trailing.begin(), trailing.end());
    return rows;
}

void TWFormRess::RowsBuilt()
{
    // Builds the state box from the children that this unit really has. m_stateLines ties a
    // child's name to the index of its line, for NodeToControls to fill.
    m_state.emplace(*this, *this, 495, 30, 190, 48, TStateBox::TValueAlign::AfterCaptions, 0);
    m_state->SetTitle(PoolText(kTextStatus));
    m_stateLines.push_back({ "State", m_state->AddLine(PoolText(kTextStatus)), false });
    // The lines beyond the state are added when the child exists, so line numbers differ from unit
    // to unit; use StateLine to find one.
    if (Child("Code") != nullptr) m_stateLines.push_back({ "Code", m_state->AddLine(PoolText(kTextStateCode)), false });
    // The same delay has two meanings: integration for an object with an "In" child, retard for
    // one without. The last value of the entry marks it as a 16-bit delay.
    if (Child("VDelay") != nullptr)
        m_stateLines.push_back(
            { "VDelay", m_state->AddLine(PoolText(Child("In") != nullptr ? kTextIntegration : kTextRetard)), true });
    if (Child("VTempo") != nullptr) m_stateLines.push_back({ "VTempo", m_state->AddLine(PoolText(kTextDuree)), true });
    // Extra lines come from the derived class and are dropped in the same way when the child is
    // missing. They are shown as text, even under a name that the lines above already use.
    for (const auto& [caption, property] : ExtraStateLines())
        if (Child(property) != nullptr) m_stateLines.push_back({ property, m_state->AddLine(caption), false });
    for (const TStateLine& state : m_stateLines)
        if (TNod* node = Child(state.property)) WatchNode(*node);
    // Called last, when a derived class can find the finished lines and alter the box.
    StateBoxMade(*m_state);
}

// The first line with that name wins, or -1 when there is none. With two "VDelay" lines, as in the
// cathodic protection, it gives the one added by RowsBuilt above.
int TWFormRess::StateLine(std::string_view property) const
{
    for (const TStateLine& state : m_stateLines)
        if (state.property == property) return state.line;
    return -1;
}

void TWFormRess::NodeToControls()
{
    TWFormUnit::NodeToControls();
    // The box is made in RowsBuilt; a refresh before that has only the rows to fill.
    if (!m_state.has_value()) return;
    for (const TStateLine& state : m_stateLines) {
        // The state goes through StateText, which copes with a missing child by itself.
        if (state.property == "State") {
            m_state->SetValue(state.line, StateText());
            continue;
        }
        TNod* node = Child(state.property);
        if (node == nullptr) continue;
        // The delay is an unsigned 16-bit number read through a signed getter: 40000 arrives as
        // -25536, and the cast turns it back. Without it, long delays would show as negative.
        m_state->SetValue(state.line,
            state.delay16 ? std::to_string(static_cast<std::uint16_t>(node->GetShort())) : node->GetValueText());
    }
}

// ---- notifications --------------------------------------------------------------------------------------

namespace {
// Ids by which the hooks below recognise their rows. They must agree with the ids in FormRows,
// where some are written as plain numbers.
constexpr std::uint32_t kDiffInAction = 1;
constexpr std::uint32_t kDiffMedium = 2;
constexpr std::uint32_t kDiffDestination = 4;
constexpr std::uint32_t kDiffDestPort = 5;
constexpr std::uint32_t kDiffCallRemain = 9;
constexpr std::uint32_t kDiffCallCount = 11;
constexpr std::uint32_t kDiffHeader = 13;
// Position in the medium's drop-down list, compared with ItemIndex in FlushRow.
constexpr int kMediumGsmIp = 1;
// Bit tested in the options of the unit's traits: without it the destination and its port are
// hidden.
constexpr std::uint8_t kOptionIp = 8;
} // namespace

TWFormDiff::TWFormDiff(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::Diffusion, layout)
{ }

std::vector<ParamRow> TWFormDiff::FormRows()
{
    // The path "." makes the in-action row read the notification's own node. The two reset rows
    // stand next to their counters and take ids 12 and 10.
    std::vector<ParamRow> rows { Group(kTextBroadcast), R(TRowKind::HookChoice, kTextMedium, "TypeCnx", kDiffMedium),
        Sized(R(TRowKind::Text, kTextCallNumber, "CallNumber", 3), 220),
        Sized(R(TRowKind::Text, kTextDestination, "DestIP", kDiffDestination), 220),
        Spin(kTextDestPort, "DestPort", 0, 65535, true, 0, kDiffDestPort),
        Spin(kTextRepeat, "Repeat", 0, 10, true, 0, 6),
        Spin(kTextCallDelay, "CallDelay", 0, 10000, true, kTextMinutes, 7),
        R(TRowKind::Label, kTextInAction, ".", kDiffInAction), R(TRowKind::StatusInfo, kTextCallLast, "CallLast", 8),
        R(TRowKind::Label, kTextCallCount, "CallCount", kDiffCallCount),
        ResetRow("CallCount", kDiffCallCount, TResetWidth::Small),
        R(TRowKind::Title, kTextCallsPerHour, {}, kDiffHeader), R(TRowKind::Check, kTextRemError, "RemError", 14),
        R(TRowKind::Check, kTextRemClear, "RemClear", 15),
        R(TRowKind::Label, kTextCallRemain, "CallRemain", kDiffCallRemain),
        ResetRow("CallRemain", kDiffCallRemain, TResetWidth::Small), End() };
    // The rows above are passed on, so that OwnRows adds what they do not show yet.
    const std::vector<ParamRow> own = OwnRows(rows);
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// A group with the children that the given rows do not cover. When there is nothing to add the
// result is empty, so no empty frame appears.
std::vector<ParamRow> TWFormUnit::OtherChildRows(const std::vector<ParamRow>& taken)
{
    std::vector<ParamRow> rows { Group(kTextParameters) };
    AddChildRows(rows, *Node(), taken);
    // One row means that the group's opening is still alone.
    if (rows.size() == 1) return {};
    rows.push_back(End());
    return rows;
}

std::vector<ParamRow> TWFormDiff::OwnRows(const std::vector<ParamRow>& taken) { return OtherChildRows(taken); }

void TWFormDiff::RowsBuilt()
{
    ShowCommandButtons();
    TParamDialogue* dialogue = ParamDialogue();
    const bool ip = dialogue != nullptr && (dialogue->UnitTraits().options & kOptionIp) != 0;
    // The second argument of ShowRow hides the row when true, hence the negation. The rows stay in
    // the list, and FlushRow has to allow for their being hidden.
    for (const std::uint32_t tag : { kDiffDestination, kDiffDestPort })
        if (ParamRow* row = FindRowByTag(tag)) ShowRow(*row, !ip);
}

void TWFormDiff::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // The header is a title without a control: its caption is turned black and the base class is
    // not asked for anything.
    if (row.tag == kDiffHeader) {
        if (row.captionLabel != nullptr) {
            TFont font = row.captionLabel->Font();
            font.color = kClBlack;
            row.captionLabel->SetFont(font);
        }
        return;
    }
    TWFormUnit::CreateRowControl(row, x, parent, y);
}

// Composes the in-action text from two nodes: yes or no from the notification itself, and the
// warning when the count of calls has reached the hour's limit.
bool TWFormDiff::RefreshRow(ParamRow& row)
{
    if (row.tag == kDiffInAction) {
        TNod* node = ResolveRowNode(row);
        if (node == nullptr || row.control == nullptr) return true;
        std::string text = PoolText(node->GetBool() ? kTextYes : kTextNo);
        bool blocked = false;
        // The count is found through its row, so both use the same path. A count of 9 still passes
        // and 10 blocks; without the node nothing is reported as blocked.
        if (ParamRow* remain = FindRowByTag(kDiffCallRemain))
            if (TNod* count = ResolveRowNode(*remain)) blocked = count->GetSmall() > 9;
        if (blocked) text += ", " + PoolText(kTextCallLimit);
        TFont font = row.control->Font();
        // The colour is set in both cases, so the text turns black again once the limit no longer
        // holds.
        font.color = blocked ? kClRed : kClBlack;
        row.control->SetFont(font);
        row.control->SetCaption(text);
        return true;
    }
    return TWFormUnit::RefreshRow(row);
}

bool TWFormDiff::FlushRow(ParamRow& row)
{
    // The two counters are shown and not written from their own rows; their reset buttons do that.
    if (row.tag == kDiffCallRemain || row.tag == kDiffCallCount) return true;
    if (row.tag == kDiffDestination) {
        auto* edit = dynamic_cast<TEdit*>(row.control);
        TNod* node = ResolveRowNode(row);
        // A hidden destination is not written, so the node keeps its value on a unit without the
        // option. The same goes for a disabled edit.
        if (edit == nullptr || node == nullptr || !node->HasAttrib(kAttrWritable) || !edit->Visible()
            || !edit->Enabled())
            return true;
        // The medium is taken from the list on the screen and not from the node, so that a change
        // of medium in the same edit counts. -1 means that there is no such list or no choice in
        // it.
        int medium = -1;
        if (ParamRow* list = FindRowByTag(kDiffMedium))
            if (auto* combo = dynamic_cast<TComboBox*>(list->control)) medium = combo->ItemIndex();
        std::string text = edit->Text();
        // For this medium the destination must be an IP address; a text that does not give one is
        // cleared before it is written. The other media take the text as typed.
        if (medium == kMediumGsmIp && !IPAddrIsSet(IPAddrFromText(text))) text.clear();
        (void)node->SetValueText(text);
        return true;
    }
    return TWFormUnit::FlushRow(row);
}

// ---- functions ------------------------------------------------------------------------------------------

TWFormFnct::TWFormFnct(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::Function, layout)
{ }

std::vector<ParamRow> TWFormFnct::FormRows()
{
    std::vector<ParamRow> rows { Group(kTextFunction), Sized(R(TRowKind::Text, kTextLegend, "Lib"), 220), End() };
    // Common start for the functions: the legend, then what OwnRows adds. A derived class replaces
    // OwnRows and keeps this part.
    const std::vector<ParamRow> own = OwnRows(rows);
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

std::vector<ParamRow> TWFormFnct::OwnRows(const std::vector<ParamRow>& taken) { return OtherChildRows(taken); }

void TWFormFnct::RowsBuilt()
{
    m_state.emplace(*this, *this, 495, 30, 190, 48, TStateBox::TValueAlign::Fixed, 105);
    m_state->SetTitle(PoolText(kTextExit));
    m_state->AddLine(PoolText(kTextExit));
}

void TWFormFnct::NodeToControls()
{
    TWFormUnit::NodeToControls();
    // The output is the Boolean value of the function's own node.
    if (m_state.has_value() && Node() != nullptr)
        m_state->SetValue(0, PoolText(Node()->GetBool() ? kTextTrue : kTextFalse));
}

// ---- the resource forms ---------------------------------------------------------------------------------

std::vector<ParamRow> TWFormRess_Sign::ParameterRows()
{
    // The group is left open on purpose: TWFormRess::FormRows adds the crisis level and closes it.
    // More than one row here also means that the other children are not looked up.
    return { Group(kTextParameters), LinkRow(kTextInputLink, "In.Link", TLinkOption::Boolean),
        R(TRowKind::Text, kTextActive, "Actif"), R(TRowKind::Text, kTextInactive, "Inactif"),
        Spin(kTextIntegrationDelay, "Delay", 0, 2147483647, true, kTextSeconds) };
}

namespace {
constexpr std::uint32_t kTeleMode = 1;
constexpr std::uint32_t kTeleDelay = 2;
} // namespace

std::vector<ParamRow> TWFormRess_Tele::ParameterRows()
{
    // The delay has an id because its caption changes with the mode; the duration keeps its
    // caption and needs none.
    return { Group(kTextParameters), LinkRow(kTextInputLink, "Cmd.Link", TLinkOption::Boolean),
        R(TRowKind::Text, kTextActive, "Actif"), R(TRowKind::Text, kTextInactive, "Inactif"),
        R(TRowKind::HookChoice, kTextMode, "Mode", kTeleMode),
        Spin(kTextRetardDelay, "Delay", 0, 2147483647, true, kTextSeconds, kTeleDelay),
        Spin(kTextDureeDelay, "Tempo", 0, 2147483647, true, kTextSeconds) };
}

void TWFormRess_Tele::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.tag == kTeleMode) {
        // The order gives the meaning: item 0 is the state and item 1 the rising edge, which
        // RowChanged and the node's Boolean both follow.
        MakeList(row, x, parent, y, { PoolText(kTextStateItem), PoolText(kTextRisingEdge) });
        return;
    }
    TWFormRess::CreateRowControl(row, x, parent, y);
}

void TWFormRess_Tele::NodeToControls()
{
    TWFormRess::NodeToControls();
    // Runs after the base has filled the form, so that the captions follow the mode just read.
    // Without a "Mode" child the last known mode stays.
    if (TNod* mode = Child("Mode")) m_edge = mode->GetBool();
    ApplyMode();
}

void TWFormRess_Tele::RowChanged(ParamRow& row)
{
    if (row.tag == kTeleMode) {
        // The captions follow the list at once, before anything is written to the unit.
        if (auto* list = dynamic_cast<TComboBox*>(row.control)) m_edge = list->ItemIndex() == 1;
        ApplyMode();
        return;
    }
    TWFormRess::RowChanged(row);
}

void TWFormRess_Tele::ApplyMode()
{
    // The same delay is a retard in edge mode and an integration time in state mode. The row and
    // the state box name it separately, so both are changed, and here the caption guessed in
    // RowsBuilt is put right.
    if (ParamRow* delay = FindRowByTag(kTeleDelay); delay != nullptr && delay->captionLabel != nullptr)
        delay->captionLabel->SetCaption(PoolText(m_edge ? kTextRetardDelay : kTextIntegrationDelay));
    // The line exists only when the unit has the child; SetCaption would throw on -1.
    if (TStateBox* box = StateBox(); box != nullptr && StateLine("VDelay") >= 0)
        box->SetCaption(StateLine("VDelay"), PoolText(m_edge ? kTextRetard : kTextIntegration));
}

// The measure.
namespace {
constexpr std::uint32_t kMesCoefA = 1;
constexpr std::uint32_t kMesThrMin = 3;
constexpr std::uint32_t kMesThrMax = 4;
constexpr std::uint32_t kMesHyst = 5;
constexpr std::uint32_t kMesDecimals = 7;
} // namespace

TWFormRess_Mes::TWFormRess_Mes(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormRess(owner, parentControl, ownerForm, node, std::move(className), layout)
{
    // Id of the row with the decimal count and the highest count accepted, the same 4 as the limit
    // of its number row. The two must change together.
    SetDecimalRow(kMesDecimals, 4);
    // The thresholds and the hysteresis are floats that follow the decimals. The coefficients are
    // left out and keep the base class's treatment.
    for (const std::uint32_t id : { kMesThrMax, kMesThrMin, kMesHyst }) AddDecimalField(id, TFieldKind::Single);
}

std::vector<ParamRow> TWFormRess_Mes::ParameterRows()
{
    return { Group(kTextParameters), LinkRow(kTextInputLink, "In.Link", TLinkOption::NonBooleanNoBox, 6),
        R(TRowKind::Text, kTextCoefA, "CoefA", kMesCoefA), R(TRowKind::Text, kTextCoefB, "CoefB", 2),
        Spin(kTextDecimals, "DecCount", 0, 4, true, 0, kMesDecimals), R(TRowKind::Text, kTextUnit, "Unit"),
        R(TRowKind::Text, kTextThrMax, "ThrMax", kMesThrMax), R(TRowKind::Text, kTextThrMin, "ThrMin", kMesThrMin),
        R(TRowKind::Text, kTextHysteresis, "Hyst", kMesHyst),
        Spin(kTextIntegrationDelay, "Delay", 0, 2147483647, true, kTextSeconds) };
}

void TWFormRess_Mes::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // Adds the button that opens the scaling window to the row of coefficient A. The row's own
    // control stays as it is.
    if (row.tag == kMesCoefA) {
        TSpeedButton& button = Make<TSpeedButton>();
        button.SetParent(&parent);
        // A group index with all-up allowed makes the button stay down, so it can show that the
        // window is open.
        button.SetGroupIndex(900);
        button.SetAllowAllUp(true);
        button.SetCaption("f(x)");
        button.SetShowHint(true);
        button.SetHint(PoolText(kTextScaling));
        // Placed 4 to the right of the edit; without one, at a fixed distance from the start of
        // the row.
        const int left = row.control != nullptr ? row.control->Left() + row.control->Width() + 4 : x + 84;
        button.SetBounds(left, y - 21 / 2, 40, 21);
        button.OnClick = [this] { OpenInterpreter(); };
        m_scaleButton = &button;
        return;
    }
    TWFormRess::CreateRowControl(row, x, parent, y);
}

void TWFormRess_Mes::OpenInterpreter()
{
    // One scaling window per measure: a second press brings the open one forward and keeps the
    // points entered in it.
    if (m_interpreter != nullptr) {
        m_interpreter->ShowForm();
        return;
    }
    if (Node() == nullptr) return;
    // Pending edits are written first: the window's Enable button later ends this form's edit mode
    // and refreshes it, and they would be at risk.
    if (EditMode()) FlushNow();
    if (m_scaleButton != nullptr) m_scaleButton->SetDown(true);
    m_interpreter = &CreateActiveForm<TFormInterpreter>(nullptr, this, TFormBuild::Now, Node());
    m_interpreter->SetCaption(PoolText(kTextScaling));
    m_interpreter->ShowForm();
}

// Called when a child form goes away. The pointer must be cleared, or the next press would use a
// window that no longer exists; the button comes up at the same moment.
void TWFormRess_Mes::ChildFormRemoved(TWActiveForm& child)
{
    TWFormRess::ChildFormRemoved(child);
    if (&child != m_interpreter) return;
    m_interpreter = nullptr;
    if (m_scaleButton != nullptr) m_scaleButton->SetDown(false);
}

// The counter.
namespace {
constexpr std::uint32_t kCptOut = 2;
constexpr std::uint32_t kCptCoef = 3;
constexpr std::uint32_t kCptDecimals = 4;
constexpr std::uint32_t kCptSetVar = 5;
} // namespace

TWFormRess_Cpt::TWFormRess_Cpt(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormRess(owner, parentControl, ownerForm, node, std::move(className), layout)
{
    // As for the measure, the 4 matches the limit of the decimal row in ParameterRows.
    SetDecimalRow(kCptDecimals, 4);
    // The counter's values are integers scaled by the decimals, so they can be too large to store;
    // the refusal in RowChanged and ControlsToNode applies to them.
    for (const std::uint32_t id : { kCptOut, kCptCoef, kCptSetVar }) AddDecimalField(id, TFieldKind::Scaled);
}

std::vector<ParamRow> TWFormRess_Cpt::ParameterRows()
{
    // Out, Coef and SetVar carry the ids registered in the constructor. Without its id a row would
    // show the raw stored integer instead of the scaled value.
    return { Group(kTextParameters), LinkRow(kTextCommandLink, "In.Link", TLinkOption::Boolean),
        R(TRowKind::HookChoice, kTextMode, "RiseDown", 1), R(TRowKind::Text, kTextCounterValue, "Out", kCptOut),
        R(TRowKind::Text, kTextMultiplier, "Coef", kCptCoef),
        Spin(kTextDecimals, "DecCount", 0, 4, true, 0, kCptDecimals), R(TRowKind::Text, kTextUnit, "Unit"),
        R(TRowKind::Text, kTextEventValue, "SetVar", kCptSetVar),
        LinkRow(kTextHoldLink, "Hold.Link", TLinkOption::Boolean),
        LinkRow(kTextStoreLink, "Rise.Link", TLinkOption::Boolean),
        LinkRow(kTextResetLink, "Raz.Link", TLinkOption::Boolean) };
}

std::vector<std::pair<std::string, std::string>> TWFormRess_Cpt::ExtraStateLines()
{
    // Units differ in the names: where "SDelta" exists, the pair with the S is used, otherwise the
    // plain one. RowsBuilt then drops a name that is missing.
    const bool scaled = Child("SDelta") != nullptr;
    return { { PoolText(kTextStored), scaled ? "SShot" : "Shot" },
        { PoolText(kTextStoreDelta), scaled ? "SDelta" : "Delta" } };
}

// The flow-rate calculation.
namespace {
// The ids 2 to 8 stand as plain numbers in the table and in ApplyMode, so the two have to be kept
// in step.
constexpr std::uint32_t kFlowMode = 1;
constexpr std::uint32_t kFlowLegendMax = 9;
constexpr std::uint32_t kFlowLegendMin = 10;
} // namespace

std::vector<ParamRow> TWFormRess_CDebit::ParameterRows()
{
    // The two input links have the same caption on purpose: the Boolean one serves modes 0 and 1,
    // the other modes 2 and 3, and ApplyMode shows one at a time. Each threshold's legend must
    // follow it directly, since the layout puts it on the line above.
    return { Group(kTextParameters), R(TRowKind::HookChoice, kTextMode, "Mode", kFlowMode),
        LinkRow(kTextInputLink, "InTor.Link", TLinkOption::Boolean, 2),
        LinkRow(kTextInputLink, "InAna.Link", TLinkOption::NoBox, 3),
        Spin(kTextPeriod, "Period", 0, 32767, false, kTextSeconds), R(TRowKind::Text, kTextCoefficient, "Coef", 4),
        R(TRowKind::Number, kTextDecimals, "DecCount"), R(TRowKind::Text, kTextUnit, "Unit"),
        R(TRowKind::Text, kTextThrMax, "ThrMax"),
        MaxLength(R(TRowKind::Text, kTextLegend, "LibThrMax", kFlowLegendMax), 5),
        R(TRowKind::Text, kTextThrMin, "ThrMin"),
        MaxLength(R(TRowKind::Text, kTextLegend, "LibThrMin", kFlowLegendMin), 5),
        WithUnit(R(TRowKind::Number, kTextSubCount, "SubCount", 5), kTextDays),
        WithUnit(R(TRowKind::Number, kTextNoFlow, "NoFlow", 6), kTextDays),
        MaxLength(R(TRowKind::Text, kTextNoFlowLabel, "LibNoFlow", 7), 5),
        MaxLength(R(TRowKind::Text, kTextLeakLabel, "LibLeak", 8), 5),
        MaxLength(R(TRowKind::Text, kTextNormalLabel, "Inactif"), 5) };
}

void TWFormRess_CDebit::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.tag == kFlowMode) {
        // The index is the mode stored in the unit: 0 period, 1 frequency, 2 average, 3 trend.
        // ApplyMode tests these numbers.
        MakeList(row, x, parent, y,
            { PoolText(kTextPeriod), PoolText(kTextFrequency), PoolText(kTextAverage), PoolText(kTextTrend) });
        return;
    }
    if (row.tag == kFlowLegendMax || row.tag == kFlowLegendMin) {
        // The legends move to the right of their thresholds; ApplyMode later gives them the same
        // height.
        if (row.captionLabel != nullptr) row.captionLabel->SetLeft(x + 110);
        if (row.control != nullptr) row.control->SetLeft(x + 190);
        return;
    }
    TWFormRess::CreateRowControl(row, x, parent, y);
}

bool TWFormRess_CDebit::RefreshRow(ParamRow& row)
{
    if (row.tag == kFlowMode) {
        auto* list = dynamic_cast<TComboBox*>(row.control);
        TNod* node = ResolveRowNode(row);
        if (list == nullptr || node == nullptr) return true;
        const int mode = node->GetSmall();
        // A mode outside the list selects nothing. ApplyMode then receives -1 and hides the rows
        // that depend on the mode.
        list->SetItemIndex(mode >= 0 && mode < list->Count() ? mode : -1);
        ApplyMode(list->ItemIndex());
        return true;
    }
    return TWFormRess::RefreshRow(row);
}

bool TWFormRess_CDebit::FlushRow(ParamRow& row)
{
    if (row.tag == kFlowMode) {
        auto* list = dynamic_cast<TComboBox*>(row.control);
        TNod* node = ResolveRowNode(row);
        // With nothing selected nothing is written, so a mode that this form does not know
        // survives in the unit.
        if (list != nullptr && node != nullptr && list->ItemIndex() >= 0 && list->Enabled()
            && node->HasAttrib(kAttrWritable))
            (void)node->SetSmall(static_cast<std::int8_t>(list->ItemIndex()));
        return true;
    }
    return TWFormRess::FlushRow(row);
}

void TWFormRess_CDebit::RowChanged(ParamRow& row)
{
    if (row.tag == kFlowMode) {
        // Follows the choice at once, before it is written.
        if (auto* list = dynamic_cast<TComboBox*>(row.control)) ApplyMode(list->ItemIndex());
        return;
    }
    TWFormRess::RowChanged(row);
}

void TWFormRess_CDebit::ApplyMode(int mode)
{
    // ShowRow takes "hide" as its second argument, so the wish is negated here.
    const auto show = [this](std::uint32_t id, bool visible) {
        if (ParamRow* row = FindRowByTag(id)) ShowRow(*row, !visible);
    };
    show(2, mode == 0 || mode == 1);
    show(4, mode == 0 || mode == 1);
    show(3, mode == 2 || mode == 3);
    // The sub-count, the no-flow period and their two labels go with the first three modes; trend
    // does without them.
    for (const std::uint32_t id : { 5u, 6u, 7u, 8u }) show(id, mode >= 0 && mode <= 2);
    // Lay the group out again below the list, the legends beside their thresholds.
    std::vector<ParamRow>& rows = Rows();
    // Finds the list, from which the rows below are measured. Without it there is nothing to lay
    // out against.
    std::size_t at = 0;
    while (at < rows.size() && rows[at].tag != kFlowMode) ++at;
    if (at == rows.size() || rows[at].control == nullptr) return;
    TControl& list = *rows[at].control;
    // Back to the middle of the row: a list 21 high with its top at 40 gives 50, which undoes the
    // offset used in MakeList.
    int y = list.Top() + list.Height() / 2;
    std::size_t i = at + 1;
    for (; i < rows.size() && rows[i].kind != TRowKind::GroupEnd; ++i) {
        ParamRow& row = rows[i];
        // A row may consist of its caption alone; a hidden one takes no room, so the next row
        // moves up.
        TControl* reference = row.control != nullptr ? row.control : row.captionLabel;
        if (reference == nullptr || !reference->Visible()) continue;
        // A legend does not advance y and so lands on the line of the threshold before it. The
        // other visible rows go 23 lower.
        if (row.tag != kFlowLegendMax && row.tag != kFlowLegendMin) y += 23;
        PlaceRow(row, y, true);
    }
    auto* group = dynamic_cast<TControl*>(list.Parent());
    if (group == nullptr) return;
    // y is the middle of the last row placed, and 18 leaves room for its lower half and the frame.
    group->SetHeight(y + 18);
    // The group's height has changed, so the next group is set 2 below it. The loop stops there:
    // later groups are not moved.
    for (++i; i < rows.size(); ++i)
        if (rows[i].kind == TRowKind::GroupBegin && rows[i].control != nullptr) {
            rows[i].control->SetTop(group->Top() + group->Height() + 2);
            break;
        }
}

// The cathodic protection.
namespace {
constexpr std::uint32_t kCathDecimals = 2;
constexpr std::uint32_t kCathThrMax = 3;
constexpr std::uint32_t kCathThrMin = 4;
constexpr std::uint32_t kCathCallCount = 6;

// A line of the result box: its caption, the child that it reads and the way its value becomes
// text.
struct TStatLine {
    std::uint32_t caption;
    const char* property;
    enum class TShow : std::uint8_t {
        Single,
        Text,
        LastInfo,
    } show;
};
// The position in this table is also the line's index in the result box: StateBoxMade adds the
// lines in this order and NodeToControls fills them by it.
constexpr TStatLine kStatLines[] = {
    { kTextMinimum, "Min", TStatLine::TShow::Single },
    { kTextMaximum, "Max", TStatLine::TShow::Single },
    { kTextAverage, "Moy", TStatLine::TShow::Single },
    { kTextEqm, "EQM", TStatLine::TShow::Single },
    { kTextMinCount, "MinCount", TStatLine::TShow::Text },
    { kTextMaxCount, "MaxCount", TStatLine::TShow::Text },
    { kTextMinDelay, "MinDelay", TStatLine::TShow::Text },
    { kTextMaxDelay, "MaxDelay", TStatLine::TShow::Text },
    { kTextLastSms, "LastInfo", TStatLine::TShow::LastInfo },
};
} // namespace

TWFormRess_PCathodique::TWFormRess_PCathodique(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
    TNod* node, std::string className, TKindLayout layout)
    : TWFormRess(owner, parentControl, ownerForm, node, std::move(className), layout)
{
    // Up to 7 decimals here, the same limit as in the row of the count. The count also serves the
    // results, through Decimals().
    SetDecimalRow(kCathDecimals, 7);
    for (const std::uint32_t id : { kCathThrMax, kCathThrMin }) AddDecimalField(id, TFieldKind::Single);
}

std::vector<ParamRow> TWFormRess_PCathodique::ParameterRows()
{
    // The SMS counter is shown and its reset follows with id 7. Its generic width makes FlushRow
    // leave the write to the caller instead of choosing a size itself.
    return { Group(kTextParameters), LinkRow(kTextInputLink, "In.Link", TLinkOption::NonBooleanNoBox, 1),
        LinkRow(kTextOnOff, "Enabled.Link", TLinkOption::Boolean),
        Spin(kTextPeriod, "Period", 0, 2147483647, true, kTextSeconds, 5),
        Spin(kTextDecimals, "DecCount", 0, 7, true, 0, kCathDecimals), R(TRowKind::Text, kTextUnit, "Unit"),
        R(TRowKind::Text, kTextThrMax, "ThrMax", kCathThrMax), R(TRowKind::Text, kTextThrMin, "ThrMin", kCathThrMin),
        Spin(kTextIntegrationDelay, "Delay", 0, 2147483647, true, kTextSeconds),
        Spin(kTextThrDelay, "ThrDelay", 0, 86400, true, kTextSeconds),
        Sized(R(TRowKind::Text, kTextSmsNumber, "CallNumber"), 220),
        R(TRowKind::Label, kTextSmsCount, "CallCount", kCathCallCount),
        ResetRow("CallCount", kCathCallCount, TResetWidth::Generic) };
}

std::vector<std::pair<std::string, std::string>> TWFormRess_PCathodique::ExtraStateLines()
{
    // "VDelay" is listed again although the base may already have a line for it: this one shows
    // the node's own text, not a 16-bit number. StateBoxMade hides the other.
    return { { PoolText(kTextPeriodDelay), "VPeriod" }, { PoolText(kTextIntegration), "VDelay" },
        { PoolText(kTextOutDelay), "VThrDelay" } };
}

void TWFormRess_PCathodique::StateBoxMade(TStateBox& box)
{
    box.Box().SetWidth(280);
    // The base's integration line gives way to the extra one.
    if (const int line = StateLine("VDelay"); line >= 0) box.SetLineVisible(line, false);
    // A second box for the results, placed below the state box, with room for its nine lines from
    // the start.
    m_stats.emplace(*this, *this, 495, 170, 280, 227, TStateBox::TValueAlign::Fixed, 140);
    m_stats->SetTitle(PoolText(kTextResult));
    for (const TStatLine& line : kStatLines) {
        m_stats->AddLine(PoolText(line.caption));
        if (TNod* node = Child(line.property)) WatchNode(*node);
    }
    // AddLine makes the box grow with its lines, to 227 + 8 * 21 = 395 for nine of them. The
    // height is put back because 227 already fits them; a later new caption or hidden line would
    // make it grow again.
    m_stats->Box().SetHeight(227);
}

void TWFormRess_PCathodique::NodeToControls()
{
    TWFormRess::NodeToControls();
    if (!m_stats.has_value()) return;
    for (std::size_t i = 0; i < std::size(kStatLines); ++i) {
        const TStatLine& line = kStatLines[i];
        TNod* node = Child(line.property);
        // Stays empty when the unit lacks the child, which also clears what the line showed
        // before.
        std::string value;
        if (node != nullptr) switch (line.show) {
            case TStatLine::TShow::Single:
                // Floats follow the count of decimals that the rows' refresh has just read, so the
                // base's NodeToControls has to run first.
                value = FloatToStrDec(Decimals(), node->GetSingle());
                break;
            case TStatLine::TShow::Text:
                value = node->GetValueText();
                break;
            case TStatLine::TShow::LastInfo:
                value = LastSmsText(node->GetLong());
                break;
            }
        m_stats->SetValue(static_cast<int>(i), value);
    }
}

// ---- the two-point scaling window -----------------------------------------------------------------------

TFormInterpreter::TFormInterpreter(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node)
    : TWActiveNodForm(owner, parentControl, ownerForm, nullptr, node)
    , EdY2(Make<TEdit>())
    , EdY1(Make<TEdit>())
    , EdXMin(Make<TEdit>())
    , EdXMax(Make<TEdit>())
    , EdA(Make<TEdit>())
    , EdB(Make<TEdit>())
    , BpValider(Make<TButton>())
    , BpAnnuler(Make<TButton>())
{
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetFormStyle(TFormStyle::StayOnTop);
    SetPosition(TPosition::MainFormCenter);
    SetClientWidth(375);
    SetClientHeight(235);
}

void TFormInterpreter::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    // The controls are placed in the build step alone; other steps must not make the labels and
    // the picture again.
    if (kind != TFormStep::Build) return;
    // The input mode of the measured channel: an analogue input's "Mode".
    m_mode = 0;
    TNod* node = Node();
    TParamDialogue* dialogue = ParamDialogue();
    const auto translate = [&](std::string_view name) {
        // Names are translated for the unit by the parameter dialogue when there is one, and used
        // as they stand otherwise.
        return dialogue != nullptr ? dialogue->TranslatePath(name, node) : std::string(name);
    };
    // Follows the measure's input link to its channel. A missing child at some stage leaves the
    // target empty and the mode at 0.
    TNod* in = node != nullptr ? node->ChildByName(translate("In")) : nullptr;
    TNod* link = in != nullptr ? in->ChildByName("Link") : nullptr;
    const std::string target = link != nullptr ? link->GetValueText() : std::string();
    TNod* channel = !target.empty() ? node->FindPath(target) : nullptr;
    // Only a channel whose name begins with AI, in either case, has its mode read. The cast to
    // unsigned char is needed because toupper is undefined for negative characters.
    if (channel != nullptr && channel->GetName().size() >= 2
        && std::toupper(static_cast<unsigned char>(channel->GetName()[0])) == 'A'
        && std::toupper(static_cast<unsigned char>(channel->GetName()[1])) == 'I')
        if (TNod* mode = channel->ChildByName("Mode")) {
            const int value = mode->GetSmall();
            // Modes 1 and 2 are kept and others count as 0. NodeToControls picks the proposed X2
            // from it.
            m_mode = value == 1 || value == 2 ? value : 0;
        }
    // The picture of the line: the two axes, the two points and their edits.
    const auto label = [this](const char* text, int left, int top) {
        TLabel& made = Make<TLabel>();
        made.SetParent(this);
        made.SetCaption(text);
        made.SetLeft(left);
        made.SetTop(top);
        return &made;
    };
    label("Y2", 8, 28);
    label("Y1", 8, 128);
    label("X1", 100, 178);
    label("X2", 260, 178);
    label("y =", 120, 8);
    label("X +", 220, 8);
    // The line through its two points, each level with its edits.
    TPaintBox& picture = Make<TPaintBox>();
    picture.SetParent(this);
    picture.SetBounds(100, 30, 270, 140);
    // The drawing is fixed and does not follow the numbers. Its points are level with the edits:
    // (55, 105) lies at 100 + 55 = 155 and 30 + 105 = 135 in the form, the middle of the X1 edit
    // (120 + 35) and of the Y1 edit.
    picture.OnPaint = [](TCanvas& canvas) {
        canvas.penColor = kClBlack;
        canvas.MoveTo(10, 130);
        canvas.LineTo(265, 130); // abscissa
        canvas.MoveTo(10, 130);
        canvas.LineTo(10, 0); // ordinate
        canvas.penColor = kClGray;
        for (const auto& [x, y] : { std::pair { 55, 105 }, std::pair { 215, 5 } }) {
            canvas.MoveTo(10, y);
            canvas.LineTo(x, y);
            canvas.MoveTo(x, y);
            canvas.LineTo(x, 130);
        }
        canvas.penColor = kClBlue;
        canvas.MoveTo(30, 117);
        canvas.LineTo(245, -13);
        canvas.brushColor = kClBlue;
        for (const auto& [x, y] : { std::pair { 55, 105 }, std::pair { 215, 5 } })
            canvas.FillRect({ x - 3, y - 3, x + 4, y + 4 });
    };
    const auto place = [this](TEdit& edit, int left, int top) {
        edit.SetParent(this);
        edit.SetBounds(left, top, 70, 21);
    };
    place(EdY2, 28, 24);
    place(EdY1, 28, 124);
    place(EdXMin, 120, 174);
    place(EdXMax, 280, 174);
    place(EdA, 145, 4);
    place(EdB, 245, 4);
    // A and B are results: they are computed from the points and cannot be typed.
    for (TEdit* result : { &EdA, &EdB }) {
        result->SetReadOnly(true);
        result->SetEnabled(false);
    }
    // A change to a coordinate recomputes the line at once. The flag keeps out changes made while
    // the form is still being built; Compute writes to A and B alone, so it does not set itself
    // off again.
    for (TEdit* input : { &EdY2, &EdY1, &EdXMin, &EdXMax })
        input->OnChange = [this] {
            if (m_built) Compute();
        };
    BpValider.SetParent(this);
    BpValider.SetCaption(PoolText(kTextEnable));
    BpValider.SetHint(PoolText(kTextEnable));
    BpValider.SetBounds(200, 205, 80, 25);
    BpValider.OnClick = [this] { BpValiderClick(); };
    BpAnnuler.SetParent(this);
    BpAnnuler.SetCaption(PoolText(kTextCancel));
    BpAnnuler.SetHint(PoolText(kTextCancel));
    BpAnnuler.SetBounds(288, 205, 80, 25);
    BpAnnuler.OnClick = [this] { BpAnnulerClick(); };
    // Set last, when the edits that Compute reads are in place.
    m_built = true;
}

void TFormInterpreter::NodeToControls()
{
    // The operator's points are kept across the refreshes that the measure's polling brings.
    if (RefreshedOnce()) return;
    EdXMin.SetText("0");
    // A proposal for the raw range: 0 to 65535 in mode 0, 0 to 20 in modes 1 and 2. The operator
    // may type over it, and the Y values are left to him.
    EdXMax.SetText(m_mode == 0 ? "65535" : "20");
    Compute();
}

void TFormInterpreter::Compute()
{
    // Runs during typing, so half-entered points are normal: while X1 equals X2 the result is 0
    // and 0 instead of an error.
    const TTwoPoint line = TwoPointScale(
        StrToFloatS(EdXMin.Text()), StrToFloatS(EdXMax.Text()), StrToFloatS(EdY1.Text()), StrToFloatS(EdY2.Text()));
    EdA.SetText(line.a);
    EdB.SetText(line.b);
}

void TFormInterpreter::BpValiderClick()
{
    m_validate = true;
    TNod* node = Node();
    TParamDialogue* dialogue = ParamDialogue();
    if (node != nullptr) {
        // Copies the two result texts as shown into the measure's coefficients, by their names in
        // this unit. A coefficient that is missing or read-only is passed over and the other is
        // still written.
        for (const auto& [name, edit] : { std::pair<const char*, TEdit*> { "CoefA", &EdA }, { "CoefB", &EdB } }) {
            const std::string path = dialogue != nullptr ? dialogue->TranslatePath(name, node) : std::string(name);
            TNod* coef = node->ChildByName(path);
            if (coef != nullptr && coef->HasAttrib(kAttrWritable)) (void)coef->SetValueText(edit->Text());
        }
        // The measure's form leaves its edit mode and is refreshed, so that it shows the new
        // coefficients and not the texts it held before.
        if (TWActiveForm* measure = OwnerForm()) {
            measure->SetEditMode(false);
            measure->RequestRefresh(true);
        }
    }
    RequestClose();
}

// Closes without writing: the coefficients stay as they were. The measure's form learns of it
// through ChildFormRemoved.
void TFormInterpreter::BpAnnulerClick() { RequestClose(); }

// ---- the factory ----------------------------------------------------------------------------------------

TWActiveNodExplore* MakeUnitForm(
    const std::string& className, TWinControl& parent, TWActiveForm& owner, TNod& node, TKindLayout layout)
{
    // The empty type_identity argument carries the form's class, so that the compiler deduces T; a
    // lambda's template parameter cannot be named in a plain call. The form is created for later
    // building, unlike the scaling window, which is built now.
    const auto make = [&]<class T>(std::type_identity<T>) -> TWActiveNodExplore* {
        return &CreateActiveForm<T>(&parent, &owner, TFormBuild::Later, &node, className, layout);
    };
    // The exact names come first, because the prefixes at the end would also match them: tested
    // earlier, "TWFormRess_" would turn a measure into a plain resource form. A new class needs
    // its line above those.
    if (className == "TWFormRess_Sign") return make(std::type_identity<TWFormRess_Sign> {});
    if (className == "TWFormRess_Tele") return make(std::type_identity<TWFormRess_Tele> {});
    if (className == "TWFormRess_Mes") return make(std::type_identity<TWFormRess_Mes> {});
    if (className == "TWFormRess_Cpt") return make(std::type_identity<TWFormRess_Cpt> {});
    if (className == "TWFormRess_CDebit") return make(std::type_identity<TWFormRess_CDebit> {});
    if (className == "TWFormRess_PCathodique") return make(std::type_identity<TWFormRess_PCathodique> {});
    if (className == "TWFormRess_Plan") return make(std::type_identity<TWFormRess_Plan> {});
    if (className == "TWFormSystem") return make(std::type_identity<TWFormSystem> {});
    if (className == "TWFormCrisis") return make(std::type_identity<TWFormCrisis> {});
    if (className == "TWFormEnergy") return make(std::type_identity<TWFormEnergy> {});
    if (className == "TWFormMaintenance") return make(std::type_identity<TWFormMaintenance> {});
    if (className == "TWFormRendezVous") return make(std::type_identity<TWFormRendezVous> {});
    if (className == "TWFormDiff_Brant") return make(std::type_identity<TWFormDiff_Brant> {});
    if (className == "TWFormDiff_WExport") return make(std::type_identity<TWFormDiff_WExport> {});
    if (className == "TWFormDiff_SMS2H") return make(std::type_identity<TWFormDiff_SMS2H> {});
    if (className == "TWFormDiff_TrsII") return make(std::type_identity<TWFormDiff_TrsII> {});
    if (className == "TWFormDiff_QipSMS") return make(std::type_identity<TWFormDiff_QipSMS> {});
    if (className == "TWFormTrace") return make(std::type_identity<TWFormTrace> {});
    if (className == "TWFormIO") return make(std::type_identity<TWFormIO> {});
    if (className == "TWFormModem") return make(std::type_identity<TWFormModem> {});
    if (className == "TWFormFnct_Porte") return make(std::type_identity<TWFormFnct_Porte> {});
    if (className == "TWFormFnct_Pulse") return make(std::type_identity<TWFormFnct_Pulse> {});
    if (className == "TWFormFnct_Periode") return make(std::type_identity<TWFormFnct_Periode> {});
    if (className == "TWFormFnct_Table") return make(std::type_identity<TWFormFnct_Table> {});
    // A kind without a class of its own gets the general form of its family, which finds its rows
    // from the node's children.
    if (className.starts_with("TWFormRess_")) return make(std::type_identity<TWFormRess> {});
    if (className.starts_with("TWFormDiff_")) return make(std::type_identity<TWFormDiff> {});
    if (className.starts_with("TWFormFnct_")) return make(std::type_identity<TWFormFnct> {});
    // The caller gets null for a name outside the list and the three families, and has to test for
    // it.
    return nullptr;
}
