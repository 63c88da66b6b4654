// The FTP server over real sockets of 127.0.0.1: curl and lftp log in, list, download, upload and rename
// (passive and active data links); a raw control connection checks the replies and the refusals (climbing
// names, foreign PORT addresses, rights, the size cap) and that a password never reaches the monitor; the
// web file store's quotas from the settings file, secrets never served, and downloads that share the file's
// bytes.

#include "ipnet/TcpipFixtures.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Memory.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "web/K2QIL.h"
#include "web/Mess_FTP.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Bytes(const TNod* node)
{
    const auto* file = node != nullptr ? dynamic_cast<const TNodWEBFile*>(node) : nullptr;
    if (file == nullptr) return "<none>";
    auto bytes = file->Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

class FtpServer : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterWebProtocols(ProtocolRegistry()));
        ASSERT_TRUE(RegisterFTPProtocols(ProtocolRegistry()));
        auto* system = Add<TNodFolder>(*root, "System");
        users = Add<TNodFolderUser>(*system, "User");
        sessions = Add<TNodSessionFolder>(*system, "Session");
        users->AdminUser()->SetPassword("Secret1");
        guest = users->CreateUser("Visitor", TUserLevel::Guest);
        guest->SetPassword("guestpw");
        web = Add<TNodFolderWEB>(*root, "WEB");
        ASSERT_NE(web, nullptr);
        hello = WebFileCreate("hello.txt", *web);
        ASSERT_NE(hello, nullptr);
        ASSERT_TRUE(hello->SetBytes(AsBytes("Hello from the tree\n")));
        server = AddConnexion("FTP", kProtocolFTP, TCnxKind::MultiServer, 0, 0, "127.0.0.1", true);
        server->SetStatus(TRunState::Start);
        ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
        port = ListenPort(server);
        ASSERT_NE(port, 0);
        dir = ::testing::TempDir() + "ftp-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    }
    void TearDown() override
    {
        SetFtpDataMax(kFtpDataMax);
        (void)std::system(("rm -rf '" + dir + "'").c_str());
        TTcpipTest::TearDown();
    }

    static std::span<const std::uint8_t> AsBytes(std::string_view text)
    {
        return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
    }
    std::string Url(std::string_view path) const
    {
        return "ftp://127.0.0.1:" + std::to_string(port) + std::string(path);
    }
    // A peer program run to its end while the program serves it.
    std::string Peer(std::vector<std::string> args, int expectedExit = 0)
    {
        TPeerProcess peer(std::move(args));
        EXPECT_TRUE(Until([&] { return peer.Done(); }, 4000));
        EXPECT_EQ(peer.ExitCode(), expectedExit) << peer.Output();
        return peer.Output();
    }
    std::string Curl(std::vector<std::string> args, int expectedExit = 0)
    {
        args.insert(args.begin(), { "curl", "-s", "-S", "--max-time", "10", "-u", "Admin:Secret1" });
        return Peer(std::move(args), expectedExit);
    }

    // A raw control connection: one command, its reply line(s) up to the first final one.
    bool Connect()
    {
        if (!control.Connect(port)) return false;
        return Reply().rfind("220 ", 0) == 0;
    }
    std::string Reply() { return ReplyOn(control, pending); }
    std::string Say(std::string_view command) { return SayOn(control, pending, command); }
    // The same on any control connection, with what it brought beyond its last reply.
    std::string ReplyOn(TRawPeer& peer, std::string& buffered)
    {
        Until(
            [&] {
                buffered += peer.Drain();
                return buffered.find("\r\n") != std::string::npos;
            },
            600);
        const std::size_t end = buffered.find("\r\n");
        if (end == std::string::npos) return "<no reply>";
        std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 2);
        return line;
    }
    std::string SayOn(TRawPeer& peer, std::string& buffered, std::string_view command)
    {
        EXPECT_TRUE(peer.Send(std::string(command) + "\r\n"));
        return ReplyOn(peer, buffered);
    }
    void LogIn(std::string_view user, std::string_view password)
    {
        ASSERT_EQ(Say("USER " + std::string(user)), "331 ");
        ASSERT_EQ(Say("PASS " + std::string(password)), "230 ");
    }
    // PASV and a connected data socket of the test.
    bool OpenPassive(TRawPeer& data) { return OpenPassiveOn(control, pending, data); }
    bool OpenPassiveOn(TRawPeer& peer, std::string& buffered, TRawPeer& data)
    {
        const std::string reply = SayOn(peer, buffered, "PASV");
        const std::size_t open = reply.find('(');
        const std::size_t close = reply.find(')');
        if (reply.rfind("227 ", 0) != 0 || open == std::string::npos || close == std::string::npos) return false;
        TIPAddr address = 0;
        std::uint16_t dataPort = 0;
        if (!FtpParseHostPort(reply.substr(open + 1, close - open - 1), address, dataPort)) return false;
        return address == 0x7F000001 && data.Connect(dataPort);
    }
    // Everything a data link brings until the server closes it.
    std::string DrainData(TRawPeer& data)
    {
        std::string all;
        Until(
            [&] {
                all += data.Drain();
                return data.PeerClosed();
            },
            1000);
        return all;
    }

    TWebContext webContext;
    TNodFolderUser* users = nullptr;
    TNodSessionFolder* sessions = nullptr;
    TNodUser* guest = nullptr;
    TNodFolderWEB* web = nullptr;
    TNodWEBFile* hello = nullptr;
    TNodConnexionTCP* server = nullptr;
    std::uint16_t port = 0;
    std::string dir;
    TRawPeer control;
    std::string pending;
};

// ---- real clients --------------------------------------------------------------------------------------

TEST_F(FtpServer, CurlListsDownloadsUploadsAndRenamesPassively)
{
    const std::string listing = Curl({ Url("/WEB/") });
    EXPECT_NE(listing.find("drwxrwxrwx   1    3    2"), std::string::npos) << listing;
    EXPECT_NE(listing.find("drwxrwxrwx   1    3    2        0 "), std::string::npos) << listing;
    EXPECT_NE(listing.find(" IMG"), std::string::npos) << listing;
    EXPECT_NE(listing.find("-rwxrwxrwx   1    3    2       20 "), std::string::npos) << listing;
    EXPECT_NE(listing.find(" hello.txt"), std::string::npos) << listing;

    EXPECT_EQ(Curl({ Url("/WEB/hello.txt") }), "Hello from the tree\n");

    const std::string upload = dir + "/report.txt";
    WriteFile(upload, std::string(100000, 'x') + "end");
    (void)Curl({ "-T", upload, Url("/WEB/") });
    TNod* stored = WebFileFind("report.txt", *web);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(Bytes(stored) == std::string(100000, 'x') + "end");

    // curl sends its quoted commands before it enters the URL's folder.
    (void)Curl({ Url("/WEB/"), "-Q", "RNFR /WEB/report.txt", "-Q", "RNTO Weekly report.txt" });
    // A name that is no node name becomes the file's web name (the node keeps its own).
    EXPECT_EQ(WebFileFind("Weekly report.txt", *web), stored);
    EXPECT_EQ(static_cast<TNodWEBFile*>(stored)->GetWebName(), "Weekly report.txt");
    EXPECT_TRUE(Curl({ Url("/WEB/Weekly%20report.txt") }) == std::string(100000, 'x') + "end");
}

TEST_F(FtpServer, TheServerGreetsAndAnswersEachCommandAsItArrivesWithoutATick)
{
    // Only socket events run here, no scheduler tick: the greeting and every reply come from the
    // arrivals themselves (a client waits for each, and a tick per command paced a session at ten
    // commands a second).
    const auto events = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) (void)loop.RunOnce(5);
        return done();
    };
    const auto replies = [&](std::size_t lines) {
        return events([&] {
            pending += control.Drain();
            return static_cast<std::size_t>(std::count(pending.begin(), pending.end(), '\n')) >= lines;
        });
    };
    ASSERT_TRUE(control.Connect(port));
    ASSERT_TRUE(replies(1));
    EXPECT_EQ(pending.substr(0, 4), "220 ");
    pending.clear();
    // A reply leaves at once even while the one before is not acknowledged yet (a client sends nothing
    // between a 150 and the 226 after the data: a held 226 waited for the client's delayed ACK).
    const std::vector<TCvTCPWin*> accepted = Links(TCnxKind::Accepted);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_TRUE(accepted[0]->NoDelay());
    // Commands sent together are answered in turn.
    ASSERT_TRUE(control.Send("USER admin\r\nPASS Secret1\r\nTYPE I\r\nCWD WEB\r\nPASV\r\n"));
    ASSERT_TRUE(replies(5));
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        for (std::size_t at = 0, end; (end = pending.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(pending.substr(at, 4));
        return out;
    }();
    ASSERT_EQ(lines.size(), 5u) << pending;
    EXPECT_EQ(lines[0], "331 ");
    EXPECT_EQ(lines[1], "230 ");
    EXPECT_EQ(lines[2], "200 ");
    EXPECT_EQ(lines[3], "250 ");
    EXPECT_EQ(lines[4], "227 ");
    // A download ends when its last byte has left: the 226 and the data link's close come from the
    // link's own events, not from a tick after them.
    const std::size_t open = pending.find('(');
    const std::size_t close = pending.find(')');
    ASSERT_NE(close, std::string::npos);
    TIPAddr address = 0;
    std::uint16_t dataPort = 0;
    ASSERT_TRUE(FtpParseHostPort(pending.substr(open + 1, close - open - 1), address, dataPort));
    pending.clear();
    TRawPeer data;
    ASSERT_TRUE(data.Connect(dataPort));
    // The client's data link is taken before its RETR comes, as a client connects first.
    ASSERT_TRUE(events([&] {
        const std::vector<TCvTCPWin*> links = Links(TCnxKind::MonoServer);
        return links.size() == 1 && links[0]->Remote().port != 0;
    }));
    ASSERT_TRUE(control.Send("RETR hello.txt\r\n"));
    std::string received;
    ASSERT_TRUE(events([&] {
        pending += control.Drain();
        received += data.Drain();
        return data.PeerClosed() && pending.find("226 ") != std::string::npos;
    })) << pending;
    EXPECT_EQ(received, "Hello from the tree\n");
    EXPECT_EQ(pending.substr(0, 4), "150 ");
    pending.clear();
}

TEST_F(FtpServer, CurlWorksActivelyThroughPort)
{
    EXPECT_EQ(Curl({ "-P", "127.0.0.1", Url("/WEB/hello.txt") }), "Hello from the tree\n");
    const std::string upload = dir + "/active.bin";
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
    WriteFile(upload, bytes);
    (void)Curl({ "-P", "127.0.0.1", "-T", upload, Url("/WEB/") });
    EXPECT_TRUE(Bytes(WebFileFind("active.bin", *web)) == bytes);
}

TEST_F(FtpServer, APassiveLinkTakesAPortTheSystemChoosesOnARealLan)
{
    // The program's own LAN refuses listeners without a port; a passive data link may take one.
    net->SetSystemChosenPorts(false);
    EXPECT_EQ(Curl({ Url("/WEB/hello.txt") }), "Hello from the tree\n");
}

TEST_F(FtpServer, LftpListsGetsPutsAndRenames)
{
    const std::string upload = dir + "/put.txt";
    WriteFile(upload, "put by lftp\n");
    const std::string script = "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 5; "
                               "set ftp:passive-mode on; cd WEB; ls; get hello.txt -o '"
        + dir + "/got.txt'; put '" + upload + "'; mv put.txt moved.txt; cls -1; bye";
    const std::string output
        = Peer({ "lftp", "-u", "Admin,Secret1", "-p", std::to_string(port), "-e", script, "127.0.0.1" });
    EXPECT_NE(output.find("hello.txt"), std::string::npos) << output;
    EXPECT_NE(output.find("moved.txt"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(dir + "/got.txt"), "Hello from the tree\n");
    EXPECT_EQ(Bytes(WebFileFind("moved.txt", *web)), "put by lftp\n");
    EXPECT_EQ(WebFileFind("put.txt", *web), nullptr);
}

TEST_F(FtpServer, AWrongPasswordIsRefusedByCurl)
{
    const std::string output = Peer({ "curl", "-s", "--max-time", "10", "-u", "Admin:wrong", "-o", "/dev/null", "-w",
                                        "%{response_code}", Url("/WEB/hello.txt") },
        67);
    EXPECT_EQ(output, "530");
}

// ---- the control connection ---------------------------------------------------------------------------

TEST_F(FtpServer, BeforeTheLoginOnlyTheSessionCommandsAnswer)
{
    ASSERT_TRUE(Connect());
    for (const char* command :
        { "CWD WEB", "CDUP", "PORT 127,0,0,1,4,1", "PASV", "TYPE I", "STRU F", "MODE S", "SIZE x", "RETR x", "STOR x",
            "REST 5", "RNFR x", "RNTO y", "DELE x", "RMD x", "MKD x", "PWD", "LIST", "NLST" })
        EXPECT_EQ(Say(command), "530 ") << command;
    EXPECT_EQ(Say("NOOP"), "200 ");
    EXPECT_EQ(Say("OPTS UTF8 ON"), "200 ");
    EXPECT_EQ(Say("ABOR"), "226 ");
    EXPECT_EQ(Say("REIN"), "220 ");
}

TEST_F(FtpServer, RepliesOfTheSessionCommands)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Say("LIST"), "530 ");
    EXPECT_EQ(Say("FEAT"), "502 ");
    EXPECT_EQ(Say("SYST"), "215 UNIX Type: L8 Version: QOS");
    EXPECT_EQ(Say("USER admin"), "331 ");
    EXPECT_EQ(Say("PASS nope"), "530 ");
    EXPECT_EQ(Say("PWD"), "530 ");
    LogIn("admin", "Secret1");
    EXPECT_EQ(Say("PWD"), "257 \"/\"");
    EXPECT_EQ(Say("CWD .."), "550 ");
    EXPECT_EQ(Say("CWD /WEB/IMG"), "250 \"/WEB/IMG\"");
    EXPECT_EQ(Say("CDUP"), "250 \"/WEB\"");
    EXPECT_EQ(Say("CWD nowhere"), "550 ");
    EXPECT_EQ(Say("SIZE hello.txt"), "213  20");
    EXPECT_EQ(Say("SIZE none.txt"), "550 ");
    EXPECT_EQ(Say("LIST"), "426 ");
    EXPECT_EQ(Say("RETR hello.txt"), "426 ");
    EXPECT_EQ(Say("STOR new.txt"), "426 ");
    EXPECT_EQ(Say("TYPE A N"), "200 ");
    EXPECT_EQ(Say("TYPE X"), "501 ");
    EXPECT_EQ(Say("MODE S"), "200 ");
    EXPECT_EQ(Say("STRU Q"), "501 ");
    EXPECT_EQ(Say("NOOP"), "200 ");
    EXPECT_EQ(Say("MKD Pictures of May"), "257 \"/WEB/Pictures of May\"");
    EXPECT_EQ(Say("MKD Pictures of May"), "521 ");
    EXPECT_EQ(Say("RNFR nothing"), "550 ");
    EXPECT_EQ(Say("RNFR hello.txt"), "350 ");
    EXPECT_EQ(Say("PWD"), "257 \"/WEB\"");
    EXPECT_EQ(Say("RNTO other.txt"), "503 "); // any command between clears the rename source
    EXPECT_EQ(Say("RNFR hello.txt"), "350 ");
    EXPECT_EQ(Say("NOOP"), "200 ");
    EXPECT_EQ(Say("RNTO greeting.txt"), "250 ");
    EXPECT_EQ(WebFileFind("greeting.txt", *web), hello);
    EXPECT_EQ(Say("DELE greeting.txt"), "250 ");
    Run(20);
    EXPECT_EQ(WebFileFind("greeting.txt", *web), nullptr);
    EXPECT_EQ(Say("DELE greeting.txt"), "521 ");
    EXPECT_EQ(Say("QUIT"), "221 ");
}

TEST_F(FtpServer, RestartOffsetAndListingOverARawDataLink)
{
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("REST 6"), "350 ");
        EXPECT_EQ(Say("RETR hello.txt"), "150 ");
        EXPECT_EQ(DrainData(data), "from the tree\n");
        EXPECT_EQ(Reply(), "226 ");
    }
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("REST 6"), "350 ");
        EXPECT_EQ(Say("PWD"), "257 \"/WEB\"");
        EXPECT_EQ(Say("RETR hello.txt"), "150 ");
        EXPECT_EQ(DrainData(data), "Hello from the tree\n");
        EXPECT_EQ(Reply(), "226 ");
    }
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("NLST"), "150 ");
        const std::string names = DrainData(data);
        EXPECT_NE(names.find("IMG\r\n"), std::string::npos) << names;
        EXPECT_NE(names.find("hello.txt\r\n"), std::string::npos) << names;
        EXPECT_EQ(Reply(), "226 ");
    }
}

TEST_F(FtpServer, AStoreAnswersOnce150AndOnce226)
{
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    TRawPeer data;
    ASSERT_TRUE(OpenPassive(data));
    EXPECT_EQ(Say("STOR notes.txt"), "150 ");
    ASSERT_TRUE(data.Send("first line\n"));
    data.Close();
    EXPECT_EQ(Reply(), "226 ");
    EXPECT_EQ(Say("NOOP"), "200 "); // nothing else came in between
    EXPECT_EQ(Bytes(WebFileFind("notes.txt", *web)), "first line\n");
}

TEST_F(FtpServer, AnAdministratorsPageStoredIntoAPageFolderIsServedAsAPageAnybodyElsesAsADownload)
{
    users->CreateUser("Worker", TUserLevel::User)->SetPassword("workpw");
    const std::string page = "<html><body>Site</body></html>";
    // Each store in a session of its own.
    const auto store = [&](const std::string& user, const std::string& password) {
        TRawPeer session;
        std::string buffered;
        ASSERT_TRUE(session.Connect(port));
        ASSERT_EQ(ReplyOn(session, buffered).substr(0, 4), "220 ");
        ASSERT_EQ(SayOn(session, buffered, "USER " + user), "331 ");
        ASSERT_EQ(SayOn(session, buffered, "PASS " + password), "230 ");
        ASSERT_EQ(SayOn(session, buffered, "CWD WEB"), "250 \"/WEB\"");
        TRawPeer data;
        ASSERT_TRUE(OpenPassiveOn(session, buffered, data));
        ASSERT_EQ(SayOn(session, buffered, "STOR site.htm"), "150 ");
        ASSERT_TRUE(data.Send(page));
        data.Close();
        ASSERT_EQ(ReplyOn(session, buffered), "226 ");
    };
    const auto servedType = [&] {
        auto* file = WebFileFind("site.htm", *web)->As<TNodWEBFile>();
        if (file == nullptr) return std::string("<none>");
        bool download = false;
        const std::string type = file->ServedContentType(download);
        return download ? type + " (download)" : type;
    };
    store("Admin", "Secret1");
    EXPECT_EQ(servedType(), "text/html; charset=windows-1252");
    // A writer below the administrator replacing the page takes the mark away.
    store("Worker", "workpw");
    EXPECT_EQ(servedType(), "application/octet-stream (download)");
    store("Admin", "Secret1");
    EXPECT_EQ(servedType(), "text/html; charset=windows-1252");
}

TEST_F(FtpServer, StoresStayInTheCurrentFolderAndNeedItsRights)
{
    ASSERT_TRUE(Connect());
    LogIn("Visitor", "guestpw");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    for (const char* name : { "../evil.txt", "/WEB/evil.txt", "IMG/evil.txt", "..", "a\\b" })
        EXPECT_EQ(Say(std::string("STOR ") + name), "553 ") << name;
    // A guest may read the web folder but not write it (write level 2).
    EXPECT_EQ(Say("STOR guest.txt"), "530 ");
    EXPECT_EQ(Say("MKD Guests"), "521 ");
    EXPECT_EQ(Say("RNFR hello.txt"), "530 ");
    EXPECT_EQ(Say("DELE hello.txt"), "530 ");
    // The users folder is below the guest's level: not even seen.
    EXPECT_EQ(Say("CWD /System/User"), "550 ");
    EXPECT_EQ(WebFileFind("hello.txt", *web), hello);
}

TEST_F(FtpServer, RenameToChecksTheRightsOfTheTarget)
{
    TNodUser* worker = users->CreateUser("Worker", TUserLevel::User);
    worker->SetPassword("workpw");
    ASSERT_TRUE(Connect());
    LogIn("Worker", "workpw");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    ASSERT_EQ(Say("RNFR hello.txt"), "350 ");
    EXPECT_EQ(Say("RNTO ../IMG/hello.txt"), "553 ");
    ASSERT_EQ(Say("RNFR hello.txt"), "350 ");
    // The folder became an administrator's only meanwhile: the rename is checked again.
    QodValue four;
    QodSetLong(four, 4);
    ASSERT_TRUE(web->SetPropValue(TWebFolderProp::WriteAcces, four));
    EXPECT_EQ(Say("RNTO renamed.txt"), "530 ");
    EXPECT_EQ(hello->GetWebName(), "hello.txt");
    EXPECT_EQ(WebFileFind("renamed.txt", *web), nullptr);
}

TEST_F(FtpServer, APortToAnotherAddressThanTheClientsIsRefused)
{
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    EXPECT_EQ(Say("PORT 10,0,0,1,0,80"), "500 ");
    EXPECT_EQ(Say("PORT 127,0,0,2,4,1"), "500 ");
    EXPECT_EQ(Say("PORT 1,2,3"), "500 ");
    TRawPeer listener;
    ASSERT_TRUE(listener.Listen());
    const std::uint16_t p = listener.Port();
    EXPECT_EQ(Say("PORT 127,0,0,1," + std::to_string(p >> 8) + "," + std::to_string(p & 0xFF)), "200 ");
}

TEST_F(FtpServer, AnUploadOverTheCapIsRefusedAndStoresNothing)
{
    SetFtpDataMax(64 * 1024);
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    TRawPeer data;
    ASSERT_TRUE(OpenPassive(data));
    EXPECT_EQ(Say("STOR big.bin"), "150 ");
    const std::string block(16 * 1024, 'b');
    for (int i = 0; i < 6 && data.Send(block); ++i) Step(1);
    EXPECT_EQ(Reply(), "552 Storage quota exceeded: the upload is larger than 64 KB");
    EXPECT_EQ(WebFileFind("big.bin", *web), nullptr);
    EXPECT_EQ(Say("NOOP"), "200 ");
}

TEST_F(FtpServer, AnUploadIsStoredAtItsSizeNotInTheRoomItCameInto)
{
    // Under a small cap the room an upload reserves is the cap: one upload fills it, one barely uses it.
    constexpr std::size_t kCap = 200000;
    SetFtpDataMax(kCap);
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    for (const std::size_t size : { kCap, std::size_t { 100 } }) {
        std::string bytes(size, 'u');
        bytes.back() = 'e';
        const std::string name = "up" + std::to_string(size) + ".bin";
        TKernelMemStats before;
        KernelMemStats(before);
        {
            TRawPeer data;
            ASSERT_TRUE(OpenPassive(data));
            EXPECT_EQ(Say("STOR " + name), "150 ");
            ASSERT_TRUE(data.Send(bytes));
            Step(1);
        }
        EXPECT_EQ(Reply(), "226 ") << size;
        EXPECT_TRUE(Bytes(WebFileFind(name, *web)) == bytes) << size;
        // The file holds its bytes, not the room: a small upload kept in the reserved room would hold the cap.
        TKernelMemStats after;
        KernelMemStats(after);
        EXPECT_LT(after.busySize, before.busySize + size + kCap / 2) << size;
    }
}

TEST_F(FtpServer, ADownloadOfSeveralPartsArrivesWholeAndALinkLeftMidwayEndsIt)
{
    // Larger than what the kernel's buffers take at once: the link sends it over many passes.
    std::string bytes(17u * 1024u * 1024u + 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    TNodWEBFile* big = WebFileCreate("big.bin", *web);
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(big->SetBytes(AsBytes(bytes)));
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("RETR big.bin"), "150 ");
        std::string all;
        Until(
            [&] {
                all += data.Drain();
                return data.PeerClosed();
            },
            20000);
        EXPECT_EQ(all.size(), bytes.size());
        EXPECT_TRUE(all == bytes);
        EXPECT_EQ(Reply(), "226 ");
    }
    {
        // The client leaves the data link after the first bytes: the transfer ends broken, the session goes on.
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("RETR big.bin"), "150 ");
        Until([&] { return !data.Drain().empty(); }, 2000);
        data.Close();
        EXPECT_EQ(Reply(), "426 ");
        EXPECT_EQ(Say("NOOP"), "200 ");
    }
    {
        // A session that ends in the middle of a download takes its data link with it.
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("RETR big.bin"), "150 ");
        Until([&] { return !data.Drain().empty(); }, 2000);
        control.Close();
        Until(
            [&] {
                (void)data.Drain();
                return data.PeerClosed();
            },
            5000);
        EXPECT_TRUE(data.PeerClosed());
    }
}

TEST_F(FtpServer, ThePasswordNeverReachesTheMonitorAndFailuresAreSlowedDown)
{
    std::vector<std::string> lines;
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { lines.emplace_back(text); });
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    EXPECT_EQ(Say("USER Admin"), "331 ");
    EXPECT_EQ(Say("PASS Wr0ngGuess"), "530 ");
    net->SetMonitorHook({});
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("USER Admin"), std::string::npos) << all;
    EXPECT_EQ(all.find("Secret1"), std::string::npos) << all;
    EXPECT_EQ(all.find("Wr0ngGuess"), std::string::npos) << all;

    // After the free failures the address is refused without its password being checked.
    for (int i = 0; i < kGuardFreeFailures + 1; ++i) {
        EXPECT_EQ(Say("USER Admin"), "331 ");
        EXPECT_EQ(Say("PASS guess" + std::to_string(i)), "530 ");
    }
    EXPECT_EQ(Say("USER Admin"), "331 ");
    EXPECT_EQ(Say("PASS Secret1"), "530 ");
}

TEST_F(FtpServer, AQuietSessionSaysGoodbye)
{
    ASSERT_TRUE(Connect());
    Run((kFtpIdleLimit + 1) * 1000);
    EXPECT_EQ(Reply(), "221 ");
    Until([&] {
        (void)control.Drain();
        return control.PeerClosed();
    });
    EXPECT_TRUE(control.PeerClosed());
}

TEST(FtpText, HostPortAndListLines)
{
    TIPAddr address = 0;
    std::uint16_t port = 0;
    ASSERT_TRUE(FtpParseHostPort("192,168,1,2,7,208", address, port));
    EXPECT_EQ(address, 0xC0A80102u);
    EXPECT_EQ(port, 2000);
    EXPECT_EQ(FtpHostPortText(address, port), "192,168,1,2,7,208");
    for (const char* bad : { "", "1,2,3,4,5", "1,2,3,4,5,6,7", "a,b,c,d,e,f", "1,,3,4,5,6" })
        EXPECT_FALSE(FtpParseHostPort(bad, address, port)) << bad;
    EXPECT_EQ(
        FtpListLine('-', 1234, "Dec 14 05:00", "a b.txt"), "-rwxrwxrwx   1    3    2     1234 Dec 14 05:00 a b.txt");
    EXPECT_EQ(FtpListLine('d', 12345678901, "Dec 14 05:00", "x"), "drwxrwxrwx   1    3    2 345678901 Dec 14 05:00 x");
    EXPECT_EQ(FtpCommandOf("retr"), TFtpCommand::Retr);
    EXPECT_EQ(FtpCommandOf("NOOP"), TFtpCommand::Noop);
    EXPECT_EQ(FtpCommandOf("EPSV"), TFtpCommand::Unknown);
    EXPECT_EQ(FtpCommandOf(""), TFtpCommand::None);
}

// ---- quotas, secrets, shared downloads -----------------------------------------------------------------

// The settings file of a program folder of the test's own, with the web file store's section.
class FtpQuota : public FtpServer {
protected:
    void SetUp() override
    {
        FtpServer::SetUp();
        SetProgramFolder(settingsFolder.Path());
        hard = THard::Create<THard_Win>();
        worker = users->CreateUser("Worker", TUserLevel::User);
        worker->SetPassword("workpw");
    }
    void TearDown() override
    {
        hard.reset();
        SetProgramFolder("");
        FtpServer::TearDown();
    }
    void Setting(std::string_view key, std::string_view value) { hard->WriteString(kWebSettingsSection, key, value); }
    // One STOR over a raw passive link in the current folder: the final reply.
    std::string Store(std::string_view name, std::size_t size, char fill)
    {
        TRawPeer data;
        if (!OpenPassive(data)) return "<no data link>";
        const std::string answer = Say("STOR " + std::string(name));
        if (answer != "150 ") return answer;
        const std::string block(std::min<std::size_t>(size, 32 * 1024), fill);
        for (std::size_t sent = 0; sent < size; sent += block.size()) {
            if (!data.Send(std::string_view(block).substr(0, std::min(block.size(), size - sent)))) break;
            Step(1);
        }
        data.Close();
        return Reply();
    }

    TTempFolder settingsFolder;
    std::unique_ptr<THard_Win> hard;
    TNodUser* worker = nullptr;
};

TEST_F(FtpQuota, StoresBeyondTheQuotasAreRefusedWith552AndLeaveTheStoreAsItWas)
{
    Setting("StoreQuota", "300K");
    Setting("UserQuota", "200K");
    ASSERT_TRUE(Connect());
    LogIn("Worker", "workpw");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    // Under its quota the account stores; the file says whose bytes it holds.
    EXPECT_EQ(Store("a.bin", 150 * 1024, 'a'), "226 ");
    auto* a = dynamic_cast<TNodWEBFile*>(WebFileFind("a.bin", *web));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Owner(), "Worker");
    // Beyond the account's quota: refused as the bytes come, nothing stored.
    EXPECT_EQ(Store("b.bin", 100 * 1024, 'b'),
        "552 Storage quota exceeded: the files of the account would exceed its quota (200 KB)");
    EXPECT_EQ(WebFileFind("b.bin", *web), nullptr);
    // An overwrite counts the bytes it replaces as free; one too large leaves the old bytes.
    EXPECT_EQ(Store("a.bin", 190 * 1024, 'c'), "226 ");
    EXPECT_EQ(Store("a.bin", 210 * 1024, 'd'),
        "552 Storage quota exceeded: the files of the account would exceed its quota (200 KB)");
    EXPECT_EQ(Bytes(a), std::string(190 * 1024, 'c'));
    // The settings file is read at every store: one account's own line raises its quota, and the store's
    // quota binds next (hello.txt, from before owners, counts for the store).
    Setting("UserQuota.Worker", "1M");
    EXPECT_EQ(Store("b.bin", 120 * 1024, 'b'),
        "552 Storage quota exceeded: the web file store would exceed its quota (300 KB)");
    EXPECT_EQ(WebFileFind("b.bin", *web), nullptr);
    EXPECT_EQ(Store("b.bin", 110 * 1024 - 20, 'b'), "226 ");
    EXPECT_EQ(Say("QUIT"), "221 ");

    // A real client hears the refusal too (curl: 70, the server's storage is full); the store is unchanged.
    const std::string upload = dir + "/more.bin";
    WriteFile(upload, std::string(1000, 'm'));
    (void)Peer({ "curl", "-s", "--max-time", "10", "-u", "Admin:Secret1", "-T", upload, Url("/WEB/") }, 70);
    EXPECT_EQ(WebFileFind("more.bin", *web), nullptr);
    // Room made by a deletion is room again.
    (void)Curl({ Url("/WEB/"), "-Q", "DELE /WEB/a.bin" });
    Run(20);
    (void)Curl({ "-T", upload, Url("/WEB/") });
    EXPECT_EQ(Bytes(WebFileFind("more.bin", *web)), std::string(1000, 'm'));
}

TEST_F(FtpQuota, TheUploadsOfAllSessionsTogetherStayWithinTheStoresRoom)
{
    Setting("StoreQuota", "256K");
    Setting("UserQuota", "1M");
    ASSERT_TRUE(Connect());
    LogIn("Worker", "workpw");
    ASSERT_EQ(Say("CWD WEB"), "250 \"/WEB\"");
    // A second session's upload holds 200 KB and has not ended.
    TRawPeer otherControl;
    std::string otherPending;
    ASSERT_TRUE(otherControl.Connect(port));
    const auto otherSay = [&](std::string_view command) { return SayOn(otherControl, otherPending, command); };
    ASSERT_EQ(ReplyOn(otherControl, otherPending).substr(0, 4), "220 ");
    ASSERT_EQ(otherSay("USER Admin"), "331 ");
    ASSERT_EQ(otherSay("PASS Secret1"), "230 ");
    ASSERT_EQ(otherSay("CWD WEB"), "250 \"/WEB\"");
    TRawPeer otherData;
    ASSERT_TRUE(OpenPassiveOn(otherControl, otherPending, otherData));
    ASSERT_EQ(otherSay("STOR first.bin"), "150 ");
    ASSERT_TRUE(otherData.Send(std::string(200 * 1024, 'f')));
    Until([] { return false; }, 40);
    EXPECT_EQ(WebContext().uploadsHeld, 200u * 1024u);
    // This session may not bring what the other one holds already.
    EXPECT_EQ(Store("second.bin", 100 * 1024, 's'),
        "552 Storage quota exceeded: the uploads under way fill the web file store");
    EXPECT_EQ(WebFileFind("second.bin", *web), nullptr);
    otherData.Close();
    EXPECT_EQ(ReplyOn(otherControl, otherPending), "226 ");
    EXPECT_EQ(WebContext().uploadsHeld, 0u);
    EXPECT_EQ(Bytes(WebFileFind("first.bin", *web)), std::string(200 * 1024, 'f'));
}

TEST_F(FtpServer, SecretsAreNeverServedNorListedAndAStoreIntoOneIsNeverShown)
{
    std::vector<std::string> lines;
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { lines.emplace_back(text); });
    ASSERT_TRUE(Connect());
    LogIn("Admin", "Secret1");
    // Not even for the administrator: RETR and SIZE are refused, whatever the path looks like.
    for (const std::string& path : { std::string("/System/User/Admin/PSW"), std::string("/system/user/admin/psw"),
             "System/User/" + guest->GetName() + "/PSW" }) {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("RETR " + path), "550 A secret is never served") << path;
        EXPECT_EQ(Say("SIZE " + path), "550 A secret is never served") << path;
    }
    // The listing names the password without its size; nothing of it is in the listing.
    ASSERT_EQ(Say("CWD /System/User/Admin"), "250 \"/System/User/Admin\"");
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("LIST"), "125 ");
        const std::string listing = DrainData(data);
        EXPECT_EQ(Reply(), "226 ");
        EXPECT_NE(listing.find("-rwxrwxrwx   1    3    2        0 "), std::string::npos) << listing;
        EXPECT_NE(listing.find(" PSW\r\n"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("Secret1"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("       7 "), std::string::npos) << listing; // the length of "Secret1"
    }
    // A STOR sets it as the user's page does (the administrator may), and the monitor shows none of it; an
    // empty one changes nothing.
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("STOR PSW"), "150 ");
        ASSERT_TRUE(data.Send("N3wSecret"));
        data.Close();
        EXPECT_EQ(Reply(), "226 ");
    }
    EXPECT_NE(users->FindLogin("Admin", "N3wSecret"), nullptr);
    {
        TRawPeer data;
        ASSERT_TRUE(OpenPassive(data));
        EXPECT_EQ(Say("STOR PSW"), "150 ");
        data.Close();
        EXPECT_EQ(Reply(), "550 An empty value does not replace a secret");
    }
    EXPECT_NE(users->FindLogin("Admin", "N3wSecret"), nullptr);
    net->SetMonitorHook({});
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("STOR PSW"), std::string::npos) << all;
    EXPECT_EQ(all.find("N3wSecret"), std::string::npos) << all;
    EXPECT_EQ(all.find("Secret1"), std::string::npos) << all;

    // curl, for a real client's view: the transfer fails and nothing arrives.
    const std::string got
        = Peer({ "curl", "-s", "--max-time", "10", "-u", "Admin:N3wSecret", Url("/System/User/Admin/PSW") }, 78);
    EXPECT_EQ(got.find("N3wSecret"), std::string::npos) << got;
}

TEST_F(FtpServer, StalledDownloadsOfAFileShareItsBytesAndStillArriveWholeAfterItChanged)
{
    // Larger than the kernel's buffers take while nobody reads: each link holds the rest of it.
    std::string bytes(12u * 1024u * 1024u, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 7919);
    TNodWEBFile* big = WebFileCreate("big.bin", *web);
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(big->SetBytes(AsBytes(bytes)));
    const std::shared_ptr<const TBuffer> shared = big->SharedBytes();
    constexpr std::size_t kClients = 3;
    std::vector<std::unique_ptr<TRawPeer>> controls;
    std::vector<std::string> buffered(kClients);
    std::vector<std::unique_ptr<TRawPeer>> links;
    for (std::size_t i = 0; i < kClients; ++i) {
        controls.push_back(std::make_unique<TRawPeer>());
        links.push_back(std::make_unique<TRawPeer>());
        TRawPeer& peer = *controls.back();
        ASSERT_TRUE(peer.Connect(port));
        ASSERT_EQ(ReplyOn(peer, buffered[i]).substr(0, 4), "220 ");
        ASSERT_EQ(SayOn(peer, buffered[i], "USER Admin"), "331 ");
        ASSERT_EQ(SayOn(peer, buffered[i], "PASS Secret1"), "230 ");
        ASSERT_TRUE(OpenPassiveOn(peer, buffered[i], *links.back()));
        EXPECT_EQ(SayOn(peer, buffered[i], "RETR /WEB/big.bin"), "150 ");
    }
    // No copy per client: each data link holds the file's own buffer (the file, this test and the links).
    Until([&] { return shared.use_count() == static_cast<long>(2 + kClients); });
    EXPECT_EQ(shared.use_count(), static_cast<long>(2 + kClients));
    // The file changes meanwhile: the downloads under way keep the bytes they started with.
    ASSERT_TRUE(big->SetBytes(AsBytes("changed")));
    EXPECT_EQ(shared.use_count(), static_cast<long>(1 + kClients));
    for (const std::string& one : DrainUntilClosed(links, 20000)) EXPECT_TRUE(one == bytes) << one.size();
    EXPECT_EQ(shared.use_count(), 1);
}
