#pragma once

// THTMLBuffer: the response builder of the web server and, for the request being served, its request
// context. Nodes write their pages by calling its writers; there are no templates. A page is written
// with the builder it is given (TNod::WriteHTMLPage(THTMLPage&), THTMLPage being this class): every
// writer of a page takes the page as its first argument and never looks for a current builder.
//
// Each HTTP connection owns one builder. While a request is served the server fills its request fields,
// lets the page node write into it, and sends the bytes. The builder writes the body and reads the posted
// form; it owns the page it writes, the request it is written for (THTMLRequest, which the page reads
// through Request()), the page's frame (THTMLPageFrame: head, scripts, colours, header bar and tool bar),
// its pager (THTMLPager) and the HTML controls registered with it; it never owns nodes, sessions or
// users.
//
// Markup is escaped by construction: the only ways to put markup into the page are string literals
// (THTMLMarkup, checked at compile time), texts through Text() (escaped), numbers through Int(), items of
// the resource store through TrustedStoreMarkup(), and, where an administrator switched a setting of his own
// on for it, a value as markup through AdministratorMarkup(). The builder's own writers compose their
// markup from the same fragments.

#include "html/HTMLPageFrame.h"
#include "html/HTMLPager.h"
#include "html/HTMLRequest.h"
#include "html/HTMLText.h"
#include "kernel/K2Buffer.h"
#include "tree/Forward.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class THTMLControl;
class THTMLBuffer;

// The builder of the request being served, or nullptr. No page reads it (a page has its builder in
// hand); it answers only where no page is in hand: a node's value read or written by the tree's generic
// code knows from it that a page shows or posts it (secrets are masked, a page's empty password field
// keeps the stored password), and the URL helpers of HTMLWebText.h take the session path from it.
THTMLBuffer* HTMLCurrent();
void HTMLSetCurrent(THTMLBuffer* builder);

// Makes a builder current for a scope and restores the previous one after (the web server, while it
// serves a request).
class THTMLCurrentScope {
public:
    explicit THTMLCurrentScope(THTMLBuffer& builder);
    ~THTMLCurrentScope();
    THTMLCurrentScope(const THTMLCurrentScope&) = delete;
    THTMLCurrentScope& operator=(const THTMLCurrentScope&) = delete;

private:
    THTMLBuffer* m_previous;
};

enum class TInputKind : std::uint8_t {
    Button = 0,
    Submit = 1,
    Reset = 2
};
enum class TLinkUnderline : std::uint8_t {
    No,
    Yes
};
enum class TResizable : std::uint8_t {
    No,
    Yes
};
enum class TScrollbars : std::uint8_t {
    No,
    Yes
};

// What a posted command field hands to ProcessPostedFormLong's callback; false ends the reading.
using TPostedCommandCallback = std::function<bool(std::string_view name, const TBuffer& value)>;

class THTMLBuffer : protected TBuffer {
public:
    THTMLBuffer();
    // Room for a page of pageCapacity bytes at first (and a head of at most 4 KB); a larger page grows
    // the buffer by 64 KB steps. A builder made for every connection starts small: most pages and
    // answers are a few kilobytes, and zeroing 64 KB per connection would cost more than the answer.
    explicit THTMLBuffer(std::size_t pageCapacity);
    ~THTMLBuffer() override;
    THTMLBuffer(const THTMLBuffer&) = delete;
    THTMLBuffer& operator=(const THTMLBuffer&) = delete;

    // ---- Bytes (the web server's side)
    using TBuffer::Bytes;
    using TBuffer::IsEmpty;
    using TBuffer::Size;
    using TBuffer::View;
    std::string ToString() const { return TBuffer::ToString(); }
    // Received request bytes, appended as they come.
    void AppendRequestBytes(std::string_view bytes) { TBuffer::AddStr(bytes); }
    // Cuts the request head (through the first CR LF CR LF) out of the contents; nullptr when it is not
    // complete. The posted body stays in the builder.
    [[nodiscard]] std::unique_ptr<TBuffer> ExtractHeader();

    // ---- Life cycle
    // Empties the page and its state; request, session, pager and window fields are kept.
    void Clear() override;
    [[nodiscard]] std::unique_ptr<TBuffer> CreateLike(std::size_t minCapacity, std::size_t growStep) const override;
    // Makes a control owned by this builder (freed at the page end, by FreeControl or with the builder).
    template <class T, class... TArgs> T& MakeControl(TArgs&&... args);
    void FreeControl(THTMLControl& control);
    void FreeControls();
    template <class T> T* FindControl() const;
    void RenderNodPage(TNod* node, std::int32_t pageMode);
    // Answers the page of `node` that `write` writes: the web server answers it from the bytes it kept for
    // the same request, tree and `extraKey` (what the page shows beyond them: web/WEB_KeptPages.h), or
    // writes it and keeps it; any other builder writes it.
    virtual void AnswerKeptPage(
        const TNod& node, std::string_view extraKey, const std::function<void(THTMLBuffer&)>& write);
    void WriteRedirectPage(TNod* node, std::int32_t pageMode, std::string_view query);
    void WriteRedirectBackPage(TNod* node, std::int32_t pageMode, std::string_view extraQuery);
    void WriteCloseWindowPage();
    // The page's start (its head kept apart by the frame) and its end (the open structures closed, the
    // form's end, the frame put around the body).
    void PageBegin(std::string_view title, std::uint8_t pageKind);
    void PageEnd();

    // ---- The page frame (head, scripts, colours, header bar) and the pager, each a class of its own; the
    // documented names of their operations forward to them
    THTMLPageFrame& Frame() { return m_frame; }
    const THTMLPageFrame& Frame() const { return m_frame; }
    const std::string& ScriptSectionText(TScriptSection section) const { return m_frame.ScriptSectionText(section); }
    std::string FnctEventAttrText(TScriptSection section) const { return m_frame.FnctEventAttrText(section); }
    const THTMLPalette& Palette() const { return m_frame.Palette(); }
    void SetPaletteCustom(std::uint32_t colour) { m_frame.SetPaletteCustom(colour); }
    std::string SkinColorText(std::uint8_t index) const { return m_frame.SkinColorText(index); }
    std::string BgColorAttrText(std::uint8_t index) const { return m_frame.BgColorAttrText(index); }
    void SetCompact() { m_frame.SetCompact(); }
    void UseScriptLibs(std::uint16_t bits) { m_frame.UseScriptLibs(bits); }
    void SetScriptLibs(std::uint16_t bits) { m_frame.SetScriptLibs(bits); }
    std::uint16_t ScriptLibs() const { return m_frame.ScriptLibs(); }
    void AddHeadText(THTMLMarkup markup) { m_frame.AddHeadText(markup); }
    void AddScriptTo(TScriptSection section, std::string_view script) { m_frame.AddScriptTo(section, script); }
    void AddScriptLineTo(TScriptSection section, std::string_view script) { m_frame.AddScriptLineTo(section, script); }
    void AddScript(std::string_view script) { AddScriptTo(TScriptSection::Global, script); }
    void AddScriptLine(std::string_view script) { AddScriptLineTo(TScriptSection::Global, script); }
    void AddOnLoadScript(std::string_view script) { AddScriptTo(TScriptSection::OnLoad, script); }
    void AddOnLoadScriptLine(std::string_view script) { AddScriptLineTo(TScriptSection::OnLoad, script); }
    void FocusWindowOnLoad();
    void ResizeOnLoad(int width, int height);
    void FocusElementOnLoad(std::string_view elementId);
    void ReloadChoiceFrame(std::string_view label, std::string_view itemPath, bool refresh, std::string_view query);
    void SetAttachment(std::uint8_t contentKind, std::string_view name, bool withDate, std::string_view extension);
    void ExpireLater();
    // "wID" and the body size; unique within the page even when asked twice at the same size.
    std::string NewElementId();
    static std::string MakeElementId(std::int64_t number) { return "wID" + std::to_string(number); }
    void SetDeleteTarget(TNod* node) { m_frame.SetDeleteTarget(node); }

    // ---- Writing markup (escaped by construction)
    // Inline: a literal's length is known where it is written, so that its copy needs no call (a page is
    // written in about a thousand pieces).
    THTMLBuffer& Tag(THTMLMarkup markup) { return Raw(markup.Text()); }
    // The HTML form of a text (THTMLBuffer.WriteText).
    THTMLBuffer& Text(std::string_view text);
    THTMLBuffer& WriteText(std::string_view text) { return Text(text); }
    THTMLBuffer& Int(std::int64_t value);
    THTMLBuffer& CR() { return Tag("\r"); }
    // ` name="value"` with the value escaped.
    THTMLBuffer& Attr(THTMLMarkup name, std::string_view value);
    // An HTML fragment of the resource store, written as it is stored.
    THTMLBuffer& TrustedStoreMarkup(std::int32_t item);
    // A value written as markup, unescaped: only where a setting that only an administrator changes (its node's
    // write level 4) says that this value holds markup he vouches for.
    THTMLBuffer& AdministratorMarkup(std::string_view markup) { return Raw(markup); }
    // The content of a text area, through the one text-area escaper (HTMLTextAreaText).
    THTMLBuffer& TextAreaText(std::string_view text);
    // A listing that a writer of another folder composed from literals, escaped texts and numbers only
    // (the script listing), written as it stands.
    THTMLBuffer& ComposedListing(const TBuffer& listing);

    // ---- Text, image and link writers
    void WriteStyledText(std::string_view text, bool bold, bool italic);
    void WriteStyledTextIntl(std::int32_t textNumber, bool bold, bool italic);
    void WriteSpaces(std::uint8_t n);
    void WriteImageNote(std::int32_t image, std::string_view text);
    void WriteImageBegin(std::string_view url);
    void WriteLibImageBegin(std::int32_t image);
    // A library picture that posts an empty form of its own to the URL (after the question, when there is one):
    // what a link would have done, without a GET that a reload or a crawler would repeat.
    void WritePostImage(
        std::string_view url, std::int32_t image, std::string_view title, std::string_view question = {});
    void TagClose() { Tag(">"); }
    void WriteImageUrl(std::string_view url);
    void WriteLibImage(std::int32_t image);
    void WriteLibImageAlt(std::int32_t image, std::string_view alt);
    void WriteLibImageAltIntl(std::int32_t image, std::int32_t altTextNumber);
    void WriteImageSized(std::string_view url, std::int32_t width, std::int32_t border, std::int32_t height);
    void WriteLibImageDrop(std::int32_t image, std::string_view value);
    void WriteImageOnClick(
        std::int32_t image, std::string_view script, std::string_view title, std::string_view question);
    void WriteImageConfirmPost(int code, std::int32_t image, std::string_view title, std::string_view question);
    void WriteImageConfirmPostIntl(int code, std::int32_t image, std::int32_t titleNumber, std::int32_t questionNumber);
    void LinkBegin(std::string_view href, std::string_view target, TLinkUnderline underline, std::string_view title);
    void LinkEnd();
    void WriteLink(std::string_view href, std::string_view text, std::uint8_t paletteIndex, TLinkUnderline underline,
        std::int32_t altTextNumber, std::int32_t image, std::string_view target);
    void WriteNodLink(TNod* node, std::int32_t pageMode, std::int32_t altTextNumber, std::int32_t image,
        std::string_view target, std::string_view text, std::string_view query);
    void WriteImageLink(std::string_view url, std::string_view title, std::int32_t image, std::string_view target);
    void WriteImageLinkIf(std::string_view url, std::string_view title, std::int32_t image, std::string_view target)
    {
        WriteImageLink(url, title, image, target);
    }
    void WriteNodImageLink(std::string_view id, std::int32_t image, std::string_view value, std::string_view target,
        std::string_view query, std::int32_t pageMode, TNod* node, std::int32_t altTextNumber);
    std::string NodWindowOpenScript(TNod* node, std::int32_t pageMode, TResizable resizable, int height, int width,
        std::string_view windowName, std::string_view query);
    void WriteWindowLink(std::string_view url, std::string_view text, TResizable resizable, TScrollbars scrollbars,
        int height, int width, std::uint8_t paletteIndex, std::int32_t altTextNumber, std::int32_t image,
        std::string_view windowName);
    void WriteNodWindowLink(TNod* node, std::int32_t pageMode, TResizable resizable, TScrollbars scrollbars, int height,
        int width, std::int32_t altTextNumber, std::int32_t image, std::string_view text, std::string_view windowName,
        std::string_view query);
    void WritePopupLink(std::string_view url, std::string_view text, TResizable resizable, TScrollbars scroll,
        int height, int width, std::uint8_t paletteIndex, std::int32_t image);
    void WriteNodPopupLink(TNod* node, std::int32_t pageMode, TResizable resizable, TScrollbars scroll, int height,
        int width, std::int32_t image, std::string_view text, std::string_view query);
    [[nodiscard]] bool LinkOpen() const { return m_linkOpen; }

    // ---- The request the page is written for: a read-only view. What a page may move of it (its query,
    // its session values, the page node and mode) goes through the builder's methods below.
    const THTMLRequest& Request() const { return m_request; }
    // The request's readers under their documented names.
    [[nodiscard]] bool QueryParamAt(
        int n, std::string& name, std::size_t nameWidth, std::string& value, std::size_t valueWidth) const
    {
        return m_request.QueryParamAt(n, name, nameWidth, value, valueWidth);
    }
    [[nodiscard]] bool FindQueryParam(
        std::string_view name, std::string& value, std::size_t valueWidth = kHTMLTextMax) const
    {
        return m_request.FindQueryParam(name, value, valueWidth);
    }
    [[nodiscard]] bool GetQueryParam(std::string_view name, std::string& value) const
    {
        return m_request.FindQueryParam(name, value);
    }
    [[nodiscard]] bool HasQueryParam(std::string_view name) const { return m_request.HasQueryParam(name); }
    std::int32_t GetQueryParamInt(std::string_view name) const { return m_request.GetQueryParamInt(name); }
    TNod* QueryParamNod(std::string_view name, const TNodClass* nodClass = nullptr) const
    {
        return m_request.QueryParamNod(name, nodClass);
    }
    [[nodiscard]] bool FindQueryParamNod(std::string_view name, const TNodClass* nodClass, TNod*& node) const
    {
        return m_request.FindQueryParamNod(name, nodClass, node);
    }
    TNod* ItemNod(const TNodClass* nodClass = nullptr) const { return m_request.ItemNod(nodClass); }
    std::int32_t BackSubPage() const { return m_request.BackSubPage(); }
    std::string QueryWithBack(std::string_view query) const { return m_request.QueryWithBack(query); }
    std::string NodPageUrl(TNod* node, std::int32_t pageMode, std::string_view query) const
    {
        return m_request.NodPageUrl(node, pageMode, query);
    }
    [[nodiscard]] bool HasSessionVar(std::string_view name) const { return m_request.HasSessionVar(name); }
    [[nodiscard]] bool GetSessionVar(
        std::string_view name, std::string_view defaultText, std::size_t width, std::string& text) const
    {
        return m_request.GetSessionVar(name, defaultText, width, text);
    }
    [[nodiscard]] bool GetSessionVarByte(std::string_view name, bool defaultValue) const
    {
        return m_request.GetSessionVarByte(name, defaultValue);
    }
    std::int32_t GetSessionVarInt(std::string_view name, std::int32_t defaultValue) const
    {
        return m_request.GetSessionVarInt(name, defaultValue);
    }
    std::string GetSessionVarText(std::string_view name, std::string_view defaultText) const
    {
        return m_request.GetSessionVarText(name, defaultText);
    }
    TNod* GetSessionVarNod(std::string_view name, TNod* defaultNode, const TNodClass* nodClass = nullptr) const
    {
        return m_request.GetSessionVarNod(name, defaultNode, nodClass);
    }
    [[nodiscard]] bool MayWrite(const TNod& node) const { return m_request.MayWrite(node); }

    // ---- What a page and the server move of the request
    std::int32_t TakeQueryParamInt(std::string_view name);
    // Sets the parameter (every spelling of the name), an empty value takes it out; the query ends with "&".
    void SetQueryParam(std::string_view name, std::string_view value);
    void SetQueryParamInt(std::string_view name, std::int32_t value);
    void SetQueryParamNod(std::string_view name, TNod* node);
    void RemoveQueryParam(std::string_view name);
    // "BACK" of the query sets the back link. No other parameter writes anything: the parameters that
    // name nodes are read by the pages that take them, and values reach nodes only from a posted form.
    void ReadQueryBackLink();
    // The node of the back link (whose session prefix leaves the link for good).
    TNod* BackNod();
    // Opens a session for the user (true) or, for no user or one without a session, ends the request's own.
    [[nodiscard]] bool SetSessionUser(TNod* user);
    // Ends the session the request came with, if any: no user, level 0.
    void EndSession();
    [[nodiscard]] bool UseSession(std::uint32_t number);
    [[nodiscard]] bool SetSessionVar(std::string_view name, std::string_view text);
    [[nodiscard]] bool ClearSessionVar(std::string_view name);
    [[nodiscard]] bool SetSessionVarByte(std::string_view name, bool value);
    [[nodiscard]] bool SetSessionVarInt(std::string_view name, std::int32_t value);
    [[nodiscard]] bool SetSessionVarText(std::string_view name, std::string_view text)
    {
        return SetSessionVar(name, text);
    }
    [[nodiscard]] bool SetSessionVarNod(std::string_view name, TNod* node);
    // The path the request's "KILL" parameter named (empty when none); the parameter itself leaves the query
    // when the page is cleared. Taking it empties it.
    std::string TakeKillPath();

    // ---- Forms, header bar and posted data
    void FormBegin(std::string_view title, std::int32_t icon, std::int32_t iconAltNumber, std::uint8_t pageKind,
        THeaderButtons buttons, std::int32_t pageMode, TNod* node);
    void FormBeginHeader(
        std::string_view title, std::int32_t icon, THeaderButtons buttons, std::int32_t pageMode, TNod* node);
    void FormBeginHeaderAlt(std::string_view title, std::int32_t icon, std::int32_t altNumber, THeaderButtons buttons,
        std::int32_t pageMode, TNod* node);
    void FormBeginPlain(std::string_view title, TNod* node, std::uint8_t pageKind, std::int32_t pageMode);
    void SetCloseAfterPost(std::uint8_t code, std::string_view url) { m_frame.SetCloseAfterPost(code, url); }
    void ToolbarAdd(std::int32_t image, std::string_view caption, std::string_view script)
    {
        m_frame.ToolbarAdd(image, caption, script);
    }
    void ToolbarAddPost(std::int32_t image, std::string_view caption, int code);
    // The same, once the user has said yes to the question.
    void ToolbarAddPostConfirm(std::int32_t image, std::string_view caption, std::string_view question, int code);
    void ToolbarAddWindow(std::int32_t image, std::int32_t captionNumber, TResizable resizable, int height, int width,
        std::string_view windowName, std::string_view query, std::int32_t pageMode, TNod* node);
    void ToolbarAddConfirm(std::int32_t image, std::string_view caption, std::string_view question,
        std::string_view query, std::int32_t pageMode, TNod* node);
    void ToolbarAddPrompt(std::int32_t image, std::string_view caption, std::string_view currentValue,
        std::string_view prompt, std::string_view parameter, std::int32_t pageMode, TNod* node);
    void ToolbarAddAutoRefresh(std::string_view valueName, std::uint16_t seconds, int code);

    // The posted form read field by field (the read position of the posted body moves on).
    [[nodiscard]] bool ReadNextPair(
        std::string& name, std::size_t nameWidth, std::size_t valueWidth, std::string& value);
    // The server's reading of the fields a posted form brings for the whole request (THTMLRequest).
    void ScanRequestFields();
    [[nodiscard]] bool BeginFormRead();
    [[nodiscard]] bool NextPostedAction(std::string& value, std::size_t valueWidth, int& code);
    int ProcessPostedForm();
    int ProcessPostedFormLong(const TPostedCommandCallback& callback);
    [[nodiscard]] bool ApplyPostedField(std::string_view name, std::string_view value);
    [[nodiscard]] bool FindPostedField(std::string_view name, std::string& value, std::size_t width);
    [[nodiscard]] bool FindPostedCommand(std::int32_t a, std::int32_t b, std::size_t width, std::string& value);
    static int ButtonCode(std::string_view name);
    static std::string ButtonName(int code) { return "BP_" + std::to_string(code); }
    static std::string ButtonName(THTMLButton button) { return ButtonName(ButtonCodeOf(button)); }
    [[nodiscard]] bool GetListValue(std::string_view name, std::string& value, std::size_t width) const
    {
        return m_request.GetListValue(name, value, width);
    }
    TNod* ApplyDragDropMove(TNod* node);

    // ---- Buttons and inputs used by the header (the others are in the element writers)
    void WriteImageButton(
        std::string_view script, int code, bool small, bool enabled, std::string_view alt, std::string_view imageUrl);

    // ---- Buttons and input controls
    void WriteImageButtonIntl(
        std::string_view script, int code, bool enabled, std::int32_t altNumber, std::int32_t image);
    void WriteImageButtonAt(std::string_view script, int code, std::int32_t height, std::int32_t width, std::int32_t y,
        std::int32_t x, std::string_view alt, std::string_view imageUrl);
    void WriteImageButtonAtIntl(std::string_view script, int code, std::int32_t height, std::int32_t width,
        std::int32_t y, std::int32_t x, std::int32_t altNumber, std::int32_t image);
    void WriteLibImageSubmit(int code, std::int32_t image, bool enabled, std::int32_t altNumber);
    void WriteLibImageSubmit(THTMLButton button, std::int32_t image, bool enabled, std::int32_t altNumber)
    {
        WriteLibImageSubmit(ButtonCodeOf(button), image, enabled, altNumber);
    }
    void WriteScriptButton(std::string_view script, std::string_view caption, std::int32_t width);
    void WritePostButton(int code, std::string_view caption);
    void WriteCommandButton(std::int32_t a, std::int32_t b, std::int32_t width, int mode, std::string_view caption);
    void WriteSubmitButton(int code, std::string_view caption, std::int32_t width, int mode);
    void WriteSubmitButtonIntl(int code, std::int32_t captionNumber, std::int32_t width, int mode);
    void WriteActionButton(int code, std::int32_t captionNumber);
    void WriteNodWindowButton(TNod* node, std::int32_t pageMode, std::int32_t width, int windowHeight, int windowWidth,
        std::string_view caption, std::string_view windowName, std::string_view query);
    void ButtonBarBegin();
    void ButtonBarNewRow();
    void ButtonBarEnd();
    void WriteStyledInput(std::string_view name, std::string_view caption, std::int32_t width, TInputKind kind);
    void WriteCheckBox(std::string_view name, std::string_view label, bool enabled, bool checked);
    void WriteNodCheckBox(bool enabled, TNod* node);
    void WriteNodToggleImage(bool enabled, TNod* node, std::int32_t image);
    void WriteTextInput(std::int32_t size, bool password, std::string_view value, std::string_view name,
        std::string_view label, bool readOnly);
    void WriteNodInput(std::int32_t size, bool password, TNod* node);
    void WriteNodValue(TNod* node, bool editable, std::int32_t size);
    void WriteNodValueCell(TNod* node, bool editable, std::int32_t size);
    void WriteNodLinkedValue(TNod* node, std::int32_t size, int pickerOption);
    void SelectBegin(std::int32_t size, std::int32_t width, bool submitOnChange, std::string_view name);
    void WriteOptionColor(
        std::string_view value, std::string_view caption, bool background, std::uint8_t paletteIndex, bool selected);
    void WriteOption(std::string_view value, std::string_view caption, bool selected);
    void SelectEnd();
    void WriteOptionSelect(std::string_view list, std::int32_t width, std::string_view name);
    void WriteNodOptionSelect(std::string_view list, std::int32_t width, TNod* node);
    void ComboBegin(TNod* node, std::int32_t size);
    void WriteTextAreaReadOnly(std::int32_t columns, std::int32_t rows, std::string_view text);
    void WriteNodTextArea(std::int32_t columns, std::int32_t rows, std::string_view overflow, bool editable, TNod* node,
        std::int32_t maxLength);
    void WriteNodBlobTextArea(std::int32_t columns, std::int32_t rows, std::string_view overflow, bool editable,
        TNod* node, std::int32_t maxLength);
    void WriteDateInput(std::string_view name, std::int32_t time, bool mayBeEmpty, bool withTimeOfDay);
    void WriteSecondsInput(std::string_view name, std::string_view value);

    // ---- Tables, boxes, tabs and styles
    void SetElementStyle(std::int32_t size, std::uint8_t paletteIndex, bool alternativeFont, bool italic, bool bolder);
    void TableBegin(std::uint8_t background, std::int32_t border, std::int32_t width);
    void PlainTableBegin(std::uint8_t background);
    void FillHeightTableBegin(std::uint8_t background, std::int32_t border);
    void FillHeightTableEnd();
    void RowBegin(std::int32_t height, std::uint8_t background);
    void WriteNoteRow(std::string_view text);
    void WriteTextCell(std::string_view text);
    void WriteStyledTextCell(std::string_view text, bool bold, bool italic);
    void WriteEmptyCell();
    void WriteImageCellIntl(std::int32_t image, std::int32_t altNumber);
    void WriteHeaderCell(std::string_view text);
    void WriteHeaderCellIntl(std::int32_t textNumber);
    void WriteToolCellNodLink(
        TNod* node, std::int32_t pageMode, std::int32_t altNumber, std::int32_t image, std::string_view query);
    void WriteToolCellImageLink(
        TNod* node, std::int32_t pageMode, std::string_view alt, std::int32_t image, std::string_view query);
    void WriteToolCellBlankLink(TNod* node, std::int32_t pageMode, std::string_view text, std::string_view query);
    void WriteToolCellWindowLink(TNod* node, std::int32_t pageMode, TResizable resizable, TScrollbars scrollbars,
        int height, int width, std::int32_t altNumber, std::int32_t image, std::string_view text,
        std::string_view windowName, std::string_view query);
    void WriteToolCellOnClick(
        std::int32_t image, std::string_view script, std::string_view title, std::string_view question);
    void WriteToolCellKill(TNod* node);
    void WriteToolCellDelete(TNod* node, TNod* page, std::int32_t pageMode);
    void FormTableBegin(std::int32_t labelWidth, std::uint8_t background);
    void FormTableFillBegin(std::int32_t labelWidth, std::uint8_t background);
    void FormTableBeginDefault() { FormTableBegin(150, 23); }
    void IconLayoutBegin(std::int32_t image);
    void IconLayoutEnd();
    void TitleBoxBegin(std::string_view title, std::int32_t icon);
    void TitleBoxNextRow();
    void TitleBoxEnd();
    void TitleBoxFormBeginIntl(std::int32_t titleNumber, std::int32_t icon);
    void TitleBoxFormEnd();
    void TitleBarBegin(std::string_view text, std::string_view imageUrl);
    void TitleBarEnd();
    void FieldsetBegin(std::string_view title, std::int32_t icon);
    void DivBegin(std::string_view id, std::string_view onClick, std::string_view onMouseOut,
        std::string_view onMouseOver, std::string_view cssClass);
    void TabStripBegin();
    void WriteTab(
        std::string_view caption, std::string_view url, bool selected, std::int32_t image, std::string_view query);
    void WriteNodTab(
        std::string_view caption, TNod* node, std::int32_t image, std::string_view query, std::int32_t pageMode);
    void WriteNodTabIntl(
        std::int32_t captionNumber, TNod* node, std::int32_t image, std::string_view query, std::int32_t pageMode);
    void TabStripEndForm(std::int32_t labelWidth);
    void SlideBoxBegin(std::int32_t width, std::int32_t height, std::int32_t border);
    void SlideGroupBeginIntl(std::int32_t titleNumber, std::int32_t icon, std::uint8_t paletteIndex, bool open);
    void SlideGroupEnd();
    void WriteSlideGroupIFrameIntl(std::int32_t titleNumber, std::int32_t icon, std::string_view url, bool open);
    void SlideBoxEnd();
    // A column of a list table: width (negative = percent), alignment code, title text number.
    struct TColumn {
        std::int16_t width = 0;
        std::uint8_t align = 0;
        std::int32_t title = 0;
    };
    // The saved form of the column records is 7 bytes each, low byte first: width, alignment, title text number.
    static std::vector<TColumn> ColumnsFromRecords(std::span<const std::uint8_t> records);
    void ListTableBegin(std::span<const TColumn> columns, std::uint8_t background, std::uint8_t headerBackground,
        std::uint8_t headerTextColour);
    void ListTableBeginText(int count, std::string_view widths, std::string_view titles);
    void WriteStyleAttr(const THTMLStyleRecord& style, TStyleBackground background);

    // ---- Paged lists and file upload
    void PagerSetup(std::uint16_t rows, std::uint16_t pageSize) { m_pager.Setup(*this, rows, pageSize); }
    [[nodiscard]] bool PagerRowVisible() { return m_pager.RowVisible(); }
    // The bar of page buttons, written only when the rows need more than one page.
    void WritePagerBar() { m_pager.WriteBar(*this); }
    // The row under a paged list: the page buttons when paged, else a blank cell.
    void WritePagerRow() { m_pager.WriteRow(*this); }
    void WriteUploadForm(std::int32_t labelNumber, TNod* node, bool standAlone, std::int32_t text2, std::int32_t text1,
        int code2, int code1, std::int32_t pageMode);
    [[nodiscard]] std::unique_ptr<TBuffer> ExtractUploadedFile(std::string& fileName, std::size_t width);

    // ---- Form rows
    void FieldRowBegin(std::string_view label);
    void FieldRowEnd();
    void FieldRowBeginImage(std::string_view label, std::int32_t image);
    void FieldRowEndImage();
    void WriteTextRow(std::string_view label, std::string_view text);
    void WriteInfoRow(std::string_view label, std::string_view text);
    void WriteInfoRowIntl(std::int32_t labelNumber, std::string_view text);
    void WriteChildTextRow(std::string_view label, std::int32_t propertyId);
    void WriteChildTextRowIntl(std::int32_t labelNumber, std::int32_t propertyId);
    void WriteImageRow(std::string_view label, std::int32_t image);
    void WriteSeparatorRow();
    void WriteSectionRow(std::string_view title);
    void WriteSectionRowIntl(std::int32_t titleNumber);
    void WriteNodValueRow(
        std::string_view label, std::int32_t size, std::string_view unit, TNod* node, bool editable, bool password);
    void WriteNodValueRowIntl(std::int32_t labelNumber, std::int32_t size, TNod* node, bool editable, bool password);
    void WriteTextInputRow(
        std::string_view label, std::string_view name, bool password, std::int32_t size, std::string_view value);
    void WriteNodFieldRow(std::string_view label, TNod* node, bool exploreLink);
    void WriteNodFieldRowIntl(std::int32_t labelNumber, TNod* node, bool exploreLink);
    void WriteChildFieldRow(std::string_view label, std::int32_t childId);
    void WriteChildFieldRowIntl(std::int32_t labelNumber, std::int32_t childId);
    void WriteChildValueRow(std::string_view label, std::int32_t childId, std::int32_t size);
    void WriteChildValueRowIntl(std::int32_t labelNumber, std::int32_t childId, std::int32_t size);
    void WriteChildEditRowIntl(std::int32_t labelNumber, std::int32_t childId, int pickerOption, std::int32_t size);
    // The row of the web explorer's picker input for the page node's child (nothing without that child or
    // without explorer).
    void WritePickerRowIntl(std::int32_t labelNumber, std::int32_t childId, std::int32_t size);
    void WriteNodCheckBoxRow(std::string_view label, bool enabled, TNod* node);
    void WriteToggleRowIntl(std::int32_t labelNumber, std::int32_t image, bool enabled, std::int32_t childId);
    void WriteCommandCheckRowIntl(std::int32_t labelNumber, std::int32_t a, bool enabled, bool checked, std::int32_t b);
    void WriteNodOptionSelectRow(std::string_view label, std::string_view list, TNod* node, std::int32_t width);
    void WriteChildSelectRow(std::string_view label, std::int32_t childId, std::int32_t width, std::string_view list);
    void WriteImageSubmitRow(std::string_view label, std::int32_t image, int code, std::int32_t altNumber);
    void WriteButtonRow(std::string_view label, std::string_view caption, std::int32_t width, int code);
    void WriteButtonPairRow(std::string_view label, std::string_view caption1, std::int32_t width, int code2, int code1,
        std::string_view caption2);
    void MultiFieldRowBeginIntl(std::int32_t labelNumber);
    void MultiFieldRowAddChild(std::int32_t labelNumber, std::int32_t childId, bool last);
    void MultiFieldRowAddSeconds(std::int32_t labelNumber, std::int32_t childId, bool last);
    void MultiFieldRowEnd();
    void WriteSecondsRowIntl(std::int32_t labelNumber, std::string_view name, std::string_view value);
    void WriteChildSecondsRowIntl(std::int32_t labelNumber, std::int32_t childId);
    void WriteLinearCoefRow(std::int32_t aId, std::int32_t bId, std::uint8_t position, bool flag, std::int32_t xId);
    void WriteChildColorRow(
        std::int32_t childId, std::int32_t labelNumber, std::uint8_t position, bool endRow, bool beginRow);
    void WriteNodIFrame(TNod* node, std::int32_t pageMode, std::string_view helpText, std::int32_t helpImage);

    // ---- Fields that the server and the pages read and set (those of the request are its own)
    TNod* PageNod() const { return m_request.m_pageNod; }
    void SetPageNod(TNod* node) { m_request.m_pageNod = node; }
    TNod* FormNod() const { return m_formNod; }
    TNod* SiteRoot() const { return m_request.m_siteRoot; }
    void SetSiteRoot(TNod* node) { m_request.m_siteRoot = node; }
    TNod* Network() const { return m_request.m_network; }
    void SetNetwork(TNod* node) { m_request.m_network = node; }
    const std::string& RequestPath() const { return m_request.m_requestPath; }
    void SetRequestPath(std::string_view path) { m_request.m_requestPath.assign(path.substr(0, kHTMLTextMax)); }
    const std::string& Query() const { return m_request.m_query; }
    // The query as it came in the request line, still percent-coded.
    void SetQuery(std::string_view query) { m_request.m_query.assign(query.substr(0, kHTMLQueryMax)); }
    std::int32_t PageMode() const { return m_request.m_pageMode; }
    void SetPageMode(std::int32_t mode) { m_request.m_pageMode = mode; }
    const std::string& Host() const { return m_request.m_host; }
    void SetHost(std::string_view host) { m_request.m_host.assign(host.substr(0, kHTMLTextMax)); }
    std::uint16_t Port() const { return m_request.m_port; }
    void SetPort(std::uint16_t port) { m_request.m_port = port; }
    std::uint8_t PageLanguage() const { return m_request.m_pageLanguage; }
    void SetPageLanguage(std::uint8_t language) { m_request.m_pageLanguage = language; }
    [[nodiscard]] bool SmallScreen() const { return m_request.m_smallScreen; }
    [[nodiscard]] bool CompactLayout() const { return m_request.m_compactLayout; }
    void SetCompactLayout(bool on) { m_request.m_compactLayout = on; }
    [[nodiscard]] bool CompactStyle() const { return m_frame.CompactStyle(); }
    [[nodiscard]] bool TScreen() const { return m_request.m_tScreen; }
    [[nodiscard]] bool SScreen() const { return m_request.m_sScreen; }
    void SetScreenFlags(bool tScreen, bool sScreen)
    {
        m_request.m_tScreen = tScreen;
        m_request.m_sScreen = sScreen;
    }
    [[nodiscard]] bool EditMode() const { return m_editMode; }
    void SetEditMode(bool on) { m_editMode = on; }
    const std::string& BackLink() const { return m_request.m_backLink; }
    void SetBackLink(std::string_view link) { m_request.m_backLink = StrCut255(link); }
    std::uint32_t SessionNumber() const { return m_request.m_sessionNumber; }
    TNod* UserNod() const { return m_request.m_userNod; }
    [[nodiscard]] bool SessionTouched() const { return m_request.m_sessionTouched; }
    std::uint8_t UserLevel() const { return m_request.m_userLevel; }
    [[nodiscard]] bool IsPostRequest() const { return m_request.m_postRequest; }
    void SetPostRequest(bool on) { m_request.m_postRequest = on; }
    [[nodiscard]] bool Expert() const { return m_request.m_expert; }
    std::uint16_t WindowWidth() const { return m_request.m_windowWidth; }
    std::uint16_t WindowHeight() const { return m_request.m_windowHeight; }
    void SetWindowSize(std::uint16_t width, std::uint16_t height)
    {
        m_request.m_windowWidth = width;
        m_request.m_windowHeight = height;
    }
    std::uint16_t RefreshInterval() const { return m_frame.RefreshInterval(); }
    void SetRefreshInterval(std::uint16_t seconds) { m_frame.SetRefreshInterval(seconds); }
    // A page that moves on to the URL after the seconds without a script (after PageBegin).
    void RefreshTo(std::string_view url, std::uint16_t seconds) { m_frame.AddRefreshTo(url, seconds); }
    std::uint8_t ContentKind() const { return m_contentKind; }
    // The kind of bytes the page holds (4 an HTML page, 1 raw bytes, ...), without an attachment name.
    void SetContentKind(std::uint8_t kind) { m_contentKind = kind; }
    const std::string& AttachmentName() const { return m_attachmentName; }
    std::int32_t ExpiryTime() const { return m_expiryTime; }
    std::int32_t LastModified() const { return m_lastModified; }
    void SetLastModified(std::int32_t time) { m_lastModified = time; }
    [[nodiscard]] bool PostedData() const { return m_request.m_postedData; }
    const std::string& ValueList() const { return m_request.m_valueList; }
    std::int16_t CommandA() const { return m_commandA; }
    std::uint16_t CommandB() const { return m_commandB; }
    [[nodiscard]] bool PageBegun() const { return m_frame.Begun(); }
    [[nodiscard]] bool FormOpen() const { return m_formOpen; }
    std::uint8_t OpenTables() const { return m_openTables; }
    std::uint8_t OpenFieldsets() const { return m_openFieldsets; }
    std::uint8_t OpenTabStrips() const { return m_openTabStrips; }
    [[nodiscard]] bool RightLabels() const { return m_rightLabels; }
    void SetRightLabels(bool on) { m_rightLabels = on; }
    const std::string& ElementStyle() const { return m_elementStyle; }
    void SetElementStyleText(std::string_view style) { m_elementStyle = std::string(style.substr(0, 127)); }

    // The pager of the page's paged list.
    const THTMLPager& Pager() const { return m_pager; }

    // ---- Page structure counters (tables, fieldsets, tab strips) used by the layout writers
    void TableEnd();
    void FieldsetEnd();
    void TabStripEnd();
    void CloseInnerTables();

protected:
    friend class THTMLWriter;
    friend class THTMLControl;

    // Markup composed by the builder's own writers from literals, escaped texts and numbers.
    THTMLBuffer& Raw(std::string_view markup)
    {
        TBuffer::AddStr(markup);
        return *this;
    }
    static std::string StrCut255(std::string_view text) { return std::string(text.substr(0, kHTMLTextMax)); }
    void WriteStandardButton(THTMLButton button);
    void CloseOpenStructures();
    std::string HelpButtonScript() const;
    void HideAllBpScript();

    // Fields, in the order of the page state.
    THTMLRequest m_request;
    THTMLPageFrame m_frame;
    TNod* m_formNod = nullptr;
    std::string m_elementStyle;
    bool m_editMode = false;
    std::vector<std::unique_ptr<THTMLControl>> m_controls; // in the order they were made
    bool m_buttonBarOpen = false;
    bool m_formOpen = false;
    bool m_linkOpen = false;
    std::uint8_t m_openFieldsets = 0;
    std::uint8_t m_openTables = 0;
    std::uint8_t m_openTabStrips = 0;
    std::int16_t m_commandA = 0;
    std::uint16_t m_commandB = 0;
    bool m_rightLabels = false;
    THTMLPager m_pager;
    std::uint8_t m_contentKind = 4;
    std::string m_attachmentName;
    std::int32_t m_expiryTime = 0;
    std::int32_t m_lastModified = 0;
    void MarkValidateSlot(THTMLPageFrame::TValidateSlot slot);
    void InsertValidateButton();
    void ToolRowBegin();
    void ToolRowEnd();
    void WriteToolTextButton(std::string_view script, std::string_view caption);
    // The posted body where it is now: kept apart by the request while a page is written, else still in
    // the contents.
    TBuffer& PostedSource();
    // Moves the posted body out of the contents, so that the page written into them can still read it.
    void KeepPostedBody();
    // Back to the state before any request (THTTPRequest::BeginRequest): the controls freed, the request,
    // the page, its frame and its pager back to their start.
    void ResetForRequest();
    std::size_t m_lastElementIdSize = static_cast<std::size_t>(-1);
    int m_elementIdRepeat = 0;
    int m_controlSerial = 0;

private:
    // One labelled cell of a multi-field row for the page node's child childId (nothing without the child),
    // its field written by writeField(child); the last cell closes the row.
    template <class TWriteField>
    void MultiFieldRowAdd(std::int32_t labelNumber, std::int32_t childId, bool last, TWriteField writeField);
    THTMLControl& AdoptControl(std::unique_ptr<THTMLControl> control);
};
