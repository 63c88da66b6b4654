#pragma once

// The preferences page of the parametering window (its "Preferences" tab): the program's language and expert
// mode, the serial settings and switch of the three local media the window connects through (the COM network,
// the PSTN modem network and the GSM modem network below the hardware node), the Hayes initialisation texts,
// the GSM PIN (a masked edit: shown nowhere else), and the update file and folder of the update buttons.
//
// The page is the desktop operator's, inside the parametering window: the web server does not serve it. A
// validation writes what changed and switches a changed network off; a network whose "Active" box is ticked
// is switched on again at the next refresh, and the window then rebuilds its media list.

#include "platform/vcl/VclStdCtrls.h"
#include "winframe/WActive.h"

#include <cstdint>
#include <string>
#include <vector>

class TNodNet;
class TNodNetCom;
class TNodNetU;
class TNodNetModemGSM;

// What the page reads and writes of its window.
class TParamPreferenceHost {
public:
    virtual ~TParamPreferenceHost() = default;
    virtual std::string& UpdateFile() = 0;
    virtual std::string& UpdatePath() = 0;
    [[nodiscard]] virtual bool ExpertMode() const = 0;
    virtual void SetExpertMode(bool expert) = 0;
    // The window's media list is rebuilt at its next refresh.
    virtual void MarkMediaStale() = 0;
    // The window translates itself and its child forms (the language changed).
    virtual void TranslateAll() = 0;
};

// The controls of one serial group: the "Active" box, the port and the four codes, the status line and the
// "Par défaut" button.
struct TSerialGroup {
    TGroupBox* box = nullptr;
    TCheckBox* enabled = nullptr;
    TSpinEdit* port = nullptr;
    TComboBox* speed = nullptr;
    TComboBox* parity = nullptr;
    TComboBox* dataBits = nullptr;
    TComboBox* stopBits = nullptr;
    TLabel* status = nullptr;
    TButton* defaults = nullptr;
    TEdit* hayes = nullptr; // the modem groups
    TEdit* pin = nullptr; // the GSM group, masked
};

class TWFormPreference : public TWActiveNodForm {
public:
    // node: the root of the local tree (its first hardware node holds the networks).
    TWFormPreference(
        TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node, TParamPreferenceHost& host);

    TButton& BpValide;
    TGroupBox& GroupBoxLangue;
    TComboBox& EdLangage;
    TCheckBox& EdExpertMode;
    TEdit& EdUpDateFile;
    TButton& BpUpDateFile;
    TEdit& EdUpDatePath;
    TButton& BpSelectPath;
    TSerialGroup Com;
    TSerialGroup Modem;
    TSerialGroup ModemGSM;

    void Translate() override;
    // Writes the pending changes of the controls into the window and the networks (the window calls it
    // before connecting or updating).
    void Validate();
    // The networks switched off by the last validation, to be switched on again at the next refresh.
    [[nodiscard]] const std::vector<TNodNet*>& ReEnableList() const { return m_reEnable; }

    // ---- handlers
    void EdLangageChange();
    void EdExpertModeClick();
    void BpCOMDorvanParamClick();
    void BpMODEMDorvanParamClick(TSerialGroup& group);
    void BpValideClick();
    void BpUpDateFileClick();
    void BpSelectPathClick();

    // The languages listed (indexes of the languages that have a name), in list order.
    [[nodiscard]] const std::vector<int>& ListedLanguages() const { return m_languages; }

protected:
    void Step(TFormStep kind) override;
    void NodeToControls() override;
    void ControlsToNode() override;

private:
    TSerialGroup BuildGroup(std::string_view name, int top, bool modem, bool gsm);
    void Layout();
    void FillLists();
    void RefreshStatus();
    [[nodiscard]] TNod* Hardware() const;
    [[nodiscard]] TNodNetCom* ComNetwork() const;
    [[nodiscard]] TNodNetU* ModemNetwork() const;
    [[nodiscard]] TNodNetModemGSM* GsmNetwork() const;
    void ReEnableLater(TNodNet& network);
    [[nodiscard]] bool Rearming(TNodNet& network) const;

    TParamPreferenceHost& m_host;
    bool m_validate = false;
    // The controls are filled from the nodes once, and again after each validation: a watched node that
    // changes (a connection's state) refreshes the status lines only, never what the operator is typing.
    bool m_filled = false;
    std::vector<TNodNet*> m_reEnable;
    std::vector<int> m_languages;
};

// The serial settings text of a group's controls ("COM<port>|<rate>|<parity>|<bits>|<stop>" in the written
// form the networks keep).
[[nodiscard]] std::string GroupSettingsText(const TSerialGroup& group);
// The status line of a network: "Etat: <run state> (<status>)", and the Hayes driver's state for a modem.
[[nodiscard]] std::string NetworkStatusLine(TNodNet& network);
