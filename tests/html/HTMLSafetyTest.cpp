// Values from a request reach a node only when the user may write that node, and texts from the tree or
// the request are escaped where they enter the page.

#include "HTMLFixtures.h"
#include "html/HTMLWriters.h"
#include "tree/Nod_Alias.h"

#include <gtest/gtest.h>

namespace {

class THTMLSafetyTest : public THTMLTest {
protected:
    void SetUp() override
    {
        THTMLTest::SetUp();
        system = Add(*root, "System");
        identity = Add<TTextNod>(*system, "Identity");
        identity->text = "Site";
        identity->writeLevel = 4;
        page = Add(*root, "Page");
        page->writer = [](THTMLBuffer& html) {
            html.ProcessPostedForm();
            html.PageBegin("t", 0);
        };
    }
    TPageNod* system = nullptr;
    TTextNod* identity = nullptr;
    TPageNod* page = nullptr;
};

TEST_F(THTMLSafetyTest, AnonymousQueryOnAReadablePageChangesNothing)
{
    TWebTestRequest request(*root);
    request.Path("/Page").Query(":System.Identity=x").Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    EXPECT_EQ(identity->text, "Site");
    EXPECT_EQ(identity->writes, 0);
}

TEST_F(THTMLSafetyTest, NoQueryValueWritesANodeWhateverTheUsersLevel)
{
    // A query selects and navigates: a link, a reload or another site's picture must not write, not even
    // in the administrator's session. The same value posted by the page's form is taken.
    // The page's own property, named as the page's form names it, is no exception.
    TTextNod* title = Add<TTextNod>(*page, "Title");
    for (const std::uint8_t level : { 0, 3, 4 }) {
        TWebTestRequest request(*root);
        request.Path("/Page").Query(":System.Identity=x&Title=y&:Page.Title=y&BACK=/Page-1&").UserLevel(level).Run();
        EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
        EXPECT_EQ(identity->writes + title->writes, 0) << "level " << int(level);
        EXPECT_EQ(identity->text, "Site");
    }
    TWebTestRequest posted(*root);
    posted.Path("/Page").Body(":System.Identity=x").UserLevel(4).Run();
    EXPECT_EQ(identity->text, "x");
}

TEST_F(THTMLSafetyTest, PostedFieldIsCheckedAtTheTarget)
{
    TWebTestRequest user(*root);
    user.Path("/Page").Body(":System.Identity=y").UserLevel(3).Run();
    EXPECT_EQ(identity->writes, 0);
    identity->SetAttrib(identity->Attrib() & ~kAttrWritable);
    TWebTestRequest admin(*root);
    admin.Path("/Page").Body(":System.Identity=y").UserLevel(4).Run();
    EXPECT_EQ(identity->writes, 0); // not writable: refused even to the administrator
    identity->SetAttrib(identity->Attrib() | kAttrWritable);
    TWebTestRequest again(*root);
    again.Path("/Page").Body(":System.Identity=y").UserLevel(4).Run();
    EXPECT_EQ(identity->text, "y");
}

// An alias shows its target's value through whatever holds it: a user who may write the alias may point
// it only at nodes they may read themselves, by the page's posted form (a query never points it).
TEST_F(THTMLSafetyTest, AnAliasIsPointedOnlyAtNodesTheUserMayRead)
{
    TPageNod* vault = Add(*root, "Vault");
    vault->readLevel = 4;
    TTextNod* secret = Add<TTextNod>(*vault, "Secret");
    secret->readLevel = 4;
    Add<TTextNod>(*system, "Open");
    auto* alias = static_cast<TNodAlias*>(TNod::Create(TNodAlias::StaticClass(), "Alias", *page));
    alias->SetAttrib(alias->Attrib() | kAttrWritable);
    // A readable alias whose chain ends in the vault is no way round.
    auto* relay = static_cast<TNodAlias*>(TNod::Create(TNodAlias::StaticClass(), "Relay", *system));
    root->Command(TNodCommand::Start);
    ASSERT_TRUE(relay->SetValueText(":Vault.Secret"));
    ASSERT_EQ(AliasFinalTarget(relay), secret);

    struct TCase {
        const char* target;
        std::uint8_t level;
        bool taken;
    };
    const TCase cases[] = {
        { ":System.Open", 3, true },
        { ":Vault.Secret", 3, false },
        { ":Vault.Secret", 4, true },
        { ":Vault.NotYet", 3, false }, // a node made there later takes the folder's level
        { ":System.Relay", 3, false },
        { ":System.Relay", 4, true },
    };
    for (const bool post : { false, true }) {
        for (const TCase& c : cases) {
            (void)alias->SetValueText("");
            const std::string field = std::string(":Page.Alias=") + c.target;
            TWebTestRequest request(*root);
            request.Path("/Page").UserLevel(c.level);
            if (post)
                request.Body(field);
            else
                request.Query(field);
            request.Run();
            EXPECT_EQ(alias->GetValueText(), post && c.taken ? c.target : "")
                << (post ? "posted " : "query ") << c.target << " at level " << int(c.level);
        }
    }
}

TEST_F(THTMLSafetyTest, ReadLevelGuardsThePage)
{
    page->readLevel = 2;
    TWebTestRequest request(*root);
    EXPECT_EQ(request.Path("/Page").Run(), "");
    EXPECT_EQ(request.Outcome(), TWebOutcome::Login);
    TWebTestRequest missing(*root);
    missing.Path("/Nothing").Run();
    EXPECT_EQ(missing.Outcome(), TWebOutcome::NotFound);
}

TEST_F(THTMLSafetyTest, TreeAndRequestTextsAreEscaped)
{
    identity->text = "<script>alert(1)</script>";
    page->writer = [this](THTMLBuffer& html) {
        html.PageBegin("\"><script>", 0);
        html.SetEditMode(true);
        html.WriteNodInput(10, false, identity);
        html.WriteNodTextArea(10, 2, "auto", true, identity, 0);
        html.WriteStyledText(identity->text, false, false);
        html.FormTableBegin(100, 0);
        html.WriteNodValueRow("l", 5, "u<", identity, false, false);
        html.TitleBoxBegin("<b>", 0);
    };
    TWebTestRequest request(*root);
    const std::string out = request.Path("/Page").Query("x=%27%22%3Cscript%3E").UserLevel(4).Run();
    EXPECT_EQ(out.find("<script>alert"), std::string::npos);
    EXPECT_EQ(out.find("\"><script>"), std::string::npos);
    EXPECT_EQ(out.find("<b>"), std::string::npos);
    EXPECT_NE(out.find("&lt;script>alert(1)&lt;/script></textarea>"), std::string::npos);
}

TEST_F(THTMLSafetyTest, PasswordsNeverTravelToThePage)
{
    identity->text = "secret";
    html->SetEditMode(true);
    html->Clear();
    html->WriteNodInput(10, true, identity);
    html->WriteTextInput(10, true, "secret", "pw", "", false);
    html->SetEditMode(false);
    html->WriteNodInput(10, true, identity);
    EXPECT_EQ(Body().find("secret"), std::string::npos);
}

} // namespace

namespace {

TEST_F(THTMLSafetyTest, CharacterReferencesFromTheQueryStayText)
{
    // "%2339;" arrives as "#39;" in a parameter name: in an attribute it must not become a quote.
    page->writer = [this](THTMLBuffer& html) {
        html.PageBegin("t", 0);
        HTMLConfirmValueButton(html, "1", page, 0, 0, 0, 4949);
        html.WriteToolCellKill(page);
    };
    TWebTestRequest request(*root);
    const std::string out = request.Path("/Page").Query("a=1&%2339;alert(1)//=1").UserLevel(4).Run();
    EXPECT_EQ(out.find("&#39;alert"), std::string::npos);
    EXPECT_NE(out.find("&amp;#39;alert"), std::string::npos);
}

} // namespace
