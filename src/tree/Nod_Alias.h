#pragma once

// Aliases and links. An alias is a node whose value is the path of another node of the same tree, its
// target: it holds the target itself (as one of the target's subscribers), so a rename or a move of the
// target shows in the path it reads, and it keeps the path as text while no node answers to it, taking the
// node again when one is created there. A link is an alias placed as property 1 ("Link") under a holder:
// whenever the target changes, the link pushes the target's value into the holder, plain or complemented.
//
// An alias owns only its pending path text; it never owns its target, and it leaves the target's subscriber
// list when it is destroyed (and the target tells it when the target goes first). A chain of aliases that
// comes back on itself is never followed forever: AliasFinalTarget stops at the first node seen twice.

#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>

class TNodAlias : public TNodMajor, public TNodSubscriber {
public:
    DORVAN_NOD_CLASS(TNodAlias);

    TNodAlias() { SetReadAhead(this); }
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

    // The path the alias shows: relative to the alias when it was given relative, else from the root;
    // the pending text while unresolved; empty when the alias is empty.
    std::string GetTargetPath();
    // Tries to resolve first; nil while no node answers to the path.
    TNod* GetTarget();
    // The target held now, without trying to resolve.
    TNod* HeldTarget() const { return m_target; }
    const std::string& PendingPath() const { return m_pending; }
    [[nodiscard]] bool Resolve();
    // A held target that is not of the class is dropped (its path kept as pending text).
    void SetTargetClass(const TNodClass& cls);
    const TNodClass& TargetClass() const { return *m_targetClass; }
    [[nodiscard]] bool IsRelative() const { return m_relative; }
    void SetRelative(bool on) { m_relative = on; }
    [[nodiscard]] bool PullOnRead() const { return m_pullOnRead; }

    // The subscriber side: every call of the held target comes through OnTargetEvent.
    void NodNotify(TNod& node, TNodReason reason) final { OnTargetEvent(node, reason); }
    TNod* SubscriberNod() final { return this; }

protected:
    virtual void OnTargetEvent(TNod& node, TNodReason reason);
    // Subscribes to the node (which becomes the target through the subscribed call).
    void TakeTarget(TNod& node);

private:
    std::string PathOf(const TNod& target) const;

    TNod* m_target = nullptr;
    std::string m_pending;
    bool m_relative = false;
    const TNodClass* m_targetClass = &TNod::StaticClass();
    bool m_unsubscribing = false;
    std::uint32_t m_stampSeen = 0;
    bool m_pullOnRead = false;

    void SetPullOnRead(bool on);
};

// An alias that designates a telegestion agent (the "Agent" of a tele site or of a user's diffusion
// argument). It behaves as any alias; its class is the mark by which an agent finds, among its
// subscribers, the targets that point to it.
class TNodAliasTeleAgent : public TNodAlias {
public:
    DORVAN_NOD_CLASS(TNodAliasTeleAgent);
    // "0", the agent pickers' "..." entry, empties the alias.
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

// Follows a chain of aliases to the first node that is no alias. A chain that reaches a node it has
// already passed (a loop, whether through the start or not) gives nil, as does an unresolved alias.
TNod* AliasFinalTarget(TNod* node);
// True when following the alias's chain runs into a loop.
[[nodiscard]] bool AliasInLoop(TNod* node);
// True when the chain of aliases from `from` (itself included) passes through `node`: pointing `node` at
// `from` would close a loop.
[[nodiscard]] bool AliasChainReaches(TNod* from, const TNod* node);

// A link: pushes its target's value into its holder (its parent) at every change of the target, when it
// takes a target, and when the holder pulls. The holder is read-only (attribute bit 5 clear) while the
// link holds a target, so its own value is neither written by pages nor saved then.
class TNodLinkR : public TNodAlias {
public:
    DORVAN_NOD_CLASS(TNodLinkR);
    void PropChanged(TNod& node) override;

protected:
    void OnTargetEvent(TNod& node, TNodReason reason) override;
    void PushPlain();
};

// A link that pushes the complement of its target's value, in the holder's own value kind.
class TNodLinkRCpl : public TNodLinkR {
public:
    DORVAN_NOD_CLASS(TNodLinkRCpl);
    void PropChanged(TNod& node) override;

protected:
    void PushComplement();
};

// A link whose property "Not" (ID 1) switches between the plain and the complemented push; switching it
// pushes again at once.
class TNodLinkRCplDyn : public TNodLinkRCpl {
public:
    DORVAN_NOD_CLASS_PROPS(TNodLinkRCplDyn);
    void PropChanged(TNod& node) override;
    [[nodiscard]] bool Not() const { return m_not; }

private:
    bool m_not = false;
};

// The complement of a value in the given kind: Booleans inverted, numbers negated (the most negative
// integer saturates to the largest), texts that read as numbers negated, "True"/"False" texts swapped,
// other texts and BLOBs unchanged; any other kind gives an empty record.
void ComplementValue(const QodValue& source, TQodType kind, QodValue& out);

constexpr std::int32_t kLinkId = 1;
constexpr std::uint8_t kLinkFlags = 0xB7;
// Adds the link property (ID 1, "Link") of the class to a variable in the created state; nothing otherwise.
TNod* NodAddLink(TNod& variable, const TNodClass& linkClass);
// The link of a holder, nil when it has none.
TNodAlias* NodLinkOf(TNod& holder);

// Typed aliases: the variables with a link as their one extra child (property 1, "Link", declared by
// their tables; the Boolean alias with the switch "Not" has a TNodLinkRCplDyn).
#define DORVAN_ALIAS_CLASS(Type, Base)                                                                                 \
    class Type : public Base {                                                                                         \
    public:                                                                                                            \
        DORVAN_NOD_CLASS(Type);                                                                                        \
    };
DORVAN_ALIAS_CLASS(TNodAliasBoolean, TNodVarBoolean)
DORVAN_ALIAS_CLASS(TNodAliasBooleanCPL, TNodVarBoolean)
DORVAN_ALIAS_CLASS(TNodAliasSmall, TNodVarSmall)
DORVAN_ALIAS_CLASS(TNodAliasShort, TNodVarShort)
DORVAN_ALIAS_CLASS(TNodAliasLong, TNodVarLong)
DORVAN_ALIAS_CLASS(TNodAliasSingle, TNodVarSingle)
DORVAN_ALIAS_CLASS(TNodAliasDouble, TNodVarDouble)
DORVAN_ALIAS_CLASS(TNodAliasString, TNodVarString)
DORVAN_ALIAS_CLASS(TNodAliasBLOB, TNodVarBLOB)
#undef DORVAN_ALIAS_CLASS

class TNodClassRegistry;
void RegisterAliasClasses(TNodClassRegistry& registry);
