// The WEB group. ObjectDir is a path to a web folder (the WEB folder or a folder of the store); names are
// matched on their part after the last "/", with an entry's web name or its node name, ignoring case. The evaluation
// reads the folder with its reader and changes it only at the folder's write level; a file or folder is deleted at the
// tree's next safe point (a download may be sending it now).

#include "web/Func_Web.h"

#include "eval/Func_Call.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "web/K2QIL.h"

#include <string>

namespace {

TNod* WebFolderArg(TFuncCall& call)
{
    TNod* node = call.NextNode();
    if (node == nullptr) return nullptr;
    return node->As<TNodWEBFolder>() != nullptr || node->As<TNodFolderWEB>() != nullptr ? node : nullptr;
}

// The entry of that name: its web name, or its node name when the name is one, ignoring case.
TNodForWEB* Found(TNod& folder, std::string_view name)
{
    std::string_view last = name;
    if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    if (last.empty()) return nullptr;
    const TWebSplit split = WebSplitName(last);
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* entry = child->As<TNodForWEB>();
        if (entry == nullptr || entry->IsDoomed()) continue;
        if (StrUpper(entry->GetWebName()) == StrUpper(last)
            || (split.plain && StrUpper(entry->GetName()) == StrUpper(split.nodeName)))
            return entry;
    }
    return nullptr;
}

} // namespace

bool FuncCallWeb(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::WEBFileCreate || function > TEvalFunction::WEBFileFolderRename) return false;
    const bool textAnswer = function == TEvalFunction::WEBFileCreate || function == TEvalFunction::WEBFolderCreate
        || function == TEvalFunction::WEBFileFolderFind;
    if (textAnswer)
        call.SetText({});
    else
        call.SetDigital(false);
    TNod* folder = WebFolderArg(call);
    const std::string name = StrTrim(call.NextText());
    if (folder == nullptr || name.empty()) return true;
    TNodForWEB* entry = Found(*folder, name);

    switch (function) {
    case TEvalFunction::WEBFileCreate: {
        bool hasExpiry = false;
        const std::int32_t expires = call.NextInteger(&hasExpiry);
        if (entry != nullptr && entry->As<TNodWEBFile>() == nullptr) break; // a folder of that name
        if (entry == nullptr) {
            if (!call.MayWrite(*folder)) break;
            entry = WebFileCreate(name, *folder);
            if (entry == nullptr) break;
        }
        if (hasExpiry && call.MayWrite(*entry)) (void)entry->SetPropLong(TWebFileProp::Expires, expires);
        call.SetText(entry->GetRootPath());
        break;
    }
    case TEvalFunction::WEBFolderCreate: {
        if (entry != nullptr && entry->As<TNodWEBFolder>() == nullptr) break; // a file of that name
        if (entry == nullptr) {
            if (!call.MayWrite(*folder)) break;
            std::string webName = name;
            if (const std::size_t slash = webName.rfind('/'); slash != std::string::npos) webName.erase(0, slash + 1);
            entry = webName.empty() ? nullptr : WebFolderCreate(webName, *folder);
            if (entry == nullptr) break;
        }
        call.SetText(entry->GetRootPath());
        break;
    }
    case TEvalFunction::WEBFileFolderExists:
        call.SetDigital(entry != nullptr);
        break;
    case TEvalFunction::WEBFileFolderFind:
        if (entry != nullptr) call.SetText(entry->GetRootPath());
        break;
    case TEvalFunction::WEBFileFolderDelete:
        if (entry != nullptr && call.MayWrite(*folder)) call.SetDigital(entry->FreeLater());
        break;
    case TEvalFunction::WEBFileFolderRename: {
        const std::string newName = StrTrim(call.NextText());
        if (entry == nullptr || newName.empty() || !call.MayWrite(*entry)) break;
        if (Found(*folder, newName) != nullptr) break; // another entry has the name
        entry->SetWebName(newName);
        call.SetDigital(true);
        break;
    }
    default:
        break;
    }
    return true;
}
