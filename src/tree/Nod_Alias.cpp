/*
 * Keeps an alias joined to the node its path names, and lets links copy that node's value into
 * their parent. A path is either resolved, with the node held in m_target through a subscription,
 * or waits as text in m_pending; Resolve, called by the tick and by the getters, moves it from
 * waiting to held. A node becomes the target only inside OnTargetEvent, which the node's
 * subscriber calls reach. A change of the target goes through Changed to a link's PropChanged, and
 * from there as a push into the holder.
 */
#include "tree/Nod_Alias.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::int32_t kTextAliasCaption = 99000; // "Alias"
constexpr std::int32_t kTextLinkCaption = 99064; // "Bond in reading"
constexpr std::int32_t kTextLinkCplCaption = 99160; // "Bond in reading inverse"
// The same number as kLinkId, without conflict: "Not" is a child of the link, while the link is a
// child of the holder.
constexpr std::int32_t kNotId = 1;
// Walking a chain of aliases never takes more steps than this, whatever the tree holds.
constexpr std::size_t kAliasChainMax = 256;

// The typed aliases' one property: their link, plain or with the switch "Not".
constexpr TNodPropDecl kLinkProps[] = { NodProp(kLinkId, "Link", TNodLinkR::StaticClass, kLinkFlags) };
constexpr TNodPropDecl kLinkCplProps[] = { NodProp(kLinkId, "Link", TNodLinkRCplDyn::StaticClass, kLinkFlags) };

} // namespace

// The switch keeps its value in m_not, which PropChanged reads to choose the push.
constinit const TNodPropDecl TNodLinkRCplDyn::kProps[] = {
    NodProp(kNotId, "Not", TNodPropVirtualBoolean::StaticClass, kLinkFlags).Member<&TNodLinkRCplDyn::m_not>(),
};

DORVAN_NOD_CLASS_DEF(TNodAlias, TNodMajor, ClassInfo(7, 48, kDefaultIcon, kTextAliasCaption))
// A property made by its holder, saved with the plain alias's code (never made from a record alone).
DORVAN_NOD_CLASS_DEF(TNodAliasTeleAgent, TNodAlias, ClassInfo(7, 48, kDefaultIcon, kTextAliasCaption))
DORVAN_NOD_CLASS_DEF(TNodLinkR, TNodAlias, ClassInfo(7, 57, kDefaultIcon, kTextLinkCaption))
DORVAN_NOD_CLASS_DEF(TNodLinkRCpl, TNodLinkR, ClassInfo(7, 59, kDefaultIcon, kTextLinkCplCaption))
DORVAN_NOD_CLASS_DEF(TNodLinkRCplDyn, TNodLinkRCpl, ClassInfoDefault(7, 61))
DORVAN_NOD_CLASS_DEF(TNodAliasBoolean, TNodVarBoolean, ClassInfoDefault(1, 49), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasBooleanCPL, TNodVarBoolean, ClassInfoDefault(1, 550), kLinkCplProps)
DORVAN_NOD_CLASS_DEF(TNodAliasSmall, TNodVarSmall, ClassInfoDefault(2, 50), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasShort, TNodVarShort, ClassInfoDefault(3, 51), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasLong, TNodVarLong, ClassInfoDefault(4, 52), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasSingle, TNodVarSingle, ClassInfoDefault(5, 53), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasDouble, TNodVarDouble, ClassInfoDefault(6, 54), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasString, TNodVarString, ClassInfoDefault(7, 55), kLinkProps)
DORVAN_NOD_CLASS_DEF(TNodAliasBLOB, TNodVarBLOB, ClassInfoDefault(8, 56), kLinkProps)

bool TNodAliasTeleAgent::SetValue(const QodValue& value)
{
    if (QodValueToText(value) != "0") return TNodAlias::SetValue(value);
    QodValue empty;
    QodSetString(empty, "");
    return TNodAlias::SetValue(empty);
}

// ---- the alias -------------------------------------------------------------------------------------

void TNodAlias::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_target = nullptr;
        m_pending.clear();
        m_relative = false;
        m_targetClass = &TNod::StaticClass();
        m_unsubscribing = false;
        return;
    case TNodCommand::Start:
        (void)Resolve();
        // Ticks are wanted in both cases: with a target for the first change report, without one
        // to look for the path again. An empty alias turns them off by itself.
        TickEnable(true);
        return;
    case TNodCommand::Tick: {
        if (m_target != nullptr) {
            // The first tick after a target was taken: a link makes its first push here.
            TickEnable(false);
            Changed();
            return;
        }
        // A waiting path is looked up again only when the root's structure count differs from the
        // one last seen, so an idle tick costs one comparison.
        const std::uint32_t stamp = Root() != nullptr ? Root()->StructureCount() : 0;
        if (stamp != m_stampSeen) {
            (void)Resolve();
            if (m_target != nullptr || m_pending.empty()) TickEnable(false);
            // This is the count read before Resolve, so a structure change made while resolving
            // still shows as a difference at the next tick.
            m_stampSeen = stamp;
        } else if (m_pending.empty()) {
            TickEnable(false);
        }
        return;
    }
    case TNodCommand::Destroy:
        if (m_target != nullptr) {
            // The flag tells OnTargetEvent that the alias itself is leaving, so the old path is
            // not stored as pending text.
            m_unsubscribing = true;
            m_target->Unsubscribe(*this);
            m_unsubscribing = false;
        }
        m_target = nullptr;
        m_pending.clear();
        return;
    default:
        return;
    }
}

// The path is built from the target's present place at each call, in the form, relative or from
// the root, in which the alias was given it.
std::string TNodAlias::PathOf(const TNod& target) const
{
    std::string path = m_relative ? GetRelativePath(&target) : target.GetRootPath();
    return NodText::Cut(path, kNodPathMax);
}

std::string TNodAlias::GetTargetPath()
{
    (void)Resolve();
    if (m_target != nullptr) return PathOf(*m_target);
    return m_pending;
}

// More than a getter: when the path resolves here, the target is subscribed to and Changed is
// called before this returns, so a link may push into its holder meanwhile.
TNod* TNodAlias::GetTarget()
{
    (void)Resolve();
    return m_target;
}

bool TNodAlias::GetValue(QodValue& value)
{
    // This must come before the test of m_target, because it may resolve the path. Braces mark a
    // path without a node: a pending ":A:B" reads as "{:A:B}", and as ":A:B" once the node is
    // held.
    std::string text = GetTargetPath();
    if (m_target == nullptr && !text.empty()) text = "{" + text + "}";
    QodSetString(value, text);
    return true;
}

void TNodAlias::SetPullOnRead(bool on)
{
    if (on == m_pullOnRead) return;
    m_pullOnRead = on;
    // An input reads its link only when the link pulls: it keeps the answer, so that reading an input whose
    // link pushes (nearly all) never touches the link.
    if (auto* input = Parent() != nullptr ? Parent()->As<TNodPropIOIn>() : nullptr) input->LinkPullChanged();
}

void TNodAlias::TakeTarget(TNod& node)
{
    // The subscribed call makes the node the target; a stopped or departing node refuses.
    if (node.Subscribe(*this)) SetPullOnRead(node.HasAttrib(kAttrNoDynamicLink));
}

// Drops the old target, then looks for the new path. The text "---" leaves the alias as it is,
// "..." empties it, and a path equal to the present one keeps the subscription. A path that finds
// no node still returns true, since it is kept as pending.
bool TNodAlias::SetValue(const QodValue& value)
{
    const std::string old = GetTargetPath();
    std::string text = QodValueToText(value);
    if (text == "---") return true;
    text = NodText::Cut(PathFromText(text), kNodPathMax);
    if (NodText::SameText(old, text)) return true;
    TNod* const before = m_target;
    if (m_target != nullptr) {
        m_unsubscribing = true;
        m_target->Unsubscribe(*this);
        m_unsubscribing = false;
    }
    m_target = nullptr;
    SetPullOnRead(false);
    m_pending.clear();
    if (!text.empty() && text != "...") {
        // A leading ':' means a path from the root; anything else is relative to the alias. It is
        // set before the target is taken, so that PathOf already answers in the new form.
        m_relative = text.front() != ':';
        TNod* found = FindByPath(text, *m_targetClass);
        if (found != nullptr) TakeTarget(*found);
        // A path that names no node yet, or a node that cannot be held now, is kept to be tried again.
        if (m_target == nullptr) {
            m_pending = text;
            TickEnable(true);
        }
    }
    // Only a different target counts as a change: replacing one unresolved path by another reports
    // nothing.
    if (m_target != before) Changed();
    return true;
}

// Turns the pending text into a held target, and returns whether a target is held. The text is
// cleared only after the node has accepted the subscription, and Changed comes last, so whoever
// reacts to it finds the target, the path form and the empty pending text in agreement.
bool TNodAlias::Resolve()
{
    if (m_target != nullptr) return true;
    if (m_pending.empty()) return false;
    TNod* found = FindByPath(m_pending, *m_targetClass);
    if (found == nullptr) return false;
    const bool relative = m_pending.front() != ':';
    TakeTarget(*found);
    if (m_target == nullptr) return false; // refused (stopped or being freed): the text stays
    m_relative = relative;
    m_pending.clear();
    Changed();
    return true;
}

void TNodAlias::SetTargetClass(const TNodClass& cls)
{
    if (m_targetClass == &cls) return;
    // m_unsubscribing stays false on purpose: that is what makes OnTargetEvent store the path,
    // which later lookups then try with the new class.
    if (m_target != nullptr && !m_target->IsOfClass(cls)) m_target->Unsubscribe(*this); // the path stays pending
    m_targetClass = &cls;
}

void TNodAlias::OnTargetEvent(TNod& node, TNodReason reason)
{
    switch (reason) {
    case TNodReason::Subscribed:
        // A target already held is not replaced; SetValue lets the old one go before it takes
        // another.
        if (m_target == nullptr) m_target = &node;
        return;
    case TNodReason::Unsubscribed:
        if (&node != m_target) return;
        // The path is read while the target is still in its place, so a node made there later is taken.
        if (!m_unsubscribing) m_pending = PathOf(node);
        m_target = nullptr;
        SetPullOnRead(false);
        // With the present count noted, the ticks do not look the path up again until the
        // structure count moves on from here.
        m_stampSeen = Root() != nullptr ? Root()->StructureCount() : 0;
        TickEnable(true);
        return;
    case TNodReason::Changed:
        if (&node == m_target) Changed();
        return;
    case TNodReason::ChildAdded:
    case TNodReason::ChildRemoved:
        return;
    }
}

// Each alias passed is remembered, so with A pointing to B and B to A the third step finds A again
// and gives nil. Up to 256 aliases may stand before the final node; a 257th gives nil too.
// GetTarget may resolve pending aliases on the way.
TNod* AliasFinalTarget(TNod* node)
{
    std::vector<const TNod*> seen;
    while (node != nullptr) {
        auto* alias = node->As<TNodAlias>();
        if (alias == nullptr) return node;
        if (std::find(seen.begin(), seen.end(), node) != seen.end() || seen.size() >= kAliasChainMax) return nullptr;
        seen.push_back(node);
        node = alias->GetTarget();
    }
    return nullptr;
}

// The same walk as AliasFinalTarget, but here a chain too long to follow counts as a loop, while
// one that ends at a plain node or at an unresolved alias does not.
bool AliasInLoop(TNod* node)
{
    std::vector<const TNod*> seen;
    while (node != nullptr) {
        auto* alias = node->As<TNodAlias>();
        if (alias == nullptr) return false;
        if (std::find(seen.begin(), seen.end(), node) != seen.end() || seen.size() >= kAliasChainMax) return true;
        seen.push_back(node);
        node = alias->GetTarget();
    }
    return false;
}

// Needs no list of seen nodes: the step count alone ends a loop that does not contain the node.
// Steps 0 to 256 examine 257 nodes, which is the longest chain of aliases plus its final node.
bool AliasChainReaches(TNod* from, const TNod* node)
{
    std::size_t steps = 0;
    for (TNod* n = from; n != nullptr && steps <= kAliasChainMax; ++steps) {
        if (n == node) return true;
        auto* alias = n->As<TNodAlias>();
        if (alias == nullptr) return false;
        n = alias->GetTarget();
    }
    return false;
}

// ---- links -----------------------------------------------------------------------------------------

void TNodLinkR::OnTargetEvent(TNod& node, TNodReason reason)
{
    // The base goes first because it sets or clears m_target, which the test below reads.
    // HeldTarget is used there rather than GetTarget, which could resolve the path again in the
    // middle of a loss.
    TNodAlias::OnTargetEvent(node, reason);
    if (reason != TNodReason::Subscribed && reason != TNodReason::Unsubscribed) return;
    if (TNod* holder = Parent()) {
        const std::uint8_t attrib = holder->GetAttrib();
        holder->SetAttrib(HeldTarget() != nullptr ? static_cast<std::uint8_t>(attrib & ~kAttrWritable)
                                                  : static_cast<std::uint8_t>(attrib | kAttrWritable));
    }
}

void TNodLinkR::PropChanged(TNod& node)
{
    if (&node != this) return; // a change of one of the link's own properties
    PushPlain();
}

// Without a target, without a holder, or when the target gives no saved value, nothing is pushed,
// so this call leaves the holder's value alone.
void TNodLinkR::PushPlain()
{
    TNod* target = GetTarget();
    TNod* holder = Parent();
    if (target == nullptr || holder == nullptr) return;
    QodValue record;
    if (!target->GetSavedValue(record)) return;
    (void)holder->SetValueFrom(true, record);
}

void TNodLinkRCpl::PropChanged(TNod& node)
{
    if (&node != this) return TNodLinkR::PropChanged(node);
    PushComplement();
}

void TNodLinkRCpl::PushComplement()
{
    TNod* target = GetTarget();
    TNod* holder = Parent();
    if (target == nullptr || holder == nullptr) return;
    QodValue record;
    if (!target->GetSavedValue(record)) return;
    QodValue complement;
    // The holder's kind decides the operation, whatever the target is: a target of 5 becomes -5 in
    // a Long holder, while a Boolean holder gets the inverse of the value read as a Boolean.
    ComplementValue(record, static_cast<TQodType>(holder->Class().Info().kind), complement);
    (void)holder->SetValueFrom(true, complement);
}

void TNodLinkRCplDyn::PropChanged(TNod& node)
{
    // Both a change of the link and a flip of its switch push again. The parent is tested along
    // with the ID because the ID alone would also match a property 1 of some other node.
    const bool own = &node == this || (node.Parent() == this && node.ID() == kNotId);
    if (!own) return TNodLinkRCpl::PropChanged(node);
    if (m_not)
        PushComplement();
    else
        PushPlain();
}

// ---- complement ------------------------------------------------------------------------------------

namespace {

// Negates in 64 bits, where the lowest value of a narrower type still has a positive counterpart,
// then clamps: for 8 bits, -128 becomes 128 and is stored as 127.
template <class T> T Negated(std::int64_t value)
{
    const std::int64_t negated = -value;
    return static_cast<T>(
        std::clamp<std::int64_t>(negated, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The first character decides whether the text is a number, so "-3" is negated while "+3" or ".3"
// comes back unchanged. Otherwise the first four letters decide, in either case: "false" is cut to
// "FALS" and gives "True".
std::string ComplementText(const std::string& text)
{
    if (text.empty()) return text;
    if (text.front() == '-' || std::isdigit(static_cast<unsigned char>(text.front())) != 0)
        return FloatToStrS(-StrToFloatS(text));
    const std::string head = NodText::UpperText(text.substr(0, 4));
    if (head == "TRUE") return "False";
    if (head == "FALS") return "True";
    return text;
}

} // namespace

void ComplementValue(const QodValue& source, TQodType kind, QodValue& out)
{
    // The output is cleared before the source is read, so the two must not be the same record.
    QodClear(out);
    QodInitType(kind, out);
    switch (kind) {
    case TQodType::Boolean:
        QodSetBool(out, !QodGetBool(source));
        return;
    case TQodType::Small:
        QodSetSmall(out, Negated<std::int8_t>(QodGetSmall(source)));
        return;
    case TQodType::Short:
        QodSetShort(out, Negated<std::int16_t>(QodGetShort(source)));
        return;
    case TQodType::Long:
        QodSetLong(out, Negated<std::int32_t>(QodGetLong(source)));
        return;
    case TQodType::Single:
        QodSetSingle(out, -QodGetSingle(source));
        return;
    case TQodType::Double:
        QodSetDouble(out, -QodGetDouble(source));
        return;
    case TQodType::String:
        QodSetString(out, ComplementText(QodValueToText(source)));
        return;
    case TQodType::Blob:
        QodSetBlob(out, source.type == TQodType::Blob ? source.blob : QodValueToBuffer(source));
        return;
    case TQodType::Nil:
        return;
    }
    // Reached only by a kind that matches no case above, which the cast in PushComplement does not
    // rule out.
    QodClear(out);
}

// ---- holders ---------------------------------------------------------------------------------------

TNod* NodAddLink(TNod& variable, const TNodClass& linkClass)
{
    if (variable.State() != TNodState::Created) return nullptr;
    return variable.AddPropNamed(kLinkId, linkClass, kLinkFlags, "Link");
}

// Finds any alias at ID 1, not only a link class; the class asked for in the lookup is what makes
// the cast hold.
TNodAlias* NodLinkOf(TNod& holder)
{
    TNod* link = holder.ChildByIdOfClass(kLinkId, TNodAlias::StaticClass());
    return link != nullptr ? static_cast<TNodAlias*>(link) : nullptr;
}

// TNodAliasTeleAgent is not in the list: it shares its class numbers with TNodAlias, which is
// registered for them.
void RegisterAliasClasses(TNodClassRegistry& registry)
{
    for (const TNodClass* cls : {
             &TNodAlias::StaticClass(),
             &TNodLinkR::StaticClass(),
             &TNodLinkRCpl::StaticClass(),
             &TNodLinkRCplDyn::StaticClass(),
             &TNodAliasBoolean::StaticClass(),
             &TNodAliasBooleanCPL::StaticClass(),
             &TNodAliasSmall::StaticClass(),
             &TNodAliasShort::StaticClass(),
             &TNodAliasLong::StaticClass(),
             &TNodAliasSingle::StaticClass(),
             &TNodAliasDouble::StaticClass(),
             &TNodAliasString::StaticClass(),
             &TNodAliasBLOB::StaticClass(),
         })
        registry.Register(*cls);
}
