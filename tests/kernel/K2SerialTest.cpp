/*
 * Drives the serial port classes at two levels. The first tests build a TSerial with port number
 * 0, so no device is involved: PushRx stands in for arriving bytes, DrainTx for the sending side,
 * and the test reads and writes through the public calls between them. The ComPortTest fixture
 * then maps COM numbers to missing paths, plain files or pseudo-terminals and opens TCom on them,
 * so a mapping has to be written before the port is built. Python peers at the far end report the
 * line settings they see or exchange bulk data, and waits on them end at a deadline.
 */
#include "kernel/K2Serial.h"

#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "platform/serial/SerialDevice.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Feeds the receive ring as a device would. Refusals by PutRx are dropped, so a caller has to keep
// within the room or check RxLost itself.
void PushRx(TSerial& port, std::string_view bytes)
{
    for (char c : bytes) (void)port.PutRx(static_cast<std::uint8_t>(c));
}

// Takes bytes out of the transmit ring until GetTx answers false, which leaves the ring empty and
// its whole room free again.
std::string DrainTx(TSerial& port)
{
    std::string out;
    std::uint8_t byte = 0;
    while (port.GetTx(byte)) out += static_cast<char>(byte);
    return out;
}

TEST(SerialRings, HoldOneByteLessThanTheirSize)
{
    TSerial port(0, {}, 1024, 1024, 6, 0, 1, 0);
    EXPECT_EQ(port.OpenStatus(), TStatus::ErrorMemory); // no port number
    EXPECT_EQ(port.TxFree(), 1023u);
    EXPECT_EQ(port.RxFree(), 1023u);
    // The cast wraps the values after 255; only the number of accepted bytes matters here.
    for (int i = 0; i < 1023; ++i) EXPECT_TRUE(port.PutRx(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(port.RxCount(), 1023u);
    EXPECT_EQ(port.RxFree(), 0u);
}

// Bytes arriving when the ring is full are refused and counted; the unread bytes stay whole.
TEST(SerialRings, AFullReceiveRingRefusesAndCountsInsteadOfOverwriting)
{
    TSerial port(0, {}, 8, 8, 6, 0, 1, 0);
    PushRx(port, "ABCDEFG"); // 7 bytes: full
    EXPECT_FALSE(port.PutRx('X'));
    EXPECT_FALSE(port.PutRx('Y'));
    // One refused byte raises both counters by one: X and Y make 2 in each.
    EXPECT_EQ(port.RxLost(), 2u);
    EXPECT_EQ(port.EventCounter(), 2u);
    TBuffer all;
    EXPECT_EQ(port.ReadAll(&all), TStatus::Ok);
    EXPECT_EQ(all.ToString(), "ABCDEFG");
    // The total holds the 7 accepted bytes and not the two refused ones.
    EXPECT_EQ(port.RxCounter(), 7);
    // ReadAll emptied the ring, so a port that refused bytes takes new ones again.
    EXPECT_TRUE(port.PutRx('Z'));
}

TEST(SerialRings, AFullTransmitRingAnswersWaitAndKeepsTheUnsentBytes)
{
    TSerial port(0, {}, 8, 8, 6, 0, 1, 0);
    EXPECT_EQ(port.WriteStr("1234567"), TStatus::Ok);
    EXPECT_EQ(port.WriteByte('8'), TStatus::Wait);
    EXPECT_EQ(DrainTx(port), "1234567");
    // The refused '8' is neither in the ring nor in the count of bytes sent.
    EXPECT_EQ(port.TxCounter(), 7);
}

TEST(SerialRings, TextsAreAllOrNothingAndBuffersGoAsFarAsTheRoom)
{
    TSerial port(0, {}, 16, 16, 6, 0, 1, 0);
    EXPECT_EQ(port.WriteStr("123456"), TStatus::Ok); // 9 free
    // A size of 16 gives 15 usable bytes, and 6 are taken. Ten letters do not fit in the 9 left,
    // so none of them is stored and the count below stays 6.
    EXPECT_EQ(port.WriteStr("ABCDEFGHIJ"), TStatus::Wait);
    EXPECT_EQ(port.TxCount(), 6u);
    // A null pointer with a length is an error, whereas zero bytes or an empty text is a success
    // that stores nothing.
    EXPECT_EQ(port.WriteData(nullptr, 3), TStatus::ErrorMemory);
    EXPECT_EQ(port.WriteData("xy", 0), TStatus::Ok);
    EXPECT_EQ(port.WriteStr(""), TStatus::Ok);
    (void)DrainTx(port);

    TSerial big(0, {}, 1024, 51, 6, 0, 1, 0); // 50 free
    TBuffer buffer;
    for (int i = 0; i < 100; ++i) buffer.AddByte(static_cast<std::uint8_t>(i));
    // WriteBuffer stops one byte short of the room: 50 free, 49 moved. The moved bytes leave the
    // front of the buffer, so 100 - 49 = 51 remain and the first of them has the value 49.
    EXPECT_EQ(big.WriteBuffer(&buffer), TStatus::Ok);
    EXPECT_EQ(big.TxCount(), 49u);
    EXPECT_EQ(buffer.Size(), 51u);
    std::uint8_t first = 0;
    EXPECT_TRUE(buffer.ByteAt(first, 0));
    EXPECT_EQ(first, 49);
    // With one byte free nothing may be moved under that rule, so the answer is Wait although the
    // ring is not quite full.
    EXPECT_EQ(big.WriteBuffer(&buffer), TStatus::Wait); // one byte free
    EXPECT_EQ(big.WriteBuffer(nullptr), TStatus::ErrorMemory);
}

TEST(SerialRings, WrapAroundKeepsTheOrder)
{
    TSerial port(0, {}, 8, 8, 6, 0, 1, 0);
    // Five rounds carry 25 bytes each way through rings of 8 places, more than three times their
    // size, so reading and writing positions that move on have to pass the end, also in the middle
    // of a round.
    for (int round = 0; round < 5; ++round) {
        PushRx(port, "abcde");
        TBuffer out;
        EXPECT_EQ(port.ReadAll(&out), TStatus::Ok);
        EXPECT_EQ(out.ToString(), "abcde");
        TBuffer in;
        in.AddStr("vwxyz");
        EXPECT_EQ(port.WriteBuffer(&in), TStatus::Ok);
        EXPECT_EQ(DrainTx(port), "vwxyz");
    }
}

// One ReadLine call: the bytes received, the filter, the expected answer, the line handed out and
// what is still in the ring afterwards. `line` is compared only when the result is Taken.
struct TLineCase {
    std::string rx;
    TLineFilter filter;
    TLineRead result;
    std::string line;
    std::string left;
};

class SerialReadLine : public ::testing::TestWithParam<TLineCase> { };

TEST_P(SerialReadLine, TakesALineOrLeavesTheRing)
{
    const TLineCase& c = GetParam();
    TSerial port(0, {}, 64, 64, 6, 0, 1, 0);
    PushRx(port, c.rx);
    TBuffer line;
    // Old content that must be gone after a line is taken: the expected texts do not start with
    // "old".
    line.AddStr("old");
    // 13 is the carriage return that ends a line.
    EXPECT_EQ(port.ReadLine(&line, 13, c.filter), c.result);
    if (c.result == TLineRead::Taken) {
        EXPECT_EQ(line.ToString(), c.line);
    }
    TBuffer left;
    (void)port.ReadAll(&left);
    // When no line end has arrived, the ring must still hold all its bytes, so that a later call
    // can complete the line.
    EXPECT_EQ(left.ToString(), c.left);
}

// DropControls removes the tab and the closing carriage return, and the line feed after it stays
// in the ring as the start of the next line. DropTab removes the tab alone, so line feed and
// carriage return come out with the line. KeepAll changes nothing, and C waits behind the line
// end.
INSTANTIATE_TEST_SUITE_P(Cases, SerialReadLine,
    ::testing::Values(TLineCase { "AB\tC\r\n", TLineFilter::DropControls, TLineRead::Taken, "ABC", "\n" },
        TLineCase { "AB", TLineFilter::DropControls, TLineRead::NoLine, "", "AB" },
        TLineCase { "A\tB\n\r", TLineFilter::DropTab, TLineRead::Taken, "AB\n\r", "" },
        TLineCase { "A\tB\rC", TLineFilter::KeepAll, TLineRead::Taken, "A\tB\r", "C" }));

TEST(SerialRings, PeekAndCounters)
{
    TSerial port(0, {}, 16, 16, 6, 0, 1, 0);
    PushRx(port, "xyz");
    std::uint8_t byte = 9;
    EXPECT_EQ(port.PeekRx(byte, 2), TStatus::Ok);
    EXPECT_EQ(byte, 'z');
    // Three bytes have the offsets 0 to 2. Offset 3 answers No and also sets the output to 0, so
    // the 'z' of the previous peek does not linger.
    EXPECT_EQ(port.PeekRx(byte, 3), TStatus::No);
    EXPECT_EQ(byte, 0);
    // Peeking takes nothing out: the next read still begins with 'x'.
    EXPECT_EQ(port.RxCount(), 3u);
    EXPECT_EQ(port.ReadByte(byte), TStatus::Ok);
    EXPECT_EQ(byte, 'x');
    port.ClearRx();
    EXPECT_EQ(port.ReadByte(byte), TStatus::No);

    // Ring sizes of 0 leave nothing to read or write. The calls answer ErrorMemory, unlike the No
    // of a ring that is merely empty.
    TSerial none(0, {}, 0, 0, 6, 0, 1, 0);
    EXPECT_EQ(none.ReadByte(byte), TStatus::ErrorMemory);
    EXPECT_EQ(none.PeekRx(byte, 0), TStatus::ErrorMemory);
    EXPECT_EQ(none.WriteByte(1), TStatus::ErrorMemory);
    EXPECT_FALSE(none.PutRx(1));

    for (int i = 0; i < 3; ++i) port.IncCounter();
    EXPECT_EQ(port.EventCounter(), 3u);
    port.ResetCounter();
    EXPECT_EQ(port.EventCounter(), 0u);
}

TEST(SerialRings, BaudIndexTwelveAndUnknownIndexesOpenAt9600)
{
    EXPECT_EQ(ComBaudRate(12), 9600u);
    EXPECT_EQ(ComBaudRate(16), 9600u);
    EXPECT_EQ(ComBaudRate(13), 115200u);
    EXPECT_EQ(ComBaudRate(7), 14400u);
}

// ---- COM ports on real pseudo-terminals ------------------------------------------------------------

class ComPortTest : public ::testing::Test {
protected:
    // The program folder is set first, so that the kernel and the hardware object start with this
    // test's own folder and not with that of an earlier test.
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
    }
    // Frees the hardware object while the temporary folder is still there and still set as the
    // program folder; the members themselves are destroyed only later.
    void TearDown() override
    {
        m_hard.reset();
        SetProgramFolder("");
    }
    // Writes the key COMn of section TELECOM, which ComDevicePath consults. Call it before
    // building the TCom that is to use the path.
    void MapPort(int port, const std::string& path)
    {
        m_hard->WriteString("TELECOM", "COM" + std::to_string(port), path);
    }
    // Waits for a peer's first output line (the peer is starting: a bounded real wait).
    static std::string FirstLine(TPeerProcess& peer)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            // Done is asked before the output is searched. A peer that has just ended thus gets
            // one last search before the loop is left.
            bool done = peer.Done();
            auto end = peer.Output().find('\n');
            if (end != std::string::npos) return peer.Output().substr(0, end);
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Empty means that no complete line came, because the peer ended or the ten seconds ran
        // out; the caller has to check for it.
        return {};
    }

    // The test's own kernel context: the loop the ports watch on goes with it.
    TKernelContext m_context;
    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
};

TEST_F(ComPortTest, TheLoopPortsWatchOnBelongsToTheKernelContext)
{
    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    {
        // The inner context is the current one inside this block, so AttachLoop stores the loop
        // there. The loop itself is declared outside and outlives the context that points to it.
        TKernelContext inner;
        TCom::AttachLoop(&loop);
        EXPECT_EQ(KernelContext().serialLoop, &loop);
    }
    EXPECT_EQ(KernelContext().serialLoop, nullptr) << "freeing the context forgets its loop: nothing to reset";
}

TEST_F(ComPortTest, DefaultDeviceAndSettingsFileMapping)
{
    // Without a mapping the device number is one less than the COM number: COM3 is ttyS2.
    EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
    MapPort(3, "/dev/ttyUSB7");
    EXPECT_EQ(ComDevicePath(3), "/dev/ttyUSB7");
}

TEST_F(ComPortTest, AMissingDeviceIsBusyAndSaysSoOnceOnStderr)
{
    MapPort(7, m_folder.File("nothing-here"));
    ::testing::internal::CaptureStderr();
    // Both ports fail on the same path within one capture, which lets the check at the end count
    // the messages. The constructor itself reports failure through OpenStatus.
    TCom first(7, {}, 1024, 1024, 6, 0, 1, 0);
    TCom second(7, {}, 1024, 1024, 6, 0, 1, 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.OpenStatus(), TStatus::Busy);
    EXPECT_EQ(second.OpenStatus(), TStatus::Busy);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.ReadPort(), TStatus::ErrorMemory);
    EXPECT_EQ(first.WritePort(), TStatus::ErrorMemory);
    EXPECT_NE(err.find("Dorvan-Tool: COM7 (" + m_folder.File("nothing-here") + "): no such device"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[TELECOM]"), std::string::npos);
    // The first line feed found must be the last character, so the second failure added no text.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line only: " << err;
}

TEST_F(ComPortTest, AFileIsNotASerialDevice)
{
    m_folder.Write("plain", "x");
    MapPort(8, m_folder.File("plain"));
    ::testing::internal::CaptureStderr();
    TCom port(8, {}, 1024, 1024, 6, 0, 1, 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(port.OpenStatus(), TStatus::Busy);
    // A missing device, a plain file and a port in use all answer Busy; the message is what tells
    // them apart.
    EXPECT_NE(err.find("not a serial device"), std::string::npos) << err;
}

TEST_F(ComPortTest, APortOpenElsewhereIsBusy)
{
    TPtyPair pair(m_folder.Path());
    ASSERT_TRUE(pair.Ready()) << "socat did not start";
    MapPort(2, pair.ProgramEnd());
    TCom first(2, {}, 1024, 1024, 6, 0, 1, 0);
    ASSERT_EQ(first.OpenStatus(), TStatus::Ok);
    ::testing::internal::CaptureStderr();
    TCom second(2, {}, 1024, 1024, 6, 0, 1, 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.OpenStatus(), TStatus::Busy);
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
    // The refused second open must leave the first port working.
    EXPECT_TRUE(first.IsOpen());
}

// The peer owns the master side of a pseudo-terminal and reads the line settings our open applied.
struct TLineSettingsCase {
    // An index for ComBaudRate, not a rate: 8 stands for the 19200 given in `rate`.
    std::uint8_t baud;
    std::uint8_t parity;
    std::uint8_t dataBits;
    // 0 asks for one stop bit and 1 for two, as the expected texts show.
    std::uint8_t stopBits;
    std::uint32_t rate;
    // Odd and stick (mark, space) parity bits and the stop bits. A pseudo-terminal forces eight data bits
    // and drops the parity-enable bit whatever is asked, so those two cannot be seen from its other end.
    const char* expected;
};

class ComLineSettings : public ComPortTest, public ::testing::WithParamInterface<TLineSettingsCase> { };

// Prints the slave's name first, flushed, because the test needs it to open the port. It reads the
// settings only after data has arrived, when the port has been opened and configured. The format
// of the last line has to match the text the test puts together.
constexpr const char* kSettingsPeer = R"(
import os, select, struct, fcntl, termios, sys
m, s = os.openpty()
print(os.ttyname(s), flush=True)
r, _, _ = select.select([m], [], [], 10)
if not r:
    sys.exit(2)
data = os.read(m, 16)
buf = fcntl.ioctl(m, 0x802C542A, bytes(44))
iflag, oflag, cflag, lflag = struct.unpack_from('IIII', buf, 0)
ispeed, ospeed = struct.unpack_from('II', buf, 36)
flow = (cflag & termios.CRTSCTS) != 0 or (iflag & (termios.IXON | termios.IXOFF)) != 0
raw = (lflag & (termios.ICANON | termios.ECHO | termios.ISIG)) == 0
print('%s rate=%d %d%d stop%d flow=%d raw=%d' % (data.decode(), ospeed, (cflag & termios.PARODD) != 0,
      (cflag & 0o10000000000) != 0, 2 if cflag & termios.CSTOPB else 1, flow, raw), flush=True)
)";

TEST_P(ComLineSettings, ThePeerSeesTheLineThePortWasOpenedWith)
{
    const TLineSettingsCase& c = GetParam();
    TPythonPeer peer(kSettingsPeer);
    std::string slave = FirstLine(peer);
    ASSERT_FALSE(slave.empty()) << peer.Output();
    MapPort(4, slave);
    TCom port(4, {}, 1024, 1024, c.baud, c.parity, c.dataBits, c.stopBits);
    ASSERT_EQ(port.OpenStatus(), TStatus::Ok);
    ASSERT_EQ(port.WriteStr("go"), TStatus::Ok);
    // WriteStr only fills the ring; WritePort hands the bytes to the device, and their arrival
    // lets the peer go on.
    EXPECT_EQ(port.WritePort(), TStatus::Ok);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!peer.Done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // For baud index 8 with odd parity and two stop bits this gives "go rate=19200 10 stop2 flow=0
    // raw=1".
    std::string expected = std::string("go rate=") + std::to_string(c.rate) + " " + c.expected + " flow=0 raw=1";
    EXPECT_NE(peer.Output().find(expected), std::string::npos) << peer.Output() << " wanted " << expected;
}

INSTANTIATE_TEST_SUITE_P(RatesAndFramings, ComLineSettings,
    ::testing::Values(TLineSettingsCase { 6, 0, 1, 0, 9600, "00 stop1" },
        TLineSettingsCase { 3, 2, 0, 0, 1200, "00 stop1" }, TLineSettingsCase { 8, 1, 1, 1, 19200, "10 stop2" },
        TLineSettingsCase { 13, 3, 1, 0, 115200, "11 stop1" }, TLineSettingsCase { 11, 4, 0, 1, 57600, "01 stop2" },
        TLineSettingsCase { 12, 0, 1, 0, 9600, "00 stop1" }, TLineSettingsCase { 7, 0, 1, 0, 14400, "00 stop1" }));

// 3000 bytes each way through a socat pair: more than the 1024-byte rings, so the bytes that do not fit
// wait in the driver; nothing is lost and nothing is reordered.
TEST_F(ComPortTest, CarriesMoreThanItsRingsBothWaysWithoutLoss)
{
    TPtyPair pair(m_folder.Path());
    ASSERT_TRUE(pair.Ready()) << "socat did not start";
    MapPort(5, pair.ProgramEnd());
    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    TCom::AttachLoop(&loop);

    // Declared before the port, whose callback appends to it, so it is destroyed after the port.
    std::string received;
    TCom port(
        5,
        [&](TSerial& p) {
            TBuffer in;
            (void)p.ReadAll(&in);
            received += in.ToString();
        },
        1024, 1024, 13, 0, 1, 0);
    ASSERT_EQ(port.OpenStatus(), TStatus::Ok);

    // Raw mode keeps the terminal from altering bytes: 7i mod 251 runs through all values from 0
    // to 250, control characters included. The two directions use different patterns, so an echo
    // cannot pass for data. After ten seconds of silence the peer gives up and prints how much it
    // got.
    const std::string script = std::string(R"(
import os, tty, termios, select, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd, termios.TCSANOW)
out = bytes((i * 7) % 251 for i in range(3000))
os.write(fd, out)
got = b''
while len(got) < 3000:
    r, _, _ = select.select([fd], [], [], 10)
    if not r:
        break
    got += os.read(fd, 4096)
print('ok' if got == bytes((i * 11) % 253 for i in range(3000)) else 'bad %d' % len(got), flush=True)
)");
    TPeerProcess peer({ "/usr/bin/python3", "-c", script, pair.PeerEnd() });

    std::string toSend;
    for (int i = 0; i < 3000; ++i) toSend += static_cast<char>((i * 11) % 253);
    TBuffer out;
    out.AddStr(toSend);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && !(peer.Done() && received.size() >= 3000)) {
        // Moves what the ring has room for and keeps the rest in `out` for the next turn. At most
        // 1022 bytes fit at once, so 3000 need at least three turns, and a Wait answer just means
        // trying again.
        if (!out.IsEmpty()) (void)port.WriteBuffer(&out);
        (void)port.WritePort();
        (void)loop.RunOnce(10);
        port.Poll(); // the tick's poll
    }
    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += static_cast<char>((i * 7) % 251);
    EXPECT_EQ(received.size(), 3000u);
    // Compared as a plain truth value, so a failure does not print 3000 binary bytes; the size
    // check above gives the useful number.
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(port.RxLost(), 0u);
    EXPECT_NE(peer.Output().find("ok"), std::string::npos) << peer.Output();
    EXPECT_EQ(port.TxCounter(), 3000);
}

} // namespace
