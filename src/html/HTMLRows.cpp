// Two-column form rows: a label on the left, a value, input, check box, select, button or helper on the
// right, usually for a node or for a child of the page node chosen by its property ID.

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

namespace {

// Positions 0 and 1 have their own word and any other value gives "bottom". The callers put the
// word unescaped between single quotes in an onclick script, so these words must stay free of
// quotes and backslashes.
const char* PositionWord(std::uint8_t position)
{
    switch (position) {
    case 0:
        return "top";
    case 1:
        return "middle";
    default:
        return "bottom";
    }
}

// The order of the two escapes matters. The browser first decodes the onclick attribute and then
// parses the script, so the script escape is applied first and the attribute escape last. An
// apostrophe in a translated text, for instance, becomes \' and no longer closes the single-quoted
// argument.
std::string ScriptText(std::int32_t number) { return HTMLAttrScriptEscape(JSStrEscape(HTMLIntlText(number))); }

} // namespace

// Writes the label cell and leaves the value cell and the row open. The caller writes its value
// next and must finish with FieldRowEnd, otherwise the following rows nest inside this cell.
void THTMLBuffer::FieldRowBegin(std::string_view label)
{
    if (m_rightLabels)
        Tag("<tr><td align=Right>");
    else
        Tag("<tr><td align=left>");
    WriteStyledText(label, true, false);
    Tag("</td>").Tag("<td style=\"left:0px;\">");
}

// Closes one cell and one row, so it also ends rows that were opened by hand, as in
// WriteNodFieldRow and WriteChildEditRowIntl, provided exactly one td and one tr are open.
void THTMLBuffer::FieldRowEnd() { Tag("</td>").Tag("</tr>"); }

// Nests a one-row table in the value cell: the picture goes in its first cell, and its second cell
// stays open for the caller's value. It must be paired with FieldRowEndImage, since FieldRowEnd
// alone would leave the inner table open.
void THTMLBuffer::FieldRowBeginImage(std::string_view label, std::int32_t image)
{
    FieldRowBegin(label);
    Tag("<table><tr><td>");
    // Image 0 leaves the picture cell empty but still present, so the value stays in the second
    // cell.
    if (image != 0) WriteLibImage(image);
    Tag("</td><td>");
}

void THTMLBuffer::FieldRowEndImage()
{
    // The inner table has to close before the row that contains it.
    Tag("</td></tr></table>");
    FieldRowEnd();
}

void THTMLBuffer::WriteTextRow(std::string_view label, std::string_view text)
{
    FieldRowBegin(label);
    Tag("<i>").Text(text).Tag("</i>");
    FieldRowEnd();
}

// The value goes through WriteStyledText with its two flags the other way round from those
// FieldRowBegin uses for the label, so label and value are styled differently.
void THTMLBuffer::WriteInfoRow(std::string_view label, std::string_view text)
{
    FieldRowBegin(label);
    WriteStyledText(text, false, true);
    FieldRowEnd();
}

void THTMLBuffer::WriteInfoRowIntl(std::int32_t labelNumber, std::string_view text)
{
    WriteInfoRow(HTMLIntlText(labelNumber), text);
}

void THTMLBuffer::WriteChildTextRow(std::string_view label, std::int32_t propertyId)
{
    // The text comes from the page node's property directly, with no child lookup. The row is
    // therefore written whenever there is a page node, and left out entirely when there is none.
    if (m_request.m_pageNod == nullptr) return;
    WriteInfoRow(label, m_request.m_pageNod->GetPropText(propertyId));
}

void THTMLBuffer::WriteChildTextRowIntl(std::int32_t labelNumber, std::int32_t propertyId)
{
    WriteChildTextRow(HTMLIntlText(labelNumber), propertyId);
}

void THTMLBuffer::WriteImageRow(std::string_view label, std::int32_t image)
{
    FieldRowBegin(label);
    // Image 0 keeps the row and its label but leaves the value cell empty.
    if (image != 0) WriteLibImage(image);
    FieldRowEnd();
}

// The large colspan lets the rule cross the whole table, however many columns the other rows use.
void THTMLBuffer::WriteSeparatorRow() { Tag("<tr><td colspan=100><hr></td></tr>"); }

void THTMLBuffer::WriteSectionRow(std::string_view title)
{
    // The rule takes the place of the label and the title stands in the value column, so the cells
    // are written here instead of through FieldRowBegin.
    Tag("<tr>").Tag("<td>").Tag("<hr>").Tag("</td><td>");
    Tag("<nobr><Font style=\"font-size:12;font-weight:Bold;font-style:italic;color:#606060\">");
    Text(title).Tag("</Font>").Tag("</nobr>").Tag("</td>").Tag("</tr>");
}

void THTMLBuffer::WriteSectionRowIntl(std::int32_t titleNumber) { WriteSectionRow(HTMLIntlText(titleNumber)); }

// Offers one of three forms for the value: check box, input or plain text. Both the caller's
// editable flag and the page's m_editMode must be set for an input; if either is false the value
// is only shown. With a null node in the read-only form, the label and unit still appear around an
// empty value.
void THTMLBuffer::WriteNodValueRow(
    std::string_view label, std::int32_t size, std::string_view unit, TNod* node, bool editable, bool password)
{
    FieldRowBegin(label);
    // A Boolean is ticked, never typed as a word (the box posts "1", its hidden twin "0").
    if (editable && m_editMode && !password && node != nullptr
        && node->Class().Info().kind == static_cast<std::uint8_t>(TQodType::Boolean)) {
        WriteNodCheckBox(true, node);
    } else if (editable && m_editMode) {
        // Password fields come here even when the node is a Boolean, because the check box branch
        // excludes them.
        WriteNodInput(size, password, node);
    } else if (node != nullptr) {
        // Shown escaped like every other text of the page; a password only masked.
        Tag("<i>").Text(password ? std::string("********") : node->GetValueText()).Tag("</i>");
    }
    // The unit follows every form of the value, separated by a space. It stands outside the input,
    // so it is not posted with the value.
    if (!unit.empty()) Tag("<i>").Text(" " + std::string(unit)).Tag("</i>");
    FieldRowEnd();
}

void THTMLBuffer::WriteNodValueRowIntl(
    std::int32_t labelNumber, std::int32_t size, TNod* node, bool editable, bool password)
{
    WriteNodValueRow(HTMLIntlText(labelNumber), size, "", node, editable, password);
}

// Writes an input that is tied to no node: the caller supplies the field name and must read the
// posted value back under that name.
void THTMLBuffer::WriteTextInputRow(
    std::string_view label, std::string_view name, bool password, std::int32_t size, std::string_view value)
{
    FieldRowBegin(label);
    THTMLWriter::InputBegin(*this, password ? 1 : 0);
    THTMLWriter::AttrIf(*this, "name", name);
    // The text of a password is withheld here: an empty value is passed instead, so the password
    // does not appear in the page source.
    THTMLWriter::AttrIf(*this, "value", password ? std::string_view() : value);
    THTMLWriter::SizeAttr(*this, size);
    // InputBegin leaves the tag open for the attributes above, and nothing but attributes may be
    // written before this closing bracket.
    Tag(">");
    FieldRowEnd();
}

// Shows a node's value beside either the given label or a link to the node's explorer page. The
// link is used only when the caller asks for it and the node has children, and then the node's own
// name and icon replace the label. A null node writes no row.
void THTMLBuffer::WriteNodFieldRow(std::string_view label, TNod* node, bool exploreLink)
{
    if (node == nullptr) return;
    if (exploreLink && node->ChildCount() > 0) {
        Tag("<tr>").Tag("<td>");
        WriteLink(WebNodUrl(node, 0) + "?Explore", node->GetName(), 0, TLinkUnderline::Yes, 0, node->GetIcon(), "");
        Tag("</td><td>");
    } else {
        FieldRowBegin(label);
    }
    // Both branches leave one row and its value cell open, so the value and the row end are common
    // to them.
    WriteNodValue(node, true, 0);
    FieldRowEnd();
}

void THTMLBuffer::WriteNodFieldRowIntl(std::int32_t labelNumber, TNod* node, bool exploreLink)
{
    WriteNodFieldRow(HTMLIntlText(labelNumber), node, exploreLink);
}

void THTMLBuffer::WriteChildFieldRow(std::string_view label, std::int32_t childId)
{
    if (m_request.m_pageNod == nullptr) return;
    // A page node without this child gives no row at all, not even the label. The explore link is
    // always off for rows written this way.
    if (TNod* child = m_request.m_pageNod->ChildById(childId)) WriteNodFieldRow(label, child, false);
}

void THTMLBuffer::WriteChildFieldRowIntl(std::int32_t labelNumber, std::int32_t childId)
{
    WriteChildFieldRow(HTMLIntlText(labelNumber), childId);
}

void THTMLBuffer::WriteChildValueRow(std::string_view label, std::int32_t childId, std::int32_t size)
{
    if (m_request.m_pageNod == nullptr) return;
    TNod* child = m_request.m_pageNod->ChildById(childId);
    // Everything is looked up before the first tag is written, so a missing child cannot leave a
    // label without its field.
    if (child == nullptr) return;
    FieldRowBegin(label);
    // This method does not test m_editMode itself, unlike WriteNodValueRow, which falls back to
    // plain text outside edit mode.
    WriteNodInput(size, false, child);
    FieldRowEnd();
}

void THTMLBuffer::WriteChildValueRowIntl(std::int32_t labelNumber, std::int32_t childId, std::int32_t size)
{
    WriteChildValueRow(HTMLIntlText(labelNumber), childId, size);
}

void THTMLBuffer::WriteChildEditRowIntl(
    std::int32_t labelNumber, std::int32_t childId, int pickerOption, std::int32_t size)
{
    if (m_request.m_pageNod == nullptr) return;
    TNod* child = m_request.m_pageNod->ChildById(childId);
    if (child == nullptr) return;
    // With label number 0 there is no label cell: the value itself takes the first cell of the
    // row. One cell and one row are open in both cases, which is what FieldRowEnd closes.
    if (labelNumber != 0)
        FieldRowBegin(HTMLIntlText(labelNumber));
    else
        Tag("<tr>").Tag("<td>");
    WriteNodLinkedValue(child, size, pickerOption);
    FieldRowEnd();
}

void THTMLBuffer::WritePickerRowIntl(std::int32_t labelNumber, std::int32_t childId, std::int32_t size)
{
    if (m_request.m_pageNod == nullptr) return;
    TNod* child = m_request.m_pageNod->ChildById(childId);
    // The picker is a hook held by the environment and may not be set. Both it and the child are
    // tested before any output, so the row is either complete or absent.
    const auto& picker = HTMLEnvironment().pickerInput;
    if (child == nullptr || !picker) return;
    FieldRowBegin(HTMLIntlText(labelNumber));
    (void)picker(*this, *child, size);
    // The picker's result is ignored, and the row is closed whatever it returned.
    FieldRowEnd();
}

void THTMLBuffer::WriteNodCheckBoxRow(std::string_view label, bool enabled, TNod* node)
{
    if (node == nullptr) return;
    FieldRowBegin(label);
    WriteNodCheckBox(enabled, node);
    FieldRowEnd();
}

void THTMLBuffer::WriteToggleRowIntl(std::int32_t labelNumber, std::int32_t image, bool enabled, std::int32_t childId)
{
    if (m_request.m_pageNod == nullptr) return;
    FieldRowBegin(HTMLIntlText(labelNumber));
    // Only the page node is tested here. The result of the child lookup goes straight to
    // WriteNodToggleImage, so a missing child does not suppress the row as it does in
    // WriteChildValueRow.
    WriteNodToggleImage(enabled, m_request.m_pageNod->ChildById(childId), image);
    FieldRowEnd();
}

void THTMLBuffer::WriteCommandCheckRowIntl(
    std::int32_t labelNumber, std::int32_t a, bool enabled, bool checked, std::int32_t b)
{
    FieldRowBegin(HTMLIntlText(labelNumber));
    // The two numbers form the name of the posted field: 12 and 3 give C_00120003, which
    // HTMLCtrlNameParse splits back into 12 and 3.
    WriteCheckBox(HTMLCtrlName(a, b), "", enabled, checked);
    FieldRowEnd();
}

void THTMLBuffer::WriteNodOptionSelectRow(std::string_view label, std::string_view list, TNod* node, std::int32_t width)
{
    FieldRowBegin(label);
    WriteNodOptionSelect(list, width, node);
    FieldRowEnd();
}

void THTMLBuffer::WriteChildSelectRow(
    std::string_view label, std::int32_t childId, std::int32_t width, std::string_view list)
{
    // An empty option list suppresses the row, label included, just as a missing page node does.
    // WriteNodOptionSelectRow has no such test and always writes its row.
    if (m_request.m_pageNod == nullptr || list.empty()) return;
    FieldRowBegin(label);
    WriteNodOptionSelect(list, width, m_request.m_pageNod->ChildById(childId));
    FieldRowEnd();
}

void THTMLBuffer::WriteImageSubmitRow(std::string_view label, std::int32_t image, int code, std::int32_t altNumber)
{
    FieldRowBegin(label);
    WriteLibImageSubmit(code, image, true, altNumber);
    FieldRowEnd();
}

void THTMLBuffer::WriteButtonRow(std::string_view label, std::string_view caption, std::int32_t width, int code)
{
    FieldRowBegin(label);
    WriteSubmitButton(code, caption, width, 1);
    FieldRowEnd();
}

// Puts two submit buttons of equal width side by side in a nested table. Mind the parameter order:
// code2 comes before code1, and both are int, so the compiler does not notice when a caller swaps
// them.
void THTMLBuffer::WriteButtonPairRow(std::string_view label, std::string_view caption1, std::int32_t width, int code2,
    int code1, std::string_view caption2)
{
    FieldRowBegin(label);
    Tag("<table><tr><td>");
    WriteSubmitButton(code1, caption1, width, 1);
    Tag("</td><td>");
    WriteSubmitButton(code2, caption2, width, 1);
    Tag("</td></tr></table>");
    FieldRowEnd();
}

// ---------------------------------------------------------------------------------------------------
// Multi-field rows

void THTMLBuffer::MultiFieldRowBeginIntl(std::int32_t labelNumber)
{
    FieldRowBegin(HTMLIntlText(labelNumber));
    // In edit mode the fields of the row are cells of a nested table; otherwise they follow each
    // other as running text in the value cell. The fields and the row end test m_editMode again,
    // so it must not change before MultiFieldRowEnd.
    if (m_editMode) {
        TableBegin(0, 0, 0);
        Tag("<tr>");
    }
}

// Undoes MultiFieldRowBeginIntl from the inside out: the nested table first, if edit mode opened
// one, then the outer cell and row.
void THTMLBuffer::MultiFieldRowEnd()
{
    if (m_editMode) {
        Tag("</tr>");
        TableEnd();
    }
    FieldRowEnd();
}

// Adds one field to a row opened by MultiFieldRowBeginIntl; writeField supplies the input, while
// labels, cells and spacing are handled here. A missing child is skipped together with its label
// and spacer. The call with last set closes the row, so a caller makes exactly one such call, at
// the end.
template <class TWriteField>
void THTMLBuffer::MultiFieldRowAdd(std::int32_t labelNumber, std::int32_t childId, bool last, TWriteField writeField)
{
    TNod* child = m_request.m_pageNod != nullptr ? m_request.m_pageNod->ChildById(childId) : nullptr;
    if (child != nullptr) {
        if (m_editMode) Tag("<td>");
        // Label number 0 writes no label, but in edit mode its empty cell remains, so each field
        // still takes a label cell and a value cell.
        if (labelNumber != 0) {
            WriteStyledText(HTMLIntlText(labelNumber), true, false);
            Tag("&nbsp;");
        }
        if (m_editMode) Tag("</td><td>");
        writeField(*child);
        if (m_editMode) Tag("</td>");
        // Four hard spaces separate this field from the next one, in a cell of their own in edit
        // mode because text may not stand directly in a table row.
        if (!last) {
            if (m_editMode) Tag("<td>");
            Tag("&nbsp;&nbsp;&nbsp;&nbsp;");
            if (m_editMode) Tag("</td>");
        }
    }
    // This stands outside the child test on purpose of order: the row must be closed even when its
    // last child does not exist.
    if (last) MultiFieldRowEnd();
}

void THTMLBuffer::MultiFieldRowAddChild(std::int32_t labelNumber, std::int32_t childId, bool last)
{
    MultiFieldRowAdd(labelNumber, childId, last, [this](TNod& child) { WriteNodValue(&child, true, 10); });
}

void THTMLBuffer::MultiFieldRowAddSeconds(std::int32_t labelNumber, std::int32_t childId, bool last)
{
    // The input is named by the child's root path, which ties the posted value to that node.
    MultiFieldRowAdd(labelNumber, childId, last,
        [this](TNod& child) { WriteSecondsInput(child.GetRootPath(), child.GetValueText()); });
}

// ---------------------------------------------------------------------------------------------------
// Rows with browser-side helpers

void THTMLBuffer::WriteSecondsRowIntl(std::int32_t labelNumber, std::string_view name, std::string_view value)
{
    // This gives the same layout as FieldRowBegin, including the m_rightLabels choice, except that
    // the value cell carries no style.
    Tag("<tr>");
    if (m_rightLabels)
        Tag("<td align=Right>");
    else
        Tag("<td align=left>");
    WriteStyledText(HTMLIntlText(labelNumber), true, false);
    Tag("</td><td>");
    WriteSecondsInput(name, value);
    Tag("</td></tr>");
}

void THTMLBuffer::WriteChildSecondsRowIntl(std::int32_t labelNumber, std::int32_t childId)
{
    TNod* child = m_request.m_pageNod != nullptr ? m_request.m_pageNod->ChildById(childId) : nullptr;
    // Without the child there is neither a root path to name the input nor a value to fill it, so
    // no row is written.
    if (child == nullptr) return;
    WriteSecondsRowIntl(labelNumber, child->GetRootPath(), child->GetValueText());
}

// Writes two visible inputs for the coefficients A and B, a hidden input for X, and a picture
// whose click hands all three to the browser function WFnctAff. The script addresses the inputs by
// element ID, while their names are the root paths of the nodes. All three children must exist,
// otherwise nothing is written and no script library is requested.
void THTMLBuffer::WriteLinearCoefRow(
    std::int32_t aId, std::int32_t bId, std::uint8_t position, bool flag, std::int32_t xId)
{
    if (m_request.m_pageNod == nullptr) return;
    TNod* a = m_request.m_pageNod->ChildById(aId);
    TNod* b = m_request.m_pageNod->ChildById(bId);
    TNod* x = m_request.m_pageNod->ChildById(xId);
    if (a == nullptr || b == nullptr || x == nullptr) return;
    // The element IDs derive from the property IDs, so 12 gives WID_12. They consist of a fixed
    // prefix and a number, which is why they can be written with Raw below.
    const std::string idA = HTMLWidgetId(aId);
    const std::string idB = HTMLWidgetId(bId);
    const std::string idX = HTMLWidgetId(xId);
    UseScriptLibs(THTMLLib::LinearCoef);
    MultiFieldRowBeginIntl(THTMLTextNo::CoefficientsA);
    Tag("<td>");
    THTMLWriter::TextInputBegin(*this, idA, a->GetRootPath(), a->GetValueText(), 10);
    Tag(">").Tag("</td><td>");
    WriteStyledText("   B ", true, false);
    Tag("</td><td>");
    THTMLWriter::TextInputBegin(*this, idB, b->GetRootPath(), b->GetValueText(), 10);
    Tag("><input type=hidden id=").Raw(idX).Tag(" name=\"").Text(x->GetRootPath()).Tag("\" value=\"");
    // HTMLAttrValueText has already escaped the value, so it must go out through Raw; a second
    // escape would show the entities themselves as text.
    Raw(HTMLAttrValueText(x->GetValueText())).Tag("\">").Tag("</td><td>");
    WriteLibImageBegin(TStoreItem::Picker);
    Tag(" alt=\"").Text(HTMLIntlText(THTMLTextNo::CoefficientsHelp));
    // The argument order is the contract with WFnctAff: the clicked picture, the IDs of X, A and
    // B, two picture URLs, the flag as 1 or 0, the caption and the position word. Arguments are in
    // single quotes because the attribute itself uses double quotes.
    Tag("\" style=\"cursor:pointer;\" onclick=\"WFnctAff(this,'").Raw(idX).Tag("','").Raw(idA).Tag("','").Raw(idB);
    Tag("','")
        .Raw(WebLibGifUrl(TStoreItem::PickerCalculate))
        .Tag("','")
        .Raw(WebLibGifUrl(TStoreItem::ButtonValidate))
        .Tag("',")
        .Raw(flag ? "1" : "0");
    Tag(",'").Raw(ScriptText(THTMLTextNo::CoefficientsCalc)).Tag("','").Raw(PositionWord(position)).Tag("');\">");
    Tag("</td>");
    MultiFieldRowEnd();
    Tag("</td>");
}

// Writes one colour field: a text input painted in its own colour and a picture that opens the
// colour picker. Several fields can share a row: the first call sets beginRow, the last sets
// endRow. A missing child writes nothing, whatever these flags say, so the first and last children
// of a shared row must exist.
void THTMLBuffer::WriteChildColorRow(
    std::int32_t childId, std::int32_t labelNumber, std::uint8_t position, bool endRow, bool beginRow)
{
    UseScriptLibs(THTMLLib::ColorPicker);
    TNod* child = m_request.m_pageNod != nullptr ? m_request.m_pageNod->ChildById(childId) : nullptr;
    if (child == nullptr) return;
    if (beginRow) {
        MultiFieldRowBeginIntl(labelNumber);
    } else {
        // A further field in the row has no row label, so its own label goes into an extra cell,
        // padded to keep it off the previous field.
        Tag("<td>");
        WriteStyledText("   " + HTMLIntlText(labelNumber) + " ", true, false);
        Tag("</td>");
    }
    const std::string id = HTMLWidgetId(childId);
    const std::string value = child->GetValueText();
    Tag("<td>");
    // The underscore appended to the ID must match the one in the onclick text below, where the ID
    // is passed unquoted, as a reference to the input and not as a string.
    THTMLWriter::TextInputBegin(*this, id + "_", child->GetRootPath(), value, 7);
    // An empty value gives -1, which stands for no colour, and HTMLColorStyle then adds no
    // background.
    const std::int32_t colour = HTMLParseColor(value, -1);
    THTMLWriter::StyleAttr(*this, HTMLColorStyle(colour, TColorUse::Background));
    // A dark background gets palette entry 22 as its text colour, which is white in the default
    // palette. Dark means that red, green and blue add up to less than 357 out of 765: 0x800000
    // gives 128 and switches, 0xC0C0C0 gives 576 and keeps the normal text colour.
    if (colour != -1 && ((colour >> 16) & 255) + ((colour >> 8) & 255) + (colour & 255) < 357)
        THTMLWriter::StyleAttr(*this, HTMLColorStyle(static_cast<std::int32_t>(Palette()[22]), TColorUse::Text));
    Tag(">").Tag("</td><td>");
    WriteLibImageBegin(TStoreItem::Picker);
    Tag(" alt=\"").Text(HTMLIntlText(THTMLTextNo::ChooseColor));
    Tag("\" style=\"cursor:pointer;position:relative;\" onclick=\"WColorPicker(this,").Raw(id).Tag("_,'");
    Raw(ScriptText(THTMLTextNo::ChooseColor)).Tag("','").Raw(WebLibGifUrl(TStoreItem::ColorPickerTable)).Tag("','");
    Raw(PositionWord(position)).Tag("');\">").Tag("</td>");
    if (endRow) {
        MultiFieldRowEnd();
        Tag("</td>");
    }
}

// Writes a table of its own, not a form row, so it must not be placed directly between table rows.
// The frame takes the node's name as its name, or an empty one for a null node.
void THTMLBuffer::WriteNodIFrame(TNod* node, std::int32_t pageMode, std::string_view helpText, std::int32_t helpImage)
{
    TableBegin(0, 0, 0);
    Tag("<tr>").Tag("<td>");
    const std::string name = node != nullptr ? node->GetName() : std::string();
    HTMLIFrameTag(*this, name, name, WebNodUrl(node, pageMode), false, true, 0, 600, 30);
    Tag("</td>");
    // The help cell appears only with a help text, which becomes the picture's alternative text;
    // helpImage 0 selects the standard help picture.
    if (!helpText.empty()) {
        Tag("<td>");
        WriteLibImageBegin(helpImage != 0 ? helpImage : TStoreItem::FrameHelp);
        THTMLWriter::Attr(*this, "alt", helpText);
        Tag(">").Tag("</td>");
    }
    Tag("</tr>");
    TableEnd();
}
