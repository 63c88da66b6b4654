// The File group: files below the root of script files only, the file folder that DirectorySet changes
// without touching the process's working folder, files into BLOB nodes and back, and WinExecute, off
// unless the settings switch it on and name the program.

#include "eval/EvalContext.h"
#include "eval/FuncObjectsSupport.h"
#include "kernel/Hard_Win.h"
#include "platform/os/Files.h"
#include "platform/os/Spawn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace functest;

namespace {

// Runs file functions as a script on a small node tree and checks both their answers and what they
// leave on disk or in a BLOB node. Each test gets its own temporary program folder, and script
// file names are resolved below its Files subfolder. The expressions are evaluated from the Site
// node, so '.Data' names its BLOB child. The current file folder, the program folder and the
// settings object reach beyond a single test, and TearDown puts them back.
class FuncFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program folder is set first, since every file name in the tests is resolved below
        // it.
        SetProgramFolder(folder.Path());
        site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
        data = site->CreateChild(TNodVarBLOB::StaticClass(), "Data", true);
        // Eleven bytes, five on each side of the carriage return. The sizes, offsets and joined
        // contents in the tests are counted from this text.
        folder.Write("Files/in.txt", "line1\rline2");
        // Lies beside Files, one level above the script root, so a name such as '../outside.txt'
        // points at a file that really exists.
        folder.Write("outside.txt", "secret");
    }
    void TearDown() override
    {
        // The evaluation context is shared between tests, so a folder left by DirectorySet would
        // change how the next test's names resolve.
        EvalContext().fileFolder.clear();
        hard.reset();
        SetProgramFolder("");
    }
    void Expect(std::initializer_list<TTextCase> cases) { ExpectRuns(cases, site, &script); }
    // A node without a BLOB and one with an empty BLOB both read as an empty text here.
    std::string Bytes() { return data->GetBLOB() != nullptr ? data->GetBLOB()->ToString() : std::string(); }

    // Declared first and therefore destroyed last, after the tree and the settings object.
    TTempFolder folder;
    // Stays null except in the WinExecute test, whose first check relies on there being no
    // settings.
    std::unique_ptr<THard_Win> hard;
    TNodRootOwner root = TNodRoot::Create(false);
    TNod *site = nullptr, *data = nullptr;
    TObjectScript script;
};

TEST_F(FuncFileTest, FilesBelowTheRoot)
{
    // The cases run in order and build on each other's files: the copy has 11 bytes and the append
    // makes it 22. FileWrite adds to the end, so 'a' and 'b' give size 2, while FileClear empties
    // the file but keeps it. The second FileDelete is false because the first removed the file.
    Expect({
        { "FileExist('in.txt')", D(true) }, { "FileSize('in.txt')", A(11) }, { "FileSize('nope.txt')", A(0) },
        { "FileExist('nope.txt')", D(false) },
        { "FileCopy('in.txt';'sub\\copy.txt')", D(true) }, // the target's folder is made
        { "FileAppend('in.txt';'sub/copy.txt')", D(true) }, { "FileSize('sub\\copy.txt')", A(22) },
        { "FileWrite('log.txt';'a')", D(true) }, { "FileWrite('log.txt';'b')", D(true) },
        { "FileSize('log.txt')", A(2) }, { "FileClear('log.txt')", D(true) }, { "FileSize('log.txt')", A(0) },
        { "FileRename('log.txt';'old.txt')", D(true) }, { "FileExist('log.txt')", D(false) },
        { "FileDelete('old.txt')", D(true) }, { "FileDelete('old.txt')", D(false) },
        { "FileDelete('sub')", D(false) }, // a folder is no file
    });
    // Read from disk to show that 'sub\copy.txt' and 'sub/copy.txt' named the same file.
    EXPECT_EQ(folder.Read("Files/sub/copy.txt"), "line1\rline2line1\rline2");
    // The date depends on when the test runs, so only its being above 0, the answer for a refused
    // name, can be checked.
    EXPECT_GT(RunAs("FileDate('in.txt')", site, &script).Analog(), 0.0);
}

TEST_F(FuncFileTest, NamesThatClimbOutOrStartAtTheTopAreRefused)
{
    // The absolute path of a file that exists, so a false answer comes from the refusal and not
    // from a missing file.
    const std::string absolute = folder.File("outside.txt");
    Expect({
        { "FileExist('..\\outside.txt')", D(false) },
        { "FileExist('../outside.txt')", D(false) },
        { "FileExist('sub/../../outside.txt')", D(false) },
        { "FileExist('" + absolute + "')", D(false) },
        { "FileExist('\\etc\\passwd')", D(false) },
        { "FileExist('C:\\boot.ini')", D(false) },
        { "FileExist('')", D(false) },
        { "FileSize('../outside.txt')", A(0) },
        { "FileDate('../outside.txt')", A(0) },
        { "FileCopy('../outside.txt';'stolen.txt')", D(false) },
        { "FileCopy('in.txt';'../in.txt')", D(false) },
        { "FileDelete('../outside.txt')", D(false) },
        { "FileRename('../outside.txt';'x.txt')", D(false) },
        { "FileWrite('../outside.txt';'x')", D(false) },
        { "FileToObject('../outside.txt';'.Data')", D(true) }, // the node exists: it takes no bytes
        { "FileFromObject('.Data';'../outside.txt')", D(false) },
        { "QODCopyToFile('.';'../x.qod')", D(false) },
    });
    // FileToObject answered true above only because it found the node; the empty BLOB shows that
    // no byte of the outside file came in.
    EXPECT_EQ(Bytes(), "");
    EXPECT_EQ(folder.Read("outside.txt"), "secret");
    EXPECT_FALSE(folder.Exists("Files/stolen.txt"));
}

TEST_F(FuncFileTest, DirectorySetMovesTheFileFolderNotTheProcess)
{
    // Remembered so that the end of the test can show that DirectorySet left the process's own
    // working folder alone.
    const std::string working = OsCurrentDir();
    folder.Write("Files/logs/day.txt", "d");
    // A successful DirectorySet answers the folder that was set before, and a refused one answers
    // an empty text. The first call also gives an empty text, because the folder before it was the
    // root, so only DirectoryGet tells the two apart.
    Expect({
        { "DirectoryGet", T("") },
        { "DirectorySet('logs')", T("") },
        { "DirectoryGet", T("logs\\") },
        { "FileExist('day.txt')", D(true) },
        { "FileExist('in.txt')", D(false) },
        { "DirectorySet('..')", T("") }, // refused: the folder stays
        { "DirectoryGet", T("logs\\") },
        { "DirectorySet('/tmp')", T("") },
        { "DirectorySet('')", T("logs\\") }, // back to the root
        { "DirectoryGet", T("") },
        { "FileExist('in.txt')", D(true) },
    });
    EXPECT_EQ(OsCurrentDir(), working);
}

TEST_F(FuncFileTest, FilesIntoBLOBNodesAndBack)
{
    Expect({
        { "FileToObject('in.txt';'.Data')", D(true) },
        { "FileToObject('in.txt';'.Nope')", D(false) },
    });
    EXPECT_EQ(Bytes(), "line1\rline2");
    // The arguments after the node are append, offset and length: 3 bytes from offset 6 are 'lin',
    // added to the 11 already there.
    Expect({ { "FileToObject('in.txt';'.Data';1;6;3)", D(true) } }); // appended: bytes 6 to 8
    EXPECT_EQ(Bytes(), "line1\rline2lin");
    // Without append the old content is replaced, and without a length the read runs to the end of
    // the file, giving 'line2'.
    Expect({ { "FileToObject('in.txt';'.Data';0;6)", D(true) } });
    EXPECT_EQ(Bytes(), "line2");
    Expect({ { "FileToObject('missing.txt';'.Data')", D(true) } }); // the node exists: empty
    EXPECT_EQ(Bytes(), "");
    Expect({
        { "FileToObject('in.txt';'.Data')", D(true) },
        { "FileFromObject('.Data';'out\\copy.txt')", D(true) },
        { "FileFromObject('.Data';'out\\copy.txt';1)", D(true) },
        { "FileFromObject('.Nope';'out\\copy.txt')", D(false) },
    });
    // The first write made the file with 11 bytes and the second, with 1 as its last argument,
    // added the same 11 again.
    EXPECT_EQ(folder.Read("Files/out/copy.txt"), "line1\rline2line1\rline2");
}

TEST_F(FuncFileTest, WinExecuteRunsOnlyWhatTheSettingsAllowWithoutAShell)
{
    Expect({ { "WinExecute('touch';'made.txt')", D(false) } }); // off without settings
    hard = THard::Create<THard_Win>();
    // The list of allowed programs is written before the switch, to show that being listed is not
    // enough while the switch is missing.
    hard->WriteString("SCRIPT", "WinExecuteAllow", "touch");
    Expect({ { "WinExecute('touch';'made.txt')", D(false) } }); // still off
    hard->WriteString("SCRIPT", "WinExecute", "1");
    // The argument text splits at spaces except inside double quotes, so touch receives three
    // names. Semicolons and $(id) reach it as plain characters and become part of a file name.
    Expect({
        { "WinExecute('rm';'in.txt')", D(false) }, // not in the list
        { "WinExecute('touch';'made.txt \"two words.txt\" ;x;$(id).txt')", D(true) },
    });
    // The programs run as separate processes, so the files can be checked reliably only once they
    // have ended.
    OsWaitAllChildren();
    EXPECT_TRUE(folder.Exists("Files/made.txt"));
    EXPECT_TRUE(folder.Exists("Files/two words.txt")); // one argument, quotes kept it whole
    EXPECT_TRUE(folder.Exists("Files/;x;$(id).txt")); // no shell read it
    EXPECT_TRUE(folder.Exists("Files/in.txt"));
}

} // namespace
