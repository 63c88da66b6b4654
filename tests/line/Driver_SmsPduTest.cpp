// SMS-SUBMIT and SMS-DELIVER PDUs against known-good encodings, and the fields of what is sent read back
// by the test's own reader (HayesFixtures.h), not by the code under test.

#include "line/Driver_SmsPdu.h"

#include "line/SmsPduReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// One row of the submit table: number and text fill the record, pdu is the exact hex string
// expected, and length counts the octets after the leading centre octet. The first row has 24
// octets in all, so its length is 23.
struct TSubmitCase {
    const char* number;
    const char* text;
    const char* pdu;
    int length;
};

class SmsSubmit : public ::testing::TestWithParam<TSubmitCase> { };

TEST_P(SmsSubmit, KnownGoodEncodings)
{
    const TSubmitCase& c = GetParam();
    SmsRecord record;
    record.SetNumber(c.number);
    record.SetText(c.text);
    int length = 0;
    // The call also sets length through its second argument, so it has to come before the length
    // check.
    EXPECT_EQ(SmsSubmitPdu(record, length), c.pdu);
    EXPECT_EQ(length, c.length);
    TSubmitFields f;
    // What is read back here is the row's own pdu, not the string just produced, so a length that
    // disagrees with its pdu in the table shows up too. ASSERT ends the case because fields of a
    // failed read would mean nothing.
    ASSERT_TRUE(ReadSubmit(c.pdu, f));
    EXPECT_EQ(static_cast<int>(f.octetsAfterCentre), c.length);
}

// Digits are stored in swapped pairs with F filling an odd count: 46708251358 becomes 64 07 28 15
// 53 F8. Ten characters are 70 bits, so 9 octets, and with 14 octets before them that gives 23.
// "Hi" packs 0x48 and 0x69 into C8 34, the low bit of the second septet moving into the top of the
// first octet.
INSTANTIATE_TEST_SUITE_P(Table, SmsSubmit,
    ::testing::Values(
        // The classic "hellohello" to +46708251358, with this system's validity of 10 days.
        TSubmitCase { "+46708251358", "hellohello", "0011000B916407281553F80000B00AE8329BFD4697D9EC37", 23 },
        // The same digits with "00" in front: international, the prefix dropped.
        TSubmitCase { "0046708251358", "hellohello", "0011000B916407281553F80000B00AE8329BFD4697D9EC37", 23 },
        // One leading zero: national, without it.
        TSubmitCase { "0612345678", "Hi", "00110009A116325476F80000B002C834", 15 }));

TEST(SmsSubmitFields, NationalInternationalAndOddDigitCounts)
{
    struct TCase {
        const char* number;
        int type;
        const char* digits;
    };
    // Spaces, hyphens and letters are dropped, and a plus makes the number international even in
    // the middle of the digits. "abc" leaves no digits at all, yet a readable PDU with an empty
    // national address is still expected.
    for (const TCase& c : { TCase { "0612345678", 0xA1, "612345678" }, TCase { "+33612345678", 0x91, "33612345678" },
             TCase { "0033612345678", 0x91, "33612345678" }, TCase { "06 12-34 56 78", 0xA1, "612345678" },
             TCase { "33+612345678", 0x91, "33612345678" }, TCase { "abc", 0xA1, "" } }) {
        SmsRecord record;
        record.SetNumber(c.number);
        record.SetText("x");
        int length = 0;
        const std::string pdu = SmsSubmitPdu(record, length);
        TSubmitFields f;
        ASSERT_TRUE(ReadSubmit(pdu, f)) << pdu;
        EXPECT_EQ(f.addressType, c.type) << c.number;
        EXPECT_EQ(f.address, c.digits) << c.number;
        EXPECT_EQ(f.addressDigits, static_cast<int>(std::string(c.digits).size()));
        EXPECT_EQ(f.firstOctet, 0x11);
        EXPECT_EQ(f.reference, 0);
        EXPECT_EQ(f.protocolId, 0);
        EXPECT_EQ(f.coding, 0);
        EXPECT_EQ(f.validity, 0xB0);
        EXPECT_EQ(length, static_cast<int>(f.octetsAfterCentre));
    }
}

TEST(SmsSubmitFields, SevenCharactersMakeSevenOctetsAndTheEscapeTableTakesTwoSeptets)
{
    SmsRecord record;
    record.SetNumber("+33612345678");
    record.SetText("ABCDEFG");
    int length = 0;
    std::string pdu = SmsSubmitPdu(record, length);
    TSubmitFields f;
    ASSERT_TRUE(ReadSubmit(pdu, f));
    EXPECT_EQ(f.userLength, 7);
    // The 14 octets taken off run from the first octet to the user length, with 6 for the 11
    // address digits; the lone 1 is the centre octet. Seven septets are 49 bits, which need 7
    // octets and leave 7 bits spare.
    EXPECT_EQ(pdu.size() / 2 - 1 - (1 + 1 + 1 + 1 + 6 + 1 + 1 + 1 + 1), 7u) << "seven octets of user data";
    EXPECT_EQ(f.text, "ABCDEFG");

    record.SetText("[5\x80]");
    pdu = SmsSubmitPdu(record, length);
    TSubmitFields g;
    ASSERT_TRUE(ReadSubmit(pdu, g));
    // Brackets and the euro sign (0x80 in the record) each cost an escape septet 27 plus a code,
    // while '5' costs one septet, so four characters become seven septets.
    EXPECT_EQ(g.septets, (std::vector<int> { 27, 0x3C, '5', 27, 0x65, 27, 0x3E }));
}

TEST(SmsSubmitFields, ALongTextIsCutToOneMessageWithoutSplittingAnEscape)
{
    SmsRecord record;
    record.SetNumber("0612345678");
    record.SetText(std::string(159, 'a') + "{");
    int length = 0;
    std::string pdu = SmsSubmitPdu(record, length);
    TSubmitFields f;
    ASSERT_TRUE(ReadSubmit(pdu, f));
    // The whole brace is dropped, as keeping only its 27 would leave an escape with nothing after
    // it.
    EXPECT_EQ(f.userLength, 159) << "the brace would take septets 160 and 161";
    record.SetText(std::string(158, 'a') + "{");
    pdu = SmsSubmitPdu(record, length);
    TSubmitFields g;
    ASSERT_TRUE(ReadSubmit(pdu, g));
    EXPECT_EQ(g.userLength, 160);
    // 160 septets of 7 bits fill exactly 140 octets; the 13 before them include 5 for the nine
    // address digits.
    EXPECT_LE(length, 140 + 13);
}

// One row of the deliver table. The number and text count only when result is Ok; in the other
// rows they are placeholders that are not compared.
struct TDeliverCase {
    const char* pdu;
    TSmsDecode result;
    const char* number;
    const char* text;
};

class SmsDeliver : public ::testing::TestWithParam<TDeliverCase> { };

TEST_P(SmsDeliver, Decodes)
{
    const TDeliverCase& c = GetParam();
    SmsRecord record;
    // A stale number is put in first, so an Ok row passes only if decoding replaces it.
    record.SetNumber("old");
    EXPECT_EQ(SmsDeliverDecode(c.pdu, record), c.result);
    if (c.result == TSmsDecode::Ok) {
        EXPECT_EQ(record.number, c.number);
        EXPECT_EQ(record.text, c.text);
    }
}

// In the seven character row the 7 spare bits would read as an extra "@" (septet 0) if the count
// 07 were ignored. User length counts septets for packed text but octets for UCS2, where 08 means
// four characters. Among the malformed rows, 00041991 announces 0x19 = 25 digits and then ends,
// the FF row claims 255 septets with one octet present, and the last has first octet 01, a submit
// and not a deliver.
INSTANTIATE_TEST_SUITE_P(Table, SmsDeliver,
    ::testing::Values(
        // The classic "How are you?" from +31641600986 through the centre +31624000000.
        TDeliverCase { "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07", TSmsDecode::Ok,
            "+31641600986", "How are you?" },
        // Seven characters in seven octets read back as seven, not eight.
        TDeliverCase {
            "00040A8160214365870000201130121500000741E19058341E01", TSmsDecode::Ok, "0612345678", "ABCDEFG" },
        // UCS2: accents and the euro sign in the program's character set, others as "?".
        TDeliverCase {
            "00040A818021436587000820113012150000080045006E00E920AC", TSmsDecode::Ok, "0812345678", "En\xE9\x80" },
        TDeliverCase { "00040A818021436587000820113012150000040416263A", TSmsDecode::Ok, "0812345678", "??" },
        // An alphanumeric sender.
        TDeliverCase { "00040BD04F79D87D2E030000201130121500000141", TSmsDecode::Ok, "Orange", "A" },
        // 8-bit data and a part of a concatenated message stay where they are.
        TDeliverCase { "00040A8160214365870004201130121500000401020304", TSmsDecode::Unsupported, "", "" },
        TDeliverCase { "00440A81602143658700002011301215000007050003010201C2", TSmsDecode::Unsupported, "", "" },
        // Not PDUs.
        TDeliverCase { "", TSmsDecode::Malformed, "", "" }, TDeliverCase { "0", TSmsDecode::Malformed, "", "" },
        TDeliverCase { "ZZ", TSmsDecode::Malformed, "", "" }, TDeliverCase { "0004", TSmsDecode::Malformed, "", "" },
        TDeliverCase { "00041991", TSmsDecode::Malformed, "", "" },
        TDeliverCase { "00040A816021436587000020113012150000FF41", TSmsDecode::Malformed, "", "" },
        TDeliverCase { "0001000A81602143658700000441", TSmsDecode::Malformed, "", "" }));

// Random and truncated PDUs never crash, and what decodes stays within the record's limits.
TEST(SmsDeliverRobustness, RandomAndTruncatedInput)
{
    std::mt19937 random(20261214);
    const std::string good = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int round = 0; round < 3000; ++round) {
        // The cut may fall anywhere from 0 to the full 76 digits, so odd counts that split an
        // octet occur too. Up to five digits are then overwritten, with hex digits only, so that
        // damage reaches the field parsing.
        std::string pdu = good.substr(0, random() % (good.size() + 1));
        for (int n = random() % 6; n > 0 && !pdu.empty(); --n) pdu[random() % pdu.size()] = kHex[random() % 16];
        // Every third round throws the damaged PDU away for 0 to 399 random hex digits, which also
        // gives inputs longer than the good one.
        if (round % 3 == 0) {
            pdu.clear();
            for (int n = random() % 400; n > 0; --n) pdu += kHex[random() % 16];
        }
        SmsRecord record;
        // Unsupported and Malformed are acceptable here; only a decoded record has limits to
        // respect.
        if (SmsDeliverDecode(pdu, record) == TSmsDecode::Ok) {
            EXPECT_LE(record.number.size(), SmsRecord::kNumberMax);
            EXPECT_LE(record.text.size(), SmsRecord::kTextMax);
        }
    }
}

} // namespace
