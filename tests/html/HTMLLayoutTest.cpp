/*
 * Checks the markup for page layout: tables, tab strips, list columns, fieldsets, tool cells and
 * style attributes. The tests mostly compare the buffer's text with exact strings. Several results
 * depend on state that the buffer keeps between calls, such as the element style, the number of
 * open tables, the window size, the page mode and whether a form has begun, so the order of calls
 * within a test matters. One test also swaps the global store descriptor to check the tab markup
 * that is kept between writes.
 */
#include "HTMLFixtures.h"
#include "kernel/BDRess.h"
#include "store/StoreItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class THTMLLayoutTest : public THTMLPageTest { };

TEST_F(THTMLLayoutTest, ElementStyle)
{
    // Size 10 with colour 0 and all flags off writes the size alone: a zero or false argument
    // leaves its property out.
    html->SetElementStyle(10, 0, false, false, false);
    EXPECT_EQ(html->ElementStyle(), " style=\"font-size:10;\"");
    html->SetElementStyle(14, 6, true, true, true);
    EXPECT_EQ(html->ElementStyle(),
        " style=\"font-size:14;color:#FF0000;font-weight:bolder;font-style:italic;font-family:Arial Alternative;\"");
    // With nothing set the result is an empty string and not an empty style attribute, so it can
    // be put into a tag without a check.
    html->SetElementStyle(0, 0, false, false, false);
    EXPECT_EQ(html->ElementStyle(), "");
}

TEST_F(THTMLLayoutTest, CountedTables)
{
    // An end without a begin writes nothing and does not take the count below zero, as the count
    // of 1 after the next begin shows.
    html->TableEnd();
    EXPECT_EQ(Body(), "");
    // A negative width is a percentage, so -100 becomes 100%.
    html->TableBegin(23, 1, -100);
    EXPECT_EQ(
        Body(), "<table border=1 width=\"100%\" bgcolor=#E1E1E1 cellpadding=1 style=\"border-collapse:collapse\">");
    EXPECT_EQ(html->OpenTables(), 1);
    html->PlainTableBegin(0);
    EXPECT_EQ(html->OpenTables(), 2);
    // Closes down to the outermost table and leaves that one open for its own TableEnd.
    html->CloseInnerTables();
    EXPECT_EQ(html->OpenTables(), 1);
    html->TableEnd();
    EXPECT_EQ(html->OpenTables(), 0);
}

TEST_F(THTMLLayoutTest, FillHeightTable)
{
    html->FillHeightTableBegin(0, 0);
    EXPECT_NE(Body().find("height:100%;width:100%\">"), std::string::npos); // outside a form
    html->Clear();
    // Sets the window exactly on the limit, where the height still stays at 100%.
    html->SetWindowSize(800, 25);
    html->FormBeginPlain("t", page, 0, 0);
    html->FillHeightTableBegin(0, 0);
    EXPECT_NE(Body().find("height:100%;width:100%\">"), std::string::npos); // 25 pixels or less
    html->Clear();
    html->SetWindowSize(800, 600);
    // The form is begun again for this case, because a pixel height is only expected inside a
    // form.
    html->FormBeginPlain("t", page, 0, 0);
    html->FillHeightTableBegin(0, 0);
    // 600 pixels of window less 25 leave the 575 in the style.
    EXPECT_NE(Body().find("height:575;width:100%\">"), std::string::npos);
    EXPECT_TRUE(html->ScriptLibs() & THTMLLib::Utilities);
}

// The markup of a tab around its link is kept for the store whose pictures it names: every tab, selected or
// not, the first or a later one, and the tabs after the store changed, are byte for byte what a writer with
// nothing kept writes.
TEST_F(THTMLLayoutTest, KeptTabPartsAreWhatAFreshWriterWrites)
{
    // Two stores of the same size: the tab pictures are items of no known kind in the first, GIF and PNG
    // pictures in the second.
    const auto makeStore = [](std::string_view left, std::string_view right) {
        // Large enough to hold the highest picture item together with its bytes. The zeros make
        // every other item empty.
        std::vector<std::uint8_t> items(21000, 0);
        const auto put = [&items](std::int32_t item, std::string_view bytes) {
            // Item numbers count from 1. The size goes into the first of four bytes and the
            // content follows them: for item 19428 and "GIF8", index 19427 holds 4 and the text
            // starts at index 19431. One byte is enough for the size only because the contents are
            // this short.
            items[static_cast<std::size_t>(item - 1)] = static_cast<std::uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), items.begin() + item + 3);
        };
        // The selected pictures are filled along with the normal ones, since the tabs below use
        // both sets.
        for (std::int32_t item : { TStoreItem::TabLeft, TStoreItem::TabSelectedLeft }) put(item, left);
        for (std::int32_t item : { TStoreItem::TabRight, TStoreItem::TabSelectedRight }) put(item, right);
        return items;
    };
    std::vector<std::uint8_t> plain = makeStore("", "");
    std::vector<std::uint8_t> pictures = makeStore("GIF8", "\x89PNG");
    const TStoreDescriptor original = StoreGetDescriptor();
    const auto useStore = [&original](std::vector<std::uint8_t>& items) {
        TStoreDescriptor store = original;
        // The descriptor only points into the vector, so both vectors must stay alive and keep
        // their size while a store is in use.
        store.binaryArea = items.data();
        store.binaryAreaSize = static_cast<std::uint32_t>(items.size());
        StoreSetDescriptor(store);
    };
    const auto tabs = [this](THTMLBuffer& out) {
        out.Clear();
        // Mode 2 is the selected tab of the three, so every pass writes an unselected tab before
        // it and another after it.
        out.SetPageMode(2);
        for (std::int32_t mode = 1; mode <= 3; ++mode) out.WriteNodTab("Tab", page, 0, "", mode);
        return out.ToString();
    };
    const auto fresh = [&] {
        // The expected text comes from a buffer and a context made for this one call, so parts
        // kept by the fixture's buffer cannot find their way into it.
        THTMLContext nothingKept;
        THTMLBuffer writer;
        HTMLSetCurrent(&writer);
        writer.SetPageNod(page);
        return tabs(writer);
    };
    useStore(plain);
    const std::string plainTabs = fresh();
    // Content of no known kind gives a jpg address; further down, the GIF and PNG signatures give
    // gif and png addresses. A changed store is therefore visible in the markup.
    EXPECT_NE(plainTabs.find("src=\"/WEB/LIB.jpg-19923\""), std::string::npos);
    EXPECT_EQ(tabs(*html), plainTabs) << "made";
    // The first call builds the kept parts and this second one reuses them; both must equal the
    // fresh text.
    EXPECT_EQ(tabs(*html), plainTabs) << "kept";
    useStore(pictures);
    const std::string pictureTabs = fresh();
    EXPECT_NE(pictureTabs.find("src=\"/WEB/LIB.gif-19428\""), std::string::npos);
    EXPECT_NE(pictureTabs.find("src=\"/WEB/LIB.png-20033\""), std::string::npos);
    // The two stores have the same size, so a writer that noticed only a changed size would still
    // give the old pictures here.
    EXPECT_EQ(tabs(*html), pictureTabs) << "another store";
    useStore(plain);
    // Going back catches parts that were kept for the second store and wrongly used for the first.
    EXPECT_EQ(tabs(*html), plainTabs) << "the first store again";
    // Puts the global descriptor back before the vectors die. The checks above are EXPECTs, which
    // carry on after a failure, so this line is still reached.
    StoreSetDescriptor(original);
}

TEST_F(THTMLLayoutTest, TabsMarkTheRequestPageMode)
{
    // The request's page mode decides which tab is marked: the tab of mode 2 gets another picture
    // and the colour #800000, while the tab of mode 1 stays black.
    html->SetPageMode(2);
    html->TabStripBegin();
    html->WriteNodTab("One", page, 0, "", 1);
    html->WriteNodTab("Two", page, 0, "", 2);
    html->TabStripEnd();
    const std::string body = Body();
    EXPECT_NE(body.find("LIB.gif-20143\" style=\"font-size:12;font-weight:Bold;\"><a href=\"/P-1\"><font "
                        "color=#000000"),
        std::string::npos);
    EXPECT_NE(body.find("LIB.gif-19768\" style=\"font-size:12;font-weight:Bold;\"><a href=\"/P-2\"><font "
                        "color=#800000"),
        std::string::npos);
    // Ending the strip fills the rest of the row with a wide cell and adds a one pixel line below
    // the tabs.
    EXPECT_NE(body.find("<TH WIDTH=99%></TH></tr><tr><td  bgcolor=#C0C0C0 colspan=50 height=1></TD></TR></table>"),
        std::string::npos);
    EXPECT_EQ(html->OpenTables(), 0);
    EXPECT_EQ(html->OpenTabStrips(), 0);
}

TEST_F(THTMLLayoutTest, ListTableColumns)
{
    // Three 7-byte column records: width (low byte first), alignment, title text number.
    const std::uint8_t records[21] = { 100, 0, 1, 0, 0, 0, 0, 0x9C, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const auto columns = THTMLBuffer::ColumnsFromRecords(records);
    ASSERT_EQ(columns.size(), 3u);
    // The bytes 9C FF, low byte first, are FF9C, which is -100 as a signed 16-bit number and is
    // written as 100%. Alignment 1 gives left and 3 gives right; the third record is all zeros and
    // leaves a bare col.
    EXPECT_EQ(columns[1].width, -100);
    html->ListTableBegin(columns, 0, 19, 1);
    EXPECT_EQ(Body(),
        "<table border=1 width=\"100%\" cellpadding=1 style=\"border-collapse:collapse\"><colgroup><col "
        " width=\"100px\" align=\"left\"><col  width=\"100%\" align=\"right\"><col ></colgroup>\r");
}

TEST_F(THTMLLayoutTest, ListTableFromTexts)
{
    // The text form carries the same data as the records: a number and a side letter for each
    // column, negative for percent, so "50L,-50R" is 50px left and 50% right. The second list
    // fills the heading row.
    html->ListTableBeginText(2, "50L,-50R", "A,B");
    EXPECT_EQ(Body(),
        "<table border=1 width=\"100%\" bgcolor=#C0C0C0 cellpadding=1 style=\"border-collapse:collapse\">"
        "<colgroup><col  width=\"50px\" align=\"left\"><col  width=\"50%\" align=\"right\"></colgroup>"
        "<tr height=\"20px\" bgcolor=#606080 style=\"font-size:14;color:#000000;font-weight:bolder;\">"
        "<TD background=\"\">A</td><TD background=\"\">B</td></tr>");
    // The heading sets a style of its own; it has to be gone afterwards or the cells that follow
    // would inherit it.
    EXPECT_EQ(html->ElementStyle(), "");
}

TEST_F(THTMLLayoutTest, FieldsetsAndBoxes)
{
    html->FieldsetBegin("F<", 4949);
    html->FieldsetEnd();
    // The second end has no fieldset left to close, and the expected text holds a single closing
    // tag.
    html->FieldsetEnd();
    EXPECT_EQ(Body(),
        "<fieldset style=\"border:2px solid #8D8DB1;padding=4;\"><legend><b><i><img align=\"middle\" "
        "src=\"/WEB/LIB.gif-4949\" Border=\"0\" >F&lt;</i></b></legend></fieldset>");
    html->Clear();
    // Empty arguments leave their attributes out.
    html->DivBegin("d", "c()", "", "", "k");
    EXPECT_EQ(Body(), "<div id=\"d\" class=\"k\" onClick='c()'>");
}

TEST_F(THTMLLayoutTest, ToolCellDeleteAsksAndPosts)
{
    TPageNod* child = Add(*page, "C");
    // The question names the node in dotted form, :P.C, while the address carries the encoded
    // path. After a yes the script builds a form and posts it, so no plain link can trigger the
    // removal.
    html->WriteToolCellDelete(child, page, 0);
    EXPECT_EQ(Body(),
        "<td style=\"background-color:#D0D0D0;\"><img align=\"middle\" src=\"/WEB/LIB.gif-27062\" "
        "Border=\"0\" style=\"cursor:hand;\" onclick=\"if (confirm('Would you like to Delete :P.C')==true)"
        "{var F=document.createElement('form');F.method='post';F.action='/P?KILL=%2FP%2FC&';"
        "document.body.appendChild(F);F.submit();}\"></td>");
    html->Clear();
    // Without a node an empty cell is still written, which keeps the columns of the row aligned.
    html->WriteToolCellDelete(nullptr, page, 0);
    EXPECT_EQ(Body(), "<td></td>");
}

TEST_F(THTMLLayoutTest, NoteRowAndStyleAttr)
{
    html->WriteNoteRow("n");
    EXPECT_EQ(Body(),
        "<tr><td colspan=100><nobr><font style=\"font-size:10;font-weight:Bold;font-style:italic;color:"
        "#606060\">n</font></nobr></td></tr>");
    html->Clear();
    THTMLStyleRecord style;
    style.transparency = 30;
    // The record holds transparency and the filter wants opacity, so 30 becomes 100 - 30 = 70.
    // Properties left at their defaults are not written.
    html->WriteStyleAttr(style, TStyleBackground::First);
    EXPECT_EQ(Body(), " style=\"filter:Alpha(opacity=70);\"");
}

} // namespace

namespace {

TEST_F(THTMLLayoutTest, BoxesBarsAndSlides)
{
    // Most of these calls pass empty texts and zeros, which come out as non-breaking blanks or
    // empty attributes so that the cells remain. SlideBoxEnd writes its closing tags although
    // nothing was opened here, unlike TableEnd at the start.
    const std::pair<std::function<void(THTMLBuffer&)>, std::string> cases[] = {
        { [](THTMLBuffer& h) { h.TitleBoxBegin("", 0); },
            "<table border=0 width=100% cellpadding=0 cellspacing=0 style=\"font-size:12;font-weight:Bold;\"><tr><td "
            "align=right width=5>&nbsp;</td><td width=20>&nbsp;</td><td height=18 align=left colspan=2>&nbsp;</td><td "
            "width=5>&nbsp;</td></tr><tr><td></td><td></td>" },
        { [](THTMLBuffer& h) { h.TitleBarBegin("T", ""); },
            "<TABLE width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><TR><TD height=27 style=\"font-size:11;"
            "font-weight:bold;color:#FFFFFF\" background=\"\">&nbsp;T" },
        { [](THTMLBuffer& h) { h.IconLayoutBegin(4949); },
            "<table width=100% border=0 cellpadding=0 cellspacing=0><tr><td width=\"150px\" valign=top "
            "align=center><img "
            "align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" ></td><td>" },
        { [](THTMLBuffer& h) { h.SlideGroupBeginIntl(0, 0, 0, false); },
            "<TR onclick=\"WMSlideOnClick();\" WOpened=0 WPersist=1 style=\"cursor:'hand';\"><TD height=27 "
            "style=\"font-size:11;font-weight:bold;color:#FFFFFF\" background=\"\">&nbsp;</td><TD Align=right "
            "background=\"\"><img align=\"middle\" src=\"/WEB/LIB.gif-25866\" Border=\"0\" ></td></tr><tr><TD "
            "colspan=2>"
            "<DIV style=\"overflow:auto;display:none;background-image:url();\">" },
        { [](THTMLBuffer& h) { h.SlideBoxEnd(); },
            "<TR><TD id=\"SlideEnd\" colspan=2 style=\"border:1;border-color:#7477bb;border-style=solid;height:24;\"  "
            "background=\"\">&nbsp</TD></TR></TABLE></DIV>" },
    };
    for (const auto& [write, expected] : cases) {
        html->Clear();
        write(*html);
        EXPECT_EQ(Body(), expected);
    }
}

TEST_F(THTMLLayoutTest, ToolCellKillOpensTheConfirmation)
{
    TPageNod* child = Add(*page, "C");
    // In contrast to the delete cell, the click posts nothing: it opens the node's own page with
    // KillConf in a sub window.
    html->WriteToolCellKill(child);
    EXPECT_EQ(Body(),
        "<td style=\"background-color:#D0D0D0;\"><img align=\"middle\" src=\"/WEB/LIB.gif-27062\" "
        "Border=\"0\"  alt=\"Cancel:&nbsp;:P.C\"style=\"cursor:hand;\" onclick=\"WGUIOpenSubWindow('/P/C?"
        "KillConf&amp;Refr',WAbsMainFrame().WMain,'400','140',false,false);\"></td>");
}

} // namespace
