// The operating control's network helpers: dotted addresses, name lookups, the local-network test, the proxy of
// the user's settings, the parameter record's text, serial settings texts and the small name helpers.

#include "opcontrol/NetTools.h"

#include "opcontrol/Intl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace corvane {
namespace {

TEST(NetAddress, DottedTextBothWays)
{
    struct TCase {
        const char* text;
        TAddr address;
    };
    const TCase cases[] = {
        { "127.0.0.1", 0x7F000001 },
        { "192.168.1.20", 0xC0A80114 },
        { "300.-5.7.256", 0xFF0007FF }, // each field clamped to 0..255
        { "10.1", 0x0A010000 }, // missing fields read 0
        { "", 0 },
        { "a.b.c.d", 0 },
        { "1.2.3.4.5", 0x01020304 },
        { "99999999999999999999.1.1.1", 0xFF010101 },
    };
    for (const TCase& c : cases) EXPECT_EQ(AddrFromText(c.text), c.address) << c.text;
    EXPECT_EQ(AddrToText(0xC0A80114), "192.168.1.20");
    EXPECT_EQ(AddrToText(0), "0.0.0.0");
    EXPECT_EQ(AddrToText(0xFFFFFFFF), "255.255.255.255");
    EXPECT_TRUE(AddrIsDotted("10.0.0.1"));
    for (const char* notDotted : { "10.0.0", "10.0.0.1.", "host.example.org.x", "10.0.0.a", "10..0.1" })
        EXPECT_FALSE(AddrIsDotted(notDotted)) << notDotted;
}

TEST(NetAddress, HostResolveReadsTheNameBeforeItsPort)
{
    EXPECT_EQ(HostResolve("localhost:8080"), 0x7F000001U);
    EXPECT_EQ(HostResolve("10.20.30.40:80"), 0x0A141E28U) << "a dotted address never goes to the resolver";
    EXPECT_EQ(HostResolve(""), 0U);
    EXPECT_EQ(HostResolve(":80"), 0U);
    EXPECT_EQ(HostResolve("no-such-host.invalid"), 0U);
}

TEST(NetAddress, LoopbackAndOwnNetworksAreLocal)
{
    EXPECT_TRUE(NetIsLocal(0x7F000001));
    EXPECT_TRUE(NetIsLocal(0x7F123456)) << "all of 127/8, without the interface table";
    EXPECT_FALSE(NetIsLocal(0xC6336401)) << "198.51.100.1 (a documentation network) is on no interface here";
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("corvane-proxy-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_saved = std::getenv("http_proxy") != nullptr ? std::getenv("http_proxy") : "";
        m_savedUpper = std::getenv("HTTP_PROXY") != nullptr ? std::getenv("HTTP_PROXY") : "";
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        Restore("http_proxy", m_saved);
        Restore("HTTP_PROXY", m_savedUpper);
    }
    static void Restore(const char* name, const std::string& value)
    {
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
    [[nodiscard]] std::string File() const { return (m_folder / "settings.ini").string(); }
    void Set(int enable, std::string_view server)
    {
        TKeyStore store(File());
        ASSERT_TRUE(store.WriteInteger(kInternetSettingsKey, "ProxyEnable", enable));
        ASSERT_TRUE(store.WriteString(kInternetSettingsKey, "ProxyServer", server));
    }

    std::filesystem::path m_folder;
    std::string m_saved;
    std::string m_savedUpper;
};

TEST_F(ProxyTest, ASingleProxyServesEveryProtocolAndAListGoesByScheme)
{
    Set(1, "proxy.lan:3128");
    for (int protocol : { 8, 9, 10 })
        EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), protocol), "proxy.lan:3128") << protocol;
    Set(1, "ftp=a:21;http=b:8080");
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 8), "b:8080");
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 10), "a:21");
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 9), "");
    Set(1, "FTP=a:21;  HTTP=b:8080; http=c:1");
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 8), "b:8080") << "schemes ignore case, the first wins";
    Set(0, "proxy.lan:3128");
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 8), "") << "ProxyEnable 0: no proxy whatever the server";
}

TEST_F(ProxyTest, TheEnvironmentStandsInForAnAbsentKeyWhichAReadNeverCreates)
{
    ::setenv("http_proxy", "http://user:secret@tiny.lan:8888/", 1);
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 8), "tiny.lan:8888") << "never the user and password";
    EXPECT_FALSE(std::filesystem::exists(File())) << "a read creates neither the key nor the file";
    Set(0, "");
    EXPECT_EQ(ProxyFromRegistry(TKeyStore(File()), 8), "") << "the user's own settings win over the environment";
    TKeyStore store(File());
    ASSERT_TRUE(store.WriteString(kInternetSettingsKey, "ProxyEnable", "garbage"));
    EXPECT_EQ(ProxyFromRegistry(store, 8), "") << "a ProxyEnable that is no number reads 0";
}

TEST(ProxyText, EnvironmentTexts)
{
    EXPECT_EQ(ProxyFromEnvironmentText("http://p:3128"), "p:3128");
    EXPECT_EQ(ProxyFromEnvironmentText("p:3128"), "p:3128");
    EXPECT_EQ(ProxyFromEnvironmentText("http://a@b@p:1/x"), "p:1");
    EXPECT_EQ(ProxyFromEnvironmentText(""), "");
}

TEST(ParamRecord, AnEthernetRecordRoundTripsAsText)
{
    TParamRecord record = RecordBuild(kNetClassEthernet, 8, "operator", 1, 4, "logon", "pw");
    record.mediaKind = 2;
    record.phone = "0123456789";
    record.attempts = 3;
    record.status = 12;
    record.ppp = "ppp0";
    record.address = 0xC0A80A02;
    record.remotePort = 8080;
    record.localPort = 0;
    const std::string text = RecordToText(record);
    EXPECT_EQ(text, "8|operator|pw|logon|1|4|2|513|0123456789|3|12|ppp0|192.168.10.2|8080|0|");
    TParamRecord back;
    back.targetAddress = 7; // reading clears the record first
    RecordFromText(text, back);
    EXPECT_EQ(back, record);
}

TEST(ParamRecord, ReadingClampsAndCutsWhateverTheText)
{
    TParamRecord r;
    RecordFromText("99|" + std::string(100, 'L') + "|" + std::string(40, 'P') + "||9|-3|7|96|300|", r);
    EXPECT_EQ(r.protocolId, 22);
    EXPECT_EQ(r.login.size(), 63U);
    EXPECT_EQ(r.password.size(), 15U);
    EXPECT_EQ(r.mode, 4);
    EXPECT_EQ(r.peerKind, 0);
    EXPECT_EQ(r.mediaKind, 3);
    EXPECT_EQ(r.netClass, 96);
    EXPECT_EQ(r.serialPort, 255);
    RecordFromText("garbage", r);
    EXPECT_EQ(r, TParamRecord());
    RecordFromText("1|||||||98|4294967296|7|", r);
    EXPECT_EQ(r.number, 0xFFFFFFFFU);
    EXPECT_EQ(r.numberByte, 7);
    // A "|" inside a text cannot be kept: it is written as a space, and every field still reads back.
    TParamRecord piped = RecordBuild(kNetClassEthernet, 8, "a|b", 1, 0, "", "");
    piped.remotePort = 81;
    RecordFromText(RecordToText(piped), r);
    EXPECT_EQ(r.login, "a b");
    EXPECT_EQ(r.remotePort, 81);
}

TEST(SerialSettings, ParseVectors)
{
    struct TCase {
        const char* text;
        TSerialSettings settings;
    };
    const TCase cases[] = {
        { "COM3|19200|E|8|1", { 3, 0, 8, 2, 1, 0 } },
        { "PIPE12", { 12, 1, 0, 0, 0, 0 } },
        { "COM1|57601|N|7|2", { 1, 0, 12, 0, 0, 1 } },
        { "com7|110|o|8|1", { 7, 0, 0, 1, 1, 0 } },
        { "COM2|256001|M", { 2, 0, 6, 3, 0, 0 } }, // above the table: 9600
        { "COM|256000|s", { 1, 0, 15, 4, 0, 0 } },
        { "COM150|1|Pair", { 15, 0, 0, 2, 0, 0 } }, // two characters after COM
        { "42|x|I", { 42, 0, 0, 1, 0, 0 } },
        { "", { 1, 0, 0, 0, 0, 0 } },
        { "COM0", { 1, 0, 0, 0, 0, 0 } },
    };
    for (const TCase& c : cases) EXPECT_EQ(SerialSettingsParse(c.text), c.settings) << c.text;
    EXPECT_EQ(SerialSettingsParseFixed("COM4|19200|E|7|2"), (TSerialSettings { 4, 0, 8, 0, 1, 0 }));
    EXPECT_EQ(SerialSettingsParseFixed("COM4|1200|E|7|2"), (TSerialSettings { 4, 0, 8, 0, 1, 0 }));
    EXPECT_EQ(SerialSettingsParseFixed("COM4|9600"), (TSerialSettings { 4, 0, 6, 0, 1, 0 }));
}

TEST(SerialSettings, Texts)
{
    EXPECT_EQ(SerialSettingsText({ 3, 0, 8, 2, 1, 0 }), "COM3|19200 Bauds|Even (Pair)|8 Data Bits|1 Stop Bit");
    EXPECT_EQ(SerialSettingsText({ 1, 0, 0, 9, 0, 1 }), "COM1|110 Bauds|Space|7 Data Bits|2 Stop Bit");
    EXPECT_EQ(SerialSettingsText({ 12, 1, 8, 2, 1, 0 }), "PIPE12");
    EXPECT_EQ(SerialPortSpeedText({ 5, 0, 13, 0, 1, 0 }), "COM5|115200 Bauds");
    EXPECT_EQ(SerialPortName(3, false), "COM3");
    EXPECT_EQ(SerialPortName(3, true), "PIPE3");
    EXPECT_EQ(SerialPortName(0, false), "");
    // What the text says, the parser reads back.
    const TSerialSettings settings { 9, 0, 11, 1, 1, 1 };
    EXPECT_EQ(SerialSettingsParse(SerialSettingsText(settings)), settings);
}

TEST(NetNames, ReplyCodesPhonesAndClamps)
{
    EXPECT_EQ(SmtpReplyCode("250"), 250);
    EXPECT_EQ(SmtpReplyCode("250 OK"), 250);
    EXPECT_EQ(SmtpReplyCode("250-more"), 0);
    EXPECT_EQ(SmtpReplyCode("25"), 0);
    EXPECT_EQ(SmtpReplyCode("2x0 OK"), 0);
    EXPECT_TRUE(PhoneMatch("+33 1 23 45 67 89", "01 23456789"));
    EXPECT_TRUE(PhoneMatch("abc", "ABC"));
    EXPECT_FALSE(PhoneMatch("0123456789", "0123456780"));
    // Only the first 31 characters count: what comes after is never compared.
    EXPECT_TRUE(PhoneMatch(std::string(23, '0') + "12345678" + "999", std::string(23, '1') + "12345678"));
    EXPECT_EQ(NetErrorClamp(18), 18);
    EXPECT_EQ(NetErrorClamp(19), 0);
    EXPECT_EQ(ProtocolIdClamp(22), 22);
    EXPECT_EQ(ProtocolIdClamp(23), 0);
}

TEST(NetNames, StatusModeAndRowStateNamesInTheCurrentLanguage)
{
    EXPECT_EQ(NetStatusName(2), "Run");
    EXPECT_EQ(NetStatusName(3), "Stop");
    (void)IntlSetLanguage(0);
    EXPECT_EQ(NetModeName(2), "Serveur Multiple");
    EXPECT_EQ(NetModeName(9), "---");
    EXPECT_EQ(RowStateName(1), "Valide");
    EXPECT_EQ(RowStateName(3), "");
    (void)IntlSetLanguage(4);
    EXPECT_EQ(NetModeName(4), "Agente Servidor");
    EXPECT_EQ(RowStateName(1), "Válido");
    (void)IntlSetLanguage(0);
}

} // namespace
} // namespace corvane
