#pragma once

// The about box: a dialog of 640 × 330, white, always on top and centred on the screen, with the product's
// pictures, its version and the licence notice in the current language. One at a time: ShowAbout makes it
// on first use (owned by the application) and shows it; closing frees it, and the next ShowAbout makes it
// anew.

#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "winframe/WActive.h"

#include <string>
#include <vector>

class TAboutFiche : public TWForm {
public:
    static constexpr TColor kShownColor = 15724527; // light grey

    explicit TAboutFiche(TComponent* owner);
    ~TAboutFiche() override;

    TImage& ImgLogo;
    TImage& ImgProduct;
    TLabel& ProductName;
    TLabel& ApplicVers;
    TMemo& LicenceTxt;

protected:
    void Step(TFormStep kind) override;
};

// Shows the about box, making it when none is open.
TAboutFiche& ShowAbout();
// The open about box, or none.
[[nodiscard]] TAboutFiche* OpenAboutBox();
// The six lines of the licence notice for a language index (1 English, 3 Italian, French otherwise).
[[nodiscard]] std::vector<std::string> LicenceNotice(int language);
