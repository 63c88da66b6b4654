#pragma once

// The form of the unit's traces (multi, digital, real and integer analogue): the trace's input, capacity,
// sampling and triggers, and its diffusion directions, beside two boxes of live values (the trace's state,
// input, oldest and newest steps; the last step sent in each direction).

#include "windows/WFormUnit.h"

#include <string>
#include <vector>

class TWFormTrace : public TWFormUnit {
public:
    TWFormTrace(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void NodeToControls() override;

    // The value labels of the two boxes: state, input, oldest, newest; then direction 1 and 2.
    [[nodiscard]] TLabel& InfoValue(int line) { return *m_values.at(static_cast<std::size_t>(line)); }
    [[nodiscard]] TGroupBox* InformationBox() const { return m_information; }
    [[nodiscard]] TGroupBox* SentBox() const { return m_sent; }

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;

private:
    TGroupBox* m_information = nullptr;
    TGroupBox* m_sent = nullptr;
    std::vector<TLabel*> m_values;
};
