#pragma once

// The form of one I/O card of the unit (a child of ":IO"): no fixed table, its rows are made from the card's
// channels when the form is built, one line per channel grouped by kind (digital inputs "DI", digital
// outputs "DO", analogue inputs "AI", analogue outputs "AO", channel folders walked first), each with the
// channel's own settings beside it: fast mode and integration time of a digital input, command link of a
// digital output, activation, input mode, offset, acquisition cycle and sensor power delay of an analogue
// input (the last two on the channel's folder from version 2.01.00 on).
//
// Row ids: the kind's base times 1000, plus ten times the channel's index among its kind, plus the part of
// the line (0 the channel, then its settings), so that a card of any size keeps every id apart.

#include "windows/WFormUnit.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TIoKind : std::uint8_t {
    DigitalIn = 1, // "DI"
    DigitalOut = 2, // "DO"
    AnalogIn = 3, // "AI"
    AnalogOut = 4, // "AO"
    AnalogFolder = 5, // a folder of analogue inputs: its acquisition line
    DigitalFolder = 6, // a folder of digital inputs: its acquisition line
};
// The parts of a line, added to its channel's id.
enum class TIoPart : std::uint8_t {
    Channel = 0,
    Speed = 1, // DI
    Delay = 3, // DI, shown while Speed is ticked
    Link = 1, // DO
    Enabled = 1, // AI
    Mode = 2,
    Offset = 3,
    TimeAcq = 4, // AI of units before 2.01.00, and folders
    PowerDelay = 5,
};
[[nodiscard]] constexpr std::uint32_t IoRowId(TIoKind kind, std::uint32_t index, TIoPart part)
{
    return static_cast<std::uint32_t>(kind) * 100000U + 10U * index + static_cast<std::uint32_t>(part);
}

class TWFormIO : public TWFormUnit {
public:
    TWFormIO(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node, std::string className,
        TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    void RowChanged(ParamRow& row) override;
    void NodeToControls() override;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;

private:
    struct TWalk;
    void Walk(TNod& folder, TWalk& walk);
    void ShowIntegration(std::uint32_t channelId);
    // Moves an extra row beside its channel: its caption label at the cursor, its control after it.
    void PlaceBeside(ParamRow& row, int gapBefore, int controlGap, int lineY);
    bool m_version2 = true;
    int m_lineY = 0;
    int m_cursor = 0;
    int m_valueLeft = 0;
    bool m_syncing = false;
};
