#include "tracecache/TraceCache.h"

#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace plotwing {

namespace {

// The forward reader of the resampler takes this many bytes of records at most in one read: the first read is
// small (a window of a few steps often holds a few records), each next one twice the last.
constexpr std::size_t kFirstChunkBytes = 4096;
constexpr std::size_t kLastChunkBytes = 256 * 1024;

std::uint32_t GetU32(const std::uint8_t* in)
{
    return std::uint32_t { in[0] } | std::uint32_t { in[1] } << 8 | std::uint32_t { in[2] } << 16
        | std::uint32_t { in[3] } << 24;
}

std::optional<std::string> Native(const TPathMapper& paths, std::string_view name)
{
    if (name.empty()) return std::nullopt;
    return paths.Map(name);
}

// The record an empty file compares a first sample with: date 0 and a value that is not the sample's, so that
// the first sample is never refused as a repeat.
TraceRecord MadeUpReference(const TraceRecord& sample)
{
    TraceRecord reference;
    reference.status = sample.status;
    reference.date = 0;
    reference.digital = static_cast<std::uint8_t>(sample.digital ^ 1u);
    reference.analog = sample.analog - 1.0;
    reference.text.clear();
    return reference;
}

// A record's value as a number for the resampling: 1 or 0 for a Boolean, the real, a text read as a number; one
// reader per kind, chosen once per resampling.
struct TBooleanValue {
    double operator()(const std::uint8_t* record) const { return record[5] != 0 ? 1.0 : 0.0; }
};
struct TRealValue {
    double operator()(const std::uint8_t* record) const
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t { record[5 + i] } << (8 * i);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};
struct TTextValue {
    double operator()(const std::uint8_t* record) const
    {
        return StrToFloatS(std::string_view(reinterpret_cast<const char*>(record + 6), record[5]));
    }
};

// Reads the records of an open file forward from an index, a chunk at a time: the records of the chunk held lie
// from `at` to `stop`. A failed read ends the stream, as the end of the file does.
class TRecordStream {
public:
    TRecordStream(const TraceFileHandle& file, std::int64_t first, ResampleReads& reads)
        : recordSize(file.recordSize)
        , m_file(file)
        , m_next(first)
        , m_total(::TraceFileRecordCount(file))
        , m_reads(reads)
    { }

    // Reads the next chunk when the one held is used up; false at the end.
    bool Refill()
    {
        if (at < stop) return true;
        if (m_ended || m_next >= m_total) return false;
        const std::int64_t fit = static_cast<std::int64_t>(m_chunkBytes / recordSize);
        const std::int64_t count = std::max<std::int64_t>(1, std::min(fit, m_total - m_next));
        m_bytes.resize(static_cast<std::size_t>(count) * recordSize);
        if (!::TraceFileReadRecordBytes(m_file, m_next, count, m_bytes.data())) {
            m_ended = true;
            return false;
        }
        m_reads.bytes += m_bytes.size();
        m_next += count;
        at = m_bytes.data();
        stop = at + m_bytes.size();
        m_chunkBytes = std::min(m_chunkBytes * 2, kLastChunkBytes);
        return true;
    }

    const std::size_t recordSize;
    const std::uint8_t* at = nullptr;
    const std::uint8_t* stop = nullptr;

private:
    const TraceFileHandle& m_file;
    std::int64_t m_next;
    std::int64_t m_total;
    ResampleReads& m_reads;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_chunkBytes = kFirstChunkBytes;
    bool m_ended = false;
};

// The kernel time of a trace date (FromTraceTime, here where the loop can see it).
std::int64_t KernelDate(std::uint32_t traceDate)
{
    if (traceDate <= static_cast<std::uint32_t>(kTraceTimeOffset)) return 0;
    return std::min<std::int64_t>(
        std::int64_t { traceDate } - kTraceTimeOffset, std::numeric_limits<std::int32_t>::max());
}

// The latest trace date whose kernel time is not after a kernel time; -1 when none is.
std::int64_t LastTraceDateAtOrBefore(std::int64_t kernelTime)
{
    if (kernelTime < 0) return -1;
    if (kernelTime >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return std::min<std::int64_t>(kernelTime + kTraceTimeOffset, std::numeric_limits<std::uint32_t>::max());
}

std::int32_t ClampToTime(std::int64_t t)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        t, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// ---------------------------------------------------------------- common services

bool TraceFileOpen(const TPathMapper& paths, std::string_view name, TraceFileHandle& file)
{
    const std::optional<std::string> native = Native(paths, name);
    if (!native) {
        ::TraceFileClose(file);
        file.header = TraceHeader {};
        return false;
    }
    return ::TraceFileOpen(*native, file);
}

bool TraceFileOpenWrite(const TPathMapper& paths, std::string_view name, std::uint8_t kind, TraceFileHandle& file)
{
    const std::optional<std::string> native = Native(paths, name);
    if (!native) {
        ::TraceFileClose(file);
        file.header = TraceHeader {};
        return false;
    }
    return ::TraceFileOpenCreate(*native, kind, file);
}

bool TraceFindDate(const TraceFileHandle& file, std::uint32_t traceTime, std::int64_t& index)
{
    return ::TraceFileFindAtOrAfter(file, traceTime, index);
}

bool TraceReadRecord(const TraceFileHandle& file, std::int64_t index, TraceRecord& record)
{
    return ::TraceFileReadRecord(file, index, record);
}

bool TraceReadRecordLocal(const TraceFileHandle& file, std::int64_t index, TraceRecord& record)
{
    return ::TraceFileReadRecordKernel(file, index, record);
}

bool TraceHeaderRead(const TPathMapper& paths, std::string_view name, TraceHeader& header)
{
    const std::optional<std::string> native = Native(paths, name);
    if (!native) {
        header = TraceHeader {};
        return false;
    }
    return ::TraceFileReadHeader(*native, header);
}

bool TraceHeaderWrite(const TPathMapper& paths, std::string_view name, const TraceHeader& header)
{
    const std::optional<std::string> native = Native(paths, name);
    return native && ::TraceFileWriteHeader(*native, header);
}

// ---------------------------------------------------------------- the cache's own operations

std::uint32_t TraceLastDate(const TPathMapper& paths, std::string_view name)
{
    TraceFileHandle file;
    if (!TraceFileOpen(paths, name, file)) return 0;
    const std::int64_t count = ::TraceFileRecordCount(file);
    TraceRecord last;
    if (count <= 0 || !::TraceFileReadRecord(file, count - 1, last)) return 0;
    return last.date;
}

bool TraceReadFirstLast(const TPathMapper& paths, std::string_view name, TraceRecord& first, TraceRecord& last)
{
    TraceFileHandle file;
    if (!TraceFileOpen(paths, name, file)) return false;
    const std::int64_t count = ::TraceFileRecordCount(file);
    return count > 0 && ::TraceFileReadRecord(file, 0, first) && ::TraceFileReadRecord(file, count - 1, last);
}

std::int64_t TraceRecordCountOf(const TPathMapper& paths, std::string_view name)
{
    TraceFileHandle file;
    if (!TraceFileOpen(paths, name, file)) return 0;
    return ::TraceFileRecordCount(file);
}

bool TraceAppendRecord(TraceFileHandle& file, const TraceRecord& sample)
{
    if (!file.IsOpen() || file.recordSize == 0 || file.header.Version() != 1) return false;
    const std::uint8_t kind = file.header.Kind();
    const std::int64_t count = ::TraceFileRecordCount(file);
    TraceRecord reference;
    if (count == 0)
        reference = MadeUpReference(sample);
    else if (!::TraceFileReadRecord(file, count - 1, reference))
        return false;
    const bool same = TraceRecordSameValue(kind, reference, sample);
    if (reference.date == sample.date && same) return false;
    // Dates compare as the signed 32-bit numbers the format was written with.
    if (static_cast<std::int32_t>(sample.date) < static_cast<std::int32_t>(reference.date)) return false;

    std::int64_t index = count;
    if (same && file.header.Period() != 0 && count >= 2) {
        TraceRecord before;
        if (!::TraceFileReadRecord(file, count - 2, before)) return false;
        if (TraceRecordSameValue(kind, before, sample)) index = count - 1;
    }
    std::uint8_t bytes[kTraceRecordMax] {};
    const std::size_t n = sample.Encode(kind, bytes);
    const std::uint64_t offset = kTraceHeaderSize + static_cast<std::uint64_t>(index) * file.recordSize;
    if (n != file.recordSize || !OsWriteAt(file.handle, offset, bytes, n)) return false;
    // A trailing partial record was written over: the size is the end of the last whole record.
    if (index == count) file.size = offset + n;
    return true;
}

// ---------------------------------------------------------------- resampling

namespace {

// What a step gathered so far; the duty state carries over from step to step.
// (The three reals are kept apart: side by side, the compiler packs two of them in one vector register and lengthens
// the loop's chain of additions with shuffles.)
struct TStepFigures {
    double sum = 0.0;
    std::int32_t count = 0;
    double minimum = 0.0;
    std::int64_t onTime = 0;
    double maximum = 0.0;
    std::int64_t since = 0; // the duty state holds from here
    bool stateKnown = false;
    bool on = false;
};

// Adds the records from `record` up to `stop` while their dates are not after `last`; answers where it stopped.
// The figures are copied in and out so that the loop keeps them in registers.
template <class TValue>
[[gnu::noinline]] const std::uint8_t* AddRecords(const std::uint8_t* record, const std::uint8_t* stop, std::size_t size,
    std::int64_t last, TValue value, TStepFigures& figures)
{
    std::int32_t count = figures.count;
    double sum = figures.sum;
    double minimum = figures.minimum;
    double maximum = figures.maximum;
    for (; record < stop; record += size) {
        if (GetU32(record + 1) > last) break;
        const double v = value(record);
        if (++count == 1) {
            minimum = maximum = sum = v;
        } else {
            sum += v;
            if (minimum > v) minimum = v;
            if (maximum < v) maximum = v;
        }
    }
    figures.count = count;
    figures.sum = sum;
    figures.minimum = minimum;
    figures.maximum = maximum;
    return record;
}

// The same for a duty step: each record ends the time of the state before it (from the step's start at the
// earliest) and sets the state.
template <class TValue>
const std::uint8_t* AddDutyRecords(const std::uint8_t* record, const std::uint8_t* stop, std::size_t size,
    std::int64_t last, std::int64_t begin, TValue value, TStepFigures& figures)
{
    for (; record < stop; record += size) {
        const std::uint32_t date = GetU32(record + 1);
        if (date > last) break;
        const std::int64_t at = std::max(KernelDate(date), begin);
        if (figures.stateKnown && figures.on) figures.onTime += at - figures.since;
        figures.since = at;
        figures.stateKnown = true;
        figures.on = value(record) > 0.0;
        ++figures.count;
    }
    return record;
}

// The steps of a slot from the records of the stream, each record consumed by the step it falls in.
template <class TValue>
void ResampleSteps(TRecordStream& records, ResampleSlot& slot, TValue value, ResampleReads& counted)
{
    const std::int64_t now = NowLocal();
    const bool duty = slot.duty;
    // The duty state, unknown until a record was read, carries over from step to step.
    TStepFigures state;
    for (std::int32_t i = 1; i <= slot.count; ++i) {
        ResampleStep& entry = slot.steps[static_cast<std::size_t>(i - 1)];
        entry = ResampleStep {};
        const std::int64_t end = std::int64_t { slot.start } + std::int64_t { i } * slot.step;
        const std::int64_t begin = end - slot.step;
        entry.endTime = ClampToTime(end);
        if (begin > now) continue;

        // Records belong to the step while their kernel date is not after its end: compared in trace time.
        const std::int64_t last = LastTraceDateAtOrBefore(end);
        TStepFigures figures;
        figures.since = begin;
        figures.stateKnown = state.stateKnown;
        figures.on = state.on;
        while (records.Refill()) {
            const std::uint8_t* const stop = records.stop;
            records.at = duty ? AddDutyRecords(records.at, stop, records.recordSize, last, begin, value, figures)
                              : AddRecords(records.at, stop, records.recordSize, last, value, figures);
            if (records.at < stop) break;
        }
        counted.records += figures.count;
        entry.count = figures.count;
        if (!duty) {
            if (figures.count > 0) {
                entry.minimum = figures.minimum;
                entry.maximum = figures.maximum;
                entry.average = figures.sum / figures.count;
            }
            continue;
        }
        state.stateKnown = figures.stateKnown;
        state.on = figures.on;
        if (figures.count > 0) {
            std::int64_t onTime = figures.onTime;
            if (figures.on) onTime += end - figures.since;
            entry.average = onTime > 0 ? static_cast<double>(std::max<std::int64_t>(1, onTime * 100 / slot.step)) : 0.0;
        } else if (state.stateKnown) {
            entry.count = 1;
            entry.average = state.on ? 100.0 : 0.0;
        }
    }
}

} // namespace

bool ResampleTrace(const TPathMapper& paths, bool digital, ResampleSlot& slot, ResampleReads* reads)
{
    ResampleReads ignored;
    ResampleReads& counted = reads != nullptr ? *reads : ignored;
    counted = ResampleReads {};
    if (slot.count <= 0 || slot.step <= 0) return false;
    TraceFileHandle file;
    if (!TraceFileOpen(paths, slot.fileName, file)) return false;
    std::int64_t index = -1;
    if (!TraceFindDate(file, ToTraceTime(slot.start), index)) return false;
    slot.count = std::min(slot.count, kResampleMaxSteps);
    const std::uint8_t kind = file.header.Kind();
    slot.duty = digital || kind == kTraceKindDigital;
    // The record before the start holds the value at the start: it is read first.
    if (index > 0) --index;

    TRecordStream records(file, index, counted);
    switch (kind) {
    case kTraceKindDigital:
        ResampleSteps(records, slot, TBooleanValue {}, counted);
        break;
    case kTraceKindAnalog:
        ResampleSteps(records, slot, TRealValue {}, counted);
        break;
    default:
        ResampleSteps(records, slot, TTextValue {}, counted);
        break;
    }
    return true;
}

} // namespace plotwing
