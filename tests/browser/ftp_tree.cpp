// Writes the QK2 container of a folder "Ftp" as the explorer page exports a subtree, for the browser test
// of the FTP resources (no page of the program creates resources yet): an FTP Folder "FtpOut" and an FTP
// Folder "FtpIn", an FTP Set "FtpSet", a folder "Outbox" of two web files, an empty folder "Inbox" and a
// set "Picks" of one of the files. The folder is made where the test imports it (":vexo.DVCache.Ftp"),
// so that the set's members, kept by path, are found there. The resources are left unlinked: the test
// links them from their parameter pages.
//
//   dorvan_ftp_tree <file.QK2>

#include "SubtreeTool.h"
#include "clients/Ress_FTP.h"
#include "tree/Nod_Set.h"
#include "web/K2QIL.h"

#include <cstdio>
#include <span>
#include <string_view>

namespace {

TNodWEBFile* File(TNod& folder, std::string_view name, std::string_view text)
{
    TNodWEBFile* file = WebFileCreate(name, folder);
    if (file == nullptr) return nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return file->SetBytes(std::span<const std::uint8_t>(bytes, text.size())) ? file : nullptr;
}

TNod* MakeNodes(TNodRoot& root)
{
    TNod* process = TNod::Create(TNodFolder::StaticClass(), "vexo", root);
    TNod* cache = process != nullptr ? TNod::Create(TNodFolder::StaticClass(), "DVCache", *process) : nullptr;
    TNod* folder = cache != nullptr ? TNod::Create(TNodFolder::StaticClass(), "Ftp", *cache) : nullptr;
    // Web folders get a made-up node name beside their web name: they are given their web name as node
    // name too, which the test types as the resources' local folder.
    TNodWEBFolder* outbox = folder != nullptr ? WebFolderCreate("Outbox", *folder) : nullptr;
    TNodWEBFolder* inbox = folder != nullptr ? WebFolderCreate("Inbox", *folder) : nullptr;
    if (outbox == nullptr || !outbox->Rename("Outbox") || inbox == nullptr || !inbox->Rename("Inbox")) {
        std::fprintf(stderr, "dorvan_ftp_tree: the folders could not be made\n");
        return nullptr;
    }
    TNodWEBFile* day = outbox != nullptr ? File(*outbox, "day.csv", "time;value\r\n08:00;12\r\n") : nullptr;
    TNodWEBFile* week = outbox != nullptr ? File(*outbox, "Week report.txt", "Week 50: no alarm.\r\n") : nullptr;
    auto* picks
        = folder != nullptr ? static_cast<TNodSet*>(TNod::Create(TNodSet::StaticClass(), "Picks", *folder)) : nullptr;
    if (inbox == nullptr || day == nullptr || week == nullptr || picks == nullptr || !picks->Add(week)
        || TNod::Create(TNodRessFTPFolder::StaticClass(), "FtpOut", *folder) == nullptr
        || TNod::Create(TNodRessFTPFolder::StaticClass(), "FtpIn", *folder) == nullptr
        || TNod::Create(TNodRessFTPSet::StaticClass(), "FtpSet", *folder) == nullptr) {
        return nullptr;
    }
    return folder;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_ftp_tree", MakeNodes); }
