#pragma once

// The text, link and input actors. Three bases carry a text: TNodWebActTxtStat_ keeps its own,
// TNodWebActTxtEd_ shows the text of a node through its String alias "Value", TNodWebActTexteIcon_ adds an
// icon URL to the own text. The kinds: the live text of a node (531), a link with text and icon (532), a
// one-line input with aids for dates, durations and colours (529) and a text area (530). An input posts its
// text with the page's form; the page hands it to the actor, which writes it into the alias's target, only
// while the actor is enabled and at the target's write level.
//
// The actors own their texts only; the node an alias names is the tree's.

#include "synoptic/Syn_Acteur.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TTextActorProp {
inline constexpr std::int32_t Value = 14;
inline constexpr std::int32_t Icon = 15;
inline constexpr std::int32_t Url = 16;
inline constexpr std::int32_t Frame = 17;
inline constexpr std::int32_t Underline = 18;
inline constexpr std::int32_t Param = 19;
inline constexpr std::int32_t LenMax = 15;
inline constexpr std::int32_t InputSize = 16;
inline constexpr std::int32_t InputType = 17;
inline constexpr std::int32_t Rows = 18;
} // namespace TTextActorProp

// The typing aids of an input.
enum class TInputType : std::uint8_t {
    Normal = 0,
    Date = 1,
    Duration = 2,
    Colour = 3
};

// An actor with a text of its own (property 14), at most 255 characters; its caption at creation.
class TNodWebActTxtStat_ : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActTxtStat_);
    const std::string& Value() const { return m_value; }
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;

private:
    std::string m_value;
};

// An actor that shows the text of a node through the String alias "Value" (property 14).
class TNodWebActTxtEd_ : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActTxtEd_);
    // The text shown: the alias's text cut to the maximum length when it is above 0.
    std::string ShownText();
    // The maximum length, 255 for 0.
    std::int32_t MaxLength() const { return m_maxLen > 0 ? m_maxLen : 255; }
    // The node the alias names, nil when none.
    TNod* TargetNode();
    // Writes the text into the alias's target at the target's write level for the request (into the alias
    // itself while it names nothing). False when refused.
    [[nodiscard]] bool WriteText(THTMLPage& html, std::string_view text);
    bool ChecksNodeRights() const override { return true; }
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;

protected:
    std::int16_t m_maxLen = 0;
};

class TNodWebActTexteIcon_ : public TNodWebActTxtStat_ {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActTexteIcon_);
    const std::string& Icon() const { return m_icon; }
    void WriteParamRows(THTMLPage& html) override;

private:
    std::string m_icon;
};

// The live text of a node.
class TNodWebActStatic : public TNodWebActTxtEd_ {
public:
    DORVAN_NOD_CLASS(TNodWebActStatic);
    static constexpr std::int32_t kClassCode = 531;
    void StateChanged(TNodCommand kind) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
};

// A link with a text and an icon.
class TNodWebActHyperLink : public TNodWebActTexteIcon_ {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActHyperLink);
    static constexpr std::int32_t kClassCode = 532;
    // The link's address: the URL in its session form, and "?ArgScript=" with the parameter coded.
    std::string LinkUrl() const;
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    std::string m_url;
    std::string m_frame;
    bool m_underline = false;
    std::string m_param;
};

// A one-line input into a node, with a typing aid for dates, durations or colours.
class TNodWebActInput : public TNodWebActTxtEd_ {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActInput);
    static constexpr std::int32_t kClassCode = 529;
    std::uint8_t ClassFlags() const override { return TActorFlag::AutoSize; }
    std::int16_t LenMax() const { return m_maxLen; }
    std::int16_t InputSize() const { return m_inputSize; }
    TInputType InputType() const { return static_cast<TInputType>(m_inputType); }
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void SetParam(THTMLPage& html, std::int16_t kind, std::string_view text) override;

    // The element kind of the hidden field that carries the value as it was drawn.
    static constexpr std::int16_t kDrawnValue = 5;

protected:
    void WriteDrawnValue(THTMLPage& html, std::string_view text);
    std::int16_t m_inputSize = 30;
    std::int8_t m_inputType = 0;

private:
    std::string m_drawn;
    bool m_drawnPosted = false;
};

// A text area into a node.
class TNodWebActInputNote : public TNodWebActInput {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActInputNote);
    static constexpr std::int32_t kClassCode = 530;
    std::int16_t Rows() const { return m_rows; }
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;

private:
    std::int16_t m_rows = 4;
};

// The row "Kind" of an input-type node: a select named by the node's root path offering the four typing
// aids, the node's value (clamped 0..3) selected. Nothing for a nil node.
void WriteInputTypeRow(THTMLPage& html, TNod* node);

// A link address an actor may write in an href: a URL with a scheme other than http, https or ftp (a
// "javascript:" one, say) gives an empty text.
std::string SynSafeLinkUrl(std::string_view url);
// The address of an actor's picture: a picture of the image library ("/QIL" and its number) as it is, since
// the library is served outside the sessions; any other as a link (WebLinkUrl), made safe (SynSafeLinkUrl).
std::string SynPictureUrl(std::string_view url);

class TNodClassRegistry;
void RegisterTextActorClasses(TNodClassRegistry& registry);
