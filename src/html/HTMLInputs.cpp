// Buttons and input controls: image and skinned buttons, check boxes and toggles, text inputs, selects,
// text areas, node value editors and the date and seconds inputs.

#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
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

// Stands in for a password that is shown but not editable; the length is fixed, so it tells
// nothing about the real value.
constexpr const char* kMaskedPassword = "********";

// Takes the text by value so that HTMLCut shortens a private copy and the caller's string stays
// whole.
std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

// The raw kind byte of the node's class; callers compare it with TQodType values or cast it to
// that type.
std::uint8_t ValueKind(const TNod& node) { return node.Class().Info().kind; }

} // namespace

// ---------------------------------------------------------------------------------------------------
// Image buttons

void THTMLBuffer::WriteImageButtonIntl(
    std::string_view script, int code, bool enabled, std::int32_t altNumber, std::int32_t image)
{
    WriteImageButton(script, code, true, enabled, HTMLIntlText(altNumber), WebLibImageUrl(image));
}

void THTMLBuffer::WriteImageButtonAt(std::string_view script, int code, std::int32_t height, std::int32_t width,
    std::int32_t y, std::int32_t x, std::string_view alt, std::string_view imageUrl)
{
    // With a script the button is a plain picture that runs it on click; without one it is a form
    // input. Both branches leave the tag open, and the shared attributes that follow complete it.
    if (!script.empty())
        Tag("\r<img style=\"cursor:hand;\" onclick=\"").Raw(HTMLAttrScriptEscape(script)).Tag("\"");
    else
        THTMLWriter::InputBegin(*this, 7);
    // The frame is told that the page offers a post for the Validate code alone; other codes are
    // written without a note.
    if (code == ButtonCodeOf(THTMLButton::Validate)) m_frame.NotePostOffered();
    THTMLWriter::Attr(*this, "src", imageUrl);
    THTMLWriter::Attr(*this, "name", ButtonName(code));
    // The parameters arrive as height, width, y, x, but the style helper takes x, y, width,
    // height. All are plain integers, so a swapped pair would still compile and misplace the
    // button.
    Raw(HTMLPosStyleText(x, y, width, false, height));
    THTMLWriter::AttrIf(*this, "alt", alt);
    Tag(">");
}

void THTMLBuffer::WriteImageButtonAtIntl(std::string_view script, int code, std::int32_t height, std::int32_t width,
    std::int32_t y, std::int32_t x, std::int32_t altNumber, std::int32_t image)
{
    WriteImageButtonAt(script, code, height, width, y, x, HTMLIntlText(altNumber), WebLibImageUrl(image));
}

void THTMLBuffer::WriteLibImageSubmit(int code, std::int32_t image, bool enabled, std::int32_t altNumber)
{
    // An enabled button is an image input that submits the form under the button's name. The
    // disabled one is a bare picture faded to 20 percent opacity, with no name and nothing to
    // submit.
    if (enabled) {
        if (code == ButtonCodeOf(THTMLButton::Validate)) m_frame.NotePostOffered();
        Tag("\r<input type=\"image\"");
        THTMLWriter::Attr(*this, "src", WebLibGifUrl(image));
        THTMLWriter::Attr(*this, "name", ButtonName(code));
        // Number 0 means no alternative text, and the attribute is then left out.
        if (altNumber != 0) THTMLWriter::Attr(*this, "alt", HTMLIntlText(altNumber));
        Tag(">");
        return;
    }
    Tag("<img");
    THTMLWriter::Attr(*this, "src", WebLibGifUrl(image));
    Tag(" style=\"filter:progid:DXImageTransform.Microsoft.alpha(opacity=20);\">");
}

// ---------------------------------------------------------------------------------------------------
// Skinned buttons

void THTMLBuffer::WriteScriptButton(std::string_view script, std::string_view caption, std::int32_t width)
{
    // Inside a button bar the button brings its own cell, so that buttons line up in the bar's
    // row; outside a bar the table stands alone.
    if (m_buttonBarOpen) Tag("<TD align=center>");
    // Zero asks for the default and is replaced before the lower limit applies: 0 gives 110, 5
    // gives 20 and 60 stays 60.
    if (width == 0) width = 110;
    if (width < 20) width = 20;
    // The WClass value WBP marks this table as a button. The HideAllBp script finds the tables to
    // hide by that exact value.
    Tag("<TABLE WClass=\"WBP\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" width=").Int(width);
    // The handler sits on the row, so both edges and the caption react to the click. The script
    // goes into a double-quoted attribute and is escaped for it.
    Tag("><TR OnClick=\"").Raw(HTMLAttrScriptEscape(script)).Tag("\" style=\"font-size=10;cursor:hand;\"><TD width=4>");
    WriteLibImage(TStoreItem::ButtonLeft);
    Tag("</td>").Tag("<TH background=\"").Raw(WebLibGifUrl(TStoreItem::ButtonBackground)).Tag("\">");
    // An empty caption is replaced by a non-breaking space so that the middle cell is not left
    // without content.
    if (caption.empty())
        Tag("&nbsp;");
    else
        Text(caption);
    Tag("</TH><TD width=4>");
    WriteLibImage(TStoreItem::ButtonRight);
    Tag("</TD></TR></TABLE>");
    if (m_buttonBarOpen) Tag("</TD>");
}

void THTMLBuffer::WritePostButton(int code, std::string_view caption)
{
    if (code == ButtonCodeOf(THTMLButton::Validate)) m_frame.NotePostOffered();
    // A submit made by script sends no pressed button, so a hidden input with the button's name is
    // added first and tells the server which one was used. The script takes the page's first form,
    // so the page must have one.
    WriteScriptButton("var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name='" + ButtonName(code)
            + "';document.forms[0].appendChild(MyIn);document.forms[0].submit();",
        caption, 0);
}

// Like WritePostButton, but the hidden input is named from the pair a and b. Modes 0 and 1 submit
// the first form, mode 2 resets it, and with another mode the click just adds the input.
void THTMLBuffer::WriteCommandButton(
    std::int32_t a, std::int32_t b, std::int32_t width, int mode, std::string_view caption)
{
    std::string script = "var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name='" + HTMLCtrlName(a, b)
        + "';document.forms[0].appendChild(MyIn);";
    // The row's handler has no form in its scope: the form is named.
    if (mode == 0 || mode == 1)
        script += "document.forms[0].submit();";
    else if (mode == 2)
        script += "document.forms[0].reset();";
    WriteScriptButton(script, caption, width);
}

void THTMLBuffer::HideAllBpScript()
{
    // One definition per page is enough, however many submit buttons the page has.
    if (ScriptSectionText(TScriptSection::Global).find("function HideAllBp()") != std::string::npos) return;
    // The function is put together by three calls that must stay in this order. This part opens
    // it, collects the tables and inputs of the page, and hides the tables marked as buttons.
    AddScriptLine(
        "\rfunction HideAllBp()\r{\rvar x = document.getElementsByTagName('table');var y="
        "document.getElementsByTagName('input')\rfor (var i=0;i<x.length;i++)\r{\rif (x[i].getAttribute('WClass') == "
        "'WBP')\rx[i].style.display = 'none';\r}");
    // For each file input a new cell with a picture is appended two parents up, which fits an
    // input placed directly in a cell of a row.
    AddScriptLine("for (var i=0;i<y.length;i++)\r{\rif (y[i].type == 'file'){\rMyImg=document.createElement(\"img\");"
                  "MyImg.src=\""
        + WebLibGifUrl(TStoreItem::FileInput)
        + "\";MyCell=document.createElement(\"TD\");MyCell.appendChild(MyImg);y[i].parentNode.parentNode."
          "appendChild(MyCell);");
    // Closes the test and the loop left open by the previous part, then the function itself.
    AddScriptLine("}}\rreturn true;}");
}

void THTMLBuffer::WriteSubmitButton(int code, std::string_view caption, std::int32_t width, int mode)
{
    // Has to be offered before the button, whose handler calls HideAllBp in modes 0 and 1.
    HideAllBpScript();
    // Mode 2 makes a reset button, which posts nothing, so it is not reported even with the
    // Validate code.
    if (code == ButtonCodeOf(THTMLButton::Validate) && mode != 2) m_frame.NotePostOffered();
    // In an inline handler a bare parentNode means the parent of the clicked row. The loop climbs
    // from there until it meets a form and has no other stop, so the button must be written inside
    // one.
    std::string script = "var Ip=document.createElement('input');Ip.type='hidden';Ip.name='" + ButtonName(code)
        + "';var Fm=parentNode;while(Fm.tagName!='FORM')Fm=Fm.parentNode;Fm.appendChild(Ip);";
    // The handler sits on a table row, which has no form in its scope: the form found is the one submitted.
    if (mode == 0 || mode == 1)
        script += "HideAllBp();Fm.submit();";
    else if (mode == 2)
        script += "Fm.reset();";
    WriteScriptButton(script, caption, width);
}

void THTMLBuffer::WriteSubmitButtonIntl(int code, std::int32_t captionNumber, std::int32_t width, int mode)
{
    WriteSubmitButton(code, HTMLIntlText(captionNumber), width, mode);
}

void THTMLBuffer::WriteActionButton(int code, std::int32_t captionNumber)
{
    // Fixes the width at 100 and uses mode 1, so the button hides the page's buttons and submits.
    WriteSubmitButtonIntl(code, captionNumber, 100, 1);
}

void THTMLBuffer::WriteNodWindowButton(TNod* node, std::int32_t pageMode, std::int32_t width, int windowHeight,
    int windowWidth, std::string_view caption, std::string_view windowName, std::string_view query)
{
    // Without a node nothing is written, not even an empty cell in an open button bar.
    if (node == nullptr) return;
    WriteScriptButton(NodWindowOpenScript(node, pageMode, TResizable::No, windowHeight, windowWidth, windowName, query),
        caption, width);
}

// Sets the flag that WriteScriptButton reads to wrap each button in a cell. Bars do not nest: a
// second begin is ignored, and the first end closes the bar.
void THTMLBuffer::ButtonBarBegin()
{
    if (m_buttonBarOpen) return;
    m_buttonBarOpen = true;
    Tag("<Table cellSpacing=\"2\" cellPadding=\"0\" border=\"0\"><TR>");
}

void THTMLBuffer::ButtonBarNewRow()
{
    // Outside a bar there is no row to close, so the call does nothing.
    if (m_buttonBarOpen) Tag("</TR><TR>");
}

void THTMLBuffer::ButtonBarEnd()
{
    // An end without a begin writes nothing, which keeps stray closing tags out of the page.
    if (!m_buttonBarOpen) return;
    m_buttonBarOpen = false;
    Tag("</TR></Table>");
}

void THTMLBuffer::WriteStyledInput(std::string_view name, std::string_view caption, std::int32_t width, TInputKind kind)
{
    // The values of TInputKind are mapped onto the input types of InputBegin starting at 4, so the
    // order of the enum must follow that numbering.
    THTMLWriter::InputBegin(*this, 4 + static_cast<int>(kind));
    THTMLWriter::AttrIf(*this, "name", name);
    THTMLWriter::AttrIf(*this, "value", caption);
    THTMLWriter::StyleAttr(*this, "background-color:" + SkinColorText(21) + ";" + HTMLWidthStyleText(width));
    Tag(">");
}

// ---------------------------------------------------------------------------------------------------
// Check boxes and toggles

void THTMLBuffer::WriteCheckBox(std::string_view name, std::string_view label, bool enabled, bool checked)
{
    // A browser sends nothing for an unticked box. An enabled box is therefore written as a pair
    // sharing one name, with exactly one of the two ticked, so that a form post carries either 1
    // or 0.
    THTMLWriter::InputBegin(*this, 3);
    if (checked) Tag(" checked");
    if (enabled) {
        // A disabled box is not posted by the browser, so the field is announced to the frame in
        // the enabled case only.
        m_frame.NoteFieldToPost(name);
        // The click script uses this id, and the same id with an underscore, as bare variable
        // names. It must therefore be a valid script name as well as unique in the page.
        const std::string id = Cut(NewElementId(), 31);
        THTMLWriter::AttrIf(*this, "id", id);
        THTMLWriter::AttrIf(*this, "name", name);
        THTMLWriter::Attr(*this, "value", "1");
        // The twin is ticked exactly while the box is not.
        Tag(" onclick=\"").Raw(id).Tag("_.checked=!").Raw(id).Tag(".checked\"").Tag(">");
        // The hidden twin posts "0" when the box is not ticked.
        THTMLWriter::InputBegin(*this, 3);
        THTMLWriter::AttrIf(*this, "id", id + "_");
        THTMLWriter::AttrIf(*this, "name", name);
        // Starts opposite to the visible box: with checked false the twin is ticked, and a form
        // sent without a click posts 0.
        if (!checked) Tag(" checked");
        THTMLWriter::Attr(*this, "value", "0");
        Tag(" style=\"display:none\"").Tag(">");
    } else {
        // The disabled box gets neither id, name nor twin, so it shows a state without taking part
        // in the form.
        Tag(" disabled").Tag(">");
    }
    Text(label);
}

void THTMLBuffer::WriteNodCheckBox(bool enabled, TNod* node)
{
    if (node == nullptr) return;
    const bool checked = node->GetBool();
    std::string scratch;
    // The field is named by the node's root path, which is what ties the posted value to the node;
    // the label is left empty.
    WriteCheckBox(HTMLKeptNodRootPath(*node, scratch), "", enabled, checked);
}

// A picture that acts as a switch: clicking it flips a hidden check box and submits the form at
// once. The node's present value is not read here, so the picture looks the same for true and
// false.
void THTMLBuffer::WriteNodToggleImage(bool enabled, TNod* node, std::int32_t image)
{
    if (node == nullptr) return;
    const std::string id = NewElementId();
    Tag("\r<input type=\"image\"");
    // Image 0 selects the default toggle picture.
    THTMLWriter::Attr(*this, "src", WebLibGifUrl(image != 0 ? image : TStoreItem::ToggleDefault));
    // The disabled version ends here, before the click script and the hidden box, so the node's
    // path does not enter the form.
    if (!enabled) {
        Tag(" style=\"filter:progid:DXImageTransform.Microsoft.alpha(opacity=20);\">");
        return;
    }
    // The hidden box is written unticked whatever the node holds. A click on the picture ticks it,
    // and the post then carries 1 under the node's path.
    Tag(" onclick=\"").Raw(id).Tag(".checked=!").Raw(id).Tag(".checked;submit();\">");
    THTMLWriter::InputBegin(*this, 3);
    THTMLWriter::AttrIf(*this, "id", id);
    THTMLWriter::AttrIf(*this, "name", node->GetRootPath());
    THTMLWriter::Attr(*this, "value", "1");
    Tag(" style=\"display:none\">");
}

// ---------------------------------------------------------------------------------------------------
// Inputs and node values

void THTMLBuffer::WriteTextInput(std::int32_t size, bool password, std::string_view value, std::string_view name,
    std::string_view label, bool readOnly)
{
    Text(label);
    // A read-only input still gets its name but is not announced to the frame as a field to post.
    if (!readOnly) m_frame.NoteFieldToPost(name);
    THTMLWriter::InputBegin(*this, password ? 1 : 0);
    THTMLWriter::AttrIf(*this, "name", name);
    if (readOnly) Tag(" readonly");
    // A password never travels back to the browser.
    THTMLWriter::AttrIf(*this, "value", password ? std::string_view() : value);
    THTMLWriter::SizeAttr(*this, size);
    Tag(">");
}

void THTMLBuffer::WriteNodInput(std::int32_t size, bool password, TNod* node)
{
    if (node == nullptr) return;
    // Editing needs both the page's edit mode and the node's writable attribute; failing either,
    // the value is written as text below.
    if (m_editMode && node->HasAttrib(kAttrWritable)) {
        // Declared here and not inside the call, because the path returned by reference may live
        // in it and is used twice below.
        std::string scratch;
        const std::string& name = HTMLKeptNodRootPath(*node, scratch);
        m_frame.NoteFieldToPost(name);
        THTMLWriter::InputBegin(*this, password ? 1 : 0);
        THTMLWriter::AttrIf(*this, "name", name);
        // A password input is left without a value and opens empty.
        if (!password) THTMLWriter::AttrIf(*this, "value", node->GetValueText());
        THTMLWriter::SizeAttr(*this, size);
        Tag(">");
        return;
    }
    // The mask is the same for each password, an empty one included.
    WriteStyledText(password ? std::string(kMaskedPassword) : node->GetValueText(), false, true);
}

// Picks the control for a node's value in a fixed order: the node's own writer first, then the
// blob marker, then a control chosen by kind. The caller's wish to edit counts only together with
// edit mode and the writable attribute.
void THTMLBuffer::WriteNodValue(TNod* node, bool editable, std::int32_t size)
{
    if (node == nullptr) return;
    const bool mayEdit = editable && m_editMode && node->HasAttrib(kAttrWritable);
    // A node that writes its own value returns true and ends the work here. It is told whether
    // editing is allowed, since the checks below are then skipped.
    if (node->WriteHTMLValue(*this, mayEdit)) return;
    const std::uint8_t kind = ValueKind(*node);
    // Blob content is not put in the page; a fixed marker stands for it, editable or not.
    if (kind == static_cast<std::uint8_t>(TQodType::Blob)) {
        Tag("<i>").Tag("BLOB").Tag("</i>");
        return;
    }
    // A readable node gets the check box, which shows its state. One without that attribute gets
    // the toggle picture, which does not.
    auto booleanControl = [&](bool enabled) {
        if (node->HasAttrib(kAttrReadable))
            WriteNodCheckBox(enabled, node);
        else
            WriteNodToggleImage(enabled, node, 0);
    };
    // Read-only booleans keep their control in disabled form, and all other kinds are written as
    // plain text.
    if (!mayEdit) {
        if (kind == static_cast<std::uint8_t>(TQodType::Boolean))
            booleanControl(false);
        else
            WriteStyledText(node->GetValueText(), false, true);
        return;
    }
    // Numeric kinds have fixed input sizes and ignore the size argument. Strings use it, capped at
    // 255: 40 stays 40, while 256 becomes 255.
    switch (static_cast<TQodType>(kind)) {
    case TQodType::Boolean:
        booleanControl(true);
        break;
    case TQodType::Small:
        WriteNodInput(3, false, node);
        break;
    case TQodType::Short:
        WriteNodInput(5, false, node);
        break;
    case TQodType::Long:
    case TQodType::Single:
    case TQodType::Double:
        WriteNodInput(10, false, node);
        break;
    case TQodType::String:
        WriteNodInput(size < 256 ? size : 255, false, node);
        break;
    // Blob has already returned above. An editable Nil node gets no control at all.
    case TQodType::Nil:
    case TQodType::Blob:
        break;
    }
}

void THTMLBuffer::WriteNodValueCell(TNod* node, bool editable, std::int32_t size)
{
    // The cell is written even for a null node, so the columns of the row stay aligned.
    Tag("<td>");
    WriteNodValue(node, editable, size);
    Tag("</td>");
}

void THTMLBuffer::WriteNodLinkedValue(TNod* node, std::int32_t size, int pickerOption)
{
    if (node == nullptr) return;
    // The editor is an optional hook of the environment. It returns true once it has written the
    // control; if it is not set or returns false, the plain node value is written instead.
    const auto& editor = HTMLEnvironment().linkedValueEditor;
    if (editor && editor(*this, *node, size, pickerOption)) return;
    WriteNodValue(node, true, size);
}

// ---------------------------------------------------------------------------------------------------
// Selects

void THTMLBuffer::SelectBegin(std::int32_t size, std::int32_t width, bool submitOnChange, std::string_view name)
{
    Tag("<select").Raw(m_elementStyle);
    THTMLWriter::AttrIf(*this, "name", name);
    THTMLWriter::SizeAttr(*this, size);
    // A select that submits its form on change is not announced as a field to post; one that waits
    // for a button is.
    if (submitOnChange)
        Tag(" onChange=\"this.form.submit()\"");
    else
        m_frame.NoteFieldToPost(name);
    THTMLWriter::StyleAttr(*this, HTMLWidthStyleText(width));
    Tag(">");
}

void THTMLBuffer::WriteOptionColor(
    std::string_view value, std::string_view caption, bool background, std::uint8_t paletteIndex, bool selected)
{
    Tag("<option");
    // Palette index 0 means no colour, and the background flag then has no effect.
    if (paletteIndex != 0)
        THTMLWriter::StyleAttr(*this, std::string(background ? "background:" : "color:") + SkinColorText(paletteIndex));
    THTMLWriter::Attr(*this, "value", value);
    if (selected) Tag(" selected");
    Tag(">").Text(caption).Tag("</option>").CR();
}

void THTMLBuffer::WriteOption(std::string_view value, std::string_view caption, bool selected)
{
    WriteOptionColor(value, caption, false, 0, selected);
}

void THTMLBuffer::SelectEnd() { Tag("</select>"); }

// Builds a select from one text: entries are split by a bar, value and caption by an equals sign,
// and a leading hash marks the selected entry. So 1=Low|#2=High gives two options with 2 selected.
void THTMLBuffer::WriteOptionSelect(std::string_view list, std::int32_t width, std::string_view name)
{
    SelectBegin(1, width, false, name);
    for (int n = 1;; ++n) {
        const std::string entry = StrExtractField(list, n, '|');
        // The first empty entry ends the list, so a doubled bar hides everything after it:
        // a=A||b=B offers just A.
        if (entry.empty()) break;
        std::string value = StrExtractField(entry, 1, '=');
        const bool selected = !value.empty() && value.front() == '#';
        // The hash is a marker and not part of the value, so it is removed before the option is
        // written.
        if (selected) value.erase(0, 1);
        // An entry without a value is skipped, not taken as the end: in #=None|1=One the second
        // entry still appears.
        if (value.empty()) continue;
        WriteOption(value, StrExtractField(entry, 2, '='), selected);
    }
    SelectEnd();
}

void THTMLBuffer::WriteNodOptionSelect(std::string_view list, std::int32_t width, TNod* node)
{
    if (node == nullptr) return;
    WriteOptionSelect(list, width, node->GetRootPath());
}

// Writes a text field followed by a select that fills it. The select is left open: the caller adds
// the options and then calls SelectEnd. With a null node nothing is opened, so neither may follow.
void THTMLBuffer::ComboBegin(TNod* node, std::int32_t size)
{
    if (node == nullptr) return;
    const std::string id = NewElementId();
    THTMLWriter::TextInputBegin(*this, id, node->GetRootPath(), node->GetValueText(), size);
    Tag(">").Tag("&nbsp;");
    WriteLibImage(TStoreItem::ComboArrow);
    Tag("&nbsp;").Tag("<select").Raw(m_elementStyle);
    // The select has an id for the script but no name, so the text field alone is posted.
    THTMLWriter::AttrIf(*this, "id", id + "_");
    THTMLWriter::SizeAttr(*this, 1);
    THTMLWriter::Attr(*this, "style", "background-color:#C0C0C0;");
    // Copies the chosen value into the text field. An option with an empty value copies nothing
    // and leaves the typed text as it is.
    Tag(" onclick=\"if(").Raw(id).Tag("_.value!=''){").Raw(id).Tag(".value=").Raw(id).Tag("_.value;}\"").Tag(">");
}

// ---------------------------------------------------------------------------------------------------
// Text areas

void THTMLBuffer::WriteTextAreaReadOnly(std::int32_t columns, std::int32_t rows, std::string_view text)
{
    // This area has no name, so its text is displayed but not sent with the form.
    Tag("<textarea cols=\"").Int(columns).Tag("\" rows=\"").Int(rows);
    Tag("\"  maxlength=\"255\" style=\"background-color:transparent;overflow:hidden\" readonly>");
    Text(text).Tag("</textarea>");
}

void THTMLBuffer::WriteNodTextArea(std::int32_t columns, std::int32_t rows, std::string_view overflow, bool editable,
    TNod* node, std::int32_t maxLength)
{
    if (node == nullptr) return;
    Tag("<textarea");
    THTMLWriter::AttrIf(*this, "name", node->GetRootPath());
    Tag(" cols=\"").Int(columns).Tag("\" rows=\"").Int(rows).Tag("\"");
    // A maxLength of 0 means 255 here, unlike in WriteNodBlobTextArea, where 0 means no limit
    // attribute.
    Tag(" maxlength=\"").Int(maxLength != 0 ? maxLength : 255).Tag("\"");
    // Edit mode is not consulted here, so the caller must take it into account in the editable
    // argument.
    if (node->HasAttrib(kAttrWritable) && editable) {
        m_frame.NoteFieldToPost(node->GetRootPath());
        Tag(" style=\"overflow:").Raw(HTMLAttrScriptEscape(overflow)).Tag("\"");
    } else
        Tag(" style=\"background-color:transparent;overflow:").Raw(HTMLAttrScriptEscape(overflow)).Tag("\" readonly");
    Tag(">").TextAreaText(node->GetValueText()).Tag("</textarea>");
}

void THTMLBuffer::WriteNodBlobTextArea(std::int32_t columns, std::int32_t rows, std::string_view overflow,
    bool editable, TNod* node, std::int32_t maxLength)
{
    if (node == nullptr) return;
    Tag("<textarea");
    THTMLWriter::AttrIf(*this, "name", node->GetRootPath());
    Tag(" cols=\"").Int(columns).Tag("\" rows=\"").Int(rows).Tag("\"");
    // Zero leaves the attribute out, so a blob's text has no length limit in the browser.
    if (maxLength != 0) Tag(" maxlength=\"").Int(maxLength).Tag("\"");
    if (node->HasAttrib(kAttrWritable) && editable) {
        m_frame.NoteFieldToPost(node->GetRootPath());
        Tag(" style=\"overflow:").Raw(HTMLAttrScriptEscape(overflow)).Tag("\"");
    } else
        Tag(" style=\"background-color:transparent;overflow:").Raw(HTMLAttrScriptEscape(overflow)).Tag("\" readonly");
    Tag(">");
    // A node without a blob gives an empty area; the closing tag is written either way.
    if (const TBuffer* blob = node->GetBLOB()) TextAreaText(blob->View());
    Tag("</textarea>");
}

// ---------------------------------------------------------------------------------------------------
// Date and seconds

void THTMLBuffer::WriteDateInput(std::string_view name, std::int32_t time, bool mayBeEmpty, bool withTimeOfDay)
{
    // The focus and change handlers below call functions of the calendar library, so the page has
    // to load it.
    UseScriptLibs(THTMLLib::Calendar);
    m_frame.NoteFieldToPost(name);
    // Time 0 is shown as an empty field only if mayBeEmpty is set; otherwise it is formatted like
    // any other time.
    const std::string text
        = mayBeEmpty && time == 0 ? std::string() : Cut(HTMLTimeText(time, withTimeOfDay ? 2 : 4), 31);
    Tag("<Div><input type=text size=").Raw(withTimeOfDay ? "17" : "9").Tag(" name=\"").Text(name);
    Tag("\" value=\"")
        .Raw(HTMLAttrValueText(text))
        .Tag("\" onfocus=\"WCalendar(this,")
        .Raw(std::to_string(TStoreItem::ButtonValidate));
    Tag(");\" onchange=\"WCalendarDoClose();\"></Div>");
}

void THTMLBuffer::WriteSecondsInput(std::string_view name, std::string_view value)
{
    UseScriptLibs(THTMLLib::Seconds);
    // The text field takes this id with an underscore added, and the picker's click script passes
    // the field by that same name, so both places must change together.
    const std::string id = Cut(NewElementId(), 15);
    Tag("<table cellspacing=0 cellpadding=0><tr><td>");
    THTMLWriter::TextInputBegin(*this, id + "_", name, value, 8);
    Tag("></td><td>&nbsp;");
    WriteLibImageBegin(TStoreItem::Picker);
    // Two layers of escaping in a fixed order: first for the script string, then for the attribute
    // around it. The browser undoes them in reverse, decoding the attribute before it reads the
    // script.
    const auto js = [](std::int32_t number) { return HTMLAttrScriptEscape(JSStrEscape(HTMLIntlText(number))); };
    Tag(" alt=\"").Text(HTMLIntlText(THTMLTextNo::SecondsHelp));
    Tag("\" style=\"cursor:pointer;position:relative;\" onclick=\"WFctTimeToSec(this,").Raw(id).Tag("_,'");
    Raw(WebLibGifUrl(TStoreItem::ButtonValidate)).Tag("','").Raw(js(THTMLTextNo::SecondsTitle)).Tag("','");
    Raw(js(THTMLTextNo::DayLetter)).Tag("','").Raw(js(THTMLTextNo::HourLetter)).Tag("','");
    // The last two string arguments of the call are empty but still hold their places in the
    // argument list.
    Tag("','");
    Tag("');\"></td></tr></table>");
}
