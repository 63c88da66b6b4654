/*
 * Holds two entries that work on trace files in a folder of the process. The first writes the
 * input as a trace file, reads its records one by one and uses that list as the reference for the
 * searches and the range delete. The second imports the input as text and checks that the file
 * made has the requested kind, is in date order and repeats no record. Each removes its file at
 * the end.
 */
#include "entries/FuzzTrace.h"

#include "platform/os/Check.h"
#include "platform/os/Files.h"
#include "tracefile/Srv_TraceFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The process number keeps fuzzers running side by side out of each other's files.
std::string FolderPath() { return "/tmp/dorvan-fuzz-trace-" + std::to_string(::getpid()) + "/"; }

// A folder of this process under the system's temporary folder, removed when the process ends.
std::string Folder()
{
    // The static makes the registration happen once. atexit takes a plain function, so the lambda
    // captures nothing and works out the path again.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(FolderPath(), ignored);
    }) == 0;
    (void)removedAtExit;
    return FolderPath();
}

// A file that does not open gives no records and the kind 0. Otherwise reading goes on until the
// first refusal, and the count check catches a stop before the file's end.
std::vector<TraceRecord> Records(const std::string& name, std::uint8_t& kind)
{
    std::vector<TraceRecord> records;
    TraceFileHandle file;
    kind = 0;
    if (!TraceFileOpen(name, file)) return records;
    kind = file.header.Kind();
    TraceRecord record;
    for (std::int64_t i = 0; TraceFileReadRecord(file, i, record); ++i) records.push_back(record);
    Check(static_cast<std::int64_t>(records.size()) == TraceFileRecordCount(file), "records lost on reading");
    return records;
}

bool Sorted(const std::vector<TraceRecord>& records)
{
    return std::is_sorted(
        records.begin(), records.end(), [](const TraceRecord& a, const TraceRecord& b) { return a.date < b.date; });
}

// Compares both searches with the standard algorithms on the list. For the dates 10, 20, 20, 30
// and the time 20, the first at or after is index 1 and the last at or before is 3 - 1 = 2.
void CheckSearches(const std::string& name, const std::vector<TraceRecord>& records, std::uint32_t time)
{
    TraceFileHandle file;
    if (!TraceFileOpen(name, file)) return;
    const auto n = static_cast<std::int64_t>(records.size());
    std::int64_t index;
    if (TraceFileFindAtOrAfter(file, time, index)) {
        Check(index >= 0 && index < n, "a search answered an index outside the file");
        // Out of date order there is no one right answer, so only the index bounds are checked
        // then.
        if (Sorted(records)) {
            const auto first = std::lower_bound(
                records.begin(), records.end(), time, [](const TraceRecord& r, std::uint32_t t) { return r.date < t; });
            Check(index == first - records.begin(), "not the first record at or after the time");
        }
    } else if (Sorted(records)) {
        // Finding nothing is right only if the file is empty or its last record is earlier than
        // the time.
        Check(n == 0 || records.back().date < time, "a record at or after the time was missed");
    }
    if (TraceFileFindAtOrBefore(file, time, index)) {
        Check(index >= 0 && index < n, "a search answered an index outside the file");
        if (Sorted(records)) {
            const auto last = std::upper_bound(
                records.begin(), records.end(), time, [](std::uint32_t t, const TraceRecord& r) { return t < r.date; });
            Check(index == (last - records.begin()) - 1, "not the last record at or before the time");
        }
    } else if (Sorted(records)) {
        Check(n == 0 || records.front().date > time, "a record at or before the time was missed");
    }
}

} // namespace

void FuzzTraceFile(std::span<const std::uint8_t> bytes)
{
    const std::string folder = Folder();
    const std::string name = folder + "F.TRA";
    Check(OsWriteFile(name, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes), "cannot write");
    std::uint8_t kind;
    const std::vector<TraceRecord> records = Records(name, kind);
    // The division drops an incomplete record at the end of the file.
    if (bytes.size() >= kTraceHeaderSize && TraceRecordSize(kind) != 0)
        Check(records.size() == (bytes.size() - kTraceHeaderSize) / TraceRecordSize(kind), "wrong record count");
    else
        Check(records.empty(), "records in a file without a readable kind");

    std::uint32_t from = 0;
    std::uint32_t to = UINT32_MAX;
    if (!records.empty()) {
        // The limits come from inside the file, so the range meets real records: of 9 records,
        // those at index 3 and 6. In an unsorted file from may be later than to.
        from = records[records.size() / 3].date;
        to = records[records.size() * 2 / 3].date;
    }
    // The times beside the limits fall between records or on a neighbour. The unsigned arithmetic
    // wraps, so from + 1 at the maximum is 0.
    for (const std::uint32_t time : { from, to, from + 1, to - 1, 0u, UINT32_MAX }) CheckSearches(name, records, time);

    std::string text;
    (void)TraceFileExportText(name, text, from, to, '\r', false, true, "i");
    TraceStatistics statistics;
    (void)TraceFileStatistics(name, 0, UINT32_MAX, statistics);
    Check(statistics.count >= std::min<std::size_t>(records.size(), 1) || !Sorted(records) || records.empty(),
        "statistics over a sorted file counted nothing");

    // Swapped only here: the export above also gets ranges whose start is later than their end.
    if (from > to) std::swap(from, to);
    if (TraceFileDeleteRange(name, from, to)) {
        std::uint8_t keptKind;
        const std::vector<TraceRecord> kept = Records(name, keptKind);
        Check(keptKind == kind, "a range delete changed the kind");
        Check(kept.size() <= records.size(), "a range delete added records");
        // Both limits belong to the deleted range.
        for (const TraceRecord& r : kept) Check(r.date < from || r.date > to, "a record of the range remained");
    }
    (void)OsDeleteFile(name);
}

void FuzzTraceImport(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    // The first byte gives the kind, 1 to 3, and with its top bit the line end: 0x81 (129) is kind
    // 1 with a newline.
    const std::uint8_t kind = static_cast<std::uint8_t>(1 + bytes[0] % 3);
    const char terminator = (bytes[0] & 0x80) != 0 ? '\n' : '\r';
    const std::string_view text(reinterpret_cast<const char*>(bytes.data() + 1), bytes.size() - 1);
    // An earlier file of this name is deleted before the import, so its records cannot mix with
    // the new ones.
    const std::string name = Folder() + "I.TRA";
    (void)OsDeleteFile(name);
    (void)TraceFileImportText(text, name, kind, terminator);
    std::uint8_t readKind;
    const std::vector<TraceRecord> records = Records(name, readKind);
    // Without records there may be no file at all, and the kind then reads as 0.
    Check(records.empty() || readKind == kind, "an import of another kind");
    Check(Sorted(records), "an import out of date order");
    // Only neighbours are compared: a value may return at the same date after a different one.
    for (std::size_t i = 1; i < records.size(); ++i)
        Check(records[i].date != records[i - 1].date || !TraceRecordSameValue(kind, records[i], records[i - 1]),
            "a repeated record");
    // The last line needs no terminator, hence the one more.
    Check(records.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), terminator)) + 1,
        "more records than lines");
    (void)OsDeleteFile(name);
}
