#pragma once

// The unit's system form (":System"): identity, passwords changed with a confirmation, the unit's clock
// (whose offset from the PC's the planning grid reads) and its synchronisation with the PC's, summer time and
// time zone, versions, the counts of its channels by kind, and its phone number.
//
// A new password is asked a second time, masked, when the operator leaves its edit; two different texts
// bring the old one back. A unit clock that does not read as DD/MM/YYYY HH:MM:SS leaves the offset as it
// was, and a typed clock that does not read so is refused.

#include "windows/WFormUnit.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The kernel time of a unit clock text "DD/MM/YYYY HH:MM:SS"; none when it does not read so exactly.
[[nodiscard]] std::optional<std::int64_t> UnitClockSeconds(std::string_view text);
// The time-zone items "-13H" to "+12H".
[[nodiscard]] std::vector<std::string> TimeZoneTexts();
// The counts of the channels below a node by the first two letters of their names (DI, DO, AI, AO).
[[nodiscard]] std::array<int, 4> ChannelCounts(TNod* io);

class TWFormSystem : public TWFormUnit {
public:
    TWFormSystem(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void NodeToControls() override;
    void ControlsToNode() override;
    // The local time the offset is taken from (a test sets it; by default the PC's).
    void SetLocalTime(std::int64_t seconds) { m_localTime = seconds; }
    [[nodiscard]] std::optional<std::int32_t> ClockOffset() const { return m_offset; }
    [[nodiscard]] TLabel* ChannelLabel(int kind) const { return m_channels.at(static_cast<std::size_t>(kind)); }

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;

private:
    void ConfirmPassword(ParamRow& row);
    [[nodiscard]] std::int64_t LocalNow() const;
    std::map<std::string, std::string> m_loadedPasswords; // by the row's path
    std::map<const ParamRow*, TLabel*> m_seasons;
    std::array<TLabel*, 4> m_channels {};
    std::optional<std::int32_t> m_offset;
    std::string m_refusedClock;
    std::int64_t m_localTime = -1;
};
