// The key box: codes, statuses and rights as texts, the 212-byte saved record, the uses of a badge, the text
// export and import, and the "EKey" folder's KeyExport property.

#include "access/Srv_EKey.h"
#include "entries/FuzzEKey.h"
#include "entries/FuzzSeeds.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "support/FakeClock.h"
#include "web/Srv_User.h"

#include <gtest/gtest.h>

namespace {

// The shared setting of the box tests: two plain nodes stand as possible key owners, because a key
// cannot be added without one. The box is declared last and so destroyed first, while the owners
// its keys point to still exist.
class EKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        root = TNodRoot::Create(false);
        reader = TNod::Create(TNod::StaticClass(), "Reader", *root);
        user = TNod::Create(TNod::StaticClass(), "Gus", *root);
    }
    // Replaces the content instead of adding to it, so one buffer can serve several imports in a
    // test.
    static void Fill(TBuffer& buffer, std::string_view text)
    {
        buffer.Clear();
        buffer.AddStr(text);
    }
    // Eleven tab-separated columns closed by CR LF. The two literals join into one, so "KeyUseLim"
    // and "it" make a single column name.
    static constexpr std::string_view kHeader = "Code\tLegend\tGroup\tGMTBirthTime\tGMTDeadTime\tKeyUseCount\tKeyUseLim"
                                                "it\tKeyStatus\tKeyKind\tKeyApplic\tKeyOwner\r\n";

    TFakeClock clock;
    TNodRootOwner root;
    TNod* reader = nullptr;
    TNod* user = nullptr;
    // Eight slots, few enough for a test to fill the box and see the ninth key refused.
    TEKeyBox box { 8 };
};

} // namespace

// The conversions between stored values and texts, which need no box. Input that cannot be
// understood is dropped or falls back to the least permission.
TEST(EKeyTexts, CodesStatusesAndRights)
{
    // Blanks, control characters and bytes above ASCII go, and letters become capitals. The
    // forty-digit code is cut to 31 characters, which with a length byte fill the 32 bytes before
    // the label in the saved record.
    struct {
        const char* in;
        const char* clean;
    } codes[] = { { "ab 12", "AB12" }, { "\x01z\x7F\xE9y", "ZY" }, { "", "" },
        { "0123456789012345678901234567890123456789", "0123456789012345678901234567890" } };
    for (const auto& c : codes) EXPECT_EQ(KeyCodeClean(c.in), c.clean) << c.in;
    EXPECT_EQ(KeyStatusFromText("enabled"), TKeyStatus::Enabled);
    EXPECT_EQ(KeyStatusFromText("New"), TKeyStatus::New);
    // One letter is enough to name a status, in either case. Empty or unknown text gives Disabled,
    // so a badly written line does not enable a key.
    EXPECT_EQ(KeyStatusFromText("o"), TKeyStatus::Obsolete);
    EXPECT_EQ(KeyStatusFromText(""), TKeyStatus::Disabled);
    EXPECT_EQ(KeyStatusFromText("Zzz"), TKeyStatus::Disabled);
    EXPECT_EQ(KeyStatusName(7), "?");
    // Each right has its fixed place and letter: a capital when held, a small letter when missing.
    EXPECT_EQ(KeyRightsText(0), "dkcaz");
    EXPECT_EQ(KeyRightsText(TKeyRight::All), "DKCAZ");
    EXPECT_EQ(KeyRightsText(TKeyRight::Passing | TKeyRight::Zone), "dkcAZ");
    EXPECT_EQ(KeyRightsFromText("dkcAZ"), TKeyRight::Passing | TKeyRight::Zone);
    // Reading back goes by the letters and not their places: "xZ-D" grants Z and D, and the other
    // characters are passed over. Small letters grant nothing.
    EXPECT_EQ(KeyRightsFromText("xZ-D"), TKeyRight::Zone | TKeyRight::Duplicate);
    EXPECT_EQ(KeyRightsFromMask(0xFFFFFFFF), TKeyRight::All);
    // Order, repeated ids and reversed bounds make no difference: "4-2" is read as 2 to 4.
    EXPECT_EQ(KeyGroupsFromRanges("2-4;7;"), KeyGroupsFromRanges("7;4-2;3;2-4;"));
    TAttribSet groups {};
    for (int id : { 2, 3, 4, 7, 999 }) (void)AttribSetPut(groups, id, true);
    EXPECT_EQ(KeyGroupRanges(groups, 1000), "2-4;7;999;");
    // Ids end at 999: "990-5000" is cut to 990-999, while "x", "1000" and "-3" add nothing. The
    // ranges come out in rising order, whatever the order read.
    EXPECT_EQ(KeyGroupRanges(KeyGroupsFromRanges("990-5000;x;1000;-3;5"), 1000), "5;990-999;");
}

// Pins the byte layout, since records already saved must stay readable: a field moved or a status
// renumbered would fail here.
TEST_F(EKey, TheSavedRecordIsTwoHundredTwelveBytesAtTheirOffsets)
{
    TEKeyRecord key;
    key.Code = "12AB";
    key.Label = "Gate";
    (void)AttribSetPut(key.Group, 9, true);
    key.GMTBirthTime = 0x01020304;
    key.GMTDeadTime = 5;
    key.KeyUseCount = 6;
    key.KeyUseLimit = 7;
    key.KeyStatus = TKeyStatus::Enabled;
    key.KeyApplic = TKeyRight::Passing;
    const std::string bytes = KeyRecordEncode(key);
    ASSERT_EQ(bytes.size(), 212u);
    // A length byte, then the characters. The literal is split because a hex escape takes all the
    // hex digits that follow, and "12AB" would be swallowed by it.
    EXPECT_EQ(bytes.substr(0, 5),
        std::string("\x04"
                    "12AB"));
    EXPECT_EQ(bytes.substr(32, 5),
        std::string("\x04"
                    "Gate"));
    // Groups start at byte 64: 9 / 8 = 1 gives the byte, 9 % 8 = 1 the bit, hence the value 2.
    EXPECT_EQ(bytes[64 + 1], '\x02') << "group 9: bit 1 of byte 1";
    EXPECT_EQ(bytes.substr(192, 4), std::string("\x04\x03\x02\x01")) << "little-endian";
    EXPECT_EQ(bytes[208], 2);
    EXPECT_EQ(bytes[210], 8);
    EXPECT_EQ(bytes[211], 0);
    TEKeyRecord back;
    ASSERT_TRUE(KeyRecordDecode(bytes, back));
    // Encoding the decoded record again compares all the saved fields at once. One byte less than
    // a full record is refused.
    EXPECT_EQ(KeyRecordEncode(back), bytes);
    EXPECT_FALSE(KeyRecordDecode(bytes.substr(0, 211), back));
}

// An owner's image is two leading bytes followed by its records, and loading it must not disturb
// the keys of other owners.
TEST_F(EKey, OwnersSaveAndLoadTheirKeysAndAnotherVersionLoadsNothing)
{
    TEKeyRecord* gate = box.AddKey("gate1", user);
    ASSERT_NE(gate, nullptr);
    gate->KeyStatus = TKeyStatus::Enabled;
    (void)box.AddKey("READER1", reader);
    (void)box.AddKey("gate2", user);
    TBuffer image;
    ASSERT_TRUE(box.SaveOwnerKeys(user, &image));
    // Only the two keys of this user are saved, 2 + 424 = 426 bytes; the reader's key stays out.
    EXPECT_EQ(image.Size(), 2u + 2 * 212u);

    TEKeyBox other(8);
    (void)other.AddKey("GATE2", reader); // the code is another owner's there
    // False does not mean that nothing was loaded: "GATE1" is in the box, and only the clashing
    // "GATE2" was left out.
    EXPECT_FALSE(other.LoadOwnerKeys(user, &image)) << "a record skipped";
    EXPECT_EQ(other.Count(), 2);
    ASSERT_NE(other.KeyByIndex(other.FindKey("GATE1")), nullptr);
    EXPECT_EQ(other.KeyByIndex(other.FindKey("GATE1"))->KeyStatus, TKeyStatus::Enabled);
    EXPECT_EQ(other.KeyByIndex(other.FindKey("GATE2"))->KeyOwner, reader) << "never taken from its owner";

    std::string wrong = image.ToString();
    // Changes the leading bytes alone. The records behind them are still whole, yet none may be
    // loaded.
    wrong[0] = 1;
    TBuffer versioned;
    versioned.AddStr(wrong);
    TEKeyBox fresh(8);
    EXPECT_FALSE(fresh.LoadOwnerKeys(user, &versioned));
    EXPECT_EQ(fresh.Count(), 0);
    TBuffer empty;
    // An empty image is no failure, unlike one with the wrong leading bytes.
    EXPECT_TRUE(fresh.LoadOwnerKeys(user, &empty));
}

TEST_F(EKey, CodesAreUniqueAndDeletedCodesComeBack)
{
    ASSERT_NE(box.FindOrAddKey("A1", user), nullptr);
    // Slots count from 1, which leaves 0 free as the "not found" answer of FindKey.
    EXPECT_EQ(box.FindOrAddKey("a1", user), box.KeyByIndex(1)) << "the same owner finds its key";
    EXPECT_EQ(box.FindOrAddKey("A1", reader), nullptr) << "a code of another owner is refused";
    EXPECT_EQ(box.AddKey("B", nullptr), nullptr);
    ASSERT_TRUE(box.DeleteKey(1));
    EXPECT_EQ(box.FindKey("A1"), 0);
    EXPECT_FALSE(box.DeleteKey(1));
    // Eight more keys fit only if the slot freed by "A1" is used again.
    for (int i = 0; i < 8; ++i) EXPECT_NE(box.AddKey("K" + std::to_string(i), user), nullptr);
    EXPECT_EQ(box.AddKey("FULL", user), nullptr) << "a full box";
    EXPECT_EQ(box.Count(), 8);
    EXPECT_TRUE(box.DeleteOwnerKeys(user));
    EXPECT_EQ(box.Count(), 0);
    // Deleting the last keys brings the high mark back down too, not just the count.
    EXPECT_EQ(box.HighMark(), 0);
}

// UseKey both answers whether the key may be used and records the use, so the order of the calls
// matters here.
TEST_F(EKey, UsesCountUntilTheLimitOrTheEndOfValidity)
{
    TEKeyRecord* key = box.AddKey("K", user);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(box.UseKey(*key)) << "a disabled key";
    EXPECT_EQ(key->KeyUseCount, 0u);
    key->KeyStatus = TKeyStatus::Enabled;
    key->KeyUseLimit = 3;
    // With 2 uses of 3 made, this call brings the count to 3, answers true and makes the key
    // obsolete at once. The next call is refused and leaves the count at 3.
    key->KeyUseCount = 2;
    EXPECT_TRUE(box.UseKey(*key)) << "the last use counts";
    EXPECT_EQ(key->KeyStatus, TKeyStatus::Obsolete);
    EXPECT_FALSE(box.UseKey(*key));
    EXPECT_EQ(key->KeyUseCount, 3u);

    TEKeyRecord* timed = box.AddKey("T", user);
    timed->KeyStatus = TKeyStatus::Enabled;
    // A start 60 seconds ahead refuses the key without touching its status, so it can still become
    // valid later.
    timed->GMTBirthTime = Now() + 60;
    EXPECT_FALSE(box.UseKey(*timed)) << "not valid yet";
    EXPECT_EQ(timed->KeyStatus, TKeyStatus::Enabled);
    timed->GMTBirthTime = 0;
    timed->GMTDeadTime = Now() + 10;
    EXPECT_TRUE(box.UseKey(*timed));
    // The clock counts milliseconds: 11 seconds pass the end set 10 seconds ahead. Time alone
    // changes no status; it is UseKey that notices.
    clock.Advance(11'000);
    EXPECT_EQ(timed->KeyStatus, TKeyStatus::Enabled) << "obsolete on its next presentation, not before";
    EXPECT_FALSE(box.UseKey(*timed));
    EXPECT_EQ(timed->KeyStatus, TKeyStatus::Obsolete);
}

TEST_F(EKey, TheTextExportAndImport)
{
    TBuffer out;
    ASSERT_TRUE(box.ExportText(nullptr, out));
    EXPECT_EQ(out.View(), kHeader) << "an empty box: the header alone";

    TBuffer in;
    Fill(in,
        std::string(kHeader)
            + "[12ab]\tGate\t1-3;7;\t20260101000000\t20301231235959\t2\t3\tEnabled\tStandard\tdkcAZ\tAdmin\r\n"
              "[ x y ]\t\t\t\t\t\t\tnew\t\tDK\t\r\n"
              "[NOBODY]\tSkipped\r\n"
              "[LAST]\tno CR");
    // The answer tells that lines were read, not that keys were made.
    EXPECT_TRUE(box.ImportText(nullptr, in)) << "lines were read";
    EXPECT_EQ(box.Count(), 0) << "no owner: unknown codes skipped";
    Fill(in,
        std::string(kHeader)
            + "[12ab]\tGate\t1-3;7;\t20260101000000\t20301231235959\t2\t3\tEnabled\tStandard\tdkcAZ\tAdmin\r\n"
              "[ x y ]\t\t\t\t\t\t\tnew\t\tDK\t\r\n"
              "[LAST]\tno CR");
    EXPECT_TRUE(box.ImportText(user, in));
    // "[LAST]" ends without a CR and is left out, so only the two complete lines make keys.
    EXPECT_EQ(box.Count(), 2) << "a last line without CR is not read";
    const TEKeyRecord* gate = box.KeyByIndex(box.FindKey("12AB"));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->Label, "Gate");
    EXPECT_EQ(KeyGroupRanges(gate->Group, 1000), "1-3;7;");
    EXPECT_EQ(gate->GMTBirthTime, TextToSeconds("20260101000000", kDateCompactLong));
    EXPECT_EQ(gate->KeyUseCount, 2u);
    EXPECT_EQ(gate->KeyUseLimit, 3u);
    EXPECT_EQ(gate->KeyStatus, TKeyStatus::Enabled);
    EXPECT_EQ(gate->KeyApplic, TKeyRight::Passing | TKeyRight::Zone);
    ASSERT_NE(box.KeyByIndex(box.FindKey("XY")), nullptr) << "lower case and a blank between the brackets";
    EXPECT_EQ(box.KeyByIndex(box.FindKey("XY"))->KeyStatus, TKeyStatus::New);

    // The export gives the same keys back to another box.
    ASSERT_TRUE(box.ExportText(user, out));
    // The line was imported with "Admin" as its owner, but the key belongs to the owner passed to
    // ImportText, and that caption is the one exported.
    EXPECT_NE(out.View().find("[12AB]\tGate\t1-3;7;\t20260101000000\t20301231235959\t2\t3\tEnabled\tStandard\tdkcAZ\t"
                  + user->GetCaption() + "\r\n"),
        std::string_view::npos)
        << out.View();
    TEKeyBox copy(8);
    TBuffer again;
    Fill(again, out.View());
    ASSERT_TRUE(copy.ImportText(user, again));
    TBuffer second;
    ASSERT_TRUE(copy.ExportText(user, second));
    // Equal texts also show that ExportText replaces the buffer's content: "out" already held a
    // header from the first export.
    EXPECT_EQ(second.View(), out.View());

    TBuffer clear;
    Fill(clear, std::string(kHeader) + "[clear]\r\n");
    // No owner is needed for this command, and it removes keys whoever owns them.
    EXPECT_TRUE(box.ImportText(nullptr, clear));
    EXPECT_EQ(box.Count(), 0) << "\"[CLEAR]\" in any case empties the box";
}

// No expectation is written here: the two fuzz entries, one for import texts and one for saved
// records, hold the checks.
TEST(EKeyFuzz, RandomTextsAndRecordsNeverBreakTheBox)
{
    FuzzRandomRounds(FuzzEKeyImport, FuzzSeeds("fuzz_ekey_import"), 20261217, 300);
    FuzzRandomRounds(FuzzEKeyRecord, FuzzSeeds("fuzz_ekey_record"), 20261218, 300);
}
