/*
 * Runs one QOP conversation over a channel: TMessagerieQOP turns channel bytes into messages and
 * back, and TSocketQOP, its single session, gives the messages meaning as requests, answers,
 * logins and publication blocks. Incoming bytes pass from Receive to ReceiveStep, which hands a
 * complete message to ProcessFrame; outgoing ones are built between BeginMessage and Flush and
 * leave frame by frame through SendStep. The channel's tick drives both sides and paces them at
 * one decoded frame per tick. The session allows itself one request in flight and matches the
 * answer by its sequence number. Handlers share through CommContext the count of bytes being
 * received and the next starting sequence.
 */
#include "qop/Mess_QOP.h"

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_TeleLink.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "kernel/Hard.h"
#include "kernel/K2Frame.h"
#include "kernel/K2ToolStr.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPExport.h"
#include "qop/Srv_QOPImport.h"
#include "resources/Ress_Folder.h"
#include "tree/NodText.h"
#include "tree/NodWriter.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

// Indexed by the numeric value of TQopState, so the names must stand in the order of the enum. The
// assertion below checks the count against Waiting, not the order.
constexpr std::array<std::string_view, 3> kStateNames { "Starting", "Idle", "Waiting" };
static_assert(kStateNames.size() == static_cast<std::size_t>(TQopState::Waiting) + 1);

// SendEscape puts these bytes in the frame buffer as they are, without a message header or
// fragment around them.
constexpr std::uint8_t kEscapeBytes[] = { 0x20, 0x20, 0x1B, 0x57, 0x32, 0x30 };
constexpr std::size_t kTraceMax = 255;

// A text shorter than n comes back whole. The length counts bytes, not characters.
std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

std::string TwoDigits(unsigned value)
{
    char digits[8];
    // The modulo keeps the result at two digits: 7 gives "07", 15 gives "15" and 123 would give
    // "23".
    std::snprintf(digits, sizeof digits, "%02u", value % 100);
    return digits;
}

// The station identity (the settings file's IDENTITY).
std::string StationIdentity()
{
    // The result is empty both without a platform object and when the setting is absent; Init then
    // announces the station as "*".
    THard* hard = HardPlatform();
    return hard != nullptr ? hard->ReadString("SYSTEM", "IDENTITY", "") : std::string();
}

// The import/export site of the resource folder whose label is the name.
TNodRessIESite* FindSiteByLabel(std::string_view name)
{
    // The comparison is exact and the first match in tree order wins. An empty name is turned away
    // first, so that a peer without a name cannot match a site without a label.
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr || name.empty()) return nullptr;
    for (TNod* n = folder->NextInTreeOfClass(folder, TNodRessIESite::StaticClass()); n != nullptr;
         n = n->NextInTreeOfClass(folder, TNodRessIESite::StaticClass())) {
        auto* site = n->As<TNodRessIESite>();
        if (site != nullptr && site->GetSiteLabel() == name) return site;
    }
    return nullptr;
}

// Marks the handler's steps as running for as long as it lives.
class TStepping {
public:
    // A depth rather than a flag, because steps nest: a tick counts one and the SendStep it calls
    // counts a second. Receive decodes at once only at depth zero, so the inner step must not
    // reset the mark of the outer one.
    explicit TStepping(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    // Runs on the early returns of a step too, so a step that closes the handler half way still
    // gives back its count.
    ~TStepping() { --m_depth; }
    // A copy would count down twice for a single count up.
    TStepping(const TStepping&) = delete;
    TStepping& operator=(const TStepping&) = delete;

private:
    // Refers to the handler's own counter, so the handler must outlive the step it is marking.
    int& m_depth;
};

} // namespace

// The state is used as an index without a range check: it must be one of the enum's three values.
std::string_view QopStateName(TQopState state) { return kStateNames[static_cast<std::size_t>(state)]; }

// ---- agent node ---------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodQOPAgent, TNodVarBoolean, ClassInfoDefault(1, 0))

std::uint8_t TNodQOPAgent::HandleAgentRequest(std::uint8_t /*kind*/, TBuffer& buffer)
{
    // The same buffer carries the request in and the reply out. OnAgentRequest sends it back only
    // for an Ok status, so this refusal travels as a bare status.
    buffer.Clear();
    return TQopStatus::NotPermiss;
}

// ---- handler ------------------------------------------------------------------------------------------------

TMessagerieQOP::~TMessagerieQOP()
{
    // The channel may go on after this handler, so the trace filter is taken off it here as well
    // as at Closing.
    InstallTraceMask(false);
    std::size_t& receiving = CommContext().qopReceiving;
    // The smaller of the two is subtracted because both are unsigned: with 500 counted here and a
    // total of 300, the total ends at 0 instead of wrapping to a huge number.
    receiving -= std::min(m_counted, receiving);
    m_counted = 0;
}

std::size_t TMessagerieQOP::ReceivingTotal() { return CommContext().qopReceiving; }

bool TMessagerieQOP::Accepted() const
{
    // A server's own channel listens (a single-link server's until its peer comes): only the link it handed
    // over to a peer is that peer's.
    const TCv* channel = Channel();
    return channel != nullptr && channel->Kind() == TCnxKind::Accepted;
}

// A link that this end opened is never a stranger's. On an accepted one the peer stays a stranger
// until Login sets access 2, and a link without a session counts as a stranger's too.
bool TMessagerieQOP::PeerIsStranger() const
{
    if (!Accepted()) return false;
    const TSocketQOP* session = Session();
    return session == nullptr || session->Access() != 2;
}

// Receive holds the channel above this many unread bytes, and ReceiveStep lets it go at half of
// it.
std::size_t TMessagerieQOP::HoldAbove() const { return PeerIsStranger() ? kQopStrangerInputMax : kHoldAbove; }

// A stranger gets small fixed limits. A known peer may fill what the other handlers leave of the
// common total: with a total of 64 MB, 50 MB being received and 10 MB of that here, the others
// hold 40 MB and this handler may take 24 MB.
void TMessagerieQOP::SetReceiveLimits()
{
    if (PeerIsStranger()) {
        m_reassembly.SetLimits(kQopStrangerMessageMax, kQopStrangerInputMax);
        return;
    }
    const std::size_t receiving = CommContext().qopReceiving;
    // This handler's own bytes are taken out first; otherwise a message under way would shrink its
    // own limit as it grows.
    const std::size_t others = receiving - std::min(m_counted, receiving);
    const std::size_t room = m_receiveTotal > others ? m_receiveTotal - others : 0;
    m_reassembly.SetLimits(room, kQopInputMax);
}

// Replaces this handler's last known share by the present one: a total of 1000 with 300 counted
// here becomes 1200 when the message reaches 500 bytes. Call it after every change of the
// reassembly buffer, or the other handlers compute their room from a stale total.
void TMessagerieQOP::CountReceiving()
{
    const std::size_t size = m_reassembly.Message().Size();
    std::size_t& receiving = CommContext().qopReceiving;
    receiving = receiving - std::min(m_counted, receiving) + size;
    m_counted = size;
}

// Answers a message whose content was not kept. The header byte alone is enough, since it gives
// the kind of request and the sequence that the answer must repeat.
void TMessagerieQOP::AnswerOversized(std::uint8_t header)
{
    TSocketQOP* session = Session();
    if (session == nullptr || session->IsClosed()) return;
    const std::uint8_t code = QopCodeOf(header);
    const std::uint8_t sequence = QopSequenceOf(header);
    std::uint8_t status = TQopStatus::TooBig;
    // The order matters. A stranger is told that it lacks the right, whatever the size. Otherwise
    // a limit lowered by the other handlers means Busy, as the same message may fit later, and
    // TooBig is left for the full limit.
    if (PeerIsStranger())
        status = TQopStatus::NotPermiss;
    else if (m_reassembly.MessageLimit() < kQopMessageMax)
        status = TQopStatus::Busy;
    if (NetMonitoringOn())
        session->Trace(TTraceKind::Error,
            "## Error " + std::string(QopMessageName(code)) + " dropped: " + std::string(QopStatusName(status)));
    // Requests get an answer, a Ping by a Pong and the others by a Status. Replies and unknown
    // codes get none, so two ends cannot answer each other's answers without end.
    switch (code) {
    case TQopCode::Ping:
        session->SendPong(sequence, status);
        return;
    case TQopCode::ReadQOD:
    case TQopCode::WriteQOD:
    case TQopCode::ReadValue:
    case TQopCode::WriteValue:
    case TQopCode::Edite:
    case TQopCode::Agent:
        session->SendStatus(sequence, status);
        return;
    default:
        return;
    }
}

// The cast is unchecked. It holds because the protocol classes registered at the end pair this
// handler with TSocketQOP or its explore variant. It gives null while no session is open.
TSocketQOP* TMessagerieQOP::Session() const { return static_cast<TSocketQOP*>(FirstSocket()); }

TQopAnnouncement TMessagerieQOP::Announcement() const
{
    return ProtocolNumber() == kProtocolQOPExplore ? TQopAnnouncement::Always : TQopAnnouncement::WhenFragmented;
}

bool TMessagerieQOP::OnLine() const
{
    const TCv* channel = Channel();
    return channel != nullptr && (channel->Flags() & TCvFlag::Line) != 0;
}

// Installs or removes, for both directions, the function that decides which bytes a channel trace
// shows. The function captures nothing, so it keeps no pointer to this handler.
void TMessagerieQOP::InstallTraceMask(bool on)
{
    TCv* channel = Channel();
    if (channel == nullptr) return;
    for (const TTraceKind kind : { TTraceKind::Sent, TTraceKind::Received }) {
        TNetSecretScan& scan = channel->SecretScan(kind);
        if (on)
            scan.shownInput = [](std::string_view bytes) { return QopShownBytes(bytes); };
        else
            scan.shownInput = nullptr;
    }
}

void TMessagerieQOP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_maxFrame = QopUsableFrame(Channel() != nullptr ? Channel()->MaxFrame() : 0);
        m_decodeFree = false; // the first tick grants it, once the session has started
        m_input.Clear();
        m_inputAt = 0;
        m_frameWaits = false;
        m_reassembly.Reset();
        m_outgoing.Clear();
        m_outFrame.Clear();
        m_outFragment = 0;
        // The first frame has a limit of its own; from the first frame sent or received on,
        // TouchActivity sets the silence limit instead.
        TimerSet(m_inactivityDeadline, kFirstFrameLimit);
        // This second deadline moves only when a whole message has arrived, so a peer that sends
        // fragments without ever finishing a message does not extend it.
        TimerSet(m_messageDeadline, kMessageLimit);
        if (THard* hard = HardPlatform()) {
            const std::int32_t total = hard->ReadInt("TELECOM", "QOPReceiveTotal", kReceiveTotalDefaultMB);
            // The setting is in megabytes and is held between 1 and 4096. The cast comes before
            // the multiplication because 4096 MB is 4,294,967,296 bytes, more than a 32-bit
            // integer can hold.
            m_receiveTotal = static_cast<std::size_t>(std::clamp(total, 1, 4096)) * 1024 * 1024;
        }
        // The reset above changed the reassembly buffer, so the common total has to follow.
        CountReceiving();
        InstallTraceMask(true);
        return;
    case TTeleEvent::Tick:
        if (State() != TRunState::Run) return;
        // Three cases: a line closes on silence, an accepted link off line closes when no complete
        // message came in time, and a link opened by this end off line has no deadline here, its
        // session's time-outs do that work.
        if (OnLine() ? IsInactive() : Accepted() && TimerExpired(m_messageDeadline)) {
            Close(TStatus::End);
            return;
        }
        {
            const TStepping stepping(m_stepDepth);
            // Grants the single decode of this tick. Whatever ReceiveStep leaves unused stays
            // available to Receive until the next tick.
            m_decodeFree = true;
            // The session goes first, so a request it starts now can leave in this same tick. Each
            // step may close the handler, hence the checks between them.
            TickSockets();
            if (IsClosed()) return;
            SendStep();
            if (IsClosed()) return;
            ReceiveStep();
        }
        return;
    case TTeleEvent::Closing:
        // A channel left on hold would deliver nothing more to whoever uses it next.
        if (m_held && Channel() != nullptr) Channel()->HoldReceive(false);
        m_held = false;
        m_input.ClearShrink();
        m_inputAt = 0;
        m_reassembly.Release();
        // The message memory has just been released; the other handlers get its room back at once.
        CountReceiving();
        m_outgoing.ClearShrink();
        m_outFrame.ClearShrink();
        InstallTraceMask(false);
        return;
    }
}

TStatus TMessagerieQOP::OpenSocket(TNod* owner, const ConnParams& params)
{
    if (owner == nullptr) return TStatus::ErrorParam;
    // One session per handler: Session takes the first socket and casts it, and the sequence
    // matching assumes a single dialogue.
    if (!Sockets().empty()) return TStatus::Busy;
    return NewSocket(Protocol().CreateSocket(params), owner);
}

TStatus TMessagerieQOP::Receive(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return TStatus::Ok;
    std::span<const std::uint8_t> bytes = buffer.Bytes();
    if (PeerIsStranger()) {
        // A peer that has not logged in sends its Ping (or a block) and waits for the answer: what it sends
        // ahead past a few KB is dropped unread, whatever a read of the channel brought. One byte more than
        // the cutter takes without a frame end: input filled without one is then dropped by it.
        const std::size_t unread = m_input.Size() - m_inputAt;
        const std::size_t full = kQopStrangerInputMax + 1;
        // Example: with unread input at exactly kQopStrangerInputMax there is room for one more
        // byte, and past that for none.
        const std::size_t room = unread < full ? full - unread : 0;
        if (bytes.size() > room) bytes = bytes.first(room);
    }
    // A peer that sends faster than one frame per tick is held back by the channel; what still comes
    // past the cap is dropped whole (its frames then fail and the peer's time-out tells it).
    if (QopAppendInput(m_input, m_inputAt, bytes) != TStatus::Ok) {
        m_input.Clear();
        m_inputAt = 0;
    }
    buffer.Clear();
    // Holding starts above the threshold and ends at half of it, so the channel is not switched at
    // every frame. With a threshold of 8000 bytes it holds from 8001 and resumes at 4000.
    if (!m_held && m_input.Size() - m_inputAt > HoldAbove() && Channel() != nullptr) {
        m_held = true;
        Channel()->HoldReceive(true);
    }
    // A frame that finds this tick's decode unused is taken now rather than at the next tick: otherwise a
    // request landing just after the tick would wait a whole tick here, and its answer might then miss the
    // peer's tick in turn (two ticks for one exchange, by the mere phase of the two schedulers). The pace
    // stays one frame decoded per tick.
    // A session still starting would clear what the frame sets (a login): it waits for the tick.
    const TSocketQOP* session = Session();
    // Depth zero means that no step is on the call stack: bytes delivered while a step runs must
    // not start a second decode inside the first. A frame already cut and waiting is left to the
    // tick, and so is everything while a message is still going out.
    if (m_decodeFree && m_stepDepth == 0 && State() == TRunState::Run && !IsClosed() && !m_frameWaits && !Sending()
        && session != nullptr && !session->IsClosed() && session->State() != TQopState::Starting) {
        const TStepping stepping(m_stepDepth);
        ReceiveStep();
    }
    return TStatus::Ok;
}

// Drops whatever the outgoing buffer still held. That is harmless for answers, because ReceiveStep
// takes no frame while a message is going out, and the session starts its own requests only when
// the buffer is empty.
void TMessagerieQOP::BeginMessage(std::uint8_t header)
{
    m_outgoing.Clear();
    m_outgoing.AddByte(header);
}

// The read position of the outgoing buffer marks how far the message has been cut into frames, so
// it goes back to the header byte here. The first frame leaves now and the rest one per tick.
void TMessagerieQOP::Flush()
{
    m_outgoing.Seek(0);
    m_outFragment = 0;
    SendStep();
}

void TMessagerieQOP::TouchActivity() { TimerSet(m_inactivityDeadline, kSilenceLimit); }

bool TMessagerieQOP::IsInactive() const { return TimerExpired(m_inactivityDeadline); }

// Sends at most one frame. A frame still in m_outFrame is one the channel could not take last
// time, and it is offered again unchanged before any new one is cut.
void TMessagerieQOP::SendStep()
{
    const TStepping stepping(m_stepDepth);
    if (m_outFrame.IsEmpty()) {
        if (m_outgoing.IsEmpty()) return;
        // The whole message has been cut into frames and the last one is gone: clearing the buffer
        // is what lets the session start its next request.
        if (m_outgoing.ReadPos() >= m_outgoing.Size()) {
            m_outFragment = 0;
            m_outgoing.Clear();
            return;
        }
        const TQopSent sent = QopNextFrame(m_outgoing, m_outFragment, Announcement(), m_maxFrame, m_outFrame);
        TSocketQOP* session = Session();
        if (sent.announced && session != nullptr) session->SetProgressBase(sent.announcedSize);
        // Noted before the message is cleared, since the progress is reported only afterwards.
        const std::size_t done = m_outgoing.ReadPos();
        if (sent.last) {
            m_outFragment = 0;
            m_outgoing.Clear();
        }
        if (session != nullptr) session->ReportProgress(done);
        // The progress report runs the user's code, which may close the connection.
        if (IsClosed() || m_outFrame.IsEmpty()) return;
    }
    TouchActivity();
    const TStatus status = Send(m_outFrame);
    // Ok drops the frame and Wait keeps it for the next step. Any other status drops it and closes
    // the link with that status as the reason.
    if (status == TStatus::Ok) {
        m_outFrame.Clear();
    } else if (status != TStatus::Wait) {
        m_outFrame.Clear();
        Close(status);
    }
}

// Works in two stages that may fall in different ticks. The first cuts a frame out of the input;
// the second, once nothing is being sent, parses it, adds it to the message and processes a
// complete message. m_frameWaits links the two.
void TMessagerieQOP::ReceiveStep()
{
    if (!m_frameWaits) {
        if (!m_decodeFree || m_inputAt >= m_input.Size()) return;
        // Worked out again before each cut, because the login and the bytes held by other handlers
        // change between frames.
        SetReceiveLimits();
        const TQopCut cut = m_reassembly.Cut(m_input, m_inputAt);
        // Checked after the cut, which may have consumed input, and even when no frame came out of
        // it.
        if (m_held && m_input.Size() - m_inputAt <= HoldAbove() / 2 && Channel() != nullptr) {
            m_held = false;
            Channel()->HoldReceive(false);
        }
        // An incomplete frame does not use up the decode, so bytes that complete it later in the
        // tick can still be taken at once.
        if (cut == TQopCut::NeedMore) return;
        // From here the decode is spent, even for a frame that the cutter rejects: bad input is
        // paced like good input.
        m_decodeFree = false;
        if (cut != TQopCut::Frame) return;
        // The cut frame stays in the reassembly object. Until this mark is cleared no further cut
        // is made, as it would replace the waiting frame.
        m_frameWaits = true;
    }
    // A reply is not taken while this end's own message is still going out.
    if (Sending()) return;
    // A frame that waited for the send is this tick's decode.
    m_decodeFree = false;
    m_frameWaits = false;
    TQopFragment fragment;
    // A frame that does not parse is dropped without an answer and without renewing the silence
    // deadline.
    if (!m_reassembly.ParseCut(fragment)) return;
    TSocketQOP* session = Session();
    if (fragment.announced && session != nullptr) session->SetProgressBase(fragment.announcedSize);
    TouchActivity();
    // The limits of the cut stand for the take: a login that came in between does not widen them.
    const TQopTake take = m_reassembly.TakeCut(fragment);
    CountReceiving();
    if (take == TQopTake::Dropped) {
        // Only a dropped message whose header is known gets an answer; the other drops stay silent
        // and the peer's own time-out deals with them.
        if (const std::optional<std::uint8_t> header = m_reassembly.TakeOversized()) AnswerOversized(*header);
        return;
    }
    if (session != nullptr) session->ReportProgress(m_reassembly.Message().Size());
    if (take != TQopTake::Complete || IsClosed()) return;
    TimerSet(m_messageDeadline, kMessageLimit);
    // The shortest message worth processing is a header and one more byte. A lone header is
    // discarded without an answer.
    if (m_reassembly.Message().Size() >= 2 && session != nullptr && !session->IsClosed())
        session->ProcessFrame(m_reassembly.Message());
    // The message does not outlive its processing: what the session needs later must already be
    // copied, as the Take and Serve methods do into their own buffers.
    m_reassembly.Release();
    CountReceiving();
}

// Goes round the message buffer and makes a single attempt. The frame is cleared even when the
// channel was not ready, so the escape is never repeated by SendStep.
void TMessagerieQOP::SendEscape()
{
    m_outFrame.Clear();
    m_outFrame.Append(kEscapeBytes, sizeof kEscapeBytes);
    TouchActivity();
    (void)Send(m_outFrame);
    m_outFrame.Clear();
}

// ---- session ------------------------------------------------------------------------------------------------

TSocketQOP::TSocketQOP(const ConnParams& params)
    : TSocketMono(params)
{ }

// The bound node must not keep a subscriber whose callback points into a destroyed session.
TSocketQOP::~TSocketQOP() { Unbind(); }

TMessagerieQOP* TSocketQOP::Qop() const { return static_cast<TMessagerieQOP*>(Handler()); }

void TSocketQOP::Init()
{
    std::uint16_t& next = CommContext().qopNextSequence;
    // Zero means that no start was chosen yet; the low four bits of the clock then give one from 0
    // to 15, the range of a sequence number.
    if (next == 0) next = ClockMs() & 0x0F;
    m_sequence = next;
    m_state = TQopState::Starting;
    m_login.clear();
    m_peerName.clear();
    m_tries = 0;
    std::string identity = StationIdentity();
    m_ownName = Cut(identity.empty() ? std::string("*") : identity, kNameMax);
    // The kind of handler sets how many time-outs in a row end the session.
    m_maxTries = dynamic_cast<TMessagerieQOPExplore*>(Handler()) != nullptr ? kExploreTries : kTries;
    m_timeout = kTimeout;
}

void TSocketQOP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        Init();
        return;
    case TTeleEvent::Tick:
        Step();
        return;
    case TTeleEvent::Closing:
        Unbind();
        m_buffer.ClearShrink();
        return;
    }
}

void TSocketQOP::Close(TStatus reason)
{
    // A second close keeps the reason given by the first.
    if (IsClosed()) return;
    m_exchange.status = reason;
    std::uint16_t next = static_cast<std::uint16_t>(m_sequence + 1);
    // Hands the next session a start after this one's last number, so a late answer to the old
    // session is unlikely to match. 7 passes on 8, and 15 passes on 1 rather than 16; 0 is skipped
    // because Init reads it as unset.
    CommContext().qopNextSequence = next >= 16 ? 1 : next;
    Unbind();
    TSocketMono::Close(reason);
}

void TSocketQOP::Enter(TQopState state)
{
    if (state == m_state) return;
    if (NetMonitoringOn())
        Trace(TTraceKind::Event,
            std::string("State ").append(QopStateName(m_state)).append(" -> ").append(QopStateName(state)));
    m_state = state;
}

// Called once an answer has been accepted. Since it clears the count of tries, only time-outs that
// follow each other without an answer add up to a close.
void TSocketQOP::BackToIdle()
{
    m_tries = 0;
    StopTimer();
    Enter(TQopState::Idle);
}

// The session's state machine, run once per tick. Starting prepares the options and falls to Idle,
// Idle sends at most one request and so moves to Waiting, and Waiting returns to Idle through an
// answer or a time-out.
void TSocketQOP::Step()
{
    TMessagerieQOP* qop = Qop();
    if (qop == nullptr) return;
    switch (m_state) {
    case TQopState::Starting: {
        m_options.clear();
        m_access = 0;
        m_pingState = 0;
        // What the peer is asked to send: the parts of the tele-reading that made this call, else what the
        // site records.
        std::array<std::uint8_t, 8> parts {};
        if (!ReadingParts(parts)) {
            TNod* site = m_boundNode;
            // The bound node may be a user rather than a site, or be absent; the site linked to
            // the call or the connection then decides.
            if (site == nullptr || site->As<TNodRessIESiteTeleQOPImport>() == nullptr) site = LinkedSite();
            if (auto* qopSite = site != nullptr ? site->As<TNodRessIESiteTeleQOPImport>() : nullptr) {
                const TIERecordFlags flags = qopSite->RecordFlags();
                for (std::size_t part = 0; part < parts.size(); ++part) parts[part] = flags.bits[part] ? 1 : 0;
            }
        }
        // Only parts 0, 2, 4 and 7 have a letter. Marks of 1,0,0,0,1,0,0,0 give "EV". The peer
        // applies the letters to its publications in ServePing.
        if (parts[0] != 0) m_options += 'E';
        if (parts[2] != 0) m_options += 'T';
        if (parts[4] != 0) m_options += 'V';
        if (parts[7] != 0) m_options += 'B';
        Enter(TQopState::Idle);
        // The first Ping waits for this delay, as Idle does nothing before the timer has run out.
        MsTimerSet(m_timer, kStartDelay);
        return;
    }
    case TQopState::Idle:
        // An exchange that timed out never reached OnStatus, so its marks are cleared here before
        // a new request could be taken for it.
        m_exporting = false;
        m_importing = false;
        if (!qop->Outgoing().IsEmpty() || !MsTimerExpired(m_timer)) return;
        // Until the peer has given its name in an accepted Pong, each turn sends a Ping instead of
        // real work. A refused Pong sets the ping state back to 0 and so leads here again.
        if (!m_peerName.empty() && m_pingState != 0)
            IdleStep();
        else
            (void)SendPing(false);
        if (!IsClosed() && m_buffer.IsEmpty()) m_buffer.Compact(TCompactIf::OnlyIfEmpty);
        return;
    case TQopState::Waiting: {
        const std::size_t received = qop->ReceivingSize();
        // The time-out measures silence, not the whole exchange: it restarts while the request is
        // still leaving and whenever the partial answer has grown. An answer stuck at the same
        // size no longer extends it.
        if (qop->Sending() || received > m_seenBytes) {
            m_seenBytes = received;
            MsTimerSet(m_timer, m_timeout);
            return;
        }
        if (!MsTimerExpired(m_timer)) {
            ReportWait();
            return;
        }
        if (NetMonitoringOn())
            Trace(TTraceKind::Error,
                "## Error Time-Out of " + QopTracePrefix(static_cast<std::uint8_t>(m_sequence), m_pendingCode));
        ++m_tries;
        // With a maximum of 3, the first two time-outs return to Idle for another attempt and the
        // third closes the session.
        if (m_tries >= m_maxTries) {
            Close(TStatus::TimeOut);
            return;
        }
        Enter(TQopState::Idle);
        m_exchange.status = TStatus::TimeOut;
        m_pendingCode = 0;
        // The escape is sent only to a peer that has not produced a single message yet. The timer
        // gives it a pause before the next Ping.
        if (!m_answered) {
            MsTimerSet(m_timer, kEscapePause);
            qop->SendEscape();
            if (NetMonitoringOn()) Trace(TTraceKind::Sent, "Escape+\"W20\"");
        }
        return;
    }
    }
}

// Two scales share one number. With an announced size it is a percentage from 0 to 100; without
// one it is the byte count plus 101, so that a listener can tell them apart. With a base of 20,
// 500 bytes give 25; without a base they give 601.
void TSocketQOP::ReportProgress(std::size_t bytes)
{
    std::int64_t value = 0;
    if (m_progressBase > 0)
        value = std::clamp<std::int64_t>(static_cast<std::int64_t>(bytes) / m_progressBase, 0, 100);
    else
        value = static_cast<std::int64_t>(std::min<std::size_t>(bytes, 0x7FFFFFF0)) + 101;
    m_exchange.progress = static_cast<std::int32_t>(value);
    NotifyUser(TQopExchangeKind::Progress);
}

void TSocketQOP::SetProgressBase(std::uint32_t announcedSize)
{
    // The base is one hundredth of the size, rounded down: 1950 bytes give 19, and the end of the
    // message would then give 102, which ReportProgress cuts to 100. A size under 100 gives 0 and
    // falls back to the byte count.
    m_progressBase = static_cast<std::int32_t>(std::min<std::uint32_t>(announcedSize / 100, 0x7FFFFFFF));
    ReportProgress(0);
}

// Waiting is reported as a negative percentage, and only after two seconds. With a time-out of
// 10000 ms and 7000 ms left, 3000 ms have passed and the progress is -30.
void TSocketQOP::ReportWait()
{
    const std::uint16_t remaining = MsTimerRemaining(m_timer);
    const int elapsed = m_timeout - std::min<int>(remaining, m_timeout);
    if (elapsed < 2001) return;
    m_exchange.progress = -std::clamp(elapsed * 100 / m_timeout, 0, 100);
    NotifyUser(TQopExchangeKind::Progress);
}

// Copies the exchange into the connection's report and calls the listener. The listener may change
// the exchange or close the session, so callers must check both again afterwards.
void TSocketQOP::NotifyUser(std::uint16_t kind)
{
    m_exchange.kind = kind;
    TSocketReport& report = Report();
    report.Count1 = kind;
    report.Byte1 = m_exchange.byte;
    report.Buffer = m_exchange.buffer;
    report.Text = Cut(m_exchange.path, kTraceMax);
    report.Count2 = static_cast<std::uint32_t>(m_exchange.progress);
    NotifyConnexion(TSocketEvent::DataRequest);
    if (!IsClosed()) Reported(kind);
}

void TSocketQOP::TraceLine(TTraceKind kind, std::uint8_t sequence, std::uint8_t code, std::string_view text)
{
    if (!NetMonitoringOn()) return;
    // The limit covers the prefix and the text together, so a long text loses its end and never
    // the sequence and code in front.
    Trace(kind, Cut(QopTracePrefix(sequence, code).append(text), kTraceMax));
}

// "anna:1234" and plain "anna" both give "anna:****", so the trace does not tell whether there was
// a password. An empty login stays empty.
std::string TSocketQOP::MaskedLogin(std::string_view text)
{
    if (text.empty()) return {};
    const std::size_t colon = text.find(':');
    return std::string(text.substr(0, colon)).append(":****");
}

// ---- sending ------------------------------------------------------------------------------------------------

bool TSocketQOP::BeginRequest(std::uint8_t code)
{
    TMessagerieQOP* qop = Qop();
    if (qop == nullptr) return false;
    // Each request takes a new number, 0 after 15, and an answer carrying another number is
    // ignored. The number is used up even if the request is abandoned before it is sent.
    m_sequence = m_sequence >= 15 ? 0 : static_cast<std::uint16_t>(m_sequence + 1);
    qop->BeginMessage(QopHeader(code, static_cast<std::uint8_t>(m_sequence)));
    return true;
}

// Needs a message begun by BeginRequest. State, code and timer are set before the flush, because
// sending can already fail and close the session or call the listener.
void TSocketQOP::AwaitAnswer(std::uint8_t code)
{
    m_seenBytes = 0;
    m_pendingCode = code;
    Enter(TQopState::Waiting);
    MsTimerSet(m_timer, m_timeout);
    Qop()->Flush();
}

void TSocketQOP::SendReadQOD(std::string_view path, std::uint8_t flags)
{
    if (!BeginRequest(TQopCode::ReadQOD)) return;
    TBuffer& out = Qop()->Outgoing();
    out.AddByte(flags);
    out.AddPStr(Cut(path, kPathMax));
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::ReadQOD, QopFlagsText(flags) + " " + Cut(path, kPathMax));
    AwaitAnswer(TQopCode::ReadQOD);
}

void TSocketQOP::SendWriteQOD(std::string_view path, TNod* node, std::uint8_t flags)
{
    if (node == nullptr) node = FindRequestNode(path);
    if (node == nullptr) return;
    // The records are written to a buffer of their own before the request begins: if the node
    // cannot be written, no sequence is used and no half message is left behind.
    TBuffer records(1024, 4096);
    if (!node->WriteQODTo(records, true)) return;
    if (!BeginRequest(TQopCode::WriteQOD)) return;
    TBuffer& out = Qop()->Outgoing();
    out.AddByte(flags);
    out.AddPStr(Cut(path, kPathMax));
    out.AddBuffer(&records);
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::WriteQOD, QopFlagsText(flags) + " " + Cut(path, kPathMax));
    AwaitAnswer(TQopCode::WriteQOD);
}

void TSocketQOP::SendReadValue(std::string_view path)
{
    if (!BeginRequest(TQopCode::ReadValue)) return;
    Qop()->Outgoing().AddPStr(Cut(path, kPathMax));
    // Remembered for TakeAnswer, which needs the path to decide whether the value that comes back
    // may be shown in the trace.
    m_readPath = Cut(path, kPathMax);
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::ReadValue, Cut(path, kPathMax));
    AwaitAnswer(TQopCode::ReadValue);
}

void TSocketQOP::SendWriteValue(std::string_view path, TNod* node)
{
    m_pushPath.clear(); // a block that never got its status is no longer the request in flight
    if (node == nullptr) node = FindRequestNode(path);
    if (node == nullptr) return;
    QodValue value;
    if (!node->GetValue(value)) return;
    SendWriteValueOf(path, std::move(value));
}

void TSocketQOP::SendWriteValueOf(std::string_view path, QodValue value)
{
    // DeliverPushStatus recognises a block's answer by this path and the code WriteValue. This
    // request has the same code, so a path left over would credit its status to the publication.
    m_pushPath.clear();
    // The value travels as a record without siblings, hence both first and last child.
    value.treeFlags = kQodFirstChild | kQodLastChild;
    if (!BeginRequest(TQopCode::WriteValue)) return;
    TBuffer& out = Qop()->Outgoing();
    out.AddPStr(Cut(path, kPathMax));
    if (!QodAppend(out, value, TQodAttributes::Without)) {
        // An outgoing buffer with content keeps Idle from starting anything, so the unfinished
        // message must go. The session stays out of Waiting and can make another request.
        out.Clear();
        return;
    }
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::WriteValue, Cut(path, kPathMax));
    AwaitAnswer(TQopCode::WriteValue);
}

void TSocketQOP::SendEdite(std::uint8_t action, std::int32_t argument, std::string_view text, std::string_view path)
{
    if (!BeginRequest(TQopCode::Edite)) return;
    TBuffer& out = Qop()->Outgoing();
    out.AddByte(action);
    // Converted to unsigned so that shifting a negative argument is well defined. The low byte
    // goes first: 0x01020304 leaves as 04 03 02 01, and -1 as four bytes FF. ServeEdite puts them
    // together again.
    const auto word = static_cast<std::uint32_t>(argument);
    for (int shift = 0; shift < 32; shift += 8) out.AddByte(static_cast<std::uint8_t>(word >> shift));
    out.AddPStr(Cut(path, kPathMax));
    out.AddPStr(text);
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::Edite,
        std::string(QopEditName(action)).append(" ").append(Cut(path, kPathMax)).append(" ").append(text));
    AwaitAnswer(TQopCode::Edite);
}

void TSocketQOP::SendAgent(std::uint8_t kind, std::string_view path, const TBuffer* data)
{
    if (!BeginRequest(TQopCode::Agent)) return;
    TBuffer& out = Qop()->Outgoing();
    out.AddByte(kind);
    out.AddPStr(Cut(path, kPathMax));
    if (data != nullptr) out.Append(data->Bytes());
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::Agent, Cut(path, kPathMax));
    AwaitAnswer(TQopCode::Agent);
}

// Returns false when nothing was sent, in particular when a login was asked for and there is none.
// TakePong relies on this to close the session instead of waiting for an answer that cannot come.
bool TSocketQOP::SendPing(bool withLogin)
{
    m_login.clear();
    if (withLogin) {
        if (auto* site = m_boundNode != nullptr ? m_boundNode->As<TNodRessIESiteTeleQOPImport>() : nullptr) {
            std::string text = Cut(site->Login() + ":" + site->Password(), kLoginMax);
            // A lone colon means that both the login and the password are empty, which counts as
            // no login.
            if (text != ":") m_login = text;
        } else {
            // The connection's login as it stands now (it may have changed since the link opened).
            const TNodConnexion* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
            const ConnParams& params = connection != nullptr ? connection->Params() : Params();
            // The colon is written only with a password: "anna" alone, or "anna:1234".
            m_login = params.PSW.empty() ? params.Login : params.Login + ":" + params.PSW;
            m_login = Cut(m_login, kLoginMax);
        }
        if (m_login.empty()) return false;
    }
    if (!BeginRequest(TQopCode::Ping)) return false;
    TBuffer& out = Qop()->Outgoing();
    out.AddPStr(m_ownName);
    out.AddPStr(m_login);
    out.AddPStr(m_options);
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::Ping, m_ownName + "|" + MaskedLogin(m_login) + "|" + m_options);
    AwaitAnswer(TQopCode::Ping);
    return true;
}

// An answer repeats the peer's sequence and leaves this end's own state, timer and sequence alone,
// so a request of ours may stay in flight while we serve the peer.
void TSocketQOP::SendStatus(std::uint8_t sequence, std::uint8_t status)
{
    TMessagerieQOP* qop = Qop();
    if (qop == nullptr) return;
    qop->BeginMessage(QopHeader(TQopCode::Status, sequence));
    qop->Outgoing().AddByte(status);
    TraceLine(TTraceKind::Sent, sequence, TQopCode::Status, QopStatusName(status));
    qop->Flush();
}

void TSocketQOP::SendPong(std::uint8_t sequence, std::uint8_t status)
{
    TMessagerieQOP* qop = Qop();
    if (qop == nullptr) return;
    qop->BeginMessage(QopHeader(TQopCode::Pong, sequence));
    qop->Outgoing().AddPStr(m_ownName);
    qop->Outgoing().AddByte(status);
    TraceLine(TTraceKind::Sent, sequence, TQopCode::Pong, m_ownName + "|" + std::string(QopStatusName(status)));
    qop->Flush();
}

void TSocketQOP::SendReplyBuffer(std::uint8_t sequence, std::uint8_t code, const TBuffer& records)
{
    TMessagerieQOP* qop = Qop();
    if (qop == nullptr) return;
    qop->BeginMessage(QopHeader(code, sequence));
    qop->Outgoing().Append(records.Bytes());
    if (NetMonitoringOn()) {
        std::string text(records.View().substr(0, kTraceMax));
        TraceLine(TTraceKind::Sent, sequence, code, "QOD=" + text);
    }
    qop->Flush();
}

void TSocketQOP::SendAgentReply(std::uint8_t sequence, const TBuffer& data, std::string_view path)
{
    TMessagerieQOP* qop = Qop();
    if (qop == nullptr) return;
    qop->BeginMessage(QopHeader(TQopCode::Agent, sequence));
    // 2 marks an agent reply and 1 a request. ServeAgent on the receiving side chooses by this
    // byte, since both use the same message code.
    qop->Outgoing().AddByte(2);
    qop->Outgoing().AddPStr(Cut(path, kPathMax));
    qop->Outgoing().Append(data.Bytes());
    TraceLine(TTraceKind::Sent, sequence, TQopCode::Agent, "");
    qop->Flush();
}

// ---- receiving ----------------------------------------------------------------------------------------------

void TSocketQOP::ProcessFrame(TBuffer& message)
{
    // Any message counts, even one with an unknown code: it proves that the peer speaks the
    // protocol, and Step then sends no more escapes.
    m_answered = true;
    std::uint8_t header = 0;
    message.Seek(0);
    if (!message.ReadByte(header)) return;
    const std::uint8_t code = QopCodeOf(header);
    const std::uint8_t sequence = QopSequenceOf(header);
    switch (code) {
    case TQopCode::ReadQOD:
    case TQopCode::WriteQOD:
    case TQopCode::ReadValue:
    case TQopCode::WriteValue:
    case TQopCode::Edite:
        ServeRequest(code, sequence, message);
        return;
    case TQopCode::Ping:
        ServePing(sequence, message);
        return;
    case TQopCode::Agent:
        ServeAgent(sequence, message);
        return;
    case TQopCode::Pong:
        TakePong(sequence, message);
        return;
    case TQopCode::RepValue:
    case TQopCode::RepQOD:
    case TQopCode::Status:
        TakeAnswer(code, sequence, message);
        return;
    default: // 0, and the reserved 5, 6, 7 and 12: nothing is answered
        return;
    }
}

TNod* TSocketQOP::FindRequestNode(std::string_view path) const
{
    if (path.empty()) return nullptr;
    // From the connection's Domain node, else the root; a path that starts with ":" is absolute.
    TNod* base = LinkedNode();
    if (base == nullptr && Owner() != nullptr) base = Owner()->Root();
    return base != nullptr ? base->FindPath(path.substr(0, kPathMax)) : nullptr;
}

void TSocketQOP::ServeRequest(std::uint8_t code, std::uint8_t sequence, TBuffer& message)
{
    // What the peer writes is its logged-in user's (none before a login): the tree's per-user checks read it.
    const TNodWriterScope writer(m_access == 2 ? m_boundNode : nullptr);
    // All these handlers run inside the writer scope above, so a new kind of request that changes
    // the tree belongs in this switch and not beside it.
    switch (code) {
    case TQopCode::ReadQOD:
        ServeReadQOD(sequence, message);
        return;
    case TQopCode::WriteQOD:
        ServeWriteQOD(sequence, message);
        return;
    case TQopCode::ReadValue:
        ServeReadValue(sequence, message);
        return;
    case TQopCode::WriteValue:
        ServeWriteValue(sequence, message);
        return;
    case TQopCode::Edite:
        ServeEdite(sequence, message);
        return;
    default:
        return;
    }
}

// The checks go from the message to the right: an unreadable request, no login, no such node, then
// a read level above the user's. The records are gathered apart, so a result that grows too large
// can still be answered by a status alone.
void TSocketQOP::ServeReadQOD(std::uint8_t sequence, TBuffer& message)
{
    std::uint8_t flags = 0;
    std::string path;
    if (!message.ReadByte(flags) || !message.ReadPStr(path)) return SendStatus(sequence, TQopStatus::ErrTrame);
    if (m_access != 2) return SendStatus(sequence, TQopStatus::NotPermiss);
    TraceLine(TTraceKind::Received, sequence, TQopCode::ReadQOD, "");
    TNod* top = FindRequestNode(path);
    if (top == nullptr) return SendStatus(sequence, TQopStatus::NotFound);
    if (top->ReadLevel() > UserLevel()) return SendStatus(sequence, TQopStatus::NotPermiss);
    const bool full = (flags & TQopFlag::Records) != 0;
    const bool shallow = (flags & TQopFlag::Shallow) != 0;
    TBuffer records(1024, 4096);
    // The flags come back as the first byte of the answer, telling the requester how to read the
    // records. The trace below starts at byte 1 to leave them out.
    records.AddByte(flags);
    QodValue record;
    TNod* node = top;
    bool tooBig = false;
    while (node != nullptr) {
        node->FillQODRecord(full, false, record);
        // A secret (a password, a PIN) leaves the program with its name and kind, never its value.
        if (node->IsSecret()) QodClearValue(record);
        if (!QodAppend(records, record, full ? TQodAttributes::With : TQodAttributes::Without)
            || records.Size() > kQopMessageMax) {
            tooBig = true;
            break;
        }
        // Shallow gives the node itself, then its first child and that child's siblings: for A
        // with children B and C, the records are A, B and C, with nothing from below B.
        if (shallow)
            node = node == top ? top->FirstChild() : node->NextSibling();
        else
            node = TNod::NextInTree(node, top, false);
    }
    if (tooBig) return SendStatus(sequence, TQopStatus::TooBig);
    TMessagerieQOP* qop = Qop();
    qop->BeginMessage(QopHeader(TQopCode::RepQOD, sequence));
    qop->Outgoing().Append(records.Bytes());
    TraceLine(TTraceKind::Sent, sequence, TQopCode::RepQOD, "QOD=" + std::string(records.View().substr(1, kTraceMax)));
    qop->Flush();
}

void TSocketQOP::ServeWriteQOD(std::uint8_t sequence, TBuffer& message)
{
    std::uint8_t flags = 0;
    std::string path;
    if (!message.ReadByte(flags) || !message.ReadPStr(path)) return SendStatus(sequence, TQopStatus::ErrTrame);
    if (m_access != 2) return SendStatus(sequence, TQopStatus::NotPermiss);
    TraceLine(TTraceKind::Received, sequence, TQopCode::WriteQOD, Cut(path, kPathMax) + " <- ");
    TNod* node = FindRequestNode(path);
    if (node == nullptr) return SendStatus(sequence, TQopStatus::NotFound);
    if (node->WriteLevel() > UserLevel()) return SendStatus(sequence, TQopStatus::NotPermiss);
    TBuffer records(message.Size() + 1, 4096);
    // The records follow the path. Copied apart they start at position 0, which lets MayReplace
    // look at them and rewind.
    records.Append(message.Bytes().subspan(message.ReadPos()));
    records.Seek(0);
    const bool replace = (flags & TQopFlag::Replace) != 0;
    // Must come before the import, which removes the child of the same name as it goes.
    if (replace && !MayReplace(*node, records)) return SendStatus(sequence, TQopStatus::NotPermiss);
    TNod* child = node->ImportChild(records, "", replace);
    SendStatus(sequence, child != nullptr ? TQopStatus::Ok : TQopStatus::NotPermiss);
}

// A path that leads nowhere and a node without a saved value both answer NotFound; a node above
// the user's read level is refused before its value is read.
void TSocketQOP::ServeReadValue(std::uint8_t sequence, TBuffer& message)
{
    std::string path;
    if (!message.ReadPStr(path)) return SendStatus(sequence, TQopStatus::ErrTrame);
    if (m_access != 2) return SendStatus(sequence, TQopStatus::NotPermiss);
    TNod* node = FindRequestNode(path);
    if (node != nullptr && node->ReadLevel() > UserLevel()) return SendStatus(sequence, TQopStatus::NotPermiss);
    QodValue value;
    if (node == nullptr || !node->GetSavedValue(value)) {
        TraceLine(TTraceKind::Received, sequence, TQopCode::ReadValue,
            Cut(path, kPathMax) + " = " + (node != nullptr ? node->GetValueText() : std::string()));
        return SendStatus(sequence, TQopStatus::NotFound);
    }
    if (node->IsSecret()) QodClearValue(value);
    value.treeFlags = kQodFirstChild | kQodLastChild;
    // What followed the path (senders add nothing) comes back ahead of the value.
    TBuffer records(64, 256);
    records.Append(message.Bytes().subspan(message.ReadPos()));
    if (!QodAppend(records, value, TQodAttributes::Without)) return SendStatus(sequence, TQopStatus::ErrTrame);
    SendReplyBuffer(sequence, TQopCode::RepValue, records);
}

void TSocketQOP::ServeWriteValue(std::uint8_t sequence, TBuffer& message)
{
    std::string path;
    QodValue value;
    if (!message.ReadPStr(path) || !QodRead(message, value)) return SendStatus(sequence, TQopStatus::ErrTrame);
    // A publication block's header carries the sender's login: the trace gives the block's size only.
    const bool block = path == "QOPImport";
    TraceLine(TTraceKind::Received, sequence, TQopCode::WriteValue,
        Cut(path, kPathMax) + " <- "
            + (block ? "block of " + std::to_string(value.blob != nullptr ? value.blob->Size() : 0) + " bytes"
                     : QodValueToText(value)));
    // Taken before the access check, because a publishing site may be known by its name or its
    // block's login without a user having logged in on this link.
    if (block) {
        // A publication block: the subscription directory checks the sender's site and login itself.
        TNodQOPImport* directory = TNodQOPImport::Current();
        if (directory == nullptr) return SendStatus(sequence, TQopStatus::NotPermiss);
        TNodConnexion* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
        return SendStatus(sequence, directory->Receive(connection, value, this));
    }
    if (m_access != 2) return SendStatus(sequence, TQopStatus::NotPermiss);
    TNod* node = FindRequestNode(path);
    if (node == nullptr) return SendStatus(sequence, TQopStatus::NotFound);
    if (node->WriteLevel() > UserLevel()) return SendStatus(sequence, TQopStatus::NotPermiss);
    SendStatus(sequence, node->ApplyLoadedValue(value) ? TQopStatus::Ok : TQopStatus::NotPermiss);
}

// Here the login is checked before the message is read, so a peer without access gets NotPermiss
// even for a malformed request.
void TSocketQOP::ServeEdite(std::uint8_t sequence, TBuffer& message)
{
    if (m_access != 2) return SendStatus(sequence, TQopStatus::NotPermiss);
    std::uint8_t action = 0;
    std::uint8_t word[4] = {};
    std::string path;
    std::string text;
    if (!message.ReadByte(action) || !message.Read(word, 4) || !message.ReadPStr(path) || !message.ReadPStr(text)
        || action > TQopEdit::Last)
        return SendStatus(sequence, TQopStatus::ErrTrame);
    // Each byte is widened to unsigned before its shift, so the top one cannot be shifted into a
    // sign bit: 04 03 02 01 gives 0x01020304.
    const auto argument
        = static_cast<std::int32_t>(static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8
            | static_cast<std::uint32_t>(word[2]) << 16 | static_cast<std::uint32_t>(word[3]) << 24);
    TraceLine(TTraceKind::Received, sequence, TQopCode::Edite,
        std::string(QopEditName(action)).append(" ").append(Cut(path, kPathMax)).append(" ").append(text));
    TNod* node = FindRequestNode(path);
    if (node == nullptr) return SendStatus(sequence, TQopStatus::NotFound);
    SendStatus(sequence, EditNode(*node, action, argument, text));
}

std::uint8_t TSocketQOP::EditNode(TNod& node, std::uint8_t action, std::int32_t argument, const std::string& text)
{
    constexpr std::uint8_t kRefused = TQopStatus::NotPermiss;
    // This first pass only sorts out unknown actions, so that they answer ErrTrame whatever the
    // user's level. A new action must be added to both switches.
    switch (action) {
    case TQopEdit::ChildCreate:
    case TQopEdit::Kill:
    case TQopEdit::Rename:
    case TQopEdit::Duplique:
    case TQopEdit::MoveFirst:
    case TQopEdit::MovePrev:
    case TQopEdit::MoveNext:
    case TQopEdit::MoveLast:
    case TQopEdit::PublicSet:
    case TQopEdit::PublicClear:
        break;
    default:
        return TQopStatus::ErrTrame;
    }
    if (node.WriteLevel() > UserLevel()) return kRefused;
    // What the tree builds by itself (properties, built-in nodes, the root) is not the peer's to delete,
    // rename or move; the tree's own operations refuse the rest of what they cannot do.
    const bool fixed = node.Parent() == nullptr || node.HasAttrib(kAttrByParent) || node.IsBuiltIn();
    switch (action) {
    case TQopEdit::ChildCreate: {
        const TNodClassRegistry* registry = node.Root() != nullptr ? node.Root()->Registry() : nullptr;
        const std::string name = NameFromText(text);
        // The class code comes from the peer, so it must be nonzero and registered before a class
        // is looked up by it.
        if (registry == nullptr || argument == 0 || !registry->IsRegistered(argument) || name.empty()) return kRefused;
        return node.CreateChild(registry->NodClassFromCode(argument), name, true) != nullptr ? TQopStatus::Ok
                                                                                             : kRefused;
    }
    case TQopEdit::Kill:
        if (fixed || CarriesSession(node)) return kRefused;
        // The deletion is handed to FreeLater because the request is still running in the tree at
        // this moment.
        return node.FreeLater() ? TQopStatus::Ok : kRefused;
    case TQopEdit::Rename:
        if (fixed) return kRefused;
        return node.Rename(NameFromText(text)) ? TQopStatus::Ok : kRefused;
    case TQopEdit::Duplique:
        // Looser than the test for the other actions: a built-in node may be duplicated, as the
        // original stays where it is.
        if (node.Parent() == nullptr || node.HasAttrib(kAttrByParent)) return kRefused;
        return node.Duplicate(NameFromText(text)) != nullptr ? TQopStatus::Ok : kRefused;
    case TQopEdit::MoveFirst:
    case TQopEdit::MovePrev:
    case TQopEdit::MoveNext:
    case TQopEdit::MoveLast:
        if (fixed) return kRefused;
        // The difference is 0 for MoveFirst. The four move actions must therefore keep the order
        // that MoveInSiblings expects.
        return node.MoveInSiblings(action - TQopEdit::MoveFirst) ? TQopStatus::Ok : kRefused;
    case TQopEdit::PublicSet:
        return node.SetEnabled(true) ? TQopStatus::Ok : kRefused;
    case TQopEdit::PublicClear:
        return node.SetEnabled(false) ? TQopStatus::Ok : kRefused;
    default:
        return TQopStatus::ErrTrame;
    }
}

bool TSocketQOP::CarriesSession(const TNod& node) const
{
    // The connection that carries this session is not deleted under it.
    const TNod* owner = Owner();
    // True for the connection itself and for any node above it, since deleting an ancestor takes
    // the connection along.
    return owner != nullptr && (owner == &node || owner->IsInside(&node));
}

// Searches every network of the whole tree and not just those below the node, because a connection
// inside it may be served by a channel of a network that stands elsewhere.
bool QopHoldsLiveConversation(const TNod& top)
{
    TNod* root = top.Root();
    if (root == nullptr) return false;
    for (TNod* n = root->NextInTreeOfClass(root, TNodNet::StaticClass()); n != nullptr;
         n = n->NextInTreeOfClass(root, TNodNet::StaticClass())) {
        const auto* network = n->As<TNodNet>();
        if (network == nullptr) continue;
        // A network that goes takes its channels (and the sockets it has still to free) with it.
        if (network->IsInside(&top) && (!network->Channels().empty() || network->RetiredCount() > 0)) return true;
        for (const auto& channel : network->Channels())
            for (const auto& handler : channel->Handlers())
                for (const auto& socket : handler->Sockets()) {
                    const TNod* owner = socket->Owner();
                    // A closed session no longer blocks the replacement; an open one does when the
                    // connection that owns it lies inside the node.
                    if (!socket->IsClosed() && owner != nullptr && owner->IsInside(&top)) return true;
                }
    }
    return false;
}

bool TSocketQOP::MayReplace(TNod& parent, TBuffer& records) const
{
    QodValue first;
    records.Seek(0);
    const bool peeked = QodPeek(records, first);
    // The import that follows reads the same buffer and needs it at the start again.
    records.Seek(0);
    if (!peeked) return true; // nothing to replace: the import refuses the records itself
    TNod* old = parent.ChildByName(first.name);
    // Without a child of that name the import only adds, so there is nothing to protect.
    if (old == nullptr) return true;
    // The child goes at once, from inside this very request: never one that a conversation runs in (this
    // session's own connection, its channel and network, or any other live link, whose handler may be the
    // caller of the one under way), nor what the tree builds itself, nor one above the user's level.
    if (old->HasAttrib(kAttrByParent) || old->IsBuiltIn() || old->WriteLevel() > UserLevel()) return false;
    return !CarriesSession(*old) && !QopHoldsLiveConversation(*old);
}

void TSocketQOP::ServeAgent(std::uint8_t sequence, TBuffer& message)
{
    std::uint8_t kind = 0;
    std::string path;
    if (!message.ReadByte(kind) || !message.ReadPStr(path)) return SendStatus(sequence, TQopStatus::ErrTrame);
    // The data after the path is copied into the session's buffer, where the agent finds its
    // request and leaves its reply, or where the explore session shows it to its listener.
    m_buffer.Clear();
    m_buffer.Append(message.Bytes().subspan(message.ReadPos()));
    if (kind == 1) {
        OnAgentRequest(path, sequence);
    } else if (kind == 2) {
        // A request may come under any sequence, but a reply must carry that of our last request.
        // Other kinds of agent message are ignored.
        if (sequence == m_sequence)
            OnAgentReply(path);
        else
            TraceLine(TTraceKind::Error, sequence, TQopCode::Agent,
                "## Error Ref.Org " + TwoDigits(m_sequence) + " <> Ref.Rx " + TwoDigits(sequence));
    }
}

void TSocketQOP::OnAgentRequest(std::string_view path, std::uint8_t sequence)
{
    TNod* node = FindRequestNode(path);
    auto* agent = node != nullptr ? node->As<TNodQOPAgent>() : nullptr;
    if (agent == nullptr) return SendStatus(sequence, TQopStatus::NotFound);
    // The node's own boolean value is its switch: an agent that is off is found but refuses.
    if (!agent->GetBool()) return SendStatus(sequence, TQopStatus::NotPermiss);
    const std::uint8_t status = agent->HandleAgentRequest(1, m_buffer);
    if (status == TQopStatus::Ok)
        SendAgentReply(sequence, m_buffer, path);
    else
        SendStatus(sequence, status);
}

void TSocketQOP::ServePing(std::uint8_t sequence, TBuffer& message)
{
    if (TNodNet* network = Network()) network->SetStatus(TRunState::Run);
    std::string name;
    if (!message.ReadPStr(name)) return SendPong(sequence, TQopStatus::ErrTrame);
    // Access 1 means that the peer has made itself known by a Ping, without the rights of a login.
    // A Ping never lowers an access of 2 at this point.
    if (m_access == 0) m_access = 1;
    std::uint8_t status = TQopStatus::Ok;
    std::string login;
    std::string options;
    if (message.Size() - message.ReadPos() == 2) {
        // An older peer: two bytes that carry nothing used.
        BindSiteByName(name, status);
        TraceLine(TTraceKind::Received, sequence, TQopCode::Ping, "(QOP vI)");
        return SendPong(sequence, status);
    }
    if (!message.ReadPStr(login)) return SendPong(sequence, TQopStatus::ErrTrame);
    // Without a login the name alone may bind a site. With one, the login decides and the name is
    // only traced.
    if (login.empty())
        BindSiteByName(name, status);
    else if (!Login(login))
        status = TQopStatus::NotPermiss;
    (void)message.ReadPStr(options);
    // The parts the peer asks of the publications of this connection ("E", "T", "V", "B").
    if (!options.empty())
        ForEachPublication([&options](TNodRessQOPExport& publication) { publication.ApplyPingOptions(options); });
    TraceLine(TTraceKind::Received, sequence, TQopCode::Ping, name + "|" + MaskedLogin(login) + "|" + options);
    SendPong(sequence, status);
}

bool TSocketQOP::Login(std::string_view text)
{
    TNodFolderUser* users = UsersFolder();
    if (text.empty() || users == nullptr) return false;
    // The earlier binding goes before the check, so a failed login does not leave the previous
    // user bound.
    Unbind();
    const std::size_t colon = text.find(':');
    const std::string_view identity = text.substr(0, colon);
    // Only the first colon separates: "anna:12:34" gives the identity "anna" and the password
    // "12:34". Without a colon the password is empty.
    const std::string_view password = colon == std::string_view::npos ? std::string_view {} : text.substr(colon + 1);
    // The console's check when the program installed one: every user compared in constant time, failures
    // slowed down per client address with those of the pages.
    std::uint8_t level = 0;
    TNodUser* user = nullptr;
    if (const TConsoleLinkLogin& check = CommContext().consoleLogin) {
        level = check(identity, password, this);
        if (level > 2) user = users->FindLogin(identity, password);
    } else {
        user = users->FindLogin(identity, password);
        level = user != nullptr ? user->Kind() : 0;
    }
    // A level of 0, 1 or 2 is refused even when the identity and password are right; the session
    // opens from level 3 up.
    if (level > 2) {
        Bind(user);
        m_access = 2;
        m_userLevel = level;
        return true;
    }
    m_access = 1;
    m_userLevel = 0;
    return false;
}

void TSocketQOP::BindSiteByName(std::string_view name, std::uint8_t& status)
{
    Unbind();
    TNodRessIESite* site = FindSiteByLabel(name);
    // An unknown or switched-off site is no error: the status stays as the caller set it and the
    // Pong says Ok, but nothing is bound.
    if (site == nullptr || !site->GetBool()) return;
    // A site with a login or a password expects the peer to log in: a name alone is not believed.
    if (auto* tele = site->As<TNodRessIESiteTele>();
        tele != nullptr && (!tele->Login().empty() || !tele->Password().empty())) {
        status = TQopStatus::NotPermiss;
        return;
    }
    Bind(site);
}

void TSocketQOP::Bind(TNod* node)
{
    Unbind();
    if (node == nullptr) return;
    m_boundWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& from, TNodReason reason) {
        // Clears the pointer when the node itself ends the subscription, so the session is not
        // left with a pointer to a node that has gone. The comparison ignores a node that is no
        // longer the bound one.
        if (reason == TNodReason::Unsubscribed && &from == m_boundNode) m_boundNode = nullptr;
    });
    // Without a subscription there would be no notice of the node's end, so it is not bound at
    // all.
    if (!node->Subscribe(*m_boundWatch)) {
        m_boundWatch.reset();
        return;
    }
    m_boundNode = node;
}

void TSocketQOP::Unbind()
{
    if (m_boundNode != nullptr && m_boundWatch != nullptr) {
        TNod* node = m_boundNode;
        // The pointer is cleared before unsubscribing, so the callback that this may trigger finds
        // nothing left to do. The subscriber is destroyed last, once the node no longer refers to
        // it.
        m_boundNode = nullptr;
        node->Unsubscribe(*m_boundWatch);
    }
    m_boundNode = nullptr;
    m_boundWatch.reset();
}

void TSocketQOP::TakePong(std::uint8_t sequence, TBuffer& message)
{
    // A Pong for an earlier Ping changes nothing: the session goes on waiting for the right one
    // until its time-out.
    if (sequence != m_sequence) {
        TraceLine(TTraceKind::Error, sequence, TQopCode::Pong,
            "## Error Ref.Org " + TwoDigits(m_sequence) + " <> Ref.Rx " + TwoDigits(sequence));
        return;
    }
    if (TNodNet* network = Network()) network->SetStatus(TRunState::Run);
    std::string name;
    if (!message.ReadPStr(name)) {
        m_pendingCode = 0;
        BackToIdle();
        return;
    }
    m_peerName = Cut(name, kNameMax);
    // Measured before the status is read, because the number of bytes left tells the older forms
    // of Pong from the present one.
    const std::size_t rest = message.Size() - message.ReadPos();
    std::uint8_t status = 0;
    (void)message.ReadByte(status);
    if (rest == 0) {
        m_pingState = 1;
        TraceLine(TTraceKind::Received, sequence, TQopCode::Pong, m_peerName + "|vI");
    } else if (rest == 2 && (status == 1 || status == 10)) {
        m_pingState = 1;
        TraceLine(TTraceKind::Received, sequence, TQopCode::Pong, m_peerName + "|vI|");
    } else if (status == TQopStatus::Ok) {
        // The ping state is 1 for a peer that accepted us by name and 2 once it accepted a login.
        // A later Ping without a login keeps the 2.
        m_pingState = !m_login.empty() || m_pingState == 2 ? 2 : 1;
        if (m_access == 0) m_access = 1;
        TraceLine(TTraceKind::Received, sequence, TQopCode::Pong, m_peerName + "|" + StatusText(TStatus::Ok));
    } else {
        TraceLine(TTraceKind::Received, sequence, TQopCode::Pong, m_peerName + "|" + StatusText(TStatus::Refused));
        m_pingState = 0;
        m_pendingCode = 0;
        // A refusal is answered once by a Ping with the login. If the refused Ping already carried
        // it, or there is none to send, the session closes.
        if (!m_login.empty() || !SendPing(true)) Close(TStatus::Refused);
        // Does not pass through BackToIdle: the new Ping has put the session in Waiting with its
        // own timer.
        return;
    }
    m_pendingCode = 0;
    BackToIdle();
}

void TSocketQOP::TakeAnswer(std::uint8_t code, std::uint8_t sequence, TBuffer& message)
{
    if (sequence != m_sequence) {
        if (NetMonitoringOn())
            Trace(TTraceKind::Error,
                "## Error " + std::string(QopMessageName(code)) + " (Ref.Org " + TwoDigits(m_sequence) + " <> Ref.Rx "
                    + TwoDigits(sequence) + ")");
        return;
    }
    switch (code) {
    case TQopCode::RepValue: {
        m_buffer.Clear();
        m_buffer.Append(message.Bytes().subspan(message.ReadPos()));
        m_buffer.Seek(0);
        QodValue value;
        const bool read = QodRead(m_buffer, value);
        // Read once here for the trace and the import, then rewound so that the listener can read
        // the raw record from the start.
        m_buffer.Seek(0);
        // A secret of the peer (or of our own tree) is traced by its place, never its value.
        const TNod* local = FindRequestNode(m_readPath);
        const bool secret = (local != nullptr && local->IsSecret())
            || std::any_of(m_peerSecrets.begin(), m_peerSecrets.end(),
                [this](const std::string& path) { return StrSameText(path, m_readPath); });
        TraceLine(TTraceKind::Received, sequence, code,
            " <- "
                + (!read         ? std::string()
                        : secret ? std::string("****")
                                 : QodValueToText(value)));
        if (m_importing) {
            // A variable of a QOP site read from the peer.
            m_importing = false;
            if (read) TNodQOPImport::DeliverImport(m_varPath, value, m_varSequence);
        } else {
            m_exchange.buffer = &m_buffer;
            m_exchange.value = value;
            NotifyUser(TQopExchangeKind::RepValue);
            // The listener may use the buffer only during the call; it is emptied just below.
            m_exchange.buffer = nullptr;
        }
        m_buffer.Clear();
        m_pendingCode = 0;
        BackToIdle();
        return;
    }
    case TQopCode::RepQOD: {
        std::uint8_t flags = 0;
        (void)message.ReadByte(flags);
        m_buffer.Clear();
        m_buffer.Append(message.Bytes().subspan(message.ReadPos()));
        m_buffer.Seek(0);
        TraceLine(TTraceKind::Received, sequence, code, "");
        m_exchange.buffer = &m_buffer;
        m_exchange.byte = flags;
        NotifyUser(TQopExchangeKind::RepQOD);
        m_exchange.buffer = nullptr;
        m_buffer.Clear();
        m_pendingCode = 0;
        BackToIdle();
        return;
    }
    case TQopCode::Status: {
        // A status message without its byte is taken as a malformed frame rather than as success.
        std::uint8_t status = TQopStatus::ErrTrame;
        (void)message.ReadByte(status);
        TraceLine(TTraceKind::Received, sequence, code, QopStatusName(status));
        // Back to Idle before the status is handled, since handling it may start a new request,
        // and that must not be undone afterwards.
        BackToIdle();
        // Accepted by name only and now refused: the peer wants a login. The refused request is
        // not repeated here, only the Ping is sent with the login.
        if (status == TQopStatus::NotPermiss && m_pingState == 1) {
            // A refused block counts as a refusal all the same before the session logs in.
            DeliverPushStatus(status);
            // Cleared between the two calls: DeliverPushStatus still needs the old code, and
            // SendPing sets a new one.
            m_pendingCode = 0;
            (void)SendPing(true);
            return;
        }
        // Worked out before OnStatus, which clears the path of the block.
        const bool blockAcknowledged = status == TQopStatus::Ok && !m_pushPath.empty();
        OnStatus(status);
        // If OnStatus started another request, the pending code is already that request's and must
        // stay.
        if (m_state != TQopState::Waiting) m_pendingCode = 0;
        // The next block of a publication follows its acknowledgement at once rather than at the next tick:
        // records that wait go out one block per round trip.
        if (blockAcknowledged && !m_peerName.empty() && m_pingState != 0 && Qop() != nullptr
            && Qop()->Outgoing().IsEmpty())
            IdleStep();
        return;
    }
    default:
        return;
    }
}

void TSocketQOP::OnStatus(std::uint8_t status)
{
    DeliverPushStatus(status);
    const std::uint8_t code = PendingCode();
    // Reports the result of a variable exchange begun by ServeSite, with statuses above 9 reported
    // as 9: 12 becomes 9 and 3 stays 3. Other writes, such as the clock's, leave both marks false
    // and report nothing.
    if ((m_exporting || m_importing) && (code == TQopCode::ReadValue || code == TQopCode::WriteValue))
        TNodQOPImport::DeliverResult(
            m_varPath, std::min<std::uint8_t>(status, 9), code == TQopCode::ReadValue, m_varSequence);
    m_exporting = false;
    m_importing = false;
}

void TSocketQOP::DeliverPushStatus(std::uint8_t status)
{
    // The peer's answer to a publication block: acknowledged (0), refused (3, counted), or kept for later.
    if (!m_pushPath.empty() && PendingCode() == TQopCode::WriteValue) {
        TNod* owner = Owner();
        // Looked up again by its path, because the publication may have been deleted or renamed
        // while its block was under way.
        TNod* node = owner != nullptr && owner->Root() != nullptr ? owner->Root()->FindPath(m_pushPath) : nullptr;
        if (auto* publication = node != nullptr ? node->As<TNodRessQOPExport>() : nullptr)
            publication->OnPushResult(status);
    }
    m_pushPath.clear();
}

template <class F> void TSocketQOP::ForEachPublication(F&& visit)
{
    TNodQOPExport* directory = TNodQOPExport::Current();
    TNod* connection = Owner();
    if (directory == nullptr || connection == nullptr) return;
    // The list is held by value, so a visit that changes the directory does not disturb the loop.
    // The publications themselves must stay alive during it.
    const std::vector<TNodRessQOPExport*> publications = directory->Publications();
    for (TNodRessQOPExport* publication : publications)
        if (publication->Connection() == connection) visit(*publication);
}

bool TSocketQOP::PushNextBlock()
{
    TNodRessQOPExport* chosen = nullptr;
    ForEachPublication([&](TNodRessQOPExport& publication) {
        // The first publication that has something to send wins. Later ones must not build a
        // block, as it would overwrite the chosen one in the shared buffer.
        if (chosen != nullptr) return;
        if (publication.BuildBlock(m_buffer)) chosen = &publication;
    });
    if (chosen == nullptr) return false;
    if (!BeginRequest(TQopCode::WriteValue)) return false;
    TBuffer& out = Qop()->Outgoing();
    // ServeWriteValue on the receiving side recognises a publication block by exactly this path.
    out.AddPStr("QOPImport");
    QodValue value;
    QodInitType(TQodType::Blob, value);
    QodSetBlob(value, &m_buffer);
    value.treeFlags = kQodFirstChild | kQodLastChild;
    if (!QodAppend(out, value, TQodAttributes::Without)) {
        out.Clear();
        return false;
    }
    // The block's lines carry values and events, never the header's login: the trace shows its size only.
    TraceLine(TTraceKind::Sent, Sequence(), TQopCode::WriteValue,
        "QOPImport <- block of " + std::to_string(m_buffer.Size()) + " bytes");
    // Set after the record was added and before the request leaves, so that an answer finds it and
    // an abandoned block leaves no trace of itself.
    m_pushPath = chosen->GetRootPath();
    m_buffer.Clear();
    AwaitAnswer(TQopCode::WriteValue);
    return true;
}

TTeleActionLink* TSocketQOP::TeleActions() const
{
    // An id of 0 means that no tele action made this call.
    return Params().TeleActionId != 0 ? CommContext().teleActions : nullptr;
}

bool TSocketQOP::ReadingParts(std::array<std::uint8_t, 8>& parts) const
{
    TTeleActionLink* actions = TeleActions();
    return actions != nullptr && actions->ReadingParts(Params().TeleActionId, parts);
}

void TSocketQOP::SettleReading()
{
    // Nothing is left to exchange with the site: the description (5) and the status (4) of the reading
    // that made this call are done.
    std::array<std::uint8_t, 8> parts {};
    if (!ReadingParts(parts)) return;
    for (int part : { 5, 4 }) {
        // Only parts marked 1 or 2 are moved to 3. With part 5 at 1 and part 4 at 0, part 5
        // becomes 3 and part 4 is left alone.
        const std::uint8_t mark = parts[static_cast<std::size_t>(part)];
        if (mark == 1 || mark == 2) TeleActions()->SetPart(Params().TeleActionId, part, 3);
    }
}

TNodRessIESiteTeleQOPImport* TSocketQOP::LinkedSite() const
{
    // The site the tele action of this conversation works for, else the one that names its connection.
    if (TTeleActionLink* actions = TeleActions())
        if (TNod* target = actions->ActionTarget(Params().TeleActionId))
            if (auto* site = target->As<TNodRessIESiteTeleQOPImport>()) return site;
    TNod* linked = FindLinked(TNodRessIESiteTeleQOPImport::StaticClass(), 0);
    return linked != nullptr ? linked->As<TNodRessIESiteTeleQOPImport>() : nullptr;
}

bool TSocketQOP::OnLineChannel() const { return Qop() != nullptr && Qop()->OnLine(); }

// Finds the current site, or with advance the next one, among the connection's subscribers. The
// index starts at 1 and 0 means that no round is under way: from 0, advancing tries 1, 2 and so
// on, and the end of the list returns null and sets 0 again.
TNodRessIESiteTeleQOPImport* TSocketQOP::NextSite(bool advance)
{
    TNod* connection = Owner();
    if (connection == nullptr) return nullptr;
    // A line serves the one site of its call, whatever name the peer gives.
    if (OnLineChannel()) return LinkedSite();
    const std::string peer = StrTrim(m_peerName);
    for (;;) {
        if (advance) ++m_siteIndex;
        TNodSubscriber* subscriber = connection->GetSubscriber(m_siteIndex);
        if (m_siteIndex <= 0 || subscriber == nullptr) {
            m_siteIndex = 0;
            return nullptr;
        }
        TNod* node = subscriber->SubscriberNod();
        // The subscriber may be a node inside the site, such as one of its settings, so the site
        // is looked for among its parents.
        TNod* holder = node != nullptr ? node->ParentOfClass(TNodRessIESiteTeleQOPImport::StaticClass()) : nullptr;
        auto* site = holder != nullptr ? holder->As<TNodRessIESiteTeleQOPImport>() : nullptr;
        if (site != nullptr && StrSameText(site->GetSiteLabel(), peer)) return site;
        // The site being served no longer fits: the round is given up rather than slipping
        // silently to a neighbour with another site's variable index.
        if (!advance) return nullptr;
    }
}

// Returns true when it has put a request in flight. It tries the clock, then an export, then an
// import, one exchange per call.
bool TSocketQOP::ServeSite(TNodRessIESiteTeleQOPImport& site)
{
    m_exporting = false;
    m_importing = false;
    // A site whose clock is off by a minute or more gets the station's UTC time first.
    if (site.TakeClockSync()) {
        TNod* root = Owner() != nullptr ? Owner()->Root() : nullptr;
        if (TNod* clock = root != nullptr ? root->FindPath(":System.Clock.UTC") : nullptr) {
            SendWriteValue(clock->GetRootPath(), clock);
            // SendWriteValue returns nothing and gives up quietly when the clock has no value, so
            // the state is what tells whether a request left.
            if (State() == TQopState::Waiting) return true;
        }
    }
    TNodRessImportExport* variable = nullptr;
    if (site.Synchro()) {
        variable = TNodQOPImport::NextPendingVariable(site, m_varIndex);
    } else {
        // The site is not to be synchronised, so the index goes back to 0 and IdleStep moves on to
        // another site at its next turn.
        m_varIndex = 0;
        if (OnLineChannel()) SettleReading();
    }
    if (variable == nullptr) return false;
    m_varPath = NodText::Cut(variable->GetRootPath(), kPathMax);
    QodValue value;
    std::uint16_t sequence = 0;
    std::string address;
    // A pending export goes before an import of the same variable, but only with an address to
    // write to and an actual value.
    if (variable->ExportPending() && variable->GetExportAsRecord(value, sequence, address) && !address.empty()
        && value.type != TQodType::Nil) {
        value.treeFlags = kQodFirstChild | kQodLastChild;
        if (!BeginRequest(TQopCode::WriteValue)) return false;
        TBuffer& out = Qop()->Outgoing();
        out.AddPStr(Cut(address, kPathMax));
        if (!QodAppend(out, value, TQodAttributes::Without)) {
            out.Clear();
            return false;
        }
        // Set only once the message is complete, so that a record that failed to fit is not
        // reported as exported. The sequence identifies the version of the variable that the
        // result belongs to.
        m_exporting = true;
        m_varSequence = sequence;
        m_pushPath.clear();
        TraceLine(TTraceKind::Sent, Sequence(), TQopCode::WriteValue, Cut(address, kPathMax));
        AwaitAnswer(TQopCode::WriteValue);
        return true;
    }
    if (variable->ImportPending(sequence)) {
        const std::string from = variable->GetImportAddress();
        if (from.empty()) return false;
        m_importing = true;
        m_varSequence = sequence;
        SendReadValue(from);
        return State() == TQopState::Waiting;
    }
    return false;
}

void TSocketQOP::IdleStep()
{
    // The exchanges a session starts by itself: the clock and the pending variables of the QOP sites of its
    // connection labelled like the peer, then the blocks of its push publications.
    if (IsClosed() || State() != TQopState::Idle) return;
    if (TNodQOPImport::Current() != nullptr) {
        // Moves to the next site only when the current one has no variable under way; otherwise
        // the same site is served again.
        TNodRessIESiteTeleQOPImport* site = NextSite(m_varIndex == 0);
        if (site == nullptr) {
            // The end of the round: both indexes return to 0, so the next idle step starts again
            // with the first site.
            m_siteIndex = 0;
            m_varIndex = 0;
        } else if (ServeSite(*site)) {
            // A site that sent something ends this step. Publication blocks go out only when the
            // site part had nothing to send.
            return;
        }
    }
    (void)PushNextBlock();
}

// ---- explore session ----------------------------------------------------------------------------------------

void TSocketQOPExplore::IdleStep()
{
    // The exchanges of a plain session come first; the user is asked for a request only if they
    // left the session idle.
    TSocketQOP::IdleStep();
    if (IsClosed() || State() != TQopState::Idle) return;
    TQopExchange& exchange = Exchange();
    SessionBuffer().Clear();
    exchange.buffer = &SessionBuffer();
    exchange.node = nullptr;
    // This notification is a question: the listener places its request by changing the kind, path,
    // node and other fields of the exchange. A kind still at Idle means that it wants nothing, and
    // a request from the pages may take the turn.
    NotifyUser(TQopExchangeKind::Idle);
    if (IsClosed()) return;
    if (exchange.kind == TQopExchangeKind::Idle) {
        TakePageRequest();
        return;
    }
    // Copied because sending reports progress through the same exchange, and a listener may change
    // its fields meanwhile.
    const std::string path = Cut(exchange.path, kPathMax);
    switch (exchange.kind) {
    case TQopExchangeKind::Ping:
        (void)SendPing(false);
        break;
    case TQopExchangeKind::ReadQODRecords:
        SendReadQOD(path, TQopFlag::Records);
        break;
    case TQopExchangeKind::ReadQODValues:
        SendReadQOD(path, 0);
        break;
    case TQopExchangeKind::ReadQODChildren:
        SendReadQOD(path, TQopFlag::Shallow);
        break;
    case TQopExchangeKind::ReadValue:
        SendReadValue(path);
        break;
    case TQopExchangeKind::WriteQOD:
        SendWriteQOD(path, exchange.node, TQopFlag::Replace);
        break;
    case TQopExchangeKind::WriteValue:
        SendWriteValue(path, exchange.node);
        break;
    case TQopExchangeKind::Edite:
        SendEdite(exchange.byte, exchange.argument, exchange.name, path);
        break;
    case TQopExchangeKind::Agent:
        SendAgent(exchange.byte, path, exchange.buffer);
        break;
    default:
        break;
    }
    // Marks the request as taken, also after an unknown kind, so that it does not run a second
    // time.
    exchange.kind = TQopExchangeKind::Idle;
}

void TSocketQOPExplore::OnAgentRequest(std::string_view /*path*/, std::uint8_t sequence)
{
    SendStatus(sequence, TQopStatus::NotPermiss);
}

void TSocketQOPExplore::OnAgentReply(std::string_view path)
{
    TQopExchange& exchange = Exchange();
    exchange.byte = 2;
    exchange.path = Cut(path, 255);
    exchange.buffer = &SessionBuffer();
    NotifyUser(TQopExchangeKind::AgentReply);
    exchange.buffer = nullptr;
    // After the notification, so that the listener still sees the reply before the session is free
    // for another request.
    BackToIdle();
}

void TSocketQOPExplore::OnStatus(std::uint8_t status)
{
    DeliverPushStatus(status);
    // Any refusal here leads to a Ping with the login and is not reported to the listener. Other
    // statuses are passed on, Ok included.
    if (status == TQopStatus::NotPermiss) {
        (void)SendPing(true);
        return;
    }
    TQopExchange& exchange = Exchange();
    exchange.byte = status;
    exchange.path.clear();
    exchange.buffer = nullptr;
    NotifyUser(TQopExchangeKind::Status);
}

// ---- registration -------------------------------------------------------------------------------------------

bool RegisterQopProtocols(TProtocolRegistry& registry)
{
    // Kept in two variables so that the second protocol is registered even when the first one
    // fails.
    const bool plain = registry.Register(TProtocolClassOf<kProtocolQOP, TMessagerieQOP, TSocketQOP>::Instance());
    const bool explore = registry.Register(
        TProtocolClassOf<kProtocolQOPExplore, TMessagerieQOPExplore, TSocketQOPExplore>::Instance());
    return plain && explore;
}

void RegisterQopClasses(TNodClassRegistry& registry)
{
    // TNodQOPAgent has no class code: no saved tree names it, so it is never registered.
    RegisterQOPExportClasses(registry);
    RegisterQOPImportClasses(registry);
    RegisterRemoteUnitClasses(registry);
}
