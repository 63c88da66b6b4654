#pragma once

// The build item of a TRSII client session (kind 2): it builds the variable list of a QOR-NET site from the
// remote unit itself, while the site's Build is set (never for an e-VIREL unit). Phases:
//   list      "RESS?" start "10" -> "RESS=" n then groups (class caption, "A", "0", caption), ten at a time,
//             until the unit answers "End" (001) or a parameter error (133); every captioned resource
//             becomes a QOR-NET variable addressed n (BRANT units: only noted, their records say more)
//   records   BRANT only: "R?" nnn for each listed resource -> "R=" n type ...: the variable's QNKind,
//             Class, exchange Kind (import only, or import and export by the type) and, for a record
//             variable, the record itself
//   traces    "TP?" n (BRANT, VEXO, DORVAN) or "TRACE?" n from 1 on -> an imported trace block "T_nnn" in the
//             site's FNCT folder, digital or analog, titled "Historical" and the unit's name for it
// then Build is cleared and the other items start their exchanges. A variable of the wrong class at a
// resource number is replaced; a block of another class under a trace's name is left as it is.

#include "trsii/Mess_TRSII.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodClass;
class TNodRessImportExport;
class TNodFnctTrace;

namespace TBuildRequest {
inline constexpr std::int32_t List = 1;
inline constexpr std::int32_t Trace = 2;
inline constexpr std::int32_t Record = 4;
} // namespace TBuildRequest

// The exchange Kind a unit's resource type gives its variable: 0 import and export, 1 import only. data is
// field 6 of the record as bytes (hexadecimal pairs read).
std::uint8_t BrantKindOfType(std::int32_t type, std::string_view data);

class TItemBuildBrant final : public TTrsIIItem {
public:
    static constexpr std::int32_t kResourceMax = 999;
    static constexpr std::int32_t kTraceMax = 99;
    static constexpr std::int32_t kListCount = 10;

    enum class TPhase : std::uint8_t {
        Start = 0,
        List = 1,
        ListDone = 2,
        Records = 3,
        RecordsDone = 4,
        Traces = 5,
        Finished = 6,
    };

    explicit TItemBuildBrant(TSocketTrsII& session)
        : TTrsIIItem(session, TTrsIIKind::Build)
    { }

    std::string DescribeRequest(std::int32_t parameter) const override;
    void Lifecycle(TTrsIILife kind) override;
    void BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag) override;
    void Answer(
        std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line) override;

    TPhase Phase() const { return m_phase; }
    [[nodiscard]] bool Present(std::int32_t number) const
    {
        return number >= 0 && number <= kResourceMax && m_present.test(static_cast<std::size_t>(number));
    }

    // The QOR-NET variable of the site at the resource number, kept or made anew; nil without resource
    // folder or QOR-NET site.
    TNodRessImportExport* CreateVariable(std::string_view numberText, std::string_view caption, bool cmdActif);
    // The block of that class and name in the site's FNCT folder, found or made and started; nil when a node
    // of another class has the name.
    TNodFnctTrace* CreateTraceBlock(const TNodClass& cls, std::string_view name, std::string_view caption);

private:
    [[nodiscard]] bool Active() const;
    [[nodiscard]] bool Brant() const;
    void ListAnswer(const std::vector<std::string>& fields, bool& keep);
    void RecordAnswer(const std::vector<std::string>& fields, std::string_view line);
    void TraceAnswer(const std::vector<std::string>& fields);

    std::int32_t m_trace = 0;
    std::int32_t m_listStart = 0;
    std::int32_t m_record = -1;
    bool m_repeat = false;
    std::bitset<kResourceMax + 1> m_present;
    TPhase m_phase = TPhase::Start;
};
