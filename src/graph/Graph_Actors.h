#pragma once

// The graph actors of synoptic pages:
//   TNodWebActGrph (537) embeds the operating control in its graph-viewer role: an OBJECT element whose
//     parameters choose one trace or a set of prepared graphs (a trace address mask list of five fields);
//   TNodWebActGraphHtml (508) draws a prepared graph with the browser-drawn history graph, again at every
//     refresh of the live view.
// Texts from the tree and the actor (caption, trace addresses, masks) are escaped as attribute values.

#include "synoptic/Syn_Acteur.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodGrphPrep;

namespace TActGrphProp {
inline constexpr std::int32_t Kind = 14;
inline constexpr std::int32_t GRPP = 15;
inline constexpr std::int32_t GRPPS = 16;
inline constexpr std::int32_t OGRPH = 17;
inline constexpr std::int32_t GROPL = 18;
inline constexpr std::int32_t MOTRA = 19;
inline constexpr std::int32_t JURL1 = 20;
inline constexpr std::int32_t JURL5 = 24;
} // namespace TActGrphProp

// Field n (1 to 5) of a comma-separated mask list, and the list with field n replaced (padded to five fields
// first, cut to 255).
std::string GraphMaskField(std::string_view list, int n);
std::string GraphMaskReplace(std::string_view list, int n, std::string_view value);

class TNodWebActGrph : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActGrph);
    static constexpr std::int32_t kClassCode = 537;

    std::uint8_t ClassFlags() const override
    {
        return TActorFlag::NoStyle | TActorFlag::NoLibAlign | TActorFlag::NoLibAlignRow | TActorFlag::NoHint
            | TActorFlag::NoFlags | TActorFlag::NoFlagLinks;
    }
    void StateChanged(TNodCommand kind) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteParamRows(THTMLPage& html) override;
    // The AcxParams value for a user of that level.
    std::string AcxParams(std::uint8_t userLevel) const;
    const std::string& MaskList() const { return m_jurl; }
    // The accessors of the mask rows JURL1 to JURL5 (field ID - 19 of the one list).
    [[nodiscard]] static bool GetMask(TNod& owner, const TNodPropDecl& row, QodValue& value);
    [[nodiscard]] static bool SetMask(TNod& owner, const TNodPropDecl& row, const QodValue& value);

private:
    bool m_kind = false;
    std::string m_grpp;
    std::string m_grpps;
    bool m_ograph = true;
    bool m_gropl = true;
    std::string m_motra;
    std::string m_jurl;
};

class TNodWebActGraphHtml : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActGraphHtml);
    static constexpr std::int32_t kClassCode = 508;
    static constexpr std::int32_t kPropPrepaGrph = 14;
    static constexpr std::int32_t kPropHeader = 15;
    static constexpr std::int32_t kPropFooter = 16;

    void StateChanged(TNodCommand kind) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void WriteParamRows(THTMLPage& html) override;
    // The prepared graph the alias designates, nil when none.
    TNodGrphPrep* Prepared();
    void DrawPrepGraph(THTMLPage& html);

private:
    bool m_header = true;
    bool m_footer = true;
};

// One item of a drop-down list: the text before the first "=" is shown, the second "="-separated field
// (trimmed of blanks) is carried; an item without "=" is both (its value trimmed).
struct TDropDownItem {
    std::string caption;
    std::string value;
};
// The items of a list "item|item|...", each item cut to 255 characters; none for an empty list.
std::vector<TDropDownItem> GraphDropDownItems(std::string_view list);

class TNodWebActDropDownList : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActDropDownList);
    static constexpr std::int32_t kClassCode = 688;
    static constexpr std::int32_t kPropAutoValid = 14;
    static constexpr std::int32_t kPropItemList = 15;
    static constexpr std::int32_t kPropValue = 16;
    // The item list a parameter form may post: whole, far beyond the 255 bytes of the other fields, up to a
    // bound no page of choices comes near.
    static constexpr std::size_t kItemListMax = 65536;

    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void WriteParamRows(THTMLPage& html) override;
    // The posted item list read again whole (the form's reading cut it to 255 bytes).
    void ApplyParamForm(THTMLPage& html) override;
    void SetParam(THTMLPage& html, std::int16_t kind, std::string_view text) override;
    std::string ItemList() const;
    const std::string& Value() const { return m_value; }
    void DrawDropDown(THTMLPage& html);

private:
    bool m_autoValid = false;
    std::string m_value;
};

class TNodFnctTrace;
struct TWebActorContext;
// A trace block's one-track graph in the node-bound actor that shows it (the trace blocks' actor writer).
void GraphDrawTraceActor(TNodFnctTrace& block, TWebActorContext& context);

class TNodClassRegistry;
void RegisterGraphActorClasses(TNodClassRegistry& registry);
