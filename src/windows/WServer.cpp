/*
 * Draws the home page and assembles the main menu that opens it. BuildMainMenu registers the
 * entries with factories, so a page is made when its entry is opened rather than with the menu.
 * Once built, the home page counts its refreshes through Step and then pins the main window to one
 * size.
 */
#include "windows/WServer.h"

#include "windows/ShellContext.h"
#include "windows/WParamPage.h"

namespace {

// The logo: a blue disc with a white ring, drawn by the program.
TBitmap LogoPicture(int side)
{
    TBitmap picture;
    (void)picture.SetSize(side, side, kClWhite);
    const int centre = side / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - centre;
            const int dy = y - centre;
            const int distance = dx * dx + dy * dy;
            // Distances stay squared, so the percentages apply to squared radii: 36, 49 and 90
            // percent stand for 0.6, 0.7 and about 0.95 of the half side. For a side of 120, outer
            // is 3600 and the limits are 1296, 1764 and 3240, which are radii of 36, 42 and about
            // 57. Pixels beyond the last limit keep the white fill.
            const int outer = centre * centre;
            if (distance < outer * 36 / 100)
                picture.SetPixel(x, y, 0x00A05020);
            else if (distance < outer * 49 / 100)
                picture.SetPixel(x, y, kClWhite);
            else if (distance < outer * 90 / 100)
                picture.SetPixel(x, y, 0x00603010);
        }
    return picture;
}

} // namespace

TWFormServer::TWFormServer(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node)
    : TWActiveNodForm(owner, parentControl, ownerForm, nullptr, node)
    , ImgLogo(Make<TImage>())
    , ProductName(Make<TLabel>())
    , ApplicVers(Make<TLabel>())
    , ImgSmall(Make<TImage>())
{
    SetName("WFormServer");
    SetBorderStyle(TFormBorderStyle::None);
    SetColor(kClWhite);
    ImgLogo.SetParent(this);
    ImgLogo.SetBounds(24, 24, 120, 120);
    ImgLogo.SetPicture(LogoPicture(120));
    ProductName.SetParent(this);
    ProductName.SetColor(kClWhite);
    TFont nameFont;
    nameFont.name = "Arial";
    nameFont.size = 26;
    nameFont.bold = true;
    nameFont.color = 0x00603010;
    ProductName.SetFont(nameFont);
    ProductName.SetCaption("Dorvan-Tool");
    ProductName.SetLeft(170);
    ProductName.SetTop(48);
    ApplicVers.SetName("ApplicVers");
    ApplicVers.SetParent(this);
    ApplicVers.SetColor(kClWhite);
    TFont versionFont;
    versionFont.name = "Arial";
    versionFont.size = 10;
    ApplicVers.SetFont(versionFont);
    ApplicVers.SetLeft(174);
    ApplicVers.SetTop(110);
    ImgSmall.SetParent(this);
    ImgSmall.SetBounds(500, 150, 24, 24);
    ImgSmall.SetPicture(LogoPicture(24));
}

void TWFormServer::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    if (kind == TFormStep::Build) m_phase = 1;
    if (kind == TFormStep::Refresh) FixMainWindowSize();
}

// m_phase is 1 after Build, 2 after the first refresh and 0 after the second, which does the
// resizing. Later refreshes find 0 and leave the window alone until another Build.
void TWFormServer::FixMainWindowSize()
{
    // The second refresh fixes the main window's size, once the page has been laid out in it.
    if (m_phase == 1) {
        m_phase = 2;
        return;
    }
    if (m_phase != 2) return;
    m_phase = 0;
    if (TWActiveForm* main = FindBackForm()) {
        main->SetConstraints({ kMainWidth, kMainHeight, kMainWidth, kMainHeight });
        main->SetWidth(kMainWidth);
        main->SetHeight(kMainHeight);
    }
}

void TWFormServer::Translate()
{
    TWActiveNodForm::Translate();
    ApplicVers.SetCaption(std::string(kVersionText));
}

TTopMenuForm& BuildMainMenu(TWActiveForm& mainForm, TWinControl& menuPanel, TWinControl& pagePanel, TNod* root)
{
    TTopMenuForm& menu = CreateActiveForm<TTopMenuForm>(&menuPanel, &mainForm, TFormBuild::Now, &pagePanel);
    menu.SetAlign(TAlign::Client);
    TTopMenu& top = menu.TopMenuAdd(std::string(kMenuServer), false);
    TSubMenu& home = menu.SubMenuAdd(top, std::string(kMenuHome), root, false,
        [](TWinControl& parent, TWActiveForm& owner, TNod* node) -> TWActiveForm& {
            TWFormServer& page = CreateActiveForm<TWFormServer>(&parent, &owner, TFormBuild::Now, node);
            page.SetAlign(TAlign::Client);
            page.Show();
            return page;
        });
    (void)menu.SubMenuAddBrowser(top, std::string(kMenuViewControl), root, false);
    (void)menu.SubMenuAdd(top, std::string(kMenuParametering), root, false,
        [](TWinControl& parent, TWActiveForm& owner, TNod* node) -> TWActiveForm& {
            // Looked up when the entry opens its page, not when the menu is built, so a page
            // function installed in between is used. It receives the node, which the fallback page
            // does not.
            if (ShellContext().parameteringPage) return ShellContext().parameteringPage(parent, owner, node);
            TWParamPage& page = CreateActiveForm<TWParamPage>(&parent, &owner, TFormBuild::Now);
            page.Show();
            return page;
        });
    // The entry has no panel yet, so this only records it as current. The layout below makes the
    // panels and calls Select again for the recorded entry, and that call creates the page.
    home.Select(true);
    menu.TopMenuLayout();
    menu.SetTopRowHidden(true);
    menu.Show();
    return menu;
}
