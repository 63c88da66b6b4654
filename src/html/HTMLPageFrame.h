#pragma once

// THTMLPageFrame: what a page writes around its body, kept apart while the body is written: the head
// (its doctype and title, the script libraries, the script sections and the functions that call them,
// the refresh), the colour table, and the form's header bar (its buttons, their scripts, the tool bar,
// the close and parameters buttons, the place of a Validate the page's fields may need). The page
// builder owns one and writes the body; at the page end the frame puts the head in front of the body
// and the body's element around it (Assemble).
//
// Writers of a page reach it through their page (THTMLBuffer::Frame()) or the page's own forwarding
// methods of the same names (AddScriptLine, UseScriptLibs, ToolbarAdd, ...).

#include "html/HTMLText.h"
#include "kernel/K2Buffer.h"
#include "tree/Forward.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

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

// The local time a page's head gives its scripts (gWSiteTime), escaped for a script string; the same text
// for the pages of one second.
const std::string& HTMLSiteTimeScriptText();

class THTMLPageFrame {
public:
    // The head buffer starts with room for headCapacity bytes (at most 4 KB) and grows by 4 KB steps.
    explicit THTMLPageFrame(std::size_t headCapacity);
    THTMLPageFrame(const THTMLPageFrame&) = delete;
    THTMLPageFrame& operator=(const THTMLPageFrame&) = delete;

    // ---- Script sections and libraries
    const std::string& ScriptSectionText(TScriptSection section) const
    {
        return m_scriptSections[static_cast<std::size_t>(section)];
    }
    // The event attribute that calls a section's function: ` onLoad="WFnctScript1();"`, empty when the
    // section holds nothing.
    std::string FnctEventAttrText(TScriptSection section) const;
    void AddScriptTo(TScriptSection section, std::string_view script);
    void AddScriptLineTo(TScriptSection section, std::string_view script);
    // The same for a line in pieces, written one after the other into the section.
    void AddScriptLineTo(TScriptSection section, std::initializer_list<std::string_view> pieces);
    void AddScriptBufferTo(TScriptSection section, const TBuffer* script);
    void UseScriptLibs(std::uint16_t bits) { m_scriptLibs |= bits; }
    // Replaces the set (a refresh answer loaded into a hidden frame loads no library but the ones it names).
    void SetScriptLibs(std::uint16_t bits) { m_scriptLibs = bits; }
    std::uint16_t ScriptLibs() const { return m_scriptLibs; }
    // The page script of the move links of folder lists (MoveUpDown): now, or once where the head is
    // written.
    void AddMoveScript();
    void WantMoveScript() { m_moveScriptWanted = true; }

    // ---- The head
    void AddHeadText(THTMLMarkup markup);
    void AddHeadScriptLib(std::int32_t item);
    // The page reloads itself every so many seconds (0: never).
    std::uint16_t RefreshInterval() const { return m_refreshInterval; }
    void SetRefreshInterval(std::uint16_t seconds) { m_refreshInterval = seconds; }
    void SetFocusOnLoad(bool on) { m_focusOnLoad = on; }
    void SetDependentTimer(bool on) { m_dependentTimer = on; }
    // Smaller letters and no margin (a page shown in a frame of another).
    [[nodiscard]] bool CompactStyle() const { return m_compactStyle; }
    void SetCompact() { m_compactStyle = true; }
    [[nodiscard]] bool Begun() const { return m_begun; }
    // Where the assembled page holds the time of its head (HTMLSiteTimeScriptText), kNoSiteTime when it
    // holds none (a compact layout, a page not assembled yet).
    static constexpr std::size_t kNoSiteTime = static_cast<std::size_t>(-1);
    std::size_t SiteTimeAt() const { return m_siteTimeAt; }
    std::size_t SiteTimeSize() const { return m_siteTimeSize; }

    // ---- Colours: the page's table, whose entry kHTMLPaletteCustom is the page's own colour (0 after
    // Clear), and the colour texts of its entries (HTMLSkinColorText and its kin)
    const THTMLPalette& Palette() const { return m_palette; }
    void SetPaletteCustom(std::uint32_t colour) { m_palette[kHTMLPaletteCustom] = colour & 0xFFFFFF; }
    std::string SkinColorText(std::uint8_t index) const { return HTMLSkinColorText(m_palette, index); }
    std::string SkinColorInvText(std::uint8_t index) const { return HTMLSkinColorInvText(m_palette, index); }
    std::string ColorAttrText(std::uint8_t index) const { return HTMLColorAttrText(m_palette, index); }
    std::string BgColorAttrText(std::uint8_t index) const { return HTMLBgColorAttrText(m_palette, index); }

    // ---- The form's header bar
    void SetHeaderBarWanted(bool on) { m_headerBarWanted = on; }
    [[nodiscard]] bool HeaderBarWanted() const { return m_headerBarWanted; }
    // The pager's buttons in the header bar.
    void SetHeaderPager(bool on) { m_headerPager = on; }
    void SetParametersButton(bool on) { m_parametersButton = on; }
    // Buttons a header with buttons shows besides the form's own (Help and Print after Clear).
    THeaderButtons& ExtraHeaderButtons() { return m_extraHeaderButtons; }
    void SetValidateScript(std::string_view script) { m_validateScript = Cut255(script); }
    void SetCancelScript(std::string_view script) { m_cancelScript = Cut255(script); }
    void SetRefreshScript(std::string_view script) { m_refreshScript = Cut255(script); }
    // The node the Delete button asks to delete (the page's own form without one).
    void SetDeleteTarget(TNod* node) { m_deleteTarget = node; }
    // The header's close button, and what the form does after its post: code 0 nothing, else it closes
    // its window or, with a URL, loads the URL into the parent.
    void SetCloseAfterPost(std::uint8_t code, std::string_view url);
    // An entry of the tool bar: a picture (none: the caption is the button) and the script its click runs.
    void ToolbarAdd(std::int32_t image, std::string_view caption, std::string_view script);
    [[nodiscard]] bool HasToolbar() const { return m_toolbar != nullptr && !m_toolbar->IsEmpty(); }
    // Every page that shows a field lets the user post it. A writer of a field named by a node path that
    // only a post of the whole form carries (not one that posts on its own change) notes it here; a
    // Validate button (code 12) notes that the page offers its post. A page in edit mode that shows such
    // fields and no Validate gets one at its end, placed where its header's buttons stand (or, on a form
    // without header, in a tool row at the form's start), first of the form's submit buttons, so that
    // Enter in a text field posts it too.
    void NoteFieldToPost(std::string_view name);
    void NotePostOffered() { m_postOffered = true; }

    // The room the page's head holds (a context kept for the next request gives back a large one).
    std::size_t HeadRoom() const { return m_head->Capacity(); }
    void ShrinkHeadRoom() { m_head->ClearShrink(); }

private:
    friend class THTMLBuffer;

    // Where the Validate button that the page's fields may need goes (see NoteFieldToPost).
    enum class TValidateSlot : std::uint8_t {
        None, // no place: no form, or a compact form without header
        InCell, // inside the header's (or the tool row's) button cell
        Cell, // in the header's row, which has no button cell
        Row, // at the start of a form without header and without tool row
    };

    static std::string Cut255(std::string_view text) { return std::string(text.substr(0, kHTMLTextMax)); }
    // Forgets the page (its head, scripts, header bar and tool bar); the move script wanted stays.
    void Clear();
    // The head's start: doctype, and the title unless the layout is compact; false when the page had
    // begun already.
    [[nodiscard]] bool Begin(std::string_view title, std::uint8_t pageKind, bool compactLayout);
    // Adds the refresh of the page to the head, to the URL given.
    void AddRefresh(std::string_view url);
    // The same after the seconds given: the way a page without scripts (the compact layout) moves on.
    void AddRefreshTo(std::string_view url, std::uint16_t seconds);
    // The page from its body (the contents of page): the head written in front, the body element around
    // it with the background of the page kind and the events of the sections. A narrow page (the shell's
    // small-screen layout) keeps its fields within the frame's width.
    void Assemble(TBuffer& page, bool compactLayout, bool narrow = false);
    // The libraries, the script sections and the frame functions (or, in the compact layout, the style
    // sheet alone).
    void WriteHead(TBuffer& out, bool compactLayout, bool narrow = false);
    // Calls write(image URL, caption, script) for each entry of the tool bar, then empties it.
    template <class TWrite> void TakeToolbar(TWrite write);

    std::unique_ptr<TBuffer> m_head;
    std::array<std::string, kScriptSectionCount> m_scriptSections;
    std::uint16_t m_scriptLibs = THTMLLib::Base;
    THTMLPalette m_palette = HTMLDefaultPalette();
    bool m_begun = false;
    std::size_t m_siteTimeAt = kNoSiteTime;
    std::size_t m_siteTimeSize = 0;
    std::uint8_t m_pageKind = 0;
    std::uint8_t m_savedLanguage = 0;
    std::uint16_t m_refreshInterval = 0;
    bool m_focusOnLoad = false;
    bool m_dependentTimer = false;
    bool m_compactStyle = false;
    bool m_moveScriptWanted = false;

    bool m_headerBarWanted = false;
    bool m_headerPager = false;
    bool m_closeButton = false;
    bool m_parametersButton = false;
    THeaderButtons m_headerButtons;
    THeaderButtons m_extraHeaderButtons;
    std::string m_validateScript;
    std::string m_cancelScript;
    std::string m_refreshScript;
    TNod* m_deleteTarget = nullptr;
    std::uint8_t m_closeAfterPost = 0;
    std::string m_closeScript;
    bool m_urlGiven = false;
    std::unique_ptr<TBuffer> m_toolbar;
    TValidateSlot m_validateSlot = TValidateSlot::None;
    std::size_t m_validateAt = 0;
    bool m_fieldsToPost = false;
    bool m_postOffered = false;
};

template <class TWrite> void THTMLPageFrame::TakeToolbar(TWrite write)
{
    if (m_toolbar == nullptr) return;
    const std::string entries = m_toolbar->ToString();
    std::size_t at = 0;
    while (at < entries.size()) {
        std::string fields[3];
        for (std::string& field : fields) {
            const std::size_t tab = entries.find('\t', at);
            const std::size_t end = tab == std::string::npos ? entries.size() : tab;
            field = entries.substr(at, end - at);
            at = tab == std::string::npos ? entries.size() : tab + 1;
        }
        write(fields[0], fields[1], fields[2]);
    }
    m_toolbar->ClearShrink();
}
