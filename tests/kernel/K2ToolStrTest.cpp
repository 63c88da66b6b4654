/*
 * Checks the kernel's string and memory helpers at their limits. Texts are plain byte strings that
 * stop growing at 255 characters, and a paths helper stops sooner; overflow is dropped without an
 * error. Fields and words count from 1, and reading one that does not exist gives empty text.
 * Three-way comparisons answer 0 for equal, 1 for greater and 2 for less, and the record sort
 * expects the same codes from its callback. The tests share no state, so their order does not
 * matter.
 */
#include "kernel/K2ToolStr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ShortStringTest, BuildingStopsAt255)
{
    std::string text(200, 'a');
    // Only 55 of the 100 characters fit after the first 200; the rest are dropped.
    StrAppend(text, std::string(100, 'b'));
    EXPECT_EQ(text.size(), 255u);
    StrAddChar(text, 'c');
    EXPECT_EQ(text.size(), 255u);
    std::string number = "n=";
    StrAppendInt(number, -12);
    StrAppendTab(number, "x");
    EXPECT_EQ(number, "n=-12\tx");
    EXPECT_EQ(StrOfChar(300, '-').size(), 255u);
    EXPECT_EQ(StrFromMem("abc", 2), "ab");
    EXPECT_EQ(StrFromMem(nullptr, 2), "");
    EXPECT_EQ(StrFromMem("abc", -1), "");
    char pchar[4];
    // The size counts the closing zero, so four bytes hold three characters.
    StrToPChar("hello", pchar, sizeof pchar);
    EXPECT_STREQ(pchar, "hel");
    EXPECT_EQ(PCharToStr(pchar), "hel");
    EXPECT_EQ(PCharToStr(nullptr), "");
    EXPECT_EQ(StrCut(std::string(300, 'z')).size(), 255u);
    EXPECT_EQ(StrCut("abcdef", 3), "abc");
}

TEST(ShortStringTest, FieldsWithEmptyFields)
{
    EXPECT_EQ(StrExtractField("a||c", 1, '|'), "a");
    // An empty field and a missing one both read as "", so only StrFieldCount tells them apart.
    EXPECT_EQ(StrExtractField("a||c", 2, '|'), "");
    EXPECT_EQ(StrExtractField("a||c", 3, '|'), "c");
    EXPECT_EQ(StrExtractField("a||c", 4, '|'), "");
    EXPECT_EQ(StrExtractField("a||c", 0, '|'), "");
    EXPECT_EQ(StrFieldCount("a||c", '|'), 3);
    EXPECT_EQ(StrFieldCount("", '|'), 1);
    EXPECT_EQ(StrFieldsFrom("a|b|c", 2, '|'), "b|c");
    // Starting from field 1 gives nothing, not the whole text; StrFieldsTo, by contrast, returns
    // the whole text for 0 or a number past the end.
    EXPECT_EQ(StrFieldsFrom("a|b|c", 1, '|'), "");
    EXPECT_EQ(StrFieldsFrom("a|b|", 3, '|'), ""); // field 3 would begin after the last character
    EXPECT_EQ(StrFieldsFrom("a|b", 4, '|'), "");
    EXPECT_EQ(StrFieldsTo("a|b|c", 2, '|'), "a|b");
    EXPECT_EQ(StrFieldsTo("a|b|c", 0, '|'), "a|b|c");
    EXPECT_EQ(StrFieldsTo("a|b|c", 5, '|'), "a|b|c");
    // The value 500 is limited to the range 0 to 100.
    EXPECT_EQ(StrFieldInt("1|500|x", 2, 0, 100), 100);
    EXPECT_TRUE(StrFieldBool("0|True", 2));
    EXPECT_EQ(StrFieldStr("a|longer", 2, 3), "lon");
    EXPECT_EQ(StrBeforeChar("key=value=x", '='), "key");
    EXPECT_EQ(StrBeforeChar("novalue", '='), "novalue");
    EXPECT_EQ(StrAfterChar("key=value=x", '='), "value=x");
    EXPECT_EQ(StrAfterChar("novalue", '='), "");
}

TEST(ShortStringTest, SetField)
{
    struct TCase {
        const char* text;
        int n;
        const char* value;
        const char* result;
    };
    // Missing separators are added: field 5 of "a|b" needs three more, even for an empty value.
    // Empty text is the exception, where field 2 becomes just "x" with no separator before it.
    for (const TCase& c : { TCase { "a", 3, "x", "a||x" }, TCase { "a|b|c", 2, "x", "a|x|c" },
             TCase { "a|b|c", 1, "x", "x|b|c" }, TCase { "a|b|c", 3, "x", "a|b|x" }, TCase { "a|b|c", 0, "x", "a|b|c" },
             TCase { "", 2, "x", "x" }, TCase { "a|b", 5, "", "a|b|||" } })
        EXPECT_EQ(StrSetField(c.text, c.n, '|', c.value), c.result) << c.text << " field " << c.n;
    EXPECT_EQ(StrSetField(std::string(250, 'a'), 2, '|', std::string(20, 'b')).size(), 255u);
}

TEST(ShortStringTest, SuffixFieldsAndWords)
{
    // The suffix goes in before each separator, so the last field, or a text without separators,
    // gets none.
    EXPECT_EQ(StrSuffixFields("a|b|c", "px", '|'), "apx|bpx|c");
    EXPECT_EQ(StrSuffixFields("a", "px", '|'), "a");
    EXPECT_EQ(StrSuffixFields(std::string(250, 'a') + "|b", "px", '|').size(), 254u);
    // Here the result would be 251 + 2 + 2 = 255 characters, yet the text comes back unchanged,
    // not cut; 254 is the longest result shown to be accepted.
    EXPECT_EQ(StrSuffixFields(std::string(251, 'a') + "|b", "px", '|'), std::string(251, 'a') + "|b");
    EXPECT_EQ(StrExtractWord("  ab\tcd", 2), "cd");
    EXPECT_EQ(StrExtractWord("  ab\tcd", 1), "ab");
    EXPECT_EQ(StrExtractWord("  ab\tcd", 3), "");
    EXPECT_EQ(StrExtractWord("ab", 0), "");
}

TEST(ShortStringTest, TrimPadAndFilter)
{
    // Trimming removes blanks but not tabs, so it stops at the tab near the end.
    EXPECT_EQ(StrTrim("  a b \t "), "a b \t");
    EXPECT_EQ(StrTrimLeft("  a "), "a ");
    EXPECT_EQ(StrTrimRight("  a "), "  a");
    EXPECT_EQ(StrCollapseBlanks("  a   b  c "), "a b c");
    EXPECT_EQ(StrLeft("abc", 10), "abc");
    // The three dots count towards the limit: 8 leaves five letters. A limit below three still
    // gives all three dots.
    EXPECT_EQ(StrEllipsis("abcdefghij", 8), "abcde...");
    EXPECT_EQ(StrEllipsis("abcdefghij", 10), "abcdefghij");
    EXPECT_EQ(StrEllipsis("abcdefghij", 2), "...");
    EXPECT_EQ(StrPadRight("ab", 4), "ab  ");
    EXPECT_EQ(StrPadRight("abcdef", 4), "abcd");
    EXPECT_EQ(StrPadLeft("ab", 4), "  ab");
    // Padding on the left still cuts an overlong text on its right, as StrPadRight does.
    EXPECT_EQ(StrPadLeft("abcdef", 4), "abcd");
    EXPECT_EQ(StrRemoveChar("a-b-c", '-'), "abc");
    EXPECT_EQ(StrDeleteChar("a-b-c", 'b'), "a--c");
    EXPECT_EQ(StrReplaceChar("a.b.c", '.', '~'), "a~b~c");
    EXPECT_EQ(StrRemoveCtrl("a\r\nb\x1F"), "ab");
    EXPECT_EQ(StrReplaceCtrl("a\r\nb", ' '), "a  b");
    EXPECT_EQ(StrKeepNumeric("x-12,5.3 kW+"), "-12,53+");
    // The outer blanks go first, which leaves the dot last; a final dot becomes an underscore
    // while the inner one stays.
    EXPECT_EQ(StrToFileName(" a:b?.txt. "), "a_b_.txt_");
    EXPECT_EQ(StrToFileName("x\"*/<>\\|\x7F\xE9"), "x_________");
}

TEST(ShortStringTest, RemoveAccents)
{
    EXPECT_EQ(StrRemoveAccents("\xE9t\xE9"), "ete");
    EXPECT_EQ(StrRemoveAccents("\xC0\xC7\xD1\xDD\xFF\x8A\x8E\x9F"), "ACNYySZY");
    // Characters with no single base letter become one blank each, so the length is kept.
    EXPECT_EQ(StrRemoveAccents("\xC6\xD7\xD8\xDE\xDF\xE6\xF0\xF7\xF8\xFE\x80"), std::string(11, ' '));
    EXPECT_EQ(StrRemoveAccents("plain"), "plain");
}

TEST(ShortStringTest, CaseAndCompare)
{
    // Only ASCII letters change case; the accented byte E9 stays as it is.
    EXPECT_EQ(StrUpper("ab\xE9z"), "AB\xE9Z");
    EXPECT_EQ(StrLower("AB\xC9Z"), "ab\xC9z");
    EXPECT_EQ(UpCaseChar('q'), 'Q');
    EXPECT_TRUE(StrSameText("Node", "nODE"));
    EXPECT_FALSE(StrSameText("Node", "Nodes"));
    EXPECT_TRUE(StrSameTextPadded("ab", "AB  "));
    EXPECT_FALSE(StrSameTextPadded("ab", "AB c"));
    EXPECT_TRUE(StrContainsText("LIB", "/web/lib?x"));
    EXPECT_FALSE(StrContainsText("", "abc"));
    EXPECT_TRUE(StrHasLetter("192.168.0.a"));
    EXPECT_FALSE(StrHasLetter("192.168.0.1"));
    struct TCase {
        const char* a;
        const char* b;
        int exact;
        int ignoringCase;
    };
    // The E9 case needs bytes compared as unsigned: as a signed char it would sort before "z" and
    // give 2.
    for (const TCase& c : { TCase { "ab", "abc", 2, 2 }, TCase { "ABC", "abd", 2, 2 }, TCase { "abc", "ABC", 1, 0 },
             TCase { "b", "abc", 1, 1 }, TCase { "", "", 0, 0 }, TCase { "\xE9", "z", 1, 1 } }) {
        EXPECT_EQ(StrCompare(c.a, c.b), c.exact) << c.a << " " << c.b;
        EXPECT_EQ(StrCompareText(c.a, c.b), c.ignoringCase) << c.a << " " << c.b;
    }
}

TEST(ShortStringTest, ExpandParams)
{
    TStrParams params;
    // Index 0 holds the value of ^1, so index 8 holds that of ^9.
    params[0] = "OK";
    params[8] = "nine";
    EXPECT_EQ(StrExpandParams("^1^R^x", params), "OK\r^x");
    // Control letters work in either case, an unset parameter expands to nothing, and a lone caret
    // at the end disappears.
    EXPECT_EQ(StrExpandParams("^9^l^T^2end^", params), "nine\n\tend");
    StrParamsClear(params);
    EXPECT_EQ(StrExpandParams("[^1]", params), "[]");
    params[0] = std::string(200, 'p');
    EXPECT_EQ(StrExpandParams("^1^1^1", params).size(), 255u);
}

TEST(ShortStringTest, UrlAndTreePaths)
{
    struct TCase {
        const char* url;
        const char* path;
    };
    // Scheme, host and query are dropped. Slashes become dots, so a dot inside a name has to
    // become "~" to stay distinct; PathToUrl turns it back.
    for (const TCase& c : { TCase { "http://host:80/WEB/x.y?a=1", ":WEB.x~y" }, TCase { "/WEB/LIB?x=1", ":WEB.LIB" },
             TCase { "/WEB/LIB/", ":WEB.LIB" }, TCase { "host/Net/COM", ":Net.COM" }, TCase { "", "" },
             TCase { "/a b/c%d", ":a_b.cd" } })
        EXPECT_EQ(StrUrlToPath(c.url), c.path) << c.url;
    EXPECT_EQ(StrUrlToPath("/" + std::string(200, 'a')).size(), 127u);
    EXPECT_EQ(PathToUrl(":WEB.x~y"), "/WEB/x.y");
    EXPECT_EQ(StrToNodeName("my.node 1"), "my~node_1");
    EXPECT_EQ(StrToNodeName("9abc"), "abc");
    EXPECT_EQ(StrToNodeName("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrs");
    EXPECT_EQ(StrToNodeName(""), "");
}

TEST(ShortStringTest, MemoryHelpersAndRecordSort)
{
    struct TRecord {
        int key;
        char tag;
    };
    std::vector<TRecord> records { { 9, 'x' }, { 3, 'a' }, { 7, 'b' }, { 1, 'c' }, { 5, 'd' }, { 0, 'y' } };
    // The callback receives record indexes, not addresses, and captures nothing, so it reaches the
    // records through a static pointer. That pointer is set again on each run because the vector
    // is local.
    static TRecord* base = nullptr;
    base = records.data();
    const auto compare = [](std::size_t a, std::size_t b, std::intptr_t) {
        return base[a].key == base[b].key ? 0 : (base[a].key > base[b].key ? 1 : 2);
    };
    TRecord temporary {};
    // Records 1 to 4 only: the first and last stay where they are.
    MemHeapSort(compare, records.data(), &temporary, sizeof(TRecord), 1, 4, 0, TSortOrder::Ascending);
    std::string tags;
    for (const TRecord& record : records) tags += record.tag;
    EXPECT_EQ(tags, "xcadby");
    // The two numbers before the context value are the first index and the count, not the last
    // index.
    MemHeapSort(compare, records.data(), &temporary, sizeof(TRecord), 0, 6, 0, TSortOrder::Descending);
    tags.clear();
    for (const TRecord& record : records) tags += record.tag;
    EXPECT_EQ(tags, "xbdacy");
    // A null comparison must be tolerated; the call passes by returning.
    MemHeapSort(nullptr, records.data(), &temporary, sizeof(TRecord), 0, 6, 0, TSortOrder::Ascending);
    char bytes[4] = { 1, 2, 3, 4 };
    MemZero(bytes, 2);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_TRUE(MemEqual("abc", "abd", 2));
    EXPECT_FALSE(MemEqual("abc", "abd", 3));
    EXPECT_TRUE(MemEqual(nullptr, nullptr, 0));
}

} // namespace
