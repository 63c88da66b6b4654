#pragma once

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the kernel offers every other part: the kernel configuration record (the hard header that
// describes the station and carries the identity words of containers), kernel start, reset and
// the per-tick pump, the identity and URL texts, file operations on the system's file names, and
// the shell helpers (open a document, the program's own path).
//
// File names may use "\" or "/" between folders. Every file operation opens, acts and closes
// within the call and reports failure by its result (false, a size of 0, a handle of -1); errors
// of the operating system never escape. One thread; nothing locks.

// The kernel configuration record: 52 bytes, numbers least significant byte first.
struct TKernelConfig {
    std::uint16_t recordSize = 52;
    std::uint16_t reserved1 = 0xFFFF;
    std::uint32_t ramStart = 0;
    std::uint32_t ramSize = 0x10000000;
    std::uint32_t flashStart = 0;
    std::uint32_t flashSectorCount = 512;
    std::uint32_t flashSectorSize = 0x20000;
    std::uint32_t ID = 0; // unit identifier
    std::uint32_t HKIND = 0; // hardware kind
    std::uint32_t HINDICE = 0; // hardware index: identity word 1 of containers
    std::uint32_t SKIND = 0; // software kind: identity word 2 of containers
    std::uint32_t reserved2 = 0;
    // A locally administered prefix (no maker owns it) followed by FF FF FF.
    std::array<std::uint8_t, 6> macAddress = { 0x02, 0x44, 0x56, 0xFF, 0xFF, 0xFF };
    std::uint16_t validityMarker = 0xA55A;
};
constexpr std::size_t kKernelConfigSize = 52;
constexpr std::uint32_t kSoftwareKindDorvanTool = 9;
// The station's software kind is the low byte of SKIND (1 a Brant station, 3, 6, 7, 10 and 13 stations with a
// field bus master, 9 this program on its own). An installer sets it in the settings file: the text is a
// decimal number 0-255, which replaces the low byte; any other text changes nothing and answers false.
[[nodiscard]] bool KernelSetSoftKind(std::string_view text);
std::uint8_t KernelSoftKind();

// The kernel's record (filled by KernelInit).
TKernelConfig& KernelConfig();
std::array<std::uint8_t, kKernelConfigSize> KernelConfigBytes(const TKernelConfig& config);

// Start and pump.
// The default record with SKIND 9, and the built-in resource store. First at every kernel start.
void KernelInit();
// Called when the platform layer is created: the time base restarts, identity and URL emptied.
void KernelReset();
// The running flag: set once the tree has been started, cleared by the platform's restart.
void KernelStart();
void KernelStop();
[[nodiscard]] bool KernelRunning();
// Once per main-loop tick, before the scheduler pass: reads the clock, runs the platform layer's
// tick, and answers the running flag as it was before that tick.
[[nodiscard]] bool KernelPump();
// Called by long loops at every step; nothing to do on this platform.
inline void KernelYield() { }

std::string ProductBuildText(); // "Dorvan-Tool v4.3.0 03/08/2011"
std::string PlatformVersionText(); // "Version Linux"

// The identity and URL texts of the system node (at most 63 characters each).
const std::string& KernelIdentityText();
void SetKernelIdentityText(std::string_view text);
const std::string& KernelUrlText();
void SetKernelUrlText(std::string_view text);

// File operations.
[[nodiscard]] bool FileRenameS(std::string_view oldName, std::string_view newName);
std::uint64_t FileSizeS(std::string_view name);
[[nodiscard]] bool FileCanOpenS(std::string_view name);
[[nodiscard]] bool FileReadS(std::string_view name, void* memory, std::size_t n);
[[nodiscard]] bool FileWriteS(std::string_view name, const void* memory, std::size_t n, TFileMode mode);
[[nodiscard]] bool FileTruncateS(std::string_view name);
[[nodiscard]] bool FileDeleteS(std::string_view name);
// Last modification as the kernel time of the file's local date and time; 0 when missing.
TKernelTime FileDateS(std::string_view name);
[[nodiscard]] bool FileCopyS(std::string_view source, std::string_view target, TFileMode mode);
// Creates file and folder when missing.
[[nodiscard]] bool FileWriteDataS(std::string_view name, const void* memory, std::size_t n, TFileMode mode);
[[nodiscard]] bool FileWriteStrS(std::string_view name, std::string_view text, TFileMode mode);
[[nodiscard]] bool FileWriteBufferS(std::string_view name, const TBuffer* buffer, TFileMode mode);
// Empties the buffer and reads the whole file into it.
[[nodiscard]] bool FileReadBufferS(std::string_view name, TBuffer* buffer);

int FileOpenHandle(std::string_view name, bool create, bool readOnly);
[[nodiscard]] bool FileCloseHandle(int handle);
[[nodiscard]] bool FileTruncateHandle(int handle);
[[nodiscard]] bool FileSeekStart(int handle);
[[nodiscard]] bool FileSeekEnd(int handle);
std::uint64_t FileSizeHandle(int handle);

// Folder part (with its final separator) and name part of a file name.
std::string ExtractFilePathS(std::string_view name);
std::string ExtractFileNameS(std::string_view name);
[[nodiscard]] bool DirExistsS(std::string_view folder);
[[nodiscard]] bool MakeDirsS(std::string_view folder);
std::string GetCurrentDirS();
// Changes the current folder and gives the previous one; a name of 255 characters or more is
// refused.
[[nodiscard]] bool ChangeDirS(std::string_view folder, std::string& previous);

// Shell.
enum class TShowMode : std::uint8_t {
    Normal,
    Hidden,
};
// Opens a document, a folder or an address with the desktop's program (xdg-open). A browser
// program named with an address as parameters ("IEXPLORE.EXE" and an address) opens the address.
// Starting any other program with parameters is refused unless ShellAllowPrograms(true) was
// called from a setting: pages and scripts must not be able to run programs. Nothing goes through
// a shell. True when the opener or program started.
[[nodiscard]] bool ShellOpenS(
    std::string_view file, std::string_view parameters, std::string_view folder, TShowMode show);
void ShellAllowPrograms(bool allow);
std::string ModuleFileNameS();
// The program folder, ending with "/".
std::string ProgramDirS();
