#pragma once

// The graph control's synchroniser "TST": it fetches the server's trace list, the file of graph preparations
// and the headers and samples of the shown traces from DorvanTool's data web service, one HTTP exchange at a
// time on the connection "HTTP" of the control's network "LAN", and stores an edited preparation file back.
//
// It owns nothing but its slots (non-owning references to trace elements, each watched through a
// subscription so that a freed trace leaves its slot) and the texts of the request under way. It never
// writes a cache file or a preparation itself: the blocks of an answer go to their owners (the trace
// elements, the preparation folder, the trace list), reached through the process node it lives under
// (TSyncroHost), so that it finds nothing when that node or its folder is gone.
//
// What the server sends is judged before anything is changed: an answer that is no service answer (a status
// outside 200..299, or a body without the "<QOR_ASCII>" frame) is a failed request, which leaves the
// preparations, the trace list and the caches as they were and asks again after the pause; an upload is
// posted (never a GET with a body) and counts as stored only when the service answers 200 without an ERROR
// block. The login and password of a hand-written log-in go in the query ("WLOG=") only when the page gave no
// session; the connection carries the password, so that the monitors mask it wherever it shows.

#include "kernel/K2Buffer.h"
#include "tree/Nod.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodConnexion;
class TNodConnexionTCP;
class TNetSocket;
struct TSocketReport;
enum class TSocketEvent : std::uint8_t;

namespace plotwing {

// ---- the reply finder -----------------------------------------------------------------------------------

enum class TReplyFind : std::uint8_t {
    Block = 0, // "<WORD>" CR LF content "</WORD>": the content, up to the last closing tag of the body
    Field = 1, // "<!WORD" TAB value ">": the value
};

// A copy of the block's content or the field's value found in the body (the word compared ignoring ASCII case,
// as a prefix of the name written); nil when the body is nil, the word empty, or nothing matches.
[[nodiscard]] std::unique_ptr<TBuffer> FindReplyBlock(const TBuffer* body, std::string_view word, TReplyFind mode);

// Base64 of the bytes, three bytes to four characters, a last group of one byte as two characters and of two
// bytes as three: no "=" padding, no line break.
std::string EncodeBase64Buffer(const TBuffer& bytes);
// Decodes the buffer in place, four characters to three bytes less one for every character of the group
// outside the alphabet (so that padding and short groups give fewer bytes).
void DecodeBase64Buffer(TBuffer& buffer);

// ---- requests ---------------------------------------------------------------------------------------

// What the synchroniser takes of the control's parameter record.
struct TSyncroParams {
    std::string host;
    std::int32_t port = 80;
    std::uint32_t session = 0; // 0: none given
    std::string login;
    std::string password;
};

// The kinds of request, which are also the states an exchange is under way in.
enum class TSyncroState : std::uint8_t {
    Idle = 0,
    Pause = 1, // waiting for the deadline
    Handled = 2, // an answer was handled: a short pause follows
    TraceList = 3,
    Header = 4,
    Data = 5,
    PrepaRead = 6,
    PrepaWrite = 7,
};
// "Idle", "Pause", "Handled", "TraceList", "Header", "Data", "PrepaRead", "PrepaWrite".
std::string_view SyncroStateName(TSyncroState state);

inline constexpr std::size_t kSyncroPathMax = 255;
inline constexpr std::string_view kPrepaFilePath = "WEB/ActiveX/Param/VexoGraph.QOD";

// "/WSID" + the session as 10 digits + "/WEB/WebService?" + query; without a session and with both a login and
// a password "/WEB/WebService?WLOG=<login>:<password>&" + query; else "/WEB/WebService?" + query. Every blank
// as "%20", nothing else coded; cut to 255 characters.
std::string BuildRequestPath(const TSyncroParams& params, std::string_view query);
// The queries: "TRACE&LIST"; "TRACE=<path>&HEADER"; "TRACE=<path>&DATE_START=<YYYYMMDDhhmmss>&NB_PAS=<n>";
// "QOD=WEB/ActiveX/Param/VexoGraph.QOD&"; "QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64".
std::string TraceListQuery();
std::string HeaderQuery(std::string_view tracePath);
std::string DataQuery(std::string_view tracePath, std::int32_t startSeconds, std::int32_t steps);
std::string PrepaReadQuery();
std::string PrepaWriteQuery();
// The body of an upload: "<QOR_ASCII><DATA64>" + Base64 + "</DATA64></QOR_ASCII>", no line break.
std::string UploadBody(const TBuffer& image);

// Whether a body is an answer of the data web service (it holds the "<QOR_ASCII>" frame).
[[nodiscard]] bool IsServiceAnswer(std::int32_t status, const TBuffer* body);

// ---- what the synchroniser feeds ---------------------------------------------------------------------

// A trace element as the synchroniser sees it (the preparation tree's trace node answers it).
class TSyncroTrace {
public:
    virtual ~TSyncroTrace() = default;
    virtual std::string GetServerPath() = 0;
    // The cache file exists at the trace's cache path.
    [[nodiscard]] virtual bool CacheExists() = 0;
    virtual std::int32_t GetFormat() = 0;
    [[nodiscard]] virtual bool ApplyHeader(const TBuffer& block) = 0;
    // True when at least one sample was appended.
    [[nodiscard]] virtual bool ApplyData(const TBuffer& block) = 0;
    // Kernel seconds (local) from which the next DATA request starts.
    virtual std::int32_t GetRequestStart() = 0;
};

// The preparation folder as the synchroniser sees it.
class TSyncroPrepaFolder {
public:
    virtual ~TSyncroPrepaFolder() = default;
    [[nodiscard]] virtual bool LoadRequested() = 0;
    virtual std::uint32_t PendingSaveStamp() = 0;
    virtual std::unique_ptr<TBuffer> SaveToQOD() = 0;
    // nil: the server holds no file (the folder is emptied).
    [[nodiscard]] virtual bool LoadFromQOD(const TBuffer* image) = 0;
    virtual void SaveDone(std::uint32_t stamp) = 0;
};

// The process node the synchroniser is a child of.
class TSyncroHost {
public:
    virtual ~TSyncroHost() = default;
    virtual TSyncroParams SyncroParams() = 0;
    // nil: no folder (the synchroniser stays idle).
    virtual TSyncroPrepaFolder* SyncroFolder() = 0;
    // The connection "HTTP" of the network "LAN"; nil when there is none.
    virtual TNodConnexionTCP* SyncroConnexion() = 0;
    // The trace element a node is; nil for any other node.
    virtual TSyncroTrace* SyncroTraceOf(TNod& node) = 0;
    // The trace list window asks for a fresh list.
    [[nodiscard]] virtual bool TraceListWanted() = 0;
    virtual void FillTraceList(const TBuffer& block) = 0;
};

// ---- the synchroniser -------------------------------------------------------------------------------

class TTskSyncro : public TNodFolder, private TNodSubscriber {
public:
    DORVAN_NOD_CLASS(TTskSyncro);
    ~TTskSyncro() override;

    static constexpr int kSlotCount = 20;
    static constexpr std::int32_t kRequestTimeOut = 30; // seconds from a request's start to its complete answer
    static constexpr std::int32_t kPauseAfterReply = 1;
    static constexpr std::int32_t kPauseAfterFailure = 2;
    // State steps one tick runs at most: an answer handled, its pause ended and the next request started.
    static constexpr int kStepsPerTick = 4;

    // Progress signals (TakeSyncEvent).
    enum class TSyncEvent : std::uint8_t {
        None = 0,
        Started = 1,
        Busy = 2,
        Replied = 3,
        Failed = 4
    };

    // ---- slots
    void WatchTrace(TNod* trace);
    void UnwatchTrace(TNod* trace);
    void ClearSlots();
    TNod* SlotTrace(int slot) const; // 1-based
    [[nodiscard]] bool SlotDone(int slot) const;
    int CurrentSlot() const { return m_current; }

    // ---- rounds and signals
    void StartRound(bool on);
    [[nodiscard]] bool IsRoundActive();
    [[nodiscard]] bool TakeNewData();
    TSyncEvent TakeSyncEvent();
    [[nodiscard]] bool AutoMode() const { return m_autoMode; }
    void SetAutoMode(bool on) { m_autoMode = on; }
    std::uint32_t BytesReceived() const { return m_bytesReceived; }
    std::int32_t StepsPerRequest() const { return m_stepsPerRequest; }
    TSyncroState State() const { return m_state; }
    const std::string& Query() const { return m_query; }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;

    // The tick of the state machine (one per scheduler pass): every step that is ready, so that an answer
    // handled and a pause ended lead to the next request in the same tick; at most kStepsPerTick steps, and it
    // stops at the first step that leaves the state as it was or starts a request.
    void Tick();

private:
    struct TSlot {
        TNod* trace = nullptr;
        bool done = false;
    };

    void NodNotify(TNod& node, TNodReason reason) override;
    TSyncroHost* Host() const;
    int NextSlot() const;
    void Step();
    void StartRequest(TSyncroState kind);
    void CheckRequest();
    void Fail();
    void OnConnexionEvent(TNetSocket& socket, TSocketReport& report, TSocketEvent kind);
    void OnAnswer(std::int32_t status, const TBuffer* body);
    void CountReceived(std::size_t bodySize);
    void PauseFor(std::int32_t seconds);
    TSyncroTrace* CurrentTrace();

    std::array<TSlot, kSlotCount> m_slots {};
    int m_current = 0;
    TSyncroState m_state = TSyncroState::Idle;
    std::string m_path;
    std::string m_query;
    std::int32_t m_deadline = 0;
    std::int32_t m_stepsPerRequest = 5000;
    bool m_newData = false;
    bool m_round = false;
    bool m_autoMode = false;
    bool m_started = false;
    bool m_busy = false;
    bool m_replied = false;
    bool m_failed = false;
    std::uint32_t m_saveStamp = 0;
    std::size_t m_lastBodySize = 0;
    std::uint32_t m_bytesReceived = 0;
    std::uint32_t m_autoPeriod = 5;
    std::int32_t m_autoDeadline = 0;
    bool m_autoWaiting = false;
    // The number of the exchange under way: a report of an earlier one is not ours any more.
    std::uint32_t m_exchange = 0;
};

} // namespace plotwing
