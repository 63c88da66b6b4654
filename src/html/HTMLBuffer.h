#pragma once

// THTMLBuffer: the response builder of the web server and, for the request being served, its request
// context. Nodes write their pages by calling its writers; there are no templates.
//
// Each HTTP connection owns one builder. While a request is served the server makes it the current
// builder (HTMLCurrent), fills its request fields, lets the page node write, sends the bytes and clears
// the pointer. The builder owns the page it writes, its head buffer, its toolbar and the HTML controls
// registered with it; it never owns nodes, sessions or users.
//
// Markup is escaped by construction: the only ways to put markup into the page are string literals
// (THTMLMarkup, checked at compile time), texts through Text() (escaped), numbers through Int(), and
// items of the resource store through TrustedStoreMarkup(). The builder's own writers compose their
// markup from the same fragments.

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

// A fragment of markup that can only be made from a string literal.
class THTMLMarkup {
public:
    template <std::size_t N>
    consteval THTMLMarkup(const char (&literal)[N])
        : m_text(literal, N - 1)
    { }
    constexpr std::string_view Text() const { return m_text; }

private:
    std::string_view m_text;
};

// The builder of the request being served, or nullptr.
THTMLBuffer* HTMLCurrent();
void HTMLSetCurrent(THTMLBuffer* builder);

// Makes a builder current for a scope and restores the previous one after.
class THTMLCurrentScope {
public:
    explicit THTMLCurrentScope(THTMLBuffer& builder);
    ~THTMLCurrentScope();
    THTMLCurrentScope(const THTMLCurrentScope&) = delete;
    THTMLCurrentScope& operator=(const THTMLCurrentScope&) = delete;

private:
    THTMLBuffer* m_previous;
};

// Script sections of a page: 0 plain code, 1..6 body events, 7 the form's submit event.
enum class TScriptSection : std::uint8_t {
    Global = 0,
    OnLoad = 1,
    OnUnLoad = 2,
    OnBlur = 3,
    OnDragStart = 4,
    OnMouseOver = 5,
    OnMouseOut = 6,
    OnSubmit = 7,
};
inline constexpr std::size_t kScriptSectionCount = 8;

// Script libraries of the resource store, one bit each.
namespace THTMLLib {
inline constexpr std::uint16_t Base = 0x0001;
inline constexpr std::uint16_t DropDownMenu = 0x0002;
inline constexpr std::uint16_t TreeMenu = 0x0004;
inline constexpr std::uint16_t Calendar = 0x0008;
inline constexpr std::uint16_t Planning = 0x0010;
inline constexpr std::uint16_t Shell = 0x0020;
inline constexpr std::uint16_t Utilities = 0x0040;
inline constexpr std::uint16_t TreeControl = 0x0080;
inline constexpr std::uint16_t Drag = 0x0100;
inline constexpr std::uint16_t LinearCoef = 0x0200;
inline constexpr std::uint16_t Seconds = 0x0400;
inline constexpr std::uint16_t GraphEditor = 0x0800;
inline constexpr std::uint16_t ColorPicker = 0x1000;
inline constexpr std::uint16_t Keyboard = 0x2000;
inline constexpr std::uint16_t GraphDrawing = 0x4000;
inline constexpr std::uint16_t Grid = 0x8000;
} // namespace THTMLLib

// The text of a script section of the current builder's page (empty without a current builder).
std::string HTMLScriptSectionText(TScriptSection section);
// The event attribute that calls a section's function on the current builder's page:
// ` onLoad="WFnctScript1();"`, empty when the section holds nothing.
std::string HTMLFnctEventAttrText(TScriptSection section);

// The standard buttons of a page, by the code they are posted with ("BP_<code>"); pages post other
// codes of their own too, so posted codes stay numbers and are compared with ButtonCodeOf.
enum class THTMLButton : std::uint8_t {
    Command = 7,
    Refresh = 8,
    Cancel = 10,
    Validate = 12,
    Add = 13,
    Delete = 15,
    Help = 16,
    Print = 17,
    Back = 19,
    PageFirst = 20,
    PagePrevious = 21,
    PageChosen = 22,
    PageNext = 23,
    PageLast = 24,
};
constexpr int ButtonCodeOf(THTMLButton button) { return static_cast<int>(button); }

using THeaderButtons = std::bitset<48>;
THeaderButtons HeaderButtons(std::initializer_list<THTMLButton> buttons);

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

    // ---- Life cycle and page frame
    // Empties the page and its state; request, session, pager and window fields are kept.
    void Clear() override;
    [[nodiscard]] std::unique_ptr<TBuffer> CreateLike(std::size_t minCapacity, std::size_t growStep) const override;
    // Makes a control owned by this builder (freed at the page end, by FreeControl or with the builder).
    template <class T, class... TArgs> T& MakeControl(TArgs&&... args);
    void FreeControl(THTMLControl& control);
    void FreeControls();
    // The text of one of the page's script sections.
    const std::string& ScriptSectionText(TScriptSection section) const
    {
        return m_scriptSections[static_cast<std::size_t>(section)];
    }
    // The page's colour table; entry kHTMLPaletteCustom is the page's own colour (0 after Clear).
    const std::array<std::uint32_t, kHTMLPaletteSize>& Palette() const { return m_palette; }
    void SetPaletteCustom(std::uint32_t colour) { m_palette[kHTMLPaletteCustom] = colour & 0xFFFFFF; }
    template <class T> T* FindControl() const;
    void SetCompact() { m_compactStyle = true; }
    void RenderNodPage(TNod* node, std::int32_t pageMode);
    void WriteRedirectPage(TNod* node, std::int32_t pageMode, std::string_view query);
    void WriteRedirectBackPage(TNod* node, std::int32_t pageMode, std::string_view extraQuery);
    void WriteCloseWindowPage();
    void PageBegin(std::string_view title, std::uint8_t pageKind);
    void PageEnd();
    void UseScriptLibs(std::uint16_t bits) { m_scriptLibs |= bits; }
    std::uint16_t ScriptLibs() const { return m_scriptLibs; }
    void AddHeadText(THTMLMarkup markup);
    void AddHeadScriptLib(std::int32_t item);
    void AddScriptTo(TScriptSection section, std::string_view script);
    void AddScriptLineTo(TScriptSection section, std::string_view script);
    void AddScriptBufferTo(TScriptSection section, const TBuffer* script);
    void AddScript(std::string_view script) { AddScriptTo(TScriptSection::Global, script); }
    void AddScriptLine(std::string_view script) { AddScriptLineTo(TScriptSection::Global, script); }
    void AddOnLoadScript(std::string_view script) { AddScriptTo(TScriptSection::OnLoad, script); }
    void AddOnLoadScriptLine(std::string_view script) { AddScriptLineTo(TScriptSection::OnLoad, script); }
    void AddOnLoadScriptBuffer(const TBuffer* script) { AddScriptBufferTo(TScriptSection::OnLoad, script); }
    void FocusWindowOnLoad();
    void ResizeOnLoad(int width, int height);
    void FocusElementOnLoad(std::string_view elementId);
    void ReloadChoiceFrame(std::string_view label, std::string_view itemPath, bool refresh, std::string_view query);
    void SetAttachment(std::uint8_t contentKind, std::string_view name, bool withDate, std::string_view extension);
    void ExpireLater();
    // "wID" and the body size; unique within the page even when asked twice at the same size.
    std::string NewElementId();
    static std::string MakeElementId(std::int64_t number) { return "wID" + std::to_string(number); }
    void TouchSession() { m_sessionTouched = true; }
    void SetDeleteTarget(TNod* node) { m_deleteTarget = node; }

    // ---- Writing markup (escaped by construction)
    THTMLBuffer& Tag(THTMLMarkup markup);
    // The HTML form of a text (THTMLBuffer.WriteText).
    THTMLBuffer& Text(std::string_view text);
    THTMLBuffer& WriteText(std::string_view text) { return Text(text); }
    THTMLBuffer& Int(std::int64_t value);
    THTMLBuffer& CR() { return Tag("\r"); }
    // ` name="value"` with the value escaped.
    THTMLBuffer& Attr(THTMLMarkup name, std::string_view value);
    // An HTML fragment of the resource store, written as it is stored.
    THTMLBuffer& TrustedStoreMarkup(std::int32_t item);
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

    // ---- Request context: query parameters
    [[nodiscard]] bool QueryParamAt(
        int n, std::string& name, std::size_t nameWidth, std::string& value, std::size_t valueWidth) const;
    [[nodiscard]] bool FindQueryParam(
        std::string_view name, std::string& value, std::size_t valueWidth = kHTMLTextMax) const;
    [[nodiscard]] bool GetQueryParam(std::string_view name, std::string& value) const
    {
        return FindQueryParam(name, value);
    }
    [[nodiscard]] bool HasQueryParam(std::string_view name) const;
    std::int32_t GetQueryParamInt(std::string_view name) const;
    std::int32_t TakeQueryParamInt(std::string_view name);
    // Sets the parameter (every spelling of the name), an empty value takes it out; the query ends with "&".
    void SetQueryParam(std::string_view name, std::string_view value);
    void SetQueryParamInt(std::string_view name, std::int32_t value);
    void SetQueryParamNod(std::string_view name, TNod* node);
    void RemoveQueryParam(std::string_view name);
    // "BACK" of the query sets the back link. No other parameter writes anything: the parameters that
    // name nodes are read by the pages that take them, and values reach nodes only from a posted form.
    void ReadQueryBackLink();
    TNod* QueryParamNod(std::string_view name, const TNodClass* nodClass = nullptr) const;
    [[nodiscard]] bool FindQueryParamNod(std::string_view name, const TNodClass* nodClass, TNod*& node) const;
    TNod* ItemNod(const TNodClass* nodClass = nullptr) const { return QueryParamNod("ITEM", nodClass); }
    TNod* BackNod();
    std::int32_t BackSubPage() const;
    std::string QueryWithBack(std::string_view query) const;
    std::string NodPageUrl(TNod* node, std::int32_t pageMode, std::string_view query) const;

    // ---- Request context: session and user
    // Opens a session for the user (true) or, for no user or one without a session, ends the request's own.
    [[nodiscard]] bool SetSessionUser(TNod* user);
    // Ends the session the request came with, if any: no user, level 0.
    void EndSession();
    [[nodiscard]] bool UseSession(std::uint32_t number);
    [[nodiscard]] bool HasSessionVar(std::string_view name) const;
    [[nodiscard]] bool SetSessionVar(std::string_view name, std::string_view text);
    [[nodiscard]] bool GetSessionVar(
        std::string_view name, std::string_view defaultText, std::size_t width, std::string& text) const;
    [[nodiscard]] bool ClearSessionVar(std::string_view name);
    [[nodiscard]] bool SetSessionVarByte(std::string_view name, bool value);
    [[nodiscard]] bool GetSessionVarByte(std::string_view name, bool defaultValue) const;
    [[nodiscard]] bool SetSessionVarInt(std::string_view name, std::int32_t value);
    std::int32_t GetSessionVarInt(std::string_view name, std::int32_t defaultValue) const;
    [[nodiscard]] bool SetSessionVarText(std::string_view name, std::string_view text)
    {
        return SetSessionVar(name, text);
    }
    std::string GetSessionVarText(std::string_view name, std::string_view defaultText) const;
    [[nodiscard]] bool SetSessionVarNod(std::string_view name, TNod* node);
    TNod* GetSessionVarNod(std::string_view name, TNod* defaultNode, const TNodClass* nodClass = nullptr) const;
    std::int32_t SessionStartTime() const;
    // Whether the request may write this node: user level at least its write level, node writable.
    [[nodiscard]] bool MayWrite(const TNod& node) const;
    // Whether the request may give this text to the node: it may write the node, and when the node is an
    // alias (a link too), it may read the node the text points it at, whose value the alias shows.
    [[nodiscard]] bool MayWriteText(TNod& node, std::string_view text) const;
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
    void SetCloseAfterPost(std::uint8_t code, std::string_view url);
    void ToolbarAdd(std::int32_t image, std::string_view caption, std::string_view script);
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

    [[nodiscard]] bool ReadNextPair(
        std::string& name, std::size_t nameWidth, std::size_t valueWidth, std::string& value);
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
    [[nodiscard]] bool GetListValue(std::string_view name, std::string& value, std::size_t width) const;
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
    void PagerSetup(std::uint16_t rows, std::uint16_t pageSize);
    [[nodiscard]] bool PagerRowVisible();
    // The bar of page buttons, written only when the rows need more than one page.
    void WritePagerBar();
    // The row under a paged list: the page buttons when paged, else a blank cell.
    void WritePagerRow();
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

    // ---- Fields that the server and the pages read and set
    TNod* PageNod() const { return m_pageNod; }
    void SetPageNod(TNod* node) { m_pageNod = node; }
    TNod* FormNod() const { return m_formNod; }
    TNod* SiteRoot() const { return m_siteRoot; }
    void SetSiteRoot(TNod* node) { m_siteRoot = node; }
    TNod* Network() const { return m_network; }
    void SetNetwork(TNod* node) { m_network = node; }
    const std::string& RequestPath() const { return m_requestPath; }
    void SetRequestPath(std::string_view path) { m_requestPath = StrCut255(path); }
    const std::string& Query() const { return m_query; }
    // The query as it came in the request line, still percent-coded: its parameters are split on "&" and
    // "=" first, then each name and value is decoded.
    void SetQuery(std::string_view query) { m_query = std::string(query.substr(0, kHTMLQueryMax)); }
    std::int32_t PageMode() const { return m_pageMode; }
    void SetPageMode(std::int32_t mode) { m_pageMode = mode; }
    const std::string& Host() const { return m_host; }
    void SetHost(std::string_view host) { m_host = StrCut255(host); }
    std::uint16_t Port() const { return m_port; }
    void SetPort(std::uint16_t port) { m_port = port; }
    const std::string& FromHeader() const { return m_fromHeader; }
    void SetFromHeader(std::string_view from) { m_fromHeader = std::string(from.substr(0, 127)); }
    std::uint8_t PageLanguage() const { return m_pageLanguage; }
    void SetPageLanguage(std::uint8_t language) { m_pageLanguage = language; }
    [[nodiscard]] bool SmallScreen() const { return m_smallScreen; }
    void SetSmallScreen(bool on) { m_smallScreen = on; }
    [[nodiscard]] bool CompactLayout() const { return m_compactLayout; }
    void SetCompactLayout(bool on) { m_compactLayout = on; }
    [[nodiscard]] bool CompactStyle() const { return m_compactStyle; }
    [[nodiscard]] bool TScreen() const { return m_tScreen; }
    [[nodiscard]] bool SScreen() const { return m_sScreen; }
    void SetScreenFlags(bool tScreen, bool sScreen)
    {
        m_tScreen = tScreen;
        m_sScreen = sScreen;
    }
    [[nodiscard]] bool EditMode() const { return m_editMode; }
    void SetEditMode(bool on) { m_editMode = on; }
    const std::string& BackLink() const { return m_backLink; }
    void SetBackLink(std::string_view link) { m_backLink = StrCut255(link); }
    std::uint32_t SessionNumber() const { return m_sessionNumber; }
    TNod* UserNod() const { return m_userNod; }
    [[nodiscard]] bool SessionTouched() const { return m_sessionTouched; }
    std::uint8_t UserLevel() const { return m_userLevel; }
    // The request is a POST: only a POST of a page's own form may delete (a link, a reload or the back
    // button never does).
    [[nodiscard]] bool IsPostRequest() const { return m_postRequest; }
    void SetPostRequest(bool on) { m_postRequest = on; }
    [[nodiscard]] bool Expert() const { return m_expert; }
    std::uint16_t WindowWidth() const { return m_windowWidth; }
    std::uint16_t WindowHeight() const { return m_windowHeight; }
    void SetWindowSize(std::uint16_t width, std::uint16_t height)
    {
        m_windowWidth = width;
        m_windowHeight = height;
    }
    std::uint16_t RefreshInterval() const { return m_refreshInterval; }
    void SetRefreshInterval(std::uint16_t seconds) { m_refreshInterval = seconds; }
    std::uint8_t ContentKind() const { return m_contentKind; }
    // The kind of bytes the page holds (4 an HTML page, 1 raw bytes, ...), without an attachment name.
    void SetContentKind(std::uint8_t kind) { m_contentKind = kind; }
    const std::string& AttachmentName() const { return m_attachmentName; }
    std::int32_t ExpiryTime() const { return m_expiryTime; }
    std::int32_t LastModified() const { return m_lastModified; }
    void SetLastModified(std::int32_t time) { m_lastModified = time; }
    [[nodiscard]] bool PostedData() const { return m_postedData; }
    const std::string& ValueList() const { return m_valueList; }
    std::int16_t CommandA() const { return m_commandA; }
    std::uint16_t CommandB() const { return m_commandB; }
    [[nodiscard]] bool PageBegun() const { return m_pageBegun; }
    [[nodiscard]] bool FormOpen() const { return m_formOpen; }
    std::uint8_t OpenTables() const { return m_openTables; }
    std::uint8_t OpenFieldsets() const { return m_openFieldsets; }
    std::uint8_t OpenTabStrips() const { return m_openTabStrips; }
    [[nodiscard]] bool RightLabels() const { return m_rightLabels; }
    void SetRightLabels(bool on) { m_rightLabels = on; }
    void SetFocusOnLoad(bool on) { m_focusOnLoad = on; }
    void SetDependentTimer(bool on) { m_dependentTimer = on; }
    void SetMoveScriptWanted() { m_moveScriptWanted = true; }
    void SetHeaderPager(bool on) { m_headerPager = on; }
    void SetParametersButton(bool on) { m_parametersButton = on; }
    void SetHeaderBarWanted(bool on) { m_headerBarWanted = on; }
    THeaderButtons& ExtraHeaderButtons() { return m_extraHeaderButtons; }
    void SetValidateScript(std::string_view script) { m_validateScript = StrCut255(script); }
    // Every page that shows a field lets the user post it. A writer of a field named by a node path that
    // only a post of the whole form carries (not one that posts on its own change) notes it here; a
    // Validate button (code 12) notes that the page offers its post. A page in edit mode that shows such
    // fields and no Validate gets one at its end, placed where its header's buttons stand (or, on a form
    // without header, in a tool row at the form's start), first of the form's submit buttons, so that
    // Enter in a text field posts it too.
    void NoteFieldToPost(std::string_view name);
    void NotePostOffered() { m_postOffered = true; }
    void SetCancelScript(std::string_view script) { m_cancelScript = StrCut255(script); }
    void SetRefreshScript(std::string_view script) { m_refreshScript = StrCut255(script); }
    const std::string& ElementStyle() const { return m_elementStyle; }
    void SetElementStyleText(std::string_view style) { m_elementStyle = std::string(style.substr(0, 127)); }

    // Pager state (see the paged-list writers).
    struct TPager {
        std::uint8_t action = 0;
        std::uint16_t currentPage = 0;
        std::uint16_t lastPage = 0;
        std::uint16_t rowCount = 0;
        std::uint16_t pageSize = 0;
        std::uint16_t rowCounter = 0;
        std::uint16_t firstVisible = 0;
        std::uint16_t lastVisible = 0;
    };
    const TPager& Pager() const { return m_pager; }

    // ---- Page structure counters (tables, fieldsets, tab strips) used by the layout writers
    void TableEnd();
    void FieldsetEnd();
    void TabStripEnd();
    void CloseInnerTables();

protected:
    friend class THTMLWriter;
    friend class THTMLControl;

    // Markup composed by the builder's own writers from literals, escaped texts and numbers.
    THTMLBuffer& Raw(std::string_view markup);
    static std::string StrCut255(std::string_view text) { return std::string(text.substr(0, kHTMLTextMax)); }
    void WriteStandardButton(THTMLButton button);
    void CloseOpenStructures();
    void WriteHeadFrame();
    std::string HelpButtonScript() const;
    void HideAllBpScript();
    void WritePageList(std::int32_t width);

    // Fields, in the order of the page state.
    TNod* m_pageNod = nullptr;
    TNod* m_formNod = nullptr;
    std::string m_elementStyle;
    std::string m_fromHeader;
    std::uint16_t m_refreshInterval = 0;
    bool m_smallScreen = false;
    bool m_compactLayout = false;
    bool m_tScreen = false;
    bool m_sScreen = false;
    bool m_editMode = false;
    std::vector<std::unique_ptr<THTMLControl>> m_controls; // in the order they were made
    bool m_postedData = false;
    std::unique_ptr<TBuffer> m_toolbar;
    bool m_headerPager = false;
    bool m_closeButton = false;
    bool m_parametersButton = false;
    TNod* m_deleteTarget = nullptr;
    std::uint8_t m_closeAfterPost = 0;
    std::string m_closeScript;
    bool m_urlGiven = false;
    bool m_buttonBarOpen = false;
    std::unique_ptr<TBuffer> m_head;
    std::uint8_t m_pageLanguage = 0;
    std::uint8_t m_savedLanguage = 0;
    std::string m_valueList;
    bool m_compactStyle = false;
    std::uint16_t m_windowWidth = 0;
    std::uint16_t m_windowHeight = 0;
    THeaderButtons m_extraHeaderButtons;
    THeaderButtons m_headerButtons;
    bool m_headerBarWanted = false;
    bool m_pageBegun = false;
    bool m_formOpen = false;
    bool m_linkOpen = false;
    std::uint8_t m_openFieldsets = 0;
    std::uint8_t m_openTables = 0;
    std::uint8_t m_openTabStrips = 0;
    std::int16_t m_commandA = 0;
    std::uint16_t m_commandB = 0;
    bool m_rightLabels = false;
    bool m_moveScriptWanted = false;
    TPager m_pager;
    std::uint32_t m_sessionNumber = 0;
    TNod* m_userNod = nullptr;
    bool m_sessionTouched = false;
    std::uint8_t m_userLevel = 0;
    bool m_expert = false;
    std::uint8_t m_pageKind = 0;
    bool m_dependentTimer = false;
    std::uint8_t m_contentKind = 4;
    std::string m_attachmentName;
    TNod* m_siteRoot = nullptr;
    TNod* m_network = nullptr;
    std::string m_requestPath;
    std::string m_query;
    std::int32_t m_pageMode = 0;
    std::uint16_t m_port = 0;
    std::string m_host;
    std::uint16_t m_scriptLibs = THTMLLib::Base;
    bool m_focusOnLoad = false;
    std::int32_t m_expiryTime = 0;
    std::int32_t m_lastModified = 0;
    std::string m_backLink;
    std::string m_validateScript;
    // Where the Validate button that the page's fields may need goes (see NoteFieldToPost).
    enum class TValidateSlot : std::uint8_t {
        None, // no place: no form, or a compact form without header
        InCell, // inside the header's (or the tool row's) button cell
        Cell, // in the header's row, which has no button cell
        Row, // at the start of a form without header and without tool row
    };
    TValidateSlot m_validateSlot = TValidateSlot::None;
    std::size_t m_validateAt = 0;
    bool m_fieldsToPost = false;
    bool m_postOffered = false;
    void MarkValidateSlot(TValidateSlot slot);
    void InsertValidateButton();
    void ToolRowBegin();
    void ToolRowEnd();
    void WriteToolTextButton(std::string_view script, std::string_view caption);
    std::string m_cancelScript;
    std::string m_refreshScript;
    // The posted body, moved out of the contents when the page is rendered so that the page can read it
    // while it writes; nullptr while the body is still in the contents.
    std::unique_ptr<TBuffer> m_posted;
    TBuffer& PostedSource();
    // The node path of a "KILL" parameter, taken out of the query when the page is cleared (so that the
    // page's links do not carry it again) and kept for HTMLKillParamNod.
    std::string m_killPath;
    bool m_postRequest = false;
    std::size_t m_lastElementIdSize = static_cast<std::size_t>(-1);
    int m_elementIdRepeat = 0;
    int m_controlSerial = 0;

private:
    // One labelled cell of a multi-field row for the page node's child childId (nothing without the child),
    // its field written by writeField(child); the last cell closes the row.
    template <class TWriteField>
    void MultiFieldRowAdd(std::int32_t labelNumber, std::int32_t childId, bool last, TWriteField writeField);
    THTMLControl& AdoptControl(std::unique_ptr<THTMLControl> control);
    // The page's script sections and its colour table (entry kHTMLPaletteCustom is the page's own colour).
    std::array<std::string, kScriptSectionCount> m_scriptSections;
    std::array<std::uint32_t, kHTMLPaletteSize> m_palette = HTMLDefaultPalette();
};
