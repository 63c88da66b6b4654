// The full-file item in the control's own tree: its master lists the file and fetches it whole; the answer
// becomes the local file only once it is whole; an upload carries the file as unpadded Base64; the "_new" file
// takes the local file's place at start.

#include "opcontrol/SyncFullFile.h"

#include "opcontrol/ActiveXConfig.h"
#include "opcontrol/NetTCPNodes.h"
#include "opcontrol/SynchroFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;

namespace {

// Runs one full-file item under its master inside a real node tree, with a fake link and clock and
// a temporary folder as the disk. SetUp builds the tree, Start makes the first run and sets the
// destination, and a test then requests a run and plays the server through Exchange. A listing and
// the fetch after it are separate exchanges, with a Pass between them to move the clock and let
// the master go on. Some tests skip the link and call the item's read, upload or transfer methods
// directly, then judge by the files on disk.
class SyncFullFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry gets its classes before BuildTree is handed it, since the tree is built
        // from those classes.
        RegisterTreeClasses(registry);
        RegisterSynchroClasses(registry);
        RegisterNetTCPClasses(registry);
        RegisterActiveXClasses(registry);
        RegisterSynchroItemClasses(registry);
        root = BuildTree(registry);
        root->SetClock(clock);
        auto* process = root->ChildByName("ActiveX")->As<TNodActiveXProcess>();
        process->SetFiles(&files);
        master = process->Syncro()->ChildByName("SyncMP")->As<TNodSynchroMaster>();
        master->SetLink(&link);
        item = static_cast<TNodSynchroFullFile*>(TNod::Create(TNodSynchroFullFile::StaticClass(), "SyncF1", *master));
        (void)item->SetPropText(TNodSynchro::kFile, "AcxOndrell.QOD");
        (void)item->SetPropText(TNodSynchro::kDstPath, "Site/[x^1]/");
        // This is the text from which the item's destination template takes its fields: "[x^1]"
        // picks the first one, so "Site/[x^1]/" becomes "Site/North/".
        master->SetParamText("North");
    }
    // The run has to come first: it fills in the master's server and folder, and the test's own
    // address and destination must be set afterwards to stay in force. A test that needs an
    // existing local file writes it before calling this.
    void Start()
    {
        root->Run(); // the process node sets the master's remote folder and server
        (void)master->SetPropText(TNodSynchroMaster::kAddIP, "127.0.0.1");
        (void)master->SetPropText(TNodSynchroMaster::kDstPath, "C:\\Data\\");
    }
    void Pass()
    {
        clock.Advance(10);
        root->Run();
    }
    // Plays one HTTP exchange from the server's side. LinkOpened fills in the path and the
    // buffers, the answer is put in as if received, and LinkClosed gives it to the master to
    // process. The returned path is what the master asked for.
    std::string Exchange(std::string_view answer, int reason = 3)
    {
        TSynchroHttpExchange exchange;
        master->LinkOpened(exchange);
        // The answer buffer comes from the master. If it supplies none, the text is dropped and
        // the exchange is still closed.
        if (exchange.answer != nullptr) exchange.answer->AddStr(answer);
        master->LinkClosed(reason, exchange);
        return exchange.path;
    }
    // One listing line holds name, size and date separated by tabs. The size ends up in
    // remoteSize, which decides whether the item is due.
    static std::string Listing(std::string_view size)
    {
        return "<QOR_ASCII>\r\n<LIST>\r\n<QOD>\r\nAcxOndrell.QOD\t" + std::string(size)
            + "\t20260101\r\n</QOD>\r\n</LIST>\r\n</QOR_ASCII>";
    }
    static std::string Whole(std::string_view base64)
    {
        return "<QOR_ASCII>\r\n<BIN>\r\n<DATA64>\r\n" + std::string(base64) + "\r\n</DATA64>\r\n</BIN>\r\n</QOR_ASCII>";
    }
    // The same place as C:\Data\Site\North on the Windows side: the drive letter becomes a folder
    // below the data folder.
    static constexpr std::string_view kLocal = "data/C/Data/Site/North/AcxOndrell.QOD";
    static constexpr std::string_view kPrefix = "/WEB/WebService?QOD=WEB/ActiveX/Param/AcxOndrell.QOD&";

    // Declaration order matters here. The file mapping takes its paths from this folder, and since
    // members are destroyed in reverse, the tree goes first while its link, clock, registry and
    // files still exist.
    TTempFolder folder;
    TControlFiles files { TPathMapper(folder.Path() + "data", folder.Path() + "config") };
    synchro_test::TFakeLink link;
    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodSynchroMaster* master = nullptr;
    TNodSynchroFullFile* item = nullptr;
};

} // namespace

TEST_F(SyncFullFileTest, AMissingFileIsListedThenFetchedWholeWithTheBarePrefix)
{
    Start();
    EXPECT_EQ(item->LocalWindowsPath(), "C:\\Data\\Site\\North\\AcxOndrell.QOD");
    EXPECT_TRUE(item->IsDue());
    ASSERT_EQ(item->RequestFullRun(), 0);
    EXPECT_EQ(Exchange(Listing("4")), std::string(kPrefix) + "LIST");
    EXPECT_EQ(item->remoteSize, 4);
    Pass();
    // "AQID" decodes to the bytes 1, 2, 3 and the unpadded "/w" to 0xFF. Those four bytes match
    // the listed size of 4, which is why the item is no longer due afterwards.
    EXPECT_EQ(Exchange(Whole("AQID/w")), kPrefix); // no header, no first data: the whole object
    EXPECT_EQ(folder.Read(kLocal), std::string("\x01\x02\x03\xFF", 4));
    EXPECT_FALSE(item->IsDue()) << "the local size is the listed one";
    EXPECT_FALSE(folder.Exists("data/C/Data/Site/North/AcxOndrell.QOD_tmp"));

    // A full run forgets the remote size (1): due again, and listed again.
    ASSERT_EQ(item->RequestFullRun(), 0);
    EXPECT_TRUE(item->IsDue());
    EXPECT_EQ(Exchange(Listing("4")), std::string(kPrefix) + "LIST");
}

TEST_F(SyncFullFileTest, AnAnswerWithoutItsBlocksOrWithAnErrorLeavesTheLocalFile)
{
    folder.Write(kLocal, "old tree");
    Start();
    const struct {
        std::string answer;
        bool failed;
    } cases[] = {
        { "<QOR_ASCII>\r\n</QOR_ASCII>", false },
        { "<QOR_ASCII>\r\n<BIN>\r\nx\r\n</BIN>\r\n</QOR_ASCII>", false },
        { Whole(""), false },
        { "<QOR_ASCII>\r\n<ERROR>\r\nrefused\r\n</ERROR>\r\n</QOR_ASCII>", true },
    };
    for (const auto& c : cases) {
        // Cleared each round because ReadData sets it for an error block and the value would carry
        // over. Missing or empty data blocks are refused without setting it.
        item->failed = false;
        TBuffer answer;
        answer.AddStr(c.answer);
        EXPECT_FALSE(item->ReadData(answer)) << c.answer;
        EXPECT_EQ(item->failed, c.failed) << c.answer;
        EXPECT_EQ(folder.Read(kLocal), "old tree");
    }
    // A whole answer replaces it.
    TBuffer answer;
    answer.AddStr(Whole("bmV3"));
    // The flag is still set from the error case before, yet the read succeeds: ReadData does not
    // look at it.
    EXPECT_TRUE(item->ReadData(answer));
    EXPECT_EQ(folder.Read(kLocal), "new");
}

TEST_F(SyncFullFileTest, AnUploadSendsUnpaddedBase64)
{
    folder.Write(kLocal, "abcd");
    Start();
    TBuffer body;
    ASSERT_TRUE(item->ReadLocalFile(body));
    // The call also rewrites its argument: the raw file bytes go in and the wrapped Base64 text
    // comes out. Standard Base64 of "abcd" would end in "==", which is left off here.
    EXPECT_EQ(item->UploadQuery(body), "PUT=DATA64");
    EXPECT_EQ(body.ToString(), "<QOR_ASCII>\r\n<DATA64>\r\nYWJjZA</DATA64></QOR_ASCII>");

    // Through the master: the upload, then the listing and the fetch back.
    item->SetSendToServer(true);
    EXPECT_TRUE(item->IsDue());
    ASSERT_EQ(item->RequestRun(), 0);
    // Done by hand instead of through Exchange, because the body has to be examined between
    // opening and closing.
    TSynchroHttpExchange exchange;
    master->LinkOpened(exchange);
    EXPECT_EQ(exchange.path, std::string(kPrefix) + "PUT=DATA64");
    ASSERT_NE(exchange.body, nullptr);
    EXPECT_EQ(exchange.body->ToString(), "<QOR_ASCII>\r\n<DATA64>\r\nYWJjZA</DATA64></QOR_ASCII>");
    // An envelope without an error block is enough for the upload to count as accepted.
    exchange.answer->AddStr("<QOR_ASCII></QOR_ASCII>");
    master->LinkClosed(3, exchange);
    Pass();
    EXPECT_EQ(Exchange(Listing("4")), std::string(kPrefix) + "LIST");
    EXPECT_FALSE(item->SendToServer());

    // Over FTP the whole file goes into the buffer the client sends.
    std::int32_t size = 0;
    // Starts at 9 so that the 0 expected below can only come from the call.
    std::int32_t restart = 9;
    item->SetSendToServer(true);
    item->PrepareTransfer(size, restart);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(restart, 0);
    auto* tmpData = master->ChildByName("Cnx")->ChildByName("TmpData")->As<TNodVarBLOB>();
    EXPECT_EQ(tmpData->Buffer()->ToString(), "abcd");
}

TEST_F(SyncFullFileTest, FtpDataBecomeTheLocalFile)
{
    Start();
    TBuffer empty;
    // Empty data must not create an empty local file.
    item->TransferDone(empty);
    EXPECT_FALSE(folder.Exists(kLocal));
    TBuffer data;
    data.AddStr("whole file");
    item->TransferDone(data);
    EXPECT_EQ(folder.Read(kLocal), "whole file");
    item->remoteSize = 10;
    std::int32_t size = 0;
    std::int32_t restart = 5;
    // With nothing to send, this is the download side. The size, 10, is that of the remote file,
    // and the restart position goes from 5 to 0 because the file is transferred from its
    // beginning.
    item->PrepareTransfer(size, restart);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(restart, 0);
}

TEST_F(SyncFullFileTest, TheNewFileReplacesTheLocalOneAtStartEvenWhenItIsMissing)
{
    (void)master->SetPropText(TNodSynchroMaster::kDstPath, "C:\\Data\\");
    // The destination is set before Start in this test, since the replacement happens during the
    // first run and needs the local path by then.
    folder.Write("data/C/Data/Site/North/AcxOndrell.QOD_new", "from elsewhere");
    folder.Write("data/C/Data/Site/North/AcxOndrell.QOD_tmp", "half");
    Start();
    EXPECT_EQ(folder.Read(kLocal), "from elsewhere");
    EXPECT_FALSE(folder.Exists("data/C/Data/Site/North/AcxOndrell.QOD_new"));
    EXPECT_FALSE(folder.Exists("data/C/Data/Site/North/AcxOndrell.QOD_tmp"));
}

TEST_F(SyncFullFileTest, WithoutTheControlsFilesNothingIsTouched)
{
    // Taken away before Start, so even the first run has no disk to work on. The valid answer
    // below is then refused because the item has no native path to write to.
    root->ChildByName("ActiveX")->As<TNodActiveXProcess>()->SetFiles(nullptr);
    Start();
    TBuffer answer;
    answer.AddStr(Whole("bmV3"));
    EXPECT_FALSE(item->ReadData(answer));
    EXPECT_FALSE(item->LocalNativePath().has_value());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(SyncFullFileTest, AJournalFileIsListedUnderJrnlAndNothingIsStored)
{
    auto* journal = static_cast<TNodSynchroQDF*>(TNod::Create(TNodSynchroQDF::StaticClass(), "SyncQ1", *master));
    (void)journal->SetPropText(TNodSynchro::kFile, "Events");
    (void)journal->SetPropText(TNodSynchro::kSrcPath, "Jrnl/");
    item->failed = true; // the full-file item stays out of this run
    Start();
    EXPECT_EQ(journal->LocalWindowsPath(), "C:\\Data\\Events.QDF");
    (void)journal->SetPropText(TNodSynchro::kFile, "Events.qdf");
    // The extension is recognised whatever its case, so "Events.qdf" is not given a second one.
    EXPECT_EQ(journal->LocalWindowsPath(), "C:\\Data\\Events.qdf");
    EXPECT_TRUE(journal->IsDue());
    ASSERT_EQ(journal->RequestFullRun(), 0);
    const std::string prefix = "/WEB/WebService?JRNL=WEB/ActiveX/Param/Jrnl/Events.qdf&";
    EXPECT_EQ(Exchange("<QOR_ASCII>\r\n<LIST>\r\n<JRNL>\r\nEvents.qdf\t90\t1\r\n</JRNL>\r\n</LIST>\r\n</QOR_ASCII>"),
        prefix + "LIST");
    Pass();
    // The journal is fetched like a full file, but a whole and valid answer still leaves nothing
    // on disk.
    EXPECT_EQ(Exchange(Whole("AQID/w")), prefix);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}
