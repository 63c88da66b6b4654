// The menu of the hardware folder in the browser shell's choice panel: the tree of the networks and their
// connections, whose items open their pages in the main frame.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "store/StoreItems.h"

namespace {

// The frame where the items' pages open, and the tree's name (its hidden input).
constexpr std::string_view kTargetFrame = "WMain";
constexpr std::string_view kTreeName = "WNetTree";

// The picture of an item: the node's icon where the store has that picture, else the default one.
std::int32_t ShownIcon(const TNod& node)
{
    const std::int32_t icon = THTMLTree::ItemIcon(&node);
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

} // namespace

std::string TNodHard::WriteHTMLMenu(THTMLPage& html)
{
    html.Clear();
    const std::uint8_t level = html.UserLevel();
    // A connection named by "ITEM" is marked, and the main frame stays where it is.
    TNod* item = html.ItemNod(&TNodConnexion::StaticClass());
    TNod* current = item != nullptr && item->IsInside(this) ? item : nullptr;
    html.Tag("<div id=\"WNetworkMenu\" style=\"background:#FFFFFF;padding:2px;font-weight:normal;color:#000000;\">");
    auto& tree = html.MakeControl<THTMLTree>(this, kTargetFrame, false, false, kTreeName);
    tree.SetSelectColour(0xE1E1E1);
    const auto afterAdd = [](TNod& node, THTMLTreeItem& added) {
        added.caption = node.GetCaption().substr(0, THTMLTree::kCaptionMax);
        added.icon = ShownIcon(node);
    };
    const auto readable = [level](TNod& node) { return level >= node.ReadLevel() && !node.IsDoomed(); };
    // The IP hub first, then every network of the folder with its connections.
    TNodTCPIP* hub = TcpipContext().hub;
    if (hub != nullptr && hub->Parent() == this && level >= hub->ReadLevel())
        tree.AddItem(
            nullptr, hub->GetCaption(), hub->GetRootPath(), WebNodUrl(hub, 0), ShownIcon(*hub), 0, false, false);
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* network = child->As<TNodNet>();
        if (network == nullptr || !readable(*child)) continue;
        THTMLTreeItem* networkItem = tree.AddItem(nullptr, child->GetCaption(), child->GetRootPath(),
            WebNodUrl(child, 0), ShownIcon(*child), 0, false, current != nullptr && current->IsInside(child));
        tree.AddNodTree(networkItem, child, afterAdd, readable, current, true, &TNodConnexion::StaticClass(), nullptr);
    }
    tree.Render();
    html.Tag("</div>");
    return current != nullptr ? "#" : std::string();
}
