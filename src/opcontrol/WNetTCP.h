#pragma once

#include "opcontrol/NetTCPNodes.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <string>
#include <vector>

// The control's form of its TCP network: what the network's page shows, as a window. A title with the
// network's caption, a row of tabs (the network, "Moniteur", then one per connection), and below them the
// selected item: the network's on-line switch, its state and error and its proxy; the monitor's list of
// channels; or a connection's ports and address by its mode. "Ajouter" adds a connection "Cnx_<n>" and selects
// it (only while no connection is selected), "Supprimer" frees the selected one, "Valider" writes the edits.
//
// It owns its controls (through the form) and never the nodes: the connections it shows are found again by
// name at every refresh, so a connection freed elsewhere only loses its tab.
namespace corvane {

class TNetTCPForm {
public:
    TNetTCPForm(TApplication& app, TNodNetTCP& network);
    TNetTCPForm(const TNetTCPForm&) = delete;
    TNetTCPForm& operator=(const TNetTCPForm&) = delete;

    [[nodiscard]] TForm& Form() { return m_form; }
    // The node's values into the controls; the tabs follow the connections.
    void Refresh();
    // The edits into the nodes (a value read as 0 where it is no number).
    void Apply();
    // 0 the network, 1 the monitor, n >= 2 connection n - 1.
    [[nodiscard]] int SelectedItem() const { return m_tabs->ActivePageIndex(); }
    void Select(int item);
    // A new connection "Cnx_<n>" (the first free n), started and selected; none while a connection is shown.
    TNodConnexionTCP* AddConnection();
    // Frees the selected connection and shows the network; false when none is selected.
    bool DeleteSelected();

    // For tests: the controls.
    [[nodiscard]] TCheckBox& OnLine() { return *m_onLine; }
    [[nodiscard]] TLabel& StateText() { return *m_state; }
    [[nodiscard]] TCheckBox& ProxyUsed() { return *m_proxyUsed; }
    [[nodiscard]] TEdit& ProxyIP() { return *m_proxyIP; }
    [[nodiscard]] TEdit& ProxyPort() { return *m_proxyPort; }
    [[nodiscard]] TMemo& Monitor() { return *m_monitor; }
    [[nodiscard]] TPageControl& Tabs() { return *m_tabs; }
    [[nodiscard]] TEdit& ConnectionPort() { return *m_cnxPort; }
    [[nodiscard]] TEdit& ConnectionAddress() { return *m_cnxAddress; }
    [[nodiscard]] TLabel& ConnectionPortLabel() { return *m_cnxPortLabel; }

private:
    struct TConnectionTab {
        std::string name;
        TTabSheet* sheet = nullptr;
    };
    [[nodiscard]] std::vector<TNodConnexionTCP*> Connections() const;
    [[nodiscard]] TNodConnexionTCP* SelectedConnection() const;
    void SyncTabs();
    void ShowConnection(TNodConnexionTCP& connection);
    void PlaceConnectionControls(TTabSheet& sheet);

    TNodNetTCP& m_network;
    TForm& m_form;
    TLabel* m_title = nullptr;
    TPageControl* m_tabs = nullptr;
    TTabSheet* m_networkSheet = nullptr;
    TTabSheet* m_monitorSheet = nullptr;
    TCheckBox* m_onLine = nullptr;
    TLabel* m_stateLabel = nullptr;
    TLabel* m_state = nullptr;
    TCheckBox* m_proxyUsed = nullptr;
    TLabel* m_proxyIPLabel = nullptr;
    TEdit* m_proxyIP = nullptr;
    TLabel* m_proxyPortLabel = nullptr;
    TEdit* m_proxyPort = nullptr;
    TMemo* m_monitor = nullptr;
    TLabel* m_cnxPortLabel = nullptr;
    TEdit* m_cnxPort = nullptr;
    TLabel* m_cnxAddressLabel = nullptr;
    TEdit* m_cnxAddress = nullptr;
    TButton* m_add = nullptr;
    TButton* m_delete = nullptr;
    TButton* m_apply = nullptr;
    std::vector<TConnectionTab> m_connectionTabs;
    int m_shownMode = -1; // the mode the connection controls were last laid out for
};

} // namespace corvane
