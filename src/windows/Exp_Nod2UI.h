#pragma once

// The parameter container of a node and the rules every parameter form shares: the caption of a node
// (NodCaption), its label child, and the node-to-form map that names the kind form of a node.
//
// The container shows the kind form of its node and, in expert mode, the child grid of the node, on the
// pages "Parameters" and "Expert" when both exist. It owns neither the node nor its children.

#include "windows/WParamStd.h"

#include <functional>
#include <string>
#include <string_view>

class TNodBrowserChild;

// "Title" for resources of the program, "Lib" for the unit's resources, traces and functions.
[[nodiscard]] std::string LabelChildName(const TNodClass& cls);
[[nodiscard]] TNod* LabelChild(TNod* node);
[[nodiscard]] std::string NodCaption(TNod* node);

using TKindFormFactory = std::function<TWActiveNodExplore&(TWinControl& parent, TWActiveForm& owner, TNod& node)>;

// The kind form of a node: its class name ("TWFormRess_Cpt", "TWFormSystem", ...) and how to make it;
// an empty name for no form.
struct TKindForm {
    std::string name;
    TKindFormFactory make;
};
[[nodiscard]] TKindForm Nod2FormClass(TNod* node);

// Whether the owner form shows the expert view; the explorer answers it.
class TParamContainerOwner {
public:
    virtual ~TParamContainerOwner() = default;
    [[nodiscard]] virtual bool ExpertMode() const = 0;
    [[nodiscard]] virtual bool TechnicalTreeVisible() const = 0;
    virtual void TechnicalTreeChanged(bool technical) = 0;
};

class TWParamFormStd : public TWActiveNodForm {
public:
    TWParamFormStd(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
        const TNodClass* requiredClass, TNod* node, bool expert = false);

    [[nodiscard]] TWActiveNodExplore* KindForm() const { return m_kindForm; }
    [[nodiscard]] const std::string& KindFormName() const { return m_kindName; }
    [[nodiscard]] TNodBrowserChild* Grid() const { return m_grid; }
    [[nodiscard]] TPageControl* Pages() const { return m_pages; }
    void Arrange() override;

protected:
    void Step(TFormStep kind) override;

private:
    bool m_expert;
    TWActiveNodExplore* m_kindForm = nullptr;
    std::string m_kindName;
    TNodBrowserChild* m_grid = nullptr;
    TPageControl* m_pages = nullptr;
};
