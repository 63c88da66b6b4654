// The firmware loader on a real serial line: the COM network opens one end of a socat pseudo-terminal
// pair, the scripted unit tests/peers/loader_unit.py (a remote unit, and in mode 2 the GSM modem behind it)
// the other. The tree runs on the fake kernel clock, so the loader's waits of seconds pass quickly; the
// port's bytes move through a real event loop between scheduler passes, as in the program.

#include "comm/CommFixtures.h"
#include "comm/Net_Com.h"
#include "html/HTMLBuffer.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/Mess_Loader.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace {

std::string PeerScript()
{
    // The environment variable wins. Without it the path is derived from __FILE__, two levels up
    // from this source and down into peers, so a relative __FILE__ only works from the folder the
    // compiler ran in.
    const char* top = std::getenv("DORVAN_SOURCE_DIR");
    if (top != nullptr) return std::string(top) + "/tests/peers/loader_unit.py";
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "peers" / "loader_unit.py").string();
}

// The SHA-256 of bytes, by python3's hashlib (an independent tool).
std::string Sha256(const std::string& bytes, const TTempFolder& folder)
{
    const std::string path = folder.File("sha-input");
    (void)OsWriteFile(path, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes);
    TPeerProcess sha({ "/usr/bin/python3", "-c",
        "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest(), end='')", path });
    // Waits at most 500 times 10 ms, five seconds of real time. If python3 has not finished by
    // then, the output is incomplete and the caller's comparison fails instead of hanging. The
    // script prints with end='' so that the bare digest comes back.
    for (int i = 0; i < 500 && !sha.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sha.Output();
}

// What the connection heard last from its session.
struct TSessionLog {
    TLoaderStep step = TLoaderStep::Waiting;
    TLoaderResult result = TLoaderResult::None;
    std::uint8_t progress = 0;
    bool closed = false;
    TStatus reason = TStatus::Ok;
};

// Ties three parties together: the node tree on the fake clock, the real event loop that carries
// the port's bytes, and the unit as a process of its own. Start sets up the line and the session,
// Pump drives tree and loop until a condition holds, and the tests then judge session (what the
// callback reported), monitor (what was traced) and the unit's output.
class Loader : public TCommTest {
protected:
    static constexpr const char* kPassword = "Secr3tPw";

    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TCommTest::SetUp();
        ASSERT_TRUE(RegisterLoaderProtocol(ProtocolRegistry()));
        TCom::AttachLoop(&m_loop);
        com = Add<TNodNetCom>(*root, "COM");
        (void)com->SetPropBool(6, true); // Monitor
        // The text arrives as a view, so it is copied into the vector to outlast the call. TCase
        // loops must clear the vector themselves, or lines of an earlier case would satisfy
        // Logged.
        com->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        cnx = static_cast<TNodConnexionCOM*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetCallback(
            [this](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
                // The loader packs its state into the general report: Byte1 is the step, Byte2 the
                // result and Result the progress in percent. Each report overwrites the one
                // before, so the log holds the last state only; closed and reason change with the
                // Closed event alone.
                session.step = static_cast<TLoaderStep>(report.Byte1);
                session.result = static_cast<TLoaderResult>(report.Byte2);
                session.progress = report.Result;
                if (kind == TSocketEvent::Closed) {
                    session.closed = true;
                    session.reason = report.CloseReason;
                }
            },
            1);
    }
    void TearDown() override
    {
        // The test is for a SetUp that stopped at its ASSERT before cnx was set, since TearDown
        // runs even then. The connection is stopped while the unit and the pair still exist; the
        // unit goes before the pair because it works on one of its ends.
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        peer.reset();
        pair.reset();
        TCommTest::TearDown();
        // m_loop is a member and dies with the fixture, so TCom must let go of the pointer it was
        // given in SetUp.
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }

    // The name is relative to the loader's own folder and may hold a subfolder, as in
    // "fw/Q2406B_Loader.dwl", since missing folders are made. An existing file is replaced, which
    // lets a loop write unit.hex anew for each case.
    static void PutFile(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(OsWriteFile(
            TSocketLoader::Folder() + name, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes));
    }
    // Starts the unit with its role and options, then opens the connection with the LogOn text.
    void Start(const std::string& logOn, const std::string& role, const std::vector<std::string>& options = {})
    {
        // A pair of its own each time: the links of a pair that is going away may still stand.
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty" + std::to_string(++m_pairs));
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        // Binds the name COM2 to this pair's end before the format below names COM2 and the port
        // is opened. Written later, the port would open on the previous setting.
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        // Opening takes scheduler passes; only after them can Port() be expected to exist.
        Run(20);
        ASSERT_NE(com->Port(), nullptr);
        // The unit gets its end of the pair, then its role ("text", "modem" or "hex"), then the
        // options of the case, such as nak=2.
        std::vector<std::string> argv { "/usr/bin/python3", PeerScript(), pair->PeerEnd(), role };
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        // The unit listens before the first frame goes out (a process starting: a real-time wait).
        for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PeerSaid("READY")) << PeerOutput();
        // All settings come before the switch to Start. The LogOn text selects the work: its first
        // character is the mode, and what follows the bar is a file or a folder, as in
        // "1|prog.txt", "2|fw" or "3|unit.hex".
        cnx->SetProtocol(kProtocolLoader);
        cnx->SetKind(TCnxKind::Customer);
        cnx->SetLogin("PC1");
        cnx->SetPassword(kPassword);
        cnx->SetLogOn(logOn);
        (void)cnx->SetBool(true);
        cnx->SetStatus(TRunState::Start);
    }
    // Scheduler and event-loop passes until the condition holds or the real-time bound passes. The fake
    // clock runs at most 20 times faster than the real one, so that the unit (another process) answers
    // within the loader's waits; once the unit has said that it answers nothing more, only the loader's
    // own waits are left, and the clock takes them ten times faster still.
    bool Pump(const std::function<bool()>& done, int seconds = 40)
    {
        // The bound is measured on the real clock, because the fake one runs ahead: a loader wait
        // of 10 s takes 500 passes of Run(20), each with at least 1 ms of real sleep. A bound in
        // fake time would leave the other process too little time to answer.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            Run(peer != nullptr && PeerSaid("SILENT") ? 200 : 20);
            (void)m_loop.RunOnce(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more, because the last pass before the bound may have brought the condition
        // about.
        return done();
    }
    // Null when the connection has no socket or one of another class, so a test looks at the
    // pointer or waits for Ended before it reads the session's state.
    TSocketLoader* Socket() const { return dynamic_cast<TSocketLoader*>(cnx->Socket()); }
    // Mode 2 and 3 sessions stay in their end state; mode 1 closes.
    bool Ended()
    {
        // Looked at first, as it serves mode 1 and also ends the wait at once when a mode 2 or 3
        // session closes against expectation, instead of letting Pump run to its bound.
        if (session.closed) return true;
        TSocketLoader* socket = Socket();
        return socket != nullptr
            && ((socket->Mode() == '2' && socket->ModemState() == TLoaderModemState::End)
                || (socket->Mode() == '3' && socket->ImageState() == TLoaderImageState::End));
    }
    // Needs a started unit: peer is dereferenced without a test, which is why Pump looks at the
    // pointer before it calls PeerSaid.
    std::string PeerOutput()
    {
        (void)peer->Done();
        return peer->Output();
    }
    // The newline makes sure that the line has arrived whole, so "CLOSE 492 ok" does not match
    // while it is still coming in. The start is not tied down: a longer line with the same ending
    // matches too.
    bool PeerSaid(std::string_view line) { return PeerOutput().find(std::string(line) + "\n") != std::string::npos; }
    bool Logged(std::string_view text) const
    {
        return std::any_of(
            monitor.begin(), monitor.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // The place of the first monitor line holding the text (the count of lines when none does).
    std::size_t IndexOf(std::string_view text) const
    {
        // When no line matches, end minus begin gives the number of lines, which is larger than
        // every real index. EXPECT_LT therefore fails if its first text is missing; a missing
        // second text has to be caught with Logged.
        return static_cast<std::size_t>(std::find_if(monitor.begin(), monitor.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }) - monitor.begin());
    }
    // The monitor, and the state the session stands in.
    std::string Monitor() const
    {
        std::string text = ::testing::PrintToString(monitor);
        if (const TSocketLoader* socket = Socket()) {
            text += " state ";
            text += socket->Mode() == '1' ? LoaderStateName(socket->TextState())
                : socket->Mode() == '2'   ? LoaderStateName(socket->ModemState())
                                          : LoaderStateName(socket->ImageState());
        }
        return text;
    }
    void ExpectPasswordNeverOnTheLineNorInTraces()
    {
        // The unit prints the login it received, as in "UPDATE PC1:", so a password sent after the
        // colon would show up here.
        EXPECT_EQ(PeerOutput().find(kPassword), std::string::npos) << PeerOutput();
        for (const std::string& line : monitor) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }

    // Members are destroyed from the last to the first: the folder outlives all that uses paths in
    // it, and the loop goes before the clock it was built on.
    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    // com and cnx point into the node tree and are not owned here; the fixture never deletes them.
    TNodNetCom* com = nullptr;
    TNodConnexionCOM* cnx = nullptr;
    std::unique_ptr<TPtyPair> pair;
    // Counts on through the cases of one test, so that their links are tty1, tty2 and so on.
    int m_pairs = 0;
    std::unique_ptr<TPeerProcess> peer;
    std::vector<std::string> monitor;
    TSessionLog session;
};

// ---- mode 1 ---------------------------------------------------------------------------------------------

TEST_F(Loader, TextFileGoesLineByLineAtTheHigherSpeedUntilABlankLine)
{
    // The second line is refused once and sent again; the blank line ends the file.
    PutFile("prog.txt", "first line\r\nsecond\tline\r\n\r\nnever sent\r\n");
    Start("1|prog.txt", "text", { "nak=2" });
    ASSERT_TRUE(Pump([&] { return Ended(); })) << Monitor() << PeerOutput();
    EXPECT_EQ(session.reason, TStatus::End) << Monitor();
    EXPECT_EQ(session.result, TLoaderResult::Correct);
    EXPECT_EQ(session.step, TLoaderStep::LocalDownload);
    // The end reports 100 although the 12 bytes after the blank line were not sent: progress here
    // means that the work is done, not that the file was read to its last byte.
    EXPECT_EQ(session.progress, 100);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Error(), TStatus::End);

    const std::string said = PeerOutput();
    EXPECT_TRUE(PeerSaid("UPDATE PC1:")) << "the login only: " << said;
    EXPECT_TRUE(PeerSaid("RESET")) << said;
    // The TAB is a control character: it is taken out of the line.
    const std::string lines = "LINE first line\nLINE secondline\nLINE secondline\n";
    EXPECT_NE(said.find(lines), std::string::npos) << said;
    EXPECT_EQ(said.find("never sent"), std::string::npos) << said;
    for (const char* text :
        { "Start Loader", "Speed 19200", "Speed 57600", "Load: prog.txt", "End Ok", "Stop Loader (End)" })
        EXPECT_TRUE(Logged(text)) << text << Monitor();
    // Both checks need the change of speed to be in the trace, and to stand before the first line
    // of text: the login and reset happen at 19200, the file goes at 57600.
    EXPECT_LT(IndexOf("Speed 57600"), IndexOf("first line"));
    EXPECT_LT(IndexOf("Speed 57600"), IndexOf("End Ok"));
    ASSERT_NE(com->Port(), nullptr);
    // The port stays open after the session has ended, so the speed has to be put back for
    // whatever uses the line next.
    EXPECT_EQ(com->Port()->BaudIndex(), TSocketLoader::kBaud19200) << "the line is back at 19200";
    ExpectPasswordNeverOnTheLineNorInTraces();
}

TEST_F(Loader, TextFileFailuresEndWithAClearStatus)
{
    struct TCase {
        const char* name;
        const char* logOn;
        std::vector<std::string> options;
        TStatus reason;
        const char* trace;
    };
    // The name with ".." gets the same answer as a file that does not exist. The last row has no
    // mode in front, so it is refused before any loading starts and has its own trace.
    const std::vector<TCase> cases {
        { "missing file", "1|absent.txt", {}, TStatus::ErrorParam, "File Not Found !" },
        { "name leaving the folder", "1|../app/prog.txt", {}, TStatus::ErrorParam, "File Not Found !" },
        { "no prompt after the reset", "1|prog.txt", { "prompt=0" }, TStatus::TimeOut, "No Reset" },
        { "acknowledgements stop", "1|prog.txt", { "silent=2" }, TStatus::TimeOut, "No Ack" },
        { "no mode", "prog.txt", {}, TStatus::ErrorParam, "no mode in LogOn" },
    };
    PutFile("prog.txt", "one\r\ntwo\r\nthree\r\nfour\r\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both collect through callbacks and outlive a case. A closed left at true would end the
        // next Pump at once and let the old reason be judged.
        monitor.clear();
        session = {};
        Start(c.logOn, "text", c.options);
        ASSERT_TRUE(Pump([&] { return session.closed; })) << Monitor() << PeerOutput();
        EXPECT_EQ(session.reason, c.reason) << Monitor() << PeerOutput();
        EXPECT_EQ(cnx->Error(), c.reason);
        EXPECT_TRUE(Logged(c.trace)) << Monitor();
        // Wrapped in a string_view to compare the text; two const char* would compare addresses.
        // The row without a mode is left out because no load began that could report "End Error".
        if (std::string_view(c.logOn) != "prog.txt") {
            EXPECT_EQ(session.result, TLoaderResult::Error);
            EXPECT_TRUE(Logged("End Error")) << Monitor();
            ASSERT_NE(com->Port(), nullptr);
            EXPECT_EQ(com->Port()->BaudIndex(), TSocketLoader::kBaud19200);
        }
        (void)com->SetBool(false);
        Run(20);
        peer.reset();
        pair.reset();
    }
}

// ---- mode 2 ---------------------------------------------------------------------------------------------

TEST_F(Loader, AnOldQ2406BGetsItsLoaderAndFirmwareByXModem)
{
    // The sizes fix the block counts expected below: 300 bytes take 3 blocks of 128, and 1000
    // bytes take 8, the last with 104 bytes of data and 24 of padding. Neither file ends in 0x1A,
    // so padding and data cannot be confused at the end.
    std::string loader(300, '\0');
    std::string firmware(1000, '\0');
    for (std::size_t i = 0; i < loader.size(); ++i) loader[i] = static_cast<char>(i * 13 + 1);
    for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<char>(i * 31 + 7);
    firmware[500] = '\x11'; // XON and XOFF inside the data are data
    firmware[501] = '\x13';
    PutFile("fw/Q2406B_Loader.dwl", loader);
    PutFile("fw/Q2406B_Firmware.dwl", firmware);
    // Every block is refused once; the modem holds the line with XOFF after the first block.
    Start("2|fw", "modem", { "version=655_09gg.Q2406B 2015268 111705 17:01", "blocknak=1", "xoff=1" });
    ASSERT_TRUE(Pump([&] { return Ended(); }, 90)) << Monitor() << PeerOutput();
    TSocketLoader* socket = Socket();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Result(), TLoaderResult::Correct) << Monitor();
    EXPECT_EQ(socket->ModemModel(), 1);
    EXPECT_EQ(socket->Step(), TLoaderStep::ModemFirmware);

    const std::string said = PeerOutput();
    // The unit prints the block count and a digest of what it received. The digest expected is
    // that of the file without padding, so it matches only if the data came through unchanged,
    // once per block despite the repeats.
    EXPECT_NE(said.find("XMODEM 3 " + Sha256(loader, m_folder) + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("XMODEM 8 " + Sha256(firmware, m_folder) + "\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("BADBLOCK"), std::string::npos) << said;
    // The whole dialogue, in order.
    std::string commands;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("CMD ")) commands += line.substr(4) + "|";
    // One joined string checks order, number and absence of extra commands together. AT+WDWL and
    // AT+CFUN=1 stand there twice, a pair for the loader file and a pair for the firmware.
    EXPECT_EQ(commands, "MOD|AT+CGMR|AT+WDWL|AT+CFUN=1|AT+WDWL|AT+CFUN=1|ATE0;+WOPEN=1|AT+WIPCFG=3|") << said;
    for (const char* text : { "Load Loader: fw\\Q2406B_Loader.dwl", "Load Firmware: fw\\Q2406B_Firmware.dwl",
             "XModem START", "XModem END", "Reset Modem", "Version Ok: It is not necessary !" })
        EXPECT_TRUE(Logged(text)) << text << Monitor();
    ExpectPasswordNeverOnTheLineNorInTraces();
}

TEST_F(Loader, ModemDialogueOutcomes)
{
    struct TCase {
        const char* name;
        std::vector<std::string> options;
        TLoaderResult result;
        const char* trace;
        const char* peerLine; // what the unit must have seen, empty for nothing
    };
    const std::vector<TCase> cases {
        { "current versions: nothing to load", { "version=657_10gg.Q2406B 2100000 010110 10:00" },
            TLoaderResult::Correct, "Version Ok: It is not necessary !", "" },
        { "the modem never asks for a block", { "nostart=1" }, TLoaderResult::Error, "XModem No Start", "CAN" },
        { "every block refused", { "blocknak=20" }, TLoaderResult::Error, "XModem STOP", "CAN" },
        { "the unit's loader never answers", { "prompt=0" }, TLoaderResult::Error, "No Loader", "" },
        { "an unknown modem", { "version=ACME 1.0", "wip=WIP Soft v999" }, TLoaderResult::Error, "Modem Error !", "" },
        { "a modem file missing", { "version=657_09gg.Q24PL001 1954500 102706 18:44" }, TLoaderResult::Error,
            "Loader Not Found !", "" },
        { "noise on the line", { "garbage=1", "version=657_10gg.Q2406B" }, TLoaderResult::Correct,
            "Version Ok: It is not necessary !", "" },
    };
    // The LogOn text "2" names no folder, so the file lies directly in the loader's own. No
    // firmware file is needed: none of these cases gets as far as finishing the first download.
    PutFile("Q2406B_Loader.dwl", std::string(200, 'L'));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.clear();
        session = {};
        Start("2", "modem", c.options);
        ASSERT_TRUE(Pump([&] { return Ended(); }, 60)) << Monitor() << PeerOutput();
        EXPECT_EQ(Socket()->Result(), c.result) << Monitor();
        EXPECT_TRUE(Logged(c.trace)) << Monitor();
        if (*c.peerLine != 0) {
            // The session can reach its end state before the unit, a separate process, has printed
            // what it received, so its line gets up to five more seconds.
            EXPECT_TRUE(Pump([&] { return PeerSaid(c.peerLine); }, 5)) << PeerOutput();
        }
        EXPECT_EQ(PeerOutput().find("XMODEM"), std::string::npos) << "no download completed";
        // A mode 2 session stays in its end state, so the test has to stop it before the port is
        // closed for the next case.
        cnx->SetStatus(TRunState::Stop);
        (void)com->SetBool(false);
        Run(20);
        peer.reset();
        pair.reset();
    }
}

// ---- mode 3 ---------------------------------------------------------------------------------------------

std::string HexRecord(std::uint8_t type, std::uint16_t address, const std::string& data)
{
    std::string bytes;
    // The count is a single byte, so data may hold at most 255 bytes.
    bytes += static_cast<char>(data.size());
    bytes += static_cast<char>(address >> 8);
    bytes += static_cast<char>(address & 0xFF);
    bytes += static_cast<char>(type);
    bytes += data;
    std::uint8_t sum = 0;
    for (char c : bytes) sum = static_cast<std::uint8_t>(sum + c);
    // The two's complement makes all bytes of the record add up to zero modulo 256. An end record
    // sums to 1 and gets FF, which gives ":00000001FF".
    bytes += static_cast<char>(-sum);
    std::string line = ":";
    char hex[3];
    for (char c : bytes) {
        // Without the cast a byte from 0x80 up could be sign-extended and print as eight digits,
        // of which the buffer keeps only the first two.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<std::uint8_t>(c));
        line += hex;
    }
    return line + "\r\n";
}

// A program of 300 bytes from address 0x100, in records of 16 bytes, ending at 0x22C.
std::string HexProgram(bool withEnd = true)
{
    std::string file;
    for (std::uint16_t at = 0x100; at < 0x22C; at += 16) {
        std::string data;
        // The upper bound cuts the last record short: 18 records of 16 bytes make 288, and the one
        // at 0x220 holds the remaining 12.
        for (std::uint16_t i = at; i < std::min<std::uint16_t>(at + 16, 0x22C); ++i) data += static_cast<char>(i * 3);
        file += HexRecord(0, at, data);
    }
    if (withEnd) file += HexRecord(1, 0, "");
    return file;
}

TEST_F(Loader, HexProgramGoesInAcknowledgedFramesAndEndsWithItsLengthAndCrc)
{
    PutFile("unit.hex", HexProgram());
    // The third frame is refused once and sent again; noise comes before every answer.
    Start("3|unit.hex", "hex", { "nak=3", "garbage=1" });
    ASSERT_TRUE(Pump([&] { return Ended(); })) << Monitor() << PeerOutput();
    TSocketLoader* socket = Socket();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Result(), TLoaderResult::Correct) << Monitor();
    EXPECT_EQ(socket->Step(), TLoaderStep::RemoteDownload);
    const std::string said = PeerOutput();
    EXPECT_TRUE(PeerSaid("DRIVER")) << said;
    EXPECT_TRUE(PeerSaid("CMD AP0")) << said;
    // From 64 to 0x22C in steps of 50: 10 frames, the third twice; then the closing frame, whose CRC the
    // unit checks over what it was sent (the time and the end written at 106 and 114 included).
    std::string frames;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("FRAME ")) frames += line.substr(6) + " ";
    // 0x22C is 556, so the frame at 514 carries the last 42 bytes. The sending starts at 64, well
    // before the program's first byte at 0x100, and the closing length counts from there too: 556
    // - 64 = 492.
    EXPECT_EQ(frames, "64 114 164 164 214 264 314 364 414 464 514 ") << said;
    EXPECT_TRUE(PeerSaid("CLOSE 492 ok")) << said;
    for (const char* text : { "Make-File", "Cmd Ap0", "Download end Ok" })
        EXPECT_TRUE(Logged(text)) << text << Monitor();
    ExpectPasswordNeverOnTheLineNorInTraces();
}

TEST_F(Loader, BadHexFilesAndSilentUnitsEndInError)
{
    std::string badSum = HexProgram();
    // Counted from the newline, 1 is the colon, 2 and 3 the count, 4 to 7 the address, 8 and 9 the
    // type, so 10 is the first data digit. The byte there is 0x30 (0x110 * 3 in one byte);
    // flipping the low bit turns '3' into '2', still a valid digit, and only the checksum can
    // notice.
    badSum[badSum.find('\n') + 10] ^= 1; // a data digit of the second record
    struct TCase {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        const char* trace;
    };
    // The cut at 100 characters follows from the record length: a colon, 42 digits and the line
    // end make 45, so two records take 90 and the third is left with its colon and 9 digits, an
    // odd number.
    const std::vector<TCase> cases {
        { "truncated: no end record", HexProgram(false), {}, "HEX file without end record" },
        { "cut in the middle of a line", HexProgram().substr(0, 100), {},
            "HEX error at line 3: odd number of hexadecimal digits" },
        { "a changed digit", badSum, {}, "checksum error" },
        { "only an end record", HexRecord(1, 0, ""), {}, "HEX file without program" },
        { "the unit stops acknowledging", HexProgram(), { "silent=2" }, "No Ack" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.clear();
        session = {};
        PutFile("unit.hex", c.file);
        Start("3|unit.hex", "hex", c.options);
        ASSERT_TRUE(Pump([&] { return Ended(); })) << Monitor() << PeerOutput();
        EXPECT_EQ(Socket()->Result(), TLoaderResult::Error) << Monitor();
        EXPECT_TRUE(Logged(c.trace)) << Monitor();
        EXPECT_TRUE(Logged("Download end Error")) << Monitor();
        EXPECT_FALSE(PeerSaid("CLOSE 492 ok")) << PeerOutput();
        cnx->SetStatus(TRunState::Stop);
        EXPECT_TRUE(Logged("Abort Loader")) << "closed by the operator before it had closed by itself";
        (void)com->SetBool(false);
        Run(20);
        peer.reset();
        pair.reset();
    }
}

// ---- the connection page --------------------------------------------------------------------------------

TEST_F(Loader, ConnectionPageShowsStepResultAndProgressAndRefreshesWhileRunning)
{
    PutFile("unit.hex", HexProgram());
    THTMLBuffer idle;
    cnx->SetProtocol(kProtocolLoader);
    // The connection has not been started at this point, so the section has to be written from
    // defaults, without a running session to ask.
    NetProtocolClass(kProtocolLoader).WriteConnexionSection(idle, *cnx);
    EXPECT_NE(idle.ToString().find("attente"), std::string::npos) << idle.ToString();
    EXPECT_NE(idle.ToString().find("0%"), std::string::npos);
    EXPECT_EQ(idle.RefreshInterval(), 0) << "nothing to follow";

    // The unit falls silent during the transfer, so the loader stands in WaitAck with some
    // progress made. Pump stops there, before the wait runs out, and the page is written in
    // mid-transfer; TearDown stops the session.
    Start("3|unit.hex", "hex", { "silent=4" });
    ASSERT_TRUE(Pump([&] {
        return Socket() != nullptr && Socket()->ImageState() == TLoaderImageState::WaitAck && Socket()->Progress() > 20;
    })) << Monitor();
    THTMLBuffer running;
    NetProtocolClass(kProtocolLoader).WriteConnexionSection(running, *cnx);
    const std::string page = running.ToString();
    // The page is compared as single-byte text, with E9 and E0 for the accented letters. The
    // literal is split after \xE9 because the c that follows is a hexadecimal digit and would be
    // read as part of the escape.
    for (const char* text : { "Action",
             "T\xE9l\xE9"
             "chargement&nbsp;Dorvan&nbsp;\xE0&nbsp;distance",
             "Result", "en&nbsp;cours...", "progression", "%" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_EQ(running.RefreshInterval(), 5);
    EXPECT_EQ(NetProtocolClass(kProtocolLoader).ConnexionParamFlags() & TCnxParamFlag::NoAutoStart,
        TCnxParamFlag::NoAutoStart);
}

} // namespace
