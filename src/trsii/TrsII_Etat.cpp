/*
 * Exchanges states, records and plannings of a QOR-NET site's variables with the unit, one request
 * at a time. Tick picks a variable's pending export or import, or failing that a summary of the
 * next block of numbers, and sets m_busy; BuildRequest words the question, and Answer applies the
 * reply and clears m_busy when the exchange is over. Between these calls the variable is known by
 * its path in m_path, not by a pointer, because it may be removed meanwhile. The sequence taken
 * with a request goes back with its result, so an edit made in between stays pending.
 */
#include "trsii/TrsII_Etat.h"

#include "exchange/Ress_IE.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/Ress_QNPA.h"
#include "trsii/Ress_QNR.h"

#include <algorithm>
#include <climits>

namespace {

constexpr std::size_t kKindStates = 4;

// Variables hold several values in one text with "|" between them; on the line each is a field of
// its own: "000|001" goes out as two fields.
std::string PipesAsTabs(std::string_view text) { return StrReplaceChar(text, '|', '\t'); }

// The unit refused the exchange (access, syntax, command, parameter, or an error of its own): asked again
// it would refuse again, so the variable's request is dropped (its error stays until the next success)
// rather than sent again and again ahead of every summary. Busy and unanswered exchanges are tried again.
bool RefusedByUnit(std::uint8_t error) { return error == 3 || error == 8 || error == 9; }

// Also reached with error 0, when a successful code brings no usable answer: that counts as a
// failed import, but the request is not dropped.
void FailImport(TNodRessImportExport& variable, std::uint8_t error, std::uint16_t seq)
{
    (void)variable.ImportError();
    variable.SetImportErrorCode(error);
    if (RefusedByUnit(error)) variable.DropImport(seq);
}

} // namespace

// Groups the unit's answer codes into the error numbers kept on a variable, 0 being success. A
// code without a case gives 9, which RefusedByUnit counts as a refusal, so an unlisted code drops
// the request instead of repeating it.
std::uint8_t TrsIIErrorCode(std::uint8_t answerCode)
{
    switch (answerCode) {
    case TTrsIICode::Data:
    case TTrsIICode::Ok:
    case TTrsIICode::End:
    case TTrsIICode::Status134:
        return 0;
    case TTrsIICode::Busy:
    case TTrsIICode::Status005:
        return 1;
    case TTrsIICode::Refused:
        return 3;
    case TTrsIICode::NoAnswer:
        return 6;
    case TTrsIICode::Status128:
    case TTrsIICode::Syntax:
    case TTrsIICode::Command:
    case TTrsIICode::Parameter:
    case TTrsIICode::Status137:
    case TTrsIICode::Status141:
        return 8;
    default:
        return 9;
    }
}

std::string TItemEtat::DescribeRequest(std::int32_t parameter) const
{
    switch (parameter) {
    case TEtatRequest::StateWrite:
        return "ETAT Export";
    case TEtatRequest::StateRead:
        return "ETAT Import";
    case TEtatRequest::Summary:
        return "ETAT Scan";
    case TEtatRequest::Command:
        return "Cmd Ress TrsII";
    case TEtatRequest::RecordRead:
        return "R Read";
    case TEtatRequest::RecordWrite:
        return "R Write";
    case TEtatRequest::PlanningRead:
        return "PA Read";
    case TEtatRequest::PlanningWrite:
        return "PA Write";
    default:
        return "??? Code" + std::to_string(parameter);
    }
}

// Waits for Build to be cleared, which TItemBuildBrant does at its end, so the two items do not
// question the unit at the same time.
bool TItemEtat::Acts() const
{
    TNodRessIESite* site = Site();
    return site != nullptr && site->As<TNodRessIESiteQN>() != nullptr && !site->Build() && Session().Started();
}

// Looks the variable up again by path at each use; nil when it has been removed or its path has
// changed, so callers must test it. The walk has no early exit, and the first match is kept.
TNodRessImportExport* TItemEtat::Variable() const
{
    TNodRessIESite* site = Site();
    if (site == nullptr || m_path.empty()) return nullptr;
    TNodRessImportExport* found = nullptr;
    site->ForEachVariable([&](TNodRessImportExport& variable) {
        if (found == nullptr && variable.GetRootPath() == m_path) found = &variable;
    });
    return found;
}

std::int32_t TItemEtat::ResourceNumber(const TNodRessImportExport& variable) const
{
    auto* address = const_cast<TNodRessImportExport&>(variable).AddressProp();
    auto* qn = address != nullptr ? address->As<TNodPropIEAddressQN>() : nullptr;
    return qn != nullptr ? qn->Address() : 0;
}

void TItemEtat::Lifecycle(TTrsIILife kind)
{
    switch (kind) {
    case TTrsIILife::Start:
        m_lowest = 0;
        m_highest = -1;
        m_path.clear();
        m_busy = false;
        m_exportSeq = 0;
        m_exportText.clear();
        // Starting with m_last below m_next looks like a finished sweep, and m_highest below 0
        // like an unknown range, so the first summary computes the range and begins at its lowest
        // number.
        m_next = -1;
        m_last = -2;
        TimerSet(m_poll, 1);
        return;
    case TTrsIILife::Step:
        Tick();
        return;
    case TTrsIILife::Closing:
        return;
    }
}

// When no variable has a valid address, the range stays inverted (INT_MAX to -1); Tick then sends
// no summary and computes it again at a later poll.
void TItemEtat::ComputeRange()
{
    m_lowest = INT_MAX;
    m_highest = -1;
    TNodRessIESite* site = Site();
    if (site == nullptr) return;
    // Every address below the site counts, the TRSII command variables' too: they name resources as well.
    site->ForEachVariable([&](TNodRessImportExport& variable) {
        TNodPropIEAddress* address = variable.AddressProp();
        auto* qn = address != nullptr ? address->As<TNodPropIEAddressQN>() : nullptr;
        if (qn == nullptr || qn->Address() < 0 || qn->Address() > TNodPropIEAddressQN::kAddressMax) return;
        m_lowest = std::min<std::int32_t>(m_lowest, qn->Address());
        m_highest = std::max<std::int32_t>(m_highest, qn->Address());
    });
}

void TItemEtat::Tick()
{
    if (!Acts()) return;
    // A request the session dropped (its third failure) leaves the item free again.
    if (m_busy && !HasRequest()) m_busy = false;
    if (!m_busy) {
        if (TNodRessImportExport* variable = NextVariable()) {
            std::int32_t request = 0;
            if (variable->ExportPending()) {
                std::uint16_t pending = 0;
                (void)variable->ExportPending(pending);
                // The order matters for a planning: GetExportRequest puts it back to January, and
                // GetExportAsText then takes that month's text. When the variable has nothing to
                // write, as a record of kind 0, the export is acknowledged unsent; otherwise it
                // would stay pending and be picked again.
                if (variable->GetExportRequest(request)) {
                    m_path = variable->GetRootPath();
                    m_busy = true;
                    m_dayOffset = 0;
                    Request(request, true);
                    (void)variable->GetExportAsText(m_exportText, kTextMax, m_exportSeq);
                } else {
                    (void)variable->ExportAcknowledged(pending);
                }
            } else if (variable->ImportPending(m_importSeq)) {
                // A variable that cannot be read has its import completed at once, for the same
                // reason.
                if (variable->GetImportRequest(request)) {
                    m_path = variable->GetRootPath();
                    m_busy = true;
                    Request(request, true);
                } else {
                    (void)variable->Imported(m_importSeq);
                }
            }
        }
    }
    if (m_busy) return;
    // A dial-up session does not wait for the timer between summaries.
    if (!Session().DialUp() && !TimerExpired(m_poll)) return;
    if (KindFinished(kKindStates)) return;
    if (m_highest < 0) ComputeRange();
    if (m_highest < m_lowest) return;
    // The previous sweep has passed its last number, so a new one starts at the bottom of the
    // range.
    if (m_last < m_next) {
        m_next = m_lowest;
        m_last = m_highest;
    }
    m_path.clear();
    m_busy = true;
    Request(TEtatRequest::Summary, false);
}

void TItemEtat::BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag)
{
    TNodRessImportExport* variable = parameter == TEtatRequest::Summary ? nullptr : Variable();
    if (parameter != TEtatRequest::Summary && variable == nullptr) {
        // The variable went while its request waited.
        m_busy = false;
        return;
    }
    const std::string n = variable != nullptr ? std::to_string(ResourceNumber(*variable)) : std::string();
    auto* address = variable != nullptr && variable->AddressProp() != nullptr
        ? variable->AddressProp()->As<TNodPropIEAddressQN>()
        : nullptr;
    const bool actif = address != nullptr && address->CmdActif();
    switch (parameter) {
    case TEtatRequest::StateWrite:
        if (actif) {
            // A text beginning with A or a counts as on, besides what StrToBool accepts; the rest
            // is sent as "I".
            const bool on = !m_exportText.empty() && (m_exportText[0] == 'A' || m_exportText[0] == 'a');
            buffer.AddStr("ACTIF!");
            buffer.AddTabStr(n);
            buffer.AddTabStr(on || StrToBool(m_exportText) ? "A" : "I");
        } else {
            buffer.AddStr("ETAT!");
            buffer.AddTabStr(n);
            buffer.AddTabStr(m_exportText);
        }
        flag = 100;
        return;
    case TEtatRequest::StateRead:
        buffer.AddStr(actif ? "ACTIF?" : "ETAT?");
        buffer.AddTabStr(n);
        flag = 100;
        return;
    case TEtatRequest::Summary: {
        auto* qorNet = Site() != nullptr ? Site()->As<TNodRessIESiteQN>() : nullptr;
        const std::int32_t most = qorNet != nullptr ? qorNet->MaxReadRess() : 20;
        // A sweep over 5 to 47 with 20 at most asks for 5 (20 numbers), 25 (20) and 45 (3). The
        // limits keep the count at 1 or more, even if the site's maximum is 0.
        const std::int32_t count = std::clamp(m_last - m_next + 1, 1, std::max(most, 1));
        buffer.AddStr("ETAT?");
        buffer.AddTabStr(std::to_string(m_next));
        buffer.AddTabStr(std::to_string(count));
        flag = 20 * count + 12;
        return;
    }
    case TEtatRequest::Command:
        // The variable's text is the whole command: "TP?|3" is sent as TP?, a TAB and 3. An empty
        // text writes nothing.
        if (!m_exportText.empty()) buffer.AddStr(PipesAsTabs(m_exportText));
        flag = 200;
        return;
    case TEtatRequest::RecordRead:
        buffer.AddStr("R?");
        buffer.AddTabStr(n);
        flag = 100;
        return;
    case TEtatRequest::RecordWrite:
        buffer.AddStr("R!");
        buffer.AddTabStr(n);
        buffer.AddTabStr(PipesAsTabs(m_exportText));
        flag = 100;
        return;
    case TEtatRequest::PlanningRead:
        buffer.AddStr("PA?");
        buffer.AddTabStr(n);
        buffer.AddTabStr("#0");
        flag = 1588;
        return;
    case TEtatRequest::PlanningWrite:
        buffer.AddStr("PA!");
        buffer.AddTabStr(n);
        // Days since January 1st: "#0" for January, "#31" for February, then "#59" or, in a leap
        // year, "#60" for March.
        buffer.AddTabStr("#" + std::to_string(m_dayOffset));
        buffer.AddTabStr(PipesAsTabs(m_exportText));
        flag = 10;
        return;
    default:
        m_busy = false;
        return;
    }
}

// A QOR-NET variable takes the code letter and the whole value text. For others the value is what
// follows the last colon ("T:21.5" gives "21.5"). With no colon, or nothing after it, the code
// decides: '.' is 0, A or P in either case is 1, and another code leaves the last eight characters
// of the text ("1234567890" gives "34567890").
void TItemEtat::ApplyState(
    TNodRessImportExport& variable, std::string_view codeText, std::string_view valueText, std::uint16_t importSeq)
{
    std::string value;
    if (auto* qorNet = variable.As<TNodRessIEQorNet>()) {
        if (!codeText.empty()) qorNet->SetQNCode(codeText[0]);
        value = std::string(valueText);
    } else {
        const std::size_t colon = valueText.rfind(':');
        if (colon != std::string_view::npos && colon + 1 < valueText.size()) {
            value = std::string(valueText.substr(colon + 1));
        } else {
            const char c = codeText.empty() ? '\0' : codeText[0];
            if (c == '.')
                value = "0";
            else if (c == 'A' || c == 'P' || c == 'a' || c == 'p')
                value = "1";
            else
                value = std::string(valueText.substr(valueText.size() > 8 ? valueText.size() - 8 : 0));
        }
    }
    (void)variable.SetImportedFromString(value, importSeq);
}

// Closes a state, record or failed planning write. m_busy is released before the null test, so a
// variable removed meanwhile does not hold up the item. Busy or no answer leaves the export
// pending for another try; a refusal drops it.
void TItemEtat::EndWrite(TNodRessImportExport* variable, std::uint8_t code)
{
    m_busy = false;
    if (variable == nullptr) return;
    const std::uint8_t error = TrsIIErrorCode(code);
    if (error != 0)
        (void)variable->ExportError();
    else
        (void)variable->ExportAcknowledged(m_exportSeq);
    variable->SetExportErrorCode(error);
    if (RefusedByUnit(error)) variable->DropExport(m_exportSeq);
    // Read back what the unit now holds, whether the write went or not.
    variable->RequestImport();
}

void TItemEtat::Answer(
    std::string_view /*text*/, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line)
{
    const bool data = code == TTrsIICode::Data;
    const std::uint8_t error = TrsIIErrorCode(code);
    const std::vector<std::string> fields = TrsIIFields(line);
    const auto field = [&](std::size_t n) { return n >= 1 && n - 1 < fields.size() ? fields[n - 1] : std::string(); };
    TNodRessImportExport* variable = parameter == TEtatRequest::Summary ? nullptr : Variable();
    switch (parameter) {
    case TEtatRequest::StateWrite:
    case TEtatRequest::RecordWrite:
        EndWrite(variable, code);
        return;
    case TEtatRequest::StateRead:
        m_busy = false;
        if (variable == nullptr) return;
        if (data) {
            SetKindState(kKindStates, 2);
            ApplyState(*variable, field(3), field(4), m_importSeq);
        } else {
            FailImport(*variable, error, m_importSeq);
        }
        return;
    case TEtatRequest::Summary: {
        // A parameter error ends this request, and no answer leaves keep as the session set it.
        // After other codes keep asks again, with m_next unmoved and therefore for the same
        // numbers.
        if (!data) {
            if (code == TTrsIICode::Parameter)
                keep = false;
            else if (code != TTrsIICode::NoAnswer)
                keep = true;
        } else {
            auto* qorNet = Site() != nullptr ? Site()->As<TNodRessIESiteQN>() : nullptr;
            // One walk of the site for the whole answer, not one a resource.
            const std::vector<TNodRessImportExport*> byNumber
                = qorNet != nullptr ? qorNet->VariablesByResourceNumber() : std::vector<TNodRessImportExport*>();
            std::int32_t i = StrToIntS(field(2));
            // Code and value alternate from field 3 on: with field 2 = 10, fields 3 and 4 belong
            // to resource 10, fields 5 and 6 to 11. A code without its value at the end is
            // ignored.
            for (std::size_t f = 3; f + 1 <= fields.size() && i <= TNodPropIEAddressQN::kAddressMax; f += 2, ++i) {
                if (i >= 0 && static_cast<std::size_t>(i) < byNumber.size()) {
                    if (TNodRessImportExport* found = byNumber[static_cast<std::size_t>(i)]) {
                        // With the variable's own sequence, the summary also answers a read it was
                        // waiting for.
                        std::uint16_t seq = 0;
                        (void)found->ImportPending(seq);
                        ApplyState(*found, field(f), field(f + 1), seq);
                    }
                }
                // Numbers without a variable count too, and the maximum stops an answer that
                // starts lower from sending the sweep backwards.
                m_next = std::max(m_next, i + 1);
            }
            keep = false;
        }
        TNodRessIESite* site = Site();
        const bool building = site != nullptr && site->Build();
        const bool unfinished = m_next <= m_last;
        const bool synchro = site != nullptr && site->Synchro();
        // State 3 is set only by an answer that completes the sweep while neither Build nor
        // Synchro is on; until then it is 2, and the shorter of the two decisions below,
        // kUnfinishedPoll, applies to an unfinished sweep.
        if (data) SetKindState(kKindStates, building || unfinished || synchro ? 2 : 3);
        if (!keep) {
            m_busy = false;
            TimerSet(
                m_poll, building || unfinished ? kUnfinishedPoll : Session().ConnexionCycle(TTrsIICnxProp::EtatCycle));
        }
        return;
    }
    case TEtatRequest::Command:
        m_busy = false;
        if (variable == nullptr) return;
        if (error != 0) {
            (void)variable->ExportError();
            if (RefusedByUnit(error)) variable->DropExport(m_exportSeq);
        } else {
            (void)variable->ExportAcknowledged(m_exportSeq);
            // The reply itself becomes the variable's value, so no read is requested as EndWrite
            // does. TP=, TAB, 3, TAB is stored as "TP=|3".
            if (!line.empty()) {
                std::uint16_t seq = 0;
                (void)variable->ImportPending(seq);
                // The TAB ahead of the check character frames the line: it is no field of the answer.
                std::string_view body = line;
                if (!body.empty() && body.back() == '\t') body.remove_suffix(1);
                const std::string answer = StrReplaceChar(body.substr(0, 255), '\t', '|');
                (void)variable->SetImportedFromString(answer, seq);
            }
        }
        variable->SetExportErrorCode(error);
        return;
    case TEtatRequest::RecordRead:
    case TEtatRequest::PlanningRead: {
        m_busy = false;
        if (variable == nullptr) return;
        auto* record = variable->As<TNodRessQNR>();
        auto* planning = variable->As<TNodRessQNPA>();
        // The request must match the variable's class as well, since another class may now stand
        // at the path. The parser's result is not needed: both parsers complete the import with
        // m_importSeq whatever the line holds.
        if (error == 0 && !line.empty() && record != nullptr && parameter == TEtatRequest::RecordRead) {
            (void)record->ParseRecord(line, m_importSeq);
            variable->SetImportErrorCode(0);
        } else if (error == 0 && !line.empty() && planning != nullptr && parameter == TEtatRequest::PlanningRead) {
            (void)planning->ParsePlanning(line, m_importSeq);
            variable->SetImportErrorCode(0);
        } else {
            FailImport(*variable, error, m_importSeq);
        }
        return;
    }
    case TEtatRequest::PlanningWrite: {
        auto* planning = variable != nullptr ? variable->As<TNodRessQNPA>() : nullptr;
        if (code == TTrsIICode::Ok && planning != nullptr) {
            // The month is taken: the next one follows, its first day counted from January 1st.
            m_dayOffset += planning->NextMonth();
            // The next month is read from the planning as it is now, but its sequence goes to a
            // local: m_exportSeq must keep the one taken with January.
            std::uint16_t current = 0;
            (void)planning->GetExportAsText(m_exportText, kTextMax, current);
            // The counter reads 13 once December has been accepted; up to 12, keep sends the month
            // just loaded.
            if (planning->MonthCounter() <= TNodRessQNPA::kMonths) {
                keep = true;
                return;
            }
            // The year as it was when the write began is acknowledged, not an edit made meanwhile: that one
            // stays pending and is written again.
            m_busy = false;
            (void)variable->ExportAcknowledged(m_exportSeq);
            variable->RequestImport();
            return;
        }
        // While the session keeps the request, the same month stays loaded with its offset. Once
        // it gives up, EndWrite closes the write, and a later one starts over from January.
        if (!keep) EndWrite(variable, code);
        return;
    }
    default:
        m_busy = false;
        return;
    }
}
