// The operating control's runtime services: numbers as texts with the decimal comma, status names, the
// hardware identifier's text, the class registry of its saved trees.

#include "opcontrol/BDClass.h"
#include "opcontrol/K1Rtl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Exercises free functions of the control against fixed expectations: number and text conversion,
// name and case helpers, the counted allocator, the module table and the class registry. The
// allocator's counters are shared by the whole process, so its test measures differences from
// values taken at its start. The registry is checked first by plain code lookups, then through a
// tree file built in memory, where the code stored with each record and the record's value type
// together decide the class handed to the walk's callback.
struct TFloatCase {
    double value;
    // Counts significant digits, not digits after the comma: 123456789 at 7 becomes 1,234568E+08.
    int precision;
    bool trim;
    // Longest text allowed, comma included, with 0 for no limit: one third at width 4 is cut to
    // "0,33".
    std::size_t width;
    const char* text;
};

class FloatToTextTest : public ::testing::TestWithParam<TFloatCase> { };

TEST_P(FloatToTextTest, GeneralFormatWithTheDecimalComma)
{
    const TFloatCase& c = GetParam();
    EXPECT_EQ(FloatToText(c.value, c.precision, 0, c.trim, c.width), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, FloatToTextTest,
    ::testing::Values(TFloatCase { 12.5, 7, true, 0, "12,5" }, TFloatCase { 3, 7, true, 0, "3" },
        TFloatCase { 2.0, 7, true, 0, "2" }, TFloatCase { -0.25, 7, false, 0, "-0,25" },
        TFloatCase { 1.0 / 3.0, 7, true, 0, "0,3333333" }, TFloatCase { 1.0 / 3.0, 7, true, 4, "0,33" },
        TFloatCase { 123456789.0, 7, true, 0, "1,234568E+08" }, TFloatCase { 2.5e-7, 7, true, 0, "2,5E-07" },
        TFloatCase { 0, 7, true, 0, "0" }, TFloatCase { 12.5, 0, true, 0, "1E+01" }));

TEST(TextToFloat, TheDecimalCommaAndNothingElse)
{
    double value = 9;
    EXPECT_TRUE(TextToFloat("12,5", value));
    EXPECT_DOUBLE_EQ(value, 12.5);
    EXPECT_TRUE(TextToFloat("  -3e2 ", value));
    EXPECT_DOUBLE_EQ(value, -300);
    // The decimal point is refused, and so are forms the C library's own parser would take: "inf",
    // "nan" and the hexadecimal "0x10". "1e999" is well formed but exceeds the range of a double.
    for (const char* bad : { "", "12.5", "abc", "1,2,3", "inf", "nan", "0x10", "1e999", "12,5x", "--1" }) {
        // Set to 9 again on each round, so the 0 checked afterwards proves that the failed call
        // itself cleared the output.
        value = 9;
        EXPECT_FALSE(TextToFloat(bad, value)) << bad;
        EXPECT_EQ(value, 0) << bad;
    }
    // The "x" is character 256 and is cut off before parsing. The remaining 255 ones make about
    // 1.1E254, still within a double's range.
    EXPECT_TRUE(TextToFloat(std::string(255, '1') + "x", value)) << "read as its first 255 characters";
}

TEST(RuntimeTexts, StatusNamesHardwareIdentifiersAndCase)
{
    EXPECT_EQ(StatusName(0), "Ok");
    EXPECT_EQ(StatusName(7), "Error x");
    // The literal is split because a hexadecimal escape takes in all hex digits that follow:
    // joined up, the "d" of "dia" would become part of it.
    EXPECT_EQ(StatusName(10),
        "Error M\xE9"
        "dia");
    EXPECT_EQ(StatusName(18), "TooBig");
    EXPECT_EQ(StatusName(19), "");
    EXPECT_EQ(StatusName(-1), "");
    EXPECT_EQ(HardwareIdText({ 0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0xFF }), "000A1B-2C3DFF");
    // Case changes touch the ASCII letters alone. The accented byte passes through both functions
    // as it is.
    EXPECT_EQ(UpperText("abc\xE9z"), "ABC\xE9Z");
    EXPECT_EQ(LowerText("ABC\xC9Z"), "abc\xC9z");
    EXPECT_EQ(LowByte(0x1234), 0x34);
    EXPECT_EQ(HighByte(0x1234), 0x12);
    static_assert(RoundSize(0) == 0 && RoundSize(1) == 16 && RoundSize(16) == 16 && RoundSize(17) == 32);
    // Rounding 0xFFFFFFFF up to a multiple of 16 would need 2^32, which 32 bits cannot hold. The
    // result stays at the largest multiple that fits instead of wrapping to 0.
    static_assert(RoundSize(0xFFFFFFE1U) == 0xFFFFFFF0U && RoundSize(0xFFFFFFFFU) == 0xFFFFFFF0U);
}

TEST(RuntimeMemory, BlocksAreCountedInAndOut)
{
    // Other code in the process may already hold blocks, so the checks below compare with these
    // starting values, not with 0.
    const std::int32_t blocks = RtlBlocksInUse();
    const std::int32_t bytes = RtlBytesInUse();
    void* first = RtlAllocate(100);
    // A request for 0 bytes still gives a real block: it adds one to the block count and nothing
    // to the byte count, and has to be freed like any other.
    void* second = RtlAllocate(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(RtlBlocksInUse(), blocks + 2);
    EXPECT_EQ(RtlBytesInUse(), bytes + 100);
    EXPECT_EQ(RtlBlockSize(first), 100U);
    EXPECT_EQ(RtlBlockSize(second), 0U);
    EXPECT_EQ(RtlBlockSize(nullptr), 0U);
    std::memset(first, 0x5A, 101); // the one byte more than asked is the block's own

    const TMemoryStatus status = RtlMemoryStatus();
    EXPECT_EQ(status.blocksInUse, blocks + 2);
    EXPECT_EQ(status.bytesInUse, static_cast<std::uint32_t>(bytes + 100));
    // Both memory figures are compared exactly, so they must be fixed values that do not follow
    // the machine's real memory.
    EXPECT_EQ(status.totalMemory, 2'000'000'000U);
    EXPECT_EQ(status.freeMemory, 0U);

    EXPECT_TRUE(RtlFree(first));
    EXPECT_EQ(RtlBlocksInUse(), blocks + 1);
    EXPECT_EQ(RtlBytesInUse(), bytes);
    EXPECT_TRUE(RtlFree(second));
    EXPECT_EQ(RtlBlocksInUse(), blocks);
    // Freeing null reports false and must leave the count alone, or the counters would drift below
    // the blocks really held.
    EXPECT_FALSE(RtlFree(nullptr));
    EXPECT_EQ(RtlBlocksInUse(), blocks);
    EXPECT_FALSE(RtlPlatformQuery());
}

TEST(ModuleCatalogue, CodesByEntryAndTheUnknownModuleOutside)
{
    std::size_t count = 0;
    const TModuleEntry* entries = ModuleCatalogue(count);
    ASSERT_GE(count, 1U);
    EXPECT_EQ(entries[0].code, 0) << "entry 0 is the unknown module";
    // ModuleCodeOf takes a position in the table, not a code, so the two must agree at each index.
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(ModuleCodeOf(static_cast<int>(i)), entries[i].code);
    // An index out of range gives the same 0 as entry 0, so a caller cannot tell the two apart.
    // 255 counts as outside as long as the catalogue has no more than 255 entries.
    for (const int outside : { -1, static_cast<int>(count), 255, 1 << 30 })
        EXPECT_EQ(ModuleCodeOf(outside), 0) << outside;
}

TEST(ClassRegistry, CodesOfTheControlsOwnTrees)
{
    EXPECT_EQ(ClassByCode(453), "TNodSynchroQDF");
    EXPECT_EQ(ClassByCode(1), "TNodRoot");
    EXPECT_EQ(ClassByCode(513), "TNodNetTCPEthernet");
    EXPECT_EQ(ClassByCode(3), "TNod");
    // Codes without a class all read as the base name "TNod", which therefore doubles as the sign
    // for "not found".
    EXPECT_EQ(ClassByCode(0), "TNod");
    EXPECT_EQ(ClassByCode(65535), "TNod");
    // Names are looked up without regard to case.
    EXPECT_EQ(CodeOfClass("tnodjrnl"), 304);
    EXPECT_EQ(CodeOfClass("TNodActiveX"), 0) << "the configuration classes have no code";
    // Every code reads back to itself through its name.
    for (std::uint32_t code = 0; code < 65536; ++code) {
        const std::string_view name = ClassByCode(static_cast<std::uint16_t>(code));
        if (name != "TNod") {
            EXPECT_EQ(CodeOfClass(name), code) << name;
        }
    }
    // Value types 1 to 8 have a variable class; 0 and 9, just outside on either side, fall back to
    // the folder.
    EXPECT_EQ(VarClassByType(1), "TNodVarBoolean");
    EXPECT_EQ(VarClassByType(8), "TNodVarBLOB");
    EXPECT_EQ(VarClassByType(0), "TNodFolder");
    EXPECT_EQ(VarClassByType(9), "TNodFolder");
}

QodValue Record(TQodType type, std::uint8_t treeFlags, std::uint32_t code, std::string_view name)
{
    QodValue record;
    QodInitType(type, record);
    record.treeFlags = treeFlags;
    // Marks the attribute word as present. The class code travels in that word, so it reaches the
    // file only when the record is also appended with its attributes.
    record.attributes = kQodHasWord;
    record.attributeWord = code;
    record.name = std::string(name);
    return record;
}

TEST(ClassRegistry, ATreeFileIsReadThroughTheControlsCodes)
{
    TBuffer file;
    ASSERT_TRUE(QodAppend(file, Record(TQodType::Nil, 0, 1, "Root"), TQodAttributes::With));
    ASSERT_TRUE(QodAppend(file, Record(TQodType::Nil, kQodFirstChild, 449, "Syncro"), TQodAttributes::With));
    ASSERT_TRUE(QodAppend(file, Record(TQodType::Long, kQodFirstChild, 3, "Count"), TQodAttributes::With));
    ASSERT_TRUE(QodAppend(file, Record(TQodType::String, kQodLastChild, 0x10017, "Nom"), TQodAttributes::With));
    ASSERT_TRUE(QodAppend(file, Record(TQodType::Nil, kQodLastChild, 453, "QDF"), TQodAttributes::With));

    EXPECT_TRUE(TreeStartsWithRoot(file));
    // The root check only looks ahead. Had it moved the read position, the walk that follows would
    // miss the root record.
    EXPECT_EQ(file.ReadPos(), 0U);
    std::vector<std::string> classes;
    EXPECT_TRUE(WalkTreeFile(file, [&](const QodValue& record, std::string_view cls) {
        classes.push_back(record.name + "=" + std::string(cls));
    }));
    // Code 3 is no class of the control's and 0x10017 no 16-bit code: both read as their value type's variable.
    EXPECT_EQ(classes,
        (std::vector<std::string> { "Root=TNodRoot", "Syncro=TNodFolderSynchro", "Count=TNodVarLong",
            "Nom=TNodVarString", "QDF=TNodSynchroQDF" }));

    // Only a file whose first record is the root's becomes the tree snapshot.
    TBuffer folderFirst;
    ASSERT_TRUE(QodAppend(folderFirst, Record(TQodType::Nil, 0, 2, "Folder"), TQodAttributes::With));
    EXPECT_FALSE(TreeStartsWithRoot(folderFirst));
    TBuffer noCode;
    ASSERT_TRUE(QodAppend(noCode, Record(TQodType::Nil, 0, 1, "Root"), TQodAttributes::Without));
    EXPECT_FALSE(TreeStartsWithRoot(noCode)) << "a record without its attribute part has no code";
    TBuffer empty;
    EXPECT_FALSE(TreeStartsWithRoot(empty));
    // An empty file walks successfully with no records, while the root check refuses it. Success
    // of the walk alone therefore does not prove there is a tree.
    EXPECT_TRUE(WalkTreeFile(empty, [](const QodValue&, std::string_view) { FAIL(); }));

    // A file cut inside its second record: the first is read, the walk stops there.
    TBuffer cut;
    cut.Append(file.Data(), 12);
    std::size_t seen = 0;
    EXPECT_FALSE(WalkTreeFile(cut, [&](const QodValue&, std::string_view) { ++seen; }));
    EXPECT_EQ(seen, 1U);
    // The root check needs just the first record, so a truncated file passes it. Whether the file
    // is complete shows only in the walk's result.
    EXPECT_TRUE(TreeStartsWithRoot(cut));
}

} // namespace
} // namespace corvane
