// The host-name property (a dotted address never goes to the resolver; a name is looked up at most once in 3 s,
// and again every 86,400 s) and the mail record with its header.

#include "opcontrol/NetDns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Runs the host-name property, the TCP/IP node and the mail header without a network or a waiting
// clock: time is an argument in seconds, and this resolver notes the names it is asked for and
// gives an address the test can change. It must outlive the result of Get, which points back to
// it.
struct TCountingResolver {
    std::vector<std::string> asked;
    TAddr answer = 0x0A000005;
    TNodPropDNS::TResolver Get()
    {
        return [this](std::string_view name) {
            asked.emplace_back(name);
            return answer;
        };
    }
};

TEST(NodPropDNS, ADottedDomainIsTheAddressWithoutTheResolver)
{
    TCountingResolver resolver;
    TNodPropDNS property(resolver.Get());
    property.SetDomain("192.168.0.7", 100);
    property.Start(100);
    EXPECT_EQ(property.Value(100), "192.168.0.7");
    property.Tick(100 + TNodPropDNS::kRefreshS + 1);
    EXPECT_EQ(property.Value(200000), "192.168.0.7");
    EXPECT_FALSE(property.InRunList());
    EXPECT_TRUE(resolver.asked.empty());
}

TEST(NodPropDNS, ANameIsLookedUpAtMostOnceIn3SecondsAndAgainADayLater)
{
    TCountingResolver resolver;
    TNodPropDNS property(resolver.Get());
    property.SetDomain("smtp.example.org", 1000);
    ASSERT_EQ(resolver.asked, std::vector<std::string> { "smtp.example.org" });
    EXPECT_TRUE(property.InRunList());
    // At 1003 the lookup of second 1000 is exactly 3 s old and still serves; at 1004 it does not.
    EXPECT_EQ(property.Value(1001), "10.0.0.5");
    EXPECT_EQ(property.Value(1003), "10.0.0.5");
    EXPECT_EQ(resolver.asked.size(), 1U) << "reads within 3 s reuse the last answer";
    resolver.answer = 0x0A000006;
    EXPECT_EQ(property.Value(1004), "10.0.0.6") << "more than 3 s later a read looks up again";
    EXPECT_EQ(resolver.asked.size(), 2U);
    // A lookup made by a read moves the deadline too: it is 1004 + 86,400 = 87,404, not 87,400.
    property.Tick(1004 + TNodPropDNS::kRefreshS - 1);
    EXPECT_EQ(resolver.asked.size(), 2U) << "the tick waits for the deadline";
    property.Tick(1004 + TNodPropDNS::kRefreshS);
    EXPECT_EQ(resolver.asked.size(), 3U) << "86,400 s after the lookup";
    resolver.answer = 0;
    property.Tick(1004 + 2 * TNodPropDNS::kRefreshS);
    EXPECT_EQ(property.Address(), 0U) << "an unknown name is address 0";
}

TEST(NodPropDNS, AChangeOfDomainResolvesAtOnce)
{
    TCountingResolver resolver;
    TNodPropDNS property(resolver.Get());
    property.SetDomain("a.example", 10);
    property.SetDomain("10.1.2.3", 11);
    EXPECT_EQ(property.Address(), 0x0A010203U);
    EXPECT_FALSE(property.InRunList());
    EXPECT_EQ(resolver.asked.size(), 1U);
}

TEST(NodTCPIP, ValuesAndTheGlobalInstance)
{
    TCountingResolver resolver;
    {
        TNodTCPIP node(resolver.Get());
        EXPECT_EQ(TNodTCPIP::Running(), nullptr);
        node.SMTP().SetDomain("mail.example", 5);
        node.Start(9);
        EXPECT_EQ(TNodTCPIP::Running(), &node);
        EXPECT_EQ(node.LANAdd(), "10.0.0.5") << "this PC's name through the resolver";
        resolver.answer = 0x0A000009;
        EXPECT_EQ(node.LANAdd(), "10.0.0.9") << "read anew at every read";
        EXPECT_EQ(node.LANMask(), "?");
        EXPECT_EQ(node.LANBridge(), "?");
        node.SetDNS("1.2.3.4");
        EXPECT_EQ(node.DNS(), "0.0.0.0");
        // The SMTP property keeps the address looked up at 5; the later change of the resolver's
        // answer reaches LANAdd but not this.
        EXPECT_EQ(node.SMTP().Address(), 0x0A000005U);
        node.Stop();
        EXPECT_EQ(TNodTCPIP::Running(), nullptr);
        // Started again, so that the end of the scope must clear the global pointer without a
        // Stop.
        node.Start(6);
    }
    EXPECT_EQ(TNodTCPIP::Running(), nullptr) << "a node that goes is no longer known";
}

TEST(MailRecord, HeaderAndRecipients)
{
    TMailRecord mail;
    mail.number = 7;
    mail.sender = "unit@site";
    mail.recipients[0] = { 0, "ops@site" };
    // A state without an address still counts as an entry; the untouched entries do not.
    mail.recipients[3] = { 2, "" };
    ASSERT_EQ(MailRecipients(mail).size(), 2U) << "entries empty in state and address are skipped";
    // 32,869,230 s is 380 days and 37,230 s from the start of 2000, which gives 10:20:30 on 15
    // January 2001. CR and LF in the subject become a space each, or Bcc would be a header line of
    // its own.
    MailHeaderWrite(&mail.body, 32869230, "unit@site", "ops@site", "Alarm\r\nBcc: x@y");
    const std::string header(mail.body.begin(), mail.body.end());
    EXPECT_EQ(header,
        "Date: Mon, 15 Jan 2001 10:20:30 -0000\r\n"
        "From: unit@site\r\n"
        "Subject: Alarm  Bcc: x@y\r\n"
        "To: ops@site\r\n\r\n");
    MailHeaderWrite(nullptr, 0, "a", "b", "c"); // no buffer: nothing
    MailRecordFree(mail);
    EXPECT_TRUE(mail.body.empty());
    EXPECT_EQ(mail.number, 0U);
    EXPECT_TRUE(MailRecipients(mail).empty());
}

} // namespace
} // namespace corvane
