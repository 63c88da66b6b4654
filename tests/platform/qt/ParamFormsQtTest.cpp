// The parameter forms of a remote unit through the Qt backend on Qt's offscreen platform: the container
// of a counter with its kind form and the child grid, the values of the mirror tree in the widgets, an
// edit typed into the widget written to the tree, and images of the windows for a person to look at
// (build/screenshots/).

#include "QtAppFixture.h"
#include "kernel/K2Intl.h"
#include "windows/CNodBrowserChild.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class ParamFormsQtTest : public OffscreenQtTest {
protected:
    ParamFormsQtTest() { IntlSetLanguage(1); }
    ~ParamFormsQtTest() override { FreeTopForms(); }

    static std::uintmax_t FileSize(const std::string& path)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
        Run(5);
    }

    TParamUnit unit;
};

TEST_F(ParamFormsQtTest, TheCounterFormShowsTheUnitsValuesAndWritesWhatIsTyped)
{
    TWParamFormStd& form
        = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, unit.meter, false);
    form.SetCaption("Water");
    form.SetBounds(40, 40, 640, 300);
    EXPECT_TRUE(unit.meter->ChildByName("SDelta")->SetLong(1500));
    form.KindForm()->RequestRefresh(true);
    Tick(3);
    ASSERT_TRUE(QtWidgetVisible(*qt, form));
    const std::vector<std::string> texts = QtWidgetTexts(*qt, form);
    for (const char* expected :
        { "Legend", "Valeur du compteur", "Delta de stockage :", "Water", "1500", "Enable", "Refresh" })
        EXPECT_TRUE(Shows(texts, expected)) << expected;
    const std::string path = ShotPath("param_counter_offscreen.png");
    ASSERT_TRUE(QtGrabControl(*qt, form, path));
    EXPECT_GT(FileSize(path), 1000u);

    ParamRow* lib = form.KindForm()->FindRowByPath("Lib");
    ASSERT_TRUE(lib != nullptr && lib->control != nullptr);
    ASSERT_TRUE(QtClickControl(*qt, *lib->control, 5, 5));
    static_cast<TEdit*>(lib->control)->UserType("Cold water");
    form.KindForm()->ToolBar()->SpBValider.UserClick();
    Tick(2);
    EXPECT_EQ(unit.meter->GetTextByName("Lib"), "Cold water");
    EXPECT_TRUE(Shows(QtWidgetTexts(*qt, form), "Cold water"));
}

TEST_F(ParamFormsQtTest, TheExpertGridIsDrawnWithTheChildrenAndTheirValues)
{
    TForm& window = app->Make<TForm>();
    window.SetCaption("Door");
    window.SetBounds(40, 40, 520, 420);
    TNodBrowserChild& grid = window.Make<TNodBrowserChild>(&ParamEditorFor);
    grid.SetParent(&window);
    grid.SetAlign(TAlign::Client);
    grid.ShowNode(unit.door);
    window.Show();
    Run(20);
    ASSERT_TRUE(QtWidgetVisible(*qt, grid));
    const std::string path = ShotPath("param_grid_offscreen.png");
    ASSERT_TRUE(QtGrabControl(*qt, window, path));
    EXPECT_GT(FileSize(path), 1000u);
    // The grid is drawn by its cells: the texts are in the painted operations.
    std::vector<std::string> painted;
    for (const TCanvasOp& op : grid.Canvas().Ops())
        if (!op.text.empty()) painted.push_back(op.text);
    for (const char* expected : { "No.", "Label", "Value", "Door", "Front door", "SN-42" })
        EXPECT_TRUE(Shows(painted, expected)) << expected;
}

} // namespace
