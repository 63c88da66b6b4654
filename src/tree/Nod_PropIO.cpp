/*
 * Gives resources and function blocks their typed inputs and outputs, and the helpers that
 * declare, switch, label and draw them. A value reaches an input when its link pushes it through
 * SetValue into the input's own member; reading goes through Pull first, so a link that has to ask
 * its source refreshes that member beforehand. Outputs with a member of their own answer from it
 * instead of asking the owner. The declaring functions find or make an I/O by name, while the
 * switching functions find it by ID and refuse to enable a resource input that loops back into its
 * resource.
 */
#include "tree/Nod_PropIO.h"

#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/NodText.h"
#include "tree/Nod_Variable.h"

#include <algorithm>

namespace {

// Labels are made under this name and found again by it, so IOSetLabel and IsLabelName must go on
// sharing the constant.
constexpr std::string_view kLabelName = "Title";
constexpr std::size_t kRelativeNameMax = 20;
// These limits apply in two steps, first to the owner's part with its dot and then to the whole
// caption. A block name of 20 characters or more therefore fills its part and loses the dot before
// the I/O's name.
constexpr std::size_t kBlockNamePartMax = 20;
constexpr std::size_t kBlockCaptionMax = 39;
constexpr std::size_t kResourceCaptionPartMax = 64;
constexpr std::size_t kResourceCaptionMax = 83;

// Walks from the node's own class up through its bases, so a derived class matches as well as the
// named one. A nil node matches nothing.
bool InheritsFromNamed(const TNod* node, std::string_view className)
{
    if (node == nullptr) return false;
    for (const TNodClass* cls = &node->Class(); cls != nullptr; cls = cls->Base())
        if (cls->Name() == className) return true;
    return false;
}

// Whether a name is the label's, compared as ChildByNameOfClass compares names (in upper case; the label's
// name is clean as it stands).
bool IsLabelName(std::string_view name)
{
    // Equal lengths are required first, since the loop indexes both names with the same counter.
    if (name.size() != kLabelName.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (NodText::Upper(name[i]) != NodText::Upper(kLabelName[i])) return false;
    return true;
}

// The label child of an I/O, found as ChildByNameOfClass finds it (class first, then the name), without
// cleaning the label's name again for each look: a schema page looks for the label of every pin it draws.
TNodVarStr63* LabelOf(TNod& io)
{
    // Only direct children are searched and the first match is returned. The class test comes
    // first, so names are fetched only for children that could be a label.
    for (TNod* child = io.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(TNodVarStr63::StaticClass()) && IsLabelName(child->GetName()))
            return static_cast<TNodVarStr63*>(child);
    return nullptr;
}

} // namespace

// The I/O classes publish the codes of the stored property classes of their value; they have none of
// their own and are made by their owners, never by the class registry. The store has no pictures of
// their own yet: they show the default node picture.
DORVAN_NOD_CLASS_DEF(TNodPropIO, TNodMajor, ClassInfoDefault(0, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOIn, TNodPropIO, ClassInfoDefault(0, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOut, TNodPropIO, ClassInfoDefault(0, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutVirtualDigital, TNodPropIOOut, ClassInfo(1, 17, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutDigital, TNodPropIOOutVirtualDigital, ClassInfo(1, 17, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutVirtualInteger, TNodPropIOOut, ClassInfo(4, 20, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutVirtualAnalog, TNodPropIOOut, ClassInfo(6, 22, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutAnalog, TNodPropIOOutVirtualAnalog, ClassInfo(6, 22, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutVirtualString, TNodPropIOOut, ClassInfo(7, 23, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOOutString, TNodPropIOOutVirtualString, ClassInfo(7, 23, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOInBoolean, TNodPropIOIn, ClassInfo(1, 17, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOInInteger, TNodPropIOIn, ClassInfo(4, 20, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOInAnalog, TNodPropIOIn, ClassInfo(6, 22, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIOInString, TNodPropIOIn, ClassInfo(7, 23, kDefaultIcon, 0))

bool NodIsResource(const TNod* node) { return InheritsFromNamed(node, "TNodRess"); }
bool NodIsFunctionBlock(const TNod* node) { return InheritsFromNamed(node, "TNodFnct"); }

// ---- common ----------------------------------------------------------------------------------------

std::string TNodPropIO::GetCaption() const
{
    // The cast is needed because LabelOf takes and returns non-const nodes; the search itself
    // changes nothing.
    auto* self = const_cast<TNodPropIO*>(this);
    // An existing label replaces the composed caption whatever the owner is.
    if (TNodVarStr63* label = LabelOf(*self)) return NodText::Cut(label->GetValueText(), kNodCaptionMax);
    const TNod* owner = Parent();
    if (NodIsFunctionBlock(owner)) {
        // A block contributes its name, whereas a resource further down contributes its caption.
        // Block "Timer" with I/O "Start" gives "Timer.Start".
        const std::string head = NodText::Cut(owner->GetName() + ".", kBlockNamePartMax);
        return NodText::Cut(head + GetName(), kBlockCaptionMax);
    }
    if (NodIsResource(owner)) {
        const std::string head = NodText::Cut(owner->GetCaption() + ".", kResourceCaptionPartMax);
        return NodText::Cut(NodText::Cut(head + GetName(), kResourceCaptionMax), kNodCaptionMax);
    }
    return TNodMajor::GetCaption();
}

std::string TNodPropIO::GetRelativeName() const { return NodText::Cut("." + GetName(), kRelativeNameMax); }

// ---- inputs ----------------------------------------------------------------------------------------

void TNodPropIOIn::StateChanged(TNodCommand kind)
{
    TNodPropIO::StateChanged(kind);
    // The link is added once, on creation, after the base class has handled the command.
    if (kind == TNodCommand::Create) (void)NodAddLink(*this, TNodLinkRCplDyn::StaticClass());
}

TNodLinkRCplDyn* TNodPropIOIn::Link()
{
    // The result can be nil, so callers test it before use.
    TNod* link = ChildByIdOfClass(kLinkId, TNodLinkRCplDyn::StaticClass());
    return link != nullptr ? static_cast<TNodLinkRCplDyn*>(link) : nullptr;
}

bool TNodPropIOIn::IsLinked()
{
    TNodLinkRCplDyn* link = Link();
    return link != nullptr && link->GetTarget() != nullptr;
}

void TNodPropIOIn::LinkPullChanged()
{
    // Keeps the link's answer in m_linkPulls, so that Pull can return at once for the inputs whose
    // source tells its changes. The link has to call this whenever its pulling starts or stops, or
    // the kept answer goes stale.
    TNodLinkRCplDyn* link = Link();
    m_linkPulls = link != nullptr && link->PullOnRead();
    // An owner that sleeps until its inputs tell a change must now read this one at every cycle.
    if (m_linkPulls && Parent() != nullptr) Parent()->TickWake();
}

void TNodPropIOIn::Pull()
{
    // The kept flag spares a child search on each read. The link is still asked again below before
    // it is made to push, which lands in this input's SetValue.
    if (!m_linkPulls) return;
    TNodLinkRCplDyn* link = Link();
    if (link != nullptr && link->PullOnRead()) link->Changed();
}

bool TNodPropIOInBoolean::GetValue(QodValue& value)
{
    // Pulling must come before the member is copied out, otherwise the caller gets the value of
    // the previous push. The other typed inputs keep the same order.
    Pull();
    QodSetBool(value, m_value);
    return true;
}
bool TNodPropIOInBoolean::SetValue(const QodValue& value)
{
    (void)StoreBool(value, m_value);
    // Reports success whatever the store helper returned; its result is dropped on purpose by the
    // cast to void.
    return true;
}
bool TNodPropIOInBoolean::Read()
{
    // Same path as GetValue, without a value record for the owner to unpack.
    Pull();
    return m_value;
}

bool TNodPropIOInInteger::GetValue(QodValue& value)
{
    Pull();
    QodSetLong(value, m_value);
    return true;
}
bool TNodPropIOInInteger::SetValue(const QodValue& value)
{
    (void)StoreLong(value, m_value);
    return true;
}
std::int32_t TNodPropIOInInteger::Read()
{
    Pull();
    return m_value;
}

bool TNodPropIOInAnalog::GetValue(QodValue& value)
{
    Pull();
    QodSetDouble(value, m_value);
    return true;
}
bool TNodPropIOInAnalog::SetValue(const QodValue& value)
{
    (void)StoreDouble(value, m_value);
    return true;
}
double TNodPropIOInAnalog::Read()
{
    Pull();
    return m_value;
}

bool TNodPropIOInString::GetValue(QodValue& value)
{
    Pull();
    QodSetString(value, m_value);
    return true;
}
bool TNodPropIOInString::SetValue(const QodValue& value)
{
    (void)StoreStrCut(value, m_value, 255);
    return true;
}
std::string TNodPropIOInString::Read()
{
    Pull();
    return m_value;
}

// ---- outputs with a value of their own -------------------------------------------------------------

bool TNodPropIOOutDigital::GetValue(QodValue& value)
{
    // Answers from the output's own member, overriding the inherited version that asks the parent
    // by ID.
    QodSetBool(value, m_value);
    return true;
}
bool TNodPropIOOutDigital::SetValue(const QodValue& value)
{
    (void)StoreBool(value, m_value);
    return true;
}
bool TNodPropIOOutAnalog::GetValue(QodValue& value)
{
    QodSetDouble(value, m_value);
    return true;
}
bool TNodPropIOOutAnalog::SetValue(const QodValue& value)
{
    (void)StoreDouble(value, m_value);
    return true;
}
bool TNodPropIOOutString::GetValue(QodValue& value)
{
    QodSetString(value, m_value);
    return true;
}
bool TNodPropIOOutString::SetValue(const QodValue& value)
{
    (void)StoreStrCut(value, m_value, 255);
    return true;
}

// ---- declaring and switching -----------------------------------------------------------------------

TNodPropIO* NodDeclareIO(TNod& owner, std::int32_t id, const TNodClass& cls, std::int32_t textNo, bool enable,
    std::uint8_t shown, std::int16_t position)
{
    // A text number of 0 or below leaves the name empty, which NodDeclareIOByName refuses with
    // nil.
    const std::string name = textNo > 0 ? IntlText(textNo) : std::string();
    return NodDeclareIOByName(owner, id, cls, name, enable, shown, position);
}

TNodPropIO* NodDeclareIOByName(TNod& owner, std::int32_t id, const TNodClass& cls, std::string_view name, bool enable,
    std::uint8_t shown, std::int16_t position)
{
    // Both refusals come before the tree is touched, so a bad declaration creates nothing.
    if (name.empty() || !cls.InheritsFrom(TNodPropIO::StaticClass())) return nullptr;
    // Below the owner only: a bare name would first be compared with the owner's own name.
    TNod* found = owner.FindPath("." + std::string(name));
    // A path that resolves to the owner itself counts as not found.
    if (found == &owner) found = nullptr;
    // The name is already taken by a node of another class; that node is left as it is and nothing
    // is made beside it.
    if (found != nullptr && !found->IsOfClass(cls)) return nullptr;
    if (found == nullptr) {
        // With ID 0 the I/O is a plain child found by name only; any other ID makes it a property
        // carrying kIOFlags, which the switching functions can look up by ID.
        found = id == 0 ? owner.CreateChild(cls, name, false) : owner.AddPropNamed(id, cls, kIOFlags, name);
        if (found == nullptr || !found->IsOfClass(cls)) return nullptr;
        // An owner already past Created will not be starting its children along with itself, so
        // the new I/O is started here.
        if (owner.State() != TNodState::Created) found->Command(TNodCommand::Start);
    }
    auto* io = static_cast<TNodPropIO*>(found);
    // Declaring can switch an I/O on but not off: with enable false an existing I/O keeps its
    // present state. Shown and position are overwritten in either case.
    if (enable) (void)io->SetEnabled(true);
    io->SetShown(shown);
    io->SetPosition(position);
    return io;
}

TNod* NodDeclareIORow(TNod& owner, const TNodPropDecl& row)
{
    return NodDeclareIOByName(owner, row.id, row.cls(), row.name, true, row.shown, row.position);
}

bool IOCanEnable(TNodPropIO& io, TNod& owner)
{
    // Outputs, and I/Os of owners that are not resources, are not restricted.
    if (!io.IsInput() || !NodIsResource(&owner)) return true;
    TNodLinkRCplDyn* link = static_cast<TNodPropIOIn&>(io).Link();
    TNod* target = link != nullptr ? link->GetTarget() : nullptr;
    if (target == nullptr) return true;
    // The first resource met from the target upwards decides. A target in a resource nested inside
    // the owner is thus allowed, while one directly under the owner is refused.
    for (TNod* n = target; n != nullptr; n = n->Parent())
        if (NodIsResource(n)) return n != &owner;
    return true;
}

bool IOIsEnabled(const TNod& io) { return io.HasAttrib(kAttrEnabled); }

namespace {

TNodPropIO* IOChild(TNod& owner, std::int32_t id)
{
    TNod* child = owner.ChildByIdOfClass(id, TNodPropIO::StaticClass());
    return child != nullptr ? static_cast<TNodPropIO*>(child) : nullptr;
}

} // namespace

TNodPropIO* RessSetIOEnable(TNod& resource, std::int32_t id, bool enable, std::uint8_t shown, std::int16_t position)
{
    // Nil when no I/O has this ID; unlike the declaring functions, this makes nothing.
    TNodPropIO* io = IOChild(resource, id);
    if (io == nullptr) return nullptr;
    (void)io->SetEnabled(enable && IOCanEnable(*io, resource));
    // Place and display mode are set even when enabling was refused, and a refusal switches the
    // I/O off.
    io->SetShown(shown);
    io->SetPosition(position);
    return io;
}

// The display mode doubles as the switch: 0 disables, any other value enables if IOCanEnable
// agrees. With shown 2 on a looping input, Shown() becomes 2 but the input ends up disabled. The
// position stays as it was.
TNodPropIO* NodSetIOEnable(TNod& owner, std::int32_t id, std::uint8_t shown)
{
    TNodPropIO* io = IOChild(owner, id);
    if (io == nullptr) return nullptr;
    io->SetShown(shown);
    (void)io->SetEnabled(shown != 0 && IOCanEnable(*io, owner));
    return io;
}

// ---- labels and drawing ----------------------------------------------------------------------------

std::string IOGetLabel(TNodPropIO& io) { return IOLabelText(LabelOf(io)); }

TNod* IOLabelNode(TNodPropIO& io) { return LabelOf(io); }

std::string IOLabelText(TNod* label)
{
    return label != nullptr ? NodText::Cut(label->GetValueText(), kNodCaptionMax) : std::string();
}

void IOSetLabel(TNodPropIO& io, bool enable, std::string_view text)
{
    (void)io.SetEnabled(enable);
    // Looked up after SetEnabled, and the enabled attribute is read back below, so the state
    // actually reached decides and not the argument. A disabled I/O or an empty text removes the
    // label.
    TNodVarStr63* label = LabelOf(io);
    if (IOIsEnabled(io) && !text.empty()) {
        if (label == nullptr) {
            TNod* made = io.CreateChild(TNodVarStr63::StaticClass(), kLabelName, false);
            if (made == nullptr) return;
            // The label is started only when its I/O is already beyond New and Created.
            if (io.State() != TNodState::New && io.State() != TNodState::Created) made->Command(TNodCommand::Start);
            label = static_cast<TNodVarStr63*>(made);
        }
        (void)label->SetValueText(text);
    } else if (label != nullptr) {
        (void)io.DeleteChild(label);
    }
}

void IODropLabels(TNod& node)
{
    // The I/Os are collected first because freeing labels during the walk would change the tree it
    // is stepping through.
    std::vector<TNodPropIO*> ios;
    for (TNod* n = node.NextInTreeOfClass(&node, TNodPropIO::StaticClass()); n != nullptr;
         n = n->NextInTreeOfClass(&node, TNodPropIO::StaticClass()))
        ios.push_back(static_cast<TNodPropIO*>(n));
    for (TNodPropIO* io : ios)
        if (TNodVarStr63* label = LabelOf(*io)) io->FreeChild(*label);
}

std::uint16_t IODisplayFlags(TNodPropIO& io)
{
    // Tested here too, so a hidden input costs no link search.
    if (io.Shown() == 0) return 0;
    return IODisplayFlags(io, io.IsInput() ? static_cast<TNodPropIOIn&>(io).Link() : nullptr);
}

std::uint16_t IODisplayFlags(const TNodPropIO& io, const TNodLinkRCplDyn* link)
{
    if (io.Shown() == 0) return 0;
    if (!io.IsInput()) return 0x102;
    // "Not" adds 0x8000 to 0x88, giving 0x8088. An input without a link is drawn as a plain one.
    return link != nullptr && link->Not() ? 0x8088 : 0x88;
}

void IOToggleRelativeLinks(TNod& node)
{
    // The first enabled input that has a link fixes the form for all that follow. If it is
    // relative, every later one becomes absolute, including those that were absolute already, so a
    // mixed set ends up uniform.
    bool decided = false;
    bool relative = false;
    for (TNod* n = node.NextInTreeOfClass(&node, TNodPropIOIn::StaticClass()); n != nullptr;
         n = n->NextInTreeOfClass(&node, TNodPropIOIn::StaticClass())) {
        if (!IOIsEnabled(*n)) continue;
        TNodLinkRCplDyn* link = static_cast<TNodPropIOIn*>(n)->Link();
        if (link == nullptr) continue;
        if (!decided) {
            relative = !link->IsRelative();
            decided = true;
        }
        // The form is switched first, then the link's text is read and written back under the new
        // form.
        link->SetRelative(relative);
        (void)link->SetValueText(link->GetValueText());
    }
}
