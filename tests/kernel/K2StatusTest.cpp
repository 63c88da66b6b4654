/*
 * Pins down the result type that carries either a value or a failure status, and the texts for
 * status codes and run states. The numbers matter as much as the names, since both text functions
 * also take a raw code, and one without a name must give an empty text.
 */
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
    // The statement runs in a child process, and the pattern must be found in what it writes to
    // stderr before dying.
    EXPECT_DEATH((void)bad.Value(), "TResult::Value on a failure");
}

TEST(StatusTextTest, NamesOfEveryCode)
{
    const char* const names[] = {
        "Ok",
        "No",
        "Wait",
        "End",
        "Disabled",
        "Busy",
        "Full",
        "Error Unknown",
        "Error Param",
        "No Connexion",
        "Error Media",
        "Error Memory",
        "Refused",
        "Time-Out",
        "No DialTone",
        "End Tenta",
        "No DLL",
        "Abort",
        "TooBig",
        "PIN Error",
        "CRC Error",
    };
    // The index is the code itself, so the order of the names is part of the check.
    for (int code = 0; code <= 20; ++code) EXPECT_EQ(StatusText(static_cast<std::uint8_t>(code)), names[code]) << code;
    for (int code : { 21, 22, 100, 255 }) EXPECT_EQ(StatusText(static_cast<std::uint8_t>(code)), "") << code;
    EXPECT_EQ(StatusText(TStatus::TimeOut), "Time-Out");
    EXPECT_EQ(StatusText(TStatus::CrcError), "CRC Error");
}

TEST(StatusTextTest, RunStates)
{
    EXPECT_EQ(RunStateText(0), "Stop");
    EXPECT_EQ(RunStateText(1), "Start");
    EXPECT_EQ(RunStateText(TRunState::Run), "Run");
    EXPECT_EQ(RunStateText(3), "");
    EXPECT_EQ(RunStateText(255), "");
}
