#pragma once

#include "kernel/K2Buffer.h"
#include "platform/os/PathMapper.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The operating control's file layer: the files it names the Windows way, reached only through the path
// mapper, and the serial-pipe mailboxes with which a serial or field-bus network of its tree talks to another
// program on the same machine.
//
// Where the control once wrote beside its library (its "module folder") it now writes under the user's data
// folder: the library may be read-only and shared by every user. The module folder is "c:\Qor\Corvane\" as
// the control names it, the Windows folder "c:\Windows"; the mapper places both under the user's data folder.
//
// A pipe is two mailbox files per port, one for each direction, each empty (free) or holding one message of
// at most 255 bytes. They live in a folder of the user's own (0700), never in a shared temporary folder where
// any local program could fill them. The rule between the two sides: write only into an empty file, empty a
// file after reading it.
namespace corvane {

constexpr std::size_t kPipeMessageMax = 255;

class TControlFiles {
public:
    static constexpr std::string_view kModuleFolder = "c:\\Qor\\Corvane\\";
    static constexpr std::string_view kWindowsFolder = "c:\\Windows";

    explicit TControlFiles(TPathMapper mapper)
        : m_mapper(std::move(mapper))
    { }

    // The native path of a Windows name; nothing when the mapper refuses it.
    [[nodiscard]] std::optional<std::string> Map(std::string_view windowsName) const
    {
        return m_mapper.Map(windowsName);
    }

    // Opens read-only or read-write; with create, makes the missing folders and the file. -1 when refused or
    // failed. The position is at the end of the file.
    [[nodiscard]] int FileOpen(std::string_view name, bool create, bool readOnly) const;
    [[nodiscard]] bool FileCanOpen(std::string_view name) const;

    // Operations on an open handle (-1: no file). Reads and writes are true only when exactly count bytes
    // moved, after which the position is past them; offset -1 is the current position.
    static constexpr std::int64_t kCurrentPosition = -1;
    static void FileClose(int handle);
    // The size in bytes (0 for -1); the position moves to the end.
    [[nodiscard]] static std::uint64_t FileSize(int handle);
    // Cuts the file at 0, the position at 0.
    [[nodiscard]] static bool FileTruncate(int handle);
    [[nodiscard]] static bool FileSeek(int handle, std::int64_t offset);
    [[nodiscard]] static bool FileSeekStart(int handle);
    [[nodiscard]] static bool FileSeekEnd(int handle);
    [[nodiscard]] static bool FileRead(int handle, void* memory, std::size_t count, std::int64_t offset);
    [[nodiscard]] static bool FileWrite(int handle, const void* memory, std::size_t count, std::int64_t offset);
    // Up to 255 bytes read at the position, which moves past them; false when nothing was read.
    [[nodiscard]] static bool FileReadText(int handle, std::string& text);
    // The text's characters (at most 255) at the position.
    [[nodiscard]] static bool FileWriteText(int handle, std::string_view text);
    [[nodiscard]] bool FileDelete(std::string_view name) const;
    // The whole buffer into the file (emptied first unless append); an empty buffer writes nothing and succeeds.
    [[nodiscard]] bool FileWriteBuffer(std::string_view name, const TBuffer& buffer, bool append) const;
    // The whole file into the buffer (emptied first); false when it cannot be opened, is larger than maxBytes or
    // is read short.
    [[nodiscard]] bool FileReadBuffer(
        std::string_view name, TBuffer& buffer, std::uint64_t maxBytes = kFileReadMax) const;

    // The log file, the module folder's "K1Log.Txt": deleted at the platform's start, one line per log call
    // (the date in style 2, a TAB, the text, CR LF).
    [[nodiscard]] bool LogDelete() const;
    [[nodiscard]] bool LogAppend(std::string_view dateText, std::string_view text) const;

    // The Windows name of port n's mailbox (1 to 99; empty for any other port): the Windows folder's
    // "TEMP\PIPEnnTX.Txt" for what this side sends, "...RX.Txt" for what it receives.
    [[nodiscard]] static std::string PipeFileName(int port, bool transmit);
    // Makes the private folder and both files when missing; false when the port or folder is refused.
    [[nodiscard]] bool PipeCreate(int port) const;
    // Deletes both files; the result of the receive file's deletion.
    [[nodiscard]] bool PipeDelete(int port) const;
    // Writes the message (at most 255 bytes) only into an empty transmit file; false when the file is
    // missing or the other side has not taken the last message yet.
    [[nodiscard]] bool PipeSend(int port, std::string_view message) const;
    // The message of the receive file, its first 255 bytes, and the file emptied; false when it is missing
    // or empty.
    [[nodiscard]] bool PipeReceive(int port, std::string& message) const;

    static constexpr std::uint64_t kFileReadMax = 64ULL * 1024 * 1024;

private:
    TPathMapper m_mapper;
};

} // namespace corvane
