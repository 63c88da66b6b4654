#pragma once

// The start item of every TRSII client session (kind 1): it identifies the remote unit ("IDENT?"), adopts
// the import/export site that stands for it when the session has none, sends the site's password
// ("ACCES"), and, when the tele-site keeps the unit's clock (DateSyncro), compares the unit's date and
// time with the station's at the start and every hour ("DATE?"/"TIME?", or "D?" for BRANT and VEXO units)
// and writes them when they are 60 s or more apart. The session counts as started once the password is
// accepted. The item never ends by itself: it lives as long as its session.

#include "kernel/K2Time.h"
#include "trsii/Mess_TRSII.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The requests of the start item, by their queue parameter.
namespace TStartRequest {
inline constexpr std::int32_t Ident = 1;
inline constexpr std::int32_t Ref = 2;
inline constexpr std::int32_t Acces = 3;
inline constexpr std::int32_t DateRead = 4;
inline constexpr std::int32_t DateWrite = 5;
inline constexpr std::int32_t TimeRead = 6;
inline constexpr std::int32_t TimeWrite = 7;
inline constexpr std::int32_t Spaces = 8;
inline constexpr std::int32_t Cancel = 9;
} // namespace TStartRequest

class TItemStart final : public TTrsIIItem {
public:
    static constexpr std::int32_t kClockPeriod = 3600;
    static constexpr std::int32_t kClockTolerance = 60;

    explicit TItemStart(TSocketTrsII& session)
        : TTrsIIItem(session, TTrsIIKind::Start)
    { }

    std::string DescribeRequest(std::int32_t parameter) const override;
    void Lifecycle(TTrsIILife kind) override;
    void BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag) override;
    void Answer(
        std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line) override;

    // The local time of the next clock comparison; 0 when the clock is not kept.
    TKernelTime NextClockCheck() const { return m_nextClock; }

private:
    // BRANT (7) and VEXO (9) units read and write their date and time in one request.
    [[nodiscard]] bool DateAndTimeTogether() const;
    void Identified(const std::vector<std::string>& fields);

    bool m_started = false;
    TKernelTime m_nextClock = 0;
};
