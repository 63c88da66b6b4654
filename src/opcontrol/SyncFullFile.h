#pragma once

#include "opcontrol/CNSynchro.h"
#include "opcontrol/K1Pipe.h"

#include <optional>
#include <string>

// The full-file item (class code 451, names "SyncF<n>"): a remote file fetched or uploaded whole, such as the
// control's own saved tree. Over HTTP a run lists the file, then asks for the whole object with the bare request
// prefix; the answer's DATA64 block (inside BIN) becomes the local file. An upload sends the local file as the
// Base64 text of a DATA64 block. Over FTP the file goes whole both ways.
//
// The local file is replaced only once the new contents are whole on disk: they are written to L + "_tmp", which
// then takes L's name, so a failed download leaves the old copy as it was. A "_new" file beside L replaces it at
// the item's start and on its ticks, also when L is missing. Files are reached through the control's file layer
// (the process node's); without it the item touches no file.
namespace corvane {

// Whether an item that keeps a whole local file is due: a missing file (unless the item failed), or one whose
// size is not the remote size of the last listing (0: unknown).
[[nodiscard]] bool SynchroLocalFileDue(
    const TControlFiles* files, std::string_view localPath, std::int32_t remoteSize, bool failed);

class TNodSynchroFullFile : public TNodSynchro {
public:
    DORVAN_NOD_CLASS(TNodSynchroFullFile);

    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] TSynchroKind Kind() const override { return TSynchroKind::FullFile; }
    // An upload asked for; else a missing local file (unless failed), or one whose size is not the listed one.
    [[nodiscard]] bool IsDue() override;
    [[nodiscard]] std::string UploadQuery(TBuffer& body) override;
    bool ReadData(TBuffer& answer) override;
    bool ReadLocalFile(TBuffer& into) override;
    void PrepareTransfer(std::int32_t& size, std::int32_t& restart) override;
    void TransferDone(TBuffer& data) override;

    // The local file as the control names it (the master's parameter text filled in), and on this machine.
    [[nodiscard]] std::string LocalWindowsPath();
    [[nodiscard]] std::optional<std::string> LocalNativePath();

    static constexpr std::uint64_t kFileMax = 64ULL * 1024 * 1024;

private:
    [[nodiscard]] const TControlFiles* Files() const;
    // Writes the bytes as the new local file through "_tmp"; false (the old file kept) when that fails.
    bool ReplaceLocalFile(std::span<const std::uint8_t> bytes);
};

// The journal-file item (class code 453): a run lists the file under "JRNL", then asks for the object with the
// bare prefix and stores nothing of the answer; its local path ends with ".QDF". Reading journal files is not
// the control's business. It plans no date bands, so it stands on the item base here.
class TNodSynchroQDF : public TNodSynchro {
public:
    DORVAN_NOD_CLASS(TNodSynchroQDF);
    [[nodiscard]] TSynchroKind Kind() const override { return TSynchroKind::Journal; }
    [[nodiscard]] bool IsDue() override;
    // The item's local path with ".QDF" unless its last "."-field already is that (any case).
    [[nodiscard]] std::string LocalWindowsPath();
};

// The item classes the masters make by code: 451 and 453.
void RegisterSynchroItemClasses(TNodClassRegistry& registry);

} // namespace corvane
