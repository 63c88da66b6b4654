// The resource's tabbed page and the grid of child resources (see Ress_Page.h).

#include "resources/Ress_Page.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLIO.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTexts.h"
#include "html/HTMLValueWidgets.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/RessToolJrnl.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_FolderPage.h"
#include "resources/Sprite.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_PropIO.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_AttribEditors.h"
#include "web/Srv_User.h"
#include "web/Srv_Zone.h"

#include <algorithm>

namespace {

// The posted field that names the resource to acknowledge on the status tab, and the button that posts it.
constexpr std::string_view kItemAck = "ItemAck";
// Its code names the submit button in RessWriteAcknowledgeButton and is looked for again when the
// form is read; both sides go through this constant.
constexpr THTMLButton kAckButton = THTMLButton::Command;
constexpr std::size_t kFieldMax = 255;
// The posted buttons of the page: the siblings, the sprite's and the creation's command, back.
constexpr int kFirstSibling = 1;
// These numbers are at once the posted codes, the cases of SiblingResource and, less 1, the index
// of the arrow captions in WriteHTMLPage.
constexpr int kLastSibling = 4;
// What this code does depends on the sub-page: a command of the sprite, the creation of a child,
// or a button in a row of the journal table.
constexpr int kCommand = 7;
constexpr int kBack = 19;
// The group editor's buttons: none, all.
constexpr int kGroupNone = 1;
constexpr int kGroupAll = 2;

// Pictures of the store.
constexpr std::int32_t kImageUnselectAll = 87538;
constexpr std::int32_t kImageSelectAll = 87255;
constexpr std::int32_t kImageBiggerWindow = 1612579;
constexpr std::int32_t kImageLinkSite = 1614745;
constexpr std::int32_t kImageRessPicture = 1611423;
constexpr std::int32_t kImageFault = 35159;
constexpr std::int32_t kImageBackToParent = 1616545;
constexpr std::int32_t kImageMoveUp = 24740;
constexpr std::int32_t kImageMoveDown = 24816;
constexpr std::int32_t kImageDuplicate = 29343;
constexpr std::int32_t kImageDelete = 27062;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// The identity tab's rows of a station that numbers its resources for QOR-NET.
constexpr std::int32_t kTextQorNetNumber = 3316001; // "QOR-NET resource number "
constexpr std::int32_t kTextStatusFormat = 3300001; // "Status Format"

// One test for both directions: it decides whether fields are written as inputs and whether posted
// groups and creations are carried out.
bool Editable(const THTMLPage& html) { return html.UserLevel() >= 3 && html.EditMode(); }

// Shared by ChildResourceCount and the grid's LoadRows, so the number on the tab agrees with the
// rows of an unfiltered grid.
bool IsRessOrFolder(const TNod& node)
{
    return node.IsOfClass(TNodRess::StaticClass()) || node.IsOfClass(TNodRessFolder::StaticClass());
}

// The first, previous, next or last sibling of the resource that is a resource (buttons 1 to 4); nil when
// there is none that way.
TNodRess* SiblingResource(TNodRess& ress, int button)
{
    TNod* parent = ress.Parent();
    if (parent == nullptr) return nullptr;
    // Nodes of other classes and nodes marked for removal are stepped over, so a button goes on to
    // the next resource that can be opened.
    auto usable = [](TNod* node) { return node->As<TNodRess>() != nullptr && !node->IsDoomed(); };
    TNod* found = nullptr;
    switch (button) {
    case 1:
        // Starts at the parent's first child and may therefore return the resource itself: on the
        // first resource, button 1 reopens the same page, while button 2 finds nothing. Button 4
        // does the same from the other end.
        for (TNod* n = parent->FirstChild(); n != nullptr && found == nullptr; n = n->NextSibling())
            if (usable(n)) found = n;
        break;
    case 2:
        for (TNod* n = ress.PrevSibling(); n != nullptr && found == nullptr; n = n->PrevSibling())
            if (usable(n)) found = n;
        break;
    case 3:
        for (TNod* n = ress.NextSibling(); n != nullptr && found == nullptr; n = n->NextSibling())
            if (usable(n)) found = n;
        break;
    case 4:
        for (TNod* n = parent->LastChild(); n != nullptr && found == nullptr; n = n->PrevSibling())
            if (usable(n)) found = n;
        break;
    default:
        break;
    }
    return found != nullptr ? found->As<TNodRess>() : nullptr;
}

// The mode's value is the index of its text: 0 to 5 in the full list, 0 to 2 for a pulse journal.
// The order of the two arrays must therefore stay in step with the stored values.
void WriteJournalModeSelect(THTMLPage& html, TNod* mode, bool pulse, bool editable)
{
    if (mode == nullptr) return;
    static constexpr std::int32_t kFull[]
        = { TRessText::JrnlNo, TRessText::JrnlApparition, TRessText::JrnlApparitionDiff, TRessText::JrnlBoth,
              TRessText::JrnlBothDiffApparition, TRessText::JrnlBothDiff };
    static constexpr std::int32_t kPulse[] = { TRessText::JrnlNo, TRessText::JrnlWithoutDiff, TRessText::JrnlWithDiff };
    const std::span<const std::int32_t> choices = pulse ? std::span<const std::int32_t>(kPulse) : kFull;
    const int current = mode->GetSmall();
    if (!editable) {
        // A value beyond the list, such as 4 with the pulse choices, writes nothing instead of
        // reading past the array.
        if (current >= 0 && static_cast<std::size_t>(current) < choices.size()) html.Text(T(choices[current]));
        return;
    }
    html.SelectBegin(1, 0, false, mode->GetRootPath());
    for (std::size_t i = 0; i < choices.size(); ++i)
        html.WriteOption(std::to_string(i), T(choices[i]), static_cast<int>(i) == current);
    html.SelectEnd();
}

// Works as the journal mode's select, with the values 0 to 2; a value outside them writes no text,
// and in the select no choice is marked.
void WriteZoneConditionSelect(THTMLPage& html, TNod* zone, bool editable)
{
    if (zone == nullptr) return;
    static constexpr std::int32_t kZone[]
        = { TRessText::ZoneAlways, TRessText::ZoneInService, TRessText::ZoneOutOfService };
    const int current = zone->GetSmall();
    if (!editable) {
        if (current >= 0 && current < 3) html.Text(T(kZone[current]));
        return;
    }
    html.SelectBegin(1, 0, false, zone->GetRootPath());
    for (int i = 0; i < 3; ++i) html.WriteOption(std::to_string(i), T(kZone[i]), i == current);
    html.SelectEnd();
}

} // namespace

// ---- the page --------------------------------------------------------------------------------------------

void TNodRess::WriteHTMLPage(THTMLPage& html)
{
    // The order below matters: the view right, the pages written elsewhere, actions from the
    // address, the posted form, and only then the page itself, so that it shows the result of what
    // was posted.
    const THTMLRequest& request = html.Request();
    // Comes before any action, so a user without the view right gets an empty page and changes
    // nothing.
    if (!CanView(request)) {
        html.Clear();
        return;
    }
    std::int32_t subPage = html.PageMode();
    // The status list is a whole page of its own, so it returns before this page's form is read.
    if (subPage == TRessPage::StatusList) {
        RessWriteStatusList(html, *this);
        return;
    }
    if (subPage == TRessPage::View) {
        TNod* view = ChildById(TRessProp::View);
        // Set back to 0 before the child is rendered, since the sub-page number belongs to the
        // resource and not to its view. Without that child nothing is written.
        html.SetPageMode(0);
        if (view != nullptr) html.RenderNodPage(view, 0);
        return;
    }
    HTMLKillParamNod(html);
    OnInvert(html);
    // May return another sub-page than the one asked for; everything from here on uses the
    // returned one.
    subPage = RessDoFolderActions(html, *this, subPage);
    // Sub-page 25 is the Log tab deleting this resource's events, for a post only; the page answers as
    // the Log tab, whose form then posts to the tab and not to the deletion again.
    bool killAllLog = false;
    if (subPage == TRessPage::LogAfterKill) {
        // A plain request for the deletion's address only shows the Log tab; nothing is deleted
        // without a post.
        killAllLog = html.IsPostRequest();
        subPage = TRessPage::Log;
    }
    // The page builder must know the final number, because WriteToolbar, WriteJournalSettings and
    // ParameterPage read it from there and do not receive it as a parameter.
    html.SetPageMode(subPage);

    if (html.BeginFormRead()) {
        // The groups are one set spread over many fields, so they are applied as a whole before
        // the single actions are read.
        if (subPage == TRessPage::Group && Editable(html))
            if (TNodAttribFolderGroup* groups = AttribGroupFolder(this))
                AttribSetApplyForm(html, *groups, ChildById(TRessProp::Group));
        // The status tab's acknowledgement: the field names the resource, the button confirms it.
        std::string named;
        std::string pressed;
        // The hidden field is sent with every post of the status tab's form, by Validate too. Only
        // the button's own name shows that it was pressed, as a browser sends just the submit
        // button that was used.
        const bool acknowledge = subPage == TRessPage::Status && html.FindPostedField(kItemAck, named, kFieldMax)
            && html.FindPostedField(THTMLBuffer::ButtonName(kAckButton), pressed, kFieldMax);
        (void)html.BeginFormRead();
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, kFieldMax, code)) {
            if (code >= kFirstSibling && code <= kLastSibling) {
                // The sibling opens on the same sub-page. The return leaves the remaining actions
                // unread and keeps the redirect from being cleared further down; with no sibling
                // that way the button is ignored.
                if (TNodRess* sibling = SiblingResource(*this, code)) {
                    html.WriteRedirectPage(sibling, subPage, {});
                    return;
                }
                continue;
            }
            // On the sprite tab the command goes to the sprite, or to the resource itself while it
            // has no sprite.
            if (code == kCommand && subPage == TRessPage::Sprite) {
                if (TNodSprite* sprite = Sprite())
                    sprite->OnWebCommand(html, value, code);
                else
                    OnWebCommand(html, value, code);
                continue;
            }
            // The query tells a creation from other uses of the same code; the posted value is the
            // number of the class to create below this resource.
            if (code == kCommand && subPage == TRessPage::Children && html.HasQueryParam("VUVCreate")) {
                if (TNodFolderRessource* folder = ResourceFolder(); folder != nullptr && Editable(html))
                    (void)folder->CreateByCode(StrToIntS(value), this);
                // Skipped whether or not something was created, so the creation's code does not
                // reach OnWebCommand.
                continue;
            }
            // The acknowledgement is carried out once, after the loop; here its button is only
            // kept away from the handlers below.
            if (acknowledge && code == ButtonCodeOf(kAckButton)) continue;
            if (subPage == TRessPage::Log) {
                // The journal table's buttons: one event acknowledged or deleted, or all of this resource's
                // deleted (done where the table is made).
                if (code == kCommand) {
                    // The posted value is the event's number, CommandA tells which button of the
                    // row it was, and the user is handed over with them.
                    if (TNodJrnl* journal = Journal())
                        (void)JrnlGridCommand(*journal, html.CommandA(), StrToIntS(value), html.UserNod());
                    continue;
                }
                if (code == TJrnlPageCode::KillAll) {
                    // Only noted here: the deletion works on the listed events, and the list is
                    // made later by PrepareLogGrid.
                    killAllLog = true;
                    continue;
                }
            }
            // Codes not taken above, Back among them, are left to OnWebCommand.
            OnWebCommand(html, value, code);
            // Back has already written a redirect, which the Clear() below would wipe out.
            if (code == kBack) return;
        }
        // The resource named in the form need not be this one, so the path is resolved from the
        // root and the right to command is checked on the resource found.
        if (acknowledge) {
            TNod* target = Root() != nullptr ? Root()->FindPath(named) : nullptr;
            if (auto* ress = target != nullptr ? target->As<TNodRess>() : nullptr;
                ress != nullptr && ress->CanCommand(request))
                ress->Acknowledge();
        }
    }
    html.Clear();
    // The parameters alone, without header, toolbar or tabs. Returning here also means no extra
    // cycle and no change to the tab kept in the session.
    if (subPage == TRessPage::ParametersOnly || subPage == TRessPage::ParametersOnly2) {
        ParameterPage(html);
        return;
    }
    // One cycle first, so that the page shows fresh values.
    if (Active()) StateChanged(TNodCommand::Tick);
    // An address without a sub-page opens the tab this session used last, whichever resource it
    // was on.
    if (subPage == 0) {
        subPage = html.GetSessionVarInt(TRessPage::kTabSession, TRessPage::Identity);
        // The session can hold a number outside 1 to kTabMax; the identity tab then stands in, and
        // the page builder is told the number chosen.
        if (subPage > TRessPage::kTabMax || subPage < 1) subPage = TRessPage::Identity;
        html.SetPageMode(subPage);
    }
    // The Log tab's journal table is made before the page is written, as the children's grid is.
    if (subPage == TRessPage::Log && !HasOption(TRessOption::NoJournal)) PrepareLogGrid(html, killAllLog);
    THMLGridRessChild* children = nullptr;
    if (subPage == TRessPage::Children) {
        // The grid takes its posted input now and is rendered later by ParameterPage, which finds
        // the same control through FindControl.
        children = &html.MakeControl<THMLGridRessChild>(*this);
        (void)children->ApplyPost();
    }
    // The diagram's separate window has no toolbar, siblings or tabs.
    if (subPage == TRessPage::DiagramAlone) {
        html.FormBeginHeader(
            T(TRessPageText::DiagramHeader) + " \"" + GetCaption() + "\"", GetIcon(), HeaderButtons({}), subPage, this);
    } else {
        WriteToolbar(html);
        html.FormBeginHeader(T(TRessPageText::PageHeader), GetIcon(),
            HeaderButtons({ THTMLButton::Validate, THTMLButton::Refresh }), subPage, this);
        // The buttons of the siblings, posted with the form: first, previous, next, last.
        html.Tag("<div id=\"WRessSiblings\">");
        for (int button = kFirstSibling; button <= kLastSibling; ++button) {
            // Indexed by button - 1: button 1 is "|<" and button 4 is ">|".
            static constexpr std::string_view kArrows[] = { "|<", "<", ">", ">|" };
            html.Tag("<button type=\"submit\"");
            // The name makes the press come back as code 1 to 4 in the loop over the posted
            // actions.
            html.Attr("name", THTMLBuffer::ButtonName(button));
            html.Attr("value", "1");
            html.Tag(">").Text(kArrows[button - 1]).Tag("</button>");
        }
        html.Tag("</div>");
        // Below level 2 there is no tab strip; the header and the sub-page's content are still
        // written.
        if (html.UserLevel() >= 2) {
            // Log and child resources are offered in expert mode, or from level 4 on without it.
            const bool expert = html.Expert() || html.UserLevel() >= 4;
            html.TabStripBegin();
            html.WriteNodTabIntl(TRessPageText::TabIdentity, this, 0, "", TRessPage::Identity);
            html.WriteNodTabIntl(TRessPageText::TabGroup, this, 0, "", TRessPage::Group);
            html.WriteNodTabIntl(TRessPageText::TabInformation, this, 0, "", TRessPage::Information);
            if (Sprite() != nullptr) html.WriteNodTabIntl(TRessPageText::TabSprite, this, 0, "", TRessPage::Sprite);
            if (!HasOption(TRessOption::NoWitness) && !HasOption(TRessOption::NoWitnessProcessing))
                html.WriteNodTabIntl(TRessPageText::TabWitness, this, 0, "", TRessPage::Witness);
            if (expert) {
                if (!HasOption(TRessOption::NoJournal))
                    html.WriteNodTabIntl(TRessPageText::TabLog, this, 0, "", TRessPage::Log);
                html.WriteNodTab(T(TRessPageText::TabChildren) + " (" + std::to_string(ChildResourceCount()) + ")",
                    this, 0, "", TRessPage::Children);
            }
            html.WriteNodTabIntl(TRessPageText::TabDiagram, this, 0, "", TRessPage::Diagram);
            // A place for derived classes to add their own entries; the method of this class
            // writes nothing.
            WriteExtraActions(html);
            html.WriteNodTabIntl(TRessPageText::TabStatus, this, 0, "", TRessPage::Status);
            // A text number of 0 means that the class has no such extra tab.
            if (m_extraTabText1 != 0) html.WriteNodTabIntl(m_extraTabText1, this, 0, "", TRessPage::Extra1);
            if (m_extraTabText2 != 0) html.WriteNodTabIntl(m_extraTabText2, this, 0, "", TRessPage::Extra2);
            html.TabStripEnd();
        }
    }
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=\"top\">");
    ParameterPage(html);
    html.Tag("</td></tr>");
    html.FillHeightTableEnd();
    // Remembers the tab for the next page opened without a sub-page. The separate diagram window
    // and the numbers from View to Create are left out, so they do not become the tab a resource
    // opens on.
    if (subPage != TRessPage::DiagramAlone && (subPage < TRessPage::View || subPage > TRessPage::Create))
        (void)html.SetSessionVarInt(TRessPage::kTabSession, subPage);
}

// Counts direct children only, without those marked for removal. The grid's filter has no effect
// on the number.
std::int32_t TNodRess::ChildResourceCount()
{
    std::int32_t n = 0;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (!child->IsDoomed() && IsRessOrFolder(*child)) ++n;
    return n;
}

// Inverts the boolean value of the node named by the "INV" query; the path is looked up from this
// resource. The light information page calls it for its parent resource as well.
void TNodRess::OnInvert(THTMLPage& html)
{
    std::string path;
    if (!html.FindQueryParam("INV", path, kFieldMax)) return;
    // Taken out before any check, so the addresses later built from this page's query do not ask
    // for the inversion again.
    html.RemoveQueryParam("INV");
    // Inverting writes: only a POST of the page's form, by a user who may write the node.
    if (!html.IsPostRequest() || path.empty()) return;
    TNod* node = FindPath(path);
    // An unknown path or a node the user may not write is ignored silently, and the page is shown
    // as usual.
    if (node == nullptr || !html.MayWrite(*node)) return;
    (void)node->SetBool(!node->GetBool());
}

// Only the Back button is known here. WriteHTMLPage returns directly after that code, so the
// redirect written below is the whole answer.
void TNodRess::OnWebCommand(THTMLPage& html, std::string_view /*text*/, int code)
{
    if (code != kBack) return;
    html.Clear();
    // The page the user came from is preferred; without a recorded one the parent is opened.
    if (!html.BackLink().empty())
        html.WriteRedirectBackPage(this, 0, {});
    else
        html.WriteRedirectPage(Parent(), 0, {});
}

// Depends on the page mode, so it must be called after the final sub-page has been set.
void TNodRess::WriteToolbar(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    // The two buttons need level 3 but not edit mode, unlike the set editor below them, which
    // becomes editable only through Editable().
    if (subPage == TRessPage::Group && html.UserLevel() >= 3) {
        html.ToolbarAddPost(kImageUnselectAll, T(TRessPageText::UnselectAll), kGroupNone);
        html.ToolbarAddPost(kImageSelectAll, T(TRessPageText::SelectAll), kGroupAll);
    } else if (subPage == TRessPage::Sprite) {
        if (TNodSprite* sprite = Sprite()) sprite->WriteToolbar(html);
    } else if (subPage == TRessPage::Diagram) {
        // The resource's name is part of the window's name, so diagrams of differently named
        // resources open in windows of their own.
        html.ToolbarAddWindow(kImageBiggerWindow, TRessPageText::BiggerWindow, TResizable::Yes, 600, 950,
            "frSCH" + GetName(), "", TRessPage::DiagramAlone, this);
    }
}

// Called in the middle of the tab strip, between the diagram and the status, so an override adds
// its entries at that place.
void TNodRess::WriteExtraActions(THTMLPage& /*html*/) { }

// Without the right to edit nothing is written, not even the values as text. A resource without
// delays gets the first row only.
void TNodRess::WriteWitnessSettings(THTMLPage& html, bool editable)
{
    if (!editable) return;
    html.WriteChildFieldRowIntl(TRessPageText::WitnessFrozen, TRessProp::WHZone);
    if (HasOption(TRessOption::NoDelays)) return;
    html.WriteChildSecondsRowIntl(TRessPageText::IntegrationUp, TRessProp::WUpDelay);
    html.WriteChildSecondsRowIntl(TRessPageText::IntegrationDown, TRessProp::WDownDelay);
    html.WriteChildSecondsRowIntl(TRessPageText::AntiBeating, TRessProp::WInterfDelay);
}

// Under the journal mode "No": alarms show on the status pages only.
constexpr std::int32_t kTextNotJournalled = 6730001;

void TNodRess::WriteJournalSettings(THTMLPage& html, bool editable)
{
    html.WriteSectionRowIntl(TRessPageText::EventManagement);
    html.FieldRowBegin(T(TRessPageText::Recording));
    // The mode can be missing; then only the section and an empty row are written, as both parts
    // below test for null.
    TNod* mode = ChildById(TRessProp::Jrnl);
    WriteJournalModeSelect(html, mode, HasOption(TRessOption::PulseJournal), editable);
    // The zone condition matters only when something is recorded, so it is left out under mode 0.
    if (mode != nullptr && mode->GetSmall() != 0) {
        // On the single-line sub-page the second select is put on a new line.
        if (html.PageMode() == TRessPage::WitnessLine) html.Tag("<br>");
        html.Tag(" ");
        WriteZoneConditionSelect(html, ChildById(TRessProp::JrnlZone), editable);
    }
    // "No" is a new resource's mode: say what it leaves out, beside the choice that changes it.
    if (mode != nullptr && mode->GetSmall() == 0) {
        html.Tag("<br><span id=\"JrnlNone\">");
        html.Text(T(kTextNotJournalled));
        html.Tag("</span>");
    }
    html.FieldRowEnd();
}

void TNodRess::WriteStatusSection(THTMLPage& html)
{
    html.FormTableBegin(300, 23);
    // An image of 0 means there is no status to name, and the row is kept with an empty text.
    const std::int32_t image = GetStatusImage();
    html.WriteTextRow(HTMLIntlText(TRessText::MenuStatus), image != 0 ? HTMLIntlText(GetStatusCaption()) : "");
    html.WriteTextRow(HTMLIntlText(THTMLWidgetTextNo::Value), GetDisplayValue());
    html.TableEnd();
    // Written after the table is closed, as it brings its own paragraph.
    RessWriteAcknowledgeButton(html, *this);
}

// Writes the pair that the status tab's post is searched for: a hidden field with the resource's
// path and a submit button. Nothing appears when the resource is already acknowledged or the user
// may not command it.
void RessWriteAcknowledgeButton(THTMLPage& html, TNodRess& ress)
{
    if (!ress.WAck() && ress.CanCommand(html.Request())) {
        html.Tag("<p><input type=\"hidden\"");
        html.Attr("name", kItemAck);
        // The full path, since the reader resolves it from the root and not from the page's
        // resource.
        html.Attr("value", ress.GetRootPath());
        html.Tag("><input type=\"submit\" id=\"ItemAck\"");
        html.Attr("name", THTMLBuffer::ButtonName(kAckButton));
        html.Attr("value", HTMLIntlText(TRessText::Acknowledge));
        html.Tag("></p>");
    }
}

// Makes the journal table that ParameterPage later finds and renders. Without a journal there is
// no control, and the Log tab stays empty.
void TNodRess::PrepareLogGrid(THTMLPage& html, bool killAll)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr) return;
    THTMLGridJrnl* grid = &MakeResourceJournalGrid(*journal, html, *this, this);
    // The table's delete-all, posted: every listed event of this resource that the journal lets the user
    // delete; the table then shows what is left.
    if (killAll && html.IsPostRequest()) {
        (void)grid->KillAllListed(html.UserNod());
        // The first table still lists the events just deleted, so it is removed and a new one is
        // made; FindControl then meets only the fresh one. The old pointer must not be used after
        // this line.
        html.FreeControl(*grid);
        (void)MakeResourceJournalGrid(*journal, html, *this, this);
    }
}

// Draws a table of three columns: inputs, the resource's picture, outputs. Only what is shown and
// enabled appears.
void TNodRess::WriteDiagram(THTMLPage& html)
{
    // Run once for each side. It returns the resource's own connectors first, then those of its
    // function blocks, in tree order.
    auto ios = [&](bool inputs) {
        std::vector<TNodPropIO*> list;
        auto collect = [&](TNod& owner) {
            for (TNod* child = owner.FirstChild(); child != nullptr; child = child->NextSibling()) {
                auto* io = child->As<TNodPropIO>();
                // Each test can drop a child: not a connector, the other direction, not shown, or
                // disabled.
                if (io == nullptr || io->IsInput() != inputs || io->Shown() == 0 || !IOIsEnabled(*io)) continue;
                list.push_back(io);
            }
        };
        collect(*this);
        // Blocks are searched one level deep: the direct children of each block, not what lies
        // below them.
        if (TNod* blocks = ChildById(TRessProp::FNCT))
            for (TNod* block = blocks->FirstChild(); block != nullptr; block = block->NextSibling()) collect(*block);
        return list;
    };
    html.Tag("<table width=100% cellspacing=0 cellpadding=0><tr><td width=400 valign=\"middle\">");
    html.Tag("<table width=100% cellspacing=0 cellpadding=0>");
    for (TNodPropIO* io : ios(true)) {
        html.Tag("<tr height=25 align=\"right\">");
        // For inputs the connector's cell comes first and the label after it; for outputs below it
        // is the reverse. The labels thus stand next to the picture and the connectors at the
        // outer edges.
        IOWriteHTMLCell(html, *io, false);
        html.Tag("<td><b>").Text(IOGetLabel(*io)).Tag("</b> ").Text(io->GetValueText()).Tag("</td></tr>");
    }
    html.Tag("</table></td><td width=200 valign=\"middle\">");
    html.Tag("<table width=200 cellspacing=0 cellpadding=0 bgcolor=\"#99FF99\"><tr height=39><td></td></tr>"
             "<tr height=\"50%\"><td></td></tr><tr height=120><td align=\"center\">");
    html.WriteLibImage(kImageRessPicture);
    html.Tag("</td></tr><tr height=\"50%\"><td></td></tr><tr height=39><td></td></tr></table>");
    html.Tag("</td><td valign=\"middle\"><table width=100% cellspacing=0 cellpadding=0>");
    for (TNodPropIO* io : ios(false)) {
        html.Tag("<tr height=25 align=\"left\"><td><b>").Text(IOGetLabel(*io)).Tag("</b> ").Text(io->GetValueText());
        html.Tag("</td>");
        IOWriteHTMLCell(html, *io, false);
        html.Tag("</tr>");
    }
    html.Tag("</table></td></tr><tr><td colspan=3></td></tr></table>");
}

// Lists the inputs fed by one connector of this resource, each as a link to the resource that owns
// the input.
void TNodRess::WriteConnectedTo(THTMLPage& html)
{
    TNod* item = html.ItemNod();
    // The item comes from the request, so a connector outside this resource is treated like none
    // and nothing is written.
    auto* io = item != nullptr && item->IsInside(this) ? item->As<TNodPropIO>() : nullptr;
    if (io == nullptr) return;
    html.Tag("<h3>").Text(T(TRessPageText::ConnectedTo) + " \"" + IOGetLabel(*io) + "\"").Tag("</h3><table>");
    // Positions start at 1, and the first null subscriber ends the list.
    for (int position = 1; TNodSubscriber* subscriber = io->GetSubscriber(position); ++position) {
        TNod* input = subscriber->SubscriberNod();
        if (input == nullptr) continue;
        // The subscriber can be a node directly below an input; the input itself is then taken, so
        // that its label can be shown.
        if (input->As<TNodPropIOIn>() == nullptr && input->Parent() != nullptr
            && input->Parent()->As<TNodPropIOIn>() != nullptr)
            input = input->Parent();
        // Subscribers that are not inputs are left out of the list.
        if (input->As<TNodPropIOIn>() == nullptr) continue;
        TNod* owner = input->Parent();
        while (owner != nullptr && owner->As<TNodRess>() == nullptr) owner = owner->Parent();
        // An input with no resource above it has nothing to link to and is skipped.
        if (owner == nullptr) continue;
        html.Tag("<tr><td><b>");
        html.WriteNodLink(owner, TRessPage::MenuEntry, 0, 0, "", owner->GetCaption(), "");
        // Completes the link to "caption.label": the input "Start" of a resource "Pump" reads
        // "Pump.Start".
        html.Text("." + IOGetLabel(*input->As<TNodPropIO>())).Tag("</b></td></tr>");
    }
    html.Tag("</table>");
}

// Writes the content of the sub-page that the page mode names, without header or tabs. The light
// information page uses it too, after making the resource the page node, on which the child rows
// rely.
void TNodRess::ParameterPage(THTMLPage& html)
{
    if (html.UserLevel() < 1) return;
    const bool editable = Editable(html);
    std::int32_t subPage = html.PageMode();
    switch (subPage) {
    case TRessPage::Identity: {
        html.FormTableBegin(300, 23);
        html.WriteNodValueRowIntl(TRessText::Enabled, 0, this, editable, false);
        // A caption that may not be changed stays a text even for an editor; otherwise an editor
        // gets the title as a field of up to 64 characters.
        if (HasOption(TRessOption::CaptionReadOnly))
            html.WriteTextRow(T(TRessPageText::Legend), GetCaption());
        else if (editable)
            html.WriteChildValueRowIntl(TRessPageText::Legend, TRessProp::Title, 64);
        else
            html.WriteTextRow(T(TRessPageText::Legend), GetCaption());
        html.WriteSectionRowIntl(TRessPageText::Attributes);
        // The selects for equipment and class are left out when the station has defined no entries
        // for them.
        if (TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(this);
            equipment != nullptr && equipment->Count() > 0)
            AttribWriteHTMLSelect(
                html, equipment, ChildById(TRessProp::Equipment), nullptr, editable, true, T(TRessPageText::Equipment));
        if (TNodAttribFolderClass* classes = AttribClassFolder(this); classes != nullptr && classes->Count() > 0)
            AttribWriteHTMLSelect(html, classes, ChildById(TRessProp::Class), nullptr, editable, true,
                HTMLIntlText(classes->GetCaptionId()));
        if (TNodFolderAttribZone* zones = AttribZoneFolder(this))
            HTMLAttribZoneSelect(html, zones, ChildById(TRessProp::Zone), editable, T(TRessPageText::Area));
        // Only stations that number their resources get this row; see RessQorNetNumbering.
        if (RessQorNetNumbering(*this)) {
            html.WriteNodValueRow(T(kTextQorNetNumber), 5, "", ChildById(TRessProp::QNVarLabel), editable, false);
            // With -1 the resource has no number, and the state line is not shown. Its tab
            // characters are turned into spaces for display.
            if (m_qnVarLabel != -1)
                html.WriteTextRow(T(kTextStatusFormat) + " QOR-NET", StrReplaceChar(GetStateLine(0), '\t', ' '));
        }
        html.TableEnd();
        break;
    }
    case TRessPage::Group:
        if (TNodAttribFolderGroup* groups = AttribGroupFolder(this))
            AttribWriteHTMLSetEditor(html, *groups, ChildById(TRessProp::Group), "", 40, editable, editable);
        break;
    case TRessPage::Information: {
        TNod* info = ChildById(TRessProp::Info);
        html.FormTableBegin(300, 23);
        // Offered only by resources whose class has a sprite class, whether or not the sprite
        // exists at the moment.
        if (SpriteClass() != nullptr) html.WriteChildFieldRowIntl(TRessPageText::SpriteRow, TRessProp::SpriteEnabled);
        if (info != nullptr) {
            TNod* page = html.PageNod();
            // The rows below name children of the information node, so it becomes the page node
            // while they are written. The resource is put back before the case ends.
            html.SetPageNod(info);
            html.FieldRowBeginImage(T(TRessPageText::LinkSite), kImageLinkSite);
            if (TNod* url = info->ChildById(TRessInfoProp::URLInfo)) html.WriteNodValue(url, editable, 80);
            html.FieldRowEndImage();
            // An installed function writes the synoptic's row in its own way; without one the
            // plain field is used.
            if (ResourcesContext().synopticLinkRow)
                ResourcesContext().synopticLinkRow(
                    html, T(TRessPageText::LinkSynoptic), info->ChildById(TRessInfoProp::Syn));
            else
                html.WriteChildFieldRowIntl(TRessPageText::LinkSynoptic, TRessInfoProp::Syn);
            html.FieldRowBegin(T(TRessPageText::OperatingNotes));
            html.WriteNodTextArea(40, 8, "auto", editable, info->ChildById(TRessInfoProp::Note), 255);
            html.FieldRowEnd();
            html.FieldRowBegin(T(TRessPageText::Descriptive));
            html.WriteNodTextArea(40, 8, "auto", editable, info->ChildById(TRessInfoProp::Descriptor), 255);
            html.FieldRowEnd();
            html.SetPageNod(page);
        }
        html.TableEnd();
        break;
    }
    case TRessPage::Sprite: {
        TNodSprite* sprite = Sprite();
        if (sprite == nullptr) break;
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TRessPageText::Preview);
        html.Tag("<tr><td colspan=\"2\">");
        // The preview is written while the resource is still the page node; only the settings
        // below need the sprite there.
        RessWriteOneRowGrid(html, *this);
        html.Tag("</td></tr>");
        html.WriteSectionRowIntl(TRessPageText::Representation);
        TNod* page = html.PageNod();
        html.SetPageNod(sprite);
        sprite->WriteSettings(html);
        html.SetPageNod(page);
        html.TableEnd();
        break;
    }
    case TRessPage::Witness:
    case TRessPage::WitnessLine: {
        if (HasOption(TRessOption::NoWitnessProcessing) || HasOption(TRessOption::NoWitness)) break;
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TRessPageText::WitnessManagement);
        // Dashes stand for a resource that names no source for its witness.
        html.WriteTextRow(T(TRessPageText::Activation), m_witnessSourceText != 0 ? T(m_witnessSourceText) : "---");
        WriteWitnessSettings(html, editable);
        // A user who cannot edit is not shown what the witness influences.
        if (editable) {
            html.WriteSectionRowIntl(TRessPageText::WitnessInfluence);
            html.MultiFieldRowBeginIntl(TRessPageText::WitnessActs);
            html.MultiFieldRowAddChild(TRessPageText::Ressource, TRessProp::WAlarm, false);
            // Groups and equipment are offered only when the station has them. The zone is added
            // without a test because, as the last entry, it closes the row.
            if (AttribGroupFolder(this) != nullptr)
                html.MultiFieldRowAddChild(TRessPageText::TabGroup, TRessProp::WGroup, false);
            if (TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(this);
                equipment != nullptr && equipment->Count() > 0)
                html.MultiFieldRowAddChild(TRessPageText::Equipment, TRessProp::WEquipment, false);
            // The last one ends the row.
            html.MultiFieldRowAddChild(TRessPageText::Area, TRessProp::WZone, true);
        }
        // The journal's settings share this tab and are also missing when the witness itself is
        // switched off above.
        if (!HasOption(TRessOption::NoJournal)) WriteJournalSettings(html, editable);
        html.TableEnd();
        break;
    }
    case TRessPage::Log:
    case TRessPage::LogAfterKill:
        if (HasOption(TRessOption::NoJournal)) break;
        // Set for both numbers, so that addresses written by the table lead to the Log tab and not
        // to the deletion.
        html.SetPageMode(TRessPage::Log);
        // The table was made by PrepareLogGrid before the page was written; without a journal
        // there is none to render.
        if (auto* grid = html.FindControl<THTMLGridJrnl>()) grid->Render();
        break;
    case TRessPage::Children: {
        html.Tag("<TABLE width=100%><TR><TD");
        // A class or a node dropped here creates or moves a child (posted back with "VUVClass").
        HTMLDropSubmitAttr(html, this, TRessPage::Create, html.Query(), "VUVClass");
        html.Tag(">");
        // Made and given its posted input in WriteHTMLPage; when ParameterPage is called from
        // elsewhere without a grid, the drop area stays empty.
        if (auto* grid = html.FindControl<THMLGridRessChild>()) grid->Render();
        html.Tag("</TD></TR></TABLE>");
        break;
    }
    case TRessPage::Diagram:
    case TRessPage::DiagramAlone:
        WriteDiagram(html);
        break;
    case TRessPage::Status:
        WriteStatusSection(html);
        break;
    case TRessPage::ConnectedTo:
        WriteConnectedTo(html);
        break;
    case TRessPage::MenuEntry:
        RessWriteMenuEntry(html, *this);
        break;
    default:
        break;
    }
}

// ---- the light information page ---------------------------------------------------------------------------

void TNodRessInfoLite::WriteHTMLPage(THTMLPage& html)
{
    // This node is the information child of a resource and shows a reduced page for it; under any
    // other parent it writes nothing.
    auto* ress = Parent() != nullptr ? Parent()->As<TNodRess>() : nullptr;
    if (ress == nullptr) return;
    // Without the view right neither the inversion nor the posted form is looked at.
    const bool view = ress->CanView(html.Request());
    if (view) {
        ress->OnInvert(html);
        if (html.BeginFormRead()) {
            std::string value;
            int code = 0;
            while (html.NextPostedAction(value, kFieldMax, code)) ress->OnWebCommand(html, value, code);
        }
    }
    html.Clear();
    std::int32_t subPage = html.PageMode();
    // An address without a sub-page opens the status; the session's last tab is not used here.
    if (subPage == 0) subPage = TRessPage::Status;
    html.SetPageMode(subPage);
    html.FormBeginHeader(ress->GetCaption(), ress->GetIcon(), HeaderButtons({ THTMLButton::Validate }), subPage, this);
    // Without the view right, the header alone.
    if (!view) return;
    html.TabStripBegin();
    html.WriteNodTabIntl(TRessPageText::TabStatus, this, 0, "", TRessPage::Status);
    // The numbers of the texts belong to the resource, but the tabs lead back to this node, so the
    // user stays on the light page.
    if (ress->ExtraTabText1() != 0) html.WriteNodTabIntl(ress->ExtraTabText1(), this, 0, "", TRessPage::Extra1);
    if (ress->ExtraTabText2() != 0) html.WriteNodTabIntl(ress->ExtraTabText2(), this, 0, "", TRessPage::Extra2);
    html.WriteNodTabIntl(TRessPageText::TabNotes, this, 0, "", TRessPage::Notes);
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    html.TabStripEnd();
    if (subPage == TRessPage::Notes) {
        html.FormTableBegin(300, 23);
        html.FieldRowBegin(T(TRessPageText::OperatingNotes));
        // The two texts have different thresholds: operating notes can be edited from level 2, the
        // description from level 3. Their nodes are children of this node itself.
        html.WriteNodTextArea(
            40, 8, "auto", html.UserLevel() >= 2 && html.EditMode(), ChildById(TRessInfoProp::Note), 255);
        html.FieldRowEnd();
        html.FieldRowBegin(T(TRessPageText::Descriptive));
        html.WriteNodTextArea(
            40, 8, "auto", html.UserLevel() >= 3 && html.EditMode(), ChildById(TRessInfoProp::Descriptor), 255);
        html.FieldRowEnd();
        html.TableEnd();
        return;
    }
    // The status, the class's two extra tabs and the parameters; no other section of the resource's page.
    const bool shown = (subPage >= TRessPage::Status && subPage <= TRessPage::Extra2
                           && (subPage == TRessPage::Status
                               || (subPage == TRessPage::Extra1 ? ress->ExtraTabText1() : ress->ExtraTabText2()) != 0))
        || subPage == TRessPage::Parameters;
    // Any other section asked for by its number ends here, with the header and the tabs only.
    if (!shown) return;
    TNod* page = html.PageNod();
    // ParameterPage writes rows for children of the page node, so the resource takes this node's
    // place during the call.
    html.SetPageNod(ress);
    ress->ParameterPage(html);
    html.SetPageNod(page);
}

// ---- the grid of child resources -------------------------------------------------------------------------

THMLGridRessChild::THMLGridRessChild(TNod& node)
    : THTMLGrid(&node, 0, kKeyLegend, TGridSortLinks::Yes, 0)
{ }

// Sets up the columns, writes the way back and then the table's header. It must run before the
// rows, because RenderRow reads m_editor and the columns chosen here.
void THMLGridRessChild::RenderHeader()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    m_editor = html->UserLevel() >= 3;
    // The columns are added once, so rendering again does not double them. An editor gets eight,
    // other users five, without the ones for moving, copying and deleting.
    if (ColumnCount() == 0) {
        if (m_editor) AddColumn(20, TGridAlign::Center, "", false, false, kKeyActions);
        AddColumn(20, TGridAlign::Center, "", false, false, kKeyIcon);
        if (m_editor) AddColumn(20, TGridAlign::Center, "", false, false, kKeyCopy);
        AddColumn(200, TGridAlign::Left, HTMLIntlText(TRessPageText::Legend), true, false, kKeyLegend);
        AddColumn(200, TGridAlign::Left, HTMLIntlText(TRessPageText::Value), true, false, kKeyValue);
        AddColumn(200, TGridAlign::Left, HTMLIntlText(TRessPageText::Kind), true, false, kKeyKind);
        AddColumn(0, TGridAlign::Left, HTMLIntlText(TRessPageText::TabStatus), false, false, kKeyStatus);
        if (m_editor) AddColumn(20, TGridAlign::Center, "", false, false, kKeyDelete);
    }
    // The toolbar's way back, when the node lies in a resource.
    TNod* node = Nod();
    // The link appears only when the parent is a resource, and keeps the current sub-page.
    if (node != nullptr && node->Parent() != nullptr && node->Parent()->As<TNodRess>() != nullptr) {
        html->Tag("<div id=\"WRessBack\">");
        html->WriteNodLink(
            node->Parent(), html->PageMode(), 0, kImageBackToParent, "", HTMLIntlText(TRessPageText::BackToOrigin), "");
        html->Tag("</div>");
    }
    THTMLGrid::RenderHeader();
}

// Adds the direct children that are resources or folders and pass the filter, in tree order.
void THMLGridRessChild::LoadRows()
{
    TNod* node = Nod();
    if (node == nullptr) return;
    const std::string& filter = FilterText();
    for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsDoomed() || !IsRessOrFolder(*child)) continue;
        if (!filter.empty()) {
            auto* ress = child->As<TNodRess>();
            // One match among caption, displayed value and kind is enough. A folder has no value
            // and is judged by the other two.
            const bool found = StrContainsText(filter, child->GetCaption())
                || (ress != nullptr && StrContainsText(filter, ress->GetDisplayValue()))
                || StrContainsText(filter, HTMLIntlText(child->GetCaptionId()));
            if (!found) continue;
        }
        AddRow(child);
    }
}

std::string THMLGridRessChild::CellText(void* row, std::uint32_t key)
{
    // Rows are added as TNod pointers, so they are read back as TNod and only then asked whether
    // they are resources.
    auto* node = static_cast<TNod*>(row);
    if (node == nullptr) return {};
    switch (key) {
    case kKeyLegend:
        return node->GetCaption();
    case kKeyValue:
        // Folders leave this cell empty.
        if (auto* ress = node->As<TNodRess>()) return ress->GetDisplayValue();
        return {};
    case kKeyKind:
        return HTMLIntlText(node->GetCaptionId());
    default:
        return {};
    }
}

// Writes one cell for each column the header set up, in the same order, so that cells and headings
// stay aligned.
void THMLGridRessChild::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* child = static_cast<TNod*>(row);
    TNod* page = Nod();
    if (html == nullptr || child == nullptr || page == nullptr) return;
    auto* ress = child->As<TNodRess>();
    RowBegin("WRessChild");
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (column.key) {
        case kKeyActions:
            html->Tag("<td><nobr>");
            // Built-in children cannot be moved, copied or deleted: the cells of these columns are
            // still written, but without buttons.
            if (!child->IsBuiltIn()) {
                RessWriteRowActionButton(*html, *page, *child, TRessPage::MoveUp, kImageMoveUp, "Up", "");
                RessWriteRowActionButton(*html, *page, *child, TRessPage::MoveDown, kImageMoveDown, "Down", "");
            }
            html->Tag("</nobr></td>");
            break;
        case kKeyIcon:
            html->Tag("<td style=\"background-color:#D0D0D0;\">");
            // For an editor a built-in child opens its menu entry in "WChoice"; other children
            // open in "WMain" on the session's last tab. A user who is not an editor is taken to
            // the identity tab.
            if (m_editor && child->IsBuiltIn())
                html->WriteNodLink(child, TRessPage::MenuEntry, 0, child->GetIcon(), "WChoice", "", "");
            else
                html->WriteNodLink(child, m_editor ? 0 : TRessPage::Identity, 0, child->GetIcon(), "WMain", "", "");
            html->Tag("</td>");
            break;
        case kKeyCopy:
            html->Tag("<td>");
            if (!child->IsBuiltIn())
                RessWriteRowActionButton(*html, *page, *child, TRessPage::Duplicate, kImageDuplicate,
                    HTMLIntlText(THTMLTextNo::Duplicate), "");
            html->Tag("</td>");
            break;
        case kKeyLegend:
            html->Tag("<td>");
            html->WriteNodLink(child, 0, 0, 0, "WMain", child->GetCaption(), "");
            html->Tag("</td>");
            break;
        case kKeyStatus:
            html->Tag("<td>");
            if (ress != nullptr) {
                // A fault's picture takes the place of the status picture, while the text beside
                // it still comes from the status.
                const std::int32_t image = ress->Fault() ? kImageFault : ress->GetStatusImage();
                if (image != 0) html->WriteLibImage(image);
                if (ress->GetStatusImage() != 0) html->Text(" " + HTMLIntlText(ress->GetStatusCaption()));
            } else {
                // A folder has no status, so its icon and kind fill the cell.
                html->WriteLibImage(child->GetIcon());
                html->Text(" " + HTMLIntlText(child->GetCaptionId()));
            }
            html->Tag("</td>");
            break;
        case kKeyDelete:
            html->Tag("<td>");
            if (!child->IsBuiltIn())
                RessWriteRowActionButton(*html, *page, *child, TRessPage::Delete, kImageDelete,
                    HTMLIntlText(THTMLTextNo::Delete), "Delete \"" + child->GetCaption() + "\"?");
            html->Tag("</td>");
            break;
        default:
            // The value and the kind need no markup and come from CellText.
            html->WriteTextCell(CellText(child, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}

// The nearest process above the node decides with its property 1; the search ends there even if
// the answer is false. A node with no process above it is not numbered.
bool RessQorNetNumbering(const TNod& node)
{
    for (TNod* up = node.Parent(); up != nullptr; up = up->Parent())
        if (up->Class().Name() == "TNodProcess") return up->GetPropBool(1);
    return false;
}

void RessWriteRowActionButton(THTMLPage& html, TNod& page, TNod& child, std::int32_t subPage, std::int32_t image,
    std::string_view title, std::string_view confirm)
{
    // The address holds the page, the action as its sub-page and the child's path as ITEM. It is
    // written as a posting button and not as a link because the actions change the tree; callers
    // pass an empty confirm text where no question is wanted.
    HTMLItemPostButton(html, html.NodPageUrl(&page, subPage, UrlParam("ITEM", child.GetRootPath())), image, title,
        "WRessAction", confirm);
}
