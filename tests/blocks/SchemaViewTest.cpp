// The schema pages of a resource, served by the web server's own dispatch: the edit page applies a posted
// schema (blocks created, moved, deleted, inputs rewired with relative links, pins labelled) only from a POST
// of a writer, and a post that is cut or malformed changes nothing; the frame, read-only, palette and pin
// value pages.

#include "blocks/FnctBlockPages.h"
#include "blocks/Fnct_Logic.h"
#include "kernel/K2Intl.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_DIY.h"
#include "resources/Ress_View.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_View.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WEB_KeptPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// Posts schemas to a resource's view and checks both the tree they leave and the pages served
// afterwards. Obj and Scv build the schema text, Edit encodes and posts it, and ViewOf, LinkTarget
// and LinkText read back positions and links. An applied schema is the full wanted state: it must
// contain the resource itself as ".", and a block it omits is deleted. The later tests turn to
// caching, comparing text reused from earlier pages with text built after the caches are emptied.
class SchemaView : public TFnctPagesTest {
protected:
    void SetUp() override
    {
        TFnctPagesTest::SetUp();
        // The lookup already filters on the class, which is what makes the static cast valid; a
        // null result stays null and stops at the assertion.
        view = static_cast<TNodRView*>(ress->ChildByIdOfClass(TRessProp::View, TNodRView::StaticClass()));
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        // The screen size lives in a shared context, not in the fixture's tree. Left at 3 by a
        // test, it would change the grid that later tests expect.
        ResourcesContext().screenSize = 0;
        TFnctPagesTest::TearDown();
    }
    // The form body of a post of the edit page: the schema in "Blob", percent-encoded, then the rest.
    static std::string Body(std::string_view schema, std::string_view rest = {})
    {
        // Bytes other than ASCII letters and digits become %XX, so "<SCV>" travels as "%3CSCV%3E"
        // and no schema character is taken for a form separator.
        std::string body = "Blob=";
        for (char c : schema) {
            // Where char is signed, a byte above 127 would be negative and the shift below would
            // index before the digit table. As unsigned, 0xE9 gives digits 14 and 9, "%E9".
            const auto u = static_cast<unsigned char>(c);
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                body += c;
            } else {
                static const char* hex = "0123456789ABCDEF";
                body += '%';
                body += hex[u >> 4];
                body += hex[u & 15];
            }
        }
        // Appended unescaped, since it holds form fields of its own, such as "BP_12=1" for a
        // button.
        if (!rest.empty()) body += "&" + std::string(rest);
        return body;
    }
    // Level 3 is the default because it may write the resource; the final argument makes the
    // request a POST.
    std::string Edit(std::string_view schema, std::string_view rest = {}, std::uint8_t level = 3)
    {
        return Page(Url(*view) + "-513", level, Body(schema, rest), true);
    }
    // The code is the object's class code: a dropped "605" makes a block whose GetClassCode is
    // 605.
    static std::string Obj(std::string_view path, int x, int y, std::string_view code, std::string_view pins = {})
    {
        return "<OBJ><!OHD " + std::string(path) + "," + std::to_string(x) + "," + std::to_string(y) + ","
            + std::string(code) + "><IO>" + std::string(pins) + "</IO></OBJ>";
    }
    static std::string Scv(std::string_view objects) { return "<SCV>" + std::string(objects) + "</SCV>"; }
    // Callers use the result unchecked, so the node must have a view child.
    TNodView* ViewOf(TNod& node) { return static_cast<TNodView*>(node.FirstChildOfClass(TNodView::StaticClass())); }
    // Null can mean no such pin, no link node or a link without target. A test expecting null must
    // therefore name a pin that exists.
    static TNod* LinkTarget(TNod& owner, std::string_view pin)
    {
        TNod* io = owner.ChildByName(pin);
        TNodAlias* link = io != nullptr ? NodLinkOf(*io) : nullptr;
        return link != nullptr ? link->GetTarget() : nullptr;
    }
    // "?" marks a missing pin or link node, which keeps it apart from the empty text of an
    // unlinked input.
    static std::string LinkText(TNod& owner, std::string_view pin)
    {
        TNod* io = owner.ChildByName(pin);
        TNodAlias* link = io != nullptr ? NodLinkOf(*io) : nullptr;
        return link != nullptr ? link->GetValueText() : std::string("?");
    }
    // The resource's own block, included because a schema without its owner is refused whole.
    const std::string self = Obj(".", 25, 10, "620");
    TNodRView* view = nullptr;
};

TEST_F(SchemaView, ADroppedBlockIsCreatedInTheFunctionFolderAndBecomesTheSelectedObject)
{
    // "*NEW1" is a placeholder used within the post; the folder gives the block its real name.
    const std::string page = Edit(Scv(self + Obj("*NEW1", 3, 4, "605")));
    TNod* made = blocks->ChildByName("F0001");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassCode(), 605);
    EXPECT_EQ(ViewOf(*made)->X(), 3);
    EXPECT_EQ(ViewOf(*made)->Y(), 4);
    // The answer to the post already uses the real path, so the page can go on editing the block
    // without being asked again.
    EXPECT_NE(page.find("gSelectedObjId=\".FNCT.F0001\""), std::string::npos);
    EXPECT_NE(page.find("WAddNewObj(\".FNCT.F0001\""), std::string::npos) << "drawn with its pins at once";
    EXPECT_NE(page.find("gCanEdit=true"), std::string::npos) << "no button: the edit page again";

    (void)Edit(Scv(self + Obj(".FNCT.F0001", 3, 4, "605") + Obj("*NEW1", 9, 9, "605") + Obj("*NEW2", 9, 20, "0")
        + Obj("*NEW3", 9, 30, "1") + Obj("*NEW4", 9, 40, "63")));
    EXPECT_NE(blocks->ChildByName("F0002"), nullptr) << "the next free name";
    // F0001 is repeated by its path in that post and so survives; of the four drops only the first
    // adds a block, giving two.
    EXPECT_EQ(blocks->ChildCount(), 2u) << "no class, an unknown class or the blocks' base make nothing";
}

TEST_F(SchemaView, BlocksMoveAndABlockLeftOutOfThePostIsDeleted)
{
    // Both blocks are made straight in the tree, so the single post below is the one thing that
    // can move or delete them.
    auto* first = Block<TNodFnctLogicNOT>("F0001");
    auto* second = Block<TNodFnctLogicNOT>("F0002");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    (void)Edit(Scv(Obj(".", 30, 12, "620") + Obj(".FNCT.F0001", 7, 8, "605")));
    EXPECT_EQ(ViewOf(*ress)->X(), 30);
    EXPECT_EQ(ViewOf(*ress)->Y(), 12);
    // Comparing pointers shows that the block was moved in place, not deleted and made again under
    // its old name.
    ASSERT_EQ(blocks->ChildByName("F0001"), first);
    EXPECT_EQ(ViewOf(*first)->GetValueText(), "7|8");
    EXPECT_EQ(blocks->ChildByName("F0002"), nullptr);
}

TEST_F(SchemaView, APostThatIsMissingCutMalformedOrWithoutItsOwnerChangesNothing)
{
    auto* first = Block<TNodFnctLogicNOT>("F0001");
    ASSERT_NE(first, nullptr);
    // Applied even in part, this schema would leave a trace: the resource at x 30, a second block,
    // or F0001 gone because it is not listed.
    const std::string whole = Scv(Obj(".", 30, 12, "620") + Obj("*NEW1", 3, 4, "605"));
    // In order: no schema; the six characters of "</SCV>" cut off; a cut just after "*NEW"; an
    // object header left open; an x of 70000; a schema without the owner; an empty schema. Several
    // begin with a valid record for the owner, so moving it before the whole text is checked would
    // show.
    for (const std::string& post : { std::string(), whole.substr(0, whole.size() - 6),
             whole.substr(0, whole.find("*NEW1") + 4), Scv(Obj(".", 30, 12, "620") + "<OBJ><!OHD x"),
             Scv(Obj(".", 70000, 12, "620")), Scv(Obj(".FNCT.F0001", 1, 1, "605")), Scv("") }) {
        (void)Edit(post);
        EXPECT_EQ(blocks->ChildByName("F0001"), first) << post;
        EXPECT_EQ(blocks->ChildCount(), 1u) << post;
        EXPECT_NE(ViewOf(*ress)->X(), 30) << post;
    }
}

TEST_F(SchemaView, OnlyAWriterPostingTheEditPageAppliesASchema)
{
    auto* first = Block<TNodFnctLogicNOT>("F0001");
    ASSERT_NE(first, nullptr);
    // The schema moves the resource to x 30 and omits F0001, so applying it would show in two
    // places.
    const std::string post = Scv(Obj(".", 30, 12, "620"));
    const std::string operatorPage = Edit(post, {}, 2);
    EXPECT_NE(blocks->ChildByName("F0001"), nullptr) << "level 2 may not write the resource";
    EXPECT_EQ(operatorPage.find("gCanEdit=true"), std::string::npos) << "and gets the read-only page";
    // A GET carrying the same text writes nothing; nor does the read-only sub-page's POST.
    (void)Page(Url(*view) + "-513?" + Body(post), 3);
    (void)Page(Url(*view) + "-256", 3, Body(post), true);
    // Checked after both requests, so either of them writing would fail here.
    EXPECT_NE(blocks->ChildByName("F0001"), nullptr);
    EXPECT_NE(ViewOf(*ress)->X(), 30);
}

TEST_F(SchemaView, InputsAreRewiredWithRelativeLinksAndAnUnchangedLinkIsLeftAlone)
{
    auto* block = Block<TNodFnctLogicNOT>("F0001");
    ASSERT_NE(block, nullptr);
    // Pin records follow one another in groups of seven fields: pin, two numbers, other object,
    // its pin, a number, label. Here ".Out" has no source and the label "Trip", while ".In" takes
    // ".Witness" of "." and has an empty label.
    const std::string blockPins = ".Out,1,258,,,1,Trip,.In,0,136,.,.Witness,1,";
    const std::string ownerPins = ".InFault,5,136,.FNCT.F0001,.Out,1,";
    (void)Edit(Scv(Obj(".", 25, 10, "620", ownerPins) + Obj(".FNCT.F0001", 3, 4, "605", blockPins)));
    EXPECT_EQ(LinkTarget(*block, "In"), ress->ChildByName("Witness"));
    EXPECT_EQ(LinkText(*block, "In").substr(0, 1), ".") << "a relative link: " << LinkText(*block, "In");
    // The owner's record uses the block's path for the object and ".Out" for the pin; the two
    // together name the source node.
    EXPECT_EQ(LinkTarget(*ress, "InFault"), block->ChildByName("Out"));
    EXPECT_EQ(IOGetLabel(*static_cast<TNodPropIO*>(block->ChildByName("Out"))), "Trip");

    // The same post again: the link keeps its target and its text.
    TNod* before = NodLinkOf(*block->ChildByName("In"));
    // The text is kept along with the node, because a link rewritten to the same target could
    // still change its text.
    const std::string text = LinkText(*block, "In");
    (void)Edit(Scv(Obj(".", 25, 10, "620", ownerPins) + Obj(".FNCT.F0001", 3, 4, "605", blockPins)));
    EXPECT_EQ(NodLinkOf(*block->ChildByName("In")), before);
    EXPECT_EQ(LinkText(*block, "In"), text);

    // A target that names no node unlinks; an unknown pin is ignored; a target outside what the user may read
    // is refused.
    (void)Edit(Scv(Obj(".", 25, 10, "620", ".InFault,5,136,.FNCT.F0009,.Out,1,,.Nope,1,136,.,.Witness,1,")
        + Obj(".FNCT.F0001", 3, 4, "605", blockPins)));
    // F0009 does not exist, so the old link is dropped rather than kept. The valid source given to
    // the unknown ".Nope" does not stop the rest of the post.
    EXPECT_EQ(LinkTarget(*ress, "InFault"), nullptr);
    // The key must really exist: a path naming no node would unlink the input, as just seen. With
    // a real node, the old target staying in place shows a refusal.
    TNod* vault = root->CreateChild(TVault::StaticClass(), "Vault", true);
    ASSERT_NE(vault, nullptr);
    ASSERT_NE(vault->CreateChild(TNodVarBoolean::StaticClass(), "Key", true), nullptr);
    (void)Edit(Scv(Obj(".", 25, 10, "620") + Obj(".FNCT.F0001", 3, 4, "605", ".In,0,136,,:Vault.Key,1,")));
    EXPECT_EQ(LinkTarget(*block, "In"), ress->ChildByName("Witness")) << "the vault is the administrator's";
}

TEST_F(SchemaView, APinNamingANewBlockByItsPostedPathIsWiredToTheBlockMade)
{
    (void)Edit(Scv(Obj(".", 25, 10, "620", ".InFault,5,136,*NEW1,.Out,1,") + Obj("*NEW1", 3, 4, "605")));
    // The owner comes first in the post and names "*NEW1" before that object's own record. Blocks
    // therefore have to be made before pins are wired, or this source would not be found.
    TNod* made = blocks->ChildByName("F0001");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(LinkTarget(*ress, "InFault"), made->ChildByName("Out"));
}

TEST_F(SchemaView, AnObjectOutsideThePageIsNeitherMovedNorCreated)
{
    auto* other = Make<TNodRessDIY>("R9", site);
    ASSERT_NE(other, nullptr);
    // Taken before the post, since the expected position is simply whatever R9 had.
    const std::string before = ViewOf(*other)->GetValueText();
    (void)Edit(Scv(self + Obj("..R9", 1, 1, "620") + Obj(":Site", 2, 2, "605") + Obj("..R9.FNCT", 2, 2, "605")));
    EXPECT_EQ(ViewOf(*other)->GetValueText(), before);
    // A path that is not a "*NEW" drop creates nothing, even with a block's class code and a
    // function folder as its path.
    EXPECT_EQ(blocks->ChildCount(), 0u);
}

TEST_F(SchemaView, ValidateLeavesTheEditPageAndTheToggleMakesTheLinksAbsolute)
{
    auto* block = Block<TNodFnctLogicNOT>("F0001");
    ASSERT_NE(block, nullptr);
    // The link is posted in the relative form, so the ':' checked at the end can come only from
    // the toggle.
    const std::string schema = Scv(self + Obj(".FNCT.F0001", 3, 4, "605", ".In,0,136,.,.Witness,1,"));
    const std::string page = Edit(schema, "BP_12=1");
    EXPECT_NE(page.find("gCanEdit=false"), std::string::npos) << "the read-only page";
    EXPECT_EQ(LinkTarget(*block, "In"), ress->ChildByName("Witness")) << "the schema was applied first";
    (void)Edit(schema, "BP_6=1");
    // The schema is the same as before; the button field alone turns the leading '.' of the link
    // into ':'.
    EXPECT_EQ(LinkText(*block, "In").substr(0, 1), ":") << LinkText(*block, "In");
}

TEST_F(SchemaView, ThePagesOfTheViewFrameGridPaletteAndPinValues)
{
    auto* block = Block<TNodFnctLogicNOT>("F0001");
    ASSERT_NE(block, nullptr);
    // The bare URL gives the frame; the numbered suffixes used below select the pages inside it.
    const std::string frame = Page(Url(*view), 3);
    EXPECT_NE(frame.find("name=\"IFViewSchema\""), std::string::npos);
    EXPECT_NE(frame.find(Url(*view) + "-256"), std::string::npos);
    EXPECT_NE(frame.find("name=\"IFViewParam\""), std::string::npos);

    // Asked at level 1 with the screen size still 0, which gives the 70 by 40 grid; size 3 below
    // gives 100 by 60.
    std::string schema = Page(Url(*view) + "-256", 1);
    EXPECT_NE(schema.find("gDataTabWidth=70;var gDataTabHeigh=40;"), std::string::npos);
    EXPECT_NE(schema.find("WAddNewObj(\".\""), std::string::npos);
    EXPECT_NE(schema.find("WAddNewObj(\".FNCT.F0001\""), std::string::npos);
    EXPECT_EQ(schema.find("Resource Conception"), std::string::npos) << "a guest may not edit";
    EXPECT_NE(schema.find("LIB.js-1550068"), std::string::npos);
    EXPECT_NE(Page(Url(*view) + "-256", 3).find("Resource Conception"), std::string::npos);
    ResourcesContext().screenSize = 3;
    schema = Page(Url(*view) + "-513", 3);
    EXPECT_NE(schema.find("gDataTabWidth=100;var gDataTabHeigh=60;"), std::string::npos);
    EXPECT_NE(schema.find("name=\"Blob\""), std::string::npos);
    EXPECT_NE(schema.find("WPackSyn();"), std::string::npos);

    const std::string palette = Page(Url(*view) + "-769", 3);
    EXPECT_NE(palette.find("RESS^605"), std::string::npos) << "the NOT block in the palette";
    // The closing quote belongs to the search: without it, a class code that merely starts with
    // 63, such as 630, would match too.
    EXPECT_EQ(palette.find("RESS^63\""), std::string::npos) << "not the blocks' base";

    // The label holds markup characters on purpose, so that an unescaped copy can be found in the
    // page below.
    IOSetLabel(*static_cast<TNodPropIO*>(block->ChildByName("Out")), true, "<b>&");
    const std::string values = Page(Url(*view) + "-4096", 1);
    EXPECT_NE(values.find("class=\"WPinValue\""), std::string::npos);
    // The block's input is not linked and reads false, so its output is true.
    EXPECT_NE(values.find("True"), std::string::npos) << "NOT of a false input";
    EXPECT_EQ(values.find("<b>&"), std::string::npos) << "escaped";
}

TEST_F(SchemaView, ThePaletteListsAtMostAHundredBlockClassesSortedByGroupThenCaption)
{
    const std::string palette = Page(Url(*view) + "-769", 3);
    std::size_t count = 0;
    // Searching on from one character past each hit counts each entry once, since "RESS^" cannot
    // overlap itself. The bounds are loose so that block classes can be added without touching the
    // test.
    for (std::size_t at = palette.find("RESS^"); at != std::string::npos; at = palette.find("RESS^", at + 1)) ++count;
    EXPECT_GT(count, 10u);
    EXPECT_LE(count, 100u);
}

// The object calls of a view's page are kept from one page to the next while what they read stays. Each thing
// a call reads, changed (most of them without telling anyone), gives the bytes of a page whose calls are all
// made anew, and other bytes than before.
TEST_F(SchemaView, KeptObjectCallsFollowEveryChangeOfWhatTheyRead)
{
    auto* first = Block<TNodFnctLogicNOT>("F0001");
    auto* second = Block<TNodFnctLogicNOT>("F0002");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    (void)Edit(Scv(self + Obj(".FNCT.F0001", 3, 4, "605", ".In,0,136,.,.Witness,1,")
        + Obj(".FNCT.F0002", 12, 4, "605", ".In,0,136,.FNCT.F0001,.Out,1,")));
    // The cast is unchecked, so the owner must have a pin of that name.
    const auto io
        = [](TNod& owner, std::string_view name) { return static_cast<TNodPropIO*>(owner.ChildByName(name)); };
    const auto link = [&](TNod& owner, std::string_view name) { return NodLinkOf(*io(owner, name)); };
    const auto calls = [&] {
        const std::string page = Page(Url(*view) + "-513", 3);
        const std::size_t from = page.find("WAddNewObj(");
        const std::size_t to = page.find("WInitPlaceAllObjOnStart(");
        // If either mark is missing the whole page is returned. An empty string instead would let
        // two broken pages compare equal.
        std::string text = from != std::string::npos && to != std::string::npos ? page.substr(from, to - from) : page;
        // Each page has a session of its own: its number is left out of the comparison.
        for (std::size_t at = text.find("WSID"); at != std::string::npos; at = text.find("WSID", at + 1))
            text.replace(at + 4, std::min<std::size_t>(10, text.size() - at - 4), "0000000000");
        // Ten characters after each "WSID" were overwritten with zeros, fewer at the end of the
        // text, so that pages of different sessions can be compared.
        return text;
    };
    struct TChange {
        const char* what;
        std::function<void()> change;
        // False when the change need not alter the calls' text; the kept and the fresh text must
        // still be equal.
        bool shows = true;
    };
    // The language is not part of the fixture's tree, so it is saved here and put back after the
    // loop.
    const int language = IntlLanguage();
    // The changes run in this order on one tree and build on each other: the label is changed
    // after being set, and the F0003 deleted is the one added just before.
    const TChange changes[] = {
        { "a block moved", [&] { ViewOf(*second)->SetPosition(20, 9); } },
        { "the resource moved", [&] { ViewOf(*ress)->SetPosition(40, 2); } },
        { "a pin labelled", [&] { IOSetLabel(*io(*first, "Out"), true, "Trip \"1\""); } },
        { "a label changed", [&] { IOSetLabel(*io(*first, "Out"), true, "Trip|<2>"); } },
        { "a pin disabled", [&] { (void)io(*first, "Out")->SetEnabled(false); } },
        { "a pin hidden", [&] { io(*ress, "InFault")->SetShown(0); } },
        { "a pin placed elsewhere", [&] { io(*first, "In")->SetPosition(4); } },
        { "an input rewired",
            [&] {
                // The path is taken from the link node itself, because a relative link text is
                // read from there and not from the block.
                TNodAlias* in = link(*second, "In");
                (void)in->SetValueText(in->TNod::GetRelativePath(ress->ChildByName("Witness")));
            } },
        { "an input unlinked", [&] { (void)link(*first, "In")->SetValueText(""); } },
        { "a link complemented",
            [&] {
                // If the child is missing nothing changes, and the check that the page differs
                // reports it.
                TNod* complement = link(*second, "In")->ChildByName("Not");
                if (complement != nullptr) (void)complement->SetValueText("1");
            } },
        { "a block renamed", [&] { (void)first->Rename("F0009"); } },
        { "a block added", [&] { (void)Block<TNodFnctLogicNOT>("F0003"); } },
        { "a block deleted", [&] { (void)blocks->DeleteChild(blocks->ChildByName("F0003")); } },
        { "the blocks reordered", [&] { (void)first->MoveAfter(second); } },
        { "the resource renamed", [&] { (void)ress->Rename("R7"); } },
        { "the language changed", [&] { IntlSetLanguage(language == 1 ? 0 : 1); }, false },
    };
    std::string before = calls();
    (void)calls();
    // Three calls: the resource's own block and the two NOT blocks. The page before this one had
    // filled the store.
    EXPECT_EQ(view->KeptObjectsTaken(), 3u) << "nothing changed: every call kept";
    for (const TChange& change : changes) {
        change.change();
        const std::string kept = calls();
        // The kept text is read before the store is emptied. The other way round, both texts would
        // come from fresh calls and a stale one would go unseen.
        view->ForgetKeptObjects();
        const std::string fresh = calls();
        EXPECT_EQ(kept, fresh) << change.what;
        if (change.shows) {
            EXPECT_NE(kept, before) << change.what << ": the change shows on the page";
        }
        before = fresh;
    }
    IntlSetLanguage(language);

    // One block moved: its call alone is made anew; the URLs carry each page's own session.
    (void)calls();
    ViewOf(*second)->SetPosition(2, 30);
    (void)calls();
    // Three objects remain after the changes, F0003 having been deleted; one has moved, so two
    // calls are reused. The page asked just before the move filled the store again after the
    // language was restored.
    EXPECT_EQ(view->KeptObjectsTaken(), 2u);
    const std::string page = Page(Url(*view) + "-513", 3);
    const std::size_t session = page.find("/WSID");
    ASSERT_NE(session, std::string::npos);
    // Fourteen characters: "WSID" and the ten of the number. A reused call that still carried an
    // earlier page's session would differ from this.
    const std::string own = page.substr(session + 1, 14);
    for (std::size_t at = page.find("WSID"); at != std::string::npos; at = page.find("WSID", at + 1))
        EXPECT_EQ(page.substr(at, 14), own);
}

// The edit page asked again in one session comes from its kept bytes; every change of what it reads, made
// through the tree, gives the page a fresh build gives, byte for byte.
class SchemaKeptPage : public SchemaView {
protected:
    void SetUp() override
    {
        SchemaView::SetUp();
        // The kept pages are reached through a static call and shared between views, so bytes left
        // by an earlier test are dropped first.
        TNodRView::KeptEditPages().Forget();
        // The server side held for the whole test: its users and sessions live across the requests.
        server = TWebTestServer::Shared();
        TNodFolderUser* users = UsersFolder();
        ASSERT_NE(users, nullptr);
        // The user needs a level that may write the resource, or the session would be served the
        // read-only schema.
        TNodUser* user = users->CreateUser("Designer", TUserLevel::Installer);
        ASSERT_NE(user, nullptr);
        TSessionItem* item = SessionFolder()->OpenSession(user);
        ASSERT_NE(item, nullptr);
        // The number is enough to build request paths and to close the session, so the item itself
        // is not held.
        session = item->Number();
    }
    void TearDown() override
    {
        // The session is closed while its folder and the tree still exist; the server is let go
        // last. The folder is tested for null, as SetUp may have stopped early.
        if (SessionFolder() != nullptr) (void)SessionFolder()->KillSession(session);
        SchemaView::TearDown();
        server.reset();
    }
    // The edit page in the session, its head's time left out (the one part written anew for each answer).
    std::string Ask(std::string_view body = {})
    {
        // The session in the path identifies the user, so no level is set. Using the same session
        // each time also keeps the URLs identical, which a byte comparison needs.
        TWebTestRequest request(*root);
        request.Path(WebSessionPath(session) + Url(*view) + "-513");
        if (!body.empty()) request.Body(body).Post();
        std::string page = request.Run();
        const std::string mark = "gWSiteTime=\"";
        const std::size_t at = page.find(mark);
        // Erases what stands between the quotes and leaves gWSiteTime="". The mark is 12
        // characters long: found at 100 with the closing quote at 120, it removes 8 characters
        // from 112.
        if (at != std::string::npos) page.erase(at + mark.size(), page.find('"', at + mark.size()) - at - mark.size());
        return page;
    }
    // Empties both stores. Dropping the pages alone would let the new one be assembled from kept
    // object calls, and a stale call would appear on both sides of the comparison.
    std::string Fresh()
    {
        TNodRView::KeptEditPages().Forget();
        view->ForgetKeptObjects();
        return Ask();
    }
    // A running count, so tests compare it before and after a request rather than with a fixed
    // value.
    static std::uint64_t Answers() { return TNodRView::KeptEditPages().Answers(); }
    std::shared_ptr<TWebTestServer> server;
    std::uint32_t session = 0;
};

TEST_F(SchemaKeptPage, EveryChangeOfWhatTheEditPageReadsGivesItAnewAndTheSameAsAFreshBuild)
{
    auto* first = Block<TNodFnctLogicNOT>("F0001");
    auto* second = Block<TNodFnctLogicNOT>("F0002");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto io
        = [](TNod& owner, std::string_view name) { return static_cast<TNodPropIO*>(owner.ChildByName(name)); };
    const auto link = [&](TNod& owner, std::string_view name) { return NodLinkOf(*io(owner, name)); };
    // Filled by the step that adds a block and used by the later steps that link to it and delete
    // it, hence captured by reference.
    TNod* third = nullptr;
    struct TStep {
        const char* what;
        std::function<void()> change;
    };
    const int language = IntlLanguage();
    // Each step starts from the tree the previous one left, so the order matters: a label must
    // exist before its node is written, and a pin must be hidden before it is shown again. A
    // failed ASSERT inside a step leaves that step's function only; the loop goes on.
    const TStep steps[] = {
        { "a block moved", [&] { ViewOf(*second)->SetPosition(20, 9); } },
        { "the block moved back", [&] { ViewOf(*second)->SetPosition(12, 4); } },
        { "the resource's own block moved", [&] { ViewOf(*ress)->SetPosition(40, 2); } },
        { "a block added", [&] { third = Block<TNodFnctLogicNOT>("F0003"); } },
        { "a block linked",
            [&] {
                TNodAlias* in = link(*second, "In");
                (void)in->SetValueText(in->TNod::GetRelativePath(first->ChildByName("Out")));
            } },
        { "the link led to another block",
            [&] {
                TNodAlias* in = link(*second, "In");
                (void)in->SetValueText(in->TNod::GetRelativePath(third->ChildByName("Out")));
            } },
        { "the link's Not", [&] { ASSERT_TRUE(link(*second, "In")->SetPropText(1, "True")); } },
        { "the link removed", [&] { (void)link(*second, "In")->SetValueText(""); } },
        { "a pin labelled", [&] { IOSetLabel(*io(*first, "Out"), true, "Trip \"1\""); } },
        { "the label's text written in its node",
            [&] { ASSERT_TRUE(IOLabelNode(*io(*first, "Out"))->SetValueText("Trip 2")); } },
        { "a pin disabled", [&] { (void)io(*first, "Out")->SetEnabled(false); } },
        { "a pin placed elsewhere", [&] { io(*first, "In")->SetPosition(4); } },
        { "a pin hidden", [&] { io(*first, "In")->SetShown(0); } },
        { "the pin shown again", [&] { io(*first, "In")->SetShown(1); } },
        { "a block deleted", [&] { ASSERT_TRUE(blocks->DeleteChild(third)); } },
        { "the blocks reordered", [&] { ASSERT_TRUE(first->MoveAfter(second)); } },
        { "a block renamed", [&] { ASSERT_TRUE(first->Rename("F0009")); } },
        { "the resource's title", [&] { ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Boiler <1>")); } },
        { "the resource renamed", [&] { ASSERT_TRUE(ress->Rename("R7")); } },
        { "the grid's size", [&] { ResourcesContext().screenSize = 3; } },
        { "the language", [&] { IntlSetLanguage(language == 1 ? 0 : 1); } },
    };
    for (const TStep& step : steps) {
        const std::string before = Ask();
        ASSERT_NE(before.find("WAddNewObj("), std::string::npos) << step.what;
        // The second request must raise the count by one. This proves that bytes were really kept
        // before the change, without which the comparison below would say nothing about dropping
        // them.
        const std::uint64_t answers = Answers();
        ASSERT_EQ(Ask(), before) << step.what << ": kept";
        ASSERT_EQ(Answers(), answers + 1) << step.what << ": answered from the kept bytes";
        step.change();
        const std::string after = Ask();
        EXPECT_NE(after, before) << step.what;
        // The page after the change was asked before the stores were emptied, so it is the one
        // that could have been stale.
        EXPECT_EQ(after, Fresh()) << step.what << ": the same as a page built anew";
    }
    IntlSetLanguage(language);
}

TEST_F(SchemaKeptPage, APostIsNeverAnsweredFromKeptBytesAndAFreedViewLeavesNothingKept)
{
    auto* first = Block<TNodFnctLogicNOT>("F0001");
    ASSERT_NE(first, nullptr);
    // Building the page also keeps it, so the next request can be answered from those bytes.
    const std::string built = Fresh();
    EXPECT_EQ(Ask(), built);
    // A post moving the block: applied, and its answer is the page made anew.
    const std::uint64_t answers = Answers();
    const std::string posted = Ask(Body(Scv(self + Obj(".FNCT.F0001", 30, 20, "605"))));
    // The count has not moved, although a page for this session was kept when the post arrived.
    EXPECT_EQ(Answers(), answers);
    EXPECT_EQ(ViewOf(*first)->X(), 30);
    EXPECT_NE(posted, built);
    EXPECT_EQ(Ask(), Fresh());
    // A user who may not write the resource is shown the read-only schema, never the kept edit page.
    const std::string reader = Page(Url(*view) + "-513", 1);
    EXPECT_EQ(reader.find("gCanEdit=true"), std::string::npos);
    EXPECT_NE(reader.find("gCanEdit=false"), std::string::npos);
    // Freed, the view takes its pages with it.
    (void)Ask();
    // At least one page must be kept here, otherwise the zero at the end would hold even if
    // nothing had been removed.
    EXPECT_GE(TNodRView::KeptEditPages().Count(), 1U);
    ASSERT_TRUE(site->DeleteChild(ress));
    // Reaping comes before the count, so that a deleted view still waiting to be freed is gone by
    // then.
    root->ReapDoomed();
    EXPECT_EQ(TNodRView::KeptEditPages().Count(), 0U);
}

} // namespace
