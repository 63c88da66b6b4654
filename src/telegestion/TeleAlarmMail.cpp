/*
 * Turns journal events into a mail, reads the outcome back from the message's send state, and
 * carries one action's message to its SMTP connection. The text helpers keep no state of their
 * own; TMailSending holds the link to the connection. Open subscribes to the connection, installs
 * a callback and opens it, and the message is handed over when the client raises DataRequest and
 * the provider is called. MailProgress then sorts the outcome, and Rearm puts a temporary failure
 * back to Ready so that it can go through another Open.
 */
#include "telegestion/TeleAlarmMail.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNet.h"
#include "smtp/Mess_SMTP.h"

namespace {

// "Notification from".
constexpr std::int64_t kTextNotificationFrom = 3110001;
constexpr std::int32_t kTextTags = 3111501; // "Available Tags"
// What "^1" to "^8" stand for: "Event ID", "Origin Date", "Legend of Origin Site", "Legend of Source",
// "Status", "Data Event Type", "URL of Source", "Server Site Name".
constexpr std::int32_t kTextTagMeanings[] = { 3111701, 2481000, 3111901, 3112101, 48841, 3112301, 3112501, 3112701 };

std::string MailInfo(std::string_view command, std::string_view address)
{
    // The cut comes after the closing quote is added, so a long address loses that quote: MAIL
    // TO:" takes 9 characters, and 53 more still leave room for it within 63.
    const std::string info
        = std::string(command) + ":\"" + (address.empty() ? std::string("???") : std::string(address)) + "\"";
    return info.substr(0, kMailInfoMax);
}

void WriteAttachments(TMail& mail, const TJrnlEvent& event)
{
    for (const auto& file : event.JointFiles()) mail.MailAddAttachment(file->Name(), file->Data().View());
}

} // namespace

std::string MailInfoFrom(std::string_view address) { return MailInfo("MAIL FROM", address); }

std::string MailInfoTo(std::string_view address) { return MailInfo("MAIL TO", address); }

bool MailSubjectNamesOneEvent(std::string_view subjectTemplate)
{
    // A plain substring search: one tag anywhere is enough. ^6 to ^8 are not looked for, so a
    // subject using just those can stand for several events.
    for (std::string_view tag : { "^1", "^2", "^3", "^4", "^5" })
        if (subjectTemplate.find(tag) != std::string_view::npos) return true;
    return false;
}

std::string MailSubject(std::string_view subjectTemplate, const TJrnlEvent* next, std::string_view identity)
{
    // Without a next event there is nothing to expand, so the template is ignored.
    if (next != nullptr) return JrnlEventExpandText(*next, subjectTemplate);
    return IntlText(kTextNotificationFrom) + " \"" + std::string(identity) + "\"";
}

std::string StationText(TNod& anyNode, std::int32_t id)
{
    TNod* root = anyNode.Root();
    TNod* system = root != nullptr ? root->ChildByName("System") : nullptr;
    return system != nullptr ? system->GetPropText(id) : std::string();
}

void MailWriteTagLegend(THTMLPage& html, std::int32_t heading)
{
    html.WriteSectionRowIntl(heading != 0 ? heading : kTextTags);
    // Numbers follow the order of kTextTagMeanings, so reordering that table would pair a tag with
    // the wrong meaning.
    int tag = 1;
    for (std::int32_t meaning : kTextTagMeanings) html.WriteInfoRow("^" + std::to_string(tag++), IntlText(meaning));
}

// The tag added here is ^8, which MailSubjectNamesOneEvent does not count as naming one event.
std::string MailDefaultSubjectTemplate() { return IntlText(kTextNotificationFrom) + " \"^8\""; }

std::int32_t MailWriteEvents(TMail& mail, const TNodJrnl& journal, const TJrnlEvent& first, const TAttribSet& groups,
    TMailGather gather, std::string_view lineTemplate)
{
    // The events in the order they go: the first, then (gathering) those that follow it for the user. Each
    // walk starts again from the first, as the journal may not be walked backwards.
    auto next = [&](std::int32_t& lastId) -> const TJrnlEvent* {
        // With OneEvent the walk ends after the first event, so both loops below run once.
        if (gather == TMailGather::OneEvent) return nullptr;
        const TJrnlEvent* event = journal.NextEventToDiffuse(groups, lastId);
        // The caller's id moves on with the event found, so the next call resumes after it.
        if (event != nullptr) lastId = event->Id();
        return event;
    };
    mail.MailBeginPart(TMailPartKind::Text, {});
    std::int32_t lastSent = first.Id();
    std::int32_t lastId = first.Id();
    for (const TJrnlEvent* event = &first; event != nullptr; event = next(lastId)) {
        // No separator is added: the line template has to bring its own line end.
        mail.AddStr(JrnlEventExpandText(*event, lineTemplate));
        lastSent = event->Id();
    }
    mail.AddCRLF();
    // Back to the first event, so that the attachments come from the same events as the text. This
    // holds as long as the journal and the groups stay unchanged between the two walks.
    lastId = first.Id();
    for (const TJrnlEvent* event = &first; event != nullptr; event = next(lastId)) WriteAttachments(mail, *event);
    mail.MailEnd();
    // With events 12, 15 and 19 written this is 19; with OneEvent it is the first event's id.
    return lastSent;
}

TMailProgress MailProgress(const TMail& mail)
{
    switch (mail.SendState()) {
    case TMailStatus::None:
    case TMailStatus::Ready:
    case TMailStatus::Sending:
        return TMailProgress::Waiting;
    case TMailStatus::Delivered:
        return TMailProgress::Sent;
    case TMailStatus::Retry:
    case TMailStatus::Full:
        return TMailProgress::Temporary;
    case TMailStatus::Unknown:
    case TMailStatus::Refused:
        return TMailProgress::Refused;
    }
    // Reached by a value outside the enumeration, which Rearm will then not put back to Ready.
    return TMailProgress::Refused;
}

std::string MailFailureInfo(const TMail& mail)
{
    // The refused recipient comes first because it names the address; the send state alone would
    // not.
    if (mail.RcptState() == TMailRecipient::Refused) return MailInfoTo(mail.To());
    // The cast relies on TMailStatus and TSendState numbering their states alike.
    return SendStateText(static_cast<TSendState>(mail.SendState())).substr(0, kMailInfoMax);
}

TMailSending::TMailSending(std::uint32_t actionNumber, TProvider provider)
    : m_actionNumber(actionNumber)
    , m_provider(std::move(provider))
{ }

TMailSending::~TMailSending() { Leave(); }

// The callback goes first, so the connection can no longer ask this object for a message while it
// closes. It is closed only if its record still carries this action's number, which spares a
// dialogue opened for another action.
void TMailSending::Leave()
{
    if (m_connexion == nullptr) return;
    (void)m_connexion->ClearCallback(m_actionNumber);
    // A dialogue still under way holds the message: it ends before the message may go.
    if (m_connexion->Status() != TRunState::Stop && m_connexion->Params().TeleActionId == m_actionNumber)
        m_connexion->Close(TStatus::Abort);
    m_connexion->Unsubscribe(*this);
    m_connexion = nullptr;
}

void TMailSending::NodNotify(TNod& node, TNodReason reason)
{
    // The pointer is dropped without calling the connection. A notice from any other node leaves
    // it alone.
    if (reason == TNodReason::Unsubscribed && &node == m_connexion) m_connexion = nullptr;
}

TMailSending::TOpen TMailSending::Open(TNod* target)
{
    auto* connexion = target != nullptr ? target->As<TNodConnexion>() : nullptr;
    // A connection still running for this same action is Busy too.
    if (connexion == nullptr || connexion->Status() != TRunState::Stop) return TOpen::Busy;
    // A retry on the same connection keeps its subscription; a new target first releases the old
    // one. If subscribing fails, m_connexion stays null and Leave has nothing to undo.
    if (connexion != m_connexion) {
        Leave();
        if (!connexion->Subscribe(*this)) return TOpen::Failed;
        m_connexion = connexion;
    }
    // The client asks the connection for its message; this action answers while it holds the connection.
    connexion->SetCallback(
        [this](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
            if (kind != TSocketEvent::DataRequest) return;
            report.ProtocolId = kProtocolSMTP;
            report.Object = m_provider ? m_provider() : nullptr;
        },
        m_actionNumber);
    // The connection's own parameters are kept and the action number alone is changed; Leave
    // compares that number before closing.
    ConnParams record = connexion->GetParams();
    record.TeleActionId = m_actionNumber;
    connexion->OpenWithParams(0, record);
    // Judged by the state after the call. On Failed the subscription and callback stay in place
    // until another target is opened or this object is freed.
    return connexion->Status() != TRunState::Stop ? TOpen::Opened : TOpen::Failed;
}

void TMailSending::Rearm(TMail& mail)
{
    // Retry and Full qualify; a delivered message is left as it is and so is not offered again.
    if (MailProgress(mail) == TMailProgress::Temporary) mail.SetSendState(TMailStatus::Ready);
}
