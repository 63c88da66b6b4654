/*
 * Stores time-stamped digital, analog or text values in a binary file: a fixed header, then
 * equal-sized records in date order. A handle carries the open file, its header and its size, and
 * record positions are computed from these. Appends pass through AppendOn, which refuses older
 * dates and shortens runs of equal values; both searches depend on that order. Appends by name go
 * through a small cache of open files, and opening a file through the public open functions makes
 * the cache reopen its own. Export, import, range copy, range delete and statistics are built on
 * the same searches and appends.
 */
#include "tracefile/Srv_TraceFile.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Files.h"
#include "tracefile/TraceFileContext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kCaptionOffset = 6;
constexpr std::size_t kPeriodOffset = 47;
// Longest short string in the header. Each one takes 33 bytes there: a length byte and 32
// characters.
constexpr std::size_t kShortMax = 32;
// The export builds its text in memory, growing by this much at a time.
constexpr std::size_t kExportGrowth = 100000;
// Text values are cut to this many characters in the export.
constexpr std::size_t kExportTextMax = 200;
// A text file given to the import is read whole, up to this size.
constexpr std::uint64_t kImportMaxBytes = 256ull * 1024 * 1024;

// Writes the low byte first whatever the machine's own order, so 0x01020304 is stored as 04 03 02
// 01. GetU32 reverses it.
void PutU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened to 32 unsigned bits before it is shifted; otherwise a byte of 0x80 or more
// shifted by 24 would reach the sign bit of an int.
std::uint32_t GetU32(const std::uint8_t* in)
{
    return std::uint32_t { in[0] } | std::uint32_t { in[1] } << 8 | std::uint32_t { in[2] } << 16
        | std::uint32_t { in[3] } << 24;
}

// The index is widened to 64 bits before the multiplication, so a long file does not overflow.
// Record 2 of an analog file starts 26 bytes after the header.
std::uint64_t RecordOffset(const TraceFileHandle& file, std::int64_t index)
{
    return kTraceHeaderSize + static_cast<std::uint64_t>(index) * file.recordSize;
}

// The record before any other: date 0 and a value that differs from the new one, so that the first append
// is never refused as a repeat.
TraceRecord DifferentFrom(std::uint8_t kind, const TraceRecord& record)
{
    TraceRecord other;
    other.date = 0;
    other.digital = static_cast<std::uint8_t>(record.digital ^ 1u);
    other.analog = record.analog - 1.0;
    other.text.clear();
    (void)kind;
    return other;
}

// Refused means the append rule turned the record down and the file is unchanged and still usable.
// Failed means the handle, the kind or the write did not work. Range delete goes on after the
// first but gives up on the second, and the append cache drops a file only for the second.
enum class TAppend : std::uint8_t {
    Written,
    Refused,
    Failed
};

// The last records of a file (up to two) as they stand on the disk, kept by a file held open for appends
// between two of them.
struct TTraceTail {
    // Oldest first: with two records the last one starts at one record size, with a single record
    // it starts at 0.
    std::uint8_t bytes[2 * kTraceRecordMax] {};
    std::int64_t records = 0;
    bool known = false;
};

// Appends on an open file by the append rule; the handle's size follows, and the kept tail when one is given.
TAppend AppendOn(TraceFileHandle& file, const TraceRecord& record, TTraceTail* kept = nullptr)
{
    if (!file.IsOpen() || file.recordSize == 0) return TAppend::Failed;
    const std::uint8_t kind = file.header.Kind();
    const std::int64_t count = TraceFileRecordCount(file);
    const std::size_t size = file.recordSize;
    // The last two records in one read: the last for the order and the run, the one before for the run.
    const std::int64_t tail = std::min<std::int64_t>(count, 2);
    TTraceTail read;
    // Without a kept tail the local one starts out unknown, so the records are read from the disk
    // on each call. A held file passes its own tail and skips that read.
    TTraceTail& t = kept != nullptr ? *kept : read;
    if (!t.known || t.records != tail) {
        t.records = tail;
        t.known = tail == 0 || TraceFileReadRecordBytes(file, count - tail, tail, t.bytes);
    }
    const bool tailRead = tail > 0 && t.known;
    TraceRecord last;
    if (!tailRead || !last.Decode(kind, t.bytes + (tail - 1) * size, size)) last = DifferentFrom(kind, record);
    const bool same = TraceRecordSameValue(kind, last, record);
    // Only the same date with the same value is a repeat. The same date with another value goes on
    // and is stored as a second record, so dates may occur twice in a file.
    if (last.date == record.date && same) return TAppend::Refused;
    // Keeps dates from decreasing, which both searches need to find anything.
    if (last.date > record.date) return TAppend::Refused;
    // Records are placed on whole-record boundaries: a trailing partial record is overwritten.
    std::int64_t index = count;
    // With a period set, a run of equal values is kept as its first and last record only. With
    // period 60 and value 5 at 0 and 60, a further 5 at 120 overwrites the record of 60 and leaves
    // 0 and 120; export and statistics can work out the one between. With period 0 each sample
    // keeps its own record.
    if (same && file.header.Period() != 0 && tailRead && tail == 2) {
        TraceRecord before;
        if (before.Decode(kind, t.bytes, size) && TraceRecordSameValue(kind, before, record)) index = count - 1;
    }
    std::uint8_t bytes[kTraceRecordMax] {};
    const std::size_t n = record.Encode(kind, bytes);
    // After a failed write the bytes on the disk are uncertain, so the kept tail is marked unknown
    // and would be read again.
    if (n != size || !OsWriteAt(file.handle, RecordOffset(file, index), bytes, n)) {
        t.known = false;
        return TAppend::Failed;
    }
    // The size grows only when the record reaches past the old end; overwriting the last record
    // leaves it as it was.
    file.size = std::max<std::uint64_t>(file.size, RecordOffset(file, index + 1));
    // The tail after the write: the new record last, after the one before it.
    if (index == count && tail == 2) std::memmove(t.bytes, t.bytes + size, size);
    // An append puts the new record in slot 0 of an empty file and in slot 1 otherwise. An
    // overwritten run end also goes to slot 1, and slot 0 keeps the start of the run.
    std::memcpy(t.bytes + (index == count ? std::min<std::int64_t>(tail, 1) : 1) * size, bytes, size);
    t.records = std::min<std::int64_t>(count - index + tail + (index == count ? 1 : 0), 2);
    return TAppend::Written;
}

// The value of a record as a number, for the statistics.
double RecordNumber(std::uint8_t kind, const TraceRecord& record)
{
    switch (kind) {
    case kTraceKindDigital:
        return record.digital != 0 ? 1.0 : 0.0;
    case kTraceKindAnalog:
        return record.analog;
    case kTraceKindText:
        return StrToFloatS(record.text);
    default:
        return 0.0;
    }
}

std::string ExportValueText(std::uint8_t kind, const TraceRecord& record)
{
    std::string text = TraceRecordValueText(kind, record);
    if (kind == kTraceKindText && text.size() > kExportTextMax) text.resize(kExportTextMax);
    return text;
}

} // namespace

// Each record has a status byte and four date bytes, then the value: one byte for digital, eight
// for analog, a length byte and 255 characters for text. An unknown kind gives 0, which the other
// functions take as a sign that the file has no readable records.
std::size_t TraceRecordSize(std::uint8_t kind)
{
    switch (kind) {
    case kTraceKindDigital:
        return 6;
    case kTraceKindAnalog:
        return 13;
    case kTraceKindText:
        return 261;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- header

TraceHeader TraceHeader::Fresh(std::uint8_t kind)
{
    TraceHeader header;
    PutU32(header.bytes.data(), 1);
    header.SetKind(kind);
    return header;
}

std::uint32_t TraceHeader::Version() const { return GetU32(bytes.data()); }

// The field does not lie on a multiple of four, which does no harm because it is put together byte
// by byte.
std::uint32_t TraceHeader::Period() const { return GetU32(bytes.data() + kPeriodOffset); }

void TraceHeader::SetPeriod(std::uint32_t seconds) { PutU32(bytes.data() + kPeriodOffset, seconds); }

// The stored length comes from the file and may exceed the field, so it is capped at 32 before the
// characters are taken.
std::string TraceHeader::Short(std::size_t offset) const
{
    const std::size_t length = std::min<std::size_t>(bytes[offset], kShortMax);
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset + 1), length);
}

// The whole field is cleared first, so a shorter text leaves nothing of a longer one behind it:
// "abc" becomes the byte 3, the three letters and 29 zeros.
void TraceHeader::SetShort(std::size_t offset, std::string_view text)
{
    const std::size_t length = std::min(text.size(), kShortMax);
    std::fill_n(bytes.data() + offset, kShortMax + 1, std::uint8_t { 0 });
    bytes[offset] = static_cast<std::uint8_t>(length);
    std::memcpy(bytes.data() + offset + 1, text.data(), length);
}

// ---------------------------------------------------------------- records

TraceRecord TraceRecord::Digital(std::uint32_t date, bool value)
{
    TraceRecord record;
    record.date = date;
    record.digital = value ? 1 : 0;
    return record;
}

TraceRecord TraceRecord::Analog(std::uint32_t date, double value)
{
    TraceRecord record;
    record.date = date;
    record.analog = value;
    return record;
}

TraceRecord TraceRecord::Text(std::uint32_t date, std::string_view value)
{
    TraceRecord record;
    record.date = date;
    record.text.assign(value.substr(0, kTraceTextMax));
    return record;
}

// The buffer must hold TraceRecordSize(kind) bytes. Returns the number written, or 0 for an
// unknown kind, in which case the buffer is not touched.
std::size_t TraceRecord::Encode(std::uint8_t kind, std::uint8_t* out) const
{
    const std::size_t size = TraceRecordSize(kind);
    if (size == 0) return 0;
    // A text shorter than the field leaves zeros after it, not whatever was in the buffer.
    std::fill_n(out, size, std::uint8_t { 0 });
    out[0] = status;
    PutU32(out + 1, date);
    switch (kind) {
    case kTraceKindDigital:
        out[5] = digital;
        break;
    case kTraceKindAnalog: {
        std::uint64_t bits;
        // The bit pattern is copied, not converted, so Decode gives back exactly the same number.
        std::memcpy(&bits, &analog, sizeof bits);
        for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        break;
    }
    // Only text can get here, since an unknown kind has already returned with size 0.
    default: {
        const std::size_t length = std::min(text.size(), kTraceTextMax);
        out[5] = static_cast<std::uint8_t>(length);
        std::memcpy(out + 6, text.data(), length);
        break;
    }
    }
    return size;
}

// The size must match the kind exactly; if not, the record is left as it was. Only the value field
// of the given kind is set, the other value fields keep what they held.
bool TraceRecord::Decode(std::uint8_t kind, const std::uint8_t* in, std::size_t size)
{
    if (size == 0 || size != TraceRecordSize(kind)) return false;
    status = in[0];
    date = GetU32(in + 1);
    switch (kind) {
    case kTraceKindDigital:
        digital = in[5];
        break;
    case kTraceKindAnalog: {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t { in[5 + i] } << (8 * i);
        std::memcpy(&analog, &bits, sizeof bits);
        break;
    }
    default:
        // The length is one byte, at most 255, so the characters stay inside the 261 bytes of a
        // text record.
        text.assign(reinterpret_cast<const char*>(in + 6), in[5]);
        break;
    }
    return true;
}

// Compares the value alone, not the status or the date. Analog values must be exactly equal,
// without a tolerance; a NaN equals nothing, so repeated NaNs are neither refused nor merged into
// a run.
bool TraceRecordSameValue(std::uint8_t kind, const TraceRecord& a, const TraceRecord& b)
{
    switch (kind) {
    case kTraceKindDigital:
        return a.digital == b.digital;
    case kTraceKindAnalog:
        return a.analog == b.analog;
    case kTraceKindText:
        return a.text == b.text;
    default:
        return false;
    }
}

std::string TraceRecordValueText(std::uint8_t kind, const TraceRecord& record)
{
    switch (kind) {
    case kTraceKindDigital:
        return BoolToStr(record.digital != 0);
    case kTraceKindAnalog:
        return FloatToStrS(record.analog);
    case kTraceKindText:
        return record.text;
    default:
        return {};
    }
}

// Sets the value only and leaves date and status alone. TraceFileSetValueAt needs this to change a
// value without moving the record in time. Fails only for an unknown kind.
bool TraceRecordParseValue(std::uint8_t kind, std::string_view text, TraceRecord& record)
{
    switch (kind) {
    case kTraceKindDigital:
        record.digital = StrToBool(text) ? 1 : 0;
        return true;
    case kTraceKindAnalog:
        record.analog = StrToFloatS(text);
        return true;
    case kTraceKindText:
        record.text.assign(text.substr(0, kTraceTextMax));
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- handles

TraceFileHandle::~TraceFileHandle() { TraceFileClose(*this); }

// May be called on a handle that is already closed. Size and record size are left standing, which
// is why the record functions ask IsOpen first.
void TraceFileClose(TraceFileHandle& file)
{
    if (file.handle >= 0) (void)OsCloseHandle(file.handle);
    file.handle = -1;
    file.name.clear();
}

// The folder is made on each call if it is missing; the path comes back with a slash at its end
// even if that failed.
std::string TraceDirectory()
{
    std::string folder = ProgramFolder() + "Trace/";
    (void)OsMakeDirs(folder);
    return folder;
}

// Returns the name unchanged; the work is in making the folder the file will lie in. A name
// without a folder gets the trace folder made, and a slash in first place means the root, where
// there is nothing to make.
std::string TraceFilePath(std::string_view name)
{
    const std::string native = NativePath(name);
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos)
        (void)TraceDirectory();
    else if (slash > 0)
        (void)OsMakeDirs(native.substr(0, slash));
    return std::string(name);
}

namespace {

// Takes the size and record size of a file whose header is in the handle.
void Settle(TraceFileHandle& file)
{
    file.size = OsSizeHandle(file.handle);
    file.recordSize = TraceRecordSize(file.header.Kind());
}

// Tries for a handle that can also write first. That is why a file opened by OpenForReading can
// take an append in TraceFileAppend.
int OpenExisting(std::string_view name)
{
    int handle = OsOpenHandle(name, false, false);
    if (handle < 0) handle = OsOpenHandle(name, false, true); // readers on a read-only store
    return handle;
}

void TraceFilesWritten();

// Closes whatever the handle held before. A file shorter than the header is refused, while one of
// an unknown kind opens with record size 0 and so shows no records. It does not tell the append
// cache, so it suits callers that only read or that look after the cache themselves.
bool OpenForReading(std::string_view name, TraceFileHandle& file)
{
    TraceFileClose(file);
    file.header = TraceHeader {};
    const int handle = OpenExisting(name);
    if (handle < 0) return false;
    const std::uint64_t size = OsSizeHandle(handle);
    if (size < kTraceHeaderSize || !OsReadAt(handle, 0, file.header.bytes.data(), kTraceHeaderSize)) {
        (void)OsCloseHandle(handle);
        file.header = TraceHeader {};
        return false;
    }
    // The handle is handed over only now, after the header was read; the failure path above had to
    // close it by itself.
    file.handle = handle;
    file.name.assign(name.substr(0, 255));
    // The size taken once: a search opens the file for every call.
    file.size = size;
    file.recordSize = TraceRecordSize(file.header.Kind());
    return true;
}

// Kind 0 accepts an existing file of whatever kind but neither creates nor converts one. Another
// kind creates a missing file and turns an existing file of a different kind into an empty one of
// the kind asked for.
bool OpenForWriting(std::string_view name, std::uint8_t kind, TraceFileHandle& file)
{
    TraceFileClose(file);
    file.header = TraceHeader {};
    // The folders are made only for a file that is not there yet: an append to an existing file costs one open.
    int handle = OpenExisting(name);
    if (handle >= 0) {
        const std::uint64_t size = OsSizeHandle(handle);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTraceHeaderSize));
        bool ok = OsReadAt(handle, 0, file.header.bytes.data(), n);
        // A header of another kind, or one cut short, is written anew: the records are dropped.
        if (ok && kind != 0 && (file.header.Kind() != kind || size < kTraceHeaderSize)) {
            // Only a cut header whose version reads 0 is replaced by a fresh one. Otherwise the
            // bytes that were read are kept and just the kind is set.
            if (size < kTraceHeaderSize && file.header.Version() == 0) file.header = TraceHeader::Fresh(kind);
            file.header.SetKind(kind);
            // Cuts off the old records, whose size would not fit the new kind, or lengthens a
            // short file to a full header.
            ok = OsResizeHandle(handle, kTraceHeaderSize)
                && OsWriteAt(handle, 0, file.header.bytes.data(), kTraceHeaderSize);
        }
        // With kind 0 a cut header cannot be repaired, because nothing says which kind the file
        // should have.
        if (ok && size < kTraceHeaderSize && kind == 0) ok = false;
        if (!ok) {
            (void)OsCloseHandle(handle);
            file.header = TraceHeader {};
            return false;
        }
    } else {
        if (kind == 0) return false;
        // TraceFilePath is called for its side effect here: the folder has to exist before the
        // file can be created in it.
        handle = OsOpenHandle(TraceFilePath(name), true, false);
        if (handle < 0) return false;
        file.header = TraceHeader::Fresh(kind);
        if (!OsResizeHandle(handle, 0) || !OsWriteAt(handle, 0, file.header.bytes.data(), kTraceHeaderSize)) {
            (void)OsCloseHandle(handle);
            file.header = TraceHeader {};
            return false;
        }
    }
    file.handle = handle;
    file.name.assign(name.substr(0, 255));
    Settle(file);
    return true;
}

} // namespace

// A handle may be written through: the files held open for appends are looked at again before their next
// append.
bool TraceFileOpen(std::string_view name, TraceFileHandle& file)
{
    TraceFilesWritten();
    return OpenForReading(name, file);
}

bool TraceFileOpenCreate(std::string_view name, std::uint8_t kind, TraceFileHandle& file)
{
    TraceFilesWritten();
    return OpenForWriting(name, kind, file);
}

// Counts from the size kept in the handle, not from the disk, so growth through another handle is
// not seen. The division drops a partial last record: 30 bytes after the header of an analog file
// make 2 records, and the 4 left over do not count.
std::int64_t TraceFileRecordCount(const TraceFileHandle& file)
{
    if (!file.IsOpen() || file.recordSize == 0 || file.size < kTraceHeaderSize) return 0;
    return static_cast<std::int64_t>((file.size - kTraceHeaderSize) / file.recordSize);
}

bool TraceFileReadRecord(const TraceFileHandle& file, std::int64_t index, TraceRecord& record)
{
    if (!file.IsOpen() || file.recordSize == 0 || index < 0 || index >= TraceFileRecordCount(file)) return false;
    std::uint8_t bytes[kTraceRecordMax];
    if (!OsReadAt(file.handle, RecordOffset(file, index), bytes, file.recordSize)) return false;
    return record.Decode(file.header.Kind(), bytes, file.recordSize);
}

// The date in the result is kernel time, not trace time, so the record must not be written back or
// compared with dates from the other readers.
bool TraceFileReadRecordKernel(const TraceFileHandle& file, std::int64_t index, TraceRecord& record)
{
    if (!TraceFileReadRecord(file, index, record)) return false;
    record.date = static_cast<std::uint32_t>(FromTraceTime(record.date));
    return true;
}

// Replaces an existing record and cannot lengthen the file. The date order is not checked here, so
// the caller must keep the record's date or one that fits between its neighbours.
bool TraceFileWriteRecord(const TraceFileHandle& file, std::int64_t index, const TraceRecord& record)
{
    if (!file.IsOpen() || file.recordSize == 0 || index < 0 || index >= TraceFileRecordCount(file)) return false;
    std::uint8_t bytes[kTraceRecordMax];
    const std::size_t n = record.Encode(file.header.Kind(), bytes);
    return n == file.recordSize && OsWriteAt(file.handle, RecordOffset(file, index), bytes, n);
}

// The buffer must have room for count whole records. A range that reaches past the last record is
// refused as a whole, not shortened.
bool TraceFileReadRecordBytes(const TraceFileHandle& file, std::int64_t first, std::int64_t count, std::uint8_t* bytes)
{
    if (!file.IsOpen() || file.recordSize == 0 || first < 0 || count <= 0 || first + count > TraceFileRecordCount(file))
        return false;
    return OsReadAt(file.handle, RecordOffset(file, first), bytes, static_cast<std::size_t>(count) * file.recordSize);
}

namespace {

// The records one read of the search takes at once: about a page of the file.
constexpr std::size_t kSearchWindowBytes = 4096;

// Takes the date from where Encode puts it, after the status byte, so the search need not decode
// whole records.
std::uint32_t DateAt(const std::uint8_t* record)
{
    return static_cast<std::uint32_t>(record[1]) | static_cast<std::uint32_t>(record[2]) << 8
        | static_cast<std::uint32_t>(record[3]) << 16 | static_cast<std::uint32_t>(record[4]) << 24;
}

} // namespace

// Dates never decrease: the search guesses where the time lies from the dates around it (samples are mostly
// evenly spaced) and reads a window of records there in one go; a guess that misses narrows the range, and
// after a few guesses the range is halved instead, so an uneven file costs no more than a bisection.
bool TraceFileFindAtOrAfter(const TraceFileHandle& file, std::uint32_t time, std::int64_t& index)
{
    index = -1;
    if (!file.IsOpen() || file.recordSize == 0) return false;
    const std::int64_t n = TraceFileRecordCount(file);
    if (n <= 0) return false;
    // For 6, 13 and 261 byte records this is 682, 315 and 15 records.
    const std::int64_t window = std::max<std::int64_t>(kSearchWindowBytes / file.recordSize, 2);
    std::uint8_t bytes[kSearchWindowBytes + kTraceRecordMax];
    std::uint8_t one[kTraceRecordMax];
    if (!TraceFileReadRecordBytes(file, 0, 1, one)) return false;
    std::uint32_t dateLo = DateAt(one);
    if (time <= dateLo) {
        index = 0;
        return true;
    }
    if (!TraceFileReadRecordBytes(file, n - 1, 1, one)) return false;
    std::uint32_t dateHi = DateAt(one);
    if (time > dateHi) return false;
    // The record at lo is earlier than the time, the one at hi not: the answer lies in (lo, hi].
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    for (int round = 0; hi - lo > 1; ++round) {
        std::int64_t first = lo + 1;
        std::int64_t count = hi - lo - 1;
        if (count > window) {
            std::int64_t guess = (lo + hi) / 2;
            // With dates 1000 at record 0 and 11000 at record 10000, a search for 3000 guesses
            // record 2000; an analog window then covers records 1843 to 2157. From the fourth
            // round on the middle of the range is used.
            if (round < 3 && dateHi > dateLo)
                guess = lo
                    + static_cast<std::int64_t>(
                        static_cast<long double>(time - dateLo) * (hi - lo) / (dateHi - dateLo));
            // Keeps the window strictly between lo and hi, whose dates are already known, so each
            // round shrinks the range.
            first = std::clamp<std::int64_t>(guess - window / 2, lo + 1, hi - window);
            count = window;
        }
        if (!TraceFileReadRecordBytes(file, first, count, bytes)) return false;
        const std::uint8_t* last = bytes + (count - 1) * file.recordSize;
        if (DateAt(bytes) >= time) {
            hi = first;
            dateHi = DateAt(bytes);
        } else if (DateAt(last) < time) {
            lo = first + count - 1;
            dateLo = DateAt(last);
        } else {
            // Inside the window: its first record not earlier than the time.
            std::int64_t a = 0;
            std::int64_t b = count - 1;
            while (b - a > 1) {
                const std::int64_t mid = (a + b) / 2;
                if (DateAt(bytes + mid * file.recordSize) >= time)
                    b = mid;
                else
                    a = mid;
            }
            index = first + b;
            return true;
        }
    }
    // No records are left between lo and hi, so hi is the first one not earlier than the time.
    index = hi;
    return true;
}

// Gives the last record whose date is not after the time, and the last of several with the same
// date. With dates 10, 20, 30, 40, 50 and time 35 it reads 30, then 40, stops with lo at record 2,
// reads that again and returns 2.
bool TraceFileFindAtOrBefore(const TraceFileHandle& file, std::uint32_t time, std::int64_t& index)
{
    index = -1;
    if (!file.IsOpen() || file.recordSize == 0) return false;
    const std::int64_t n = TraceFileRecordCount(file);
    std::int64_t lo = 0;
    std::int64_t hi = n;
    TraceRecord record;
    bool lastReadAtOrBefore = false;
    while (hi - lo >= 2) {
        const std::int64_t mid = (lo + hi) / 2;
        if (!TraceFileReadRecord(file, mid, record)) {
            lo = hi = 0;
            lastReadAtOrBefore = false;
            break;
        }
        lastReadAtOrBefore = time >= record.date;
        if (lastReadAtOrBefore)
            lo = mid;
        else
            hi = mid;
    }
    // If the final probe was not after the time, it is lo itself and hi stands just behind it, so
    // no further read is needed. Otherwise lo may be record 0, never looked at, and has to be
    // checked.
    if (lastReadAtOrBefore) {
        index = hi - 1;
    } else if (TraceFileReadRecord(file, lo, record) && time >= record.date) {
        index = lo;
    }
    return index >= 0;
}

// ---------------------------------------------------------------- by name

bool TraceFileReadHeader(std::string_view name, TraceHeader& header)
{
    TraceFileHandle file;
    if (!OpenForReading(name, file)) {
        header = TraceHeader {};
        return false;
    }
    header = file.header;
    return true;
}

// Records stay if the file already has the kind of the new header; a file of another kind loses
// them when it is opened.
bool TraceFileWriteHeader(std::string_view name, const TraceHeader& header)
{
    TraceFileHandle file;
    if (!TraceFileOpenCreate(name, header.Kind(), file)) return false;
    if (!OsWriteAt(file.handle, 0, header.bytes.data(), kTraceHeaderSize)) return false;
    file.header = header;
    return true;
}

bool TraceFileSetPeriod(std::string_view name, std::uint32_t seconds)
{
    TraceFileHandle file;
    // Opened through TraceFileOpen so that a file held for appends is opened anew: its handle
    // carries a copy of the header, and AppendOn takes the period from that copy.
    if (!TraceFileOpen(name, file)) return false;
    if (file.header.Period() == seconds) return true;
    file.header.SetPeriod(seconds);
    return OsWriteAt(file.handle, 0, file.header.bytes.data(), kTraceHeaderSize);
}

// Counts whole periods: with period 60 and the last record 150 seconds ago the result is 2. It is
// -1 when the file cannot be read, has no records or has no period, and 0 when the last record
// lies in the future, where the unsigned subtraction would wrap.
std::int64_t TraceFilePeriodsSinceLast(std::string_view name, std::uint32_t& period)
{
    period = 0;
    TraceFileHandle file;
    if (!OpenForReading(name, file)) return -1;
    const std::int64_t count = TraceFileRecordCount(file);
    TraceRecord last;
    if (count == 0 || !TraceFileReadRecord(file, count - 1, last)) return -1;
    period = file.header.Period();
    if (period == 0) return -1;
    const std::uint32_t now = ToTraceTime(NowLocal());
    if (last.date > now) return 0;
    return (now - last.date) / period;
}

// ---------------------------------------------------------------- appends by name

// A block appends to its file at every sample, and a script may append to a few files in turn: the files
// appended to by name are kept open, at most kHeld of them. Before each append the file under the name is
// compared with the one held (the same file on the disk, of the same size, changed last by our own append):
// a file replaced, cut, removed or written by anyone else is opened anew, and so is every held file once
// this module hands out a handle that may be written through.
struct TTraceAppendCache {
    struct THeld {
        std::string name;
        TraceFileHandle file;
        TTraceTail tail;
        TFileStamp stamp;
        // The cache's generation when the file was put in; once the cache has moved on, the entry
        // counts as stale.
        std::uint64_t generation = 0;
        // The cache's clock at the last use. The clock is a counter, not a time, and the smallest
        // value marks the entry to give up first.
        std::uint64_t used = 0;
    };
    static constexpr std::size_t kHeld = 16;
    std::vector<std::unique_ptr<THeld>> held;
    std::uint64_t generation = 1;
    std::uint64_t clock = 0;
};

namespace {

// The cache is made at the first append in the context and lives there, so later calls find the
// same open files.
TTraceAppendCache& AppendCache()
{
    std::shared_ptr<TTraceAppendCache>& cache = TraceFileContext().appends;
    if (cache == nullptr) cache = std::make_shared<TTraceAppendCache>();
    return *cache;
}

// The held file of the name when it is still the file under that name; one that is not is let go.
TTraceAppendCache::THeld* HeldFile(TTraceAppendCache& cache, std::string_view name)
{
    for (auto it = cache.held.begin(); it != cache.held.end(); ++it) {
        if ((*it)->name != name) continue;
        const std::optional<TFileStamp> now = OsFileStamp(name);
        if ((*it)->generation == cache.generation && now && *now == (*it)->stamp) return it->get();
        // Erasing destroys the entry, and its handle closes the file. The iterator is no longer
        // valid after this, so the function returns at once.
        cache.held.erase(it);
        return nullptr;
    }
    return nullptr;
}

void Forget(TTraceAppendCache& cache, const TTraceAppendCache::THeld* held)
{
    std::erase_if(cache.held, [held](const auto& one) { return one.get() == held; });
}

// Keeps the file just appended to open, in place of the one used longest ago when all places are taken.
void Hold(TTraceAppendCache& cache, std::string_view name, TraceFileHandle& file)
{
    // The stamp is taken after the append, so it describes the file as our own write left it.
    // Without a stamp the file could not be checked later and is not held; the caller's handle
    // then closes it.
    const std::optional<TFileStamp> stamp = OsFileStampHandle(file.handle);
    if (!stamp) return;
    if (cache.held.size() >= TTraceAppendCache::kHeld) {
        const auto oldest = std::min_element(
            cache.held.begin(), cache.held.end(), [](const auto& a, const auto& b) { return a->used < b->used; });
        cache.held.erase(oldest);
    }
    auto held = std::make_unique<TTraceAppendCache::THeld>();
    held->name.assign(name);
    // Ownership moves to the cache: the caller's handle is set to -1, so its destructor does not
    // close the file. The tail stays unknown and is read at the next append.
    held->file.handle = std::exchange(file.handle, -1);
    held->file.header = file.header;
    held->file.size = file.size;
    held->file.recordSize = file.recordSize;
    held->file.name = std::move(file.name);
    held->stamp = *stamp;
    held->generation = cache.generation;
    held->used = ++cache.clock;
    cache.held.push_back(std::move(held));
}

// Does not close anything itself. Entries of an older generation fail the test in HeldFile and go
// when their name is next used; without a cache there is nothing to do.
void TraceFilesWritten()
{
    if (const std::shared_ptr<TTraceAppendCache>& cache = TraceFileContext().appends) ++cache->generation;
}

} // namespace

// Returns true only if the record was written, so a refused repeat or an older date gives false as
// well. With TTraceConvert::Refuse a file of another kind is left alone; otherwise its records are
// dropped and it takes the new kind.
bool TraceFileAppend(std::string_view name, std::uint8_t kind, const TraceRecord& record, TTraceConvert convert)
{
    TTraceAppendCache& cache = AppendCache();
    if (TTraceAppendCache::THeld* held = HeldFile(cache, name); held != nullptr && held->file.header.Kind() == kind) {
        const TAppend result = AppendOn(held->file, record, &held->tail);
        // Our own write changed the file, so the stamp is renewed here; with the old one the next
        // append would take the file for changed by someone else and reopen it.
        const std::optional<TFileStamp> stamp = OsFileStampHandle(held->file.handle);
        if (result == TAppend::Failed || !stamp) {
            Forget(cache, held);
        } else {
            held->stamp = *stamp;
            held->used = ++cache.clock;
        }
        return result == TAppend::Written;
    }
    // Another kind under the name, or a file not held: opened by name.
    std::erase_if(cache.held, [name](const auto& one) { return one->name == name; });
    TraceFileHandle file;
    // Refused: a whole file of another kind keeps its records. A file without a whole header is made anew.
    const bool open = convert == TTraceConvert::Refuse && OpenForReading(name, file);
    if (open && file.header.Kind() != kind) return false;
    // Calls OpenForWriting and not TraceFileOpenCreate, which would raise the generation and make
    // all held files stale at each newly opened one.
    if (!open && !OpenForWriting(name, kind, file)) return false;
    if (AppendOn(file, record) != TAppend::Written) return false;
    Hold(cache, name, file);
    return true;
}

// A kernel time of 0 stands for the current local time.
bool TraceFileAppendDigital(std::string_view name, bool value, std::int64_t kernelTime)
{
    const auto time = kernelTime == 0 ? NowLocal() : static_cast<TKernelTime>(kernelTime);
    return TraceFileAppend(name, kTraceKindDigital, TraceRecord::Digital(ToTraceTime(time), value));
}

bool TraceFileAppendAnalog(std::string_view name, std::int64_t kernelTime, double value)
{
    const auto time = kernelTime == 0 ? NowLocal() : static_cast<TKernelTime>(kernelTime);
    return TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(ToTraceTime(time), value));
}

bool TraceFileReadFirst(std::string_view name, TraceRecord& record)
{
    TraceFileHandle file;
    return OpenForReading(name, file) && TraceFileReadRecord(file, 0, record);
}

// An empty file gives index -1, which TraceFileReadRecord refuses.
bool TraceFileReadLast(std::string_view name, TraceRecord& record)
{
    TraceFileHandle file;
    return OpenForReading(name, file) && TraceFileReadRecord(file, TraceFileRecordCount(file) - 1, record);
}

// 0 stands for a missing, unreadable or empty file.
std::uint32_t TraceFileFirstDate(std::string_view name)
{
    TraceRecord record;
    return TraceFileReadFirst(name, record) ? record.date : 0;
}

std::uint32_t TraceFileLastDate(std::string_view name)
{
    TraceRecord record;
    return TraceFileReadLast(name, record) ? record.date : 0;
}

// Looks for a date strictly later than the time by searching from time + 1; the largest time is
// turned away first because adding 1 would wrap to 0. Returns 0 if there is no later record.
std::uint32_t TraceFileNextDate(std::string_view name, std::uint32_t time)
{
    TraceFileHandle file;
    std::int64_t index;
    TraceRecord record;
    if (time == UINT32_MAX || !OpenForReading(name, file) || !TraceFileFindAtOrAfter(file, time + 1, index)
        || !TraceFileReadRecord(file, index, record))
        return 0;
    return record.date;
}

std::uint32_t TraceFileDateAtOrBefore(std::string_view name, std::uint32_t time)
{
    TraceFileHandle file;
    std::int64_t index;
    TraceRecord record;
    if (!OpenForReading(name, file) || !TraceFileFindAtOrBefore(file, time, index)
        || !TraceFileReadRecord(file, index, record))
        return 0;
    return record.date;
}

// The value in force at the time, that is the one of the last record not after it. Before the
// first record there is none, and the text stays empty.
bool TraceFileValueTextAt(std::string_view name, std::uint32_t time, std::string& text)
{
    text.clear();
    TraceFileHandle file;
    std::int64_t index;
    TraceRecord record;
    if (!OpenForReading(name, file) || !TraceFileFindAtOrBefore(file, time, index)
        || !TraceFileReadRecord(file, index, record))
        return false;
    text = TraceRecordValueText(file.header.Kind(), record);
    return true;
}

// Changes the value only where a record has exactly this date, the first one if there are several.
// Kind 0 keeps a missing file from being created and an existing one from being converted.
bool TraceFileSetValueAt(std::string_view name, std::uint32_t time, std::string_view text)
{
    TraceFileHandle file;
    std::int64_t index;
    TraceRecord record;
    if (!TraceFileOpenCreate(name, 0, file) || !TraceFileFindAtOrAfter(file, time, index)
        || !TraceFileReadRecord(file, index, record) || record.date != time)
        return false;
    if (!TraceRecordParseValue(file.header.Kind(), text, record)) return false;
    return TraceFileWriteRecord(file, index, record);
}

// ---------------------------------------------------------------- export and import

bool TraceFileExportText(std::string_view name, std::string& text, std::uint32_t from, std::uint32_t to,
    char terminator, bool fill, bool withTitle, std::string_view info)
{
    text.clear();
    TraceFileHandle file;
    if (!OpenForReading(name, file)) return false;
    text.reserve(kExportGrowth);
    std::string ending;
    if (!info.empty()) {
        ending += '\t';
        ending += info;
    }
    ending += terminator;
    if (withTitle) {
        text += IntlText(kTextTraceDate);
        text += '\t';
        text += file.header.Title();
        if (!info.empty()) text += "\tInfo.";
        text += terminator;
    }
    const std::uint8_t kind = file.header.Kind();
    const std::uint32_t period = file.header.Period();
    std::int64_t index;
    if (!TraceFileFindAtOrAfter(file, from, index)) return false;
    const std::int64_t count = TraceFileRecordCount(file);
    bool any = false;
    TraceRecord previous;
    TraceRecord record;
    for (; index < count && TraceFileReadRecord(file, index, record) && record.date <= to; ++index) {
        // Puts back samples the file does not store, each with the value of the record before.
        // With period 60 and records at 0 and 180, lines for 60 and 120 come in between. Nothing
        // is filled before the first or after the last record in the range.
        if (any && fill && period != 0) {
            const std::string value = ExportValueText(kind, previous);
            // Counts in 64 bits, so a date near the 32-bit limit plus the period does not wrap
            // round and keep the loop running.
            for (std::uint64_t t = std::uint64_t { previous.date } + period; t < record.date; t += period) {
                text += TraceTimeToText(static_cast<std::uint32_t>(t));
                text += '\t';
                text += value;
                text += ending;
            }
        }
        text += TraceTimeToText(record.date);
        text += '\t';
        text += ExportValueText(kind, record);
        text += ending;
        previous = record;
        any = true;
    }
    return any;
}

bool TraceFileExport(std::string_view name, std::string_view outFile, std::uint32_t from, std::uint32_t to,
    char terminator, bool fill, bool append, std::string_view info)
{
    if (!append && OsCanOpen(outFile)) (void)OsTruncateFile(outFile);
    std::string text;
    // An export added to an existing text gets no title line, so the title does not turn up among
    // the values.
    const bool any = TraceFileExportText(name, text, from, to, terminator, fill, !append, info);
    // The text is written even if no record fell in the range; the result says whether records
    // were exported, once the write has worked.
    if (!OsWriteFile(
            outFile, text.data(), text.size(), append ? TWriteMode::Append : TWriteMode::Replace, TMakeFolders::Yes))
        return false;
    return any;
}

namespace {

// The TAB-separated field n (1-based) of a line; empty when missing.
std::string_view Field(std::string_view line, int n)
{
    for (int i = 1; i < n; ++i) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return {};
        line.remove_prefix(tab + 1);
    }
    return line.substr(0, line.find('\t'));
}

} // namespace

// The first line is taken as the title line and never as a record. Later lines go through the
// append rule, so an existing file of the same kind keeps its records, and lines older than its
// last record are left out. Returns whether at least one record was written.
bool TraceFileImportText(
    std::string_view text, std::string_view name, std::uint8_t kind, char terminator, TTraceConvert convert)
{
    if (TraceRecordSize(kind) == 0) return false;
    if (convert == TTraceConvert::Refuse) {
        TraceHeader header;
        // Has to come before the file is opened for writing, since that would drop the records of
        // another kind.
        if (TraceFileReadHeader(name, header) && header.Kind() != kind) return false;
    }
    std::size_t end = text.find(terminator);
    std::string_view titleLine = text.substr(0, end);
    if (titleLine.size() > kTraceTextMax) titleLine = titleLine.substr(0, kTraceTextMax);
    const std::string title(Field(titleLine, 2));
    text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);

    TraceFileHandle file;
    if (!TraceFileOpenCreate(name, kind, file)) return false;
    bool any = false;
    std::string line;
    while (!text.empty()) {
        end = text.find(terminator);
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        line.clear();
        // In text with CR LF line ends split at the CR, each following line begins with the LF; it
        // is removed here so that the date can be read.
        for (const char c : raw)
            if (c != '\n') line += c;
        if (line.empty()) continue;
        const std::string_view dateText = Field(line, 1);
        const TKernelTime date = TextToSeconds(dateText, kDateLong);
        // Date 0 is also a real date, so a line is skipped only if its text is not the one date 0
        // is written as.
        if (date == 0 && dateText != SecondsToText(0, kDateLong)) continue; // a date that does not parse
        TraceRecord record;
        record.date = ToTraceTime(date);
        if (!TraceRecordParseValue(kind, Field(line, 2), record)) continue;
        if (AppendOn(file, record) == TAppend::Written) any = true;
    }
    // The title goes in last, into the header the handle holds, so the period and the other header
    // fields are written back as they were.
    file.header.SetTitle(title);
    (void)OsWriteAt(file.handle, 0, file.header.bytes.data(), kTraceHeaderSize);
    return any;
}

// Fails before the trace is touched if the text file cannot be read within the size limit.
bool TraceFileImport(
    std::string_view textFile, std::string_view name, std::uint8_t kind, char terminator, TTraceConvert convert)
{
    std::string text;
    if (!OsReadFile(textFile, text, kImportMaxBytes)) return false;
    return TraceFileImportText(text, name, kind, terminator, convert);
}

// ---------------------------------------------------------------- copy, delete, statistics

bool TraceFileCopyRange(std::string_view name, std::string_view target, std::uint32_t from, std::uint32_t to)
{
    TraceFileHandle source;
    if (!OpenForReading(name, source)) return false;
    if (!TraceFileWriteHeader(target, source.header)) return false;
    TraceFileHandle out;
    if (!TraceFileOpenCreate(target, source.header.Kind(), out)) return false;
    std::int64_t index;
    if (!TraceFileFindAtOrAfter(source, from, index)) return false;
    const std::int64_t count = TraceFileRecordCount(source);
    bool any = false;
    TraceRecord record;
    for (; index < count && TraceFileReadRecord(source, index, record) && record.date <= to; ++index) {
        (void)AppendOn(out, record);
        any = true;
    }
    return any;
}

// Copies the records outside the range into a new file, both ends of the range being removed. As
// the copy uses the append rule, equal values that become neighbours may merge into one run when a
// period is set.
bool TraceFileDeleteRange(std::string_view name, std::uint32_t from, std::uint32_t to)
{
    TraceFileHandle source;
    if (!TraceFileOpen(name, source)) return false;
    const std::string native = NativePath(source.name);
    const std::size_t slash = native.rfind('/');
    // The temporary file lies beside the trace, so the rename stays within one folder.
    const std::string folder = slash == std::string::npos ? std::string("./") : native.substr(0, slash + 1);
    // The kept records go into a new file of a name no one else holds; it replaces the trace only once
    // every record is in it, so a failure leaves the trace as it was and nothing stale behind.
    TraceFileHandle temp;
    std::string tempName;
    temp.handle = OsCreateUniqueFile(folder, "~TEMP.TRA.", tempName);
    if (temp.handle < 0) return false;
    temp.name = tempName;
    temp.header = source.header;
    bool ok = OsWriteAt(temp.handle, 0, temp.header.bytes.data(), kTraceHeaderSize);
    temp.size = kTraceHeaderSize;
    temp.recordSize = source.recordSize;
    const std::int64_t count = TraceFileRecordCount(source);
    TraceRecord record;
    for (std::int64_t index = 0; ok && index < count; ++index) {
        ok = TraceFileReadRecord(source, index, record);
        // A refused record is a repeat the rule leaves out, not an error, so only Failed stops the
        // copy.
        if (ok && (record.date < from || record.date > to)) ok = AppendOn(temp, record) != TAppend::Failed;
    }
    // The contents are brought to the disk before the new file takes the trace's name; the other
    // way round, a crash could leave the name on an incomplete file.
    ok = ok && OsSyncHandle(temp.handle);
    TraceFileClose(temp);
    TraceFileClose(source);
    if (!ok || !OsRenameFile(tempName, native)) {
        (void)OsDeleteFile(tempName);
        return false;
    }
    return true;
}

// Both ends of the range are included. The statistics are reset first and stay so when the
// function returns false.
bool TraceFileStatistics(std::string_view name, std::uint32_t from, std::uint32_t to, TraceStatistics& statistics)
{
    statistics = TraceStatistics {};
    TraceFileHandle file;
    if (!OpenForReading(name, file)) return false;
    std::int64_t index;
    if (!TraceFileFindAtOrAfter(file, from, index)) return false;
    const std::uint8_t kind = file.header.Kind();
    const std::uint32_t period = file.header.Period();
    const std::int64_t count = TraceFileRecordCount(file);
    double sum = 0.0;
    bool first = true;
    TraceRecord previous;
    double previousNumber = 0.0;
    TraceRecord record;
    for (; index < count && TraceFileReadRecord(file, index, record) && record.date <= to; ++index) {
        const double number = RecordNumber(kind, record);
        if (first) {
            statistics.minimum = statistics.maximum = number;
            statistics.minDate = statistics.maxDate = record.date;
        } else {
            // Samples left out of the file are counted with the value before them, so a value
            // weighs as long as it lasted. With period 60, 10 at 0 and 20 at 180 give 10, 10, 10,
            // 20: count 4 and average 12.5, not 15.
            if (period != 0)
                for (std::uint64_t t = std::uint64_t { previous.date } + period; t < record.date; t += period) {
                    sum += previousNumber;
                    ++statistics.count;
                }
            // A strict comparison, so the date stays that of the first time the lowest value was
            // reached; the maximum works the same way.
            if (number < statistics.minimum) {
                statistics.minimum = number;
                statistics.minDate = record.date;
            }
            if (number > statistics.maximum) {
                statistics.maximum = number;
                statistics.maxDate = record.date;
            }
        }
        sum += number;
        ++statistics.count;
        previous = record;
        previousNumber = number;
        first = false;
    }
    if (statistics.count != 0) statistics.average = FloatRoundTo(2, sum / statistics.count);
    return statistics.count != 0;
}

// The order is date and value of the minimum, the average, date and value of the maximum, then the
// count. A file or range without records still gives all six fields, filled from the reset
// statistics.
std::string TraceFileStatisticsText(std::string_view name, std::uint32_t from, std::uint32_t to)
{
    TraceStatistics s;
    (void)TraceFileStatistics(name, from, to, s);
    std::string text = TraceTimeToText(s.minDate) + "|" + FloatToStrS(s.minimum) + "|" + FloatToStrS(s.average) + "|"
        + TraceTimeToText(s.maxDate) + "|" + FloatToStrS(s.maximum) + "|" + FloatToStrS(s.count);
    if (text.size() > 255) text.resize(255);
    return text;
}

// Bytes on the disk, header included; 0 if the size cannot be had, which looks the same as an
// empty file.
std::uint64_t TraceFileSize(std::string_view name) { return OsFileSize(name).value_or(0); }
