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

    TCommContext comm;
    TJrnlContext journalContext;
    TResourcesContext resources;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    RegisterJournalClasses(registry);
    RegisterIEClasses(registry);
    RegisterFnctTraceClasses(registry);
    RegisterQOPExportClasses(registry);
    RegisterQOPImportClasses(registry);
    RegisterRemoteUnitClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root)->Command(TNodCommand::Start);
    TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root)->Command(TNodCommand::Start);
    auto* directory = static_cast<TNodQOPImport*>(TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root));
    directory->Command(TNodCommand::Start);
    (void)directory->SetPropBool(TQOPImportProp::AutoCreate, true);
    TBuffer blob(64, 256);
    blob.Append(bytes);
    QodValue value;
    QodInitType(TQodType::Blob, value);
    QodSetBlob(value, &blob);
    const std::uint8_t status = directory->Receive(nullptr, value);
    Check(status == 0 || status == 3 || status == 8, "FuzzQopBlock: an answer other than 0, 3 or 8");
    if (!read) Check(status == 8, "FuzzQopBlock: a block without header was taken");
    // A second time: the site now exists and its login, if any, is required.
    const std::uint8_t again = directory->Receive(nullptr, value);
    Check(again == 0 || again == 3 || again == 8, "FuzzQopBlock: an answer other than 0, 3 or 8");
}
