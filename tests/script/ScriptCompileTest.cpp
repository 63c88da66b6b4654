// The script compiler: words, statements, blocks and their errors, declarations, the listing (plain and
// HTML) that is also the saved source, the input and output properties a task declares, and hostile text.

#include "html/HTMLText.h"
#include "script/ScriptFixtures.h"
#include "script/ScriptWords.h"
#include "tree/Nod_PropIO.h"

#include <random>
#include <vector>

namespace {

// Each call moves pos past the word it returns; an empty word means the line is used up and ends
// the loop.
std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t pos = 0;
    for (std::string word = ScriptNextWord(line, pos); !word.empty(); word = ScriptNextWord(line, pos))
        words.push_back(word);
    return words;
}

// After an equals sign the rest of the line is one word, blanks included: "x = a + 1" gives "x"
// and "a + 1", and the sign itself is dropped. A sign at the very start is dropped without that
// effect, so "=until x" still gives two words. A parenthesis inside quotes does not count as an
// opening one.
TEST(ScriptWords, SplitOnBlanksOutsideQuotesAndParenthesesAndAfterAnEqualSign)
{
    using W = std::vector<std::string>;
    struct TCase {
        std::string_view line;
        W words;
    };
    const TCase cases[] = {
        { "x=a+1", W { "x", "a+1" } },
        { "x = a + 1", W { "x", "a + 1" } },
        { "x=a + 1", W { "x", "a + 1" } },
        { "IF (a > b) THEN", W { "IF", "(a > b)", "THEN" } },
        { "IF a > b THEN", W { "IF", "a", ">", "b", "THEN" } },
        { "f('a b';\"c ( d\") e", W { "f('a b';\"c ( d\")", "e" } },
        { "   lead  two", W { "lead", "two" } },
        { "a (b (c d) e) f", W { "a", "(b (c d) e)", "f" } },
        { "wait = 5", W { "wait", "5" } },
        { "s = 'x = y'", W { "s", "'x = y'" } },
        { "=until x", W { "until", "x" } },
    };
    for (const TCase& c : cases) EXPECT_EQ(Words(c.line), c.words) << c.line;
}

// Keywords match in either case but only as whole words, so REPEATS is plain. ARG and RESULT count
// only in routines, and WAIT only where the script is not synchronous.
TEST(ScriptWords, KeywordsDependOnTheKindOfScript)
{
    struct TCase {
        std::string_view word;
        bool routine;
        bool synchronous;
        int code;
    };
    const TCase cases[] = {
        { "if", false, false, TScriptKeyword::If },
        { "Repeat", false, true, TScriptKeyword::Repeat },
        { "ARG", false, false, TScriptKeyword::Plain },
        { "ARG", true, true, TScriptKeyword::Arg },
        { "result", true, true, TScriptKeyword::Result },
        { "wait", false, false, TScriptKeyword::Wait },
        { "wait", false, true, TScriptKeyword::Plain },
        { "IN", true, true, TScriptKeyword::Plain },
        { "raz", false, false, TScriptKeyword::Raz },
        { "REPEATS", false, false, TScriptKeyword::Plain },
        { "//note", false, false, TScriptKeyword::Comment },
    };
    for (const TCase& c : cases) {
        // Reset for each case, because the reader continues from the position it is given.
        std::size_t pos = 0;
        std::string word;
        EXPECT_EQ(ScriptNextKeyword(c.word, pos, word, c.routine, c.synchronous), c.code) << c.word;
    }
}

// Compiled returns the script even when the compile fails and leaves the outcome in compiled. The
// next call overwrites that flag, so it has to be read first. The context node lives through the
// whole test and keeps what earlier compiles declared on it.
class ScriptCompile : public TScriptTest { };

// Source -> plain listing (the saved text) of a task.
TEST_F(ScriptCompile, StatementsGiveTheListingTheyAreSavedAs)
{
    // The listing is a normal form: keywords in lower case, blank lines gone, a missing "then"
    // added, two more blanks for each nested block. The condition of IF is a single word, so "a >
    // b" keeps only "a", while "(a > b)" and "a>b" stay whole; UNTIL keeps the rest of its line.
    // The FOR line and the THEN line after it leave nothing, and an END outside a block ends the
    // reading.
    struct TCase {
        std::string source;
        std::string listing;
    };
    const TCase cases[] = {
        { "x=5", "\r\r x = 5\r" },
        { "x = 5", "\r\r x = 5\r" },
        { "@'.'&&name = 1", "\r\r @'.'&&name = 1\r" },
        { "f(a, b)", "\r\r f(a, b)\r" },
        { "//  note", "\r\r //  note\r" },
        { "// note", "\r\r // note\r" },
        { "x = 1 // note", "\r\r x = 1 // note\r" },
        { "IF a > b THEN\rx=1\rEND", "\r\r if a then\r   x = 1\r end\r\r" },
        { "IF (a > b) THEN\r  x = 1\r ELSE\r\ny = 2\rEND",
            "\r\r if (a > b) then\r   x = 1\r else\r   y = 2\r end\r\r" },
        { "if a>b\rend", "\r\r if a>b then\r end\r\r" },
        { "REPEAT\rx = x + 1\rUNTIL x > 3 and more", "\r\r repeat\r   x = x + 1\r until x > 3 and more\r" },
        { "WHILE (i < 3) DO\rbreak\rEND", "\r\r while (i < 3) do\r   break\r end\r\r" },
        { "WAIT = 5\rRAZ\rEXIT", "\r\r wait = 5\r raz\r exit\r" },
        { "FOR i = 1\rTHEN x\rx = 2", "\r\r x = 2\r" },
        { "x = 1\rEND\rthis line ( is never read", "\r\r x = 1\r" },
        { "\t\tx\t= 1\n\r\r\n", "\r\r x = 1\r" },
        { "while a do\rif b then\rrepeat\rc\runtil d\rend\rend",
            "\r\r while a do\r   if b then\r     repeat\r       c\r     until d\r   end\r end\r\r" },
    };
    for (const TCase& c : cases) {
        auto script = Compiled(c.source);
        EXPECT_TRUE(compiled) << c.source;
        EXPECT_EQ(script->Listing(), c.listing) << c.source;
        // The saved text compiles back to the same program.
        auto again = Compiled(script->Listing());
        EXPECT_TRUE(compiled);
        // Listing a listing changes nothing more. Because the listing is what gets saved, a script
        // does not drift through repeated saving and loading.
        EXPECT_EQ(again->Listing(), c.listing) << c.source;
    }
}

TEST_F(ScriptCompile, JumpWordsLeadToTheBlocks)
{
    auto script = Compiled(Lines({ "if a then", "x = 1", "else", "x = 2", "x = 3", "end", "while b", "y = 1", "end" }));
    ASSERT_TRUE(compiled);
    const TScriptPack& pack = script->Pack();
    // The seven are the if, its three assignments, the while, its assignment and the closing of
    // the loop. The "else" and the end of the if take no place of their own.
    ASSERT_EQ(pack.Count(), 7);
    const ScriptInstruction& ifs = *pack.Item(0);
    EXPECT_EQ(ifs.opcode, TScriptOp::If);
    // For an if, jump1 is the first instruction of the then part, jump2 that of the else part and
    // jump3 the one after the block: 1, 2 and 4.
    EXPECT_EQ(ifs.jump1, 1);
    EXPECT_EQ(ifs.jump2, 2);
    EXPECT_EQ(ifs.jump3, 4);
    const ScriptInstruction& loop = *pack.Item(4);
    EXPECT_EQ(loop.opcode, TScriptOp::While);
    EXPECT_EQ(loop.jump1, 5);
    // The loop's exit is 7, equal to the count and so just past the last instruction. Reading the
    // opcode there gives None and not an error, so a jump to the end needs no special case.
    EXPECT_EQ(loop.jump3, 7);
    EXPECT_EQ(pack.Opcode(6), TScriptOp::EndWhile);
    EXPECT_EQ(pack.Opcode(7), TScriptOp::None);
    EXPECT_EQ(pack.Item(-1), nullptr);
}

TEST_F(ScriptCompile, BlockErrorsFailTheCompileAndKeepTheRejectedText)
{
    // A comment is no condition, so "if // nothing" fails like a bare "if". END does not close a
    // REPEAT. When blocks are nested the outer one decides the code: an if without condition
    // inside a while is reported as the while's missing end.
    struct TCase {
        std::string source;
        std::uint8_t error;
    };
    const TCase cases[] = {
        { "if a then\rx = 1\relse\rx = 2", TScriptError::BlockWithoutEnd },
        { "repeat\rx = 1\rend", TScriptError::RepeatWithoutUntil },
        { "until x", TScriptError::UntilOutsideBlock },
        { "if // nothing", TScriptError::IfWithoutCondition },
        { "if", TScriptError::IfWithoutCondition },
        { "while a\rx = 1", TScriptError::BlockWithoutEnd },
        // The outermost block names the error.
        { "repeat\rif a then\runtil b\rend", TScriptError::RepeatWithoutUntil },
        { "while a\rif // x\rend\rend", TScriptError::BlockWithoutEnd },
        { "var Analog 123", TScriptError::BadVariable },
        { "in Digital .", TScriptError::BadDeclaration },
        { "else", TScriptError::BlockWithoutEnd },
    };
    for (const TCase& c : cases) {
        auto script = Compiled(c.source);
        EXPECT_FALSE(compiled) << c.source;
        EXPECT_EQ(script->ErrorCode(), c.error) << c.source;
        ASSERT_NE(script->RejectedText(), nullptr);
        // The text is kept exactly as it was given, not as a listing, so the user can go on from
        // what was typed.
        EXPECT_EQ(script->RejectedText()->ToString(), c.source);
        EXPECT_EQ(script->RunState(), TScriptState::NeverRun);
    }
}

TEST_F(ScriptCompile, DeclarationsAreNamedByScopeAndKeepTheFirstOfAName)
{
    // Locals get the prefix My and arguments The, unless the name has it already: Count and
    // MyCount are the same variable, and Thex stays as it is. The prefix counts towards the 19
    // characters, leaving 17 for the long name.
    auto routine = Compiled(Lines({ "VAR Analog Count", "ARG String Name", "var Digital MyCount", "arg Analog Thex",
                                "var Analog A_very_long_variable_name", "var Digital Cou-nt" }),
        true, true);
    ASSERT_TRUE(compiled);
    const TMathArg* count = routine->FindVariable("MyCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetKind(), TMathArgKind::Analog) << "the first declaration stays";
    EXPECT_EQ(count->Scope(), TMathScope::Local);
    ASSERT_NE(routine->FindVariable("TheName"), nullptr);
    EXPECT_EQ(routine->FindVariable("TheName")->Scope(), TMathScope::Argument);
    // Arguments only, in the order of their declaration and joined by semicolons; locals are left
    // out.
    EXPECT_EQ(routine->ArgNames(), "TheName;Thex");
    // Names are filtered like node names and cut to 19 characters.
    EXPECT_NE(routine->FindVariable("MyA_very_long_varia"), nullptr);
    EXPECT_EQ(count->GetKind(), TMathArgKind::Analog) << "Cou-nt is filtered to Count, declared already";

    // Outside routines ARG is a plain word: "ARG String Name" assigns to ARG.
    auto task = Compiled("ARG String Name");
    ASSERT_TRUE(compiled);
    EXPECT_EQ(task->FindVariable("TheName"), nullptr);
    EXPECT_EQ(task->Pack().Opcode(0), TScriptOp::Assign);
}

TEST_F(ScriptCompile, SynchronousScriptsReadTaskKeywordsAsPlainWords)
{
    // The last of the two flags makes the script synchronous. WAIT is then an ordinary name, and
    // the instruction becomes an assignment that keeps the name as it was typed.
    auto syn = Compiled("WAIT = 5", false, true, kScriptSynCategories);
    ASSERT_TRUE(compiled);
    ASSERT_EQ(syn->Pack().Count(), 1);
    EXPECT_EQ(syn->Pack().Item(0)->opcode, TScriptOp::Assign);
    EXPECT_EQ(syn->Pack().Item(0)->text.value_or(""), "WAIT");
}

TEST_F(ScriptCompile, VariableValuesSurviveTheListingAndACompileOfIt)
{
    auto script = Compiled(Lines({ "var Analog X = 2,5", "var String S = \"two words\"", "var Digital D = True",
        "var Blob B", "var String Line" }));
    ASSERT_TRUE(compiled);
    // Puts a line end into the value as a running script could. Written as it is, it would break
    // the declaration in two, so the listing replaces it with an underscore, and the original
    // character is lost on reloading.
    script->FindVariable("MyLine")->SetText("a\rb");
    const std::string listing = script->Listing();
    EXPECT_EQ(listing,
        "\r\r var Analog MyX = 2,5\r var String MyS = \"two words\"\r var Digital MyD = True\r"
        " var Blob MyB = \"\"\r var String MyLine = \"a_b\"\r\r");
    // The listing already carries the prefixed names, and compiling it must not add a second
    // prefix: MyX stays MyX.
    auto again = Compiled(listing);
    ASSERT_TRUE(compiled);
    // The decimal comma of the source, 2,5, is read as 2.5 and listed with a comma again.
    EXPECT_EQ(again->FindVariable("MyX")->GetFloat(), 2.5);
    EXPECT_EQ(Var(*again, "MyS"), "two words");
    EXPECT_TRUE(again->FindVariable("MyD")->GetDigital());
    EXPECT_EQ(Var(*again, "MyLine"), "a_b");
}

TEST_F(ScriptCompile, ATaskDeclaresItsInputsAndOutputsOnTheContextNode)
{
    // A property of the node's own code (fixed) is never touched.
    TNodPropIO* own = NodDeclareIOByName(*context, 40, TNodPropIOInString::StaticClass(), "Own", true, 1, 0);
    ASSERT_NE(own, nullptr);
    auto task = Compiled(Lines({ "IN Digital .Start", "OUT Analog .Level", "x = 1" }));
    ASSERT_TRUE(compiled);
    EXPECT_NE(context->ChildByNameOfClass("Start", TNodPropIOInBoolean::StaticClass()), nullptr);
    EXPECT_NE(context->ChildByNameOfClass("Level", TNodPropIOOutAnalog::StaticClass()), nullptr);
    EXPECT_EQ(task->FindVariable("Start"), nullptr) << "the declarations only make the properties";
    // The declarations are listed from the node's properties and not from the source, which is why
    // .Own appears although the script never names it. Inputs come first, then outputs, then the
    // statements, with a blank line between the groups.
    EXPECT_EQ(task->Listing(), "\r\r in String .Own\r in Digital .Start\r\r out Analog .Level\r\r x = 1\r");

    // Another kind replaces the property; a property no longer declared goes; a failed compile touches none.
    (void)Compiled(Lines({ "IN Analog .Start" }));
    ASSERT_TRUE(compiled);
    EXPECT_NE(context->ChildByNameOfClass("Start", TNodPropIOInAnalog::StaticClass()), nullptr);
    // The new source does not mention Level, and a successful compile removes what is no longer
    // declared.
    EXPECT_EQ(context->ChildByName("Level"), nullptr);
    (void)Compiled(Lines({ "IN Digital .Other", "if" }));
    EXPECT_FALSE(compiled);
    // The declaration stands before the line that fails, yet nothing was made: the node is changed
    // only once the whole source has compiled.
    EXPECT_EQ(context->ChildByName("Other"), nullptr);
    EXPECT_NE(context->ChildByName("Start"), nullptr);
    // Compared by address, so a property removed and made again under the same name would not
    // pass.
    EXPECT_EQ(context->ChildByName("Own"), own);

    // IDs of the inputs and outputs never meet.
    (void)Compiled(Lines({ "IN Digital .A", "IN Digital .B", "OUT Digital .C", "OUT Digital .D" }));
    std::vector<std::int32_t> ids;
    TNod* child = nullptr;
    while (context->NextChild(child)) ids.push_back(child->ID());
    // Sorting brings equal IDs side by side; finding no equal neighbours then proves that the IDs
    // of all the node's children differ.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST_F(ScriptCompile, HtmlListingEscapesTextsAndShowsCountsAndStatuses)
{
    auto script = Compiled(Lines({ "// a <b>", "if (x<2) then", "y = '&'", "end" }));
    ASSERT_TRUE(compiled);
    // Count and status are set by hand, so the listing can be tested without running the script.
    // Item 0 is the comment line, which has its own place in the program, and item 2 is the
    // assignment after the if.
    script->Pack().Item(0)->count = 12;
    script->Pack().Item(2)->status = TScriptState::UnknownDestination;
    TBuffer html;
    (void)script->WriteListing(html, true, true);
    const std::string text = html.ToString();
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(text.rfind("<span style=\"font-family:courier new,monospace;font-size:10pt;\"><br>", 0), 0u);
    EXPECT_NE(text.find("<B style=\"font-size:10pt;color:#4080C0\">//&nbsp;a&nbsp;&lt;b&gt;</B>"), std::string::npos)
        << text;
    // The count is padded with zeros to nine digits, so 12 shows as 000000012.
    EXPECT_NE(text.find("&nbsp;000000012&nbsp;</font>"), std::string::npos);
    EXPECT_NE(text.find("<B>if</B>&nbsp;(x&lt;2)&nbsp;<B>then</B>"), std::string::npos);
    // The message for the status goes into a title attribute, so it must be escaped like other
    // text.
    EXPECT_NE(text.find("title=\"" + HTMLEscapeText(ScriptStateText(TScriptState::UnknownDestination)) + "\"><br>"),
        std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "</span>");
}

TEST_F(ScriptCompile, StructureTemplatesFollowTheKind)
{
    // Joins the captions with a bar, so that a search for several of them in a row also tests
    // their order.
    auto captions = [](bool routine, bool notTask) {
        std::string all;
        for (const TScriptTemplate& t : ScriptStructureTemplates(routine, notTask)) {
            // Each template opens with a line end, so inserting it starts a new line in the
            // script.
            EXPECT_EQ(t.text.front(), '\r') << t.caption;
            all += t.caption + "|";
        }
        return all;
    };
    const std::string task = captions(false, false);
    EXPECT_NE(task.find("wait = x|raz|in Digital .$$$$|"), std::string::npos);
    // The template is merely not offered for a task: the compiler accepts EXIT there, as the
    // listing cases show.
    EXPECT_EQ(task.find("exit"), std::string::npos);
    EXPECT_EQ(task.find("result"), std::string::npos);
    const std::string routine = captions(true, true);
    EXPECT_NE(routine.find("exit|"), std::string::npos);
    EXPECT_NE(routine.find("result = x|arg Digital The$$$|"), std::string::npos);
    EXPECT_EQ(routine.find("wait"), std::string::npos);
    EXPECT_NE(routine.find("var Blob $$$$|"), std::string::npos);
}

TEST_F(ScriptCompile, OversizedOrDeepSourcesFailAndRandomSourcesNeverCrash)
{
    std::string deep;
    for (int i = 0; i < kScriptNestMax + 5; ++i) deep += "if a then\r";
    (void)Compiled(deep);
    EXPECT_FALSE(compiled);

    std::string many;
    // The loop includes the limit itself, so the source has one instruction more than is allowed.
    for (std::size_t i = 0; i <= kScriptInstructionMax; ++i) many += "x\r";
    auto big = Compiled(many);
    EXPECT_FALSE(compiled);
    EXPECT_EQ(big->ErrorCode(), TScriptError::TooLarge);

    // The seed is fixed, so each run produces the same 300 sources and a failing one can be
    // repeated.
    std::mt19937 random(7);
    // Some pieces end in a blank and some do not, so words both separate and run together; lone
    // quotes and parentheses leave texts unclosed.
    const std::string_view pieces[] = { "if ", "then", "else", "end", "repeat", "until ", "while ", "\r", " ", "=", "(",
        ")", "'", "\"", "//", "var ", "Analog ", "x", "@", "break", "wait", "in ", "out ", ".A", "\n", "\t" };
    for (int round = 0; round < 300; ++round) {
        std::string source;
        // Between 0 and 59 pieces, so the empty source can occur as well.
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) source += pieces[random() % std::size(pieces)];
        auto script = Compiled(source);
        // A rejected source is a fair result here. Only an accepted one has to prove that its
        // listing compiles too.
        if (compiled) {
            const std::string listing = script->Listing();
            auto again = Compiled(listing);
            EXPECT_TRUE(compiled) << "the listing of an accepted source compiles: " << source
                                  << "\nlisting: " << listing;
        }
    }
}

} // namespace
