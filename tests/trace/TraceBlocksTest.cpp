// The registry of the live trace blocks: it follows the blocks made, moved and freed, answers them in the order
// a walk of the tree meets them, and outlives or not the blocks it holds without harm.

#include "blocks/FnctFixtures.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "trace/TraceContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class TraceBlocks : public TFnctTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(files.Path());
        TFnctTest::SetUp();
        RegisterFnctTraceClasses(registry);
        other = Make<TNodRessDIY>("R2");
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override
    {
        TFnctTest::TearDown();
        SetProgramFolder("");
    }
    TNod* Block(TNod& parent, std::string_view name)
    {
        return parent.CreateChild(TNodFnctTraceIEAnalog::StaticClass(), name, false);
    }
    // The blocks below the resource folder as a walk of the tree meets them.
    std::vector<std::string> Walked() const
    {
        std::vector<std::string> names;
        for (TNod* node = folder->NextInTreeOfClass(folder, TNodFnctTrace::StaticClass()); node != nullptr;
             node = node->NextInTreeOfClass(folder, TNodFnctTrace::StaticClass()))
            names.push_back(node->GetRootPath());
        return names;
    }
    std::vector<std::string> Registered()
    {
        std::vector<std::string> names;
        for (TNodFnctTrace* block : context.blocks.InTreeOrder(*folder)) names.push_back(block->GetRootPath());
        return names;
    }

    TTempFolder files;
    TTraceContext context; // the test's own registry, current while the test runs
    TNodRess* other = nullptr;
};

TEST_F(TraceBlocks, TheRegistryFollowsTheTreeInItsOrder)
{
    TNod* otherFnct = other->ChildById(TRessProp::FNCT);
    ASSERT_NE(otherFnct, nullptr);
    // Made in another order than the tree's: the second resource's blocks first.
    TNod* c = Block(*otherFnct, "C");
    TNod* b = Block(*fnct, "B");
    TNod* a = Block(*fnct, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t live;
    };
    const std::vector<Step> steps {
        { "made", [] {}, 3 },
        { "moved before its sibling", [&] { ASSERT_TRUE(a->MoveBefore(b)); }, 3 },
        { "moved back behind it", [&] { ASSERT_TRUE(a->MoveAfter(b)); }, 3 },
        { "moved to the other resource", [&] { ASSERT_TRUE(b->MoveTo(otherFnct, false, "B")); }, 3 },
        { "resource moved behind the other", [&] { ASSERT_TRUE(resource->MoveAfter(other)); }, 3 },
        { "one more made", [&] { ASSERT_NE(Block(*fnct, "D"), nullptr); }, 4 },
        { "one freed", [&] { ASSERT_TRUE(otherFnct->DeleteChild(c)); }, 3 },
        { "a resource with its blocks freed", [&] { ASSERT_TRUE(folder->DeleteChild(other)); }, 2 },
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(context.blocks.Size(), step.live) << step.what;
        EXPECT_EQ(Registered(), Walked()) << step.what;
        // Asked again without a change: the same list.
        EXPECT_EQ(Registered(), Walked()) << step.what;
    }
    EXPECT_EQ(Walked().size(), 2u);
}

TEST_F(TraceBlocks, AListKeptIsAnsweredUntilABlockOrAPathChanges)
{
    for (int i = 0; i < 5; ++i) ASSERT_NE(Block(*fnct, "T" + std::to_string(i)), nullptr);
    (void)context.blocks.InTreeOrder(*folder);
    // Kept: each call looks at the blocks it answers, once.
    std::uint64_t before = context.blocks.Examined();
    EXPECT_EQ(context.blocks.InTreeOrder(*folder).size(), 5u);
    EXPECT_EQ(context.blocks.Examined() - before, 5u);
    // A block below another top (the resource's FNCT) is listed from there; the folder's list is made again.
    EXPECT_EQ(context.blocks.InTreeOrder(*fnct).size(), 5u);
    EXPECT_EQ(context.blocks.InTreeOrder(*other).size(), 0u);
    // A doomed block stays listed until it is freed (the readers pass over it).
    TNod* last = fnct->ChildByName("T4");
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->FreeLater());
    EXPECT_EQ(context.blocks.InTreeOrder(*folder).size(), 5u);
    root->ReapDoomed();
    EXPECT_EQ(context.blocks.InTreeOrder(*folder).size(), 4u);
    EXPECT_EQ(context.blocks.Size(), 4u);
}

TEST_F(TraceBlocks, ARegistryAndItsBlocksGoInEitherOrder)
{
    TNod* kept = nullptr;
    {
        // A block made under an inner context joins that registry only.
        TTraceContext inner;
        kept = Block(*fnct, "Inner");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(inner.blocks.Size(), 1u);
        EXPECT_EQ(context.blocks.Size(), 0u);
        TNod* freed = Block(*fnct, "Freed");
        ASSERT_NE(freed, nullptr);
        ASSERT_TRUE(fnct->DeleteChild(freed));
        EXPECT_EQ(inner.blocks.Size(), 1u);
    }
    // The registry went first: the block forgets it and is freed without touching it.
    ASSERT_TRUE(fnct->DeleteChild(kept));
    EXPECT_EQ(context.blocks.Size(), 0u);
    ASSERT_NE(Block(*fnct, "Outer"), nullptr);
    EXPECT_EQ(context.blocks.Size(), 1u);
}

} // namespace
