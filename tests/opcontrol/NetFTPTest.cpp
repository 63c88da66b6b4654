// The control's FTP client: the reply reader (multi-line and cut replies, bounds), a scripted python server
// on loopback (login masked in the trace, the owner's steps with their results, a data link from a stranger
// refused, a stall ending on the test clock), and vsftpd in a network namespace of the test's own (active
// RETR, LIST and STOR of real files).

#include "opcontrol/NetFTP.h"

#include "OpNetRig.h"
#include "opcontrol/NetHTTP.h"
#include "platform/loop/LoopClock.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

// Feeds the reply reader by hand, then runs whole FTP sessions in which a TScript is the owner:
// the client logs in, asks the script for one command a step, tells it the result of the last one,
// and reports the close. The test thread must pump the event loop and the network itself, or the
// client does not move on. Downloads and listings end in the client's TmpData, and uploads are
// read from it. One fixture serves the scripted server and vsftpd; the last test builds its own
// client against a running program.
TEST(FtpReplyReaderTest, Replies)
{
    struct TCase {
        const char* name;
        std::vector<std::string> pieces;
        bool sound;
        std::vector<int> codes;
        std::string lastText;
    };
    // A reply that opens with 220- runs until a line that begins with 220 and a space; in the
    // third row the line with a leading blank does not end it. Lines are joined by LF with their
    // CR LF removed. In the second row CR and LF come in different pieces.
    const TCase cases[] = {
        { "one line", { "220 Ready\r\n" }, true, { 220 }, "220 Ready" },
        { "cut anywhere", { "2", "20 Re", "ady\r", "\n331 Pass", "word\r\n" }, true, { 220, 331 }, "331 Password" },
        { "multi-line is one reply", { "220-Welcome\r\n220-to\r\n 220 is not the end\r\n220 Ready\r\n" }, true, { 220 },
            "220-Welcome\n220-to\n 220 is not the end\n220 Ready" },
        { "multi-line cut in pieces", { "211-Fea", "tures:\r\n SIZE\r", "\n211 E", "nd\r\n" }, true, { 211 },
            "211-Features:\n SIZE\n211 End" },
        { "bare LF lines", { "200 ok\n226 done\n" }, true, { 200, 226 }, "226 done" },
        { "a line without a code", { "hello\r\n" }, false, {}, "" },
        { "a line above its cap", { std::string(TFtpReplyReader::kLineCap + 1, '2') }, false, {}, "" },
        { "an incomplete line waits", { "220 Rea" }, true, {}, "" },
    };
    for (const TCase& c : cases) {
        TFtpReplyReader reader;
        bool sound = true;
        // Feed stands before the && so that later pieces are fed even after a refusal, and one
        // refusal keeps the result false.
        for (const std::string& piece : c.pieces) sound = reader.Feed(piece) && sound;
        EXPECT_EQ(sound, c.sound) << c.name;
        std::vector<int> codes;
        std::string last;
        while (reader.HasReply()) {
            const TFtpReply reply = reader.Take();
            codes.push_back(reply.code);
            last = reply.text;
        }
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(last, c.lastText) << c.name;
    }
    TFtpReplyReader endless;
    bool sound = endless.Feed("150-x\r\n");
    // 2000 lines of 102 bytes are about 200 KB; the bound must be met before that.
    for (int i = 0; i < 2000 && sound; ++i) sound = endless.Feed(std::string(100, 'y') + "\r\n");
    EXPECT_FALSE(sound) << "a multi-line reply that never ends is bounded";
}

TEST(FtpPortTest, PortZeroMeansTheProtocolsPort)
{
    EXPECT_EQ(ClientPortOrDefault(0, kProtocolHTTP), 80);
    EXPECT_EQ(ClientPortOrDefault(0, kProtocolFTP), 21);
    EXPECT_EQ(ClientPortOrDefault(2121, kProtocolFTP), 2121);
}

// The owner of a session: a list of commands, one per step, and what each step saw.
struct TScript {
    struct TCommand {
        TFtpCommand command;
        std::string argument;
    };
    std::vector<TCommand> commands;
    std::vector<int> results; // the result each step was given
    std::vector<std::string> sizes;
    int closed = -1;
    bool opened = false;

    // The lambdas hold a pointer to the script, which must stay in place until the session has
    // closed.
    TFtpClient::TEvents Events()
    {
        return {
            .onOpened = [this] { opened = true; },
            .onStep =
                [this](TFtpStep& step) {
                    // Noted before the command is chosen, so the list starts with the result of
                    // the login and has one entry more than there are commands.
                    results.push_back(step.result);
                    sizes.push_back(step.sizeArgument);
                    // The client keeps the step number between calls, and the script moves it on;
                    // SIZE at index 3 is therefore answered in sizes[4].
                    const std::size_t i = static_cast<std::size_t>(step.step);
                    if (i >= commands.size()) {
                        step.command = TFtpCommand::QUIT;
                        return;
                    }
                    step.command = commands[i].command;
                    step.argument = commands[i].argument;
                    ++step.step;
                },
            .onClosed = [this](int reason) { closed = reason; },
        };
    }
};

class FtpClientPeerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_net.OpenMedia(true), kNetOk); }

    // Real time bounds the wait, so a hanging peer fails the test instead of blocking it. The
    // condition is looked at before the first turn, and the test clock follows real time after
    // each one, so the client's own time-outs can run out too.
    template <class F> bool PumpUntil(F&& done, int seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            m_loop.RunOnce(10);
            m_net.Cycle();
            m_clock.Follow();
        }
        return true;
    }
    // n counts from 1. The wait also ends when the peer has gone, so a script that dies early does
    // not hold the test for 20 s. If the output is 5000 and USER x on two lines, n = 2 starts the
    // search at position 5 and gives USER x.
    std::string Line(TPeerProcess& peer, int n)
    {
        const auto count = [&] { return static_cast<int>(std::ranges::count(peer.Output(), '\n')); };
        EXPECT_TRUE(PumpUntil([&] { return peer.Done() || count() >= n; })) << peer.Output();
        std::size_t start = 0;
        for (int i = 1; i < n; ++i) start = peer.Output().find('\n', start) + 1;
        return peer.Output().substr(start, peer.Output().find('\n', start) - start);
    }
    static TParamRecord Record(std::uint16_t port, std::string_view login, std::string_view password)
    {
        TParamRecord record = RecordBuild(kNetClassEthernet, kProtocolFTP, login, kModeClient, 0, "", password);
        record.address = kIpv4Loopback;
        record.remotePort = port;
        return record;
    }
    std::string TraceText() const
    {
        std::string all;
        for (const std::string& line : m_client.Trace()) all += line + "\n";
        return all;
    }

    // Each later member is built on the one before it, so this order also makes the client go
    // first and the clock last.
    TTestClock m_clock;
    TEventLoop m_loop { m_clock };
    TNetTCP m_net { m_loop };
    TFtpClient m_client { m_net };
};

// A scripted server: cut and multi-line replies, a data link first from a stranger address (127.0.0.2),
// then from its own; prints what it read, one command a line.
const char* const kScriptedServer = R"(
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
f = c.makefile("rb")
def send(b):
    for i in range(0, len(b), 5):
        c.sendall(b[i:i+5]); time.sleep(0.001)
send(b"220-Welcome\r\n220-\r\n220 Ready\r\n")
port = None
while True:
    line = f.readline()
    if not line: break
    cmd = line.decode().strip()
    print(cmd, flush=True)
    if cmd.startswith("USER"): send(("331 Password please, " + cmd[5:] + "\r\n").encode())
    elif cmd.startswith("PASS"): send(b"230 Logged in\r\n")
    elif cmd.startswith("CWD /stall"): pass
    elif cmd.startswith("CWD /missing"): send(b"550 No such folder\r\n")
    elif cmd.startswith("CWD"): send(b"250 OK\r\n")
    elif cmd.startswith("SIZE"): send(b"213 1234\r\n")
    elif cmd.startswith("PORT"):
        n = [int(x) for x in cmd[5:].split(",")]
        port = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
        send(b"200 PORT ok\r\n")
    elif cmd.startswith("RETR"):
        send(b"150 Opening\r\n")
        stranger = socket.socket(); stranger.bind(("127.0.0.2", 0))
        try:
            stranger.connect(port)
            stranger.settimeout(5)
            got = stranger.recv(10)
            print("stranger got %r" % got, flush=True)
        except Exception as e:
            print("stranger refused", flush=True)
        d = socket.create_connection(port)
        d.sendall(b"A" * 100000); d.close()
        send(b"226 Done\r\n")
    elif cmd.startswith("QUIT"):
        send(b"221 Bye\r\n"); break
    else: send(b"500 Unknown\r\n")
)";

TEST_F(FtpClientPeerTest, StepsWithTheirResultsAndADataLinkOnlyFromTheServer)
{
    TPeerProcess peer({ "/usr/bin/python3", "-c", kScriptedServer });
    // The server binds port 0, so the system picks a free one and the first line tells which.
    const auto port = static_cast<std::uint16_t>(std::stoi(Line(peer, 1)));
    TScript script;
    script.commands = { { TFtpCommand::CWD, "/missing" }, { TFtpCommand::Nothing, "" }, { TFtpCommand::CWD, "/pub" },
        { TFtpCommand::SIZE, "a.bin" }, { TFtpCommand::PORT, "" }, { TFtpCommand::RETR, "a.bin" } };
    ASSERT_EQ(m_client.Start(Record(port, "oper", "Hidden-Pw7"), script.Events()), kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return script.closed >= 0; })) << TraceText();
    EXPECT_TRUE(script.opened);
    EXPECT_EQ(script.closed, kNetEnd) << TraceText();
    // Login, failed CWD, the failure seen again by the step of nothing, CWD, SIZE, PORT, RETR, then QUIT.
    EXPECT_EQ(script.results, (std::vector<int> { 0, 2, 2, 0, 0, 0, 0 }));
    EXPECT_EQ(script.sizes.at(4), "1234") << "SIZE answers in the size argument";
    EXPECT_EQ(m_client.TmpData(), std::string(100000, 'A'));
    ASSERT_TRUE(peer.WaitDone(10));
    // The step of nothing sends no line: CWD /pub follows CWD /missing directly. The text stops
    // after the address because the two port numbers differ from run to run.
    EXPECT_NE(peer.Output().find("USER oper\nPASS Hidden-Pw7\nCWD /missing\nCWD /pub\nSIZE a.bin\nPORT 127,0,0,1,"),
        std::string::npos)
        << peer.Output();
    EXPECT_EQ(peer.Output().find("stranger got b'\\x"), std::string::npos) << "the stranger reads nothing";
    const std::string trace = TraceText();
    EXPECT_EQ(trace.find("Hidden-Pw7"), std::string::npos) << trace;
    // The scripted server repeats the login in its 331 reply, so the received lines have to be
    // masked as well as the sent ones.
    EXPECT_EQ(trace.find("oper"), std::string::npos) << trace;
    EXPECT_NE(trace.find("> PASS ********"), std::string::npos) << trace;
    EXPECT_NE(trace.find("data link refused from 127.0.0.2"), std::string::npos) << trace;
}

TEST_F(FtpClientPeerTest, AServerThatStallsEndsByTheTimeOutOfTheTestClock)
{
    TPeerProcess peer({ "/usr/bin/python3", "-c", kScriptedServer });
    const auto port = static_cast<std::uint16_t>(std::stoi(Line(peer, 1)));
    TScript script;
    // TYPE is refused by this server (500); an argument that would add a command line is refused without
    // being sent; then the server stalls.
    script.commands
        = { { TFtpCommand::TYPE, "I" }, { TFtpCommand::CWD, "a\r\nDELE b" }, { TFtpCommand::CWD, "/stall" } };
    ASSERT_EQ(m_client.Start(Record(port, "oper", "pw"), script.Events()), kNetWait);
    // Seeing the command at the server makes sure that the client is now waiting for a reply; a
    // peer that has ended would mean a lost link, not a stall.
    ASSERT_TRUE(PumpUntil([&] { return !peer.Done() && peer.Output().find("CWD /stall") != std::string::npos; }))
        << TraceText();
    // Login 0, then TYPE answered by 500, then the argument with a line break; CWD /stall has no
    // result yet.
    EXPECT_EQ(script.results, (std::vector<int> { 0, 2, 2 }));
    EXPECT_EQ(peer.Output().find("DELE"), std::string::npos);
    const std::uint64_t passes = m_loop.PassCount();
    // The clock is moved by hand from here. Stopping 1000 ms early leaves room for what the pump
    // had already added since the command went out; 1100 ms more is past the limit.
    m_clock.ms += TFtpClient::kTimeOutMs - 1000;
    m_loop.RunOnce(20);
    EXPECT_EQ(script.closed, -1);
    m_clock.ms += 1100;
    m_loop.RunOnce(20);
    EXPECT_EQ(script.closed, kNetTimeOut);
    EXPECT_LT(m_loop.PassCount() - passes, 10U) << "waiting is not a busy loop";
}

// ---- vsftpd ----

bool RunToEnd(std::vector<std::string> argv)
{
    // Waits up to 500 times 10 ms, about 5 s; a program still running then, or one with an exit
    // code other than 0, counts as failed.
    TPeerProcess process(std::move(argv));
    for (int i = 0; i < 500 && !process.Done(); ++i) ::usleep(10000);
    return process.Done() && process.ExitCode() == 0;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next step opens it.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class FtpClientVsftpdTest : public FtpClientPeerTest {
protected:
    static constexpr std::uint16_t kPort = 2121;

    void SetUp() override
    {
        // A network of the test's own: vsftpd on its port meets no one else.
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        // unshare moves this thread to a new network, and children started later inherit it. The
        // descriptor of the first network is the way back for TearDown, which runs after a skip
        // too.
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) {
            if (m_original >= 0) ::close(m_original);
            m_original = -1;
            GTEST_SKIP() << "cannot make a network namespace (run as root)";
        }
        // Loopback is down in a new network namespace.
        ASSERT_TRUE(RunToEnd({ "ip", "link", "set", "lo", "up" }));
        if (::access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is missing (apt-get install vsftpd)";
        // The media are opened after the move, since a socket belongs to the network in which it
        // was made.
        FtpClientPeerTest::SetUp();
        m_dir = ::testing::TempDir() + "opftp-" + std::to_string(::getpid());
        ASSERT_TRUE(RunToEnd({ "mkdir", "-p", m_dir + "/root/pub/Trace", m_dir + "/empty" }));
        // mkdir obeys the umask, so the modes are set outright: the ftp user must be able to enter
        // the folders but not write in the anonymous root, which vsftpd refuses to serve if
        // writable. Uploads go to pub, which is given to that user.
        ASSERT_EQ(::chmod((m_dir + "/root").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        ASSERT_TRUE(RunToEnd({ "chown", "-R", "ftp", m_dir + "/root/pub" }));
        std::string file;
        // A period of 251 makes a wrong offset visible: byte 1000 is 247, not 0 as at the start.
        for (int i = 0; i < 300000; ++i) file += static_cast<char>(i % 251);
        WriteFile(m_dir + "/root/pub/Trace/Temp.TRA", file);
        // background=NO keeps the server a child of this test, and pasv_enable=NO leaves active
        // mode as the one way to open a data link.
        WriteFile(m_dir + "/vsftpd.conf",
            "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(kPort)
                + "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=NO\nanon_root=" + m_dir
                + "/root\nanon_upload_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nwrite_enable=YES\n"
                  "local_enable=NO\npasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\nisolate_network=NO\n"
                  "isolate=NO\nseccomp_sandbox=NO\nsecure_chroot_dir="
                + m_dir + "/empty\nxferlog_enable=NO\n");
        m_vsftpd
            = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/sbin/vsftpd", m_dir + "/vsftpd.conf" });
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            up = RunToEnd({ "/usr/bin/python3", "-c",
                "import socket; socket.create_connection(('127.0.0.1', " + std::to_string(kPort) + "), 1).close()" });
            if (!up) ::usleep(20000);
        }
        ASSERT_TRUE(up) << "vsftpd did not start";
        m_file = file;
    }
    void TearDown() override
    {
        if (m_original < 0) return;
        // The server ends before its folder is deleted and its network is left.
        m_vsftpd.reset();
        (void)RunToEnd({ "rm", "-rf", m_dir });
        (void)::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
    }

    int m_original = -1;
    std::string m_dir;
    std::string m_file;
    std::unique_ptr<TPeerProcess> m_vsftpd;
};

TEST_F(FtpClientVsftpdTest, RetrieveListAndStoreInActiveMode)
{
    TScript script;
    // REST stands right before RETR because the offset applies to the transfer that follows it.
    script.commands
        = { { TFtpCommand::CWD, "/pub/Trace" }, { TFtpCommand::TYPE, "I" }, { TFtpCommand::SIZE, "Temp.TRA" },
              { TFtpCommand::PORT, "" }, { TFtpCommand::REST, "1000" }, { TFtpCommand::RETR, "Temp.TRA" } };
    ASSERT_EQ(m_client.Start(Record(kPort, "anonymous", "guest@"), script.Events()), kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return script.closed >= 0; })) << TraceText();
    EXPECT_EQ(script.closed, kNetEnd) << TraceText();
    EXPECT_EQ(script.results, (std::vector<int> { 0, 0, 0, 0, 0, 0, 0 })) << TraceText();
    EXPECT_EQ(script.sizes.at(3), "300000");
    // A plain comparison, so a failure prints the size and not 299,000 bytes.
    EXPECT_TRUE(m_client.TmpData() == m_file.substr(1000)) << "from the restart offset, " << m_client.TmpData().size();

    TScript listing;
    listing.commands = { { TFtpCommand::CWD, "/pub/Trace" }, { TFtpCommand::PORT, "" }, { TFtpCommand::LIST, "" } };
    // The client is used again once the session before it has closed; TmpData then holds the
    // listing.
    ASSERT_EQ(m_client.Start(Record(kPort, "anonymous", "guest@"), listing.Events()), kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return listing.closed >= 0; })) << TraceText();
    EXPECT_EQ(listing.closed, kNetEnd);
    EXPECT_NE(m_client.TmpData().find(" 300000 "), std::string::npos) << m_client.TmpData();
    EXPECT_NE(m_client.TmpData().find("Temp.TRA"), std::string::npos) << m_client.TmpData();

    TScript upload;
    upload.commands = { { TFtpCommand::CWD, "/pub" }, { TFtpCommand::TYPE, "I" }, { TFtpCommand::PORT, "" },
        { TFtpCommand::STOR, "Up.bin" } };
    // STOR sends what TmpData holds, so it is filled before the session starts.
    m_client.TmpData() = std::string(200000, 'u') + "end";
    ASSERT_EQ(m_client.Start(Record(kPort, "anonymous", "guest@"), upload.Events()), kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return upload.closed >= 0; })) << TraceText();
    EXPECT_EQ(upload.closed, kNetEnd) << TraceText();
    EXPECT_EQ(upload.results.back(), 0) << TraceText();
    EXPECT_TRUE(ReadFile(m_dir + "/root/pub/Up.bin") == std::string(200000, 'u') + "end");
}

// The road against the real program (tests/opcontrol/http_road.py runs this suite with DORVAN_FTP_ROAD set to
// "<port> <login> <password> <output folder>"): the parameter file fetched from the program's FTP server in active
// mode, written to the output folder for the script to compare.
TEST(FtpRoad, FetchAParameterFileInActiveMode)
{
    const char* const road = std::getenv("DORVAN_FTP_ROAD");
    if (road == nullptr) GTEST_SKIP() << "run by tests/opcontrol/http_road.py";
    std::istringstream words(road);
    int port = 0;
    std::string login;
    std::string password;
    std::string out;
    words >> port >> login >> password >> out;
    // The folder is read last: if an earlier word is missing or the port is no number, it stays
    // empty.
    ASSERT_FALSE(out.empty()) << road;
    // The platform clock, since a real server is waited for and nothing here moves the time by
    // hand.
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TNetTCP net { loop };
    ASSERT_EQ(net.OpenMedia(true), kNetOk);
    TFtpClient client { net };
    TScript script;
    script.commands = { { TFtpCommand::CWD, "/WEB/ActiveX/Param" }, { TFtpCommand::TYPE, "I" },
        { TFtpCommand::SIZE, "Road.QOD" }, { TFtpCommand::PORT, "" }, { TFtpCommand::RETR, "Road.QOD" } };
    TParamRecord record = RecordBuild(kNetClassEthernet, kProtocolFTP, login, kModeClient, 0, "", password);
    record.address = kIpv4Loopback;
    record.remotePort = static_cast<std::uint16_t>(port);
    ASSERT_EQ(client.Start(record, script.Events()), kNetWait);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (script.closed < 0 && std::chrono::steady_clock::now() < end) {
        loop.RunOnce(10);
        net.Cycle();
    }
    std::string trace;
    for (const std::string& line : client.Trace()) trace += line + "\n";
    EXPECT_EQ(script.closed, kNetEnd) << trace;
    // The login and five commands; SIZE is the third, so its answer is in sizes[3].
    EXPECT_EQ(script.results, (std::vector<int> { 0, 0, 0, 0, 0, 0 })) << trace;
    EXPECT_EQ(trace.find(password), std::string::npos) << trace;
    std::ofstream(out + "/ftp-size.txt") << script.sizes.at(3);
    std::ofstream(out + "/ftp-file.bin", std::ios::binary) << client.TmpData();
}

} // namespace
} // namespace corvane
