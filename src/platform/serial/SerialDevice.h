#pragma once

// A serial line device of the machine (a tty: a USB adapter, a built-in port, one end of a
// pseudo-terminal pair), opened the way the program's COM ports need it: raw bytes, the line's rate,
// parity, data bits and stop bits, no flow control of any kind, DTR and RTS on, exclusive (TIOCEXCL and
// an advisory lock, so that a second opener, even one with the rights to pass TIOCEXCL, is told the
// port is busy), and non-blocking. Reads and writes never wait: they move what the driver holds or
// takes and answer how much that was.
//
// When the owner opens the device on an event loop, the device registers its descriptor with it, and
// the owner's ready handler runs between loop passes when bytes are waiting or, after a write the
// driver could not take whole, when the driver has room again. Without a loop the owner polls.
//
// The device owns its descriptor and its watch, and nothing else; it never prints: the owner reports a
// failed open with DescribeOpenFailure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class TEventLoop;

enum class TSerialParity : std::uint8_t {
    None,
    Odd,
    Even,
    Mark,
    Space,
};

// How the line runs. Rates the terminal interface has no constant for (14400, 56000, 128000, ...) are
// set as custom rates where the driver takes them.
struct TSerialLine {
    std::uint32_t baud = 9600;
    TSerialParity parity = TSerialParity::None;
    std::uint8_t dataBits = 8; // 7 or 8
    std::uint8_t stopBits = 1; // 1 or 2
};

enum class TSerialOpenResult : std::uint8_t {
    Ok,
    Missing, // no such device
    Busy, // another program (or another port object) holds it
    Denied, // no right to open it
    NotSerial, // the path is not a terminal device
    Refused, // the driver refused the line settings
    Failed, // any other error of the system
};

// What a read or a write did: the bytes moved, and whether the device failed (a hung-up line, a
// device unplugged). A read of 0 bytes without failure means nothing was waiting.
struct [[nodiscard]] TSerialIo {
    std::size_t count = 0;
    bool failed = false;
};

// Modem-line bits of the device (TIOCM_*), as ModemLines answers them.
struct TSerialModemLines {
    bool carrier = false; // DCD
    bool ring = false; // RI
    bool dsr = false;
    bool cts = false;
};

class TSerialDevice {
public:
    // Why the owner's ready handler runs: bytes waiting, room to write, or the line hung up (the other
    // end of a pseudo-terminal closed, a device unplugged); after a hang-up the device stops watching.
    struct TReady {
        bool readable = false;
        bool writable = false;
        bool hungUp = false;
    };
    using TReadyHandler = std::function<void(const TReady&)>;

    TSerialDevice() = default;
    ~TSerialDevice();
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;

    // Closes first when open. On failure the device stays closed and ErrorNumber tells the errno. With
    // a loop (not an owner; it outlives the open) the device watches its descriptor on it until closed.
    [[nodiscard]] TSerialOpenResult Open(const std::string& path, const TSerialLine& line, TEventLoop* loop = nullptr);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] int Descriptor() const { return m_fd; }
    [[nodiscard]] int ErrorNumber() const { return m_errno; }
    [[nodiscard]] const std::string& Path() const { return m_path; }

    // Bytes the driver holds for reading (0 when none or closed).
    [[nodiscard]] std::size_t Pending() const;
    TSerialIo Read(std::span<std::uint8_t> bytes);
    TSerialIo Write(std::span<const std::uint8_t> bytes);
    // Drop what the driver holds in each direction.
    void PurgeInput();
    void PurgeOutput();
    // The modem-line inputs; false when the device has none (a pseudo-terminal has none).
    [[nodiscard]] bool ModemLines(TSerialModemLines& lines) const;

    // The handler that the loop calls; kept across opens.
    void SetReadyHandler(TReadyHandler handler) { m_handler = std::move(handler); }
    // Ask to hear when the driver has room to write (after a write that left bytes behind).
    void WantWrite(bool on);
    // Ask to hear of arriving bytes (an owner whose receive room is full stops listening for a while).
    void WantRead(bool on);
    [[nodiscard]] bool Watched() const { return m_watch != 0; }

    // The one line for stderr that says which port could not be opened, on which device, why, and what
    // to do about it: "Dorvan-Tool: COM3 (/dev/ttyUSB0): ...".
    [[nodiscard]] static std::string DescribeOpenFailure(
        std::string_view portName, std::string_view device, TSerialOpenResult result, int errorNumber);

private:
    void UpdateWatch();
    void OnReady(short revents);

    int m_fd = -1;
    int m_errno = 0;
    std::string m_path;
    TEventLoop* m_loop = nullptr;
    std::uint64_t m_watch = 0;
    bool m_wantRead = true;
    bool m_wantWrite = false;
    TReadyHandler m_handler;
};

// Sets a rate the terminal constants do not name (Linux termios2, BOTHER); false when refused.
[[nodiscard]] bool SerialSetCustomRate(int fd, std::uint32_t baud);
// The rate the driver holds now (custom rates included); 0 when unknown.
std::uint32_t SerialCurrentRate(int fd);
