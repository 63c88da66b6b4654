// Network text tools: IPv4 address texts and masks, socket addresses, wire byte order, reply codes,
// content-type lines, names, protocol sets and the connection parameter record.

#include "kernel/K2ToolNet.h"

#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

namespace {

struct TAddrCase {
    const char* text;
    TIPAddr address;
    const char* written;
};

class IPAddrText : public ::testing::TestWithParam<TAddrCase> { };

TEST_P(IPAddrText, ReadAndWritten)
{
    const TAddrCase& c = GetParam();
    EXPECT_EQ(IPAddrFromText(c.text), c.address);
    EXPECT_EQ(IPAddrToText(c.address), c.written);
}

// The rows fix how loose texts are read. Leading zeros stay decimal (010 is 10, not octal 8), an
// octet above 255 is held at 255, missing or non-numeric octets count as 0, and a port after the
// last octet is ignored.
INSTANTIATE_TEST_SUITE_P(Texts, IPAddrText,
    ::testing::Values(TAddrCase { "10.1.2.3", 0x0A010203u, "10.1.2.3" },
        TAddrCase { "010.001.002.003", 0x0A010203u, "10.1.2.3" },
        TAddrCase { "192.168.1.300", 0xC0A801FFu, "192.168.1.255" },
        TAddrCase { "255.255.255.255", 0xFFFFFFFFu, "255.255.255.255" }, TAddrCase { "", 0u, "0.0.0.0" },
        TAddrCase { "1.2", 0x01020000u, "1.2.0.0" }, TAddrCase { "a.b.c.d", 0u, "0.0.0.0" },
        TAddrCase { "127.0.0.1:80", 0x7F000001u, "127.0.0.1" }));

TEST(K2ToolNet, MasksAndMatches)
{
    // The first octet alone chooses the mask: 10 keeps one octet, 172 two and 192 three.
    EXPECT_EQ(IPClassMask(IPAddrFromText("10.0.0.1")), IPAddrFromText("255.0.0.0"));
    EXPECT_EQ(IPClassMask(IPAddrFromText("172.16.0.1")), IPAddrFromText("255.255.0.0"));
    EXPECT_EQ(IPClassMask(IPAddrFromText("192.168.1.1")), IPAddrFromText("255.255.255.0"));
    TIPAddr a = IPAddrFromText("192.168.1.7");
    TIPAddr b = IPAddrFromText("192.168.1.200");
    TIPAddr c = IPAddrFromText("192.168.2.7");
    // a and b differ only in the last octet (7 and 200), which the mask drops; c differs in the
    // third (1 and 2), which the mask keeps.
    EXPECT_TRUE(IPAddrMatch(a, b, IPClassMask(a)));
    EXPECT_FALSE(IPAddrMatch(a, c, IPClassMask(a)));
    // With every bit in the mask only equal addresses would match, so these two results can come
    // only from the broadcast rule, and it must hold on either side.
    EXPECT_TRUE(IPAddrMatch(a, kIPAddrBroadcast, 0xFFFFFFFFu)) << "the broadcast address matches anything";
    EXPECT_TRUE(IPAddrMatch(kIPAddrBroadcast, c, 0xFFFFFFFFu));
    EXPECT_FALSE(IPAddrIsSet(IPAddrNone()));
    EXPECT_TRUE(IPAddrIsBroadcast(IPAddrFromText("255.255.255.255")));
}

TEST(K2ToolNet, SocketAddressesAndWireOrder)
{
    TSockAddr x { IPAddrFromText("127.0.0.1"), 8080 };
    EXPECT_EQ(SockAddrToText(x), "127.0.0.1:8080");
    EXPECT_TRUE(SockAddrEqual(x, TSockAddr { 0x7F000001u, 8080 }));
    EXPECT_FALSE(SockAddrEqual(x, TSockAddr { 0x7F000001u, 8081 }));
    // Four address bytes come first, then the port word at offset 4. Both go high byte first
    // whatever the host's own order, so 0xABCD must give AB and then CD.
    std::uint8_t bytes[6] = {};
    NetPutAddr(bytes, IPAddrFromText("1.2.3.4"));
    NetPutWord(bytes + 4, 0xABCD);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(bytes[4], 0xAB);
    EXPECT_EQ(bytes[5], 0xCD);
}

TEST(K2ToolNet, ReplyCodesAndContentTypes)
{
    // A code counts only when its three digits are followed by a blank or the end of the text. The
    // dash in "250-first" marks a reply with more lines to come, so it yields 0 and a caller can
    // go on reading until a code appears.
    EXPECT_EQ(ReplyCode("250 OK"), 250);
    EXPECT_EQ(ReplyCode("250-first"), 0);
    EXPECT_EQ(ReplyCode("220"), 220);
    EXPECT_EQ(ReplyCode("22"), 0);
    EXPECT_EQ(ReplyCode("abc def"), 0);
    EXPECT_EQ(HttpContentTypeLine(4), "Content-Type: text/html");
    EXPECT_EQ(HttpContentTypeLine(1), "Content-Type: application/octet-stream");
    EXPECT_EQ(HttpContentTypeLine(6), "Content-Type: image/jpeg");
    // Numbers just outside the known types, 0 and 7, give an empty line rather than a default
    // type.
    EXPECT_EQ(HttpContentTypeLine(0), "");
    EXPECT_EQ(HttpContentTypeLine(7), "");
}

TEST(K2ToolNet, Names)
{
    // The texts depend on the language in force, so it is set before any literal is compared, and
    // set again before the French check.
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(ChannelModeText(0), "---");
    EXPECT_EQ(ChannelModeText(2), "Multi-Server");
    EXPECT_EQ(ChannelModeText(4), "Server Agent");
    EXPECT_EQ(ChannelModeText(5), "");
    EXPECT_EQ(MasterSlaveText(1), "Master");
    EXPECT_EQ(SendStateText(TSendState::Sent), "Sended");
    EXPECT_EQ(PeerKindText(0), "Divers");
    EXPECT_EQ(PeerKindText(13), "Pager");
    EXPECT_EQ(PeerKindText(14), "");
    IntlSetLanguage(kLanguageFrench);
    EXPECT_EQ(ChannelModeText(1), "Client");
    // Roles are held between 0 and 2, so 9 becomes 2 and -1 becomes 0.
    EXPECT_EQ(LinkRoleClamp(9), 2);
    EXPECT_EQ(LinkRoleClamp(-1), 0);
}

TEST(K2ToolNet, ProtocolSets)
{
    // For the filter an empty set means no restriction: protocol 8 passes with it, yet is turned
    // into 0 by a set that does not hold 8. Number 40 is out of range and gives 0 even with the
    // empty set.
    TProtocolSet empty;
    TProtocolSet reading { 0, 2, 3, 29 };
    EXPECT_EQ(ProtocolFilter(40, empty), 0);
    EXPECT_EQ(ProtocolFilter(8, empty), 8);
    EXPECT_EQ(ProtocolFilter(29, reading), 29);
    EXPECT_EQ(ProtocolFilter(8, reading), 0);
    EXPECT_TRUE(ProtocolSetsIntersect(reading, TProtocolSet { 29, 35 }));
    EXPECT_FALSE(ProtocolSetsIntersect(reading, TProtocolSet { 14 }));
    // Here an empty set is taken literally: it shares no member with any set, although the filter
    // lets protocols through with it.
    EXPECT_FALSE(ProtocolSetsIntersect(empty, reading));
    // Each protocol is one bit, lowest bit first. Members 0, 2 and 3 give 1 + 4 + 8 = 0x0D in byte
    // 0; member 29 is 3 * 8 + 5, so it sets bit 5 of byte 3, which is 0x20.
    EXPECT_EQ(reading.Bytes()[0], 0x0D);
    EXPECT_EQ(reading.Bytes()[3], 0x20);
    // Members out of range are dropped when the set is built, so a set made only of them is empty.
    TProtocolSet outside { 38, -1 };
    EXPECT_TRUE(outside.IsEmpty());
}

TEST(K2ToolNet, CnxKindStoredBytesRoundTripAndNothingElseReads)
{
    // The stored byte of every kind reads back as that kind; every other value of a byte, and values
    // outside a byte, name no kind.
    static_assert(sizeof(TCnxKind) == 1);
    // The array is indexed by the stored byte, so its order must follow the values 0 to 4.
    const TCnxKind kinds[]
        = { TCnxKind::None, TCnxKind::Customer, TCnxKind::MultiServer, TCnxKind::MonoServer, TCnxKind::Accepted };
    // The range goes past a byte on both sides to catch a value being narrowed before the check:
    // 256 would otherwise pass as 0, and 260 as 4.
    for (std::int32_t value = -300; value <= 300; ++value) {
        std::optional<TCnxKind> kind = CnxKindFromValue(value);
        const bool names = value >= 0 && value <= 4;
        // This has to be an ASSERT, as the lines below dereference the optional and need it
        // filled.
        ASSERT_EQ(kind.has_value(), names) << value;
        if (names) {
            EXPECT_EQ(*kind, kinds[value]);
            EXPECT_EQ(CnxKindByte(*kind), value);
        }
    }
    EXPECT_EQ(ChannelModeText(TCnxKind::None), "---");
    EXPECT_EQ(ChannelModeText(TCnxKind::MonoServer), ChannelModeText(3));
}

TEST(K2ToolNet, ConnParamsInitCutsItsTexts)
{
    // Three texts are longer than the record holds: 70 characters are cut to 63, 130 to 127 and 18
    // to 15. "me" fits and stays whole.
    ConnParams record = ConnParamsInit(
        417, 9, std::string(70, 'i'), TCnxKind::MultiServer, 3, std::string(130, 'o'), "0123456789ABCDEFGH", "me");
    EXPECT_EQ(record.NetworkClassCode, 417);
    EXPECT_EQ(record.ProtocolId, 9);
    EXPECT_EQ(record.Identity, std::string(63, 'i'));
    EXPECT_EQ(record.Kind, TCnxKind::MultiServer);
    EXPECT_EQ(record.Option, 3);
    EXPECT_EQ(record.LogOn.size(), 127u);
    EXPECT_EQ(record.PSW, "0123456789ABCDE");
    EXPECT_EQ(record.Login, "me");
    EXPECT_EQ(record.TeleActionId, 0u);
    // The dial number is not among the arguments of ConnParamsInit; its setter does its own
    // cutting, here from 60 characters to 47.
    record.SetDialNumber(std::string(60, '5'));
    EXPECT_EQ(record.DialNumber.size(), 47u);
    ConnParams copy = record;
    EXPECT_EQ(copy, record) << "copied whole";
    // Clearing must bring back the default record exactly, so a field added to the record has to
    // be covered by both the clearing and the comparison.
    ConnParamsClear(copy);
    EXPECT_EQ(copy, ConnParams {});
}

} // namespace

namespace {

struct TSerialCase {
    const char* text;
    // In order: port, pipe flag, baud code, parity (0 none, 1 odd, 2 even, 3 mark, 4 space), data
    // bits (0 for 7, 1 for 8) and stop bits (0 for 1, 1 for 2).
    SerialSettings settings;
};

class SerialParse : public ::testing::TestWithParam<TSerialCase> { };

TEST_P(SerialParse, Reads) { EXPECT_EQ(SerialSettingsParse(GetParam().text), GetParam().settings) << GetParam().text; }

// This reader always yields a record. COM0 becomes port 1, COM123 keeps two digits and becomes 12,
// and "-" is port 0. The unlisted rate 300000 falls back to code 6, the code of 9600, and letters
// are read in either case.
INSTANTIATE_TEST_SUITE_P(Texts, SerialParse,
    ::testing::Values(TSerialCase { "COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit", { 1, false, 6, 0, 1, 0 } },
        TSerialCase { "COM2|115200|N|8|1", { 2, false, 13, 0, 1, 0 } },
        TSerialCase { "COM1|9600|0|8|1", { 1, false, 6, 0, 1, 0 } },
        TSerialCase { "PIPE3|57600|E|7|2", { 3, true, 11, 2, 0, 1 } },
        TSerialCase { "COM0|60000|o|8|1", { 1, false, 12, 1, 1, 0 } },
        TSerialCase { "COM123|300000|Mark|7|1", { 12, false, 6, 3, 0, 0 } },
        TSerialCase { "-|1200|S|8|2", { 0, false, 3, 4, 1, 1 } }, TSerialCase { "", { 1, false, 0, 0, 0, 0 } }));

TEST(SerialSettingsText, EveryComRecordReadsBack)
{
    // Ports 1, 9 and 99 are the edges of the one and two digit numbers the reader takes. Pipes are
    // left out because their text is only the name, as PIPE4 below shows, so their line settings
    // could not come back.
    for (std::uint16_t port : { 1, 9, 99 })
        for (std::uint8_t baud = 0; baud < kBaudCodeCount; ++baud)
            for (std::uint8_t parity = 0; parity <= 4; ++parity)
                for (std::uint8_t data = 0; data <= 1; ++data)
                    for (std::uint8_t stop = 0; stop <= 1; ++stop) {
                        SerialSettings s { port, false, baud, parity, data, stop };
                        ASSERT_EQ(SerialSettingsParse(SerialSettingsText(s)), s) << SerialSettingsText(s);
                    }
    EXPECT_EQ(SerialSettingsText({ 1, false, 6, 0, 1, 0 }), "COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit");
    EXPECT_EQ(SerialSettingsText({ 4, true, 6, 0, 1, 0 }), "PIPE4");
    EXPECT_EQ(SerialPortBaudText({ 2, false, 13, 0, 1, 0 }), "COM2|115200 Bauds");
    EXPECT_EQ(SerialLineText({ 0, false, 2, 2, 0, 1 }), "600 Bauds|Even (Pair)|7 Data Bits|2 Stop Bit");
    EXPECT_EQ(SerialPortName(0, false), "-");
}

TEST(SerialSettingsText, FixedAndLineReaders)
{
    // This reader takes only port and rate from the text: E, 7 and 2 are given, but the record
    // holds no parity, 8 data bits and 1 stop bit. Its baud codes are its own, 57600 being 12 here
    // and 11 in SerialSettingsParse.
    EXPECT_EQ(SerialSettingsParseFixed("COM1|57600|E|7|2"), (SerialSettings { 1, false, 12, 0, 1, 0 }));
    EXPECT_EQ(SerialSettingsParseFixed("COM1|19200|E|7|2").baud, 8);
    EXPECT_EQ(SerialLineParse("38400|N|8|1"), (SerialSettings { 0, false, 6, 0, 1, 0 }));
    EXPECT_EQ(SerialLineParse("14400|E|7|2"), (SerialSettings { 0, false, 8, 2, 0, 1 }));
    EXPECT_EQ(SerialLineParse("300|O|8|1").baud, 1);
}

} // namespace

// The checked readers: malformed text is refused and the record stays as it was.
struct TCheckedCase {
    std::string text;
    bool accepted;
};

class SerialSettingsChecked : public ::testing::TestWithParam<TCheckedCase> { };

TEST_P(SerialSettingsChecked, RefusesMalformedTextWithoutTouchingTheRecord)
{
    // No accepted row yields port 7, so this record shows both a missed write and an unwanted one.
    const SerialSettings before { 7, false, 3, 2, 0, 1 };
    SerialSettings settings = before;
    EXPECT_EQ(SerialSettingsRead(GetParam().text, settings), GetParam().accepted) << GetParam().text;
    // An accepted text must give the very record of the lenient reader; the checked one differs
    // only in what it refuses.
    if (GetParam().accepted)
        EXPECT_EQ(settings, SerialSettingsParse(GetParam().text));
    else
        EXPECT_EQ(settings, before) << GetParam().text;
}

// Trailing fields may be missing and an unlisted rate is accepted, but an unknown word, a sixth
// field, a line end or an overlong number is refused. The no-break space stands for a blank; its
// literal is split because a hexadecimal escape would swallow the B or D that follows.
INSTANTIATE_TEST_SUITE_P(Texts, SerialSettingsChecked,
    ::testing::Values(TCheckedCase { "COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit", true },
        TCheckedCase { "COM2|115200|N|8|1", true },
        TCheckedCase { "COM1|9600\xA0"
                       "Bauds|None|8\xA0"
                       "Data\xA0"
                       "Bits|1\xA0"
                       "Stop\xA0"
                       "Bit",
            true },
        TCheckedCase { "COM1|9600|0|8|1", true }, TCheckedCase { "COM1|96000", true },
        TCheckedCase { "PIPE3|57600|E|7|2", true }, TCheckedCase { "com123|300000|mark|7|1", true },
        TCheckedCase { "-|1200|S|8|2", true }, TCheckedCase { "5|19200", true }, TCheckedCase { "", false },
        TCheckedCase { "TTY1|9600", false }, TCheckedCase { "COMx|9600", false }, TCheckedCase { "COM1|fast", false },
        TCheckedCase { "COM1|9600 Baudrate", false }, TCheckedCase { "COM1|9600|X|8|1", false },
        TCheckedCase { "COM1|9600|N|9|1", false }, TCheckedCase { "COM1|9600|N|8|3", false },
        TCheckedCase { "COM1|9600|N|8|1|extra", false }, TCheckedCase { "COM1|9600\r\n", false },
        TCheckedCase { "COM1|99999999999|N|8|1", false }));

TEST(SerialSettingsText, CheckedFixedAndLineReaders)
{
    // One record goes through all the calls, so after a refusal it must still equal the result of
    // the last accepted text.
    SerialSettings settings { 9, false, 1, 1, 0, 0 };
    EXPECT_TRUE(SerialSettingsReadFixed("COM1|57600|E|7|2", settings));
    EXPECT_EQ(settings, (SerialSettings { 1, false, 12, 0, 1, 0 }));
    // Parity is checked even though this reader does not store it.
    EXPECT_FALSE(SerialSettingsReadFixed("COM1|57600|Q", settings));
    EXPECT_EQ(settings, (SerialSettings { 1, false, 12, 0, 1, 0 }));
    // A line text has no port, so a successful read sets the port to 0 instead of keeping the
    // earlier 1.
    EXPECT_TRUE(SerialLineRead("38400|N|8|1", settings));
    EXPECT_EQ(settings, (SerialSettings { 0, false, 6, 0, 1, 0 }));
    EXPECT_TRUE(SerialLineRead("2400 Bauds|Odd (Impair)|7 Data Bits|2 Stop Bit", settings));
    EXPECT_EQ(settings, (SerialSettings { 0, false, 4, 1, 0, 1 }));
    // The line reader expects the rate first and at most four fields, so a leading port and a
    // fifth field are both refused.
    EXPECT_FALSE(SerialLineRead("COM1|9600", settings));
    EXPECT_FALSE(SerialLineRead("9600|N|8|1|1", settings));
    EXPECT_EQ(settings, (SerialSettings { 0, false, 4, 1, 0, 1 }));
}
