#pragma once

// The actors an operator navigates and commands with: an inline frame that links target by name (533), a
// transparent clickable zone whose colour follows a Boolean node (534), a signal that shows one of two icons
// (and plays one of two sounds) after a Boolean node, toggles it when clicked or navigates (535), and a
// push button that runs a page action or navigates (536).
//
// A link target is a reserved target ("_self", "_blank", "_parent", "_top"), a frame actor's name, or a
// window expression of names joined by dots ("parent.parent"); any other text goes nowhere. A signal's click
// changes its node only by a POST of the page's form, while enabled, at the node's right.

#include "synoptic/Syn_ActeurText.h"

#include <cstdint>
#include <string>
#include <string_view>

// The navigation script of a signal (or, without the frame-actor form, of a button) to the URL in the
// target; empty for an empty URL or a target that is not a frame name. The URL stays inside its string.
enum class TNavForm : std::uint8_t {
    Signal,
    Button
};
std::string SynNavigationScript(std::string_view url, std::string_view frame, std::string_view height,
    std::string_view width, bool toolbar, TNavForm form);
// Whether the text names a target: a reserved one, or names of letters, digits and "_" joined by dots.
[[nodiscard]] bool SynIsFrameTarget(std::string_view frame);

class TNodWebActFrame : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActFrame);
    static constexpr std::int32_t kClassCode = 533;
    std::uint8_t ClassFlags() const override
    {
        return TActorFlag::NoStyle | TActorFlag::NoLibAlign | TActorFlag::NoHint | TActorFlag::NoFlags
            | TActorFlag::NoFlagLinks;
    }
    void StateChanged(TNodCommand kind) override;
    std::int32_t GetFrameColor(const WebStyleRec& /*style*/) override { return -1; }
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    std::string m_url;
    std::string m_frame;
    bool m_scrolling = false;
    bool m_border = false;
};

class TNodWebActZoneLink : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActZoneLink);
    static constexpr std::int32_t kClassCode = 534;
    std::uint8_t ClassFlags() const override { return TActorFlag::NoLibAlign | TActorFlag::NoBackground; }
    void StateChanged(TNodCommand kind) override;
    std::int32_t GetFrameColor(const WebStyleRec& style) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    std::string m_url;
    std::string m_frame;
};

class TNodWebActSignal : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActSignal);
    static constexpr std::int32_t kClassCode = 535;
    std::uint8_t ClassFlags() const override { return TActorFlag::AutoSize; }
    bool ChecksNodeRights() const override { return true; }
    // The Boolean the alias names (false without target).
    bool Value();
    std::string NavigationScript() const;
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void GetEventScript(THTMLPage& html, std::int32_t kind, std::string& script) override;

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    std::string m_iconTrue;
    std::string m_iconFalse;
    std::string m_soundTrue;
    std::string m_soundFalse;
    std::string m_url;
    std::string m_frame;
    std::string m_winHeight;
    std::string m_winWidth;
    bool m_winToolBar = false;
};

class TNodWebActBouton : public TNodWebActTxtStat_ {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActBouton);
    static constexpr std::int32_t kClassCode = 536;
    std::int8_t Action() const { return m_action; }
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void GetEventScript(THTMLPage& html, std::int32_t kind, std::string& script) override;

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    std::string ActionScript();
    std::int8_t m_action = 0;
    bool m_noCadre = false;
    std::string m_icon;
    std::string m_rollOver;
    std::string m_url;
    std::string m_frame;
    std::string m_winHeight;
    std::string m_winWidth;
    bool m_winToolBar = false;
};

// The row of a button's action: a select named by the node's root path offering the seven actions.
void WriteActionTypeRow(THTMLPage& html, std::string_view label, TNod* node);

class TNodClassRegistry;
void RegisterNavActorClasses(TNodClassRegistry& registry);
