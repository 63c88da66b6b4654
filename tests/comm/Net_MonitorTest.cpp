// The traffic monitor: the 1000-line ring, the export text with its escaping, and the masking of secrets.

#include "comm/Net_Monitor.h"

#include "kernel/K2CodePath.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

class NetMonitor : public TFakeClockTest { };

TEST_F(NetMonitor, RingKeepsTheLast1000LinesAndExportsFromTheOldest)
{
    TNetMonitor monitor(nullptr);
    for (int i = 1; i <= 1001; ++i) monitor.AddLine(TTraceKind::Event, "line " + std::to_string(i));
    EXPECT_EQ(monitor.UsedCount(), 1000u);
    EXPECT_EQ(monitor.NextIndex(), 1u);
    EXPECT_EQ(monitor.Entry(0).text, "line 1001") << "the 1001st overwrote the first";
    std::string text = monitor.ExportText();
    EXPECT_EQ(text.rfind("KIND\tTIME\tDATA\r---\t05:33:29\tline 2\r", 0), 0u) << text.substr(0, 60);
    EXPECT_TRUE(text.ends_with("\tline 1001\r"));
    monitor.Clear();
    EXPECT_EQ(monitor.UsedCount(), 0u);
    EXPECT_EQ(monitor.ExportText(), "KIND\tTIME\tDATA\r");
}

TEST_F(NetMonitor, ExportGoldenBytes)
{
    TNetMonitor monitor(nullptr);
    monitor.AddLine(TTraceKind::Sent, std::string("AT\r"));
    m_clock.Advance(61000);
    monitor.AddLine(TTraceKind::Received, std::string("a\tb\nc\x01\x8D\x7F", 8));
    monitor.AddLine(TTraceKind::Error, "bad");
    monitor.AddLine(static_cast<std::uint8_t>(9), "odd kind");
    EXPECT_EQ(monitor.ExportText(),
        "KIND\tTIME\tDATA\r"
        "<Tx\t05:33:29\tAT\\r\r"
        "Rx>\t05:34:30\ta\\tb\\nc\\x01\\r\x7F\r"
        "ERR\t05:34:30\tbad\r"
        "ERR\t05:34:30\todd kind\r");
}

TEST_F(NetMonitor, TextsAreCutTo127Characters)
{
    TNetMonitor monitor(nullptr);
    monitor.AddLine(TTraceKind::Event, std::string(200, 'x'));
    EXPECT_EQ(monitor.Entry(0).text, std::string(127, 'x'));
    // A link's prefix and its line together, in an entry that held a longer text before.
    for (std::size_t i = 1; i < TNetMonitor::kLineCount; ++i) monitor.AddLine(TTraceKind::Event, "filler");
    monitor.AddLine(TTraceKind::Sent, "CV:002 HTTP ", std::string(200, 'y'));
    EXPECT_EQ(monitor.Entry(0).text, "CV:002 HTTP " + std::string(127 - 12, 'y'));
    EXPECT_EQ(monitor.Entry(0).kind, static_cast<std::uint8_t>(TTraceKind::Sent));
    monitor.AddLine(TTraceKind::Event, "CV:003 ", "short");
    EXPECT_EQ(monitor.Entry(1).text, "CV:003 short");
}

struct TMaskCase {
    const char* text;
    const char* secret;
    const char* masked;
};

class SecretMask : public ::testing::TestWithParam<TMaskCase> { };

TEST_P(SecretMask, PasswordsNeverReachAMonitor)
{
    const TMaskCase& c = GetParam();
    EXPECT_EQ(NetMaskSecrets(c.text, c.secret), c.masked);
}

INSTANTIATE_TEST_SUITE_P(Lines, SecretMask,
    ::testing::Values(TMaskCase { "PASS hunter2\r\n", "", "PASS ****\r\n" },
        TMaskCase { "pass hunter2", "", "pass ****" },
        TMaskCase { "USER bob\r\nPASS x\r\nLIST", "", "USER bob\r\nPASS ****\r\nLIST" },
        TMaskCase { "AT+CPIN=\"1234\"\r", "", "AT+CPIN=****\r" },
        TMaskCase { "GET / HTTP/1.1\r\nAuthorization: Basic QWRtaW46c2VjcmV0\r\nHost: x\r\n", "",
            "GET / HTTP/1.1\r\nAuthorization: ****\r\nHost: x\r\n" },
        TMaskCase { "C_00010001=Admin&C_00010002=s3cret&BP_1=OK", "", "C_00010001=Admin&C_00010002=****&BP_1=OK" },
        TMaskCase { "AT+CPIN?", "", "AT+CPIN?" }, TMaskCase { "AT+CPWD=\"SC\",\"1\",\"2\"", "", "AT+CPWD=****" },
        TMaskCase { "AUTH PLAIN AGJvYgBzZWNyZXQ=", "", "AUTH PLAIN ****" },
        TMaskCase { "GET /?WLOG=admin:topsecret&X=1", "", "GET /?WLOG=admin:****&X=1" },
        TMaskCase { "GET /System/Session-1?WOTL=0f3c9a HTTP/1.1", "", "GET /System/Session-1?WOTL=****" },
        TMaskCase { "Password: abc", "", "Password: ****" }, TMaskCase { "PSW=abc;", "", "PSW=****" },
        TMaskCase { "BYPASS valve 3", "", "BYPASS valve 3" },
        TMaskCase { "LOGIN bob s3cret", "s3cret", "LOGIN bob ****" },
        TMaskCase { "PAP-Req bob/s3cret", "s3cret", "PAP-Req bob/****" }, TMaskCase { "short pw x", "x", "short pw x" },
        TMaskCase { "nothing here", "", "nothing here" }));

INSTANTIATE_TEST_SUITE_P(CodedAndSplitForms, SecretMask,
    ::testing::Values(
        TMaskCase { "GET /Net?WLOG=Admin%3As3cret&X=1 HTTP/1.1", "", "GET /Net?WLOG=Admin%3A****&X=1 HTTP/1.1" },
        TMaskCase { "GET /Net?%57LOG=Admin%3as3cret HTTP/1.1", "", "GET /Net?%57LOG=Admin%3a****" },
        TMaskCase { "C%5F00010002=s3cret&BP_12=x", "", "C%5F00010002=****&BP_12=x" },
        TMaskCase { "Host: x\r\nProxy-Authorization: Basic QQ==\r\n", "", "Host: x\r\nProxy-Authorization: ****\r\n" },
        TMaskCase { "PASS a&b\r\n", "", "PASS ****\r\n" }, // a password may hold "&" where no form splits it
        TMaskCase { "WLOG=Admin&X=1", "", "WLOG=Admin&X=1" }, // no ":": no password
        TMaskCase { "GET /?WLOG=a:****&X=1", "", "GET /?WLOG=a:****&X=1" })); // masked twice is masked once

// One received or sent block as the monitor line shows it: byte-exact, with the state carried between
// the blocks of one direction.
struct TBlockCase {
    const char* name;
    std::vector<std::string> blocks;
    TNetControlBytes controls;
    std::vector<std::string> lines;
};

class MonitorBytes : public ::testing::TestWithParam<TBlockCase> { };

TEST_P(MonitorBytes, SecretsAreMaskedOnTheBytesAsTheyCame)
{
    const TBlockCase& c = GetParam();
    TNetSecretScan scan;
    ASSERT_EQ(c.blocks.size(), c.lines.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i)
        EXPECT_EQ(NetMonitorBytes(scan, c.blocks[i], c.controls, 255), c.lines[i]) << "block " << i;
}

INSTANTIATE_TEST_SUITE_P(Http, MonitorBytes,
    ::testing::Values(
        TBlockCase { "HeaderAfterOthers",
            { "GET /Net HTTP/1.1\r\nHost: a\r\nAuthorization: Basic QWRtaW46czNjcmV0\r\nAccept: */*\r\n\r\n" },
            TNetControlBytes::Drop, { "GET /Net HTTP/1.1Host: aAuthorization: ****Accept: */*" } },
        TBlockCase { "HeaderWithLineFeedsOnly", { "GET / HTTP/1.0\nX: y\nauthorization:Basic QQ==\nZ: 1\n" },
            TNetControlBytes::Drop, { "GET / HTTP/1.0X: yauthorization:****Z: 1" } },
        TBlockCase { "PasswordFieldFirstInTheBody",
            { "POST /System/Session-1 HTTP/1.1\r\nContent-Length: "
              "40\r\n\r\nC_00010002=s3cret&C_00010001=Admin&BP_12=x" },
            TNetControlBytes::Drop,
            { "POST /System/Session-1 HTTP/1.1Content-Length: 40C_00010002=****&C_00010001=Admin&BP_12=x" } },
        TBlockCase { "SentLinesShowTheirControls", { "PASS s3cret\r\nLIST\r\n" }, TNetControlBytes::Underscore,
            { "PASS ****__LIST__" } },
        TBlockCase { "ValueSplitAcrossReceives", { "GET /?WLOG=Admin:s3c", "ret&X=1 HTTP/1.1\r\n" },
            TNetControlBytes::Drop, { "GET /?WLOG=Admin:****", "****&X=1 HTTP/1.1" } },
        TBlockCase { "KeywordSplitAcrossReceives", { "GET /?WL", "OG=Admin%3", "As3cret HTTP/1.1\r\nHost: a\r\n" },
            TNetControlBytes::Drop, { "GET /?WL", "OG=Admin%3", "A****Host: a" } },
        TBlockCase { "HeaderNameSplitAcrossReceives", { "Host: a\r\nAuthoriz", "ation: Basic QQ==\r\n\r\n" },
            TNetControlBytes::Drop, { "Host: aAuthoriz", "ation: ****" } },
        TBlockCase { "ColonInTheNextBlock", { "GET /?WLOG=Admin", ":s3cret&A=1" }, TNetControlBytes::Drop,
            { "GET /?WLOG=Admin", ":****&A=1" } },
        TBlockCase { "SecretEndsWithTheBlock", { "C_00010002=s3cret", "&BP_12=x" }, TNetControlBytes::Drop,
            { "C_00010002=****", "&BP_12=x" } },
        TBlockCase { "NothingCarriedAfterALineEnd", { "PASS x\r\n", "s3cret" }, TNetControlBytes::Drop,
            { "PASS ****", "s3cret" } }),
    [](const ::testing::TestParamInfo<TBlockCase>& info) { return std::string(info.param.name); });

TEST(MonitorBytesLimit, ALongBlockIsShownCutAndItsLastLineStillCarriesASecret)
{
    TNetSecretScan scan;
    std::string block(400, 'x');
    block += "\r\nC_00010002=s3c";
    EXPECT_EQ(NetMonitorBytes(scan, block, TNetControlBytes::Drop, 255), std::string(255, 'x'));
    EXPECT_EQ(NetMonitorBytes(scan, "ret&BP_12=x", TNetControlBytes::Drop, 255), "****&BP_12=x");
    // A block full of keywords is bounded and shows no secret.
    TNetSecretScan other;
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "PASS=a" + std::to_string(i) + "&";
    const std::string shown = NetMonitorBytes(other, many, TNetControlBytes::Drop, 255);
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_EQ(shown.find("a1"), std::string::npos) << shown;
}

// Shown bytes pass a word at a time: a control character anywhere in a word (its first or last byte, or a
// word cut by the end of the text) is still dropped or shown as "_", and bytes from 0x80 on and the
// printable edges (blank, "~") are shown as they are.
TEST(MonitorBytesControls, EveryControlIsFoundWhereverItStandsInAWord)
{
    const std::string plain = std::string("ab ~") + "\x80\xA0\xFF" + "cdefghijklmnopq";
    for (const char control : { '\x00', '\x1F', '\x7F' }) {
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string bytes = plain;
            bytes[at] = control;
            std::string underscored = bytes;
            underscored[at] = '_';
            std::string dropped = bytes;
            dropped.erase(at, 1);
            TNetSecretScan sent;
            TNetSecretScan received;
            EXPECT_EQ(NetMonitorBytes(sent, bytes, TNetControlBytes::Underscore, 255), underscored) << at;
            EXPECT_EQ(NetMonitorBytes(received, bytes, TNetControlBytes::Drop, 255), dropped) << at;
        }
    }
}

// A receiver's own judgement of typed secrets: the block from the refused byte on is one "****", and
// nothing of it (not even a keyword it began) reaches the next block.
TEST(MonitorBytesShownInput, TheRefusedRestOfABlockIsOneMaskAndNothingOfItIsCarried)
{
    TNetSecretScan scan;
    std::size_t shown = std::string::npos;
    scan.shownInput = [&shown](std::string_view) { return shown; };
    EXPECT_EQ(NetMonitorBytes(scan, "admin\r\nsecret\r\n", TNetControlBytes::Drop, 255), "adminsecret") << "all shown";
    shown = 7;
    EXPECT_EQ(NetMonitorBytes(scan, "admin\r\nsecret\r\n", TNetControlBytes::Drop, 255), "admin****");
    shown = 0;
    EXPECT_EQ(NetMonitorBytes(scan, "x", TNetControlBytes::Drop, 255), "****");
    shown = 5;
    EXPECT_EQ(NetMonitorBytes(scan, "abcdePASS", TNetControlBytes::Drop, 255), "abcde****");
    shown = std::string::npos;
    EXPECT_EQ(NetMonitorBytes(scan, " topsecret", TNetControlBytes::Drop, 255), " topsecret")
        << "a keyword in the refused part is not carried";
    shown = 3;
    EXPECT_EQ(NetMonitorBytes(scan, std::string(300, 'y'), TNetControlBytes::Drop, 4), "yyy*");
}

// The quick look for a keyword passes, over every pair of bytes, exactly the pairs a keyword may begin with:
// its first two letters in either case, a "%" (a coded letter) in either place.
TEST(MonitorKeywordLook, EveryPairOfBytesThatMayBeginAKeywordAndNoOther)
{
    const std::vector<std::string> keywords
        = { "PASSWORD", "PASS ", "PASS=", "PASS:", "PSW=", "PWD=", "+CPIN=", "+CPWD=", "AUTH PLAIN", "AUTH LOGIN",
              "WLOG=", "AUTHORIZATION:", "C_00010002=", "WOTL=" };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto begins = [&](char a, char b) {
        if (a == '%') return true;
        for (const std::string& k : keywords)
            if ((a == k[0] || a == lower(k[0])) && (b == k[1] || b == lower(k[1]) || b == '%')) return true;
        return false;
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string text = { '\x01', static_cast<char>(a), static_cast<char>(b), '\x01' };
            // The second byte begins a keyword of its own only as a "%".
            ASSERT_EQ(NetMayHoldSecrets(text), begins(text[1], text[2]) || text[2] == '%') << a << " " << b;
        }
    }
}

// A sender of whole messages (the HTTP server's answers): a block that ends a message shows the line it
// would show if more were to follow, and the next block starts afresh; a block that does not end one (a
// send cut short), or a sender not of whole messages, carries the secret its last line leaves open.
TEST(MonitorBytesWholeMessages, AMessageEndShowsTheSameLineAndCarriesNothing)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nX-Id: WLOG=Admin:s3cr&a=1\r\n\r\n<html><b>PWD=pw</b>\r\n<p>"
        + std::string(9000, 'x') + "<i>Password ";
    const std::string next = "HTTP/1.1 200 OK\r\n";
    struct TEndCase {
        bool wholeMessages;
        TBlockEnd end;
        const char* nextLine;
    };
    for (const TEndCase c : { TEndCase { true, TBlockEnd::Message, "HTTP/1.1 200 OK__" },
             TEndCase { true, TBlockEnd::Open, "****__" }, TEndCase { false, TBlockEnd::Message, "****__" } }) {
        // A line with no room left (a head as long as the line before the body) shows nothing of the body,
        // and the next block still starts as the end of the message says.
        for (const std::size_t limit :
            { std::size_t { 0 }, std::size_t { 8 }, std::size_t { 40 }, std::size_t { 255 } }) {
            TNetSecretScan reference;
            const std::string line = NetMonitorBytes(reference, answer, TNetControlBytes::Underscore, limit);
            TNetSecretScan scan;
            scan.wholeMessages = c.wholeMessages;
            EXPECT_EQ(NetMonitorBytes(scan, answer, TNetControlBytes::Underscore, limit, {}, c.end), line) << limit;
            EXPECT_EQ(NetMonitorBytes(scan, next, TNetControlBytes::Underscore, 255), c.nextLine)
                << c.wholeMessages << " " << limit;
        }
    }
    const std::string head = "HTTP/1.1 200 OK__X-Id: WLOG=Admin:****&a=1____<html><b>PWD=****__<p>x";
    TNetSecretScan reference;
    EXPECT_EQ(NetMonitorBytes(reference, answer, TNetControlBytes::Underscore, 255).substr(0, head.size()), head)
        << "the shown part masks as ever";

    // Bytes carried from an open block are scanned with the message that ends after them.
    TNetSecretScan scan;
    scan.wholeMessages = true;
    EXPECT_EQ(NetMonitorBytes(scan, "GET /a?x=1&PA", TNetControlBytes::Keep, 255), "GET /a?x=1&PA");
    EXPECT_EQ(NetMonitorBytes(scan, "SS=pw&y=2", TNetControlBytes::Keep, 255, {}, TBlockEnd::Message), "SS=****&y=2");
    EXPECT_EQ(NetMonitorBytes(scan, "PASS=", TNetControlBytes::Keep, 255, {}, TBlockEnd::Message), "PASS=");
    EXPECT_EQ(NetMonitorBytes(scan, "shown", TNetControlBytes::Keep, 255), "shown");
}

// A line made in a room kept from line to line, after the start its caller wrote, reads as the line made
// afresh: the bytes a previous block joined (a request after the carried end of the last one, a large
// block's head and end, a refused input) never show in the next.
TEST(MonitorBytesKeptLine, ALineMadeInKeptRoomReadsAsOneMadeAfresh)
{
    struct TBlock {
        std::string bytes;
        TNetControlBytes controls;
        TBlockEnd end;
        std::size_t shown; // what the receiver lets show (npos: all)
        std::size_t limit;
    };
    const std::string page = "HTTP/1.1 200 OK\r\nX: PWD=pw\r\n\r\n" + std::string(5000, 'p') + "\r\nend PASS=s";
    const std::vector<TBlock> blocks = {
        { "GET /a?x=1&PA", TNetControlBytes::Drop, TBlockEnd::Open, std::string::npos, 255 },
        { "SS=pw&y=2\r\nHost: h\r\n\r\n", TNetControlBytes::Drop, TBlockEnd::Open, std::string::npos, 255 },
        { page, TNetControlBytes::Underscore, TBlockEnd::Open, std::string::npos, 255 },
        { "ss\r\nshort", TNetControlBytes::Underscore, TBlockEnd::Message, std::string::npos, 255 },
        { page, TNetControlBytes::Underscore, TBlockEnd::Message, std::string::npos, 40 },
        { "user\r\ntyped secret", TNetControlBytes::Drop, TBlockEnd::Open, 6, 255 },
        { "x", TNetControlBytes::Keep, TBlockEnd::Open, std::string::npos, 255 },
        { page, TNetControlBytes::Keep, TBlockEnd::Message, std::string::npos, 0 },
        { "after", TNetControlBytes::Keep, TBlockEnd::Open, std::string::npos, 255 },
    };
    for (const bool wholeMessages : { false, true }) {
        std::size_t shown = std::string::npos;
        TNetSecretScan kept;
        TNetSecretScan fresh;
        for (TNetSecretScan* scan : { &kept, &fresh }) {
            scan->wholeMessages = wholeMessages;
            scan->shownInput = [&shown](std::string_view) { return shown; };
        }
        TNetMonitorLine line;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const TBlock& b = blocks[i];
            shown = b.shown;
            line.text.assign("(L:" + std::to_string(b.bytes.size()) + ")\t");
            const std::string start = line.text;
            NetMonitorBytes(line, kept, b.bytes, b.controls, b.limit, "pw", b.end);
            EXPECT_EQ(line.text, start + NetMonitorBytes(fresh, b.bytes, b.controls, b.limit, "pw", b.end))
                << "block " << i << (wholeMessages ? " of whole messages" : "");
        }
    }
}

// An answer's head sent as an open block, then its long body ending the message (a page or a library item
// sent from where it is kept): the body's line is the one a scan of the whole body after the carried bytes
// shows, wherever the secrets, keywords and long masked values stand against the first kilobyte.
TEST(MonitorBytesWholeMessages, ALongBodyAfterCarriedBytesShowsTheLineOfTheWholeBody)
{
    std::mt19937 random(20261216);
    const std::vector<std::string> words = { "abc ", "pa", "Pass", "%50", "&", ":", "\r\n", "\n", "xyz=", "WLOG=id",
        " PWD=", " Password ", "SS=", "%3A", "QZXsecret" };
    for (int round = 0; round < 300; ++round) {
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (std::size_t n = pick(12); n > 0; --n) head += words[pick(words.size())];
        std::string body;
        while (body.size() < 1000 + pick(3000)) {
            if (pick(4) == 0)
                body += std::string(1 + pick(900), "xQ"[pick(2)]);
            else
                body += words[pick(words.size())];
        }
        const auto controls = pick(2) == 0 ? TNetControlBytes::Keep : TNetControlBytes::Underscore;
        const std::size_t limit = pick(2) == 0 ? 40 : 255;
        const std::string_view secret = pick(2) == 0 ? std::string_view("QZXsecret") : std::string_view();
        TNetSecretScan reference;
        TNetSecretScan scan;
        scan.wholeMessages = true;
        ASSERT_EQ(NetMonitorBytes(scan, head, controls, limit, secret),
            NetMonitorBytes(reference, head, controls, limit, secret));
        EXPECT_EQ(NetMonitorBytes(scan, body, controls, limit, secret, TBlockEnd::Message),
            NetMonitorBytes(reference, body, controls, limit, secret))
            << "head:\n"
            << head << "\nbody:\n"
            << body;
    }
}

// The receiver's judgement of form fields, as an HTTP server gives it: the mail password is secret by its
// node path, and the provider password by its plain name on the page of the node that owns it.
bool JudgeField(std::string_view target, std::string_view name)
{
    return name == ":System.MailPSWD" || (target.starts_with("/WSID0123456789/TCPIP") && name == "ISPPSW");
}

struct TFieldCase {
    const char* name;
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
};

class FormFields : public ::testing::TestWithParam<TFieldCase> { };

TEST_P(FormFields, AFieldTheReceiverJudgesSecretShowsMasked)
{
    const TFieldCase& c = GetParam();
    TNetSecretScan scan;
    scan.secretField = JudgeField;
    ASSERT_EQ(c.blocks.size(), c.lines.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i)
        EXPECT_EQ(NetMonitorBytes(scan, c.blocks[i], TNetControlBytes::Drop, 255), c.lines[i]) << "block " << i;
}

INSTANTIATE_TEST_SUITE_P(Requests, FormFields,
    ::testing::Values(TFieldCase { "PostedWithItsHead",
                          { "POST /WSID0123456789/System-4 HTTP/1.1\r\nContent-Length: 51\r\n\r\n"
                            "%3ASystem.Identity=Site&%3ASystem.MailPSWD=m4il%26x&BP_12=1" },
                          { "POST /WSID0123456789/System-4 HTTP/1.1Content-Length: 51"
                            "%3ASystem.Identity=Site&%3ASystem.MailPSWD=****&BP_12=1" } },
        TFieldCase { "BodyInABlockOfItsOwn",
            { "POST /WSID0123456789/TCPIP HTTP/1.1\r\nContent-Length: 20\r\n\r\n", "ISPPSW=pr0v+pw&BP_12=1" },
            { "POST /WSID0123456789/TCPIP HTTP/1.1Content-Length: 20", "ISPPSW=****&BP_12=1" } },
        TFieldCase { "FieldOfAQuery", { "GET /Net?X=1&%3ASystem.MailPSWD=m4il HTTP/1.1\r\n\r\n" },
            { "GET /Net?X=1&%3ASystem.MailPSWD=**** HTTP/1.1" } },
        TFieldCase { "PlainNameOnAnotherPage", { "POST /WSID0123456789/Net HTTP/1.1\r\n\r\nISPPSW=shown&A=1" },
            { "POST /WSID0123456789/Net HTTP/1.1ISPPSW=shown&A=1" } },
        TFieldCase { "NameCutByTheBlock",
            { "POST /WSID0123456789/System HTTP/1.1\r\n\r\nA=1&%3ASystem.Mai", "lPSWD=m4il&B=2" },
            { "POST /WSID0123456789/System HTTP/1.1A=1&%3ASystem.Mai", "lPSWD=****&B=2" } },
        TFieldCase { "ValueCutByTheBlock", { "POST /S HTTP/1.1\r\n\r\n%3ASystem.MailPSWD=m4", "il&B=2" },
            { "POST /S HTTP/1.1%3ASystem.MailPSWD=****", "****&B=2" } },
        TFieldCase { "RequestLineCutByTheBlock", { "POST /WSID0123456789/TC", "PIP HTTP/1.1\r\n\r\nISPPSW=pw&B=2" },
            { "POST /WSID0123456789/TC", "PIP HTTP/1.1ISPPSW=****&B=2" } },
        TFieldCase { "EachRequestItsOwnPage",
            { "POST /WSID0123456789/TCPIP HTTP/1.1\r\n\r\nISPPSW=pw",
                "POST /WSID0123456789/Net HTTP/1.1\r\n\r\nISPPSW=shown" },
            { "POST /WSID0123456789/TCPIP HTTP/1.1ISPPSW=****", "POST /WSID0123456789/Net HTTP/1.1ISPPSW=shown" } },
        TFieldCase { "KeywordsStillCount", { "GET /Net?WLOG=Admin%3Apw&A=1 HTTP/1.1\r\nAuthorization: Basic QQ==\r\n" },
            { "GET /Net?WLOG=Admin%3A****&A=1 HTTP/1.1Authorization: ****" } }),
    [](const ::testing::TestParamInfo<TFieldCase>& info) { return std::string(info.param.name); });

// A long form body: the line shows its first 255 characters, the receiver is asked about the fields those
// hold and the one that the block leaves open (whose value the next block goes on with), not about the
// thousands in between.
TEST(FormFieldsLimit, ALongBodyAsksOnlyForTheShownFieldsAndTheOpenOne)
{
    TNetSecretScan scan;
    int asked = 0;
    scan.secretField = [&asked](std::string_view target, std::string_view name) {
        ++asked;
        return JudgeField(target, name);
    };
    std::string body = "POST /S HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 5000; ++i) body += "F" + std::to_string(i) + "=v&";
    body += "%3ASystem.MailPSWD=m4";
    const std::string shown = NetMonitorBytes(scan, body, TNetControlBytes::Drop, 255);
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_LT(asked, 100);
    EXPECT_EQ(NetMonitorBytes(scan, "il&B=1", TNetControlBytes::Drop, 255), "****&B=1");
}

// Random requests cut into random blocks, shown in short and long lines: no line is longer than asked, and
// the value of the secret field (letters that nothing else holds) never shows, whatever the cuts.
TEST(FormFieldsRandom, NoCutShowsTheSecretField)
{
    std::mt19937 random(20261214);
    const std::string noise = "abc019=&?%3A. \r\nPOST /GET";
    for (int round = 0; round < 400; ++round) {
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        std::string bytes = pick(2) == 0 ? "POST /WSID0123456789/System HTTP/1.1\r\n\r\n" : "GET /Net?";
        for (std::size_t n = pick(60); n > 0; --n) bytes += noise[pick(noise.size())];
        bytes += (pick(2) == 0 ? "&" : "\r\n");
        bytes += pick(2) == 0 ? ":System.MailPSWD=" : "%3ASystem.MailPSWD=";
        for (std::size_t n = 1 + pick(30); n > 0; --n) bytes += "QZX"[pick(3)];
        if (pick(2) == 0) bytes += "&b=1";
        TNetSecretScan scan;
        scan.secretField = JudgeField;
        const std::size_t limit = pick(2) == 0 ? 20 : 255;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(bytes.size() - at, 1 + pick(40));
            const std::string line
                = NetMonitorBytes(scan, std::string_view(bytes).substr(at, n), TNetControlBytes::Keep, limit);
            EXPECT_LE(line.size(), limit);
            EXPECT_EQ(line.find_first_of("QZX"), std::string::npos) << line << "\nof\n" << bytes;
            at += n;
        }
    }
}

// The scan passes the bytes that need no look 16 at a time where the processor compares vectors: random
// streams of keyword letters, coded bytes, separators and whole keywords, cut into random blocks, with and
// without fields to judge, in short and long lines, give the same lines and leave the same state to the
// next block as the portable scan.
TEST(MonitorBytesVectorScan, EveryBlockShowsAndCarriesWhatThePortableScanGives)
{
    struct TForced {
        ~TForced() { ForceCodePath(TCodePath::Hardware); }
    } restore;
    std::mt19937 random(20261216);
    const std::string letters = "PpAaSsWwOoLlCc_+UuDdIiNn%=&?\r\n :x0TtHh";
    const std::vector<std::string> words
        = { "PASS=", "pwd=", "%50ASS ", "C_00010002=", "WLOG=id:pw", "+cpin=", "Authorization: Basic",
              "GET /WSID0123456789/TCPIP?ISPPSW=", ":System.MailPSWD=", "auth login", "%3A", "&P%41SS=", " p%57d=" };
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 600; ++round) {
        std::string bytes;
        for (std::size_t n = pick(400); n > 0; --n)
            bytes += pick(8) == 0 ? words[pick(words.size())] : std::string(1, letters[pick(letters.size())]);
        TNetSecretScan portable;
        TNetSecretScan vector;
        if (pick(2) == 0) portable.secretField = vector.secretField = JudgeField;
        const std::size_t limit = pick(2) == 0 ? 20 : 255;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(bytes.size() - at, 1 + pick(120));
            const std::string_view block = std::string_view(bytes).substr(at, n);
            ForceCodePath(TCodePath::Portable);
            const std::string expected = NetMonitorBytes(portable, block, TNetControlBytes::Keep, limit);
            ForceCodePath(TCodePath::Hardware);
            ASSERT_EQ(NetMonitorBytes(vector, block, TNetControlBytes::Keep, limit), expected) << bytes;
            ASSERT_EQ(vector.pending, portable.pending) << bytes;
            ASSERT_EQ(vector.carried, portable.carried) << bytes;
            ASSERT_EQ(vector.tail, portable.tail) << bytes;
            ASSERT_EQ(vector.target, portable.target) << bytes;
            at += n;
        }
    }
}

// A large block is masked from its head and its last line only: its line and what it carries to the next
// block must be those of a scan of the whole block. A monitor line longer than a quarter of the head is
// made from the whole block: the same stream shown in lines of 1,100 and of 255 characters must agree on
// the first 255, block after block, and a PIN's letters never show.
TEST(NetMonitorLargeBlocks, ShowAndCarryWhatTheWholeBlockWould)
{
    std::mt19937 random(20261215);
    const std::vector<std::string> words = { "abc ", "pa", "Pass", "%50", "&", ":", "\r\n", "\n", "\r", "xyz=", "aUtH ",
        "WLOG=id", "ww ", "+c", "C_0001", " PWD=zz", "page ", " Password zz", "a+CPIN=QZX", "%3A" };
    for (int round = 0; round < 60; ++round) {
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        TNetSecretScan shortScan;
        TNetSecretScan longScan;
        const auto controls = pick(2) == 0 ? TNetControlBytes::Keep : TNetControlBytes::Underscore;
        for (int block = 0; block < 6; ++block) {
            std::string bytes;
            const std::size_t size = pick(2) == 0 ? 20000 + pick(30000) : 1 + pick(300);
            // Long stretches of plain text, so that the head fills the line often (and not always).
            while (bytes.size() < size)
                bytes += pick(3) == 0 ? words[pick(words.size())] : std::string(1 + pick(400), "bdefg"[pick(5)]);
            if (pick(4) == 0) bytes += "Password";
            const std::string shown = NetMonitorBytes(shortScan, bytes, controls, 255);
            const std::string whole = NetMonitorBytes(longScan, bytes, controls, 1100);
            ASSERT_EQ(shown, whole.substr(0, 255)) << "round " << round << " block " << block;
            EXPECT_EQ(shortScan.pending, longScan.pending);
            EXPECT_EQ(shortScan.carried, longScan.carried);
            EXPECT_EQ(shown.find('Q'), std::string::npos) << shown;
        }
    }
}

TEST(NetMonitorLabels, KindLabelsAndEscapes)
{
    EXPECT_EQ(TNetMonitor::KindLabel(0), "<Tx");
    EXPECT_EQ(TNetMonitor::KindLabel(1), "Rx>");
    EXPECT_EQ(TNetMonitor::KindLabel(2), "ERR");
    EXPECT_EQ(TNetMonitor::KindLabel(3), "---");
    EXPECT_EQ(TNetMonitor::KindLabel(200), "ERR");
    EXPECT_EQ(TNetMonitor::EscapeText(std::string("\x00\x1B\x89 z", 5)), "\\x00\\x1B\\t z");
}

} // namespace
