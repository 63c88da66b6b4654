// The graph control's preparation tree: the folder's image as QOD records (the bytes of a new preparation, every
// record of a full one, a load that gives the same bytes back), the loads the server's answers make, the unique
// element titles, the element operations and the redraw flags.

#include "PrepaFixtures.h"
#include "kernel/K2QOD.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod_Property.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plotwing;

namespace {

// The bytes of one QOD record with attributes: header, value bytes, attribute byte, class code, name.
std::string Record(
    std::uint8_t header, std::string_view value, std::uint8_t attrib, std::uint32_t code, std::string_view name)
{
    std::string out;
    out += static_cast<char>(header);
    // The value goes in as it is, so a caller must bring the length byte of a text itself, through
    // Short.
    out += value;
    out += static_cast<char>(attrib);
    // Writes the code as four bytes, highest first: 432 is 0x1B0 and becomes 00 00 01 B0.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((code >> shift) & 0xFF);
    // The length is a single byte, so a name here can have at most 255 characters.
    out += static_cast<char>(name.size());
    out += name;
    return out;
}
// Four bytes, highest first, as for the class code: 60 becomes 00 00 00 3C.
std::string Long(std::uint32_t v)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}
// One length byte, then the characters: "Boiler" becomes 06 and six bytes, and an empty text is a
// single zero byte.
std::string Short(std::string_view text) { return static_cast<char>(text.size()) + std::string(text); }

// What a record says, as the reader gives it back.
struct TSeen {
    std::string name;
    std::uint32_t code;
    std::uint8_t attrib;
    // The value turned into text whatever its type, so one table can hold numbers, flags ("True",
    // "False") and strings.
    std::string value;
};

// Rewinds the image and reads it to its end, which moves the buffer's read position and is why the
// argument isn't const. A record that can't be read ends the loop, so a damaged image gives a
// shorter list; callers compare the size first.
std::vector<TSeen> Records(TBuffer& image)
{
    std::vector<TSeen> seen;
    image.Seek(0);
    QodValue record;
    while (image.ReadPos() < image.Size()) {
        if (!QodRead(image, record)) break;
        seen.push_back(TSeen { record.name, record.attributeWord, record.attributes, QodValueToText(record) });
    }
    return seen;
}

} // namespace

TEST_F(TPrepaTest, ANewPreparationIsSavedAsTheRecordsOfItsDefaults)
{
    ASSERT_NE(folder->CreatePrepa("Boiler"), nullptr);
    auto image = folder->SaveToQOD();
    ASSERT_NE(image, nullptr);
    // Header bytes: type in bits 0-3, first of its list 0x10, last 0x20, attributes 0x40; numbers big-endian.
    const std::string expected = Record(0x70, "", 0xB7, 2, "GRPH")
        + Record(0x54, Long(60), 0xBF, 187, "SyncroDelay") // virtual Long, pulled on read
        + Record(0x60, "", 0xB5, 432, "Prepa1") + Record(0x57, Short("Boiler"), 0xB7, 23, "Title")
        + Record(0x47, Short(""), 0xB7, 23, "Memo") + Record(0x44, Long(0), 0xB7, 20, "BackColor")
        + Record(0x47, Short(""), 0xB7, 23, "BackImg") + Record(0x42, "\x01", 0xB7, 18, "Header")
        + Record(0x42, "\x01", 0xB7, 18, "NavigFlg") + Record(0x42, std::string(1, '\0'), 0xB7, 18, "TraceFlg")
        + Record(0x42, "\x05", 0xB7, 18, "TimeScale") + Record(0x64, Long(0), 0xB7, 20, "TimeOffset");
    TBuffer golden(0, 64);
    golden.Append(expected.data(), expected.size());
    // Compared as hexadecimal text, so a failure shows which bytes differ.
    EXPECT_EQ(Hex(*image), Hex(golden));
}

TEST_F(TPrepaTest, ElementsAreSavedWithTheirClassesPropertiesAndShownFlags)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("Boiler");
    ASSERT_NE(prep, nullptr);
    TNodGrphTrace* trace = prep->AddTrace("Flow", "/vexo/Site A/Flow:1");
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(prep->AddThreshold("High"), nullptr);
    TNodPrepaObj* grid = prep->AddGrid("Lines");
    ASSERT_NE(grid, nullptr);
    // An element's shown flag is its own value, so this appears in the Grid1 record itself and not
    // in one of its properties.
    ASSERT_TRUE(grid->SetBool(false));
    ASSERT_TRUE(trace->SetPropText(TNodPrepaObj::kPropUnit, "m3/h"));
    auto image = folder->SaveToQOD();
    ASSERT_NE(image, nullptr);

    // Records come depth first: a node, then its properties, then the next node. The three
    // elements share the run from Title to Decimal and add their own properties after it.
    // Attribute 0xB5 marks the preparation and its elements, 0xB7 the folder and the plain
    // properties, 0xBF SyncroDelay. The colours are decimal: 12632256 is 0xC0C0C0 and 4255808 is
    // 0x40F040.
    const std::vector<TSeen> expected = {
        { "GRPH", 2, 0xB7, "" },
        { "SyncroDelay", 187, 0xBF, "60" },
        { "Prepa1", 432, 0xB5, "" },
        { "Title", 23, 0xB7, "Boiler" },
        { "Memo", 23, 0xB7, "" },
        { "BackColor", 20, 0xB7, "0" },
        { "BackImg", 23, 0xB7, "" },
        { "Header", 18, 0xB7, "1" },
        { "NavigFlg", 18, 0xB7, "1" },
        { "TraceFlg", 18, 0xB7, "0" },
        { "TimeScale", 18, 0xB7, "5" },
        { "TimeOffset", 20, 0xB7, "0" },
        { "Track1", 434, 0xB5, "True" },
        { "Title", 23, 0xB7, "Flow" },
        { "Color", 20, 0xB7, "12632256" },
        { "ScaleMax", 22, 0xB7, "100" },
        { "ScaleMin", 22, 0xB7, "0" },
        { "Width", 18, 0xB7, "1" },
        { "Unit", 178, 0xB7, "m3/h" },
        { "Digit", 185, 0xB7, "10" },
        { "Decimal", 185, 0xB7, "2" },
        { "Kind", 20, 0xB7, "4" },
        { "Path", 23, 0xB7, "/vexo/Site A/Flow:1" },
        { "Format", 18, 0xB7, "0" },
        { "Memo", 23, 0xB7, "" },
        { "TimeOffset", 20, 0xB7, "0" },
        { "TraceFull", 17, 0xB7, "False" },
        { "AutoRange", 17, 0xB7, "False" },
        { "Threshold1", 435, 0xB5, "True" },
        { "Title", 23, 0xB7, "High" },
        { "Color", 20, 0xB7, "4255808" },
        { "ScaleMax", 22, 0xB7, "100" },
        { "ScaleMin", 22, 0xB7, "0" },
        { "Width", 18, 0xB7, "1" },
        { "Unit", 178, 0xB7, "" },
        { "Digit", 185, 0xB7, "10" },
        { "Decimal", 185, 0xB7, "2" },
        { "Value", 22, 0xB7, "0" },
        { "Grid1", 436, 0xB5, "False" },
        { "Title", 23, 0xB7, "Lines" },
        { "Color", 20, 0xB7, "12632256" },
        { "ScaleMax", 22, 0xB7, "100" },
        { "ScaleMin", 22, 0xB7, "0" },
        { "Width", 18, 0xB7, "1" },
        { "Unit", 178, 0xB7, "" },
        { "Digit", 185, 0xB7, "10" },
        { "Decimal", 185, 0xB7, "2" },
        { "Step", 22, 0xB7, "5" },
    };
    const std::vector<TSeen> seen = Records(*image);
    // Stops the test on a different count, since the loop indexes both lists with the same i.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " " + expected[i].name);
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].code, expected[i].code);
        EXPECT_EQ(seen[i].attrib, expected[i].attrib);
        EXPECT_EQ(seen[i].value, expected[i].value);
    }
}

// Sets values away from their defaults before saving, so a property that the load dropped would
// show up as a default. The closing byte comparison covers whatever the single checks leave out.
TEST_F(TPrepaTest, ASavedFolderLoadsBackIntoRunningNodesAndSavesTheSameBytes)
{
    TNodPrepaGrph* boiler = folder->CreatePrepa("Boiler");
    TNodPrepaGrph* pumps = folder->CreatePrepa("Pumps");
    ASSERT_TRUE(boiler->SetPropSmall(TNodPrepaGrph::kPropTimeScale, 2));
    // A single byte above 127, which must come back unchanged and not be converted on the way.
    ASSERT_TRUE(boiler->SetPropText(TNodPrepaGrph::kPropMemo, "caf\xE9"));
    TNodGrphTrace* flow = boiler->AddTrace("Flow", "/vexo/Site A/Flow:1");
    ASSERT_TRUE(flow->SetPropDouble(TNodPrepaObj::kPropScaleMin, -2.5));
    ASSERT_TRUE(flow->SetPropSmall(TNodPrepaObj::kPropDigit, 12));
    ASSERT_TRUE(flow->SetPropBool(TNodGrphTrace::kPropAutoRange, true));
    ASSERT_TRUE(boiler->AddGrid("Lines")->SetBool(false));
    ASSERT_NE(boiler->AddThreshold("Flow"), nullptr);
    ASSERT_NE(pumps->AddTrace("P1", "d:\\data\\p1.tra"), nullptr);
    ASSERT_TRUE(folder->SetPropLong(TNodPrepaFolder::kPropSyncroDelay, 300));
    auto image = folder->SaveToQOD();
    ASSERT_NE(image, nullptr);

    TNod* otherProcess = nullptr;
    TNodPrepaFolder* other = nullptr;
    // MakeTree fills both pointers, and the returned owner holds the tree they point into, so copy
    // must live as long as other is used.
    TNodRootOwner copy = MakeTree(otherProcess, other);
    ASSERT_TRUE(other->LoadFromQOD(image.get()));
    std::vector<std::string> titles;
    // Returns the selected preparation's index in the list, counted from 0: "Pumps" is second, so
    // 1.
    EXPECT_EQ(other->FillTitleList(titles, other->FindByTitle("pumps")), 1);
    EXPECT_EQ(titles, (std::vector<std::string> { "Boiler", "Pumps" }));
    TNodPrepaGrph* loaded = other->FirstPrepa();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->State(), TNodState::Running);
    EXPECT_EQ(loaded->GetPropSmall(TNodPrepaGrph::kPropTimeScale), 2);
    EXPECT_EQ(loaded->GetPropText(TNodPrepaGrph::kPropMemo), "caf\xE9");
    ASSERT_EQ(loaded->ElementCount(), 3);
    auto* trace = loaded->ElementAt(1)->As<TNodGrphTrace>();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->State(), TNodState::Running);
    EXPECT_EQ(trace->GetPropDouble(TNodPrepaObj::kPropScaleMin), -2.5);
    EXPECT_EQ(trace->GetPropSmall(TNodPrepaObj::kPropDigit), 12);
    EXPECT_TRUE(trace->GetPropBool(TNodGrphTrace::kPropAutoRange));
    EXPECT_TRUE(trace->GetBool());
    EXPECT_NE(loaded->ElementAt(2)->As<TNodGrphGrid>(), nullptr);
    EXPECT_FALSE(loaded->ElementAt(2)->GetBool()) << "the shown flag is saved";
    EXPECT_EQ(loaded->ElementAt(3)->Title(), "Flow") << "a threshold may share a trace's title";
    EXPECT_EQ(other->GetPropLong(TNodPrepaFolder::kPropSyncroDelay), 300);

    auto again = other->SaveToQOD();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Hex(*again), Hex(*image));
}

TEST_F(TPrepaTest, LoadsRaiseTheFlagsAndFailuresLeaveTheFolderEmpty)
{
    folder->CreatePrepa("Kept");
    auto image = folder->SaveToQOD();
    // A file naming another child of the process node: refused, the folder emptied all the same.
    TNod::Create(TNodFolder::StaticClass(), "TST", *process)->Command(TNodCommand::Start);
    std::string bytes(image->View());
    // Searches for the name together with its length byte, which is part of what has to be
    // replaced.
    const std::size_t at = bytes.find("\x04GRPH");
    ASSERT_NE(at, std::string::npos);
    // Five bytes give way to four, the shorter name with its own length byte, so the record still
    // reads correctly and only the name is at fault. The explicit size sets how many bytes are
    // taken.
    bytes.replace(at, 5, std::string("\x03TST", 4));
    TBuffer foreign(0, 64);
    foreign.Append(bytes.data(), bytes.size());

    struct TCase {
        const char* what;
        TBuffer* image;
        bool ok;
        int prepas;
    };
    // A file of another name: loaded, it would rename the folder out of the process node's reach.
    std::string renamedBytes(image->View());
    // The offset found above still holds, because this is a fresh copy of the same image and the
    // new name has the same length.
    renamedBytes.replace(at, 5, std::string("\x04XRPH", 5));
    TBuffer renamed(0, 64);
    renamed.Append(renamedBytes.data(), renamedBytes.size());
    TBuffer truncated(0, 64);
    // Cuts into the name of the last record, so the load fails after nearly everything was read;
    // what had been read by then must not stay in the folder.
    truncated.Append(image->Data(), image->Size() - 3);
    // A null image means that the server has no file: a successful load of an empty folder, unlike
    // the three refused images, which empty it too but return false.
    const TCase cases[] = {
        { "no file on the server", nullptr, true, 0 },
        { "the saved file", image.get(), true, 1 },
        { "a file naming another node", &foreign, false, 0 },
        { "a file naming another folder", &renamed, false, 0 },
        { "a truncated file", &truncated, false, 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Something to lose in each round: a count of 0 shows that the folder was emptied, and a
        // count of 1 that the loaded preparation replaced this one and wasn't added to it.
        folder->CreatePrepa("Before");
        folder->RequestLoad();
        (void)folder->TakeReloaded();
        EXPECT_EQ(folder->LoadFromQOD(c.image), c.ok);
        // Nothing from the image may end up beside the folder, directly under the process node.
        EXPECT_EQ(process->CountChildrenOfClass(TNodPrepaGrph::StaticClass()), 0);
        EXPECT_EQ(folder->CountChildrenOfClass(TNodPrepaGrph::StaticClass()), c.prepas);
        // The request is cleared and the reload flag raised by a refused image too, not just by a
        // good one.
        EXPECT_FALSE(folder->LoadRequested());
        EXPECT_TRUE(folder->TakeReloaded());
        EXPECT_FALSE(folder->TakeReloaded()) << "taking the flag clears it";
        EXPECT_TRUE(folder->LoadedOnce());
        EXPECT_EQ(folder->GetPropLong(TNodPrepaFolder::kPropSyncroDelay), 60) << "the property stays";
        EXPECT_EQ(process->ChildByName("GRPH"), folder);
        EXPECT_EQ(folder->Attrib(), 0xB7);
    }
}

TEST_F(TPrepaTest, ALoadKeepsOnlyWhatASoundFolderHolds)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("Big");
    // Twenty is the limit the Add methods enforce, so the preparation is full before the extra
    // nodes go in.
    for (int i = 0; i < 20; ++i) ASSERT_NE(prep->AddGrid("G"), nullptr);
    // Nodes this control never writes, and a 21st element, as a file from elsewhere may hold them.
    TNod::Create(TNodVarLong::StaticClass(), "Stray", *folder)->Command(TNodCommand::Start);
    TNod::Create(TNodVarLong::StaticClass(), "Stray", *prep)->Command(TNodCommand::Start);
    // Created directly as a node, which bypasses the limit in AddThreshold; the saved image
    // therefore really holds 21 elements.
    TNod::Create(TNodGrphSeuil::StaticClass(), "Threshold1", *prep)->Command(TNodCommand::Start);
    TNod::Create(TNodVarLong::StaticClass(), "Inner", *prep->ElementAt(1))->Command(TNodCommand::Start);
    // Placed under the Title property, a level where a node has no business at all.
    TNod::Create(TNodVarLong::StaticClass(), "Below", *prep->ChildById(TNodPrepaGrph::kPropTitle))
        ->Command(TNodCommand::Start);
    auto image = folder->SaveToQOD();

    TNod* otherProcess = nullptr;
    TNodPrepaFolder* other = nullptr;
    TNodRootOwner copy = MakeTree(otherProcess, other);
    // Unwanted nodes don't make the load fail: it succeeds and they are gone afterwards.
    ASSERT_TRUE(other->LoadFromQOD(image.get()));
    TNodPrepaGrph* loaded = other->FirstPrepa();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ElementCount(), 20);
    EXPECT_EQ(loaded->ChildByName("Threshold1"), nullptr) << "the element past the twentieth is dropped";
    EXPECT_EQ(loaded->ChildByName("Stray"), nullptr);
    EXPECT_EQ(other->ChildByName("Stray"), nullptr);
    EXPECT_EQ(loaded->ElementAt(1)->ChildByName("Inner"), nullptr);
    EXPECT_EQ(loaded->ChildById(TNodPrepaGrph::kPropTitle)->ChildCount(), 0u) << "a property holds nothing";
    EXPECT_EQ(loaded->ElementAt(1)->GetPropText(TNodPrepaObj::kPropTitle), "G");
}

// A stamp identifies one request, and 0 means that none is pending. SaveDone clears the request
// only when given the current stamp, so the answer to an earlier upload can't cancel a save asked
// for since.
TEST_F(TPrepaTest, SaveStampsLetAnOldUploadLeaveANewerRequestPending)
{
    EXPECT_EQ(folder->SaveStamp(), 0u);
    folder->RequestSave();
    const std::uint32_t sent = folder->SaveStamp();
    EXPECT_NE(sent, 0u);
    folder->RequestSave(); // asked again, in the same second, while the first upload is on its way
    folder->SaveDone(sent);
    EXPECT_NE(folder->SaveStamp(), 0u) << "the second request stays pending";
    folder->SaveDone(folder->SaveStamp());
    EXPECT_EQ(folder->SaveStamp(), 0u);
}

TEST_F(TPrepaTest, FolderOperations)
{
    TNodPrepaGrph* a = folder->CreatePrepa("Boiler");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetName(), "Prepa1");
    EXPECT_EQ(a->State(), TNodState::Running);
    EXPECT_EQ(folder->FindByTitle("BOILER"), a);
    // The whole title has to match: "Boiler" isn't found by a longer text that starts with it.
    EXPECT_EQ(folder->FindByTitle("Boiler2"), nullptr);
    a->AddTrace("Flow", "/vexo/x");
    // The copy takes the next free node name and the title given here, and brings the elements
    // along; the source keeps its own title.
    TNodPrepaGrph* b = folder->DuplicatePrepa(a, "Copy");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetName(), "Prepa2");
    EXPECT_EQ(b->Title(), "Copy");
    EXPECT_EQ(a->Title(), "Boiler");
    ASSERT_EQ(b->ElementCount(), 1);
    EXPECT_EQ(b->ElementAt(1)->As<TNodGrphTrace>()->GetServerPath(), "/vexo/x");
    EXPECT_EQ(folder->DuplicatePrepa(nullptr, "X"), nullptr);
    std::vector<std::string> titles;
    // With no preparation selected the list is still filled, and -1 says that no line is the
    // current one.
    EXPECT_EQ(folder->FillTitleList(titles, nullptr), -1);
    EXPECT_EQ(titles.size(), 2u);
    EXPECT_TRUE(folder->DeletePrepa(a));
    EXPECT_FALSE(folder->DeletePrepa(nullptr));
    EXPECT_EQ(folder->FirstPrepa(), b);
    // Deleting the first preparation freed the number 1 while Prepa2 remained.
    EXPECT_EQ(folder->CreatePrepa("Again")->GetName(), "Prepa1") << "the smallest free number";
}

TEST_F(TPrepaTest, ElementsStopAtTwentyAndAreFoundByTheirPlace)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    for (int i = 1; i <= 20; ++i) {
        // Cycles through the classes: 1 is a trace, 2 a grid, 3 a threshold, 4 a trace again. The
        // numbers in the node names count per class, so the first three are Track1, Grid1 and
        // Threshold1, not 1, 2 and 3 of a common series.
        TNodPrepaObj* added = i % 3 == 0 ? prep->AddThreshold("T")
            : i % 3 == 1                 ? prep->AddTrace("T", "")
                                         : prep->AddGrid("T");
        ASSERT_NE(added, nullptr) << i;
    }
    // The limit counts all classes together, so once it is reached each of the three Add methods
    // returns null.
    EXPECT_EQ(prep->AddTrace("21st", ""), nullptr);
    EXPECT_EQ(prep->AddThreshold("21st"), nullptr);
    EXPECT_EQ(prep->AddGrid("21st"), nullptr);
    EXPECT_EQ(prep->ChildByName("Track1"), prep->ElementAt(1));
    EXPECT_EQ(prep->ChildByName("Grid1"), prep->ElementAt(2));
    EXPECT_EQ(prep->ChildByName("Threshold1"), prep->ElementAt(3));
    // Places count from 1, so 0 is as invalid as a negative number or one past the end; both
    // methods refuse it without touching the list.
    for (int i : { 0, -1, 21, 1000 }) {
        EXPECT_EQ(prep->ElementAt(i), nullptr) << i;
        EXPECT_FALSE(prep->DeleteElement(i)) << i;
    }
    TNodPrepaObj* second = prep->ElementAt(2);
    EXPECT_TRUE(prep->DeleteElement(1));
    // The places close up after a deletion, so a place kept from before now means another element;
    // the pointer still means the same one.
    EXPECT_EQ(prep->ElementAt(1), second);
    EXPECT_EQ(prep->ElementAt(20), nullptr) << "beyond the last";
    EXPECT_NE(prep->AddTrace("again", ""), nullptr);
}

// ---- unique titles ------------------------------------------------------------------------------------------

TEST_F(TPrepaTest, TitlesAreUniquePerPreparationAndClass)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    std::vector<std::string> traces;
    for (int i = 0; i < 3; ++i) traces.push_back(prep->AddTrace("Flow", "")->Title());
    // The first keeps the title as asked, and the counter is added from the second on, starting at
    // 1.
    EXPECT_EQ(traces, (std::vector<std::string> { "Flow", "Flow_1", "Flow_2" }));
    EXPECT_EQ(prep->AddThreshold("Flow")->Title(), "Flow") << "another class may share the title";
    EXPECT_EQ(prep->AddThreshold("FLOW")->Title(), "FLOW_1") << "compared ignoring ASCII case";
    EXPECT_EQ(folder->CreatePrepa("Q")->AddTrace("Flow", "")->Title(), "Flow") << "another preparation";

    // The counter is not reset while a candidate is checked: Flow_1 is taken, so Flow_1's rename goes on.
    TNodPrepaObj* fourth = prep->AddTrace("x", "");
    // The counter goes after the title as given, even if that already ends in one: "flow_1"
    // clashes with "Flow_1", so the next candidate is "flow_1_1", not "flow_2".
    ASSERT_TRUE(fourth->SetPropText(TNodPrepaObj::kPropTitle, "flow_1"));
    EXPECT_EQ(fourth->Title(), "flow_1_1");
    // Renaming an element to its own title changes nothing.
    ASSERT_TRUE(prep->ElementAt(1)->SetPropText(TNodPrepaObj::kPropTitle, "Flow"));
    EXPECT_EQ(prep->ElementAt(1)->Title(), "Flow");
}

TEST_F(TPrepaTest, ALongTitleIsCutToMakeRoomForTheCounter)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    // 255 characters is the longest text that a one-byte length can describe.
    const std::string longest(255, 'a');
    prep->AddTrace(longest, "");
    TNodPrepaObj* other = prep->AddTrace("b", "");
    ASSERT_TRUE(other->SetPropText(TNodPrepaObj::kPropTitle, longest));
    // The counter "_1" takes two characters, so 253 of the 255 are left for the title.
    EXPECT_EQ(other->Title(), std::string(253, 'a') + "_1");
    // Ten clashes need two digits: the title part gives one more character.
    for (int i = 2; i <= 10; ++i) prep->AddTrace(longest, "");
    // Element 1 has the plain title and element 2 the "_1", so the loop's i lands at place i + 1
    // with counter i. The last one, i = 10, is element 11, and "_10" leaves 252 characters.
    EXPECT_EQ(prep->ElementAt(11)->Title(), std::string(252, 'a') + "_10");
}

// ---- redraw flags, lists, texts -----------------------------------------------------------------------------

TEST_F(TPrepaTest, ChangesThatMatterToTheDrawingRaiseThePreparationsFlag)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    TNodGrphTrace* trace = prep->AddTrace("T", "/vexo/a");
    TNodPrepaObj* seuil = prep->AddThreshold("S");
    struct TCase {
        TNod* node;
        std::int32_t id;
        bool raises;
    };
    // Titles show the difference between the nodes: an element's title raises the flag, the
    // preparation's own doesn't. Digit, Decimal, Path and the memos don't raise it either.
    const TCase cases[] = {
        { prep, TNodPrepaGrph::kPropTitle, false },
        { prep, TNodPrepaGrph::kPropMemo, false },
        { prep, TNodPrepaGrph::kPropBackColor, true },
        { prep, TNodPrepaGrph::kPropTimeOffset, true },
        { trace, TNodPrepaObj::kPropTitle, true },
        { trace, TNodPrepaObj::kPropUnit, true },
        { trace, TNodPrepaObj::kPropDigit, false },
        { trace, TNodPrepaObj::kPropDecimal, false },
        { trace, TNodGrphTrace::kPropKind, true },
        { trace, TNodGrphTrace::kPropPath, false },
        { trace, TNodGrphTrace::kPropFormat, true },
        { trace, TNodGrphTrace::kPropMemo, false },
        { trace, TNodGrphTrace::kPropTimeOffset, true },
        { trace, TNodGrphTrace::kPropTraceFull, true },
        { trace, TNodGrphTrace::kPropAutoRange, true },
        { seuil, TNodGrphSeuil::kPropValue, true },
    };
    for (const TCase& c : cases) {
        // Lowered before each row, as the flag would otherwise still be up from the row before and
        // hide a property that doesn't raise it.
        prep->SetRedraw(false);
        // One text serves all the rows: "7" can be written to strings, numbers and flags alike.
        ASSERT_TRUE(c.node->SetPropText(c.id, "7"));
        EXPECT_EQ(prep->Redraw(), c.raises) << c.node->GetName() << " property " << c.id;
    }
    prep->SetRedraw(false);
    ASSERT_TRUE(trace->SetBool(false));
    EXPECT_FALSE(prep->Redraw()) << "the shown flag: the editor asks for the redraw itself";
}

TEST_F(TPrepaTest, VirtualPropertiesAreClamped)
{
    TNodPrepaObj* grid = folder->CreatePrepa("P")->AddGrid("G");
    struct TCase {
        TNod* node;
        std::int32_t id;
        std::int32_t written;
        std::int32_t read;
    };
    // The rows sit just outside the limits: Digit stays within 1 to 15, Decimal within 0 to 8 and
    // SyncroDelay within 5 to 86400, a full day. The last row is inside its range and must come
    // back unchanged.
    const TCase cases[] = {
        { grid, TNodPrepaObj::kPropDigit, 0, 1 },
        { grid, TNodPrepaObj::kPropDigit, 16, 15 },
        { grid, TNodPrepaObj::kPropDecimal, -1, 0 },
        { grid, TNodPrepaObj::kPropDecimal, 9, 8 },
        { folder, TNodPrepaFolder::kPropSyncroDelay, 4, 5 },
        { folder, TNodPrepaFolder::kPropSyncroDelay, 86401, 86400 },
        { folder, TNodPrepaFolder::kPropSyncroDelay, 3600, 3600 },
    };
    for (const TCase& c : cases) {
        // Writing a value out of range succeeds and stores the nearest limit, so a caller learns
        // of the change only by reading the property back.
        ASSERT_TRUE(c.node->SetPropLong(c.id, c.written));
        EXPECT_EQ(c.node->GetPropLong(c.id), c.read) << c.id << " " << c.written;
    }
}

TEST_F(TPrepaTest, ListsForTheEditor)
{
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    TPrepaList list;
    // An empty preparation gives a disabled list and no selection, even for index 0.
    EXPECT_EQ(prep->FillElementList(list, 0), -1);
    EXPECT_FALSE(list.enabled);
    TNodGrphTrace* trace = prep->AddTrace("Flow", "");
    ASSERT_TRUE(prep->AddThreshold("High")->SetBool(false));
    // The index counts from 0 here, as the lines do, unlike the places of ElementAt. With two
    // elements, 1 is the second, and 2 is past the end and gives -1 below.
    EXPECT_EQ(prep->FillElementList(list, 1), 1);
    EXPECT_TRUE(list.enabled);
    ASSERT_EQ(list.lines.size(), 2u);
    EXPECT_EQ(list.lines[0].text, "Trace|Flow");
    EXPECT_TRUE(list.lines[0].checked);
    EXPECT_EQ(list.lines[1].text, "Seuil|High");
    EXPECT_FALSE(list.lines[1].checked);
    EXPECT_EQ(prep->FillElementList(list, 2), -1);

    struct TScale {
        int asked;
        int answered;
    };
    // A time scale is its own line number, 0 to 7; a value outside that selects nothing and gives
    // -1, but the eight lines are filled all the same.
    for (TScale s : { TScale { 0, 0 }, TScale { 7, 7 }, TScale { 9, -1 }, TScale { -1, -1 } })
        EXPECT_EQ(TNodPrepaGrph::FillTimeScaleList(list, s.asked), s.answered) << s.asked;
    ASSERT_EQ(list.lines.size(), 8u);
    EXPECT_EQ(list.lines[0].text, "Minute");
    EXPECT_EQ(list.lines[1].text, "1/4 Heure");
    EXPECT_EQ(list.lines[3].text, "1/2 Jour");
    // The literal is split because a hexadecimal escape takes as many hex digits as follow, and
    // the "e" after \xE9 would be read as one.
    EXPECT_EQ(list.lines[7].text,
        "Ann\xE9"
        "e");
    EXPECT_EQ(list.lines[7].data, 7);

    struct TStyle {
        int kind;
        int place;
    };
    // Styles start at kind 3, so the place is the kind less 3: 4 gives 1 and 6 gives 3. An unknown
    // kind such as 9 falls back to the first line, where the time scales answer -1.
    for (TStyle s : { TStyle { 4, 1 }, TStyle { 5, 2 }, TStyle { 6, 3 }, TStyle { 3, 0 }, TStyle { 9, 0 } })
        EXPECT_EQ(TNodGrphTrace::FillStyleList(list, s.kind), s.place) << s.kind;
    EXPECT_EQ(list.lines[0].data, 3);
    EXPECT_EQ(list.lines[3].text, "Croix");

    struct TFormat {
        int stored;
        int read;
        const char* display;
    };
    // A stored format outside 0 to 3 is read as the nearest end, 9 as 3 and -4 as 0, so the
    // display kind always has a text for it.
    for (TFormat f :
        { TFormat { 0, 0, "Trace" }, TFormat { 1, 1, "Trace:Digital" }, TFormat { 2, 2, "Trace:Analogique" },
            TFormat { 3, 3, "Trace:Chaine" }, TFormat { 9, 3, "Trace:Chaine" }, TFormat { -4, 0, "Trace" } }) {
        ASSERT_TRUE(trace->SetPropSmall(TNodGrphTrace::kPropFormat, static_cast<std::int8_t>(f.stored)));
        EXPECT_EQ(trace->GetFormat(), f.read) << f.stored;
        EXPECT_EQ(trace->GetDisplayKind(), f.display) << f.stored;
    }
}

// ---- trace cache files --------------------------------------------------------------------------------------

TEST_F(TPrepaTest, ATracePathNamesItsCacheFileOnlyThroughThePathMapper)
{
    // Neither directory exists, and none needs to: the test only works out names and opens no
    // file.
    const TPathMapper mapper("/nonexistent/prepa-data", "/nonexistent/prepa-config");
    folder->SetCacheContext("c:\\Qor\\Plotwing\\Site1", &mapper);
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    struct TCase {
        const char* path;
        const char* name;
        const char* windows;
        const char* file; // "" when the mapper refuses it
    };
    // The prefix "/vexo/" is dropped whatever its case. In the rest, slashes, colons and the other
    // characters of the fourth row become underscores, control characters vanish, and outer spaces
    // are trimmed. A final dot becomes an underscore, but inner dots stay: "../../etc/passwd"
    // turns into ".._.._etc_passwd", a single file name with no folder to climb. "/vexox/a" shows
    // that the prefix must match up to its slash.
    const TCase cases[] = {
        { "/VEXO/Site A/Flow:1", "RTrace_Site A_Flow_1.tra", "c:\\Qor\\Plotwing\\Site1\\TRA\\RTrace_Site A_Flow_1.tra",
            "/nonexistent/prepa-data/c/Qor/Plotwing/Site1/TRA/RTrace_Site A_Flow_1.tra" },
        { "/vexo/  a/b.  ", "RTrace_a_b_.tra", "c:\\Qor\\Plotwing\\Site1\\TRA\\RTrace_a_b_.tra",
            "/nonexistent/prepa-data/c/Qor/Plotwing/Site1/TRA/RTrace_a_b_.tra" },
        { "/vexo/x\x01y\x1F", "RTrace_xy.tra", "c:\\Qor\\Plotwing\\Site1\\TRA\\RTrace_xy.tra",
            "/nonexistent/prepa-data/c/Qor/Plotwing/Site1/TRA/RTrace_xy.tra" },
        { "/vexo/\"*<>?\\|\xE9~", "RTrace_________~.tra", "c:\\Qor\\Plotwing\\Site1\\TRA\\RTrace_________~.tra",
            "/nonexistent/prepa-data/c/Qor/Plotwing/Site1/TRA/RTrace_________~.tra" },
        { "/vexo/../../etc/passwd", "RTrace_.._.._etc_passwd.tra",
            "c:\\Qor\\Plotwing\\Site1\\TRA\\RTrace_.._.._etc_passwd.tra",
            "/nonexistent/prepa-data/c/Qor/Plotwing/Site1/TRA/RTrace_.._.._etc_passwd.tra" },
        // Not under "/vexo/": the path is the cache file itself, and only the mapper says where it is.
        { "d:\\data\\p1.tra", "d:\\data\\p1.tra", "d:\\data\\p1.tra", "/nonexistent/prepa-data/d/data/p1.tra" },
        { "/etc/passwd", "/etc/passwd", "/etc/passwd", "" },
        { "/vexox/a", "/vexox/a", "/vexox/a", "" },
        { "c:\\..\\..\\x", "c:\\..\\..\\x", "c:\\..\\..\\x", "" },
        { "\\\\server\\share\\f.tra", "\\\\server\\share\\f.tra", "\\\\server\\share\\f.tra", "" },
        { "", "", "", "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        TNodGrphTrace* trace = prep->AddTrace("T", c.path);
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(trace->GetCacheName(), c.name);
        EXPECT_EQ(trace->GetCachePath(), c.windows);
        const std::optional<std::string> file = trace->GetCacheFile();
        // An absent file is compared as the empty text, which is how the table writes a refusal.
        EXPECT_EQ(file.value_or(""), c.file);
        // Leaves the preparation empty for the next row, so its trace is at place 1 again.
        EXPECT_TRUE(prep->DeleteElement(1));
    }
}

// The start is computed from the clock once and kept, so later requests ask from the same date
// until the cache dates or a sample change it.
TEST_F(TPrepaTest, ATraceWithoutCacheAsksForDataFromOneHistoryPeriodBack)
{
    TNodGrphTrace* trace = folder->CreatePrepa("P")->AddTrace("T", "/vexo/a");
    clock.SetNow(800'000'000);
    clock.SetZone(3600);
    // Local time is used: 800,000,000 plus the zone's 3,600 is 800,003,600, and the default period
    // of 31,536,000 s, or 365 days, takes that back to 768,467,600.
    EXPECT_EQ(trace->GetRequestStart(), 800'003'600 - 31'536'000);
    clock.SetNow(900'000'000);
    EXPECT_EQ(trace->GetRequestStart(), 800'003'600 - 31'536'000) << "kept until a sample moves it";
    // Zero dates mean an empty cache and drop the kept start, so the next call works from the
    // current clock: 900,003,600 less one day is 899,917,200.
    trace->SetCacheDates(0, 0);
    folder->SetHistoryPeriod(86400);
    EXPECT_EQ(trace->GetRequestStart(), 900'003'600 - 86400);
    trace->SetCacheDates(1000, 850'000'000);
    EXPECT_EQ(trace->GetRequestStart(), 850'000'000) << "a cached trace continues from its last sample";
}

// ---- what a lookup costs ------------------------------------------------------------------------------------

TEST_F(TPrepaTest, FindingAPreparationByTitleComparesTheTitlesUpToItsOwn)
{
    // The expected counts are the same for 10 and 1000 preparations: the search stops at the
    // match, so its cost is the title's place and not the folder's size.
    for (int size : { 10, 1000 }) {
        SCOPED_TRACE(size);
        // A null image empties the folder, so the second size doesn't start with the ten
        // preparations of the first.
        ASSERT_TRUE(folder->LoadFromQOD(nullptr));
        for (int i = 1; i <= size; ++i) ASSERT_NE(folder->CreatePrepa("Graph " + std::to_string(i)), nullptr);
        struct TCase {
            std::string title;
            std::uint64_t compared;
        };
        for (const TCase& c : { TCase { "GRAPH 1", 1 }, TCase { "graph 3", 3 } }) {
            // The counter isn't reset between measurements, so each one is the difference between
            // two readings.
            const std::uint64_t before = PrepaWorkCounts().titlesCompared;
            ASSERT_NE(folder->FindByTitle(c.title), nullptr);
            EXPECT_EQ(PrepaWorkCounts().titlesCompared - before, c.compared) << c.title;
        }
    }
}

TEST_F(TPrepaTest, TheUniqueTitleCheckComparesOnlyTheElementsOfItsClass)
{
    // With 15 grids, the two traces and the one being measured make 18 elements, below the limit
    // of 20. The grids share the title "Flow", so comparing them would raise the count.
    for (int grids : { 0, 15 }) {
        SCOPED_TRACE(grids);
        TNodPrepaGrph* prep = folder->CreatePrepa("P" + std::to_string(grids));
        for (int i = 0; i < grids; ++i) ASSERT_NE(prep->AddGrid("Flow"), nullptr);
        ASSERT_NE(prep->AddTrace("Flow", ""), nullptr);
        ASSERT_NE(prep->AddTrace("Other", ""), nullptr);
        const std::uint64_t before = PrepaWorkCounts().titlesCompared;
        // "Flow" meets the first trace at once (one title compared), "Flow_1" passes both traces (two).
        EXPECT_EQ(prep->AddTrace("Flow", "")->Title(), "Flow_1");
        EXPECT_EQ(PrepaWorkCounts().titlesCompared - before, 3u) << "the grids are never compared";
    }
}
