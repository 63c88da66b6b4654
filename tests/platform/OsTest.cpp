/*
 * Exercises the operating system layer against the real machine: files in a temporary folder,
 * /proc, time zones and child processes. Several calls change state that belongs to the whole
 * process, namely the clock, TZ, the current folder, the program folder, the message probe and the
 * document opener. Tests in one process share that state, so it is set back at the end of the test
 * or in TearDown. Most file tests go through names from the fixture's own folder and compare what
 * the functions report with what is then found on disk.
 */
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"
#include "platform/os/MessageProbe.h"
#include "platform/os/Spawn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OsPathTest, BackslashesBecomeSlashesAndNothingElseChanges)
{
    EXPECT_EQ(NativePath("Param\\Loader\\a.QK2"), "Param/Loader/a.QK2");
    EXPECT_EQ(NativePath("/tmp/x/y.txt"), "/tmp/x/y.txt");
    EXPECT_EQ(NativePath(""), "");
}

TEST(OsClockTest, FakeClockStandsStillUntilAdvancedAndMovesBothReadings)
{
    TPlatformClock::SetFake(1179207209123);
    // Taken after the fake clock is set, so that the differences checked below come from Advance
    // alone.
    const std::int64_t monotonic = TPlatformClock::MonotonicMs();
    EXPECT_EQ(TPlatformClock::UtcMs(), 1179207209123);
    EXPECT_EQ(TPlatformClock::UtcMs(), 1179207209123);
    // 877 ms brings the wall clock from 1179207209123 to 1179207210000, and the monotonic reading
    // must move by the same amount.
    TPlatformClock::Advance(877);
    EXPECT_EQ(TPlatformClock::UtcMs(), 1179207210000);
    EXPECT_EQ(TPlatformClock::MonotonicMs(), monotonic + 877);
    // Setting the wall clock back leaves elapsed time alone.
    TPlatformClock::SetFake(1000);
    EXPECT_EQ(TPlatformClock::UtcMs(), 1000);
    EXPECT_EQ(TPlatformClock::MonotonicMs(), monotonic + 877);
    TPlatformClock::UseSystem();
    EXPECT_FALSE(TPlatformClock::IsFake());
    // Both sides are whole seconds read at slightly different moments, so a tick between the two
    // readings must not fail the test.
    EXPECT_NEAR(static_cast<double>(TPlatformClock::UtcMs() / 1000), static_cast<double>(std::time(nullptr)), 2.0);
}

// The machine's zone, read under the zones a test names (TZ), north and south of the equator, with and
// without summer time; the process's own TZ comes back afterwards.
TEST(OsClockTest, TheMachinesZoneGivesItsStandardOffsetAndWhetherItHasSummerTime)
{
    const char* before = std::getenv("TZ");
    // Copied now, because setenv may invalidate the pointer that getenv returned. The pointer
    // itself is later compared with null only, to tell an unset TZ from an empty one.
    const std::string saved = before != nullptr ? before : "";
    struct TCase {
        const char* zone;
        int hours;
        bool summer;
    };
    // The hours are the standard offset east of UTC, so New York is -5 and Sydney 10 on whatever
    // day of the year the test runs.
    for (const TCase& c : { TCase { "Europe/Paris", 1, true }, TCase { "America/New_York", -5, true },
             TCase { "Australia/Sydney", 10, true }, TCase { "Asia/Tokyo", 9, false }, TCase { "UTC", 0, false } }) {
        ::setenv("TZ", c.zone, 1);
        // No tzset comes between setenv and this call, so the function has to pick up the changed
        // TZ by itself.
        const TOsTimeZone zone = OsMachineTimeZone();
        EXPECT_EQ(zone.standardHours, c.hours) << c.zone;
        EXPECT_EQ(zone.summerTime, c.summer) << c.zone;
    }
    if (before != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

class OsFilesTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test sees the files of another.
    TTempFolder m_folder;
};

TEST_F(OsFilesTest, WriteAppendAndReadBack)
{
    const std::string name = m_folder.File("a.bin");
    ASSERT_TRUE(OsWriteFile(name, "0123456789", 10, TWriteMode::Replace, TMakeFolders::No));
    ASSERT_TRUE(OsWriteFile(name, "abcde", 5, TWriteMode::Append, TMakeFolders::No));
    EXPECT_EQ(OsFileSize(name), 15u);
    std::string bytes;
    ASSERT_TRUE(OsReadFile(name, bytes, 1000));
    EXPECT_EQ(bytes, "0123456789abcde");
    // The file holds 10 + 5 = 15 bytes. A cap of 14 makes the read fail rather than return a
    // shortened text.
    EXPECT_FALSE(OsReadFile(name, bytes, 14)) << "over the cap";
    char prefix[4] = {};
    EXPECT_TRUE(OsReadPrefix(name, prefix, 4));
    EXPECT_EQ(std::string(prefix, 4), "0123");
    char tooMany[16] = {};
    // A prefix is all or nothing: 16 bytes asked of a 15-byte file is a failure, not a short read.
    EXPECT_FALSE(OsReadPrefix(name, tooMany, 16));
    ASSERT_TRUE(OsWriteFile(name, "xy", 2, TWriteMode::Replace, TMakeFolders::No));
    EXPECT_EQ(m_folder.Read("a.bin"), "xy");
}

TEST_F(OsFilesTest, MissingFoldersAreMadeOnlyWhenAsked)
{
    const std::string name = m_folder.Path() + "deep\\er\\file.txt"; // the system's own separators
    EXPECT_FALSE(OsWriteFile(name, "x", 1, TWriteMode::Replace, TMakeFolders::No));
    EXPECT_TRUE(OsWriteFile(name, "x", 1, TWriteMode::Replace, TMakeFolders::Yes));
    EXPECT_EQ(m_folder.Read("deep/er/file.txt"), "x");
    EXPECT_TRUE(OsDirExists(m_folder.Path() + "deep\\er"));
}

TEST_F(OsFilesTest, CopyReplacesAppendsAndLeavesASelfCopyWhole)
{
    m_folder.Write("source", "0123456789");
    m_folder.Write("target", "abcdefghijklmnopqrst");
    ASSERT_TRUE(OsCopyFile(m_folder.File("source"), m_folder.File("target"), TWriteMode::Replace));
    EXPECT_EQ(m_folder.Read("target"), "0123456789") << "a shorter source leaves no tail";
    ASSERT_TRUE(OsCopyFile(m_folder.File("source"), m_folder.File("target"), TWriteMode::Append));
    EXPECT_EQ(m_folder.Read("target"), "01234567890123456789");
    // The folders in this name do not exist, and OsCopyFile has no option for them: it makes them
    // unasked, where OsWriteFile has to be told.
    ASSERT_TRUE(OsCopyFile(m_folder.File("source"), m_folder.File("new/folder/copy"), TWriteMode::Replace));
    EXPECT_EQ(m_folder.Read("new/folder/copy"), "0123456789");

    // Source and target are one file here. Emptying the target first would destroy the data still
    // to be read, and an append that reads until the end of the file would chase its own output.
    // Only the ten bytes present at the start may be appended, which gives twenty.
    EXPECT_TRUE(OsCopyFile(m_folder.File("source"), m_folder.File("source"), TWriteMode::Replace));
    EXPECT_EQ(m_folder.Read("source"), "0123456789") << "copying a file onto itself must not empty it";
    EXPECT_TRUE(OsCopyFile(m_folder.File("source"), m_folder.File("source"), TWriteMode::Append));
    EXPECT_EQ(m_folder.Read("source"), "01234567890123456789") << "and appending it to itself ends";

    EXPECT_FALSE(OsCopyFile(m_folder.File("missing"), m_folder.File("target"), TWriteMode::Replace));
    EXPECT_FALSE(OsCopyFile(m_folder.File("source"), "", TWriteMode::Replace));
}

TEST_F(OsFilesTest, CopyOfALargeFileKeepsEveryByte)
{
    std::string big;
    // Cut to a byte, i * 7 runs through all 256 values, since 7 and 256 share no factor. The data
    // thus holds NUL bytes, and a copy that stopped at one would be caught.
    for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 7);
    m_folder.Write("big", big);
    ASSERT_TRUE(OsCopyFile(m_folder.File("big"), m_folder.File("big2"), TWriteMode::Replace));
    EXPECT_EQ(m_folder.Read("big2"), big);
}

TEST_F(OsFilesTest, ReplaceIsWholeAndLeavesNoTemporaryFile)
{
    m_folder.Write("config", "old contents");
    ASSERT_TRUE(OsReplaceFile(m_folder.File("config"), "new", 3));
    EXPECT_EQ(m_folder.Read("config"), "new");
    // Neither this success nor the failure below may leave a file with .new added to the name.
    EXPECT_FALSE(m_folder.Exists("config.new"));
    // A name that is a folder cannot be replaced: false, and the folder is left alone.
    ASSERT_TRUE(OsMakeDirs(m_folder.File("folder")));
    EXPECT_FALSE(OsReplaceFile(m_folder.File("folder"), "x", 1));
    EXPECT_TRUE(OsDirExists(m_folder.File("folder")));
    EXPECT_FALSE(m_folder.Exists("folder.new"));
}

TEST_F(OsFilesTest, RenameDeleteTruncateAndDates)
{
    m_folder.Write("a", "12345");
    EXPECT_TRUE(OsRenameFile(m_folder.File("a"), m_folder.File("b")));
    EXPECT_FALSE(m_folder.Exists("a"));
    EXPECT_TRUE(OsTruncateFile(m_folder.File("b")));
    // An empty file has the size 0, which differs from the missing value that a deleted file or a
    // folder gives further down.
    EXPECT_EQ(OsFileSize(m_folder.File("b")), 0u);
    EXPECT_FALSE(OsTruncateFile(m_folder.File("missing")));
    const auto modified = OsModificationTime(m_folder.File("b"));
    ASSERT_TRUE(modified.has_value());
    EXPECT_NEAR(static_cast<double>(*modified), static_cast<double>(std::time(nullptr)), 5.0);
    EXPECT_FALSE(OsModificationTime(m_folder.File("missing")).has_value());
    EXPECT_TRUE(OsDeleteFile(m_folder.File("b")));
    EXPECT_FALSE(OsDeleteFile(m_folder.File("b")));
    EXPECT_FALSE(OsFileSize(m_folder.File("b")).has_value());
    EXPECT_FALSE(OsFileSize(m_folder.Path()).has_value()) << "a folder has no file size";
}

TEST_F(OsFilesTest, HandlesOpenAtTheEndAndCreateOnlyWhenAsked)
{
    const std::string name = m_folder.Path() + "h\\log.txt";
    // The second argument asks for creation. While it is false, neither the file nor its folder h
    // is made; with true, both are.
    EXPECT_EQ(OsOpenHandle(name, false, false), kInvalidHandle);
    const int created = OsOpenHandle(name, true, false);
    ASSERT_NE(created, kInvalidHandle);
    // The handle is a plain file descriptor, so the system's own read and write work on it.
    ASSERT_EQ(::write(created, "abc", 3), 3);
    EXPECT_TRUE(OsCloseHandle(created));

    const int handle = OsOpenHandle(name, false, false);
    ASSERT_NE(handle, kInvalidHandle);
    ASSERT_EQ(::write(handle, "def", 3), 3) << "an existing file is opened at its end";
    // Three bytes from the first handle and three from this one. Had the file been opened at its
    // start, def would have overwritten abc and the size would be 3.
    EXPECT_EQ(OsSizeHandle(handle), 6u);
    EXPECT_TRUE(OsSeekStart(handle));
    char first = 0;
    ASSERT_EQ(::read(handle, &first, 1), 1);
    EXPECT_EQ(first, 'a');
    // The position is 1 after the read, yet the whole file is emptied rather than cut at the
    // position.
    EXPECT_TRUE(OsTruncateHandle(handle));
    EXPECT_EQ(OsSizeHandle(handle), 0u);
    EXPECT_TRUE(OsCloseHandle(handle));

    EXPECT_FALSE(OsCloseHandle(kInvalidHandle));
    EXPECT_FALSE(OsSeekEnd(kInvalidHandle));
    // The size of an invalid handle is a plain 0, so a caller cannot tell it from an empty file by
    // the size alone.
    EXPECT_EQ(OsSizeHandle(kInvalidHandle), 0u);
}

TEST_F(OsFilesTest, CurrentFolderChanges)
{
    const std::string before = OsCurrentDir();
    ASSERT_TRUE(OsChangeDir(m_folder.Path()));
    // The temporary folder's path ends in a slash and the current folder's does not, hence the one
    // added here.
    EXPECT_EQ(OsCurrentDir() + "/", m_folder.Path());
    EXPECT_FALSE(OsChangeDir(m_folder.File("missing")));
    // The current folder belongs to the process; left as it is, later tests would run inside this
    // test's folder.
    ASSERT_TRUE(OsChangeDir(before));
}

TEST_F(OsFilesTest, ProgramFolderIsTheExecutablesFolderUnlessATestMovesIt)
{
    char exe[4096] = {};
    // readlink writes no terminating NUL, so the buffer starts zeroed and its last byte is held
    // back.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string exePath = exe;
    EXPECT_EQ(ProgramFile(), exePath);
    EXPECT_EQ(ProgramFolder(), exePath.substr(0, exePath.rfind('/') + 1));
    // Given without a final slash, the folder comes back with one, so callers can append a file
    // name directly. Setting an empty name ends the override.
    SetProgramFolder(m_folder.Path() + "app");
    EXPECT_EQ(ProgramFolder(), m_folder.Path() + "app/");
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), exePath.substr(0, exePath.rfind('/') + 1));
}

TEST(OsMemoryTest, FiguresAreThoseOfThisMachine)
{
    const TOsMemoryFigures figures = OsMemoryFigures();
    EXPECT_GT(figures.totalBytes, 0u);
    EXPECT_LE(figures.availableBytes, figures.totalBytes);
    EXPECT_GT(figures.residentBytes, 0u);
    const unsigned percent = OsMemoryFreePercent(figures);
    EXPECT_LE(percent, 100u);
    // 250 bytes available of 1000 are 25 percent. A total of 0 answers 0 instead of dividing by
    // it.
    EXPECT_EQ(OsMemoryFreePercent({ 1000, 250, 0 }), 25u);
    EXPECT_EQ(OsMemoryFreePercent({ 0, 0, 0 }), 0u);
}

TEST(OsMemoryTest, ALargeBlockIsAdvisedForLargePagesOverItsWholeSpansOnly)
{
    // The advice splits the mapping where it starts: the span inside the block, from its first 2 MB
    // boundary, is its own area with the "hg" flag; the block's unaligned head is not advised.
    constexpr std::size_t kSpan = 2u * 1024u * 1024u;
    constexpr std::size_t kSize = 4 * kSpan;
    void* raw = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    // mmap returns page-aligned addresses, so 100 bytes further on can never be a 2 MB boundary,
    // and the block is sure to have an unaligned head.
    auto* block = static_cast<std::uint8_t*>(raw) + 100;
    OsAdviseLargePages(block, kSize - 100);
    // Rounds up to the next 2 MB boundary. With raw at 0x7f0000001000, block is 0x7f0000001064 and
    // from is 0x7f0000200000. If raw is itself on a boundary, from is the one after it.
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + kSpan - 1) & ~(kSpan - 1);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string flagsOfSpan;
    std::string flagsOfHead;
    std::string* current = nullptr;
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-');
        // The header line of an area starts with its address range, as in
        // 7f0000200000-7f0000800000. Requiring the dash to be the first character that is not a
        // lowercase hex digit tells headers from the attribute lines that follow them.
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash) {
            const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
            current = nullptr;
            if (start == from) current = &flagsOfSpan;
            if (start == reinterpret_cast<std::uintptr_t>(raw) && start != from) current = &flagsOfHead;
        } else if (current != nullptr && line.rfind("VmFlags:", 0) == 0) {
            *current = line;
        }
    }
    ::munmap(raw, kSize);
    // Comes after munmap because GTEST_SKIP leaves the test at once and the mapping would stay
    // behind.
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no large pages here";
    EXPECT_NE(flagsOfSpan.find(" hg"), std::string::npos) << flagsOfSpan;
    // The kernel may join the head to a neighbouring anonymous mapping. Then no area starts at
    // raw, and there are no flags to check.
    if (!flagsOfHead.empty()) {
        EXPECT_EQ(flagsOfHead.find(" hg"), std::string::npos) << flagsOfHead;
    }
}

TEST(OsMessageProbeTest, AnswersFalseWithoutAProbe)
{
    // An empty function takes the probe away. The last line does it again, as the probe would
    // otherwise outlive the test.
    SetMessageProbe({});
    EXPECT_FALSE(MessagePending());
    SetMessageProbe([] { return true; });
    EXPECT_TRUE(MessagePending());
    SetMessageProbe({});
}

// A stand-in for xdg-open that records the arguments it was given, one a line.
class OsSpawnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script writes the number of arguments first and then each argument, so a target that
        // was split up would show in both.
        m_folder.Write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + m_folder.File("args") + "'\n");
        ASSERT_EQ(::chmod(m_folder.File("opener").c_str(), 0755), 0);
        SetDocumentOpener(m_folder.File("opener"));
    }
    // The script belongs to this fixture, so the opener must not go on pointing to it after the
    // test.
    void TearDown() override { SetDocumentOpener(""); }

    TTempFolder m_folder;
};

TEST_F(OsSpawnTest, TheTargetIsOneArgumentWhateverItHolds)
{
    // To a shell the semicolon would start a touch command, $(id) and the backquotes would be
    // replaced by output, and the bar would open a pipe. If the text arrives whole and no file
    // appears, no shell has parsed it.
    const std::string target = "http://127.0.0.1/a b;touch " + m_folder.File("pwned") + " $(id) `id` | x";
    const pid_t child = OsOpenDocument(target);
    ASSERT_GT(child, 0);
    // The opener runs as a separate process, so args is complete only once the child has ended.
    EXPECT_EQ(OsWaitChild(child), 0);
    EXPECT_EQ(m_folder.Read("args"), "1\n" + target + "\n");
    EXPECT_FALSE(m_folder.Exists("pwned"));
}

TEST_F(OsSpawnTest, ProgramsRunInTheirFolderAndAMissingOneFails)
{
    // Written only so that the folder sub exists.
    m_folder.Write("sub/keep", "");
    // After sh -c and its command, the next argument becomes $0 and has no effect here. The name
    // where is relative, so the file lands in the folder the child was started in.
    const pid_t child = OsSpawn({ "/bin/sh", "-c", "pwd > where", "ignored" }, m_folder.File("sub"));
    ASSERT_GT(child, 0);
    EXPECT_EQ(OsWaitChild(child), 0);
    EXPECT_EQ(m_folder.Read("sub/where"), m_folder.Path() + "sub\n");
    // A program that cannot be started is reported by OsSpawn itself, not by a child that exits
    // with an error.
    EXPECT_EQ(OsSpawn({ m_folder.File("no-such-program") }), -1);
    EXPECT_EQ(OsSpawn({}), -1);
    EXPECT_EQ(OsOpenDocument(""), -1);
}

TEST_F(OsSpawnTest, AQuietChildWritesNothingIntoTheProgramsOutput)
{
    // The loud run shows that the capture does see a child's output; without it the quiet run
    // could pass for the wrong reason.
    for (const bool quiet : { false, true }) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const pid_t child = OsSpawn({ "/bin/sh", "-c", "echo out-token; echo err-token >&2" }, {}, quiet);
        ASSERT_GT(child, 0);
        EXPECT_EQ(OsWaitChild(child), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("out-token") != std::string::npos, !quiet) << out;
        EXPECT_EQ(err.find("err-token") != std::string::npos, !quiet) << err;
    }
}

} // namespace
