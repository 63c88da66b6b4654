#include "web/Mess_FTP.h"

#include "comm/NodSecret.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "tree/NodText.h"
#include "web/K2QIL.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

constexpr std::array<std::string_view, 26> kKeywords
    = { "USER", "PASS", "CWD", "CDUP", "REIN", "QUIT", "PORT", "PASV", "TYPE", "STRU", "MODE", "SIZE", "RETR", "STOR",
          "REST", "RNFR", "RNTO", "ABOR", "DELE", "RMD", "MKD", "PWD", "LIST", "SYST", "OPTS", "NOOP" };

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// The decimal number at the start of a text (blanks before it skipped), clamped to [0, max].
std::int64_t LeadingNumber(std::string_view text, std::int64_t max)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), max);
    }
    return value;
}

bool PlainName(std::string_view name) { return FtpPlainName(name); }

std::string NameOf(const TNod& node)
{
    auto& mutableNode = const_cast<TNod&>(node);
    if (auto* web = mutableNode.As<TNodForWEB>()) return NodText::Cut(web->GetWebName(), kWebNameMax);
    return NodText::Cut(node.GetDisplayName(), kWebNameMax);
}

bool IsWebNode(TNod& node) { return node.As<TNodForWEB>() != nullptr; }

constexpr std::string_view kSecretRefused = "A secret is never served";

// An upload that lands in the web file store (a new file or a web file), under its quotas; other
// values are the nodes' own.
bool IntoWebStore(TNod* target) { return target == nullptr || target->As<TNodWEBFile>() != nullptr; }

} // namespace

bool FtpPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(),
        [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::size_t FtpDataMax() { return WebContext().ftpDataMax; }
void SetFtpDataMax(std::size_t bytes) { WebContext().ftpDataMax = bytes; }

TFtpCommand FtpCommandOf(std::string_view keyword)
{
    if (keyword.empty()) return TFtpCommand::None;
    for (std::size_t i = 0; i < kKeywords.size(); ++i)
        if (EqualNoCase(keyword, kKeywords[i])) return static_cast<TFtpCommand>(i + 2);
    if (EqualNoCase(keyword, "NLST")) return TFtpCommand::Nlst;
    return TFtpCommand::Unknown;
}

bool FtpParseHostPort(std::string_view text, TIPAddr& address, std::uint16_t& port)
{
    std::array<std::int64_t, 6> numbers {};
    std::size_t count = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view field = text.substr(0, comma);
        if (count == numbers.size() || field.empty() || field.find_first_not_of(" 0123456789") != std::string_view::npos
            || field.find_first_of("0123456789") == std::string_view::npos)
            return false;
        numbers[count++] = LeadingNumber(field, 255);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (count != numbers.size()) return false;
    address = static_cast<TIPAddr>(numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3]);
    port = static_cast<std::uint16_t>(numbers[4] << 8 | numbers[5]);
    return true;
}

std::string FtpHostPortText(TIPAddr address, std::uint16_t port)
{
    std::string text = IPAddrToText(address);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + ',' + std::to_string(port >> 8) + ',' + std::to_string(port & 0xFF);
}

std::string FtpListLine(char type, std::int64_t size, std::string_view date, std::string_view name)
{
    std::string digits = std::to_string(std::max<std::int64_t>(size, 0));
    if (digits.size() > 9) digits.erase(0, digits.size() - 9);
    std::string line(1, type);
    line += "rwxrwxrwx   1    3    2";
    // Nine digits would run into the group column: clients split the line at blanks.
    line.append(digits.size() < 9 ? 9 - digits.size() : 1, ' ');
    line += digits;
    line += ' ';
    line += date;
    line += ' ';
    line += name;
    return NodText::Cut(line, 255);
}

// ---- control socket ----------------------------------------------------------------------------------

TSocketFTP::TSocketFTP(const ConnParams& params)
    : TSocketMono(params)
{ }

TSocketFTP::~TSocketFTP() { ClearDataIn(); }

void TSocketFTP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_outputOwner = std::make_unique<TBuffer>(256, 1024);
        m_output = m_outputOwner.get();
        m_dataOut = std::make_unique<TBuffer>(256, kFtpDataStart);
        m_state = TState::New;
        m_started = true;
        m_awaitingReply = false;
        m_preliminary = false;
        m_heldReply = 0;
        m_pendingCommand = TFtpCommand::None;
        TimerSet(m_deadline, kFtpIdleLimit);
        // Each reply (and each command of the client) is the only thing in flight: it leaves at once.
        if (auto* control = dynamic_cast<TCvIP*>(Channel())) control->SetNoDelay();
        // A server greets its client at once: the client waits for the greeting before its first command.
        if (!IsClient() && Params().Kind == TCnxKind::Accepted) ServerStep();
        return;
    case TTeleEvent::Closing:
        CloseData(TStatus::End);
        m_output = nullptr;
        m_outputOwner.reset();
        m_dataOut.reset();
        ClearDataIn();
        m_streamBytes.reset();
        return;
    case TTeleEvent::Tick:
        if (!m_openGuard) Tick();
        return;
    }
}

TStatus TSocketFTP::OnReceive(TBuffer& buffer)
{
    if (m_output == nullptr) {
        buffer.Clear();
        return TStatus::ErrorMemory;
    }
    m_input.append(buffer.View());
    buffer.Clear();
    // A client that never ends its line is not kept: the command could not be read anyway.
    if (m_input.size() > kFtpLineMax) {
        Close(TStatus::TooBig);
        return TStatus::TooBig;
    }
    if (!IsClient()) AnswerCommands();
    return TStatus::Ok;
}

void TSocketFTP::AnswerCommands()
{
    // A server answers each command as soon as its line is whole: a client waits for every reply, and a
    // tick per command would pace a session at ten commands a second. The tick carries the time-outs and
    // the ends of transfers.
    while (!IsClosed() && !m_openGuard && m_state == TState::Commands
        && m_input.find_first_of("\r\n") != std::string::npos) {
        std::string argument;
        const TFtpCommand command = ReadCommand(argument);
        if (command != TFtpCommand::None) Execute(command, argument);
    }
    if (!IsClosed() && m_state == TState::Quit) ServerStep();
}

void TSocketFTP::ResetSession()
{
    m_userName.clear();
    m_identity.clear();
    m_loggedIn = false;
    m_userLevel = 4;
    m_transferType = 1;
    m_structure = 0;
    m_transferMode = 0;
}

bool TSocketFTP::IsClient() const { return Params().Kind == TCnxKind::Customer; }

void TSocketFTP::Tick()
{
    if (m_state != TState::Closing && TimerExpired(m_deadline)) m_state = TState::Quit;
    if (m_output == nullptr) {
        Close(TStatus::ErrorMemory);
        return;
    }
    switch (Params().Kind) {
    case TCnxKind::Customer:
        ClientTick();
        break;
    case TCnxKind::MultiServer:
    case TCnxKind::MonoServer:
    case TCnxKind::Accepted:
        ServerStep();
        break;
    case TCnxKind::None:
        Close(TStatus::End);
        return;
    }
    if (IsClosed()) return;

    if (m_dataSocket != nullptr) {
        // A long transfer is activity: the session does not time out under it.
        auto* data = dynamic_cast<TCvIP*>(m_dataSocket->Channel());
        if (data != nullptr && !data->SendDrained()) TimerSet(m_deadline, kFtpIdleLimit);
    }
    FinishDataIfDrained();
    SendOutput();
}

void TSocketFTP::FinishDataIfDrained()
{
    if (m_dataSocket != nullptr) {
        auto* data = dynamic_cast<TCvIP*>(m_dataSocket->Channel());
        if (m_dataDone && DataConnected() && data != nullptr && data->SendDrained()) {
            m_dataDone = false;
            // The client's end of an upload is the close of its data link; the server confirms it.
            if (!IsClient()) SendReply(226);
            m_transfer = TTransfer::Finished;
        }
    }
    // A data link whose transfer is over closes at once (its client waits for that end too).
    if (m_dataSocket != nullptr && m_transfer == TTransfer::Finished) {
        CloseData(TStatus::Ok);
        m_transfer = TTransfer::None;
    }
}

void TSocketFTP::DataDrained(const TSocketFTPData& data)
{
    if (m_dataSocket != &data || IsClosed()) return;
    FinishDataIfDrained();
    SendOutput();
}

void TSocketFTP::ServerStep()
{
    switch (m_state) {
    case TState::New:
        ResetSession();
        SendReplyText(220, NodText::Cut(KernelIdentityText(), 63));
        m_state = TState::Commands;
        m_restartOffset = 0;
        break;
    case TState::Commands: {
        std::string argument;
        const TFtpCommand command = ReadCommand(argument);
        if (command != TFtpCommand::None) Execute(command, argument);
        break;
    }
    case TState::Quit:
        m_state = TState::Closing;
        SendReply(221);
        break;
    case TState::Closing:
        if (m_dataSocket == nullptr && m_output->IsEmpty()) Close(TStatus::Ok);
        break;
    case TState::PassiveWait:
        m_state = TState::Commands;
        break;
    }
}

void TSocketFTP::SendLine(std::string_view text)
{
    if (text.empty() || m_output == nullptr) return;
    m_output->AddStr(text);
    m_output->AddStr("\r\n");
    m_awaitingReply = true;
    Trace(TTraceKind::Sent, text);
    // The line goes to the link now (it sends at the end of this pass), not at the next tick.
    SendOutput();
}

void TSocketFTP::SendOutput()
{
    if (m_output == nullptr || m_output->IsEmpty() || Handler() == nullptr) return;
    // Wait: the channel is full; what is left goes at the next tick.
    (void)Handler()->Send(*m_output);
}

TFtpCommand TSocketFTP::ReadCommand(std::string& argument)
{
    while (!m_input.empty()) {
        const std::size_t end = m_input.find_first_of("\r\n");
        if (end == std::string::npos) return TFtpCommand::None; // the line is not whole yet
        std::string line;
        for (std::size_t i = 0; i < end && line.size() < 255; ++i) {
            const auto c = static_cast<unsigned char>(m_input[i]);
            if (c >= 0x20 && c != 0x7F) line += static_cast<char>(c);
        }
        m_input.erase(0, end + 1);
        if (line.empty()) continue;
        Trace(TTraceKind::Received, line);
        const std::size_t blank = line.find(' ');
        const TFtpCommand command = FtpCommandOf(std::string_view(line).substr(0, blank));
        argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (command != TFtpCommand::Rnfr && command != TFtpCommand::Rnto && command != TFtpCommand::Noop)
            m_renameFrom.clear();
        TimerSet(m_deadline, kFtpIdleLimit);
        if (command != TFtpCommand::Retr) m_restartOffset = 0;
        return command;
    }
    return TFtpCommand::None;
}

bool FtpCommandNeedsLogin(TFtpCommand command)
{
    switch (command) {
    case TFtpCommand::None:
    case TFtpCommand::Unknown:
    case TFtpCommand::User:
    case TFtpCommand::Pass:
    case TFtpCommand::Rein:
    case TFtpCommand::Quit:
    case TFtpCommand::Abor:
    case TFtpCommand::Syst:
    case TFtpCommand::Opts:
    case TFtpCommand::Noop:
        return false;
    case TFtpCommand::Cwd:
    case TFtpCommand::Cdup:
    case TFtpCommand::Port:
    case TFtpCommand::Pasv:
    case TFtpCommand::Type:
    case TFtpCommand::Stru:
    case TFtpCommand::Mode:
    case TFtpCommand::Size:
    case TFtpCommand::Retr:
    case TFtpCommand::Stor:
    case TFtpCommand::Rest:
    case TFtpCommand::Rnfr:
    case TFtpCommand::Rnto:
    case TFtpCommand::Dele:
    case TFtpCommand::Rmd:
    case TFtpCommand::Mkd:
    case TFtpCommand::Pwd:
    case TFtpCommand::List:
    case TFtpCommand::Nothing:
    case TFtpCommand::Nlst:
        return true;
    }
    return true;
}

void TSocketFTP::Execute(TFtpCommand command, std::string_view argument)
{
    if (FtpCommandNeedsLogin(command) && !m_loggedIn) {
        SendReply(530);
        return;
    }
    switch (command) {
    case TFtpCommand::None:
        return;
    case TFtpCommand::Unknown:
    case TFtpCommand::Nothing: // the client's own: no server takes it
        SendReply(502);
        return;
    case TFtpCommand::User:
        ResetSession();
        m_userName = NodText::Cut(argument, 63);
        SendReply(331);
        return;
    case TFtpCommand::Pass:
        Login(argument);
        return;
    case TFtpCommand::Rein:
        ResetSession();
        SendReply(220);
        return;
    case TFtpCommand::Quit:
        m_state = TState::Quit;
        return;
    case TFtpCommand::Abor:
        AbortTransfer();
        return;
    case TFtpCommand::Syst:
        SendReplyText(215, "UNIX Type: L8 Version: QOS");
        return;
    case TFtpCommand::Opts:
    case TFtpCommand::Noop:
        SendReply(200);
        return;
    case TFtpCommand::Cwd:
        ChangeDir(argument);
        return;
    case TFtpCommand::Cdup:
        ChangeDirUp();
        return;
    case TFtpCommand::Port:
        Active(argument);
        return;
    case TFtpCommand::Pasv:
        Passive();
        return;
    case TFtpCommand::Type:
        SetType(argument);
        return;
    case TFtpCommand::Stru:
        SetStructureOrMode(m_structure, "FRP", argument);
        return;
    case TFtpCommand::Mode:
        SetStructureOrMode(m_transferMode, "SBC", argument);
        return;
    case TFtpCommand::Size:
        ReplySize(argument);
        return;
    case TFtpCommand::Retr:
        Retrieve(argument);
        m_restartOffset = 0;
        return;
    case TFtpCommand::Stor:
        Store(argument);
        m_restartOffset = 0;
        return;
    case TFtpCommand::Rest:
        m_restartOffset = static_cast<std::uint32_t>(LeadingNumber(argument, 2147483647));
        SendReply(350);
        return;
    case TFtpCommand::Rnfr:
        RenameFrom(argument);
        return;
    case TFtpCommand::Rnto:
        RenameTo(argument);
        return;
    case TFtpCommand::Dele:
    case TFtpCommand::Rmd:
        Delete(argument);
        return;
    case TFtpCommand::Mkd:
        MakeDir(argument);
        return;
    case TFtpCommand::Pwd:
        SendReplyText(257, WebPathText(*CurrentNode()));
        return;
    case TFtpCommand::List:
    case TFtpCommand::Nlst:
        List(command == TFtpCommand::Nlst);
        return;
    }
}

void TSocketFTP::AbortTransfer()
{
    if (m_dataSocket == nullptr || m_transfer < TTransfer::Upload) {
        SendReply(226);
        return;
    }
    if (auto* data = dynamic_cast<TCvIP*>(m_dataSocket->Channel())) data->ClearSend();
    if (m_transfer == TTransfer::Upload) {
        m_transfer = TTransfer::None;
        ClearDataIn(); // nothing of an aborted upload is kept
        CloseData(TStatus::Abort);
        SendReply(226);
    } else {
        m_streamBytes.reset();
        m_dataHanded = true;
        m_dataDone = true;
    }
}

void TSocketFTP::SetType(std::string_view argument)
{
    const char first
        = argument.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    const char second
        = argument.size() < 2 ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(argument[1])));
    if (first == 'A' || first == 'E') {
        m_transferType = first == 'A' ? 1 : 4;
        if (second == 'T') m_transferType += 1;
        if (second == 'C') m_transferType += 2;
    } else if (first == 'I') {
        m_transferType = 7;
    } else if (first == 'L') {
        m_transferType = 8;
        m_byteSize = static_cast<std::uint16_t>(LeadingNumber(argument.substr(1, 10), 65535));
    } else {
        SendReply(501);
        return;
    }
    SendReply(200);
}

void TSocketFTP::SetStructureOrMode(std::uint8_t& setting, std::string_view letters, std::string_view argument)
{
    const char first
        = argument.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    const std::size_t at = first == '\0' ? std::string_view::npos : letters.find(first);
    if (at == std::string_view::npos) {
        SendReply(501);
        return;
    }
    setting = static_cast<std::uint8_t>(at);
    SendReply(200);
}

void TSocketFTP::ReplySize(std::string_view argument)
{
    TNod* node = FindPath(argument, false);
    if (node == nullptr)
        SendReply(550);
    else if (NodIsSecret(*node))
        SendReplyText(550, kSecretRefused);
    else if (!node->HasAttrib(kAttrReadable))
        SendReply(530);
    else
        SendReplyText(213, " " + std::to_string(node->GetValueSize()));
}

// ---- login -------------------------------------------------------------------------------------------

std::string TSocketFTP::ClientAddressText() const
{
    const TCvIP* channel = ControlChannel();
    return channel != nullptr && channel->Remote().address != 0 ? IPAddrToText(channel->Remote().address)
                                                                : std::string();
}

void TSocketFTP::Login(std::string_view password)
{
    TNodSessionFolder* sessions = SessionFolder();
    const std::string address = ClientAddressText();
    // An address that failed too often waits: its guesses are not even checked meanwhile.
    if (sessions != nullptr && sessions->Guard().Refused(address)) {
        SendReply(530);
        return;
    }
    TNodFolderUser* users = UsersFolder();
    TNodUser* user = users != nullptr ? users->FindLogin(m_userName, NodText::Cut(password, 63)) : nullptr;
    if (user == nullptr) {
        if (sessions != nullptr) sessions->Guard().NoteFailedLogin(address, m_userName);
        SendReply(530);
        return;
    }
    if (sessions != nullptr) sessions->Guard().NoteSuccess(address, m_userName);
    m_loggedIn = true;
    m_identity = user->Identity();
    m_userLevel = user->Kind();
    SendReply(230);
}

// ---- paths -------------------------------------------------------------------------------------------

TNod* TSocketFTP::CurrentNode() const
{
    TNodRoot* root = Network() != nullptr ? Network()->Root() : nullptr;
    if (root == nullptr) return nullptr;
    if (m_currentDir.empty()) return root;
    TNod* node = root->FindPath(m_currentDir);
    return node != nullptr ? node : root;
}

TNod* TSocketFTP::FindPath(std::string_view path, bool namesOnly) const
{
    TNod* start = CurrentNode();
    if (start == nullptr) return nullptr;
    if (!path.empty() && path.front() == '/') start = start->Root();
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    TNod* node = path.empty() ? start : WebPathWalk(start, path, namesOnly);
    if (node == nullptr || node->ReadLevel() > m_userLevel) return nullptr;
    return node;
}

std::string TSocketFTP::WebPathText(const TNod& node)
{
    std::string path;
    for (const TNod* at = &node; at != nullptr && at->Parent() != nullptr; at = at->Parent())
        path.insert(0, "/" + NameOf(*at));
    if (path.empty()) path = "/";
    return "\"" + NodText::Cut(path, 254) + "\"";
}

bool TSocketFTP::MayWrite(const TNod& node) const { return node.WriteLevel() <= m_userLevel; }

void TSocketFTP::ChangeDir(std::string_view argument)
{
    if (argument == "..") {
        ChangeDirUp();
        return;
    }
    TNod* node = FindPath(argument, false);
    if (node == nullptr) {
        SendReply(550);
        return;
    }
    m_currentDir = node->Parent() == nullptr ? std::string() : node->GetRootPath();
    SendReplyText(250, WebPathText(*node));
}

void TSocketFTP::ChangeDirUp()
{
    TNod* current = CurrentNode();
    TNod* parent = current != nullptr ? current->Parent() : nullptr;
    if (parent == nullptr || parent->ReadLevel() > m_userLevel) {
        SendReply(550);
        return;
    }
    m_currentDir = parent->Parent() == nullptr ? std::string() : parent->GetRootPath();
    SendReplyText(250, WebPathText(*parent));
}

// ---- data connection ---------------------------------------------------------------------------------

TCvIP* TSocketFTP::ControlChannel() const { return dynamic_cast<TCvIP*>(Channel()); }

bool TSocketFTP::DataConnected() const
{
    const auto* data = m_dataSocket != nullptr ? dynamic_cast<const TCvIP*>(m_dataSocket->Channel()) : nullptr;
    return data != nullptr && data->Remote().port != 0;
}

TStatus TSocketFTP::OpenData(TIPAddr address, std::uint16_t port, bool passive)
{
    if (m_openGuard) return TStatus::No;
    m_openGuard = true;
    m_dataDone = false;
    m_dataHanded = false;
    CloseData(TStatus::Ok);
    m_transfer = TTransfer::None;
    ConnParams record;
    record.ProtocolId = kProtocolFTPData;
    record.IPMarker = 1;
    record.NetworkClassCode = Params().NetworkClassCode;
    if (passive) {
        record.Kind = TCnxKind::MonoServer;
        record.LocalPort = port;
        record.RemoteAddress = address; // a server's "peer" is the address it listens on
    } else {
        record.Kind = TCnxKind::Customer;
        record.RemoteAddress = address;
        record.RemotePort = port;
    }
    TStatus status = TStatus::No;
    if (TNodNet* network = Network()) {
        network->SetLastOpenedSocket(nullptr);
        status = OpenThroughNetwork(record);
    }
    m_openGuard = false;
    return status;
}

void TSocketFTP::CloseData(TStatus reason)
{
    TSocketFTPData* data = m_dataSocket;
    if (data == nullptr) return;
    // The link goes with its conversation: a data channel serves one transfer.
    if (TCv* channel = data->Channel())
        channel->Close(reason);
    else
        data->Close(reason);
    m_dataSocket = nullptr;
}

void TSocketFTP::Passive()
{
    TCvIP* control = ControlChannel();
    const TIPAddr address = control != nullptr ? control->Local().address : 0;
    std::uint16_t port = 0;
    const TStatus status = OpenData(address, 0, true);
    if ((status == TStatus::Ok || status == TStatus::Wait) && m_dataSocket != nullptr) {
        if (const auto* data = dynamic_cast<const TCvIP*>(m_dataSocket->Channel())) port = data->Local().port;
    }
    if (port == 0 || address == 0) {
        CloseData(TStatus::No);
        SendReply(500);
        return;
    }
    SendReplyText(227, "(" + FtpHostPortText(address, port) + ")");
}

void TSocketFTP::Active(std::string_view argument)
{
    TIPAddr address = 0;
    std::uint16_t port = 0;
    const TCvIP* control = ControlChannel();
    // Data goes only back to the client that asked for it.
    if (!FtpParseHostPort(argument, address, port) || port == 0 || control == nullptr
        || address != control->Remote().address) {
        SendReply(500);
        return;
    }
    const TStatus status = OpenData(address, port, false);
    SendReply(status == TStatus::Ok || status == TStatus::Wait ? 200 : 500);
}

void TSocketFTP::DataOpened(TSocketFTPData& data)
{
    m_dataSocket = &data;
    m_dataRunTraced = false;
    m_receivedSize = -1;
    ClearDataIn();
    m_dataOverflow = false;
    std::string text = "Data Open";
    if (m_dataOut != nullptr && !m_dataOut->IsEmpty())
        text += " (Start Send=" + std::to_string(m_dataOut->Size()) + " byte)";
    Trace(TTraceKind::Event, text);
}

void TSocketFTP::StreamTick()
{
    // The rest of the file goes to the link at once, where it lies: the link sends it as the client takes
    // it and holds the file's bytes (not a copy) meanwhile, so that any number of clients downloading the
    // same file share one buffer, and a file changed or deleted under a download still arrives whole.
    const std::span<const std::uint8_t> all = m_streamBytes->Bytes();
    const std::span<const std::uint8_t> rest = all.subspan(std::min(m_streamOffset, all.size()));
    if (!rest.empty()) {
        if (m_dataSocket->Handler()->SendShared(rest, m_streamBytes) != TStatus::Ok) return; // full: next tick
        if (!m_dataRunTraced) {
            m_dataRunTraced = true;
            Trace(TTraceKind::Event, "Data Run (Start Send=" + std::to_string(rest.size()) + " byte)");
        }
    }
    m_streamBytes.reset();
    DataHandedWhole();
    TimerSet(m_deadline, kFtpIdleLimit);
}

void TSocketFTP::DataHandedWhole()
{
    m_dataHanded = true;
    m_dataDone = true;
    if (auto* link = dynamic_cast<TCvIP*>(m_dataSocket->Channel())) link->NotifyWhenDrained();
}

void TSocketFTP::DataTick()
{
    if (m_transfer != TTransfer::Download && m_transfer != TTransfer::Listing && m_transfer != TTransfer::ClientUpload)
        return;
    if (m_dataOut == nullptr || m_dataHanded) return;
    if (m_dataOut->IsEmpty() && m_streamBytes == nullptr) {
        m_dataDone = true;
        return;
    }
    // Nothing goes before the client is there: a listening link has no one to send to.
    if (!DataConnected() || m_dataSocket == nullptr || m_dataSocket->Handler() == nullptr) return;
    if (m_streamBytes != nullptr) {
        StreamTick();
        return;
    }
    const std::size_t size = m_dataOut->Size();
    if (m_dataSocket->Handler()->Send(*m_dataOut) != TStatus::Ok) return; // full: the next tick tries again
    TimerSet(m_deadline, kFtpIdleLimit);
    if (!m_dataRunTraced) {
        m_dataRunTraced = true;
        Trace(TTraceKind::Event, "Data Run (Start Send=" + std::to_string(size) + " byte)");
    }
    DataHandedWhole();
}

void TSocketFTP::ClearDataIn()
{
    m_dataIn.reset();
    std::size_t& held = WebContext().uploadsHeld;
    held -= std::min(held, m_uploadHeld);
    m_uploadHeld = 0;
}

void TSocketFTP::AppendDataIn(std::span<const std::uint8_t> bytes, std::size_t cap)
{
    // The room an upload starts with is only reserved: a block that large comes from the system zeroed,
    // and its pages are faulted in as the bytes fill them.
    if (m_dataIn == nullptr) m_dataIn = TBuffer::WithRoom(std::min(cap, kFtpDataReserve));
    const std::size_t need = m_dataIn->Size() + bytes.size();
    if (need > m_dataIn->Capacity()) {
        // Beyond it room grows by an eighth: new room is zeroed when it is made (a doubling would touch up
        // to twice the upload), and a block that large grows in place.
        const std::size_t room = std::max(need, m_dataIn->Capacity() + m_dataIn->Capacity() / 8);
        m_dataIn->Reserve(room);
    }
    m_dataIn->Append(bytes);
}

TStatus TSocketFTP::ReceiveData(TBuffer& buffer)
{
    TStatus result = TStatus::Ok;
    const bool listing = m_transfer == TTransfer::ClientListing;
    if (m_transfer != TTransfer::Upload && m_transfer != TTransfer::ClientDownload && !listing) {
        // Bytes nobody asked for (no transfer under way) are not kept.
        buffer.Clear();
        return TStatus::Ok;
    }
    // A listing is only names: it gets a small share of the cap. An upload brings what the store leaves
    // its account, and all uploads together what the store has left.
    const bool upload = m_transfer == TTransfer::Upload;
    const std::size_t dataMax = FtpDataMax();
    std::size_t cap = dataMax;
    if (listing) cap = std::min<std::size_t>(dataMax, kFtpListingMax);
    if (upload) cap = m_uploadRoom;
    const std::size_t held = listing ? m_listing.size() : (m_dataIn != nullptr ? m_dataIn->Size() : 0);
    std::size_t& allHeld = WebContext().uploadsHeld;
    const bool withinCap = held + buffer.Size() <= cap;
    bool kept = withinCap && (!upload || allHeld + buffer.Size() <= m_uploadStoreFree);
    if (kept) {
        if (listing)
            m_listing.append(buffer.View());
        else
            AppendDataIn(buffer.Bytes(), cap);
    }
    if (kept && upload) {
        allHeld += buffer.Size();
        m_uploadHeld += buffer.Size();
    }
    if (kept) {
        if (!m_dataRunTraced) {
            m_dataRunTraced = true;
            Trace(TTraceKind::Event, "Data Run (Start Receive)");
        }
        TimerSet(m_deadline, kFtpIdleLimit);
    } else {
        m_listing.clear();
        m_listing.shrink_to_fit();
        ClearDataIn();
        m_dataOverflow = true;
        // Why, for the "552": the account's or the store's quota, the cap of a data link, or the room that
        // the uploads of other sessions hold meanwhile.
        if (!withinCap && m_quotaText.empty())
            m_overflowText = "the upload is larger than " + WebSizeText(dataMax);
        else
            m_overflowText = withinCap ? "the uploads under way fill the web file store" : m_quotaText;
        result = TStatus::TooBig;
        if (IsClient()) {
            // The transfer is aborted; what came is dropped and the sequence ends with TooBig.
            m_transfer = TTransfer::None;
            if (m_pendingCommand != TFtpCommand::Abor) m_pendingCommand = TFtpCommand::Abor;
            m_preliminary = false;
            if (TFtpClientSequence* sequence = Sequence()) sequence->Abandon(TStatus::TooBig);
        }
    }
    buffer.Clear();
    Report().CloseReason = result;
    NotifyConnexion(TSocketEvent::DataRequest);
    // Too big: the link ends now instead of draining the rest for nothing.
    if (result == TStatus::TooBig) CloseData(TStatus::TooBig);
    return result;
}

void TSocketFTP::DataClosed(bool drained)
{
    m_dataSocket = nullptr;
    const TTransfer transfer = m_transfer;
    if (transfer == TTransfer::Upload) StoreReceived();
    if (transfer == TTransfer::ClientDownload) ClientStoreReceived();
    // A download or a listing whose link went before its end was confirmed: complete when everything
    // was handed to the link and written out, else broken (a refused or reset link).
    if (transfer == TTransfer::Download || transfer == TTransfer::Listing) SendReply(m_dataDone && drained ? 226 : 426);
    m_transfer = TTransfer::None;
    m_dataDone = false;
    m_dataHanded = false;
    m_streamBytes.reset();
    if (m_dataOut != nullptr) m_dataOut->Clear();
    std::string text = "Data Close";
    if (m_receivedSize >= 0) text += " (End Receive FileSize=" + std::to_string(m_receivedSize) + " byte)";
    Trace(TTraceKind::Event, text);
}

// ---- transfers ---------------------------------------------------------------------------------------

void TSocketFTP::Retrieve(std::string_view argument)
{
    TNod* node = FindPath(argument, false);
    if (node == nullptr) {
        SendReply(550);
        return;
    }
    // A password or a PIN never leaves by FTP, whoever asks: the pages never show one either.
    if (NodIsSecret(*node)) {
        SendReplyText(550, kSecretRefused);
        return;
    }
    if (!node->HasAttrib(kAttrReadable)) {
        SendReply(530);
        return;
    }
    if (m_dataSocket == nullptr || m_dataOut == nullptr) {
        SendReply(426);
        return;
    }
    m_dataOut->Clear();
    m_streamBytes.reset();
    if (auto* file = node->As<TNodWEBFile>(); file != nullptr && file->Bytes().size() > m_restartOffset) {
        // A file is sent from its own bytes, shared, not copied for this client.
        m_streamBytes = file->SharedBytes();
        m_streamOffset = m_restartOffset;
    } else {
        QodValue value;
        if (node->GetValue(value)) {
            if (TBuffer* bytes = QodValueToBuffer(value)) {
                std::span<const std::uint8_t> all = bytes->Bytes();
                if (m_restartOffset < all.size()) m_dataOut->Append(all.subspan(m_restartOffset));
            }
        }
    }
    m_transfer = TTransfer::Download;
    m_dataHanded = false;
    m_dataDone = false;
    SendReply(150);
    // A data link already there takes the bytes now, not at its next tick.
    DataTick();
}

void TSocketFTP::Store(std::string_view argument)
{
    TNod* folder = CurrentNode();
    // Only a node of the current folder, named plainly: nothing lands outside the folder the user is in.
    if (!PlainName(argument)) {
        SendReply(553);
        return;
    }
    if (folder == nullptr || !MayWrite(*folder)) {
        SendReply(530);
        return;
    }
    if (m_dataSocket == nullptr) {
        SendReply(426);
        return;
    }
    m_transferName = NodText::Cut(argument, 255);
    m_transfer = TTransfer::Upload;
    ClearDataIn();
    m_dataOverflow = false;
    TNod* target = WebPathWalk(folder, m_transferName, false);
    if (target != nullptr && target->Parent() != folder) target = nullptr;
    // What the upload may bring: for a web file, the room the store leaves the account (the bytes it
    // overwrites count as free); for any value, the cap of a data link.
    const std::size_t dataMax = FtpDataMax();
    m_uploadRoom = dataMax;
    m_uploadStoreFree = SIZE_MAX;
    m_quotaText.clear();
    if (IntoWebStore(target)) {
        const TWebRoom room = WebStoreRoom(*folder, m_identity, target);
        m_uploadRoom = static_cast<std::size_t>(std::min<std::uint64_t>(room.bytes, dataMax));
        m_uploadStoreFree = static_cast<std::size_t>(std::min<std::uint64_t>(room.storeFree, SIZE_MAX));
        if (room.bytes <= dataMax) m_quotaText = WebQuotaRefusal(room);
    }
    // A value written into a secret (a password, as its user's page sets it) is no traffic to show: the
    // data link's monitor shows its bytes masked.
    if (target != nullptr && NodIsSecret(*target)) {
        if (TCv* link = m_dataSocket->Channel())
            link->SecretScan(TTraceKind::Received).shownInput = [](std::string_view) -> std::size_t { return 0; };
    }
    SendReply(150);
}

bool TSocketFTP::StoreInto(TNod& target, std::unique_ptr<TBuffer> bytes)
{
    // A web file takes the received buffer itself, its room fitted to its bytes in place: no upload is
    // copied once more.
    auto* file = target.As<TNodWEBFile>();
    if (file != nullptr) return file->TakeBytes(std::move(bytes));
    QodValue value;
    QodSetBlob(value, bytes.get());
    return target.SetValue(value);
}

void TSocketFTP::StoreReceived()
{
    m_receivedSize = -1;
    std::unique_ptr<TBuffer> bytes = std::move(m_dataIn);
    ClearDataIn(); // what the upload held is the file's now, or dropped
    if (bytes == nullptr) bytes = std::make_unique<TBuffer>();
    if (m_dataOverflow) {
        m_dataOverflow = false;
        SendReplyText(552, "Storage quota exceeded: " + m_overflowText);
        return;
    }
    TNod* folder = CurrentNode();
    if (folder == nullptr || m_transferName.empty() || !MayWrite(*folder)) {
        SendReply(530);
        return;
    }
    TNod* target = WebPathWalk(folder, m_transferName, false);
    if (target != nullptr && (target->Parent() != folder || target->ReadLevel() > m_userLevel || !MayWrite(*target))) {
        SendReply(530);
        return;
    }
    // The page keeps a password whose box was left empty: an empty upload does not clear one either.
    if (target != nullptr && bytes->IsEmpty() && NodIsSecret(*target)) {
        SendReplyText(550, "An empty value does not replace a secret");
        return;
    }
    // Another session may have stored meanwhile: the room is what the store leaves now.
    if (IntoWebStore(target)) {
        const TWebRoom room = WebStoreRoom(*folder, m_identity, target);
        if (bytes->Size() > room.bytes) {
            SendReplyText(552, "Storage quota exceeded: " + WebQuotaRefusal(room));
            return;
        }
    }
    if (target == nullptr) target = WebFileCreate(m_transferName, *folder);
    if (target == nullptr) {
        SendReply(553);
        return;
    }
    const auto size = static_cast<std::int64_t>(bytes->Size());
    if (!StoreInto(*target, std::move(bytes))) {
        SendReply(452);
        return;
    }
    if (auto* file = target->As<TNodWEBFile>()) {
        file->SetOwner(m_identity);
        // As through the folder's page: an administrator's file in a page folder may be a page of the site;
        // anybody else's bytes (an overwrite included) are served as a download.
        file->SetTrusted(m_userLevel >= kUserLevelMax && WebIsPageFolder(*folder));
    }
    m_receivedSize = size;
    SendReply(226);
}

void TSocketFTP::RenameFrom(std::string_view argument)
{
    TNod* node = FindPath(argument, false);
    if (node == nullptr) {
        SendReply(550);
        return;
    }
    if (node->Parent() == nullptr || node->HasAttrib(kAttrByParent) || !MayWrite(*node)) {
        SendReply(530);
        return;
    }
    m_renameFrom = node->GetRootPath();
    SendReply(350);
}

void TSocketFTP::RenameTo(std::string_view argument)
{
    const std::string from = std::exchange(m_renameFrom, std::string());
    TNodRoot* root = Network() != nullptr ? Network()->Root() : nullptr;
    TNod* node = root != nullptr && !from.empty() ? root->FindPath(from) : nullptr;
    if (node == nullptr) {
        SendReply(503);
        return;
    }
    // The rights are those of now, on the node and on the folder its new name lives in.
    TNod* parent = node->Parent();
    if (parent == nullptr || node->HasAttrib(kAttrByParent) || !MayWrite(*node) || !MayWrite(*parent)
        || node->ReadLevel() > m_userLevel) {
        SendReply(530);
        return;
    }
    if (!PlainName(argument) || argument.size() > kWebNameMax) {
        SendReply(553);
        return;
    }
    const TWebSplit split = WebSplitName(argument);
    if (auto* web = node->As<TNodForWEB>()) {
        if (split.plain && !split.nodeName.empty() && node->Rename(split.nodeName))
            web->SetWebName("");
        else
            web->SetWebName(argument);
        SendReply(250);
        return;
    }
    if (split.nodeName.empty() || !node->Rename(split.nodeName)) {
        SendReply(553);
        return;
    }
    SendReply(250);
}

void TSocketFTP::Delete(std::string_view argument)
{
    TNod* node = FindPath(argument, false);
    if (node == nullptr) {
        SendReply(521);
        return;
    }
    TNod* parent = node->Parent();
    const bool allowed
        = parent != nullptr && (IsWebNode(*parent) || !node->HasAttrib(kAttrByParent)) && MayWrite(*node);
    // The node may be the connection that serves this command: it goes at the tree's next safe point.
    if (!allowed || !node->FreeLater()) {
        SendReply(530);
        return;
    }
    SendReply(250);
}

void TSocketFTP::MakeDir(std::string_view argument)
{
    TNod* folder = CurrentNode();
    if (!PlainName(argument) || folder == nullptr || !MayWrite(*folder) || FindPath(argument, false) != nullptr
        || WebPathWalk(folder, argument, false) != nullptr) {
        SendReply(521);
        return;
    }
    TNodWEBFolder* made = WebFolderCreate(argument, *folder);
    if (made == nullptr) {
        SendReply(521);
        return;
    }
    SendReplyText(257, WebPathText(*made));
}

void TSocketFTP::List(bool namesOnly)
{
    if (m_dataSocket == nullptr || m_dataOut == nullptr) {
        SendReply(426);
        return;
    }
    m_dataOut->Clear();
    TNod* folder = CurrentNode();
    const std::string date = DateToText(NowToDate(), 11);
    const bool webParent = folder != nullptr && IsWebNode(*folder);
    for (TNod* child = folder != nullptr ? folder->FirstChild() : nullptr; child != nullptr;
         child = child->NextSibling()) {
        // The name property of a web file or folder is the file's own name, not a file of its own.
        if (webParent && child->As<TNodPropVirtual>() != nullptr) continue;
        // What the user may not read is not shown either.
        if (child->ReadLevel() > m_userLevel) continue;
        const std::string name = NameOf(*child);
        if (namesOnly) {
            m_dataOut->AddStr(name);
            m_dataOut->AddStr("\r\n");
            continue;
        }
        const bool web = IsWebNode(*child);
        const bool container = child->ChildCount() > 0 || child->As<TNodFolder>() != nullptr;
        const bool directory = container && (!web || child->As<TNodWEBFolder>() != nullptr);
        // A secret is listed by its name alone: its size would tell its length.
        const std::int64_t size = NodIsSecret(*child) ? 0 : child->GetValueSize();
        if (directory) m_dataOut->AddStr(FtpListLine('d', size, date, name) + "\r\n");
        if (!directory || (!web && child->As<TNodFolder>() == nullptr))
            m_dataOut->AddStr(FtpListLine('-', size, date, name) + "\r\n");
    }
    m_transfer = TTransfer::Listing;
    m_dataHanded = false;
    m_dataDone = false;
    SendReply(namesOnly ? 150 : 125);
}

// ---- data socket -------------------------------------------------------------------------------------

TSocketFTP* TSocketFTPData::Control() const { return dynamic_cast<TSocketFTP*>(Requester()); }

void TSocketFTPData::Event(TTeleEvent kind)
{
    TSocketFTP* control = Control();
    if (control == nullptr) return;
    switch (kind) {
    case TTeleEvent::Opened:
        m_bound = true;
        control->DataOpened(*this);
        return;
    case TTeleEvent::Tick:
        control->DataTick();
        return;
    case TTeleEvent::Closing:
        if (m_bound && control->DataSocket() == this) {
            auto* link = dynamic_cast<TCvIP*>(Channel());
            const bool drained = link != nullptr && link->SendDrained();
            control->DataClosed(drained);
        }
        return;
    }
}

void TSocketFTPData::LinkDrained()
{
    if (TSocketFTP* control = Control(); control != nullptr && m_bound) control->DataDrained(*this);
}

TStatus TSocketFTPData::OnReceive(TBuffer& buffer)
{
    TSocketFTP* control = Control();
    if (control == nullptr || !m_bound) {
        buffer.Clear();
        return TStatus::ErrorMemory;
    }
    return control->ReceiveData(buffer);
}

TStatus TMessagerieFTPData::OpenSocket(TNod* owner, const ConnParams& params)
{
    if (!Sockets().empty()) return TStatus::Busy;
    return NewSocket(Protocol().CreateSocket(params), owner);
}

bool RegisterFTPProtocols(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolFTP, TMessagerieFTP, TSocketFTP>::Instance())
        && registry.Register(TProtocolClassOf<kProtocolFTPData, TMessagerieFTPData, TSocketFTPData>::Instance());
}
