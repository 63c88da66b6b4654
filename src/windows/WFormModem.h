#pragma once

// The form of the unit's GSM modem (":Net.GSM"): PIN (masked), the two commands, the reception level as a
// gauge, the SMS centre with the operators' presets of the program's language, the SMS counters with their
// reset buttons, the IP access rows (only on a unit with the IP option) and the modem's state, beside a
// history box of its last information codes.
//
// The PIN and the IP access password are shown masked; the form never puts them anywhere else.

#include "windows/WFormUnit.h"

#include <string>
#include <string_view>
#include <vector>

// One SMS-centre preset: the name shown and the operator's number.
struct TSmsCentre {
    const char* name;
    const char* number;
};
// The presets of a language index (0 French, 3 Italian; none for the others), in list order.
[[nodiscard]] std::vector<TSmsCentre> SmsCentrePresets(int language);

// The codes of a "LastInfo" text, in its order: ten places of digitsPerCode decimal digits each (2 for units
// whose major version is below 3, else 3). A place that is 0, missing or not all digits gives no code; a code
// above 255 (no code the modem sends) gives kLastInfoUnknown.
inline constexpr int kLastInfoUnknown = -1;
[[nodiscard]] std::vector<int> ReadLastInfo(std::string_view text, int digitsPerCode);
// The history lines of those codes: the modem's information text, an empty line for an unknown code.
[[nodiscard]] std::vector<std::string> ModemHistoryLines(std::string_view text, int unitMajor);

class TWFormModem : public TWFormUnit {
public:
    TWFormModem(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void NodeToControls() override;

    [[nodiscard]] TGroupBox* HistoryBox() const { return m_historyBox; }
    [[nodiscard]] TListBox* History() const { return m_history; }
    // The row ids a test or a caller looks up.
    static constexpr std::uint32_t kSmsCentre = 1;
    static constexpr std::uint32_t kRxCount = 4;
    static constexpr std::uint32_t kTxCount = 6;
    static constexpr std::uint32_t kLevel = 16;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;

private:
    std::vector<TSmsCentre> m_presets;
    TGroupBox* m_historyBox = nullptr;
    TListBox* m_history = nullptr;
};
