/*
 * Serves the page on which a user picks the node that a link designates, and writes the button
 * that leads there. WriteHTMLPage gathers the query and the posted choice into a TRequest,
 * ApplyChoice writes the link or hands the path back to the caller, and a list is drawn only when
 * no choice was carried out. Between requests the state travels in the query string, so
 * WriteLinkButton, WriteHTMLPage and RedirectBack must agree on its parameter names. The free
 * functions decide which tab applies, which nodes are candidates and how their captions group.
 */
#include "system/Srv_FolderLink.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "system/Srv_Process.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kPickerLevel = 3;
constexpr std::uint16_t kRowsPerPage = 20;
constexpr std::size_t kGroupKeyMax = 31;
constexpr std::size_t kGroupNameMax = 127;
// Name shared by the buttons of WriteChoiceCell and the lookup in WriteHTMLPage; a choice is
// noticed only while both use it.
constexpr std::string_view kChoiceField = "LinkChoice";
// The class of the extension nodes (field-bus sites) below ":Net.KelBUS.Slave".
constexpr std::int32_t kExtensionClassCode = 564;
constexpr std::string_view kExtensionBase = ":Net.KelBUS.Slave";
constexpr std::int32_t kAttribLinkId = 2; // the "Link" child of group and equipment attributes
constexpr std::uint8_t kOutputTabBits = TLinkKind::AttributeDigital | TLinkKind::Analogic | TLinkKind::String;

// Library pictures of the picker.
constexpr std::int32_t kImageCollapsed = 4725;
constexpr std::int32_t kImageExpanded = 4796;
constexpr std::int32_t kImageClear = 27062;
constexpr std::int32_t kImagePicker = 24591;

// Texts.
constexpr std::int32_t kTextFunction = 97005;
constexpr std::int32_t kTextExtension = 97057;
constexpr std::int32_t kTextAttribute = 97113;
constexpr std::int32_t kTextDigital = 97161;
constexpr std::int32_t kTextAnalogic = 97209;
constexpr std::int32_t kTextString = 97265;
constexpr std::int32_t kTextCurrentLink = 97313;
constexpr std::int32_t kTextOutputLink = 97401;
constexpr std::int32_t kTextOutputs = 97489;
constexpr std::int32_t kTextCommandedBy = 97617;
constexpr std::int32_t kTextRefused = 97705;
constexpr std::int32_t kTextLegendTitle = 48969;
constexpr std::int32_t kTextStatusTitle = 48841;
constexpr std::int32_t kTextLevelTooLow = 70257;

// The parameters of the picker, which never travel on to the page it goes back to (a page could have a
// child named like one of them and take its value as a write).
constexpr std::string_view kPickerParams[]
    = { "BACK", "PROMPT", "LinkKind", "NodClass", "LINK", "SET", "LABEL", "VALUE", "EXP", "PAGE" };

bool IsAttrib(const TNod* node) { return node != nullptr && node->IsOfClass(TNodAttrib::StaticClass()); }

bool MayRead(const TNod* node, std::uint8_t level)
{
    return node != nullptr && node->HasAttrib(kAttrReadable) && level >= node->ReadLevel();
}

// The node a link node designates: an alias's own target (its value may be relative to the alias), else
// the node its value text names from `from`.
TNod* LinkNodeTarget(TNod& linkNode, TNod& from)
{
    if (auto* alias = linkNode.As<TNodAlias>()) return alias->GetTarget();
    const std::string value = linkNode.GetValueText();
    // An empty text means that nothing is linked, so it gives null without a path search.
    return value.empty() ? nullptr : from.FindPath(value);
}

// Without a dot, find gives npos and substr keeps the whole caption: "Boiler.Pump" gives "Boiler",
// and "Boiler" gives "Boiler".
std::string FirstField(std::string_view caption) { return std::string(caption.substr(0, caption.find('.'))); }

std::string CaptionAlt(const TNod& node)
{
    const std::int32_t captionId = node.GetCaptionId();
    return captionId != 0 ? IntlText(captionId) : std::string();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Kinds, sub-pages and grouping

std::int32_t LinkPageMode(const TNod* node)
{
    if (node == nullptr) return TLinkPage::None;
    // Tested before the class kind, so an attribute or a direct child of one belongs to the
    // Attribute page even when its own value is digital, analogic or a string.
    if (IsAttrib(node) || IsAttrib(node->Parent())) return TLinkPage::Attribute;
    const std::uint8_t kind = node->Class().Info().kind;
    if (kind == 1) return TLinkPage::Digital;
    if (kind >= 2 && kind <= 6) return TLinkPage::Analogic;
    if (kind == 7) return TLinkPage::String;
    return TLinkPage::None;
}

std::int32_t LinkPickerSubPage(std::int32_t asked, std::uint8_t linkKind, std::int32_t targetMode)
{
    std::int32_t page = asked;
    if (page != TLinkPage::Outputs) {
        if (page == TLinkPage::None || linkKind == 0) page = targetMode;
        // A caller that offers the Function tab always starts on it.
        if ((linkKind & TLinkKind::Function) != 0) page = TLinkPage::None;
    }
    // The asked page comes from the request and may be any number; one outside the known range
    // counts as none asked and gets the default below.
    if (page < TLinkPage::None || page > TLinkPage::Outputs) page = TLinkPage::None;
    if (page != TLinkPage::None) return page;
    if ((linkKind & TLinkKind::Function) != 0) return TLinkPage::Function;
    if ((linkKind & TLinkKind::Extension) != 0) return TLinkPage::Extension;
    // The AttributeDigital bit offers two tabs, Attribute and Digital; as a default it opens
    // Digital. The tests run in a fixed order, so a mask of Analogic and String opens Analogic.
    if ((linkKind & TLinkKind::AttributeDigital) != 0) return TLinkPage::Digital;
    if ((linkKind & TLinkKind::Analogic) != 0) return TLinkPage::Analogic;
    if ((linkKind & TLinkKind::String) != 0) return TLinkPage::String;
    return TLinkPage::None;
}

std::string LinkGroupName(std::string_view caption, std::size_t width)
{
    std::string name = FirstField(caption);
    if (name.size() > width) name.resize(width);
    return name;
}

std::vector<TLinkGroupRow> GroupLinkCaptions(std::span<const std::string> captions, std::string_view expanded)
{
    // Only neighbours group. With "Boiler.Temp", "Boiler.Pump", "Door", row 0 sets the key
    // "Boiler", row 1 matches and turns row 0 into a Head and itself into a Member, and "Door"
    // starts a new key. A later "Boiler.Fan" would not rejoin the first group, because the key has
    // moved on.
    std::vector<TLinkGroupRow> rows(captions.size());
    std::size_t head = captions.size(); // the last plain row, none yet
    std::string key;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const std::string_view caption = captions[i];
        const bool twoFields = caption.find('.') != std::string_view::npos;
        // A member needs a dot in its caption, a head does not: "Boiler" followed by "Boiler.Pump"
        // forms a group, while two plain "Boiler" captions stay separate rows.
        if (head < captions.size() && twoFields && StrSameText(FirstField(caption), key)) {
            rows[i].state = TLinkRowState::Member;
            rows[head].state = TLinkRowState::Head;
            continue;
        }
        head = i;
        key = LinkGroupName(caption, kGroupKeyMax);
    }
    // A second pass is needed because a row becomes a Head only when a later row matches it. An
    // empty `expanded` leaves the groups closed, with their members hidden.
    for (std::size_t i = 0; i < captions.size(); ++i) {
        TLinkGroupRow& row = rows[i];
        const bool open = !expanded.empty() && StrSameText(LinkGroupName(captions[i], kGroupNameMax), expanded);
        if (row.state == TLinkRowState::Head) row.expanded = open;
        if (row.state == TLinkRowState::Member)
            row.shown = !expanded.empty() && StrSameText(FirstField(captions[i]), expanded);
    }
    return rows;
}

std::vector<TNod*> LinkKindCandidates(TNod& root, std::int32_t subPage, std::int32_t setId, std::uint8_t userLevel)
{
    std::vector<TNod*> found;
    found.reserve(256);
    // The walk begins on the root itself, whereas LinkClassCandidates begins after its base and so
    // does not offer the base.
    for (TNod* node = &root; node != nullptr; node = TNod::NextInTree(node, &root, false)) {
        if (!node->HasAttrib(kAttrEnabled)) continue;
        // The candidate is the child with this ID, not the walked node: the enabled test applies
        // to the walked node, the read level and the value kind to the child. A missing child is
        // turned away by MayRead.
        TNod* candidate = node->ChildById(setId);
        if (!MayRead(candidate, userLevel) || LinkPageMode(candidate) != subPage) continue;
        found.push_back(candidate);
    }
    return found;
}

std::vector<TNod*> LinkClassCandidates(TNod& base, const TNodClass& cls, std::int32_t setId, std::uint8_t userLevel)
{
    std::vector<TNod*> found;
    for (TNod* node = TNod::NextInTree(&base, &base, false); node != nullptr;
         node = TNod::NextInTree(node, &base, false)) {
        if (!node->IsOfClass(cls)) continue;
        TNod* candidate = node->ChildById(setId);
        // Only the read level is asked here, not kAttrReadable as in MayRead; the class pages that
        // list these nodes have no value column.
        if (candidate != nullptr && userLevel >= candidate->ReadLevel()) found.push_back(candidate);
    }
    return found;
}

// ---------------------------------------------------------------------------------------------------
// The picker's page

struct TNodFolderLink::TRequest {
    std::uint8_t level = 0;
    TNod* linkNode = nullptr; // the link whose value is chosen; nil when the caller names a field
    std::string label; // the caller's field without link node
    TNod* target = nullptr; // the current target, when the user may read it
    std::int32_t setId = 0;
    // First caption field of the group shown open; empty when the groups are closed.
    std::string expanded;
    std::string prompt;
    // TLinkKind bits of the tabs offered. With 0 no tab is drawn and the current target's kind
    // settles the page, unless the outputs were asked for.
    std::uint8_t linkKind = 0;
    std::int32_t classCode = 0;
    std::int32_t subPage = 0;
    bool refused = false; // a choice came that the user may not make
};

namespace {

// Sends the browser back: to the "BACK" page, else to the fallback. Another page gets none of the
// picker's own parameters, only `extraQuery`; the picker itself keeps them (its list, its link and its
// tabs), but for the page and the open group.
void RedirectBack(
    THTMLBuffer& html, TNodFolderLink& picker, TNod* fallback, std::int32_t fallbackMode, std::string_view extraQuery)
{
    TNod* back = html.BackLink().empty() ? nullptr : html.BackNod();
    // The back page decides when it resolves to a node; the fallback counts only when there is no
    // back link or its node is not found.
    const bool toPicker = back != nullptr ? back == &picker : fallback == &picker;
    // Going back to the picker drops PAGE, EXP, LABEL and VALUE and keeps PROMPT, LinkKind,
    // NodClass, LINK and SET; any other page loses these as well. BACK is left in place in both
    // cases.
    for (std::string_view name : kPickerParams)
        if (name != "BACK" && (!toPicker || name == "PAGE" || name == "EXP" || name == "LABEL" || name == "VALUE"))
            html.RemoveQueryParam(name);
    html.WriteRedirectBackPage(fallback, fallbackMode, extraQuery);
}

std::string TabCaption(std::int32_t subPage)
{
    switch (subPage) {
    case TLinkPage::Function:
        return IntlText(kTextFunction);
    case TLinkPage::Extension:
        return IntlText(kTextExtension);
    case TLinkPage::Attribute:
        return IntlText(kTextAttribute);
    case TLinkPage::Digital:
        return IntlText(kTextDigital);
    case TLinkPage::Analogic:
        return IntlText(kTextAnalogic);
    case TLinkPage::String:
        return IntlText(kTextString);
    default:
        return {};
    }
}

} // namespace

DORVAN_NOD_CLASS_DEF(TNodFolderLink, TNodFolder, TNodFolder::StaticClass().Info())

void TNodFolderLink::WriteHTMLPage(THTMLPage& html)
{
    TRequest request;
    request.level = html.UserLevel();
    // Tested before the form is processed, so a post from a user below this level changes nothing.
    if (request.level < kPickerLevel) {
        html.Clear();
        const std::string text = IntlText(kTextLevelTooLow);
        html.FormBeginPlain(text, nullptr, 0, 0);
        html.WriteStyledText(text, true, false);
        return;
    }

    // The choice counts only as a field of a POST of the page's own form.
    std::string choice;
    // An empty choice is valid and means that the link is to be emptied, so `chosen` records that
    // the field came at all, apart from its text.
    const bool chosen = html.IsPostRequest() && html.FindPostedField(kChoiceField, choice, kNodPathMax);
    const int code = html.ProcessPostedForm();
    if (code == ButtonCodeOf(THTMLButton::Back)) {
        RedirectBack(html, *this, this, html.PageMode(), {});
        return;
    }

    std::string text;
    request.setId = std::max(0, html.GetQueryParamInt("SET"));
    TNod* linkNode = html.QueryParamNod("LINK");
    // LABEL and VALUE are read only when LINK names no node. A link node above the user's level is
    // not taken into the request, and its target stays unknown.
    if (linkNode != nullptr && request.level >= linkNode->ReadLevel()) {
        request.linkNode = linkNode;
        TNod* target = LinkNodeTarget(*linkNode, *this);
        if (target != nullptr && request.setId != 0) target = target->Parent();
        request.target = target;
    } else if (linkNode == nullptr) {
        (void)html.FindQueryParam("LABEL", request.label);
        if (html.FindQueryParam("VALUE", text) && !text.empty()) request.target = FindPath(text);
    }
    // WriteCurrentLink prints the target's caption, so a target above the user's level is dropped
    // here and the page shows no current link.
    if (request.target != nullptr && request.level < request.target->ReadLevel()) request.target = nullptr;
    (void)html.FindQueryParam("EXP", request.expanded);
    (void)html.FindQueryParam("PROMPT", request.prompt);
    // Clamped before narrowing to eight bits: 300 becomes 255 instead of wrapping to 44, and -1
    // becomes 0.
    request.linkKind = static_cast<std::uint8_t>(std::clamp(html.GetQueryParamInt("LinkKind"), 0, 255));
    request.classCode = html.GetQueryParamInt("NodClass");

    // True means that the redirect is already written and nothing may follow it. After a refusal
    // the list is drawn again, with the refusal text above it.
    if (chosen && ApplyChoice(html, request, choice)) return;

    request.subPage = LinkPickerSubPage(html.PageMode(), request.linkKind, LinkPageMode(request.target));
    if (request.subPage == TLinkPage::None) {
        // Nothing to list: back to the caller, or to the process (never to the picker again).
        if (html.BackNod() == this) html.SetBackLink({});
        RedirectBack(html, *this, Parent(), 0, {});
        return;
    }
    html.SetPageMode(request.subPage);
    html.Clear();
    if (request.subPage == TLinkPage::Outputs)
        WriteOutputsPage(html, request);
    else
        WriteKindPage(html, request);
    // The pager bar has to follow the page writers, since they are what gives the pager its row
    // count.
    html.Tag("&nbsp;&nbsp;");
    html.WritePagerBar();
}

bool TNodFolderLink::ApplyChoice(THTMLBuffer& html, TRequest& request, std::string_view choice)
{
    TNod* chosen = choice.empty() ? nullptr : FindPath(choice);
    // An empty choice passes with a null node and clears the link. A path that leads nowhere, or
    // to a node above the user's level, is refused before anything is written.
    if (!choice.empty() && (chosen == nullptr || request.level < chosen->ReadLevel())) {
        request.refused = true;
        return false;
    }
    const std::string path = chosen != nullptr ? chosen->GetRootPath() : std::string();
    // No node is written in this case: the path returns in the query as VALUE beside the caller's
    // LABEL, and an empty VALUE stands for no link.
    if (request.linkNode == nullptr) {
        // The caller reads the field itself.
        RedirectBack(html, *this, this, html.PageMode(), UrlParam("LABEL", request.label) + UrlParam("VALUE", path));
        return true;
    }
    // An alias is never pointed into a chain that leads back to it: its chain would never end.
    if (!html.MayWrite(*request.linkNode)
        || (chosen != nullptr && request.linkNode->As<TNodAlias>() != nullptr
            && AliasChainReaches(chosen, request.linkNode))) {
        request.refused = true;
        return false;
    }
    (void)request.linkNode->SetValueText(path);
    RedirectBack(html, *this, this, html.PageMode(), {});
    return true;
}

void TNodFolderLink::WriteKindPage(THTMLBuffer& html, TRequest& request)
{
    // Function and Extension pages search by class below a base node and are not grouped; the
    // other pages search the whole tree by value kind and group by caption.
    const bool classPage = request.subPage == TLinkPage::Function || request.subPage == TLinkPage::Extension;
    std::vector<TNod*> candidates;
    if (classPage) {
        TNod* base = nullptr;
        std::int32_t code = request.classCode;
        if (request.subPage == TLinkPage::Extension) {
            // When the tree has no such node the base stays null and the page shows an empty list.
            base = FindPath(kExtensionBase);
            code = kExtensionClassCode;
        } else {
            base = Parent();
        }
        const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
        const TNodClass* cls = registry != nullptr && code != 0 ? &registry->NodClassFromCode(code) : nullptr;
        // An unknown code gives the plain node class, which every node is of: no rows rather than all.
        if (base != nullptr && cls != nullptr && cls != &TNod::StaticClass())
            candidates = LinkClassCandidates(*base, *cls, request.setId, request.level);
    } else if (Root() != nullptr) {
        candidates = LinkKindCandidates(*Root(), request.subPage, request.setId, request.level);
    }
    std::vector<std::string> captions;
    captions.reserve(candidates.size());
    for (TNod* node : candidates) captions.push_back(node->GetCaption());
    std::vector<TLinkGroupRow> rows
        = classPage ? std::vector<TLinkGroupRow>(candidates.size()) : GroupLinkCaptions(captions, request.expanded);
    // Only shown rows are counted, so the members of closed groups take no room on a page. The
    // count is capped because the pager takes 16 bits: 70000 would otherwise arrive as 4464.
    const auto shownCount = std::count_if(rows.begin(), rows.end(), [](const TLinkGroupRow& row) { return row.shown; });
    html.PagerSetup(static_cast<std::uint16_t>(std::min<std::ptrdiff_t>(shownCount, 65535)), kRowsPerPage);

    html.FormBeginHeader(
        request.prompt, GetIcon(), HeaderButtons({ THTMLButton::Refresh, THTMLButton::Back }), request.subPage, this);
    if (request.refused) html.WriteStyledTextIntl(kTextRefused, true, false);

    // The tabs show the first page of their list.
    const std::string page = std::to_string(html.Pager().CurrentPage());
    html.RemoveQueryParam("PAGE");
    html.TabStripBegin();
    // One bit may draw two tabs: AttributeDigital stands in the list twice, for Attribute and for
    // Digital. The list has no entry for the outputs page, which is reached by its own page
    // number.
    const struct {
        std::uint8_t bit;
        std::int32_t subPage;
    } tabs[] = { { TLinkKind::Function, TLinkPage::Function }, { TLinkKind::Extension, TLinkPage::Extension },
        { TLinkKind::AttributeDigital, TLinkPage::Attribute }, { TLinkKind::AttributeDigital, TLinkPage::Digital },
        { TLinkKind::Analogic, TLinkPage::Analogic }, { TLinkKind::String, TLinkPage::String } };
    for (const auto& tab : tabs)
        if ((request.linkKind & tab.bit) != 0)
            html.WriteNodTab(TabCaption(tab.subPage), this, 0, html.Query(), tab.subPage);
    html.TabStripEnd();
    // Put back for the links written after the tabs: the group rows copy the whole query, so
    // opening or closing a group stays on the current page.
    html.SetQueryParam("PAGE", page);

    const bool valueColumn = !classPage;
    // The columns must match the cells WriteRow writes: two tool cells and the caption, plus the
    // value on pages that are not class pages.
    std::vector<THTMLBuffer::TColumn> columns = { { -1, 1, 0 }, { -1, 1, 0 }, { 300, 1, kTextLegendTitle } };
    if (valueColumn) columns.push_back({ 100, 1, kTextStatusTitle });
    html.ListTableBegin(columns, 20, 19, 1);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // PagerRowVisible gets no row number, so it is asked once for each shown row, in order.
        // Testing `shown` first keeps hidden members out of its count, in line with the total
        // given to PagerSetup.
        if (!rows[i].shown || !html.PagerRowVisible()) continue;
        WriteRow(html, request, *candidates[i], rows[i].state, rows[i].expanded);
    }
    html.TableEnd();
    WriteCurrentLink(html, request);
}

void TNodFolderLink::WriteRow(
    THTMLBuffer& html, const TRequest& request, TNod& node, TLinkRowState state, bool expanded)
{
    // Must give the same answer as valueColumn in WriteKindPage, or cells and columns no longer
    // match; it relies on the page numbers from Attribute to String standing together.
    const bool valueColumn = request.subPage >= TLinkPage::Attribute && request.subPage <= TLinkPage::String;
    const std::string caption = node.GetCaption();
    html.RowBegin(state == TLinkRowState::Head ? 18 : 16, 0);
    if (state == TLinkRowState::Head) {
        const std::string group = LinkGroupName(caption, kGroupNameMax);
        const std::string saved = html.Query();
        // EXP is changed only long enough to copy the query for this link, then the saved query
        // returns, so the other rows' links are not affected. An open group gets an empty EXP, so
        // its link closes it.
        html.SetQueryParam("EXP", expanded ? std::string() : group);
        const std::string query = html.Query();
        html.SetQuery(saved);
        html.WriteToolCellImageLink(this, request.subPage, group, expanded ? kImageExpanded : kImageCollapsed, query);
        html.WriteEmptyCell();
        html.WriteTextCell(group);
        if (valueColumn) html.WriteEmptyCell();
        html.Tag("</tr>");
        // The head stands for its group and is also a candidate itself. Closed, it writes the
        // group row alone; open, it adds its own choice row, so one pager row then gives two table
        // rows.
        if (!expanded) return;
        html.RowBegin(16, 0);
    }
    WriteChoiceCell(html, request, &node, node.GetIcon());
    if (&node == request.target)
        WriteChoiceCell(html, request, nullptr, kImageClear);
    else
        html.WriteEmptyCell();
    html.Tag("<td>");
    if (state != TLinkRowState::Plain) html.Tag("&nbsp;&nbsp;&nbsp;");
    html.Text(caption);
    html.Tag("</td>");
    if (valueColumn) html.WriteTextCell(node.GetValueText());
    html.Tag("</tr>");
}

// A tool cell holding a button of the page's form that posts the choice of a node (nil: the link emptied).
void TNodFolderLink::WriteChoiceCell(THTMLBuffer& html, const TRequest& /*request*/, TNod* node, std::int32_t image)
{
    html.Tag("<td style=\"background-color:#D0D0D0;\">");
    html.Tag("<button type=\"submit\" style=\"border:0;padding:0;background:none;cursor:pointer\"");
    // The form holds many buttons of this name, and the browser sends the value of the pressed one
    // only; that value is the root path of the choice, or empty to clear the link.
    html.Attr("name", kChoiceField);
    html.Attr("value", node != nullptr ? node->GetRootPath() : std::string());
    html.Attr("title", node != nullptr ? node->GetCaption() : std::string());
    html.Tag(">");
    html.WriteLibImageAlt(image, node != nullptr ? CaptionAlt(*node) : std::string());
    html.Tag("</button></td>");
}

void TNodFolderLink::WriteCurrentLink(THTMLBuffer& html, const TRequest& request)
{
    // Written below the list whichever rows are on the page, so the link can be seen and cleared
    // even when the target's own row is on another page or in a closed group.
    if (request.target == nullptr) return;
    html.CloseInnerTables();
    html.Tag("<table border=0 cellspacing=0 cellpadding=0><tr>");
    WriteChoiceCell(html, request, nullptr, kImageClear);
    html.Tag("<td><b>&nbsp;").Text(IntlText(kTextCurrentLink)).Tag(":</b> <i>");
    html.Text(request.target->GetCaption());
    html.Tag("</i></td></tr></table>");
}

void TNodFolderLink::WriteOutputsPage(THTMLBuffer& html, TRequest& request)
{
    // Gathered in full before any output, because the pager needs the total before the first row
    // is written.
    std::vector<TNod*> outputs;
    if (Root() != nullptr)
        for (TNod* node = Root(); node != nullptr; node = TNod::NextInTree(node, Root(), false))
            if (IsAttrib(node) && node->ChildById(kAttribLinkId) != nullptr && request.level >= node->ReadLevel())
                outputs.push_back(node);
    html.PagerSetup(static_cast<std::uint16_t>(std::min<std::size_t>(outputs.size(), 65535)), kRowsPerPage);
    html.FormBeginHeader(IntlText(kTextOutputs), GetIcon(), HeaderButtons({ THTMLButton::Refresh, THTMLButton::Back }),
        TLinkPage::Outputs, this);
    if (request.refused) html.WriteStyledTextIntl(kTextRefused, true, false);
    const THTMLBuffer::TColumn columns[]
        = { { -1, 1, 0 }, { 200, 1, kTextLegendTitle }, { 100, 1, kTextStatusTitle }, { 200, 1, kTextCommandedBy } };
    html.ListTableBegin(columns, 20, 19, 1);
    for (TNod* node : outputs) {
        if (!html.PagerRowVisible()) continue;
        html.RowBegin(16, 0);
        html.Tag("<td>");
        html.WriteLibImageAlt(node->GetIcon(), CaptionAlt(*node));
        html.Tag("</td>");
        html.WriteTextCell(node->GetCaption());
        html.WriteTextCell(node->GetValueText());
        html.Tag("<td>");
        // Outputs is passed as the page to come back to, so a choice made for an attribute returns
        // to this list. The tabs leave out Function and Extension.
        WriteLinkButton(
            html, IntlText(kTextOutputLink), node->ChildById(kAttribLinkId), TLinkPage::Outputs, 0, 0, kOutputTabBits);
        html.Tag("</td></tr>");
    }
    html.TableEnd();
}

void TNodFolderLink::WriteLinkButton(THTMLBuffer& html, std::string_view label, TNod* linkNode,
    std::int32_t callingSubPage, std::int32_t setId, std::int32_t classCode, std::uint8_t tabBits)
{
    TNodProcess* process = ProcessNode();
    TNodFolderLink* picker = process != nullptr ? process->LinkPicker() : nullptr;
    // Without a process node, a picker or a link node, nothing at all is written, so callers may
    // pass the result of ChildById unchecked.
    if (picker == nullptr || linkNode == nullptr) return;
    std::string text;
    const std::string value = linkNode->GetValueText();
    // An alias shows the end of its chain (nil for a loop); any other link node the node its text names.
    TNod* target = LinkNodeTarget(*linkNode, *linkNode);
    if (linkNode->As<TNodAlias>() != nullptr) {
        target = AliasFinalTarget(linkNode);
        // With a set ID the link designates a child of the node of interest, so the caption shown
        // is the parent's.
        if (target != nullptr && setId != 0) target = target->Parent();
    }
    // The text reads like "Pump (path)", with the link's own value in brackets. Without a target,
    // or with one above the user's level, only the picture is left to click.
    if (target != nullptr && html.UserLevel() >= target->ReadLevel()) text = target->GetCaption() + " (" + value + ")";
    std::string url = WebNodUrl(picker, 0) + "?";
    if (TNod* page = html.PageNod()) url += UrlParamBack(page, callingSubPage);
    url += UrlParam("PROMPT", label);
    // A mask of 0 stands for every tab here, so the picker does not receive 0 from this button.
    url += UrlParamInt("LinkKind", tabBits != 0 ? tabBits : TLinkKind::All);
    url += UrlParamInt("NodClass", classCode);
    url += UrlParamInt("SET", setId);
    // The root path lets the picker find the link node wherever the button was written. As LINK is
    // given, LABEL and VALUE are not needed.
    url += UrlParam("LINK", linkNode->GetRootPath());
    html.Tag("<span style=\"font-style:italic\">");
    html.LinkBegin(url, "", TLinkUnderline::No, label);
    html.WriteLibImageAlt(kImagePicker, label);
    html.Text(text);
    html.LinkEnd();
    html.Tag("</span>");
}
