#pragma once

// The synoptic page editor: a frameset of the drawing (left, "WSynMain") and a 300-pixel panel (right,
// "WSynEdite"). The drawing shows the actors as the view does (edit view) or as frames the mouse moves and
// resizes (layout view, the layout script of store item 71713); new actors are dropped on it, from the
// explorer window (a node's root path) or from the panel's tree of actor classes (a class code). The panel
// holds the page's properties, the list of its actors and that tree.
//
// Everything is written by the page's own WriteHTMLPage through its sub-pages (TSynSubPage); every change
// comes by a POST of an installer (level 3) who may write the page. The editor keeps nothing between
// requests but two session values: the template of the next dropped resource ("ActLastParam", also stored
// by an actor's parameter page) and the class of the last dropped actor ("ActLastQODClass").

#include "html/HTMLGrid.h"
#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodSynoptique;
class TNodWebActeur;

namespace TSynEditorPage {
inline constexpr std::int32_t Frameset = 1;
inline constexpr std::int32_t Drawing = 2;
inline constexpr std::int32_t EditView = 3;
inline constexpr std::int32_t LayoutView = 4;
inline constexpr std::int32_t Panel = 8;
inline constexpr std::int32_t MoveUp = 9;
inline constexpr std::int32_t MoveDown = 10;
inline constexpr std::int32_t Delete = 11;
inline constexpr std::int32_t Duplicate = 12;
} // namespace TSynEditorPage

// The posted buttons of the editor.
namespace TSynEditorButton {
inline constexpr int Enable = 12; // panel: post the drawing too; layout view: back to the drawing
inline constexpr int Drop = 13; // the drop field "C_0000"
inline constexpr int Layout = 25; // edit view: to the layout view
inline constexpr int Drawing = 26; // edit view: back to the drawing
} // namespace TSynEditorButton

// The texts of the editor (src/store/texts.txt, the editor's block).
namespace TSynEdText {
inline constexpr std::int32_t Explorer = 8160001;
inline constexpr std::int32_t Format = 8160201;
inline constexpr std::int32_t View = 8160401;
inline constexpr std::int32_t Script = 8160601;
inline constexpr std::int32_t Properties = 8160801;
inline constexpr std::int32_t Components = 8161001;
inline constexpr std::int32_t AddComponent = 8161201;
inline constexpr std::int32_t UrlPicture = 8161401;
inline constexpr std::int32_t WholeBoard = 8161601;
inline constexpr std::int32_t Board = 8161801;
inline constexpr std::int32_t Attributes = 8162001;
inline constexpr std::int32_t AutoRefresh = 8162201;
inline constexpr std::int32_t Groups = 8162401;
inline constexpr std::int32_t GroupsTitle = 8162601;
inline constexpr std::int32_t GroupsPrompt = 8162801;
inline constexpr std::int32_t Label = 8163001;
inline constexpr std::int32_t Delete = 8163201;
} // namespace TSynEdText

// ---- Posted texts

inline constexpr std::int16_t kSynPositionMax = 2000;

// An actor's rectangle in pixels.
struct TSynRect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t height = 0;
    std::int16_t width = 0;
};
// A posted position: top "." left "." height "." width, each a decimal integer (a leading "-" allowed),
// clamped to -2000..2000. False (and the rectangle untouched) unless the text is exactly four such fields.
[[nodiscard]] bool SynReadPosition(std::string_view text, TSynRect& rect);

// A drop: the position, then the source from the fifth "." field on (a root path keeps its own dots).
struct TSynDrop {
    TSynRect rect;
    std::string source;
};
// False unless the four position fields read as SynReadPosition reads them and the source is not empty.
[[nodiscard]] bool SynReadDropText(std::string_view text, TSynDrop& drop);

// ---- The editor's actions

// Creates the actor a drop asks for (nil when the source names no node and no actor class, or the
// creation fails): a node gives an actor bound to it (a resource the class of the remembered template,
// stacked against it), a class code an actor of that class at the drop position.
TNodWebActeur* CreateDroppedActor(THTMLPage& html, TNodSynoptique& page, std::string_view dropText);
// Moves an actor of the page to a posted position (nothing for a text SynReadPosition refuses).
void SynApplyPosition(TNodWebActeur& actor, std::string_view text);
// Sub-pages 9 to 12 for the ITEM actor of the page: move up, move down, delete, duplicate. True when the
// ITEM named an actor of the page and the operation was done.
bool SynApplyActorOperation(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage);

// ---- The editor's pages

void WriteEditorFrameset(THTMLPage& html, TNodSynoptique& page);
void SynWriteFrame(THTMLPage& html, TNodSynoptique& page, std::string_view name, std::int32_t subPage, bool scrolling);
void SynWriteDrawingFrame(THTMLPage& html, TNodSynoptique& page);
// Sub-page 3 (edit view) or 4 (layout view).
void SynWriteEditView(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage);
// Sub-pages 8, 11 and 12; the last two reload the drawing.
void SynWritePanel(THTMLPage& html, TNodSynoptique& page, std::int32_t subPage);
void WriteSectionCaption(THTMLPage& html, std::string_view text);
void WriteSizeRow(THTMLPage& html, TNodSynoptique& page);
void WriteActorClassTree(THTMLPage& html, TNodSynoptique& page);

// The list of the page's actors in the panel: move, parameters, duplicate, caption, name, delete. Its
// moves, duplicates and deletions post the panel's form.
class THTMLGridActeur : public THTMLGrid {
public:
    explicit THTMLGridActeur(TNodSynoptique& page);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;

private:
    TNodSynoptique& m_page;
};
