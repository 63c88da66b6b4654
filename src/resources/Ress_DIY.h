#pragma once

// The D.I.Y. resource (class code 620): a resource made entirely of links. Four inputs, linked to other
// nodes' values (function blocks, variables, other resources), feed its status text, its fault, its synchro
// flag and its witness, which then goes through the witness integration, status and journal of every
// resource. An unlinked input reads false or an empty text. It is also the base of the script resources.
//
// Owns its property children through the tree.

#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TRessDIYProp {
inline constexpr std::int32_t InStatus = 27;
inline constexpr std::int32_t InFault = 28;
inline constexpr std::int32_t InSynchro = 29;
inline constexpr std::int32_t InWitness = 30;
inline constexpr std::int32_t Status = 31;
} // namespace TRessDIYProp

class TNodRessDIY : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessDIY);
    TNodRessDIY();

    static constexpr std::int32_t kIcon = 1729670;
    static constexpr std::int32_t kCatalogImage = 1729767;

    const std::string& StatusText() const { return m_statusText; }

    std::string GetValueText() override { return m_statusText; }
    void Process() override;
    void SetFromText(int flag, std::string_view text) override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;

private:
    std::string m_statusText;
    TRessInputRef<TNodPropIOInString> m_inStatus;
    TRessInputRef<TNodPropIOInBoolean> m_inFault;
    TRessInputRef<TNodPropIOInBoolean> m_inSynchro;
    TRessInputRef<TNodPropIOInBoolean> m_inWitness;
};

void RegisterRessDIYClasses(TNodClassRegistry& registry);
