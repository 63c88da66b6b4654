#pragma once

// The node class icons of the windows: one 20 × 20 picture per registered class, made from the class's
// icon item of the resource store (a GIF), found by class code. Built once when the parametering window
// opens; one bitmap is reused for every class, so a class whose icon does not convert shows the previous
// class's icon, as the list was always made.

#include "platform/vcl/VclGraphics.h"
#include "tree/Nod_BDClass.h"

#include <cstdint>
#include <unordered_map>

class TBDImageFiche : public TComponent {
public:
    static constexpr int kIconSide = 20;
    static constexpr std::int32_t kMaxClassCode = 1024;

    explicit TBDImageFiche(TComponent* owner);

    TImageList& BDNodIcon;
    TImageList& BDIcon;

    // Fills the class icon list from the registry: every code from 1 to 1024 whose class is not the plain
    // node class.
    void Build(const TNodClassRegistry& registry);
    // The image index of a class code; 0 for a code not in the list.
    [[nodiscard]] int ImageIndexOfCode(std::int32_t code) const;
    [[nodiscard]] std::size_t MappedCodes() const { return m_map.size(); }

private:
    std::unordered_map<std::int32_t, int> m_map;
};
