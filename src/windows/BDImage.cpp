/*
 * Turns the icon of each registered node class into an entry of an image list and keeps a map from
 * class code to image index for later lookups.
 */
#include "windows/BDImage.h"

#include "tree/Nod.h"
#include "windows/Win_GIF.h"

TBDImageFiche::TBDImageFiche(TComponent* owner)
    : TComponent(owner)
    , BDNodIcon(Make<TImageList>(kIconSide, kIconSide))
    , BDIcon(Make<TImageList>(kIconSide, kIconSide))
{
    SetName("BDImageFiche");
}

void TBDImageFiche::Build(const TNodClassRegistry& registry)
{
    BDNodIcon.Clear();
    m_map.clear();
    TBimapGIF bitmap;
    for (std::int32_t code = 1; code <= kMaxClassCode; ++code) {
        const TNodClass& cls = registry.NodClassFromCode(code);
        if (&cls == &TNod::StaticClass()) continue;
        (void)bitmap.LoadFromStore(cls.Info().icon, kIconSide, kIconSide);
        const int index = bitmap.AddToImageList(&BDNodIcon);
        // A failed add is stored as 0, the same answer ImageIndexOfCode gives for an unknown code.
        m_map[code] = index < 0 ? 0 : index;
    }
}

int TBDImageFiche::ImageIndexOfCode(std::int32_t code) const
{
    const auto found = m_map.find(code);
    return found != m_map.end() ? found->second : 0;
}
