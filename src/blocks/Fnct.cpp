/*
 * Carries what function blocks have in common: access to their inputs and outputs, captions,
 * drawing data for the view and the palette, and a base for blocks whose number of inputs varies.
 * A block's Evaluate reads through the In methods and writes through the Out methods; except for
 * OutText, these find the property through Kept, which remembers each child it has looked up until
 * the root's path generation changes. Drawing data starts from the class record and is then
 * refined by the block's own GetDrawInfo. The last block, a plain copy of a text input to an
 * output, shows the pattern in its smallest form.
 */
#include "blocks/Fnct.h"

#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "resources/ResourcesContext.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cmath>

namespace {

// Of the 39 places in a property's caption at most 20 go to the block's part, which leaves at
// least 19 for the property's own name.
constexpr std::size_t kNamePartMax = 20; // the block's name and "." in a property's caption
constexpr std::size_t kPropCaptionMax = 39;

// What a cycle reads of a block: its first cache line and its fields up to there (parameters, kept properties,
// dynamic inputs); of an input or an output, the fields that follow the node's own (flags and value).
constexpr std::uint32_t kCacheLine = 64;
constexpr std::uint32_t kHotBlockBytes = 512;
// Measured on the analog input and used for each input or output child, whatever its class.
constexpr std::uint32_t kHotIOBytes = sizeof(TNodPropIOInAnalog) - sizeof(TNodMajor);

constexpr std::int32_t kNilIcon = 1620315;
constexpr std::int32_t kNilPicture = 1620413;

} // namespace

TNod* FnctDeclareIORow(TNod& owner, const TNodPropDecl& row)
{
    // The row holds its class as a function, called only here, so that the tables of rows can be
    // constant-initialized.
    return NodDeclareIOByName(owner, row.id, row.cls(), row.name, false, row.shown, row.position);
}

// ---- the base --------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodViewFnct, TNodView, TNodView::StaticClass().Info())

constinit const TNodPropDecl TNodFnct::kProps[] = {
    NodProp(kPropView, "View", TNodViewFnct::StaticClass, kFnctPropFlags),
};
DORVAN_NOD_CLASS_DEF(
    TNodFnct, TNodRessBlock, ClassInfoFixed(0, TNodFnct::kClassCode, TFnctImage::Icon, TFnctText::Functions))

void TNodFnct::StateChanged(TNodCommand kind)
{
    // The base class handles the command first, so the evaluation at Start finds the block as the
    // base has left it.
    TNodRessBlock::StateChanged(kind);
    if (kind == TNodCommand::Start) Evaluate();
}

std::string TNodFnct::GetCaption() const { return NodText::Cut(GetName(), kNodCaptionMax); }

std::string TNodFnct::GetPropCaption(std::int32_t id) const
{
    // The cast is there only for the lookup, which changes nothing here. An id that leads to no
    // child, or to the block itself, is left to the base class.
    const TNod* child = const_cast<TNodFnct*>(this)->ChildById(id);
    if (child == nullptr || child == this) return TNodRessBlock::GetPropCaption(id);
    // Block "PUMP1" with property "Speed" gives "PUMP1.Speed". The dot is joined before the cut,
    // so it counts among the 20.
    const std::string head = NodText::Cut(GetName() + ".", kNamePartMax);
    return NodText::Cut(head + child->GetName(), kPropCaptionMax);
}

void TNodFnct::WriteWebActor(TWebActorContext& /*actor*/) { }

void TNodFnct::FillDrawInfo(const TNodClass& cls, TFnctDrawInfo& info)
{
    // The record is reset first, so a caller that reuses it keeps no group, size or image from
    // another block.
    info = TFnctDrawInfo {};
    info.picture = cls.Info().icon;
    info.iconImage = cls.Info().icon;
    info.captionText = cls.Info().caption;
    info.classCode = cls.Code();
}

void TNodFnct::GetDrawInfo(TFnctDrawInfo& info) const { FillDrawInfo(Class(), info); }

TFnctDrawInfo TNodFnct::DrawInfoOfClass(const TNodClass& cls)
{
    TFnctDrawInfo info;
    FillDrawInfo(cls, info);
    // For a class outside the function blocks the class record is all there is, and no instance is
    // made.
    if (!cls.InheritsFrom(TNodFnct::StaticClass())) return info;
    // The picture and the group are said by the class's code: a detached instance answers them (the palette
    // asks this seldom, never in a cycle).
    TNodOwner sample = TNod::CreateDetached(cls, "F");
    // If no instance could be created, the data from the class record stands as filled above.
    if (sample != nullptr && sample->IsOfClass(TNodFnct::StaticClass()))
        static_cast<TNodFnct&>(*sample).GetDrawInfo(info);
    return info;
}

void TNodFnct::HotSpans(std::vector<TRessHotSpan>& spans)
{
    // The block's head (its class, state and parent) and its own fields; of an input or an output, its value
    // and the flags beside it. A push through a link touches more, but mostly before the cycle (a source
    // outside the folder) or not at all (an input that holds): asking for it every cycle costs more than it
    // saves.
    const auto* self = reinterpret_cast<const char*>(this);
    spans.push_back({ self, kCacheLine });
    // Both spans are measured from the block's start, so this one ends at byte 512. TNodRessBlock
    // must stay smaller than that, because the length is unsigned and would wrap round instead of
    // going negative.
    spans.push_back({ self + sizeof(TNodRessBlock), kHotBlockBytes - sizeof(TNodRessBlock) });
    for (std::size_t i = 0; i < ChildCount(); ++i) {
        // ChildAt counts from 1, the loop from 0.
        TNod* child = ChildAt(static_cast<int>(i) + 1);
        if (!child->IsOfClass(TNodPropIO::StaticClass())) continue;
        spans.push_back({ reinterpret_cast<const char*>(child) + sizeof(TNodMajor), kHotIOBytes });
    }
}

// ---- reading inputs, writing outputs ---------------------------------------------------------------------

TNodFnct::TPropKind TNodFnct::KindOf(const TNod& node)
{
    const TNodClass& cls = node.Class();
    if (cls.InheritsFrom(TNodPropIOInBoolean::StaticClass())) return TPropKind::InBoolean;
    if (cls.InheritsFrom(TNodPropIOInInteger::StaticClass())) return TPropKind::InInteger;
    if (cls.InheritsFrom(TNodPropIOInAnalog::StaticClass())) return TPropKind::InAnalog;
    if (cls.InheritsFrom(TNodPropIOInString::StaticClass())) return TPropKind::InString;
    // Inputs are matched with their derived classes, outputs by exact class only. A class derived
    // from an output is thus Other, and a write to it goes through its virtual setter without the
    // shortcut on the held value.
    if (&cls == &TNodPropIOOutDigital::StaticClass()) return TPropKind::OutDigital;
    if (&cls == &TNodPropIOOutAnalog::StaticClass()) return TPropKind::OutAnalog;
    return TPropKind::Other;
}

// Finds a property's node and its kind, looking each id up once. A slot has three states: null
// means not looked up yet, the block's own address means looked up and absent, and anything else
// is the child. Noting absence matters as well, because otherwise a missing property would cost a
// search at every read.
TNodFnct::TKept TNodFnct::Kept(std::int32_t id)
{
    const TNodRoot* root = Root();
    // Without a slot for the id, or without a root whose generation could date the slot, the child
    // is searched for at each call.
    if (id <= 0 || id >= kKeptIds || root == nullptr) {
        TNod* child = ChildById(id);
        if (child == nullptr || child == this) return {};
        return { child, KindOf(*child) };
    }
    // The slots are plain pointers, so a new path generation empties them all at once. The
    // separate flag covers the first call, when no generation has been noted yet.
    if (!m_keptValid || m_keptGeneration != root->PathGeneration()) {
        m_kept.fill(nullptr);
        m_keptGeneration = root->PathGeneration();
        m_keptValid = true;
    }
    const auto slot = static_cast<std::size_t>(id);
    if (m_kept[slot] == nullptr) {
        TNod* child = ChildById(id);
        m_kept[slot] = child != nullptr ? child : this;
        m_keptKind[slot] = child != nullptr ? KindOf(*child) : TPropKind::Other;
    }
    if (m_kept[slot] == this) return {};
    return { m_kept[slot], m_keptKind[slot] };
}

// The four readers share one scheme: when the kind fits, the node is cast to its input class and
// read directly; another kind goes through the general getter, so InAnalog on an integer input
// uses GetDouble. A missing property reads as false, 0 or an empty text.
bool TNodFnct::InBool(std::int32_t id)
{
    const TKept kept = Kept(id);
    // The cast is sound because KindOf has checked the class, and the kind is kept beside the
    // pointer it belongs to.
    if (kept.kind == TPropKind::InBoolean) return static_cast<TNodPropIOInBoolean*>(kept.node)->Read();
    return kept.node != nullptr && kept.node->GetBool();
}

std::int32_t TNodFnct::InInteger(std::int32_t id)
{
    const TKept kept = Kept(id);
    if (kept.kind == TPropKind::InInteger) return static_cast<TNodPropIOInInteger*>(kept.node)->Read();
    return kept.node != nullptr ? kept.node->GetLong() : 0;
}

double TNodFnct::InAnalog(std::int32_t id)
{
    const TKept kept = Kept(id);
    if (kept.kind == TPropKind::InAnalog) return static_cast<TNodPropIOInAnalog*>(kept.node)->Read();
    return kept.node != nullptr ? kept.node->GetDouble() : 0;
}

std::string TNodFnct::InText(std::int32_t id)
{
    const TKept kept = Kept(id);
    if (kept.kind == TPropKind::InString) return static_cast<TNodPropIOInString*>(kept.node)->Read();
    return kept.node != nullptr ? kept.node->GetValueText() : std::string();
}

void TNodFnct::OutBool(std::int32_t id, bool value)
{
    const TKept kept = Kept(id);
    if (kept.node == nullptr) return;
    // Most evaluations write what the output holds already: seen here, without a value record.
    if (kept.kind == TPropKind::OutDigital && static_cast<TNodPropIOOutDigital*>(kept.node)->Value() == value) return;
    (void)kept.node->SetBool(value);
}

void TNodFnct::OutDouble(std::int32_t id, double value)
{
    const TKept kept = Kept(id);
    if (kept.node == nullptr) return;
    // Only an exact analog output is compared first; a node of another kind gets SetDouble at each
    // call.
    if (kept.kind == TPropKind::OutAnalog) {
        // What the output's store would take for no change: the same value, or a NaN on either side.
        const double held = static_cast<TNodPropIOOutAnalog*>(kept.node)->Value();
        if (value == held || std::isnan(value) || std::isnan(held)) return;
    }
    (void)kept.node->SetDouble(value);
}

void TNodFnct::OutText(std::int32_t id, std::string_view value)
{
    // Nothing is compared with the text already held: a block that wants to avoid needless writes
    // compares for itself, as TNodFnctNil does.
    if (TNod* node = Prop(id)) (void)node->SetValueText(NodText::Cut(value, kTextMax));
}

// ---- the view --------------------------------------------------------------------------------------------

void TNodViewFnct::GetDrawInfo(TFnctDrawInfo& info) const
{
    const TNod* parent = Parent();
    if (parent != nullptr && parent->IsOfClass(TNodFnct::StaticClass())) {
        // The class record is filled in first, so a block whose GetDrawInfo sets only a few fields
        // still has its icon and caption.
        TNodFnct::FillDrawInfo(parent->Class(), info);
        static_cast<const TNodFnct*>(parent)->GetDrawInfo(info);
        return;
    }
    info = TFnctDrawInfo {};
}

TViewGrid TNodViewFnct::CreationGrid() const { return ViewBlockGrid(ResourcesContext().screenSize); }

void TNodViewFnct::GetDrawInfo(TViewDrawInfo& info) const
{
    TFnctDrawInfo block;
    // The argument's type picks the other overload, the one that asks the parent block; the lines
    // below only carry its answer over to the view's field names.
    GetDrawInfo(block);
    info.image = block.picture;
    info.image2 = block.lineImage;
    info.image3 = block.bodyImage;
    info.icon = block.iconImage;
    info.width = block.width;
    info.height = block.height;
    info.caption = block.captionText;
    info.classCode = block.classCode;
    info.group = block.groupText;
}

// ---- dynamic inputs --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctDynIO::kProps[] = {
    FnctParam(kPropInCount, "InCount", TNodPropVirtualShort::StaticClass)
        .Get<&TNodFnctDynIO::CountValue>()
        .Set<&TNodFnctDynIO::WriteCount>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctDynIO, TNodFnct, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

void TNodFnctDynIO::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Create) SetShowsDynButtons(true);
    TNodFnct::StateChanged(kind);
}

void TNodFnctDynIO::Configure(const TConfig& config)
{
    // Stored before the count is set, because SetInputCount does nothing until a class for the
    // inputs is known. A count requested before Configure is therefore ignored.
    m_config = config;
    SetInputCount(m_config.minCount);
}

void TNodFnctDynIO::WriteCount(const QodValue& value) { SetInputCount(QodGetLong(value)); }

bool TNodFnctDynIO::GetValue(QodValue& value)
{
    // The block's own value is its number of inputs, so writing a value to the block has the same
    // effect as writing InCount.
    QodSetShort(value, m_count);
    return true;
}

bool TNodFnctDynIO::SetValue(const QodValue& value)
{
    SetInputCount(QodGetLong(value));
    return true;
}

// Brings the inputs in line with the requested count, whether it comes from Configure, from
// InCount or from the block's value.
void TNodFnctDynIO::SetInputCount(int n)
{
    if (m_config.cls == nullptr || m_config.cls == &TNodPropIO::StaticClass()) return;
    // With a minCount of 2, a request for 0 or -3 gives 2, and a request above kDynMax gives
    // kDynMax.
    const int count = n >= kDynMax ? kDynMax : std::max(n, static_cast<int>(m_config.minCount));
    // Goes through every slot even when the count stays the same, which also declares again an
    // input that was freed elsewhere. Going from 4 to 2 frees inputs 3 and 4 and leaves 1 and 2
    // untouched.
    for (int i = 1; i <= kDynMax; ++i) {
        TNodPropIO*& entry = m_inputs[static_cast<std::size_t>(i - 1)];
        if (i > count && entry != nullptr) {
            TNodPropIO* gone = entry;
            // Emptied before the child is freed, so that the slot at no time points to a destroyed
            // node.
            entry = nullptr;
            FreeChild(*gone);
        } else if (i <= count && entry == nullptr) {
            // Input 3 gets the id firstId + 2 and the position orderBase + 4: ids follow one
            // another, positions go up by two.
            entry = NodDeclareIOByName(*this, m_config.firstId + i - 1, *m_config.cls, GetInputName(i), false, 1,
                static_cast<std::int16_t>(m_config.orderBase + 2 * (i - 1)));
        }
    }
    // The change is announced only for a different count, and only after m_count holds it, so
    // whoever reads InCount in response gets the new value.
    if (count != m_count) {
        m_count = static_cast<std::uint8_t>(count);
        ChangedById(kPropInCount);
    }
}

TNodPropIO* TNodFnctDynIO::GetInput(int n) const
{
    // Inputs count from 1. The answer can be null within the range too, when the input was freed
    // elsewhere and not yet declared again.
    if (n < 1 || n > m_count) return nullptr;
    return m_inputs[static_cast<std::size_t>(n - 1)];
}

std::string TNodFnctDynIO::GetInputName(int n) const
{
    // With a prefix that reads "In", the third input is called "In3".
    return NodText::Cut(IntlText(m_config.prefixText) + std::to_string(n), kNodNameMax);
}

void TNodFnctDynIO::ChildRemoved(TNod& child)
{
    // A dynamic property freed by someone else (a page's KILL, a load) is no longer ours to keep.
    for (TNodPropIO*& entry : m_inputs)
        if (entry == &child) entry = nullptr;
    // m_count stays as it is, so the other inputs keep their numbers; the next SetInputCount that
    // covers the emptied slot fills it again.
    TNodFnct::ChildRemoved(child);
}

// ---- NIL -------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctNil::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInString::StaticClass, 1),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualDigital::StaticClass, 1).Member<&TNodFnctNil::m_text>().Cut(kTextMax),
};
DORVAN_NOD_CLASS_DEF(TNodFnctNil, TNodFnct, ClassInfo(0, TNodFnctNil::kClassCode, kNilIcon, TFnctText::Nil))

void TNodFnctNil::Evaluate()
{
    const std::string in = InText(kPropIn);
    // Out is bound to m_text, so comparing with m_text compares with what the output shows, and an
    // unchanged input causes no update.
    if (in != m_text) UpdateStr(kPropOut, in, kTextMax, m_text);
}

void TNodFnctNil::GetDrawInfo(TFnctDrawInfo& info) const
{
    // Has to come first: the base resets the whole record and would wipe out the picture and the
    // group set below.
    TNodFnct::GetDrawInfo(info);
    info.picture = kNilPicture;
    info.groupText = TFnctText::GroupOthers;
}

void RegisterFnctBaseClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnct::StaticClass());
    registry.Register(TNodFnctNil::StaticClass());
}
