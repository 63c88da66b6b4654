#pragma once

// The node of the object tree and the four classes that sit directly on it: TNodMajor (a node with a
// stored name and class code), TNodFolder, TNodProperty/TNodPropVirtual and TNodRoot.
//
// Ownership: a parent owns its children (a vector of unique_ptr, in sibling order); the root owns the
// tree; a tree or a node without parent is held by a TNodOwner, whose deleter runs the node's
// destruction sequence (stop, subscribers told, children freed, destroy reaction) before the memory
// goes. Subscribers, the run list and links never own a node: a node that is freed removes itself
// from the run list and from every subscriber, and a subscriber that is freed first leaves every node
// it watched, so no pointer to a freed node or subscriber survives anywhere.

#include "kernel/K2SmallPool.h"
#include "kernel/K2Status.h"
#include "store/StoreItems.h"
#include "tree/Forward.h"
#include "tree/NodChildNames.h"
#include "tree/NodPathStamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct QodValue;
struct TPathMisses;
class TBuffer;
class TQK2;

// Attribute byte of a node. The values are saved in configurations: never renumber them.
constexpr std::uint8_t kAttrPersistent = 0x01; // saved with the configuration, kept on load
constexpr std::uint8_t kAttrByParent = 0x02; // made by the parent's code; never moved
constexpr std::uint8_t kAttrMajor = 0x04; // a major node
constexpr std::uint8_t kAttrNoDynamicLink = 0x08; // not offered as a link target; readers pull on read
constexpr std::uint8_t kAttrReadable = 0x10; // the value may be read
constexpr std::uint8_t kAttrWritable = 0x20; // the value may be written; saved with the configuration
constexpr std::uint8_t kAttrEnabled = 0x40; // on/off switch of inputs, outputs and links
constexpr std::uint8_t kAttrMarker = 0x80; // always set in the byte records carry
constexpr std::uint8_t kAttrDefault = 0xB5; // a new node: persistent, major, readable, writable

constexpr std::size_t kNodNameMax = 19;
constexpr std::size_t kNodPathMax = 127;
// The longest path a lookup resolves (the search goes one step deeper for each of its characters); a longer
// one names nothing.
constexpr std::size_t kNodPathFindMax = 4096;
constexpr std::size_t kNodCaptionMax = 63;
constexpr std::size_t kNodUrlMax = 190;
constexpr std::uint8_t kUserLevelMax = 4;
constexpr std::uint32_t kRunCountLimit = 4'000'000'000u;
constexpr std::int32_t kDefaultIcon = TStoreItem::IconDefault;

// Life-cycle state of a node.
enum class TNodState : std::uint8_t {
    New = 0,
    Created = 1,
    Starting = 2,
    Running = 3,
    Stopped = 4,
    Destroyed = 5,
    Passive = 6,
};

// Life-cycle commands; the same numbers are the kinds passed to TNod::StateChanged (1 created,
// 2 starting, 3 tick, 4 stopped, 5 destroyed, 7 clock set, 8 before save).
enum class TNodCommand : std::uint8_t {
    Create = 1,
    Start = 2,
    Tick = 3,
    Stop = 4,
    Destroy = 5,
    MakePassive = 6,
    ClockSet = 7,
    BeforeSave = 8,
};

// Why a subscriber is called.
enum class TNodReason : std::uint8_t {
    Subscribed = 0,
    Unsubscribed = 1, // also: the node is being destroyed
    Changed = 2,
    ChildAdded = 3,
    ChildRemoved = 4,
};

// The class information every node class publishes, readable from the class alone.
struct TNodClassInfo {
    std::uint8_t kind = 0; // QOD value type of the class's value, 0 for none
    std::int32_t code = 0; // class code saved in trees
    std::int32_t icon = kDefaultIcon;
    std::int32_t caption = 0; // text number of the translated caption, 0 for none
    bool builtIn = false; // instances count as made by program code
};

constexpr TNodClassInfo ClassInfoDefault(std::uint8_t kind, std::int32_t code)
{
    return TNodClassInfo { kind, code, kDefaultIcon, 0, false };
}
constexpr TNodClassInfo ClassInfo(std::uint8_t kind, std::int32_t code, std::int32_t icon, std::int32_t caption)
{
    return TNodClassInfo { kind, code, icon, caption, false };
}
constexpr TNodClassInfo ClassInfoFixed(std::uint8_t kind, std::int32_t code, std::int32_t icon, std::int32_t caption)
{
    return TNodClassInfo { kind, code, icon, caption, true };
}

// One row of a node class's property table: everything the class says about one property, once. TNod's
// generic code reads the rows: it declares the property children when a node is created (TNod::AddPropTable),
// names them (GetPropName), reads and writes the values the parent keeps (GetPropValue, SetPropValue through
// `get` and `set`) and tells secrets (TNod::IsSecret). The rows are constant data of their class (see
// tree/NodPropTable.h for the builders: NodProp(...).Member<&T::m_field>() and the like).
struct TNodPropDecl;
// How a store into a member answers and whom it tells.
enum class TNodPropStore : std::uint8_t {
    OnChange, // the property is notified when the value changed; the write answers true
    AnswerChange, // notified the same way; the write answers whether the value changed
    EveryWrite, // the property is notified at every write, changed or not; the write answers true
};
using TNodPropGetter = bool (*)(TNod& owner, const TNodPropDecl& row, QodValue& value);
using TNodPropSetter = bool (*)(TNod& owner, const TNodPropDecl& row, const QodValue& value);
using TNodPropDeclarer = TNod* (*)(TNod& owner, const TNodPropDecl& row);
using TNodPropCondition = bool (*)(const TNod& owner);

struct TNodPropDecl {
    std::int32_t id = 0; // the property child's ID, 1 up (0 is the node itself)
    std::string_view name; // its name (19 characters at most), unless `textNo` names it
    const TNodClass& (*cls)() = nullptr; // the property child's class, which says the value kind
    std::uint8_t flags = 0; // the child's attribute byte (kAttrWritable: saved and written by pages)
    std::int32_t textNo = 0; // a store text that names it in the user's language (its caption), 0: `name`
    bool secret = false; // a password or a PIN: masked by monitors, the console and the explorer
    // Where the value lives when the parent keeps it: a member or the class's accessors. Nil `get` and
    // `set` mean that the child keeps its own value (a holding class) or has none.
    TNodPropGetter get = nullptr;
    TNodPropSetter set = nullptr;
    // Bounds of a stored number (when `clamped`) and the length a stored text is cut to.
    bool clamped = false;
    double low = 0;
    double high = 0;
    std::size_t maxLength = 255;
    TNodPropStore store = TNodPropStore::OnChange;
    // How the child is made (nil: AddProp; an input or an output has its own declarer, see Io()), and
    // whether a node has it at all (nil: every node of the class).
    TNodPropDeclarer declare = nullptr;
    TNodPropCondition when = nullptr;
    // An input's or an output's place on the pages and its display mode.
    std::int16_t position = 0;
    std::uint8_t shown = 0;

    // Modifiers, for tables written as NodProp(...).Secret() (the member and accessor binders are in
    // tree/NodPropTable.h).
    constexpr TNodPropDecl Secret() const
    {
        TNodPropDecl row = *this;
        row.secret = true;
        return row;
    }
    constexpr TNodPropDecl Caption(std::int32_t text) const
    {
        TNodPropDecl row = *this;
        row.textNo = text;
        return row;
    }
    constexpr TNodPropDecl Range(double lowest, double highest) const
    {
        TNodPropDecl row = *this;
        row.clamped = true;
        row.low = lowest;
        row.high = highest;
        return row;
    }
    constexpr TNodPropDecl Cut(std::size_t length) const
    {
        TNodPropDecl row = *this;
        row.maxLength = length;
        return row;
    }
    constexpr TNodPropDecl AnswersChange() const
    {
        TNodPropDecl row = *this;
        row.store = TNodPropStore::AnswerChange;
        return row;
    }
    constexpr TNodPropDecl NotifiesEveryWrite() const
    {
        TNodPropDecl row = *this;
        row.store = TNodPropStore::EveryWrite;
        return row;
    }
    template <auto Field> constexpr TNodPropDecl Member() const;
    template <auto Getter> constexpr TNodPropDecl Get() const;
    template <auto Setter> constexpr TNodPropDecl Set() const;
    // Declared only on the nodes whose `bool F() const` answers true.
    template <auto Predicate> constexpr TNodPropDecl When() const;
    // An input or an output (tree/Nod_PropIO.h), enabled, at that place of the pages.
    constexpr TNodPropDecl Io(std::int16_t place, std::uint8_t mode = 1) const;
};

// The start of a row: ID, name, class of the property child, attribute byte.
constexpr TNodPropDecl NodProp(std::int32_t id, std::string_view name, const TNodClass& (*cls)(), std::uint8_t flags)
{
    TNodPropDecl row;
    row.id = id;
    row.name = name;
    row.cls = cls;
    row.flags = flags;
    return row;
}

// A node class as a value: its name, its base, its class information, its property table and how to make
// an instance. Every node class has exactly one, returned by its static StaticClass().
class TNodClass {
public:
    using TFactory = std::unique_ptr<TNod> (*)();
    // The largest property ID a table may hold: rows are found by indexing an array with the ID.
    static constexpr std::int32_t kPropIdMax = 1023;

    TNodClass(std::string_view name, const TNodClass* base, TNodClassInfo info, TFactory make,
        std::span<const TNodPropDecl> props = {});
    TNodClass(const TNodClass&) = delete;
    TNodClass& operator=(const TNodClass&) = delete;

    std::string_view Name() const { return m_name; }
    const TNodClass* Base() const { return m_base; }
    const TNodClassInfo& Info() const { return m_info; }
    std::int32_t Code() const { return m_info.code; }
    [[nodiscard]] bool InheritsFrom(const TNodClass& other) const; // true for the class itself
    std::unique_ptr<TNod> Make() const { return m_make(); }

    // The rows this class adds to its base's (in declaration order).
    std::span<const TNodPropDecl> OwnProps() const { return m_props; }
    // The row of an ID, this class's own or its nearest base's; nil for an ID no table declares. One
    // array index: property access by ID is on the scheduler's hot path.
    const TNodPropDecl* FindProp(std::int32_t id) const
    {
        // One unsigned comparison also turns negative IDs away.
        return static_cast<std::uint32_t>(id) < m_rowCount ? m_rowsById[id] : nullptr;
    }

private:
    std::string_view m_name;
    const TNodClass* m_base;
    TNodClassInfo m_info;
    TFactory m_make;
    std::span<const TNodPropDecl> m_props;
    // Rows by ID over the whole chain: this class's own index when it has rows, else its base's.
    std::vector<const TNodPropDecl*> m_ownIndex;
    const TNodPropDecl* const* m_rowsById = nullptr;
    std::uint32_t m_rowCount = 0;
};

// The factory a class puts in its TNodClass (none for an abstract class).
template <class T> std::unique_ptr<TNod> MakeNod() { return std::make_unique<T>(); }
template <class T> constexpr TNodClass::TFactory NodFactory()
{
    if constexpr (std::is_abstract_v<T>)
        return nullptr;
    else
        return &MakeNod<T>;
}

// The class plumbing, written once. In the class body, DORVAN_NOD_CLASS(TNodPump); declares the class value
// and the virtual that answers it, DORVAN_NOD_CLASS_PROPS(TNodPump); the same and the class's property table
// (its rows, kProps, defined in the unit: as a static member they may name private members). In the unit,
// DORVAN_NOD_CLASS_DEF(TNodPump, TNodFolder, info) defines the value, with the class's own table when it
// declared one; a table the class shares with others (its base's template, a family's) is the fourth argument.
#define DORVAN_NOD_CLASS(Type)                                                                                         \
    static const TNodClass& StaticClass();                                                                             \
    const TNodClass& Class() const override { return StaticClass(); }                                                  \
    using TNodSelf = Type

#define DORVAN_NOD_CLASS_PROPS(Type)                                                                                   \
    DORVAN_NOD_CLASS(Type);                                                                                            \
    static const TNodPropDecl kProps[];                                                                                \
    using TNodPropsOf = Type

#define DORVAN_NOD_CLASS_DEF(Type, Base, info, ...)                                                                    \
    const TNodClass& Type::StaticClass()                                                                               \
    {                                                                                                                  \
        static_assert(std::is_same_v<Type::TNodSelf, Type>, "the class body names another class");                     \
        static const TNodClass cls { #Type, &Base::StaticClass(), info, NodFactory<Type>(),                            \
            NodPropsOf<Type>(__VA_ARGS__) };                                                                           \
        return cls;                                                                                                    \
    }

// Whether the class declared a table of its own (DORVAN_NOD_CLASS_PROPS), not only inherited one.
template <class T> constexpr bool NodHasOwnProps()
{
    if constexpr (requires { typename T::TNodPropsOf; })
        return std::is_same_v<typename T::TNodPropsOf, T>;
    else
        return false;
}
// The table a class definition attaches: the class's own, so that a table declared is never left out.
template <class T> std::span<const TNodPropDecl> NodPropsOf()
{
    if constexpr (NodHasOwnProps<T>())
        return T::kProps;
    else
        return {};
}
template <class T> std::span<const TNodPropDecl> NodPropsOf(std::span<const TNodPropDecl> shared)
{
    static_assert(!NodHasOwnProps<T>(), "a class with a table of its own is given no other");
    return shared;
}

// Frees a node that has no parent (a root or a detached node) through its destruction sequence.
struct TNodFree {
    void operator()(TNod* node) const;
};
using TNodOwner = std::unique_ptr<TNod, TNodFree>;

// Someone who watches nodes. Freeing a subscriber unsubscribes it from every node it watches (without a
// call: the object is already half gone), so a node never calls a freed subscriber.
class TNodSubscriber {
public:
    TNodSubscriber() = default;
    TNodSubscriber(const TNodSubscriber&) = delete;
    TNodSubscriber& operator=(const TNodSubscriber&) = delete;
    virtual ~TNodSubscriber();

    virtual void NodNotify(TNod& node, TNodReason reason) = 0;
    // The node this subscriber stands for (a link, an alias), or nil; read by NextSubscriberOfClass.
    virtual TNod* SubscriberNod() { return nullptr; }

    // Nodes this subscriber watches (non-owning; each removes itself when freed).
    const std::vector<TNod*>& Targets() const { return m_targets; }

protected:
    // The node this subscriber is part of (a link is both), which a walk of many subscribers fetches into
    // the cache a few calls ahead of its call, with its parent; nil for a subscriber that is no node. It is
    // the subscriber itself, alive while it is subscribed; nothing but the walk's fetching reads it.
    void SetReadAhead(TNod* node) { m_readAhead = node; }

private:
    friend class TNod;
    TNod* m_readAhead = nullptr;
    std::vector<TNod*> m_targets;
};

// A subscriber made of a function, for callers that need no class of their own.
class TNodCallbackSubscriber final : public TNodSubscriber {
public:
    using TCallback = std::function<void(TNod&, TNodReason)>;
    explicit TNodCallbackSubscriber(TCallback callback, TNod* standsFor = nullptr)
        : m_callback(std::move(callback))
        , m_standsFor(standsFor)
    { }
    void NodNotify(TNod& node, TNodReason reason) override
    {
        if (m_callback) m_callback(node, reason);
    }
    TNod* SubscriberNod() override { return m_standsFor; }

private:
    TCallback m_callback;
    TNod* m_standsFor;
};

// What the page layers provide to the tree: the default page of a node, the folder page, the explorer
// page and the synoptic actor rows. The tree calls them through the writer installed in its context (the
// web layer installs it at start); without a writer these pages write nothing.
class TNodPageWriter {
public:
    virtual ~TNodPageWriter() = default;
    virtual void WriteDefaultPage(THTMLPage& html, TNod& node) = 0;
    virtual void WriteFolderPage(THTMLPage& html, TNodFolder& folder) = 0;
    virtual void WriteExplorePage(THTMLPage& html, TNod& node) = 0;
    virtual void WriteWebActor(TNod& node, TWebActorContext& actor) = 0;
    // A page made of a text's bytes, served as plain text and never cached (BLOB text variables).
    virtual void WritePlainTextPage(THTMLPage& /*html*/, TNod& /*node*/, const TBuffer* /*text*/) { }
    // A page made of a file's bytes (BLOB file variables); an empty name serves an empty page.
    virtual void WriteFilePage(THTMLPage& /*html*/, TNod& /*node*/, std::string_view /*fileName*/) { }
};

// The structure log of the current web user (kept by the user folder, which installs it in the tree's
// context): the tree reports the creation and deletion of nodes made by users or by loading (creation tag 0) and every
// change notification of a running node. Without an installed log nothing is reported.
class TNodStructureLog {
public:
    virtual ~TNodStructureLog() = default;
    virtual void NodCreated(TNod& node) = 0;
    virtual void NodDeleted(TNod& node) = 0;
    virtual void NodChanged(TNod& node) = 0;
};

class TNodClass;
class TNodAttribFolderSet;
class TNodFolderSet;
class TAttribPageWriter;

// The tree's piece of the program context (see kernel/K2Context.h): what the tree reads that a higher
// layer installs, and what it keeps between two calls. The program context owns the program tree's one;
// a root that is given none uses a fresh one of its own (a tree built in a test, a tree being loaded).
// Every node reaches it through its root; a node without root reads an empty one. Owns nothing it
// points at.
class TTreeContext {
public:
    TNodPageWriter* PageWriter() const { return m_pageWriter; }
    void SetPageWriter(TNodPageWriter* writer) { m_pageWriter = writer; }
    TNodStructureLog* StructureLog() const { return m_structureLog; }
    void SetStructureLog(TNodStructureLog* log) { m_structureLog = log; }
    // The station's own URL, put in front of web paths by TNod::GetURL; set by the system node, empty
    // until then.
    const std::string& StationUrl() const { return m_stationUrl; }
    void SetStationUrl(std::string_view url);

    // The series of TNod::UniqueTreeName: it carries on between calls for the same base and class.
    struct TNameSeries {
        std::string base;
        const TNodClass* cls = nullptr;
        long counter = 0;
    };
    TNameSeries& NameSeries() { return m_nameSeries; }

    // The attribute node and the folder of sets of the tree: each registers itself when made and leaves
    // when freed. The writer of their pages is installed by the web layer (nil: they write nothing).
    TNodAttribFolderSet* AttribNode() const { return m_attribNode; }
    void SetAttribNode(TNodAttribFolderSet* node) { m_attribNode = node; }
    TNodFolderSet* SetFolder() const { return m_setFolder; }
    void SetSetFolder(TNodFolderSet* folder) { m_setFolder = folder; }
    TAttribPageWriter* AttribPages() const { return m_attribPages; }
    void SetAttribPages(TAttribPageWriter* writer) { m_attribPages = writer; }

private:
    TNodAttribFolderSet* m_attribNode = nullptr;
    TNodFolderSet* m_setFolder = nullptr;
    TAttribPageWriter* m_attribPages = nullptr;
    TNodPageWriter* m_pageWriter = nullptr;
    TNodStructureLog* m_structureLog = nullptr;
    std::string m_stationUrl;
    TNameSeries m_nameSeries;
};

class TNod {
public:
    TNod();
    TNod(const TNod&) = delete;
    TNod& operator=(const TNod&) = delete;
    virtual ~TNod();
    // Nodes come from the kernel's pool of small objects (a station holds millions of them); the virtual
    // destructor gives the delete the size of the node's own class.
    static void* operator new(std::size_t size) { return SmallPoolAlloc(size); }
    static void operator delete(void* block, std::size_t size) noexcept { SmallPoolFree(block, size); }

    static const TNodClass& StaticClass();
    virtual const TNodClass& Class() const { return StaticClass(); }
    [[nodiscard]] bool IsOfClass(const TNodClass& cls) const { return Class().InheritsFrom(cls); }
    template <class T> T* As() { return IsOfClass(T::StaticClass()) ? static_cast<T*>(this) : nullptr; }

    // ---- construction ------------------------------------------------------------------------
    // Makes a node of the class under the parent (which owns it), linked as its last child, created.
    static TNod* Create(const TNodClass& cls, std::string_view name, TNod& parent);
    // Makes a node without parent; it has no root unless it is a root itself.
    static TNodOwner CreateDetached(const TNodClass& cls, std::string_view name);

    // ---- record ------------------------------------------------------------------------------
    TNodRoot* Root() const { return m_root; }
    // The context of the node's tree (through its root); nullptr for a node without root.
    TTreeContext* TreeContext() const;
    TNod* Parent() const { return m_parent; }
    std::uint8_t Attrib() const { return m_attrib; }
    void SetAttrib(std::uint8_t attrib);
    [[nodiscard]] bool HasAttrib(std::uint8_t bits) const { return (m_attrib & bits) == bits; }
    std::uint8_t GetAttrib() const { return m_attrib | kAttrMarker; }
    TNodState State() const { return m_state; }
    std::int32_t ID() const { return m_id; }
    // A property's name may be read by its ID: a new ID is a rename (see PathStamp).
    void SetID(std::int32_t id);
    std::int32_t CreationTag() const { return m_creationTag; }
    std::uint32_t ChangeStamp() const { return m_changeStamp; }
    std::uint16_t LongestRun() const { return m_longestRun; }
    std::uint32_t RunCount() const { return m_runCount; }

    // ---- life cycle --------------------------------------------------------------------------
    void Command(TNodCommand command);
    void SetTemporary() { m_attrib &= static_cast<std::uint8_t>(~kAttrPersistent); }
    [[nodiscard]] bool SetEnabled(bool on);
    [[nodiscard]] bool IsPassive() const;
    [[nodiscard]] bool IsValueSaved() const { return (m_attrib & kAttrWritable) != 0; }
    // Whether the node holds a secret (a password, a PIN): its parent's property table says so of its ID.
    [[nodiscard]] bool IsSecret() const;

    // ---- class information -------------------------------------------------------------------
    static std::int32_t ClassCode(const TNodClass& cls) { return cls.Info().code; }
    [[nodiscard]] static bool ClassIsFixed(const TNodClass& cls) { return cls.Info().builtIn; }
    static std::uint8_t ClassValueFamily(const TNodClass& cls);
    // The class's translated caption (63 characters at most); empty without caption.
    static std::string ClassCaption(const TNodClass& cls);
    // The class the tree's registry gives for this node's code (the plain TNod without registry).
    const TNodClass& RegisteredClass() const;

    // ---- children (positions from 1; 0 is the node itself) ------------------------------------
    std::size_t ChildCount() const { return m_children.size() - m_childFront; }
    TNod* FirstChild() const { return ChildCount() == 0 ? nullptr : m_children[m_childFront].get(); }
    TNod* LastChild() const { return ChildCount() == 0 ? nullptr : m_children.back().get(); }
    TNod* NextSibling() const;
    TNod* PrevSibling() const;
    [[nodiscard]] bool NextChild(TNod*& cursor) const;
    [[nodiscard]] bool NextChildOfClass(TNod*& cursor, const TNodClass& cls) const;
    [[nodiscard]] bool PrevChildOfClass(TNod*& cursor, const TNodClass& cls) const;
    TNod* FirstChildOfClass(const TNodClass& cls) const;
    TNod* LastChildOfClass(const TNodClass& cls) const;
    std::uint16_t CountChildrenOfClass(const TNodClass& cls) const;
    TNod* ChildAt(int position);
    TNod* ChildOfClassAt(int position, const TNodClass& cls) const;
    TNod* FirstSiblingOfClass(const TNodClass& cls);
    TNod* PrevSiblingOfClass(const TNodClass& cls) const;
    TNod* NextSiblingOfClass(const TNodClass& cls) const;
    TNod* LastSiblingOfClass(const TNodClass& cls);
    // child given: frees it when it is a child of this node (false when it is not); nil: frees every child,
    // first first.
    [[nodiscard]] bool DeleteChild(TNod* child);
    // Frees a child of this node (a node of another parent is our bug: Check); FreeChildren frees them all.
    void FreeChild(TNod& child);
    void FreeChildren();
    [[nodiscard]] bool DeleteChildrenOfClass(const TNodClass& cls);
    // Marks the node to be freed at its tree's next safe point (the root's reap, at the start of every
    // scheduler pass): a node asked to go from inside a handler may be the one that handler runs for
    // (the connection serving a request, the page being written), so it stays whole until the handler
    // has returned. False when the node has no parent or no root.
    [[nodiscard]] bool FreeLater();
    [[nodiscard]] bool IsDoomed() const { return m_doomed; }
    [[nodiscard]] bool IsInside(const TNod* other) const;
    TNod* ParentOfClass(const TNodClass& cls) const;
    std::uint8_t DepthBelow(const TNod* ancestor) const;
    static TNod* NextInTree(const TNod* node, const TNod* top, bool skipChildren);
    TNod* NextInTreeOfClass(const TNod* top, const TNodClass& cls) const;
    std::uint32_t CountInTreeOfClass(const TNodClass& cls) const;
    TNod* InTreeOfClassAt(const TNodClass& cls, int n) const;
    // 0-based position of the node among its siblings (0 without parent).
    std::size_t IndexInParent() const { return m_parent != nullptr ? m_index - m_parent->m_childFront : 0; }

    // ---- virtual operations (the contract every class keeps) ----------------------------------
    virtual std::int32_t GetClassCode() const { return Class().Info().code; }
    virtual std::string GetName() const { return {}; }
    virtual void SetName(std::string_view /*name*/) { }
    virtual void StateChanged(TNodCommand /*kind*/) { }
    virtual std::string GetInfoText() const { return {}; }
    [[nodiscard]] virtual bool IsBuiltIn() const { return m_creationTag != 0 || Class().Info().builtIn; }
    virtual std::int32_t GetIcon() const { return Class().Info().icon; }
    virtual std::int32_t GetCaptionId() const { return Class().Info().caption; }
    virtual std::string GetCaption() const; // base: the root path cut to 63 characters
    virtual void ChildAdded(TNod& /*child*/) { }
    virtual void ChildRemoved(TNod& /*child*/) { }
    // Told by MoveTo once the node is linked below its new parent (a node made there is told by its start).
    virtual void MovedIn() { }
    // The properties answer from the class's property table (the row of the ID, see TNodPropDecl); a
    // class overrides these only for what a table cannot say (names computed from the ID, values whose
    // reading depends on more than the row).
    virtual std::string GetPropName(std::int32_t id) const;
    virtual std::string GetPropCaption(std::int32_t id) const;
    [[nodiscard]] virtual bool GetPropValue(std::int32_t id, QodValue& value);
    [[nodiscard]] virtual bool SetPropValue(std::int32_t id, const QodValue& value);
    virtual void Duplicated(TNod& /*source*/) { }
    virtual void PropChanged(TNod& /*node*/) { }
    [[nodiscard]] virtual bool QuerySavedValue(std::int32_t selector, QodValue& value);
    [[nodiscard]] virtual bool GetValue(QodValue& /*value*/) { return false; }
    [[nodiscard]] virtual bool SetValueFrom(bool apply, const QodValue& value);
    [[nodiscard]] virtual bool SetValue(const QodValue& /*value*/) { return false; }
    virtual std::uint8_t ReadLevel() const;
    virtual std::uint8_t WriteLevel() const;
    // The node's page, written with the page writer of the request being served.
    virtual void WriteHTMLPage(THTMLPage& html);
    [[nodiscard]] virtual bool WriteHTMLValue(THTMLPage& /*html*/, bool /*edit*/) { return false; }
    virtual std::string WriteHTMLMenu(THTMLPage& /*html*/) { return {}; }
    // The node whose page the main frame shows beside this node's menu in the browser shell's choice panel
    // when the menu names none (WriteHTMLMenu answered empty): nil, the node's own page. The top menu sends
    // the main frame there itself, at the click, so a menu never names another page for a plain request.
    virtual TNod* MenuMainPage() { return nullptr; }
    virtual void WriteWebActor(TWebActorContext& actor);
    [[nodiscard]] virtual bool GetHint(
        std::string& text1, std::int32_t& length1, std::int32_t& length2, std::string& text2);
    virtual std::int32_t GetValueSize();
    virtual void WriteExplorePage(THTMLPage& html);

    // ---- names and paths --------------------------------------------------------------------
    std::string GetDisplayName() const;
    std::string GetRootPath() const;
    std::string GetPathFrom(const TNod* ancestor, bool withAncestor) const;
    std::string GetPath() const; // web path
    std::string GetURL() const;
    std::string GetRelativePath(const TNod* other) const;
    TNod* FindByPath(std::string_view path, const TNodClass& cls);
    TNod* FindPath(std::string_view path);
    // FindPath for the paths asked again and again (the page a request names): the last few answers are
    // kept by the root and given again while the path stamp stays what it was (tree/NodPathStamp.h).
    TNod* FindPathKept(std::string_view path);
    TNod* ForcePath(std::string_view path, const TNodClass& cls);
    TNod* ChildByName(std::string_view name) const;
    TNod* ChildByNameOfClass(std::string_view name, const TNodClass& cls) const;
    TNod* ChildByNameAndCode(std::string_view name, std::int32_t code) const;
    TNod* CreateChild(const TNodClass& cls, std::string_view name, bool start);
    TNod* CreateChildTagged(const TNodClass& cls, std::string_view name, std::int32_t tag);
    std::string UniqueChildName(std::string_view prefix) const;
    std::string NextFreeName(std::string_view prefix, int digits, int& counter) const;
    std::string FreeChildName(std::string_view prefix, int digits) const;
    std::string UniqueTreeName(std::string_view base, int digits, const TNodClass& cls) const;
    [[nodiscard]] bool MoveInSiblings(int how);
    [[nodiscard]] bool MoveInSiblingsBy(int how, int n);
    [[nodiscard]] bool MoveBefore(TNod* other);
    [[nodiscard]] bool MoveAfter(TNod* other);
    [[nodiscard]] bool MoveTo(TNod* newParent, bool keepPosition, std::string_view baseName);
    [[nodiscard]] bool MovePath(std::string_view path, std::string_view targetPath, bool keepPosition);
    [[nodiscard]] bool Rename(std::string_view newName);
    // What the paths from this node name now (tree/NodPathStamp.h); invalid without root.
    TNodPathStamp PathStamp() const;
    // Something a page shows of the node besides its value and its path changed (an attribute, a level, a
    // property written through its table, a picture that follows the value): the root's ShownGeneration
    // moves.
    void ShownChanged();

    // ---- change notification and subscribers -------------------------------------------------
    // Announces a change: the node's and its parent's reactions, the subscribers, the change stamp, while
    // the node runs (a passive node posts it). A node that is muted, or whose announcement is running
    // already, stays silent; ChangedForce speaks inside its own announcement. A caller whose reaction must
    // happen whether or not the announcement goes out asks Announces() first.
    void Changed();
    // Whether Changed() would announce now (running or passive, not muted, not inside its announcement).
    [[nodiscard]] bool Announces() const;
    void ChangedForce();
    void SetMuted(bool on);
    [[nodiscard]] bool IsMuted() const { return (m_notifyFlags & kNotifyMuted) != 0; }
    // Changed() of the property with that ID; nothing without one.
    void ChangedById(std::int32_t id);
    // Whether ChangedById(id) would announce now.
    [[nodiscard]] bool AnnouncesById(std::int32_t id);
    void NotifyProp(std::int32_t id);

    // Store a value that differs from the field (a NaN is no change, a text is compared after its cut)
    // and announce it through the property's ID.
    void UpdateBool(std::int32_t id, bool value, bool& field);
    void UpdateSmall(std::int32_t id, std::int8_t value, std::int8_t& field);
    void UpdateShort(std::int32_t id, std::int16_t value, std::int16_t& field);
    void UpdateLong(std::int32_t id, std::int32_t value, std::int32_t& field);
    void UpdateDouble(std::int32_t id, double value, double& field);
    void UpdateStr(std::int32_t id, std::string_view value, std::size_t maxLength, std::string& field);

    // Stores from a value record: convert, compare, store and notify `notify` (this node when nil). The
    // answer says whether the value changed; a property switch that only stores may leave it (the
    // SetPropValue switches that answer it are being replaced by the classes' property tables).
    bool StoreBool(const QodValue& value, bool& field, TNod* notify = nullptr);
    bool StoreSmall(const QodValue& value, std::int8_t& field, TNod* notify = nullptr);
    bool StoreSmallClamped(const QodValue& value, std::int8_t& field, int min, int max, TNod* notify = nullptr);
    bool StoreShort(const QodValue& value, std::int16_t& field, TNod* notify = nullptr);
    bool StoreShortClamped(const QodValue& value, std::int16_t& field, int min, int max, TNod* notify = nullptr);
    bool StoreLong(const QodValue& value, std::int32_t& field, TNod* notify = nullptr);
    bool StoreLongClamped(
        const QodValue& value, std::int32_t& field, std::int32_t min, std::int32_t max, TNod* notify = nullptr);
    bool StoreSingle(const QodValue& value, float& field, TNod* notify = nullptr);
    bool StoreDouble(const QodValue& value, double& field, TNod* notify = nullptr);
    bool StoreDoubleClamped(const QodValue& value, double& field, double min, double max, TNod* notify = nullptr);
    bool StoreStr(const QodValue& value, std::string& field, std::size_t maxLength, TNod* notify = nullptr);
    bool StoreStrCut(const QodValue& value, std::string& field, std::size_t n, TNod* notify = nullptr);
    bool StoreBLOB(const QodValue& value, std::unique_ptr<TBuffer>& field, TNod* notify = nullptr);

    bool StorePropBool(std::int32_t id, const QodValue& value, bool& field);
    bool StorePropSmall(std::int32_t id, const QodValue& value, std::int8_t& field);
    bool StorePropShort(std::int32_t id, const QodValue& value, std::int16_t& field);
    bool StorePropLong(std::int32_t id, const QodValue& value, std::int32_t& field);
    bool StorePropDouble(std::int32_t id, const QodValue& value, double& field);
    bool StorePropStr(std::int32_t id, const QodValue& value, std::string& field, std::size_t maxLength = 255);
    bool StorePropSmallRange(std::int32_t id, const QodValue& value, std::int8_t& field, int min, int max);
    bool StorePropShortRange(std::int32_t id, const QodValue& value, std::int16_t& field, int min, int max);
    bool StorePropLongRange(
        std::int32_t id, const QodValue& value, std::int32_t& field, std::int32_t min, std::int32_t max);
    bool StorePropDoubleRange(std::int32_t id, const QodValue& value, double& field, double min, double max);
    bool StorePropStrCut(std::int32_t id, const QodValue& value, std::string& field, std::size_t n);

    [[nodiscard]] bool Subscribe(TNodSubscriber& subscriber);
    void Unsubscribe(TNodSubscriber& subscriber);
    TNodSubscriber* GetSubscriber(int position) const; // 1-based; nil beyond the end
    [[nodiscard]] bool HasSubscriberList() const { return m_subscribers != nullptr; }
    std::size_t SubscriberCount() const;
    void ResetSubscriberScan() { m_subscriberScan = 0; }
    [[nodiscard]] bool NextSubscriberOfClass(const TNodClass& cls, TNod*& node);

    // ---- run list ----------------------------------------------------------------------------
    void TickEnable(bool on);
    void TickIn(std::uint16_t ms);
    // Re-arms a periodic tick on a fixed rhythm: `due` keeps the last deadline, the next is one period after
    // it, so a pass that comes a few milliseconds late does not push every later tick back; a node stalled
    // for longer than a period starts its rhythm again from now (no burst of ticks to catch up).
    void TickEvery(std::uint16_t ms, std::uint64_t& due);
    [[nodiscard]] bool InRunList() const { return m_runIndex >= 0; }
    // A node that waits for something to happen keeps its place in the run list without a deadline: the
    // passes never look at it until it is woken (TickWake), re-armed (TickIn, TickEvery) or enabled again.
    void TickSleep();
    // Makes a sleeping node due at once (it runs in the pass in progress when its entry is still ahead, else in
    // the next); a node with a deadline keeps it, and one outside the run list stays out. Anything that may
    // change what a sleeper reads may call it.
    void TickWake();
    [[nodiscard]] bool TickAsleep() const;

    // ---- properties by ID -------------------------------------------------------------------
    TNod* AddProp(std::int32_t id, const TNodClass& cls, std::uint8_t flags, std::int32_t textNo);
    // Declares the rows of a table (at most 100), in order: each with AddProp, or its own declarer, where its
    // condition holds. A node declares its class's tables by itself when it is created (its base classes'
    // first), before its class's creation code runs.
    void AddPropTable(std::span<const TNodPropDecl> table);
    TNod* AddPropNamed(std::int32_t id, const TNodClass& cls, std::uint8_t flags, std::string_view name);
    [[nodiscard]] bool DeleteProp(std::int32_t id, const TNodClass& cls);
    TNod* ChildById(std::int32_t id);
    TNod* ChildByIdOfClass(std::int32_t id, const TNodClass& cls);
    TNod* FindProp(std::int32_t id, const TNodClass& cls, std::int32_t textNo);
    void SetPropValueSaved(std::int32_t id, bool on);
    [[nodiscard]] bool GetSavedValue(QodValue& value);
    [[nodiscard]] bool ApplyLoadedValue(const QodValue& value);

    [[nodiscard]] bool GetBool();
    std::int8_t GetSmall();
    std::int16_t GetShort();
    std::int32_t GetLong();
    float GetSingle();
    double GetDouble();
    std::string GetValueText();
    TBuffer* GetBLOB();
    [[nodiscard]] bool SetBool(bool value);
    [[nodiscard]] bool SetSmall(std::int8_t value);
    [[nodiscard]] bool SetShort(std::int16_t value);
    [[nodiscard]] bool SetLong(std::int32_t value);
    [[nodiscard]] bool SetSingle(float value);
    [[nodiscard]] bool SetDouble(double value);
    [[nodiscard]] bool SetValueText(std::string_view text);
    [[nodiscard]] bool SetBLOB(TBuffer* buffer);

    [[nodiscard]] bool GetPropBool(std::int32_t id);
    [[nodiscard]] bool SetPropBool(std::int32_t id, bool value);
    std::int8_t GetPropSmall(std::int32_t id);
    [[nodiscard]] bool SetPropSmall(std::int32_t id, std::int8_t value);
    std::int16_t GetPropShort(std::int32_t id);
    [[nodiscard]] bool SetPropShort(std::int32_t id, std::int16_t value);
    std::int32_t GetPropLong(std::int32_t id);
    [[nodiscard]] bool SetPropLong(std::int32_t id, std::int32_t value);
    double GetPropDouble(std::int32_t id);
    [[nodiscard]] bool SetPropDouble(std::int32_t id, double value);
    std::string GetPropText(std::int32_t id);
    [[nodiscard]] bool SetPropText(std::int32_t id, std::string_view text);
    TBuffer* GetPropBLOB(std::int32_t id);
    [[nodiscard]] bool SetPropBLOB(std::int32_t id, TBuffer* buffer);

    [[nodiscard]] bool GetBoolByName(std::string_view name);
    std::int8_t GetSmallByName(std::string_view name);
    [[nodiscard]] bool SetSmallByName(std::string_view name, std::int8_t value);
    std::int16_t GetShortByName(std::string_view name);
    std::int32_t GetLongByName(std::string_view name);
    float GetSingleByName(std::string_view name);
    std::string GetTextByName(std::string_view name);
    [[nodiscard]] bool SetTextByName(std::string_view name, std::string_view text);

    // ---- persistence in QOD records -----------------------------------------------------------
    // The node's record: its saved value (or an empty value of its class's kind), tree flags, and with
    // attributes its attribute byte, class code and name.
    void FillQODRecord(bool withAttributes, bool persistentOnly, QodValue& record);
    // The subtree in preorder: full form (persistent only, with attributes) or bare form.
    [[nodiscard]] bool WriteQOD(TBuffer& buffer, bool persistentOnly);
    // The variant of the remote tree transfer: attributes only on records of nodes with children.
    [[nodiscard]] bool WriteQODTo(TBuffer& buffer, bool withAttributes);
    [[nodiscard]] bool ReadQOD(TBuffer& buffer, QodValue& record, bool typed);
    [[nodiscard]] bool ReadQODValues(TBuffer& buffer);
    // Structure pass, then value pass, then the tree is started.
    [[nodiscard]] bool LoadFromBuffer(TBuffer& buffer);
    TNod* ImportChild(TBuffer& buffer, std::string_view name, bool replace);
    TNod* Duplicate(std::string_view newName);
    [[nodiscard]] bool EnsureVarAt(int position, std::uint8_t type, std::int32_t code, std::string_view name,
        std::string_view defaultName, TNod*& child, bool replace);
    [[nodiscard]] bool ReadQODPublic(TBuffer& buffer, QodValue& record, bool& changed);
    [[nodiscard]] bool ImportPublic(TBuffer& buffer, int position, bool& changed);
    [[nodiscard]] bool SaveToQK2(TQK2& container, bool persistentOnly);
    [[nodiscard]] bool LoadFromQK2(TQK2& container);
    // Records below a node whose class code this program does not know, kept as they were read and
    // written back unchanged (empty for every other node).
    const std::string& ForeignChildren() const;
    [[nodiscard]] bool IsForeign() const { return m_foreign != nullptr; }

protected:
    // The stored name of a class that keeps one (TNodMajor), nil otherwise: a fast path for lookups.
    virtual const std::string* StoredName() const { return nullptr; }
    // The text of a resource-store text number (property names, captions); empty without texts.
    static std::string StoreText(std::int32_t textNo);
    void SetCreationTag(std::int32_t tag) { m_creationTag = tag; }
    // A link, an unlink, a move among siblings or a rename: what a path names may have changed.
    void PathsChanged();
    // Stores a new name in the member StoredName() answers, telling the parent's index of names.
    void StoreName(std::string& stored, std::string name);
    void SetRunCount(std::uint32_t count) { m_runCount = count; }

private:
    friend class TNodRoot;
    friend class TNodSubscriber;
    friend struct TNodFree;
    friend class TNodDeclaringScope;

    // The kept names of the children of a node declaring its properties (tree/NodDeclaring.h).
    struct TDeclaring;
    struct TDeclaringEntry;
    TDeclaringEntry DeclaringEntryOf() const;
    TNod* FindDeclaringChild(TDeclaring& frame, const std::string& upperName, bool (*accept)(const TNod&, const void*),
        const void* arg) const;

    static constexpr std::uint8_t kNotifyInProgress = 0x02;
    static constexpr std::uint8_t kNotifyMuted = 0x04;
    static constexpr std::uint8_t kQuietSelf = 0x01; // the node's PropChanged is TNod's own
    static constexpr std::uint8_t kQuietParent = 0x02; // the parent's PropChanged is TNod's own

    // Whether the node's PropChanged is TNod's own, read from its class's virtuals (false when that cannot be
    // told: the reaction is then always called).
    [[nodiscard]] bool PropChangedIsBase();

    static TNod* Construct(const TNodClass& cls, std::string_view name, TNod* parent, TNodOwner* detached);
    static void Free(TNod* node); // destruction sequence, unlink, delete
    void TearDownBeforeUnlink(); // steps that run while the node is still linked
    std::unique_ptr<TNod> ReleaseChild(TNod& child);
    void LinkChild(std::unique_ptr<TNod> child, std::size_t position);
    void Renumber(std::size_t from);
    // The children in sibling order (the live slots of m_children).
    std::span<const std::unique_ptr<TNod>> ChildSlots() const
    {
        return { m_children.data() + m_childFront, m_children.size() - m_childFront };
    }
    // Child `position` (0 first) in sibling order.
    TNod* ChildIn(std::size_t position) const { return m_children[m_childFront + position].get(); }
    // Gives back the empty slots of the children who left first.
    void PackChildren();
    // The first child of that cleaned, upper-case name that `accept` takes: through the root's index of the
    // children's names for a node of many children, else by a walk of them.
    TNod* FindChildUpper(const std::string& upperName, bool (*accept)(const TNod&, const void*), const void* arg) const;
    // Told by a stored name's change (TNodMajor::SetName) while the node is this node's child.
    void ChildRenamed(TNod& child, const std::string& oldName);
    // Keep the index of the children's names (when there is one) as a child is linked, leaves or moves.
    TNodChildNames* ChildNames() const; // nil without an index
    void ChildNamesLinked(TNod& child);
    void ChildNamesUnlinked(TNod& child, const std::string* storedName);
    void ChildNamesMoved();
    void DropChildNames();
    [[nodiscard]] bool IsLinkedChild(const TNod& child) const
    {
        return child.m_parent == this && child.m_index >= m_childFront && child.m_index < m_children.size()
            && m_children[child.m_index].get() == &child;
    }
    void MoveToIndex(std::size_t index);
    void CallSubscribers(TNod& node, TNodReason reason);
    // PropChanged(*this) with the node's ID 0 meanwhile, as the node's own change is told.
    void PropChangedAsItself();
    void ReverseCallSubscribersDestroyed();
    void DropSubscriberEntry(std::size_t index);
    // The node the rest of the path after position p names from `node`, nil when none. `misses`, when given,
    // holds the places already known to name nothing and gains those found so.
    static TNod* FindPathAt(TNod* node, std::string_view path, std::size_t p, TPathMisses* misses = nullptr);
    // The property children of the class's tables, base classes first; a row that a derived class gives
    // again for the same ID is declared once, in the derived class's place.
    void DeclareProps(const TNodClass& cls);
    const TNodClass& TableClass() const { return m_class != nullptr ? *m_class : Class(); }
    [[nodiscard]] bool ReadQODAt(TBuffer& buffer, QodValue& record, bool typed, int depth);
    [[nodiscard]] bool ReadQODValuesAt(TBuffer& buffer, int depth);
    [[nodiscard]] bool ReadQODPublicAt(TBuffer& buffer, QodValue& record, bool& changed, int depth);
    [[nodiscard]] bool ReadOwnRecord(TBuffer& buffer, QodValue& record);
    [[nodiscard]] bool CaptureForeignChildren(TBuffer& buffer);
    const TNodClassRegistry* ClassRegistry() const;
    [[nodiscard]] bool NameEqualsUpper(std::string_view upperName) const;
    // The same compare against a name in any case.
    [[nodiscard]] bool NameEqualsText(std::string_view name) const;

    // The head of the node: what a change notification reads (TNod::Changed, CallSubscribers), kept in the
    // object's first 48 bytes so that telling a node costs one cache line of it as a rule.
    TNodRoot* m_root = nullptr;
    TNod* m_parent = nullptr;

    // The subscribers, in the order of subscription, with their walks' bookkeeping: one block holding the
    // first few entries itself (a value has one to a few readers as a rule), so that a walk reaches them in
    // one fetch from the node's head; more spill into an array of their own.
    struct alignas(64) TSubscriberList {
        static constexpr std::uint32_t kInline = 4;
        TNodSubscriber** data = inlineEntries;
        std::uint32_t size = 0;
        std::uint32_t capacity = kInline;
        int walking = 0;
        std::uint32_t holes = 0; // nil entries: removals made during a walk
        TNodSubscriber* inlineEntries[kInline] = {};
        std::unique_ptr<TNodSubscriber*[]> spill;

        TSubscriberList() = default;
        TSubscriberList(const TSubscriberList&) = delete;
        TSubscriberList& operator=(const TSubscriberList&) = delete;
        TNodSubscriber** begin() const { return data; }
        TNodSubscriber** end() const { return data + size; }
        [[nodiscard]] bool empty() const { return size == 0; }
        // Position of the subscriber, `size` when absent.
        std::uint32_t Find(const TNodSubscriber* subscriber) const;
        void PushBack(TNodSubscriber* subscriber);
        void EraseAt(std::uint32_t index);
        void EraseHoles();
    };
    std::unique_ptr<TSubscriberList> m_subscribers;

    std::uint8_t m_attrib = kAttrDefault;
    TNodState m_state = TNodState::New;
    std::uint8_t m_notifyFlags = 0;
    // What the node's own and its parent's PropChanged are known to be, so that a change skips a reaction
    // that is TNod's own (which does nothing) without fetching the node that has it (kQuiet... bits).
    std::uint8_t m_quiet = 0;
    std::int32_t m_id = -1;
    std::uint32_t m_changeStamp = 0;
    bool m_freeing : 1 = false;
    bool m_doomed : 1 = false; // waits in the root's reap list
    // The root keeps an index of this node's children by name (TNodRoot::m_childNames).
    bool m_namesIndexed : 1 = false;
    std::uint16_t m_longestRun = 0;
    // The node's class, kept from its creation on: property access by ID reads the class's table through
    // it without a virtual call (it is on the scheduler's hot path).
    const TNodClass* m_class = nullptr;
    std::int32_t m_creationTag = 0;
    std::uint32_t m_runCount = 0;
    // The children in sibling order are the slots [m_childFront, size) of m_children; the slots before are
    // those of first children that left. A folder frees its children first first: each leaves its slot
    // empty instead of moving every later sibling down one place and renumbering it (which made freeing a
    // folder of N children cost N * N), and the empty slots are given back once they are half the vector.
    std::uint32_t m_index = 0; // the node's slot in its parent's m_children
    std::uint32_t m_childFront = 0;
    std::vector<std::unique_ptr<TNod>> m_children;
    std::int32_t m_subscriberScan = 0;

    // Run list bookkeeping, owned by the root's scheduler.
    std::int32_t m_runIndex = -1; // entry in the root's run list, -1 when not in it
    std::uint64_t m_tickDue = 0; // absolute millisecond deadline; 0 = stopped (due at every pass)
    // Where the root's due wheel holds the node: a slot of the wheel or its overdue list, and the place in it.
    std::uint32_t m_dueSlot = UINT32_MAX;
    std::uint32_t m_duePos = 0;

    // A record of an unknown class: its raw child list, kept for writing back.
    struct TForeign {
        std::string children;
    };
    std::unique_ptr<TForeign> m_foreign;
};

// A node with a stored name (at most 19 characters) and class code; base of folders, variables,
// resources and most classes.
class TNodMajor : public TNod {
public:
    DORVAN_NOD_CLASS(TNodMajor);

    std::int32_t GetClassCode() const override { return m_code; }
    std::string GetName() const override { return m_name; }
    void SetName(std::string_view name) override;
    void StateChanged(TNodCommand kind) override;
    // The mirror of a remote unit shows the remote object's class code.
    void SetCode(std::int32_t code) { m_code = code; }

protected:
    const std::string* StoredName() const override { return &m_name; }

private:
    std::int32_t m_code = 0;
    std::string m_name;
};

// A plain folder (class code 2).
class TNodFolder : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodFolder);
    void WriteHTMLPage(THTMLPage& html) override;
};

// A property of its parent: a child with a numeric ID, whose name is a store text or computed by the
// parent.
class TNodProperty : public TNod {
public:
    DORVAN_NOD_CLASS(TNodProperty);

    std::int32_t TextNo() const { return m_textNo; }
    // The name's text number: a new one is a rename.
    void SetTextNo(std::int32_t textNo);
    std::string GetName() const override;
    void StateChanged(TNodCommand kind) override;

private:
    std::int32_t m_textNo = 0;
};

// A property whose value and caption live in the parent.
class TNodPropVirtual : public TNodProperty {
public:
    DORVAN_NOD_CLASS(TNodPropVirtual);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::string GetCaption() const override;
};

// The clock a tree reads: the 16-bit millisecond tick (modulo 60000) and the kernel time. The default
// reads the kernel's time base; tests install one they drive.
class TTreeClock {
public:
    virtual ~TTreeClock() = default;
    virtual std::uint16_t MsTick() = 0; // 0..59999
    virtual std::int32_t Now() = 0; // kernel time, UTC seconds since 2000
    virtual std::int32_t UtcToLocal(std::int32_t utc) = 0;
};
TTreeClock& KernelTreeClock();

// The dialogues an interactive root asks through (the application shell installs them).
class TNodDialogs {
public:
    virtual ~TNodDialogs() = default;
    [[nodiscard]] virtual bool Confirm(std::string_view question) = 0; // OK/Cancel, default Cancel
    [[nodiscard]] virtual bool Input(std::string_view caption, std::string& text, std::size_t maxLength) = 0;
};

// Event record posted to the handler of a passive (mirror) tree.
struct TNodEvent {
    std::uint8_t kind = 0; // 1 create, 2 delete, 3 rename, 4 duplicate, 9 changed, 17 enable, 18 disable
    TNod* node = nullptr;
    std::int32_t value = 0;
    std::string text;
};
using TNodEventHandler = std::function<void(TNodEvent&)>;

namespace NodEvent {
constexpr std::uint8_t kCreate = 1;
constexpr std::uint8_t kDelete = 2;
constexpr std::uint8_t kRename = 3;
constexpr std::uint8_t kDuplicate = 4;
constexpr std::uint8_t kMoveFirst = 5;
constexpr std::uint8_t kMoveUp = 6;
constexpr std::uint8_t kMoveDown = 7;
constexpr std::uint8_t kMoveLast = 8;
constexpr std::uint8_t kChanged = 9;
constexpr std::uint8_t kEnable = 17;
constexpr std::uint8_t kDisable = 18;
} // namespace NodEvent

// Work the tree does on its child lists, counted for the tests that check how it grows with a folder's size
// (one program, one thread: the counts are the process's).
struct TNodWorkCounts {
    std::uint64_t slotsMoved = 0; // children moved to another slot of their parent's list or renumbered
    std::uint64_t namesCompared = 0; // children's names compared by the lookups of a child by name
    std::uint64_t loadIndexes = 0; // child lists a load read through an index of their names
    std::uint64_t loadIndexEntries = 0; // the names put in those indexes
    std::uint64_t dueNodesRead = 0; // nodes whose memory the scheduler's due index read or wrote outside their ticks
    std::uint64_t ticksRun = 0; // ticks the scheduler's passes ran
    std::uint64_t namesBuilt = 0; // computed names (a property's) built to compare them with a name looked up
};
TNodWorkCounts& NodWorkCounts();

class TNodRoot;
using TNodRootOwner = std::unique_ptr<TNodRoot, TNodFree>;

// The root ":" of a tree: the run list and its scheduler pass, the tree's clock stamp, node counters,
// configuration flags, and for a mirror tree the event handler. It owns the tree; the run list and
// the due index hold no ownership and are emptied by every node that leaves.
class TNodRoot : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodRoot);

    static TNodRootOwner Create(bool interactive, TNodEventHandler handler = {});
    ~TNodRoot() override;

    std::string GetName() const override { return ":"; }
    void StateChanged(TNodCommand kind) override;

    // One scheduler pass; it starts with the reap.
    void Run();
    // Frees the nodes marked by FreeLater. Called only where no handler of a node is running: the
    // start of a scheduler pass, or a caller at the top of the loop. Nothing happens inside a pass.
    void ReapDoomed();
    std::size_t DoomedCount() const { return m_doomed.size(); }
    void UpdateClock();
    std::int32_t TickCount() const { return static_cast<std::int32_t>(m_runList.size()); }
    // Entry `index` (0 first) of the run list; nil for a hole awaiting packing or past the end.
    const TNod* RunListEntry(std::size_t index) const { return index < m_runList.size() ? m_runList[index] : nullptr; }
    [[nodiscard]] bool PathValue(std::string_view path, QodValue& value, bool apply);

    void PostEvent(TNod* node, std::uint8_t kind, std::int32_t value, std::string_view text);
    void PostChanged(TNod& node) { PostEvent(&node, NodEvent::kChanged, 0, {}); }
    [[nodiscard]] bool RequestDelete(TNod& node, bool silent);
    [[nodiscard]] bool RequestRename(TNod& node, std::string_view newName);
    [[nodiscard]] bool RequestDuplicate(TNod& node, std::string_view name, std::string_view questionText);
    [[nodiscard]] bool RequestCreate(TNod& parent, std::string_view name, std::int32_t classCode);
    [[nodiscard]] bool RequestEnable(TNod* node, bool on);

    // The node whose tick is running, nil between ticks (named by the fatal-error message).
    TNod* CurrentNode() const { return m_currentNode; }
    // Called by a node being freed, so that the current node never names freed memory.
    void ForgetCurrentNode(const TNod& node)
    {
        if (m_currentNode == &node) m_currentNode = nullptr;
    }

    // The tree's context: the one given by SetContext (not an owner), else the root's own.
    TTreeContext& Context() const { return *m_context; }
    void SetContext(TTreeContext& context) { m_context = &context; }

    // Services the root reads; none is owned.
    void SetClock(TTreeClock& clock);
    TTreeClock& Clock() const { return *m_clock; }
    void SetDialogs(TNodDialogs* dialogs) { m_dialogs = dialogs; }
    void SetRegistry(const TNodClassRegistry* registry) { m_registry = registry; }
    const TNodClassRegistry* Registry() const { return m_registry; }
    void SetEventHandler(TNodEventHandler handler) { m_eventHandler = std::move(handler); }
    [[nodiscard]] bool HasEventHandler() const { return static_cast<bool>(m_eventHandler); }

    // Counters and statistics.
    [[nodiscard]] bool Started() const { return m_started; }
    std::uint32_t NodeCount() const { return m_nodeCount; }
    std::uint32_t StructureCount() const { return m_structureCount; }
    // Moved by every change that may alter what a path or a child's ID names (see PathStamp): a reader that
    // keeps what it found by name or ID keeps it while this stays.
    std::uint64_t PathGeneration() const { return m_pathGeneration; }
    // Moved by every change of what a page shows of a node besides its value and its path (TNod::
    // ShownChanged: attributes, properties written through their tables, levels, pictures that follow a
    // value): a page kept while this and PathGeneration stay shows the nodes as they are.
    std::uint64_t ShownGeneration() const { return m_shownGeneration; }
    std::uint16_t LastCycle() const { return m_lastCycle; }
    std::uint16_t MinCycle() const { return m_minCycle; }
    std::uint16_t MeanCycle() const { return m_meanCycle; }
    std::uint16_t MaxCycle() const { return m_maxCycle; }
    void SetMinCycle(std::uint16_t v) { m_minCycle = v; }
    void SetMeanCycle(std::uint16_t v) { m_meanCycle = v; }
    void SetMaxCycle(std::uint16_t v) { m_maxCycle = v; }
    void RequestStatsReset() { m_resetStats = true; }
    std::int32_t PassCount() const { return m_passCount; }
    // Nodes in the run list whose deadline has passed (or is stopped) at the clock's last reading.
    std::size_t DueCount() const;

    // Clock stamp of the tree.
    std::int32_t ClockUtc() const { return m_clockUtc; }
    std::int32_t ClockLocal() const { return m_clockLocal; }
    // Year (from 2000), month, day, hour, minute and second of ClockLocal.
    const std::array<std::uint8_t, 6>& ClockDate() const { return m_clockDate; }

    // Configuration state (persistence).
    std::uint32_t SavedSize() const { return m_savedSize; }
    void SetSavedSize(std::uint32_t size) { m_savedSize = size; }
    std::uint32_t ContainerDate() const { return m_containerDate; }
    std::uint32_t ContainerVersion() const { return m_containerVersion; }
    void SetContainerStamp(std::uint32_t date, std::uint32_t version)
    {
        m_containerDate = date;
        m_containerVersion = version;
    }
    const std::string& ConfigName() const { return m_configName; }
    void SetConfigName(std::string_view name);
    const std::string& ConfigText() const { return m_configText; }
    void SetConfigText(std::string_view text);
    // The container being loaded, nil otherwise.
    TQK2* CurrentContainer() const { return m_currentContainer; }
    void SetCurrentContainer(TQK2* container) { m_currentContainer = container; }
    [[nodiscard]] bool Loading() const { return m_loading; }
    void SetLoading(bool on) { m_loading = on; }
    [[nodiscard]] bool SavingConfig() const { return m_savingConfig; }
    void SetSavingConfig(bool on) { m_savingConfig = on; }
    std::int32_t NextCreationTag() const { return m_nextCreationTag; }
    void SetNextCreationTag(std::int32_t tag) { m_nextCreationTag = tag; }
    [[nodiscard]] bool Interactive() const { return m_interactive; }

    // The absolute millisecond clock of the scheduler (advanced from the 16-bit tick).
    std::uint64_t NowMs();

    // Loads the configuration container kept by the platform layer into the tree. A damaged, truncated
    // or foreign file leaves the base tree as it is and sets the status; the file itself is left alone.
    [[nodiscard]] bool LoadConfig();
    // Status of the last configuration load or save (Ok, ErrorMedia for a missing or unreadable file,
    // CrcError for a damaged container, ErrorParam for a body that is no tree, ErrorUnknown otherwise)
    // and the container's own verdict.
    [[nodiscard]] TStatus ConfigStatus() const { return m_configStatus; }
    std::uint8_t ConfigContainerStatus() const { return m_configContainerStatus; }
    void SetConfigStatus(TStatus status, std::uint8_t containerStatus)
    {
        m_configStatus = status;
        m_configContainerStatus = containerStatus;
    }

private:
    friend class TNod;

    void RunListAdd(TNod& node);
    void RunListRemove(TNod& node);
    void DueSet(TNod& node, std::uint64_t due);
    void DueInsert(TNod& node);
    void DueRemove(TNod& node);
    void DueDrain(std::uint64_t now);
    // Puts back in the due index a node the pass took and its tick did not re-arm.
    void PassReturn(TNod& node);
    void PackRunList();
    std::uint64_t StopwatchMs();

    TNod* m_currentNode = nullptr;
    TTreeContext m_ownContext;
    // Moved by every change that may alter what a path names (TNod::PathsChanged).
    std::uint64_t m_pathGeneration = 0;
    // Moved by TNod::ShownChanged.
    std::uint64_t m_shownGeneration = 0;
    // The last answers of FindPathKept, the oldest overwritten first; one whose stamp is no longer the
    // tree's names nothing (its nodes may be gone) and is never compared further.
    struct TKeptPath {
        const TNod* from = nullptr;
        TNodPathStamp stamp;
        std::string path;
        TNod* found = nullptr;
    };
    std::array<TKeptPath, 8> m_keptPaths;
    std::size_t m_nextKeptPath = 0;
    // Names lent for a notification (TNod::Changed gives a node the ID 0 for its own PropChanged): while
    // one is, path stamps are invalid.
    int m_namesLent = 0;
    TTreeContext* m_context = &m_ownContext;

    bool m_started = false;
    std::uint32_t m_nodeCount = 0;
    std::uint32_t m_structureCount = 0;
    bool m_hasRunList = true;
    std::vector<TNod*> m_runList; // nil entries are removals awaiting the next packing
    std::size_t m_runListHoles = 0;
    // Due index of the run-list members, so that a pass visits due nodes only: a wheel of slots of 16 ms
    // and the list of nodes already due (expired timers stay there,
    // due at every pass, until re-armed). A re-arm moves a node between two vectors in constant time and
    // allocates nothing once the vectors have grown; the pass orders the due nodes by run-list index anyway.
    std::vector<std::vector<TNod*>> m_dueWheel;
    std::vector<TNod*> m_dueOverdue;
    std::uint64_t m_dueWheelSlot = 0; // slots before this absolute slot are drained into the overdue list
    std::size_t m_dueCount = 0;
    std::size_t m_dueInPass = 0; // nodes the pass in progress took from the index and has not put back
    // The pass in progress: entries [0, m_passEnd) are visited in run-list order; m_passQueue holds a bit per
    // due entry still ahead (64 a word), set again when a tick makes another node due (see TNodRoot::Run).
    bool m_inPass = false;
    std::vector<TNod*> m_doomed; // marked by FreeLater, still owned by their parents
    // The indexes of children by name of the nodes of many children, made at their first lookup by name
    // (TNod::FindChildUpper) and dropped when such a node goes or its children are all freed.
    std::unordered_map<const TNod*, std::unique_ptr<TNodChildNames>> m_childNames;
    std::size_t m_passEnd = 0;
    std::size_t m_passIndex = 0;
    std::uint64_t m_passNow = 0;
    std::vector<std::size_t> m_passQueue;
    TNodEventHandler m_eventHandler;
    TTreeClock* m_clock = &KernelTreeClock();
    TNodDialogs* m_dialogs = nullptr;
    const TNodClassRegistry* m_registry = nullptr;
    bool m_clockSynced = false;
    std::uint16_t m_lastTick = 0;
    std::uint64_t m_nowMs = 1; // never 0, which means "stopped"
    std::uint64_t m_statTimer = 0;
    std::int32_t m_passCount = 0;
    std::uint64_t m_passStart = 0;
    std::uint16_t m_lastCycle = 0;
    std::uint16_t m_minCycle = 10000;
    std::uint16_t m_meanCycle = 0;
    std::uint16_t m_maxCycle = 0;
    std::int32_t m_clockUtc = 0;
    std::int32_t m_clockLocal = 0;
    std::array<std::uint8_t, 6> m_clockDate {};
    bool m_resetStats = false;
    std::uint32_t m_savedSize = 0;
    std::uint32_t m_containerDate = 0;
    std::uint32_t m_containerVersion = 0;
    std::string m_configName;
    std::string m_configText;
    bool m_loading = false;
    TQK2* m_currentContainer = nullptr;
    bool m_savingConfig = false;
    std::int32_t m_nextCreationTag = 0;
    bool m_interactive = false;
    TStatus m_configStatus = TStatus::Ok;
    std::uint8_t m_configContainerStatus = 0;
};

// Settings of the configuration container: the key string that enciphers it lives in the settings file
// (section "SYSTEM", key "ConfigKey"), with the key configurations have always used as its default.
constexpr std::string_view kConfigKeySection = "SYSTEM";
constexpr std::string_view kConfigKeyName = "ConfigKey";
std::string ConfigurationKey();
// Saves the whole tree into the platform layer's configuration block (a new file written beside the old
// one and renamed over it, so a failed or interrupted save leaves the previous file). It takes the root
// only: the next start loads this file as the whole tree, so a subtree saved in its place would lose
// everything else (a node that saves passes its Root()).
[[nodiscard]] bool SaveRootConfig(TNodRoot* root);
// Whether a configuration body is one whole tree: a root's record first, then its child lists, ending with
// the body. A subtree (a node's own records) or records trailing after the tree are not a configuration:
// loaded as one, everything else would be lost at the next save. The read position is left at 0.
[[nodiscard]] bool BodyHoldsWholeTree(TBuffer& body);
