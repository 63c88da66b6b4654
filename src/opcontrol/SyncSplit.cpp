/*
 * Keeps a remote file locally as dated pieces, and holds the path rules and binary records this
 * needs. A piece lives either in its own split file (a header, then data) in the "_Split" folder,
 * or inside the local file, where an index record gives its position, length, header and checksum.
 * Start puts a waiting new file in place, loads pieces from both sources and has overlapping ones
 * merged through the owner. RebuildLocalFile later writes the pieces one after another into the
 * local file and writes a matching index. The flags merged, saved and inLocalFile on each piece
 * decide what still has to be written, so code that changes a piece's data must clear the first
 * two.
 */
#include "opcontrol/SyncSplit.h"

#include "kernel/K2Frame.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// The longest path or expanded template in bytes; Cut drops whatever goes beyond it.
constexpr std::size_t kShortMax = 255;
// The growth of a piece's buffer when read from its split file.
constexpr std::size_t kPieceGrowth = 512;
// A piece is at most what a split file may hold: the control never asks the server for more in one answer.
constexpr std::uint64_t kPieceMax = 256ULL * 1024 * 1024;

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string Cut(std::string text)
{
    if (text.size() > kShortMax) text.resize(kShortMax);
    return text;
}

// The last "."-separated field of a path.
std::string_view LastDotField(std::string_view path)
{
    // "a.b.QDF" gives "QDF"; a path without a dot is returned whole.
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

// The path less its last four characters (the extension of "x.TRA").
std::string_view LessExtension(std::string_view path) { return path.substr(0, path.size() < 4 ? 0 : path.size() - 4); }

// Field n (1-based) of a ","-separated text; empty when missing.
std::string_view CommaField(std::string_view text, std::uint64_t n)
{
    // Each round drops one field and its comma. For field 2 of "a,b,c", "a," goes and "b" is
    // returned; for field 4 the commas run out and the result is empty.
    for (std::uint64_t i = 1; i < n; ++i) {
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) return {};
        text.remove_prefix(comma + 1);
    }
    return text.substr(0, text.find(','));
}

// A path that cannot be mapped counts as missing; a folder of that name counts as existing.
bool Exists(const TControlFiles& files, std::string_view name)
{
    const auto native = SynchroNativePath(files, name);
    return native && OsFileKind(*native) != TFileKind::Missing;
}

bool Delete(const TControlFiles& files, std::string_view name)
{
    const auto native = SynchroNativePath(files, name);
    return native && OsDeleteFile(*native);
}

// Both names must map before anything on disk is touched.
bool Rename(const TControlFiles& files, std::string_view from, std::string_view to)
{
    const auto nativeFrom = SynchroNativePath(files, from);
    const auto nativeTo = SynchroNativePath(files, to);
    return nativeFrom && nativeTo && OsRenameFile(*nativeFrom, *nativeTo);
}

} // namespace

// ---- Records ----

void TSplitHeader::Encode(std::span<std::uint8_t, kSplitHeaderSize> out) const
{
    // Clearing first leaves byte 4 and everything after byte 13 zero, so equal headers always
    // encode to equal bytes.
    std::memset(out.data(), 0, out.size());
    PutU32(out.data(), static_cast<std::uint32_t>(offset));
    PutU32(out.data() + 5, startDate);
    PutU32(out.data() + 9, endDate);
    out[13] = kind;
}

bool TSplitHeader::Decode(TByteReader& reader, TSplitHeader& header)
{
    std::span<const std::uint8_t> bytes;
    // The full header is taken from the reader at once. The field reads below therefore cannot run
    // short, and the caller's reader ends up just past the header, unused tail included. A short
    // input returns false with the header untouched.
    if (!reader.ReadBytes(kSplitHeaderSize, bytes)) return false;
    TByteReader fields(bytes);
    std::uint32_t offset = 0;
    std::uint8_t reserved = 0;
    (void)fields.ReadU32LE(offset);
    (void)fields.ReadU8(reserved);
    (void)fields.ReadU32LE(header.startDate);
    (void)fields.ReadU32LE(header.endDate);
    (void)fields.ReadU8(header.kind);
    header.offset = static_cast<std::int32_t>(offset);
    return true;
}

std::array<std::uint8_t, kIndexRecordSize> TIndexRecord::Encode() const
{
    std::array<std::uint8_t, kIndexRecordSize> out {};
    PutU32(out.data(), position);
    PutU32(out.data() + 4, static_cast<std::uint32_t>(length));
    header.Encode(std::span<std::uint8_t, kSplitHeaderSize>(out.data() + 8, kSplitHeaderSize));
    // The checksum follows the header that starts at byte 8, low byte first. Decode reads the
    // fields in sequence, so these two fixed positions must move if the header size ever changes.
    out[141] = static_cast<std::uint8_t>(crc & 0xFF);
    out[142] = static_cast<std::uint8_t>(crc >> 8);
    return out;
}

bool TIndexRecord::Decode(TByteReader& reader, TIndexRecord& record)
{
    // The size check up front means the reads below need no checks of their own and a partial
    // record changes nothing.
    if (reader.Remaining() < kIndexRecordSize) return false;
    std::uint32_t length = 0;
    (void)reader.ReadU32LE(record.position);
    (void)reader.ReadU32LE(length);
    record.length = static_cast<std::int32_t>(length);
    (void)TSplitHeader::Decode(reader, record.header);
    (void)reader.ReadU16LE(record.crc);
    return true;
}

std::uint16_t SplitChecksum(std::span<const std::uint8_t> bytes)
{
    // A piece longer than kSplitChecksumSpan is summed over its first bytes only. Index records
    // store this value, so changing the span or the start value makes ReadPieceFromLocal turn away
    // existing records.
    return Crc16Of(bytes.first(std::min(bytes.size(), kSplitChecksumSpan)), TCrc16Start::Ones);
}

bool SplitFileRead(std::span<const std::uint8_t> bytes, TSplitHeader& header, std::size_t& dataLength)
{
    TByteReader reader(bytes);
    if (!TSplitHeader::Decode(reader, header)) return false;
    // Everything after the header is data; a file of the header alone succeeds with a length of 0.
    dataLength = reader.Remaining();
    return true;
}

// Reading stops at the first incomplete record, so trailing bytes of a partly written index are
// ignored.
std::vector<TIndexRecord> IndexFileRead(std::span<const std::uint8_t> bytes)
{
    std::vector<TIndexRecord> records;
    records.reserve(bytes.size() / kIndexRecordSize);
    TByteReader reader(bytes);
    TIndexRecord record;
    while (TIndexRecord::Decode(reader, record)) records.push_back(record);
    return records;
}

// ---- Paths ----

std::string SynchroIndexPath(std::string_view localPath)
{
    // The last four characters are replaced without looking at them: "x.TRA" gives "x.idx".
    if (localPath.empty()) return {};
    return Cut(std::string(LessExtension(localPath)) + ".idx");
}

// The extension stays in the folder's name: "x.TRA" gives "x.TRA_Split".
std::string SynchroSplitFolder(std::string_view localPath) { return Cut(std::string(localPath) + "_Split"); }

// Trace files keep their extension at the end, so "x.TRA" gives "x_tmp.TRA", while a plain "x.dat"
// gives "x.dat_tmp".
std::string SynchroTmpPath(std::string_view localPath, TSynchroFileKind kind)
{
    if (kind == TSynchroFileKind::Trace) return Cut(std::string(LessExtension(localPath)) + "_tmp.TRA");
    return Cut(std::string(localPath) + "_tmp");
}

// Follows the same pattern as SynchroTmpPath: "x_new.TRA" for a trace, "x.dat_new" for a plain
// file.
std::string SynchroNewPath(std::string_view localPath, TSynchroFileKind kind)
{
    if (kind == TSynchroFileKind::Trace) return Cut(std::string(LessExtension(localPath)) + "_new.TRA");
    return Cut(std::string(localPath) + "_new");
}

std::string SynchroSplitFileName(std::string_view splitFolder, std::int64_t seconds, int millis)
{
    // The milliseconds are appended without leading zeros: 100 seconds and 7 milliseconds give
    // "1007".
    return Cut(std::string(splitFolder) + "\\" + std::to_string(seconds) + std::to_string(millis));
}

// Replaces each "[fallback^n]" by field n of the parameters, or by the fallback when that field is
// empty or missing. "logs/[all^2]/x" with "a,b" gives "logs/b/x"; with only "a" it gives
// "logs/all/x".
std::string ExpandTemplate(std::string_view text, std::string_view parameters)
{
    if (text.find('[') == std::string_view::npos) return Cut(std::string(text));
    std::string out;
    while (!text.empty() && out.size() < kShortMax) {
        const std::size_t open = text.find('[');
        // With no "[" left, close also becomes npos, so the single test below covers both plain
        // remaining text and an unclosed group; either is copied as it stands.
        const std::size_t close = open == std::string_view::npos ? open : text.find(']', open);
        if (close == std::string_view::npos) {
            out.append(text);
            break;
        }
        out.append(text.substr(0, open));
        const std::string_view group = text.substr(open + 1, close - open - 1);
        text.remove_prefix(close + 1);
        const std::size_t caret = group.find('^');
        // Without a "^" the whole group is the fallback, so "[abc]" yields "abc".
        const std::string_view fallback = group.substr(0, caret);
        std::uint64_t n = 0;
        if (caret != std::string_view::npos) {
            const std::string_view digits = group.substr(caret + 1);
            bool decimal = !digits.empty();
            for (const char c : digits) {
                if (c < '0' || c > '9') {
                    decimal = false;
                    break;
                }
                // A field number past any parameter text names a missing field: stop counting there.
                if (n < 1'000'000) n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            // Anything but plain digits after the "^" selects no field: "[x^2a]" yields "x", just
            // as "[x^0]" does.
            if (!decimal) n = 0;
        }
        const std::string_view field = n == 0 ? std::string_view {} : CommaField(parameters, n);
        out.append(field.empty() ? fallback : field);
    }
    return Cut(std::move(out));
}

std::string SynchroLocalPath(const TSynchroPathParts& parts, std::string_view parameters)
{
    // Only the folder part is a template; brackets in the master's path or in the file name stay
    // as they are.
    std::string folder = ExpandTemplate(parts.dstPath, parameters);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    std::string path = parts.masterDstPath + folder + parts.file;
    const std::string_view extension = parts.kind == TSynchroFileKind::Trace ? "TRA"
        : parts.kind == TSynchroFileKind::Journal                            ? "QDF"
                                                                             : "";
    // The comparison ignores case, so a trace named "log.tra" keeps its name while "log.txt"
    // becomes "log.txt.TRA". Plain files get no extension.
    if (!extension.empty() && !SameNoCase(LastDotField(path), extension)) path += "." + std::string(extension);
    return Cut(std::move(path));
}

std::string SynchroRemotePath(const TSynchroPathParts& parts, std::string_view parameters)
{
    // Unlike the local path, the remote one keeps its slashes and gets no extension added.
    return Cut(parts.masterSrcPath + ExpandTemplate(parts.srcPath, parameters) + parts.file);
}

// A path with a drive stays as it is and a relative one goes under the module folder. A path that
// begins with a slash also comes back unchanged, and SynchroNativePath then gives no native path
// for it.
std::string SynchroAnchoredPath(std::string_view localPath)
{
    if (localPath.size() >= 2 && localPath[1] == ':') return std::string(localPath);
    if (!localPath.empty() && (localPath[0] == '\\' || localPath[0] == '/')) return std::string(localPath); // refused
    return std::string(TControlFiles::kModuleFolder) + std::string(localPath);
}

std::optional<std::string> SynchroNativePath(const TControlFiles& files, std::string_view windowsPath)
{
    if (windowsPath.empty()) return std::nullopt;
    const std::string anchored = SynchroAnchoredPath(windowsPath);
    // Only paths with a drive land in the data folder; the mapper refuses a rooted one without a drive.
    if (anchored.size() < 2 || anchored[1] != ':') return std::nullopt;
    return files.Map(anchored);
}

bool SynchroSwapNewFile(const TControlFiles& files, std::string_view localPath, std::string_view newPath)
{
    // Without a new file the local one is not touched. When the old file cannot be deleted, the
    // new one stays where it is, and a later call can try again.
    if (!Exists(files, newPath)) return false;
    if (Exists(files, localPath) && !Delete(files, localPath)) return false;
    return Rename(files, newPath, localPath);
}

// ---- Pieces ----

bool TSplitFile::LoadData(const TControlFiles& files)
{
    // Only a successful read from the split file sets this again, because only then do memory and
    // disk agree.
    saved = false;
    // A piece held in the local file is not read here; for it the answer only tells whether its
    // data is already in memory.
    if (!inLocalFile) {
        data.reset();
        const auto native = SynchroNativePath(files, path);
        const int handle = native ? OsOpenHandle(*native, false, true) : -1;
        if (handle >= 0) {
            const std::uint64_t size = OsSizeHandle(handle);
            // A length of 0 means not yet known and is taken from the file, up to kPieceMax.
            if (dataLength == 0 && size > kSplitHeaderSize)
                dataLength = static_cast<std::int32_t>(std::min<std::uint64_t>(size - kSplitHeaderSize, kPieceMax));
            // A file shorter than the recorded length is not read at all, so a piece never holds
            // partial data.
            if (dataLength > 0 && std::uint64_t(dataLength) + kSplitHeaderSize <= size) {
                auto buffer = std::make_unique<TBuffer>(static_cast<std::size_t>(dataLength), kPieceGrowth);
                buffer->Resize(static_cast<std::size_t>(dataLength));
                if (OsReadAt(handle, kSplitHeaderSize, buffer->Data(), buffer->Size())) {
                    data = std::move(buffer);
                    saved = true;
                }
            }
            (void)OsCloseHandle(handle);
        }
    }
    return data != nullptr;
}

bool TSplitFile::SaveFile(const TControlFiles& files)
{
    if (!data) return false;
    if (!path.empty() && Exists(files, path) && !Delete(files, path)) return false;
    // A piece the local file already holds needs no split file: its old one was deleted just above
    // and no new one is written.
    if (inLocalFile) return false;
    const auto native = SynchroNativePath(files, path);
    if (!native) return false;
    std::array<std::uint8_t, kSplitHeaderSize> head {};
    header.Encode(head);
    if (!OsWriteFile(*native, head.data(), head.size(), TWriteMode::Replace, TMakeFolders::Yes)) return false;
    // The flag follows the data write, not the header write. A piece whose data could not be
    // appended stays unsaved, and SavePieces takes it up again.
    saved = OsWriteFile(*native, data->Data(), data->Size(), TWriteMode::Append, TMakeFolders::No);
    return true;
}

std::uint16_t TSplitFile::Checksum() const { return data ? SplitChecksum(data->Bytes()) : 0; }

// ---- The store ----

TSynchroPieceStore::TSynchroPieceStore(
    const TControlFiles& files, TSynchroPieceOwner& owner, std::function<std::int64_t()> millisNow)
    : m_files(files)
    , m_owner(owner)
    , m_millisNow(std::move(millisNow))
{ }

TSynchroPieceStore::~TSynchroPieceStore() = default;

// An empty path stays empty instead of becoming the module folder; LoadPieces, RebuildLocalFile
// and Start do nothing for it.
void TSynchroPieceStore::SetLocalPath(std::string_view localPath)
{
    m_localPath = localPath.empty() ? std::string {} : Cut(SynchroAnchoredPath(localPath));
}

std::string TSynchroPieceStore::NewSplitFileName() const
{
    // Two pieces made within the same millisecond would share a name and the second would overwrite the first:
    // the next free millisecond is taken instead.
    std::int64_t millis = m_millisNow ? m_millisNow() : 0;
    const std::string folder = SplitFolder();
    for (;;) {
        std::string name = SynchroSplitFileName(folder, millis / 1000, static_cast<int>(millis % 1000));
        // Pieces in memory are checked as well as the disk, since a new piece may not have been
        // written yet. The "k" form is the name ConsumePiece gives a used split file.
        const auto held = [&](const std::unique_ptr<TSplitFile>& piece) {
            return SameNoCase(piece->path, name) || SameNoCase(piece->path, name + "k");
        };
        if (!Exists(m_files, name) && !Exists(m_files, name + "k")
            && std::none_of(m_pieces.begin(), m_pieces.end(), held) && std::none_of(m_done.begin(), m_done.end(), held))
            return name;
        ++millis;
    }
}

// The list owns pieces by pointer, so the returned reference survives growth and sorting of the
// list, until the piece itself is removed. The new piece goes at the end, whatever its date.
TSplitFile& TSynchroPieceStore::AddPiece(std::unique_ptr<TSplitFile> piece)
{
    m_pieces.push_back(std::move(piece));
    return *m_pieces.back();
}

// Releases memory only: files on disk and the consumed pieces in m_done are left alone.
void TSynchroPieceStore::FreeAll() { m_pieces.clear(); }

bool TSynchroPieceStore::ReadPieceFromLocal(const TIndexRecord& record, int localHandle)
{
    if (record.length <= 0) return false;
    const std::uint64_t size = OsSizeHandle(localHandle);
    // The sum is made in 64 bits: position 4294967290 with length 10 would wrap in 32 bits and
    // pass as lying inside the file.
    if (std::uint64_t { record.position } + std::uint64_t(record.length) > size) return false;
    auto piece = std::make_unique<TSplitFile>();
    piece->header = record.header;
    piece->dataLength = record.length;
    piece->data = std::make_unique<TBuffer>(static_cast<std::size_t>(record.length), kPieceGrowth);
    piece->data->Resize(static_cast<std::size_t>(record.length));
    if (!OsReadAt(localHandle, record.position, piece->data->Data(), piece->data->Size())) return false;
    // A record whose checksum does not match the bytes in the local file is dropped, for example
    // when the file was replaced but its index was not.
    if (piece->Checksum() != record.crc) return false;
    // The piece came from the local file, so it needs neither a rebuild nor a split file; its path
    // stays empty.
    piece->merged = piece->saved = piece->inLocalFile = true;
    m_pieces.push_back(std::move(piece));
    return true;
}

void TSynchroPieceStore::LoadPieces()
{
    // Pieces are listed afresh from disk, so changes not yet saved are lost here.
    FreeAll();
    if (m_localPath.empty()) return;
    const auto localNative = SynchroNativePath(m_files, m_localPath);
    const auto indexNative = SynchroNativePath(m_files, IndexPath());
    if (localNative && indexNative) {
        std::string index;
        const int local = OsOpenHandle(*localNative, false, true);
        if (local >= 0 && OsReadFile(*indexNative, index, kPieceMax)) {
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(index.data()), index.size());
            // Each record stands alone: one that cannot be used is skipped and the rest are still
            // read.
            for (const TIndexRecord& record : IndexFileRead(bytes)) (void)ReadPieceFromLocal(record, local);
        }
        if (local >= 0) (void)OsCloseHandle(local);
    }

    const auto folderNative = SynchroNativePath(m_files, SplitFolder());
    std::error_code error;
    if (folderNative && std::filesystem::is_directory(*folderNative, error)) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(*folderNative, error))
            if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
        // Directory order is not defined. Sorting by name fixes the order, and the stable sort at
        // the end keeps it among pieces with the same start date.
        std::sort(names.begin(), names.end());
        bool opened = false;
        for (const std::string& name : names) {
            std::string path = SplitFolder() + "\\" + name;
            const auto native = SynchroNativePath(m_files, path);
            const int handle = native ? OsOpenHandle(*native, false, true) : -1;
            if (handle < 0) continue;
            opened = true;
            std::array<std::uint8_t, kSplitHeaderSize> head {};
            const std::uint64_t size = OsSizeHandle(handle);
            // A file of the header alone or less holds no data: it goes. So does one larger than any answer.
            const bool hasData = size > kSplitHeaderSize && size - kSplitHeaderSize <= kPieceMax
                && OsReadAt(handle, 0, head.data(), head.size());
            (void)OsCloseHandle(handle);
            if (!hasData) {
                (void)Delete(m_files, path);
                continue;
            }
            auto piece = std::make_unique<TSplitFile>();
            TByteReader reader(head);
            (void)TSplitHeader::Decode(reader, piece->header);
            // Only the header is read here; the data waits for LoadData. The size check above
            // keeps the length within 32 bits.
            piece->dataLength = static_cast<std::int32_t>(size - kSplitHeaderSize);
            // A "k" file was consumed but not deleted before the last run ended. It gets its old
            // name back and counts as an ordinary piece again; if the rename fails, the piece
            // keeps the "k" path, which is where its data is.
            if (name.back() == 'k') {
                std::string back = path.substr(0, path.size() - 1);
                if (Rename(m_files, path, back)) path = std::move(back);
            }
            piece->path = std::move(path);
            m_pieces.push_back(std::move(piece));
        }
        // The plain remove deletes a folder only when it is empty, so files that could not be
        // opened are not lost.
        if (!opened) std::filesystem::remove(*folderNative, error);
    }
    SortPieces();
}

void TSynchroPieceStore::SavePieces(TRelease release)
{
    // The loop goes by index and tests the size again before saving, because the owner's Rebuild
    // may add or remove pieces.
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i]->saved) continue;
        m_owner.Rebuild();
        if (i < m_pieces.size()) (void)m_pieces[i]->SaveFile(m_files);
    }
    if (release == TRelease::Free) {
        FreeAll();
        // Split files of consumed pieces are deleted only on release. Until then their data can be
        // found again by LoadPieces.
        for (const auto& piece : m_done) (void)Delete(m_files, piece->path);
        m_done.clear();
    }
}

// Takes a piece whose data has been used off the list. Its split file, if there is one, is marked
// with a "k" and remembered for deletion; without one the piece is freed on return, so the caller
// must not use the reference afterwards.
void TSynchroPieceStore::ConsumePiece(TSplitFile& piece)
{
    const auto it = std::find_if(m_pieces.begin(), m_pieces.end(),
        [&](const std::unique_ptr<TSplitFile>& held) { return held.get() == &piece; });
    if (it == m_pieces.end()) return;
    std::unique_ptr<TSplitFile> taken = std::move(*it);
    m_pieces.erase(it);
    if (taken->path.empty() || !Exists(m_files, taken->path)) return;
    // Only the path is needed from here on, so the data is freed early.
    taken->data.reset();
    const std::string consumed = taken->path + "k";
    // If the rename fails the path keeps the old name, and SavePieces still deletes the right
    // file.
    if (Rename(m_files, taken->path, consumed)) taken->path = consumed;
    m_done.push_back(std::move(taken));
}

void TSynchroPieceStore::SortPieces()
{
    // LoadPieces and MergeOverlaps rely on this order: oldest start date first, with ties left as
    // they were.
    std::stable_sort(m_pieces.begin(), m_pieces.end(),
        [](const auto& a, const auto& b) { return a->header.startDate < b->header.startDate; });
}

void TSynchroPieceStore::MergeOverlaps()
{
    SortPieces();
    bool merged = false;
    std::size_t i = 0;
    while (i + 1 < m_pieces.size()) {
        TSplitFile& current = *m_pieces[i];
        TSplitFile& next = *m_pieces[i + 1];
        // Two neighbours overlap when the next one starts within the current one's dates, both
        // ends included. With 10-20, 15-30 and 40-50, the first two go to the owner and the third
        // is passed over.
        if (next.header.startDate < current.header.startDate || next.header.startDate > current.header.endDate) {
            ++i;
            continue;
        }
        const std::size_t countBefore = m_pieces.size();
        // Kept only as an address to compare: MergePieces may free either piece, so neither may be
        // read after the call.
        const TSplitFile* nextPiece = &next;
        TSplitFile* from = m_owner.MergePieces(current, next);
        if (from == nullptr) {
            ++i; // left unmerged: passed over
            continue;
        }
        // A pair the item gave back as it was (the same pieces, in place) is passed over, never tried again.
        if (from == &current && m_pieces.size() == countBefore && m_pieces[i + 1].get() == nextPiece) {
            ++i;
            continue;
        }
        merged = true;
        const auto it = std::find_if(m_pieces.begin(), m_pieces.end(),
            [&](const std::unique_ptr<TSplitFile>& held) { return held.get() == from; });
        // The scan resumes at the piece the owner returned, so a merged result is tested against
        // its new neighbour. If the list no longer holds that piece, the scan moves on by one.
        i = it == m_pieces.end() ? i + 1 : static_cast<std::size_t>(it - m_pieces.begin());
    }
    // However many pairs were merged, one rebuild is scheduled after the scan.
    if (merged) m_owner.ScheduleRebuild();
}

// The two go together, because the index holds positions inside the local file.
void TSynchroPieceStore::DeleteLocalAndIndex()
{
    (void)Delete(m_files, m_localPath);
    (void)Delete(m_files, IndexPath());
}

// Writes the header and then all pieces into a new local file, with one index record for each
// piece written. With a header of 100 bytes and pieces of 50 and 30, the records point to 100 and
// 150.
bool TSynchroPieceStore::RebuildLocalFile(std::span<const std::uint8_t> fileHeader)
{
    if (m_localPath.empty()) return false;
    // When every piece is already merged the file on disk is current. A single piece with merged
    // cleared forces a full rewrite.
    if (!m_pieces.empty() && std::all_of(m_pieces.begin(), m_pieces.end(), [](const auto& p) { return p->merged; }))
        return true;
    // The old file can go before the pieces are written, because ReadPieceFromLocal has loaded the
    // data of those that came from it into memory.
    if (Exists(m_files, m_localPath) && !Delete(m_files, m_localPath)) return false;
    if (m_pieces.empty()) return true;
    const auto localNative = SynchroNativePath(m_files, m_localPath);
    const auto indexNative = SynchroNativePath(m_files, IndexPath());
    if (!localNative || !indexNative) return false;
    (void)Delete(m_files, IndexPath());
    // The index is emptied before any data is written and filled only at the end, so a rebuild
    // that stops halfway leaves no record pointing at wrong bytes.
    if (!OsWriteFile(*indexNative, "", 0, TWriteMode::Replace, TMakeFolders::Yes)) return false;
    if (!OsWriteFile(*localNative, fileHeader.data(), fileHeader.size(), TWriteMode::Replace, TMakeFolders::Yes))
        return false;
    // One handle for the whole file: the pieces follow one another after the header.
    const int local = OsOpenHandle(*localNative, false, false);
    if (local < 0) return false;
    std::uint64_t position = fileHeader.size();
    std::string index;
    for (const auto& piece : m_pieces) {
        if (!piece->data) (void)piece->LoadData(m_files);
        // A piece that cannot be loaded or written gets no record and does not move the position,
        // so the next piece takes its place.
        if (!piece->data) continue;
        if (!OsWriteAt(local, position, piece->data->Data(), piece->data->Size())) continue;
        piece->merged = piece->inLocalFile = true;
        piece->dataLength = static_cast<std::int32_t>(piece->data->Size());
        TIndexRecord record;
        record.position = static_cast<std::uint32_t>(position);
        record.length = piece->dataLength;
        record.header = piece->header;
        record.crc = piece->Checksum();
        const auto bytes = record.Encode();
        index.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        position += piece->data->Size();
    }
    (void)OsCloseHandle(local);
    return OsWriteFile(*indexNative, index.data(), index.size(), TWriteMode::Replace, TMakeFolders::No);
}

// Drops the oldest data until the total nears the limit, and returns the bytes left. A negative
// limit only reports the total; 0 deletes the pieces, the local file and the index.
std::int64_t TSynchroPieceStore::TrimCache(std::int64_t limit)
{
    std::int64_t total = 0;
    for (const auto& piece : m_pieces) total += piece->dataLength;
    if (limit < 0) return total;
    if (limit == 0) {
        for (const auto& piece : m_pieces)
            if (!piece->path.empty()) (void)Delete(m_files, piece->path);
        FreeAll();
        DeleteLocalAndIndex();
        return 0;
    }
    if (limit >= total) return total;
    std::size_t i = 0;
    while (total > limit && i < m_pieces.size()) {
        TSplitFile& piece = *m_pieces[i];
        // A piece is dropped whole only if the rest still reaches the limit. With pieces of 400,
        // 300 and 500 and a limit of 700, the first goes (800 left); dropping the second would
        // leave 500, so it is cut instead.
        if (total - piece.dataLength >= limit) {
            if (!piece.path.empty()) (void)Delete(m_files, piece.path);
            total -= piece.dataLength;
            m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(i));
            // Without this, RebuildLocalFile could find every remaining piece merged and leave the
            // dropped one in the local file.
            if (i < m_pieces.size()) m_pieces[i]->merged = m_pieces[i]->saved = false;
            if (m_pieces.empty()) DeleteLocalAndIndex();
            continue;
        }
        // Without a record size a piece cannot be cut at a record boundary, so the total may stay
        // above the limit.
        if (m_recordSize > 0) {
            if (!piece.data) (void)piece.LoadData(m_files);
            if (piece.data) {
                const std::size_t record = static_cast<std::size_t>(m_recordSize);
                // The cut is rounded down to whole records. With 100 bytes too many and records of
                // 30, 90 bytes go, so the total can stay above the limit by less than one record.
                std::size_t cut = static_cast<std::size_t>(total - limit) / record * record;
                cut = std::min(cut, piece.data->Size() / record * record);
                if (cut > 0) {
                    piece.data->Delete(0, cut, TFit::Loose);
                    // The recorded length follows the buffer: the index written next must not claim the bytes
                    // that were cut.
                    piece.dataLength = static_cast<std::int32_t>(piece.data->Size());
                    // The new first record's date: after its status byte, little-endian.
                    TByteReader reader(piece.data->Bytes());
                    std::uint32_t first = 0;
                    if (reader.Skip(1) && reader.ReadU32LE(first)) piece.header.startDate = first;
                    // The offset moves on by the bytes removed, so it still belongs to the first
                    // byte kept.
                    piece.header.offset += static_cast<std::int32_t>(cut);
                    total -= static_cast<std::int64_t>(cut);
                }
                piece.merged = piece.saved = false;
            }
        }
        ++i;
    }
    // The pieces in memory have changed by now, so the owner is asked to rebuild once all cuts are
    // done.
    m_owner.Rebuild();
    return total;
}

// The order matters: a leftover temporary file goes first, then a waiting new file takes the local
// name, so that LoadPieces already reads from it. Merging comes last because it needs the full
// list.
void TSynchroPieceStore::Start(std::string_view tmpPath, std::string_view newPath)
{
    if (m_localPath.empty()) return;
    if (Exists(m_files, tmpPath)) (void)Delete(m_files, tmpPath);
    (void)SynchroSwapNewFile(m_files, m_localPath, newPath);
    LoadPieces();
    MergeOverlaps();
}

} // namespace corvane
