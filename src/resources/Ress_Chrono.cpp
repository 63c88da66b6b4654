/*
 * Counts uptime seconds once per Process call by comparing the current second with the one last
 * counted, and publishes the result as a number, a formatted text and a witness state. Between
 * cycles the count rests on m_value, m_stamp and m_started; StateChanged clears the last at a
 * start, so the next cycle takes a new stamp before it counts. Settings and outputs are members
 * tied to property children by kProps, while the five inputs are read through references that
 * ChildRemoved must release.
 */
#include "resources/Ress_Chrono.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "resources/SpriteChrono.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <climits>

namespace {

// Store texts of the chronometer.
namespace TChronoText {
inline constexpr std::int32_t Caption = 3614201; // "Chronometer"
inline constexpr std::int32_t Witness = 3614501; // When "Value" >= "Setpoint"
inline constexpr std::int32_t FamilyMeasure = 3610601; // "Measure"
inline constexpr std::int32_t TimeFormat = 3614801;
inline constexpr std::int32_t InitValue = 3615101; // "Chrono Initialization Value"
inline constexpr std::int32_t Cycle = 3615401; // "Cycle with Init. value"
} // namespace TChronoText

constexpr std::size_t kTextMax = 31;
// The bound declared for SetPoint and Value; Process itself limits a running count at INT32_MAX.
constexpr std::int32_t kMax = TNodRessChrono::kMax;

// The place repeats the first Io number of the same property in kProps, so both must change
// together.
struct TOptionalIO {
    std::int32_t id;
    std::int16_t place;
};
constexpr TOptionalIO kOptional[] = {
    { TRessChronoProp::Countdown, 9 },
    { TRessChronoProp::Set, 12 },
    { TRessChronoProp::Clear, 15 },
    { TRessChronoProp::Hold, 18 },
    { TRessChronoProp::Output, 12 },
};

} // namespace

// The five inputs have no member: ReadBool asks their property child. Inputs and outputs use their
// places separately, so Input and Value share 6, Set and Output share 12.
constinit const TNodPropDecl TNodRessChrono::kProps[] = {
    NodProp(TRessChronoProp::TrueStr, "TrueStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_trueStr>()
        .Cut(kTextMax),
    NodProp(TRessChronoProp::FalseStr, "FalseStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_falseStr>()
        .Cut(kTextMax),
    NodProp(TRessChronoProp::SetPoint, "SetPoint", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_setPoint>()
        .Range(0, kMax),
    NodProp(TRessChronoProp::Modulo, "Modulo", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_modulo>(),
    NodProp(TRessChronoProp::TimeMode, "TimeMode", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_timeMode>()
        .Range(0, kDateFormatCount - 1),
    NodProp(TRessChronoProp::Input, "Input", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TRessChronoProp::Countdown, "Countdown", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(9, 1),
    NodProp(TRessChronoProp::Set, "Set", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(TRessChronoProp::Clear, "Clear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(15, 1),
    NodProp(TRessChronoProp::Hold, "Hold", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(18, 1),
    NodProp(TRessChronoProp::Value, "Value", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_value>()
        .Range(0, kMax)
        .Io(6, 1),
    NodProp(TRessChronoProp::Output, "Output", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessChrono::m_output>()
        .Cut(kTextMax)
        .Io(12, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessChrono, TNodRess, ClassInfo(1, 308, kDefaultIcon, TChronoText::Caption))

TNodRessChrono::TNodRessChrono() { SetWitnessSourceText(TChronoText::Witness); }

void TNodRessChrono::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        for (const TOptionalIO& io : kOptional) (void)RessSetIOEnable(*this, io.id, false, 1, io.place);
    } else if (kind == TNodCommand::Start) {
        // The next Process takes a fresh stamp, so that cycle adds no seconds.
        m_started = false;
    }
}

// Each reference drops the child before the base handles the removal; an input added to the class
// needs its line here.
void TNodRessChrono::ChildRemoved(TNod& child)
{
    m_input.Forget(child);
    m_countdown.Forget(child);
    m_set.Forget(child);
    m_clear.Forget(child);
    m_hold.Forget(child);
    TNodRess::ChildRemoved(child);
}

// Clear wins over Set, and both win over counting; they also act while the run input is false.
void TNodRessChrono::Process()
{
    const std::int32_t now = Uptime();
    if (!m_started) {
        m_stamp = now;
        m_started = true;
    }
    // 64 bits: a count written past the range by a remote answer, plus the seconds of a long stop, stays exact.
    std::int64_t v = m_value;
    bool wrapped = false;
    const bool running = ReadBool(m_input, TRessChronoProp::Input);
    m_running = running;
    if (ReadBool(m_clear, TRessChronoProp::Clear)) {
        v = 0;
        // Moving the stamp keeps the seconds spent under Clear, or Set below, out of the count
        // once it is released.
        m_stamp = now;
    } else if (ReadBool(m_set, TRessChronoProp::Set)) {
        v = m_setPoint;
        m_stamp = now;
    } else if (running && now != m_stamp) {
        // The uptime started again: one second has passed.
        if (now < m_stamp) m_stamp = now - 1;
        // A late cycle adds all the seconds it missed at once.
        const std::int64_t elapsed = static_cast<std::int64_t>(now) - m_stamp;
        // The cycle runs from 0 to SetPoint inclusive, hence the 1; with SetPoint at 0 or more the
        // divisor is never 0.
        const std::int64_t period = static_cast<std::int64_t>(m_setPoint) + 1;
        if (ReadBool(m_countdown, TRessChronoProp::Countdown)) {
            v -= elapsed;
            if (v < 0) {
                // With SetPoint 9 the period is 10: 2 less 5 seconds is -3, whose remainder in C++
                // is -3, and adding 10 gives 7. The outer remainder turns the 10 that -10 would
                // give into 0.
                if (m_modulo) {
                    // The loop of the description, in one step: SetPoint + v + 1 until v is not negative.
                    v = ((v % period) + period) % period;
                    wrapped = true;
                } else {
                    v = 0;
                }
            }
        } else {
            v += elapsed;
            // SetPoint itself is still shown: with SetPoint 9, 8 plus 1 stays 9, while 8 plus 4 is
            // 12 and wraps to 2.
            if (m_modulo && v > m_setPoint) {
                v %= period;
                wrapped = true;
            }
        }
        m_stamp = now;
    } else if (!running) {
        // The stamp follows the uptime while stopped, so a later run counts from its own
        // beginning.
        m_stamp = now;
    }
    // The count itself is not clamped running upwards; it stops at the largest value its 32 bits hold.
    const auto count = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
    // Compared before UpdateLong is handed m_value to update.
    const bool changed = count != m_value;
    UpdateLong(TRessChronoProp::Value, count, m_value);
    // Hold freezes the text alone while the count goes on; after its release the text follows at
    // the next change of the count.
    if (changed && !ReadBool(m_hold, TRessChronoProp::Hold))
        UpdateStr(TRessChronoProp::Output, SecondsToText(m_value, m_timeMode), kTextMax, m_output);
    // A wrap leaves the count below SetPoint, so without the flag the witness could miss the end
    // of a cycle.
    SetWitnessInput(m_value >= m_setPoint || wrapped);
}

// Reads the run input afresh, whereas GetStateChar, being const, relies on what the last cycle
// stored.
std::string TNodRessChrono::GetValueText()
{
    const bool running = ReadBool(m_input, TRessChronoProp::Input);
    return (running ? m_trueStr : m_falseStr) + " " + SecondsToText(m_value, m_timeMode);
}

char TNodRessChrono::GetStateChar() const { return m_running ? 'C' : 'c'; }

// Six characters of prefix and ten digits fill the sixteen exactly.
std::string TNodRessChrono::GetLabel16() { return NodText::Cut("Sec. :" + IntToStrZero(m_value, 10), 16); }

void TNodRessChrono::SetFromText(int flag, std::string_view text)
{
    if (flag == 0) {
        // A count set from a remote answer is taken as it stands.
        m_value = StrToIntS(text);
        return;
    }
    auto* input = m_input.Get(*this, TRessChronoProp::Input);
    // A linked input takes its state from its link, so the text must not overwrite it.
    if (input == nullptr || input->IsLinked()) return;
    (void)input->SetBool(!text.empty() && (text.front() == '1' || text.front() == 'A' || text.front() == 'a'));
}

void TNodRessChrono::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TChronoText::FamilyMeasure;
}

void TNodRessChrono::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() < 3) return;
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

// Tests level 3 again, since the page can be asked for without the tab that WriteExtraActions
// offers.
void TNodRessChrono::ParameterPage(THTMLPage& html)
{
    if (html.PageMode() != TRessPage::Parameters || html.UserLevel() < 3) {
        TNodRess::ParameterPage(html);
        return;
    }
    std::string list;
    for (int format = 0; format < kDateFormatCount; ++format) {
        if ((kTimeModeMask & (1U << format)) == 0) continue;
        if (!list.empty()) list += "|";
        // The mark selects the current format: with TimeMode 12 its entry begins "#12=". A format
        // outside the mask leaves no entry marked.
        if (format == m_timeMode) list += "#";
        list += std::to_string(format) + "=" + DateFormatName(format);
    }
    html.FormTableBegin(300, 23);
    html.WriteChildSelectRow(IntlText(TChronoText::TimeFormat), TRessChronoProp::TimeMode, 200, list);
    html.WriteChildFieldRowIntl(TChronoText::InitValue, TRessChronoProp::SetPoint);
    html.WriteChildFieldRowIntl(TChronoText::Cycle, TRessChronoProp::Modulo);
    html.TableEnd();
}

void RegisterRessChronoClasses(TNodClassRegistry& registry) { registry.Register(TNodRessChrono::StaticClass()); }

// ---- the sprite

const TNodClass* TNodRessChrono::SpriteClass() const { return &TNodSpriteChrono::StaticClass(); }

// A sprite of another class gets no value. Clear is passed before Set, the reverse of their
// property numbers.
void TNodRessChrono::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteChrono>())
        own->WriteChronoSprite(html,
            { m_value, ReadBool(m_input, TRessChronoProp::Input), ReadBool(m_countdown, TRessChronoProp::Countdown),
                ReadBool(m_clear, TRessChronoProp::Clear), ReadBool(m_set, TRessChronoProp::Set) });
}
