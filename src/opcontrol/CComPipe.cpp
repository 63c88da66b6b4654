/*
 * Moves bytes between the rings of a serial port and the pipe mailboxes. ReadPort empties one
 * message into the Rx ring; WritePort gathers Tx bytes in m_waiting and sends them message by
 * message until the ring is empty or the mailbox is taken.
 */
#include "opcontrol/CComPipe.h"

namespace corvane {

namespace {
constexpr std::uint8_t kBaud9600 = 6;
}

TComPipe::TComPipe(
    const TControlFiles& files, std::uint16_t port, std::size_t rxSize, std::size_t txSize, TDataMethod received)
    : TSerial(port, std::move(received), rxSize, txSize, kBaud9600, 0, 8, 1)
    , m_files(files)
{
    // The mailboxes are not made when the base constructor has already reported a lack of memory.
    if (OpenStatus() != TStatus::ErrorMemory) SetOpenStatus(Open());
}

TComPipe::~TComPipe() { Close(); }

TStatus TComPipe::Open()
{
    Close();
    if (!m_files.PipeCreate(Port())) return TStatus::ErrorMedia;
    m_opened = true;
    ClearRx();
    ClearTx();
    m_waiting.clear();
    return TStatus::Ok;
}

TStatus TComPipe::ReadPort()
{
    if (!m_opened) return TStatus::ErrorMemory;
    std::string message;
    if (!m_files.PipeReceive(Port(), message)) return TStatus::No;
    for (const char c : message) (void)PutRx(static_cast<std::uint8_t>(c)); // a full ring counts what it loses
    return TStatus::Ok;
}

TStatus TComPipe::WritePort()
{
    if (!m_opened) return TStatus::ErrorMemory;
    while (true) {
        std::uint8_t byte = 0;
        while (m_waiting.size() < kPipeMessageMax && GetTx(byte)) m_waiting += static_cast<char>(byte);
        if (m_waiting.empty()) return TStatus::Ok;
        if (!m_files.PipeSend(Port(), m_waiting)) return TStatus::Wait;
        m_waiting.clear();
    }
}

void TComPipe::Close()
{
    if (!m_opened) return;
    (void)m_files.PipeDelete(Port());
    m_opened = false;
    m_waiting.clear();
}

} // namespace corvane
