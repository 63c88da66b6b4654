// The IP hub's page: parameters, the IP networks, NAT rules and live translations, the DNS settings and
// cache. Sub-pages 5 (empty the DNS cache) and 6 (DNS servers from the system) act, when the user may
// write the hub, and then show the DNS tab.

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"

#include <string>

namespace {

// The tab numbers double as the page mode that the tab links carry and WriteHTMLPage switches on.
constexpr int kTabParameters = 0;
constexpr int kTabNetworks = 1;
constexpr int kTabNat = 2;
constexpr int kTabNatLive = 3;
constexpr int kTabDns = 4;
// Page modes that act and are not tabs: WriteHTMLPage turns both into kTabDns before anything is
// drawn.
constexpr int kSubPageDnsClear = 5;
constexpr int kSubPageDnsDefaults = 6;
// The position is the protocol value of a NAT rule: 0 both, 1 TCP, 2 UDP.
constexpr const char* kProtocolChoices[] = { "TCP & UDP", "TCP", "UDP" };

// WriteNatTab names its inputs with this and WriteHTMLPage looks them up with it, so both sides
// must agree on row and column. NAT_2_3 is the server address of the second rule.
std::string NatCellName(int row, int column) { return "NAT_" + std::to_string(row) + "_" + std::to_string(column); }

} // namespace

// Changes come first and drawing second: the DNS actions, then the posted NAT cells, then the
// other posted fields. The page drawn after them therefore shows the state after the request.
void TNodTCPIP::WriteHTMLPage(THTMLPage& html)
{
    int tab = html.PageMode();
    if (tab == kSubPageDnsClear || tab == kSubPageDnsDefaults) {
        // Without the right to write, the request just shows the DNS tab.
        if (html.MayWrite(*this)) {
            if (tab == kSubPageDnsClear)
                DnsClear();
            else
                DefaultDnsServers();
        }
        tab = kTabDns;
        html.SetPageMode(tab);
    }
    // With NAT off its two tabs are not offered, so a request for one falls back to the
    // parameters. This also keeps posted NAT cells from being applied below.
    if ((tab == kTabNat || tab == kTabNatLive) && !m_natEnabled) tab = kTabParameters;

    // The NAT rule cells of the form: row 1..10, columns 2 input port, 3 server address, 4 server port,
    // 5 protocol; a rule whose input port is emptied leaves the list.
    if (html.IsPostRequest() && tab == kTabNat && html.MayWrite(*this)) {
        std::string text;
        for (int row = 1; row <= static_cast<int>(m_natRules.size()); ++row) {
            std::string cells[4];
            bool posted = false;
            for (int column = 2; column <= 5; ++column)
                posted |= html.FindPostedField(NatCellName(row, column), cells[column - 2], 16);
            // No cell of this row came with the form, so an existing rule is copied over
            // unchanged; otherwise the rebuilt list would lose it. Unused rows add nothing.
            if (!posted) {
                if (row <= static_cast<int>(m_natRules.size())
                    && m_natRules[static_cast<std::size_t>(row - 1)].inputPort != 0) {
                    const NatRule& r = m_natRules[static_cast<std::size_t>(row - 1)];
                    text += std::to_string(r.inputPort) + "|" + IPAddrToText(r.serverAddress) + "|"
                        + std::to_string(r.serverPort) + "||" + std::to_string(r.protocol) + "|\r";
                }
                continue;
            }
            // atol gives 0 for an empty cell or one that does not start with a number, so these
            // drop the rule, as a negative port does.
            if (std::atol(cells[0].c_str()) <= 0) continue;
            // The blank row for a new rule has no protocol list, so its missing cell becomes 0,
            // TCP and UDP.
            text += cells[0] + "|" + cells[1] + "|" + cells[2] + "||" + (cells[3].empty() ? "0" : cells[3]) + "|\r";
        }
        // Applied once, after the loop, because the loop still reads the old rules for the rows
        // that were not posted.
        SetNatText(text);
    }
    (void)html.ProcessPostedForm();

    html.PageBegin(GetCaption(), 0);
    // The live table counts down the remaining seconds, so this tab alone reloads itself.
    if (tab == kTabNatLive) html.ToolbarAddAutoRefresh("", 10, 0);
    html.FormBeginPlain(GetCaption(), this, 0, tab);
    html.TabStripBegin();
    html.WriteNodTab("Parameters", this, 0, "", kTabParameters);
    html.WriteNodTab("IP Networks", this, 0, "", kTabNetworks);
    if (m_natEnabled) {
        html.WriteNodTab("NAT", this, 0, "", kTabNat);
        html.WriteNodTab("NAT in run", this, 0, "", kTabNatLive);
    }
    html.WriteNodTab("DNS", this, 0, "", kTabDns);
    html.TabStripEndForm(200);
    switch (tab) {
    case kTabNetworks:
        WriteInterfacesTab(html);
        break;
    case kTabNat:
        WriteNatTab(html);
        break;
    case kTabNatLive:
        WriteNatLiveTab(html);
        break;
    case kTabDns:
        WriteDnsTab(html);
        break;
    // Takes the parameters tab and any page mode that is not a known tab.
    default: {
        html.WriteSectionRow("Internet");
        // Each row is tied to its setting by the id of a child node, not by its position on the
        // page.
        html.WriteNodValueRow("Provider Phone", 48, "", ChildById(5), true, false);
        html.WriteNodValueRow("Log Identity", 48, "", ChildById(6), true, false);
        html.WriteNodValueRow("Log PSW", 16, "", ChildById(7), true, true);
        html.WriteNodCheckBoxRow("NAT", true, ChildById(9));
        html.WriteSectionRow("TCP/IP");
        html.WriteNodValueRow("MTU", 6, "", ChildById(12), true, false);
        html.WriteNodValueRow("TCP Rx Buffer", 6, "", ChildById(10), true, false);
        html.WriteNodValueRow("TCP Tx Buffer", 6, "", ChildById(11), true, false);
        html.WriteTextRow("Statistics", "");
        const std::string stats = StatsText();
        // Fields are led by tabs, and text before the first tab is not shown. A tab followed by
        // a=1 gives the row a with value 1; a field without an equals sign gives its whole text
        // and an empty value.
        std::size_t from = stats.find('\t');
        while (from != std::string::npos) {
            const std::size_t to = stats.find('\t', from + 1);
            const std::string field
                = stats.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
            const std::size_t eq = field.find('=');
            html.WriteTextRow(field.substr(0, eq), eq == std::string::npos ? "" : field.substr(eq + 1));
            // After the last field this is npos, which ends the loop.
            from = to;
        }
        break;
    }
    }
    html.PageEnd();
}

void TNodTCPIP::WriteInterfacesTab(THTMLPage& html)
{
    html.WriteSectionRow("Network list");
    html.Tag("<tr><td colspan=\"2\"><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html.Tag("<tr><th></th><th>Legend</th><th>Address</th><th>Connections</th></tr>");
    // Interface numbers start at 1 and may have gaps; the number shown is the slot itself, not a
    // running count.
    for (int index = 1; index <= kInterfaceMax; ++index) {
        TNodNetIP* network = GetInterface(index);
        if (network == nullptr) continue;
        html.Tag("<tr><td>").Int(index).Tag("</td><td>").Text(network->GetCaption());
        // A network on the system's sockets carries no datagrams of the hub: its link is never "up" for the
        // hub, and saying "down" would send the operator looking for a fault.
        const char* link = network->OnSystemSockets() ? " (system sockets)" : network->IsUp() ? "" : " (down)";
        html.Tag("</td><td>").Text(IPAddrToText(network->Address()) + link);
        html.Tag("</td><td>").Int(static_cast<std::int64_t>(network->Channels().size())).Tag("</td></tr>");
    }
    html.Tag("</table></td></tr>");
    html.WriteSectionRow("Sockets");
    html.Tag("<tr><td colspan=\"2\"><pre>");
    // Inside the pre element a newline is enough to put each socket on its own line.
    for (const TSocketEntry& entry : m_sockets) html.Text(entry.socket->GetStatusText()).Tag("\n");
    html.Tag("</pre></td></tr>");
}

// Draws the rules in use, then one blank row to add another. Row n must stand for m_natRules[n -
// 1], because WriteHTMLPage finds the rule of a posted row that way.
void TNodTCPIP::WriteNatTab(THTMLPage& html)
{
    html.Tag("<tr><td colspan=\"2\"><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">");
    html.Tag(
        "<tr><th>Enabled</th><th>Input Port</th><th>Server Address</th><th>Server Port</th><th>Protocol</th></tr>");
    auto input = [&](int row, int column, std::string_view value, int size) {
        html.Tag("<td><input type=\"text\"").Attr("name", NatCellName(row, column)).Attr("size", std::to_string(size));
        html.Attr("value", value).Tag("></td>");
    };
    int row = 1;
    for (const NatRule& rule : m_natRules) {
        // An input port of 0 marks the end of the used rules, so used rules have to stand together
        // at the front.
        if (rule.inputPort == 0) break;
        html.Tag("<tr><td>").Text(rule.enabled ? "X" : "").Tag("</td>");
        input(row, 2, std::to_string(rule.inputPort), 4);
        input(row, 3, IPAddrToText(rule.serverAddress), 16);
        input(row, 4, std::to_string(rule.serverPort), 4);
        html.Tag("<td><select").Attr("name", NatCellName(row, 5)).Tag(">");
        for (int p = 0; p < 3; ++p) {
            // The option value is the protocol number itself and comes back as the posted cell of
            // column 5.
            html.Tag("<option value=\"").Int(p);
            if (p == rule.protocol)
                html.Tag("\" selected>");
            else
                html.Tag("\">");
            html.Text(kProtocolChoices[p]).Tag("</option>");
        }
        html.Tag("</select></td></tr>");
        ++row;
    }
    // With three rules in use the blank row is row 4. When every slot is taken there is none, so a
    // rule must be removed before another can be added.
    if (row <= static_cast<int>(m_natRules.size())) {
        html.Tag("<tr><td></td>");
        input(row, 2, "", 4);
        input(row, 3, "", 16);
        input(row, 4, "", 4);
        html.Tag("<td></td></tr>");
    }
    html.Tag("</table></td></tr>");
    html.WriteButtonRow("", "Validate", 100, 1);
}

void TNodTCPIP::WriteNatLiveTab(THTMLPage& html)
{
    // Read once, so that all rows are measured against the same moment.
    const std::int32_t now = Uptime();
    html.Tag("<tr><td colspan=\"2\"><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html.Tag("<tr><th>Protocol</th><th>Customer</th><th>Input</th><th>Server</th><th>Temporizing</th></tr>");
    for (const NatEntry& entry : m_natEntries) {
        // Entries whose lease has run out can still be in the table and are left out here. With
        // leaseEnd 1300 and now 1240 the row shows 60s.
        if (entry.leaseEnd <= now) continue;
        html.Tag("<tr><td>").Text(entry.protocol == 1 ? "TCP" : "UDP");
        html.Tag("</td><td>").Text(SockAddrToText(entry.customer));
        html.Tag("</td><td>").Text(SockAddrToText(entry.input));
        html.Tag("</td><td>").Text(SockAddrToText(entry.server));
        html.Tag("</td><td>").Text(std::to_string(entry.leaseEnd - now) + "s").Tag("</td></tr>");
    }
    html.Tag("</table></td></tr>");
}

void TNodTCPIP::WriteDnsTab(THTMLPage& html)
{
    // Each action asks first, then loads its sub-page.
    html.Tag("<tr><td colspan=\"2\">");
    for (const auto& [caption, subPage] : { std::pair { "Default settings", kSubPageDnsDefaults },
             std::pair { "To empty the table of DNS resolutions", kSubPageDnsClear } }) {
        // The page writer shows blanks as non-breaking ones: the script spells its blanks out.
        std::string question;
        // The blanks are replaced after the escaping, since escaping afterwards would double the
        // backslash of \x20 and show it as text.
        for (char c : JSStrEscape(std::string(caption) + " ?"))
            question += c == ' ' ? std::string("\\x20") : std::string(1, c);
        // The address stands inside a quoted script string, so it is escaped for the script as
        // well. Loading it brings the request back to WriteHTMLPage, which does the action and
        // shows this tab again.
        const std::string script = "if(confirm('" + question + "')){self.location.href='"
            + JSStrEscape(HTMLSafeUrl(WebNodUrl(this, subPage))) + "';}";
        html.Tag("<input type=\"button\"").Attr("value", caption).Attr("onclick", script).Tag("> ");
    }
    html.Tag("</td></tr>");
    html.WriteSectionRow("DNS Server");
    html.WriteNodValueRow("Time to DNS memorization (s)", 10, "", ChildById(1), true, false);
    html.WriteNodValueRow("Time between DNS error (s)", 10, "", ChildById(2), true, false);
    html.WriteNodValueRow("Address primary DNS", 16, "", ChildById(3), true, false);
    html.WriteNodValueRow("Address secondary DNS", 16, "", ChildById(4), true, false);
    // Shown as plain text from the hub's own field, not tied to a child node like the rows above.
    html.WriteTextRow("Address DNS WAN", IPAddrToText(m_wanDns));
    html.WriteSectionRow("Count of DNS resolutions");
    html.Tag("<tr><td colspan=\"2\"><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html.Tag("<tr><th>Domain name</th><th>IP Address</th><th>Error</th><th>Temporizing</th></tr>");
    const std::int32_t now = Uptime();
    for (const DnsCacheEntry& entry : m_dns) {
        // A cache slot without a name is unused.
        if (entry.name.empty()) continue;
        html.Tag("<tr><td>").Text(entry.name).Tag("</td><td>").Text(IPAddrToText(entry.address));
        html.Tag("</td><td>").Text(entry.status != TStatus::Ok ? StatusText(entry.status) : std::string());
        // Unlike the live NAT table, expired entries stay listed, marked as out of date from the
        // very second of their expiry. With expiry 500 and now 440 the cell shows 60s.
        html.Tag("</td><td>")
            .Text(entry.expiry <= now ? std::string("Out of date") : std::to_string(entry.expiry - now) + "s");
        html.Tag("</td></tr>");
    }
    html.Tag("</table></td></tr>");
}
