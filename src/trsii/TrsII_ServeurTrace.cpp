/*
 * Answers two requests about recorded traces by walking the resource tree afresh on each call and
 * writing one reply line. TrsIIServeTrace picks the listing or the data answer; both take their
 * blocks from TraceBlocks, so nothing is kept between calls. The data answer finds the block,
 * settles how many records to send, selects the range and reads. Records are gathered before the
 * reply is written because its opening fields include the date of the last one read. A call that
 * ends without data leaves the reply untouched.
 */
#include "trsii/TrsII_ServeurTrace.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tree/Nod_Alias.h"
#include "trsii/Mess_TRSII.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Same value as TItemTrsIIServeur::kTraceRecordMax but written separately, so a change to one does
// not reach the other.
constexpr std::int64_t kRecordLimit = 200;

// n counts from 1 and must be at least 1: field 1 is the command word, field 2 its first argument.
// A field past the end reads as empty.
std::string Field(const std::vector<std::string>& f, std::size_t n) { return n <= f.size() ? f[n - 1] : std::string(); }

// A request number: up to 9 digits, blanks around; fallback otherwise.
std::int64_t NumberOr(const std::vector<std::string>& f, std::size_t n, std::int64_t fallback)
{
    // Nine digits at most keep std::stoll within range, so it cannot throw. A sign or an inner
    // blank also gives the fallback: "-5" with fallback 0 gives 0.
    const std::string text = StrTrim(Field(f, n));
    if (text.empty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallback;
    return std::stoll(text);
}

// The trace blocks below the resource folder, in tree order.
std::vector<TNodFnctTrace*> TraceBlocks()
{
    std::vector<TNodFnctTrace*> blocks;
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return blocks;
    for (TNod* node = TNod::NextInTree(folder, folder, false); node != nullptr;
         node = TNod::NextInTree(node, folder, false))
        if (auto* block = dynamic_cast<TNodFnctTrace*>(node); block != nullptr && !block->IsDoomed())
            blocks.push_back(block);
    return blocks;
}

bool IsDigital(TNodFnctTrace& block) { return block.SampleKind() == kTraceKindDigital; }

std::string Clean(std::string_view text) { return StrRemoveCtrl(text); }

// The name of a block in the list: what an acquisition block's input follows, else its Title.
std::string BlockName(TNodFnctTrace& block)
{
    if (block.IsOfClass(TNodFnctTraceAcq::StaticClass()))
        if (TNod* input = block.ChildById(TNodFnctTraceAcq::kPropIn))
            if (TNodAlias* link = NodLinkOf(*input); link != nullptr && link->HeldTarget() != nullptr)
                return link->HeldTarget()->GetCaption();
    return block.Title();
}

std::uint8_t TraceList(const std::vector<std::string>& f, TBuffer& reply)
{
    // A missing or malformed id gives 0, which lists every numbered block instead of one.
    const std::int64_t wanted = NumberOr(f, 2, 0);
    bool any = false;
    for (TNodFnctTrace* block : TraceBlocks()) {
        if (block->Id() == 0 || (wanted != 0 && block->Id() != wanted)) continue;
        if (!any) reply.AddStr("TP=");
        any = true;
        reply.AddTabStr(IntToStrZero(block->Id(), 2));
        reply.AddTabStr("M");
        reply.AddTabStr(Clean(BlockName(*block)));
        reply.AddStr("\t0\t5\t0\t\t");
        reply.AddStr(IsDigital(*block) ? "1" : "2");
        reply.AddTabStr(Clean(block->Title()));
        if (wanted != 0) break;
    }
    return any ? TTrsIICode::Data : TTrsIICode::End;
}

std::uint8_t TraceData(const std::vector<std::string>& f, TBuffer& reply)
{
    // Typed digits cannot give -1, so a missing or malformed id is not mistaken for 0, the id of
    // unnumbered blocks.
    const std::int64_t id = NumberOr(f, 2, -1);
    TNodFnctTrace* block = nullptr;
    for (TNodFnctTrace* candidate : TraceBlocks())
        if (candidate->Id() == id) {
            block = candidate;
            break;
        }
    if (block == nullptr) return TTrsIICode::Parameter;
    TKernelTime start = 0;
    // A date counts when it opens with four digits worth 2000 or more; otherwise start stays 0,
    // the beginning of the trace. One second is taken off to put the bound just before the asked
    // second.
    const std::string date = StrTrim(Field(f, 4));
    if (date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })
        && std::stoi(date.substr(0, 4)) >= 2000)
        start = TextToSeconds(date, kDateCompactLong) - 1;
    TTrace* trace = block->Trace();
    std::int64_t count = 0;
    if (trace != nullptr) {
        const std::int64_t records = trace->RecordCount();
        // With 350 records, asking 500 is cut to 200 and gives 200. With 50 records, asking 80
        // gives 50, and asking 0 takes what there is, up to the limit.
        const std::int64_t asked = std::min(NumberOr(f, 3, 0), kRecordLimit);
        count = asked != 0 && records >= asked ? asked : std::clamp<std::int64_t>(records, 1, kRecordLimit);
    }
    // count is 0 just when the block has no trace, so this test must stay first to keep the null
    // pointer from being used. An empty trace still gets count 1 and ends at the empty read below.
    if (count == 0
        || !trace->SelectRange(std::max<TKernelTime>(start, 0), std::numeric_limits<TKernelTime>::max(), false))
        return TTrsIICode::End;
    const bool digital = IsDigital(*block);
    std::vector<std::string> read;
    TKernelTime last = 0;
    TraceRecord record;
    // The size test comes first so that no record is consumed beyond count.
    while (static_cast<std::int64_t>(read.size()) < count
        && (digital ? trace->ReadNextDigital(record) : trace->ReadNextAnalog(record))) {
        last = static_cast<TKernelTime>(record.date);
        read.push_back(SecondsToText(last, kDateCompactLong) + "="
            + (digital ? std::string(record.digital != 0 ? "1" : "0") : FloatToStrS(record.analog)));
    }
    // Ends the read before the empty case returns, so both ways out pass through it.
    trace->EndRead();
    if (read.empty()) return TTrsIICode::End;
    reply.AddStr("T=");
    reply.AddTabStr(IntToStrZero(block->Id(), 2));
    reply.AddTabStr(digital ? "1" : "2");
    reply.AddTabStr("M");
    reply.AddTabStr(std::to_string(std::lround(static_cast<double>(trace->Step()))));
    // The record's year counts from 2000. The width follows the value: 5 March 2024 gives "05",
    // "03", "2024".
    const DateRec when = SecondsToDate(last);
    for (const int part :
        { int(when.day), int(when.month), 2000 + int(when.year), int(when.hour), int(when.minute), int(when.second) })
        reply.AddTabStr(IntToStrZero(part, part >= 2000 ? 4 : 2));
    for (auto at = read.rbegin(); at != read.rend(); ++at) reply.AddTabStr(*at);
    return TTrsIICode::Data;
}

} // namespace

std::uint8_t TrsIIServeTrace(bool list, const std::vector<std::string>& fields, TBuffer& reply)
{
    return list ? TraceList(fields, reply) : TraceData(fields, reply);
}
