/*
 * Turns the wishes of the host, its preparation folder and the watched traces into one HTTP
 * request at a time and hands the blocks of each answer back to them. A tick runs Step: Idle picks
 * the work, StartRequest builds the path and starts the connection, and the connection's reports
 * reach OnConnexionEvent, which supplies the request and passes the finished answer to OnAnswer.
 * An accepted answer leads through Handled and Pause back to Idle; otherwise the request state
 * stands until CheckRequest fails it. m_state, m_current and m_exchange tie these steps together
 * and must be set before the connection starts.
 */
#include "graphcontrol/WGrphTraceSyncro.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Time.h"

#include <algorithm>
#include <cstdio>

namespace plotwing {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the text at `at` begins with the pattern (already upper case), letters compared ignoring ASCII case.
bool StartsWithAt(std::string_view text, std::size_t at, std::string_view pattern)
{
    // The first test must come before the subtraction: both sizes are unsigned, so a position past
    // the end would wrap to a huge remainder.
    if (at > text.size() || text.size() - at < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (UpperAscii(text[at + i]) != pattern[i]) return false;
    return true;
}

std::unique_ptr<TBuffer> CopyOf(std::string_view bytes)
{
    auto out = std::make_unique<TBuffer>(bytes.size(), 4096);
    out->AddStr(bytes);
    return out;
}

// The six-bit value of a Base64 character, or -1 for anything else, "=" included;
// DecodeBase64Buffer counts each -1 as a missing character.
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

constexpr std::string_view kServicePath = "/WEB/WebService?";

} // namespace

// ---- the reply finder -----------------------------------------------------------------------------------

std::unique_ptr<TBuffer> FindReplyBlock(const TBuffer* body, std::string_view word, TReplyFind mode)
{
    if (body == nullptr || word.empty()) return nullptr;
    std::string pattern;
    // For the word "TRACE" the pattern is "TRACE>" in Block mode, so only a tag of exactly that
    // name matches. A field's pattern is "!TRACE" without an end mark, so there a longer name
    // starting with the word matches too.
    if (mode == TReplyFind::Field) pattern.push_back('!');
    for (char c : word) pattern.push_back(UpperAscii(c));
    if (mode == TReplyFind::Block) pattern.push_back('>');
    const std::string_view text = body->View();
    // Tries each "<" in turn until the pattern follows it. A closing tag never matches, as its "/"
    // stands where the pattern's first character is expected.
    std::size_t open = text.find('<');
    while (open != std::string_view::npos && !StartsWithAt(text, open + 1, pattern)) open = text.find('<', open + 1);
    if (open == std::string_view::npos) return nullptr;
    const std::size_t afterPattern = open + 1 + pattern.size();
    if (mode == TReplyFind::Field) {
        // The value begins after the separator (a TAB in the service's answers).
        const std::size_t start = afterPattern + 1;
        if (start > text.size()) return nullptr;
        const std::size_t end = text.find('>', start);
        if (end == std::string_view::npos) return nullptr;
        return CopyOf(text.substr(start, end - start));
    }
    // The content begins after the CR LF that ends the opening tag.
    const std::size_t start = afterPattern + 2;
    // The two characters after the tag are skipped without being looked at; a body that ends
    // before them has no content to give.
    if (start > text.size()) return nullptr;
    std::string closing = "</";
    for (char c : word) closing.push_back(UpperAscii(c));
    closing.push_back('>');
    // Keeps the unsigned subtraction in the loop below from wrapping when the rest of the body is
    // shorter than the closing tag.
    if (text.size() - start < closing.size()) return nullptr;
    // Scans backwards so that the last closing tag wins and content that itself holds such a tag
    // is not cut short. With 30 characters and a closing tag of 8, the first position tried is 22
    // and the last is start. A tag found right at start gives an empty buffer, not nil.
    for (std::size_t at = text.size() - closing.size() + 1; at-- > start;)
        if (text[at] == '<' && StartsWithAt(text, at, closing)) return CopyOf(text.substr(start, at - start));
    return nullptr;
}

std::string EncodeBase64Buffer(const TBuffer& bytes)
{
    const std::unique_ptr<TBuffer> text = ToBase64(bytes);
    return text != nullptr ? text->ToString() : std::string();
}

void DecodeBase64Buffer(TBuffer& buffer)
{
    // Works on a copy of the text, since the same buffer is cleared and refilled with the decoded
    // bytes at the end.
    const std::string text = buffer.ToString();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    // Groups are taken by position and nothing is skipped, so a line break inside the text would
    // take up a place in its group. For "TWE=" the values are 19, 22, 4 and one missing: the group
    // is 0x4D6100, the count is 2, and the bytes are "Ma".
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        int missing = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Places past the end of the text count as missing, so a last group without padding
            // decodes like a padded one.
            const int value = at + i < text.size() ? Base64Value(static_cast<unsigned char>(text[at + i])) : -1;
            if (value < 0) ++missing;
            group = group << 6 | static_cast<std::uint32_t>(std::max(value, 0));
        }
        // A group of four missing characters would give -1, hence the lower bound of 0.
        const int count = std::max(3 - missing, 0);
        for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(group >> (16 - 8 * i) & 0xFF));
    }
    buffer.Clear();
    buffer.AddStr(out);
}

// ---- requests ---------------------------------------------------------------------------------------

std::string_view SyncroStateName(TSyncroState state)
{
    static constexpr std::array<std::string_view, 8> kNames { "Idle", "Pause", "Handled", "TraceList", "Header", "Data",
        "PrepaRead", "PrepaWrite" };
    // Ties the table to the enumeration: the state's value is the index, so a state added at the
    // end needs its name here. The order of the names is not checked.
    static_assert(kNames.size() == static_cast<std::size_t>(TSyncroState::PrepaWrite) + 1);
    return kNames[static_cast<std::size_t>(state)];
}

std::string BuildRequestPath(const TSyncroParams& params, std::string_view query)
{
    std::string path;
    // A session takes precedence over the login. Session 42 gives
    // "/WSID0000000042/WEB/WebService?"; ten digits hold the largest 32-bit value, so the text
    // fits the 16-byte array with its end mark.
    if (params.session != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(params.session));
        path = "/WSID" + std::string(digits) + std::string(kServicePath);
    } else if (!params.login.empty() && !params.password.empty())
        path = std::string(kServicePath) + "WLOG=" + params.login + ":" + params.password + "&";
    else
        path = kServicePath;
    path += query;
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == ' ')
            out += "%20";
        else
            out.push_back(c);
    }
    // The limit is applied after the blanks are coded, so each blank uses three of the 255
    // characters.
    if (out.size() > kSyncroPathMax) out.resize(kSyncroPathMax);
    return out;
}

std::string TraceListQuery() { return "TRACE&LIST"; }

std::string HeaderQuery(std::string_view tracePath) { return "TRACE=" + std::string(tracePath) + "&HEADER"; }

std::string DataQuery(std::string_view tracePath, std::int32_t startSeconds, std::int32_t steps)
{
    return "TRACE=" + std::string(tracePath) + "&DATE_START=" + SecondsToText(startSeconds, 8)
        + "&NB_PAS=" + std::to_string(steps);
}

std::string PrepaReadQuery() { return "QOD=" + std::string(kPrepaFilePath) + "&"; }

std::string PrepaWriteQuery() { return "QOD=" + std::string(kPrepaFilePath) + "&PUT=DATA64"; }

std::string UploadBody(const TBuffer& image)
{
    return "<QOR_ASCII><DATA64>" + EncodeBase64Buffer(image) + "</DATA64></QOR_ASCII>";
}

// The block search needs the closing tag as well as the opening one, so a body broken off before
// "</QOR_ASCII>" is refused too.
bool IsServiceAnswer(std::int32_t status, const TBuffer* body)
{
    if (status < 200 || status > 299 || body == nullptr) return false;
    return FindReplyBlock(body, "QOR_ASCII", TReplyFind::Block) != nullptr;
}

// ---- the synchroniser -------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TTskSyncro, TNodFolder, TNodFolder::StaticClass().Info())

TTskSyncro::~TTskSyncro() = default;

// The parent is looked up at every call and never stored, so no pointer is left behind when the
// node loses its parent. Callers must expect nil, also when the parent is of another kind.
TSyncroHost* TTskSyncro::Host() const { return Parent() != nullptr ? dynamic_cast<TSyncroHost*>(Parent()) : nullptr; }

void TTskSyncro::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_stepsPerRequest = 5000;
        m_autoPeriod = 5;
        break;
    case TNodCommand::Start:
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        // The connection outlives nothing of ours: its callback names this node.
        if (TSyncroHost* host = Host())
            if (TNodConnexionTCP* cnx = host->SyncroConnexion())
                (void)static_cast<TNodConnexion*>(cnx)->ClearCallback(reinterpret_cast<std::uintptr_t>(this));
        // A Stop keeps the slots, so the same traces are still watched after the next Start; only
        // Destroy gives up the subscriptions.
        if (kind == TNodCommand::Destroy) ClearSlots();
        break;
    default:
        break;
    }
}

// ---- slots

void TTskSyncro::WatchTrace(TNod* trace)
{
    if (trace == nullptr) return;
    // The slot is not filled here but in NodNotify, when the subscription is reported. With all 20
    // slots held by other traces nothing is subscribed and the call has no effect.
    const bool room = std::any_of(
        m_slots.begin(), m_slots.end(), [trace](const TSlot& s) { return s.trace == nullptr || s.trace == trace; });
    if (room) (void)trace->Subscribe(*this);
}

void TTskSyncro::UnwatchTrace(TNod* trace)
{
    if (trace != nullptr) trace->Unsubscribe(*this);
}

void TTskSyncro::ClearSlots()
{
    // Unsubscribing empties the slot through NodNotify, which is why no slot is cleared here
    // directly. With m_current at 0 the next search starts at slot 1.
    for (TSlot& slot : m_slots)
        if (TNod* trace = slot.trace) trace->Unsubscribe(*this);
    m_current = 0;
    m_newData = false;
}

TNod* TTskSyncro::SlotTrace(int slot) const
{
    return slot >= 1 && slot <= kSlotCount ? m_slots[slot - 1].trace : nullptr;
}

bool TTskSyncro::SlotDone(int slot) const { return slot >= 1 && slot <= kSlotCount && m_slots[slot - 1].done; }

void TTskSyncro::NodNotify(TNod& node, TNodReason reason)
{
    switch (reason) {
    case TNodReason::Subscribed: {
        TSyncroHost* host = Host();
        // Only a node the host knows as a trace element may take a slot, since every request for
        // the slot goes through that interface.
        if (host == nullptr || host->SyncroTraceOf(node) == nullptr) return;
        for (TSlot& slot : m_slots) {
            if (slot.trace == nullptr || slot.trace == &node) {
                slot.trace = &node;
                return;
            }
        }
        return;
    }
    case TNodReason::Unsubscribed:
        // Goes through all slots without stopping at a match, so that none keeps a pointer to a
        // node that may be about to be freed. Clearing done lets the next trace in the slot start
        // as not yet fetched.
        for (TSlot& slot : m_slots) {
            if (slot.trace == &node) {
                slot.trace = nullptr;
                slot.done = false;
            }
        }
        return;
    case TNodReason::Changed:
    case TNodReason::ChildAdded:
    case TNodReason::ChildRemoved:
        return;
    }
}

// ---- rounds and signals

void TTskSyncro::StartRound(bool on)
{
    // Starting a round that is already on changes nothing and keeps the done flags. Turning it off
    // does not stop the fetching either: Step goes by the done flags and not by m_round, so traces
    // not yet done are still asked for.
    if (on == m_round) return;
    m_round = on;
    if (!on) return;
    for (TSlot& slot : m_slots) slot.done = false;
    // The automatic wait starts afresh once this round has run out of work.
    m_autoWaiting = false;
}

bool TTskSyncro::IsRoundActive()
{
    // The query also ends the round when no watched trace is left to fetch. Apart from
    // StartRound(false) nothing else clears m_round, and StartRound(true) is ignored while it is
    // set, so the owner has to keep calling this for a next round to begin.
    if (m_round
        && std::any_of(m_slots.begin(), m_slots.end(), [](const TSlot& s) { return s.trace != nullptr && !s.done; }))
        return true;
    m_round = false;
    return false;
}

bool TTskSyncro::TakeNewData() { return std::exchange(m_newData, false); }

TTskSyncro::TSyncEvent TTskSyncro::TakeSyncEvent()
{
    // An outcome is reported ahead of a start, and once: taking it clears its flag and m_busy.
    // Until an outcome is taken, further calls answer Busy.
    if (m_replied) {
        m_replied = m_busy = false;
        return TSyncEvent::Replied;
    }
    if (m_failed) {
        m_failed = m_busy = false;
        return TSyncEvent::Failed;
    }
    if (m_started) {
        m_started = false;
        return TSyncEvent::Started;
    }
    return m_busy ? TSyncEvent::Busy : TSyncEvent::None;
}

// ---- the state machine

int TTskSyncro::NextSlot() const
{
    // Round robin from the slot after the current one, which itself comes last. With m_current 3
    // the order is 4 to 20, then 1 to 3; with 20 or 0 it begins at 1. One trace with many samples
    // therefore cannot hold up the others.
    for (int k = 1; k <= kSlotCount; ++k) {
        const int slot = (m_current + k - 1) % kSlotCount + 1;
        const TSlot& s = m_slots[slot - 1];
        if (s.trace != nullptr && !s.done) return slot;
    }
    return 0;
}

TSyncroTrace* TTskSyncro::CurrentTrace()
{
    // Resolved anew at each use, because the trace may leave its slot while its request is under
    // way. Before the first slot is chosen m_current is 0 and the result is nil.
    TSyncroHost* host = Host();
    TNod* node = SlotTrace(m_current);
    return host != nullptr && node != nullptr ? host->SyncroTraceOf(*node) : nullptr;
}

void TTskSyncro::PauseFor(std::int32_t seconds)
{
    // m_deadline serves both the pause and the request's time limit; m_state tells which one it
    // currently measures.
    TimerSet(m_deadline, seconds);
    m_state = TSyncroState::Pause;
}

void TTskSyncro::Tick()
{
    for (int step = 0; step < kStepsPerTick; ++step) {
        // The test below relies on the order of the enumeration: all five request kinds come from
        // TraceList on, the waiting states before it. A new request kind must be added after them.
        const TSyncroState before = m_state;
        Step();
        // Waiting (nothing changed) or a request on its way: the rest is for a later tick.
        if (m_state == before || m_state >= TSyncroState::TraceList) return;
    }
}

void TTskSyncro::Step()
{
    TSyncroHost* host = Host();
    TSyncroPrepaFolder* folder = host != nullptr ? host->SyncroFolder() : nullptr;
    // Falling back to Idle does not stop a running connection. Its reports are ignored while there
    // is no folder, and the status test in Idle holds back new requests until it has stopped.
    if (folder == nullptr) {
        m_state = TSyncroState::Idle;
        return;
    }
    switch (m_state) {
    case TSyncroState::Idle: {
        TNodConnexionTCP* cnx = host->SyncroConnexion();
        // The single connection is set up again for each request, so the previous exchange must
        // have closed first.
        if (cnx == nullptr || static_cast<TNodConnexion*>(cnx)->Status() != TRunState::Stop) return;
        // A page that named no server gave the control nothing to ask.
        if (host->SyncroParams().host.empty()) return;
        // The order of these tests is the priority: the trace list, then a requested load, then a
        // pending save, and only then the traces.
        if (host->TraceListWanted()) return StartRequest(TSyncroState::TraceList);
        if (folder->LoadRequested()) return StartRequest(TSyncroState::PrepaRead);
        // A stamp of 0 means nothing to save. The stamp seen now is kept and handed back to
        // SaveDone after the upload, whatever stamp is pending by then.
        if (const std::uint32_t stamp = folder->PendingSaveStamp(); stamp != 0) {
            m_saveStamp = stamp;
            return StartRequest(TSyncroState::PrepaWrite);
        }
        if (const int slot = NextSlot(); slot != 0) {
            // Must be set before CurrentTrace, which reads it. It also moves the search on: if the
            // trace cannot be resolved, the next tick begins with the following slot.
            m_current = slot;
            TSyncroTrace* trace = CurrentTrace();
            if (trace == nullptr) return;
            // Samples are asked for only once a cache file with a known format exists. A new trace
            // gets its header first and its data when its turn comes round again.
            return StartRequest(
                trace->CacheExists() && trace->GetFormat() != 0 ? TSyncroState::Data : TSyncroState::Header);
        }
        // Reached only when no slot has work left. The first pass sets the timer, and a later pass
        // that finds it expired starts the next round, so the period counts from the end of the
        // work and not from the start of the last round.
        if (m_autoMode) {
            if (!m_autoWaiting) {
                m_autoWaiting = true;
                TimerSet(m_autoDeadline, static_cast<std::int32_t>(m_autoPeriod));
            } else if (TimerExpired(m_autoDeadline)) {
                m_autoWaiting = false;
                StartRound(true);
            }
        }
        return;
    }
    case TSyncroState::Pause:
        if (TimerExpired(m_deadline)) m_state = TSyncroState::Idle;
        return;
    case TSyncroState::Handled:
        PauseFor(kPauseAfterReply);
        return;
    case TSyncroState::TraceList:
    case TSyncroState::Header:
    case TSyncroState::Data:
    case TSyncroState::PrepaRead:
    case TSyncroState::PrepaWrite:
        CheckRequest();
        return;
    }
    // Every known state has returned above, so this is reached only with a value outside the
    // enumeration; the machine then starts over without traces.
    ClearSlots();
    m_state = TSyncroState::Idle;
}

void TTskSyncro::StartRequest(TSyncroState kind)
{
    TSyncroHost* host = Host();
    TNodConnexionTCP* tcp = host != nullptr ? host->SyncroConnexion() : nullptr;
    if (tcp == nullptr) return;
    TNodConnexion& cnx = *tcp;
    // Taken once, so that the path, the address and the login of one request all come from the
    // same record.
    const TSyncroParams params = host->SyncroParams();
    switch (kind) {
    case TSyncroState::TraceList:
        m_query = TraceListQuery();
        break;
    case TSyncroState::Header:
    case TSyncroState::Data: {
        TSyncroTrace* trace = CurrentTrace();
        // Returns before anything is changed, so the machine stays in Idle and chooses again at a
        // later tick.
        if (trace == nullptr) return;
        m_query = kind == TSyncroState::Header
            ? HeaderQuery(trace->GetServerPath())
            : DataQuery(trace->GetServerPath(), trace->GetRequestStart(), m_stepsPerRequest);
        break;
    }
    case TSyncroState::PrepaRead:
        m_query = PrepaReadQuery();
        break;
    case TSyncroState::PrepaWrite:
        m_query = PrepaWriteQuery();
        break;
    case TSyncroState::Idle:
    case TSyncroState::Pause:
    case TSyncroState::Handled:
        return;
    }
    // m_query stays free of the session and login that are put in front here, and Query() gives
    // out only that part.
    m_path = BuildRequestPath(params, m_query);

    cnx.Setup(false, 0, "", "", "", kProtocolHTTPCustomer, TCnxKind::Customer);
    (void)cnx.SetBool(false);
    // The callback keeps its own copy of the number. If exchange 7 runs out of time, Fail raises
    // m_exchange to 8, a late report of 7 no longer matches, and the next request takes 9.
    const std::uint32_t exchange = ++m_exchange;
    cnx.SetCallback(
        [this, exchange](TNodConnexion&, TNetSocket& socket, TSocketReport& report, TSocketEvent event) {
            if (exchange == m_exchange) OnConnexionEvent(socket, report, event);
        },
        reinterpret_cast<std::uintptr_t>(this));
    tcp->SetDestPort(params.port);
    tcp->SetDestIP(params.host);
    // The connection's record carries the password, so that every monitor line of the exchange masks it.
    cnx.SetLogin(params.login);
    cnx.SetPassword(params.password);
    (void)cnx.SetBool(true);
    // The request's state before the connection starts: the socket may ask for the request as it opens.
    TimerSet(m_deadline, kRequestTimeOut);
    m_state = kind;
    m_started = m_busy = true;
    cnx.SetStatus(TRunState::Start);
}

void TTskSyncro::CheckRequest()
{
    TSyncroHost* host = Host();
    TNodConnexionTCP* cnx = host != nullptr ? host->SyncroConnexion() : nullptr;
    // An accepted answer has already moved the state to Handled, so a stopped connection seen here
    // means that the request ended without one.
    if (!TimerExpired(m_deadline) && cnx != nullptr && static_cast<TNodConnexion*>(cnx)->Status() != TRunState::Stop)
        return;
    Fail();
}

void TTskSyncro::Fail()
{
    TSyncroHost* host = Host();
    if (TNodConnexionTCP* cnx = host != nullptr ? host->SyncroConnexion() : nullptr) {
        ++m_exchange; // whatever the closing connection still reports belongs to no request of ours
        static_cast<TNodConnexion*>(cnx)->SetStatus(TRunState::Stop);
    }
    // Nothing about the failed work is recorded. After the pause Idle asks the host, the folder
    // and the slots again, and whatever is still wanted or not yet done is requested anew.
    PauseFor(kPauseAfterFailure);
    m_failed = true;
}

void TTskSyncro::CountReceived(std::size_t bodySize)
{
    // bodySize is the total so far, so only its growth is added: reports of 1000, 2500 and 2500
    // add 1000, 1500 and 0. The min keeps a smaller total from wrapping the unsigned difference.
    m_bytesReceived += static_cast<std::uint32_t>(bodySize - std::min(bodySize, m_lastBodySize));
    m_lastBodySize = bodySize;
    // The counter keeps 28 bits and starts again at 0 after 268,435,455, so a reader must not
    // expect it to grow for ever.
    m_bytesReceived &= 0x0FFFFFFF;
}

void TTskSyncro::OnConnexionEvent(TNetSocket&, TSocketReport& report, TSocketEvent kind)
{
    TSyncroHost* host = Host();
    TSyncroPrepaFolder* folder = host != nullptr ? host->SyncroFolder() : nullptr;
    if (folder == nullptr || kind != TSocketEvent::DataRequest) return;
    auto* x = dynamic_cast<THttpExchange*>(report.Object);
    if (x == nullptr) return;
    // Byte2 tells the stage of the exchange: 1 asks for the request line, 4 for the body to send,
    // 5 reports bytes received and 6 brings the complete answer.
    switch (report.Byte2) {
    case 1:
        if (m_state == TSyncroState::PrepaWrite) {
            // An upload is a POST: the service refuses a GET that carries a body.
            report.Byte1 = TSocketHTTPCustomer::kMethodPost;
            report.Text = HttpCustomerTarget(m_path) + " HTTP/1.1\r\n";
        } else {
            report.Byte1 = 0;
            report.Text = m_path;
        }
        return;
    case 4:
        // Reset for every kind of request, not just uploads, so that CountReceived measures the
        // coming answer from zero.
        m_lastBodySize = 0;
        if (m_state == TSyncroState::PrepaWrite && x->RequestBody != nullptr) {
            // The image is built only now, when the body is sent, and not when the request was
            // chosen. Without an image the body is left as it is.
            std::unique_ptr<TBuffer> image = folder->SaveToQOD();
            if (image != nullptr) x->RequestBody->AddStr(UploadBody(*image));
        }
        return;
    case 5:
        CountReceived(static_cast<std::size_t>(std::max(x->Received, 0)));
        return;
    case 6:
        // Adds only what the last progress report had not yet counted, so reporting the full size
        // here counts nothing twice.
        if (x->ResponseBody != nullptr) CountReceived(x->ResponseBody->Size());
        OnAnswer(x->StatusCode, x->ResponseBody.get());
        return;
    default:
        return;
    }
}

void TTskSyncro::OnAnswer(std::int32_t status, const TBuffer* body)
{
    // An answer that arrives while no request is under way is dropped.
    if (m_state < TSyncroState::TraceList) return;
    // Nothing the server sent changes anything unless it is an answer of the service. The state stays: the
    // socket closes after its answer and the tick takes the closed connection for a failed request.
    if (!IsServiceAnswer(status, body)) return;
    // No nil test is needed: OnConnexionEvent, the only caller, has just checked both the host and
    // its folder.
    TSyncroHost* host = Host();
    TSyncroPrepaFolder* folder = host->SyncroFolder();
    switch (m_state) {
    case TSyncroState::TraceList:
        if (auto block = FindReplyBlock(body, "TRACE", TReplyFind::Block)) host->FillTraceList(*block);
        break;
    case TSyncroState::Header:
        // The result of ApplyHeader is not needed: as long as the cache or its format is missing,
        // Step chooses Header again for this slot.
        if (TSyncroTrace* trace = CurrentTrace())
            if (auto block = FindReplyBlock(body, "HEADER", TReplyFind::Block)) (void)trace->ApplyHeader(*block);
        break;
    case TSyncroState::Data:
        if (TSyncroTrace* trace = CurrentTrace()) {
            if (auto block = FindReplyBlock(body, "DATA", TReplyFind::Block)) {
                // Appended samples leave the slot open, so the next part is asked for on its next
                // turn; the first block that adds none closes it for this round. If three requests
                // bring samples, the fourth marks it done. An answer without a DATA block leaves
                // the slot open. The index is valid because CurrentTrace found a trace at
                // m_current.
                if (trace->ApplyData(*block))
                    m_newData = true;
                else
                    m_slots[m_current - 1].done = true;
            }
        }
        break;
    case TSyncroState::PrepaRead:
        // A missing DATA64 block means that the server holds no file, and the folder is told so
        // with nil. The frame test above must come first, or any error page would empty the
        // folder.
        if (auto block = FindReplyBlock(body, "DATA64", TReplyFind::Block)) {
            DecodeBase64Buffer(*block);
            (void)folder->LoadFromQOD(block.get());
        } else
            (void)folder->LoadFromQOD(nullptr);
        break;
    case TSyncroState::PrepaWrite:
        // Stored only when the service said so: 200 and no ERROR block (a refusal is a 200 with its reason).
        if (status != 200 || FindReplyBlock(body, "ERROR", TReplyFind::Block) != nullptr) return;
        folder->SaveDone(m_saveStamp);
        break;
    case TSyncroState::Idle:
    case TSyncroState::Pause:
    case TSyncroState::Handled:
        return;
    }
    // Reached by every accepted answer, even one without the expected block, so such an answer
    // gets the short pause after a reply and not the longer one after a failure.
    m_replied = true;
    m_state = TSyncroState::Handled;
}

} // namespace plotwing
