// The compact attribute sets of an event record: whatever form a set takes (empty, one or two words in place, a
// full set of its own), it reads, compares, converts and parses exactly as the plain set it stands for, through
// copies and moves between the forms and ids put and removed one by one.

#include "journal/JrnlGroupSet.h"

#include "journal/Nod_Jrnl.h"
#include "tree/Nod_AttribSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TAttribSet Ids(std::initializer_list<int> ids)
{
    TAttribSet set {};
    for (const int id : ids) EXPECT_TRUE(AttribSetPut(set, id, true)) << id;
    return set;
}

// Sets of every form, with the boundaries of words and of the inline room: empty, one word (first, inside, last),
// two words (the most kept in place), three (the first full set), ids past 999 that only the words reach, all.
std::vector<TAttribSet> Samples()
{
    TAttribSet beyond {};
    beyond[31] = 0xFF000000u; // ids 1000 to 1023, which a plain set holds too
    TAttribSet all {};
    AttribSetFill(all);
    TAttribSet everyWord {};
    for (std::uint32_t& word : everyWord) word = 0x80000001u;
    return { TAttribSet {}, Ids({ 0 }), Ids({ 31 }), Ids({ 32 }), Ids({ 999 }), Ids({ 1, 2, 3 }), Ids({ 0, 40 }),
        Ids({ 31, 999 }), Ids({ 0, 40, 999 }), Ids({ 1, 31, 32, 999 }), beyond, all, everyWord };
}

void ExpectSame(const TJrnlGroupSet& compact, const TAttribSet& plain, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_TRUE(compact == plain);
    EXPECT_EQ(compact.Set(), plain);
    EXPECT_EQ(static_cast<TAttribSet>(compact), plain);
    EXPECT_EQ(compact.Words(), JrnlGroupWords(plain));
    EXPECT_EQ(compact.IsEmpty(), AttribSetIsEmpty(plain));
    for (std::size_t word = 0; word < kAttribSetWords; ++word) EXPECT_EQ(compact[word], plain[word]) << word;
    EXPECT_EQ(compact[kAttribSetWords], 0u);
    for (int id = -1; id <= 1024; ++id) ASSERT_EQ(compact.Has(id), AttribSetHas(plain, id)) << id;
}

TEST(JrnlGroupSetTest, EveryFormReadsAsItsPlainSet)
{
    for (const TAttribSet& plain : Samples()) {
        const TJrnlGroupSet compact(plain);
        ExpectSame(compact, plain, AttribSetText(plain));
        EXPECT_EQ(AttribSetToHex(compact), AttribSetToHex(plain));
    }
}

TEST(JrnlGroupSetTest, CopiesMovesAndAssignmentsBetweenForms)
{
    const std::vector<TAttribSet> samples = Samples();
    for (const TAttribSet& from : samples) {
        for (const TAttribSet& to : samples) {
            const std::string where = AttribSetText(from) + " -> " + AttribSetText(to);
            TJrnlGroupSet target(from);
            const TJrnlGroupSet source(to);
            target = source; // copy over another form
            ExpectSame(target, to, where + " (copy)");
            ExpectSame(source, to, where + " (copied from)");
            TJrnlGroupSet moved(from);
            TJrnlGroupSet giver(to);
            moved = std::move(giver);
            ExpectSame(moved, to, where + " (move)");
            TJrnlGroupSet assigned(from);
            assigned = to; // a plain set over another form
            ExpectSame(assigned, to, where + " (plain)");
            EXPECT_EQ(TJrnlGroupSet(from) == TJrnlGroupSet(to), from == to) << where;
            EXPECT_EQ(AttribSetIntersects(TJrnlGroupSet(from), to), AttribSetIntersects(from, to)) << where;
        }
        TJrnlGroupSet self(from);
        const TJrnlGroupSet& alias = self;
        self = alias;
        ExpectSame(self, from, "self-assignment");
        TJrnlGroupSet given(from);
        const TJrnlGroupSet built(std::move(given));
        ExpectSame(built, from, "move-constructed");
    }
}

TEST(JrnlGroupSetTest, IdsPutAndRemovedFollowAPlainSet)
{
    // Ids spread over a few words, so that the set goes from inline to full and back many times.
    std::mt19937 random(50);
    std::uniform_int_distribution<int> anyId(-2, 1001);
    TAttribSet plain {};
    TJrnlGroupSet compact;
    for (int step = 0; step < 3000; ++step) {
        const int id
            = step % 3 == 0 ? anyId(random) : static_cast<int>(random() % 4) * 300 + static_cast<int>(random() % 3);
        const bool on = random() % 2 == 0;
        ASSERT_EQ(AttribSetPut(compact, id, on), AttribSetPut(plain, id, on)) << id;
        ASSERT_TRUE(compact == plain) << "step " << step << " id " << id;
    }
    ExpectSame(compact, plain, "after the walk");
    TJrnlGroupSet filled(Ids({ 5 }));
    AttribSetFill(filled);
    TAttribSet all = Ids({ 5 });
    AttribSetFill(all);
    ExpectSame(filled, all, "filled");
}

TEST(JrnlGroupSetTest, ReadsTheHexadecimalColumnAsAPlainSetDoes)
{
    std::vector<std::string> texts;
    for (const TAttribSet& set : Samples()) texts.push_back(AttribSetToHex(set));
    const std::string zeros(255, '0');
    // Short, cut, past the 255 characters, lower case, not hexadecimal, blanks, control characters, bytes beyond
    // ASCII: read as the plain set's reader reads them.
    for (const std::string& text : { std::string(), std::string("1"), std::string("0000001"), std::string("00000001"),
             std::string("000000010"), std::string("0000000G"), std::string("ZZZZZZZZ00000002"),
             std::string("ffffffff0000000000000abc"), std::string(" 0000001"), std::string("00000000 "),
             zeros.substr(0, 248) + "7FFFFFF", zeros.substr(0, 248) + "FFFFFFFF", zeros + "12345678",
             zeros.substr(0, 40) + "00000001" + zeros.substr(0, 8) + "80000000" + "1", std::string("0000000\x01"),
             std::string("\x01") + "0000001", std::string("0000\xC3\xA9") + "001", std::string("000000\x7F") + "1",
             std::string("00000001\t0000002"), zeros.substr(0, 247) + "00000001", std::string(256, '1'),
             zeros.substr(0, 248) + "000\x01" + "000", std::string("1\x01"),
             zeros.substr(0, 100) + "\x80" + zeros.substr(0, 100), zeros.substr(0, 120) + "A" + zeros.substr(0, 40) })
        texts.push_back(text);
    for (const std::string& text : texts) {
        TAttribSet plain;
        AttribSetFromHex(text, plain);
        TJrnlGroupSet compact(Ids({ 1, 100, 900 })); // a full set read over
        AttribSetFromHex(text, compact);
        ExpectSame(compact, plain, "\"" + text + "\"");
        TJrnlGroupSet fresh;
        AttribSetFromHex(text, fresh);
        ExpectSame(fresh, plain, "\"" + text + "\" (into an empty set)");
        // Read where the database holds it: only a text the field reader hands unchanged, read the same.
        const bool handedUnchanged = text.size() <= 255 && (text.empty() || text.back() != ' ')
            && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<signed char>(c) >= 32; });
        TJrnlGroupSet held(Ids({ 7 }));
        EXPECT_EQ(held.AssignPlainHex(text), handedUnchanged) << "\"" + text + "\"";
        ExpectSame(held, handedUnchanged ? plain : Ids({ 7 }), "\"" + text + "\" (as held)");
    }
}

} // namespace
