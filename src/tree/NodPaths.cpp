#include "kernel/BDRess.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/NodChildNames.h"
#include "tree/NodDeclaring.h"
#include "tree/NodText.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Names, the three path forms, lookups, creation by name, unique names, moves and renames.

namespace {

std::string ReplaceAll(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// The nodes of a path from the bottom up, held without an allocation for the usual depths: a path is
// then written from the top down in one text (pages ask for paths by the dozen).
class TNodChain {
public:
    void Add(const TNod* node)
    {
        if (m_depth < m_near.size())
            m_near[m_depth] = node;
        else
            m_far.push_back(node);
        ++m_depth;
    }
    std::size_t Depth() const { return m_depth; }
    const TNod* At(std::size_t level) const
    {
        return level < m_near.size() ? m_near[level] : m_far[level - m_near.size()];
    }

private:
    std::array<const TNod*, 32> m_near {};
    std::vector<const TNod*> m_far;
    std::size_t m_depth = 0;
};

} // namespace

std::string NodText::CleanName(std::string_view text, bool pathMode)
{
    return NameClean(text, pathMode ? TNameMode::Path : TNameMode::Name);
}

bool TNod::NameEqualsText(std::string_view name) const
{
    if (const std::string* stored = StoredName()) return *stored == name || NodText::SameText(*stored, name);
    return NodText::SameText(NodText::Cut(GetName(), kNodNameMax), name);
}

bool TNod::NameEqualsUpper(std::string_view upperName) const
{
    ++NodWorkCounts().namesCompared;
    if (const std::string* stored = StoredName()) {
        if (stored->size() != upperName.size()) return false;
        for (std::size_t i = 0; i < upperName.size(); ++i)
            if (NodText::Upper((*stored)[i]) != upperName[i]) return false;
        return true;
    }
    // A computed name (a property's) is compared where it lies, without copies of it cut or upper-cased.
    ++NodWorkCounts().namesBuilt;
    const std::string name = GetName();
    const std::size_t n = std::min(name.size(), kNodNameMax);
    if (n != upperName.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (NodText::Upper(name[i]) != upperName[i]) return false;
    return true;
}

// ---- names and paths -----------------------------------------------------------------------------

std::string TNod::GetDisplayName() const { return ReplaceAll(GetName(), '~', '.'); }

std::string TNod::GetPathFrom(const TNod* ancestor, bool withAncestor) const
{
    if (this == ancestor && !withAncestor) return {};
    TNodChain chain;
    chain.Add(this);
    if (this != ancestor) {
        for (const TNod* n = m_parent; n != nullptr; n = n->m_parent) {
            if (n == ancestor && !withAncestor) break;
            chain.Add(n);
            if (n == ancestor) break;
        }
    }
    // "name.name.name", the root's ":" joined without a point; cut once at the end, which keeps what the
    // cuts after each name kept.
    std::string text;
    for (std::size_t level = chain.Depth(); level-- > 0;) {
        const TNod* n = chain.At(level);
        const std::size_t from = text.size();
        if (const std::string* stored = n->StoredName())
            text.append(*stored);
        else
            text.append(n->GetName());
        if (level > 0 && std::string_view(text).substr(from) != ":") text.push_back('.');
        if (text.size() > kNodPathMax) break;
    }
    if (text.size() > kNodPathMax) text.resize(kNodPathMax);
    return text;
}

std::string TNod::GetRootPath() const { return GetPathFrom(m_root, true); }

std::string TNod::GetPath() const
{
    // The nodes from here up, then their names from the top down.
    TNodChain chain;
    for (const TNod* n = this; n != nullptr && n != m_root; n = n->m_parent) chain.Add(n);
    const std::size_t depth = chain.Depth();
    std::string text(1, '/');
    for (std::size_t level = depth; level-- > 0;) {
        const TNod* n = chain.At(level);
        if (level + 1 != depth) text.push_back('/');
        // The display name (GetDisplayName) made in place.
        const std::size_t from = text.size();
        if (const std::string* stored = n->StoredName())
            text.append(*stored);
        else
            text.append(n->GetName());
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), '~', '.');
        if (text.size() > kNodPathMax) break;
    }
    if (text.size() > kNodPathMax) text.resize(kNodPathMax);
    return text;
}

std::string TNod::GetURL() const
{
    return NodText::Cut(
        NodText::Concat(
            { m_root != nullptr ? std::string_view(m_root->Context().StationUrl()) : std::string_view(), GetPath() }),
        kNodUrlMax);
}

std::string TNod::GetRelativePath(const TNod* other) const
{
    if (other == nullptr) return {};
    // A child or a grandchild (a block's pins, a resource's blocks): its names at once, without first
    // looking for it among the ancestors.
    if (other->m_parent != nullptr && (other->m_parent == this || other->m_parent->m_parent == this))
        return NodText::Cut(NodText::Concat({ ".", other->GetPathFrom(this, false) }), kNodPathMax);
    std::string text;
    for (const TNod* n = this; n != nullptr; n = n->m_parent) {
        text += '.';
        if (n == other) return text;
    }
    if (other->IsInside(this))
        return NodText::Cut(NodText::Concat({ ".", other->GetPathFrom(this, false) }), kNodPathMax);
    text.clear();
    for (const TNod* n = this; n != nullptr; n = n->m_parent) {
        text += '.';
        if (other->IsInside(n)) return NodText::Cut(text + other->GetPathFrom(n, false), kNodPathMax);
    }
    return {};
}

// ---- lookup --------------------------------------------------------------------------------------

// The places of a path (a node and a position in the path) found to name nothing.
struct TPathMisses {
    std::set<std::pair<const TNod*, std::size_t>> places;
};

TNod* TNod::FindByPath(std::string_view path, const TNodClass& cls)
{
    if (path.empty()) return nullptr;
    std::size_t blank = path.find(' ');
    if (blank != std::string_view::npos) path = path.substr(0, blank);
    if (path.size() > kNodPathFindMax) return nullptr;
    std::string upper = NodText::UpperText(path);
    // A path that climbs ("..") or goes back to the root (":" past its start) reaches the same node at the
    // same place by many roads, a number that grows as a power of its length (":::::" from a page's
    // address tried every child of the root at each colon): the places found to name nothing are noted
    // and not searched again. A path that only goes down reaches each place once.
    TPathMisses misses;
    const bool comesBack = upper.find("..") != std::string::npos || upper.find(':', 1) != std::string::npos;
    TNod* found = FindPathAt(this, upper, 0, comesBack ? &misses : nullptr);
    if (found == nullptr || !found->IsOfClass(cls)) return nullptr;
    return found;
}

TNod* TNod::FindPath(std::string_view path) { return FindByPath(path, TNod::StaticClass()); }

TNod* TNod::FindPathKept(std::string_view path)
{
    const TNodPathStamp stamp = PathStamp();
    if (!stamp.IsValid()) return FindPath(path);
    for (const TNodRoot::TKeptPath& kept : m_root->m_keptPaths)
        if (kept.stamp == stamp && kept.from == this && kept.path == path) return kept.found;
    TNod* found = FindPath(path);
    TNodRoot::TKeptPath& kept = m_root->m_keptPaths[m_root->m_nextKeptPath];
    m_root->m_nextKeptPath = (m_root->m_nextKeptPath + 1) % m_root->m_keptPaths.size();
    kept.from = this;
    kept.stamp = stamp;
    kept.path.assign(path);
    kept.found = found;
    return found;
}

TNod* TNod::FindPathAt(TNod* node, std::string_view path, std::size_t p, TPathMisses* misses)
{
    if (node == nullptr || p >= path.size()) return nullptr;
    if (misses != nullptr && misses->places.contains({ node, p })) return nullptr;
    const std::size_t rest = path.size() - p;
    TNod* searchIn = nullptr;
    std::size_t q = 0;
    if (path[p] == '.') {
        if (rest == 1) return node;
        if (path[p + 1] == '.')
            return node->m_parent == nullptr ? nullptr : FindPathAt(node->m_parent, path, p + 1, misses);
        searchIn = node;
        q = p + 1;
    } else if (path[p] == ':') {
        if (rest == 1) return node->m_root;
        searchIn = node->m_root;
        q = p + 1;
    } else {
        // The next characters must be this node's name, ending at the end or before a point.
        std::string name;
        const std::string* stored = node->StoredName();
        if (stored == nullptr) {
            name = NodText::Cut(node->GetName(), kNodNameMax);
            stored = &name;
        }
        const std::size_t n = std::min(stored->size(), kNodNameMax);
        if (n == 0 || n > rest) return nullptr;
        for (std::size_t i = 0; i < n; ++i)
            if (NodText::Upper((*stored)[i]) != path[p + i]) return nullptr;
        const std::size_t after = p + n;
        if (after == path.size()) return node;
        if (path[after] != '.' || after + 1 == path.size()) return nullptr;
        searchIn = node;
        q = after + 1;
    }
    if (searchIn == nullptr) return nullptr;
    for (std::size_t i = 0; i < searchIn->ChildCount(); ++i)
        if (TNod* found = FindPathAt(searchIn->ChildIn(i), path, q, misses)) return found;
    if (misses != nullptr) misses->places.emplace(node, p);
    return nullptr;
}

TNodPathStamp TNod::PathStamp() const
{
    if (m_root == nullptr || m_root->m_namesLent != 0) return {};
    // A property's name may be a store text in the current language (TNodProperty::GetName). Both are the
    // kernel's, read from it once: an evaluation asks for a stamp at every path it reads.
    const TKernelContext& kernel = KernelContext();
    return { m_root, m_root->m_pathGeneration, kernel.store.textArea, kernel.language };
}

TNod* TNod::ForcePath(std::string_view path, const TNodClass& cls)
{
    TNod* node = this;
    if (!path.empty() && path.front() == ':') node = m_root != nullptr ? m_root : this;
    if (!path.empty() && (path.front() == '.' || path.front() == ':')) path.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        bool last = dot == std::string_view::npos;
        std::string field = NodText::CleanName(path.substr(start, last ? std::string_view::npos : dot - start));
        if (field.empty()) return nullptr;
        TNod* child = node->ChildByName(field);
        if (child == nullptr) child = node->CreateChild(last ? cls : TNodFolder::StaticClass(), field, true);
        if (child == nullptr) return nullptr;
        node = child;
        if (last) return node;
        start = dot + 1;
    }
}

// ---- the index of the children's names ------------------------------------------------------------

namespace {

// A node indexes its children's names from this many children on: below, a walk costs less than the index.
constexpr std::size_t kChildNamesFrom = 256;

} // namespace

TNodChildNames* TNod::ChildNames() const
{
    if (!m_namesIndexed || m_root == nullptr) return nullptr;
    const auto found = m_root->m_childNames.find(this);
    return found != m_root->m_childNames.end() ? found->second.get() : nullptr;
}

void TNod::ChildNamesLinked(TNod& child)
{
    TNodChildNames* index = ChildNames();
    if (index == nullptr) return;
    TNodChildNames& names = *index;
    const std::string* stored = child.StoredName();
    if (stored == nullptr) {
        names.computed.push_back(&child);
        return;
    }
    auto [at, added] = names.byName.try_emplace(NodText::UpperText(*stored), &child);
    if (added) return;
    names.namesakes = true;
    if (child.m_index < at->second->m_index) at->second = &child;
}

void TNod::ChildNamesUnlinked(TNod& child, const std::string* storedName)
{
    TNodChildNames* index = ChildNames();
    if (index == nullptr) return;
    TNodChildNames& names = *index;
    if (child.StoredName() == nullptr) {
        std::erase(names.computed, &child);
        return;
    }
    if (names.namesakes) {
        // Which namesake comes first after it is not known without a walk: the next lookup makes the index again.
        DropChildNames();
        return;
    }
    auto at = names.byName.find(NodText::UpperText(*storedName));
    if (at != names.byName.end() && at->second == &child) names.byName.erase(at);
}

void TNod::ChildNamesMoved()
{
    if (const TNodChildNames* names = ChildNames(); names != nullptr && names->namesakes) DropChildNames();
}

void TNod::ChildRenamed(TNod& child, const std::string& oldName)
{
    ChildNamesUnlinked(child, &oldName);
    if (m_namesIndexed) ChildNamesLinked(child);
}

void TNod::DropChildNames()
{
    if (!m_namesIndexed) return;
    m_namesIndexed = false;
    if (m_root != nullptr) m_root->m_childNames.erase(this);
}

// ---- the names kept while a node declares its properties ------------------------------------------

TNod::TDeclaring*& TNod::TDeclaring::Current()
{
    static thread_local TDeclaring* current = nullptr;
    return current;
}

std::vector<TNod::TDeclaringEntry>& TNod::TDeclaring::List(std::size_t depth)
{
    // A deque: the lists of the frames still open stay where they are as deeper ones are added. Not
    // thread_local (one thread runs the tree): a thread-local object with a destructor pins the shared
    // library holding it (a control) in memory for the life of the thread, so that it never unloads.
    static std::deque<std::vector<TDeclaringEntry>> lists;
    while (lists.size() <= depth) lists.emplace_back().reserve(64);
    return lists[depth];
}

std::size_t& TNod::TDeclaring::Depth()
{
    static thread_local std::size_t depth = 0;
    return depth;
}

TNodDeclaringScope::TNodDeclaringScope(const TNod& node)
{
    m_frame.node = &node;
    m_frame.outer = TNod::TDeclaring::Current();
    m_frame.entries = &TNod::TDeclaring::List(TNod::TDeclaring::Depth()++);
    m_frame.entries->clear();
    TNod::TDeclaring::Current() = &m_frame;
}

TNodDeclaringScope::~TNodDeclaringScope()
{
    TNod::TDeclaring::Current() = m_frame.outer;
    --TNod::TDeclaring::Depth();
}

TNod::TDeclaringEntry TNod::DeclaringEntryOf() const
{
    TDeclaringEntry entry;
    entry.node = this;
    const std::string* stored = StoredName();
    std::string built;
    if (stored == nullptr) {
        ++NodWorkCounts().namesBuilt;
        built = GetName();
        if (built.size() > kNodNameMax) built.resize(kNodNameMax);
    }
    const std::string& name = stored != nullptr ? *stored : built;
    if (name.size() > kNodNameMax) {
        entry.kept = false;
        return entry;
    }
    entry.size = static_cast<std::uint8_t>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) entry.upper[i] = NodText::Upper(name[i]);
    return entry;
}

TNod* TNod::FindDeclaringChild(
    TDeclaring& frame, const std::string& upperName, bool (*accept)(const TNod&, const void*), const void* arg) const
{
    std::vector<TDeclaringEntry>& entries = *frame.entries;
    const std::size_t count = ChildCount();
    TNod* found = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        TNod* c = ChildIn(i);
        if (i == entries.size() || entries[i].node != c) {
            // A child not met yet, or a slot that holds another node than the name kept for it.
            entries.resize(i);
            entries.push_back(c->DeclaringEntryOf());
        }
        const TDeclaringEntry& entry = entries[i];
        bool same;
        if (entry.kept) {
            ++NodWorkCounts().namesCompared;
            same = entry.size == upperName.size() && std::equal(upperName.begin(), upperName.end(), entry.upper);
        } else {
            same = c->NameEqualsUpper(upperName);
        }
        if (same && accept(*c, arg)) {
            found = c;
            break;
        }
    }
#ifndef NDEBUG
    // What the walk of the names as they are finds: a class whose name changes without telling its parent
    // (a PathsChanged) would show here, in every test that makes one.
    TNod* walked = nullptr;
    for (const auto& c : ChildSlots()) {
        const std::string name = c->GetName();
        const std::size_t n = std::min(name.size(), kNodNameMax);
        bool same = n == upperName.size();
        for (std::size_t i = 0; same && i < n; ++i) same = NodText::Upper(name[i]) == upperName[i];
        if (same && accept(*c, arg)) {
            walked = c.get();
            break;
        }
    }
    Check(walked == found, "a kept name of a declaring node's child differs from its name");
#endif
    return found;
}

TNod* TNod::FindChildUpper(
    const std::string& upperName, bool (*accept)(const TNod&, const void*), const void* arg) const
{
    if (upperName.empty()) return nullptr;
    if (TDeclaring* frame = TDeclaring::Current();
        frame != nullptr && frame->node == this && !m_namesIndexed && ChildCount() < kChildNamesFrom)
        return FindDeclaringChild(*frame, upperName, accept, arg);
    TNodChildNames* names = ChildNames();
    if (names == nullptr && m_root != nullptr && ChildCount() >= kChildNamesFrom) {
        auto made = std::make_unique<TNodChildNames>();
        names = made.get();
        m_root->m_childNames[this] = std::move(made);
        auto* self = const_cast<TNod*>(this);
        self->m_namesIndexed = true;
        for (const auto& c : ChildSlots()) self->ChildNamesLinked(*c);
    }
    if (names == nullptr || names->namesakes) {
        for (const auto& c : ChildSlots())
            if (c->NameEqualsUpper(upperName) && accept(*c, arg)) return c.get();
        return nullptr;
    }
    // Without namesakes, the one child of that stored name, or the first of the children whose name is
    // computed that bears it.
    TNod* best = nullptr;
    if (auto at = names->byName.find(upperName); at != names->byName.end()) {
        ++NodWorkCounts().namesCompared;
        if (accept(*at->second, arg)) best = at->second;
    }
    for (TNod* c : names->computed)
        if ((best == nullptr || c->m_index < best->m_index) && c->NameEqualsUpper(upperName) && accept(*c, arg))
            best = c;
    return best;
}

TNod* TNod::ChildByName(std::string_view name) const
{
    return FindChildUpper(
        NodText::UpperText(NodText::CleanName(name)), [](const TNod&, const void*) { return true; }, nullptr);
}

TNod* TNod::ChildByNameOfClass(std::string_view name, const TNodClass& cls) const
{
    return FindChildUpper(
        NodText::UpperText(NodText::CleanName(name)),
        [](const TNod& c, const void* arg) { return c.IsOfClass(*static_cast<const TNodClass*>(arg)); }, &cls);
}

TNod* TNod::ChildByNameAndCode(std::string_view name, std::int32_t code) const
{
    return FindChildUpper(
        NodText::UpperText(NodText::CleanName(name)),
        [](const TNod& c, const void* arg) { return c.Class().Info().code == *static_cast<const std::int32_t*>(arg); },
        &code);
}

// ---- creation by name ----------------------------------------------------------------------------

TNod* TNod::CreateChild(const TNodClass& cls, std::string_view name, bool start)
{
    std::string clean = NodText::CleanName(name);
    if (clean.empty()) {
        if (m_root != nullptr) m_root->m_nextCreationTag = 0;
        return nullptr;
    }
    TNod* node = ChildByName(clean);
    if (node == nullptr) node = Create(cls, clean, *this);
    if (m_root != nullptr) m_root->m_nextCreationTag = 0;
    if (!node->IsOfClass(cls)) return nullptr;
    if (start) node->Command(TNodCommand::Start);
    return node;
}

TNod* TNod::CreateChildTagged(const TNodClass& cls, std::string_view name, std::int32_t tag)
{
    if (m_root != nullptr) m_root->m_nextCreationTag = tag;
    TNod* node = CreateChild(cls, name, false);
    if (node != nullptr && m_state != TNodState::Created) node->Command(TNodCommand::Start);
    return node;
}

// ---- unique names --------------------------------------------------------------------------------

namespace {

bool HasChildNamed(const TNod& parent, std::string_view name)
{
    // A clean name is looked up (through the index of the children's names of a large folder); the walk
    // compares names as they are.
    if (!name.empty() && NodText::CleanName(name) == name) return parent.ChildByName(name) != nullptr;
    for (TNod* c = parent.FirstChild(); c != nullptr; c = c->NextSibling())
        if (NodText::SameText(c->GetName(), name)) return true;
    return false;
}

} // namespace

std::string TNod::UniqueChildName(std::string_view prefix) const
{
    std::string previous;
    for (long i = 1;; ++i) {
        std::string name = NodText::Cut(NodText::Concat({ prefix, std::to_string(i) }), kNodNameMax);
        if (!HasChildNamed(*this, name)) return name;
        if (name == previous) return {}; // the prefix leaves no room for a number
        previous = name;
    }
}

std::string TNod::NextFreeName(std::string_view prefix, int digits, int& counter) const
{
    const int limit = digits == 1 ? 9 : digits == 2 ? 99 : digits == 3 ? 999 : 9999;
    while (counter < limit) {
        ++counter;
        std::string name = NodText::Cut(NodText::Concat({ prefix, NodText::ZeroPadded(counter, digits) }), kNodNameMax);
        if (!HasChildNamed(*this, name)) return name;
    }
    return {};
}

std::string TNod::FreeChildName(std::string_view prefix, int digits) const
{
    int counter = 0;
    return NextFreeName(prefix, digits, counter);
}

std::string TNod::UniqueTreeName(std::string_view base, int digits, const TNodClass& cls) const
{
    // The counter carries on between calls for the same base and class, as generators of a series
    // of names expect; it starts again when either changes.
    // The series lives in the tree's context; a node without root starts a fresh one at each call.
    TTreeContext::TNameSeries detached;
    TTreeContext::TNameSeries& series = m_root != nullptr ? m_root->Context().NameSeries() : detached;
    std::string clean = NodText::CleanName(base);
    if (clean != series.base || &cls != series.cls) {
        series.base = clean;
        series.cls = &cls;
        series.counter = 0;
    }
    constexpr long kGiveUp = 1'000'000;
    std::string previous;
    for (long tries = 0; tries < kGiveUp; ++tries) {
        ++series.counter;
        std::string number = digits > 0 ? NodText::ZeroPadded(series.counter, digits) : std::to_string(series.counter);
        std::string name = NodText::Cut(NodText::Concat({ clean, number }), kNodNameMax);
        bool taken = false;
        for (TNod* n = NextInTree(this, this, false); n != nullptr && !taken; n = NextInTree(n, this, false))
            taken = n->IsOfClass(cls) && NodText::SameText(n->GetName(), name);
        if (!taken) return name;
        if (name == previous) return {};
        previous = name;
    }
    return {};
}

// ---- moves and renames ---------------------------------------------------------------------------

bool TNod::MoveInSiblings(int how)
{
    if ((m_attrib & kAttrByParent) != 0 || m_parent == nullptr) return false;
    TNod* target = nullptr;
    switch (how) {
    case 0:
        for (TNod* n = PrevSibling(); n != nullptr && (n->m_attrib & kAttrByParent) == 0; n = n->PrevSibling())
            target = n;
        break;
    case 1:
        target = PrevSibling();
        if (target != nullptr && (target->m_attrib & kAttrByParent) != 0) target = nullptr;
        break;
    case 2:
        target = NextSibling();
        break;
    case 3:
        target = m_parent->LastChild();
        break;
    default:
        break;
    }
    if (target == nullptr || target == this) return false;
    MoveToIndex(target->IndexInParent());
    return true;
}

bool TNod::MoveInSiblingsBy(int how, int n)
{
    bool result = false;
    for (int i = 0; i < std::max(n, 1); ++i) result = MoveInSiblings(how);
    return result;
}

bool TNod::MoveBefore(TNod* other)
{
    if (other == nullptr || other == this || (other->m_attrib & kAttrByParent) != 0) return false;
    if ((m_attrib & kAttrByParent) != 0 || m_parent == nullptr || other->m_parent != m_parent) return false;
    std::size_t target = other->IndexInParent();
    if (IndexInParent() < target) --target; // other moves up one place when this node leaves before it
    MoveToIndex(target);
    return true;
}

bool TNod::MoveAfter(TNod* other)
{
    if (other == nullptr || other == this) return false;
    if ((m_attrib & kAttrByParent) != 0 || m_parent == nullptr || other->m_parent != m_parent) return false;
    std::size_t target = other->IndexInParent();
    if (IndexInParent() > target) ++target;
    MoveToIndex(target);
    return true;
}

bool TNod::MoveTo(TNod* newParent, bool keepPosition, std::string_view baseName)
{
    if ((m_attrib & kAttrByParent) != 0 || m_parent == nullptr || newParent == nullptr) return false;
    if (newParent->IsInside(this)) return false;
    if (newParent->m_root != m_root) return false; // the run list and counters belong to one tree
    TNod* oldParent = m_parent;
    oldParent->ChildRemoved(*this);
    std::unique_ptr<TNod> own = oldParent->ReleaseChild(*this);
    oldParent->CallSubscribers(*oldParent, TNodReason::ChildRemoved);
    std::string name = GetName();
    if (HasChildNamed(*newParent, name)) {
        std::string base(baseName);
        if (base.empty()) base = name.substr(0, 1);
        int digits = static_cast<int>(name.size()) - 1;
        std::string fresh = newParent->UniqueTreeName(base, digits, TNod::StaticClass());
        SetName(fresh);
    }
    newParent->LinkChild(std::move(own), newParent->ChildCount());
    newParent->ChildAdded(*this);
    newParent->CallSubscribers(*newParent, TNodReason::ChildAdded);
    if (!keepPosition) (void)MoveInSiblings(0);
    MovedIn();
    return true;
}

bool TNod::MovePath(std::string_view path, std::string_view targetPath, bool keepPosition)
{
    TNod* node = FindPath(path);
    if (node == nullptr) return false;
    return node->MoveTo(FindPath(targetPath), keepPosition, {});
}

bool TNod::Rename(std::string_view newName)
{
    if (newName.empty()) return false;
    std::string old = GetName();
    SetName("");
    if (m_parent != nullptr && HasChildNamed(*m_parent, newName)) {
        SetName(old);
        return false;
    }
    SetName(NodText::Cut(newName, kNodNameMax));
    return true;
}
