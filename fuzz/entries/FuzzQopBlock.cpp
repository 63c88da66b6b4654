#include "entries/FuzzQopBlock.h"

#include "comm/CommContext.h"
#include "exchange/Ress_IE.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Check.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPExport.h"
#include "qop/Srv_QOPImport.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tree/Nod.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <string_view>

void FuzzQopBlock(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto crs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    std::size_t lines = 0;
    TQopBlockHeader header;
    const bool read = QopParseBlock(text, header, [&lines](const TQopBlockLine& line) {
        ++lines;
        Check(line.type >= 1 && line.type <= 7, "FuzzQopBlock: a line of type 0 was handed");
        Check(line.kind != 0, "FuzzQopBlock: a line without descriptor was handed");
    });
    Check(header.identity.size() <= 63, "FuzzQopBlock: an identity past 63 characters");
    Check(header.kind.size() <= 2, "FuzzQopBlock: a kind past two characters");
    Check(!read || lines < std::max<std::size_t>(crs, 1), "FuzzQopBlock: more lines than the block holds");

    // The same bytes go to two small trees (a resource folder, the journal, the directory): one whose directory
    // creates the sites of strangers, one whose directory does not and whose installer made the sender's site
    // without login.
    struct TTree {
        TTree()
        {
            RegisterTreeClasses(registry);
            RegisterAttribClasses(registry);
            RegisterRessClasses(registry);
            RegisterJournalClasses(registry);
            RegisterIEClasses(registry);
            RegisterFnctTraceClasses(registry);
            RegisterQOPExportClasses(registry);
            RegisterQOPImportClasses(registry);
            RegisterRemoteUnitClasses(registry);
            root = TNodRoot::Create(false);
            root->SetRegistry(&registry);
            TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root)->Command(TNodCommand::Start);
            journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
            journal->Command(TNodCommand::Start);
            directory = static_cast<TNodQOPImport*>(TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root));
            directory->Command(TNodCommand::Start);
            // The journal in memory is ready from its first tick.
            root->Run();
        }
        TCommContext comm;
        TJrnlContext journalContext;
        TResourcesContext resources;
        TNodClassRegistry registry;
        TNodRootOwner root;
        TNodJrnl* journal = nullptr;
        TNodQOPImport* directory = nullptr;
    };
    TBuffer blob(64, 256);
    blob.Append(bytes);
    QodValue value;
    QodInitType(TQodType::Blob, value);
    QodSetBlob(value, &blob);
    const auto answered = [](std::uint8_t status) { return status == 0 || status == 3 || status == 8; };
    {
        TTree tree;
        (void)tree.directory->SetPropBool(TQOPImportProp::AutoCreate, true);
        const std::uint8_t status = tree.directory->Receive(nullptr, value);
        Check(answered(status), "FuzzQopBlock: an answer other than 0, 3 or 8");
        if (!read) Check(status == 8, "FuzzQopBlock: a block without header was taken");
        // A second time: the site now exists and its login, if any, is required.
        const std::uint8_t again = tree.directory->Receive(nullptr, value);
        Check(answered(again), "FuzzQopBlock: an answer other than 0, 3 or 8");
    }
    {
        TTree tree;
        // A stranger: refused, nothing made, and the journal hears of it once however often it knocks.
        const std::uint8_t status = tree.directory->Receive(nullptr, value);
        Check(status == 3 || status == 8, "FuzzQopBlock: a stranger's block taken without auto-creation");
        Check(TNodQOPImport::FindSite(header.identity) == nullptr, "FuzzQopBlock: a stranger got a site");
        const std::int32_t events = tree.journal->EventCount();
        (void)tree.directory->Receive(nullptr, value);
        Check(tree.journal->EventCount() == events, "FuzzQopBlock: a stranger's second block was journalled again");
        if (status != 3) return;
        // The installer's site without login: a login the block brings is refused, unless adoption is on.
        TNodRessIESiteQOP* site = TNodQOPImport::CreateQOPSite(header.identity, nullptr);
        if (site == nullptr || TNodQOPImport::FindSite(header.identity) != site) return;
        const std::uint8_t open = tree.directory->Receive(nullptr, value);
        Check(answered(open), "FuzzQopBlock: an answer other than 0, 3 or 8");
        Check(site->Login().empty() && site->Password().empty(), "FuzzQopBlock: a site without login took one");
        if (header.login.empty()) Check(open == 0, "FuzzQopBlock: a block without login refused by an open site");
        if (!header.login.empty()) Check(open == 3, "FuzzQopBlock: a login brought to an open site was taken");
        site->SetAdoptLogin(true);
        const std::uint8_t first = tree.directory->Receive(nullptr, value);
        Check(answered(first), "FuzzQopBlock: an answer other than 0, 3 or 8");
        if (first != 0) return; // a login it could not check again whole: refused, nothing adopted
        Check(!site->AdoptLogin() || header.login.empty(), "FuzzQopBlock: a site adopted more than one login");
        Check(tree.directory->Receive(nullptr, value) == 0, "FuzzQopBlock: the adopted login refused");
    }
}
