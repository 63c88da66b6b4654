#pragma once

// Web styles: named presentation sets (colours, font, alignments, opacity and the three flash kinds of an
// actor) that synoptic pages and web actors name through their Style alias. Every style is a TNodWebStyle
// child of the one styles folder (TNodFolderWebStyle, the synoptic folder's fixed child "Styles"); a page
// or an actor overlays the style it names on its base record (WebStyleOverlay) and the page builder turns
// the result into CSS (HTMLStyleText).
//
// This unit also holds the colour texts of styles and other nodes that keep colours (StorePropColorText,
// TNodPropWSColor) and the select rows shared by the actors' parameter pages. It never caches a resolved
// style: a style changed on its page shows on every page and actor that names it at their next drawing.

#include "html/HTMLText.h"
#include "kernel/K2QOD.h"
#include "tree/Forward.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The style record: four colours (-1 none), font, alignments, opacity and flash kinds.
using WebStyleRec = THTMLStyleRecord;

// The four colours -1, every other field zero or empty.
WebStyleRec WebStyleRecDefault();
// The base record with every field the style sets replacing the base's: a colour of 0 or more, a font
// name that is not empty, a font size, style, alignment or flash kind that is not 0, an opacity above 0.
WebStyleRec WebStyleOverlay(const WebStyleRec& style, const WebStyleRec& base);

// Ranges of the style fields.
inline constexpr std::size_t kWebStyleFontNameMax = 31;
inline constexpr std::uint8_t kFontStyleMax = 3;
inline constexpr std::uint8_t kAlignVMax = 8;
inline constexpr std::uint8_t kAlignHMax = 4;
inline constexpr std::uint8_t kOpacityMax = 100;
inline constexpr std::uint8_t kFlashKindMax = 8;
inline constexpr std::int32_t kColorMax = 0xFFFFFF;

// A colour read from a written value: a text is a colour text ("#RRGGBB" or six hexadecimal digits, "---"
// none, empty or "." keeps the current colour; any other text keeps it too: a text that is not a colour
// changes nothing); a number is taken as it is. Either is clamped to -1..0xFFFFFF.
std::int32_t ColorFromValue(const QodValue& value, std::int32_t current);
// Stores the colour that the value gives into the field and announces the property when it changed.
// Answers whether the write was taken (always, for a node that keeps colours).
bool StorePropColorText(TNod& node, std::int32_t id, const QodValue& value, std::int32_t& field);
// A String value record holding the colour text ("#RRGGBB", "---" for none).
QodValue ColorValueText(std::int32_t colour);
// Stores a frame target text cut to 31 characters into the field and announces the property.
bool StoreFrameTarget(TNod& node, std::int32_t id, const QodValue& value, std::string& field);
inline constexpr std::size_t kFrameTargetMax = 31;
// A font name as a style keeps it: at most 31 characters, and none that could end the CSS declaration or
// the attribute it is written in (; { } : " ' < > \ and control characters are dropped).
std::string CleanFontName(std::string_view name);

// A colour property that holds its colour itself (0xRRGGBB, -1 none): it reads as the colour text and takes
// a colour text or a number.
class TNodPropWSColor : public TNodPropVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropWSColor);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t Color() const { return m_color; }

private:
    std::int32_t m_color = -1;
};

namespace TWebStyleProp {
inline constexpr std::int32_t TextColor = 1;
inline constexpr std::int32_t BackColor = 2;
inline constexpr std::int32_t FrameColor = 3;
inline constexpr std::int32_t ShadowColor = 4;
inline constexpr std::int32_t FontName = 5;
inline constexpr std::int32_t FontSize = 6;
inline constexpr std::int32_t FontStyle = 7;
inline constexpr std::int32_t AlignV = 8;
inline constexpr std::int32_t AlignH = 9;
inline constexpr std::int32_t Opacity = 10;
inline constexpr std::int32_t FKindAlarm = 11;
inline constexpr std::int32_t FKindFault = 12;
inline constexpr std::int32_t FKindSyncro = 13;
} // namespace TWebStyleProp

// A style: its value (at most 63 characters) is its legend, its thirteen properties the fields of its
// record.
class TNodWebStyle : public TNodVarStr63 {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebStyle);
    static constexpr std::int32_t kClassCode = 527;

    const WebStyleRec& Style() const { return m_style; }
    // The legend when there is one, else the node name.
    std::string GetCaption() const override;
    // The style's page, in the styles frameset's right frame.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    [[nodiscard]] bool ReadField(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteField(std::int32_t id, const QodValue& value);
    WebStyleRec m_style = WebStyleRecDefault();
};

// Sub-pages of the styles folder.
namespace TWebStylePage {
inline constexpr std::int32_t List = 1;
inline constexpr std::int32_t Delete = 2;
inline constexpr std::int32_t MoveUp = 3;
inline constexpr std::int32_t MoveDown = 4;
inline constexpr std::int32_t Duplicate = 5;
} // namespace TWebStylePage

// The styles folder: its children are the styles. Read and written at level 3 only. On its creation it
// becomes the program's styles folder (the style picker lists it); it leaves that place when it goes.
class TNodFolderWebStyle : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodFolderWebStyle);
    ~TNodFolderWebStyle() override;
    static constexpr std::uint8_t kLevel = 3;
    static constexpr std::uint16_t kListPageSize = 15;

    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override { return kLevel; }
    std::uint8_t WriteLevel() const override { return kLevel; }
    // The frameset, the list (sub-page 1) and the list's actions (sub-pages 2 to 5, by POST only).
    void WriteHTMLPage(THTMLPage& html) override;

    // Makes a style under the first free name "Style_<n>"; nil when the folder refuses it.
    TNodWebStyle* AddStyle();
    // Duplicates a style of this folder under the first "Style_<n>" free in the folder's subtree.
    TNodWebStyle* DuplicateStyle(TNodWebStyle& style);

private:
    void WriteList(THTMLPage& html);
    void WriteFrameset(THTMLPage& html, TNodWebStyle* current);
};

// The styles folder of the running tree, nil while there is none.
TNodFolderWebStyle* WebStyleFolder();
// The style a node names: the final target of the alias when it is a TNodWebStyle, else nil.
TNodWebStyle* WebStyleOfAlias(TNod* alias);

// ---- Select rows of the parameter pages

// Each writes a form row with the label and a select named by the root path of the node, its value (read
// as 8 bits, clamped to the range) selected; nothing for a nil node.
void WriteFontStyleRow(THTMLPage& html, std::string_view label, TNod* node);
void WriteAlignVRow(THTMLPage& html, std::string_view label, TNod* node);
void WriteAlignHRow(THTMLPage& html, std::string_view label, TNod* node);
void WriteFlashKindRow(THTMLPage& html, std::string_view label, TNod* node);
enum class TCaptionCentre : std::uint8_t {
    Without,
    With
};
void WriteCaptionPosRow(THTMLPage& html, std::string_view label, TNod* node, TCaptionCentre centre);
// The frame target row of an actor's property: an editable combination whose list offers the four frames
// of the browser and the frame names that `frameNames` gives (the frame actors of the synoptic folder),
// each once.
void WriteFrameTargetRow(
    THTMLPage& html, std::string_view label, TNod* property, std::span<const std::string> frameNames = {});
// The style picker of an alias: a select of the styles, each drawn in itself, and a button that opens the
// styles page on the style the alias names.
void WriteStylePickerRow(THTMLPage& html, std::string_view label, TNod* alias);

class TNodClassRegistry;
void RegisterWebStyleClasses(TNodClassRegistry& registry);
