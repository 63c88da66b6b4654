/*
 * Keeps a local file equal to a remote one by moving it whole, and works out the path and due
 * state of journal files. A download reaches ReplaceLocalFile either from ReadData, which unwraps
 * the Base64 blocks of an answer, or from TransferDone, which gets the raw bytes. An upload goes
 * out either as the body UploadQuery builds or through the buffer PrepareTransfer fills. Whether
 * an item is due rests on an upload request, or on the local file's size set against remoteSize
 * and the failed flag.
 */
#include "opcontrol/SyncFullFile.h"

#include "kernel/K2Base64.h"
#include "opcontrol/ActiveXConfig.h"
#include "opcontrol/CNWebSer.h"
#include "opcontrol/SyncSplit.h"
#include "platform/os/Files.h"
#include "tree/Nod_BDClass.h"

namespace corvane {

namespace {

bool IsBase64Blank(std::uint8_t c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

} // namespace

DORVAN_NOD_CLASS_DEF(TNodSynchroFullFile, TNodSynchro, ClassInfoDefault(1, kClassSynchroFullFile))

const TControlFiles* TNodSynchroFullFile::Files() const
{
    const TNodActiveXProcess* process = TNodActiveXProcess::Of(*this);
    return process != nullptr ? process->Files() : nullptr;
}

// The master supplies the parameters that fill the path template; without a master they are empty
// and the template's fallbacks apply.
std::string TNodSynchroFullFile::LocalWindowsPath()
{
    TNodSynchroMaster* master = Master();
    return LocalPath(master != nullptr ? master->ParamText() : std::string_view {});
}

std::optional<std::string> TNodSynchroFullFile::LocalNativePath()
{
    const TControlFiles* files = Files();
    if (files == nullptr) return std::nullopt;
    return SynchroNativePath(*files, LocalWindowsPath());
}

void TNodSynchroFullFile::StateChanged(TNodCommand kind)
{
    TNodSynchro::StateChanged(kind);
    if (kind != TNodCommand::Start && kind != TNodCommand::Tick) return;
    const TControlFiles* files = Files();
    const std::string local = LocalWindowsPath();
    if (files == nullptr || local.empty()) return;
    // A leftover "_tmp" is deleted at the start only. The "_new" swap below runs on ticks as well,
    // so a file put there while the item runs is picked up too.
    if (kind == TNodCommand::Start) {
        const auto tmp = SynchroNativePath(*files, SynchroTmpPath(local, TSynchroFileKind::Plain));
        if (tmp && OsFileKind(*tmp) == TFileKind::Regular) (void)OsDeleteFile(*tmp);
    }
    (void)SynchroSwapNewFile(*files, local, SynchroNewPath(local, TSynchroFileKind::Plain));
}

// A missing file layer or an unmapped path counts as a missing file. With a local size of 900 and
// a listed size of 1000 the item is due; with a listed size of 0 any existing file will do. Once
// failed is set the answer is false in both cases.
bool SynchroLocalFileDue(const TControlFiles* files, std::string_view localPath, std::int32_t remoteSize, bool failed)
{
    const auto native = files != nullptr ? SynchroNativePath(*files, localPath) : std::nullopt;
    const auto size = native ? OsFileSize(*native) : std::nullopt;
    if (!size) return !failed;
    return remoteSize != 0 && *size != static_cast<std::uint64_t>(remoteSize) && !failed;
}

bool TNodSynchroFullFile::IsDue()
{
    return SendToServer() || SynchroLocalFileDue(Files(), LocalWindowsPath(), remoteSize, failed);
}

std::string TNodSynchroFullFile::UploadQuery(TBuffer& body)
{
    // The body is encoded before it is cleared, because the same buffer then takes the wrapped
    // text.
    const std::unique_ptr<TBuffer> text = ToBase64(body);
    body.Clear();
    body.AddStr("<QOR_ASCII>\r\n<DATA64>\r\n");
    if (text) body.AddBuffer(text.get());
    body.AddStr("</DATA64></QOR_ASCII>");
    return "PUT=DATA64";
}

bool TNodSynchroFullFile::ReadData(TBuffer& answer)
{
    // A refusal of the service is no file: the item fails instead of keeping the refusal's text.
    if (WsFindFirst(answer, "ERROR").has_value()) {
        failed = true;
        return false;
    }
    // Each extraction writes back into the buffer it reads, so the answer narrows to BIN and then
    // to the DATA64 inside it; the order cannot be swapped.
    if (!WsExtract(&answer, "BIN", TWsPart::Block, TWsTake::Copy, answer)) return false;
    if (!WsExtract(&answer, "DATA64", TWsPart::Block, TWsTake::Copy, answer)) return false;
    if (answer.Size() <= 2) return false;
    std::string text;
    text.reserve(answer.Size());
    // Line breaks and blanks that wrap the Base64 text are dropped before decoding.
    for (const std::uint8_t c : answer.Bytes())
        if (!IsBase64Blank(c)) text += static_cast<char>(c);
    const std::string bytes = StrFromBase64(text);
    return ReplaceLocalFile({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
}

bool TNodSynchroFullFile::ReadLocalFile(TBuffer& into)
{
    const auto native = LocalNativePath();
    std::string bytes;
    if (!native || !OsReadFile(*native, bytes, kFileMax)) return false;
    into.AddStr(bytes);
    return true;
}

void TNodSynchroFullFile::PrepareTransfer(std::int32_t& size, std::int32_t& restart)
{
    // A file moved whole has no point to resume from, so restart is 0 both ways. A download
    // announces the listed size.
    restart = 0;
    size = remoteSize;
    if (!SendToServer()) return;
    // The whole local file goes into the buffer the FTP client sends: its master's connection's "TmpData".
    size = 0;
    TNodSynchroMaster* master = Master();
    TNod* cnx = master != nullptr ? master->ChildByName("Cnx") : nullptr;
    TNod* tmpData = cnx != nullptr ? cnx->ChildByName("TmpData") : nullptr;
    auto* blob = tmpData != nullptr ? tmpData->As<TNodVarBLOB>() : nullptr;
    TBuffer* data = blob != nullptr ? blob->Buffer() : nullptr;
    // Without the buffer, or when the local file cannot be read, size stays 0.
    if (data == nullptr) return;
    data->Clear();
    if (ReadLocalFile(*data)) size = static_cast<std::int32_t>(data->Size());
}

void TNodSynchroFullFile::TransferDone(TBuffer& data)
{
    // An empty transfer leaves the existing local file alone.
    if (!data.IsEmpty()) (void)ReplaceLocalFile(data.Bytes());
}

bool TNodSynchroFullFile::ReplaceLocalFile(std::span<const std::uint8_t> bytes)
{
    const TControlFiles* files = Files();
    const std::string local = LocalWindowsPath();
    if (files == nullptr || local.empty()) return false;
    const auto target = SynchroNativePath(*files, local);
    const auto tmp = SynchroNativePath(*files, SynchroTmpPath(local, TSynchroFileKind::Plain));
    if (!target || !tmp) return false;
    // The target keeps its old contents until the rename below; a failed write or rename removes
    // the "_tmp" file again.
    if (!OsWriteFile(*tmp, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes)) {
        (void)OsDeleteFile(*tmp);
        return false;
    }
    if (OsRenameFile(*tmp, *target)) return true;
    (void)OsDeleteFile(*tmp);
    return false;
}

DORVAN_NOD_CLASS_DEF(TNodSynchroQDF, TNodSynchro, ClassInfoDefault(1, kClassSynchroQDF))

std::string TNodSynchroQDF::LocalWindowsPath()
{
    TNodSynchroMaster* master = Master();
    TSynchroPathParts parts;
    if (master != nullptr) parts.masterDstPath = master->GetPropText(TNodSynchroMaster::kDstPath);
    parts.dstPath = DstPath();
    parts.file = File();
    parts.kind = TSynchroFileKind::Journal;
    return SynchroLocalPath(parts, master != nullptr ? master->ParamText() : std::string_view {});
}

bool TNodSynchroQDF::IsDue()
{
    const TNodActiveXProcess* process = TNodActiveXProcess::Of(*this);
    // An upload request makes the item due even when it has failed, since the failed flag is
    // weighed only in the size comparison.
    return SendToServer()
        || SynchroLocalFileDue(process != nullptr ? process->Files() : nullptr, LocalWindowsPath(), remoteSize, failed);
}

void RegisterSynchroItemClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodSynchroFullFile::StaticClass());
    registry.Register(TNodSynchroQDF::StaticClass());
}

} // namespace corvane
