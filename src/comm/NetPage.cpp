// The pages of networks and connections: the network page with its tabs (general, connections list,
// subclass tabs, one tab per connection, the monitor view) and the connection's sections on it.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLKeptKey.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

namespace {

constexpr int kMonitorWindowWidth = 700;
constexpr int kMonitorWindowHeight = 500;
// Page mode in which a connection answers with its own monitor; in other modes WriteHTMLPage below
// hands over to the network's page.
constexpr std::int32_t kConnectionPageMonitor = 1000;

// A null node writes no row, so callers can pass what ChildById answers straight in.
void WriteNodCheckRow(THTMLBuffer& html, std::string_view label, TNod* node)
{
    if (node != nullptr && node != node->Parent()) html.WriteNodCheckBoxRow(label, true, node);
}

} // namespace

// ---- network -------------------------------------------------------------------------------------------

TNodConnexion* TNodNet::ConnectionOfTab(int tab) const
{
    // Counts the live connections in child order, the first one being kNetFirstConnectionTab. With
    // children A, B (doomed) and C, A has the first number and C the next one. TabOfConnection and
    // the tab strip in WriteTabs must skip the same children, or a click would open another
    // connection's tab.
    int n = kNetFirstConnectionTab;
    TNod* child = FirstChild();
    for (; child != nullptr; child = child->NextSibling()) {
        auto* connection = child->As<TNodConnexion>();
        if (connection == nullptr || connection->IsDoomed()) continue; // deleted, freed after the request
        if (n == tab) return connection;
        ++n;
    }
    // A number past the last live connection, as when one was deleted since the browser loaded the
    // strip, finds nothing.
    return nullptr;
}

// The inverse of ConnectionOfTab. A connection that is doomed or is not a direct child gets 0,
// which is the general tab.
int TNodNet::TabOfConnection(const TNodConnexion& connection) const
{
    int n = kNetFirstConnectionTab;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->As<TNodConnexion>() == nullptr || child->IsDoomed()) continue;
        if (child == &connection) return n;
        ++n;
    }
    return 0;
}

// True when the request reached the server over this very network. The page then has no reset
// button and shows the enabled flag as plain text, since using either would cut the line that
// carries the page.
bool TNodNet::ArrivedThroughThis(const THTMLPage& html) const { return html.Network() == this; }

// Only the general tab can be answered from kept bytes, and only from the second request with an
// unchanged key on: the first request stores its key and is written in full, the next one finds
// the same key and goes through AnswerKeptPage. A change in between starts this over.
void TNodNet::WriteHTMLPage(THTMLPage& html)
{
    // The general tab asked by a GET with nothing to act on (no query, nothing posted) is answered from the
    // bytes the server kept for it while nothing it shows has changed.
    if (html.PageMode() == 0 && !html.IsPostRequest() && !html.Request().PostedData()
        && html.Request().Query().empty()) {
        TKeptKeyText key(std::move(m_generalTabKeyRoom));
        // Values that moved since the last request (links coming and going one per request) make a page
        // that would hardly be asked again: it is written as it is, and kept once they hold still.
        if (GeneralTabKey(html, key) && key.Bytes() == m_generalTabKey) {
            // The writer is given tab 0 and no selected connection, which is what the conditions
            // above have established.
            html.AnswerKeptPage(*this, key.Bytes(), [this](THTMLPage& page) {
                (void)page.BeginFormRead(); // finds nothing, as for any GET
                WriteTabs(page, 0, nullptr);
            });
            // The new key equals the stored one, so m_generalTabKey stays and only the room of the
            // duplicate is handed back for the next request.
            m_generalTabKeyRoom = key.TakeBytes();
            return;
        }
        // This key is the last request's from now on; the one it replaces lends its room to the next.
        m_generalTabKeyRoom = std::exchange(m_generalTabKey, key.TakeBytes());
    }
    WriteNetworkPage(html);
}

// Builds the key that decides whether the kept general tab still holds. Whatever WriteTabs or
// WriteGeneralTab shows on that tab must be added here too; a value left out could change while
// the old page went on being served.
bool TNodNet::GeneralTabKey(const THTMLPage& html, TKeptKeyText& key)
{
    // The tool bar (the reset, the monitor's window), the enabled flag, the status (the state and the
    // error its line is made of) and the counts, the legend and the monitor's check box; the picture and
    // the caption.
    const TTreePlace& children = TreePlace();
    (void)key.Add(ArrivedThroughThis(html))
        .Add(NetMonitoringOn())
        .Add(m_monitor)
        .Add(m_value)
        .Add(std::int64_t { StatusNumber() })
        .Add(std::int64_t { ErrorNumber() })
        .Add(static_cast<std::int64_t>(m_channels.size()))
        .Add(std::int64_t { m_handlerCount })
        .Add(std::int64_t { m_socketCount })
        .Add(std::string_view(m_title))
        .Add(static_cast<const void*>(children.child3))
        .Add(static_cast<const void*>(children.child6))
        .Add(std::int64_t { PictureId() })
        .Add(std::string_view(GetCaption()));
    // The tabs: one per connection still alive, captioned by its title or else its name.
    for (TNodConnexion* connection : children.connections) {
        (void)key.Add(static_cast<const void*>(connection))
            .Add(connection->IsDoomed())
            .Add(std::string_view(connection->Title()))
            .Add(std::string_view(connection->GetName()));
    }
    // The doomed flag is in the key because WriteTabs drops a doomed connection's tab while the
    // node still exists. AddGeneralTabKey has the last word: when it answers false, WriteHTMLPage
    // writes the page in full whatever the key says.
    return AddGeneralTabKey(key);
}

// Handles the monitor window first, then the posted actions, and writes the tabs last so that they
// show what the actions changed. Actions may move both the tab and the selected connection, which
// is why these are local variables and not read again from the request.
void TNodNet::WriteNetworkPage(THTMLPage& html)
{
    int tab = html.PageMode();
    if (tab == kNetMonitorTab) {
        // The network's own monitor is the default. An item in the request naming a connection
        // that has a monitor takes its place; WriteTabs puts that item in the window's query.
        TNetMonitor* monitor = m_netMonitor.get();
        if (TNod* item = html.ItemNod(&TNodConnexion::StaticClass())) {
            auto* connection = item->As<TNodConnexion>();
            if (connection != nullptr && connection->NetMonitor() != nullptr) monitor = connection->NetMonitor();
        }
        if (monitor != nullptr)
            monitor->WritePage(html);
        else
            html.Clear();
        return;
    }

    // Resolved before the actions are read, because they apply to the connection whose tab posted
    // the form. It is null on the tabs below kNetFirstConnectionTab and for a connection that is
    // gone.
    TNodConnexion* selected = tab >= kNetFirstConnectionTab ? ConnectionOfTab(tab) : nullptr;
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, kHTMLTextMax, code)) {
            // A refused restart is passed over without a message, and the remaining actions of the
            // form are still read.
            if (code == TNetCommand::Restart) {
                if (html.MayWrite(*this)) RequestRestart();
                continue;
            }
            // The new connection becomes the selected one, so the page opens on its tab and later
            // actions of the same form go to it. Without a connection class the code is not taken
            // here and falls through to the general handlers below.
            if (code == TNetCommand::NewConnection && m_connexionClass != nullptr) {
                if (!html.MayWrite(*this)) continue;
                if (TNodConnexion* created = NewConnection("")) {
                    selected = created;
                    tab = TabOfConnection(*created);
                    html.SetPageMode(tab);
                    html.ReloadChoiceFrame("", GetRootPath(), true, "");
                }
                continue;
            }
            // Deleting needs a POST, so following a link cannot do it, and a built-in connection
            // is kept. Whether or not it was deleted, the page goes back to the general tab and
            // the rest of the form is left unread.
            if (code == TNetCommand::DeleteConnection) {
                // The connection may be the one that carries this very request: it is freed once
                // the request is over, never under it.
                if (selected != nullptr && html.IsPostRequest() && html.MayWrite(*selected) && !selected->IsBuiltIn())
                    (void)selected->FreeLater();
                selected = nullptr;
                tab = 0;
                html.SetPageMode(0);
                break;
            }
            // The parent's page replaces this one entirely, hence the return before any tab is
            // written.
            if (code == TNetCommand::Parent) {
                if (TNod* parent = Parent()) html.RenderNodPage(parent, 0);
                return;
            }
            // The two handlers end differently. A true from WebCommand stops the reading but the
            // page is still written below; a nonzero answer from HandleAction leaves the method
            // with nothing more written here.
            if (selected != nullptr) {
                if (selected->WebCommand(html, value, code)) break;
            } else if (HandleAction(html, value, code) != 0) {
                return;
            }
        }
    }

    WriteTabs(html, tab, selected);
    html.PageEnd();
}

// Writes the tool bar, the tab strip and the body of one tab. It serves both the kept general tab
// and WriteNetworkPage, so anything added for tab 0 must also enter GeneralTabKey.
void TNodNet::WriteTabs(THTMLPage& html, int tab, TNodConnexion* selected)
{
    const bool arrived = ArrivedThroughThis(html);
    html.PageBegin(GetCaption(), 0);
    if (!arrived) html.ToolbarAddPost(0, IntlText(kTextNetworkReset), TNetCommand::Restart);
    if (NetMonitoringOn() && m_monitor) {
        std::string query;
        // With a connection selected that has its own monitor, the window opens on that one;
        // otherwise the query stays empty and WriteNetworkPage takes the network's.
        if (selected != nullptr && selected->NetMonitor() != nullptr) query = UrlParam("ITEM", selected->GetRootPath());
        html.ToolbarAddWindow(0, kTextMonitor, TResizable::Yes, kMonitorWindowHeight, kMonitorWindowWidth, "NetMonitor",
            query, kNetMonitorTab, this);
    }
    WriteToolbarExtras(html);
    html.FormBeginPlain(GetCaption(), this, 0, tab);
    html.TabStripBegin();
    html.WriteNodTabIntl(kTextGeneral, this, 0, "", 0);
    html.WriteNodTabIntl(kTextConnection, this, 0, "", 6);
    WriteTabsExtras(html);
    // Same start and same skipped children as in ConnectionOfTab, so that each tab's number leads
    // back to its connection.
    int n = kNetFirstConnectionTab;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* connection = child->As<TNodConnexion>();
        if (connection == nullptr || connection->IsDoomed()) continue;
        std::string caption = connection->Title().empty() ? connection->GetName() : connection->Title();
        html.WriteNodTab(caption, this, 0, "", n++);
    }
    html.TabStripEndForm(150);

    // Tabs 1 to 5 are the subclass's, written by its WriteParamSection; tab 6 adds the channel
    // list to that section. A connection number that no longer matches a live connection leaves
    // the body empty under the strip.
    if (tab == 0) {
        WriteGeneralTab(html, arrived);
    } else if (tab >= 1 && tab <= 5) {
        WriteParamSection(html);
    } else if (tab == 6) {
        WriteParamSection(html);
        RenderConnectionList(html);
    } else if (selected != nullptr) {
        // The protocol's flags tell the section which modes are imposed and whether automatic
        // start is allowed.
        selected->WriteParamSection(html, NetProtocolClass(selected->Params().ProtocolId).ConnexionParamFlags());
        selected->WriteApplicationSection(html);
    }
}

void TNodNet::WriteGeneralTab(THTMLPage& html, bool arrivedHere)
{
    if (PictureId() != 0) html.WriteImageRow("", PictureId());
    html.WriteSectionRow(IntlText(kTextNetwork) + " " + GetCaption());
    if (arrivedHere)
        html.WriteTextRow(IntlText(kTextEnabled), BoolToStr(m_value));
    else
        html.WriteNodCheckBoxRow(IntlText(kTextEnabled), true, this);
    html.WriteTextRow(IntlText(kTextStatus), StatusLine() + "   " + CountsText());
    // The row edits a child node, so it is left out when the lookup gives nothing or gives the
    // network itself.
    if (TNod* title = ChildById(3); title != this && title != nullptr)
        html.WriteNodValueRow(IntlText(kTextLegend), 60, "", title, true, false);
    WriteNodCheckRow(html, "Monitor", ChildById(6));
    WriteParamSection(html);
}

// The rows are the open channels in m_channels, not the connection nodes, so their number can
// differ from the number of tabs.
void TNodNet::RenderConnectionList(THTMLPage& html)
{
    html.WriteSectionRow(IntlText(kTextConnectionsList));
    html.Tag("<tr><td colspan=\"2\"><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html.Tag("<tr><th>ID</th><th>CV (").Int(static_cast<std::int64_t>(m_channels.size()));
    html.Tag(")</th><th>PROTOCOL</th><th>SOCKET</th><th>Statistics</th></tr>");
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const TCv& channel = *m_channels[i];
        std::string status = channel.StatusText();
        html.Tag("<tr><td>").Int(static_cast<std::int64_t>(i + 1));
        // The status text holds three fields separated by tabs, numbered from 1, which fill the
        // CV, PROTOCOL and SOCKET columns in that order. The row number before them and the counts
        // after them make up the five columns of the heading.
        for (int field = 1; field <= 3; ++field) html.Tag("</td><td>").Text(StrExtractField(status, field, '\t'));
        html.Tag("</td><td>").Text(channel.CountsText()).Tag("</td></tr>");
    }
    html.Tag("</table></td></tr>");
}

// ---- connection ------------------------------------------------------------------------------------------

void TNodConnexion::WriteHTMLPage(THTMLPage& html)
{
    if (html.PageMode() == kConnectionPageMonitor) {
        if (m_netMonitor != nullptr)
            m_netMonitor->WritePage(html);
        else
            html.Clear();
        return;
    }
    // Apart from its monitor, a connection is shown as a tab of its network. One whose parent is
    // not a network has no such tab and gets the page of its base class.
    auto* network = Parent() != nullptr ? Parent()->As<TNodNet>() : nullptr;
    if (network == nullptr) {
        TNodVarBoolean::WriteHTMLPage(html);
        return;
    }
    // The mode must be set before the call, because the network reads it to choose the tab. A
    // doomed connection has tab 0 and so leads to the general tab.
    html.SetPageMode(network->TabOfConnection(*this));
    html.SetPageNod(network);
    network->WriteHTMLPage(html);
}

// Writing this section also applies the protocol's constraints: NoAutoStart switches automatic
// start off and a forced mode is stored in the connection, so showing the page can change its
// parameters.
void TNodConnexion::WriteParamSection(THTMLPage& html, std::uint16_t flags)
{
    html.WriteSectionRow(IntlText(kTextConnection));
    html.WriteNodCheckBoxRow(IntlText(kTextEnabled), true, this);
    html.WriteTextRow(
        IntlText(kTextStatus), NetStateText(m_status) + ", " + ::StatusText(m_error) + "   " + CountsText());
    if (TNod* title = ChildById(TCnxProp::Title); title != nullptr && title != this)
        html.WriteNodValueRow(IntlText(kTextLegend), 32, "", title, true, false);
    if (NetMonitoringOn()) WriteNodCheckRow(html, "Monitor", ChildById(TCnxProp::Monitor));
    if ((flags & TCnxParamFlag::NoAutoStart) != 0)
        SetAutoStart(false);
    else
        WriteNodCheckRow(html, "AutoStart", ChildById(TCnxProp::AutoStart));

    // The order of the tests is the priority: if the flags carried both ForceCustomer and
    // ForceMonoServer, Customer would win.
    TCnxKind forced = TCnxKind::None;
    if ((flags & TCnxParamFlag::ForceCustomer) != 0)
        forced = TCnxKind::Customer;
    else if ((flags & TCnxParamFlag::ForceMultiServer) != 0)
        forced = TCnxKind::MultiServer;
    else if ((flags & TCnxParamFlag::ForceMonoServer) != 0)
        forced = TCnxKind::MonoServer;
    // A forced mode is shown as text, since a choice would be overridden the next time the page is
    // written.
    if (forced != TCnxKind::None) {
        SetKind(forced);
        html.WriteTextRow(IntlText(kTextConnectionMode), ChannelModeText(forced));
    } else if (TNod* kind = ChildById(TCnxProp::Kind); kind != nullptr && kind != this) {
        html.WriteNodOptionSelectRow(IntlText(kTextConnectionMode), KindChoiceText(m_params.Kind), kind, 0);
    }
    // The waiting limit concerns the server modes only. It is tested after the forced mode has
    // been set, so the row follows the mode just imposed.
    if (m_params.Kind == TCnxKind::MultiServer || m_params.Kind == TCnxKind::MonoServer) {
        if (TNod* limit = ChildById(TCnxProp::WDServer); limit != nullptr && limit != this)
            html.WriteNodValueRow(IntlText(kTextWaitMax), 10, "", limit, true, false);
    }
}

void TNodConnexion::WriteApplicationSection(THTMLPage& html)
{
    html.WriteSectionRow(IntlText(kTextApplication));
    if (TNod* protocol = ChildById(TCnxProp::Protocol); protocol != nullptr && protocol != this)
        WriteProtocolSelect(html, kTextProtocol, *protocol, TProtocolSet {});
    NetProtocolClass(m_params.ProtocolId).WriteConnexionSection(html, *this);
    std::size_t count = SubscriberCount();
    // Without subscribers the link heading is left out too.
    if (count == 0) return;
    html.WriteSectionRow(IntlText(kTextLink));
    // Subscribers are numbered from 1. One without a node has nothing to link to and is skipped,
    // so there may be fewer rows than the count.
    for (std::size_t i = 1; i <= count; ++i) {
        TNodSubscriber* subscriber = GetSubscriber(static_cast<int>(i));
        TNod* user = subscriber != nullptr ? subscriber->SubscriberNod() : nullptr;
        if (user == nullptr) continue;
        html.FieldRowBegin("");
        html.WriteNodLink(user, 0, 0, user->GetIcon(), "", user->GetCaption(), "");
        html.FieldRowEnd();
    }
}

// Builds the choice list as number=text entries ended by a bar, with a # before the current one:
// with mode 1 current it reads "0=...|#1=...|2=...|". A property whose value cannot be read counts
// as mode 0.
void WriteProtocolModeSelect(THTMLPage& html, std::int32_t captionText, TNod& property)
{
    QodValue value;
    std::uint8_t current = property.GetValue(value) ? LinkRoleClamp(QodGetLong(value)) : 0;
    std::string list;
    for (int mode = 0; mode <= 2; ++mode) {
        if (mode == current) list += '#';
        list += std::to_string(mode) + "=" + MasterSlaveText(mode) + "|";
    }
    html.WriteNodOptionSelectRow(IntlText(captionText), list, &property, 0);
}
