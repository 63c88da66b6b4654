// The KelBUS line port against real modules: tests/peers/kelbus_modules.py, a python3 simulator with a codec
// of its own, on a socat pseudo-terminal pair at 19,200 baud. The test drives the port as a master holding
// the bus: identification broadcasts, acceptance, polls with per-channel bytes, status answers, and the
// faults the simulator injects (a bad CRC, a request of another master on the line).

#include "kelbus/Hard_KelBus.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace {

class KelbusPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
    }
    void TearDown() override
    {
        port.reset();
        peer.reset();
        pair.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    void Start(const std::vector<std::string>& options)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM3", pair->ProgramEnd());
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("kelbus_modules.py"), pair->PeerEnd() };
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        ASSERT_TRUE(Wait([&] { return PeerSaid("READY"); })) << PeerOutput();
        port = std::make_unique<TComKelBUS>(
            3,
            [this](std::string& next) {
                if (!toSend.empty()) {
                    next = toSend.front();
                    toSend.pop_front();
                }
            },
            [this](std::string_view frame, std::string&) { answers.emplace_back(frame); }, 8, 0x4242);
        ASSERT_EQ(port->OpenStatus(), TStatus::Ok);
        port->SetMode(TKelbusMode::Holding);
    }
    // Sends a frame and polls the port for what comes back within the real time given.
    std::vector<std::string> Exchange(const std::string& frame, int ms = 300)
    {
        answers.clear();
        toSend.push_back(frame);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            port->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return answers;
    }
    bool Wait(const std::function<bool()>& done, int seconds = 10)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until && !done())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    bool PeerSaid(std::string_view line)
    {
        return ("\n" + PeerOutput()).find("\n" + std::string(line) + "\n") != std::string::npos;
    }

    TTempFolder m_folder;
    TKernelContext m_kernel;
    std::unique_ptr<THard_Win> m_hard;
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    std::unique_ptr<TComKelBUS> port;
    std::deque<std::string> toSend;
    std::vector<std::string> answers;
};

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST_F(KelbusPeer, IdentifiesAcceptsAndPollsModules)
{
    ASSERT_NO_FATAL_FAILURE(Start({ "--module", "0x102:0:8", "--module", "0x2000:0:2:2:3:1", "--toggle", "1" }));
    (void)Exchange(KelbusMakeBroadcast(0x00, ""), 50);
    std::vector<std::string> idents = Exchange(KelbusMakeBroadcast(0x01, ""), 500);
    ASSERT_EQ(idents.size(), 2u) << PeerOutput();
    EXPECT_EQ(idents[0], KelbusMakeFrame(0x41, 0x102, Bytes({ 0, 8, 0, 0, 0, 0, 0, 0 })));
    EXPECT_EQ(idents[1], KelbusMakeFrame(0x41, 0x2000, Bytes({ 0, 2, 2, 3, 1, 0, 0, 0 })));
    for (std::uint32_t id : { 0x102u, 0x2000u }) EXPECT_TRUE(Exchange(KelbusMakeFrame(0x02, id, ""), 50).empty());
    EXPECT_TRUE(Exchange(KelbusMakeBroadcast(0x01, ""), 300).empty()) << "accepted modules answered again";
    EXPECT_TRUE(PeerSaid("ACCEPT 258"));

    // A poll of the 8-DI module: two bytes a channel, DI 1 toggling with its pulse counter.
    std::vector<std::string> polled = Exchange(KelbusMakeFrame(0x04, 0x102, std::string(8, '\x02')));
    ASSERT_EQ(polled.size(), 1u) << PeerOutput();
    ASSERT_EQ(polled[0].size(), 6u + 16u);
    EXPECT_EQ(polled[0].substr(0, 6), Bytes({ 0x44, 20, 0, 0, 1, 2 }));
    EXPECT_EQ(polled[0].substr(6, 2), Bytes({ 1, 1 }));
    // Outputs of the mixed module, then its poll shows them; status 1 for the command.
    std::vector<std::string> status = Exchange(KelbusMakeFrame(0x06, 0x2000, Bytes({ 1, 0 })));
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], KelbusMakeFrame(0x43, 0x2000, Bytes({ 1 })));
    polled = Exchange(KelbusMakeFrame(0x04, 0x2000, std::string(8, '\0')));
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_EQ(polled[0].substr(6 + 4, 4), Bytes({ 1, 0, 0, 0 })); // DO 1 on, DO 2 off
    EXPECT_EQ(polled[0].substr(6 + 8, 2), Bytes({ 0x01, 0x23 })); // AI 1
    // Wink on: a status answer.
    EXPECT_EQ(
        Exchange(KelbusMakeFrame(27, 0x102, "")), std::vector<std::string> { KelbusMakeFrame(0x43, 0x102, "\x01") });
    EXPECT_TRUE(PeerSaid("WINK 258 1"));
    // Every frame the simulator read had a good CRC and its frames all arrived whole.
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
    EXPECT_EQ(port->LineStats().crc, 0u);
    EXPECT_EQ(port->LineStats().rx, 6u);
    EXPECT_EQ(port->LineStats().tx, 9u);
}

TEST_F(KelbusPeer, BadCrcAndAnotherMastersRequest)
{
    ASSERT_NO_FATAL_FAILURE(Start({ "--module", "0x102:0:8", "--badcrc", "1", "--collide", "2" }));
    // The first answer's CRC is wrong: dropped and counted, nothing handed on.
    EXPECT_TRUE(Exchange(KelbusMakeFrame(0x01, 0x102, ""), 300).empty());
    EXPECT_EQ(port->LineStats().crc, 1u);
    EXPECT_EQ(port->EventCounter(), 1u);
    // The second is good, then another master's request follows it: a collision.
    EXPECT_EQ(Exchange(KelbusMakeFrame(0x01, 0x102, ""), 300).size(), 1u);
    EXPECT_TRUE(port->Collision());
    port->Listen();
    EXPECT_FALSE(port->Collision());
    EXPECT_EQ(port->Mode(), TKelbusMode::Listening);
}

TEST_F(KelbusPeer, StuffedBytesCrossTheLineBothWays)
{
    // Identifiers and data made of the three framing bytes.
    ASSERT_NO_FATAL_FAILURE(Start({ "--module", "0x02031002:0:0:0:0:1:0", "--module", "0x10:0:8" }));
    std::vector<std::string> ident = Exchange(KelbusMakeFrame(0x01, 0x02031002, ""));
    ASSERT_EQ(ident.size(), 1u) << PeerOutput();
    EXPECT_EQ(KelbusFrameId(ident[0]), 0x02031002u);
    ident = Exchange(KelbusMakeFrame(0x01, 0x10, ""));
    ASSERT_EQ(ident.size(), 1u) << PeerOutput();
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
    EXPECT_EQ(port->LineStats().crc, 0u);
}

} // namespace
