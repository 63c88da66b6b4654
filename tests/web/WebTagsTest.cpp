// The tagged text reader: blocks taken (copied, moved out, kept alone) and fields read with their separator.

#include "web/WebTags.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebTags, ABlockIsCopiedMovedOutOrKeptAloneAndAnUnclosedOneIsNotFound)
{
    struct TCase {
        const char* text;
        TTagTake take;
        bool found;
        const char* content;
        const char* after;
    };
    // Only the first block is taken, and Move cuts its tags out too, so
    // "a<OBJ>one</OBJ>b<OBJ>two</OBJ>" becomes "ab<OBJ>two</OBJ>". A closing tag before its
    // opening one, or a tag in another case, is no block, and a failed take leaves the text as it
    // was.
    const TCase cases[] = {
        { "a<OBJ>one</OBJ>b<OBJ>two</OBJ>", TTagTake::Copy, true, "one", "a<OBJ>one</OBJ>b<OBJ>two</OBJ>" },
        { "a<OBJ>one</OBJ>b<OBJ>two</OBJ>", TTagTake::Move, true, "one", "ab<OBJ>two</OBJ>" },
        { "a<OBJ>one</OBJ>b", TTagTake::Keep, true, "", "one" },
        { "<OBJ></OBJ>", TTagTake::Move, true, "", "" },
        { "<OBJ>cut", TTagTake::Move, false, "", "<OBJ>cut" },
        { "</OBJ><OBJ>", TTagTake::Copy, false, "", "</OBJ><OBJ>" },
        { "<obj>x</obj>", TTagTake::Copy, false, "", "<obj>x</obj>" },
        { "", TTagTake::Copy, false, "", "" },
    };
    for (const TCase& c : cases) {
        std::string text = c.text;
        std::string content;
        // Keep passes the text as its own destination, so the block's content replaces it; content
        // then stays unused and is not compared.
        EXPECT_EQ(TagExtract(text, "OBJ", c.take == TTagTake::Keep ? text : content, c.take), c.found) << c.text;
        if (c.take != TTagTake::Keep) {
            EXPECT_EQ(content, c.content) << c.text;
        }
        EXPECT_EQ(text, c.after) << c.text;
    }
}

TEST(WebTags, AFieldComesBackWithItsSeparatorAndCutToItsWidth)
{
    std::string value;
    EXPECT_TRUE(FieldRead("<SYSTEM>\r\n<!Libelle\tStation 1>\r\n</SYSTEM>", "Libelle", 255, value));
    EXPECT_EQ(value, "\tStation 1");
    // The separator counts in the width: the blank and ".,12" make the 5 characters.
    EXPECT_TRUE(FieldRead("<!OHD .,12,7,0><IO></IO>", "OHD", 5, value));
    EXPECT_EQ(value, " .,12");
    // value still holds " .,12" here, so the next check shows that a failed read empties it.
    EXPECT_FALSE(FieldRead("<!OHD .,12,7,0", "OHD", 255, value)) << "no closing >";
    EXPECT_EQ(value, "");
    EXPECT_FALSE(FieldRead("<!OTHER x>", "OHD", 255, value));
}

} // namespace
