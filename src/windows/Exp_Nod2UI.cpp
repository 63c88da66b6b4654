/*
 * Chooses the caption and the kind form of a node, and builds the container that shows them.
 * Nod2FormClass looks a node up by class code, then by path, and returns a name with a maker that
 * is run later. The container's Build step calls that maker, adds the child grid in expert mode,
 * and puts the two on separate pages when both exist. The owner form, if it implements
 * TParamContainerOwner, decides the mode and the first page and is told when the page changes.
 */
#include "windows/Exp_Nod2UI.h"

#include "kernel/K2Intl.h"
#include "tree/Nod_Dorvan.h"
#include "windows/CNodBrowserChild.h"
#include "windows/Nod_EditeProp.h"
#include "windows/WFormUnit.h"
#include "windows/WParamKinds.h"
#include "windows/WinText.h"

#include <cctype>

namespace {

constexpr std::int32_t kTextParameters = 56200; // "Parameters"
constexpr std::int32_t kTextExpert = 56300; // "Expert"

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for negative values, which a plain char can hold for
    // accented letters.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Win(std::string_view utf8) { return Win1252(utf8); }

struct TKindName {
    std::int32_t code;
    const char* name;
    TKindFamily family;
    TKindLayout layout;
};

constexpr TKindLayout kObject { 480, 170, 0, 30 };
constexpr TKindLayout kWideObject { 580, 170, 0, 30 };

constexpr TKindName kByCode[] = {
    { 768, "TWFormRess_Sign", TKindFamily::Resource, kObject },
    { 769, "TWFormRess_Tele", TKindFamily::Resource, kObject },
    { 770, "TWFormRess_Plan", TKindFamily::Resource, kObject },
    { 771, "TWFormRess_Mes", TKindFamily::Resource, kObject },
    { 772, "TWFormRess_Cpt", TKindFamily::Resource, kObject },
    { 773, "TWFormRess_CDebit", TKindFamily::Resource, kObject },
    { 774, "TWFormRess_PCathodique", TKindFamily::Resource, kObject },
    { 816, "TWFormDiff_Brant", TKindFamily::Diffusion, kObject },
    { 817, "TWFormDiff_WExport", TKindFamily::Diffusion, kObject },
    { 818, "TWFormDiff_SMS2H", TKindFamily::Diffusion, kWideObject },
    { 819, "TWFormDiff_TrsII", TKindFamily::Diffusion, kObject },
    { 820, "TWFormDiff_QipSMS", TKindFamily::Diffusion, kWideObject },
    { 848, "TWFormFnct_Porte", TKindFamily::Function, kObject },
    { 849, "TWFormFnct_Pulse", TKindFamily::Function, kObject },
    { 850, "TWFormFnct_Table", TKindFamily::Function, kObject },
    { 851, "TWFormFnct_Periode", TKindFamily::Function, kObject },
    { 892, "TWFormTrace", TKindFamily::None, kObject },
    { 893, "TWFormTrace", TKindFamily::None, kObject },
    { 894, "TWFormTrace", TKindFamily::None, kObject },
    { 895, "TWFormTrace", TKindFamily::None, kObject },
};

struct TPathForm {
    const char* path;
    const char* name;
    TKindLayout layout;
};

// In the order they are tried; ":IO" stands for the parent's path of an I/O card.
constexpr TPathForm kByPath[] = {
    { ":System", "TWFormSystem", { 460, 180, 0, 22 } },
    { ":IO", "TWFormIO", { 560, 75, 0, 22 } },
    { ":System.Crisis", "TWFormCrisis", { 460, 170, 0, 22 } },
    { ":Net.GSM", "TWFormModem", { 472, 170, 0, 22 } },
    { ":Energy", "TWFormEnergy", { 460, 180, 0, 30 } },
    { ":System.Struc", "TWFormMaintenance", { 460, 180, 0, 22 } },
    { ":Appoint", "TWFormRendezVous", { 460, 125, 35, 30 } },
};

} // namespace

// An empty result means the class has no label child, and LabelChild then answers null without
// searching.
std::string LabelChildName(const TNodClass& cls)
{
    if (cls.InheritsFrom(TNodRessDV::StaticClass()) || cls.InheritsFrom(TNodDVTrace::StaticClass())
        || cls.InheritsFrom(TNodDVFnct::StaticClass()))
        return "Lib";
    // The program's own resources label themselves with "Title"; they join here where their class is built.
    return {};
}

TNod* LabelChild(TNod* node)
{
    if (node == nullptr) return nullptr;
    const std::string name = LabelChildName(node->RegisteredClass());
    return name.empty() ? nullptr : node->ChildByName(name);
}

// The fixed paths win over any label. Otherwise the label child's text is used, and the node's own
// name serves when there is no label child or its text is empty, so a blank label never gives a
// blank caption.
std::string NodCaption(TNod* node)
{
    if (node == nullptr) return {};
    const std::string path = node->GetRootPath();
    if (SameText(path, ":System")) return Win("Général");
    if (SameText(path, ":System.Crisis")) return "Crise";
    if (SameText(path, ":Energy")) return "Energy";
    if (SameText(path, ":System.Struc")) return "Maintenance";
    if (SameText(path, ":Appoint")) return "Rendez-vous";
    if (TNod* label = LabelChild(node)) {
        std::string text = label->GetValueText();
        if (!text.empty()) return text;
    }
    return node->GetName();
}

// The class code has priority over the path: code 818 gives "TWFormDiff_SMS2H" with the Diffusion
// family and the wide layout wherever the node sits. A form found by path keeps the family None. A
// null or unmatched node gives an empty name and an empty maker, which callers test as a bool.
TKindForm Nod2FormClass(TNod* node)
{
    TKindForm form;
    if (node == nullptr) return form;
    const std::int32_t code = node->GetClassCode();
    TKindFamily family = TKindFamily::None;
    TKindLayout layout;
    // There is no break after a match, so the codes in the table must stay distinct; with a
    // duplicate the later entry would win.
    for (const TKindName& entry : kByCode)
        if (entry.code == code) {
            form.name = entry.name;
            family = entry.family;
            layout = entry.layout;
        }
    if (form.name.empty()) {
        const std::string path = node->GetRootPath();
        const std::string parentPath = node->Parent() != nullptr ? node->Parent()->GetRootPath() : std::string();
        for (const TPathForm& entry : kByPath) {
            // For the ":IO" entry the parent's path is compared, so a node directly under ":IO"
            // gets "TWFormIO" whatever its own name. A node without a parent compares an empty
            // string and cannot match.
            const bool card = std::string_view(entry.path) == ":IO";
            if (SameText(card ? parentPath : path, entry.path)) {
                form.name = entry.name;
                layout = entry.layout;
                break;
            }
        }
    }
    if (form.name.empty()) return form;
    // Name, family and layout are captured by value because the maker runs after this function's
    // locals are gone. MakeUnitForm is asked first; when it returns null, a general TWFormKind is
    // created from the same three values.
    form.make = [name = form.name, family, layout](
                    TWinControl& parent, TWActiveForm& owner, TNod& shown) -> TWActiveNodExplore& {
        if (TWActiveNodExplore* form = MakeUnitForm(name, parent, owner, shown, layout)) return *form;
        return CreateActiveForm<TWFormKind>(&parent, &owner, TFormBuild::Later, &shown, name, family, layout);
    };
    return form;
}

// ---- the container ------------------------------------------------------------------------------------

TWParamFormStd::TWParamFormStd(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
    const TNodClass* requiredClass, TNod* node, bool expert)
    : TWActiveNodForm(owner, parentControl, ownerForm, requiredClass, node)
    , m_expert(expert)
{
    if (parentControl != nullptr) {
        SetParent(parentControl);
        SetAlign(TAlign::Client);
    }
    SetBorderStyle(TFormBorderStyle::None);
}

void TWParamFormStd::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    if (kind == TFormStep::Free) {
        // The member is cleared before the grid is freed, so an Arrange during or after the free
        // skips it.
        if (m_grid != nullptr) {
            TNodBrowserChild* grid = m_grid;
            m_grid = nullptr;
            (void)grid->Free(); // held: made by the form
        }
        return;
    }
    if (kind != TFormStep::Build) return;
    SetColor(kClButtonFace);
    // The owner's mode replaces the constructor's expert argument, which counts only when the
    // owner form does not implement the interface.
    if (auto* owner = dynamic_cast<TParamContainerOwner*>(OwnerForm())) m_expert = owner->ExpertMode();
    TKindForm kindForm = Nod2FormClass(Node());
    TWinControl* kindParent = this;
    TWinControl* gridParent = this;
    // Pages are made only when there are two views to separate; a lone kind form or a lone grid
    // sits directly on the container.
    if (kindForm.make && m_expert) {
        m_pages = &Make<TPageControl>();
        m_pages->SetParent(this);
        m_pages->SetAlign(TAlign::Client);
        TTabSheet& parameters = Make<TTabSheet>();
        parameters.SetPageControl(m_pages);
        parameters.SetCaption(IntlText(kTextParameters));
        TTabSheet& expert = Make<TTabSheet>();
        expert.SetPageControl(m_pages);
        expert.SetCaption(IntlText(kTextExpert));
        kindParent = &parameters;
        gridParent = &expert;
        auto* owner = dynamic_cast<TParamContainerOwner*>(OwnerForm());
        m_pages->SetActivePage(owner != nullptr && owner->TechnicalTreeVisible() ? &expert : &parameters);
        // The handler is attached after the first page is chosen, so that choice is not reported
        // to the owner as a change. Index 1 is the expert page because it is added second;
        // swapping the two sheets would invert the report.
        m_pages->OnChange = [this] {
            if (auto* explorer = dynamic_cast<TParamContainerOwner*>(OwnerForm()))
                explorer->TechnicalTreeChanged(m_pages->ActivePageIndex() == 1);
        };
    }
    // The node is dereferenced below, hence the null test, although a null node already yields no
    // maker.
    if (kindForm.make && Node() != nullptr) {
        m_kindName = kindForm.name;
        m_kindForm = &kindForm.make(*kindParent, *this, *Node());
        m_kindForm->SetAlign(TAlign::Client);
    }
    if (m_expert) {
        m_grid = &Make<TNodBrowserChild>(&ParamEditorFor);
        m_grid->SetParent(gridParent);
        m_grid->SetAlign(TAlign::Client);
        m_grid->ShowNode(Node());
    }
    // The kind form is shown last, once its page and the grid beside it are in place.
    if (m_kindForm != nullptr) m_kindForm->ShowForm();
}

void TWParamFormStd::Arrange()
{
    TWActiveNodForm::Arrange();
    // The grid is absent outside expert mode, before Build and after Free.
    if (m_grid != nullptr) m_grid->FitColumns();
}
