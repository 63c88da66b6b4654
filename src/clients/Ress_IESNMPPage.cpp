// Pages of the SNMP sites and of their exchange variables.

#include "clients/Mess_SNMP.h"
#include "clients/Ress_IESNMP.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/Nod_Set.h"

#include <array>
#include <string>

namespace {

// Compared with the code NextPostedAction hands out. Both site pages answer it with a redirect to
// the parent node, and only when there is a parent.
constexpr int kButtonBack = 19;
// A command button carries two numbers that come back as CommandA and CommandB. On the plain
// site's page the first is this group and the second one of the commands below, so a new button
// needs its own number here and a case in the switch.
constexpr std::int32_t kCommandGroup = 3;
constexpr std::int32_t kCommandAddDigital = 1;
constexpr std::int32_t kCommandAddInteger = 2;
constexpr std::int32_t kCommandAddString = 3;
constexpr std::int32_t kCommandImportNow = 4;

// Indexed by the SNMP type, so the order is fixed: position 0 is Integer and position 9 must stay
// Table to agree with kTypeTable.
constexpr std::array<std::string_view, 10> kTypeNames { "Integer", "BitString", "OctetString", "Null", "IP Address",
    "Counter", "Gauge", "TimeTicks", "UInteger32", "Table" };
constexpr std::array<std::string_view, 3> kKindNames { "Import/Export", "Import", "Export" };

// Builds the option text of a select row: each choice as number, equals sign, name and a closing
// bar, with a # before the current one. For the two version names and current 1 the result is
// "0=SNMP V1|#1=SNMP V2|". A current value outside the list marks no choice.
std::string ChoiceList(int current, std::span<const std::string_view> names)
{
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (static_cast<int>(i) == current) list += '#';
        list += std::to_string(i) + "=" + std::string(names[i]) + "|";
    }
    return list;
}

// The icon, or the default one where the store has no such picture.
std::int32_t ShownIcon(std::int32_t icon)
{
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

// The range test comes before the indexing because the type is a signed number taken from a node;
// -1 or 10 gives "?" instead of a read outside the table.
std::string TypeName(int type)
{
    return type >= 0 && type < static_cast<int>(kTypeNames.size()) ? std::string(kTypeNames[type]) : "?";
}

// A new variable of the class under the node, named after the class with the first free number.
TNod* AddVariable(TNod& parent, const TNodClass& cls, std::string_view stem)
{
    std::string name;
    // Gaps are filled first: with Digital_1 and Digital_3 present, the new variable becomes
    // Digital_2.
    for (int n = 1; n < 100000; ++n) {
        name = std::string(stem) + std::to_string(n);
        if (parent.ChildByName(name) == nullptr) break;
    }
    return parent.CreateChild(cls, name, true);
}

// The table of the variables under a node (a site, or a table variable's rows).
void WriteVariableTable(THTMLBuffer& html, TNod& parent)
{
    // The inner table sits in one row of the form's two-column table, so the row opened here has
    // to be closed together with it at the end.
    html.Tag("<tr><td colspan=\"2\"><table id=\"SnmpVariables\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
             "width=\"100%\">");
    html.Tag("<tr><th>Name</th><th>Type</th><th>OID</th><th>Kind</th><th>Import</th><th>Export</th><th>Count</th>"
             "</tr>");
    for (TNod* child = parent.FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* variable = child->As<TNodRessImportExport>();
        // A site's children also include its property nodes, such as Version and Pooling; they are
        // not exchange variables and get no row.
        if (variable == nullptr) continue;
        // May be nil for a variable that has no SNMP address. Its row is still written, with the
        // type and identifier cells left empty.
        TNodPropIEAddressSnmp* address = SnmpAddressOf(*variable);
        html.Tag("<tr><td>");
        html.WriteNodLink(variable, 0, 0, ShownIcon(variable->GetIcon()), {}, variable->GetName(), {});
        html.Tag("</td><td>").Text(address != nullptr ? TypeName(address->SnmpType()) : std::string());
        html.Tag("</td><td>").Text(address != nullptr ? address->OID() : std::string());
        // The remainder keeps the index below the three names of the table.
        html.Tag("</td><td>").Text(kKindNames[variable->Kind() % 3]);
        // An import in error still shows its text, set between ## marks so that it stands out from
        // a good value.
        html.Tag("</td><td>")
            .Text(variable->ImportErrorFlag() ? "##" + variable->GetImportText() + "##" : variable->GetImportText());
        html.Tag("</td><td>").Text(variable->GetExportText());
        // Imports, then import errors: "12 / 2" means a count of 12 and an error count of 2.
        html.Tag("</td><td>")
            .Text(std::to_string(variable->ImportCount()) + " / " + std::to_string(variable->ImportErrorCount()));
        html.Tag("</td></tr>");
    }
    html.Tag("</table></td></tr>");
}

} // namespace

// Posted actions are carried out first and the page is drawn afterwards, so a variable added by
// this request already appears in the table below.
void TNodRessIESiteSnmp::WriteHTMLPage(THTMLPage& html)
{
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, 255, code)) {
            if (code == kButtonBack && Parent() != nullptr) {
                html.WriteRedirectPage(Parent(), 0, {});
                return;
            }
            if (code != static_cast<int>(THTMLButton::Command) || html.CommandA() != kCommandGroup) continue;
            // Checked for each command, although the buttons are drawn for writers only: a request
            // can name a command without coming from a drawn button. Creating nodes or asking for
            // imports takes a POST and the write right on this site.
            if (!html.IsPostRequest() || !html.MayWrite(*this)) continue;
            switch (html.CommandB()) {
            case kCommandAddDigital:
                (void)AddVariable(*this, TNodRessIEDigital::StaticClass(), "Digital_");
                break;
            case kCommandAddInteger:
                (void)AddVariable(*this, TNodRessIEInteger::StaticClass(), "Integer_");
                break;
            case kCommandAddString:
                (void)AddVariable(*this, TNodRessIEString::StaticClass(), "String_");
                break;
            case kCommandImportNow:
                RequestImportAll();
                break;
            default:
                break;
            }
        }
    }
    html.Clear();
    // Taken once and used for the edit mode, the header buttons and the command rows, so these
    // agree. A reader gets Back alone.
    const bool writer = html.MayWrite(*this);
    html.SetEditMode(writer);
    html.FormBeginHeader(IntlText(GetCaptionId()) + " " + GetName(), GetIcon(),
        writer ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel, THTMLButton::Back })
               : HeaderButtons({ THTMLButton::Back }),
        html.PageMode(), this);
    html.FormTableBeginDefault();
    html.WriteTextRow(IntlText(kTextSnmpStatus),
        IntlText(Connected() ? kTextSnmpConnected : kTextSnmpUnconnected) + "  (" + std::to_string(CountExchange())
            + ")");
    html.WriteSectionRow(IntlText(kTextSnmpCommunication));
    if (TNod* version = ChildById(TSnmpSiteProp::Version)) {
        static constexpr std::array<std::string_view, 2> kVersions { "SNMP V1", "SNMP V2" };
        // Any version other than 0 is shown as the second choice, so a stored 3 would also mark
        // "SNMP V2".
        html.WriteNodOptionSelectRow("Version", ChoiceList(m_version == 0 ? 0 : 1, kVersions), version, 0);
    }
    if (TNod* alias = ChildById(TSnmpSiteProp::Connexion))
        WriteConnexionSelect(html, kTextSnmpConnection, *alias, TProtocolSet { kProtocolSNMP },
            TNodConnexion::StaticClass(), TCnxKindSet {});
    html.WriteTextRow("Address", m_address);
    html.WriteNodValueRow("CommunityR", 20, "", ChildById(TSnmpSiteProp::CommunityR), true, false);
    // The write community is a secret: typed, never shown back.
    html.WriteNodValueRow("CommunityW", 20, "", ChildById(TSnmpSiteProp::CommunityW), true, true);
    html.WriteNodValueRow("Pooling", 8, "s", ChildById(TSnmpSiteProp::Pooling), true, false);
    html.WriteSectionRow(IntlText(kTextSnmpVariables));
    WriteVariableTable(html, *this);
    if (writer) {
        html.FieldRowBegin(IntlText(kTextSnmpAddVariable));
        html.WriteCommandButton(kCommandGroup, kCommandAddDigital, 100, 0, IntlText(kTextSnmpIEDigital));
        html.WriteCommandButton(kCommandGroup, kCommandAddInteger, 100, 0, IntlText(kTextSnmpIEInteger));
        html.WriteCommandButton(kCommandGroup, kCommandAddString, 100, 0, IntlText(kTextSnmpIEString));
        html.FieldRowEnd();
        html.FieldRowBegin("DoImport");
        html.WriteCommandButton(kCommandGroup, kCommandImportNow, 100, 0, "DoImport");
        html.FieldRowEnd();
    }
    html.TableEnd();
}

// The address rows of a variable's page: the SNMP type and the identifier, and the walk's position while a
// walk runs.
void TNodPropIEAddressSnmp::WriteEditor(THTMLPage& html)
{
    html.WriteSectionRow(IntlText(kTextSnmpVariableAddress));
    // Both are needed: the page may be in edit mode while this address node itself may not be
    // written. The type then becomes plain text and the identifier row is passed as not editable.
    const bool editable = html.EditMode() && html.MayWrite(*this);
    if (TNod* type = ChildById(kPropKind)) {
        if (editable)
            html.WriteNodOptionSelectRow("Type", ChoiceList(m_kind, kTypeNames), type, 0);
        else
            html.WriteTextRow("Type", TypeName(m_kind));
    }
    html.WriteNodValueRow("Address", 40, "", ChildById(kPropOID), editable, false);
    if (!m_next.empty()) html.WriteTextRow("Next", m_next);
}

// Replaces the plain site's page without calling it: the list of broadcast nodes takes the place
// of the variable table, and the rows for Pooling and CommunityW are left out.
void TNodRessIESiteTrapSnmp::WriteHTMLPage(THTMLPage& html)
{
    // Tested before the form is read, because this mode answers with the MIB text as an
    // attachment; the return keeps the page's markup out of it.
    if (html.PageMode() == kPageMib) {
        html.Clear();
        html.SetAttachment(2, "MIB", false, "Txt");
        html.AppendRequestBytes(MibText()); // plain text, not markup
        return;
    }
    // Here CommandA is the command itself and CommandB the 1-based position in the list, unlike
    // the plain site's page, where CommandA is a group.
    constexpr std::int32_t kCommandRemove = 4;
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, 255, code)) {
            if (code == kButtonBack && Parent() != nullptr) {
                html.WriteRedirectPage(Parent(), 0, {});
                return;
            }
            if (code != static_cast<int>(THTMLButton::Command) || html.CommandA() != kCommandRemove) continue;
            if (!html.IsPostRequest() || !html.MayWrite(*this)) continue;
            TNodSet* set = SetList();
            // Unsigned, so a negative number turns into a huge one and fails the upper bound in
            // the next test.
            const std::size_t position = html.CommandB();
            // Position 3 removes Members()[2]. The nodes behind it move up by one, and since the
            // position ends the trap identifier, their traps and the exported MIB change too: with
            // resource number 1, the node sent as 1.3.6.1.4.1.47812.1.4 becomes
            // 1.3.6.1.4.1.47812.1.3.
            if (set != nullptr && position >= 1 && position <= set->Members().size())
                (void)set->Remove(set->Members()[position - 1]);
        }
    }
    html.Clear();
    const bool writer = html.MayWrite(*this);
    html.SetEditMode(writer);
    html.FormBeginHeader(IntlText(GetCaptionId()) + " " + GetName(), GetIcon(),
        writer ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel, THTMLButton::Back })
               : HeaderButtons({ THTMLButton::Back }),
        html.PageMode(), this);
    html.FormTableBeginDefault();
    html.WriteTextRow(IntlText(kTextSnmpStatus),
        IntlText(Connected() ? kTextSnmpConnected : kTextSnmpUnconnected) + "  (" + std::to_string(CountExchange())
            + ")");
    html.FieldRowBegin("MIB");
    // Links to this same node in page mode kPageMib, which the test at the top of this method
    // answers.
    html.WriteNodLink(this, kPageMib, 0, 0, {}, IntlText(kTextSnmpExportMib), {});
    html.FieldRowEnd();
    html.WriteSectionRow(IntlText(kTextSnmpCommunication));
    if (TNod* version = ChildById(TSnmpSiteProp::Version)) {
        static constexpr std::array<std::string_view, 2> kVersions { "SNMP V1", "SNMP V2" };
        html.WriteNodOptionSelectRow("Version", ChoiceList(Version() == 0 ? 0 : 1, kVersions), version, 0);
    }
    if (TNod* alias = ChildById(TSnmpSiteProp::Connexion))
        WriteConnexionSelect(html, kTextSnmpConnection, *alias, TProtocolSet { kProtocolSNMP },
            TNodConnexion::StaticClass(), TCnxKindSet {});
    html.WriteTextRow("Address", Address());
    html.WriteNodValueRow("CommunityR", 20, "", ChildById(TSnmpSiteProp::CommunityR), true, false);
    html.WriteNodValueRow(IntlText(kTextSnmpResourceId), 4, "", ChildById(TSnmpTrapProp::ResourceNumber), true, false);
    if (TNod* hold = ChildById(TSnmpTrapProp::Hold)) html.WriteNodCheckBoxRow("Hold", writer, hold);
    html.WriteTextRow("CountIndex", std::to_string(CountIndex()));

    html.WriteSectionRow(IntlText(kTextSnmpBroadcastList));
    html.Tag("<tr><td colspan=\"2\"><table id=\"SnmpTrapList\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
             "width=\"100%\"><tr><th></th><th>OID</th><th>Legend</th><th>Status</th><th></th></tr>");
    TNodSet* set = SetList();
    // A copy of the list, empty when there is no set; the table then has its heading row only.
    const std::vector<TNod*> members = set != nullptr ? set->Members() : std::vector<TNod*> {};
    // Counts from 1 because the same number serves as the last part of the trap identifier and as
    // the position the remove button sends back.
    for (std::size_t k = 1; k <= members.size(); ++k) {
        TNod& node = *members[k - 1];
        html.Tag("<tr><td>").WriteLibImage(ShownIcon(node.GetIcon()));
        html.Tag("</td><td>").Text(TrapOid(static_cast<int>(k)));
        html.Tag("</td><td>").WriteNodLink(&node, 0, 0, 0, {}, node.GetCaption(), {});
        // The node's value as the page is drawn; a pending trap keeps the value it had when its
        // event was taken.
        html.Tag("</td><td>").Text(node.GetValueText());
        html.Tag("</td><td>");
        if (writer) html.WriteCommandButton(kCommandRemove, static_cast<std::int32_t>(k), 30, 0, "X");
        html.Tag("</td></tr>");
    }
    html.Tag("</table></td></tr>");
    if (writer) html.WriteNodValueRow("SetList +", 40, "", ChildById(TSnmpTrapProp::AddNode), true, false);
    html.TableEnd();
}
