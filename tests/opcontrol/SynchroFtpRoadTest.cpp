// An FTP master on the control's own connection and FTP client, against vsftpd in a network namespace of the
// test's own (active mode): one file fetched whole through the step table, and the polling deadline armed
// again at the session's close.

#include "OpNetRig.h"
#include "SynchroFixtures.h"
#include "opcontrol/NetTCPNodes.h"
#include "platform/loop/LoopClock.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace corvane;
using synchro_test::TTestItem;

// Runs a helper command and waits at most about 5 seconds (500 polls of 10 ms). A command still
// running by then counts as failed, just like a non-zero exit code.
bool RunToEnd(std::vector<std::string> argv)
{
    TPeerProcess process(std::move(argv));
    for (int i = 0; i < 500 && !process.Done(); ++i) ::usleep(10000);
    return process.Done() && process.ExitCode() == 0;
}

// Puts client and server in a private network namespace, so the fixed port cannot clash with
// anything on the host. The rig supplies the tree, the clock and the pumping.
class SynchroFtpRoadTest : public ::testing::Test, protected TOpNetRig {
protected:
    static constexpr std::uint16_t kPort = 2121;

    void SetUp() override
    {
        // Keeps a handle on the namespace the test started in; TearDown needs it to go back.
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) {
            if (m_original >= 0) ::close(m_original);
            // gtest calls TearDown after a skip too; -1 tells it that there is no namespace to
            // leave and nothing to remove.
            m_original = -1;
            GTEST_SKIP() << "cannot make a network namespace (run as root)";
        }
        ASSERT_TRUE(RunToEnd({ "ip", "link", "set", "lo", "up" }));
        if (::access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is missing (apt-get install vsftpd)";
        m_dir = ::testing::TempDir() + "opsync-ftp-" + std::to_string(::getpid());
        ASSERT_TRUE(RunToEnd({ "mkdir", "-p", m_dir + "/root/pub/Trace", m_dir + "/empty" }));
        // Set explicitly, whatever the umask: anonymous sessions run under another account, which
        // must be able to enter these folders.
        ASSERT_EQ(::chmod((m_dir + "/root").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        // The pattern holds zero bytes, CR and LF, so a text-mode conversion would change it. Its
        // period of 253 does not divide the usual block sizes, so a lost or repeated block shows
        // as well.
        for (int i = 0; i < 100000; ++i) m_file += static_cast<char>(i % 253);
        std::ofstream(m_dir + "/root/pub/Trace/Temp.TRA", std::ios::binary) << m_file;
        // Passive mode is off and PORT is on, so a transfer succeeds only if the client listens
        // and the server connects back. background=NO keeps vsftpd in the foreground, as the
        // process held by m_vsftpd.
        std::ofstream(m_dir + "/vsftpd.conf")
            << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << kPort
            << "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=NO\nanon_root=" << m_dir
            << "/root\nlocal_enable=NO\npasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\n"
               "isolate_network=NO\nisolate=NO\nseccomp_sandbox=NO\nsecure_chroot_dir="
            << m_dir << "/empty\nxferlog_enable=NO\n";
        m_vsftpd
            = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/sbin/vsftpd", m_dir + "/vsftpd.conf" });
        bool up = false;
        // A started process is not yet a listening one, so real connections are tried, up to 200
        // times, until one is accepted.
        for (int i = 0; i < 200 && !up; ++i) {
            up = RunToEnd({ "/usr/bin/python3", "-c",
                "import socket; socket.create_connection(('127.0.0.1', " + std::to_string(kPort) + "), 1).close()" });
            if (!up) ::usleep(20000);
        }
        ASSERT_TRUE(up) << "vsftpd did not start";

        // Built only now, after the switch of namespace, because a socket belongs to the namespace
        // it was created in.
        Build();
        TNod* folder = TNod::Create(TNodFolderSynchro::StaticClass(), "Syncro", *root);
        master = static_cast<TNodSynchroMaster*>(TNod::Create(TNodSynchroMaster::StaticClass(), "SyncM1", *folder));
        item = static_cast<TTestItem*>(TNod::Create(TTestItem::StaticClass(), "SyncF1", *master));
        // Set before the first pass; the test item is a trace by default, and a trace is not
        // fetched as a whole file.
        item->kind = TSynchroKind::FullFile;
        (void)item->SetPropText(TNodSynchro::kFile, "Temp.TRA");
        (void)item->SetPropText(TNodSynchro::kSrcPath, "Trace/");
        root->Run();
    }
    void TearDown() override
    {
        // The tree goes first, while its server still runs; then the server stops, and only then
        // are its files removed and the old namespace restored.
        root.reset();
        if (m_original < 0) return;
        m_vsftpd.reset();
        (void)RunToEnd({ "rm", "-rf", m_dir });
        (void)::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
    }

    int m_original = -1;
    std::string m_dir;
    std::string m_file;
    std::unique_ptr<TPeerProcess> m_vsftpd;
    TNodSynchroMaster* master = nullptr;
    TTestItem* item = nullptr;
};

TEST_F(SynchroFtpRoadTest, AFileIsFetchedWholeInActiveModeAndPollingIsArmedAgain)
{
    master->SetProtocol(kProtocolFTP);
    (void)master->SetPropText(TNodSynchroMaster::kAddIP, "127.0.0.1");
    (void)master->SetPropLong(TNodSynchroMaster::kPort, kPort);
    (void)master->SetPropText(TNodSynchroMaster::kUser, "anonymous");
    (void)master->SetPropText(TNodSynchroMaster::kPSW, "guest@");
    (void)master->SetPropText(TNodSynchroMaster::kSrcPath, "/pub/");
    (void)master->SetPropLong(TNodSynchroMaster::kPooling, 600);
    ASSERT_EQ(item->RequestRun(), 0);
    auto* cnx = master->ChildByName("Cnx")->As<TNodConnexionTCP>();
    // The item's data arrives from TransferDone, which also makes the local size equal to the
    // remote one. The item is then no longer due and the master can become idle.
    ASSERT_TRUE(PumpUntil([&] { return !master->Busy() && !item->data.empty(); }))
        << cnx->FtpTrace() << " status " << cnx->Status() << " failed " << item->failed;
    ASSERT_TRUE(PumpUntil([&] { return !master->Busy(); }));
    // The test never sets this size; it has to come from the server.
    EXPECT_EQ(item->remoteSize, 100000);
    ASSERT_EQ(item->data.size(), 1U);
    // Compared inside EXPECT_TRUE so that a mismatch prints the received size and not 100000 bytes
    // of binary.
    EXPECT_TRUE(item->data[0] == m_file) << item->data[0].size();
    EXPECT_FALSE(master->LastFailed());
    EXPECT_EQ(master->PollDeadline(), clock.Now() + 600 - 0) << "armed at the session's close";
    EXPECT_FALSE(master->GetBool()) << "a session past its first steps ends with the master switched off";
}

} // namespace
