// The tele-alarm by e-mail: the texts of its failures, the subject, the message made from a user's waiting
// events (with and without gathering, their joint files as attachments) and what a step reads of the
// message's send state. The journal is the journal's own test tree.

#include "telegestion/TeleAlarmMail.h"

#include "journal/JrnlFixture.h"
#include "kernel/K2Base64.h"

#include <string>
#include <vector>

namespace {

TEST(MailTexts, InfoNamesTheCommandAndTheAddressBetweenQuotes)
{
    EXPECT_EQ(MailInfoFrom(""), "MAIL FROM:\"???\"");
    EXPECT_EQ(MailInfoTo(""), "MAIL TO:\"???\"");
    EXPECT_EQ(MailInfoTo("bob@centre.test"), "MAIL TO:\"bob@centre.test\"");
    // Uncut, the text would take 90 characters: 8 for MAIL TO:, two quotes and the 80 letters. The
    // result has to come out at exactly kMailInfoMax.
    EXPECT_EQ(MailInfoTo(std::string(80, 'a')).size(), kMailInfoMax);
}

// The codes ^1 to ^5 count as fields of a single event, and one of them anywhere in the template
// is enough, as in "x^4x". The other codes tried here (^6 to ^9, ^0, ^T, ^L) and an empty subject
// do not bind the message to one event.
TEST(MailTexts, ASubjectNamingOneEventsFieldKeepsGatherOff)
{
    struct TCase {
        std::string_view subject;
        bool oneEvent;
    };
    const TCase cases[] = {
        { "Notification from \"^8\"", false },
        { "^6 at ^8^T^7", false },
        { "", false },
        { "^1", true },
        { "Alarm ^2", true },
        { "^3", true },
        { "x^4x", true },
        { "^5", true },
        { "^9 ^0 ^L", false },
    };
    for (const TCase& c : cases) EXPECT_EQ(MailSubjectNamesOneEvent(c.subject), c.oneEvent) << c.subject;
}

TEST(MailTexts, EveryMessagesOutcomeAsAStepReadsIt)
{
    struct TCase {
        TMailStatus state;
        TMailRecipient rcpt;
        TMailProgress progress;
        std::string_view info;
    };
    // Full and Retry are Temporary, while Unknown and Refused are final. The last two rows share
    // the status Refused and differ by the recipient only: once the recipient itself is refused,
    // the info names the address instead of "Parameters".
    const TCase cases[] = {
        { TMailStatus::None, TMailRecipient::None, TMailProgress::Waiting, "---" },
        { TMailStatus::Ready, TMailRecipient::None, TMailProgress::Waiting, "To Send" },
        { TMailStatus::Sending, TMailRecipient::Accepted, TMailProgress::Waiting, "Sending" },
        { TMailStatus::Delivered, TMailRecipient::Accepted, TMailProgress::Sent, "Sended" },
        { TMailStatus::Retry, TMailRecipient::None, TMailProgress::Temporary, "TimeOut" },
        { TMailStatus::Full, TMailRecipient::Accepted, TMailProgress::Temporary, "Full" },
        { TMailStatus::Unknown, TMailRecipient::None, TMailProgress::Refused, "Unknown" },
        { TMailStatus::Refused, TMailRecipient::Accepted, TMailProgress::Refused, "Parameters" },
        { TMailStatus::Refused, TMailRecipient::Refused, TMailProgress::Refused, "MAIL TO:\"bob@centre.test\"" },
    };
    // The expected infos are English texts, so the language is fixed before the first of them is
    // read.
    IntlSetLanguage(kLanguageEnglish);
    for (const TCase& c : cases) {
        TMail mail("station@site.test", TMailForm::Multipart, "", "bob@centre.test");
        mail.SetSendState(c.state);
        // A row with None leaves the message as it was constructed, which covers the case where no
        // answer about the recipient ever came.
        if (c.rcpt != TMailRecipient::None) mail.MailSetRcpt(c.rcpt);
        EXPECT_EQ(MailProgress(mail), c.progress) << c.info;
        EXPECT_EQ(MailFailureInfo(mail), c.info);
    }
}

class MailEvents : public TJrnlTest {
protected:
    // Adds an event of P1 with a joint file named after it when file is not empty.
    TJrnlEvent* Event(std::string_view state, std::initializer_list<int> groups, bool diff, std::string_view file)
    {
        TJrnlEvent* event = AddEvent(p1, state, groups, diff);
        // A null event is handed back as it is and gets no joint file; the caller has to test the
        // pointer before using it.
        if (event != nullptr && !file.empty()) {
            TBuffer data;
            // The content mixes a line end with the bytes 01 and FF, so a joint file handled as
            // plain text would not give the Base64 expected further down.
            data.AddStr(std::string(file) + " bytes\r\n\x01\xFF");
            EXPECT_TRUE(journal->AddJointFile(event->Id(), file, data));
        }
        return event;
    }
    // The text part's body (the lines, the CR LF after them and the CR LF that the next part's header starts
    // with) and the attachments' names of the message, in order.
    static std::string TextPart(const TMail& mail)
    {
        const std::string_view text = mail.View();
        // The key includes the empty line that ends the part's header, so the body starts right
        // behind the match.
        const std::size_t start = text.find("Content-Disposition: inline\r\n\r\n");
        if (start == std::string_view::npos) return "<none>";
        const std::size_t body = start + std::string_view("Content-Disposition: inline\r\n\r\n").size();
        // The search starts at the body, so a delimiter in front of the text part cannot match.
        // The CR LF directly before the delimiter is left out of the result. With no delimiter,
        // end is npos and substr returns the rest of the message.
        const std::size_t end = text.find("\r\n--" + mail.Boundary(), body);
        return std::string(text.substr(body, end - body));
    }
    static std::vector<std::string> Attachments(const TMail& mail)
    {
        std::vector<std::string> names;
        const std::string_view text = mail.View();
        const std::string key = "attachment; filename=\"";
        // Going on from at + 1 leaves the current match behind, so the loop ends after the last
        // attachment and the names keep the message's order.
        for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
            const std::size_t start = at + key.size();
            names.emplace_back(text.substr(start, text.find('"', start) - start));
        }
        return names;
    }
};

TEST_F(MailEvents, OneEventOrAllWaitingEventsWithTheirJointFiles)
{
    // With groups 1 and 2, three of the five events qualify: "first" by group 1, "third" by group
    // 2, and "second" by both, which must still appear once only. The other two fail on the
    // diffusion flag and on the group.
    TJrnlEvent* first = Event("first", { 1 }, true, "a.txt");
    Event("not diffused", { 1 }, false, "no.txt");
    Event("other groups", { 5 }, true, "no2.txt");
    Event("second", { 1, 2 }, true, "");
    TJrnlEvent* third = Event("third", { 2 }, true, "c.txt");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    // A second joint file on the same event, with no content: an empty file must still become an
    // attachment, after the event's first one.
    ASSERT_TRUE(journal->AddJointFile(third->Id(), "c2.bin", TBuffer()));
    const TAttribSet groups = Groups({ 1, 2 });

    TMail one("station@site.test", TMailForm::Multipart, "s", "bob@centre.test");
    // The return value is the id of the last event written. Here it stays at the first event
    // although two more are waiting.
    EXPECT_EQ(MailWriteEvents(one, *journal, *first, groups, TMailGather::OneEvent, "^5|^1^R^L"), first->Id());
    EXPECT_EQ(TextPart(one), "first|0000000001\r\n\r\n\r\n");
    EXPECT_EQ(Attachments(one), (std::vector<std::string> { "a.txt" }));
    EXPECT_NE(one.View().find(MailBase64("a.txt bytes\r\n\x01\xFF")), std::string_view::npos);
    EXPECT_TRUE(one.View().ends_with("--" + one.Boundary() + "--\r\n"));

    TMail all("station@site.test", TMailForm::Multipart, "s", "bob@centre.test");
    // Gathering starts at the event given and goes on to the last one that qualifies, so the id
    // returned is the third's. Each event contributes one line to the text; the joint files follow
    // in the order of the events.
    EXPECT_EQ(MailWriteEvents(all, *journal, *first, groups, TMailGather::AllEvents, "^5^R^L"), third->Id());
    EXPECT_EQ(TextPart(all), "first\r\nsecond\r\nthird\r\n\r\n\r\n");
    EXPECT_EQ(Attachments(all), (std::vector<std::string> { "a.txt", "c.txt", "c2.bin" }));
}

TEST_F(MailEvents, TheSubjectIsTheTemplateForTheNextEventOrTheStationsNotification)
{
    // The state text holds a CR LF followed by what looks like a header line, to show where line
    // ends are kept and where they are replaced.
    TJrnlEvent* event = Event("Pump\r\nBcc: eve@x", { 1 }, true, "");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(MailDefaultSubjectTemplate(), "Notification from \"^8\"");
    EXPECT_EQ(MailSubject("^1 ^5", event, "North"), "0000000001 Pump\r\nBcc: eve@x");
    // Without an event the given template is not used at all: the result is the default template
    // with ^8 replaced by the station's name.
    EXPECT_EQ(MailSubject("^1 ^5", nullptr, "North"), "Notification from \"North\"");
    // An event's text keeps its line ends; the message's header never does.
    TMail mail("station@site.test", TMailForm::Multipart, MailSubject("^5", event, "North"), "bob@centre.test");
    // CR and LF each become one space, hence the two spaces after Pump. Matching up to "To: "
    // proves that the whole text stayed inside the Subject line.
    EXPECT_NE(mail.View().find("\r\nSubject: Pump  Bcc: eve@x\r\nTo: "), std::string_view::npos);
}

} // namespace
