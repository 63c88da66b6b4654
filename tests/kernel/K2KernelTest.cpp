/*
 * Checks the kernel's configuration record, pump, texts, file helpers and program launcher through
 * their free functions. The running flag, the texts, the document opener and the current folder
 * outlive a single call, so tests set what they need first and several put it back at the end. The
 * file tests work in a temporary folder and confirm a result by reading the disk again, often
 * through a different function than the one that wrote it. The launcher tests swap in a recording
 * script and wait for its process before reading what it wrote.
 */
#include "kernel/K2Kernel.h"

#include "kernel/Hard.h"
#include "kernel/K2Context.h"
#include "platform/os/Files.h"
#include "platform/os/Spawn.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// ID 0x01020304 must come out as 04 03 02 01 at offset 24, HINDICE starts at 32 and SKIND at 36.
// The test sets no other field, so a changed default or a moved field shows up here as well.
TEST(KernelConfigTest, TheRecordIs52BytesLittleEndian)
{
    KernelInit();
    EXPECT_EQ(KernelConfig().SKIND, kSoftwareKindDorvanTool);
    TKernelConfig config;
    config.ID = 0x01020304;
    config.HINDICE = 0xA0B0C0D0;
    config.SKIND = 9;
    const std::array<std::uint8_t, 52> expected
        = { 52, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 3, 2, 1, 0, 0, 0, 0,
              0xD0, 0xC0, 0xB0, 0xA0, 9, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x44, 0x56, 0xFF, 0xFF, 0xFF, 0x5A, 0xA5 };
    EXPECT_EQ(KernelConfigBytes(config), expected);
}

// A platform layer that counts its ticks.
class TTickCounter : public THard {
public:
    void TickHook() override { ++ticks; }
    int ticks = 0;
};

class KernelPumpTest : public TFakeClockTest { };

TEST_F(KernelPumpTest, PumpReadsTheClockTicksThePlatformAndAnswersTheFlagFromBefore)
{
    KernelInit();
    // The pump is never handed this object, yet its ticks are counted below, so creating it is
    // what makes it known to the kernel.
    auto hard = THard::Create<TTickCounter>();
    KernelStart();
    m_clock.Jump(10);
    const std::uint16_t tick = MsTick();
    EXPECT_TRUE(KernelPump());
    EXPECT_EQ(hard->ticks, 1);
    // Stopping changes only the pump's answer: the next call returns false but still ticks the
    // platform, which takes the count from 1 to 2.
    KernelStop();
    EXPECT_FALSE(KernelPump());
    EXPECT_EQ(hard->ticks, 2);
    EXPECT_EQ(MsTick(), tick);
    hard.reset();
    EXPECT_FALSE(KernelPump()) << "no platform layer: the pump still runs";
}

// A text of 100 characters is cut to 63 rather than refused. The reset empties both texts but
// leaves the product's build text alone.
TEST(KernelTextsTest, IdentityAndUrlAreCutAndEmptiedByReset)
{
    SetKernelIdentityText(std::string(100, 'i'));
    SetKernelUrlText("http://127.0.0.1/");
    EXPECT_EQ(KernelIdentityText().size(), 63u);
    EXPECT_EQ(KernelUrlText(), "http://127.0.0.1/");
    KernelReset();
    EXPECT_EQ(KernelIdentityText(), "");
    EXPECT_EQ(KernelUrlText(), "");
    EXPECT_EQ(ProductBuildText(), "Dorvan-Tool v4.3.0 03/08/2011");
}

class KernelFilesTest : public ::testing::Test {
protected:
    TTempFolder m_folder;
};

TEST_F(KernelFilesTest, WriteAppendCreatesAndAdds)
{
    const std::string name = m_folder.File("a.txt");
    EXPECT_TRUE(FileWriteS(name, "0123456789", 10, TFileMode::Append)) << "append creates a missing file";
    EXPECT_TRUE(FileWriteS(name, "abcde", 5, TFileMode::Append));
    EXPECT_EQ(FileSizeS(name), 15u);
    EXPECT_TRUE(FileWriteS(name, "xy", 2, TFileMode::Replace));
    EXPECT_EQ(m_folder.Read("a.txt"), "xy");
    // FileWriteS does not create a missing folder and fails, while FileWriteDataS below creates it
    // first. Both take a backslash as a separator, which is why made\b.txt can be read back as
    // made/b.txt.
    EXPECT_FALSE(FileWriteS(m_folder.Path() + "missing\\b.txt", "x", 1, TFileMode::Replace));
    EXPECT_TRUE(FileWriteDataS(m_folder.Path() + "made\\b.txt", "x", 1, TFileMode::Replace));
    EXPECT_EQ(m_folder.Read("made/b.txt"), "x");
    // An empty string counts as a failed write and leaves the file as it was, so adding "z" to
    // "xy" gives "xyz".
    EXPECT_FALSE(FileWriteStrS(name, "", TFileMode::Append));
    EXPECT_TRUE(FileWriteStrS(name, "z", TFileMode::Append));
    EXPECT_EQ(m_folder.Read("a.txt"), "xyz");
    char read[3] = {};
    EXPECT_TRUE(FileReadS(name, read, 3));
    // The file holds 3 bytes, so asking for 4 fails instead of giving a short read.
    EXPECT_FALSE(FileReadS(name, read, 4));
    EXPECT_TRUE(FileCanOpenS(name));
    EXPECT_FALSE(FileCanOpenS(m_folder.File("none")));
    // A missing file has size 0, the same as an empty one, so the size alone cannot tell whether a
    // file exists.
    EXPECT_EQ(FileSizeS(m_folder.File("none")), 0u);
}

// Replacing must drop the old tail: 10 bytes over 20 leave 10, not 10 new ones followed by 10 old
// ones. Appending the same source then gives 20.
TEST_F(KernelFilesTest, CopyOfTenBytesOverTwentyLeavesTen)
{
    m_folder.Write("src", "0123456789");
    m_folder.Write("dst", "abcdefghijklmnopqrst");
    EXPECT_TRUE(FileCopyS(m_folder.File("src"), m_folder.File("dst"), TFileMode::Replace));
    EXPECT_EQ(m_folder.Read("dst"), "0123456789");
    EXPECT_TRUE(FileCopyS(m_folder.File("src"), m_folder.File("dst"), TFileMode::Append));
    EXPECT_EQ(FileSizeS(m_folder.File("dst")), 20u);
    EXPECT_FALSE(FileCopyS(m_folder.File("none"), m_folder.File("dst"), TFileMode::Replace));
    EXPECT_FALSE(FileCopyS(m_folder.File("src"), "", TFileMode::Replace));
}

TEST_F(KernelFilesTest, BuffersGoToAndComeFromFiles)
{
    TBuffer buffer;
    buffer.Append("payload", 7);
    EXPECT_TRUE(FileWriteBufferS(m_folder.File("sub\\buf"), &buffer, TFileMode::Replace));
    // A null buffer is a successful no-op even in Replace mode, so the payload written just before
    // must survive for the read below.
    EXPECT_TRUE(FileWriteBufferS(m_folder.File("sub\\buf"), nullptr, TFileMode::Replace)) << "nothing written";
    TBuffer loaded;
    loaded.Append("stale", 5);
    ASSERT_TRUE(FileReadBufferS(m_folder.File("sub/buf"), &loaded));
    EXPECT_EQ(loaded.View(), "payload");
    // The buffer is cleared before the file is opened, so a failed read leaves it empty and not
    // with the earlier payload.
    EXPECT_FALSE(FileReadBufferS(m_folder.File("none"), &loaded));
    EXPECT_EQ(loaded.Size(), 0u) << "emptied first";
    EXPECT_FALSE(FileReadBufferS(m_folder.File("sub/buf"), nullptr));
    m_folder.Write("empty", "");
    // An empty file reads successfully, so the return value is what tells it from a missing one.
    EXPECT_TRUE(FileReadBufferS(m_folder.File("empty"), &loaded));
}

TEST_F(KernelFilesTest, RenameTruncateDeleteAndDate)
{
    m_folder.Write("a", "12345");
    EXPECT_TRUE(FileRenameS(m_folder.File("a"), m_folder.File("b")));
    EXPECT_TRUE(FileTruncateS(m_folder.File("b")));
    EXPECT_EQ(FileSizeS(m_folder.File("b")), 0u);
    const std::int64_t mtime = *OsModificationTime(m_folder.File("b"));
    // The date is the modification time moved to local time, then lowered by 946684800 seconds. A
    // file that is gone gives 0, as checked after the delete.
    EXPECT_EQ(FileDateS(m_folder.File("b")), mtime + OsLocalOffsetSeconds(mtime) - 946684800);
    EXPECT_TRUE(FileDeleteS(m_folder.File("b")));
    EXPECT_EQ(FileDateS(m_folder.File("b")), 0);
    EXPECT_FALSE(FileDeleteS(m_folder.File("b")));
    EXPECT_FALSE(FileTruncateS(m_folder.File("b")));
}

TEST_F(KernelFilesTest, Handles)
{
    // With these flags the call creates both the file and its missing folder. With the two flags
    // swapped, as further down, a missing file gives -1.
    const int handle = FileOpenHandle(m_folder.Path() + "logs\\x.log", true, false);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(::write(handle, "abc", 3), 3);
    EXPECT_EQ(FileSizeHandle(handle), 3u);
    EXPECT_TRUE(FileSeekStart(handle));
    EXPECT_TRUE(FileSeekEnd(handle));
    // The position is at the end, byte 3, after the seek, yet the file ends up empty: the cut is
    // made at the start, not at the current position.
    EXPECT_TRUE(FileTruncateHandle(handle));
    EXPECT_TRUE(FileCloseHandle(handle));
    EXPECT_EQ(FileSizeS(m_folder.File("logs/x.log")), 0u);
    EXPECT_EQ(FileOpenHandle(m_folder.File("none"), false, true), -1);
    EXPECT_FALSE(FileCloseHandle(-1));
    EXPECT_FALSE(FileTruncateHandle(-1));
    EXPECT_EQ(FileSizeHandle(-1), 0u);
}

struct TNameCase {
    const char* name;
    const char* path;
    const char* file;
};

class FileNameTest : public ::testing::TestWithParam<TNameCase> { };

// Path and file joined give the name back unchanged, because the separator stays with the path.
// Either slash counts and the last one wins, so "/opt/app/Trace\a.TRA" splits at the backslash.
TEST_P(FileNameTest, SplitsAtTheLastSeparator)
{
    EXPECT_EQ(ExtractFilePathS(GetParam().name), GetParam().path);
    EXPECT_EQ(ExtractFileNameS(GetParam().name), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameTest,
    ::testing::Values(TNameCase { "Param\\Dorvan-Tool.QK2", "Param\\", "Dorvan-Tool.QK2" },
        TNameCase { "/opt/app/Param/x.ini", "/opt/app/Param/", "x.ini" },
        TNameCase { "/opt/app/Trace\\a.TRA", "/opt/app/Trace\\", "a.TRA" }, TNameCase { "plain", "", "plain" },
        TNameCase { "dir/", "dir/", "" }, TNameCase { "", "", "" }));

TEST_F(KernelFilesTest, FoldersAndTheCurrentFolder)
{
    EXPECT_TRUE(MakeDirsS(m_folder.Path() + "x\\y\\z"));
    EXPECT_TRUE(DirExistsS(m_folder.Path() + "x/y/z"));
    EXPECT_FALSE(DirExistsS(m_folder.File("none")));
    std::string previous;
    const std::string start = GetCurrentDirS();
    // A refused change must leave the process in its old folder.
    EXPECT_FALSE(ChangeDirS(std::string(255, 'a'), previous));
    EXPECT_EQ(GetCurrentDirS(), start);
    ASSERT_TRUE(ChangeDirS(m_folder.Path() + "x", previous));
    EXPECT_EQ(previous, start);
    EXPECT_EQ(GetCurrentDirS(), m_folder.Path() + "x");
    // The current folder belongs to the whole process, so it is put back before the temporary
    // folder goes out of use.
    ASSERT_TRUE(ChangeDirS(start, previous));
}

// xdg-open is replaced by a script that records the arguments it was given.
class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script writes each argument on a line of its own, so an address split at a space
        // would show as two lines. It appends, so several launches add up in one file.
        m_folder.Write("opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_folder.File("args") + "'\n");
        ASSERT_EQ(::chmod(m_folder.File("opener").c_str(), 0755), 0);
        SetDocumentOpener(m_folder.File("opener"));
    }
    void TearDown() override
    {
        // A script still running would write into the temporary folder, so the children must end
        // before the fixture's members are destroyed.
        OsWaitAllChildren();
        SetDocumentOpener("");
    }
    TKernelContext m_context; // programs are not allowed in a fresh one
    TTempFolder m_folder;
};

TEST_F(ShellOpenTest, DocumentsAndAddressesGoToTheOpenerAsOneArgument)
{
    EXPECT_TRUE(ShellOpenS("http://127.0.0.1:8080/WSID1234?a=1&b=$(id)", "", "", TShowMode::Normal));
    // Waiting after each launch fixes the order of the recorded lines, since scripts running side
    // by side could append in any order.
    OsWaitAllChildren();
    EXPECT_TRUE(ShellOpenS(m_folder.Path() + "docs\\manual.pdf", "", "", TShowMode::Normal));
    OsWaitAllChildren();
    // For this program name only the address reaches the opener, the name itself is dropped. The
    // text after the semicolon stays part of the same argument.
    EXPECT_TRUE(ShellOpenS("IEXPLORE.EXE", "http://127.0.0.1/ ; rm -rf x", "", TShowMode::Normal));
    OsWaitAllChildren();
    EXPECT_EQ(m_folder.Read("args"),
        "http://127.0.0.1:8080/WSID1234?a=1&b=$(id)\n" + m_folder.Path()
            + "docs/manual.pdf\nhttp://127.0.0.1/ ; rm -rf x\n");
    EXPECT_FALSE(ShellOpenS("", "", "", TShowMode::Normal));
}

TEST_F(ShellOpenTest, ProgramsRunOnlyWhenAllowedAndWithoutAShell)
{
    const std::string program = m_folder.File("opener");
    EXPECT_FALSE(ShellOpenS(program, "one two", "", TShowMode::Normal));
    ShellAllowPrograms(true);
    // Quotes group words and are removed, and the semicolon is plain text, so three arguments
    // arrive: one, two three and ;id. The refused launch above must leave no line in the record.
    EXPECT_TRUE(ShellOpenS(program, "one \"two three\" ;id", m_folder.Path(), TShowMode::Normal));
    OsWaitAllChildren();
    EXPECT_EQ(m_folder.Read("args"), "one\ntwo three\n;id\n");
}

TEST(ShellPathTest, ProgramFolderIsTheExecutablesFolder)
{
    const std::string file = ModuleFileNameS();
    // The slash is kept: for "/opt/app/tool" the last one is at 8, so 9 characters remain,
    // "/opt/app/". Without a slash, npos + 1 wraps to 0 and the folder is empty.
    EXPECT_EQ(ProgramDirS(), file.substr(0, file.rfind('/') + 1));
}

} // namespace
