/*
 * Counts edges of a Boolean input, or the increases of an analogue one, into a value kept from 0
 * to kMax, and raises the witness while that value reaches the set point. Process runs the cycle:
 * it settles the input's class, measures the increment, applies Clear, Set or counting, then takes
 * the snapshot and sets the witness. The counting mode decides which class of input exists, so
 * WriteFall only flags a change and ChooseInput rebuilds the input later. Start and a rebuilt
 * input both clear m_started, which makes the next cycle take its reading as the baseline instead
 * of counting it. The remaining methods format the count for the pages, the 16-character label and
 * the sprite.
 */
#include "resources/Ress_Counter.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "resources/SpriteCpt.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cmath>

namespace {

// Store texts of the counter.
namespace TCounterText {
inline constexpr std::int32_t Caption = 3610001; // "Counter/Deductor"
inline constexpr std::int32_t Witness = 3610301; // When "Value" >= "SetPoint"
inline constexpr std::int32_t FamilyMeasure = 3610601; // "Measure"
inline constexpr std::int32_t Coefficient = 3610901;
inline constexpr std::int32_t SetValue = 3611201;
inline constexpr std::int32_t CountingOn = 3611501;
inline constexpr std::int32_t RisingEdge = 3611801; // "Front Montant"
inline constexpr std::int32_t FallingEdge = 3612101; // "Descending front"
inline constexpr std::int32_t AnalogValue = 3612401; // "Valeur analogique"
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t IntegerQuantity = 3613001;
inline constexpr std::int32_t DecimalQuantity = 3613301;
inline constexpr std::int32_t InitSection = 3613601; // "Initialization of the counter value"
inline constexpr std::int32_t TabInit = 3511601; // "Initialization"
} // namespace TCounterText

constexpr std::size_t kUnitMax = 15;
constexpr double kMax = TNodRessCptDcpt::kMax;

// The inputs that wait to be enabled by the user, with their places on the diagram.
struct TOptionalIO {
    std::int32_t id;
    std::int16_t place;
};
// The places repeat those given by Io() in kProps, so a change to one table needs the same change
// in the other. In and Value are absent, so creation does not disable them.
constexpr TOptionalIO kOptional[] = {
    { TRessCounterProp::Countdown, 9 },
    { TRessCounterProp::Inhibition, 3 },
    { TRessCounterProp::Clear, 15 },
    { TRessCounterProp::Set, 12 },
    { TRessCounterProp::Rise, 18 },
    { TRessCounterProp::Delta, 9 },
    { TRessCounterProp::Shot, 12 },
};

} // namespace

// In has no row here because its class depends on Fall; ChooseInput declares it by hand. Fall has
// a setter where the other stored values are bound straight to their members, since writing it
// must also schedule the exchange of the input.
constinit const TNodPropDecl TNodRessCptDcpt::kProps[] = {
    NodProp(TRessCounterProp::Countdown, "Countdown", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(9, 1),
    NodProp(TRessCounterProp::Inhibition, "Inhibition", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(3, 1),
    NodProp(TRessCounterProp::Clear, "Clear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(15, 1),
    NodProp(TRessCounterProp::Set, "Set", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(TRessCounterProp::Rise, "Rise", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(18, 1),
    NodProp(TRessCounterProp::Value, "Value", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_value>()
        .Range(0, kMax)
        .Io(6, 1),
    NodProp(TRessCounterProp::Delta, "Delta", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_delta>()
        .Range(0, kMax)
        .Io(9, 1),
    NodProp(TRessCounterProp::Shot, "Shot", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_shot>()
        .Range(0, kMax)
        .Io(12, 1),
    NodProp(TRessCounterProp::Coef, "Coef", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_coef>()
        .Range(0, kMax),
    NodProp(TRessCounterProp::SetPoint, "SetPoint", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_setPoint>()
        .Range(0, kMax),
    NodProp(TRessCounterProp::Fall, "Fall", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessCptDcpt::m_fall>()
        .Set<&TNodRessCptDcpt::WriteFall>(),
    NodProp(TRessCounterProp::Unit, "Unit", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_unit>()
        .Cut(kUnitMax),
    NodProp(TRessCounterProp::Integer, "Integer", TNodPropIntegerCount::StaticClass, kRessPropSaved),
    NodProp(TRessCounterProp::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
    NodProp(TRessCounterProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessCptDcpt::m_kind>()
        .Range(0, 3),
};
DORVAN_NOD_CLASS_DEF(TNodRessCptDcpt, TNodRess, ClassInfo(1, 307, kDefaultIcon, TCounterText::Caption))

TNodRessCptDcpt::TNodRessCptDcpt() { SetWitnessSourceText(TCounterText::Witness); }

// Creation builds the input for the current mode and switches the optional inputs and outputs off.
// Start checks the input again and drops the edge memory.
void TNodRessCptDcpt::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Create) ChooseInput();
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        for (const TOptionalIO& io : kOptional) (void)RessSetIOEnable(*this, io.id, false, 1, io.place);
    } else if (kind == TNodCommand::Start) {
        // A counting mode read from a saved tree may want the other kind of input.
        ChooseInput();
        // ChooseInput returns early when the class is already right and then leaves m_started
        // alone, so it is cleared here as well. Without this, an input that changed while the
        // resource was stopped would be counted in the first cycle.
        m_started = false;
    }
}

// Replaces In when its class does not fit the mode and carries its link over as text. Going from
// rising to falling edge keeps the Boolean input, its link and its edge memory untouched.
void TNodRessCptDcpt::ChooseInput()
{
    const TNodClass& wanted
        = m_fall == TRessCounterFall::Analog ? TNodPropIOInAnalog::StaticClass() : TNodPropIOInBoolean::StaticClass();
    // Cleared before the early return, otherwise Process would call this again at each cycle.
    m_inputToChoose = false;
    std::string linkText;
    if (TNod* old = ChildById(TRessCounterProp::In)) {
        if (&old->Class() == &wanted) return;
        auto* input = old->As<TNodPropIOIn>();
        if (input != nullptr && input->IsLinked()) {
            // The text has to be read before FreeChild, because the link goes away with the old
            // input.
            if (TNodLinkRCplDyn* link = input->Link()) linkText = link->GetValueText();
        }
        // Both cached references are dropped before the child is freed, so that neither can point
        // to a dead node.
        m_inBool.Forget(*old);
        m_inAnalog.Forget(*old);
        FreeChild(*old);
    }
    m_started = false;
    TNodPropIO* made = NodDeclareIOByName(*this, TRessCounterProp::In, wanted, "In", true, 1, 6);
    if (made == nullptr || linkText.empty()) return;
    if (TNod* link = made->ChildById(kLinkId)) (void)link->SetValueText(linkText);
}

void TNodRessCptDcpt::WriteFall(const QodValue& value)
{
    // Out-of-range modes are pulled to the nearest valid one: 7 becomes 2 and -1 becomes 0.
    const auto fall = static_cast<std::int8_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, 2));
    if (fall == m_fall) return;
    m_fall = fall;
    ChangedById(TRessCounterProp::Fall);
    // The input changes class at the next cycle (or start), never here: a load of a saved tree or of a copy
    // writes the mode while it walks the children, and the input may be one of them.
    m_inputToChoose = true;
}

// Process reads its inputs through cached references, so a removed child must be forgotten here
// before anything reads it again. Forget is called on every reference, since the child may be any
// of them.
void TNodRessCptDcpt::ChildRemoved(TNod& child)
{
    m_inBool.Forget(child);
    m_inAnalog.Forget(child);
    m_countdown.Forget(child);
    m_inhibition.Forget(child);
    m_clear.Forget(child);
    m_set.Forget(child);
    m_rise.Forget(child);
    TNodRess::ChildRemoved(child);
}

void TNodRessCptDcpt::Process()
{
    if (m_inputToChoose) ChooseInput();
    // The increment of this cycle.
    double increment = 0;
    if (m_fall == TRessCounterFall::Analog) {
        auto* input = m_inAnalog.Get(*this, TRessCounterProp::In);
        const double now = input != nullptr ? input->Read() : 0.0;
        // The first reading is only a baseline. With a first reading of 12.5 nothing is counted; a
        // following 15 gives an increment of 2.5, which a coefficient of 2 turns into 5.
        if (!m_started) m_previousAnalog = now;
        // A decrease of the input counts nothing.
        increment = std::clamp(now - m_previousAnalog, 0.0, kMax);
        // std::clamp lets a NaN through, since its comparisons are all false, and one NaN added to
        // the count would stay there for good.
        if (std::isnan(increment)) increment = 0;
        m_previousAnalog = now;
    } else {
        const bool now = ReadBool(m_inBool, TRessCounterProp::In);
        if (!m_started) m_previousIn = now;
        // The second test keeps the wanted direction: in rising mode the new state must be true,
        // in falling mode it must be false.
        if (now != m_previousIn && now != (m_fall == TRessCounterFall::Falling)) increment = 1;
        m_previousIn = now;
    }
    const bool rise = ReadBool(m_rise, TRessCounterProp::Rise);
    // Unlike In, Rise starts from false, so a Rise already true in the first cycle takes a
    // snapshot.
    if (!m_started) m_previousRise = false;
    m_started = true;

    double v = m_value;
    // Clear wins over Set, and Set over counting. Both act on the level, so the count stays held
    // while they are true. The previous input state has already moved on by now, so what happens
    // under Clear, Set or Inhibition is lost, not caught up: an analogue input going from 10 to 14
    // while inhibited and then to 15 counts 1.
    if (ReadBool(m_clear, TRessCounterProp::Clear)) {
        v = 0;
    } else if (ReadBool(m_set, TRessCounterProp::Set)) {
        v = m_setPoint;
    } else if (!ReadBool(m_inhibition, TRessCounterProp::Inhibition) && increment != 0) {
        const double step = ReadBool(m_countdown, TRessCounterProp::Countdown) ? -m_coef : m_coef;
        // The count stops at its bounds and does not wrap: 3 counted down by 5 gives 0.
        v = std::clamp(v + increment * step, 0.0, kMax);
    }
    UpdateDouble(TRessCounterProp::Value, v, m_value);

    // Runs after the update of the value, so the snapshot holds this cycle's count. The old
    // snapshot is saved first because the delta needs it: 40 followed by 55 gives a delta of 15.
    if (rise && !m_previousRise) {
        const double old = m_shot;
        UpdateDouble(TRessCounterProp::Shot, m_value, m_shot);
        // A snapshot below the previous one keeps the delta at its floor, as every stored count.
        UpdateDouble(TRessCounterProp::Delta, std::clamp(m_shot - old, 0.0, kMax), m_delta);
    }
    m_previousRise = rise;
    // The comparison includes equality, so a set point of 0 is already met by a count of 0.
    SetWitnessInput(m_value >= m_setPoint);
}

// Falls back to 0 when the property child is missing; Decimals falls back to 2 in the same way.
std::int8_t TNodRessCptDcpt::IntegerDigits()
{
    TNod* child = ChildById(TRessCounterProp::Integer);
    return child != nullptr ? child->GetSmall() : std::int8_t { 0 };
}

std::int8_t TNodRessCptDcpt::Decimals()
{
    TNod* child = ChildById(TRessCounterProp::Decimal);
    return child != nullptr ? child->GetSmall() : std::int8_t { 2 };
}

std::string TNodRessCptDcpt::GetValueText() { return FloatToStrZero(IntegerDigits(), Decimals(), m_value) + m_unit; }

char TNodRessCptDcpt::GetStateChar() const
{
    // The input as the last cycle read it (an analog one reads true when not 0).
    const bool on = m_fall == TRessCounterFall::Analog ? m_previousAnalog != 0 : m_previousIn;
    return on ? 'C' : 'c';
}

// Builds five characters of unit, a colon and ten of number, which makes the 16.
std::string TNodRessCptDcpt::GetLabel16()
{
    constexpr std::size_t kUnitWidth = 5;
    constexpr std::size_t kNumberWidth = 10;
    constexpr std::size_t kLabelWidth = 16;
    const int digits = std::min<int>(IntegerDigits(), 10);
    int decimals = std::min<int>(Decimals(), 8);
    // Rounded before the size test, because rounding can add a digit: 9999999999.6 without
    // decimals becomes 10000000000 and needs the exponent form.
    const double x = FloatRoundTo(decimals, m_value);
    std::string number;
    if (std::fabs(x) <= 9999999999.0) {
        // Nine digits and a point would fill all ten places and leave none for a decimal.
        if (FloatDigitCount(x) == 9 || digits == 9) decimals = 0;
        number = StrPadLeft(NodText::Cut(FloatToStrZero(digits, decimals, x), kNumberWidth), kNumberWidth);
    } else {
        number = FloatToStrFmt(6, 0, true, x);
        // Eleven characters are accepted because the '+' of the exponent is removed next; a longer
        // text is made again with less precision.
        if (number.size() > 11) number = FloatToStrFmt(5, 0, true, x);
        number.erase(std::remove(number.begin(), number.end(), '+'), number.end());
    }
    const std::string unit = StrPadRight(NodText::Cut(StrRemoveAccents(m_unit), kUnitWidth), kUnitWidth);
    return NodText::Cut(unit + ":" + number, kLabelWidth);
}

// Flag 0 carries a count. Any other flag carries an on/off order, applied to Inhibition in
// reverse: "1" or "A" clears it and lets the counter run, while other text, even empty, sets it.
void TNodRessCptDcpt::SetFromText(int flag, std::string_view text)
{
    if (flag == 0) {
        // A count set from a remote answer is taken as it stands.
        m_value = StrToFloatS(text);
        return;
    }
    auto* inhibition = m_inhibition.Get(*this, TRessCounterProp::Inhibition);
    // A linked inhibition takes its value from its link, so the order is dropped.
    if (inhibition == nullptr || inhibition->IsLinked()) return;
    const bool active = !text.empty() && (text.front() == '1' || text.front() == 'A' || text.front() == 'a');
    (void)inhibition->SetBool(!active);
}

void TNodRessCptDcpt::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TCounterText::FamilyMeasure;
}

void TNodRessCptDcpt::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() < 3) return;
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    html.WriteNodTabIntl(TCounterText::TabInit, this, 0, "", kInitPage);
}

// Tests the level again because the sub-page comes from PageMode, not from the tabs
// WriteExtraActions offered. A lower level, or another sub-page, gets the base class's page.
void TNodRessCptDcpt::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteChildFieldRowIntl(TCounterText::Coefficient, TRessCounterProp::Coef);
        html.WriteChildFieldRowIntl(TCounterText::SetValue, TRessCounterProp::SetPoint);
        // A change of mode changes the kind of input at once: the list posts the page when it changes.
        if (TNod* fall = ChildById(TRessCounterProp::Fall)) {
            const std::int32_t modes[]
                = { TCounterText::RisingEdge, TCounterText::FallingEdge, TCounterText::AnalogValue };
            html.FieldRowBegin(IntlText(TCounterText::CountingOn));
            html.SelectBegin(1, 200, true, fall->GetRootPath());
            // The index is posted as the new value of Fall, so the order of the modes must follow
            // the values of that property.
            for (int n = 0; n < 3; ++n) html.WriteOption(std::to_string(n), IntlText(modes[n]), n == m_fall);
            html.SelectEnd();
            html.FieldRowEnd();
        }
        html.WriteChildFieldRowIntl(TCounterText::Unit, TRessCounterProp::Unit);
        html.WriteChildFieldRowIntl(TCounterText::IntegerQuantity, TRessCounterProp::Integer);
        html.WriteChildFieldRowIntl(TCounterText::DecimalQuantity, TRessCounterProp::Decimal);
        html.TableEnd();
        return;
    }
    if (subPage == kInitPage && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TCounterText::InitSection);
        html.WriteChildFieldRowIntl(TRessPageText::Value, TRessCounterProp::Value);
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

void RegisterRessCounterClasses(TNodClassRegistry& registry) { registry.Register(TNodRessCptDcpt::StaticClass()); }

// ---- the sprite

const TNodClass* TNodRessCptDcpt::SpriteClass() const { return &TNodSpriteCpt::StaticClass(); }

// Writes nothing when the sprite is of another class. The braces fill the sprite's parameters by
// position, so their order must match its declaration. The Boolean inputs are read now, while the
// count, snapshot and delta are the stored ones.
void TNodRessCptDcpt::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    auto* own = sprite.As<TNodSpriteCpt>();
    if (own == nullptr) return;
    const std::string value = FloatToStrZero(IntegerDigits(), Decimals(), m_value);
    own->WriteCounterSprite(html,
        { value, m_unit, ReadBool(m_countdown, TRessCounterProp::Countdown), ReadBool(m_clear, TRessCounterProp::Clear),
            ReadBool(m_set, TRessCounterProp::Set), ReadBool(m_inhibition, TRessCounterProp::Inhibition), m_shot,
            m_delta });
}
