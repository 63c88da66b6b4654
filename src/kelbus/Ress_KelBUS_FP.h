#pragma once

// TNodRessKelBus_FP (575): one pilot-wire zone of a KelBUS heating module. The module sends one of six
// heating orders down the wire; this channel chooses it from its Boolean inputs (Stop first, then the
// heating period with its setback, then antifreeze), from a load-shedding comparison when six modes are
// used, or from a mode chosen by hand that returns to automatic after ManualDelay seconds. It tells the
// module the order to apply on its own when the bus is lost (DefValue) and keeps re-sending Mode until
// the module reports it. Each change of mode posts one journal event.
//
// Owns its property children only; the manual deadline is counted in seconds of uptime and armed again from
// the saved Manual and ManualDelay at each start.

#include "kelbus/KelBUS.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TRessFPProp {
inline constexpr std::int32_t Run = 27;
inline constexpr std::int32_t OutFreez = 28;
inline constexpr std::int32_t Reduced = 29;
inline constexpr std::int32_t Stop = 30;
inline constexpr std::int32_t Load = 31;
inline constexpr std::int32_t LoadLimit1 = 32;
inline constexpr std::int32_t LoadLimit2 = 33;
inline constexpr std::int32_t Six = 34;
inline constexpr std::int32_t Manual = 35;
inline constexpr std::int32_t ManualDelay = 36;
inline constexpr std::int32_t DefValue = 37;
inline constexpr std::int32_t Mode = 38;
} // namespace TRessFPProp

// The heating orders.
enum class TPilotWireMode : std::uint8_t {
    Comfort = 0,
    Reduced = 1,
    Antifreeze = 2,
    Stop = 3,
    Comfort1 = 4,
    Comfort2 = 5,
};

// The mode of the automatic choice for these input values.
TPilotWireMode PilotWireAutoMode(bool run, bool outFreez, bool reduced, bool stop, bool six, std::int32_t load,
    std::int32_t limit1, std::int32_t limit2);
// The store text of a mode's name.
std::string PilotWireModeName(int mode);

class TNodRessKelBus_FP : public TNodRess, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBus_FP);
    TNodRessKelBus_FP();

    std::int32_t Mode() const { return m_mode; }
    std::int8_t Manual() const { return m_manual; }
    std::int32_t ManualDeadline() const { return m_manualDeadline; }
    std::uint8_t ModuleMode() const { return m_moduleMode; }

    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    [[nodiscard]] bool KelbusCommand(std::uint8_t code, std::string& request) override;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void Process() override;
    std::string GetValueText() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    std::int32_t GetPicture() const override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

private:
    bool ReadBool(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id);
    std::int32_t ReadInteger(TRessInputRef<TNodPropIOInInteger>& ref, std::int32_t id);
    void WriteModeSelect(THTMLPage& html, TNod* node, bool withAutomatic);

    TRessInputRef<TNodPropIOInBoolean> m_run;
    TRessInputRef<TNodPropIOInBoolean> m_outFreez;
    TRessInputRef<TNodPropIOInBoolean> m_reduced;
    TRessInputRef<TNodPropIOInBoolean> m_stop;
    TRessInputRef<TNodPropIOInInteger> m_load;
    TRessInputRef<TNodPropIOInInteger> m_limit1;
    TRessInputRef<TNodPropIOInInteger> m_limit2;
    bool m_six = false;
    std::int8_t m_manual = -1;
    std::int32_t m_manualDelay = 0;
    std::int8_t m_defValue = 2;
    std::int32_t m_mode = 3;
    std::int32_t m_manualDeadline = 0; // uptime; 0: none
    std::uint8_t m_moduleMode = 0;
    bool m_started = false;
};

void RegisterKelbusFPClasses(TNodClassRegistry& registry);
