#pragma once

// The state item of a TRSII client session (kind 3): it keeps the import/export variables of a QOR-NET site
// in step with the remote unit. Each pending export (a state "ETAT!"/"ACTIF!", a record "R!", a yearly
// planning "PA!" month by month, a free command line) and each asked import ("ETAT?"/"ACTIF?", "R?", "PA?")
// goes as a request of its own, at the front of the queue; between them the item reads the states of every
// addressed resource in summary requests ("ETAT?" first-number count), from the lowest number to the
// highest in blocks of at most the site's MaxReadRess, pass after pass: an unfinished pass goes on after
// 1 s, a finished one waits the connection's EtatCycle (10 s by default). It acts only on a QOR-NET site
// whose variable list is built (Build off), once the session is started.
//
// Every failed single exchange marks an import or export error on its variable with the code of the
// answer (TrsIIErrorCode); a failed write still reads the value back.

#include "trsii/Mess_TRSII.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodRessImportExport;

// The requests of the state item, by their queue parameter (a variable class names its own through
// GetImportRequest and GetExportRequest).
namespace TEtatRequest {
inline constexpr std::int32_t StateWrite = 1;
inline constexpr std::int32_t StateRead = 2;
inline constexpr std::int32_t Summary = 3;
inline constexpr std::int32_t Command = 4;
inline constexpr std::int32_t RecordRead = 5;
inline constexpr std::int32_t RecordWrite = 6;
inline constexpr std::int32_t PlanningRead = 7;
inline constexpr std::int32_t PlanningWrite = 8;
} // namespace TEtatRequest

// The import or export error code a variable keeps for an answer code: 0 none; 1 busy; 3 access refused;
// 6 no answer; 8 refused by the unit (syntax, command, parameter, token); 9 any other.
std::uint8_t TrsIIErrorCode(std::uint8_t answerCode);

class TItemEtat final : public TTrsIIItem {
public:
    static constexpr std::size_t kTextMax = 255;
    static constexpr std::int32_t kUnfinishedPoll = 1;

    explicit TItemEtat(TSocketTrsII& session)
        : TTrsIIItem(session, TTrsIIKind::State)
    { }

    std::string DescribeRequest(std::int32_t parameter) const override;
    void Lifecycle(TTrsIILife kind) override;
    void BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag) override;
    void Answer(
        std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line) override;

    // A state answer (code text, value text) given to a variable: a QOR-NET resource takes the code and the
    // text as it stands; any other variable the part after the last colon, or "0" for the code '.', "1" for
    // 'A', 'P', 'a', 'p', else the last eight characters of the text.
    static void ApplyState(
        TNodRessImportExport& variable, std::string_view codeText, std::string_view valueText, std::uint16_t importSeq);

    [[nodiscard]] bool Busy() const { return m_busy; }
    std::int32_t NextNumber() const { return m_next; }
    std::int32_t LastNumber() const { return m_last; }

private:
    [[nodiscard]] bool Acts() const;
    TNodRessImportExport* Variable() const;
    void Tick();
    void ComputeRange();
    void EndWrite(TNodRessImportExport* variable, std::uint8_t code);
    std::int32_t ResourceNumber(const TNodRessImportExport& variable) const;

    std::int32_t m_lowest = 0;
    std::int32_t m_highest = -1;
    std::string m_path;
    bool m_busy = false;
    std::int32_t m_dayOffset = 0;
    std::uint16_t m_exportSeq = 0;
    std::string m_exportText;
    std::uint16_t m_importSeq = 0;
    std::int32_t m_next = -1;
    std::int32_t m_last = -2;
    std::int32_t m_poll = 0;
};
