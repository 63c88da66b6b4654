/*
 * Serves synoptic pages to the browser, together with the folder that lists them and enters itself
 * in the resources context while it lives. A page answers several sub-pages from one entry point,
 * which checks rights, applies operations, clicks and posts, and only then draws. The view draws
 * the background and a frame holding the actors; the actors' page in turn names a refresh address
 * that brings their new state. Posts and clicks name actors by their place among the page's
 * children, so numbering must come before a lookup, and a hash of the actors' names tells whether
 * a posted form still fits the list. The page's script is asked at set moments through numbered
 * events, and the text it returns after a submitted item can send the browser elsewhere.
 */
#include "synoptic/Syn_Synoptique.h"

#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "script/Nod_Script.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_ActeurMenu.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_ActeurTableau.h"
#include "synoptic/Syn_ActeurText.h"
#include "synoptic/Syn_Editor.h"
#include "synoptic/Syn_NodValue.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Style.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_User.h"

#include <algorithm>

namespace {
// The styles folder is made by the synoptics folder and saved with it: persistent, made by the parent,
// major.
constexpr std::uint8_t kStylesFlags = 0x87;
} // namespace

constinit const TNodPropDecl TNodFolderSynoptique::kProps[] = {
    NodProp(kPropStyles, "Styles", TNodFolderWebStyle::StaticClass, kStylesFlags),
};
DORVAN_NOD_CLASS_DEF(TNodFolderSynoptique, TNodMajor, ClassInfo(0, 0, kDefaultIcon, TSynText::Synoptics))

TNodFolderSynoptique::~TNodFolderSynoptique()
{
    // The test keeps a folder that goes from clearing the entries of another that has since taken
    // its place. After a Stop the pointer is already nil, so this does nothing more. The two
    // callbacks go with the pointer because they were set with it.
    if (ResourcesContext().synopticFolder == this) {
        ResourcesContext().synopticFolder = nullptr;
        ResourcesContext().synopticLinkRow = nullptr;
        ResourcesContext().synopticNodActor = nullptr;
    }
}

void TNodFolderSynoptique::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        ResourcesContext().synopticFolder = this;
        // The callbacks capture nothing, so they hold no pointer to this folder. The link row
        // offered this way is fixed to the visible pages; a caller that wants the others too calls
        // SynWriteLinkRow itself.
        ResourcesContext().synopticLinkRow = [](THTMLPage& html, std::string_view label, TNod* link) {
            SynWriteLinkRow(html, label, link, TSynLinkPages::VisibleOnly);
        };
        ResourcesContext().synopticNodActor = [](TWebActorContext& actor) { SynWriteNodActor(actor); };
        break;
    case TNodCommand::Start:
        // The menu entries come at the first tick, once the menus of the station exist.
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // Switched off first, so that the entries are added by one tick per Start and not at each
        // following one.
        TickEnable(false);
        AddMenuEntries();
        break;
    case TNodCommand::Stop:
        if (ResourcesContext().synopticFolder == this) {
            ResourcesContext().synopticFolder = nullptr;
            ResourcesContext().synopticLinkRow = nullptr;
            ResourcesContext().synopticNodActor = nullptr;
        }
        break;
    default:
        break;
    }
}

void TNodFolderSynoptique::AddMenuEntries()
{
    // Operators open the first page (sub-page 4); installers the list of the pages.
    constexpr std::uint16_t kOperatorMenu = 1 * 256;
    constexpr std::uint16_t kInstallerMenu = 2 * 256;
    // Each entry is looked up by its target, this folder and the sub-page, before it is added, so
    // a second Start after a Stop does not double an entry that is still there.
    if (GUIMenuFindEntryByTarget(this, 4) == nullptr)
        (void)GUIMenuAddEntry(kOperatorMenu, 1, 0, nullptr, false, 4, this, TSynText::Synoptic);
    if (GUIMenuFindEntryByTarget(this, 0) == nullptr)
        (void)GUIMenuAddEntry(kInstallerMenu, 3, 0, nullptr, false, 0, this, TSynText::Synoptic);
}

TNodFolderWebStyle* TNodFolderSynoptique::Styles()
{
    // Nil both when the child is absent and when it is of another class, so callers must test the
    // result.
    TNod* child = ChildById(kPropStyles);
    return child != nullptr ? child->As<TNodFolderWebStyle>() : nullptr;
}

namespace {

std::string T(std::int32_t number) { return HTMLIntlText(number); }

constexpr std::uint8_t kPageFlags = 0xB7;
constexpr std::size_t kScriptValueMax = 255;
constexpr std::uint16_t kActorLib = 0x0020;

} // namespace

void TNodFolderSynoptique::WriteHTMLPage(THTMLPage& html)
{
    // Sub-page 4 belongs to the folder only. The mode goes back to 0 before the first page is
    // drawn, because that page reads the same mode to choose its own sub-page. The page still
    // makes its own check of who may view it, and with no page at all the answer is an empty one.
    if (html.PageMode() == 4) {
        html.SetPageMode(0);
        if (auto* first = static_cast<TNodSynoptique*>(FirstChildOfClass(TNodSynoptique::StaticClass()))) {
            first->WriteHTMLPage(html);
            return;
        }
        html.Clear();
        html.PageBegin("", 0);
        return;
    }
    html.SetEditMode(true);
    // The form is processed before the list is drawn, so a page added by this request already
    // shows in the answer.
    const int button = html.ProcessPostedForm();
    // The rights are tested here again although the header offers the Add button to installers
    // only: a request can carry the button's code without the button having been drawn. Level 3 is
    // not enough when the folder's own write level is higher.
    if (button == ButtonCodeOf(THTMLButton::Add) && html.IsPostRequest() && html.UserLevel() >= 3
        && html.UserLevel() >= WriteLevel()) {
        const std::string name = UniqueTreeName("SYN_", 0, TNodSynoptique::StaticClass());
        if (!name.empty()) (void)CreateChild(TNodSynoptique::StaticClass(), name, true);
    }
    html.Clear();
    html.SetCompact();
    const bool installer = html.UserLevel() >= 3;
    html.FormBeginHeader(T(TSynText::Synoptic), GetIcon(),
        installer ? HeaderButtons({ THTMLButton::Refresh, THTMLButton::Add }) : HeaderButtons({ THTMLButton::Refresh }),
        html.PageMode(), this);
    html.ListTableBeginText(3, "20,200,200", "," + T(TSynText::Legend) + ",Synoptic URL");
    // The walk goes through the whole subtree, so pages nested under other nodes are listed too,
    // whereas sub-page 4 takes only a child of the folder.
    for (TNod* node = NextInTreeOfClass(this, TNodSynoptique::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(this, TNodSynoptique::StaticClass())) {
        auto& page = static_cast<TNodSynoptique&>(*node);
        if (!page.CanView(html)) continue;
        html.Tag("<tr>");
        html.WriteToolCellNodLink(&page, 0, 0, page.GetIcon(), "");
        html.Tag("<td nowrap>");
        html.WriteNodLink(&page, 0, 0, 0, "", page.GetCaption(), "");
        html.Tag("</td><td nowrap>");
        // The cell is written for everybody and only its text depends on the level, which keeps
        // the row at the three columns of the table.
        if (installer) html.Text(page.GetPath());
        html.Tag("</td></tr>");
    }
    html.TableEnd();
}

// ---- the page ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSynoptique::kProps[] = {
    NodProp(TSynPageProp::Identity, "Identity", TNodPropVirtualString::StaticClass, kPageFlags)
        .Member<&TNodSynoptique::m_identity>(),
    NodProp(TSynPageProp::WorkWidth, "WorkWidth", TNodPropVirtualShort::StaticClass, kPageFlags)
        .Member<&TNodSynoptique::m_workWidth>(),
    NodProp(TSynPageProp::WorkHeight, "WorkHeight", TNodPropVirtualShort::StaticClass, kPageFlags)
        .Member<&TNodSynoptique::m_workHeight>(),
    NodProp(TSynPageProp::PictURL, "PictURL", TNodPropVirtualString::StaticClass, kPageFlags)
        .Member<&TNodSynoptique::m_pictUrl>(),
    NodProp(TSynPageProp::PictStretch, "PictStretch", TNodPropVirtualBoolean::StaticClass, kPageFlags)
        .Member<&TNodSynoptique::m_pictStretch>(),
    NodProp(TSynPageProp::Refresh, "Refresh", TNodPropVirtualShort::StaticClass, kPageFlags)
        .Member<&TNodSynoptique::m_refresh>()
        .Range(0, TNodSynoptique::kRefreshMax),
    NodProp(TSynPageProp::Style, "Style", TNodAlias::StaticClass, kPageFlags),
    NodProp(TSynPageProp::Group, "Group", TNodPropAttribSetGroupe::StaticClass, kPageFlags),
    NodProp(TSynPageProp::Script, "Script", TNodScriptSyn::StaticClass, kPageFlags),
};
DORVAN_NOD_CLASS_DEF(TNodSynoptique, TNodVarBoolean,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::Boolean), TNodSynoptique::kClassCode, kDefaultIcon, TSynText::Synoptic))

void TNodSynoptique::StateChanged(TNodCommand kind)
{
    // The base class handles the change first, then a new page gets its defaults: the value true,
    // without which the view, the actors and the refresh come out blank, and its node name as
    // identity, which GetCaption shows until it is changed.
    TNodVarBoolean::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    (void)SetBool(true);
    m_identity = GetName();
}

std::string TNodSynoptique::GetCaption() const
{
    // The cut is made on whichever text was chosen, so a caption has at most 63 characters; a
    // shorter one is left whole.
    const std::string caption = m_identity.empty() ? TNodVarBoolean::GetCaption() : m_identity;
    return caption.substr(0, 63);
}

TNodWebStyle* TNodSynoptique::GetStyle() { return WebStyleOfAlias(ChildById(TSynPageProp::Style)); }

WebStyleRec TNodSynoptique::PageStyle()
{
    // With no style named, the default record (no colours, other fields zero or empty) is
    // returned, so the actors get a valid base record in both cases.
    TNodWebStyle* style = GetStyle();
    return style != nullptr ? style->Style() : WebStyleRecDefault();
}

TNodScriptSyn* TNodSynoptique::Script()
{
    TNod* child = ChildById(TSynPageProp::Script);
    return child != nullptr ? child->As<TNodScriptSyn>() : nullptr;
}

bool TNodSynoptique::CanView(const THTMLPage& html)
{
    // Installers pass without a look at the groups. Below level 3 the page's groups must share at
    // least one with the viewing groups of the user, and a page without its Group child is
    // refused.
    if (html.UserLevel() >= 3) return true;
    TNod* group = ChildById(TSynPageProp::Group);
    if (group == nullptr) return false;
    return AttribSetIntersects(AttribSetDefinedGroups(group), RessUserSet(html.UserNod(), TUserProp::GroupView));
}

void TNodSynoptique::NumberActors()
{
    // Numbers start at 1 and follow the child order, leaving 0 free to mean no actor, as
    // RaiseEvent uses it. Adding, moving or removing an actor shifts the numbers after it, so a
    // number means something only together with the list it was given on.
    std::uint16_t number = 0;
    for (TNod* child = FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass()))
        static_cast<TNodWebActeur*>(child)->SetNumber(++number);
}

TNodWebActeur* TNodSynoptique::ActorByNumber(std::int32_t number)
{
    // The search compares the numbers stored by the last NumberActors and does not count the
    // children itself, so the numbering must have run on the present list. Zero, a negative or an
    // unknown number gives nil.
    if (number <= 0) return nullptr;
    for (TNod* child = FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass())) {
        auto* actor = static_cast<TNodWebActeur*>(child);
        if (actor->Number() == number) return actor;
    }
    return nullptr;
}

std::string TNodSynoptique::RaiseEvent(
    std::uint8_t event, TNodWebActeur* actor, std::string& value, std::int16_t x, std::int16_t y)
{
    // A page without a script answers an empty text, which callers take as nothing to do. Of the
    // events raised here, only the result of event 5 is used, as a redirection; for events 2, 3, 4
    // and 6 it is dropped.
    TNodScriptSyn* script = Script();
    if (script == nullptr) return {};
    return script->RunEvent(event, actor != nullptr ? actor->Number() : 0, actor, value, kScriptValueMax, x, y);
}

std::string TNodSynoptique::ActorListRevision() const
{
    // FNV-1a over the actors' names in child order: names are unique among siblings.
    std::uint32_t hash = 2166136261u;
    for (TNod* child = FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass())) {
        // The slash closes each name, so that the names AB, C and A, BC do not feed the same
        // characters to the hash. The order counts too: swapping two actors changes the revision
        // just as renaming one does.
        for (char c : child->GetName() + '/') {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
    }
    return std::to_string(hash);
}

namespace {

// The sub-pages of the editor, which only an installer who may write the page is given.
bool IsEditorSubPage(std::int32_t page)
{
    return (page >= TSynEditorPage::Frameset && page <= TSynEditorPage::LayoutView)
        || (page >= TSynEditorPage::Panel && page <= TSynEditorPage::Duplicate);
}

// A frame name the redirection may address: a plain identifier, else the page's parent.
std::string FrameTarget(std::string_view text)
{
    const auto isWord
        = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    // The name goes unescaped in front of ".location" in a script line, so only letters, digits
    // and underscores pass, with no digit in front and at most 31 characters. For example main_2
    // is kept, while 2main, a.b and an empty text become parent.
    if (text.empty() || text.size() > 31 || (text.front() >= '0' && text.front() <= '9')
        || !std::all_of(text.begin(), text.end(), isWord))
        return "parent";
    return std::string(text);
}

} // namespace

bool TNodSynoptique::Redirect(THTMLPage& html, std::string_view synUrl, std::string& value)
{
    std::string url(synUrl);
    std::string target = "parent";
    // The frame part is cut off before the query is looked for. With "Hall/P1?A=1|right|x" the
    // rest is "right|x", so the target is right; what remains splits into the path Hall/P1 and the
    // query A=1. A question mark placed after the first bar would not be seen as a query.
    if (const std::size_t bar = url.find('|'); bar != std::string::npos) {
        const std::string rest = url.substr(bar + 1);
        target = FrameTarget(rest.substr(0, rest.find('|')));
        url.resize(bar);
    }
    std::string query;
    if (const std::size_t mark = url.find('?'); mark != std::string::npos) {
        query = url.substr(mark + 1, 63);
        url.resize(mark);
    }
    TNod* synoptics = SynopticFolder();
    // The path is searched from the synoptics folder, and an empty one is not searched at all.
    TNod* node = synoptics != nullptr && !url.empty() ? synoptics->FindPath(StrUrlToPath(url)) : nullptr;
    const bool web = StrContainsText("http", url);
    // A path that ends on the root counts as no target. On failure the address, already without
    // its frame and query, is handed back in value, cut to 255 characters, and false tells the
    // caller to go on with its own drawing.
    if ((node == nullptr || node == Root()) && !web) {
        value = url.substr(0, kScriptValueMax);
        return false;
    }
    // The answer becomes a small page whose load script moves the target frame. As the actors are
    // drawn in a frame inside the view, the default target parent replaces the whole view and not
    // just that frame.
    html.Clear();
    html.PageBegin(GetCaption(), 0);
    // The address is a script string: whatever the script or the post made of it stays a string.
    const std::string address = web ? url + "?" + query : html.NodPageUrl(node, 0, query);
    html.AddOnLoadScriptLine(target + ".location=\"" + JSStrEscape(address) + "\";");
    return true;
}

void TNodSynoptique::ApplyKill(THTMLPage& html)
{
    std::string path = html.TakeKillPath();
    // Only an actor of this page goes, by a POST of an installer who may write the page; after the answer.
    if (path.empty() || !html.IsPostRequest() || html.UserLevel() < 3 || !html.MayWrite(*this)) return;
    // A path without a leading colon is in its address form and is converted before the search.
    if (path.front() != ':') path = StrUrlToPath(path);
    TNod* node = FindPath(path);
    if (node == nullptr || node->Parent() != this || node->As<TNodWebActeur>() == nullptr) return;
    (void)node->FreeLater();
}

bool TNodSynoptique::ApplyPost(THTMLPage& html, std::int32_t& page, std::string& value)
{
    // A post made on another list of actors than the page has now names other actors: nothing changes, and
    // the page is drawn again.
    std::string revision;
    if (!html.FindPostedField("WSynRev", revision, 31) || revision != ActorListRevision()) return false;
    html.SetEditMode(html.UserLevel() >= 2);
    if (!html.BeginFormRead()) return false;
    std::string item;
    (void)html.FindQueryParam("ITEM", item, 31);
    // The item is a control name holding two numbers: the first is the kind of element, the second
    // the number of the actor. A missing or unreadable item gives no actor, and then no submit
    // event is raised.
    const THTMLCtrlNameParts itemParts = HTMLCtrlNameParse(item);
    TNodWebActeur* itemActor = itemParts.found ? ActorByNumber(itemParts.b) : nullptr;
    std::int32_t itemKind = 0;
    std::string itemText;
    std::string posted;
    int code = 0;
    while (html.NextPostedAction(posted, kScriptValueMax, code)) {
        if (code == ButtonCodeOf(THTMLButton::Command)) {
            // Commands count only on the actors' sub-page, and kinds up to 2 are passed over. The
            // number is looked up again for each command, as one form can carry values for several
            // actors.
            if (page != TSynSubPage::Actors || html.CommandA() <= 2) continue;
            TNodWebActeur* actor = ActorByNumber(html.CommandB());
            if (actor == nullptr || !actor->Enabled()) continue;
            // An actor that checks the rights of its nodes itself is left to do so in SetParam;
            // for any other, the user must be allowed to write the actor.
            if (!actor->ChecksNodeRights() && !html.MayWrite(*actor)) continue;
            actor->SetParam(html, html.CommandA(), posted);
            // The value is only remembered here. The event waits until the loop has stored the
            // whole form, so the script finds the other posted values in place. When the same
            // actor posts several values, the last one is reported.
            if (actor == itemActor) {
                itemKind = html.CommandA();
                itemText = posted;
            }
        } else if (code == ButtonCodeOf(THTMLButton::Delete)) {
            // The page deletes itself: only an installer who may write it, and only after the answer.
            if (html.UserLevel() < 3 || !html.MayWrite(*this) || Parent() == nullptr) continue;
            // The redirection to the parent is written while the page is still in the tree.
            // Returning true ends the request: later actions of the form are dropped and no event
            // is raised.
            html.WriteRedirectPage(Parent(), 0, "");
            (void)FreeLater();
            return true;
        }
    }
    if (itemActor != nullptr && Script() != nullptr) {
        const TActorCell cell = ActorCellFromKind(itemKind);
        std::string submitted = itemText;
        // The cell worked out from the element's kind travels in the x and y arguments of the
        // event, column first. The script receives a copy of the text, so the remembered one stays
        // as posted.
        const std::string synUrl = RaiseEvent(
            5, itemActor, submitted, static_cast<std::int16_t>(cell.column), static_cast<std::int16_t>(cell.row));
        if (!synUrl.empty()) {
            // True means the redirection has written the answer, so WriteHTMLPage must not draw
            // over it. If the target is not found, the actors are drawn as usual.
            if (Redirect(html, synUrl, value)) return true;
        }
    }
    return false;
}

void TNodSynoptique::ApplyEditorPost(THTMLPage& html, std::int32_t& page)
{
    // Positions name actors by number: they count only on the list of actors the layout view was drawn
    // with. The page's fields, a drop and the mode buttons name no number.
    std::string revision;
    const bool current = html.FindPostedField("WSynRev", revision, 31) && revision == ActorListRevision();
    html.SetEditMode(true);
    if (!html.BeginFormRead()) return;
    // The next sub-page is held apart until the loop ends, because the tests below depend on the
    // one that was posted. If Enable changed it at once, positions that follow it in a layout
    // view's form would no longer be taken, and two buttons could chain from one view to another.
    std::int32_t pending = page;
    std::string posted;
    int code = 0;
    while (html.NextPostedAction(posted, kScriptValueMax, code)) {
        if (code == ButtonCodeOf(THTMLButton::Command)) {
            if (page != TSynEditorPage::LayoutView || html.CommandA() != TActorElement::LayoutInput || !current)
                continue;
            if (TNodWebActeur* actor = ActorByNumber(html.CommandB())) SynApplyPosition(*actor, posted);
        } else if (code == TSynEditorButton::Drop) {
            (void)CreateDroppedActor(html, *this, posted);
        } else if (code == TSynEditorButton::Enable) {
            // A mode button works only from the view named in its test. From another sub-page its
            // code leaves the page as it is.
            if (page == TSynEditorPage::LayoutView) pending = TSynEditorPage::Drawing;
        } else if (code == TSynEditorButton::Drawing) {
            if (page == TSynEditorPage::EditView) pending = TSynEditorPage::Drawing;
        } else if (code == TSynEditorButton::Layout) {
            if (page == TSynEditorPage::EditView) pending = TSynEditorPage::LayoutView;
        }
    }
    page = pending;
}

void TNodSynoptique::WriteHTMLPage(THTMLPage& html)
{
    // 1. Only those who may view the page see anything of it.
    if (!CanView(html)) {
        html.Clear();
        html.PageBegin("", 0);
        html.Text(T(TSynText::Denied));
        return;
    }
    std::int32_t page = html.PageMode();
    // The editor is an installer's who may write the page; anybody else is given the view.
    const bool editor = html.UserLevel() >= 3 && html.MayWrite(*this);
    // The request is turned into the plain view and not refused. The mode is set along with the
    // variable, since code called later can read it from the html object.
    if (IsEditorSubPage(page) && !editor) {
        page = TSynSubPage::View;
        html.SetPageMode(page);
    }
    std::string value;
    if (page == TSynSubPage::View) (void)html.FindQueryParam("ArgScript", value, kScriptValueMax);
    // 4. The actor operations of the editor's list: only by a POST (a followed link changes nothing).
    if (page >= TSynEditorPage::MoveUp && page <= TSynEditorPage::Duplicate) {
        NumberActors();
        if (html.IsPostRequest()) {
            (void)SynApplyActorOperation(html, *this, page);
        } else {
            // Without a POST the parameters are still taken out of the request, so that they do
            // not pass into what is drawn next.
            html.RemoveQueryParam("ITEM");
            (void)html.TakeQueryParamInt("UpDown");
        }
        // After a move the whole frameset is drawn again, so its frames show the new order. Delete
        // and Duplicate keep their sub-page, which the panel draws further down.
        if (page <= TSynEditorPage::MoveDown) page = TSynEditorPage::Frameset;
        html.SetPageMode(page);
        html.Clear();
    }
    std::string clickScript;
    // 5. A click on an actor's element (numbers of the previous drawing).
    if (page == TSynSubPage::Click) {
        std::string item;
        (void)html.FindQueryParam("ITEM", item, 31);
        const THTMLCtrlNameParts parts = HTMLCtrlNameParse(item);
        // A click posted on another list of actors than the page has now names another actor: none is asked.
        NumberActors();
        std::string revision;
        const bool current = !html.IsPostRequest()
            || (html.FindPostedField("WSynRev", revision, 31) && revision == ActorListRevision());
        if (TNodWebActeur* actor = parts.found && current ? ActorByNumber(parts.b) : nullptr) {
            (void)html.FindQueryParam("ArgScript", value, kScriptValueMax);
            // The browser script is fetched before the page's own script hears of the click
            // through event 6. It is kept, cut to 255 characters, until WriteActors adds it to the
            // load lines.
            actor->GetEventScript(html, parts.a, clickScript);
            clickScript = clickScript.substr(0, 255);
            (void)RaiseEvent(6, actor, value);
        }
        // The request now goes on as one for the actors. A click sent by POST therefore also
        // passes through ApplyPost below, where the values posted with it are stored; if that ends
        // in a redirection, the click script is not sent.
        page = TSynSubPage::Actors;
        html.SetPageMode(page);
    }
    // 6. The export of an actor writes the whole answer.
    if (page == TSynSubPage::Export) {
        std::string item;
        (void)html.FindQueryParam("ITEM", item, 31);
        const THTMLCtrlNameParts parts = HTMLCtrlNameParse(item);
        // When the item names no actor the request runs on: below level 3 it ends as the plain
        // view, for an installer as an empty answer.
        if (TNodWebActeur* actor = parts.found ? ActorByNumber(parts.b) : nullptr) {
            actor->Export(html);
            return;
        }
    }
    // 7. Numbering, then the posted values of the actors (only when enabled and the user may write them).
    NumberActors();
    ApplyKill(html);
    if (IsEditorSubPage(page)) {
        if (html.IsPostRequest() && html.PostedData()) ApplyEditorPost(html, page);
    } else if (html.IsPostRequest() && html.PostedData() && ApplyPost(html, page, value)) {
        return;
    }
    // ApplyEditorPost may have chosen another sub-page, so the mode is set again before anything
    // is drawn.
    html.SetPageMode(page);
    html.Clear();
    // WriteActors builds the refresh address from the remaining query. An item left in it would be
    // sent along with the refreshes.
    html.RemoveQueryParam("ITEM");
    html.UseScriptLibs(kActorLib);
    // 11. Below level 3 only the view's own sub-pages.
    if (html.UserLevel() < 3 && page != TSynSubPage::View && page != TSynSubPage::Actors
        && page != TSynSubPage::Refresh) {
        page = TSynSubPage::View;
        html.SetPageMode(page);
    }
    switch (page) {
    case TSynEditorPage::Frameset:
        WriteEditorFrameset(html, *this);
        return;
    case TSynEditorPage::Drawing:
        // Among the editor's sub-pages only the drawing depends on the page's value. The frameset,
        // the edit views and the panel are still given for a page set to false, so an installer
        // can go on working on it.
        if (GetBool()) SynWriteDrawingFrame(html, *this);
        return;
    case TSynEditorPage::EditView:
    case TSynEditorPage::LayoutView:
        SynWriteEditView(html, *this, page);
        return;
    case TSynEditorPage::Panel:
    case TSynEditorPage::Delete:
    case TSynEditorPage::Duplicate:
        SynWritePanel(html, *this, page);
        return;
    default:
        break;
    }
    // From here on a page set to false answers empty, for installers too.
    if (!GetBool()) return;
    switch (page) {
    case TSynSubPage::View:
        WriteView(html);
        return;
    case TSynSubPage::Actors:
        WriteActors(html, clickScript);
        return;
    case TSynSubPage::Refresh:
        WriteRefreshAnswer(html);
        return;
    default:
        return;
    }
}

void TNodSynoptique::WriteView(THTMLPage& html)
{
    TNodWebStyle* style = GetStyle();
    // Zero is black and a real colour; only a negative value means that the style sets none.
    if (style != nullptr && style->Style().background >= 0) {
        html.SetPaletteCustom(static_cast<std::uint32_t>(style->Style().background));
        html.PageBegin(GetCaption(), 25);
    } else {
        html.PageBegin(GetCaption(), 0);
    }
    html.AddOnLoadScriptLine("document.body.topMargin = 0;");
    html.AddOnLoadScriptLine("document.body.leftMargin = 0;");
    // Event 2 comes before the picture and the frame are written, so a change the script makes to
    // the page's size or picture counts in this very drawing.
    std::string value;
    (void)RaiseEvent(2, nullptr, value);
    SynWriteBackImage(html, m_pictUrl, 0, m_pictStretch ? TBackStretch::Stretched : TBackStretch::Natural, m_workHeight,
        m_workWidth, TBackDrop::None);
    // The actors load as a sub-page of their own in a frame of the work size. Their form can then
    // be posted and drawn again without the background being loaded anew.
    SynWriteFrameSpan(html, html.NodPageUrl(this, TSynSubPage::Actors, ""), 2, 0, 0, m_workWidth, m_workHeight);
    html.PageEnd();
}

void TNodSynoptique::WriteActors(THTMLPage& html, const std::string& clickScript)
{
    // The form posts back to the actors' sub-page, the one on which ApplyPost accepts commands.
    html.FormBeginPlain(GetCaption(), this, 0, TSynSubPage::Actors);
    // The drop-down menu library (store item 1779938), then the view script (66264), which sets up its help
    // popup with it.
    html.AddHeadText(
        "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1779938\"></script>\r");
    html.AddHeadText(
        "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-66264\"></script>\r");
    std::string value;
    (void)RaiseEvent(3, nullptr, value);
    const WebStyleRec style = PageStyle();
    html.Tag("\r");
    for (TNod* child = FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass()))
        static_cast<TNodWebActeur*>(child)->RenderFrame(html, TRenderMode::Live, style);
    html.Tag("\r");
    // A refresh of 0 leaves out both the container and the script variables, so the page stays as
    // drawn. Otherwise the script is given four times the property: 5 gives gWVDynTime=20.
    if (m_refresh > 0) {
        html.Tag("<DIV id=\"WVDyn\"></DIV>");
        html.AddOnLoadScriptLine(
            "gWVDynURL=\"" + JSStrEscape(html.NodPageUrl(this, TSynSubPage::Refresh, html.Query())) + "\";");
        html.AddOnLoadScriptLine("gWVDynTime=" + std::to_string(m_refresh * 4) + ";");
    }
    // This is the field that ApplyPost and the click handling compare with the list as it stands
    // when the form comes back. It is worked out after event 3, so it includes changes the script
    // made to the actors in that event.
    html.Tag("<Input type=hidden name=\"WSynRev\"").Attr("value", ActorListRevision()).Tag(">");
    if (!clickScript.empty()) html.AddOnLoadScriptLine(clickScript);
}

void TNodSynoptique::WriteRefreshAnswer(THTMLPage& html)
{
    // No library but the menu library: the answer is loaded every few seconds.
    html.SetScriptLibs(0);
    html.PageBegin("", 0);
    html.AddHeadText(
        "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1779938\"></script>\r");
    std::string value;
    (void)RaiseEvent(4, nullptr, value);
    const WebStyleRec style = PageStyle();
    html.Tag("\r");
    for (TNod* child = FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass()))
        static_cast<TNodWebActeur*>(child)->WriteRefresh(html, style);
    html.Tag("\r");
    // Added after the actors have written their updates; it tells the page that asked for the
    // refresh that the answer has arrived.
    html.AddOnLoadScriptLine("parent.WVDOk();");
}

void SynWriteLinkSelect(THTMLPage& html, TNod* link, TSynLinkPages pages)
{
    TNodFolderSynoptique* folder = SynopticFolder();
    // Nothing is written without a link or a folder, yet SynWriteLinkRow still opens and closes
    // its row, so the label then stands beside an empty field.
    if (link == nullptr || folder == nullptr) return;
    const std::string path = link->GetValueText();
    if (!html.EditMode()) {
        TNod* named = path.empty() ? nullptr : folder->FindPath(path);
        // The dots stand both for an empty link and for one whose page can no longer be found.
        html.Text(named != nullptr ? named->GetCaption() : std::string("..."));
        return;
    }
    html.SelectBegin(1, 0, false, link->GetRootPath());
    html.WriteOption("", "...", path.empty());
    for (TNod* node = folder->NextInTreeOfClass(folder, TNodSynoptique::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(folder, TNodSynoptique::StaticClass())) {
        if (pages == TSynLinkPages::VisibleOnly && !node->GetBool()) continue;
        // The option carries the root path, and the comparison is made on the text alone: a link
        // that keeps its page under another form of path would not show it as selected.
        const std::string rootPath = node->GetRootPath();
        html.WriteOption(rootPath, node->GetCaption(), path == rootPath);
    }
    html.SelectEnd();
}

void SynWriteLinkRow(THTMLPage& html, std::string_view label, TNod* link, TSynLinkPages pages)
{
    html.FieldRowBeginImage(label, TNodFolderSynoptique::StaticClass().Info().icon);
    SynWriteLinkSelect(html, link, pages);
    html.FieldRowEndImage();
}

// Nil before the folder is created and again once it has stopped, so callers test it, as Redirect
// and SynWriteLinkSelect do.
TNodFolderSynoptique* SynopticFolder() { return ResourcesContext().synopticFolder; }

void RegisterSynopticClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodSynoptique::StaticClass());
    RegisterWebStyleClasses(registry);
    RegisterActorClasses(registry);
    RegisterNodActorClasses(registry);
    RegisterTextActorClasses(registry);
    RegisterNavActorClasses(registry);
    RegisterMenuActorClasses(registry);
    RegisterTableActorClasses(registry);
}
