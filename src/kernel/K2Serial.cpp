/*
 * Moves bytes between two in-memory rings and a tty, with the ring bookkeeping in TSerial and the
 * device traffic in TCom. Received bytes go from the driver through ReadPort into the Rx ring,
 * where the data method picks them up; written bytes wait in the Tx ring until WritePort hands
 * them to the driver. TCom::Poll drives both directions, whether the owner calls it or the device
 * reports itself ready. Callbacks run in the middle of these calls and may call back into the
 * port, so m_inPoll and m_inRoomMethod keep the rounds from nesting.
 */
#include "kernel/K2Serial.h"

#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Memory.h"
#include "platform/serial/SerialDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Size zero gives no ring, so HasRings fails and the port is not opened.
std::uint8_t* AllocRing(std::size_t size) { return size == 0 ? nullptr : KernelAlloc(size); }

} // namespace

// ---- TSerial --------------------------------------------------------------------------------------------

TSerial::TSerial(std::uint16_t port, TDataMethod dataMethod, std::size_t rxSize, std::size_t txSize, std::uint8_t baud,
    std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
    : m_port(port)
    , m_baud(baud)
    , m_parity(parity)
    , m_dataBits(dataBits)
    , m_stopBits(stopBits)
    , m_dataMethod(std::move(dataMethod))
{
    // A size is stored only once its ring exists, so RxFree and TxFree answer 0 for a missing ring
    // instead of promising room.
    m_rx = AllocRing(rxSize);
    if (m_rx != nullptr) m_rxSize = rxSize;
    m_tx = AllocRing(txSize);
    if (m_tx != nullptr) m_txSize = txSize;
    // No means usable but not opened yet; a derived constructor replaces it with the result of its
    // own Open.
    m_openStatus = port != 0 && HasRings() ? TStatus::No : TStatus::ErrorMemory;
}

TSerial::~TSerial()
{
    // Releasing the callbacks first destroys whatever they captured while the rings still exist.
    m_dataMethod = nullptr;
    m_txRoomMethod = nullptr;
    KernelFree(m_rx);
    KernelFree(m_tx);
}

SerialSettings TSerial::Settings() const
{
    SerialSettings settings;
    settings.port = m_port;
    settings.baud = m_baud;
    settings.parity = m_parity;
    // Only code 1 is told apart; other stored values are reported as 0, the same split TCom::Open
    // makes for data and stop bits.
    settings.dataBits = m_dataBits == 1 ? 1 : 0;
    settings.stopBits = m_stopBits == 1 ? 1 : 0;
    return settings;
}

void TSerial::Poll()
{
    // A poll only moves bytes: a device that fails keeps that in its own state (DeviceFailed).
    (void)ReadPort();
    // One call per poll: bytes the data method leaves behind stay in the ring for the next one.
    if (RxCount() > 0) CallDataMethod();
    (void)WritePort();
}

void TSerial::CallDataMethod()
{
    if (m_dataMethod) m_dataMethod(*this);
}

void TSerial::CallTxRoomMethod()
{
    if (m_txRoomMethod) m_txRoomMethod(*this);
}

// Equal indexes mean an empty ring, so nothing has to be erased.
void TSerial::ClearRx() { m_rxRead = m_rxWrite = 0; }

void TSerial::ClearTx() { m_txRead = m_txWrite = 0; }

bool TSerial::ModemLines(TSerialModemLines& /*lines*/) const { return false; }

void TSerial::CountLost()
{
    // Stops at the maximum instead of wrapping, so a long run of losses cannot turn into a small
    // count.
    if (m_rxLost < kCounterMax) ++m_rxLost;
    IncCounter();
}

bool TSerial::PutRx(std::uint8_t byte)
{
    if (m_rx == nullptr || RxFree() == 0) {
        CountLost();
        return false;
    }
    m_rx[m_rxWrite] = byte;
    m_rxWrite = Step(m_rxWrite, m_rxSize);
    return true;
}

bool TSerial::GetTx(std::uint8_t& byte)
{
    if (m_tx == nullptr || TxCount() == 0) return false;
    byte = m_tx[m_txRead];
    m_txRead = Step(m_txRead, m_txSize);
    return true;
}

std::size_t TSerial::RxContiguousRoom() const
{
    if (m_rx == nullptr) return 0;
    std::size_t room = RxFree();
    // Limited by the free count as well as by the ring's end. With size 8, read 3 and write 6, 4
    // bytes are free but only 2 fit before the end; with read 0 and write 5, 3 slots remain but
    // one must stay empty, so the answer is 2.
    return std::min(room, m_rxSize - m_rxWrite);
}

std::size_t TSerial::TxContiguousCount() const
{
    if (m_tx == nullptr) return 0;
    // With size 8, read 6 and write 2, the result is the 2 bytes up to the end; once ReleaseTx has
    // moved the read index to 0, the next call gives the other 2.
    if (m_txWrite >= m_txRead) return m_txWrite - m_txRead;
    return m_txSize - m_txRead;
}

TStatus TSerial::ReadByte(std::uint8_t& byte)
{
    byte = 0;
    if (m_rx == nullptr) return TStatus::ErrorMemory;
    if (RxCount() == 0) return TStatus::No;
    byte = m_rx[m_rxRead];
    m_rxRead = Step(m_rxRead, m_rxSize);
    ++m_rxCounter;
    return TStatus::Ok;
}

TStatus TSerial::ReadAll(TBuffer* buffer)
{
    if (m_rx == nullptr || buffer == nullptr) return TStatus::ErrorMemory;
    if (RxCount() == 0) return TStatus::No;
    // One piece up to the ring's end, then one from its start.
    while (RxCount() > 0) {
        std::size_t end = m_rxWrite >= m_rxRead ? m_rxWrite : m_rxSize;
        std::size_t n = end - m_rxRead;
        buffer->Append(m_rx + m_rxRead, n);
        m_rxRead = (m_rxRead + n) % m_rxSize;
        m_rxCounter += static_cast<std::int32_t>(n);
    }
    return TStatus::Ok;
}

TLineRead TSerial::ReadLine(TBuffer* buffer, std::uint8_t terminator, TLineFilter filter)
{
    if (m_rx == nullptr || buffer == nullptr || RxCount() == 0) return TLineRead::NoLine;
    buffer->Clear();
    // Scans with its own index and leaves m_rxRead alone, so an unfinished line stays in the ring.
    for (std::size_t i = m_rxRead; i != m_rxWrite; i = (i + 1) % m_rxSize) {
        std::uint8_t byte = m_rx[i];
        // The terminator is filtered like other bytes but still ends the line. With terminator 13,
        // the bytes A, 9, B, 13 give A, B under DropControls and A, B, 13 under DropTab.
        bool drop = byte < 32 && ((filter == TLineFilter::DropTab && byte == 9) || filter == TLineFilter::DropControls);
        if (!drop) buffer->AddByte(byte);
        if (byte == terminator) {
            m_rxCounter += static_cast<std::int32_t>(buffer->Size());
            m_rxRead = (i + 1) % m_rxSize;
            return TLineRead::Taken;
        }
    }
    // The partial line is still in the ring and will be scanned again from its start, so the copy
    // gathered here must not reach the caller.
    buffer->Clear();
    return TLineRead::NoLine;
}

TStatus TSerial::PeekRx(std::uint8_t& byte, std::size_t offset) const
{
    byte = 0;
    if (m_rx == nullptr) return TStatus::ErrorMemory;
    // Offset 0 is the byte ReadByte would take next; with 3 bytes waiting, 2 is the last valid
    // offset.
    if (offset >= RxCount()) return TStatus::No;
    byte = m_rx[(m_rxRead + offset) % m_rxSize];
    return TStatus::Ok;
}

TStatus TSerial::WriteByte(std::uint8_t byte)
{
    if (m_tx == nullptr) return TStatus::ErrorMemory;
    if (TxFree() == 0) {
        // Remembered so that WritePort calls the room method once the ring has drained.
        m_txRefused = true;
        return TStatus::Wait; // never over the bytes not yet sent
    }
    ++m_txCounter;
    m_tx[m_txWrite] = byte;
    m_txWrite = Step(m_txWrite, m_txSize);
    return TStatus::Ok;
}

TStatus TSerial::WriteStr(std::string_view text) { return WriteData(text.data(), text.size()); }

TStatus TSerial::WriteData(const void* data, std::size_t length)
{
    if (data == nullptr) return TStatus::ErrorMemory;
    if (length == 0) return TStatus::Ok;
    // Testing the whole length first keeps the WriteByte loop from stopping halfway: 10 bytes
    // against a room of 9 leave the ring untouched.
    if (TxFree() < length) {
        m_txRefused = true;
        return TStatus::Wait;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i)
        if (TStatus status = WriteByte(bytes[i]); status != TStatus::Ok) return status;
    return TStatus::Ok;
}

TStatus TSerial::WriteBuffer(TBuffer* buffer)
{
    if (buffer == nullptr) return TStatus::ErrorMemory;
    if (buffer->IsEmpty()) return TStatus::Ok;
    // A missing ring has no free room and leaves here too, so the modulo below never meets a size
    // of 0.
    if (TxFree() <= 1) {
        m_txRefused = true;
        return TStatus::Wait;
    }
    // With 10 bytes free and 15 in the buffer, 9 are taken and 6 stay; the shortfall counts as a
    // refusal, so the owner hears when there is room for the rest.
    std::size_t n = std::min(TxFree() - 1, buffer->Size());
    if (n < buffer->Size()) m_txRefused = true;
    const std::uint8_t* bytes = buffer->Data();
    // Two pieces at most: up to the ring's end, then from its start.
    std::size_t done = 0;
    while (done < n) {
        std::size_t piece = std::min(n - done, m_txSize - m_txWrite);
        std::memcpy(m_tx + m_txWrite, bytes + done, piece);
        m_txWrite = (m_txWrite + piece) % m_txSize;
        done += piece;
    }
    m_txCounter += static_cast<std::int32_t>(n);
    // Deleted only after the copy, because bytes points into this buffer.
    buffer->Delete(0, n, TFit::Loose);
    return TStatus::Ok;
}

void TSerial::IncCounter()
{
    if (m_eventCounter < kCounterMax) ++m_eventCounter;
}

// ---- TCom -----------------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kComRates[16]
    = { 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 9600, 115200, 128000, 256000 };

TSerialParity ParityOf(std::uint8_t code)
{
    // Code 0 and unknown codes open without parity instead of failing.
    switch (code) {
    case 1:
        return TSerialParity::Odd;
    case 2:
        return TSerialParity::Even;
    case 3:
        return TSerialParity::Mark;
    case 4:
        return TSerialParity::Space;
    default:
        return TSerialParity::None;
    }
}

// Rounds of read, data method and write that one Poll may make: enough to empty a busy driver, bounded
// so that a fast line cannot hold the loop.
constexpr int kPollRounds = 64;
constexpr int kRoomRounds = 64;

} // namespace

std::uint32_t ComBaudRate(std::uint8_t baudIndex) { return baudIndex < 16 ? kComRates[baudIndex] : 9600; }

std::string ComDevicePath(std::uint16_t port)
{
    // Port 3 gives /dev/ttyS2; port 0 is handled apart because subtracting 1 would put a negative
    // number in the path.
    std::string fallback = "/dev/ttyS" + std::to_string(port == 0 ? 0 : port - 1);
    THard* hard = HardPlatform();
    if (hard == nullptr) return fallback;
    std::string path = hard->ReadString("TELECOM", "COM" + std::to_string(port), fallback);
    return path.empty() ? fallback : path;
}

TCom::TCom(std::uint16_t port, TDataMethod dataMethod, std::size_t rxSize, std::size_t txSize, std::uint8_t baud,
    std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
    : TSerial(port, std::move(dataMethod), rxSize, txSize, baud, parity, dataBits, stopBits)
    , m_device(std::make_unique<TSerialDevice>())
    , m_alive(std::make_shared<bool>(true))
{
    // The handler holds only a weak reference, so it does not keep the token alive and can tell
    // that the port is gone before it uses this.
    std::weak_ptr<bool> alive = m_alive;
    m_device->SetReadyHandler([this, alive](const TSerialDevice::TReady& /*ready*/) {
        if (alive.expired()) return;
        OnDeviceReady();
    });
    // Otherwise the base constructor's ErrorMemory stands and the device is left alone.
    if (port != 0 && HasRings()) SetOpenStatus(Open());
}

TCom::~TCom()
{
    *m_alive = false;
    // Expires the token before Close, so a ready call arriving from then on returns without
    // touching the port.
    m_alive.reset();
    Close();
}

void TCom::AttachLoop(TEventLoop* loop) { KernelContext().serialLoop = loop; }

bool TCom::IsOpen() const { return m_device->IsOpen(); }

TStatus TCom::Open()
{
    // Closing first lets Open also serve as a reopen.
    Close();
    m_deviceFailed = false;
    m_devicePath = ComDevicePath(Port());
    TSerialLine line;
    line.baud = ComBaudRate(BaudIndex());
    line.parity = ParityOf(Parity());
    line.dataBits = DataBits() == 1 ? 8 : 7;
    line.stopBits = StopBits() == 1 ? 2 : 1;
    TSerialOpenResult result = m_device->Open(m_devicePath, line, KernelContext().serialLoop);
    if (result != TSerialOpenResult::Ok) {
        auto& reported = KernelContext().serialFailuresTold;
        auto it = reported.find(Port());
        // An owner that keeps retrying gets one message per reason: the same failure again is
        // silent, a different one is told.
        if (it == reported.end() || it->second != result) {
            reported[Port()] = result;
            std::string text = TSerialDevice::DescribeOpenFailure(
                SerialPortName(Port(), false), m_devicePath, result, m_device->ErrorNumber());
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        return TStatus::Busy;
    }
    KernelContext().serialFailuresTold.erase(Port());
    // The base versions reset only the ring indexes; the overrides would purge the driver's queues
    // as well.
    TSerial::ClearRx();
    TSerial::ClearTx();
    return TStatus::Ok;
}

void TCom::Close() { m_device->Close(); }

TStatus TCom::ReadPort()
{
    if (!m_device->IsOpen()) return TStatus::ErrorMemory;
    std::size_t pending = m_device->Pending();
    if (pending == 0) {
        // A hung-up line announces nothing either: a one-byte read tells it apart from a quiet one.
        if (RxContiguousRoom() == 0) return TStatus::No;
        // A byte that arrived after Pending was asked is kept like any other.
        TSerialIo io = m_device->Read({ RxWritePointer(), 1 });
        if (io.failed) m_deviceFailed = true;
        if (io.count == 0) return TStatus::No;
        CommitRx(io.count);
        return TStatus::Ok;
    }
    // Only what the ring has room for: the rest waits in the driver instead of being lost.
    while (pending > 0) {
        // With 600 bytes pending and ample room in one piece, the reads are 255, 255 and 90; a
        // ring that wraps needs a further pass from its start.
        std::size_t room = std::min({ RxContiguousRoom(), pending, kReadPiece });
        if (room == 0) break;
        TSerialIo io = m_device->Read({ RxWritePointer(), room });
        if (io.failed) {
            m_deviceFailed = true;
            break;
        }
        if (io.count == 0) break;
        CommitRx(io.count);
        pending -= std::min(pending, io.count);
    }
    // A full ring stops the read notices, which would otherwise repeat for bytes nobody can take;
    // Poll turns them on again when there is room.
    m_device->WantRead(RxFree() > 0);
    return TStatus::Ok;
}

TStatus TCom::WritePort()
{
    if (!m_device->IsOpen()) return TStatus::ErrorMemory;
    while (TxCount() > 0) {
        std::size_t n = TxContiguousCount();
        TSerialIo io = m_device->Write({ TxReadPointer(), n });
        if (io.failed) m_deviceFailed = true;
        if (io.failed || io.count == 0) {
            // The driver is full: hear from the loop when it has room again.
            m_device->WantWrite(!io.failed);
            // Kept until a later call empties the ring, which then owes the owner a room call.
            m_txBlocked = !io.failed;
            return TStatus::Wait;
        }
        ReleaseTx(io.count);
    }
    m_device->WantWrite(false);
    // A write inside the room method flushes through here: the outer call carries on the rounds.
    if (m_inRoomMethod) return TStatus::Ok;
    // Taken before the test below, so the flag is cleared even when m_txBlocked alone would decide
    // it.
    bool refused = TakeTxRefused();
    if (m_txBlocked || refused) {
        m_txBlocked = false;
        m_inRoomMethod = true;
        std::weak_ptr<bool> alive = m_alive;
        // The owner fills the ring again while the driver keeps taking it whole; bounded, so that a fast
        // line cannot hold the loop.
        for (int round = 0; round < kRoomRounds; ++round) {
            CallTxRoomMethod();
            if (alive.expired()) return TStatus::Ok;
            // Another round needs a new refusal and a ring already flushed; bytes still waiting or
            // a full driver end the rounds.
            if (!TakeTxRefused() || TxCount() > 0 || m_txBlocked) break;
        }
        m_inRoomMethod = false;
    }
    return TStatus::Ok;
}

void TCom::Poll()
{
    if (m_inPoll) return; // the data method wrote and flushed: the outer round carries on
    m_inPoll = true;
    std::weak_ptr<bool> alive = m_alive;
    for (int round = 0; round < kPollRounds; ++round) {
        TStatus read = ReadPort();
        if (RxCount() > 0) {
            CallDataMethod();
            if (alive.expired()) return; // the owner freed the port from its data method
        }
        (void)WritePort(); // a failing device says so through its own state, as in Poll
        // Goes on only while bytes are moving, the driver holds more and the ring can take them;
        // an owner that does not read ends the loop by leaving the ring full.
        if (read != TStatus::Ok || m_device->Pending() == 0 || RxFree() == 0) break;
    }
    m_inPoll = false;
    // Room again after the owner read: listen for arriving bytes once more.
    if (m_device->IsOpen() && RxFree() > 0) m_device->WantRead(true);
}

void TCom::OnDeviceReady() { Poll(); }

void TCom::ClearRx()
{
    // Unread bytes sit in the driver as well as in the ring; clearing the ring alone would let old
    // ones in at the next ReadPort.
    m_device->PurgeInput();
    TSerial::ClearRx();
}

void TCom::ClearTx()
{
    m_device->PurgeOutput();
    TSerial::ClearTx();
}

bool TCom::ModemLines(TSerialModemLines& lines) const { return m_device->ModemLines(lines); }
