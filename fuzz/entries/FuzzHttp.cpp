/*
 * Sends the input as HTTP requests over an accepted connection of a small site, cut into arrivals
 * of one size. After each arrival the answers are collected, the connection's limits are checked
 * and doomed nodes are freed, as a main loop would do between events. When the input or the
 * connection ends, CheckAnswers walks through all that was sent, and the site is taken down before
 * the last check on body reservations.
 */
#include "entries/FuzzHttp.h"

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

TSocketHTTP* HttpSocket(const TFuzzCv& channel) { return static_cast<TSocketHTTP*>(channel.Socket()); }

// Each answer begins with the status line; bodies are skipped by their Content-Length.
void CheckAnswers(const std::string& sent)
{
    std::size_t at = 0;
    while (at < sent.size()) {
        Check(sent.compare(at, 9, "HTTP/1.1 ") == 0, "FuzzHttp: an answer does not begin with its status line");
        const std::size_t end = sent.find("\r\n\r\n", at);
        Check(end != std::string::npos, "FuzzHttp: an answer head does not end");
        const std::size_t field = sent.find("Content-Length:", at);
        std::size_t length = 0;
        // The field counts only if it lies before the end of this head; otherwise it belongs to a
        // body or to a later answer. The 15 is the length of "Content-Length:".
        if (field != std::string::npos && field < end) length = std::stoul(sent.substr(field + 15, 12));
        // A head that ends at 100 with a length of 20 puts the next answer at 124. If the body is
        // cut short, at passes the end of the text and the check after the loop fails.
        at = end + 4 + length;
    }
    Check(at == sent.size(), "FuzzHttp: an answer body is shorter than its Content-Length");
}

} // namespace

void FuzzHttp(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const std::uint8_t mode = bytes[0];
    std::string input(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    // The low four bits give 1 to 16, bits 4-5 multiply by 1, 4, 16 or 64. Mode 0x25 gives 6 * 16
    // = 96 bytes an arrival; the largest is 1024.
    const std::size_t step = (1 + (mode & 0x0F)) * (std::size_t { 1 } << (2 * ((mode >> 4) & 3)));
    const bool withSession = (mode & 0x40) != 0;
    const bool blocked = (mode & 0x80) != 0;

    TProtocolRegistry& registry = ProtocolRegistry();
    (void)RegisterWebProtocols(registry);
    {
        TFuzzSite site;
        TNodRootOwner& root = site.root;
        TNodFolderUser* users = site.users;
        TNodSessionFolder* sessions = site.sessions;
        TFuzzNet* net = site.net;
        if (withSession && users->AdminUser() != nullptr) {
            TSessionItem* session = sessions->OpenSession(users->AdminUser());
            const std::string path = session != nullptr ? WebSessionPath(session->Number()) : std::string();
            // Each "/@" in the input stands for the path of the session just opened, whose number
            // the input cannot know. The search goes on behind the inserted path, so the path
            // itself is not searched.
            for (std::size_t at = input.find("/@"); at != std::string::npos; at = input.find("/@", at + path.size()))
                input.replace(at, 2, path);
        }

        ConnParams params;
        params.ProtocolId = kProtocolHTTP;
        params.Kind = TCnxKind::Accepted;
        params.IPMarker = 1;
        params.LocalPort = 80;
        auto& channel = static_cast<TFuzzCv&>(net->AdoptChannel(std::make_unique<TFuzzCv>(params)));
        channel.blocked = blocked;
        std::string sent;
        bool netFreed = false;
        if (channel.Open(root.get(), params) == TStatus::Ok) {
            for (std::size_t at = 0; at < input.size(); at += step) {
                TSocketHTTP* socket = HttpSocket(channel);
                if (channel.IsClosed() || socket == nullptr || socket->IsClosed()) break;
                TBuffer buffer;
                buffer.AddStr(std::string_view(input).substr(at, step));
                (void)channel.OnReceive(buffer);
                // Gathered outside the channel, so the answers can still be checked after the
                // channel has gone.
                sent += channel.sent;
                channel.sent.clear();
                // Fetched again because handling the arrival may have closed or dropped the
                // socket.
                socket = HttpSocket(channel);
                if (socket != nullptr && !socket->IsClosed()) {
                    // What a connection keeps unread stays under its caps (one arrival may come on top).
                    Check(socket->Unread() <= kHttpHeadMax + kHttpBodyMax + kHttpPipelineMax + step,
                        "FuzzHttp: the connection holds more than its caps");
                    Check(!socket->Held() || socket->State() == TSocketHTTP::TState::Answering,
                        "FuzzHttp: the line is held while no answer waits");
                }
                // The main loop's safe point; a request may have deleted the very network of its line.
                netFreed = net->IsDoomed() || root->IsDoomed();
                // The doomed flags are read just before, as this call may free the network and the
                // channel with it. After that neither may be touched, hence the break and the test
                // of netFreed below.
                root->ReapDoomed();
                if (netFreed) break;
            }
        }
        CheckAnswers(sent);
        if (!netFreed) {
            if (!channel.IsClosed()) channel.Close(TStatus::End);
            net->Reap();
        }
        root.reset();
    }
    // Stands outside the block, so the connection and its site are gone by now and a reservation
    // still counted has no owner.
    Check(HttpBodyReserved() == 0, "FuzzHttp: a body reservation outlived its connection");
}
