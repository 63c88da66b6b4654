/*
 * Runs a selector over two to eight analog entries, publishes the chosen entry's number, value and
 * caption, and draws its sprite and web pages. The shared state is the selection, m_manualVal:
 * pages, text commands and property writes change it, and Process turns it each cycle into
 * m_index, m_value and m_caption, which the texts and the sprite then show. SetEntryCount keeps
 * the entry children in step with m_countIndex; all eight are made at Create and trimmed at Start,
 * so values loaded in between find their entry. Page commands are checked again on arrival, not
 * just when their controls are drawn.
 */
#include "resources/Ress_SetPoint.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/BDRess.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_PPC.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <algorithm>

namespace {

namespace P = TRessSetPointTableProp;
namespace S = TSpriteSetPointProp;

namespace TTableText {
inline constexpr std::int32_t Caption = 4109301; // "Setpoint table"
inline constexpr std::int32_t Witness = 4109601; // "When Index changes"
inline constexpr std::int32_t Family = 2742200; // "Setpoint"
inline constexpr std::int32_t StatusColon = 1620929;
inline constexpr std::int32_t Choice = 4109901; // "Setpoint choice"
inline constexpr std::int32_t LegendType = 4110201; // "Choice of the legend type"
inline constexpr std::int32_t LabelAndValue = 4110501; // "Visualize the label and the value"
inline constexpr std::int32_t Label = 4110801; // "Visualize the label"
inline constexpr std::int32_t ValueOnly = 4111101; // "Visualize the value"
inline constexpr std::int32_t AddInput = 4111401; // "Add one Input"
inline constexpr std::int32_t RemoveInput = 4111701; // "Remove one Input"
inline constexpr std::int32_t Value = 4106901; // "Value"
inline constexpr std::int32_t Legend = 2901501; // "Legend"
inline constexpr std::int32_t OutputValue = 4112001; // "Output value"
inline constexpr std::int32_t Icon = 4112301; // "Icon"
inline constexpr std::int32_t Style = 4112601; // "Style"
inline constexpr std::int32_t StyleText = 4112901; // "Text"
inline constexpr std::int32_t Monochrome = 4113201;
inline constexpr std::int32_t TwoColored = 4113501;
inline constexpr std::int32_t SevenSegment = 4113801; // "7-segment display"
inline constexpr std::int32_t IntegerQuantity = 3613001;
inline constexpr std::int32_t DecimalQuantity = 3613301;
inline constexpr std::int32_t TextColour = 4114101;
inline constexpr std::int32_t Background = 4114401;
inline constexpr std::int32_t Bold = 4114701;
inline constexpr std::int32_t Italic = 4115001;
inline constexpr std::int32_t Board = 4115301;
} // namespace TTableText

constexpr std::int32_t kAddImage = 26860;
constexpr std::int32_t kRemoveImage = 27062;
constexpr std::int32_t kCaptionId = 2;
constexpr std::size_t kColourMax = 255;
// Stands in for the caption wherever an entry or its Caption child is absent, and is also the
// first text of a new entry's caption.
constexpr std::string_view kNoCaption = "- -";
// Bounds both the declared range of Value and the clamp in Process, so the two must stay the same
// number. Whole numbers up to it are below 2^53 and are held exactly by a double.
constexpr double kValueMax = 99999999999999.0;

std::string T(std::int32_t number) { return IntlText(number); }

} // namespace

// ---- the sprite ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSpriteSetPoint::kProps[] = {
    NodProp(S::State, "State", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_state>()
        .Range(0, 2),
    NodProp(S::Icon, "Icon", TNodPropQIL::StaticClass, kRessPropSaved),
    NodProp(S::Type, "Type", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_type>()
        .Range(0, 3),
    NodProp(S::Bold, "Bold", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteSetPoint::m_bold>(),
    NodProp(S::Italic, "Italic", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_italic>(),
    NodProp(S::TextColor, "TextColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_textColor>()
        .Cut(kColourMax),
    NodProp(S::Background, "Background", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_background>(),
    NodProp(S::BackColor, "BackColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_backColor>()
        .Cut(kColourMax),
    NodProp(S::Border, "Border", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_border>(),
    NodProp(S::FrameColor, "FrameColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_frameColor>()
        .Cut(kColourMax),
    NodProp(S::Integer, "Integer", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSetPoint::m_integer>()
        .Range(0, 14),
    NodProp(S::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteSetPoint, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

std::int8_t TNodSpriteSetPoint::DecimalCount()
{
    // Without its Decimal child the sprite shows two decimals. A stored count is held to 0..8, so
    // 12 gives 8 and -1 gives 0.
    TNod* child = ChildById(S::Decimal);
    const std::int8_t n = child != nullptr ? child->GetSmall() : std::int8_t { 2 };
    return std::clamp<std::int8_t>(n, 0, 8);
}

// m_state chooses what is shown (0 caption, 1 value, 2 both) and m_type how it is drawn (0 text, 1
// and 2 a value box, 3 digits).
void TNodSpriteSetPoint::WriteSetPointSprite(THTMLPage& html, std::string_view caption, double value)
{
    BeginTable(html);
    // Built whatever m_state says, because the icon is given the caption and the value together
    // even when the cell beside it shows one of them.
    const std::string both = std::string(caption) + " = " + FloatToStrS(value);
    const std::int32_t image = PictureItem(ChildById(S::Icon));
    if (image > 0) ImageCell2(html, image, both);
    if (m_type == 0) {
        const std::string text = m_state == 0 ? std::string(caption) : m_state == 1 ? FloatToStrS(value) : both;
        WriteTextField(html, text, m_textColor, m_border, m_background, m_italic, m_bold, m_frameColor, m_backColor);
    } else {
        const std::string digits = FloatToStrZero(m_integer, DecimalCount(), value);
        if (m_type == 3)
            WriteDigits(html, digits);
        else
            WriteValueBox(html, digits, m_backColor, m_textColor, m_type == 2, false);
        // A box or a digit display is given the number alone, so for state 2 the caption needs a
        // cell of its own. In text style it is already part of the string.
        if (m_state == 2) LabelCell(html, caption);
    }
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteSetPoint::WriteSettings(THTMLPage& html)
{
    // An option's position is the value it posts, so each list passed in must follow the numbering
    // of its property: for State, Label is 0, ValueOnly 1 and LabelAndValue 2. Reordering a list
    // would change what saved sprites mean. A missing child drops its row.
    const auto select
        = [&](std::int32_t label, std::int32_t id, std::int8_t current, std::initializer_list<std::int32_t> options) {
              TNod* child = ChildById(id);
              if (child == nullptr) return;
              html.FieldRowBegin(T(label));
              html.SelectBegin(1, 0, true, child->GetRootPath());
              int n = 0;
              for (std::int32_t option : options) {
                  html.WriteOption(std::to_string(n), T(option), n == current);
                  ++n;
              }
              html.SelectEnd();
              html.FieldRowEnd();
          };
    select(TTableText::OutputValue, S::State, m_state,
        { TTableText::Label, TTableText::ValueOnly, TTableText::LabelAndValue });
    html.WriteChildFieldRowIntl(TTableText::Icon, S::Icon);
    // This must come before the test of m_type further down: a sprite of type 3 switched to the
    // label alone goes back to type 0 here, and the same page then offers the text rows instead of
    // the digit counts.
    if (m_state == 0) {
        // The label alone is text.
        UpdateSmall(S::Type, 0, m_type);
    } else {
        select(TTableText::Style, S::Type, m_type,
            { TTableText::StyleText, TTableText::Monochrome, TTableText::TwoColored, TTableText::SevenSegment });
    }
    if (m_type != 0) {
        html.WriteChildFieldRowIntl(TTableText::IntegerQuantity, S::Integer);
        html.WriteChildFieldRowIntl(TTableText::DecimalQuantity, S::Decimal);
        // Type 3 gets no colour rows, since WriteDigits takes no colours from the sprite.
        if (m_type == 1 || m_type == 2) {
            html.WriteChildColorRow(S::TextColor, TTableText::TextColour, 0, false, true);
            html.WriteChildColorRow(S::BackColor, TTableText::Background, 1, true, false);
        }
        return;
    }
    html.MultiFieldRowBeginIntl(TTableText::Bold);
    html.MultiFieldRowAddChild(0, S::Bold, false);
    html.MultiFieldRowAddChild(TTableText::Italic, S::Italic, false);
    html.MultiFieldRowAddChild(TTableText::Background, S::Background, false);
    html.MultiFieldRowAddChild(TTableText::Board, S::Border, true);
    // The colour rows are numbered without gaps and the last one shown is flagged as such. With a
    // border and no background, the text colour is row 0 and the frame colour row 1; with both,
    // the background takes row 1 and the frame row 2.
    const bool more = m_background || m_border;
    html.WriteChildColorRow(S::TextColor, TTableText::TextColour, 0, !more, true);
    if (m_background) html.WriteChildColorRow(S::BackColor, TTableText::Background, 1, !m_border, false);
    if (m_border) html.WriteChildColorRow(S::FrameColor, TTableText::Board, m_background ? 2 : 1, true, false);
}

// ---- the table -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessSetPoint::kProps[] = {
    NodProp(P::Index, "Index", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPoint::m_index>()
        .Range(0, 8)
        .Io(6, 1),
    NodProp(P::Value, "Value", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPoint::m_value>()
        .Range(0, kValueMax)
        .Io(9, 1),
    NodProp(P::Caption, "Caption", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPoint::m_caption>()
        .Cut(255)
        .Io(12, 1),
    NodProp(P::CountIndex, "CountIndex", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPoint::m_countIndex>()
        .Range(kMinEntries, kMaxEntries),
    NodProp(P::ManualVal, "ManualVal", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPoint::m_manualVal>()
        .Set<&TNodRessSetPoint::WriteManualVal>(),
    NodProp(P::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPoint::m_kind>()
        .Range(0, 2),
};
DORVAN_NOD_CLASS_DEF(TNodRessSetPoint, TNodRess, ClassInfo(1, 326, kDefaultIcon, TTableText::Caption))

TNodRessSetPoint::TNodRessSetPoint()
{
    // The witness input is true for a single cycle per change of selection, which is why the class
    // asks for pulse journalling and no delays.
    SetWitnessSourceText(TTableText::Witness);
    AddClassOptions(TRessOption::PulseJournal | TRessOption::NoDelays | TRessOption::CompactRows);
}

void TNodRessSetPoint::WriteManualVal(const QodValue& value)
{
    // A loaded tree may bring a selection above the count it loads after it: kept in 1..8 here, in
    // 1..CountIndex once started.
    const int limit = State() == TNodState::Running ? m_countIndex : kMaxEntries;
    // While running with three entries, a written 7 is stored as 3 and a written 0 as 1. During a
    // load the 7 is kept until Start, when SetEntryCount brings it down to the final count.
    UpdateSmall(
        P::ManualVal, static_cast<std::int8_t>(std::clamp<std::int32_t>(QodGetLong(value), 1, limit)), m_manualVal);
}

void TNodRessSetPoint::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // Keeps SetEntryCount from starting entries while the resource itself is still being made.
        m_creating = true;
        SetEntryCount(kMaxEntries);
        m_creating = false;
        // SetEntryCount has just left the count at 8, so it is put back to the default here while
        // the eight children stay. A new resource therefore starts with In1 and In2, and a loaded
        // one with the count it brought.
        m_countIndex = kMinEntries;
    } else if (kind == TNodCommand::Start) {
        // Frees the entries above the loaded count and moves a selection that lies above it: count
        // 3 with selection 7 frees In4 to In8 and selects 3.
        SetEntryCount(m_countIndex);
        // Taken after the selection is final, so that the first cycle does not report the loaded
        // selection as a change.
        m_lastSeen = m_manualVal;
    }
}

TNodPropIOInAnalog* TNodRessSetPoint::Entry(int n)
{
    // The lower bound matters because P::In has the same number as P::Kind: entry 0 would look up
    // the Kind property, while the entries themselves have IDs 33 to 40.
    if (n < 1 || n > kMaxEntries) return nullptr;
    TNod* child = ChildByIdOfClass(P::In + n, TNodPropIOInAnalog::StaticClass());
    return child != nullptr ? static_cast<TNodPropIOInAnalog*>(child) : nullptr;
}

void TNodRessSetPoint::SetEntryCount(int wanted)
{
    // The clamp makes a step past either end harmless: adding to eight entries or removing from
    // two leaves the count as it was.
    const int n = std::clamp(wanted, kMinEntries, kMaxEntries);
    UpdateSmall(P::CountIndex, static_cast<std::int8_t>(n), m_countIndex);
    for (int i = 1; i <= kMaxEntries; ++i) {
        // The loop runs over all eight numbers, not just up to the count, so one pass both frees
        // the surplus and fills the gaps.
        TNod* existing = ChildById(P::In + i);
        if (i > n) {
            if (existing != nullptr) FreeChild(*existing);
            // When the selected entry goes, the selection drops to the last one kept. It cannot
            // match again later in the loop, since n is below each remaining i.
            if (m_manualVal == i) m_manualVal = static_cast<std::int8_t>(n);
            continue;
        }
        // Existing entries are left alone, so changing the count does not disturb their values or
        // captions.
        if (existing != nullptr) continue;
        // The last argument differs for each entry, from 2 for In1 to 16 for In8. If an entry
        // cannot be made it is skipped, and the code that reads entries copes with the gap.
        TNodPropIO* made = NodDeclareIOByName(*this, P::In + i, TNodPropIOInAnalog::StaticClass(),
            "In" + std::to_string(i), true, 1, static_cast<std::int16_t>(2 * i));
        if (made == nullptr) continue;
        // The name matters: EntryCaption and the Parameters tab find this child by "Caption", not
        // by an ID.
        TNod* caption = TNod::Create(TNodVarStr127::StaticClass(), "Caption", *made);
        if (caption != nullptr) (void)caption->SetValueText(kNoCaption);
        // An entry added to a running resource has missed the resource's own start, so it is
        // started here, once its caption is in place.
        if (!m_creating && State() == TNodState::Running) made->Command(TNodCommand::Start);
    }
}

std::string TNodRessSetPoint::EntryCaption(int n)
{
    TNodPropIOInAnalog* entry = Entry(n);
    TNod* caption = entry != nullptr ? entry->ChildByName("Caption") : nullptr;
    return caption != nullptr ? caption->GetValueText() : std::string(kNoCaption);
}

void TNodRessSetPoint::Process()
{
    // The selection is read once, so the index, the witness, the value and the caption published
    // in a cycle all belong to the same entry.
    const std::int8_t s = m_manualVal;
    UpdateLong(P::Index, s, m_index);
    // The comparison has to come before m_lastSeen is updated. Going from 2 to 5 gives true in
    // this cycle and, if the selection stays at 5, false in the next.
    SetWitnessInput(s != m_lastSeen);
    m_lastSeen = s;
    TNodPropIOInAnalog* entry = Entry(s);
    // With no entry behind the selection, zero and the placeholder are published rather than the
    // previous entry's value and caption.
    if (entry == nullptr) {
        UpdateDouble(P::Value, 0, m_value);
        UpdateStr(P::Caption, kNoCaption, 255, m_caption);
        return;
    }
    // A negative input is published as 0: an entry reading -5 gives Value 0.
    UpdateDouble(P::Value, std::clamp(entry->Read(), 0.0, kValueMax), m_value);
    UpdateStr(P::Caption, EntryCaption(s), 255, m_caption);
}

std::string TNodRessSetPoint::GetValueText()
{
    switch (m_kind) {
    case 1:
        return m_caption;
    case 2:
        return FloatToStrS(m_value);
    default:
        return m_caption + " = " + FloatToStrS(m_value);
    }
}

std::string TNodRessSetPoint::GetLabel16()
{
    // Accents go first, so the cut and the padding work on plain letters. The caption always fills
    // five places: "Eco" gives "Eco  :" and "Comfort" gives "Comfo:", each followed by the value.
    const std::string caption = StrPadRight(NodText::Cut(StrRemoveAccents(m_caption), 5), 5);
    return NodText::Cut(caption + ":" + FormatAnalogText(7, m_value), 16);
}

void TNodRessSetPoint::SetFromText(int flag, std::string_view text)
{
    // Only flag 0 selects an entry. The number is held to the existing entries, so with four of
    // them "12" selects 4 and "0" selects 1.
    if (flag != 0) return;
    UpdateSmall(P::ManualVal, static_cast<std::int8_t>(std::clamp<std::int32_t>(StrToIntS(text), 1, m_countIndex)),
        m_manualVal);
}

void TNodRessSetPoint::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    // A sprite of another class writes nothing here.
    if (auto* own = sprite.As<TNodSpriteSetPoint>()) own->WriteSetPointSprite(html, m_caption, m_value);
}

void TNodRessSetPoint::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    // Set after the base call, so that the base's own filling cannot replace it.
    entry.family = TTableText::Family;
}

bool TNodRessSetPoint::MayChoose(THTMLPage& html)
{
    // Used both to draw the choice and to accept its post, so the two cannot disagree on the rule.
    // It requires the property to be writable as well as the user's level and command rights.
    TNod* manual = ChildById(P::ManualVal);
    return html.UserLevel() >= 2 && manual != nullptr && manual->HasAttrib(kAttrWritable) && CanCommand(html.Request());
}

void TNodRessSetPoint::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The base class sees each command first; the codes handled below are this class's additions.
    TNodRess::OnWebCommand(html, text, code);
    // The status tab's choice: a POST of a user of level 2 at least who may command the resource.
    if (code == static_cast<int>(THTMLButton::Command) && html.PageMode() == TRessPage::Status
        && html.CommandA() == P::ManualVal && html.CommandB() == 1) {
        // A refused choice is dropped silently, and the return that follows keeps it from reaching
        // the entry buttons below.
        if (html.IsPostRequest() && MayChoose(html)) (void)SetPropText(P::ManualVal, text);
        return;
    }
    if (code != kAddButton && code != kRemoveButton) return;
    // The entries are the resource's structure: a POST of a user who may write it.
    if (!html.IsPostRequest() || html.UserLevel() < 3 || !html.MayWrite(*this)) return;
    // No limit is tested here because SetEntryCount clamps the result.
    SetEntryCount(m_countIndex + (code == kAddButton ? 1 : -1));
}

void TNodRessSetPoint::WriteExtraActions(THTMLPage& html)
{
    // The level matches the test in ParameterPage, so the tab is offered to the users for whom
    // that page writes the entries.
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

std::string TNodRessSetPoint::EntryChoiceText(int n, bool valueAsNumber)
{
    TNodPropIOInAnalog* entry = Entry(n);
    if (entry == nullptr) return std::string(kNoCaption);
    // The value comes from the entry itself, not from m_value, so entries that are not selected
    // also show their own current value.
    const std::string value = valueAsNumber ? FloatToStrS(entry->GetDouble()) : entry->GetValueText();
    switch (m_kind) {
    case 1:
        return EntryCaption(n);
    case 2:
        return value;
    default:
        return EntryCaption(n) + " = " + value;
    }
}

void TNodRessSetPoint::WriteChoiceSelect(THTMLPage& html, bool valueAsNumber, std::string_view name)
{
    html.SelectBegin(1, 0, false, name);
    // Each option posts the entry number itself, so a missing entry leaves a gap without shifting
    // the others, and the posted text can be written to ManualVal as it is.
    for (int n = 1; n <= m_countIndex; ++n)
        if (Entry(n) != nullptr)
            html.WriteOption(std::to_string(n), EntryChoiceText(n, valueAsNumber), n == m_manualVal);
    html.SelectEnd();
}

void TNodRessSetPoint::WriteCompactRows(THTMLPage& html)
{
    html.Tag("<b>").Text(T(TTableText::Choice)).Text(": ").Tag("</b>");
    // Here the select is named by the property's path, whereas the status tab uses a control name
    // that OnWebCommand handles. A user who may not command the resource sees the current
    // selection as text.
    TNod* manual = ChildById(P::ManualVal);
    if (manual != nullptr && html.EditMode() && CanCommand(html.Request()))
        WriteChoiceSelect(html, true, manual->GetRootPath());
    else
        html.Text(GetValueText());
    PPCGridFullRow(html);
}

void TNodRessSetPoint::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    if (subPage == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(T(TTableText::StatusColon), GetDisplayValue());
        html.WriteSeparatorRow();
        // The choice is an operator's command: shown to a user who may give it.
        if (MayChoose(html)) {
            html.FieldRowBegin(T(TTableText::Choice));
            // The ID and the 1 in this name are what OnWebCommand compares with CommandA and
            // CommandB; change them together.
            WriteChoiceSelect(html, false, HTMLCtrlName(P::ManualVal, 1));
            html.FieldRowEnd();
        }
        html.TableEnd();
        return;
    }
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        if (TNod* kind = ChildById(P::Kind)) {
            html.FieldRowBegin(T(TTableText::LegendType));
            html.SelectBegin(1, 0, false, kind->GetRootPath());
            // This order follows Kind (0 both, 1 caption, 2 value), as read by GetValueText and
            // EntryChoiceText. It differs from the order of the sprite's State, so the two lists
            // cannot be shared.
            const std::int32_t options[] = { TTableText::LabelAndValue, TTableText::Label, TTableText::ValueOnly };
            for (int n = 0; n < 3; ++n) html.WriteOption(std::to_string(n), T(options[n]), n == m_kind);
            html.SelectEnd();
            html.FieldRowEnd();
        }
        html.TableEnd();
        html.Tag("<table id=\"WSetPointEntries\" style=\"width:400px;\"><tr><td>");
        // The conditions for the two buttons mirror the limits that SetEntryCount enforces.
        html.WriteLibImageSubmit(kAddButton, kAddImage, m_countIndex < kMaxEntries, TTableText::AddInput);
        html.WriteLibImageSubmit(kRemoveButton, kRemoveImage, m_countIndex > kMinEntries, TTableText::RemoveInput);
        html.Tag("</td><td><b>").Text(T(TTableText::Value)).Tag("</b></td><td><b>");
        html.Text(T(TTableText::Legend)).Tag("</b></td></tr>");
        for (int n = 1; n <= kMaxEntries; ++n) {
            TNodPropIOInAnalog* entry = Entry(n);
            if (entry == nullptr) continue;
            html.Tag("<tr><td><b>").Text("In" + std::to_string(n)).Tag("</b></td><td>");
            html.WriteNodValue(entry, html.EditMode(), 10);
            html.Tag("</td><td>");
            // An entry without a Caption child shows the placeholder as plain text, since there is
            // nothing to edit.
            if (TNod* caption = entry->ChildByName("Caption"))
                html.WriteNodInput(30, false, caption);
            else
                html.Text(kNoCaption);
            html.Tag("</td></tr>");
        }
        html.Tag("</table>");
        return;
    }
    // Reached for the other sub-pages, and also for Parameters when the user is below level 3.
    TNodRess::ParameterPage(html);
}

void RegisterRessSetPointTableClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessSetPoint::StaticClass());
}
