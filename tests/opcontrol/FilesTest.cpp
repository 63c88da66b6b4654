// The operating control's files: everything it names the Windows way lands under the user's data folder
// through the path mapper; the block store, the log file, the pipe mailboxes and the serial port over them.

#include "platform/os/Files.h"

#include "opcontrol/CComPipe.h"
#include "opcontrol/CEeprom.h"
#include "opcontrol/K1Pipe.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace corvane {
namespace {

// Runs the control's file layer against a real temporary folder, so results can be checked both
// through the calls and by reading the mapped file on disk. Windows-style names enter m_files, its
// path mapper turns them into paths below "data", and the block store and the pipe port are built
// on that same m_files. For the pipes, PeerWrites and PeerTakes act as the other program by
// touching the mailbox files directly, so a send and a take have to alternate.
class ControlFilesTest : public ::testing::Test {
protected:
    TTempFolder m_folder;
    // Must stay declared after m_folder: members are initialised in declaration order and both
    // mapper paths are built from it.
    TControlFiles m_files { TPathMapper(m_folder.Path() + "data", m_folder.Path() + "config") };

    std::string Data(std::string_view relative) const { return m_folder.Path() + "data/" + std::string(relative); }
    std::string PipeFolder() const { return Data("c/Windows/TEMP/"); }
    // The other program's side of port 7: it writes what this side receives and reads what it sends.
    void PeerWrites(std::string_view bytes) const { m_folder.Write("data/c/Windows/TEMP/PIPE07RX.Txt", bytes); }
    // Empties the mailbox after reading it, because PipeSend refuses while the last message is
    // still there. Reading has to come first, or the message would be lost.
    std::string PeerTakes() const
    {
        const std::string bytes = m_folder.Read("data/c/Windows/TEMP/PIPE07TX.Txt");
        m_folder.Write("data/c/Windows/TEMP/PIPE07TX.Txt", "");
        return bytes;
    }
};

TEST_F(ControlFilesTest, NamesLandUnderTheDataFolderAndNowhereElse)
{
    // The drive letter becomes the first folder below the data folder, so "c:\Qor" is looked for
    // in data/c/Qor.
    EXPECT_EQ(m_files.Map("c:\\Qor\\Corvane\\Param\\Ondrell_0003.QOD"), Data("c/Qor/Corvane/Param/Ondrell_0003.QOD"));
    // Climbing above the drive, a rooted name without a drive and a Unix path are all refused, an
    // open answering -1 and FileCanOpen false.
    EXPECT_EQ(m_files.FileOpen("c:\\..\\..\\etc\\passwd", false, true), -1);
    EXPECT_EQ(m_files.FileOpen("\\etc\\passwd", false, true), -1);
    EXPECT_FALSE(m_files.FileCanOpen("/etc/passwd"));
    const int handle = m_files.FileOpen("C:\\a\\b\\c.txt", true, false);
    ASSERT_GE(handle, 0) << "the folders a and b are made";
    EXPECT_TRUE(OsCloseHandle(handle));
    // The file made through "C:" sits on disk under a folder C and is then found through "c:", so
    // a lookup does not depend on the case of the drive letter.
    EXPECT_TRUE(OsFileSize(Data("C/a/b/c.txt")).has_value());
    EXPECT_TRUE(m_files.FileCanOpen("c:\\a\\b\\c.txt"));
    EXPECT_TRUE(m_files.FileDelete("c:\\a\\b\\c.txt"));
    EXPECT_FALSE(m_files.FileCanOpen("c:\\a\\b\\c.txt"));
}

TEST_F(ControlFilesTest, ReadsAndWritesAtTheCurrentPositionOrAnOffset)
{
    const int handle = m_files.FileOpen("c:\\x\\pos.bin", true, false);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(TControlFiles::FileWriteText(handle, "abc"));
    EXPECT_TRUE(TControlFiles::FileWrite(handle, "de", 2, TControlFiles::kCurrentPosition)) << "after abc";
    // A write at an explicit offset also moves the position. With "abcde" in the file, X goes to
    // offset 1 and leaves the position at 2, so Y replaces the c and gives "aXYde".
    EXPECT_TRUE(TControlFiles::FileWrite(handle, "X", 1, 1)) << "at offset 1; the position follows it";
    EXPECT_TRUE(TControlFiles::FileWrite(handle, "Y", 1, TControlFiles::kCurrentPosition));
    EXPECT_EQ(m_folder.Read("data/c/x/pos.bin"), "aXYde");
    // A negative offset other than kCurrentPosition is refused.
    EXPECT_FALSE(TControlFiles::FileWrite(handle, "Z", 1, -2));

    EXPECT_TRUE(TControlFiles::FileSeek(handle, 3));
    char two[2] = {};
    EXPECT_TRUE(TControlFiles::FileRead(handle, two, 2, TControlFiles::kCurrentPosition));
    EXPECT_EQ(std::string(two, 2), "de");
    // Reading two bytes from offset 3 left the position at 5, the file's size, so not even one
    // byte remains. A short read counts as a failure too, as the read of two bytes at offset 4
    // shows.
    EXPECT_FALSE(TControlFiles::FileRead(handle, two, 1, TControlFiles::kCurrentPosition)) << "at the end";
    EXPECT_FALSE(TControlFiles::FileRead(handle, two, 2, 4)) << "only one byte is there";
    EXPECT_TRUE(TControlFiles::FileRead(handle, two, 2, 0));
    EXPECT_EQ(std::string(two, 2), "aX");
    EXPECT_TRUE(TControlFiles::FileRead(handle, two, 1, TControlFiles::kCurrentPosition)) << "the position follows";
    EXPECT_EQ(two[0], 'Y');

    std::string text;
    EXPECT_TRUE(TControlFiles::FileSeekStart(handle));
    EXPECT_TRUE(TControlFiles::FileReadText(handle, text));
    EXPECT_EQ(text, "aXYde");
    // The end of the file answers false and clears the text, so a caller can loop until false
    // without seeing the last piece twice.
    EXPECT_FALSE(TControlFiles::FileReadText(handle, text)) << "nothing left";
    EXPECT_EQ(text, "");
    EXPECT_EQ(TControlFiles::FileSize(handle), 5U);

    // A long file reads 255 bytes at a time and loses none between two reads.
    const std::string longText(300, 'q');
    EXPECT_TRUE(TControlFiles::FileTruncate(handle));
    EXPECT_EQ(TControlFiles::FileSize(handle), 0U);
    EXPECT_TRUE(TControlFiles::FileWrite(handle, longText.data(), longText.size(), 0));
    // The write left the position at 300, behind the text, so the reads below need this return to
    // the start.
    EXPECT_TRUE(TControlFiles::FileSeekStart(handle));
    EXPECT_TRUE(TControlFiles::FileReadText(handle, text));
    EXPECT_EQ(text.size(), 255U);
    EXPECT_TRUE(TControlFiles::FileReadText(handle, text));
    EXPECT_EQ(text.size(), 45U);
    // The call succeeds although 45 of the 300 characters are dropped. The reads above ended at
    // offset 300, so the 255 that are kept make the size 555.
    EXPECT_TRUE(TControlFiles::FileWriteText(handle, std::string(300, 'w'))) << "a text holds 255 characters";
    EXPECT_EQ(TControlFiles::FileSize(handle), 555U);
    TControlFiles::FileClose(handle);

    // No file: every operation says no.
    EXPECT_FALSE(TControlFiles::FileRead(-1, two, 1, TControlFiles::kCurrentPosition));
    EXPECT_FALSE(TControlFiles::FileRead(-1, two, 1, 0));
    EXPECT_FALSE(TControlFiles::FileWriteText(-1, "a"));
    EXPECT_FALSE(TControlFiles::FileReadText(-1, text));
    EXPECT_FALSE(TControlFiles::FileSeek(-1, 0));
    EXPECT_EQ(TControlFiles::FileSize(-1), 0U);
    // Closing a handle that was never opened is allowed and does nothing the test could trip over.
    TControlFiles::FileClose(-1);
}

TEST_F(ControlFilesTest, WholeFilesToAndFromBuffers)
{
    TBuffer buffer;
    buffer.AddStr("abc");
    // The last argument chooses between replacing the file (false) and appending to it (true),
    // hence "abcabc" after these two calls.
    EXPECT_TRUE(m_files.FileWriteBuffer("c:\\x\\f.bin", buffer, false));
    EXPECT_TRUE(m_files.FileWriteBuffer("c:\\x\\f.bin", buffer, true));
    TBuffer empty;
    EXPECT_TRUE(m_files.FileWriteBuffer("c:\\x\\f.bin", empty, true)) << "an empty buffer writes nothing and succeeds";
    TBuffer back;
    back.AddStr("stale");
    EXPECT_TRUE(m_files.FileReadBuffer("c:\\x\\f.bin", back));
    EXPECT_EQ(back.View(), "abcabc");
    // The file holds 6 bytes and the limit is 5. A refused read leaves the buffer empty rather
    // than filled with a part or with its earlier content.
    EXPECT_FALSE(m_files.FileReadBuffer("c:\\x\\f.bin", back, 5)) << "larger than allowed";
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_FALSE(m_files.FileReadBuffer("c:\\x\\missing.bin", back));
    EXPECT_FALSE(m_files.FileWriteBuffer("c:\\..\\f.bin", buffer, false));
}

TEST_F(ControlFilesTest, TheLogGoesToTheModuleFolderUnderTheDataFolder)
{
    // An entry is the time stamp, a tab, the text and CR LF, added behind what is already there.
    EXPECT_TRUE(m_files.LogAppend("15/01/2001 10:20:30", "start"));
    EXPECT_TRUE(m_files.LogAppend("15/01/2001 10:20:31", "tick"));
    EXPECT_EQ(
        m_folder.Read("data/c/Qor/Corvane/K1Log.Txt"), "15/01/2001 10:20:30\tstart\r\n15/01/2001 10:20:31\ttick\r\n");
    EXPECT_TRUE(m_files.LogDelete());
    EXPECT_EQ(m_folder.Read("data/c/Qor/Corvane/K1Log.Txt"), "");
}

TEST_F(ControlFilesTest, BlocksAreWholeFilesOfTheirKind)
{
    TEeprom eeprom(m_files);
    EXPECT_EQ(TEeprom::BlockFileName(3), "c:\\Qor\\Corvane\\Param\\Ondrell_0003.QOD");
    TBuffer block;
    block.AddStr("QOD tree");
    EXPECT_TRUE(eeprom.SaveBlock(3, &block)) << "the Param folder is made";
    EXPECT_EQ(eeprom.LastBlockSize(), 8);
    EXPECT_EQ(m_folder.Read("data/c/Qor/Corvane/Param/Ondrell_0003.QOD"), "QOD tree");
    struct stat info { };
    ASSERT_EQ(::stat(Data("c/Qor/Corvane/Param/Ondrell_0003.QOD").c_str(), &info), 0);
    // The mask 0077 picks the permission bits of the group and of others, and none may be set.
    EXPECT_EQ(info.st_mode & 0077, 0U) << "a block is the user's own";

    TBuffer back;
    EXPECT_TRUE(eeprom.LoadBlock(3, &back));
    EXPECT_EQ(back.View(), "QOD tree");
    // The buffer is handed back with its read position at the start, ready to be parsed.
    EXPECT_EQ(back.ReadPos(), 0U);
    EXPECT_EQ(eeprom.StatusText(), "Ok");

    EXPECT_FALSE(eeprom.LoadBlock(4, &back)) << "kind 4 does not exist";
    EXPECT_EQ(eeprom.Status(), TEeprom::kStatusErrorMedia);
    // The literal is split because a hex escape takes in every hex digit that follows: the "d" of
    // "dia" would otherwise become part of the escape.
    EXPECT_EQ(eeprom.StatusText(),
        "Error M\xE9"
        "dia");
    // A failed load reports the size -1, whereas a failed save reports minus the size it was
    // given, as the end of this test shows.
    EXPECT_EQ(eeprom.LastBlockSize(), -1);
    EXPECT_FALSE(eeprom.LoadBlock(1, &back)) << "no file";
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_FALSE(eeprom.LoadBlock(3, nullptr));

    EXPECT_TRUE(eeprom.EraseBlocks()) << "erasing writes nothing";
    EXPECT_EQ(m_folder.Read("data/c/Qor/Corvane/Param/Ondrell_0003.QOD"), "QOD tree");
    EXPECT_FALSE(eeprom.SaveBlock(0, &block));
    // The block holds 8 bytes, so the refused save of kind 0 gives -8.
    EXPECT_EQ(eeprom.LastBlockSize(), -8);
}

TEST_F(ControlFilesTest, AnUnreadableBlockFileIsAFailureNotACrash)
{
    TEeprom eeprom(m_files);
    // Writing a file below the block's own name turns that name into a directory, so it fails as a
    // file whatever rights the user running the test has.
    m_folder.Write("data/c/Qor/Corvane/Param/Ondrell_0002.QOD/inside", "a folder where the file should be");
    TBuffer back;
    EXPECT_FALSE(eeprom.LoadBlock(2, &back));
    EXPECT_EQ(eeprom.Status(), TEeprom::kStatusErrorMedia);
    TBuffer block;
    block.AddStr("x");
    EXPECT_FALSE(eeprom.SaveBlock(2, &block));
    // This is minus the one byte of "x", the rule for saves, and not the -1 of a failed load.
    EXPECT_EQ(eeprom.LastBlockSize(), -1);
}

TEST_F(ControlFilesTest, MailboxesTakeOneMessageAtATimeInAPrivateFolder)
{
    // The number is padded to two digits. TX is the file this side writes and RX the one it reads;
    // port numbers 0 and 100 get an empty name.
    EXPECT_EQ(TControlFiles::PipeFileName(7, true), "c:\\Windows\\TEMP\\PIPE07TX.Txt");
    EXPECT_EQ(TControlFiles::PipeFileName(7, false), "c:\\Windows\\TEMP\\PIPE07RX.Txt");
    EXPECT_EQ(TControlFiles::PipeFileName(0, true), "");
    EXPECT_EQ(TControlFiles::PipeFileName(100, true), "");
    EXPECT_FALSE(m_files.PipeSend(7, "early")) << "no mailbox before the port is made";
    ASSERT_TRUE(m_files.PipeCreate(7));
    struct stat info { };
    ASSERT_EQ(::stat(PipeFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    EXPECT_TRUE(m_files.PipeSend(7, "hello"));
    EXPECT_FALSE(m_files.PipeSend(7, "again")) << "the other side has not taken the last message";
    EXPECT_EQ(PeerTakes(), "hello");
    EXPECT_TRUE(m_files.PipeSend(7, "again"));

    std::string message = "stale";
    EXPECT_FALSE(m_files.PipeReceive(7, message));
    EXPECT_EQ(message, "");
    // The message is longer than one receive can return. Receiving empties the whole mailbox, so
    // the 45 b's are gone and not kept for the next call.
    PeerWrites(std::string(255, 'a') + std::string(45, 'b'));
    EXPECT_TRUE(m_files.PipeReceive(7, message));
    EXPECT_EQ(message, std::string(255, 'a')) << "a message of 300 bytes reads as its first 255";
    EXPECT_FALSE(m_files.PipeReceive(7, message)) << "the rest went with the emptying";

    EXPECT_TRUE(m_files.PipeDelete(7));
    EXPECT_FALSE(OsFileSize(PipeFolder() + "PIPE07TX.Txt").has_value());
    EXPECT_FALSE(m_files.PipeReceive(7, message));
}

TEST_F(ControlFilesTest, PipePortSendsInMessagesOf255)
{
    int received = 0;
    TComPipe port(m_files, 7, 512, 512, [&](TSerial&) { ++received; });
    ASSERT_EQ(port.OpenStatus(), TStatus::Ok);
    ASSERT_TRUE(port.Opened());
    std::string bytes;
    // The cast wraps at 256, so the data holds every byte value, zero included, and then 0 to 43
    // again. Text handling that stopped at a zero byte would show here.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    ASSERT_EQ(port.WriteStr(bytes), TStatus::Ok);
    // Wait says that bytes are still queued: 300 less the 255 just sent leaves 45. The peer must
    // take the first message before the next WritePort can deliver them.
    EXPECT_EQ(port.WritePort(), TStatus::Wait);
    EXPECT_EQ(port.Waiting(), 45U);
    EXPECT_EQ(PeerTakes(), bytes.substr(0, 255));
    EXPECT_EQ(port.WritePort(), TStatus::Ok);
    EXPECT_EQ(PeerTakes(), bytes.substr(255));
    // With nothing queued the port answers Ok and leaves the mailbox empty.
    EXPECT_EQ(port.WritePort(), TStatus::Ok);
    EXPECT_EQ(PeerTakes(), "");

    EXPECT_EQ(port.ReadPort(), TStatus::No);
    PeerWrites("reply");
    // Poll fetches the waiting message into the port and calls the handler once; the bytes are
    // then taken one at a time until ReadByte stops answering Ok.
    port.Poll();
    EXPECT_EQ(received, 1);
    std::string text;
    for (std::uint8_t byte = 0; port.ReadByte(byte) == TStatus::Ok;) text += static_cast<char>(byte);
    EXPECT_EQ(text, "reply");

    port.Close();
    EXPECT_FALSE(OsFileSize(PipeFolder() + "PIPE07RX.Txt").has_value()) << "the files go with the port";
    // A closed port answers ErrorMemory, which a caller can tell from No, the answer of an open
    // port with nothing to read.
    EXPECT_EQ(port.ReadPort(), TStatus::ErrorMemory);
    EXPECT_EQ(port.WritePort(), TStatus::ErrorMemory);
}

} // namespace
} // namespace corvane
