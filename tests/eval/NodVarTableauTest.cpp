// The table variable: its cells of each kind and formula cells read in the table's context, the records
// resized in place, XCount and YCount that make the table anew, the saved BLOB byte for byte and read back,
// a BLOB whose counts or records lie read within its bytes, and the randomised rounds of its fuzz entry.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzTableau.h"
#include "eval/Nod_VarTableau.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Writes the kind's number before the text, so that values with equal texts stay apart: the number
// 3 is "5/3", the text 3 would be "6/3". An empty cell shows as "0/".
std::string Shown(const TEvalItem& item)
{
    return std::to_string(static_cast<int>(item.kind)) + "/" + ItemToText(item);
}

// Each test starts with a new, empty table inside a folder, where a sibling can be added for
// formulas to refer to.
class NodVarTableau : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        // The classes are registered before CreateChild is asked to make nodes of them.
        RegisterTreeClasses(registry);
        RegisterTableClasses(registry);
        root->SetRegistry(&registry);
        site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
        TNod* made = site->CreateChild(TNodVarTableau::StaticClass(), "Table", true);
        ASSERT_NE(made, nullptr);
        table = made->As<TNodVarTableau>();
        ASSERT_NE(table, nullptr);
    }
    // The table's value, as saved.
    std::string Saved()
    {
        QodValue value;
        EXPECT_TRUE(table->GetValue(value));
        const TBuffer* buffer = QodValueToBuffer(value);
        // The bytes are copied into a string because the value that holds them ends with this
        // call.
        return buffer != nullptr ? std::string(buffer->View()) : std::string();
    }
    // Returns what SetValue answers. That is true even for bytes too short to change anything, so
    // a caller has to look at the contents as well.
    bool Load(TNodVarTableau& target, std::string_view bytes)
    {
        TBuffer buffer(bytes.size() + 1, 64);
        buffer.AddStr(bytes);
        QodValue value;
        QodSetBlob(value, &buffer);
        return target.SetValue(value);
    }
    // "none" means that GetCell refused the cell, as distinct from "0/" for a cell that exists and
    // is empty.
    std::string Cell(std::int32_t x, std::int32_t y, bool formulaAsText = false)
    {
        TEvalItem value;
        if (!table->GetCell(x, y, formulaAsText, value)) return "none";
        return Shown(value);
    }
    // Lowest byte first, whatever the order of the machine: 0x01000000 becomes 00 00 00 01.
    static std::string Le32(std::uint32_t v)
    {
        return { static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24) };
    }

    TNodClassRegistry registry;
    // Both nodes are made as children in the tree, and the fixture does not delete them.
    TNod* site = nullptr;
    TNodVarTableau* table = nullptr;
};

TEST_F(NodVarTableau, ANewTableIsEmptyAndCreateMakesEmptyCells)
{
    EXPECT_EQ(table->GetClassCode(), 41);
    // Without cells the BLOB is its header alone: three 32-bit words, of which the second and
    // third are the column and row counts.
    EXPECT_EQ(Saved(), std::string(12, '\0'));
    EXPECT_EQ(Cell(1, 1), "none");
    ASSERT_TRUE(table->Create(3, 2));
    // An empty cell still takes a record of 4 bytes, a 16-bit length and a 16-bit type, both 0: 3
    // * 2 * 4 = 24 bytes after the header.
    EXPECT_EQ(Saved(), Le32(0x01000000) + Le32(3) + Le32(2) + std::string(24, '\0'));
    // The size property counts the records without the 12 bytes of the header.
    EXPECT_EQ(table->GetPropLong(TNodVarTableau::kPropSize), 24);
    EXPECT_EQ(table->GetPropLong(TNodVarTableau::kPropXCount), 3);
    for (int x = 1; x <= 3; ++x)
        for (int y = 1; y <= 2; ++y) EXPECT_EQ(Cell(x, y), "0/") << x << "," << y;
    // Columns and rows count from 1, so 0 is as much outside as 4 is in a table of 3 columns.
    for (const auto& [x, y] : { std::pair { 0, 1 }, std::pair { 4, 1 }, std::pair { 1, 3 }, std::pair { -1, -1 } })
        EXPECT_EQ(Cell(x, y), "none") << x << "," << y;
    struct TCase {
        std::int32_t x;
        std::int32_t y;
    };
    // A refused Create does not keep the old table: the 3 by 2 cells made above are gone after the
    // first case.
    for (const TCase c : { TCase { 0, 5 }, TCase { 1001, 5 }, TCase { 5, 10001 }, TCase { 5, 0 } }) {
        EXPECT_FALSE(table->Create(c.x, c.y)) << c.x << "," << c.y;
        EXPECT_EQ(table->Size(), 0);
        EXPECT_EQ(table->XCount(), 0);
    }
    // The limits themselves are allowed: 1000 * 10000 empty records of 4 bytes are 40,000,000
    // bytes.
    EXPECT_TRUE(table->Create(1000, 10000));
    EXPECT_EQ(table->Size(), 40'000'000);
}

TEST_F(NodVarTableau, CellsOfEachKindAndFormulasInTheTablesContext)
{
    TNod* level = site->CreateChild(TNodVarDouble::StaticClass(), "Level", true);
    ASSERT_TRUE(level->SetDouble(2.5));
    ASSERT_TRUE(table->Create(2, 2));
    // For each value written, read is what the cell gives with its formula worked out, and asText
    // what it gives when the formula is asked for as text.
    struct TCase {
        TEvalItem value;
        std::string read;
        std::string asText;
    };
    // A leading equals sign makes a text a formula, even when nothing follows it. A formula that
    // cannot be worked out reads as "1/", yet its text is kept.
    const TCase cases[] = {
        { TEvalItem::MakeDigital(true), "4/True", "4/True" },
        { TEvalItem::MakeAnalog(-1.25), "5/-1,25", "5/-1,25" },
        { TEvalItem::MakeText("Tank A"), "6/Tank A", "6/Tank A" },
        { TEvalItem::MakeText("=1+2"), "5/3", "6/=1+2" },
        // In the table's context: its sibling by a relative path.
        { TEvalItem::MakeText("=..Level*2"), "5/5", "6/=..Level*2" },
        { TEvalItem::MakeText("=..Nowhere"), "1/", "6/=..Nowhere" },
        { TEvalItem::MakeText("="), "1/", "6/=" },
        { TEvalItem::MakeNothing(), "0/", "0/" },
    };
    // The cases write the same cell in turn, so each one replaces a record of another kind or
    // length; the last one empties it again.
    for (const TCase& c : cases) {
        ASSERT_TRUE(table->SetCell(2, 1, c.value)) << c.read;
        EXPECT_EQ(Cell(2, 1), c.read);
        EXPECT_EQ(Cell(2, 1, true), c.asText);
        // Being set depends on what was written, not on the result: a formula that fails still
        // counts as set.
        EXPECT_EQ(table->CellIsSet(2, 1), c.value.kind != TEvalKind::Nothing) << c.read;
        // The neighbours keep their empty records.
        EXPECT_EQ(Cell(1, 1), "0/");
        EXPECT_EQ(Cell(1, 2), "0/");
        EXPECT_EQ(Cell(2, 2), "0/");
    }
    TEvalItem error = TEvalItem::MakeError();
    EXPECT_FALSE(table->SetCell(1, 1, error)) << "an error item is no cell value";
    EXPECT_FALSE(table->SetCell(3, 1, TEvalItem::MakeDigital(true))) << "no such cell";
}

TEST_F(NodVarTableau, RecordsAreResizedInPlace)
{
    ASSERT_TRUE(table->Create(2, 2));
    ASSERT_TRUE(table->SetCell(2, 1, TEvalItem::MakeAnalog(1.5)));
    const std::string bytes = Saved();
    // The header, four records of 4 bytes, and 8 more for the one double: 36 bytes.
    ASSERT_EQ(bytes.size(), 12u + 16 + 8);
    // Record 2 (column 2, row 1): length 8, type 2, the double little-endian; the others moved on.
    EXPECT_EQ(bytes.substr(16, 4), std::string("\x08\x00\x02\x00", 4));
    // 1.5 is 0x3FF8000000000000, hence f8 3f at the end. The length is passed along with the
    // literal because its zero bytes would otherwise end the string.
    EXPECT_EQ(bytes.substr(20, 8), std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8));
    // Records 3 and 4 are still empty and now begin at 28, which is 12 + 4 + 12.
    EXPECT_EQ(bytes.substr(28), std::string(8, '\0'));
    // Records run row by row, so column 1 of row 2 is record 3 and begins at byte 28.
    ASSERT_TRUE(table->SetCell(1, 2, TEvalItem::MakeText("=A")));
    // The length 2 covers a count byte and the letter A, as the equals sign is not stored. The
    // type 7 is 3 for text plus 4 for the formula.
    EXPECT_EQ(Saved().substr(28, 4), std::string("\x02\x00\x07\x00", 4)) << "text with the formula bit";
    // The literal is in two pieces because the A would otherwise be read as a further digit of the
    // hexadecimal escape.
    EXPECT_EQ(Saved().substr(32, 2),
        "\x01"
        "A");
    // Emptying a cell takes its data out of the records again, leaving four bare ones of 4 bytes.
    ASSERT_TRUE(table->SetCell(2, 1, TEvalItem::MakeNothing()));
    ASSERT_TRUE(table->SetCell(1, 2, TEvalItem::MakeNothing()));
    EXPECT_EQ(Saved(), Le32(0x01000000) + Le32(2) + Le32(2) + std::string(16, '\0'));
    // Many writes across the index of records: every cell reads what was written last.
    ASSERT_TRUE(table->Create(7, 40));
    // Text lengths run from 0 to 49, so records keep changing size. At column 5, row 10 the length
    // is 50 % 50 = 0: an empty text, which must read back as "6/" and not as an empty cell.
    for (int y = 1; y <= 40; ++y)
        for (int x = 1; x <= 7; ++x)
            ASSERT_TRUE(table->SetCell(x, y,
                (x + y) % 3 == 0 ? TEvalItem::MakeText(std::string(static_cast<std::size_t>(x * y % 50), 'z'))
                                 : TEvalItem::MakeAnalog(x * 100 + y)));
    // The numbers x * 100 + y differ for every cell because y stays below 100, so a read that
    // lands on the wrong record shows up. Column 7, row 40 reads 740.
    for (int y = 40; y >= 1; --y)
        for (int x = 7; x >= 1; --x) {
            const std::string expected = (x + y) % 3 == 0
                ? "6/" + std::string(static_cast<std::size_t>(x * y % 50), 'z')
                : "5/" + std::to_string(x * 100 + y);
            ASSERT_EQ(Cell(x, y), expected) << x << "," << y;
        }
}

// A fill rebuilds the records in one pass: the table it leaves is the one cell-by-cell writes leave, the
// largest table fills at once, and a fill past the bound of the cells changes nothing.
TEST_F(NodVarTableau, AFillIsTheSameAsCellWritesAndTheLargestTableFillsAtOnce)
{
    TNod* other = site->CreateChild(TNodVarTableau::StaticClass(), "Other", true);
    auto* byCells = other->As<TNodVarTableau>();
    // Both tables begin with the same texts of different lengths, so the fills have to replace
    // records of uneven size.
    for (TNodVarTableau* t : { table, byCells }) {
        ASSERT_TRUE(t->Create(6, 9));
        for (int y = 1; y <= 9; ++y)
            for (int x = 1; x <= 6; ++x)
                if ((x * y) % 4 == 0) {
                    ASSERT_TRUE(t->SetCell(x, y, TEvalItem::MakeText(std::string(x + y, 'q'))));
                }
    }
    // The corners are counted from 1 and both belong to the range.
    struct Fill {
        int x1, y1, x2, y2;
        TEvalItem value;
    };
    // The fills build on one another. The third reaches far past the 6 by 9 cells and is cut to
    // columns 4 to 6 of rows 8 and 9.
    for (const Fill& f :
        { Fill { 2, 3, 5, 7, TEvalItem::MakeAnalog(2) }, Fill { 1, 1, 6, 1, TEvalItem::MakeDigital(true) },
            Fill { 4, 8, 40, 90, TEvalItem::MakeText("far") }, Fill { 3, 3, 3, 3, TEvalItem::MakeNothing() } }) {
        ASSERT_TRUE(table->FillRange(f.x1, f.y1, f.x2, f.y2, f.value));
        // The bounds are cut here by hand, since SetCell refuses a cell outside the table where
        // FillRange passes over it.
        for (int y = f.y1; y <= std::min(f.y2, 9); ++y)
            for (int x = f.x1; x <= std::min(f.x2, 6); ++x) ASSERT_TRUE(byCells->SetCell(x, y, f.value));
        QodValue a;
        QodValue b;
        ASSERT_TRUE(table->GetValue(a));
        const std::string mine(QodValueToBuffer(a)->View());
        ASSERT_TRUE(byCells->GetValue(b));
        EXPECT_EQ(mine, std::string(QodValueToBuffer(b)->View())) << f.x1 << "," << f.y1;
    }
    EXPECT_EQ(Cell(5, 7), "5/2");
    EXPECT_EQ(Cell(4, 9), "6/far");
    // A range whose first column lies after its last is refused, not turned round.
    EXPECT_FALSE(table->FillRange(3, 2, 2, 2, TEvalItem::MakeDigital(true)));

    ASSERT_TRUE(table->Create(TNodVarTableau::kMaxX, TNodVarTableau::kMaxY));
    ASSERT_TRUE(table->FillRange(1, 1, TNodVarTableau::kMaxX, TNodVarTableau::kMaxY, TEvalItem::MakeDigital(true)));
    EXPECT_EQ(Cell(TNodVarTableau::kMaxX, TNodVarTableau::kMaxY), "4/True");
    // A digital cell takes 5 bytes, the 4 of its record and 1 for the value.
    EXPECT_EQ(table->Size(), 5 * TNodVarTableau::kMaxX * TNodVarTableau::kMaxY);
    // Floats everywhere would take 120 MB: refused whole.
    EXPECT_FALSE(table->FillRange(1, 1, TNodVarTableau::kMaxX, TNodVarTableau::kMaxY, TEvalItem::MakeAnalog(1)));
    EXPECT_EQ(Cell(1, 1), "4/True");
    EXPECT_EQ(table->Size(), 5 * TNodVarTableau::kMaxX * TNodVarTableau::kMaxY);
}

TEST_F(NodVarTableau, CountsMakeTheTableAnew)
{
    // Setting one count makes the table with the other count as it stands. With 0 rows there is
    // nothing to make, and the 5 is not remembered although the call succeeds.
    ASSERT_TRUE(table->SetPropLong(TNodVarTableau::kPropXCount, 5));
    EXPECT_EQ(table->XCount(), 0) << "with YCount 0 the table stays empty";
    EXPECT_EQ(table->YCount(), 0);
    EXPECT_EQ(table->Size(), 0);
    ASSERT_TRUE(table->Create(5, 3));
    ASSERT_TRUE(table->SetCell(1, 1, TEvalItem::MakeDigital(true)));
    // Even one more column makes every cell anew: the value written to the first cell is lost, and
    // 18 empty records are left.
    ASSERT_TRUE(table->SetPropLong(TNodVarTableau::kPropXCount, 6));
    EXPECT_EQ(table->XCount(), 6);
    EXPECT_EQ(table->YCount(), 3);
    EXPECT_EQ(table->Size(), 6 * 3 * 4);
    EXPECT_FALSE(table->CellIsSet(1, 1));
    // A count set as a property is brought down to the limit, whereas Create refuses the same
    // number.
    ASSERT_TRUE(table->SetPropLong(TNodVarTableau::kPropYCount, 20000));
    EXPECT_EQ(table->YCount(), 10000) << "clamped";
}

TEST_F(NodVarTableau, TheSavedBlobIsReadBackAndALyingOneIsBounded)
{
    ASSERT_TRUE(table->Create(3, 2));
    // The first and the last record are filled, so reading back the last one means passing over a
    // longer record at the start.
    ASSERT_TRUE(table->SetCell(3, 2, TEvalItem::MakeText("end")));
    ASSERT_TRUE(table->SetCell(1, 1, TEvalItem::MakeText("=2*3")));
    const std::string saved = Saved();
    TNod* made = site->CreateChild(TNodVarTableau::StaticClass(), "Copy", true);
    auto& copy = *made->As<TNodVarTableau>();
    ASSERT_TRUE(Load(copy, saved));
    EXPECT_EQ(copy.XCount(), 3);
    EXPECT_EQ(copy.GetPropLong(TNodVarTableau::kPropYCount), 2);
    TEvalItem value;
    ASSERT_TRUE(copy.GetCell(3, 2, false, value));
    EXPECT_EQ(Shown(value), "6/end");
    // The formula was saved as a formula, and the copy works it out for itself.
    ASSERT_TRUE(copy.GetCell(1, 1, false, value));
    EXPECT_EQ(Shown(value), "5/6");
    // Saved with the tree and read back (a copy goes through the tree's records): the counts that follow
    // the value do not make the table anew.
    TNod* duplicate = table->Duplicate("Twin");
    ASSERT_NE(duplicate, nullptr);
    ASSERT_NE(duplicate->As<TNodVarTableau>(), nullptr);
    auto& twin = *duplicate->As<TNodVarTableau>();
    EXPECT_EQ(twin.XCount(), 3);
    ASSERT_TRUE(twin.GetCell(3, 2, false, value));
    EXPECT_EQ(Shown(value), "6/end");
    // Shorter than 12 bytes: nothing changes.
    ASSERT_TRUE(Load(copy, std::string(11, '\x7f')));
    EXPECT_EQ(copy.XCount(), 3);

    // x and y are the counts expected after loading; cell11 and cellLast are the readings of the
    // first cell and of the cell at those counts.
    struct TCase {
        const char* what;
        std::string bytes;
        std::int32_t x;
        std::int32_t y;
        std::string cell11;
        std::string cellLast;
    };
    const std::string header = Le32(0x01000000);
    // Counts are brought into 0 to 1000 and 0 to 10000, whatever the number of records. A cell
    // whose record is not wholly within the bytes reads as "none". One whose record fits but holds
    // too little for its type reads as empty, and the records after it are still found.
    const TCase cases[] = {
        { "counts far beyond the records",
            header + Le32(0x7fffffff) + Le32(0x7fffffff) + std::string("\x00\x00\x00\x00", 4), 1000, 10000, "0/",
            "none" },
        { "negative counts", header + Le32(0xffffffff) + Le32(0x80000000) + std::string(8, '\0'), 0, 0, "none",
            "none" },
        { "a record running past the end",
            header + Le32(2) + Le32(1) + std::string("\x00\x00\x00\x00\xff\xff\x03\x00", 8), 2, 1, "0/", "none" },
        { "a float of 2 bytes",
            header + Le32(1) + Le32(2) + std::string("\x02\x00\x02\x00\x01\x02\x00\x00\x00\x00", 10), 1, 2, "0/",
            "0/" },
        { "a text longer than its record",
            header + Le32(1) + Le32(1)
                + std::string("\x02\x00\x03\x00\x09"
                              "a",
                    6),
            1, 1, "0/", "0/" },
    };
    // All cases load into the same table, so each load must replace what the one before it left.
    for (const TCase& c : cases) {
        ASSERT_TRUE(Load(copy, c.bytes)) << c.what;
        EXPECT_EQ(copy.XCount(), c.x) << c.what;
        EXPECT_EQ(copy.YCount(), c.y) << c.what;
        TEvalItem cell;
        EXPECT_EQ(copy.GetCell(1, 1, false, cell) ? Shown(cell) : "none", c.cell11) << c.what;
        EXPECT_EQ(copy.GetCell(c.x, c.y, false, cell) ? Shown(cell) : "none", c.cellLast) << c.what;
        // A cell that cannot be read for want of its record cannot be written either.
        if (c.cellLast == "none") {
            EXPECT_FALSE(copy.SetCell(c.x, c.y, TEvalItem::MakeText("x"))) << c.what;
        }
        // What was loaded is saved back as it came.
        QodValue value;
        ASSERT_TRUE(copy.GetValue(value));
        // The header is left out of the comparison because the counts may have been brought into
        // range; the record bytes must come back unchanged, even those that read as empty.
        EXPECT_EQ(QodValueToBuffer(value)->View().substr(12), std::string_view(c.bytes).substr(12)) << c.what;
    }
}

TEST(NodVarTableauFuzz, LoadedBlobsNeverBreakTheTable)
{
    // The seed is fixed, so each run goes through the same inputs and a failing round can be
    // repeated.
    FuzzRandomRounds(&FuzzTableau, FuzzSeeds("fuzz_tableau"), 0x7ab1e, 1000);
}

} // namespace
