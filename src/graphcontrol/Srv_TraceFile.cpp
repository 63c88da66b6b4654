#include "graphcontrol/Srv_TraceFile.h"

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

// A record's value as a number for the resampling: 1 or 0 for a Boolean, the real, a text read as a number.
double RecordNumber(std::uint8_t kind, const std::uint8_t* record)
{
    switch (kind) {
    case kTraceKindDigital:
        return record[5] != 0 ? 1.0 : 0.0;
    case kTraceKindAnalog: {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t { record[5 + i] } << (8 * i);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case kTraceKindText:
        return StrToFloatS(std::string_view(reinterpret_cast<const char*>(record + 6), record[5]));
    default:
        return 0.0;
    }
}

// Reads the records of an open file forward from an index, a chunk at a time. A failed read ends the stream, as
// the end of the file does.
class TRecordStream {
public:
    TRecordStream(const TraceFileHandle& file, std::int64_t first, ResampleReads& reads)
        : m_file(file)
        , m_next(first)
        , m_total(::TraceFileRecordCount(file))
        , m_reads(reads)
    { }

    // The next record (its bytes), without consuming it; nullptr at the end.
    const std::uint8_t* Peek()
    {
        if (m_at < m_held) return m_bytes.data() + m_at * m_file.recordSize;
        if (m_ended || m_next >= m_total) return nullptr;
        const std::int64_t fit = static_cast<std::int64_t>(m_chunkBytes / m_file.recordSize);
        const std::int64_t count = std::max<std::int64_t>(1, std::min(fit, m_total - m_next));
        m_bytes.resize(static_cast<std::size_t>(count) * m_file.recordSize);
        if (!::TraceFileReadRecordBytes(m_file, m_next, count, m_bytes.data())) {
            m_ended = true;
            return nullptr;
        }
        m_reads.bytes += m_bytes.size();
        m_next += count;
        m_held = count;
        m_at = 0;
        m_chunkBytes = std::min(m_chunkBytes * 2, kLastChunkBytes);
        return m_bytes.data();
    }
    void Consume()
    {
        ++m_at;
        ++m_reads.records;
    }

private:
    const TraceFileHandle& m_file;
    std::int64_t m_next;
    std::int64_t m_total;
    ResampleReads& m_reads;
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_held = 0;
    std::int64_t m_at = 0;
    std::size_t m_chunkBytes = kFirstChunkBytes;
    bool m_ended = false;
};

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
    const std::int64_t now = NowLocal();
    // The state of a duty slot: unknown until a record was read.
    bool stateKnown = false;
    bool on = false;
    for (std::int32_t i = 1; i <= slot.count; ++i) {
        ResampleStep& entry = slot.steps[static_cast<std::size_t>(i - 1)];
        entry = ResampleStep {};
        const std::int64_t end = std::int64_t { slot.start } + std::int64_t { i } * slot.step;
        const std::int64_t begin = end - slot.step;
        entry.endTime = ClampToTime(end);
        if (begin > now) continue;

        double sum = 0.0;
        std::int64_t onTime = 0;
        std::int64_t since = begin; // the duty state holds from here
        while (const std::uint8_t* record = records.Peek()) {
            const std::int64_t date = FromTraceTime(GetU32(record + 1));
            if (date > end) break;
            records.Consume();
            const double v = RecordNumber(kind, record);
            ++entry.count;
            if (slot.duty) {
                const std::int64_t at = std::max(date, begin);
                if (stateKnown && on) onTime += at - since;
                since = at;
                stateKnown = true;
                on = v > 0.0;
            } else if (entry.count == 1) {
                entry.minimum = entry.maximum = sum = v;
            } else {
                sum += v;
                entry.minimum = std::min(entry.minimum, v);
                entry.maximum = std::max(entry.maximum, v);
            }
        }
        if (!slot.duty) {
            if (entry.count > 0) entry.average = sum / entry.count;
        } else if (entry.count > 0) {
            if (on) onTime += end - since;
            entry.average = onTime > 0 ? static_cast<double>(std::max<std::int64_t>(1, onTime * 100 / slot.step)) : 0.0;
        } else if (stateKnown) {
            entry.count = 1;
            entry.average = on ? 100.0 : 0.0;
        }
    }
    return true;
}

} // namespace plotwing
