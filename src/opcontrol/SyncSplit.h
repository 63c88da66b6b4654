#pragma once

#include "kernel/K2Buffer.h"
#include "kernel/K2ByteReader.h"
#include "opcontrol/K1Pipe.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The local side of a synchronised file: the paths derived from an item's settings, and its piece store.
//
// A synchronised item keeps a local copy L of one remote file. What it downloads arrives in pieces; each piece
// (TSplitFile) has a 133-byte header (its offset in the remote file, its start and end dates, the kind of its
// values) and its data. A piece lives either in a split file of its own (the header, then the data) in the
// split folder L + "_Split", or inside L, where the index file (L less its extension, + ".idx") records where:
// one 143-byte record per piece with the CRC-16/MODBUS of its first 10,240 data bytes, so that data changed
// behind the control's back are dropped and fetched again instead of being trusted.
//
// Every path here is a Windows path as the control names it; it reaches the disk only through the control's
// path mapper (TControlFiles), and a local path that would leave the control's data folder is refused (the
// store then holds nothing and writes nothing). A relative local path is taken under the control's module
// folder, never beside whatever the process's current folder happens to be.
namespace corvane {

constexpr std::size_t kSplitHeaderSize = 133;
constexpr std::size_t kIndexRecordSize = 143;
constexpr std::size_t kSplitChecksumSpan = 10240;

// The piece header, little-endian: offset (signed, -1 unknown) at 0, a reserved byte at 4, start date at 5,
// end date at 9 (trace time), the kind of the values at 13 (0 unknown, 1 Boolean, 2 real, 3 text), 119 reserved
// bytes. Reserved bytes are written as 0 and ignored when read.
struct TSplitHeader {
    std::int32_t offset = -1;
    std::uint32_t startDate = 0;
    std::uint32_t endDate = 0;
    std::uint8_t kind = 0;

    void Encode(std::span<std::uint8_t, kSplitHeaderSize> out) const;
    // Reads 133 bytes; false (nothing read) when fewer remain.
    [[nodiscard]] static bool Decode(TByteReader& reader, TSplitHeader& header);
    bool operator==(const TSplitHeader&) const = default;
};

// An index record: where the piece's data lie in L, their length, the header, the data's checksum.
struct TIndexRecord {
    std::uint32_t position = 0;
    std::int32_t length = 0;
    TSplitHeader header;
    std::uint16_t crc = 0;

    [[nodiscard]] std::array<std::uint8_t, kIndexRecordSize> Encode() const;
    // Reads 143 bytes; false (nothing read) when fewer remain.
    [[nodiscard]] static bool Decode(TByteReader& reader, TIndexRecord& record);
};

// CRC-16/MODBUS (reflected 0xA001, start 0xFFFF, no final inversion) of at most the first 10,240 bytes.
[[nodiscard]] std::uint16_t SplitChecksum(std::span<const std::uint8_t> bytes);

// Paths of an item, from its local path L. The index path is empty for an empty L.
[[nodiscard]] std::string SynchroIndexPath(std::string_view localPath);
[[nodiscard]] std::string SynchroSplitFolder(std::string_view localPath);
// L + "_tmp" / "_new"; a trace item's are L less its last 4 characters + "_tmp.TRA" / "_new.TRA".
enum class TSynchroFileKind : std::uint8_t {
    Plain,
    Trace,
    Journal
};
[[nodiscard]] std::string SynchroTmpPath(std::string_view localPath, TSynchroFileKind kind);
[[nodiscard]] std::string SynchroNewPath(std::string_view localPath, TSynchroFileKind kind);
// The split folder + "\" + seconds since 2000-01-01 + the milliseconds of that second, both in decimal.
[[nodiscard]] std::string SynchroSplitFileName(std::string_view splitFolder, std::int64_t seconds, int millis);

// A template with "[d^n]" groups: each becomes field n of the parameter text split on ",", or d when that
// field is empty (or n is missing or 0); "[d]" gives d. A template without "[" comes back unchanged; an
// unclosed group is copied as it stands. At most 255 characters come out.
[[nodiscard]] std::string ExpandTemplate(std::string_view text, std::string_view parameters);

// What a local and a remote path are made of: the master's folders and the item's settings.
struct TSynchroPathParts {
    std::string masterSrcPath; // remote prefix, "/"-separated
    std::string masterDstPath; // local prefix, ends with "\"
    std::string srcPath; // the item's remote folder (template)
    std::string dstPath; // the item's local folder (template), "/" or "\" separated
    std::string file;
    TSynchroFileKind kind = TSynchroFileKind::Plain;
};
// The master's DstPath + the expanded item DstPath with every "/" turned into "\" + File; a trace or journal
// item then gets ".TRA" or ".QDF" unless its last "."-field already is that (any case).
[[nodiscard]] std::string SynchroLocalPath(const TSynchroPathParts& parts, std::string_view parameters);
// The master's SrcPath + the expanded item SrcPath + File.
[[nodiscard]] std::string SynchroRemotePath(const TSynchroPathParts& parts, std::string_view parameters);

// The Windows path the store uses for a local path: a relative one is put under the module folder.
[[nodiscard]] std::string SynchroAnchoredPath(std::string_view localPath);
// The native path of a synchronised file: through the mapper, and only when it lands under the data folder.
[[nodiscard]] std::optional<std::string> SynchroNativePath(const TControlFiles& files, std::string_view windowsPath);

// The "_new" swap: when the new file exists, it replaces L. The local file is deleted first; a local file
// that exists but cannot be deleted keeps the new file waiting (tried again on the next tick). A missing
// local file is no obstacle: the new file simply becomes L. True when the swap happened.
bool SynchroSwapNewFile(const TControlFiles& files, std::string_view localPath, std::string_view newPath);

// One piece of a synchronised file. Its data are loaded on demand; freeing the piece frees them.
class TSplitFile {
public:
    TSplitHeader header;
    std::string path; // the split file (Windows path); empty for a piece that lives only in L
    std::int32_t dataLength = 0;
    std::unique_ptr<TBuffer> data;
    bool merged = false; // part of the current L
    bool saved = false; // safe on disk, in its split file or in L
    bool inLocalFile = false; // its data live in L; no split file is kept

    // Unless in L: the data are read from the split file (past its header); a zero data length becomes the
    // file's size less the header. Saved = the read succeeded. Answers whether the piece has data.
    bool LoadData(const TControlFiles& files);
    // Only with data: the old split file is deleted (a failed deletion answers false). A piece in L stops
    // there. Else the file is written whole, header then data; Saved = the data reached it. The answer is
    // whether the header was written.
    bool SaveFile(const TControlFiles& files);
    [[nodiscard]] std::uint16_t Checksum() const;
};

// What the store asks of the item that owns it (the item kinds differ in how they merge and rebuild).
class TSynchroPieceOwner {
public:
    virtual ~TSynchroPieceOwner() = default;
    // Merges two overlapping pieces (b starts within a); the item may consume either and add a merged piece.
    // Answers the piece the walk goes on from, or nothing to pass over the pair.
    virtual TSplitFile* MergePieces(TSplitFile& a, TSplitFile& b) = 0;
    // Rebuilds L from the pieces (now or later).
    virtual void ScheduleRebuild() = 0;
    virtual void Rebuild() = 0;
};

// The piece store of one item: its pieces in ascending start date, the consumed pieces whose split files wait
// for deletion, and the files of L. One thread; nothing here blocks beyond the file calls themselves.
class TSynchroPieceStore {
public:
    // millisNow gives the milliseconds since 2000-01-01 for the names of new split files.
    TSynchroPieceStore(const TControlFiles& files, TSynchroPieceOwner& owner, std::function<std::int64_t()> millisNow);
    ~TSynchroPieceStore();
    TSynchroPieceStore(const TSynchroPieceStore&) = delete;
    TSynchroPieceStore& operator=(const TSynchroPieceStore&) = delete;

    // L as the item computes it; also the trace item's record layout: the data start in L (512 for traces)
    // and the record size (0 unknown).
    void SetLocalPath(std::string_view localPath);
    [[nodiscard]] const std::string& LocalPath() const { return m_localPath; }
    [[nodiscard]] std::string IndexPath() const { return SynchroIndexPath(m_localPath); }
    [[nodiscard]] std::string SplitFolder() const { return SynchroSplitFolder(m_localPath); }
    void SetDataStart(std::int32_t dataStart) { m_dataStart = dataStart; }
    [[nodiscard]] std::int32_t DataStart() const { return m_dataStart; }
    void SetRecordSize(std::int32_t recordSize) { m_recordSize = recordSize; }
    [[nodiscard]] std::int32_t RecordSize() const { return m_recordSize; }

    // A name in the split folder that neither a file nor a held piece has yet.
    [[nodiscard]] std::string NewSplitFileName() const;

    [[nodiscard]] const std::vector<std::unique_ptr<TSplitFile>>& Pieces() const { return m_pieces; }
    [[nodiscard]] std::size_t DonePieceCount() const { return m_done.size(); }
    // Takes a piece (the pieces are not re-sorted: SortPieces does that).
    TSplitFile& AddPiece(std::unique_ptr<TSplitFile> piece);

    // Frees what is held, then reads the pieces of the index (kept when their CRC matches L) and of the split
    // folder (consumed ones renamed back), and sorts them.
    void LoadPieces();
    enum class TRelease : std::uint8_t {
        Keep,
        Free
    };
    // Pieces not saved: a rebuild, then each is saved. With Free, every piece goes and the consumed pieces'
    // split files are deleted.
    void SavePieces(TRelease release);
    // The piece leaves the store: with a split file it waits among the consumed pieces (file renamed with a
    // trailing "k", data freed); without, it is freed.
    void ConsumePiece(TSplitFile& piece);
    void SortPieces();
    // Merges each piece with the next while the next starts within it; a rebuild is scheduled after a merge.
    void MergeOverlaps();
    // Writes L from the pieces after the file header (the trace header, or nothing), and a new index; every
    // piece written is Merged and InLocalFile. Not with every piece merged already. False when L could not be
    // rewritten (a local file that cannot be deleted, or cannot be created).
    bool RebuildLocalFile(std::span<const std::uint8_t> fileHeader);
    // Keeps the pieces within the limit (in bytes; below 0 no limit, 0 keeps nothing), dropping the oldest
    // pieces and cutting whole records from the front of the oldest one kept, then asks for a rebuild.
    // Answers the bytes left in pieces.
    std::int64_t TrimCache(std::int64_t limit);
    // The start of an item: a stale "_tmp" file is deleted, the "_new" file swapped in, the pieces loaded and
    // merged.
    void Start(std::string_view tmpPath, std::string_view newPath);

    [[nodiscard]] const TControlFiles& Files() const { return m_files; }

private:
    void FreeAll();
    void DeleteLocalAndIndex();
    bool ReadPieceFromLocal(const TIndexRecord& record, int localHandle);

    const TControlFiles& m_files;
    TSynchroPieceOwner& m_owner;
    std::function<std::int64_t()> m_millisNow;
    std::string m_localPath;
    std::int32_t m_dataStart = 0;
    std::int32_t m_recordSize = 0;
    std::vector<std::unique_ptr<TSplitFile>> m_pieces;
    std::vector<std::unique_ptr<TSplitFile>> m_done;
};

// The readers that take outside bytes, for the fuzz entry: a split file's header and data, and an index file's
// records in order (a short tail is ignored).
[[nodiscard]] bool SplitFileRead(std::span<const std::uint8_t> bytes, TSplitHeader& header, std::size_t& dataLength);
[[nodiscard]] std::vector<TIndexRecord> IndexFileRead(std::span<const std::uint8_t> bytes);

} // namespace corvane
