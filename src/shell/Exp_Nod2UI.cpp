/*
 * Decides how the explorer presents a tree node: its caption, the form that edits it and the
 * container around that form. When the container is built, it asks for the kind form by the node's
 * class code or, failing that, its path, and gets back a name with a function that creates the
 * form. In expert mode it adds a property grid, and when both exist each gets its own tab. The
 * generic form fills itself with one row per childless, named child of the node. The owner form,
 * if it offers the container interface, supplies the expert mode and hears about tab changes.
 */
#include "shell/Exp_Nod2UI.h"

#include "kernel/K2Intl.h"
#include "shell/CNodBrowserChild.h"
#include "shell/Nod_EditeProp.h"
#include "shell/WinText.h"
#include "tree/Nod_Dorvan.h"

#include <cctype>

namespace {

constexpr std::int32_t kTextParameters = 56200; // "Parameters"
constexpr std::int32_t kTextExpert = 56300; // "Expert"

// Compares byte by byte, so it suits the plain ASCII paths it is given here. The cast matters
// because tolower is undefined for negative char values.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Win(std::string_view utf8) { return Win1252(utf8); }

struct TKindName {
    std::int32_t code;
    const char* name;
};

// Codes are unique, so the order of the entries does not matter. Nod2FormClass looks here before
// it considers any path, so an entry here overrides a form chosen by path.
constexpr TKindName kByCode[] = {
    { 768, "TWFormRess_Sign" },
    { 769, "TWFormRess_Tele" },
    { 770, "TWFormRess_Plan" },
    { 771, "TWFormRess_Mes" },
    { 772, "TWFormRess_Cpt" },
    { 773, "TWFormRess_CDebit" },
    { 774, "TWFormRess_PCathodique" },
    { 816, "TWFormDiff_Brant" },
    { 817, "TWFormDiff_WExport" },
    { 818, "TWFormDiff_SMS2H" },
    { 819, "TWFormDiff_TrsII" },
    { 820, "TWFormDiff_QipSMS" },
    { 848, "TWFormFnct_Porte" },
    { 849, "TWFormFnct_Pulse" },
    { 850, "TWFormFnct_Table" },
    { 851, "TWFormFnct_Periode" },
};

} // namespace

// An empty name means that the class has no label child; LabelChild then returns null without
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

// The fixed captions come first, so a label child cannot rename these nodes. For the others an
// empty label falls back to the node's own name, as does a missing one.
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

// A node that matches nothing gets a form with an empty name and no make function, and callers
// must test make before calling it.
TKindForm Nod2FormClass(TNod* node)
{
    TKindForm form;
    if (node == nullptr) return form;
    const std::int32_t code = node->GetClassCode();
    std::uint8_t buttons = 30;
    for (const TKindName& entry : kByCode)
        if (entry.code == code) form.name = entry.name;
    // Four consecutive codes, 892 to 895, share one form, so they are tested as a range instead of
    // being listed in the table.
    if (form.name.empty() && code >= 892 && code <= 895) form.name = "TWFormTrace";
    if (form.name.empty()) {
        const std::string path = node->GetRootPath();
        // Only direct children of ":IO" match through this path; the ":IO" node itself and deeper
        // descendants do not.
        const std::string parentPath = node->Parent() != nullptr ? node->Parent()->GetRootPath() : std::string();
        // Forms found by path get 22 unless their branch sets 30 again; forms found by code keep
        // the 30 set above.
        buttons = 22;
        if (SameText(path, ":System"))
            form.name = "TWFormSystem";
        else if (SameText(parentPath, ":IO"))
            form.name = "TWFormIO";
        else if (SameText(path, ":System.Crisis"))
            form.name = "TWFormCrisis";
        else if (SameText(path, ":Net.GSM"))
            form.name = "TWFormModem";
        else if (SameText(path, ":Energy")) {
            form.name = "TWFormEnergy";
            buttons = 30;
        } else if (SameText(path, ":System.Struc"))
            form.name = "TWFormMaintenance";
        else if (SameText(path, ":Appoint")) {
            form.name = "TWFormRendezVous";
            buttons = 30;
        }
    }
    if (form.name.empty()) return form;
    // The name and buttons are captured by value because the function outlives these locals. The
    // name is copied, not moved, since the container still reads it from the result.
    form.make
        = [name = form.name, buttons](TWinControl& parent, TWActiveForm& owner, TNod& shown) -> TWActiveNodExplore& {
        return CreateActiveForm<TWFormGeneric>(&parent, &owner, TFormBuild::Later, &shown, name, buttons);
    };
    return form;
}

// ---- the stand-in kind form -------------------------------------------------------------------------

TWFormGeneric::TWFormGeneric(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, std::uint8_t toolButtons)
    : TWActiveNodExplore(owner, parentControl, ownerForm, nullptr, node)
    , m_className(std::move(className))
    , m_toolButtons(toolButtons)
{
    if (parentControl != nullptr) SetParent(parentControl);
    SetBorderStyle(TFormBorderStyle::None);
}

void TWFormGeneric::Step(TFormStep kind)
{
    TWActiveNodExplore::Step(kind);
    // The base class has already had its step; rows are made only once, on Build, and only when
    // there is a node to read them from.
    if (kind != TFormStep::Build || Node() == nullptr) return;
    std::vector<ParamRow> rows;
    ParamRow group = Row(TRowKind::GroupBegin, 0, ".");
    rows.push_back(group);
    for (TNod* child = Node()->FirstChild(); child != nullptr; child = child->NextSibling()) {
        const std::string name = child->GetName();
        // Children that have children of their own get no row, so only the direct leaves of the
        // node appear.
        if (name.empty() || child->ChildCount() > 0) continue;
        TRowKind rowKind = TRowKind::Label;
        // A child that is not writable stays a plain label, as does a writable one whose value
        // type is outside 1 to 7.
        if (child->HasAttrib(kAttrWritable)) switch (NodValueType(*child)) {
            case 1:
                rowKind = TRowKind::Check;
                break;
            case 2:
            case 3:
            case 4:
                rowKind = TRowKind::Number;
                break;
            case 5:
            case 6:
            case 7:
                rowKind = TRowKind::Text;
                break;
            default:
                break;
            }
        rows.push_back(Row(rowKind, 0, name));
    }
    // Closes the group opened by the first row; a node without usable children still gives this
    // balanced pair.
    rows.push_back(Row(TRowKind::GroupEnd, 0, {}));
    AddRows(rows, false);
    LayoutRows(5, 35, 480, 170);
}

// ---- the container ------------------------------------------------------------------------------------

TWParamFormStd::TWParamFormStd(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
    const TNodClass* requiredClass, TNod* node, bool expert)
    : TWActiveNodForm(owner, parentControl, ownerForm, requiredClass, node)
    , m_expert(expert)
{
    // With a parent control the form is embedded and fills it; without one no parent or alignment
    // is set.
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
        if (m_grid != nullptr) {
            TNodBrowserChild* grid = m_grid;
            // Cleared before the grid is freed, so that an Arrange arriving meanwhile finds no
            // grid instead of one being destroyed.
            m_grid = nullptr;
            grid->Free();
        }
        return;
    }
    if (kind != TFormStep::Build) return;
    SetColor(kClButtonFace);
    // The owner's mode replaces the one given to the constructor, which counts only when the owner
    // lacks this interface. It must be read before the layout is chosen below.
    if (auto* owner = dynamic_cast<TParamContainerOwner*>(OwnerForm())) m_expert = owner->ExpertMode();
    TKindForm kindForm = Nod2FormClass(Node());
    TWinControl* kindParent = this;
    TWinControl* gridParent = this;
    // Tabs are needed only when there are two things to show. Otherwise the kind form or the grid
    // sits directly on this form, and with neither it stays empty.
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
        // Chosen before OnChange is set, so this first selection is not reported to the owner as a
        // change of tab.
        m_pages->SetActivePage(owner != nullptr && owner->TechnicalTreeVisible() ? &expert : &parameters);
        m_pages->OnChange = [this] {
            if (auto* explorer = dynamic_cast<TParamContainerOwner*>(OwnerForm()))
                explorer->TechnicalTreeChanged(m_pages->ActivePageIndex() == 1);
        };
    }
    if (kindForm.make && Node() != nullptr) {
        m_kindName = kindForm.name;
        // The form belongs to this container but is placed on the tab when there is one, so both
        // are passed.
        m_kindForm = &kindForm.make(*kindParent, *this, *Node());
        m_kindForm->SetAlign(TAlign::Client);
    }
    if (m_expert) {
        m_grid = &Make<TNodBrowserChild>(&ParamEditorFor);
        m_grid->SetParent(gridParent);
        m_grid->SetAlign(TAlign::Client);
        m_grid->ShowNode(Node());
    }
    // Shown last, once its alignment is set and the grid beside it has its node.
    if (m_kindForm != nullptr) m_kindForm->ShowForm();
}

void TWParamFormStd::Arrange()
{
    TWActiveNodForm::Arrange();
    // There is no grid outside expert mode, before Build or after Free.
    if (m_grid != nullptr) m_grid->FitColumns();
}
