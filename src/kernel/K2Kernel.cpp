/*
 * Holds the kernel's state and gives the rest of the program its file and shell functions, mostly
 * as thin calls to the Os layer. The configuration record, the running flag, the identity and URL
 * texts and the permission to start programs all sit in the kernel part of the context. KernelInit
 * fills the record and sets the store, and KernelPump then drives the clock and the platform layer
 * tick by tick. File functions turn a missing result of the Os layer into 0 or false, so callers
 * need no error handling beyond the return value.
 */
#include "kernel/K2Kernel.h"

#include "kernel/BDRess.h"
#include "kernel/Hard.h"
#include "kernel/K2Context.h"
#include "kernel/K2Memory.h"
#include "kernel/K2Tool.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/Spawn.h"

#include <vector>

namespace {

constexpr std::size_t kKernelTextMax = 63;

TKernelState& Kernel() { return KernelContext().kernel; }

// Shifting the value out byte by byte gives the same order on every machine: 0xA55A is stored as
// 5A A5.
void PutLe16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// ShellOpenS passes an address on as written and sends other targets through NativePath.
bool IsAddress(std::string_view target) { return target.find("://") != std::string_view::npos; }

// Words of a parameter text: blanks separate them, double quotes group blanks into one word.
std::vector<std::string> SplitParameters(std::string_view parameters)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            // A quote is not stored but does begin a word, so "" yields an empty word. The text -f
            // "a b" c yields three words: -f, a b and c.
            inWord = true;
        } else if (c == ' ' && !quoted) {
            // Only a begun word is stored, so several blanks in a row add no empty words.
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it and is stored here, as is one whose quote was never
    // closed.
    if (inWord) words.push_back(word);
    return words;
}

std::size_t LastSeparator(std::string_view name) { return name.find_last_of("\\/"); }

} // namespace

TKernelConfig& KernelConfig() { return Kernel().config; }

// Each field is written at a fixed offset instead of copying the struct, so neither padding nor
// the machine's byte order reaches the record. The last field starts at 50 and takes 2 bytes,
// which fills the 52.
std::array<std::uint8_t, kKernelConfigSize> KernelConfigBytes(const TKernelConfig& c)
{
    std::array<std::uint8_t, kKernelConfigSize> bytes {};
    std::uint8_t* p = bytes.data();
    PutLe16(p + 0, c.recordSize);
    PutLe16(p + 2, c.reserved1);
    PutLe32(p + 4, c.ramStart);
    PutLe32(p + 8, c.ramSize);
    PutLe32(p + 12, c.flashStart);
    PutLe32(p + 16, c.flashSectorCount);
    PutLe32(p + 20, c.flashSectorSize);
    PutLe32(p + 24, c.ID);
    PutLe32(p + 28, c.HKIND);
    PutLe32(p + 32, c.HINDICE);
    PutLe32(p + 36, c.SKIND);
    PutLe32(p + 40, c.reserved2);
    for (std::size_t i = 0; i < 6; ++i) p[44 + i] = c.macAddress[i];
    PutLe16(p + 50, c.validityMarker);
    return bytes;
}

void KernelInit()
{
    TKernelState& k = Kernel();
    // The whole record is replaced, so a software kind set earlier is lost; KernelSetSoftKind has
    // to come after this call.
    k.config = TKernelConfig {};
    k.config.SKIND = kSoftwareKindDorvanTool;
    StoreSetDescriptor(StoreBuiltIn());
}

bool KernelSetSoftKind(std::string_view text)
{
    // Three digits at most keep the sum at 999 or below, so it cannot overflow before the range
    // check. Leading zeros are accepted: "007" is 7.
    if (text.empty() || text.size() > 3) return false;
    std::uint32_t kind = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        kind = kind * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (kind > 0xFF) return false;
    TKernelConfig& config = Kernel().config;
    // The upper three bytes stay as they are: 0x00000109 with the text "13" becomes 0x0000010D.
    config.SKIND = (config.SKIND & 0xFFFFFF00u) | kind;
    return true;
}

std::uint8_t KernelSoftKind() { return static_cast<std::uint8_t>(Kernel().config.SKIND); }

// The configuration record and the running flag are left alone.
void KernelReset()
{
    ClockInit();
    Kernel().identity.clear();
    Kernel().url.clear();
}

void KernelStart() { Kernel().running = true; }
void KernelStop() { Kernel().running = false; }
bool KernelRunning() { return Kernel().running; }

bool KernelPump()
{
    ClockPump();
    // Read before Tick, so a KernelStop made during the tick still lets this pass finish as
    // running and shows in the next answer.
    const bool running = Kernel().running;
    if (THard* hard = HardPlatform()) hard->Tick();
    return running;
}

std::string ProductBuildText() { return "Dorvan-Tool v4.3.0 03/08/2011"; }
std::string PlatformVersionText() { return "Version Linux"; }

const std::string& KernelIdentityText() { return Kernel().identity; }
void SetKernelIdentityText(std::string_view text) { Kernel().identity = StrCut(text, kKernelTextMax); }
const std::string& KernelUrlText() { return Kernel().url; }
void SetKernelUrlText(std::string_view text) { Kernel().url = StrCut(text, kKernelTextMax); }

// ---------------------------------------------------------------- files

bool FileRenameS(std::string_view oldName, std::string_view newName) { return OsRenameFile(oldName, newName); }

// A missing file and an empty one both give 0; FileReadBufferS asks OsFileSize itself to tell them
// apart.
std::uint64_t FileSizeS(std::string_view name) { return OsFileSize(name).value_or(0); }

bool FileCanOpenS(std::string_view name) { return OsCanOpen(name); }

bool FileReadS(std::string_view name, void* memory, std::size_t n) { return OsReadPrefix(name, memory, n); }

// Folders are not created here, unlike in FileWriteDataS.
bool FileWriteS(std::string_view name, const void* memory, std::size_t n, TFileMode mode)
{
    return OsWriteFile(
        name, memory, n, mode == TFileMode::Append ? TWriteMode::Append : TWriteMode::Replace, TMakeFolders::No);
}

bool FileTruncateS(std::string_view name) { return OsTruncateFile(name); }

bool FileDeleteS(std::string_view name) { return OsDeleteFile(name); }

TKernelTime FileDateS(std::string_view name)
{
    const auto modified = OsModificationTime(name);
    if (!modified) return 0;
    // The offset is taken for the moment of the change, not for now, so a summer file keeps its
    // summer hour in winter. A file changed 10 seconds after the 2000 base with an offset of 3600
    // gives 3610.
    const std::int64_t local = *modified + OsLocalOffsetSeconds(*modified) - kUnixSecondsAt2000;
    // Times beyond 32 bits stop at the nearest limit instead of wrapping round to a wrong date.
    if (local < INT32_MIN) return INT32_MIN;
    if (local > INT32_MAX) return INT32_MAX;
    return static_cast<TKernelTime>(local);
}

bool FileCopyS(std::string_view source, std::string_view target, TFileMode mode)
{
    return OsCopyFile(source, target, mode == TFileMode::Append ? TWriteMode::Append : TWriteMode::Replace);
}

bool FileWriteDataS(std::string_view name, const void* memory, std::size_t n, TFileMode mode)
{
    return OsWriteFile(
        name, memory, n, mode == TFileMode::Append ? TWriteMode::Append : TWriteMode::Replace, TMakeFolders::Yes);
}

bool FileWriteStrS(std::string_view name, std::string_view text, TFileMode mode)
{
    // An empty text is refused before the file is touched, so Replace mode does not empty an
    // existing file this way.
    if (text.empty()) return false;
    return FileWriteDataS(name, text.data(), text.size(), mode);
}

bool FileWriteBufferS(std::string_view name, const TBuffer* buffer, TFileMode mode)
{
    // No buffer means nothing to write, which counts as success and leaves the file untouched.
    if (buffer == nullptr) return true;
    return FileWriteDataS(name, buffer->Data(), buffer->Size(), mode);
}

bool FileReadBufferS(std::string_view name, TBuffer* buffer)
{
    if (buffer == nullptr) return false;
    // Emptied before the file is looked at, so a missing or too large file does not leave the old
    // content behind.
    buffer->Clear();
    const auto size = OsFileSize(name);
    // The limit is checked on the 64-bit size, before it is narrowed to size_t.
    if (!size || *size >= kMaxBlockSize) return false;
    const auto n = static_cast<std::size_t>(*size);
    // The file's size decides how much memory this takes: a file too large for it is refused, not fatal.
    if (!buffer->TrySetSize(n, TFit::Exact)) return false;
    if (n == 0) return true;
    // The buffer already has its full size here, so a failed read must empty it again or its
    // unread bytes would pass for content.
    if (!OsReadPrefix(name, buffer->Data(), n)) {
        buffer->Clear();
        return false;
    }
    return true;
}

int FileOpenHandle(std::string_view name, bool create, bool readOnly) { return OsOpenHandle(name, create, readOnly); }
bool FileCloseHandle(int handle) { return OsCloseHandle(handle); }
bool FileTruncateHandle(int handle) { return OsTruncateHandle(handle); }
bool FileSeekStart(int handle) { return OsSeekStart(handle); }
bool FileSeekEnd(int handle) { return OsSeekEnd(handle); }
std::uint64_t FileSizeHandle(int handle) { return OsSizeHandle(handle); }

std::string ExtractFilePathS(std::string_view name)
{
    const std::size_t at = LastSeparator(name);
    // The separator stays with the folder, so path and name joined give the input back:
    // "a\b/c.txt" splits into "a\b/" and "c.txt". Without a separator the path is empty and the
    // name is the whole input.
    return at == std::string_view::npos ? std::string() : std::string(name.substr(0, at + 1));
}

std::string ExtractFileNameS(std::string_view name)
{
    const std::size_t at = LastSeparator(name);
    return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

bool DirExistsS(std::string_view folder) { return OsDirExists(folder); }
bool MakeDirsS(std::string_view folder) { return OsMakeDirs(folder); }
std::string GetCurrentDirS() { return OsCurrentDir(); }

bool ChangeDirS(std::string_view folder, std::string& previous)
{
    // Set before the length check, so the caller has the current folder even when the change is
    // refused.
    previous = OsCurrentDir();
    if (folder.size() >= kShortStringMax) return false;
    return OsChangeDir(folder);
}

// ---------------------------------------------------------------- shell

void ShellAllowPrograms(bool allow) { Kernel().allowPrograms = allow; }

bool ShellOpenS(std::string_view file, std::string_view parameters, std::string_view folder, TShowMode /*show*/)
{
    if (file.empty()) return false;
    const std::string target = IsAddress(file) ? std::string(file) : NativePath(file);
    // Without parameters the target goes to the document opener, and allowPrograms is not asked.
    if (parameters.empty()) return OsOpenDocument(target) > 0;
    // Only the name part is compared, so a browser given with its full folder path is recognised
    // too.
    const std::string program = ExtractFileNameS(file);
    // The browser on an address of the program's own, which may carry a one-time login link: the
    // opener's complaints would repeat it into the program's output.
    if (SameIgnoringCase(program, "IEXPLORE.EXE") || SameIgnoringCase(program, "IEXPLORE"))
        return OsOpenDocument(parameters, true) > 0;
    // Tested after both opener cases, so the setting governs only the direct start of a program.
    if (!Kernel().allowPrograms) return false;
    std::vector<std::string> argv { target };
    // Each word becomes an argument of its own, after the program in first place; only blanks and
    // double quotes have a meaning in the parameter text.
    for (std::string& word : SplitParameters(parameters)) argv.push_back(std::move(word));
    return OsSpawn(argv, NativePath(folder)) > 0;
}

std::string ModuleFileNameS() { return ProgramFile(); }

std::string ProgramDirS() { return ProgramFolder(); }
