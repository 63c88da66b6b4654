/*
 * Shows several resources on one schema page and applies the layout that the browser posts back. A
 * link view holds an alias and a position; drawing and pin values come from the first view found
 * under the resource the alias leads to, with the link view passed along. A posted layout is taken
 * as the whole state of the diagram: it moves, adds and wires, then removes the link views it did
 * not mention. The folder creates diagrams and lists them in its menu, handling the posted choice
 * before it writes the list.
 */
#include "resources/Ress_Diagram.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_ViewSchema.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::size_t kFieldMax = 255;
// Tested as a bit in a posted pin's type: 0x83 passes as an input, 0x03 is skipped.
constexpr std::uint16_t kInputType = 0x80;

// Nil when the node has no view; the callers then leave that resource off the page.
TNodView* FirstView(TNod& node)
{
    TNod* view = node.FirstChildOfClass(TNodView::StaticClass());
    return view != nullptr ? static_cast<TNodView*>(view) : nullptr;
}

} // namespace

// ---- link views ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodViewLink::kProps[] = {
    NodProp(TNodViewLink::kPropAlias, "Alias", TNodAlias::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TNodViewLink, TNodView, ClassInfo(7, TNodViewLink::kClassCode, kDefaultIcon, 0))

TNodAlias* TNodViewLink::Alias()
{
    // The class is checked by the lookup, which is what makes the static cast below valid.
    TNod* alias = ChildByIdOfClass(kPropAlias, TNodAlias::StaticClass());
    return alias != nullptr ? static_cast<TNodAlias*>(alias) : nullptr;
}

// Resolved again at each call, so nothing here holds a pointer to a resource that may go away.
TNod* TNodViewLink::Target() { return AliasFinalTarget(Alias()); }

void TNodViewLink::GetDrawInfo(TViewDrawInfo& info) const
{
    // Reset first, so that fields not set below keep no value from the caller's earlier use.
    info = TViewDrawInfo {};
    info.image = 1535971;
    info.image2 = 1535921;
    info.image3 = 1535971;
    info.width = 4;
    info.height = 3;
    info.classCode = 1;
}

// The same grid as TNodSchema::Grid, so a new link view is placed in the units of its diagram.
TViewGrid TNodViewLink::CreationGrid() const { return ViewDiagramGrid(ResourcesContext().screenSize); }

// ---- diagrams --------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSchema::kProps[] = {
    NodProp(TNodSchema::kPropTitle, "Title", TNodPropString::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TNodSchema, TNodRView, ClassInfo(7, TNodSchema::kClassCode, TNodSchema::kIcon, 0))

void TNodSchema::StateChanged(TNodCommand kind)
{
    TNodRView::StateChanged(kind);
    // A title that already has text is kept; an empty one takes the node's name, so "S1" is titled
    // "S1".
    if (kind == TNodCommand::Create)
        if (TNod* title = ChildById(kPropTitle); title != nullptr && title->GetValueText().empty())
            (void)title->SetValueText(GetName());
}

std::string TNodSchema::GetCaption() const
{
    TNod* title = const_cast<TNodSchema*>(this)->ChildById(kPropTitle);
    const std::string text = title != nullptr ? title->GetValueText() : std::string();
    // An empty title falls back on the node's name, and either text is cut to the caption's limit.
    return NodText::Cut(text.empty() ? GetName() : text, kNodCaptionMax);
}

TViewGrid TNodSchema::Grid() const { return ViewDiagramGrid(ResourcesContext().screenSize); }

TNodViewLink* TNodSchema::LinkViewOf(const TNod* node)
{
    // Without this test a nil node would match the first link view whose alias does not resolve,
    // since its target is nil too.
    if (node == nullptr) return nullptr;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* link = child->As<TNodViewLink>(); link != nullptr && link->Target() == node) return link;
    return nullptr;
}

TNodViewLink* TNodSchema::AddLinkView(std::string_view path)
{
    TNod* node = path.empty() ? nullptr : FindPath(path);
    // One link view per resource: LinkViewOf returns the first match, so a second one could never
    // be found or moved through it.
    if (node == nullptr || LinkViewOf(node) != nullptr) return nullptr;
    // Created without being started: the alias gets its path first, and Start is sent once the
    // link view knows what it shows.
    TNod* made = CreateChild(TNodViewLink::StaticClass(), FreeChildName("RL", 1), false);
    auto* link = made != nullptr ? made->As<TNodViewLink>() : nullptr;
    if (link == nullptr) return nullptr;
    if (TNodAlias* alias = link->Alias()) (void)alias->SetValueText(node->GetRootPath());
    link->Command(TNodCommand::Start);
    return link;
}

void TNodSchema::WriteHTMLPage(THTMLPage& html)
{
    // A resource posted from the choice frame's list (control pair 1, 1) joins the diagram.
    std::string path;
    // Handled before the base class writes the page, so that the page already includes the added
    // resource.
    if (html.IsPostRequest() && html.Request().MayWrite(*this) && html.FindPostedCommand(1, 1, kFieldMax, path))
        (void)AddLinkView(PathFromText(path));
    TNodRView::WriteHTMLPage(html);
}

void TNodSchema::WriteObjects(THTMLPage& html)
{
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* link = child->As<TNodViewLink>();
        TNod* target = link != nullptr ? link->Target() : nullptr;
        // A link view whose target does not resolve, or has no view, draws nothing but stays a
        // child of the diagram.
        if (TNodView* view = target != nullptr ? FirstView(*target) : nullptr)
            ViewWriteObject(html, *view, *this, *link);
    }
}

void TNodSchema::WritePinValuesPage(THTMLPage& html)
{
    html.Clear();
    html.PageBegin(GetCaption(), 3);
    // Outside a frame the parent is the window itself, so the two addresses match and the script
    // leaves the page.
    html.AddOnLoadScriptLine("if(self.document.URL==parent.document.URL){self.document.URL='';}");
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* link = child->As<TNodViewLink>();
        TNod* target = link != nullptr ? link->Target() : nullptr;
        if (TNodView* view = target != nullptr ? FirstView(*target) : nullptr)
            ViewWritePinValues(html, *view, *this, *link);
    }
}

bool TNodSchema::ApplySchema(const THTMLRequest& request, std::string_view posted, std::string& selected)
{
    // Rights and syntax are both checked before the first change, so a false answer leaves the
    // diagram untouched.
    if (posted.empty() || !request.MayWrite(*this)) return false;
    std::vector<TObjSchem> objects;
    if (SchemaParse(posted, objects) != TSchemaParse::Ok) return false;
    // Gathered before any resource is added: link views made for dropped resources are not in this
    // list, and so escape the deletion at the end.
    std::vector<TNodViewLink*> unposted;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* link = child->As<TNodViewLink>()) unposted.push_back(link);

    for (const TObjSchem& object : objects) {
        TNod* node = FindPath(object.path);
        if (node == nullptr) {
            // A resource dropped on the diagram: its path is the fourth field.
            TNod* dropped = object.fourth.empty() ? nullptr : FindPath(object.fourth);
            // The user must also be allowed to read the dropped resource: level 2 cannot bring in
            // one whose read level is 3.
            if (dropped == nullptr || !dropped->IsOfClass(TNodRess::StaticClass())
                || request.UserLevel() < dropped->ReadLevel())
                continue;
            // Nil when the diagram shows the resource already; its present link view is then not
            // moved.
            if (TNodViewLink* link = AddLinkView(dropped->GetRootPath())) link->SetPosition(object.x, object.y);
            continue;
        }
        TNodViewLink* link = LinkViewOf(node);
        if (link == nullptr) continue; // only the resources the diagram shows
        link->SetPosition(object.x, object.y);
        // Posted, therefore kept: whatever is still in the list after the loop is deleted.
        std::erase(unposted, link);
        for (const TObjIO& pin : object.pins) {
            if ((pin.type & kInputType) == 0) continue;
            TNod* io = FindPath(pin.id);
            // An input of the shown resource (or of its blocks), never a node elsewhere.
            if (io == nullptr || !io->IsOfClass(TNodPropIOIn::StaticClass()) || !io->IsInside(node)) continue;
            TNodAlias* alias = NodLinkOf(*io);
            if (alias == nullptr) continue;
            // Stays empty when the pin was posted without a target, and writing that empty text
            // removes the link.
            std::string text;
            if (!pin.target.empty()) {
                TNod* target = FindPath(pin.target);
                if (target == nullptr) continue; // a target that names no node changes nothing
                text = target->GetRootPath();
                // An unchanged wire is not written again.
                if (alias->GetTarget() == target) continue;
            } else if (alias->GetTarget() == nullptr && alias->PendingPath().empty()) {
                // Nothing to remove. An alias with a pending path but no target yet does go on, so
                // that its path is cleared too.
                continue;
            }
            // The right to write the diagram is not enough: the alias is checked on its own, with
            // the text it would receive.
            if (request.MayWriteText(*alias, text)) (void)alias->SetValueText(text);
        }
    }
    // A link view whose alias does not resolve can match no posted object, so it is deleted here
    // as well.
    for (TNodViewLink* link : unposted) (void)DeleteChild(link);
    selected.clear();
    return true;
}

// ---- the folder of diagrams -------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRessLinkFolder, TNodFolder, ClassInfoFixed(0, 0, TNodSchema::kIcon, 0))

TNodSchema* TNodRessLinkFolder::AddDiagram()
{
    TNod* made = CreateChild(TNodSchema::StaticClass(), FreeChildName("S", 1), true);
    return made != nullptr ? made->As<TNodSchema>() : nullptr;
}

void TNodRessLinkFolder::WriteHTMLPage(THTMLPage& html)
{
    html.Clear();
    html.PageBegin(GetCaption(), 22);
}

// Returns the address to open: the new diagram's with 0x400, the chosen one's with 0, "#" when
// diagrams exist but none was chosen, and an empty text when there are none.
std::string TNodRessLinkFolder::WriteHTMLMenu(THTMLPage& html)
{
    const THTMLRequest& request = html.Request();
    std::string out;
    TNod* chosen = nullptr;
    if (html.IsPostRequest() && request.PostedData() && html.BeginFormRead()) {
        std::string value;
        if (html.FindPostedField(THTMLBuffer::ButtonName(THTMLButton::Add), value, kFieldMax)
            && request.MayWrite(*this)) {
            if (TNodSchema* made = AddDiagram()) {
                chosen = made;
                out = WebNodUrl(made, 0x400);
            }
        } else {
            if (html.FindPostedCommand(0, 2, kFieldMax, value) && request.MayWrite(*this))
                if (TNod* node = FindPath(PathFromText(value)))
                    if (TNod* made = CreateChild(TNodViewLink::StaticClass(), FreeChildName("RL", 1), true))
                        if (TNodAlias* alias = static_cast<TNodViewLink*>(made)->Alias())
                            (void)alias->SetValueText(node->GetRootPath());
            // Opening a diagram changes nothing, so no write access is asked. The path must still
            // lead to a diagram, or the choice is ignored.
            if (html.FindPostedCommand(0, 3, kFieldMax, value))
                if (TNod* node = FindPath(PathFromText(StrUrlToPath(value)));
                    node != nullptr && node->As<TNodSchema>()) {
                    chosen = node;
                    out = WebNodUrl(node, 0);
                }
        }
    }
    html.Clear();
    html.SlideBoxBegin(-100, -100, 0);
    html.Tag("<tr><td style=\"font-weight:bold\">");
    html.WriteLibImage(TNodSchema::kIcon);
    html.Text(" Schemas List").Tag("</td></tr><tr><td>");
    // The pair (0, 3) in the control's name is the one the posted choice is read back with above;
    // the two must change together.
    auto& tree = html.MakeControl<THTMLTree>(this, "WMain", false, true, HTMLCtrlName(0, 3));
    THTMLTreeItem* first = nullptr;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* diagram = child->As<TNodSchema>();
        if (diagram == nullptr) continue;
        // Without a choice only the first diagram is selected: "first" is still nil for it and set
        // for those that follow.
        const bool selected = chosen != nullptr ? diagram == chosen : first == nullptr;
        THTMLTreeItem* item = tree.AddItem(nullptr, diagram->GetCaption(), diagram->GetRootPath(),
            WebNodUrl(diagram, 0), TNodSchema::kIcon, 0, selected, false);
        if (first == nullptr) first = item;
    }
    if (chosen == nullptr && first != nullptr) out = "#";
    tree.Render();
    html.FreeControl(tree);
    html.Tag("<div style=\"text-align:center\">");
    html.WriteSubmitButton(ButtonCodeOf(THTMLButton::Add), "Add", 80, 0);
    html.Tag("</div></td></tr>");
    html.SlideBoxEnd();
    return out;
}

// The diagrams' folder is not registered here; the resource folder makes it directly from its
// StaticClass.
void RegisterRessDiagramClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodSchema::StaticClass());
    registry.Register(TNodViewLink::StaticClass());
}
