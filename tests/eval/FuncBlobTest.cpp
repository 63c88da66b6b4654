// The Blob, Table and Set groups: the current BLOB of a running script (selection, reads, writes, fields,
// fills, check values against python3's zlib and a CRC-16/MODBUS of our own, the 10 MiB cap), the current
// table's cells and the scan of a set of the folder of sets.

#include "eval/FuncObjectsSupport.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2ReferenceTool.h"
#include "tree/Nod_Set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace functest;

namespace {

// Fixture with two BLOB nodes, a text node and a BLOB script variable. The current BLOB is
// remembered in the script member, so a selection made by one call holds for the calls after it,
// and the cases of a list depend on their order.
class FuncBlobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
        data = site->CreateChild(TNodVarBLOB::StaticClass(), "Data", true);
        other = site->CreateChild(TNodVarBLOB::StaticClass(), "Other", true);
        label = site->CreateChild(TNodVarString::StaticClass(), "Label", true);
        variables.Create<TMathArgBLOB>("", "Buf", TMathScope::Local);
        ASSERT_TRUE(label->SetValueText("hello"));
        // Data is selected here, so tests can use the BLOB functions at once; the node has to
        // exist before this call.
        ASSERT_TRUE(Call("BLOB('.Data')").Digital());
    }

    // Site is the context node, which is why '.Data' and '.Other' name its children.
    TEvalItem Call(std::string_view text) { return RunAs(text, site, &script, variables.First()); }
    void Expect(std::initializer_list<TTextCase> cases) { ExpectRuns(cases, site, &script, variables.First()); }
    // Replaces the bytes of Data directly, leaving the script's selection alone. A failed ASSERT
    // in here ends only this helper, not the test that called it.
    void Fill(std::string_view bytes)
    {
        TBuffer buffer;
        buffer.AddStr(bytes);
        ASSERT_TRUE(data->SetBLOB(&buffer));
    }
    // A node without a buffer reads as an empty string, so callers need no null check.
    std::string Bytes() { return data->GetBLOB() != nullptr ? data->GetBLOB()->ToString() : std::string(); }

    TNodRootOwner root = TNodRoot::Create(false);
    TNod *site = nullptr, *data = nullptr, *other = nullptr, *label = nullptr;
    TMathArgList variables;
    TObjectScript script;
};

TEST_F(FuncBlobTest, SelectionNeedsAScriptAndABLOB)
{
    EXPECT_EQ(RunAs("BLOB('.Data')", site, nullptr).kind, TEvalKind::Error); // outside scripts
    // A failed BLOB call also drops the selection that SetUp made, hence the refused write. The
    // three bytes written later go to Buf, so Data still has size 0 when it is selected again.
    Expect({
        { "BLOB('.Label')", D(false) }, // a text variable is no BLOB
        { "BLOBSize", A(0) }, // and the selection is gone
        { "BLOBRead", T("") },
        { "BLOBFind('x')", A(-1) },
        { "BLOBWrite('x')", D(false) },
        { "BLOB('.Nope')", D(false) },
        { "BLOB('Buf')", D(true) }, // a script variable
        { "BLOBWrite('abc')", D(true) },
        { "BLOBSize", A(3) },
        { "BLOB(':Site.Data')", D(true) },
        { "BLOBSize", A(0) },
    });
}

TEST_F(FuncBlobTest, WritesInsertsReadsAndExtracts)
{
    // Writing overwrites or extends, inserting shifts. 'XYZ' with offset 1 and length 1 turns
    // "abc" into "aXc"; 'd' makes four bytes; '!' at 6 pads offsets 4 and 5 with zeros, giving
    // seven. The two inserts then add three bytes, for ten in all. An insert past the end is
    // refused, where a write would pad.
    Expect({
        { "BLOBWrite('abc';0;10)", D(true) }, // Len longer than the text: the text
        { "BLOBRead", T("abc") },
        { "BLOBWrite('XYZ';1;1)", D(true) },
        { "BLOBRead", T("aXc") },
        { "BLOBWrite('d')", D(true) }, // at the end
        { "BLOBWrite('!';6)", D(true) }, // past the end: zero bytes in between
        { "BLOBSize", A(7) },
        { "BLOBWrite('x';-1)", D(false) },
        { "BLOBInsert('01';0)", D(true) },
        { "BLOBInsert('9')", D(true) },
        { "BLOBInsert('x';100)", D(false) }, // beyond the end
        { "BLOBRead(0;6)", T("01aXcd") },
        { "BLOBRead(2;3)", T("aXc") },
    });
    // The length 10 is given because the expected bytes contain zeros, at which a plain C string
    // would end.
    EXPECT_EQ(Bytes(), std::string("01aXcd\0\0!9", 10));

    Fill("abcdefg");
    // Extract removes bytes: three from offset 2 take "cde" out of "abcdefg". Without a length it
    // removes everything from the offset on, so BLOBExtract(1) leaves "a".
    Expect({
        { "BLOBExtract(2;3)", D(true) },
        { "BLOBRead", T("abfg") },
        { "BLOBExtract(-1)", D(false) },
        { "BLOBExtract(4)", D(false) }, // at the end
        { "BLOBExtract(1)", D(true) },
        { "BLOBRead", T("a") },
    });

    std::string big(300, 'x');
    // The alphabet repeats every 26 bytes, so 'klm' stands at 10 and next at 36, and 'zz' never
    // occurs because 'a' follows each 'z'.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Fill(big);
    // A text result holds at most 255 bytes. Reading the whole BLOB or 300 bytes from offset 0 is
    // cut to that length, but 300 bytes from offset 10 give an empty text. The third argument of
    // BLOBFind makes the case count.
    Expect({
        { "BLOBRead", T(big.substr(0, 255)) },
        { "BLOBRead(10;300)", T("") }, // more than 255 bytes
        { "BLOBRead(10;5)", T(big.substr(10, 5)) },
        { "BLOBRead(0;300)", T(big.substr(0, 255)) },
        { "BLOBRead(290)", T(big.substr(290)) },
        { "BLOBRead(300)", T("") },
        { "BLOBFind('klm')", A(10) },
        { "BLOBFind('KLM')", A(10) }, // case ignored by default
        { "BLOBFind('KLM';0;1)", A(-1) },
        { "BLOBFind('klm';11)", A(36) },
        { "BLOBFind('zz')", A(-1) },
    });
}

TEST_F(FuncBlobTest, FieldsFillsAndOtherBLOBs)
{
    Fill("one\rtwo\rthree");
    // Fields count from 1 and end at a carriage return unless another separator is given. Other
    // receives "one", and Buf the three bytes at offset 4, "two". Writing Buf at 0 replaces "one"
    // by "two", then the first two bytes of Other are inserted in front: "on" before
    // "two\rtwo\rthree".
    Expect({
        { "BLOBReadField(2)", T("two") },
        { "BLOBReadField(3)", T("three") },
        { "BLOBReadField(4)", T("") },
        { "BLOBReadField(0)", T("") },
        { "BLOBReadField(1;'w')", T("one\rt") },
        { "BLOBReadFieldToBlob('.Other';1)", D(true) },
        { "BLOBReadToBlob('Buf';4;3)", D(true) },
        { "BLOBWriteFromBlob('Buf';0)", D(true) },
        { "BLOBInsertFromBlob('.Other';0;2)", D(true) },
        { "BLOBWriteFromBlob('.Label')", D(false) }, // no BLOB
        { "BLOBWriteFromBlob('.Nope')", D(false) },
    });
    EXPECT_EQ(other->GetBLOB()->ToString(), "one");
    EXPECT_EQ(Bytes(), "ontwo\rtwo\rthree");

    Fill("");
    // Since the result is false even when bytes were written, a read after each fill shows the
    // effect. Without an offset the text is repeated at the end: "ab" plus three more makes eight
    // bytes. With offset 1, two 'Z' overwrite bytes 1 and 2. A negative count changes nothing.
    Expect({
        { "BLOBFill('ab')", D(false) }, // always false
        { "BLOBRead", T("ab") },
        { "BLOBFill('ab';3)", D(false) },
        { "BLOBRead", T("abababab") },
        { "BLOBFill('Z';2;1)", D(false) },
        { "BLOBRead", T("aZZbabab") },
        { "BLOBFill('Q';-1)", D(false) },
        { "BLOBRead", T("aZZbabab") },
    });

    // Other still holds the "one" that BLOBReadFieldToBlob put there, so the swap brings it into
    // Data.
    Fill("mine");
    Expect({ { "BLOBSwap('.Other')", D(true) }, { "BLOBRead", T("one") } });
    EXPECT_EQ(other->GetBLOB()->ToString(), "mine");
    Expect({
        { "BLOBLoad('.Label')", D(true) }, // the value of any node, as its bytes
        { "BLOBRead", T("hello") },
        { "BLOBSave('Buf')", D(true) },
        { "BLOBSave('Buf')", D(true) }, // a BLOB script variable appends
        { "BLOB('Buf')", D(true) },
        { "BLOBRead", T("twohellohello") }, // after what BLOBReadToBlob left there
        { "BLOBClear", D(true) },
        { "BLOBSize", A(0) },
    });
}

TEST_F(FuncBlobTest, SizesStopAtTenMebibytes)
{
    // The cap is 10 * 1024 * 1024 = 10485760 bytes. BLOBSize with an argument resizes and answers
    // the size reached, so a negative one gives 0. At one byte below the cap 'xy' is refused whole
    // while 'x' fits. The fill would need 4 * 3000000 = 12000000 bytes and writes none of them.
    Expect({
        { "BLOBSize(4)", A(4) },
        { "BLOBSize(-5)", A(0) },
        { "BLOBSize(20000000)", A(10485760) },
        { "BLOBWrite('x')", D(false) }, // full
        { "BLOBInsert('x';0)", D(false) },
        { "BLOBAddCRC", D(false) },
        { "BLOBSize(10485759)", A(10485759) },
        { "BLOBWrite('xy')", D(false) },
        { "BLOBWrite('x')", D(true) },
        { "BLOBSize(0)", A(0) },
        { "BLOBFill('abcd';3000000)", D(false) },
        { "BLOBSize", A(0) }, // nothing written past the cap
        { "BLOBWrite('x';20000000)", D(false) },
        { "BLOBSize", A(0) },
    });
}

TEST_F(FuncBlobTest, CheckValuesOfTheNineDigits)
{
    Fill("123456789");
    // BLOBAddCRC appends the check value as a trailer, and BLOBTestCRC removes it only when it
    // matches: 16 bits take the size from 9 to 11 and back. Without a width 32 bits are used, so
    // the size becomes 9 + 4 = 13. Widths other than 8, 16 and 32, such as 12, are refused.
    Expect({
        { "BLOBCRC", A(0x340BC6D9) }, // CRC-32/JAMCRC
        { "BLOBCRC(32)", A(0x340BC6D9) },
        { "BLOBCRC(16)", A(0x4B37) }, // CRC-16/MODBUS
        { "BLOBCRC(8)", A(35) },
        { "BLOBCRC(12)", A(0) },
        { "BLOBAddCRC(12)", D(false) },
        { "BLOBTestCRC(12)", D(false) },
        { "BLOBAddCRC(16)", D(true) },
        { "BLOBSize", A(11) },
        { "BLOBTestCRC(16)", D(true) },
        { "BLOBSize", A(9) },
        { "BLOBTestCRC(16)", D(false) }, // no trailer any more
        { "BLOBSize", A(9) },
        { "BLOBAddCRC(8)", D(true) },
        { "BLOBTestCRC(8)", D(true) },
        { "BLOBAddCRC", D(true) },
        { "BLOBSize", A(13) },
        { "BLOBTestCRC(32)", D(true) },
        { "BLOBRead", T("123456789") },
    });
    EXPECT_EQ(Bytes(), "123456789");
    Fill("");
    // On an empty BLOB the add reports success yet appends nothing, so the test that follows finds
    // no trailer.
    Expect({ { "BLOBCRC", A(0) }, { "BLOBAddCRC(16)", D(true) }, { "BLOBSize", A(0) }, { "BLOBTestCRC", D(false) } });
}

// The check values of random BLOBs against python3: zlib's CRC-32 complemented (JAMCRC), binascii's
// CRC-32 likewise, and a CRC-16/MODBUS written out bit by bit in the test's own python.
TEST_F(FuncBlobTest, CheckValuesAgreeWithPython)
{
    // A fixed seed gives the same byte strings on each run, so a mismatch can be repeated.
    std::mt19937 random(60);
    for (const std::size_t n : { 1u, 7u, 255u, 4096u, 100001u }) {
        const std::string bytes = TReferenceTool::RandomBytes(random, n);
        Fill(bytes);
        // The expression prints three numbers separated by blanks. The nested reduce feeds the
        // bytes into a register starting at 0xFFFF and shifts it right eight times per byte,
        // applying 0xA001 when the bit shifted out is 1.
        const std::string expected = TReferenceTool::Python(
            "'%d %d %d' % (zlib.crc32(d) ^ 0xFFFFFFFF, binascii.crc32(d) ^ 0xFFFFFFFF, "
            "__import__('functools').reduce(lambda c, x: __import__('functools').reduce("
            "lambda r, _: (r >> 1) ^ 0xA001 if r & 1 else r >> 1, range(8), c ^ x), d, 0xFFFF))",
            bytes);
        ASSERT_FALSE(expected.empty()) << "python3 did not answer";
        // The casts turn the double results into whole numbers; std::to_string of a double would
        // print decimals and never equal python's text. A double holds any 32-bit value exactly.
        const std::string ours = std::to_string(static_cast<std::uint32_t>(Call("BLOBCRC").Analog())) + " "
            + std::to_string(static_cast<std::uint32_t>(Call("BLOBCRC(32)").Analog())) + " "
            + std::to_string(static_cast<std::uint32_t>(Call("BLOBCRC(16)").Analog()));
        EXPECT_EQ(ours, expected) << n;
        // A trailer appended and tested leaves the bytes as they were; a flipped byte fails the test.
        for (const int width : { 8, 16, 32 }) {
            EXPECT_TRUE(Call("BLOBAddCRC(" + std::to_string(width) + ")").Digital());
            EXPECT_TRUE(Call("BLOBTestCRC(" + std::to_string(width) + ")").Digital()) << width;
            EXPECT_EQ(Bytes(), bytes);
            EXPECT_TRUE(Call("BLOBAddCRC(" + std::to_string(width) + ")").Digital());
            // The flip hits the data, not the trailer, and needs at least one byte, which the
            // sizes above guarantee. A failed test leaves the trailer in place, so Fill restores
            // the bytes before the next width.
            data->GetBLOB()->Data()[0] ^= 0x01;
            EXPECT_FALSE(Call("BLOBTestCRC(" + std::to_string(width) + ")").Digital()) << width;
            Fill(bytes);
        }
    }
}

// Random arguments (numbers, texts, missing ones) never crash, never pass the cap.
TEST_F(FuncBlobTest, RandomArgumentsKeepTheBLOBBounded)
{
    // BLOB itself is not in the list, so the selection stays on Data and the size checked below is
    // that of the BLOB under test.
    const char* names[] = { "BLOBWrite", "BLOBInsert", "BLOBRead", "BLOBExtract", "BLOBFind", "BLOBFill", "BLOBSize",
        "BLOBReadField", "BLOBReadToBlob", "BLOBWriteFromBlob", "BLOBInsertFromBlob", "BLOBCRC", "BLOBAddCRC",
        "BLOBTestCRC", "BLOBSwap", "BLOBLoad", "BLOBSave" };
    // '.Data' names the current BLOB, so copies and swaps of a BLOB with itself occur too.
    const char* arguments[]
        = { "'ab'", "0", "-1", "3", "255", "99999999", "-2147483647", "'.Other'", "'Buf'", "'.Data'", "''", "1,5" };
    std::mt19937 random(7);
    Fill("seed");
    for (int i = 0; i < 3000; ++i) {
        std::string text = names[random() % std::size(names)];
        const int count = static_cast<int>(random() % 4);
        // Joins zero to three arguments, for example BLOBWrite('ab';-1;3); with none the bare name
        // is run without parentheses.
        for (int a = 0; a < count; ++a)
            text += (a == 0 ? "(" : ";") + std::string(arguments[random() % std::size(arguments)]);
        if (count > 0) text += ")";
        (void)Call(text);
        // Results are ignored; only the size matters, and the call just made is printed when it is
        // passed.
        ASSERT_LE(Call("BLOBSize").Analog(), 10485760.0) << text;
    }
}

// Fixture with one table node and a script that starts with no current table; a test selects it
// with TABLE, and the script keeps it for later lists.
class FuncCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
        table = static_cast<TNodVarTableau*>(site->CreateChild(TNodVarTableau::StaticClass(), "T", true));
        ASSERT_NE(table, nullptr);
    }
    // The reader level applies to the whole list, so a test can prepare the table with the default
    // level and then repeat the calls with a lower one.
    void Expect(std::initializer_list<TTextCase> cases, std::uint8_t reader = kEvalTreeReader)
    {
        ExpectRuns(cases, site, &script, nullptr, reader);
    }

    TNodRootOwner root = TNodRoot::Create(false);
    TNod* site = nullptr;
    TNodVarTableau* table = nullptr;
    TObjectScript script;
};

TEST_F(FuncCellTest, CellsAreWrittenFilledReadAndClearedOnTheCurrentTable)
{
    // No script, or no current table: the error item.
    EXPECT_EQ(RunAs("TABLE('.T')", site, nullptr).kind, TEvalKind::Error);
    // Column comes before row, both counted from 1. TABLEDim(3;2) gives three columns and two
    // rows, so column 4 is refused. The fill from (2;1) to (3;2) covers columns 2 and 3 in both
    // rows, which leaves the formula at (1;2) alone. Corners in the wrong order are refused.
    Expect({
        { "CELLRead(1;1)", Error() },
        { "TABLE('.Nope')", D(false) },
        { "TABLE('.T')", D(true) },
        { "TABLEDim(1001;1)", D(false) },
        { "TABLEDim(3;0)", D(false) },
        { "TABLEDim(3;2)", D(true) },
        { "TABLEDim(1001;1)", D(false) }, // the table stays as it is
        { "CELLWrite(1;1;5)", D(true) },
        { "CELLWrite(2;1;'pump')", D(true) },
        { "CELLWrite(3;1;1=1)", D(true) },
        { "CELLWrite(1;2;'=1+1')", D(true) },
        { "CELLWrite(4;1;5)", D(false) }, // no column 4
        { "CELLRead(1;1)", A(5) },
        { "CELLRead(2;1)", T("pump") },
        { "CELLRead(3;1)", D(true) },
        { "CELLRead(1;2)", A(2) }, // the formula evaluated
        { "CELLRead(1;2;1=1)", T("=1+1") }, // or its text
        { "CELLRead(2;2)", TEvalItem::MakeNothing() }, // an empty cell gives nothing
        { "CELLValid(1;1)", D(true) },
        { "CELLValid(2;2)", D(false) },
        { "CELLValid(9;9)", D(false) },
        { "CELLClear(1;1)", D(true) },
        { "CELLValid(1;1)", D(false) },
        { "CELLClear(2;1;1;1)", D(false) }, // X1 past X2
        { "CELLClear(0;1)", D(false) },
        { "CELLFill(2;1;3;2;'x')", D(true) },
        { "CELLRead(3;2)", T("x") },
        { "CELLRead(1;2)", A(2) }, // outside the fill
        { "CELLFill(2;2;1;2;'x')", D(false) },
    });
    EXPECT_EQ(table->XCount(), 3);
    EXPECT_EQ(table->YCount(), 2);
    const double size = RunAs("TABLESize", site, &script).Analog();
    EXPECT_EQ(size, static_cast<double>(table->Size()));
    EXPECT_GT(size, 0.0);
    Expect(
        { { "TABLEClear", D(true) }, { "CELLValid(3;2)", D(false) }, { "CELLRead(1;2)", TEvalItem::MakeNothing() } });
    EXPECT_EQ(table->XCount(), 3) << "a clear keeps the dimensions";
}

TEST_F(FuncCellTest, AReaderBelowTheTablesWriteLevelReadsButChangesNothing)
{
    Expect({ { "TABLE('.T')", D(true) }, { "TABLEDim(2;2)", D(true) }, { "CELLWrite(1;1;7)", D(true) } });
    // One level below the write level is the highest that must be refused. The subtraction yields
    // an int, hence the cast back.
    const std::uint8_t reader = static_cast<std::uint8_t>(table->WriteLevel() - 1);
    Expect({ { "CELLRead(1;1)", A(7) }, { "CELLWrite(1;1;8)", D(false) }, { "CELLFill(1;1;2;2;0)", D(false) },
               { "CELLClear(1;1)", D(false) }, { "TABLEClear", D(false) }, { "TABLEDim(5;5)", D(false) } },
        reader);
    EXPECT_EQ(table->XCount(), 2);
    // Reads again with the default level to show that the refused write and clear left the 7 in
    // place.
    Expect({ { "CELLRead(1;1)", A(7) } });
}

// Fixture with a set of two folders. The set lives in a folder under the root, outside Site, and
// is chosen by its bare name, while members are given as paths from Site.
class FuncSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sets = root->CreateChild(TNodFolderSet::StaticClass(), "SET", true);
        pumps = static_cast<TNodSet*>(sets->CreateChild(TNodSet::StaticClass(), "Pumps", true));
        site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
        p1 = site->CreateChild(TNodFolder::StaticClass(), "P1", true);
        p2 = site->CreateChild(TNodFolder::StaticClass(), "P2", true);
        // P1 is added before P2, the order in which the scan is expected to return them.
        ASSERT_TRUE(pumps->Add(p1));
        ASSERT_TRUE(pumps->Add(p2));
    }
    void Expect(std::initializer_list<TTextCase> cases) { ExpectRuns(cases, site, &script); }

    TNodRootOwner root = TNodRoot::Create(false);
    TNod *sets = nullptr, *site = nullptr, *p1 = nullptr, *p2 = nullptr;
    TNodSet* pumps = nullptr;
    TObjectScript script;
};

TEST_F(FuncSetTest, ScanWalksTheMembersAndEnds)
{
    // The script keeps both the chosen set and the scan position. At the end the scan goes on
    // answering an empty text until SETScanInit starts it over. SETClear empties the set, and
    // SETScanInit without a name leaves no set chosen, so the last add is refused.
    Expect({
        { "SETScanNext", T("") }, // nothing chosen
        { "SETCountObject", A(0) },
        { "SETScanInit('Nope')", D(false) },
        { "SETScanInit('Pumps')", D(true) },
        { "SETCountObject", A(2) },
        { "SETScanNext", T(p1->GetRootPath()) },
        { "SETScanNext", T(p2->GetRootPath()) },
        { "SETScanNext", T("") },
        { "SETScanNext", T("") },
        { "SETScanInit('Pumps')", D(true) }, // restarts the scan
        { "SETScanNext", T(p1->GetRootPath()) },
        { "SETExistsObject('.P2')", D(true) },
        { "SETSubObject('.P2')", D(true) },
        { "SETExistsObject('.P2')", D(false) },
        { "SETAddObject('.P2')", D(true) },
        { "SETAddObject('.Nope')", D(false) },
        { "SETCountObject", A(2) },
        { "SETClear", D(true) },
        { "SETCountObject", A(0) },
        { "SETScanInit", D(true) }, // ends the scan
        { "SETCountObject", A(0) },
        { "SETAddObject('.P1')", D(false) },
    });
    EXPECT_EQ(pumps->Count(), 0U);
    // Unlike BLOB and TABLE, which give an error item without a script, this function answers an
    // ordinary false.
    EXPECT_EQ(RunAs("SETScanInit('Pumps')", site, nullptr).kind, TEvalKind::Digital); // outside scripts: false
    EXPECT_FALSE(RunAs("SETScanInit('Pumps')", site, nullptr).Digital());
}

TEST_F(FuncSetTest, AReaderBelowTheSetsLevelNeitherSeesNorChangesIt)
{
    ExpectRuns({ { "SETScanInit('Pumps')", D(false) } }, site, &script, nullptr, 0);
    // The set is chosen with the default level first, so that SETClear at level 0 is refused for
    // its reader and not for want of a set; the count of 2 shows that the members stayed.
    ASSERT_TRUE(RunAs("SETScanInit('Pumps')", site, &script).Digital());
    ExpectRuns({ { "SETClear", D(false) }, { "SETCountObject", A(2) } }, site, &script, nullptr, 0);
}

} // namespace
