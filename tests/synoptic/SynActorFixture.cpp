/*
 * Builds the node tree the actor tests run on and gives them ways to draw an actor to a string and
 * to post the page's form. SetUp registers the classes before it creates nodes of them, lets the
 * derived test add its own nodes, runs the root, and then opens the sessions and assigns the
 * page's groups. Post first fetches the view through Revision, in the administrator's session, so
 * a post carries the current revision whichever session sends it.
 */
#include "SynActorFixture.h"

#include "html/HTMLText.h"
#include "synoptic/Syn_Style.h"

namespace {

class TNodSynTestProcess : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodSynTestProcess);
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
};
DORVAN_NOD_CLASS_DEF(TNodSynTestProcess, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

class TNodSynTestOperFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodSynTestOperFolder);
    std::uint8_t WriteLevel() const override { return 2; }
};
DORVAN_NOD_CLASS_DEF(TNodSynTestOperFolder, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

} // namespace

void TSynActorTest::SetUp()
{
    TRessPageTest::SetUp();
    RegisterSynopticClasses(registry);
    registry.Register(TNodSynTestProcess::StaticClass());
    registry.Register(TNodSynTestOperFolder::StaticClass());
    TNod* process = TNod::Create(TNodSynTestProcess::StaticClass(), "vexo", *root);
    process->Command(TNodCommand::Start);
    synoptics = static_cast<TNodFolderSynoptique*>(TNod::Create(TNodFolderSynoptique::StaticClass(), "SYN", *process));
    synoptics->Command(TNodCommand::Start);
    page = static_cast<TNodSynoptique*>(synoptics->CreateChild(TNodSynoptique::StaticClass(), "SYN_1", true));
    values = TNod::Create(TNodSynTestOperFolder::StaticClass(), "Values", *root);
    values->Command(TNodCommand::Start);
    // The page and the values folder exist by now, so an override may use both; the two sessions
    // are still 0.
    MakeNodes();
    root->Run();
    adminSession = Session(admin);
    operSession = Session(oper);
    auto* set = static_cast<TNodPropAttribSet*>(page->ChildById(TSynPageProp::Group));
    TAttribSet bits {};
    ASSERT_TRUE(AttribSetPut(bits, 1, true));
    ASSERT_TRUE(set->Assign(bits));
}

std::string TSynActorTest::Body(TNodWebActeur* actor, TRenderMode mode)
{
    THTMLBuffer html;
    actor->RenderBody(html, mode, WebStyleRecDefault());
    return html.ToString();
}

std::string TSynActorTest::Revision()
{
    const std::string view = Page(adminSession, *page, 5);
    const std::string mark = "name=\"WSynRev\" value=\"";
    const std::size_t at = view.find(mark);
    // Without the field the result is empty, and a post built from it carries an empty WSynRev.
    if (at == std::string::npos) return {};
    return view.substr(at + mark.size(), view.find('"', at + mark.size()) - at - mark.size());
}

void TSynActorTest::Post(std::uint32_t session, TNodWebActeur* actor, std::int32_t kind, std::string_view value)
{
    const std::string body = "WSynRev=" + Revision() + "&" + UrlParam(actor->ElementId(kind), value);
    (void)Page(session, *page, 5, {}, body);
}
