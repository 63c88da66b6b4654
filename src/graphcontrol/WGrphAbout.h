#pragma once

#include "winframe/WActive.h"

#include <string>
#include <vector>

class TComboBox;
class TImage;
class TLabel;

// The about box of the graph control: the control's version and the choice of its language. The language is
// kept in the control's settings file ("Param\v@xo-graph.INI", section MAIN, key Language) so that the next
// start shows the same one; a page that sets the control's Language property overrides it afterwards.
//
// Owned by the main form, made once with it (it outlives the applies).

namespace plotwing {

class TMainGraphFiche;

inline constexpr std::string_view kGraphIniName = "Param\\v@xo-graph.INI";
inline constexpr std::string_view kGraphIniSection = "MAIN";
inline constexpr std::string_view kGraphIniLanguage = "Language";
// The version label: "v0.6.0 Beta (04/05/2011)".
std::string AboutVersionText();

class TAboutForm : public TWForm {
public:
    TAboutForm(TComponent* owner, TMainGraphFiche& main);

    TImage& LogoVexoGrph;
    TImage& ImgQorLogo;
    TLabel& TxtVersion;
    TComboBox& PopUpLangage;

    // The languages that have texts, with their index as the item's data.
    void FillLanguages();
    // The operator chose a language: every window is translated again and the choice is kept.
    void PopUpLangageChange();
    // The language index of each line of PopUpLangage.
    [[nodiscard]] const std::vector<int>& LanguageOfItem() const { return m_languages; }

protected:
    void Step(TFormStep step) override;

private:
    void Texts();
    [[nodiscard]] int ReadLanguage();
    void WriteLanguage(int language);

    TMainGraphFiche& m_main;
    std::vector<int> m_languages;
};

} // namespace plotwing
