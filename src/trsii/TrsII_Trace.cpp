/*
 * Polls the imported trace blocks of one site and stores the samples the unit sends back.
 * Lifecycle picks the next block number and raises one request at a time, BuildRequest writes it
 * from the block as it then stands, and Answer hands the split reply to MinuteForm or DatedForm,
 * which add samples to the block. m_number, m_pending and m_nextPoll carry the pass from one call
 * to the next: Step moves on only when no request is pending and the poll time has come. Both
 * parsers store only dates later than the block's newest sample, so records must be handed over
 * oldest first.
 */
#include "trsii/TrsII_Trace.h"

#include "exchange/Ress_IE.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "trace/Fnct_Trace.h"
#include "trsii/Ress_IEQorNet.h"

#include <algorithm>

namespace {

constexpr std::size_t kKindTraces = 2;

std::string ThreeDigits(std::int32_t number) { return IntToStrZero(number, 3); }

// An index outside the list gives an empty string, so the parsers can ask for a field that a short
// answer lacks.
std::string Field(const std::vector<std::string>& fields, std::size_t n) // 1-based
{
    return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string();
}

// Day, month, year, hour, minute, second from six fields (the second absent: 0); -1 when a field is not a
// number or the date is not a real one.
TKernelTime FieldsDate(const std::vector<std::string>& fields, std::size_t first, bool withSeconds)
{
    int parts[6] = {};
    for (std::size_t i = 0; i < (withSeconds ? 6u : 5u); ++i) {
        const std::string text = StrTrim(Field(fields, first + i));
        // Digits only, so a sign fails, and at most four of them, which keeps stoi within the
        // range of int.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 4) return -1;
        parts[i] = std::stoi(text);
    }
    const int day = parts[0], month = parts[1], year = parts[2];
    // Years 0 to 59 and 2000 to 2059 pass; 60 or 1999 gives -1. The month is checked first because
    // DaysInMonth is then asked about it.
    if (month < 1 || month > 12 || day < 1 || year > 2059 || (year > 59 && year < 2000)) return -1;
    if (day > DaysInMonth(year, month) || parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return -1;
    return PartsToSeconds(year, month, day, parts[3], parts[4], parts[5], 0);
}

// Sets the recording step of the block's file when it differs.
void TakeStep(TNodFnctTraceIE& block, std::int64_t step)
{
    // The upper bound keeps the cast to 32 bits below from changing the step.
    if (block.Trace() == nullptr || step < 0 || step > 0x7FFFFFFF) return;
    TraceHeader header;
    // A header that cannot be read does not stop the change: the period is then set without a
    // comparison.
    if (TraceFileReadHeader(block.Trace()->GetPath(), header) && header.Period() == step) return;
    block.SetPeriod(static_cast<std::uint32_t>(step));
}

} // namespace

std::string TItemTrace::DescribeRequest(std::int32_t parameter) const
{
    if (parameter == TTraceRequest::Read) return "T Read";
    return "??? Code" + std::to_string(parameter);
}

TNod* TItemTrace::FnctFolder() const
{
    TNodRessIESite* site = Site();
    return site != nullptr ? site->ChildById(TRessProp::FNCT) : nullptr;
}

TNodFnctTraceIE* TItemTrace::FindTrace(std::int32_t number) const
{
    TNod* folder = FnctFolder();
    // The range is checked before the name is built, so 7 looks for "T_007" and 0 or 100 finds
    // nothing.
    if (folder == nullptr || number < 1 || number > kNumberMax) return nullptr;
    TNod* child = folder->ChildByName("T_" + ThreeDigits(number));
    return child != nullptr ? child->As<TNodFnctTraceIE>() : nullptr;
}

void TItemTrace::Lifecycle(TTrsIILife kind)
{
    switch (kind) {
    case TTrsIILife::Start:
        m_number = 0;
        // With the poll time set to now, the first Step does not wait a cycle.
        m_nextPoll = NowLocal();
        m_pending = false;
        return;
    case TTrsIILife::Step: {
        TNodRessIESite* site = Site();
        if (site == nullptr || site->Build() || !Session().Started()) return;
        // A request the session dropped (its third failure) leaves the item free again.
        if (m_pending && !HasRequest()) m_pending = false;
        if (m_pending || NowLocal() < m_nextPoll) return;
        if (KindFinished(kKindTraces) || FnctFolder() == nullptr) return;
        // The number is raised before it is tested, so the search resumes after the last block
        // asked. With only T_003 and T_007 present, three steps ask for 3, ask for 7, then run
        // past 99 and end the pass.
        while (++m_number <= kNumberMax) {
            if (TNodFnctTraceIE* block = FindTrace(m_number)) {
                m_path = block->GetRootPath();
                m_pending = true;
                Request(TTraceRequest::Read, false);
                return;
            }
        }
        SetKindState(kKindTraces, 3);
        // Only the end of a pass waits a whole cycle. The number goes back to 0 so that the next
        // search begins at 1.
        m_nextPoll = NowLocal() + Session().ConnexionCycle(TTrsIICnxProp::TraceCycle);
        m_number = 0;
        return;
    }
    case TTrsIILife::Closing:
        return;
    }
}

void TItemTrace::BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag)
{
    if (parameter != TTraceRequest::Read) return;
    // The block is looked up again by number, as the tree may have changed since Step chose it.
    TNodFnctTraceIE* block = FindTrace(m_number);
    if (block == nullptr || block->Trace() == nullptr) {
        flag = 0; // the block went meanwhile: the request is dropped
        return;
    }
    const std::string number = ThreeDigits(m_number);
    const bool brant = SiteKindIs(TQNPeer::Brant);
    const bool dorvan = SiteKindIs(TQNPeer::Dorvan);
    const bool vexo = SiteKindIs(TQNPeer::Vexo);
    if (!brant && !dorvan && !vexo) {
        buffer.AddStr("TRACE?");
        buffer.AddTabStr(number);
        flag = 2860;
        return;
    }
    // An empty trace gives -1, which sends a BRANT unit without records to the dated request
    // below.
    const std::int64_t lastIndex = block->Trace()->RecordCount() - 1;
    buffer.AddStr("T?");
    buffer.AddTabStr(number);
    if (brant && lastIndex >= 0) {
        buffer.AddTabStr(std::to_string(lastIndex + 1));
        // Computed in 64 bits and capped before the cast. With 100 records the last index is 99,
        // the request names 100 and the flag is 11 * 99 + 51 = 1140.
        flag = static_cast<std::int32_t>(std::min<std::int64_t>(11 * lastIndex + 51, 0x7FFFFFFF));
        return;
    }
    // DORVAN gets an empty field here, so the date keeps the same position for every unit that
    // reaches this line.
    buffer.AddTabStr(dorvan ? std::string() : std::string("200"));
    buffer.AddTabStr(SecondsToText(block->LastSampleTime(), kDateCompactLong));
    flag = 2251;
}

void TItemTrace::MinuteForm(const std::vector<std::string>& fields)
{
    TNodFnctTraceIE* block = FindTrace(StrToIntS(Field(fields, 2)));
    if (block == nullptr) return;
    const std::string stepText = Field(fields, 5);
    // The width of the text chooses the unit: "00010" is 10 seconds, while "10" is 10 minutes, or
    // 600 seconds.
    const bool seconds = stepText.size() == 5;
    const std::int64_t step = static_cast<std::int64_t>(std::max(StrToIntS(stepText), 0)) * (seconds ? 1 : 60);
    TakeStep(*block, step);
    const TKernelTime reference = FieldsDate(fields, 6, seconds);
    // The date starts at field 6 and has six parts with seconds, five without, which puts the
    // first sample in field 12 or 11.
    const std::size_t first = seconds ? 12 : 11;
    if (reference < 0 || fields.size() < first) return;
    // The records are consecutive samples ending at the reference date, the first the oldest.
    const std::int64_t count = static_cast<std::int64_t>(fields.size() - first + 1);
    std::int64_t date = static_cast<std::int64_t>(reference) - (count - 1) * step;
    TKernelTime newest = block->LastSampleTime();
    const bool digital = block->Trace()->IsDigital();
    for (std::size_t n = first; n <= fields.size(); ++n, date += step) {
        const std::string& value = fields[n - 1];
        if (value.empty()) break;
        if (date <= newest || date < 0) continue;
        block->ReceiveRemoteSamples(digital ? (value == "A" ? "True" : "False") : value, {}, date);
        newest = date;
    }
}

bool TItemTrace::DatedForm(const std::vector<std::string>& fields)
{
    TNodFnctTraceIE* block = FindTrace(StrToIntS(Field(fields, 2)));
    if (block == nullptr) return false;
    const std::int64_t step = std::max(StrToIntS(Field(fields, 5)), 0);
    TakeStep(*block, step);
    const TKernelTime reference = FieldsDate(fields, 6, true);
    constexpr std::size_t first = 12;
    if (reference < 0 || fields.size() < first) return false;
    // The walk from oldest to newest matters: each stored record raises this limit, so storing the
    // newest first would shut out all the older ones.
    TKernelTime newest = block->LastSampleTime();
    // From the last field (the oldest record) back to field 12 (the newest).
    for (std::size_t n = fields.size(); n >= first; --n) {
        const std::string& field = fields[n - 1];
        const std::int64_t k = static_cast<std::int64_t>(n - first + 1);
        std::int64_t date = 0;
        std::string value;
        if (step != 0) {
            // Field 12 has k = 1 and takes the reference date itself; with a step of 60, field 14
            // has k = 3 and lies 120 seconds earlier.
            date = static_cast<std::int64_t>(reference) - (k - 1) * step;
            value = field;
        } else {
            const std::size_t equal = field.find('=');
            if (equal != 14) continue; // "YYYYMMDDHHMMSS=value"
            date = TextToSeconds(field.substr(0, 14), kDateCompactLong);
            if (SecondsToText(date, kDateCompactLong) != field.substr(0, 14)) continue; // not a real date
            value = field.substr(equal + 1);
        }
        if (date > reference || date <= newest || date < 0) continue;
        block->ReceiveRemoteSamples(value, {}, date);
        newest = date;
    }
    // 211 fields make 211 - 12 + 1 = 200 records, the smallest answer that counts as full.
    return step == 0 && fields.size() - first + 1 >= kDatedFull;
}

void TItemTrace::Answer(
    std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line)
{
    if (parameter == TTraceRequest::Read && code == TTrsIICode::Data) {
        SetKindState(kKindTraces, 2);
        const std::vector<std::string> fields = TrsIIFields(line);
        if (StrSameText(text, "TRACE="))
            MinuteForm(fields);
        else if ((StrSameText(text, "T=") || StrSameText(text, "TC=")) && DatedForm(fields))
            keep = true;
    }
    // While keep is true the item stays pending on the same number, so Step cannot move to the
    // next block before the rest of this one is in.
    m_pending = keep;
    // A time already past lets the next Step go on to the following block without waiting for
    // TraceCycle.
    m_nextPoll = NowLocal() - 1;
}
