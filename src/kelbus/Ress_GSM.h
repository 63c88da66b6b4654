#pragma once

// The GSM modules of the KelBUS: sites with a radio level.
//
//   TNodRessKelBusGSM        (569)  a module with a GSM modem on its serial channel (catalogue rows 32 and 33):
//                                   RadioLevel (0-100) follows what the Hayes modem protocol on the channel's
//                                   modem network reads from the modem
//   TNodRessKelBusGSMPelbox  (562)  the same for the Pelbox module (row 40)

#include "kelbus/KelBUS.h"

#include <cstdint>

namespace TKelbusGsmProp {
inline constexpr std::int32_t RadioLevel = 34;
} // namespace TKelbusGsmProp

class TNodRessKelBusGSM : public TNodRessKelBusSite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBusGSM);
    static constexpr std::int32_t kClassCode = 569;

    std::int32_t RadioLevel() const { return m_radioLevel; }
    // The level the modem reports (clamped to 0-100), announced when it changes.
    void SetRadioLevel(int percent);

private:
    std::int32_t m_radioLevel = 0;
};

class TNodRessKelBusGSMPelbox : public TNodRessKelBusGSM {
public:
    DORVAN_NOD_CLASS(TNodRessKelBusGSMPelbox);
    static constexpr std::int32_t kClassCode = 562;
};

// The site class of a catalogue row's GSM module; nil for a row that is none.
const TNodClass* KelbusGsmSiteClass(int row);

void RegisterKelbusGsmClasses(TNodClassRegistry& registry);
