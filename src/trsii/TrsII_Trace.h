#pragma once

// The trace item of a TRSII client session (kind 5): it copies the recorded histories of a remote unit into
// the site's imported trace blocks. The blocks are the children "T_001" .. "T_099" of the site's FNCT
// folder; the block "T_<n>" receives the unit's trace n. A pass asks every existing block once, in number
// order, then waits the connection's TraceCycle (10 s without a connection).
//
// The request depends on the unit:
//   PC, MARDO and the others   "TRACE?" nnn                           answered "TRACE=" (minute/second form)
//   BRANT, a trace file with records   "T?" nnn (last index + 1)      answered "T=" / "TC=" (dated form)
//   DORVAN                     "T?" nnn "" newest-date                (dated form)
//   BRANT without records, VEXO  "T?" nnn "200" newest-date           (dated form)
// Only records later than the newest one of the block's file (and, in the dated form, not after the
// answer's reference date) are stored, so an answer that comes twice stores nothing twice. A dated answer
// with step 0 and 200 records or more is asked again at once from the new newest record.

#include "kernel/K2Time.h"
#include "trsii/Mess_TRSII.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNod;
class TNodFnctTraceIE;

namespace TTraceRequest {
inline constexpr std::int32_t Read = 1;
} // namespace TTraceRequest

class TItemTrace final : public TTrsIIItem {
public:
    static constexpr std::int32_t kNumberMax = 99;
    // A dated answer of step 0 with at least this many records goes on from its newest record.
    static constexpr std::size_t kDatedFull = 200;

    explicit TItemTrace(TSocketTrsII& session)
        : TTrsIIItem(session, TTrsIIKind::Trace)
    { }

    std::string DescribeRequest(std::int32_t parameter) const override;
    void Lifecycle(TTrsIILife kind) override;
    void BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag) override;
    void Answer(
        std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line) override;

    // The imported trace block "T_" and the number on three digits of the site's FNCT folder; nil when the
    // site has no such folder or block.
    TNodFnctTraceIE* FindTrace(std::int32_t number) const;

    std::int32_t Number() const { return m_number; }
    TKernelTime NextPoll() const { return m_nextPoll; }
    const std::string& Path() const { return m_path; }

private:
    TNod* FnctFolder() const;
    // The "TRACE=" form: step in seconds (five characters in field 5) or minutes, then consecutive samples.
    void MinuteForm(const std::vector<std::string>& fields);
    // The "T=" / "TC=" form: records back from the reference date, newest first; true when the answer was
    // full (step 0, kDatedFull records or more).
    [[nodiscard]] bool DatedForm(const std::vector<std::string>& fields);

    std::int32_t m_number = 0;
    TKernelTime m_nextPoll = 0;
    std::string m_path;
    bool m_pending = false;
};
