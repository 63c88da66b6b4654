/*
 * Pins how the evaluator's value item is read, compared and rewritten, and how script variables
 * convert to it. Two tables drive the item half: one reads a single item through every typed
 * accessor, the other compares pairs of items of mixed kinds. The variable half writes through one
 * setter and reads back through another kind, then moves contents in and out of buffers. The
 * halves meet in MathArgToItem, which either returns an item or fills one that already holds
 * something. A TMathArgList owns its variables, so a reference from Create is good only until that
 * variable is freed or the list ends.
 */
#include "eval/Eval_Item.h"
#include "kernel/K2Buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Makers without a kind argument; rows that need a quoted text, a name or a constant call MakeText
// with the kind spelled out.
TEvalItem Text(std::string_view text) { return TEvalItem::MakeText(text); }
TEvalItem Analog(double value) { return TEvalItem::MakeAnalog(value); }
TEvalItem Digital(bool value) { return TEvalItem::MakeDigital(value); }

// ---- item conversions ---------------------------------------------------------------------------------

struct TConvertCase {
    // The expected columns follow from this item alone, each read starting from the item and not
    // from another column.
    TEvalItem item;
    // True means above zero, not merely other than zero: -1000 and -2.9 read false.
    bool digital;
    // The fraction is cut toward zero, not rounded: 300.7 gives 300 and -2.9 gives -2.
    std::int32_t integer;
    // Held to the range of the type instead of wrapping: 300 reads 127, where a plain cast would
    // give 44, and -1000 reads -128.
    std::int8_t small;
    // Held to its range as well: 40000 reads 32767, not the -25536 of a wrapped cast.
    std::int16_t shortValue;
    double analog;
    // Must not be null, since its first character is an expected value too.
    const char* text;
};

class ItemConversion : public ::testing::TestWithParam<TConvertCase> { };

TEST_P(ItemConversion, EveryReadOfTheItem)
{
    const TConvertCase& c = GetParam();
    EXPECT_EQ(ItemToDigital(c.item), c.digital);
    EXPECT_EQ(ItemToInteger(c.item), c.integer);
    EXPECT_EQ(ItemToSmall(c.item), c.small);
    EXPECT_EQ(ItemToShort(c.item), c.shortValue);
    EXPECT_DOUBLE_EQ(ItemToFloat(c.item), c.analog);
    EXPECT_EQ(ItemToText(c.item), c.text);
    // For an empty text this is the terminating zero, so an item without text must answer with a
    // zero character.
    EXPECT_EQ(ItemFirstChar(c.item), c.text[0]);
}

// Texts are read leniently: "TRUE story" counts as 1 although more words follow, "1 000,5" skips
// the blank and gives 1000.5, and both comma and point separate decimals. Numbers are written with
// the comma, but a text comes back unchanged, so "2.5" keeps its point.
INSTANTIATE_TEST_SUITE_P(Kinds, ItemConversion,
    ::testing::Values(TConvertCase { Digital(true), true, 1, 1, 1, 1.0, "True" },
        TConvertCase { Digital(false), false, 0, 0, 0, 0.0, "False" },
        TConvertCase { Analog(300.7), true, 300, 127, 300, 300.7, "300,7" },
        TConvertCase { Analog(-1000), false, -1000, -128, -1000, -1000.0, "-1000" },
        TConvertCase { Analog(-2.9), false, -2, -2, -2, -2.9, "-2,9" },
        TConvertCase { Text("40000"), true, 40000, 127, 32767, 40000.0, "40000" },
        TConvertCase { Text("fals"), false, 0, 0, 0, 0.0, "fals" },
        TConvertCase { Text("TRUE story"), true, 1, 1, 1, 1.0, "TRUE story" },
        TConvertCase { Text("1 000,5"), true, 1000, 127, 1000, 1000.5, "1 000,5" },
        TConvertCase { TEvalItem::MakeText("2.5", TEvalKind::QuotedText), true, 2, 2, 2, 2.5, "2.5" },
        TConvertCase { Text("abc"), false, 0, 0, 0, 0.0, "abc" }, TConvertCase { Text(""), false, 0, 0, 0, 0.0, "" },
        // Items that are no values read as nothing.
        TConvertCase { TEvalItem::MakeError(), false, 0, 0, 0, 0.0, "" },
        TConvertCase { TEvalItem::MakeText("x", TEvalKind::Name), false, 0, 0, 0, 0.0, "" },
        TConvertCase { TEvalItem::MakeCode(TEvalKind::Operator, 3), false, 0, 0, 0, 0.0, "" }));

// A plain TEST may share this suite name because the table above is registered under its prefix,
// as Kinds/ItemConversion.
TEST(ItemConversion, NotANumberAndInfinitiesAreTamed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(ItemToDigital(Analog(nan)));
    // Converting NaN to an integer is undefined in C++, so the read has to catch it before the
    // cast.
    EXPECT_EQ(ItemToInteger(Analog(nan)), 0);
    EXPECT_EQ(ItemToText(Analog(nan)), "0");
    EXPECT_EQ(ItemToInteger(Analog(inf)), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ItemToInteger(Analog(-inf)), std::numeric_limits<std::int32_t>::min());
    // The text of a number stays parsable: an infinity becomes fourteen nines with its sign, never
    // a word such as "inf".
    EXPECT_EQ(ItemToText(Analog(inf)), "99999999999999");
    EXPECT_EQ(ItemToText(Analog(-inf)), "-99999999999999");
}

TEST(ItemText, TextsAreCutToTheirField)
{
    const std::string long300(300, 'x');
    // Ordinary texts hold 255 characters, while constant and routine names share a shorter field
    // of 19.
    EXPECT_EQ(Text(long300).TextView().size(), 255u);
    EXPECT_EQ(TEvalItem::MakeText(long300, TEvalKind::Constant).TextView().size(), 19u);
    EXPECT_EQ(TEvalItem::MakeText(long300, TEvalKind::Routine).TextView().size(), 19u);
    // A text holding a zero byte keeps it: the length is the item's, not a terminator.
    EXPECT_EQ(Text(std::string_view("a\0b", 3)).TextView(), std::string_view("a\0b", 3));
}

// An item written over in place (an evaluation's value of the last run) is the item made afresh, whatever it
// held: no text, code or analog value of the old one stays.
TEST(ItemText, AnItemWrittenOverIsTheItemMadeAfresh)
{
    // Compares every part, not just the one the kind uses, because a leftover text or code would
    // otherwise go unnoticed. The analog values are compared exactly, so NaN must stay out of the
    // rows below.
    auto same = [](const TEvalItem& a, const TEvalItem& b) {
        return a.kind == b.kind && a.code == b.code && a.Analog() == b.Analog() && a.TextView() == b.TextView();
    };
    // The starting items fill different parts: the longest text, a short quoted one, a name, an
    // error code, a number and a Boolean.
    const TEvalItem held[] = { Text(std::string(255, 't')), TEvalItem::MakeText("q", TEvalKind::QuotedText),
        TEvalItem::MakeText(".Site.A", TEvalKind::Name), TEvalItem::MakeError(TEvalError::Unresolved), Analog(-7.25),
        Digital(true) };
    // Declared before the pointers and kept until the end of the test, as the list owns what they
    // point to.
    TMathArgList variables;
    // The BLOB has no value form and turns into an error item, so this set also covers overwriting
    // a value with an error.
    const TMathArg* sources[]
        = { &variables.Create<TMathArgDigital>("True", "D", 0), &variables.Create<TMathArgAnalog>("2,5", "A", 0),
              &variables.Create<TMathArgString>("hi", "S", 0), &variables.Create<TMathArgBLOB>("hi", "B", 0) };
    for (const TEvalItem& old : held) {
        for (const double value : { 0.0, -1.5, 3e300 }) {
            // A fresh copy for each write; reusing one item would test only the first overwrite
            // against the held contents.
            TEvalItem item = old;
            item.BecomeAnalog(value);
            EXPECT_TRUE(same(item, Analog(value))) << ItemToText(old) << " -> " << value;
        }
        for (const bool value : { false, true }) {
            TEvalItem item = old;
            item.BecomeDigital(value);
            EXPECT_TRUE(same(item, Digital(value))) << ItemToText(old) << " -> " << value;
        }
        for (const TMathArg* variable : sources) {
            TEvalItem item = old;
            // The filling form must agree with the returning form for every kind of variable.
            MathArgToItem(*variable, item);
            EXPECT_TRUE(same(item, MathArgToItem(*variable))) << ItemToText(old) << " -> " << variable->Name();
        }
    }
}

// ---- comparison ---------------------------------------------------------------------------------------

struct TCompareCase {
    TEvalItem a;
    TEvalItem b;
    // 0 for equal, 1 when the first is above the second, 2 when the second is above the first.
    int answer;
};

class ItemCompareRule : public ::testing::TestWithParam<TCompareCase> { };

TEST_P(ItemCompareRule, Answers) { EXPECT_EQ(ItemCompare(GetParam().a, GetParam().b), GetParam().answer); }

// The kinds of both sides choose the rule, so the same characters can order differently: 2 against
// "10" is a numeric comparison and gives 2, while "2" against "10" compares bytes and gives 1.
// With a Boolean present, 7 reads true and equals true. NaN is neither above nor below 0, which
// comes out as equal.
INSTANTIATE_TEST_SUITE_P(Rule, ItemCompareRule,
    ::testing::Values(
        // Digital wins: true is above false, a text of letters reads false.
        TCompareCase { Digital(true), Text("abc"), 1 }, TCompareCase { Digital(false), Analog(0.5), 2 },
        TCompareCase { Digital(true), Analog(7), 0 },
        // Then analog: the text is read as a number.
        TCompareCase { Analog(2), Text("10"), 2 }, TCompareCase { Text("2,0"), Analog(2), 0 },
        TCompareCase { Analog(0.1 + 0.2), Analog(0.3), 1 }, // exact: no tolerance
        TCompareCase { Analog(std::numeric_limits<double>::quiet_NaN()), Analog(0), 0 },
        // Texts byte by byte, case significant.
        TCompareCase { Text("2"), Text("10"), 1 }, TCompareCase { Text("abc"), Text("ABC"), 1 },
        TCompareCase { Text("ab"), Text("abc"), 2 },
        TCompareCase { TEvalItem::MakeText("x", TEvalKind::QuotedText), Text("x"), 0 }));

// ---- script variables ---------------------------------------------------------------------------------

TEST(MathArg, SettersConvertToTheKind)
{
    TMathArgList list;
    auto& digital = list.Create<TMathArgDigital>("", "D", TMathScope::Local);
    digital.SetText("fals");
    // "fals" is no number and not the word true, so it reads as 0.
    EXPECT_FALSE(digital.GetDigital());
    digital.SetText("2,5");
    EXPECT_TRUE(digital.GetDigital());
    digital.SetText("-1");
    EXPECT_FALSE(digital.GetDigital());
    // Anything above zero is true, however small; there is no rounding first.
    digital.SetFloat(0.001);
    EXPECT_EQ(digital.GetText(), "True");

    auto& analog = list.Create<TMathArgAnalog>("", "A", TMathScope::Local);
    analog.SetText("1 000,5");
    EXPECT_DOUBLE_EQ(analog.GetFloat(), 1000.5);
    analog.SetText("tRuE");
    EXPECT_DOUBLE_EQ(analog.GetFloat(), 1.0);
    analog.SetText("abc");
    EXPECT_DOUBLE_EQ(analog.GetFloat(), 0.0);
    analog.SetDigital(true);
    // The target's kind decides the spelling: the same true is "1" in an analog variable and
    // "True" in a string.
    EXPECT_EQ(analog.GetText(), "1");

    auto& text = list.Create<TMathArgString>("", "S", TMathScope::Local);
    text.SetFloat(2.5);
    EXPECT_EQ(text.GetText(), "2,5");
    text.SetDigital(true);
    EXPECT_EQ(text.GetText(), "True");
    text.SetText(std::string(300, 'y'));
    EXPECT_EQ(text.GetText().size(), 255u);
}

TEST(MathArg, InitialTextGoesThroughTheKindsOwnSetter)
{
    TMathArgList list;
    EXPECT_TRUE(list.Create<TMathArgDigital>("True", "D", 0).GetDigital());
    EXPECT_DOUBLE_EQ(list.Create<TMathArgAnalog>("3,25", "A", 0).GetFloat(), 3.25);
    EXPECT_EQ(list.Create<TMathArgString>("hello", "S", 0).GetText(), "hello");
    auto& blob = list.Create<TMathArgBLOB>("abc", "B", 0);
    // Asserted because the next lines go through the pointer.
    ASSERT_NE(blob.Buffer(), nullptr);
    EXPECT_EQ(blob.Buffer()->ToString(), "abc");
    EXPECT_EQ(blob.Buffer()->GrowStep(), TMathArgBLOB::kGrowStep);
}

TEST(MathArg, BuffersInAndOut)
{
    TMathArgList list;
    auto& text = list.Create<TMathArgString>("", "S", 0);
    EXPECT_EQ(text.GetAsBuffer(), nullptr); // empty text: no buffer
    auto& blob = list.Create<TMathArgBLOB>("", "B", 0);
    EXPECT_EQ(blob.GetAsBuffer(), nullptr); // empty BLOB: no buffer

    TBuffer three;
    three.AddStr("xyz");
    // The source is only read, so the same buffer can be appended twice.
    blob.SetFromBuffer(&three);
    blob.SetFromBuffer(&three);
    EXPECT_EQ(blob.Buffer()->ToString(), "xyzxyz"); // a BLOB appends
    // Source and target are one buffer here, so the length to copy has to be fixed before it
    // grows: 6 characters become 12.
    blob.SetFromBuffer(blob.Buffer()); // appending itself doubles it
    EXPECT_EQ(blob.Buffer()->ToString(), "xyzxyzxyzxyz");
    auto copy = blob.GetAsBuffer();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ToString(), "xyzxyzxyzxyz");
    EXPECT_EQ(copy->GrowStep(), TMathArgBLOB::kGrowStep);

    text.SetFromBuffer(&three);
    EXPECT_EQ(text.GetText(), "xyz"); // the others replace
    text.SetFromBuffer(nullptr);
    EXPECT_EQ(text.GetText(), "");

    auto& analog = list.Create<TMathArgAnalog>("", "A", 0);
    TBuffer big;
    big.AddStr("12" + std::string(400, '0'));
    // Two digits and 253 zeros fit, giving 12 times 10 to the 253rd. The full 402 digits would be
    // beyond a double's range, so a missing cut shows up as infinity.
    analog.SetFromBuffer(&big); // the first 255 characters only
    EXPECT_DOUBLE_EQ(analog.GetFloat(), 12 * std::pow(10.0, 253));
    auto held = analog.GetAsBuffer();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->ToString(), analog.GetText());

    // A BLOB's text and numbers read its first 255 characters.
    blob.SetText(std::string(300, 'z'));
    EXPECT_EQ(blob.GetText().size(), 255u);
    // 300 and not 312: SetText replaces the 12 characters held before, unlike SetFromBuffer, and
    // only the reads are cut.
    EXPECT_EQ(blob.Buffer()->Size(), 300u);
}

TEST(MathArgList, NamesAreCutFoundIgnoringCaseAndFreedAnywhere)
{
    TMathArgList list;
    auto& level = list.Create<TMathArgAnalog>("", "Level", TMathScope::Input);
    auto& longName = list.Create<TMathArgString>("", "AVeryLongVariableNameIndeed", TMathScope::Local);
    auto& last = list.Create<TMathArgDigital>("", "Last", TMathScope::Output);
    // Names are cut to 19 characters, and the lookup below uses the cut form.
    EXPECT_EQ(longName.Name(), "AVeryLongVariableNa");
    EXPECT_EQ(level.Scope(), TMathScope::Input);
    EXPECT_EQ(FindMathArg(list.First(), "LEVEL"), &level);
    EXPECT_EQ(list.Find("avERYlongVARIABLEna"), &longName);
    EXPECT_EQ(FindMathArg(list.First(), "Nope"), nullptr);
    EXPECT_EQ(FindMathArg(nullptr, "Level"), nullptr);
    // Level stands before this item, so a search starting here cannot reach it.
    EXPECT_EQ(FindMathArg(&longName, "Level"), nullptr); // walks forward from the item given

    // The reference level is dead after this call.
    list.Free(level); // the head goes: the next becomes the head
    EXPECT_EQ(list.First(), &longName);
    list.Free(last);
    EXPECT_EQ(list.Count(), 1u);
    TMathArgList other;
    auto& stranger = other.Create<TMathArgDigital>("", "X", 0);
    list.Free(stranger); // not of this list: left alone
    EXPECT_EQ(other.First(), &stranger);
}

TEST(MathArgList, ListFreesItsVariablesAndBuffers)
{
    // Counted relative to the start, since other buffers may be alive in the process.
    const std::size_t buffersBefore = TBuffer::LiveCount();
    {
        // The inner scope ends the list before the final count is taken.
        TMathArgList list;
        list.Create<TMathArgBLOB>("data", "B1", 0);
        list.Create<TMathArgBLOB>("data", "B2", 0);
        EXPECT_EQ(TBuffer::LiveCount(), buffersBefore + 2);
    }
    EXPECT_EQ(TBuffer::LiveCount(), buffersBefore);
}

TEST(MathArg, AsValueItems)
{
    TMathArgList list;
    EXPECT_EQ(MathArgToItem(list.Create<TMathArgDigital>("True", "D", 0)).kind, TEvalKind::Digital);
    const TEvalItem analog = MathArgToItem(list.Create<TMathArgAnalog>("2,5", "A", 0));
    EXPECT_EQ(analog.kind, TEvalKind::Analog);
    EXPECT_DOUBLE_EQ(analog.Analog(), 2.5);
    const TEvalItem text = MathArgToItem(list.Create<TMathArgString>("hi", "S", 0));
    EXPECT_EQ(text.kind, TEvalKind::Text);
    EXPECT_EQ(text.TextView(), "hi");
    EXPECT_EQ(MathArgToItem(list.Create<TMathArgBLOB>("hi", "B", 0)).kind, TEvalKind::Error);
}

} // namespace
