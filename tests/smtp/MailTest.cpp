// The mail message builder: its bytes against golden texts (the header lines, the part headers, the cuts),
// what it does with texts that would break a header, and its Base64 against Python's reading of it. Whole
// messages through the SMTP client to a real server are read back in SmtpClientTest.cpp.

#include "smtp/Mail.h"

#include "kernel/K2Base64.h"
#include "kernel/K2Time.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Saturday 12 December 2026, 22:55:22 UTC.
const TKernelTime kSaturday = PartsToSeconds(2026, 12, 12, 22, 55, 22, 0);

// Splits at CR LF only, so a lone CR or LF stays inside its line, where the header test below can
// find it. A text ending in CR LF yields one more, empty entry: "a\r\nb\r\n" gives "a", "b" and
// "".
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes the size itself: after a final CR LF, start equals size, find returns
    // npos and substr gives the empty last entry. The loop therefore ends at the break, also for
    // an empty text, which gives one empty line.
    while (start <= text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(MailMessage, APlainMessageHasItsHeaderLinesAndTheBlankLineThatEndsThem)
{
    TMail mail("station@site.test", TMailForm::Plain, "Pump 3", "bob@centre.test", kSaturday);
    const std::string header = "Date: Sat, 12 Dec 2026 22:55:22 +0000\r\n"
                               "From: station@site.test\r\n"
                               "Subject: Pump 3\r\n"
                               "To: bob@centre.test\r\n"
                               "\r\n";
    EXPECT_EQ(mail.View(), header);
    EXPECT_EQ(mail.SendState(), TMailStatus::None);
    EXPECT_EQ(mail.RcptState(), TMailRecipient::None);
    EXPECT_EQ(mail.From(), "station@site.test");
    EXPECT_EQ(mail.To(), "bob@centre.test");
    // The parts belong to multipart messages only.
    mail.MailBeginPart(TMailPartKind::Text, {});
    // On a plain message the part calls must leave the bytes alone, so the same header is expected
    // again after all three.
    mail.MailAddAttachment("a.txt", "x");
    mail.MailEnd();
    EXPECT_EQ(mail.View(), header);
}

TEST(MailMessage, AMultipartMessageWithATextPartAndAnAttachmentIsWrittenByteForByte)
{
    TMail mail("station@site.test", TMailForm::Multipart, "Alarm", "bob@centre.test", kSaturday);
    // The boundary differs from message to message, so it is read back and spliced into the golden
    // texts instead of being written there.
    const std::string b = mail.Boundary();
    // Searching backwards from position 0 can match at position 0 only, which makes this a test
    // for the prefix. The prefix has 7 characters, so a size above 7 shows that something follows
    // it.
    ASSERT_EQ(b.rfind("wMailID", 0), 0u);
    EXPECT_LE(b.size(), TMail::kBoundaryMax);
    EXPECT_GT(b.size(), 7u);
    // Before any part: the header lines alone.
    EXPECT_EQ(mail.View(),
        "Date: Sat, 12 Dec 2026 22:55:22 +0000\r\n"
        "From: station@site.test\r\n"
        "Subject: Alarm\r\n"
        "To: bob@centre.test\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;Boundary=\""
            + b + "\"\r\n");
    // The blank line that ends the header is not written yet at this point. It comes with the
    // first part, which is why the text above stops after the Content-Type line.
    mail.MailBeginPart(TMailPartKind::Text, {});
    mail.AddStr("1\t12/12/2026\r\n");
    mail.AddCRLF();
    mail.MailAddAttachment("pump.txt", "fo");
    mail.MailEnd();
    EXPECT_EQ(mail.View(),
        "Date: Sat, 12 Dec 2026 22:55:22 +0000\r\n"
        "From: station@site.test\r\n"
        "Subject: Alarm\r\n"
        "To: bob@centre.test\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;Boundary=\""
            + b
            + "\"\r\n"
              "\r\n"
              "\r\n--"
            + b
            + "\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Disposition: inline\r\n"
              "\r\n"
              "1\t12/12/2026\r\n"
              "\r\n"
              "\r\n\r\n--"
            + b
            + "\r\n"
              "Content-Type: application/octet-stream; name=\"pump.txt\"\r\n"
              "Content-Disposition: attachment; filename=\"pump.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n"
              "Zm8=\r\n"
              "\r\n\r\n--"
            + b + "--\r\n");
    // The closing boundary with its two trailing dashes does not count as a part: one text and one
    // attachment make 2.
    EXPECT_EQ(mail.PartCount(), 2);
}

TEST(MailMessage, EachPartKindHasItsContentType)
{
    struct TCase {
        TMailPartKind kind;
        std::string_view line;
    };
    const TCase cases[] = {
        { TMailPartKind::Binary, "Content-Type: application/octet-stream; name=\"a\"" },
        { TMailPartKind::Text, "Content-Type: text/plain; name=\"a\"" },
        { TMailPartKind::Image, "Content-Type: image/*; name=\"a\"" },
        { TMailPartKind::Html, "Content-Type: text/html; name=\"a\"" },
        { TMailPartKind::Gif, "Content-Type: image/gif; name=\"a\"" },
        { TMailPartKind::Jpeg, "Content-Type: image/jpeg; name=\"a\"" },
    };
    for (const TCase& c : cases) {
        TMail mail("s@x", TMailForm::Multipart, "", "t@x", kSaturday);
        mail.MailBeginPart(c.kind, "a");
        const std::vector<std::string> lines = Lines(mail.View());
        ASSERT_GE(lines.size(), 11u);
        EXPECT_EQ(lines[9], c.line);
        EXPECT_EQ(lines[10], "Content-Disposition: attachment; filename=\"a\"");
        // Compares two booleans, so it checks both ways: a Binary part must announce base64 at
        // this place, and the other kinds must not.
        EXPECT_EQ(lines[11] == "Content-Transfer-Encoding: base64", c.kind == TMailPartKind::Binary) << c.line;
    }
}

TEST(MailMessage, AMultipartMessageEndedWithoutPartsStillEndsItsHeaderAndHoldsOnePart)
{
    TMail mail("s@x", TMailForm::Multipart, "Notification from \"North\"", "t@x", kSaturday);
    // With no part begun, ending the message opens a text part by itself. The header thus gets its
    // blank line, and the closing boundary has a part before it.
    mail.MailEnd();
    const std::string b = mail.Boundary();
    const std::string_view text = mail.View();
    const std::size_t headerEnd = text.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string_view::npos);
    // The piece starts at the boundary's first character and spans the boundary, its closing quote
    // (1) and the two line ends (4), hence size + 5.
    EXPECT_EQ(text.substr(headerEnd - b.size() - 1, b.size() + 5), b + "\"\r\n\r\n");
    EXPECT_NE(text.find("\r\n--" + b + "\r\nContent-Type: text/plain\r\n"), std::string_view::npos);
    EXPECT_TRUE(text.ends_with("\r\n--" + b + "--\r\n"));
    EXPECT_EQ(mail.PartCount(), 1);
}

TEST(MailMessage, TheSubjectIsSentCutTo244AndTheToLineStillStartsALine)
{
    const std::string subject(255, 's');
    // Two limits apply to the 259 characters given here: the message keeps the first 255, which
    // drops "tail", and the header line carries 244 of them. With "Subject: " (9) and CR LF (2)
    // that line is 255 bytes long.
    TMail mail("s@x", TMailForm::Plain, subject + "tail", "t@x", kSaturday);
    EXPECT_EQ(mail.Subject(), subject);
    const std::vector<std::string> lines = Lines(mail.View());
    EXPECT_EQ(lines[2], "Subject: " + std::string(244, 's'));
    EXPECT_EQ(lines[2].size() + 2, 255u);
    EXPECT_EQ(lines[3], "To: t@x");
}

TEST(MailMessage, AnAttachmentNameIsCutTo127AndQuotedInBothFields)
{
    const std::string name(200, 'n');
    TMail mail("s@x", TMailForm::Multipart, "", "t@x", kSaturday);
    mail.MailAddAttachment(name, "x");
    // The cut is made on the name, not on the quoted result, so the closing quote survives: 127
    // characters plus 2 quotes.
    const std::string quoted = "\"" + std::string(127, 'n') + "\"";
    EXPECT_NE(mail.View().find("application/octet-stream; name=" + quoted + "\r\n"), std::string_view::npos);
    EXPECT_NE(mail.View().find("attachment; filename=" + quoted + "\r\n"), std::string_view::npos);
}

TEST(MailMessage, NoTextAddsAHeaderLineOrLeavesItsQuotes)
{
    // Event texts reach the subject, configuration the addresses, file names the part headers.
    TMail mail(
        "s@x\r\nBcc: eve@x", TMailForm::Multipart, "Pump\r\nBcc: eve@x\n\nbody\rX-A: 1", "t@x\nCc: eve@x", kSaturday);
    mail.MailAddAttachment("a\"; b=\"c\r\nX-B: 2\\", "x");
    mail.MailEnd();
    // These checks would miss a stray CR or LF if Lines split there too. Since it does not, any
    // that got through shows up inside a line.
    for (const std::string& line : Lines(mail.View())) {
        EXPECT_FALSE(line.starts_with("Bcc") || line.starts_with("Cc") || line.starts_with("X-")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    const std::vector<std::string> lines = Lines(mail.View());
    // Each CR or LF in a header value becomes one space: CR LF leaves two, the single LF in the To
    // address leaves one. The text stays readable but cannot start a line.
    EXPECT_EQ(lines[1], "From: s@x  Bcc: eve@x");
    EXPECT_EQ(lines[2], "Subject: Pump  Bcc: eve@x  body X-A: 1");
    EXPECT_EQ(lines[3], "To: t@x Cc: eve@x");

    struct TCase {
        std::string_view name;
        std::string_view quoted;
    };
    // In a quoted name a quote or backslash gets a backslash before it, while CR, LF and tab are
    // dropped rather than turned into spaces. An empty name still gives a pair of quotes.
    const TCase cases[] = {
        { "plain.txt", "\"plain.txt\"" },
        { "two words.jpg", "\"two words.jpg\"" },
        { "a\"b", "\"a\\\"b\"" },
        { "a\\b", "\"a\\\\b\"" },
        { "a\r\nb\tc", "\"abc\"" },
        { "", "\"\"" },
    };
    for (const TCase& c : cases) EXPECT_EQ(MailQuotedName(c.name), c.quoted) << c.name;
}

TEST(MailMessage, Base64IsPaddedAndCutIntoLinesOf76)
{
    struct TCase {
        std::string bytes;
        std::string text;
    };
    // Three bytes make four characters, so 57 bytes are 19 groups, or 76 characters. Each
    // non-empty result ends in CR LF, even when the last line is full; empty input gives no line
    // at all.
    const TCase cases[] = {
        { "", "" },
        { "f", "Zg==\r\n" },
        { "fo", "Zm8=\r\n" },
        { "foo", "Zm9v\r\n" },
        { "\xFF\xFE\r\n", "//4NCg==\r\n" },
        // 57 bytes fill one line exactly; one more starts a second line.
        { std::string(57, '\0'), std::string(76, 'A') + "\r\n" },
        { std::string(58, '\0'), std::string(76, 'A') + "\r\nAA==\r\n" },
    };
    for (const TCase& c : cases) EXPECT_EQ(MailBase64(c.bytes), c.text) << c.bytes.size();
    // Every length around the line's and the group's bounds comes back whole once its breaks are removed.
    std::mt19937 random(11);
    // Lengths up to 299 reach a sixth line, since five full lines hold 285 bytes. The fixed seed
    // gives the same bytes on each run, so a failing length can be reproduced.
    for (std::size_t n = 0; n < 300; ++n) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(random()));
        std::string joined;
        for (const std::string& line : Lines(MailBase64(bytes))) {
            EXPECT_LE(line.size(), TMail::kBase64LineMax);
            joined += line;
        }
        EXPECT_EQ(joined.size() % 4, 0u);
        EXPECT_EQ(StrFromBase64(joined), bytes) << n;
    }
}

TEST(MailMessage, TheRecipientsRefusalMakesTheMessageRefused)
{
    TMail mail("s@x", TMailForm::Plain, "", "t@x", kSaturday);
    mail.SetSendState(TMailStatus::Ready);
    // An accepted recipient leaves the send state untouched; a refused one overwrites it, even
    // when it was Ready.
    mail.MailSetRcpt(TMailRecipient::Accepted);
    EXPECT_EQ(mail.SendState(), TMailStatus::Ready);
    mail.MailSetRcpt(TMailRecipient::Refused);
    EXPECT_EQ(mail.SendState(), TMailStatus::Refused);
    EXPECT_EQ(mail.RcptState(), TMailRecipient::Refused);
}

TEST(MailMessage, TwoLiveMessagesHaveTwoBoundaries)
{
    // Both messages get the same arguments, time included, and live at the same moment, so the
    // boundary cannot be derived from those values alone.
    TMail first("s@x", TMailForm::Multipart, "", "t@x", kSaturday);
    TMail second("s@x", TMailForm::Multipart, "", "t@x", kSaturday);
    EXPECT_NE(first.Boundary(), second.Boundary());
}

} // namespace
