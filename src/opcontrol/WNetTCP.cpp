/*
 * Builds a window over the child nodes of a TCP network and moves values both ways between its
 * controls and those nodes. Refresh is the hub: it first matches the tabs to the connections, then
 * copies node values into the controls and sets which of them are shown or enabled. Apply carries
 * edits back, choosing its target by the active tab. The connection tabs share one set of edit
 * controls, which is moved to whichever sheet is shown. Between calls a tab keeps only a
 * connection's name, so each action looks the node up again before using it.
 */
#include "opcontrol/WNetTCP.h"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

// The French fields of the control's texts (its English setting shows the French field).
constexpr const char* kTextOnLine = "Valide";
constexpr const char* kTextMonitor = "Moniteur";
constexpr const char* kTextState = "Etat";
constexpr const char* kTextProxyUsed = "Utiliser le Proxy";
constexpr const char* kTextProxy = "Proxy HTTP";
constexpr const char* kTextDestPort = "Port Destination";
constexpr const char* kTextDestAddress = "Adresse Destination";
constexpr const char* kTextHostPort = "Port Hote";
constexpr const char* kTextAdd = "Ajouter";
constexpr const char* kTextDelete = "Supprimer";
constexpr const char* kTextApply = "Valider";

// Reads the leading digits and ignores what follows, so "80x" gives 80. Empty text, a leading
// space or "+" and a number too large for 32 bits give 0. A minus sign is accepted, so callers
// clamp the result.
std::int32_t NumberOf(const std::string& text)
{
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() ? value : 0;
}

std::string StateName(TCvState state)
{
    switch (state) {
    case TCvState::Stop:
        return "Stop";
    case TCvState::Start:
        return "Start";
    case TCvState::Run:
        return "Run";
    }
    // Reached only by a value outside the three enumerators, which is shown as stopped.
    return "Stop";
}

} // namespace

// Builds all the controls once, wires the handlers and ends with a Refresh that fills them. The
// handlers capture this, so the object has to be alive whenever a control can still call one.
TNetTCPForm::TNetTCPForm(TApplication& app, TNodNetTCP& network)
    : m_network(network)
    , m_form(app.Make<TForm>())
{
    m_form.SetBounds(40, 40, 520, 330);
    m_form.SetCaption(network.GetCaption());

    m_title = &m_form.Make<TLabel>();
    m_title->SetParent(&m_form);
    m_title->SetBounds(12, 8, 480, 20);
    m_title->SetCaption(network.GetCaption() + " (" + network.GetName() + ")");

    m_tabs = &m_form.Make<TPageControl>();
    m_tabs->SetParent(&m_form);
    m_tabs->SetBounds(8, 32, 504, 240);
    // The order of creation fixes the tab indexes: this sheet is 0 and the monitor 1. Apply relies
    // on index 0 being the network, and connection sheets are appended from 2 on.
    m_networkSheet = &m_form.Make<TTabSheet>();
    m_networkSheet->SetPageControl(m_tabs);
    m_networkSheet->SetCaption(network.GetName());
    m_monitorSheet = &m_form.Make<TTabSheet>();
    m_monitorSheet->SetPageControl(m_tabs);
    m_monitorSheet->SetCaption(kTextMonitor);

    auto label = [this](TWinControl& parent, const char* text, int left, int top) {
        TLabel& made = m_form.Make<TLabel>();
        made.SetParent(&parent);
        made.SetBounds(left, top, 150, 18);
        made.SetCaption(text);
        return &made;
    };
    auto edit = [this](TWinControl& parent, int left, int top, int width) {
        TEdit& made = m_form.Make<TEdit>();
        made.SetParent(&parent);
        made.SetBounds(left, top, width, 22);
        return &made;
    };
    m_onLine = &m_form.Make<TCheckBox>();
    m_onLine->SetParent(m_networkSheet);
    m_onLine->SetBounds(16, 14, 200, 20);
    m_onLine->SetCaption(kTextOnLine);
    m_stateLabel = label(*m_networkSheet, kTextState, 16, 46);
    m_state = label(*m_networkSheet, "", 170, 46);
    // Widened from the helper's 150 because it holds a state and an error text together.
    m_state->SetWidth(300);
    m_proxyUsed = &m_form.Make<TCheckBox>();
    m_proxyUsed->SetParent(m_networkSheet);
    m_proxyUsed->SetBounds(16, 78, 240, 20);
    m_proxyUsed->SetCaption(kTextProxyUsed);
    // Shows or hides the proxy fields at once, while the node changes only in Apply. The handler
    // reads the four members when it runs, and they are created further down, so nothing may
    // trigger it before then.
    m_proxyUsed->OnClick = [this] {
        m_proxyIPLabel->SetVisible(m_proxyUsed->Checked());
        m_proxyIP->SetVisible(m_proxyUsed->Checked());
        m_proxyPortLabel->SetVisible(m_proxyUsed->Checked());
        m_proxyPort->SetVisible(m_proxyUsed->Checked());
    };
    m_proxyIPLabel = label(*m_networkSheet, "", 16, 112);
    m_proxyIPLabel->SetCaption(std::string(kTextProxy) + " IP");
    m_proxyIP = edit(*m_networkSheet, 170, 108, 120);
    m_proxyIP->SetMaxLength(15);
    m_proxyPortLabel = label(*m_networkSheet, "", 16, 144);
    m_proxyPortLabel->SetCaption(std::string(kTextProxy) + " Port");
    m_proxyPort = edit(*m_networkSheet, 170, 140, 70);
    m_proxyPort->SetMaxLength(5);

    m_monitor = &m_form.Make<TMemo>();
    m_monitor->SetParent(m_monitorSheet);
    m_monitor->SetAlign(TAlign::Client);
    m_monitor->SetReadOnly(true);

    // One set of connection controls, placed on the sheet of the connection shown.
    m_cnxPortLabel = label(*m_networkSheet, kTextDestPort, 16, 18);
    m_cnxPort = edit(*m_networkSheet, 170, 14, 70);
    // Six characters let 999999 be typed; Apply brings such a value down to 65535.
    m_cnxPort->SetMaxLength(6);
    m_cnxAddressLabel = label(*m_networkSheet, kTextDestAddress, 16, 50);
    m_cnxAddress = edit(*m_networkSheet, 170, 46, 120);
    m_cnxAddress->SetMaxLength(15);
    for (TControl* control : std::initializer_list<TControl*> { m_cnxPortLabel, m_cnxPort, m_cnxAddressLabel, m_cnxAddress })
        control->SetVisible(false);

    auto button = [this](const char* text, int left) {
        TButton& made = m_form.Make<TButton>();
        made.SetParent(&m_form);
        made.SetBounds(left, 284, 100, 28);
        made.SetCaption(text);
        return &made;
    };
    m_add = button(kTextAdd, 8);
    m_delete = button(kTextDelete, 116);
    m_apply = button(kTextApply, 412);
    m_add->OnClick = [this] { (void)AddConnection(); };
    m_delete->OnClick = [this] { (void)DeleteSelected(); };
    // The refresh after writing shows what the nodes now hold, so text that was clamped or read as
    // 0 is replaced by the number kept.
    m_apply->OnClick = [this] {
        Apply();
        Refresh();
    };
    m_tabs->OnChange = [this] { Refresh(); };
    m_tabs->SetActivePage(m_networkSheet);
    Refresh();
}

// Walks the children with a cursor that starts at null and is moved on by each call. The class
// filter is what makes the static_cast valid.
std::vector<TNodConnexionTCP*> TNetTCPForm::Connections() const
{
    std::vector<TNodConnexionTCP*> list;
    TNod* cursor = nullptr;
    while (m_network.NextChildOfClass(cursor, TNodConnexionTCP::StaticClass()))
        list.push_back(static_cast<TNodConnexionTCP*>(cursor));
    return list;
}

// Finds the tab whose sheet is active, then looks its name up among the network's children. The
// result is null on the network and monitor sheets, and also when the named child has gone or is
// of another class, so callers must test it.
TNodConnexionTCP* TNetTCPForm::SelectedConnection() const
{
    TTabSheet* active = m_tabs->ActivePage();
    for (const TConnectionTab& tab : m_connectionTabs) {
        if (tab.sheet != active) continue;
        TNod* node = m_network.ChildByName(tab.name);
        return node != nullptr ? node->As<TNodConnexionTCP>() : nullptr;
    }
    return nullptr;
}

// Brings the tabs in line with the current children: stale tabs go first, then missing ones are
// added. Existing sheets are kept, so the selection survives unless its own connection went.
void TNetTCPForm::SyncTabs()
{
    const std::vector<TNodConnexionTCP*> connections = Connections();
    // Tabs of connections that went are freed; a new connection gets a tab at the end.
    std::erase_if(m_connectionTabs, [&](TConnectionTab& tab) {
        // The match is by name alone, so a renamed connection loses its old tab and gets a new one
        // at the end.
        const bool gone = std::none_of(connections.begin(), connections.end(),
            [&](TNodConnexionTCP* c) { return c->GetName() == tab.name; });
        if (!gone) return false;
        // The page is switched before the sheet is freed, so the active page never refers to a
        // freed sheet.
        if (m_tabs->ActivePage() == tab.sheet) m_tabs->SetActivePage(m_networkSheet);
        // The shared controls may be sitting on the sheet about to go. They are moved to the
        // network sheet and hidden, since every later connection shown needs them again.
        for (TControl* control : std::initializer_list<TControl*> { m_cnxPortLabel, m_cnxPort, m_cnxAddressLabel, m_cnxAddress })
            if (control->Parent() == tab.sheet) control->SetParent(m_networkSheet), control->SetVisible(false);
        // Detached from the tab row first, so the row no longer lists the sheet when it is freed.
        tab.sheet->SetPageControl(nullptr);
        m_form.FreeComponent(*tab.sheet);
        return true;
    });
    for (TNodConnexionTCP* connection : connections) {
        const std::string name = connection->GetName();
        if (std::any_of(m_connectionTabs.begin(), m_connectionTabs.end(),
                [&](const TConnectionTab& tab) { return tab.name == name; }))
            continue;
        TTabSheet& sheet = m_form.Make<TTabSheet>();
        sheet.SetPageControl(m_tabs);
        sheet.SetCaption(name);
        m_connectionTabs.push_back({ name, &sheet });
    }
}

// Only the parent changes; the bounds set in the constructor serve for every connection sheet.
void TNetTCPForm::PlaceConnectionControls(TTabSheet& sheet)
{
    for (TControl* control : std::initializer_list<TControl*> { m_cnxPortLabel, m_cnxPort, m_cnxAddressLabel, m_cnxAddress })
        control->SetParent(&sheet);
}

// Lays out the shared controls by the connection's mode. A client shows the destination port and
// address, a server only its own port, and any other mode hides all four. Expects the active sheet
// to be that of the connection, as it is when Refresh calls it.
void TNetTCPForm::ShowConnection(TNodConnexionTCP& connection)
{
    TTabSheet* sheet = m_tabs->ActivePage();
    if (sheet == nullptr) return;
    PlaceConnectionControls(*sheet);
    const int mode = connection.OwnRecord().mode;
    const bool client = mode == kModeClient;
    const bool server = mode == kModeMultiServer || mode == kModeMonoServer;
    m_cnxPortLabel->SetCaption(client ? kTextDestPort : kTextHostPort);
    m_cnxPort->SetText(std::to_string(client ? connection.DestPort() : connection.HotePort()));
    m_cnxAddress->SetText(AddrToText(connection.DestIP()));
    m_cnxPortLabel->SetVisible(client || server);
    m_cnxPort->SetVisible(client || server);
    m_cnxAddressLabel->SetVisible(client);
    m_cnxAddress->SetVisible(client);
    m_shownMode = mode;
}

// Overwrites the controls with node values, so edits not yet applied are lost, including when the
// user changes tab. SyncTabs comes first because the later lookups of the selected connection go
// through the tab list.
void TNetTCPForm::Refresh()
{
    SyncTabs();
    m_onLine->SetChecked(m_network.GetBool());
    // There may be no network object; the state then reads "Stop, Error Media", as for one that is
    // not open, and the monitor gets no channel lines.
    const TNetTCP* net = m_network.Net();
    const bool open = net != nullptr && net->IsOpen();
    m_state->SetCaption(std::string(open ? "Run" : "Stop") + ", " + (open ? "Ok" : "Error Media"));
    const bool proxy = m_network.GetPropBool(TNodNetTCP::kProxyUsed);
    m_proxyUsed->SetChecked(proxy);
    m_proxyIP->SetText(m_network.GetPropText(TNodNetTCP::kProxyHIP));
    m_proxyPort->SetText(std::to_string(m_network.GetPropLong(TNodNetTCP::kProxyHPort)));
    for (TControl* control : std::initializer_list<TControl*> { m_proxyIPLabel, m_proxyIP, m_proxyPortLabel, m_proxyPort })
        control->SetVisible(proxy);

    std::vector<std::string> lines;
    if (net != nullptr) {
        int n = 0;
        for (const auto& channel : net->Channels()) {
            const TParamRecord& record = channel->Record();
            // Each line holds a running number from 1, the state, the mode, the remote address and
            // port, and in parentheses the channel's pending send count.
            lines.push_back(std::to_string(++n) + ": " + StateName(channel->State()) + " " + NetModeName(record.mode)
                + " " + AddrToText(record.address) + ":" + std::to_string(record.remotePort) + " ("
                + std::to_string(channel->SendPending()) + ")");
        }
    }
    if (lines.empty()) lines.push_back("---");
    m_monitor->SetLines(std::move(lines));

    if (TNodConnexionTCP* connection = SelectedConnection()) {
        ShowConnection(*connection);
    } else {
        for (TControl* control : std::initializer_list<TControl*> { m_cnxPortLabel, m_cnxPort, m_cnxAddressLabel, m_cnxAddress })
            control->SetVisible(false);
        // No connection is laid out now, so the remembered mode is reset.
        m_shownMode = -1;
    }
    // The two buttons are opposites: adding needs no connection selected, deleting needs one.
    m_add->SetEnabled(SelectedConnection() == nullptr);
    m_delete->SetEnabled(SelectedConnection() != nullptr);
}

// Writes only what belongs to the active tab: a connection's fields, or the network's switch and
// proxy. On the monitor tab nothing is written.
void TNetTCPForm::Apply()
{
    if (TNodConnexionTCP* connection = SelectedConnection()) {
        const int mode = connection->OwnRecord().mode;
        // Clamping comes before the cast to 16 bits, which would otherwise wrap: "70000" is stored
        // as 65535 rather than 4464, and "-5" as 0.
        const std::int32_t port = std::clamp(NumberOf(m_cnxPort->Text()), 0, 65535);
        if (mode == kModeClient) {
            connection->SetDestPort(static_cast<std::uint16_t>(port));
            connection->SetDestIP(AddrFromText(m_cnxAddress->Text()));
        } else {
            connection->SetHotePort(static_cast<std::uint16_t>(port));
        }
        return;
    }
    if (SelectedItem() != 0) return;
    (void)m_network.SetBool(m_onLine->Checked());
    (void)m_network.SetPropBool(TNodNetTCP::kProxyUsed, m_proxyUsed->Checked());
    // With the proxy switched off its address and port are left as stored, so they are there again
    // when it is switched back on.
    if (m_proxyUsed->Checked()) {
        (void)m_network.SetPropText(TNodNetTCP::kProxyHIP, m_proxyIP->Text());
        (void)m_network.SetPropLong(TNodNetTCP::kProxyHPort, std::clamp(NumberOf(m_proxyPort->Text()), 0, 65535));
    }
}

// An index out of range leaves the selection alone, but the refresh still runs.
void TNetTCPForm::Select(int item)
{
    if (item >= 0 && item < m_tabs->PageCount()) m_tabs->SetActivePageIndex(item);
    Refresh();
}

// Creates a client connection under a free name and shows its tab. Returns null when a connection
// is already selected or when no node of the right class was made.
TNodConnexionTCP* TNetTCPForm::AddConnection()
{
    if (SelectedConnection() != nullptr) return nullptr;
    const std::string name = m_network.UniqueChildName("Cnx_");
    TNod* made = m_network.CreateChild(TNodConnexionTCP::StaticClass(), name,
        m_network.State() == TNodState::Running || m_network.State() == TNodState::Starting);
    auto* connection = made != nullptr ? made->As<TNodConnexionTCP>() : nullptr;
    if (connection == nullptr) return nullptr;
    // Set up before the refresh below, so that the new tab is laid out for the mode given here.
    connection->Setup(false, 3, "", m_network.GetRootPath(), "", kProtocolHTTP, kModeClient);
    // The new sheet has to exist before the loop can select it by name.
    SyncTabs();
    for (const TConnectionTab& tab : m_connectionTabs)
        if (tab.name == name) m_tabs->SetActivePage(tab.sheet);
    Refresh();
    return connection;
}

bool TNetTCPForm::DeleteSelected()
{
    TNodConnexionTCP* connection = SelectedConnection();
    if (connection == nullptr) return false;
    // Leaves the connection's page while its node still exists. After FreeChild the pointer must
    // not be used; the refresh then finds the name gone and drops the tab.
    m_tabs->SetActivePage(m_networkSheet);
    m_network.FreeChild(*connection);
    Refresh();
    return true;
}

} // namespace corvane
