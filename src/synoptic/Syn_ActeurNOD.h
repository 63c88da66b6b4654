#pragma once

// Node-bound web actors: actors that show a node of the tree which draws itself. Every operation of the
// actor (body, value refresh, posted value, click, frame colour, parameters, export) goes to the bound node's
// TNod::WriteWebActor with a TActNodContext; the node decides what it draws and which parameters the actor
// carries (children of the actor's Param property, saved with the page). TNodWebActNOD names its node by its
// Path alias; the family binds the resource folder, the zone folder or the journal, or a resource.
//
// The actors own nothing they are bound to; a node that goes leaves the alias unresolved and the actor draws
// an empty body.

#include "synoptic/Syn_Acteur.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_WebActor.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TActNodContext = TWebActorContext;

namespace TActNodProp {
inline constexpr std::int32_t Path = 14;
inline constexpr std::int32_t Modify = 15;
inline constexpr std::int32_t ReturnAutoLine = 16;
inline constexpr std::int32_t Param = 17;
} // namespace TActNodProp

// What a node-bound kind leaves out of its own part.
namespace TActNodFlag {
inline constexpr std::uint8_t NoPath = 0x01;
inline constexpr std::uint8_t HidePath = 0x02;
inline constexpr std::uint8_t NoModify = 0x04;
inline constexpr std::uint8_t NoAutoLine = 0x08;
} // namespace TActNodFlag

// The representation choice (its value, 255 none) and the folder of the parameters the bound node declares.
// Its children are properties, which take their names from their parent: the bound node names each one it
// declares (NameParam), also those a saved page brought back, so that the parameter rows post to their paths.
class TNodPropActNodParam : public TNodPropSmall {
public:
    DORVAN_NOD_CLASS(TNodPropActNodParam);
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void NameParam(std::int32_t id, std::string_view name);
    std::string GetPropName(std::int32_t id) const override;

private:
    std::vector<std::pair<std::int32_t, std::string>> m_names;
};
// Declares a parameter of the actor under its Param property when it is missing, and names it.
TNod* ActorDeclareParam(TNod& params, std::int32_t id, const TNodClass& cls, std::string_view name,
    std::string_view value, std::uint8_t flags);

class TNodWebActNOD : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActNOD);
    static constexpr std::int32_t kClassCode = 538;

    virtual std::uint8_t NodFlags() const { return 0; }
    bool ShowsPopUpLink() const override { return true; }
    // Whether the bound node shows its value (Syn_NodValue.h): the kinds bound to a folder or the journal
    // hand their operations to that node's own drawing instead.
    virtual bool DrawsNodeValue() const { return true; }
    // The node values check the right on the node for every change (SynMayChangeNode, the resource's
    // command right); the other kinds take posts only from a user who may write the actor.
    bool ChecksNodeRights() const override { return DrawsNodeValue(); }
    // Whether the bound node checks the rights of a posted click itself (the resource grids acknowledge at the
    // resource's command right), so that the click reaches it from any user who may view the page.
    virtual bool ClickChecksNodeRights() const { return false; }
    // Whether the bound node is shown by its value (a resource, or a node without a drawing of its own).
    [[nodiscard]] bool ShowsNodeValue();
    // The representations write the "Modifiable" row themselves, where it applies.
    void HideModifyRow() { m_hideModifyRow = true; }
    void ShowModifyRow() { m_hideModifyRow = false; }
    bool ReturnAutoLine() const { return m_returnAutoLine; }

    // Fills the context, finds the bound node and hands it the operation; false when no node is bound.
    bool NodeCall(TWebActorOp op, std::int16_t arg, TActNodContext& context);
    virtual TNod* GetBoundNode() { return GetPathNode(); }
    TNod* GetPathNode();
    void SetPathNode(TNod* node);
    TNod* ParamProp() { return ChildById(TActNodProp::Param); }
    bool Modify() const { return m_modify; }

    // ---- TNodWebActeur
    std::int32_t GetFrameColor(const WebStyleRec& style) override;
    [[nodiscard]] bool GetParamFlag(int index) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void WriteParamRows(THTMLPage& html) override;
    void ApplyParamForm(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void SetParam(THTMLPage& html, std::int16_t kind, std::string_view text) override;
    void GetEventScript(THTMLPage& html, std::int32_t kind, std::string& script) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    [[nodiscard]] bool GetHint(
        std::string& text1, std::int32_t& length1, std::int32_t& length2, std::string& text2) override;

protected:
    // Sizes a kind gives itself after the common creation.
    void SetSize(std::int16_t width, std::int16_t height);

private:
    bool HasPath() const { return (NodFlags() & TActNodFlag::NoPath) == 0; }
    bool HasModify() const { return (NodFlags() & TActNodFlag::NoModify) == 0; }
    bool HasAutoLine() const { return (NodFlags() & TActNodFlag::NoAutoLine) == 0; }

    bool m_modify = false;
    bool m_returnAutoLine = false;
    bool m_hideModifyRow = false;
};

// The actors that may represent a resource (the page editor makes one when a resource is dropped).
class TNodWebActForRess : public TNodWebActNOD {
public:
    DORVAN_NOD_CLASS(TNodWebActForRess);
};

// The resource folder's list of resources.
class TNodWebActRessourceList : public TNodWebActNOD {
public:
    DORVAN_NOD_CLASS(TNodWebActRessourceList);
    std::uint8_t NodFlags() const override { return TActNodFlag::NoPath; }
    std::uint8_t ClassFlags() const override { return TActorFlag::NoLibAlign; }
    bool ClickChecksNodeRights() const override { return true; }
    bool DrawsNodeValue() const override { return false; }
    TNod* GetBoundNode() override;
    void StateChanged(TNodCommand kind) override;
};

// The states of the resources, drawn by the resource folder.
class TNodWebActRessListEtat : public TNodWebActForRess {
public:
    DORVAN_NOD_CLASS(TNodWebActRessListEtat);
    std::uint8_t NodFlags() const override
    {
        return TActNodFlag::HidePath | TActNodFlag::NoModify | TActNodFlag::NoAutoLine;
    }
    std::uint8_t ClassFlags() const override
    {
        return TActorFlag::NoLibAlign | TActorFlag::NoLibAlignRow | TActorFlag::NoHint | TActorFlag::NoFlags
            | TActorFlag::NoFlagLinks;
    }
    bool ClickChecksNodeRights() const override { return true; }
    bool DrawsNodeValue() const override { return false; }
    TNod* GetBoundNode() override;
    void StateChanged(TNodCommand kind) override;
};

// The count of the resources' states.
class TNodWebActRessListEtatCount : public TNodWebActRessListEtat {
public:
    DORVAN_NOD_CLASS(TNodWebActRessListEtatCount);
};

// The state of one resource.
class TNodWebActRessOneEtat : public TNodWebActRessListEtat {
public:
    DORVAN_NOD_CLASS(TNodWebActRessOneEtat);
    void StateChanged(TNodCommand kind) override;
};

// The zones of the attribute node.
class TNodWebActZoneList : public TNodWebActNOD {
public:
    DORVAN_NOD_CLASS(TNodWebActZoneList);
    std::uint8_t NodFlags() const override { return TActNodFlag::NoPath; }
    std::uint8_t ClassFlags() const override { return TActorFlag::NoLibAlign; }
    bool DrawsNodeValue() const override { return false; }
    TNod* GetBoundNode() override;
};

// The journal's event count and list (their drawing is the journal's).
class TNodWebActEventCount : public TNodWebActNOD {
public:
    DORVAN_NOD_CLASS(TNodWebActEventCount);
    std::uint8_t NodFlags() const override { return TActNodFlag::NoPath | TActNodFlag::NoModify; }
    bool DrawsNodeValue() const override { return false; }
    TNod* GetBoundNode() override;
    void StateChanged(TNodCommand kind) override;
};

class TNodWebActEventList : public TNodWebActEventCount {
public:
    DORVAN_NOD_CLASS(TNodWebActEventList);
    std::uint8_t NodFlags() const override { return TActNodFlag::NoPath; }
    std::uint8_t ClassFlags() const override { return TActorFlag::NoLibAlign; }
    void Export(THTMLPage& html) override;
    // One-shot requests of clicks on the list, taken by its next drawing.
    bool acknowledgeAll = false;
    bool killAll = false;
};

// A resource variable: the resource of its Path.
class TNodWebActRess : public TNodWebActForRess {
public:
    DORVAN_NOD_CLASS(TNodWebActRess);
    TNod* GetBoundNode() override;
    // "Ressource" and "Automatic new line", then the element picker: a select of the resource's status, its
    // shown and enabled inputs and outputs and those of its blocks, whose choice goes into Path; then the
    // parameters the resource declares.
    void WriteParamRows(THTMLPage& html) override;
};

// The option list of a parameter's picker, "value=caption|..." with the current value marked by a leading "#".
std::string SynOptionList(std::int32_t current, std::initializer_list<std::pair<std::int32_t, std::string>> entries);

class TNodClassRegistry;
void RegisterNodActorClasses(TNodClassRegistry& registry);
