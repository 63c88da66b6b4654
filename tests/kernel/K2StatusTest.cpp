#include "kernel/K2Status.h"

#include <gtest/gtest.h>

#include <string>

TEST(TResultTest, HoldsAValueOrTheStatusThatSaysWhy)
{
    TResult<std::string> good(std::string("abc"));
    ASSERT_TRUE(good.IsOk());
    EXPECT_EQ(good.Value(), "abc");
    EXPECT_EQ(good.Status(), TStatus::Ok);

    TResult<std::string> bad(TStatus::TimeOut);
    EXPECT_FALSE(bad.IsOk());
    EXPECT_EQ(StatusCode(bad.Status()), 13);
}

TEST(TResultDeathTest, ValueOfAFailureStopsTheProgram)
{
    TResult<int> bad(TStatus::ErrorParam);
    EXPECT_DEATH((void)bad.Value(), "TResult::Value on a failure");
}
