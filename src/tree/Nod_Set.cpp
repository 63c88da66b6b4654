/*
 * Keeps ordered lists of tree nodes by subscribing to them, and fills or empties those lists by
 * path, by copy or by a search over the tree. Add and Remove ask a node to subscribe or
 * unsubscribe; the list itself changes when the notice comes back through NodNotify, which keeps
 * m_members and m_index in step. A tick first applies a loaded list, then runs one step of the
 * current action, and m_scanPosition carries an unfinished search to the next tick. The folder
 * enters itself in the tree's context, where a search looks up the view that resource filters
 * need.
 */
#include "tree/Nod_Set.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

DORVAN_NOD_CLASS_DEF(TNodFolderSet, TNodMajor, ClassInfo(0, 0, 2143600, TAttribText::FileOfSets))

namespace {

// Saved properties and commands differ in the single bit 0x10 (0xB7 against 0xA7); Add, Sub and
// Clear go without it.
constexpr std::uint8_t kSavedFlags = 0xB7;
constexpr std::uint8_t kCommandFlags = 0xA7;
// CreateSet and DuplicateSet cut to this length too, so the title they pass already fits the limit
// declared for the property.
constexpr std::size_t kTitleMax = 63;
constexpr std::size_t kRootMax = 127;
constexpr std::size_t kLabelMax = 255;
constexpr std::size_t kLineMax = 255;

TAttribPageWriter* PagesOf(const TNod& node)
{
    const TTreeContext* context = node.TreeContext();
    return context != nullptr ? context->AttribPages() : nullptr;
}

} // namespace

// The four switches share ReadFlag and WriteFlag, which tell them apart by id, so a new switch
// also needs its case in FlagField. The group, class and equipment filters have no accessor: they
// are child nodes, and StateChanged looks up pointers to them at Create.
constinit const TNodPropDecl TNodSet::kProps[] = {
    NodProp(kPropTitle, "Title", TNodPropVirtualString::StaticClass, kSavedFlags)
        .Member<&TNodSet::m_title>()
        .Cut(kTitleMax),
    NodProp(kPropUseIE, "UseIE", TNodPropVirtualBoolean::StaticClass, kSavedFlags)
        .Get<&TNodSet::ReadFlag>()
        .Set<&TNodSet::WriteFlag>(),
    NodProp(kPropUsePPC, "UsePPC", TNodPropVirtualBoolean::StaticClass, kSavedFlags)
        .Get<&TNodSet::ReadFlag>()
        .Set<&TNodSet::WriteFlag>(),
    NodProp(kPropUseProcess, "UseProcess", TNodPropVirtualBoolean::StaticClass, kSavedFlags)
        .Get<&TNodSet::ReadFlag>()
        .Set<&TNodSet::WriteFlag>(),
    NodProp(kPropList, "List", TNodPropVirtualBLOB::StaticClass, kSavedFlags)
        .Get<&TNodSet::ReadList>()
        .Set<&TNodSet::WriteList>(),
    // Add and Sub are commands: they read empty, and a path written adds or removes its node.
    NodProp(kPropAdd, "Add", TNodPropVirtualPath::StaticClass, kCommandFlags)
        .Get<&TNodSet::NoPath>()
        .Set<&TNodSet::WritePath>(),
    NodProp(kPropSub, "Sub", TNodPropVirtualPath::StaticClass, kCommandFlags)
        .Get<&TNodSet::NoPath>()
        .Set<&TNodSet::WritePath>(),
    NodProp(kPropClear, "Clear", TNodPropProcedure::StaticClass, kCommandFlags),
    NodProp(kPropAction, "Action", TNodPropVirtualSmall::StaticClass, kSavedFlags)
        .Get<&TNodSet::ActionNumber>()
        .Set<&TNodSet::WriteAction>(),
    NodProp(kPropFilterRoot, "FilterRoot", TNodPropVirtualPath::StaticClass, kSavedFlags)
        .Member<&TNodSet::m_filterRoot>()
        .Cut(kRootMax),
    NodProp(kPropFilterClass, "FilterQODClass", TNodPropVirtualLong::StaticClass, kSavedFlags)
        .Member<&TNodSet::m_filterClass>(),
    NodProp(kPropFilterLabel, "FilterLibelle", TNodPropVirtualString::StaticClass, kSavedFlags)
        .Member<&TNodSet::m_filterLabel>()
        .Cut(kLabelMax),
    NodProp(kPropFilterRessOnly, "FilterRessOnly", TNodPropVirtualBoolean::StaticClass, kSavedFlags)
        .Get<&TNodSet::ReadFlag>()
        .Set<&TNodSet::WriteFlag>(),
    NodProp(kPropFilterRessEnabled, "FilterRessEnabled", TNodPropVirtualSmall::StaticClass, kSavedFlags)
        .Member<&TNodSet::m_ressEnabled>()
        .Range(-1, 1),
    NodProp(kPropFilterGroup, "FilterGroup", TNodPropAttribSetGroupe::StaticClass, kSavedFlags),
    NodProp(kPropFilterClassSet, "FilterClass", TNodPropAttribSetClass::StaticClass, kSavedFlags),
    NodProp(kPropFilterEquipment, "FilterEquipment", TNodPropAttribSetEquipment::StaticClass, kSavedFlags),
};
DORVAN_NOD_CLASS_DEF(TNodSet, TNodMajor, ClassInfo(4, 5, 2143200, TAttribText::Set))

TNodFolderSet* SetFolderOf(const TNod* from)
{
    const TTreeContext* context = from != nullptr ? from->TreeContext() : nullptr;
    return context != nullptr ? context->SetFolder() : nullptr;
}

// ---- members -----------------------------------------------------------------------------------------

TNodSet::~TNodSet() = default;

// True means the request was made, not that the list grew: a node that is already a member gives
// true as well. A set is expanded into its members, recursively.
bool TNodSet::Add(TNod* node)
{
    if (node == nullptr) return false;
    if (auto* other = node->As<TNodSet>()) {
        const std::vector<TNod*> members = other->m_members;
        for (TNod* member : members) (void)Add(member);
        return true;
    }
    // The subscription's first call puts the node in the list.
    (void)node->Subscribe(*this);
    return true;
}

bool TNodSet::Remove(TNod* node)
{
    if (node == nullptr) return false;
    if (auto* other = node->As<TNodSet>()) {
        // Works on a copy, because removing a set from itself erases from the very vector that
        // would be walked.
        const std::vector<TNod*> members = other->m_members;
        for (TNod* member : members) (void)Remove(member);
        return true;
    }
    node->Unsubscribe(*this);
    return true;
}

// The usual way in and out of the list. Code that changes membership goes through the node's
// subscription, so that a node and the set agree on who is listed.
void TNodSet::NodNotify(TNod& node, TNodReason reason)
{
    switch (reason) {
    case TNodReason::Subscribed:
        // The index decides whether the node is new, so a repeated notice neither lists it twice
        // nor reports a change.
        if (m_index.insert(&node).second) {
            m_members.push_back(&node);
            Changed();
        }
        break;
    case TNodReason::Unsubscribed:
        Forget(node);
        break;
    case TNodReason::Changed:
        MemberChanged(node);
        break;
    default:
        break;
    }
}

// Erases from the index first and returns if the node was not there, so a second call for the same
// node does nothing and Changed runs once for each departure.
void TNodSet::Forget(TNod& node)
{
    if (m_index.erase(&node) == 0) return;
    // Members usually leave from the end (a clear) or one by one: search from the end.
    const auto it = std::find(m_members.rbegin(), m_members.rend(), &node);
    // A reverse iterator's base() lies one past its element, hence the step. With members A, B, C
    // and C found first, base() is the end and next(it).base() is index 2, which is C.
    if (it != m_members.rend()) m_members.erase(std::next(it).base());
    Changed();
}

// Reads the last member afresh on each turn, because Unsubscribe normally shrinks the vector
// through NodNotify and Forget while the loop runs; an iterator held across that call would be
// invalid.
void TNodSet::Clear()
{
    while (!m_members.empty()) {
        TNod* last = m_members.back();
        last->Unsubscribe(*this);
        // A member that no longer lists this set leaves the list all the same.
        if (!m_members.empty() && m_members.back() == last) Forget(*last);
    }
}

// Swaps the member with its neighbour, so the others keep their places. Of three members, the one
// at index 2 moved down would go to 3 and is refused, as is index 0 moved up to -1. The index set
// has no order and needs no update.
bool TNodSet::MoveMember(const TNod* node, int direction)
{
    const auto it = std::find(m_members.begin(), m_members.end(), node);
    if (it == m_members.end()) return false;
    const auto index = static_cast<std::ptrdiff_t>(it - m_members.begin());
    const std::ptrdiff_t to = index + (direction < 0 ? -1 : 1);
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(m_members.size())) return false;
    std::swap(m_members[static_cast<std::size_t>(index)], m_members[static_cast<std::size_t>(to)]);
    Changed();
    return true;
}

// Follows the member order, which ApplyPending restores by subscribing line by line. A member that
// is itself a set is written as its own path.
std::string TNodSet::ListText() const
{
    std::string text;
    for (const TNod* member : m_members) text += member->GetRootPath() + "\r";
    return text;
}

// Splits the loaded text at each CR and drops one LF at the start of a line, so CR and CR LF both
// work: "A", CR, LF, "B", CR gives "A" and then "B". Empty lines and paths that find no node are
// skipped without a report. The length cut comes before the LF is dropped, so that LF counts
// towards the 255.
void TNodSet::ApplyPending()
{
    if (!m_pending) return;
    // Taken out of the member first, so the list is applied once even if a subscription leads back
    // here. The local must outlive the loop, since text and line are views into its buffer.
    const std::unique_ptr<TBuffer> pending = std::move(m_pending);
    std::string_view text = pending->View();
    while (!text.empty()) {
        const std::size_t end = text.find('\r');
        std::string_view line = text.substr(0, end).substr(0, kLineMax);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
        // The list names the members themselves: a member that is a set (held by a list of sets) comes
        // back as that set, not as its members.
        if (TNod* node = line.empty() ? nullptr : FindPath(line)) (void)node->Subscribe(*this);
    }
}

// ---- actions and searches ----------------------------------------------------------------------------

void TNodSet::SetActionState(std::uint8_t state)
{
    // Reports a real change of state only; setting the same state again notifies nobody.
    if (m_action == state) return;
    m_action = state;
    ChangedById(kPropAction);
}

void TNodSet::Stop() { SetActionState(static_cast<std::uint8_t>(TSetAction::Idle)); }

// Runs the first step right away, within the call; later steps come from ticks. A request made
// while another action runs is ignored, so a caller that wants to replace it must call Stop first.
void TNodSet::StartAction(TSetAction action, bool atOnce, bool resourcesOnly)
{
    // Covers Idle and Refused: neither can be requested as a state, and both end in Idle.
    if (action < TSetAction::Clearing) {
        Stop();
        return;
    }
    if (m_action > static_cast<std::uint8_t>(TSetAction::Refused)) return;
    SetActionState(static_cast<std::uint8_t>(action));
    const auto ressOnly = static_cast<std::uint8_t>(resourcesOnly ? 1 : 0);
    // Stored before Step, because Search reads the member and not the argument.
    if (ressOnly != m_ressOnly) {
        m_ressOnly = ressOnly;
        ChangedById(kPropFilterRessOnly);
    }
    // Stop leaves the old position in place, so without this a new search would resume where a
    // stopped one had been.
    m_scanPosition.clear();
    Step(atOnce);
}

// The list goes first, so that an action in progress works on the loaded members too.
void TNodSet::TickWork()
{
    ApplyPending();
    if (m_action > static_cast<std::uint8_t>(TSetAction::Refused)) Step(false);
}

void TNodSet::Step(bool atOnce)
{
    // Clearing is done in one step, whereas a search may stay in its state over many ticks and
    // calls Stop itself when it ends.
    switch (static_cast<TSetAction>(m_action)) {
    case TSetAction::Clearing:
        Clear();
        Stop();
        break;
    case TSetAction::Adding:
    case TSetAction::Removing:
        Search(atOnce);
        break;
    default:
        Stop();
        break;
    }
}

// Tests one candidate, and the filters combine: each one in use must accept the node. The set
// itself is turned down, so a search never expands or empties it through its own membership.
bool TNodSet::Passes(TNod& node, const TNodClass& cls, const std::string& upperLabel, const TSetResourceView* view,
    const TAttribSet& groups, const TAttribSet& classes, const TAttribSet& equipment, bool equipmentFilter)
{
    if (&node == this || !node.IsOfClass(cls)) return false;
    // Both sides are in upper case, so case does not matter and a part is enough: the label "pump"
    // accepts the caption "Pump 2".
    if (!upperLabel.empty() && NodText::UpperText(node.GetCaption()).find(upperLabel) == std::string::npos)
        return false;
    // Without a view the search is over plain nodes, and the state, group, class and equipment
    // filters do not apply.
    if (view == nullptr) return true;
    // -1 accepts both states, 0 wants disabled resources and 1 enabled ones.
    if (m_ressEnabled >= 0 && view->Enabled(node) != (m_ressEnabled == 1)) return false;
    if (!AttribSetIsEmpty(groups)) {
        const TAttribSet* own = view->Groups(node);
        // One group in common is enough; a resource without groups fails as soon as the filter
        // names a group.
        if (own == nullptr || !AttribSetIntersects(*own, groups)) return false;
    }
    if (!AttribSetIsEmpty(classes) && !AttribSetHas(classes, view->ClassOf(node))) return false;
    if (equipmentFilter && !AttribSetHas(equipment, view->EquipmentOf(node))) return false;
    return true;
}

// Checks the filters, finds the starting node, then walks until the tree is done or the slice is
// used up. Everything but m_scanPosition is worked out again in each slice, so a filter edited
// between ticks applies to the rest of the walk.
void TNodSet::Search(bool atOnce)
{
    TNodRoot* treeRoot = Root();
    if (treeRoot == nullptr) {
        Stop();
        return;
    }
    TTreeClock& clock = treeRoot->Clock();
    const int sliceStart = clock.MsTick();
    const bool resourcesOnly = m_ressOnly != 0;
    const TNodFolderSet* folder = SetFolderOf(this);
    const TSetResourceView* view = resourcesOnly && folder != nullptr ? folder->ResourceView() : nullptr;
    // Erases the offending filter and reports that before it sets Refused, so a listener told of
    // the refusal already sees the cleared value.
    const auto refuse = [this](std::int32_t id) {
        if (id == kPropFilterClass && m_filterClass != 0) {
            m_filterClass = 0;
            ChangedById(id);
        }
        if (id == kPropFilterRoot && !m_filterRoot.empty()) {
            m_filterRoot.clear();
            ChangedById(id);
        }
        SetActionState(static_cast<std::uint8_t>(TSetAction::Refused));
    };
    // Without a view of the resources there is no resource to find.
    if (resourcesOnly && view == nullptr) {
        SetActionState(static_cast<std::uint8_t>(TSetAction::Refused));
        return;
    }

    const TNodClass* cls = &TNod::StaticClass();
    if (m_filterClass != 0) {
        const TNodClassRegistry* registry = treeRoot->Registry();
        cls = registry != nullptr ? &registry->NodClassFromCode(m_filterClass) : &TNod::StaticClass();
        // A class outside the resource classes could match no resource, so the search is refused
        // rather than run in vain.
        if (resourcesOnly && !cls->InheritsFrom(view->ResourceClass())) {
            refuse(kPropFilterClass);
            return;
        }
    } else if (resourcesOnly) {
        cls = &view->ResourceClass();
    }

    TNod* top = m_filterRoot.empty() ? nullptr : FindPath(m_filterRoot);
    if (resourcesOnly) {
        TNod* resources = view->ResourceFolder();
        // A resource search may start at the resource folder or at a node inside it, nowhere else.
        if (top != nullptr && top != resources && (resources == nullptr || !top->IsInside(resources))) {
            refuse(kPropFilterRoot);
            return;
        }
        if (top == nullptr) top = resources;
    }
    // With no usable root, a resource search starts at the resource folder and a plain search at
    // the root of the tree.
    if (top == nullptr) top = treeRoot;

    const std::string upperLabel = NodText::UpperText(m_filterLabel);
    const TAttribSet groups = view != nullptr && m_groupFilter != nullptr ? m_groupFilter->Masked() : TAttribSet {};
    const TAttribSet classes = view != nullptr && m_classFilter != nullptr ? m_classFilter->Masked() : TAttribSet {};
    const TAttribSet equipment
        = view != nullptr && m_equipmentFilter != nullptr ? m_equipmentFilter->Masked() : TAttribSet {};
    const TNodAttribFolderEquipment* equipmentFolder = AttribEquipmentFolder(this);
    // Equipment counts only when the tree has equipment defined and the filter selects some;
    // otherwise resources pass whatever their equipment.
    const bool equipmentFilter
        = view != nullptr && equipmentFolder != nullptr && equipmentFolder->Count() > 0 && !AttribSetIsEmpty(equipment);

    TNod* node = nullptr;
    if (!m_scanPosition.empty()) {
        node = FindPath(m_scanPosition);
        // The stored node must still suit the current root and class, as either may have been
        // changed since the last slice.
        if (node != nullptr && (node == top || !node->IsInside(top) || !node->IsOfClass(*cls))) node = nullptr;
        // A resume point that is gone (or no longer reachable by its path) ends the search rather than
        // starting it again, which could repeat for ever.
        if (node == nullptr) {
            m_scanPosition.clear();
            Stop();
            return;
        }
    } else {
        node = top->NextInTreeOfClass(top, *cls);
    }
    // Step sends only Adding and Removing here, so anything else than Adding means removing.
    const bool adding = m_action == static_cast<std::uint8_t>(TSetAction::Adding);
    while (node != nullptr) {
        // Found before the node is handled, since adding or removing sends notices that may affect
        // the tree.
        TNod* next = node->NextInTreeOfClass(top, *cls);
        if (Passes(*node, *cls, upperLabel, view, groups, classes, equipment, equipmentFilter)) {
            if (adding)
                (void)Add(node);
            else
                (void)Remove(node);
        }
        // The member just added may have been the next node's own set: the walk goes on from `next`.
        node = next;
        if (node == nullptr) break;
        // Tested after a node has been handled, so even a slow slice advances by at least one. A
        // slice begun at 1000 ms stops at the first check from 1050 ms on; with atOnce the walk
        // runs to its end in this call.
        if (!atOnce && TickDistance(sliceStart, clock.MsTick()) >= kSliceMs) {
            std::string path = node->GetRootPath();
            if (path.size() >= kNodPathMax) {
                // Too long to be kept as a path: this slice goes on to the next node whose path fits.
                continue;
            }
            m_scanPosition = std::move(path);
            return;
        }
    }
    m_scanPosition.clear();
    Stop();
}

// ---- properties --------------------------------------------------------------------------------------

void TNodSet::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        const auto setProp = [this](std::int32_t id) {
            TNod* child = ChildById(id);
            return child != nullptr ? dynamic_cast<TNodPropAttribSet*>(child) : nullptr;
        };
        // A child that is absent or of another type leaves a null pointer, which Search treats as
        // an empty filter.
        m_groupFilter = setProp(kPropFilterGroup);
        m_classFilter = setProp(kPropFilterClassSet);
        m_equipmentFilter = setProp(kPropFilterEquipment);
        if (m_classFilter != nullptr) (void)m_classFilter->ClearAll();
        if (m_equipmentFilter != nullptr) (void)m_equipmentFilter->ClearAll();
        m_ressEnabled = -1;
        break;
    }
    case TNodCommand::Start:
        // Ticks carry both the pending list and the later slices of a search.
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        TickWork();
        break;
    case TNodCommand::Stop:
        // Ends the subscriptions, so no member is left with a reference to a stopped set. The
        // pending list is dropped as well, or a later tick would fill the set again.
        Clear();
        m_pending.reset();
        TickEnable(false);
        break;
    case TNodCommand::Destroy:
        Clear();
        m_pending.reset();
        // These point to child nodes the set does not own, so they must not be used once it is
        // destroyed.
        m_groupFilter = m_classFilter = m_equipmentFilter = nullptr;
        break;
    default:
        break;
    }
}

std::string TNodSet::GetCaption() const { return NodText::Cut(m_title.empty() ? GetName() : m_title, kNodCaptionMax); }

// Gives null for an id that is not a switch, which ReadFlag and WriteFlag turn into false.
std::uint8_t* TNodSet::FlagField(std::int32_t id)
{
    switch (id) {
    case kPropUseIE:
        return &m_useIE;
    case kPropUsePPC:
        return &m_usePPC;
    case kPropUseProcess:
        return &m_useProcess;
    case kPropFilterRessOnly:
        return &m_ressOnly;
    default:
        return nullptr;
    }
}

bool TNodSet::ReadFlag(std::int32_t id, QodValue& value)
{
    const std::uint8_t* field = FlagField(id);
    if (field == nullptr) return false;
    QodSetBool(value, *field != 0);
    return true;
}

bool TNodSet::WriteFlag(std::int32_t id, const QodValue& value)
{
    std::uint8_t* field = FlagField(id);
    if (field == nullptr) return false;
    const auto flag = static_cast<std::uint8_t>(QodGetBool(value) ? 1 : 0);
    // An unchanged value succeeds without a notice.
    if (flag == *field) return true;
    *field = flag;
    ChangedById(id);
    return true;
}

bool TNodSet::ReadList(QodValue& value)
{
    // The text is built in the shared blob buffer, so it must be emptied of any earlier value
    // first.
    QodBlobBufferReset();
    TBuffer* buffer = QodBlobBuffer();
    if (buffer != nullptr) buffer->AddStr(ListText());
    QodSetBlob(value, buffer);
    return true;
}

// Empties the set at once but only stores a clone of the new list, so the set reads as empty until
// ApplyPending runs. A value without a buffer just clears it.
void TNodSet::WriteList(const QodValue& value)
{
    Clear();
    const TBuffer* given = QodValueToBuffer(value);
    m_pending = given != nullptr ? given->Clone() : nullptr;
}

void TNodSet::WritePath(std::int32_t id, const QodValue& value)
{
    const std::string path = QodValueToText(value);
    if (path.empty()) return;
    // The path is looked up from the property node itself when it exists, which matters for
    // relative paths. A path that finds nothing gives null, which Add and Remove ignore.
    TNod* from = ChildById(id);
    TNod* node = from != nullptr ? from->FindPath(path) : FindPath(path);
    if (id == kPropAdd)
        (void)Add(node);
    else
        (void)Remove(node);
}

// The sign selects the pace and the size the action: 3 adds in slices, -3 adds everything in this
// call, and 0 or 1 stops. Numbers beyond 4 either way are ignored.
void TNodSet::WriteAction(const QodValue& value)
{
    const int v = QodGetSmall(value);
    if (v >= -4 && v <= 4) StartAction(static_cast<TSetAction>(v < 0 ? -v : v), v < 0, m_ressOnly != 0);
}

void TNodSet::PropChanged(TNod& node)
{
    TNodMajor::PropChanged(node);
    // Reacts to true only, so resetting the command to false does not clear again.
    if (node.Parent() == this && node.ID() == kPropClear && node.GetBool()) Clear();
}

bool TNodSet::GetValue(QodValue& value)
{
    // As a value, a set is its number of members.
    QodSetLong(value, static_cast<std::int32_t>(m_members.size()));
    return true;
}

void TNodSet::Duplicated(TNod& source)
{
    TNodMajor::Duplicated(source);
    // The copy's members come from its loaded list at once rather than at its first tick.
    ApplyPending();
}

void TNodSet::WriteHTMLPage(THTMLPage& html)
{
    if (TAttribPageWriter* pages = PagesOf(*this)) pages->WriteSetPage(html, *this);
}

// ---- folder of sets ----------------------------------------------------------------------------------

TNodFolderSet::~TNodFolderSet() { Register(false); }

// Leaves the context only if it still names this folder, so an old folder going away cannot remove
// one that has taken its place.
void TNodFolderSet::Register(bool on)
{
    TTreeContext* context = TreeContext();
    if (context == nullptr) return;
    if (on)
        context->SetSetFolder(this);
    else if (context->SetFolder() == this)
        context->SetSetFolder(nullptr);
}

void TNodFolderSet::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        Register(true);
        break;
    case TNodCommand::Start:
        // Needed besides Create, because Stop withdraws the folder and it may be started again. It
        // comes before the page writer is told, so that SetFolderOf already finds this folder.
        Register(true);
        if (TAttribPageWriter* pages = PagesOf(*this)) pages->FolderSetStarted(*this);
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        Register(false);
        break;
    default:
        break;
    }
}

// Returns null when no name is free or the child cannot be made. Null entries in nodes are skipped
// by Add, and a set among them contributes its members.
TNodSet* TNodFolderSet::CreateSet(std::string_view title, const std::vector<TNod*>& nodes, bool useIE)
{
    const std::string name = FreeChildName("SET", 0);
    if (name.empty()) return nullptr;
    TNod* made = CreateChild(TNodSet::StaticClass(), name, true);
    auto* set = made != nullptr ? made->As<TNodSet>() : nullptr;
    if (set == nullptr) return nullptr;
    (void)set->SetEnabled(true);
    (void)set->SetPropText(TNodSet::kPropTitle, NodText::Cut(title, kTitleMax));
    (void)set->SetPropBool(TNodSet::kPropUseIE, useIE);
    for (TNod* node : nodes) (void)set->Add(node);
    return set;
}

// Accepts only a set directly in this folder. The title gets a plus sign, so "Pumps" becomes
// "Pumps+".
TNodSet* TNodFolderSet::DuplicateSet(TNodSet& set)
{
    if (set.Parent() != this) return nullptr;
    const std::string name = FreeChildName("SET", 0);
    if (name.empty()) return nullptr;
    TNod* made = set.Duplicate(name);
    auto* copy = made != nullptr ? made->As<TNodSet>() : nullptr;
    if (copy == nullptr) return nullptr;
    (void)copy->MoveAfter(&set);
    (void)copy->SetPropText(TNodSet::kPropTitle, NodText::Cut(set.GetCaption() + "+", kTitleMax));
    // Duplicating may already have filled the copy from paths; it is emptied and filled again from
    // the source's own member pointers.
    copy->Clear();
    for (TNod* member : set.Members()) (void)copy->Add(member);
    return copy;
}

void TNodFolderSet::WriteHTMLPage(THTMLPage& html)
{
    if (TAttribPageWriter* pages = PagesOf(*this)) pages->WriteFolderSetPage(html, *this);
}
