/*
 * Runs the three levels of an open link: a TCv channel owns TMessagerie handlers, and a handler
 * owns the TNetSocket sockets that speak for a node. Received bytes go from the channel to its
 * first handler and on to a socket; bytes to send go back through the handler to the channel's
 * Send. Closing a level closes those below it first, then takes the object out of its parent's
 * list and gives it to the network's Retire, so that methods still on the call stack keep a live
 * object.
 */
#include "comm/Net.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "tree/NodText.h"

#include <algorithm>

namespace {

// A walk that survives elements closing themselves or others: the elements are taken first, and each
// is visited only while it is still open.
template <class T> std::vector<T*> Snapshot(const std::vector<std::unique_ptr<T>>& list)
{
    // The pointers own nothing. They stay usable during the walk because a closed element goes to
    // the network's Retire and is not freed on the spot.
    std::vector<T*> out;
    out.reserve(list.size());
    for (const auto& item : list) out.push_back(item.get());
    return out;
}

template <class T> std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T& item)
{
    // Moves the ownership to the caller and closes the gap in the list; null when the item is not
    // in it, which the Close methods take as nothing to retire.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &item; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<T> out = std::move(*it);
    list.erase(it);
    return out;
}

std::string PadLeftAligned(std::string text, std::size_t width)
{
    // The blanks go on the right: "7" at width 3 becomes "7" and two blanks. Longer text is not
    // cut.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

} // namespace

// ---- TObjTele ----------------------------------------------------------------------------------------

void TObjTele::SetState(TRunState state)
{
    if (state == m_state) return;
    // One last tick on the way from Run to Stop. It must come before m_state changes, because
    // TickSockets does nothing outside Run.
    if (m_state == TRunState::Run && state == TRunState::Stop) Event(TTeleEvent::Tick);
    m_state = state;
    // Called after the assignment, since the overrides read the new state through State().
    StateChanged();
}

// ---- TCv -------------------------------------------------------------------------------------------------

TCv::TCv(const ConnParams& params)
    : TObjTele(params)
{ }

TCv::~TCv() = default;

void TCv::StampActivity()
{
    m_activityTime = Uptime();
    Wake();
}

int TCv::Number() const { return m_network != nullptr ? m_network->ChannelNumber(*this) : 0; }

// A channel's state flows down to its handlers, and each handler tells its sockets when it becomes
// Run.
void TCv::StateChanged() { SetHandlersState(State()); }

void TCv::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_openTime = Uptime();
        m_activityTime = m_openTime;
        return;
    case TTeleEvent::Tick: {
        // Every channel ticks every 10 ms: the copy of the list is made only when a handler goes.
        const bool anyEmpty = std::any_of(m_handlers.begin(), m_handlers.end(),
            [](const auto& handler) { return !handler->IsClosed() && handler->Sockets().empty(); });
        if (anyEmpty) {
            for (TMessagerie* handler : Snapshot(m_handlers))
                if (!handler->IsClosed() && handler->Sockets().empty()) handler->Close(TStatus::Ok);
        }
        // The limit concerns accepted links only, and 0 or less turns it off. Both comparisons are
        // strict: with a limit of 60, an opening at 100 and the last activity at 130, the link
        // still stands at 190 and is closed at 191.
        std::int32_t limit = Params().WDServer;
        if (Kind() == TCnxKind::Accepted && limit > 0) {
            std::int32_t now = Uptime();
            if (m_openTime + limit < now && m_activityTime + limit < now) CloseHandlers(TStatus::TimeOut);
        }
        return;
    }
    case TTeleEvent::Closing:
        return;
    }
}

void TCv::Close(TStatus reason)
{
    if (m_closed) return;
    // Set before anything else, so a Close that comes back through a handler or a sub-channel
    // returns at once.
    m_closed = true;
    CloseSubChannels(TStatus::Abort);
    // Leaves the server's list before this object is retired; the server would otherwise keep a
    // pointer to a channel that is gone.
    if (m_serverChannel != nullptr) {
        m_serverChannel->RemoveSubChannel(*this);
        m_serverChannel = nullptr;
    }
    // The handlers close while the channel still belongs to the network, because they need that
    // network to retire themselves.
    CloseHandlers(reason);
    Event(TTeleEvent::Closing);
    Trace(TTraceKind::Event, "=> Close Cv " + ::StatusText(reason) + " (" + std::string(ClassName()) + ")", nullptr);
    if (m_network != nullptr) {
        // A null result means the network did not hold this channel in its list; then there is
        // nothing to retire here.
        std::unique_ptr<TCv> self = m_network->ReleaseChannel(*this);
        if (self) m_network->Retire(std::move(self));
    }
}

bool TCv::Matches(const ConnParams& params) const
{
    const ConnParams& own = Params();
    return params.Kind == own.Kind && params.IPMarker == own.IPMarker && params.NetworkClassCode == own.NetworkClassCode
        && HandlerMatches(params) != nullptr;
}

TStatus TCv::Open(TNod* /*owner*/, const ConnParams& /*params*/) { return TStatus::No; }

TStatus TCv::OpenWithRegistry(TNod* owner, const ConnParams& params)
{
    // A channel opened this way works with its first handler: none yet means one is made from the
    // parameters, and one for another protocol answers Busy instead of being replaced.
    TMessagerie* handler = FirstHandler();
    if (handler == nullptr) {
        handler = NetCreateHandler(params, this);
        if (handler == nullptr) return TStatus::ErrorParam;
    } else if (!handler->MatchesParams(params)) {
        return TStatus::Busy;
    }
    TStatus status = handler->OpenSocket(owner, params);
    if (status == TStatus::Ok) {
        // Run is set once the socket exists, so the socket is there to be told that the channel
        // runs.
        SetState(TRunState::Run);
        // A handler made while the channel already ran takes its state now (its sockets report running).
        if (!handler->IsClosed() && handler->State() != State()) handler->SetState(State());
    }
    return status;
}

TStatus TCv::OnReceive(TBuffer& buffer)
{
    TMessagerie* handler = FirstHandler();
    if (handler == nullptr) return TStatus::ErrorMemory;
    // An empty buffer still goes to the handler but does not count as activity, so it does not put
    // off the timeout of an accepted link.
    if (!buffer.IsEmpty()) {
        StampActivity();
        m_receiveTime = Uptime();
    }
    return handler->Receive(buffer);
}

TStatus TCv::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    // The base has no medium: the bytes are dropped and the caller gets an error. A channel that
    // can send overrides this.
    buffer.Clear();
    return TStatus::ErrorMedia;
}

TStatus TCv::SendStatic(std::span<const std::uint8_t> bytes, TMessagerie& handler)
{
    // Nothing to send is a success and does not reach Send.
    if (bytes.empty()) return TStatus::Ok;
    TBuffer copy(bytes.size(), 1024);
    copy.Append(bytes.data(), bytes.size());
    const TStatus status = Send(copy, handler);
    // A channel that kept nothing (no room now) is asked again later with the same bytes.
    if (status == TStatus::Ok && !copy.IsEmpty()) return TStatus::Wait;
    return status;
}

TStatus TCv::SendShared(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> /*keep*/, TMessagerie& handler)
{
    // The base copies the bytes: nothing of them is held after the call.
    return TCv::SendStatic(bytes, handler);
}

std::string TCv::StatusText() const
{
    static constexpr const char* kStates[] = { "<Stop> ", "<Start>", "<Run>  " };
    // The three labels are padded to the same width of seven characters. A state outside 0 to 2
    // shows as "<Stop> ".
    std::string text = kStates[static_cast<int>(State()) <= 2 ? static_cast<int>(State()) : 0];
    switch (Kind()) {
    case TCnxKind::Customer:
        text += m_incomingCall ? " Customer In" : " Customer Out";
        break;
    case TCnxKind::MultiServer:
    case TCnxKind::MonoServer:
        text += " Server, Nb.Cv:" + std::to_string(m_subChannels.size());
        break;
    case TCnxKind::Accepted:
        text
            += " Cv of Server ID:" + NodText::ZeroPadded(m_serverChannel != nullptr ? m_serverChannel->Number() : 0, 3);
        break;
    case TCnxKind::None:
        break;
    }
    text += " Nb.Mess:" + PadLeftAligned(std::to_string(m_handlers.size()), 3);
    // The tab stays even when no handler follows with a protocol name.
    text += '\t';
    if (TMessagerie* first = FirstHandler()) text += first->ProtocolName();
    return text;
}

void TCv::Trace(TTraceKind kind, std::string_view text, TNodConnexion* connection, TLineSecrets secrets)
{
    if (m_network == nullptr || !NetMonitoringOn()) return;
    m_network->MonitorLine(kind, text, connection, Number(), secrets);
}

bool TCv::Monitored() const { return m_network != nullptr && m_network->Monitor() && NetMonitoringOn(); }

void TCv::CloseHandlers(TStatus reason)
{
    for (TMessagerie* handler : Snapshot(m_handlers))
        if (!handler->IsClosed()) handler->Close(reason);
}

void TCv::CloseSubChannels(TStatus reason)
{
    // Works on a copy, because a link that closes takes itself out of m_subChannels through
    // RemoveSubChannel.
    std::vector<TCv*> links = m_subChannels;
    for (TCv* link : links) {
        if (link->IsClosed()) continue;
        // A link that no longer serves the server's connection and still sends its last answer (the page
        // that deleted that connection) is let go rather than cut: it closes itself once that is sent.
        if (link->Orphaned() && !link->IsIdle()) {
            RemoveSubChannel(*link);
            continue;
        }
        link->Close(reason);
    }
    m_subChannels.clear();
}

bool TCv::Orphaned() const
{
    // One socket that still has an owner is enough to say no. A channel without handlers or
    // sockets counts as orphaned too.
    for (const auto& handler : m_handlers)
        for (const auto& socket : handler->Sockets())
            if (socket->Owner() != nullptr) return false;
    return true;
}

void TCv::AddSubChannel(TCv& channel)
{
    // Adding the same link twice leaves one entry, so the count of links in StatusText stays
    // right.
    if (std::find(m_subChannels.begin(), m_subChannels.end(), &channel) == m_subChannels.end())
        m_subChannels.push_back(&channel);
    channel.m_serverChannel = this;
}

void TCv::RemoveSubChannel(TCv& channel)
{
    std::erase(m_subChannels, &channel);
    // The back pointer is cleared only if it still names this server; a link that has since joined
    // another one keeps its new server.
    if (channel.m_serverChannel == this) channel.m_serverChannel = nullptr;
}

void TCv::SetHandlersState(TRunState state)
{
    for (TMessagerie* handler : Snapshot(m_handlers))
        if (!handler->IsClosed()) handler->SetState(state);
}

TNod* TCv::FirstConnexion() const
{
    TMessagerie* first = FirstHandler();
    return first != nullptr ? first->FirstConnexion() : nullptr;
}

std::string TCv::CountsText() const
{
    return "(Mess.=" + std::to_string(m_handlers.size()) + "  Socket=" + std::to_string(SocketCount()) + ")";
}

TMessagerie* TCv::HandlerMatches(const ConnParams& params) const
{
    // The first handler that accepts the parameters wins, in the order of adoption.
    for (const auto& handler : m_handlers)
        if (handler->MatchesParams(params)) return handler.get();
    return nullptr;
}

TMessagerie& TCv::AdoptHandler(std::unique_ptr<TMessagerie> handler)
{
    Check(handler != nullptr, "a channel adopts no handler");
    TMessagerie& h = *handler;
    h.m_channel = this;
    h.m_inChannel = true;
    m_handlers.push_back(std::move(handler));
    // Sockets the handler already had are counted here in one go. Later ones are counted by
    // NewSocket, which does so only once m_inChannel is set, so none is counted twice.
    CountIn(1, static_cast<int>(h.m_sockets.size()));
    h.Event(TTeleEvent::Opened);
    h.Trace(TTraceKind::Event, "=> Open  Messagerie (" + h.ProtocolName() + ")", nullptr);
    return h;
}

std::unique_ptr<TMessagerie> TCv::ReleaseHandler(TMessagerie& handler)
{
    Wake(); // a channel left without handlers is looked at by the next scan
    std::unique_ptr<TMessagerie> out = TakeOut(m_handlers, handler);
    if (out != nullptr) {
        // The counts drop by the handler and the sockets it still holds, and the cleared flag
        // keeps later socket releases from being subtracted again. m_channel stays set, since
        // TMessagerie::Close still uses it after this call.
        out->m_inChannel = false;
        CountIn(-1, -static_cast<int>(out->m_sockets.size()));
    }
    return out;
}

void TCv::CountIn(int handlers, int sockets)
{
    m_socketCount += sockets;
    // The channel's own total changes in any case, the network's totals only while the network
    // gives this channel a number other than 0.
    if (m_network == nullptr || m_network->ChannelNumber(*this) == 0) return;
    m_network->m_handlerCount += handlers;
    m_network->m_socketCount += sockets;
}

// ---- TMessagerie -----------------------------------------------------------------------------------

TMessagerie::TMessagerie(const ConnParams& params, const TProtocolClass& protocol)
    : TObjTele(params)
    , m_protocol(&protocol)
{ }

TMessagerie::~TMessagerie() = default;

TNodNet* TMessagerie::Network() const { return m_channel != nullptr ? m_channel->Network() : nullptr; }

std::string TMessagerie::ProtocolName() const { return m_protocol->Name(); }

std::uint8_t TMessagerie::ProtocolNumber() const { return m_protocol->Number(); }

void TMessagerie::StateChanged()
{
    // Sockets are told of Run only; a change to another state passes without a notice to them.
    if (State() != TRunState::Run) return;
    for (TNetSocket* socket : Snapshot(m_sockets)) {
        if (socket->IsClosed()) continue;
        // The report is reused from one notice to the next, so the reason is reset before the
        // owner reads it.
        socket->Report().CloseReason = TStatus::Ok;
        socket->NotifyConnexion(TSocketEvent::Running);
    }
}

void TMessagerie::Close(TStatus reason)
{
    if (m_closed) return;
    m_closed = true;
    // The sockets go first, while the handler is still in its channel, so that each can reach the
    // network that retires it.
    for (TNetSocket* socket : Snapshot(m_sockets))
        if (!socket->IsClosed()) socket->Close(reason);
    Event(TTeleEvent::Closing);
    Trace(TTraceKind::Event, "=> Close Messagerie " + ::StatusText(reason) + " (" + ProtocolName() + ")", nullptr);
    if (m_channel != nullptr) {
        std::unique_ptr<TMessagerie> self = m_channel->ReleaseHandler(*this);
        TNodNet* network = m_channel->Network();
        // Stops a handler that was taken out of its channel with no network to receive it: freeing
        // it here would destroy the object whose method is running.
        Check(network != nullptr || self == nullptr, "a handler closed on a channel outside a network");
        if (self) network->Retire(std::move(self));
    }
}

bool TMessagerie::MatchesParams(const ConnParams& params) const { return params.ProtocolId == ProtocolNumber(); }

TStatus TMessagerie::OpenSocket(TNod* /*owner*/, const ConnParams& /*params*/) { return TStatus::No; }

TStatus TMessagerie::Receive(TBuffer& buffer)
{
    buffer.Clear();
    return TStatus::No;
}

void TMessagerie::PurgeChannel()
{
    if (m_channel != nullptr) m_channel->Purge();
}

TStatus TMessagerie::Send(TBuffer& buffer)
{
    if (m_channel == nullptr) return TStatus::ErrorMemory;
    // Stamped before the channel has accepted anything, so an attempt that is refused also counts
    // as activity and puts off the timeout of an accepted link.
    if (!buffer.IsEmpty()) m_channel->StampActivity();
    return m_channel->Send(buffer, *this);
}

TStatus TMessagerie::SendStatic(std::span<const std::uint8_t> bytes)
{
    if (m_channel == nullptr) return TStatus::ErrorMemory;
    if (!bytes.empty()) m_channel->StampActivity();
    return m_channel->SendStatic(bytes, *this);
}

TStatus TMessagerie::SendShared(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep)
{
    if (m_channel == nullptr) return TStatus::ErrorMemory;
    if (!bytes.empty()) m_channel->StampActivity();
    return m_channel->SendShared(bytes, std::move(keep), *this);
}

TStatus TMessagerie::NewSocket(std::unique_ptr<TNetSocket> socket, TNod* owner)
{
    if (socket == nullptr) return TStatus::ErrorMemory;
    // The reference is taken before the pointer moves into the list; from there on the list owns
    // the socket.
    TNetSocket& s = *socket;
    TNodNet* network = Network();
    s.m_createdAt = NowLocal();
    s.SetOwner(owner);
    // The handler is set before the first notice, because the owner's callback may close the
    // socket, and Close needs the handler to release it.
    s.m_handler = this;
    s.m_requester = network != nullptr ? network->Requester() : nullptr;
    m_sockets.push_back(std::move(socket));
    // A handler not yet adopted by its channel leaves the counting to AdoptHandler.
    if (m_inChannel) m_channel->CountIn(0, 1);
    Trace(TTraceKind::Event, "=> Open  Socket (" + ProtocolName() + ")", owner);
    s.m_report.CloseReason = TStatus::Ok;
    s.m_report.ProtocolId = s.Params().ProtocolId;
    // The owner hears of the opening before the socket's own Opened event runs.
    s.NotifyConnexion(TSocketEvent::Opened);
    if (s.IsClosed()) return TStatus::Ok; // closed by its owner while it was told of the opening
    s.Event(TTeleEvent::Opened);
    // Only a socket that survived both calls is remembered as the last one opened; its Close has
    // the network forget it again.
    if (network != nullptr && !s.IsClosed()) network->SetLastOpenedSocket(&s);
    return TStatus::Ok;
}

void TMessagerie::TickSockets()
{
    if (State() != TRunState::Run) return;
    if (m_sockets.size() == 1) {
        // The usual case, every tick of every link: no copy of the list.
        TNetSocket* socket = m_sockets.front().get();
        if (!socket->IsClosed() && socket->Handler() == this) socket->Event(TTeleEvent::Tick);
        return;
    }
    // The tests are made at each step, since an earlier socket's tick may have closed a later one.
    for (TNetSocket* socket : Snapshot(m_sockets))
        if (!socket->IsClosed() && socket->Handler() == this) socket->Event(TTeleEvent::Tick);
}

void TMessagerie::Trace(TTraceKind kind, std::string_view text, TNod* owner)
{
    if (!NetMonitoringOn()) return;
    TNodConnexion* connection = owner != nullptr ? owner->As<TNodConnexion>() : nullptr;
    const bool toConnection = connection != nullptr && connection->NetMonitor() != nullptr;
    const bool toChannel = m_channel != nullptr && m_channel->Monitored();
    if (!toConnection && !toChannel) return; // nobody reads it: no masking work
    // The text is masked once for both readers; the Masked mark tells the channel's monitor that
    // this has been done.
    const std::string line = NetMaskSecrets(text, Params().PSW);
    if (toConnection) connection->MonitorLine(kind, line);
    if (toChannel) m_channel->Trace(kind, line, connection, TLineSecrets::Masked);
}

TNod* TMessagerie::FirstConnexion() const
{
    TNetSocket* first = FirstSocket();
    return first != nullptr ? first->Owner() : nullptr;
}

std::unique_ptr<TNetSocket> TMessagerie::ReleaseSocket(TNetSocket& socket)
{
    // A handler left without sockets is closed by its channel's next tick.
    if (m_channel != nullptr) m_channel->Wake();
    std::unique_ptr<TNetSocket> out = TakeOut(m_sockets, socket);
    // A handler that has already left its channel was subtracted with its sockets, so nothing more
    // is counted then.
    if (out != nullptr && m_inChannel) m_channel->CountIn(0, -1);
    return out;
}

// ---- TMessagerieMono ---------------------------------------------------------------------------------

void TMessagerieMono::Event(TTeleEvent kind)
{
    TMessagerie::Event(kind);
    if (kind == TTeleEvent::Tick) TickSockets();
}

TStatus TMessagerieMono::OpenSocket(TNod* owner, const ConnParams& params)
{
    if (owner == nullptr) return TStatus::ErrorParam;
    // A handler of this kind carries a single socket; a second opening is refused with Busy while
    // the first is in the list.
    if (!Sockets().empty()) return TStatus::Busy;
    return NewSocket(Protocol().CreateSocket(params), owner);
}

TStatus TMessagerieMono::Receive(TBuffer& buffer)
{
    TNetSocket* socket = FirstSocket();
    // With no socket or an empty buffer the answer is Ok and the buffer is left as it is.
    if (socket != nullptr && !buffer.IsEmpty()) return socket->OnReceive(buffer);
    return TStatus::Ok;
}

// ---- TNetSocket --------------------------------------------------------------------------------------

TNetSocket::TNetSocket(const ConnParams& params)
    : TObjTele(params)
{ }

// A socket freed without its close (a network freed without its stop) still leaves its owner's list.
TNetSocket::~TNetSocket() { DetachOwner(); }

void TNetSocket::SetOwner(TNod* owner)
{
    // Leaves the former owner's list first, so a socket is listed by one connection at a time. An
    // owner that is not a connection is kept in m_owner alone and has no list to join.
    DetachOwner();
    m_owner = owner;
    m_ownerConnexion = owner != nullptr ? owner->As<TNodConnexion>() : nullptr;
    if (m_ownerConnexion != nullptr) m_ownerConnexion->AttachSocket(*this);
}

void TNetSocket::DetachOwner()
{
    if (m_ownerConnexion != nullptr) m_ownerConnexion->DetachSocket(*this);
    m_ownerConnexion = nullptr;
    m_owner = nullptr;
}

TCv* TNetSocket::Channel() const { return m_handler != nullptr ? m_handler->Channel() : nullptr; }

TNodNet* TNetSocket::Network() const { return m_handler != nullptr ? m_handler->Network() : nullptr; }

void TNetSocket::Close(TStatus reason)
{
    if (m_closed) return;
    m_closed = true;
    std::string name = m_handler != nullptr ? m_handler->ProtocolName() : std::string("...");
    // Traced before the owner is detached, because the trace goes to the owner's monitor and
    // starts with the caption of its linked node.
    Trace(TTraceKind::Event, "=> Close Socket " + ::StatusText(reason) + " (" + name + ")");
    TNodNet* network = Network();
    if (network != nullptr) network->ForgetSocket(*this);
    m_report.CloseReason = reason;
    // The order matters: NotifyConnexion does nothing without an owner, so the Closed notice must
    // precede DetachOwner. The socket's own Closing event comes after it and can no longer reach
    // the owner.
    NotifyConnexion(TSocketEvent::Closed);
    DetachOwner();
    Event(TTeleEvent::Closing);
    if (m_handler != nullptr) {
        // From here the network holds the object; this method must not use it once it has been
        // retired by a caller that reaps.
        std::unique_ptr<TNetSocket> self = m_handler->ReleaseSocket(*this);
        Check(network != nullptr || self == nullptr, "a socket closed on a handler outside a network");
        if (self) network->Retire(std::move(self));
    }
}

TStatus TNetSocket::OnReceive(TBuffer& buffer)
{
    buffer.Clear();
    return TStatus::No;
}

void TNetSocket::NotifyConnexion(TSocketEvent kind)
{
    if (m_owner == nullptr) return;
    if (auto* connection = m_owner->As<TNodConnexion>()) connection->OnSocketEvent(*this, kind, m_report);
}

TNod* TNetSocket::LinkedNode() const
{
    if (m_owner == nullptr) return nullptr;
    if (auto* connection = m_owner->As<TNodConnexion>()) {
        // A linked path that leads to a node wins; an empty path or one that finds nothing falls
        // back to the Domain. An owner that is not a connection gives the root of its tree.
        if (!connection->LinkedPath().empty()) {
            if (TNod* linked = connection->FindPath(connection->LinkedPath())) return linked;
        }
        return connection->DomainNod();
    }
    return m_owner->Root();
}

TNod* TNetSocket::FindNode(std::string_view path) const
{
    TNod* linked = LinkedNode();
    return linked != nullptr ? linked->FindPath(path) : nullptr;
}

namespace {

// Depth-first over the nodes that stand for `node` among its subscribers; counts parents of the class.
TNod* FindLinkedThrough(TNod& node, const TNodClass& cls, int& index, int depth)
{
    if (depth > 8) return nullptr; // alias chains are short; a loop of aliases ends here
    std::size_t count = node.SubscriberCount();
    for (std::size_t i = 1; i <= count; ++i) {
        TNodSubscriber* subscriber = node.GetSubscriber(static_cast<int>(i));
        TNod* alias = subscriber != nullptr ? subscriber->SubscriberNod() : nullptr;
        if (alias == nullptr || alias == &node) continue;
        TNod* owner = alias->Parent();
        if (owner != nullptr && owner->IsOfClass(cls)) {
            // The index counts from 0 and is shared by reference with the deeper calls, so matches
            // are numbered across the branches. With index 2, one match inside the first alias
            // lowers it to 1, the next match to 0, and the third is returned.
            if (index == 0) return owner;
            --index;
            // A matching parent ends its branch: the alias below it is not searched further.
            continue;
        }
        if (TNod* found = FindLinkedThrough(*alias, cls, index, depth + 1)) return found;
    }
    return nullptr;
}

} // namespace

TNod* TNetSocket::FindLinked(const TNodClass& cls, int index) const
{
    if (m_owner == nullptr || index < 0) return nullptr;
    auto* connection = m_owner->As<TNodConnexion>();
    if (connection == nullptr) return nullptr;
    return FindLinkedThrough(*connection, cls, index, 0);
}

TStatus TNetSocket::OpenThroughNetwork(const ConnParams& params)
{
    TNodNet* network = Network();
    if (network == nullptr) return TStatus::No;
    return network->OpenAsRequester(*this, params);
}

TStatus TNetSocket::SwitchProtocol(std::uint8_t protocol)
{
    TCv* channel = Channel();
    if (channel == nullptr || m_handler == nullptr) return TStatus::No;
    // Fetched before the handler closes, because closing detaches the owner and m_owner is null
    // afterwards.
    TNodConnexion* connection = m_owner != nullptr ? m_owner->As<TNodConnexion>() : nullptr;
    if (connection != nullptr) connection->SetProtocol(protocol);
    // The copy is taken from the old socket's parameters and outlives it; only the protocol number
    // changes.
    ConnParams copy = Params();
    m_handler->Close(TStatus::End); // closes this socket; its memory stays until the network reaps
    copy.ProtocolId = protocol;
    // The old handler has left the channel by now, so it does not stand in the way of one for the
    // new protocol. If this opening fails, the old protocol is not brought back; the caller gets
    // the status.
    TStatus status = channel->Open(connection, copy);
    // The new handler takes the state of a channel that may already be running, which starts its
    // ticks.
    if (TMessagerie* first = channel->FirstHandler()) first->SetState(channel->State());
    return status;
}

void TNetSocket::Trace(TTraceKind kind, std::string_view text)
{
    if (!NetMonitoringOn() || m_handler == nullptr) return;
    // Nobody reads it (no monitor on the connection nor on the channel): nothing is prepared.
    const TNodConnexion* connection = m_owner != nullptr ? m_owner->As<TNodConnexion>() : nullptr;
    const TCv* channel = m_handler->Channel();
    if ((connection == nullptr || connection->NetMonitor() == nullptr) && (channel == nullptr || !channel->Monitored()))
        return;
    std::string line;
    if (TNod* linked = LinkedNode()) {
        // The caption takes at most 127 characters and its colon one more, so at least 126 of the
        // 254 remain for the text. A caption "Home" gives "Home:=> Close Socket".
        line = NodText::Cut(linked->GetCaption(), 127);
        if (!line.empty()) line += ':';
    }
    line += text;
    line = NetMaskSecrets(NodText::Cut(line, 254), Params().PSW);
    m_handler->Trace(kind, line, m_owner);
}
