/*
 * Implements the platform layer on top of an INI file for settings and one separate file for the
 * saved object tree. Init fixes the folder first, since both file names derive from it, then opens
 * the settings and reads two start options from them. The typed settings calls all convert to and
 * from text and pass through ReadString and WriteString. Loads and saves of the tree file leave
 * their outcome in the last block status, the error text and the missing flag, which callers read
 * afterwards.
 */
#include "kernel/Hard_Win.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Tool.h"
#include "platform/ini/IniFile.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::string_view kWindowSection = "WINDOW_POS";

} // namespace

THard_Win::THard_Win() = default;

THard_Win::~THard_Win() { Done(); }

void THard_Win::Init()
{
    // Must come first: the parameter folder, the settings file name and the configuration file
    // name below are all built from it.
    SetFolders(::ProgramFolder());
    // The settings and the saved tree hold passwords and keys: the folder and its files are the
    // owner's only, also when an earlier version made them readable by others.
    // A folder that cannot be made shows when its files are written, each with its own error.
    (void)OsMakePrivateFolder(ParameterFolder());
    // The settings object has to exist before the two reads below, because without it ReadString
    // answers only the default.
    m_settings = std::make_unique<TIniFile>(SettingsFile());
    m_configurationFile = StrCut(ParameterFolder() + std::string(kConfigurationFileName), kFolderMax);
    // Starting programs (other than opening documents and addresses) is off unless the
    // administrator of the machine turns it on in the settings file.
    ShellAllowPrograms(ReadBool(kPlatformSection, kRunProgramsKey, false));
    // The station's software kind decides what the tree is made of (the field bus network of the hardware
    // folder, the peer site of a Brant station): it is in the kernel's record before the tree is built.
    if (const std::string kind = ReadString(kPlatformSection, kSoftKindKey, "");
        !kind.empty() && !KernelSetSoftKind(kind))
        std::fprintf(stderr,
            "Dorvan-Tool: the settings file's [%.*s] %.*s=%s is not a number 0-255: the software kind stays %u.\n",
            static_cast<int>(kPlatformSection.size()), kPlatformSection.data(), static_cast<int>(kSoftKindKey.size()),
            kSoftKindKey.data(), kind.c_str(), static_cast<unsigned>(KernelSoftKind()));
}

// Runs from the destructor too, so it may be called twice; resetting an empty pointer does
// nothing.
void THard_Win::Done()
{
    m_settings.reset();
    m_keyCache.reset();
}

bool THard_Win::EnsureSettingsFile()
{
    // Whatever already stands at the path, of any kind, counts as present and is left untouched.
    if (OsFileKind(SettingsFile()) != TFileKind::Missing) return true;
    return OsReplaceFile(SettingsFile(), "", 0, TFlush::ToDisk, TFileAccess::Private);
}

std::string THard_Win::SettingsFile() const { return ParameterFolder() + std::string(kSettingsFileName); }

void THard_Win::Restart() { KernelStop(); }

bool THard_Win::LoadBlock(std::uint16_t kind, TBuffer* buffer)
{
    if (kind != kBlockConfiguration) return false;
    return LoadBlockFile(buffer);
}

bool THard_Win::SaveBlock(std::uint16_t kind, TBuffer* buffer)
{
    if (kind != kBlockConfiguration) return false;
    return SaveBlockFile(buffer);
}

bool THard_Win::LoadBlockFile(TBuffer* buffer)
{
    m_blockError.clear();
    // Reset at each load, so the flag and the error text describe this attempt only.
    m_configurationMissing = false;
    std::string bytes;
    if (buffer == nullptr) {
        m_blockError = "no buffer";
    } else if (OsFileKind(m_configurationFile) == TFileKind::Missing) {
        m_configurationMissing = true;
        m_blockError = "no such file";
    } else if (!OsReadFile(m_configurationFile, bytes, kMaxBlockSize - 1)) {
        m_blockError = OsLastError();
    } else {
        buffer->Clear();
        buffer->AddStr(bytes);
        // Back to the start, so the caller reads the tree from its first byte.
        buffer->Seek(0);
        SetLastBlock(TStatus::Ok, static_cast<std::uint32_t>(buffer->Size()));
        return true;
    }
    // A failed load leaves the buffer empty, so earlier content cannot be mistaken for the file's.
    if (buffer != nullptr) buffer->Clear();
    SetLastBlock(TStatus::ErrorMedia, 0);
    return false;
}

bool THard_Win::SaveBlockFile(TBuffer* buffer)
{
    SetLastBlockStatus(TStatus::Ok);
    m_blockError.clear();
    m_configurationMissing = false;
    // Without a buffer nothing is written, yet the answer is true and the status Ok; the last
    // block size keeps its earlier value.
    if (buffer == nullptr) return true;
    // The flag is set when SetAsideConfiguration could not rename the file, and nothing in this
    // class clears it, so the refusal lasts as long as the layer.
    if (m_configurationProtected) {
        m_blockError = "the unreadable file in its place could not be set aside and is kept";
        SetLastBlock(TStatus::ErrorMedia, 0);
        return false;
    }
    if (!OsReplaceFile(m_configurationFile, buffer->Data(), buffer->Size(), TFlush::ToDisk, TFileAccess::Private)) {
        m_blockError = OsLastError();
        SetLastBlock(TStatus::ErrorMedia, 0);
        return false;
    }
    SetLastBlock(TStatus::Ok, static_cast<std::uint32_t>(buffer->Size()));
    return true;
}

std::string THard_Win::SetAsideConfiguration()
{
    // A date that sorts: the newest set-aside file comes last in a listing.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // Stays in the name when the local time cannot be worked out, so the file is still moved
    // aside.
    char date[32] = "unknown-date";
    if (::localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    std::string moved = OsMoveAside(m_configurationFile, std::string(".damaged-") + date);
    if (moved.empty()) m_configurationProtected = true;
    return moved;
}

std::string THard_Win::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue)
{
    if (!m_settings) return StrCut(defaultValue);
    return StrCut(m_settings->ReadString(section, key, defaultValue));
}

void THard_Win::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // The platform's settings writes answer nothing: a key or section the file refuses stays unwritten.
    if (m_settings) (void)m_settings->WriteString(section, key, value);
}

bool THard_Win::ReadBool(std::string_view section, std::string_view key, bool defaultValue)
{
    // The default is turned into text and parsed like a stored value. Text that is not a
    // recognised boolean is read as a number, and any value other than zero counts as true.
    const std::string text = ReadString(section, key, BoolToStr(defaultValue));
    bool value = false;
    if (StrParseBool(text, value)) return value;
    return StrToFloatS(text) != 0.0;
}

void THard_Win::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, BoolToStr(value));
}

std::int32_t THard_Win::ReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue)
{
    return StrToIntS(ReadString(section, key, IntToStrS(defaultValue)));
}

void THard_Win::WriteInt(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, IntToStrS(value));
}

void THard_Win::ResetSectionCache()
{
    if (!m_keyCache) m_keyCache = std::make_unique<std::deque<std::string>>();
    m_keyCache->clear();
}

// Walks a section one key per call, with the remaining keys held in m_keyCache between calls. Call
// ResetSectionCache before each new walk: while the cache is filled, the section argument is
// ignored.
bool THard_Win::NextKey(std::string_view section, std::string& line, std::size_t maxLength)
{
    if (!m_keyCache) ResetSectionCache();
    std::deque<std::string>& cache = *m_keyCache;
    if (cache.empty()) {
        if (m_settings)
            for (std::string& key : m_settings->ReadSection(section)) cache.push_back(std::move(key));
        // The section name goes in last and marks the end. For keys A and B the cache is A, B,
        // name: two calls answer a line each, and the third finds only the name and answers false,
        // as do later calls until the cache is reset.
        cache.emplace_back(section);
    }
    if (cache.size() <= 1) return false;
    const std::string key = cache.front();
    // Values are fetched at each step, not when the walk begins, so a change made during the walk
    // shows in the lines still to come.
    const std::string value = m_settings ? m_settings->ReadString(cache.back(), key, "") : std::string();
    line = StrCut(StrCut(key + "=" + value), maxLength);
    cache.pop_front();
    return true;
}

bool THard_Win::DeleteKey(std::string_view section, std::string_view key)
{
    return m_settings && m_settings->DeleteKey(section, key);
}

std::string THard_Win::WindowPosText(const TWindowBounds* window)
{
    if (window == nullptr) return {};
    return IntToStrS(window->left) + "|" + IntToStrS(window->top) + "|" + IntToStrS(window->width) + "|"
        + IntToStrS(window->height) + "|" + (window->visible ? "1" : "0");
}

void THard_Win::ApplyWindowPos(TWindowBounds* window, std::string_view text)
{
    if (window == nullptr) return;
    window->left = StrFieldInt(text, 1, -32768, 32767);
    window->top = StrFieldInt(text, 2, -32768, 32767);
    window->width = StrFieldInt(text, 3, -32768, 32767);
    window->height = StrFieldInt(text, 4, -32768, 32767);
}

bool THard_Win::LoadWindowPos(TWindowBounds* window, std::string_view key)
{
    if (!m_settings || window == nullptr) return false;
    // With the current bounds as default, a key not yet stored leaves the window where it is,
    // apart from the clamping.
    const std::string text = ReadString(kWindowSection, key, WindowPosText(window));
    ApplyWindowPos(window, text);
    // False may also mean a window stored as hidden, so it does not by itself signal a failed
    // load.
    return StrFieldBool(text, 5);
}

void THard_Win::SaveWindowPos(const TWindowBounds* window, std::string_view key)
{
    if (!m_settings || window == nullptr) return;
    WriteString(kWindowSection, key, WindowPosText(window));
    WriteString("QUITTER", "PSW", "");
}

bool THard_Win::MonitorDevice(
    const std::function<void(std::string_view)>& write, int kind, std::size_t maxLength, std::string& text)
{
    switch (kind) {
    case 0:
        text = StrCut("Windows", maxLength);
        return true;
    case 1:
        // For kind 1, text carries the command in and the answer out, so the echo has to come
        // before text is overwritten. The answer is filled in even though the result is false.
        if (write) write("\r\n Windows > " + text + " ");
        text = StrCut(" ? -> ...", maxLength);
        return false;
    default:
        return false;
    }
}
