#pragma once

#include "kernel/Hard.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TIniFile;

// Where a window stands, as the settings file keeps it (the window library converts its forms to
// and from this).
struct TWindowBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
};

// The platform class of this system (the name is the system's own; it runs on Linux). It places
// the folder "Param/" beside the program (the program folder), keeps the settings file
// "Param/Dorvan-Tool.INI" for its whole life and serves the settings operations from it (every
// write is in the file before the call returns), stores the tree's configuration file as block
// kind 2, turns a restart request into a kernel stop and keeps window positions. It has no clock
// and no wink indicator of its own.
class THard_Win : public THard {
public:
    static constexpr std::string_view kSettingsFileName = "Dorvan-Tool.INI";
    static constexpr std::string_view kConfigurationFileName = "Dorvan-Tool.QK2";
    // "[PLATFORM] RunPrograms=True" lets ShellOpenS start programs; off by default.
    static constexpr std::string_view kPlatformSection = "PLATFORM";
    static constexpr std::string_view kRunProgramsKey = "RunPrograms";
    // "[PLATFORM] SoftKind=1" makes the station a Brant station (the low byte of the kernel's SKIND, 9 by
    // default), read once at start before the tree is built.
    static constexpr std::string_view kSoftKindKey = "SoftKind";

    THard_Win();
    ~THard_Win() override;

    void Init() override;
    void Done() override;
    void Restart() override;
    [[nodiscard]] bool LoadBlock(std::uint16_t kind, TBuffer* buffer) override;
    [[nodiscard]] bool SaveBlock(std::uint16_t kind, TBuffer* buffer) override;
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) override;
    void WriteBool(std::string_view section, std::string_view key, bool value) override;
    std::int32_t ReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue) override;
    void WriteInt(std::string_view section, std::string_view key, std::int32_t value) override;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void ResetSectionCache() override;
    [[nodiscard]] bool NextKey(std::string_view section, std::string& line, std::size_t maxLength) override;
    [[nodiscard]] bool DeleteKey(std::string_view section, std::string_view key) override;

    // The configuration file: "<program folder>Param/Dorvan-Tool.QK2" unless the hardware folder
    // node names another.
    const std::string& ConfigurationFile() const { return m_configurationFile; }
    void SetConfigurationFile(std::string_view name) { m_configurationFile = name; }
    std::string SettingsFile() const;
    // Makes the settings file, empty and the owner's only, when it is missing (the program's start:
    // the operator finds the file to edit from the first start on).
    [[nodiscard]] bool EnsureSettingsFile();
    // The settings file itself; nullptr before Init and after Done.
    TIniFile* Settings() { return m_settings.get(); }

    [[nodiscard]] bool LoadBlockFile(TBuffer* buffer);
    // Replaces the configuration file as one step (temporary file, sync, rename, sync of the folder):
    // a failed save leaves the old file whole. Refused while an unreadable file could not be set aside.
    [[nodiscard]] bool SaveBlockFile(TBuffer* buffer);
    // Why the last load or save of the configuration file failed ("No space left on device", "not a
    // regular file"); empty after a success.
    const std::string& LastBlockError() const { return m_blockError; }
    // Whether the last load found no configuration file at all (a first start) and nothing was saved
    // since: the load's "Error Media" then says nothing about the media.
    [[nodiscard]] bool ConfigurationMissing() const { return m_configurationMissing; }
    // A configuration file that could not be read is never overwritten: it is renamed to
    // "<file>.damaged-<YYYYMMDD-HHMMSS>" (a number added when that name is taken). Answers the new name;
    // when the rename fails, the answer is empty and every later save is refused, so the file stays.
    std::string SetAsideConfiguration();
    [[nodiscard]] bool ConfigurationProtected() const { return m_configurationProtected; }

    // "left|top|width|height|visible" (visible 1 or 0); empty without a window.
    static std::string WindowPosText(const TWindowBounds* window);
    // Bounds from fields 1-4 of such a text, each clamped to -32768..32767; field 5 is not applied.
    static void ApplyWindowPos(TWindowBounds* window, std::string_view text);
    // Reads "WINDOW_POS"/key (the window's current text as default), applies it and answers its
    // visible field; false without settings file or window.
    [[nodiscard]] bool LoadWindowPos(TWindowBounds* window, std::string_view key);
    // Writes the window's text to "WINDOW_POS"/key, then an empty "QUITTER"/"PSW".
    void SaveWindowPos(const TWindowBounds* window, std::string_view key);

    // The monitor console's device "Windows": kind 0 gives its name, kind 1 answers every command
    // with " ? -> ..." after echoing it to the console through write.
    [[nodiscard]] static bool MonitorDevice(
        const std::function<void(std::string_view)>& write, int kind, std::size_t maxLength, std::string& text);

private:
    std::unique_ptr<TIniFile> m_settings;
    std::unique_ptr<std::deque<std::string>> m_keyCache;
    std::string m_configurationFile;
    std::string m_blockError;
    bool m_configurationMissing = false;
    bool m_configurationProtected = false;
};
