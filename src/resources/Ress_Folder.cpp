#include "resources/Ress_Folder.h"

#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLGridPref.h"
#include "journal/JrnlContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Func_Ressource.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/RessToolJrnl.h"
#include "resources/RessToolStatus.h"
#include "resources/Ress_Diagram.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kPrefFlags = 0xBF;
constexpr std::uint8_t kProcedureFlags = 0xA7;
constexpr std::int32_t kFolderIcon = 1588600;
constexpr std::int32_t kSavedAsFolderCode = 2;
constexpr int kNameDigits = 5;
constexpr int kNumberedDigits = 4;
// The highest name number: R99999.
constexpr std::int32_t kNameCounterMax = 99999;

} // namespace

// The import/export sites come with the remote-site exchange, above this layer: known by their class name.
bool RessIsSite(const TNod& node)
{
    for (const TNodClass* cls = &node.Class(); cls != nullptr; cls = cls->Base())
        if (cls->Name() == "TNodRessIESite") return true;
    return false;
}

TNodFolderRessource* ResourceFolder() { return ResourcesContext().folder; }

namespace {
// The site's DateExchange property and the date format its text is in.
constexpr std::int32_t kSiteDateExchange = 28;
constexpr int kSiteDateFormat = 8;
} // namespace

std::string RessSiteExchangeText(TNod& node)
{
    if (!RessIsSite(node)) return {};
    TNod* date = node.ChildById(kSiteDateExchange);
    const std::string text = date != nullptr ? date->GetValueText() : std::string();
    if (text.empty()) return {};
    // Only a whole date of the site's format reads back as itself ("never" reads as no date).
    const TKernelTime seconds = TextToSeconds(text, kSiteDateFormat);
    if (seconds <= 0 || SecondsToText(seconds, kSiteDateFormat) != text) return {};
    return SecondsToText(seconds, kDateLong);
}

bool RessQorNetOn(const TNodFolderRessource& folder)
{
    TNod* process = folder.Parent();
    TNod* qorNet = process != nullptr ? process->ChildByName("QorNet") : nullptr;
    return qorNet != nullptr && qorNet->GetBool();
}

std::string RessInfoLinkAllowed(std::string_view text)
{
    std::string link = StrTrim(text);
    // A scheme is what comes before the first ":" when no "/", "?" or "#" precedes it.
    const std::size_t colon = link.find(':');
    if (colon != std::string::npos && link.find_first_of("/?#") > colon) {
        const std::string scheme = StrLower(link.substr(0, colon));
        if (scheme != "http" && scheme != "https" && scheme != "ftp" && scheme != "mailto") return {};
    }
    for (const char c : link)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    return link;
}

std::string RessInfoLink(TNodRess& ress)
{
    TNod* info = ress.ChildById(TRessProp::Info);
    TNod* url = info != nullptr ? info->ChildById(TRessInfoProp::URLInfo) : nullptr;
    return url != nullptr ? RessInfoLinkAllowed(url->GetValueText()) : std::string();
}

std::string RessSiteLabel(const TNod& node) { return TNodFolderRessource::GetSiteLabel(node); }

constinit const TNodPropDecl TNodFolderRessource::kProps[] = {
    NodProp(TRessFolderProp::PrefGRS, "PrefGRS", TNodPropGridPrefGRS::StaticClass, kPrefFlags),
    NodProp(TRessFolderProp::QNLibRess, "QNLibRess", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodFolderRessource::m_qnLibRess>(),
    NodProp(TRessFolderProp::ClearIOLib, "ClearIOLib", TNodPropProcedure::StaticClass, kProcedureFlags),
};
// Saved as a folder (code 2), as it was while a plain folder stood in its place: saved trees match it by name
// and class code.
DORVAN_NOD_CLASS_DEF(
    TNodFolderRessource, TNodMajor, ClassInfoFixed(0, kSavedAsFolderCode, kDefaultIcon, TRessText::Caption))

TNodFolderRessource::~TNodFolderRessource()
{
    if (ResourcesContext().folder == this) ResourcesContext().folder = nullptr;
    if (EvalContext().resourceFunctions == &FuncCallRessource) EvalContext().resourceFunctions = nullptr;
}

void TNodFolderRessource::StateChanged(TNodCommand kind)
{
    switch (kind) {
    case TNodCommand::Create:
        TNodMajor::StateChanged(kind);
        // One resource folder at a time: the newest is the one resources register with.
        ResourcesContext().folder = this;
        // The journal's table lives here, with the resources: the journal's pages are written by it.
        JrnlContext().pageWriter = &WriteJrnlListPage;
        JrnlContext().menuWriter = &WriteJrnlMenu;
        // The functions of expressions on the journal's events and the resources' status.
        EvalContext().resourceFunctions = &FuncCallRessource;
        // The list grows by pages: a site holds thousands of resources.
        m_list.reserve(1024);
        m_resources.reserve(1024);
        // The folder of the free diagrams, found again when a saved tree brings it.
        if (ChildByName("VFL") == nullptr)
            if (TNod* diagrams = CreateChild(TNodRessLinkFolder::StaticClass(), "VFL", false))
                diagrams->SetAttrib(static_cast<std::uint8_t>(diagrams->Attrib() | kAttrByParent));
        break;
    case TNodCommand::Start:
        TNodMajor::StateChanged(kind);
        Install(true);
        // The status page in the shell's first menu, for every user.
        if (GUIMenuFindEntryByTarget(this, kRessStatusPage) == nullptr)
            (void)GUIMenuAddEntry(1 * 256, 1, 0, nullptr, false, kRessStatusPage, this, TRessText::MenuStatus);
        // The folder's own page, with the tree of the resources and the catalogue that makes new ones in its
        // choice panel, in the "Parametering" menu for installers.
        if (GUIMenuFindEntryByTarget(this, 0) == nullptr)
            (void)GUIMenuAddEntry(2 * 256, 3, 0, nullptr, false, 0, this, TRessText::Caption);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // Every pass: the folder never delays its tick.
        FoldStatus();
        break;
    case TNodCommand::Stop:
        Install(false);
        TNodMajor::StateChanged(kind);
        break;
    case TNodCommand::Destroy:
        Install(false);
        if (ResourcesContext().folder == this) ResourcesContext().folder = nullptr;
        JrnlContext().pageWriter = nullptr;
        JrnlContext().menuWriter = nullptr;
        if (EvalContext().resourceFunctions == &FuncCallRessource) EvalContext().resourceFunctions = nullptr;
        m_list.clear();
        m_resources.clear();
        m_registered.clear();
        m_listHoles = 0;
        m_nameUse.clear();
        m_keptStatusRows = {};
        m_keptGridRows = {};
        TNodMajor::StateChanged(kind);
        break;
    default:
        TNodMajor::StateChanged(kind);
        break;
    }
}

// The attribute node reads the fold and the resources through this folder while it runs. Nothing here keeps
// the attribute node: it may go first, and the folder finds it again each time.
void TNodFolderRessource::Install(bool on)
{
    TNodAttribFolderSet* node = AttribNode(this);
    if (node == nullptr) return;
    if (!on) {
        if (node->ResourceView() != this) return;
        node->SetResourceView(nullptr);
        node->SetStatusSource({});
        return;
    }
    // The source reads whichever resource folder runs when the attribute node asks.
    node->SetStatusSource([](TAttribStatusMaps& maps) {
        const TNodFolderRessource* folder = ::ResourceFolder();
        if (folder == nullptr) return false;
        maps = folder->StatusMaps();
        return true;
    });
    node->SetResourceView(this);
}

void TNodFolderRessource::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == TRessFolderProp::ClearIOLib && node.GetBool()) {
        // The labels of every I/O below the folder go (each I/O's label is its String63 child).
        std::vector<TNod*> labels;
        for (TNod* n = NextInTree(this, this, false); n != nullptr; n = NextInTree(n, this, false)) {
            if (!n->IsOfClass(TNodPropIO::StaticClass())) continue;
            for (TNod* child = n->FirstChild(); child != nullptr; child = child->NextSibling())
                if (&child->Class() == &TNodVarStr63::StaticClass()) labels.push_back(child);
        }
        for (TNod* label : labels) (void)label->Parent()->DeleteChild(label);
        return;
    }
    TNodMajor::PropChanged(node);
}

// ---- registration ----------------------------------------------------------------------------------------

bool TNodFolderRessource::Register(TNod& node)
{
    const auto [entry, added] = m_registered.try_emplace(&node);
    if (!added) return true;
    if (RessIsSite(node)) ++m_siteCount;
    entry->second.at = static_cast<std::uint32_t>(m_list.size());
    entry->second.number = NameNumber(node.GetName());
    CountName(entry->second.number, 1);
    m_list.push_back(&node);
    m_foldDirty = true;
    ListingChanged();
    if (auto* ress = node.As<TNodRess>()) {
        // While places wait to be packed, the resources' list is made again from the list then.
        if (m_listHoles == 0) m_resources.push_back(ress);
        ++m_ressCount;
    }
    return true;
}

void TNodFolderRessource::Unregister(TNod& node)
{
    const auto found = m_registered.find(&node);
    if (found == m_registered.end()) return;
    m_list[found->second.at] = nullptr;
    ++m_listHoles;
    CountName(found->second.number, -1);
    m_registered.erase(found);
    m_foldDirty = true;
    ListingChanged();
    if (RessIsSite(node)) m_siteCount = std::max(0, m_siteCount - 1);
    if (node.As<TNodRess>() != nullptr) m_ressCount = std::max(0, m_ressCount - 1);
    m_nameCounter = 0;
}

bool TNodFolderRessource::IsRegistered(const TNod& node) const { return m_registered.contains(&node); }

void TNodFolderRessource::PackList() const
{
    if (m_listHoles == 0) return;
    m_listHoles = 0;
    std::erase(m_list, nullptr);
    m_resources.clear();
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        TNod* node = m_list[i];
        m_registered[node].at = static_cast<std::uint32_t>(i);
        if (auto* ress = node->As<TNodRess>()) m_resources.push_back(ress);
    }
}

void TNodFolderRessource::NameChanged(const TNod& node)
{
    const auto found = m_registered.find(&node);
    if (found == m_registered.end()) return;
    const std::int32_t number = NameNumber(node.GetName());
    if (number == found->second.number) return;
    CountName(found->second.number, -1);
    CountName(number, 1);
    found->second.number = number;
    // A name given back is handed out again, as when its node leaves.
    m_nameCounter = 0;
}

std::int32_t TNodFolderRessource::NameNumber(std::string_view name)
{
    if (name.size() != 1 + kNameDigits || (name[0] != 'R' && name[0] != 'r')) return 0;
    std::int32_t number = 0;
    for (const char c : name.substr(1)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

void TNodFolderRessource::CountName(std::int32_t number, int delta)
{
    if (number <= 0) return;
    const auto at = static_cast<std::size_t>(number);
    if (m_nameUse.size() <= at) m_nameUse.resize(std::max<std::size_t>(at + 1, m_nameUse.size() * 2), 0);
    std::uint32_t& use = m_nameUse[at];
    use = delta > 0 ? use + 1 : (use > 0 ? use - 1 : 0);
}

// ---- names and creation ----------------------------------------------------------------------------------

std::string TNodFolderRessource::NextFreeName()
{
    // A name is taken when a registered node bears it: the count of each number says so without a walk.
    while (m_nameCounter < kNameCounterMax) {
        ++m_nameCounter;
        ++m_nameProbes;
        const auto at = static_cast<std::size_t>(m_nameCounter);
        if (at >= m_nameUse.size() || m_nameUse[at] == 0) return "R" + IntToStrZero(m_nameCounter, kNameDigits);
    }
    return {};
}

TNodRess* TNodFolderRessource::MakeResource(const TNodClass& cls, TNod& parent, std::string_view name, std::int32_t tag)
{
    if (name.empty() || !cls.InheritsFrom(TNodRess::StaticClass())) return nullptr;
    if (TNod* existing = parent.ChildByName(name)) {
        if (auto* ress = existing->As<TNodRess>()) return ress->IsOfClass(cls) ? ress : nullptr;
        // A node of another kind under the name gives way to the resource.
        (void)parent.DeleteChild(existing);
    }
    TNod* made = tag != 0 ? parent.CreateChildTagged(cls, name, tag) : parent.CreateChild(cls, name, true);
    return made != nullptr ? made->As<TNodRess>() : nullptr;
}

TNodRess* TNodFolderRessource::CreateResourceAutoName(const TNodClass& cls, TNod* parent)
{
    return MakeResource(cls, parent != nullptr ? *parent : *this, NextFreeName(), 0);
}

TNodRess* TNodFolderRessource::CreateResourceNamed(const TNodClass& cls, TNod* parent, std::string_view name)
{
    return MakeResource(cls, parent != nullptr ? *parent : *this, NodText::Cut(name, kNodNameMax), 0);
}

TNod* TNodFolderRessource::CreateFolder(TNod* parent)
{
    const std::string name = NextFreeName();
    if (name.empty()) return nullptr;
    return (parent != nullptr ? *parent : *this).CreateChild(TNodRessFolder::StaticClass(), name, true);
}

TNod* TNodFolderRessource::CreateByCode(std::int32_t code, TNod* parent)
{
    const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
    if (registry == nullptr || code <= 0) return nullptr;
    const TNodClass& cls = registry->NodClassFromCode(code);
    if (cls.Code() != code) return nullptr;
    if (cls.InheritsFrom(TNodRessFolder::StaticClass())) return CreateFolder(parent);
    if (cls.InheritsFrom(TNodRess::StaticClass()) && !ClassIsFixed(cls)) return CreateResourceAutoName(cls, parent);
    return nullptr;
}

TNodRess* TNodFolderRessource::CreateResource(
    const TNodClass& cls, TNod* parent, std::int32_t number, std::string_view name)
{
    const std::string chosen = name.empty() ? "RO" + IntToStrZero(number, kNumberedDigits) : std::string(name);
    return MakeResource(cls, parent != nullptr ? *parent : *this, NodText::Cut(chosen, kNodNameMax), number);
}

// ---- lookups ---------------------------------------------------------------------------------------------

TNodRess* TNodFolderRessource::FindResourceByNumber(std::int32_t number) const
{
    if (number < 0) return nullptr;
    PackList();
    for (TNodRess* ress : m_resources)
        if (ress->QNVarNumber() == number) return ress;
    return nullptr;
}

TNodRess* TNodFolderRessource::FindResourceByTitle(std::string_view title) const
{
    PackList();
    for (TNodRess* ress : m_resources)
        if (StrSameText(ress->Title(), title)) return ress;
    return nullptr;
}

std::string TNodFolderRessource::GetSiteLabel(const TNod& node)
{
    for (const TNod* n = &node; n != nullptr; n = n->Parent())
        if (RessIsSite(*n)) return n->GetCaption();
    return {};
}

// ---- the status fold -------------------------------------------------------------------------------------

void TNodFolderRessource::FoldStatus()
{
    PackList();
    const TNodAttribFolderEquipment* folder = AttribEquipmentFolder(this);
    const int equipmentCount = folder != nullptr ? folder->Count() : 0;
    const TAttribSet* inService = folder != nullptr ? &folder->InService() : nullptr;
    const TAttribSet noneInService {};
    const TAttribSet& inServiceNow = inService != nullptr ? *inService : noneInService;
    if (!m_foldDirty && equipmentCount == m_foldEquipmentCount && AttribSetEqual(inServiceNow, m_foldInService)) return;
    m_foldDirty = false;
    m_foldEquipmentCount = equipmentCount;
    m_foldInService = inServiceNow;
    for (TAttribSet& set : m_maps.groups) AttribSetClear(set);
    for (TAttribSet& set : m_maps.equipment) AttribSetClear(set);
    for (TNodRess* ress : m_resources) {
        const std::size_t status
            = std::min<std::size_t>(static_cast<std::size_t>(ress->Status()), kAttribStatusCount - 1);
        if (ress->WGroup()) {
            if (const auto* group = static_cast<TNodPropAttribSet*>(
                    ress->ChildByIdOfClass(TRessProp::Group, TNodPropAttribSet::StaticClass())))
                AttribSetOr(m_maps.groups[status], group->Set());
        }
        const int equipment = ress->Equipment();
        bool equipmentOn = true;
        if (equipment >= 0 && equipment < equipmentCount) {
            if (ress->WEquipment()) (void)AttribSetPut(m_maps.equipment[status], equipment, true);
            equipmentOn = inService != nullptr && AttribSetHas(*inService, equipment);
        }
        ress->SetEquipmentInService(equipmentOn);
    }
}

// ---- the catalogue ---------------------------------------------------------------------------------------

const std::vector<TRessCatalogEntry>& TNodFolderRessource::Catalogue()
{
    if (m_catalogueBuilt) return m_catalogue;
    m_catalogueBuilt = true;
    const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
    if (registry == nullptr) return m_catalogue;
    for (std::int32_t code = 1; code <= kClassCodeMax && m_catalogue.size() < kCatalogueMax; ++code) {
        const TNodClass& cls = registry->NodClassFromCode(code);
        if (cls.Code() != code || !cls.InheritsFrom(TNodRess::StaticClass()) || ClassIsFixed(cls)) continue;
        // The class fills its own entry: a bare instance, never created in a tree.
        std::unique_ptr<TNod> sample = cls.Make();
        auto* ress = sample != nullptr ? sample->As<TNodRess>() : nullptr;
        if (ress == nullptr) continue;
        TRessCatalogEntry entry;
        ress->FillCatalogEntry(entry);
        // A class that is another kind under a second code (kept so that saved trees load) fills that kind's
        // entry: the kind is offered once.
        const auto sameKind = [&](const TRessCatalogEntry& e) { return e.code == entry.code; };
        if (std::any_of(m_catalogue.begin(), m_catalogue.end(), sameKind)) continue;
        m_catalogue.push_back(entry);
    }
    std::stable_sort(
        m_catalogue.begin(), m_catalogue.end(), [](const TRessCatalogEntry& a, const TRessCatalogEntry& b) {
            // StrCompareText answers 0 for equal texts, 1 when the first is greater and 2 when it is smaller.
            const int family = StrCompareText(IntlText(a.family), IntlText(b.family));
            if (family != 0) return family == 2;
            return StrCompareText(IntlText(a.caption), IntlText(b.caption)) == 2;
        });
    return m_catalogue;
}

// ---- TSetResourceView ------------------------------------------------------------------------------------

bool TNodFolderRessource::Enabled(TNod& resource) const
{
    auto* ress = resource.As<TNodRess>();
    return ress != nullptr && ress->Enabled();
}

const TAttribSet* TNodFolderRessource::Groups(TNod& resource) const
{
    const auto* group = static_cast<TNodPropAttribSet*>(
        resource.ChildByIdOfClass(TRessProp::Group, TNodPropAttribSet::StaticClass()));
    return group != nullptr ? &group->Set() : nullptr;
}

int TNodFolderRessource::ClassOf(TNod& resource) const
{
    auto* ress = resource.As<TNodRess>();
    return ress != nullptr ? ress->ClassNumber() : -1;
}

int TNodFolderRessource::EquipmentOf(TNod& resource) const
{
    auto* ress = resource.As<TNodRess>();
    return ress != nullptr ? ress->Equipment() : -1;
}

TNod* TNodFolderRessource::GroupProperty(TNod& resource) const
{
    return resource.IsOfClass(TNodRess::StaticClass()) ? resource.ChildById(TRessProp::Group) : nullptr;
}

TNod* TNodFolderRessource::ClassProperty(TNod& resource) const
{
    return resource.IsOfClass(TNodRess::StaticClass()) ? resource.ChildById(TRessProp::Class) : nullptr;
}

bool TNodFolderRessource::ZoneAlarm(TNod& subscriber, bool& inAlarm, bool& newAlarm) const
{
    if (subscriber.ID() != TRessProp::Zone || subscriber.Parent() == nullptr) return false;
    auto* ress = subscriber.Parent()->As<TNodRess>();
    if (ress == nullptr || !ress->WZone() || ress->ChildById(TRessProp::Zone) != &subscriber) return false;
    inAlarm = ress->IsZoneAlarm();
    newAlarm = ress->TakeAppearedPulse();
    return true;
}

// ---- the user folder of resources ------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRessFolder, TNodVarStr63, ClassInfo(7, 651, kFolderIcon, TRessText::FolderCaption))

void TNodRessFolder::SetName(std::string_view name)
{
    TNodVarStr63::SetName(name);
    if (TNodFolderRessource* folder = ResourceFolder()) folder->NameChanged(*this);
}

void TNodRessFolder::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Start) {
        TNodVarStr63::StateChanged(kind);
        if (TNodFolderRessource* folder = ResourceFolder()) (void)folder->Register(*this);
        return;
    }
    if (kind == TNodCommand::Stop)
        if (TNodFolderRessource* folder = ResourceFolder()) folder->Unregister(*this);
    TNodVarStr63::StateChanged(kind);
}

std::string TNodRessFolder::GetCaption() const
{
    QodValue value;
    if (!const_cast<TNodRessFolder*>(this)->GetValue(value)) return {};
    return QodValueToText(value);
}

void RegisterRessFolderClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessFolder::StaticClass());
    RegisterRessDiagramClasses(registry);
}
