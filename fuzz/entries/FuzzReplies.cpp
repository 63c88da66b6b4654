/*
 * Plays the input as a server's answers to the SMTP, POP3 and HTTP clients and checks what the
 * clients send, show and keep. Each entry cuts the bytes into pieces, registers its protocol and
 * builds a fresh site with one client connection on it. SMTP and HTTP then hand that connection to
 * FuzzConversation, with a callback that supplies the mail or the request. POP3 runs its own tick
 * loop instead, because its resource opens the connection from inside the tree.
 */
#include "entries/FuzzReplies.h"

#include "clients/Ress_ScriptPOP3.h"
#include "comm/Mess_Terminal.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "platform/os/Check.h"
#include "smtp/Mess_SMTP.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// What a client sends: lines ended by CR LF with no other line end, so that no reply makes it send a
// command of the server's choosing.
void CheckCommandLines(std::string_view sent, const char* broken)
{
    // An empty text passes, since a client may send nothing. "QUIT\r\n" passes as one line, while
    // "A\nB\r\n" aborts because the part before the first CR LF still holds a bare LF.
    while (!sent.empty()) {
        const std::size_t end = sent.find("\r\n");
        Check(end != std::string_view::npos && sent.substr(0, end).find_first_of("\r\n") == std::string_view::npos,
            broken);
        // Relies on the Check above having aborted when no CR LF was found; otherwise the offset
        // would be meaningless.
        sent.remove_prefix(end + 2);
    }
}

// Makes the connection as a child of the site's network. The entries register the protocol before
// they call this.
TNodConnexion* ClientConnexion(TFuzzSite& site, std::string_view name, std::uint8_t protocol)
{
    auto* connection = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), name, *site.net));
    connection->Setup(false, 4, ":", "", "", protocol, TCnxKind::Customer);
    return connection;
}

ConnParams ClientParams(std::uint8_t protocol)
{
    ConnParams params;
    params.ProtocolId = protocol;
    params.Kind = TCnxKind::Customer;
    params.IPMarker = 1;
    params.RemotePort = 25;
    return params;
}

void AddText(TNod& folder, std::int32_t id, std::string_view name, std::string_view value)
{
    TNod* node = TNod::Create(TNodPropString::StaticClass(), name, folder);
    node->SetID(id);
    (void)node->SetValueText(value);
}

} // namespace

void FuzzSmtp(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    (void)RegisterSmtpProtocol(ProtocolRegistry());
    TFuzzClock clock;
    TMail mail; // outlives the site: the socket points at it until it goes
    TFuzzSite site;
    AddText(*site.system, 4, "Identity", "Station 7/B");
    AddText(*site.system, 7, "MailPSWD", pieces.step % 2 == 1 ? "pw" : "");
    // The body holds a line with a single dot, which in SMTP marks the end of the message data, so
    // the mail's own text contains that special case.
    mail.AddStr("Subject: s\r\n\r\nbody\r\n.\r\n");
    mail.SetFrom("alice@site.test");
    mail.SetTo("bob@centre.test");
    mail.SetSendState(TMailStatus::Ready);
    TNodConnexion* connection = ClientConnexion(site, "SMTP", kProtocolSMTP);
    // The socket asks for its mail through this callback; without the object set on DataRequest
    // the conversation would have no mail to deliver.
    connection->SetCallback(
        [&mail](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
            if (kind == TSocketEvent::DataRequest) report.Object = &mail;
        },
        1);
    const std::string sent = FuzzConversation(site, connection, ClientParams(kProtocolSMTP), false, pieces, clock, 64);
    CheckCommandLines(sent, "FuzzSmtp: the client sent a line with a line end inside or none at its end");
    const auto status = static_cast<int>(mail.SendState());
    // Lets 0, 1, 3, 4, 6 and 7 through; 2, 5 and anything above 7 abort.
    Check(status <= 1 || status == 3 || status == 4 || status == 6 || status == 7,
        "FuzzSmtp: the mail's status is unknown");
}

void FuzzPop3(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    (void)RegisterRelayProtocols(ProtocolRegistry());
    TFuzzClock clock;
    TFuzzSite site;
    (void)site.net->SetBool(true);
    TNodConnexion* connection = ClientConnexion(site, "POP3", kProtocolScriptDriver);
    (void)connection->SetBool(true);
    auto* pop = static_cast<TNodRessScriptPOP3*>(TNod::Create(TNodRessScriptPOP3::StaticClass(), "POP", *site.root));
    // Sets an input of the resource by its child ID; an ID without a child is passed over
    // silently.
    const auto input = [pop](std::int32_t id, std::string_view text) {
        if (TNod* node = pop->ChildById(id)) (void)node->SetValueText(text);
    };
    // The resource is told its connection by path, so the connection node has to exist in the tree
    // first.
    input(TScriptProp::Connexion, connection->GetRootPath());
    input(TPop3Prop::Login, "alice");
    input(TPop3Prop::PSW, "Pa55word");
    input(TPop3Prop::Filter, "boss@plant.test");
    input(TPop3Prop::Manual, "1");

    std::string sent;
    // The main loop: the resource opens its connection through the network at its first ticks.
    const auto tick = [&] {
        clock.Advance(10);
        site.root->Run();
        site.root->ReapDoomed();
        // Moves each channel's output into one running text. Clearing the channel's buffer keeps a
        // command from being counted again at the next tick. The cast relies on the site's network
        // holding only TFuzzCv channels.
        for (const auto& channel : site.net->Channels()) {
            auto& line = static_cast<TFuzzCv&>(*channel);
            sent += line.sent;
            line.sent.clear();
        }
        Check(pop->RxInfo().Size() <= TNodRessScriptPOP3::kMessageMax, "FuzzPop3: a message shown is over the cap");
        Check(pop->Step() <= TPop3Step::End, "FuzzPop3: the exchange is in a step it does not have");
    };
    // Gives the first channel still open, or null when the resource has not connected yet or its
    // connection has closed.
    const auto line = [&]() -> TFuzzCv* {
        for (const auto& channel : site.net->Channels())
            if (!channel->IsClosed()) return static_cast<TFuzzCv*>(channel.get());
        return nullptr;
    };
    for (int n = 0; n < 10 && line() == nullptr; ++n) tick();
    // A POP3 server answers in lock-step: a line once the client spoke (the lines of a message follow).
    TFuzzCv* current = line();
    FuzzLockStep(
        pieces, 16, [&](std::string_view piece) { return current != nullptr && current->Feed(piece); },
        [&] {
            tick();
            // Tells whether the exchange still runs on the same open channel.
            return line() == current;
        },
        [&] { return sent.size(); });
    // Gives the client up to 32 more ticks to react to the last piece and close, so that its final
    // commands are checked too.
    for (int n = 0; n < 32 && line() != nullptr; ++n) tick();
    CheckCommandLines(sent, "FuzzPop3: the client sent a line with a line end inside or none at its end");
}

void FuzzHttpClient(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    (void)RegisterHttpCustomerProtocol(ProtocolRegistry());
    TFuzzClock clock;
    TFuzzSite site;
    TNodConnexion* connection = ClientConnexion(site, "HTTP", kProtocolHTTPCustomer);
    const std::size_t arrival = pieces.step;
    // Runs from two places: the request callback, and the hook that FuzzConversation calls with
    // the channel. A buffer that does not exist counts as size 0, so a complete 204 answer with
    // length 0 and no body passes.
    const auto checkExchange = [arrival](const THttpExchange& exchange) {
        const std::size_t head = exchange.ResponseHeaders ? exchange.ResponseHeaders->Size() : 0;
        const std::size_t body = exchange.ResponseBody ? exchange.ResponseBody->Size() : 0;
        // The head is measured once an arrival is in: it may end inside the last one.
        Check(
            head <= TSocketHTTPCustomer::kHeadMax + arrival, "FuzzHttpClient: the answer's head is kept over its cap");
        Check(body <= TSocketHTTPCustomer::kBodyMax, "FuzzHttpClient: the answer's body is kept over its cap");
        // A refusal (any status but 2xx) completes with what came along with its head.
        const bool accepted = exchange.StatusCode >= 200 && exchange.StatusCode <= 299;
        if (exchange.ResponseState == THttpResponseState::Complete && accepted)
            Check(body == static_cast<std::size_t>(exchange.ContentLength),
                "FuzzHttpClient: a complete answer's body is not of the announced length");
    };
    connection->SetCallback(
        [&](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
            // Requests that carry no HTTP exchange are ignored.
            auto* exchange = dynamic_cast<THttpExchange*>(report.Object);
            if (kind != TSocketEvent::DataRequest || exchange == nullptr) return;
            switch (report.Byte2) {
            case 1:
                report.Byte1 = pieces.step % 2 == 1 ? TSocketHTTPCustomer::kMethodPost : 0;
                // The POST text carries the version and line end itself, the other one only the
                // target.
                report.Text = report.Byte1 != 0 ? "/form HTTP/1.1\r\n" : "/page?x=1";
                break;
            case 4:
                if (exchange->RequestBody) exchange->RequestBody->AddStr("a=1&b=2");
                break;
            case 6:
                checkExchange(*exchange);
                break;
            default:
                break;
            }
        },
        1);
    (void)FuzzConversation(
        site, connection, ClientParams(kProtocolHTTPCustomer), false, pieces, clock, 16, [&](TFuzzCv& channel) {
            // Looks at the exchange the socket holds, so the caps are checked during the
            // conversation and not only at the callback's case 6.
            if (auto* socket = dynamic_cast<TSocketHTTPCustomer*>(channel.Socket())) checkExchange(socket->Exchange());
        });
}
