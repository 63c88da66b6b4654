#pragma once

#include "kernel/K2Buffer.h"
#include "opcontrol/NetFTP.h"
#include "opcontrol/NetHTTP.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TNodClassRegistry;

// The operating control's synchronisation of files with a server: the folder "Syncro" with the default server
// settings, its masters (each with one client connection "Cnx", over HTTP to the data web service or over FTP),
// and the item base class the masters run. A master runs its items one after the other: it lists the remote
// file, asks for the header and the missing data, hands what arrives to the item, and moves on.
//
// A master owns its run-time buffers (the transfer record) and nothing else: its current item, the item an FTP
// round started at and its run queue are non-owning references to its own children, dropped when a child goes
// (ChildRemoved), so that no freed item is ever called. It never touches a file itself: what an item does with
// the data is the item's (its virtual hooks).
namespace corvane {

class TNodSynchroMaster;

inline constexpr std::int32_t kClassFolderSynchro = 449;
inline constexpr std::int32_t kClassSynchroMaster = 450;
inline constexpr std::int32_t kClassSynchroFullFile = 451;
inline constexpr std::int32_t kClassSynchroTrace = 452;
inline constexpr std::int32_t kClassSynchroQDF = 453;

inline constexpr std::uint8_t kSynchroPropFlags = 0xB7;

// ---- the connection as a master sees it --------------------------------------------------------------

// One HTTP exchange: what the master gives the socket when the connection opens (the request path with its
// query, the buffer the answer body is appended to, the request body) and reads back at the close.
struct TSynchroHttpExchange {
    std::string path;
    TBuffer* answer = nullptr;
    TBuffer* body = nullptr;
};

// What a master hears from its connection: the opened event, the close with its reason, and the FTP steps.
class TSynchroLinkOwner {
public:
    virtual ~TSynchroLinkOwner() = default;
    virtual void LinkOpened(TSynchroHttpExchange& exchange) = 0;
    virtual void LinkClosed(int reason, TSynchroHttpExchange& exchange) = 0;
    virtual void LinkFtpStep(TFtpStep& step) = 0;
    // What the HTTP client puts in its request: the page's session (0: none) and the host name.
    [[nodiscard]] virtual std::uint64_t LinkSession() const { return 0; }
    [[nodiscard]] virtual std::string LinkHostName() const { return {}; }
};

// The master's connection "Cnx": the TCP client connection node implements it; tests give a fake.
class TSynchroLink {
public:
    virtual ~TSynchroLink() = default;
    [[nodiscard]] virtual std::uint8_t Protocol() const = 0;
    virtual void SetProtocol(std::uint8_t protocol) = 0;
    // Login cut to 63 characters and password to 15 (the connection's record holds no more).
    virtual void SetCredentials(std::string_view login, std::string_view password) = 0;
    virtual void SetPort(std::uint16_t port) = 0;
    virtual void SetTarget(std::string_view dottedAddress) = 0;
    virtual void SetEnabled(bool on) = 0;
    // Request 0 (close) with a reason; request 1 (open).
    virtual void Close(int reason) = 0;
    virtual void Open() = 0;
    // The connection's status right after a request: 2 (Wait) while the TCP connect is under way.
    [[nodiscard]] virtual int Status() const = 0;
    // Bytes of the answer received so far that are not yet in the master's buffer (the watchdog reads them).
    [[nodiscard]] virtual std::size_t Received() const { return 0; }
    // Nil clears the owner callback.
    virtual void SetOwner(TSynchroLinkOwner* owner) = 0;
};

// ---- items ---------------------------------------------------------------------------------------

enum class TSynchroKind : std::uint8_t {
    Other = 0,
    FullFile = 1,
    Trace = 2,
    Journal = 3
};

// The synchronised item: one remote file kept in step with a local copy by its master (its parent). Its own
// value is its on switch. The hooks answer as an item that fetches nothing; the item classes give them their
// work (listing word, queries, what an answer becomes).
class TNodSynchro : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSynchro);
    enum TProp : std::int32_t {
        kFile = 1,
        kSrcPath = 2,
        kDstPath = 3,
        kMaxSize = 4,
        kLibelle = 5,
        kSendToServer = 9
    };

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    [[nodiscard]] virtual TSynchroKind Kind() const { return TSynchroKind::Other; }
    [[nodiscard]] virtual bool IsDue();
    [[nodiscard]] virtual bool HasProgress() const { return position != 0; }
    [[nodiscard]] virtual std::string HeaderQuery() { return {}; }
    [[nodiscard]] virtual std::string FirstQuery() { return {}; }
    [[nodiscard]] virtual std::string DataQuery() { return {}; }
    // The upload query; converts the body (the whole local file) in place. Empty: nothing to send.
    [[nodiscard]] virtual std::string UploadQuery(TBuffer& /*body*/) { return {}; }
    virtual bool ReadHeader(TBuffer& /*answer*/) { return false; }
    virtual bool ReadData(TBuffer& /*answer*/) { return false; }
    // The whole local file into the buffer; false when it cannot be read.
    virtual bool ReadLocalFile(TBuffer& /*into*/) { return false; }
    // FTP: fills the master's transfer size and restart offset before a transfer, absorbs its data after.
    virtual void PrepareTransfer(std::int32_t& /*size*/, std::int32_t& /*restart*/) { }
    virtual void TransferDone(TBuffer& /*data*/) { }

    // May the master run this item now: on, and due without having failed, or not due and with no progress.
    [[nodiscard]] bool IsReady();
    // Switches the master on and asks it to run this item: its StartExchange answer, 1 when the item is off.
    std::uint8_t RequestRun();
    // A full run: the remote size is forgotten (1) and the position rewound, unless the master is exchanging;
    // 3 (busy) leaves the run pending, retried on the item's tick.
    std::uint8_t RequestFullRun();

    [[nodiscard]] TNodSynchroMaster* Master() const;
    [[nodiscard]] std::string File() { return GetPropText(kFile); }
    [[nodiscard]] std::string SrcPath() { return GetPropText(kSrcPath); }
    [[nodiscard]] std::string DstPath() { return GetPropText(kDstPath); }
    [[nodiscard]] bool SendToServer() { return GetPropBool(kSendToServer); }
    void SetSendToServer(bool on) { (void)SetPropBool(kSendToServer, on); }
    // The master's `SrcPath` + the item's (its "[d^n]" groups filled from the parameter text) + `File`.
    [[nodiscard]] std::string RemotePath(std::string_view paramText);
    // The master's `DstPath` + the item's with "/" as "\" + `File`.
    [[nodiscard]] std::string LocalPath(std::string_view paramText);
    // The node path, then the local folder and file in brackets; its first word is an item reference.
    [[nodiscard]] std::string DisplayText();

    // Run-time fields the master reads and writes.
    bool failed = false;
    bool runPending = false;
    std::int32_t remoteSize = 0;
    std::int32_t position = 0;
};

// ---- the folder ----------------------------------------------------------------------------------

class TNodFolderSynchro : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFolderSynchro);
    enum TProp : std::int32_t {
        kAddress = 1,
        kPort = 2,
        kUser = 3,
        kPSW = 4,
        kProtocol = 5
    };
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    // The page's session number (0: none): the masters' requests go under it. The host name goes in their
    // "Host:" line.
    void SetSession(std::int32_t session) { m_session = session; }
    [[nodiscard]] std::int32_t Session() const { return m_session; }
    void SetHostName(std::string_view host) { m_hostName = std::string(host); }
    [[nodiscard]] const std::string& HostName() const { return m_hostName; }
    [[nodiscard]] const std::string& RememberedAddress() const { return m_remembered; }

private:
    std::string m_remembered;
    std::string m_hostName;
    std::int32_t m_session = 0;
};

// ---- the master ----------------------------------------------------------------------------------

enum class THttpStep : std::uint8_t {
    Idle = 0,
    List = 1,
    Header = 2,
    FirstData = 3,
    Data = 5,
    Upload = 6,
    NopOrRelist = 7
};
// "Idle", "List", "Header", "FirstData", "Data", "Upload", "NopOrRelist".
[[nodiscard]] std::string_view HttpStepName(THttpStep step);

class TNodSynchroMaster : public TNodVarBoolean, public TSynchroLinkOwner, private TNodSubscriber {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSynchroMaster);
    ~TNodSynchroMaster() override;
    enum TProp : std::int32_t {
        kLibelle = 1,
        kDirFromLib = 2,
        kUser = 3,
        kPSW = 4,
        kAddIP = 5,
        kPort = 6,
        kSrcPath = 7,
        kDstPath = 8,
        kPooling = 9,
        kSendNOP = 10,
        kTCacheSize = 11
    };
    static constexpr std::uint16_t kWatchdogMs = 1000;
    static constexpr std::uint8_t kCloseLimit = 3;
    static constexpr std::uint64_t kRetryDelayMs = 3000;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    // Lets go of an item: no longer current, round start, queued or called back.
    void ForgetItem(TNodSynchro& item);
    std::string GetCaption() const override;

    // 0 the connection is being opened; 1 nothing to do or the open failed; 3 busy (the item stays queued).
    std::uint8_t StartExchange(TNodSynchro* item);
    // The master switched on, then StartExchange (item).
    std::uint8_t RunItem(TNodSynchro* item);
    [[nodiscard]] std::uint8_t GetProtocol() const;
    void SetProtocol(std::uint8_t protocol);
    [[nodiscard]] bool IsExchanging();
    void UpdateRunList();
    // Moves the local folder named by the previous label to the new label's; false when the move failed
    // (then `DstPath` is the old path again).
    [[nodiscard]] bool RenameLocalFolder();
    // "/WEB/WebService?" (under the session's "/WSID<n>") + the current item's object word, "=", its remote
    // path and "&".
    [[nodiscard]] std::string QueryPrefix();

    // The connection: "Cnx" when it is a link, else the one given (tests, or a connection made elsewhere).
    void SetLink(TSynchroLink* link) { m_linkOverride = link; }
    [[nodiscard]] TSynchroLink* Link() const;
    // The folder move of RenameLocalFolder, on the local paths the master names ("\" separated); tests give
    // one that fails.
    // Without one, no folder moves and a rename of the label is refused.
    using TFolderMove = std::function<bool(const std::string& from, const std::string& to)>;
    void SetFolderMove(TFolderMove move) { m_folderMove = std::move(move); }

    // TSynchroLinkOwner
    void LinkOpened(TSynchroHttpExchange& exchange) override;
    void LinkClosed(int reason, TSynchroHttpExchange& exchange) override;
    void LinkFtpStep(TFtpStep& step) override;
    [[nodiscard]] std::uint64_t LinkSession() const override;
    [[nodiscard]] std::string LinkHostName() const override;

    // Run-time state, read by the forms and the back form.
    [[nodiscard]] bool ExchangeOpen() const { return m_exchangeOpen; }
    [[nodiscard]] bool Busy() const { return m_busy; }
    [[nodiscard]] bool LastFailed() const { return m_lastFailed; }
    [[nodiscard]] bool Stalled() const { return m_stalled; }
    [[nodiscard]] std::uint8_t CloseCount() const { return m_closeCount; }
    [[nodiscard]] THttpStep HttpStepNo() const { return m_httpStep; }
    [[nodiscard]] TNodSynchro* CurrentItem() const { return m_current; }
    [[nodiscard]] std::int32_t PollDeadline() const { return m_pollDeadline; }
    [[nodiscard]] const std::vector<TNodSynchro*>& RunQueue() const { return m_runQueue; }
    [[nodiscard]] const std::vector<TNodSynchro*>& ItemsUnderExchange() const { return m_underExchange; }
    [[nodiscard]] const std::string& RequestPath() const { return m_transfer.path; }
    [[nodiscard]] const std::string& ParamText() const { return m_paramText; }
    void SetParamText(std::string_view text);
    std::int32_t lastChange = 0;

private:
    enum class TCallback : std::uint8_t {
        None,
        Http,
        HttpItem,
        Ftp
    };
    // The transfer record, cleared at every new request.
    struct TTransfer {
        std::int32_t size = 0;
        std::unique_ptr<TBuffer> ownData;
        TBuffer* data = nullptr; // ownData, or the buffer of "TmpData" during an FTP transfer
        std::string path;
        std::int32_t restart = 0;
        std::unique_ptr<TBuffer> body;
    };

    void NodNotify(TNod& node, TNodReason reason) override;
    void Tick();
    void ClearTransfer() { m_transfer = TTransfer {}; }
    void NewDataBuffer();
    void FreeDataBuffer();
    void HttpStepBuild();
    void HttpStepAbsorb();
    void FtpStep(TFtpStep& step, std::int64_t replySize);
    void EndFtpSession(TFtpStep& step);
    void SwitchOff();
    void ArmPollDeadline();
    [[nodiscard]] std::int32_t NowS() const;
    [[nodiscard]] std::uint64_t NowMs() const;
    [[nodiscard]] TNodSynchro* FirstItem() const;
    [[nodiscard]] TNodSynchro* NextItem(TNodSynchro* item) const;
    // From the first item on, the first that is switched on and ready.
    [[nodiscard]] TNodSynchro* FirstReadyItem();
    // The item itself, then its following siblings: the first switched on and ready.
    [[nodiscard]] TNodSynchro* ReadyFrom(TNodSynchro* item);
    // After an item's run: the next sibling (or the first item), else the first ready from the top.
    [[nodiscard]] TNodSynchro* NextToRun(TNodSynchro* item);
    [[nodiscard]] TNod* TmpData() const;

    TSynchroLink* m_linkOverride = nullptr;
    TFolderMove m_folderMove;
    TTransfer m_transfer;
    TCallback m_callback = TCallback::None;
    TNodSynchro* m_callbackItem = nullptr;
    TNodSynchro* m_current = nullptr;
    TNodSynchro* m_roundStart = nullptr;
    std::vector<TNodSynchro*> m_runQueue;
    std::vector<TNodSynchro*> m_underExchange;
    std::string m_prevLabel;
    std::string m_paramText;
    std::int32_t m_pollDeadline = 0;
    THttpStep m_httpStep = THttpStep::Idle;
    std::uint64_t m_watchdogDue = 0;
    std::size_t m_lastSeenSize = 0;
    std::uint8_t m_closeCount = 0;
    std::uint16_t m_lastFtpStep = 0;
    bool m_exchangeOpen = false;
    bool m_busy = false;
    bool m_lastFailed = false;
    bool m_stalled = false;
    bool m_starting = false;
    bool m_opening = false;
    std::uint8_t m_failedLinks = 0; // links in a row that failed before anything came
    std::uint64_t m_retryAt = 0; // no new link for the step before this time // an open was asked and neither its
                                 // opened event nor its close came yet
    bool m_switchingOn = false;
};

// ---- lookups -------------------------------------------------------------------------------------

[[nodiscard]] TSynchroKind SynchroItemKind(const TNod* item);
// The item class of a kind in the tree's registry: the trace item for 2, the journal-file item for 3, the base
// class for any other kind (or when the registry lacks the class).
[[nodiscard]] const TNodClass& SynchroItemClass(const TNodClassRegistry* registry, TSynchroKind kind);
// "TRACE", "JRNL", "QOD" (a full file whose last "."-field is QOD) or "BIN"; empty for other items.
[[nodiscard]] std::string SynchroObjectWord(TNodSynchro* item);
[[nodiscard]] inline std::string SynchroQueryPrefix(TNodSynchroMaster& master) { return master.QueryPrefix(); }
// The first item whose `SrcPath` + `File` is the remote path (ASCII case ignored); else, for kinds 1 and 2, a
// new item of the class the tree's registry holds for that kind ("SyncF<n>", "SyncT<n>"); none for others.
TNodSynchro* SynchroFindOrCreateItem(
    TNodSynchroMaster& master, std::string_view remotePath, std::string_view localPath, TSynchroKind kind);
TNodSynchro* SynchroFindItemByLocalPath(TNodSynchroMaster& master, std::string_view path);
// A text that begins with ":" names an item by its node path (its first blank-separated word).
[[nodiscard]] bool SynchroIsReference(std::string_view text);
[[nodiscard]] std::string SynchroReferenceNodePath(std::string_view text);
// A reference gives its item's local path (empty when it names no item); any other text is given back.
[[nodiscard]] std::string SynchroResolveLocalPath(TNod& anyNode, std::string_view text);
// A reference gives ":" + the master's `SrcPath` + the item's + `File` (empty when it names no item).
[[nodiscard]] std::string SynchroReferenceText(TNod& anyNode, std::string_view text);

void RegisterSynchroClasses(TNodClassRegistry& registry);

// The folder move of a master on the control's files: both Windows paths through the path mapper, one rename.
[[nodiscard]] TNodSynchroMaster::TFolderMove MapperFolderMove(TPathMapper mapper);

} // namespace corvane
