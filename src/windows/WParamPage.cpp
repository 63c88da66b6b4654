/*
 * Builds a page around an empty mirror tree with an explorer on it, and answers that tree's
 * requests itself. The constructor creates the root with a callback, so a request raised on the
 * tree arrives in Serve, which applies it directly to the nodes. The explorer is made at the Build
 * step on the tree the constructor left ready, and the top folders are added after it.
 */
#include "windows/WParamPage.h"

#include "system/Main_Explore.h"
#include "windows/CNodBrowser.h"
#include "winframe/Win_DlgTools.h"

TWParamPage::TWParamPage(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm)
    : TWActiveForm(owner, parentControl, ownerForm)
{
    if (parentControl != nullptr) {
        SetParent(parentControl);
        SetAlign(TAlign::Client);
        SetBorderStyle(TFormBorderStyle::None);
    }
    RegisterProgramClasses(m_registry);
    // The registry and dialogs handed to the root below are members declared before it, so they
    // outlive it.
    m_mirror = TNodRoot::Create(true, [this](TNodEvent& event) { Serve(event); });
    m_mirror->SetRegistry(&m_registry);
    m_mirror->SetDialogs(&m_dialogs);
}

bool TWParamPage::TWindowDialogs::Confirm(std::string_view question) { return DlgOkCancel(question); }

bool TWParamPage::TWindowDialogs::Input(std::string_view caption, std::string& text, std::size_t maxLength)
{
    return DlgInput(caption, text, maxLength, false, static_cast<int>(maxLength));
}

TWParamPage::~TWParamPage() = default;

void TWParamPage::Step(TFormStep kind)
{
    TWActiveForm::Step(kind);
    if (kind == TFormStep::Build) {
        m_explorer
            = &CreateNodBrowseFiche(this, this, m_registry, TPaletteUnit { 4, false, false }, nullptr, m_mirror.get());
        for (const char* folder : { "System", "Ress", "Diff", "Fnct", "Trace" })
            (void)TNod::Create(TNodFolder::StaticClass(), folder, *m_mirror);
        m_explorer->SetViewMode(1);
    } else if (kind == TFormStep::Free) {
        m_explorer = nullptr;
    }
}

void TWParamPage::Serve(TNodEvent& event)
{
    TNod* node = event.node;
    if (node == nullptr) return;
    switch (event.kind) {
    case NodEvent::kCreate: {
        const TNodClass& cls = m_registry.NodClassFromCode(event.value);
        // A code that maps to the plain TNod class, or an empty name, creates nothing.
        if (&cls == &TNod::StaticClass() || event.text.empty()) return;
        (void)TNod::Create(cls, event.text, *node);
        return;
    }
    case NodEvent::kDelete:
        // The node may be the one a form shows: freed at the tree's next safe point.
        (void)node->FreeLater();
        m_mirror->ReapDoomed();
        return;
    case NodEvent::kRename:
        if (!event.text.empty() && node->Rename(event.text)) node->Changed();
        return;
    case NodEvent::kDuplicate:
        if (!event.text.empty()) (void)node->Duplicate(event.text);
        return;
    // The move kinds are consecutive codes: the offset from kMoveFirst, 0 for the first, tells
    // MoveInSiblings which move to make.
    case NodEvent::kMoveFirst:
    case NodEvent::kMoveUp:
    case NodEvent::kMoveDown:
    case NodEvent::kMoveLast:
        (void)node->MoveInSiblings(event.kind - NodEvent::kMoveFirst);
        return;
    default:
        return;
    }
}
