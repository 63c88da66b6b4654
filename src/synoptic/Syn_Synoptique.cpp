#include "synoptic/Syn_Synoptique.h"

#include "resources/ResourcesContext.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_Style.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

namespace {
// The styles folder is made by the synoptics folder and saved with it: persistent, made by the parent,
// major.
constexpr std::uint8_t kStylesFlags = 0x87;
} // namespace

constinit const TNodPropDecl TNodFolderSynoptique::kProps[] = {
    NodProp(kPropStyles, "Styles", TNodFolderWebStyle::StaticClass, kStylesFlags),
};
DORVAN_NOD_CLASS_DEF(TNodFolderSynoptique, TNodMajor, ClassInfo(0, 0, kDefaultIcon, 0))

TNodFolderSynoptique::~TNodFolderSynoptique()
{
    if (ResourcesContext().synopticFolder == this) ResourcesContext().synopticFolder = nullptr;
}

void TNodFolderSynoptique::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    if (kind == TNodCommand::Create) ResourcesContext().synopticFolder = this;
    if (kind == TNodCommand::Stop && ResourcesContext().synopticFolder == this)
        ResourcesContext().synopticFolder = nullptr;
}

TNodFolderWebStyle* TNodFolderSynoptique::Styles()
{
    TNod* child = ChildById(kPropStyles);
    return child != nullptr ? child->As<TNodFolderWebStyle>() : nullptr;
}

TNodFolderSynoptique* SynopticFolder() { return ResourcesContext().synopticFolder; }

void RegisterSynopticClasses(TNodClassRegistry& registry)
{
    RegisterWebStyleClasses(registry);
    RegisterActorClasses(registry);
}
