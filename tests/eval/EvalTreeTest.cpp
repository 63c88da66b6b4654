// The evaluator in a tree: node paths read published values, script variables, and script routines
// found in the routine library folder and called through their port with the call's arguments.

#include "eval/Eval.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// An item as "<kind>/<code>/<text>".
std::string Shown(const TEvalItem& item)
{
    return std::to_string(static_cast<int>(item.kind)) + "/" + std::to_string(item.code) + "/" + ItemToText(item);
}

// A routine node: records the arguments of each call and answers them joined by "|" (or what the test's
// function answers).
class TFakeRoutine : public TNodFolder, public TEvalRoutine {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TFakeRoutine", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9101),
            &MakeNod<TFakeRoutine> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    TEvalItem RunRoutine(TPileEvalArg& stack, int top, int lowest, TNod* context) override
    {
        ++calls;
        seenContext = context;
        arguments.clear();
        std::string joined;
        for (int i = top; i >= lowest; --i) {
            const TEvalItem item = stack.Peek(i);
            if (!item.IsValue()) continue;
            arguments.push_back(ItemToText(item));
            joined += (joined.empty() ? "" : "|") + ItemToText(item);
        }
        if (answer) return answer();
        return TEvalItem::MakeText(joined);
    }

    int calls = 0;
    TNod* seenContext = nullptr;
    std::vector<std::string> arguments;
    std::function<TEvalItem()> answer;
};

class EvalTree : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        vexo = Add<TNodFolder>(*root, "vexo");
        library = Add<TNodFolder>(*vexo, "LIB");
        site = Add<TNodFolder>(*root, "Site");
        scale = Add<TFakeRoutine>(*library, "Scale");
        // A routine library holds other nodes too; only routines are called.
        Add<TNodVarDouble>(*library, "NotARoutine");
    }

    template <class T> T* Var(TNod& parent, std::string_view name, std::string_view value)
    {
        auto* node = Add<T>(parent, name);
        EXPECT_TRUE(node->SetValueText(value));
        return node;
    }

    TEvalItem Eval(std::string_view text, TNod* context, TMathArg* variables = nullptr)
    {
        TEval eval(text, context, kEvalFormulaCategories);
        return eval.Evaluate(variables, nullptr);
    }

    TNod* vexo = nullptr;
    TNod* library = nullptr;
    TNod* site = nullptr;
    TFakeRoutine* scale = nullptr;
};

TEST_F(EvalTree, PathsReadPublishedValuesByTheirType)
{
    Var<TNodVarBoolean>(*site, "Pump", "True");
    Var<TNodVarLong>(*site, "Count", "42");
    Var<TNodVarSmall>(*site, "Small", "-5");
    Var<TNodVarDouble>(*site, "Level", "2,5");
    Var<TNodVarString>(*site, "Label", "Tank A");
    auto* blob = Add<TNodVarBLOB>(*site, "Data");
    TBuffer bytes;
    bytes.AddStr(std::string(300, 'b'));
    ASSERT_TRUE(blob->SetBLOB(&bytes));

    struct TCase {
        const char* text;
        TEvalKind kind;
        const char* value;
    };
    for (const TCase& c : { TCase { ".Pump", TEvalKind::Digital, "True" },
             TCase { ".count+1", TEvalKind::Analog, "43" }, TCase { ".Small", TEvalKind::Analog, "-5" },
             TCase { ".Level*2", TEvalKind::Analog, "5" }, TCase { ":Site.Label&&'!'", TEvalKind::Text, "Tank A!" },
             TCase { "..Site.Level", TEvalKind::Analog, "2,5" },
             TCase { ".Pump & (.Level>2)", TEvalKind::Digital, "True" },
             TCase { ".Pump & .Level>2", TEvalKind::Digital, "False" } /* "&" binds first: True>2 is false */ }) {
        const TEvalItem result = Eval(c.text, site);
        EXPECT_EQ(result.kind, c.kind) << c.text;
        EXPECT_EQ(ItemToText(result), c.value) << c.text;
    }
    const TEvalItem data = Eval(".Data", site);
    EXPECT_EQ(data.kind, TEvalKind::Text);
    EXPECT_EQ(data.TextView(), std::string(255, 'b')); // a BLOB reads as its first 255 characters
}

TEST_F(EvalTree, UnreadablePathsGiveTheUnresolvedError)
{
    auto* hidden = Var<TNodVarLong>(*site, "Hidden", "7");
    hidden->SetAttrib(hidden->Attrib() & static_cast<std::uint8_t>(~kAttrReadable));
    for (const char* text : { ".Nowhere", ".Hidden", ":", ".", ":vexo" /* a folder publishes nothing */ }) {
        const TEvalItem result = Eval(text, site);
        EXPECT_EQ(result.kind, TEvalKind::Error) << text;
        EXPECT_EQ(result.code, TEvalError::Unresolved) << text;
        EXPECT_TRUE(EvalLastError()) << text;
    }
    // No context node: paths lead nowhere.
    EXPECT_EQ(Eval(":Site.Hidden", nullptr).kind, TEvalKind::Error);
    // The error flag follows the last evaluation.
    EXPECT_EQ(Eval("1", site).kind, TEvalKind::Analog);
    EXPECT_FALSE(EvalLastError());
}

using TInstallerFolder = TLevelFolder<3, 9122>; // as a site keeps its codes
using TGuestFolder = TLevelFolder<1, 9123>;
using TTreeOnlyFolder = TLevelFolder<kEvalTreeReader, 9127>; // above every user's level

TEST_F(EvalTree, AReaderGetsOnlyTheNodesItsLevelReaches)
{
    auto* codes = Add<TInstallerFolder>(*root, "Codes");
    Var<TNodVarLong>(*codes, "Door", "1234");
    Var<TNodVarLong>(*Add<TGuestFolder>(*root, "Board"), "Open", "5");
    Var<TNodVarLong>(*Add<TTreeOnlyFolder>(*root, "Vault"), "Key", "9");
    // A path the reader may not read answers as a missing node, also inside a larger expression and for
    // the nodes below the guarded one (they take its level); the tree itself reads everything, a node of
    // the highest level too, which a reader one below it may not read.
    struct TCase {
        const char* text;
        std::uint8_t level;
        const char* value; // nullptr: the unresolved error
    };
    for (const TCase& c : { TCase { ":Codes.Door", 1, nullptr }, TCase { ":Codes.Door", 2, nullptr },
             TCase { ":Board.Open+:Codes.Door", 2, nullptr }, TCase { "'x'&&:Codes.Door", 0, nullptr },
             TCase { ":Codes.Door", 3, "1234" }, TCase { ":Codes.Door", 4, "1234" },
             TCase { ":Codes.Door", kEvalTreeReader, "1234" }, TCase { ":Board.Open*2", 1, "10" },
             TCase { ":Vault.Key", kEvalTreeReader - 1, nullptr }, TCase { ":Vault.Key+1", kEvalTreeReader, "10" } }) {
        TEval eval(c.text, site, kEvalFormulaCategories);
        const TEvalItem result = eval.Evaluate(nullptr, nullptr, c.level);
        if (c.value == nullptr) {
            EXPECT_EQ(result.kind, TEvalKind::Error) << c.text << " at level " << int(c.level);
            EXPECT_EQ(result.code, TEvalError::Unresolved) << c.text;
            EXPECT_TRUE(EvalLastError()) << c.text;
        } else {
            EXPECT_EQ(ItemToText(result), c.value) << c.text << " at level " << int(c.level);
        }
    }
    // The reader holds for one evaluation only: the same evaluator then reads for the tree again.
    TEval eval(":Codes.Door", site, kEvalFormulaCategories);
    EXPECT_EQ(eval.Evaluate(nullptr, nullptr, 1).kind, TEvalKind::Error);
    EXPECT_EQ(ItemToText(eval.Evaluate(nullptr, nullptr)), "1234");
    EXPECT_EQ(eval.EvalInteger(nullptr, nullptr, 2), 0);
    EXPECT_EQ(eval.EvalString(nullptr, nullptr, 3), "1234");
}

TEST_F(EvalTree, VariablesResolveByNameIgnoringCase)
{
    TMathArgList variables;
    variables.Create<TMathArgAnalog>("4", "MyLevel", TMathScope::Local);
    variables.Create<TMathArgString>("abc", "TheName", TMathScope::Argument);
    variables.Create<TMathArgDigital>("True", "On", TMathScope::Input);
    variables.Create<TMathArgBLOB>("blob", "Raw", TMathScope::Local);
    TMathArg* first = variables.First();

    EXPECT_EQ(ItemToText(Eval("mylevel*2", site, first)), "8");
    EXPECT_EQ(ItemToText(Eval("THENAME&&'d'", site, first)), "abcd");
    EXPECT_EQ(ItemToText(Eval("On", site, first)), "True");
    EXPECT_EQ(ItemToText(Eval("TheName MyLevel", site, first)), "4"); // two expressions: the last one wins
    EXPECT_EQ(ItemToText(Eval("a b MyLevel", site, first)), "4"); // a and b are never read
    // A sign belongs to number literals only.
    EXPECT_EQ(Eval("-MyLevel", site, first).kind, TEvalKind::Nothing);
    EXPECT_FALSE(EvalLastError());
    EXPECT_EQ(Eval("3*-MyLevel", site, first).kind, TEvalKind::Error);
    for (const char* text : { "Raw", "Missing", "MyLevel+Missing" })
        EXPECT_EQ(Eval(text, site, first).kind, TEvalKind::Error) << text;
    EXPECT_EQ(Eval("MyLevel", site, nullptr).kind, TEvalKind::Error); // no variable list
}

TEST_F(EvalTree, RoutinesGetTheirArgumentsInOrder)
{
    TEvalItem result = Eval("scale(1;'two';2>1)", site);
    EXPECT_EQ(result.kind, TEvalKind::Text);
    EXPECT_EQ(ItemToText(result), "1|two|True");
    EXPECT_EQ(scale->seenContext, site);

    // A "," inside an argument belongs to the number: 1,5 is one argument.
    result = Eval("Scale(1,5;2)", site);
    EXPECT_EQ(scale->arguments, (std::vector<std::string> { "1,5", "2" }));

    // Arguments are whole expressions, calls nest.
    result = Eval("Scale(Scale(1+1;3)&&'x';4)", site);
    EXPECT_EQ(ItemToText(result), "2|3x|4");

    // Without parentheses, or with empty ones, a call has no argument; after empty parentheses the rest of
    // the text is swallowed into the argument list.
    EXPECT_EQ(ItemToText(Eval("Scale", site)), "");
    EXPECT_TRUE(scale->arguments.empty());
    EXPECT_EQ(ItemToText(Eval("Scale()+1", site)), "1");
    EXPECT_EQ(scale->arguments, (std::vector<std::string> { "1" }));

    // The call is a value like any other.
    scale->answer = [] { return TEvalItem::MakeText("20"); };
    EXPECT_EQ(ItemToText(Eval("Scale(1)/4", site)), "5");
}

TEST_F(EvalTree, RoutineThatIsRunningOrGoneEndsTheEvaluation)
{
    scale->answer = [] { return TEvalItem::MakeNothing(); }; // running already, or no compiled script
    EXPECT_EQ(Eval("1+Scale(2)", site).kind, TEvalKind::Nothing);
    EXPECT_FALSE(EvalLastError());

    // An answer that is no value (a token) is not taken for one: the error item, by either run.
    scale->answer = [] { return TEvalItem::MakeCode(TEvalKind::Operator, TEvalOperator::Add); };
    for (const char* text : { "1+Scale(2)", "'' 1+Scale(2)" }) {
        EXPECT_EQ(Shown(Eval(text, site)), "1/1/") << text;
        EXPECT_TRUE(EvalLastError()) << text;
    }

    scale->answer = nullptr;
    TEval eval("Scale(2)", site, kEvalFormulaCategories);
    ASSERT_TRUE(library->DeleteChild(scale));
    EXPECT_EQ(eval.Evaluate(nullptr, nullptr).kind, TEvalKind::Error);

    // Compiled again without the routine, the name is a variable name and "(2)" a second expression, whose
    // value is the result.
    eval.Compile();
    EXPECT_EQ(ItemToText(eval.Evaluate(nullptr, nullptr)), "2");
    EXPECT_EQ(EvalFindRoutine(site, "Scale"), nullptr);
}

TEST_F(EvalTree, RoutinesAreOnlyFoundInTheLibraryOfTheTree)
{
    EXPECT_EQ(EvalFindRoutine(site, "SCALE"), scale);
    EXPECT_EQ(EvalFindRoutine(site, "NotARoutine"), nullptr);
    EXPECT_EQ(EvalFindRoutine(nullptr, "Scale"), nullptr);
    auto detached = TNod::CreateDetached(TNodFolder::StaticClass(), "Alone");
    EXPECT_EQ(EvalFindRoutine(detached.get(), "Scale"), nullptr);
    EXPECT_EQ(Eval("Scale+1", detached.get()).kind, TEvalKind::Error); // a name, and no variables
}

TEST_F(EvalTree, RecursionThroughRoutinesStops)
{
    // A routine whose body evaluates an expression that calls it again, without end.
    scale->answer = [this] {
        TEval inner("Scale(1)", site, kEvalFormulaCategories);
        return inner.Evaluate(nullptr, nullptr);
    };
    EXPECT_EQ(Eval("Scale(1)", site).kind, TEvalKind::Error);
    EXPECT_EQ(scale->calls, TEval::kMaxDepth);

    // A routine that evaluates the very evaluator that called it finds it busy.
    TEval outer("Scale(1)", site, kEvalFormulaCategories);
    scale->calls = 0;
    scale->answer = [&outer] { return outer.Evaluate(nullptr, nullptr); };
    EXPECT_EQ(outer.Evaluate(nullptr, nullptr).kind, TEvalKind::Error);
    EXPECT_EQ(scale->calls, 1);

    // And it may even change the text it is running, more than once: the run goes on with the sequence
    // it started with, the next one runs the new text.
    scale->answer = [&outer] {
        outer.SetText("1");
        outer.SetText("40+2");
        return TEvalItem::MakeText("7");
    };
    EXPECT_EQ(ItemToText(outer.Evaluate(nullptr, nullptr)), "7");
    EXPECT_EQ(ItemToText(outer.Evaluate(nullptr, nullptr)), "42");
    outer.SetText("1+Scale(1)*2");
    EXPECT_EQ(ItemToText(outer.Evaluate(nullptr, nullptr)), "15");
    EXPECT_EQ(ItemToText(outer.Evaluate(nullptr, nullptr)), "42");
}

// A folder whose property 1 is named by a store text in the current language ("Francais", "English", ...)
// and whose property 2 is named by its ID ("ById"; ID 3 is "Other", ID 0 none).
class TPropertyHolder : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TPropertyHolder", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9102),
            &MakeNod<TPropertyHolder> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind != TNodCommand::Create) return;
        (void)AddProp(1, TNodPropLong::StaticClass(), 0xB7, kTextLanguageNames)->SetValueText("4");
        (void)AddProp(2, TNodPropLong::StaticClass(), 0xB7, 0)->SetValueText("5");
    }
    std::string GetPropName(std::int32_t id) const override { return id == 2 ? "ById" : id == 3 ? "Other" : ""; }
};

// The nodes of one row of the table below, in a tree of their own.
struct TPathSite {
    TPathSite()
    {
        root->Command(TNodCommand::Start);
        site = TNod::Create(TNodFolder::StaticClass(), "Site", *root);
        a = Var(*site, "A", "1,5");
        b = Var(*site, "B", "2");
        sub = TNod::Create(TNodFolder::StaticClass(), "Sub", *site);
        v = Var(*sub, "V", "7");
        other = TNod::Create(TNodFolder::StaticClass(), "Other", *site);
        otherA = Var(*other, "A", "10");
        holder = TNod::Create(TPropertyHolder::StaticClass(), "Holder", *site);
        namesake = Var(*site, "A", "9"); // a path names the first of namesakes
    }
    static TNod* Var(TNod& parent, std::string_view name, std::string_view value)
    {
        TNod* node = TNod::Create(TNodVarDouble::StaticClass(), name, parent);
        EXPECT_TRUE(node->SetValueText(value));
        return node;
    }
    TNodRootOwner root = TNodRoot::Create(false);
    TNod *site, *a, *b, *sub, *v, *other, *otherA, *holder, *namesake;
};

// An evaluator keeps the nodes its paths named between evaluations. After every change that alters what a
// path names, the evaluator that kept them gives exactly what a fresh one gives (a freed node read through
// a kept pointer is also caught by the sanitizer).
TEST(EvalPaths, KeptNodesFollowEveryChangeOfWhatAPathNames)
{
    struct TCase {
        const char* what;
        const char* text; // evaluated from Site
        const char* before; // nullptr: the unresolved error
        std::function<void(TPathSite&, TEval&)> change;
        const char* after;
    };
    const int language = IntlLanguage();
    IntlSetLanguage(kLanguageFrench);
    const TCase cases[] = {
        { "rename", ".A*2", "3", [](TPathSite& t, TEval&) { EXPECT_TRUE(t.a->Rename("Z")); }, "18" },
        { "rename of the last namesake", ".A*2", "3",
            [](TPathSite& t, TEval&) {
                EXPECT_TRUE(t.a->Rename("Z"));
                EXPECT_TRUE(t.namesake->Rename("Y"));
            },
            nullptr },
        { "rename into the name", ".Z", nullptr, [](TPathSite& t, TEval&) { EXPECT_TRUE(t.b->Rename("Z")); }, "2" },
        { "rename of a folder on the way", ":Site.Sub.V", "7",
            [](TPathSite& t, TEval&) { EXPECT_TRUE(t.sub->Rename("Sub2")); }, nullptr },
        { "free", ".A+1", "2,5", [](TPathSite& t, TEval&) { EXPECT_TRUE(t.site->DeleteChild(t.a)); }, "10" },
        { "free of the one named", ".B", "2", [](TPathSite& t, TEval&) { EXPECT_TRUE(t.site->DeleteChild(t.b)); },
            nullptr },
        { "free of a folder on the way", ".Sub.V", "7",
            [](TPathSite& t, TEval&) { EXPECT_TRUE(t.site->DeleteChild(t.sub)); }, nullptr },
        { "move out", ".Sub.V", "7", [](TPathSite& t, TEval&) { EXPECT_TRUE(t.v->MoveTo(t.other, true, {})); },
            nullptr },
        { "move in", ".Other.V", nullptr, [](TPathSite& t, TEval&) { EXPECT_TRUE(t.v->MoveTo(t.other, true, {})); },
            "7" },
        { "move in, read on the way", ".Other.V", nullptr,
            [](TPathSite& t, TEval& eval) {
                // The old parent's watchers are told between the unlink and the link.
                int read = 0;
                TNodCallbackSubscriber watch([&](TNod&, TNodReason reason) {
                    if (reason != TNodReason::ChildRemoved) return;
                    EXPECT_EQ(eval.Evaluate(nullptr, nullptr).kind, TEvalKind::Error);
                    ++read;
                });
                EXPECT_TRUE(t.sub->Subscribe(watch));
                EXPECT_TRUE(t.v->MoveTo(t.other, true, {}));
                EXPECT_EQ(read, 1);
            },
            "7" },
        { "add a node that now matches", ".New*2", nullptr,
            [](TPathSite& t, TEval&) { TPathSite::Var(*t.site, "New", "4"); }, "8" },
        { "a namesake moved first", ".A", "1,5",
            [](TPathSite& t, TEval&) { EXPECT_TRUE(t.namesake->MoveInSiblings(0)); }, "9" },
        { "moved after its namesake", ".A", "1,5",
            [](TPathSite& t, TEval&) { EXPECT_TRUE(t.a->MoveAfter(t.namesake)); }, "9" },
        { "language change away", ".Holder.Francais", "4",
            [](TPathSite&, TEval&) { IntlSetLanguage(kLanguageEnglish); }, nullptr },
        { "language change to", ".Holder.English+1", nullptr,
            [](TPathSite&, TEval&) { IntlSetLanguage(kLanguageEnglish); }, "5" },
        { "a property given another text", ".Holder.Francais", "4",
            [](TPathSite& t, TEval&) { t.holder->ChildById(1)->As<TNodProperty>()->SetTextNo(kTextLanguageCodes); },
            nullptr },
        { "a property given another ID", ".Holder.ById", "5",
            [](TPathSite& t, TEval&) { t.holder->ChildById(2)->SetID(3); }, nullptr },
        { "a property given the ID of the name", ".Holder.Other", nullptr,
            [](TPathSite& t, TEval&) { t.holder->ChildById(2)->SetID(3); }, "5" },
        { "another context node", ".A", "1,5", [](TPathSite& t, TEval& eval) { eval.SetContext(t.other); }, "10" },
        { "another text", ".A", "1,5", [](TPathSite&, TEval& eval) { eval.SetText(".B"); }, "2" },
    };
    // A number, or the unresolved error.
    auto shownAs = [](const char* value) { return value != nullptr ? "5/0/" + std::string(value) : "1/3/"; };
    for (const TCase& c : cases) {
        TPathSite tree;
        TEval kept(c.text, tree.site, kEvalFormulaCategories);
        EXPECT_EQ(Shown(kept.Evaluate(nullptr, nullptr)), shownAs(c.before)) << c.what;
        EXPECT_EQ(Shown(kept.Evaluate(nullptr, nullptr)), shownAs(c.before)) << c.what << ", kept";
        c.change(tree, kept);
        TEval fresh(kept.Text(), kept.Context(), kEvalFormulaCategories);
        const std::string after = Shown(kept.Evaluate(nullptr, nullptr));
        EXPECT_EQ(after, Shown(fresh.Evaluate(nullptr, nullptr))) << c.what;
        EXPECT_EQ(after, shownAs(c.after)) << c.what;
        IntlSetLanguage(kLanguageFrench);
    }
    IntlSetLanguage(language);
}

// A property that evaluates a kept formula, and a fresh one of the same text, when it is told of its own
// change: its name is lent meanwhile (it is told with the ID 0, which names nothing).
class TSelfWatcher : public TNodPropLong {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TSelfWatcher", &TNodPropLong::StaticClass(),
            [] {
                TNodClassInfo info = TNodPropLong::StaticClass().Info();
                info.code = 9103;
                return info;
            }(),
            &MakeNod<TSelfWatcher> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void PropChanged(TNod& node) override
    {
        if (&node != this || kept == nullptr) return;
        TEval fresh(kept->Text(), kept->Context(), kEvalFormulaCategories);
        seen.push_back(Shown(kept->Evaluate(nullptr, nullptr)) + " " + Shown(fresh.Evaluate(nullptr, nullptr)));
    }
    TEval* kept = nullptr;
    std::vector<std::string> seen; // "<kept> <fresh>"
};

TEST(EvalPaths, ANameLentForANotificationIsNotKept)
{
    TPathSite tree;
    tree.holder->Command(TNodCommand::Start);
    auto* watcher = static_cast<TSelfWatcher*>(tree.holder->AddProp(3, TSelfWatcher::StaticClass(), 0xB7, 0));
    ASSERT_NE(watcher, nullptr);
    ASSERT_EQ(watcher->State(), TNodState::Running);
    ASSERT_TRUE(watcher->SetValueText("6"));
    TEval kept(".Holder.Other*2", tree.site, kEvalFormulaCategories);
    EXPECT_EQ(Shown(kept.Evaluate(nullptr, nullptr)), "5/0/12");
    watcher->kept = &kept;
    ASSERT_TRUE(watcher->SetValueText("8"));
    EXPECT_EQ(watcher->seen, (std::vector<std::string> { "1/3/ 1/3/" }));
    EXPECT_EQ(Shown(kept.Evaluate(nullptr, nullptr)), "5/0/16");
}

TEST_F(EvalTree, APathReadAfterACallThatChangedTheTreeNamesWhatItNamesNow)
{
    TNod* a = Var<TNodVarDouble>(*site, "A", "1");
    TNod* spare = Var<TNodVarDouble>(*site, "Spare", "100");
    scale->answer = [] { return TEvalItem::MakeText("0"); };
    // The walk calls Scale before it reads .A.
    TEval kept(".A+Scale(1)", site, kEvalFormulaCategories);
    EXPECT_EQ(ItemToText(kept.Evaluate(nullptr, nullptr)), "1");
    scale->answer = [&] {
        if (a != nullptr) {
            EXPECT_TRUE(site->DeleteChild(std::exchange(a, nullptr)));
        }
        EXPECT_TRUE(spare->Rename("A"));
        return TEvalItem::MakeText("0");
    };
    EXPECT_EQ(ItemToText(kept.Evaluate(nullptr, nullptr)), "100");
    EXPECT_EQ(ItemToText(kept.Evaluate(nullptr, nullptr)), "100");
}

// One expression of values, names, constants, operators and calls is run without the walk's stacks; the
// same expression after a first one ("'' ..."), whose value the walk never reads, goes through the walk.
// Both must give the same item and the same error flag, and make the same calls with the same arguments
// in the same order, whatever the operands' kinds and wherever an unresolved one or a routine that
// answers nothing stands. Fixed seed: a failure replays.
TEST_F(EvalTree, TheDirectRunGivesWhatTheWalkGives)
{
    Var<TNodVarLong>(*site, "Count", "42");
    Var<TNodVarString>(*site, "Label", "Tank A");
    Var<TNodVarBoolean>(*site, "Pump", "True");
    TMathArgList variables;
    variables.Create<TMathArgAnalog>("4", "MyLevel", TMathScope::Local);
    variables.Create<TMathArgString>("2,5", "TheName", TMathScope::Argument);
    std::vector<std::string> calls;
    scale->answer = [&] {
        std::string joined;
        for (const std::string& argument : scale->arguments) joined += argument + "|";
        calls.push_back(joined);
        // An argument "7" makes the routine answer nothing (running already), which ends the evaluation.
        if (!scale->arguments.empty() && scale->arguments.front() == "7") return TEvalItem::MakeNothing();
        return TEvalItem::MakeText(std::to_string(calls.size()));
    };
    static const std::vector<std::string> kOperands { "2,5", "0", "7", "'ab'", "'10'", "\"2\"", "''", "#Pi", "#True",
        "#Nope", "MyLevel", "thename", "Missing", ":Site.Count", ".Label", ".Pump", ".Nowhere" };
    static const std::vector<std::string> kOperators { "^", "*", "/", "+", "-", "|", "||", "=", ">", ">=", "<",
        "<=", "<>", "&", "&&" };
    static const std::vector<std::string> kCalls { "Max", "Min", "Select", "Index", "Len", "Scale", "Not" };
    std::mt19937 random(20261215);
    std::function<std::string(int)> expression = [&](int depth) -> std::string {
        if (depth == 0 || random() % 4 == 0) return kOperands[random() % kOperands.size()];
        if (random() % 3 == 0) {
            std::string call = kCalls[random() % kCalls.size()];
            const int count = static_cast<int>(random() % 4); // 0: the call written bare
            for (int i = 0; i < count; ++i) call += (i == 0 ? "(" : ";") + expression(depth - 1);
            return count > 0 ? call + ")" : call;
        }
        return "(" + expression(depth - 1) + kOperators[random() % kOperators.size()] + expression(depth - 1) + ")";
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string text = expression(1 + static_cast<int>(random() % 4));
        TEval direct(text, site, kEvalFormulaCategories);
        TEval walked("'' " + text, site, kEvalFormulaCategories);
        calls.clear();
        const TEvalItem a = direct.Evaluate(variables.First(), nullptr);
        const bool aError = EvalLastError();
        const std::vector<std::string> aCalls = calls;
        calls.clear();
        const TEvalItem b = walked.Evaluate(variables.First(), nullptr);
        ASSERT_EQ(a.kind, b.kind) << text;
        ASSERT_EQ(a.code, b.code) << text;
        ASSERT_EQ(ItemToText(a), ItemToText(b)) << text;
        ASSERT_EQ(aError, EvalLastError()) << text;
        ASSERT_EQ(aCalls, calls) << text;
        // A second run of the same evaluator reuses its room and must not see the first.
        calls.clear();
        ASSERT_EQ(Shown(direct.Evaluate(variables.First(), nullptr)), Shown(a)) << text;
    }
}

} // namespace
