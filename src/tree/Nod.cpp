/*
 * Builds, links, walks and frees the nodes of an object tree. Construct makes a node from its
 * class, links it under its parent and then sends Create, which declares the property children
 * listed in the class tables; Start, Stop and Destroy later move it through its states. Free and
 * TNodFree share one teardown that runs before the memory goes. Children sit in a vector of owning
 * pointers whose front slots may be empty, so m_index is a slot and not a position, and the
 * linking code keeps it right. Changes of name, ID or sibling order take a new path generation at
 * the root, which marks paths kept elsewhere as stale.
 */
#include "tree/Nod.h"

#include "platform/os/Check.h"
#include "tree/NodChildNames.h"
#include "tree/NodDeclaring.h"
#include "tree/NodText.h"
#include "tree/Nod_WebActor.h"

#include <algorithm>
#include <string>

// ---- classes ----------------------------------------------------------------------------------

TNodClass::TNodClass(std::string_view name, const TNodClass* base, TNodClassInfo info, TFactory make,
    std::span<const TNodPropDecl> props)
    : m_name(name)
    , m_base(base)
    , m_info(info)
    , m_make(make)
    , m_props(props)
{
    // A class without rows of its own borrows the base's table by pointer, so the base must be
    // complete before this class is made and must outlive it.
    if (props.empty()) {
        if (base != nullptr) {
            m_rowsById = base->m_rowsById;
            m_rowCount = base->m_rowCount;
        }
        return;
    }
    // The base's table is copied and then overlaid: a row with an ID the base also uses replaces
    // the base's row for this class only. With a base table of 6 slots (IDs 0 to 5), a new row 8
    // grows the copy to 9 slots and leaves 6 and 7 null.
    if (base != nullptr) m_ownIndex.assign(base->m_rowsById, base->m_rowsById + base->m_rowCount);
    for (const TNodPropDecl& row : props) {
        if (row.id <= 0 || row.id > kPropIdMax || row.cls == nullptr)
            Check(false,
                std::string(name) + ": property row " + std::to_string(row.id)
                    + " needs an ID of 1 to 1023 and a class (a table used before it was made?)");
        const auto at = static_cast<std::size_t>(row.id);
        if (m_ownIndex.size() <= at) m_ownIndex.resize(at + 1, nullptr);
        // The address of the row is kept, not a copy, so the declaring table has to live as long
        // as the class.
        m_ownIndex[at] = &row;
    }
    m_rowsById = m_ownIndex.data();
    m_rowCount = static_cast<std::uint32_t>(m_ownIndex.size());
}

// Classes are compared by address, and a class counts as inheriting from itself.
bool TNodClass::InheritsFrom(const TNodClass& other) const
{
    for (const TNodClass* c = this; c != nullptr; c = c->m_base)
        if (c == &other) return true;
    return false;
}

const TNodClass& TNod::StaticClass()
{
    // The null base ends the chain that InheritsFrom and the row count in Create walk.
    static const TNodClass cls { "TNod", nullptr, ClassInfoDefault(0, 0), &MakeNod<TNod> };
    return cls;
}

// A station holds millions of nodes: what a node carries before its class's own members is kept to two cache
// lines (its size is in every property's).
static_assert(sizeof(TNod) <= 128);

DORVAN_NOD_CLASS_DEF(TNodMajor, TNod, ClassInfoDefault(0, 0))

DORVAN_NOD_CLASS_DEF(TNodFolder, TNodMajor, ClassInfo(0, 2, 4949, 14670))

DORVAN_NOD_CLASS_DEF(TNodProperty, TNod, ClassInfoDefault(0, 0))

DORVAN_NOD_CLASS_DEF(TNodPropVirtual, TNodProperty, ClassInfoDefault(0, 0))

TNodWorkCounts& NodWorkCounts()
{
    static TNodWorkCounts counts;
    return counts;
}

// ---- tree context ------------------------------------------------------------------------------

void TTreeContext::SetStationUrl(std::string_view url) { m_stationUrl = NodText::Cut(url, kNodUrlMax); }

// Null for a detached node that is not a root, so callers have to test it.
TTreeContext* TNod::TreeContext() const { return m_root != nullptr ? &m_root->Context() : nullptr; }

namespace {
TNodPageWriter* PageWriterOf(const TNod& node)
{
    TTreeContext* context = node.TreeContext();
    return context != nullptr ? context->PageWriter() : nullptr;
}
TNodStructureLog* StructureLogOf(const TNod& node)
{
    TTreeContext* context = node.TreeContext();
    return context != nullptr ? context->StructureLog() : nullptr;
}
} // namespace

// ---- construction and destruction -------------------------------------------------------------

TNod::TNod() = default;

TNod::~TNod()
{
    // Every way of freeing a linked node runs the destruction sequence first; only a node that never
    // joined anything may be dropped plainly.
    Check(m_runIndex < 0, "node freed while in the run list");
    Check(m_children.empty(), "node freed with children");
    // The root itself is past its own destructor here; it names no current node any more.
    if (m_root != nullptr && static_cast<TNod*>(m_root) != this) {
        // The root holds this node by address, as the current node and as a key of the name index;
        // both must go before the memory does.
        m_root->ForgetCurrentNode(*this);
        if (m_namesIndexed) m_root->m_childNames.erase(this);
    }
    if (m_subscribers) {
        // Subscribers keep their targets by pointer, so this node is taken out of their lists.
        // Entries of the subscriber list can be null and are passed over.
        for (TNodSubscriber* s : *m_subscribers)
            if (s) std::erase(s->m_targets, this);
    }
}

// With a parent the node is owned by the parent's child list; without one, detached must be given
// and takes the ownership.
TNod* TNod::Construct(const TNodClass& cls, std::string_view name, TNod* parent, TNodOwner* detached)
{
    std::unique_ptr<TNod> made = cls.Make();
    TNod* node = made.get();
    // Made whole: what its PropChanged is stays from now on.
    if (node->PropChangedIsBase()) node->m_quiet |= kQuietSelf;
    // Parent and root are set before the name, but the node is not linked yet: StoreName then only
    // stores the name, and LinkChild enters it in the parent's name index.
    node->m_parent = parent;
    if (parent != nullptr)
        node->m_root = parent->m_root;
    else if (node->IsOfClass(TNodRoot::StaticClass()))
        node->m_root = static_cast<TNodRoot*>(node);
    node->SetName(name);
    node->m_attrib = kAttrDefault;
    node->m_state = TNodState::New;
    node->m_notifyFlags = 0;
    node->m_id = -1;
    TNodRoot* root = node->m_root;
    if (root != nullptr) {
        node->m_changeStamp = static_cast<std::uint32_t>(root->ClockLocal());
        ++root->m_nodeCount;
        ++root->m_structureCount;
    }
    if (parent != nullptr) {
        // The parent and its subscribers hear of the child before Create is sent, so they see it
        // in state New, without the property children its class declares.
        parent->LinkChild(std::move(made), parent->ChildCount());
        parent->ChildAdded(*node);
        parent->CallSubscribers(*parent, TNodReason::ChildAdded);
    } else {
        detached->reset(made.release());
    }
    node->Command(TNodCommand::Create);
    return node;
}

TNod* TNod::Create(const TNodClass& cls, std::string_view name, TNod& parent)
{
    return Construct(cls, name, &parent, nullptr);
}

TNodOwner TNod::CreateDetached(const TNodClass& cls, std::string_view name)
{
    TNodOwner owner;
    Construct(cls, name, nullptr, &owner);
    return owner;
}

// Frees a node that has no parent, such as one from CreateDetached. The freeing mark is set first
// so that a Free of the same node from a teardown callback returns at once.
void TNodFree::operator()(TNod* node) const
{
    if (node == nullptr) return;
    Check(node->m_parent == nullptr, "a node with a parent is freed by its parent");
    node->m_freeing = true;
    node->TearDownBeforeUnlink();
    delete node;
}

// The order matters: the node stops while its children still exist, subscribers are told before
// the children go, and Destroy comes last, when the node stands alone.
void TNod::TearDownBeforeUnlink()
{
    TickEnable(false);
    Command(TNodCommand::Stop);
    ReverseCallSubscribersDestroyed();
    FreeChildren();
    Command(TNodCommand::Destroy);
    // A destroy reaction could have re-entered a list; make sure nothing keeps this node.
    TickEnable(false);
}

void TNod::Free(TNod* node)
{
    if (node->m_freeing) return; // already on its way out
    Check(!(node->m_subscribers && node->m_subscribers->walking > 0),
        "node freed from inside its own notification; mark it and free it after the walk");
    // Set before any callback runs, so that a second Free from inside the teardown does nothing
    // and DeleteChild passes over this node.
    node->m_freeing = true;
    TNodRoot* root = node->m_root;
    if (node->m_doomed && root != nullptr) {
        // Freed before its reap (with an ancestor, or directly): it leaves the reap list now.
        node->m_doomed = false;
        std::erase(root->m_doomed, node);
    }
    node->TearDownBeforeUnlink();
    TNod* parent = node->m_parent;
    std::unique_ptr<TNod> own;
    if (parent != nullptr) {
        // ChildRemoved runs while the node is still linked, the subscribers are called once it is
        // unlinked. Own keeps the node alive through both, and through the counting, until the
        // reset at the end.
        parent->ChildRemoved(*node);
        own = parent->ReleaseChild(*node);
        parent->CallSubscribers(*parent, TNodReason::ChildRemoved);
    }
    if (root != nullptr && root != node) {
        if (root->m_nodeCount > 0) --root->m_nodeCount;
        ++root->m_structureCount;
    }
    own.reset();
}

std::unique_ptr<TNod> TNod::ReleaseChild(TNod& child)
{
    Check(IsLinkedChild(child), "child list out of order");
    // The index is told while the stored name is still at hand and the child still linked.
    if (m_namesIndexed) ChildNamesUnlinked(child, child.StoredName());
    const std::size_t slot = child.m_index;
    for (TDeclaring* frame = TDeclaring::Current(); frame != nullptr; frame = frame->outer)
        if (frame->node == this) frame->DropFrom(slot - m_childFront);
    std::unique_ptr<TNod> own = std::move(m_children[slot]);
    if (slot == m_childFront) {
        // The first child leaves its slot empty: nothing behind it moves.
        ++m_childFront;
        if (m_childFront == m_children.size()) {
            m_children.clear();
            m_childFront = 0;
        } else if (m_childFront >= 16 && m_childFront * 2 >= m_children.size()) {
            // Packing waits until at least 16 slots and half the vector are empty, which keeps the
            // cost per removal low. Of 40 children freed from the front, the 20th triggers it (20
            // * 2 >= 40) and 20 pointers move.
            PackChildren();
        }
    } else if (slot + 1 == m_children.size()) {
        m_children.pop_back();
    } else {
        m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(slot));
        // The vector is already shorter here: removing slot 4 of 10 leaves 9, and 9 - 4 = 5
        // pointers moved down.
        NodWorkCounts().slotsMoved += m_children.size() - slot;
        Renumber(slot);
    }
    child.m_parent = nullptr;
    child.m_index = 0;
    PathsChanged();
    return own;
}

// Drops the empty front slots, after which slot and position are the same number until a first
// child is released again.
void TNod::PackChildren()
{
    if (m_childFront == 0) return;
    m_children.erase(m_children.begin(), m_children.begin() + m_childFront);
    m_childFront = 0;
    NodWorkCounts().slotsMoved += m_children.size();
    Renumber(0);
}

// Position counts from the first real child and is cut to the end of the list. The node's root is
// not touched here; Construct has set it before.
void TNod::LinkChild(std::unique_ptr<TNod> child, std::size_t position)
{
    position = std::min(position, ChildCount());
    TNod* node = child.get();
    node->m_parent = this;
    // The child's kQuietParent bit mirrors the parent's kQuietSelf bit and is worked out afresh at
    // linking; its other bits stay.
    node->m_quiet
        = static_cast<std::uint8_t>((node->m_quiet & ~kQuietParent) | ((m_quiet & kQuietSelf) != 0 ? kQuietParent : 0));
    if (position == 0 && m_childFront > 0) {
        // A new first child takes the empty slot in front.
        --m_childFront;
        m_children[m_childFront] = std::move(child);
        node->m_index = m_childFront;
    } else {
        const std::size_t slot = m_childFront + position;
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(slot), std::move(child));
        // The new child itself is not counted: put at slot 1 among 4 children, the size is 5 and 5
        // - 1 - 1 = 3 pointers moved up.
        NodWorkCounts().slotsMoved += m_children.size() - 1 - slot;
        Renumber(slot);
    }
    if (m_namesIndexed) ChildNamesLinked(*node);
    PathsChanged();
}

void TNod::Renumber(std::size_t from)
{
    // From must not lie before m_childFront, since the slots there hold null pointers.
    for (std::size_t i = from; i < m_children.size(); ++i) m_children[i]->m_index = static_cast<std::uint32_t>(i);
}

void TNod::MoveToIndex(std::size_t index)
{
    TNod* parent = m_parent;
    if (parent == nullptr) return;
    // Packed first so that index, a position, can be used as a slot. m_index is read only
    // afterwards because packing changes it.
    parent->PackChildren();
    index = std::min(index, parent->m_children.size() - 1);
    std::size_t from = m_index;
    if (index == from) return;
    std::unique_ptr<TNod> own = std::move(parent->m_children[from]);
    parent->m_children.erase(parent->m_children.begin() + static_cast<std::ptrdiff_t>(from));
    parent->m_children.insert(parent->m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(own));
    // Both ends count: a move from 2 to 5 shifts slots 2 to 5, which is 3 + 1 = 4.
    NodWorkCounts().slotsMoved += (from > index ? from - index : index - from) + 1;
    parent->Renumber(std::min(from, index));
    if (parent->m_namesIndexed) parent->ChildNamesMoved();
    // Among namesakes a path names the first: the order of siblings is part of what it names.
    PathsChanged();
}

// Keeps the parent's name index in step. Only a linked child of an indexing parent has an entry to
// change, and the old name is needed to find it, so it is saved before being overwritten.
void TNod::StoreName(std::string& stored, std::string name)
{
    if (m_parent == nullptr || !m_parent->m_namesIndexed || !m_parent->IsLinkedChild(*this)) {
        stored = std::move(name);
        return;
    }
    const std::string old = std::move(stored);
    stored = std::move(name);
    m_parent->ChildRenamed(*this, old);
}

void TNod::PathsChanged()
{
    // One sequence for every tree of the program: a tree freed and another made where it lay never show
    // the same root and generation, so that a path kept under a stamp (TNodPathStamp) outside the tree
    // cannot be taken for a path of the new one.
    static std::uint64_t lastGeneration = 0;
    if (m_root != nullptr) m_root->m_pathGeneration = ++lastGeneration;
    // A child renamed while its parent declares: its kept name goes (the ones after it with it).
    for (TDeclaring* frame = TDeclaring::Current(); frame != nullptr; frame = frame->outer)
        if (frame->node == m_parent && m_parent->IsLinkedChild(*this)) frame->DropFrom(IndexInParent());
}

void TNod::ShownChanged()
{
    if (m_root != nullptr) ++m_root->m_shownGeneration;
}

void TNod::SetAttrib(std::uint8_t attrib)
{
    // An unchanged value leaves the shown generation alone, so that it moves only when there is
    // something new to show.
    if (attrib == m_attrib) return;
    m_attrib = attrib;
    ShownChanged();
}

void TNod::SetID(std::int32_t id)
{
    if (id == m_id) return;
    m_id = id;
    // A property without a text number gets its name from the parent by ID, so a new ID can change
    // paths.
    PathsChanged();
}

// ---- life cycle -------------------------------------------------------------------------------

void TNod::Command(TNodCommand command)
{
    // Each state lets only certain commands through, so repeated or late commands fall away: a
    // second Stop finds Stopped and returns. Child loops ask for ChildCount on every pass because
    // a reaction may add or free children.
    switch (command) {
    case TNodCommand::Create:
        if (m_state != TNodState::New) return;
        if (m_root != nullptr) {
            // The tag is good for one node: it is taken and set back to 0 at once, before this
            // node's own properties are created. Only nodes with tag 0 are reported to the
            // structure log.
            m_creationTag = m_root->m_nextCreationTag;
            m_root->m_nextCreationTag = 0;
        }
        m_state = TNodState::Created;
        m_class = &Class();
        {
            // The rows its tables declare, room for each made at once (one allocation, not one for each
            // doubling), and the names of the children kept while they are declared.
            std::size_t rows = 0;
            for (const TNodClass* c = m_class; c != nullptr; c = c->Base())
                for (const TNodPropDecl& row : c->OwnProps())
                    if (m_class->FindProp(row.id) == &row) ++rows;
            if (rows != 0) m_children.reserve(m_children.size() + rows);
            const TNodDeclaringScope declaring(*this);
            DeclareProps(*m_class);
        }
        // Sent after the declaration, so a StateChanged override finds the property children in
        // place.
        StateChanged(TNodCommand::Create);
        return;
    case TNodCommand::Start:
        if (m_state == TNodState::Created) {
            // The creation is logged at the first Start and not at Create, when the node may still
            // be unfinished.
            if (TNodStructureLog* log = StructureLogOf(*this); m_creationTag == 0 && log != nullptr)
                log->NodCreated(*this);
            m_state = TNodState::Starting;
            StateChanged(TNodCommand::Start);
        }
        // A running node passes Start on as well, which is how children added later get started.
        // Under a passive parent the node turns passive before its children are reached, so the
        // whole branch follows.
        if (m_state == TNodState::Starting || m_state == TNodState::Running) {
            if (m_parent != nullptr && m_parent->m_state == TNodState::Passive) m_state = TNodState::Passive;
            for (std::size_t i = 0; i < ChildCount(); ++i) ChildIn(i)->Command(TNodCommand::Start);
            if (m_state != TNodState::Passive) m_state = TNodState::Running;
        }
        return;
    case TNodCommand::Tick:
        // Not handed to the children, unlike Start and Stop.
        if (m_state == TNodState::Running) StateChanged(TNodCommand::Tick);
        return;
    case TNodCommand::Stop:
        if (m_state != TNodState::Starting && m_state != TNodState::Running && m_state != TNodState::Passive) return;
        // The state changes first, so a Stop sent back from a reaction ends at the test above.
        // Children stop before this node's own reaction runs.
        m_state = TNodState::Stopped;
        for (std::size_t i = 0; i < ChildCount(); ++i) ChildIn(i)->Command(TNodCommand::Stop);
        StateChanged(TNodCommand::Stop);
        return;
    case TNodCommand::Destroy:
        if (m_state == TNodState::New || m_state == TNodState::Destroyed) return;
        // Not passed on to children: the teardown has freed them before it sends Destroy.
        if (TNodStructureLog* log = StructureLogOf(*this); m_creationTag == 0 && log != nullptr) log->NodDeleted(*this);
        m_state = TNodState::Destroyed;
        StateChanged(TNodCommand::Destroy);
        return;
    case TNodCommand::MakePassive:
        // Start comes first so that a node just created is logged and gets its Start reaction.
        // Once passive, it takes no Tick, ClockSet or BeforeSave, which ask for Running.
        Command(TNodCommand::Start);
        m_state = TNodState::Passive;
        for (std::size_t i = 0; i < ChildCount(); ++i) ChildIn(i)->Command(TNodCommand::MakePassive);
        return;
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        // A node that is not running holds the command back from everything below it.
        if (m_state != TNodState::Running) return;
        StateChanged(command);
        for (std::size_t i = 0; i < ChildCount(); ++i) ChildIn(i)->Command(command);
        return;
    }
}

// On a passive node the wish goes to the root and its own attribute stays as it is; the answer is
// true whatever the request gives. Otherwise true means that the attribute changed.
bool TNod::SetEnabled(bool on)
{
    if (m_state == TNodState::Passive) {
        if (m_root != nullptr) (void)m_root->RequestEnable(this, on);
        return true;
    }
    bool isOn = (m_attrib & kAttrEnabled) != 0;
    if (on == isOn) return false;
    m_attrib = on ? (m_attrib | kAttrEnabled) : (m_attrib & static_cast<std::uint8_t>(~kAttrEnabled));
    ShownChanged();
    return true;
}

bool TNod::IsPassive() const
{
    // One passive ancestor is enough, whatever this node's own state.
    for (const TNod* n = this; n != nullptr; n = n->m_parent)
        if (n->m_state == TNodState::Passive) return true;
    return false;
}

std::string TNod::ClassCaption(const TNodClass& cls)
{
    if (cls.Info().caption == 0) return {};
    return NodText::Cut(StoreText(cls.Info().caption), kNodCaptionMax);
}

std::uint8_t TNod::ClassValueFamily(const TNodClass& cls)
{
    // Several kinds fall into one family: kind 4 gives 2, kind 7 gives 3, and a kind not listed
    // gives 0.
    switch (cls.Info().kind) {
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 2;
    case 7:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// ---- children ---------------------------------------------------------------------------------

TNod* TNod::NextSibling() const
{
    if (m_parent == nullptr || m_index + 1 >= m_parent->m_children.size()) return nullptr;
    return m_parent->m_children[m_index + 1].get();
}

TNod* TNod::PrevSibling() const
{
    // Slots before m_childFront are empty, so the first child is found by comparing with it and
    // not with 0.
    if (m_parent == nullptr || m_index <= m_parent->m_childFront) return nullptr;
    return m_parent->m_children[m_index - 1].get();
}

bool TNod::NextChild(TNod*& cursor) const
{
    // A null cursor starts at the first child and comes back null at the end. The cursor must
    // still be linked at the next call, as the step goes through its sibling.
    cursor = cursor == nullptr ? FirstChild() : cursor->NextSibling();
    return cursor != nullptr;
}

bool TNod::NextChildOfClass(TNod*& cursor, const TNodClass& cls) const
{
    do {
        cursor = cursor == nullptr ? FirstChild() : cursor->NextSibling();
    } while (cursor != nullptr && !cursor->IsOfClass(cls));
    return cursor != nullptr;
}

bool TNod::PrevChildOfClass(TNod*& cursor, const TNodClass& cls) const
{
    do {
        cursor = cursor == nullptr ? LastChild() : cursor->PrevSibling();
    } while (cursor != nullptr && !cursor->IsOfClass(cls));
    return cursor != nullptr;
}

TNod* TNod::FirstChildOfClass(const TNodClass& cls) const
{
    for (const auto& c : ChildSlots())
        if (c->IsOfClass(cls)) return c.get();
    return nullptr;
}

TNod* TNod::LastChildOfClass(const TNodClass& cls) const
{
    const auto slots = ChildSlots();
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
        if ((*it)->IsOfClass(cls)) return it->get();
    return nullptr;
}

std::uint16_t TNod::CountChildrenOfClass(const TNodClass& cls) const
{
    std::uint16_t n = 0;
    for (const auto& c : ChildSlots())
        if (c->IsOfClass(cls)) ++n;
    return n;
}

TNod* TNod::ChildAt(int position)
{
    // Position 0 is the node itself; children count from 1 to ChildCount.
    if (position == 0) return this;
    if (position < 0 || static_cast<std::size_t>(position) > ChildCount()) return nullptr;
    return ChildIn(static_cast<std::size_t>(position) - 1);
}

TNod* TNod::ChildOfClassAt(int position, const TNodClass& cls) const
{
    if (position <= 0) return nullptr;
    int n = 0;
    for (const auto& c : ChildSlots())
        if (c->IsOfClass(cls) && ++n == position) return c.get();
    return nullptr;
}

TNod* TNod::FirstSiblingOfClass(const TNodClass& cls)
{
    // A node without a parent is its own only sibling. With one, the search covers all children of
    // the parent, this node included.
    if (m_parent == nullptr) return IsOfClass(cls) ? this : nullptr;
    return m_parent->FirstChildOfClass(cls);
}

TNod* TNod::PrevSiblingOfClass(const TNodClass& cls) const
{
    for (TNod* n = PrevSibling(); n != nullptr; n = n->PrevSibling())
        if (n->IsOfClass(cls)) return n;
    return nullptr;
}

TNod* TNod::NextSiblingOfClass(const TNodClass& cls) const
{
    for (TNod* n = NextSibling(); n != nullptr; n = n->NextSibling())
        if (n->IsOfClass(cls)) return n;
    return nullptr;
}

TNod* TNod::LastSiblingOfClass(const TNodClass& cls)
{
    if (m_parent == nullptr) return IsOfClass(cls) ? this : nullptr;
    return m_parent->LastChildOfClass(cls);
}

bool TNod::DeleteChild(TNod* child)
{
    if (child == nullptr) {
        // Every child goes: the index of their names would only be emptied one by one.
        DropChildNames();
        // A child already on its way out (freed from a callback of its own teardown) is left to the call
        // that frees it. The walk starts where the last child freed stood, which is the front as a rule: a
        // folder of N children is freed in N steps (each child leaves its slot in front empty), and a walk
        // from the front again after the end finds any child a reaction put back before it.
        std::size_t from = 0;
        for (;;) {
            // Fetched anew on each pass because Free changes the list. If child A of A, B, C is
            // already being freed, the walk frees B and C at position 1, meets the end, looks once
            // more from 0 and stops.
            const auto slots = ChildSlots();
            auto it = std::find_if(slots.begin() + static_cast<std::ptrdiff_t>(std::min(from, slots.size())),
                slots.end(), [](const auto& c) { return !c->m_freeing; });
            if (it == slots.end()) {
                if (from == 0) break;
                from = 0;
                continue;
            }
            from = static_cast<std::size_t>(it - slots.begin());
            Free(it->get());
        }
        return true;
    }
    if (child->m_parent != this || child == this) return false;
    Free(child);
    return true;
}

void TNod::FreeChild(TNod& child)
{
    Check(child.m_parent == this && &child != this, "FreeChild: not a child of this node");
    Free(&child);
}

void TNod::FreeChildren() { (void)DeleteChild(nullptr); } // freeing every child always succeeds

// Puts the node on the root's reap list, for places where Free is refused, such as its own
// notification. A second call answers true without a second entry. False for a root, a node
// outside a tree or one already being freed.
bool TNod::FreeLater()
{
    if (m_parent == nullptr || m_root == nullptr || m_root == this || m_freeing) return false;
    if (!m_doomed) {
        m_doomed = true;
        m_root->m_doomed.push_back(this);
    }
    return true;
}

bool TNod::DeleteChildrenOfClass(const TNodClass& cls)
{
    bool any = false;
    // As DeleteChild: the walk goes on from the child freed last, then once more from the front.
    std::size_t from = 0;
    for (;;) {
        const auto slots = ChildSlots();
        auto it = std::find_if(slots.begin() + static_cast<std::ptrdiff_t>(std::min(from, slots.size())), slots.end(),
            [&](const auto& c) { return !c->m_freeing && c->IsOfClass(cls); });
        if (it == slots.end()) {
            if (from == 0) break;
            from = 0;
            continue;
        }
        from = static_cast<std::size_t>(it - slots.begin());
        Free(it->get());
        any = true;
    }
    return any;
}

bool TNod::IsInside(const TNod* other) const
{
    // A node counts as inside itself.
    if (other == nullptr) return false;
    for (const TNod* n = this; n != nullptr; n = n->m_parent)
        if (n == other) return true;
    return false;
}

TNod* TNod::ParentOfClass(const TNodClass& cls) const
{
    for (TNod* n = m_parent; n != nullptr; n = n->m_parent)
        if (n->IsOfClass(cls)) return n;
    return nullptr;
}

std::uint8_t TNod::DepthBelow(const TNod* ancestor) const
{
    // Zero has two meanings: the node is the ancestor itself, or the ancestor is null or not above
    // it. A child gives 1, and depths past 255 are given as 255.
    if (ancestor == nullptr) return 0;
    unsigned depth = 0;
    for (const TNod* n = this; n != nullptr; n = n->m_parent, ++depth)
        if (n == ancestor) return static_cast<std::uint8_t>(std::min(depth, 255u));
    return 0;
}

TNod* TNod::NextInTree(const TNod* node, const TNod* top, bool skipChildren)
{
    // Parents come before their children. For a top T with children A (holding A1) and B, the
    // calls give A, A1, B and null: after A1 the loop climbs to A with skipChildren set, so A's
    // children are not entered again.
    for (;;) {
        if (node == nullptr) return nullptr;
        if (!skipChildren && node->ChildCount() != 0) return node->FirstChild();
        if (node == top) return nullptr;
        if (TNod* next = node->NextSibling()) return next;
        if (node->m_parent == nullptr || node->m_parent == top) return nullptr;
        node = node->m_parent;
        skipChildren = true;
    }
}

TNod* TNod::NextInTreeOfClass(const TNod* top, const TNodClass& cls) const
{
    // The search starts behind this node, which is not tested itself.
    for (TNod* n = NextInTree(this, top, false); n != nullptr; n = NextInTree(n, top, false))
        if (n->IsOfClass(cls)) return n;
    return nullptr;
}

std::uint32_t TNod::CountInTreeOfClass(const TNodClass& cls) const
{
    std::uint32_t count = 0;
    for (TNod* n = NextInTree(this, this, false); n != nullptr; n = NextInTree(n, this, false))
        if (n->IsOfClass(cls)) ++count;
    return count;
}

TNod* TNod::InTreeOfClassAt(const TNodClass& cls, int n) const
{
    // Counts from 1 in the order of NextInTree, without this node.
    if (n < 1) return nullptr;
    int seen = 0;
    for (TNod* node = NextInTree(this, this, false); node != nullptr; node = NextInTree(node, this, false))
        if (node->IsOfClass(cls) && ++seen == n) return node;
    return nullptr;
}

// ---- base virtual operations --------------------------------------------------------------------

std::string TNod::GetCaption() const { return NodText::Cut(GetRootPath(), kNodCaptionMax); }

std::string TNod::GetPropCaption(std::int32_t id) const
{
    TNod* child = const_cast<TNod*>(this)->ChildById(id);
    // An ID without a child gives a question mark; otherwise a caption "Pump" and a child named
    // "Speed" give "Pump.Speed".
    if (child == nullptr) return "?";
    return NodText::Cut(NodText::Concat({ GetCaption(), ".", child->GetName() }), 255);
}

bool TNod::QuerySavedValue(std::int32_t /*selector*/, QodValue& value) { return GetSavedValue(value); }

bool TNod::SetValueFrom(bool apply, const QodValue& value)
{
    // Without apply nothing is set and the answer is true; an override can test the value at this
    // point.
    if (!apply) return true;
    return SetValue(value);
}

// The question climbs until a class overrides it; at a node without parent the highest level
// applies.
std::uint8_t TNod::ReadLevel() const { return m_parent != nullptr ? m_parent->ReadLevel() : kUserLevelMax; }

std::uint8_t TNod::WriteLevel() const { return m_parent != nullptr ? m_parent->WriteLevel() : kUserLevelMax; }

void TNod::WriteHTMLPage(THTMLPage& html)
{
    if (TNodPageWriter* writer = PageWriterOf(*this)) writer->WriteDefaultPage(html, *this);
}

void TNod::WriteWebActor(TWebActorContext& actor)
{
    // Set even when there is no page writer, so the caller can tell that no override took over.
    actor.byDefault = true;
    if (TNodPageWriter* writer = PageWriterOf(*this)) writer->WriteWebActor(*this, actor);
}

void TNod::WriteExplorePage(THTMLPage& html)
{
    if (TNodPageWriter* writer = PageWriterOf(*this)) writer->WriteExplorePage(html, *this);
}

bool TNod::GetHint(std::string& text1, std::int32_t& /*length1*/, std::int32_t& /*length2*/, std::string& text2)
{
    text1.clear();
    text2.clear();
    return false;
}

void TNodFolder::WriteHTMLPage(THTMLPage& html)
{
    if (TNodPageWriter* writer = PageWriterOf(*this)) writer->WriteFolderPage(html, *this);
}

// ---- TNodMajor, TNodProperty, TNodPropVirtual ---------------------------------------------------

void TNodMajor::SetName(std::string_view name)
{
    StoreName(m_name, NodText::Cut(name, kNodNameMax));
    PathsChanged();
}

void TNodMajor::StateChanged(TNodCommand kind)
{
    TNod::StateChanged(kind);
    // Taken from the class once, at Create, after the base has handled the command.
    if (kind == TNodCommand::Create) m_code = Class().Info().code;
}

void TNodProperty::SetTextNo(std::int32_t textNo)
{
    if (textNo == m_textNo) return;
    m_textNo = textNo;
    PathsChanged();
}

std::string TNodProperty::GetName() const
{
    // The name is worked out at each call: the property's own text number wins, then the parent is
    // asked by ID. Nothing is stored, hence the PathsChanged calls in SetTextNo and SetID.
    if (m_textNo != 0) return NodText::Cut(StoreText(m_textNo), kNodNameMax);
    if (Parent() == nullptr) return {};
    return NodText::Cut(Parent()->GetPropName(ID()), kNodNameMax);
}

void TNodProperty::StateChanged(TNodCommand kind)
{
    TNod::StateChanged(kind);
    // Overwrites the tag Command has just given. As only tag 0 is logged, properties stay out of
    // the structure log.
    if (kind == TNodCommand::Create) SetCreationTag(-1);
}

// Holds no value of its own: reading and writing go to the parent under this property's ID, and
// fail without a parent.
bool TNodPropVirtual::GetValue(QodValue& value) { return Parent() != nullptr && Parent()->GetPropValue(ID(), value); }

bool TNodPropVirtual::SetValue(const QodValue& value)
{
    return Parent() != nullptr && Parent()->SetPropValue(ID(), value);
}

std::string TNodPropVirtual::GetCaption() const
{
    if (Parent() == nullptr) return {};
    return NodText::Cut(Parent()->GetPropCaption(ID()), kNodCaptionMax);
}
