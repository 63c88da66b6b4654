/*
 * Negotiates, opens and ends one PPP control protocol for a layer that does the sending and judges
 * the options. Packets enter by Receive and timer expiries by Timeout; both turn them into an
 * event for Handle, which passes it to the handler of that event. A handler answers by the current
 * state: it moves the state, sets the restart counter and calls the layer. The packet in hand lies
 * in m_received, which the answering handlers read. Each ThisLayer call comes after the state
 * change, so a layer that reads State() inside it sees the new state.
 */
#include "line/Net_PPPAutomaton.h"

// One function per event, each switching on the state, as the RFC's table reads by rows. A cell that the
// RFC marks impossible (the lower layer is down: nothing can be received) does nothing.

namespace {

constexpr std::array<std::string_view, 10> kStateNames { "Initial", "Starting", "Closed", "Stopped", "Closing",
    "Stopping", "Req-Sent", "Ack-Rcvd", "Ack-Sent", "Opened" };
// The names are found by enumerator value, so Opened has to stay the last state: one added before
// it makes the sizes differ and stops the build, one added after it goes unnoticed. The order of
// the names is not checked.
static_assert(kStateNames.size() == static_cast<std::size_t>(TPppState::Opened) + 1);

constexpr std::array<std::string_view, 16> kEventNames { "Up", "Down", "Open", "Close", "TO+", "TO-", "RCR+", "RCR-",
    "RCA", "RCN", "RTR", "RTA", "RUC", "RXJ+", "RXJ-", "RXR" };
static_assert(kEventNames.size() == static_cast<std::size_t>(TPppEvent::EchoOrDiscard) + 1);

} // namespace

// The value is the index, with no range check: AckSent is 8 and gives "Ack-Sent".
std::string_view PppStateName(TPppState state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::string_view PppEventName(TPppEvent event) { return kEventNames[static_cast<std::size_t>(event)]; }

TPppAutomaton::TPppAutomaton(TPppLayer& layer, TPppLayerKind kind, std::uint8_t maxConfigure)
    : m_layer(layer)
    , m_kind(kind)
    , m_maxConfigure(maxConfigure)
{ }

// Calls nothing in the layer and leaves m_maxConfigure as it was set. A timer still armed from the
// last call does no harm in Initial, since Timeout drops it there.
void TPppAutomaton::Reset()
{
    m_state = TPppState::Initial;
    m_restartCounter = 0;
    m_received = {};
}

// ---- input ---------------------------------------------------------------------------------------------

bool TPppAutomaton::TimerRuns() const
{
    switch (m_state) {
    case TPppState::Closing:
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckSent:
        return true;
    case TPppState::AckReceived: // departure: no timer, the peer's request is waited for
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Opened:
        return false;
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of a function that must return.
    return false;
}

void TPppAutomaton::Timeout()
{
    // No handler disarms the timer when it leaves a state, so an expiry may still come after the
    // layer has opened or ended. It is dropped here and never becomes an event.
    if (!TimerRuns()) return;
    Handle(m_restartCounter > 0 ? TPppEvent::TimeoutRetry : TPppEvent::TimeoutGiveUp);
}

void TPppAutomaton::Receive(std::uint8_t code, std::uint8_t id, std::span<const std::uint8_t> data)
{
    // Set before Handle, because the handlers take the identifier, and the echo its data, from
    // here. The span only views the caller's bytes.
    m_received = { code, id, data };
    switch (code) {
    case TPppCode::ConfigureRequest:
        // The options are judged before the state is looked at, so CheckRequest runs even in a
        // state whose handler then does nothing. Nak and Reject both become BadRequest.
        Handle(m_layer.CheckRequest(data) == TPppVerdict::Ack ? TPppEvent::GoodRequest : TPppEvent::BadRequest);
        break;
    case TPppCode::ConfigureAck:
        // An Ack with another identifier belongs to an earlier request and is dropped without an
        // event.
        if (m_layer.AnswersLastRequest(id)) Handle(TPppEvent::Ack);
        break;
    case TPppCode::ConfigureNak:
    case TPppCode::ConfigureReject:
        if (!m_layer.AnswersLastRequest(id)) break;
        // Taken in before the event, so the next request, which leaves later from the timer, can
        // be built with the peer's corrections.
        m_layer.TakeNak(code, data);
        Handle(TPppEvent::Nak);
        break;
    case TPppCode::TerminateRequest:
        // No identifier check: this is the peer's own request, not an answer to one of ours, and
        // its identifier goes back in the Terminate-Ack.
        Handle(TPppEvent::TerminateRequest);
        break;
    case TPppCode::TerminateAck:
        if (m_layer.AnswersLastRequest(id)) Handle(TPppEvent::TerminateAck);
        break;
    case TPppCode::CodeReject:
        Handle(TPppEvent::RejectCatastrophic);
        break;
    default:
        // The meaning of codes from 8 up depends on the layer. Code 8 ends LCP, but for a network
        // protocol it falls through to the last test and is an unknown code. For LCP, 9 to 11 are
        // echo or discard, 12 raises no event at all, and 13 is unknown again.
        if (m_kind == TPppLayerKind::LinkControl && code == TPppCode::ProtocolReject)
            Handle(TPppEvent::RejectCatastrophic);
        else if (m_kind == TPppLayerKind::LinkControl && code >= TPppCode::EchoRequest
            && code <= TPppCode::DiscardRequest)
            Handle(TPppEvent::EchoOrDiscard);
        else if (m_kind != TPppLayerKind::LinkControl || code != TPppCode::Identification)
            Handle(TPppEvent::UnknownCode);
        break;
    }
    // The caller's bytes need not live past this call, so the view of them is dropped.
    m_received = {};
}

// ---- actions -------------------------------------------------------------------------------------------

void TPppAutomaton::SendRequestAtOnce()
{
    // Departure: the request leaves from the timer, at the layer's next step.
    m_layer.ArmRestartTimer(TPppRestart::AtOnce);
}

void TPppAutomaton::SendRequest()
{
    // The counter is unsigned: without the test, a send at 0 would wrap it to 255 and allow 255
    // more tries.
    if (m_restartCounter > 0) --m_restartCounter;
    m_layer.SendConfigureRequest();
    m_layer.ArmRestartTimer(TPppRestart::Later);
}

void TPppAutomaton::SendTerminate()
{
    if (m_restartCounter > 0) --m_restartCounter;
    m_layer.SendTerminateRequest();
    m_layer.ArmRestartTimer(TPppRestart::Later);
}

// Works only while Receive is handling a packet, as it reads m_received; outside that the code is
// 0 and nothing is sent.
void TPppAutomaton::SendEcho()
{
    // Codes 9, 10 and 11 all arrive as the same event, but only 9, the Echo-Request, wants an
    // answer.
    if (m_received.code == TPppCode::EchoRequest) m_layer.SendEchoReply(m_received.id, m_received.data);
}

// ---- the transition function -----------------------------------------------------------------------------

void TPppAutomaton::Handle(TPppEvent event)
{
    switch (event) {
    case TPppEvent::Up:
        OnUp();
        return;
    case TPppEvent::Down:
        OnDown();
        return;
    case TPppEvent::Open:
        OnOpen();
        return;
    case TPppEvent::Close:
        OnClose();
        return;
    case TPppEvent::TimeoutRetry:
        OnTimeoutRetry();
        return;
    case TPppEvent::TimeoutGiveUp:
        OnTimeoutGiveUp();
        return;
    case TPppEvent::GoodRequest:
        OnGoodRequest();
        return;
    case TPppEvent::BadRequest:
        OnBadRequest();
        return;
    case TPppEvent::Ack:
        OnAck();
        return;
    case TPppEvent::Nak:
        OnNak();
        return;
    case TPppEvent::TerminateRequest:
        OnTerminateRequest();
        return;
    case TPppEvent::TerminateAck:
        OnTerminateAck();
        return;
    case TPppEvent::UnknownCode:
        OnUnknownCode();
        return;
    case TPppEvent::RejectPermitted:
        OnRejectPermitted();
        return;
    case TPppEvent::RejectCatastrophic:
        OnRejectCatastrophic();
        return;
    case TPppEvent::EchoOrDiscard:
        OnEchoOrDiscard();
        return;
    }
}

void TPppAutomaton::OnUp()
{
    switch (m_state) {
    case TPppState::Initial:
        // Nobody has asked for the layer yet, so it waits in Closed for Open.
        Enter(TPppState::Closed);
        return;
    case TPppState::Starting:
        // The counter must be filled before the timer runs out, for at 0 Timeout would give up
        // without sending. With m_maxConfigure 3, the first expiry sends and leaves 2, the second
        // leaves 1, the third leaves 0, and the fourth gives up: three requests in all.
        InitializeRestartCount(m_maxConfigure);
        SendRequestAtOnce();
        Enter(TPppState::RequestSent);
        return;
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Closing:
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
    case TPppState::Opened:
        return;
    }
}

void TPppAutomaton::OnDown()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
        return;
    // These are the states of a layer that is not wanted open, so it falls back to Initial and a
    // later Up sends no request. The states below go to Starting, from which Up negotiates again.
    case TPppState::Closed:
    case TPppState::Closing:
        Enter(TPppState::Initial);
        return;
    // Every way into Stopped has told the layer that it finished, so it is told here that it
    // starts again.
    case TPppState::Stopped:
        Enter(TPppState::Starting);
        m_layer.ThisLayerStarted();
        return;
    // None of these is up at this point, and none has been reported finished, so the layer is told
    // nothing.
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
        Enter(TPppState::Starting);
        return;
    case TPppState::Opened:
        Enter(TPppState::Starting);
        m_layer.ThisLayerDown();
        return;
    }
}

void TPppAutomaton::OnOpen()
{
    switch (m_state) {
    case TPppState::Initial:
        Enter(TPppState::Starting);
        m_layer.ThisLayerStarted();
        return;
    case TPppState::Closed:
        InitializeRestartCount(m_maxConfigure);
        SendRequestAtOnce();
        Enter(TPppState::RequestSent);
        return;
    // The termination under way goes on with the same timer and counter; only its end changes, to
    // Stopped instead of Closed. OnClose turns it back in the same way.
    case TPppState::Closing:
        Enter(TPppState::Stopping);
        return;
    case TPppState::Starting:
    case TPppState::Stopped:
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
    case TPppState::Opened:
        return;
    }
}

void TPppAutomaton::OnClose()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Closed:
    case TPppState::Closing:
        return;
    // The layer was told that it started and is now told that it finished, though no packet was
    // ever sent.
    case TPppState::Starting:
        Enter(TPppState::Initial);
        m_layer.ThisLayerFinished(TPppEvent::Close);
        return;
    case TPppState::Stopped:
        Enter(TPppState::Closed);
        return;
    case TPppState::Stopping:
        Enter(TPppState::Closing);
        return;
    // ThisLayerDown goes only to a layer that was Opened, which pairs it with the earlier
    // ThisLayerUp. The other negotiating states below skip it.
    case TPppState::Opened:
        Enter(TPppState::Closing);
        m_layer.ThisLayerDown();
        // Replaces what is left of the configure tries. From 2, the send below leaves 1, the first
        // expiry sends again and leaves 0, and the second gives up: two Terminate-Requests in all.
        InitializeRestartCount(kMaxTerminate);
        SendTerminate();
        return;
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
        Enter(TPppState::Closing);
        InitializeRestartCount(kMaxTerminate);
        SendTerminate();
        return;
    }
}

void TPppAutomaton::OnTimeoutRetry()
{
    switch (m_state) {
    case TPppState::Closing:
    case TPppState::Stopping:
        SendTerminate();
        return;
    // In both states our own request is still unanswered, so it is sent again; having acked the
    // peer does not change that, and the state stays.
    case TPppState::RequestSent:
    case TPppState::AckSent:
        SendRequest();
        return;
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::AckReceived: // departure: no timer there
    case TPppState::Opened:
        return;
    }
}

void TPppAutomaton::OnTimeoutGiveUp()
{
    switch (m_state) {
    // Closing was asked for from this side, so it ends in Closed; the states below end in Stopped,
    // where a request of the peer can start the negotiation again.
    case TPppState::Closing:
        Enter(TPppState::Closed);
        m_layer.ThisLayerFinished(TPppEvent::TimeoutGiveUp);
        return;
    case TPppState::Stopping:
    case TPppState::RequestSent:
    // Timeout does not raise this event here, since TimerRuns is false; only a direct call of
    // Handle gets to it.
    case TPppState::AckReceived:
    case TPppState::AckSent:
        Enter(TPppState::Stopped);
        m_layer.ThisLayerFinished(TPppEvent::TimeoutGiveUp);
        return;
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Opened:
        return;
    }
}

void TPppAutomaton::OnGoodRequest()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closing:
    case TPppState::Stopping:
        return;
    // The lower layer is up but this layer is not wanted, so the peer's request is refused with a
    // Terminate-Ack.
    case TPppState::Closed:
        m_layer.SendTerminateAck(m_received.id);
        return;
    // The peer wakes a stopped layer. Our own request only gets its timer armed here, so the Ack
    // to the peer goes out first.
    case TPppState::Stopped:
        InitializeRestartCount(m_maxConfigure);
        SendRequestAtOnce();
        m_layer.SendConfigureAck(m_received.id);
        Enter(TPppState::AckSent);
        return;
    // In AckSent this is a repeated or changed request, answered again with its new identifier;
    // our own request is still waiting for its Ack.
    case TPppState::RequestSent:
    case TPppState::AckSent:
        m_layer.SendConfigureAck(m_received.id);
        Enter(TPppState::AckSent);
        return;
    // Our request was acked earlier and this Ack settles the peer's, so both directions are agreed
    // and the layer opens.
    case TPppState::AckReceived:
        m_layer.SendConfigureAck(m_received.id);
        Enter(TPppState::Opened);
        m_layer.ThisLayerUp();
        return;
    case TPppState::Opened:
        // Departure: the open layer answers without going down.
        m_layer.SendConfigureAck(m_received.id);
        return;
    }
}

void TPppAutomaton::OnBadRequest()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closing:
    case TPppState::Stopping:
        return;
    case TPppState::Closed:
        m_layer.SendTerminateAck(m_received.id);
        return;
    // Wakes the layer as a good request does, but the peer has no Ack yet, so the state is
    // RequestSent and not AckSent.
    case TPppState::Stopped:
        InitializeRestartCount(m_maxConfigure);
        SendRequestAtOnce();
        m_layer.SendConfigureNak(m_received.id);
        Enter(TPppState::RequestSent);
        return;
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent: // departure: the Ack sent stands
    case TPppState::Opened: // departure: the open layer answers without going down
        // Sends a Reject as well as a Nak: both verdicts end up here, and only the identifier is
        // passed, since CheckRequest has already prepared the answer.
        m_layer.SendConfigureNak(m_received.id);
        return;
    }
}

void TPppAutomaton::OnAck()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closing:
    case TPppState::Stopping:
    case TPppState::AckReceived: // departure: a late Ack is ignored
    case TPppState::Opened:
        return;
    case TPppState::Closed:
    case TPppState::Stopped:
        m_layer.SendTerminateAck(m_received.id);
        return;
    case TPppState::RequestSent:
        // The tries are given back once the peer has acked, so a later return to RequestSent
        // starts from a full count.
        InitializeRestartCount(m_maxConfigure);
        if (m_kind == TPppLayerKind::LinkControl) {
            // Departure: the link opens on its own Ack alone.
            Enter(TPppState::Opened);
            m_layer.ThisLayerUp();
            return;
        }
        Enter(TPppState::AckReceived);
        return;
    // The peer's request was acked before, so this Ack completes the pair for either kind of
    // layer.
    case TPppState::AckSent:
        InitializeRestartCount(m_maxConfigure);
        Enter(TPppState::Opened);
        m_layer.ThisLayerUp();
        return;
    }
}

void TPppAutomaton::OnNak()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closing:
    case TPppState::Stopping:
        return;
    case TPppState::Closed:
    case TPppState::Stopped:
        m_layer.SendTerminateAck(m_received.id);
        return;
    // The counter is left alone, so each refusal costs a try. With 3 tries and a Nak to each
    // request, the third send leaves 0 and the expiry armed by the third Nak gives up, which keeps
    // two ends that never agree from going on for ever.
    case TPppState::RequestSent:
    case TPppState::AckSent:
    case TPppState::AckReceived: // departure: the layer stays, its next request is ready
    case TPppState::Opened: // departure: the open layer does not go down
        // Departure: no irc, the request leaves from the timer.
        SendRequestAtOnce();
        return;
    }
}

void TPppAutomaton::OnTerminateRequest()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
        return;
    // The layer has ended or is ending; the peer gets its answer, but the state stays and nothing
    // is reported a second time.
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Closing:
    case TPppState::Stopping:
        m_layer.SendTerminateAck(m_received.id);
        return;
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
        // Departure: the layer ends at once.
        m_layer.SendTerminateAck(m_received.id);
        Enter(TPppState::Stopped);
        m_layer.ThisLayerFinished(TPppEvent::TerminateRequest);
        return;
    case TPppState::Opened:
        // Departure: no Stopping, the layer ends at once.
        Enter(TPppState::Stopped);
        m_layer.ThisLayerDown();
        m_layer.SendTerminateAck(m_received.id);
        m_layer.ThisLayerFinished(TPppEvent::TerminateRequest);
        return;
    }
}

void TPppAutomaton::OnTerminateAck()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closed:
    case TPppState::Stopped:
        return;
    // The peer confirms our Terminate-Request. Receive has already dropped a Terminate-Ack whose
    // identifier does not match.
    case TPppState::Closing:
        Enter(TPppState::Closed);
        m_layer.ThisLayerFinished(TPppEvent::TerminateAck);
        return;
    case TPppState::Stopping:
        Enter(TPppState::Stopped);
        m_layer.ThisLayerFinished(TPppEvent::TerminateAck);
        return;
    // Ends in Closed and not in Stopped, so a later request of the peer is refused with a
    // Terminate-Ack instead of starting a new negotiation.
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
        // Departure: the peer is ending the call.
        Enter(TPppState::Closed);
        m_layer.ThisLayerFinished(TPppEvent::TerminateAck);
        return;
    case TPppState::Opened:
        // Departure: the peer is ending the call.
        Enter(TPppState::Closed);
        m_layer.ThisLayerDown();
        m_layer.ThisLayerFinished(TPppEvent::TerminateAck);
        return;
    }
}

void TPppAutomaton::OnUnknownCode()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
        return;
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Closing:
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
    case TPppState::Opened:
        // The state and the timer stay as they are, so a negotiation under way is not disturbed.
        // The layer is handed only the identifier, not the code or the data of the packet.
        m_layer.SendCodeReject(m_received.id);
        return;
    }
}

// Receive raises the catastrophic event for every reject it reads, so this runs only when Handle
// is called with RejectPermitted directly.
void TPppAutomaton::OnRejectPermitted()
{
    switch (m_state) {
    case TPppState::AckReceived:
        Enter(TPppState::RequestSent);
        return;
    case TPppState::Initial:
    case TPppState::Starting:
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Closing:
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckSent:
    case TPppState::Opened:
        return;
    }
}

void TPppAutomaton::OnRejectCatastrophic()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
        return;
    // Closed reports its end here although it had already ended, as Stopped does below, so a layer
    // must stand ThisLayerFinished more than once.
    case TPppState::Closed:
    case TPppState::Closing:
        Enter(TPppState::Closed);
        m_layer.ThisLayerFinished(TPppEvent::RejectCatastrophic);
        return;
    case TPppState::Stopped:
    case TPppState::Stopping:
    case TPppState::RequestSent:
    case TPppState::AckReceived:
    case TPppState::AckSent:
        Enter(TPppState::Stopped);
        m_layer.ThisLayerFinished(TPppEvent::RejectCatastrophic);
        return;
    case TPppState::Opened:
        // Departure: no Terminate-Request, the layer ends at once.
        Enter(TPppState::Stopped);
        m_layer.ThisLayerDown();
        m_layer.ThisLayerFinished(TPppEvent::RejectCatastrophic);
        return;
    }
}

void TPppAutomaton::OnEchoOrDiscard()
{
    switch (m_state) {
    case TPppState::Initial:
    case TPppState::Starting:
    // Echoes are left without an answer while the layer is ended or ending, unlike unknown codes,
    // which are rejected there too.
    case TPppState::Closed:
    case TPppState::Stopped:
    case TPppState::Closing:
    case TPppState::Stopping:
        return;
    case TPppState::RequestSent: // departure: answered before the link opens too
    case TPppState::AckReceived:
    case TPppState::AckSent:
    case TPppState::Opened:
        SendEcho();
        return;
    }
}
