// Page forms, the header bar and its buttons, the toolbar, and the reading of posted data.

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

#include <algorithm>

namespace {

// Ties a header button to its library picture and the number of its alt text. WriteStandardButton
// searches the table by button, so the order of rows here has no effect on the page; the two order
// arrays below decide that.
struct TStandardButton {
    THTMLButton button;
    std::int32_t image;
    std::int32_t alt;
};

constexpr TStandardButton kStandardButtons[] = {
    { THTMLButton::Validate, TStoreItem::ButtonValidate, THTMLTextNo::Validate },
    { THTMLButton::Cancel, TStoreItem::ButtonCancel, THTMLTextNo::Cancel },
    { THTMLButton::Add, TStoreItem::ButtonAdd, THTMLTextNo::Add },
    { THTMLButton::Delete, TStoreItem::ButtonDelete, THTMLTextNo::Delete },
    { THTMLButton::Refresh, TStoreItem::ButtonRefresh, THTMLTextNo::Refresh },
    { THTMLButton::Help, TStoreItem::ButtonHelp, THTMLTextNo::Help },
    { THTMLButton::Print, TStoreItem::ButtonPrint, THTMLTextNo::Print },
    { THTMLButton::Back, TStoreItem::ButtonBack, THTMLTextNo::Back },
    { THTMLButton::PageFirst, TStoreItem::PageFirst, 0 },
    { THTMLButton::PagePrevious, TStoreItem::PagePrevious, 0 },
    { THTMLButton::PageNext, TStoreItem::PageNext, 0 },
    { THTMLButton::PageLast, TStoreItem::PageLast, 0 },
};

// Help and Print are left out, so a compact page does not show them even when their bits are set.
constexpr THTMLButton kCompactButtonOrder[] = { THTMLButton::Validate, THTMLButton::Cancel, THTMLButton::Add,
    THTMLButton::Delete, THTMLButton::Refresh, THTMLButton::Back, THTMLButton::PageFirst, THTMLButton::PagePrevious,
    THTMLButton::PageNext, THTMLButton::PageLast };
constexpr THTMLButton kNormalButtonOrder[] = { THTMLButton::Validate, THTMLButton::Cancel, THTMLButton::Add,
    THTMLButton::Delete, THTMLButton::Refresh, THTMLButton::Help, THTMLButton::Print, THTMLButton::Back,
    THTMLButton::PageFirst, THTMLButton::PagePrevious, THTMLButton::PageNext, THTMLButton::PageLast };

// Upper limit for the name width that ReadNextPair passes on, whatever its caller asks for.
constexpr std::size_t kPairNameMax = 255;

// Takes its text by value because HTMLCut shortens in place; the caller's string stays whole.
std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Buttons of the header

void THTMLBuffer::WriteImageButton(
    std::string_view script, int code, bool small, bool enabled, std::string_view alt, std::string_view imageUrl)
{
    // A disabled button is a bare picture. An enabled one with a script runs it on click, and one
    // without a script becomes a form input, so that the click itself posts the button's name for
    // ButtonCode to read.
    if (!enabled)
        Tag("\r<img");
    else if (!script.empty())
        Tag("\r<img style=\"cursor:hand;\" onclick=\"").Raw(HTMLAttrScriptEscape(script)).Tag("\"");
    else
        THTMLWriter::InputBegin(*this, 7);
    // Noted for InsertValidateButton, which adds a Validate button only to a page that has not
    // offered one.
    if (enabled && code == ButtonCodeOf(THTMLButton::Validate)) m_frame.NotePostOffered();
    THTMLWriter::Attr(*this, "src", imageUrl);
    THTMLWriter::AttrIf(*this, "name", ButtonName(code));
    Tag(" align=\"middle\"");
    if (enabled) {
        if (small) Tag(" width=20 height=20");
        THTMLWriter::AttrIf(*this, "alt", alt);
    } else {
        Tag(" STYLE=\"filter:progid:DXImageTransform.Microsoft.alpha(opacity=20);\"");
    }
    Tag(">");
}

std::string THTMLBuffer::HelpButtonScript() const
{
    // A link set by the user is opened as it stands. The default link is a base that gets the
    // language and the form node's info text: "/help" with language code "en" and info text
    // "Users" gives "/help/en/Users". Without a form node the address ends at the slash.
    std::string url;
    if (!HTMLHelpLinkIsDefault())
        url = WebLinkUrl(HTMLHelpLink());
    else {
        std::string page = m_formNod != nullptr ? m_formNod->GetInfoText() : std::string();
        url = HTMLHelpLink() + "/" + IntlLanguageCode(IntlLanguage()) + "/" + page;
    }
    return "window.open('" + HTMLSafeUrl(url) + "','_Help','resizable=yes, toolbar=no');";
}

void THTMLBuffer::WriteStandardButton(THTMLButton standard)
{
    const int code = ButtonCodeOf(standard);
    // The range is checked first, so that the bit set is not asked about a code of 48 or more. A
    // clear bit means that the page did not ask for this button, and nothing is written.
    if (code >= 48 || !m_frame.m_headerButtons.test(static_cast<std::size_t>(code))) return;
    const TStandardButton* button = nullptr;
    for (const TStandardButton& candidate : kStandardButtons)
        if (candidate.button == standard) button = &candidate;
    if (button == nullptr) return;
    std::string script;
    std::string alt = HTMLIntlText(button->alt);
    switch (standard) {
    case THTMLButton::Validate:
        script = m_frame.m_validateScript;
        break;
    case THTMLButton::Cancel:
        // Without a script of its own, Cancel puts the fields of the page's first form back to the
        // values they were loaded with; nothing is posted.
        script = m_frame.m_cancelScript.empty() ? "document.forms[0].reset();" : m_frame.m_cancelScript;
        UseScriptLibs(THTMLLib::Utilities);
        break;
    case THTMLButton::Delete:
        // In edit mode the click opens a small confirmation window on the delete target, or on the
        // requested path when no target is set. Otherwise the script stays empty and
        // WriteImageButton writes a form input without alt text.
        if (m_editMode) {
            const std::string url = m_frame.m_deleteTarget != nullptr
                ? NodPageUrl(m_frame.m_deleteTarget, m_request.m_pageMode, "")
                : HTMLSessionFormUrl(m_request.m_requestPath);
            script = "WGUIOpenSubWindow('" + HTMLSafeUrl(url) + "?KillConf',WAbsMainFrame().WMain,400,140,false);";
            UseScriptLibs(THTMLLib::Shell);
        } else {
            alt.clear();
        }
        break;
    case THTMLButton::Refresh:
        script = m_frame.m_refreshScript;
        break;
    case THTMLButton::Help:
        // Without a help link there is nothing to open, so the button is dropped although its bit
        // is set.
        if (HTMLHelpLink().empty()) return;
        script = HelpButtonScript();
        break;
    case THTMLButton::Print:
        script = "WPrint();";
        UseScriptLibs(THTMLLib::Utilities);
        break;
    // Add, Back and the paging buttons have no script, so they are written as inputs that post
    // their own code.
    default:
        break;
    }
    WriteImageButton(script, code, true, true, alt, WebLibGifUrl(button->image));
}

// ---------------------------------------------------------------------------------------------------
// Forms

void THTMLBuffer::FormBegin(std::string_view title, std::int32_t icon, std::int32_t iconAltNumber,
    std::uint8_t pageKind, THeaderButtons buttons, std::int32_t pageMode, TNod* node)
{
    // Stores the buttons and the page node, begins the page, then writes the form tag and the
    // header in the compact or the normal layout. Each way through marks the place where
    // InsertValidateButton may later put a Validate button, except a compact form without header
    // bar, which marks none.
    m_formOpen = true;
    m_frame.m_headerButtons = buttons;
    // A page with a header pager gets the four paging buttons on top of those the caller passed.
    if (m_frame.m_headerPager)
        for (THTMLButton button :
            { THTMLButton::PageFirst, THTMLButton::PagePrevious, THTMLButton::PageNext, THTMLButton::PageLast })
            m_frame.m_headerButtons.set(static_cast<std::size_t>(ButtonCodeOf(button)));
    m_request.m_pageNod = node;
    PageBegin(title, pageKind);

    const bool toolbarFull = m_frame.HasToolbar();
    const bool buttonCell
        = m_frame.m_closeButton || m_frame.m_parametersButton || m_frame.m_headerButtons.any() || toolbarFull;

    // Shared by the three places that can show the toolbar. An entry with a picture becomes an
    // image button with its caption as alt text; one without becomes a text button.
    auto writeToolbar = [this] {
        m_frame.TakeToolbar([this](const std::string& imageUrl, const std::string& caption, const std::string& script) {
            if (imageUrl.empty())
                WriteToolTextButton(script, caption);
            else
                WriteImageButton(script, 0, true, true, caption, imageUrl);
        });
    };

    if (m_request.m_compactLayout) {
        std::string action = WebNodUrl(node, pageMode);
        // The query goes along in the action, so the post comes back to the page with the same
        // parameters: query "a=1" appends "?a=1".
        if (!m_request.m_query.empty()) action += "?" + m_request.m_query;
        Tag("<FORM height=100% METHOD=\"post\"");
        THTMLWriter::Attr(*this, "action", action);
        Tag(">");
        if (m_frame.m_headerBarWanted) {
            Tag("<TABLE id=\"QORFormBegin\" style=\"margin:0px;border:0px;background-color:#DFDFF4;width:100%\">");
            Tag("<TR height=25>");
            if (icon != 0) {
                Tag("<TD style=\"text-align:left;width:30px;\">");
                WriteLibImage(icon);
                Tag("</td>");
            }
            Tag("<TD style=\"font-size:12px;color:#000000;text-align:left;width:100%\"><b>");
            Text(StrEllipsis(title, 47)).Tag("</b></TD>");
            if (buttonCell) {
                Tag("<TD align=\"right\"><nobr>");
                // Marked ahead of the toolbar and the standard buttons, so a Validate button added
                // later stands first in the cell.
                MarkValidateSlot(THTMLPageFrame::TValidateSlot::InCell);
                writeToolbar();
                for (THTMLButton button : kCompactButtonOrder) WriteStandardButton(button);
                Tag("&nbsp;").Tag("</nobr></td>");
            } else {
                // No button cell is open here, so the slot kind tells InsertValidateButton to
                // bring a table cell of its own.
                MarkValidateSlot(THTMLPageFrame::TValidateSlot::Cell);
            }
            Tag("\r</TR></TABLE>");
        }
        // The compact form ends here: it sets no m_formNod, carries no hidden WLVID field and
        // defines no closing function.
        return;
    }

    m_formNod = m_request.m_pageNod;
    Tag("<FORM height=100% METHOD=\"post\"").Tag(" id=\"WFORM\" name=\"WFORM\"");
    // Without a node the form has no action attribute, and the browser then posts to the page's
    // own address.
    if (node != nullptr) {
        std::string action = WebNodUrl(node, pageMode);
        // A negative page mode posts to the explorer view, and "?Explore" then takes the place of
        // the request's query.
        if (pageMode < 0)
            action += "?Explore";
        else if (!m_request.m_query.empty())
            action += "?" + m_request.m_query;
        THTMLWriter::Attr(*this, "action", action);
    }
    AddScriptTo(TScriptSection::OnSubmit, " ");
    Raw(FnctEventAttrText(TScriptSection::OnSubmit)).Tag(">");
    // The page's value list travels in this hidden field, so the browser sends it back with the
    // post.
    Tag("<input")
        .Tag(" id=\"WLVID\" name=\"WLVID\"")
        .Tag(" type=\"hidden\" value=\"")
        .Text(m_request.m_valueList)
        .Tag("\">\r");
    // From here on the member holds a script expression instead of plain script text. A script set
    // by the page is quoted, so that go() becomes "go()", while the default stays a call to be
    // evaluated.
    m_frame.m_closeScript = m_frame.m_closeScript.empty() ? "_URLChangeIdService(document.URL,\"\")"
                                                          : "\"" + JSStrEscape(m_frame.m_closeScript) + "\"";

    if (!m_frame.m_headerBarWanted) {
        // A form without header still shows its tool bar (a network's reset, a monitor's window), in a
        // row of its own at the form's start.
        if (!toolbarFull) {
            // With neither header nor toolbar there is no table to put a button in, so a Validate
            // button added later must bring a whole row.
            MarkValidateSlot(THTMLPageFrame::TValidateSlot::Row);
            return;
        }
        ToolRowBegin();
        MarkValidateSlot(THTMLPageFrame::TValidateSlot::InCell);
        writeToolbar();
        ToolRowEnd();
        return;
    }
    // The function is defined for every normal form with a header bar, so that calls to it find
    // it. Its body stays empty when m_closeAfterPost is not 0 and the page has no close button.
    AddScript("\r\rfunction WThisWinDoClose() {");
    if (m_frame.m_closeAfterPost == 0 || m_frame.m_closeButton)
        AddScript("\rif (parent.Opener) parent.Opener.WGUICloseSubWindow(); else parent.WGUICloseSubWindow();");
    AddScript("\r}");
    UseScriptLibs(THTMLLib::Shell);
    AddOnLoadScriptLine("WAutoHideForm();");
    Tag("<TABLE id=\"QORFormBegin\" width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" background=\"")
        .Text(GUISkinValue(21))
        .Tag("\">");
    Tag("<TR height=25").Raw(HTMLPrintAttrText()).Tag(">");
    if (icon != 0) {
        Tag("<TD align=\"center\" width=30>");
        WriteLibImageAltIntl(icon, iconAltNumber);
        Tag("</td>");
    }
    Tag("<TD align=\"left\" width=200 style=\"font-size:14;font-weight:bold;color:#000000;\"><nobr>");
    // Only a page with a close button shortens its title: 60 characters become the first 47 and
    // "...", while a title of exactly 47 stays whole.
    if (m_frame.m_closeButton && title.size() > 47)
        Text(title.substr(0, 47)).Tag("...");
    else
        Text(title);
    Tag("</nobr></TD>");
    if (buttonCell) {
        // The extra buttons must join before the loop below, which tests the bits. They are added
        // only to a cell that is there for another reason; they do not open one themselves.
        m_frame.m_headerButtons |= m_frame.m_extraHeaderButtons;
        Tag("\r<TD align=\"right\"><NoBR>");
        MarkValidateSlot(THTMLPageFrame::TValidateSlot::InCell);
        writeToolbar();
        for (THTMLButton button : kNormalButtonOrder) WriteStandardButton(button);
        Tag("&nbsp;&nbsp;");
        if (m_frame.m_closeButton)
            WriteImageButton("WThisWinDoClose();", 0, true, true, HTMLIntlText(THTMLTextNo::Close),
                WebLibGifUrl(TStoreItem::ButtonClose));
        if (m_frame.m_parametersButton)
            WriteImageButton("WParamShowHide();", 0, true, true, HTMLIntlText(THTMLTextNo::Parameters),
                WebLibGifUrl(TStoreItem::Collapsed));
        Tag("</NoBR>").Tag("</td>");
    } else {
        MarkValidateSlot(THTMLPageFrame::TValidateSlot::Cell);
    }
    Tag("\r</TR></TABLE>");
}

void THTMLBuffer::MarkValidateSlot(THTMLPageFrame::TValidateSlot slot)
{
    // The place is kept as an offset into the markup written so far. It holds only while nothing
    // is inserted or deleted before it.
    m_frame.m_validateSlot = slot;
    m_frame.m_validateAt = Size();
}

void THTMLBuffer::ToolRowBegin()
{
    // Leaves the table, row, cell and NoBR open. The caller writes its buttons and must then call
    // ToolRowEnd, which closes all four.
    Tag("<TABLE id=\"QORFormBegin\" width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" background=\"")
        .Text(GUISkinValue(21))
        .Tag("\"><TR height=25><TD align=\"right\"><NoBR>");
}

void THTMLBuffer::WriteToolTextButton(std::string_view script, std::string_view caption)
{
    // The script is escaped for the attribute and then written raw, so that it is not escaped a
    // second time; the caption goes through Text as ordinary page text.
    Tag("\r<span style=\"cursor:hand;cursor:pointer;font-size:11px;border:1px solid #8D8DB1;padding:1px 4px;"
        "margin-left:2px;background-color:#FFFFFF;\" onclick=\"")
        .Raw(HTMLAttrScriptEscape(script))
        .Tag("\">")
        .Text(caption)
        .Tag("</span>");
}

void THTMLBuffer::ToolRowEnd() { Tag("&nbsp;&nbsp;</NoBR></td></TR></TABLE>"); }

void THTMLBuffer::InsertValidateButton()
{
    // The button is needed only when an editor has fields to post and no other button offers it. A
    // slot that was never marked, or one beyond the present end of the markup, is left alone.
    if (!m_editMode || !m_frame.m_fieldsToPost || m_frame.m_postOffered
        || m_frame.m_validateSlot == THTMLPageFrame::TValidateSlot::None || m_frame.m_validateAt > Size())
        return;
    // Written at the end, then moved to its place, which lies before every field of the page.
    const std::size_t start = Size();
    if (m_frame.m_validateSlot == THTMLPageFrame::TValidateSlot::Row) ToolRowBegin();
    // Slot kind Cell brings its own table cell and Row a whole table, while InCell gets the bare
    // button because the cell around it is already open.
    if (m_frame.m_validateSlot == THTMLPageFrame::TValidateSlot::Cell) Tag("\r<TD align=\"right\"><NoBR>");
    WriteImageButton(m_frame.m_validateScript, ButtonCodeOf(THTMLButton::Validate), true, true,
        HTMLIntlText(THTMLTextNo::Validate), WebLibGifUrl(TStoreItem::ButtonValidate));
    if (m_frame.m_validateSlot == THTMLPageFrame::TValidateSlot::Row) ToolRowEnd();
    if (m_frame.m_validateSlot == THTMLPageFrame::TValidateSlot::Cell) Tag("&nbsp;&nbsp;</NoBR></td>");
    // The markup is copied before the delete, since the view points into the buffer that is about
    // to change.
    const std::string markup(View().substr(start));
    TBuffer::Delete(start, Size(), TFit::Loose);
    // With 5000 bytes written, a slot at 800 and a button of 300 bytes, the button is first
    // written from 5000 on, then cut off there and inserted at 800; the page ends up 5300 bytes
    // long.
    Seek(m_frame.m_validateAt);
    InsertStr(markup);
    // Clearing the slot makes a second call do nothing.
    m_frame.m_validateSlot = THTMLPageFrame::TValidateSlot::None;
}

void THTMLBuffer::FormBeginHeader(
    std::string_view title, std::int32_t icon, THeaderButtons buttons, std::int32_t pageMode, TNod* node)
{
    FormBeginHeaderAlt(title, icon, 0, buttons, pageMode, node);
}

void THTMLBuffer::FormBeginHeaderAlt(std::string_view title, std::int32_t icon, std::int32_t altNumber,
    THeaderButtons buttons, std::int32_t pageMode, TNod* node)
{
    // FormBegin reads this flag to choose its layout, so it must be set before the call.
    m_frame.m_headerBarWanted = true;
    FormBegin(title, icon, altNumber, 17, buttons, pageMode, node);
}

void THTMLBuffer::FormBeginPlain(std::string_view title, TNod* node, std::uint8_t pageKind, std::int32_t pageMode)
{
    // Without the header bar a normal form still shows its toolbar in a row of its own, while a
    // compact one writes only the form tag.
    m_frame.m_headerBarWanted = false;
    FormBegin(title, 0, 0, pageKind, THeaderButtons(), pageMode, node);
}

// ---------------------------------------------------------------------------------------------------
// Toolbar

namespace {

std::string PostCodeScript(int code)
{
    // Adds a hidden input with the button's name to the first form and submits it. The server then
    // finds the name among the posted pairs as if a real button had been pressed, and the fields
    // of the form come along.
    return "var I=document.createElement('input');I.type='hidden';I.name='" + THTMLBuffer::ButtonName(code)
        + "';document.forms[0].appendChild(I);submit();";
}

} // namespace

void THTMLBuffer::ToolbarAddPost(std::int32_t image, std::string_view caption, int code)
{
    ToolbarAdd(image, caption, PostCodeScript(code));
}

void THTMLBuffer::ToolbarAddPostConfirm(
    std::int32_t image, std::string_view caption, std::string_view question, int code)
{
    // The question stands inside a quoted script string and is therefore escaped. The post happens
    // only when the user confirms.
    ToolbarAdd(image, caption, "if (confirm('" + JSStrEscape(question) + "')==true){" + PostCodeScript(code) + "}");
}

void THTMLBuffer::ToolbarAddWindow(std::int32_t image, std::int32_t captionNumber, TResizable resizable, int height,
    int width, std::string_view windowName, std::string_view query, std::int32_t pageMode, TNod* node)
{
    ToolbarAdd(image, HTMLIntlText(captionNumber),
        NodWindowOpenScript(node, pageMode, resizable, height, width, windowName, query));
}

void THTMLBuffer::ToolbarAddConfirm(std::int32_t image, std::string_view caption, std::string_view question,
    std::string_view query, std::int32_t pageMode, TNod* node)
{
    // Unlike the post buttons, this one loads the node's page with the query, so fields changed in
    // the form are not sent.
    ToolbarAdd(image, caption,
        "if (confirm('" + JSStrEscape(question) + "')==true){self.location.href='"
            + HTMLSafeUrl(WebNodUrl(node, pageMode) + "?" + std::string(query)) + "';}");
}

void THTMLBuffer::ToolbarAddPrompt(std::int32_t image, std::string_view caption, std::string_view currentValue,
    std::string_view prompt, std::string_view parameter, std::int32_t pageMode, TNod* node)
{
    // The dialog is too long for a button's onclick, so it becomes a script function of its own
    // and the toolbar entry only calls it. The name comes from a new element id to keep several
    // prompts on one page apart.
    const std::string name = Cut(NewElementId(), 31);
    AddScriptLine("");
    AddScriptLine("function " + name + "(){");
    AddScriptLine("var Ms=\"" + JSStrEscape(currentValue) + "\";");
    AddScriptLine("var Mr=prompt(\"" + JSStrEscape(prompt) + "\",Ms);");
    AddScriptLine("if (Mr!=Ms){");
    AddScriptLine(
        " self.location.href=\"" + HTMLSafeUrl(WebNodUrl(node, pageMode)) + "?" + HTMLSafeUrl(parameter) + "=\"+Mr;");
    AddScriptLine("}}");
    ToolbarAdd(image, caption, name + "();");
}

void THTMLBuffer::ToolbarAddAutoRefresh(std::string_view valueName, std::uint16_t seconds, int code)
{
    std::int32_t image = TStoreItem::AutoRefreshOff;
    // The session value decides both the picture and whether the page gets a refresh interval. The
    // button posts the same code in either state.
    if (GetSessionVarByte(valueName, false)) {
        m_frame.m_refreshInterval = seconds;
        image = TStoreItem::AutoRefreshOn;
    }
    ToolbarAddPost(image, HTMLIntlText(THTMLTextNo::AutoRefresh), code);
}

// ---------------------------------------------------------------------------------------------------
// Posted data

bool THTMLBuffer::ReadNextPair(std::string& name, std::size_t nameWidth, std::size_t valueWidth, std::string& value)
{
    TBuffer& source = PostedSource();
    std::size_t at = source.ReadPos();
    // The caller's widths can only narrow the limits: a name width of 1000 is passed on as 255.
    // When no pair is left, the function returns before the read position is stored.
    if (!THTMLRequest::ReadPostedPair(
            source.View(), at, name, std::min(nameWidth, kPairNameMax), std::min(valueWidth, kHTMLTextMax), value))
        return false;
    // The position lives in the posted buffer itself, so the next call goes on after this pair and
    // any other reader of that buffer shares it.
    source.Seek(at);
    return true;
}

bool THTMLBuffer::BeginFormRead()
{
    // True only when there is posted data to apply. Otherwise the posted buffer is dropped and the
    // page cleared, so call this before writing any output that must stay.
    const bool apply = m_request.m_postedData && !PostedSource().IsEmpty();
    if (!apply) {
        m_request.m_posted.reset();
        Clear();
    }
    // Goes back to the first pair, so each reading of the form sees all of them.
    PostedSource().Seek(0);
    return apply;
}

int THTMLBuffer::ButtonCode(std::string_view name)
{
    // A picture button posts two pairs, one for each click coordinate. "BP_12.x" and a plain
    // "BP_12" give 12, while "BP_12.y" gives 0, so one click counts once. Numbers outside 1 to 40
    // also give 0, which means no button.
    if (name.substr(0, 3) == "BP_") {
        const std::size_t dot = name.find('.');
        const bool isY = dot != std::string_view::npos && name.substr(dot + 1) == "y";
        if (!isY) {
            const std::size_t underscore = name.find('_');
            const std::string_view digits = name.substr(
                underscore + 1, dot == std::string_view::npos ? std::string_view::npos : dot - underscore - 1);
            const std::int32_t code = StrToIntS(digits);
            return code >= 1 && code <= 40 ? code : 0;
        }
    }
    if (name.substr(0, 2) == "C_") return ButtonCodeOf(THTMLButton::Command);
    return 0;
}

bool THTMLBuffer::NextPostedAction(std::string& value, std::size_t valueWidth, int& code)
{
    // Reads on until a pair names a button; the other pairs on the way are applied as fields.
    // Fields behind the button are applied only by the next call, so a caller must repeat until it
    // gets false to save the whole form.
    std::string name;
    for (;;) {
        code = 0;
        if (!ReadNextPair(name, kPairNameMax, valueWidth, value)) return false;
        code = ButtonCode(name);
        if (code == 0) {
            (void)ApplyPostedField(name, value);
            value.clear();
            continue;
        }
        // Cleared for each button, so that the numbers of an earlier command do not stay beside a
        // later button.
        m_commandA = 0;
        m_commandB = 0;
        if (code == ButtonCodeOf(THTMLButton::Command)) {
            const THTMLCtrlNameParts parts = HTMLCtrlNameParse(name);
            m_commandA = static_cast<std::int16_t>(parts.a);
            m_commandB = static_cast<std::uint16_t>(parts.b);
        } else if ((code >= 12 && code <= 15) || code == 18 || code == 19) {
            m_request.m_sessionTouched = true;
        } else if (code >= ButtonCodeOf(THTMLButton::PageFirst) && code <= ButtonCodeOf(THTMLButton::PageLast)) {
            m_request.m_sessionTouched = true;
            // The page list's choice goes to the query, and reading goes on.
            if (!m_pager.TakePostedButton(*this, code, value)) continue;
        }
        return true;
    }
}

bool THTMLBuffer::ApplyPostedField(std::string_view name, std::string_view value)
{
    // The field's name is the path of a node, looked up from the site root, or from the page's
    // node when there is no root. Nothing is written outside edit mode, for an unknown path or
    // when the request may not write this text to the node.
    if (!m_editMode) return false;
    TNod* base = m_request.m_siteRoot != nullptr ? m_request.m_siteRoot
                                                 : (m_request.m_pageNod != nullptr ? m_request.m_pageNod : nullptr);
    if (base == nullptr) return false;
    TNod* node = base->FindPath(name);
    if (node == nullptr || !m_request.MayWriteText(*node, value)) return false;
    QodValue record;
    QodSetString(record, value);
    return node->ApplyLoadedValue(record);
}

int THTMLBuffer::ProcessPostedForm()
{
    int result = 0;
    // Runs through the whole form, so every field gets its turn, and the last button found wins:
    // codes 3 and then 5 return 5.
    if (!BeginFormRead()) return 0;
    std::string value;
    int code = 0;
    while (NextPostedAction(value, kHTMLTextMax, code)) result = code;
    return result;
}

int THTMLBuffer::ProcessPostedFormLong(const TPostedCommandCallback& callback)
{
    TBuffer scratch(4096, 4096);
    int result = 0;
    // Works on a copy with its own position, so the shared read position of the posted buffer
    // plays no part here.
    const std::string body = PostedSource().ToString();
    TNod* base = m_request.m_siteRoot != nullptr ? m_request.m_siteRoot : m_request.m_pageNod;
    std::size_t at = 0;
    std::string name;
    std::string value;
    // The whole value: long texts and BLOBs are posted here.
    while (THTMLRequest::ReadPostedPair(body, at, name, kPairNameMax, std::string::npos, value)) {
        scratch.Clear();
        scratch.AddStr(value);
        const int code = ButtonCode(name);
        // A command goes to the callback with its whole value and does not show in the result.
        // When the callback answers false, reading stops and later fields are not applied. Without
        // a callback, a command counts as an ordinary button.
        if (code == ButtonCodeOf(THTMLButton::Command) && callback) {
            if (!callback(name, scratch)) break;
        } else if (code != 0) {
            // Here the first button wins, unlike in ProcessPostedForm: codes 3 and then 5 return
            // 3.
            if (result == 0) result = code;
        } else if (m_editMode && base != nullptr) {
            TNod* node = base->FindPath(name);
            if (node != nullptr && m_request.MayWriteText(*node, value)) {
                QodValue record;
                QodSetBlob(record, &scratch);
                (void)node->ApplyLoadedValue(record);
            }
        }
    }
    // The posted data is used up here, also after an early stop, so anything else needed from it
    // must be read before this call.
    PostedSource().Clear();
    m_request.m_posted.reset();
    return result;
}

bool THTMLBuffer::FindPostedField(std::string_view name, std::string& value, std::size_t width)
{
    // Without posted data to apply, the page starts afresh, as for any reading of the form.
    const bool found = BeginFormRead() && m_request.FindPostedField(name, value, width);
    // A failed search leaves no old or partial text in the caller's string.
    if (!found) value.clear();
    // Back to the start, so a search does not move the place where the next reader begins.
    PostedSource().Seek(0);
    return found;
}

bool THTMLBuffer::FindPostedCommand(std::int32_t a, std::int32_t b, std::size_t width, std::string& value)
{
    return FindPostedField(HTMLCtrlName(a, b), value, width);
}

TNod* THTMLBuffer::ApplyDragDropMove(TNod* node)
{
    std::string move;
    // The browser's drop arrives as two paths in one list value, source first: "A/B;C" moves A/B
    // to C. Both are looked up from the page's node.
    if (m_request.m_pageNod == nullptr || !GetListValue("WDDV", move, kHTMLTextMax)) return nullptr;
    const std::string sourcePath = StrExtractField(move, 1, ';');
    const std::string targetPath = StrExtractField(move, 2, ';');
    TNod* source = m_request.m_pageNod->FindPath(sourcePath);
    // The node passed by the caller is never moved by a drop, and an unknown source ends the move
    // before the target is looked at.
    if (source == nullptr || source == node) return nullptr;
    // Moving changes both places: the user must be allowed to write the node and its new parent.
    TNod* target = m_request.m_pageNod->FindPath(targetPath);
    if (target == nullptr || m_request.m_userLevel < source->WriteLevel()
        || m_request.m_userLevel < target->WriteLevel())
        return nullptr;
    // The moved node is returned only when the move succeeded; nil covers every other case, from
    // no drop at all to a refused one.
    return m_request.m_pageNod->MovePath(sourcePath, targetPath, false) ? source : nullptr;
}
