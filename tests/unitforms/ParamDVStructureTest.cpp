/*
 * Checks the steps that fit a saved structure to a unit: reading the unit's version text,
 * comparing two version numbers to choose a naming direction, proposing a file name, and rewriting
 * the records of a body in place. The direction from StructureConversion is the kind of value
 * ConvertStructure takes, and an empty one means that no names change. Bodies are built record by
 * record with Record and listed again with Records, so the tests compare names and texts in file
 * order.
 */
#include "unitforms/ParamDVStructure.h"

#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <random>

TEST(StructureStamp, TheUnitsVersionTextGivesVersionDateAndRelease)
{
    const TUnitVersionStamp dayless = ParseUnitVersion("1.02.01 xx/03/2009 beta");
    EXPECT_EQ(dayless.versionText, "1.02.01");
    ASSERT_TRUE(dayless.date.has_value());
    // An unknown day becomes the 1st at 12:00, while a complete date is set at 0:00, as the next
    // case shows.
    EXPECT_EQ(*dayless.date, PartsToSeconds(2009, 3, 1, 12, 0, 0, 0));
    // The release is 0 for alpha, 1 for beta and 2 when the text names neither.
    EXPECT_EQ(dayless.release, 1);

    // Leading and repeated spaces are skipped, and the digit after "Alpha" does not change the
    // release.
    const TUnitVersionStamp full = ParseUnitVersion("  1.03.00   17/11/2010  Alpha2");
    ASSERT_TRUE(full.date.has_value());
    EXPECT_EQ(*full.date, PartsToSeconds(2010, 11, 17, 0, 0, 0, 0));
    EXPECT_EQ(full.release, 0);

    EXPECT_EQ(ParseUnitVersion("1.03.00 17/11/2010").release, 2);
    EXPECT_FALSE(ParseUnitVersion("1.03.00 2010").date.has_value()) << "a date word of 4 characters is none";
    EXPECT_FALSE(ParseUnitVersion("").date.has_value());
    // This date word has the full ten characters and both slashes, so it is the letters that rule
    // it out.
    EXPECT_FALSE(ParseUnitVersion("1.0 zz/qq/abcd").date.has_value());
}

TEST(StructureStamp, VersionNumbersAndTheWayNamesAreConverted)
{
    EXPECT_EQ(UnitVersionNumber("1.02.01"), 10201);
    EXPECT_EQ(UnitVersionNumber("1.03.00"), 10300);
    // Absent parts count as zero: 2 * 10000 + 0 * 100 + 0.
    EXPECT_EQ(UnitVersionNumber("2"), 20000);
    EXPECT_EQ(UnitVersionNumber("x"), 0);
    // Names go from the vocabulary of the first version to that of the second. The five cases put
    // the change between 10201, still short, and 10202, already long; two versions on the same
    // side give no direction.
    EXPECT_EQ(StructureConversion(10201, 10300), TNameDirection::ToLong);
    EXPECT_EQ(StructureConversion(10300, 10201), TNameDirection::ToShort);
    EXPECT_EQ(StructureConversion(10202, 10201), TNameDirection::ToShort);
    EXPECT_FALSE(StructureConversion(10300, 10202).has_value());
    EXPECT_FALSE(StructureConversion(10100, 10201).has_value());
}

TEST(StructureFile, TheProposedNameHasNoFolderPartWhateverTheIdentity)
{
    const TKernelTime day = PartsToSeconds(2026, 12, 17, 3, 4, 5, 0);
    struct TNameCase {
        std::string identity;
        std::string expected;
    };
    // Each separator, reserved character or control byte becomes one underscore, and the identity
    // is cut at 64 characters. An identity that is empty, or only "/" or "..", gives way to
    // "Dorvan".
    const std::vector<TNameCase> cases = {
        { "Station 7", "Station 7_20261217" },
        { "", "Dorvan_20261217" },
        { "../../etc/passwd", ".._.._etc_passwd_20261217" },
        { "/", "Dorvan_20261217" },
        { "..", "Dorvan_20261217" },
        { "a\\b:c*d?e\"f<g>h|i\x01j", "a_b_c_d_e_f_g_h_i_j_20261217" },
        { std::string(100, 'x'), std::string(64, 'x') + "_20261217" },
    };
    for (const TNameCase& c : cases) {
        SCOPED_TRACE(c.identity);
        const std::string name = StructureFileName(c.identity, day);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(name.find('/'), std::string::npos);
        // The suffix "_20261217" is 9 characters long, so what is compared is the identity part
        // alone.
        EXPECT_NE(name.substr(0, name.size() - 9), "..");
    }
}

namespace {

// One record of a structure body: its tree flags, name, class code and text value.
void Record(TBuffer& body, std::uint8_t flags, std::string_view name, std::int32_t code, std::string_view text = {})
{
    QodValue value;
    value.treeFlags = flags;
    value.name = std::string(name);
    value.attributes = kQodHasWord;
    value.attributeWord = static_cast<std::uint32_t>(code);
    // An empty text is stored as Nil, not as an empty string; Records gives both back as "".
    if (text.empty()) {
        value.type = TQodType::Nil;
    } else {
        value.type = TQodType::String;
        value.text = std::string(text);
    }
    // A failure here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(QodAppend(body, value, TQodAttributes::With));
}

struct TReadRecord {
    std::string name;
    std::string text;
};

// Reading stops at the first record QodRead refuses, be it the end or damage, so a caller has to
// check the length of the list too.
std::vector<TReadRecord> Records(TBuffer& body)
{
    std::vector<TReadRecord> list;
    body.Seek(0);
    QodValue value;
    while (QodRead(body, value)) list.push_back({ value.name, value.type == TQodType::String ? value.text : "" });
    return list;
}

// kFirst opens a level under the record before it and kLast closes the current one. In the body
// below, "SMSServer" ends GSM and, GSM being the last child of Net, ends Net as well, so "Ress" is
// again a sibling of "System".
constexpr std::uint8_t kFirst = kQodFirstChild;
constexpr std::uint8_t kLast = kQodLastChild;

} // namespace

TEST(StructureConvert, AFileOfLongNamesIsWrittenInShortNamesAndTheUnitKeepsItsOwnNumbers)
{
    // The unit: short names, its own phone number, PIN and SMS server.
    TNodRootOwner unit = TNodRoot::Create(false);
    TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *unit);
    // The unit has only the short name, so the file's "PhoneNum" can match this value only after
    // it is converted to "Num".
    ASSERT_TRUE(TNod::Create(TNodVarString::StaticClass(), "Num", *system)->SetValueText("0611"));
    TNod* net = TNod::Create(TNodFolder::StaticClass(), "Net", *unit);
    TNod* gsm = TNod::Create(TNodFolder::StaticClass(), "GSM", *net);
    ASSERT_TRUE(TNod::Create(TNodVarString::StaticClass(), "CPIN", *gsm)->SetValueText("1234"));
    ASSERT_TRUE(TNod::Create(TNodVarString::StaticClass(), "ServSMS", *gsm)->SetValueText("+33600"));
    TNod* ress = TNod::Create(TNodFolder::StaticClass(), "Ress", *unit);
    TNod::Create(TNodFolder::StaticClass(), "M1", *ress)->As<TNodMajor>()->SetCode(771);
    const TUnitVocabulary window { true, unit.get() };

    // ConvertStructure changes the buffer it is given, so each call below gets a newly built body.
    const auto body = [] {
        auto b = std::make_unique<TBuffer>(256, 256);
        Record(*b, 0, "", 1);
        Record(*b, kFirst, "System", 2);
        Record(*b, kFirst, "PhoneNum", 7, "0999");
        Record(*b, kLast, "Identity", 7, "Site A");
        Record(*b, 0, "Net", 2);
        Record(*b, kFirst | kLast, "GSM", 2);
        Record(*b, kFirst, "CPIN", 7, "0000");
        Record(*b, kLast, "SMSServer", 7, "+33999");
        Record(*b, 0, "Ress", 2);
        Record(*b, kFirst | kLast, "M1", 771);
        Record(*b, kFirst, "Delay", 3, "");
        Record(*b, kLast, "Link", 48, ":System.PhoneNum");
        Record(*b, kLast, "Last", 2);
        return b;
    };

    auto replaced = body();
    ASSERT_TRUE(ConvertStructure(*replaced, TNameDirection::ToShort, TUnitValues::FromFile, window));
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (const TReadRecord& r : Records(*replaced)) {
        names.push_back(r.name);
        texts.push_back(r.text);
    }
    // The number and order of records do not change, which is what lets the checks below use fixed
    // indexes.
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "", "System", "Num", "Identity", "Net", "GSM", "CPIN", "ServSMS", "Ress", "M1", "TpInt", "Link", "Last" }));
    EXPECT_EQ(texts[2], "0999");
    EXPECT_EQ(texts[6], "0000");
    EXPECT_EQ(texts[11], ":System.Num") << "an alias's path is converted too";

    auto kept = body();
    // With KeepUnits the phone number, PIN and SMS server come from the unit, for example "0999"
    // becomes "0611", while the identity stays that of the file.
    ASSERT_TRUE(ConvertStructure(*kept, TNameDirection::ToShort, TUnitValues::KeepUnits, window));
    const std::vector<TReadRecord> records = Records(*kept);
    // Checked with ASSERT because the indexes that follow would read past the end of a shorter
    // list.
    ASSERT_EQ(records.size(), 13u);
    EXPECT_EQ(records[2].name, "Num");
    EXPECT_EQ(records[2].text, "0611");
    EXPECT_EQ(records[6].text, "1234");
    EXPECT_EQ(records[7].name, "ServSMS");
    EXPECT_EQ(records[7].text, "+33600");
    EXPECT_EQ(records[3].text, "Site A");

    // Equal vocabularies convert nothing; the unit's values are still kept when asked.
    auto same = body();
    ASSERT_TRUE(ConvertStructure(*same, std::nullopt, TUnitValues::FromFile, window));
    EXPECT_EQ(Records(*same)[2].name, "PhoneNum");
}

TEST(StructureConvert, ADamagedBodyIsRefusedWithoutAHang)
{
    TNodRootOwner unit = TNodRoot::Create(false);
    const TUnitVocabulary window { true, unit.get() };
    auto orphan = std::make_unique<TBuffer>(64, 64);
    Record(*orphan, 0, "", 1);
    Record(*orphan, 0, "Sibling", 2); // a second record at the root's level
    EXPECT_FALSE(ConvertStructure(*orphan, TNameDirection::ToShort, TUnitValues::FromFile, window));
    // The fixed seed repeats the same bytes on each run, so a failing round can be reproduced.
    std::mt19937 random(106);
    for (int round = 0; round < 2000; ++round) {
        auto bytes = std::make_unique<TBuffer>(64, 64);
        // Lengths run from 0 to 119, which covers an empty body and bodies larger than the 64
        // given to the buffer.
        const int n = static_cast<int>(random() % 120);
        for (int i = 0; i < n; ++i) bytes->AddByte(static_cast<std::uint8_t>(random()));
        (void)ConvertStructure(*bytes, TNameDirection::ToLong, TUnitValues::KeepUnits, window);
    }
}
