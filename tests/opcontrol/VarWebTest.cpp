// The control's web variables: the template fill (value tags, text and check inputs, escaping, tags left
// open), the web folder, the classes by code, and the read/write link that copies its holder into its target.

#include "opcontrol/VarWeb.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "opcontrol/BDRess.h"
#include "opcontrol/Temps.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace corvane {
namespace {

// The control's clock stands at t until its next update (the answer, whether the machine's clock was set, is no).
void SetControlClock(TKernelTime t) { (void)Temps().SetClock(t, 0); }

// Nodes by lower-case path: value text and Boolean.
TTemplateLookup Nodes(const std::map<std::string, TTemplateNode>& nodes)
{
    // The map is copied into the function, because the callers pass a temporary that is gone once
    // Nodes returns. An unknown path gives a default node, which the fill treats as not found.
    return [nodes](std::string_view path) {
        const auto at = nodes.find(std::string(path));
        return at != nodes.end() ? at->second : TTemplateNode {};
    };
}

TEST(TemplateFill, TagsAreFilledFromTheNodes)
{
    // The keys are in lower case because the fill lowers a path before it asks for it: the tag
    // :ActiveX.Config.WorkPath finds :activex.config.workpath. Each node holds whether it exists,
    // its text and its Boolean.
    const TTemplateLookup lookup = Nodes({ { ":activex.config.workpath", { true, "d:\\data", false } },
        { ":activex.config.saveonquit", { true, "False", false } }, { "on", { true, "True", true } },
        { "evil", { true, "<script>alert('x')</script>&\"", true } } });
    struct TCase {
        const char* html;
        const char* filled;
    };
    // A value tag is replaced by the escaped text, or by nothing when the node is missing. An
    // input keeps its own text and gains value= or checked just before the closing bracket. A
    // slash at the end of an unquoted name inverts a check: SaveOnQuit is False, so SaveOnQuit/
    // comes out checked.
    for (const TCase& c : {
             TCase { "<p><QOS :ActiveX.Config.WorkPath></p>", "<p>d:\\data</p>" },
             TCase { "a<qos missing>b", "ab" },
             TCase { "<qos>", "" },
             TCase { "<qos evil>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;" },
             TCase { "<input type=\"text\" name=evil>",
                 "<input type=\"text\" name=evil "
                 "value=\"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;\">" },
             TCase { "<INPUT TYPE=\"TEXT\" NAME=\":ActiveX.Config.WorkPath\">",
                 "<INPUT TYPE=\"TEXT\" NAME=\":ActiveX.Config.WorkPath\" value=\"d:\\data\">" },
             TCase { "<input type=\"checkbox\" name=:ActiveX.Config.SaveOnQuit/>",
                 "<input type=\"checkbox\" name=:ActiveX.Config.SaveOnQuit/ checked>" },
             TCase { "<input type=\"checkbox\" name=:ActiveX.Config.SaveOnQuit>",
                 "<input type=\"checkbox\" name=:ActiveX.Config.SaveOnQuit>" },
             TCase { "<input type=\"radio\" name=on>", "<input type=\"radio\" name=on checked>" },
             TCase { "<input type=\"checkbox\" name=\"on/\">",
                 "<input type=\"checkbox\" name=\"on/\" checked>" }, // quoted: never inverted
             TCase { "<input type=checkbox name=on>", "<input type=checkbox name=on>" }, // unquoted kind: left alone
             TCase { "<input type=\"button\" name=on>", "<input type=\"button\" name=on>" },
             TCase { "<b>bold</b> <qos on", "<b>bold</b> <qos on" }, // left open at the end
             TCase { "plain text, no tag", "plain text, no tag" },
             TCase { "<>", "<>" },
         })
        EXPECT_EQ(TemplateFill(c.html, lookup), c.filled) << c.html;
}

TEST(TemplateFill, RandomTemplatesNeverBreakIt)
{
    // The fixed seed gives the same 2000 templates on each run, so a failure can be repeated.
    std::mt19937 random(20261217);
    const std::string pieces[] = { "<", ">", "qos ", "input ", "type=\"text\" ", "type=\"checkbox\" ", "name=", "x",
        "/", " ", "\"", "Q", "\0", "\xff" };
    // Finds a node for any path that is not empty and answers with the path itself, so that broken
    // tags also reach the code that inserts and escapes text.
    const TTemplateLookup lookup = [](std::string_view path) {
        return TTemplateNode { !path.empty(), std::string(path), true };
    };
    for (int round = 0; round < 2000; ++round) {
        std::string html;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) html += pieces[random() % std::size(pieces)];
        const std::string filled = TemplateFill(html, lookup);
        // Every byte of the template outside tags survives; the fill only adds to a tag or removes a value tag.
        ASSERT_LE(filled.size(), html.size() * 8 + 64) << html;
    }
}

class WebVarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes are registered before the root gets the registry and runs, as nodes are
        // created from these classes afterwards.
        RegisterTreeClasses(m_registry);
        RegisterWebVarClasses(m_registry);
        m_root->SetRegistry(&m_registry);
        m_root->Run();
    }
    // Creates a node and starts it at once. A node that needs its id or value before it starts has
    // to be created by hand, as the link test does.
    TNod* Make(const TNodClass& cls, std::string_view name, TNod& parent)
    {
        TNod* node = TNod::Create(cls, name, parent);
        node->Command(TNodCommand::Start);
        return node;
    }
    // Declared before the root, which is given a pointer to it: members are destroyed in reverse
    // order, so the registry outlives the tree.
    TNodClassRegistry m_registry;
    TNodRootOwner m_root = TNodRoot::Create(false);
};

TEST_F(WebVarTest, ClassesComeFromTheirCodes)
{
    struct TCase {
        std::int32_t code;
        const TNodClass& cls;
    };
    // Compares addresses, not contents: each class is one object, and the registry must return
    // that very object for the code.
    for (const TCase& c : { TCase { 69, TNodVarWEB::StaticClass() }, TCase { 68, TNodVarGIF::StaticClass() },
             TCase { 67, TNodVarJPG::StaticClass() }, TCase { 66, TNodVarHTML::StaticClass() },
             TCase { 8, TNodFolderWEB::StaticClass() }, TCase { 58, TNodLinkRW::StaticClass() } })
        EXPECT_EQ(&m_registry.NodClassFromCode(c.code), &c.cls) << c.code;
}

TEST_F(WebVarTest, ThePageTemplateReadsTheTreeAroundIt)
{
    TNod* folder = Make(TNodFolder::StaticClass(), "Site", *m_root);
    TNod* name = Make(TNodVarString::StaticClass(), "Name", *folder);
    // The angle brackets in the value show that text from the tree is escaped both in the page and
    // inside an attribute.
    ASSERT_TRUE(name->SetValueText("Pump <1>"));
    TNod* page = Make(TNodVarHTML::StaticClass(), "Page", *folder);
    const std::string html = "<h1><qos :Site.Name></h1><input type=\"text\" name=:Site.Name>";
    TBuffer bytes(0, 0);
    bytes.Append(html.data(), html.size());
    ASSERT_TRUE(page->SetBLOB(&bytes));
    // Paths that begin with a colon start at the root, so the page finds Site.Name although it
    // lies in the same folder itself.
    EXPECT_EQ(static_cast<TNodVarHTML*>(page)->Fill(),
        "<h1>Pump &lt;1&gt;</h1><input type=\"text\" name=:Site.Name value=\"Pump &lt;1&gt;\">");
}

TEST_F(WebVarTest, TheWebFolderHoldsTheStorePicturesAndGuestsRead)
{
    TNod* web = Make(TNodFolderWEB::StaticClass(), "WEB", *m_root);
    // The test does not create this child; the web folder brings it along when it is made.
    TNod* pictures = web->ChildByName("LIB~GIF");
    ASSERT_NE(pictures, nullptr);
    EXPECT_TRUE(pictures->IsOfClass(TNodVarGIFBD::StaticClass()));
    EXPECT_EQ(web->ReadLevel(), 1);
    EXPECT_EQ(web->WriteLevel(), 4);
    // Holds the control's time still, so that the expiry can be compared exactly.
    SetControlClock(1000);
    // Pages expire after 7 days: 7 * 86400 = 604800 s.
    EXPECT_EQ(TNodForVarHTML::ExpiresAt(), 1000 + 604800);
}

TEST_F(WebVarTest, TheReadWriteLinkCopiesItsHolderIntoItsTarget)
{
    TNod* target = Make(TNodVarLong::StaticClass(), "Target", *m_root);
    TNod* holder = Make(TNodVarLong::StaticClass(), "Holder", *m_root);
    // Created without Make, because the id and the target path have to be set before Start.
    TNod* link = TNod::Create(TNodLinkRW::StaticClass(), "Link", *holder);
    link->SetID(1);
    // The link's value is the path of its target. Start then finds the target, which the check on
    // HeldTarget confirms.
    ASSERT_TRUE(link->SetValueText(":Target"));
    link->Command(TNodCommand::Start);
    ASSERT_NE(static_cast<TNodLinkRW*>(link)->HeldTarget(), nullptr);

    // Writing the holder is enough; the link passes the value on within the call, with no cycle of
    // the tree in between.
    ASSERT_TRUE(holder->SetLong(42));
    EXPECT_EQ(target->GetLong(), 42);
    // The other way, as any link: the target's change comes into the holder.
    ASSERT_TRUE(target->SetLong(7));
    EXPECT_EQ(holder->GetLong(), 7);
    // The holder goes first: the link goes with it and nothing is written any more.
    ASSERT_TRUE(m_root->DeleteChild(holder));
    // Holder and link are gone by now, so this write must not reach them. Their pointers must not
    // be used from here on.
    ASSERT_TRUE(target->SetLong(9));
    EXPECT_EQ(target->GetLong(), 9);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(WebVarTest, AWebVariableServesItsBytesOrASmallPage)
{
    SetControlClock(5000);
    TNod* folder = Make(TNodFolder::StaticClass(), "Docs", *m_root);
    TNod* doc = Make(TNodVarWEB::StaticClass(), "Note", *folder);
    // The trailing byte 1 is not printable and shows that the raw answer hands over the bytes
    // unchanged.
    const std::string bytes = "<b>raw</b>\x01";
    TBuffer buffer(0, 0);
    buffer.Append(bytes.data(), bytes.size());
    ASSERT_TRUE(doc->SetBLOB(&buffer));

    struct TCase {
        TWebVarRequest request;
        bool html;
        bool parent;
        const char* starts;
    };
    // Mode 0 gives the stored bytes as they are, mode 1 refers to the parent page, and mode 2
    // builds a small page with the name as title and the bytes escaped.
    for (const TCase& c :
        { TCase { { 0, 0, 0 }, false, false, "<b>raw</b>\x01" }, TCase { { 1, 16, 0 }, false, true, "" },
            TCase { { 2, 3, 0 }, true, false, "<html><head><title>Note</title></head><body>&lt;b&gt;raw" } }) {
        TWebVarAnswer answer;
        static_cast<TNodForVarHTML*>(doc)->WritePage(c.request, answer);
        EXPECT_EQ(answer.html, c.html) << c.request.mode;
        EXPECT_EQ(answer.parentPage, c.parent) << c.request.mode;
        // Only the beginning is compared, so the empty text in the mode 1 row accepts any body.
        // That row is checked by its flags and expiry.
        EXPECT_EQ(answer.body.substr(0, std::string_view(c.starts).size()), c.starts) << c.request.mode;
        EXPECT_EQ(answer.expires, 5000 + 604800);
    }
}

TEST_F(WebVarTest, TheStorePicturesByNumber)
{
    TNod* web = Make(TNodFolderWEB::StaticClass(), "WEB", *m_root);
    auto* pictures = static_cast<TNodVarGIFBD*>(web->ChildByName("LIB~GIF"));
    // The first and the last picture; pictures are counted from 1 up to and including kImageCount.
    for (const std::int64_t number : { std::int64_t { ImageNumber(1) }, std::int64_t { ImageNumber(kImageCount) } }) {
        TWebVarAnswer answer;
        pictures->WritePage({ 0, 0, number }, answer);
        // A GIF file starts with these three letters, so real picture data came back and not an
        // error text.
        EXPECT_EQ(answer.body.substr(0, 3), "GIF") << number;
    }
    // 1 << 40 does not fit in 32 bits; cut down to that size it would turn into 0. The number
    // after the first picture's is refused as well, so picture numbers do not follow one another.
    // Each refusal gives an empty body.
    for (const std::int64_t number :
        { std::int64_t { 0 }, std::int64_t { -1 }, std::int64_t { 1 } << 40, std::int64_t { ImageNumber(1) + 1 } }) {
        TWebVarAnswer answer;
        pictures->WritePage({ 0, 0, number }, answer);
        EXPECT_TRUE(answer.body.empty()) << number;
    }
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(WebVarTest, PostedFieldsWriteOnlyWhatTheViewerMayWrite)
{
    TNod* folder = Make(TNodFolderFireWall::StaticClass(), "Site", *m_root);
    static_cast<TNodFolderFireWall*>(folder)->SetLevels(1, 2); // operators write here
    TNod* open = Make(TNodVarString::StaticClass(), "Open", *folder);
    TNod* guarded = Make(TNodFolderWEB::StaticClass(), "Guard", *folder); // write level 4
    TNod* secret = Make(TNodVarString::StaticClass(), "Secret", *guarded);
    auto* page = static_cast<TNodVarHTML*>(Make(TNodVarHTML::StaticClass(), "Page", *folder));
    const std::string html = "<qos :Site.Open>|<qos :Site.Guard.Secret>";
    TBuffer bytes(0, 0);
    bytes.Append(html.data(), html.size());
    ASSERT_TRUE(page->SetBLOB(&bytes));
    // The last three entries must not write under any viewer: a path with no node, an empty name,
    // and the page itself, whose template would be overwritten.
    const std::vector<std::pair<std::string, std::string>> posted { { ":Site.Open", "a<b" },
        { ":Site.Guard.Secret", "x" }, { ":Nowhere", "y" }, { "", "z" }, { ":Site.Page", "overwrite" } };

    struct TCase {
        // Writing needs both this permission and a sufficient level: level 4 without it writes
        // nothing.
        bool mayWrite;
        int level;
        int written;
        const char* body;
    };
    // Level 1 is below the folder's write level 2, so nothing is written. Level 2 writes Open but
    // not Secret, which lies in a folder of write level 4. Level 4 writes both, so the count is 2
    // of the five posted fields.
    for (const TCase& c : { TCase { false, 4, 0, "|" }, TCase { true, 1, 0, "|" }, TCase { true, 2, 1, "a&lt;b|" },
             TCase { true, 4, 2, "a&lt;b|x" } }) {
        // Both values are cleared before each case, so the body shows only what this post has
        // written.
        ASSERT_TRUE(open->SetValueText(""));
        ASSERT_TRUE(secret->SetValueText(""));
        TWebVarAnswer answer;
        EXPECT_EQ(page->WritePage(posted, c.mayWrite, c.level, answer), c.written) << c.level;
        // The page is filled after the fields are written, so it already shows the new values,
        // escaped.
        EXPECT_EQ(answer.body, c.body) << c.level;
        EXPECT_TRUE(answer.html);
    }
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(WebVarTest, TypedAliasesCarryAReadWriteLink)
{
    // Codes 49 to 56 are the typed aliases. Each must come with its link as the child of id 1.
    for (std::int32_t code = 49; code <= 56; ++code) {
        const TNodClass& cls = m_registry.NodClassFromCode(code);
        EXPECT_EQ(cls.Code(), code);
        // The code is part of the name, so that one alias can be found again below as A52.
        TNod* alias = Make(cls, "A" + std::to_string(code), *m_root);
        TNod* link = alias->ChildById(1);
        ASSERT_NE(link, nullptr) << code;
        EXPECT_TRUE(link->IsOfClass(TNodLinkRW::StaticClass())) << code;
        EXPECT_EQ(link->GetName(), "Link");
    }
    TNod* target = Make(TNodVarLong::StaticClass(), "Target", *m_root);
    TNod* alias = m_root->ChildByName("A52");
    // Here the link has already started, and setting its path afterwards still connects it. The
    // value written to the alias then reaches the target.
    ASSERT_TRUE(alias->ChildById(1)->SetValueText(":Target"));
    ASSERT_TRUE(alias->SetLong(12));
    EXPECT_EQ(target->GetLong(), 12);
}

} // namespace
} // namespace corvane
