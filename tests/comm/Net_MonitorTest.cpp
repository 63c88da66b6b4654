// The traffic monitor: the 1000-line ring, the export text with its escaping, and the masking of secrets.

#include "comm/Net_Monitor.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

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
        TMaskCase { "Password: abc", "", "Password: ****" }, TMaskCase { "PSW=abc;", "", "PSW=****" },
        TMaskCase { "BYPASS valve 3", "", "BYPASS valve 3" },
        TMaskCase { "LOGIN bob s3cret", "s3cret", "LOGIN bob ****" },
        TMaskCase { "PAP-Req bob/s3cret", "s3cret", "PAP-Req bob/****" }, TMaskCase { "short pw x", "x", "short pw x" },
        TMaskCase { "nothing here", "", "nothing here" }));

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
