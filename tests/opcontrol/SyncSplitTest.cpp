// The local side of a synchronised file: its paths, the piece and index records, and the piece store on real
// files under a temporary data folder, with an independent reader (tests/peers/split_file.py) as the judge of
// what lands on disk.

#include "opcontrol/SyncSplit.h"

#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace corvane;

namespace {

// Tests the local side from the bottom up: path building, the byte layout of headers and index
// records, then the piece store on real files. Store and owner call each other: the store asks the
// owner to merge or rebuild, and the owner calls back to consume a piece or write the local file.
// Tests add pieces made of 13-byte records, let the two work, then compare the memory state, the
// folder and what the Python reader reports. The expected positions and sizes follow from the
// record size and the 4-byte header the test owner writes.
constexpr std::size_t kRecord = 13; // a real-valued trace record: status, date, double

// count records of 13 bytes dated first, first + step, ...
std::unique_ptr<TBuffer> Records(std::uint32_t first, std::size_t count, std::uint32_t step = 10)
{
    auto buffer = std::make_unique<TBuffer>();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t record[kRecord] {};
        record[0] = 2;
        const std::uint32_t date = first + static_cast<std::uint32_t>(i) * step;
        // The date takes bytes 1 to 4, lowest byte first, whatever the byte order of the machine.
        for (int b = 0; b < 4; ++b) record[1 + b] = static_cast<std::uint8_t>(date >> (8 * b));
        const double value = static_cast<double>(i);
        // Copied bytewise because offset 5 is not aligned for a double.
        std::memcpy(record + 5, &value, 8);
        buffer->Append(record, kRecord);
    }
    return buffer;
}

// Builds a piece whose header agrees with its records. count must be at least 1, as the end date
// is taken from the last record. An empty path means that the piece has no split file of its own.
std::unique_ptr<TSplitFile> Piece(std::uint32_t first, std::size_t count, std::string path = {})
{
    auto piece = std::make_unique<TSplitFile>();
    piece->data = Records(first, count);
    piece->dataLength = static_cast<std::int32_t>(piece->data->Size());
    piece->header.offset = -1;
    piece->header.startDate = first;
    // Repeats the default step of Records, so the two must change together: 16 records from 1000
    // end at 1000 + 15 * 10 = 1150.
    piece->header.endDate = first + static_cast<std::uint32_t>(count - 1) * 10;
    piece->header.kind = 2;
    piece->path = std::move(path);
    return piece;
}

std::string Hex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string SplitPeer(std::vector<std::string> args)
{
    args.insert(args.begin(), { "/usr/bin/python3", PeerScriptPath("split_file.py") });
    TPeerProcess peer(args);
    // EXPECT is used because the ASSERT macros cannot stand in a function that returns a value.
    // After a failure the output is still returned and compared.
    EXPECT_TRUE(peer.WaitDone(30));
    EXPECT_EQ(peer.ExitCode(), 0);
    return peer.Output();
}

// The item side of the store as the trace item behaves: a rebuild writes L at once after a 4-byte file header,
// and a merge appends the later piece's records past the earlier one's end.
class TTestOwner : public TSynchroPieceOwner {
public:
    TSynchroPieceStore* store = nullptr;
    int rebuilds = 0;
    int scheduled = 0;
    int merges = 0;
    bool keepPairs = false;

    // Three results are possible: a with b consumed, a with both pieces untouched, or null when
    // the data of either cannot be loaded.
    TSplitFile* MergePieces(TSplitFile& a, TSplitFile& b) override
    {
        ++merges;
        if (keepPairs) return &a; // gives the pair back untouched
        // A piece loaded from a split file has no data until it is asked for.
        if (!a.data) (void)a.LoadData(store->Files());
        if (!b.data) (void)b.LoadData(store->Files());
        if (!a.data || !b.data) return nullptr;
        // The bound leaves out a tail shorter than one record.
        for (std::size_t at = 0; at + kRecord <= b.data->Size(); at += kRecord) {
            std::uint32_t date = 0;
            for (int i = 0; i < 4; ++i) date |= std::uint32_t { b.data->Data()[at + 1 + i] } << (8 * i);
            // Records up to the end of a are taken as already there. With a ending at 1100 and b
            // starting at 1100, the shared record is skipped and not stored twice.
            if (date > a.header.endDate) a.data->Append(b.data->Data() + at, kRecord);
        }
        // Moved only after the loop, which compares against the old end. Raised earlier, it would
        // keep every record of b out.
        a.header.endDate = std::max(a.header.endDate, b.header.endDate);
        a.dataLength = static_cast<std::int32_t>(a.data->Size());
        // The joined data match neither the local file nor a split file any more, so both marks
        // are cleared.
        a.merged = a.saved = false;
        // b is given up last, once its records have been copied.
        store->ConsumePiece(b);
        return &a;
    }
    // Only counts the request, so a test can see that a rebuild was asked for without one taking
    // place.
    void ScheduleRebuild() override { ++scheduled; }
    void Rebuild() override
    {
        ++rebuilds;
        static const std::uint8_t head[4] = { 'H', 'E', 'A', 'D' };
        (void)store->RebuildLocalFile(head);
    }
};

class SyncSplitTest : public ::testing::Test {
protected:
    static constexpr std::string_view kLocal = "C:\\Data\\Site\\North\\Temp.TRA";

    TTempFolder folder;
    TControlFiles files { TPathMapper(folder.Path() + "data", folder.Path() + "config") };
    TTestOwner owner;
    std::int64_t millis = 851'000'000'123;
    std::unique_ptr<TSynchroPieceStore> store;

    void SetUp() override
    {
        // Taken before the store exists, so that TearDown can compare after the store and the
        // pieces it holds are gone.
        m_buffersAtStart = TBuffer::LiveCount();
        // The clock reads the fixture's field at each call, so a test moves time simply by
        // changing millis.
        store = std::make_unique<TSynchroPieceStore>(files, owner, [this] { return millis; });
        // Store and owner need each other, so this pointer can be set only after construction and
        // before the owner is called.
        owner.store = store.get();
        store->SetLocalPath(kLocal);
        store->SetRecordSize(kRecord);
    }
    void TearDown() override
    {
        store.reset();
        EXPECT_EQ(TBuffer::LiveCount(), m_buffersAtStart) << "a buffer leaked";
    }

    // For paths the mapping accepts; a refused one has no value to dereference.
    std::string Native(std::string_view windows) const { return *SynchroNativePath(files, windows); }
    bool Exists(std::string_view windows) const { return std::filesystem::exists(Native(windows)); }
    std::uint64_t SizeOf(std::string_view windows) const { return std::filesystem::file_size(Native(windows)); }
    std::vector<std::string> SplitNames() const
    {
        std::vector<std::string> names;
        // With the error code overload a missing folder gives an empty list instead of an
        // exception, which the tests rely on once the split folder is gone.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Native(store->SplitFolder()), error))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so names are sorted before being compared.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::size_t m_buffersAtStart = 0;
};

} // namespace

// ---- Paths ----

struct TPathCase {
    // Filled in this order: remote root, local base folder, remote folder template, local folder
    // template, file name, kind.
    TSynchroPathParts parts;
    std::string parameters;
    std::string local;
    std::string remote;
};

TEST(SyncSplitPaths, LocalAndRemotePathsFollowTheTemplates)
{
    // In the first case "North" has a single field, so "[Site^2]" falls back to "Site" while
    // "[x^1]" gives "North". A missing extension is added to the local path but not to the remote
    // one, and it has to be at the very end to count: "x.TRA.bak" still gets ".TRA".
    const TPathCase cases[] = {
        { { "", "C:\\Data\\", "Trace/[Site^2]/", "Site/[x^1]/", "Temp", TSynchroFileKind::Trace }, "North",
            "C:\\Data\\Site\\North\\Temp.TRA", "Trace/Site/Temp" },
        { { "Root/", "C:\\Data\\", "Trace/[Site^2]/", "", "Temp.tra", TSynchroFileKind::Trace }, "Lyon,Paris",
            "C:\\Data\\Temp.tra", "Root/Trace/Paris/Temp.tra" },
        { { "", "C:\\J\\", "", "a/b/", "Log", TSynchroFileKind::Journal }, "", "C:\\J\\a\\b\\Log.QDF", "Log" },
        { { "", "C:\\J\\", "", "", "Log.qdf", TSynchroFileKind::Journal }, "", "C:\\J\\Log.qdf", "Log.qdf" },
        { { "", "C:\\Q\\", "WEB/ActiveX/Param/", "", "AcxOndrell.QOD", TSynchroFileKind::Plain }, "",
            "C:\\Q\\AcxOndrell.QOD", "WEB/ActiveX/Param/AcxOndrell.QOD" },
        { { "", "C:\\Q\\", "", "", "x.TRA.bak", TSynchroFileKind::Trace }, "", "C:\\Q\\x.TRA.bak.TRA", "x.TRA.bak" },
    };
    for (const TPathCase& c : cases) {
        EXPECT_EQ(SynchroLocalPath(c.parts, c.parameters), c.local) << c.parts.file;
        EXPECT_EQ(SynchroRemotePath(c.parts, c.parameters), c.remote) << c.parts.file;
    }
}

TEST(SyncSplitPaths, TheFilesBesideTheLocalCopy)
{
    const std::string local = "C:\\Data\\Site\\North\\Temp.TRA";
    EXPECT_EQ(SynchroIndexPath(local), "C:\\Data\\Site\\North\\Temp.idx");
    EXPECT_EQ(SynchroSplitFolder(local), "C:\\Data\\Site\\North\\Temp.TRA_Split");
    EXPECT_EQ(SynchroTmpPath(local, TSynchroFileKind::Trace), "C:\\Data\\Site\\North\\Temp_tmp.TRA");
    EXPECT_EQ(SynchroNewPath(local, TSynchroFileKind::Trace), "C:\\Data\\Site\\North\\Temp_new.TRA");
    // For a trace the suffix goes before the extension, for a plain file after it.
    EXPECT_EQ(SynchroTmpPath("C:\\Q\\a.QOD", TSynchroFileKind::Plain), "C:\\Q\\a.QOD_tmp");
    EXPECT_EQ(SynchroNewPath("C:\\Q\\a.QOD", TSynchroFileKind::Plain), "C:\\Q\\a.QOD_new");
    EXPECT_EQ(SynchroIndexPath(""), "");
    // The extension is cut by length, not by looking for a dot: a name of two characters is used
    // up entirely and just ".idx" remains.
    EXPECT_EQ(SynchroIndexPath("ab"), ".idx");
    // The milliseconds are put after the seconds without leading zeros, so 7 adds one digit, not
    // three.
    EXPECT_EQ(SynchroSplitFileName("C:\\S", 851000000, 7), "C:\\S\\8510000007");
}

TEST(SyncSplitPaths, TemplatesTakeTheirFieldOrTheirDefault)
{
    // A group "[default^n]" takes field n of the comma-separated parameters, counted from 1. An
    // empty or missing field, or an n that is not a usable number, gives the default. Brackets
    // that do not form a group stay in the text.
    const struct {
        std::string_view text, parameters, expanded;
    } cases[] = {
        { "Trace/[Site^2]/", "Lyon,Paris", "Trace/Paris/" },
        { "Trace/[Site^3]/", "Lyon,Paris", "Trace/Site/" },
        { "Trace/[Site^1]/", "", "Trace/Site/" },
        { "Site/[x^1]/", "North", "Site/North/" },
        { "[a^1][b^2]", ",B", "aB" }, // an empty first field
        { "[a^2]", "x,,z", "a" }, // an empty field
        { "[a^0]", "x", "a" },
        { "[a^]", "x", "a" },
        { "[a^1x]", "x", "a" }, // no decimal number
        { "[a]", "x", "a" },
        { "[^1]", "x", "x" },
        { "[a^1][b^2]-[c^99999999999999999999]", "p,q", "pq-c" },
        { "no group/", "x", "no group/" },
        { "open [a^1", "x", "open [a^1" },
        { "]a[", "x", "]a[" },
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandTemplate(c.text, c.parameters), c.expanded) << c.text;
    // The expansion is cut at 255 characters, here within the 300 leading ones.
    EXPECT_EQ(ExpandTemplate(std::string(300, 'x') + "[a]", "").size(), 255U);
}

TEST(SyncSplitPaths, LocalPathsStayUnderTheDataFolder)
{
    TTempFolder folder;
    const TControlFiles files(TPathMapper(folder.Path() + "data", folder.Path() + "config"));
    EXPECT_EQ(SynchroNativePath(files, "C:\\Data\\x.TRA"), folder.Path() + "data/C/Data/x.TRA");
    // A relative folder lands under the module folder of the data folder, not under the configuration.
    EXPECT_EQ(SynchroNativePath(files, "Site\\x.TRA"), folder.Path() + "data/c/Qor/Corvane/Site/x.TRA");
    // These are, in order, a climb out of the drive, two rooted paths, a network share, a relative
    // climb, a drive letter without a root, and an empty path.
    for (const std::string_view refused :
        { "C:\\Data\\..\\..\\x", "\\etc\\passwd", "/etc/passwd", "\\\\srv\\s\\x", "Site\\..\\..\\x", "c:x", "" })
        EXPECT_FALSE(SynchroNativePath(files, refused).has_value()) << refused;
    // A parameter that climbs out of the folder makes a path that is refused, not followed.
    const TSynchroPathParts parts { "", "C:\\Data\\", "", "Site/[x^1]/", "Temp", TSynchroFileKind::Trace };
    EXPECT_FALSE(SynchroNativePath(files, SynchroLocalPath(parts, "..\\..\\..")).has_value());
}

// ---- Records ----

TEST(SyncSplitRecords, HeaderAndIndexRecordBytes)
{
    TSplitHeader header;
    header.offset = -1;
    // Each byte of the two dates is different, so the expected hex shows both field position and
    // byte order: offset in bytes 0 to 3, a reserved 0, start date from 5, end date from 9, kind
    // at 13.
    header.startDate = 0x04030201;
    header.endDate = 0x08070605;
    header.kind = 2;
    std::array<std::uint8_t, kSplitHeaderSize> bytes {};
    // Filled with a value other than 0, so the zeros found after byte 14 must have been written by
    // Encode.
    bytes.fill(0xEE);
    header.Encode(bytes);
    EXPECT_EQ(Hex(std::span(bytes).first(14)), "ffffffff00010203040506070802");
    EXPECT_TRUE(std::all_of(bytes.begin() + 14, bytes.end(), [](std::uint8_t b) { return b == 0; }));

    TIndexRecord record;
    record.position = 512;
    record.length = 208;
    record.header = header;
    record.crc = 0x4B37;
    const auto raw = record.Encode();
    EXPECT_EQ(Hex(std::span(raw).first(8)), "00020000d0000000");
    // Position and length take 8 bytes and the header 133, which puts the checksum at byte 141 and
    // the end of the record at 143.
    EXPECT_EQ(Hex(std::span(raw).subspan(141)), "374b");

    // Both read back; reserved bytes that are not 0 are ignored, a short record is none.
    std::array<std::uint8_t, kIndexRecordSize * 2 + 5> file {};
    std::copy(raw.begin(), raw.end(), file.begin());
    std::copy(raw.begin(), raw.end(), file.begin() + kIndexRecordSize);
    // This is the header's reserved byte 4 in the second record, behind the 8 bytes of position
    // and length.
    file[kIndexRecordSize + 8 + 4] = 0x7F;
    const auto records = IndexFileRead(file);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[1].header, header);
    EXPECT_EQ(records[1].length, 208);
    EXPECT_EQ(records[1].crc, 0x4B37);
    TSplitHeader read;
    std::size_t length = 0;
    // Without its first 8 bytes an index record looks like a split file: a header, then data. The
    // two checksum bytes are therefore counted as a data length of 2.
    EXPECT_TRUE(SplitFileRead(std::span(raw).subspan(8), read, length));
    EXPECT_EQ(read, header);
    EXPECT_EQ(length, 2U);
    // 132 bytes are one short of a header.
    EXPECT_FALSE(SplitFileRead(std::span(raw).first(132), read, length));
}

TEST(SyncSplitRecords, ChecksumIsModbusOverTheFirst10240Bytes)
{
    const std::string check = "123456789";
    // 0x4B37 is the standard check value of CRC-16/MODBUS for these nine digits.
    EXPECT_EQ(SplitChecksum({ reinterpret_cast<const std::uint8_t*>(check.data()), check.size() }), 0x4B37);
    std::vector<std::uint8_t> long_(kSplitChecksumSpan + 100, 0x5A);
    const std::uint16_t whole = SplitChecksum(long_);
    long_.back() = 0;
    EXPECT_EQ(SplitChecksum(long_), whole); // bytes past 10,240 do not count
    // This is the last byte that still counts, the other side of the boundary from the change just
    // before.
    long_[kSplitChecksumSpan - 1] = 0;
    EXPECT_NE(SplitChecksum(long_), whole);
    std::vector<std::uint8_t> sample(300);
    for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i * 7 + 3);
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04x\n", SplitChecksum(sample));
    EXPECT_EQ(SplitPeer({ "crc", Hex(sample) }), expected);
}

// ---- The store ----

TEST_F(SyncSplitTest, ARebuildWritesTheLocalFileAndAnIndexTheReaderChecks)
{
    store->AddPiece(Piece(1000, 16));
    store->AddPiece(Piece(5000, 85));
    store->AddPiece(Piece(9000, 3));
    owner.Rebuild();
    for (const auto& piece : store->Pieces()) EXPECT_TRUE(piece->merged && piece->inLocalFile);
    EXPECT_EQ(SizeOf(kLocal), 4 + (16 + 85 + 3) * kRecord);
    const auto crc = [&](std::size_t i) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", SplitChecksum(store->Pieces()[i]->data->Bytes()));
        return std::string(text);
    };
    // Each line gives position, length, offset, start, end, kind, checksum and verdict. The pieces
    // hold 16, 85 and 3 records, or 208, 1105 and 39 bytes. They follow each other after the
    // 4-byte header, at 4, 4 + 208 = 212 and 212 + 1105 = 1317.
    EXPECT_EQ(SplitPeer({ "index", Native(store->IndexPath()), Native(kLocal) }),
        "4 208 -1 1000 1150 2 " + crc(0) + " good\n212 1105 -1 5000 5840 2 " + crc(1) + " good\n1317 39 -1 9000 9020 2 "
            + crc(2) + " good\n");

    // Read back: every piece, from the local file, marked as living there.
    store->LoadPieces();
    // Three and not six: loading replaces the pieces held and does not add to them.
    ASSERT_EQ(store->Pieces().size(), 3U);
    EXPECT_EQ(store->Pieces()[1]->dataLength, 1105);
    EXPECT_EQ(store->Pieces()[1]->header.startDate, 5000U);
    EXPECT_TRUE(store->Pieces()[2]->merged && store->Pieces()[2]->saved && store->Pieces()[2]->inLocalFile);
    EXPECT_TRUE(store->Pieces()[2]->path.empty());
}

TEST_F(SyncSplitTest, AnIndexRecordWithAWrongCrcIsDroppedAlone)
{
    for (const std::uint32_t start : { 1000U, 2000U, 3000U, 4000U }) store->AddPiece(Piece(start, 4));
    owner.Rebuild();
    // One byte of the third piece's data changes behind the control's back.
    {
        std::FILE* f = std::fopen(Native(kLocal).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Each piece is 4 * 13 = 52 bytes, so the third starts at 4 + 104 = 108. Byte 7 of its
        // first record lies within the value and leaves the date as it was.
        std::fseek(f, 4 + 2 * 4 * kRecord + 7, SEEK_SET);
        std::fputc(0x55, f);
        std::fclose(f);
    }
    // The reader still lists the third piece, so the index itself is unchanged and it is
    // LoadPieces that leaves the piece out.
    EXPECT_NE(
        SplitPeer({ "index", Native(store->IndexPath()), Native(kLocal) }).find("3000 3030 2 "), std::string::npos);
    store->LoadPieces();
    std::vector<std::uint32_t> starts;
    for (const auto& piece : store->Pieces()) starts.push_back(piece->header.startDate);
    EXPECT_EQ(starts, (std::vector<std::uint32_t> { 1000, 2000, 4000 }));
}

TEST_F(SyncSplitTest, GarbageIndexAndShortLocalFileLoadNothingWithoutFault)
{
    const struct {
        std::string index;
        std::string local;
    } cases[] = {
        { std::string(1000, '\xFF'), std::string(100, 'x') }, // records pointing far past the file
        { std::string(142, 'A'), std::string(4096, 'x') }, // less than one record
        { "", "" }, { std::string(143, '\0'), std::string(10, 'x') }, // one record of length 0
    };
    for (const auto& c : cases) {
        folder.Write("data/C/Data/Site/North/Temp.idx", c.index);
        folder.Write("data/C/Data/Site/North/Temp.TRA", c.local);
        store->LoadPieces();
        EXPECT_TRUE(store->Pieces().empty());
    }
}

TEST_F(SyncSplitTest, SplitFilesRoundTripAndConsumedOnesComeBackAfterACrash)
{
    TSplitFile& kept = store->AddPiece(Piece(1000, 5, store->NewSplitFileName()));
    // The second piece gets a name one millisecond later, which keeps the two files in a known
    // order.
    ++millis;
    TSplitFile& consumed = store->AddPiece(Piece(3000, 2, store->NewSplitFileName()));
    EXPECT_TRUE(kept.SaveFile(files));
    EXPECT_TRUE(kept.saved);
    EXPECT_TRUE(consumed.SaveFile(files));
    EXPECT_EQ(SplitPeer({ "split", Native(kept.path) }), "-1 1000 1040 2 65\n");
    EXPECT_EQ(SplitNames(), (std::vector<std::string> { "851000000123", "851000000124" }));

    // A consumed piece keeps its file under a name ending in "k". Until the next save its data can
    // still be recovered by dropping that letter, which the restart below does.
    store->ConsumePiece(consumed);
    EXPECT_EQ(store->DonePieceCount(), 1U);
    EXPECT_EQ(SplitNames(), (std::vector<std::string> { "851000000123", "851000000124k" }));

    // Files of the header alone or less go; a file that is no piece is dropped with them.
    folder.Write("data/C/Data/Site/North/Temp.TRA_Split/1", std::string(133, 'h'));
    folder.Write("data/C/Data/Site/North/Temp.TRA_Split/2", "short");
    folder.Write("data/C/Data/Site/North/Temp.TRA_Split/3", "");

    // A restart: the consumed piece is renamed back and loaded with the other, data on demand.
    TTestOwner again;
    // A second store on the same folder stands for the program started again; it knows nothing but
    // what is on disk.
    TSynchroPieceStore restarted(files, again, [this] { return millis; });
    again.store = &restarted;
    restarted.SetLocalPath(kLocal);
    restarted.LoadPieces();
    EXPECT_EQ(SplitNames(), (std::vector<std::string> { "851000000123", "851000000124" }));
    ASSERT_EQ(restarted.Pieces().size(), 2U);
    EXPECT_EQ(restarted.Pieces()[1]->header.startDate, 3000U);
    // Known from the file size alone: two records of 13 bytes after the header, with no data read
    // yet.
    EXPECT_EQ(restarted.Pieces()[1]->dataLength, 26);
    EXPECT_FALSE(restarted.Pieces()[1]->data);
    EXPECT_FALSE(restarted.Pieces()[1]->saved);
    EXPECT_TRUE(restarted.Pieces()[1]->LoadData(files));
    EXPECT_TRUE(restarted.Pieces()[1]->data->SameAs(Records(3000, 2).get()));
    EXPECT_TRUE(restarted.Pieces()[1]->saved);

    // Consumed again and the item stops: the consumed piece's file goes; the kept piece, never merged, is
    // rebuilt into the local file, which then holds it instead of its split file.
    restarted.ConsumePiece(*restarted.Pieces()[1]);
    restarted.SavePieces(TSynchroPieceStore::TRelease::Free);
    EXPECT_EQ(restarted.DonePieceCount(), 0U);
    EXPECT_TRUE(restarted.Pieces().empty());
    EXPECT_TRUE(SplitNames().empty());
    const std::string index = SplitPeer({ "index", Native(restarted.IndexPath()), Native(kLocal) });
    // The checksum is left out of the comparison: the 20 characters before it and the verdict
    // after it are enough. 65 is five records of 13 bytes.
    EXPECT_EQ(index.substr(0, 20), "4 65 -1 1000 1040 2 ");
    EXPECT_EQ(index.substr(index.size() - 5), "good\n");
}

TEST_F(SyncSplitTest, ASplitFolderWithNothingReadableIsRemoved)
{
    folder.Write("data/C/Data/Site/North/Temp.TRA_Split/9", "x");
    store->LoadPieces();
    EXPECT_TRUE(Exists(store->SplitFolder())); // a file was opened (and deleted as no piece)
    // The first load deleted the unreadable file, so this one finds the folder empty and removes
    // it.
    store->LoadPieces();
    EXPECT_FALSE(Exists(store->SplitFolder()));
}

TEST_F(SyncSplitTest, NewSplitFileNamesNeverCollideWithinAMillisecond)
{
    const std::string first = store->NewSplitFileName();
    // The name is taken as soon as a piece holds it, although no file exists on disk. The clock
    // stands still, so the next name moves one millisecond further.
    store->AddPiece(Piece(1, 1, first));
    const std::string second = store->NewSplitFileName();
    EXPECT_NE(first, second);
    EXPECT_EQ(second, store->SplitFolder() + "\\851000000124");
}

TEST_F(SyncSplitTest, OverlapsMergeAndScheduleARebuild)
{
    store->AddPiece(Piece(3000, 2)); // 3000..3010: apart
    store->AddPiece(Piece(1000, 11)); // 1000..1100
    store->AddPiece(Piece(1100, 11)); // starts at the end of the one before: merged
    store->AddPiece(Piece(1150, 2)); // within the merged piece
    // The pieces were added out of order. The one at 1100 extends the first to 1200, so 1150..1160
    // then lies inside it: two merges, but a single rebuild request for the whole pass.
    store->MergeOverlaps();
    EXPECT_EQ(owner.merges, 2);
    EXPECT_EQ(owner.scheduled, 1);
    ASSERT_EQ(store->Pieces().size(), 2U);
    EXPECT_EQ(store->Pieces()[0]->header.endDate, 1200U);
    // 11 records, plus 10 of the second piece without the shared one at 1100, plus none of the
    // third.
    EXPECT_EQ(store->Pieces()[0]->dataLength, static_cast<std::int32_t>(21 * kRecord));
    EXPECT_EQ(store->Pieces()[1]->header.startDate, 3000U);

    owner.merges = owner.scheduled = 0;
    store->MergeOverlaps();
    EXPECT_EQ(owner.merges, 0);
    EXPECT_EQ(owner.scheduled, 0);

    // A pair the item gives back untouched is passed over once, not tried for ever.
    store->AddPiece(Piece(3005, 2));
    owner.keepPairs = true;
    store->MergeOverlaps();
    EXPECT_EQ(owner.merges, 1);
    EXPECT_EQ(owner.scheduled, 0);
    EXPECT_EQ(store->Pieces().size(), 3U);
}

TEST_F(SyncSplitTest, TrimDropsTheOldestPieceThenCutsWholeRecords)
{
    store->AddPiece(Piece(1000, 16)); // 208 bytes
    store->AddPiece(Piece(5000, 85)); // 1105 bytes
    owner.Rebuild();
    // The result is what remains. It may stay above the limit by less than one record, because a
    // record is never split.
    EXPECT_EQ(store->TrimCache(1000), 1001);
    ASSERT_EQ(store->Pieces().size(), 1U);
    const TSplitFile& left = *store->Pieces()[0];
    // 1313 - 208 = 1105 >= 1000 drops the first; then 105 bytes round down to 8 records: 104 bytes go.
    EXPECT_EQ(left.data->Size(), 1001U);
    EXPECT_EQ(left.dataLength, 1001); // follows the buffer
    // Eight records of step 10 are gone, so the start moves from 5000 to 5080. The offset below
    // grows by the same 104 bytes.
    EXPECT_EQ(left.header.startDate, 5080U);
    EXPECT_EQ(left.header.offset, -1 + 104);
    // The rebuilt index claims no byte past the local file.
    EXPECT_EQ(SizeOf(kLocal), 4U + 1001U);
    const std::string index = SplitPeer({ "index", Native(store->IndexPath()), Native(kLocal) });
    // Cuts the line at its second space, leaving just position and length.
    EXPECT_EQ(index.substr(0, index.find(' ', index.find(' ') + 1)), "4 1001");
    EXPECT_NE(index.find(" good\n"), std::string::npos);
}

TEST_F(SyncSplitTest, TrimOfOnePieceLosesWholeRecordsOnly)
{
    store->AddPiece(Piece(1000, 100)); // 1300 bytes
    EXPECT_EQ(store->TrimCache(1000), 1001); // 300 bytes round down to 23 records: 299
    EXPECT_EQ(store->Pieces()[0]->data->Size(), 1001U);
    // 23 records of step 10 were cut: 1000 + 230.
    EXPECT_EQ(store->Pieces()[0]->header.startDate, 1230U);
    // The trim calls for the rebuild itself; the test has not asked for one.
    EXPECT_EQ(owner.rebuilds, 1);
}

TEST_F(SyncSplitTest, TrimLimitsNoneAndZero)
{
    // One piece with a split file and one without, so that the limit of 0 has both kinds to
    // remove.
    TSplitFile& split = store->AddPiece(Piece(1000, 10, store->NewSplitFileName()));
    EXPECT_TRUE(split.SaveFile(files));
    store->AddPiece(Piece(5000, 10));
    owner.Rebuild();
    // A negative limit means none. The total is 2 * 10 * 13 = 260 and does not count the 4-byte
    // file header.
    EXPECT_EQ(store->TrimCache(-1), 260);
    EXPECT_EQ(store->Pieces().size(), 2U);
    // A total equal to the limit is not over it, so nothing is cut.
    EXPECT_EQ(store->TrimCache(260), 260);
    EXPECT_EQ(store->Pieces().size(), 2U);
    // Limit 0 empties the cache completely: local file, index and split files go with the pieces.
    EXPECT_EQ(store->TrimCache(0), 0);
    EXPECT_TRUE(store->Pieces().empty());
    EXPECT_FALSE(Exists(kLocal));
    EXPECT_FALSE(Exists(store->IndexPath()));
    EXPECT_TRUE(SplitNames().empty());
}

TEST_F(SyncSplitTest, TheNewFileReplacesTheLocalFileOrTakesItsPlace)
{
    const std::string newPath = SynchroNewPath(kLocal, TSynchroFileKind::Trace);
    const std::string tmpPath = SynchroTmpPath(kLocal, TSynchroFileKind::Trace);
    folder.Write("data/C/Data/Site/North/Temp.TRA", "old");
    folder.Write("data/C/Data/Site/North/Temp_new.TRA", "new");
    folder.Write("data/C/Data/Site/North/Temp_tmp.TRA", "half");
    // The new file takes the local file's place and the half-written temporary one is deleted.
    store->Start(tmpPath, newPath);
    EXPECT_EQ(folder.Read("data/C/Data/Site/North/Temp.TRA"), "new");
    EXPECT_FALSE(Exists(newPath));
    EXPECT_FALSE(Exists(tmpPath));

    // Without a local file the new one still becomes it.
    std::filesystem::remove(Native(kLocal));
    folder.Write("data/C/Data/Site/North/Temp_new.TRA", "newer");
    // Called directly here; the result tells whether a file was put in place.
    EXPECT_TRUE(SynchroSwapNewFile(files, kLocal, newPath));
    EXPECT_EQ(folder.Read("data/C/Data/Site/North/Temp.TRA"), "newer");
    EXPECT_FALSE(SynchroSwapNewFile(files, kLocal, newPath)); // nothing left to swap
}

TEST_F(SyncSplitTest, ARefusedLocalPathHoldsAndWritesNothing)
{
    // Replaces the path from SetUp with one that climbs above its drive and so has no native path.
    store->SetLocalPath("C:\\Data\\..\\..\\escape.TRA");
    store->AddPiece(Piece(1000, 2));
    owner.Rebuild();
    store->LoadPieces();
    EXPECT_TRUE(store->Pieces().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "escape.TRA"));
    // Two steps up from data/C/Data is data/, where the file would land if the path were followed.
    // The folder above is checked as well.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "data/escape.TRA"));
}
