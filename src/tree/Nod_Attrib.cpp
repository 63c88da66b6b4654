/*
 * Keeps folders of numbered attributes whose value is the number they hold: SetValue clamps that
 * count, and Fit adds or deletes children at the end until they match it. A new attribute takes
 * its 0-based id from the folder's value, which Fit sets for it during creation. The attribute
 * node registers in the tree's context, caches its folders, and on each tick turns the source's id
 * sets into one status per group and equipment. In-service flags go the other way, from attribute
 * to a bitmap in its folder. Class colours live in the class folder, and class attributes read and
 * write them by property ID.
 */
#include "tree/Nod_Attrib.h"

#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <cstdio>

DORVAN_NOD_CLASS_DEF(TNodAttribFolder, TNodPropSet, ClassInfo(4, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodAttribFolderGrpEquip, TNodAttribFolder, ClassInfo(4, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(
    TNodAttribFolderGroup, TNodAttribFolderGrpEquip, ClassInfo(4, 0, TAttribImage::Group, TAttribText::Groups))
DORVAN_NOD_CLASS_DEF(TNodAttribFolderEquipment, TNodAttribFolderGrpEquip,
    ClassInfo(4, 0, TAttribImage::Equipment, TAttribText::Equipment))
DORVAN_NOD_CLASS_DEF(
    TNodAttribFolderClass, TNodAttribFolder, ClassInfo(4, 0, TAttribImage::Class, TAttribText::Classes))

namespace {

constexpr std::uint8_t kAttribFlags = 0xB7;
// Equal to kAttribFlags with bit 0x20 cleared; kPublishedFlags below is this value with bit 0x40
// added.
constexpr std::uint8_t kStatusFlags = 0x97;
constexpr std::uint8_t kPublishedFlags = 0xD7;
constexpr std::uint8_t kZoneFlags = 0x97;
// A thousand attributes give the ids 0 to 999, the largest range that the three digits of IdText3
// can tell apart.
constexpr std::int32_t kMaxCount = 1000;
constexpr std::int32_t kColorMax = 0xFFFFFF;

// Default colours of the class events: the colour palette of the pages.
constexpr std::int32_t kDefaultOneShot = 0xFFFF00;
constexpr std::int32_t kDefaultBegin = 0xFF8080;
constexpr std::int32_t kDefaultEnd = 0x80FF80;

TAttribPageWriter* PagesOf(const TNod& node)
{
    const TTreeContext* context = node.TreeContext();
    return context != nullptr ? context->AttribPages() : nullptr;
}

// Pads with zeros, so 7 gives "007". The clamp keeps the number to three digits: an id above 999
// reads "999" and a negative one "000".
std::string IdText3(int id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", std::clamp(id, 0, 999));
    return text;
}

} // namespace

constinit const TNodPropDecl TNodAttrib::kProps[] = {
    NodProp(kPropTitle, "Title", TNodAttribTitle::StaticClass, kAttribFlags),
};
constinit const TNodPropDecl TNodAttribGrpEquip::kProps[] = {
    // The status and the activity follow the resources: nothing writes them from outside.
    NodProp(kPropLink, "Link", TNodLinkR::StaticClass, kAttribFlags),
    NodProp(kPropStatusID, "StatusID", TNodPropVirtualSmall::StaticClass, kStatusFlags)
        .Get<&TNodAttribGrpEquip::StatusID>(),
    NodProp(kPropActivity, "Activity", TNodPropVirtualBoolean::StaticClass, kPublishedFlags)
        .Get<&TNodAttribGrpEquip::Active>(),
};
// The pulse is read straight from the member and has no setter, so it changes only through
// StartPulse and SetStatus, which announce it themselves.
constinit const TNodPropDecl TNodAttribGroup::kProps[] = {
    NodProp(kPropBdgPulse, "BdgPulse", TNodPropVirtualBoolean::StaticClass, kPublishedFlags)
        .Get<&TNodAttribGroup::m_pulse>(),
};
// The three colours share one getter and one setter, which tell them apart by the property ID they
// are given.
constinit const TNodPropDecl TNodAttribClass::kProps[] = {
    NodProp(kPropColorBegin, "ColorBegin", TNodPropVirtualString::StaticClass, kAttribFlags)
        .Get<&TNodAttribClass::ReadColor>()
        .Set<&TNodAttribClass::WriteColor>(),
    NodProp(kPropColorEnd, "ColorEnd", TNodPropVirtualString::StaticClass, kAttribFlags)
        .Get<&TNodAttribClass::ReadColor>()
        .Set<&TNodAttribClass::WriteColor>(),
    NodProp(kPropColorOneShot, "ColorOneShot", TNodPropVirtualString::StaticClass, kAttribFlags)
        .Get<&TNodAttribClass::ReadColor>()
        .Set<&TNodAttribClass::WriteColor>(),
};
constinit const TNodPropDecl TNodAttribFolderSet::kProps[] = {
    NodProp(kFolderGroup, "Group", TNodAttribFolderGroup::StaticClass, kAttribFlags),
    NodProp(kFolderClass, "Class", TNodAttribFolderClass::StaticClass, kAttribFlags),
    NodProp(kFolderEquipment, "Equipment", TNodAttribFolderEquipment::StaticClass, kAttribFlags),
    NodProp(kFolderZone, "Zone", TNodFolderAttribZone::StaticClass, kZoneFlags),
};

DORVAN_NOD_CLASS_DEF(TNodAttrib, TNodPropBoolean, ClassInfo(1, 0, kDefaultIcon, 0))
// Saved and loaded as the 31-character text property it stands for.
DORVAN_NOD_CLASS_DEF(TNodAttribTitle, TNodPropStr31, TNodPropStr31::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodAttribGrpEquip, TNodAttrib, ClassInfo(1, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodAttribGroup, TNodAttribGrpEquip, ClassInfo(1, 0, TAttribImage::Group, TAttribText::Group))
DORVAN_NOD_CLASS_DEF(
    TNodAttribEquipment, TNodAttribGrpEquip, ClassInfo(1, 0, TAttribImage::Equipment, TAttribText::Equipment))
DORVAN_NOD_CLASS_DEF(TNodAttribClass, TNodAttrib, ClassInfo(1, 0, TAttribImage::Class, TAttribText::Class))
DORVAN_NOD_CLASS_DEF(
    TNodAttribFolderSet, TNodFolder, ClassInfo(0, 0, TAttribImage::Attributes, TAttribText::Attributes))

// ---- global references --------------------------------------------------------------------------------

TNodAttribFolderSet* AttribNode(const TNod* from)
{
    const TTreeContext* context = from != nullptr ? from->TreeContext() : nullptr;
    return context != nullptr ? context->AttribNode() : nullptr;
}

// Passes nil through when there is no node, context or folder, so the result can go straight into
// the functions below that accept a nil folder.
TNodAttribFolderGroup* AttribGroupFolder(const TNod* from)
{
    TNodAttribFolderSet* node = AttribNode(from);
    return node != nullptr ? node->GroupFolder() : nullptr;
}

TNodAttribFolderClass* AttribClassFolder(const TNod* from)
{
    TNodAttribFolderSet* node = AttribNode(from);
    return node != nullptr ? node->ClassFolder() : nullptr;
}

TNodAttribFolderEquipment* AttribEquipmentFolder(const TNod* from)
{
    TNodAttribFolderSet* node = AttribNode(from);
    return node != nullptr ? node->EquipmentFolder() : nullptr;
}

TNodAttrib* AttribById(const TNodAttribFolder* folder, int id)
{
    return folder != nullptr ? folder->AttribById(id) : nullptr;
}

// An attribute with an empty title still gets a readable text, because its name, such as "E012",
// takes the caption's place.
std::string AttribCaption(const TNodAttribFolder* folder, int id)
{
    const TNodAttrib* attrib = AttribById(folder, id);
    if (attrib == nullptr) return {};
    std::string caption = attrib->GetCaption();
    return caption.empty() ? attrib->GetName() : caption;
}

std::int32_t AttribClassColor(const TNodAttribFolderClass* folder, int classId, TEventColorKind kind)
{
    return folder != nullptr ? folder->Color(classId, kind) : kNoColor;
}

// The uptime is read once, so all groups of one badge get the same end time. Ids in the set that
// the folder does not define come back nil from AttribById and are passed over.
void AttribGroupsPulse(TNodAttribFolderGroup* folder, const TAttribSet& set)
{
    if (folder == nullptr) return;
    const std::int32_t uptime = Uptime();
    for (int id = 0; id < std::min(folder->Max(), kAttribIdCount); ++id) {
        if (!AttribSetHas(set, id)) continue;
        if (auto* group = dynamic_cast<TNodAttribGroup*>(folder->AttribById(id))) group->StartPulse(uptime);
    }
}

// Every negative value reads as no colour. Otherwise the low 24 bits are written with leading
// zeros: 255 gives "#0000FF".
std::string AttribColorText(std::int32_t color)
{
    if (color < 0) return "---";
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color & kColorMax));
    return text;
}

// The empty test must stay first, since front() needs at least one character. "#FF8080" loses its
// "#" and gives 0xFF8080; characters after the sixth digit are ignored. The caller passes the
// present colour so that an empty field or "." leaves it as it is.
std::int32_t AttribColorFromText(std::string_view text, std::int32_t present)
{
    if (text.empty() || text == ".") return present;
    if (text == "---") return kNoColor;
    if (text.front() == '#') text.remove_prefix(1);
    return static_cast<std::int32_t>(HexToInt(text.substr(0, 6)));
}

// ---- folders ------------------------------------------------------------------------------------------

const TNodClass& TNodAttribFolder::AttribClass() const { return TNodAttrib::StaticClass(); }
const TNodClass& TNodAttribFolderGroup::AttribClass() const { return TNodAttribGroup::StaticClass(); }
const TNodClass& TNodAttribFolderEquipment::AttribClass() const { return TNodAttribEquipment::StaticClass(); }
const TNodClass& TNodAttribFolderClass::AttribClass() const { return TNodAttribClass::StaticClass(); }

// Ids count from 0 and property IDs from 1, so id 3 is looked up as child 4. The bound is Count(),
// so a child left beyond the count, as when a deletion was refused, is not handed out.
TNodAttrib* TNodAttribFolder::AttribById(int id) const
{
    if (id < 0 || id >= Count()) return nullptr;
    TNod* child = const_cast<TNodAttribFolder*>(this)->ChildByIdOfClass(id + 1, AttribClass());
    return child != nullptr ? child->As<TNodAttrib>() : nullptr;
}

// The maximum has to be set before any count, because SetValue clamps to it. Derived folders
// therefore call this first and only then SetCount.
void TNodAttribFolder::StateChanged(TNodCommand kind)
{
    TNodPropSet::StateChanged(kind);
    if (kind == TNodCommand::Create) SetMax(kMaxCount);
}

std::string TNodAttribFolder::GetCaption() const { return ClassCaption(Class()); }

// Takes the 1-based property ID: 4 in the class folder gives "C003". IDs outside 1 to 1000 have no
// name.
std::string TNodAttribFolder::GetPropName(std::int32_t id) const
{
    if (id < 1 || id > kMaxCount) return {};
    return NodText::Cut(std::string(1, Letter()) + IdText3(id - 1), kNodNameMax);
}

bool TNodAttribFolder::SetValue(const QodValue& value)
{
    // The lower bound is itself limited by Max(), since std::clamp is undefined when its bounds
    // are crossed. With a maximum of 1000, the group folder turns 5 into 20 and 2000 into 1000.
    const std::int32_t count = std::clamp(QodGetLong(value), std::min(MinCount(), Max()), Max());
    if (count != m_value) {
        m_value = count;
        Fit();
        Changed();
    } else {
        // An unchanged count still goes through Fit, so missing or surplus children are put right,
        // but no change is announced.
        Fit();
    }
    return true;
}

// Goes through SetValue so that a count set by code gets the same clamping, fitting and
// notification as one written as a property.
void TNodAttribFolder::SetCount(int count)
{
    QodValue value;
    QodSetLong(value, count);
    (void)SetValue(value);
}

// Works only at the end of the list, so the remaining attributes keep their ids and names. It
// relies on the present children having the IDs 1 to m without gaps, as it leaves them itself.
void TNodAttribFolder::Fit()
{
    // Taken once, before the loop below alters m_value, which is what Count() returns in all but
    // the class folder.
    const int n = Count();
    m_defined = AttribSetFirst(n);
    const TNodClass& cls = AttribClass();
    int m = CountChildrenOfClass(cls);
    while (m > n) {
        // A refused deletion ends the loop, which would otherwise never finish; the folder then
        // keeps more children than its count.
        if (!DeleteChild(LastChildOfClass(cls))) break;
        --m;
    }
    if (m >= n) return;
    // Each new attribute reads its id from the count while it is created.
    const std::int32_t saved = m_value;
    for (int id = m + 1; id <= n; ++id) {
        // With two children and a count of four, IDs 3 and 4 are added while the value reads 2 and
        // 3, and these become the ids that TNodAttrib::StateChanged stores.
        m_value = id - 1;
        (void)AddProp(id, cls, kAttribFlags, 0);
    }
    // Without this the folder would be left with a value one below the last ID it created.
    m_value = saved;
}

void TNodAttribFolder::WriteHTMLPage(THTMLPage& html)
{
    if (TAttribPageWriter* pages = PagesOf(*this)) pages->WriteFolderPage(html, *this);
}

void TNodAttribFolderGroup::StateChanged(TNodCommand kind)
{
    TNodAttribFolderGrpEquip::StateChanged(kind);
    if (kind == TNodCommand::Create) SetCount(MinCount());
}

void TNodAttribFolderEquipment::StateChanged(TNodCommand kind)
{
    TNodAttribFolderGrpEquip::StateChanged(kind);
    if (kind == TNodCommand::Create) SetCount(0);
}

// The maximum is lowered to ten before SetCount, so the clamp in SetValue cannot let more through.
// Start sets the count again, which brings back ten classes if the value or the children changed
// after creation.
void TNodAttribFolderClass::StateChanged(TNodCommand kind)
{
    TNodAttribFolder::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        SetMax(kClassCount);
        for (auto& colors : m_colors) {
            // The event kind indexes the row directly and uses slots 1 to 3; slots 0 and 4 stay
            // without colour.
            colors.fill(kNoColor);
            colors[static_cast<int>(TEventColorKind::OneShot)] = kDefaultOneShot;
            colors[static_cast<int>(TEventColorKind::Begin)] = kDefaultBegin;
            colors[static_cast<int>(TEventColorKind::End)] = kDefaultEnd;
        }
    }
    if (kind == TNodCommand::Create || kind == TNodCommand::Start) SetCount(kClassCount);
}

// An id out of range falls on the nearest class: -1 reads class 0 and 12 reads class 9. The kind
// is not clamped and must be a valid index into the five slots.
std::int32_t TNodAttribFolderClass::Color(int classId, TEventColorKind kind) const
{
    const int c = std::clamp(classId, 0, kClassCount - 1);
    return m_colors[static_cast<std::size_t>(c)][static_cast<std::size_t>(kind)];
}

// The comparison comes after the clamp, so writing -7 over "no colour" counts as unchanged.
// Callers use the result to decide whether to announce the property.
bool TNodAttribFolderClass::SetColor(int classId, TEventColorKind kind, std::int32_t color)
{
    const int c = std::clamp(classId, 0, kClassCount - 1);
    std::int32_t& field = m_colors[static_cast<std::size_t>(c)][static_cast<std::size_t>(kind)];
    color = std::clamp(color, kNoColor, kColorMax);
    if (field == color) return false;
    field = color;
    return true;
}

// ---- attributes ---------------------------------------------------------------------------------------

TNodAttribFolder* TNodAttrib::Folder() const
{
    return Parent() != nullptr ? Parent()->As<TNodAttribFolder>() : nullptr;
}

// Only the answer is translated; the stored text stays as it was written. If attribute 3 holds its
// default title in one language, the read finds the match and builds the title again in the
// current language. Any other text goes out through the base class.
bool TNodAttribTitle::GetValue(QodValue& value)
{
    TNod* parent = Parent();
    const TNodAttrib* attrib = parent != nullptr ? parent->As<TNodAttrib>() : nullptr;
    if (attrib == nullptr || !attrib->IsDefaultTitle(m_value)) return TNodPropStr31::GetValue(value);
    QodSetString(value, attrib->DefaultTitle(IntlLanguage()));
    return true;
}

// The number is the 0-based id, so the group with property ID 4 and name "G003" is titled with the
// word for group and 3.
std::string TNodAttrib::DefaultTitle(int language) const
{
    const std::int32_t word = DefaultTitleWord();
    return word != 0 ? IntlTextIn(word, language) + " " + std::to_string(m_attribId) : std::string();
}

bool TNodAttrib::IsDefaultTitle(std::string_view text) const
{
    // Without this test an empty text would match, because an attribute without a title word has
    // an empty default title.
    if (DefaultTitleWord() == 0) return false;
    // The text must carry this attribute's own number: "Group 4" on attribute 3 is a title someone
    // gave, not a default.
    for (int language = 0; language < kLanguageCount; ++language)
        if (IntlLanguageHasTexts(language) && text == DefaultTitle(language)) return true;
    return false;
}

std::string TNodAttrib::Title() const
{
    TNod* title = const_cast<TNodAttrib*>(this)->ChildById(kPropTitle);
    return title != nullptr ? title->GetValueText() : std::string();
}

// The id is fixed at creation, from the value Fit has set for this child. It must come from
// CountValue and not Count, which in the class folder is always 10 and would give every class the
// same id. Without a folder the id is 0.
void TNodAttrib::StateChanged(TNodCommand kind)
{
    TNodPropBoolean::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    const TNodAttribFolder* folder = Folder();
    m_attribId = static_cast<std::int16_t>(folder != nullptr ? folder->CountValue() : 0);
}

std::string TNodAttrib::GetCaption() const { return NodText::Cut(Title(), kNodCaptionMax); }

// Joins the attribute's caption and the property's name with a dot; for an unknown ID the text
// ends with the dot.
std::string TNodAttrib::GetPropCaption(std::int32_t id) const
{
    const TNod* prop = const_cast<TNodAttrib*>(this)->ChildById(id);
    return GetCaption() + "." + (prop != nullptr ? prop->GetName() : std::string());
}

void TNodAttrib::WriteHTMLPage(THTMLPage& html)
{
    if (TAttribPageWriter* pages = PagesOf(*this)) pages->WriteAttribPage(html, *this);
}

// The base runs first because it sets m_attribId, which the in-service bitmap is indexed by. New
// attributes are in service.
void TNodAttribGrpEquip::StateChanged(TNodCommand kind)
{
    TNodAttrib::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_value = true;
        break;
    case TNodCommand::Start:
        SetAttrib(Attrib() | kAttrEnabled);
        CopyInService();
        break;
    case TNodCommand::Stop:
        // Only the folder's bit is cleared. The attribute's own value stays, so the next Start
        // puts the same state back into the bitmap.
        if (Parent() != nullptr)
            if (auto* folder = Parent()->As<TNodAttribFolderGrpEquip>()) folder->PutInService(m_attribId, false);
        break;
    default:
        break;
    }
}

// Keeps the folder's InService set equal to this attribute's value, so the whole set can be read
// without visiting each attribute.
void TNodAttribGrpEquip::CopyInService()
{
    if (Parent() == nullptr) return;
    if (auto* folder = Parent()->As<TNodAttribFolderGrpEquip>()) folder->PutInService(m_attribId, m_value);
}

void TNodAttribGrpEquip::PropChanged(TNod& node)
{
    TNodAttrib::PropChanged(node);
    // Only a change of the attribute's own Boolean concerns the bitmap; a notification for another
    // node leaves it alone.
    if (&node == this) CopyInService();
}

const std::array<int, 6>& TNodAttribGrpEquip::StatusTexts() const
{
    static constexpr std::array<int, 6> kTexts { TAttribText::GroupStatus0, TAttribText::GroupStatus1,
        TAttribText::GroupStatus2, TAttribText::GroupStatus3, TAttribText::GroupStatus4, TAttribText::GroupStatus5 };
    return kTexts;
}

// The table is chosen by the virtual StatusTexts, so equipment shows its own wording. The limit
// keeps the index within the six texts.
std::int32_t TNodAttribGrpEquip::GetCaptionId() const
{
    return StatusTexts()[std::min<std::size_t>(m_status, kAttribStatusCount - 1)];
}

void TNodAttribGrpEquip::SetStatus(TAttribStatus status)
{
    const auto value = static_cast<std::uint8_t>(status);
    if (value == m_status) return;
    // Must be read before m_status is overwritten, as the activity is derived from it.
    const bool wasActive = m_status == static_cast<std::uint8_t>(TAttribStatus::Enabled);
    m_status = value;
    ChangedById(kPropStatusID);
    // The activity is announced only when the status enters or leaves Enabled: Enabled to Faulty
    // announces both properties, Standby to Faulty the status alone.
    if (wasActive != (status == TAttribStatus::Enabled)) ChangedById(kPropActivity);
}

// The order matters: the base sets the id, the id decides whether this is a class group, and
// DefaultTitleWord depends on that flag. A class group gets no title, because its caption comes
// from its class.
void TNodAttribGroup::StateChanged(TNodCommand kind)
{
    TNodAttribGrpEquip::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    m_classGroup = m_attribId >= kClassGroupFirst && m_attribId <= kClassGroupLast;
    if (!m_classGroup) (void)SetPropText(kPropTitle, DefaultTitle(IntlLanguage()));
}

// The group at kClassGroupFirst + 3 reads "C3:" followed by the caption of class 3, so renaming
// the class renames its group. Without the class folder or that class it is just "C3".
std::string TNodAttribGroup::GetCaption() const
{
    if (!m_classGroup) return TNodAttrib::GetCaption();
    const int classId = m_attribId - kClassGroupFirst;
    std::string caption = "C" + std::to_string(classId);
    if (const TNodAttrib* cls = AttribById(AttribClassFolder(this), classId)) caption += ":" + cls->GetCaption();
    return NodText::Cut(caption, kNodCaptionMax);
}

// A second badge during a pulse moves the end later without a new announcement. Started at uptime
// 100, the pulse ends at 104.
void TNodAttribGroup::StartPulse(std::int32_t uptime)
{
    m_pulseEnd = uptime + kPulseSeconds;
    if (!m_pulse) {
        m_pulse = true;
        ChangedById(kPropBdgPulse);
    }
}

// The base returns early on an unchanged status, but the pulse is still checked here.
// RefreshStatus relies on this to end a pulse by setting the status a group already has.
void TNodAttribGroup::SetStatus(TAttribStatus status)
{
    TNodAttribGrpEquip::SetStatus(status);
    if (!m_pulse) return;
    const bool on = Uptime() < m_pulseEnd;
    if (on != m_pulse) {
        m_pulse = on;
        ChangedById(kPropBdgPulse);
    }
}

void TNodAttribEquipment::StateChanged(TNodCommand kind)
{
    TNodAttribGrpEquip::StateChanged(kind);
    if (kind == TNodCommand::Create) (void)SetPropText(kPropTitle, DefaultTitle(IntlLanguage()));
}

void TNodAttribClass::StateChanged(TNodCommand kind)
{
    TNodAttrib::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The id is limited before the title is written, since the title contains it, and the same
        // id later selects the row of colours in the folder.
        m_attribId = static_cast<std::int16_t>(std::clamp<int>(m_attribId, 0, TNodAttribFolderClass::kClassCount - 1));
        (void)SetPropText(kPropTitle, DefaultTitle(IntlLanguage()));
        break;
    case TNodCommand::Start:
        // A class's own Boolean is neither published nor saved.
        SetAttrib(Attrib() & static_cast<std::uint8_t>(~(kAttrReadable | kAttrWritable)));
        break;
    default:
        break;
    }
}

namespace {

// The mapping has to be spelled out because the numbers differ: property IDs 2, 3 and 4 stand for
// the kinds 2, 3 and 1. For another ID it answers false and leaves the kind as it was.
bool ColorKindOf(std::int32_t id, TEventColorKind& kind)
{
    switch (id) {
    case TNodAttribClass::kPropColorBegin:
        kind = TEventColorKind::Begin;
        return true;
    case TNodAttribClass::kPropColorEnd:
        kind = TEventColorKind::End;
        return true;
    case TNodAttribClass::kPropColorOneShot:
        kind = TEventColorKind::OneShot;
        return true;
    default:
        return false;
    }
}

} // namespace

// The colour is kept by the folder, not here, so the read fails when the parent is not a class
// folder or the ID is not one of the three colours.
bool TNodAttribClass::ReadColor(std::int32_t id, QodValue& value)
{
    TEventColorKind kind {};
    auto* folder = Parent() != nullptr ? Parent()->As<TNodAttribFolderClass>() : nullptr;
    if (!ColorKindOf(id, kind) || folder == nullptr) return false;
    QodSetString(value, AttribColorText(folder->Color(m_attribId, kind)));
    return true;
}

bool TNodAttribClass::WriteColor(std::int32_t id, const QodValue& value)
{
    TEventColorKind kind {};
    auto* folder = Parent() != nullptr ? Parent()->As<TNodAttribFolderClass>() : nullptr;
    if (!ColorKindOf(id, kind) || folder == nullptr) return false;
    // The present colour is fetched first so that a text meaning "keep" can return it; SetColor
    // then finds no difference.
    const std::int32_t present = folder->Color(m_attribId, kind);
    const bool isText = value.type == TQodType::String;
    const std::int32_t color = isText ? AttribColorFromText(QodValueToText(value), present) : QodGetLong(value);
    // SetColor also limits numbers, so -5 is stored as no colour. An unchanged colour is accepted
    // with true but not announced.
    if (folder->SetColor(m_attribId, kind, color)) ChangedById(id);
    return true;
}

// ---- the attribute node -------------------------------------------------------------------------------

TNodAttribFolderSet::~TNodAttribFolderSet() { Register(false); }

// Removal happens only if the context still names this node, so one being destroyed cannot erase
// another's registration. That also makes it harmless for both Destroy and the destructor to call
// it.
void TNodAttribFolderSet::Register(bool on)
{
    TTreeContext* context = TreeContext();
    if (context == nullptr) return;
    if (on)
        context->SetAttribNode(this);
    else if (context->AttribNode() == this)
        context->SetAttribNode(nullptr);
}

void TNodAttribFolderSet::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // The children are looked up once and kept as typed pointers; one that is absent or of
        // another class stays nil, and the users of these pointers test for that.
        TNod* group = ChildById(kFolderGroup);
        TNod* cls = ChildById(kFolderClass);
        TNod* equipment = ChildById(kFolderEquipment);
        m_zone = ChildById(kFolderZone);
        m_group = group != nullptr ? group->As<TNodAttribFolderGroup>() : nullptr;
        m_class = cls != nullptr ? cls->As<TNodAttribFolderClass>() : nullptr;
        m_equipment = equipment != nullptr ? equipment->As<TNodAttribFolderEquipment>() : nullptr;
        Register(true);
        break;
    }
    case TNodCommand::Start:
        // The tree may have moved to the program's context since it was made.
        Register(true);
        if (TAttribPageWriter* pages = PagesOf(*this)) pages->AttribNodeStarted(*this);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // Each tick asks for the next one, one refresh period later.
        TickIn(kRefreshMs);
        RefreshStatus();
        break;
    case TNodCommand::Stop:
        TickEnable(false);
        break;
    case TNodCommand::Destroy:
        Register(false);
        break;
    default:
        break;
    }
}

// The cached pointers do not own the folders, so they are cleared when a folder leaves. Otherwise
// the next refresh or a global accessor would use a node that is gone.
void TNodAttribFolderSet::ChildRemoved(TNod& child)
{
    TNodFolder::ChildRemoved(child);
    if (&child == m_group) m_group = nullptr;
    if (&child == m_class) m_class = nullptr;
    if (&child == m_equipment) m_equipment = nullptr;
    if (&child == m_zone) m_zone = nullptr;
}

void TNodAttribFolderSet::RefreshStatus()
{
    // The zones read the resources through the resource view: none without it.
    if (m_resourceView != nullptr) ZoneFolderRefresh(m_zone != nullptr ? m_zone->As<TNodFolderAttribZone>() : nullptr);
    TAttribStatusMaps maps;
    // Covers both a source that was never installed and one that answers false.
    if (!m_statusSource || !m_statusSource(maps)) {
        // Without resources no status changes, but a badge's pulse still ends on time.
        if (m_group == nullptr) return;
        // Setting the status a group already has changes no status, but lets
        // TNodAttribGroup::SetStatus compare the uptime with the end of the pulse.
        for (int p = 0; p < m_group->Count(); ++p)
            if (auto* group = dynamic_cast<TNodAttribGroup*>(m_group->AttribById(p));
                group != nullptr && group->Pulse())
                group->SetStatus(group->Status());
        return;
    }
    const auto refresh = [](TNodAttribFolderGrpEquip* folder, const std::array<TAttribSet, kAttribStatusCount>& by) {
        if (folder == nullptr) return;
        for (int p = 0; p < folder->Count(); ++p) {
            auto* attrib = dynamic_cast<TNodAttribGrpEquip*>(folder->AttribById(p));
            if (attrib == nullptr) continue;
            // The first match wins. Out of service comes before everything; then the sets are
            // tried in the order 1, 2, 3, 5, so an id carried both by an enabled and by a faulty
            // resource reads Enabled. An id in none of these sets is Standby. Sets 0 and 4 are not
            // consulted, since Disabled comes from the attribute's own flag.
            TAttribStatus status = TAttribStatus::Standby;
            if (!attrib->InServiceValue())
                status = TAttribStatus::Disabled;
            else if (AttribSetHas(by[1], p))
                status = TAttribStatus::Enabled;
            else if (AttribSetHas(by[2], p))
                status = TAttribStatus::Acknowledged;
            else if (AttribSetHas(by[3], p))
                status = TAttribStatus::NotAcknowledged;
            else if (AttribSetHas(by[5], p))
                status = TAttribStatus::Faulty;
            // Called even when nothing changed: SetStatus filters repeats itself, and for a group
            // this call also ends an expired pulse.
            attrib->SetStatus(status);
        }
    };
    refresh(m_group, maps.groups);
    refresh(m_equipment, maps.equipment);
}

// The node has no page of its own and shows the group folder's; nothing is written without a
// writer or that folder.
void TNodAttribFolderSet::WriteHTMLPage(THTMLPage& html)
{
    TAttribPageWriter* pages = PagesOf(*this);
    if (pages != nullptr && m_group != nullptr) pages->WriteFolderPage(html, *m_group);
}

TNod* TNodAttribFolderSet::MenuMainPage() { return m_group; }

std::string TNodAttribFolderSet::WriteHTMLMenu(THTMLPage& html)
{
    TAttribPageWriter* pages = PagesOf(*this);
    return pages != nullptr ? pages->WriteAttribMenu(html, *this) : std::string();
}

void RegisterAttribClasses(TNodClassRegistry& registry)
{
    RegisterAttribSetClasses(registry);
    registry.Register(TNodSet::StaticClass());
    RegisterZoneClasses(registry);
}
