/*
 * Makes a schedule usable as a resource: the period logic lives in a child node under the id
 * `Index`, and the code here publishes, journals and edits it. Methods reach that child through
 * Schedule(), which caches it, and fall back to empty or zero results when there is none. Changes
 * come up through PropChanged, where a change of the schedule leads to PeriodChanged and its
 * outputs, journal line and witness. Linked anticipation times go down through FeedAdvanceTime,
 * and web posts through ForwardToSchedule, which checks the rights first. The daily, weekly and
 * yearly kinds supply the class of the `Index` child, and the yearly one has tabs of its own.
 */
#include "schedule/Ress_Planning.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLRequest.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "schedule/PlanningRanges.h"
#include "schedule/PlanningTexts.h"
#include "schedule/Ress_PlanningAction.h"
#include "schedule/SpritePlanning.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

namespace P = TRessPlanningProp;

// The anticipation's inputs and outputs, shown while the schedule's `Advance` is set.
constexpr std::int32_t kAdvanceIO[] = { P::AdvTimeStart, P::AdvTimeStop, P::AdvIndex, P::AdvCaption, P::AdvValue };

// Page mode of the yearly kind's day types. It is compared with the same PageMode() as the
// TRessPage tabs, so its number must differ from theirs.
constexpr std::int32_t kTabDays = 32;
// Treated like the yearly kind's two extra tabs: WriteEditor draws it and a post goes straight to
// the schedule.
constexpr std::int32_t kTabCalendarAlone = 33;
constexpr int kCommand = 7;

} // namespace

// The outputs keep no value of their own: GetOutput works them out at each read, so whoever
// changes what they show must announce it with ChangedById. `Index` is missing here on purpose of
// the lookup in Schedule(): each kind below declares it with its own schedule class.
constinit const TNodPropDecl TNodRessPlanning::kProps[] = {
    NodProp(P::AdvTimeStart, "AdvTimeStart", TNodPropIOInInteger::StaticClass, kRessPropSaved).Io(6, 0),
    NodProp(P::AdvTimeStop, "AdvTimeStop", TNodPropIOInInteger::StaticClass, kRessPropSaved).Io(9, 0),
    NodProp(P::Caption, "Caption", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanning::GetOutput>()
        .Io(9, 1),
    NodProp(P::Value, "Value", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanning::GetOutput>()
        .Io(12, 1),
    NodProp(P::AdvIndex, "AdvIndex", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanning::GetOutput>()
        .Io(15, 0),
    NodProp(P::AdvCaption, "AdvCaption", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanning::GetOutput>()
        .Io(18, 0),
    NodProp(P::AdvValue, "AdvValue", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessPlanning::GetOutput>()
        .Io(21, 0),
    NodProp(P::OneShotMode, "OneShotMode", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessPlanning::m_oneShotMode>(),
    NodProp(P::OneShotMA, "OneShotMA", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessPlanning::m_oneShotMA>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessPlanning, TNodRess, ClassInfo(1, 0, kDefaultIcon, 0))

TNodRessPlanning::TNodRessPlanning()
{
    SetClassOptions(0x04C0);
    // The witness is fed to match this text: PeriodChanged passes on whether the current period
    // differs from 0.
    SetWitnessSourceText(TPlanningText::IndexWitness);
}

// Finds the `Index` child on first use and keeps a borrowed pointer to it. A failed lookup is not
// remembered, so a schedule added later is found by the next call. The pointer stays valid because
// ChildRemoved clears it.
TNodPlanning* TNodRessPlanning::Schedule()
{
    if (m_schedule == nullptr) {
        TNod* child = ChildByIdOfClass(P::Index, TNodPlanning::StaticClass());
        m_schedule = child != nullptr ? static_cast<TNodPlanning*>(child) : nullptr;
    }
    return m_schedule;
}

void TNodRessPlanning::ChildRemoved(TNod& child)
{
    // Forgotten before the base class handles the removal, so that nothing called from there or
    // later gets the departing node out of the cache.
    if (&child == m_schedule) m_schedule = nullptr;
    TNodRess::ChildRemoved(child);
}

void TNodRessPlanning::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // The inputs and outputs of the anticipation wait for the schedule's `Advance`.
        for (std::int32_t id : kAdvanceIO) (void)NodSetIOEnable(*this, id, 0);
    } else if (kind == TNodCommand::Start) {
        // Each start enables the schedule again; a refusal is ignored and does not hold up the
        // resource.
        if (TNodPlanning* schedule = Schedule()) (void)schedule->SetEnabled(true);
    }
}

// Virtual, and shared by the `Caption` output, the 16-character label and the sprite: an override
// in a derived kind changes all three together.
std::string TNodRessPlanning::CaptionText()
{
    TNodPlanning* schedule = Schedule();
    return schedule != nullptr ? schedule->StateCaption() : std::string();
}

std::string TNodRessPlanning::ValueText()
{
    TNodPlanning* schedule = Schedule();
    return schedule != nullptr ? schedule->StateValue() : std::string();
}

// Getter of the virtual outputs in kProps. Without a schedule it still returns true, with an empty
// text or 0; false is kept for an id that it does not handle.
bool TNodRessPlanning::GetOutput(std::int32_t id, QodValue& value)
{
    TNodPlanning* schedule = Schedule();
    switch (id) {
    case P::Caption:
        QodSetString(value, CaptionText());
        return true;
    case P::Value:
        QodSetString(value, ValueText());
        return true;
    case P::AdvIndex:
        QodSetLong(value, schedule != nullptr ? schedule->AdvMode() : 0);
        return true;
    case P::AdvCaption:
        QodSetString(value, schedule != nullptr ? schedule->AdvCaption() : std::string());
        return true;
    case P::AdvValue:
        QodSetString(value, schedule != nullptr ? schedule->AdvValue() : std::string());
        return true;
    default:
        return false;
    }
}

// Runs when the schedule reports a change. The two outputs are announced even without a schedule,
// since their computed texts may then have become empty; the journal and the witness need one, so
// the witness input keeps its last state in that case.
void TNodRessPlanning::PeriodChanged()
{
    ChangedById(P::Value);
    ChangedById(P::Caption);
    TNodPlanning* schedule = Schedule();
    if (schedule == nullptr) return;
    // Journalled as a pulse, and just when `OneShotMode` is set; the witness below follows the
    // period either way.
    if (m_oneShotMode)
        (void)JournalWitnessEvent(TRessEventKind::Pulse, JrnlMode(), true, 0,
            IntlText(TPlanningText::PeriodChange) + ": " + schedule->StateText());
    SetWitnessInput(schedule->CurrentPeriod() != 0);
}

// Copies a linked anticipation input into the schedule, from the cycle as well as from
// PropChanged. An unlinked input is left alone, so the time set in the schedule itself stays in
// force. Minutes are clamped, so a linked value of -5 is stored as 0.
void TNodRessPlanning::FeedAdvanceTime(TNod& node)
{
    TNodPlanning* schedule = Schedule();
    auto* input = node.As<TNodPropIOInInteger>();
    if (schedule == nullptr || input == nullptr || !input->IsLinked()) return;
    const std::int32_t minutes = std::clamp<std::int32_t>(input->Read(), 0, kPlanningAdvanceMaxMinutes);
    // The resource and the schedule number these properties in separate tables. Any id other than
    // `AdvTimeStart` is taken as the stop time, so callers must pass one of the two inputs.
    const std::int32_t id = node.ID() == P::AdvTimeStart ? TPlanningProp::AdvTimeStart : TPlanningProp::AdvTimeStop;
    // Written on a difference alone; otherwise each cycle would set the same value again.
    if (schedule->GetPropLong(id) != minutes) (void)schedule->SetPropLong(id, minutes);
}

void TNodRessPlanning::Process()
{
    // A link that is read on demand pushes nothing: the cycle reads the linked inputs as well.
    for (std::int32_t id : { P::AdvTimeStart, P::AdvTimeStop })
        if (TNod* input = ChildById(id)) FeedAdvanceTime(*input);
}

// Sorts changes by source: an anticipation input is fed to the schedule, a change of the schedule
// refreshes the outputs, and both stop here. Changes of the resource itself, of other nodes, or
// arriving while there is no schedule go to the base class.
void TNodRessPlanning::PropChanged(TNod& node)
{
    TNodPlanning* schedule = Schedule();
    if (&node != this && schedule != nullptr) {
        if (node.ID() == P::AdvTimeStart || node.ID() == P::AdvTimeStop) {
            FeedAdvanceTime(node);
            return;
        }
        if (&node == schedule) {
            PeriodChanged();
            return;
        }
    }
    TNodRess::PropChanged(node);
}

// Journals a switch between manual and automatic when `OneShotMA` is set. The text tells the
// direction, and the schedule's state text after the colon tells the period concerned.
void TNodRessPlanning::PlanningManualChanged(bool automatic)
{
    TNodPlanning* schedule = Schedule();
    if (!m_oneShotMA || schedule == nullptr) return;
    const std::int32_t text = automatic ? TPlanningText::AutomaticResume : TPlanningText::ForcingPeriod;
    (void)JournalWitnessEvent(
        TRessEventKind::Pulse, JrnlMode(), true, 0, IntlText(text) + ": " + schedule->StateText());
}

// Counterpart of the Create step in StateChanged, which starts with these inputs and outputs
// disabled: they follow the schedule's `Advance` from here on.
void TNodRessPlanning::PlanningAdvanceChanged(bool on)
{
    for (std::int32_t id : kAdvanceIO) (void)NodSetIOEnable(*this, id, on ? 1 : 0);
}

void TNodRessPlanning::PlanningAdvModeChanged()
{
    ChangedById(P::AdvIndex);
    ChangedById(P::AdvCaption);
    ChangedById(P::AdvValue);
}

// The id is one of this resource's children, not of the schedule's. An absent child, or one that
// is not an input, counts as not linked.
bool TNodRessPlanning::PlanningInputLinked(std::int32_t inputId)
{
    auto* input = ChildByIdOfClass(inputId, TNodPropIOIn::StaticClass());
    return input != nullptr && static_cast<TNodPropIOIn*>(input)->IsLinked();
}

// Builds the status text in up to three parts. With state text S and anticipated text A, a manual
// schedule that returns to automatic and has `Advance` set reads "Period: S (Manual, retour auto)
// (Période anticipée: A)", in the user's language; an automatic one without `Advance` is just
// "Period: S".
std::string TNodRessPlanning::GetValueText()
{
    TNodPlanning* schedule = Schedule();
    if (schedule == nullptr) return "---";
    std::string text = IntlText(TPlanningText::Period) + ": " + schedule->StateText();
    if (schedule->Manual() != kPlanningAutomatic) {
        text += " (" + IntlText(TPlanningText::Manual);
        if (schedule->ReturnAuto()) text += ", " + IntlText(TPlanningText::ReturnAutoShort);
        text += ")";
    }
    if (schedule->Advance())
        text += " (" + IntlText(TPlanningText::AnticipatedPeriod) + ": " + schedule->AdvText() + ")";
    return text;
}

// Fills 16 places: 13 for the caption, one for the colon and two for the period number. Accents
// are removed before cutting and padding, so the width is measured on the text that is shown.
std::string TNodRessPlanning::GetLabel16()
{
    constexpr std::size_t kCaptionWidth = 13;
    const std::string caption
        = StrPadRight(NodText::Cut(StrRemoveAccents(CaptionText()), kCaptionWidth), kCaptionWidth);
    TNodPlanning* schedule = Schedule();
    const std::string index = StrPadLeft(std::to_string(schedule != nullptr ? schedule->CurrentPeriod() : 0), 2);
    return caption + ":" + index;
}

void TNodRessPlanning::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TPlanningText::Planning;
    // Schedule() is not const because it may fill its cache; that cached pointer is all the cast
    // lets change here.
    auto* self = const_cast<TNodRessPlanning*>(this);
    if (TNodPlanning* schedule = self->Schedule(); schedule != nullptr && schedule->Advance()) {
        entry.width = 27;
        entry.height = 23;
    }
}

void TNodRessPlanning::WriteJournalSettings(THTMLPage& html, bool editable)
{
    TNodRess::WriteJournalSettings(html, editable);
    html.WriteSectionRowIntl(TPlanningText::OtherEvent);
    // These two rows edit the flags that PeriodChanged and PlanningManualChanged test before
    // writing to the journal.
    html.WriteChildFieldRowIntl(TPlanningText::OnPeriodTransition, P::OneShotMode);
    html.WriteChildFieldRowIntl(TPlanningText::OnAutoManual, P::OneShotMA);
}

void TNodRessPlanning::ForwardToSchedule(THTMLPage& html, std::string_view text, int code)
{
    TNodPlanning* schedule = Schedule();
    // Every posted code changes the schedule: only a POST of a user who may write it and command the resource.
    const THTMLRequest& request = html.Request();
    if (schedule == nullptr || !request.IsPostRequest() || !schedule->MayEdit(request) || !CanCommand(request)) return;
    // The names shift by one here: the posted code becomes the schedule's command, and CommandA
    // and CommandB become its code and control.
    schedule->OnWebCommand(html, text, code, html.CommandA(), html.CommandB());
}

void TNodRessPlanning::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    TNodRess::OnWebCommand(html, text, code);
    const std::int32_t tab = html.PageMode();
    // Codes are passed on from these two tabs alone, because a post from another tab is meant for
    // the resource and its number could also mean something to the schedule.
    if (tab == TRessPage::Status || tab == TRessPage::Parameters) ForwardToSchedule(html, text, code);
}

void TNodRessPlanning::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessPlanning::WriteCompactParams(THTMLPage& html)
{
    if (TNodPlanning* schedule = Schedule()) schedule->WriteCompact(html);
}

// Draws the Status and Parameters tabs from the schedule. Any other tab, a missing schedule, or a
// user below level 3 on Parameters ends in the base page.
void TNodRessPlanning::ParameterPage(THTMLPage& html)
{
    TNodPlanning* schedule = Schedule();
    const std::int32_t tab = html.PageMode();
    if (schedule != nullptr && tab == TRessPage::Status) {
        // A post that changed the plans has marked it dirty: the status says the period as it is now.
        schedule->Recompute();
        html.FormTableBegin(300, 23);
        html.WriteTextRow(HTMLIntlText(TPlanningText::Status), GetDisplayValue());
        html.TableEnd();
        html.Tag("<hr>");
        if (schedule->Advance()) {
            html.FormTableBegin(300, 23);
            schedule->WriteAdvanceTimes(html);
            html.TableEnd();
        }
        schedule->WriteEditor(html);
        return;
    }
    // The level is tested again although WriteExtraActions hides the tab, since a page can be
    // asked for by its mode without the tab being shown.
    if (schedule != nullptr && tab == TRessPage::Parameters && html.UserLevel() >= 3) {
        schedule->WriteParameters(html);
        return;
    }
    TNodRess::ParameterPage(html);
}

// ---- the kinds -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessPlanningQ::kProps[] = {
    NodProp(P::Index, "Index", TNodPlanningDay::StaticClass, kRessPropSaved).Io(6, 1),
};
// The kinds share the id `Index` and differ in the class of the child under it. Schedule() looks
// for the common TNodPlanning, so the base code serves them all.
DORVAN_NOD_CLASS_DEF(TNodRessPlanningQ, TNodRessPlanning, ClassInfo(1, 340, kDefaultIcon, TPlanningText::DailyPlanning))

constinit const TNodPropDecl TNodRessPlanningH::kProps[] = {
    NodProp(P::Index, "Index", TNodPlanningWeek::StaticClass, kRessPropSaved).Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessPlanningH, TNodRessPlanning, ClassInfo(1, 341, kDefaultIcon, TPlanningText::WeeklyPlanning))

constinit const TNodPropDecl TNodRessPlanningA::kProps[] = {
    NodProp(P::Index, "Index", TNodPlanningYear::StaticClass, kRessPropSaved).Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessPlanningA, TNodRessPlanning, ClassInfo(1, 351, kDefaultIcon, TPlanningText::YearlyPlanning))

TNodRessPlanningA::TNodRessPlanningA() { SetExtraTabTexts(TPlanningText::TabYears, TPlanningText::TabTypicalDays); }

// Posts from the yearly kind's own tabs and from Parameters skip the base resource's handling. The
// return matters: the base also forwards Parameters, so going on would apply such a post twice.
// Status is not listed and takes the base path.
void TNodRessPlanningA::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    const std::int32_t tab = html.PageMode();
    if (tab == TRessPage::Extra1 || tab == TRessPage::Extra2 || tab == TRessPage::Parameters || tab == kTabDays
        || tab == kTabCalendarAlone) {
        ForwardToSchedule(html, text, code);
        return;
    }
    TNodRessPlanning::OnWebCommand(html, text, code);
}

void TNodRessPlanningA::WriteExtraActions(THTMLPage& html)
{
    TNodRessPlanning::WriteExtraActions(html);
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TPlanningText::TabDays, this, 0, "", kTabDays);
}

void TNodRessPlanningA::ParameterPage(THTMLPage& html)
{
    // Schedule() checks for TNodPlanning and no more; this cast relies on the `Index` entry above
    // declaring TNodPlanningYear, so the two must change together.
    auto* schedule = static_cast<TNodPlanningYear*>(Schedule());
    const std::int32_t tab = html.PageMode();
    // Status is taken here before the base can draw it, so the yearly page has neither the base's
    // status line nor its Recompute() call. Parameters still falls through to the base.
    if (schedule != nullptr
        && (tab == TRessPage::Status || tab == TRessPage::Extra1 || tab == TRessPage::Extra2
            || tab == kTabCalendarAlone)) {
        schedule->WriteEditor(html);
        return;
    }
    if (schedule != nullptr && tab == kTabDays && html.UserLevel() >= 3) {
        schedule->WriteDayTypes(html);
        return;
    }
    TNodRessPlanning::ParameterPage(html);
}

// Registers the schedule nodes, then the three resource kinds, then the action and range classes.
// The shared base TNodRessPlanning is not registered here; a further kind declared in the manner
// of those above needs its own line.
void RegisterScheduleClasses(TNodClassRegistry& registry)
{
    RegisterPlanningClasses(registry);
    registry.Register(TNodRessPlanningQ::StaticClass());
    registry.Register(TNodRessPlanningH::StaticClass());
    registry.Register(TNodRessPlanningA::StaticClass());
    RegisterPlanningActionClasses(registry);
    RegisterPlanningRangesClasses(registry);
}

// ---- the sprite

const TNodClass* TNodRessPlanning::SpriteClass() const { return &TNodSpritePlanning::StaticClass(); }

// Ignores a sprite of another class. Without a schedule the sprite is still drawn, with empty
// texts, as automatic and in period 0.
void TNodRessPlanning::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    auto* own = sprite.As<TNodSpritePlanning>();
    if (own == nullptr) return;
    TNodPlanning* schedule = Schedule();
    const std::uint8_t manual = schedule != nullptr ? schedule->Manual() : kPlanningAutomatic;
    const int period = schedule != nullptr ? schedule->CurrentPeriod() : 0;
    own->PlanningSpriteDraw(html, CaptionText(), ValueText(), manual, period);
}
