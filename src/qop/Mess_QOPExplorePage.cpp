// The explore session's operator: the page of a protocol-4 connection asks for one request at a time (log in,
// read or write a value, rename a node, read a subtree of the peer's tree) and shows the peer, what this end
// may do there and the last answer. The request waits on the connection (properties 30 to 34) until the
// session is idle; the session writes the answer back. Only an installer's POST of the page's button asks:
// a GET shows and changes nothing, and a request is never sent twice.

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "qop/Mess_QOP.h"
#include "tree/NodText.h"
#include "tree/Nod_Property.h"

#include <charconv>
#include <string>

namespace {

namespace TText {
inline constexpr std::int32_t Heading = 4930000; // "Exploration of the station"
inline constexpr std::int32_t Station = 4930300; // "Station"
inline constexpr std::int32_t Access = 4930600; // "Access"
inline constexpr std::int32_t NotIdentified = 4930900; // "Not identified"
inline constexpr std::int32_t Identified = 4931200; // "Identified"
inline constexpr std::int32_t LoggedIn = 4931500; // "Logged in"
inline constexpr std::int32_t Request = 4931800; // "Request"
inline constexpr std::int32_t Asks = 4932100; // "Log in" .. "Read a subtree", by 300
inline constexpr std::int32_t Path = 4933600; // "Path"
inline constexpr std::int32_t Text = 4933900; // "New name or value"
inline constexpr std::int32_t Send = 4934200; // "Send"
inline constexpr std::int32_t Waiting = 4934500; // "Request waiting"
inline constexpr std::int32_t Answer = 4934800; // "Answer"
inline constexpr std::int32_t NoSession = 4935100; // "No session"
inline constexpr std::int32_t NameAsk = 4935400; // the properties' names: "ExploreAsk" .. "ExploreSend"
inline constexpr std::int32_t NamePath = 4935700;
inline constexpr std::int32_t NameText = 4936000;
inline constexpr std::int32_t NameAnswer = 4936300;
inline constexpr std::int32_t NameSend = 4936600;
} // namespace TText

constexpr std::uint8_t kSaved = 0xB7; // by parent, major, readable, writable, saved
constexpr std::uint8_t kShownOnly = 0x96; // by parent, major, readable; neither written from outside nor saved
constexpr std::int32_t kCommandGroup = 2;
constexpr std::int32_t kCommandSend = 10;
constexpr std::size_t kAnswerMax = 255;
constexpr std::size_t kTextMax = 63;
constexpr std::uint8_t kInstallerLevel = 3;

TNod* Prop(TNodConnexion& connection, std::int32_t id)
{
    TNod* child = connection.ChildById(id);
    return child != &connection ? child : nullptr;
}

std::string PropText(TNodConnexion& connection, std::int32_t id)
{
    TNod* node = Prop(connection, id);
    return node != nullptr ? node->GetValueText() : std::string();
}

// A value typed on the page: a whole number is sent as a Long, anything else as a String.
QodValue ValueOfText(std::string_view text)
{
    QodValue value;
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        QodSetLong(value, number);
    else
        QodSetString(value, text.substr(0, kAnswerMax));
    return value;
}

} // namespace

void TMessagerieQOPExplore::DeclareConnexionProps(TNodConnexion& connection)
{
    // The connection's own table does not know these: each is named by its store text, so that the page's
    // fields and the consoles reach it by its path.
    struct TDecl {
        std::int32_t id;
        const TNodClass& cls;
        std::uint8_t flags;
        std::int32_t nameText;
    };
    const TDecl decls[] = {
        { TQopExploreProp::Ask, TNodPropSmall::StaticClass(), kSaved, TText::NameAsk },
        { TQopExploreProp::Path, TNodPropString::StaticClass(), kSaved, TText::NamePath },
        { TQopExploreProp::Text, TNodPropString::StaticClass(), kSaved, TText::NameText },
        { TQopExploreProp::Answer, TNodPropString::StaticClass(), kShownOnly, TText::NameAnswer },
        { TQopExploreProp::Send, TNodPropBoolean::StaticClass(), kShownOnly, TText::NameSend },
    };
    for (const TDecl& decl : decls) (void)connection.AddProtocolProp(decl.id, decl.cls, decl.flags, decl.nameText);
}

void TMessagerieQOPExplore::WriteConnexionSection(THTMLPage& html, TNodConnexion& connection)
{
    html.WriteSectionRowIntl(TText::Heading);
    // What the session knows of the peer now.
    const auto* session = dynamic_cast<const TSocketQOP*>(connection.Socket());
    if (session == nullptr) {
        html.WriteTextRow(IntlText(TText::Station), IntlText(TText::NoSession));
    } else {
        html.WriteTextRow(IntlText(TText::Station), session->PeerName().empty() ? "---" : session->PeerName());
        const std::int32_t access = session->PingState() == 2 ? TText::LoggedIn
            : session->PingState() == 1                       ? TText::Identified
                                                              : TText::NotIdentified;
        html.WriteTextRow(IntlText(TText::Access), IntlText(access));
    }
    const bool edit = html.MayWrite(connection) && html.UserLevel() >= kInstallerLevel;
    if (TNod* ask = Prop(connection, TQopExploreProp::Ask)) {
        const std::int32_t current = ask->GetLong();
        std::string list;
        for (std::uint8_t n = TQopExploreAsk::LogIn; n <= TQopExploreAsk::ReadSubtree; ++n)
            list += (n == current ? "#" : "") + std::to_string(n) + "=" + IntlText(TText::Asks + 300 * (n - 1)) + "|";
        if (edit)
            html.WriteNodOptionSelectRow(IntlText(TText::Request), list, ask, 200);
        else
            html.WriteTextRow(IntlText(TText::Request),
                current >= 1 && current <= 5 ? IntlText(TText::Asks + 300 * (current - 1)) : "---");
    }
    html.WriteNodValueRow(IntlText(TText::Path), 40, "", Prop(connection, TQopExploreProp::Path), edit, false);
    html.WriteNodValueRow(IntlText(TText::Text), 40, "", Prop(connection, TQopExploreProp::Text), edit, false);
    if (edit) {
        html.FieldRowBegin("");
        html.WriteCommandButton(kCommandGroup, kCommandSend, 160, 0, IntlText(TText::Send));
        html.FieldRowEnd();
    }
    if (TNod* send = Prop(connection, TQopExploreProp::Send); send != nullptr && send->GetBool()) {
        html.WriteTextRow(IntlText(TText::Answer), IntlText(TText::Waiting));
        return;
    }
    // A subtree's nodes one a row.
    const std::string answer = PropText(connection, TQopExploreProp::Answer);
    std::string_view rest = answer;
    std::string caption = IntlText(TText::Answer);
    do {
        const std::size_t end = rest.find("; ");
        html.WriteTextRow(caption, rest.substr(0, end));
        caption.clear();
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    } while (!rest.empty());
}

bool TMessagerieQOPExplore::ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int /*command*/)
{
    if (html.CommandA() != kCommandGroup || html.CommandB() != kCommandSend) return false;
    // The page's own POST by an installer; the fields it carries are taken before the command.
    if (!html.IsPostRequest() || !html.MayWrite(connection) || html.UserLevel() < kInstallerLevel) return true;
    TNod* send = Prop(connection, TQopExploreProp::Send);
    TNod* ask = Prop(connection, TQopExploreProp::Ask);
    if (send == nullptr || ask == nullptr || ask->GetLong() < TQopExploreAsk::LogIn
        || ask->GetLong() > TQopExploreAsk::ReadSubtree)
        return true;
    if (TNod* answer = Prop(connection, TQopExploreProp::Answer)) (void)answer->SetValueText("");
    (void)send->SetBool(true);
    return true;
}

// ---- the session's side -------------------------------------------------------------------------------------

void TSocketQOPExplore::TakePageRequest()
{
    auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
    if (connection == nullptr) return;
    TNod* send = Prop(*connection, TQopExploreProp::Send);
    if (send == nullptr || !send->GetBool()) return;
    (void)send->SetBool(false);
    TNod* ask = Prop(*connection, TQopExploreProp::Ask);
    const std::int32_t kind = ask != nullptr ? ask->GetLong() : 0;
    const std::string path = NodText::Cut(PropText(*connection, TQopExploreProp::Path), kPathMax);
    const std::string text = NodText::Cut(PropText(*connection, TQopExploreProp::Text), kTextMax);
    switch (kind) {
    case TQopExploreAsk::LogIn:
        // The connection's Login and PSW; the Pong's status shows on the page as the access.
        if (!SendPing(true)) SetPageAnswer(QopStatusName(TQopStatus::NotPermiss));
        return;
    case TQopExploreAsk::ReadValue:
        SendReadValue(path);
        return;
    case TQopExploreAsk::WriteValue:
        SendWriteValueOf(path, ValueOfText(text));
        return;
    case TQopExploreAsk::Rename:
        SendEdite(TQopEdit::Rename, 0, text, path);
        return;
    case TQopExploreAsk::ReadSubtree:
        SendReadQOD(path, TQopFlag::Records);
        return;
    default:
        return;
    }
}

void TSocketQOPExplore::SetPageAnswer(std::string_view text)
{
    auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
    if (connection == nullptr) return;
    if (TNod* answer = Prop(*connection, TQopExploreProp::Answer))
        (void)answer->SetValueText(NodText::Cut(text, kAnswerMax));
}

void TSocketQOPExplore::Reported(std::uint16_t kind)
{
    TQopExchange& exchange = Exchange();
    switch (kind) {
    case TQopExchangeKind::Status:
        SetPageAnswer(QopStatusName(exchange.byte));
        return;
    case TQopExchangeKind::RepValue:
        SetPageAnswer(QodValueToText(exchange.value));
        return;
    case TQopExchangeKind::RepQOD: {
        // The subtree's nodes as "name=value", in the order they came, as far as the answer holds them.
        std::string text;
        if (exchange.buffer != nullptr) {
            exchange.buffer->Seek(0);
            QodValue record;
            while (text.size() < kAnswerMax && QodRead(*exchange.buffer, record)) {
                if (!text.empty()) text += "; ";
                text += record.name + "=" + QodValueToText(record);
            }
            exchange.buffer->Seek(0);
        }
        SetPageAnswer(text);
        return;
    }
    default:
        return;
    }
}
