// The active form's standard properties and what a page's script writes into them.

#include "platform/com/ComActiveForm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// Checks how script values turn into numbers and Booleans, and how a form's property table governs
// what may be stored. Properties are reached by number through Put and Get, and the table entry
// decides the kind and range kept. Text variants are cleared by whoever made or received them.
TEST(ComActiveForm, WhatAPageWritesReadsAsANumber)
{
    struct TCase {
        const char* text;
        std::int32_t number;
    };
    // Comma and point both serve as the decimal mark, and "12,5" gives 12. Trailing blanks,
    // exponents and numbers beyond 32 bits give 0, not a partial or limited value.
    const TCase cases[] = {
        { "7", 7 },
        { "-3", -3 },
        { "+4", 4 },
        { "12,5", 12 },
        { "12.5", 12 },
        { "True", -1 },
        { "FALSE", 0 },
        { "x", 0 },
        { "", 0 },
        { "1e3", 0 },
        { "5 ", 0 },
        { "3.x", 0 },
        { "99999999999", 0 },
    };
    for (const TCase& c : cases) {
        TComVariant text = ComVariantText(c.text);
        EXPECT_EQ(ComVariantInteger(text), c.number) << '"' << c.text << '"';
        ComVariantClear(text);
    }
    EXPECT_EQ(ComVariantInteger(ComVariantBool(true)), -1);
    // A Boolean is a 16-bit value: 65,536 has none of its bits.
    EXPECT_FALSE(ComVariantBoolean(ComVariantI4(65536)));
    // 65537 is 65536 + 1, so its low 16 bits hold 1 and it reads as true.
    EXPECT_TRUE(ComVariantBoolean(ComVariantI4(65537)));
}

TEST(ComActiveForm, PropertiesKeepTheirKindAndRange)
{
    static constexpr std::array<TComFormProperty, 3> kTable { {
        { 1, TComFormValueKind::Boolean },
        { 2, TComFormValueKind::Integer, 0, 3 },
        { -518, TComFormValueKind::Text },
    } };
    // The 5 is the longest text kept: a longer one is accepted and cut, so "Caption too long"
    // reads back as "Capti".
    TComFormProperties form(kTable, 5);
    form.Set(-518, 0, "Form");
    TComVariant read = ComVariantEmpty();
    ASSERT_EQ(form.Get(-518, read), kComOk);
    EXPECT_EQ(ComVariantToText(read), "Form");
    ComVariantClear(read);

    EXPECT_EQ(form.Put(2, ComVariantI4(3)), kComOk);
    EXPECT_EQ(form.Put(2, ComVariantI4(4)), kComInvalidArgument) << "out of range";
    ASSERT_EQ(form.Get(2, read), kComOk);
    EXPECT_EQ(read.i4, 3) << "a refused put leaves the value as it was";

    TComVariant longText = ComVariantText("Caption too long");
    EXPECT_EQ(form.Put(-518, longText), kComOk);
    ComVariantClear(longText);
    ASSERT_EQ(form.Get(-518, read), kComOk);
    EXPECT_EQ(ComVariantToText(read), "Capti");
    ComVariantClear(read);

    EXPECT_EQ(form.Put(1, ComVariantI4(2)), kComOk);
    ASSERT_EQ(form.Get(1, read), kComOk);
    // The integer 2 went in, but the table's kind decides what comes out.
    EXPECT_EQ(read.kind, kVarBool);
    EXPECT_NE(read.boolean, 0);

    EXPECT_EQ(form.Get(9, read), kComMemberNotFound);
    EXPECT_EQ(form.Put(9, ComVariantI4(1)), kComMemberNotFound);
}

} // namespace
