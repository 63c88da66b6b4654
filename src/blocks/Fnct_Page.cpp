// The block page: its header for every user, and from user level 3 the block diagram with the editors of its
// inputs and parameters and the values of its outputs; the list of blocks of a FNCT folder.
//
// Safety: nothing changes from a GET. Posted fields are applied by the page builder only in edit mode and
// only to nodes the user may write; the INV arrow, the add and remove buttons, the moves, the duplicate,
// the delete and the creation come only from a POST of the page's own form by a user whose level reaches
// the write level of the node they change.

#include "blocks/Fnct_Page.h"

#include "blocks/Fnct.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "store/StoreItems.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kInvParam = "INV";
constexpr std::string_view kItemParam = "ITEM";
constexpr std::size_t kPostedMax = 255;
constexpr std::int32_t kCreateA = 0; // the creation control "C_00000001"
constexpr std::int32_t kCreateB = 1;
constexpr std::int32_t kNameDigits = 4;
constexpr std::int32_t kTextNewBlock = 1674001; // "New block"

// The picture of a store number where the store has it, else the stand-in: a page never asks for a
// picture that is not there.
std::int32_t Shown(std::int32_t image, std::int32_t standIn = TStoreItem::IconDefault)
{
    return FnctShownImage(image, standIn);
}
// The lines and the body of the block are thin or stretched images, so a missing one becomes a
// spacer; the default icon would be drawn out over the whole block.
std::int32_t ShownLine(std::int32_t image) { return Shown(image, TStoreItem::Spacer); }

} // namespace

std::int32_t FnctShownImage(std::int32_t image, std::int32_t standIn)
{
    return image != 0 && !HTMLStoreItemHead(image).empty() ? image : standIn;
}

bool FnctMayChange(const THTMLPage& html, const TNod& node)
{
    const std::uint8_t level = html.UserLevel();
    // The user must reach the write level of the node and that of its parent, because moving or
    // deleting a node changes the parent too. A user of level 4 may not change a node of level 3
    // below a parent of level 5. A node without a parent is judged by its own level alone.
    if (level < node.WriteLevel()) return false;
    return node.Parent() == nullptr || level >= node.Parent()->WriteLevel();
}

namespace {

bool MayChange(const THTMLPage& html, const TNod& node) { return FnctMayChange(html, node); }

// A picture button that posts the page's own form to another address (a sub-page, a query): a click never
// changes anything through a link.
void WritePostImage(THTMLPage& html, std::string_view action, std::int32_t image, std::string_view alt,
    std::string_view cssClass, std::string_view confirm = {})
{
    // Named, so that the click's coordinates come as "WPost.x" and "WPost.y", which name no node.
    html.Tag("<input type=\"image\" name=\"WPost\"");
    html.Attr("src", WebLibGifUrl(image));
    html.Attr("alt", alt);
    html.Attr("title", alt);
    // The attribute replaces the form's address for this button only; the method stays that of the
    // form, so the click arrives as a POST and brings the form's other fields along.
    html.Attr("formaction", action);
    html.Attr("class", cssClass);
    // The question may contain a block's name, so it is escaped before it stands inside a
    // JavaScript string. A refused question returns false and the form is not sent.
    if (!confirm.empty()) html.Attr("onclick", "return confirm(\"" + JSStrEscape(confirm) + "\");");
    html.Tag(">");
}

// The first child name "F" + 4 digits that is free (F0001 to F9999); empty when all are taken.
std::string FreeBlockName(const TNod& container) { return container.FreeChildName("F", kNameDigits); }

// The class of a posted code when it is a block class that can be made.
const TNodClass* BlockClassOfCode(const TNod& node, std::int32_t code)
{
    const TNodRoot* root = node.Root();
    const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
    // The code comes from the posted form and may be any number, so registration is tested before
    // the registry is asked for the class. Being registered is not enough: a class that does not
    // derive from TNodFnct is refused below.
    if (registry == nullptr || code == 0 || !registry->IsRegistered(code)) return nullptr;
    const TNodClass& cls = registry->NodClassFromCode(code);
    return cls.InheritsFrom(TNodFnct::StaticClass()) ? &cls : nullptr;
}

TNodFnct* CreateBlock(THTMLPage& html, TNod& container, std::string_view posted)
{
    if (!html.IsPostRequest() || !MayChange(html, container)) return nullptr;
    const TNodClass* cls = BlockClassOfCode(container, StrToIntS(posted));
    const std::string name = FreeBlockName(container);
    // Both conditions are settled before anything is made: an unknown class or a container with
    // F0001 to F9999 all taken leaves the tree as it was.
    if (cls == nullptr || name.empty()) return nullptr;
    TNod* made = container.CreateChild(*cls, name, true);
    return made != nullptr ? made->As<TNodFnct>() : nullptr;
}

// The INV arrow's post: the "Not" of an input's link, named by its path, is switched. The parameter leaves
// the query at once, so that the links written into the page never repeat it.
void ApplyInvert(THTMLPage& html)
{
    std::string path;
    const bool named = html.FindQueryParam(kInvParam, path, kNodPathMax) && !path.empty();
    html.RemoveQueryParam(kInvParam);
    if (!named || !html.IsPostRequest() || html.PageNod() == nullptr) return;
    // A leading ':' marks a path already in the tree's own form; other spellings are converted
    // from their URL form before the search.
    if (path.front() != ':') path = StrUrlToPath(path);
    TNod* node = html.PageNod()->FindPath(path);
    // Only the switch of an input's link: the page offers nothing else.
    if (node == nullptr || node->ID() != 1 || node->Parent() == nullptr
        || !node->Parent()->IsOfClass(TNodLinkRCplDyn::StaticClass()))
        return;
    // The right is asked of the switch itself, the same test WriteInputRow makes before it draws
    // the arrow as a button. It is repeated because a post can name a switch whose arrow was drawn
    // without a button.
    if (!html.MayWrite(*node)) return;
    (void)node->SetBool(!node->GetBool());
}

// One option of the creation control per block class, by group then caption.
void WriteClassChoice(THTMLPage& html, const TNod& container)
{
    const TNodRoot* root = container.Root();
    const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
    if (registry == nullptr) return;
    // Keeps the texts as the user reads them, so that the sort follows the displayed words and not
    // the order of the class codes.
    struct TChoice {
        std::string group;
        std::string caption;
        std::int32_t code;
    };
    std::vector<TChoice> choices;
    registry->ForEachClass([&](std::int32_t code, const TNodClass& cls) {
        // The base class has a code of its own but is no block to offer, hence the second test.
        if (!cls.InheritsFrom(TNodFnct::StaticClass()) || code == TNodFnct::kClassCode) return;
        const TFnctDrawInfo info = TNodFnct::DrawInfoOfClass(cls);
        choices.push_back({ HTMLIntlText(info.groupText), TNod::ClassCaption(cls), code });
    });
    std::sort(choices.begin(), choices.end(), [](const TChoice& a, const TChoice& b) {
        // The caption decides only within one group, so "AND" comes before "OR" among the logic
        // blocks. Classes with an empty group text sort ahead of the named groups.
        return a.group != b.group ? a.group < b.group : a.caption < b.caption;
    });
    html.Tag("<select id=\"FnctClass\"");
    // FnctDoListActions finds the posted choice by this same pair of numbers, and WriteHTMLPage
    // skips the command by it; the three places must agree.
    html.Attr("name", HTMLCtrlName(kCreateA, kCreateB));
    html.Tag(">");
    for (const TChoice& choice : choices) {
        html.Tag("<option");
        html.Attr("value", std::to_string(choice.code));
        html.Tag(">");
        html.Text(choice.group.empty() ? choice.caption : choice.group + ": " + choice.caption);
        html.Tag("</option>");
    }
    html.Tag("</select> ");
}

} // namespace

// ---- the list of blocks ----------------------------------------------------------------------------------

bool FnctIsBlockFolder(const TNod& node)
{
    // The ID alone would not do, since a child of some other class may carry the same number: the
    // parent must be a TNodRess.
    return node.ID() == TRessProp::FNCT && node.Parent() != nullptr
        && node.Parent()->IsOfClass(TNodRess::StaticClass());
}

// Carries out at most one action per request: the one named by the sub-page, else a creation. The
// answer is the block made by a duplicate or a creation; it is null otherwise, even after a move
// or a delete that succeeded.
TNodFnct* FnctDoListActions(THTMLPage& html, TNod& container, bool creation)
{
    const std::int32_t subPage = html.PageMode();
    // The range test needs the numbers from MoveUp to Delete to stay consecutive, with no other
    // sub-page between them.
    if (subPage >= TFnctSubPage::MoveUp && subPage <= TFnctSubPage::Delete) {
        TNod* item = html.ItemNod(&TNodFnct::StaticClass());
        // The item and the sub-page are dropped before the tests, so a refused action ends in the
        // plain list as well, and the links written there do not carry the action on.
        html.RemoveQueryParam(kItemParam);
        html.SetPageMode(TFnctSubPage::List);
        // The posted path can name a block anywhere in the tree, so the item must stand directly
        // in this container, and one already waiting for its deletion is left alone. As the
        // container is its parent, MayChange covers the write levels of both.
        if (item == nullptr || !html.IsPostRequest() || item->Parent() != &container || item->IsDoomed()
            || !MayChange(html, *item))
            return nullptr;
        switch (subPage) {
        case TFnctSubPage::MoveUp:
            (void)item->MoveInSiblings(1);
            break;
        case TFnctSubPage::MoveDown:
            (void)item->MoveInSiblings(2);
            break;
        case TFnctSubPage::Duplicate:
            // When no name is free the duplicate is dropped without a message and the answer is
            // null.
            if (const std::string name = FreeBlockName(container); !name.empty()) {
                TNod* copy = item->Duplicate(name);
                return copy != nullptr ? copy->As<TNodFnct>() : nullptr;
            }
            break;
        case TFnctSubPage::Delete:
            // The node may be in use by this very request: it goes at the tree's safe point.
            (void)item->FreeLater();
            break;
        default:
            break;
        }
        return nullptr;
    }
    // The folder page always allows a creation, a block's page only on its list sub-page, where
    // the control is shown.
    if (!creation || !html.IsPostRequest()) return nullptr;
    std::string value;
    if (!html.FindPostedCommand(kCreateA, kCreateB, kPostedMax, value)) return nullptr;
    return CreateBlock(html, container, value);
}

void FnctWriteList(THTMLPage& html, TNod& container)
{
    const bool mayChange = MayChange(html, container);
    html.Tag("<table id=\"FnctList\" border=1 cellspacing=0 cellpadding=2>");
    for (std::size_t i = 0; i < container.ChildCount(); ++i) {
        // ChildAt counts from 1, the loop from 0.
        TNod* child = container.ChildAt(static_cast<int>(i) + 1);
        auto* block = child->As<TNodFnct>();
        // A block deleted by this very request is still a child until the tree's safe point;
        // without this test the reply would list it once more.
        if (block == nullptr || block->IsDoomed()) continue;
        html.Tag("<tr class=\"FnctRow\"");
        html.Attr("data-name", block->GetName());
        html.Tag("><td>");
        html.WriteNodLink(block, 0, 0, Shown(block->GetIcon()), {}, {}, {});
        html.Tag("</td><td>");
        html.WriteNodLink(block, 0, 0, 0, {}, block->GetName(), {});
        html.Tag("</td><td>").Text(TNod::ClassCaption(block->Class())).Tag("</td><td><nobr>");
        if (mayChange) {
            // The buttons post to the container's address, with the action as sub-page and the
            // block's path as ITEM. The container's page then does the work, which fits the parent
            // test in FnctDoListActions.
            const std::string query = "?" + UrlParam(kItemParam, block->GetRootPath());
            WritePostImage(
                html, WebNodUrl(&container, TFnctSubPage::MoveUp) + query, TStoreItem::MoveUp, "Up", "FnctUp");
            WritePostImage(
                html, WebNodUrl(&container, TFnctSubPage::MoveDown) + query, TStoreItem::MoveDown, "Down", "FnctDown");
            WritePostImage(html, WebNodUrl(&container, TFnctSubPage::Duplicate) + query, Shown(TStoreItem::Duplicate),
                "Duplicate", "FnctDuplicate");
            WritePostImage(html, WebNodUrl(&container, TFnctSubPage::Delete) + query, TStoreItem::ButtonDelete,
                "Delete", "FnctDelete", "Delete \"" + block->GetName() + "\"?");
        }
        html.Tag("</nobr></td></tr>");
    }
    html.Tag("</table>");
    if (!mayChange) return;
    html.Tag("<p>");
    WriteClassChoice(html, container);
    html.Tag("<input type=\"submit\" id=\"FnctCreate\"");
    html.Attr("name", THTMLBuffer::ButtonName(TFnctButton::Create));
    html.Attr("value", HTMLIntlText(kTextNewBlock));
    html.Tag("></p>");
}

void FnctWriteFolderPage(THTMLPage& html, TNod& folder)
{
    HTMLKillParamNod(html);
    (void)FnctDoListActions(html, folder, true);
    if (html.IsPostRequest() && html.BeginFormRead()) {
        std::string value;
        int code = 0;
        // Back is the one button handled here. Its redirect is the whole reply, so the function
        // returns before any header is written.
        while (html.NextPostedAction(value, kPostedMax, code))
            if (code == TFnctButton::Back && folder.Parent() != nullptr) {
                html.WriteRedirectPage(folder.Parent(), 0, "");
                return;
            }
    }
    html.Clear();
    // The list actions leave the mode at List, a sub-page of the block pages; the folder has a
    // single page and goes back to 0 before its header.
    html.SetPageMode(0);
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh });
    if (folder.Parent() != nullptr) buttons.set(static_cast<std::size_t>(TFnctButton::Back));
    html.FormBeginHeader(folder.GetRootPath(), Shown(TFnctImage::Icon), buttons, 0, &folder);
    if (html.UserLevel() >= 3) FnctWriteList(html, folder);
}

// ---- the block page --------------------------------------------------------------------------------------

void TNodFnct::WriteHTMLPage(THTMLPage& html)
{
    // 1. the delete and the INV arrow (both from a POST only).
    HTMLKillParamNod(html);
    // The switch is made before the evaluation of step 8, so the arrow and the output values of
    // this same reply already show its effect.
    ApplyInvert(html);
    // 2. the actions on the blocks below this one, sub-pages 5 to 8, which then show the list (4).
    (void)FnctDoListActions(html, *this, html.PageMode() == TFnctSubPage::List);
    // 3. the posted fields and buttons.
    if (html.IsPostRequest() && html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, kPostedMax, code)) {
            // The default branch below stands for Last, which holds as long as the codes from
            // First to Last are just these four buttons.
            if (code >= TFnctButton::First && code <= TFnctButton::Last) {
                TNod* sibling = nullptr;
                switch (code) {
                case TFnctButton::First:
                    sibling = FirstSiblingOfClass(TNodFnct::StaticClass());
                    break;
                case TFnctButton::Previous:
                    sibling = PrevSiblingOfClass(TNodFnct::StaticClass());
                    break;
                case TFnctButton::Next:
                    sibling = NextSiblingOfClass(TNodFnct::StaticClass());
                    break;
                default:
                    sibling = LastSiblingOfClass(TNodFnct::StaticClass());
                    break;
                }
                // With nowhere else to go, as for First on the first block, the loop goes on and
                // this block's own page is written.
                if (sibling != nullptr && sibling != this) {
                    // The sibling's page is written for this request: what was posted here is not its post.
                    html.SetPostRequest(false);
                    // The sub-page goes along, so that moving on from a block's list asks for the
                    // list of the sibling. The return leaves the reply to that page.
                    html.RenderNodPage(sibling, html.PageMode());
                    return;
                }
                continue;
            }
            // The creation control was taken with the list's actions.
            if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandA() == kCreateA
                && html.CommandB() == kCreateB)
                continue;
            // This call is virtual: a block type answers its own buttons here, before the
            // evaluation and the drawing, so a changed number of inputs or points shows in the
            // same reply.
            WebCommand(html, value, code);
        }
    }
    // 4. a command has written the whole reply.
    if (html.PageMode() == 1) return;
    // 5 to 7. the header.
    html.Clear();
    html.SetCompact();
    // The script works on the parent document: an element WFnctParam taller than 25px is folded to
    // 25px, and otherwise opened to 300px. Where the parent has no such element it does nothing.
    html.AddScript("function WFnctFold(){var F=parent.document.getElementById(\"WFnctParam\");"
                   "if(F){F.style.height=(F.offsetHeight>25)?\"25px\":\"300px\";}}");
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate });
    buttons.set(static_cast<std::size_t>(TFnctButton::Back));
    // Must come before FormBeginHeader, which takes the finished set of buttons.
    PageHeaderExtras(html, buttons);
    const std::string title = GetName() + ": " + HTMLIntlText(TFnctText::Function) + " " + TNod::ClassCaption(Class());
    html.FormBeginHeader(title, Shown(GetIcon()), buttons, html.PageMode(), this);
    html.TabStripBegin();
    html.TabStripEnd();
    // 8. the outputs as they are now, then the diagram.
    Evaluate();
    if (html.PageMode() == TFnctSubPage::List) {
        if (html.UserLevel() >= 3) FnctWriteList(html, *this);
        return;
    }
    WriteBlockDiagram(html);
}

void TNodFnct::WebCommand(THTMLPage& html, std::string_view /*field*/, int code)
{
    if (code != TFnctButton::Back || Parent() == nullptr) return;
    html.WriteRedirectPage(Parent(), 0, "");
    // Mode 1 is the signal WriteHTMLPage tests after its loop: the redirect is already the
    // complete reply, and a header after it would spoil it.
    html.SetPageMode(1);
}

void TNodFnctDynIO::WebCommand(THTMLPage& html, std::string_view field, int code)
{
    TNodFnct::WebCommand(html, field, code);
    if (code != TFnctButton::AddInput && code != TFnctButton::RemoveInput) return;
    // Tested again at the post, since the test made while drawing the buttons speaks only for the
    // user and the levels of that moment.
    if (!html.IsPostRequest() || !MayChange(html, *this)) return;
    SetInputCount(code == TFnctButton::AddInput ? Count() + 1 : Count() - 1);
}

// An empty hook: a block type overrides it to put something into the page ahead of the header or
// to change the set of buttons.
void TNodFnct::PageHeaderExtras(THTMLPage& /*html*/, THeaderButtons& /*buttons*/) { }

void TNodFnct::WriteBlockDiagram(THTMLPage& html)
{
    // For a user below level 3, or on a sub-page, the page ends with its header.
    if (html.UserLevel() < 3 || html.PageMode() != 0) return;
    TFnctDrawInfo info;
    // A TNodViewFnct child under kPropView decides the pictures when there is one; otherwise the
    // block describes itself.
    if (auto* view = static_cast<TNodViewFnct*>(ChildByIdOfClass(kPropView, TNodViewFnct::StaticClass())))
        view->GetDrawInfo(info);
    else
        GetDrawInfo(info);
    // Three columns: the sources and arrows of the inputs, the block itself, the arrows and values
    // of the outputs. Inputs and outputs are each walked twice, once as Diagram and once as Name.
    // Each arrow meets its name only because both walks write the same rows in the same order,
    // 25px high.
    html.FillHeightTableBegin(23, 0);
    WriteHeaderRow(html);
    html.Tag("<tr><td width=\"300px\" valign=top>");
    html.TableBegin(23, 0, 300);
    WritePropertyRows(html, TRowKind::Inputs, TFnctSide::Diagram);
    html.TableEnd();
    html.Tag("</td><td valign=top><div id=\"FnctBlock\" style=\"background:white;border:1px solid #FAD278;"
             "min-width:300px;min-height:72px\">");
    html.Tag("<table").Attr("style", "background-color:" + html.SkinColorText(22));
    html.Tag(" cellspacing=0 cellpadding=0 height=100%><tr>");
    html.Tag("<td valign=top><table>");
    WritePropertyRows(html, TRowKind::Inputs, TFnctSide::Name);
    html.Tag("</table></td><td valign=top><table>");
    WritePropertyRows(html, TRowKind::Parameters, TFnctSide::Name);
    html.Tag("</table></td>");
    WriteBlockBody(html, info);
    html.Tag("<td valign=top><table>");
    WritePropertyRows(html, TRowKind::Outputs, TFnctSide::Name);
    html.Tag("</table></td></tr></table></div></td><td valign=top>");
    html.TableBegin(23, 0, 0);
    WritePropertyRows(html, TRowKind::Outputs, TFnctSide::Diagram);
    html.TableEnd();
    html.Tag("</td></tr><tr><td colspan=\"3\" height=100%></td></tr>");
    html.TableEnd();
}

void TNodFnct::WriteBlockBody(THTMLPage& html, const TFnctDrawInfo& info)
{
    // The two rows of 50% share whatever height the fixed rows leave, so the picture stays in the
    // middle while the block grows with its inputs and outputs.
    html.Tag("<td align=center width=100% height=100%><table bgcolor=white width=40px cellspacing=0 cellpadding=0>");
    html.Tag("<tr height=21px><td></td></tr><tr height=1px><td>");
    html.WriteLibImage(ShownLine(info.lineImage));
    html.Tag("</td></tr><tr height=50%><td>");
    html.Tag("<img width=40 height=100%");
    html.Attr("src", WebLibGifUrl(ShownLine(info.bodyImage)));
    html.Tag("></td></tr><tr height=28px><td>");
    html.Tag("<img id=\"FnctPicture\"");
    html.Attr("src", WebLibGifUrl(Shown(info.picture)));
    html.Tag("></td></tr><tr height=50%><td>");
    html.Tag("<img width=40 height=100%");
    html.Attr("src", WebLibGifUrl(ShownLine(info.bodyImage)));
    html.Tag("></td></tr><tr height=1px><td>");
    html.WriteLibImage(ShownLine(info.lineImage));
    html.Tag("</td></tr><tr height=21px><td></td></tr></table></td>");
}

void TNodFnct::WritePropertyRows(THTMLPage& html, TRowKind which, TFnctSide side)
{
    for (std::size_t i = 0; i < ChildCount(); ++i) {
        TNod* child = ChildAt(static_cast<int>(i) + 1);
        const bool input = child->IsOfClass(TNodPropIOIn::StaticClass());
        const bool output = child->IsOfClass(TNodPropIOOut::StaticClass());
        switch (which) {
        case TRowKind::Inputs:
            if (input) WriteInputRow(html, *child, side);
            break;
        case TRowKind::Outputs:
            if (output) WriteOutputRow(html, *child, side);
            break;
        case TRowKind::Parameters: {
            // The inputs and outputs have columns of their own, and the IDs up to kPropView are
            // not parameters of the block, so neither appears among the parameters.
            if (child->IsOfClass(TNodPropIO::StaticClass()) || child->ID() <= kPropView) break;
            const std::string name = child->GetName();
            // The two names are left out whatever the block's class, so a parameter given one of
            // them gets no row. Parameters share WriteInputRow with the inputs, so an override of
            // it must expect both.
            if (name != "InCount" && name != "DynVarCount") WriteInputRow(html, *child, side);
            break;
        }
        }
    }
}

void TNodFnct::WriteInputRow(THTMLPage& html, TNod& node, TFnctSide side)
{
    // A blob has no editor here. Its row is left out for both sides, which keeps the arrows and
    // the names in step.
    if (node.Class().Info().kind == static_cast<std::uint8_t>(TQodType::Blob)) return;
    TNod* link = node.FirstChildOfClass(TNodLinkR::StaticClass());
    TNod* source = link != nullptr ? static_cast<TNodAlias*>(link)->GetTarget() : nullptr;
    if (side == TFnctSide::Diagram) {
        html.Tag("<tr height=25px align=right>");
        // An input without a link still writes its row with empty cells; without it the arrows
        // below would slide up beside the wrong names.
        if (link == nullptr) {
            html.Tag("<td></td><td width=\"20px\"></td></tr>");
            return;
        }
        html.Tag("<td class=\"FnctSource\">");
        if (source != nullptr) {
            html.Text(source->GetCaption());
        } else if (html.EditMode() && html.MayWrite(*link)) {
            // An unresolved link takes the path of its source here (the page's form posts it like any field).
            const std::string name = link->GetRootPath();
            // The field is written by hand, so its name is announced to the frame separately; it
            // must be the very name given to the input below.
            html.Frame().NoteFieldToPost(name);
            html.Tag("<input type=\"text\" class=\"FnctLinkPath\" size=20");
            html.Attr("name", name);
            html.Tag(">");
        }
        html.Tag("</td><td width=\"20px\">");
        // Only a TNodLinkRCplDyn has the Not switch, so other links get the plain link arrow with
        // nothing to click.
        if (link->IsOfClass(TNodLinkRCplDyn::StaticClass())) {
            const bool inverted = static_cast<TNodLinkRCplDyn*>(link)->Not();
            const std::int32_t arrow = Shown(inverted ? TFnctImage::ArrowInverted : TFnctImage::ArrowPlain);
            // ID 1 is the switch, the same number ApplyInvert insists on.
            TNod* notNode = link->ChildById(1);
            if (notNode != nullptr && html.MayWrite(*notNode)) {
                // The address keeps the present query and adds the path of the switch as INV.
                // ApplyInvert takes it out again on arrival, so the query does not grow with each
                // click.
                const std::string action = WebNodUrl(this, 0)
                    + html.QueryWithBack(html.Query() + UrlParam(kInvParam, notNode->GetRootPath()));
                WritePostImage(html, action, arrow, HTMLIntlText(TFnctText::ClickToReverse),
                    inverted ? "FnctInvOn" : "FnctInvOff");
            } else {
                html.Tag("<img");
                html.Attr("src", WebLibGifUrl(arrow));
                html.Attr("class", inverted ? "FnctInvOn" : "FnctInvOff");
                html.Tag(">");
            }
        } else {
            html.WriteLibImage(Shown(TFnctImage::ArrowLink));
        }
        html.Tag("</td></tr>");
        return;
    }
    html.Tag("<tr height=25px align=left style=\"font-size:12;\"><td><b>");
    html.Text(node.GetName());
    html.Tag("</b></td><td>");
    bool editable = true;
    // Without a link, edit mode alone opens the field. With one, the source must also be
    // unresolved and the node writable: a link that finds its source leaves the field read-only.
    if (link != nullptr) editable = source == nullptr && html.EditMode() && node.HasAttrib(kAttrWritable);
    WriteValueEditor(html, node, editable && html.EditMode());
    html.Tag("</td></tr>");
}

void TNodFnct::WriteValueEditor(THTMLPage& html, TNod& node, bool editable)
{
    // The time unit is stored as a number but offered as a choice of words. The test for ID 0
    // keeps a TimeUnitParam() of 0 from matching a node without an ID. When not editable, it falls
    // through to the fields below.
    if (editable && node.Parent() == this && node.ID() != 0 && node.ID() == TimeUnitParam()) {
        WriteTimeUnitSelect(html, node, 0);
        return;
    }
    std::int32_t size = 0;
    // Kinds 1 to 7 have an editor, a check box for 1 and a text field of growing size for the
    // others. For another kind the cell stays empty, though its row and name are already written.
    switch (node.Class().Info().kind) {
    case 1:
        html.WriteNodCheckBox(editable, &node);
        return;
    case 2:
        size = 3;
        break;
    case 3:
        size = 5;
        break;
    case 4:
    case 5:
    case 6:
        size = 10;
        break;
    case 7:
        size = 15;
        break;
    default:
        return;
    }
    const std::string name = node.GetRootPath();
    if (editable) {
        html.WriteTextInput(size, false, node.GetValueText(), name, {}, false);
        return;
    }
    // A readonly input, unlike a disabled one, is still sent with the form, under the node's path.
    html.Tag("<input type=\"text\"");
    html.Attr("name", name);
    html.Attr("value", node.GetValueText());
    html.Tag(" size=").Int(size).Tag(" style=\"color:gray;\" readonly>");
}

void TNodFnct::WriteOutputRow(THTMLPage& html, TNod& node, TFnctSide side)
{
    // The value is the one left by the Evaluate that WriteHTMLPage runs just before the diagram.
    if (side == TFnctSide::Diagram) {
        html.Tag("<tr height=\"25px\" align=right><td>");
        html.WriteLibImage(Shown(TFnctImage::ArrowOut));
        html.Tag("</td><td class=\"FnctValue\"");
        html.Attr("data-name", node.GetName());
        html.Tag("><i>").Text(node.GetValueText()).Tag("</i></td></tr>");
        return;
    }
    html.Tag("<tr height=\"25px\" align=left style=\"font-size:12;\"><td><b>");
    html.Text(node.GetName());
    html.Tag("</b></td></tr>");
}

// The empty row has the 30px that the buttons of TNodFnctDynIO take, so the diagram starts at the
// same height with or without them.
void TNodFnct::WriteHeaderRow(THTMLPage& html) { html.Tag("<tr><td colspan=\"3\" height=\"30px\"></td></tr>"); }

void TNodFnctDynIO::WriteHeaderRow(THTMLPage& html)
{
    if (!ShowsDynButtons()) {
        TNodFnct::WriteHeaderRow(html);
        return;
    }
    const bool mayChange = MayChange(html, *this);
    html.Tag("<tr align=right height=\"30px\"><td><table").Attr("style", "background-color:" + html.SkinColorText(23));
    html.Tag("><tr><td>");
    // Adding is offered below kDynMax, removing above the configured minimum: with a minCount of 2
    // and two inputs, only adding is left.
    html.WriteLibImageSubmit(TFnctButton::AddInput, TFnctImage::Add, mayChange && Count() < kDynMax, m_config.addText);
    html.Tag("</td><td>");
    html.WriteLibImageSubmit(
        TFnctButton::RemoveInput, TFnctImage::Remove, mayChange && Count() > m_config.minCount, m_config.removeText);
    html.Tag("</td></tr></table></td><td></td><td></td></tr>");
}

void TNodFnct::WriteTimeUnitSelect(THTMLPage& html, TNod& node, int variant)
{
    static constexpr std::int32_t kUnits[2][3] = {
        { TFnctText::Second, TFnctText::Minute, TFnctText::Hour },
        { TFnctText::PerSecond, TFnctText::PerMinute, TFnctText::PerHour },
    };
    // A stored number outside 0 to 2 would index past the texts, so the nearest unit is chosen: 7
    // shows as the hour. The node itself is not changed here.
    const int chosen = std::clamp(static_cast<int>(node.GetSmall()), 0, 2);
    // Variant 1 gives the rates, any other number the plain units, so an unexpected variant cannot
    // leave the table.
    const auto& texts = kUnits[variant == 1 ? 1 : 0];
    // The choice is posted under the node's own path with the unit's number as its value, the way
    // a typed field would be.
    html.SelectBegin(1, 0, false, node.GetRootPath());
    for (int unit = 0; unit < 3; ++unit)
        html.WriteOption(std::to_string(unit), HTMLIntlText(texts[unit]), unit == chosen);
    html.SelectEnd();
}
