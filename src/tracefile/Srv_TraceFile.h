#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The trace file store: free routines over ".TRA" files, the recorded history of one variable each.
//
// A trace file is a 512-byte header followed by fixed-size records in ascending date order; the layout is
// binding for every reader and writer (the controls keep local files of the same layout):
//
//   header  0  u32 LE  format version, always 1
//           4  u8      kind: 1 digital, 2 analog, 3 text
//           5  u8      revision: 2 once a trace object stamped the header, 0 when only the store wrote it
//           6  33      caption of the owning resource (length byte, up to 32 characters, rest zero)
//          47  u32 LE  period in seconds (unaligned), 0 for none
//          68  33      trace title (length byte, up to 32 characters, rest zero)
//          every other byte up to 512 is zero
//   record  0  u8      status, 2 in every record this program writes (readers ignore it)
//           1  u32 LE  date, trace time (seconds since 1993-01-31 00:00)
//           5  value   digital: one byte (non-zero true); analog: IEEE-754 double LE; text: ShortString of 256
//
// The record size comes from the kind alone (6, 13 or 261 bytes, 0 for any other kind: no readable record);
// a trailing partial record is ignored. Dates never decrease; two consecutive records share a date only when
// their values differ. With a period set, a run of equal values is stored as its first and latest records,
// and readers that want every sample repeat the previous value every period.
//
// Every routine by name opens the file, works and closes it in the same call; none raises: failures are
// results (false, -1, 0, an empty text). All dates are trace time unless a routine says kernel time.

constexpr std::size_t kTraceHeaderSize = 512;
constexpr std::uint8_t kTraceKindDigital = 1;
constexpr std::uint8_t kTraceKindAnalog = 2;
constexpr std::uint8_t kTraceKindText = 3;
constexpr std::uint8_t kTraceStatusWritten = 2;
constexpr std::size_t kTraceRecordMax = 261;
// The largest record of the text kind holds a ShortString: length byte and up to 255 characters.
constexpr std::size_t kTraceTextMax = 255;

// Stored text numbers of the export's title line.
constexpr int kTextTraceDate = 811; // "Date"

std::size_t TraceRecordSize(std::uint8_t kind);

// The 512 header bytes, with accessors for the fields of the layout.
struct TraceHeader {
    std::array<std::uint8_t, kTraceHeaderSize> bytes {};

    // A fresh header of the store: version 1, the kind, everything else zero.
    static TraceHeader Fresh(std::uint8_t kind);
    std::uint32_t Version() const;
    std::uint8_t Kind() const { return bytes[4]; }
    void SetKind(std::uint8_t kind) { bytes[4] = kind; }
    std::uint8_t Revision() const { return bytes[5]; }
    void SetRevision(std::uint8_t revision) { bytes[5] = revision; }
    std::uint32_t Period() const;
    void SetPeriod(std::uint32_t seconds);
    std::string Caption() const { return Short(6); }
    void SetCaption(std::string_view text) { SetShort(6, text); }
    std::string Title() const { return Short(68); }
    void SetTitle(std::string_view text) { SetShort(68, text); }

private:
    std::string Short(std::size_t offset) const;
    void SetShort(std::size_t offset, std::string_view text); // cut to 32 characters, rest zeroed
};

// One record as read or to be written; the value field of the file's kind is the one that counts.
struct TraceRecord {
    std::uint8_t status = kTraceStatusWritten;
    std::uint32_t date = 0;
    std::uint8_t digital = 0; // the stored byte: non-zero reads as true
    double analog = 0.0;
    std::string text; // at most 255 characters

    static TraceRecord Digital(std::uint32_t date, bool value);
    static TraceRecord Analog(std::uint32_t date, double value);
    static TraceRecord Text(std::uint32_t date, std::string_view value);

    // The record's bytes for a kind (TraceRecordSize(kind) of them; nothing for an unknown kind), and back.
    std::size_t Encode(std::uint8_t kind, std::uint8_t* out) const;
    bool Decode(std::uint8_t kind, const std::uint8_t* in, std::size_t size);
};

// Digital, the value bytes are equal; analog, the doubles compare equal; text, the same characters; any
// other kind never.
bool TraceRecordSameValue(std::uint8_t kind, const TraceRecord& a, const TraceRecord& b);
// The value as text: "True"/"False", the analog number with the kernel's decimal separator, the text itself.
std::string TraceRecordValueText(std::uint8_t kind, const TraceRecord& record);
// The value text parsed by the kind into the record's value; false for an unknown kind.
bool TraceRecordParseValue(std::uint8_t kind, std::string_view text, TraceRecord& record);

// An open trace file: handle, a copy of the header, the size taken at opening, the record size, the name.
// Closes itself when it goes.
class TraceFileHandle {
public:
    TraceFileHandle() = default;
    ~TraceFileHandle();
    TraceFileHandle(const TraceFileHandle&) = delete;
    TraceFileHandle& operator=(const TraceFileHandle&) = delete;

    bool IsOpen() const { return handle >= 0; }

    int handle = -1;
    TraceHeader header;
    std::uint64_t size = 0;
    std::size_t recordSize = 0;
    std::string name;
};

// The trace folder: the program folder followed by "Trace/" (made when missing).
std::string TraceDirectory();
// The name unchanged, after making its folder (or the trace folder for a bare name) when missing.
std::string TraceFilePath(std::string_view name);

// Low level, on a handle.
[[nodiscard]] bool TraceFileOpen(std::string_view name, TraceFileHandle& file);
// Opens, creating a new file of the kind when missing; an existing file of another kind is emptied to its
// header and stamped with the kind. Kind 0 only opens: it never creates nor converts.
[[nodiscard]] bool TraceFileOpenCreate(std::string_view name, std::uint8_t kind, TraceFileHandle& file);
[[nodiscard]] bool TraceFileReadRecord(const TraceFileHandle& file, std::int64_t index, TraceRecord& record);
// The same, with the date turned into kernel time.
[[nodiscard]] bool TraceFileReadRecordKernel(const TraceFileHandle& file, std::int64_t index, TraceRecord& record);
// Overwrites a record in place; never extends the file.
[[nodiscard]] bool TraceFileWriteRecord(const TraceFileHandle& file, std::int64_t index, const TraceRecord& record);
std::int64_t TraceFileRecordCount(const TraceFileHandle& file);
// count records from first, their bytes as stored, in one read; false when they are not all in the file.
[[nodiscard]] bool TraceFileReadRecordBytes(
    const TraceFileHandle& file, std::int64_t first, std::int64_t count, std::uint8_t* bytes);
// The lowest index whose date is at or after the time (-1 and false when every record is earlier).
bool TraceFileFindAtOrAfter(const TraceFileHandle& file, std::uint32_t time, std::int64_t& index);
// The highest index whose date is at or before the time (-1 and false when none).
bool TraceFileFindAtOrBefore(const TraceFileHandle& file, std::uint32_t time, std::int64_t& index);
void TraceFileClose(TraceFileHandle& file);

// Whether a write of one kind may convert a file of another kind (emptying it). The trace blocks may; what
// scripts and requests ask is refused on a file of another kind.
enum class TTraceConvert : std::uint8_t {
    Allow,
    Refuse
};

// By name.
bool TraceFileReadHeader(std::string_view name, TraceHeader& header);
bool TraceFileWriteHeader(std::string_view name, const TraceHeader& header);
bool TraceFileSetPeriod(std::string_view name, std::uint32_t seconds);
// Whole periods since the last record (kernel clock now); -1 without records or period, 0 for a last
// record in the future.
std::int64_t TraceFilePeriodsSinceLast(std::string_view name, std::uint32_t& period);
// The only way records are added: refuses a record older than the last one or equal to it (same date and
// value); with a period, a run of equal values keeps only its first and latest records.
bool TraceFileAppend(
    std::string_view name, std::uint8_t kind, const TraceRecord& record, TTraceConvert convert = TTraceConvert::Allow);
// Kernel time; 0 means the local time now.
bool TraceFileAppendDigital(std::string_view name, bool value, std::int64_t kernelTime);
bool TraceFileAppendAnalog(std::string_view name, std::int64_t kernelTime, double value);
bool TraceFileReadFirst(std::string_view name, TraceRecord& record);
bool TraceFileReadLast(std::string_view name, TraceRecord& record);
std::uint32_t TraceFileFirstDate(std::string_view name);
std::uint32_t TraceFileLastDate(std::string_view name);
// The first date at or after time + 1; 0 when none.
std::uint32_t TraceFileNextDate(std::string_view name, std::uint32_t time);
std::uint32_t TraceFileDateAtOrBefore(std::string_view name, std::uint32_t time);
bool TraceFileValueTextAt(std::string_view name, std::uint32_t time, std::string& text);
// Overwrites the value of the record dated exactly at the time; never creates.
bool TraceFileSetValueAt(std::string_view name, std::uint32_t time, std::string_view text);

// Text export: a title line ("Date", TAB, title) then "date TAB value" lines of [from, to], each ended by
// the terminator (with the info column when info is not empty). With fill and a period, the missing samples
// of the runs are written out. True when at least one record line was written.
bool TraceFileExport(std::string_view name, std::string_view outFile, std::uint32_t from, std::uint32_t to,
    char terminator, bool fill, bool append, std::string_view info);
// The same text into memory (the export writes it to the file).
bool TraceFileExportText(std::string_view name, std::string& text, std::uint32_t from, std::uint32_t to,
    char terminator, bool fill, bool withTitle, std::string_view info);
// Text import of what the export writes (without the info column); records go through the append rule.
bool TraceFileImport(std::string_view textFile, std::string_view name, std::uint8_t kind, char terminator,
    TTraceConvert convert = TTraceConvert::Allow);
bool TraceFileImportText(std::string_view text, std::string_view name, std::uint8_t kind, char terminator,
    TTraceConvert convert = TTraceConvert::Allow);
bool TraceFileCopyRange(std::string_view name, std::string_view target, std::uint32_t from, std::uint32_t to);
// Keeps the records outside [from, to]: they are written into a fresh temporary file beside the trace,
// which replaces the trace only when every record was written. False, the trace untouched, otherwise.
bool TraceFileDeleteRange(std::string_view name, std::uint32_t from, std::uint32_t to);

struct TraceStatistics {
    std::uint32_t count = 0;
    std::uint32_t minDate = 0;
    std::uint32_t maxDate = 0;
    double minimum = 0.0;
    double average = 0.0;
    double maximum = 0.0;
};
bool TraceFileStatistics(std::string_view name, std::uint32_t from, std::uint32_t to, TraceStatistics& statistics);
// "minDate|minimum|average|maxDate|maximum|count", at most 255 characters.
std::string TraceFileStatisticsText(std::string_view name, std::uint32_t from, std::uint32_t to);
std::uint64_t TraceFileSize(std::string_view name);
