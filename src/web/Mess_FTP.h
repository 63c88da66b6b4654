#pragma once

// FTP, protocols 10 (the control connection) and 11 (one data connection), server role.
//
// The server shows the whole object tree as a file system: folders are nodes, files are nodes whose
// value is served as bytes, names follow the web file store (a web file or folder answers to its web name
// as well as its node name), and every read and write is checked against the level of the user who logged
// in with the users folder. The LAN's built-in connection "FTP" (Multi-Server, port 21) carries it: each
// accepted link gets one TMessagerieFTP handler with one TSocketFTP.
//
// The control socket greets its client when the link opens and answers each command when its line
// arrives (the scheduler tick carries time-outs and the ends of transfers); its data connection is a
// TSocketFTPData on a channel of its own, opened through the network with the control socket as its
// requester: PASV listens on a port the system chooses on the address the client reached us at, PORT
// connects back to the client (only to the client's own address: a server that connects wherever a
// client says serves port scans and bounce attacks). A web file is downloaded from its own bytes, shared
// with the data link (which holds them until it sent them) and with every other client taking the same
// file: no copy per download; other values go whole. What one data connection may bring is capped at
// kFtpDataMax bytes, and an upload is received into room that the web file then takes as its bytes,
// without a copy.
//
// Quotas: an upload may bring no more than the room the web file store leaves for the user's account
// (web/K2QIL.h: the store's quota and the account's), counted as the bytes arrive: the first block beyond
// it ends the data link, nothing is stored, and the client hears "552" with the quota that binds. The
// uploads of all sessions together hold no more than the room the store has left; the room is checked once
// more when the file takes the bytes (another session may have stored meanwhile).
//
// Secrets (comm/NodSecret.h: passwords, PINs) are never served: RETR and SIZE answer "550", a listing gives
// their names with no size. A STOR into a secret sets it as its page does (the level checks of any node,
// and an empty value changes nothing), and the data link's monitor shows its bytes masked.
//
// Writes go only where the user may write: a stored file lands in the current folder under a plain name
// (an absolute or climbing name is refused), a rename checks the node and its folder, a deletion is
// deferred to the tree's next safe point (the node may be the connection that serves the command).
//
// Failed logins count in the sessions folder's guard, per client address, as those of the web server do:
// an address that failed too often is refused for a while without its password being checked.
//
// Client role (a connection of Kind Customer): the socket carries out the command sequence its owner's
// callback hands it in the report's object (a TFtpClientSequence) when it opens. At every final reply the
// sequence says what to send next; the socket opens the data connections itself (PASV, or PORT with a
// listener of its own), sends a node's value on STOR, and stores what RETR brings into a node of the
// sequence's local folder. The data link of PASV goes to the server the control link reached, whatever
// address the reply names (a server must not turn the client against a third host), and a download is
// capped like an upload of the server role (over the cap the transfer is aborted, the result TooBig).
// A received file lands only in the local folder, under a plain name (no folder part, no climbing).

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "web/WebContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TCvIP;
class TSocketFTPData;

inline constexpr std::uint8_t kProtocolFTP = 10;
inline constexpr std::uint8_t kProtocolFTPData = 11;
// Seconds without a command or a data block after which the server says goodbye.
inline constexpr std::int32_t kFtpIdleLimit = 120;
// Bytes one data connection may bring: kFtpDataMax (web/WebContext.h) unless changed (tests, settings); the
// cap in force is the web context's.
std::size_t FtpDataMax();
void SetFtpDataMax(std::size_t bytes);
// Bytes a listing the client receives may hold.
inline constexpr std::size_t kFtpListingMax = 16u * 1024u * 1024u;
// Control bytes a client may send without ending a line.
inline constexpr std::size_t kFtpLineMax = 4096;
// Capacity the data buffers start with, so that ordinary files need no regrowth.
inline constexpr std::size_t kFtpDataStart = 1024 * 1024;
// Room an upload reserves when its data starts (never more than it may bring): address space, not memory,
// until the bytes fill it, and fitted to them in place at the end. Uploads within the cap never grow.
inline constexpr std::size_t kFtpDataReserve = kFtpDataMax;

// Command numbers: the position in the keyword list plus one; 1 an unknown command, 0 none. The client
// sequences of FTP resources use the same numbers for the commands they ask the socket to send.
enum class TFtpCommand : std::uint8_t {
    None = 0,
    Unknown = 1,
    User = 2,
    Pass = 3,
    Cwd = 4,
    Cdup = 5,
    Rein = 6,
    Quit = 7,
    Port = 8,
    Pasv = 9,
    Type = 10,
    Stru = 11,
    Mode = 12,
    Size = 13,
    Retr = 14,
    Stor = 15,
    Rest = 16,
    Rnfr = 17,
    Rnto = 18,
    Abor = 19,
    Dele = 20,
    Rmd = 21,
    Mkd = 22,
    Pwd = 23,
    List = 24,
    Syst = 25,
    Opts = 26,
    Noop = 27,
    Nothing = 28, // the client sends nothing this time
    Nlst = 29, // names only, one a line (28 is the client's "send nothing")
};
// The command of a keyword, ignoring case.
TFtpCommand FtpCommandOf(std::string_view keyword);
// Whether the server runs the command only for a logged-in user.
[[nodiscard]] bool FtpCommandNeedsLogin(TFtpCommand command);

// The six numbers of a PORT argument or a PASV answer ("h1,h2,h3,h4,p1,p2"; each clamped to 0-255):
// false when there are not six.
[[nodiscard]] bool FtpParseHostPort(std::string_view text, TIPAddr& address, std::uint16_t& port);
std::string FtpHostPortText(TIPAddr address, std::uint16_t port);

// One line of a listing (without its CR LF): type, rights, size on 9 columns, date, name.
std::string FtpListLine(char type, std::int64_t size, std::string_view date, std::string_view name);

// What an FTP client conversation carries out: the socket asks it for the next command at every final
// reply (code 0 when no reply came on this tick) and hands it what the last listing brought.
class TFtpClientSequence : public TObject {
public:
    struct TOrder {
        TFtpCommand command = TFtpCommand::None;
        // RETR: "local|remote"; STOR: "node path|remote"; LIST: "local|remote folder"; else the argument.
        std::string argument;
        // RETR: the local part is the root path of a node to reload, not a name in the local folder.
        bool localIsPath = false;
    };
    // The next command for a reply code; None when there is nothing to send now (after the end: the
    // socket then says goodbye).
    virtual TOrder OnReply(int code, std::string& listing) = 0;
    // The root path of the folder that received files land in.
    virtual std::string LocalFolder() const = 0;
    // The transfer under way was aborted (received data over the cap): the sequence ends with this status.
    virtual void Abandon(TStatus status) = 0;
};

// A name a file may have in one folder: one component, no climbing, no control characters.
[[nodiscard]] bool FtpPlainName(std::string_view name);

class TSocketFTP : public TSocketMono {
public:
    explicit TSocketFTP(const ConnParams& params);
    ~TSocketFTP() override;

    enum class TState : std::uint8_t {
        New = 0,
        Commands = 1,
        Quit = 2,
        Closing = 3,
        PassiveWait = 4, // client: the answer to PASV is awaited
    };
    enum class TTransfer : std::uint8_t {
        None = 0,
        Finished = 1, // the data connection closes on the next tick
        Upload = 2, // STOR: waits for the end of the data
        Download = 3, // RETR: sending
        Listing = 4, // LIST, NLST: sending
        ClientUpload = 5, // client STOR: sending
        ClientDownload = 6, // client RETR: receiving
        ClientListing = 7, // client LIST: receiving
    };

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    // ---- the data connection (called by the data socket)
    void DataOpened(TSocketFTPData& data);
    void DataTick();
    [[nodiscard]] TStatus ReceiveData(TBuffer& buffer);
    // drained: everything handed to the link was written out.
    void DataClosed(bool drained);
    // Everything handed to the data link has left it: the transfer ends now instead of at the next tick.
    void DataDrained(const TSocketFTPData& data);

    TState State() const { return m_state; }
    [[nodiscard]] bool LoggedIn() const { return m_loggedIn; }
    std::uint8_t UserLevel() const { return m_userLevel; }
    const std::string& CurrentDir() const { return m_currentDir; }
    TSocketFTPData* DataSocket() const { return m_dataSocket; }
    [[nodiscard]] bool IsClient() const;

    // The node a path names for this session (nil when there is none or the user may not read it).
    TNod* FindPath(std::string_view path, bool namesOnly) const;
    TNod* CurrentNode() const;
    // The quoted path of a node as a client sees it: "\"/WEB/IMG\"".
    static std::string WebPathText(const TNod& node);

private:
    void Tick();
    void ServerStep();
    void ClientTick();
    // One final reply of the server (client role); 0 when none came whole.
    int ReadReply();
    void ClientCommand(int code, TFtpClientSequence* sequence);
    void ClientStoreReceived();
    void ClientActive();
    void ClearDataIn();
    void AppendDataIn(std::span<const std::uint8_t> bytes, std::size_t cap);
    // Hands the download of a web file to the data link.
    void StreamTick();
    // The last bytes are with the data link: it tells when they have left.
    void DataHandedWhole();
    // A transfer whose bytes have all left its data link is confirmed (226 from a server) and the link
    // closes.
    void FinishDataIfDrained();
    TFtpClientSequence* Sequence();
    void ResetSession();
    // One command of the input; None when no whole line is there.
    TFtpCommand ReadCommand(std::string& argument);
    // One command: a function per command, after the login check of the commands that need one.
    void Execute(TFtpCommand command, std::string_view argument);
    void AbortTransfer();
    void SetType(std::string_view argument);
    void SetStructureOrMode(std::uint8_t& setting, std::string_view letters, std::string_view argument);
    void ReplySize(std::string_view argument);
    void SendReply(int code) { SendLine(std::to_string(code) + ' '); }
    void SendReplyText(int code, std::string_view text) { SendLine(std::to_string(code) + ' ' + std::string(text)); }
    void SendLine(std::string_view text);
    void SendOutput();

    void Login(std::string_view password);
    void ChangeDir(std::string_view argument);
    void ChangeDirUp();
    void Passive();
    void Active(std::string_view argument);
    [[nodiscard]] TStatus OpenData(TIPAddr address, std::uint16_t port, bool passive);
    void CloseData(TStatus reason);
    void Retrieve(std::string_view argument);
    void Store(std::string_view argument);
    // The commands whose lines are whole, answered now (server role).
    void AnswerCommands();
    void StoreReceived();
    // The received bytes become the node's value.
    [[nodiscard]] static bool StoreInto(TNod& target, std::unique_ptr<TBuffer> bytes);
    void RenameFrom(std::string_view argument);
    void RenameTo(std::string_view argument);
    void Delete(std::string_view argument);
    void MakeDir(std::string_view argument);
    void List(bool namesOnly);
    [[nodiscard]] bool MayWrite(const TNod& node) const;
    TCvIP* ControlChannel() const;
    std::string ClientAddressText() const;
    [[nodiscard]] bool DataConnected() const;

    TState m_state = TState::New;
    bool m_started = false;
    TBuffer* m_output = nullptr; // owned through m_outputOwner
    std::unique_ptr<TBuffer> m_outputOwner;
    std::string m_input;
    std::string m_userName;
    std::string m_identity; // the logged-in account's identity, whose quota its uploads count against
    bool m_loggedIn = false;
    std::uint8_t m_userLevel = 4;
    std::int32_t m_deadline = 0;
    std::uint8_t m_transferType = 1;
    std::uint16_t m_byteSize = 0;
    std::uint8_t m_structure = 0;
    std::uint8_t m_transferMode = 0;
    std::unique_ptr<TBuffer> m_dataIn; // what the data link brought (an upload, a client's download)
    std::unique_ptr<TBuffer> m_dataOut;
    bool m_dataOverflow = false;
    std::string m_overflowText; // why an upload was refused ("552" and this)
    std::string m_quotaText; // the quota that makes the room of the upload under way, when one does
    // An upload: what it may bring (the account's room in the store, the cap), what the store had left
    // for all uploads when it began, and what of WebContext().uploadsHeld is this session's.
    std::size_t m_uploadRoom = 0;
    std::size_t m_uploadStoreFree = 0;
    std::size_t m_uploadHeld = 0;
    TSocketFTPData* m_dataSocket = nullptr;
    TTransfer m_transfer = TTransfer::None;
    bool m_dataDone = false;
    bool m_dataHanded = false;
    std::uint32_t m_restartOffset = 0;
    std::string m_transferName;
    std::string m_currentDir;
    std::string m_renameFrom;
    bool m_dataRunTraced = false;
    std::int64_t m_receivedSize = -1;
    bool m_openGuard = false;
    // A download of a web file: the file's bytes (shared with the file and other downloads) and where
    // it starts; handed to the link whole once the client is there.
    std::shared_ptr<const TBuffer> m_streamBytes;
    std::size_t m_streamOffset = 0;
    // Client role.
    TFtpCommand m_pendingCommand = TFtpCommand::None;
    bool m_awaitingReply = false;
    bool m_preliminary = false;
    int m_heldReply = 0; // a final reply that waits for the end of its data link
    bool m_transferIntoPath = false; // the download reloads the node at m_transferName (a root path)
    std::string m_listing; // what the last listing brought
};

class TSocketFTPData : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;
    void LinkDrained() override;

private:
    TSocketFTP* Control() const;
    bool m_bound = false;
};

class TMessagerieFTP : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

// One data connection per handler; a data link is never shared, so each opening makes its own channel.
class TMessagerieFTPData : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    [[nodiscard]] bool MatchesParams(const ConnParams& /*params*/) const override { return false; }
    // The data socket has no owner connection: it acts for its requester, the control socket.
    [[nodiscard]] TStatus OpenSocket(TNod* owner, const ConnParams& params) override;
};

// Registers protocols 10 and 11.
[[nodiscard]] bool RegisterFTPProtocols(TProtocolRegistry& registry);
