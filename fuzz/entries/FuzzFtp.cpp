/*
 * Plays a fuzzed peer against either end of an FTP control connection and checks the lines the
 * program's side sends. Both entries register the protocols, build a site and let FuzzConversation
 * deliver the pieces and return what was sent, which CheckLines then walks. The server side must
 * answer with replies; the client side is driven by TFuzzFtpSequence, handed over through the
 * connection's callback, and must keep each command on one line.
 */
#include "entries/FuzzFtp.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "platform/os/Check.h"
#include "web/Mess_FTP.h"

#include <array>
#include <string>
#include <string_view>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Lines ended by CR LF, with no other CR or LF inside; `line` sees each line without its end.
template <typename TLineCheck> void CheckLines(std::string_view sent, std::string_view entry, TLineCheck line)
{
    while (!sent.empty()) {
        const std::size_t end = sent.find("\r\n");
        Check(end != std::string_view::npos, std::string(entry) + ": a line is sent without its CR LF");
        const std::string_view text = sent.substr(0, end);
        // The split is at CR LF pairs, so a lone CR or LF stays within the text: a lone LF between
        // NOOP and DELE would bring both here as one text and fail.
        Check(text.find_first_of("\r\n") == std::string_view::npos, std::string(entry) + ": a line holds a line end");
        line(text);
        // Drops the line and its two end characters, so the loop advances even over an empty line.
        sent.remove_prefix(end + 2);
    }
}

ConnParams FtpParams(TCnxKind kind)
{
    ConnParams params;
    params.ProtocolId = kProtocolFTP;
    params.Kind = kind;
    params.IPMarker = 1;
    params.LocalPort = 21;
    return params;
}

// Asks for the same orders whatever the server answers (one for each reply), then says goodbye.
class TFuzzFtpSequence final : public TFtpClientSequence {
public:
    // Hands out the table in order, one entry for each non-zero code, without looking at what the
    // code means: a 530 after User is still followed by Pass. On code 0, and after the last order,
    // it returns an empty order and m_next stays put.
    TOrder OnReply(int code, std::string& /*listing*/) override
    {
        static const std::array<TOrder, 14> orders { {
            { TFtpCommand::User, "anonymous", false },
            { TFtpCommand::Pass, "guest@", false },
            { TFtpCommand::Cwd, "/pub", false },
            { TFtpCommand::List, "Listing|/pub", false },
            { TFtpCommand::Retr, "Got.txt|read me.txt", false },
            { TFtpCommand::Stor, ":P.Text|sent.txt", false },
            { TFtpCommand::Rest, "5", false },
            { TFtpCommand::Retr, ":P.Text|again.txt", true },
            { TFtpCommand::Rnfr, "sent.txt", false },
            { TFtpCommand::Rnto, "new.txt", false },
            { TFtpCommand::Mkd, "dir", false },
            { TFtpCommand::Dele, "new.txt", false },
            { TFtpCommand::Noop, "", false },
            { TFtpCommand::Abor, "", false },
        } };
        // Code 0: no reply came on this tick; the next order waits for one.
        if (code == 0 || m_next >= orders.size()) return {};
        return orders[m_next++];
    }
    std::string LocalFolder() const override { return localFolder; }
    void Abandon(TStatus /*status*/) override { }

    std::string localFolder;

private:
    std::size_t m_next = 0;
};

} // namespace

void FuzzFtpServer(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    TProtocolRegistry& registry = ProtocolRegistry();
    (void)RegisterFTPProtocols(registry);
    TFuzzClock clock;
    TFuzzSite site;
    const std::string sent
        = FuzzConversation(site, site.root.get(), FtpParams(TCnxKind::Accepted), false, pieces, clock, 64);
    CheckLines(sent, "FuzzFtpServer", [](std::string_view line) {
        // The length test comes first so that the four characters can be indexed. "220 " passes,
        // while "22 x" fails on its third character.
        Check(line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2])
                && (line[3] == ' ' || line[3] == '-'),
            "FuzzFtpServer: a line sent is not a reply");
    });
}

void FuzzFtpClient(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    TProtocolRegistry& registry = ProtocolRegistry();
    (void)RegisterFTPProtocols(registry);
    TFuzzClock clock;
    TFuzzFtpSequence sequence; // outlives the site: the socket keeps pointing at it until it goes
    TFuzzSite site;
    // The folder can be set only now, because it comes from the site, which is built after the
    // sequence.
    sequence.localFolder = site.pages->GetRootPath();
    auto* connection
        = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), "FTP", *site.net));
    // The sequence reaches the socket through the report: the callback puts it there on opening
    // and on a data request, and leaves the report alone for other events.
    connection->SetCallback(
        [&sequence](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
            if (kind == TSocketEvent::Opened || kind == TSocketEvent::DataRequest) report.Object = &sequence;
        },
        1);
    const std::string sent
        = FuzzConversation(site, connection, FtpParams(TCnxKind::Customer), false, pieces, clock, 64);
    // The empty callback asks nothing more of a line; what counts here are the line-end checks
    // inside CheckLines.
    CheckLines(sent, "FuzzFtpClient", [](std::string_view) {});
}
