/*
 * Gives the KelBUS sites of GSM modules a radio level that is published as a property, and maps a
 * catalogue row to the class that serves it. The Pelbox class inherits the level and differs only
 * in its class code and caption.
 */
#include "kelbus/Ress_GSM.h"

#include "kelbus/KelBUS_BD.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kReadOnly = 0x97;
constexpr std::int32_t kTextGsm = 3658601; // "Module KelBUS GSM"
constexpr std::int32_t kTextPelbox = 3658801; // "Module KelBUS GSM Pelbox"

} // namespace

constinit const TNodPropDecl TNodRessKelBusGSM::kProps[] = {
    NodProp(TKelbusGsmProp::RadioLevel, "RadioLevel", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessKelBusGSM::m_radioLevel>(),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessKelBusGSM, TNodRessKelBusSite, ClassInfo(1, TNodRessKelBusGSM::kClassCode, kDefaultIcon, kTextGsm))
DORVAN_NOD_CLASS_DEF(TNodRessKelBusGSMPelbox, TNodRessKelBusGSM,
    ClassInfo(1, TNodRessKelBusGSMPelbox::kClassCode, kDefaultIcon, kTextPelbox))

void TNodRessKelBusGSM::SetRadioLevel(int percent)
{
    // Clamping comes before the comparison, so a report of 120 while the level is already 100
    // counts as unchanged and announces nothing.
    const std::int32_t level = std::clamp(percent, 0, 100);
    if (level == m_radioLevel) return;
    m_radioLevel = level;
    ChangedById(TKelbusGsmProp::RadioLevel);
}

const TNodClass* KelbusGsmSiteClass(int row)
{
    // Two catalogue rows share one class.
    if (row == kKelbusRowGsm1 || row == kKelbusRowGsm2) return &TNodRessKelBusGSM::StaticClass();
    if (row == kKelbusRowPelbox) return &TNodRessKelBusGSMPelbox::StaticClass();
    return nullptr;
}

void RegisterKelbusGsmClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessKelBusGSM::StaticClass());
    registry.Register(TNodRessKelBusGSMPelbox::StaticClass());
}
