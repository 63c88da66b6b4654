/*
 * Carries out file work under Windows names: each named operation maps its name first and fails if
 * the mapper refuses it, while handle operations work on what FileOpen returned. Reads and writes
 * give an explicit offset to the system layer and then move the handle's position themselves. The
 * log and the pipe mailboxes are built on the same named operations. A mailbox's size is its whole
 * protocol: zero means free, anything else means a message is waiting.
 */
#include "opcontrol/K1Pipe.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

std::string FolderOf(const std::string& native)
{
    // The result has no trailing slash; a name without any slash gives the empty text.
    const std::size_t slash = native.find_last_of('/');
    return slash == std::string::npos ? std::string {} : native.substr(0, slash);
}

} // namespace

int TControlFiles::FileOpen(std::string_view name, bool create, bool readOnly) const
{
    const auto native = Map(name);
    return native ? OsOpenHandle(*native, create, readOnly) : kInvalidHandle;
}

bool TControlFiles::FileCanOpen(std::string_view name) const
{
    const auto native = Map(name);
    return native && OsCanOpen(*native);
}

void TControlFiles::FileClose(int handle)
{
    if (handle != kInvalidHandle) (void)OsCloseHandle(handle);
}

std::uint64_t TControlFiles::FileSize(int handle) { return OsSizeHandle(handle); }

// The seek comes first, and if it fails the file is left uncut.
bool TControlFiles::FileTruncate(int handle) { return OsSeekStart(handle) && OsTruncateHandle(handle); }

bool TControlFiles::FileSeek(int handle, std::int64_t offset)
{
    // A negative offset is refused before the cast, which would turn -1 into an enormous position.
    return offset >= 0 && OsSeekHandle(handle, static_cast<std::uint64_t>(offset));
}

bool TControlFiles::FileSeekStart(int handle) { return OsSeekStart(handle); }

bool TControlFiles::FileSeekEnd(int handle) { return OsSeekEnd(handle); }

namespace {

// Where a read or write at offset starts: the current position for -1; nothing for any other negative offset.
std::optional<std::uint64_t> StartOf(int handle, std::int64_t offset)
{
    if (offset == TControlFiles::kCurrentPosition) return OsPositionHandle(handle);
    if (offset < 0 || handle == kInvalidHandle) return std::nullopt;
    return static_cast<std::uint64_t>(offset);
}

} // namespace

bool TControlFiles::FileRead(int handle, void* memory, std::size_t count, std::int64_t offset)
{
    const auto start = StartOf(handle, offset);
    // The offset is passed with the read, so the position is moved separately: 20 bytes read at
    // 100 leave it at 120. A failed seek also answers false, although the memory has then been
    // filled.
    if (!start || !OsReadAt(handle, *start, memory, count)) return false;
    return OsSeekHandle(handle, *start + count);
}

bool TControlFiles::FileWrite(int handle, const void* memory, std::size_t count, std::int64_t offset)
{
    const auto start = StartOf(handle, offset);
    if (!start || !OsWriteAt(handle, *start, memory, count)) return false;
    return OsSeekHandle(handle, *start + count);
}

bool TControlFiles::FileReadText(int handle, std::string& text)
{
    text.clear();
    // The position must be taken before the size, because asking the size moves it to the end of
    // the file. The closing seek puts it just past the bytes read, or back where it was when
    // nothing was read.
    const auto position = OsPositionHandle(handle);
    if (!position) return false;
    // Only what the text can hold is taken: a 256th byte read would be lost to the caller.
    const std::uint64_t size = OsSizeHandle(handle);
    // A position beyond the end counts as nothing left; with size 10 and position 30 the unsigned
    // difference would wrap to a huge count.
    const std::uint64_t left = size > *position ? size - *position : 0;
    text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPipeMessageMax)));
    const bool read = !text.empty() && OsReadAt(handle, *position, text.data(), text.size());
    if (!read) text.clear();
    (void)OsSeekHandle(handle, *position + text.size());
    return read;
}

bool TControlFiles::FileWriteText(int handle, std::string_view text)
{
    // Longer text is cut without notice, and the result is then true for the part written. No
    // length or line end is added.
    text = text.substr(0, kPipeMessageMax);
    return FileWrite(handle, text.data(), text.size(), kCurrentPosition);
}

bool TControlFiles::FileDelete(std::string_view name) const
{
    const auto native = Map(name);
    return native && OsDeleteFile(*native);
}

bool TControlFiles::FileWriteBuffer(std::string_view name, const TBuffer& buffer, bool append) const
{
    const auto native = Map(name);
    if (!native) return false;
    if (buffer.IsEmpty() && append) return OsWriteFile(*native, "", 0, TWriteMode::Append, TMakeFolders::Yes);
    return OsWriteFile(
        *native, buffer.Data(), buffer.Size(), append ? TWriteMode::Append : TWriteMode::Replace, TMakeFolders::Yes);
}

bool TControlFiles::FileReadBuffer(std::string_view name, TBuffer& buffer, std::uint64_t maxBytes) const
{
    // Cleared before anything can fail, so a refused or failed read leaves the buffer empty rather
    // than holding old content.
    buffer.Clear();
    const auto native = Map(name);
    if (!native) return false;
    std::string bytes;
    if (!OsReadFile(*native, bytes, maxBytes)) return false;
    buffer.AddStr(bytes);
    // Sets the buffer back to its start, so the caller reads the file from its first byte.
    buffer.Seek(0);
    return true;
}

bool TControlFiles::LogDelete() const { return FileDelete(std::string(kModuleFolder) + "K1Log.Txt"); }

bool TControlFiles::LogAppend(std::string_view dateText, std::string_view text) const
{
    const auto native = Map(std::string(kModuleFolder) + "K1Log.Txt");
    if (!native) return false;
    std::string line;
    // Only the text is held to 255 characters; the date, TAB and line end come on top.
    line.append(dateText).append("\t").append(text.substr(0, 255)).append("\r\n");
    return OsWriteFile(*native, line.data(), line.size(), TWriteMode::Append, TMakeFolders::Yes);
}

std::string TControlFiles::PipeFileName(int port, bool transmit)
{
    // The limits keep the number at two digits: port 7 sends through "PIPE07TX.Txt", and port 100
    // would need a third digit.
    if (port < 1 || port > 99) return {};
    char name[32];
    std::snprintf(name, sizeof name, "\\TEMP\\PIPE%02d%s.Txt", port, transmit ? "TX" : "RX");
    return std::string(kWindowsFolder) + name;
}

bool TControlFiles::PipeCreate(int port) const
{
    const auto tx = Map(PipeFileName(port, true));
    const auto rx = Map(PipeFileName(port, false));
    // The private folder is made before the files, which are then written with TMakeFolders::No so
    // that no folder is created by the file write itself.
    if (!tx || !rx || !OsMakePrivateFolder(FolderOf(*tx))) return false;
    bool made = true;
    // Only missing files are made, so a message already waiting survives a second call. The write
    // stands left of "&& made", so the second file is tried even when the first failed.
    for (const std::string& name : { *tx, *rx })
        if (!OsFileSize(name)) made = OsWriteFile(name, "", 0, TWriteMode::Append, TMakeFolders::No) && made;
    return made;
}

bool TControlFiles::PipeDelete(int port) const
{
    (void)FileDelete(PipeFileName(port, true));
    // Reached whether or not the transmit file could be deleted.
    return FileDelete(PipeFileName(port, false));
}

bool TControlFiles::PipeSend(int port, std::string_view message) const
{
    const auto tx = Map(PipeFileName(port, true));
    if (!tx) return false;
    const auto size = OsFileSize(*tx);
    // A missing file is refused, not created; PipeCreate must have run first. A non-empty one
    // still holds a message the other side has not taken.
    if (!size || *size != 0) return false;
    // An empty message leaves the file empty, so the other side cannot tell it from no message.
    message = message.substr(0, kPipeMessageMax);
    return OsWriteFile(*tx, message.data(), message.size(), TWriteMode::Replace, TMakeFolders::No);
}

bool TControlFiles::PipeReceive(int port, std::string& message) const
{
    message.clear();
    const auto rx = Map(PipeFileName(port, false));
    if (!rx) return false;
    const auto size = OsFileSize(*rx);
    if (!size || *size == 0) return false;
    // Only the first 255 bytes are ever read, whatever the other side wrote; the rest goes with the emptying.
    message.resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, kPipeMessageMax)));
    // The read must come before the emptying, which frees the mailbox for the next message. The
    // file is emptied even when the read failed; the message is then gone and the call answers
    // false.
    const bool read = OsReadPrefix(*rx, message.data(), message.size());
    (void)OsTruncateFile(*rx);
    if (!read) message.clear();
    return read;
}

} // namespace corvane
