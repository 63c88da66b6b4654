/*
 * Actors of a synoptic page that show a bound node and act on it. Drawing, value refresh, posts,
 * clicks, parameter rows and exports take one path: the method fills a TActNodContext and calls
 * NodeCall, which finds the node through the virtual GetBoundNode, lets it answer in
 * WriteWebActor, and falls back on folder or value drawing if the node asks for it. Derived actors
 * mostly choose another bound node and a starting size. The parameter property keeps the user's
 * choice and the names of the parameters the node declares, so creation and changes of path or
 * choice declare them again.
 */
#include "synoptic/Syn_ActeurNOD.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "journal/Nod_Jrnl.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_ActJrnl.h"
#include "synoptic/Syn_ActRess.h"
#include "synoptic/Syn_NodValue.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"

namespace {

constexpr std::uint8_t kNodFlags = 183;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

} // namespace

// ---- the parameter property -------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropActNodParam, TNodPropSmall, TNodPropSmall::StaticClass().Info())

void TNodPropActNodParam::StateChanged(TNodCommand kind)
{
    TNodPropSmall::StateChanged(kind);
    // Set after the base has run, so this is the value left on creation. The signed byte -1
    // becomes 255 when NodeCall casts it to unsigned, the same value NodeCall gives when the actor
    // has no parameter property.
    if (kind == TNodCommand::Create) m_value = static_cast<std::int8_t>(-1); // 255: no choice
}

bool TNodPropActNodParam::SetValue(const QodValue& value)
{
    (void)TNodPropSmall::SetValue(value);
    // The node may offer other parameters for another choice, so it is asked again once the new
    // value is stored and NodeCall can read it. Without a node-bound actor as parent, the value is
    // just stored.
    if (auto* actor = Parent() != nullptr ? Parent()->As<TNodWebActNOD>() : nullptr) {
        TActNodContext context;
        (void)actor->NodeCall(TWebActorOp::DeclareParams, 0, context);
    }
    return true;
}

// Keeps one entry per id: a second call for the same id replaces the text in place, so a node can
// declare its parameters repeatedly without the list growing.
void TNodPropActNodParam::NameParam(std::int32_t id, std::string_view name)
{
    for (auto& [known, text] : m_names)
        if (known == id) {
            text = std::string(name);
            return;
        }
    m_names.emplace_back(id, std::string(name));
}

std::string TNodPropActNodParam::GetPropName(std::int32_t id) const
{
    for (const auto& [known, text] : m_names)
        if (known == id) return text;
    // An id that was never given to NameParam keeps the name the base knows.
    return TNodPropSmall::GetPropName(id);
}

TNod* ActorDeclareParam(TNod& params, std::int32_t id, const TNodClass& cls, std::string_view name,
    std::string_view value, std::uint8_t flags)
{
    // The name is recorded before the test for an existing child, because a child that is already
    // there still needs its name in m_names.
    if (auto* named = params.As<TNodPropActNodParam>()) named->NameParam(id, name);
    // An existing parameter is returned untouched, so declaring again never overwrites what the
    // user has set; the default value below is for a new node.
    if (TNod* existing = params.ChildById(id)) return existing;
    TNod* node = params.AddPropNamed(id, cls, flags, name);
    // An empty default leaves the new node at its class's own initial value. The result may be
    // null when the property could not be added, so callers must test it.
    if (node != nullptr && !value.empty()) (void)node->SetValueText(value);
    return node;
}

// ---- the node-bound actor ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActNOD::kProps[] = {
    NodProp(TActNodProp::Path, "Path", TNodAlias::StaticClass, kNodFlags).When<&TNodWebActNOD::HasPath>(),
    NodProp(TActNodProp::Modify, "Modify", TNodPropVirtualBoolean::StaticClass, kNodFlags)
        .Member<&TNodWebActNOD::m_modify>()
        .When<&TNodWebActNOD::HasModify>(),
    NodProp(TActNodProp::ReturnAutoLine, "ReturnAutoLine", TNodPropVirtualBoolean::StaticClass, kNodFlags)
        .Member<&TNodWebActNOD::m_returnAutoLine>()
        .When<&TNodWebActNOD::HasAutoLine>(),
    NodProp(TActNodProp::Param, "Param", TNodPropActNodParam::StaticClass, kNodFlags),
};
DORVAN_NOD_CLASS_DEF(
    TNodWebActNOD, TNodWebActeur, ClassInfo(1, TNodWebActNOD::kClassCode, kDefaultIcon, TSynText::ObjectActor))
DORVAN_NOD_CLASS_DEF(TNodWebActForRess, TNodWebActNOD, ClassInfo(1, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodWebActRessourceList, TNodWebActNOD, ClassInfo(1, 552, kDefaultIcon, TSynText::ResourcesList))
DORVAN_NOD_CLASS_DEF(
    TNodWebActRessListEtat, TNodWebActForRess, ClassInfo(1, 545, kDefaultIcon, TSynText::ResourcesStates))
DORVAN_NOD_CLASS_DEF(TNodWebActRessListEtatCount, TNodWebActRessListEtat,
    ClassInfo(1, 681, kDefaultIcon, TSynText::ResourcesStatesCount))
DORVAN_NOD_CLASS_DEF(
    TNodWebActRessOneEtat, TNodWebActRessListEtat, ClassInfo(1, 519, kDefaultIcon, TSynText::ResourceState))
DORVAN_NOD_CLASS_DEF(TNodWebActZoneList, TNodWebActNOD, ClassInfo(1, 554, kDefaultIcon, TSynText::AreasList))
DORVAN_NOD_CLASS_DEF(TNodWebActEventCount, TNodWebActNOD, ClassInfo(1, 547, kDefaultIcon, TSynText::EventsCount))
DORVAN_NOD_CLASS_DEF(TNodWebActEventList, TNodWebActEventCount, ClassInfo(1, 553, kDefaultIcon, TSynText::EventsList))
DORVAN_NOD_CLASS_DEF(TNodWebActRess, TNodWebActForRess, ClassInfo(1, 541, kDefaultIcon, TSynText::ResourceVariable))

bool TNodWebActNOD::NodeCall(TWebActorOp op, std::int16_t arg, TActNodContext& context)
{
    // The caller sets what belongs to its request (html, style, renderMode, active, postedText)
    // beforehand; this function sets the rest, overwriting what was there. False means that no
    // node is bound and nothing was asked; true means only that the node was asked, not that it
    // drew something.
    context.arg = arg;
    context.actor = this;
    context.modify = m_modify;
    context.paramProp = ParamProp();
    context.paramValue = context.paramProp != nullptr ? static_cast<std::uint8_t>(context.paramProp->GetSmall()) : 255;
    context.boundNode = nullptr;
    context.isResource = false;
    context.op = op;
    TNod* node = GetBoundNode();
    if (node == nullptr) return false;
    context.boundNode = node;
    // A node that draws itself does; a resource checks its rights and then shows its value; any other node
    // shows its value (a date variable with its date input).
    context.byDefault = false;
    // The flag starts false and the node raises it to ask for the default treatment. A node that
    // answers by itself leaves it down, and both fallbacks below are skipped.
    node->WriteWebActor(context);
    // The resource folder and the zone folder are drawn by the actors' folder, which knows their grids.
    if (context.byDefault && SynWriteFolderActor(*node, context)) return true;
    // This fallback is reached for any op, not only Render, so the two functions must look at
    // context.op. An actor whose DrawsNodeValue is false adds nothing here, even when the node
    // asked for the default.
    if (context.byDefault && DrawsNodeValue()) {
        if (node->As<TNodVarDate>() != nullptr)
            SynRenderDateInput(context);
        else
            SynWriteNodActor(context);
    }
    return true;
}

bool TNodWebActNOD::ShowsNodeValue()
{
    // SetParam and GetEventScript use this answer to decide whether the right is checked on the
    // actor or left to the node, so it must agree with the fallback choice in NodeCall.
    TNod* node = DrawsNodeValue() ? GetBoundNode() : nullptr;
    if (node == nullptr) return false;
    if (node->As<TNodRess>() != nullptr) return true;
    // Asking a frame colour changes nothing: whether the node answers by itself.
    TActNodContext probe;
    // The node is asked directly, not through NodeCall, so that no fallback runs. The probe
    // carries neither a page nor a style set here; a node must be able to take FrameColor without
    // them.
    probe.op = TWebActorOp::FrameColor;
    probe.actor = this;
    probe.byDefault = false;
    node->WriteWebActor(probe);
    return probe.byDefault;
}

TNod* TNodWebActNOD::GetPathNode()
{
    TNod* alias = ChildById(TActNodProp::Path);
    if (alias == nullptr) return nullptr;
    TNod* target = AliasFinalTarget(alias);
    // An alias that resolves to itself leads nowhere; callers get null instead of the Path
    // property posing as the bound node.
    return target != alias ? target : nullptr;
}

void TNodWebActNOD::SetPathNode(TNod* node)
{
    TNod* alias = ChildById(TActNodProp::Path);
    // The link is kept as path text, not as a pointer. A null node is ignored and leaves the
    // former path in place; it does not clear it.
    if (node != nullptr && alias != nullptr) (void)alias->SetValueText(node->GetRootPath());
}

void TNodWebActNOD::SetSize(std::int16_t width, std::int16_t height)
{
    (void)SetPropShort(TActorProp::Width, width);
    (void)SetPropShort(TActorProp::Height, height);
}

void TNodWebActNOD::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    TActNodContext context;
    // An actor whose node is found without a path, such as a list on the resource folder, can get
    // its parameters right here. With no node bound yet, the call does nothing, and PropChanged
    // declares them once the path is set.
    if (kind == TNodCommand::Create) (void)NodeCall(TWebActorOp::DeclareParams, 0, context);
    if (kind == TNodCommand::Start) (void)NodeCall(TWebActorOp::Started, 0, context);
}

void TNodWebActNOD::PropChanged(TNod& node)
{
    // Only direct children count. A parameter below Param may bear the same number as Path or
    // Modify; it gives 0 here and goes to the base.
    const std::int32_t id = node.Parent() == this ? node.ID() : 0;
    if (id == TActNodProp::Path || id == TActNodProp::Modify || id == TActNodProp::ReturnAutoLine) {
        TActNodContext context;
        (void)NodeCall(TWebActorOp::DeclareParams, 0, context);
        // The base is not told of these three properties.
        return;
    }
    TNodWebActeur::PropChanged(node);
}

bool TNodWebActNOD::GetHint(std::string& text1, std::int32_t& length1, std::int32_t& length2, std::string& text2)
{
    TNod* node = GetBoundNode();
    // The test against this stops an endless recursion when the path names the actor itself.
    if (node != nullptr && node != this) return node->GetHint(text1, length1, length2, text2);
    return TNodWebActeur::GetHint(text1, length1, length2, text2);
}

std::int32_t TNodWebActNOD::GetFrameColor(const WebStyleRec& style)
{
    TActNodContext context;
    // -1 is what the caller gets when no node is bound or the node leaves the colour alone.
    context.colour = -1;
    context.style = &style;
    (void)NodeCall(TWebActorOp::FrameColor, 0, context);
    return context.colour;
}

bool TNodWebActNOD::GetParamFlag(int index)
{
    auto* ress = GetBoundNode() != nullptr ? GetBoundNode()->As<TNodRess>() : nullptr;
    // The three flags below exist for a resource only; for any other node, or none, the base
    // answers.
    if (ress == nullptr) return TNodWebActeur::GetParamFlag(index);
    switch (index) {
    case 0:
        return ress->Witness();
    case 1:
        return ress->Fault();
    case 2:
        return ress->Synchro();
    default:
        return false;
    }
}

void TNodWebActNOD::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    TActNodContext context;
    context.html = &html;
    context.renderMode = static_cast<std::uint8_t>(mode);
    context.style = &style;
    // Outside Live mode the actor is drawn inactive even when it is enabled.
    context.active = mode == TRenderMode::Live && Enabled();
    (void)NodeCall(TWebActorOp::Render, 3, context);
}

void TNodWebActNOD::WriteValueScript(THTMLPage& html, const WebStyleRec& style)
{
    TActNodContext context;
    context.html = &html;
    // No mode is passed to this method, so the context carries 0 and active depends on Enabled
    // alone.
    context.renderMode = 0;
    context.style = &style;
    context.active = Enabled();
    (void)NodeCall(TWebActorOp::RefreshValue, 3, context);
}

void TNodWebActNOD::SetParam(THTMLPage& html, std::int16_t kind, std::string_view text)
{
    // A node that draws itself takes the post only from a user who may write the actor; a node value checks
    // the right on its node.
    if (!ShowsNodeValue() && !html.MayWrite(*this)) return;
    TActNodContext context;
    context.html = &html;
    // Text beyond 255 bytes is cut: a post of 300 keeps its first 255. The context holds its own
    // copy, so it does not depend on the caller's buffer.
    context.postedText = std::string(text.substr(0, 255));
    (void)NodeCall(TWebActorOp::SetValue, kind, context);
}

// The click is carried out here, by the node's answer to the Click op; the string handed back is
// always empty once the node has been asked.
void TNodWebActNOD::GetEventScript(THTMLPage& html, std::int32_t kind, std::string& script)
{
    // A bound node that checks its own rights (a resource's command right) is asked by any user; the others
    // act on a post only for a user who may write the actor.
    if (html.IsPostRequest() && !ClickChecksNodeRights() && !ShowsNodeValue() && !html.MayWrite(*this)) return;
    TActNodContext context;
    context.html = &html;
    (void)NodeCall(TWebActorOp::Click, static_cast<std::int16_t>(kind), context);
    script.clear(); // these actors give no click script
}

void TNodWebActNOD::WriteParamRows(THTMLPage& html)
{
    if (HasPath() && (NodFlags() & TActNodFlag::HidePath) == 0)
        html.WriteChildEditRowIntl(TSynText::ObjectAddress, TActNodProp::Path, 1, 40);
    if (HasModify() && !m_hideModifyRow)
        html.WriteNodCheckBoxRow(T(TSynText::Modifiable), true, ChildById(TActNodProp::Modify));
    if (HasAutoLine()) html.WriteNodCheckBoxRow(T(TSynText::AutoLine), true, ChildById(TActNodProp::ReturnAutoLine));
    TActNodContext context;
    context.html = &html;
    TNod* page = html.PageNod();
    // The node writes its rows with the parameter property as page node. The former page node must
    // be put back afterwards, or the rows that follow would be tied to the wrong node.
    html.SetPageNod(ParamProp());
    (void)NodeCall(TWebActorOp::ParamRows, 0, context);
    html.SetPageNod(page);
}

void TNodWebActNOD::ApplyParamForm(THTMLPage& html)
{
    // Unlike in WriteParamRows, the page node stays as the caller set it; the node gets the
    // parameters through context.paramProp.
    TActNodContext context;
    context.html = &html;
    (void)NodeCall(TWebActorOp::ApplyParamForm, 0, context);
}

// ---- the family -------------------------------------------------------------------------------------------

TNod* TNodWebActRessourceList::GetBoundNode() { return ResourceFolder(); }

void TNodWebActRessourceList::StateChanged(TNodCommand kind)
{
    TNodWebActNOD::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    SetSize(400, 300);
    // Comes after the base call and replaces the 255 "no choice" of a new parameter property, so a
    // new list starts with choice 0.
    if (TNod* param = ParamProp()) (void)param->SetSmall(0);
}

TNod* TNodWebActRessListEtat::GetBoundNode() { return ResourceFolder(); }

void TNodWebActRessListEtat::StateChanged(TNodCommand kind)
{
    TNodWebActForRess::StateChanged(kind);
    if (kind == TNodCommand::Create) SetSize(400, 300);
}

void TNodWebActRessOneEtat::StateChanged(TNodCommand kind)
{
    TNodWebActRessListEtat::StateChanged(kind);
    // The parent class has just set 400 x 300; this must come after it to leave a single line of
    // 400 x 30.
    if (kind == TNodCommand::Create) SetSize(400, 30);
}

TNod* TNodWebActZoneList::GetBoundNode()
{
    TNodAttribFolderSet* attributes = AttribNode(this);
    // Without an attribute node there is no zone folder, and NodeCall then returns false without
    // drawing.
    return attributes != nullptr ? attributes->ZoneFolder() : nullptr;
}

TNod* TNodWebActEventCount::GetBoundNode() { return Journal(); }

void TNodWebActEventCount::StateChanged(TNodCommand kind)
{
    // The journal draws itself in these actors by the writer they give it.
    if (kind == TNodCommand::Create) RegisterJrnlActorWriter();
    // Must follow the registration: on Create the base already asks the journal for its
    // parameters, which needs the writer in place.
    TNodWebActNOD::StateChanged(kind);
}

void TNodWebActEventList::Export(THTMLPage& html)
{
    TActNodContext context;
    context.html = &html;
    (void)NodeCall(TWebActorOp::Export, 0, context);
}

TNod* TNodWebActRess::GetBoundNode()
{
    // The path may name the resource or an element inside it. Either way the resource is bound,
    // while GetPathNode still gives the element; a path outside any resource binds nothing.
    TNod* node = GetPathNode();
    if (node == nullptr) return nullptr;
    if (node->As<TNodRess>() != nullptr) return node;
    return node->ParentOfClass(TNodRess::StaticClass());
}

void TNodWebActRess::WriteParamRows(THTMLPage& html)
{
    html.WriteChildEditRowIntl(TSynText::Ressource, TActNodProp::Path, 1, 35);
    html.WriteNodCheckBoxRow(T(TSynText::AutoLine), true, ChildById(TActNodProp::ReturnAutoLine));
    TNod* ress = GetBoundNode();
    TNod* alias = ChildById(TActNodProp::Path);
    // Until the address leads to a resource, the page stops after the two rows above, which are
    // enough to enter one.
    if (ParamProp() == nullptr || ress == nullptr) return;
    if (alias != nullptr) {
        html.WriteSectionRowIntl(TSynText::ResourceElements);
        html.FieldRowBegin(T(TSynText::ElementList));
        // "---" stays chosen: an alias ignores it, so a post of the form without a choice keeps the element.
        html.SelectBegin(1, 0, true, alias->GetRootPath());
        html.WriteOption("---", "---", true);
        html.WriteOption(ress->GetRootPath(), T(TSynText::Status), false);
        // Offers a node only if it is an input/output property that is both shown and enabled;
        // other nodes are passed over silently.
        const auto offer = [&html](TNod& node) {
            auto* io = node.As<TNodPropIO>();
            if (io != nullptr && io->Shown() != 0 && (io->Attrib() & kAttrEnabled) != 0)
                html.WriteOption(io->GetRootPath(), io->GetCaption(), false);
        };
        for (TNod* child = ress->FirstChild(); child != nullptr; child = child->NextSibling()) offer(*child);
        // Elements can also lie deeper, below child 2; passing blocks to NextInTree keeps the walk
        // inside that subtree.
        if (TNod* blocks = ress->ChildById(2))
            for (TNod* node = blocks->FirstChild(); node != nullptr; node = TNod::NextInTree(node, blocks, false))
                offer(*node);
        html.SelectEnd();
        html.FieldRowEnd();
    }
    // A path that names the resource itself shows as its status, matching the second option of the
    // list above.
    if (TNod* shown = GetPathNode())
        html.WriteInfoRowIntl(TSynText::ShownElement, shown == ress ? T(TSynText::Status) : shown->GetCaption());
    TActNodContext context;
    context.html = &html;
    TNod* page = html.PageNod();
    html.SetPageNod(ParamProp());
    (void)NodeCall(TWebActorOp::ParamRows, 0, context);
    html.SetPageNod(page);
}

// Builds "value=caption|" entries in the given order, with '#' before the current one: current 1
// with {0, "Off"} and {1, "On"} gives "0=Off|#1=On|". A current value that is not listed marks
// nothing, and no entries give an empty string. A caption must not contain '|', which ends an
// entry.
std::string SynOptionList(std::int32_t current, std::initializer_list<std::pair<std::int32_t, std::string>> entries)
{
    std::string list;
    for (const auto& [value, caption] : entries) {
        if (current == value) list += '#';
        list += std::to_string(value) + "=" + caption + "|";
    }
    return list;
}

void RegisterNodActorClasses(TNodClassRegistry& registry)
{
    // A new actor class of this family has to be added to this list to be registered.
    // TNodWebActForRess, defined with class code 0, is left out and serves as a parent class.
    for (const TNodClass* cls :
        { &TNodWebActNOD::StaticClass(), &TNodWebActRessourceList::StaticClass(),
            &TNodWebActRessListEtat::StaticClass(), &TNodWebActRessListEtatCount::StaticClass(),
            &TNodWebActRessOneEtat::StaticClass(), &TNodWebActZoneList::StaticClass(),
            &TNodWebActEventCount::StaticClass(), &TNodWebActEventList::StaticClass(), &TNodWebActRess::StaticClass() })
        registry.Register(*cls);
}
