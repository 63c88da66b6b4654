#pragma once

// The windows of a remote unit's parametering through the Qt backend on Qt's offscreen platform: the
// application on the Qt backend, the small unit of the parameter form tests whose creations the fixture
// carries out as the parametering window would, the structure explorer in a window of its own, and the
// folder the images go to for a person to look at (build/test/screenshots/).

#include "QtAppFixture.h"
#include "kernel/K2Intl.h"
#include "windows/BDImage.h"
#include "windows/CNodBrowser.h"
#include "windows/CNodBrowserChild.h"
#include "windows/DragDrop.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class QtShellTest : public OffscreenQtTest {
protected:
    class TAnswers : public TNodDialogs {
    public:
        bool Confirm(std::string_view) override { return true; }
        bool Input(std::string_view, std::string& text, std::size_t) override
        {
            text = "Log";
            return true;
        }
    };

    QtShellTest()
        : unit(TParamUnit::TFill::Later, [this](TNodEvent& event) { Serve(event); })
    {
        IntlSetLanguage(1);
        unit.root->SetDialogs(&answers);
        ShellDragDropStart();
    }
    ~QtShellTest() override
    {
        FreeTopForms();
        DragClear();
    }
    // The parametering window's part: carry out a creation the explorer asked for.
    void Serve(TNodEvent& event)
    {
        if (event.kind == NodEvent::kCreate)
            TNod::Create(unit.registry.NodClassFromCode(event.value), event.text, *event.node);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
        Run(5);
    }
    // The explorer of the unit (family 4) in a window of the size given, on the unit's root; the unit's
    // objects arrive while it shows its tree, as they do from the dialogue.
    TNodBrowseFiche& Explorer(int width, int height)
    {
        images = &app->Make<TBDImageFiche>();
        images->Build(unit.registry);
        window = &app->Make<TForm>();
        window->SetCaption("Explorer");
        window->SetBounds(20, 20, width, height);
        TPanel& sheet = window->Make<TPanel>();
        sheet.SetParent(window);
        sheet.SetAlign(TAlign::Client);
        TNodBrowseFiche& explorer = CreateNodBrowseFiche(
            &sheet, nullptr, unit.registry, TPaletteUnit { 4, false, false }, images, unit.root.get());
        window->Show();
        unit.Fill();
        return explorer;
    }
    // The line of an entry among the lines the tree shows, -1 when it does not show.
    static int LineOf(TTreeView& tree, std::string_view text)
    {
        const std::vector<TTreeNode*> shown = tree.ShownItems();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i]->Text() == text) return static_cast<int>(i);
        return -1;
    }

    // The row of a child grid that lists a node, -1 when none does.
    static int RowOf(TNodBrowserChild& grid, std::string_view name)
    {
        for (int row = 1; row < grid.RowCount(); ++row)
            if (grid.CellText(1, row) == name) return row;
        return -1;
    }
    // A point inside a cell.
    static TPoint In(TNodBrowserChild& grid, int col, int row)
    {
        const TRect cell = grid.CellRect(col, row);
        return { cell.left + 5, cell.top + 5 };
    }

    TAnswers answers;
    TParamUnit unit;
    TBDImageFiche* images = nullptr;
    TForm* window = nullptr;
};
