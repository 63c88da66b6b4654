#pragma once

#include "platform/os/PathMapper.h"
#include "tracefile/Srv_TraceFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The graph control's trace cache: one local trace file per trace it has fetched, in the layout of the program's
// trace store (the codec's TraceHeader, TraceRecord and TraceFileHandle), named as the control names them on
// Windows ("c:\Qor\Plotwing\<site>\TRA\RTrace_<path>.tra", or a local file a trace path names).
//
// The cache lies below the graph engine, which draws from its files, and the graph control, which fills them.
//
// Every name goes through the control's path mapper before a file is touched: a name the mapper refuses (a rooted
// path without a drive, "..", a ":" past the drive) opens nothing and creates nothing. The routines by name open,
// work and close in one call; the routines on a handle work on a file opened by TraceFileOpen or
// TraceFileOpenWrite. None shows a message: failures are results (false, 0).
//
// Dates in the files are trace time (seconds since 1993-01-31 00:00); the control's clock is kernel time (local
// seconds since 2000-01-01): the two differ by kTraceTimeOffset (218,246,400 s).
namespace plotwing {

// Every resampling fills at most this many steps: the value table's slots are arrays of this size.
constexpr std::int32_t kResampleMaxSteps = 8785;

// ---- the common trace-file services, by the control's names

// Opens an existing file of at least a header for reading; false (the handle closed) otherwise.
[[nodiscard]] bool TraceFileOpen(const TPathMapper& paths, std::string_view name, TraceFileHandle& file);
// Opens for appending: a missing file is created (folders too) with a fresh header only when kind is not 0; an
// existing file of another non-zero kind is emptied to a header of the kind.
[[nodiscard]] bool TraceFileOpenWrite(
    const TPathMapper& paths, std::string_view name, std::uint8_t kind, TraceFileHandle& file);
// The index of the first record dated at or after the trace time; false when every record is earlier.
[[nodiscard]] bool TraceFindDate(const TraceFileHandle& file, std::uint32_t traceTime, std::int64_t& index);
// Record N as stored, or with its date in kernel time; false beyond the last whole record.
[[nodiscard]] bool TraceReadRecord(const TraceFileHandle& file, std::int64_t index, TraceRecord& record);
[[nodiscard]] bool TraceReadRecordLocal(const TraceFileHandle& file, std::int64_t index, TraceRecord& record);
// Zeroes when the file cannot be read.
bool TraceHeaderRead(const TPathMapper& paths, std::string_view name, TraceHeader& header);
// Writes the header over the start of the file opened (or created) with the header's kind.
[[nodiscard]] bool TraceHeaderWrite(const TPathMapper& paths, std::string_view name, const TraceHeader& header);

// ---- the cache's own operations

// The trace time of the last record; 0 when the file cannot be opened or holds no record.
std::uint32_t TraceLastDate(const TPathMapper& paths, std::string_view name);
// The first and the last record of a file that holds at least one; false otherwise.
bool TraceReadFirstLast(const TPathMapper& paths, std::string_view name, TraceRecord& first, TraceRecord& last);
// The number of whole records; 0 when the file cannot be opened or its kind has no record size.
std::int64_t TraceRecordCountOf(const TPathMapper& paths, std::string_view name);

// Appends one sample to a file opened by TraceFileOpenWrite. Refused (false, the file untouched) when the file is
// not open, has no record size or a version other than 1, when the sample is dated before the last record, or
// dated like it with the same value. With a recording period in the header, a run of equal values keeps its first
// and its latest record: the third equal sample and those after it overwrite the last record. A trailing partial
// record (a write cut short) is overwritten, so records stay on whole-record boundaries.
[[nodiscard]] bool TraceAppendRecord(TraceFileHandle& file, const TraceRecord& sample);

// ---- resampling into fixed steps (the value table)

struct ResampleStep {
    double minimum = 0.0;
    double average = 0.0; // the on-time percentage of the step when the slot is a duty slot
    double maximum = 0.0;
    std::int32_t count = 0;
    std::int32_t endTime = 0; // kernel time
};

// One trace of the value table. The caller fills the file name, label, unit, start, step and count; the
// resampler fills duty and the steps.
struct ResampleSlot {
    std::string fileName; // empty: an unused slot
    std::string label; // at most 63 characters (the caller's)
    std::string unit; // at most 7 characters (the caller's)
    std::int32_t start = 0; // kernel time of the first step's start
    std::int32_t step = 0; // seconds
    std::int32_t count = 0; // steps wanted; lowered to kResampleMaxSteps
    bool duty = false;
    std::array<ResampleStep, kResampleMaxSteps> steps {};
};

// What one resampling read, for the tests of its cost and the benchmark: the records it consumed and the bytes
// of records it asked the file for after the date search (whose few reads of a window each are not counted).
struct ResampleReads {
    std::int64_t records = 0;
    std::uint64_t bytes = 0;
};

// Fills the slot's steps from the records of its file: per step the minimum, average and maximum of the samples
// dated in it, or for a digital request or a Boolean trace the percentage of the step spent on. The value that
// holds at the start (the record before the first one at or after it) is read first. Steps that start after the
// control's clock stay empty. The file is read once, forward from one date search, and only as far as the last
// step reaches. False when count or step is not above 0, the file cannot be opened, or no record is dated at or
// after the start.
bool ResampleTrace(const TPathMapper& paths, bool digital, ResampleSlot& slot, ResampleReads* reads = nullptr);

} // namespace plotwing
