// The script interpreter: tasks in slices (loops, WAIT, RAZ, EXIT, BREAK across slices), assignments and
// their statuses, routines with arguments and results, synoptic events, counts and run times, and the
// guards that keep a script from holding the program.

#include "script/ScriptFixtures.h"
#include "tree/Nod_Variable.h"

namespace {

class ScriptRun : public TScriptTest {
protected:
    // Runs the task `cycles` times, 100 ms apart, as its resource does.
    void Cycles(TScript& script, int cycles)
    {
        // The script runs first and the clock moves after it, so the first run happens at the
        // present time and n cycles move the clock by n times 100 ms. The tests of WAIT count on
        // this.
        for (int i = 0; i < cycles; ++i) {
            ScriptRunTask(script, &script);
            clock.Advance(100);
        }
    }
    // RunRoutine is given the index of the first argument, then that of the last, and goes down
    // between them. The arguments 2, '3', ' m' are therefore pushed in reverse, which leaves 2 at
    // index 3. With no arguments top is 0 and the range is empty.
    TEvalItem Call(TNodScriptRoutine& routine, std::initializer_list<TEvalItem> arguments)
    {
        TPileEvalArg stack;
        for (const TEvalItem& item : arguments) stack.Push(item);
        const int top = stack.ItemCount();
        // The evaluator hands the first argument at the top index, going down.
        TPileEvalArg ordered;
        for (int i = top; i >= 1; --i) ordered.Push(stack.Peek(i));
        return routine.RunRoutine(ordered, top, 1, context);
    }
};

// Source -> variables after a number of task cycles.
TEST_F(ScriptRun, TasksLeaveTheirVariablesAsExpected)
{
    struct TCase {
        std::string source;
        int cycles;
        std::string variable;
        std::string value;
    };
    // A variable declared as N is reached as MyN, so assigning to plain N leaves it at 0. Values
    // last from one cycle to the next, and raz and exit both end the run before MyN = 100: four
    // cycles give 4, two give 2. The loop with break adds for MyI from 1 to 3 and leaves at 4,
    // giving 3; the nested loops add 2 in each of 3 passes, giving 6.
    const TCase cases[] = {
        { Lines({ "var Analog N", "N = MyN + 1" }), 1, "MyN", "0" },
        { Lines({ "var Analog N", "MyN = MyN + 1" }), 3, "MyN", "3" },
        { Lines({ "var Analog N", "var String S", "if MyN > 0 then", "MyS = 'pos'", "else", "MyS = 'neg'", "end" }), 1,
            "MyS", "neg" },
        { Lines(
              { "var Analog N = 5", "var String S", "if (MyN > 0) then", "MyS = 'pos'", "else", "MyS = 'neg'", "end" }),
            1, "MyS", "pos" },
        { Lines({ "var Analog N", "repeat", "MyN = MyN + 1", "until #True" }), 1, "MyN", "1" },
        { Lines({ "var Analog N", "repeat", "MyN = MyN + 1", "until MyN >= 10" }), 1, "MyN", "10" },
        { Lines({ "var Analog N", "while (MyN < 7) do", "MyN = MyN + 1", "end" }), 1, "MyN", "7" },
        { Lines({ "var Analog N", "var Analog I", "while (MyI < 100) do", "MyI = MyI + 1", "if (MyI = 4) then", "break",
              "end", "MyN = MyN + 1", "end" }),
            1, "MyN", "3" },
        { Lines({ "var Analog N", "var Analog I", "var Analog J", "while (MyI < 3) do", "MyI = MyI + 1", "MyJ = 0",
              "repeat", "MyJ = MyJ + 1", "MyN = MyN + 1", "until MyJ >= 2", "end" }),
            1, "MyN", "6" },
        { Lines({ "var Analog N", "MyN = MyN + 1", "raz", "MyN = 100" }), 4, "MyN", "4" },
        { Lines({ "var Analog N", "MyN = MyN + 1", "exit", "MyN = 100" }), 2, "MyN", "2" },
        { Lines({ "var String S", "MyS = 'a' && 'b'", "MyS = MyS && MyS" }), 1, "MyS", "abab" },
        { Lines({ "var Digital D", "MyD = 2 > 1" }), 1, "MyD", "True" },
        { Lines({ "var Analog N", "// nothing", "if (MyN = 0) then", "end", "MyN = 2" }), 1, "MyN", "2" },
    };
    for (const TCase& c : cases) {
        auto script = Compiled(c.source);
        ASSERT_TRUE(compiled) << c.source;
        Cycles(*script, c.cycles);
        EXPECT_EQ(Var(*script, c.variable), c.value) << c.source;
        // A run cut into slices counts once, so this equality also shows that each of these runs
        // finished within its cycle.
        EXPECT_EQ(script->RunCount(), static_cast<std::uint32_t>(c.cycles)) << c.source;
    }
}

TEST_F(ScriptRun, AssignmentsToPathsReachNodesAndUnknownTargetsAreMarked)
{
    auto* level = static_cast<TNodVarLong*>(TNod::Create(TNodVarLong::StaticClass(), "Level", *context));
    auto script = Compiled(Lines({ "var Analog N", ".Level = 41 + 1", "MyUnknown = 1", "Total = 2", "Max = 3", "Mx = 4",
        ".Nowhere = 1", "MyN = 1 + #NoSuchConstant", "MyN = 5" }));
    ASSERT_TRUE(compiled);
    Cycles(*script, 1);
    EXPECT_EQ(level->GetLong(), 42);
    const TScriptPack& pack = script->Pack();
    // The var line is no instruction, so the eight states belong to the eight assignments from
    // .Level on. Max and Mx are accepted without a declaration, while Total and MyUnknown are not.
    const TScriptState expected[]
        = { TScriptState::Ok, TScriptState::UnknownDestination, TScriptState::UnknownDestination, TScriptState::Ok,
              TScriptState::Ok, TScriptState::UnknownDestination, TScriptState::Evaluation, TScriptState::Ok };
    for (int i = 0; i < pack.Count(); ++i) EXPECT_EQ(pack.Item(i)->status, expected[i]) << "instruction " << i;
    EXPECT_EQ(Var(*script, "MyN"), "5") << "the run goes on after a marked line";
    EXPECT_EQ(script->RunState(), TScriptState::Evaluation) << "the last mark stays as the run state";
}

TEST_F(ScriptRun, WaitSuspendsForWholeSecondsOfUptime)
{
    auto script = Compiled(Lines({ "var Analog N", "wait = 5", "MyN = MyN + 1" }));
    ASSERT_TRUE(compiled);
    Cycles(*script, 1);
    EXPECT_EQ(script->RunState(), TScriptState::Suspended);
    EXPECT_EQ(Var(*script, "MyN"), "0");
    // The wait began at 0 s and the last of these runs is at 4.5 s, still too early; the ten after
    // them reach 5.5 s and pass it.
    Cycles(*script, 45); // 4.5 s
    EXPECT_EQ(Var(*script, "MyN"), "0");
    Cycles(*script, 10);
    EXPECT_EQ(Var(*script, "MyN"), "1");
    // Then it waits again from the top: about once every 5 seconds.
    Cycles(*script, 200);
    // These compare texts, not numbers, which orders them correctly only while the count has one
    // digit: "10" would sort before "4".
    EXPECT_GE(Var(*script, "MyN"), "4");
    EXPECT_LE(Var(*script, "MyN"), "5");
}

TEST_F(ScriptRun, AnEndlessLoopIsCutIntoSlicesThatKeepTheirPlace)
{
    auto script = Compiled(Lines({ "var Analog N", "while #True do", "MyN = MyN + 1", "end" }));
    ASSERT_TRUE(compiled);
    Cycles(*script, 1);
    EXPECT_EQ(script->RunState(), TScriptState::Suspended);
    // Instruction 0 is the while and 1 the assignment in its body, so this count is the number of
    // passes made so far.
    const std::uint32_t first = script->Pack().Item(1)->count;
    EXPECT_GT(first, 0u);
    Cycles(*script, 1);
    EXPECT_GT(script->Pack().Item(1)->count, first) << "the loop goes on from where it stopped";
    EXPECT_EQ(script->RunCount(), 1u) << "a suspended run is resumed, not started again";
}

TEST_F(ScriptRun, BreakStillLeavesItsLoopAfterAWaitInside)
{
    auto script = Compiled(Lines({ "var Analog N", "var Analog Done", "while #True do", "MyN = MyN + 1", "wait = 1",
        "if (MyN >= 3) then", "break", "end", "end", "MyDone = 1", "wait = 1000" }));
    ASSERT_TRUE(compiled);
    // Passes begin at about 0, 1 and 2 s and raise MyN to 3; the break follows after the third
    // wait, near 3 s, well within these 5 s. The closing wait of 1000 s keeps the script from
    // starting over and raising MyN again.
    Cycles(*script, 50);
    EXPECT_EQ(Var(*script, "MyN"), "3");
    EXPECT_EQ(Var(*script, "MyDone"), "1");
}

TEST_F(ScriptRun, ABreakOutsideAnyLoopIsPassed)
{
    auto script = Compiled(Lines({ "var Analog N", "break", "MyN = 1" }));
    ASSERT_TRUE(compiled);
    Cycles(*script, 1);
    EXPECT_EQ(Var(*script, "MyN"), "1");
}

TEST_F(ScriptRun, FramesDeeperThanTheLimitAbandonTheRunInsteadOfSpinning)
{
    std::string source = "var Analog N\r";
    // An open if holds a frame until its end, so this nests two deeper than the limit. The source
    // still compiles; the limit strikes only during the run, before the innermost assignment is
    // reached.
    for (int i = 0; i < kScriptFrameMax + 2; ++i) source += "if #True then\r";
    source += "MyN = 1\r";
    for (int i = 0; i < kScriptFrameMax + 2; ++i) source += "end\r";
    auto script = Compiled(source);
    ASSERT_TRUE(compiled);
    Cycles(*script, 1);
    EXPECT_EQ(script->RunState(), TScriptState::MemoryError);
    EXPECT_EQ(Var(*script, "MyN"), "0");
}

TEST_F(ScriptRun, RoutinesBindArgumentsAndAnswerTheirResult)
{
    TNodScriptRoutine* scale = AddRoutine(
        "Scale", Lines({ "ARG Analog X", "ARG Analog Y", "ARG String Unit", "result = TheX * TheY && TheUnit" }));
    EXPECT_EQ(scale->GetCaption(), "Scale(TheX;TheY;TheUnit)");
    // The product is worked out before the join, and the text '3' counts as a number: 2 * 3 gives
    // 6, then " m" is added. With 4 alone, the missing factor makes the product 0 and the missing
    // unit adds nothing.
    TEvalItem r = Call(*scale, { TEvalItem::MakeAnalog(2), TEvalItem::MakeText("3"), TEvalItem::MakeText(" m") });
    EXPECT_EQ(ItemToText(r), "6 m");
    // Fewer arguments leave the last ones empty; more are ignored.
    r = Call(*scale, { TEvalItem::MakeAnalog(4) });
    EXPECT_EQ(ItemToText(r), "0");
    r = Call(*scale,
        { TEvalItem::MakeAnalog(1), TEvalItem::MakeAnalog(1), TEvalItem::MakeText("x"), TEvalItem::MakeText("extra") });
    EXPECT_EQ(ItemToText(r), "1x");
    EXPECT_EQ(scale->Script()->RunCount(), 3u);
    EXPECT_EQ(scale->ResultText(), "1x");

    // Called by name from an expression.
    TEval eval("Scale(2;5;'kg')", context, kScriptCategories);
    EXPECT_EQ(eval.EvalString(nullptr, nullptr), "10kg");
    // A new compile starts the counts afresh.
    ASSERT_TRUE(scale->SetSource(scale->SourceText()));
    // Even an unchanged text compiles into fresh counts; four calls had been counted before it.
    EXPECT_EQ(scale->Script()->RunCount(), 0u);
    EXPECT_EQ(scale->Script()->LongestRunTime(), 0u);
}

TEST_F(ScriptRun, ARecursiveRoutineCallAnswersNothingAndTheOuterCallCompletes)
{
    // The inner call finds the routine already running and answers nothing, so not even the '!'
    // reaches MyInner. The outer run goes on and joins 'outer' with an empty text.
    TNodScriptRoutine* self
        = AddRoutine("Self", Lines({ "VAR String Inner", "MyInner = Self() && '!'", "result = 'outer' && MyInner" }));
    TEval eval("Self()", context, kScriptCategories);
    // The inner call answers nothing, which ends its expression with nothing.
    EXPECT_EQ(eval.EvalString(nullptr, nullptr), "outer");
    EXPECT_FALSE(self->Script()->Running());
}

TEST_F(ScriptRun, ARoutineThatLoopsForeverIsAbandonedWithItsResultSoFar)
{
    TNodScriptRoutine* loop = AddRoutine(
        "Forever", Lines({ "VAR Analog N", "result = 'so far'", "while #True do", "MyN = MyN + 1", "end" }));
    TEvalItem r = Call(*loop, {});
    EXPECT_EQ(ItemToText(r), "so far");
    // A task in such a loop is suspended and resumed, but a routine owes its caller an answer, so
    // its run is given up and the result assigned before the loop is returned.
    EXPECT_EQ(loop->Script()->RunState(), TScriptState::EndlessLoop);
    // The next call starts from the top again.
    r = Call(*loop, {});
    EXPECT_EQ(ItemToText(r), "so far");
}

TEST_F(ScriptRun, SynopticEventsPassValuesAndAnAddressBack)
{
    auto* syn = static_cast<TNodScriptSyn*>(TNod::Create(TNodScriptSyn::StaticClass(), "Page", *context));
    auto* actor = TNod::Create(TNodFolder::StaticClass(), "Pump", *context);
    ASSERT_TRUE(syn->SetSource(
        Lines({ "if (.ActorLabel = 'Pump') then", ".ActorValue = 'On'", "end", ".SynURL = '/next' && .ActorID" })));
    ASSERT_EQ(syn->Rejected(), nullptr);
    std::string value = "Off";
    // The value goes in as "Off" and is overwritten by what the script leaves in .ActorValue; 12
    // comes back through .ActorID at the end of the address, and 255 is the longest value
    // accepted.
    const std::string url = syn->RunEvent(6, 12, actor, value, 255, 0, 0);
    EXPECT_EQ(value, "On");
    EXPECT_EQ(url, "/next12");
    EXPECT_EQ(syn->GetTextByName("ActorPath"), "..Pump");
    value = "Off";
    // Without an actor the label does not match, so the value stays "Off" and is only cut to 2
    // characters.
    EXPECT_EQ(syn->RunEvent(2, 0, nullptr, value, 2, 0, 0), "/next0");
    EXPECT_EQ(value, "Of") << "cut to the page's length";
    EXPECT_EQ(syn->Script()->RunCount(), 2u);
}

TEST_F(ScriptRun, ASynopticScriptTellsWhichPageEventRuns)
{
    auto* syn = static_cast<TNodScriptSyn*>(TNod::Create(TNodScriptSyn::StaticClass(), "Events", *context));
    // The value is emptied first, so an event that neither function recognises, here 4, ends with
    // an empty text instead of the "x" passed in.
    ASSERT_TRUE(syn->SetSource(Lines({ ".ActorValue = ''", "if OnDrawBack() then", ".ActorValue = 'back'", "end",
        "if OnClick() then", ".ActorValue = 'click'", "end" })));
    ASSERT_EQ(syn->Rejected(), nullptr);
    struct Case {
        std::uint8_t event;
        const char* value;
    };
    for (const Case& c : { Case { 2, "back" }, Case { 6, "click" }, Case { 4, "" } }) {
        std::string value = "x";
        syn->RunEvent(c.event, 0, nullptr, value, 255, 0, 0);
        EXPECT_EQ(value, c.value) << "event " << int(c.event);
    }
    EXPECT_EQ(syn->CurrentEvent(), 0) << "no event between runs";
}

TEST_F(ScriptRun, OnInitIsTrueOnceAfterEachCompile)
{
    auto script = Compiled("x");
    // Asking also clears the mark, so a second call answers false until the next compile sets it
    // again.
    EXPECT_TRUE(script->TakeFirstInit());
    EXPECT_FALSE(script->TakeFirstInit());
    ASSERT_TRUE(script->Compile("y"));
    EXPECT_TRUE(script->TakeFirstInit());
}

TEST_F(ScriptRun, ADeletedBlobNodeClearsTheSelection)
{
    auto script = Compiled("x");
    TNod* blob = TNod::Create(TNodVarBLOB::StaticClass(), "Data", *context);
    ASSERT_TRUE(script->BlobSelect(blob));
    EXPECT_EQ(script->CurrentBLOB(), blob->GetBLOB());
    ASSERT_TRUE(context->DeleteChild(blob));
    // The script holds a pointer to a node it does not own, so deleting that node has to reset the
    // selection, or CurrentBLOB() would reach into freed memory.
    EXPECT_EQ(script->BlobNode(), nullptr);
    EXPECT_EQ(script->CurrentBLOB(), nullptr);
    EXPECT_FALSE(script->BlobSelect(context)) << "a folder is no BLOB";
}

} // namespace
