#pragma once

// Free diagrams of resources: the folder "VFL" that the resource folder makes (TNodRessLinkFolder) holds the
// diagrams (TNodSchema "S1", "S2" ...), each a schema page of its own whose children TNodViewLink ("RL1" ...)
// name the resources it shows and keep their places on it. Inputs wired on a diagram get absolute links (the
// root path of their target), unlike the relative links of a resource's own schema. A diagram owns its link
// views; a link view never owns the resource it shows.

#include "resources/Ress_View.h"

#include <cstdint>
#include <string>

class TNodAlias;

class TNodViewLink : public TNodView {
public:
    DORVAN_NOD_CLASS_PROPS(TNodViewLink);
    static constexpr std::int32_t kClassCode = 572;
    static constexpr std::int32_t kPropAlias = 1;

    // The shown resource: the final target of the alias; nil while it does not resolve.
    TNod* Target();
    TNodAlias* Alias();
    void GetDrawInfo(TViewDrawInfo& info) const override;

protected:
    TViewGrid CreationGrid() const override;
};

class TNodSchema : public TNodRView {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSchema);
    static constexpr std::int32_t kClassCode = 571;
    static constexpr std::int32_t kIcon = 1536125;
    static constexpr std::int32_t kPropTitle = 1;

    // The link view that shows the node on this diagram; nil when none does.
    TNodViewLink* LinkViewOf(const TNod* node);
    // A new link view "RL" + the first free number showing the node at the path, started; nil when the path
    // names no node or the diagram shows it already.
    TNodViewLink* AddLinkView(std::string_view path);

    [[nodiscard]] bool IsDiagram() const override { return true; }
    TViewGrid Grid() const override;
    bool ApplySchema(const THTMLRequest& request, std::string_view posted, std::string& selected) override;
    void WriteObjects(THTMLPage& html) override;
    void WritePinValuesPage(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    std::int32_t GetCaptionId() const override { return 0; }
    void WriteHTMLPage(THTMLPage& html) override;

protected:
    TViewGrid CreationGrid() const override { return Grid(); }
};

class TNodRessLinkFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodRessLinkFolder);
    // A new diagram "S" + the first free number, started; nil when it cannot be made.
    TNodSchema* AddDiagram();
    void WriteHTMLPage(THTMLPage& html) override;
    std::string WriteHTMLMenu(THTMLPage& html) override;
};

class TNodClassRegistry;
void RegisterRessDiagramClasses(TNodClassRegistry& registry);
