/*
 * Turns the hub and the folder's child networks into rows of node pointers and writes each row as
 * HTML cells. The constructor fixes the columns, LoadRows supplies the nodes, and RenderRow writes
 * one node across those columns, with CellText giving the plain texts. CompareRows sorts on
 * CellText too, so a change there changes the order as well as the display. The buttons only post
 * a command, which TNodHard carries out when it next builds the page.
 */
#include "ipnet/Net_HardGrid.h"

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTexts.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "store/StoreItems.h"

namespace {

constexpr std::uint32_t Key(TNetColumn column) { return static_cast<std::uint32_t>(column); }

// Texts of the column titles (the system's own words).
constexpr std::string_view kTitleLegend = "Legend";
constexpr std::string_view kTitleLabel = "Label";
constexpr std::string_view kTitleKind = "Kind";
constexpr std::string_view kTitleStatus = "Status";

} // namespace

THTMLGridNet::THTMLGridNet(TNodHard& folder, bool editable, std::int32_t duplicateColumn, std::int32_t deleteColumn)
    : THTMLGrid(&folder, Key(TNetColumn::Kind), 0, TGridSortLinks::Yes, 0)
    , m_folder(folder)
    , m_editable(editable)
    , m_duplicateColumn(duplicateColumn)
    , m_deleteColumn(deleteColumn)
{
    // The list sits inside the folder's form: it does not stretch to the window.
    SetFillHeight(false);
    // Without edit rights the button columns don't exist, so positions shift: Legend is column 2
    // for an editor and column 1 otherwise. Cells must therefore be chosen by key, not by
    // position.
    if (m_editable) AddColumn(15, TGridAlign::Center, "", false, false, Key(TNetColumn::Duplicate));
    AddColumn(-30, TGridAlign::Left, kTitleLegend, true, false, Key(TNetColumn::Legend));
    AddColumn(0, TGridAlign::Left, kTitleLabel, true, false, Key(TNetColumn::Label));
    AddColumn(0, TGridAlign::Left, kTitleKind, true, true, Key(TNetColumn::Kind));
    AddColumn(-30, TGridAlign::Left, kTitleStatus, true, false, Key(TNetColumn::Status));
    if (m_editable) AddColumn(15, TGridAlign::Center, "", false, false, Key(TNetColumn::Delete));
}

void THTMLGridNet::LoadRows()
{
    if (TNodTCPIP* hub = TcpipContext().hub) AddRow(hub);
    // The hub already has its row, so it is skipped here. A network deleted by this same request
    // is still a child, because it is freed later; the doomed test keeps it off the list.
    for (TNod* child = m_folder.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(TNodNet::StaticClass()) && !child->IsDoomed() && child != TcpipContext().hub)
            AddRow(child);
}

std::string THTMLGridNet::CellText(void* row, std::uint32_t key)
{
    auto* node = static_cast<TNod*>(row);
    if (node == nullptr) return {};
    switch (static_cast<TNetColumn>(key)) {
    case TNetColumn::Legend:
        return node->GetCaption();
    case TNetColumn::Label:
        return node->GetName();
    case TNetColumn::Kind:
        return TNod::ClassCaption(node->Class());
    case TNetColumn::Status: {
        auto* network = node->As<TNodNet>();
        return network != nullptr ? network->StatusLine() : std::string();
    }
    // With every enumerator named and no default, a compiler that checks enum switches can point
    // out a column added later.
    case TNetColumn::None:
    case TNetColumn::Duplicate:
    case TNetColumn::Delete:
        return {};
    }
    return {};
}

void THTMLGridNet::CommandButton(
    TNod& node, std::int32_t column, std::int32_t image, std::string_view help, std::string_view confirm)
{
    // Dereferenced unchecked: RenderRow tests the builder for null before it calls this.
    THTMLBuffer& html = *Builder();
    // A button of the page's own form: the browser posts its name and value only when it is pressed.
    html.Tag("<button type=\"submit\" style=\"border:0;padding:0;background:none;cursor:pointer\"");
    // ApplyPostedChanges accepts only row 0, takes the column as the command and finds the network
    // again by its root path.
    html.Attr("name", HTMLCtrlName(0, column)).Attr("value", node.GetRootPath()).Attr("title", help);
    // The caption sits inside a quoted script string, so an unescaped apostrophe would end it
    // early. Duplicate passes no question and posts at once.
    if (!confirm.empty()) html.Attr("onclick", "return confirm('" + JSStrEscape(confirm) + "');");
    html.Tag(">");
    html.WriteLibImage(image);
    html.Tag("</button>");
}

void THTMLGridNet::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* node = static_cast<TNod*>(row);
    if (html == nullptr || node == nullptr) return;
    const bool userNetwork = m_editable && m_folder.IsUserNetwork(*node);
    RowBegin();
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TNetColumn>(column.key)) {
        case TNetColumn::Duplicate:
            // The cell is written even without a button, or the hub's later cells would slide one
            // column left.
            html->Tag("<td align=\"center\">");
            if (userNetwork)
                CommandButton(*node, m_duplicateColumn, TStoreItem::Duplicate,
                    HTMLIntlText(THTMLTextNo::Duplicate) + ": " + node->GetCaption(), "");
            html->Tag("</td>");
            break;
        case TNetColumn::Delete:
            html->Tag("<td align=\"center\">");
            if (userNetwork)
                CommandButton(*node, m_deleteColumn, TStoreItem::ButtonDelete,
                    HTMLIntlText(THTMLTextNo::Delete) + ": " + node->GetCaption(),
                    HTMLIntlText(THTMLTextNo::DeleteQuestion) + " " + node->GetCaption() + " ?");
            html->Tag("</td>");
            break;
        case TNetColumn::Legend:
            html->Tag("<td>");
            html->WriteNodLink(node, 0, 0, 0, "", node->GetCaption(), "");
            html->Tag("</td>");
            break;
        default:
            html->WriteTextCell(CellText(node, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}
