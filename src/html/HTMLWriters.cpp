#include "html/HTMLWriters.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

namespace {

std::string Dec(std::int64_t value) { return std::to_string(value); }

void Raw(THTMLBuffer& html, std::string_view markup) { THTMLWriter::Raw(html, markup); }

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Attributes

void HTMLAttr(THTMLPage& html, std::string_view name, std::string_view value) { THTMLWriter::Attr(html, name, value); }

void HTMLStyleAttr(THTMLPage& html, std::string_view css) { THTMLWriter::StyleAttr(html, css); }

void HTMLIdAttr(THTMLPage& html, std::string_view id) { THTMLWriter::AttrIf(html, "id", id); }

void HTMLNameAttr(THTMLPage& html, std::string_view name) { THTMLWriter::AttrIf(html, "name", name); }

void HTMLValueAttr(THTMLPage& html, std::string_view value) { THTMLWriter::AttrIf(html, "value", value); }

void HTMLIdNameAttr(THTMLPage& html, std::string_view text)
{
    HTMLIdAttr(html, text);
    HTMLNameAttr(html, text);
}

void HTMLCheckedAttr(THTMLPage& html, bool checked)
{
    if (checked) html.Tag(" checked");
}

void HTMLSizeAttr(THTMLPage& html, std::int32_t n) { THTMLWriter::SizeAttr(html, n); }

void HTMLSrcAttr(THTMLPage& html, std::string_view url) { THTMLWriter::Attr(html, "src", HTMLSessionFormUrl(url)); }

void HTMLSrcAttrNod(THTMLPage& html, const TNod* node, std::int32_t pageMode)
{
    HTMLSrcAttr(html, WebNodUrl(node, pageMode));
}

void HTMLTagClose(THTMLPage& html) { html.Tag(">"); }

// ---------------------------------------------------------------------------------------------------
// Text and layout

void HTMLTextIntl(THTMLPage& html, std::int32_t textNumber) { html.Text(HTMLIntlText(textNumber)); }

void HTMLBr(THTMLPage& html) { html.Tag("<br>"); }
void HTMLHr(THTMLPage& html) { html.Tag("<hr>"); }
void HTMLNbsp(THTMLPage& html) { html.Tag("&nbsp;"); }
void HTMLBoldBegin(THTMLPage& html) { html.Tag("<b>"); }
void HTMLBoldEnd(THTMLPage& html) { html.Tag("</b>"); }
void HTMLItalicBegin(THTMLPage& html) { html.Tag("<i>"); }
void HTMLItalicEnd(THTMLPage& html) { html.Tag("</i>"); }

void HTMLFontBegin(THTMLPage& html, std::string_view face, std::int32_t size, std::uint8_t paletteIndex)
{
    html.Tag("<Font");
    THTMLWriter::AttrIf(html, "face", face);
    THTMLWriter::SizeAttr(html, size);
    if (paletteIndex != 0) THTMLWriter::Attr(html, "color", html.SkinColorText(paletteIndex));
    html.Tag(">");
}

void HTMLFontEnd(THTMLPage& html) { html.Tag("</Font>"); }

void HTMLImageIf(THTMLPage& html, std::int32_t image)
{
    if (image != 0) html.WriteLibImage(image);
}

void HTMLImageAltIf(THTMLPage& html, std::int32_t image, std::int32_t textNumber)
{
    if (image != 0) html.WriteLibImageAltIntl(image, textNumber);
}

// ---------------------------------------------------------------------------------------------------
// Table fragments

void HTMLRowBegin(THTMLPage& html) { html.Tag("<tr>"); }
void HTMLRowEnd(THTMLPage& html) { html.Tag("</tr>"); }
void HTMLCellBegin(THTMLPage& html) { html.Tag("<td>"); }
void HTMLCellEnd(THTMLPage& html) { html.Tag("</td>"); }
void HTMLCellNext(THTMLPage& html) { html.Tag("</td><td>"); }
void HTMLCellEmpty(THTMLPage& html) { html.Tag("<td></td>"); }
void HTMLCellBeginLeft(THTMLPage& html) { html.Tag("<td align=left>"); }

void HTMLCellTopSpan(THTMLPage& html, std::string_view n)
{
    html.Tag("<td valign=top colspan=").Int(StrToIntS(n)).Tag(">");
}

void HTMLCellFramed(THTMLPage& html, std::string_view colourDigits, std::int32_t width)
{
    html.Tag("<td align=center style=\"background-color:#FFFFFF;border-width:1px;border-style:solid;"
             "border-color:#");
    std::string digits(colourDigits.substr(0, 6));
    for (char& c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) c = '0';
    Raw(html, digits);
    html.Tag(";width:").Int(width < 0 ? -static_cast<std::int64_t>(width) : width).Tag(";height:72px\">");
}

void HTMLLabelRowBeginIntl(THTMLPage& html, std::int32_t textNumber)
{
    if (html.RightLabels())
        html.Tag("<tr><td align=Right>");
    else
        html.Tag("<tr><td align=left>");
    html.WriteStyledText(HTMLIntlText(textNumber), true, false);
    html.Tag("</td>");
}

void HTMLLabelRowEnd(THTMLPage& html) { HTMLRowEnd(html); }

void HTMLCellNoBr(THTMLPage& html, std::string_view text) { html.Tag("<td><nobr>").Text(text).Tag("</nobr></td>"); }

void HTMLCellNoBrIntl(THTMLPage& html, std::int32_t textNumber) { HTMLCellNoBr(html, HTMLIntlText(textNumber)); }

void HTMLCellImage(THTMLPage& html, std::int32_t image)
{
    HTMLCellBegin(html);
    HTMLImageIf(html, image);
    HTMLCellEnd(html);
}

void HTMLCellImageAlt(THTMLPage& html, std::int32_t image, std::int32_t textNumber)
{
    HTMLCellBegin(html);
    HTMLImageAltIf(html, image, textNumber);
    HTMLCellEnd(html);
}

// ---------------------------------------------------------------------------------------------------
// Form controls

void HTMLInputBegin(THTMLPage& html, int type) { THTMLWriter::InputBegin(html, type); }

void HTMLCellTextInput(THTMLPage& html, std::int32_t a, std::int32_t b, std::string_view value, std::int32_t size)
{
    html.Tag("<td>");
    THTMLWriter::TextInputBegin(html, "", HTMLCtrlName(a, b), value, size);
    html.Tag(">").Tag("</td>");
}

void HTMLCellCheckbox(THTMLPage& html, std::int32_t a, std::int32_t b, bool on)
{
    html.Tag("<td>");
    html.WriteCheckBox(HTMLCtrlName(a, b), "", true, on);
    html.Tag("</td>");
}

void HTMLCtrlSubmitIntl(THTMLPage& html, std::int32_t a, std::int32_t b, std::int32_t textNumber, std::int32_t width)
{
    html.WriteStyledInput(HTMLCtrlName(a, b), HTMLIntlText(textNumber), width, TInputKind::Submit);
}

void HTMLCtrlFocus(THTMLPage& html, std::int32_t a, std::int32_t b) { html.FocusElementOnLoad(HTMLCtrlName(a, b)); }

// ---------------------------------------------------------------------------------------------------
// Frames

void HTMLFrameTag(THTMLPage& html, TNod* node, std::string_view name, std::int32_t pageMode, bool scroll)
{
    html.Tag("<frame name=\"").Text(name);
    html.Tag("\" frameborder=\"0\" framespacing=\"0\" noresize marginheight=0 marginwidth=0 src=\"");
    Raw(html, HTMLSafeUrl(html.NodPageUrl(node, pageMode, "")));
    html.Tag("\" scrolling=");
    if (scroll)
        html.Tag("auto>");
    else
        html.Tag("no>");
}

void HTMLIFrameTag(THTMLPage& html, std::string_view id, std::string_view name, std::string_view url, bool scroll,
    bool transparent, std::int32_t border, std::int32_t width, std::int32_t height)
{
    html.Tag("\r<IFRAME marginwidth=\"0\" marginheight=\"0\"");
    THTMLWriter::AttrIf(html, "id", id);
    THTMLWriter::AttrIf(html, "name", name);
    if (!url.empty()) THTMLWriter::Attr(html, "src", HTMLSessionFormUrl(url));
    if (transparent) html.Tag(" allowtransparency=\"true\"");
    if (!scroll) html.Tag(" scrolling=\"no\"");
    html.Tag(" frameborder=\"").Int(border).Tag("\"");
    THTMLWriter::StyleAttr(html, HTMLWidthStyleText(width) + HTMLHeightStyleText(height));
    html.Tag(">").Tag("\r").Tag("</IFRAME>");
}

// ---------------------------------------------------------------------------------------------------
// Positioned widgets

std::string HTMLPosStyleText(std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height)
{
    std::string text = " style=\"position:absolute;left:" + Dec(x) + "px;top:" + Dec(y) + "px;";
    if (width != 0) text += HTMLWidthStyleText(width);
    if (height != 0) text += HTMLHeightStyleText(height);
    if (pointer) text += "cursor:pointer;";
    return text + "\"";
}

void HTMLPosStyleAttr(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height)
{
    Raw(html, HTMLPosStyleText(x, y, width, pointer, height));
}

void HTMLPosImage(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t width, std::string_view alt,
    std::int32_t image, std::int32_t height)
{
    html.Tag("<img src=\"");
    Raw(html, HTMLSafeUrl(WebLinkUrl(WebLibImageUrl(image))));
    html.Tag("\"");
    Raw(html, HTMLPosStyleText(x, y, width, false, height));
    THTMLWriter::AttrIf(html, "alt", alt);
    html.Tag(">");
}

void HTMLPosImageIntl(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t altNumber,
    std::int32_t image, std::int32_t height)
{
    HTMLPosImage(html, x, y, width, HTMLIntlText(altNumber), image, height);
}

namespace {
// The image of a positioned script button; `extra` is markup composed by the callers of this file.
void PosImageScript(THTMLBuffer& html, std::int32_t x, std::int32_t y, std::int32_t image, std::string_view extra,
    std::int32_t altNumber)
{
    html.Tag("<img src=\"");
    Raw(html, HTMLSafeUrl(WebLinkUrl(WebLibImageUrl(image))));
    html.Tag("\"");
    Raw(html, HTMLPosStyleText(x, y, 0, true, 0));
    if (altNumber != 0) THTMLWriter::Attr(html, "alt", HTMLIntlText(altNumber));
    html.Tag(" ");
    Raw(html, extra);
    html.Tag(">");
}
} // namespace

void HTMLPosText(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::string_view text, std::int32_t fontSize, bool italic)
{
    html.Tag("<nobr");
    Raw(html, HTMLPosStyleText(x, y, 0, false, 0));
    if (fontSize != 0) html.Tag(" style=\"font-size:").Int(fontSize).Tag("px;\"");
    if (italic) html.Tag(" style=\"font-style:italic;\"");
    html.Tag(">").Text(text).Tag("</nobr>");
}

void HTMLPosTextIntl(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t textNumber, std::int32_t fontSize, bool italic)
{
    HTMLPosText(html, x, y, HTMLIntlText(textNumber), fontSize, italic);
}

bool HTMLPosChildInput(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId, std::int32_t size)
{
    if (html.PageNod() == nullptr) return false;
    TNod* child = html.PageNod()->ChildById(childId);
    if (child == nullptr) return false;
    if (!html.EditMode() || !child->HasAttrib(kAttrWritable)) {
        HTMLPosText(html, x, y, child->GetValueText(), 0, true);
        return true;
    }
    THTMLWriter::TextInputBegin(html, HTMLWidgetId(childId), child->GetRootPath(), child->GetValueText(), size);
    Raw(html, HTMLPosStyleText(x, y, 0, false, 0));
    html.Tag(">");
    return true;
}

std::uint8_t HTMLPosChildSelectBegin(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId, bool submitOnChange, std::int32_t width)
{
    if (html.PageNod() == nullptr) return 255;
    TNod* child = html.PageNod()->ChildById(childId);
    if (child == nullptr) return 255;
    html.Tag("<select");
    THTMLWriter::AttrIf(html, "id", HTMLWidgetId(childId));
    THTMLWriter::AttrIf(html, "name", child->GetRootPath());
    html.Tag(" size=\"1\"");
    Raw(html, HTMLPosStyleText(x, y, 0, false, 0));
    if (submitOnChange) html.Tag(" onChange=\"this.form.submit()\"");
    THTMLWriter::StyleAttr(html, HTMLWidthStyleText(width));
    html.Tag(">");
    return static_cast<std::uint8_t>(child->GetSmall());
}

void HTMLPosFnctAffButton(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId,
    std::uint8_t verticalAlign, bool flag, std::int32_t firstChildId, std::int32_t secondChildId)
{
    html.UseScriptLibs(THTMLLib::LinearCoef);
    TNod* child = html.PageNod() != nullptr ? html.PageNod()->ChildById(childId) : nullptr;
    const std::string id = HTMLWidgetId(childId);
    if (child != nullptr) {
        html.Tag("<input type=hidden id=");
        Raw(html, id);
        html.Tag(" name=\"").Text(child->GetRootPath()).Tag("\" value=\"");
        Raw(html, HTMLAttrValueText(child->GetValueText()));
        html.Tag("\">");
    }
    static constexpr const char* kAlign[] = { "top", "middle", "bottom" };
    std::string extra = "onclick=\"WFnctAff(this,'" + id + "','" + HTMLWidgetId(firstChildId) + "','"
        + HTMLWidgetId(secondChildId) + "','" + WebLibUrl(TStoreItem::PickerCalculate, TWebLibKind::Gif) + "','"
        + WebLibUrl(TStoreItem::ButtonValidate, TWebLibKind::Gif) + "'," + (flag ? "1" : "0") + ",'"
        + HTMLAttrScriptEscape(JSStrEscape(HTMLIntlText(THTMLTextNo::CoefficientsCalc))) + "','"
        + kAlign[verticalAlign < 3 ? verticalAlign : 2] + "');\"";
    PosImageScript(html, x, y, TStoreItem::Picker, Cut(std::move(extra)), THTMLTextNo::CoefficientsHelp);
}

// ---------------------------------------------------------------------------------------------------
// Drag and drop, folder lists

void HTMLDropTargetRow(THTMLPage& html, std::int32_t a, std::int32_t b, TNod* node, std::int32_t textNumber)
{
    if (node == nullptr) return;
    html.Tag("<td>");
    html.WriteLibImageBegin(TStoreItem::Spacer);
    Raw(html, HTMLCtrlIdNameText(a, b));
    Raw(html, HTMLDragAttrText());
    THTMLWriter::AttrIf(html, "value", node->GetRootPath());
    html.Tag(">").Tag("</td>").Tag("<TD align=\"left\" colspan=100>").Text(HTMLIntlText(textNumber)).Tag("</td>");
}

std::string HTMLDropSubmitAttrText(
    const THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key)
{
    const std::string url = html.NodPageUrl(folder, pageMode, std::string(query) + std::string(key) + "=");
    return " class=\"WDDDropSubmit\" ondragover=\"WDD2()\" ondrop=\"WDD3('" + HTMLSafeUrl(url) + "');\"";
}

void HTMLDropSubmitAttr(
    THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key)
{
    Raw(html, HTMLDropSubmitAttrText(html, folder, pageMode, query, key));
}

void HTMLDropSubmitSpan(
    THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key)
{
    html.Tag("<span style=\"z-index:2;position:absolute;width:100%;height:1000px;\"");
    const std::string id = html.NewElementId();
    THTMLWriter::AttrIf(html, "id", id);
    THTMLWriter::AttrIf(html, "name", id);
    Raw(html, HTMLDropSubmitAttrText(html, folder, pageMode, query, key));
    html.Tag("></span>");
}

void HTMLDropSubmitImage(THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query,
    std::int32_t altNumber, std::int32_t image, std::string_view key)
{
    html.WriteLibImageBegin(image);
    const std::string id = html.NewElementId();
    THTMLWriter::AttrIf(html, "id", id);
    THTMLWriter::AttrIf(html, "name", id);
    Raw(html, HTMLDropSubmitAttrText(html, folder, pageMode, query, key));
    if (altNumber != 0) THTMLWriter::Attr(html, "alt", HTMLIntlText(altNumber));
    html.Tag(">");
}

void HTMLMoveUpDownCell(THTMLPage& html, TNod* child, TNod* parent, std::int32_t upMode, std::int32_t downMode)
{
    if (child == nullptr || parent == nullptr) return;
    // A move changes the tree: each arrow posts the page's form to the parent's page in its move mode, naming the
    // child (a link would be a GET, which changes nothing).
    const std::string item = UrlParam("ITEM", child->GetPath());
    html.Tag("<td><NoBR>");
    HTMLItemPostButton(html, html.NodPageUrl(parent, upMode, item), TStoreItem::MoveUp, "Up", "", "");
    HTMLItemPostButton(html, html.NodPageUrl(parent, downMode, item), TStoreItem::MoveDown, "Down", "", "");
    html.Tag("</NoBR></td>");
}

void HTMLWriteMoveUpDownScript(THTMLPage& html) { html.Frame().AddMoveScript(); }

void HTMLItemButtonCell(
    THTMLPage& html, TNod* child, TNod* target, std::int32_t pageMode, std::int32_t textNumber, std::int32_t image)
{
    const std::string query = child != nullptr ? UrlParam("ITEM", child->GetPath()) : std::string();
    html.WriteToolCellNodLink(target, pageMode, textNumber, image, query);
}

void HTMLItemButtonCellNoAlt(THTMLPage& html, TNod* child, TNod* target, std::int32_t pageMode, std::int32_t image)
{
    HTMLItemButtonCell(html, child, target, pageMode, 0, image);
}

void HTMLItemPostButton(THTMLPage& html, std::string_view action, std::int32_t image, std::string_view title,
    std::string_view cssClass, std::string_view question)
{
    html.Tag("<input type=\"image\" name=\"WItem\"");
    html.Attr("src", WebLibGifUrl(image));
    html.Attr("alt", title);
    html.Attr("title", title);
    html.Attr("formaction", action);
    html.Attr("class", cssClass);
    if (!question.empty()) html.Attr("onclick", "return confirm(\"" + JSStrEscape(question) + "\");");
    html.Tag(">");
}

void HTMLFolderChildRow(THTMLPage& html, std::int32_t a, std::int32_t b, TNod* child, std::string_view caption,
    TNod* parent, std::int32_t linkMode, std::string_view targetFrame, bool linkToParent, std::int32_t upMode,
    std::int32_t downMode, std::int32_t editMode, std::int32_t duplicateMode)
{
    if (child == nullptr) return;
    if (parent != nullptr && (upMode != 0 || downMode != 0)) HTMLMoveUpDownCell(html, child, parent, upMode, downMode);
    html.Tag("<td style=\"background-color:#D0D0D0;\">");
    TNod* linkNod = linkToParent && parent != nullptr ? parent : child;
    std::string query = "ITEM=" + HTMLCtrlName(a, b) + "&";
    std::string size;
    if (html.FindQueryParam("SCD", size)) query += UrlParam("SCD", size);
    html.WriteNodImageLink(HTMLCtrlName(a, b), child->GetIcon(), child->GetRootPath(), targetFrame, query, linkMode,
        linkNod, child->GetCaptionId());
    html.Tag("</td>");
    if (HTMLUserLevelAtLeast(html, 3)) {
        if (editMode == 0)
            html.Tag("<td></td>");
        else if (editMode > 0)
            html.WriteToolCellNodLink(child, editMode, THTMLTextNo::Edit, TStoreItem::Edit, "");
        if (duplicateMode == 0 || (duplicateMode > 0 && child->IsBuiltIn()))
            html.Tag("<td></td>");
        else if (duplicateMode > 0)
            HTMLItemButtonCell(html, child, parent, duplicateMode, THTMLTextNo::Duplicate, TStoreItem::Duplicate);
    }
    html.Tag("<td>");
    if (parent != nullptr) {
        const int spaces = std::min(20, 3 * static_cast<int>(child->DepthBelow(parent)));
        for (int i = 0; i < spaces; ++i) html.Tag("&nbsp;");
    }
    html.Text(caption).Tag("</td>");
}

// ---------------------------------------------------------------------------------------------------
// Request context queries

bool HTMLUserLevelAtLeast(const THTMLPage& html, std::uint8_t level) { return html.UserLevel() >= level; }

void HTMLKillParamNod(THTMLPage& html)
{
    std::string path = html.TakeKillPath();
    // Deleting is a POST of the page's own form; a "KILL" in a followed link or a reload does nothing.
    if (path.empty() || html.PageNod() == nullptr || !html.IsPostRequest()) return;
    if (path.front() != ':') path = StrUrlToPath(path);
    TNod* node = html.PageNod()->FindPath(path);
    // Deleting checks the level at the node, whatever the page showed, and never takes the tree's own
    // built-in nodes, the page node or one of its ancestors.
    if (node == nullptr || node->Parent() == nullptr || node->IsBuiltIn()) return;
    if (html.UserLevel() < node->WriteLevel() || html.UserLevel() < node->Parent()->WriteLevel()) return;
    if (html.PageNod() != nullptr && html.PageNod()->IsInside(node)) return;
    // The node goes once the request is over: the page being written may still use it.
    (void)node->FreeLater();
}

// ---------------------------------------------------------------------------------------------------
// Whole pages

void HTMLWriteLowMemoryPage(THTMLPage& html)
{
    html.Clear();
    BufferCompactAll();
    html.PageBegin(HTMLIntlText(THTMLTextNo::Error) + ": " + HTMLIntlText(THTMLTextNo::LowMemory), 5);
    html.Text(HTMLIntlText(THTMLTextNo::LowMemory));
    html.PageEnd();
}

void HTMLWriteKilledPage(THTMLPage& html)
{
    html.Clear();
    html.Text(HTMLIntlText(THTMLTextNo::Deleted));
}

void HTMLWriteKillConfirmPage(THTMLPage& html, TNod* node)
{
    html.Clear();
    html.SetCloseAfterPost(1, "");
    html.FormBeginHeader(
        HTMLIntlText(THTMLTextNo::DeleteTitle), TStoreItem::ButtonDelete, HeaderButtons({}), 32767, node);
    html.FillHeightTableBegin(23, 0);
    html.Tag("<tr>").Tag("<td align=\"center\">");
    html.Tag("<table cellSpacing=\"0\"cellPadding=\"1\" border=\"0\" style=\"font-size:14;font-weight:bold;color:"
             "#000000;\"><tr><td valign=\"top\">");
    html.WriteLibImage(TStoreItem::Warning);
    html.Tag("</td><td>").Text(HTMLIntlText(THTMLTextNo::DeleteQuestion)).Text(" ?");
    html.Tag("</td></tr><tr><td colspan=10 align=\"center\">\"");
    html.Text(node != nullptr ? node->GetCaption() : std::string());
    html.Tag("\"</td></tr></table>").Tag("</td>").Tag("</tr>");
    html.Tag("<tr>").Tag("<td align=\"center\">").Tag("\r");
    html.Tag("<table cellSpacing=\"0\" width=400 cellPadding=\"0\" border=\"0\" style=\"font-size:12;font-weight:"
             "bold;color:#000000;\"><tr>");
    html.Tag("\r").Tag("<td valign=\"top\" align=\"right\">");
    std::string yes = "submit();";
    if (html.HasQueryParam("Refr"))
        yes += "var MP=parent;while((MP)&&(MP!=top)&&(!MP.Opener))MP=MP.parent;MP.document.URL=_RemoveItemFromURL("
               "MP.document.URL,'ITEM');MP.Opener=null;";
    else
        yes += "WAbsMainFrame().WOnStructureChange();";
    html.WriteScriptButton(yes, HTMLIntlText(THTMLTextNo::Yes), 0);
    html.Tag("</TD>").Tag("\r").Tag("<TD align=\"left\">");
    html.WriteScriptButton("var MP=parent;while((MP)&&(MP!=top)&&(!MP.Opener))MP=MP.parent; "
                           "MP.Opener.WGUICloseSubWindow();MP.Opener=null;",
        HTMLIntlText(THTMLTextNo::No), 0);
    html.Tag("</td>").Tag("</tr>").Tag("</table>").Tag("</tr>");
    html.TableEnd();
}

void HTMLConfirmValueButton(THTMLPage& html, std::string_view value, TNod* node, std::int32_t pageMode,
    std::int32_t altNumber, std::int32_t questionNumber, std::int32_t image)
{
    html.SetQueryParam("ValConf", value);
    const std::string script
        = "self.location.href=\"" + HTMLSafeUrl(WebNodUrl(node, pageMode) + "?" + html.Query()) + "\"";
    html.RemoveQueryParam("ValConf");
    html.WriteImageOnClick(image, script, HTMLIntlText(altNumber), HTMLIntlText(questionNumber) + " ?");
}
