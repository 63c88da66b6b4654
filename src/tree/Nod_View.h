#pragma once

// TNodView: the child "View" of every drawable owner (a resource, a function block). It keeps the place of
// its owner's block on the schema grid (its value, "X|Y"), answers the descriptor of the block its owner
// draws, and lists the owner's pins as the schema editor's script reads them. The pages that show views
// and apply a posted schema are the resource layer's (resources/Ress_View.h).
//
// Owns nothing but its position. Its owner is its parent (never owned, never kept past a stop).

#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodPropIO;

// The 32-byte block descriptor of a drawn owner, in the order the schema editor reads it.
struct TViewDrawInfo {
    std::int32_t image = 0; // block image (library image)
    std::int32_t image2 = 0;
    std::int32_t image3 = 0;
    std::int32_t icon = 0;
    std::uint16_t width = 0; // in grid cells
    std::uint16_t height = 0;
    std::int32_t caption = 0; // text number, 0 none
    std::int32_t classCode = 0; // 0: the block is not drawn
    std::int32_t group = 0; // text number of the function-block palette's group
};

// One pin of a block as the schema editor exchanges it (seven fields, in this order).
struct TViewPin {
    std::string id; // ".Name" in a block view; the pin's path from the owner in a diagram
    std::int32_t position = 0; // on its block edge; -1 while unplaced
    std::uint16_t type = 0; // IODisplayFlags
    std::string object; // the link target's parent (block view) or resource (diagram); "#" outside any
    std::string target; // the target's path from that object (block view) or from the diagram
    bool enabled = false;
    std::string label;
    TNodPropIO* io = nullptr; // the pin itself (not exchanged)
};

// The grid sizes of the schema pages, in cells of 10 pixels, by the screen-size preference.
struct TViewGrid {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
// 100 x 60 for the screen sizes 1 and 3, else 70 x 40.
TViewGrid ViewBlockGrid(std::uint8_t screenSize);
// The free diagrams: 140 x 80 for the screen sizes 1 and 3, else 80 x 58.
TViewGrid ViewDiagramGrid(std::uint8_t screenSize);

class TNodView : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodView);

    static constexpr std::int32_t kClassCode = 573;

    enum class TOwnerKind : std::uint8_t {
        None = 0,
        Resource = 1,
        Block = 2
    };

    // The owner: the parent when it is a resource or a function block, else the view itself.
    TNod* Owner();
    TOwnerKind OwnerKind() const;
    std::uint16_t X() const { return m_x; }
    std::uint16_t Y() const { return m_y; }
    // Moves the block, notifying the view when it moved.
    void SetPosition(std::uint16_t x, std::uint16_t y);

    // The descriptor of the drawn block; a plain view is not drawn (all zeros).
    virtual void GetDrawInfo(TViewDrawInfo& info) const;
    // The path of a node from the owner (or from the view without owner); empty when none.
    std::string GetRelativePath(const TNod* node);

    // The pins of the owner, placed. `diagram` is the page's diagram when the view is drawn on one
    // (pins from the diagram, only the enabled ones, paths from the diagram); nil on a block view, where
    // `pageView` gives the paths (the page's own view: the owner of every block on the page).
    std::vector<TViewPin> ListPins(TNodView& pageView, TNod* diagram);
    // The pin list text: the records joined by "|", each record's seven fields joined by "|".
    static std::string PinListText(const std::vector<TViewPin>& pins);
    // The same appended to `out`, each label through `appendLabel` and each other text (ids, objects,
    // targets) through `appendText` (as they stand without them): a page writes the list straight into a
    // script's string, escaped as it goes.
    static void AppendPinListText(std::string& out, const std::vector<TViewPin>& pins,
        void (*appendLabel)(std::string&, std::string_view) = nullptr,
        void (*appendText)(std::string&, std::string_view) = nullptr);
    // Gives the unplaced pins (position -1) the free even positions of their side, moving each one to
    // the end of the list as it is placed.
    static void PlacePins(std::vector<TViewPin>& pins);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

protected:
    // The grid the block is centred on when it is created; the small block grid at the base (the views of
    // the resources and blocks read the screen-size preference).
    virtual TViewGrid CreationGrid() const { return ViewBlockGrid(0); }

private:
    std::uint16_t m_x = 0;
    std::uint16_t m_y = 0;
};

// Reads one field of "X|Y" as a grid coordinate: digits only, clamped to 0..65535; anything else is 0.
std::uint16_t ViewCoordinate(std::string_view text);

class TNodClassRegistry;
void RegisterViewClasses(TNodClassRegistry& registry);
