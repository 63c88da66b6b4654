/*
 * Keeps the journal in one append-only file: a magic, then entries that each insert, acknowledge,
 * kill or purge events. Reading replays the entries in order into a map by id, so the file's state
 * is the result of all its changes. The store itself remembers just the size, the event count and
 * the highest id, and reads the file again when it needs the events. Changes pass through one
 * append step, which opens the store on first use and rewrites a full file with its newest events
 * before adding more.
 */
#include "journal/JrnlFileStore.h"

#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"

#include <cstdio>
#include <vector>

namespace {

// These letters are the first byte of each payload on disk, so changing one makes existing files
// unreadable.
enum class TEntryOp : std::uint8_t {
    Insert = 'I',
    Update = 'U',
    Kill = 'K',
    Purge = 'P',
    MaxId = 'N',
};

// Numbers are stored high byte first, matching the BE reads below: 0x01020304 becomes the bytes 01
// 02 03 04.
void PutU32(TBuffer& out, std::uint32_t v)
{
    const std::uint8_t bytes[4] = { static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
        static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v) };
    out.Append(bytes, 4);
}

void PutU16(TBuffer& out, std::uint16_t v)
{
    const std::uint8_t bytes[2] = { static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v) };
    out.Append(bytes, 2);
}

// No word count is written, so reader and writer depend on the set having the same number of
// words; another size would shift the fields behind it.
void PutSet(TBuffer& out, const TAttribSet& set)
{
    for (std::uint32_t word : set) PutU32(out, word);
}

// The entries' fields, read through the bounds-checked reader: false when the entry ends first.
bool GetI32(TByteReader& in, std::int32_t& v)
{
    std::uint32_t u = 0;
    if (!in.ReadU32BE(u)) return false;
    // Undoes the unsigned cast made on writing, so -1 goes out as FFFFFFFF and comes back as -1.
    v = static_cast<std::int32_t>(u);
    return true;
}

bool GetI16(TByteReader& in, std::int16_t& v)
{
    std::uint16_t u = 0;
    if (!in.ReadU16BE(u)) return false;
    v = static_cast<std::int16_t>(u);
    return true;
}

bool GetSet(TByteReader& in, TAttribSet& set)
{
    for (std::uint32_t& word : set)
        if (!in.ReadU32BE(word)) return false;
    return true;
}

bool GetSet(TByteReader& in, TJrnlGroupSet& set)
{
    TAttribSet read;
    if (!GetSet(in, read)) return false;
    set = read;
    return true;
}

// A length byte and the text; false past the field's limit too.
bool GetStr(TByteReader& in, std::string& text, std::size_t max)
{
    std::uint8_t length = 0;
    std::span<const std::uint8_t> bytes;
    // The limit is tested before the bytes are taken, and the text is left unchanged on failure.
    if (!in.ReadU8(length) || length > max || !in.ReadBytes(length, bytes)) return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

// Whether the event's URL is the node's or one of its sub-sources ("<url>?...").
bool UrlOfNode(std::string_view eventUrl, std::string_view url)
{
    if (eventUrl.size() < url.size() || eventUrl.substr(0, url.size()) != url) return false;
    // For "a/b" this accepts "a/b" and "a/b?x" but not "a/bc". The index is reached only when the
    // event's URL is longer.
    return eventUrl.size() == url.size() || eventUrl[url.size()] == '?';
}

void Report(const std::string& text) { std::fprintf(stderr, "Dorvan-Tool: %s\n", text.c_str()); }

} // namespace

TJrnlFileStore::TJrnlFileStore(std::string fileName, std::uint64_t fileMax, std::int32_t keepMax)
    : m_fileName(std::move(fileName))
    , m_fileMax(fileMax)
    , m_keepMax(keepMax)
{ }

// The field order is the file format and must match DecodeRecord step by step. Fields carry no
// tags, so one added or moved here alone would make every later field read wrongly.
void TJrnlFileStore::EncodeRecord(TBuffer& out, const JrnlEventRecord& r)
{
    PutU32(out, static_cast<std::uint32_t>(r.Id));
    PutU32(out, r.DateRec);
    PutU32(out, r.DateOrg);
    for (const std::string* text : { &r.URL, &r.Site, &r.Caption, &r.State }) out.AddPStr(*text);
    out.AddByte(static_cast<std::uint8_t>(r.Kind));
    PutSet(out, r.GroupSet);
    PutU16(out, static_cast<std::uint16_t>(r.Family));
    out.AddPStr(r.Zones);
    PutU16(out, static_cast<std::uint16_t>(r.Class));
    out.AddByte(r.Diff ? 1 : 0);
    out.AddPStr(r.ToDo);
    PutSet(out, r.AckGroup);
    out.AddPStr(r.AckInfo);
    out.AddPStr(r.Action);
}

bool TJrnlFileStore::DecodeRecord(TByteReader& in, JrnlEventRecord& r)
{
    std::uint8_t kind = 0;
    std::uint8_t diff = 0;
    // The chain stops at the first field that fails, so the record may be partly filled when this
    // returns false. The comma expression near the end sets the two converted fields and yields
    // true, and the id range is tested last.
    return GetI32(in, r.Id) && in.ReadU32BE(r.DateRec) && in.ReadU32BE(r.DateOrg) && GetStr(in, r.URL, JrnlLimit::URL)
        && GetStr(in, r.Site, JrnlLimit::Site) && GetStr(in, r.Caption, JrnlLimit::Caption)
        && GetStr(in, r.State, JrnlLimit::State) && in.ReadU8(kind) && GetSet(in, r.GroupSet) && GetI16(in, r.Family)
        && GetStr(in, r.Zones, JrnlLimit::Zones) && GetI16(in, r.Class) && in.ReadU8(diff)
        && GetStr(in, r.ToDo, JrnlLimit::ToDo) && GetSet(in, r.AckGroup) && GetStr(in, r.AckInfo, JrnlLimit::AckInfo)
        && GetStr(in, r.Action, JrnlLimit::Action)
        && (r.Kind = static_cast<JrnlEventKind>(kind), r.Diff = diff != 0, true) && r.Id > 0 && r.Id <= kJrnlIdMax;
}

std::uint32_t TJrnlFileStore::EntryCrc(std::span<const std::uint8_t> bytes)
{
    // The common CRC-32 (that of zlib and of most tools): the kernel's register, inverted at the end.
    return ~Crc32Update(kCrc32Start, bytes);
}

// The frame adds 8 bytes: a 4-byte length before the payload and a 4-byte CRC of the payload
// behind it. A payload of 5 bytes takes 13 in the file.
void TJrnlFileStore::AddEntry(TBuffer& out, const TBuffer& payload)
{
    PutU32(out, static_cast<std::uint32_t>(payload.Size()));
    out.Append(payload.Bytes());
    PutU32(out, EntryCrc(payload.Bytes()));
}

// On false the contents keep what the entries before the fault built up, which Read uses to rescue
// events from a damaged file. A last entry cut short therefore costs only itself.
bool TJrnlFileStore::Parse(std::string_view bytes, TContents& contents)
{
    contents = TContents {};
    TByteReader file(bytes);
    if (!file.HasAt(0, kMagic) || !file.Skip(kMagic.size())) return false;
    while (!file.AtEnd()) {
        std::uint32_t n = 0;
        std::uint32_t crc = 0;
        std::span<const std::uint8_t> payload;
        // Length and CRC are checked before the payload is decoded. Nothing after a bad entry is
        // read, since the start of the next one depends on this length.
        if (!file.ReadU32BE(n) || n == 0 || n > kEntryMax || !file.ReadBytes(n, payload) || !file.ReadU32BE(crc)
            || EntryCrc(payload) != crc)
            return false;
        TByteReader entry(payload);
        std::uint8_t op = 0;
        if (!entry.ReadU8(op)) return false;
        switch (static_cast<TEntryOp>(op)) {
        case TEntryOp::Insert: {
            JrnlEventRecord record;
            if (!DecodeRecord(entry, record)) return false;
            // The highest id survives a later kill or purge of its event, so that id is not given
            // out again.
            if (record.Id > contents.maxId) contents.maxId = record.Id;
            contents.events[record.Id] = std::move(record);
            break;
        }
        case TEntryOp::Update: {
            std::int32_t id = 0;
            TAttribSet ackGroup {};
            std::string ackInfo;
            if (!GetI32(entry, id) || !GetSet(entry, ackGroup) || !GetStr(entry, ackInfo, JrnlLimit::AckInfo))
                return false;
            // An acknowledgement for an event no longer held is skipped and does not count as
            // damage.
            if (auto it = contents.events.find(id); it != contents.events.end()) {
                it->second.AckGroup = ackGroup;
                it->second.AckInfo = std::move(ackInfo);
            }
            break;
        }
        case TEntryOp::Kill: {
            std::int32_t id = 0;
            if (!GetI32(entry, id)) return false;
            contents.events.erase(id);
            break;
        }
        case TEntryOp::Purge: {
            std::string url;
            if (!GetStr(entry, url, JrnlLimit::URL)) return false;
            std::erase_if(contents.events, [&](const auto& item) { return UrlOfNode(item.second.URL, url); });
            break;
        }
        case TEntryOp::MaxId: {
            std::int32_t id = 0;
            if (!GetI32(entry, id) || id < 0 || id > kJrnlIdMax) return false;
            // The mark can only raise the highest id, never lower one already seen.
            if (id > contents.maxId) contents.maxId = id;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool TJrnlFileStore::Read(TContents& contents)
{
    m_damageNote.clear();
    const TFileKind kind = OsFileKind(m_fileName);
    if (kind == TFileKind::Missing) {
        // A missing file is a valid empty journal; OpenWith then creates it.
        contents = TContents {};
        return true;
    }
    std::string bytes;
    const bool read = kind == TFileKind::Regular && OsReadFile(m_fileName, bytes, 2 * m_fileMax + kEntryMax);
    if (read && Parse(bytes, contents)) {
        m_size = bytes.size();
        return true;
    }
    // A file that was read but failed in Parse keeps its rescued events; one that could not be
    // read at all gives none.
    if (!read) contents = TContents {};
    // Never overwritten: the file goes aside whole, and a new one holds what could be read.
    const std::string stamp = SecondsToText(NowLocal(), kDateCompactLong);
    const std::string aside = OsMoveAside(m_fileName, ".damaged-" + stamp.substr(0, 8) + "-" + stamp.substr(8));
    if (aside.empty()) {
        Report("the journal file " + m_fileName + " cannot be read and cannot be moved aside (" + OsLastError()
            + "): the journal keeps its events in memory only");
        return false;
    }
    m_damageNote = "the journal file could not be read whole; it was moved to " + aside + " and "
        + std::to_string(contents.events.size()) + " events were kept";
    Report(m_damageNote);
    return true;
}

// A failed opening leaves the flag down, so the next call tries again.
bool TJrnlFileStore::Open()
{
    if (m_open) return true;
    TContents contents;
    return OpenWith(contents);
}

bool TJrnlFileStore::OpenWith(TContents& contents)
{
    // Cleared first, so that a failure on the way leaves the store closed even if it was open
    // before.
    m_open = false;
    if (!Read(contents)) return false;
    // Taken from the contents before any rewrite, as a rewrite may drop events but must not lower
    // the highest id.
    m_maxId = contents.maxId;
    m_count = static_cast<std::int32_t>(contents.events.size());
    // A new file, or one rebuilt from what a damaged one held.
    if (OsFileKind(m_fileName) == TFileKind::Missing && !Rewrite(contents)) return false;
    m_open = true;
    return true;
}

bool TJrnlFileStore::Rewrite(const TContents& contents)
{
    // The newest events within the count and half the byte cap, so that a rewrite leaves room to grow.
    TBuffer out(64 * 1024, 64 * 1024);
    out.AddStr(kMagic);
    TBuffer payload(kEntryMax, kEntryMax);
    payload.Clear();
    // The highest id goes in as an entry of its own, because its event may be gone. If 7 was the
    // last id and was killed, the next insert must still give 8.
    payload.AddByte(static_cast<std::uint8_t>(TEntryOp::MaxId));
    PutU32(payload, static_cast<std::uint32_t>(contents.maxId));
    AddEntry(out, payload);
    std::size_t budget = static_cast<std::size_t>(m_fileMax / 2);
    std::vector<std::string> entries;
    std::int32_t kept = 0;
    for (auto it = contents.events.rbegin(); it != contents.events.rend() && kept < m_keepMax; ++it) {
        payload.Clear();
        payload.AddByte(static_cast<std::uint8_t>(TEntryOp::Insert));
        EncodeRecord(payload, it->second);
        // Stops at the first event that does not fit, so the kept ones are an unbroken run of the
        // newest. With a budget of 1000 and payloads of 300, each costs 308: three fit, and the 76
        // left end the loop.
        if (payload.Size() + 8 > budget) break;
        budget -= payload.Size() + 8;
        entries.emplace_back(payload.View());
        ++kept;
    }
    // Oldest first, as they were written.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        payload.Clear();
        payload.AddStr(*it);
        AddEntry(out, payload);
    }
    if (!OsReplaceFile(m_fileName, out.Data(), out.Size(), TFlush::ToDisk, TFileAccess::Private)) {
        Report("the journal file " + m_fileName + " cannot be written: " + OsLastError());
        return false;
    }
    // Size and count change only once the file is replaced; a failed write leaves them as they
    // were.
    m_size = out.Size();
    m_count = kept;
    return true;
}

bool TJrnlFileStore::Append(const TBuffer& payload)
{
    if (!Open()) return false;
    // The 8 is the frame AddEntry puts around the payload.
    if (m_size + payload.Size() + 8 > m_fileMax) {
        // Full: the file is rewritten with its newest events before it takes more.
        TContents contents;
        // The events are not held in memory, so they are read back from the file to be rewritten.
        if (!Read(contents) || !Rewrite(contents)) return false;
    }
    TBuffer entry(payload.Size() + 8, 256);
    AddEntry(entry, payload);
    if (!OsWriteFile(m_fileName, entry.Data(), entry.Size(), TWriteMode::Append, TMakeFolders::No)) return false;
    m_size += entry.Size();
    return true;
}

bool TJrnlFileStore::Ready() { return Open(); }

// Reads the file anew even when the store is open, and hands events over from the highest id down.
// A false from the callback or reaching the maximum ends the walk, and the result is still true.
bool TJrnlFileStore::Load(std::int32_t max, const std::function<bool(JrnlEventRecord&)>& take)
{
    TContents contents;
    if (!OpenWith(contents)) return false;
    std::int32_t handed = 0;
    for (auto it = contents.events.rbegin(); it != contents.events.rend() && handed < max; ++it, ++handed)
        if (!take(it->second)) break;
    return true;
}

bool TJrnlFileStore::Insert(JrnlEventRecord& record)
{
    if (!Open() || m_maxId >= kJrnlIdMax) return false;
    // Works on a copy, so the caller's record gets its id only after the entry is in the file.
    JrnlEventRecord stored = record;
    stored.Id = m_maxId + 1;
    TBuffer payload(1024, 1024);
    payload.AddByte(static_cast<std::uint8_t>(TEntryOp::Insert));
    EncodeRecord(payload, stored);
    // Parse refuses a payload above this limit, so a larger one must not be written.
    if (payload.Size() > kEntryMax || !Append(payload)) return false;
    m_maxId = stored.Id;
    // Counted after the append, which may have rewritten the file and set the count to the events
    // it kept.
    ++m_count;
    record.Id = stored.Id;
    return true;
}

bool TJrnlFileStore::Update(const JrnlEventRecord& record)
{
    TBuffer payload(512, 256);
    payload.AddByte(static_cast<std::uint8_t>(TEntryOp::Update));
    PutU32(payload, static_cast<std::uint32_t>(record.Id));
    PutSet(payload, record.AckGroup);
    // Cut to the limit that GetStr enforces; a longer text would make the next reading stop here
    // and treat the file as damaged.
    payload.AddPStr(record.AckInfo.substr(0, JrnlLimit::AckInfo));
    return Append(payload);
}

bool TJrnlFileStore::Delete(std::int32_t id)
{
    TBuffer payload(16, 16);
    payload.AddByte(static_cast<std::uint8_t>(TEntryOp::Kill));
    PutU32(payload, static_cast<std::uint32_t>(id));
    if (!Append(payload)) return false;
    // Lowered after the append for the same reason as in Insert, and held at 0.
    if (m_count > 0) --m_count;
    return true;
}

bool TJrnlFileStore::Purge(std::string_view url)
{
    // An empty URL names no node, so nothing is written and the call succeeds.
    if (url.empty()) return true;
    TBuffer payload(256, 256);
    payload.AddByte(static_cast<std::uint8_t>(TEntryOp::Purge));
    payload.AddPStr(url.substr(0, JrnlLimit::URL));
    return Append(payload);
}

std::int32_t TJrnlFileStore::MaxId() { return Open() ? m_maxId : 0; }

// A result of 0 can mean an empty journal or a store that could not be opened; Ready tells them
// apart.
std::int32_t TJrnlFileStore::Count() { return Open() ? m_count : 0; }

void TJrnlFileStore::Flush()
{
    // Every entry went to the file with its own write (a crash of the program loses none); the disk gets
    // them for sure when the program stops.
    if (m_open) (void)OsSyncFile(m_fileName);
}
