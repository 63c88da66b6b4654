/*
 * Shows one about box at a time, kept in a slot of the shell context that showing, closing and
 * looking up share. The first request makes the form and fills the slot; later ones show the same
 * form again. Its layout is fixed at construction, while the texts that depend on the language
 * wait for the load step. Closing frees the form, and its destructor empties the slot, so the next
 * request makes a new one.
 */
#include "windows/About.h"

#include "kernel/K2Intl.h"
#include "platform/os/Check.h"
#include "windows/ShellContext.h"
#include "windows/WServer.h"

namespace {

// The comparison is strict, so the disc stays clear of the left and top edges: for a side of 96
// the centre is 48, and the point (0, 48) gives 2304 < 2304, which leaves it white.
TBitmap Disc(int side, TColor color)
{
    TBitmap picture;
    (void)picture.SetSize(side, side, kClWhite);
    const int centre = side / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x - centre) * (x - centre) + (y - centre) * (y - centre) < centre * centre)
                picture.SetPixel(x, y, color);
    // White is the key colour, so the corners let the form show through even after its colour
    // changes; a disc drawn in white would vanish.
    picture.transparent = true;
    picture.transparentColor = kClWhite;
    return picture;
}

} // namespace

// Any language number other than 1 and 3 gets the French text. Accented letters are written as
// single bytes.
std::vector<std::string> LicenceNotice(int language)
{
    switch (language) {
    case 1:
        return { "Licence", "Dorvan-Tool and its documentation are the property of their publisher.",
            "You may use them with the Dorvan units, within the terms of your licence.", "Warranty",
            "The software is provided as it is, without warranty of any kind.",
            "The publisher is not liable for any damage that its use may cause." };
    case 3:
        return { "Licenza", "Dorvan-Tool e la sua documentazione sono propriet\xE0 del loro editore.",
            "Possono essere usati con le unit\xE0 Dorvan, nei termini della vostra licenza.", "Garanzia",
            "Il software \xE8 fornito cos\xEC com'\xE8, senza garanzia di alcun tipo.",
            "L'editore non \xE8 responsabile dei danni che il suo uso pu\xF2 causare." };
    default:
        // The literal is split after the accented letter because a hex escape takes in every hex
        // digit that follows, and the "d" of the next letters is one.
        return { "Licence",
            "Dorvan-Tool et sa documentation sont la propri\xE9t\xE9 de leur \xE9"
            "diteur.",
            "Leur utilisation est permise avec les unit\xE9s Dorvan, selon les termes de votre licence.", "Garantie",
            "Le logiciel est fourni tel quel, sans garantie d'aucune sorte.",
            "L'\xE9"
            "diteur ne r\xE9pond d'aucun dommage que son utilisation pourrait causer." };
    }
}

TAboutFiche::TAboutFiche(TComponent* owner)
    : TWForm(owner)
    , ImgLogo(Make<TImage>())
    , ImgProduct(Make<TImage>())
    , ProductName(Make<TLabel>())
    , ApplicVers(Make<TLabel>())
    , LicenceTxt(Make<TMemo>())
{
    SetName("AboutFiche");
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetFormStyle(TFormStyle::StayOnTop);
    SetPosition(TPosition::ScreenCenter);
    SetColor(kClWhite);
    SetBounds(0, 0, 640, 330);
    ImgLogo.SetParent(this);
    ImgLogo.SetBounds(24, 24, 96, 96);
    ImgLogo.SetPicture(Disc(96, 0x00603010));
    ImgLogo.SetTransparent(true);
    ImgLogo.SetVisible(false);
    ImgProduct.SetParent(this);
    // Shares its centre with the logo: 48 + 24 and 24 + 48 both give 72.
    ImgProduct.SetBounds(48, 48, 48, 48);
    ImgProduct.SetPicture(Disc(48, 0x00A05020));
    ImgProduct.SetTransparent(true);
    ImgProduct.SetVisible(false);
    ProductName.SetParent(this);
    ProductName.SetTransparent(true);
    TFont nameFont;
    nameFont.name = "Arial";
    nameFont.size = 22;
    nameFont.bold = true;
    nameFont.color = 0x00603010;
    ProductName.SetFont(nameFont);
    ProductName.SetCaption("Dorvan-Tool");
    ProductName.SetLeft(150);
    ProductName.SetTop(36);
    ApplicVers.SetName("ApplicVers");
    ApplicVers.SetParent(this);
    ApplicVers.SetTransparent(true);
    ApplicVers.SetLeft(154);
    ApplicVers.SetTop(86);
    LicenceTxt.SetName("LicenceTxt");
    LicenceTxt.SetParent(this);
    LicenceTxt.SetBounds(24, 140, 592, 166);
    LicenceTxt.SetReadOnly(true);
    // Freeing on close is what runs the destructor and so empties the shared slot.
    OnClose = [](TCloseAction& action) { action = TCloseAction::Free; };
}

TAboutFiche::~TAboutFiche()
{
    // Only the form held in the slot clears it; without this, the next ShowAbout would use a freed
    // form.
    if (ShellContext().aboutBox == this) ShellContext().aboutBox = nullptr;
}

void TAboutFiche::Step(TFormStep kind)
{
    TWForm::Step(kind);
    if (kind != TFormStep::Load) return;
    SetCaption(" " + IntlPick("A propos de||Betrefend|Informazioni su|A proposito di") + " Dorvan-Tool");
    LicenceTxt.SetLines(LicenceNotice(IntlLanguage()));
    ApplicVers.SetCaption(std::string(TWFormServer::kVersionText));
}

TAboutFiche& ShowAbout()
{
    // A reference to the slot itself, so that the assignment below registers the new form for
    // later calls.
    TAboutFiche*& box = ShellContext().aboutBox;
    if (box == nullptr) {
        TApplication* application = TApplication::Current();
        Check(application != nullptr, "the about box needs an application");
        box = &application->Make<TAboutFiche>();
    }
    TAboutFiche& about = *box;
    about.ImgLogo.Show();
    about.ImgProduct.Show();
    about.ShowForm();
    about.SetColor(TAboutFiche::kShownColor);
    return about;
}

// Null when no box exists, as this never makes one; the pointer must not be kept past the form's
// closing.
TAboutFiche* OpenAboutBox() { return ShellContext().aboutBox; }
