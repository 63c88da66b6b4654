#pragma once

// A unit's object forms driven headless through the parameter container, as the parametering window opens
// them: the unit's tree (TParamUnit), a parametering dialogue that queues nothing and keeps the links it was
// asked to make, and the form of a node with its rows found by tag or by path.

#include "kernel/K2Intl.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The unit's traits and the links it was asked to make.
class TUnitFormsDialogue : public TParamDialogue {
public:
    bool IsNodeQueued(const TNod& node) override { return (void)node, false; }
    void SetLink(std::string_view linkPath, std::int32_t code, std::string_view target) override
    {
        links.push_back(std::string(linkPath) + "|" + std::to_string(code) + "|" + std::string(target));
    }
    TUnitTraits UnitTraits() override { return traits; }
    TUnitTraits traits;
    std::vector<std::string> links;
};

class TUnitFormsTest : public ShellTest {
protected:
    TUnitFormsTest()
    {
        IntlSetLanguage(1);
        SetParamDialogue(&dialogue);
    }
    ~TUnitFormsTest() override
    {
        FreeTopForms();
        SetParamDialogue(nullptr);
        IntlSetLanguage(1);
    }
    template <class T = TWActiveNodExplore> T& Open(TNod& node)
    {
        unit.root->Command(TNodCommand::MakePassive); // the objects the test added tell their changes too
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, &node, false);
        container.SetBounds(0, 0, 800, 700);
        Tick();
        auto* form = dynamic_cast<T*>(container.KindForm());
        if (form == nullptr) throw std::runtime_error("no form of that class");
        return *form;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    void Validate(TWActiveNodExplore& form)
    {
        form.ToolBar()->SpBValider.UserClick();
        Tick();
    }
    template <class C> static C& ControlOf(TWActiveNodExplore& form, std::uint32_t id)
    {
        ParamRow* row = form.FindRowByTag(id);
        C* control = row != nullptr ? dynamic_cast<C*>(row->control) : nullptr;
        if (control == nullptr) throw std::runtime_error("no control of that row");
        return *control;
    }
    template <class C> static C& ControlAt(TWActiveNodExplore& form, std::string_view path)
    {
        ParamRow* row = form.FindRowByPath(path);
        C* control = row != nullptr ? dynamic_cast<C*>(row->control) : nullptr;
        if (control == nullptr) throw std::runtime_error("no control at that path");
        return *control;
    }
    static void ReadOnly(TNod& node) { node.SetAttrib(static_cast<std::uint8_t>(node.Attrib() & ~kAttrWritable)); }

    TParamUnit unit;
    TUnitFormsDialogue dialogue;
};
