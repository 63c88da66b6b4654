/*
 * Writes the input to disk as a trace cache file and sets the readers, the resampler and the
 * appender against facts worked out here from the bytes. The stages share that one file and run in
 * order: the count and the first and last records, then a resampling that starts from the first
 * record's date, then the append, which comes last because it can change the file. The leading
 * choice bytes steer the run and are not written to the file.
 */
#include "entries/FuzzGraphCache.h"

#include "kernel/K2Time.h"
#include "platform/os/Check.h"
#include "tracecache/TraceCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kChoiceBytes = 12;
constexpr const char* kName = "c:\\Qor\\Plotwing\\Site\\TRA\\RTrace_Fuzz.tra";

std::string FolderPath() { return "/tmp/dorvan-fuzz-graph-cache-" + std::to_string(::getpid()); }

// A folder of this process under the system's temporary folder, removed when the process ends.
const std::string& Folder()
{
    // Set up once, on the first call. The handler calls FolderPath() again and does not use the
    // static string, because that string finishes construction after atexit is called and so is
    // destroyed before the handler runs.
    static const std::string folder = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(FolderPath(), ignored);
        });
        return FolderPath();
    }();
    return folder;
}

// Lowest byte first, with the top bit as the sign: FE FF FF FF gives -2. Four bytes must be
// readable at the pointer.
std::int32_t S32(const std::uint8_t* in)
{
    return static_cast<std::int32_t>(std::uint32_t { in[0] } | std::uint32_t { in[1] } << 8
        | std::uint32_t { in[2] } << 16 | std::uint32_t { in[3] } << 24);
}

// An error counts as size 0, so a missing file and an empty one look alike to the caller.
std::uint64_t FileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace

void FuzzGraphCache(std::span<const std::uint8_t> bytes)
{
    using namespace plotwing;
    if (bytes.size() < kChoiceBytes) return;
    const std::uint8_t* choice = bytes.data();
    const std::span<const std::uint8_t> content = bytes.subspan(kChoiceBytes);

    const TPathMapper paths(Folder() + "/data", Folder() + "/config");
    const std::optional<std::string> native = paths.Map(kName);
    Check(native.has_value(), "FuzzGraphCache: the cache name was refused");
    std::filesystem::create_directories(std::filesystem::path(*native).parent_path());
    {
        // Truncation removes what the previous input left, and the end of this block closes the
        // stream before the readers open the file.
        std::ofstream out(*native, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }

    // The readers against the size and the kind.
    const std::uint8_t kind = content.size() >= kTraceHeaderSize ? content[4] : 0;
    // The kind is the header's byte at offset 4; one with record size 0 must count as no records.
    // The division drops a tail cut short: if records took 10 bytes, 25 bytes after the header
    // would count as 2.
    const std::size_t recordSize = TraceRecordSize(kind);
    const std::int64_t expected = content.size() >= kTraceHeaderSize && recordSize > 0
        ? static_cast<std::int64_t>((content.size() - kTraceHeaderSize) / recordSize)
        : 0;
    const std::int64_t count = TraceRecordCountOf(paths, kName);
    Check(count == expected, "FuzzGraphCache: the record count does not follow the size and the kind");
    TraceRecord first;
    TraceRecord last;
    const bool firstLast = TraceReadFirstLast(paths, kName, first, last);
    Check(firstLast == (count > 0), "FuzzGraphCache: first and last records disagree with the count");
    Check(TraceLastDate(paths, kName) == (firstLast ? last.date : 0u),
        "FuzzGraphCache: the last date is not the last record's");

    // A resampling from the first record's date, moved by the chosen offset.
    auto slot = std::make_unique<ResampleSlot>();
    slot->fileName = kName;
    // Two bytes, low one first, as a signed number: 10 0E gives 3600 and FF FF gives -1, so
    // windows that must be refused are tried as well.
    slot->step = static_cast<std::int16_t>(choice[1] | choice[2] << 8);
    slot->count = static_cast<std::int16_t>(choice[3] | choice[4] << 8);
    const std::int64_t from = firstLast ? FromTraceTime(first.date) : 0;
    // The division narrows the offset to -8388608..8388607, which keeps the window near the first
    // record. The sum is made in 64 bits and clamped, because date and offset together can pass
    // the 32-bit range.
    slot->start = static_cast<std::int32_t>(std::clamp<std::int64_t>(from + S32(choice + 5) / 256,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    // Kept before the call, which may lower the slot's count to kResampleMaxSteps.
    const std::int32_t asked = slot->count;
    ResampleReads reads;
    if (ResampleTrace(paths, (choice[0] & 1) != 0, *slot, &reads)) {
        Check(slot->step > 0 && asked > 0, "FuzzGraphCache: a resampling without a window succeeded");
        Check(slot->count == std::min(asked, kResampleMaxSteps), "FuzzGraphCache: the step count is not the one asked");
        Check(reads.records <= count, "FuzzGraphCache: more records read than the file holds");
        std::int64_t counted = 0;
        for (std::int32_t i = 0; i < slot->count; ++i) {
            const ResampleStep& step = slot->steps[static_cast<std::size_t>(i)];
            // With start 1000 and step 60, step 0 ends at 1060 and step 1 at 1120. The 64-bit
            // product lets an end past the 32-bit range be compared with the saturated value.
            const std::int64_t end = std::int64_t { slot->start } + std::int64_t { i + 1 } * slot->step;
            Check(step.endTime == std::min<std::int64_t>(end, std::numeric_limits<std::int32_t>::max()),
                "FuzzGraphCache: a step's end time is not start + i * step");
            Check(step.count >= 0, "FuzzGraphCache: a negative sample count");
            if (slot->duty) {
                Check(step.average >= 0.0 && step.average <= 100.0 && step.minimum == 0.0 && step.maximum == 0.0,
                    "FuzzGraphCache: a duty step outside 0..100 %");
            } else {
                // Duty steps are left out of this sum, so the check after the loop bounds only the
                // other steps.
                counted += step.count;
                // In this negated form a NaN minimum or maximum passes; written with <= it would
                // fail.
                Check(!(step.minimum > step.maximum), "FuzzGraphCache: a step's minimum above its maximum");
            }
        }
        Check(counted <= reads.records, "FuzzGraphCache: steps counted records that were not read");
    }

    // A sample appended in one session, as a trace node does.
    TraceFileHandle file;
    if (TraceFileOpenWrite(paths, kName, 0, file)) {
        TraceRecord sample;
        // The date takes bytes 8 to 11, and the digital value, analog value and text length are
        // drawn from those same bytes, so they vary together.
        sample.date = static_cast<std::uint32_t>(S32(choice + 8));
        sample.digital = choice[9];
        sample.analog = static_cast<double>(static_cast<std::int8_t>(choice[10]));
        sample.text.assign(choice[11] % 4, 'a');
        // Measured after the open, so the comparison covers the append and the close alone.
        const std::uint64_t before = FileSize(*native);
        const bool appended = TraceAppendRecord(file, sample);
        // Closed before the size and the last date are read, so that both reflect the finished
        // write.
        TraceFileClose(file);
        const std::uint64_t after = FileSize(*native);
        if (appended) {
            // A sample added at the end takes the place of a record cut short; one folded into the last record
            // changes no size.
            Check(recordSize > 0 && after >= kTraceHeaderSize
                    && ((after - kTraceHeaderSize) % recordSize == 0 || after == before),
                "FuzzGraphCache: an append left a record cut short");
            Check(TraceLastDate(paths, kName) == sample.date,
                "FuzzGraphCache: the accepted sample is not the last record");
        } else {
            Check(after == before, "FuzzGraphCache: a refused sample changed the file");
        }
    }
}
