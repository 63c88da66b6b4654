// The field-bus port of the operating control over the pipe mailboxes: its receiver, frame checks and task,
// and a python3 program with its own CRC-16/MODBUS on the other side of the mailboxes.

#include "opcontrol/CComKelBUS.h"
#include "platform/os/Files.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// A port test plays the partner over files: Poll reads the bytes it put in the receive mailbox,
// and Run on the queue lets the port's task handle them and fill the transmit mailbox. The
// fixture's two lambdas are the owner: one records a received frame and gives the answer, the
// other hands out frames for a master to send. The CRC of the test frames comes from the port's
// own function, so a wrong CRC rule shows against the python3 program.
constexpr std::uint32_t kStation = 0x0A0B0C0D;

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int v : values) bytes += static_cast<char>(v);
    return bytes;
}

std::string WithCrc(std::string frame)
{
    // Taken before the append, so the CRC does not cover itself; it then goes out low byte first,
    // 0x1234 as 34 12.
    const std::uint16_t crc = KelBUSCrc(frame);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

class KelBUSPipeTest : public ::testing::Test {
protected:
    // The order of these members matters: the files are built from the folder's path and the port
    // from the files and the queue, so each must exist before its user and outlive it.
    TTempFolder m_folder;
    TControlFiles m_files { TPathMapper(m_folder.Path() + "data", m_folder.Path() + "config") };
    TTaskQueue m_queue;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_polls;
    // Both lambdas work without CRC: the port strips it before the handler and adds it to what
    // they return. An empty string from the second means that there is nothing to send.
    TComKelBUS m_port { m_files, m_queue, 7, kStation,
        [this](const std::string& frame) {
            m_frames.push_back(frame);
            return Bytes({ 0x41, 0x01, 0x55 });
        },
        [this] {
            if (m_polls.empty()) return std::string {};
            std::string next = m_polls.front();
            m_polls.erase(m_polls.begin());
            return next;
        } };

    std::string Mailboxes() const { return m_folder.Path() + "data/c/Windows/TEMP"; }
    void Arrives(const std::string& message) const { m_folder.Write("data/c/Windows/TEMP/PIPE07RX.Txt", message); }
    std::string Sent() const
    {
        const std::string bytes = m_folder.Read("data/c/Windows/TEMP/PIPE07TX.Txt");
        // Emptying the file is how the partner takes a frame; until then the port holds the next
        // one back.
        m_folder.Write("data/c/Windows/TEMP/PIPE07TX.Txt", "");
        return bytes;
    }
    void SetUp() override { ASSERT_TRUE(m_port.Open()); }
    void TearDown() override { m_port.Close(); }
};

TEST_F(KelBUSPipeTest, ARequestToThisStationIsAnsweredWithItsCrc)
{
    // Length 5 counts the four address bytes, high byte first as in kStation, and the data byte
    // 0x77; control, length and CRC are not in it.
    Arrives(WithCrc(Bytes({ 0x01, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x77 })));
    m_port.Poll(42);
    EXPECT_EQ(m_port.LastFrameTime(), 42);
    m_queue.Run();
    ASSERT_EQ(m_frames.size(), 1U);
    EXPECT_EQ(m_frames[0], Bytes({ 0x01, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x77 }));
    EXPECT_EQ(Sent(), WithCrc(Bytes({ 0x41, 0x01, 0x55 })));
}

struct TReceiveCase {
    const char* what;
    std::uint8_t mode;
    std::string message;
    bool handled;
};

class KelBUSReceiveTest : public KelBUSPipeTest, public ::testing::WithParamInterface<TReceiveCase> { };

TEST_P(KelBUSReceiveTest, TheReceiverTakesOnlyFramesForIt)
{
    m_port.SetMode(GetParam().mode);
    Arrives(GetParam().message);
    m_port.Poll(1);
    m_queue.Run();
    EXPECT_EQ(m_frames.size(), GetParam().handled ? 1U : 0U) << GetParam().what;
}

// The rows carry a right CRC, so a refusal comes from the control byte, the address or the length.
// 0x21 has bit 5 set, 0x41 bit 6, which marks an answer, and 0x61 both. The garbage bytes have bit
// 7 and are skipped. Length 2 cannot hold a four-byte address.
INSTANTIATE_TEST_SUITE_P(Frames, KelBUSReceiveTest,
    ::testing::Values(TReceiveCase { "another station's address", 0,
                          WithCrc(Bytes({ 0x01, 0x05, 0x0A, 0x0B, 0x0C, 0x0E, 0x77 })), false },
        TReceiveCase {
            "a wrong first address byte", 0, WithCrc(Bytes({ 0x01, 0x05, 0x0B, 0x0B, 0x0C, 0x0D, 0x77 })), false },
        TReceiveCase { "bit 5: no address check", 0, WithCrc(Bytes({ 0x21, 0x01, 0x77 })), true },
        TReceiveCase { "an answer in slave mode", 0, WithCrc(Bytes({ 0x41, 0x01, 0x77 })), false },
        TReceiveCase { "bit 7 is never a control byte", 0, WithCrc(Bytes({ 0x81, 0x01, 0x77 })), false },
        TReceiveCase {
            "mode 1 takes any address", 1, WithCrc(Bytes({ 0x01, 0x05, 0x01, 0x02, 0x03, 0x04, 0x77 })), true },
        TReceiveCase { "mode 2 takes answers", 2, WithCrc(Bytes({ 0x61, 0x01, 0x77 })), true },
        TReceiveCase {
            "garbage before the frame", 0, Bytes({ 0xFF, 0xC0 }) + WithCrc(Bytes({ 0x21, 0x01, 0x77 })), true },
        TReceiveCase { "a short length: no frame", 0, WithCrc(Bytes({ 0x01, 0x02, 0x0A })), false }));

TEST_F(KelBUSPipeTest, ABadCrcCountsAnErrorAndGetsNoAnswer)
{
    std::string frame = WithCrc(Bytes({ 0x21, 0x01, 0x77 }));
    // One bit of the CRC's high byte is turned; 0x21 needs no address, so nothing else can cause
    // the refusal.
    frame.back() = static_cast<char>(frame.back() ^ 1);
    Arrives(frame);
    m_port.Poll(1);
    m_queue.Run();
    EXPECT_TRUE(m_frames.empty());
    EXPECT_EQ(m_port.Errors(), 1U);
    EXPECT_EQ(Sent(), "");
}

TEST_F(KelBUSPipeTest, MasterModeGoesDeafAfterAForeignRequest)
{
    m_port.SetMode(2);
    // One control byte without bit 6 is enough: the port notes the foreign request before a whole
    // frame is there.
    Arrives(Bytes({ 0x01 }));
    m_port.Poll(1);
    EXPECT_TRUE(m_port.ForeignTraffic());
    Arrives(WithCrc(Bytes({ 0x61, 0x01, 0x77 })));
    m_port.Poll(2);
    m_queue.Run();
    EXPECT_TRUE(m_frames.empty()) << "deaf for the rest of its life";
}

TEST_F(KelBUSPipeTest, AMastersPolledFrameWaitsForTheMailbox)
{
    m_port.SetMode(2);
    m_polls = { Bytes({ 0x21, 0x01, 0x10 }), Bytes({ 0x21, 0x01, 0x11 }) };
    // The first Run puts frame 0x10 in the mailbox; the second fetches 0x11 from the owner but
    // finds the mailbox taken.
    m_queue.Run();
    m_queue.Run();
    EXPECT_EQ(m_port.Outgoing(), WithCrc(Bytes({ 0x21, 0x01, 0x11 })))
        << "kept, with its CRC, while the mailbox is taken";
    EXPECT_EQ(Sent(), WithCrc(Bytes({ 0x21, 0x01, 0x10 })));
    m_queue.Run();
    EXPECT_EQ(Sent(), WithCrc(Bytes({ 0x21, 0x01, 0x11 })));
    EXPECT_TRUE(m_port.Outgoing().empty());
}

TEST_F(KelBUSPipeTest, RandomBytesNeverBreakTheReceiver)
{
    m_port.SetMode(1);
    std::uint32_t seed = 20261221;
    for (int round = 0; round < 2000; ++round) {
        std::string message;
        const int size = static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 300;
        for (int i = 0; i < size; ++i) message += static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
        Arrives(message);
        m_port.Poll(round);
        m_queue.Run();
        (void)Sent();
    }
    for (const std::string& frame : m_frames) {
        // Both sides are the size with CRC: length 5 gives a handed-over frame of 7 bytes, and 7 +
        // 2 = 5 + 4. The unsigned cast keeps lengths above 127 from turning negative.
        EXPECT_EQ(frame.size() + 2, std::size_t { static_cast<std::uint8_t>(frame[1]) } + 4);
    }
}

TEST_F(KelBUSPipeTest, APython3ProgramExchangesFramesThroughTheMailboxes)
{
    TPeerProcess send(
        { "/usr/bin/python3", PeerScriptPath("kelbus_pipe_peer.py"), "send", Mailboxes(), "7", "01050A0B0C0D2A" });
    ASSERT_TRUE(send.WaitDone(30));
    ASSERT_EQ(send.Output(), "SENT\n");
    m_port.Poll(5);
    m_queue.Run();
    ASSERT_EQ(m_frames.size(), 1U) << "the peer's CRC is the control's";
    EXPECT_EQ(m_frames[0], Bytes({ 0x01, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x2A }));
    // The answer must still be in the mailbox here, so Sent is not called before the peer takes
    // it.
    TPeerProcess take({ "/usr/bin/python3", PeerScriptPath("kelbus_pipe_peer.py"), "take", Mailboxes(), "7" });
    ASSERT_TRUE(take.WaitDone(30));
    EXPECT_EQ(take.Output(), "410155\n") << "the control's CRC is the peer's";
}

TEST(TaskQueue, PendingTasksStepInOrderAndLeaveWhenFreed)
{
    struct TCounting : TITTsk {
        TCounting(TTaskQueue& queue, std::vector<int>& log, int id, int steps)
            : TITTsk(queue)
            , log(log)
            , id(id)
            , steps(steps)
        { }
        bool Step() override
        {
            log.push_back(id);
            return --steps > 0;
        }
        std::vector<int>& log;
        int id;
        int steps;
    };
    TTaskQueue queue;
    std::vector<int> log;
    auto a = std::make_unique<TCounting>(queue, log, 1, 2);
    auto b = std::make_unique<TCounting>(queue, log, 2, 5);
    TCounting idle(queue, log, 3, 1);
    a->Wake();
    b->Wake();
    queue.Run();
    queue.Run();
    queue.Run();
    // Task 1 is done after the second Run, task 2 goes on alone, and the idle one, not woken, does
    // not step.
    EXPECT_EQ(log, (std::vector<int> { 1, 2, 1, 2, 2 }));
    // Task 2 still has steps left; freeing it must take it out of the queue, or the next Run would
    // call a dead object.
    b.reset();
    a.reset();
    EXPECT_EQ(queue.Count(), 1U);
    queue.Run();
    EXPECT_EQ(log.size(), 5U);
}

} // namespace
} // namespace corvane
