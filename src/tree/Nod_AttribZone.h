#pragma once

// Attribute zones ("Area"): resources grouped by place for alarm handling. A zone is a Boolean alias
// (in service while its value is true, which may follow a linked Boolean) that collects, every second,
// the alarms of the resources pointing at it through their "Zone" alias with their "WZone" flag set, and
// those of its sub-zones; it shows one of six states. Zones live in the zone folder, child 4 "Zone" of the
// attribute node, and may be nested inside each other.
//
// Ownership: the zone folder owns its zones like any children; a zone owns its properties. What a zone
// reads of a resource comes through the resource view that the resource folder installs on the attribute
// node (TSetResourceView::ZoneAlarm); without one no zone ever sees an alarm. Pages are written by the
// attribute page writer the web layer installs.

#include "tree/Nod_Alias.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>

// Store texts of the zones.
namespace TZoneText {
inline constexpr int Area = 69071; // "Area"
inline constexpr int Zones = 69097; // "Zones"
inline constexpr int Status0 = 69127; // "Area in Standby"
inline constexpr int Status1 = 69200;
inline constexpr int Status2 = 69275;
inline constexpr int Status3 = 69335;
inline constexpr int Status4 = 69404;
inline constexpr int Status5 = 69499;
inline constexpr int AreasDirectory = 69555; // "Areas Directory"
inline constexpr int Startup = 69596; // "Startup"
inline constexpr int Links = 69673; // "Links"
} // namespace TZoneText

// State of a zone.
enum class TZoneStatus : std::uint8_t {
    Standby = 0,
    Alarm = 1,
    AlarmAcknowledged = 2, // listed, never computed
    StandbyNotAcknowledged = 3, // the stored alarm of a zone in service
    Disabled = 4,
    DisabledDefect = 5,
};

class TNodAttribZone;

// What keeps a zone by reference (the key box's anti-passback: the zone each key was last let in) is told
// when the zone's CancelKey input becomes true and when the zone goes, and forgets it. One listener a zone
// folder, set by the key box (nil: none).
using TZoneForgetHook = void (*)(const TNodAttribZone& zone);

class TNodAttribZone : public TNodAliasBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAttribZone);

    static constexpr std::int32_t kPropTitle = 2;
    static constexpr std::int32_t kPropAlarm = 3;
    static constexpr std::int32_t kPropAlarmTop = 4;
    static constexpr std::int32_t kPropAlarmIS = 5;
    static constexpr std::int32_t kPropAlarmOS = 6;
    static constexpr std::int32_t kPropStatusID = 7;
    static constexpr std::int32_t kPropCancelKey = 8;

    [[nodiscard]] bool InService() const { return m_value; }
    [[nodiscard]] bool Alarm() const { return m_alarm; }
    [[nodiscard]] bool AlarmTop() const { return m_alarmTop; }
    [[nodiscard]] bool AlarmIS() const { return m_alarmIS; }
    [[nodiscard]] bool AlarmOS() const { return m_alarmOS; }
    TZoneStatus Status() const { return static_cast<TZoneStatus>(m_status); }
    std::string Title() const;
    // The enclosing zone, nil at the top of the folder.
    TNodAttribZone* ParentZone() const;

    // One evaluation (the sub-zones first): the zone's alarm and new alarm for the caller.
    void Evaluate(bool& alarm, bool& newAlarm);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    std::string GetCaption() const override;
    std::string GetPropCaption(std::int32_t id) const override;
    std::int32_t GetCaptionId() const override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void SetFlag(std::int32_t id, bool value, bool& field);
    // Tells the listener of the zone's folder that the zone is to be forgotten.
    void Forgotten();
    std::int8_t StatusID() const { return static_cast<std::int8_t>(m_status); }

    bool m_alarm = false;
    bool m_alarmTop = false;
    bool m_alarmIS = false;
    bool m_alarmOS = false;
    std::uint8_t m_status = 0;
};

// The zone folder: its value is the number of zones it holds (at every depth).
class TNodFolderAttribZone : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodFolderAttribZone);

    // A new started zone "Z_<n>" (the first number free among the folder's zones) under the parent.
    TNodAttribZone* CreateZone(TNod& parent);
    // Every zone of the folder, in pre-order.
    std::vector<TNodAttribZone*> Zones() const;
    void SetForgetHook(TZoneForgetHook hook) { m_forgetHook = hook; }
    TZoneForgetHook ForgetHook() const { return m_forgetHook; }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    TZoneForgetHook m_forgetHook = nullptr;
};

// Evaluates every zone of the folder (the attribute node calls it every second).
void ZoneFolderRefresh(TNodFolderAttribZone* folder);
// The zone folder of the tree of `from`, nil when there is none.
TNodFolderAttribZone* AttribZoneFolder(const TNod* from);
// The text number of a zone state.
int ZoneStatusText(TZoneStatus status);

void RegisterZoneClasses(TNodClassRegistry& registry);
