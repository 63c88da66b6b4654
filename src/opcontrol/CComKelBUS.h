#pragma once

#include "opcontrol/K1Pipe.h"
#include "opcontrol/K1Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The field-bus port of the operating control over the pipe mailboxes: it picks field-bus frames out of the
// messages the other program leaves, checks their CRC-16/MODBUS, hands good ones to the network's frame
// handler and sends the answer (or, as a master, what the poll callback gives) with its CRC.
//
// A frame: the control byte (bit 7 never set; bit 6 set in answers, clear in requests; bit 5 set when no
// address follows), the data length L, four address bytes when L > 3 and bit 5 is clear, the rest of the data,
// then the CRC low byte first: L + 4 bytes in all. A frame must arrive within one message.
namespace corvane {

enum class TKelBUSReceive : std::uint8_t {
    Idle = 0,
    Length = 1,
    Address = 2,
    Data = 3
};

class TComKelBUS {
public:
    // Takes a good frame (without its CRC), answers the frame to send back (empty: none).
    using TFrameHandler = std::function<std::string(const std::string& frame)>;
    // A master's next frame to send (empty: none).
    using TPollCallback = std::function<std::string()>;

    // Mode 0: a slave that takes requests to its own station address; 1: takes every frame; 2: a master that
    // takes answers and goes deaf for good at the first request of another master.
    TComKelBUS(const TControlFiles& files, TTaskQueue& queue, int port, std::uint32_t stationAddress,
        TFrameHandler handler, TPollCallback poll);
    ~TComKelBUS();

    void SetMode(std::uint8_t mode) { m_mode = mode; }
    [[nodiscard]] std::uint8_t Mode() const { return m_mode; }

    // Clears the receiver and the outgoing frame, makes the mailboxes: false when they cannot be made.
    [[nodiscard]] bool Open();
    // Takes the waiting message, if any, and feeds its bytes to the receiver.
    void Poll(std::int64_t uptime);
    // Deletes the mailboxes.
    void Close();
    // One byte into the receiver.
    void Receive(std::uint8_t byte);

    [[nodiscard]] TKelBUSReceive State() const { return m_state; }
    [[nodiscard]] bool ForeignTraffic() const { return m_foreignTraffic; }
    [[nodiscard]] bool Active() const { return m_active; }
    [[nodiscard]] std::int64_t LastFrameTime() const { return m_lastFrameTime; }
    [[nodiscard]] std::uint32_t Errors() const { return m_errors; }
    [[nodiscard]] const std::string& Outgoing() const { return m_outgoing; }

    // The task's step: the received frame to the handler, a master's poll, the outgoing frame sent.
    [[nodiscard]] bool StepFrames();

private:
    class TTask;

    const TControlFiles& m_files;
    int m_port;
    std::uint32_t m_address;
    std::uint8_t m_mode = 0;
    TFrameHandler m_handler;
    TPollCallback m_poll;
    std::unique_ptr<TTask> m_task;

    TKelBUSReceive m_state = TKelBUSReceive::Idle;
    std::string m_frame;
    std::size_t m_expected = 0;
    std::string m_received; // the task's slot: a complete frame, empty when none
    std::string m_outgoing;
    bool m_outgoingHasCrc = false;
    bool m_active = false;
    bool m_headerAccepted = false;
    bool m_foreignTraffic = false;
    std::int64_t m_lastFrameTime = 0;
    std::uint32_t m_errors = 0;
};

// CRC-16/MODBUS of the bytes.
[[nodiscard]] std::uint16_t KelBUSCrc(std::string_view bytes);

} // namespace corvane
