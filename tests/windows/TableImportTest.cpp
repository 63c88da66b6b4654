// The transfer table's blocks (python3's struct module is their oracle) and the import of its points from a
// TAB-separated file: the messages of each step, the points read, and the caps on what is read.

#include "kernel/K2Intl.h"
#include "support/PeerProcess.h"
#include "windows/WFormTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Checks a table of single-precision points at three levels: the block of raw bytes, the import
// from text, and the form that joins the two. The block test compares the bytes as hexadecimal
// text with what a Python process prints for the same points. The import tests call ImportTable on
// strings in memory, while the form test writes a real file and imports it through the form's own
// controls. The form moves on only by explicit ticks, so what a validation writes to the blocks is
// read after a Tick.
std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Two digits and the terminating null: snprintf writes exactly that for one byte, because %02x
    // keeps the leading zero of values below 16.
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

TEST(TableBlocks, EightPointsOfTwoSinglesLeastSignificantByteFirstAsPythonPacksThem)
{
    const std::vector<TTablePoint> points { { 0.0f, 0.0f }, { 1.5f, -2.25f }, { 100.0f, 3.14159f }, { -0.001f, 1e10f },
        { 4.0f, 5.0f }, { 6.0f, 7.0f }, { 8.0f, 9.0f }, { 10.0f, 11.0f } };
    const std::vector<std::uint8_t> block = WriteTableBlock(points);
    ASSERT_EQ(block.size(), 64u);
    // The Python list must stay equal to the points above. '<ff' packs each pair low byte first
    // and without padding, and narrows Python's doubles to singles as the f suffix does here.
    TPythonPeer python("import struct\n"
                       "pts = [(0.0, 0.0), (1.5, -2.25), (100.0, 3.14159), (-0.001, 1e10), (4.0, 5.0), (6.0, 7.0),"
                       " (8.0, 9.0), (10.0, 11.0)]\n"
                       "print(b''.join(struct.pack('<ff', x, f) for x, f in pts).hex())\n");
    ASSERT_TRUE(python.WaitDone(30));
    // Python's print ends its line with a newline, so the expected text needs one too.
    EXPECT_EQ(Hex(block) + "\n", python.Output());
    const std::vector<TTablePoint> back = ReadTableBlock(block);
    ASSERT_EQ(back.size(), 8u);
    // Exact comparison is right here: the round trip carries the bits of each single and computes
    // nothing.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(back[i].x, points[i].x) << i;
        EXPECT_EQ(back[i].fx, points[i].fx) << i;
    }
    // A block shorter than 64 bytes gives its whole points only; a longer one its first eight.
    EXPECT_EQ(ReadTableBlock(std::span(block).first(20)).size(), 2u);
    EXPECT_TRUE(ReadTableBlock({}).empty());
    std::vector<std::uint8_t> longer = block;
    // 100 bytes would hold twelve whole points and a half; the 36 added bytes must not yield a
    // ninth.
    longer.resize(100, 0xFF);
    EXPECT_EQ(ReadTableBlock(longer).size(), 8u);
    EXPECT_EQ(WriteTableBlock(std::span(points).first(3)).size(), 64u) << "missing points are written as 0";
}

TEST(TableImport, EachStepHasItsMessageAndThePointsReadStay)
{
    IntlSetLanguage(1);
    struct TCase {
        const char* text;
        int count;
        // The texts are single-byte characters, \xE9 being an e with acute accent. A literal is
        // split where a letter e follows, since the hex escape would otherwise take that letter as
        // a further digit.
        const char* message;
        std::vector<std::string> points; // x=f(x)
    };
    // Lines may end in CR LF or in CR alone, and the column titles match in either case and any
    // order. In the first case the count of 2 stops the reading before the third point. In the
    // sixth, "abc" is no number and gives no point, "7 m" and "8 V" lose their units, and one
    // point out of three ends in the error message with that point kept. In the last, the row with
    // empty x and f(x) cells is passed over.
    const std::vector<TCase> cases = {
        { "x\tF(x)\r\n1\t10\r\n2,5\t20\r\n3\t30\r\n", 2, "Import r\xE9ussi !", { "1=10", "2,5=20" } },
        { "", 2, "Fichier non trouv\xE9 !", {} },
        { "a\tb\r1\t2\r", 2,
            "La colonne de x non trouv\xE9"
            "e !",
            {} },
        { "x\r1\r", 2,
            "La colonne de f(x) non trouv\xE9"
            "e !",
            {} },
        { "x\rf(x)\r1\t2\r", 2, "Le num\xE9ro de ligne x et f(x) diff\xE9rent !", {} },
        { "x\tf(x)\rabc\t5\r7 m\t8 V\r", 3, "Erreur durant la lecture du Tableau !", { "7=8" } },
        { "Name\tf(x)\tX\r\n\tignored\t\r\n9\t-1\t4\r", 1, "Import r\xE9ussi !", { "4=-1" } },
    };
    for (const TCase& c : cases) {
        const TTableImport import = ImportTable(c.text, c.count);
        EXPECT_EQ(import.message, c.message) << c.text;
        std::vector<std::string> points;
        for (const TImportedPoint& point : import.points) points.push_back(point.x + "=" + point.fx);
        EXPECT_THAT(points, ::testing::ElementsAreArray(c.points)) << c.text;
    }
}

TEST(TableImport, AFileBeyondTheCapsIsRefusedOrReadOnlyUpToThem)
{
    IntlSetLanguage(1);
    // Lines of four characters are added until the size first exceeds the cap, so the text is at
    // most four bytes too long and otherwise well formed.
    std::string huge = "x\tf(x)\r";
    while (huge.size() <= kTableImportMaxBytes) huge += "1\t1\r";
    const TTableImport refused = ImportTable(huge, 40);
    EXPECT_EQ(refused.message, "Fichier trop grand !");
    EXPECT_TRUE(refused.points.empty());
    // Many empty lines before the points: the lines past the cap are not read.
    std::string far = "x\tf(x)\r" + std::string(kTableImportMaxLines, '\r') + "1\t1\r";
    // The header is followed by as many empty lines as the cap allows in all, so the only point
    // lies beyond it and the import ends as if it were absent.
    const TTableImport capped = ImportTable(far, 1);
    EXPECT_EQ(capped.message, "Erreur durant la lecture du Tableau !");
    EXPECT_TRUE(capped.points.empty());
}

} // namespace

// ---- the form -------------------------------------------------------------------------------------------

#include "kernel/K2Buffer.h"
#include "platform/os/Files.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"

namespace {

class TableFormTest : public ShellTest {
protected:
    TableFormTest() { IntlSetLanguage(1); }
    // The forms go first, while the unit whose nodes they show is still alive: members are
    // destroyed only after this body.
    ~TableFormTest() override { FreeTopForms(); }
    // Builds the form inside a container of fixed size and ticks once before handing it out. A
    // form of another class raises an exception, which fails the test instead of leaving a null
    // pointer to be used.
    TWFormFnct_Table& Open(TNod& node)
    {
        unit.root->Command(TNodCommand::MakePassive);
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, &node, false);
        container.SetBounds(0, 0, 800, 800);
        Tick();
        auto* form = dynamic_cast<TWFormFnct_Table*>(container.KindForm());
        if (form == nullptr) throw std::runtime_error("no table form");
        return *form;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    TParamUnit unit;
};

TEST_F(TableFormTest, ThePointsAreShownWithTheDecimalCountEditedImportedAndWrittenInFiveBlocks)
{
    TNod& table = unit.At(":Fnct.Table1");
    EXPECT_TRUE(unit.Add<TNodVarSmall>(table, "DecCount").SetSmall(2));
    EXPECT_TRUE(unit.Add<TNodVarSmall>(table, "InCount").SetSmall(3));
    std::vector<TNod*> blocks;
    for (int k = 1; k <= 5; ++k) blocks.push_back(&unit.Add<TNodVarBLOB>(table, "Tb" + std::to_string(k)));
    const std::vector<TTablePoint> first { { 1.5f, 10.0f }, { 2.0f, 20.0f } };
    TBuffer block;
    for (const std::uint8_t byte : WriteTableBlock(first)) block.AddByte(byte);
    ASSERT_TRUE(blocks[0]->SetBLOB(&block));
    // 20 bytes are less than a full block; the validation below must still leave 64 in it.
    TBuffer shortBlock;
    for (int i = 0; i < 20; ++i) shortBlock.AddByte(0);
    ASSERT_TRUE(blocks[1]->SetBLOB(&shortBlock));

    TWFormFnct_Table& form = Open(table);
    TStringGrid& grid = *form.Grid();
    EXPECT_EQ(grid.RowCount(), 4) << "the header and three points";
    EXPECT_EQ(grid.Cell(1, 1), "1,50");
    EXPECT_EQ(grid.Cell(2, 2), "20,00");
    EXPECT_EQ(form.FindRowByPath("Tb2")->control, &grid);

    // Import three points from a file.
    const std::string file = folder.File("points.txt");
    const std::string text = "x\tF(x)\r\n0\t0\r\n5\t50\r\n9,5\t95\r\n";
    ASSERT_TRUE(OsWriteFile(file, text.data(), text.size(), TWriteMode::Replace, TMakeFolders::Yes));
    form.FileName()->UserType(file);
    form.ImportFile();
    EXPECT_EQ(BoxTexts().back(), "Import r\xE9ussi !");
    // An imported cell keeps the file's text: "9,5", not the "9,50" that two decimals would give.
    EXPECT_EQ(grid.Cell(1, 3), "9,5");
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    const std::vector<TTablePoint> written = ReadTableBlock(blocks[0]->GetBLOB()->Bytes());
    ASSERT_EQ(written.size(), 8u);
    EXPECT_FLOAT_EQ(written[1].x, 5.0f);
    EXPECT_FLOAT_EQ(written[2].fx, 95.0f);
    for (TNod* each : blocks) EXPECT_EQ(each->GetBLOB()->Size(), 64u) << "all five blocks are written";

    // A point typed into the grid's editor reaches the block at the validation.
    EXPECT_TRUE(grid.AlwaysShowEditor());
    // Showing the editor is not yet an edit; only the typing below turns the edit mode on.
    EXPECT_FALSE(form.EditMode());
    // Column 2 is f(x), and row 3 is the third point because row 0 is the header; it is therefore
    // index 2 in the block read below.
    grid.UserSelectCell(2, 3);
    grid.UserEditCell("96,25");
    EXPECT_TRUE(form.EditMode()) << "a typed cell is an edit of the form";
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_FLOAT_EQ(ReadTableBlock(blocks[0]->GetBLOB()->Bytes())[2].fx, 96.25f);

    form.FileName()->UserType(folder.File("missing.txt"));
    form.ImportFile();
    EXPECT_EQ(BoxTexts().back(), "Fichier non trouv\xE9 !");
}

} // namespace
