// The about box: made on first use, its texts in the current language, freed when closed and made anew.

#include "windows/About.h"

#include "kernel/K2Intl.h"
#include "windows/ShellFixtures.h"

namespace {

// Opens the about box in one language, checks its layout and texts, closes it, then opens a new
// one in another language. The language is set before each ShowAbout, as the box is expected to
// carry the texts of that moment. The destructor puts language 0 back, because the setting is not
// part of the fixture.
class AboutTest : public ShellTest {
protected:
    ~AboutTest() override { IntlSetLanguage(0); }
};

TEST_F(AboutTest, ShowsTheVersionAndTheNoticeInTheLanguageAndIsFreedWhenClosed)
{
    IntlSetLanguage(1);
    TAboutFiche& about = ShowAbout();
    EXPECT_EQ(OpenAboutBox(), &about);
    EXPECT_TRUE(about.Visible());
    EXPECT_EQ(about.Width(), 640);
    EXPECT_EQ(about.Height(), 330);
    EXPECT_EQ(about.FormStyle(), TFormStyle::StayOnTop);
    EXPECT_EQ(about.Color(), TAboutFiche::kShownColor);
    EXPECT_TRUE(about.ImgLogo.Visible());
    EXPECT_TRUE(about.ImgProduct.Visible());
    EXPECT_EQ(about.Caption(), " A propos de Dorvan-Tool") << "no English field: the French one";
    EXPECT_EQ(about.ApplicVers.Caption(), "03/08/2011  v.4.3.0");
    ASSERT_EQ(about.LicenceTxt.Lines().size(), 6u);
    EXPECT_EQ(about.LicenceTxt.Lines()[3], "Warranty");
    EXPECT_EQ(&ShowAbout(), &about) << "one box at a time";

    (void)about.Close();
    // Freeing is checked after two steps, so Close need not free the box itself; about must not be
    // used from here on.
    Run(2);
    EXPECT_EQ(OpenAboutBox(), nullptr) << "closing frees it";

    IntlSetLanguage(3);
    TAboutFiche& again = ShowAbout();
    EXPECT_EQ(again.Caption(), " Informazioni su Dorvan-Tool");
    EXPECT_EQ(again.LicenceTxt.Lines()[0], "Licenza");
    IntlSetLanguage(0);
    EXPECT_EQ(LicenceNotice(2)[0], "Licence") << "German shows the French notice";
    EXPECT_EQ(LicenceNotice(2)[3], "Garantie");
    TWForm::FreeForm(again);
}

} // namespace
