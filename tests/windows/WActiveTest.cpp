/*
 * Builds small trees of probe forms, sends them life steps by hand and compares what they did with
 * a shared text log. A probe writes its line first and then calls the base, so the log shows which
 * steps ran, in what order and how far they spread through child forms. Building already logs
 * lines, so tests that look at one action clear the log just before it. The later tests bind forms
 * to nodes and count reads, writes and subscriptions instead. In both fixtures the forms must go
 * before the log or the tree they use.
 */
#include "winframe/WActive.h"

#include "kernel/K2Buffer.h"
#include "tree/Nod.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Never reset, so a test takes the value beforehand and compares the difference.
int g_formsFreed = 0;

// A form that writes what happens to it into a shared log.
class TProbeForm : public TWActiveForm {
public:
    // The log is borrowed and must outlive the form, whose steps still write to it while it is
    // being freed. A null log turns the writing off.
    TProbeForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, std::string label,
        std::vector<std::string>* log)
        : TWActiveForm(owner, parentControl, ownerForm)
        , m_label(std::move(label))
        , m_log(log)
    { }
    // Counting here catches a form freed through its owner as well as one freed directly.
    ~TProbeForm() override { ++g_formsFreed; }

    void DoRefresh() override
    {
        Note("refresh");
        // Asks for a second step while the Refresh step is still running. If it were let through,
        // a further step line and "flush" would appear in the log.
        if (nestFlush) RunStep(TFormStep::Flush);
    }
    void DoFlush() override { Note("flush"); }
    void Translate() override
    {
        Note("translate");
        // The base carries the call on to the child forms; without it the cascade test would see
        // the owner's line alone.
        TWActiveForm::Translate();
    }
    void Arrange() override
    {
        Note("arrange");
        TWActiveForm::Arrange();
    }
    // The cast is unchecked. It holds because Make() is what creates the children of these forms,
    // and it makes nothing but TProbeForm.
    void ChildFormAdded(TWActiveForm& child) override { Note("added " + static_cast<TProbeForm&>(child).m_label); }
    void ChildFormRemoved(TWActiveForm& child) override { Note("removed " + static_cast<TProbeForm&>(child).m_label); }
    const std::string& Label() const { return m_label; }

    bool nestFlush = false;

protected:
    void Step(TFormStep kind) override
    {
        // Logged before the base acts, so "step 2" stands ahead of the "refresh" it causes. A step
        // that is refused does not get here and leaves no line.
        Note("step " + std::to_string(static_cast<int>(kind)));
        TWActiveForm::Step(kind);
    }

private:
    void Note(const std::string& what)
    {
        // Of() relies on this exact "label: what" layout to pick a form's lines and cut the label
        // off.
        if (m_log != nullptr) m_log->push_back(m_label + ": " + what);
    }
    std::string m_label;
    std::vector<std::string>* m_log;
};

// Members are destroyed after the destructor's body has run, so forms freed in that body still
// find the log alive. Left to the base fixture, they would write into a destroyed vector.
class WActiveTest : public ShellTest {
protected:
    // The forms write into the log while they go.
    ~WActiveTest() override { FreeTopForms(); }
    // With Now the form has been through its first steps when the reference comes back; with Later
    // it has run none and the log is still empty.
    TProbeForm& Make(std::string label, TWActiveForm* owner = nullptr, TFormBuild build = TFormBuild::Now)
    {
        return CreateActiveForm<TProbeForm>(nullptr, owner, build, std::move(label), &log);
    }
    // The entries of the log that name the form.
    std::vector<std::string> Of(const std::string& label) const
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match at the start only, so a label inside
        // another form's text is not taken. "F: step 0" gives "step 0", the 2 skipping the colon
        // and the blank.
        for (const std::string& line : log)
            if (line.rfind(label + ": ", 0) == 0) out.push_back(line.substr(label.size() + 2));
        return out;
    }
    std::vector<std::string> log;
};

TEST_F(WActiveTest, BuildRunsBuildLoadAndRefreshOnceAndRegistersTheForm)
{
    TProbeForm& form = Make("F");
    // One build runs steps 0, 1 and 2 in a row. Translate and arrange fall between 1 and 2, so
    // texts and places are settled before the first refresh.
    EXPECT_THAT(Of("F"), ElementsAre("step 0", "step 1", "translate", "arrange", "step 2", "refresh"));
    EXPECT_TRUE(form.Built());
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(form.IsActive());
    EXPECT_TRUE(TWActiveForm::IsRegistered(&form));
    EXPECT_NE(std::find(TWForm::WindowRegistry().begin(), TWForm::WindowRegistry().end(), &form),
        TWForm::WindowRegistry().end());

    log.clear();
    form.RunStep(TFormStep::Build);
    EXPECT_TRUE(log.empty()) << "building a built window does nothing";
    // 5 is the step seen when a form is freed, so 6 is the first value out of range.
    form.RunStep(static_cast<TFormStep>(6));
    EXPECT_TRUE(log.empty()) << "a step above 5 does nothing";
}

TEST_F(WActiveTest, StopOfAnUnbuiltWindowDoesNothingButFreeStillRunsItsFreePart)
{
    TProbeForm& form = Make("F", nullptr, TFormBuild::Later);
    form.RunStep(TFormStep::Stop);
    form.RunStep(TFormStep::Refresh);
    EXPECT_TRUE(log.empty());
    const int freedBefore = g_formsFreed;
    TWForm::FreeForm(form);
    // There is no "step 4" here: a form that was never built is freed without being stopped. The
    // log belongs to the fixture and can still be read, while the form reference is dead.
    EXPECT_THAT(Of("F"), ElementsAre("step 5"));
    EXPECT_EQ(g_formsFreed, freedBefore + 1);
}

TEST_F(WActiveTest, StopLeavesBothRegistriesHidesAndDeactivates)
{
    TProbeForm& form = Make("F");
    log.clear();
    form.RunStep(TFormStep::Stop);
    EXPECT_THAT(Of("F"), ElementsAre("step 4"));
    EXPECT_FALSE(form.Built());
    EXPECT_TRUE(form.Stopped());
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.IsActive());
    EXPECT_FALSE(TWActiveForm::IsRegistered(&form));
    EXPECT_TRUE(TWForm::WindowRegistry().empty());
}

TEST_F(WActiveTest, AStepInsideAStepOfTheSameWindowIsDropped)
{
    TProbeForm& form = Make("F");
    form.nestFlush = true;
    // Gives the coming step a refresh to do, so that DoRefresh() runs and makes its nested call.
    form.RequestRefresh(true);
    log.clear();
    form.RunStep(TFormStep::Refresh);
    // The nested flush is missing even after the outer step has returned, so it is dropped and not
    // kept for later.
    EXPECT_THAT(Of("F"), ElementsAre("step 2", "refresh"));
}

TEST_F(WActiveTest, AChildClosedByTheOperatorIsHiddenAndFreedAtTheOwnersNextRefresh)
{
    TProbeForm& owner = Make("O");
    TProbeForm& child = Make("C", &owner);
    EXPECT_EQ(owner.FirstChildForm(), &child);
    EXPECT_THAT(Of("O"), ::testing::Contains("added C"));

    const int freedBefore = g_formsFreed;
    // The object stays alive because the call may come from one of the child's own handlers. The
    // owner's list of closed children holds it until the owner's next refresh step.
    child.UserClose();
    EXPECT_FALSE(child.Visible());
    EXPECT_TRUE(child.Closing());
    EXPECT_THAT(owner.ClosedChildForms(), ElementsAre(&child));
    EXPECT_EQ(g_formsFreed, freedBefore) << "never freed inside its own handler";

    log.clear();
    // The owner frees the listed children here and unlinks them, so the child reference must not
    // be used below.
    owner.RunStep(TFormStep::Refresh);
    EXPECT_EQ(g_formsFreed, freedBefore + 1);
    EXPECT_EQ(owner.FirstChildForm(), nullptr);
    EXPECT_TRUE(owner.ClosedChildForms().empty());
    EXPECT_THAT(Of("O"), ::testing::Contains("removed C"));
    // The one form left is the owner.
    EXPECT_EQ(TWActiveForm::ActiveRegistry().size(), 1u);
}

TEST_F(WActiveTest, AClosingChildWritesItsPendingEditsUnlessAskedNotTo)
{
    for (const bool noFlush : { false, true }) {
        log.clear();
        TProbeForm& owner = Make("O");
        TProbeForm& child = Make("C", &owner);
        child.SetNoFlushAtStop(noFlush);
        // The child has an owner, so the close and its flush happen inside this call; the count
        // needs no further step.
        child.RequestClose();
        EXPECT_EQ(std::count(log.begin(), log.end(), "C: flush"), noFlush ? 0 : 1) << noFlush;
        // Takes the child along, so the second round starts without forms from the first.
        TWForm::FreeForm(owner);
    }
}

TEST_F(WActiveTest, FreeingAnOwnerFreesItsChildrenFirst)
{
    TProbeForm& owner = Make("O");
    (void)Make("A", &owner);
    (void)Make("B", &owner);
    const int freedBefore = g_formsFreed;
    TWForm::FreeForm(owner);
    // Three stands for the owner and its two children, none of which may be freed separately any
    // more.
    EXPECT_EQ(g_formsFreed, freedBefore + 3);
    EXPECT_TRUE(TWActiveForm::ActiveRegistry().empty());
    EXPECT_TRUE(TWForm::WindowRegistry().empty());
}

TEST_F(WActiveTest, ATopLevelFormThatAsksToCloseClosesAtItsNextRefreshStep)
{
    TProbeForm& form = Make("F");
    // Without an owner there is nobody to collect the form, so the request only sets a flag and
    // the form's own next refresh step carries it out.
    form.RequestClose();
    EXPECT_TRUE(form.closeRequested);
    EXPECT_TRUE(form.Visible());
    form.RunStep(TFormStep::Refresh);
    EXPECT_FALSE(form.closeRequested);
    EXPECT_FALSE(form.Visible());
    // The close carried out by the step is no new request.
    form.RunStep(TFormStep::Refresh);
    EXPECT_FALSE(form.closeRequested);
}

TEST_F(WActiveTest, EditModeHoldsRefreshesBackUntilAFlush)
{
    TProbeForm& form = Make("F");
    form.SetEditMode(true);
    form.RequestRefresh(true);
    log.clear();
    form.RunStep(TFormStep::Refresh);
    // The step itself still runs, but DoRefresh() is held back, which keeps a refresh from
    // overwriting what is being typed.
    EXPECT_THAT(Of("F"), ElementsAre("step 2"));

    form.RunStep(TFormStep::Flush);
    EXPECT_FALSE(form.EditMode());
    // Asked for again, so the result does not hang on whether the request made in edit mode
    // survived the flush.
    form.RequestRefresh(true);
    log.clear();
    form.RunStep(TFormStep::Refresh);
    EXPECT_THAT(Of("F"), ElementsAre("step 2", "refresh"));
}

TEST_F(WActiveTest, FindFormOfClassSearchesTheFirstChildItsSiblingAndTheirSubtreesOnly)
{
    // Children are put at the head of the chain: made C, B, A, the chain reads A, B, C.
    TProbeForm& owner = Make("O");
    TProbeForm& c = Make("C", &owner);
    TProbeForm& b = Make("B", &owner);
    TProbeForm& a = Make("A", &owner);
    ASSERT_EQ(owner.FirstChildForm(), &a);
    ASSERT_EQ(a.NextSiblingForm(), &b);
    // X lies below the second child and Y below the third, one on each side of the search limit.
    TProbeForm& underB = Make("X", &b);
    TProbeForm& underC = Make("Y", &c);

    const auto labelled = [](std::string label) {
        // The label is captured by value because the parameter is gone by the time the returned
        // predicate is called.
        return [label](const TWActiveForm& form) { return static_cast<const TProbeForm&>(form).Label() == label; };
    };
    EXPECT_EQ(owner.FindFormOfClass(labelled("X")), &underB);
    // The search visits A and its subtree, then B and its subtree, and stops. C stands third in
    // the chain, so neither C nor Y below it is reached.
    EXPECT_EQ(owner.FindFormOfClass(labelled("Y")), nullptr) << "a third child of the first level is not visited";
    EXPECT_EQ(owner.FindFormOfClass(labelled("C")), nullptr);
    // This search walks the whole chain of direct children, so it does find C in third place.
    EXPECT_EQ(owner.FindChildForm(labelled("C")), &c);
    EXPECT_EQ(owner.FindChildFormOf<TProbeForm>(), &a);
    (void)underC;
}

TEST_F(WActiveTest, ArrangeReachesTheFirstTwoChildrenOnly)
{
    TProbeForm& owner = Make("O");
    (void)Make("C", &owner);
    (void)Make("B", &owner);
    (void)Make("A", &owner);
    log.clear();
    owner.Arrange();
    // The chain reads A, B, C because C was made first; C is third and is left out.
    EXPECT_THAT(log, ElementsAre("O: arrange", "A: arrange", "B: arrange"));
}

TEST_F(WActiveTest, CascadeTranslateReachesTheWholeSubtreeOnlyWhileSet)
{
    TProbeForm& owner = Make("O");
    TProbeForm& c = Make("C", &owner);
    (void)Make("B", &owner);
    (void)Make("A", &owner);
    (void)Make("G", &c);

    log.clear();
    owner.Translate();
    EXPECT_THAT(log, ElementsAre("O: translate"));

    log.clear();
    owner.SetCascade(true);
    owner.Translate();
    owner.SetCascade(false);
    // Sorted because the test is about who is reached and not in which order.
    std::vector<std::string> sorted = log;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_THAT(sorted, ElementsAre("A: translate", "B: translate", "C: translate", "G: translate", "O: translate"));
    EXPECT_FALSE(c.Cascade()) << "a child's flag is restored after the call";
}

TEST_F(WActiveTest, OwnedObjectsAreFreedLastAddedFirstAndCanBeTakenBack)
{
    // Declared before the form and the taken marker, since each marker writes its number here when
    // destroyed.
    std::vector<int> order;
    struct TMarker {
        TMarker(std::vector<int>& o, int n)
            : order(o)
            , number(n)
        { }
        ~TMarker() { order.push_back(number); }
        std::vector<int>& order;
        int number;
    };
    TProbeForm& form = Make("F");
    (void)form.AddOwnedObject(std::make_unique<TMarker>(order, 1));
    TMarker& second = form.AddOwnedObject(std::make_unique<TMarker>(order, 2));
    (void)form.AddOwnedObject(std::make_unique<TMarker>(order, 3));
    // Ownership moves to the caller, so freeing the form gives 3, 1 and marker 2 follows only when
    // the pointer is reset.
    std::unique_ptr<TMarker> taken = form.RemoveOwnedObject(second);
    ASSERT_NE(taken, nullptr);
    TWForm::FreeForm(form);
    EXPECT_THAT(order, ElementsAre(3, 1));
    taken.reset();
    EXPECT_THAT(order, ElementsAre(3, 1, 2));
}

// ---- forms bound to a node ----------------------------------------------------------------------------

class TProbeNodForm : public TWActiveNodForm {
public:
    TProbeNodForm(
        TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, const TNodClass* cls, TNod* node)
        : TWActiveNodForm(owner, parentControl, ownerForm, cls, node, true)
    { }
    // Counters take the place of the real transfer: shown counts reads from the node, written
    // counts writes to it.
    void NodeToControls() override { ++shown; }
    void ControlsToNode() override { ++written; }
    int shown = 0;
    int written = 0;
};

class WActiveNodFormTest : public WActiveTest {
protected:
    WActiveNodFormTest()
        : root(TNodRoot::Create(false))
    {
        node = TNod::Create(TNodFolder::StaticClass(), "A", *root);
        (void)TNod::Create(TNodFolder::StaticClass(), "Inner", *node);
        root->Command(TNodCommand::Start);
    }
    // The forms are subscribed to nodes of the tree, so they must go before the root member is
    // destroyed; the base destructor would come too late.
    ~WActiveNodFormTest() override { FreeTopForms(); }

    TProbeNodForm& Show(TNod* shown, const TNodClass* cls = nullptr, TWActiveForm* owner = nullptr)
    {
        return CreateActiveForm<TProbeNodForm>(nullptr, owner, TFormBuild::Now, cls, shown);
    }

    TNodRootOwner root;
    TNod* node = nullptr;
};

TEST_F(WActiveNodFormTest, AChangeOfTheNodeRefreshesTheFormAtTheNextRefreshStep)
{
    TProbeNodForm& form = Show(node);
    ASSERT_EQ(form.Node(), node);
    EXPECT_TRUE(form.IsReady());
    const int shownAtBuild = form.shown;
    // The build includes one refresh, which makes the first read.
    EXPECT_EQ(shownAtBuild, 1);
    node->ChangedForce();
    EXPECT_TRUE(form.RefreshRequested());
    EXPECT_EQ(form.shown, shownAtBuild) << "the change waits for the tick";
    form.RunStep(TFormStep::Refresh);
    EXPECT_EQ(form.shown, shownAtBuild + 1);
}

TEST_F(WActiveNodFormTest, TheBuildTakesASnapshotOfTheSubtree)
{
    TProbeNodForm& form = Show(node);
    ASSERT_NE(form.Snapshot(), nullptr);
    EXPECT_GT(form.Snapshot()->Size(), 0u);
}

TEST_F(WActiveNodFormTest, DeletingTheShownNodeClosesTheForm)
{
    TProbeNodForm& owner = Show(root.get());
    TProbeNodForm& child = Show(node, nullptr, &owner);
    // The child form learns of this through its subscription, drops its pointer and asks to close.
    // The node pointer must not be used from here on.
    ASSERT_TRUE(root->DeleteChild(node));
    EXPECT_EQ(child.Node(), nullptr);
    EXPECT_TRUE(child.Closing());
    EXPECT_THAT(owner.ClosedChildForms(), ElementsAre(&child));
    owner.RunStep(TFormStep::Refresh);
    EXPECT_EQ(owner.FirstChildForm(), nullptr);
}

TEST_F(WActiveNodFormTest, ANodeOfAnotherClassIsNotShown)
{
    // The node is a folder while the form asks for the root class, so the form stays empty: no
    // subscription and no read.
    TProbeNodForm& form = Show(node, &TNodRoot::StaticClass());
    EXPECT_EQ(form.Node(), nullptr);
    EXPECT_FALSE(form.IsReady());
    EXPECT_EQ(node->SubscriberCount(), 0u);
    EXPECT_EQ(form.shown, 0);
}

TEST_F(WActiveNodFormTest, ChangingTheNodeFlushesTheOldOneAndLeavesItsSubscription)
{
    TProbeNodForm& form = Show(node);
    TNod* inner = node->FirstChild();
    // Adds a subscription beside the one to the shown node; both belong to the form and end
    // together when the node changes.
    form.WatchNode(*inner);
    EXPECT_EQ(inner->SubscriberCount(), 1u);
    form.SetNode(root.get());
    EXPECT_EQ(form.written, 1) << "the old node gets the pending edits";
    EXPECT_EQ(node->SubscriberCount(), 0u);
    EXPECT_EQ(inner->SubscriberCount(), 0u) << "watched children of the old node are left";
    EXPECT_FALSE(form.Closing()) << "leaving its own node does not close the form";
    EXPECT_EQ(root->SubscriberCount(), 1u);
}

TEST_F(WActiveNodFormTest, FreeingTheFormLeavesEveryNodeItWatched)
{
    TProbeNodForm& form = Show(node);
    // The form now listens to two nodes. A subscription left behind would have the node notify a
    // destroyed form.
    form.WatchNode(*root);
    TWForm::FreeForm(form);
    EXPECT_EQ(node->SubscriberCount(), 0u);
    EXPECT_EQ(root->SubscriberCount(), 0u);
}

} // namespace
