#pragma once

// The journal item of a TRSII client session (kind 4): it brings the events of a QOR-NET unit into the
// station's event journal, as if the unit's resources had raised them here. Two dialogues:
//   list form     "J?" cursor direction [5]  ->  "J=" and records of ten fields, a record's first field
//                 "#id" being the token to go on from; "STATUT 001" when nothing more. PC, BRANT, VEXO and
//                 DORVAN units, MARDO units from release 80 (83 on a dial-up line with the network option).
//                 The first request starts from the date of the newest event of the site already here.
//   one by one    "EVEN?" -> "EVEN=" one event, acknowledged by "EVEN!" ("FJRNL?"/"FJRNL=" and "FJRNL!" for
//                 MARDO units from release 77).
// An event already in the journal (same origin date, source and state text) is not added again; the
// site's DiffQN decides whether users are told of it; with Correlation on, the QOR-NET resource it names
// takes its state. A refused token restarts the reading from the newest local event after 5 s.

#include "kernel/K2Time.h"
#include "trsii/Mess_TRSII.h"

#include <cstdint>
#include <string>
#include <string_view>

struct JrnlEventRecord;

namespace TJrnlRequest {
inline constexpr std::int32_t Oldest = 1;
inline constexpr std::int32_t ByDate = 2;
inline constexpr std::int32_t ByIndex = 3;
inline constexpr std::int32_t EventRead = 4;
inline constexpr std::int32_t EventAck = 5;
} // namespace TJrnlRequest

class TItemJrnl final : public TTrsIIItem {
public:
    static constexpr std::int32_t kRetryPoll = 5;
    static constexpr std::size_t kRecordFields = 10;

    explicit TItemJrnl(TSocketTrsII& session)
        : TTrsIIItem(session, TTrsIIKind::Journal)
    { }

    std::string DescribeRequest(std::int32_t parameter) const override;
    void Lifecycle(TTrsIILife kind) override;
    void BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag) override;
    void Answer(
        std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line) override;

    std::int32_t Received() const { return m_received; }
    const std::string& Cursor() const { return m_cursor; }
    const std::string& Direction() const { return m_direction; }
    TKernelTime NextPoll() const { return m_nextPoll; }

private:
    [[nodiscard]] bool ListForm() const;
    void ListAnswer(const std::vector<std::string>& fields, std::int32_t& parameter);
    void OneAnswer(std::string_view text, const std::vector<std::string>& fields);
    // Completes the record (diffusion, site, source, URL, groups) and adds it unless the journal holds it.
    void AddReceivedEvent(JrnlEventRecord& record, std::int32_t number, bool oneByOne, char code);

    bool m_pending = false;
    TKernelTime m_nextPoll = 0;
    std::int64_t m_lastLocalDate = 0;
    std::string m_cursor;
    std::int32_t m_received = 0;
    std::string m_direction;
};
