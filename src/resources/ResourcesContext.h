#pragma once

#include "platform/os/NestedContext.h"
#include "tree/Forward.h"

struct TWebActorContext;

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class TNodFolderRessource;
class TNodEKeyFolder;
class TNodFolderWebStyle;
class TNodFolderSynoptique;
class TNodFolderRessModel;
class TKeptPages;
class TNodRessPushValueSQL;
class TNodFnctTrace;

// The resources layer's piece of the program context (see kernel/K2Context.h): the one resource folder of
// the running tree, from its creation to its destruction (it registers itself and leaves). Current from its
// building to its freeing (platform/os/NestedContext.h); the program context owns the program's one, a test
// builds its own or uses the base one. Owns nothing it points at.
class TResourcesContext : public TNestedContext<TResourcesContext> {
public:
    TResourcesContext() = default;
    explicit TResourcesContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TNodFolderRessource* folder = nullptr;
    // The last serial given to a schedule's identifier ("Pl_" and 8 hexadecimal digits), unique among the
    // schedules of the process.
    std::uint32_t planningSerial = 0;
    // The screen-size preference ("ScSize" of the system node, 0..3) that sizes the schema grids.
    std::uint8_t screenSize = 0;
    // The styles folder of the synoptic pages (synoptic/Syn_Style.h), from its creation to its destruction.
    TNodFolderWebStyle* styleFolder = nullptr;
    // The synoptics folder "SYN" (synoptic/Syn_Synoptique.h), from its creation until it stops.
    TNodFolderSynoptique* synopticFolder = nullptr;
    // The resource page's "Link toward synoptic" row (a select of the synoptic pages), installed by the
    // synoptics folder while it exists; without it the page writes the link as a plain field.
    std::function<void(THTMLPage& html, std::string_view label, TNod* link)> synopticLinkRow;
    // How a resource shows its value in a node-bound actor, installed by the synoptics folder while it exists.
    std::function<void(TWebActorContext& actor)> synopticNodActor;
    // The key box folder "EKey" (access/Srv_EKey.h), from its creation to its destruction.
    TNodEKeyFolder* keyFolder = nullptr;
    // The resource model folder "RModel" (resources/Ress_Model.h), from its creation to its destruction.
    TNodFolderRessModel* modelFolder = nullptr;
    // The kept graph pages of the transfer laws and edit pages of the schema views (web/WEB_KeptPages.h),
    // made at the first of their pages.
    std::shared_ptr<TKeptPages> graphPages;
    std::shared_ptr<TKeptPages> editPages;
    // The SQL publications of the tree (qop/Ress_PushValueSQL.h), each from its creation to its destruction.
    std::vector<TNodRessPushValueSQL*> sqlPublications;
    // Draws a trace block's own graph in a synoptic actor (set by the graphs, above the trace blocks); nil
    // while no layer above gave one.
    void (*traceActorGraphWriter)(TNodFnctTrace& block, TWebActorContext& actor) = nullptr;
};

// The current resources context (an empty base one while none exists).
TResourcesContext& ResourcesContext();
