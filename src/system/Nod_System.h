#pragma once

// The system node ":System" and its run-time children: the station's identity and settings as
// properties, the figures of the running program ("Exec", "Memory", "Structure"), the clock ("Clock")
// and the station-wide preferences ("Pref"); its pages restart the kernel, save, export and import the
// configuration and set the clock and the language.
//
// These classes live in the shell library because the system node gathers nodes of every layer below
// it (the users and sessions folders of the web library, the configuration node, the hardware folder
// with its networks): the tree library cannot see them.
//
// Safety: restarting, importing a configuration and erasing need a user of level 4 and a POST from the
// page's own form (a link or a reload does nothing). An imported file replaces the configuration only
// when it is a whole, undamaged container of this program's version for this platform: anything else is
// refused with a message and the saved configuration stays as it was. The mailbox password is never
// shown by a page (it reads masked while a page is written; the configuration save reads the value).
// The cycle figures are 16-bit counters: a write that they cannot hold is refused, not wrapped.
//
// The memory figures are the kernel allocator's own counters, refreshed once a second by the platform
// layer; the machine's clock is never set by the program (the platform layer refuses, so a clock
// write changes nothing but the answer).

#include "kernel/K2Time.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <memory>
#include <string>

class TBuffer;

// Property IDs of the system node.
namespace TSystemProp {
inline constexpr std::int32_t Id = 1;
inline constexpr std::int32_t Identity = 4;
inline constexpr std::int32_t URL = 5;
inline constexpr std::int32_t Mail = 6;
inline constexpr std::int32_t MailPSWD = 7;
inline constexpr std::int32_t Language = 8;
inline constexpr std::int32_t AutoLanguage = 9;
inline constexpr std::int32_t Wink = 10;
inline constexpr std::int32_t HelpLink = 11;
inline constexpr std::int32_t Hard = 12;
inline constexpr std::int32_t Exec = 13;
inline constexpr std::int32_t Memory = 14;
inline constexpr std::int32_t Structure = 15;
inline constexpr std::int32_t Clock = 16;
inline constexpr std::int32_t User = 17;
inline constexpr std::int32_t Pref = 18;
inline constexpr std::int32_t Session = 19;
inline constexpr std::int32_t Config = 20;
} // namespace TSystemProp

// The result of the last configuration import.
enum class TImportResult : std::uint8_t {
    None = 0, // nothing imported, or accepted
    Incompatible = 2, // damaged, not a container, another body kind or platform
    LaterVersion = 3, // written by a later version: refused
};

// The "ValConf" actions of the system and configuration pages.
namespace TValConf {
inline constexpr int EraseJournal = 15;
inline constexpr int Restart = 26; // on the configuration page: apply the preferences
inline constexpr int ClearPreferences = 27;
inline constexpr int RebuildProcess = 28;
} // namespace TValConf

// Post buttons of the maintenance page.
namespace TSystemButton {
inline constexpr int Save = 25;
inline constexpr int Export = 29;
} // namespace TSystemButton

// A procedure property that only a user of the given level may trigger (restart).
class TNodPropRestart : public TNodPropProcedure {
public:
    DORVAN_NOD_CLASS(TNodPropRestart);
    std::uint8_t WriteLevel() const override { return 4; }
};

class TNodHardSystem : public TNodProperty {
public:
    DORVAN_NOD_CLASS(TNodHardSystem);
    [[nodiscard]] bool GetValue(QodValue& value) override;
};

// Property IDs of the running program's figures.
namespace TExecProp {
inline constexpr std::int32_t Reset = 1;
inline constexpr std::int32_t Start = 2;
inline constexpr std::int32_t Object = 3;
inline constexpr std::int32_t Task = 4;
inline constexpr std::int32_t LoopMin = 5;
inline constexpr std::int32_t LoopAverage = 6;
inline constexpr std::int32_t LoopMax = 7;
inline constexpr std::int32_t Debug = 8;
} // namespace TExecProp

class TNodSystemExec : public TNodProperty {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSystemExec);
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    std::string StartText() const;
    std::int32_t ObjectCount() const;
    std::int32_t TaskCount() const;
    [[nodiscard]] bool ReadCycle(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteCycle(std::int32_t id, const QodValue& value);
    std::string DebugText() const;
    void WriteDebug(std::int32_t id, const QodValue& value);
};

// Property IDs of the memory figures.
namespace TMemoryProp {
inline constexpr std::int32_t BusyCount = 1;
inline constexpr std::int32_t BusySize = 2;
inline constexpr std::int32_t FreeCount = 3;
inline constexpr std::int32_t FreeSize = 4;
inline constexpr std::int32_t Error = 5;
inline constexpr std::int32_t Free = 6;
} // namespace TMemoryProp

class TNodSystemMemory : public TNodProperty {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSystemMemory);
    [[nodiscard]] bool GetValue(QodValue& value) override;

private:
    std::int32_t BusyCount() const;
    std::int32_t BusySize() const;
    std::int32_t FreeCount() const;
    std::int32_t FreeSize() const;
    std::int32_t ErrorCount() const;
    std::string FreeText() const;
};

// Property IDs of the configuration's structure.
namespace TStructureProp {
inline constexpr std::int32_t Save = 1;
inline constexpr std::int32_t Error = 2;
inline constexpr std::int32_t Size = 3;
inline constexpr std::int32_t File = 4;
inline constexpr std::int32_t Jrnl = 5;
inline constexpr std::int32_t Version = 6;
} // namespace TStructureProp

class TNodSystemStructure : public TNodProperty {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSystemStructure);
    void PropChanged(TNod& node) override;

private:
    std::string ErrorText() const;
    std::int32_t SavedSize() const;
    [[nodiscard]] bool ReadNoBytes(QodValue& value);
    [[nodiscard]] bool WriteFile(const QodValue& value);
    std::string VersionText() const;
};

// Property IDs of the clock.
namespace TClockProp {
inline constexpr std::int32_t Year = 1;
inline constexpr std::int32_t Month = 2;
inline constexpr std::int32_t Day = 3;
inline constexpr std::int32_t Hour = 4;
inline constexpr std::int32_t Minute = 5;
inline constexpr std::int32_t Second = 6;
inline constexpr std::int32_t Tick = 7;
inline constexpr std::int32_t DayOfYear = 8;
inline constexpr std::int32_t DayOfWeek = 9;
inline constexpr std::int32_t GMT = 10;
inline constexpr std::int32_t WinSum = 11;
inline constexpr std::int32_t UTC = 12;
} // namespace TClockProp

// What the last setting of the clock through its value did.
enum class TClockSetResult : std::uint8_t {
    None, // no setting since it was last cleared
    Set, // the platform set its clock, and the kernel's time follows
    Unchanged, // the clock already showed that time
    Refused, // the platform did not set its clock (this one never does): nothing changed
    Unreadable, // the text is not a date and time "DD/MM/YYYY HH:MM:SS": nothing changed
};

class TNodSystemClock : public TNodProperty {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSystemClock);
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void PropChanged(TNod& node) override;
    const DateRec& Date() const { return m_date; }
    TClockSetResult LastSetResult() const { return m_lastSet; }
    void ClearSetResult() { m_lastSet = TClockSetResult::None; }

private:
    void Tick();
    // A field of the date the clock last read, as the Small its property shows.
    template <auto Field> std::int8_t DateField() const { return static_cast<std::int8_t>(m_date.*Field); }
    std::int16_t TickMs() const;
    std::int16_t DayOfYearNumber() const;
    std::int8_t DayOfWeekNumber() const;
    std::int8_t TimeZoneHours() const;
    [[nodiscard]] bool WriteTimeZone(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool SummerTime() const;
    [[nodiscard]] bool WriteSummerTime(std::int32_t id, const QodValue& value);
    std::int32_t UtcSeconds() const;
    void WriteUtc(std::int32_t id, const QodValue& value);
    TClockSetResult m_lastSet = TClockSetResult::None;
    std::int32_t m_local = 0;
    DateRec m_date {};
    std::int8_t m_gmt = 1;
};

namespace TPrefProp {
inline constexpr std::int32_t DefQOPPort = 4;
inline constexpr std::int32_t DOTestDelay = 6;
inline constexpr std::int32_t ScSize = 7;
inline constexpr std::int32_t Ping = 8;
} // namespace TPrefProp

class TNodSystemPreferences : public TNodProperty {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSystemPreferences);
    ~TNodSystemPreferences() override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    std::int16_t WorkAreaSizeNumber() const;
    void WriteWorkAreaSize(std::int32_t id, const QodValue& value);
};

class TNodSystem : public TNodProperty {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSystem);
    ~TNodSystem() override;

    std::string GetName() const override { return "System"; }
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    std::uint8_t ReadLevel() const override { return 3; }
    void WriteHTMLPage(THTMLPage& html) override;

    // Checks an uploaded file and, when it is a whole container of this program for this platform, makes
    // it the configuration file loaded at the next start. Anything else changes nothing.
    TImportResult ImportConfig(const TBuffer* buffer);
    TImportResult LastImport() const { return m_importResult; }
    // The whole tree as the bytes of a configuration container (the export's download).
    [[nodiscard]] static bool ExportConfig(TNod& root, std::string& bytes);
    const std::string& Mail() const { return m_mail; }
    // Registers the station's entries of the web menus (top menu 3, "Configuration"); done at every start
    // and again when the process folder, which holds the menus, is made again.
    void AddMenuEntries();
    const std::string& MailPassword() const { return m_mailPassword; }

private:
    // The properties' accessors: the identity and the URL are the kernel's, the language the texts'.
    std::string IdText() const;
    std::string IdentityText() const;
    void WriteIdentity(std::int32_t id, const QodValue& value);
    std::string UrlText() const;
    void WriteUrl(std::int32_t id, const QodValue& value);
    std::string MailPasswordForReader() const;
    [[nodiscard]] bool WriteMailPassword(std::int32_t id, const QodValue& value);
    std::int8_t LanguageNumber() const;
    [[nodiscard]] bool WriteLanguage(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool Winking() const;
    [[nodiscard]] bool WriteWink(std::int32_t id, const QodValue& value);
    void WriteMaintenancePage(THTMLPage& html, bool busy, bool restarting);
    void WriteSystemPage(THTMLPage& html, bool busy);
    void WriteLocalizationBox(THTMLPage& html, bool dynamic);
    // The clock-setting sub-window (page mode 1).
    void WriteClockPage(THTMLPage& html, bool posted);
    TImportResult m_importResult = TImportResult::None;
    std::string m_mail;
    std::string m_mailPassword;
    std::string m_helpLink;
    bool m_autoLanguage = false;
};

// The system node and the preferences node while they exist.
TNodSystem* SystemNode();
TNodSystemPreferences* PreferencesNode();
// The browser's work area size (0..3) kept by the preferences.
std::uint8_t WorkAreaSize();

void RegisterSystemClasses(TNodClassRegistry& registry);
