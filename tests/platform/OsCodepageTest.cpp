/*
 * Checks that text survives the trip between Windows-1252 and UTF-8, and that input which is not
 * valid UTF-8 comes out unchanged.
 */
#include "platform/os/Codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(OsCodepage, EveryByteComesBackThroughUtf8)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all) << "the five undefined bytes included";
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // f of faut is one.
    EXPECT_EQ(Windows1252ToUtf8("D\xE9"
                                "faut \x80 \x9C"),
        "Défaut € œ");
}

TEST(OsCodepage, Utf8ThatTheCodePageCannotHoldOrThatIsBrokenStillReads)
{
    EXPECT_EQ(Utf8ToWindows1252("Défaut € œ"),
        "D\xE9"
        "faut \x80 \x9C");
    EXPECT_EQ(Utf8ToWindows1252("漢 ✓"), "? ?") << "a character the code page lacks";
    EXPECT_EQ(Utf8ToWindows1252("caf\xE9"), "caf\xE9") << "a lone byte is taken as Windows-1252";
    EXPECT_EQ(Utf8ToWindows1252("\xE2\x82"), "\xE2\x82") << "a truncated sequence too";
    EXPECT_EQ(Utf8ToWindows1252("\xC0\xAF"), "\xC0\xAF") << "an overlong form is not a character";
}

} // namespace
