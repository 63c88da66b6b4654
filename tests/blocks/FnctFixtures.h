#pragma once

// The blocks' test tree: the resources' test tree (tests/resources/RessFixtures.h: fake clock, resource
// folder, ":Plant.B" and ":Plant.X", Link for an input's link), the block classes registered, one D.I.Y.
// resource whose FNCT folder holds the blocks a test makes.

#include "blocks/Fnct.h"
#include "blocks/Fnct_Registry.h"
#include "resources/RessFixtures.h"
#include "tree/Nod_Alias.h"

#include <string_view>

class TFnctTest : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterFnctClasses(registry);
        resource = Make<TNodRessDIY>("R1");
        ASSERT_NE(resource, nullptr);
        fnct = resource->ChildById(TRessProp::FNCT);
        ASSERT_NE(fnct, nullptr);
    }

    // A started block of the class in FNCT (or under `parent`).
    template <class T> T* MakeBlock(std::string_view name, TNod* parent = nullptr)
    {
        TNod* made = (parent != nullptr ? parent : fnct)->CreateChild(T::StaticClass(), name, true);
        return made != nullptr ? made->As<T>() : nullptr;
    }
    // The INV flag of the block's input `id` (the "Not" of its link).
    static void Invert(TNod& block, std::int32_t id, bool on)
    {
        TNod* input = block.ChildById(id);
        ASSERT_NE(input, nullptr);
        TNod* link = input->ChildById(kLinkId);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->SetPropBool(1, on));
    }
    // One resource cycle: 100 ms of scheduler passes (past the kernel's first three seconds).
    void Cycle() { Advance(TNodRess::kCycleMs); }

    TNodRess* resource = nullptr;
    TNod* fnct = nullptr;
};
