// The file functions (group "File"). Scripts reach files only below the root of script files ("Files/"
// beside the program, or the folder the setting [SCRIPT] FileRoot names): a name is taken relative to the
// current file folder below that root, and an absolute name or one that climbs with ".." is refused
// (false, 0 or an empty text). DirectorySet changes that file folder, never the process's working folder,
// which every other part of the program relies on.
//
// WinExecute starts a program only where the installer switched it on ([SCRIPT] WinExecute=1) and only a
// program that the list [SCRIPT] WinExecuteAllow names (separated by ";"), from an argument vector (the
// argument text split at blanks, double quotes keeping blanks inside one argument), never through a shell.

#include "eval/EvalContext.h"
#include "eval/Func_Call.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "platform/os/Spawn.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kScriptSection = "SCRIPT";
// Files a function reads into memory whole (FileToObject stops at the BLOB cap anyway).
constexpr std::uint64_t kFileReadMax = kEvalBlobMax;

// The relative name cleaned into "a/b/c" form: false when it is empty, absolute (a leading separator or a
// drive letter), or has a ".." part.
bool RelativeName(std::string_view name, std::string& cleaned)
{
    cleaned.clear();
    std::string text = StrTrim(name);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.empty() || text.front() == '/' || (text.size() >= 2 && text[1] == ':')) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part = std::string_view(text).substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            if (!cleaned.empty()) cleaned += '/';
            cleaned.append(part);
        }
        start = end + 1;
    }
    return true;
}

// The file folder below the root, "a/b/" form (empty for the root).
std::string FolderPart()
{
    std::string folder;
    if (!RelativeName(EvalContext().fileFolder, folder)) return {};
    return folder.empty() ? folder : folder + '/';
}

bool Allowed(std::string_view program)
{
    THard* hard = HardPlatform();
    if (hard == nullptr || !StrToBool(hard->ReadString(kScriptSection, "WinExecute", "0"))) return false;
    const std::string list = hard->ReadString(kScriptSection, "WinExecuteAllow", "");
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = StrTrim(std::string_view(list).substr(start, end - start));
        if (!entry.empty() && entry == program) return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> SplitArguments(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

} // namespace

std::string EvalFileRoot()
{
    THard* hard = HardPlatform();
    std::string root = hard != nullptr ? hard->ReadString(kScriptSection, "FileRoot", "") : std::string();
    if (root.empty()) root = ProgramFolder() + "Files/";
    root = NativePath(root);
    if (root.back() != '/') root += '/';
    return root;
}

bool EvalFilePath(std::string_view name, std::string& path)
{
    std::string cleaned;
    if (!RelativeName(name, cleaned) || cleaned.empty()) return false;
    path = EvalFileRoot() + FolderPart() + cleaned;
    return true;
}

bool FuncCallFile(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::WinExecute || function > TEvalFunction::DirectorySet) return false;
    switch (function) {
    case TEvalFunction::FileDate:
    case TEvalFunction::FileSize:
        call.SetAnalog(0);
        break;
    case TEvalFunction::DirectoryGet:
    case TEvalFunction::DirectorySet:
        call.SetText({});
        break;
    default:
        call.SetDigital(false);
        break;
    }
    if (function == TEvalFunction::DirectoryGet) {
        std::string folder = FolderPart();
        for (char& c : folder)
            if (c == '/') c = '\\';
        call.SetText(folder);
        return true;
    }
    if (function == TEvalFunction::DirectorySet) {
        std::string folder;
        const std::string wanted = call.NextText();
        // The root itself: an empty text or ".".
        if (!RelativeName(wanted, folder) && !StrTrim(wanted).empty()) return true;
        std::string previous = FolderPart();
        for (char& c : previous)
            if (c == '/') c = '\\';
        for (char& c : folder)
            if (c == '/') c = '\\';
        EvalContext().fileFolder = folder;
        call.SetText(previous);
        return true;
    }
    if (function == TEvalFunction::WinExecute) {
        const std::string program = StrTrim(call.NextText());
        const std::string arguments = call.NextText();
        if (program.empty() || !Allowed(program)) return true;
        std::vector<std::string> argv { program };
        for (std::string& word : SplitArguments(arguments)) argv.push_back(std::move(word));
        (void)OsMakeDirs(EvalFileRoot());
        call.SetDigital(OsSpawn(argv, EvalFileRoot(), true) > 0);
        return true;
    }

    std::string first;
    const bool firstNamed = function == TEvalFunction::FileFromObject ? false : EvalFilePath(call.NextText(), first);
    switch (function) {
    case TEvalFunction::FileExist:
        call.SetDigital(firstNamed && OsFileKind(first) == TFileKind::Regular && OsCanOpen(first));
        break;
    case TEvalFunction::FileDate: {
        if (firstNamed && OsFileKind(first) == TFileKind::Regular) call.SetAnalog(FileDateS(first));
        break;
    }
    case TEvalFunction::FileSize: {
        const auto size = firstNamed ? OsFileSize(first) : std::nullopt;
        if (size) call.SetAnalog(static_cast<double>(*size));
        break;
    }
    case TEvalFunction::FileCopy:
    case TEvalFunction::FileAppend:
    case TEvalFunction::FileRename: {
        std::string second;
        if (!EvalFilePath(call.NextText(), second) || !firstNamed || OsFileKind(first) != TFileKind::Regular) break;
        if (function == TEvalFunction::FileRename) {
            call.SetDigital(OsRenameFile(first, second));
            break;
        }
        call.SetDigital(
            OsCopyFile(first, second, function == TEvalFunction::FileCopy ? TWriteMode::Replace : TWriteMode::Append));
        break;
    }
    case TEvalFunction::FileClear:
        call.SetDigital(firstNamed && OsFileKind(first) == TFileKind::Regular && OsTruncateFile(first));
        break;
    case TEvalFunction::FileDelete:
        call.SetDigital(firstNamed && OsFileKind(first) == TFileKind::Regular && OsDeleteFile(first));
        break;
    case TEvalFunction::FileWrite: {
        const std::string text = call.NextText();
        call.SetDigital(
            firstNamed && OsWriteFile(first, text.data(), text.size(), TWriteMode::Append, TMakeFolders::Yes));
        break;
    }
    case TEvalFunction::FileToObject: {
        TNod* node = call.NextNode();
        const bool append = call.NextDigital();
        const std::int32_t start = call.NextInteger();
        const std::int32_t size = call.NextInteger();
        if (node == nullptr || !call.MayWrite(*node)) break;
        std::string bytes;
        if (!firstNamed || OsFileKind(first) != TFileKind::Regular || !OsReadFile(first, bytes, kFileReadMax))
            bytes.clear();
        bytes.erase(0, start > 0 ? static_cast<std::size_t>(start) : 0);
        if (size > 0 && static_cast<std::size_t>(size) < bytes.size()) bytes.resize(static_cast<std::size_t>(size));
        TBuffer value(bytes.size() + 1, 0);
        if (append) {
            const TBuffer* present = node->GetBLOB();
            if (present != nullptr && present->Size() + bytes.size() <= kEvalBlobMax) value.AddBuffer(present);
        }
        value.AddStr(bytes);
        (void)node->SetBLOB(&value);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::FileFromObject: {
        TNod* node = call.NextNode();
        std::string path;
        const bool named = EvalFilePath(call.NextText(), path);
        const bool append = call.NextDigital();
        if (node == nullptr || !named) break;
        const TBuffer* value = node->GetBLOB();
        const std::string bytes = value != nullptr ? value->ToString() : std::string();
        call.SetDigital(OsWriteFile(
            path, bytes.data(), bytes.size(), append ? TWriteMode::Append : TWriteMode::Replace, TMakeFolders::Yes));
        break;
    }
    default:
        break;
    }
    return true;
}
