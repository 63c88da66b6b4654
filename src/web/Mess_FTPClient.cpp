// The client role of the FTP control socket: replies read one per tick, the sequence asked for the next
// command, data links opened for PASV and PORT, downloads stored into the local folder.

#include "comm/NodSecret.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "tree/NodText.h"
#include "web/K2QIL.h"
#include "web/Mess_FTP.h"

#include <algorithm>

namespace {

// A command argument from the configuration or a listing: nothing in it may end the line early.
std::string LineSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    return NodText::Cut(out, 255);
}

// "a|b": the two parts (the second empty when there is no bar).
std::pair<std::string, std::string> SplitBar(std::string_view text)
{
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return { std::string(text), std::string() };
    return { std::string(text.substr(0, bar)), std::string(text.substr(bar + 1)) };
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

TFtpClientSequence* TSocketFTP::Sequence() { return dynamic_cast<TFtpClientSequence*>(Report().Object); }

void TSocketFTP::ClientTick()
{
    TFtpClientSequence* sequence = Sequence();
    const int code = ReadReply();
    if (code != 0) TimerSet(m_deadline, kFtpIdleLimit);
    // The owner hears of every tick: a resource counts that its session is alive.
    NotifyConnexion(TSocketEvent::DataRequest);
    if (IsClosed()) return;
    switch (m_state) {
    case TState::New:
        m_state = TState::Commands;
        break;
    case TState::Commands:
        if (m_awaitingReply || m_preliminary) break;
        if (sequence == nullptr) {
            m_state = TState::Closing;
            break;
        }
        ClientCommand(code, sequence);
        break;
    case TState::PassiveWait:
        // A refusal ends the sequence; a preliminary or intermediate reply waits.
        if (code >= 400) {
            if (sequence != nullptr) (void)sequence->OnReply(code, m_listing);
            m_state = TState::Quit;
        }
        break;
    case TState::Quit:
        TimerSet(m_deadline, kFtpIdleLimit);
        m_state = TState::Closing;
        m_preliminary = false;
        SendLine("QUIT");
        break;
    case TState::Closing: {
        if (m_dataSocket != nullptr) {
            m_dataDone = true;
            if (auto* data = dynamic_cast<TCvIP*>(m_dataSocket->Channel())) data->ClearSend();
            m_transfer = TTransfer::None;
            CloseData(TStatus::Ok);
        }
        const auto* control = dynamic_cast<const TCvIP*>(Channel());
        // QUIT goes out before the link closes.
        if (m_dataSocket == nullptr && m_output->IsEmpty() && (control == nullptr || control->SendDrained()))
            Close(TStatus::Ok);
        break;
    }
    }
}

int TSocketFTP::ReadReply()
{
    if (m_state == TState::New) return 0;
    // A transfer's confirmation counts once its data link has ended (and what it brought is stored).
    if (m_heldReply != 0) {
        if (m_dataSocket != nullptr) return 0;
        const int code = std::exchange(m_heldReply, 0);
        m_awaitingReply = false;
        return code;
    }
    if (m_pendingCommand == TFtpCommand::None) m_preliminary = false;
    while (!m_input.empty()) {
        const std::size_t end = m_input.find_first_of("\r\n");
        if (end == std::string::npos) return 0; // the line is not whole yet
        std::string line;
        for (std::size_t i = 0; i < end && line.size() < 255; ++i) {
            const auto c = static_cast<unsigned char>(m_input[i]);
            if (c < 0x20 || c == 0x7F) continue;
            if (line.empty() && c == ' ') continue;
            line += static_cast<char>(c);
        }
        m_input.erase(0, end + 1);
        if (line.empty()) continue;
        Trace(TTraceKind::Received, line);
        // Continuation lines of a reply ("230-...") and anything without a code are passed over.
        if (line.size() < 4 || line[3] != ' ' || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) continue;
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        m_awaitingReply = false;
        const int kind = code / 100;
        if (kind != 1) m_preliminary = false;
        Report().CloseReason = kind == 1 || kind == 2 ? TStatus::Ok : TStatus::No;
        if (kind == 1) {
            m_preliminary = true;
            return code;
        }
        const bool receiving = m_transfer == TTransfer::ClientDownload || m_transfer == TTransfer::ClientListing;
        if (kind == 2 && receiving && m_dataSocket != nullptr) {
            // The server may confirm before its data link's end reached us: the reply waits for it.
            m_heldReply = code;
            m_awaitingReply = true;
            return 0;
        }
        if (kind != 2 && m_transfer >= TTransfer::ClientUpload) {
            // A refused transfer: its data link serves nothing more.
            m_transfer = TTransfer::None;
            CloseData(TStatus::No);
        }
        if (kind == 2 && m_state == TState::PassiveWait) {
            const std::size_t open = line.find('(');
            const std::size_t close = line.find(')', open == std::string::npos ? 0 : open);
            TIPAddr address = 0;
            std::uint16_t port = 0;
            const TCvIP* control = dynamic_cast<const TCvIP*>(Channel());
            TStatus status = TStatus::No;
            // The data link goes to the server the control link reached, whatever address it names.
            if (open != std::string::npos && close != std::string::npos
                && FtpParseHostPort(std::string_view(line).substr(open + 1, close - open - 1), address, port)
                && port != 0 && control != nullptr)
                status = OpenData(control->Remote().address, port, false);
            m_state = status == TStatus::Ok || status == TStatus::Wait ? TState::Commands : TState::Quit;
        }
        return code;
    }
    return 0;
}

void TSocketFTP::ClientActive()
{
    const TCvIP* control = dynamic_cast<const TCvIP*>(Channel());
    const TIPAddr address = control != nullptr ? control->Local().address : 0;
    std::uint16_t port = 0;
    const TStatus status = address != 0 ? OpenData(address, 0, true) : TStatus::No;
    if ((status == TStatus::Ok || status == TStatus::Wait) && m_dataSocket != nullptr) {
        if (const auto* data = dynamic_cast<const TCvIP*>(m_dataSocket->Channel())) port = data->Local().port;
    }
    if (port == 0) {
        CloseData(TStatus::No);
        if (TFtpClientSequence* sequence = Sequence()) sequence->Abandon(TStatus::No);
        m_state = TState::Quit;
        return;
    }
    SendLine("PORT " + FtpHostPortText(address, port));
}

void TSocketFTP::ClientCommand(int code, TFtpClientSequence* sequence)
{
    TFtpClientSequence::TOrder order = sequence->OnReply(code, m_listing);
    // A command the socket itself asked for (ABOR after a download over the cap) goes once the sequence
    // has nothing of its own.
    if (order.command == TFtpCommand::None) {
        order.command = m_pendingCommand;
        order.argument.clear();
    }
    m_pendingCommand = TFtpCommand::None;
    const std::string argument = LineSafe(order.argument);
    auto sendWith = [&](std::string_view keyword) {
        SendLine(argument.empty() ? std::string(keyword) : std::string(keyword) + ' ' + argument);
    };
    switch (order.command) {
    case TFtpCommand::User:
        sendWith("USER");
        return;
    case TFtpCommand::Pass:
        sendWith("PASS");
        return;
    case TFtpCommand::Cwd:
        sendWith("CWD");
        return;
    case TFtpCommand::Rein:
        SendLine("REIN");
        return;
    case TFtpCommand::Port:
        ClientActive();
        return;
    case TFtpCommand::Pasv:
        SendLine("PASV");
        m_state = TState::PassiveWait;
        return;
    case TFtpCommand::Retr: {
        const auto [local, remote] = SplitBar(order.argument);
        m_transferName = NodText::Cut(local, 255);
        m_transferIntoPath = order.localIsPath;
        m_transfer = TTransfer::ClientDownload;
        m_currentDir = sequence->LocalFolder();
        m_dataOverflow = false;
        SendLine("RETR " + LineSafe(remote));
        return;
    }
    case TFtpCommand::Stor: {
        const auto [path, remote] = SplitBar(order.argument);
        if (m_dataOut == nullptr) return;
        m_dataOut->Clear();
        TNodRoot* root = Network() != nullptr ? Network()->Root() : nullptr;
        TNod* node = root != nullptr && !path.empty() ? root->FindPath(path) : nullptr;
        QodValue value;
        // A secret (a password, a PIN) never leaves by FTP: the remote file is made empty.
        if (node != nullptr && !NodIsSecret(*node) && node->GetValue(value)) {
            if (TBuffer* bytes = QodValueToBuffer(value)) m_dataOut->Append(bytes->Bytes());
        }
        m_transfer = TTransfer::ClientUpload;
        m_dataHanded = false;
        m_dataDone = m_dataOut->IsEmpty();
        SendLine("STOR " + LineSafe(remote));
        return;
    }
    case TFtpCommand::List: {
        const auto [local, remote] = SplitBar(order.argument);
        m_transferName = NodText::Cut(local, 255);
        m_transfer = TTransfer::ClientListing;
        m_listing.clear();
        m_dataOverflow = false;
        const std::string folder = LineSafe(remote);
        SendLine(folder.empty() ? std::string("LIST") : "LIST " + folder);
        return;
    }
    case TFtpCommand::Rest:
        sendWith("REST");
        return;
    case TFtpCommand::Rnfr:
        sendWith("RNFR");
        return;
    case TFtpCommand::Rnto:
        sendWith("RNTO");
        return;
    case TFtpCommand::Dele:
        sendWith("DELE");
        return;
    case TFtpCommand::Mkd:
        sendWith("MKD");
        return;
    case TFtpCommand::Abor:
        SendLine("ABOR");
        return;
    case TFtpCommand::Noop:
        SendLine("NOOP");
        return;
    case TFtpCommand::Unknown:
    case TFtpCommand::Nothing:
        return;
    case TFtpCommand::None:
    case TFtpCommand::Cdup:
    case TFtpCommand::Quit:
    case TFtpCommand::Type:
    case TFtpCommand::Stru:
    case TFtpCommand::Mode:
    case TFtpCommand::Size:
    case TFtpCommand::Rmd:
    case TFtpCommand::Pwd:
    case TFtpCommand::Syst:
    case TFtpCommand::Opts:
    case TFtpCommand::Nlst:
        // The sequence has nothing more: once the last reply is final, goodbye.
        if (code >= 200) m_state = TState::Quit;
        return;
    }
}

void TSocketFTP::ClientStoreReceived()
{
    m_receivedSize = -1;
    std::unique_ptr<TBuffer> bytes = std::move(m_dataIn);
    if (bytes == nullptr) bytes = std::make_unique<TBuffer>();
    if (m_dataOverflow) return;
    TNod* folder = CurrentNode();
    TNodRoot* root = Network() != nullptr ? Network()->Root() : nullptr;
    if (folder == nullptr || root == nullptr || m_transferName.empty()) return;
    TNod* target = nullptr;
    if (m_transferIntoPath) {
        // A reload goes back into the node it was listed from, which must still be there.
        target = root->FindPath(m_transferName);
    } else {
        // A received file lands in the local folder, under a plain name: never beside or above it.
        if (!FtpPlainName(m_transferName) || folder == root) return;
        target = WebPathWalk(folder, m_transferName, false);
        if (target != nullptr && target->Parent() != folder) return;
    }
    // A remote server does not set a password or a PIN: those come only from their own pages.
    if (target != nullptr && NodIsSecret(*target)) return;
    // A received file meets the web file store's quota like any other: the action ends, nothing stored.
    if ((target == nullptr || target->As<TNodWEBFile>() != nullptr)
        && bytes->Size() > WebStoreRoom(*folder, "", target).bytes) {
        if (TFtpClientSequence* sequence = Sequence()) sequence->Abandon(TStatus::Full);
        return;
    }
    if (target == nullptr && !m_transferIntoPath) target = WebFileCreate(m_transferName, *folder);
    if (target == nullptr) return;
    QodValue value;
    QodSetBlob(value, bytes.get());
    if (!target->SetValue(value)) return;
    m_receivedSize = static_cast<std::int64_t>(bytes->Size());
}
