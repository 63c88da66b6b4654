// The road of a task script through the functions on its objects, the tree and the services: on a resource,
// it reads a file of the script file folder into a BLOB variable node, checks its CRC trailer, walks a set,
// raises a journal event and copies a subtree as QOD beside the original, in slices of the task's cycles.

#include "eval/EvalContext.h"
#include "eval/Nod_VarTableau.h"
#include "kernel/K2Frame.h"
#include "platform/os/Files.h"
#include "resources/RessFixtures.h"
#include "script/Script.h"
#include "support/TempFolder.h"
#include "tree/Nod_Set.h"

#include <string>

namespace {

// The fixture builds what the script names by path: a BLOB variable, a table, a set of three pumps
// and a backup folder. The two tests run the same script and differ only in the file they leave
// for it.
class FuncScriptRoad : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        // Script files are looked up below the program folder, so the temporary folder takes its
        // place.
        SetProgramFolder(folder.Path());
        journal = MakeJournal();
        resource = Make<TNodRessDigital>("Station");
        ASSERT_NE(resource, nullptr);
        data = TNod::Create(TNodVarBLOB::StaticClass(), "Data", *plant);
        sheet = static_cast<TNodVarTableau*>(TNod::Create(TNodVarTableau::StaticClass(), "Sheet", *plant));
        (void)TNod::Create(TNodFolder::StaticClass(), "Backup", *root);
        TNod* sets = TNod::Create(TNodFolderSet::StaticClass(), "SET", *root);
        pumps = static_cast<TNodSet*>(TNod::Create(TNodSet::StaticClass(), "Pumps", *sets));
        // The pumps are children of the plant and members of the set at once. The order of adding
        // is the order in which the scan is expected to return them, and as children they also
        // travel with the copied subtree.
        for (const char* name : { "P1", "P2", "P3" }) {
            TNod* pump = TNod::Create(TNodVarDouble::StaticClass(), name, *plant);
            ASSERT_TRUE(pumps->Add(pump));
        }
        root->Command(TNodCommand::Start);
        PastStart();
    }
    void TearDown() override
    {
        // Both settings live outside the fixture and would otherwise carry over into the next
        // test.
        EvalContext().fileFolder.clear();
        SetProgramFolder("");
        TRessTest::TearDown();
    }
    // A file of the script file folder: the bytes and their CRC-32/JAMCRC, low byte first.
    void WriteRecord(std::string bytes)
    {
        const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        // The CRC must be taken before the trailer is added: the span points into the string,
        // whose buffer may move when it grows.
        const std::uint32_t crc = Crc32Of(span);
        // A CRC of 0x11223344 is appended as 44 33 22 11. The eight bytes of "meter=42" thus give
        // a file of twelve.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(crc >> (8 * i));
        folder.Write("Files/in/record.bin", bytes);
    }
    std::string Var(const TScript& script, std::string_view name)
    {
        TMathArg* v = script.FindVariable(name);
        // The marker tells a variable that does not exist from one that holds an empty text.
        return v != nullptr ? v->GetText() : "<none>";
    }

    // This hides the base fixture's member of the same name, the resource folder; inside this
    // class the name means the temporary folder.
    TTempFolder folder;
    TNodJrnl* journal = nullptr;
    TNodRessDigital* resource = nullptr;
    TNod* data = nullptr;
    TNodVarTableau* sheet = nullptr;
    TNodSet* pumps = nullptr;
};

// Variables are declared without a prefix and used with "My": "Ok" becomes MyOk. The loop fetches
// a member before testing it, so an empty set would make no pass. CELLWrite takes column, row and
// value. The event depends on MyOk, but the copy of the plant is made either way. The CRC test
// comes before BLOBRead because a successful test strips the trailer, which would otherwise end up
// in the event's text.
constexpr std::string_view kRoad = "var Digital Ok\r"
                                   "var Blob Copy\r"
                                   "var Analog Count\r"
                                   "var String Member\r"
                                   "var Analog Event\r"
                                   "DirectorySet('in')\r"
                                   "FileToObject('record.bin';':Plant.Data')\r"
                                   "BLOB(':Plant.Data')\r"
                                   "MyOk = BLOBTestCRC(32)\r"
                                   "TABLE(':Plant.Sheet')\r"
                                   "TABLEDim(2;3)\r"
                                   "SETScanInit('Pumps')\r"
                                   "MyMember = SETScanNext\r"
                                   "while (MyMember <> '') do\r"
                                   "MyCount = MyCount + 1\r"
                                   "CELLWrite(1;MyCount;MyMember)\r"
                                   "MyMember = SETScanNext\r"
                                   "end\r"
                                   "CELLWrite(2;1;'=1+2')\r"
                                   "if (MyOk) then\r"
                                   "MyEvent = EventNew('Record ' && BLOBRead && ' read';1;'A')\r"
                                   "end\r"
                                   "QODCopyToBLOB(':Plant';'MyCopy')\r"
                                   "QODAppendFromBLOB('MyCopy';':Backup';'PlantCopy')\r"
                                   "exit\r";

TEST_F(FuncScriptRoad, ATaskReadsChecksWalksRaisesAndCopies)
{
    WriteRecord("meter=42");
    auto script = std::make_unique<TScript>(resource, false, false, kScriptCategories);
    ASSERT_TRUE(script->Compile(std::string(kRoad))) << script->ErrorCode();
    // Each pass runs one slice and moves the fake clock by 100 ms. The run count leaves 0 when the
    // script has finished; twenty passes bound the wait, and an unfinished script then fails the
    // checks below.
    for (int i = 0; i < 20 && script->RunCount() == 0; ++i) {
        ScriptRunTask(*script, script.get());
        Advance(100);
    }
    EXPECT_EQ(Var(*script, "MyOk"), "True");
    EXPECT_EQ(data->GetBLOB()->ToString(), "meter=42"); // the trailer went with the test
    EXPECT_EQ(Var(*script, "MyCount"), "3");
    // The table holds the members, one a row, and the formula cell its result.
    ASSERT_EQ(sheet->XCount(), 2);
    for (int row = 1; row <= 3; ++row) {
        TEvalItem cell;
        ASSERT_TRUE(sheet->GetCell(1, row, false, cell));
        // The scan returns members as full paths from the root, not as bare names.
        EXPECT_EQ(cell.TextView(), ":Plant.P" + std::to_string(row)) << row;
    }
    TEvalItem formula;
    ASSERT_TRUE(sheet->GetCell(2, 1, false, formula));
    // The text '=1+2' was stored as a formula, so the cell reads as the number 3.
    EXPECT_EQ(formula.Analog(), 3.0);
    // If the event was not raised because the variable is missing, the text is not a number and
    // std::stoi throws, which fails the test.
    const std::int32_t id = std::stoi(Var(*script, "MyEvent"));
    const TJrnlEvent* event = journal->FindEvent(id);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Source(), resource);
    EXPECT_EQ(event->Record().State, "Record meter=42 read");
    EXPECT_TRUE(event->Record().Diff);
    // The copy takes the name given to the append call. The paths with a leading dot below are
    // searched from the copy, so they cannot find the original nodes.
    TNod* copy = root->FindPath(":Backup.PlantCopy");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->FindPath(".Data"), nullptr);
    // The plant was copied after the CRC test, so the copied BLOB has no trailer either.
    EXPECT_EQ(copy->FindPath(".Data")->GetBLOB()->ToString(), "meter=42");
    EXPECT_NE(copy->FindPath(".P3"), nullptr);
}

TEST_F(FuncScriptRoad, ADamagedRecordRaisesNoEvent)
{
    WriteRecord("meter=42");
    std::string bytes = folder.Read("Files/in/record.bin");
    // Flipping this bit turns the "t" of "meter" into "T". Length and trailer stay the same, so
    // only the CRC comparison can notice the change.
    bytes[2] ^= 0x20;
    folder.Write("Files/in/record.bin", bytes);
    auto script = std::make_unique<TScript>(resource, false, false, kScriptCategories);
    ASSERT_TRUE(script->Compile(std::string(kRoad)));
    const std::int32_t before = journal->LastEventId();
    for (int i = 0; i < 20 && script->RunCount() == 0; ++i) {
        ScriptRunTask(*script, script.get());
        Advance(100);
    }
    EXPECT_EQ(Var(*script, "MyOk"), "False");
    EXPECT_EQ(journal->LastEventId(), before);
    // Eight data bytes and four of trailer: a failed test does not strip anything.
    EXPECT_EQ(data->GetBLOB()->Size(), 12U); // the damaged record kept whole
}

} // namespace
