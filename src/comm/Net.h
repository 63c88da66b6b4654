#pragma once

// The messaging chain and the network node.
//
// Every conversation the program holds is carried by four kinds of object:
//   TNodNet      a node of the tree that owns one medium (COM port, sockets, own IP interface, field bus);
//   TCv          one link (channel) on it: a client link, a listening server, or a link a server accepted;
//   TMessagerie  one protocol handler on a channel;
//   TNetSocket   one conversation of that protocol, held for one owner node (normally a TNodConnexion).
//
// Ownership: a network owns its channels, a channel its handlers, a handler its sockets, each as a
// std::unique_ptr in creation order. Closing an object closes what it owns first. An object is never
// freed inside its own call: Close() runs the tear-down (traces, owner notified, children closed), takes
// the object out of its owner's list and hands it to its network's reap list; the network frees what
// it reaped at the start of its next tick (and when it is destroyed). So a socket may close itself, its
// handler or its channel from inside OnReceive or its tick, and a walk over a list that loses an element
// stays valid. Pointers that outlive a close (a connection's current socket, the network's last opened
// socket, a requester) are cleared by the close itself.
//
// A socket's owner connection is a node of the tree, which goes on its own schedule (a deletion from a
// page, an FTP command, the console): the connection lists every socket that names it (the one it opened
// and those its server accepted), and before it goes it detaches each and ends it (OwnerGone: closed, or
// left to finish the answer under way), so that no socket ever reaches a freed connection. A server
// channel that closes lets go of such a link still sending, which closes itself once that is sent.
//
// The virtual interface the media and protocol subsystems build on:
//   channel classes   override Matches, Open (usually through OpenWithRegistry), Send, IsIdle, IsBusy,
//                     Purge, MaxFrame, ClassName and, for received bytes, call OnReceive(buffer);
//   handler classes   override OpenSocket, Receive, MatchesParams and the class-level operations
//                     (static WriteConnexionSection, DeclareConnexionProps, ConnexionWebCommand,
//                     ConnexionParamFlags, picked up by TProtocolClassOf in Net_Protocol.h);
//                     single-session protocols derive from TMessagerieMono;
//   socket classes    derive from TSocketMono: Event(Tick) for the per-tick state machine, OnReceive for
//                     received data, Handler()->Send(buffer) to send, Close(reason) to end, and
//                     NotifyConnexion / Report() to talk to the owner connection.
// Every operation answers a status code (TStatus): Ok, Wait while under way, anything else a failure.
// A buffer handed to OnReceive, Receive or Send stays owned by the caller; the receiver consumes what it
// takes and leaves the rest.

#include "comm/Net_Monitor.h"
#include "kernel/K2Queue.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TKeptKeyText;
class TCv;
class TMessagerie;
class TNetSocket;
class TNodNet;
class TNodConnexion;
class TProtocolClass;

// Events of messaging objects.
enum class TTeleEvent : std::uint8_t {
    Closing = 0,
    Opened = 1,
    Tick = 3,
};

// What a socket reports to its owner connection.
enum class TSocketEvent : std::uint8_t {
    Closed = 0,
    Opened = 1,
    Running = 2,
    DataRequest = 3, // a protocol asks its owner for data or hands it progress
};

// The record a socket hands its owner with every event. After the close reason, the protocol number and
// the result byte, each protocol uses the fields it needs for its exchange with its owner.
struct TSocketReport {
    TStatus CloseReason = TStatus::Ok;
    std::uint8_t ProtocolId = 0;
    std::uint8_t Result = 0; // filled by the protocol (progress); cleared by the connection when nobody listens
    std::uint8_t Byte1 = 0;
    std::uint8_t Byte2 = 0;
    TObject* Object = nullptr; // a mail, a client sequence ... (not owned)
    TBuffer* Buffer = nullptr; // not owned
    std::string Text; // at most 255 characters
    std::uint32_t Count1 = 0;
    std::uint32_t Count2 = 0;
};

// The base of the three messaging kinds: a run state and a copy of the connection parameter record,
// taken when the object is created.
class TObjTele : public TObject {
public:
    explicit TObjTele(const ConnParams& params)
        : m_params(params)
    { }
    TObjTele(const TObjTele&) = delete;
    TObjTele& operator=(const TObjTele&) = delete;

    TRunState State() const { return m_state; }
    // Nothing when equal; leaving Run for Stop gives one last Event(Tick) first; then StateChanged.
    void SetState(TRunState state);
    const ConnParams& Params() const { return m_params; }
    ConnParams& Params() { return m_params; }
    // True once Close has run: the object waits in its network's reap list.
    [[nodiscard]] bool IsClosed() const { return m_closed; }

    virtual void StateChanged() { }
    // Tears down what the object owns and itself; the memory goes at the network's next reap.
    virtual void Close(TStatus reason) = 0;
    virtual void Event(TTeleEvent /*kind*/) { }

protected:
    bool m_closed = false;

private:
    TRunState m_state = TRunState::Stop;
    ConnParams m_params;
};

// ---- Channel ---------------------------------------------------------------------------------------------

// Bits of a channel's flags.
namespace TCvFlag {
// A direct serial line (a COM port, a modem's direct channel): protocols that close an idle line look at it.
inline constexpr std::uint8_t Line = 0x01;
} // namespace TCvFlag

class TCv : public TObjTele {
public:
    explicit TCv(const ConnParams& params);
    ~TCv() override;

    TNodNet* Network() const { return m_network; }
    const std::vector<std::unique_ptr<TMessagerie>>& Handlers() const { return m_handlers; }
    TMessagerie* FirstHandler() const { return m_handlers.empty() ? nullptr : m_handlers.front().get(); }
    // Accepted links of a server channel (channels of the same network; not owned here).
    const std::vector<TCv*>& SubChannels() const { return m_subChannels; }
    TCv* ServerChannel() const { return m_serverChannel; }
    std::uint8_t Flags() const { return m_flags; }
    void SetFlags(std::uint8_t flags) { m_flags = flags; }
    // A client link that serves an incoming call (" Customer In").
    [[nodiscard]] bool IncomingCall() const { return m_incomingCall; }
    void SetIncomingCall(bool on) { m_incomingCall = on; }
    std::int32_t OpenTime() const { return m_openTime; }
    std::int32_t ActivityTime() const { return m_activityTime; }
    // The second of Uptime() bytes last came in from the medium (sends do not move it); 0: none yet.
    std::int32_t ReceiveTime() const { return m_receiveTime; }
    void StampActivity();
    // A channel with nothing to do before a given second of Uptime() (an idle accepted link whose
    // conversations wait only for bytes or for a deadline of their own) sleeps: the network's scan
    // passes it by without touching it until then, so that thousands of idle links cost nothing per
    // tick. Whatever concerns it before (an event of its line, a send) wakes it first.
    void SleepUntil(std::int32_t uptime);
    void Wake();
    [[nodiscard]] bool Sleeping() const;
    // 1-based place in the network's channel list; 0 when not in one.
    int Number() const;
    TCnxKind Kind() const { return Params().Kind; }

    void StateChanged() override;
    void Close(TStatus reason) override;
    void Event(TTeleEvent kind) override;

    // The record's Kind, IP marker and network class code equal the channel's, and a handler accepts it.
    [[nodiscard]] virtual bool Matches(const ConnParams& params) const;
    // Base: 1 (No); every media channel overrides it.
    [[nodiscard]] virtual TStatus Open(TNod* owner, const ConnParams& params);
    // Received bytes of the medium: 11 without handler; stamps activity; the first handler's Receive.
    [[nodiscard]] virtual TStatus OnReceive(TBuffer& buffer);
    // Base: clears the buffer and answers 10 (Error Media).
    [[nodiscard]] virtual TStatus Send(TBuffer& buffer, TMessagerie& handler);
    // Bytes that stay valid and unchanged for the life of the program (the resource store built into it):
    // a channel may queue them where they are instead of copying them. Ok when they were taken whole,
    // Wait when the channel has no room now (nothing taken). Base: a copy handed to Send.
    [[nodiscard]] virtual TStatus SendStatic(std::span<const std::uint8_t> bytes, TMessagerie& handler);
    // Bytes that others share (a stored file that several downloads send at once): as SendStatic, the
    // channel holding `keep` (the bytes' owner) for as long as it holds the bytes, so that they outlive a
    // change or a deletion of the file while they are on their way. Base: a copy handed to Send.
    [[nodiscard]] virtual TStatus SendShared(
        std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep, TMessagerie& handler);
    [[nodiscard]] virtual bool IsBusy() const { return false; }
    // Flow control of a receiving handler: while held, the channel reads nothing more from its line
    // (bytes wait in the kernel's buffers and the peer slows down); releasing it delivers what waits.
    virtual void HoldReceive(bool /*hold*/) { }
    // Base: true when the channel has no handler.
    [[nodiscard]] virtual bool IsIdle() const { return m_handlers.empty(); }
    virtual void Purge() { }
    virtual int MaxFrame() const { return 1024; }
    // "<Run>   Customer Out Nb.Mess:1  \tTRSII" (the report splits it at the TAB).
    virtual std::string StatusText() const;
    // The class name shown in the channel's traces.
    virtual std::string_view ClassName() const { return "TCv"; }

    void Trace(TTraceKind kind, std::string_view text, TNodConnexion* connection,
        TLineSecrets secrets = TLineSecrets::Unmasked);
    // Whether a line of this channel reaches a monitor (the network's): nothing is prepared otherwise.
    [[nodiscard]] bool Monitored() const;
    // The masking state of the data this link received or sent, carried from one block to the next.
    TNetSecretScan& SecretScan(TTraceKind kind) { return kind == TTraceKind::Sent ? m_sentScan : m_receivedScan; }
    void CloseHandlers(TStatus reason);
    // Closes the accepted links, except those that no longer serve the server's connection and still
    // send (see Orphaned): they are let go, and close themselves once idle.
    void CloseSubChannels(TStatus reason);
    // No socket of the link names an owner: its conversations have ended, or they finish an answer
    // for a connection that went.
    [[nodiscard]] bool Orphaned() const;
    void AddSubChannel(TCv& channel);
    void RemoveSubChannel(TCv& channel);
    void SetHandlersState(TRunState state);
    TNod* FirstConnexion() const;
    std::string CountsText() const;
    TMessagerie* HandlerMatches(const ConnParams& params) const;
    // The sockets of all its handlers: a counter kept as they come and go (a page of a thousand links
    // reads it without walking them).
    int SocketCount() const { return m_socketCount; }

    // Links a new handler at the end of the list, raises its Event(Opened) and traces its opening.
    TMessagerie& AdoptHandler(std::unique_ptr<TMessagerie> handler);
    // Takes a handler out of the list (its Close does this); nil when it is not here.
    std::unique_ptr<TMessagerie> ReleaseHandler(TMessagerie& handler);

protected:
    // A channel with nothing to do for a while (an idle accepted link) may ask to be served at every
    // tenth scan only (every 100 ms): thousands of idle links then cost a tenth of their ticks. Its
    // own activity (bytes, socket events) asks for every scan again.
    void SetSlowTick(bool slow) { m_slowTick = slow; }
    [[nodiscard]] bool SlowTick() const { return m_slowTick; }
    // The open of a media channel: creates the handler of the record's protocol through the registry
    // when there is none (8 when the number has none), refuses another protocol than its handler's with
    // 5, else the handler's OpenSocket; on 0 the channel goes to Run.
    [[nodiscard]] TStatus OpenWithRegistry(TNod* owner, const ConnParams& params);

private:
    friend class TNodNet;
    friend class TMessagerie; // its sockets' counts (CountIn)
    TNodNet* m_network = nullptr;
    std::size_t m_slot = 0; // place in the network's channel list (kept by the network)
    bool m_slowTick = false; // served at every tenth scan only (see SetSlowTick)
    std::uint64_t m_scanPass = 0; // the network's scan that served the channel last
    std::vector<std::unique_ptr<TMessagerie>> m_handlers;
    int m_socketCount = 0; // the sockets of m_handlers (SocketCount)
    // Counts handlers and sockets that join (positive) or leave (negative) this channel, and in its
    // network's totals while the network holds it.
    void CountIn(int handlers, int sockets);
    std::vector<TCv*> m_subChannels;
    TCv* m_serverChannel = nullptr;
    std::uint8_t m_flags = 0;
    bool m_incomingCall = false;
    std::int32_t m_openTime = 0;
    std::int32_t m_activityTime = 0;
    std::int32_t m_receiveTime = 0;
    TNetSecretScan m_receivedScan;
    TNetSecretScan m_sentScan;
};

// ---- Protocol handler --------------------------------------------------------------------------------

class TMessagerie : public TObjTele {
public:
    TMessagerie(const ConnParams& params, const TProtocolClass& protocol);
    ~TMessagerie() override;

    TCv* Channel() const { return m_channel; }
    TNodNet* Network() const;
    const std::vector<std::unique_ptr<TNetSocket>>& Sockets() const { return m_sockets; }
    TNetSocket* FirstSocket() const { return m_sockets.empty() ? nullptr : m_sockets.front().get(); }
    const TProtocolClass& Protocol() const { return *m_protocol; }
    std::string ProtocolName() const;
    std::uint8_t ProtocolNumber() const;

    void StateChanged() override;
    void Close(TStatus reason) override;

    // The record's protocol number equals the handler's.
    [[nodiscard]] virtual bool MatchesParams(const ConnParams& params) const;
    // Base: 1 (No).
    [[nodiscard]] virtual TStatus OpenSocket(TNod* owner, const ConnParams& params);
    // Base: clears the buffer and answers 1.
    [[nodiscard]] virtual TStatus Receive(TBuffer& buffer);
    virtual void PurgeChannel();

    // Class-level operations, called on the class before any handler exists (through the protocol's
    // TProtocolClass); a handler class hides them with its own static functions.
    static void WriteConnexionSection(THTMLPage& /*html*/, TNodConnexion& /*connection*/) { }
    static void DeclareConnexionProps(TNodConnexion& /*connection*/) { }
    [[nodiscard]] static bool ConnexionWebCommand(THTMLPage& /*html*/, TNodConnexion& /*connection*/, int /*command*/)
    {
        return false;
    }
    static std::uint16_t ConnexionParamFlags() { return 0; }

    // 11 without channel; stamps the channel's activity; the channel's Send.
    [[nodiscard]] TStatus Send(TBuffer& buffer);
    // The same for bytes that live as long as the program (TCv::SendStatic).
    [[nodiscard]] TStatus SendStatic(std::span<const std::uint8_t> bytes);
    // The same for shared bytes, kept alive by their owner (TCv::SendShared).
    [[nodiscard]] TStatus SendShared(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep);
    // Links a socket made for this handler and runs its opening sequence; 11 for none.
    [[nodiscard]] TStatus NewSocket(std::unique_ptr<TNetSocket> socket, TNod* owner);
    // Event(Tick) to each socket while the handler runs (a socket may close itself during its tick).
    void TickSockets();
    void Trace(TTraceKind kind, std::string_view text, TNod* owner);
    TNod* FirstConnexion() const;
    std::unique_ptr<TNetSocket> ReleaseSocket(TNetSocket& socket);

private:
    friend class TCv;
    TCv* m_channel = nullptr;
    bool m_inChannel = false; // in m_channel's list, its sockets counted there
    const TProtocolClass* m_protocol;
    std::vector<std::unique_ptr<TNetSocket>> m_sockets;
};

// A handler with at most one socket.
class TMessagerieMono : public TMessagerie {
public:
    using TMessagerie::TMessagerie;
    void Event(TTeleEvent kind) override;
    // 8 without owner, 5 when a socket exists, else a socket of the protocol's socket class (0 or 11).
    [[nodiscard]] TStatus OpenSocket(TNod* owner, const ConnParams& params) override;
    // A non-empty buffer goes to the socket's OnReceive; otherwise 0 and the buffer untouched.
    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;
};

// ---- Socket ------------------------------------------------------------------------------------------

class TNetSocket : public TObjTele {
public:
    explicit TNetSocket(const ConnParams& params);
    ~TNetSocket() override;

    TMessagerie* Handler() const { return m_handler; }
    TNod* Owner() const { return m_owner; }
    // The owner stops hearing of this socket, and the socket of its owner (an owner that goes away first,
    // and the socket's own close). A connection knows every socket that names it, so that it can close
    // and detach them before it goes.
    void DetachOwner();
    TNetSocket* Requester() const { return m_requester; }
    void ClearRequester() { m_requester = nullptr; }
    TKernelTime CreatedAt() const { return m_createdAt; }
    TSocketReport& Report() { return m_report; }
    TCv* Channel() const;
    TNodNet* Network() const;
    // Everything the socket's link was given has left it (asked of the link by NotifyWhenDrained), told
    // from a message of the loop pass.
    virtual void LinkDrained() { }

    void Close(TStatus reason) override;
    // The owner connection is going and has detached this socket (Owner() is nil): base closes it with
    // the reason. A protocol in the middle of an answer may finish sending it first, then close; it
    // serves nothing more.
    virtual void OwnerGone(TStatus reason) { Close(reason); }
    // Socket-level receive; base clears the buffer and answers 1 (TSocketMono and protocols override).
    [[nodiscard]] virtual TStatus OnReceive(TBuffer& buffer);
    // The second of Uptime() before which the conversation needs no tick while nothing arrives for
    // it (its next deadline), or 0 when it needs every tick (the base: protocols that poll).
    virtual std::int32_t QuietUntil() const { return 0; }

    // Tells the owner connection (kinds 1 opened, 2 running, 0 closed, 3 data request).
    void NotifyConnexion(TSocketEvent kind);
    // The node that opened the owner connection, else the connection's domain target; the root for
    // another owner.
    TNod* LinkedNode() const;
    TNod* FindNode(std::string_view path) const;
    // The node of a class that the conversation serves, hit `index` (0 first): walking the owner
    // connection's subscribers that stand for a node (its aliases), each alias's parent of the class is a
    // hit; an alias whose parent is not of the class is searched through its own subscribers. Nil when
    // none. (Conversations of a tele action look at the action's target first, once that subsystem
    // provides it.)
    TNod* FindLinked(const TNodClass& cls, int index) const;
    // Asks the network for a conversation with no owner and this record, this socket being the requester
    // of the socket created meanwhile. 1 without network.
    [[nodiscard]] TStatus OpenThroughNetwork(const ConnParams& params);
    // Hands the line to another protocol: the handler is closed with End (which closes this socket), the
    // same channel opens the owner connection again with the record's protocol number changed.
    [[nodiscard]] TStatus SwitchProtocol(std::uint8_t protocol);
    // A monitor line prefixed with the linked node's caption; secrets masked.
    void Trace(TTraceKind kind, std::string_view text);

private:
    friend class TMessagerie;
    friend class TNodNet;
    friend class TNodConnexion; // keeps m_ownerSlot
    void SetOwner(TNod* owner);

    bool m_wasRequester = false; // another socket may name this one as its requester
    TMessagerie* m_handler = nullptr;
    TNod* m_owner = nullptr;
    TNodConnexion* m_ownerConnexion = nullptr; // the owner when it is a connection, which lists this socket
    std::size_t m_ownerSlot = 0; // place in that connection's list
    TNetSocket* m_requester = nullptr;
    TKernelTime m_createdAt = 0;
    TSocketReport m_report;
};

// The base of every protocol socket.
class TSocketMono : public TNetSocket {
public:
    using TNetSocket::TNetSocket;
};

// ---- Network node ----------------------------------------------------------------------------------

// Store texts of the network page.
constexpr int kTextConnectionsList = 46793;
constexpr int kTextTelephoneNumber = 47305;
constexpr int kTextNetworkReset = 48201;
constexpr int kTextConnection = 48329;
constexpr int kTextEnabled = 48713;
constexpr int kTextStatus = 48841;
constexpr int kTextLegend = 48969;
constexpr int kTextNetwork = 49353;
constexpr int kTextGeneral = 49481;

// Page commands of the network page.
namespace TNetCommand {
inline constexpr int Restart = 1;
inline constexpr int NewConnection = 13;
inline constexpr int DeleteConnection = 15;
inline constexpr int Parent = 19;
} // namespace TNetCommand
constexpr int kNetMonitorTab = 7;
constexpr int kNetFirstConnectionTab = 8;

// A network: the node's Boolean value switches the medium on and off. Subclasses open the medium
// (OpenMedia), poll it (Poll) and make channels (CreateChannel).
class TNodNet : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNet);
    ~TNodNet() override;

    // ---- the chain
    const std::vector<std::unique_ptr<TCv>>& Channels() const { return m_channels; }
    TCv* ChannelAt(int number) const; // 1-based
    int ChannelNumber(const TCv& channel) const; // 1-based, 0 when absent
    // Links a new channel at the end of the list, traces its opening and raises its Event(Opened).
    TCv& AdoptChannel(std::unique_ptr<TCv> channel);
    std::unique_ptr<TCv> ReleaseChannel(TCv& channel);
    // Takes a closed object; it is freed at the next Reap.
    void Retire(std::unique_ptr<TObjTele> object);
    // Frees every closed object (the network's tick does it first; tests may call it).
    void Reap();
    // Times the heap was given back to the system (after a crowd of links has gone).
    std::size_t HeapTrims() const { return m_heapTrims; }
    std::size_t RetiredCount() const { return m_retired.size(); }
    TNetSocket* Requester() const { return m_requester; }
    TNetSocket* LastOpenedSocket() const { return m_lastOpenedSocket; }
    void SetLastOpenedSocket(TNetSocket* socket) { m_lastOpenedSocket = socket; }
    // A socket that closes leaves every reference the network keeps (last opened, requesters).
    void ForgetSocket(TNetSocket& socket);
    // Runs an open with a requester (TNetSocket::OpenThroughNetwork).
    [[nodiscard]] TStatus OpenAsRequester(TNetSocket& requester, const ConnParams& params);

    // ---- state
    [[nodiscard]] bool IsOn() const { return m_value; }
    TRunState Status() const { return m_status; }
    [[nodiscard]] TStatus Error() const { return m_error; }
    void SetStatus(TRunState value);
    void SetError(TStatus code);
    const std::string& Title() const { return m_title; }
    void SetTitle(std::string_view title);
    [[nodiscard]] bool Monitor() const { return m_monitor; }
    TNetMonitor* NetMonitor() const { return m_netMonitor.get(); }
    [[nodiscard]] bool RestartPending() const { return m_restartPending; }
    std::int32_t RestartAt() const { return m_restartAt; }
    [[nodiscard]] bool ReopenPending() const { return m_reopenPending; }
    const TNodClass* ConnexionClass() const { return m_connexionClass; }
    void SetConnexionClass(const TNodClass* cls) { m_connexionClass = cls; }
    void SetPictureId(std::int32_t id) { m_pictureId = id; }
    using TMonitorHook = std::function<void(
        TNodNet& network, TTraceKind kind, TNodConnexion* connection, int channel, std::string_view text)>;
    void SetMonitorHook(TMonitorHook hook) { m_monitorHook = std::move(hook); }

    // ---- operations
    void Apply(bool on);
    void RequestRestart();
    TCv* FindChannel(const ConnParams& params) const;
    TCv* FindOrCreateChannel(const ConnParams& params);
    void Scan();
    std::string CountsText() const;
    // A line for the network's monitor and its hooks; secrets are masked here unless the caller did it.
    void MonitorLine(TTraceKind kind, std::string_view text, TNodConnexion* connection, int channel,
        TLineSecrets secrets = TLineSecrets::Unmasked);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    void PropChanged(TNod& node) override;
    void WriteHTMLPage(THTMLPage& html) override;

    // ---- virtual operations of networks
    virtual void ApplyMonitor();
    // Opens or closes the medium; status and error start at Stop and Ok.
    virtual void OpenMedia(bool on, TRunState& status, TStatus& error);
    virtual void Poll() { }
    virtual std::unique_ptr<TCv> CreateChannel(const ConnParams& /*params*/) { return nullptr; }
    virtual void WriteToolbarExtras(THTMLPage& /*html*/) { }
    virtual void WriteTabsExtras(THTMLPage& /*html*/) { }
    virtual std::uint8_t HandleAction(THTMLPage& /*html*/, const std::string& /*parameter*/, int /*command*/)
    {
        return 0;
    }
    virtual void WriteParamSection(THTMLPage& /*html*/) { }
    // Adds to the key of the kept general tab what the class's own sections, tool bar and tabs show there
    // (web/WEB_KeptPages.h); false when it cannot say, and the tab is then written anew for every request.
    [[nodiscard]] virtual bool AddGeneralTabKey(TKeptKeyText& /*key*/) { return false; }
    virtual void RenderConnectionList(THTMLPage& html);
    virtual void WriteMonitorExtras(THTMLPage& /*html*/) { }
    [[nodiscard]] virtual TStatus Open(TNod* owner, const ConnParams& params);
    virtual void CloseAll(TStatus reason);
    virtual TNodConnexion* NewConnection(std::string_view name);
    virtual std::string InfoText() const { return {}; }
    // The state and the error, as the general tab shows them (its key reads the two numbers).
    std::string StatusLine() const;
    virtual std::int32_t PictureId() const { return m_pictureId; }
    // The number a modem network dials (shown beside the network lists); empty for other networks.
    virtual std::string PhoneNumber() const { return {}; }

    // The "Report" grid: header row "ID\tCV\tPROTOCOL\tSOCKET", then one row per channel.
    std::string ReportText() const;

    // The connection children shown as tabs 8, 9, ... in child order.
    TNodConnexion* ConnectionOfTab(int tab) const;
    int TabOfConnection(const TNodConnexion& connection) const;

protected:
    void WriteGeneralTab(THTMLPage& html, bool arrivedHere);
    // The page of the tab asked for, with what the request posted done first.
    void WriteNetworkPage(THTMLPage& html);
    // The page's tool bar, tabs and the tab asked for (the connection's, when one is selected), left open
    // for the page's end.
    void WriteTabs(THTMLPage& html, int tab, TNodConnexion* selected);
    // What the general tab shows beyond the request and the tree (the network's values and state, its
    // connections' captions, the class's sections); false when the class cannot say it.
    [[nodiscard]] bool GeneralTabKey(const THTMLPage& html, TKeptKeyText& key);

private:
    // What the network's page and caption read of its place in the tree: the connections among its children
    // in their order, the children of IDs 3 and 6, and whether its parent hosts its port (SerialHostOf).
    // Every child linked, unlinked, moved or given another ID, and every move of the network, moves the
    // tree's path generation: while it stays, so do they, and a request reads them without visiting every
    // child or casting the parent.
    struct TTreePlace {
        const TNodRoot* root = nullptr;
        std::uint64_t generation = 0;
        std::vector<TNodConnexion*> connections;
        const TNod* child3 = nullptr;
        const TNod* child6 = nullptr;
        bool hosted = false;
    };
    const TTreePlace& TreePlace() const;
    friend class TCv; // a channel's sleep is kept beside it in m_wakeAt
    [[nodiscard]] bool ArrivedThroughThis(const THTMLPage& html) const;
    void Tick();
    // The bytes of the last read of a grid or export property (a value record refers to them until the
    // next read).
    TBuffer& PropertyBlob();

    // The properties' accessors: status and error within their ranges, the grids read afresh.
    std::int8_t StatusNumber() const { return static_cast<std::int8_t>(m_status); }
    void WriteStatus(const QodValue& value);
    std::int8_t ErrorNumber() const { return static_cast<std::int8_t>(StatusCode(m_error)); }
    void WriteError(const QodValue& value);
    void WriteTitle(const QodValue& value);
    [[nodiscard]] bool ReadReport(QodValue& value);
    void WriteMonitor(const QodValue& value);
    [[nodiscard]] bool ReadMonitorExport(QodValue& value);

    std::uint64_t m_scanPass = 0;
    bool m_reopenPending = false;
    TNetSocket* m_requester = nullptr;
    std::vector<std::unique_ptr<TCv>> m_channels;
    // The handlers and the sockets of m_channels (CountsText), kept as they come and go.
    int m_handlerCount = 0;
    int m_socketCount = 0;
    // Beside each channel (same place): the second of Uptime() it sleeps until, 0 when awake. Kept
    // apart from the channels so that the scan passes sleepers by without reading them.
    std::vector<std::int32_t> m_wakeAt;
    std::vector<std::unique_ptr<TObjTele>> m_retired;
    std::size_t m_channelPeak = 0; // the most channels held since the heap was last trimmed
    std::size_t m_heapTrims = 0;
    TRunState m_status = TRunState::Stop;
    TStatus m_error = TStatus::Ok;
    std::string m_title;
    // The key of the general tab's last request (GeneralTabKey): a page is kept only while it stays. The
    // next request writes its key in the room of the one before.
    std::string m_generalTabKey;
    std::string m_generalTabKeyRoom;
    mutable TTreePlace m_treePlace;
    TNetSocket* m_lastOpenedSocket = nullptr;
    bool m_restartPending = false;
    std::int32_t m_restartAt = 0;
    std::int32_t m_pictureId = 0;
    const TNodClass* m_connexionClass = nullptr;
    TMonitorHook m_monitorHook;
    bool m_monitor = false;
    std::unique_ptr<TNetMonitor> m_netMonitor;
    std::unique_ptr<TBuffer> m_propertyBlob;
};

// Property classes of the status fields: Small virtual properties told apart by their class codes.
class TNodPropVirtualNetStatus : public TNodPropVirtualSmall {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualNetStatus);
};
class TNodPropVirtualNetError : public TNodPropVirtualSmall {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualNetError);
};

// "Stop|Start|Run" by state (at most 15 characters; empty from 3).
inline std::string NetStateText(std::uint8_t state) { return RunStateText(state); }
inline std::string NetStateText(TRunState state) { return RunStateText(state); }

// One labelled row with the list of the networks of a class, bound to a property that holds the chosen
// network's path: "..." first, then every network of the class in tree order (value the path, text the
// caption, the current target selected), a link to the current target, and with showPhone the target's
// telephone number when it has one.
void WriteNetSelect(
    THTMLPage& html, std::int32_t captionText, TNod& pathProperty, const TNodClass& networkClass, bool showPhone);

// Registers the node classes of the communication framework.
void RegisterCommClasses(TNodClassRegistry& registry);
