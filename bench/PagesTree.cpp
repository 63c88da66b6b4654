// bench-libs: dorvan_windows
// Prepares a program folder for the page benchmark (bench/http_links.py): the saved tree of the folder (or
// the default tree when there is none yet) with 10,000 digital resources R00001.. under :vexo.RESS, 500
// pictures pic001.gif.. in the web folder's IMG (for the picture explorer), the journal's EventMax at 100,000
// and the Admin's journal groups at 1, a new Admin password, and the journal
// file Param/Dorvan-Tool.JRNL with 100,000 events of group 1 a second apart, the newest now. The program
// must not run on the folder. Prints "password <password>". Beside them, the D.I.Y. resource R10001 holding
// 50 NOT blocks placed on its schema and wired in a chain, whose edit page the benchmark also asks for; the
// transfer law R10002 with a curve of ten points, whose graph page it asks for; and the snapshot resource
// R10003, recording, keeping 10 pictures, that it posts pictures to; and the synoptic page GRIDS of 200 grid
// actors (states, resource lists and zones lists in turn, five rows each) beside ten zones.
//
//   bench_PagesTree <program folder>

#include "ToolTree.h"
#include "blocks/Fnct_Logic.h"
#include "journal/JrnlFileStore.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_DIY.h"
#include "resources/Ress_LT.h"
#include "resources/Ress_SnapShot.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_Synoptique.h"
#include "system/Main_Explore.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_View.h"
#include "web/K2QIL.h"
#include "windows/ProgramContext.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kResources = 10'000;
constexpr std::int32_t kEvents = 100'000;
constexpr int kPictures = 500;

bool Fail(const char* what)
{
    std::fprintf(stderr, "bench_PagesTree: %s\n", what);
    return false;
}

bool AddResources(TNod& root)
{
    TNod* folder = root.FindPath(":vexo.RESS");
    if (folder == nullptr) return Fail("the tree has no resource folder");
    char name[16];
    for (int i = 1; i <= kResources; ++i) {
        std::snprintf(name, sizeof name, "R%05d", i);
        if (folder->ChildByName(name) == nullptr
            && TNod::Create(TNodRessDigital::StaticClass(), name, *folder) == nullptr)
            return Fail("a resource could not be made");
    }
    return true;
}

bool AddPictures(TNod& root)
{
    TNod* folder = root.FindPath(":WEB.IMG");
    if (folder == nullptr) return Fail("the tree has no web picture folder");
    char name[16];
    for (int i = 1; i <= kPictures; ++i) {
        std::snprintf(name, sizeof name, "pic%03d.gif", i);
        if (WebFileFind(name, *folder) == nullptr && WebFileCreate(name, *folder) == nullptr)
            return Fail("a picture could not be made");
    }
    return true;
}

// The schema of 50 blocks: five columns of ten, each block's input from the output of the one before.
bool AddSchema(TNod& root)
{
    constexpr int kBlocks = 50;
    TNod* folder = root.FindPath(":vexo.RESS");
    if (folder == nullptr) return Fail("the tree has no resource folder");
    TNod* resource = folder->ChildByName("R10001");
    if (resource == nullptr) resource = TNod::Create(TNodRessDIY::StaticClass(), "R10001", *folder);
    TNod* blocks = resource != nullptr ? resource->ChildById(TRessProp::FNCT) : nullptr;
    if (blocks == nullptr) return Fail("the schema's resource could not be made");
    TNod* previous = nullptr;
    char name[16];
    for (int n = 1; n <= kBlocks; ++n) {
        std::snprintf(name, sizeof name, "F%04d", n);
        TNod* block = blocks->ChildByName(name);
        if (block == nullptr) block = TNod::Create(TNodFnctLogicNOT::StaticClass(), name, *blocks);
        if (block == nullptr) return Fail("a block could not be made");
        TNod* view = block->FirstChildOfClass(TNodView::StaticClass());
        const std::string place = std::to_string(10 + ((n - 1) % 5) * 12) + "|" + std::to_string(2 + ((n - 1) / 5) * 5);
        if (view == nullptr || !view->SetValueText(place)) return Fail("a block could not be placed");
        if (previous != nullptr) {
            TNod* input = block->ChildById(TNodFnctLogicNOT::kPropIn);
            TNodAlias* link = input != nullptr ? NodLinkOf(*input) : nullptr;
            TNod* output = previous->ChildById(TNodFnctLogicNOT::kPropOut);
            if (link == nullptr || output == nullptr || !link->SetValueText(link->TNod::GetRelativePath(output)))
                return Fail("a block could not be wired");
        }
        previous = block;
    }
    return true;
}

// The transfer law of ten points and the recording snapshot resource.
bool AddOperatorResources(TNod& root)
{
    TNod* folder = root.FindPath(":vexo.RESS");
    if (folder == nullptr) return Fail("the tree has no resource folder");
    TNod* law = folder->ChildByName("R10002");
    if (law == nullptr) law = TNod::Create(TNodRessLT::StaticClass(), "R10002", *folder);
    TNod* curve = law != nullptr ? law->ChildById(TRessLTProp::Curve) : nullptr;
    if (curve == nullptr || !curve->SetValueText("-10;-10|-5;-6|0;-2|5;1|10;4|15;7|20;10|25;14|28;17|30;20"))
        return Fail("the transfer law could not be made");
    TNod* shots = folder->ChildByName("R10003");
    if (shots == nullptr) shots = TNod::Create(TNodRessSnapShot::StaticClass(), "R10003", *folder);
    TNod* record = shots != nullptr ? shots->ChildById(TRessSnapShotProp::Record) : nullptr;
    TNod* maxCount = shots != nullptr ? shots->ChildById(TRessSnapShotProp::MaxCount) : nullptr;
    if (record == nullptr || maxCount == nullptr || !record->SetValueText("1") || !maxCount->SetValueText("10"))
        return Fail("the snapshot resource could not be made");
    return true;
}

bool WriteJournal(TNod& root)
{
    auto* journal = dynamic_cast<TNodJrnl*>(root.FindPath(":vexo.JRNL"));
    if (journal == nullptr) return Fail("the tree has no journal");
    journal->SetEventMax(kEvents);
    TNod* groups = root.FindPath(":System.User.Admin.GroupJrnl");
    if (groups == nullptr || !groups->SetValueText("1")) return Fail("the Admin's journal groups could not be set");
    const std::string file = ProgramFolder() + "Param/" + std::string(kJrnlFileName);
    (void)std::remove(file.c_str());
    TJrnlFileStore store(file, kJrnlStoreFileMax, kEvents);
    const auto now = static_cast<std::uint32_t>(UtcToLocal(Now()));
    char text[64];
    for (std::int32_t i = 0; i < kEvents; ++i) {
        JrnlEventRecord record;
        const int ress = i % kResources + 1;
        std::snprintf(text, sizeof text, "http://127.0.0.1/vexo/RESS/R%05d", ress);
        record.URL = text;
        std::snprintf(text, sizeof text, "Pump %d of the north station", ress);
        record.Caption = text;
        record.State = i % 2 == 0 ? "Alarm high level" : "Return to normal";
        record.Kind = i % 2 == 0 ? JrnlEventKind::Appearance : JrnlEventKind::Disappearance;
        record.DateRec = record.DateOrg = now - static_cast<std::uint32_t>(kEvents - i);
        (void)AttribSetPut(record.GroupSet, 1, true);
        record.Diff = true;
        if (!store.Insert(record)) return Fail("the journal file could not be written");
    }
    store.Flush();
    return true;
}

// The synoptic page GRIDS: 200 grid actors, the states of the resources (545), resource lists (552) and zones
// lists (554) in turn, each a page of five rows, seen by every group; and ten zones.
bool AddSynopticGrids(TNod& root)
{
    TNod* synoptics = root.FindPath(":vexo.SYN");
    TNod* zones = root.FindPath(":System.Attribute.Zone");
    if (synoptics == nullptr || zones == nullptr) return Fail("the tree has no synoptics folder or no zones");
    auto* zoneFolder = zones->As<TNodFolderAttribZone>();
    while (zoneFolder != nullptr && zoneFolder->Zones().size() < 10)
        if (zoneFolder->CreateZone(*zoneFolder) == nullptr) return Fail("a zone could not be made");
    TNod* page = synoptics->ChildByName("GRIDS");
    if (page == nullptr) page = TNod::Create(TNodSynoptique::StaticClass(), "GRIDS", *synoptics);
    if (page == nullptr) return Fail("the synoptic page could not be made");
    const TNodClass* kinds[3] = { &TNodWebActRessListEtat::StaticClass(), &TNodWebActRessourceList::StaticClass(),
        &TNodWebActZoneList::StaticClass() };
    char name[16];
    for (int i = 1; i <= 200; ++i) {
        std::snprintf(name, sizeof name, "G%03d", i);
        if (page->ChildByName(name) != nullptr) continue;
        auto* actor = static_cast<TNodWebActNOD*>(TNod::Create(*kinds[(i - 1) % 3], name, *page));
        if (actor == nullptr) return Fail("an actor could not be made");
        (void)actor->SetPropShort(TActorProp::Left, static_cast<std::int16_t>((i - 1) % 10 * 120));
        (void)actor->SetPropShort(TActorProp::Top, static_cast<std::int16_t>((i - 1) / 10 * 160));
        TNod* params = actor->ParamProp();
        if (params == nullptr) return Fail("an actor has no parameters");
        for (TNod* child = params->FirstChild(); child != nullptr; child = child->NextSibling()) {
            // Five rows a page, headings and pager on, and every group chosen.
            if (child->GetName() == "Rows" || child->GetName() == "Count") (void)child->SetLong(5);
            if (child->GetName() == "Title" || child->GetName() == "Footer") (void)child->SetBool(true);
            if (auto* groups = child->As<TNodPropAttribSet>()) (void)groups->SetAll();
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_PagesTree <program folder>\n");
        return 2;
    }
    TBenchToolTree tool(argv[1]);
    TNodRootOwner& root = tool.root;
    if (root == nullptr) return Fail("the saved tree cannot be read") ? 0 : 1;
    if (!AddResources(*root) || !AddPictures(*root) || !AddSchema(*root) || !AddOperatorResources(*root)
        || !WriteJournal(*root) || !AddSynopticGrids(*root))
        return 1;
    const std::string password = ResetAdminPassword(*root);
    if (password.empty()) return Fail("the tree holds no Admin account") ? 0 : 1;
    if (!SaveRootConfig(root.get())) return Fail("the tree could not be saved") ? 0 : 1;
    ConfigurationSaved();
    std::printf("password %s\n", password.c_str());
    return 0;
}
