// The resource folder's creation road at two sizes of station, counted in work (numbers looked at for a free
// name, names compared by the lookups of a child by name), never timed; and the names it hands out as
// resources are renamed, stop and come back.

#include "resources/RessFixtures.h"

#include <cstdio>
#include <string>

namespace {

class RessFolderScale : public TRessTest { };

TEST_F(RessFolderScale, CreationCostsTheSameInAFolderOfAnySize)
{
    const std::int32_t code = TNodRessDigital::StaticClass().Code();
    const int sizes[2] = { 200, 2'000 };
    std::uint64_t probes[2] = {};
    std::uint64_t compared[2] = {};
    int made = 0;
    for (int k = 0; k < 2; ++k) {
        while (made < sizes[k]) {
            ASSERT_NE(folder->CreateByCode(code, folder), nullptr);
            ++made;
        }
        const std::uint64_t probesBefore = folder->NameProbes();
        const std::uint64_t comparedBefore = NodWorkCounts().namesCompared;
        for (int i = 0; i < 50; ++i) {
            TNod* one = folder->CreateByCode(code, folder);
            ASSERT_NE(one, nullptr);
            char name[16];
            std::snprintf(name, sizeof name, "R%05d", made + 1);
            EXPECT_EQ(one->GetName(), name);
            ++made;
        }
        probes[k] = folder->NameProbes() - probesBefore;
        compared[k] = NodWorkCounts().namesCompared - comparedBefore;
    }
    EXPECT_EQ(folder->RessCount(), made);
    // One number looked at for each name, a few names compared for each creation, at either size.
    EXPECT_EQ(probes[0], 50u);
    EXPECT_EQ(probes[1], 50u);
    EXPECT_LE(compared[1], compared[0] + compared[0] / 2);
}

TEST_F(RessFolderScale, NamesFollowRenamesAndStopsOfRegisteredNodes)
{
    TNodRess* first = Make<TNodRessDigital>();
    TNodRess* second = Make<TNodRessDigital>();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "R00002");
    // A registered resource renamed gives its name back and takes the new one.
    ASSERT_TRUE(first->Rename("r00004"));
    EXPECT_EQ(folder->NextFreeName(), "R00001");
    EXPECT_EQ(folder->NextFreeName(), "R00003");
    EXPECT_EQ(folder->NextFreeName(), "R00005");
    // A user folder counts as a resource does.
    TNod* user = folder->CreateFolder();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetName(), "R00006");
    // A stopped resource leaves the list at once; the list reads in registration order.
    ASSERT_TRUE(folder->DeleteChild(second));
    EXPECT_EQ(folder->RessCount(), 1);
    ASSERT_EQ(folder->Registered().size(), 2u);
    EXPECT_EQ(folder->Registered()[0], first);
    EXPECT_EQ(folder->Registered()[1], user);
    EXPECT_EQ(folder->NextFreeName(), "R00001");
    EXPECT_EQ(folder->NextFreeName(), "R00002");
}

TEST_F(RessFolderScale, AFolderOfResourcesLeavesTheListInStepsOfItsSize)
{
    TNod* user = folder->CreateFolder();
    ASSERT_NE(user, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_NE(Make<TNodRessDigital>({}, user), nullptr);
    TNodRess* outside = Make<TNodRessAnalog>();
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(folder->RessCount(), 301);
    ASSERT_TRUE(folder->DeleteChild(user));
    EXPECT_EQ(folder->RessCount(), 1);
    ASSERT_EQ(folder->Registered().size(), 1u);
    EXPECT_EQ(folder->Registered()[0], outside);
    EXPECT_TRUE(folder->IsRegistered(*outside));
    EXPECT_EQ(folder->NextFreeName(), "R00001");
    folder->FoldStatus();
}

} // namespace
