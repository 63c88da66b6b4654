/*
 * Serves the editor of a synoptic page: a frameset with the drawing on the left and a panel of
 * properties, actors and classes on the right. The drawing frame embeds an edit or layout view
 * that draws the actors. Changes come back as posted texts, either a position, a drop that creates
 * an actor, or a list operation that moves, copies or deletes one. Creation and list operations
 * end with NumberActors. The forms carry the revision of the actor list they were drawn from, and
 * two session variables remember the last actor made as the pattern for the next dropped resource.
 */
#include "synoptic/Syn_Editor.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTexts.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "store/StoreItems.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Style.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_Attrib.h"
#include "web/WEB_HTMLExplore.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

std::string T(std::int32_t number) { return HTMLIntlText(number); }

constexpr int kSiblingUp = 1;
constexpr int kSiblingDown = 2;
constexpr std::int32_t kMenuLib = 1779938;
constexpr std::int32_t kLayoutLib = 71713;
constexpr std::int32_t kExplorerSet = 196551;
constexpr std::int32_t kActorClassBase = 525;
// The highest code WriteActorClassTree tries. An actor class with a larger code would not be
// offered in the panel.
constexpr std::int32_t kClassCodeMax = 1024;
// Leaves 15 digits after "ACT_", so the cut in FirstFreeActorName does not touch any number
// reached in practice.
constexpr std::size_t kActorNameMax = 19;
constexpr std::size_t kCaptionMax = 63;
constexpr std::int32_t kPanelWidth = 300;
constexpr std::int32_t kPanelBorderImage = TStoreItem::TitleBackground;
constexpr std::int32_t kSizeRowImage = TStoreItem::Picker;
// The layout view's marker of auto-size actors: the tool bar's way into the layout view.
constexpr std::int32_t kFormatImage = 90394;

// One decimal field of a posted position, clamped to -2000..2000; false for anything but an optional "-"
// and digits.
bool ReadField(std::string_view text, std::int16_t& value)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Refuses an empty field and a lone "-", whose text is empty once the sign is removed.
    if (text.empty() || text.size() > 64) return false;
    // Held to kSynPositionMax + 1 after each digit, so the next multiplication cannot overflow
    // however many digits follow. With a bound of 2000, "99999" runs through 9, 99, 999, 2001,
    // 2001 and is clamped to 2000 at the end.
    std::int32_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Past the bound the value only stays clamped.
        number = std::min<std::int32_t>(number * 10 + (c - '0'), kSynPositionMax + 1);
    }
    if (negative) number = -number;
    value = static_cast<std::int16_t>(std::clamp<std::int32_t>(number, -kSynPositionMax, kSynPositionMax));
    return true;
}

// The four position fields at the start of the text; `rest` gets what follows the fourth (after its
// "."), or stays empty when the text ends with the fourth field.
bool ReadRect(std::string_view text, TSynRect& rect, std::string_view* rest)
{
    // A null `rest` asks for a bare position, a non-null one for a position with more text behind
    // it. The loop handles both and differs only at the fourth field.
    std::int16_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i == 3;
        if (!last && dot == std::string_view::npos) return false;
        std::string_view field = text.substr(0, dot);
        // For a bare position "1.2.3.4.5" is refused, and so is "1.2.3.4." with its closing dot.
        if (last && rest == nullptr && dot != std::string_view::npos) return false;
        if (!ReadField(field, values[i])) return false;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        if (last && rest != nullptr) {
            if (dot == std::string_view::npos) return false;
            *rest = text;
        }
    }
    // Assigned only after all four fields were read, so a failed call leaves the caller's
    // rectangle as it was.
    rect = { values[0], values[1], values[2], values[3] };
    return true;
}

bool IsDecimal(std::string_view text)
{
    // Nine digits are at most 999999999, which fits a 32-bit integer; ten might not. An empty text
    // is not a number.
    return !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const TNodClassRegistry* Registry(const TNod& node)
{
    return node.Root() != nullptr ? node.Root()->Registry() : nullptr;
}

// The class of an actor class code; nil for a code that names no actor class.
const TNodClass* ActorClassOfCode(const TNod& page, std::int32_t code)
{
    const TNodClassRegistry* registry = Registry(page);
    if (registry == nullptr || code <= 0) return nullptr;
    const TNodClass& cls = registry->NodClassFromCode(code);
    // The registry returns a reference, so it cannot say "not found" by null. Comparing the code
    // with the one asked for catches an answer that stands for an unknown code.
    if (cls.Code() != code || !cls.InheritsFrom(TNodWebActeur::StaticClass())) return nullptr;
    return &cls;
}

TNodWebActeur* ActorOfPage(TNodSynoptique& page, TNod* node)
{
    // Only a direct child of this page that is not marked for deletion is accepted. This keeps a
    // path sent by the browser from reaching nodes of other pages.
    if (node == nullptr || node->Parent() != &page || node->IsDoomed()) return nullptr;
    return node->As<TNodWebActeur>();
}

void SetRect(TNodWebActeur& actor, const TSynRect& rect)
{
    (void)actor.SetPropLong(TActorProp::Top, rect.top);
    (void)actor.SetPropLong(TActorProp::Left, rect.left);
    (void)actor.SetPropLong(TActorProp::Height, rect.height);
    (void)actor.SetPropLong(TActorProp::Width, rect.width);
}

std::int16_t Clamp16(std::int32_t value)
{
    // Clamped before the narrowing, to the same range ReadField allows, so computed positions obey
    // the limit of posted ones.
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -kSynPositionMax, kSynPositionMax));
}

// The first "ACT_<n>" whose name (upper case) is not taken.
std::string FirstFreeActorName(const std::unordered_set<std::string>& taken)
{
    // With k names taken, k + 1 candidates must include a free one, so the loop ends with a name:
    // for ACT_1 and ACT_3 it tries ACT_1, then returns ACT_2. The set has to hold upper-case
    // names, since a candidate is raised to upper case before the lookup.
    for (std::size_t n = 1; n <= taken.size() + 1; ++n) {
        std::string name = ("ACT_" + std::to_string(n)).substr(0, kActorNameMax);
        if (!taken.contains(StrUpper(name))) return name;
    }
    return {};
}

// The first "ACT_<n>" that no child of the page has.
std::string FreeActorName(const TNodSynoptique& page)
{
    // Children of every class count here, not actors alone, because the new actor will stand
    // beside all of them.
    std::unordered_set<std::string> taken;
    for (TNod* child = page.FirstChild(); child != nullptr; child = child->NextSibling())
        taken.insert(StrUpper(child->GetName()));
    return FirstFreeActorName(taken);
}

// The first "ACT_<n>" that no actor below the page has: the page's tree walked once, not once per name
// tried.
std::string FreeTreeActorName(const TNodSynoptique& page)
{
    std::unordered_set<std::string> taken;
    for (TNod* node = page.NextInTreeOfClass(&page, TNodWebActeur::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(&page, TNodWebActeur::StaticClass()))
        taken.insert(StrUpper(node->GetName()));
    // The walk above meets actors only, at any depth. Direct children of other classes hold names
    // too and are added here; actors met twice do no harm in a set.
    for (TNod* child = page.FirstChild(); child != nullptr; child = child->NextSibling())
        taken.insert(StrUpper(child->GetName()));
    return FirstFreeActorName(taken);
}

void HiddenDropInput(THTMLPage& html)
{
    // The field has the name of the Drop button, so a text placed in it is posted as that
    // button's. It is written without a value.
    html.Tag("<input type=hidden id=\"C_0000\"").Attr("name", THTMLBuffer::ButtonName(TSynEditorButton::Drop));
    html.Tag(">");
}

void RevisionInput(THTMLPage& html, const TNodSynoptique& page)
{
    // Stores the revision as it was at drawing, so that a post tells which state of the actor list
    // the browser was showing.
    html.Tag("<Input type=hidden name=\"WSynRev\"").Attr("value", page.ActorListRevision()).Tag(">");
}

void ScriptFile(THTMLPage& html, std::int32_t item)
{
    // The addresses repeat the numbers of kMenuLib and kLayoutLib as text, so a changed constant
    // needs its address changed as well. Any other item gets the layout library.
    if (item == kMenuLib)
        html.AddHeadText(
            "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1779938\"></script>\r");
    else
        html.AddHeadText(
            "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-71713\"></script>\r");
}

// Begins a page of the page's background colour, as the view does.
void BeginLikeView(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage, std::string_view title)
{
    // The page may have no style, and a negative background means that none is set; both cases
    // keep kind 0. Kind 25 is used only together with the custom palette, which is set before the
    // form begins.
    TNodWebStyle* style = page.GetStyle();
    std::uint8_t kind = 0;
    if (style != nullptr && style->Style().background >= 0) {
        html.SetPaletteCustom(static_cast<std::uint32_t>(style->Style().background));
        kind = 25;
    }
    html.FormBeginPlain(title, &page, kind, subPage);
}

} // namespace

// ---- posted texts -----------------------------------------------------------------------------------------

bool SynReadPosition(std::string_view text, TSynRect& rect) { return ReadRect(text, rect, nullptr); }

// "10.20.0.0.531" gives the four position fields 10, 20, 0 and 0 and the source "531". The source
// is all that follows the fourth dot, so it may contain dots itself. `drop` is filled only on
// success.
bool SynReadDropText(std::string_view text, TSynDrop& drop)
{
    std::string_view rest;
    TSynRect rect;
    if (!ReadRect(text, rect, &rest) || rest.empty()) return false;
    drop.rect = rect;
    drop.source = std::string(rest);
    return true;
}

void SynApplyPosition(TNodWebActeur& actor, std::string_view text)
{
    TSynRect rect;
    // An unreadable text leaves the actor where it is, with no message to the caller.
    if (!SynReadPosition(text, rect)) return;
    SetRect(actor, rect);
}

// ---- creation from a drop ---------------------------------------------------------------------------------

TNodWebActeur* CreateDroppedActor(THTMLPage& html, TNodSynoptique& page, std::string_view dropText)
{
    // The source decides what is made. A number that finds no node is taken as a class code, a
    // resource repeats the kind of actor made last, and any other node gets a node actor. Null
    // means that nothing was created.
    TSynDrop drop;
    if (!SynReadDropText(dropText, drop)) return nullptr;
    // The explorer drags root paths; a page's address (an absolute path) names its node too.
    const std::string path = drop.source.front() == '/' ? StrUrlToPath(drop.source) : drop.source;
    TNod* found = page.FindPath(path);
    // The page cannot be dropped on itself, and a node marked for deletion no longer counts. Both
    // go on as "not found", which leaves only the reading as a class code.
    if (found == &page || (found != nullptr && found->IsDoomed())) found = nullptr;
    const TNodClass* cls = nullptr;
    TNodWebActeur* templ = nullptr;
    if (found == nullptr) {
        if (IsDecimal(drop.source)) cls = ActorClassOfCode(page, StrToIntS(drop.source));
    } else if (found->As<TNodRess>() != nullptr) {
        // The session may still name an actor of another page or one being deleted. ActorOfPage
        // turns both into null, and the remembered class code is then used instead.
        templ = ActorOfPage(page, html.GetSessionVarNod("ActLastParam", nullptr, &TNodWebActeur::StaticClass()));
        if (templ != nullptr) {
            cls = &templ->Class();
        } else {
            const std::int32_t code = html.GetSessionVarInt("ActLastQODClass", TNodWebActRess::StaticClass().Code());
            cls = ActorClassOfCode(page, code);
        }
        // The last actor may have been of a kind that shows no resource, such as a plain text. The
        // template is then dropped along with its class, or the code below would duplicate an
        // actor that cannot take the resource.
        if (cls == nullptr || !cls->InheritsFrom(TNodWebActForRess::StaticClass())) {
            templ = nullptr;
            cls = &TNodWebActRess::StaticClass();
        }
    } else {
        cls = &TNodWebActNOD::StaticClass();
    }
    // Reached with null for a source that is neither a known path nor the code of an actor class.
    if (cls == nullptr || !cls->InheritsFrom(TNodWebActeur::StaticClass())) return nullptr;

    const std::string name = FreeActorName(page);
    if (name.empty()) return nullptr;
    // Duplicating the template lets the new actor start from its settings; otherwise a fresh child
    // of the chosen class is created.
    TNod* made = templ != nullptr ? templ->Duplicate(name) : page.CreateChild(*cls, name, true);
    auto* actor = made != nullptr ? made->As<TNodWebActeur>() : nullptr;
    if (actor == nullptr) return nullptr;
    if (found != nullptr) {
        // The actor is tied to the dropped node whether it is new or a duplicate, so a copy does
        // not keep the template's node. Actors of other kinds are left without a binding.
        if (auto* bound = actor->As<TNodWebActNOD>()) {
            bound->SetPathNode(found);
            (void)bound->SetPropText(TActorProp::Identity, found->GetCaption().substr(0, kCaptionMax));
        }
    }
    TSynRect rect = drop.rect;
    // Lines the new actor up with the template. Take a template at left 50, top 100, 80 wide and
    // 40 high. A drop at left 70, top 130 is 20 away sideways, below 40 + 20, so it goes straight
    // underneath at left 50, top 140. A drop at left 200, top 130 fails that test but is 30 away
    // in height, below 80 + 20, so it goes beside the template at top 100, left 130. A drop
    // farther off stays where it fell, with the template's size.
    if (templ != nullptr) {
        rect.height = templ->Height();
        rect.width = templ->Width();
        if (std::abs(rect.left - templ->Left()) < rect.height + 20) {
            rect.left = templ->Left();
            rect.top = Clamp16(templ->Top() < rect.top ? templ->Top() + rect.height : templ->Top() - rect.height);
        } else if (std::abs(rect.top - templ->Top()) < rect.width + 20) {
            rect.top = templ->Top();
            rect.left = Clamp16(templ->Left() < rect.left ? templ->Left() + rect.width : templ->Left() - rect.width);
        }
    }
    SetRect(*actor, rect);
    // The new actor is the template of the next drop of a resource.
    (void)html.SetSessionVarNod("ActLastParam", actor);
    (void)html.SetSessionVarInt("ActLastQODClass", actor->Class().Code());
    // Runs after the actor is complete and placed, as SynApplyActorOperation does after its own
    // changes.
    page.NumberActors();
    return actor;
}

// ---- the actor operations ---------------------------------------------------------------------------------

bool SynApplyActorOperation(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage)
{
    // Both parameters leave the query before the first return, so they are gone whether or not the
    // operation succeeds. The item is read before its parameter is removed.
    const std::int32_t asked = html.TakeQueryParamInt("UpDown");
    TNodWebActeur* actor = ActorOfPage(page, html.ItemNod());
    html.RemoveQueryParam("ITEM");
    // A missing item, an item of another page or one already marked for deletion ends the call
    // without a change.
    if (actor == nullptr) return false;
    switch (subPage) {
    case TSynEditorPage::MoveUp:
    case TSynEditorPage::MoveDown: {
        // More places than the page has children moves the actor to the end: never more steps than that.
        const auto children = static_cast<std::int32_t>(std::min<std::size_t>(page.ChildCount(), 100000));
        // The lower bound turns a missing or negative count into one step. Asking for 10 on a page
        // with 4 children gives 4.
        const std::int32_t steps = std::clamp<std::int32_t>(asked, 1, std::max(children, 1));
        (void)actor->MoveInSiblingsBy(subPage == TSynEditorPage::MoveUp ? kSiblingUp : kSiblingDown, steps);
        break;
    }
    // A freed actor may still stand among the children for a while, which is why the views, the
    // grid and ActorOfPage test IsDoomed().
    case TSynEditorPage::Delete:
        (void)actor->FreeLater();
        break;
    // The copy is shifted by 20 both ways so that it does not cover the original. The shift is
    // clamped: an actor at left 1990 gets its copy at 2000.
    case TSynEditorPage::Duplicate: {
        const std::string name = FreeTreeActorName(page);
        TNod* made = name.empty() ? nullptr : actor->Duplicate(name);
        auto* copy = made != nullptr ? made->As<TNodWebActeur>() : nullptr;
        if (copy == nullptr) return false;
        (void)copy->SetPropLong(TActorProp::Left, Clamp16(actor->Left() + 20));
        (void)copy->SetPropLong(TActorProp::Top, Clamp16(actor->Top() + 20));
        break;
    }
    default:
        // An unknown sub-page changes nothing, so the renumbering below is skipped.
        return false;
    }
    page.NumberActors();
    return true;
}

// ---- the frameset -----------------------------------------------------------------------------------------

void SynWriteFrame(THTMLPage& html, TNodSynoptique& page, std::string_view name, std::int32_t subPage, bool scrolling)
{
    // The frame gets the same name and id. The panel's scripts address the drawing as
    // parent.WSynMain, so the names passed in by WriteEditorFrameset must match those scripts.
    html.Tag("<frame name=\"").Text(name).Tag("\" id=\"").Text(name);
    html.Tag("\" frameborder=\"0\" framespacing=\"0\" noresize marginheight=0 marginwidth=0 src=\"");
    html.Text(html.NodPageUrl(&page, subPage, "")).Tag("\" scrolling=");
    if (scrolling)
        html.Tag("auto>");
    else
        html.Tag("no>");
}

void WriteEditorFrameset(THTMLPage& html, TNodSynoptique& page)
{
    // A frameset is a whole document of its own, so what the buffer held before is dropped and the
    // document type comes first.
    html.Clear();
    html.Tag("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
             "\"http://www.w3.org/TR/html4/frameset.dtd\">\r<html><head>"
             "<META HTTP-EQUIV=\"imageToolbar\" CONTENT=\"no\">\r<title>");
    html.Text(HTMLSiteIdentity()).Tag("</title>\r");
    // The panel is hidden by narrowing its column to 1 pixel and shown again at 300. Each
    // direction waits 200 milliseconds and cancels the other's timer, so a pointer that only
    // crosses the border does not make the panel flicker.
    html.Tag("<script type=\"text/javascript\">\r"
             "var MyTimerShow;\rvar MyTimerHide;\r"
             "function ShowMenu(){document.getElementById('FrSWC').cols='*,300';}\r"
             "function HideMenu(){document.getElementById('FrSWC').cols='*,1';}\r"
             "function WChoiceShowHide(TheMode){\r"
             "if(TheMode==1){clearTimeout(MyTimerHide);MyTimerShow=setTimeout('ShowMenu()',200);}\r"
             "else{clearTimeout(MyTimerShow);MyTimerHide=setTimeout('HideMenu()',200);}}\r"
             "</script>\r</head>\r");
    // The width of 300 is repeated in ShowMenu above and in the panel's table; the three have to
    // agree.
    html.Tag("<frameset id=FrSWC cols=\"*,300\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    SynWriteFrame(html, page, "WSynMain", TSynEditorPage::Drawing, true);
    html.CR();
    SynWriteFrame(html, page, "WSynEdite", TSynEditorPage::Panel, false);
    html.Tag("\r</frameset></html>\r");
}

// ---- the drawing and its two views ------------------------------------------------------------------------

void SynWriteDrawingFrame(THTMLPage& html, TNodSynoptique& page)
{
    html.UseScriptLibs(THTMLLib::Shell);
    BeginLikeView(html, page, TSynEditorPage::Drawing, page.GetCaption());
    html.AddOnLoadScriptLine("document.body.topMargin = 0;");
    html.AddOnLoadScriptLine("document.body.leftMargin = 0;");
    // The hidden fields come after BeginLikeView because that call opens the form they are posted
    // with.
    HiddenDropInput(html);
    RevisionInput(html, page);
    // A drop area of exactly the page's working size, with a dotted border that shows its limits
    // in the editor.
    html.Tag("<DIV class=\"WDDDropNewAct\" ondragover=\"WDD2()\" ondrop=\"WDD3();\" "
             "style=\"z-index:1;position:absolute;top:0px;left:0px;width:");
    html.Int(page.WorkWidth()).Tag(";height:").Int(page.WorkHeight());
    html.Tag(";Border:1;border-style:dotted;\"></DIV>\r");
    SynWriteBackImage(html, page.PictUrl(), 0, page.PictStretch() ? TBackStretch::Stretched : TBackStretch::Natural,
        page.WorkHeight(), page.WorkWidth(), TBackDrop::DropTarget);
    // The actors are drawn by a separate document in an inner frame, which the panel can reload or
    // switch to the layout view. Its width is kept within 100 to 3000: a page 50 wide gets a frame
    // of 100 while the drop area stays at 50.
    SynWriteFrameSpan(html, html.NodPageUrl(&page, TSynEditorPage::EditView, ""), 2, 0, 0,
        std::clamp<std::int32_t>(page.WorkWidth(), 100, 3000), page.WorkHeight());
}

void SynWriteEditView(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage)
{
    std::string title = T(TSynEdText::Format);
    if (!page.Identity().empty()) title += " \"" + page.Identity() + "\"";
    html.UseScriptLibs(THTMLLib::Shell);
    // The title contains the page's own text, whose length is open, so it is cut to 255.
    html.FormBeginPlain(title.substr(0, 255), &page, 0, subPage);
    HiddenDropInput(html);
    RevisionInput(html, page);
    // The view lies two levels down: its parent is the drawing frame, and the parent of that is
    // the frameset that defines WChoiceShowHide. Entering the view hides the panel, leaving it
    // brings the panel back.
    html.AddScriptLineTo(TScriptSection::OnMouseOver, "parent.parent.WChoiceShowHide(0);");
    html.AddScriptLineTo(TScriptSection::OnMouseOut, "parent.parent.WChoiceShowHide(1);");
    const std::string zone = html.NewElementId();
    // Covers the whole view so that a drop between the actors is caught as well.
    html.Tag("<span style=\"z-index:2;position:absolute;width:100%;height:100%;\" id=\"").Text(zone);
    html.Tag("\" name=\"").Text(zone);
    html.Tag("\" class=\"WDDDropNewAct\" ondragover=\"WDD2()\" ondrop=\"WDD3();\"></span>");
    // One flag chooses both the script library and the render mode below, so that the markup of
    // the actors and the scripts acting on it always belong together.
    const bool layout = subPage == TSynEditorPage::LayoutView;
    ScriptFile(html, layout ? kLayoutLib : kMenuLib);
    const WebStyleRec style = page.PageStyle();
    html.CR();
    for (TNod* child = page.FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass())) {
        if (child->IsDoomed()) continue;
        // The cast needs no test, because the loop only steps through children of the actor class.
        static_cast<TNodWebActeur*>(child)->RenderFrame(html, layout ? TRenderMode::Layout : TRenderMode::Edit, style);
    }
    html.CR();
}

// ---- the panel --------------------------------------------------------------------------------------------

void WriteSectionCaption(THTMLPage& html, std::string_view text)
{
    html.Tag("<table width=\"100%\" cellspacing=0 cellpadding=0 border=0><tr><td width=5><hr></td><td width=10>"
             "<nobr><Font style=\"font-size:12;font-weight:Bold;font-style:italic;color:#606060\">");
    html.Text(text).Tag("</Font></nobr></td><td><hr></td></tr></table>");
}

namespace {

void CaptionRow(THTMLPage& html, std::int32_t textNumber)
{
    // Writes a complete row, so the caller must have a table open and no row begun.
    html.Tag("<tr><td colspan=4>");
    WriteSectionCaption(html, T(textNumber));
    html.Tag("</td></tr>\r");
}

std::string ActorParamScript(THTMLPage& html, TNodWebActeur& actor)
{
    // The window is named after the actor: a second click uses the window already open, while
    // another actor of the page gets its own.
    return html.NodWindowOpenScript(&actor, 1, TResizable::Yes, TNodWebActeur::kParamHeight, TNodWebActeur::kParamWidth,
        "WSAct_" + actor.GetName(), "");
}

// A button of the actor list: posts the panel's form to the page's sub-page for the actor (shift-click
// moves 10 places, ctrl-click 5).
void OperationButton(THTMLPage& html, TNodSynoptique& page, TNodWebActeur& actor, std::int32_t subPage,
    std::int32_t image, std::string_view title, bool upDown)
{
    // The actor travels as its path in the address, and ActorOfPage checks it again when the post
    // arrives.
    const std::string action = html.NodPageUrl(&page, subPage, UrlParam("ITEM", actor.GetPath()));
    html.Tag("<input type=\"image\" name=\"WItem\"");
    html.Attr("src", WebLibGifUrl(image));
    html.Attr("title", title);
    html.Attr("alt", title);
    html.Attr("formaction", action);
    html.Attr("class", "WSynActOp");
    // The moves answer the whole editor again.
    if (upDown) html.Attr("formtarget", "_top");
    // The script appends to the address as it stands, which relies on the "&" that UrlParam leaves
    // at its end. Shift is tested first, so both keys together mean 10 places.
    if (upDown)
        html.Attr("onclick",
            "if(event.shiftKey)this.formAction+='UpDown=10&';else if(event.ctrlKey)this.formAction+='UpDown=5&';");
    html.Tag(">");
}

} // namespace

void WriteSizeRow(THTMLPage& html, TNodSynoptique& page)
{
    TNod* width = page.ChildById(TSynPageProp::WorkWidth);
    TNod* height = page.ChildById(TSynPageProp::WorkHeight);
    // Without both nodes there would be no names to post the sizes under, so the row is left out
    // entirely.
    if (width == nullptr || height == nullptr) return;
    const std::string a = html.NewElementId();
    const std::string b = html.NewElementId();
    html.Tag("<tr><TD colspan=4>");
    html.Text(T(TSynText::Width)).Tag(" <input type=text size=5").Attr("name", width->GetRootPath());
    html.Attr("value", std::to_string(page.WorkWidth())).Attr("id", a).Tag("> ");
    html.Text(T(TSynText::Height)).Tag(" <input type=text size=5").Attr("name", height->GetRootPath());
    html.Attr("value", std::to_string(page.WorkHeight())).Attr("id", b).Tag(">&nbsp;");
    html.WriteLibImage(kSizeRowImage);
    html.Tag("&nbsp;<select size=1 style=\"background-color:#C0C0C0;\"").Attr("id", a + "_");
    // Splits the chosen value at the bar and copies the halves into the two inputs: "800|600" sets
    // width 800 and height 600. The "---" entry has an empty value and leaves them alone. Nothing
    // is stored until the form is posted.
    html.Attr("onclick",
        "if(this.value!=''){var v=this.value.split('|');document.getElementById('" + JSStrEscape(a)
            + "').value=v[0];document.getElementById('" + JSStrEscape(b) + "').value=v[1];}");
    html.Tag(">");
    std::vector<std::string> listed;
    // Skips a size already listed, so the fixed sizes and those of the neighbouring pages do not
    // appear twice.
    const auto option = [&](const std::string& value, std::string_view caption, bool selected) {
        if (std::find(listed.begin(), listed.end(), value) != listed.end()) return;
        listed.push_back(value);
        html.WriteOption(value, caption, selected);
    };
    option("", "---", true);
    option("1024|768", "1024*768", false);
    option("800|600", "800*600", false);
    option("640|480", "640*480", false);
    // Offers the sizes of all synoptic pages in the same folder. The page itself is among them, so
    // its present size can be picked again.
    if (TNod* parent = page.Parent()) {
        for (TNod* sibling = parent->FirstChildOfClass(TNodSynoptique::StaticClass()); sibling != nullptr;
             sibling = sibling->NextSiblingOfClass(TNodSynoptique::StaticClass())) {
            auto& other = static_cast<TNodSynoptique&>(*sibling);
            const std::string w = std::to_string(other.WorkWidth());
            const std::string h = std::to_string(other.WorkHeight());
            option(w + "|" + h, w + "*" + h, false);
        }
    }
    html.Tag("</select></TD></tr>\r");
}

void WriteActorClassTree(THTMLPage& html, TNodSynoptique& page)
{
    const TNodClassRegistry* registry = Registry(page);
    if (registry == nullptr) return;
    struct TEntry {
        std::string caption;
        std::int32_t code;
        std::int32_t icon;
    };
    std::vector<TEntry> entries;
    // Tries every code up to the limit; ActorClassOfCode answers null for gaps and for classes
    // that are no actors.
    for (std::int32_t code = 1; code <= kClassCodeMax; ++code) {
        if (code == kActorClassBase) continue;
        const TNodClass* cls = ActorClassOfCode(page, code);
        if (cls == nullptr) continue;
        // A class without a caption of its own is listed by its name rather than as a blank line.
        std::string caption = TNod::ClassCaption(*cls);
        if (caption.empty()) caption = std::string(cls->Name());
        entries.push_back({ caption, code, cls->Info().icon });
    }
    // Sorted by the caption shown. The sort is stable, so classes with equal captions stay in the
    // order of their codes.
    std::stable_sort(
        entries.begin(), entries.end(), [](const TEntry& x, const TEntry& y) { return x.caption < y.caption; });
    auto& tree = html.MakeControl<THTMLTree>(&page, "", true, false, "WSynClasses");
    THTMLTreeItem* top = tree.AddItem(nullptr, T(TSynEdText::Components), "", "", kDefaultIcon, 0, false, true);
    // The class code is the entry's key in decimal, the same form in which CreateDroppedActor
    // reads a source that names a class.
    for (const TEntry& entry : entries)
        (void)tree.AddItem(top, entry.caption, std::to_string(entry.code), "", entry.icon, 0, false, false);
    tree.Render();
}

THTMLGridActeur::THTMLGridActeur(TNodSynoptique& page)
    : THTMLGrid(&page, 0, 0, TGridSortLinks::No, 1000)
    , m_page(page)
{
    // RenderRow writes its six cells by hand in this order: moves, icon, duplicate, caption, name,
    // delete. A column added or moved here needs the same change there.
    AddColumn(20, TGridAlign::Center, "", false, false, 1);
    AddColumn(20, TGridAlign::Center, "", false, false, 2);
    AddColumn(20, TGridAlign::Center, "", false, false, 3);
    AddColumn(100, TGridAlign::Left, T(TSynText::Legend), false, false, 4);
    AddColumn(5, TGridAlign::Left, T(TSynEdText::Label), false, false, 5);
    AddColumn(20, TGridAlign::Center, "", false, false, 6);
    SetPagerOn(false);
    // The groups below the list stay in sight.
    SetFillHeight(false);
}

void THTMLGridActeur::LoadRows()
{
    // Rows follow the order of the children, which is the order the move buttons change.
    for (TNod* child = m_page.FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebActeur::StaticClass()))
        if (!child->IsDoomed()) AddRow(child);
}

void THTMLGridActeur::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* actor = static_cast<TNodWebActeur*>(row);
    if (html == nullptr || actor == nullptr) return;
    // Opens the table row; its end tag is written by hand at the bottom of the method.
    RowBegin("WSynActor");
    html->Tag("<td nowrap>");
    OperationButton(*html, m_page, *actor, TSynEditorPage::MoveUp, TStoreItem::MoveUp, "", true);
    OperationButton(*html, m_page, *actor, TSynEditorPage::MoveDown, TStoreItem::MoveDown, "", true);
    html->Tag("</td><td>");
    // A click on the icon opens the window with the actor's parameters.
    html->WriteImageOnClick(actor->GetIcon(), ActorParamScript(*html, *actor), actor->GetCaption(), "");
    html->Tag("</td><td>");
    OperationButton(
        *html, m_page, *actor, TSynEditorPage::Duplicate, TStoreItem::Duplicate, T(THTMLTextNo::Duplicate), false);
    html->Tag("</td><td nowrap>").Text(actor->GetCaption());
    html->Tag("</td><td nowrap>").Text(actor->GetName());
    html->Tag("</td><td>");
    OperationButton(*html, m_page, *actor, TSynEditorPage::Delete, TStoreItem::ButtonDelete,
        T(TSynEdText::Delete) + ": " + actor->GetCaption(), false);
    html->Tag("</td></tr>");
}

// Also used as the answer to an operation, with that operation's sub-page. The fields of all
// groups stand in one form, so a click on an operation button posts the properties too.
void SynWritePanel(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage)
{
    html.SetElementStyle(10, 0, false, false, false);
    html.Clear();
    html.UseScriptLibs(THTMLLib::Shell);
    html.PageBegin("", 0);
    ExploreToolbarButton(html, 0, T(TSynEdText::Explorer), kExplorerSet);
    const std::string layout = html.NodPageUrl(&page, TSynEditorPage::LayoutView, "");
    // Exchanges only the document of the frame inside the drawing, so the drawing and the panel
    // stay loaded.
    html.ToolbarAdd(kFormatImage, T(TSynEdText::Format),
        "parent.WSynMain.document.getElementsByTagName('IFRAME')[0].Document.URL='" + JSStrEscape(layout) + "';");
    html.ToolbarAdd(TStoreItem::SlideDetails, T(TSynEdText::View),
        html.NodWindowOpenScript(&page, 0, TResizable::Yes, 750, 1000, page.GetName(), ""));
    // The button is there only for a page that has a script node.
    if (TNod* script = page.ChildById(TSynPageProp::Script)) {
        html.ToolbarAdd(script->GetIcon(), T(TSynEdText::Script),
            html.NodWindowOpenScript(script, 0, TResizable::Yes, 700, 1000, "WF" + script->GetName(), ""));
    }
    // After an operation the drawing still shows the old actors and is reloaded. With the plain
    // panel sub-page this reload is not added.
    if (subPage != TSynEditorPage::Panel) html.AddOnLoadScriptLine(JSSrcReLoad("WSynMain", ""));
    // Two forms are sent: the panel's own, then that of the view inside the drawing, which holds
    // the actors. The drawing is reloaded last to show the stored state.
    html.Frame().SetValidateScript("submit();parent.WSynMain.document.getElementsByTagName('IFRAME')[0].Document."
                                   "getElementsByTagName('FORM')[0].submit();"
        + JSSrcReLoad("WSynMain", ""));
    html.Frame().SetRefreshScript(JSSrcReLoad("WSynMain", "") + JSSrcReLoad("WSynEdite", ""));
    // Created and prepared ahead of the form, but drawn much further down, in the components
    // group. Render relies on the same control still being there.
    auto& grid = html.MakeControl<THTMLGridActeur>(page);
    grid.Prepare();
    html.FormBeginHeader(
        "", 0, HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate }), subPage, &page);
    // Written right after the form has begun, so that the revision is posted with any button of
    // the panel.
    RevisionInput(html, page);
    html.Tag("<table width=300 cellspacing=0 cellpadding=0 border=0><tr><td colspan=2 height=3");
    html.Attr("background", WebLibGifUrl(kPanelBorderImage)).Tag("></td></tr><tr><td width=3");
    html.Attr("background", WebLibGifUrl(kPanelBorderImage)).Tag("></td><td valign=top>");
    html.Tag("<table width=\"100%\" cellspacing=0 cellpadding=0 border=0 style=\"background-color:#4d86da;"
             "color:#FFFFFF;font-weight:bold;font-size:11px;\"><tr><td>");
    html.SlideBoxBegin(-100, -100, 0);

    // The pages of the synoptics folder, each opening its editor.
    html.SlideGroupBeginIntl(TSynText::Synoptics, page.GetIcon(), 23, false);
    // The target "_top" makes a chosen page replace the whole editor, not just the panel.
    auto& pages = html.MakeControl<THTMLTree>(&page, "_top", false, false, "WMain");
    // Without a synoptics folder the group stays empty. Otherwise pages at any depth are listed
    // side by side, with the current one marked.
    if (TNodFolderSynoptique* folder = SynopticFolder()) {
        for (TNod* node = folder->NextInTreeOfClass(folder, TNodSynoptique::StaticClass()); node != nullptr;
             node = node->NextInTreeOfClass(folder, TNodSynoptique::StaticClass()))
            (void)pages.AddItem(nullptr, node->GetCaption(), node->GetRootPath(),
                html.NodPageUrl(node, TSynEditorPage::Frameset, ""), node->GetIcon(), 0, node == &page, false);
    }
    pages.Render();
    html.SlideGroupEnd();

    html.SlideGroupBeginIntl(TSynEdText::Properties, page.GetIcon(), 23, false);
    // The panel is 300 pixels wide and does not scroll sideways: the fields keep within it.
    html.AddHeadText("<style>table.WSynProps{table-layout:fixed;width:290px;}table.WSynProps td,table.WSynProps "
                     "nobr{white-space:normal;}"
                     "table.WSynProps input[type=text]{max-width:270px;}table.WSynProps select{max-width:150px;}"
                     "</style>\r");
    html.Tag("<table class=\"WSynProps\" cellpadding=1");
    html.Attr(
        "style", "background-color:" + html.SkinColorText(23) + ";font-weight:bold;font-size:12px;color:#346EC2;");
    html.Tag("><col width=\"105\"><col>\r");
    CaptionRow(html, TSynText::Legend);
    // The caption row is already written at this point, so a missing node leaves the caption with
    // no field under it.
    if (TNod* identity = page.ChildById(TSynPageProp::Identity)) {
        html.Tag("<tr><td colspan=4>");
        html.WriteTextInput(50, false, page.Identity(), identity->GetRootPath(), "", false);
        html.Tag("</td></tr>\r");
    }
    CaptionRow(html, TSynEdText::UrlPicture);
    if (TNod* picture = page.ChildById(TSynPageProp::PictURL)) {
        html.Tag("<tr><td colspan=4>");
        // The picker may write nothing. The unchanged buffer size shows that, and a plain input
        // takes its place, posted under the same node path.
        const std::size_t before = html.Size();
        ExploreUrlPickerField(html, *picture);
        if (html.Size() == before) html.WriteTextInput(50, false, page.PictUrl(), picture->GetRootPath(), "", false);
        html.Tag("</td></tr>\r<tr><td colspan=4>");
        html.Text(T(TSynEdText::WholeBoard)).Tag(" ");
        if (TNod* stretch = page.ChildById(TSynPageProp::PictStretch)) html.WriteNodCheckBox(true, stretch);
        html.Tag("</td></tr>\r");
    }
    CaptionRow(html, TSynEdText::Board);
    WriteSizeRow(html, page);
    CaptionRow(html, TSynEdText::Attributes);
    html.Tag("<tr><td colspan=4><b>").Text(T(TSynText::Visible)).Tag("</b> ");
    // The check box belongs to the page node itself, not to one of its property children.
    html.WriteNodCheckBox(true, &page);
    html.Tag("</td></tr>\r");
    html.WriteChildFieldRowIntl(TSynEdText::AutoRefresh, TSynPageProp::Refresh);
    CaptionRow(html, TSynEdText::Groups);
    // The groups' label is longer than the label column and does not wrap: the row has a table of its own,
    // whose label column is as wide as the label, so that the picker stands beside it, not under it.
    html.Tag("<tr><td colspan=4><table class=\"WSynGroups\" cellpadding=0 cellspacing=0 "
             "style=\"font-weight:bold;font-size:12px;color:#346EC2;\">");
    AttribWriteHTMLSetPicker(html, AttribGroupFolder(&page), page.ChildById(TSynPageProp::Group), true,
        T(TSynEdText::GroupsTitle), T(TSynEdText::GroupsPrompt), &page);
    html.Tag("</table></td></tr>\r");
    CaptionRow(html, TSynText::StyleCaption);
    WriteStylePickerRow(html, T(TSynText::StyleCaption), page.ChildById(TSynPageProp::Style));
    // Closes the properties table before its group ends; the rows written since the first caption
    // all depend on it being open.
    html.Tag("</table>\r");
    html.SlideGroupEnd();

    html.SlideGroupBeginIntl(TSynEdText::Components, page.GetIcon(), 23, true);
    grid.Render();
    html.SlideGroupEnd();

    html.SlideGroupBeginIntl(TSynEdText::AddComponent, page.GetIcon(), 23, false);
    // Lists the classes whose codes can be dropped on the drawing to create new actors.
    WriteActorClassTree(html, page);
    html.SlideGroupEnd();

    html.SlideBoxEnd();
    // Ends the inner coloured table first, then the 300 pixel table around it, both opened before
    // the slide box.
    html.Tag("</td></tr></table></td></tr></table>\r");
}
