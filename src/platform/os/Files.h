#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Files and folders of the machine. The system's own file names use "\" between folders; this is
// the one place where that becomes "/", so every caller may keep either form. Each operation
// opens, acts and closes within the call, and reports failure by its result; errors of the
// operating system never escape as exceptions.

// The name as the operating system wants it: every "\" becomes "/".
std::string NativePath(std::string_view name);

enum class TWriteMode : std::uint8_t {
    Replace, // create or empty the file first
    Append, // create it when missing, write at its end
};

enum class TMakeFolders : std::uint8_t {
    No,
    Yes, // create the file's missing folders first
};

// Size of a regular file that opens read-only; nothing when it does not.
std::optional<std::uint64_t> OsFileSize(std::string_view name);
[[nodiscard]] bool OsCanOpen(std::string_view name);
// The size of the file system that holds the path (a file or a folder); nothing when it cannot be asked.
std::optional<std::uint64_t> OsFileSystemSize(std::string_view path);
// The whole file into bytes (replacing them); false when it cannot be opened, is larger than
// maxBytes, or not every byte was read.
[[nodiscard]] bool OsReadFile(std::string_view name, std::string& bytes, std::uint64_t maxBytes);
// The first n bytes of the file into memory; false when fewer could be read.
[[nodiscard]] bool OsReadPrefix(std::string_view name, void* memory, std::size_t n);
// Writes n bytes; false unless every byte reached the file.
[[nodiscard]] bool OsWriteFile(
    std::string_view name, const void* memory, std::size_t n, TWriteMode mode, TMakeFolders folders);
enum class TFlush : std::uint8_t {
    ToDisk, // the bytes are on the disk before the call returns (survives a power cut)
    None, // the bytes are in the file for every reader; the system writes them out later
};

// Who may read a file that an operation creates.
enum class TFileAccess : std::uint8_t {
    Shared, // 0644: everyone reads, the owner writes
    Private, // 0600: the owner only (settings, the saved configuration)
};

// Replaces the file's contents as one step: the bytes go to a temporary file beside it, which
// then takes the file's name, so a failure (a full disk) leaves the old contents whole. With
// ToDisk the temporary file is synced before the rename and the folder after it, so that a power
// cut leaves either the old or the new file, never an empty one. Creates the file's missing
// folders. On failure OsLastError() tells why.
[[nodiscard]] bool OsReplaceFile(std::string_view name, const void* memory, std::size_t n,
    TFlush flush = TFlush::ToDisk, TFileAccess access = TFileAccess::Shared);

// The reason of the last failed OsReplaceFile, OsReadFile or OsMoveAside: the system's error text
// ("No space left on device"), or a sentence of ours ("not a regular file").
const std::string& OsLastError();

// What is found under a name, without following a symbolic link and without opening it (a FIFO
// or a device is never opened, so nothing blocks).
enum class TFileKind : std::uint8_t {
    Missing,
    Regular,
    Folder,
    Other, // FIFO, device, socket, symbolic link
    Unknown, // cannot be examined (no permission on the folder)
};
TFileKind OsFileKind(std::string_view name);

// Moves the file (or whatever stands under its name) aside to name + suffix, never over an existing
// name (a number is added, "-2", "-3", ...); the folder is synced. Answers the new name, empty on
// failure (OsLastError() tells why).
std::string OsMoveAside(std::string_view name, std::string_view suffix);

// Takes an exclusive advisory lock on the file (made 0600 when missing), without waiting; the lock
// lasts while the handle is open and goes with the process. Answers the handle, kInvalidHandle when
// another process holds the lock (busy set) or the file cannot be opened (busy clear).
int OsTryLockFile(std::string_view name, bool& busy);

// Makes the folder (and its parents) and restricts it and the regular files directly in it to
// their owner: the folder 0700, its files without any group or other permission. Symbolic links
// and what they point to are left alone. True when the folder exists afterwards.
[[nodiscard]] bool OsMakePrivateFolder(std::string_view name);
// Makes the bytes already written to the file durable (they survive a power cut); false when it cannot be
// opened or synced.
[[nodiscard]] bool OsSyncFile(std::string_view name);
// Empties an existing file; false when it cannot be opened.
[[nodiscard]] bool OsTruncateFile(std::string_view name);
[[nodiscard]] bool OsRenameFile(std::string_view oldName, std::string_view newName);
[[nodiscard]] bool OsDeleteFile(std::string_view name);
// Last modification, in seconds since 1970 UTC; nothing when the file is missing.
std::optional<std::int64_t> OsModificationTime(std::string_view name);

// What tells one state of a file from another: the file itself on its disk, its size and the time of its last
// change (in nanoseconds, as fine as the file system keeps it). A file replaced under its name, cut, grown or
// written to has another stamp (a write of the same size within the same clock tick of the file system
// excepted).
struct TFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t changed = 0;
    bool operator==(const TFileStamp&) const = default;
};
// The stamp of the file under the name (links followed), or of an open handle; nothing when there is none.
std::optional<TFileStamp> OsFileStamp(std::string_view name);
std::optional<TFileStamp> OsFileStampHandle(int handle);
// Offset of the machine's local time from UTC at that instant, in seconds.
std::int64_t OsLocalOffsetSeconds(std::int64_t unixSeconds);
// Copies in blocks of 2048 bytes, creating the target's folders. With Replace the target then
// holds exactly the source's bytes; with Append they are added at its end. A file copied onto
// itself is left as it is (Replace) or doubled once (Append).
[[nodiscard]] bool OsCopyFile(std::string_view source, std::string_view target, TWriteMode mode);

[[nodiscard]] bool OsDirExists(std::string_view name);
// Creates the folder with every missing parent; true when it exists afterwards.
[[nodiscard]] bool OsMakeDirs(std::string_view name);
std::string OsCurrentDir();
[[nodiscard]] bool OsChangeDir(std::string_view name);

// Open file handles (descriptors); -1 is the invalid handle.
constexpr int kInvalidHandle = -1;
// Opens read-only or read-write; when that fails and create is set, creates the missing folders
// and the file and opens it again. The position is at the file's end.
int OsOpenHandle(std::string_view name, bool create, bool readOnly);
[[nodiscard]] bool OsCloseHandle(int handle);
[[nodiscard]] bool OsTruncateHandle(int handle);
[[nodiscard]] bool OsSeekStart(int handle);
[[nodiscard]] bool OsSeekEnd(int handle);
// Moves the position to an absolute offset; false for an invalid handle or offset.
[[nodiscard]] bool OsSeekHandle(int handle, std::uint64_t offset);
// The current position; nothing for an invalid handle.
[[nodiscard]] std::optional<std::uint64_t> OsPositionHandle(int handle);
// Size of the file; the position moves to its end. 0 for an invalid handle.
std::uint64_t OsSizeHandle(int handle);
// Reads or writes n bytes at an absolute offset, leaving the position alone; false unless all n bytes
// were read or written.
[[nodiscard]] bool OsReadAt(int handle, std::uint64_t offset, void* memory, std::size_t n);
[[nodiscard]] bool OsWriteAt(int handle, std::uint64_t offset, const void* memory, std::size_t n);
// Cuts (or extends with zeros) the file to size bytes.
[[nodiscard]] bool OsResizeHandle(int handle, std::uint64_t size);
// Makes what was written through the handle durable.
[[nodiscard]] bool OsSyncHandle(int handle);
// Creates a new file of a unique name in the folder, read-write, 0644, never one that exists (the name
// starts with prefix); answers the handle and sets name, kInvalidHandle when it cannot be made.
int OsCreateUniqueFile(std::string_view folder, std::string_view prefix, std::string& name);

// The program file's full name (the running executable).
std::string ProgramFile();
// The program folder: the program file's folder, ending with "/". "Param/", "Trace/" and the
// rest live beside the program. Tests point it at a temporary folder.
std::string ProgramFolder();
// Replaces the program folder (a trailing "/" is added when missing); an empty text goes back to
// the executable's folder.
void SetProgramFolder(std::string_view folder);
