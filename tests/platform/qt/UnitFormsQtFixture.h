#pragma once

// A unit's object forms through the Qt backend on Qt's offscreen platform: the unit's tree (TParamUnit), a
// parametering dialogue that queues nothing, and a form opened in a window of its own, as the explorer's
// right-hand panel holds it.

#include "QtAppFixture.h"
#include "kernel/K2Intl.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

class TUnitFormsDialogue : public TParamDialogue {
public:
    explicit TUnitFormsDialogue(bool version2)
        : m_version2(version2)
    { }
    bool IsNodeQueued(const TNod& node) override { return (void)node, false; }
    void SetLink(std::string_view, std::int32_t, std::string_view) override { }
    TUnitTraits UnitTraits() override { return { 8, m_version2, 2, 0, false }; }

private:
    bool m_version2;
};

// The forms in a language (0 French, 1 English) for a unit of version 2.01.00 or later, or older.
class TUnitFormsQtTest : public OffscreenQtTest {
protected:
    TUnitFormsQtTest(int language, bool version2)
        : dialogue(version2)
    {
        IntlSetLanguage(language);
        SetParamDialogue(&dialogue);
    }
    ~TUnitFormsQtTest() override
    {
        FreeTopForms();
        SetParamDialogue(nullptr);
        IntlSetLanguage(1);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
        Run(5);
    }
    TWParamFormStd& Open(TNod& node, int width, int height)
    {
        unit.root->Command(TNodCommand::MakePassive);
        TForm& window = app->Make<TForm>();
        window.SetCaption(NodCaption(&node));
        window.SetBounds(20, 20, width, height);
        TWParamFormStd& form
            = CreateActiveForm<TWParamFormStd>(&window, nullptr, TFormBuild::Now, nullptr, &node, false);
        form.ShowForm();
        window.Show();
        Tick(3);
        return form;
    }
    static bool Shows(const std::vector<std::string>& texts, std::string_view text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    template <class T> TNod& Add(TNod& parent, std::string_view name, std::string_view value = {})
    {
        TNod& node = unit.Add<T>(parent, name);
        if (!value.empty()) {
            EXPECT_TRUE(node.SetValueText(value)) << name;
        }
        return node;
    }

    TParamUnit unit;
    TUnitFormsDialogue dialogue;
};
