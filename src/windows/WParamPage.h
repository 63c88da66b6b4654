#pragma once

// The page of the main window's "Parametering" entry: the structure explorer on a remote unit's mirror
// tree. Until a unit is connected the mirror is the page's own empty tree, in which the operator can
// prepare a unit's objects: the page carries out the explorer's requests (create, delete, rename,
// duplicate, move) on it. The page owns the mirror tree and its class registry.

#include "tree/Nod_BDClass.h"
#include "winframe/WActive.h"

class TNodBrowseFiche;

class TWParamPage : public TWActiveForm {
public:
    TWParamPage(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm);
    ~TWParamPage() override;

    [[nodiscard]] TNodRoot& Mirror() const { return *m_mirror; }
    [[nodiscard]] TNodBrowseFiche* Explorer() const { return m_explorer; }

protected:
    void Step(TFormStep kind) override;

private:
    void Serve(TNodEvent& event);
    class TWindowDialogs : public TNodDialogs {
    public:
        [[nodiscard]] bool Confirm(std::string_view question) override;
        [[nodiscard]] bool Input(std::string_view caption, std::string& text, std::size_t maxLength) override;
    };
    TNodClassRegistry m_registry;
    TWindowDialogs m_dialogs;
    TNodRootOwner m_mirror;
    TNodBrowseFiche* m_explorer = nullptr;
};
