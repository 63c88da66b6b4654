// Web styles: the record's CSS and overlay, the colour texts, the thirteen properties and their ranges, the
// styles folder's pages through the server's own dispatch (its list actions only by a POST of a level-3
// user), and the select rows of the parameter pages.

#include "html/HTMLBuffer.h"
#include "resources/RessPageFixture.h"
#include "synoptic/Syn_Style.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QodValue Text(std::string_view text)
{
    QodValue value;
    QodSetString(value, text);
    return value;
}

QodValue Number(std::int32_t n)
{
    QodValue value;
    QodSetLong(value, n);
    return value;
}

// Starts a styles folder under the root and opens one session for each of two users, so that a
// test can send the same request twice and let only the user's rights differ.
class WebStyles : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        // The classes are registered before the folder is created from one of them.
        RegisterWebStyleClasses(registry);
        styles = static_cast<TNodFolderWebStyle*>(TNod::Create(TNodFolderWebStyle::StaticClass(), "Styles", *root));
        styles->Command(TNodCommand::Start);
        root->Run();
        adminSession = Session(admin);
        operSession = Session(oper);
    }
    TNodWebStyle* Style(std::string_view name) { return styles->ChildByName(name)->As<TNodWebStyle>(); }
    // The list actions learn which style they concern from this parameter, which carries the
    // style's root path and not its name.
    std::string Item(const TNod& style) { return UrlParam("ITEM", style.GetRootPath()); }

    TNodFolderWebStyle* styles = nullptr;
    std::uint32_t adminSession = 0;
    std::uint32_t operSession = 0;
};

TEST(WebStyleRecord, CssOfBothFormsAndTheDefaultWritesNothing)
{
    WebStyleRec style = WebStyleRecDefault();
    // A default record has nothing set, so no declaration at all is written, not even one with a
    // neutral value.
    EXPECT_EQ(HTMLStyleText(style, TStyleBackground::First), "");
    // Font style 3 yields both bold and italic. The filter wants opacity where the record keeps
    // transparency, so 30 comes out as 100 - 30 = 70.
    style.fontStyle = 3;
    style.verticalAlign = 2;
    style.transparency = 30;
    EXPECT_EQ(HTMLStyleText(style, TStyleBackground::First),
        "font-weight:bold;font-style:italic;vertical-align:middle;filter:Alpha(opacity=70);");
    style.textColour = 0x102030;
    style.background = 0xFFFFFF;
    style.background2 = 0x000080;
    style.shadowColour = 0x123456; // never CSS
    style.flashAlarm = 7; // never CSS
    // The first 48 characters are the two colour declarations (14 + 25) and the start of the font
    // weight, which pins the order: colours first, then the font.
    EXPECT_EQ(HTMLStyleText(style, TStyleBackground::First).substr(0, 48),
        "color:#102030;background-color:#FFFFFF;font-weig");
    // The second form takes background2 in place of background and leaves the text colour as it
    // was; 39 characters end exactly after the background.
    EXPECT_EQ(HTMLStyleText(style, TStyleBackground::Second).substr(0, 39), "color:#102030;background-color:#000080;");
}

TEST(WebStyleRecord, OverlayReplacesOnlyWhatTheStyleSets)
{
    WebStyleRec page = WebStyleRecDefault();
    page.textColour = 0x111111;
    page.fontName = "Arial";
    page.fontSize = 12;
    page.flashAlarm = 2;
    page.transparency = 10;
    WebStyleRec style = WebStyleRecDefault();
    // This is the one field the style sets, so the result must be the page's record with that
    // field changed and the page's other values kept.
    style.flashFault = 6;
    WebStyleRec expected = page;
    expected.flashFault = 6;
    EXPECT_EQ(WebStyleOverlay(style, page), expected);
    // Every field set: the style wins everywhere, black (0) included.
    style = { 0, 1, 2, "Verdana", 9, 1, 3, 2, 40, 3, 4, 5, 6 };
    // Black works as a set colour because an unset one is -1, not 0; testing a colour for zero
    // would lose it.
    EXPECT_EQ(WebStyleOverlay(style, page), style);
}

TEST(WebStyleColour, TextsNumbersAndWhatIsNoColour)
{
    // Each case gives the value written, the colour held before and the colour expected after.
    // Text that is no colour returns the earlier one, while "---" clears it to -1. Numbers are
    // clamped instead: 0x7FFFFFFF becomes 0xFFFFFF and -5 becomes -1.
    struct TCase {
        QodValue value;
        std::int32_t before;
        std::int32_t after;
    } cases[] = {
        { Text("#00ff00"), -1, 0x00FF00 },
        { Text("ABCDEF"), -1, 0xABCDEF },
        { Text("."), 0x123456, 0x123456 },
        { Text(""), 0x123456, 0x123456 },
        { Text("---"), 0x123456, -1 },
        { Text("#12345"), 7, 7 }, // five digits
        { Text("#1234567"), 7, 7 }, // seven
        { Text("#GG0000"), 7, 7 },
        { Text("red"), 7, 7 },
        { Number(0x7FFFFFFF), 0, 0xFFFFFF },
        { Number(-5), 0, -1 },
        { Number(0x808080), 0, 0x808080 },
    };
    for (const auto& c : cases) EXPECT_EQ(ColorFromValue(c.value, c.before), c.after) << c.value.text;
    // 65280 is 0x00FF00: the text has six upper-case digits with leading zeros kept, and -1 gives
    // the same "---" that clears a colour when written.
    EXPECT_EQ(ColorValueText(65280).text, "#00FF00");
    EXPECT_EQ(ColorValueText(-1).text, "---");
}

TEST(WebStyleColour, FontNamesCannotLeaveTheirDeclaration)
{
    EXPECT_EQ(CleanFontName("Arial Black"), "Arial Black");
    // The semicolon, colon, quote and angle brackets are dropped and the letters around them close
    // up, so no character remains that could end the declaration or the attribute. The space in
    // "Arial Black" is kept.
    EXPECT_EQ(CleanFontName("Arial;position:fixed\"><b>"), "Arialpositionfixedb");
    // A name of 40 characters is cut to 31.
    EXPECT_EQ(CleanFontName(std::string(40, 'x')).size(), 31u);
}

TEST_F(WebStyles, PropertiesReadBackClampedAndAnnounceOnlyChanges)
{
    TNodWebStyle* style = styles->AddStyle();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->GetName(), "Style_1");
    // The loop relies on the ids from TextColor to ShadowColor being consecutive and all colours;
    // each reads "---" in a new style.
    for (std::int32_t id = TWebStyleProp::TextColor; id <= TWebStyleProp::ShadowColor; ++id)
        EXPECT_EQ(style->GetPropText(id), "---") << id;
    EXPECT_EQ(style->GetPropName(TWebStyleProp::FKindSyncro), "FKindSyncro");
    EXPECT_EQ(style->ChildById(TWebStyleProp::Opacity)->Attrib(), 183);

    ASSERT_TRUE(style->SetPropText(TWebStyleProp::TextColor, "#00ff00"));
    EXPECT_EQ(style->Style().textColour, 65280);
    EXPECT_EQ(style->GetPropText(TWebStyleProp::TextColor), "#00FF00");
    // A "." is accepted as a write but leaves the colour alone, so the previous text is read back.
    ASSERT_TRUE(style->SetPropText(TWebStyleProp::TextColor, "."));
    EXPECT_EQ(style->GetPropText(TWebStyleProp::TextColor), "#00FF00");
    ASSERT_TRUE(style->SetPropText(TWebStyleProp::TextColor, "---"));
    EXPECT_EQ(style->GetPropText(TWebStyleProp::TextColor), "---");

    // A write outside the range still succeeds and the nearest bound is stored: font style 9 reads
    // back as 3, opacity 120 as 100. The bounds differ by property, as AlignV keeps 8 while AlignH
    // cuts 5 to 4.
    struct TRange {
        std::int32_t id;
        std::int32_t written;
        std::int32_t read;
    } ranges[] = {
        { TWebStyleProp::FontStyle, 9, 3 },
        { TWebStyleProp::AlignV, -1, 0 },
        { TWebStyleProp::AlignV, 8, 8 },
        { TWebStyleProp::AlignH, 5, 4 },
        { TWebStyleProp::Opacity, 120, 100 },
        { TWebStyleProp::FKindAlarm, 9, 8 },
        { TWebStyleProp::FKindFault, 6, 6 },
        { TWebStyleProp::FKindSyncro, -3, 0 },
        { TWebStyleProp::FontSize, 14, 14 },
    };
    for (const auto& r : ranges) {
        ASSERT_TRUE(style->SetPropLong(r.id, r.written));
        EXPECT_EQ(style->GetPropLong(r.id), r.read) << r.id << " " << r.written;
    }
    // The name goes through the same cleaning as CleanFontName shows: the ';' and ':' vanish, the
    // space stays.
    ASSERT_TRUE(style->SetPropText(TWebStyleProp::FontName, "Courier New;color:red"));
    EXPECT_EQ(style->Style().fontName, "Courier Newcolorred");

    // The legend is the caption; without one, the name.
    EXPECT_EQ(style->GetCaption(), "Style_1");
    ASSERT_TRUE(style->SetValueText("Alarm <red>"));
    // The caption comes back with its angle brackets unescaped, so code that puts it in a page has
    // to escape it, as the picker row does.
    EXPECT_EQ(style->GetCaption(), "Alarm <red>");
}

TEST_F(WebStyles, DuplicateTakesTheFirstFreeNameAndCopiesTheRecord)
{
    TNodWebStyle* first = styles->AddStyle();
    // This second style takes Style_2, which makes Style_3 the first free name for the copy.
    ASSERT_NE(styles->AddStyle(), nullptr);
    ASSERT_TRUE(first->SetPropText(TWebStyleProp::BackColor, "#C0FFEE"));
    ASSERT_TRUE(first->SetPropLong(TWebStyleProp::FKindAlarm, 7));
    TNodWebStyle* copy = styles->DuplicateStyle(*first);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "Style_3");
    EXPECT_EQ(copy->Style(), first->Style());
}

TEST_F(WebStyles, ListActionsComeOnlyByAPostOfLevelThree)
{
    TNodWebStyle* a = styles->AddStyle();
    TNodWebStyle* b = styles->AddStyle();
    // The count is the total of styles after the request. The cases build on one another: the
    // first two are refused and leave 2, the last adds the copy.
    struct {
        std::int32_t page;
        std::uint32_t* session;
        bool post;
        std::size_t count;
    } cases[] = {
        { TWebStylePage::Duplicate, &adminSession, false, 2 },
        { TWebStylePage::Duplicate, &operSession, true, 2 },
        { TWebStylePage::Duplicate, &adminSession, true, 3 },
    };
    for (const auto& c : cases) {
        (void)Page(*c.session, *styles, c.page, Item(*a), c.post ? "x=1" : "");
        // The tree gets a pass before the count, so that a change completed during Run is
        // included.
        root->Run();
        EXPECT_EQ(styles->CountChildrenOfClass(TNodWebStyle::StaticClass()), c.count) << c.page << c.post;
    }
    // Move down, then delete, each answered by the list.
    std::string page = Page(adminSession, *styles, TWebStylePage::MoveDown, Item(*a), "x=1");
    // Style a was created first, so b in first place proves the move; moving a up again restores
    // the order.
    EXPECT_EQ(styles->FirstChildOfClass(TNodWebStyle::StaticClass()), b);
    EXPECT_NE(page.find("WStyleEdite"), std::string::npos);
    (void)Page(adminSession, *styles, TWebStylePage::MoveUp, Item(*a), "x=1");
    EXPECT_EQ(styles->FirstChildOfClass(TNodWebStyle::StaticClass()), a);
    (void)Page(adminSession, *styles, TWebStylePage::Delete, Item(*a), "x=1");
    root->Run();
    EXPECT_EQ(styles->ChildByName("Style_1"), nullptr);
    // An ITEM that names no style of the folder, or nothing at all, only shows the list.
    page = Page(adminSession, *styles, TWebStylePage::Delete, "ITEM=%3ARESS", "x=1");
    root->Run();
    // %3A is an encoded colon, so ITEM names the node ":RESS", which exists but is no style of
    // this folder. It must survive the delete request.
    EXPECT_NE(root->ChildByName("RESS"), nullptr);
    EXPECT_NE(page.find("Style_2"), std::string::npos);
}

TEST_F(WebStyles, AddButtonFramesetAndStylePage)
{
    (void)Page(operSession, *styles, 0, {}, "BP_13=1");
    // The same button post from the operator's session creates nothing, so the administrator's
    // post that follows still gets the name Style_1.
    EXPECT_EQ(styles->CountChildrenOfClass(TNodWebStyle::StaticClass()), 0u);
    std::string page = Page(adminSession, *styles, 0, {}, "BP_13=1");
    TNodWebStyle* made = Style("Style_1");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(page.find("<frameset frameSpacing=\"1\" cols=\"*,380px\"><frame name=\"WStyleList\""), std::string::npos)
        << page.substr(0, 600);
    EXPECT_NE(page.find("<frame name=\"WStyleEdite\" src=\""), std::string::npos);

    // The style page posts its fields by their root paths.
    const std::string path = made->ChildById(TWebStyleProp::TextColor)->GetRootPath();
    // Both fields and the button travel in one body, which is then sent unchanged by each user in
    // turn; only the session differs between the two posts.
    const std::string body
        = UrlParam(path, "#FF0000") + UrlParam(made->ChildById(TWebStyleProp::AlignH)->GetRootPath(), "2") + "BP_12=1";
    (void)Page(operSession, *made, 0, {}, body);
    // -1 is the unset colour, so the operator's post has left the record untouched.
    EXPECT_EQ(made->Style().textColour, -1);
    page = Page(adminSession, *made, 0, {}, body);
    EXPECT_EQ(made->Style().textColour, 0xFF0000);
    EXPECT_EQ(made->Style().textAlign, 2);
    EXPECT_NE(page.find("Comic Sans MS"), std::string::npos);
    EXPECT_NE(page.find("Red&nbsp;Flashing&nbsp;Board"), std::string::npos);
}

TEST_F(WebStyles, PickerListsEveryStyleDrawnInItself)
{
    TNodWebStyle* red = styles->AddStyle();
    ASSERT_TRUE(red->SetPropText(TWebStyleProp::TextColor, "#FF0000"));
    ASSERT_TRUE(red->SetValueText("Red \"one\""));
    ASSERT_NE(styles->AddStyle(), nullptr);
    auto* alias = static_cast<TNodAlias*>(TNod::Create(TNodAlias::StaticClass(), "Style", *plant));
    alias->Command(TNodCommand::Start);
    ASSERT_TRUE(alias->SetValueText(red->GetRootPath()));
    // The alias holds only the style's root path as its value, and the style is found by resolving
    // that path.
    EXPECT_EQ(WebStyleOfAlias(alias), red);

    THTMLBuffer html;
    WriteStylePickerRow(html, "Style", alias);
    const std::string row = html.ToString();
    // The option's style attribute is the CSS of the style itself, its value is the root path, and
    // its label is the caption with the space and quotes escaped. It is selected because the alias
    // points to it.
    EXPECT_NE(row.find("<option style=\"color:#FF0000;\" value=\"" + red->GetRootPath()
                  + "\" selected>Red&nbsp;&quot;one&quot;</option>"),
        std::string::npos)
        << row;
    // This style has no caption, so its label falls back to its name.
    EXPECT_NE(row.find(">Style_2</option>"), std::string::npos);
    EXPECT_NE(row.find("WFrameStyle"), std::string::npos);

    // An alias onto something that is not a style names none.
    ASSERT_TRUE(alias->SetValueText(plant->GetRootPath()));
    // The path resolves to a real node here, so the class has to be checked as well as the node's
    // existence.
    EXPECT_EQ(WebStyleOfAlias(alias), nullptr);
}

TEST(WebStyleRows, SelectRowsClampAndFrameTargetsListEachNameOnce)
{
    THTMLBuffer html;
    WriteFlashKindRow(html, "Alarm", nullptr);
    // Without a node to edit, the row writes nothing at all, not an empty select.
    EXPECT_EQ(html.ToString(), "");
    // "Right" appears twice and one name is empty, to show that repeats are merged into one
    // option.
    const std::string names[] = { "Right", "_top", "", "Right", "Left" };
    auto root = TNodRoot::Create(false);
    TNod* target = TNod::Create(TNodVarString::StaticClass(), "Frame", *root);
    WriteFrameTargetRow(html, "Target", target, names);
    const std::string row = html.ToString();
    std::size_t count = 0;
    // Each search restarts one character past the last match. The quotes in the pattern make it
    // match whole values only.
    for (std::size_t at = row.find("value=\"Right\""); at != std::string::npos;
         at = row.find("value=\"Right\"", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << row;
    count = 0;
    for (std::size_t at = row.find("value=\"_top\""); at != std::string::npos; at = row.find("value=\"_top\"", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << row;
    EXPECT_NE(row.find("value=\"Left\""), std::string::npos);

    THTMLBuffer select;
    TNod* small = TNod::Create(TNodVarSmall::StaticClass(), "Align", *root);
    // 100 lies far beyond the last alignment, and the row selects option 4, the upper bound,
    // instead of leaving nothing selected.
    ASSERT_TRUE(small->SetSmall(100));
    WriteAlignHRow(select, "H", small);
    EXPECT_NE(select.ToString().find("<option value=\"4\" selected>"), std::string::npos) << select.ToString();
    THTMLBuffer caption;
    WriteCaptionPosRow(caption, "C", small, TCaptionCentre::Without);
    // With TCaptionCentre::Without the row must not offer value 5, even though the node reused
    // here still holds an out-of-range number.
    EXPECT_EQ(caption.ToString().find("value=\"5\""), std::string::npos);
}

} // namespace
