#pragma once

// Users: the accounts that log in to the web server, FTP, PPP and the remote-site protocols. Every
// account is a TNodUser under the one users folder TNodFolderUser (":System.User"). A user's level
// (property Kind, 0 "Anonymous" .. 4 "Administrator") decides what the pages let it read and change: a
// node is read when the level reaches its ReadLevel and written when it reaches its WriteLevel.
//
// Passwords: compared exactly and never shown. The password property reads masked while a page is
// written (the configuration save and the login check read the stored value), every input of a password
// is written without value, and nothing here traces a password. No account has a password written in the
// code: every one starts with a random password; the program's start gives the "Admin" account the one it
// says once, and the saved tree keeps it.

#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TBuffer;
class TNodFolderUser;
class TNodPropUserDiffArg;
enum class TDiffType : std::uint8_t;

// User levels, in order, with the numbers a user's record stores; nodes give their read and write
// levels as the same numbers (LevelNumber compares with them).
enum class TUserLevel : std::uint8_t {
    Anonymous = 0,
    Guest = 1,
    User = 2,
    Installer = 3,
    Administrator = 4,
};
constexpr std::uint8_t LevelNumber(TUserLevel level) { return static_cast<std::uint8_t>(level); }

// Built-in roles (a field of the user, not a property).
enum class TUserRole : std::uint8_t {
    Ordinary = 0, // "User Account"
    Administrator = 1, // "Principal Account"
    Anonymous = 2, // "Anonymous Account"
    System = 3, // "System Account"
};

// Property IDs of a user.
namespace TUserProp {
inline constexpr std::int32_t UserData = 1;
inline constexpr std::int32_t Identity = 2;
inline constexpr std::int32_t PSW = 3;
inline constexpr std::int32_t Kind = 4;
inline constexpr std::int32_t Mail = 5;
inline constexpr std::int32_t Expert = 6;
inline constexpr std::int32_t AckNoDiff = 7;
inline constexpr std::int32_t LogRecord = 8;
inline constexpr std::int32_t SessionCount = 9;
inline constexpr std::int32_t SessionTL = 10;
inline constexpr std::int32_t URLPref = 11;
inline constexpr std::int32_t GroupView = 12;
inline constexpr std::int32_t GroupCmd = 13;
inline constexpr std::int32_t GroupJrnl = 14;
inline constexpr std::int32_t GroupDiff = 15;
inline constexpr std::int32_t LastEventId = 16;
inline constexpr std::int32_t DiffPlanning = 17;
inline constexpr std::int32_t DiffCount = 18;
inline constexpr std::int32_t DiffType = 30;
inline constexpr std::int32_t Path = 31;
inline constexpr std::int32_t DiffID = 32;
// The user's own columns of the users list (a table set-up).
inline constexpr std::int32_t PrefUsers = 40;
} // namespace TUserProp

// Store texts of the user pages.
constexpr int kTextUsers = 60001;
constexpr int kTextLevelFirst = 60257; // 0 Anonymous .. 4 Administrator, 256 apart
constexpr int kTextRoleFirst = 61537; // 0 User Account .. 3 System Account, 256 apart
constexpr int kTextAuthorization = 62561;
constexpr int kTextPlanning = 62817;
constexpr int kTextIdentity = 63073;
constexpr int kTextPassword = 63329;
constexpr int kTextExportTxt = 63585;
constexpr int kTextExportCsv = 63841;
constexpr int kTextDuplicate = 64097;
constexpr int kTextUserEnabled = 64353;
constexpr int kTextMail = 64609;
constexpr int kTextLegendUsers = 48969; // "Legend"
constexpr int kTextIdentityForbidden = 70769;
// The user page's answer to a post that changed something: "Changes saved", then what changed.
constexpr int kTextUserSaved = 2463000;
// Shown in every language, as the operators know it ("Identité déjà utilisée" in Windows-1252).
inline constexpr std::string_view kIdentityInUse = "Identit\xE9 d\xE9j\xE0 utilis\xE9"
                                                   "e";

// Button codes of the users pages.
enum class TUserButton : std::uint8_t {
    ExportTxt = 1,
    ExportCsv = 2,
    NewUser = 13,
    Delete = 15,
    BackToFolder = 19,
};
// The code the button is posted with ("BP_<code>").
constexpr int UserButtonCode(TUserButton button) { return static_cast<int>(button); }

// The name of the identity control of the user page ("C_00010001") and of the password ("C_00010002").
inline constexpr std::string_view kIdentityControl = "C_00010001";
inline constexpr std::string_view kPasswordControl = "C_00010002";
// The administrator's controls of the user page: the level, the enabled flag and the e-mail address.
inline constexpr std::string_view kLevelControl = "C_00010003";
inline constexpr std::string_view kEnabledControl = "C_00010004";
inline constexpr std::string_view kMailControl = "C_00010005";
// The posted button of the users list that duplicates a user (the user's page, sub-page 7).
inline constexpr std::string_view kDuplicateField = "BP_14";

// The password property: its value lives in the user; reads masked while a page is written.
class TNodPropUserPassword : public TNodPropVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropUserPassword);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    std::string GetCaption() const override;
};

// The level property (0..4), value in the parent.
class TNodPropUserKind : public TNodPropVirtualSmall {
public:
    DORVAN_NOD_CLASS(TNodPropUserKind);
};

class TNodUser : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodUser);
    ~TNodUser() override;

    [[nodiscard]] bool Enabled() const { return m_value; }
    const std::string& Identity() const { return m_identity; }
    // The identity as a page stores it (after its duplicate check), not through the load-only property.
    void SetIdentityDirect(std::string_view identity);
    // Compared exactly, in constant time.
    [[nodiscard]] bool PasswordEquals(std::string_view password) const;
    void SetPassword(std::string_view password);
    // The password as it goes to a peer that takes this station's login (a push publication's header); never
    // for a page, a trace or an export.
    const std::string& WirePassword() const { return m_password; }
    std::uint8_t Kind() const { return static_cast<std::uint8_t>(m_kind); }
    [[nodiscard]] bool Expert() const { return m_expert; }
    TUserRole Role() const { return m_role; }
    void SetRole(TUserRole role) { m_role = role; }
    std::int32_t SessionCount() const { return m_sessionCount; }
    std::int16_t SessionTL() const { return m_sessionTL; }
    [[nodiscard]] bool LogRecord() const { return m_logRecord; }
    const std::string& URLPref() const { return m_urlPref; }
    const std::string& Mail() const { return m_mail; }
    const TBuffer* Recording() const { return m_recording.get(); }

    // Session bookkeeping, called by the sessions folder.
    void SessionOpened();
    void SessionClosed();
    // One line of the user's open recording for a node created (1), destroyed (2) or changed (9).
    void RecordAction(TNod& node, int kind);

    // ---- alarm diffusion (web/Srv_UserDiff.cpp)
    // Argument n (1 to 10), nil when it does not exist.
    TNodPropUserDiffArg* DiffArg(int n);
    // The selected argument, nil when none.
    TNodPropUserDiffArg* ActiveDiffArg();
    int DiffCountValue() const { return m_diffCount; }
    TDiffType DiffType() const { return static_cast<TDiffType>(m_diffType); }
    int DiffID() const { return m_diffId; }
    // The argument the mode chooses now (1 to 10), 0 for none.
    int DiffChoice() { return DiffSelection(); }
    // Makes arguments 1 to DiffCount (a new one labelled "Diff.<n> ?"), frees the others, and chooses
    // again when running.
    void SyncDiffArgs();
    // Chooses the active argument by DiffType; with none and AckNoDiff, the last event id follows the
    // journal's newest.
    void SelectDiffArg();
    // Priority mode: DiffID moves to the next argument whose agent is an enabled tele-alarm agent (from
    // the first when restart).
    void NextPriorityArg(bool restart);
    // Priority mode: an argument's new result moves the choice (Ok back to the first; a failure of the
    // selected one to the next).
    void OnDiffArgResult(TNodPropUserDiffArg& arg);
    // How far the user has received the journal: the saved mark and the working one the agents' search
    // moves. Both only move forward through these two.
    std::int32_t LastEventId() const { return m_lastEventId; }
    std::int32_t WorkingEventId() const { return m_workingEventId; }
    void AdvanceLastEventId(std::int32_t id);
    void SetWorkingEventId(std::int32_t id);
    // The label of the argument the week planning selects now; "..." when none.
    std::string PlanningArgLabel();
    // The week planning (property 17 "DiffPlanning", a weekly schedule whose period n picks argument n), nil
    // while the program has no schedules.
    TNod* DiffPlanning();
    // The planning's periods follow the arguments: period 0 "...", period n argument n's label, none beyond
    // DiffCount.
    void SyncPlanningPeriods();

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    // The names DIFF01 to DIFF10 (IDs 19 to 28) are computed; the others come from the table.
    std::string GetPropName(std::int32_t id) const override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    // A number written to DiffPlanning (what trees saved before the planning held) becomes a planning that
    // chooses that argument all week long.
    [[nodiscard]] bool SetPropValue(std::int32_t id, const QodValue& value) override;
    void Duplicated(TNod& source) override;
    // An argument's label changed: the planning's period follows.
    void PropChanged(TNod& node) override;
    std::int32_t GetIcon() const override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    friend class TNodFolderUser;
    void LoadIdentity(std::int32_t id, const QodValue& value);
    void WriteUserForm();
    // The identity check of the user page: true when stored; false (and the refused text) when in use.
    // forbidden: refused for a control character or a quotation mark rather than for being in use.
    [[nodiscard]] bool ApplyPostedIdentity(const std::string& identity, std::string& refused, bool& forbidden);
    int DiffSelection();
    // Makes the week planning (kind 1) when the program knows the weekly schedule class.
    void MakeDiffPlanning();
    // The planning's current period, 0 without planning.
    int PlanningChoice();
    [[nodiscard]] bool DiffArgUsable(int n);
    void SetDiffCountValue(const QodValue& value);
    void SetDiffTypeValue(const QodValue& value);
    void SetLastEventIdValue(const QodValue& value);

    std::string m_identity;
    std::string m_password;
    std::int8_t m_kind = 1;
    std::string m_mail;
    bool m_expert = false;
    bool m_ackNoDiff = false;
    bool m_logRecord = false;
    std::int32_t m_sessionCount = 0;
    std::int16_t m_sessionTL = 30;
    std::string m_urlPref;
    std::int32_t m_lastEventId = 0;
    std::int32_t m_workingEventId = 0;
    std::int8_t m_diffCount = 1;
    // The planning's choice written as a number, in a program without schedules (no DiffPlanning node).
    std::int8_t m_planningNumber = 0;
    std::int8_t m_diffType = 1;
    std::int8_t m_diffId = 1;
    std::string m_path;
    TUserRole m_role = TUserRole::Ordinary;
    std::unique_ptr<TBuffer> m_recording;
};

class TNodFolderUser : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodFolderUser);
    ~TNodFolderUser() override;

    // The first enabled user whose identity equals the login ignoring case and trailing blanks and
    // whose password equals exactly; nullptr otherwise.
    TNodUser* FindLogin(std::string_view identity, std::string_view password) const;
    TNodUser* FindOrClaim(std::string_view identity);
    TNodUser* CreateUser(std::string_view identity, TUserLevel level);
    // A copy of a user under the first free "U" name: identity "<name> (<label of the source>)", the
    // source's level, password and settings, an ordinary account.
    TNodUser* CopyUser(TNodUser& source);
    // The system account when it is enabled.
    TNodUser* SystemUser() const;
    TNodUser* AnonymousUser() const { return m_anonymous; }
    TNodUser* AdminUser() const { return m_admin; }

    // The user of the page being written, nullptr between pages.
    TNodUser* WebUser() const { return m_webUser; }
    void SetWebUser(TNodUser* user) { m_webUser = user; }

    // The users list as text (TAB or ";" separated), as the export buttons give it.
    std::string ExportText(char separator) const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteHTMLPage(THTMLPage& html) override;
    // The choice panel of the shell: the sessions list (administrators) and the tree of the users.
    std::string WriteHTMLMenu(THTMLPage& html) override;

private:
    TNodUser* AddBuiltIn(std::string_view name, std::int32_t id, bool enabled, std::string_view identity,
        std::uint8_t level, bool expert, TUserRole role, std::string_view password);

    TNodUser* m_anonymous = nullptr;
    TNodUser* m_system = nullptr;
    TNodUser* m_admin = nullptr;
    TNodUser* m_tickCursor = nullptr;
    TNodUser* m_webUser = nullptr;
    bool m_claiming = false; // a claim sets the identity, whose change asks for a claim again
};

// The one users folder, nullptr when there is none.
TNodFolderUser* UsersFolder();
// The user of the page being written (nullptr between pages or without users folder).
TNodUser* WebUser();
// Whether the node asked is the session user's own account: every user reads his own page (to change
// his password there), whatever the level the users folder asks.
[[nodiscard]] bool UserOwnPage(const TNod* sessionUser, const TNod& node);

// Caption of a level 0..4 (empty otherwise).
std::string UserLevelText(int level);
// The page script (for the head's global section) that asks before a form posts a changed identity in the input
// named `field`: the administrator's identity is his login, which a slip would lose him.
std::string UserRenameConfirmScript(std::string_view field);
// What a page says once the administrator's login was renamed: "now logs in as "<identity>"".
std::string UserLoginNowText(std::string_view identity);
// "<n>=<caption>" entries for levels low..high joined by "|", "#" before the selected one.
std::string UserLevelOptions(int selected, int low, int high);

// A random password of letters and digits.
std::string RandomPassword(std::size_t length);

// Registers the node classes of users and sessions.
void RegisterWebClasses(TNodClassRegistry& registry);
