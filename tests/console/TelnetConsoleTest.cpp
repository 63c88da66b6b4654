// The TELNET console on the socket network, against real peers on 127.0.0.1: a python3 client that
// speaks TELNET (negotiation, CR LF and CR NUL), socat as a plain TCP client, and clients that send
// garbage, flood or never read.

#include "clients/Ress_ScriptPOP3.h"
#include "comm/NodSecret.h"
#include "console/Mess_Monitor.h"
#include "ipnet/TcpipFixtures.h"
#include "line/Net_U.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A TELNET client: answers the server's WILL with DO, strips negotiation, reads up to markers.
constexpr std::string_view kPythonClient = R"PY(
import socket, sys, time
PORT = int(sys.argv[1]) if len(sys.argv) > 1 else 0
class T:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buf = b""
        self.neg = []
        self.pending = b""
    def feed(self, chunk):
        data = self.pending + chunk
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 255:
                if i + 1 >= len(data):
                    self.pending = data[i:]
                    break
                v = data[i + 1]
                if v == 255:
                    self.buf += b"\xff"; i += 2; continue
                if v in (251, 252, 253, 254):
                    if i + 2 >= len(data):
                        self.pending = data[i:]
                        break
                    o = data[i + 2]
                    self.neg.append((v, o))
                    if v == 251:
                        self.s.sendall(bytes([255, 253, o]))
                    i += 3; continue
                i += 2; continue
            self.buf += bytes([b]); i += 1
    def until(self, marker, limit=30):
        deadline = time.time() + limit
        while marker not in self.buf:
            if time.time() > deadline:
                sys.exit("timeout waiting for %r, got %r" % (marker, self.buf[-400:]))
            chunk = self.s.recv(65536)
            if not chunk:
                sys.exit("closed waiting for %r, got %r" % (marker, self.buf[-400:]))
            self.feed(chunk)
        i = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:i], self.buf[i:]
        return out
    def send(self, data):
        self.s.sendall(data)
    def command(self, line):
        self.send(line + b"\r\n")
        return self.until(b"\r\n\n>>")
)PY";

// The text is run as one Python program: the client class first, then the body at module level, so
// a body has to start in the first column. The PORT line added between them replaces the value the
// client text took from the command line, which is 0 when no argument is given.
std::string Script(std::string_view body, std::uint16_t port)
{
    return std::string(kPythonClient) + "PORT = " + std::to_string(port) + "\n" + std::string(body);
}

// Lines end in CR LF except the password, which ends in CR NUL, so both forms of the Enter key are
// covered. Mode HEXA is set first because MW takes its bytes as hexadecimal: 41 FF 42 read back as
// text is "A_B", the unprintable FF showing as an underscore. Of the 1000 letters sent in one line
// the answer repeats 255, and the four control characters before them do not count. The printed
// IDLE tells the test that it may move the clock; the next "Login: " then has to arrive on the
// same connection.
constexpr std::string_view kSessionBody = R"PY(
t = T(PORT)
banner = t.until(b"Login: ")
assert b"MONITOR v3.1.0" in banner, banner
assert (251, 1) in t.neg and (251, 3) in t.neg, t.neg
t.send(b"admin\r\n")
t.until(b"Password: ")
t.send(b"secret\r\x00")
echo = t.until(b"\r\n\n>>")
assert b"******" in echo and b"secret" not in echo, echo
r = t.command(b"hexa"); assert b"Mode HEXA !" in r, r
t.command(b"MW 10 41 FF 42")
r = t.command(b"MR 10 3"); assert b"= 41 FF 42 --" in r and b'"A_B' in r, r
r = t.command(b"?"); assert b"NODSTC" in r, r
r = t.command(b"NOD :Missing"); assert b"Read ??" in r, r
# control characters are ignored; a line is cut at 255 characters
r = t.command(b"\x00\x01\x07\x1b" + b"A" * 1000)
assert b"??? " + b"A" * 255 + b"\r\n\n>>" in r, r[-300:]
print("IDLE", flush=True)
t.until(b"Login: ", limit=60)
print("OK", flush=True)
)PY";

// Each test gets a fresh network with one listening TELNET server on the loopback address, and its
// peers are separate processes that connect to the port found in SetUp. A fatal failure in SetUp
// keeps the test body from running, so the tests use the server and the port without checking them
// again.
class TelnetConsole : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterMonitorProtocols(ProtocolRegistry()));
        // One account is accepted. The result 0 refuses a login, which the tests with wrong
        // passwords rely on, and 4 is the level under which the tests run their commands. The
        // socket is not looked at.
        commContext.consoleLogin
            = [](std::string_view identity, std::string_view password, const TNetSocket*) -> std::uint8_t {
            return identity == "admin" && password == "secret" ? 4 : 0;
        };
        server = AddConnexion("TELNET", kProtocolTelnet, TCnxKind::MultiServer, 0, 0, "127.0.0.1", true);
        server->SetStatus(TRunState::Start);
        Run(2000); // the console speaks from its second second on
        // The port is asked of the running server, so this has to come after the start and the run
        // above; a 0 here means that nothing listens and no peer could connect.
        port = ListenPort(server);
        ASSERT_NE(port, 0);
    }

    // Walks channels, handlers and sockets and keeps the open consoles; the cast drops sockets of
    // other types, and closed consoles still held by a handler are left out. The pointers are
    // borrowed from the handlers, so use them before the network runs on. An empty result means
    // that no console is open any more.
    std::vector<TSocketMonitor*> Consoles() const
    {
        std::vector<TSocketMonitor*> out;
        for (const auto& channel : net->Channels())
            for (const auto& handler : channel->Handlers())
                for (const auto& socket : handler->Sockets())
                    if (auto* console = dynamic_cast<TSocketMonitor*>(socket.get()); console && !console->IsClosed())
                        out.push_back(console);
        return out;
    }

    TNodConnexionTCP* server = nullptr;
    std::uint16_t port = 0;
};

TEST_F(TelnetConsole, ARealClientLogsInRunsCommandsAndIsLoggedOutWhenIdle)
{
    TPythonPeer client(Script(kSessionBody, port));
    // The wait also ends when the client exits, so a failed assertion in the script shows at once
    // instead of after the whole limit. The check that follows tells the two cases apart: at this
    // point the client must still be connected and waiting.
    ASSERT_TRUE(Until([&] { return client.Done() || client.Output().find("IDLE") != std::string::npos; }, 6000))
        << client.Output();
    ASSERT_FALSE(client.Done()) << client.Output();
    // The client measures its own limit of 60 seconds in real time, so only a faked clock can let
    // 121 seconds go by for the console before the client gives up.
    Run(121000); // the idle time on the faked clock
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    // A failed assert or a timeout in the script gives a non-zero exit code, and "OK" is printed
    // after the last step, so the two together show that the whole session went through.
    EXPECT_EQ(client.ExitCode(), 0) << client.Output();
    EXPECT_NE(client.Output().find("OK"), std::string::npos);
}

// The traffic monitor (on in this network) sees the received bytes before the console: the password,
// typed a character at a time or ahead of its prompt, and whatever is typed with echo off or into a
// download, reach neither its lines nor its export.
TEST_F(TelnetConsole, TheTrafficMonitorNeverShowsAPasswordOrInputTypedWithEchoOff)
{
    ASSERT_NE(net->NetMonitor(), nullptr);
    std::vector<std::string> hooked;
    // Only received text is kept here, because the test is about what the client types. The vector
    // is filled while the network runs.
    net->SetMonitorHook([&](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
        if (kind == TTraceKind::Received) hooked.emplace_back(text);
    });
    // With TCP_NODELAY and a pause of 2 ms the characters tend to arrive one by one, so masking
    // cannot depend on seeing a whole line. The second login sends name and password together,
    // before the password prompt. \x14 comes before the input typed with echo off and \x11 ends
    // that state. The download announces 2 bytes, C0 and DE, and EndLoad gives 414, which is their
    // sum: 192 + 222.
    TPythonPeer client(Script(R"PY(
t = T(PORT)
t.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
t.until(b"Login: ")
for c in b"admin\r\n":
    t.send(bytes([c])); time.sleep(0.002)
t.until(b"Password: ")
for c in b"guessed7\r\n":
    t.send(bytes([c])); time.sleep(0.002)
t.until(b"Login: ")
t.send(b"admin\r\nsecret\r\n")
t.until(b"\r\n\n>>")
t.send(b"\x14hexa\r")
r = t.until(b"\r\n\n>>"); assert b"Mode HEXA !" in r, r
t.send(b"\x11")
t.send(b"DownLoad IMAGE=2\r\n")
t.until(b"\x06DownLoad")
t.send(b":C0DE\r\n")
t.until(b"00000002/00000002")
r = t.command(b"EndLoad IMAGE=414"); assert b"DownLoad Ok !" in r, r
r = t.command(b"decimal"); assert b"Mode DECIMAL !" in r, r
print("DONE", flush=True)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    EXPECT_EQ(client.ExitCode(), 0) << client.Output();
    const std::string exported = net->NetMonitor()->ExportText();
    std::string received;
    for (const std::string& line : hooked) received += line + "\n";
    for (const std::string& text : { exported, received }) {
        // "uessed7" is searched for besides "guessed" so that a password missing only its first or
        // its last character is still found. "hexa" was typed with echo off, and "C0DE" went into
        // the download.
        for (std::string_view secret : { "secret", "guessed", "uessed7", "hexa", "C0DE" })
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
        // An empty trace would pass the searches above, so the mask and an ordinary command must
        // both be present.
        EXPECT_NE(text.find("****"), std::string::npos) << text;
        EXPECT_NE(text.find("decimal"), std::string::npos) << "a logged-in user's lines stay shown\n" << text;
    }
    // Name and password came in one piece, so the masking has to start in the middle of a received
    // text: the name stays and what follows it is replaced.
    EXPECT_NE(received.find("\tadmin****"), std::string::npos) << "the name typed ahead shows\n" << received;
    // The hook refers to the local vector and is taken off before that vector goes away.
    net->SetMonitorHook({});
}

// Secrets are known by what they are, not by their names: the SIM PIN of a modem network ("GSMPin"), a
// provider password ("ISPPSW") and a mail password read over the console show masked to an administrator,
// and the traffic monitor shows them nowhere; the other values of the same nodes show as they are.
TEST_F(TelnetConsole, SecretsShowMaskedWhateverTheirNames)
{
    // The node names given to Create are the first part of the paths used later: "GSM" under the
    // root is reached as ":GSM", and its PIN as ":GSM.GSMPin".
    auto* modem = static_cast<TNodNetU*>(TNod::Create(TNodNetModemGSM::StaticClass(), "GSM", *root));
    ASSERT_NE(modem, nullptr);
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropGsmPin, "4711"));
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropGsmServer, "+33609001390"));
    auto* pop = static_cast<TNodRessScriptPOP3*>(TNod::Create(TNodRessScriptPOP3::StaticClass(), "POP", *root));
    ASSERT_NE(pop, nullptr);
    ASSERT_TRUE(pop->ChildById(TPop3Prop::PSW)->SetValueText("Mail9pass"));
    // The flag is the answer expected from NodIsSecret. The server number is the counter-example:
    // without it, a rule that calls every node secret would pass.
    for (const auto& [path, secret] : std::vector<std::pair<std::string, bool>> {
             { ":GSM.GSMPin", true }, { ":GSM.Hayes.PSW", true }, { ":POP.PSW", true }, { ":GSM.GSMServer", false } }) {
        TNod* node = root->FindPath(path);
        ASSERT_NE(node, nullptr) << path;
        EXPECT_EQ(NodIsSecret(*node), secret) << path;
    }
    std::vector<std::string> traced;
    // Text of every trace kind is kept, unlike in the test above, because here a value could show
    // in the console's answer and not just in what the client typed.
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { traced.emplace_back(text); });
    // The eight asterisks are expected for "4711" too, which has four characters, so the mask does
    // not give away the length of a short value.
    TPythonPeer client(Script(R"PY(
t = T(PORT)
t.until(b"Login: ")
t.send(b"admin\r\nsecret\r\n")
t.until(b"\r\n\n>>")
for path in (b":GSM.GSMPin", b":POP.PSW"):
    r = t.command(b"NOD " + path)
    assert b"Read OK! =\r\n********" in r and b"4711" not in r and b"Mail9pass" not in r, r
r = t.command(b"NOD :GSM.GSMServer"); assert b"+33609001390" in r, r
print("DONE", flush=True)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    EXPECT_EQ(client.ExitCode(), 0) << client.Output();
    net->SetMonitorHook({});
    for (const std::string& line : traced) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("Mail9pass"), std::string::npos) << line;
    }
}

// A PIN written through the console (the modem's "GSMPin", by a character at a time, as a whole line,
// and typed ahead behind another command) is taken, and its value shows as "****" in the traffic
// monitor's lines, its export and the monitor window, and as asterisks in the console's echo.
TEST_F(TelnetConsole, APinWrittenThroughTheConsoleNeverReachesTheMonitorOrTheWindow)
{
    auto* modem = static_cast<TNodNetU*>(TNod::Create(TNodNetModemGSM::StaticClass(), "GSM", *root));
    ASSERT_NE(modem, nullptr);
    ASSERT_NE(net->NetMonitor(), nullptr);
    std::vector<std::string> window;
    SetNetMonitorWindowHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { window.emplace_back(text); });
    // The PIN is written in three ways: 9731 one character at a time, 8642 as a whole line, and
    // 7519 behind INFO in a single send, with the command in lower case. That last send holds two
    // commands and so brings two prompts; the first wait uses up the answer to INFO, and the
    // second returns the answer to the write.
    TPythonPeer client(Script(R"PY(
t = T(PORT)
t.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
t.until(b"Login: ")
t.send(b"admin\r\nsecret\r\n")
t.until(b"\r\n\n>>")
for c in b"NOD :GSM.GSMPin 9731":
    t.send(bytes([c])); time.sleep(0.002)
t.send(b"\r\n")
r = t.until(b"\r\n\n>>")
assert b"NOD :GSM.GSMPin ****" in r and b"Write OK!" in r and b"9731" not in r, r
r = t.command(b"NOD :GSM.GSMPin 8642")
assert b"Write OK!" in r and b"8642" not in r, r
t.send(b"INFO\r\nnod :GSM.GSMPin 7519\r\n")
t.until(b"\r\n\n>>")
r = t.until(b"\r\n\n>>")
assert b"Write OK!" in r and b"7519" not in r, r
r = t.command(b"NOD :GSM.GSMServer +33609001390")
assert b"+33609001390" in r, r
print("DONE", flush=True)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    SetNetMonitorWindowHook({});
    EXPECT_EQ(client.ExitCode(), 0) << client.Output();
    // The value is read from the node itself because the console would show it masked. Finding
    // 7519 proves that the real digits were stored and not the asterisks.
    EXPECT_EQ(modem->GetPropText(TNodNetU::kPropGsmPin), "7519") << "the last PIN was written";
    const TNetMonitor& monitor = *net->NetMonitor();
    std::string lines;
    // The monitor has a fixed number of line slots, and those not yet filled are skipped.
    for (std::size_t i = 0; i < TNetMonitor::kLineCount; ++i)
        if (monitor.Entry(i).used) lines += monitor.Entry(i).text + "\n";
    std::string shown;
    for (const std::string& line : window) shown += line + "\n";
    for (const auto& [where, text] : std::vector<std::pair<std::string, std::string>> {
             { "lines", lines }, { "export", monitor.ExportText() }, { "window", shown } }) {
        for (std::string_view pin : { "9731", "8642", "7519" })
            EXPECT_EQ(text.find(pin), std::string::npos) << pin << " in the " << where << "\n" << text;
        EXPECT_NE(text.find("NOD :GSM.GSMPin ****"), std::string::npos) << where << "\n" << text;
        // A PIN typed one character at a time could leak as separate lines with one digit each,
        // which a search for "9731" does not find. These patterns match a line whose text after
        // the tab is just one digit of that PIN.
        if (where != "export") {
            for (std::string_view typed : { "\t9\n", "\t7\n", "\t3\n", "\t1\n" })
                EXPECT_EQ(text.find(typed), std::string::npos) << "a character of the PIN in the " << where;
        }
        EXPECT_NE(text.find("+33609001390"), std::string::npos) << "other values stay shown: " << where;
    }
}

// Bad input gets an answer or a closed connection, never a stuck one, while another client is served:
// random bytes (NUL, IAC, STX, CR and all) that never read the answers, and a subnegotiation that never
// ends (the console sees no character of it: the connection is closed once silent for the idle time).
TEST_F(TelnetConsole, GarbageAndAnEndlessSubnegotiationAreAnsweredOrClosed)
{
    // Added to the end of both scripts below. It throws away what arrives until recv returns
    // nothing, which is how Python reports that the other side has closed, or until the socket
    // raises an error such as a reset.
    constexpr std::string_view kWaitForClose = R"PY(
t.s.settimeout(20)
try:
    while t.s.recv(65536):
        pass
except OSError:
    pass
print("CLOSED", flush=True)
)PY";
    // The fixed seed makes the bytes repeatable. 32 blocks of 8192 make 262144 bytes, sent without
    // reading, so the send may block once the console stops taking input; the timeout of 3 seconds
    // then ends it, and SENT is printed either way.
    TPythonPeer garbage(Script(std::string(R"PY(
import random
t = T(PORT)
t.until(b"Login: ")
random.seed(26)
t.s.settimeout(3)
try:
    for i in range(32):
        t.s.sendall(bytes(random.getrandbits(8) for _ in range(8192)))
except (socket.timeout, OSError):
    pass
print("SENT", flush=True)
)PY") + std::string(kWaitForClose),
        port));
    // FF FA opens a subnegotiation and the closing FF F0 is never sent, so the 15000 bytes of
    // login lines belong to it and must not log anyone in.
    TPythonPeer endless(Script(std::string(R"PY(
t = T(PORT)
t.until(b"Login: ")
t.send(b"\xff\xfa\x18" + b"admin\r\nsecret\r\n" * 1000)
print("SENT", flush=True)
)PY") + std::string(kWaitForClose),
        port));
    auto sent = [](TPythonPeer& peer) { return peer.Done() || peer.Output().find("SENT") != std::string::npos; };
    ASSERT_TRUE(Until([&] { return sent(garbage) && sent(endless); }, 6000)) << garbage.Output() << endless.Output();
    TPythonPeer client(Script(R"PY(
t = T(PORT)
t.until(b"Login: ")
t.send(b"admin\r\nsecret\r\n")
t.until(b"\r\n\n>>")
r = t.command(b"hexa"); assert b"Mode HEXA !" in r, r
print("SERVED", flush=True)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    EXPECT_NE(client.Output().find("SERVED"), std::string::npos) << client.Output();
    // The memory held for a client has to stay bounded whatever it sends: waiting output may pass
    // kTxMax by up to 4096, while waiting input may not pass kRxMax at all.
    for (TSocketMonitor* console : Consoles()) {
        EXPECT_LE(console->Pending(), TSocketMonitor::kTxMax + 4096);
        EXPECT_LE(console->Queued(), TSocketMonitor::kRxMax);
    }
    Run(121000); // the idle time on the faked clock
    ASSERT_TRUE(Until([&] { return garbage.Done() && endless.Done(); }, 6000));
    EXPECT_NE(garbage.Output().find("CLOSED"), std::string::npos) << garbage.Output();
    EXPECT_NE(endless.Output().find("CLOSED"), std::string::npos) << endless.Output();
    // This covers the third client as well, whose process has already ended.
    EXPECT_TRUE(Consoles().empty());
}

TEST_F(TelnetConsole, SocatAsAPlainTcpClientTypesAheadAndIsAnswered)
{
    char folder[] = "/tmp/dorvan-telnet-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string in = std::string(folder) + "/in";
    const std::string out = std::string(folder) + "/out";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before socat opens it.
    std::ofstream(in, std::ios::binary) << "admin\r\nsecret\r\nhexa\r\nMW 0 44 6F\r\nMR 0 2\r\n";
    // socat reads one file and writes the other. At the end of its input it waits up to 2 seconds
    // more because of "-t 2", which leaves the console time to answer the last commands.
    TPeerProcess socat(
        { "socat", "-t", "2", "OPEN:" + in + "!!CREATE:" + out, "TCP:127.0.0.1:" + std::to_string(port) });
    ASSERT_TRUE(Until([&] { return socat.Done(); }, 6000));
    std::ifstream file(out, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string answer = text.str();
    // The whole input was sent ahead, yet each part has to be echoed behind its own prompt, with
    // the six characters of the password as six asterisks.
    EXPECT_NE(answer.find("Login: admin\r\nPassword: ******\r\n\n>>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Mode HEXA !"), std::string::npos) << answer;
    EXPECT_NE(answer.find("$00000000= 44 6F --"), std::string::npos) << answer;
    // rmdir removes only an empty folder, so the two files go first.
    std::remove(in.c_str());
    std::remove(out.c_str());
    ::rmdir(folder);
}

TEST_F(TelnetConsole, ThreeWrongLoginsCloseTheConnection)
{
    // The first two refusals have to bring a new "Login: " on the same connection; the third
    // brings the refusal message and then the close. If the server stayed open, recv would time
    // out after 10 seconds, and the uncaught error would end the script without CLOSED.
    TPythonPeer client(Script(R"PY(
t = T(PORT)
for i in range(3):
    t.until(b"Login: ")
    t.send(b"admin\r\n")
    t.until(b"Password: ")
    t.send(b"guess%d\r\n" % i)
t.until(b"### Login refused")
t.s.settimeout(10)
rest = t.s.recv(100)
while rest:
    rest = t.s.recv(100)
print("CLOSED", flush=True)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    EXPECT_EQ(client.ExitCode(), 0) << client.Output();
    EXPECT_NE(client.Output().find("CLOSED"), std::string::npos);
}

TEST_F(TelnetConsole, AFloodFromAClientThatNeverReadsStaysBoundedAndOthersAreServed)
{
    // After the login prompt the script reads nothing more. The 20000 help requests ask for far
    // more output than they cost to send, and the 2 MiB of "x" have no line end, so both
    // directions are put under pressure. The sleep keeps the connection open while the other
    // client is served.
    TPythonPeer flooder(Script(R"PY(
t = T(PORT)
t.until(b"Login: ")
t.send(b"admin\r\nsecret\r\n")
t.s.settimeout(3)
try:
    t.s.sendall(b"?\r" * 20000 + b"x" * (2 * 1024 * 1024))
except (socket.timeout, OSError):
    pass
print("FLOODED", flush=True)
time.sleep(60)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return flooder.Done() || flooder.Output().find("FLOODED") != std::string::npos; }, 6000))
        << flooder.Output();
    ASSERT_FALSE(flooder.Done()) << flooder.Output();
    for (TSocketMonitor* console : Consoles()) {
        EXPECT_LE(console->Pending(), TSocketMonitor::kTxMax + 4096);
        EXPECT_LE(console->Queued(), TSocketMonitor::kRxMax);
    }
    TPythonPeer client(Script(R"PY(
t = T(PORT)
t.until(b"Login: ")
t.send(b"admin\r\n")
t.until(b"Password: ")
t.send(b"secret\r\n")
t.until(b"\r\n\n>>")
r = t.command(b"decimal"); assert b"Mode DECIMAL !" in r, r
print("SERVED", flush=True)
)PY",
        port));
    ASSERT_TRUE(Until([&] { return client.Done(); }, 6000));
    EXPECT_EQ(client.ExitCode(), 0) << client.Output();
    EXPECT_NE(client.Output().find("SERVED"), std::string::npos);
    // The limits are checked a second time because the network has gone on running for the new
    // client since the first check.
    for (TSocketMonitor* console : Consoles()) {
        EXPECT_LE(console->Pending(), TSocketMonitor::kTxMax + 4096);
        EXPECT_LE(console->Queued(), TSocketMonitor::kRxMax);
    }
}

} // namespace
