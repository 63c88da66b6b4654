// The function table: lookup by name within categories, entries as users see them, the executor on every
// number, and the help tree of functions.

#include "eval/FuncTestSupport.h"
#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace functest;

namespace {

// Checks the table that ties each function number to its name, category, signature and group, from
// both directions: names looked up to numbers, and numbers read back as entries. The executor is
// then run by number over a hand-built argument stack, and the argument reader is stepped item by
// item. The last tests fill the help tree from the same table and read its captions back. Group
// captions follow the global language, so the tests that depend on it set it first and restore it
// at the end. The helper here makes a mask of a single category, for lookups and trees limited to
// it.
constexpr TEvalCategories Only(std::uint8_t category) { return EvalCategoryBit(category); }

TEST(FuncTableTest, LookupIgnoresCaseWithinTheCategories)
{
    struct TCase {
        const char* name;
        TEvalCategories categories;
        int expected;
    };
    // A result of 0 means not found. The same name is tried under several masks because a match
    // needs both the name and an admitted category: OnClick is 6 for synoptics but 0 for formulas.
    // 'StrCop' and 'StrCopyX' make sure that neither a beginning of a name nor a longer one
    // matches, and the two 'Max' rows that a mask without its category finds nothing.
    const TCase cases[] = {
        { "StrCopy", kEvalFormulaCategories, 36 },
        { "strcopy", kEvalCellCategories, 36 },
        { "STRCOPY", kEvalFormulaCategories, 36 },
        { "OnInit", kEvalCellCategories, 1 },
        { "OnClick", kEvalFormulaCategories, 0 }, // synoptic events only
        { "OnClick", kEvalSynopticCategories, 6 },
        { "BLOB", kEvalCellCategories, 0 }, // acting functions are not for table cells
        { "BLOB", kEvalFormulaCategories, 52 },
        { "ClockSet", kEvalCellCategories, 0 },
        { "ClockSet", kEvalFormulaCategories, 124 },
        { "SessStop", kEvalFormulaCategories, 0 },
        { "SessStop", kEvalSynopticCategories, 233 },
        { "RxLine", kEvalFormulaCategories, 0 },
        { "RxLine", kEvalLineCategories, 247 },
        { "Select", kEvalLineCategories, 255 },
        { "StrCop", kAllCategories, 0 },
        { "StrCopyX", kAllCategories, 0 },
        { "", kAllCategories, 0 },
        { "Max", 0, 0 },
        { "Max", Only(7), 0 },
    };
    // The cast prints the mask as a number, whatever integer type it has.
    for (const TCase& c : cases)
        EXPECT_EQ(EvalFindFunction(c.name, c.categories), c.expected) << c.name << " in " << int(c.categories);
}

TEST(FuncTableTest, EveryNameFindsItsOwnNumber)
{
    for (int number = 1; number <= kEvalFunctionCount; ++number) {
        const std::string_view name = EvalFunctionName(number);
        // An ASSERT, since the checks below mean nothing for an entry without a name.
        ASSERT_FALSE(name.empty()) << number;
        EXPECT_LE(name.size(), 23U);
        EXPECT_LE(EvalFunctionSignature(number).size(), 127U);
        // The search is limited to the entry's own category, so this also ties the stored category
        // to the lookup. A name that occurred twice in one category would fail here for one of its
        // two numbers.
        EXPECT_EQ(EvalFindFunction(name, Only(EvalFunctionContext(number))), number) << name;
    }
    // The numbers just outside the table give an empty name; 0 is also what the lookup answers for
    // an unknown name.
    EXPECT_TRUE(EvalFunctionName(0).empty());
    EXPECT_TRUE(EvalFunctionName(256).empty());
}

TEST(FuncTableTest, EntriesAsUsersSeeThem)
{
    struct TRow {
        int number;
        const char* name;
        int context;
        const char* signature;
        const char* group;
    };
    // Signatures are compared character for character, with their quotes, brackets and '~~',
    // because they are shown as they stand in the help tree.
    const TRow rows[] = {
        { 1, "OnInit", 2, "", "OnEvent" },
        { 6, "OnClick", 3, "", "OnEvent" },
        { 13, "String", 2, "Value", "Conversion" },
        { 23, "BXOr", 2, "Integer1;Integer2~~IntegerX", "Digital" },
        { 31, "RoundHalfUp", 2, "Value[;Decimal]", "Analogic" },
        { 35, "StrPos", 2, "SubString\";String", "String" },
        { 46, "StrDeleteChar", 2, "String\"[;Left[;Body[;Right[;Char]]]]", "String" },
        { 51, "Intl", 2, "\"Fra|Eng|Deu|Ita|Span|Pol\"", "String" },
        { 72, "BLOBTestCRC", 1, "[CRC]", "Blob" },
        { 81, "CELLWrite", 1, "X;Y;Value", "Table" },
        { 87, "WEBFileFolderRename", 1, "\"ObjectDir\";\"OldName\";\"NewName\"", "WEB" },
        { 105, "Hypot", 2, "ValueX;ValueY", "Trigonometry" },
        { 106, "Log", 2, "Value[;Base]", "Logarithmic" },
        { 132, "QorTimeOfDateTime", 2, "\"DD/MM/YYYY HH:MM:SS\"", "Date" },
        { 153, "Value", 2, "\"Object\"", "Object" },
        { 160, "SETCountObject", 1, "", "Set" },
        { 161, "RessStatus", 2, "\"Object\"", "Ressource" },
        { 184, "QODPublic", 1, "\"ObjectSrc\";#True|#False[;#True]", "QOD" },
        { 179, "EventKillJointFile", 1, "EventID", "Event" },
        { 193, "WinExecute", 1, "\"ExeName\";Arguments", "File" },
        { 208, "TraceBoolean", 2, "\"TraceName\";Value[;QorTime])", "Historical" },
        { 232, "SQLError", 2, "", "SQL" },
        { 239, "SessVarClear", 3, "[\"Label\"]", "Session" },
        { 253, "TxLine", 4, "String", "Communication" },
        { 255, "Select", 2, "Index;Arg0;Arg1~~ArgX", "Others" },
    };
    const int before = IntlLanguage();
    // The group captions in the rows are the English ones, so the language must be set before the
    // loop.
    IntlSetLanguage(kLanguageEnglish);
    for (const TRow& r : rows) {
        EXPECT_EQ(EvalFunctionName(r.number), r.name) << r.number;
        EXPECT_EQ(EvalFunctionContext(r.number), r.context) << r.name;
        EXPECT_EQ(EvalFunctionSignature(r.number), r.signature) << r.name;
        EXPECT_EQ(EvalFunctionGroupCaption(r.number), r.group) << r.name;
    }
    IntlSetLanguage(before);
}

TEST(FuncTableTest, EveryNumberAnswersAnItemWhateverItsArguments)
{
    // Every function, with no argument and with random ones, outside scripts and without a context node:
    // the result is an item of a known kind, never a crash (the sanitizers watch the reads). The groups
    // not built yet answer the error item.
    std::mt19937 random(5);
    // Zero, one draw in five, gives a random number; the other four take an item from the pool.
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> count(0, 6);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    // Values at the edges of conversions: an empty text, the longest text, a lone zero byte, a
    // number one above the 32-bit range and one far beyond it, and texts that resemble a path, a
    // date or hexadecimal digits.
    const std::vector<TEvalItem> pool = { T(""), T(std::string(255, '\xFF')), T("..:x"), Q(":"), A(0), A(-1),
        A(2147483648.0), A(1e300), D(true), T("12/13/2020"), T("FF"), T(std::string(1, '\0')) };
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (int number = 1; number <= kEvalFunctionCount; ++number) {
        const std::string name(EvalFunctionName(number));
        if (name == "ClockSet" || name == "ClockGMTSet") continue; // they would set the machine's clock
        for (int round = 0; round < 20; ++round) {
            std::vector<TEvalItem> arguments;
            // The first round is kept for the call without arguments, so that each function gets
            // it whatever the random draws are.
            const int n = round == 0 ? 0 : count(random);
            for (int i = 0; i < n; ++i) arguments.push_back(kind(random) == 0 ? A(value(random)) : pool[pick(random)]);
            const TEvalItem result = CallWith(name, arguments);
            EXPECT_TRUE(result.IsValue() || result.IsError()) << name;
            EXPECT_LE(result.TextView().size(), 255u) << name;
        }
    }
}

TEST(FuncTableTest, NumbersOutsideTheTableGiveTheErrorItem)
{
    for (const int number : { 0, 256 }) {
        TPileEvalArg pending;
        // Starts as a valid value, so that the error item checked below must come from the
        // executor.
        TEvalItem result = TEvalItem::MakeDigital(true);
        // The stack is empty and the top index 0 lies below the lowest index 1, which means no
        // arguments. The number is passed as a byte, so 256 arrives as 0.
        EvalCallFunction(static_cast<std::uint8_t>(number), pending, 0, result, nullptr, nullptr, 1);
        EXPECT_TRUE(result.IsError());
        EXPECT_EQ(result.code, TEvalError::General);
    }
}

TEST(FuncTableTest, NextArgSkipsWhatIsNotAValue)
{
    TPileEvalArg pending;
    // Indexes count from 1: the function item is at 1, the values at 2, 6 and 8, and the
    // separators, the operator and the name between them.
    const TEvalItem items[] = { TEvalItem::MakeCode(TEvalKind::Function, 24), A(3),
        TEvalItem::MakeCode(TEvalKind::Punctuation, TEvalPunct::Semicolon), TEvalItem::MakeCode(TEvalKind::Operator, 3),
        TEvalItem::MakeText("v", TEvalKind::Name), T("two"), TEvalItem::MakeCode(TEvalKind::Punctuation, 3), D(true) };
    for (const TEvalItem& item : items) pending.Push(item);
    // The top index is 8 and the lowest 2. Reading goes downwards, so the values come as true (8),
    // "two" (6) and 3 (2), which is the order of the arguments since the first lies on top.
    TEvalCall call(pending, 8, 2, nullptr, nullptr, nullptr);
    ASSERT_TRUE(NextArg(call));
    EXPECT_TRUE(SameItem(call.current, D(true)));
    ASSERT_TRUE(NextArg(call));
    EXPECT_TRUE(SameItem(call.current, T("two")));
    ASSERT_TRUE(NextArg(call));
    EXPECT_TRUE(SameItem(call.current, A(3)));
    EXPECT_FALSE(NextArg(call)); // the function item below the lowest index is not read
    EXPECT_EQ(call.current.kind, TEvalKind::Nothing);
    // Asking again after the end still answers false.
    EXPECT_FALSE(NextArg(call));
}

// The captions of a filled tree: branches, each followed by its leaves indented.
std::vector<std::string> Captions(const THTMLTree& tree)
{
    // The two blanks before a leaf are what the tests below use to tell leaves from branches. Two
    // levels are read, as the tree has groups and their functions.
    std::vector<std::string> lines;
    for (const THTMLTreeItem* branch = tree.FirstRoot(); branch != nullptr; branch = branch->next) {
        lines.push_back(branch->caption);
        for (const THTMLTreeItem* leaf = branch->firstChild; leaf != nullptr; leaf = leaf->next)
            lines.push_back("  " + leaf->caption);
    }
    return lines;
}

TEST(FuncTreeTest, GroupsSortedByCaptionFunctionsInTableOrder)
{
    const int before = IntlLanguage();
    IntlSetLanguage(kLanguageEnglish);
    THTMLTreeFonction line(nullptr, "", false, false, "Fnct");
    FillFunctionTree(line, Only(TEvalCategory::Line));
    // A leaf shows the name, followed by the signature in parentheses when there is one:
    // "TxString(String)" but "Connected".
    const std::vector<std::string> expected = { "Communication", "  Connected", "  Disconnect", "  RxSize", "  RxFree",
        "  RxClear", "  RxChar", "  RxString", "  RxLine", "  RxBLOB", "  TxSize", "  TxFree", "  TxClear",
        "  TxString(String)", "  TxLine(String)" };
    EXPECT_EQ(Captions(line), expected);

    THTMLTreeFonction cell(nullptr, "", false, false, "Fnct");
    FillFunctionTree(cell, kEvalCellCategories);
    const std::vector<std::string> lines = Captions(cell);
    std::vector<std::string> branches;
    for (const std::string& l : lines)
        if (l[0] != ' ') branches.push_back(l);
    // Sorted by caption, "OnEvent" comes ninth although OnInit is number 1 in the table. Groups
    // left without a function for cells, such as "Blob" or "Table", get no branch.
    EXPECT_EQ(branches,
        (std::vector<std::string> { "Analogic", "Conversion", "Date", "Digital", "File", "Historical", "Logarithmic",
            "Object", "OnEvent", "Others", "Ressource", "SQL", "String", "Trigonometry" }));
    // Under a branch: the functions of the categories only, in table order.
    const auto onEvent = std::find(lines.begin(), lines.end(), "OnEvent");
    // An ASSERT, because the iterator is advanced and read just below.
    ASSERT_NE(onEvent, lines.end());
    EXPECT_EQ(*(onEvent + 1), "  OnInit");
    // The next branch follows at once: OnInit is the one event offered to cells, as OnClick
    // belongs to the synoptics.
    EXPECT_EQ(*(onEvent + 2), "Others");
    const auto analogic = std::find(lines.begin(), lines.end(), "Analogic");
    EXPECT_EQ(*(analogic + 1), "  Min(Value1;Value2~~ValueX)");
    // The eighth leaf, which confirms that the group keeps the table's order rather than sorting
    // by name.
    EXPECT_EQ(*(analogic + 8), "  RoundHalfUp(Value[;Decimal])");
    // A long leaf keeps its whole text in its value.
    const THTMLTreeItem* historical = cell.FirstRoot();
    while (historical != nullptr && historical->caption != "Historical") historical = historical->next;
    // The walk above ends on null when no such branch exists, and the loops below read its first
    // child.
    ASSERT_NE(historical, nullptr);
    // The comparison sits inside the loop and would pass silently if no leaf matched; the flag
    // makes a missing leaf fail.
    bool found = false;
    for (const THTMLTreeItem* leaf = historical->firstChild; leaf != nullptr; leaf = leaf->next)
        if (leaf->value.rfind("TraceFnctExportBlob(", 0) == 0) {
            found = true;
            EXPECT_EQ(leaf->value, "TraceFnctExportBlob(\"TraceFnct\"[;QorTimeStart[;QorTimeEnd[;YMDHMS]]])");
        }
    // The Historical functions that change files are not offered to cells.
    for (const THTMLTreeItem* leaf = historical->firstChild; leaf != nullptr; leaf = leaf->next)
        EXPECT_NE(leaf->value.rfind("TraceFullExport(", 0), 0u) << leaf->value;
    EXPECT_TRUE(found);
    IntlSetLanguage(before);
}

TEST(FuncTreeTest, CaptionsFollowTheLanguage)
{
    const int before = IntlLanguage();
    // Set before the tree is filled, since the branches carry captions in the language of that
    // moment.
    IntlSetLanguage(kLanguageFrench);
    THTMLTreeFonction tree(nullptr, "", false, false, "Fnct");
    FillFunctionTree(tree, Only(TEvalCategory::Everywhere));
    std::vector<std::string> branches;
    for (const THTMLTreeItem* branch = tree.FirstRoot(); branch != nullptr; branch = branch->next)
        branches.push_back(branch->caption);
    // The accented letter is the single byte E9; the escape ends there because the 't' after it is
    // not a hexadecimal digit.
    EXPECT_NE(std::find(branches.begin(), branches.end(), "Trigonom\xE9trie"), branches.end())
        << "French caption from the store, in Windows-1252";
    IntlSetLanguage(before);
}

} // namespace
