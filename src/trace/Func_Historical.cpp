/*
 * Carries out the script functions on trace files: appending samples, reading dates and values,
 * changing, importing, exporting, copying and purging. FuncCallHistorical picks the case, the
 * helpers take the arguments from the call one after another, and the trace file store does the
 * file work. File names from a script pass through TracePath, which keeps them below the trace
 * folder, and the operations that write a trace file then ask MayWriteTrace. Script times become
 * trace times through TraceTimeOf and go back through QorTimeOf, with 0 standing for no date.
 */
#include "trace/Func_Historical.h"

#include "eval/Eval_Item.h"
#include "eval/Func_Call.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "trace/Fnct_Trace.h"
#include "trace/TraceContext.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using F = TEvalFunction;

// The time of #Futur (2059-12-31 23:59:59): the end of a window without end.
constexpr TKernelTime kTraceTimeFutur = 1893455999;

// The name cleaned into "a/b/c" form below the trace folder; empty when it is empty, absolute (a leading
// separator or a drive letter) or has a ".." part.
std::string TraceRelative(std::string_view name)
{
    // Backslashes become slashes first, so that the checks below see a single separator: "
    // a\.\b//c " ends as "a/b/c".
    std::string text = StrTrim(name);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.empty() || text.front() == '/' || (text.size() >= 2 && text[1] == ':')) return {};
    std::string cleaned;
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing separator, as in "a/", one last empty
    // part is looked at and dropped. Without one, start ends at size + 1 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part = std::string_view(text).substr(start, end - start);
        if (part == "..") return {};
        if (!part.empty() && part != ".") {
            if (!cleaned.empty()) cleaned += '/';
            cleaned.append(part);
        }
        start = end + 1;
    }
    return cleaned;
}

// The full name of a trace (or text) file below the trace folder; empty when refused.
std::string TracePath(std::string_view name)
{
    // No separator is put between the two, so the folder's text has to bring its own;
    // BlockFileName counts on the same form when it cuts the folder off again.
    const std::string relative = TraceRelative(name);
    return relative.empty() ? std::string() : TraceDirectory() + relative;
}

// Turns a script time into the store's time, dropping the fraction (100.9 counts as 100).
std::uint32_t TraceTimeOf(double qorTime)
{
    // Written as a negated comparison so that a NaN, which compares false with everything, also
    // gives 0 along with zero and negative times.
    if (!(qorTime > 0)) return 0;
    // The cap comes before the cast because converting a double beyond the integer type's range is
    // undefined.
    return ToTraceTime(static_cast<TKernelTime>(std::min(std::floor(qorTime), 4.0e9)));
}

// Keeps 0 as 0 instead of converting it, so that a script can tell "no record" from a real date.
double QorTimeOf(std::uint32_t traceTime)
{
    return traceTime == 0 ? 0.0 : static_cast<double>(FromTraceTime(traceTime));
}

// Start and end of the optional time arguments.
void NextRange(TFuncCall& call, std::uint32_t& from, std::uint32_t& to)
{
    // An absent start gives 0 and an absent end gives 2059, but an end that is given as 0 or less
    // becomes 0 and does not open the range. Both arguments are taken in any case, which leaves
    // the call at the argument after them.
    bool present = false;
    const double start = call.NextFloat(&present);
    from = present ? TraceTimeOf(start) : 0;
    const double end = call.NextFloat(&present);
    to = TraceTimeOf(present ? end : static_cast<double>(kTraceTimeFutur));
}

// Whether the evaluation may write the trace file: the tree's own evaluations always; a web user's only
// through the write level of the trace block that records into the file.
bool MayWriteTrace(TFuncCall& call, const std::string& path)
{
    if (call.Arguments().readLevel == kEvalTreeReader) return true;
    TNod* context = call.Context();
    TNod* top = context != nullptr ? context->Root() : nullptr;
    if (top == nullptr) return false;
    // The block that records into the file, from the registry of the blocks (never a walk of the tree); of
    // several, the first in the tree's order.
    TTraceBlocks& blocks = TraceContext().blocks;
    TNodFnctTrace* found = nullptr;
    bool several = false;
    // The first pass needs no order: it keeps a match and stops at the second one, since two are
    // enough to know that the tree's order must decide. Blocks of another root or without a trace
    // object do not count.
    for (TNodFnctTrace* block : blocks.All()) {
        if (block->Root() != top || block->Trace() == nullptr || block->Trace()->GetPath() != path) continue;
        several = found != nullptr;
        found = block;
        if (several) break;
    }
    // Of the blocks sharing the file, the first in tree order settles the answer alone, even when
    // a later one would grant the write.
    if (several)
        for (TNodFnctTrace* block : blocks.InTreeOrder(*top))
            if (block->Trace() != nullptr && block->Trace()->GetPath() == path) return call.MayWrite(*block);
    if (found != nullptr) return call.MayWrite(*found);
    // A file that no block records into stays closed to a web user.
    return false;
}

// The value argument as the text the store parses by the file's kind.
std::string ValueText(const TEvalItem& item)
{
    switch (item.kind) {
    case TEvalKind::Digital:
        return BoolToStr(item.Digital());
    case TEvalKind::Analog:
        return FloatToStrS(item.Analog());
    default:
        return ItemToText(item);
    }
}

// The line end for text files: carriage return when the argument is missing or is a null
// character.
char EndChar(TFuncCall& call)
{
    const char c = call.NextChar('\r');
    return c == '\0' ? '\r' : c;
}

// Appends one sample. The value is fetched by the type the kind asks for, and the arguments are
// taken before anything is refused; without a value nothing is written.
bool AppendSample(TFuncCall& call, std::uint8_t kind)
{
    const std::string path = TracePath(call.NextText());
    TraceRecord record;
    bool given = false;
    switch (kind) {
    case kTraceKindDigital:
        record.digital = call.NextDigital(&given) ? 1 : 0;
        break;
    case kTraceKindAnalog:
        record.analog = call.NextFloat(&given);
        break;
    default:
        record.text = StrLeft(call.NextText(&given), kTraceTextMax);
        break;
    }
    bool present = false;
    const double when = call.NextFloat(&present);
    if (!given || path.empty() || !MayWriteTrace(call, path)) return false;
    record.status = kTraceStatusWritten;
    // A missing, zero or negative time stands for the present local time.
    record.date = ToTraceTime(present && when > 0 ? static_cast<TKernelTime>(when) : NowLocal());
    return TraceFileAppend(path, kind, record, TTraceConvert::Refuse);
}

// Reads a text file below the trace folder into a trace of the given kind; write permission is
// asked for the target, the file that changes.
bool Import(TFuncCall& call, std::uint8_t kind)
{
    const std::string source = TracePath(call.NextText());
    const std::string target = TracePath(call.NextText());
    const char end = EndChar(call);
    if (source.empty() || target.empty() || !MayWriteTrace(call, target)) return false;
    return TraceFileImport(source, target, kind, end, TTraceConvert::Refuse);
}

// The arguments are positional: source, target, start, end, info, append flag, line end. Reading
// them in another order would hand each value to the wrong parameter, so they are collected before
// the checks.
bool Export(TFuncCall& call, bool full)
{
    const std::string source = TracePath(call.NextText());
    const std::string target = TracePath(call.NextText());
    std::uint32_t from = 0, to = 0;
    NextRange(call, from, to);
    const std::string info = call.NextText();
    const bool append = call.NextDigital();
    const char end = EndChar(call);
    if (source.empty() || target.empty() || !MayWriteTrace(call, target)) return false;
    return TraceFileExport(source, target, from, to, end, full, append, info);
}

// Appends the samples of one trace to another of the same kind (or a new one).
bool AppendTrace(TFuncCall& call)
{
    const std::string source = TracePath(call.NextText());
    const std::string target = TracePath(call.NextText());
    std::uint32_t from = 0, to = 0;
    NextRange(call, from, to);
    // Source and target are compared as cleaned names, so "a/b" and "a//b" count as the same file
    // and the copy onto itself is refused.
    if (source.empty() || target.empty() || source == target || !MayWriteTrace(call, target)) return false;
    TraceHeader sourceHeader, targetHeader;
    if (!TraceFileReadHeader(source, sourceHeader)) return false;
    // The kinds are compared only when the target's header can be read; a target without one
    // passes, which is how a new file comes about.
    if (TraceFileReadHeader(target, targetHeader) && targetHeader.Kind() != sourceHeader.Kind()) return false;
    return TraceFileCopyRange(source, target, from, to);
}

// The block's file relative to the trace folder, as the other functions name it.
std::string BlockFileName(TNodFnctTrace& block)
{
    if (block.Trace() == nullptr) return {};
    const std::string path = block.Trace()->GetPath();
    const std::string folder = TraceDirectory();
    // With the folder "/d/Trace/" the path "/d/Trace/G/T.TRA" gives "G/T.TRA", a name TracePath
    // accepts again; a path outside the folder is returned whole.
    return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

} // namespace

// The return value says whether the function was handled here, not whether it succeeded: a refused
// write still returns true and reports its failure through the call's result.
bool FuncCallHistorical(TEvalFunction function, TFuncCall& call)
{
    // Relies on the enumeration's order: a function added outside these two ends never reaches the
    // switch.
    if (function < F::TraceFnctExportBlob || function > F::TraceFileName) return false;
    switch (function) {
    case F::TraceFnctExportBlob: {
        TNod* node = call.NextNode();
        auto* block = node != nullptr ? node->As<TNodFnctTrace>() : nullptr;
        bool present = false;
        const double start = call.NextFloat(&present);
        // Unlike in NextRange, an end given as 0 or less leaves the window open here, just like a
        // missing one.
        const TKernelTime from = present && start > 0 ? static_cast<TKernelTime>(start) : 0;
        const double end = call.NextFloat(&present);
        const TKernelTime to = present && end > 0 ? static_cast<TKernelTime>(end) : kTraceTimeFutur;
        const bool compact = call.NextDigital();
        TBuffer* blob = call.ScriptBLOB();
        // Without a trace block or a blob the result is 0 lines and the blob keeps its content.
        if (block == nullptr || blob == nullptr) {
            call.SetAnalog(0);
            break;
        }
        std::string text;
        // The count 0 asks for all samples of the window, not for none.
        const std::int64_t lines = block->AppendTraceText(text, 0, compact ? kDateCompactLong : kDateLong, from, to);
        blob->Clear();
        blob->AddStr(text);
        call.SetAnalog(static_cast<double>(lines));
        break;
    }
    case F::TraceBoolean:
        call.SetDigital(AppendSample(call, kTraceKindDigital));
        break;
    case F::TraceReal:
        call.SetDigital(AppendSample(call, kTraceKindAnalog));
        break;
    case F::TraceString:
        call.SetDigital(AppendSample(call, kTraceKindText));
        break;
    case F::TraceFirstDate:
    case F::TraceLastDate: {
        const std::string path = TracePath(call.NextText());
        std::uint32_t date = 0;
        if (!path.empty()) date = function == F::TraceFirstDate ? TraceFileFirstDate(path) : TraceFileLastDate(path);
        call.SetAnalog(QorTimeOf(date));
        break;
    }
    case F::TraceNextDate:
    case F::TraceDate: {
        const std::string path = TracePath(call.NextText());
        const std::uint32_t time = TraceTimeOf(call.NextFloat());
        std::uint32_t date = 0;
        // A refused name leaves the date at 0, which the script receives as 0.0.
        if (!path.empty())
            date = function == F::TraceNextDate ? TraceFileNextDate(path, time) : TraceFileDateAtOrBefore(path, time);
        call.SetAnalog(QorTimeOf(date));
        break;
    }
    case F::TraceValue: {
        const std::string path = TracePath(call.NextText());
        const std::uint32_t time = TraceTimeOf(call.NextFloat());
        std::string text;
        // Cleared on failure so that nothing the store may have left in the text reaches the
        // script.
        if (path.empty() || !TraceFileValueTextAt(path, time, text)) text.clear();
        call.SetText(text);
        break;
    }
    case F::TraceValueChange: {
        const std::string path = TracePath(call.NextText());
        const std::uint32_t time = TraceTimeOf(call.NextFloat());
        // Steps to the value argument, which keeps its own type until ValueText turns it into
        // text; when it is missing, the file is not touched.
        const bool present = call.Next();
        call.SetDigital(present && !path.empty() && MayWriteTrace(call, path)
            && TraceFileSetValueAt(path, time, ValueText(call.Arg())));
        break;
    }
    case F::TraceExport:
    case F::TraceFullExport:
        call.SetDigital(Export(call, function == F::TraceFullExport));
        break;
    case F::TraceBooleanImport:
        call.SetDigital(Import(call, kTraceKindDigital));
        break;
    case F::TraceRealImport:
        call.SetDigital(Import(call, kTraceKindAnalog));
        break;
    case F::TraceStringImport:
        call.SetDigital(Import(call, kTraceKindText));
        break;
    case F::TraceAppend:
        call.SetDigital(AppendTrace(call));
        break;
    case F::TracePurge: {
        const std::string path = TracePath(call.NextText());
        std::uint32_t from = 0, to = 0;
        NextRange(call, from, to);
        // Without time arguments the range runs from 0 to the end of 2059, so the purge then takes
        // in the whole trace.
        call.SetDigital(!path.empty() && MayWriteTrace(call, path) && TraceFileDeleteRange(path, from, to));
        break;
    }
    case F::TraceGetInfo: {
        const std::string path = TracePath(call.NextText());
        std::uint32_t from = 0, to = 0;
        NextRange(call, from, to);
        call.SetText(path.empty() ? std::string() : TraceFileStatisticsText(path, from, to));
        // Works without MayWriteTrace, as the statistics leave the file unchanged; a refused name
        // gives an empty text.
        break;
    }
    case F::TraceFileName: {
        TNod* node = call.NextNode();
        auto* block = node != nullptr ? node->As<TNodFnctTrace>() : nullptr;
        call.SetText(block != nullptr ? BlockFileName(*block) : std::string());
        break;
    }
    default:
        return false;
    }
    return true;
}
