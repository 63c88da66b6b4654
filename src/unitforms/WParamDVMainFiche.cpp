/*
 * Runs the parametering window: it opens a link on the chosen medium, lets the unit's answers fill
 * a local mirror tree, and shows that tree in the browser. A button goes through Connect or
 * StartUpdate to the telecom object, whose hooks come back into OnStructureReceived and
 * OnMonitorLine. The first identifies the unit, checks the password and ties it to a known site;
 * the second feeds the status bar. The periodic Refresh step then brings the buttons into line
 * with m_mode and the link. Code that runs inside a hook does not close the link itself but sets
 * m_disconnect, which the next Refresh carries out.
 */
#include "unitforms/WParamDVMainFiche.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IESiteTele.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"
#include "line/Net_U.h"
#include "qop/Ress_IEDorvan.h"
#include "system/Main_Explore.h"
#include "unitforms/ParamDVStore.h"
#include "unitforms/ParamDVStructure.h"
#include "unitforms/UnitFormTexts.h"
#include "windows/CNodBrowser.h"
#include "windows/ShellContext.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>

namespace {

// TColor keeps blue in the high byte and red in the low one, so 0xFFFF00 is aqua, not yellow.
constexpr TColor kClGreen = 0x008000;
constexpr TColor kClLime = 0x00FF00;
constexpr TColor kClAqua = 0xFFFF00;
constexpr std::string_view kOfflineName = "Acc\xE9s en mode hors-ligne";

// The search starts with the node itself, then climbs to the root; a null node gives null.
template <class T> T* NearestOf(TNod* node)
{
    for (TNod* n = node; n != nullptr; n = n->Parent())
        if (auto* found = n->As<T>()) return found;
    return nullptr;
}

// The start node itself is not visited, and a visitor cannot stop the walk, so callers wanting the
// first match must test that themselves. The next sibling is read after the visit, so a visitor
// must not free the node it is given.
template <class F> void PreOrder(TNod& node, const F& visit)
{
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        visit(*child);
        PreOrder(*child, visit);
    }
}

// Read from the settings at each call. Value 9, also the answer when there is no platform object,
// is the one that opens the structure tab and the offline entry.
std::uint8_t SoftKind()
{
    THard* hard = HardPlatform();
    return hard != nullptr ? static_cast<std::uint8_t>(hard->ReadInt("MAIN", "SoftKind", 9)) : 9;
}

} // namespace

// "bob:secret" gives bob and secret, while "secret" alone gets the login USER. Whatever follows a
// second colon is dropped, so "bob:a:b" gives the password "a", and a password typed here cannot
// contain a colon.
TParamLogin SplitLogin(std::string_view typed)
{
    const std::size_t colon = typed.find(':');
    if (colon == std::string_view::npos) return { "USER", std::string(typed) };
    std::string_view rest = typed.substr(colon + 1);
    rest = rest.substr(0, rest.find(':'));
    return { std::string(typed.substr(0, colon)), std::string(rest) };
}

// Windows already stopped may still be in the registry; they are passed over, and null means that
// none is open.
TParamDVMainFiche* GetParamDVMainFiche()
{
    for (TWActiveForm* form : TWActiveForm::ActiveRegistry())
        if (auto* window = dynamic_cast<TParamDVMainFiche*>(form); window != nullptr && !window->Stopped())
            return window;
    return nullptr;
}

TWActiveForm& OpenParamDVMainFiche(TWinControl& parent, TWActiveForm& owner, TNod* root)
{
    TParamDVMainFiche& window = CreateActiveForm<TParamDVMainFiche>(&parent, &owner, TFormBuild::Now, root);
    window.ShowForm();
    return window;
}

TParamDVMainFiche::TParamDVMainFiche(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* root)
    : TWActiveNodForm(owner, parentControl, ownerForm, nullptr, root)
    , PanelMenu(Make<TPanel>())
    , BpAbout(Make<TButton>())
    , BpCom(Make<TSpeedButton>())
    , BpUpDateDNLc(Make<TSpeedButton>())
    , BpUpDateWALc(Make<TSpeedButton>())
    , BpUpDateDNMo(Make<TSpeedButton>())
    , BpStructNew(Make<TButton>())
    , BpLoadStructure(Make<TButton>())
    , BpSaveStructure(Make<TButton>())
    , LbConnexion(Make<TLabel>())
    , LinkMediaCombo(Make<TComboBox>())
    , LbAdd(Make<TLabel>())
    , LinkSiteCombo(Make<TComboBox>())
    , EdIPAdd(Make<TEdit>())
    , EdIPPort(Make<TEdit>())
    , BpKillSite(Make<TButton>())
    , BpMonitor(Make<TButton>())
    , Onglet(Make<TPageControl>())
    , TabStructure(Make<TTabSheet>())
    , TabSheetPreference(Make<TTabSheet>())
    , TabTelecom(Make<TTabSheet>())
    , Memo(Make<TMemo>())
    , StatusBar(Make<TPanel>())
    , StatusPanelState(Make<TPanel>())
    , StatusPanelProgress(Make<TPanel>())
    , StatusGauge(Make<TGauge>())
    , StatusStateText(Make<TLabel>())
    , StatusLineText(Make<TLabel>())
    , LbQOPAction(Make<TLabel>())
    , BpShowComState(Make<TButton>())
    , PanelProgress(Make<TPanel>())
    , ProgressBar(Make<TGauge>())
{
    SetName("ParamDVMainFiche");
    if (parentControl != nullptr) {
        SetParent(parentControl);
        SetAlign(TAlign::Client);
        SetBorderStyle(TFormBorderStyle::None);
    }
    SetConstraints({ kMinWidth, kMinHeight, 0, 0 });
    SetBounds(0, 0, kMinWidth, kMinHeight);

    // The hooks capture this window, so the telecom object must not call them once the window is
    // gone; the destructor stops it first. The selectedNode hook tests m_browser because the
    // browser is created in the Build step and forgotten in the Free step.
    TTelecomFiche::THooks hooks;
    hooks.structureReceived = [this] { OnStructureReceived(); };
    hooks.monitorLine = [this](std::string_view text, TMonitorKind kind) { OnMonitorLine(text, kind); };
    hooks.nextWatchedNode = [] { return TWActiveNodExplore::NextNodeToRead(); };
    hooks.formCycleRunning = [] { return TWActiveNodExplore::IsReadRotationActive(); };
    hooks.selectedNode = [this]() -> TNod* { return m_browser != nullptr ? m_browser->SelectedNode() : nullptr; };
    hooks.remoteKind = [this] { return m_unit.remoteKind; };
    m_fiche = std::make_unique<TTelecomFiche>(std::move(hooks));
    RegisterProgramClasses(m_registry);
    // The mirror's event callback uses m_fiche, which therefore has to exist before the mirror
    // does.
    m_mirror = TNodRoot::Create(true, [this](TNodEvent& event) { m_fiche->OnMirrorEvent(event); });
    m_mirror->SetRegistry(&m_registry);
    m_vocabulary.mirrorRoot = m_mirror.get();
    // The dialogue is handed the window's own vocabulary and unit description, so both are updated
    // in place when another unit answers, rather than replaced by new objects.
    m_formsDialogue = std::make_unique<TParamDVDialogue>(*m_fiche, m_vocabulary, m_unit);
    Build();
}

// The shared dialogue is withdrawn just when it is still this window's, since another window may
// have registered its own meanwhile. The telecom object is then stopped and parted from the mirror
// before the members are destroyed.
TParamDVMainFiche::~TParamDVMainFiche()
{
    if (ShellContext().paramDialogue == m_formsDialogue.get()) SetParamDialogue(nullptr);
    m_fiche->Stop();
    m_fiche->SetMirror(nullptr);
}

void TParamDVMainFiche::Build()
{
    PanelMenu.SetName("PanelMenu");
    PanelMenu.SetParent(this);
    PanelMenu.SetAlign(TAlign::Top);
    PanelMenu.SetHeight(33);
    int x = 4;
    // Lays the controls out from left to right with a gap of 4: BpAbout takes 4 to 29, so BpCom
    // starts at 33. The order of the calls is the order on screen, and a control hidden later
    // keeps its place.
    const auto place = [&](TControl& control, std::string_view name, int width) {
        control.SetName(std::string(name));
        control.SetParent(&PanelMenu);
        control.SetBounds(x, 4, width, 25);
        x += width + 4;
    };
    place(BpAbout, "BpAbout", 25);
    BpAbout.SetCaption("?");
    place(BpCom, "BpCom", 90);
    BpCom.SetAllowAllUp(true);
    BpCom.SetGroupIndex(1);
    place(PanelProgress, "PanelProgress", 90);
    place(BpUpDateDNLc, "BpUpDateDNLc", 60);
    BpUpDateDNLc.SetAllowAllUp(true);
    BpUpDateDNLc.SetGroupIndex(2);
    place(BpUpDateWALc, "BpUpDateWALc", 60);
    BpUpDateWALc.SetAllowAllUp(true);
    BpUpDateWALc.SetGroupIndex(3);
    place(BpUpDateDNMo, "BpUpDateDNMo", 60);
    BpUpDateDNMo.Hide();
    place(BpStructNew, "BpStructNew", 70);
    place(BpLoadStructure, "BpLoadStructure", 70);
    place(BpSaveStructure, "BpSaveStructure", 70);
    place(LbConnexion, "LbConnexion", 70);
    place(LinkMediaCombo, "LinkMediaCombo", 190);
    LinkMediaCombo.SetStyle(TComboStyle::DropDownList);
    place(LbAdd, "LbAdd", 60);
    place(LinkSiteCombo, "LinkSiteCombo", 170);
    place(EdIPAdd, "EdIPAdd", 110);
    place(EdIPPort, "EdIPPort", 45);
    place(BpKillSite, "BpKillSite", 25);
    BpKillSite.SetCaption("X");
    place(BpMonitor, "BpMonitor", 60);
    PanelProgress.Hide();
    ProgressBar.SetName("ProgressBar");
    ProgressBar.SetParent(&PanelProgress);
    ProgressBar.SetAlign(TAlign::Client);
    // The range matches the Refresh step, which adds 1 per pass and starts again from 0 at 1000;
    // the bar shows that something is going on, not how much is done.
    ProgressBar.SetRange(0, 1000);

    StatusBar.SetName("StatusBar");
    StatusBar.SetParent(this);
    StatusBar.SetAlign(TAlign::Bottom);
    StatusBar.SetHeight(22);
    StatusPanelState.SetName("StatusPanel0");
    StatusPanelState.SetParent(&StatusBar);
    StatusPanelState.SetBounds(0, 0, 100, 22);
    StatusPanelState.SetAlignment(TAlignment::Left);
    StatusPanelProgress.SetName("StatusPanel1");
    StatusPanelProgress.SetParent(&StatusBar);
    StatusPanelProgress.SetBounds(100, 0, 200, 22);
    StatusGauge.SetName("StatusGauge");
    StatusGauge.SetParent(&StatusPanelProgress);
    StatusGauge.SetAlign(TAlign::Client);
    StatusGauge.SetRange(0, 100);
    StatusGauge.SetShowText(false);
    StatusGauge.Hide();
    StatusStateText.SetName("StatusStateText");
    StatusStateText.SetParent(&StatusPanelState);
    StatusStateText.SetTransparent(true);
    StatusStateText.SetBounds(4, 4, 90, 14);
    StatusLineText.SetName("StatusLineText");
    StatusLineText.SetParent(&StatusPanelProgress);
    StatusLineText.SetAutoSize(false);
    StatusLineText.SetTransparent(true);
    StatusLineText.SetBounds(4, 4, 192, 14);
    LbQOPAction.SetName("LbQOPAction");
    LbQOPAction.SetParent(&StatusBar);
    LbQOPAction.SetAutoSize(false);
    LbQOPAction.SetBounds(310, 4, 600, 18);
    // Shares its left edge with LbQOPAction: the two replace each other, and a click on one hides
    // it and shows the other.
    BpShowComState.SetName("BpShowComState");
    BpShowComState.SetParent(&StatusBar);
    BpShowComState.SetBounds(310, 1, 60, 20);
    BpShowComState.Hide();

    Onglet.SetName("Onglet");
    Onglet.SetParent(this);
    Onglet.SetAlign(TAlign::Client);
    for (TTabSheet* tab : { &TabStructure, &TabSheetPreference, &TabTelecom }) tab->SetPageControl(&Onglet);
    TabStructure.SetName("TabStructure");
    TabSheetPreference.SetName("TabSheetPreference");
    TabTelecom.SetName("TabTelecom");
    Memo.SetName("Memo");
    Memo.SetParent(&TabTelecom);
    Memo.SetAlign(TAlign::Client);
    Memo.SetReadOnly(true);

    BpCom.OnClick = [this] { BpComClick(); };
    BpUpDateDNLc.OnClick = [this] { BpUpDateDNLcClick(); };
    BpUpDateWALc.OnClick = [this] { BpUpdateWALcClick(); };
    BpStructNew.OnClick = [this] { BpStructNewClick(); };
    BpSaveStructure.OnClick = [this] { BpSaveStructureClick(); };
    BpLoadStructure.OnClick = [this] { BpLoadStructureClick(); };
    BpMonitor.OnClick = [this] { BpMonitorClick(); };
    BpShowComState.OnClick = [this] { BpShowComStateClick(); };
    LbQOPAction.OnClick = [this] { LbQOPActionClick(); };
    LinkMediaCombo.OnChange = [this] { LinkMediaComboChange(); };
    LinkSiteCombo.OnChange = [this] { LinkSiteComboChange(); };
}

// The folder is found through its content: it is the parent of the first site in tree order. With
// no site in the tree the answer is null, and callers then have no site to list or match.
TNod* TParamDVMainFiche::ResourceFolder() const
{
    if (Node() == nullptr) return nullptr;
    TNod* found = nullptr;
    PreOrder(*Node(), [&](TNod& node) {
        if (found == nullptr && node.As<TNodRessIESiteDorvan>() != nullptr) found = node.Parent();
    });
    return found;
}

void TParamDVMainFiche::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    switch (kind) {
    case TFormStep::Build: {
        // The mirror is attached before the browser and the preferences page are created, so the
        // link has a tree to fill from the start.
        m_fiche->SetMirror(m_mirror.get());
        m_mirror->Command(TNodCommand::MakePassive);
        m_browser = &CreateNodBrowseFiche(
            &TabStructure, this, m_registry, TPaletteUnit { 4, false, false }, nullptr, m_mirror.get());
        SetParamDialogue(m_formsDialogue.get());
        // Comes after the browser's creation, because SetExpertMode passes the view mode on to it,
        // and before the preferences page, which reads the expert mode and the update paths back
        // from this window.
        ReadSettings();
        BpLoadStructure.SetEnabled(false);
        BpSaveStructure.SetEnabled(false);
        m_preferences = &CreateActiveForm<TWFormPreference>(&TabSheetPreference, this, TFormBuild::Now, Node(), *this);
        // Any other program kind hides the structure tab with its buttons and opens on the monitor
        // page.
        const bool structure = SoftKind() == 9;
        TabStructure.SetTabVisible(structure);
        for (TControl* control :
            std::initializer_list<TControl*> { &BpCom, &BpStructNew, &BpLoadStructure, &BpSaveStructure })
            control->SetVisible(structure);
        Onglet.SetActivePage(structure ? &TabStructure : &TabTelecom);
        RebuildMediaList();
        // The saved index may point past the end when fewer networks are on than last time; the
        // first entry is then taken. LinkMediaComboChange is called by hand so that the site and
        // address fields fit the restored choice.
        LinkMediaCombo.SetItemIndex(m_savedMediaIndex < LinkMediaCombo.Count() ? m_savedMediaIndex : 0);
        LinkMediaComboChange();
        m_start = false;
        return;
    }
    case TFormStep::Refresh:
        // The link is served first, so that the tests below see the state it has reached in this
        // pass.
        m_fiche->Refresh();
        // Rebuilding waits for this step, so several changes in between cost a single rebuild.
        if (m_mediaStale) RebuildMediaList();
        if (PanelProgress.Visible()) {
            ProgressBar.SetProgress(ProgressBar.Progress() >= 1000 ? 0 : ProgressBar.Progress() + 1);
        } else if (m_fiche->StructureReloading()) {
            PanelProgress.Show();
            ProgressBar.SetProgress(0);
        }
        // ShowActivity arms this timer for 500 ms at each call, so an activity display falls back
        // when nothing new has happened for that long.
        if (MsTimerExpired(m_activityTimer)) ShowActivity(TParamActivity::None);
        RefreshButtons();
        if (!m_fiche->IsConnected()) {
            BpLoadStructure.SetEnabled(false);
            PanelProgress.Hide();
        }
        if (m_browser != nullptr) m_browser->SetToolsDisabled(!m_fiche->IsConnected() || m_mirror->ChildCount() == 0);
        // Requests to drop the link are carried out here, outside the telecom hooks that raise
        // them, so the link is not closed while it is still delivering an answer.
        if (m_disconnect) {
            StopLink(true);
            m_disconnect = false;
        }
        DrawStatus();
        return;
    case TFormStep::Stop:
        // StopLink comes first and keeps the mirror, after storing it in the cache where that is
        // allowed; the settings are written while the controls still hold their values.
        StopLink(false);
        WriteSettings();
        if (ShellContext().paramDialogue == m_formsDialogue.get()) SetParamDialogue(nullptr);
        return;
    case TFormStep::Free:
        // These are borrowed pointers to forms and tree nodes. Once they are dropped, the hooks
        // and list lookups find null or an empty list instead of a dead object.
        m_browser = nullptr;
        m_preferences = nullptr;
        m_media.clear();
        m_sites.clear();
        return;
    default:
        return;
    }
}

void TParamDVMainFiche::ReadSettings()
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return;
    // A missing key keeps the current language.
    IntlSetLanguage(hard->ReadInt("MAIN", "Langue", IntlLanguage()));
    EdIPAdd.SetText(hard->ReadString("TELECOM", "TCPAdd", "xx.xx.xx.xx"));
    EdIPPort.SetText(std::to_string(hard->ReadInt("TELECOM", "TCPPort", 81)));
    SetExpertMode(hard->ReadBool("MAIN", "ExpertMode", false));
    m_updateFile = hard->ReadString("MAIN", "UpDateFile", "");
    m_updatePath = hard->ReadString("MAIN", "UpDatePath", "");
    // WriteSettings stores -1 when no medium is selected; it is read back as 0, the first entry.
    m_savedMediaIndex = std::max(hard->ReadInt("MAIN", "Reseau", 0), 0);
}

void TParamDVMainFiche::WriteSettings()
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return;
    hard->WriteInt("MAIN", "Reseau", LinkMediaCombo.ItemIndex());
    hard->WriteInt("MAIN", "Langue", IntlLanguage());
    hard->WriteBool("MAIN", "ExpertMode", m_expert);
    hard->WriteString("MAIN", "UpDateFile", m_updateFile);
    hard->WriteString("MAIN", "UpDatePath", m_updatePath);
    hard->WriteString("TELECOM", "TCPAdd", EdIPAdd.Text());
    hard->WriteInt("TELECOM", "TCPPort", std::atoi(EdIPPort.Text().c_str()));
}

void TParamDVMainFiche::Translate()
{
    TWActiveNodForm::Translate();
    SetCaption("Param\xE9trage Dorvan");
    TabStructure.SetCaption("Structure");
    TabSheetPreference.SetCaption("Preferences");
    TabTelecom.SetCaption("Monitor");
    LbConnexion.SetCaption("Connection");
    BpCom.SetCaption("Connection");
    BpAbout.SetHint("A propos de...");
    BpCom.SetHint("Connection");
    BpUpDateDNLc.SetCaption("Appli.");
    BpUpDateDNLc.SetHint("Mise \xE0 jour Application Dorvan en liaison Locale");
    BpUpDateWALc.SetCaption("GSM");
    BpUpDateWALc.SetHint("Mise \xE0 jour Firmware Modem GSM");
    BpUpDateDNMo.SetHint("Mise \xE0 jour Application Dorvan en liaison modem");
    BpStructNew.SetCaption("Recharger");
    BpStructNew.SetHint("Recharger l'applicatif en cours");
    BpLoadStructure.SetCaption("Restaurer");
    BpLoadStructure.SetHint("Restaurer une structure a partir d'un fichier");
    BpSaveStructure.SetCaption("Sauver");
    BpSaveStructure.SetHint("Sauvegarder la structure dans un fichier");
    BpKillSite.SetHint("D\xE9truire le site");
    BpMonitor.SetCaption("Monitor");
    // The literal is cut after \xE9 because the "c" that follows is a hexadecimal digit and would
    // be read as part of the escape. Other texts here are split for the same reason; keep the cuts
    // when editing them.
    LbQOPAction.SetHint("Cliquer pour masquer l'\xE9"
                        "change");
    BpShowComState.SetCaption("...");
    BpShowComState.SetHint("Voir l'\xE9"
                           "change");
    LbQOPAction.SetCaption("");
    // The offline entry of the media list is a translated text, so the list has to be filled again
    // in the new language.
    m_mediaStale = true;
}

void TParamDVMainFiche::TranslateAll() { Translate(); }

void TParamDVMainFiche::SetExpertMode(bool expert)
{
    // The flag is kept even when there is no browser yet; the view mode is 2 for expert and 1
    // otherwise.
    m_expert = expert;
    if (m_browser != nullptr) m_browser->SetViewMode(expert ? 2 : 1);
}

// ---- media and sites ---------------------------------------------------------------------------------------

void TParamDVMainFiche::RebuildMediaList()
{
    // Offers the connections of the networks that are switched on. m_media and the combo's items
    // are filled in step, so an item's index is also the index of its connection; anything that
    // adds to one must add to the other.
    const int selected = LinkMediaCombo.ItemIndex();
    m_media.clear();
    std::vector<std::string> items;
    TNod* net = Node() != nullptr ? Node()->FindPath(":Net") : nullptr;
    if (net != nullptr) {
        const auto add = [&](TNodConnexion& cnx, TNodNet& network) {
            std::string text;
            const auto port = [](const SerialSettings& s) { return " (COM" + std::to_string(s.port) + ")"; };
            // GSM is tested before the plain modem so that a network answering to both types is
            // named as GSM. LinkKind keeps the same order.
            if (auto* gsm = network.As<TNodNetModemGSM>())
                text = "Connexion modem GSM" + port(gsm->Settings());
            else if (auto* modem = network.As<TNodNetU>())
                text = "Connexion modem" + port(modem->Settings());
            else if (auto* com = network.As<TNodNetCom>())
                text = "Connexion locale" + port(com->Settings());
            m_media.push_back(&cnx);
            items.push_back(std::move(text));
        };
        // The allowed kinds hold only kind 4: no TCP network is offered.
        const auto visit = [&](TNod& node) {
            // A modem network offers its one shared connection, whatever its children are. Other
            // networks offer each child connection that has one of the accepted protocols and a
            // kind byte of 1.
            auto* network = node.As<TNodNet>();
            if (network == nullptr || !network->IsOn() || node.As<TNodNetIPWindows>() != nullptr) return;
            if (auto* modem = network->As<TNodNetU>()) {
                if (TNodConnexion* cnx = modem->SharedConnexion()) add(*cnx, *network);
                return;
            }
            for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
                auto* cnx = child->As<TNodConnexion>();
                if (cnx == nullptr) continue;
                const std::uint8_t protocol = cnx->Params().ProtocolId;
                if ((protocol == 3 || protocol == 4 || protocol == 20) && CnxKindByte(cnx->Params().Kind) == 1)
                    add(*cnx, *network);
            }
        };
        // PreOrder leaves out its start node, so the ":Net" node is examined separately in case it
        // is itself a network.
        if (net->As<TNodNet>() != nullptr) visit(*net);
        PreOrder(*net, visit);
    }
    if (SoftKind() == 9) {
        // The offline entry has no connection: a null in last place stands for it, and LinkKind
        // recognises it by exactly that. Nothing may be added after it.
        m_media.push_back(nullptr);
        items.push_back(IntlText(kTextUnitOffline));
        LinkMediaCombo.SetEnabled(true);
    } else {
        LinkMediaCombo.SetEnabled(false);
    }
    LinkMediaCombo.SetItems(std::move(items));
    // The selection is kept by position, not by connection. With entry 3 selected and three
    // entries left, the combo goes to -1 for program kind 9 and to the first entry for the others.
    LinkMediaCombo.SetItemIndex(selected < LinkMediaCombo.Count() ? selected : (SoftKind() == 9 ? -1 : 0));
    m_mediaStale = false;
}

// Gives 1 for the COM network, 2 for a modem, 3 for GSM, 4 for IP, kLinkOffline for the offline
// entry and 0 when nothing usable is selected. Connect casts the result to TLinkKind, so the
// numbers must stay in step with that type. Program kind 12 counts as local whatever the combo
// shows.
std::uint8_t TParamDVMainFiche::LinkKind() const
{
    if (SoftKind() == 12) return 1;
    const int index = LinkMediaCombo.ItemIndex();
    if (index < 0 || index >= static_cast<int>(m_media.size())) return 0;
    if (index == static_cast<int>(m_media.size()) - 1 && m_media.back() == nullptr) return kLinkOffline;
    TNodConnexion* cnx = m_media[static_cast<std::size_t>(index)];
    TNodNet* network = NearestOf<TNodNet>(cnx);
    if (network == nullptr) return 0;
    if (network->As<TNodNetCom>() != nullptr) return 1;
    if (network->As<TNodNetModemGSM>() != nullptr) return 3;
    if (network->As<TNodNetU>() != nullptr) return 2;
    if (network->As<TNodNetIP>() != nullptr) return 4;
    return 0;
}

// Null means either no selection or the offline entry; LinkKind tells the two apart.
TNodConnexion* TParamDVMainFiche::SelectedMedium() const
{
    const int index = LinkMediaCombo.ItemIndex();
    if (index < 0 || index >= static_cast<int>(m_media.size())) return nullptr;
    return m_media[static_cast<std::size_t>(index)];
}

void TParamDVMainFiche::RebuildSiteList()
{
    const int index = LinkSiteCombo.ItemIndex();
    // The old node is kept as an address to compare with the new list and is not dereferenced,
    // since it may have left the tree in the meantime.
    TNod* remembered
        = index >= 0 && index < static_cast<int>(m_sites.size()) ? m_sites[static_cast<std::size_t>(index)] : nullptr;
    // Taken before the items are replaced, so that a number being typed survives the rebuild.
    const std::string typed = LinkSiteCombo.Text();
    m_sites.clear();
    std::vector<std::string> items;
    if (LinkKind() == kLinkOffline) {
        // Offline, just a cached structure can be chosen, so free text is not allowed; with the
        // other media the operator may type a number that belongs to no site.
        LinkSiteCombo.SetStyle(TComboStyle::DropDownList);
        std::string name;
        if (Node() != nullptr)
            for (TNod* entry = CacheNext(*Node(), nullptr, name); entry != nullptr;
                 entry = CacheNext(*Node(), entry, name)) {
                m_sites.push_back(entry);
                items.push_back(name);
            }
    } else {
        LinkSiteCombo.SetStyle(TComboStyle::DropDown);
        if (TNod* folder = ResourceFolder())
            PreOrder(*folder, [&](TNod& node) {
                auto* site = node.As<TNodRessIESiteDorvan>();
                if (site == nullptr) return;
                const std::string& phone = site->PhoneNumber();
                m_sites.push_back(site);
                // A site "Depot" with the number 0102 shows as "Depot (0102)", and without a
                // number as "Depot (?)".
                items.push_back(site->GetCaption() + " (" + (phone.empty() ? std::string("?)") : phone + ")"));
            });
    }
    LinkSiteCombo.SetItems(std::move(items));
    const auto again = std::find(m_sites.begin(), m_sites.end(), remembered);
    if (remembered != nullptr && again != m_sites.end()) {
        LinkSiteCombo.SetItemIndex(static_cast<int>(again - m_sites.begin()));
    } else {
        // Index -1 together with the text restores the typed state, which GetSitePhone recognises
        // by that same index.
        LinkSiteCombo.SetItemIndex(-1);
        LinkSiteCombo.SetText(typed);
    }
}

std::string TParamDVMainFiche::GetSitePhone() const
{
    // Typed text, cut to 47 characters, counts just while the combo is shown and no item is
    // selected. Otherwise the number comes from the associated site, or is empty when there is
    // none.
    if (LinkSiteCombo.Visible() && LinkSiteCombo.ItemIndex() < 0) return LinkSiteCombo.Text().substr(0, 47);
    if (auto* site = m_site != nullptr ? m_site->As<TNodRessIESiteDorvan>() : nullptr) return site->PhoneNumber();
    return {};
}

void TParamDVMainFiche::LinkMediaComboChange()
{
    // The link belongs to the medium chosen before, so it is closed first. The fields are then all
    // hidden, and each kind shows again the ones it needs; a local connection needs none.
    StopLink(false);
    RebuildSiteList();
    for (TControl* control :
        std::initializer_list<TControl*> { &LbAdd, &EdIPAdd, &EdIPPort, &LinkSiteCombo, &BpKillSite })
        control->Hide();
    m_phoneMedium = false;
    switch (LinkKind()) {
    case 2:
    case 3:
        m_phoneMedium = true;
        LbAdd.SetCaption(IntlText(kTextUnitPhone));
        LbAdd.Show();
        LinkSiteCombo.Show();
        break;
    case 4:
        LbAdd.SetCaption(IntlText(kTextUnitAddress));
        LbAdd.Show();
        EdIPAdd.Show();
        EdIPPort.Show();
        break;
    case kLinkOffline:
        LbAdd.SetCaption("Site");
        LbAdd.Show();
        LinkSiteCombo.Show();
        break;
    default:
        break;
    }
}

void TParamDVMainFiche::LinkSiteComboChange()
{
    BpKillSite.Hide();
    const int index = LinkSiteCombo.ItemIndex();
    // Typed text has index -1 and so clears m_site; the phone number is then taken from the text
    // itself.
    m_site
        = index >= 0 && index < static_cast<int>(m_sites.size()) ? m_sites[static_cast<std::size_t>(index)] : nullptr;
}

// ---- the link ----------------------------------------------------------------------------------------------

void TParamDVMainFiche::StopLink(bool clear)
{
    (void)m_fiche->CloseLink();
    // The characters are overwritten before the string is emptied, because clear alone would leave
    // them in its buffer.
    m_password.assign(m_password.size(), '\0');
    m_password.clear();
    // The cache has to be written before ClearMirror, which empties both the tree and the name it
    // is stored under. An empty mirror is not stored, so it cannot replace a good copy.
    if (m_cacheAllowed && Node() != nullptr && m_mirror->ChildCount() > 0)
        (void)CacheStore(*Node(), *m_mirror, m_vocabulary, m_cacheName);
    if (clear) ClearMirror();
}

void TParamDVMainFiche::ClearMirror()
{
    m_mirror->FreeChildren();
    BpLoadStructure.SetEnabled(false);
    BpSaveStructure.SetEnabled(false);
    // The name belongs to the unit whose tree was just freed; the next unit's structure must not
    // be stored under it.
    m_cacheName.clear();
}

// Returns 0 when the link was opened, 3 when the button was released, 4 when nothing was opened,
// and otherwise the status code of OpenLink. BpComClick decides from this code whether the window
// stays idle.
std::uint8_t TParamDVMainFiche::Connect(bool pressed, TParamMode mode)
{
    m_password.clear();
    if (!pressed) {
        StopLink(false);
        return 3;
    }
    if (m_preferences != nullptr) m_preferences->Validate();
    std::string typed;
    // A cancelled question leaves before ClearMirror, so the structure on screen is kept.
    if (!DlgInput(IntlText(kTextUnitPasswordAsk), typed, kPasswordMax, true, static_cast<int>(kPasswordMax))) return 4;
    ClearMirror();
    // Nothing is known of the next unit until its first structure answer. The description and
    // short names left from the previous one would lead the lookups astray.
    m_unit = {};
    m_vocabulary.shortNames = false;
    const std::uint8_t kind = LinkKind();
    if (kind == kLinkOffline) {
        // The cached structures are opened by the structure cache's own road; nothing to open here.
        return 4;
    }
    const TParamLogin login = SplitLogin(typed);
    m_password = login.password.substr(0, kPasswordMax);
    // IP takes the address field; the other kinds take the phone number, which is of use to the
    // modems.
    const std::string address = kind == 4 ? EdIPAdd.Text() : GetSitePhone();
    const TStatus status = m_fiche->OpenLink(static_cast<TLinkKind>(kind), SelectedMedium(),
        static_cast<TLinkRequest>(mode), m_password, login.login, {}, address, std::atoi(EdIPPort.Text().c_str()));
    const auto result = static_cast<std::uint8_t>(StatusCode(status));
    // Tells RefreshButtons that a link not yet connected is still starting and has not been lost.
    if (result == 0) m_start = true;
    return result;
}

std::uint8_t TParamDVMainFiche::StartUpdate(bool pressed, TParamMode mode)
{
    // Updates go over the local COM connection; with any other medium selected, nothing is asked
    // or closed.
    if (LinkKind() != 1) return 4;
    m_password.clear();
    if (!pressed) {
        StopLink(false);
        return 3;
    }
    if (m_preferences != nullptr) m_preferences->Validate();
    std::string typed;
    const std::optional<std::string> marker = UpdateMarkerPassword();
    // Program kinds other than 9 use the marker without a question when one is set. Kind 9 asks
    // the operator in every case.
    if (SoftKind() != 9 && marker.has_value()) {
        typed = *marker;
    } else if (!DlgInput(IntlText(kTextUnitPasswordAsk), typed, kPasswordMax, true, static_cast<int>(kPasswordMax))) {
        return 4;
    }
    m_password = typed.substr(0, kPasswordMax);
    // A modem update is given the folder, an application update a single file.
    const std::string& path = mode == TParamMode::UpdateModem ? m_updatePath : m_updateFile;
    // The login is fixed here, and the typed text is not split: a colon in it stays part of the
    // password.
    const TStatus status = m_fiche->OpenLink(
        TLinkKind::LocalCom, SelectedMedium(), static_cast<TLinkRequest>(mode), m_password, "SYSTEM", path);
    const auto result = static_cast<std::uint8_t>(StatusCode(status));
    if (result == 0) m_start = true;
    return result;
}

void TParamDVMainFiche::BpComClick()
{
    const std::uint8_t result = Connect(BpCom.Down(), TParamMode::Parametering);
    // Codes 1, 3 and 4 return the window to idle and release the button. Any other code enters the
    // mode, and RefreshButtons leaves it again if the link turns out to be down and not starting.
    m_mode = result == 1 || result == 3 || result == 4 ? TParamMode::Idle : TParamMode::Parametering;
    if (m_mode == TParamMode::Idle) BpCom.SetDown(false);
}

void TParamDVMainFiche::BpUpDateDNLcClick()
{
    bool pressed = BpUpDateDNLc.Down();
    if (pressed)
        pressed = DlgYesNoDefNo("Application s\xE9lectionn\xE9"
                                "e pour la mise \xE0 jour:\r"
            + m_updateFile + "\r\r Confirmez-vous ?");
    const std::uint8_t result = StartUpdate(pressed, TParamMode::UpdateApplication);
    m_mode = result == 1 || result == 3 || result == 4 ? TParamMode::Idle : TParamMode::UpdateApplication;
    if (m_mode == TParamMode::Idle) BpUpDateDNLc.SetDown(false);
}

void TParamDVMainFiche::BpUpdateWALcClick()
{
    // Follows the same course as the application update, but the folder is what the operator
    // confirms.
    bool pressed = BpUpDateWALc.Down();
    if (pressed)
        pressed
            = DlgYesNoDefNo("Demande de mise \xE0 jour du modem GSM:\r- Cette mise \xE0 jour ce fait en 3 \xE9tapes\r"
                            "- Elle ne doit pas \xEAtre interrompue\r- La dur\xE9"
                            "e est d'environ 20 minutes\r"
                            "- Le dossier des fichiers: "
                + m_updatePath + "\r\r Confirmez-vous ?");
    const std::uint8_t result = StartUpdate(pressed, TParamMode::UpdateModem);
    m_mode = result == 1 || result == 3 || result == 4 ? TParamMode::Idle : TParamMode::UpdateModem;
    if (m_mode == TParamMode::Idle) BpUpDateWALc.SetDown(false);
}

void TParamDVMainFiche::BpStructNewClick()
{
    // The old tree is freed before the request is posted, so the answer fills an empty mirror. It
    // comes back through OnStructureReceived, which enables the save and restore buttons again.
    ClearMirror();
    if (m_browser != nullptr) m_browser->SetRoot(m_mirror.get());
    m_mirror->PostEvent(m_mirror.get(), TTelecomKind::GetClassStructure, 0, {});
}

void TParamDVMainFiche::BpSaveStructureClick()
{
    if (m_mirror->ChildCount() == 0) return;
    TNod* identity = m_mirror->FindPath(TranslateName(&m_vocabulary, ":System.Identity", nullptr));
    // A unit without an identity node still gets a proposed name, built from an empty identity and
    // the local time.
    std::string name = StructureFileName(identity != nullptr ? identity->GetValueText() : std::string(), NowLocal());
    // The file keeps the unit's passwords, system word and PIN: a restore needs them.
    if (!DlgOkCancel(IntlText(kTextUnitFileSecrets))) return;
    if (!DlgSaveFile(name, 255, "Sauvegarder la structure", ".QK2", "QK2|*.QK2")) return;
    if (!SaveStructureFile(*m_mirror, m_vocabulary, m_unit.remoteKind, name)) DlgWarning(IntlText(kTextUnitError));
}

void TParamDVMainFiche::BpLoadStructureClick()
{
    std::string name;
    if (!DlgOpenFile(name, 255, "Restaurer une structure", ".QK2|*.QK2")) return;
    // This node is the target of the transfer, so it is looked up before the file is read; a unit
    // without it cannot take a structure.
    TNod* structure = m_mirror->FindPath(TranslateName(&m_vocabulary, ":System.Struc.File", nullptr));
    if (structure == nullptr) {
        DlgWarning(IntlText(kTextUnitError));
        return;
    }
    TRestoreFile file = ReadRestoreFile(name, m_unit.remoteKind);
    // Kinds 2 and 3 both go through a modem and share its framing; all others use the local one.
    const TFrameLink link = LinkKind() == 2 || LinkKind() == 3 ? TFrameLink::Modem : TFrameLink::Local;
    std::string fault;
    switch (file.kind) {
    case TRestoreKind::Incompatible:
        DlgWarning(IntlText(kTextUnitIncompatible));
        return;
    case TRestoreKind::Firmware: {
        TNod* soft = m_mirror->FindPath(TranslateName(&m_vocabulary, ":System.Struc.Soft", nullptr));
        // Firmware is sent as it stands in the file, without conversion. `fault` stays empty when
        // the unit has no node to receive it, and the general incompatibility text is shown
        // instead.
        if (soft == nullptr || !m_fiche->StartTransfer(*file.raw, soft, TImageKind::Firmware, link, fault))
            DlgWarning(fault.empty() ? IntlText(kTextUnitIncompatible) : fault);
        return;
    }
    case TRestoreKind::Structure:
        break;
    }
    if (!DlgYesNo(file.description)) return;
    // The default answer is no, which keeps the PIN and phone number already in the unit.
    const TUnitValues values = DlgYesNoDefNo("Remplacer le code PIN et le num\xE9ro de T\xE9l\xE9phone "
                                             "du Dorvan par celui du param\xE9trage import\xE9 ?")
        ? TUnitValues::FromFile
        : TUnitValues::KeepUnits;
    // A reference into the container: ConvertStructure changes these bytes in place, and the same
    // buffer is then transferred. A refused conversion stops before anything is sent.
    TBuffer& body = *file.container->Body();
    const auto direction = StructureConversion(ContainerVersion(*file.container), m_unit.version);
    if (!ConvertStructure(body, direction, values, m_vocabulary)) {
        DlgWarning(IntlText(kTextUnitIncompatible));
        return;
    }
    if (!m_fiche->StartTransfer(body, structure, TImageKind::Structure, link, fault)) DlgWarning(fault);
}

void TParamDVMainFiche::BpMonitorClick() { Onglet.SetActivePage(&TabTelecom); }

void TParamDVMainFiche::LbQOPActionClick()
{
    LbQOPAction.Hide();
    BpShowComState.Show();
}

void TParamDVMainFiche::BpShowComStateClick()
{
    BpShowComState.Hide();
    LbQOPAction.Show();
    ShowActivity(TParamActivity::None);
}

// ---- what the unit says ------------------------------------------------------------------------------------

void TParamDVMainFiche::OnStructureReceived()
{
    // The password question below is a dialogue during which another structure answer may come in.
    // It is ignored, so that a second question does not open over the first.
    if (m_checkingPassword) return;
    PanelProgress.Hide();
    // Saved before m_unit is overwritten, to tell further down whether the browser's palette still
    // fits.
    const std::uint8_t previousKind = m_unit.remoteKind;
    // This reading still uses the names in force when the answer came. From the next line on, the
    // password check and the site search use the names that fit the version just read.
    m_unit = DescribeUnit(*m_mirror, m_vocabulary);
    m_vocabulary.shortNames = m_unit.shortNames;

    m_checkingPassword = true;
    std::string typed = m_password;
    const TPasswordCheck check = CheckUnitPassword(
        *m_mirror, m_vocabulary, typed, UpdateMarkerPassword(), [](std::string& again) {
            return DlgInput(IntlText(kTextUnitPasswordAsk), again, kPasswordMax, true, static_cast<int>(kPasswordMax));
        });
    m_checkingPassword = false;
    m_password = typed;
    if (check == TPasswordCheck::Cancelled) {
        // The mirror is emptied now and the link closed at the next refresh. StopLink then finds
        // no children and stores nothing, so a structure whose password was not given does not
        // reach the cache.
        m_disconnect = true;
        ClearMirror();
        return;
    }
    if (check == TPasswordCheck::Refused) {
        ClearMirror();
        // The chosen site is deselected, so that its number is not dialled again by mistake.
        if (LinkSiteCombo.Visible()) LinkSiteCombo.SetItemIndex(-1);
        DlgWarning(IntlText(kTextUnitPasswordWrong));
        m_disconnect = true;
        return;
    }
    // An unknown kind, 0, rebuilds the palette at each answer, even if the kind before it was also
    // 0.
    if ((m_unit.remoteKind != previousKind || m_unit.remoteKind == 0) && m_browser != nullptr)
        m_browser->RebuildPalette();
    const bool any = m_mirror->ChildCount() > 0;
    BpSaveStructure.SetEnabled(any);
    BpLoadStructure.SetEnabled(any);
    // Set just after the password was accepted; the offline entry is excluded because its
    // structures come from the cache already.
    m_cacheAllowed = LinkKind() != kLinkOffline;
    // Kind 4 is a unit that has ":System.Struc.File". With any other kind the link is dropped at
    // the next refresh.
    if (m_unit.remoteKind == 4)
        SiteAssociation();
    else
        m_disconnect = true;
}

void TParamDVMainFiche::SiteAssociation()
{
    TNod* identityNode = m_mirror->FindPath(TranslateName(&m_vocabulary, ":System.Identity", nullptr));
    if (identityNode == nullptr) return;
    const std::string identity = identityNode->GetValueText();
    // Must be read before m_site is reset, since GetSitePhone may take the number from that very
    // site.
    const std::string phone = GetSitePhone();
    m_site = nullptr;
    if (TNod* folder = ResourceFolder()) {
        PreOrder(*folder, [&](TNod& node) {
            auto* site = node.As<TNodRessIESiteDorvan>();
            // The first site whose caption equals the unit's identity wins. The phone number is
            // tried just when no caption matched.
            if (site != nullptr && m_site == nullptr && site->GetCaption() == identity) m_site = site;
        });
        // An empty number is not searched for: it would match the first site that has no number of
        // its own.
        if (m_site == nullptr && !phone.empty())
            PreOrder(*folder, [&](TNod& node) {
                auto* site = node.As<TNodRessIESiteDorvan>();
                if (site != nullptr && m_site == nullptr && site->PhoneNumber() == phone) m_site = site;
            });
    }
    m_cacheName = identity;
    // Stored at once rather than when the link closes, so the copy exists even if the window ends
    // abruptly.
    if (m_cacheAllowed && Node() != nullptr) (void)CacheStore(*Node(), *m_mirror, m_vocabulary, m_cacheName);
}

void TParamDVMainFiche::OnMonitorLine(std::string_view text, TMonitorKind kind)
{
    Memo.SetLines(m_fiche->Memo());
    StatusLineText.SetCaption(std::string(text));
    if (m_mode == TParamMode::Parametering) {
        TParamActivity activity = m_activity;
        switch (kind) {
        case TMonitorKind::Sent:
            // Progress lines starting with "P" bring up the progress panel just when 1.5 seconds
            // have passed since the last question, so quick answers do not make it flicker.
            MsTimerSet(m_actionTimer, 1500);
            activity = TParamActivity::Question;
            if (text.empty() || text.starts_with(":")) {
                // The second blank-separated field, then the fourth ":"-separated one.
                const auto field = [](std::string_view line, char separator, int n) {
                    // Drops n separators, then keeps the text up to the next one: ":A:B:C:D" with
                    // ":" and 3 gives "C", because the part before the first colon is empty and
                    // counts as one. A line with too few separators gives an empty text.
                    for (int i = 0; i < n && !line.empty(); ++i) {
                        const std::size_t at = line.find(separator);
                        line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
                    }
                    return std::string(line.substr(0, line.find(separator)));
                };
                LbQOPAction.SetCaption(field(text, ' ', 1) + "   :" + field(text, ':', 3));
            }
            break;
        case TMonitorKind::Received:
            activity = TParamActivity::Answer;
            PanelProgress.Hide();
            break;
        case TMonitorKind::Note:
            activity = TParamActivity::TimeOut;
            break;
        case TMonitorKind::Dialogue:
            if (text.starts_with("P")) {
                if (MsTimerExpired(m_actionTimer) && !PanelProgress.Visible()) {
                    PanelProgress.Show();
                    ProgressBar.SetProgress(0);
                }
                activity = TParamActivity::Answer;
            }
            break;
        }
        ShowActivity(activity);
    } else if (m_mode != TParamMode::Idle && m_fiche->LinkState() == TRunState::Run) {
        // During an update the label carries the loader's phase, status and percentage in place of
        // the question.
        LbQOPAction.SetCaption(LoaderPhaseText(m_fiche->LoaderPhase()) + ", "
            + LoaderStatusText(m_fiche->LoaderPhaseStatus()) + "  " + std::to_string(m_fiche->LastProgress()) + "%");
    }
}

void TParamDVMainFiche::ShowActivity(TParamActivity activity)
{
    // The Refresh step calls with None once the timer has run out. If a question is still open on
    // a live link, this becomes TimeOut, and it stays so until an answer or a new question comes.
    if (m_fiche->IsConnected() && MsTimerExpired(m_activityTimer) && activity == TParamActivity::None
        && (m_activity == TParamActivity::Question || m_activity == TParamActivity::TimeOut))
        activity = TParamActivity::TimeOut; // the question stayed unanswered
    // Armed again even when the activity is unchanged, so that a steady exchange keeps its
    // display.
    MsTimerSet(m_activityTimer, 500);
    if (activity == m_activity) return;
    // An answer right after a question shows as Exchange; a second answer then finds Exchange, not
    // Question, and shows as a plain Answer.
    if (activity == TParamActivity::Answer && m_activity == TParamActivity::Question)
        activity = TParamActivity::Exchange;
    if (LbQOPAction.Visible() && activity == TParamActivity::None) LbQOPAction.SetCaption("");
    m_activity = activity;
}

// ---- the buttons and the status bar ------------------------------------------------------------------------

void TParamDVMainFiche::RefreshButtons()
{
    // Runs at each refresh and is what finally settles the buttons: a state set by a click lasts
    // just as long as m_mode and the link agree with it.
    const std::uint8_t kind = LinkKind();
    const bool connected = m_fiche->IsConnected();
    const auto set = [](TSpeedButton& button, bool enabled, bool down) {
        button.SetEnabled(enabled);
        button.SetDown(down);
    };
    switch (m_mode) {
    case TParamMode::Idle:
        set(BpCom, kind != 0, false);
        set(BpUpDateDNLc, kind == 1, false);
        set(BpUpDateWALc, kind == 1, false);
        set(BpUpDateDNMo, kind == 2 || kind == 3, false);
        BpStructNew.SetEnabled(false);
        break;
    case TParamMode::Parametering:
        // The link was up and has gone, so the mode ends. While m_start is set the link is still
        // being made, and its absence does not count.
        if (BpCom.Down() && !connected && !m_start) m_mode = TParamMode::Idle;
        if (connected) m_start = false;
        BpCom.SetEnabled(true);
        BpCom.SetDown(m_mode == TParamMode::Parametering);
        set(BpUpDateDNLc, false, false);
        set(BpUpDateWALc, false, false);
        set(BpUpDateDNMo, false, false);
        // Follows the BpCom state set just above, so reloading is no longer possible once the mode
        // has ended.
        BpStructNew.SetEnabled(BpCom.Down());
        break;
    case TParamMode::UpdateApplication:
    case TParamMode::UpdateModem:
    case TParamMode::UpdateRemote: {
        TSpeedButton& own = m_mode == TParamMode::UpdateApplication ? BpUpDateDNLc
            : m_mode == TParamMode::UpdateModem                     ? BpUpDateWALc
                                                                    : BpUpDateDNMo;
        // The other buttons are locked and released, so that no second operation can start on the
        // same link.
        for (TSpeedButton* button : { &BpCom, &BpUpDateDNLc, &BpUpDateWALc, &BpUpDateDNMo })
            if (button != &own) set(*button, false, false);
        BpStructNew.SetEnabled(false);
        own.SetEnabled(true);
        const std::uint8_t status = m_fiche->LoaderPhaseStatus();
        // Until the loader reports status 1, a 3 or 5 is ignored, so a result left over from an
        // earlier update cannot end this one. After that, either value ends the mode and asks for
        // the disconnection.
        if (m_start) {
            own.SetDown(true);
            if (status == 1) m_start = false;
        } else if (status == 3 || status == 5) {
            m_mode = TParamMode::Idle;
            own.SetDown(false);
            m_disconnect = true;
        } else {
            own.SetDown(connected);
        }
        break;
    }
    }
}

void TParamDVMainFiche::DrawStatus()
{
    const TRunState state = m_fiche->LinkState();
    switch (state) {
    case TRunState::Stop:
        StatusStateText.SetCaption("Stop");
        StatusPanelState.SetColor(kClButtonFace);
        break;
    case TRunState::Start:
        StatusStateText.SetCaption("Start");
        StatusPanelState.SetColor(kClGreen);
        break;
    // Any state other than Stop and Start is shown here as Run, whereas the gauge below needs
    // exactly Run.
    default:
        StatusStateText.SetCaption("Run");
        StatusPanelState.SetColor(kClLime);
        break;
    }
    // The bar shows while the link runs; the last monitor line otherwise.
    StatusGauge.SetVisible(state == TRunState::Run);
    StatusLineText.SetVisible(state != TRunState::Run);
    if (state != TRunState::Run) {
        StatusGauge.SetProgress(0);
        return;
    }
    // A negative value turns the bar red and its size is still drawn: -40 gives a red bar at 40.
    // Sizes above 100 are held at 100, the end of the gauge's range.
    const std::int32_t p = m_fiche->LastProgress();
    if (p < 0) {
        StatusGauge.SetForeColor(kClRed);
    } else {
        StatusGauge.SetForeColor(m_mode == TParamMode::Parametering ? kClBlue : kClAqua);
    }
    StatusGauge.SetProgress(std::min(p < 0 ? -p : p, 100));
}
