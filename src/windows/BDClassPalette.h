#pragma once

// The class palette of a remote unit's tree: one button per class that may be created, grouped on tabs by
// category. Clicked (the explorer's user-friendly view) the click handler gets the button, whose tag is the
// class code; dragged (the technical view) the drag takes the class code. Each tab is a TTabSheetToolBar:
// a sheet whose tool bar scrolls sideways with two arrows when it is wider than the sheet.

#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"
#include "winframe/WActive.h"

#include <cstdint>
#include <functional>
#include <string>

class TBDImageFiche;
class TNodClassRegistry;

// What the palette knows of the unit being parametered.
struct TPaletteUnit {
    std::uint8_t family = 0; // 0 unknown, 1 to 4 (a family above 7 offers nothing)
    bool firmware201 = false; // firmware 2.01.00 or later: no digital and analogue histories
    bool optionFlag = false; // option bit 1 of the unit's options
};

class TTabSheetToolBar : public TTabSheet {
public:
    static constexpr int kButtonSide = 25;
    TTabSheetToolBar(TComponent* owner, TPageControl& pages, std::string caption);

    TSpeedButton& AddButton();
    void AddSeparator();
    void Fit();
    // The arrows: a click moves the tool bar's left edge to minus the position.
    void ScrollBy(int steps);
    [[nodiscard]] TPanel& ToolBar() const { return *m_toolBar; }
    [[nodiscard]] bool ArrowsShown() const { return m_arrows->Visible(); }
    [[nodiscard]] int Position() const { return m_position; }
    [[nodiscard]] int MaxPosition() const { return m_max; }

private:
    TPanel* m_client = nullptr;
    TPanel* m_toolBar = nullptr;
    TPanel* m_arrows = nullptr;
    int m_position = 0;
    int m_max = 0;
    int m_step = kButtonSide;
    int m_width = 0; // of the buttons laid out so far
};

class TBDClassFiche : public TWForm {
public:
    using TClickHandler = std::function<void(TSpeedButton& button)>;

    TBDClassFiche(TComponent* owner, const TNodClassRegistry& registry, const TBDImageFiche* images);
    ~TBDClassFiche() override;

    TPageControl& Onglets;
    [[nodiscard]] std::uint16_t CategoryMask() const { return m_mask; }
    // The buttons of every page, in order.
    [[nodiscard]] std::vector<TSpeedButton*> Buttons() const;
    [[nodiscard]] TSpeedButton* ButtonOfCode(std::int32_t code) const;
    // The operator starts dragging a button (no click handler): the drag takes its class code.
    void UserStartDrag(TSpeedButton& button);

    void Setup(std::uint16_t mask, TPaletteUnit unit, TClickHandler click);

protected:
    void Step(TFormStep kind) override;

private:
    void Build();
    const TNodClassRegistry& m_registry;
    const TBDImageFiche* m_images;
    std::uint16_t m_mask = 0;
    TPaletteUnit m_unit;
    TClickHandler m_click;
    std::vector<TTabSheetToolBar*> m_pages;
};

// Makes the palette in the panel (in the application's main form without panel) and builds it.
TBDClassFiche& CreateClassPalette(TWinControl* panel, const TNodClassRegistry& registry, const TBDImageFiche* images,
    std::uint16_t mask, TPaletteUnit unit, TBDClassFiche::TClickHandler click);
