#pragma once

// The parametering window of a remote unit ("Paramétrage Dorvan"): the operator chooses a link medium and a
// site, connects with the unit's password, and edits the unit's object tree, which the window keeps as a
// passive mirror shown in the structure browser; every change of the mirror goes to the link dialogue
// (TTelecomFiche), which sends it to the unit. The status bar shows the link's run state and a progress bar
// (red while the unit is awaited, blue while parametering, aqua during an update); the "Monitor" tab shows
// the link's time-stamped traffic; the "Preferences" tab is TWFormPreference.
//
// The window is the desktop operator's: nothing of it is reachable from the web server. The unit
// authenticates the link itself (its QOP login); the check of the typed password against the unit's only
// spares a wrong password's traffic. The typed password lives for one link, is never shown, logged, traced
// or written to the settings file, and is compared in constant time.

#include "kernel/K2Time.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "tree/Nod_BDClass.h"
#include "unitforms/ParamDVDialogue.h"
#include "unitforms/Telecom.h"
#include "unitforms/WFormPreference.h"
#include "unitforms/WParamDVMain.h"
#include "winframe/WActive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TNodBrowseFiche;
class TNodConnexion;

// The link kinds of the media list: those of the dialogue, and the offline access to the cached structures.
inline constexpr std::uint8_t kLinkOffline = 5;

// The link modes of the window.
enum class TParamMode : std::uint8_t {
    Idle = 0,
    Parametering = 1,
    UpdateApplication = 2, // the unit's application over the local link
    UpdateModem = 3, // the GSM modem's firmware over the local link
    UpdateRemote = 4, // the application over a modem (no control starts it)
};

// The activity shown in the status bar.
enum class TParamActivity : std::uint8_t {
    None = 0,
    Question = 1,
    TimeOut = 2,
    Exchange = 3,
    Answer = 4,
};

// A login typed as "login:password", or a bare password (login "USER").
struct TParamLogin {
    std::string login;
    std::string password;
};
[[nodiscard]] TParamLogin SplitLogin(std::string_view typed);

class TParamDVMainFiche : public TWActiveNodForm, public TParamPreferenceHost {
public:
    static constexpr int kMinWidth = 1032;
    static constexpr int kMinHeight = 720;
    static constexpr std::size_t kPasswordMax = 15;

    // root: the root of the local tree (its hardware node holds the media, its resource folder the sites).
    TParamDVMainFiche(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* root);
    ~TParamDVMainFiche() override;

    // ---- controls
    TPanel& PanelMenu;
    TButton& BpAbout;
    TSpeedButton& BpCom;
    TSpeedButton& BpUpDateDNLc;
    TSpeedButton& BpUpDateWALc;
    TSpeedButton& BpUpDateDNMo;
    TButton& BpStructNew;
    TButton& BpLoadStructure;
    TButton& BpSaveStructure;
    TLabel& LbConnexion;
    TComboBox& LinkMediaCombo;
    TLabel& LbAdd;
    TComboBox& LinkSiteCombo;
    TEdit& EdIPAdd;
    TEdit& EdIPPort;
    TButton& BpKillSite;
    TButton& BpMonitor;
    TPageControl& Onglet;
    TTabSheet& TabStructure;
    TTabSheet& TabSheetPreference;
    TTabSheet& TabTelecom;
    TMemo& Memo;
    TPanel& StatusBar;
    TPanel& StatusPanelState; // panel 0: the link's run state
    TPanel& StatusPanelProgress; // panel 1: the progress bar and the last monitor line
    TGauge& StatusGauge;
    TLabel& StatusStateText; // panel 0's text
    TLabel& StatusLineText; // panel 1's text: the last monitor line
    TLabel& LbQOPAction;
    TButton& BpShowComState;
    TPanel& PanelProgress;
    TGauge& ProgressBar;

    // ---- state
    [[nodiscard]] TTelecomFiche& Dialogue() { return *m_fiche; }
    [[nodiscard]] TNodRoot& Mirror() const { return *m_mirror; }
    [[nodiscard]] TNodBrowseFiche* Browser() const { return m_browser; }
    [[nodiscard]] TWFormPreference* Preferences() const { return m_preferences; }
    [[nodiscard]] const TUnitDescription& Unit() const { return m_unit; }
    [[nodiscard]] const TUnitVocabulary& Vocabulary() const { return m_vocabulary; }
    [[nodiscard]] TParamMode Mode() const { return m_mode; }
    [[nodiscard]] TParamActivity Activity() const { return m_activity; }
    [[nodiscard]] bool DisconnectRequested() const { return m_disconnect; }
    [[nodiscard]] bool PhoneMedium() const { return m_phoneMedium; }
    [[nodiscard]] TNod* ChosenSite() const { return m_site; }
    [[nodiscard]] const std::string& CacheName() const { return m_cacheName; }

    // The link kind of the chosen media entry: 0 none, 1 local COM, 2 PSTN, 3 GSM, 4 TCP, 5 offline.
    [[nodiscard]] std::uint8_t LinkKind() const;
    // The connection of the chosen media entry; nil when none.
    [[nodiscard]] TNodConnexion* SelectedMedium() const;
    [[nodiscard]] std::string GetSitePhone() const;
    // Connects (pressed) or disconnects the parametering link: 4 without dialogue or on a cancelled
    // password, 3 when released, else the dialogue's opening status.
    std::uint8_t Connect(bool pressed, TParamMode mode);
    // Starts (pressed) or stops an update over the local link.
    std::uint8_t StartUpdate(bool pressed, TParamMode mode);
    void ClearMirror();
    void RebuildMediaList();
    void RebuildSiteList();

    // ---- the dialogue's callbacks
    void OnStructureReceived();
    void OnMonitorLine(std::string_view text, TMonitorKind kind);
    void ShowActivity(TParamActivity activity);

    // ---- handlers
    void BpComClick();
    void BpStructNewClick();
    // Saves the mirror into a structure file (after saying that the file keeps the unit's secrets).
    void BpSaveStructureClick();
    // Restores a structure file (after its description and the two questions) or sends an Intel HEX
    // firmware file into the unit.
    void BpLoadStructureClick();
    void BpUpDateDNLcClick();
    void BpUpdateWALcClick();
    void BpMonitorClick();
    void BpShowComStateClick();
    void LbQOPActionClick();
    void LinkMediaComboChange();
    void LinkSiteComboChange();

    // ---- what the preferences page reads and writes
    std::string& UpdateFile() override { return m_updateFile; }
    std::string& UpdatePath() override { return m_updatePath; }
    [[nodiscard]] bool ExpertMode() const override { return m_expert; }
    void SetExpertMode(bool expert) override;
    void MarkMediaStale() override { m_mediaStale = true; }
    void TranslateAll() override;
    void Translate() override;

    // The colour and the filled width (pixels) of the status bar's progress, and its state text.
    [[nodiscard]] TColor ProgressColour() const { return StatusGauge.ForeColor(); }
    [[nodiscard]] int ProgressPercent() const { return StatusGauge.Progress(); }

protected:
    void Step(TFormStep kind) override;

private:
    void Build();
    void RefreshButtons();
    void DrawStatus();
    void StopLink(bool clear);
    void SiteAssociation();
    void ReadSettings();
    void WriteSettings();
    [[nodiscard]] TNod* ResourceFolder() const;

    TNodClassRegistry m_registry;
    std::unique_ptr<TTelecomFiche> m_fiche;
    TNodRootOwner m_mirror;
    std::unique_ptr<TParamDVDialogue> m_formsDialogue;
    TNodBrowseFiche* m_browser = nullptr;
    TWFormPreference* m_preferences = nullptr;
    TUnitDescription m_unit;
    TUnitVocabulary m_vocabulary;
    TParamMode m_mode = TParamMode::Idle;
    TParamActivity m_activity = TParamActivity::None;
    MsTimer m_activityTimer = kMsTimerStopped; // 500 ms: the activity image shown
    MsTimer m_actionTimer = kMsTimerStopped; // 1,500 ms: the action label after a request
    int m_savedMediaIndex = 0;
    std::string m_password; // for one link only; never shown, logged or stored
    std::string m_updateFile;
    std::string m_updatePath;
    std::string m_cacheName;
    TNod* m_site = nullptr;
    std::vector<TNodConnexion*> m_media; // the connection of each media entry (nil for the offline entry)
    std::vector<TNod*> m_sites; // the site of each site entry
    bool m_expert = false;
    bool m_mediaStale = true;
    bool m_phoneMedium = false;
    bool m_disconnect = false;
    bool m_start = false;
    bool m_cacheAllowed = false;
    bool m_checkingPassword = false;
};

// The open parametering window, nil when none.
[[nodiscard]] TParamDVMainFiche* GetParamDVMainFiche();

// Opens the parametering window in the page panel of the main window (the "Parametering" entry).
TWActiveForm& OpenParamDVMainFiche(TWinControl& parent, TWActiveForm& owner, TNod* root);
