/*
 * Joins one terminal link to one screen of the node tree at a time. Ticks, redraw requests and
 * keys lead to Pump, which attaches, draws or cycles the screen; the screen's text comes back
 * through Send into one output buffer that SendWaiting offers to the line. The offered, watched
 * and attached screens are plain pointers, and the watch clears them when their node goes. Opened
 * must come before any Send, because it creates the output buffer; Closing ends both the session
 * and the subscription.
 */
#include "kelbus/Mess_Visual.h"

#include "comm/Net_Connexion.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>

namespace {

constexpr char kEscape = '\x1B';
constexpr std::int32_t kIconNetwork = 98;
// What a trace shows of the bytes of a screen that takes a code.
constexpr std::string_view kMaskedTrace = "(code entry)";

} // namespace

// ---- the watch of the offered screen -------------------------------------------------------------------

void TVisualScreenWatch::NodNotify(TNod& node, TNodReason reason)
{
    auto* screen = dynamic_cast<TNodScreen*>(&node);
    if (reason == TNodReason::Subscribed) {
        m_socket.m_offered = screen;
    } else if (reason == TNodReason::Unsubscribed) {
        // A screen that goes tells its watchers before its own destruction: a session on it, or on a
        // screen inside it, ends here.
        for (TNod* up = m_socket.m_attached; up != nullptr; up = up->Parent())
            if (up == &node) {
                m_socket.Detach(m_socket.m_attached);
                break;
            }
        if (m_socket.m_offered == screen) m_socket.m_offered = nullptr;
        if (m_socket.m_watched == &node) m_socket.m_watched = nullptr;
    }
}

// ---- the terminal session ------------------------------------------------------------------------------

TSocketVisual::TSocketVisual(const ConnParams& params)
    : TSocketMono(params)
{ }

// A socket destroyed without a Closing event still withdraws its watch here; a second run finds
// null pointers and does nothing more.
TSocketVisual::~TSocketVisual() { Closing(); }

void TSocketVisual::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        Opened();
        return;
    case TTeleEvent::Tick:
        Pump();
        return;
    case TTeleEvent::Closing:
        Closing();
        return;
    }
}

void TSocketVisual::Opened()
{
    m_offered = nullptr;
    // With m_started false and the timer stopped, the first Pump only arms the attach delay.
    m_started = false;
    MsTimerStop(m_pumpTimer);
    m_attached = nullptr;
    m_session.reset();
    m_redraw = TRedraw::Opened;
    m_pending.clear();
    m_traceMasked = false;
    m_output = std::make_unique<TBuffer>(kOutputMin);
    // The screen to offer: the one of the nearest host above the connection.
    for (TNod* up = Owner(); up != nullptr; up = up->Parent()) {
        const auto* host = dynamic_cast<const TVisualScreenHost*>(up);
        if (host == nullptr) continue;
        // m_offered is not set here: the watch sets it when the Subscribed notice arrives.
        // m_watched keeps the node that Closing must unsubscribe from, so it is set only after a
        // successful Subscribe.
        if (TNodScreen* screen = host->VisualScreen(); screen != nullptr && screen->Subscribe(m_watch))
            m_watched = screen;
        // The nearest host decides alone: when it has no screen or refuses the watch, hosts
        // further up are not asked.
        break;
    }
}

void TSocketVisual::Closing()
{
    // The screen's CloseSession must run while the output buffer exists, since a Send without it
    // closes the socket with ErrorMemory.
    if (m_attached != nullptr) Detach(m_attached);
    if (m_watched != nullptr) m_watched->Unsubscribe(m_watch);
    m_watched = nullptr;
    m_offered = nullptr;
    m_output.reset();
    m_pending.clear();
}

void TSocketVisual::Send(std::string_view text)
{
    if (!m_output) {
        Close(TStatus::ErrorMemory);
        return;
    }
    m_output->AddStr(text);
    SendWaiting();
}

void TSocketVisual::SendWaiting()
{
    // Without a handler the text stays in the buffer, where TakeWaitingOutput can fetch it.
    if (!m_output || m_output->IsEmpty() || Handler() == nullptr) return;
    Trace(TTraceKind::Sent, m_traceMasked ? kMaskedTrace : m_output->View());
    (void)Handler()->Send(*m_output);
}

std::string TSocketVisual::TakeWaitingOutput()
{
    if (!m_output) return {};
    std::string out(m_output->View());
    m_output->Clear();
    return out;
}

void TSocketVisual::Attach(TNodScreen* screen)
{
    if (screen == nullptr) return;
    std::unique_ptr<TVisualSession> session;
    // The new session is opened before the old one ends, so a screen that refuses leaves the
    // terminal where it was.
    if (!screen->OpenSession(*this, session)) return;
    if (m_attached != nullptr) Detach(m_attached);
    m_attached = screen;
    m_session = std::move(session);
    RequestRedraw(false);
}

void TSocketVisual::Detach(TNodScreen* screen)
{
    if (screen == nullptr || screen != m_attached) return;
    // The pointer is cleared before CloseSession, so a nested Detach of the same screen returns at
    // the test above. The session object is released only after the screen has finished with it.
    m_attached = nullptr;
    m_traceMasked = false;
    screen->CloseSession(*this, m_session.get());
    m_session.reset();
}

void TSocketVisual::RequestRedraw(bool inPlace)
{
    // Pump draws only when the output is empty; until then the request waits here, and a later
    // request replaces it.
    m_redraw = inPlace ? TRedraw::InPlace : TRedraw::Full;
    Pump();
}

void TSocketVisual::ToParentScreen()
{
    // The parent must be read before Detach clears m_attached. With no enclosing screen, Pump goes
    // back to the offered one.
    TNodScreen* parent = m_attached != nullptr ? m_attached->EnclosingScreen() : nullptr;
    if (m_attached != nullptr) Detach(m_attached);
    if (parent != nullptr) Attach(parent);
    Pump();
}

void TSocketVisual::Pump()
{
    if (!m_output || IsClosed()) return;
    if (m_pumpTimer != kMsTimerStopped) {
        if (!MsTimerExpired(m_pumpTimer)) return;
        // Set once: from now on the pump works at every tick.
        MsTimerStop(m_pumpTimer);
    }
    // The first pass arms 4000 ms, passes before its expiry return above, and the next one
    // attaches the offered screen. Attach calls Pump again through RequestRedraw, so the first
    // drawing is made inside this call.
    if (m_attached == nullptr) {
        if (!m_started) {
            m_started = true;
            MsTimerSet(m_pumpTimer, kAttachDelayMs);
        } else if (m_offered != nullptr) {
            Attach(m_offered);
        }
    } else if (m_output->IsEmpty()) {
        switch (m_redraw) {
        case TRedraw::Full:
        case TRedraw::InPlace: {
            std::string screen;
            m_attached->Draw(*this, m_session.get(), screen, m_redraw == TRedraw::InPlace);
            m_redraw = TRedraw::None;
            Send(screen);
            break;
        }
        case TRedraw::Opened:
            break;
        case TRedraw::None:
            m_attached->Cycle(*this, m_session.get());
            break;
        }
    }
    SendWaiting();
}

TStatus TSocketVisual::OnReceive(TBuffer& buffer)
{
    const std::string_view data = buffer.View();
    // With 250 bytes pending the room is 5, so 5 bytes of a 20-byte reception are kept and the
    // other 15 go with the Clear.
    const std::size_t room = kPendingMax - std::min(m_pending.size(), kPendingMax);
    m_pending.append(data.substr(0, std::min({ data.size(), kPendingMax, room })));
    buffer.Clear();
    std::size_t at = 0;
    while (at < m_pending.size()) {
        if (m_pending[at] != kEscape) {
            ++at;
            continue;
        }
        if (m_pending.size() - at < 2) break;
        const char second = m_pending[at + 1];
        if (second != 'F' && second != 'f') {
            // Only the ESC is skipped, so the second byte is looked at again: ESC ESC F 5 still
            // gives key 5.
            ++at;
            continue;
        }
        if (m_pending.size() - at < 3) break;
        const char digit = m_pending[at + 2];
        at += 3;
        if (digit >= '0' && digit <= '9' && m_attached != nullptr) {
            Trace(TTraceKind::Received, m_traceMasked ? kMaskedTrace : std::string_view(m_pending).substr(at - 3, 3));
            m_attached->Key(*this, m_session.get(), second == 'f', static_cast<std::uint8_t>(digit - '0'));
            if (IsClosed()) break;
            Pump();
        }
    }
    // A socket that closes during Key has its pending bytes cleared by Closing, so the count may
    // lie past the end and is limited here. An unfinished message stays for the next reception.
    m_pending.erase(0, std::min(at, m_pending.size()));
    return TStatus::Ok;
}

// ---- the handler ---------------------------------------------------------------------------------------

void TMessagerieVisual::WriteConnexionSection(THTMLPage& /*html*/, TNodConnexion& connection)
{
    if (connection.Parent() != nullptr && connection.GetBool()) connection.SetAutoStart(true);
}

// ---- the network ---------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(
    TNodNetComVisual, TNodNetCom, ClassInfo(1, TNodNetComVisual::kClassCode, kIconNetwork, kTextNetworkComVisual))

void TNodNetComVisual::StateChanged(TNodCommand kind)
{
    TNodNetCom::StateChanged(kind);
    // Only creation sets the connection up, so later state changes leave its settings alone.
    if (kind != TNodCommand::Create) return;
    if (auto* connection = dynamic_cast<TNodConnexion*>(ChildById(kConnexionId))) {
        connection->Setup(true, 0, "", "", "", kProtocolVisual, TCnxKind::Customer);
        (void)connection->SetBool(true);
    }
    (void)SetBool(true);
}

bool RegisterVisualProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolVisual, TMessagerieVisual, TSocketVisual>::Instance());
}

void RegisterVisualClasses(TNodClassRegistry& registry) { registry.Register(TNodNetComVisual::StaticClass()); }
