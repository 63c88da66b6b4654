/*
 * Runs the input through the TELNET option filter alone, then as a client's conversation with a
 * console connection of a small site. For the second part the protocols are registered, the clock
 * is moved on and the login hook is installed before the conversation starts. A callback watches
 * the socket's queues during it, and the bytes sent are scanned once it is over.
 */
#include "entries/FuzzTelnet.h"

#include "comm/CommContext.h"
#include "comm/Net_Protocol.h"
#include "console/Mess_Monitor.h"
#include "entries/FuzzLink.h"
#include "platform/os/Check.h"
#include "web/Srv_User.h"

#include <string>
#include <string_view>

namespace {

constexpr std::uint8_t kIAC = 255;
// The verbs WILL, WONT, DO and DONT are the consecutive codes 251 to 254, so the two ends are
// enough for a range test.
constexpr std::uint8_t kWILL = 251;
constexpr std::uint8_t kDONT = 254;

// Every 255 starts a negotiation (IAC, verb, option) or is a doubled data byte.
void CheckEscaped(std::string_view sent, const char* broken)
{
    for (std::size_t at = 0; at < sent.size(); ++at) {
        if (static_cast<std::uint8_t>(sent[at]) != kIAC) continue;
        Check(at + 1 < sent.size(), broken);
        const auto next = static_cast<std::uint8_t>(sent[at + 1]);
        // The second byte of a pair is stepped over, or it would be taken for the start of another
        // sequence: 255 255 255 251 1 is a doubled byte, then a negotiation.
        if (next == kIAC) {
            ++at;
            continue;
        }
        Check(next >= kWILL && next <= kDONT && at + 2 < sent.size(), broken);
        at += 2;
    }
}

// The console's login checks the users folder for the life of the object, as the program's does.
class TLoginInstalled {
public:
    // The hook belongs to the shared context, so the previous one is kept here and put back by the
    // destructor. Copying is barred, since a copy would restore it a second time.
    TLoginInstalled()
        : m_previous(CommContext().consoleLogin)
    {
        CommContext().consoleLogin = [](std::string_view identity, std::string_view password, const TNetSocket*) {
            TNodFolderUser* users = UsersFolder();
            TNodUser* user = users != nullptr ? users->FindLogin(identity, password) : nullptr;
            // A missing folder or an unknown login gives 0, a match the user's kind.
            return user != nullptr ? user->Kind() : std::uint8_t { 0 };
        };
    }
    ~TLoginInstalled() { CommContext().consoleLogin = m_previous; }
    TLoginInstalled(const TLoginInstalled&) = delete;
    TLoginInstalled& operator=(const TLoginInstalled&) = delete;

private:
    decltype(CommContext().consoleLogin) m_previous;
};

} // namespace

void FuzzTelnet(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    {
        TTelnetFilter filter;
        std::string replies;
        for (char c : pieces.stream) {
            std::uint8_t data = 0;
            (void)filter.Feed(static_cast<std::uint8_t>(c), data, replies);
        }
        Check(replies.size() % 3 == 0, "FuzzTelnet: the filter's answers are not whole negotiations");
        CheckEscaped(replies, "FuzzTelnet: the filter answers something that is not a negotiation");
    }

    (void)RegisterMonitorProtocols(ProtocolRegistry());
    TFuzzClock clock;
    clock.Advance(2000); // the console speaks from the program's second second on
    // Declared before the site and so destroyed after it: the hook is still in place while the
    // site is taken down.
    TLoginInstalled login;
    TFuzzSite site;
    ConnParams params;
    params.ProtocolId = kProtocolTelnet;
    params.Kind = TCnxKind::Accepted;
    params.IPMarker = 1;
    params.LocalPort = 23;
    // With three ticks after each arrival the line is blocked: the queues fill up to their caps.
    const std::string sent
        = FuzzConversation(site, site.root.get(), params, pieces.ticks == 3, pieces, clock, 32, [](TFuzzCv& channel) {
              auto* socket = dynamic_cast<TSocketMonitor*>(channel.Socket());
              // A connection without a console socket, or with a closed one, has no queues to
              // check.
              if (socket == nullptr || socket->IsClosed()) return;
              Check(socket->Queued() <= TSocketMonitor::kRxMax, "FuzzTelnet: the input queue is over its cap");
              Check(socket->Pending() <= TSocketMonitor::kTxMax, "FuzzTelnet: the output queue is over its cap");
          });
    CheckEscaped(sent, "FuzzTelnet: the console sends a byte 255 that is neither doubled nor a negotiation");
}
