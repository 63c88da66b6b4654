#pragma once

// TNodRView: a view that shows a whole schema page: the view of a resource (TNodRViewRess, the child "View"
// of every resource) with the blocks of its FNCT folder, and the free diagrams of the resource link folder.
// Its page is a family of sub-pages: the frame (two inline frames), the read-only schema (0x100), the edit
// page (0x2xx: the grid, the palettes beside it in the choice frame), the palettes (0x3xx) and the pin
// values (0x1000). The grid is drawn in the browser by the schema script of the resource store (items
// 1538170 and 1550068) from the calls these pages write; the edited schema comes back as an "SCV" block in
// the form field "Blob" (resources/Ress_ViewSchema.h).
//
// A schema is applied only from a POST of the edit page by a user who may write the view's owner; links
// are given only toward nodes the user may read. Owns nothing but its position (TNodView).

#include "tree/Nod_View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class THTMLRequest;
struct TObjSchem;
struct TKeptObjectCalls;
struct TKeptObjectInputs;
class TKeptPages;

// Sub-pages of a schema view's page.
namespace TViewPage {
inline constexpr std::int32_t Frame = 0;
inline constexpr std::int32_t Schema = 0x100;
inline constexpr std::int32_t Edit = 0x200;
inline constexpr std::int32_t EditResource = 0x201;
inline constexpr std::int32_t EditDiagram = 0x202;
inline constexpr std::int32_t EditDiagramBlocks = 0x212;
inline constexpr std::int32_t Palette = 0x300;
inline constexpr std::int32_t PaletteBlocks = 0x301;
inline constexpr std::int32_t PaletteResources = 0x302;
inline constexpr std::int32_t PinValues = 0x1000;
} // namespace TViewPage

// Buttons of the schema pages beyond the standard ones.
namespace TViewButton {
inline constexpr int ToggleLinks = 6;
} // namespace TViewButton

// Store items of the schema pages.
namespace TViewItem {
inline constexpr std::int32_t ScriptHelpers = 1538170;
inline constexpr std::int32_t ScriptGrid = 1550068;
inline constexpr std::int32_t GridBackground = 1536387;
inline constexpr std::int32_t SelectCell = 1537608;
inline constexpr std::int32_t ToggleLinks = 1537919;
inline constexpr std::int32_t CreateModel = 1537985;
inline constexpr std::int32_t Conception = 1588407;
inline constexpr std::int32_t PaletteGroup = 4949;
} // namespace TViewItem

class TNodRView : public TNodView {
public:
    DORVAN_NOD_CLASS(TNodRView);
    TNodRView();
    ~TNodRView() override;

    // The sub-page dispatch.
    void WriteHTMLPage(THTMLPage& html) override;

    // Applies a posted schema (the text of the form field "Blob") for the request; `selected` starts as the
    // owner's path and becomes the path of a block the post created. Nothing is applied unless the whole
    // post reads (a missing, cut or malformed post changes nothing). True when it was applied.
    virtual bool ApplySchema(const THTMLRequest& request, std::string_view posted, std::string& selected);
    // Appends the object calls of the page's blocks to the page's onLoad script.
    virtual void WriteObjects(THTMLPage& html);
    // The page of the pin values.
    virtual void WritePinValuesPage(THTMLPage& html);
    // The grid in cells.
    virtual TViewGrid Grid() const;
    [[nodiscard]] virtual bool IsDiagram() const { return false; }

    // The object calls of the last page are kept with what they were made from (the tree's path stamp,
    // each block's descriptor, place, caption and pins): a page whose objects read the same takes them
    // again instead of making them anew. Forget drops them (the next page makes every call anew).
    void ForgetKeptObjects();
    // How many calls the last page took from the kept ones.
    [[nodiscard]] std::size_t KeptObjectsTaken() const;

    // The edit page asked again is answered from the bytes kept for it (web/WEB_KeptPages.h) while the
    // request, the tree and everything the page reads of the view, its owner and its blocks stay the same:
    // the blocks as the object calls read them (a walk over them, as short as the one that checks the kept
    // calls), the owner's caption and icon, the grid, the model and resource folders.
    static TKeptPages& KeptEditPages();

protected:
    TViewGrid CreationGrid() const override;
    // The FNCT folder of the owner resource; nil for another owner.
    TNod* BlockFolder();
    // The page's owner, which the user must be able to write to edit it.
    TNod* EditTarget();
    void WriteFramePage(THTMLPage& html);
    void WriteSchemaPage(THTMLPage& html, bool edit, std::string_view selected);
    void WriteGridScript(THTMLPage& html, bool edit, std::string_view selected);
    void WritePalette(THTMLPage& html, bool resources);
    // The posted header pager and return buttons of the read-only page: true when the page was written.
    bool TakeSchemaPagePost(THTMLPage& html);
    // Applies the resolved objects' pins (labels, enables, links).
    void ApplyPins(const THTMLRequest& request, std::vector<TObjSchem>& objects);

private:
    // The walk of WriteObjects reading what each block's call is made from: a number that moves whenever
    // one of them reads otherwise than at the last walk (or the paths, the folder or the list changed).
    // While the paths stay, the values are read again from the nodes the last walk found (the views, their
    // owners, each pin's I/O, label and links), without looking for them.
    std::uint64_t ObjectsGeneration();
    // What the edit page reads beyond the request and the tree's generations.
    std::string EditPageKey(std::string_view selected);
    void WriteEditPage(THTMLPage& html, std::string_view selected);

    std::unique_ptr<TKeptObjectCalls> m_keptObjects;
    std::unique_ptr<TKeptObjectInputs> m_keptInputs;
};

// The view of a resource: its block descriptor is the resource's own.
class TNodRViewRess : public TNodRView {
public:
    DORVAN_NOD_CLASS(TNodRViewRess);
    void GetDrawInfo(TViewDrawInfo& info) const override;
};

// Adds the block's object call ("WAddNewObj(...)") of the view to the page's onLoad script, drawn on the
// page of `pageView` (with the position and descriptor of `drawing`, the view itself or the diagram's link
// view); nothing for a view whose descriptor says it is not drawn.
void ViewWriteObject(THTMLPage& html, TNodView& view, TNodRView& pageView, TNodView& drawing);
// Writes the pin value labels of the view's block into the page.
void ViewWritePinValues(THTMLPage& html, TNodView& view, TNodRView& pageView, TNodView& drawing);
// The pin list text of a view as the page's script reads it (labels in script-literal form).
std::string ViewPinListText(TNodView& view, TNodRView& pageView);

// Whether a class belongs to the function-block palette (a block class other than the blocks' base).
[[nodiscard]] bool ViewIsPaletteClass(const TNodClass& cls);
