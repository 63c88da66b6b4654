// EMI-UCP: operation 30 framing, the agent, the handler and the conversation.

#include "telegestion/Mess_EMI_UCP.h"

#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Tele_Agent.h"
#include "tree/Nod_BDClass.h"

#include <cstdio>

namespace {

// Sends a user's next event to an SMS centre as one EMI/UCP operation 30 and acts on the verdict
// that comes back. The agent sets the protocol number, and the registration at the end ties that
// number to the handler and the socket that hold the conversation. On a tick the socket takes the
// event, builds the frame with the codec functions and passes it to the handler, which writes it
// out. Replies go the other way: the handler gathers bytes, cuts them into checked operations and
// calls OnOperation, which may move the state that the next tick acts on.
constexpr std::size_t kShortStringMax = 255;
constexpr std::size_t kMessageMax = 127;
constexpr std::int32_t kTextCaption = 3529801; // "Media Type -> EMI-UCP"
constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;

constexpr std::uint8_t kPartRunning = 2;
constexpr std::uint8_t kPartDone = 3;
constexpr std::uint8_t kPartFailed = 4;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

} // namespace

std::string UcpDataText(std::string_view recipient, std::string_view message)
{
    std::string data = FramedText(recipient, "/") + "/////////";
    const std::size_t hexStart = data.size();
    char hex[3];
    for (unsigned char c : message.substr(0, kMessageMax)) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        data += hex;
    }
    // The recipient and its slashes count towards the 255. A recipient of 11 digits takes 20
    // characters and leaves 235, an odd number, so one more digit goes and 117 characters of text
    // remain.
    if (data.size() > kShortStringMax) data.resize(kShortStringMax);
    // A cut never leaves half a character.
    if (data.size() > hexStart && (data.size() - hexStart) % 2 != 0) data.pop_back();
    return data;
}

std::string UcpChecksum(std::string_view bytes)
{
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFFu);
    return hex;
}

std::string UcpFrame(std::string_view data)
{
    char length[8];
    // The length counts what stands between STX and ETX: 15 fixed characters of the body, the data
    // and the 2 checksum digits. Data of 30 characters gives "00047".
    std::snprintf(length, sizeof length, "%05zu", data.size() + 17);
    std::string body = "01/" + std::string(length) + "/O/30/" + std::string(data) + "/";
    return std::string(1, kSTX) + body + UcpChecksum(body) + kETX;
}

TUcpTake UcpNextOperation(std::string& input)
{
    TUcpTake take;
    const std::size_t etx = input.find(kETX);
    if (etx == std::string::npos) return take;
    std::string part = input.substr(0, etx + 1);
    input.erase(0, etx + 1);
    take.whole = true;
    // Too short to hold an operation: the part is taken out of the input but reported neither as
    // an operation nor as a bad checksum.
    if (part.size() <= 4) return take;
    part.pop_back();
    const std::size_t stx = part.find(kSTX);
    if (stx != std::string::npos) part.erase(0, stx + 1);
    if (part.size() < 2) {
        take.badChecksum = true;
        return take;
    }
    const std::string_view body = std::string_view(part).substr(0, part.size() - 2);
    const int wanted = HexDigit(part[part.size() - 2]) * 16 + HexDigit(part.back());
    unsigned sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    // HexDigit gives 0 for a character that is no upper-case hex digit, so without this test "zz"
    // would pass as the checksum 00.
    const bool upper = [&] {
        for (char c : std::string_view(part).substr(part.size() - 2))
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        return true;
    }();
    if (!upper || static_cast<int>(sum & 0xFFu) != wanted) {
        take.badChecksum = true;
        return take;
    }
    // The two checksum digits stay at the end of the operation. UcpResult reads by position from
    // the front and is not disturbed by them.
    take.operation = part;
    return take;
}

char UcpResult(std::string_view operation)
{
    // In "01/00045/R/30/A/..." the 'R' of a result stands at index 9 and the verdict at index 14,
    // because the length always takes five digits.
    if (operation.size() < 15 || operation[9] != 'R') return '\0';
    return operation[14];
}

// ---------------------------------------------------------------------------------------------------
// The agent

DORVAN_NOD_CLASS_DEF(
    TNodATARTCMessEMI_UCP, TNodATARTCMess, ClassInfo(1, TNodATARTCMessEMI_UCP::kClassCode, kDefaultIcon, kTextCaption))

void TNodATARTCMessEMI_UCP::StateChanged(TNodCommand kind)
{
    TNodATARTCMess::StateChanged(kind);
    if (kind == TNodCommand::Create) SetProtocol(kProtocolEMI_UCP);
}

// ---------------------------------------------------------------------------------------------------
// The conversation

std::string_view UcpStateName(TUcpState state)
{
    switch (state) {
    case TUcpState::WaitLine:
        return "WaitLine";
    case TUcpState::NextMessage:
        return "NextMessage";
    case TUcpState::SendOperation:
        return "SendOperation";
    case TUcpState::WaitResult:
        return "WaitResult";
    case TUcpState::Done:
        return "Done";
    case TUcpState::Failed:
        return "Failed";
    }
    return "?";
}

void TSocketEMI_UCP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_error.clear();
        m_failures = 0;
        m_deadline = Uptime();
        m_state = TakeUser() ? TUcpState::WaitLine : TUcpState::Failed;
        return;
    case TTeleEvent::Closing:
        return;
    case TTeleEvent::Tick:
        break;
    }
    if (Action() == nullptr && m_state != TUcpState::Failed) {
        Close(TStatus::ErrorMemory);
        return;
    }
    // The line up and the next message taken lead on in the same tick: the operation leaves at once.
    if (m_state == TUcpState::WaitLine) {
        TATAction* action = Action();
        if (action == nullptr || action->Part(0) == 0) return;
        m_state = TUcpState::NextMessage;
    }
    if (m_state == TUcpState::NextMessage) {
        // The text is kept in m_message, so a repeated operation carries the same message. With no
        // event left, the state becomes Done and the call closes in this same tick.
        if (TJrnlEvent* event = NextEvent()) {
            m_message = EventText(*event);
            SetPart(kPartRunning);
            m_failures = 0;
            m_state = TUcpState::SendOperation;
        } else {
            m_state = TUcpState::Done;
        }
    }
    switch (m_state) {
    case TUcpState::WaitLine:
    case TUcpState::NextMessage:
        return;
    case TUcpState::SendOperation: {
        auto* handler = static_cast<TMessagerieEMI_UCP*>(Handler());
        // A frame still going out is waited for without counting a try. SendFrame would not take a
        // second one.
        if (!handler->OutputEmpty()) return;
        // Counted before sending: tries 1 to 3 send the frame, and the fourth entry finds 4 > 3
        // and fails.
        if (++m_failures > kAttemptLimit) {
            m_error = "End-Tenta";
            m_state = TUcpState::Failed;
            return;
        }
        TATAction* action = Action();
        const std::string frame = UcpFrame(UcpDataText(action->Address(), m_message));
        Trace(TTraceKind::Sent, frame.substr(1, frame.size() - 2));
        ArmWatchdog();
        handler->SendFrame(frame);
        m_deadline = Uptime() + kAnswerSeconds;
        m_state = TUcpState::WaitResult;
        return;
    }
    case TUcpState::WaitResult:
        // The test is strict: a frame sent at second 100 has its deadline at 112, times out from
        // 113 on and is sent again at the following tick.
        if (Uptime() > m_deadline) {
            Trace(TTraceKind::Error, "## Error Time-Out");
            m_state = TUcpState::SendOperation;
        }
        return;
    case TUcpState::Done:
        SetPart(kPartDone);
        Handler()->Close(TStatus::Ok);
        return;
    case TUcpState::Failed:
        Trace(TTraceKind::Error, "## Error " + m_error);
        SetPart(kPartFailed);
        Handler()->Close(TStatus::End);
        return;
    }
}

void TSocketEMI_UCP::OnOperation(std::string_view operation)
{
    Trace(TTraceKind::Received, FramedText(operation.substr(0, 63)));
    ArmWatchdog();
    // A result counts only while one is awaited; at other times it is traced and changes nothing.
    if (m_state != TUcpState::WaitResult) return;
    const char verdict = UcpResult(operation);
    switch (verdict) {
    // Not a result, for instance an operation with 'O' at index 9: the wait goes on under the same
    // deadline.
    case '\0':
        return;
    case 'A':
        Trace(TTraceKind::Received, "Rx=Ack");
        // The event is committed only here, on the centre's acceptance. The call itself is closed
        // by the next tick in state Done.
        Commit();
        m_state = TUcpState::Done;
        return;
    case 'N':
        m_error = "Rx=Nak";
        m_state = TUcpState::Failed;
        return;
    default:
        m_error = std::string("Rx=?? \"") + (static_cast<unsigned char>(verdict) < 0x20 ? '?' : verdict) + "\"";
        m_state = TUcpState::Failed;
        return;
    }
}

// ---------------------------------------------------------------------------------------------------
// The handler

void TMessagerieEMI_UCP::SendFrame(std::string_view frame)
{
    // A frame is taken only when the output is empty. Otherwise this call just pushes on what is
    // already waiting.
    if (m_output.empty()) m_output = frame;
    FlushOutput();
}

TStatus TMessagerieEMI_UCP::Receive(TBuffer& buffer)
{
    auto* socket = dynamic_cast<TSocketEMI_UCP*>(FirstSocket());
    m_input.append(buffer.View());
    buffer.Clear();
    for (;;) {
        const std::size_t before = m_input.size();
        // Copied before UcpNextOperation erases the part, for the checksum trace. Without an ETX,
        // find gives npos and the copy stops at 63 characters.
        const std::string seen = m_input.substr(0, std::min<std::size_t>(m_input.find(kETX), 63));
        TUcpTake take = UcpNextOperation(m_input);
        if (!take.whole) break;
        // Without an open socket the whole operations are still taken out and dropped, so they do
        // not pile up in the input.
        if (socket == nullptr || socket->IsClosed()) continue;
        if (take.operation)
            socket->OnOperation(*take.operation);
        else if (take.badChecksum)
            socket->Trace(TTraceKind::Error, "## Error CheckSum \"" + FramedText(seen) + "\"");
        if (m_input.size() >= before) break;
    }
    // Only an unfinished operation is left here. Its newest 1024 bytes are kept, and Wait tells
    // the caller that more is expected.
    if (m_input.size() > kInputMax) m_input.erase(0, m_input.size() - kInputMax);
    return m_input.empty() ? TStatus::Ok : TStatus::Wait;
}

// The pairing made here is what lets the socket's Event cast its handler to TMessagerieEMI_UCP
// without a check.
bool RegisterUcpProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolEMI_UCP, TMessagerieEMI_UCP, TSocketEMI_UCP>::Instance());
}

void RegisterTeleUcpClasses(TNodClassRegistry& registry) { registry.Register(TNodATARTCMessEMI_UCP::StaticClass()); }
