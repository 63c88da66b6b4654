#pragma once

// TRSII: the line-oriented text protocol between the station and remote units (and other stations).
//
// Every message is one line: an optional address block ("\"ADDR\"" TAB), an optional sequence block
// ("#nnnnn" TAB), TAB-separated fields, TAB, a check character (the byte that makes the sum of the line a
// multiple of 64, kernel/K2Frame.h) and CR (or ETX from a server answering an ETX line). A client sends CR
// first, ahead of the line. A request names a command ("IDENT?", "ACCES" ...), an answer is a data line
// ("IDENT=" ...) or a status line ("STATUT", a three-digit number, a text).
//
//   TMessagerieTrsII      (protocol 2)  frames, sends, receives and routes lines for the sessions of one
//                                       channel; only one session at a time waits for an answer (the line
//                                       holder), the others wait their turn
//   TMessagerieTrsIIPlus  (protocol 29) the same with a sequence number on every line
//   TSocketTrsII          one session: six states (TTrsIIState), a queue of at most 100 requests, the
//                         answer deadline (the connection's WaitDelay, 15 s by default, 300 s at most),
//                         retries and refusals
//   TTrsIIItem            the base of the request items a session runs; TItemPSW sends the password
//
// What the line gets from the peer is bounded: the receive buffer is emptied past 65,536 bytes, a line
// longer than kLineMax is refused, the incoming relay buffer stops at 1,000,000 bytes. A line with a bad
// check character is dropped ("Rx CRC Error"), an answer with a stale sequence number too ("Rx ID"); the
// request then runs into its time-out, so nothing from the peer can hang a session: the third failure of
// an item drops its request, the fourth failure in a row ends the session (15 "End Tenta"), the third
// refusal of the password ends it with 12 "Refused".
//
// The password sent with "ACCES" never reaches a monitor: the session's traces mask it, and the channel's
// own trace of the bytes sent shows the line up to the command only.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Buffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TNodRessIESite;
class TNodRessImportExport;
class TNodConnexion;
class TSocketTrsII;
class TMessagerieTrsII;

inline constexpr std::uint8_t kProtocolTrsII = 2;
inline constexpr std::uint8_t kProtocolTrsIIPlus = 29;

// Channel flags a TRSII session reads: the channel calls out (a modem line), and its network asks for the
// network option (longer lists and "Q*"/"D*" journal directions).
inline constexpr std::uint8_t kCvFlagDialUp = 0x01;
inline constexpr std::uint8_t kCvFlagNetOption = 0x02;

// The protocol's own properties of a connection: the cycles of the journal, states and traces (seconds).
namespace TTrsIICnxProp {
inline constexpr std::int32_t JrnlCycle = 30;
inline constexpr std::int32_t EtatCycle = 31;
inline constexpr std::int32_t TraceCycle = 32;
} // namespace TTrsIICnxProp

// The byte handed to an item with every answer.
namespace TTrsIICode {
inline constexpr std::uint8_t Data = 0;
inline constexpr std::uint8_t Ok = 1;
inline constexpr std::uint8_t End = 2;
inline constexpr std::uint8_t Fin = 3;
inline constexpr std::uint8_t Status128 = 4;
inline constexpr std::uint8_t Syntax = 5;
inline constexpr std::uint8_t Status130 = 6;
inline constexpr std::uint8_t Command = 7;
inline constexpr std::uint8_t Refused = 8;
inline constexpr std::uint8_t Parameter = 9;
inline constexpr std::uint8_t Status134 = 10;
inline constexpr std::uint8_t Unknown = 11;
inline constexpr std::uint8_t NoAnswer = 12;
inline constexpr std::uint8_t Busy = 13;
inline constexpr std::uint8_t Status137 = 14;
inline constexpr std::uint8_t Status141 = 15;
inline constexpr std::uint8_t Status005 = 16;
inline constexpr std::uint8_t Token = 17;
} // namespace TTrsIICode

// The answer code of a status line's number field: "000" -> Ok, "132" -> Refused ...; a field that reads
// as 0 without being "000" is Unknown.
std::uint8_t TrsIIAnswerCode(std::string_view statusField);
// The body of the status line a server sends for an answer code ("STATUT\t000\tOk" ...).
std::string TrsIIReply(std::uint8_t code);

// The station identity (the settings file's IDENTITY in section SYSTEM): what a server answers to and
// names itself with.
std::string TrsIIStationIdentity();

// A line cut into its TAB-separated fields (the trailing TAB before the check character gives no field).
std::vector<std::string> TrsIIFields(std::string_view line);

// The address field of a received line (checked, without its check character): a first field that begins
// with '"' or '*' is taken off the line, its quotes removed; otherwise, with a non-empty station identity,
// a first field equal (ignoring case) to as many leading characters of the identity. Empty when none.
std::string TrsIITakeAddress(std::string& line, std::string_view identity);

// The session's states, in their order (the number is the one the traces give).
enum class TTrsIIState : std::uint8_t {
    Connect = 1,
    Start = 2,
    RunItems = 3,
    WaitAnswer = 4,
    EndOfTries = 5,
    Serve = 6,
};
// "Connect", "Start", "Run Items", "Wait Answer", "End Of Tries", "Serve".
std::string_view TrsIIStateName(TTrsIIState state);

// Item kinds given at creation.
namespace TTrsIIKind {
inline constexpr std::int32_t Password = 0;
inline constexpr std::int32_t Start = 1;
inline constexpr std::int32_t Build = 2;
inline constexpr std::int32_t State = 3;
inline constexpr std::int32_t Journal = 4;
inline constexpr std::int32_t Trace = 5;
} // namespace TTrsIIKind

// What an item's Lifecycle is told.
enum class TTrsIILife : std::uint8_t {
    Closing = 0, // the item is being destroyed or the session closes
    Start = 1, // the session starts its items
    Step = 3, // one step of the session
};

// One request item of a session. The session owns its items (in creation order) and frees an item once it
// says it is done; the queue holds non-owning references that an item's end removes.
class TTrsIIItem {
public:
    TTrsIIItem(TSocketTrsII& session, std::int32_t kind);
    virtual ~TTrsIIItem() = default;
    TTrsIIItem(const TTrsIIItem&) = delete;
    TTrsIIItem& operator=(const TTrsIIItem&) = delete;

    std::int32_t Kind() const { return m_kind; }
    TSocketTrsII& Session() const { return m_session; }
    [[nodiscard]] bool Done() const { return m_done; }
    int Failures() const { return m_failures; }

    // The monitor text of a request (at most 255 characters).
    virtual std::string DescribeRequest(std::int32_t /*parameter*/) const { return {}; }
    virtual void Lifecycle(TTrsIILife /*kind*/) { }
    // Writes the body of the request at the head of the queue; flag comes in at 1 and must stay above 0
    // for the request to go.
    virtual void BuildRequest(std::int32_t& /*parameter*/, TBuffer& /*buffer*/, std::int32_t& /*flag*/) { }
    // One answer (or the time-out, code 12) for the request at the head of the queue: text is the first
    // field of a data line (empty for a status line), line the received line without its address and
    // sequence fields; keep says whether the request stays at the head.
    virtual void Answer(std::string_view /*text*/, std::int32_t& /*parameter*/, bool& /*keep*/, std::uint8_t& /*code*/,
        std::string_view /*line*/)
    { }
    // Server side: true when the item has handled the command and written the reply.
    [[nodiscard]] virtual bool ServeCommand(std::string_view /*command*/, TBuffer& /*reply*/, std::string_view /*line*/)
    {
        return false;
    }

    // ---- services
    TNodConnexion* Connexion() const;
    TNodRessIESite* Site() const;
    // Enqueues a request of this item (traced with its DescribeRequest text when monitored).
    void Request(std::int32_t parameter, bool front);
    void RemoveRequests();
    void SetDone() { m_done = true; }
    // Sends the wake-up sequence with n, then the session goes back to running its items.
    void Wake(int n);
    // The site is a tele-site whose peer kind is this one.
    [[nodiscard]] bool SiteKindIs(std::uint8_t kind) const;
    // The site is a QOR-NET site of peer kind 6 (MARDO) whose release (the last dot-separated number of its
    // Reference) is at least n.
    [[nodiscard]] bool SiteVersionAtLeast(std::int32_t n) const;
    // Exchange kind k (0 journal, 2 traces, 4 states, 7 build) takes state s (1 to do, 2 under way, 3 done,
    // 4 given up); nothing when the site does not want that kind.
    void SetKindState(std::size_t k, std::uint8_t s);
    // Kind k is given up (after three failures of the item, for 120 s; then it is wanted again).
    [[nodiscard]] bool KindFinished(std::size_t k);
    // The next variable of the site with an exchange pending (Session().NextVariable()).
    TNodRessImportExport* NextVariable();
    // A request of this item waits in the session's queue.
    [[nodiscard]] bool HasRequest() const;

    static constexpr std::int32_t kRetryDelay = 120;

private:
    friend class TSocketTrsII;
    TSocketTrsII& m_session;
    std::int32_t m_kind;
    bool m_done = false;
    int m_failures = 0;
    std::int32_t m_retry = 0;
};

// The password item: "ACCES" TAB the tele-site's password, at the front of the queue.
class TItemPSW final : public TTrsIIItem {
public:
    explicit TItemPSW(TSocketTrsII& session)
        : TTrsIIItem(session, TTrsIIKind::Password)
    { }
    std::string DescribeRequest(std::int32_t parameter) const override;
    void Lifecycle(TTrsIILife kind) override;
    void BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag) override;
    void Answer(
        std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line) override;
};

class TSocketTrsII : public TSocketMono {
public:
    static constexpr std::size_t kQueueMax = 100;
    static constexpr int kTriesMax = 4;
    static constexpr int kItemFailuresMax = 3;
    static constexpr int kRefusalsMax = 3;
    static constexpr std::int32_t kClientIdle = 15;
    static constexpr std::int32_t kServerIdle = 60;
    static constexpr std::int32_t kRelayIdle = 120;
    static constexpr std::int32_t kDefaultWait = 15;
    static constexpr std::int32_t kWaitMax = 300;
    static constexpr std::int32_t kWakeDelay = 2;
    static constexpr std::size_t kAddressMax = 63;
    static constexpr std::int32_t kSequenceMax = 50000;

    explicit TSocketTrsII(const ConnParams& params);
    ~TSocketTrsII() override;

    void Event(TTeleEvent kind) override;
    void Close(TStatus reason) override;

    TMessagerieTrsII* Trs() const;
    [[nodiscard]] bool Active() const { return m_active; }
    TTrsIIState State() const { return m_state; }
    TNodRessIESite* Site() const { return m_site; }
    // Makes the site the one the session serves (kept by subscription: a site that goes leaves it).
    void AdoptSite(TNodRessIESite* site);
    const std::string& Address() const { return m_address; }
    void SetAddress(std::string_view address);
    std::int32_t Sequence() const { return m_sequence; }
    void SetSequence(std::int32_t number) { m_sequence = number; }
    [[nodiscard]] bool Pending() const { return m_pending; }
    int Failures() const { return m_failures; }
    [[nodiscard]] bool Started() const { return m_started; }
    void SetStarted() { m_started = true; }
    std::size_t QueueLength() const { return m_queue.size(); }
    const std::array<std::uint8_t, 8>& ExchangeKinds() const { return m_kinds; }

    // ---- services of the items
    // Drops the request when the queue is full.
    void Enqueue(TTrsIIItem* item, std::int32_t parameter, bool front);
    void RemoveRequest(std::size_t position); // 1-based
    template <class T> T* FindItem() const
    {
        for (const auto& item : m_items)
            if (auto* found = dynamic_cast<T*>(item.get()); found != nullptr && !found->Done()) return found;
        return nullptr;
    }
    // Takes ownership of a new item (appended to the list).
    template <class T> T& AddItem(std::unique_ptr<T> item)
    {
        T& ref = *item;
        m_items.push_back(std::move(item));
        return ref;
    }
    void TickItems(TTrsIILife kind);
    // The text unframed (wake-up sequences, relays).
    [[nodiscard]] TStatus SendText(std::string_view text);
    // Four spaces, ETX, ESC "W" and n on two digits; the next action in 2 s.
    void SendWake(int n);
    void LoadExchangeKinds();
    // Creates the items of the exchanges the site wants: states (kind 4), journal (kind 0), traces (kind 2), the
    // build (kind 7).
    void CreateExchangeItems();
    std::uint8_t ExchangeKind(std::size_t k) const { return k < m_kinds.size() ? m_kinds[k] : 0; }
    void SetExchangeKind(std::size_t k, std::uint8_t s)
    {
        if (k < m_kinds.size()) m_kinds[k] = s;
    }
    // From the variable of the resume path on (or from the site's first), the first import/export variable
    // of the site in tree order with an export or an import pending; it becomes the resume path. Nil (and
    // the path cleared) when none.
    TNodRessImportExport* NextVariable();
    const std::string& ResumePath() const { return m_resumePath; }
    // The channel calls out (a modem), and whether its network asks for the network option.
    [[nodiscard]] bool DialUp() const;
    [[nodiscard]] bool DialUpNetOption() const;
    // Seconds of one of the connection's own cycles (JrnlCycle, EtatCycle, TraceCycle); 10 without one.
    std::int32_t ConnexionCycle(std::int32_t id) const;
    // The secret that the session's traces mask (the site's password).
    std::string Secret() const;
    void TraceText(TTraceKind kind, std::string_view text);

    // ---- what the handler calls
    void HandleLine(std::string line);

private:
    friend class TMessagerieTrsII;
    friend class TTrsIIItem;
    void Init();
    void Step();
    void Enter(TTrsIIState state);
    [[nodiscard]] bool NextRequest();
    void DeliverAnswer(std::string_view text, std::string_view line, bool keep, std::uint8_t code);
    [[nodiscard]] bool AnswerReceived(std::string_view text, std::uint8_t code, std::string_view line);
    void ServeLine(std::string_view command, std::string_view line);
    // Makes the server item and serves (state 6).
    void StartServing();
    void FreeItem(TTrsIIItem& item);
    void FreeAllItems();
    void CloseIdle();
    void LeaveSite();
    std::int32_t AnswerTimeout() const;

    struct TEntry {
        TTrsIIItem* item = nullptr;
        std::int32_t parameter = 0;
    };
    bool m_active = false;
    TNodRessIESite* m_site = nullptr;
    std::unique_ptr<TNodCallbackSubscriber> m_siteWatch;
    std::string m_address;
    bool m_pending = false;
    int m_failures = 0;
    std::vector<TEntry> m_queue; // position 1 is m_queue[0]
    std::int32_t m_nextAction = 0;
    std::int32_t m_idle = 0;
    std::int32_t m_serverIdle = 0;
    bool m_started = false;
    TTrsIIState m_state = TTrsIIState::Connect;
    std::vector<std::unique_ptr<TTrsIIItem>> m_items;
    TBuffer m_work { 1024, 1024 };
    std::array<std::uint8_t, 8> m_kinds {};
    std::int32_t m_sequence = -1;
    std::string m_resumePath;
};

class TMessagerieTrsII : public TMessagerie {
public:
    static constexpr std::size_t kReceiveMax = 65536;
    // A server's client that has not logged in: bytes without a line end beyond this are dropped.
    static constexpr std::size_t kStrangerReceiveMax = 4096;
    static constexpr std::size_t kRelayMax = 1000000;
    // A full dated trace answer (200 records "YYYYMMDDHHMMSS=value") fits with room to spare.
    static constexpr std::size_t kLineMax = 16384;
    static constexpr std::int32_t kAnswerLimit = 300;
    static constexpr std::int32_t kArrivingDelay = 12;

    using TMessagerie::TMessagerie;
    ~TMessagerieTrsII() override;

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OpenSocket(TNod* owner, const ConnParams& params) override;
    // Takes the complete lines from the front of the channel's receive buffer, one at a time.
    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;

    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
    static void DeclareConnexionProps(TNodConnexion& connection);

    // At most one line from the front of the buffer: 0 handled or routed, 1 (server) for another station,
    // 2 no valid line.
    std::uint8_t ReceiveLine(TBuffer& buffer);
    // Frames the body (address, sequence, check, terminator, lead byte) and sends it.
    [[nodiscard]] TStatus SendLine(TSocketTrsII& session, TBuffer& buffer);
    [[nodiscard]] TStatus SendRaw(TBuffer& buffer, TSocketTrsII* session);
    [[nodiscard]] bool SendRequest(TSocketTrsII& session, TBuffer& buffer, std::int32_t timeout);
    [[nodiscard]] bool LineHeldByOther(const TSocketTrsII& session) const;
    void TakeLine(TSocketTrsII& session);
    void ReleaseLine(TSocketTrsII& session);
    // A line for the application relay's incoming side (stops at kRelayMax bytes).
    void QueueRelayLine(std::string_view text);
    // The application relay: kind 0 frees both buffers; kinds 1 and 3 append the text to the outgoing relay
    // buffer, kind 3 then hands back up to 255 bytes of the incoming one (the first time, the ESC "W06"
    // greeting). The text comes back empty otherwise.
    void RelayCallback(int kind, std::string& text);

    [[nodiscard]] bool IsServer() const { return m_server; }
    [[nodiscard]] bool Addressed() const { return m_addressed; }
    void SetAddressed(bool on) { m_addressed = on; }
    [[nodiscard]] bool EvenParity() const { return m_evenParity; }
    void SetEvenParity(bool on) { m_evenParity = on; }
    [[nodiscard]] bool Plus() const { return ProtocolNumber() == kProtocolTrsIIPlus; }
    std::size_t RelayInSize() const { return m_relayIn != nullptr ? m_relayIn->Size() : 0; }
    [[nodiscard]] bool AnswerTimeUp() const;
    void SetAnswerDeadline(std::int32_t seconds);

private:
    friend class TSocketTrsII;
    void Forget(TSocketTrsII& session);
    void SendRelayLine();
    void InstallSentMask(bool on);
    TSocketTrsII* Session(std::size_t index) const;
    // The session serves a client with a user (after its "ACCES", or one the connection gives it).
    [[nodiscard]] static bool ServesUser(const TSocketTrsII* session);

    TSocketTrsII* m_lineHolder = nullptr;
    bool m_evenParity = true;
    std::uint8_t m_terminator = 13;
    bool m_server = false;
    bool m_addressed = false;
    std::int32_t m_answerDeadline = 0;
    std::int32_t m_answerLimit = 0;
    std::size_t m_lastSize = 0;
    std::unique_ptr<TBuffer> m_relayOut;
    std::unique_ptr<TBuffer> m_relayIn;
};

class TMessagerieTrsIIPlus final : public TMessagerieTrsII {
public:
    using TMessagerieTrsII::TMessagerieTrsII;
};

// Registers TRSII (2) and TRSII+ (29).
[[nodiscard]] bool RegisterTrsIIProtocols(TProtocolRegistry& registry);
