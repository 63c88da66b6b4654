/*
 * Shows and edits the program's language, expert mode, update file and folder, and the serial
 * settings of the local COM, modem and GSM modem networks found below the form's node.
 * NodeToControls fills the page once from the nodes and the host, and later refreshes renew just
 * the status lines, so edits in progress survive. The Validate button raises a flag; the next
 * Refresh step carries out the validation, and ControlsToNode writes the controls back. A ticked
 * network that is off after the write waits in m_reEnable, and the following Refresh switches it
 * on. Language, expert mode and the browse buttons take effect at once, without validation.
 */
#include "unitforms/WFormPreference.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"
#include "line/Driver_Hayes.h"
#include "line/Net_U.h"
#include "system/Main_Explore.h"
#include "unitforms/UnitFormTexts.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>

namespace {

constexpr TColor kGroupColour = 0xDC7701; // red 1, green 119, blue 220
constexpr int kMargin = 8;
constexpr int kRowHeight = 24;

// Depth-first search in child order: a child is tested before its own subtree, and that subtree
// before the next sibling. The starting node itself is not tested. A nil start gives nil, which
// lets the network lookups pass on the result of Hardware() without checking it.
template <class T> T* FirstInSubtree(TNod* node)
{
    if (node == nullptr) return nullptr;
    for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (auto* found = child->As<T>()) return found;
        if (auto* deeper = FirstInSubtree<T>(child)) return deeper;
    }
    return nullptr;
}

// The first modem network that is not a GSM one: the GSM network is a modem network too.
TNodNetU* FirstPstnModem(TNod* node)
{
    if (node == nullptr) return nullptr;
    for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        // A GSM node passes the first cast as well, so the second one rejects it. Its subtree is
        // still searched by the line below.
        if (auto* found = child->As<TNodNetU>(); found != nullptr && child->As<TNodNetModemGSM>() == nullptr)
            return found;
        if (auto* deeper = FirstPstnModem(child)) return deeper;
    }
    return nullptr;
}

// Looks at direct children only, unlike the searches above; a connection nested deeper is not
// found.
TNodConnexion* FirstConnexion(TNod& network)
{
    for (TNod* child = network.FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* cnx = child->As<TNodConnexion>()) return cnx;
    return nullptr;
}

// Replaces the items but keeps the selected row, which is read before SetItems can disturb it. A
// row past the end of the new list becomes -1, no selection: row 4 with two new items gives -1,
// row 1 stays 1.
void SetIndexKept(TComboBox& list, std::vector<std::string> items)
{
    const int index = list.ItemIndex();
    list.SetItems(std::move(items));
    list.SetItemIndex(index < list.Count() ? index : -1);
}

// The setting codes serve directly as list rows. This holds because FillLists adds the texts in
// code order, so the lists must be filled before the settings are shown.
void ShowSettings(TSerialGroup& group, const SerialSettings& settings)
{
    group.port->SetValue(settings.port);
    group.speed->SetItemIndex(settings.baud);
    group.parity->SetItemIndex(settings.parity);
    group.dataBits->SetItemIndex(settings.dataBits);
    group.stopBits->SetItemIndex(settings.stopBits);
}

// The reverse of ShowSettings. A list without a selection returns -1, which would turn into 255 in
// the unsigned byte, so it is raised to code 0. The port is clamped to what 16 bits can hold
// before the cast.
SerialSettings GroupSettings(const TSerialGroup& group)
{
    SerialSettings settings;
    settings.port = static_cast<std::uint16_t>(std::clamp(group.port->Value(), 0, 0xFFFF));
    settings.baud = static_cast<std::uint8_t>(std::max(group.speed->ItemIndex(), 0));
    settings.parity = static_cast<std::uint8_t>(std::max(group.parity->ItemIndex(), 0));
    settings.dataBits = static_cast<std::uint8_t>(std::max(group.dataBits->ItemIndex(), 0));
    settings.stopBits = static_cast<std::uint8_t>(std::max(group.stopBits->ItemIndex(), 0));
    return settings;
}

// Changes the controls alone: the network keeps its settings until ControlsToNode runs. The port,
// the tick and the Hayes and PIN fields stay as they are.
void SetGroupDefaults(TSerialGroup& group, int baud)
{
    group.speed->SetItemIndex(baud);
    group.parity->SetItemIndex(0);
    group.dataBits->SetItemIndex(1);
    group.stopBits->SetItemIndex(0);
}

} // namespace

// Gives the text that ControlsToNode stores in a network's format property; SerialSettingsParse
// reads that property back for the comparison.
std::string GroupSettingsText(const TSerialGroup& group) { return SerialSettingsText(GroupSettings(group)); }

// A modem network reports its shared connection, any other network its first connection child.
// Without a connection the line is just the label and a colon, though a modem that has a Hayes
// driver still gets the driver's state appended.
std::string NetworkStatusLine(TNodNet& network)
{
    auto* modem = network.As<TNodNetU>();
    TNodConnexion* cnx = modem != nullptr ? modem->SharedConnexion() : FirstConnexion(network);
    std::string line = IntlText(kTextUnitState) + ": ";
    if (cnx != nullptr) line += RunStateText(cnx->Status()) + " (" + StatusText(cnx->Error()) + ")";
    if (modem != nullptr)
        if (TNodProtocolHayes* hayes = modem->Hayes()) line += " " + std::string(HayesStateName(hayes->State()));
    return line;
}

// Creates and places the controls, leaving most captions to Translate and the values to
// NodeToControls. The names given here matter, because Translate finds the labels again by name.
TWFormPreference::TWFormPreference(
    TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node, TParamPreferenceHost& host)
    : TWActiveNodForm(owner, parentControl, ownerForm, nullptr, node)
    , BpValide(Make<TButton>())
    , GroupBoxLangue(Make<TGroupBox>())
    , EdLangage(Make<TComboBox>())
    , EdExpertMode(Make<TCheckBox>())
    , EdUpDateFile(Make<TEdit>())
    , BpUpDateFile(Make<TButton>())
    , EdUpDatePath(Make<TEdit>())
    , BpSelectPath(Make<TButton>())
    , m_host(host)
{
    SetName("WFormPreference");
    // With a parent control the form becomes a borderless page filling it; without one it keeps
    // its own frame.
    if (parentControl != nullptr) {
        SetParent(parentControl);
        SetAlign(TAlign::Client);
        SetBorderStyle(TFormBorderStyle::None);
    }
    TFont bold = Font();
    bold.bold = true;
    bold.color = kGroupColour;

    GroupBoxLangue.SetName("GroupBoxLangue");
    GroupBoxLangue.SetParent(this);
    GroupBoxLangue.SetFont(bold);
    GroupBoxLangue.SetBounds(kMargin, kMargin, 600, 52);
    TLabel& language = Make<TLabel>();
    language.SetName("LbLangage");
    language.SetParent(&GroupBoxLangue);
    language.SetBounds(10, 22, 70, 16);
    EdLangage.SetName("EdLangage");
    EdLangage.SetParent(&GroupBoxLangue);
    EdLangage.SetStyle(TComboStyle::DropDownList);
    EdLangage.SetBounds(90, 18, 150, 22);
    EdLangage.OnChange = [this] { EdLangageChange(); };
    EdExpertMode.SetName("EdExpertMode");
    EdExpertMode.SetParent(&GroupBoxLangue);
    EdExpertMode.SetBounds(270, 20, 150, 20);
    EdExpertMode.OnClick = [this] { EdExpertModeClick(); };

    BpValide.SetName("BpValide");
    BpValide.SetParent(this);
    BpValide.SetBounds(620, kMargin + 14, 90, 28);
    BpValide.OnClick = [this] { BpValideClick(); };

    // Each group is 142 high and the tops are 150 apart, leaving 8 pixels between boxes. The last
    // one ends at 370 + 142 = 512, above the update folder's row at 526; a taller group means
    // moving all that follows.
    Com = BuildGroup("COM", 70, false, false);
    Modem = BuildGroup("MODEM", 220, true, false);
    ModemGSM = BuildGroup("ModemGSM", 370, true, true);
    Com.defaults->OnClick = [this] { BpCOMDorvanParamClick(); };
    // The two modem groups share one handler and pass themselves to it. The reference is to the
    // form's member, so it stays valid for as long as the form does.
    Modem.defaults->OnClick = [this] { BpMODEMDorvanParamClick(Modem); };
    ModemGSM.defaults->OnClick = [this] { BpMODEMDorvanParamClick(ModemGSM); };

    // The update file in the COM group, the update folder below the groups.
    TLabel& file = Make<TLabel>();
    file.SetName("LbUpDateFile");
    file.SetParent(Com.box);
    file.SetBounds(10, 108, 170, 16);
    EdUpDateFile.SetName("EdUpDateFile");
    EdUpDateFile.SetParent(Com.box);
    EdUpDateFile.SetBounds(190, 104, 380, 22);
    BpUpDateFile.SetName("BpUpDateFile");
    BpUpDateFile.SetParent(Com.box);
    BpUpDateFile.SetBounds(576, 104, 28, 22);
    BpUpDateFile.SetCaption("...");
    BpUpDateFile.OnClick = [this] { BpUpDateFileClick(); };
    TLabel& path = Make<TLabel>();
    path.SetName("LbUpDatePath");
    path.SetParent(this);
    path.SetBounds(kMargin + 10, 530, 220, 16);
    EdUpDatePath.SetName("EdUpDatePath");
    EdUpDatePath.SetParent(this);
    EdUpDatePath.SetBounds(kMargin + 240, 526, 340, 22);
    BpSelectPath.SetName("BpSelectPath");
    BpSelectPath.SetParent(this);
    BpSelectPath.SetBounds(kMargin + 586, 526, 28, 22);
    BpSelectPath.SetCaption("...");
    BpSelectPath.OnClick = [this] { BpSelectPathClick(); };
}

// Builds one group of serial controls and returns pointers to them. The Hayes field is created for
// modem groups and the PIN field for the GSM group alone, so code using those two pointers must
// know which group it holds.
TSerialGroup TWFormPreference::BuildGroup(std::string_view name, int top, bool modem, bool gsm)
{
    TSerialGroup group;
    const std::string suffix(name);
    TFont bold = Font();
    bold.bold = true;
    bold.color = kGroupColour;
    group.box = &Make<TGroupBox>();
    group.box->SetName("GroupBox" + suffix);
    group.box->SetParent(this);
    group.box->SetFont(bold);
    group.box->SetBounds(kMargin, top, 700, modem ? 142 : 142);

    group.enabled = &Make<TCheckBox>();
    group.enabled->SetName("ChkEnabled" + suffix);
    group.enabled->SetParent(group.box);
    group.enabled->SetBounds(10, 20, 80, 20);

    // "Numéro du COM", "Vitesse", "Parity", "Nombre de bits", "Nombre de bits de stop" over their fields.
    const int columns[5] = { 100, 200, 330, 450, 570 };
    for (int i = 0; i < 5; ++i) {
        TLabel& label = Make<TLabel>();
        // The number in the name is the column, which Translate uses to choose the caption:
        // "LbCOM0" is the port's label, "LbCOM4" that of the stop bits.
        label.SetName("Lb" + suffix + std::to_string(i));
        label.SetParent(group.box);
        label.SetBounds(columns[i], 18, 120, 16);
    }
    group.port = &Make<TSpinEdit>();
    group.port->SetName("Ed" + suffix + "ComNum");
    group.port->SetParent(group.box);
    group.port->SetRange(1, 1000);
    group.port->SetBounds(columns[0], 36, 80, 22);
    // Pointers to the group's members let one loop create the four lists. Their order must match
    // listNames and the columns, where column 0 belongs to the port, hence the i + 1 below.
    TComboBox** lists[4] = { &group.speed, &group.parity, &group.dataBits, &group.stopBits };
    const char* listNames[4] = { "Speed", "Parity", "NbBits", "NbBitStop" };
    for (int i = 0; i < 4; ++i) {
        TComboBox& list = Make<TComboBox>();
        list.SetName("Ed" + suffix + listNames[i]);
        list.SetParent(group.box);
        list.SetStyle(TComboStyle::DropDownList);
        list.SetBounds(columns[i + 1], 36, 115, 22);
        *lists[i] = &list;
    }
    group.defaults = &Make<TButton>();
    group.defaults->SetName("Bp" + suffix + "DorvanParam");
    group.defaults->SetParent(group.box);
    group.defaults->SetBounds(10, 64, 80, 24);
    group.status = &Make<TLabel>();
    group.status->SetName("Lb" + suffix + "Status");
    group.status->SetParent(group.box);
    group.status->SetBounds(100, 68, 500, 16);
    if (modem) {
        TLabel& hayes = Make<TLabel>();
        hayes.SetName("Lb" + suffix + "Hayes");
        hayes.SetParent(group.box);
        hayes.SetBounds(10, 108, 50, 16);
        hayes.SetCaption("Hayes");
        group.hayes = &Make<TEdit>();
        group.hayes->SetName("Ed" + suffix + "Hayes");
        group.hayes->SetParent(group.box);
        // The GSM field is shorter to leave room for the PIN on the same row: it ends at 100 + 300
        // = 400 and the PIN label starts at 420.
        group.hayes->SetBounds(100, 104, gsm ? 300 : 470, 22);
    }
    if (gsm) {
        TLabel& pin = Make<TLabel>();
        pin.SetName("LbModemGSMCodePin");
        pin.SetParent(group.box);
        pin.SetBounds(420, 108, 60, 16);
        pin.SetCaption("Code Pin");
        group.pin = &Make<TEdit>();
        group.pin->SetName("EdModemGSMCodePin");
        group.pin->SetParent(group.box);
        // Hides the characters on screen only; ControlsToNode reads and compares the text as
        // typed.
        group.pin->SetPasswordChar('*');
        group.pin->SetMaxLength(8);
        group.pin->SetBounds(490, 104, 100, 22);
    }
    return group;
}

// Nil when the form has no node or no hardware node lies below it. The three lookups that follow
// search again at each call and can return nil too, so their callers test the result.
TNod* TWFormPreference::Hardware() const
{
    return Node() != nullptr ? FirstInSubtree<TNodHardExplore>(Node()) : nullptr;
}
TNodNetCom* TWFormPreference::ComNetwork() const { return FirstInSubtree<TNodNetCom>(Hardware()); }
TNodNetU* TWFormPreference::ModemNetwork() const { return FirstPstnModem(Hardware()); }
TNodNetModemGSM* TWFormPreference::GsmNetwork() const { return FirstInSubtree<TNodNetModemGSM>(Hardware()); }

// The order inside Refresh matters. Networks waiting from an earlier validation are switched on
// first, then a new validation may run and queue others. Those queued now therefore stay off until
// the next Refresh instead of being switched off and on within one pass.
void TWFormPreference::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    switch (kind) {
    case TFormStep::Build:
        // The list holds plain pointers to networks this form does not own, so it is emptied here
        // and again at Free.
        m_reEnable.clear();
        return;
    case TFormStep::Refresh: {
        if (!m_reEnable.empty()) {
            for (TNodNet* network : m_reEnable) {
                // The extra refresh reads the status lines again once the switch-on below has been
                // asked for.
                if (!network->IsOn()) RequestRefresh(true);
                (void)network->SetBool(true);
            }
            m_reEnable.clear();
            m_reEnable.shrink_to_fit();
            m_host.MarkMediaStale();
        }
        if (m_validate) {
            // Lowered before the work starts, so a Refresh raised from inside Validate would not
            // validate a second time.
            m_validate = false;
            Validate();
            m_host.MarkMediaStale();
        }
        // Filled again after a validation (what the nodes now hold), else only the status lines.
        if (!m_filled && Node() != nullptr)
            NodeToControls();
        else
            RefreshStatus();
        return;
    }
    case TFormStep::Free:
        m_reEnable.clear();
        return;
    default:
        return;
    }
}

void TWFormPreference::Translate()
{
    TWActiveNodForm::Translate();
    GroupBoxLangue.SetCaption("Interface");
    if (auto* label = dynamic_cast<TLabel*>(FindComponent("LbLangage"))) label->SetCaption(IntlText(kTextUnitLanguage));
    EdExpertMode.SetCaption("Expert Mode");
    BpValide.SetCaption(IntlText(kTextUnitValidate));
    Com.box->SetCaption("Configuration pour connexion locale");
    Modem.box->SetCaption("Configuration pour connexion modem");
    ModemGSM.box->SetCaption("Configuration pour connexion modem GSM");
    if (auto* label = dynamic_cast<TLabel*>(FindComponent("LbUpDateFile")))
        label->SetCaption("Fichier Application Dorvan");
    if (auto* label = dynamic_cast<TLabel*>(FindComponent("LbUpDatePath")))
        label->SetCaption("Dossier de mise \xE0 jour du Modem");
    for (TSerialGroup* group : { &Com, &Modem, &ModemGSM }) {
        group->enabled->SetCaption("Active");
        // The literal is cut in two because a hexadecimal escape takes every hex digit that
        // follows: joined, "\xE9" would swallow the "fa" of "faut". Keep the cut when editing the
        // text.
        group->defaults->SetCaption("Par d\xE9"
                                    "faut");
        // Drops the 8 letters of "GroupBox" to get back the suffix given to BuildGroup:
        // "GroupBoxCOM" gives "COM", and so the labels "LbCOM0" to "LbCOM4". Renaming the boxes
        // would leave these labels without captions.
        const std::string prefix = group->box->Name().substr(8);
        const char* captions[5]
            = { "Num\xE9ro du COM", "Vitesse", "Parity", "Nombre de bits", "Nombre de bits de stop" };
        for (int i = 0; i < 5; ++i)
            if (auto* label = dynamic_cast<TLabel*>(FindComponent("Lb" + prefix + std::to_string(i))))
                label->SetCaption(captions[i]);
    }
    // Refilling at each translation renews the texts in the lists, while SetIndexKept preserves
    // the serial settings chosen in them.
    FillLists();
    Layout();
}

// Fills the language list and the serial lists. m_languages records the language behind each row,
// since nameless languages are skipped and row and language number can then differ: if language 1
// had no name, row 1 would stand for language 2.
void TWFormPreference::FillLists()
{
    std::vector<std::string> names;
    m_languages.clear();
    int selected = -1;
    for (int language = 0; language < kLanguageCount; ++language) {
        // Languages 0 to 4 have a name; the sixth has none and is not listed.
        const std::string name = language < 5 ? IntlLanguageName(language) : std::string();
        if (name.empty()) continue;
        // The size is taken before the name is added, so it is the row this language is about to
        // get. The selection stays at -1 if the current language is not listed.
        if (language == IntlLanguage()) selected = static_cast<int>(names.size());
        m_languages.push_back(language);
        names.push_back(name);
    }
    EdLangage.SetItems(std::move(names));
    EdLangage.SetItemIndex(selected);

    std::vector<std::string> speeds;
    // Row number equals baud code, and likewise for the other serial lists. Sorting or skipping
    // entries would make ShowSettings and GroupSettings exchange wrong codes.
    for (int code = 0; code < kBaudCodeCount; ++code) speeds.push_back(BaudText(code));
    std::vector<std::string> parities;
    for (int code = 0; code < 5; ++code) parities.push_back(ParityText(code));
    for (TSerialGroup* group : { &Com, &Modem, &ModemGSM }) {
        SetIndexKept(*group->speed, speeds);
        SetIndexKept(*group->parity, parities);
        SetIndexKept(*group->dataBits, { DataBitsText(0), DataBitsText(1) });
        SetIndexKept(*group->stopBits, { StopBitText(0), StopBitText(1) });
    }
}

void TWFormPreference::Layout()
{
    const int width = Parent() != nullptr ? Parent()->ClientWidth() : ClientWidth();
    // The button is placed first because the language box takes the width left of it. With a width
    // of 800 and a button of 90, the button goes to 700, the language box gets 700 - 8 - 8 = 684
    // and each serial group 800 - 16 = 784. The lower limits keep a narrow window from giving
    // negative sizes.
    BpValide.SetLeft(std::max(width - BpValide.Width() - 10, 0));
    GroupBoxLangue.SetWidth(std::max(BpValide.Left() - GroupBoxLangue.Left() - kMargin, 100));
    for (TSerialGroup* group : { &Com, &Modem, &ModemGSM })
        group->box->SetWidth(std::max(width - 2 * group->box->Left(), 100));
}

// Loads the controls once, then acts as RefreshStatus until ControlsToNode clears m_filled.
// Without that guard a refresh would overwrite what the user is typing. A group whose network is
// not found keeps its controls unchanged.
void TWFormPreference::NodeToControls()
{
    if (m_filled) {
        RefreshStatus();
        return;
    }
    m_filled = true;
    EdUpDateFile.SetText(m_host.UpdateFile());
    EdUpDatePath.SetText(m_host.UpdatePath());
    if (EdExpertMode.Checked() != m_host.ExpertMode()) {
        // The handler is taken off while the box is set from the host's value, so that a click
        // event raised by SetChecked cannot call SetExpertMode as if the user had clicked.
        EdExpertMode.OnClick = nullptr;
        EdExpertMode.SetChecked(m_host.ExpertMode());
        EdExpertMode.OnClick = [this] { EdExpertModeClick(); };
    }
    if (TNodNetCom* com = ComNetwork()) {
        if (TNodConnexion* cnx = FirstConnexion(*com)) WatchNode(*cnx);
        Com.enabled->SetChecked(com->IsOn() || Rearming(*com));
        ShowSettings(Com, com->Settings());
    }
    // Serves both modem networks, the GSM one being a TNodNetU as well; its PIN is shown
    // separately afterwards.
    const auto showModem = [this](TNodNetU& network, TSerialGroup& group) {
        if (TNodConnexion* cnx = network.SharedConnexion()) WatchNode(*cnx);
        if (TNodProtocolHayes* hayes = network.Hayes()) {
            WatchNode(*hayes);
            group.hayes->SetText(hayes->InitText());
        }
        group.enabled->SetChecked(network.IsOn() || Rearming(network));
        ShowSettings(group, network.Settings());
    };
    if (TNodNetU* modem = ModemNetwork()) showModem(*modem, Modem);
    if (TNodNetModemGSM* gsm = GsmNetwork()) {
        showModem(*gsm, ModemGSM);
        ModemGSM.pin->SetText(gsm->GsmPin());
    }
    RefreshStatus();
}

bool TWFormPreference::Rearming(TNodNet& network) const
{
    // Switched off by the validation, and on again at the next refresh: its box stays ticked meanwhile.
    return std::find(m_reEnable.begin(), m_reEnable.end(), &network) != m_reEnable.end();
}

// Keeps each network at most once in the list, so the next Refresh switches it on a single time.
void TWFormPreference::ReEnableLater(TNodNet& network)
{
    if (std::find(m_reEnable.begin(), m_reEnable.end(), &network) == m_reEnable.end()) m_reEnable.push_back(&network);
}

// Writes the page to the host and the networks. A ticked network with unchanged settings that is
// on stays on; one with changed settings is switched off, rewritten and queued for the next
// Refresh; an unticked one is switched off and not queued.
void TWFormPreference::ControlsToNode()
{
    m_host.UpdateFile() = EdUpDateFile.Text();
    m_host.UpdatePath() = EdUpDatePath.Text();
    if (TNodNetCom* com = ComNetwork()) {
        (void)com->SetBool(Com.enabled->Checked());
        // Compares parsed settings rather than texts, so two spellings of the same settings do not
        // interrupt a running network.
        if (SerialSettingsParse(com->GetPropText(TNodNetCom::kPropFormat)) != GroupSettings(Com)) {
            (void)com->SetBool(false);
            (void)com->SetPropText(TNodNetCom::kPropFormat, GroupSettingsText(Com));
        }
        // Also queues a ticked network that did not come on at the first SetBool, giving it
        // another attempt at the next Refresh.
        if (!com->IsOn() && Com.enabled->Checked()) ReEnableLater(*com);
    }
    const auto writeModem = [this](TNodNetU& network, TSerialGroup& group, bool gsm) {
        (void)network.SetBool(group.enabled->Checked());
        TNodProtocolHayes* hayes = network.Hayes();
        // All comparisons must come before the writes below, which would make the nodes equal to
        // the controls and hide the change. Each later test is skipped once a difference is found,
        // and the PIN is compared for GSM alone, the other group having no such field.
        bool changed = hayes != nullptr && hayes->InitText() != group.hayes->Text();
        if (!changed) changed = SerialSettingsParse(network.GetPropText(TNodNetU::kPropFormat)) != GroupSettings(group);
        if (!changed && gsm) changed = network.GsmPin() != group.pin->Text();
        if (hayes != nullptr) (void)hayes->SetPropText(TNodProtocolHayes::kPropInit, group.hayes->Text());
        (void)network.SetPropText(TNodNetU::kPropFormat, GroupSettingsText(group));
        if (gsm) (void)network.SetPropText(TNodNetU::kPropGsmPin, group.pin->Text());
        // The network goes off after a change so that the switch-on at the next Refresh starts it
        // with the new settings.
        if (changed) (void)network.SetBool(false);
        if (!network.IsOn() && group.enabled->Checked()) ReEnableLater(network);
    };
    if (TNodNetU* modem = ModemNetwork()) writeModem(*modem, Modem, false);
    if (TNodNetModemGSM* gsm = GsmNetwork()) writeModem(*gsm, ModemGSM, true);
    // Makes the next NodeToControls load everything again, so the page shows what the nodes
    // accepted rather than what was typed. The refresh requested below also serves the queued
    // networks.
    m_filled = false;
    RequestRefresh(true);
}

// Called from the Refresh step, not straight from the button.
void TWFormPreference::Validate() { FlushNow(); }

// Touches nothing but the status captions, so it can run at every refresh without disturbing the
// edits.
void TWFormPreference::RefreshStatus()
{
    if (TNodNetCom* com = ComNetwork()) Com.status->SetCaption(NetworkStatusLine(*com));
    if (TNodNetU* modem = ModemNetwork()) Modem.status->SetCaption(NetworkStatusLine(*modem));
    if (TNodNetModemGSM* gsm = GsmNetwork()) ModemGSM.status->SetCaption(NetworkStatusLine(*gsm));
}

void TWFormPreference::EdLangageChange()
{
    const int index = EdLangage.ItemIndex();
    // Nothing is done without a selection (-1) or for a row that m_languages does not cover.
    if (index < 0 || index >= static_cast<int>(m_languages.size())) return;
    IntlSetLanguage(m_languages[static_cast<std::size_t>(index)]);
    m_host.TranslateAll();
}

void TWFormPreference::EdExpertModeClick() { m_host.SetExpertMode(EdExpertMode.Checked()); }

// Selects row 8 of the speed list, where the modem groups get row 6; the other defaults are common
// to the three groups.
void TWFormPreference::BpCOMDorvanParamClick() { SetGroupDefaults(Com, 8); }

void TWFormPreference::BpMODEMDorvanParamClick(TSerialGroup& group) { SetGroupDefaults(group, 6); }

// Only notes the request: the nodes are still unchanged when the click returns, and the next
// Refresh does the writing.
void TWFormPreference::BpValideClick()
{
    m_validate = true;
    m_host.MarkMediaStale();
}

void TWFormPreference::BpUpDateFileClick()
{
    std::string name = EdUpDateFile.Text();
    // The variable goes in with the present file name and comes out with the chosen one. When the
    // dialogue returns false, the field and the host keep their old value.
    if (!DlgOpenFile(name, 255, "Updating", HexFileFilter())) {
        PlayDefaultBeep();
        return;
    }
    EdUpDateFile.SetText(name);
    // Stored at once, whereas a name typed into the field reaches the host when ControlsToNode
    // runs.
    m_host.UpdateFile() = name;
}

void TWFormPreference::BpSelectPathClick()
{
    const std::string folder = DlgSelectFolder("", "", EdUpDatePath.Text());
    EdUpDatePath.SetText(folder);
    // Field and host are set together, so a later ControlsToNode writes the same folder again
    // unless the field is edited in between.
    m_host.UpdatePath() = folder;
}
