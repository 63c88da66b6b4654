#pragma once

// The web actor base: an HTML element placed at a pixel position on a synoptic page. TNodWebActeur owns what
// every actor kind shares: the common properties (caption, tooltip, enabling, position and size, style,
// caption position, the Alarm, Fault and Syncro flags that choose a flashing effect), the element ids by
// which browser and server address the actor's elements ("C_" + 4-digit element kind + 4-digit number), the
// positioned frame inside which a kind writes its body, the onLoad lines that move, size and flash a drawn
// actor from the page's hidden refresh document, the caption frame, the item links that report a click back
// to the page, and the parameter page. Kinds set their class flags and override the virtual operations.
//
// An actor never owns its page, its style or the nodes its flags are linked to; its Number is given by the
// page before every drawing, refresh and lookup and is never saved.

#include "synoptic/Syn_Style.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TActorProp {
inline constexpr std::int32_t Identity = 1;
inline constexpr std::int32_t Hint = 2;
inline constexpr std::int32_t Enabled = 3;
inline constexpr std::int32_t PopUpLink = 4;
inline constexpr std::int32_t Left = 5;
inline constexpr std::int32_t Top = 6;
inline constexpr std::int32_t Width = 7;
inline constexpr std::int32_t Height = 8;
inline constexpr std::int32_t Style = 9;
inline constexpr std::int32_t LibAlign = 10;
inline constexpr std::int32_t Alarm = 11;
inline constexpr std::int32_t Fault = 12;
inline constexpr std::int32_t Syncro = 13;
} // namespace TActorProp

// What a kind leaves out of the common part.
namespace TActorFlag {
inline constexpr std::uint8_t AutoSize = 0x01; // no Width and Height; the frame writes no size, no background
inline constexpr std::uint8_t NoStyle = 0x02;
inline constexpr std::uint8_t NoLibAlign = 0x04;
inline constexpr std::uint8_t NoLibAlignRow = 0x08;
inline constexpr std::uint8_t NoHint = 0x10;
inline constexpr std::uint8_t NoFlags = 0x20; // no Alarm, Fault and Syncro
inline constexpr std::uint8_t NoFlagLinks = 0x40; // the flags get no Link child
inline constexpr std::uint8_t NoBackground = 0x80;
} // namespace TActorFlag

// Element kinds of an actor's HTML elements.
namespace TActorElement {
inline constexpr std::int32_t LayoutInput = 1;
inline constexpr std::int32_t Frame = 2;
inline constexpr std::int32_t Control = 3;
inline constexpr std::int32_t Secondary = 4;
} // namespace TActorElement

enum class TRenderMode : std::uint8_t {
    Live = 0,
    Edit = 1,
    Layout = 2
};

struct TActorCell {
    std::int32_t column = 0;
    std::int32_t row = 0;
};
// The column (kind mod 10 + 1) and the row (kind div 10) of a table cell's element kind.
TActorCell ActorCellFromKind(std::int32_t kind);

// The effective style of an actor and the flash kind it shows now.
struct TActorStyle {
    WebStyleRec style;
    std::uint8_t flash = 0;
};

// The flag properties: Booleans that a read link (their child "Link") may feed.
class TNodPropActorFlag : public TNodPropVirtualBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPropActorFlag);
};

class TNodWebActeur : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActeur);
    static constexpr std::int32_t kClassCode = 525;
    static constexpr std::size_t kIdentityMax = 63;
    static constexpr std::int32_t kParamWidth = 650;
    static constexpr std::int32_t kParamHeight = 860;

    // ---- What a kind says of itself
    virtual std::uint8_t ClassFlags() const { return 0; }
    // The node-bound kinds offer the mouse-over hint of their node on the parameter page.
    virtual bool ShowsPopUpLink() const { return false; }
    // The kinds that write a node check the right on that node themselves (SynMayChangeNode): the page hands
    // them the posted values of any user who may view it. The others take them only from a user who may
    // write the actor.
    virtual bool ChecksNodeRights() const { return false; }

    // ---- The common fields
    std::uint16_t Number() const { return m_number; }
    void SetNumber(std::uint16_t number) { m_number = number; }
    const std::string& Identity() const { return m_identity; }
    const std::string& Hint() const { return m_hint; }
    bool Enabled() const { return m_enabled; }
    std::int16_t Left() const { return m_left; }
    std::int16_t Top() const { return m_top; }
    std::int16_t Width() const { return m_width; }
    std::int16_t Height() const { return m_height; }
    std::uint8_t LibAlign() const { return static_cast<std::uint8_t>(m_libAlign); }
    bool IsVisible() { return GetBool(); }
    bool AutoSize() const { return (ClassFlags() & TActorFlag::AutoSize) != 0; }

    // ---- Element ids
    std::string ElementId(std::int32_t kind) const;
    // ` id="<id>" name="<id>"`.
    std::string IdNameText(std::int32_t kind) const;
    std::string CellElementId(std::int32_t column, std::int32_t row) const;

    // ---- Style and flags
    // The current Alarm (0), Fault (1) or Syncro (2) flag: its link's target's when linked, else the kind's.
    [[nodiscard]] bool GetFlag(int index);
    TNodWebStyle* StyleNode();
    TActorStyle ResolveStyle(const WebStyleRec& page);

    // ---- What the page asks of every actor
    void RenderFrame(THTMLPage& html, TRenderMode mode, const WebStyleRec& page);
    void WriteRefresh(THTMLPage& html, const WebStyleRec& page);

    // ---- Item links: a click on an element reported to the page (its sub-page 7)
    // Sets the request's ITEM to the element's id (it stays for the links written after) and answers the
    // URL of the page's sub-page 7 with the request's query; empty outside a synoptic page.
    std::string ItemURL(THTMLPage& html, std::int32_t kind);
    // Opens a link to ItemURL; the kind closes it with LinkEnd.
    void WriteItemLink(THTMLPage& html, std::int32_t kind);
    // A button that posts the page's form to its click sub-page, or a disabled button.
    void WriteItemButton(THTMLPage& html, std::int32_t kind, bool enabled, const WebStyleRec& style,
        std::string_view imageUrl, std::string_view caption);
    // The synoptic page above the actor, nil when none.
    TNod* SynopticPage() const;

    // ---- Shared by the kinds and by nodes drawn in an actor
    void WriteValueScriptBegin(THTMLPage& html, std::int32_t kind) const;
    static void WriteValueScriptEnd(THTMLPage& html);
    void WriteRefreshScript(THTMLPage& html) const;

    // ---- The kinds' operations
    virtual std::int32_t GetFrameColor(const WebStyleRec& style) { return style.background2; }
    [[nodiscard]] virtual bool GetParamFlag(int index) { return index >= 0 && index < 3 && m_flags[index]; }
    virtual void WriteValueScript(THTMLPage& /*html*/, const WebStyleRec& /*style*/) { }
    virtual void WriteParamRows(THTMLPage& /*html*/) { }
    virtual void ApplyParamForm(THTMLPage& /*html*/) { }
    virtual void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style);
    virtual void SetParam(THTMLPage& /*html*/, std::int16_t /*kind*/, std::string_view /*text*/) { }
    virtual void GetEventScript(THTMLPage& /*html*/, std::int32_t /*kind*/, std::string& /*script*/) { }
    virtual void Export(THTMLPage& /*html*/) { }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    // The parameter page.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    bool HasSize() const { return (ClassFlags() & TActorFlag::AutoSize) == 0; }
    bool HasStyle() const { return (ClassFlags() & TActorFlag::NoStyle) == 0; }
    bool HasLibAlign() const { return (ClassFlags() & TActorFlag::NoLibAlign) == 0; }
    bool HasHint() const { return (ClassFlags() & TActorFlag::NoHint) == 0; }
    bool HasFlags() const { return (ClassFlags() & TActorFlag::NoFlags) == 0; }
    [[nodiscard]] bool ReadFlag(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteFlag(std::int32_t id, const QodValue& value);

    std::string m_identity;
    std::string m_hint;
    bool m_enabled = true;
    bool m_popUpLink = false;
    std::int16_t m_left = 20;
    std::int16_t m_top = 20;
    std::int16_t m_width = 30;
    std::int16_t m_height = 30;
    std::int8_t m_libAlign = 0;
    bool m_flags[3] = { false, false, false };
    std::uint16_t m_number = 0;
};

// The caption frame around a kind's body: nothing for a nil actor, an empty caption or a caption position
// outside 1..4. The caption is escaped, each "^" a line break.
void ActorLabelBegin(THTMLPage& html, std::string_view caption, const TNodWebActeur* actor, const WebStyleRec& style);
void ActorLabelEnd(THTMLPage& html, std::string_view caption, const TNodWebActeur* actor, const WebStyleRec& style);

// Whether the request may change the node from an actor of a page: a resource at its command right
// (TNodRess::CanCommand: level 3, or level 2 with a command group of the resource), and so a set point's
// value (its operator's command, as on its status tab); any other node at its write level; never a node that
// is not writable.
[[nodiscard]] bool SynMayChangeNode(const THTMLPage& html, TNod& node);

class TNodClassRegistry;
void RegisterActorClasses(TNodClassRegistry& registry);
