// The FTP client: the command sequence of the FTP resources step by step, the reading of listings, and
// the FTP Folder and FTP Set resources against vsftpd, started by the test on its own configuration in a
// private network namespace (passive and active data links, a remote folder made with MKD, receive,
// reload, a refused login, the download cap, the password kept out of the monitor).

#include "clients/Driver_FTPCustomer.h"
#include "clients/Ress_FTP.h"
#include "ipnet/TcpipFixtures.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Set.h"
#include "web/K2QIL.h"
#include "web/Mess_FTP.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TOrder = TFtpClientSequence::TOrder;

// A missing file reads as an empty string, so comparing with non-empty content also proves that
// the file exists, but an empty result does not prove that it is absent.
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

// The span points into the caller's text, which must stay alive while it is used.
std::span<const std::uint8_t> AsBytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// What a sequence answers to a reply, as "CMD argument".
std::string Said(TFTPCustomSeq& sequence, int code, std::string listing = {})
{
    const TOrder order = sequence.OnReply(code, listing);
    // The table is indexed by the numeric value of TFtpCommand, so its order must follow that
    // enumeration. Value 0 gives an empty text, meaning nothing to send, and a value past the end
    // gives "#".
    static const char* const kNames[] = { "", "?", "USER", "PASS", "CWD", "CDUP", "REIN", "QUIT", "PORT", "PASV",
        "TYPE", "STRU", "MODE", "SIZE", "RETR", "STOR", "REST", "RNFR", "RNTO", "ABOR", "DELE", "RMD", "MKD", "PWD",
        "LIST", "SYST", "OPTS", "NOOP", "-", "NLST" };
    const auto number = static_cast<std::size_t>(order.command);
    std::string text = number < std::size(kNames) ? kNames[number] : "#";
    if (!order.argument.empty()) text += " " + order.argument;
    return text;
}

} // namespace

// ---- the sequence ----------------------------------------------------------------------------------------

TEST(FtpSequence, LogsInWalksTheRemoteFolderMakingWhatIsMissingThenSendsEachFile)
{
    // The replies are fed in by hand, with no socket: each expected text is the command the
    // sequence gives after that reply. The remote path is walked one folder at a time, and its
    // leading slash produces no command.
    TFTPCustomSeq sequence(nullptr, ":WEB", "/pub/out", "pw", "anon", TFtpAction::Send);
    ASSERT_TRUE(sequence.AddFile({ "a.txt", ":WEB:A" }));
    ASSERT_TRUE(sequence.AddFile({ "b.txt", ":WEB:B" }));
    EXPECT_EQ(Said(sequence, 0), ""); // nothing before the greeting
    EXPECT_EQ(Said(sequence, 220), "USER anon");
    EXPECT_EQ(Said(sequence, 331), "PASS pw");
    EXPECT_EQ(Said(sequence, 230), "CWD pub");
    EXPECT_EQ(Said(sequence, 250), "CWD out");
    EXPECT_EQ(Said(sequence, 550), "MKD out"); // missing: made, then entered
    EXPECT_EQ(Said(sequence, 257), "CWD out");
    EXPECT_EQ(Said(sequence, 250), "PASV");
    // The argument joins the local node path and the remote name with a bar. Each file asks for a
    // passive link of its own, hence the second PASV after 226, since a data link carries one
    // transfer.
    EXPECT_EQ(Said(sequence, 227), "STOR :WEB:A|a.txt");
    EXPECT_EQ(Said(sequence, 0), ""); // the transfer under way
    EXPECT_EQ(Said(sequence, 226), "PASV");
    EXPECT_EQ(Said(sequence, 227), "STOR :WEB:B|b.txt");
    // After the last file the sequence gives no further command and stands at End; its result can
    // be read then.
    EXPECT_EQ(Said(sequence, 226), "");
    EXPECT_EQ(sequence.Step(), TFTPCustomSeq::TStep::End);
    EXPECT_EQ(sequence.Result(), TStatus::Ok);
}

TEST(FtpSequence, EndsWithTheStatusOfWhatFailed)
{
    struct TCase {
        std::vector<int> replies;
        std::string remote;
        std::string user;
        TStatus result;
    };
    // Each case lists the replies up to the one that ends the sequence. In the fourth, 230
    // straight after USER skips PASS, CWD x gets 550, and the MKD x tried next gets 550 too, which
    // gives ErrorParam. In the last, the empty user makes the greeting lead directly to PASV.
    const TCase cases[] = {
        { { 421 }, "", "u", TStatus::NoConnexion }, // greeting refused
        { { 220, 530 }, "", "u", TStatus::Refused }, // USER refused
        { { 220, 331, 530 }, "", "u", TStatus::Refused }, // PASS refused
        { { 220, 230, 550, 550 }, "x", "u", TStatus::ErrorParam }, // folder neither entered nor made
        { { 220, 230, 425 }, "", "u", TStatus::No }, // PASV refused
        { { 220, 230, 227, 550 }, "", "u", TStatus::No }, // transfer refused
        { { 220, 227, 226 }, "", "", TStatus::Ok }, // no user: no login at all
    };
    for (const TCase& c : cases) {
        TFTPCustomSeq sequence(nullptr, ":WEB", c.remote, "pw", c.user, TFtpAction::Reload);
        ASSERT_TRUE(sequence.AddFile({ "a", ":WEB:a" }));
        // The commands in between are not compared here; what counts is that the last reply leaves
        // the sequence at End with the right status.
        for (int code : c.replies) (void)Said(sequence, code);
        EXPECT_EQ(sequence.Step(), TFTPCustomSeq::TStep::End) << c.replies.size();
        EXPECT_EQ(sequence.Result(), c.result) << c.replies.size();
    }
}

TEST(FtpSequence, AnEmptyRemoteFolderSendsNoCwdAndActiveLinksUsePort)
{
    TFTPCustomSeq sequence(nullptr, ":WEB", "", "pw", "u", TFtpAction::Reload);
    sequence.SetActive(true);
    ASSERT_TRUE(sequence.AddFile({ "a.txt", ":WEB:A" }));
    (void)Said(sequence, 220);
    (void)Said(sequence, 331);
    // Two things show in one reply: with no remote folder the login is followed by the data link
    // at once, and active mode asks for PORT instead of PASV.
    EXPECT_EQ(Said(sequence, 230), "PORT");
    // OnReply is called directly because Said flattens the order to text and would lose
    // localIsPath. The 200 is the server's acceptance of PORT.
    const TOrder retr = [&] {
        std::string none;
        return sequence.OnReply(200, none);
    }();
    EXPECT_EQ(retr.command, TFtpCommand::Retr);
    EXPECT_EQ(retr.argument, ":WEB:A|a.txt");
    EXPECT_TRUE(retr.localIsPath); // a reload goes back into the node
}

TEST(FtpSequence, ListingNamesKeepPlainFileNamesOnly)
{
    // Folders, links and names with path parts (.., slashes, a backslash) are dropped, so a server
    // cannot choose where a file lands. Spaces in a name are kept. The total line is passed over,
    // as after.bin still counts, while the empty line ends the reading and never.bin is not seen.
    const std::string listing = "-rw-r--r--    1 0        0              20 Dec 14 06:00 hello.txt\r\n"
                                "-rwxrwxrwx   1    3    2     1234 Dec 14 06:00 Weekly report.txt\r\n"
                                "drwxr-xr-x    2 0        0            4096 Dec 14 06:00 sub\r\n"
                                "lrwxrwxrwx    1 0        0               4 Dec 14 06:00 link -> /etc\r\n"
                                "-rw-r--r--    1 0        0               1 Dec 14 06:00 ..\r\n"
                                "-rw-r--r--    1 0        0               1 Dec 14 06:00 ../../etc/passwd\r\n"
                                "-rw-r--r--    1 0        0               1 Dec 14 06:00 a\\b\r\n"
                                "total 12\r\n"
                                "-rw-r--r--    1 0        0               3 Dec 14 06:00 after.bin\r\n"
                                "\r\n"
                                "-rw-r--r--    1 0        0               3 Dec 14 06:00 never.bin\r\n";
    EXPECT_EQ(TFTPCustomSeq::ListingNames(listing),
        (std::vector<std::string> { "hello.txt", "Weekly report.txt", "after.bin" }));
}

// ---- the resources against vsftpd ------------------------------------------------------------------------

class FtpClient : public TTcpipTest {
protected:
    // A fixed port works because every test has a network namespace to itself.
    static constexpr std::uint16_t kPort = 2121;

    void SetUp() override
    {
        // A network of our own: vsftpd listens on its usual kind of port without meeting anyone else's.
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        // unshare moves the calling thread to a new namespace, and processes started from it
        // inherit that. On failure m_original goes back to -1, which tells TearDown, run even
        // after a skip, that there is nothing to undo.
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) {
            if (m_original >= 0) ::close(m_original);
            m_original = -1;
            GTEST_SKIP() << "cannot make a network namespace (run as root): " << std::strerror(errno);
        }
        // The loopback of a new namespace starts down; until it is up, nothing can connect to
        // 127.0.0.1.
        ASSERT_TRUE(RunToEnd({ "ip", "link", "set", "lo", "up" }));
        if (::access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is missing (apt-get install vsftpd)";
        // Called after the namespace change, because a socket belongs to the namespace in which it
        // is created and must be in the same one as the server.
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterFTPProtocols(ProtocolRegistry()));

        // The process id and the test's name keep the folders of parallel runs and of different
        // tests apart.
        dir = ::testing::TempDir() + "ftpc-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(RunToEnd({ "mkdir", "-p", dir + "/root/pub", dir + "/empty" }));
        // The modes are set explicitly so that the ftp account can enter the folders whatever the
        // umask. The root itself is not given to that account, as vsftpd refuses a writable
        // anonymous root; the tests upload below pub, which is.
        ASSERT_EQ(::chmod((dir + "/root").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        ASSERT_TRUE(RunToEnd({ "chown", "ftp", dir + "/root/pub" }));
        // background=NO keeps vsftpd as the process started here, so resetting its pointer
        // concerns the server itself. no_anon_password=NO makes the server ask for a password,
        // which the monitor test needs. Both pasv_enable and port_enable are on because the tests
        // use both kinds of data link.
        WriteFile(dir + "/vsftpd.conf",
            "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(kPort)
                + "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=NO\nanon_root=" + dir
                + "/root\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                  "anon_umask=022\nwrite_enable=YES\nlocal_enable=NO\npasv_enable=YES\nport_enable=YES\n"
                  "connect_from_port_20=NO\nisolate_network=NO\nisolate=NO\nseccomp_sandbox=NO\n"
                  "secure_chroot_dir="
                + dir + "/empty\nxferlog_enable=NO\n");
        vsftpd = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/sbin/vsftpd", dir + "/vsftpd.conf" });
        bool up = false;
        // The server is ready once it accepts a connection: up to 200 probes with 20 ms between
        // them, so about four seconds of waiting.
        for (int i = 0; i < 200 && !up; ++i) {
            TRawPeer probe;
            up = probe.Connect(kPort);
            if (!up) ::usleep(20000);
        }
        ASSERT_TRUE(up) << "vsftpd did not start: " << (vsftpd->Done() ? vsftpd->Output() : "");

        web = Add<TNodFolderWEB>(*root, "WEB");
        ASSERT_NE(web, nullptr);
        local = WebFolderCreate("Reports", *web);
        ASSERT_NE(local, nullptr);
        client = AddConnexion("FTPC", kProtocolFTP, TCnxKind::Customer, 0, kPort, "127.0.0.1");
        // Switched on before any action, since the tests read the exchange back through Monitor.
        client->SetMonitor(true);
    }
    void TearDown() override
    {
        if (m_original < 0) return;
        // The cap is not part of the fixture, so it would stay lowered for later tests after the
        // one that sets it to 50000.
        SetFtpDataMax(kFtpDataMax);
        // The order matters: the client side goes first, while its server still runs, then the
        // server, then the folder it served. The thread returns to its first namespace last, so
        // all of this happens in the test's own.
        TTcpipTest::TearDown();
        vsftpd.reset();
        (void)RunToEnd({ "rm", "-rf", dir });
        (void)::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
    }

    // Waits at most 500 * 10 ms, about five seconds. A command still running by then counts as
    // failed, like one with a non-zero exit code.
    static bool RunToEnd(std::vector<std::string> argv)
    {
        TPeerProcess process(std::move(argv));
        for (int i = 0; i < 500 && !process.Done(); ++i) ::usleep(10000);
        return process.Done() && process.ExitCode() == 0;
    }

    template <class T> T* Resource(std::string_view name, TNod& target, std::string_view peerRoot)
    {
        auto* resource = Add<T>(*root, name);
        EXPECT_NE(resource, nullptr);
        // Both links are set by path, so the connection and the target must already be in the
        // tree. Tests that need another login or an active link change the property afterwards,
        // before the action starts.
        SetAlias(*resource, TFtpRessProp::Connexion, *client);
        SetAlias(*resource, TFtpRessProp::HoteRoot, target);
        EXPECT_TRUE(resource->SetPropText(TFtpRessProp::Login, "anonymous"));
        EXPECT_TRUE(resource->SetPropText(TFtpRessProp::PSW, kPassword));
        EXPECT_TRUE(resource->SetPropText(TFtpRessProp::PeerRoot, peerRoot));
        return resource;
    }
    static void SetAlias(TNod& resource, std::int32_t id, TNod& target)
    {
        TNod* alias = resource.ChildById(id);
        ASSERT_NE(alias, nullptr);
        QodValue value;
        QodSetString(value, target.GetRootPath());
        ASSERT_TRUE(alias->SetValue(value));
        // Setting the text is not enough: the alias must resolve to that very node, or the
        // resource would act on something else.
        ASSERT_EQ(AliasFinalTarget(alias), &target);
    }
    static void Pulse(TNod& resource, std::int32_t id)
    {
        // On, then off again, so that the input is back at rest and the next pulse is a change
        // once more.
        for (bool on : { true, false }) {
            QodValue value;
            QodSetBool(value, on);
            ASSERT_TRUE(resource.ChildById(id)->SetValue(value));
        }
    }
    // Starts an action through its input and waits for its end.
    bool RunAction(TNodRessFTP& resource, std::int32_t input)
    {
        Pulse(resource, input);
        // No action right after the pulse means that it was refused at the start, which gives
        // false without waiting. A true result says just that the action ended; whether it worked
        // is read from Error.
        if (resource.Action() == TFtpAction::None) return false;
        return Until([&] { return resource.Action() == TFtpAction::None; }, 3000);
    }
    TNodWEBFile* File(TNod& folder, std::string_view name, std::string_view bytes)
    {
        TNodWEBFile* file = WebFileCreate(name, folder);
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            EXPECT_TRUE(file->SetBytes(AsBytes(bytes)));
        }
        return file;
    }
    std::string Monitor() const
    {
        std::string all;
        if (const TNetMonitor* monitor = client->NetMonitor()) all = monitor->ExportText();
        return all;
    }

    // An unusual text, so that finding it in the monitor can mean nothing but a leak.
    static constexpr const char* kPassword = "Hidden-Pw7";
    int m_original = -1;
    std::string dir;
    std::unique_ptr<TPeerProcess> vsftpd;
    TNodFolderWEB* web = nullptr;
    TNodWEBFolder* local = nullptr;
    TNodConnexionTCP* client = nullptr;
};

TEST_F(FtpClient, FolderSendsItsFilesPassivelyIntoARemoteFolderItMakes)
{
    (void)File(*local, "day.csv", "t;v\n1;2\n");
    (void)File(*local, "Weekly report.txt", std::string(300000, 'r') + "end");
    // The remote folder pub exists while out and deep do not, so the client has to create two
    // levels, one inside the other.
    auto* resource = Resource<TNodRessFTPFolder>("Send", *local, "pub/out/deep");
    ASSERT_TRUE(RunAction(*resource, TFtpRessProp::Send));
    EXPECT_EQ(resource->Error(), TStatus::Ok) << Monitor();
    EXPECT_EQ(resource->SessionStatus(), 0);
    EXPECT_EQ(ReadFile(dir + "/root/pub/out/deep/day.csv"), "t;v\n1;2\n");
    // Compared inside EXPECT_TRUE, so a mismatch does not print 300000 characters. The "end" at
    // the tail shows that the last piece arrived.
    EXPECT_TRUE(ReadFile(dir + "/root/pub/out/deep/Weekly report.txt") == std::string(300000, 'r') + "end");
    // rfind from position 0 is a test of the beginning of the text; what follows the bracket is
    // left open.
    EXPECT_EQ(resource->ValueText().rfind("Transfer successful (", 0), 0u) << resource->ValueText();

    // The password went to the server, never to the monitor.
    const std::string monitor = Monitor();
    // PASS must be there first: without it, the missing password would prove nothing, as no login
    // might have been recorded.
    EXPECT_NE(monitor.find("PASS"), std::string::npos) << monitor;
    EXPECT_EQ(monitor.find(kPassword), std::string::npos) << monitor;
    EXPECT_NE(monitor.find("MKD deep"), std::string::npos) << monitor;
}

TEST_F(FtpClient, FolderReceivesTheRemoteFilesActivelyAndSkipsFolders)
{
    ASSERT_TRUE(RunToEnd({ "mkdir", "-p", dir + "/root/pub/in/sub" }));
    WriteFile(dir + "/root/pub/in/alpha.txt", "first");
    WriteFile(dir + "/root/pub/in/zeta.bin", std::string(70000, 'z'));
    // A file inside a subfolder: neither the folder nor its content may appear locally, because a
    // receive takes the plain files of one level.
    WriteFile(dir + "/root/pub/in/sub/hidden.txt", "not fetched");
    (void)RunToEnd({ "chmod", "-R", "a+rX", dir + "/root/pub/in" });
    auto* resource = Resource<TNodRessFTPFolder>("Receive", *local, "pub/in");
    ASSERT_TRUE(resource->SetPropBool(TFtpRessProp::Active, true));
    ASSERT_TRUE(RunAction(*resource, TFtpRessProp::Receiv));
    EXPECT_EQ(resource->Error(), TStatus::Ok) << Monitor();
    // PORT writes the address with commas, followed by two numbers for the port, which vary and
    // are not compared.
    EXPECT_NE(Monitor().find("PORT 127,0,0,1,"), std::string::npos) << Monitor();
    EXPECT_EQ(Bytes(WebFileFind("alpha.txt", *local)), "first");
    EXPECT_TRUE(Bytes(WebFileFind("zeta.bin", *local)) == std::string(70000, 'z'));
    EXPECT_EQ(WebFileFind("sub", *local), nullptr);
    EXPECT_EQ(WebFileFind("hidden.txt", *local), nullptr);
}

TEST_F(FtpClient, SetSendsItsMembersAndReloadsThemFromTheServer)
{
    // The two files sit in different folders, WEB and Reports, so the set and not a folder decides
    // what is sent; both land side by side in pub.
    TNodWEBFile* one = File(*web, "one.txt", "version 1");
    TNodWEBFile* two = File(*local, "two.txt", "second 1");
    auto* set = Add<TNodSet>(*root, "Files");
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->Add(one));
    ASSERT_TRUE(set->Add(two));
    auto* resource = Resource<TNodRessFTPSet>("Publish", *set, "pub");
    ASSERT_TRUE(RunAction(*resource, TFtpRessProp::Send));
    EXPECT_EQ(resource->Error(), TStatus::Ok) << Monitor();
    EXPECT_EQ(ReadFile(dir + "/root/pub/one.txt"), "version 1");
    EXPECT_EQ(ReadFile(dir + "/root/pub/two.txt"), "second 1");

    // A folder resource on the same files reloads them in place (passive links).
    WriteFile(dir + "/root/pub/two.txt", "second 2 from the server");
    auto* folder = Resource<TNodRessFTPFolder>("Reload", *local, "/pub");
    ASSERT_TRUE(RunAction(*folder, TFtpRessProp::Refresh));
    EXPECT_EQ(folder->Error(), TStatus::Ok) << Monitor();
    // The same node is read again through the old pointer: a reload replaces the content and keeps
    // the node. The other file lies outside Reports, so this resource does not touch it.
    EXPECT_EQ(Bytes(two), "second 2 from the server");
    EXPECT_EQ(Bytes(one), "version 1");
}

TEST_F(FtpClient, APasswordIsNeitherSentNorReloaded)
{
    TWebContext webContext;
    auto* users = Add<TNodFolderUser>(*root, "User");
    ASSERT_NE(users, nullptr);
    TNodUser* admin = users->AdminUser();
    admin->SetPassword("Adm1nPw");
    TNod* password = admin->ChildById(TUserProp::PSW);
    ASSERT_NE(password, nullptr);
    TNodWEBFile* one = File(*web, "one.txt", "version 1");
    auto* set = Add<TNodSet>(*root, "Files");
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->Add(one));
    // The password node is a member like the file, so leaving it out is the work of the resource
    // and not of the set.
    ASSERT_TRUE(set->Add(password));
    auto* resource = Resource<TNodRessFTPSet>("Publish", *set, "pub");
    ASSERT_TRUE(RunAction(*resource, TFtpRessProp::Send));
    // The status is still Ok: a member that may not be sent is passed over and does not fail the
    // transfer of the others.
    EXPECT_EQ(resource->Error(), TStatus::Ok) << Monitor();
    EXPECT_EQ(ReadFile(dir + "/root/pub/one.txt"), "version 1");
    // Opening the file is the test here, because ReadFile gives the same empty text for a missing
    // file and an empty one.
    EXPECT_FALSE(std::ifstream(dir + "/root/pub/PSW").good());
    EXPECT_EQ(Monitor().find("Adm1nPw"), std::string::npos);

    // A reload of the account's folder from the server leaves the password as it is.
    WriteFile(dir + "/root/pub/PSW", "FromServer");
    (void)RunToEnd({ "chmod", "a+r", dir + "/root/pub/PSW" });
    auto* reload = Resource<TNodRessFTPFolder>("Reload", *admin, "/pub");
    (void)RunAction(*reload, TFtpRessProp::Refresh);
    // The result of the reload is not checked; what counts is the account afterwards. The old
    // password must still log in and the one from the server must not, which covers both a changed
    // and an added password.
    EXPECT_NE(users->FindLogin("Admin", "Adm1nPw"), nullptr);
    EXPECT_EQ(users->FindLogin("Admin", "FromServer"), nullptr);
}

TEST_F(FtpClient, ARefusedLoginAnEmptyFolderAndTheDownloadCap)
{
    // An empty local folder has nothing to send: the action does not start.
    auto* resource = Resource<TNodRessFTPFolder>("Res", *local, "pub");
    Pulse(*resource, TFtpRessProp::Send);
    // Read directly after the pulse, with no wait: an action with nothing to send never leaves
    // None.
    EXPECT_EQ(resource->Action(), TFtpAction::None);

    (void)File(*local, "a.txt", "a");
    // The server has local_enable=NO, so any name but the anonymous ones is refused at login.
    ASSERT_TRUE(resource->SetPropText(TFtpRessProp::Login, "somebody"));
    ASSERT_TRUE(RunAction(*resource, TFtpRessProp::Send));
    EXPECT_EQ(resource->Error(), TStatus::Refused) << Monitor();
    EXPECT_EQ(resource->ValueText(), "Transfer failure: Refused");

    // A download over the cap is aborted and stores nothing.
    ASSERT_TRUE(resource->SetPropText(TFtpRessProp::Login, "anonymous"));
    WriteFile(dir + "/root/pub/big.bin", std::string(3000000, 'b'));
    ASSERT_EQ(::chmod((dir + "/root/pub/big.bin").c_str(), 0644), 0);
    // Set before the action starts and far below the 3000000 bytes of the file, so the limit is
    // passed in the middle of the transfer.
    SetFtpDataMax(50000);
    ASSERT_TRUE(RunAction(*resource, TFtpRessProp::Receiv));
    EXPECT_EQ(resource->Error(), TStatus::TooBig) << Monitor();
    // The part already received must not become a node, or a cut file would look like a complete
    // one.
    EXPECT_EQ(WebFileFind("big.bin", *local), nullptr);
    // The session still ended in order.
    EXPECT_NE(Monitor().find("QUIT"), std::string::npos) << Monitor();
}
