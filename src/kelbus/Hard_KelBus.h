#pragma once

// The KelBUS line: frames, their line form, the statistics of the bus and the line port TComKelBUS.
//
// A frame is at most 255 bytes: control byte (bits 0-4 the command code, bit 5 no identifier, bit 6 an
// answer, bit 7 always 0), length L (the bytes after it up to the CRC), the module identifier most
// significant byte first when bit 5 is clear, the data, and CRC-16/MODBUS low byte first. On the wire it is
// STX, the frame with every 0x02, 0x03 and 0x10 sent as DLE and the byte plus 0x80, then ETX. The receiver
// finds the end of a frame by counting (L + 4 bytes after STX); ETX only returns it to idle.
//
// TComKelBUS is the COM port specialised for the bus: it recognises frames byte by byte as they arrive,
// checks them, hands each good frame to its owner's frame handler and sends the handler's answer within the
// same poll; when the line is free it asks the owner's frame builder for the next frame. It owns its rings,
// its device, the frame being received and the frame waiting to be sent; it never interprets a frame's data.
//
// A frame that cannot be sent (longer than 255 bytes once stuffed and framed, or finding no room in the
// transmit ring) is counted as an error of the line (Len, Overload), never as sent.

#include "kernel/K2Serial.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// ---- Frames

constexpr std::size_t kKelbusFrameMax = 255;
constexpr std::uint8_t kKelbusNoId = 0x20; // control bit 5: no identifier field
constexpr std::uint8_t kKelbusAnswer = 0x40; // control bit 6: sent by a module or a slave
constexpr std::uint8_t kKelbusCodeMask = 0x1F;
// Position of the first data byte in a frame with identifier, and the fewest bytes such a frame has.
constexpr std::size_t kKelbusDataAt = 6;

// Command codes (bits 0-4 of the control byte).
enum class TKelbusCode : std::uint8_t {
    InitIdent = 0,
    GetIdent = 1,
    IdentAccepted = 2,
    Status = 3,
    Poll = 4,
    DigitalOut = 6,
    AnalogOut = 8,
    ComSettings = 9,
    PollAnswer10 = 10,
    ValveSettings = 11,
    Token = 12,
    Clock = 14,
    Nexa = 16,
    WinkOn = 27,
    WinkOff = 28,
    PollAnswer31 = 31,
};

// Status bytes of a status answer (code 3).
enum class TKelbusStatus : std::uint8_t {
    Done = 1,
    Misc = 2,
    Eeprom = 3,
    Len = 4,
    Code = 5,
    Busy = 6,
    Wid = 7,
};

constexpr std::uint8_t KelbusCodeOf(std::uint8_t control) { return control & kKelbusCodeMask; }
constexpr bool KelbusIsAnswer(std::uint8_t control) { return (control & kKelbusAnswer) != 0; }
constexpr bool KelbusHasId(std::uint8_t control) { return (control & kKelbusNoId) == 0; }

// The 4-byte form of an identifier, most significant byte first, and back (0 when fewer than 4 bytes).
std::string KelbusIdToStr(std::uint32_t id);
std::uint32_t KelbusStrToId(std::string_view bytes);
// A frame without CRC: control, length (data + 4), identifier, data.
std::string KelbusMakeFrame(std::uint8_t control, std::uint32_t id, std::string_view data);
// A frame without identifier (control gets bit 5): control, length, data.
std::string KelbusMakeBroadcast(std::uint8_t control, std::string_view data);
// The identifier of a frame with one; 0 for a frame without (or too short).
std::uint32_t KelbusFrameId(std::string_view frame);
// The line form of a frame without CRC: STX, the stuffed frame with its CRC, ETX; empty when that would
// exceed 255 bytes.
std::string KelbusLineForm(std::string_view frame);
// The same written into `line` (its room kept for the next frame); false, and `line` empty, when too long.
[[nodiscard]] bool KelbusLineFormTo(std::string_view frame, std::string& line);
// Room for a line form while it is built: the longest frame and its CRC with every byte escaped, STX, ETX.
constexpr std::size_t kKelbusLineRoom = 2 * kKelbusFrameMax + 2;
using TKelbusLine = std::array<std::uint8_t, kKelbusLineRoom>;
// The same written at the start of `line` (as the port sends, from its stack); answers its length, 0 when too
// long.
[[nodiscard]] std::size_t KelbusLineFormInto(std::string_view frame, TKelbusLine& line);

// ---- Module identity record (28 bytes)

struct TKelbusIdentity {
    static constexpr std::size_t kSize = 28;
    static constexpr std::size_t kAnswerMax = 24; // bytes 4 onward in an identification answer

    std::uint32_t id = 0;
    std::uint8_t version = 0;
    std::uint8_t di = 0;
    std::uint8_t dout = 0;
    std::uint8_t ai = 0;
    std::uint8_t ao = 0;
    std::uint8_t com = 0;
    std::uint8_t kind = 0;
    std::uint8_t reserved = 0;
    std::array<std::uint8_t, 16> sub {};

    // The record as stored: the identifier in the byte order of the machine the record format comes from
    // (least significant byte first), then the 24 bytes.
    std::string Record() const;
    // Reads a record of 28 bytes; false (nothing changed) for another size.
    [[nodiscard]] bool FromRecord(std::string_view bytes);
    // Bytes 4 onward (24), and their reading from an identification answer (missing bytes are 0).
    std::string Tail() const;
    void SetTail(std::string_view bytes);
    // The kind code marks a station that can hold the token: bits 6 and 7 set.
    bool IsMaster() const { return (kind & 0xC0) == 0xC0; }
    bool operator==(const TKelbusIdentity&) const = default;
};

// ---- Statistics

struct KelbusStats {
    static constexpr std::uint32_t kMax = 4000000000u;
    bool enabled = false;
    std::uint32_t rx = 0;
    std::uint32_t tx = 0;
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t overload = 0;
    std::uint32_t crc = 0;
    std::uint32_t len = 0;
    std::uint16_t delayMax = 0;
    std::uint32_t misc = 0;
    std::uint32_t eeprom = 0;
    std::uint32_t extLen = 0;
    std::uint32_t code = 0;
    std::uint32_t busy = 0;
    std::uint32_t wid = 0;
};

// Adds one, stopping at 4,000,000,000.
inline void KelbusCount(std::uint32_t& counter)
{
    if (counter < KelbusStats::kMax) ++counter;
}
void KelbusStatsReset(bool enabled, KelbusStats& stats);
enum class TKelbusStatsForm : std::uint8_t {
    Long,
    Compact,
};
// Nothing for a disabled record; counters at 0 left out. With txRx "TX" and "RX" first; with details the
// "UC" and "Extension" groups.
std::string KelbusStatsText(const KelbusStats& stats, TKelbusStatsForm form, bool txRx, bool details);
// Whether a module counter of the record (Frame, Parity, Overload, CRC, Len and the Extension group) is set.
bool KelbusStatsHasErrors(const KelbusStats& stats);

// ---- The line port

enum class TKelbusMode : std::uint8_t {
    Slave = 0, // answers requests addressed to its identifier
    Listening = 1, // a master while another master holds the bus
    Holding = 2, // a master holding the bus, waiting for answers
};

enum class TKelbusRxState : std::uint8_t {
    Idle,
    Control,
    Length,
    Identifier,
    Data,
};
constexpr std::array<std::string_view, 5> kKelbusRxStateNames { "Idle", "Control", "Length", "Identifier", "Data" };
static_assert(kKelbusRxStateNames.size() == static_cast<std::size_t>(TKelbusRxState::Data) + 1);

class TComKelBUS : public TCom {
public:
    // The builder writes the next frame to send into `frame`, which the port hands over empty with the room of
    // the frames before (left empty: nothing to send).
    using TFrameBuilder = std::function<void(std::string& frame)>;
    // The handler reads the frame where the port received it (the view holds until it returns) and writes its
    // answer into `answer`, handed over empty in the same way; the port sends it once the handler has returned.
    using TFrameHandler = std::function<void(std::string_view frame, std::string& answer)>;
    static constexpr std::size_t kRingSize = 1024;

    // Opens the port (8 data bits, no parity, 1 stop bit); OpenStatus tells whether the device opened.
    // Port 0 opens nothing: the rings exist and the frames go into them (tests, the benchmark's codec).
    TComKelBUS(
        std::uint16_t port, TFrameBuilder builder, TFrameHandler handler, std::uint8_t baud, std::uint32_t ownId);

    [[nodiscard]] TStatus Open() override;
    // Sends the pending frame (asking the builder first when none waits), then pumps the ring to the device.
    [[nodiscard]] TStatus WritePort() override;
    // The receive automaton over every byte waiting in the receive ring (or until a rule stops it).
    void DataReceived();
    // A master that held the bus listens; the last activity is now; the collision flag is cleared.
    void Listen();

    TKelbusMode Mode() const { return m_mode; }
    void SetMode(TKelbusMode mode) { m_mode = mode; }
    TKelbusRxState RxState() const { return m_rxState; }
    bool Collision() const { return m_collision; }
    std::uint32_t OwnId() const { return m_ownId; }
    void SetOwnId(std::uint32_t id) { m_ownId = id; }
    // Uptime (seconds) of the last control byte accepted.
    std::int32_t LastActivity() const { return m_lastActivity; }
    const std::string& Pending() const { return m_pending; }
    KelbusStats& LineStats() { return m_lineStats; }
    KelbusStats& ModuleStats() { return m_moduleStats; }
    const KelbusStats& LineStats() const { return m_lineStats; }

private:
    // Takes bytes of a run until it ends, a rule stops reading or a frame completes; answers how many.
    std::size_t TakeRun(const std::uint8_t* p, std::size_t n, bool& stop, bool& complete);
    // From an STX at p[0] while idle: a frame that the automaton would take whole without any rule acting
    // (control byte accepted, identifier this station's when a slave, no line byte inside, its last byte in
    // the run) is taken in one go, its CRC checked (`good`), `now` kept as the last activity, and the bytes used
    // answered (the ETX left); 0 leaves the run to the automaton, nothing changed that it reads. Memory up to
    // `readable` (at least p + n) may be read past the run; those bytes are never taken.
    std::size_t TakeWholeFrame(
        const std::uint8_t* p, std::size_t n, const std::uint8_t* readable, std::int32_t now, bool& good);
    // TakeWholeFrame on the line at the ring's read index, wherever the ring wraps.
    std::size_t TakeWholeLine(const std::uint8_t* p, std::size_t n, std::int32_t now, bool& good);
    // Inside data and CRC (no escape pending, the frame below the longest): copies ordinary bytes and
    // DLE pairs up to the first other line byte, the end of the run or the frame's end; answers how many
    // bytes of the run it took.
    std::size_t TakeDataRun(const std::uint8_t* p, std::size_t n);
    // The frame in the buffer is complete, its CRC good or not: counted, handed over, answered.
    void FrameComplete(bool good);
    void SendPending();

    TFrameBuilder m_builder;
    TFrameHandler m_handler;
    std::uint32_t m_ownId = 0;
    TKelbusMode m_mode = TKelbusMode::Slave;
    TKelbusRxState m_rxState = TKelbusRxState::Idle;
    bool m_escape = false;
    bool m_collision = false;
    bool m_inWrite = false;
    bool m_handling = false; // the handler is reading the frame buffer
    std::size_t m_expected = 0;
    // The frame being received (its CRC included) and its byte count; 16 bytes of room past the longest
    // frame for the block stores of TakeDataRun.
    std::array<std::uint8_t, kKelbusFrameMax + 16> m_rx {};
    std::size_t m_count = 0;
    std::string m_pending;
    std::int32_t m_lastActivity = 0;
    KelbusStats m_lineStats;
    KelbusStats m_moduleStats;
};
