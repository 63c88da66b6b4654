/*
 * Exchanges checked text lines with a remote unit over one channel, as client or as server. The
 * handler cuts lines out of the received bytes and routes them to a session. A client session
 * steps through its states: its items queue requests, the head of the queue is sent, and the
 * answer goes back to the item that asked. A server session offers each command to its items
 * instead. Client sessions sharing a channel take turns through the handler's line holder, taken
 * before a send and released after the answer or the time-out.
 */
#include "trsii/Mess_TRSII.h"

#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLBuffer.h"
#include "kernel/Hard.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/TrsII_BrantBuild.h"
#include "trsii/TrsII_Etat.h"
#include "trsii/TrsII_Jrnl.h"
#include "trsii/TrsII_Serveur.h"
#include "trsii/TrsII_Start.h"
#include "trsii/TrsII_Trace.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint8_t kQuote = 34;
constexpr std::uint8_t kStar = 42;
constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::size_t kTraceMax = 255;

// Texts of the connection page's rows.
constexpr std::int32_t kTextProtocolMode = 2970001; // "Protocol Mode"
constexpr std::int32_t kTextEvenParity = 2970301; // "Even Parity"
constexpr std::int32_t kTextSysAcces = 2970601; // "Rights of user SYSTEM"
constexpr std::int32_t kTextWaitDelay = 2970901; // "Max. waiting. beginning of answer (S)"
constexpr std::int32_t kTextCycle = 2971201; // "Cycle du relevé (s)"
constexpr std::int32_t kTextLogCycle = 2971501; // "Log"
constexpr std::int32_t kTextStatusCycle = 2971801; // "Status"
constexpr std::int32_t kTextHistoricalCycle = 39000; // "Historical"

struct TStatusRow {
    std::uint8_t code;
    std::string_view body;
};
// Searched from the top by TrsIIReply. The End and Fin codes share the number 001 and differ only
// in their text.
constexpr std::array<TStatusRow, 8> kReplies { {
    { TTrsIICode::Ok, "STATUT\t000\tOk" },
    { TTrsIICode::End, "STATUT\t001\tEnd" },
    { TTrsIICode::Fin, "STATUT\t001\tFIN" },
    { TTrsIICode::Command, "STATUT\t131\tErr.Cmd" },
    { TTrsIICode::Refused, "STATUT\t132\tErr.Acces" },
    { TTrsIICode::Parameter, "STATUT\t133\tErr.Parameter" },
    { TTrsIICode::Busy, "STATUT\t005\tBusy" },
    { TTrsIICode::Token, "STATUT\t146\tToken Incorrect" },
} };

// In the order of the state values, which start at 1; a state added in the enumeration needs its
// name at the same rank here.
constexpr std::array<std::string_view, 6> kStateNames {
    "Connect",
    "Start",
    "Run Items",
    "Wait Answer",
    "End Of Tries",
    "Serve",
};

bool IsServerKind(TCnxKind kind)
{
    return kind == TCnxKind::MultiServer || kind == TCnxKind::MonoServer || kind == TCnxKind::Accepted;
}

TNodConnexion* ConnexionOf(const TNetSocket& socket)
{
    return socket.Owner() != nullptr ? socket.Owner()->As<TNodConnexion>() : nullptr;
}

std::string StationIdentity() { return TrsIIStationIdentity(); }

// "ACCES" TAB password ...: the password and the rest of its line (its check character tells something of
// the password's bytes) never reach a trace.
std::string MaskAcces(std::string_view text, std::string_view secret)
{
    // The search runs on an upper-case copy, so a command typed in small letters is found too, and
    // its offset is used on the original text. "ACCES" TAB "abc" TAB "K" CR becomes "ACCES" TAB
    // "****" CR; without CR or ETX, everything to the end is masked.
    std::string masked(text);
    const std::size_t at = StrUpper(masked).find("ACCES\t");
    if (at != std::string::npos) {
        const std::size_t from = at + 6;
        std::size_t to = masked.find_first_of("\r\x03", from);
        if (to == std::string::npos) to = masked.size();
        masked.replace(from, to - from, "****");
    }
    // The second pass looks for the password itself, which may stand outside an "ACCES" line.
    return NetMaskSecrets(masked, secret);
}

} // namespace

// ---- wire helpers -------------------------------------------------------------------------------------

std::string TrsIIStationIdentity()
{
    // An empty identity is a normal result, and TrsIITakeAddress then skips its comparison with
    // the station's name.
    THard* hard = HardPlatform();
    return hard != nullptr ? hard->ReadString("SYSTEM", "IDENTITY", "") : std::string();
}

std::uint8_t TrsIIAnswerCode(std::string_view statusField)
{
    const std::string field = StrTrim(statusField);
    const std::int32_t number = StrToIntS(field);
    // Zero counts as success only when written "000"; another field that converts to 0, such as
    // "0", is Unknown and not Ok.
    if (number == 0 && field != "000") return TTrsIICode::Unknown;
    switch (number) {
    case 0:
    case 4:
        return TTrsIICode::Ok;
    case 1:
        return TTrsIICode::End;
    case 2:
        return TTrsIICode::Busy;
    case 5:
        return TTrsIICode::Status005;
    case 128:
        return TTrsIICode::Status128;
    case 129:
    case 136:
        return TTrsIICode::Syntax;
    case 130:
        return TTrsIICode::Status130;
    case 131:
        return TTrsIICode::Command;
    case 132:
    // 135 is treated like 132, so both make AnswerReceived send the password again.
    case 135:
        return TTrsIICode::Refused;
    case 133:
        return TTrsIICode::Parameter;
    case 134:
        return TTrsIICode::Status134;
    case 141:
        return TTrsIICode::Status141;
    case 146:
        return TTrsIICode::Token;
    default:
        if ((number >= 137 && number <= 140) || (number >= 142 && number <= 145)) return TTrsIICode::Status137;
        return TTrsIICode::Unknown;
    }
}

// A code without a row in the table, Syntax among them, is answered as 129.
std::string TrsIIReply(std::uint8_t code)
{
    for (const TStatusRow& row : kReplies)
        if (row.code == code) return std::string(row.body);
    return "STATUT\t129\tErr.Syntax";
}

std::vector<std::string> TrsIIFields(std::string_view line)
{
    std::vector<std::string> fields;
    // Only one closing TAB is dropped, the one that the line check leaves behind. "A" TAB TAB "B"
    // TAB gives three fields, the middle one empty.
    if (!line.empty() && line.back() == '\t') line.remove_suffix(1);
    if (line.empty()) return fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    return fields;
}

// Cuts the address field off the line and returns it without quotes; when the first field is no
// address, the line stays whole and the result is empty. A quoted field or one starting with a
// star always counts. A bare one counts when it is a beginning of the station's identity, in any
// case: with identity "MAIN01", a line starting "main" TAB is addressed to it.
std::string TrsIITakeAddress(std::string& line, std::string_view identity)
{
    const std::size_t tab = line.find('\t');
    const std::string first = line.substr(0, tab);
    bool take = !first.empty() && (first[0] == kQuote || first[0] == kStar);
    if (!take && !identity.empty() && !first.empty() && first.size() <= identity.size())
        take = StrSameText(first, identity.substr(0, first.size()));
    if (!take) return {};
    line.erase(0, tab == std::string::npos ? line.size() : tab + 1);
    std::string address;
    for (const char c : first)
        if (c != '"') address += c;
    return address;
}

std::string_view TrsIIStateName(TTrsIIState state)
{
    // A state value of 0 wraps round to a huge index here and falls into the "?" case like any
    // value past the table.
    const auto index = static_cast<std::size_t>(state) - 1;
    return index < kStateNames.size() ? kStateNames[index] : std::string_view("?");
}

// ---- items --------------------------------------------------------------------------------------------

TTrsIIItem::TTrsIIItem(TSocketTrsII& session, std::int32_t kind)
    : m_session(session)
    , m_kind(kind)
{ }

TNodConnexion* TTrsIIItem::Connexion() const { return ConnexionOf(m_session); }

TNodRessIESite* TTrsIIItem::Site() const { return m_session.Site(); }

// The trace is written before the queueing, so it also shows a request that Enqueue drops because
// the queue is full.
void TTrsIIItem::Request(std::int32_t parameter, bool front)
{
    m_session.TraceText(TTraceKind::Event, m_session.Address() + "=>" + DescribeRequest(parameter));
    m_session.Enqueue(this, parameter, front);
}

void TTrsIIItem::RemoveRequests()
{
    // Positions count from 1 and the walk goes backwards, so that a removal does not shift entries
    // still to be looked at.
    for (std::size_t position = m_session.QueueLength(); position >= 1; --position)
        if (m_session.m_queue[position - 1].item == this) m_session.RemoveRequest(position);
}

// The wake text also sets the delay before the next action, so the session runs its items at once
// but sends its next request only after that delay.
void TTrsIIItem::Wake(int n)
{
    m_session.SendWake(n);
    m_session.Enter(TTrsIIState::RunItems);
}

bool TTrsIIItem::SiteKindIs(std::uint8_t kind) const
{
    TNodRessIESite* site = Site();
    auto* tele = site != nullptr ? site->As<TNodRessIESiteTele>() : nullptr;
    return tele != nullptr && tele->PeerKind() == kind;
}

// Compares only the number after the last dot of the peer's reference, or the whole reference when
// it has no dot: "3.2.17" satisfies 17 and fails 18. Another kind of peer or site answers false
// for every number.
bool TTrsIIItem::SiteVersionAtLeast(std::int32_t n) const
{
    TNodRessIESite* site = Site();
    auto* qorNet = site != nullptr ? site->As<TNodRessIESiteQN>() : nullptr;
    if (qorNet == nullptr || qorNet->PeerKind() != TQNPeer::Mardo) return false;
    const std::string& reference = qorNet->Reference();
    const std::size_t dot = reference.rfind('.');
    const std::string last = dot == std::string::npos ? reference : reference.substr(dot + 1);
    return StrToIntS(StrTrim(last)) >= n;
}

void TTrsIIItem::SetKindState(std::size_t k, std::uint8_t s)
{
    // A kind at 0 was not chosen in the site's record flags and stays off whatever an item sets.
    if (m_session.ExchangeKind(k) == 0) return;
    m_session.SetExchangeKind(k, s);
    // Starting or restarting the kind gives it a fresh count of failures.
    if (s == 1 || s == 2) m_failures = 0;
}

// State 4 is "finished", and an active state from 1 to 3 is forced to it once the item has failed
// too often, which also starts the retry delay.
bool TTrsIIItem::KindFinished(std::size_t k)
{
    const std::uint8_t state = m_session.ExchangeKind(k);
    if (m_failures >= TSocketTrsII::kItemFailuresMax && state >= 1 && state <= 3) {
        m_session.SetExchangeKind(k, 4);
        TimerSet(m_retry, kRetryDelay);
    }
    // Read before the restart below, so the caller sees "finished" once even when the kind goes
    // back to 1 in the same call.
    const bool finished = m_session.ExchangeKind(k) == 4;
    // A session that stays (no tele action, no call to end) takes the kind up again once its retry time is
    // over; the answer of this call stays "finished".
    if (finished && !m_session.DialUp() && TimerExpired(m_retry)) {
        m_session.SetExchangeKind(k, 1);
        m_failures = 0;
    }
    return finished;
}

TNodRessImportExport* TTrsIIItem::NextVariable() { return m_session.NextVariable(); }

bool TTrsIIItem::HasRequest() const
{
    return std::any_of(m_session.m_queue.begin(), m_session.m_queue.end(),
        [this](const TSocketTrsII::TEntry& entry) { return entry.item == this; });
}

std::string TItemPSW::DescribeRequest(std::int32_t /*parameter*/) const { return "ACCES"; }

// Queued at the front so that the password goes out before the requests already waiting.
// AnswerReceived calls this again after a refusal, which sends it once more.
void TItemPSW::Lifecycle(TTrsIILife kind)
{
    if (kind == TTrsIILife::Start) Request(0, true);
}

void TItemPSW::BuildRequest(std::int32_t& /*parameter*/, TBuffer& buffer, std::int32_t& /*flag*/)
{
    TNodRessIESite* site = Site();
    auto* tele = site != nullptr ? site->As<TNodRessIESiteTele>() : nullptr;
    // The buffer stays empty, and NextRequest then drops the request without sending anything.
    if (tele == nullptr) return;
    buffer.AddStr("ACCES");
    buffer.AddTabStr(tele->Password());
}

// A refusal leaves the item alive, so that AnswerReceived can find it and start it again. Silence
// keeps the request for another try. Any other answer ends the item, which DeliverAnswer then
// frees.
void TItemPSW::Answer(
    std::string_view /*text*/, std::int32_t& /*parameter*/, bool& keep, std::uint8_t& code, std::string_view /*line*/)
{
    if (code == TTrsIICode::Refused) {
        if (TNodConnexion* connection = Connexion()) connection->SetError(TStatus::Refused);
        return;
    }
    if (code == TTrsIICode::NoAnswer) {
        keep = true;
        return;
    }
    SetDone();
}

// ---- session ------------------------------------------------------------------------------------------

TSocketTrsII::TSocketTrsII(const ConnParams& params)
    : TSocketMono(params)
{ }

// The queue holds bare pointers to items and the items hold a reference to the session, so the
// queue goes first and the items follow while the session is still whole.
TSocketTrsII::~TSocketTrsII()
{
    LeaveSite();
    m_queue.clear();
    m_items.clear();
}

TMessagerieTrsII* TSocketTrsII::Trs() const { return static_cast<TMessagerieTrsII*>(Handler()); }

void TSocketTrsII::AdoptSite(TNodRessIESite* site)
{
    if (site == m_site) return;
    LeaveSite();
    if (site == nullptr) return;
    // The site is not owned and may go away first. Its end of the subscription clears the pointer,
    // which every user of m_site tests for nil.
    m_siteWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& node, TNodReason reason) {
        if (reason == TNodReason::Unsubscribed && &node == m_site) m_site = nullptr;
    });
    if (!site->Subscribe(*m_siteWatch)) {
        m_siteWatch.reset();
        return;
    }
    // Set only once the subscription holds, so the session has no site pointer that nobody would
    // clear.
    m_site = site;
}

void TSocketTrsII::LeaveSite()
{
    if (m_site != nullptr && m_siteWatch != nullptr) {
        TNodRessIESite* site = m_site;
        // Cleared before unsubscribing, so that the callback made by the call below no longer
        // matches. The subscriber is destroyed last, after the site has let go of it.
        m_site = nullptr;
        site->Unsubscribe(*m_siteWatch);
    }
    m_site = nullptr;
    m_siteWatch.reset();
}

void TSocketTrsII::SetAddress(std::string_view address) { m_address = std::string(address.substr(0, kAddressMax)); }

std::string TSocketTrsII::Secret() const
{
    auto* tele = m_site != nullptr ? m_site->As<TNodRessIESiteTele>() : nullptr;
    return tele != nullptr ? tele->Password() : std::string();
}

// The masking is skipped when monitoring is off, which spares the work on each line; with it on,
// every text given here is masked before it is written.
void TSocketTrsII::TraceText(TTraceKind kind, std::string_view text)
{
    if (!NetMonitoringOn()) return;
    Trace(kind, MaskAcces(text.substr(0, kTraceMax), Secret()));
}

void TSocketTrsII::Init()
{
    if (TNod* linked = FindLinked(TNodRessIESite::StaticClass(), 0)) AdoptSite(linked->As<TNodRessIESite>());
    m_active = true;
    // -1 means that lines carry no number; SendLine adds one only for a real number or for the
    // protocol variant that always numbers.
    m_sequence = -1;
    m_address.clear();
    TMessagerieTrsII* handler = Trs();
    handler->SetEvenParity(true);
    if (TNodConnexion* connection = ConnexionOf(*this)) {
        // A multiplexed site: every line of the session carries the site's label as its address.
        if (auto* qorNet = m_site != nullptr ? m_site->As<TNodRessIESiteQN>() : nullptr;
            qorNet != nullptr && qorNet->MultiM())
            SetAddress(qorNet->GetSiteLabel());
        handler->SetEvenParity(connection->ParityEven());
    }
    const bool first = handler->FirstSocket() == this;
    // Decides whether the session may share the channel. The first session sets the mode: with an
    // address, it makes the handler addressed and later addressed sessions join; without one, it
    // stays alone. A session that does not fit the mode is marked inactive and closed at its next
    // tick.
    if (!m_address.empty()) {
        if (handler->Addressed() || first)
            handler->SetAddressed(true);
        else
            m_active = false;
    } else if (handler->Addressed() || !first) {
        m_active = false;
    }
    if (!m_active) return;
    m_pending = false;
    m_failures = 0;
    m_queue.clear();
    TimerSet(m_nextAction, 0);
    TimerSet(m_idle, kClientIdle);
    m_started = false;
    m_state = TTrsIIState::Connect;
    m_items.clear();
    m_work.Clear();
}

void TSocketTrsII::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        Init();
        return;
    case TTeleEvent::Tick:
        if (!m_active) {
            Close(TStatus::End);
            return;
        }
        // The connection may end the session during this notification, hence the test before the
        // step.
        NotifyConnexion(TSocketEvent::DataRequest);
        if (IsClosed()) return;
        Step();
        return;
    case TTeleEvent::Closing:
        // The line goes back first, which may step the next session at once. The items hear of the
        // closing while the queue and their neighbours still exist.
        if (TMessagerieTrsII* handler = Trs()) handler->ReleaseLine(*this);
        TickItems(TTrsIILife::Closing);
        m_queue.clear();
        m_pending = false;
        m_items.clear();
        return;
    }
}

// The site is told before LeaveSite clears the pointer, and the guard makes a second call do
// nothing.
void TSocketTrsII::Close(TStatus reason)
{
    if (IsClosed()) return;
    if (m_site != nullptr) m_site->SetDisconnected();
    LeaveSite();
    if (TMessagerieTrsII* handler = Trs()) handler->Forget(*this);
    TSocketMono::Close(reason);
}

void TSocketTrsII::Enter(TTrsIIState state)
{
    if (state == m_state) return;
    if (NetMonitoringOn())
        TraceText(TTraceKind::Event,
            std::string("State ").append(TrsIIStateName(m_state)).append(" -> ").append(TrsIIStateName(state)));
    m_state = state;
}

// The connection's delay counts from 1 second up and is capped at kWaitMax; a missing or zero
// delay gives the default.
std::int32_t TSocketTrsII::AnswerTimeout() const
{
    const TNodConnexion* connection = ConnexionOf(*this);
    const std::int32_t wait = connection != nullptr ? connection->WaitDelay() : 0;
    if (wait < 1) return kDefaultWait;
    return std::min(wait, kWaitMax);
}

void TSocketTrsII::Step()
{
    TMessagerieTrsII* handler = Trs();
    switch (m_state) {
    case TTrsIIState::Connect:
        FreeAllItems();
        // The state stays at Connect while another session has the line, and the test is made
        // again at each tick.
        if (handler->LineHeldByOther(*this)) return;
        m_queue.clear();
        m_pending = false;
        m_failures = 0;
        m_work.Clear();
        // Set before SendWake, which replaces it with the wake delay: a client waits that long in
        // the Start state, while a server goes on at its next tick.
        TimerSet(m_nextAction, 0);
        Enter(TTrsIIState::Start);
        if (!handler->IsServer()) SendWake(6);
        return;
    case TTrsIIState::Start:
        if (!TimerExpired(m_nextAction)) return;
        if (handler->IsServer()) {
            StartServing();
            return;
        }
        AddItem(std::make_unique<TItemStart>(*this));
        // Entered before the start item runs, since a wake asked by an item also ends in this
        // state.
        Enter(TTrsIIState::RunItems);
        TickItems(TTrsIILife::Start);
        return;
    case TTrsIIState::RunItems:
        TickItems(TTrsIILife::Step);
        // An item may have closed the session or changed its state, and the rest of this step
        // holds only for RunItems.
        if (IsClosed() || m_state != TTrsIIState::RunItems) return;
        if (!TimerExpired(m_nextAction) || handler->LineHeldByOther(*this)) return;
        m_work.Clear();
        // Too many failures in a row end the session, one tick later and through its own state. A
        // normal answer sets the count back to 0.
        if (m_failures >= kTriesMax) {
            m_queue.clear();
            m_pending = false;
            m_failures = 0;
            Enter(TTrsIIState::EndOfTries);
            return;
        }
        // With nothing queued, the items get a second call to bring a request. A queue that is not
        // empty restarts the idle time, so the time runs out only over a period without requests.
        if (m_queue.empty())
            TickItems(TTrsIILife::Step);
        else
            TimerSet(m_idle, kClientIdle);
        if (IsClosed()) return;
        if (TimerExpired(m_idle)) {
            CloseIdle();
            return;
        }
        if (NextRequest()) {
            // Taken before the send, so that no other session on the channel can put its request
            // between this one and its answer.
            handler->TakeLine(*this);
            if (handler->SendRequest(*this, m_work, AnswerTimeout()))
                Enter(TTrsIIState::WaitAnswer);
            else
                handler->ReleaseLine(*this);
            return;
        }
        // The last item has finished and nothing is left to ask: the session ends at once and does
        // not wait for the idle time.
        if (m_items.empty()) {
            handler->ReleaseLine(*this);
            CloseIdle();
        }
        return;
    case TTrsIIState::WaitAnswer:
        TickItems(TTrsIILife::Step);
        if (IsClosed() || m_state != TTrsIIState::WaitAnswer) return;
        if (!handler->AnswerTimeUp()) return;
        TimerSet(m_nextAction, 0);
        TraceText(TTraceKind::Error, "Rx " + StatusText(TStatus::TimeOut));
        // The silence counts once for the session, and the item is told so that it can decide on a
        // retry. The head request is kept by default and goes out again from RunItems.
        if (m_pending) {
            ++m_failures;
            DeliverAnswer("", "", true, TTrsIICode::NoAnswer);
        }
        handler->ReleaseLine(*this);
        Enter(TTrsIIState::RunItems);
        m_work.Clear();
        return;
    case TTrsIIState::EndOfTries:
        handler->ReleaseLine(*this);
        Close(TStatus::EndTenta);
        return;
    case TTrsIIState::Serve:
        // The time starts again at each command served, so only a client that has gone quiet is
        // dropped.
        if (TimerExpired(m_serverIdle)) {
            Close(TStatus::TimeOut);
            return;
        }
        TickItems(TTrsIILife::Step);
        return;
    }
}

void TSocketTrsII::CloseIdle() { Close(TStatus::End); }

void TSocketTrsII::TickItems(TTrsIILife kind)
{
    // An item may add items or end the session: walk by index, stop once closed.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (kind != TTrsIILife::Closing && IsClosed()) return;
        m_items[i]->Lifecycle(kind);
    }
    // Finished items are freed after the walk and never from inside their own call. The bound is
    // tested again because freeing one item can shorten the list.
    if (kind != TTrsIILife::Closing)
        for (std::size_t i = m_items.size(); i-- > 0;)
            if (i < m_items.size() && m_items[i]->Done()) FreeItem(*m_items[i]);
}

// The item is told first and its requests are removed after, so that one queued during its closing
// goes too; no queue entry may point to a freed item.
void TSocketTrsII::FreeItem(TTrsIIItem& item)
{
    item.Lifecycle(TTrsIILife::Closing);
    item.RemoveRequests();
    std::erase_if(m_items, [&](const std::unique_ptr<TTrsIIItem>& held) { return held.get() == &item; });
}

// Runs until the list is empty, so an item added while another one closes is freed as well.
void TSocketTrsII::FreeAllItems()
{
    while (!m_items.empty()) FreeItem(*m_items.back());
    m_queue.clear();
    m_pending = false;
}

void TSocketTrsII::Enqueue(TTrsIIItem* item, std::int32_t parameter, bool front)
{
    // A full queue drops the new request without telling the item.
    if (m_queue.size() >= kQueueMax) return;
    const TEntry entry { item, parameter };
    if (!front) {
        m_queue.push_back(entry);
        // The queue was empty, so no request can be waiting for its answer.
        if (m_queue.size() == 1) m_pending = false;
        return;
    }
    // The head is the request being answered and must stay first, or DeliverAnswer would give the
    // answer to the wrong item. With A sent and B waiting, a front request C gives A, C, B; with
    // nothing sent, it gives C, A, B.
    const std::size_t at = m_pending && !m_queue.empty() ? 1 : 0;
    m_queue.insert(m_queue.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

void TSocketTrsII::RemoveRequest(std::size_t position)
{
    if (position < 1 || position > m_queue.size()) return;
    // Without its head the queue waits for no answer, and one that still arrives is not given to
    // the next request.
    if (position == 1) m_pending = false;
    m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(position - 1));
}

// Builds the head request into m_work and returns true when there is something to send. The entry
// stays at the head until its answer. An item that leaves the buffer empty or sets the flag to 0
// or less has nothing to ask, and its entry is dropped.
bool TSocketTrsII::NextRequest()
{
    if (m_pending || m_queue.empty()) return false;
    bool sent = false;
    TTrsIIItem* item = m_queue.front().item;
    if (item == nullptr) {
        RemoveRequest(1);
    } else {
        std::int32_t flag = 1;
        m_work.Clear();
        // The parameter is passed from the queue entry itself, so a change made by the item is
        // kept for the next try.
        item->BuildRequest(m_queue.front().parameter, m_work, flag);
        if (!m_work.IsEmpty() && flag > 0) {
            m_pending = true;
            sent = true;
        } else {
            m_work.Clear();
            RemoveRequest(1);
        }
    }
    // An item may find out while building that it is finished; it is freed here unless its request
    // has just been made ready.
    if (!m_queue.empty() && m_queue.front().item != nullptr && m_queue.front().item->Done() && !m_pending)
        FreeItem(*m_queue.front().item);
    return sent;
}

void TSocketTrsII::DeliverAnswer(std::string_view text, std::string_view line, bool keep, std::uint8_t code)
{
    if (!m_pending || m_queue.empty()) return;
    TEntry& head = m_queue.front();
    TTrsIIItem* item = head.item;
    if (item == nullptr) {
        RemoveRequest(1);
        return;
    }
    // Error codes count against the item. At the limit, it is already told that the request will
    // not be kept.
    if (code >= TTrsIICode::Status128) {
        ++item->m_failures;
        if (item->m_failures >= kItemFailuresMax) keep = false;
    }
    // Copied, because the item may change the queue during Answer and leave the reference to the
    // head invalid.
    std::int32_t parameter = head.parameter;
    item->Answer(text, parameter, keep, code, line);
    if (IsClosed()) return;
    // The third failure drops the request whatever the item would keep: a unit that never answers, or
    // answers only errors, cannot hold the queue.
    if (item->m_failures >= kItemFailuresMax && code >= TTrsIICode::Status128) keep = false;
    // Cleared only after Answer: until then, a request that the item adds at the front lands
    // behind the head and not before it.
    m_pending = false;
    // The item may have changed the queue (a request at the front, its own requests removed).
    if (!m_queue.empty() && m_queue.front().item == item) m_queue.front().parameter = parameter;
    if (item->Done()) {
        FreeItem(*item);
    } else if (!keep && !m_queue.empty() && m_queue.front().item == item) {
        RemoveRequest(1);
    }
}

// Returns false when the session has closed, and the caller must then leave it alone. The failure
// count is shared with the time-outs.
bool TSocketTrsII::AnswerReceived(std::string_view text, std::uint8_t code, std::string_view line)
{
    DeliverAnswer(text, line, false, code);
    if (IsClosed()) return false;
    switch (code) {
    case TTrsIICode::Status130:
        ++m_failures;
        return true;
    case TTrsIICode::Refused:
        ++m_failures;
        // Below the limit, a refusal sends the password again, with a new item when the first one
        // has been freed. At the limit, the line is released and the session closes.
        if (m_failures < kRefusalsMax) {
            TItemPSW* password = FindItem<TItemPSW>();
            if (password == nullptr) password = &AddItem(std::make_unique<TItemPSW>(*this));
            password->Lifecycle(TTrsIILife::Start);
            return true;
        }
        Trs()->ReleaseLine(*this);
        Close(TStatus::Refused);
        return false;
    default:
        m_failures = 0;
        if (m_site != nullptr) m_site->OnExchange();
        return true;
    }
}

void TSocketTrsII::HandleLine(std::string line)
{
    TMessagerieTrsII* handler = Trs();
    const bool server = handler->IsServer();
    if (!line.empty() && line[0] == '#') {
        const std::size_t tab = line.find('\t');
        // The number stands between the "#" and the first TAB: "#00012" gives 12.
        std::int32_t number = StrToIntS(line.substr(1, tab == std::string::npos ? std::string::npos : tab - 1));
        if (number < 0) number = -1;
        // A client takes only the number it sent last. A late answer to an earlier request is
        // dropped here, and the session goes on waiting for its own until the time-out.
        if (!server && number != m_sequence) {
            char text[64];
            std::snprintf(text, sizeof text, "Rx ID #%05d<>#%05d", static_cast<int>(number),
                static_cast<int>(m_sequence < 0 ? 0 : m_sequence));
            TraceText(TTraceKind::Error, text);
            return;
        }
        // A server keeps the client's number, and SendLine puts the same one on the reply.
        m_sequence = number;
        line.erase(0, tab == std::string::npos ? line.size() : tab + 1);
    } else {
        m_sequence = -1;
    }
    const std::vector<std::string> fields = TrsIIFields(line);
    const std::string first = fields.empty() ? std::string() : fields[0];
    std::uint8_t code = TTrsIICode::Data;
    std::string text = first;
    if (StrSameText(first, "STATUT")) {
        code = TrsIIAnswerCode(fields.size() > 1 ? fields[1] : std::string_view());
        text.clear();
    } else if (!m_pending && !server) {
        code = TTrsIICode::NoAnswer;
    }
    if (server) {
        // A server does not answer status lines.
        if (code == TTrsIICode::Data) ServeLine(first, line);
        return;
    }
    if (code != TTrsIICode::NoAnswer && !AnswerReceived(text, code, line)) return;
    if (IsClosed()) return;
    // Relies on the order of the states: Connect and Start come before RunItems and are left to
    // finish on their own.
    if (static_cast<int>(m_state) >= static_cast<int>(TTrsIIState::RunItems)) {
        TimerSet(m_nextAction, 0);
        Enter(TTrsIIState::RunItems);
    }
    handler->ReleaseLine(*this);
}

void TSocketTrsII::StartServing()
{
    // The commands a remote client may ask are served by the server item; a command it does not know is
    // answered "Err.Parameter".
    FreeAllItems();
    m_queue.clear();
    m_pending = false;
    m_work.Clear();
    TimerSet(m_serverIdle, kServerIdle);
    AddItem(std::make_unique<TItemTrsIIServeur>(*this));
    Enter(TTrsIIState::Serve);
    TickItems(TTrsIILife::Start);
}

void TSocketTrsII::ServeLine(std::string_view command, std::string_view line)
{
    // A client that asks at once, before the session's first steps: it is served all the same.
    if (m_state != TTrsIIState::Serve) StartServing();
    if (IsClosed()) return;
    if (m_site != nullptr) m_site->OnExchange();
    m_work.Clear();
    bool served = false;
    // The first item that knows the command ends the search. One that serves it with an empty
    // buffer gets the same error reply as an unknown command.
    for (std::size_t i = 0; i < m_items.size() && !served; ++i)
        served = m_items[i]->ServeCommand(command, m_work, line);
    if (!served || m_work.IsEmpty()) {
        m_work.Clear();
        m_work.AddStr(TrsIIReply(TTrsIICode::Parameter));
    }
    TimerSet(m_serverIdle, kServerIdle);
    (void)Trs()->SendLine(*this, m_work);
    m_work.Clear();
}

// Sends the bytes as they are, without address, number or check character, as the wake text needs.
TStatus TSocketTrsII::SendText(std::string_view text)
{
    TBuffer buffer;
    buffer.AddStr(text);
    return Trs()->SendRaw(buffer, this);
}

void TSocketTrsII::SendWake(int n)
{
    char text[16];
    // Four spaces, ETX, ESC, "W" and two digits, so 6 gives "W06"; the remainder keeps larger
    // numbers within two digits.
    std::snprintf(text, sizeof text, "    \x03\x1bW%02d", n % 100);
    (void)SendText(text);
    // No request leaves before the delay is over.
    TimerSet(m_nextAction, kWakeDelay);
}

void TSocketTrsII::LoadExchangeKinds()
{
    // Starts from all off, so a site without record flags exchanges nothing. A chosen kind starts
    // at 1.
    m_kinds.fill(0);
    auto* tele = m_site != nullptr ? m_site->As<TNodRessIESiteTele>() : nullptr;
    if (tele == nullptr) return;
    const TIERecordFlags flags = tele->RecordFlags();
    for (std::size_t i = 0; i < m_kinds.size(); ++i) m_kinds[i] = flags.bits[i] ? 1 : 0;
}

// Can be called again at any time, since a kind that already has its item gets no second one. The
// order of creation is also the order in which TickItems runs them.
void TSocketTrsII::CreateExchangeItems()
{
    LoadExchangeKinds();
    if (m_kinds[7] != 0 && FindItem<TItemBuildBrant>() == nullptr) AddItem(std::make_unique<TItemBuildBrant>(*this));
    if (m_kinds[4] != 0 && FindItem<TItemEtat>() == nullptr) AddItem(std::make_unique<TItemEtat>(*this));
    if (m_kinds[0] != 0 && FindItem<TItemJrnl>() == nullptr) AddItem(std::make_unique<TItemJrnl>(*this));
    if (m_kinds[2] != 0 && FindItem<TItemTrace>() == nullptr) AddItem(std::make_unique<TItemTrace>(*this));
}

// Goes round the site's variables so that one that is always pending cannot hold back the others.
// The place is kept as a path, because the variable may be deleted between two calls. With A, B, C
// and the path of B, only C is tested; if it has nothing pending, the result is nil and the next
// call starts from A.
TNodRessImportExport* TSocketTrsII::NextVariable()
{
    if (m_site == nullptr) {
        m_resumePath.clear();
        return nullptr;
    }
    // Past the variable of the resume path when it is still there, else from the first.
    bool passed = m_resumePath.empty();
    if (!passed) {
        bool present = false;
        m_site->ForEachVariable([&](TNodRessImportExport& variable) {
            if (!present && variable.GetRootPath() == m_resumePath) present = true;
        });
        // The variable of the path is gone, so the search starts again from the first.
        passed = !present;
    }
    TNodRessImportExport* found = nullptr;
    m_site->ForEachVariable([&](TNodRessImportExport& variable) {
        // The walk cannot be stopped, so the remaining variables are passed over once one is
        // found.
        if (found != nullptr) return;
        if (!passed) {
            passed = variable.GetRootPath() == m_resumePath;
            return;
        }
        std::uint16_t seq = 0;
        if (variable.ExportPending() || variable.ImportPending(seq)) found = &variable;
    });
    m_resumePath = found != nullptr ? found->GetRootPath() : std::string();
    return found;
}

bool TSocketTrsII::DialUp() const
{
    const TCv* channel = Channel();
    return channel != nullptr && (channel->Flags() & kCvFlagDialUp) != 0;
}

bool TSocketTrsII::DialUpNetOption() const
{
    const TCv* channel = Channel();
    // DialUp is tested first and is true only with a channel, which makes the second use of the
    // pointer valid.
    return DialUp() && (channel->Flags() & kCvFlagNetOption) != 0;
}

// Without a connection of its own, the session reads the cycle from its site's. A missing or
// unreadable property gives 10, the same value that DeclareConnexionProps sets.
std::int32_t TSocketTrsII::ConnexionCycle(std::int32_t id) const
{
    TNod* connection = ConnexionOf(*this);
    if (connection == nullptr && m_site != nullptr) connection = m_site->ConnexionTarget();
    TNod* property = connection != nullptr ? connection->ChildById(id) : nullptr;
    if (property == nullptr || property == connection) return 10;
    QodValue value;
    return property->GetValue(value) ? QodGetLong(value) : 10;
}

// ---- handler ------------------------------------------------------------------------------------------

TMessagerieTrsII::~TMessagerieTrsII() { InstallSentMask(false); }

// Nil past the end of the list, which the loops over the sessions use as their stop.
TSocketTrsII* TMessagerieTrsII::Session(std::size_t index) const
{
    return index < Sockets().size() ? static_cast<TSocketTrsII*>(Sockets()[index].get()) : nullptr;
}

void TMessagerieTrsII::InstallSentMask(bool on)
{
    TCv* channel = Channel();
    if (channel == nullptr) return;
    TNetSecretScan& scan = channel->SecretScan(TTraceKind::Sent);
    if (!on) {
        scan.shownInput = nullptr;
        return;
    }
    // A line that carries the password shows up to its command only.
    scan.shownInput = [](std::string_view bytes) -> std::size_t {
        // Works on the bytes as sent, after SendRaw has set the parity bit, so that bit is removed
        // before the search. The result is how many bytes may be shown: all of them, or those up
        // to the TAB after "ACCES".
        std::string upper;
        upper.reserve(bytes.size());
        for (const char c : bytes) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c) & 0x7F));
        const std::size_t at = upper.find("ACCES\t");
        return at == std::string::npos ? bytes.size() : at + 6;
    };
}

void TMessagerieTrsII::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Closing:
        m_relayOut.reset();
        m_relayIn.reset();
        InstallSentMask(false);
        return;
    case TTeleEvent::Opened: {
        const ConnParams& params = Params();
        if (params.ProtocolMode == 1) {
            m_server = false;
        } else if (params.ProtocolMode == 2) {
            m_server = true;
        } else {
            // With no mode set, either the channel's or the parameters' kind can make this end a
            // server, and so can a log-on text found inside "PROTSERV", such as "prot" or "SERV".
            // An empty text is ruled out first because it would be found in any string.
            const TCnxKind mode = Channel() != nullptr ? Channel()->Kind() : params.Kind;
            const std::string logOn = StrUpper(params.LogOn);
            m_server = IsServerKind(mode) || IsServerKind(params.Kind)
                || (!logOn.empty() && std::string_view("PROTSERV").find(logOn) != std::string_view::npos);
        }
        // CR until a client's own line end has been seen; a server then answers with that one.
        m_terminator = kCr;
        m_lineHolder = nullptr;
        m_addressed = false;
        InstallSentMask(true);
        return;
    }
    case TTeleEvent::Tick:
        if (State() != TRunState::Run) return;
        // A relayed line goes out before the sessions take their turn in the same tick.
        SendRelayLine();
        TickSockets();
        return;
    }
}

TStatus TMessagerieTrsII::OpenSocket(TNod* owner, const ConnParams& params)
{
    // A client session needs a connection as its owner, and a second one is accepted only after
    // the first has put the handler in addressed mode. The server role skips both tests.
    if (!m_server) {
        if (owner == nullptr || owner->As<TNodConnexion>() == nullptr) return TStatus::ErrorParam;
        if (!Sockets().empty() && !m_addressed) return TStatus::Busy;
    }
    return NewSocket(Protocol().CreateSocket(params), owner);
}

bool TMessagerieTrsII::ServesUser(const TSocketTrsII* session)
{
    const TItemTrsIIServeur* item = session != nullptr ? session->FindItem<TItemTrsIIServeur>() : nullptr;
    return item != nullptr && item->User() != nullptr;
}

TStatus TMessagerieTrsII::Receive(TBuffer& buffer)
{
    // One line per call; the calls go on while lines come out, so that none waits for the next arrival.
    for (std::size_t guard = 0; guard < kReceiveMax && !buffer.IsEmpty() && !Sockets().empty(); ++guard) {
        const std::size_t before = buffer.Size();
        (void)ReceiveLine(buffer);
        // An unchanged size means that no complete line was left to cut; the rest waits for more
        // bytes.
        if (IsClosed() || buffer.Size() == before) break;
    }
    return TStatus::Ok;
}

// Returns 0 for a line that passed its check, 1 when a server sees one meant for another station,
// and 2 when there was no valid line.
std::uint8_t TMessagerieTrsII::ReceiveLine(TBuffer& buffer)
{
    TSocketTrsII* first = Session(0);
    if (buffer.IsEmpty() || first == nullptr) return 2;
    // Compared before the cutting, so that bytes which do not yet complete a line still count as
    // arriving.
    const bool grown = buffer.Size() != m_lastSize;
    buffer.ClearBit7();
    std::uint8_t result = 2;
    std::unique_ptr<TBuffer> cut;
    bool garbage = false;
    std::uint8_t terminator = m_terminator;
    if (SplitLine(buffer, cut, garbage, TFit::Loose, terminator) && cut != nullptr) {
        m_terminator = m_server ? terminator : kCr;
        // Kept for the error trace, because CheckLine changes the cut line.
        const std::string raw = cut->ToString();
        if (cut->Size() > kLineMax) {
            first->TraceText(TTraceKind::Error, "Rx " + StatusText(TStatus::TooBig));
        } else if (!CheckLine(*cut)) {
            first->TraceText(TTraceKind::Error, "Rx " + StatusText(TStatus::CrcError) + ":" + raw);
        } else {
            std::string line = cut->ToString();
            const std::string identity = m_server ? StationIdentity() : std::string();
            const std::string address = TrsIITakeAddress(line, identity);
            result = 0;
            if (m_server) {
                first->TraceText(TTraceKind::Received, line);
                const TNodConnexion* connection = ConnexionOf(*first);
                // The address is stored on the session and goes back on its reply. A line without
                // one clears it, unless the connection has an identity of its own.
                if (!address.empty())
                    first->SetAddress(address);
                else if (connection == nullptr || connection->Params().Identity.empty())
                    first->SetAddress("");
                // A line for the star address is not executed; it is kept for the relay, and only
                // once a relay has opened its buffer. The address has been cut off, so the closing
                // TAB is dropped too and the line gets a new check character.
                if (address == "*") {
                    if (m_relayIn != nullptr && m_relayIn->Size() < kRelayMax) {
                        TBuffer framed;
                        framed.AddStr(std::string_view(line).substr(0, line.empty() ? 0 : line.size() - 1));
                        AddLineCheck(framed, TLineFeed::Without, m_terminator);
                        m_relayIn->AddByte(kCr);
                        m_relayIn->AddBuffer(&framed);
                    }
                    TimerSet(first->m_serverIdle, TSocketTrsII::kRelayIdle);
                } else if (address.empty() || StrSameText(address, identity)) {
                    first->HandleLine(line);
                } else {
                    result = 1;
                }
            } else {
                // With several sessions, the address picks one. A lone session takes lines that
                // carry its address or none. A line that matches nobody is dropped.
                TSocketTrsII* target = nullptr;
                if (m_addressed) {
                    for (std::size_t i = 0; Session(i) != nullptr && target == nullptr; ++i)
                        if (StrSameText(Session(i)->Address(), address)) target = Session(i);
                } else if (address.empty() || StrSameText(address, first->Address())) {
                    target = first;
                }
                if (target != nullptr) {
                    target->TraceText(TTraceKind::Received, line);
                    target->HandleLine(line);
                }
            }
        }
    }
    if (IsClosed()) return result;
    // Fetched again, since handling the line may have closed the session used above.
    TSocketTrsII* now = Session(0);
    if (buffer.Size() > kReceiveMax) {
        buffer.Clear();
    } else if (buffer.Size() > kStrangerReceiveMax && m_server && !ServesUser(now)) {
        // A client that has not given its "ACCES" asks in short lines: without a line end in sight, what
        // it sends is dropped rather than kept for it.
        const std::string_view waiting = buffer.View();
        if (waiting.find_first_of(std::string_view("\r\x03", 2)) == std::string_view::npos) buffer.Clear();
    }
    // Bytes that keep arriving put the deadline off, so a long answer is not cut short; the
    // separate answer limit still ends one that never finishes.
    if (grown && now != nullptr && now->Started()) SetAnswerDeadline(kArrivingDelay);
    m_lastSize = buffer.Size();
    return result;
}

TStatus TMessagerieTrsII::SendLine(TSocketTrsII& session, TBuffer& buffer)
{
    std::string prefix;
    const TCnxKind mode = Channel() != nullptr ? Channel()->Kind() : Params().Kind;
    // The quoted address tells the sites of a shared channel apart. It is left out on a MonoServer
    // channel and by a server on a Customer one.
    if (!session.Address().empty() && mode != TCnxKind::MonoServer && !(mode == TCnxKind::Customer && m_server))
        prefix = "\"" + session.Address() + "\"\t";
    if (session.Sequence() >= 0 || Plus()) {
        std::int32_t number = session.Sequence();
        // A client counts up and starts again at 0 after the maximum: none gives "#00000" and 41
        // gives "#00042". A server repeats the number it received, or uses 0 when it had none.
        if (!m_server)
            number = number < 0 || number >= TSocketTrsII::kSequenceMax ? 0 : number + 1;
        else if (number < 0)
            number = 0;
        session.SetSequence(number);
        char block[16];
        std::snprintf(block, sizeof block, "#%05d\t", static_cast<int>(number));
        prefix += block;
    }
    buffer.Seek(0);
    // Inserted before the line check is added, so that the check is made over the address and
    // number as well.
    buffer.InsertStr(prefix);
    AddLineCheck(buffer, TLineFeed::Without, m_server ? m_terminator : kCr);
    if (!m_server) {
        // The leading CR goes in after the check has been made and is no part of it.
        buffer.Seek(0);
        const std::uint8_t lead = kCr;
        buffer.Insert(&lead, 1);
    }
    const TStatus status = SendRaw(buffer, &session);
    if (status != TStatus::Wait) buffer.Clear();
    return status;
}

TStatus TMessagerieTrsII::SendRaw(TBuffer& buffer, TSocketTrsII* session)
{
    // Traced before the parity bits are set, which would make the text unreadable and hide the
    // password from the masking.
    if (session != nullptr) session->TraceText(TTraceKind::Sent, buffer.View());
    if (m_evenParity) buffer.SetEvenParity();
    return Send(buffer);
}

bool TMessagerieTrsII::SendRequest(TSocketTrsII& session, TBuffer& buffer, std::int32_t timeout)
{
    if (LineHeldByOther(session)) return false;
    const TStatus status = SendLine(session, buffer);
    // Wait counts as sent: the bytes are on their way and the answer time starts now.
    if (status != TStatus::Ok && status != TStatus::Wait) return false;
    SetAnswerDeadline(timeout);
    // Set to 0 so that the first bytes of the answer count as growth in ReceiveLine.
    m_lastSize = 0;
    // Unlike the deadline, this limit is not moved by arriving bytes.
    TimerSet(m_answerLimit, kAnswerLimit);
    return true;
}

void TMessagerieTrsII::SetAnswerDeadline(std::int32_t seconds) { TimerSet(m_answerDeadline, seconds); }

bool TMessagerieTrsII::AnswerTimeUp() const { return TimerExpired(m_answerDeadline) || TimerExpired(m_answerLimit); }

bool TMessagerieTrsII::LineHeldByOther(const TSocketTrsII& session) const
{
    return m_lineHolder != nullptr && m_lineHolder != &session;
}

void TMessagerieTrsII::TakeLine(TSocketTrsII& session)
{
    // Does nothing when the line is already held; the callers test LineHeldByOther first.
    if (m_lineHolder == nullptr) m_lineHolder = &session;
}

void TMessagerieTrsII::ReleaseLine(TSocketTrsII& session)
{
    if (m_lineHolder != &session) return;
    // Cleared before the next session is stepped, since that session may take the line within this
    // very call.
    m_lineHolder = nullptr;
    // The next session in the list gets an immediate step.
    const auto& sockets = Sockets();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (sockets[i].get() != &session) continue;
        if (sockets.size() < 2) return;
        // Wraps round the list: with three sessions, the last one hands over to the first. Only
        // this neighbour is stepped; the others find the line at their own ticks.
        TSocketTrsII* next = Session((i + 1) % sockets.size());
        if (next != nullptr && next != &session && !next->IsClosed() && next->Active()) next->Event(TTeleEvent::Tick);
        return;
    }
}

// Frees the line without stepping a neighbour, so that a closing session starts nothing. A release
// that follows finds another holder or none and returns.
void TMessagerieTrsII::Forget(TSocketTrsII& session)
{
    if (m_lineHolder == &session) m_lineHolder = nullptr;
}

void TMessagerieTrsII::QueueRelayLine(std::string_view text)
{
    if (m_relayIn == nullptr) m_relayIn = std::make_unique<TBuffer>(4096, 4096);
    // A text that would pass the cap is refused whole, so the buffer never holds part of one.
    if (m_relayIn->Size() + text.size() > kRelayMax) return;
    m_relayIn->AddStr(text);
}

// Kind 0 ends the relay, 1 hands over bytes to send and 3 does the same and then fetches what has
// arrived. The text is both input and output, so it is emptied once its bytes are stored.
void TMessagerieTrsII::RelayCallback(int kind, std::string& text)
{
    if (kind == 0) {
        m_relayOut.reset();
        m_relayIn.reset();
        text.clear();
        return;
    }
    if (kind != 1 && kind != 3) {
        text.clear();
        return;
    }
    if (m_relayOut == nullptr) m_relayOut = std::make_unique<TBuffer>(4096, 4096);
    if (m_relayOut->Size() + text.size() <= kRelayMax) m_relayOut->AddStr(text);
    text.clear();
    if (kind != 3) return;
    // The first fetch opens the buffer, from which moment ReceiveLine collects star lines, and
    // returns a wake text in place of data.
    if (m_relayIn == nullptr) {
        m_relayIn = std::make_unique<TBuffer>(4096, 4096);
        text = "     \r\x03\x1bW06";
    } else {
        // At most 255 bytes a call; the rest stays for the next fetches.
        const std::size_t n = std::min<std::size_t>(m_relayIn->Size(), 255);
        text.assign(m_relayIn->View().substr(0, n));
        m_relayIn->Delete(0, n, TFit::Loose);
    }
    if (m_evenParity) text = StrSetEvenParity(text);
}

void TMessagerieTrsII::SendRelayLine()
{
    if (m_relayOut == nullptr || m_relayOut->IsEmpty()) return;
    // The bytes may come with parity bits, which would hide the CR and spoil the check.
    m_relayOut->ClearBit7();
    std::size_t cr = 0;
    if (!m_relayOut->FindByte(kCr, 0, cr)) {
        // No line end yet: what waits stays, bounded by the relay's cap.
        if (m_relayOut->Size() > kRelayMax) m_relayOut->Clear();
        return;
    }
    // One line a tick. It leaves the buffer before it is tested, so a short or damaged line is
    // dropped and does not block those behind it.
    std::unique_ptr<TBuffer> line = m_relayOut->CutRange(0, cr + 1, TFit::Loose);
    if (line == nullptr || line->Size() < 3 || !CheckLine(*line)) return;
    // CheckLine leaves the TAB before the check character: framed again from the text.
    line->SetSize(line->Size() - 1, TFit::Loose);
    AddLineCheck(*line, TLineFeed::Without, m_terminator);
    TSocketTrsII* first = Session(0);
    (void)SendRaw(*line, first);
}

void TMessagerieTrsII::DeclareConnexionProps(TNodConnexion& connection)
{
    // Named by their store texts "JrnlCycle", "EtatCycle" and "TraceCycle".
    constexpr std::int32_t kTextNameJrnlCycle = 4918200;
    for (std::int32_t id : { TTrsIICnxProp::JrnlCycle, TTrsIICnxProp::EtatCycle, TTrsIICnxProp::TraceCycle }) {
        // The name texts lie 100 apart, one step for each id: the id after JrnlCycle gets 4918300.
        // Their order must stay that of the ids.
        const std::int32_t nameText = kTextNameJrnlCycle + 100 * (id - TTrsIICnxProp::JrnlCycle);
        if (TNod* property = connection.AddProtocolProp(id, TNodPropLong::StaticClass(), kFlagsSaved, nameText)) {
            QodValue ten;
            QodSetLong(ten, 10);
            (void)property->SetValue(ten);
        }
    }
}

void TMessagerieTrsII::WriteConnexionSection(THTMLPage& html, TNodConnexion& connection)
{
    // A result equal to the connection itself counts as "not found", here and in the rows below.
    if (TNod* mode = connection.ChildById(TCnxProp::ProtocolMode); mode != nullptr && mode != &connection) {
        QodValue value;
        const std::int32_t current = mode->GetValue(value) ? QodGetLong(value) : 0;
        std::string list;
        for (int m = 0; m <= 2; ++m) {
            // The "#" marks the current choice: with mode 1 the list has the form
            // "0=...|#1=...|2=...|".
            if (m == current) list += '#';
            list += std::to_string(m) + "=" + ChannelModeText(m) + "|";
        }
        html.WriteNodOptionSelectRow(IntlText(kTextProtocolMode), list, mode, 0);
    }
    if (TNod* parity = connection.ChildById(TCnxProp::ParityEven); parity != nullptr && parity != &connection)
        html.WriteNodCheckBoxRow(IntlText(kTextEvenParity), true, parity);
    const ConnParams& params = connection.Params();
    // Mode 0 leaves the role to the connection's kind. A server shows only the rights row; the
    // waiting time and the cycles concern requests, which a client makes.
    const bool server = params.ProtocolMode == 2 || (params.ProtocolMode == 0 && params.Kind != TCnxKind::Customer);
    if (server) {
        if (TNod* rights = connection.ChildById(TCnxProp::SYSAcces); rights != nullptr && rights != &connection)
            html.WriteNodCheckBoxRow(IntlText(kTextSysAcces), true, rights);
        return;
    }
    if (TNod* wait = connection.ChildById(TCnxProp::WaitDelay); wait != nullptr && wait != &connection)
        html.WriteNodValueRow(IntlText(kTextWaitDelay), 10, "", wait, true, false);
    html.MultiFieldRowBeginIntl(kTextCycle);
    html.MultiFieldRowAddSeconds(kTextLogCycle, TTrsIICnxProp::JrnlCycle, false);
    html.MultiFieldRowAddSeconds(kTextStatusCycle, TTrsIICnxProp::EtatCycle, false);
    html.MultiFieldRowAddSeconds(kTextHistoricalCycle, TTrsIICnxProp::TraceCycle, true);
}

bool RegisterTrsIIProtocols(TProtocolRegistry& registry)
{
    // Two separate statements, so that the second protocol is registered even when the first one
    // fails. Both use the same session class and differ in their handler.
    const bool plain = registry.Register(TProtocolClassOf<kProtocolTrsII, TMessagerieTrsII, TSocketTrsII>::Instance());
    const bool plus
        = registry.Register(TProtocolClassOf<kProtocolTrsIIPlus, TMessagerieTrsIIPlus, TSocketTrsII>::Instance());
    return plain && plus;
}
