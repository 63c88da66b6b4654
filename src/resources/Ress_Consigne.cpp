/*
 * Holds an operator's set point in three forms, logical, analogue and text, with the value before
 * it, the user who changed it and a witness that pulses at each change. Writes from pages, remote
 * texts and the Set input meet in the WriteSetPoint of the concrete class, which drops a repeated
 * value, keeps the old one as LastSetPoint and then updates SetPoint. The base reacts to that
 * update in PropChanged, where it raises the pulse and records the user, and Process passes the
 * pulse to the witness for one cycle. The base also writes the pages and checks rights, leaving
 * rows and status tags to the derived classes.
 */
#include "resources/Ress_Consigne.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_PPC.h"
#include "resources/Ress_Page.h"
#include "resources/SpriteAna.h"
#include "resources/SpriteBool.h"
#include "resources/SpriteStr.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <cmath>

namespace {

namespace P = TRessSetPointProp;

// Store texts of the set points.
namespace TSetPointText {
inline constexpr std::int32_t DigitalCaption = 4100001; // "Logical Setpoint"
inline constexpr std::int32_t AnalogCaption = 4100301; // "Analogue Setpoint"
inline constexpr std::int32_t StringCaption = 4100601; // "Text Setpoint"
inline constexpr std::int32_t Setpoint = 2742200; // "Setpoint", also the family
inline constexpr std::int32_t Witness = 4100901; // "When SetPoint changes"
inline constexpr std::int32_t StatusFormat = 4101201;
inline constexpr std::int32_t StatusInput = 4101501;
inline constexpr std::int32_t AvailableTags = 4101801;
inline constexpr std::int32_t User = 4102101;
inline constexpr std::int32_t NewSetpoint = 4102401;
inline constexpr std::int32_t OldSetpoint = 4102701;
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t Decimal = 3715001;
inline constexpr std::int32_t LimitMinimum = 4103001; // "Limit values, Minimum"
inline constexpr std::int32_t Maximum = 3714401;
inline constexpr std::int32_t TrueLegend = 4103301;
inline constexpr std::int32_t FalseLegend = 4103601;
inline constexpr std::int32_t SetpointAtSet = 4103901; // "Consigne au Set", "Setpoint"
inline constexpr std::int32_t StatusColon = 1620929; // "Status:"
} // namespace TSetPointText

// These limits are the lengths at which the properties cut their texts; code that compares a new
// text with a stored one must cut it to the same length first.
constexpr std::size_t kKeyStrEtatMax = 127;
constexpr std::size_t kUserIdentityMax = 63;
constexpr std::size_t kLegendMax = 31;
constexpr std::size_t kUnitMax = 15;
constexpr std::size_t kTextMax = 255;

std::string T(std::int32_t number) { return IntlText(number); }

// The identity of the user of the web request being served; empty outside a request or without a user.
std::string RequestUserIdentity()
{
    // Without a current page the change came from elsewhere, such as the Set input during a cycle.
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return {};
    auto* user = html->UserNod() != nullptr ? html->UserNod()->As<TNodUser>() : nullptr;
    // Cut as the stored identity is, or a longer one would differ from it at every change.
    return user != nullptr ? NodText::Cut(user->Identity(), kUserIdentityMax) : std::string();
}

// Looks at the first character alone: "1", "A" and "auto" read true, "0", "on" and an empty text
// read false.
bool ReadsTrue(std::string_view text)
{
    return !text.empty() && (text.front() == '1' || text.front() == 'A' || text.front() == 'a');
}

} // namespace

// ---- the base ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessSetPointXXX::kProps[] = {
    NodProp(P::Set, "Set", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(P::KeyStrEtat, "KeyStrEtat", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointXXX::m_keyStrEtat>()
        .Cut(kKeyStrEtatMax),
    NodProp(P::UserIdentity, "UserIdentity", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointXXX::m_userIdentity>()
        .Cut(kUserIdentityMax)
        .Io(12, 1),
};
// The base has class code 0 and no caption; the concrete classes carry 327, 328 and 329.
DORVAN_NOD_CLASS_DEF(TNodRessSetPointXXX, TNodRess, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessSetPointXXX::TNodRessSetPointXXX()
{
    SetWitnessSourceText(TSetPointText::Witness);
    // The witness is an event: its appearances are journalled, with no delays to set.
    AddClassOptions(TRessOption::PulseJournal | TRessOption::NoDelays | TRessOption::CompactRows);
}

void TNodRessSetPointXXX::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    // LastSetPoint is switched off here although the derived classes declare it, so each of them
    // must keep it at place 9. SetPoint is left as declared.
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, P::Set, false, 1, 12);
        (void)RessSetIOEnable(*this, P::UserIdentity, false, 1, 12);
        (void)RessSetIOEnable(*this, P::LastSetPoint, false, 1, 9);
    } else if (kind == TNodCommand::Start) {
        // A tree that loads its set point is no change.
        m_changePulse = false;
    }
}

// Drops the reference to the Set input before the base handles the removal, so that PropChanged
// does not read a child that has left.
void TNodRessSetPointXXX::ChildRemoved(TNod& child)
{
    m_set.Forget(child);
    TNodRess::ChildRemoved(child);
}

// Turns the change of a property child into the class's reactions, then lets the base have it in
// every case.
void TNodRessSetPointXXX::PropChanged(TNod& node)
{
    // The parent is tested as well as the number, because property numbers mean something only
    // among the children of this node.
    if (node.Parent() == this && node.ID() == P::SetPoint) {
        m_changePulse = true;
        // Taken at the moment of the change, while the request that caused it is still current. A
        // change made outside a request gives an empty identity, which replaces the earlier user's
        // name.
        const std::string identity = RequestUserIdentity();
        if (!StrSameText(identity, m_userIdentity))
            UpdateStr(P::UserIdentity, identity, kUserIdentityMax, m_userIdentity);
    } else if (node.Parent() == this && node.ID() == P::Set) {
        // Only the input's change to true takes SetPointSet; holding it true writes nothing more.
        auto* input = m_set.Get(*this, P::Set);
        // Its change to false also arrives here and must not apply the value.
        if (input != nullptr && input->Read()) ApplySetPointSet();
    }
    TNodRess::PropChanged(node);
}

// Several changes between two cycles give one pulse. The flag is cleared after it is handed over,
// so the next cycle switches the witness input off again unless another change came.
void TNodRessSetPointXXX::Process()
{
    SetWitnessInput(m_changePulse);
    m_changePulse = false;
}

// Fills the tags of the status format: params[0] is ^1, the user, and the derived class adds the
// new value as ^2 and the old one as ^3. For a text set point changed from A to B, the format "^2,
// was ^3" reads "B, was A".
std::string TNodRessSetPointXXX::GetValueText()
{
    TStrParams params;
    // Cleared first because the logical and text classes do not fill the fourth parameter.
    StrParamsClear(params);
    params[0] = m_userIdentity;
    FillStatusParams(params);
    return StrExpandParams(m_keyStrEtat, params);
}

void TNodRessSetPointXXX::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TSetPointText::Setpoint;
}

// The right to change the set point as a property in an edited page, as the compact rows do;
// MayCommand is the separate right of the status tab and needs no edit mode.
bool TNodRessSetPointXXX::MayEdit(THTMLPage& html) { return html.EditMode() && CanCommand(html.Request()); }

// Asks for level 2, a set point that exists and is writable, and a user allowed to command the
// resource. It decides both whether the status field is drawn as an input and whether its post is
// accepted.
bool TNodRessSetPointXXX::MayCommand(THTMLPage& html)
{
    TNod* setPoint = ChildById(P::SetPoint);
    return html.UserLevel() >= 2 && setPoint != nullptr && setPoint->HasAttrib(kAttrWritable)
        && CanCommand(html.Request());
}

// The number and the 1 in this name are what OnWebCommand expects back in CommandA and CommandB;
// changing one side alone would make the field's posts ignored.
std::string TNodRessSetPointXXX::SetPointControl() { return HTMLCtrlName(P::SetPoint, 1); }

// A user who may not command sees the same text without an input.
void TNodRessSetPointXXX::WriteSetPointInput(THTMLPage& html, std::string_view text, std::int32_t size)
{
    if (MayCommand(html))
        html.WriteTextInput(size, false, text, SetPointControl(), "", false);
    else
        html.WriteStyledText(text, false, true);
}

void TNodRessSetPointXXX::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The base sees every command first, including those this method goes on to ignore.
    TNodRess::OnWebCommand(html, text, code);
    // The status tab's set point is an operator's command: a POST of a user of level 2 at least who may
    // command the resource.
    if (code != static_cast<int>(THTMLButton::Command) || html.PageMode() != TRessPage::Status) return;
    // Other controls of the status tab arrive with the same button code, so the control's own
    // numbers decide.
    if (html.CommandA() != P::SetPoint || html.CommandB() != 1) return;
    // The right is tested on the post itself, as it may have changed since the field was drawn; a
    // request that is not a POST changes nothing. The text then passes through the property to
    // WriteSetPoint, with its limits and its comparison.
    if (!html.IsPostRequest() || !MayCommand(html)) return;
    (void)SetPropText(P::SetPoint, text);
}

void TNodRessSetPointXXX::WriteHTMLPage(THTMLPage& html)
{
    // A user outside the resource's command groups sees the values and changes nothing, whatever he posts.
    if (!CanCommand(html.Request())) html.SetEditMode(false);
    // Has to follow the edit mode, since the fields of the page depend on it.
    TNodRess::WriteHTMLPage(html);
}

// Both tabs need level 3, and ParameterPage asks for it again when it serves them.
void TNodRessSetPointXXX::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() < 3) return;
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    html.WriteNodTabIntl(TSetPointText::StatusFormat, this, 0, "", kFormatPage);
}

// The options post "1" and "0" whatever the legends say, so a legend can be changed without
// touching the stored value. Callers whose child is missing pass an empty name together with
// editable false, and then no select is written.
void TNodRessSetPointXXX::WriteLegendSelect(THTMLPage& html, std::string_view name, bool value,
    std::string_view trueText, std::string_view falseText, bool editable)
{
    if (!editable) {
        html.Text(value ? trueText : falseText);
        return;
    }
    html.SelectBegin(1, 0, false, name);
    html.WriteOption("1", trueText, value);
    html.WriteOption("0", falseText, !value);
    html.SelectEnd();
}

// Serves the status to every level, the parameters and the status format from level 3. Other
// pages, and these two at a lower level, fall through to the base.
void TNodRessSetPointXXX::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    if (subPage == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(T(TSetPointText::StatusColon), GetDisplayValue());
        html.WriteSeparatorRow();
        WriteStatusRows(html);
        html.TableEnd();
        return;
    }
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        WriteParameterRows(html);
        html.TableEnd();
        return;
    }
    if (subPage == kFormatPage && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TSetPointText::StatusFormat);
        html.WriteChildValueRowIntl(TSetPointText::StatusInput, P::KeyStrEtat, 100);
        html.WriteSectionRowIntl(TSetPointText::AvailableTags);
        html.WriteTextRow("^1", T(TSetPointText::User));
        html.WriteTextRow("^2", T(TSetPointText::NewSetpoint));
        html.WriteTextRow("^3", T(TSetPointText::OldSetpoint));
        // Offered just where the class says it has a unit, so the list does not name a tag that
        // stays without a value.
        if (HasUnitTag()) html.WriteTextRow("^4", T(TSetPointText::Unit));
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

// ---- logical ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessSetPointDigital::kProps[] = {
    NodProp(P::SetPoint, "SetPoint", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointDigital::m_setPoint>()
        .Set<&TNodRessSetPointDigital::WriteSetPoint>()
        .Io(6, 1),
    NodProp(P::LastSetPoint, "LastSetPoint", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointDigital::m_lastSetPoint>()
        .Io(9, 1),
    NodProp(P::SetPointSet, "SetPointSet", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointDigital::m_setPointSet>(),
    NodProp(P::TrueStr, "TrueStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointDigital::m_trueStr>()
        .Cut(kLegendMax),
    NodProp(P::FalseStr, "FalseStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointDigital::m_falseStr>()
        .Cut(kLegendMax),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessSetPointDigital, TNodRessSetPointXXX, ClassInfo(1, 327, kDefaultIcon, TSetPointText::DigitalCaption))

void TNodRessSetPointDigital::WriteSetPoint(const QodValue& value)
{
    const bool v = QodGetBool(value);
    // Writing the same state again must neither overwrite LastSetPoint nor start a pulse.
    if (v == m_setPoint) return;
    // The old state has to be saved before the next line replaces it. From false with last false,
    // writing true leaves last at false; writing false afterwards sets last to true.
    if (m_lastSetPoint != m_setPoint) UpdateBool(P::LastSetPoint, m_setPoint, m_lastSetPoint);
    UpdateBool(P::SetPoint, v, m_setPoint);
}

// Goes through WriteSetPoint, so applying a state already in force changes nothing.
void TNodRessSetPointDigital::ApplySetPointSet()
{
    QodValue value;
    QodSetBool(value, m_setPointSet);
    WriteSetPoint(value);
}

// The tags show the legends, not 1 and 0.
void TNodRessSetPointDigital::FillStatusParams(TStrParams& params)
{
    params[1] = m_setPoint ? m_trueStr : m_falseStr;
    params[2] = m_lastSetPoint ? m_trueStr : m_falseStr;
}

// Builds a choice list in which "#" marks the current state: with legends ON and OFF, true gives
// "#1=ON|0=OFF" and false "1=ON|#0=OFF". The result 1 goes with such a list, where the analogue
// class answers 2 with a plain number.
int TNodRessSetPointDigital::GetManualChoices(std::string& text, std::size_t maxLength)
{
    text = NodText::Cut(
        std::string(m_setPoint ? "#" : "") + "1=" + m_trueStr + "|" + (m_setPoint ? "" : "#") + "0=" + m_falseStr,
        maxLength);
    return 1;
}

void TNodRessSetPointDigital::SetValueFromText(std::string_view text) { (void)SetPropText(P::SetPoint, text); }

void TNodRessSetPointDigital::SetFromText(int flag, std::string_view text)
{
    QodValue value;
    // Flag 1 reads the first character by ReadsTrue, flag 0 converts the whole text, and any other
    // flag leaves the set point alone.
    if (flag == 1)
        QodSetBool(value, ReadsTrue(text));
    else if (flag == 0)
        QodSetBool(value, StrToBool(text));
    else
        return;
    WriteSetPoint(value);
}

void TNodRessSetPointDigital::WriteStatusRows(THTMLPage& html)
{
    html.FieldRowBegin(T(TSetPointText::Setpoint));
    // Named for OnWebCommand, not by the child's path, because this select works without edit
    // mode.
    WriteLegendSelect(html, SetPointControl(), m_setPoint, m_trueStr, m_falseStr, MayCommand(html));
    html.FieldRowEnd();
}

void TNodRessSetPointDigital::WriteParameterRows(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(TSetPointText::TrueLegend, P::TrueStr);
    html.WriteChildFieldRowIntl(TSetPointText::FalseLegend, P::FalseStr);
    html.FieldRowBegin(T(TSetPointText::SetpointAtSet));
    // The select is written by hand to show the legends, so it takes the path of the property
    // child as its name for the post to reach it. Without the child the state is shown as text.
    TNod* set = ChildById(P::SetPointSet);
    WriteLegendSelect(html, set != nullptr ? set->GetRootPath() : std::string(), m_setPointSet, m_trueStr, m_falseStr,
        html.EditMode() && set != nullptr);
    html.FieldRowEnd();
}

// Here the select bears the path of the SetPoint child and depends on edit mode, unlike the one of
// the status tab.
void TNodRessSetPointDigital::WriteCompactRows(THTMLPage& html)
{
    html.Tag("<b>").Text(T(TSetPointText::Setpoint)).Text(": ").Tag("</b>");
    TNod* setPoint = ChildById(P::SetPoint);
    WriteLegendSelect(html, setPoint != nullptr ? setPoint->GetRootPath() : std::string(), m_setPoint, m_trueStr,
        m_falseStr, MayEdit(html) && setPoint != nullptr);
    PPCGridFullRow(html);
}

// ---- analogue --------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessSetPointAnalog::kProps[] = {
    NodProp(P::SetPoint, "SetPoint", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointAnalog::ReadSetPoint>()
        .Set<&TNodRessSetPointAnalog::WriteSetPoint>()
        .Io(6, 1),
    NodProp(P::LastSetPoint, "LastSetPoint", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointAnalog::ReadLastSetPoint>()
        .Set<&TNodRessSetPointAnalog::m_lastSetPoint>()
        .Io(9, 1),
    NodProp(P::SetPointSet, "SetPointSet", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointAnalog::ReadSetPointSet>()
        .Set<&TNodRessSetPointAnalog::WriteSetPointSet>(),
    NodProp(P::Unit, "Unit", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointAnalog::m_unit>()
        .Cut(kUnitMax),
    NodProp(P::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
    NodProp(P::MinLimit, "MinLimit", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointAnalog::ReadMinLimit>()
        .Set<&TNodRessSetPointAnalog::m_minLimit>(),
    NodProp(P::MaxLimit, "MaxLimit", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointAnalog::ReadMaxLimit>()
        .Set<&TNodRessSetPointAnalog::m_maxLimit>(),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessSetPointAnalog, TNodRessSetPointXXX, ClassInfo(1, 328, kDefaultIcon, TSetPointText::AnalogCaption))

std::int8_t TNodRessSetPointAnalog::Decimals()
{
    // The count of decimals has no member and lives in its property child; 2 stands in when the
    // child is missing.
    TNod* child = ChildById(P::Decimal);
    return child != nullptr ? child->GetSmall() : std::int8_t { 2 };
}

double TNodRessSetPointAnalog::Clamp(double value) const
{
    // Both limits at 0 mean no limits. One of them at 0 is a real bound: 0 and 50 keep the value
    // between 0 and 50.
    if (m_minLimit == 0 && m_maxLimit == 0) return value;
    // The upper bound is never taken below the lower one, even before PropChanged has put the pair
    // in order: limits 10 and 5 act as 10 and 10.
    return FloatClamp(value, m_minLimit, std::max(m_minLimit, m_maxLimit));
}

// Readers of the property get the rounded value, while the member keeps its own digits for
// comparison and for the status text. The last value, the value at Set and both limits are read
// the same way.
bool TNodRessSetPointAnalog::ReadSetPoint(QodValue& value)
{
    QodSetDouble(value, Rounded(m_setPoint));
    return true;
}

bool TNodRessSetPointAnalog::ReadLastSetPoint(QodValue& value)
{
    QodSetDouble(value, Rounded(m_lastSetPoint));
    return true;
}

bool TNodRessSetPointAnalog::ReadSetPointSet(QodValue& value)
{
    QodSetDouble(value, Rounded(m_setPointSet));
    return true;
}

bool TNodRessSetPointAnalog::ReadMinLimit(QodValue& value)
{
    QodSetDouble(value, Rounded(m_minLimit));
    return true;
}

bool TNodRessSetPointAnalog::ReadMaxLimit(QodValue& value)
{
    QodSetDouble(value, Rounded(m_maxLimit));
    return true;
}

// Order matters: a NaN is replaced first, since it equals nothing and would pass the comparison as
// a change, then the limits apply, and the result is compared.
void TNodRessSetPointAnalog::WriteSetPoint(const QodValue& value)
{
    double v = QodGetDouble(value);
    // A text that is no number reads 0, and a NaN is no value: both are taken as 0, then limited.
    if (std::isnan(v)) v = 0;
    v = Clamp(v);
    // Compared after limiting: with limits 0 and 50 and the set point at 50, writing 80 gives 50
    // again, so there is no change and no pulse.
    if (v == m_setPoint) return;
    // Saves the value about to be replaced: at 20 with last 18, writing 25 leaves last at 20.
    if (m_lastSetPoint != m_setPoint) UpdateDouble(P::LastSetPoint, m_setPoint, m_lastSetPoint);
    UpdateDouble(P::SetPoint, v, m_setPoint);
}

// Limited by the bounds of the moment; a later change of the limits does not come back to this
// value.
void TNodRessSetPointAnalog::WriteSetPointSet(const QodValue& value)
{
    double v = QodGetDouble(value);
    if (std::isnan(v)) v = 0;
    UpdateDouble(P::SetPointSet, Clamp(v), m_setPointSet);
}

// WriteSetPoint limits the value again, which matters when the limits have moved since it was
// stored.
void TNodRessSetPointAnalog::ApplySetPointSet()
{
    QodValue value;
    QodSetDouble(value, m_setPointSet);
    WriteSetPoint(value);
}

// A changed limit is applied at once to the current set point; the other properties go straight to
// the base, which handles SetPoint and Set.
void TNodRessSetPointAnalog::PropChanged(TNod& node)
{
    if (node.Parent() == this && (node.ID() == P::MinLimit || node.ID() == P::MaxLimit)) {
        // The minimum wins: with a maximum of 50, setting the minimum to 60 raises the maximum to
        // 60, and setting a maximum below the minimum brings it back up to it.
        if (m_maxLimit < m_minLimit) m_maxLimit = m_minLimit;
        // The set point as read (rounded), written again under the new limits.
        QodValue value;
        QodSetDouble(value, Rounded(m_setPoint));
        // A set point pushed by a limit counts as an ordinary change: at 40 with limits now 60 and
        // 80 it becomes 60, LastSetPoint 40, and the witness pulses. Rounding alone can also
        // change it.
        WriteSetPoint(value);
    }
    TNodRessSetPointXXX::PropChanged(node);
}

// Fills the fourth parameter too, the unit shown by ^4.
void TNodRessSetPointAnalog::FillStatusParams(TStrParams& params)
{
    params[1] = FloatToStrDec(Decimals(), m_setPoint);
    params[2] = FloatToStrDec(Decimals(), m_lastSetPoint);
    params[3] = m_unit;
}

std::string TNodRessSetPointAnalog::GetLabel16()
{
    return RessAnalogLabel16(GetStateChar(), m_unit, Decimals(), m_setPoint);
}

// Offers the value without rounding it to the decimals; the result 2 marks a value to type, not a
// list of choices.
int TNodRessSetPointAnalog::GetManualChoices(std::string& text, std::size_t maxLength)
{
    text = NodText::Cut(FloatToStrS(m_setPoint), maxLength);
    return 2;
}

void TNodRessSetPointAnalog::SetValueFromText(std::string_view text)
{
    // An empty text leaves the set point as it is, where converting it would write a number nobody
    // entered.
    if (text.empty()) return;
    QodValue value;
    QodSetDouble(value, StrToFloatS(text));
    WriteSetPoint(value);
}

void TNodRessSetPointAnalog::SetFromText(int flag, std::string_view text)
{
    // Only flag 0 carries a value for this class; there is no second form as in the logical one.
    if (flag != 0) return;
    QodValue value;
    QodSetDouble(value, StrToFloatS(text));
    WriteSetPoint(value);
}

void TNodRessSetPointAnalog::WriteStatusRows(THTMLPage& html)
{
    html.FieldRowBegin(T(TSetPointText::Setpoint));
    // Shows the rounded value, the same as a reader of the property gets.
    WriteSetPointInput(html, FloatToStrS(Rounded(m_setPoint)), 10);
    html.FieldRowEnd();
}

// Unit with decimals and minimum with maximum share a row each. The second child of a pair is
// added with true, and no separate call ends the row.
void TNodRessSetPointAnalog::WriteParameterRows(THTMLPage& html)
{
    html.MultiFieldRowBeginIntl(TSetPointText::Unit);
    html.MultiFieldRowAddChild(0, P::Unit, false);
    html.MultiFieldRowAddChild(TSetPointText::Decimal, P::Decimal, true);
    html.MultiFieldRowBeginIntl(TSetPointText::LimitMinimum);
    html.MultiFieldRowAddChild(0, P::MinLimit, false);
    html.MultiFieldRowAddChild(TSetPointText::Maximum, P::MaxLimit, true);
    html.WriteChildFieldRowIntl(TSetPointText::SetpointAtSet, P::SetPointSet);
}

// The field belongs to the SetPoint child itself, so what is entered reaches WriteSetPoint through
// the property.
void TNodRessSetPointAnalog::WriteCompactRows(THTMLPage& html)
{
    PPCLabelValueIntl(html, ChildById(P::SetPoint), TSetPointText::Setpoint, MayEdit(html), 10);
    PPCGridFullRow(html);
}

// ---- text ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessSetPointString::kProps[] = {
    NodProp(P::SetPoint, "SetPoint", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessSetPointString::m_setPoint>()
        .Set<&TNodRessSetPointString::WriteSetPoint>()
        .Io(6, 1),
    NodProp(P::LastSetPoint, "LastSetPoint", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointString::m_lastSetPoint>()
        .Cut(kTextMax)
        .Io(9, 1),
    NodProp(P::SetPointSet, "SetPointSet", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessSetPointString::m_setPointSet>()
        .Cut(kTextMax),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessSetPointString, TNodRessSetPointXXX, ClassInfo(1, 329, kDefaultIcon, TSetPointText::StringCaption))

void TNodRessSetPointString::WriteSetPoint(const QodValue& value)
{
    // Cut before the comparison: a text of 300 characters would otherwise differ from the 255
    // stored and count as a change at every write.
    const std::string v = NodText::Cut(QodValueToText(value), kTextMax);
    if (v == m_setPoint) return;
    // Keeps the old text before the next line replaces it, and skips the update when LastSetPoint
    // already holds it.
    if (m_lastSetPoint != m_setPoint) UpdateStr(P::LastSetPoint, m_setPoint, kTextMax, m_lastSetPoint);
    UpdateStr(P::SetPoint, v, kTextMax, m_setPoint);
}

// A Set that finds its text already in force writes nothing, as WriteSetPoint compares first.
void TNodRessSetPointString::ApplySetPointSet()
{
    QodValue value;
    QodSetString(value, m_setPointSet);
    WriteSetPoint(value);
}

// Fills two tags; there is no unit here.
void TNodRessSetPointString::FillStatusParams(TStrParams& params)
{
    params[1] = m_setPoint;
    params[2] = m_lastSetPoint;
}

void TNodRessSetPointString::SetFromText(int flag, std::string_view text)
{
    // Flags other than 0 are ignored. An empty text is a valid value here and empties the set
    // point.
    if (flag != 0) return;
    QodValue value;
    QodSetString(value, text);
    WriteSetPoint(value);
}

void TNodRessSetPointString::WriteStatusRows(THTMLPage& html)
{
    html.FieldRowBegin(T(TSetPointText::Setpoint));
    WriteSetPointInput(html, m_setPoint, 40);
    html.FieldRowEnd();
}

void TNodRessSetPointString::WriteParameterRows(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(TSetPointText::SetpointAtSet, P::SetPointSet);
}

void TNodRessSetPointString::WriteCompactRows(THTMLPage& html)
{
    PPCLabelValueIntl(html, ChildById(P::SetPoint), TSetPointText::Setpoint, MayEdit(html), 10);
    PPCGridFullRow(html);
}

// Registers the three concrete classes; the base they share is not registered here.
void RegisterRessSetPointClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessSetPointDigital::StaticClass());
    registry.Register(TNodRessSetPointAnalog::StaticClass());
    registry.Register(TNodRessSetPointString::StaticClass());
}

// ---- the sprites of the set points

const TNodClass* TNodRessSetPointAnalog::SpriteClass() const { return &TNodSpriteAna::StaticClass(); }

// A sprite of another class than SpriteClass names gets no value. The maximum is passed before the
// minimum, and the set point without rounding.
void TNodRessSetPointAnalog::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteAna>())
        own->WriteSetPointBarSprite(html, m_unit, m_maxLimit, m_minLimit, m_setPoint);
}

const TNodClass* TNodRessSetPointDigital::SpriteClass() const { return &TNodSpriteBool::StaticClass(); }

// The false legend goes before the true one, the reverse of WriteLegendSelect; swapped, the sprite
// would show the wrong state.
void TNodRessSetPointDigital::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteBool>()) own->WriteBoolSprite(html, m_setPoint, m_falseStr, m_trueStr);
}

const TNodClass* TNodRessSetPointString::SpriteClass() const { return &TNodSpriteStr::StaticClass(); }

// As for the other two forms, the class test must name the same sprite class as SpriteClass, or
// nothing is written.
void TNodRessSetPointString::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteStr>()) own->WriteStringSprite(html, m_setPoint);
}
