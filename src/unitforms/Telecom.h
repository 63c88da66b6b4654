#pragma once

#include "comm/Net_Connexion.h"
#include "kernel/K2Time.h"
#include "qop/Mess_QOP.h"
#include "tree/Nod.h"
#include "unitforms/OrvanFileTransfert.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The link dialogue's exchange with one remote unit: the ring of requests that the changes of the mirror
// become, the QOP Explore exchange states that send them one at a time and apply the answers back to the
// mirror, the retries, the polling of the shown values, the written values awaiting their read-back, and the
// frame-by-frame transfer of a structure or firmware image. It owns its ring, its buffers and the transfer
// image; the mirror root, its nodes and the socket's exchange record are the window's and the socket's.

// The request kinds: the edit-action codes of the QOP protocol.
namespace TTelecomKind {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t ChildCreate = 1;
inline constexpr std::uint8_t Kill = 2;
inline constexpr std::uint8_t Rename = 3;
inline constexpr std::uint8_t Duplique = 4;
inline constexpr std::uint8_t MoveFirst = 5;
inline constexpr std::uint8_t MovePrev = 6;
inline constexpr std::uint8_t MoveNext = 7;
inline constexpr std::uint8_t MoveLast = 8;
inline constexpr std::uint8_t Changed = 9;
inline constexpr std::uint8_t GetClass = 10;
inline constexpr std::uint8_t GetClassFamille = 11;
inline constexpr std::uint8_t GetClassStructure = 12;
inline constexpr std::uint8_t GetValue = 13;
inline constexpr std::uint8_t GetValueFamille = 14;
inline constexpr std::uint8_t GetValueStructure = 15;
inline constexpr std::uint8_t PutValue = 16;
inline constexpr std::uint8_t PublicSet = 17;
inline constexpr std::uint8_t PublicClear = 18;
} // namespace TTelecomKind
std::string_view TelecomKindName(std::uint8_t kind);

struct TTelecomRequest {
    std::uint8_t kind = TTelecomKind::None;
    std::string path; // from the mirror root, beginning with ":" (255)
    std::int32_t value = 0;
    std::string name; // 19
    int link = -1; // the slot of the request it follows, -1 for none
};

// The paths of the unit's transfer nodes: their value changes travel without a read-back.
inline constexpr std::string_view kStructureFilePath = ":System.Struc.File";
inline constexpr std::string_view kSoftwareFilePath = ":System.Struc.Soft";

// A line of the network monitor: what was sent, received, noted, or said by the dialogue itself.
enum class TMonitorKind : std::uint8_t {
    Sent = 0,
    Received = 1,
    Note = 2,
    Dialogue = 3,
};

// The media of the link: the local COM connection, the PSTN and GSM modem networks, a TCP connection.
enum class TLinkKind : std::uint8_t {
    None = 0,
    LocalCom = 1,
    Pstn = 2,
    Gsm = 3,
    Tcp = 4,
};

// What the link is opened for: the parametering dialogue, or one of the loader's updates.
enum class TLinkRequest : std::uint8_t {
    Parametering = 1,
    UpdateApplication = 2,
    UpdateModem = 3,
    UpdateImage = 4,
};

class TTelecomFiche {
public:
    static constexpr std::uint8_t kLoaderProtocol = 20;
    static constexpr int kSlots = 100;
    static constexpr std::uint8_t kMaxSends = 4;

    // What the window gives the dialogue; every hook may be left empty.
    struct THooks {
        std::function<void()> structureReceived;
        std::function<void(std::string_view, TMonitorKind)> monitorLine;
        std::function<void(TNod&)> valueConfirmed;
        // The next node a parameter form watches (nil when none), and whether a form is inside its cycle over
        // its watched nodes.
        std::function<TNod*()> nextWatchedNode;
        std::function<bool()> formCycleRunning;
        std::function<TNod*()> selectedNode;
        // The kind of the remote unit (4: aliases carry relative paths that are resolved before they go).
        std::function<std::uint8_t()> remoteKind;
    };

    explicit TTelecomFiche(THooks hooks = {});
    ~TTelecomFiche();
    TTelecomFiche(const TTelecomFiche&) = delete;
    TTelecomFiche& operator=(const TTelecomFiche&) = delete;

    // The mirror root whose changes this dialogue sends (not owned); nil forgets it.
    void SetMirror(TNodRoot* mirror);
    TNodRoot* Mirror() const { return m_mirror; }

    // ---- the ring of requests
    [[nodiscard]] bool QueueRequest(
        std::uint8_t kind, std::string_view path, bool linked, std::string_view name = {}, std::int32_t value = 0);
    [[nodiscard]] bool IsQueued(std::string_view path, std::uint8_t kind) const;
    [[nodiscard]] bool IsQueuedAny(std::string_view path) const { return IsQueued(path, TTelecomKind::None); }
    [[nodiscard]] bool HasQueuedRequestUnder(const TNod& node) const;
    [[nodiscard]] bool HasRequests() const { return m_head != m_tail; }
    int QueuedCount() const { return (m_head - m_tail + kSlots) % kSlots; }
    // The tail request into the current slot; false (and the current kind cleared) when the ring is empty.
    [[nodiscard]] bool TakeRequest();
    void ClearRequests();
    const TTelecomRequest& Current() const { return m_current; }
    // The queued requests from the oldest, for the monitor and the tests.
    std::vector<TTelecomRequest> Queued() const;

    // ---- the mirror's changes, the socket's reports
    void OnMirrorEvent(TNodEvent& event);
    void OnSocketOpened();
    void OnSocketClosed();
    // ---- the media
    // Opens the link over a medium (the COM or TCP connection; a modem network): 0 or 2 when it is being
    // opened (a parametering link then reads the whole structure first), 1 while a link still runs, 10 for a
    // kind this dialogue does not open, 11 for a missing or busy medium, else the network's own status. The
    // update file or folder goes with the loader's requests; the address and port with a TCP link; the
    // address is the site's phone number for a modem link (the medium is then the modem network's shared
    // connection, dialled once its Hayes driver is ready).
    [[nodiscard]] TStatus OpenLink(TLinkKind kind, TNodConnexion* medium, TLinkRequest request,
        std::string_view password, std::string_view login, std::string_view updatePath = {},
        std::string_view address = {}, std::int32_t port = 0);
    // Empties the queue and closes the current medium; 10 when none is chosen.
    TStatus CloseLink();
    TLinkKind LinkKind() const { return m_linkKind; }
    TRunState LinkState() const { return m_linkState; }
    // The dialogue's stop: every medium closed and forgotten, the transfer freed.
    void Stop();

    // What the socket of the next link says to the unit: the login ("USER" or the operator's), the password
    // (15 significant characters; never shown, traced or kept beyond the link) and the loader request.
    void SetCredentials(std::string_view login, std::string_view password, std::string_view loaderRequest);
    // The user callback of the link's connection: the socket opened or closed, or a report of the QOP Explore
    // session (protocol 4) or of the loader (protocol 20: percent, phase and phase status).
    void OnExchangeEvent(TNodConnexion& connection, TNetSocket& socket, TSocketReport& report, TSocketEvent kind);
    // A report of the QOP Explore socket (state in the record's kind); the record's status is cleared after.
    void OnExplore(TQopExchange& slot);
    // A report of the loader: its percent, and its state (low byte the phase, high byte the phase status).
    void OnLoaderReport(std::uint8_t percent, std::uint16_t state);
    // The dialogue's share of the form's refresh (every tick): the next transfer frame.
    void Refresh();

    // ---- values
    void SetRemoteValue(std::string_view path, std::int32_t classCode, std::string_view valueText);
    void AddPendingValue(std::string_view path, std::string_view value);
    [[nodiscard]] bool IsPendingValue(std::string_view path) const;
    void WatchWrittenNode(TNod& node);
    void ConfirmWrittenValues(TBuffer* answer, TNod& node);
    std::size_t WrittenCount() const { return m_written.size(); }

    // ---- transfers
    // Cuts the image into frames and binds the target node; false with the operator's text in `fault` when
    // the image gives nothing to send (then nothing is sent at all).
    [[nodiscard]] bool StartTransfer(
        const TBuffer& image, TNod* target, TImageKind kind, TFrameLink link, std::string& fault);
    [[nodiscard]] bool InTransfer() const { return m_transfer != nullptr; }
    std::size_t TransferSize() const { return m_imageSize; }
    // What the progress window shows: the converted bytes handed out and acknowledged.
    std::size_t TransferProgress() const { return m_transferShown; }
    [[nodiscard]] bool StructureReloading() const { return m_structureReload; }

    // ---- state read by the window
    std::uint8_t RetryCounter() const { return m_retries; }
    std::int32_t LastProgress() const { return m_lastProgress <= 100 ? m_lastProgress : 0; }
    std::uint8_t LoaderPhase() const { return m_loaderPhase; }
    std::uint8_t LoaderPhaseStatus() const { return m_loaderStatus; }
    // Connected from the socket's opening to its close, and while a modem dial is pending.
    [[nodiscard]] bool IsConnected() const { return m_connected || m_dialPending; }

    // ---- the monitor memo (time-stamped lines, trimmed to what its height shows)
    void MonitorLine(TMonitorKind kind, std::string_view text);
    void SetMemoHeight(int pixels) { m_memoHeight = pixels; }
    const std::vector<std::string>& Memo() const { return m_memo; }

private:
    [[nodiscard]] bool IsTransferPath(std::string_view path) const;
    std::string PathOf(const TNod& node) const;
    TNod* MirrorNode(std::string_view path) const;
    void IdleStep(TQopExchange& slot);
    void StatusAnswer(TQopExchange& slot);
    void StructureAnswer(TQopExchange& slot);
    void ValueAnswer(TQopExchange& slot);
    void ReleaseTransfer();
    void ApplyPendingValues();
    void ResolveAlias(TNod& node);
    void DropTransferRequests();

    TStatus HookCom(TNodConnexion& connection);
    TStatus HookTcp(TNodConnexion& connection, std::string_view address, std::int32_t port);
    TStatus HookModem(TNodConnexion& connection, TLinkKind kind, std::string_view phone);
    void InstallMonitor(TNodNet& network);
    void CloseMedium();
    void RefreshLink();
    void Forget(TNod& node);

    THooks m_hooks;
    TLinkKind m_linkKind = TLinkKind::None;
    TRunState m_linkState = TRunState::Stop;
    TNodConnexion* m_medium = nullptr;
    TNodNet* m_network = nullptr;
    TNodConnexion* m_pendingConnection = nullptr;
    std::uint8_t m_protocol = 0;
    bool m_dialPending = false;
    std::string m_phone;
    std::unique_ptr<TNodCallbackSubscriber> m_mediumWatch;
    TNodRoot* m_mirror = nullptr;
    std::array<TTelecomRequest, kSlots> m_ring;
    int m_head = 0;
    int m_tail = 0;
    TTelecomRequest m_current;
    bool m_suppressStructure = false;
    bool m_suppressValue = false;
    bool m_connected = false;
    bool m_structureReload = false;
    std::uint8_t m_retries = 0;
    // Seconds deadlines on the kernel's uptime; empty when cleared.
    std::optional<std::int32_t> m_pauseUntil;
    std::optional<std::int32_t> m_pingAt;
    std::int32_t m_lastProgress = 0;
    std::uint8_t m_loaderPhase = 0;
    std::uint8_t m_loaderStatus = 0;

    struct TPathValue {
        std::string path;
        std::string value;
    };
    std::vector<TPathValue> m_pending;
    // Values sent and awaiting their read-back, by path: a record whose node left the mirror is dropped the
    // next time a node is watched.
    std::vector<TPathValue> m_written;

    std::unique_ptr<TOrvanFileTransfert> m_transfer;
    TNod* m_transferTarget = nullptr;
    std::unique_ptr<TNodCallbackSubscriber> m_targetWatch;
    bool m_unwatching = false;
    std::size_t m_imageSize = 0;
    std::size_t m_transferShown = 0;

    std::string m_login;
    std::string m_password;
    std::string m_loaderRequest;
    std::vector<std::string> m_memo;
    int m_memoHeight = 400;
};

std::string LoaderPhaseText(std::uint8_t phase);
std::string LoaderStatusText(std::uint8_t status);
