/*
 * Does the program's file work through POSIX calls: whole files by name, folders, locks, and open
 * files by descriptor. Names may hold either kind of slash and pass through NativePath on their
 * way to the system. Failure comes back as false, an empty value or kInvalidHandle, and the calls
 * that take a handle refuse a negative one. OsReadFile, OsReplaceFile and OsMoveAside also note a
 * reason in one process-wide text; OsLastError hands it out, and a later success does not clear
 * it.
 */
#include "platform/os/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The size of OsCopyFile's stack buffer: a file of 5000 bytes is copied as 2048, 2048 and 904.
constexpr std::size_t kCopyBlock = 2048;

// Process-wide by nature: the program folder is the executable's, one for the process (tests point
// it at a temporary folder).
std::string& ProgramFolderOverride()
{
    static std::string folder;
    return folder;
}

// The folder part of a native name, without its final "/"; empty when there is none.
std::string FolderOf(const std::string& native)
{
    const std::size_t slash = native.rfind('/');
    // "a/b/c.txt" gives "a/b"; "c.txt" and "/c.txt" both give the empty text, which MakeFoldersOf
    // reads as nothing to make.
    if (slash == std::string::npos || slash == 0) return {};
    return native.substr(0, slash);
}

// Like errno, the reason of the process's last failed file operation.
std::string& LastError()
{
    static std::string text;
    return text;
}

// Notes the reason of a failure from errno (or a sentence when errno says nothing) and answers false.
bool Fail(int error)
{
    // The text is copied at once, since strerror may reuse its buffer in a later call.
    LastError() = error != 0 ? std::strerror(error) : "unknown error";
    return false;
}

// For refusals that errno does not describe, such as a file larger than allowed.
bool Fail(std::string_view sentence)
{
    LastError() = sentence;
    return false;
}

// Syncs a folder, so that a rename or a new name in it survives a power cut.
bool SyncFolder(const std::string& folder)
{
    // A bare file name has an empty folder part; its entry lies in the current folder, hence ".".
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool MakeFoldersOf(const std::string& native)
{
    const std::string folder = FolderOf(native);
    return folder.empty() || OsMakeDirs(folder);
}

// Repeats an open that a signal interrupted. O_CLOEXEC keeps the descriptor from programs this
// process starts, and mode counts only when the flags create the file, narrowed by the umask.
int OpenNative(const std::string& native, int flags, mode_t mode = 0644)
{
    int fd;
    do {
        fd = ::open(native.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One write may take only part of the bytes: if 1000 of 4096 are taken, the loop goes on with the
// other 3096. A write that takes nothing counts as a failure, so that the loop cannot spin.
bool WriteAll(int fd, const void* memory, std::size_t n)
{
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    while (n > 0) {
        const ssize_t written = ::write(fd, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads up to n bytes; the count read, short only at the end of the file or on an error.
std::size_t ReadUpTo(int fd, void* memory, std::size_t n)
{
    auto* bytes = static_cast<std::uint8_t*>(memory);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, bytes + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Some file systems report a failed write only at the close, so the writers here check it, while
// the readers just close.
bool CloseChecked(int fd) { return ::close(fd) == 0; }

// Asks the descriptor rather than the name, so the answer holds for the very file that was opened.
bool IsRegular(int fd)
{
    struct stat info { };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Turns "a\b.txt" into "a/b.txt" and changes nothing else; a relative name stays relative. The
// copy also gives the closing zero that a string_view lacks and the system calls need.
std::string NativePath(std::string_view name)
{
    std::string native(name);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

// Opens the file instead of only asking for its status, so a file that may not be read has no size
// here.
std::optional<std::uint64_t> OsFileSize(std::string_view name)
{
    const int fd = OpenNative(NativePath(name), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info { };
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::uint64_t> OsFileSystemSize(std::string_view path)
{
    struct statvfs info { };
    if (::statvfs(NativePath(path).c_str(), &info) != 0) return std::nullopt;
    // f_blocks counts in units of f_frsize. This is the size of the whole file system, not the
    // space left on it.
    return static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
}

// Looks only at whether the name opens for reading; the type is not examined, so a folder answers
// true as well.
bool OsCanOpen(std::string_view name)
{
    const int fd = OpenNative(NativePath(name), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool OsReadFile(std::string_view name, std::string& bytes, std::uint64_t maxBytes)
{
    bytes.clear();
    // Non-blocking: a FIFO or a device in the file's place is refused at once instead of waiting for
    // a writer (O_NONBLOCK changes nothing for a regular file).
    const int fd = OpenNative(NativePath(name), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return Fail(errno);
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        // Kept before the close, which may set errno anew.
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    // The size is tested before the buffer grows, so a file that is too large costs no memory; one
    // of exactly maxBytes is accepted.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return Fail(!S_ISREG(info.st_mode) ? "not a regular file" : "larger than allowed");
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const std::size_t got = ReadUpTo(fd, bytes.data(), bytes.size());
    const int error = errno;
    ::close(fd);
    // A file that shrank after fstat gives fewer bytes than its size; the caller then gets an
    // empty text, not a part of the content.
    if (got != bytes.size()) {
        bytes.clear();
        return Fail(error);
    }
    return true;
}

// True only when all n bytes were there. After a false, memory may hold the shorter part that was
// read; with n of 0 only the open is tested.
bool OsReadPrefix(std::string_view name, void* memory, std::size_t n)
{
    const int fd = OpenNative(NativePath(name), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    const std::size_t got = n == 0 ? 0 : ReadUpTo(fd, memory, n);
    ::close(fd);
    return got == n;
}

bool OsWriteFile(std::string_view name, const void* memory, std::size_t n, TWriteMode mode, TMakeFolders folders)
{
    const std::string native = NativePath(name);
    if (native.empty()) return false;
    if (folders == TMakeFolders::Yes && !MakeFoldersOf(native)) return false;
    // O_TRUNC empties the file at the open, before a byte is written, so a failed write leaves it
    // short. OsReplaceFile is the call that keeps the old content in that case.
    const int flags = O_WRONLY | O_CREAT | (mode == TWriteMode::Append ? O_APPEND : O_TRUNC);
    const int fd = OpenNative(native, flags);
    if (fd < 0) return false;
    const bool written = n == 0 || WriteAll(fd, memory, n);
    // The close stands first, so that the descriptor is released even when the write failed.
    return CloseChecked(fd) && written;
}

// Writes a second file and renames it over the first, so a reader of the name finds the old
// content or the new, not a mixture. The order of write, sync, close and rename is what gives
// this.
bool OsReplaceFile(std::string_view name, const void* memory, std::size_t n, TFlush flush, TFileAccess access)
{
    const std::string native = NativePath(name);
    if (native.empty()) return Fail("no file name");
    if (!MakeFoldersOf(native)) return Fail(errno);
    // It lies beside the target because rename works only within one file system.
    const std::string temporary = native + ".new";
    // A stale temporary file (of a save that was cut short) may have another owner's mode: start anew.
    ::unlink(temporary.c_str());
    const mode_t mode = access == TFileAccess::Private ? 0600 : 0644;
    // O_EXCL makes the open fail if the name has appeared again since the unlink, instead of
    // writing into a file or link made by someone else.
    const int fd = OpenNative(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, mode);
    if (fd < 0) return Fail(errno);
    int error = 0;
    bool ok = n == 0 || WriteAll(fd, memory, n);
    // WriteAll also fails when write takes no bytes, which sets no errno; a full disk is then the
    // reason given.
    if (!ok) error = errno != 0 ? errno : ENOSPC;
    // The content must reach the disk before the rename, or a power cut could leave the name on a
    // file without its data.
    if (ok && flush == TFlush::ToDisk && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // Closes in either case, but an earlier error stays the one reported.
    if (!CloseChecked(fd) && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), native.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return Fail(error);
    }
    // The new content already stands under the name here; false then means only that the rename is
    // not confirmed on the disk.
    if (flush == TFlush::ToDisk && !SyncFolder(FolderOf(native))) return Fail(errno);
    return true;
}

const std::string& OsLastError() { return LastError(); }

// lstat does not follow a symbolic link, so a link is Other whatever it leads to. Errors besides
// ENOENT, such as a folder that may not be searched, give Unknown rather than Missing.
TFileKind OsFileKind(std::string_view name)
{
    struct stat info { };
    if (::lstat(NativePath(name).c_str(), &info) != 0) return errno == ENOENT ? TFileKind::Missing : TFileKind::Unknown;
    if (S_ISREG(info.st_mode)) return TFileKind::Regular;
    if (S_ISDIR(info.st_mode)) return TFileKind::Folder;
    return TFileKind::Other;
}

// With the suffix ".bad", "a.db" becomes "a.db.bad", the next one "a.db.bad-2", and so on up to
// "-999". Returns the new name in native form, or an empty text with the reason in LastError.
std::string OsMoveAside(std::string_view name, std::string_view suffix)
{
    const std::string native = NativePath(name);
    if (native.empty()) {
        Fail("no file name");
        return {};
    }
    for (int n = 1; n < 1000; ++n) {
        std::string target = native + std::string(suffix);
        if (n > 1) target += "-" + std::to_string(n);
        // A name already taken is skipped, never replaced; a FIFO or device is moved without being opened.
        struct stat info { };
        if (::lstat(target.c_str(), &info) == 0) continue;
        if (::rename(native.c_str(), target.c_str()) != 0) {
            Fail(errno);
            return {};
        }
        (void)SyncFolder(FolderOf(native));
        return target;
    }
    Fail("too many files set aside already");
    return {};
}

// The lock belongs to the returned descriptor: the caller keeps it open as long as the lock is
// needed, and closing it lets go. The file is created if missing and its content is not touched.
int OsTryLockFile(std::string_view name, bool& busy)
{
    busy = false;
    const int fd = OpenNative(NativePath(name), O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0) return kInvalidHandle;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Tells a lock held elsewhere from other failures, which leave busy false.
        busy = errno == EWOULDBLOCK;
        ::close(fd);
        return kInvalidHandle;
    }
    return fd;
}

bool OsMakePrivateFolder(std::string_view name)
{
    std::string native = NativePath(name);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (!OsMakeDirs(native)) return false;
    struct stat info { };
    // lstat refuses a symbolic link in the folder's place, even one that leads to a folder. The
    // final slashes had to go first, since with them the link would be followed.
    if (::lstat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 07777) != 0700) (void)::chmod(native.c_str(), 0700);
    DIR* folder = ::opendir(native.c_str());
    if (folder == nullptr) return true;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string file = native + "/" + entry->d_name;
        struct stat fileInfo { };
        // Only regular files directly in the folder are changed; chmod would follow a link to a
        // file elsewhere.
        if (::lstat(file.c_str(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode)) continue;
        // Takes the rights of group and others and keeps the owner's: 0644 becomes 0600, and 0755
        // becomes 0700.
        if ((fileInfo.st_mode & 077) != 0) (void)::chmod(file.c_str(), fileInfo.st_mode & 07700);
    }
    ::closedir(folder);
    return true;
}

bool OsSyncFile(std::string_view name)
{
    // A descriptor for reading is enough, since fsync flushes the file's data whoever wrote it.
    const int fd = ::open(NativePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Without O_CREAT a missing file is a failure and is not made.
bool OsTruncateFile(std::string_view name)
{
    const int fd = OpenNative(NativePath(name), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, 0) == 0;
    return CloseChecked(fd) && ok;
}

// An existing target file is replaced in one step; a move to another file system fails.
bool OsRenameFile(std::string_view oldName, std::string_view newName)
{
    const std::string from = NativePath(oldName);
    const std::string to = NativePath(newName);
    if (from.empty() || to.empty()) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Removes the name only: a process that still has the file open goes on using it. A folder is
// refused.
bool OsDeleteFile(std::string_view name)
{
    const std::string native = NativePath(name);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

std::optional<std::int64_t> OsModificationTime(std::string_view name)
{
    struct stat info { };
    if (::stat(NativePath(name).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

namespace {

// Device and inode tell which file it is, size and change time whether it was altered. The change
// time is used because programs can set the modification time at will. It is in nanoseconds: 2 s
// and 5 ns give 2,000,000,005.
TFileStamp StampOf(const struct stat& info)
{
    return { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec };
}

} // namespace

std::optional<TFileStamp> OsFileStamp(std::string_view name)
{
    struct stat info { };
    if (::stat(NativePath(name).c_str(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

// Comparing this with OsFileStamp of the name shows whether the name still leads to the file that
// is open.
std::optional<TFileStamp> OsFileStampHandle(int handle)
{
    struct stat info { };
    if (handle < 0 || ::fstat(handle, &info) != 0) return std::nullopt;
    return StampOf(info);
}

// The offset in force at that moment, summer time included, positive east of Greenwich: 3600 for
// one hour ahead of UTC. A time that cannot be converted answers 0.
std::int64_t OsLocalOffsetSeconds(std::int64_t unixSeconds)
{
    const time_t when = static_cast<time_t>(unixSeconds);
    tm local {};
    if (::localtime_r(&when, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

bool OsCopyFile(std::string_view source, std::string_view target, TWriteMode mode)
{
    const std::string from = NativePath(source);
    const std::string to = NativePath(target);
    if (to.empty()) return false;
    const int in = OpenNative(from, O_RDONLY);
    if (in < 0) return false;
    struct stat sourceInfo { };
    if (::fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        ::close(in);
        return false;
    }
    // Copying a file onto itself must neither empty it nor chase its own growing end.
    struct stat targetInfo { };
    // Device and inode also match when the two names are spelled differently or are links to one
    // file.
    const bool same = ::stat(to.c_str(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev
        && targetInfo.st_ino == sourceInfo.st_ino;
    // This has to come before the target is opened, because O_TRUNC would empty the source.
    if (same && mode == TWriteMode::Replace) {
        ::close(in);
        return true;
    }
    if (!MakeFoldersOf(to)) {
        ::close(in);
        return false;
    }
    const int out = OpenNative(to, O_WRONLY | O_CREAT | (mode == TWriteMode::Append ? O_APPEND : O_TRUNC));
    if (out < 0) {
        ::close(in);
        return false;
    }
    // The length is fixed at the start: a file of 3000 bytes appended to itself gives 2048 and 952
    // more bytes, then the loop ends.
    std::uint64_t left = static_cast<std::uint64_t>(sourceInfo.st_size);
    char block[kCopyBlock];
    bool ok = true;
    while (ok && left > 0) {
        const std::size_t want = left < kCopyBlock ? static_cast<std::size_t>(left) : kCopyBlock;
        const std::size_t got = ReadUpTo(in, block, want);
        // A source that became shorter during the copy gives a short read, and the copy fails.
        ok = got == want && WriteAll(out, block, got);
        left -= got;
    }
    ::close(in);
    return CloseChecked(out) && ok;
}

bool OsDirExists(std::string_view name)
{
    std::string native = NativePath(name);
    if (native.empty()) return false;
    struct stat info { };
    return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OsMakeDirs(std::string_view name)
{
    std::string native = NativePath(name);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) return false;
    if (OsDirExists(native)) return true;
    // The search starts at 1 to pass over the root's slash. For "/a/b/c" the loop makes "/a" and
    // "/a/b", and the mkdir after it makes "/a/b/c".
    for (std::size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1)) {
        const std::string part = native.substr(0, slash);
        // EEXIST is no failure, as the part may have been there or been made by another process
        // meanwhile. It is also the answer when a file has that name, which the last OsDirExists
        // finds out.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(native.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return OsDirExists(native);
}

std::string OsCurrentDir()
{
    char buffer[4096];
    // Fails when the folder has been removed or its path does not fit in the buffer; the answer is
    // then empty.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
    return buffer;
}

// Moves the whole process: relative names given to the other calls are resolved from the new
// folder afterwards.
bool OsChangeDir(std::string_view name)
{
    const std::string native = NativePath(name);
    return !native.empty() && ::chdir(native.c_str()) == 0;
}

// Opens an existing file or, with create, makes it together with its folders. The position is left
// at the end, so a caller that reads from the start calls OsSeekStart first.
int OsOpenHandle(std::string_view name, bool create, bool readOnly)
{
    const std::string native = NativePath(name);
    if (native.empty()) return kInvalidHandle;
    const int access = readOnly ? O_RDONLY : O_RDWR;
    // The first try goes without O_CREAT, so folders are made only after it has failed.
    int fd = OpenNative(native, access);
    if (fd < 0 && create) {
        if (!MakeFoldersOf(native)) return kInvalidHandle;
        fd = OpenNative(native, access | O_CREAT);
    }
    if (fd < 0) return kInvalidHandle;
    if (!IsRegular(fd)) {
        ::close(fd);
        return kInvalidHandle;
    }
    ::lseek(fd, 0, SEEK_END);
    return fd;
}

bool OsCloseHandle(int handle) { return handle >= 0 && ::close(handle) == 0; }

bool OsTruncateHandle(int handle)
{
    // ftruncate does not move the position: without the seek, a write at the old position 500
    // would leave 500 zero bytes before it.
    return handle >= 0 && ::lseek(handle, 0, SEEK_SET) == 0 && ::ftruncate(handle, 0) == 0;
}

bool OsSeekStart(int handle) { return handle >= 0 && ::lseek(handle, 0, SEEK_SET) == 0; }

// lseek answers the new position, so here any value from 0 up is success, while OsSeekStart
// expects exactly 0.
bool OsSeekEnd(int handle) { return handle >= 0 && ::lseek(handle, 0, SEEK_END) >= 0; }

bool OsSeekHandle(int handle, std::uint64_t offset)
{
    // A larger offset would turn negative in the cast to off_t.
    if (handle < 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> OsPositionHandle(int handle)
{
    if (handle < 0) return std::nullopt;
    // A move by 0 from the current place only reads the position.
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return std::nullopt;
    return static_cast<std::uint64_t>(position);
}

// Finds the size by seeking, so the position is at the end afterwards. 0 stands for an empty file
// and for a failure alike.
std::uint64_t OsSizeHandle(int handle)
{
    if (handle < 0) return 0;
    const off_t end = ::lseek(handle, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// pread takes its own offset and leaves the handle's position alone. Reaching the end of the file
// before n bytes is a failure, with the part already read left in memory.
bool OsReadAt(int handle, std::uint64_t offset, void* memory, std::size_t n)
{
    if (handle < 0) return false;
    auto* bytes = static_cast<std::uint8_t*>(memory);
    while (n > 0) {
        const ssize_t got = ::pread(handle, bytes, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Like OsReadAt it does not move the position. Writing past the end makes the file longer, and a
// gap in between reads as zeros.
bool OsWriteAt(int handle, std::uint64_t offset, const void* memory, std::size_t n)
{
    if (handle < 0) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    while (n > 0) {
        const ssize_t put = ::pwrite(handle, bytes, n, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        offset += static_cast<std::uint64_t>(put);
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Cuts the file or lengthens it with zero bytes; the position stays where it was, even beyond a
// new end.
bool OsResizeHandle(int handle, std::uint64_t size)
{
    return handle >= 0 && ::ftruncate(handle, static_cast<off_t>(size)) == 0;
}

bool OsSyncHandle(int handle) { return handle >= 0 && ::fsync(handle) == 0; }

int OsCreateUniqueFile(std::string_view folder, std::string_view prefix, std::string& name)
{
    std::string pattern = NativePath(folder);
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    // mkostemp writes the name it chose over the six X's, so it needs a writable copy with a
    // closing zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The file is new for certain, as mkostemp does not open an existing one. It starts with
    // owner-only rights, which are then widened to 0644.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return kInvalidHandle;
    (void)::fchmod(fd, 0644);
    name.assign(buffer.data());
    return fd;
}

std::string ProgramFile()
{
    char buffer[4096];
    // readlink adds no closing zero, so the text is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ProgramFolder()
{
    if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
    const std::string file = ProgramFile();
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return "./";
    // The final slash is kept, so that a file name can be appended directly: "/opt/x/prog" gives
    // "/opt/x/".
    return file.substr(0, slash + 1);
}

// Adds the final slash that ProgramFolder's answers carry. An empty folder removes the override,
// and the executable's own folder counts again.
void SetProgramFolder(std::string_view folder)
{
    std::string native = NativePath(folder);
    if (!native.empty() && native.back() != '/') native += '/';
    ProgramFolderOverride() = native;
}
