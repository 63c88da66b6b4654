#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Version.h"
#include "tree/Nod.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <algorithm>
#include <unordered_map>

// A tree is saved as QOD records in preorder; two tree-shape bits on each record give the nesting.
// Reading is tolerant: records of unknown classes, clashing names, built-ins that this version no
// longer makes and non-persistent records are handled one by one, and a damaged stream stops the read
// where it breaks. Nesting deeper than any real tree is refused, so that a hostile stream cannot
// exhaust the stack.

namespace {

constexpr int kMaxDepth = 200;
constexpr std::uint8_t kBuiltInBits = kAttrPersistent | kAttrNoDynamicLink | kAttrEnabled; // loadable bits

std::int32_t RecordCode(const QodValue& record)
{
    return (record.attributes & kQodHasWord) != 0 ? static_cast<std::int32_t>(record.attributeWord) : 0;
}

bool AtEnd(const TBuffer& buffer) { return buffer.ReadPos() >= buffer.Size(); }

// Skips one record and the child list that follows it (none at the end of the stream).
bool SkipRecordAndChildren(TBuffer& buffer)
{
    if (!QodSkip(buffer)) return false;
    return buffer.ReadPos() >= buffer.Size() || QodSkipSubtree(buffer);
}

// The children of one node matched by name to the records of its child list. The records come in the
// children's order (the save writes them so, and a node makes its properties in the order they are saved), so
// a record is first compared with the few children after the one the last record matched; only a record not
// found there makes the index of the children by upper-cased name, which serves the rest of the list. A
// resource's list of 43 records is thus read without an index (which made and freed 43 names for each), and
// a folder of thousands of records stays linear.
class TChildMatcher {
public:
    explicit TChildMatcher(TNod& parent)
        : m_parent(parent)
    { }
    // A child of that (already cleaned) name, ignoring case: the first one after the last match, or the first
    // one of the list once the index is made; nullptr when none.
    TNod* Find(std::string_view cleanName)
    {
        if (cleanName.empty()) return nullptr;
        if (!m_indexed) {
            const std::size_t end = std::min(m_parent.ChildCount(), m_next + kLookAhead);
            for (std::size_t i = m_next; i < end; ++i) {
                TNod* c = m_parent.ChildAt(static_cast<int>(i) + 1);
                if (NodText::SameText(c->GetName(), cleanName)) {
                    m_next = i + 1;
                    return c;
                }
            }
            ++NodWorkCounts().loadIndexes;
            for (TNod* child = m_parent.FirstChild(); child != nullptr; child = child->NextSibling()) Add(*child);
            m_indexed = true;
        }
        auto it = m_byName.find(NodText::UpperText(cleanName));
        return it != m_byName.end() ? it->second : nullptr;
    }
    // A child made for a record, last of the list.
    void Added(TNod& child)
    {
        if (m_indexed) Add(child);
    }
    // A child about to leave the list.
    void Removing(TNod& child)
    {
        if (!m_indexed) return;
        auto it = m_byName.find(NodText::UpperText(child.GetName()));
        if (it != m_byName.end() && it->second == &child) m_byName.erase(it);
    }

private:
    // The children a record may pass over: those not saved (not persistent) between two saved ones.
    static constexpr std::size_t kLookAhead = 8;
    void Add(TNod& child)
    {
        ++NodWorkCounts().loadIndexEntries;
        m_byName.emplace(NodText::UpperText(child.GetName()), &child);
    }

    TNod& m_parent;
    // The place after the last match (a place, not a node: a child's read may free a sibling; then the
    // places shift and at worst a record is missed here and found through the index).
    std::size_t m_next = 0;
    bool m_indexed = false;
    std::unordered_map<std::string, TNod*> m_byName;
};

} // namespace

const TNodClassRegistry* TNod::ClassRegistry() const { return m_root != nullptr ? m_root->Registry() : nullptr; }

const std::string& TNod::ForeignChildren() const
{
    static const std::string kNone;
    return m_foreign ? m_foreign->children : kNone;
}

// ---- writing ----------------------------------------------------------------------------------------

void TNod::FillQODRecord(bool withAttributes, bool persistentOnly, QodValue& record)
{
    QodClear(record);
    if (!GetSavedValue(record)) QodInitType(static_cast<TQodType>(Class().Info().kind & 0x0F), record);
    std::uint8_t flags = 0;
    TNod* before = PrevSibling();
    while (before != nullptr && persistentOnly && (before->m_attrib & kAttrPersistent) == 0)
        before = before->PrevSibling();
    TNod* after = NextSibling();
    while (after != nullptr && persistentOnly && (after->m_attrib & kAttrPersistent) == 0) after = after->NextSibling();
    if (before == nullptr) flags |= kQodFirstChild;
    if (after == nullptr) flags |= kQodLastChild;
    record.treeFlags = flags;
    if (withAttributes) {
        record.attributes = GetAttrib();
        record.attributeWord = static_cast<std::uint32_t>(GetClassCode());
        record.name = NodText::Cut(GetName(), kNodNameMax);
    } else {
        record.attributes = 0;
        record.attributeWord = 0;
        record.name.clear();
    }
}

namespace {
bool HasPersistentChild(const TNod& node)
{
    for (TNod* c = node.FirstChild(); c != nullptr; c = c->NextSibling())
        if ((c->Attrib() & kAttrPersistent) != 0) return true;
    return false;
}
} // namespace

bool TNod::WriteQOD(TBuffer& buffer, bool persistentOnly)
{
    Command(TNodCommand::BeforeSave);
    const TQodAttributes attributes = persistentOnly ? TQodAttributes::With : TQodAttributes::Without;
    QodValue record;
    TNod* node = this;
    while (node != nullptr) {
        if (persistentOnly && (node->m_attrib & kAttrPersistent) == 0) {
            node = NextInTree(node, this, true);
            continue;
        }
        node->FillQODRecord(persistentOnly, persistentOnly, record);
        if (!QodAppend(buffer, record, attributes)) return false;
        // The kept records of an unknown class follow their node, unless nodes were added under it since.
        if (persistentOnly && node->m_foreign && !node->m_foreign->children.empty() && !HasPersistentChild(*node)) {
            const std::string& raw = node->m_foreign->children;
            buffer.Append(raw.data(), raw.size());
        }
        node = NextInTree(node, this, false);
    }
    return true;
}

bool TNod::WriteQODTo(TBuffer& buffer, bool withAttributes)
{
    QodValue record;
    TNod* node = this;
    bool switchOn = withAttributes;
    while (node != nullptr) {
        if (switchOn && (node->m_attrib & kAttrPersistent) == 0) {
            node = NextInTree(node, this, true);
            continue;
        }
        switchOn = node->ChildCount() > 0;
        node->FillQODRecord(switchOn, switchOn, record);
        if (!QodAppend(buffer, record, switchOn ? TQodAttributes::With : TQodAttributes::Without)) return false;
        node = NextInTree(node, this, false);
    }
    return true;
}

bool TNod::SaveToQK2(TQK2& container, bool persistentOnly)
{
    TBuffer* body = container.Body();
    if (body == nullptr || !WriteQOD(*body, persistentOnly)) return false;
    return container.Pack();
}

// ---- reading: structure pass ------------------------------------------------------------------------

bool TNod::ReadQOD(TBuffer& buffer, QodValue& record, bool typed) { return ReadQODAt(buffer, record, typed, 0); }

bool TNod::ReadOwnRecord(TBuffer& buffer, QodValue& record)
{
    if (!QodRead(buffer, record)) return false;
    if (record.attributes == 0) {
        record.attributes = 1;
        m_attrib |= kAttrPersistent;
    } else if ((GetAttrib() & kAttrByParent) != 0) {
        m_attrib = static_cast<std::uint8_t>((m_attrib & ~kBuiltInBits) | (record.attributes & kBuiltInBits));
    } else {
        m_attrib = record.attributes;
    }
    ShownChanged();
    // The name the record was matched or made by, cleaned as the match cleaned it: a raw name (control
    // bytes, dots) would leave a node that no path reaches and that the next load cannot match.
    const bool isRoot = m_root == this;
    const std::string* stored = StoredName();
    // The usual record names the node it was just matched or made by, already clean: nothing to redo.
    if (!isRoot && (stored == nullptr || *stored != record.name)) {
        const std::string name = NodText::CleanName(record.name);
        if (!name.empty()) SetName(name);
    }
    (void)ApplyLoadedValue(record);
    return true;
}

bool TNod::CaptureForeignChildren(TBuffer& buffer)
{
    QodValue next;
    std::size_t start = buffer.ReadPos();
    if (!QodPeek(buffer, next) || (next.treeFlags & kQodFirstChild) == 0) return true;
    if (!QodSkipSubtree(buffer)) return false;
    if (!m_foreign) m_foreign = std::make_unique<TForeign>();
    m_foreign->children.assign(reinterpret_cast<const char*>(buffer.Data()) + start, buffer.ReadPos() - start);
    return true;
}

bool TNod::ReadQODAt(TBuffer& buffer, QodValue& record, bool typed, int depth)
{
    if (depth > kMaxDepth) return false;
    if (!ReadOwnRecord(buffer, record)) return false;
    const std::uint8_t ownFlags = record.treeFlags;
    QodValue next;
    if (!QodPeek(buffer, next) || (next.treeFlags & kQodFirstChild) == 0) {
        record.treeFlags = ownFlags;
        return true;
    }
    if (next.attributes != 0 && (next.attributes & kAttrPersistent) == 0) {
        if (!QodSkipSubtree(buffer)) return false;
        record.treeFlags = ownFlags;
        return true;
    }
    const TNodClassRegistry* registry = ClassRegistry();
    const bool byName = !typed && !next.name.empty() && RecordCode(next) != 0;
    int position = 0;
    TNod* cursor = nullptr;
    bool cursorDone = false;
    QodValue childRecord;
    TChildMatcher index(*this);
    std::string cleanName;
    while (QodPeek(buffer, next)) {
        const bool last = (next.treeFlags & kQodLastChild) != 0;
        const std::int32_t code = RecordCode(next);
        TNod* child = nullptr;
        cleanName = NodText::CleanName(next.name);
        if (byName || !next.name.empty()) {
            child = index.Find(cleanName);
            if (child != nullptr && (child->GetClassCode() != code || child->m_freeing)) {
                // Names are unique among siblings in practice; look further only in the rare clash.
                std::string upper = NodText::UpperText(cleanName);
                child = nullptr;
                for (const auto& c : ChildSlots())
                    if (c->GetClassCode() == code && c->NameEqualsUpper(upper) && !c->m_freeing) {
                        child = c.get();
                        break;
                    }
            }
        } else {
            ++position;
            if (!cursorDone) {
                cursor = cursor == nullptr ? FirstChild() : cursor->NextSibling();
                cursorDone = cursor == nullptr;
            }
            child = cursor;
            if (child == nullptr) {
                next.name = NodText::Concat({ "OBJ", std::to_string(position) });
                cleanName = next.name;
            }
        }
        bool markedByParent = false;
        bool childTyped = typed;
        bool foreign = false;
        const bool made = child == nullptr;
        if (child == nullptr) {
            const TNodClass* cls = registry != nullptr ? &registry->NodClassFromCode(code) : &TNod::StaticClass();
            markedByParent = (next.attributes & kAttrByParent) != 0;
            const bool unknown = cls == &TNod::StaticClass();
            if (typed || unknown) {
                cls = &NodVarClassFromType(static_cast<std::uint8_t>(next.type));
                childTyped = true;
                // A class this program does not know keeps its code and the records below it, so that
                // saving the tree again writes them back as they were.
                // Without a registry every code is unknown: nothing is kept aside then.
                foreign
                    = registry != nullptr && unknown && !typed && code != 0 && (next.attributes & kAttrByParent) == 0;
            }
            TNod* clash = cleanName.empty() ? nullptr : index.Find(cleanName);
            if (cleanName.empty() || clash != nullptr) {
                // Nothing can be matched or made: a clash with a child of another class, or a nameless
                // record in a list read by name. Skip it with its children. A property its parent made whose
                // class changed since the tree was saved: the old record's value is offered to the parent as
                // a write of that property, which takes it only where the class says how (its own write).
                if (clash != nullptr && clash->Parent() == this && (clash->GetAttrib() & kAttrByParent) != 0)
                    (void)SetPropValue(clash->ID(), next);
                if (!SkipRecordAndChildren(buffer)) return false;
                if (last) break;
                continue;
            }
            // No child of that name exists (checked above): make it at once, without a second search.
            child = Create(*cls, cleanName, *this);
            if (m_root != nullptr) m_root->m_nextCreationTag = 0;
            if (!child->NameEqualsText(cleanName)) {
                // A class whose nodes take their names elsewhere (a property, named by its parent's table)
                // cannot stand here under the record's name: a nameless node would be saved that no load
                // matches again. The record goes with its children.
                FreeChild(*child);
                if (!SkipRecordAndChildren(buffer)) return false;
                if (last) break;
                continue;
            }
            index.Added(*child);
            if (foreign) {
                if (auto* major = child->As<TNodMajor>()) major->SetCode(code);
                child->m_foreign = std::make_unique<TForeign>();
            }
        }
        bool ok = foreign ? (child->ReadOwnRecord(buffer, childRecord) && child->CaptureForeignChildren(buffer))
                          : child->ReadQODAt(buffer, childRecord, childTyped, depth + 1);
        if (!ok) return false;
        // Only a node this read made goes again. A node that was there before (built by the program, which
        // other nodes may point at) stays whatever its record says: a saved file never holds a record
        // that is not persistent, and a crafted one must not free what the program holds.
        if (made && (markedByParent || (child->m_attrib & kAttrPersistent) == 0)) {
            if (child == cursor) {
                cursor = child->PrevSibling();
                cursorDone = false;
            }
            index.Removing(*child);
            FreeChild(*child);
        }
        if (last) break;
    }
    record.treeFlags = ownFlags;
    return true;
}

// ---- reading: value pass ----------------------------------------------------------------------------

bool TNod::ReadQODValues(TBuffer& buffer) { return ReadQODValuesAt(buffer, 0); }

bool TNod::ReadQODValuesAt(TBuffer& buffer, int depth)
{
    if (depth > kMaxDepth) return false;
    QodValue record;
    if (!QodRead(buffer, record)) return false;
    (void)ApplyLoadedValue(record);
    QodValue next;
    if (!QodPeek(buffer, next)) return AtEnd(buffer);
    if ((next.treeFlags & kQodFirstChild) == 0) return true;
    TChildMatcher index(*this);
    while (QodPeek(buffer, next)) {
        const bool last = (next.treeFlags & kQodLastChild) != 0;
        TNod* child = next.name.empty() ? nullptr : index.Find(NodText::CleanName(next.name));
        // A record that names its class only reaches a child of that class: the structure pass skipped
        // a record that clashed with a child of another class, and its value must not land there.
        const std::int32_t code = RecordCode(next);
        if (child != nullptr && code != 0 && child->GetClassCode() != code) child = nullptr;
        if (child != nullptr) {
            if (!child->ReadQODValuesAt(buffer, depth + 1)) return false;
        } else if (!SkipRecordAndChildren(buffer)) {
            return false;
        }
        if (last) return true;
    }
    return AtEnd(buffer);
}

bool TNod::LoadFromBuffer(TBuffer& buffer)
{
    buffer.Seek(0);
    QodValue first;
    if (!QodPeek(buffer, first)) return false;
    if (m_parent != nullptr && !first.name.empty()) {
        TNod* sibling = m_parent->ChildByName(first.name);
        if (sibling != nullptr && sibling != this) return false;
    }
    QodValue record;
    if (!ReadQODAt(buffer, record, false, 0)) return false;
    buffer.Seek(0);
    if (!ReadQODValuesAt(buffer, 0)) return false;
    if (m_root != nullptr) m_root->Command(TNodCommand::Start);
    return true;
}

// ---- copies and imports ------------------------------------------------------------------------------

TNod* TNod::ImportChild(TBuffer& buffer, std::string_view name, bool replace)
{
    buffer.Seek(0);
    QodValue first;
    if (!QodPeek(buffer, first)) return nullptr;
    std::string childName = NodText::CleanName(name);
    if (childName.empty()) childName = first.name;
    const TNodClassRegistry* registry = ClassRegistry();
    const std::int32_t code = RecordCode(first);
    const TNodClass* cls = registry != nullptr ? &registry->NodClassFromCode(code) : &TNod::StaticClass();
    const bool unknown = cls == &TNod::StaticClass();
    if (unknown) cls = &NodVarClassFromType(static_cast<std::uint8_t>(first.type));
    if (replace)
        if (TNod* old = ChildByName(childName)) FreeChild(*old);
    if (ChildByName(childName) != nullptr) return nullptr;
    TNod* child = CreateChild(*cls, childName, false);
    if (child == nullptr) return nullptr;
    QodValue record;
    bool ok;
    if (unknown && code != 0 && registry != nullptr) {
        if (auto* major = child->As<TNodMajor>()) major->SetCode(code);
        child->m_foreign = std::make_unique<TForeign>();
        ok = child->ReadOwnRecord(buffer, record) && child->CaptureForeignChildren(buffer);
    } else {
        ok = child->ReadQODAt(buffer, record, false, 0);
    }
    if (!name.empty()) child->SetName(NodText::CleanName(name));
    if (ok && !child->GetName().empty() && (child->m_attrib & kAttrPersistent) != 0) {
        child->Command(TNodCommand::Start);
        return child;
    }
    FreeChild(*child);
    return nullptr;
}

TNod* TNod::Duplicate(std::string_view newName)
{
    if (m_parent == nullptr) return nullptr;
    std::string name = NodText::CleanName(newName);
    if (name.empty() || m_parent->ChildByName(name) != nullptr) return nullptr;
    TQOD copy(1024, 1024);
    if (!WriteQOD(copy, true)) return nullptr;
    TNod* made = m_parent->ImportChild(copy, name, false);
    if (made != nullptr) made->Duplicated(*this);
    return made;
}

// ---- positional mirror ---------------------------------------------------------------------------------

bool TNod::EnsureVarAt(int position, std::uint8_t type, std::int32_t code, std::string_view name,
    std::string_view defaultName, TNod*& child, bool replace)
{
    const TNodClass& cls = NodVarClassFromType(type);
    std::string wanted(name);
    child = ChildAt(position);
    if (child != nullptr && (replace || !child->IsOfClass(cls))) {
        if (wanted.empty()) wanted = child->GetName();
        if (child != this) FreeChild(*child);
        child = nullptr;
    }
    if (child == nullptr) {
        if (wanted.empty()) wanted = defaultName;
        if (!wanted.empty()) {
            child = CreateChild(cls, wanted, false);
            if (child != nullptr && child->m_parent == this)
                child->MoveToIndex(static_cast<std::size_t>(std::max(position - 1, 0)));
        }
        return true;
    }
    if (auto* major = child->As<TNodMajor>(); major != nullptr && code != 0) {
        major->SetCode(code);
        child->SetName(wanted.empty() ? std::string(defaultName) : wanted);
        if (m_state == TNodState::Passive) {
            child->Command(TNodCommand::MakePassive);
            child->Changed();
        }
    }
    return false;
}

bool TNod::ReadQODPublic(TBuffer& buffer, QodValue& record, bool& changed)
{
    return ReadQODPublicAt(buffer, record, changed, 0);
}

bool TNod::ReadQODPublicAt(TBuffer& buffer, QodValue& record, bool& changed, int depth)
{
    if (depth > kMaxDepth) return false;
    if (!QodRead(buffer, record)) return false;
    SetAttrib(record.attributes != 0 ? record.attributes : static_cast<std::uint8_t>(m_attrib | kAttrPersistent));
    if (!record.name.empty() && m_root != this) SetName(record.name);
    (void)SetValue(record);
    QodValue next;
    if (!QodPeek(buffer, next) || (next.treeFlags & kQodFirstChild) == 0) return true;
    QodValue childRecord;
    int i = 1;
    for (;; ++i) {
        if (!QodPeek(buffer, next)) break;
        const bool last = (next.treeFlags & kQodLastChild) != 0;
        TNod* child = nullptr;
        if (EnsureVarAt(i, static_cast<std::uint8_t>(next.type), RecordCode(next), next.name,
                NodText::Concat({ "PUB", std::to_string(i) }), child, false))
            changed = true;
        if (child == nullptr) {
            // No variable can stand here: the rest of this list is read past, not applied.
            for (;;) {
                if (!QodPeek(buffer, next)) return AtEnd(buffer);
                const bool end = (next.treeFlags & kQodLastChild) != 0;
                if (!SkipRecordAndChildren(buffer)) return false;
                if (end) return true;
            }
        }
        if (!child->ReadQODPublicAt(buffer, childRecord, changed, depth + 1)) return false;
        if (last) break;
    }
    while (ChildCount() > static_cast<std::size_t>(i)) FreeChild(*m_children.back());
    return true;
}

bool TNod::ImportPublic(TBuffer& buffer, int position, bool& changed)
{
    buffer.Seek(0);
    QodValue first;
    if (!QodPeek(buffer, first)) return false;
    const std::int32_t code = RecordCode(first);
    TNod* target = this;
    if (code != 0 && code != 1) {
        TNod* child = nullptr;
        changed = EnsureVarAt(position, static_cast<std::uint8_t>(first.type), code, first.name, "PUB", child, changed);
        target = child;
        if (target == nullptr) return false;
    }
    QodValue record;
    if (!target->ReadQODPublicAt(buffer, record, changed, 0)) return false;
    target->StateChanged(TNodCommand::Start);
    return true;
}

// ---- containers and the configuration ----------------------------------------------------------------------

bool TNod::LoadFromQK2(TQK2& container)
{
    if (!container.Unpack()) return false;
    TNodRoot* root = m_root;
    if (root != nullptr && root->Loading()) {
        root->SetContainerStamp(static_cast<std::uint32_t>(VersionDate(container.ContainerStamp())),
            VersionOrder(container.ContainerStamp()));
    }
    TBuffer* body = container.Body();
    if (root != nullptr) root->SetCurrentContainer(&container);
    bool ok = body != nullptr && LoadFromBuffer(*body);
    if (root != nullptr) root->SetCurrentContainer(nullptr);
    return ok;
}

std::string ConfigurationKey()
{
    THard* hard = HardPlatform();
    std::string fallback(kQK2DefaultConfigKey);
    if (hard == nullptr) return fallback;
    std::string key = hard->ReadString(kConfigKeySection, kConfigKeyName, fallback);
    return key.empty() ? fallback : key;
}

bool SaveRootConfig(TNodRoot* root)
{
    THard* hard = HardPlatform();
    if (root == nullptr || hard == nullptr) return false;
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1'000'000, 0);
    root->SetSavedSize(0);
    // An empty text is no field: the container holds no field of length 0.
    bool ok = true;
    if (!root->ConfigName().empty())
        ok = container.SetFieldText(kQK2FieldConfigName, root->ConfigName(), TQK2Encipher::Enciphered);
    if (ok && !root->ConfigText().empty())
        ok = container.SetFieldText(kQK2FieldRootText, root->ConfigText(), TQK2Encipher::Enciphered);
    root->SetSavingConfig(true);
    ok = ok && root->SaveToQK2(container, true);
    root->SetSavingConfig(false);
    if (!ok) {
        root->SetConfigStatus(TStatus::ErrorUnknown, 0);
        return false;
    }
    if (!hard->SaveBlock(kBlockConfiguration, &container)) {
        root->SetConfigStatus(TStatus::ErrorMedia, 0);
        return false;
    }
    root->SetSavedSize(static_cast<std::uint32_t>(container.Size()));
    root->SetConfigStatus(TStatus::Ok, 0);
    return true;
}

bool BodyHoldsWholeTree(TBuffer& body)
{
    body.Seek(0);
    QodValue first;
    const bool rootRecord = QodPeek(body, first) && RecordCode(first) == TNodRoot::StaticClass().Code()
        && (first.attributes & kAttrPersistent) != 0;
    // One tree and nothing after it: the root's record, then its child lists down to the last one.
    const bool whole = rootRecord && QodSkip(body) && (AtEnd(body) || QodSkipSubtree(body)) && AtEnd(body);
    body.Seek(0);
    return whole;
}

bool TNodRoot::LoadConfig()
{
    m_savedSize = 0;
    BufferCompactAll();
    THard* hard = HardPlatform();
    if (hard == nullptr) {
        SetConfigStatus(TStatus::ErrorMedia, 0);
        return false;
    }
    bool ok = false;
    {
        TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 0, 0);
        if (!hard->LoadBlock(kBlockConfiguration, &container)) {
            SetConfigStatus(TStatus::ErrorMedia, 0);
        } else if (!container.Unpack()) {
            SetConfigStatus(TStatus::CrcError, static_cast<std::uint8_t>(container.Status()));
        } else {
            std::string text;
            if (container.GetFieldText(kQK2FieldConfigName, text, 255)) SetConfigName(text.substr(0, 63));
            text.clear();
            if (container.GetFieldText(kQK2FieldRootText, text, 255)) SetConfigText(text);
            SetContainerStamp(static_cast<std::uint32_t>(VersionDate(container.ContainerStamp())),
                VersionOrder(container.ContainerStamp()));
            m_loading = true;
            m_currentContainer = &container;
            TBuffer* body = container.Body();
            ok = body != nullptr && BodyHoldsWholeTree(*body) && LoadFromBuffer(*body);
            m_currentContainer = nullptr;
            m_loading = false;
            if (ok) {
                m_savedSize = static_cast<std::uint32_t>(body->Size());
                SetConfigStatus(TStatus::Ok, 0);
            } else {
                SetConfigStatus(TStatus::ErrorParam, 0);
            }
        }
    }
    BufferCompactAll();
    return ok;
}
