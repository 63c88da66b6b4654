/*
 * Plays a remote client against a server connection and judges the station's replies once the
 * conversation is over. The line ends of the input are counted first, FuzzConversation then
 * returns everything that was sent, and CheckReplies both checks each reply and counts them for
 * the final comparison.
 */
#include "entries/FuzzTrsIIServer.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "platform/os/Check.h"
#include "trsii/Mess_TRSII.h"

#include <string>
#include <string_view>

namespace {

// The lines the station sent: each sums to a multiple of 64 and begins with a reply word; their count.
std::size_t CheckReplies(std::string_view sent)
{
    std::size_t count = 0;
    std::string line;
    for (const char byte : sent) {
        const char c = static_cast<char>(static_cast<unsigned char>(byte) & 0x7F);
        if (c != '\r' && c != '\x03') {
            line += c;
            continue;
        }
        unsigned sum = 0;
        for (const char b : line) sum += static_cast<unsigned char>(b);
        Check(sum % 64 == 0, "FuzzTrsIIServer: the station sent a line with a bad check");
        std::string body = line;
        // The quoted address goes first, then a field that begins with "#", each up to its TAB:
        // "C", #12, STATUT, 000 leaves STATUT in front. Without a TAB, npos + 1 is 0, so nothing
        // is erased and the word test sees the text as it is.
        if (!body.empty() && body[0] == '"') body.erase(0, body.find('\t') + 1);
        if (!body.empty() && body[0] == '#') body.erase(0, body.find('\t') + 1);
        const std::size_t tab = body.find('\t');
        const std::string word = body.substr(0, tab);
        Check(word == "STATUT" || word.find('=') != std::string::npos, "FuzzTrsIIServer: a reply without its word");
        ++count;
        line.clear();
    }
    return count;
}

} // namespace

void FuzzTrsIIServer(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    (void)RegisterTrsIIProtocols(ProtocolRegistry());
    TFuzzClock clock;
    TFuzzSite site;
    auto* connection
        = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), "CENTRE", *site.net));
    const std::uint8_t protocol = pieces.step % 2 == 1 ? kProtocolTrsIIPlus : kProtocolTrsII;
    connection->Setup(false, 4, ":", "", "", protocol, TCnxKind::MonoServer);
    ConnParams params;
    params.ProtocolId = protocol;
    params.Kind = TCnxKind::MonoServer;
    params.ProtocolMode = 2;
    std::size_t lineEnds = 0;
    // Bit 7 is ignored, so 0x8D counts as a 13; ETX ends a request line as CR does.
    for (const std::uint8_t b : bytes)
        if ((b & 0x7F) == 13 || (b & 0x7F) == 3) ++lineEnds;
    const std::string sent = FuzzConversation(site, connection, params, false, pieces, clock, 200);
    Check(CheckReplies(sent) <= lineEnds, "FuzzTrsIIServer: more replies than request lines");
}
