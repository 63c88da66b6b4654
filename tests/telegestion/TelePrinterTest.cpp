// The journal printer on a serial line whose far end socat captures into a file: the COM network on the near
// end of a pseudo-terminal pair, the connection open with the "Text Printer" protocol. The tree runs on the
// fake clock (the resource cycle, the 100 ms, 2 s and 5 s paces, the 30 s busy fault), the bytes through a
// real event loop.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "telegestion/Ress_PrintJrnl.h"
#include "telegestion/TeleFixtures.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_PropIO.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::string_literals;

TEST(PrintKind, TheKindFilter)
{
    struct Case {
        std::uint8_t printKind;
        JrnlEventKind kind;
        bool passes;
    };
    // Kind 0 lets a system event through, 1 takes pulses and appearances, 2 disappearances and 3
    // system events. The false rows show that each of the filters 1 to 3 also refuses something.
    for (const Case& c : { Case { 0, JrnlEventKind::System, true }, Case { 1, JrnlEventKind::Pulse, true },
             Case { 1, JrnlEventKind::Appearance, true }, Case { 1, JrnlEventKind::Disappearance, false },
             Case { 2, JrnlEventKind::Disappearance, true }, Case { 2, JrnlEventKind::System, false },
             Case { 3, JrnlEventKind::System, true }, Case { 3, JrnlEventKind::Appearance, false } })
        EXPECT_EQ(PrintKindPasses(c.printKind, static_cast<std::uint8_t>(c.kind)), c.passes)
            << int(c.printKind) << " " << int(c.kind);
}

// A test calls either StartPrinter (serial line) or StartTcpPrinter (socket). Both set captured,
// capture and cnx and then end in MakePrinter, so the rest of a test works the same way on either
// transport.
class TelePrinter : public TTeleTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTeleTest::SetUp();
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        // The serial port and the IP network share this one loop. It only turns inside Pump and
        // Printed, so no byte moves unless a test calls one of them.
        TCom::AttachLoop(&m_loop);
        TNodNetIPWindows::AttachLoop(&m_loop);
        (void)RegisterTextPrinterProtocol(commContext.protocols);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        ressFolder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        ressFolder->Command(TNodCommand::Start);
    }
    void TearDown() override
    {
        // The base class goes first, while the loop is still attached and the capturing process
        // still runs. The peer, the loop and the hardware follow, and the program folder is reset
        // last.
        TTeleTest::TearDown();
        capture.reset();
        TCom::AttachLoop(nullptr);
        TNodNetIPWindows::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    void StartPrinter()
    {
        const std::string programEnd = m_folder.Path() + "ttya";
        captured = m_folder.Path() + "printed.txt";
        // socat reads the line and writes every byte into the file.
        capture = std::make_unique<TPeerProcess>(
            std::vector<std::string> { "socat", "-u", "pty,raw,echo=0,link=" + programEnd, "CREATE:" + captured });
        // socat creates the link some time after it starts, and the port cannot be opened before
        // that. The wait is in real time, at most 500 x 10 ms = 5 s.
        for (int i = 0; i < 500 && !std::ifstream(programEnd).good(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The name COM2 is mapped to the pseudo-terminal here, before the format property below
        // names that port.
        m_hard->WriteString("TELECOM", "COM2", programEnd);
        com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        if (com->State() != TNodState::Running) com->Command(TNodCommand::Start);
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        Advance(20);
        // A fatal assertion only leaves this function, not the test, so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(com->Port(), nullptr);
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetProtocol(kProtocolTextPrinter);
        cnx->SetKind(TCnxKind::Customer);
        (void)cnx->SetBool(true);
        // The status is set by hand: the connection counts as open without any dialling. The fault
        // test uses the same call to close it.
        cnx->SetStatus(TRunState::Start);
        MakePrinter();
    }
    void MakePrinter()
    {
        printer = static_cast<TNodRessPrintJrnl*>(
            ressFolder->CreateResourceNamed(TNodRessPrintJrnl::StaticClass(), nullptr, "PRN"));
        ASSERT_NE(printer, nullptr);
        // The printer refers to its connection by the path in the tree, so cnx must be set before
        // MakePrinter is called.
        ASSERT_TRUE(printer->ChildById(TRessPrintProp::Connexion)->SetValueText(cnx->GetRootPath()));
        // As the expected texts show, this gives caption, "=", state, CR, LF, for example
        // "<caption>=On\r\n".
        ASSERT_TRUE(printer->SetPropText(TRessPrintProp::HyperText, "^4=^5^R^L"));
        // The printer groups group 1; the events of the test carry it.
        auto* groups = printer->ChildById(TRessProp::Group)->As<TNodPropAttribSet>();
        ASSERT_NE(groups, nullptr);
        ASSERT_TRUE(groups->Assign(Groups({ group })));
        // The condition is never true, so this simply runs 3.5 s of fake time, 350 passes, with
        // the printer configured.
        Pump([] { return false; }, 3500);
    }
    // The print server: a python3 listener on 127.0.0.1 that writes every byte it gets into the capture file.
    void StartTcpPrinter()
    {
        captured = m_folder.Path() + "printed.txt";
        // Binding to port 0 lets the system choose a free port, which the script prints for the
        // test to read. Both flushes matter: the port must arrive while the script waits in
        // accept, and the file must be readable while the connection is still open.
        const std::string script = "import socket,sys\n"
                                   "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
                                   "print('PORT %d' % s.getsockname()[1], flush=True)\n"
                                   "c,_=s.accept(); f=open(sys.argv[1],'wb')\n"
                                   "while True:\n"
                                   "    d=c.recv(4096)\n"
                                   "    if not d: break\n"
                                   "    f.write(d); f.flush()\n";
        capture
            = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/bin/python3", "-c", script, captured });
        for (int i = 0; i < 500 && capture->Output().find("PORT ") == std::string::npos; ++i) {
            (void)capture->Done();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string said = capture->Output();
        ASSERT_NE(said.find("PORT "), std::string::npos) << said;
        // Skips the 5 characters of "PORT "; stoi stops at the end of the line.
        const auto port = static_cast<std::uint16_t>(std::stoi(said.substr(said.find("PORT ") + 5)));
        auto* stack = TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root);
        if (stack->State() != TNodState::Running) stack->Command(TNodCommand::Start);
        auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "IP", *root));
        if (ip->State() != TNodState::Running) ip->Command(TNodCommand::Start);
        (void)ip->SetBool(true);
        Advance(20);
        auto* tcp = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "PRINTSRV", *ip));
        if (tcp->State() != TNodState::Running) tcp->Command(TNodCommand::Start);
        tcp->Setup(false, 4, ":", "", "", kProtocolTextPrinter, TCnxKind::Customer);
        tcp->SetDestPort(port);
        tcp->SetDestIP("127.0.0.1");
        (void)tcp->SetBool(true);
        tcp->SetStatus(TRunState::Start);
        // The TCP connection is used through the same base pointer as the serial one; com stays
        // null on this path.
        cnx = tcp;
        MakePrinter();
    }
    // Puts an event of the printer's group in the journal. The caption is not set here; the tests
    // read it from the returned event to build the text they expect.
    TJrnlEvent* Event(TNod* source, std::string_view state, JrnlEventKind kind = JrnlEventKind::Appearance)
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.State = std::string(state);
        record.Kind = kind;
        (void)AttribSetPut(record.GroupSet, group, true);
        return journal->AddEvent(source, record);
    }
    // Fake time in 10 ms passes, the event loop between them, until the condition holds (or the time is up).
    bool Pump(const std::function<bool()>& done, std::int64_t ms)
    {
        // The condition is tested before each pass and once more after the last, so a change made
        // by the final step still counts.
        for (std::int64_t t = 0; t < ms; t += 10) {
            if (done()) return true;
            Advance(10);
            (void)m_loop.RunOnce(0);
        }
        return done();
    }
    // What the capture holds once it has at least `wanted` bytes (the line drains as the loop runs), or
    // after two seconds of real time.
    std::string Printed(std::size_t wanted = 0)
    {
        // Real time is needed here: another process writes the file, and advancing the fake clock
        // does not make it faster.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::string all;
        // The body runs at least once, so Printed() with wanted = 0 makes one pass and returns
        // what is there now.
        do {
            Advance(10);
            (void)m_loop.RunOnce(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The file is opened again and read from its start on each pass. If it does not exist
            // yet, the result is an empty string.
            std::ifstream in(captured, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            all = bytes.str();
        } while (all.size() < wanted && std::chrono::steady_clock::now() < until);
        return all;
    }
    void SetInput(std::int32_t id, bool on)
    {
        QodValue v;
        QodSetBool(v, on);
        ASSERT_TRUE(printer->ChildById(id)->SetValue(v));
    }

    // Members are destroyed in reverse order, so the folder outlives the process that writes into
    // it, and the loop goes before the clock it refers to.
    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    std::unique_ptr<TPeerProcess> capture;
    std::string captured;
    TNodFolderRessource* ressFolder = nullptr;
    TNodNetCom* com = nullptr;
    TNodConnexion* cnx = nullptr;
    TNodRessPrintJrnl* printer = nullptr;
    int group = 1;
};

TEST_F(TelePrinter, PrintsWhatArrivesOneLinePerEventAndNothingOfThePast)
{
    ASSERT_NO_FATAL_FAILURE(StartPrinter());
    // Recorded before the printer's first pass, so it belongs to the past; the exact comparison
    // below fails if it is printed.
    ASSERT_NE(Event(p1, "Old"), nullptr);
    Pump([] { return false; }, 6000);
    EXPECT_TRUE(printer->PassRunning());
    TJrnlEvent* a = Event(p1, "On");
    TJrnlEvent* b = Event(p2, "Off", JrnlEventKind::Disappearance);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(Pump([&] { return printer->LastPrinted() == b->Id(); }, 10000));
    const std::string wanted = a->Record().Caption + "=On\r\n" + b->Record().Caption + "=Off\r\n";
    // LastPrinted can move before the bytes have reached the file, so the text is awaited by its
    // length.
    const std::string printed = Printed(wanted.size());
    EXPECT_EQ(printed, wanted);
    char value[16];
    // The value is the last printed number, padded with zeros to ten digits: 42 would read
    // "ID:0000000042".
    std::snprintf(value, sizeof value, "ID:%010d", b->Id());
    EXPECT_EQ(printer->GetValueText(), value);
    EXPECT_FALSE(printer->Fault());

    // A new page goes before the next text; PrintKind 3 passes over what is no system event.
    SetInput(TRessPrintProp::NewPage, true);
    ASSERT_TRUE(printer->SetPropLong(TRessPrintProp::PrintKind, 3));
    TJrnlEvent* skipped = Event(p3, "Skipped");
    TJrnlEvent* system = Event(p3, "Sys", JrnlEventKind::System);
    ASSERT_TRUE(Pump([&] { return printer->LastPrinted() == system->Id(); }, 10000));
    const std::string page = "\f" + system->Record().Caption + "=Sys\r\n";
    // Only what was added since the first check is compared: the form feed, then the system event,
    // with no trace of the skipped one.
    EXPECT_EQ(Printed(printed.size() + page.size()).substr(printed.size()), page);
    // The cursor also moves past events that the filter refuses, so they are not examined again,
    // while LastPrinted follows printed events only.
    EXPECT_GE(printer->Cursor(), skipped->Id());
}

TEST_F(TelePrinter, PrintAllReprintsTheJournalAndPrintHoldHoldsItBack)
{
    ASSERT_NO_FATAL_FAILURE(StartPrinter());
    TJrnlEvent* first = Event(p1, "One");
    Pump([] { return false; }, 6000);
    TJrnlEvent* second = Event(p2, "Two");
    ASSERT_TRUE(Pump([&] { return printer->LastPrinted() == second->Id(); }, 10000));
    const std::size_t before = Printed(second->Record().Caption.size() + 5).size();
    ASSERT_NE(before, 0u);
    // The hold is set before the reprint is asked for, so that no line can slip out between the
    // two.
    SetInput(TRessPrintProp::PrintHold, true);
    SetInput(TRessPrintProp::PrintAll, true);
    Pump([] { return false; }, 8000);
    EXPECT_EQ(Printed().size(), before) << "held";
    SetInput(TRessPrintProp::PrintHold, false);
    ASSERT_TRUE(Pump([&] { return printer->LastPrinted() == second->Id(); }, 10000));
    // The reprint starts from the beginning of the journal, so it includes the first event, which
    // the normal run had left out as past.
    const std::string again = first->Record().Caption + "=One\r\n" + second->Record().Caption + "=Two\r\n";
    EXPECT_EQ(Printed(before + again.size()).substr(before), again);
}

TEST_F(TelePrinter, NoConnectionPutsThePrinterInFault)
{
    ASSERT_NO_FATAL_FAILURE(StartPrinter());
    cnx->SetStatus(TRunState::Stop);
    // 6 s covers the printer's slowest pace of 5 s but stays far below the 30 s of the busy fault,
    // so the fault can only come from the stopped connection.
    Pump([] { return false; }, 6000);
    EXPECT_TRUE(printer->Fault());
    cnx->SetStatus(TRunState::Start);
    // The fault clears by itself once the connection is back; no input resets it.
    ASSERT_TRUE(Pump([&] { return !printer->Fault(); }, 8000));
}

TEST_F(TelePrinter, PrintsOnATcpConnectionToAPrintServer)
{
    ASSERT_NO_FATAL_FAILURE(StartTcpPrinter());
    ASSERT_NE(Event(p1, "Old"), nullptr);
    Pump([] { return false; }, 6000);
    TJrnlEvent* a = Event(p1, "On");
    ASSERT_NE(a, nullptr);
    // On failure the connection's status and error code are shown, which tells a refused
    // connection from a printer that stays silent.
    ASSERT_TRUE(Pump([&] { return printer->LastPrinted() == a->Id(); }, 10000))
        << int(cnx->Status()) << " " << int(StatusCode(cnx->Error()));
    const std::string wanted = a->Record().Caption + "=On\r\n";
    EXPECT_EQ(Printed(wanted.size()), wanted);
}

} // namespace
