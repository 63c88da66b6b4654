// The program's wiring of the monitor console: the protocols it registers at start, the console's user
// check over the users folder, and the platform's device.

#include "comm/CommContext.h"
#include "comm/Mess_Terminal.h"
#include "console/K2Monitor.h"
#include "console/Mess_Monitor.h"
#include "system/Main_Explore.h"
#include "web/WebFixtures.h"
#include "web/WebSocketFixture.h"

#include <gtest/gtest.h>

namespace {

using ConsoleWiring = TWebTest;

TEST_F(ConsoleWiring, TheConsoleLogsInTheUsersFolderAdministratorsOnly)
{
    RegisterProgramProtocols();
    for (int protocol : { kProtocolTelnet, kProtocolScriptDriver, kProtocolTerminal, kProtocolCnxToCnx })
        EXPECT_TRUE(ProtocolRegistry().HasHandler(protocol)) << protocol;
    const TConsoleLinkLogin& linkLogin = CommContext().consoleLogin;
    ASSERT_TRUE(linkLogin);
    const TConsoleLogin login = [&linkLogin](std::string_view identity, std::string_view password) {
        return linkLogin(identity, password, nullptr);
    };
    EXPECT_EQ(login("Admin", kAdminPassword), 4);
    EXPECT_EQ(login("Admin", "secret1"), 0);
    EXPECT_EQ(login("Visitor", "guestpw"), 1);
    ASSERT_NE(CommContext().monitorDevices.Handler(1), nullptr) << "the platform's device";

    RegisterProgramProtocols(); // a second start
    EXPECT_EQ(CommContext().monitorDevices.Handler(2), nullptr) << "registered once";

    std::string out;
    TMonitor console(
        [&out](std::string_view text) { out.append(text); }, root.get(), &CommContext().monitorDevices, login);
    Run(2000);
    for (char c : std::string("Visitor\rguestpw\r")) console.Input(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(console.LoggedIn()) << "a guest may not use the console";
    console.Poll();
    for (char c : "Admin\r" + std::string(kAdminPassword) + "\r") console.Input(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(console.LoggedIn()) << out;
    EXPECT_EQ(console.SelectedDevice(), 1);
}

// Failed console logins count per client address across connections, with the web's: a client that
// reconnects after each refusal is slowed down, and a right password from it is refused unchecked until
// the delay has passed. A python3 TELNET peer on the LAN's real sockets.
class ConsoleLoginGuard : public TWebSocketTest {
protected:
    void SetUp() override
    {
        TWebSocketTest::SetUp();
        RegisterProgramProtocols();
        telnet = AddConnexion("TELNET", kProtocolTelnet, TCnxKind::MultiServer, 0, 0, "127.0.0.1", true);
        telnet->SetStatus(TRunState::Start);
        Run(2000);
        telnetPort = ListenPort(telnet);
        ASSERT_NE(telnetPort, 0);
    }
    // Runs the peer's script (the helper T below) to its end; its output.
    std::string Peer(std::string_view body)
    {
        static constexpr std::string_view kClient = R"PY(
import socket, sys
class T:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""
        self.prompted = False
    def until(self, marker):
        while marker not in self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                sys.exit("closed waiting for %r, got %r" % (marker, self.buf[-300:]))
            self.buf += chunk
        i = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:i], self.buf[i:]
        return out
    def login(self, name, password, admitted=False):
        if not self.prompted:
            self.until(b"Login: ")
        self.prompted = False
        self.s.sendall(name + b"\r\n")
        self.until(b"Password: ")
        self.s.sendall(password + b"\r\n")
        # A refused login is asked again at the next tick.
        self.prompted = not admitted
        return self.until(b"\r\n\n>>" if admitted else b"\r\nLogin: ")
)PY";
        TPythonPeer peer(std::string(kClient) + "PORT = " + std::to_string(telnetPort) + "\n" + std::string(body));
        EXPECT_TRUE(Until([&] { return peer.Done(); }, 6000));
        EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
        return peer.Output();
    }

    TNodConnexionTCP* telnet = nullptr;
    std::uint16_t telnetPort = 0;
};

TEST_F(ConsoleLoginGuard, FailuresFromOneAddressAreSlowedDownAcrossReconnections)
{
    // Two connections of two wrong logins each: the failures add up for the address.
    Peer(R"PY(
for attempt in range(2):
    t = T(PORT)
    for i in range(2):
        t.login(b"Admin", b"wrong%d%d" % (attempt, i))
    t.s.close()
)PY");
    EXPECT_EQ(sessions->Guard().Failures("127.0.0.1"), 4);
    // More failures (from the pages or other consoles): the address is refused for a delay that doubled
    // with each failure past the free ones, 16 s after the tenth.
    for (int i = 0; i < 6; ++i) sessions->Guard().NoteFailedLogin("127.0.0.1", "Admin");
    ASSERT_TRUE(sessions->Guard().Refused("127.0.0.1"));
    // The right password while the address is refused: not checked, answered as a wrong one.
    const std::string refused = Peer(R"PY(
t = T(PORT)
t.login(b"Admin", b"Secret1")
print("REFUSED", flush=True)
)PY");
    EXPECT_NE(refused.find("REFUSED"), std::string::npos) << refused;
    EXPECT_EQ(sessions->Guard().Failures("127.0.0.1"), 10) << "a refused login is not counted again";
    Run(17000); // past the delay
    const std::string admitted = Peer(R"PY(
t = T(PORT)
t.login(b"Admin", b"Secret1", admitted=True)
print("ADMITTED", flush=True)
)PY");
    EXPECT_NE(admitted.find("ADMITTED"), std::string::npos) << admitted;
    EXPECT_EQ(sessions->Guard().Failures("127.0.0.1"), 0)
        << "a good login clears its account's failures, all of them Admin's here";
}

// The program's start says which protocol will never answer: every protocol it registers is taken, and one the
// table lacks is an error line on stderr naming it.
TEST_F(ConsoleWiring, AProtocolTheTableRefusesIsAnErrorAtStart)
{
    testing::internal::CaptureStderr();
    RegisterProgramProtocols();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the program's own protocols are all in the table";

    class TStray : public TMessagerie {
    public:
        using TMessagerie::TMessagerie;
    };
    EXPECT_FALSE(ProtocolRegistry().Register(TProtocolClassOf<77, TStray, TNetSocket>::Instance()));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ReportRefusedProtocols(ProtocolRegistry()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Dorvan-Tool: error: protocol 77 ("), std::string::npos) << said;
    EXPECT_NE(said.find("TStray) is not in the protocol table"), std::string::npos) << said;
    ProtocolRegistry().Clear();
    EXPECT_FALSE(ReportRefusedProtocols(ProtocolRegistry()));
}

} // namespace
