/*
 * Moves bytes between a line and, for three relay protocols, a connection's owner, a partner
 * connection or a script resource. Received bytes enter through OnReceive; the terminal and the
 * bridge queue them and do their sending at the Tick event, while the script driver also answers
 * right after a reception. SendSome is the shared way out for the two queues, and a failed send
 * closes the socket. Since a callback or a send may close the socket, the code tests IsClosed
 * before it goes on.
 */
#include "comm/Mess_Terminal.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Kinds of a link on the server side: Multi-Server (2), Mono-Server (3) and a link a server accepted (4).
bool IsServerSide(TCnxKind kind)
{
    return kind == TCnxKind::MultiServer || kind == TCnxKind::MonoServer || kind == TCnxKind::Accepted;
}

struct TEscapeRow {
    std::string_view sequence;
    std::uint8_t protocol;
};
constexpr std::array<TEscapeRow, 3> kEscapes { {
    { "\x1bW06", 2 }, // TRSII
    { "\x1bW20", 3 }, // QOP
    { "\x1bW03", 14 }, // Virel
} };
// The length shared by the sequences of kEscapes; OnReceive derives from it how many bytes to
// keep, so a longer sequence in the table needs a larger value here.
constexpr std::size_t kEscapeLength = 4;

// Sends text through the handler in chunks; what the line does not take yet stays in text. False when the
// line failed (status set).
bool SendSome(TMessagerie* handler, std::string& text, std::size_t chunk, TStatus& status)
{
    // Each pass offers a copy of the front and erases what Send took out of it. With 10000 bytes
    // and a chunk of 4096, a first Send that leaves 1000 bytes in the buffer removes 3096 from
    // text and ends the loop. On Wait nothing is erased, so the same bytes are offered at the next
    // call. Without a handler the text stays whole and the result is true.
    status = TStatus::Ok;
    while (!text.empty() && handler != nullptr) {
        const std::size_t n = std::min(text.size(), chunk);
        TBuffer out(n, 256);
        out.Append(text.data(), n);
        status = handler->Send(out);
        if (status == TStatus::Wait) return true;
        if (status != TStatus::Ok) return false;
        text.erase(0, n - out.Size());
        if (!out.IsEmpty()) return true;
    }
    return true;
}

} // namespace

// ---- terminal ----------------------------------------------------------------------------------------

void TSocketTerminal::Notify(TSocketEvent kind)
{
    // Up to 255 bytes leave m_rx before the owner is called, so the next call brings the bytes
    // that follow: 600 waiting bytes take three ticks (255, 255, 90).
    TSocketReport& report = TNetSocket::Report();
    const std::size_t n = std::min(m_rx.size(), kTextMax);
    report.Text.assign(m_rx, 0, n);
    m_rx.erase(0, n);
    NotifyConnexion(kind);
}

void TSocketTerminal::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        Notify(TSocketEvent::Opened);
        return;
    case TTeleEvent::Tick: {
        Notify(TSocketEvent::DataRequest);
        // The owner may have closed the socket in its callback; nothing may be queued or sent
        // after that.
        if (IsClosed()) return;
        std::string& text = TNetSocket::Report().Text;
        if (!text.empty()) {
            // Whatever text the report holds after the callback is queued for the line; text
            // beyond 255 bytes is cut off, not kept for later.
            if (text.size() > kTextMax) text.resize(kTextMax);
            Trace(TTraceKind::Sent, text);
            m_tx += text;
            text.clear();
        }
        Flush();
        if (!IsClosed()) UpdateHold();
        return;
    }
    case TTeleEvent::Closing:
        m_rx.clear();
        m_tx.clear();
        return;
    }
}

TStatus TSocketTerminal::OnReceive(TBuffer& buffer)
{
    const std::string data = buffer.ToString();
    buffer.Clear();
    if (IsServerSide(Params().Kind)) {
        const std::string searched = m_tail + data;
        // With two sequences in the same data, the order of the table decides, not their place in
        // the data.
        for (const TEscapeRow& row : kEscapes)
            if (searched.find(row.sequence) != std::string::npos) {
                (void)SwitchProtocol(row.protocol);
                // The switch has closed this socket along with its handler, so the method leaves
                // without touching the buffers again.
                return TStatus::Ok;
            }
        // Three bytes are enough, since a cut sequence lacks at least its last byte: ESC, "W", "0"
        // kept here meet a "6" at the next reception. A whole sequence never fits in the tail, so
        // it cannot be found twice. Fewer than three bytes are kept as they are.
        m_tail = searched.substr(searched.size() > kEscapeLength - 1 ? searched.size() - (kEscapeLength - 1) : 0);
    }
    Trace(TTraceKind::Received, data);
    m_rx += data;
    UpdateHold();
    return TStatus::Ok;
}

void TSocketTerminal::Flush()
{
    TStatus status = TStatus::Ok;
    if (!SendSome(Handler(), m_tx, kSendChunk, status)) Close(status);
}

void TSocketTerminal::UpdateHold()
{
    // The channel is told of changes only. At 16384 waiting bytes the line is held; the next tick
    // hands out 255, which leaves 16129 and lets it go again.
    const bool hold = m_rx.size() >= kHoldAt;
    if (hold == m_held) return;
    m_held = hold;
    if (TCv* channel = Channel()) channel->HoldReceive(hold);
}

// ---- connection bridge -------------------------------------------------------------------------------

TSocketCnxToCnx* TSocketCnxToCnx::Partner() const
{
    TNod* linked = LinkedNode();
    auto* connection = linked != nullptr ? linked->As<TNodConnexion>() : nullptr;
    if (connection == nullptr) return nullptr;
    // The named connection must have an open bridge socket of its own; a connection that names
    // itself gives no partner.
    auto* partner = dynamic_cast<TSocketCnxToCnx*>(connection->Socket());
    if (partner == nullptr || partner == this || partner->IsClosed()) return nullptr;
    // Only a connection that names this one back is a partner: another bridge that names this side
    // (a connection added later, a copy) neither hears what it receives nor speaks on its line.
    return partner->LinkedNode() == Owner() ? partner : nullptr;
}

void TSocketCnxToCnx::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_firstTick = true;
        m_ready = true;
        return;
    case TTeleEvent::Tick: {
        // The delay is read at the first tick after the opening, and from then on m_limit stays
        // fixed for this socket. A WaitDelay of 0 or less gives kNoLimit.
        if (m_firstTick) {
            m_firstTick = false;
            const auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
            const std::int32_t delay = connection != nullptr ? connection->WaitDelay() : 0;
            m_limit = delay < 1 ? kNoLimit : delay;
            TimerSet(m_idleDeadline, m_limit);
        }
        if (!m_transfer.empty()) {
            // Bytes waiting to go out count as traffic, even when the line takes none of them in
            // this tick.
            TimerSet(m_idleDeadline, m_limit);
            Trace(TTraceKind::Sent, std::string_view(m_transfer).substr(0, 255));
            Flush();
            if (IsClosed()) return;
        }
        // Reading stops while the partner has not sent on what it got from here.
        const TSocketCnxToCnx* partner = Partner();
        // The partner's queue decides whether this side's line is held: what is read here would
        // land in that queue. The test runs once a tick, so receptions between two ticks can still
        // push the queue past kHoldAt, up to kTransferMax.
        const bool hold = partner != nullptr && partner->m_transfer.size() >= kHoldAt;
        if (hold != m_held) {
            m_held = hold;
            if (TCv* channel = Channel()) channel->HoldReceive(hold);
        }
        if (TimerExpired(m_idleDeadline)) Close(TStatus::TimeOut);
        return;
    }
    case TTeleEvent::Closing:
        // From here on the partner's OnReceive drops its bytes instead of queuing them for a line
        // that is closing.
        m_ready = false;
        m_transfer.clear();
        return;
    }
}

TStatus TSocketCnxToCnx::OnReceive(TBuffer& buffer)
{
    TSocketCnxToCnx* partner = Partner();
    // Without a ready partner the bytes are dropped with status Ok and the deadline is not moved,
    // so a side left alone still runs into its idle limit.
    if (partner != nullptr && partner->m_ready) {
        TimerSet(m_idleDeadline, m_limit);
        Trace(TTraceKind::Received, buffer.View().substr(0, 255));
        // The total may reach 1048576 bytes exactly. With 1048000 queued, a reception of 1000
        // makes 1049000 and closes this receiving side; the partner's queue keeps what it had.
        if (partner->m_transfer.size() + buffer.Size() > kTransferMax) {
            buffer.Clear();
            Close(TStatus::TooBig);
            return TStatus::TooBig;
        }
        // The bytes are only queued here; the partner sends them at its own next tick.
        partner->m_transfer.append(buffer.View());
    }
    buffer.Clear();
    return TStatus::Ok;
}

void TSocketCnxToCnx::Flush()
{
    TStatus status = TStatus::Ok;
    if (!SendSome(Handler(), m_transfer, kSendChunk, status)) Close(status);
}

// ---- script driver -----------------------------------------------------------------------------------

TScriptDriverPort* TSocketScriptDriver::Resource() const
{
    auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
    if (connection == nullptr) return nullptr;
    // Subscriber positions count from 1. From each subscriber's node the walk climbs through the
    // parents, and the first port met wins, so the order of the subscribers matters.
    for (std::size_t position = 1; position <= connection->SubscriberCount(); ++position) {
        TNodSubscriber* subscriber = connection->GetSubscriber(static_cast<int>(position));
        for (TNod* node = subscriber != nullptr ? subscriber->SubscriberNod() : nullptr; node != nullptr;
             node = node->Parent())
            if (auto* port = dynamic_cast<TScriptDriverPort*>(node)) return port;
    }
    return nullptr;
}

void TSocketScriptDriver::SendFromResource(TScriptDriverPort& resource)
{
    TBuffer* out = nullptr;
    if (!resource.GetTxBuffer(out)) {
        Close(TStatus::End);
        return;
    }
    if (out == nullptr || out->IsEmpty() || Handler() == nullptr) return;
    Trace(TTraceKind::Sent, out->View().substr(0, 255));
    const TStatus status = Handler()->Send(*out);
    // Wait is no failure: the socket stays open and asks the resource again at the next tick.
    if (status != TStatus::Ok && status != TStatus::Wait) Close(status);
}

void TSocketScriptDriver::Event(TTeleEvent kind)
{
    if (kind != TTeleEvent::Tick) return;
    TScriptDriverPort* resource = Resource();
    if (resource == nullptr) {
        Close(TStatus::ErrorParam);
        return;
    }
    SendFromResource(*resource);
}

TStatus TSocketScriptDriver::OnReceive(TBuffer& buffer)
{
    TScriptDriverPort* resource = Resource();
    if (resource == nullptr) return TStatus::ErrorParam;
    // Copied before the call because the resource takes bytes off the front of the buffer. If 300
    // bytes come in and 40 remain, 260 were consumed and the trace shows the 255 saved here.
    const std::string head(buffer.View().substr(0, 255));
    const std::size_t before = buffer.Size();
    const TStatus status = resource->OnReceive(buffer);
    const std::size_t consumed = before > buffer.Size() ? before - buffer.Size() : 0;
    if (consumed > 0) Trace(TTraceKind::Received, std::string_view(head).substr(0, consumed));
    // The answer goes out at once instead of at the next tick, unless handling the bytes closed
    // the socket.
    if (!IsClosed()) SendFromResource(*resource);
    return status;
}

void TMessagerieCnxToCnx::WriteConnexionSection(THTMLPage& html, TNodConnexion& connection)
{
    if (TNod* domain = connection.ChildById(TCnxProp::Domain); domain != nullptr && domain != &connection)
        WriteConnexionSelect(
            html, kTextConnection, *domain, TProtocolSet {}, TNodConnexion::StaticClass(), TCnxKindSet {});
    if (TNod* wait = connection.ChildById(TCnxProp::WaitDelay); wait != nullptr && wait != &connection)
        html.WriteNodValueRow(IntlText(kTextBridgeIdle), 10, "", wait, true, false);
}

bool RegisterRelayProtocols(TProtocolRegistry& registry)
{
    // Each registration has its own statement, so one that fails does not keep the next from being
    // tried, as a chain of && would.
    const bool script = registry.Register(
        TProtocolClassOf<kProtocolScriptDriver, TMessagerieScriptDriver, TSocketScriptDriver>::Instance());
    const bool terminal
        = registry.Register(TProtocolClassOf<kProtocolTerminal, TMessagerieTerminal, TSocketTerminal>::Instance());
    const bool bridge
        = registry.Register(TProtocolClassOf<kProtocolCnxToCnx, TMessagerieCnxToCnx, TSocketCnxToCnx>::Instance());
    return script && terminal && bridge;
}
