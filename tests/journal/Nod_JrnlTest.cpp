// The journal in memory: ids, trimming, the walks, acknowledgements, kills, joint files and texts.

#include "journal/JrnlFixture.h"

namespace {

using Jrnl = TJrnlTest;

TEST_F(Jrnl, FirstEventGetsIdOneAndLaterOnesTheNewestPlusOne)
{
    EXPECT_EQ(AddEvent(p1, "ON")->Id(), 1);
    EXPECT_EQ(AddEvent(p2, "ON")->Id(), 2);
    EXPECT_EQ(IdsNewestFirst(), (std::vector<std::int32_t> { 2, 1 }));
}

} // namespace
