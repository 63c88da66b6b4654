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

// Runs the writer on the current builder; nothing without one.
template <class F> void OnCurrent(F&& write)
{
    if (THTMLBuffer* html = HTMLCurrent()) write(*html);
}

// A fixed piece of markup on the current builder.
void TagOnCurrent(THTMLMarkup markup)
{
    OnCurrent([&](THTMLBuffer& html) { html.Tag(markup); });
}

void Raw(THTMLBuffer& html, std::string_view markup) { THTMLWriter::Raw(html, markup); }

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Attributes

void HTMLAttr(std::string_view name, std::string_view value)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::Attr(html, name, value); });
}

void HTMLStyleAttr(std::string_view css)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::StyleAttr(html, css); });
}

void HTMLIdAttr(std::string_view id)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::AttrIf(html, "id", id); });
}

void HTMLNameAttr(std::string_view name)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::AttrIf(html, "name", name); });
}

void HTMLValueAttr(std::string_view value)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::AttrIf(html, "value", value); });
}

void HTMLIdNameAttr(std::string_view text)
{
    HTMLIdAttr(text);
    HTMLNameAttr(text);
}

void HTMLCheckedAttr(bool checked)
{
    if (checked) OnCurrent([](THTMLBuffer& html) { html.Tag(" checked"); });
}

void HTMLSizeAttr(std::int32_t n)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::SizeAttr(html, n); });
}

void HTMLSrcAttr(std::string_view url)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::Attr(html, "src", HTMLSessionFormUrl(url)); });
}

void HTMLSrcAttrNod(const TNod* node, std::int32_t pageMode) { HTMLSrcAttr(WebNodUrl(node, pageMode)); }

void HTMLTagClose() { TagOnCurrent(">"); }

// ---------------------------------------------------------------------------------------------------
// Text and layout

void HTMLTextIntl(std::int32_t textNumber)
{
    OnCurrent([&](THTMLBuffer& html) { html.Text(HTMLIntlText(textNumber)); });
}

void HTMLBr() { TagOnCurrent("<br>"); }
void HTMLHr() { TagOnCurrent("<hr>"); }
void HTMLNbsp() { TagOnCurrent("&nbsp;"); }
void HTMLBoldBegin() { TagOnCurrent("<b>"); }
void HTMLBoldEnd() { TagOnCurrent("</b>"); }
void HTMLItalicBegin() { TagOnCurrent("<i>"); }
void HTMLItalicEnd() { TagOnCurrent("</i>"); }

void HTMLFontBegin(std::string_view face, std::int32_t size, std::uint8_t paletteIndex)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<Font");
        THTMLWriter::AttrIf(html, "face", face);
        THTMLWriter::SizeAttr(html, size);
        if (paletteIndex != 0) THTMLWriter::Attr(html, "color", HTMLSkinColorText(paletteIndex));
        html.Tag(">");
    });
}

void HTMLFontEnd() { TagOnCurrent("</Font>"); }

void HTMLImageIf(std::int32_t image)
{
    if (image != 0) OnCurrent([&](THTMLBuffer& html) { html.WriteLibImage(image); });
}

void HTMLImageAltIf(std::int32_t image, std::int32_t textNumber)
{
    if (image != 0) OnCurrent([&](THTMLBuffer& html) { html.WriteLibImageAltIntl(image, textNumber); });
}

// ---------------------------------------------------------------------------------------------------
// Table fragments

void HTMLRowBegin() { TagOnCurrent("<tr>"); }
void HTMLRowEnd() { TagOnCurrent("</tr>"); }
void HTMLCellBegin() { TagOnCurrent("<td>"); }
void HTMLCellEnd() { TagOnCurrent("</td>"); }
void HTMLCellNext() { TagOnCurrent("</td><td>"); }
void HTMLCellEmpty() { TagOnCurrent("<td></td>"); }
void HTMLCellBeginLeft() { TagOnCurrent("<td align=left>"); }

void HTMLCellTopSpan(std::string_view n)
{
    OnCurrent([&](THTMLBuffer& html) { html.Tag("<td valign=top colspan=").Int(StrToIntS(n)).Tag(">"); });
}

void HTMLCellFramed(std::string_view colourDigits, std::int32_t width)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<td align=center style=\"background-color:#FFFFFF;border-width:1px;border-style:solid;"
                 "border-color:#");
        std::string digits(colourDigits.substr(0, 6));
        for (char& c : digits)
            if (!std::isxdigit(static_cast<unsigned char>(c))) c = '0';
        Raw(html, digits);
        html.Tag(";width:").Int(width < 0 ? -static_cast<std::int64_t>(width) : width).Tag(";height:72px\">");
    });
}

void HTMLLabelRowBeginIntl(std::int32_t textNumber)
{
    OnCurrent([&](THTMLBuffer& html) {
        if (html.RightLabels())
            html.Tag("<tr><td align=Right>");
        else
            html.Tag("<tr><td align=left>");
        html.WriteStyledText(HTMLIntlText(textNumber), true, false);
        html.Tag("</td>");
    });
}

void HTMLLabelRowEnd() { HTMLRowEnd(); }

void HTMLCellNoBr(std::string_view text)
{
    OnCurrent([&](THTMLBuffer& html) { html.Tag("<td><nobr>").Text(text).Tag("</nobr></td>"); });
}

void HTMLCellNoBrIntl(std::int32_t textNumber) { HTMLCellNoBr(HTMLIntlText(textNumber)); }

void HTMLCellImage(std::int32_t image)
{
    HTMLCellBegin();
    HTMLImageIf(image);
    HTMLCellEnd();
}

void HTMLCellImageAlt(std::int32_t image, std::int32_t textNumber)
{
    HTMLCellBegin();
    HTMLImageAltIf(image, textNumber);
    HTMLCellEnd();
}

// ---------------------------------------------------------------------------------------------------
// Form controls

void HTMLInputBegin(int type)
{
    OnCurrent([&](THTMLBuffer& html) { THTMLWriter::InputBegin(html, type); });
}

void HTMLCellTextInput(std::int32_t a, std::int32_t b, std::string_view value, std::int32_t size)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<td>");
        THTMLWriter::TextInputBegin(html, "", HTMLCtrlName(a, b), value, size);
        html.Tag(">").Tag("</td>");
    });
}

void HTMLCellCheckbox(std::int32_t a, std::int32_t b, bool on)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<td>");
        html.WriteCheckBox(HTMLCtrlName(a, b), "", true, on);
        html.Tag("</td>");
    });
}

void HTMLCtrlSubmitIntl(std::int32_t a, std::int32_t b, std::int32_t textNumber, std::int32_t width)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.WriteStyledInput(HTMLCtrlName(a, b), HTMLIntlText(textNumber), width, TInputKind::Submit);
    });
}

void HTMLCtrlFocus(std::int32_t a, std::int32_t b)
{
    OnCurrent([&](THTMLBuffer& html) { html.FocusElementOnLoad(HTMLCtrlName(a, b)); });
}

// ---------------------------------------------------------------------------------------------------
// Frames

void HTMLFrameTag(TNod* node, std::string_view name, std::int32_t pageMode, bool scroll)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<frame name=\"").Text(name);
        html.Tag("\" frameborder=\"0\" framespacing=\"0\" noresize marginheight=0 marginwidth=0 src=\"");
        Raw(html, HTMLSafeUrl(html.NodPageUrl(node, pageMode, "")));
        html.Tag("\" scrolling=");
        if (scroll)
            html.Tag("auto>");
        else
            html.Tag("no>");
    });
}

void HTMLIFrameTag(std::string_view id, std::string_view name, std::string_view url, bool scroll, bool transparent,
    std::int32_t border, std::int32_t width, std::int32_t height)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("\r<IFRAME marginwidth=\"0\" marginheight=\"0\"");
        THTMLWriter::AttrIf(html, "id", id);
        THTMLWriter::AttrIf(html, "name", name);
        if (!url.empty()) THTMLWriter::Attr(html, "src", HTMLSessionFormUrl(url));
        if (transparent) html.Tag(" allowtransparency=\"true\"");
        if (!scroll) html.Tag(" scrolling=\"no\"");
        html.Tag(" frameborder=\"").Int(border).Tag("\"");
        THTMLWriter::StyleAttr(html, HTMLWidthStyleText(width) + HTMLHeightStyleText(height));
        html.Tag(">").Tag("\r").Tag("</IFRAME>");
    });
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

void HTMLPosStyleAttr(std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height)
{
    OnCurrent([&](THTMLBuffer& html) { Raw(html, HTMLPosStyleText(x, y, width, pointer, height)); });
}

void HTMLPosImage(
    std::int32_t x, std::int32_t y, std::int32_t width, std::string_view alt, std::int32_t image, std::int32_t height)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<img src=\"");
        Raw(html, HTMLSafeUrl(WebLinkUrl(WebLibImageUrl(image))));
        html.Tag("\"");
        Raw(html, HTMLPosStyleText(x, y, width, false, height));
        THTMLWriter::AttrIf(html, "alt", alt);
        html.Tag(">");
    });
}

void HTMLPosImageIntl(
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t altNumber, std::int32_t image, std::int32_t height)
{
    HTMLPosImage(x, y, width, HTMLIntlText(altNumber), image, height);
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

void HTMLPosText(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t fontSize, bool italic)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<nobr");
        Raw(html, HTMLPosStyleText(x, y, 0, false, 0));
        if (fontSize != 0) html.Tag(" style=\"font-size:").Int(fontSize).Tag("px;\"");
        if (italic) html.Tag(" style=\"font-style:italic;\"");
        html.Tag(">").Text(text).Tag("</nobr>");
    });
}

void HTMLPosTextIntl(std::int32_t x, std::int32_t y, std::int32_t textNumber, std::int32_t fontSize, bool italic)
{
    HTMLPosText(x, y, HTMLIntlText(textNumber), fontSize, italic);
}

bool HTMLPosChildInput(std::int32_t x, std::int32_t y, std::int32_t childId, std::int32_t size)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr || html->PageNod() == nullptr) return false;
    TNod* child = html->PageNod()->ChildById(childId);
    if (child == nullptr) return false;
    if (!html->EditMode() || !child->HasAttrib(kAttrWritable)) {
        HTMLPosText(x, y, child->GetValueText(), 0, true);
        return true;
    }
    THTMLWriter::TextInputBegin(*html, HTMLWidgetId(childId), child->GetRootPath(), child->GetValueText(), size);
    Raw(*html, HTMLPosStyleText(x, y, 0, false, 0));
    html->Tag(">");
    return true;
}

std::uint8_t HTMLPosChildSelectBegin(
    std::int32_t x, std::int32_t y, std::int32_t childId, bool submitOnChange, std::int32_t width)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr || html->PageNod() == nullptr) return 255;
    TNod* child = html->PageNod()->ChildById(childId);
    if (child == nullptr) return 255;
    html->Tag("<select");
    THTMLWriter::AttrIf(*html, "id", HTMLWidgetId(childId));
    THTMLWriter::AttrIf(*html, "name", child->GetRootPath());
    html->Tag(" size=\"1\"");
    Raw(*html, HTMLPosStyleText(x, y, 0, false, 0));
    if (submitOnChange) html->Tag(" onChange=\"this.form.submit()\"");
    THTMLWriter::StyleAttr(*html, HTMLWidthStyleText(width));
    html->Tag(">");
    return static_cast<std::uint8_t>(child->GetSmall());
}

void HTMLPosFnctAffButton(std::int32_t x, std::int32_t y, std::int32_t childId, std::uint8_t verticalAlign, bool flag,
    std::int32_t firstChildId, std::int32_t secondChildId)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->UseScriptLibs(THTMLLib::LinearCoef);
    TNod* child = html->PageNod() != nullptr ? html->PageNod()->ChildById(childId) : nullptr;
    const std::string id = HTMLWidgetId(childId);
    if (child != nullptr) {
        html->Tag("<input type=hidden id=");
        Raw(*html, id);
        html->Tag(" name=\"").Text(child->GetRootPath()).Tag("\" value=\"");
        Raw(*html, HTMLAttrValueText(child->GetValueText()));
        html->Tag("\">");
    }
    static constexpr const char* kAlign[] = { "top", "middle", "bottom" };
    std::string extra = "onclick=\"WFnctAff(this,'" + id + "','" + HTMLWidgetId(firstChildId) + "','"
        + HTMLWidgetId(secondChildId) + "','" + WebLibUrl(TStoreItem::PickerCalculate, TWebLibKind::Gif) + "','"
        + WebLibUrl(TStoreItem::ButtonValidate, TWebLibKind::Gif) + "'," + (flag ? "1" : "0") + ",'"
        + HTMLAttrScriptEscape(JSStrEscape(HTMLIntlText(THTMLTextNo::CoefficientsCalc))) + "','"
        + kAlign[verticalAlign < 3 ? verticalAlign : 2] + "');\"";
    PosImageScript(*html, x, y, TStoreItem::Picker, Cut(std::move(extra)), THTMLTextNo::CoefficientsHelp);
}

// ---------------------------------------------------------------------------------------------------
// Drag and drop, folder lists

void HTMLDropTargetRow(std::int32_t a, std::int32_t b, TNod* node, std::int32_t textNumber)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr || node == nullptr) return;
    html->Tag("<td>");
    html->WriteLibImageBegin(TStoreItem::Spacer);
    Raw(*html, HTMLCtrlIdNameText(a, b));
    Raw(*html, HTMLDragAttrText());
    THTMLWriter::AttrIf(*html, "value", node->GetRootPath());
    html->Tag(">").Tag("</td>").Tag("<TD align=\"left\" colspan=100>").Text(HTMLIntlText(textNumber)).Tag("</td>");
}

std::string HTMLDropSubmitAttrText(TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key)
{
    const THTMLBuffer* html = HTMLCurrent();
    const std::string url
        = html != nullptr ? html->NodPageUrl(folder, pageMode, std::string(query) + std::string(key) + "=") : "";
    return " class=\"WDDDropSubmit\" ondragover=\"WDD2()\" ondrop=\"WDD3('" + HTMLSafeUrl(url) + "');\"";
}

void HTMLDropSubmitAttr(TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key)
{
    OnCurrent([&](THTMLBuffer& html) { Raw(html, HTMLDropSubmitAttrText(folder, pageMode, query, key)); });
}

void HTMLDropSubmitSpan(TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.Tag("<span style=\"z-index:2;position:absolute;width:100%;height:1000px;\"");
        const std::string id = html.NewElementId();
        THTMLWriter::AttrIf(html, "id", id);
        THTMLWriter::AttrIf(html, "name", id);
        Raw(html, HTMLDropSubmitAttrText(folder, pageMode, query, key));
        html.Tag("></span>");
    });
}

void HTMLDropSubmitImage(TNod* folder, std::int32_t pageMode, std::string_view query, std::int32_t altNumber,
    std::int32_t image, std::string_view key)
{
    OnCurrent([&](THTMLBuffer& html) {
        html.WriteLibImageBegin(image);
        const std::string id = html.NewElementId();
        THTMLWriter::AttrIf(html, "id", id);
        THTMLWriter::AttrIf(html, "name", id);
        Raw(html, HTMLDropSubmitAttrText(folder, pageMode, query, key));
        if (altNumber != 0) THTMLWriter::Attr(html, "alt", HTMLIntlText(altNumber));
        html.Tag(">");
    });
}

namespace {
// The link to the parent's page in a move mode, with the mouse-down handler placed right after its href.
void MoveLink(THTMLBuffer& html, TNod* parent, std::int32_t mode, std::int32_t image)
{
    const std::string url = html.NodPageUrl(parent, mode, html.Query());
    html.Tag("<a");
    THTMLWriter::AttrIf(html, "href", url);
    html.Tag(" OnMouseDown=\"javascript:return MoveUpDown(event, this);\"").Tag(">");
    html.WriteLibImage(image);
    html.Tag("</a>");
}
} // namespace

void HTMLMoveUpDownCell(TNod* child, TNod* parent, std::int32_t upMode, std::int32_t downMode)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr || child == nullptr || parent == nullptr) return;
    html->SetMoveScriptWanted();
    html->SetQueryParamNod("ITEM", child);
    html->Tag("<td><NoBR>");
    MoveLink(*html, parent, upMode, TStoreItem::MoveUp);
    MoveLink(*html, parent, downMode, TStoreItem::MoveDown);
    html->Tag("</NoBR></td>");
}

void HTMLWriteMoveUpDownScript()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->AddScript("\r\r");
    for (const char* line : { "function MoveUpDown(e,el)", "{", "if(e.button==1)", "{",
             "if(e.shiftKey){el.href=el.href+\"UpDown=10&\";el.click();}",
             "else if(e.ctrlKey){el.href=el.href+\"UpDown=5&\";el.click();}", "}", "return true;", "}" })
        html->AddScriptLine(line);
}

void HTMLItemButtonCell(TNod* child, TNod* target, std::int32_t pageMode, std::int32_t textNumber, std::int32_t image)
{
    OnCurrent([&](THTMLBuffer& html) {
        const std::string query = child != nullptr ? UrlParam("ITEM", child->GetPath()) : std::string();
        html.WriteToolCellNodLink(target, pageMode, textNumber, image, query);
    });
}

void HTMLItemButtonCellNoAlt(TNod* child, TNod* target, std::int32_t pageMode, std::int32_t image)
{
    HTMLItemButtonCell(child, target, pageMode, 0, image);
}

void HTMLFolderChildRow(std::int32_t a, std::int32_t b, TNod* child, std::string_view caption, TNod* parent,
    std::int32_t linkMode, std::string_view targetFrame, bool linkToParent, std::int32_t upMode, std::int32_t downMode,
    std::int32_t editMode, std::int32_t duplicateMode)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr || child == nullptr) return;
    if (parent != nullptr && (upMode != 0 || downMode != 0)) HTMLMoveUpDownCell(child, parent, upMode, downMode);
    html->Tag("<td style=\"background-color:#D0D0D0;\">");
    TNod* linkNod = linkToParent && parent != nullptr ? parent : child;
    std::string query = "ITEM=" + HTMLCtrlName(a, b) + "&";
    std::string size;
    if (html->FindQueryParam("SCD", size)) query += UrlParam("SCD", size);
    html->WriteNodImageLink(HTMLCtrlName(a, b), child->GetIcon(), child->GetRootPath(), targetFrame, query, linkMode,
        linkNod, child->GetCaptionId());
    html->Tag("</td>");
    if (HTMLUserLevelAtLeast(3)) {
        if (editMode == 0)
            html->Tag("<td></td>");
        else if (editMode > 0)
            html->WriteToolCellNodLink(child, editMode, THTMLTextNo::Edit, TStoreItem::Edit, "");
        if (duplicateMode == 0 || (duplicateMode > 0 && child->IsBuiltIn()))
            html->Tag("<td></td>");
        else if (duplicateMode > 0)
            HTMLItemButtonCell(child, parent, duplicateMode, THTMLTextNo::Duplicate, TStoreItem::Duplicate);
    }
    html->Tag("<td>");
    if (parent != nullptr) {
        const int spaces = std::min(20, 3 * static_cast<int>(child->DepthBelow(parent)));
        for (int i = 0; i < spaces; ++i) html->Tag("&nbsp;");
    }
    html->Text(caption).Tag("</td>");
}

// ---------------------------------------------------------------------------------------------------
// Request context queries

bool HTMLUserLevelAtLeast(std::uint8_t level)
{
    const THTMLBuffer* html = HTMLCurrent();
    return html != nullptr && html->UserLevel() >= level;
}

void HTMLKillParamNod()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    std::string path = html->TakeKillPath();
    // Deleting is a POST of the page's own form; a "KILL" in a followed link or a reload does nothing.
    if (path.empty() || html->PageNod() == nullptr || !html->IsPostRequest()) return;
    if (path.front() != ':') path = StrUrlToPath(path);
    TNod* node = html->PageNod()->FindPath(path);
    // Deleting checks the level at the node, whatever the page showed, and never takes the tree's own
    // built-in nodes, the page node or one of its ancestors.
    if (node == nullptr || node->Parent() == nullptr || node->IsBuiltIn()) return;
    if (html->UserLevel() < node->WriteLevel() || html->UserLevel() < node->Parent()->WriteLevel()) return;
    if (html->PageNod() != nullptr && html->PageNod()->IsInside(node)) return;
    // The node goes once the request is over: the page being written may still use it.
    (void)node->FreeLater();
}

// ---------------------------------------------------------------------------------------------------
// Whole pages

void HTMLWriteLowMemoryPage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->Clear();
    BufferCompactAll();
    html->PageBegin(HTMLIntlText(THTMLTextNo::Error) + ": " + HTMLIntlText(THTMLTextNo::LowMemory), 5);
    html->Text(HTMLIntlText(THTMLTextNo::LowMemory));
    html->PageEnd();
}

void HTMLWriteKilledPage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->Clear();
    html->Text(HTMLIntlText(THTMLTextNo::Deleted));
}

void HTMLWriteKillConfirmPage(TNod* node)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->Clear();
    html->SetCloseAfterPost(1, "");
    html->FormBeginHeader(
        HTMLIntlText(THTMLTextNo::DeleteTitle), TStoreItem::ButtonDelete, HeaderButtons({}), 32767, node);
    html->FillHeightTableBegin(23, 0);
    html->Tag("<tr>").Tag("<td align=\"center\">");
    html->Tag("<table cellSpacing=\"0\"cellPadding=\"1\" border=\"0\" style=\"font-size:14;font-weight:bold;color:"
              "#000000;\"><tr><td valign=\"top\">");
    html->WriteLibImage(TStoreItem::Warning);
    html->Tag("</td><td>").Text(HTMLIntlText(THTMLTextNo::DeleteQuestion)).Text(" ?");
    html->Tag("</td></tr><tr><td colspan=10 align=\"center\">\"");
    html->Text(node != nullptr ? node->GetCaption() : std::string());
    html->Tag("\"</td></tr></table>").Tag("</td>").Tag("</tr>");
    html->Tag("<tr>").Tag("<td align=\"center\">").Tag("\r");
    html->Tag("<table cellSpacing=\"0\" width=400 cellPadding=\"0\" border=\"0\" style=\"font-size:12;font-weight:"
              "bold;color:#000000;\"><tr>");
    html->Tag("\r").Tag("<td valign=\"top\" align=\"right\">");
    std::string yes = "submit();";
    if (html->HasQueryParam("Refr"))
        yes += "var MP=parent;while((MP)&&(MP!=top)&&(!MP.Opener))MP=MP.parent;MP.document.URL=_RemoveItemFromURL("
               "MP.document.URL,'ITEM');MP.Opener=null;";
    else
        yes += "WAbsMainFrame().WOnStructureChange();";
    html->WriteScriptButton(yes, HTMLIntlText(THTMLTextNo::Yes), 0);
    html->Tag("</TD>").Tag("\r").Tag("<TD align=\"left\">");
    html->WriteScriptButton("var MP=parent;while((MP)&&(MP!=top)&&(!MP.Opener))MP=MP.parent; "
                            "MP.Opener.WGUICloseSubWindow();MP.Opener=null;",
        HTMLIntlText(THTMLTextNo::No), 0);
    html->Tag("</td>").Tag("</tr>").Tag("</table>").Tag("</tr>");
    html->TableEnd();
}

void HTMLConfirmValueButton(std::string_view value, TNod* node, std::int32_t pageMode, std::int32_t altNumber,
    std::int32_t questionNumber, std::int32_t image)
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->SetQueryParam("ValConf", value);
    const std::string script
        = "self.location.href=\"" + HTMLSafeUrl(WebNodUrl(node, pageMode) + "?" + html->Query()) + "\"";
    html->RemoveQueryParam("ValConf");
    html->WriteImageOnClick(image, script, HTMLIntlText(altNumber), HTMLIntlText(questionNumber) + " ?");
}
