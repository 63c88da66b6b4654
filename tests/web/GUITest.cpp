// The browser shell through the web server's own dispatch: the frameset and its frames, the start page,
// the menus with their levels, expert-only entries and conditions, the ping, the skins with their values
// and picture uploads, and the script texts other pages write.

#include "html/GUI.h"

#include "html/GUI_Menu.h"
#include "html/GUI_Skin.h"
#include "html/HTMLEnvironment.h"
#include "kernel/BDRess.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A small valid GIF of the given size (a header and a one-pixel image are all the check reads).
std::string Gif(int width, int height, std::size_t total)
{
    std::string bytes = "GIF89a";
    bytes += static_cast<char>(width & 0xFF);
    bytes += static_cast<char>(width >> 8);
    bytes += static_cast<char>(height & 0xFF);
    bytes += static_cast<char>(height >> 8);
    bytes.resize(std::max<std::size_t>(total, bytes.size()), '\0');
    return bytes;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return { text.begin(), text.end() }; }

// A multipart body as a browser posts the upload form.
std::string Upload(std::string_view fileName, std::string_view content)
{
    const std::string boundary = "----WebKitFormBoundaryX3";
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"" + std::string(fileName)
        + "\"\r\nContent-Type: image/gif\r\n\r\n" + std::string(content) + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"BP_12\"\r\n\r\nLoad\r\n--" + boundary + "--\r\n";
}

class GUI : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        IntlSetLanguage(kLanguageEnglish);
        pref = Add<TNodFolder>(*system, "Pref");
        ping = Add<TNodVarBoolean>(*pref, "Ping");
        process = Add<TNodFolder>(*root, "vexo");
        gui = static_cast<TNodGUI*>(TNod::Create(TNodGUI::StaticClass(), "GUI", *process));
        target = Add<TTestPage>(*root, "Target");
        root->Command(TNodCommand::Start);
        ASSERT_EQ(GUINode(), gui);
        ASSERT_NE(GUIMenuFolder(), nullptr);
        ASSERT_NE(GUICurrentSkin(), nullptr);
    }
    std::string Get(std::string_view path, std::uint8_t level, std::string_view query = {})
    {
        TWebTestRequest request(*root);
        return request.Path(path).Query(query).UserLevel(level).Run();
    }
    TNodVarSkinImg* Picture(std::int32_t id)
    {
        TNod* node = GUICurrentSkin()->ChildById(id);
        return node != nullptr ? node->As<TNodVarSkinImg>() : nullptr;
    }

    TNod* pref = nullptr;
    TNod* ping = nullptr;
    TNod* process = nullptr;
    TNodGUI* gui = nullptr;
    TTestPage* target = nullptr;
};

TEST_F(GUI, FramesetHasItsFiveFramesAndTheSmallLayoutBalancedTags)
{
    const std::string large = Get("/vexo/GUI", 2, "SScreen=0");
    for (const char* frame : { "WTitle", "WLogo", "WTopMenu", "WMain", "WChoice" })
        EXPECT_NE(large.find(std::string("<frame name=\"") + frame + "\""), std::string::npos) << frame;
    EXPECT_NE(large.find("src=\"/WSID"), std::string::npos) << "frames keep the session";
    EXPECT_NE(large.find("/vexo/GUI-1280\">"), std::string::npos);
    EXPECT_EQ(large.find("WShellFitLayout"), std::string::npos) << "a layout asked for is kept";

    const std::string small = Get("/vexo/GUI", 2, "SScreen=1");
    EXPECT_EQ(small.find("WTitle"), std::string::npos);
    EXPECT_EQ(small.find("WLogo"), std::string::npos);
    auto count = [](const std::string& text, std::string_view what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(small, "<frameset"), 2u);
    EXPECT_EQ(count(small, "</frameset>"), 2u);
    EXPECT_EQ(count(large, "<frameset"), 4u);
    EXPECT_EQ(count(large, "</frameset>"), 4u);
    // Without a layout named, the browser picks the one that fits its window.
    EXPECT_NE(Get("/vexo/GUI", 2).find("WShellFitLayout(false);"), std::string::npos);
}

// On a phone the panel would take 180 of 400 pixels and cut every value of the page beside it: there it stays
// folded away when a menu entry fills it, opens over the whole width from the top menu's fold button (the top
// menu stays above it), and folds away again when the main frame loads the page an item opens. The desktop's
// panel opens beside the page, 180 pixels wide.
TEST_F(GUI, TheSmallLayoutKeepsTheChoicePanelFoldedAwayUntilAskedAndThenOverTheWholeWidth)
{
    const std::string small = Get("/vexo/GUI", 2, "SScreen=1");
    const std::size_t menus = small.find("<frameset id=FrSMM rows=\"45,*\"");
    const std::size_t topMenu = small.find("<frame name=\"WTopMenu\"");
    const std::size_t panels = small.find("<frameset id=FrSWC cols=\"*,0\"");
    const std::size_t mainFrame = small.find("<frame name=\"WMain\"");
    const std::size_t choice = small.find("<frame name=\"WChoice\"");
    ASSERT_NE(choice, std::string::npos) << small;
    EXPECT_TRUE(menus < topMenu && topMenu < panels && panels < mainFrame && mainFrame < choice)
        << "the top menu above the main frame and the panel side by side:\n"
        << small;
    EXPECT_NE(small.find("if(TheMode==1) return;"), std::string::npos) << "a menu entry's panel stays folded";
    EXPECT_NE(small.find("cols=\"0,*\""), std::string::npos) << "the fold button opens it over the whole width";
    EXPECT_EQ(small.find("cols=\"*,180\""), std::string::npos) << small;
    EXPECT_NE(small.find("MyFrame.name==\"WMain\") WChoiceShowHide(2);"), std::string::npos)
        << "a page loaded in the main frame folds the panel";

    const std::string large = Get("/vexo/GUI", 2, "SScreen=0");
    EXPECT_NE(large.find("document.getElementById(\"FrSWC\").cols=\"*,180\""), std::string::npos);
    EXPECT_EQ(large.find("if(TheMode==1) return;"), std::string::npos);
    EXPECT_LT(large.find("<frameset id=FrSWC"), large.find("<frameset id=FrSMM")) << "the panel beside the menu";
}

// Pages of a small-screen session keep their fields inside the frame (a 50-character field is wider than a phone);
// a desktop's pages keep the fields' own widths.
TEST_F(GUI, PagesOfTheSmallLayoutFitTheirFieldsToTheFrame)
{
    constexpr std::string_view kFit = "input,select,textarea{max-width:60vw;box-sizing:border-box;}";
    EXPECT_NE(Get("/vexo/GUI-1280", 2, "SScreen=1").find(kFit), std::string::npos);
    EXPECT_EQ(Get("/vexo/GUI-1280", 2, "SScreen=0").find(kFit), std::string::npos);
}

// Every main page's submit calls the panel's WFormCopyTo; the empty panel shown before any menu entry carries
// the shell's library as an entry's panel does, or that post would stop on a script error.
TEST_F(GUI, TheEmptyChoicePanelCarriesTheLibraryThatMainPagesCallOnSubmit)
{
    const std::string panel = Get("/vexo/GUI-1024", 2);
    EXPECT_NE(panel.find("src=\"/WEB/LIB.js-1891413\""), std::string::npos) << panel;
    EXPECT_NE(panel.find("src=\"/WEB/LIB.js-1944576\""), std::string::npos) << panel;
}

TEST_F(GUI, PageModesIgnoreTheirLowByteAndUnknownModesWriteNothing)
{
    const std::string welcome = Get("/vexo/GUI-1285", 2);
    EXPECT_NE(welcome.find("<img id=\"WWelcome\" src=\"/vexo/GUI/Skins/Default/Welcome\">"), std::string::npos);
    EXPECT_EQ(Get("/vexo/GUI-1536", 2), "");
    EXPECT_NE(Get("/vexo/GUI-512", 2).find("<img id=\"WTitlePicture\" src=\"/WEB/LIB.gif-149928\">"), std::string::npos)
        << "English title picture";
    EXPECT_NE(Get("/vexo/GUI-512", 2).find("background=\"/WEB/LIB.gif-93073\""), std::string::npos);
}

TEST_F(GUI, StartPageFollowsTheSetting)
{
    const struct {
        std::string setting;
        std::string path;
    } cases[] = { { "", "/vexo/GUI" }, { "SYN", "/vexo/GUI" }, { "Home", "/vexo/GUI" },
        { "/WEB/Home.htm", "/WEB/Home.htm" } };
    for (const auto& c : cases) {
        ASSERT_TRUE(gui->SetValueText(c.setting));
        EXPECT_EQ(GUIStartPagePath(), c.path) << c.setting;
        EXPECT_EQ(WebStartPagePath(), c.path) << "the web server's start page";
    }
    // With a synoptic page, "SYN" starts there; its properties are no pages.
    TNod* synoptics = Add<TNodFolder>(*process, "SYN");
    (void)Add<TNodPropBoolean>(*synoptics, "Shown");
    ASSERT_TRUE(gui->SetValueText("SYN"));
    EXPECT_EQ(GUIStartPagePath(), "/vexo/GUI") << "a synoptic folder without pages";
    (void)Add<TNodFolder>(*synoptics, "Plant");
    (void)Add<TNodFolder>(*synoptics, "Second");
    EXPECT_EQ(GUIStartPagePath(), "/vexo/SYN/Plant");
    ASSERT_TRUE(gui->SetValueText("Home"));
    EXPECT_EQ(GUIStartPagePath(), "/vexo/GUI") << "only \"SYN\" asks for the synoptic page";
    ASSERT_TRUE(gui->SetValueText(""));
    // A request without a path gets the shell.
    EXPECT_NE(Get("/", 2).find("<frame name=\"WTopMenu\""), std::string::npos);
}

TEST_F(GUI, AddEntryChecksItsMenuNumberRoomAndLevels)
{
    EXPECT_EQ(GUIMenuAddEntry(0x0000, 1, 0, nullptr, false, 0, target, 1), 0);
    EXPECT_EQ(GUIMenuAddEntry(0x0600, 1, 0, nullptr, false, 0, target, 1), 0);
    EXPECT_EQ(GUIMenuAddEntry(0x0200, 3, 0, nullptr, false, 0, nullptr, 1), 0) << "no target";
    ASSERT_NE(GUIMenuFindEntry(0x0200), nullptr) << "the top menu was made all the same";
    EXPECT_EQ(GUIMenuFindEntry(0x0200)->Level(), 3);
    EXPECT_EQ(GUIMenuAddEntry(0x0200, 1, 0, nullptr, false, 0, target, 1), 0x0201);
    EXPECT_EQ(GUIMenuFindEntry(0x0200)->Level(), 1) << "a lower entry lowers its top menu";
    for (int n = 2; n <= 20; ++n) EXPECT_EQ(GUIMenuAddEntry(0x0200, 1, 0, nullptr, false, 0, target, 1), 0x0200 + n);
    EXPECT_EQ(GUIMenuAddEntry(0x0200, 1, 0, nullptr, false, 0, target, 1), 0) << "the 21st";
    EXPECT_EQ(GUIMenuFindEntryByTarget(target, 0), GUIMenuFindEntry(0x0201));
    EXPECT_TRUE(GUIMenuRemoveEntry(0x0205));
    EXPECT_EQ(GUIMenuFindEntry(0x0205), nullptr);
    EXPECT_EQ(GUIMenuAddEntry(0x0200, 1, 0, nullptr, false, 0, target, 1), 0x0205) << "its slot is free again";
    EXPECT_TRUE(GUIMenuRemoveEntry(0x0200));
    EXPECT_EQ(GUIMenuFindEntry(0x0201), nullptr) << "a top menu goes with its entries";
    // Menus are never saved.
    EXPECT_FALSE(GUIMenuFolder()->HasAttrib(kAttrPersistent) && GUIMenuFindEntry(0x0300) != nullptr
        && GUIMenuFindEntry(0x0300)->HasAttrib(kAttrPersistent));
}

TEST_F(GUI, EntriesFollowLevelsExpertiseAndConditionsInTheMenuAndAtTheServer)
{
    TNod* condition = Add<TNodVarBoolean>(*root, "Cond");
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 2, 0, nullptr, false, 0, target, 93685), 0x0301);
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 3, 2, nullptr, true, 0, target, 93748), 0x0302);
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 2, 1, condition, false, 0, target, 93619), 0x0303);
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 4, 0, nullptr, false, 0, target, 93805), 0x0304);

    // Level 3, not an expert: the level-2 entry only (the condition is false, the expert entry and the
    // level-4 entry hidden).
    std::string menu = Get("/vexo/GUI/Menu-768", 3);
    EXPECT_NE(menu.find("<TD id=769 "), std::string::npos);
    EXPECT_EQ(menu.find("<TD id=770 "), std::string::npos);
    EXPECT_EQ(menu.find("<TD id=771 "), std::string::npos);
    EXPECT_EQ(menu.find("<TD id=772 "), std::string::npos);
    // The server refuses the hidden entries' pages too.
    EXPECT_NE(Get("/vexo/GUI/Menu/MM3/MS2", 3).find("WMenuRefused"), std::string::npos);
    EXPECT_EQ(Get("/vexo/GUI/Menu/MM3/MS2", 3).find("WChoiceShowHide"), std::string::npos);
    EXPECT_NE(Get("/vexo/GUI/Menu/MM3/MS3", 3).find("WMenuRefused"), std::string::npos);
    {
        TWebTestRequest request(*root);
        (void)request.Path("/vexo/GUI/Menu/MM3/MS4").UserLevel(3).Run();
        EXPECT_EQ(request.Outcome(), TWebOutcome::Login) << "below the entry's level: the login road";
    }
    // The condition true: shown.
    ASSERT_TRUE(condition->SetBool(true));
    EXPECT_NE(Get("/vexo/GUI/Menu-768", 3).find("<TD id=771 "), std::string::npos);
    // The administrator is an expert.
    menu = Get("/vexo/GUI/Menu-768", 4);
    for (const char* id : { "769", "770", "771", "772" })
        EXPECT_NE(menu.find(std::string("<TD id=") + id + " "), std::string::npos) << id;
    // Level 1: the top menu itself is not shown.
    EXPECT_EQ(Get("/vexo/GUI/Menu-768", 1).find("Configuration"), std::string::npos);
}

TEST_F(GUI, EntryPageSendsTheMainFrameToTheTargetAndRefreshLeavesIt)
{
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 2, 0, nullptr, false, 4, target, 93685), 0x0301);
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 2, 0, nullptr, false, -1, target, 93748), 0x0302);
    const std::string page = Get("/vexo/GUI/Menu/MM3/MS1", 2);
    EXPECT_NE(page.find("WAbsMainFrame().WChoiceShowHide(2);"), std::string::npos) << "nothing written: folds";
    EXPECT_NE(page.find("parent.WMain.document.URL=\"\\/WSID"), std::string::npos);
    EXPECT_NE(page.find("\\/Target-4?SCD=\"+_GetFrameWidth(\"WMain\")"), std::string::npos);
    EXPECT_NE(Get("/vexo/GUI/Menu/MM3/MS2", 2).find("\\/Target?Explore&SCD="), std::string::npos);
    const std::string refreshed = Get("/vexo/GUI/Menu/MM3/MS1", 2, "Refr=1");
    EXPECT_EQ(refreshed.find("parent.WMain.document.URL"), std::string::npos);
    EXPECT_NE(refreshed.find("DoLogOff"), std::string::npos);
}

// The URL a page sends the main frame to (by its script, "parent.WMain.document.URL=", or by the top menu's
// "MAIN" attribute) as the browser reads it, without its session part (each request here opens its own
// session); "-" when there is none.
std::string MainFrameUrl(const std::string& page, std::string_view before, std::string_view after)
{
    const std::size_t start = page.find(before);
    if (start == std::string::npos) return "-";
    const std::size_t from = start + before.size();
    std::string url = page.substr(from, page.find(after, from) - from);
    for (std::size_t at = url.find("\\/"); at != std::string::npos; at = url.find("\\/", at)) url.erase(at, 1);
    for (std::size_t at = url.find("&amp;"); at != std::string::npos; at = url.find("&amp;", at)) url.erase(at + 1, 4);
    if (url.starts_with("/WSID") && url.size() >= 15) url.erase(0, 15);
    return url;
}

TEST_F(GUI, TopMenuSendsTheMainFrameWhereTheEntryPanelWouldAndThePanelThenLeavesIt)
{
    TTestPage* other = Add<TTestPage>(*root, "Other");
    TTestPage* named = Add<TTestPage>(*root, "Named");
    named->mainPage = other;
    struct TCase {
        std::int32_t mode;
        TNod* target;
        const char* main;
    };
    const TCase cases[] = { { 4, target, "/Target-4?" }, { -1, target, "/Target?Explore&" }, { 0, named, "/Other?" } };
    for (const TCase& c : cases) {
        const std::uint16_t id = GUIMenuAddEntry(0x0300, 2, 0, nullptr, false, c.mode, c.target, 93685);
        ASSERT_NE(id, 0);
        const std::string cell = "<TD id=" + std::to_string(id) + " ";
        const std::string menu = Get("/vexo/GUI/Menu-768", 2);
        const std::size_t at = menu.find(cell);
        ASSERT_NE(at, std::string::npos) << c.main;
        const std::string entryPage = "/vexo/GUI/Menu/MM3/MS" + std::to_string(id & 0xFF);
        EXPECT_EQ(MainFrameUrl(menu.substr(at), "MAIN=\"", "\""), c.main);
        // Loaded alone, the panel sends the main frame to the same page; loaded by the click, it leaves it.
        EXPECT_EQ(MainFrameUrl(Get(entryPage, 2), "parent.WMain.document.URL=\"", "SCD="), c.main);
        const std::string refreshed = Get(entryPage, 2, "Refr");
        EXPECT_EQ(refreshed.find("parent.WMain.document.URL"), std::string::npos) << c.main;
        EXPECT_NE(refreshed.find("WChoiceShowHide("), std::string::npos) << "the panel still opens or folds";
    }
    // The click sends the main frame there, then the choice panel with "Refr".
    const std::string menu = Get("/vexo/GUI/Menu-768", 2);
    EXPECT_NE(menu.find("MyTop.WMenuOpen(MyMain+\"SCD=\"+_GetFrameWidth(\"WMain\")+\",\"+_GetFrameHeight(\"WMain\"),"
                        "MySM.URL+\"?Refr\");"),
        std::string::npos);
}

TEST_F(GUI, ExplorerEntryShowsTheObjectTreeWhoseItemsOpenTheirExplorerView)
{
    TNod* a = Add<TNodFolder>(*target, "A");

    TNod* b = Add<TNodFolder>(*target, "B<b>");
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 2, 0, nullptr, false, -1, target, 93748), 0x0301);
    const std::string page = Get("/vexo/GUI/Menu/MM3/MS1", 4);
    EXPECT_NE(page.find("WAbsMainFrame().WChoiceShowHide(1);"), std::string::npos) << "the tree opens the panel";
    // The tree's drawing call and its script survive the panel's fresh start.
    EXPECT_NE(page.find("WTreeExecute(\""), std::string::npos) << page;
    EXPECT_NE(page.find("LIB.js-1928910"), std::string::npos) << "the tree script";
    EXPECT_NE(page.find("<Table id=\"MenuWTreeSel\""), std::string::npos);
    EXPECT_NE(page.find("/Target/A?Explore"), std::string::npos) << "an item opens its explorer view";
    EXPECT_NE(page.find("\"WMain\""), std::string::npos) << "in the main frame";
    EXPECT_EQ(page.find("B<b>"), std::string::npos) << "names are escaped";
    EXPECT_NE(page.find("\\/Target?Explore&SCD="), std::string::npos)
        << "the main frame shows the target's explorer view";

    // A drop from the panel's tree: a GET moves nothing, a POST moves (with the rights the tree's drops
    // check) and leaves the main frame.
    const std::string drop = "WTreeDrop=" + b->GetRootPath() + "^" + a->GetRootPath();
    (void)Get("/vexo/GUI/Menu/MM3/MS1", 4, drop);
    EXPECT_EQ(b->Parent(), target) << "a GET";
    TWebTestRequest request(*root);
    const std::string moved = request.Path("/vexo/GUI/Menu/MM3/MS1").UserLevel(4).Body(drop).Post().Run();
    EXPECT_EQ(b->Parent(), a);
    EXPECT_NE(moved.find("id=\"WTreeNote\""), std::string::npos);
    EXPECT_EQ(moved.find("parent.WMain.document.URL"), std::string::npos) << "the main frame stays";
}

TEST_F(GUI, TopMenuOpensTheStartEntryAndPingsOnlyWhenAsked)
{
    ASSERT_EQ(GUIMenuFolder()->GetLong(), kGUIDefaultStartEntry);
    for (int n = 1; n <= 5; ++n) ASSERT_NE(GUIMenuAddEntry(0x0100, 1, 0, nullptr, false, 0, target, 93685), 0);
    std::string menu = Get("/vexo/GUI/Menu", 2);
    EXPECT_NE(menu.find("OnSubMenuClick(document.getElementById(\"261\"));"), std::string::npos);
    EXPECT_NE(menu.find("<TD width=7 background=\"/vexo/GUI/Skins/Default/MenuSL\">"), std::string::npos)
        << "menu 1 selected";
    EXPECT_NE(menu.find("function PingTimer()"), std::string::npos);
    EXPECT_EQ(menu.find("setInterval(\"PingTimer()\""), std::string::npos) << "ping off";
    ASSERT_TRUE(ping->SetBool(true));
    menu = Get("/vexo/GUI/Menu", 2);
    EXPECT_NE(menu.find("setInterval(\"PingTimer()\",50*1000+10000);"), std::string::npos);
    EXPECT_NE(menu.find("MyIF.src=\"\\/WSID"), std::string::npos);
    const std::string pong = Get("/vexo/GUI/Menu-1", 2);
    EXPECT_NE(pong.find("<META HTTP-EQUIV=\"Refresh\" CONTENT=\"50; URL=/WSID"), std::string::npos);
    EXPECT_NE(pong.find("<BODY OnLoad=\"parent.gPong=true;\">"), std::string::npos);
}

TEST_F(GUI, MenuTextsAreEscapedForWhereTheyGo)
{
    ASSERT_EQ(GUIMenuAddEntry(0x0300, 2, 0, nullptr, false, 0, target, 93685), 0x0301);
    // Installers can write skin colours and name skins: nothing of them leaves its value.
    TNodGUISkin* skin = GUICurrentSkin();
    ASSERT_TRUE(skin->ChildById(TSkinProp::SubMenuColor)->SetValueText("#fff';alert(1)"));
    ASSERT_TRUE(skin->Rename("a\"b<c"));
    const std::string menu = Get("/vexo/GUI/Menu-768", 2);
    EXPECT_EQ(menu.find("alert(1)"), std::string::npos);
    EXPECT_NE(menu.find("color:'#fffalert1';"), std::string::npos);
    EXPECT_EQ(menu.find("a\"b<c"), std::string::npos);
    EXPECT_NE(menu.find("a&quot;b&lt;c"), std::string::npos);
}

TEST_F(GUI, SkinValuesAndTheCurrentSkin)
{
    EXPECT_EQ(GUISkinValue(TSkinProp::VGris), "/vexo/GUI/Skins/Default/VGris");
    EXPECT_EQ(GUISkinValue(TSkinProp::SubMenuColor), "#C0CBD6");
    EXPECT_EQ(GUISkinValue(27), "");
    const std::string gif = Gif(4, 40, 1234);
    TBuffer buffer;
    buffer.AddStr(gif);
    ASSERT_TRUE(Picture(TSkinProp::VGris)->SetBLOB(&buffer));
    EXPECT_EQ(GUISkinValue(TSkinProp::VGris), "/vexo/GUI/Skins/Default/VGris-1234");
    // An empty value brings the default back; a save then stores an empty picture.
    TBuffer empty;
    ASSERT_TRUE(Picture(TSkinProp::VGris)->SetBLOB(&empty));
    EXPECT_EQ(GUISkinValue(TSkinProp::VGris), "/vexo/GUI/Skins/Default/VGris");
    EXPECT_EQ(Picture(TSkinProp::VGris)->GetBLOB()->Size(), StoreItem(99974).size());
    root->SetSavingConfig(true);
    EXPECT_EQ(Picture(TSkinProp::VGris)->GetBLOB()->Size(), 0u);
    root->SetSavingConfig(false);
    // The picture's path follows a rename of its skin and of the skin's folder.
    ASSERT_TRUE(GUICurrentSkin()->Rename("Day"));
    EXPECT_EQ(GUISkinValue(TSkinProp::VGris), "/vexo/GUI/Skins/Day/VGris");
    ASSERT_TRUE(process->Rename("vexo2"));
    EXPECT_EQ(GUISkinValue(TSkinProp::VGris), "/vexo2/GUI/Skins/Day/VGris");
    ASSERT_TRUE(process->Rename("vexo"));
    ASSERT_TRUE(GUICurrentSkin()->Rename("Default"));
    EXPECT_EQ(GUISkinValue(TSkinProp::VGris), "/vexo/GUI/Skins/Default/VGris");

    // Two skins: the active one is current; with none active, the first.
    TNod* skins = gui->ChildById(kGUISkinsId);
    auto* second = static_cast<TNodGUISkin*>(TNod::Create(TNodGUISkin::StaticClass(), "Night", *skins));
    ASSERT_TRUE(GUICurrentSkin()->SetBool(false));
    ASSERT_TRUE(second->SetBool(true));
    HTMLContext().currentSkin = nullptr;
    GUISelectCurrentSkin();
    EXPECT_EQ(GUICurrentSkin(), second);
    ASSERT_TRUE(second->SetBool(false));
    HTMLContext().currentSkin = nullptr;
    GUISelectCurrentSkin();
    EXPECT_EQ(GUICurrentSkin()->GetDisplayName(), "Default");
}

// The skin generation stands for every value pages read of the current skin: each change of one, through
// whichever road, moves it; while the current skin does not run it stands for nothing (0: the values are
// to be read).
TEST_F(GUI, EveryChangeOfWhatTheSkinGivesPagesMovesTheSkinGeneration)
{
    TNodGUISkin* skin = GUICurrentSkin();
    TNod* skins = gui->ChildById(kGUISkinsId);
    ASSERT_NE(skins, nullptr);
    const auto values = [] {
        std::string all;
        for (std::int32_t id = 1; id <= TSkinProp::Count; ++id) all += GUISkinValue(id) + "|";
        return all;
    };
    const auto store = [this](std::int32_t id, const std::string& bytes) {
        TBuffer buffer;
        buffer.AddStr(bytes);
        ASSERT_TRUE(Picture(id)->SetBLOB(&buffer));
    };
    TNodGUISkin* night = nullptr;
    struct TStep {
        const char* what;
        std::function<void()> change;
    };
    const TStep steps[] = {
        { "a colour written through its node",
            [&] { ASSERT_TRUE(skin->ChildById(TSkinProp::BGColor)->SetValueText("#123456")); } },
        { "a colour written through the skin's table",
            [&] { ASSERT_TRUE(skin->SetPropText(TSkinProp::MenuTColor, "#654321")); } },
        { "a picture stored", [&] { store(TSkinProp::VGris, Gif(4, 40, 321)); } },
        { "another picture of another size", [&] { store(TSkinProp::VGris, Gif(4, 40, 322)); } },
        { "the default picture back", [&] { store(TSkinProp::VGris, ""); } },
        { "another skin current",
            [&] {
                night = static_cast<TNodGUISkin*>(TNod::Create(TNodGUISkin::StaticClass(), "Night", *skins));
                night->Command(TNodCommand::Start);
                ASSERT_TRUE(night->ChildById(TSkinProp::BGColor)->SetValueText("#000000"));
                ASSERT_TRUE(skin->SetBool(false));
                ASSERT_TRUE(night->SetBool(true));
                HTMLContext().currentSkin = nullptr;
                GUISelectCurrentSkin();
                ASSERT_EQ(GUICurrentSkin(), night);
            } },
        { "a colour of the new current skin",
            [&] { ASSERT_TRUE(night->ChildById(TSkinProp::BGColor)->SetValueText("#000001")); } },
    };
    for (const TStep& step : steps) {
        const std::string before = values();
        const std::uint64_t generation = GUISkinGeneration();
        ASSERT_NE(generation, 0u) << step.what;
        step.change();
        ASSERT_NE(values(), before) << step.what << ": a change pages see";
        EXPECT_NE(GUISkinGeneration(), generation) << step.what;
        EXPECT_NE(GUISkinGeneration(), 0u) << step.what;
    }
    // Stopped, the current skin is none; a skin that is current but not running stands for nothing.
    night->Command(TNodCommand::Stop);
    EXPECT_EQ(GUICurrentSkin(), nullptr);
    EXPECT_EQ(GUISkinGeneration(), 0u);
    HTMLContext().currentSkin = night;
    EXPECT_EQ(GUISkinGeneration(), 0u);
    HTMLContext().currentSkin = skin;
    EXPECT_NE(GUISkinGeneration(), 0u);
}

TEST_F(GUI, SkinPictureCheck)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24);
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x04xx\xFF\xC0\0\x11\x08\0\x20\0\x30\x03", 19);
    const struct {
        const char* name;
        std::string bytes;
        TSkinPictureCheck result;
    } cases[] = {
        { "GIF", Gif(16, 16, 30), TSkinPictureCheck::Ok },
        { "GIF without width", Gif(0, 16, 30), TSkinPictureCheck::NotAPicture },
        { "GIF too wide", Gif(5000, 16, 30), TSkinPictureCheck::NotAPicture },
        { "PNG", png, TSkinPictureCheck::Ok },
        { "PNG without IHDR", png.substr(0, 12) + "XXXX" + png.substr(16), TSkinPictureCheck::NotAPicture },
        { "JPEG", jpeg, TSkinPictureCheck::Ok },
        { "JPEG without frame", jpeg.substr(0, 8), TSkinPictureCheck::NotAPicture },
        { "SVG", "<svg onload=\"alert(1)\"/>", TSkinPictureCheck::NotAPicture },
        { "empty", "", TSkinPictureCheck::Empty },
        { "too big", Gif(16, 16, kSkinPictureMax + 1), TSkinPictureCheck::TooBig },
        { "at the cap", Gif(16, 16, kSkinPictureMax), TSkinPictureCheck::Ok },
    };
    for (const auto& c : cases) EXPECT_EQ(GUICheckSkinPicture(Bytes(c.bytes)), c.result) << c.name;
    // Refused by the property whatever road the bytes take.
    TBuffer svg;
    svg.AddStr("<svg/>");
    EXPECT_FALSE(Picture(TSkinProp::Welcome)->SetBLOB(&svg));
    EXPECT_EQ(Picture(TSkinProp::Welcome)->Picture(), nullptr);
}

TEST_F(GUI, PictureUploadNeedsAPostAWriterAndAPicture)
{
    const std::string gif = Gif(20, 10, 300);
    auto post = [&](std::uint8_t level, std::string_view fileName, std::string_view content) {
        TWebTestRequest request(*root);
        return request.Path("/vexo/GUI/Skins/Default-103").UserLevel(level).Body(Upload(fileName, content)).Run();
    };
    // A user who may not write the skin is refused and nothing changes.
    std::string page = post(2, "w.gif", gif);
    EXPECT_NE(page.find("Your&nbsp;level&nbsp;is&nbsp;too&nbsp;low"), std::string::npos) << page;
    EXPECT_EQ(Picture(TSkinProp::Welcome)->Picture(), nullptr);
    // Not a picture: refused, with the cleaned name.
    page = post(3, "C:\\tmp\\x<y>.svg", "<svg/>");
    EXPECT_NE(page.find("x&lt;y&gt;.svg"), std::string::npos) << page;
    EXPECT_NE(page.find("is&nbsp;not"), std::string::npos) << page;
    EXPECT_EQ(Picture(TSkinProp::Welcome)->Picture(), nullptr);
    // A picture from an installer: stored, and its URL changes with it.
    page = post(3, "w.gif", gif);
    ASSERT_NE(Picture(TSkinProp::Welcome)->Picture(), nullptr);
    EXPECT_EQ(Picture(TSkinProp::Welcome)->Picture()->ToString(), gif);
    EXPECT_NE(page.find("src=\"/vexo/GUI/Skins/Default/Welcome-300\""), std::string::npos);
    // The picture serves its bytes, to anyone (the login page shows the skin too).
    TWebTestRequest request(*root);
    EXPECT_EQ(request.Path("/vexo/GUI/Skins/Default/Welcome-300").Run(), gif);
    EXPECT_EQ(request.Header("Content-Type"), " application/octet-stream");
    EXPECT_GT(TextToSeconds(StrTrim(request.Header("Expires")), 10), HTMLNowSeconds() + 27 * 86400);
    // A GET never changes it.
    EXPECT_EQ(Get("/vexo/GUI/Skins/Default-103", 3, "UpLoad=x").find("recorded"), std::string::npos);
}

TEST_F(GUI, ScriptTextsForOtherPages)
{
    EXPECT_EQ(GUIOpenSubWindowScript("/WSID0000000042/a/b-3", "WMain", 650, -80, true, false),
        "WGUIOpenSubWindow('/WSID0000000042/a/b-3',WAbsMainFrame().WMain,'650','80%',true,false);");
    EXPECT_EQ(GUISlideOpenScript("", "</script>'", "u"), "WGUISlideOpen('\\x3C/script>\\'','u');");
    EXPECT_EQ(
        GUIOpenSubWindowScript("u", "", -80, 10, false, true), "WGUIOpenSubWindow('u',null,'80%','10',false,true);");
    EXPECT_EQ(GUICloseSubWindowScript(), "WGUICloseSubWindow();");
    EXPECT_EQ(GUISlideAddGroupScript("WChoice", "T'x", "p", "u", true),
        "WAbsMainFrame().WChoice.WMSlideAddGroup('T\\'x','p','u',true);");
    EXPECT_EQ(GUISlideOpenScript("", "T", "u"), "WGUISlideOpen('T','u');");
    EXPECT_EQ(GUIFrameDataRef(1, 0), "WAbsMainFrame().gWChoiceData.Form");
    EXPECT_EQ(GUIFrameDataRef(2, 1), "WAbsMainFrame().gWMainData.Args");
    EXPECT_EQ(GUIFrameDataRef(3, 0), "WAbsMainFrame().gWTopMenuData.SubFrameId");
    EXPECT_EQ(GUIFrameDataRef(4, 0), "WAbsMainFrame().");
    EXPECT_EQ(GUIOpenSubWindowScript(std::string(300, 'a'), "", 1, 1, false, false).size(), 255u);
}

} // namespace
