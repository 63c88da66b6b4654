/*
 * Checks the QOD record format: how a typed value becomes bytes, how it is read back, and how
 * records are walked and replaced in a stream. A record is a header byte, the value with its high
 * byte first and, if the header says so, an attribute part with a name. Encode and Decode run one
 * record through a fresh buffer and are the base of the byte-for-byte tests; the stream tests put
 * several records in one buffer and watch the read position, which the operations share. The
 * remaining tests cover conversions between types, names and references, and small byte helpers.
 */
#include "kernel/K2QOD.h"

#include "kernel/K2ReferenceTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Builds a string from numbers, so that zero bytes and bytes above 127 can be written without
// escapes.
std::string S(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Returns the bytes of a single record. By default the attribute part is left out, and the value's
// name and attributes with it.
std::string Encode(const QodValue& value, TQodAttributes attributes = TQodAttributes::Without)
{
    TQOD buffer(16, 16);
    EXPECT_TRUE(QodAppend(buffer, value, attributes));
    return buffer.ToString();
}

// Decodes one record that must fill the buffer exactly.
QodValue Decode(const std::string& bytes)
{
    TQOD buffer(16, 16);
    buffer.AddStr(bytes);
    QodValue value;
    // The hex text is printed only on failure and shows which bytes were being decoded.
    EXPECT_TRUE(QodRead(buffer, value)) << TReferenceTool::Hex(bytes);
    EXPECT_EQ(buffer.ReadPos(), bytes.size()) << TReferenceTool::Hex(bytes);
    return value;
}

std::string Hex(const std::string& bytes) { return TReferenceTool::Hex(bytes); }

} // namespace

// One golden record: the value, whether its attribute part is written, and the exact bytes
// expected. The text in what becomes part of the test's name.
struct TQodCase {
    const char* what;
    QodValue value;
    TQodAttributes attributes;
    std::string hex;
};

// Builds a value inside an expression, for use in the case table. It takes a plain function
// pointer, so the lambdas passed to it cannot capture anything. The setter runs first and the
// other fields are assigned after it, so the arguments given here stand whatever the setter did to
// them.
QodValue Make(void (*set)(QodValue&), std::uint8_t treeFlags = 0, std::uint8_t attributes = 0, std::uint32_t word = 0,
    const char* name = "")
{
    QodValue v;
    set(v);
    v.treeFlags = treeFlags;
    v.attributes = attributes;
    v.attributeWord = word;
    v.name = name;
    return v;
}

class QodGoldenTest : public ::testing::TestWithParam<TQodCase> { };

TEST_P(QodGoldenTest, EncodesByteForByteAndReadsBack)
{
    const TQodCase& c = GetParam();
    const std::string bytes = Encode(c.value, c.attributes);
    EXPECT_EQ(Hex(bytes), c.hex);
    const QodValue back = Decode(bytes);
    EXPECT_EQ(back.type, c.value.type);
    EXPECT_EQ(back.treeFlags, c.value.treeFlags);
    EXPECT_EQ(back.name, c.value.name);
    EXPECT_EQ(back.attributes, c.value.attributes);
    // Values are compared through their text, which works for all types alike. The attribute word
    // is not compared by itself; encoding the decoded value again would show a difference in it.
    EXPECT_EQ(QodValueToText(back), QodValueToText(c.value));
    EXPECT_EQ(Hex(Encode(back, c.attributes)), c.hex);
}

// In the header byte the low four bits are the type, 0x30 holds the tree flags, 0x40 announces the
// attribute part and 0x80 is the value of a Boolean. "word" reads as 74 = 0x40 + 0x30 + 4, then
// 000003e8 = 1000, the attributes b5, the word 00000102 = 258, the length 05 and "Count". The word
// is there only because b5 has its top bit set; 35 in "only child" has not, and its name length
// follows at once.
INSTANTIATE_TEST_SUITE_P(Examples, QodGoldenTest,
    ::testing::Values(
        TQodCase { "true", Make([](QodValue& v) { QodSetBool(v, true); }), TQodAttributes::Without, "81" },
        TQodCase { "false", Make([](QodValue& v) { QodSetBool(v, false); }), TQodAttributes::Without, "01" },
        TQodCase { "small", Make([](QodValue& v) { QodSetSmall(v, -5); }), TQodAttributes::Without, "02fb" },
        TQodCase { "short", Make([](QodValue& v) { QodSetShort(v, -2); }), TQodAttributes::Without, "03fffe" },
        TQodCase { "long", Make([](QodValue& v) { QodSetLong(v, 1000); }), TQodAttributes::Without, "04000003e8" },
        TQodCase { "single", Make([](QodValue& v) { QodSetSingle(v, 1.0f); }), TQodAttributes::Without, "053f800000" },
        TQodCase {
            "double", Make([](QodValue& v) { QodSetDouble(v, 1.0); }), TQodAttributes::Without, "063ff0000000000000" },
        TQodCase { "string", Make([](QodValue& v) { QodSetString(v, "ab"); }), TQodAttributes::Without, "07026162" },
        TQodCase { "empty", Make([](QodValue& v) { QodSetString(v, ""); }), TQodAttributes::Without, "0700" },
        TQodCase { "only child", Make([](QodValue& v) { QodSetLong(v, 1000); }, 3, 0x35, 0, "Count"),
            TQodAttributes::With, "74000003e83505436f756e74" },
        TQodCase { "word", Make([](QodValue& v) { QodSetLong(v, 1000); }, 3, 0xB5, 258, "Count"), TQodAttributes::With,
            "74000003e8b50000010205436f756e74" },
        TQodCase { "nil", Make([](QodValue& v) { QodClear(v); }, 1, 0x80, 7, "N"), TQodAttributes::With,
            "50800000000701" + Hex("N") }),
    [](const ::testing::TestParamInfo<TQodCase>& info) {
        // gtest accepts only letters, digits and underscores in these names, so "only child"
        // becomes "only_child".
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(QodBlobTest, LengthThenBytesAndTheRestMarker)
{
    TBuffer payload(16, 16);
    payload.AddStr("xyz");
    payload.Seek(2); // written from its start, whatever its read position
    QodValue value;
    QodSetBlob(value, &payload);
    const std::string bytes = Encode(value);
    // The length takes four bytes, high byte first.
    EXPECT_EQ(Hex(bytes), "0800000003" + Hex("xyz"));
    QodValue back = Decode(bytes);
    ASSERT_NE(back.blob, nullptr);
    // The value points to the buffer that QodBlobBuffer() returns, not to bytes of its own and not
    // to the payload that was written.
    EXPECT_EQ(back.blob, QodBlobBuffer());
    EXPECT_EQ(back.blob->ToString(), "xyz");

    // 0x80000000 at the end of a buffer: the rest.
    back = Decode(S({ 8, 0x80, 0, 0, 0 }) + "rest of it");
    ASSERT_NE(back.blob, nullptr);
    EXPECT_EQ(back.blob->ToString(), "rest of it");

    // An empty BLOB reads with no buffer.
    EXPECT_EQ(Hex(Encode(Make([](QodValue& v) { QodSetBlob(v, nullptr); }))), "0800000000");
    back = Decode(S({ 8, 0, 0, 0, 0 }));
    EXPECT_EQ(back.type, TQodType::Blob);
    // The type still says Blob, so a caller has to test the pointer before using it.
    EXPECT_EQ(back.blob, nullptr);

    // The attribute part follows the BLOB bytes.
    value.treeFlags = kQodLastChild;
    value.attributes = 0x11;
    value.name = "B";
    const std::string withName = Encode(value, TQodAttributes::With);
    // 68 is 0x40 for the attribute part, 0x20 for kQodLastChild and the type 8. The attributes
    // 0x11 have the top bit clear, so the name length 01 follows without a word.
    EXPECT_EQ(Hex(withName), "6800000003" + Hex("xyz") + "1101" + Hex("B"));
    back = Decode(withName);
    EXPECT_EQ(back.name, "B");
    EXPECT_EQ(back.blob->ToString(), "xyz");
}

// A BLOB announced longer than the bytes that follow is a damaged record: it must fail, not come back
// shortened as if it were whole.
TEST(QodBlobTest, TruncatedBlobIsAFailure)
{
    TQOD buffer(16, 16);
    buffer.AddStr(S({ 8, 0, 0, 0, 10 }) + "abc");
    QodValue value;
    EXPECT_FALSE(QodRead(buffer, value));
    EXPECT_EQ(buffer.ReadPos(), 5u); // after the last part read whole: the length
    // The skip starts at 5, where the failed read stopped, and takes "abc" for a record: 0x61 is a
    // Boolean with an attribute part, 0x62 are attributes without a word, and 0x63 announces 99
    // name bytes that are not there.
    EXPECT_FALSE(QodSkip(buffer));
}

TEST(QodReadTest, OddTypesNamesAndTruncations)
{
    // Type 12 with bit 6: no value, then the attribute part.
    QodValue v = Decode(S({ 0x4C, 0x01, 0x02 }) + "ab");
    // A type number without a known value is kept as read; the record is not refused.
    EXPECT_EQ(static_cast<int>(v.type), 12);
    EXPECT_EQ(v.name, "ab");
    EXPECT_EQ(v.attributes, 1);

    // A name of 25 characters reads as its first 19, all 26 bytes consumed.
    const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    v = Decode(S({ 0x41, 0x00, 25 }) + name25);
    // Header 0x41 is a Boolean false with an attribute part. Decode also checks that the position
    // reached the end, so the six characters that were cut off have been consumed and a following
    // record would be read from its proper start.
    EXPECT_EQ(v.name, name25.substr(0, 19));

    // Every proper prefix of a good record fails and never reads past its end.
    QodValue full = Make([](QodValue& x) { QodSetString(x, "hello"); }, 3, 0x80, 0x01020304, "Name");
    // The record has 17 bytes: header, text length, five of text, attributes, four of word, name
    // length and four of name. The cuts from 0 to 16 therefore fall into each of these parts.
    const std::string bytes = Encode(full, TQodAttributes::With);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        TQOD cut(16, 16);
        cut.AddStr(bytes.substr(0, n));
        QodValue out;
        EXPECT_FALSE(QodRead(cut, out)) << n;
        EXPECT_LE(cut.ReadPos(), n);
    }
    // The uncut record does decode, so the failures above come from the cuts.
    EXPECT_EQ(Decode(bytes).attributeWord, 0x01020304u);
}

TEST(QodStreamTest, PeekSkipAndReplace)
{
    TQOD stream(16, 16);
    QodValue a, b, c;
    QodSetLong(a, 1);
    QodSetString(b, "middle");
    QodSetShort(c, 3);
    ASSERT_TRUE(QodAppend(stream, a, TQodAttributes::Without));
    ASSERT_TRUE(QodAppend(stream, b, TQodAttributes::Without));
    ASSERT_TRUE(QodAppend(stream, c, TQodAttributes::Without));

    QodValue v;
    ASSERT_TRUE(QodSkip(stream));
    // The first record is a header and four value bytes, so this position is 5.
    const std::size_t second = stream.ReadPos();
    ASSERT_TRUE(QodPeek(stream, v));
    EXPECT_EQ(v.text, "middle");
    EXPECT_EQ(stream.ReadPos(), second);

    // Longer, then shorter: the records around it stay intact.
    QodValue longer;
    QodSetString(longer, "a much longer text");
    longer.name = "Named";
    ASSERT_TRUE(QodReplace(stream, longer, TQodAttributes::With));
    // The position is back at the start of the new record, so the next read returns it.
    EXPECT_EQ(stream.ReadPos(), second);
    ASSERT_TRUE(QodRead(stream, v));
    EXPECT_EQ(v.text, "a much longer text");
    EXPECT_EQ(v.name, "Named");
    // The record behind it must have moved along with the change in size.
    ASSERT_TRUE(QodRead(stream, v));
    EXPECT_EQ(v.shortValue, 3);

    // The two reads went past the record, and QodReplace works on the one at the read position.
    stream.Seek(second);
    QodValue shorter;
    QodSetBool(shorter, true);
    ASSERT_TRUE(QodReplace(stream, shorter, TQodAttributes::Without));
    stream.Seek(0);
    // Five bytes for the Long 1, one for the Boolean true and three for the Short 3: nothing of
    // the longer record or its name is left.
    EXPECT_EQ(Hex(stream.ToString()),
        "040000000181"
        "030003");

    // A BLOB value that is the shared buffer itself survives the replace.
    stream.Seek(0);
    QodValue text;
    QodSetString(text, "shared");
    QodValue blobValue;
    // The new value keeps its bytes in the buffer QodValueToBuffer returned. If the replace
    // refilled that buffer while measuring the old record, the text would be lost.
    QodSetBlob(blobValue, QodValueToBuffer(text));
    ASSERT_TRUE(QodReplace(stream, blobValue, TQodAttributes::Without));
    ASSERT_TRUE(QodRead(stream, v));
    ASSERT_NE(v.blob, nullptr);
    EXPECT_EQ(v.blob->ToString(), "shared");

    // A damaged record is not replaced.
    TQOD bad(16, 16);
    // The string announces 9 bytes and has 1, so the end of the old record cannot be found. Size
    // and position stay as they were.
    bad.AddStr(S({ 7, 9, 'x' }));
    EXPECT_FALSE(QodReplace(bad, shorter, TQodAttributes::Without));
    EXPECT_EQ(bad.Size(), 3u);
    EXPECT_EQ(bad.ReadPos(), 0u);
}

// A tree in preorder: the list A(B(D), C) is skipped whole from A.
TEST(QodStreamTest, SkipSubtreeSkipsAWholeChildList)
{
    auto record = [](TBuffer& stream, const char* name, std::uint8_t flags) {
        QodValue v;
        QodSetLong(v, 0);
        v.name = name;
        v.treeFlags = flags;
        ASSERT_TRUE(QodAppend(stream, v, TQodAttributes::With));
    };
    TQOD stream(16, 16);
    // A opens the list and C closes it, while B and D each open and close a list of their own.
    // First-child flags less last-child flags stand at 1 after A, B and D and reach 0 at C, which
    // is where the list ends.
    record(stream, "A", kQodFirstChild);
    record(stream, "B", kQodFirstChild | kQodLastChild); // only child of A
    record(stream, "D", kQodFirstChild | kQodLastChild); // only child of B
    record(stream, "C", kQodLastChild);
    const std::size_t listEnd = stream.Size();
    record(stream, "E", 0);

    stream.Seek(0);
    ASSERT_TRUE(QodSkipSubtree(stream));
    EXPECT_EQ(stream.ReadPos(), listEnd);
    // Before a record without the first-child flag nothing moves.
    ASSERT_TRUE(QodSkipSubtree(stream));
    EXPECT_EQ(stream.ReadPos(), listEnd);

    // A list that ends the stream is skipped whole, with success.
    stream.SetSize(listEnd, TFit::Loose);
    stream.Seek(0);
    EXPECT_TRUE(QodSkipSubtree(stream));
    EXPECT_EQ(stream.ReadPos(), listEnd);

    // A list cut short is a failure.
    stream.SetSize(listEnd - 3, TFit::Loose);
    EXPECT_FALSE(QodSkipSubtree(stream));
}

TEST(QodConvertTest, GettersFollowTheConversionTable)
{
    QodValue v;
    QodSetBool(v, true);
    EXPECT_EQ(QodGetLong(v), 1);
    EXPECT_EQ(QodGetDouble(v), 1.0);

    QodSetLong(v, 70000);
    EXPECT_TRUE(QodGetBool(v));
    // A value too large for the target type is clamped to its limit; cutting off the high bits
    // would turn 70000 into 112.
    EXPECT_EQ(QodGetSmall(v), 127);
    EXPECT_EQ(QodGetShort(v), 32767);
    QodSetLong(v, -70000);
    // Positive numbers are true, but a negative one is false, unlike the C++ conversion to bool.
    EXPECT_FALSE(QodGetBool(v));
    EXPECT_EQ(QodGetShort(v), -32768);
    // This is 2 to the power of 24, plus 1, the first whole number a float cannot hold.
    QodSetLong(v, 16777217);
    EXPECT_EQ(QodGetSingle(v), 16777216.0f); // rounded
    EXPECT_EQ(QodGetDouble(v), 16777217.0); // exact

    QodSetDouble(v, -2.9);
    EXPECT_EQ(QodGetLong(v), -2); // truncated
    EXPECT_EQ(QodGetSmall(v), -2);
    EXPECT_FALSE(QodGetBool(v));
    QodSetDouble(v, 1e20);
    EXPECT_EQ(QodGetLong(v), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(QodGetSmall(v), 127);
    QodSetDouble(v, 1e300);
    // A Single has no clamping: a number beyond its range becomes infinity.
    EXPECT_TRUE(std::isinf(QodGetSingle(v)));
    QodSetDouble(v, std::nan(""));
    // NaN has no integer counterpart and gives 0 and false, where a plain C++ cast would be
    // undefined.
    EXPECT_EQ(QodGetLong(v), 0);
    EXPECT_FALSE(QodGetBool(v));
    QodSetSingle(v, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(QodGetShort(v), 0);

    QodSetString(v, "300");
    EXPECT_EQ(QodGetSmall(v), 127);
    EXPECT_EQ(QodGetLong(v), 300);
    // The decimal sign in texts is a comma, in reading as well as in QodValueToText.
    QodSetString(v, "2,5");
    EXPECT_EQ(QodGetDouble(v), 2.5);
    QodSetString(v, "true");
    EXPECT_TRUE(QodGetBool(v));

    TBuffer blob(16, 16);
    blob.AddStr("42");
    // The number is converted from the whole BLOB, although the read position is at its end.
    blob.Seek(2);
    QodSetBlob(v, &blob);
    EXPECT_EQ(QodGetLong(v), 42);
    QodSetBlob(v, nullptr);
    EXPECT_EQ(QodGetLong(v), 0);
    EXPECT_FALSE(QodGetBool(v));

    // A type without a known value converts to 0 and to an empty text.
    QodInitType(static_cast<TQodType>(11), v);
    EXPECT_EQ(QodGetDouble(v), 0.0);
    EXPECT_EQ(QodValueToText(v), "");
}

TEST(QodConvertTest, TextsSizesAndNames)
{
    QodValue v;
    QodSetBool(v, false);
    EXPECT_EQ(QodValueToText(v), "False");
    QodSetShort(v, -12);
    EXPECT_EQ(QodValueToText(v), "-12");
    // The size covers the value alone, without the header byte.
    EXPECT_EQ(QodValueSize(v), 2u);
    QodSetDouble(v, 2.5);
    EXPECT_EQ(QodValueToText(v), "2,5");
    QodSetString(v, std::string(300, 's'));
    // A string's length is stored in one byte, so 300 characters count as 255.
    EXPECT_EQ(QodValueSize(v), 255u);

    QodSetLong(v, 77);
    TBuffer* asBuffer = QodValueToBuffer(v);
    ASSERT_NE(asBuffer, nullptr);
    // The buffer gets the value as text, not its four binary bytes.
    EXPECT_EQ(asBuffer->ToString(), "77");
    QodSetString(v, "");
    // An empty text gives no buffer at all, so the result must be tested before use.
    EXPECT_EQ(QodValueToBuffer(v), nullptr);

    EXPECT_EQ(QodTypeName(TQodType::Blob), "BLOB");
    EXPECT_EQ(QodTypeName(static_cast<TQodType>(13)), "Nil");
    EXPECT_EQ(QodTypeFamily(TQodType::Single), 2);
    EXPECT_EQ(QodFamilyName(QodTypeFamily(TQodType::Boolean)), "Digital");
    EXPECT_EQ(QodFamilyName(9), "---");
    // Upper and lower case make no difference, and the number is the one QodTypeFamily gives for
    // Single. A text that is no family name gives 0.
    EXPECT_EQ(QodFamilyFromName("aNaLoG"), 2);
    EXPECT_EQ(QodFamilyFromName("Str"), 0);
    EXPECT_EQ(QodFamilyIcon(4, 1), 926u);
    EXPECT_EQ(QodFamilyIcon(0, 0), 1u);
}

TEST(QodNameTest, NamesPathsAndReferences)
{
    // Spaces and digits at the front are dropped, while a space inside a name becomes an
    // underscore. Only a path keeps the dot.
    EXPECT_EQ(NameFromText(" 9 lives.x"), "livesx");
    EXPECT_EQ(PathFromText(" 9 lives.x"), "lives.x");
    EXPECT_EQ(NameFromText("a b"), "a_b");
    // 19 is also the length to which a longer name is cut when a record is read.
    EXPECT_EQ(NameFromText(std::string(40, 'n')).size(), 19u);
    EXPECT_EQ(PathFromText(std::string(200, 'p')).size(), 127u);
    // 1223476 is 0x12AB34, written with eight hex digits in brackets. Reading finds the reference
    // inside other text but wants all eight digits and both brackets; otherwise it returns 0.
    EXPECT_EQ(ObjRefText(1223476), "[0012AB34]");
    EXPECT_EQ(ObjRefFromText("[0012AB34]"), 1223476u);
    EXPECT_EQ(ObjRefFromText("x[0012AB34]y"), 1223476u);
    EXPECT_EQ(ObjRefFromText("[12AB34]"), 0u);
    EXPECT_EQ(ObjRefFromText("[0012AB34"), 0u);
}

TEST(QodHelpersTest, HeadersAndBytes)
{
    // 0xF1 is 0x80 for true, 0x40 for the attribute part, 3 shifted to 0x30, and type 1.
    EXPECT_EQ(QodMakeHeader(TQodType::Boolean, 3, TQodAttributes::With, true), 0xF1);
    TQodType type;
    std::uint8_t flags;
    TQodAttributes attributes;
    bool b;
    QodSplitHeader(0xF1, type, flags, attributes, b);
    EXPECT_EQ(type, TQodType::Boolean);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(attributes, TQodAttributes::With);
    EXPECT_TRUE(b);

    std::uint8_t bytes[12] = { 1, 2, 3, 4 };
    // Source and target are the same array, so reversing in place must work.
    ReverseBytes(bytes, bytes, 4);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 1);
    // A count of 13 is refused and leaves the bytes as they are; the array has only 12.
    ReverseBytes(bytes, bytes, 13);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(SatInt8(-1000), -128);
    EXPECT_EQ(SatInt16(40000), 32767);
}
