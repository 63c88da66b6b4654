#pragma once

// The tele-alarm by e-mail: what its action writes into a message and what it reads back from one. A message
// is made once, from the user's next events (one text part with a line per event, the events' joint files as
// attachments), and handed to the SMTP client; the client's outcome is read from the message's send state.
//
// The failure texts ("Info") name what is missing or refused as the SMTP command would have carried it:
// MAIL FROM:"???" without the station's address, MAIL TO:"???" without a recipient, MAIL TO:"<address>"
// for a recipient the server refused.

#include "smtp/Mail.h"
#include "tree/Nod.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TJrnlEvent;
class TNodConnexion;
class TNodJrnl;

enum class TMailGather : std::uint8_t {
    OneEvent,
    AllEvents, // every event the user has waiting goes into the one message
};

// The longest Info text.
inline constexpr std::size_t kMailInfoMax = 63;

// `MAIL FROM:"???"`, `MAIL TO:"???"`, `MAIL TO:"bob@x"`: the command's name, a colon and the address (or
// "???" for none) between double quotes, cut to 63 characters.
std::string MailInfoFrom(std::string_view address);
std::string MailInfoTo(std::string_view address);

// A subject template that names a field of one event (^1 to ^5) cannot stand for several: Gather stays off.
[[nodiscard]] bool MailSubjectNamesOneEvent(std::string_view subjectTemplate);

// The subject: the template expanded for the user's next event, or, with none, the translated text
// "Notification from" and the station's identity between double quotes.
std::string MailSubject(std::string_view subjectTemplate, const TJrnlEvent* next, std::string_view identity);

// The station's settings a mail needs: the system node's (the root's child "System") Identity and Mail.
inline constexpr std::int32_t kStationIdentity = 4;
inline constexpr std::int32_t kStationMail = 6;
std::string StationText(TNod& anyNode, std::int32_t id);

// The rows "Available Tags": "^1" to "^8", each with what it stands for.
void MailWriteTagLegend(THTMLPage& html, std::int32_t heading = 0);

// The default subject template: "Notification from" in the current language and "^8" between double quotes.
std::string MailDefaultSubjectTemplate();

// Writes the events into a multipart message from first on: one text part with the line template expanded
// for each event (with AllEvents, every following event to diffuse that meets the groups), each line as
// expanded and ended by the template's own line end, then CR LF; then every joint file of the same events as
// an attachment, in list order; then the closing boundary. Answers the id of the last event written.
std::int32_t MailWriteEvents(TMail& mail, const TNodJrnl& journal, const TJrnlEvent& first, const TAttribSet& groups,
    TMailGather gather, std::string_view lineTemplate);

// What a step of the action reads of its message.
enum class TMailProgress : std::uint8_t {
    Waiting, // not handed over yet, or being sent
    Sent, // the server took the text
    Temporary, // a time-out or a full server: the same message may go again later
    Refused, // the recipient or the parameters were refused, or the outcome is unknown
};
TMailProgress MailProgress(const TMail& mail);
// The Info of a message that did not go: MAIL TO:"<recipient>" when the server refused the recipient, else
// the send state's name.
std::string MailFailureInfo(const TMail& mail);

// The road of one action's message to its server: the SMTP connection the agent names, opened with the
// action's number in its record, and the connection's callback through which the SMTP client asks for the
// message (the provider makes it at the first request and hands the same one afterwards). A retry opens the
// connection again and hands over the message that failed, its send state put back to "To Send": the server
// gets the same text, never one rebuilt from a journal that moved meanwhile.
//
// Watches the connection it opened (a connection that goes is forgotten); when it is freed it leaves the
// connection without callback and ends a dialogue still under way for it, since the SMTP client holds the
// message until its dialogue ends: free it before the message. Never owns the connection or the message.
class TMailSending final : private TNodSubscriber {
public:
    using TProvider = std::function<TMail*()>;
    TMailSending(std::uint32_t actionNumber, TProvider provider);
    ~TMailSending() override;

    enum class TOpen : std::uint8_t {
        Busy, // no connection, not a connection, or one in use: try again later
        Opened,
        Failed, // the connection did not open
    };
    // Opens the connection (the final target of the agent's Cnx), unless it is in use.
    [[nodiscard]] TOpen Open(TNod* target);
    // Puts a message that failed back to "To Send" for its next opening; nothing for another state.
    static void Rearm(TMail& mail);
    TNodConnexion* Connexion() const { return m_connexion; }

private:
    void NodNotify(TNod& node, TNodReason reason) override;
    void Leave();

    std::uint32_t m_actionNumber;
    TProvider m_provider;
    TNodConnexion* m_connexion = nullptr;
};
