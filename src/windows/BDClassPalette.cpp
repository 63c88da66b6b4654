/*
 * Offers creatable node classes as buttons on tabs, so that a click or a drag hands on a class
 * code. CreateClassPalette picks the owner, calls Setup to store the filter and the click handler,
 * then shows the form, whose Build step fills it. Build walks the registry, keeps the classes that
 * suit the unit and lays their buttons on one TTabSheetToolBar per category. Each sheet adds up
 * the width of its buttons and from it decides whether the bar must scroll. The tag of a button
 * holds the class code, which the search and the drag read back.
 */
#include "windows/BDClassPalette.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "windows/BDImage.h"
#include "windows/DragDrop.h"
#include "windows/Nod_EditeProp.h"

#include <algorithm>

namespace {

constexpr int kPaletteHeight = 80;

// An image of a list as a button glyph: the masked-out pixels become the glyph's transparent colour.
TBitmap IconGlyph(const TImageList& list, int index)
{
    // The colour has to be one that the icon's visible pixels don't use, since every pixel of that
    // colour vanishes when the glyph is drawn.
    constexpr TColor kSeeThrough = 0xFF00FF;
    TBitmap glyph = list.Image(index);
    for (int y = 0; y < glyph.Height(); ++y)
        for (int x = 0; x < glyph.Width(); ++x)
            if (!list.Opaque(index, x, y)) glyph.SetPixel(x, y, kSeeThrough);
    glyph.transparent = true;
    glyph.transparentColor = kSeeThrough;
    return glyph;
}
constexpr int kArrowWidth = 30;

std::string CategoryCaption(std::uint8_t category)
{
    return category == kFamilyDorvan ? std::string("Dorvan") : NodFamilyName(category);
}

// The first of these four bases that the class descends from, in the order listed, or null when it
// descends from none. Build uses it to see where one group of buttons ends.
const TNodClass* GroupOf(const TNodClass& cls)
{
    for (const TNodClass* base : { &TNodRessDV::StaticClass(), &TNodDVDiff::StaticClass(), &TNodDVTrace::StaticClass(),
             &TNodDVFnct::StaticClass() })
        if (cls.InheritsFrom(*base)) return base;
    return nullptr;
}

} // namespace

// ---- the tab sheet with its scrolling tool bar --------------------------------------------------------

TTabSheetToolBar::TTabSheetToolBar(TComponent* owner, TPageControl& pages, std::string caption)
    : TTabSheet(owner)
{
    SetPageControl(&pages);
    SetCaption(std::move(caption));
    SetBounds(0, 0, pages.Width(), 30);
    m_client = &Make<TPanel>();
    m_client->SetBevel(false);
    m_client->SetParent(this);
    m_client->SetAlign(TAlign::Client);
    m_toolBar = &Make<TPanel>();
    m_toolBar->SetBevel(false);
    m_toolBar->SetParent(m_client);
    // The bar starts with no width and grows with each button or separator. It has no alignment,
    // so that ScrollBy can slide it inside m_client.
    m_toolBar->SetBounds(0, 0, 0, kButtonSide + 2);
    m_arrows = &Make<TPanel>();
    m_arrows->SetBevel(false);
    m_arrows->SetParent(this);
    m_arrows->SetWidth(kArrowWidth);
    m_arrows->SetAlign(TAlign::Left);
    m_arrows->SetCursor(1);
    TSpeedButton& back = Make<TSpeedButton>();
    back.SetParent(m_arrows);
    back.SetCaption("<");
    back.SetBounds(0, 0, kArrowWidth / 2, kButtonSide);
    back.OnClick = [this] { ScrollBy(-1); };
    TSpeedButton& ahead = Make<TSpeedButton>();
    ahead.SetParent(m_arrows);
    ahead.SetCaption(">");
    ahead.SetBounds(kArrowWidth / 2, 0, kArrowWidth / 2, kButtonSide);
    ahead.OnClick = [this] { ScrollBy(1); };
    OnResize = [this] { Fit(); };
    Fit();
    Show();
}

// Places the button at the running width m_width, then widens the bar to match. The caller calls
// Fit afterwards, as nothing here updates the arrows or the scroll range.
TSpeedButton& TTabSheetToolBar::AddButton()
{
    TSpeedButton& button = Make<TSpeedButton>();
    button.SetParent(m_toolBar);
    button.SetBounds(m_width, 1, kButtonSide, kButtonSide);
    button.SetShowHint(true);
    m_width += kButtonSide;
    m_toolBar->SetWidth(m_width);
    return button;
}

void TTabSheetToolBar::AddSeparator()
{
    TPanel& separator = Make<TPanel>();
    separator.SetParent(m_toolBar);
    separator.SetBounds(m_width, 1, 8, kButtonSide);
    m_width += 8;
    m_toolBar->SetWidth(m_width);
}

// Decides between a fixed bar and a scrolling one; the arrows' 30 pixels are set aside even while
// they are hidden. On a sheet 794 wide, 30 buttons take 750, less than 764, and fit. With 31 they
// take 775, so the arrows appear and m_max becomes 11.
void TTabSheetToolBar::Fit()
{
    if (m_arrows == nullptr) return;
    if (m_toolBar->Width() < Width() - m_arrows->Width()) {
        m_arrows->Hide();
        m_position = 0;
        m_toolBar->SetLeft(0);
        return;
    }
    // The position goes back to the start only when the arrows come into view; a later Fit with
    // the arrows already shown keeps the place the operator scrolled to.
    if (!m_arrows->Visible()) {
        m_arrows->Show();
        m_position = 0;
        m_step = kButtonSide;
    }
    m_max = std::max(0, m_toolBar->Width() - (Width() - m_arrows->Width()));
}

void TTabSheetToolBar::ScrollBy(int steps)
{
    // The clamp shortens the last step: with m_max 11 and a step of 25, one click ahead gives 11
    // and one click back gives 0.
    m_position = std::clamp(m_position + steps * m_step, 0, m_max);
    m_toolBar->SetLeft(-m_position);
}

// ---- the palette --------------------------------------------------------------------------------------

TBDClassFiche::TBDClassFiche(TComponent* owner, const TNodClassRegistry& registry, const TBDImageFiche* images)
    : TWForm(owner)
    , Onglets(Make<TPageControl>())
    , m_registry(registry)
    , m_images(images)
{
    SetBounds(0, 0, 802, 99);
    SetBorderStyle(TFormBorderStyle::ToolWindow);
    Onglets.SetParent(this);
    Onglets.SetAlign(TAlign::Top);
    Onglets.SetBounds(0, 0, 794, 48);
    TFont font = Onglets.Font();
    font.name = "Arial";
    font.size = 11;
    Onglets.SetFont(font);
    Onglets.SetShowHint(true);
    OnResize = [this] {
        // Holds the height at 80 whatever the resize. The test ends the recursion should SetHeight
        // raise another resize.
        if (Height() != kPaletteHeight) SetHeight(kPaletteHeight);
    };
}

TBDClassFiche::~TBDClassFiche() { MarkDestroying(); }

void TBDClassFiche::Setup(std::uint16_t mask, TPaletteUnit unit, TClickHandler click)
{
    m_mask = mask;
    m_unit = unit;
    m_click = std::move(click);
}

void TBDClassFiche::Step(TFormStep kind)
{
    TWForm::Step(kind);
    if (kind == TFormStep::Build) Build();
    if (kind == TFormStep::Stop) {
        // Made by the form (Make): held, so that each goes.
        for (TTabSheetToolBar* page : m_pages) (void)page->Free();
        m_pages.clear();
    }
}

void TBDClassFiche::Build()
{
    // Hidden while the pages are replaced; it comes back below only if at least one page was made.
    Onglets.Hide();
    for (TTabSheetToolBar* page : m_pages) (void)page->Free(); // held: made by the form
    m_pages.clear();
    // The classes offered: major classes whose category is set and whose palette modes hold the unit's family.
    struct TOffer {
        const TNodClass* cls;
        NodClassDesc desc;
    };
    std::vector<TOffer> offers;
    bool used[9] = {};
    // Counting down puts the buttons in descending order of class code, since the offers keep this
    // order.
    for (std::int32_t code = 1024; code >= 1; --code) {
        if (!m_registry.IsRegistered(code)) continue;
        const TNodClass& cls = m_registry.NodClassFromCode(code);
        // The class must report the very code asked for, which keeps a class from being offered
        // twice under different codes.
        if (cls.Code() != code || !cls.InheritsFrom(TNodMajor::StaticClass())) continue;
        NodClassDesc desc;
        NodClassDescribe(m_registry, code, m_images, desc);
        // The limit of 8 protects the index into used. The next test reads one bit of paletteModes
        // per unit family, so family 4 looks at bit 4.
        if (desc.family == 0 || desc.family > 8 || m_unit.family > 7) continue;
        if ((desc.paletteModes & (1u << m_unit.family)) == 0) continue;
        used[desc.family] = true;
        offers.push_back({ &cls, desc });
    }
    std::vector<std::uint8_t> categories;
    for (std::uint8_t category = 1; category <= 8; ++category) {
        // Bit n of the mask lets category n through, and a category without any offer gets no tab.
        if ((m_mask & (1u << category)) == 0 || !used[category]) continue;
        auto& page = Make<TTabSheetToolBar>(Onglets, CategoryCaption(category));
        page.SetName("Tab" + std::to_string(category));
        m_pages.push_back(&page);
        categories.push_back(category);
    }
    // A lone page needs no tab caption, so the control is made lower too.
    if (m_pages.size() == 1) {
        m_pages.front()->SetCaption("");
        Onglets.SetHeight(40);
    }
    Onglets.SetVisible(!m_pages.empty());
    const TNodClass* group = nullptr;
    for (const TOffer& offer : offers) {
        TTabSheetToolBar* page = nullptr;
        for (std::size_t i = 0; i < m_pages.size(); ++i)
            if (categories[i] == offer.desc.family) page = m_pages[i];
        // The category of this offer is masked out and has no page.
        if (page == nullptr) continue;
        const std::int32_t code = offer.cls->Code();
        if (offer.desc.family == kFamilyDorvan) {
            // The current group carries over from one offer to the next, so a separator appears
            // where a class leaves it. A class with no group sets it to null, and the next class
            // then gets a separator as well.
            if (group == nullptr || !offer.cls->InheritsFrom(*group)) {
                group = GroupOf(*offer.cls);
                page->AddSeparator();
            }
        }
        if (m_unit.family == 4
            && (offer.cls == &TNodAlias::StaticClass() || offer.cls == &TNodLinkRCplDyn::StaticClass()))
            continue;
        if (m_unit.firmware201 && (code == 893 || code == 894 || code == 895)) continue;
        // The option flag swaps one set of classes for another: with it set, 774 and 851 stay and
        // 773, 816, 849 and 850 go; without it, the reverse.
        if (m_unit.optionFlag ? (code == 850 || code == 849 || code == 773 || code == 816)
                              : (code == 774 || code == 851))
            continue;
        TSpeedButton& button = page->AddButton();
        button.SetTag(code);
        button.SetImageIndex(offer.desc.iconIndex);
        // The button shows the class icon itself, so that a window library without image lists shows it.
        if (m_images != nullptr && offer.desc.iconIndex >= 0 && offer.desc.iconIndex < m_images->BDNodIcon.Count())
            button.SetGlyph(IconGlyph(m_images->BDNodIcon, offer.desc.iconIndex));
        button.SetHint("[" + IntToHexS(static_cast<std::uint32_t>(code), 8) + "]\r" + offer.desc.name);
        button.OnClick = [this, &button] {
            if (m_click) m_click(button);
        };
        // Without a click handler (the technical view) the buttons are dragged onto the tree.
        button.OnStartDrag = [this, &button](int, int) {
            if (m_click) return false;
            UserStartDrag(button);
            return true;
        };
        // The bar has just grown, so the arrows and the scroll range are worked out again.
        page->Fit();
    }
    if (!m_pages.empty()) Onglets.SetActivePage(m_pages.front());
}

std::vector<TSpeedButton*> TBDClassFiche::Buttons() const
{
    std::vector<TSpeedButton*> buttons;
    for (TTabSheetToolBar* page : m_pages) {
        TPanel& bar = page->ToolBar();
        // Separators are panels on the same bar; the cast leaves them out.
        for (std::size_t i = 0; i < bar.ControlCount(); ++i)
            if (auto* button = dynamic_cast<TSpeedButton*>(&bar.Control(i))) buttons.push_back(button);
    }
    return buttons;
}

TSpeedButton* TBDClassFiche::ButtonOfCode(std::int32_t code) const
{
    for (TSpeedButton* button : Buttons())
        if (button->Tag() == code) return button;
    return nullptr;
}

void TBDClassFiche::UserStartDrag(TSpeedButton& button)
{
    if (!m_click) DragSetCode(static_cast<std::int32_t>(button.Tag()));
}

TBDClassFiche& CreateClassPalette(TWinControl* panel, const TNodClassRegistry& registry, const TBDImageFiche* images,
    std::uint16_t mask, TPaletteUnit unit, TBDClassFiche::TClickHandler click)
{
    // The owner is the panel if given, otherwise the main form, otherwise the application, so
    // without a panel an application must be current.
    TComponent* owner
        = panel != nullptr ? static_cast<TComponent*>(panel) : static_cast<TComponent*>(TApplication::Current());
    if (panel == nullptr && TApplication::Current() != nullptr && TApplication::Current()->MainForm() != nullptr)
        owner = TApplication::Current()->MainForm();
    TBDClassFiche& palette = owner->Make<TBDClassFiche>(registry, images);
    // Setup has to come before ShowForm, because Build reads the mask, the unit and the handler.
    palette.Setup(mask, unit, std::move(click));
    if (panel != nullptr) {
        palette.SetParent(panel);
        palette.SetBorderStyle(TFormBorderStyle::None);
        palette.SetAlign(TAlign::Client);
    }
    palette.ShowForm();
    return palette;
}
