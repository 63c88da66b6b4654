#pragma once

// The standard operator terminal and the KelBUS visual module that carries it.
//
//   TNodVisualStd        (154)  the screens of a 4 x 20 terminal with four keys: a main menu of up to four
//                               entries (Log, Zones, Status, Histories), the journal with its periods and
//                               events, the zones (switched on or off at control level), the lists of status
//                               (the sets the module offers, their resources and the entry of new values),
//                               the histories (trace blocks and their records), a code screen, the buzzer
//                               and the log-out after Delay seconds without a key
//   TNodRessKelBusVisual (662)  the module ("Module KelBUS Visual", catalogue row 28): its terminal (Visual),
//                               the sets of the "Status" menu (SetList) and the buzzer input (ToggleBeep);
//                               it offers its terminal to the Visual link of the connections below it
//
// Access codes. The viewing code (CodeCons) opens the menus protected by a code; the control code (CodeComm)
// also lets zones be switched and, when EtatCodeProtect is on, values be set. Differences from the module's
// first PC program, each a mended fault:
//   - a terminal with neither code gives viewing, never control: a zone is switched only by a terminal whose
//     operator entered a configured control code (values stay settable while EtatCodeProtect is off, as the
//     installer chose);
//   - a menu protected by a code asks for it whenever a code is configured and none is entered yet (before,
//     a terminal with only a control code opened its protected menus at viewing level and never offered the
//     code screen, so control could not be reached);
//   - the code an operator enters holds for that terminal's session only: another terminal on the same
//     screen node, or the next session, starts without it;
//   - the codes are secrets of their properties (masked by monitors, the console and the explorer), never
//     written into a page, and the bytes of the code screen never reach a trace in clear.
//
// State shared by every terminal attached to one screen node: the value being edited, its edit mode, the
// buzzer flag and the current trace block with the record shown. What a session keeps of the tree (journal
// event, zone, set, resource, trace) is checked again before each use: a node that went is never touched.

#include "kelbus/KelBUS.h"
#include "kelbus/Visual_Screen.h"
#include "kernel/K2Time.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodFnctTrace;
class TNodSet;
class TNodRessKelBusVisual;

namespace TVisualStdProp {
inline constexpr std::int32_t Delay = 3;
inline constexpr std::int32_t Group = 4;
inline constexpr std::int32_t JrnlEnabled = 5;
inline constexpr std::int32_t ZoneEnabled = 6;
inline constexpr std::int32_t EtatEnabled = 7;
inline constexpr std::int32_t TraceEnabled = 8;
inline constexpr std::int32_t JrnlCodeProtect = 9;
inline constexpr std::int32_t ZoneCodeProtect = 10;
inline constexpr std::int32_t EtatCodeProtect = 11;
inline constexpr std::int32_t TraceCodeProtect = 12;
inline constexpr std::int32_t CodeCons = 13;
inline constexpr std::int32_t CodeComm = 14;
} // namespace TVisualStdProp

namespace TVisualModuleProp {
inline constexpr std::int32_t Visual = 35;
inline constexpr std::int32_t SetList = 36;
inline constexpr std::int32_t ToggleBeep = 37;
} // namespace TVisualModuleProp

// The screens of a session.
enum class TVisualState : std::uint8_t {
    MainMenu = 0,
    JournalMenu = 1,
    JournalEvent = 2,
    JournalPeriod = 3,
    Zones = 4,
    StatusLists = 5,
    Resources = 6,
    ValueEntry = 7,
    CodeEntry = 8,
    Histories = 9,
    HistoryRecord = 10,
};
std::string_view VisualStateName(TVisualState state);

// What an entered code gives: nothing beyond the open menus, viewing, control.
inline constexpr int kVisualLevelNone = 0;
inline constexpr int kVisualLevelView = 2;
inline constexpr int kVisualLevelControl = 4;

// The level an entered code gives with the two configured codes (empty: not configured).
int VisualCodeLevel(std::string_view entered, std::string_view codeCons, std::string_view codeComm);

// The journal periods of the terminal (0-17): the translated name, and the start for the local time t.
inline constexpr int kVisualPeriodCount = 18;
std::string JournalPeriodName(int period);
TKernelTime JournalPeriodStart(int period, TKernelTime t);

struct TVisualMenuEntry {
    std::string name;
    TVisualState state;
    std::int32_t protect; // the property of the menu's code protection
};

struct TVisualStdSession : TVisualSession {
    TVisualState state = TVisualState::MainMenu;
    TVisualState pending = TVisualState::MainMenu;
    int journalChoice = 1;
    std::int32_t eventId = 0; // the current journal event, 0 for none
    const TNod* zone = nullptr; // compared only, never followed before it is found again among the zones
    int selection = 0; // main-menu entry, from 1; 0 when the menu is empty
    int eventPage = 1;
    std::vector<TVisualMenuEntry> menu;
    int period = 0;
    std::int32_t refreshTimer = 0;
    std::int32_t inactivityTimer = 0;
    MsTimer buzzerTimer = kMsTimerStopped;
    std::string character = "0";
    const TNod* set = nullptr; // compared only, as the zone
    const TNod* resource = nullptr;
    std::string code; // the code entered on this terminal
    bool fromPeriod = false; // the journal search comes from the period screen
};

class TNodVisualStd : public TNodScreen {
public:
    DORVAN_NOD_CLASS_PROPS(TNodVisualStd);
    static constexpr std::int32_t kClassCode = 154;
    static constexpr std::size_t kCodeMax = 15;
    static constexpr std::uint16_t kBuzzerMs = 2000;
    static constexpr std::int32_t kRefreshSeconds = 10;
    static constexpr std::int32_t kRedrawSeconds = 60;
    // Sub-pages of the parameter page and of the group editor.
    static constexpr std::int32_t kPageParameters = 34;
    static constexpr std::int32_t kPageGroups = 35;
    static constexpr int kButtonRefresh = 25;

    std::int16_t Delay() const { return m_delay; }
    const std::string& EditValue() const { return m_editValue; }
    int EditMode() const { return m_editMode; }
    [[nodiscard]] bool Buzzer() const { return m_buzzer; }
    void SetBuzzer(bool on) { m_buzzer = on; }
    TNodFnctTrace* CurrentTrace() const;
    // The level of the code a session entered.
    int CodeLevel(const TVisualStdSession& session) const;
    // The sets the "Status" menu offers, the zones, the trace blocks (each in its order).
    std::vector<TNodSet*> Sets() const;
    std::vector<TNod*> Zones() const;
    std::vector<TNodFnctTrace*> Traces() const;
    void SelectTrace(bool next);
    // The enclosing module, nil when the terminal stands elsewhere.
    TNodRessKelBusVisual* Module() const;

    // ---- the screen
    [[nodiscard]] bool OpenSession(TSocketVisual& socket, std::unique_ptr<TVisualSession>& session) override;
    void Draw(TSocketVisual& socket, TVisualSession* session, std::string& out, bool update) override;
    void Key(TSocketVisual& socket, TVisualSession* session, bool lowerCase, std::uint8_t key) override;
    void Cycle(TSocketVisual& socket, TVisualSession* session) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;
    // The terminal's page (sub-pages 34 and 35) inside a page of another node (the module's).
    void WriteParameterPage(THTMLPage& html);

private:
    using TSession = TVisualStdSession;
    [[nodiscard]] bool Flag(std::int32_t id) const;
    TAttribSet JournalGroups() const;
    void Send(TSocketVisual& socket, std::string_view bytes);
    void Refuse(TSocketVisual& socket);
    void Bell(TSocketVisual& socket);
    void Redraw(TSocketVisual& socket, bool inPlace);
    void ArmInactivity(TSession& session);
    void OpenMenu(TSocketVisual& socket, TSession& session);
    void ValidateCode(TSocketVisual& socket, TSession& session);
    void BackToResources(TSocketVisual& socket, TSession& session, bool inPlace);

    // The items a session names, found again (nil when gone or none).
    TNod* SessionZone(TSession& session) const;
    TNodSet* SessionSet(TSession& session) const;
    TNod* SessionResource(TSession& session) const;

    // The screens.
    void DrawMain(TSession& session, std::string& out);
    void DrawJournalMenu(TSession& session, std::string& out);
    void DrawJournalEvent(TSession& session, std::string& out);
    void DrawJournalPeriod(TSession& session, std::string& out);
    void DrawZones(TSession& session, std::string& out);
    void DrawStatusLists(TSession& session, std::string& out);
    void DrawResources(TSocketVisual& socket, TSession& session, std::string& out);
    void DrawValueEntry(TSession& session, std::string& out);
    void DrawCodeEntry(TSession& session, std::string& out);
    void DrawHistories(TSession& session, std::string& out);
    void DrawHistoryRecord(TSession& session, std::string& out);

    // The keys of each screen.
    void KeyMain(TSocketVisual& socket, TSession& session, int key);
    void KeyJournalMenu(TSocketVisual& socket, TSession& session, int key);
    void KeyJournalEvent(TSocketVisual& socket, TSession& session, int key);
    void KeyJournalPeriod(TSocketVisual& socket, TSession& session, int key);
    void KeyZones(TSocketVisual& socket, TSession& session, int key);
    void KeyStatusLists(TSocketVisual& socket, TSession& session, int key);
    void KeyResources(TSocketVisual& socket, TSession& session, int key);
    void KeyValueEntry(TSocketVisual& socket, TSession& session, int key);
    void KeyCodeEntry(TSocketVisual& socket, TSession& session, int key);
    void KeyHistories(TSocketVisual& socket, TSession& session, int key);
    void KeyHistoryRecord(TSocketVisual& socket, TSession& session, int key);

    // The journal (states 1-3): the entry texts and the searches.
    std::string JournalEntry(const TSession& session, int n) const;
    [[nodiscard]] bool SearchEvent(TSession& session);
    [[nodiscard]] bool StepEvent(TSession& session, bool newer);
    // The trace records (state 10).
    void ReadLatestRecord();
    [[nodiscard]] bool StepRecord(bool next);

    std::int16_t m_delay = 60;
    bool m_jrnlEnabled = true;
    bool m_zoneEnabled = true;
    bool m_etatEnabled = true;
    bool m_traceEnabled = false;
    bool m_jrnlProtect = false;
    bool m_zoneProtect = false;
    bool m_etatProtect = false;
    bool m_traceProtect = false;
    std::string m_codeCons;
    std::string m_codeComm;
    // Shared by the sessions.
    std::string m_editValue;
    int m_editMode = 1;
    bool m_buzzer = false;
    const TNod* m_trace = nullptr; // compared only, found again among the trace blocks before use
    bool m_recordRead = false;
    std::uint8_t m_recordStatus = 0;
    TKernelTime m_recordDate = 0;
    double m_recordAnalog = 0.0;
    bool m_recordDigital = false;
    double m_variation = 0.0;
};

class TNodRessKelBusVisual : public TNodRessKelBusSite, public TVisualScreenHost {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBusVisual);
    static constexpr std::int32_t kClassCode = 662;
    // Tabs of the module page: the terminal's parameters (34, with its group editor 35) and the sets (37).
    static constexpr std::int32_t kTabParameters = 34;
    static constexpr std::int32_t kTabSets = 37;
    static constexpr int kButtonDelete = 15;
    static constexpr int kButtonBack = 19;
    static constexpr int kButtonShow = 25;

    TNodVisualStd* Terminal() const;
    TNodSet* SetList() const;
    [[nodiscard]] bool ToggleBeep() const;
    void SetToggleBeep(bool on);
    // Adds a set to the list (a set is held itself, not its members); false for anything else.
    [[nodiscard]] bool AddSet(TNod* node);
    [[nodiscard]] bool RemoveSet(TNod* node);

    // ---- TVisualScreenHost
    TNodScreen* VisualScreen() const override;

    // ---- TNodRess
    void PropChanged(TNod& node) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteToolbar(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
};

// Store texts of the terminal.
struct TVisualText {
    static constexpr std::int32_t TerminalCaption = 4960001;
    static constexpr std::int32_t ModuleCaption = 4960201;
    static constexpr std::int32_t Log = 4960401;
    static constexpr std::int32_t Zones = 4960601;
    static constexpr std::int32_t Status = 4960801;
    static constexpr std::int32_t Histories = 4961001;
    static constexpr std::int32_t InService = 4961201;
    static constexpr std::int32_t OutOfOrder = 4961401;
    static constexpr std::int32_t Date = 4961601;
    static constexpr std::int32_t Legend = 4961801;
    static constexpr std::int32_t Code = 4962001;
    static constexpr std::int32_t Mode = 4962201;
    static constexpr std::int32_t Value = 4962401;
    static constexpr std::int32_t New = 4962601;
    static constexpr std::int32_t Automatic = 4962801;
    static constexpr std::int32_t ForcedManual = 4963001;
    static constexpr std::int32_t Lib = 4963201;
    static constexpr std::int32_t OldEvent = 4963401;
    static constexpr std::int32_t RecentEvent = 4963601;
    static constexpr std::int32_t Since = 4963801;
    static constexpr std::int32_t ListsOfStatus = 4964001;
    static constexpr std::int32_t Temporizing = 4964201;
    static constexpr std::int32_t Second = 4964401;
    static constexpr std::int32_t DisplayRow = 4964601;
    static constexpr std::int32_t Protection = 4964801;
    static constexpr std::int32_t EventLogGroups = 4965001;
    static constexpr std::int32_t Edit = 4965201;
    static constexpr std::int32_t ViewingPassword = 4965401;
    static constexpr std::int32_t ControlPassword = 4965601;
    static constexpr std::int32_t Refresh = 4965801;
    static constexpr std::int32_t Parameters = 4966001;
    static constexpr std::int32_t Sets = 4966201;
    static constexpr std::int32_t DisplayButton = 4966401;
    static constexpr std::int32_t PeriodFirst = 4966601; // period n at PeriodFirst + 100 n
};

class TNodClassRegistry;
void RegisterVisualStdClasses(TNodClassRegistry& registry);
