#pragma once

// Attribute folders and definitions. The attributes that tag resources, users and journal events are
// defined once, in three numbered folders under the attribute node (":System.Attribute"): groups, event
// classes (with the colours of their journal events) and equipment; a fourth child holds the zones.
// Each folder is a Long property whose value is the number of attributes it holds: changing it creates
// or frees the last attributes, so attribute k (0-based) is always the property with ID k+1, named by a
// letter and three digits (G000, C003, E012).
//
// The attribute node refreshes every second the status of each group and each equipment from the
// resources that carry them (through a status source the resource folder installs; without one nothing
// is refreshed). A badge makes the groups of its holder pulse for four seconds.
//
// Ownership: the attribute node owns its folders and they own their attributes, like any children. The
// tree's context (TTreeContext::AttribNode) names the attribute node while it exists; everything else
// reaches the folders through it and tests them for nil. Pages are written by the writer the web layer
// installs in the tree's context (TAttribPageWriter); without one they write nothing.

#include "tree/Nod.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Property.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TNodAttrib;
class TNodAttribFolder;
class TNodAttribFolderSet;
class TNodSet;
class TNodFolderSet;
class TSetResourceView;
class TNodAttribZone;
class TNodFolderAttribZone;

// Store texts of the attribute and set classes, folders, statuses and pages.
namespace TAttribText {
inline constexpr int Groups = 71001;
inline constexpr int Equipment = 71038;
inline constexpr int Classes = 71095;
inline constexpr int Group = 71133;
inline constexpr int Class = 71166;
inline constexpr int Attributes = 71199;
inline constexpr int GroupStatus0 = 71250;
inline constexpr int GroupStatus1 = 71340;
inline constexpr int GroupStatus2 = 71422;
inline constexpr int GroupStatus3 = 71550;
inline constexpr int GroupStatus4 = 71708;
inline constexpr int GroupStatus5 = 71795;
inline constexpr int EquipmentStatus0 = 71872;
inline constexpr int EquipmentStatus1 = 71984;
inline constexpr int EquipmentStatus2 = 72078;
inline constexpr int EquipmentStatus3 = 72228;
inline constexpr int EquipmentStatus4 = 72408;
inline constexpr int EquipmentStatus5 = 72517;
inline constexpr int UnselectAll = 72618;
inline constexpr int SelectAll = 72702;
inline constexpr int GroupCount = 72779;
inline constexpr int EquipmentCount = 72858;
inline constexpr int InService = 72959;
inline constexpr int Id = 73016;
inline constexpr int GroupsUsers = 73019;
inline constexpr int AddGroupUsers = 73110;
inline constexpr int RemoveGroupUsers = 73322;
inline constexpr int Consultation = 73535;
inline constexpr int Command = 73592;
inline constexpr int Log = 73630;
inline constexpr int Broadcast = 73666;
inline constexpr int GroupsResources = 73717;
inline constexpr int AddGroupResources = 73813;
inline constexpr int RemoveGroupResources = 74004;
inline constexpr int ClassResources = 74196;
inline constexpr int AddClassResources = 74288;
inline constexpr int RemoveClassResources = 74482;
inline constexpr int EventsColour = 74677;
inline constexpr int Apparition = 74769;
inline constexpr int Disappearance = 74824;
inline constexpr int Pulse = 74886;
inline constexpr int None = 74925;
inline constexpr int All = 74968;
inline constexpr int Sets = 75004;
inline constexpr int Set = 75044;
inline constexpr int FileOfSets = 75080;
inline constexpr int Items = 75162;
inline constexpr int ObjectSearch = 75205;
inline constexpr int ResourceSearch = 75283;
inline constexpr int SetUse = 75373;
inline constexpr int DisplayInMenu = 75412;
inline constexpr int DisplayOnPocket = 75510;
inline constexpr int UsedByScript = 75602;
inline constexpr int ObjectFilter = 75662;
inline constexpr int RootObject = 75733;
inline constexpr int ObjectType = 75798;
inline constexpr int RunningAction = 75858;
inline constexpr int Delete = 75937;
} // namespace TAttribText

// Images of the attribute pages and of the statuses.
namespace TAttribImage {
inline constexpr std::int32_t Attributes = 2141200;
inline constexpr std::int32_t Group = 2140000;
inline constexpr std::int32_t Equipment = 2140400;
inline constexpr std::int32_t Class = 2140800;
} // namespace TAttribImage

// Status of a group or an equipment, refreshed from the resources that carry it.
enum class TAttribStatus : std::uint8_t {
    Standby = 0,
    Enabled = 1,
    Acknowledged = 2,
    NotAcknowledged = 3, // disabled, not acknowledged
    Disabled = 4, // out of service
    Faulty = 5,
};
inline constexpr int kAttribStatusCount = 6;

// Journal event kinds that have a class colour.
enum class TEventColorKind : std::uint8_t {
    OneShot = 1,
    Begin = 2,
    End = 3,
};
inline constexpr std::int32_t kNoColor = -1;

// What the attribute node reads at each refresh: per resource status 0 to 5, the ids carried by at least
// one resource in that status (for groups and for equipment). The source answers false while there is
// no resource folder.
struct TAttribStatusMaps {
    std::array<TAttribSet, kAttribStatusCount> groups {};
    std::array<TAttribSet, kAttribStatusCount> equipment {};
};
using TAttribStatusSource = std::function<bool(TAttribStatusMaps&)>;

// The pages of the attribute node, folders and attributes and of the sets, written by the web layer.
class TAttribPageWriter {
public:
    virtual ~TAttribPageWriter() = default;
    virtual std::string WriteAttribMenu(THTMLPage& html, TNodAttribFolderSet& node) = 0;
    virtual void WriteFolderPage(THTMLPage& html, TNodAttribFolder& folder) = 0;
    virtual void WriteAttribPage(THTMLPage& html, TNodAttrib& attrib) = 0;
    virtual void WriteSetPage(THTMLPage& html, TNodSet& set) = 0;
    virtual void WriteFolderSetPage(THTMLPage& html, TNodFolderSet& folder) = 0;
    // Menu entries made when the attribute node and the folder of sets start.
    virtual void AttribNodeStarted(TNodAttribFolderSet& node) = 0;
    virtual void FolderSetStarted(TNodFolderSet& folder) = 0;
    // The zone folder's and each zone's pages; the zone folder's menu entry.
    virtual void WriteZoneFolderPage(THTMLPage& /*html*/, TNodFolderAttribZone& /*folder*/) { }
    virtual void WriteZonePage(THTMLPage& /*html*/, TNodAttribZone& /*zone*/) { }
    virtual void ZoneFolderStarted(TNodFolderAttribZone& /*folder*/) { }
};

// A folder of numbered attributes; its value is their count.
class TNodAttribFolder : public TNodPropSet {
public:
    DORVAN_NOD_CLASS(TNodAttribFolder);

    // The number of attributes: the value (10 for the class folder).
    virtual int Count() const { return m_value; }
    virtual const TNodClass& AttribClass() const;
    // The stored count value: while an attribute is made, its 0-based id.
    int CountValue() const { return m_value; }
    // The ids 0 to count-1.
    const TAttribSet& Defined() const { return m_defined; }
    // The attribute of the 0-based id, nil when it is not defined.
    TNodAttrib* AttribById(int id) const;
    // The smallest count the folder keeps (20 for the group folder).
    virtual int MinCount() const { return 0; }
    // The letter of its attribute names.
    virtual char Letter() const { return 'A'; }
    // Sets the count (clamped) and brings the attributes in line.
    void SetCount(int count);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    std::string GetPropName(std::int32_t id) const override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void Fit();

    TAttribSet m_defined {};
};

// Common base of the group and equipment folders: the in-service bitmap.
class TNodAttribFolderGrpEquip : public TNodAttribFolder {
public:
    DORVAN_NOD_CLASS(TNodAttribFolderGrpEquip);
    const TAttribSet& InService() const { return m_inService; }
    void PutInService(int id, bool on) { (void)AttribSetPut(m_inService, id, on); }

private:
    TAttribSet m_inService {};
};

class TNodAttribFolderGroup : public TNodAttribFolderGrpEquip {
public:
    DORVAN_NOD_CLASS(TNodAttribFolderGroup);
    const TNodClass& AttribClass() const override;
    int MinCount() const override { return 20; }
    char Letter() const override { return 'G'; }
    void StateChanged(TNodCommand kind) override;
};

class TNodAttribFolderEquipment : public TNodAttribFolderGrpEquip {
public:
    DORVAN_NOD_CLASS(TNodAttribFolderEquipment);
    const TNodClass& AttribClass() const override;
    char Letter() const override { return 'E'; }
    void StateChanged(TNodCommand kind) override;
};

class TNodAttribFolderClass : public TNodAttribFolder {
public:
    DORVAN_NOD_CLASS(TNodAttribFolderClass);
    static constexpr int kClassCount = 10;
    const TNodClass& AttribClass() const override;
    int Count() const override { return kClassCount; }
    char Letter() const override { return 'C'; }
    void StateChanged(TNodCommand kind) override;

    // The colour of a class (clamped to 0..9) and event kind: 0xRRGGBB or -1 for none.
    std::int32_t Color(int classId, TEventColorKind kind) const;
    // Stores a colour (clamped to -1..0xFFFFFF); true when it changed.
    [[nodiscard]] bool SetColor(int classId, TEventColorKind kind, std::int32_t color);

private:
    std::array<std::array<std::int32_t, 5>, kClassCount> m_colors {};
};

// An attribute's "Title" (saved as the 31-character text it is, under that class's code). Until an installer
// names the attribute, the title is its default, the word of its kind and its number ("Group 3"), written in
// the language current when the attribute was made; such a default, in whichever language it was written,
// reads in the language current at the read, so that a page shows it in the page's own language.
class TNodAttribTitle final : public TNodPropStr31 {
public:
    DORVAN_NOD_CLASS(TNodAttribTitle);
    [[nodiscard]] bool GetValue(QodValue& value) override;
};

// An attribute: a Boolean property of its folder ("in service") with a title.
class TNodAttrib : public TNodPropBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAttrib);

    static constexpr std::int32_t kPropTitle = 1;

    int AttribId() const { return m_attribId; }
    [[nodiscard]] bool IsClassGroup() const { return m_classGroup; }
    TNodAttribFolder* Folder() const;
    std::string Title() const;
    [[nodiscard]] bool InServiceValue() const { return m_value; }
    // The default title in the language of that index: the word of the attribute's kind, a blank and its
    // number; empty for an attribute without one (a class group, whose caption is its class's).
    std::string DefaultTitle(int language) const;
    // True when the text is the default title in one of the languages.
    [[nodiscard]] bool IsDefaultTitle(std::string_view text) const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    std::string GetPropCaption(std::int32_t id) const override;
    void WriteHTMLPage(THTMLPage& html) override;

protected:
    // The text number of the word of the attribute's kind in its default title; 0 for none.
    virtual std::int32_t DefaultTitleWord() const { return 0; }

    std::int16_t m_attribId = 0;
    bool m_classGroup = false;
};

class TNodAttribGrpEquip : public TNodAttrib {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAttribGrpEquip);

    static constexpr std::int32_t kPropLink = 2;
    static constexpr std::int32_t kPropStatusID = 3;
    static constexpr std::int32_t kPropActivity = 4;

    TAttribStatus Status() const { return static_cast<TAttribStatus>(m_status); }
    virtual void SetStatus(TAttribStatus status);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    std::int32_t GetCaptionId() const override;

protected:
    // The text of each status, 0 to 5 (a group's in the base).
    virtual const std::array<int, 6>& StatusTexts() const;

private:
    void CopyInService();
    std::int8_t StatusID() const { return static_cast<std::int8_t>(m_status); }
    [[nodiscard]] bool Active() const { return m_status == static_cast<std::uint8_t>(TAttribStatus::Enabled); }

    std::uint8_t m_status = 0;
};

class TNodAttribGroup : public TNodAttribGrpEquip {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAttribGroup);

    static constexpr std::int32_t kPropBdgPulse = 5;
    static constexpr std::int32_t kPulseSeconds = 4;

    [[nodiscard]] bool Pulse() const { return m_pulse; }
    // Starts the pulse of a presented badge: on at once, off at the first status refresh 4 s later.
    void StartPulse(std::int32_t uptime);
    void SetStatus(TAttribStatus status) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;

protected:
    std::int32_t DefaultTitleWord() const override { return m_classGroup ? 0 : TAttribText::Group; }

private:
    bool m_pulse = false;
    std::int32_t m_pulseEnd = 0;
};

class TNodAttribEquipment : public TNodAttribGrpEquip {
public:
    DORVAN_NOD_CLASS(TNodAttribEquipment);
    void StateChanged(TNodCommand kind) override;

protected:
    std::int32_t DefaultTitleWord() const override { return TAttribText::Equipment; }
    const std::array<int, 6>& StatusTexts() const override
    {
        static constexpr std::array<int, 6> kTexts { TAttribText::EquipmentStatus0, TAttribText::EquipmentStatus1,
            TAttribText::EquipmentStatus2, TAttribText::EquipmentStatus3, TAttribText::EquipmentStatus4,
            TAttribText::EquipmentStatus5 };
        return kTexts;
    }
};

class TNodAttribClass : public TNodAttrib {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAttribClass);

    static constexpr std::int32_t kPropColorBegin = 2;
    static constexpr std::int32_t kPropColorEnd = 3;
    static constexpr std::int32_t kPropColorOneShot = 4;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;

protected:
    std::int32_t DefaultTitleWord() const override { return TAttribText::Class; }

private:
    // The colour of the class for the event kind of the property, as "#RRGGBB" or "---"; written as that
    // text or as a number.
    [[nodiscard]] bool ReadColor(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteColor(std::int32_t id, const QodValue& value);
};

// The attribute node: the four folders, the status refresh every second.
class TNodAttribFolderSet : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAttribFolderSet);
    ~TNodAttribFolderSet() override;

    static constexpr std::int32_t kFolderGroup = 1;
    static constexpr std::int32_t kFolderClass = 2;
    static constexpr std::int32_t kFolderEquipment = 3;
    static constexpr std::int32_t kFolderZone = 4;
    static constexpr std::uint16_t kRefreshMs = 1000;

    TNodAttribFolderGroup* GroupFolder() const { return m_group; }
    TNodAttribFolderClass* ClassFolder() const { return m_class; }
    TNodAttribFolderEquipment* EquipmentFolder() const { return m_equipment; }
    TNod* ZoneFolder() const { return m_zone; }

    void SetStatusSource(TAttribStatusSource source) { m_statusSource = std::move(source); }
    // The resources as the bulk actions of the attribute pages reach them (installed by the resource
    // folder, not owned; without one those actions change nothing).
    const TSetResourceView* ResourceView() const { return m_resourceView; }
    void SetResourceView(const TSetResourceView* view) { m_resourceView = view; }
    // One status refresh of the groups and the equipment (what the tick runs every second).
    void RefreshStatus();

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteHTMLPage(THTMLPage& html) override;
    std::string WriteHTMLMenu(THTMLPage& html) override;
    // The menu of attributes opens the folder of groups in the main frame.
    TNod* MenuMainPage() override;

private:
    void Register(bool on);

    TNodAttribFolderGroup* m_group = nullptr;
    TNodAttribFolderClass* m_class = nullptr;
    TNodAttribFolderEquipment* m_equipment = nullptr;
    TNod* m_zone = nullptr;
    TAttribStatusSource m_statusSource;
    const TSetResourceView* m_resourceView = nullptr;
};

// The attribute node and its folders as the tree of `from` knows them; nil when there is none.
TNodAttribFolderSet* AttribNode(const TNod* from);
TNodAttribFolderGroup* AttribGroupFolder(const TNod* from);
TNodAttribFolderClass* AttribClassFolder(const TNod* from);
TNodAttribFolderEquipment* AttribEquipmentFolder(const TNod* from);

// The folder's attribute of the id, nil when it is not defined (or without folder).
TNodAttrib* AttribById(const TNodAttribFolder* folder, int id);
// That attribute's caption, else its name, else the empty text.
std::string AttribCaption(const TNodAttribFolder* folder, int id);
// The colour of a class and event kind (class clamped to 0..9); -1 without class folder.
std::int32_t AttribClassColor(const TNodAttribFolderClass* folder, int classId, TEventColorKind kind);
// A presented badge: the groups of the set pulse for four seconds.
void AttribGroupsPulse(TNodAttribFolderGroup* folder, const TAttribSet& set);
// A colour as a page shows it: "#RRGGBB", or "---" for none.
std::string AttribColorText(std::int32_t color);
// A colour read from a page: "#" optional before six hexadecimal digits, "---" none; empty or "." keep.
std::int32_t AttribColorFromText(std::string_view text, std::int32_t present);

void RegisterAttribClasses(TNodClassRegistry& registry);
