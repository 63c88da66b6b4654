// The COM network on real pseudo-terminals: a socat pair joins the port the network opens to a python3
// peer on the other end. The tree runs on the fake kernel clock; the port's bytes move through a real
// event loop between the scheduler passes, as in the program.

#include "comm/Net_Com.h"

#include "comm/CommFixtures.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "platform/serial/SerialDevice.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// A protocol that takes whole lines only ("...\n"): what is left of a line stays in the buffer for the
// next arrival.
class TLineSocket : public TSocketMono {
public:
    // Static because the sockets are made through the protocol registry and the test holds none of
    // them. The fixture's SetUp must empty it, or lines from one test would show up in the next.
    static inline std::vector<std::string> s_lines;
    using TSocketMono::TSocketMono;
    TStatus OnReceive(TBuffer& buffer) override
    {
        std::size_t end = 0;
        // Takes out one line per turn until no line end is left. With "hel" in the buffer nothing
        // is cut; once it holds "hello\nworld\n" two turns empty it. Bytes after the last line end
        // are left for the next call.
        while (buffer.FindByte('\n', 0, end)) {
            std::string line;
            (void)buffer.CutStr(0, end + 1, TFit::Loose, line);
            // The record drops the line end, while the answer below keeps it, so the peer can
            // count complete answers.
            s_lines.push_back(line.substr(0, line.size() - 1));
            TBuffer answer;
            answer.AddStr("got " + line);
            (void)Handler()->Send(answer);
        }
        return TStatus::Ok;
    }
};
// Adds nothing of its own; it gives protocol 4 a handler class to be registered together with the
// line socket.
class TLineMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

// Puts a COM network beside the fixture's test network, with a port table in a temporary folder
// and a real event loop for the port's bytes. Tests map a port to a device, set the format, and
// only then switch the network on.
class NetCom : public TCommTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        // Created before the base fixture builds the tree and released after the tree is gone, so
        // the port table is there for as long as a network may look up a device.
        m_hard = THard::Create<THard_Win>();
        TCommTest::SetUp();
        ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<4, TLineMessagerie, TLineSocket>::Instance()));
        TLineSocket::s_lines.clear();
        // Has to happen before a network opens its port, since the port's bytes are delivered
        // through this loop.
        TCom::AttachLoop(&m_loop);
        com = Add<TNodNetCom>(*root, "COM");
        (void)com->SetPropBool(6, true); // Monitor
        // Copies each line's text, so tests can search what was reported after the event is over.
        com->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
    }
    void TearDown() override
    {
        TCommTest::TearDown();
        m_hard.reset();
        SetProgramFolder("");
    }
    void MapPort(int port, const std::string& path)
    {
        // MapPort(2, path) stores the path under COM2 in the section TELECOM. It must be called
        // before the network is switched on, which is when the device is looked up.
        m_hard->WriteString("TELECOM", "COM" + std::to_string(port), path);
    }
    // The built-in connection as a client of a protocol.
    TNodConnexionCOM* Cnx(std::uint8_t protocol)
    {
        // The cast is unchecked and relies on the network having its built-in child of this class,
        // which the first test below verifies.
        auto* cnx = static_cast<TNodConnexionCOM*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetProtocol(protocol);
        cnx->SetKind(TCnxKind::Customer);
        cnx->SetIdentity("PC1");
        // With AutoStart the connection opens by itself once the network is up, so tests only wait
        // for its socket and never open it themselves.
        cnx->SetAutoStart(true);
        (void)cnx->SetBool(true);
        return cnx;
    }
    // Scheduler passes and event-loop passes until the condition holds (or a real-time bound passes: the
    // peer is another process).
    bool RunUntil(const std::function<bool()>& done, int seconds = 10)
    {
        // Measured on the real clock: Run moves only the fake one, which would reach any limit at
        // once while the peer process still needs time.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            // Both halves are needed. The loop moves bytes between the device and the port, and
            // the scheduler passes let the network and its connection work on them.
            Run(10);
            (void)m_loop.RunOnce(5);
        }
        // Asks once more, so a condition met in the very last pass still counts.
        return done();
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TPlatformLoopClock m_loopClock;
    // Built from the clock, which therefore has to be declared before it.
    TEventLoop m_loop { m_loopClock };
    TNodNetCom* com = nullptr;
    std::vector<std::string> monitor;
    bool Logged(std::string_view text) const
    {
        // Compares whole lines, not parts of them, so the expected text must be complete.
        return std::find(monitor.begin(), monitor.end(), text) != monitor.end();
    }
};

TEST_F(NetCom, ClassesPropertiesAndTheBuiltInConnection)
{
    EXPECT_EQ(TNod::ClassCode(TNodNetCom::StaticClass()), 96);
    EXPECT_EQ(TNod::ClassCode(TNodNetModemLS::StaticClass()), 99);
    EXPECT_EQ(TNod::ClassCode(TNodNetBRANTLWan::StaticClass()), 100);
    EXPECT_EQ(TNod::ClassCode(TNodConnexionCOM::StaticClass()), 104);
    EXPECT_EQ(TNod::ClassCaption(TNodNetCom::StaticClass()), "Network COM");
    EXPECT_EQ(TNod::ClassCaption(TNodConnexionCOM::StaticClass()), "Connect to a COM Port");
    TNod* cnx = com->ChildById(TNodNetCom::kConnexionId);
    ASSERT_NE(cnx, nullptr);
    EXPECT_EQ(cnx->GetName(), "Cnx");
    EXPECT_TRUE(cnx->IsOfClass(TNodConnexionCOM::StaticClass()));
    EXPECT_EQ(com->ConnexionClass(), nullptr);
    EXPECT_EQ(com->GetPropName(8), "ErrorRx");
    EXPECT_EQ(com->GetPropName(9), "Format");
    // The default format is written out in full, in the same form that reading returns after a
    // write.
    EXPECT_EQ(com->GetPropText(9), "COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit");
    EXPECT_EQ(com->GetPropLong(8), 0);

    auto* ls = Add<TNodNetModemLS>(*root, "LS");
    // The LS network has no format property: its name is empty, and the write below is refused
    // although the same kind of text is valid for a COM network.
    EXPECT_EQ(ls->GetPropName(9), "");
    EXPECT_EQ(ls->Settings(), (SerialSettings { 0, false, 6, 0, 1, 0 }));
    EXPECT_FALSE(ls->SetPropText(9, "COM2|19200"));
    auto* brant = Add<TNodNetBRANTLWan>(*com, "B");
    // Without a title the caption is a fixed text; a title replaces it entirely.
    EXPECT_EQ(brant->GetCaption(), "BRANT_COM");
    brant->SetTitle("Line");
    EXPECT_EQ(brant->GetCaption(), "Line");
}

TEST_F(NetCom, FormatShowsTheWriterFormAndRefusesMalformedText)
{
    EXPECT_TRUE(com->SetPropText(9, "COM2|115200|N|8|1"));
    EXPECT_EQ(com->GetPropText(9), "COM2|115200 Bauds|None|8 Data Bits|1 Stop Bit");
    // A refused text changes nothing, not even the parts before the bad one: the final read still
    // gives what the first write stored.
    EXPECT_FALSE(com->SetPropText(9, "COM2|fast|N|8|1"));
    EXPECT_FALSE(com->SetPropText(9, "ttyS0"));
    EXPECT_EQ(com->GetPropText(9), "COM2|115200 Bauds|None|8 Data Bits|1 Stop Bit");
}

TEST_F(NetCom, AMissingDeviceLeavesErrorMediaAndEveryOpenAnswersIt)
{
    // The port is mapped, but to a file that does not exist, so the failure comes from opening the
    // device and not from a missing table entry.
    MapPort(3, m_folder.File("no-such-tty"));
    ASSERT_TRUE(com->SetPropText(9, "COM3|9600|N|8|1"));
    TNodConnexionCOM* cnx = Cnx(2);
    ::testing::internal::CaptureStderr();
    (void)com->SetBool(true);
    Run(50);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(com->Error(), TStatus::ErrorMedia);
    EXPECT_EQ(com->Port(), nullptr);
    // The byte E9 is the accented e in the program's one-byte character set. The escape ends at
    // the s, which is not a hexadecimal digit.
    EXPECT_TRUE(Logged("## Error When Open R\xE9seau (COM3|9600 Bauds|None|8 Data Bits|1 Stop Bit)"));
    EXPECT_NE(err.find("Dorvan-Tool: COM3 (" + m_folder.File("no-such-tty") + "): no such device"), std::string::npos)
        << err;
    // Long enough for the connection's AutoStart to make an attempt, which takes over the
    // network's error.
    Seconds(3);
    EXPECT_EQ(cnx->Error(), TStatus::ErrorMedia);
    // A direct call gets the same answer, so the error does not depend on the connection's own
    // state.
    EXPECT_EQ(com->Open(nullptr, cnx->GetParams()), TStatus::ErrorMedia);
}

TEST_F(NetCom, PeerBytesReachTheHandlerAndWhatItLeavesStaysForTheNextArrival)
{
    TPtyPair pair(m_folder.Path());
    ASSERT_TRUE(pair.Ready()) << "socat did not start";
    MapPort(2, pair.ProgramEnd());
    ASSERT_TRUE(com->SetPropText(9, "COM2|19200|E|8|1"));
    TNodConnexionCOM* cnx = Cnx(4);
    (void)com->SetBool(true);
    Run(20);
    ASSERT_NE(com->Port(), nullptr);
    EXPECT_EQ(com->Error(), TStatus::Ok);
    EXPECT_TRUE(Logged("=> Open  R\xE9seau (COM2|19200 Bauds|Even (Pair)|8 Data Bits|1 Stop Bit)"));
    EXPECT_TRUE(HasLine(com->NetMonitor(), "=> Open  R\xE9seau (COM2|19200 Bauds|Even (Pair)|8 Data Bits|1 Stop Bit)"))
        << "the line is kept in the network's own monitor";
    // The peer is started only once the protocol socket exists, so its first bytes already find a
    // handler.
    ASSERT_TRUE(RunUntil([&] { return cnx->Socket() != nullptr; }));

    // The peer writes half a line, waits for nothing, then the rest and a second line; it reads the answers.
    TPeerProcess peer({ "/usr/bin/python3", "-c", R"(
import os, sys, tty, termios, select, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd, termios.TCSANOW)
os.write(fd, b'hel')
time.sleep(0.3)
os.write(fd, b'lo\nworld\n')
got = b''
while got.count(b'\n') < 2:
    r, _, _ = select.select([fd], [], [], 10)
    if not r:
        break
    got += os.read(fd, 4096)
sys.stdout.write(got.decode())
)",
        pair.PeerEnd() });
    // The 15 seconds are longer than the peer's own wait of 10 for an answer. If answers are
    // missing, the peer gives up first and its output can be shown.
    ASSERT_TRUE(RunUntil([&] { return peer.Done(); }, 15)) << peer.Output();
    EXPECT_EQ(TLineSocket::s_lines, (std::vector<std::string> { "hello", "world" }));
    EXPECT_EQ(peer.Output(), "got hello\ngot world\n");
    // Both lines were complete, so cutting them leaves nothing behind.
    EXPECT_EQ(com->RxBuffer()->Size(), 0u);

    // A second connection with another protocol is refused with Busy; the first keeps the line.
    ConnParams other = cnx->GetParams();
    // Only the protocol differs from the record that holds the line, which is enough to be
    // refused.
    other.ProtocolId = 2;
    EXPECT_EQ(com->Open(nullptr, other), TStatus::Busy);
    EXPECT_EQ(com->Channels().size(), 1u);
}

TEST_F(NetCom, AFormatChangeTakesEffectAtTheNextSwitchOn)
{
    TPtyPair pair(m_folder.Path());
    ASSERT_TRUE(pair.Ready()) << "socat did not start";
    MapPort(2, pair.ProgramEnd());
    // COM6 leads to a missing device on purpose: the failure after switching on again proves that
    // the new format was used.
    MapPort(6, m_folder.File("gone"));
    // The fields after the speed may be left out.
    ASSERT_TRUE(com->SetPropText(9, "COM2|9600"));
    (void)com->SetBool(true);
    Run(20);
    ASSERT_NE(com->Port(), nullptr);
    ASSERT_TRUE(com->SetPropText(9, "COM6|38400"));
    // Gives the network time to react to the new format; it must not reopen the port while it is
    // on.
    Run(50);
    EXPECT_EQ(com->Settings().port, 6);
    ASSERT_NE(com->Port(), nullptr) << "the open port keeps its line";
    EXPECT_EQ(com->Port()->Port(), 2);
    // Index 6 belongs to the 9600 of the first format, so the speed was not changed under the open
    // port either.
    EXPECT_EQ(com->Port()->BaudIndex(), 6);
    (void)com->SetBool(false);
    Run(20);
    EXPECT_EQ(com->Port(), nullptr);
    ::testing::internal::CaptureStderr();
    (void)com->SetBool(true);
    Run(20);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(com->Port(), nullptr);
    EXPECT_EQ(com->Error(), TStatus::ErrorMedia);
}

// Bytes pushed into a full receive ring are refused, counted in ErrorRx and told in the monitor.
TEST_F(NetCom, LossIsCountedAndShown)
{
    TPtyPair pair(m_folder.Path());
    ASSERT_TRUE(pair.Ready()) << "socat did not start";
    MapPort(2, pair.ProgramEnd());
    ASSERT_TRUE(com->SetPropText(9, "COM2|9600"));
    // The line protocol is chosen because bytes without a line end stay unread, which the last
    // check depends on.
    TNodConnexionCOM* cnx = Cnx(4);
    (void)com->SetBool(true);
    ASSERT_TRUE(RunUntil([&] { return cnx->Socket() != nullptr; }));
    TSerial* port = com->Port();
    ASSERT_NE(port, nullptr);
    // Fills the ring directly with no scheduler pass in between, so nothing is taken out
    // meanwhile. It holds 1023 bytes, and 1100 - 1023 = 77 are refused.
    for (int i = 0; i < 1100; ++i) (void)port->PutRx('x');
    EXPECT_EQ(port->RxLost(), 77u);
    // The network notices the loss only in its own passes; here it copies the count to its
    // property, writes the line and moves the kept bytes to its buffer.
    Run(20);
    EXPECT_EQ(com->GetPropLong(TNodNetCom::kPropErrorRx), 77);
    EXPECT_TRUE(Logged("## Rx Overflow: 77 byte(s) lost (receive ring full)"));
    EXPECT_EQ(com->RxBuffer()->Size(), 1023u) << "the unread bytes are whole: a partial line waits";
}

TEST_F(NetCom, ThePageShowsTheFormatEditBox)
{
    TWebTestRequest request(*root);
    request.Path("/COM").UserLevel(4);
    std::string page = request.Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("Format"), std::string::npos) << page;
    // The field's name is made of the node's path and the property's name, and its value is the
    // full written form, so posting the page unchanged writes back a valid format.
    EXPECT_NE(
        page.find("name=\":COM.Format\" value=\"COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit\""), std::string::npos)
        << page;
    EXPECT_NE(page.find("size=\"80\""), std::string::npos) << page;
}

} // namespace
