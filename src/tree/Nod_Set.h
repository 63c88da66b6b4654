#pragma once

// Sets: saved, named selections of nodes of the tree, kept in the one folder of sets (a child of the
// process folder). Members are held by subscription, so a destroyed member leaves its set by itself.
// Members are added one by one, by path, by copying another set, or by a filtered search over the tree
// (all objects of a class below a root, or resources filtered by state, groups, classes, equipment and
// label). A search runs in slices: a step stops once 50 ms of the tree's clock have passed and the next
// tick resumes at the node it stopped before, so a large tree never stalls the scheduler.
//
// Ownership: a set owns its member list (pointers it does not own) and its pending list (a loaded
// "List" value applied at the first tick, when every member exists). The folder of sets names itself in
// the tree's context while it exists and holds the view of the resources that resource searches use (not
// owned; without one, resource searches are refused).

#include "tree/Nod.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TBuffer;

// What a resource search reads of the resources; the resource folder installs it on the folder of sets.
class TSetResourceView {
public:
    virtual ~TSetResourceView() = default;
    virtual const TNodClass& ResourceClass() const = 0;
    virtual TNod* ResourceFolder() const = 0;
    [[nodiscard]] virtual bool Enabled(TNod& resource) const = 0;
    // The resource's groups (nil for none), its class and its equipment (-1 for none).
    virtual const TAttribSet* Groups(TNod& resource) const = 0;
    virtual int ClassOf(TNod& resource) const = 0;
    virtual int EquipmentOf(TNod& resource) const = 0;
    // What the bulk actions of the attribute pages change: the property nodes holding a resource's group
    // set ("Group") and its class ("Class"), nil when it has none; the import/export site of a name.
    virtual TNod* GroupProperty(TNod& /*resource*/) const { return nullptr; }
    virtual TNod* ClassProperty(TNod& /*resource*/) const { return nullptr; }
    virtual TNod* SiteNamed(std::string_view /*name*/) const { return nullptr; }
    // What a zone reads of its subscribers: true when the subscriber is the "Zone" alias of a resource
    // whose "WZone" flag is set, with that resource's alarm and its new-alarm flag (read and cleared).
    [[nodiscard]] virtual bool ZoneAlarm(TNod& /*subscriber*/, bool& /*inAlarm*/, bool& /*newAlarm*/) const
    {
        return false;
    }
};

// State of a set's running action.
enum class TSetAction : std::uint8_t {
    Idle = 0,
    Refused = 1, // stopped by a refused filter
    Clearing = 2,
    Adding = 3, // adding the nodes found by the search
    Removing = 4, // removing the nodes found by the search
};

class TNodSet : public TNodMajor, public TNodSubscriber {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSet);
    ~TNodSet() override;

    static constexpr std::int32_t kPropTitle = 1;
    static constexpr std::int32_t kPropUseIE = 2;
    static constexpr std::int32_t kPropUsePPC = 3;
    static constexpr std::int32_t kPropUseProcess = 4;
    static constexpr std::int32_t kPropList = 5;
    static constexpr std::int32_t kPropAdd = 6;
    static constexpr std::int32_t kPropSub = 7;
    static constexpr std::int32_t kPropClear = 8;
    static constexpr std::int32_t kPropAction = 9;
    static constexpr std::int32_t kPropFilterRoot = 10;
    static constexpr std::int32_t kPropFilterClass = 11;
    static constexpr std::int32_t kPropFilterLabel = 12;
    static constexpr std::int32_t kPropFilterRessOnly = 13;
    static constexpr std::int32_t kPropFilterRessEnabled = 14;
    static constexpr std::int32_t kPropFilterGroup = 15;
    static constexpr std::int32_t kPropFilterClassSet = 16;
    static constexpr std::int32_t kPropFilterEquipment = 17;
    static constexpr std::uint16_t kSliceMs = 50;

    // Adds a node (a set stands for its members); false for nil.
    [[nodiscard]] bool Add(TNod* node);
    [[nodiscard]] bool Remove(TNod* node);
    [[nodiscard]] bool Contains(const TNod* node) const { return m_index.contains(node); }
    const std::vector<TNod*>& Members() const { return m_members; }
    std::size_t Count() const { return m_members.size(); }
    void Clear();
    // Moves a member one place up (-1) or down (+1); false when it cannot move.
    [[nodiscard]] bool MoveMember(const TNod* node, int direction);

    TSetAction Action() const { return static_cast<TSetAction>(m_action); }
    // An action below Clearing stops; another starts only while the set is idle or refused.
    void StartAction(TSetAction action, bool atOnce, bool resourcesOnly);
    void Stop();
    // Runs what a tick runs: the pending list, then one step of the action.
    void TickWork();

    const std::string& Title() const { return m_title; }
    [[nodiscard]] bool UseIE() const { return m_useIE != 0; }
    [[nodiscard]] bool UsePPC() const { return m_usePPC != 0; }
    [[nodiscard]] bool ResourcesOnly() const { return m_ressOnly != 0; }
    // Where the next slice of the search starts (a path from the root), empty when it starts afresh.
    const std::string& ScanPosition() const { return m_scanPosition; }

    // The member list as its "List" value gives it: each member's root path and CR.
    std::string ListText() const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    void PropChanged(TNod& node) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    void Duplicated(TNod& source) override;
    void WriteHTMLPage(THTMLPage& html) override;
    virtual void MemberChanged(TNod& /*node*/) { }

    // ---- TNodSubscriber
    void NodNotify(TNod& node, TNodReason reason) override;
    TNod* SubscriberNod() override { return this; }

private:
    // The property accessors: the four switches kept as 0 or 1, the member list, the commands.
    std::uint8_t* FlagField(std::int32_t id);
    [[nodiscard]] bool ReadFlag(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteFlag(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool ReadList(QodValue& value);
    void WriteList(const QodValue& value);
    std::string_view NoPath() const { return {}; }
    void WritePath(std::int32_t id, const QodValue& value);
    std::int8_t ActionNumber() const { return static_cast<std::int8_t>(m_action); }
    void WriteAction(const QodValue& value);
    void Step(bool atOnce);
    void Search(bool atOnce);
    [[nodiscard]] bool Passes(TNod& node, const TNodClass& cls, const std::string& upperLabel,
        const TSetResourceView* view, const TAttribSet& groups, const TAttribSet& classes, const TAttribSet& equipment,
        bool equipmentFilter);
    void ApplyPending();
    void SetActionState(std::uint8_t state);
    void Forget(TNod& node);

    std::vector<TNod*> m_members;
    std::unordered_set<const TNod*> m_index;
    std::unique_ptr<TBuffer> m_pending;
    std::string m_title;
    std::uint8_t m_useIE = 0;
    std::uint8_t m_usePPC = 0;
    std::uint8_t m_useProcess = 0;
    std::uint8_t m_action = 0;
    std::string m_filterRoot;
    std::int32_t m_filterClass = 0;
    std::string m_filterLabel;
    std::uint8_t m_ressOnly = 0;
    std::int8_t m_ressEnabled = -1;
    TNodPropAttribSet* m_groupFilter = nullptr;
    TNodPropAttribSet* m_classFilter = nullptr;
    TNodPropAttribSet* m_equipmentFilter = nullptr;
    std::string m_scanPosition;
};

// The folder of sets.
class TNodFolderSet : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodFolderSet);
    ~TNodFolderSet() override;

    // A new started set "SET<n>" (the first number free) with the title, the nodes as members and
    // "UseIE".
    TNodSet* CreateSet(std::string_view title, const std::vector<TNod*>& nodes, bool useIE);
    // A copy of the set named "SET<n>" titled "<caption>+", placed after it, with its members.
    TNodSet* DuplicateSet(TNodSet& set);

    const TSetResourceView* ResourceView() const { return m_resourceView; }
    void SetResourceView(const TSetResourceView* view) { m_resourceView = view; }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void Register(bool on);

    const TSetResourceView* m_resourceView = nullptr;
};

// The folder of sets of the tree of `from`, nil when there is none.
TNodFolderSet* SetFolderOf(const TNod* from);
