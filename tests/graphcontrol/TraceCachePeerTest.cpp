// The graph control's cache files against an independent codec (tests/peers/tra_file.py): a cache it writes is
// read, appended to and resampled by the control; what the control appends, folded runs included, is what the
// reference reader reads back.

#include "graphcontrol/TraceCacheFixture.h"
#include "support/PeerProcess.h"

#include <memory>

using namespace plotwing;

namespace {

std::string TraFile(std::vector<std::string> args)
{
    args.insert(args.begin(), { "/usr/bin/python3", PeerScriptPath("tra_file.py") });
    TPeerProcess peer(args);
    EXPECT_TRUE(peer.WaitDone(30));
    EXPECT_EQ(peer.ExitCode(), 0);
    return peer.Output();
}

} // namespace

class TraceCachePeerTest : public TraceCacheTest { };

TEST_F(TraceCachePeerTest, AReferenceCacheIsReadAppendedAndResampled)
{
    const std::string native = folder.File(kCacheNative);
    const std::int32_t start = static_cast<std::int32_t>(NowLocal() / 3600 * 3600 - 7200);
    const auto at
        = [&](std::int64_t seconds) { return std::to_string(ToTraceTime(static_cast<TKernelTime>(start + seconds))); };
    folder.Write(kCacheNative, ""); // its folders
    (void)TraFile({ "write", native, "2", "60", "Flow", at(-60) + "=10", at(0) + "=1.5", at(600) + "=2.5",
        at(1200) + "=-4", at(3700) + "=8" });

    TraceRecord first;
    TraceRecord last;
    ASSERT_TRUE(TraceReadFirstLast(paths, kCacheName, first, last));
    EXPECT_EQ(std::to_string(first.date), at(-60));
    EXPECT_EQ(last.analog, 8.0);
    EXPECT_EQ(std::to_string(TraceLastDate(paths, kCacheName)), at(3700));

    auto slot = std::make_unique<ResampleSlot>();
    slot->fileName = kCacheName;
    slot->start = start;
    slot->step = 1800;
    slot->count = 4;
    ASSERT_TRUE(ResampleTrace(paths, false, *slot));
    const ResampleStep& s1 = slot->steps[0];
    EXPECT_EQ(s1.count, 4);
    EXPECT_EQ(s1.minimum, -4.0);
    EXPECT_EQ(s1.maximum, 10.0);
    EXPECT_EQ(s1.average, 2.5);
    EXPECT_EQ(slot->steps[1].count, 0);
    EXPECT_EQ(slot->steps[2].count, 1);
    EXPECT_EQ(slot->steps[2].average, 8.0);
    EXPECT_EQ(slot->steps[3].endTime, start + 7200);

    // Appended to by the control, with the file's period of 60 s: the run of 8s keeps its first and latest.
    TraceFileHandle file;
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindAnalog, file));
    for (const std::int64_t seconds : { 3800, 3900, 4000 })
        EXPECT_TRUE(TraceAppendRecord(file, TraceRecord::Analog(ToTraceTime(start + seconds), 8.0)));
    EXPECT_FALSE(TraceAppendRecord(file, TraceRecord::Analog(ToTraceTime(start + 4000), 8.0)));
    TraceFileClose(file);
    EXPECT_EQ(TraFile({ "read", native }),
        "version=1 kind=2 revision=0 period=60\ncaption=\ntitle=Flow\n2 " + at(-60) + " 10.0\n2 " + at(0) + " 1.5\n2 "
            + at(600) + " 2.5\n2 " + at(1200) + " -4.0\n2 " + at(3700) + " 8.0\n2 " + at(4000) + " 8.0\n");
}

TEST_F(TraceCachePeerTest, TheReferenceReaderReadsWhatTheControlAppends)
{
    // A header as a trace node writes it from a HEADER block, then the samples of a DATA block (status 2).
    TraceHeader header = TraceHeader::Fresh(kTraceKindText);
    header.SetPeriod(300);
    header.SetTitle("Mode");
    ASSERT_TRUE(TraceHeaderWrite(paths, kCacheName, header));
    TraceFileHandle file;
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindText, file));
    for (const auto& [date, text] : std::vector<std::pair<std::uint32_t, std::string>> { { 700000000, "Auto" },
             { 700000300, "Auto" }, { 700000600, "Auto" }, { 700000900, "Auto" }, { 700000900, "Manuel" },
             { 700001200, std::string(300, 'z') } })
        EXPECT_TRUE(TraceAppendRecord(file, TraceRecord::Text(date, text)));
    TraceFileClose(file);
    EXPECT_EQ(TraFile({ "read", folder.File(kCacheNative) }),
        "version=1 kind=3 revision=0 period=300\ncaption=\ntitle=Mode\n2 700000000 Auto\n2 700000900 Auto\n"
        "2 700000900 Manuel\n2 700001200 "
            + std::string(255, 'z') + "\n");

    // Boolean samples, period 0: every sample kept.
    folder.Write(kCacheNative, "");
    ASSERT_TRUE(TraceFileOpenWrite(paths, kCacheName, kTraceKindDigital, file));
    for (const std::uint32_t date : { 10u, 20u, 30u })
        EXPECT_TRUE(TraceAppendRecord(file, TraceRecord::Digital(date, true)));
    EXPECT_TRUE(TraceAppendRecord(file, TraceRecord::Digital(30, false)));
    TraceFileClose(file);
    EXPECT_EQ(TraFile({ "read", folder.File(kCacheNative) }),
        "version=1 kind=1 revision=0 period=0\ncaption=\ntitle=\n2 10 1\n2 20 1\n2 30 1\n2 30 0\n");
}
