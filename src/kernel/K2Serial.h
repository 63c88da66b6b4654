#pragma once

// The serial port of the kernel.
//
// TSerial is an abstract port with a receive ring (Rx) and a transmit ring (Tx) in memory. Protocol code
// never touches the device: it reads bytes, lines or whole buffers from the Rx ring and puts bytes, texts
// or buffers into the Tx ring; the owner of the port calls Poll, which moves bytes between the rings and
// the device and calls the owner's data-received method while bytes are waiting. A ring of size N holds
// at most N - 1 bytes.
//
// Nothing is ever written over: a byte that arrives when the Rx ring is full is refused and counted
// (RxLost, and the event counter the owners show as their receive errors), and a write into a full Tx
// ring answers Wait and writes nothing. TCom does not even get there: it reads from the device only
// what the Rx ring has room for and leaves the rest waiting in the driver.
//
// TCom is the COM port of this machine: the port number is mapped to a tty through the settings file
// (section TELECOM, "COM1=/dev/ttyUSB0"; /dev/ttyS<n-1> by default) and opened through TSerialDevice
// (raw, exclusive, non-blocking, registered with the program's event loop when one is attached, so that
// bytes are moved as soon as they arrive instead of at the next tick).
//
// A port owns its rings and its device; it holds its data-received method, never its owner.

#include "kernel/K2Queue.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TBuffer;
class TEventLoop;
class TSerialDevice;
struct TSerialModemLines;

// How ReadLine treats control bytes (below 32) before the terminator.
enum class TLineFilter : std::uint8_t {
    KeepAll,
    DropTab, // TAB is dropped, other control bytes kept
    DropControls, // every control byte is dropped (the terminator still ends the line)
};

enum class TLineRead : std::uint8_t {
    Taken, // a line was taken out of the ring
    NoLine, // no terminator yet (or no ring, no buffer): nothing changed
};

class TSerial : public TObject {
public:
    using TDataMethod = std::function<void(TSerial& port)>;

    static constexpr std::uint32_t kCounterMax = 4000000000u;

    // Stores the settings and allocates both rings. The open status is 11 without port number or ring
    // memory; otherwise the answer of Open (a port class opens in its own constructor; the base answers 1).
    TSerial(std::uint16_t port, TDataMethod dataMethod, std::size_t rxSize, std::size_t txSize, std::uint8_t baud,
        std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);
    ~TSerial() override;
    TSerial(const TSerial&) = delete;
    TSerial& operator=(const TSerial&) = delete;

    [[nodiscard]] TStatus OpenStatus() const { return m_openStatus; }
    std::uint16_t Port() const { return m_port; }
    std::uint8_t BaudIndex() const { return m_baud; }
    std::uint8_t Parity() const { return m_parity; }
    std::uint8_t DataBits() const { return m_dataBits; }
    std::uint8_t StopBits() const { return m_stopBits; }
    SerialSettings Settings() const;

    // ---- port operations (the port classes override them)
    [[nodiscard]] virtual TStatus Open() { return TStatus::No; }
    [[nodiscard]] virtual TStatus ReadPort() { return TStatus::No; }
    [[nodiscard]] virtual TStatus WritePort() { return TStatus::No; }
    virtual void Close() { }
    // ReadPort; the data-received method while the Rx ring holds bytes; WritePort.
    virtual void Poll();
    virtual void ClearRx();
    virtual void ClearTx();
    // Carrier and ring of the line; false when the device has no such lines.
    [[nodiscard]] virtual bool ModemLines(TSerialModemLines& lines) const;

    // ---- rings
    // Stores a received byte; refused (false) and counted when the Rx ring is full.
    [[nodiscard]] bool PutRx(std::uint8_t byte);
    // The next byte to send; false when the Tx ring is empty.
    [[nodiscard]] bool GetTx(std::uint8_t& byte);
    std::size_t RxCount() const { return RingCount(m_rxRead, m_rxWrite, m_rxSize); }
    std::size_t RxFree() const { return m_rxSize == 0 ? 0 : m_rxSize - 1 - RxCount(); }
    std::size_t RxSize() const { return m_rxSize; }
    std::size_t TxCount() const { return RingCount(m_txRead, m_txWrite, m_txSize); }
    std::size_t TxFree() const { return m_txSize == 0 ? 0 : m_txSize - 1 - TxCount(); }
    std::size_t TxSize() const { return m_txSize; }

    [[nodiscard]] TStatus ReadByte(std::uint8_t& byte);
    // Appends every waiting byte to the buffer.
    [[nodiscard]] TStatus ReadAll(TBuffer* buffer);
    [[nodiscard]] TLineRead ReadLine(TBuffer* buffer, std::uint8_t terminator, TLineFilter filter);
    [[nodiscard]] TStatus PeekRx(std::uint8_t& byte, std::size_t offset) const;
    // 2 (Wait) when the Tx ring is full.
    [[nodiscard]] TStatus WriteByte(std::uint8_t byte);
    // All or nothing: 2 when the ring has less room than the text.
    [[nodiscard]] TStatus WriteStr(std::string_view text);
    [[nodiscard]] TStatus WriteData(const void* data, std::size_t length);
    // As much as the ring takes (keeping one byte spare), removed from the front of the buffer.
    [[nodiscard]] TStatus WriteBuffer(TBuffer* buffer);

    // ---- counters
    void IncCounter();
    void ResetCounter() { m_eventCounter = 0; }
    std::uint32_t EventCounter() const { return m_eventCounter; }
    std::int32_t RxCounter() const { return m_rxCounter; }
    std::int32_t TxCounter() const { return m_txCounter; }
    // Bytes refused because the Rx ring was full (stops at kCounterMax).
    std::uint32_t RxLost() const { return m_rxLost; }

    void SetDataMethod(TDataMethod method) { m_dataMethod = std::move(method); }
    // Called when the device has taken every byte of a transmit ring that had been full (the owner may
    // have bytes waiting for room); may be empty.
    void SetTxRoomMethod(TDataMethod method) { m_txRoomMethod = std::move(method); }

protected:
    void SetOpenStatus(TStatus status) { m_openStatus = status; }
    [[nodiscard]] bool HasRings() const { return m_rx != nullptr && m_tx != nullptr; }
    // The contiguous free area of the Rx ring at its write index, and its commit.
    std::size_t RxContiguousRoom() const;
    std::uint8_t* RxWritePointer() { return m_rx + m_rxWrite; }
    void CommitRx(std::size_t n) { m_rxWrite = (m_rxWrite + n) % m_rxSize; }
    // The contiguous waiting area of the Rx ring at its read index, and its release (counted as read), for a
    // port that takes its bytes in runs rather than one ReadByte at a time.
    std::size_t RxContiguousCount() const
    {
        if (m_rx == nullptr) return 0;
        return m_rxWrite >= m_rxRead ? m_rxWrite - m_rxRead : m_rxSize - m_rxRead;
    }
    const std::uint8_t* RxReadPointer() const { return m_rx + m_rxRead; }
    // Where the waiting bytes go on when they pass the ring's end (RxCount() beyond RxContiguousCount()).
    const std::uint8_t* RxWrapPointer() const { return m_rx; }
    // An empty Rx ring starts again at its beginning: the next bytes read lie in one piece.
    void RewindRx()
    {
        if (m_rxRead == m_rxWrite) m_rxRead = m_rxWrite = 0;
    }
    void ReleaseRx(std::size_t n)
    {
        m_rxRead += n;
        if (m_rxRead >= m_rxSize) m_rxRead -= m_rxSize;
        m_rxCounter += static_cast<std::int32_t>(n);
    }
    // The contiguous waiting area of the Tx ring at its read index, and its release.
    std::size_t TxContiguousCount() const;
    const std::uint8_t* TxReadPointer() const { return m_tx + m_txRead; }
    void ReleaseTx(std::size_t n) { m_txRead = (m_txRead + n) % m_txSize; }
    void CallDataMethod();
    void CallTxRoomMethod();
    // Whether a writer was refused room (or given less than it asked) since the last call.
    [[nodiscard]] bool TakeTxRefused() { return std::exchange(m_txRefused, false); }
    [[nodiscard]] bool HasDataMethod() const { return static_cast<bool>(m_dataMethod); }

private:
    static std::size_t RingCount(std::size_t read, std::size_t write, std::size_t size)
    {
        return size == 0 ? 0 : write >= read ? write - read : write + size - read;
    }
    // The index after i in a ring of that size (a compare, not a division, on the byte-by-byte paths).
    static std::size_t Step(std::size_t i, std::size_t size) { return i + 1 == size ? 0 : i + 1; }
    void CountLost();

    TStatus m_openStatus = TStatus::ErrorMemory;
    std::uint32_t m_eventCounter = 0;
    std::uint16_t m_port = 0;
    std::uint8_t m_baud = 0;
    std::uint8_t m_parity = 0;
    std::uint8_t m_dataBits = 0;
    std::uint8_t m_stopBits = 0;
    std::uint8_t* m_rx = nullptr;
    std::size_t m_rxSize = 0;
    std::size_t m_rxRead = 0;
    std::size_t m_rxWrite = 0;
    std::int32_t m_rxCounter = 0;
    std::uint8_t* m_tx = nullptr;
    std::size_t m_txSize = 0;
    std::size_t m_txRead = 0;
    std::size_t m_txWrite = 0;
    std::int32_t m_txCounter = 0;
    std::uint32_t m_rxLost = 0;
    TDataMethod m_dataMethod;
    TDataMethod m_txRoomMethod;
    bool m_txRefused = false;
};

// The rate a baud index opens at: the table of rates, except that index 12 and every index above 15 open
// at 9600.
std::uint32_t ComBaudRate(std::uint8_t baudIndex);
// The device of a port number: the settings file's [TELECOM] COM<n> entry, else /dev/ttyS<n-1>.
std::string ComDevicePath(std::uint16_t port);

class TCom : public TSerial {
public:
    static constexpr std::size_t kReadPiece = 255;

    TCom(std::uint16_t port, TDataMethod dataMethod, std::size_t rxSize, std::size_t txSize, std::uint8_t baud,
        std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);
    ~TCom() override;

    // The current kernel context's event loop, on which every COM port opened afterwards registers (nil:
    // ports are only polled by their owners' ticks).
    static void AttachLoop(TEventLoop* loop);

    [[nodiscard]] bool IsOpen() const;
    const std::string& DevicePath() const { return m_devicePath; }
    // 5 (Busy) when the device is missing, in use or refuses the settings; the reason goes to stderr once
    // per port until it opens again.
    [[nodiscard]] TStatus Open() override;
    [[nodiscard]] TStatus ReadPort() override;
    [[nodiscard]] TStatus WritePort() override;
    void Close() override;
    // Repeats the read, data method, write round while the driver holds more than the ring took (bounded).
    void Poll() override;
    void ClearRx() override;
    void ClearTx() override;
    [[nodiscard]] bool ModemLines(TSerialModemLines& lines) const override;
    // The line hung up or the device went away since the open.
    [[nodiscard]] bool DeviceFailed() const { return m_deviceFailed; }

private:
    void OnDeviceReady();

    std::unique_ptr<TSerialDevice> m_device;
    std::string m_devicePath;
    std::shared_ptr<bool> m_alive;
    bool m_deviceFailed = false;
    bool m_inPoll = false;
    bool m_txBlocked = false;
    bool m_inRoomMethod = false;
};
