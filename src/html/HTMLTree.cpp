/*
 * Holds a page's tree control as linked items, fills it from nodes or classes, writes it out as
 * one script call, and carries out drops made on such a tree. Items come from pools owned by the
 * tree and are chained by raw parent, sibling and child pointers, so they live as long as the
 * tree. The filling and sorting methods change these chains. Render then has BuildData flatten
 * them into one text of tab-separated records, which goes into an on-load script line, so filling
 * and sorting must be done before rendering. The drop functions at the end use no tree item: they
 * split a "source^target" text and move nodes directly.
 */
#include "html/HTMLTree.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::string Hex(std::uint32_t value, int digits)
{
    // The digit count is a minimum here: a larger value prints in full, where PutHex would keep
    // only its last digits. Eight digits are the most a 32-bit value needs, so the buffer suffices
    // for widths up to 15.
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The value's last `digits` hexadecimal digits (upper case) written at `at`, which holds room for them.
void PutHex(char* at, std::uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 15];
}
void AppendHex(std::string& out, std::uint32_t value, int digits)
{
    // The zeros make the room that PutHex requires. They are appended first because growing the
    // string may move its data.
    out.append(static_cast<std::size_t>(digits), '0');
    PutHex(out.data() + out.size() - digits, value, digits);
}

std::string Cut(std::string_view text, std::size_t width) { return std::string(text.substr(0, width)); }

// A text placed between the double quotes of the script call. Quotes, the backslash, the slash and the
// angle brackets (which could close or confuse the script element) get a backslash; control characters, the tab above
// all (it separates the fields of a record), become blanks. `scriptLength` receives the number of characters the script
// sees.
void ScriptQuotedAppend(std::string& out, std::string_view text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            out += ' ';
        } else {
            if (c == '"' || c == '\'' || c == '\\' || c == '/' || c == '<' || c == '>') out += '\\';
            out += c;
        }
    }
}
std::string ScriptQuoted(std::string_view text, std::size_t& scriptLength)
{
    std::string out;
    out.reserve(text.size() + 8);
    ScriptQuotedAppend(out, text);
    // Each source byte gives exactly one script character, either itself, the character behind a
    // backslash, or a blank, so the source size is the length the script sees.
    scriptLength = text.size();
    return out;
}

// Blanks (and tabs) trimmed at both ends and each inner run reduced to one blank.
std::string SquashBlanks(std::string_view text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written before the next visible character, so leading
            // and trailing runs vanish: "  a \t b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Folds only a to z, independent of any locale. The unsigned result makes bytes from 128 up
// compare above ASCII instead of as negative numbers.
unsigned char UpperAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

} // namespace

// ---------------------------------------------------------------------------------------------------
// Items

THTMLTree::THTMLTree(TNod* node, std::string_view targetFrame, bool dragDrop, bool autoSend, std::string_view name)
    : THTMLControl(node)
    , m_name(Cut(name, 255))
    , m_autoSend(autoSend)
    , m_targetFrame(Cut(targetFrame, 255))
    , m_dragDrop(dragDrop)
{ }

THTMLTree::~THTMLTree()
{
    // Pools chain through unique_ptr: unchain them one by one so that a long chain never recurses deeply.
    while (m_pools != nullptr) m_pools = std::move(m_pools->next);
}

std::size_t THTMLTree::PoolCount() const
{
    std::size_t count = 0;
    for (const THTMLTreeItemLst* pool = m_pools.get(); pool != nullptr; pool = pool->next.get()) ++count;
    return count;
}

// Hands out an item from the free list, making a new pool when the list is empty, and gives null
// once kMaxItems have been made. The made count also includes items that a caller never links,
// unlike m_itemCount.
THTMLTreeItem* THTMLTree::NewItem()
{
    if (m_madeCount >= kMaxItems) return nullptr;
    if (m_freeItems == nullptr) {
        auto pool = std::make_unique<THTMLTreeItemLst>();
        // Chaining from the last element down leaves the first element at the head, so items are
        // handed out in array order.
        for (std::size_t i = THTMLTreeItemLst::kItems; i-- > 0;) {
            pool->items[i].next = m_freeItems;
            m_freeItems = &pool->items[i];
        }
        pool->next = std::move(m_pools);
        m_pools = std::move(pool);
    }
    THTMLTreeItem* item = m_freeItems;
    // The free list uses the item's own next pointer, so it has to be read before the item is
    // reset to its defaults.
    m_freeItems = item->next;
    *item = THTMLTreeItem {};
    ++m_madeCount;
    return item;
}

// Makes an item that belongs to no chain yet; the caller links it as a child or a root. Texts are
// cut to their limits here, and null means that the tree is full.
THTMLTreeItem* THTMLTree::MakeItem(
    std::string_view caption, std::string_view url, std::uint8_t style, std::string_view value, std::int32_t icon)
{
    THTMLTreeItem* item = NewItem();
    if (item == nullptr) return nullptr;
    item->caption = Cut(caption, kCaptionMax);
    item->url = Cut(url, 255);
    item->style = style;
    item->value = Cut(value, kValueMax);
    item->icon = icon;
    return item;
}

// Appends the item as the parent's last child. The item must not be in a chain already, because
// its former neighbours and parent would keep pointing at it.
void THTMLTree::LinkChild(THTMLTreeItem* parent, THTMLTreeItem* item)
{
    if (parent == nullptr || item == nullptr) return;
    item->parent = parent;
    item->next = nullptr;
    item->previous = parent->lastChild;
    if (parent->lastChild != nullptr)
        parent->lastChild->next = item;
    else
        parent->firstChild = item;
    parent->lastChild = item;
    ++m_itemCount;
}

THTMLTreeItem* THTMLTree::AddItem(THTMLTreeItem* parent, std::string_view caption, std::string_view value,
    std::string_view url, std::int32_t icon, std::uint8_t style, bool selected, bool open)
{
    // Without a parent the item goes to the end of the root chain, which is kept by m_firstRoot
    // and m_lastRoot in the way a parent keeps its children.
    THTMLTreeItem* item = MakeItem(caption, url, style, value, icon);
    if (item == nullptr) return nullptr;
    item->selected = selected;
    item->open = open;
    if (parent != nullptr) {
        LinkChild(parent, item);
        return item;
    }
    item->previous = m_lastRoot;
    if (m_lastRoot != nullptr)
        m_lastRoot->next = item;
    else
        m_firstRoot = item;
    m_lastRoot = item;
    ++m_itemCount;
    return item;
}

std::int32_t THTMLTree::ItemIcon(const TNod* node) { return node != nullptr ? node->GetIcon() : 0; }

// ---------------------------------------------------------------------------------------------------
// Filling from nodes

bool THTMLTree::Matches(const TNod& node, const TNodClass* classA, const TNodClass* classB) const
{
    // A null class matches nothing, so with both classes null AddNodTree adds no item at all.
    return (classA != nullptr && node.IsOfClass(*classA)) || (classB != nullptr && node.IsOfClass(*classB));
}

bool THTMLTree::SubtreeMatches(const TNod& node, const TNodClass* classA, const TNodClass* classB) const
{
    for (const TNod* n = TNod::NextInTree(&node, &node, false); n != nullptr; n = TNod::NextInTree(n, &node, false))
        if (Matches(*n, classA, classB)) return true;
    return false;
}

void THTMLTree::AddNodTree(THTMLTreeItem* parent, TNod* node, TAfterAdd afterAdd, TFilter filter, const TNod* current,
    bool fromChildren, const TNodClass* classA, const TNodClass* classB)
{
    // The callbacks are kept in members so that the recursion need not pass them along, and are
    // cleared afterwards so that nothing they captured stays alive. A callback must not call
    // AddNodTree on the same tree, since that would replace and then clear the callbacks still in
    // use.
    m_afterAdd = std::move(afterAdd);
    m_filter = std::move(filter);
    // Without fromChildren the start is the node itself, and the walk then goes on through its
    // following siblings too.
    TNod* first = node == nullptr ? nullptr : fromChildren ? node->FirstChild() : node;
    if (first != nullptr) AddMatchingNods(parent, first, current, classA, classB);
    m_afterAdd = nullptr;
    m_filter = nullptr;
}

void THTMLTree::AddMatchingNods(
    THTMLTreeItem* parent, TNod* first, const TNod* current, const TNodClass* classA, const TNodClass* classB)
{
    for (TNod* node = first; node != nullptr; node = node->NextSibling()) {
        // A node that does not match is still shown when something below it does, so that the
        // match can be reached. It then appears in italics and with an empty value, which marks it
        // as no valid choice.
        const bool matches = Matches(*node, classA, classB);
        if (!matches && !SubtreeMatches(*node, classA, classB)) continue;
        // A node refused by the filter is left out with its whole subtree, since the recursion
        // below is never reached for it.
        if (m_filter && !m_filter(*node)) continue;
        THTMLTreeItem* item = AddItem(parent, node->GetCaption(), matches ? node->GetRootPath() : std::string(),
            WebNodUrl(node, 0), ItemIcon(node), matches ? 0 : THTMLTreeStyle::Italic, node == current, false);
        if (item == nullptr) return; // the tree is full: what is shown stays consistent
        if (node->FirstChild() != nullptr) AddMatchingNods(item, node->FirstChild(), current, classA, classB);
        // Called after the children were added, so the callback sees the item with its subtree in
        // place.
        if (m_afterAdd) m_afterAdd(*node, *item);
    }
}

// Builds the item and, depth first, the items below it. A non-root comes back unlinked for the
// caller to link, or as null when neither it nor anything below it matches. A root is linked here
// whether it matches or not and the result is null, so null does not mean failure for a root.
THTMLTreeItem* THTMLTree::AddFilteredNod(bool asRoot, TNod* node, const TNodFilter& filter)
{
    if (node == nullptr) return nullptr;
    const std::uint8_t kind = node->Class().Info().kind;
    // Each criterion that is unset lets every node pass. Kinds are bits: a mask of 6 accepts kinds
    // 1 and 2. The test for 32 comes before the shift because shifting a 32-bit value that far is
    // undefined.
    const bool matches = (filter.cls == nullptr || node->IsOfClass(*filter.cls))
        && (!filter.enabledOnly || node->HasAttrib(kAttrEnabled))
        && (filter.kinds == 0 || (kind < 32 && (filter.kinds & (1u << kind)) != 0));
    // The path is cut before the URL is made from it, so that the item's value and its URL name
    // the same text.
    const std::string value = matches ? Cut(node->GetRootPath(), kValueMax) : std::string();
    const std::uint8_t style = matches ? 0
        : asRoot                       ? THTMLTreeStyle::Italic
                                       : THTMLTreeStyle::Italic | THTMLTreeStyle::Grey;
    THTMLTreeItem* item = MakeItem(node->GetCaption(), WebPathUrl(value), style, value, ItemIcon(node));
    if (item == nullptr) return nullptr;
    bool childTaken = false;
    for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (THTMLTreeItem* childItem = AddFilteredNod(false, child, filter)) {
            LinkChild(item, childItem);
            childTaken = true;
        }
    }
    if (asRoot) {
        item->previous = m_lastRoot;
        if (m_lastRoot != nullptr)
            m_lastRoot->next = item;
        else
            m_firstRoot = item;
        m_lastRoot = item;
        ++m_itemCount;
        return nullptr;
    }
    return matches || childTaken ? item : nullptr;
}

void THTMLTree::AddFilteredNodUnder(THTMLTreeItem* parent, TNod* node, const TNodFilter& filter)
{
    // As a root the node is shown even if nothing matches; under a parent it is linked only when
    // it or something below it matches.
    if (parent == nullptr) {
        (void)AddFilteredNod(true, node, filter);
        return;
    }
    if (THTMLTreeItem* item = AddFilteredNod(false, node, filter)) LinkChild(parent, item);
}

void THTMLTree::AddClassTree(
    THTMLTreeItem* parent, TNod* folder, const TNod* current, const TNodClass& childClass, const TNodClass& itemClass)
{
    if (folder == nullptr) return;
    for (TNod* node = TNod::NextInTree(folder, folder, false); node != nullptr;
         node = TNod::NextInTree(node, folder, false)) {
        // Matching nodes are listed flat under the parent, however deep they lie in the folder.
        // Only their direct children of the child class form a second level.
        if (!node->IsOfClass(itemClass)) continue;
        THTMLTreeItem* item = AddItem(parent, node->GetCaption(), node->GetRootPath(), WebNodUrl(node, 0),
            ItemIcon(node), 0, node == current, false);
        if (item == nullptr) return;
        for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->IsOfClass(childClass))
                (void)AddItem(item, child->GetCaption(), child->GetRootPath(), WebNodUrl(child, 0), ItemIcon(child), 0,
                    child == current, false);
    }
}

void THTMLTree::AddClassList(THTMLTreeItem* parent, const TNodClassRegistry& registry, const TNodClass& cls)
{
    // The value of each item is the class code in decimal instead of a node path, and the URL
    // stays empty.
    for (std::int32_t code = 1; code <= 1024; ++code) {
        if (!registry.IsRegistered(code)) continue;
        const TNodClass& each = registry.NodClassFromCode(code);
        // A further code of a class (a read-only alias) would list the class twice.
        if (each.Code() != code || !each.InheritsFrom(cls) || each.Info().builtIn) continue;
        if (AddItem(parent, TNod::ClassCaption(each), std::to_string(code), "", each.Info().icon, 0, false, false)
            == nullptr)
            return;
    }
}

// Sorts one chain by relinking its items, so pointers to items held elsewhere stay valid. With
// recursive set, the chains below are sorted in the same way.
void THTMLTree::SortItems(THTMLTreeItem* parent, bool recursive)
{
    std::vector<THTMLTreeItem*> items;
    for (THTMLTreeItem* item = parent != nullptr ? parent->firstChild : m_firstRoot; item != nullptr; item = item->next)
        items.push_back(item);
    // Captions that differ only in ASCII case compare equal and keep their former order. An
    // accented letter such as byte 0xE9 comes after "Z", which is 0x5A.
    std::stable_sort(items.begin(), items.end(), [](const THTMLTreeItem* a, const THTMLTreeItem* b) {
        return std::lexicographical_compare(a->caption.begin(), a->caption.end(), b->caption.begin(), b->caption.end(),
            [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
    });
    THTMLTreeItem* previous = nullptr;
    for (THTMLTreeItem* item : items) {
        item->previous = previous;
        // Clearing the old link ends the chain at the last item; a stale one could lead back into
        // the chain and make it endless.
        item->next = nullptr;
        if (previous != nullptr) previous->next = item;
        previous = item;
    }
    // After the loop, previous is the last item, or null for an empty chain, so both ends can be
    // set from here.
    THTMLTreeItem* first = items.empty() ? nullptr : items.front();
    if (parent != nullptr) {
        parent->firstChild = first;
        parent->lastChild = previous;
    } else {
        m_firstRoot = first;
        m_lastRoot = previous;
    }
    if (recursive)
        for (THTMLTreeItem* item : items)
            if (item->firstChild != nullptr) SortItems(item, true);
}

// ---------------------------------------------------------------------------------------------------
// Output

THTMLTree::TData THTMLTree::BuildData() const
{
    // A record is six hex digits for the next sibling's position, four for the record's length,
    // the flags open, has children and selected, eight digits of icon and one of style. Then
    // follow caption, URL and value, each after a tab. Children come directly after their parent's
    // record, before its next sibling.
    TData data;
    data.text.reserve(128 * std::max<std::size_t>(m_itemCount, 1));
    // Positions as the script sees them: the text without the backslashes that quoting added.
    std::size_t scriptSize = 0;
    // Positions are six hexadecimal digits: a longer text is cut at the end of a sibling chain.
    constexpr std::size_t kMaxScriptSize = 0xF00000;
    // The caret is part of the prefix, so it counts in the lengths below: prefix "P" and value
    // ":a" give "P^:a".
    const std::string prefix = m_dragPrefix.empty() ? std::string() : m_dragPrefix + "^";

    // Writes a chain of siblings and their subtrees; true when one of them is selected or holds a selected item.
    auto writeChain = [&](auto& self, const THTMLTreeItem* first, int level) -> bool {
        // Roots are level 1, so the depth is that of the deepest chain reached and stays 0 for an
        // empty tree.
        data.depth = std::max(data.depth, level);
        bool holdsSelected = false;
        std::size_t previousRecord = std::string::npos;
        for (const THTMLTreeItem* item = first; item != nullptr && scriptSize < kMaxScriptSize; item = item->next) {
            // A sibling's position is known only once the whole subtree before it is written, so
            // it is patched in afterwards. With a first record of 28 characters and one child of
            // 30, the sibling starts at 58 and "00003A" is entered. The place to patch is a byte
            // offset in the built text, which backslashes can make larger than the script's
            // position.
            if (previousRecord != std::string::npos)
                PutHex(data.text.data() + previousRecord, static_cast<std::uint32_t>(scriptSize), 6);
            const std::size_t record = data.text.size();
            // The script counts each character once, before the backslashes quoting adds.
            const std::string caption = HTMLEscapeText(SquashBlanks(item->caption));
            const std::size_t valueLength = prefix.size() + item->value.size();
            const std::string url = HTMLSafeUrl(item->url);
            // The 23 are 6 + 4 + 3 + 8 + 1 digits and flags plus the first tab; the two ones are
            // the other tabs. Caption "A", an empty URL and value ":x" give 23 + 1 + 1 + 0 + 1 + 2
            // = 28, written as "001C".
            const std::size_t length = 23 + caption.size() + 1 + url.size() + 1 + valueLength;
            // Stays zero for the last sibling. It cannot be mistaken for a position, because
            // position 0 belongs to the first root.
            data.text += "000000";
            // Capped because four digits would otherwise keep only the low part: 0x10005 would
            // read as 0005.
            AppendHex(data.text, static_cast<std::uint32_t>(std::min<std::size_t>(length, 0xFFFF)), 4);
            data.text += item->open ? '1' : '0';
            data.text += item->firstChild != nullptr ? '1' : '0';
            data.text += item->selected ? '1' : '0';
            // The cast keeps the bit pattern of a negative icon number, so -1 is written as
            // FFFFFFFF.
            AppendHex(data.text, static_cast<std::uint32_t>(item->icon), 8);
            AppendHex(data.text, item->style & 0x0F, 1);
            data.text += '\t';
            ScriptQuotedAppend(data.text, caption);
            data.text += '\t';
            // The URL needs no backslashes: HTMLSafeUrl has percent-coded its quotes, backslashes
            // and control bytes, tabs included. Its size therefore counts unchanged in the length.
            data.text += url;
            data.text += '\t';
            ScriptQuotedAppend(data.text, prefix);
            ScriptQuotedAppend(data.text, item->value);
            // Advanced before the children are written, because the first child starts at exactly
            // this position.
            scriptSize += length;
            if (item->selected) {
                data.openedPath = std::to_string(record);
                holdsSelected = true;
            }
            if (item->firstChild != nullptr && self(self, item->firstChild, level + 1)) {
                // Each ancestor adds itself while the recursion returns, so the path runs from the
                // selected item outward to its root.
                data.openedPath += "|" + std::to_string(record);
                holdsSelected = true;
            }
            previousRecord = record;
        }
        return holdsSelected;
    };
    // The lambda is passed to itself because it has no name of its own inside its body.
    if (m_firstRoot != nullptr) (void)writeChain(writeChain, m_firstRoot, 1);
    return data;
}

// Writes the function that Render names in the tree call. It climbs from the clicked element to
// the enclosing table cell and places the menu beside it. Its second argument decides between the
// root menu, when true, and the item menu.
void THTMLTree::WriteContextMenuScript(THTMLBuffer& builder) const
{
    // The tree's name becomes part of a script identifier here, so it may hold only characters
    // that are allowed in one.
    const std::string function = "WContextMenu" + m_name;
    builder.AddScript("function " + function + "(){\r");
    builder.AddScriptLine("var args=" + function + ".arguments;");
    builder.AddScriptLine("var MyO=event.srcElement;while(MyO.tagName!=\"TD\") MyO=MyO.parentNode;");
    // Each branch is written only when its menu is set; a click without a matching menu runs
    // through the function without returning false.
    if (!m_itemContextMenu.empty())
        builder.AddScriptLine("if(!args[1]){WDivInfo(_GetPosRef(MyO),_GetPosX(MyO)+32,_GetPosY(MyO)+16,"
            + m_itemContextMenu + ");return false;}");
    if (!m_rootContextMenu.empty())
        builder.AddScriptLine("if(args[1]){WDivInfo(_GetPosRef(MyO),_GetPosX(MyO)+32,_GetPosY(MyO)+16,"
            + m_rootContextMenu + ");return false;}");
    builder.AddScriptLine("}");
}

void THTMLTree::Render()
{
    // A tree made outside a page (to be read, not shown) has no page to render on.
    THTMLBuffer* builder = Builder();
    if (builder == nullptr) return;
    builder->UseScriptLibs(THTMLLib::Utilities | THTMLLib::TreeControl);
    if (!m_name.empty()) builder->Tag("<input type=hidden").Attr("name", m_name).Tag(" value=\"\">");

    const TData data = BuildData();
    const bool contextMenu = !m_itemContextMenu.empty() || !m_rootContextMenu.empty();
    std::size_t unused = 0;
    const std::string name = ScriptQuoted(m_name, unused);
    std::string call;
    call.reserve(data.text.size() + data.openedPath.size() + 512);
    call += "WTreeExecute(\"";
    // Already quoted by BuildData. Quoting it again would double the backslashes and spoil the
    // lengths and positions in the records.
    call += data.text;
    call += "\"," + std::to_string(data.depth) + ",\"" + name + "\",";
    call += std::to_string(kOpenFolderImage) + "," + std::to_string(kClosedFolderImage) + ","
        + std::to_string(kNoFolderImage) + ",\"" + name + "\",\"" + ScriptQuoted(m_targetFrame, unused) + "\","
        + std::to_string(m_imageWidth) + "," + Bool(m_autoSend) + "," + Bool(m_dragDrop) + ","
        + std::to_string(kTransparentImage) + ",\"" + ScriptQuoted(m_sameAs, unused) + "\",";
    // Function names are passed without quotes, so the script receives the function itself, or
    // null when there is none.
    call += contextMenu ? "WContextMenu" + m_name : std::string("null");
    call += std::string(",") + Bool(!m_rootContextMenu.empty()) + ",";
    call += m_doubleClickScript.empty() ? std::string("null") : "WDoubleClickEvent" + m_name;
    call += ",\"" + data.openedPath + "\",\"#" + Hex(m_selectColour, 6) + "\");";
    builder->AddOnLoadScriptLine(call);
    // Written as it stands; it has to define the function WDoubleClickEvent followed by the tree's
    // name, which the call above refers to.
    if (!m_doubleClickScript.empty()) builder->AddScriptLine(m_doubleClickScript);
    if (contextMenu) WriteContextMenuScript(*builder);
    // The table is written without rows, since the tree's content is only in the on-load call. Its
    // id carries the tree's name, which keeps trees with different names on one page apart.
    builder->Tag("<Table")
        .Attr("id", "Menu" + m_name)
        .Tag(" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"></Table>");
}

// ---------------------------------------------------------------------------------------------------
// Drops

namespace {

struct TDropPaths {
    bool ok = false;
    std::string source;
    std::string target;
};

// Exactly one caret is required: ":A.b^:C" gives source ":A.b" and target ":C", while a text with
// none or two is refused. Either side may still come out empty, so callers that need both must
// test for that.
TDropPaths SplitDrop(std::string_view text)
{
    TDropPaths paths;
    if (std::count(text.begin(), text.end(), '^') != 1) return paths;
    const std::size_t caret = text.find('^');
    paths.source = std::string(text.substr(0, caret));
    paths.target = std::string(text.substr(caret + 1));
    paths.ok = true;
    return paths;
}

} // namespace

// The result tells only whether the text could be split. It is true as well when a node is not
// found, is built in or cannot be moved.
bool TreeDropMove(TNod& root, std::string_view text)
{
    const TDropPaths paths = SplitDrop(text);
    if (!paths.ok) return false;
    TNod* top = root.Root() != nullptr ? static_cast<TNod*>(root.Root()) : &root;
    TNod* source = top->FindPath(paths.source);
    TNod* target = top->FindPath(paths.target);
    if (source != nullptr && target != nullptr && !source->IsBuiltIn()) (void)source->MoveTo(target, false, {});
    return true;
}

// Works on the text alone and looks up no node: ":A.b^:C" gives ":C.b", the target path with the
// last part of the source path added.
std::string TreeDropTargetPath(std::string_view text)
{
    const TDropPaths paths = SplitDrop(text);
    if (!paths.ok) return {};
    const std::size_t dot = paths.source.rfind('.');
    const std::string last = dot == std::string::npos ? paths.source : paths.source.substr(dot + 1);
    return paths.target + "." + last;
}

TTreeDropResult TreeDropMoveChecked(TNod& top, std::string_view text, std::uint8_t userLevel, TNod** moved)
{
    // Cleared first, so that on every result but Moved the caller finds null here.
    if (moved != nullptr) *moved = nullptr;
    const TDropPaths paths = SplitDrop(text);
    // The empty paths have to be ruled out before front() is used below, which is undefined for an
    // empty string.
    if (!paths.ok || paths.source.empty() || paths.target.empty()) return TTreeDropResult::BadText;
    // Root paths only: a relative path would be read from wherever FindPath starts.
    if (paths.source.front() != ':' || paths.target.front() != ':') return TTreeDropResult::BadText;
    // Paths are resolved from the root of the whole tree, while top remains the limit for both
    // ends in the test that follows.
    TNod* root = top.Root() != nullptr ? static_cast<TNod*>(top.Root()) : &top;
    TNod* source = root->FindPath(paths.source);
    TNod* target = root->FindPath(paths.target);
    // Both ends inside the tree that was shown; nothing across trees or out of the page's reach.
    if (source == nullptr || target == nullptr || !source->IsInside(&top) || !target->IsInside(&top)
        || source->Root() != target->Root())
        return TTreeDropResult::NotFound;
    // A node above the user's read level gets the same answer as a missing one, so the result does
    // not reveal that it exists.
    if (userLevel < source->ReadLevel() || userLevel < target->ReadLevel()) return TTreeDropResult::NotFound;
    // Moving a node below itself would cut its subtree off from the rest of the tree.
    if (target->IsInside(source)) return TTreeDropResult::IntoItself;
    // The shown top itself cannot be moved. The missing parent must be excluded here, because the
    // write level of the parent is read next.
    if (source == &top || source->Parent() == nullptr || source->IsBuiltIn() || source->HasAttrib(kAttrByParent))
        return TTreeDropResult::BuiltIn;
    // A move changes the node, the folder it leaves and the folder it enters.
    if (userLevel < source->WriteLevel() || userLevel < source->Parent()->WriteLevel()
        || userLevel < target->WriteLevel())
        return TTreeDropResult::NotAllowed;
    // Comes after the level tests, so a user without write access gets NotAllowed even for a drop
    // that would change nothing.
    if (source->Parent() == target) return TTreeDropResult::SamePlace;
    // A refusal by MoveTo itself is reported as BuiltIn too, so that result does not prove that
    // the node is built in.
    if (!source->MoveTo(target, false, {})) return TTreeDropResult::BuiltIn;
    if (moved != nullptr) *moved = source;
    return TTreeDropResult::Moved;
}
