// The tree control: its item pools, filling from nodes and classes, the item text that the served script
// reads, its script call, and the drops that move nodes.

#include "html/HTMLTree.h"

#include "HTMLFixtures.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The item text as the served script reads it: each record decoded from the script-side text (what is
// between the quotes, with the backslashes that quoting added taken away), following the positions and
// lengths of the headers exactly as the script does. A fault in a position or a length shows as a wrong
// or missing item.
struct TReadItem {
    std::string caption, url, value;
    bool open = false, selected = false;
    int icon = 0, style = 0, level = 0;
};

// Takes away the backslash before a character, so a\"b becomes a"b; one at the very end stays. The
// positions and lengths in the record headers count characters of this text, not of the quoted
// one.
std::string ScriptSide(const std::string& quoted)
{
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        out += quoted[i];
    }
    return out;
}

// Reads a chain of siblings from position p and goes down into their children. A record starts
// with 22 characters: next position (6 hex digits), length (4), the flags open, has children and
// selected, icon (8) and style (1). A tab follows, then caption, url and value with tabs between
// them. The items come back through out because the ASSERT macros need a function that returns
// void; a failed one ends just the current call.
void ReadChain(const std::string& d, std::size_t p, int level, std::vector<TReadItem>& out)
{
    // This bound, and the check below that next lies beyond p, keep a wrong position from looping
    // for ever.
    for (int guard = 0; guard < 10000; ++guard) {
        ASSERT_LE(p + 23, d.size()) << "a record position points outside the text";
        const std::size_t next = std::stoul(d.substr(p, 6), nullptr, 16);
        const std::size_t length = std::stoul(d.substr(p + 6, 4), nullptr, 16);
        ASSERT_GE(length, 23u);
        ASSERT_LE(p + length, d.size());
        ASSERT_EQ(d[p + 22], '\t');
        const std::string body = d.substr(p + 23, length - 23);
        TReadItem item;
        const std::size_t tab1 = body.find('\t');
        const std::size_t tab2 = body.find('\t', tab1 + 1);
        // One check covers both tabs: if the first is missing, tab1 + 1 wraps to 0 and the search
        // from there finds nothing either.
        ASSERT_NE(tab2, std::string::npos) << body;
        item.caption = body.substr(0, tab1);
        item.url = body.substr(tab1 + 1, tab2 - tab1 - 1);
        item.value = body.substr(tab2 + 1);
        item.open = d[p + 10] == '1';
        item.selected = d[p + 12] == '1';
        item.icon = static_cast<int>(std::stoul(d.substr(p + 13, 8), nullptr, 16));
        item.style = static_cast<int>(std::stoul(d.substr(p + 21, 1), nullptr, 16));
        item.level = level;
        out.push_back(item);
        // The header has no position for children: the first one begins right behind its parent's
        // record.
        if (d[p + 11] == '1') ReadChain(d, p + length, level + 1, out);
        // Position 0 is the first root, which follows no sibling, so 0 is free to mark the end of
        // a chain.
        if (next == 0) return;
        ASSERT_GT(next, p);
        p = next;
    }
}

std::vector<TReadItem> ReadItems(const THTMLTree::TData& data)
{
    std::vector<TReadItem> items;
    const std::string side = ScriptSide(data.text);
    if (!side.empty()) ReadChain(side, 0, 1, items);
    return items;
}

class THTMLTreeTest : public THTMLPageTest {
protected:
    // Filling the tree and building its text work without a page node, so the first argument is
    // null. Tests that render make their own control with MakeControl.
    THTMLTree tree { nullptr, "WMain", true, false, "T" };
};

} // namespace

TEST_F(THTMLTreeTest, ItemsComeFromPoolsOfAHundredFreedWithTheTree)
{
    EXPECT_EQ(tree.PoolCount(), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_NE(tree.AddItem(nullptr, "i", "", "", 0, 0, false, false), nullptr);
    EXPECT_EQ(tree.PoolCount(), 1u);
    ASSERT_NE(tree.AddItem(nullptr, "101st", "", "", 0, 0, false, false), nullptr);
    EXPECT_EQ(tree.PoolCount(), 2u);
    EXPECT_EQ(tree.ItemCount(), 101u);
    // Unlinked items count against the cap but not as linked items.
    ASSERT_NE(tree.MakeItem("loose", "", 0, "", 0), nullptr);
    EXPECT_EQ(tree.ItemCount(), 101u);
}

TEST_F(THTMLTreeTest, TheNumberOfItemsIsCapped)
{
    // At the cap both AddItem and MakeItem answer null, so code that fills a tree has to check the
    // result. Refused items leave the count as it was.
    for (std::size_t i = 0; i < THTMLTree::kMaxItems; ++i)
        ASSERT_NE(tree.AddItem(nullptr, "i", "", "", 0, 0, false, false), nullptr);
    EXPECT_EQ(tree.AddItem(nullptr, "one too many", "", "", 0, 0, false, false), nullptr);
    EXPECT_EQ(tree.MakeItem("one too many", "", 0, "", 0), nullptr);
    EXPECT_EQ(tree.ItemCount(), THTMLTree::kMaxItems);
}

TEST_F(THTMLTreeTest, AddItemLinksInOrderAndCutsCaptionAndValue)
{
    // The value comes before the address in the arguments, the other way round from the record
    // text. A caption is cut from 70 to 63 characters and a value from 140 to 127.
    THTMLTreeItem* a = tree.AddItem(nullptr, std::string(70, 'c'), std::string(140, 'v'), "/u", 5, 2, true, true);
    THTMLTreeItem* b = tree.AddItem(nullptr, "B", "", "", 0, 0, false, false);
    THTMLTreeItem* a1 = tree.AddItem(a, "A1", "", "", 0, 0, false, false);
    THTMLTreeItem* a2 = tree.AddItem(a, "A2", "", "", 0, 0, false, false);
    ASSERT_TRUE(a && b && a1 && a2);
    EXPECT_EQ(a->caption.size(), 63u);
    EXPECT_EQ(a->value.size(), 127u);
    EXPECT_EQ(tree.FirstRoot(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(a->firstChild, a1);
    EXPECT_EQ(a->lastChild, a2);
    EXPECT_EQ(a1->next, a2);
    EXPECT_EQ(a2->previous, a1);
    EXPECT_EQ(a2->parent, a);
    EXPECT_EQ(tree.ItemCount(), 4u);

    // MakeItem leaves the item outside the tree; it is counted once LinkChild has hung it under a
    // parent.
    THTMLTreeItem* loose = tree.MakeItem("L", "", 0, "", 0);
    tree.LinkChild(nullptr, loose); // nothing without a parent
    EXPECT_EQ(tree.ItemCount(), 4u);
    tree.LinkChild(b, loose);
    EXPECT_EQ(b->firstChild, loose);
    EXPECT_EQ(tree.ItemCount(), 5u);
}

TEST_F(THTMLTreeTest, ItemTextOfARootWithTwoChildren)
{
    THTMLTreeItem* a = tree.AddItem(nullptr, "A", ":A", "", 0, 0, false, false);
    (void)tree.AddItem(a, "B", ":A.B", "", 0, 0, false, false);
    (void)tree.AddItem(a, "C", ":A.C", "", 0x4878, 1, false, false);
    // A's record has 23 + 5 = 28 characters (1C), B's and C's have 23 + 7 = 30 (1E). So B starts
    // at 28 and names 28 + 30 = 58 (3A) as its next, while A and C have no sibling after them and
    // name 0. C's icon stands as 00004878, with its style 1 right behind it.
    const THTMLTree::TData data = tree.BuildData();
    EXPECT_EQ(data.text,
        "000000001C010000000000\tA\t\t:A"
        "00003A001E000000000000\tB\t\t:A.B"
        "000000001E000000048781\tC\t\t:A.C");
    EXPECT_EQ(data.depth, 2);
    EXPECT_EQ(data.openedPath, "");
}

TEST_F(THTMLTreeTest, QuotedValuesShiftScriptPositionsButNotTheOpenedPath)
{
    // The quote in X's value is written with a backslash, so the two ways of counting part here: Y
    // starts at 29 for the script and at 30 in the buffer. Y takes 27 characters, which puts Z at
    // 57 in the buffer and makes the opened path "57|30".
    THTMLTreeItem* x = tree.AddItem(nullptr, "X", "a\"b", "", 0, 0, false, false);
    THTMLTreeItem* y = tree.AddItem(nullptr, "Y", "c", "", 0, 0, false, false);
    (void)tree.AddItem(y, "Z", "d", "", 0, 0, true, false);
    ASSERT_TRUE(x && y);
    const THTMLTree::TData data = tree.BuildData();
    // X's record is 29 characters as the script sees it, 30 as written.
    EXPECT_EQ(data.text.substr(0, 10), "00001D001D");
    EXPECT_EQ(data.text.find("000000001B"), 30u); // Y's record starts at buffer position 30
    // The opened path: the selected item's record, then its ancestors', as written.
    EXPECT_EQ(data.openedPath, std::to_string(data.text.find("\tZ\t") - 22) + "|30");
    const std::vector<TReadItem> items = ReadItems(data);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].value, "a\"b");
    EXPECT_EQ(items[1].caption, "Y");
    EXPECT_EQ(items[2].caption, "Z");
    EXPECT_TRUE(items[2].selected);
    EXPECT_EQ(items[2].level, 2);
}

struct TTextCase {
    std::string caption;
    std::string shown; // the caption as the script receives it (HTML)
    std::string value;
};

class THTMLTreeTextTest : public THTMLTreeTest, public ::testing::WithParamInterface<TTextCase> { };

// Every text of an item reaches the script whole and escaped: the positions stay right whatever it holds.
TEST_P(THTMLTreeTextTest, TextsAreEscapedAndPositionsHold)
{
    const TTextCase& c = GetParam();
    // The child repeats its parent's texts, and "after" is the parent's next sibling. Its position
    // adds up the lengths of both records before it, so a wrong count in either would lose it.
    THTMLTreeItem* first = tree.AddItem(nullptr, c.caption, c.value, "/a b\"c", 0, 0, false, false);
    (void)tree.AddItem(first, c.caption, c.value, "", 0, 0, false, false);
    (void)tree.AddItem(nullptr, "after", "v", "", 0, 0, false, false);
    const THTMLTree::TData data = tree.BuildData();
    // Nothing that could end the literal or the script element, nothing that could start markup.
    for (std::size_t i = 0; i < data.text.size(); ++i) {
        const char ch = data.text[i];
        // A backslash and its partner are passed over together, so the checks below see the
        // characters that stand unescaped. A tab is let through as the field separator.
        if (ch == '\\') {
            ++i;
            continue;
        }
        EXPECT_NE(ch, '"') << data.text;
        EXPECT_NE(ch, '\'') << data.text;
        EXPECT_NE(ch, '<') << data.text;
        EXPECT_NE(static_cast<unsigned char>(ch) < 32 && ch != '\t', true) << data.text;
    }
    const std::vector<TReadItem> items = ReadItems(data);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].caption, c.shown);
    EXPECT_EQ(items[0].url, "/a%20b%22c");
    EXPECT_EQ(items[1].caption, c.shown);
    EXPECT_EQ(items[1].level, 2);
    EXPECT_EQ(items[2].caption, "after");
    EXPECT_EQ(items[2].value, "v");
}

// Blanks at the ends of a caption go, a run inside shrinks to one, and a tab counts as a blank.
// The values bring in quotes, backslashes and a script end tag, which would end the literal or the
// script element if written as they are.
INSTANTIATE_TEST_SUITE_P(Texts, THTMLTreeTextTest,
    ::testing::Values(TTextCase { "a<b", "a&lt;b", ":a<b" }, TTextCase { "x & y", "x&nbsp;&amp;&nbsp;y", ":x & y" },
        TTextCase { "say \"hi\"", "say&nbsp;&quot;hi&quot;", ":say \"hi\"" },
        TTextCase { "l'\xE9t\xE9", "l&#39;\xE9t\xE9", ":l'\xE9t\xE9" }, TTextCase { "a/b", "a/b", ":a/b</script>" },
        TTextCase { "  many   blanks ", "many&nbsp;blanks", ":v" },
        TTextCase { "tab\there", "tab&nbsp;here", ":tab\there" }, TTextCase { "back\\", "back&#92;", ":back\\" },
        TTextCase { "two\\\\", "two&#92;&#92;", ":two\\\\" }, TTextCase { "", "", "" }));

// Every byte in a caption and a value, one item each: the script reads every item back at its place, the value
// as it was (control characters as blanks) and the caption in its HTML form.
TEST_F(THTMLTreeTest, EveryByteRoundTripsThroughTheItemText)
{
    // The letters on both sides keep a blank from being trimmed as an edge of the caption. Byte 0
    // is not part of the test.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string text = std::string("a") + static_cast<char>(byte) + "b";
        (void)tree.AddItem(nullptr, text, ":" + text, "", 0, 0, false, false);
    }
    const std::vector<TReadItem> items = ReadItems(tree.BuildData());
    ASSERT_EQ(items.size(), 255u);
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // Control characters come back as blanks in a value. A tab left in a caption would be read
        // as a field separator.
        const bool control = byte < 32 || byte == 127;
        const std::string value = std::string(":a") + (control ? ' ' : c) + "b";
        EXPECT_EQ(items[static_cast<std::size_t>(byte - 1)].value, value) << byte;
        // Blank and tab end as a non-breaking blank, byte 127 as a plain one. For the other bytes
        // HTMLEscapeText itself gives the expected form.
        const std::string caption = byte == ' ' || byte == '\t' ? "a&nbsp;b"
            : byte == 127                                       ? "a b"
                                                                : HTMLEscapeText(std::string("a") + c + "b");
        EXPECT_EQ(items[static_cast<std::size_t>(byte - 1)].caption, caption) << byte;
    }
}

TEST_F(THTMLTreeTest, RenderWritesTheInputTheTableAndTheScriptCall)
{
    html->Clear();
    THTMLTree& control = html->MakeControl<THTMLTree>(page, "WMain", true, false, "WTreeSel");
    control.SetSelectColour(0xE1E1E1);
    (void)control.AddItem(nullptr, "A", ":A", "/A", 0, 0, true, false);
    // No item goes into the HTML: Render writes the hidden field and an empty table, and hands the
    // records to the WTreeExecute call in the OnLoad section.
    control.Render();
    EXPECT_EQ(Body(),
        "<input type=hidden name=\"WTreeSel\" value=\"\">"
        "<Table id=\"MenuWTreeSel\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"></Table>");
    // The record has 23 + 7 = 30 characters (1E), and the 1 among its flags marks A as selected.
    // The "0" near the end is the opened path, since A starts at position 0; the last argument is
    // the colour set above.
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::OnLoad),
        "WTreeExecute(\"000000001E001000000000\tA\t/A\t:A\",1,\"WTreeSel\",2085719,2085799,2085876,\"WTreeSel\","
        "\"WMain\",0,false,true,19299,\"\",null,false,null,\"0\",\"#E1E1E1\");\r");
    EXPECT_EQ(html->ScriptLibs() & (THTMLLib::Utilities | THTMLLib::TreeControl),
        THTMLLib::Utilities | THTMLLib::TreeControl);
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::Global), "");
}

TEST_F(THTMLTreeTest, ContextMenuAndDoubleClickScripts)
{
    html->Clear();
    // The two flags turn up in the script call in reverse order: false, true here gives
    // "true,false", where true, false in the render test gave "false,true".
    THTMLTree& control = html->MakeControl<THTMLTree>(page, "", false, true, "N");
    control.SetItemContextMenu("'Open=a()'");
    control.SetRootContextMenu("'New=b()'");
    control.SetDoubleClickScript("function WDoubleClickEventN(v){}");
    control.Render();
    const std::string load = html->ScriptSectionText(TScriptSection::OnLoad);
    EXPECT_NE(load.find(",true,false,19299,\"\",WContextMenuN,true,WDoubleClickEventN,\"\",\"#C0C0C0\");"),
        std::string::npos);
    // Both menus share one function, which shows the item menu when args[1] is false and the root
    // menu when it is true. The double-click script goes out before it, unchanged. The menu
    // function's name ends in the control's name, N, which keeps trees with different names on one
    // page apart.
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::Global),
        "function WDoubleClickEventN(v){}\r"
        "function WContextMenuN(){\rvar args=WContextMenuN.arguments;\r"
        "var MyO=event.srcElement;while(MyO.tagName!=\"TD\") MyO=MyO.parentNode;\r"
        "if(!args[1]){WDivInfo(_GetPosRef(MyO),_GetPosX(MyO)+32,_GetPosY(MyO)+16,'Open=a()');return false;}\r"
        "if(args[1]){WDivInfo(_GetPosRef(MyO),_GetPosX(MyO)+32,_GetPosY(MyO)+16,'New=b()');return false;}\r}\r");
}

// ---------------------------------------------------------------------------------------------------
// Filling from nodes

namespace {

class TOtherNod : public TNodMajor {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TOtherNod", &TNodMajor::StaticClass(), ClassInfo(4, 9121, 777, 0),
            &MakeNod<TOtherNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
};

// Its code 922 is below 1024, so in the class list it is the fixed kind of the class that leaves
// it out, and not its code.
class TFixedNod : public TNodMajor {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TFixedNod", &TNodMajor::StaticClass(), ClassInfoFixed(0, 922, 0, 0),
            &MakeNod<TFixedNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
};

// Gives an item as one line: two blanks for every level below the first, caption, value in
// brackets, style, and " *" when selected. It reads through ReadItems, so a wrong position in the
// item text shows here too.
std::vector<std::string> Listing(const THTMLTree& tree)
{
    std::vector<std::string> lines;
    const THTMLTree::TData data = tree.BuildData();
    for (const TReadItem& item : ReadItems(data))
        lines.push_back(std::string(static_cast<std::size_t>(item.level - 1) * 2, ' ') + item.caption + " ["
            + item.value + "] " + std::to_string(item.style) + (item.selected ? " *" : ""));
    return lines;
}

} // namespace

TEST_F(THTMLTreeTest, AddNodTreeTakesMatchesAndTheFoldersAboveThem)
{
    // :P holds an empty folder, a folder that holds a match deep down, and a match.
    TNod* empty = TNod::Create(TNodFolder::StaticClass(), "Empty", *page);
    TNod* outer = TNod::Create(TNodFolder::StaticClass(), "Outer", *page);
    TNod* inner = TNod::Create(TNodFolder::StaticClass(), "Inner", *outer);
    TNod* deep = TNod::Create(TOtherNod::StaticClass(), "Deep", *inner);
    (void)TNod::Create(TOtherNod::StaticClass(), "Top", *page);
    ASSERT_TRUE(empty && deep);
    std::vector<std::string> added;
    // Starts with the children of page and looks for TOtherNod. Outer and Inner come in as the way
    // to Deep, with style 1 and no value, while a match has style 0 and its path as value. Empty
    // leads to no match and is left out.
    tree.AddNodTree(
        nullptr, page, [&](TNod& node, THTMLTreeItem&) { added.push_back(node.GetName()); }, nullptr, deep, true,
        &TOtherNod::StaticClass(), nullptr);
    // The caption of a node is its path by default.
    EXPECT_EQ(Listing(tree),
        (std::vector<std::string> { ":P.Outer [] 1", "  :P.Outer.Inner [] 1",
            "    :P.Outer.Inner.Deep [:P.Outer.Inner.Deep] 0 *", ":P.Top [:P.Top] 0" }));
    // Children first, then the node itself.
    EXPECT_EQ(added, (std::vector<std::string> { "Deep", "Inner", "Outer", "Top" }));
}

TEST_F(THTMLTreeTest, AFilterLeavesOutANodeWithItsSubtree)
{
    TNod* hidden = TNod::Create(TNodFolder::StaticClass(), "Hidden", *page);
    (void)TNod::Create(TOtherNod::StaticClass(), "Under", *hidden);
    (void)TNod::Create(TOtherNod::StaticClass(), "Shown", *page);
    // Under would pass the filter itself, but it is not reached once Hidden is refused.
    tree.AddNodTree(
        nullptr, page, nullptr, [](TNod& node) { return node.GetName() != "Hidden"; }, nullptr, true,
        &TNodMajor::StaticClass(), &TOtherNod::StaticClass());
    EXPECT_EQ(Listing(tree), (std::vector<std::string> { ":P.Shown [:P.Shown] 0" }));
    // Without a filter, starting at the node itself: the node, its subtree and the siblings after it.
    tree.AddNodTree(nullptr, hidden, nullptr, nullptr, nullptr, false, &TNodMajor::StaticClass(), nullptr);
    // The second call adds to what the first one left in the tree, so Shown appears twice.
    EXPECT_EQ(Listing(tree),
        (std::vector<std::string> { ":P.Shown [:P.Shown] 0", ":P.Hidden [:P.Hidden] 0",
            "  :P.Hidden.Under [:P.Hidden.Under] 0", ":P.Shown [:P.Shown] 0" }));
}

TEST_F(THTMLTreeTest, AddFilteredNodStylesAndPrunes)
{
    TNod* a = TNod::Create(TNodFolder::StaticClass(), "A", *page);
    TNod* off = TNod::Create(TOtherNod::StaticClass(), "Off", *a);
    TNod* on = TNod::Create(TOtherNod::StaticClass(), "On", *a);
    TNod* b = TNod::Create(TNodFolder::StaticClass(), "B", *page); // holds nothing that matches
    (void)TNod::Create(TNodFolder::StaticClass(), "Plain", *b);
    // Off has the right class but is disabled, so enabledOnly is what leaves it out: a node has to
    // meet both conditions.
    off->SetAttrib(off->Attrib() & ~kAttrEnabled);
    on->SetAttrib(on->Attrib() | kAttrEnabled);
    THTMLTree::TNodFilter filter;
    filter.enabledOnly = true;
    filter.cls = &TOtherNod::StaticClass();
    tree.AddFilteredNodUnder(nullptr, page, filter);
    // P and A do not match themselves and stay as the way to On, with empty values. Unlike
    // AddNodTree above, the starting node gets an item of its own.
    EXPECT_EQ(Listing(tree), (std::vector<std::string> { ":P [] 1", "  :P.A [] 5", "    :P.A.On [:P.A.On] 0" }));
    // Kinds: TOtherNod's kind is 4.
    THTMLTree byKind { nullptr, "", false, false, "K" };
    // Clears enabledOnly and the class as well, so Off is listed this time.
    filter = {};
    // The kinds are a set of bits with the kind as the bit number: kind 4 is 1 << 4 = 16.
    filter.kinds = 1u << 4;
    THTMLTreeItem* top = byKind.AddItem(nullptr, "top", "", "", 0, 0, false, false);
    byKind.AddFilteredNodUnder(top, a, filter);
    EXPECT_EQ(Listing(byKind),
        (std::vector<std::string> {
            "top [] 0", "  :P.A [] 5", "    :P.A.Off [:P.A.Off] 0", "    :P.A.On [:P.A.On] 0" }));
}

TEST_F(THTMLTreeTest, AddClassTreeListsItemsWithTheirChildrenOfAClass)
{
    TNod* f = TNod::Create(TNodFolder::StaticClass(), "F", *page);
    TNod* x = TNod::Create(TOtherNod::StaticClass(), "X", *f);
    (void)TNod::Create(TNodFolder::StaticClass(), "XF", *x);
    (void)TNod::Create(TOtherNod::StaticClass(), "XO", *x);
    // The first class is that of the children, the second that of the items. Items are found at
    // any depth but listed side by side: XO lies under X in the tree and still stands beside it,
    // while XF hangs under X as its folder child. F is no item and does not show.
    tree.AddClassTree(nullptr, page, x, TNodFolder::StaticClass(), TOtherNod::StaticClass());
    EXPECT_EQ(Listing(tree),
        (std::vector<std::string> { ":P.F.X [:P.F.X] 0 *", "  :P.F.X.XF [:P.F.X.XF] 0", ":P.F.X.XO [:P.F.X.XO] 0" }));
}

TEST_F(THTMLTreeTest, AddClassListSkipsBuiltInClassesAndAliases)
{
    TNodClassRegistry registry;
    registry.Register(TNodFolder::StaticClass());
    registry.Register(TOtherNod::StaticClass()); // code 9121: beyond 1024, never listed
    registry.Register(TFixedNod::StaticClass());
    // A second code for a class that is there already; if aliases were taken, the folder would be
    // listed twice.
    registry.RegisterAlias(700, TNodFolder::StaticClass());
    tree.AddClassList(nullptr, registry, TNodMajor::StaticClass());
    const std::vector<TReadItem> items = ReadItems(tree.BuildData());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value, std::to_string(TNodFolder::StaticClass().Code()));
    EXPECT_EQ(items[0].url, "");
}

TEST_F(THTMLTreeTest, SortItemsIgnoresAsciiCaseAndSortsLevelsWhenRecursive)
{
    THTMLTreeItem* b = tree.AddItem(nullptr, "beta", "", "", 0, 0, false, false);
    (void)tree.AddItem(nullptr, "Alpha", "", "", 0, 0, false, false);
    (void)tree.AddItem(nullptr, "alpha2", "", "", 0, 0, false, false);
    (void)tree.AddItem(b, "z", "", "", 0, 0, false, false);
    (void)tree.AddItem(b, "Y", "", "", 0, 0, false, false);
    // Without recursion the roots alone are sorted: beta moves and takes its children along, with
    // z still before Y.
    tree.SortItems(nullptr, false);
    EXPECT_EQ(
        Listing(tree), (std::vector<std::string> { "Alpha [] 0", "alpha2 [] 0", "beta [] 0", "  z [] 0", "  Y [] 0" }));
    tree.SortItems(nullptr, true);
    EXPECT_EQ(
        Listing(tree), (std::vector<std::string> { "Alpha [] 0", "alpha2 [] 0", "beta [] 0", "  Y [] 0", "  z [] 0" }));
    // The links at the end of the chain have to follow the new order too: lastChild names the item
    // that is now last, and its next is null.
    THTMLTreeItem* last = tree.FirstRoot()->next->next;
    EXPECT_EQ(last->lastChild->caption, "z");
    EXPECT_EQ(last->lastChild->next, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Drops

TEST_F(THTMLTreeTest, TreeDropTextsAndTheUncheckedMove)
{
    TNod* a = TNod::Create(TNodFolder::StaticClass(), "A", *root);
    TNod* b = TNod::Create(TNodFolder::StaticClass(), "B", *root);
    TNod* fixed = TNod::Create(TFixedNod::StaticClass(), "Fixed", *root);
    // The target is the destination's path with the last name of the source added: ":RESS.C" and
    // "B".
    EXPECT_EQ(TreeDropTargetPath(":RESS.A.B^:RESS.C"), ":RESS.C.B");
    EXPECT_EQ(TreeDropTargetPath("a^b^c"), "");
    EXPECT_FALSE(TreeDropMove(*root, "a^b^c"));
    EXPECT_FALSE(TreeDropMove(*root, ":A"));
    // True means that the text had the form of a drop, not that the node moved: Fixed stays under
    // the root. TreeDropMoveChecked is the one that tells the outcome.
    EXPECT_TRUE(TreeDropMove(*root, ":Fixed^:A"));
    EXPECT_EQ(fixed->Parent(), root.get());
    EXPECT_TRUE(TreeDropMove(*a, ":B^:A")); // paths are read from the root
    EXPECT_EQ(b->Parent(), a);
    EXPECT_TRUE(TreeDropMove(*root, ":A^:A.B")); // into its own subtree: the tree refuses
    EXPECT_EQ(a->Parent(), root.get());
}

namespace {

struct TDropCase {
    const char* text;
    std::uint8_t level;
    TTreeDropResult result;
    const char* sourceAfter; // the root path of the node the text names first, after the drop ("" to skip)
};

class THTMLTreeDropTest : public THTMLTreeTest, public ::testing::WithParamInterface<TDropCase> {
protected:
    void SetUp() override
    {
        THTMLTreeTest::SetUp();
        // :P is the tree shown; :Out lies beside it.
        f1 = Add(*page, "F1");
        (void)Add(*f1, "F1a");
        (void)Add(*page, "F2");
        // These attributes make the node built in for a drop, although its class is an ordinary
        // one.
        Add(*page, "Fixed")->SetAttrib(kAttrDefault | kAttrByParent);
        Add(*page, "Guarded")->writeLevel = 3;
        Add(*page, "Hidden")->readLevel = 3;
        (void)Add(*root, "Out");
        // A second tree with a root of its own: ":Z" is a path there and must not be found from
        // page.
        other = TNodRoot::Create(false);
        (void)TNod::Create(TNodFolder::StaticClass(), "Z", *other);
    }
    void TearDown() override
    {
        other.reset();
        THTMLTreeTest::TearDown();
    }
    TPageNod* f1 = nullptr;
    TNodRootOwner other;
};

} // namespace

TEST_P(THTMLTreeDropTest, ChecksRightsShapeAndPlace)
{
    const TDropCase& c = GetParam();
    const std::string text = c.text;
    const std::string sourcePath = text.substr(0, text.find('^'));
    // The node is looked up before the drop because a move changes its path: ":P.F2" leads nowhere
    // once the node is ":P.F1.F2".
    TNod* source = sourcePath.empty() || sourcePath.front() != ':' ? nullptr : root->FindPath(sourcePath);
    // Not null, and not used as an address: it shows that a refused drop sets moved to null
    // instead of leaving it untouched.
    TNod* moved = reinterpret_cast<TNod*>(1);
    EXPECT_EQ(TreeDropMoveChecked(*page, c.text, c.level, &moved), c.result) << c.text;
    EXPECT_EQ(moved, c.result == TTreeDropResult::Moved ? source : nullptr);
    if (*c.sourceAfter != 0) {
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetRootPath(), c.sourceAfter);
    }
}

// Guarded can be seen, so at level 2 the answer is NotAllowed and at level 3 the move is made.
// Hidden gives NotFound, as Missing does, so the answer does not tell the user that the node
// exists. Nodes outside :P are NotFound even at level 4, and a drop on the present parent is
// SamePlace, not a move.
INSTANTIATE_TEST_SUITE_P(Drops, THTMLTreeDropTest,
    ::testing::Values(TDropCase { ":P.F2^:P.F1", 1, TTreeDropResult::Moved, ":P.F1.F2" },
        TDropCase { ":P.F1.F1a^:P", 1, TTreeDropResult::Moved, ":P.F1a" },
        TDropCase { ":P.F1^:P.F1", 4, TTreeDropResult::IntoItself, ":P.F1" },
        TDropCase { ":P.F1^:P.F1.F1a", 4, TTreeDropResult::IntoItself, ":P.F1" },
        TDropCase { ":P^:P.F2", 4, TTreeDropResult::IntoItself, ":P" },
        TDropCase { ":P.Fixed^:P.F1", 4, TTreeDropResult::BuiltIn, ":P.Fixed" },
        TDropCase { ":P.F2^:Out", 4, TTreeDropResult::NotFound, ":P.F2" },
        TDropCase { ":Out^:P.F2", 4, TTreeDropResult::NotFound, ":Out" },
        TDropCase { ":Z^:P.F2", 4, TTreeDropResult::NotFound, "" }, // another tree's node
        TDropCase { ":P.F2^:P.Missing", 4, TTreeDropResult::NotFound, ":P.F2" },
        TDropCase { ":P.F2^:P.Guarded", 2, TTreeDropResult::NotAllowed, ":P.F2" },
        TDropCase { ":P.Guarded^:P.F1", 2, TTreeDropResult::NotAllowed, ":P.Guarded" },
        TDropCase { ":P.F2^:P.Guarded", 3, TTreeDropResult::Moved, ":P.Guarded.F2" },
        TDropCase { ":P.F2^:P.Hidden", 2, TTreeDropResult::NotFound, ":P.F2" },
        TDropCase { ":P.F2^:P", 4, TTreeDropResult::SamePlace, ":P.F2" },
        TDropCase { "a^b^c", 4, TTreeDropResult::BadText, "" }, TDropCase { ":P.F2", 4, TTreeDropResult::BadText, "" },
        TDropCase { "", 4, TTreeDropResult::BadText, "" }, TDropCase { "P.F2^P.F1", 4, TTreeDropResult::BadText, "" }));

TEST_F(THTMLTreeTest, ACheckedDropNeedsTheParentItLeavesWritableToo)
{
    TPageNod* locked = Add(*page, "Locked");
    locked->writeLevel = 3;
    TPageNod* child = Add(*locked, "Child"); // writable at level 0 itself
    TPageNod* target = Add(*page, "Target");
    // At level 2 the user may write both Child and Target, but the move also takes a node out of
    // Locked, and that needs level 3.
    EXPECT_EQ(TreeDropMoveChecked(*page, ":P.Locked.Child^:P.Target", 2), TTreeDropResult::NotAllowed);
    EXPECT_EQ(child->Parent(), locked);
    EXPECT_EQ(TreeDropMoveChecked(*page, ":P.Locked.Child^:P.Target", 3), TTreeDropResult::Moved);
    EXPECT_EQ(child->Parent(), target);
}
