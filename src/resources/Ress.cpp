/*
 * Runs the common life of a resource: on each tick it evaluates the function blocks under FNCT,
 * lets the class process its values, and carries the witness input through its delays into the
 * witness. UpdateStatus folds enabling, equipment, fault, witness and acknowledgement into one
 * status, and witness changes may become journal events. A pass that finds nothing pending puts
 * the resource to sleep; Wake, reached from the witness input, property changes, removed children
 * and newly attached blocks, makes it cycle again. The resource folder is told of names, listing
 * and fold changes. Texts, group rights, zone, sprite and journal source references complete the
 * resource.
 */
#include "resources/Ress.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLRequest.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Alarm.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_Chrono.h"
#include "resources/Ress_Consigne.h"
#include "resources/Ress_Counter.h"
#include "resources/Ress_DIY.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Journal.h"
#include "resources/Ress_LT.h"
#include "resources/Ress_ListTool.h"
#include "resources/Ress_Model.h"
#include "resources/Ress_SetPoint.h"
#include "resources/Ress_SnapShot.h"
#include "resources/Ress_View.h"
#include "resources/Sprite.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_WebActor.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <array>

namespace {

// Step in bytes between two prefetches of a span in FetchPlannedSpans; a step above the
// processor's line size would leave gaps.
constexpr std::uint32_t kCacheLine = 64;
// How many blocks ahead of its evaluation a block's memory is asked for: far enough for the fetches to overlap
// the evaluations before, near enough for a large folder not to push out what is about to be read.
constexpr std::size_t kFetchAhead = 4;

constexpr std::uint8_t kNotSaved = 0x97; // readable, neither written nor saved

constexpr std::int32_t kIconRess = kDefaultIcon;

// The status table: images of statuses 0 to 5 (those of 0 to 3 only with WAlarm), and their captions.
constexpr std::array<std::int32_t, 6> kStatusImages { 1613570, 1613713, 1613856, 1614009, 1614159, 1614302 };
// Indexed by status like the images, so both tables must keep the same order and length.
constexpr std::array<std::int32_t, 6> kStatusCaptions { TRessText::Status0, TRessText::Status1, TRessText::Status2,
    TRessText::Status3, TRessText::Status4, TRessText::Status5 };

// GetLabel16 both cuts and pads to this length, so its result has a fixed width.
constexpr std::size_t kLabel16 = 16;
// Applies to the whole reference when JrnlSourceURL builds it, and to the path alone when
// JrnlParseSourceURL reads it.
constexpr std::size_t kSourceUrlMax = 127;
constexpr std::size_t kSourceLabelMax = 63;
constexpr std::size_t kPropCaptionMax = 83;

// Whether a deadline of uptime seconds has been reached.
bool Reached(std::int32_t deadline, std::int32_t uptime) { return uptime >= deadline; }

} // namespace

constinit const TNodPropDecl TNodRessInfoLite::kProps[] = {
    NodProp(TRessInfoProp::URLInfo, "URLInfo", TNodPropString::StaticClass, kRessPropSaved),
    NodProp(TRessInfoProp::Note, "Note", TNodPropString::StaticClass, kRessPropSaved),
    NodProp(TRessInfoProp::Descriptor, "Descriptor", TNodPropString::StaticClass, kRessPropSaved),
    NodProp(TRessInfoProp::Syn, "Syn", TNodAlias::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodRessInfoLite, TNodFolder, ClassInfoFixed(0, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodRessBlock, TNodMajor, ClassInfoDefault(0, 0))

constinit const TNodPropDecl TNodRess::kProps[] = {
    NodProp(TRessProp::View, "View", TNodRViewRess::StaticClass, kRessPropSaved),
    NodProp(TRessProp::FNCT, "FNCT", TNodFolder::StaticClass, kRessPropSaved),
    NodProp(TRessProp::Title, "Title", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_title>()
        .Cut(63),
    NodProp(TRessProp::Group, "Group", TNodPropAttribSetGroupe::StaticClass, kRessPropSaved),
    NodProp(TRessProp::Equipment, "Equipment", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_equipment>()
        .Range(-1, 999),
    NodProp(TRessProp::Zone, "Zone", TNodAlias::StaticClass, kRessPropSaved),
    NodProp(TRessProp::Class, "Class", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_class>()
        .Range(-1, 9),
    NodProp(TRessProp::Jrnl, "Jrnl", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_jrnl>()
        .Range(0, 5),
    NodProp(TRessProp::JrnlZone, "JrnlZone", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_jrnlZone>()
        .Range(0, 2),
    NodProp(TRessProp::Witness, "Witness", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRess::m_witness>()
        .Set<&TNodRess::LoadWitness>()
        .Io(1, 1)
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::WUpDelay, "WUpDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wUpDelay>()
        .Range(0, kDelayMax)
        .When<&TNodRess::HasDelayProps>(),
    NodProp(TRessProp::WDownDelay, "WDownDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wDownDelay>()
        .Range(0, kDelayMax)
        .When<&TNodRess::HasDelayProps>(),
    NodProp(TRessProp::WInterfDelay, "WInterfDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wInterfDelay>()
        .Range(0, kDelayMax)
        .When<&TNodRess::HasDelayProps>(),
    NodProp(TRessProp::WAck, "WAck", TNodPropVirtualBoolean::StaticClass, kNotSaved)
        .Get<&TNodRess::m_wAck>()
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::WAlarm, "WAlarm", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wAlarm>()
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::WGroup, "WGroup", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wGroup>()
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::WZone, "WZone", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wZone>()
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::WEquipment, "WEquipment", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wEquipment>()
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::WHZone, "WHZone", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_wHZone>()
        .When<&TNodRess::HasWitnessProps>(),
    NodProp(TRessProp::StatusID, "StatusID", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRess::StatusValue>()
        .Io(4, 0),
    NodProp(TRessProp::Fault, "Fault", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRess::m_fault>()
        .Set<&TNodRess::WriteFault>()
        .Io(17, 0),
    NodProp(TRessProp::Synchro, "Synchro", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRess::m_synchro>()
        .Set<&TNodRess::WriteSynchro>()
        .Io(19, 0),
    NodProp(TRessProp::Info, "Info", TNodRessInfoLite::StaticClass, kRessPropSaved),
    NodProp(TRessProp::SpriteEnabled, "SpriteEnabled", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRess::m_spriteEnabled>(),
    NodProp(TRessProp::QNVarLabel, "QNVarLabel", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRess::QNVarLabelText>()
        .Set<&TNodRess::WriteQNVarLabel>(),
};
DORVAN_NOD_CLASS_DEF(TNodRess, TNodVarBoolean, ClassInfoFixed(1, 62, kIconRess, TRessText::Caption))

TNodRess::~TNodRess() = default;

// ---- life cycle ------------------------------------------------------------------------------------------

void TNodRess::StateChanged(TNodCommand kind)
{
    // Create and Start run the base class first and then the resource's own steps; Stop leaves the
    // folder before the base class stops the node.
    switch (kind) {
    case TNodCommand::Create:
        TNodVarBoolean::StateChanged(kind);
        // Acknowledged from the start: in alarm mode with no witness this gives Resting, where
        // false would give Disappeared.
        m_wAck = true;
        // A negative number means no label, which QNVarLabelText shows as an empty text.
        m_qnVarLabel = -1;
        m_value = true; // Enabled
        // A resource read from a saved tree starts in alarm mode (its saved value then says); one made at run
        // time does not.
        m_wAlarm = Root() != nullptr && Root()->Loading();
        // On by default only for classes that have a sprite; a saved value may change it before
        // Start.
        m_spriteEnabled = SpriteClass() != nullptr;
        // Made now, so that a saved tree's sprite settings meet their node when they are read.
        SyncSprite();
        // Minus one stands for no equipment, and UpdateStatus then ignores whether equipment is in
        // service.
        m_equipment = -1;
        // The witness is drawn but is no input of the diagram; status, fault and synchro are offered to links.
        (void)RessSetIOEnable(*this, TRessProp::Witness, false, 1, 1);
        if (auto* zone = static_cast<TNodAlias*>(ChildByIdOfClass(TRessProp::Zone, TNodAlias::StaticClass())))
            zone->SetTargetClass(TNodAttribZone::StaticClass());
        // Puts the class bit into the Group set now; Start does it again because saved Class and
        // Group values may have been read in between.
        RewriteClassBits();
        break;
    case TNodCommand::Start:
        TNodVarBoolean::StateChanged(kind);
        if (TNodFolderRessource* folder = ResourceFolder()) (void)folder->Register(*this);
        // A witness read from a saved tree is the one the resource had: it is not announced again.
        m_witnessInput = m_witness;
        // The full form sets the tick and calls OnActivationChanged even when m_active already
        // holds the computed value, since at the start neither has been brought in line with it.
        UpdateStatus(true);
        SyncSprite();
        RewriteClassBits();
        break;
    case TNodCommand::Tick:
        // A tick that still reaches an inactive resource does no work and takes it off the run
        // list.
        if (m_active)
            Cycle();
        else
            TickEnable(false);
        break;
    case TNodCommand::Stop:
        if (TNodFolderRessource* folder = ResourceFolder()) folder->Unregister(*this);
        TNodVarBoolean::StateChanged(kind);
        break;
    default:
        // The journal watches the sources of its events and forgets them when they go (kind 5).
        TNodVarBoolean::StateChanged(kind);
        break;
    }
}

void TNodRess::SetName(std::string_view name)
{
    // The base class takes the name first, so the folder is told once the change has been made.
    TNodVarBoolean::SetName(name);
    if (TNodFolderRessource* folder = ResourceFolder()) folder->NameChanged(*this);
}

// ---- status ----------------------------------------------------------------------------------------------

void TNodRess::UpdateStatus(bool full)
{
    // Equipment counts only when one is assigned. Enabled with equipment 12 out of service gives
    // inactive; enabled with equipment -1 stays active whatever the flag says.
    const bool candidate = Enabled() && (m_equipmentInService || m_equipment < 0);
    if (full || candidate != m_active) {
        m_active = candidate;
        // Out of the run list its delays stand still, as they always have; back in, its cycle takes them as
        // they were.
        if (!m_active) m_asleep = false;
        // The tick follows m_active before the class hears of the change, so OnActivationChanged
        // finds both already settled.
        TickEnable(m_active);
        OnActivationChanged();
    }
    // The order sets the priority: inactive hides a fault, and a fault hides the alarm. With none
    // of these and no WAlarm the status stays 0 whatever the witness. In alarm mode, a witness on
    // and not acknowledged is Appeared; if it then goes off it is Disappeared, and acknowledging
    // makes it Resting.
    std::uint8_t status = 0;
    if (!m_active)
        status = static_cast<std::uint8_t>(TRessStatus::Inactive);
    else if (m_fault)
        status = static_cast<std::uint8_t>(TRessStatus::Fault);
    else if (m_wAlarm)
        status = static_cast<std::uint8_t>(m_witness ? (m_wAck ? TRessStatus::Acknowledged : TRessStatus::Appeared)
                                                     : (m_wAck ? TRessStatus::Resting : TRessStatus::Disappeared));
    // Only a real change is announced, so callers may ask for an update freely without causing
    // needless notifications or fold work.
    if (status != m_status) {
        m_status = status;
        (void)ChangedById(TRessProp::StatusID);
        FoldChanged();
    }
}

// Called for what the folder's fold may depend on: the status, and the Equipment, Group, WGroup
// and WEquipment properties. Without a folder it does nothing.
void TNodRess::FoldChanged()
{
    if (TNodFolderRessource* folder = ResourceFolder()) folder->MarkFoldDirty();
}

// The flag is kept even when no equipment is assigned; assigning one later goes through
// PropChanged, which recomputes the status with it.
void TNodRess::SetEquipmentInService(bool on)
{
    if (on == m_equipmentInService) return;
    m_equipmentInService = on;
    UpdateStatus(false);
}

// Changes the acknowledgement only, not the witness: Appeared becomes Acknowledged and Disappeared
// becomes Resting.
void TNodRess::Acknowledge()
{
    if (m_wAck) return;
    m_wAck = true;
    (void)ChangedById(TRessProp::WAck);
    UpdateStatus(false);
}

// Records the wanted state and its date; IntegrateWitness later moves it into m_witness once the
// delays allow. Repeating the same state keeps the first date, and a date of 0 means the clock is
// read when the change takes effect.
void TNodRess::SetWitnessInputAt(bool state, std::uint32_t date)
{
    if (state == m_witnessInput) return;
    m_witnessInput = state;
    m_witnessInputDate = date;
    // Called while m_witness still holds the old state, so that LeaveSleep starts the delay that
    // belongs to the change just asked for.
    Wake();
}

void TNodRess::SetFault(bool on)
{
    if (on == m_fault) return;
    m_fault = on;
    (void)ChangedById(TRessProp::Fault);
    // Recomputed after the flag is set, because a fault outranks the alarm statuses and clearing
    // it must bring them back.
    UpdateStatus(false);
}

// No status update is needed here, since UpdateStatus does not read the synchro flag.
void TNodRess::SetSynchro(bool on)
{
    if (on == m_synchro) return;
    m_synchro = on;
    (void)ChangedById(TRessProp::Synchro);
}

void TNodRess::SetZoneAlarmInput(bool on)
{
    if (on == m_zoneAlarmInput) return;
    m_zoneAlarmInput = on;
    // Only the rising edge raises the pulse; when the input falls, a pulse not yet taken stays
    // pending. The witness's own appearance raises the same flag.
    if (on) m_appearedPulse = true;
}

// Reading clears the pulse, so several appearances between two calls count as one, and a second
// reader would find nothing.
bool TNodRess::TakeAppearedPulse()
{
    const bool pulse = m_appearedPulse;
    m_appearedPulse = false;
    return pulse;
}

std::int32_t TNodRess::GetStatusImage() const
{
    // Guards the table index: a status above 5 has no entry.
    if (m_status > 5) return 0;
    if (m_status < 4 && !m_wAlarm) return 0;
    return kStatusImages[m_status];
}

// Uses the same conditions as GetStatusImage, so that a status has a caption exactly when it has
// an image.
std::int32_t TNodRess::GetStatusCaption() const
{
    if (m_status > 5) return 0;
    if (m_status < 4 && !m_wAlarm) return 0;
    return kStatusCaptions[m_status];
}

// ---- the cycle -------------------------------------------------------------------------------------------

void TNodRess::Cycle()
{
    const std::int32_t uptime = Uptime();
    // Nothing runs while the kernel starts: the tick is not re-armed, so the next pass calls again.
    if (uptime < kStartUptime) return;
    // A tick may find the resource still marked asleep without Wake having been called; the
    // deadlines are brought up to date before anything below reads them.
    if (m_asleep) LeaveSleep();
    // The next pass is armed before the work, so that TickSleep at the end has the last word.
    TickIn(kCycleMs);
    // Remembered to notice a Wake called during this very pass: if the count goes from 7 to 8
    // while the blocks run, the pass does not end in sleep and the change is seen at the next one.
    const std::uint16_t changes = m_changes;
    // Blocks come first, then the class, then the witness, so that each step can use what the one
    // before it produced in the same pass.
    EvaluateFunctionBlocks();
    Process();
    // Either option alone switches the witness integration off, and a difference between witness
    // and input then no longer prevents sleep.
    const bool witness = !HasOption(TRessOption::NoWitnessProcessing) && !HasOption(TRessOption::NoWitness);
    if (witness) IntegrateWitness(uptime);
    // At rest: nothing changed, no block to evaluate, no witness delay running, and the class waits for
    // nothing but what it is told of.
    if (m_changes != changes || m_mayHaveBlocks || (witness && m_witness != m_witnessInput) || !ProcessSettled())
        return;
    // Marked before the tick is put to sleep, so that a later Wake knows it has deadlines to
    // restart and a tick to bring back.
    m_asleep = true;
    TickSleep();
}

void TNodRess::Wake()
{
    // Counted even while awake, because Cycle compares the count to decide whether it may sleep.
    ++m_changes;
    if (!m_asleep) return;
    // The deadlines are restarted before the tick resumes, so the next pass does not compare with
    // times left from before the sleep.
    LeaveSleep();
    TickWake();
}

void TNodRess::LeaveSleep()
{
    // Cleared first, so that a Wake reached from the steps below only counts and does not enter
    // here again.
    m_asleep = false;
    // Each skipped cycle found the witness equal to its input and set the integration deadline from its time.
    m_integrationDeadline = Uptime() + (m_witness ? m_wDownDelay : m_wUpDelay);
    RestartSettledTimers();
}

// Evaluates the blocks of FNCT in folder order from a plan that holds as long as the tree's path
// generation does not move. When an evaluation changes the structure, the plan is dropped and the
// rest is walked by place.
void TNodRess::EvaluateFunctionBlocks()
{
    const TNodRoot* root = Root();
    // A search that found no block need not be repeated until the tree's structure moves or a
    // block announces itself through TellResource.
    if (!m_mayHaveBlocks && (root == nullptr || root->PathGeneration() == m_noBlocksGeneration)) return;
    TNod* fnct = m_fnct.Get(*this, TRessProp::FNCT);
    bool found = false;
    // Without a root there is no generation to tell when a plan is out of date, so the folder is
    // walked directly.
    if (fnct != nullptr && root == nullptr) EvaluateFunctionBlocksFrom(*fnct, 0, found);
    if (fnct != nullptr && root != nullptr) {
        const std::uint64_t generation = root->PathGeneration();
        if (!m_planValid || m_planGeneration != generation) PlanFunctionBlocks(*fnct, generation);
        found = !m_plan.empty();
        // Primes the first blocks, after which each step asks for one more. With six blocks, 0 to
        // 3 are fetched here, evaluating block 0 fetches 4 and evaluating block 1 fetches 5.
        for (std::size_t i = 0; i < kFetchAhead && i < m_plan.size(); ++i) FetchPlannedSpans(i);
        for (std::size_t i = 0; i < m_plan.size(); ++i) {
            if (i + kFetchAhead < m_plan.size()) FetchPlannedSpans(i + kFetchAhead);
            // Pointer and place are copied before the evaluation, since the entry may be out of
            // date afterwards; from then on the block's address serves only for comparison.
            TNodRessBlock* block = m_plan[i].block;
            const std::size_t position = m_plan[i].position;
            block->Evaluate();
            // An evaluation that moved the tree's structure (freed, made or moved a node) leaves the plan
            // behind: the rest goes by place in the folder as it now is.
            if (root->PathGeneration() != generation) {
                // Forces a new plan at the next pass, because its block pointers and places may no
                // longer be right.
                m_planValid = false;
                TNod* now = m_fnct.Get(*this, TRessProp::FNCT);
                // If FNCT was replaced or removed, the remaining blocks are left for the next pass
                // instead of walking a folder that may be gone.
                if (now == fnct) EvaluateFunctionBlocksFrom(*now, PlaceAfter(*now, *block, position), found);
                break;
            }
        }
    }
    // While this stays true, Cycle does not let the resource sleep, because blocks must be
    // evaluated on every pass.
    m_mayHaveBlocks = found;
    // Read again here, not taken from the start of the pass, so that the empty result is tied to
    // the structure as it now stands.
    if (!found && root != nullptr) m_noBlocksGeneration = root->PathGeneration();
}

void TNodRess::FetchPlannedSpans(std::size_t n) const
{
    // A block's spans run from the end of the previous block's to its own end: with ends 2 and 5,
    // block 1 has spans 2, 3 and 4.
    const std::size_t begin = n == 0 ? 0 : m_plan[n - 1].spansEnd;
    for (std::size_t i = begin; i < m_plan[n].spansEnd; ++i) {
        const auto* at = static_cast<const char*>(m_planSpans[i].at);
        // One request per step of 64 bytes: a span of 150 bytes is asked for at offsets 0, 64 and
        // 128.
        for (std::uint32_t offset = 0; offset < m_planSpans[i].bytes; offset += kCacheLine)
            __builtin_prefetch(at + offset);
    }
}

// Gives the zero-based place at which to go on after a block, while ChildAt counts from 1. If a
// sibling before a block at place 2 was freed, the block is found at 1 and the walk goes on at 2.
std::size_t TNodRess::PlaceAfter(TNod& fnct, const TNod& block, std::size_t position)
{
    // The block may be gone: it is compared, never read.
    for (std::size_t i = 0; i < fnct.ChildCount(); ++i)
        if (fnct.ChildAt(static_cast<int>(i) + 1) == &block) return i + 1;
    // For a block freed at place 2, the next sibling now stands at 2, so the same place is the one
    // to evaluate next.
    return position; // freed or moved away: those after it came down into its place
}

void TNodRess::EvaluateFunctionBlocksFrom(TNod& fnct, std::size_t position, bool& found)
{
    // By place, the count read at each step, so that the walk never reaches a freed node. An evaluation that
    // moves the structure (frees a sibling, makes one, moves one) has the walk go on after the block just
    // evaluated, wherever it now stands: a sibling freed or moved before it makes no block skipped nor
    // evaluated again (one moved from before it to after it is, as any block after it).
    const TNodRoot* root = Root();
    std::size_t i = position;
    while (i < fnct.ChildCount()) {
        TNod* child = fnct.ChildAt(static_cast<int>(i) + 1);
        // Other kinds of children may stand in the folder; they are passed over but still take up
        // a place.
        if (!child->IsOfClass(TNodRessBlock::StaticClass())) {
            ++i;
            continue;
        }
        found = true;
        // Without a root both checks count as unchanged, and the walk simply goes on to the next
        // place.
        const std::uint64_t generation = root != nullptr ? root->PathGeneration() : 0;
        static_cast<TNodRessBlock*>(child)->Evaluate();
        if (root == nullptr || root->PathGeneration() == generation) {
            ++i;
            continue;
        }
        // Asked through this resource before the folder is used again, because the evaluation may
        // have freed it.
        if (m_fnct.Get(*this, TRessProp::FNCT) != &fnct) return; // the folder itself went
        // The child may be freed by now; PlaceAfter compares its address without reading it.
        i = PlaceAfter(fnct, *child, i);
    }
}

// Rebuilds the plan from the folder's present children. The generation is the one read before
// planning, and any later difference from it makes the plan stale.
void TNodRess::PlanFunctionBlocks(TNod& fnct, std::uint64_t generation)
{
    m_plan.clear();
    m_planSpans.clear();
    for (std::size_t i = 0; i < fnct.ChildCount(); ++i) {
        TNod* child = fnct.ChildAt(static_cast<int>(i) + 1);
        if (!child->IsOfClass(TNodRessBlock::StaticClass())) continue;
        auto* block = static_cast<TNodRessBlock*>(child);
        // The block appends its spans before its entry is made, so the list's size just after is
        // the end of that block's part.
        block->HotSpans(m_planSpans);
        // The place counts all children, not only blocks, because PlaceAfter and the walk work
        // with places in the folder.
        m_plan.push_back({ block, i, m_planSpans.size() });
    }
    m_planGeneration = generation;
    m_planValid = true;
}

void TNodRess::ChildRemoved(TNod& child)
{
    // An input that goes reads as nothing from now on.
    Wake();
    // The cached FNCT lookup must not keep a node that is leaving; this comes before the base
    // class handles the removal.
    m_fnct.Forget(child);
    TNodVarBoolean::ChildRemoved(child);
}

void TNodRessBlock::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    // Told after the base class has handled the start; other commands do not concern the resource.
    if (kind == TNodCommand::Start) TellResource();
}

void TNodRessBlock::MovedIn()
{
    // A block moved into a resource's FNCT does not start again: it tells its new resource all the same.
    TellResource();
}

// Acts only when the block stands directly in a folder with the FNCT identifier whose parent is a
// resource; anywhere else it does nothing.
void TNodRessBlock::TellResource()
{
    TNod* folder = Parent();
    TNod* owner = folder != nullptr ? folder->Parent() : nullptr;
    auto* ress = owner != nullptr ? owner->As<TNodRess>() : nullptr;
    if (ress != nullptr && folder->ID() == TRessProp::FNCT) {
        // Lifts the early return of EvaluateFunctionBlocks; Wake is needed as well, because a
        // sleeping resource would not look at its blocks.
        ress->m_mayHaveBlocks = true;
        ress->Wake();
    }
}

// Moves the input into the witness once it has differed for long enough. With an up delay of 5 and
// both last equal at uptime 100, an input that comes on and stays on takes effect at 105; if it
// falls back before, the next pass sets a new deadline and nothing is announced.
void TNodRess::IntegrateWitness(std::int32_t uptime)
{
    if (m_witness == m_witnessInput) {
        // Renewed on each pass while both agree. The delay is that of the next possible change:
        // the down delay while the witness is on, the up delay while it is off.
        m_integrationDeadline = uptime + (m_witness ? m_wDownDelay : m_wUpDelay);
        return;
    }
    if (!Reached(m_integrationDeadline, uptime)) return;
    // The deadline is left as it is, so a difference still present when the zone returns is no
    // longer held by the up or down delay.
    if (m_wHZone && !IsZoneInService()) return; // frozen while the zone is out of service
    // With a delay of 10, an appearance at 100 sets the bounce deadline to 110. If the witness
    // goes off at 103 and on again at 106, that is before 110, so the lock is set with a deadline
    // of 116; a disappearance wanted at 108 then waits until 116.
    if (m_wInterfDelay > 0) {
        if (m_bounceLock) {
            if (m_witnessInput) m_bounceDeadline = uptime + m_wInterfDelay;
            if (!Reached(m_bounceDeadline, uptime)) return;
            m_bounceLock = false;
        } else if (m_witnessInput) {
            // An appearance that follows the previous one within the delay holds the next disappearance.
            if (!Reached(m_bounceDeadline, uptime)) m_bounceLock = true;
            m_bounceDeadline = uptime + m_wInterfDelay;
        }
    }
    m_witness = m_witnessInput;
    // The date given with the input wins over the clock, so a change can carry the time it really
    // happened, not the end of its delay.
    const std::uint32_t date = m_witnessInputDate != 0 ? m_witnessInputDate : static_cast<std::uint32_t>(Now());
    if (m_witness)
        m_lastAppearance = std::max(m_lastAppearance, date);
    else
        m_lastDisappearance = std::max(m_lastDisappearance, date);
    // A date serves one change only; the next one without its own date takes the clock.
    m_witnessInputDate = 0;
    // Remembers whether the acknowledgement really went from true to false, so that WAck is
    // announced only then.
    bool ackFell = false;
    if (m_witness) {
        m_appearedPulse = true;
        if (m_wAlarm) {
            ackFell = m_wAck;
            m_wAck = false;
        } else {
            // Without alarm mode an appearance counts as acknowledged at once, so nothing is left
            // to acknowledge from it if WAlarm is switched on later.
            m_wAck = true;
        }
    }
    (void)ChangedById(TRessProp::Witness);
    // Announced after all the fields are set, so that whoever reacts finds witness, dates and
    // acknowledgement in agreement.
    if (ackFell) (void)ChangedById(TRessProp::WAck);
    // The status follows a disappearance too, which leaves the acknowledgement alone: an alarm not
    // yet acknowledged then shows as Disappeared.
    UpdateStatus(false);
    if (!HasOption(TRessOption::NoWitnessEvent))
        (void)JournalWitnessEvent(m_witness ? TRessEventKind::Appearance : TRessEventKind::Disappearance, m_jrnl, false,
            0, GetDisplayValue());
}

// ---- journal ---------------------------------------------------------------------------------------------

namespace {

// The record of a resource's event, filled as far as the resource knows it.
TRessEvent MakeEvent(TNodRess& ress, std::uint8_t kind, std::uint32_t date, std::string_view text, bool diffuse)
{
    // Texts are cut to the lengths of the record's fields. A date of 0 becomes the root's local
    // clock, or stays 0 without a root.
    TRessEvent event;
    event.dateOrg
        = date != 0 ? date : static_cast<std::uint32_t>(ress.Root() != nullptr ? ress.Root()->ClockLocal() : 0);
    event.site = NodText::Cut(RessSiteLabel(ress), 63);
    event.caption = NodText::Cut(ress.GetCaption(), 63);
    // An empty text stands for the resource's present display value.
    event.state = NodText::Cut(text.empty() ? ress.GetDisplayValue() : std::string(text), 255);
    event.kind = kind;
    event.groups = ress.GetAttribSet();
    // An equipment number is recorded only when the folder exists and holds it: number 25 in a
    // folder of 20 is recorded as -1, like no equipment.
    const TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(&ress);
    event.equipment = equipment != nullptr && ress.Equipment() >= 0 && ress.Equipment() < equipment->Count()
        ? ress.Equipment()
        : std::int16_t { -1 };
    event.zonePath = NodText::Cut(ress.GetZonePath(), 127);
    event.eventClass = ress.ClassNumber();
    event.diffuse = diffuse;
    event.toDo = std::string(1, ress.GetStateChar());
    return event;
}

} // namespace

// Passes an event through the resource's options and journal mode and returns what RessPostEvent
// gives, or 0 when a rule holds it back. The rules may turn an appearance into a pulse before it
// is posted.
std::int32_t TNodRess::JournalWitnessEvent(
    std::uint8_t kind, std::int8_t mode, bool always, std::uint32_t date, std::string_view text)
{
    if (HasOption(TRessOption::NoJournal) || !m_active || !RessJournalExists(*this)) return 0;
    // The always flag lifts only the rule that mode 0 records nothing; the other conditions still
    // apply.
    if ((!always && mode == 0) || kind == 0 || State() != TNodState::Running) return 0;
    // Setting 1 records only while the zone is in service, setting 2 only while it is out. A
    // resource without a zone counts as in service, so setting 2 records nothing for it.
    if (m_jrnlZone == 1 && !IsZoneInService()) return 0;
    if (m_jrnlZone == 2 && IsZoneInService()) return 0;
    // This option takes precedence over the mode: appearances and pulses are recorded as pulses,
    // and all other kinds are dropped.
    if (HasOption(TRessOption::PulseJournal)) {
        if (kind != TRessEventKind::Pulse && kind != TRessEventKind::Appearance) return 0;
        kind = TRessEventKind::Pulse;
    } else if (mode == 1 || mode == 2) {
        // Modes 1 and 2 record one event per occurrence: the disappearance is dropped and the
        // appearance becomes a pulse. In mode 2 that pulse is also diffused, in mode 1 it is not.
        if (kind == TRessEventKind::Disappearance) return 0;
        if (kind == TRessEventKind::Appearance) kind = TRessEventKind::Pulse;
    }
    // Mode 4 diffuses appearances only; the original kind tells which this was.
    bool diffuse = (mode == 2 || mode == 4 || mode == 5) && kind != TRessEventKind::System;
    // In mode 4 a disappearance is still recorded, only not diffused; mode 5 diffuses both.
    if (mode == 4 && kind == TRessEventKind::Disappearance) diffuse = false;
    return RessPostEvent(*this, MakeEvent(*this, kind, date, text, diffuse));
}

// For events other than the witness's: the journal mode, the zone setting and the active state are
// not consulted. The identifier is 0 whenever nothing was posted, and a System event is not
// diffused even if asked.
bool TNodRess::JournalEvent(std::uint8_t kind, std::string_view text, std::int32_t& id, bool diffuse)
{
    id = 0;
    if (kind == 0 || !RessJournalExists(*this) || State() != TNodState::Running) return false;
    id = RessPostEvent(*this, MakeEvent(*this, kind, 0, text, diffuse && kind != TRessEventKind::System));
    return id != 0;
}

// ---- values and texts ------------------------------------------------------------------------------------

std::string TNodRess::GetDisplayValue()
{
    std::string text = GetValueText();
    // The marks around the value are the fault frame: a value of 12 in fault is given as ##12##,
    // unless the class opts out.
    if (m_fault && !HasOption(TRessOption::NoFaultFrame)) return "##" + text + "##";
    return text;
}

std::string TNodRess::GetLabel16()
{
    // Accents are removed first, then the text is cut, then padded, so the length is settled on
    // the final characters.
    return StrPadRight(NodText::Cut(StrRemoveAccents(GetDisplayValue()), kLabel16), kLabel16);
}

std::string TNodRess::GetStateLine(int kind)
{
    // Any kind but 0 gives just the witness as one letter; kind 0 gives the state character, a tab
    // and the fixed-width label.
    if (kind != 0) return m_witness ? "A" : "I";
    return std::string(1, GetStateChar()) + "\t" + GetLabel16();
}

std::string TNodRess::GetCaption() const
{
    // A title wins over the node's name, so the name shows only while no title is set.
    if (!m_title.empty()) return m_title;
    return NodText::Cut(GetName(), kNodCaptionMax);
}

std::string TNodRess::GetPropCaption(std::int32_t id) const
{
    if (id < 1) return TNodVarBoolean::GetPropCaption(id);
    TNod* child = const_cast<TNodRess*>(this)->ChildById(id);
    // A child's present name is preferred to the declared one, which serves when the property has
    // no node. A resource captioned Boiler gives Boiler.Fault for its Fault property.
    return NodText::Cut(GetCaption() + "." + (child != nullptr ? child->GetName() : GetPropName(id)), kPropCaptionMax);
}

std::string TNodRess::QNVarLabelText() const
{
    if (m_qnVarLabel < 0) return {};
    // Padded to three digits, so number 7 reads R007.
    return "R" + IntToStrZero(m_qnVarLabel, 3);
}

void TNodRess::WriteQNVarLabel(const QodValue& value)
{
    const std::string digits = StrKeepNumeric(QodValueToText(value));
    // Accepts the form that QNVarLabelText writes: R007 gives 7. A text without digits gives -1,
    // which clears the label, and 1500 is held to 999.
    const std::int16_t number
        = digits.empty() ? std::int16_t { -1 } : static_cast<std::int16_t>(IntClamp(StrToIntS(digits), -1, 999));
    (void)UpdateShort(TRessProp::QNVarLabel, number, m_qnVarLabel);
}

// The witness is the resource's own: pages and links cannot write it, but a saved tree gives it back.
bool TNodRess::LoadWitness(const QodValue& value)
{
    // Outside loading the write is refused, so the witness otherwise changes only through its
    // input and delays.
    if (Root() == nullptr || !Root()->Loading()) return false;
    m_witness = QodGetBool(value);
    return true;
}

// Goes through SetFault, so that a written fault is announced and updates the status like one set
// by the program.
void TNodRess::WriteFault(const QodValue& value) { SetFault(QodGetBool(value)); }
void TNodRess::WriteSynchro(const QodValue& value) { SetSynchro(QodGetBool(value)); }

void TNodRess::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    // Read from the node's actual class, so a derived resource shows its own icon, caption and
    // code without filling them in itself.
    const TNodClassInfo& info = Class().Info();
    entry.image = kDefaultImage;
    entry.icon = info.icon;
    entry.width = 20;
    entry.height = 20;
    entry.caption = info.caption;
    entry.code = info.code;
    entry.family = 0;
}

std::int32_t TNodRess::GetPicture() const
{
    TRessCatalogEntry entry;
    // Takes the image from the catalogue entry, so that the picture and the catalogue agree.
    FillCatalogEntry(entry);
    return entry.image;
}

// ---- groups, rights and zone -----------------------------------------------------------------------------

TAttribSet TNodRess::GetAttribSet()
{
    TNod* group = ChildById(TRessProp::Group);
    // With no Group node the set is empty and meets no user's groups, which leaves the resource to
    // levels 3 and above.
    if (group == nullptr) return TAttribSet {};
    return AttribSetDefinedGroups(group);
}

void TNodRess::RewriteClassBits()
{
    auto* group = static_cast<TNodPropAttribSet*>(ChildByIdOfClass(TRessProp::Group, TNodPropAttribSet::StaticClass()));
    if (group == nullptr) return;
    TAttribSet set = AttribSetDefinedGroups(group);
    // All class bits are cleared before one is set; otherwise changing the class from 2 to 5 would
    // leave the resource in both class groups.
    for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) (void)AttribSetPut(set, id, false);
    // Class 2 sets the bit kClassGroupFirst + 2; class -1 sets none.
    if (m_class >= 0) (void)AttribSetPut(set, kClassGroupFirst + m_class, true);
    (void)group->Assign(set);
}

// A null user or a missing set gives an empty set, so callers need not test for either.
TAttribSet RessUserSet(TNod* user, std::int32_t setId)
{
    TNod* child = user != nullptr ? user->ChildByIdOfClass(setId, TNodPropAttribSet::StaticClass()) : nullptr;
    return child != nullptr ? static_cast<TNodPropAttribSet*>(child)->Set() : TAttribSet {};
}

namespace {

bool UserSetMeets(TNodUser* user, std::int32_t setId, const TAttribSet& groups)
{
    // One group in common is enough; without a user the answer is no.
    return user != nullptr && AttribSetIntersects(RessUserSet(user, setId), groups);
}

} // namespace

bool TNodRess::CanView(std::uint8_t level, TNodUser* user)
{
    // Levels 3 and above see everything; lower levels depend on the user's view groups alone.
    if (level >= 3) return true;
    return UserSetMeets(user, TUserProp::GroupView, GetAttribSet());
}

bool TNodRess::CanCommand(std::uint8_t level, TNodUser* user)
{
    if (level >= 3) return true;
    // Commands ask for level 2 as well as a shared command group, so a user of level 1 may see a
    // resource without being able to act on it.
    return level >= 2 && UserSetMeets(user, TUserProp::GroupCmd, GetAttribSet());
}

bool TNodRess::CanView(const THTMLRequest& request) { return CanView(request.UserLevel(), WebUser()); }

bool TNodRess::CanCommand(const THTMLRequest& request) { return CanCommand(request.UserLevel(), WebUser()); }

void TNodRess::WriteWebActor(TWebActorContext& actor)
{
    actor.isResource = true;
    if (actor.html != nullptr) {
        const bool drawing = actor.op == TWebActorOp::Render || actor.op == TWebActorOp::RefreshValue;
        // Returns before the synoptic writer is called, so nothing of the resource is drawn. Other
        // operations go on with the modify flag adjusted below.
        if (drawing && !CanView(actor.html->Request())) return;
        // The flag is only lowered here: an actor that was not modifiable stays so even for a user
        // with command rights.
        if (!CanCommand(actor.html->Request())) actor.modify = false;
    }
    // The function is empty while no synoptics folder has installed it, and calling an empty
    // std::function throws.
    if (ResourcesContext().synopticNodActor) ResourcesContext().synopticNodActor(actor);
}

TNodAttribZone* TNodRess::GetZone()
{
    TNod* alias = ChildById(TRessProp::Zone);
    if (alias == nullptr) return nullptr;
    TNod* target = AliasFinalTarget(alias);
    // Null when the alias is absent, leads nowhere or ends at a node that is not a zone, so
    // callers treat all three as no zone.
    return target != nullptr ? target->As<TNodAttribZone>() : nullptr;
}

bool TNodRess::IsZoneInService()
{
    TNodAttribZone* zone = GetZone();
    // No zone counts as in service, so WHZone does not freeze the witness of a resource without a
    // zone.
    return zone == nullptr || zone->InService();
}

std::string TNodRess::GetZonePath()
{
    TNodAttribZone* zone = GetZone();
    return zone != nullptr ? zone->GetRootPath() : std::string();
}

void TNodRess::SyncSprite()
{
    // Three outcomes: enabled with a sprite class makes the node if it is missing, disabled
    // deletes it, and enabled without a sprite class changes nothing.
    const TNodClass* sprite = SpriteClass();
    if (m_spriteEnabled && sprite != nullptr) {
        if (ChildById(TRessProp::Sprite) == nullptr) {
            TNod* made = AddPropNamed(TRessProp::Sprite, *sprite, kRessPropSaved, "Sprite");
            // A running resource has already passed its own Start, so a sprite made now must be
            // started here.
            if (made != nullptr && State() == TNodState::Running) made->Command(TNodCommand::Start);
        }
    } else if (!m_spriteEnabled) {
        if (TNod* existing = ChildById(TRessProp::Sprite)) (void)DeleteChild(existing);
    }
}

TNodSprite* TNodRess::Sprite()
{
    TNod* child = ChildByIdOfClass(TRessProp::Sprite, TNodSprite::StaticClass());
    return child != nullptr ? static_cast<TNodSprite*>(child) : nullptr;
}

void TNodRess::WriteGraph(THTMLPage& html, int kind)
{
    // Only kind 0 gets the placeholder; other kinds write nothing.
    if (kind != 0) return;
    html.WriteLibImageAlt(kDefaultImage, IntlText(TRessText::NoGraphic));
    html.Tag("<span class=\"WNoGraphic\">").Text(IntlText(TRessText::NoGraphic)).Tag("</span>");
}

void TNodRess::WriteSpriteOrValue(THTMLPage& html)
{
    // The sprite draws the value when there is one; otherwise the display value is written, with
    // its fault marks.
    if (TNodSprite* sprite = Sprite()) {
        WriteSpriteValue(html, *sprite);
        return;
    }
    html.WriteStyledText(GetDisplayValue(), true, true);
}

// ---- node operations -------------------------------------------------------------------------------------

void TNodRess::Duplicated(TNod& source)
{
    TNodVarBoolean::Duplicated(source);
    if (auto* original = source.As<TNodRess>()) {
        // Built from the caption, so an untitled original passes on its name: Pump gives Pump+. At
        // the full caption length the plus sign is cut off again.
        const std::string title = NodText::Cut(original->GetCaption() + "+", kNodCaptionMax);
        (void)UpdateStr(TRessProp::Title, title, kNodCaptionMax, m_title);
    }
    (void)MoveAfter(&source);
}

void TNodRess::PropChanged(TNod& node)
{
    // Comes before any sorting by property, because any change may be something a sleeping
    // resource was waiting for.
    Wake();
    if (&node == this) {
        // Which resources the lists show.
        if (TNodFolderRessource* folder = ResourceFolder()) folder->ListingChanged();
        UpdateStatus(false); // Enabled
        TNodVarBoolean::PropChanged(node);
        return;
    }
    // The identifiers below have their meaning only for direct children; a deeper node with the
    // same number must not be taken for one of them.
    if (node.Parent() != this) return TNodVarBoolean::PropChanged(node);
    // Properties handled here do not go on to the base class; only the others do.
    switch (node.ID()) {
    case TRessProp::Equipment:
        FoldChanged();
        // Gaining or losing equipment decides whether the in-service flag counts, so the active
        // state may change.
        UpdateStatus(false);
        break;
    case TRessProp::WAlarm:
        UpdateStatus(false);
        break;
    case TRessProp::Group:
        // Who sees the resource in the status lists.
        if (TNodFolderRessource* folder = ResourceFolder()) folder->ListingChanged();
        FoldChanged();
        break;
    case TRessProp::WGroup:
    case TRessProp::WEquipment:
        FoldChanged();
        break;
    case TRessProp::Class:
        RewriteClassBits();
        break;
    case TRessProp::SpriteEnabled:
        // Makes or deletes the sprite node at once, without waiting for the next start.
        SyncSprite();
        break;
    case TRessProp::Title:
        // The trace of the first trace block of FNCT rewrites its file header here once traces exist.
        break;
    default:
        TNodVarBoolean::PropChanged(node);
        break;
    }
}

// ---- journal references ----------------------------------------------------------------------------------

std::string JrnlSourceURL(const TNod* node, int number, std::string_view label)
{
    // Writes the form that JrnlParseSourceURL reads: the URL, then for number 7 and label Start
    // the ending ?7&Start. The cut applies to the whole text, so a long label loses its end first.
    // A null node gives an empty text, which the parser reports as false.
    if (node == nullptr) return {};
    return NodText::Cut(node->GetURL() + "?" + std::to_string(number) + "&" + std::string(label), kSourceUrlMax);
}

// An empty text gives an empty path and label, number 999 and false. Otherwise the path is the part before
// "?"; after "?", the number is the part before "&" (clamped to 0..999) and the label the part after it;
// without "?", the number and label are those of the resource the path names below the journal (its
// QNVarLabel clamped to 0..65535, its caption), else 0 and empty.
bool JrnlParseSourceURL(std::string_view text, std::string& path, std::int32_t& number, std::string& label)
{
    path.clear();
    label.clear();
    if (text.empty()) {
        number = 999;
        return false;
    }
    const std::size_t question = text.find('?');
    // Without a question mark the search gives npos, and substr then takes the whole text as the
    // path.
    path = NodText::Cut(text.substr(0, question), kSourceUrlMax);
    number = 0;
    // A question mark at the very end counts as no number, so the resource is looked up as if it
    // were absent.
    if (question != std::string_view::npos && question + 1 < text.size()) {
        const std::string_view rest = text.substr(question + 1);
        const std::size_t amp = rest.find('&');
        // For A/B?12&Start the number is 12 and the label Start; for A/B?1500 the number is held
        // to 999 and the label stays empty.
        number = IntClamp(StrToIntS(rest.substr(0, amp)), 0, 999);
        if (amp != std::string_view::npos) label = NodText::Cut(rest.substr(amp + 1), kSourceLabelMax);
        return true;
    }
    // When no resource answers to the path, the number stays 0 and the label empty, and the result
    // is still true.
    if (TNodRess* ress = RessFromJournalPath(StrUrlToPath(path))) {
        number = IntClamp(ress->QNVarNumber(), 0, 65535);
        label = NodText::Cut(ress->GetCaption(), kSourceLabelMax);
    }
    return true;
}

void RegisterRessClasses(TNodClassRegistry& registry)
{
    // The common class is registered first, then each family through its own function; a new
    // family needs its call here.
    registry.Register(TNodRess::StaticClass());
    RegisterRessFolderClasses(registry);
    RegisterRessBasicClasses(registry);
    RegisterRessDIYClasses(registry);
    RegisterRessCounterClasses(registry);
    RegisterRessChronoClasses(registry);
    RegisterRessSetPointClasses(registry);
    RegisterRessLTClasses(registry);
    RegisterRessSetPointTableClasses(registry);
    RegisterRessAlarmClasses(registry);
    RegisterRessSnapShotClasses(registry);
    RegisterRessBilanClasses(registry);
    RegisterRessListClasses(registry);
    RegisterRessModelClasses(registry);
}
