/*
 * Shows the version text with a language list, and carries a language choice to the other windows
 * and to the INI file. The Build step fills the list, sets the stored language and lays out the
 * bottom row; the Load step and OnShow write the texts and select the current language. The list's
 * lines and m_languages run in parallel, so both are filled together.
 */
#include "graphcontrol/WGrphAbout.h"

#include "graphcontrol/Main.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "platform/ini/IniFile.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"

#include <charconv>

namespace plotwing {

namespace {

inline constexpr int kLanguageSlots = 6;
// The product picture sets the box's size; the control carries no artwork of the original, so the picture is an
// area of the same role and size.
inline constexpr int kLogoWidth = 400;
inline constexpr int kLogoHeight = 180;

// Drops one field and its bar per step, then cuts at the next bar: index 2 of
// "Francais|English|Deutsch" drops two fields and gives "Deutsch". An index past the last field
// gives an empty string.
std::string Field(std::string_view text, int index)
{
    for (int i = 0; i < index; ++i) {
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos) return {};
        text.remove_prefix(bar + 1);
    }
    return std::string(text.substr(0, text.find('|')));
}

} // namespace

std::string AboutVersionText() { return std::string("v0.6.0") + " Beta" + " (" + "04/05/2011" + ")"; }

TAboutForm::TAboutForm(TComponent* owner, TMainGraphFiche& main)
    : TWForm(owner)
    , LogoVexoGrph(Make<TImage>())
    , ImgQorLogo(Make<TImage>())
    , TxtVersion(Make<TLabel>())
    , PopUpLangage(Make<TComboBox>())
    , m_main(main)
{
    SetName("AboutForm");
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetPosition(TPosition::MainFormCenter);
    SetColor(kClWhite);
    Hide();
    LogoVexoGrph.SetName("LogoVexoGrph");
    LogoVexoGrph.SetParent(this);
    LogoVexoGrph.SetBounds(0, 0, kLogoWidth, kLogoHeight);
    ImgQorLogo.SetName("ImgQorLogo");
    ImgQorLogo.SetParent(this);
    ImgQorLogo.SetBounds(8, 0, 24, 24);
    TxtVersion.SetName("TxtVersion");
    TxtVersion.SetParent(this);
    TxtVersion.SetLeft(40);
    PopUpLangage.SetName("PopUpLangage");
    PopUpLangage.SetParent(this);
    PopUpLangage.SetStyle(TComboStyle::DropDownList);
    PopUpLangage.SetBounds(kLogoWidth - 130, 0, 120, 22);
    PopUpLangage.OnChange = [this] { PopUpLangageChange(); };
    OnShow = [this] { Texts(); };
}

void TAboutForm::Step(TFormStep step)
{
    TWForm::Step(step);
    switch (step) {
    case TFormStep::Build: {
        ImgQorLogo.Show();
        FillLanguages();
        IntlSetLanguage(ReadLanguage());
        SetClientWidth(LogoVexoGrph.Width());
        // The picture's 180 plus a row of 35 make 215. The tops below are measured up from that
        // height (185 for the list, 190 for the version), so the size has to be set first.
        SetClientHeight(LogoVexoGrph.Height() + 35);
        PopUpLangage.SetTop(ClientHeight() - 30);
        TxtVersion.SetTop(ClientHeight() - 25);
        ImgQorLogo.SetTop(ClientHeight() - 30);
        return;
    }
    case TFormStep::Load:
        Texts();
        return;
    case TFormStep::Refresh:
    case TFormStep::Flush:
    case TFormStep::Stop:
    case TFormStep::Free:
        return;
    }
}

void TAboutForm::FillLanguages()
{
    std::vector<std::string> names;
    m_languages.clear();
    for (int language = 0; language < kLanguageSlots; ++language) {
        if (!IntlLanguageHasTexts(language)) continue;
        names.push_back(Field("Francais|English|Deutsch|Italiano|Espagnol", language));
        m_languages.push_back(language);
    }
    PopUpLangage.SetItems(std::move(names));
}

void TAboutForm::Texts()
{
    SetCaption("v@xo-graph");
    TxtVersion.SetCaption(AboutVersionText());
    const int current = IntlLanguage();
    // A current language that is not in the list leaves the selection as it was.
    for (std::size_t i = 0; i < m_languages.size(); ++i)
        if (m_languages[i] == current) PopUpLangage.SetItemIndex(static_cast<int>(i));
}

void TAboutForm::PopUpLangageChange()
{
    const int index = PopUpLangage.ItemIndex();
    if (index < 0 || index >= static_cast<int>(m_languages.size())) return;
    // The language is set before the Load step, because the forms fetch their texts during that
    // step.
    IntlSetLanguage(m_languages[static_cast<std::size_t>(index)]);
    TWForm::StepAllForms(TFormStep::Load);
    // The value stored is the one read back from the kernel, not the line chosen.
    WriteLanguage(IntlLanguage());
}

// The INI value, read as the kernel reads an integer; a missing file or key is French (0).
int TAboutForm::ReadLanguage()
{
    const std::optional<std::string> file = m_main.Paths().Map(kGraphIniName);
    if (!file) return 0;
    TIniFile ini(*file);
    const std::string text = ini.ReadString(kGraphIniSection, kGraphIniLanguage, "0");
    int language = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), language);
    (void)end;
    // Digits at the front are enough: "2x" gives 2. Text that starts with no number, or a number
    // too large for an int, gives 0.
    return error == std::errc() ? language : 0;
}

void TAboutForm::WriteLanguage(int language)
{
    const std::optional<std::string> file = m_main.Paths().Map(kGraphIniName);
    if (!file) return;
    TIniFile ini(*file);
    (void)ini.WriteString(kGraphIniSection, kGraphIniLanguage, std::to_string(language));
}

} // namespace plotwing
