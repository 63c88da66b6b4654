// The graph control's trace cache files: names through the path mapper (and the names it refuses), the first and
// last record readers and the record count, dates in trace time and kernel time, the append rule with the folding
// of equal runs.

#include "graphcontrol/TraceCacheFixture.h"

#include <filesystem>

using namespace plotwing;

namespace {

TraceRecord Analog(std::uint32_t date, double value) { return TraceRecord::Analog(date, value); }

// Lists files and folders alike, relative to the root, so that even an empty folder left behind
// shows up in a comparison. Sorted, because directory iteration has no fixed order.
std::vector<std::string> TreeUnder(const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        out.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Starts with no file: opening for writing with a kind makes the folders and the header, and one
// append adds one record. The drive letter becomes a folder, so c:\Qor\... is found under
// data/c/Qor/..., the native path that ReadCache uses.
TEST_F(TraceCacheTest, ACacheNameLandsInTheUsersDataFolderUnderItsDrive)
{
    TraceFileHandle file;
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindAnalog, file));
    ASSERT_TRUE(TraceAppendRecord(file, Analog(1000, 2.5)));
    TraceFileClose(file);
    // An analog record takes 13 bytes: one for the status, four for the date and eight for the
    // value.
    EXPECT_EQ(ReadCache().size(), kTraceHeaderSize + 13);
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 1);

    // A folder that exists in another case is the one used: Windows names ignore case.
    EXPECT_EQ(TraceRecordCountOf(paths, "C:\\QOR\\plotwing\\site a\\tra\\rtrace_site a_flow_1.TRA"), 1);
    // A trace path that names a local file is the cache file itself, through the same road.
    ASSERT_TRUE(TraceFileOpenWrite(paths, "d:\\data\\Flow.tra", kTraceKindDigital, file));
    TraceFileClose(file);
    EXPECT_TRUE(folder.Exists("data/d/data/Flow.tra"));
}

TEST_F(TraceCacheTest, NamesThatLeaveTheUsersFoldersOpenAndCreateNothing)
{
    // A valid cache comes first, so that the listing taken next already holds real folders that a
    // stray write could land in.
    WriteCache(FileBytes(kTraceKindAnalog, 0, { Analog(1000, 1.0) }));
    const std::vector<std::string> before = TreeUnder(folder.Path());
    // Covers climbing with .. from a relative and from a drive path, a POSIX absolute path, a root
    // without a drive, a network share, a drive without a root, a colon inside a name and a
    // control character.
    for (const char* name : { "", "..\\..\\x.tra", "c:\\Qor\\..\\..\\..\\x.tra", "/etc/x.tra", "\\x.tra",
             "\\\\server\\share\\x.tra", "c:x.tra", "c:\\Qor\\a:b.tra", "c:\\Qor\\a\x01.tra" }) {
        SCOPED_TRACE(name);
        TraceFileHandle file;
        EXPECT_FALSE(TraceFileOpenWrite(paths, name, kTraceKindAnalog, file));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(TraceFileOpen(paths, name, file));
        EXPECT_FALSE(TraceHeaderWrite(paths, name, TraceHeader::Fresh(kTraceKindAnalog)));
        // Given a kind beforehand, so that the 0 expected below proves that a failed read resets
        // the caller's header.
        TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        EXPECT_FALSE(TraceHeaderRead(paths, name, header));
        EXPECT_EQ(header.Kind(), 0);
        EXPECT_EQ(TraceLastDate(paths, name), 0u);
        EXPECT_EQ(TraceRecordCountOf(paths, name), 0);
        ResampleSlot slot;
        slot.fileName = name;
        slot.step = 60;
        slot.count = 4;
        EXPECT_FALSE(ResampleTrace(paths, false, slot));
    }
    EXPECT_EQ(TreeUnder(folder.Path()), before);
}

TEST_F(TraceCacheTest, FirstLastAndCountReadWholeRecordsOnly)
{
    TraceRecord first;
    TraceRecord last;
    // Missing, shorter than a header, a header alone, a kind without records.
    EXPECT_FALSE(TraceReadFirstLast(paths, kCacheName, first, last));
    EXPECT_EQ(TraceLastDate(paths, kCacheName), 0u);
    WriteCache(std::string(100, '\0'));
    EXPECT_FALSE(TraceReadFirstLast(paths, kCacheName, first, last));
    WriteCache(FileBytes(kTraceKindAnalog, 0, {}));
    EXPECT_FALSE(TraceReadFirstLast(paths, kCacheName, first, last));
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 0);
    // Kind 9 has no record layout, so the 130 bytes after the header count as nothing, although
    // they would make ten records of 13 bytes in an analog file.
    WriteCache(FileBytes(9, 0, {}) + std::string(130, '\x01'));
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 0);
    EXPECT_EQ(TraceLastDate(paths, kCacheName), 0u);

    // Three records and a record cut short: the partial one is not a record.
    WriteCache(FileBytes(kTraceKindAnalog, 0, { Analog(500, 1.0), Analog(600, 2.0), Analog(700, 3.0) }) + "\x02\x01");
    // 41 bytes follow the header: three records of 13 and 2 bytes left over, which add nothing to
    // the count.
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 3);
    ASSERT_TRUE(TraceReadFirstLast(paths, kCacheName, first, last));
    EXPECT_EQ(first.date, 500u);
    EXPECT_EQ(first.analog, 1.0);
    EXPECT_EQ(last.date, 700u);
    EXPECT_EQ(last.analog, 3.0);
    EXPECT_EQ(TraceLastDate(paths, kCacheName), 700u);
}

TEST_F(TraceCacheTest, LocalReadsGiveKernelTimeFromTheTraceBase)
{
    // 1993-01-31 00:00 is trace time 0; kernel time 0 is 2000-01-01 00:00, 218,246,400 s later.
    EXPECT_EQ(kTraceTimeOffset, 218246400);
    WriteCache(FileBytes(kTraceKindAnalog, 0,
        { Analog(100, 1.0), Analog(218246400, 2.0), Analog(218246401, 3.0), Analog(218246400 + 86400, 4.0) }));
    TraceFileHandle file;
    ASSERT_TRUE(TraceFileOpen(paths, kCacheName, file));
    // The stored date, then the expected local one. Date 100 lies before kernel time 0 and gives 0
    // rather than wrapping round in the unsigned type; 218246401 - 218246400 gives 1.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases
        = { { 100, 0 }, { 218246400, 0 }, { 218246401, 1 }, { 218246400 + 86400, 86400 } };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TraceRecord stored;
        TraceRecord local;
        ASSERT_TRUE(TraceReadRecord(file, static_cast<std::int64_t>(i), stored));
        ASSERT_TRUE(TraceReadRecordLocal(file, static_cast<std::int64_t>(i), local));
        EXPECT_EQ(stored.date, cases[i].first);
        EXPECT_EQ(local.date, cases[i].second) << "record " << i;
    }
    TraceRecord beyond;
    EXPECT_FALSE(TraceReadRecordLocal(file, 4, beyond));
    // The search takes trace time.
    std::int64_t index = -1;
    // ToTraceTime(1) is 218246401, the date of the third record, hence index 2.
    ASSERT_TRUE(TraceFindDate(file, ToTraceTime(1), index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(TraceFindDate(file, ToTraceTime(86401), index));
}

// Each case starts from a header with period 0, so no run is folded and the outcome depends on
// date and value alone: a later date is kept, an equal date only with another value, an earlier
// date not at all.
TEST_F(TraceCacheTest, AppendRefusesRepeatsAndEarlierSamplesAndKeepsOthers)
{
    struct Case {
        const char* what;
        std::vector<TraceRecord> samples;
        std::vector<bool> results;
        std::vector<std::pair<std::uint32_t, double>> records;
    };
    const std::vector<Case> cases = {
        { "same date, same value", { Analog(100, 1.0), Analog(100, 1.0) }, { true, false }, { { 100, 1.0 } } },
        { "same date, another value", { Analog(100, 1.0), Analog(100, 2.0) }, { true, true },
            { { 100, 1.0 }, { 100, 2.0 } } },
        { "earlier", { Analog(100, 1.0), Analog(99, 2.0) }, { true, false }, { { 100, 1.0 } } },
        // The first sample of an empty file compares with a made-up record of date 0 and another value.
        { "first sample at date 0", { Analog(0, 7.0) }, { true }, { { 0, 7.0 } } },
        { "equal values without a period", { Analog(1, 5.0), Analog(2, 5.0), Analog(3, 5.0) }, { true, true, true },
            { { 1, 5.0 }, { 2, 5.0 }, { 3, 5.0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCache(FileBytes(kTraceKindAnalog, 0, {}));
        EXPECT_EQ(AppendAll(kTraceKindAnalog, c.samples), c.results);
        EXPECT_EQ(Records(), c.records);
    }
}

// With a period other than 0, a sample equal to the last two records moves the latest one on
// instead of adding a third. For 5, 5, 5, 6 at dates 10 to 40, the record at 20 gives way to the
// one at 30, then 40 is added: 10, 30, 40 remain.
TEST_F(TraceCacheTest, WithARecordingPeriodARunOfEqualValuesKeepsItsFirstAndLatestRecords)
{
    struct Case {
        std::uint32_t period;
        std::vector<double> values; // at dates 10, 20, 30, ...
        std::vector<std::pair<std::uint32_t, double>> records;
    };
    // The samples are 10 s apart while the periods are 60 and 1, and both fold: in these cases
    // only a period of 0 turns folding off, not the spacing of the samples.
    const std::vector<Case> cases = {
        { 60, { 5, 5, 5, 5 }, { { 10, 5 }, { 40, 5 } } },
        { 0, { 5, 5, 5, 5 }, { { 10, 5 }, { 20, 5 }, { 30, 5 }, { 40, 5 } } },
        { 60, { 5, 5, 5, 6 }, { { 10, 5 }, { 30, 5 }, { 40, 6 } } },
        { 60, { 5, 5, 5, 6, 6, 6, 5 }, { { 10, 5 }, { 30, 5 }, { 40, 6 }, { 60, 6 }, { 70, 5 } } },
        { 1, { 4, 5, 5, 5 }, { { 10, 4 }, { 20, 5 }, { 40, 5 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << ", " << c.values.size() << " values");
        WriteCache(FileBytes(kTraceKindAnalog, c.period, {}));
        std::vector<TraceRecord> samples;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            samples.push_back(Analog(static_cast<std::uint32_t>(10 * (i + 1)), c.values[i]));
        // A folded sample is reported as appended too, so true does not mean that the file has
        // grown.
        EXPECT_EQ(AppendAll(kTraceKindAnalog, samples), std::vector<bool>(c.values.size(), true));
        EXPECT_EQ(Records(), c.records);
        // The size shows that folding leaves nothing stale behind the last record: four equal
        // values with period 60 end as 26 bytes of records.
        EXPECT_EQ(ReadCache().size(), kTraceHeaderSize + 13 * c.records.size());
    }
    // The same for text and Boolean traces.
    WriteCache(FileBytes(kTraceKindText, 60, {}));
    (void)AppendAll(kTraceKindText,
        { TraceRecord::Text(1, "on"), TraceRecord::Text(2, "on"), TraceRecord::Text(3, "on"),
            TraceRecord::Text(4, "on") });
    // Records() reports the analog value, which says nothing of a text, so the count and the last
    // date are checked instead: the samples at 1 and 4 remain.
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 2);
    EXPECT_EQ(TraceLastDate(paths, kCacheName), 4u);
    WriteCache(FileBytes(kTraceKindDigital, 60, {}));
    (void)AppendAll(kTraceKindDigital,
        { TraceRecord::Digital(1, true), TraceRecord::Digital(2, true), TraceRecord::Digital(3, true) });
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 2);
}

// AppendAll is given kind 0, which opens the file as it is; a differing kind would convert it and
// drop its samples. It also expects that open to succeed, so the refusal comes from
// TraceAppendRecord itself.
TEST_F(TraceCacheTest, AppendIsRefusedOnFilesItCannotTrustAndLeavesThemUntouched)
{
    // Version 2, a kind without records, a handle that is not open.
    const std::string version2 = FileBytes(kTraceKindAnalog, 0, { Analog(1, 1.0) }, 2);
    WriteCache(version2);
    EXPECT_EQ(AppendAll(0, { Analog(5, 2.0) }), std::vector<bool> { false });
    EXPECT_EQ(ReadCache(), version2);

    const std::string kind9 = FileBytes(9, 0, {});
    WriteCache(kind9);
    EXPECT_EQ(AppendAll(0, { Analog(5, 2.0) }), std::vector<bool> { false });
    EXPECT_EQ(ReadCache(), kind9);

    TraceFileHandle closed;
    EXPECT_FALSE(TraceAppendRecord(closed, Analog(5, 2.0)));
}

// Whole records alone decide where the next one goes. Appending at the raw end of the file would
// shift each later record off its boundary, and reading by index would then return garbage.
TEST_F(TraceCacheTest, AppendAfterARecordCutShortKeepsRecordsOnTheirBoundaries)
{
    // A write cut short left 5 bytes of a record: the next sample takes its place.
    WriteCache(FileBytes(kTraceKindAnalog, 0, { Analog(100, 1.0) }) + "\x02\xC8\x00\x00\x00");
    TraceFileHandle file;
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindAnalog, file));
    ASSERT_TRUE(TraceAppendRecord(file, Analog(300, 3.0)));
    // Two records of 13 bytes: the leftover bytes were overwritten, not kept between them.
    EXPECT_EQ(file.size, kTraceHeaderSize + 26);
    ASSERT_TRUE(TraceAppendRecord(file, Analog(400, 4.0)));
    TraceFileClose(file);
    EXPECT_EQ(ReadCache().size(), kTraceHeaderSize + 39);
    EXPECT_EQ(Records(), (std::vector<std::pair<std::uint32_t, double>> { { 100, 1 }, { 300, 3 }, { 400, 4 } }));
}

TEST_F(TraceCacheTest, OpenWriteCreatesWithAKindAndConvertsAnotherKind)
{
    TraceFileHandle file;
    // Kind 0 never creates.
    EXPECT_FALSE(TraceFileOpenWrite(paths, kCacheName, 0, file));
    EXPECT_FALSE(folder.Exists(kCacheNative));
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindAnalog, file));
    ASSERT_TRUE(TraceAppendRecord(file, Analog(10, 1.0)));
    TraceFileClose(file);
    // Kind 0 opens what is there; another kind drops the samples.
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, 0, file));
    EXPECT_EQ(TraceFileRecordCount(file), 1);
    TraceFileClose(file);
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindDigital, file));
    TraceFileClose(file);
    // Equal to a bare digital header: the analog record is gone and only the new kind is left,
    // with period 0.
    EXPECT_EQ(ReadCache(), FileBytes(kTraceKindDigital, 0, {}));

    // A header written over the start keeps the records of the same kind.
    WriteCache(FileBytes(kTraceKindAnalog, 0, { Analog(10, 1.0) }));
    TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    header.SetPeriod(60);
    header.SetTitle("Flow");
    ASSERT_TRUE(TraceHeaderWrite(paths, kCacheName, header));
    TraceHeader read;
    ASSERT_TRUE(TraceHeaderRead(paths, kCacheName, read));
    // The whole header is compared, so the period and the title both have to come back.
    EXPECT_EQ(read.bytes, header.bytes);
    EXPECT_EQ(TraceRecordCountOf(paths, kCacheName), 1);
}
