/*
 * Turns the bytes of mailbox messages into field-bus frames and sends back answers. Poll runs a
 * message through Receive, a four-state byte machine that puts a complete frame into the one-frame
 * slot m_received and wakes the task; StepFrames, run by that task, checks the frame, calls the
 * handler and sends the result. The outgoing frame stays in m_outgoing until the pipe takes it.
 */
#include "opcontrol/CComKelBUS.h"

namespace corvane {

namespace {
// The largest frame the receiver completes: a length byte of 251 gives 251 + 4 = 255 bytes, while
// 252 would need 256 and is dropped.
constexpr std::size_t kFrameMax = 255;
}

// Run over a frame with its own CRC appended low byte first, the result is 0, which is how
// StepFrames checks a frame.
std::uint16_t KelBUSCrc(std::string_view bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
    return crc;
}

class TComKelBUS::TTask : public TITTsk {
public:
    TTask(TTaskQueue& queue, TComKelBUS& port)
        : TITTsk(queue)
        , m_port(port)
    { }
    bool Step() override { return m_port.StepFrames(); }

private:
    TComKelBUS& m_port;
};

TComKelBUS::TComKelBUS(const TControlFiles& files, TTaskQueue& queue, int port, std::uint32_t stationAddress,
    TFrameHandler handler, TPollCallback poll)
    : m_files(files)
    , m_port(port)
    , m_address(stationAddress)
    , m_handler(std::move(handler))
    , m_poll(std::move(poll))
{
    // StepFrames calls both callbacks without a test, so the task is made only when both are set.
    // The first Wake lets a master poll before anything has been received.
    if (m_handler && m_poll) {
        m_task = std::make_unique<TTask>(queue, *this);
        m_task->Wake();
    }
}

TComKelBUS::~TComKelBUS() = default;

bool TComKelBUS::Open()
{
    m_state = TKelBUSReceive::Idle;
    m_frame.clear();
    m_expected = 0;
    m_outgoing.clear();
    m_outgoingHasCrc = false;
    return m_files.PipeCreate(m_port);
}

void TComKelBUS::Close() { (void)m_files.PipeDelete(m_port); }

void TComKelBUS::Poll(std::int64_t uptime)
{
    std::string message;
    if (!m_files.PipeReceive(m_port, message)) return;
    // A frame cut off at the end of the last message is given up here.
    m_state = TKelBUSReceive::Idle;
    m_headerAccepted = false;
    for (const char c : message) Receive(static_cast<std::uint8_t>(c));
    if (m_headerAccepted) {
        m_active = false;
        m_lastFrameTime = uptime;
    }
}

void TComKelBUS::Receive(std::uint8_t byte)
{
    switch (m_state) {
    case TKelBUSReceive::Idle:
        // Bytes that cannot be a control byte are skipped, so the search for a frame goes on
        // within the message.
        if ((byte & 0x80) != 0 || m_foreignTraffic) return;
        if ((byte & 0x40) != 0 && m_mode == 0) return;
        if ((byte & 0x40) == 0 && m_mode == 2) {
            m_foreignTraffic = true;
            return;
        }
        m_active = true;
        m_headerAccepted = true;
        m_frame.assign(1, static_cast<char>(byte));
        m_state = TKelBUSReceive::Length;
        return;
    case TKelBUSReceive::Length:
        m_frame += static_cast<char>(byte);
        m_expected = std::size_t { byte } + 4;
        if ((m_frame[0] & 0x20) != 0)
            m_state = TKelBUSReceive::Data;
        else if (byte > 3)
            m_state = TKelBUSReceive::Address;
        else
            m_state = TKelBUSReceive::Idle;
        return;
    case TKelBUSReceive::Address: {
        const std::size_t index = m_frame.size() - 2; // 0 for the address's first (most significant) byte
        // Shifts by 24, 16, 8 and 0 in turn: address 0x01020304 expects 01, 02, 03, 04.
        const auto expected = static_cast<std::uint8_t>(m_address >> (8 * (3 - index)));
        if (m_mode == 0 && byte != expected) {
            m_state = TKelBUSReceive::Idle;
            return;
        }
        m_frame += static_cast<char>(byte);
        if (m_frame.size() > 5) m_state = TKelBUSReceive::Data;
        return;
    }
    case TKelBUSReceive::Data:
        if (m_frame.size() >= kFrameMax) {
            m_state = TKelBUSReceive::Idle;
            return;
        }
        m_frame += static_cast<char>(byte);
        if (m_frame.size() == m_expected) {
            // A frame that completes before the task has emptied the slot is dropped, and m_errors
            // does not count it.
            if (m_received.empty()) m_received = m_frame;
            m_expected = 0;
            m_state = TKelBUSReceive::Idle;
            if (m_task) m_task->Wake();
        }
        return;
    }
}

bool TComKelBUS::StepFrames()
{
    if (!m_received.empty()) {
        // A new frame discards an answer that is still unsent.
        m_outgoing.clear();
        m_outgoingHasCrc = false;
        const std::string frame = std::move(m_received);
        m_received.clear();
        const bool good = frame.size() >= 4 && KelBUSCrc(frame) == 0
            && frame.size() == std::size_t { static_cast<std::uint8_t>(frame[1]) } + 4;
        if (good)
            m_outgoing = m_handler(frame.substr(0, frame.size() - 2));
        else
            ++m_errors;
    }
    if (m_outgoing.empty() && m_mode == 2) {
        m_outgoing = m_poll();
        m_outgoingHasCrc = false;
    }
    if (!m_outgoing.empty() && !m_outgoingHasCrc && m_outgoing.size() > kPipeMessageMax - 2) {
        // With its CRC it would not fit one message: the other side would get a cut frame.
        m_outgoing.clear();
        ++m_errors;
    }
    if (!m_outgoing.empty()) {
        // A frame the pipe refused comes back here on the next step; the flag keeps a second CRC
        // from being appended.
        if (!m_outgoingHasCrc) {
            const std::uint16_t crc = KelBUSCrc(m_outgoing);
            m_outgoing += static_cast<char>(crc & 0xFF);
            m_outgoing += static_cast<char>(crc >> 8);
            m_outgoingHasCrc = true;
        }
        if (m_files.PipeSend(m_port, m_outgoing)) {
            m_outgoing.clear();
            m_outgoingHasCrc = false;
        }
    }
    return true;
}

} // namespace corvane
