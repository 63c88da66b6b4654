#pragma once

// The schedule resources: a schedule (its output property `Index`) among the site's resources. The resource
// publishes the current period's label and value and the anticipated period, feeds the schedule's anticipation
// times from inputs that may be linked, keeps its witness on while the period is not 0, journals period
// changes (`OneShotMode`) and manual overrides (`OneShotMA`), and shows the schedule's editor on its tabs.
// The kinds differ only by the class of their schedule.
//
// Owns its schedule and its inputs and outputs through the tree.

#include "resources/Ress.h"
#include "schedule/Planning.h"

#include <cstdint>
#include <string>

namespace TRessPlanningProp {
inline constexpr std::int32_t AdvTimeStart = 27;
inline constexpr std::int32_t AdvTimeStop = 28;
inline constexpr std::int32_t Index = 29;
inline constexpr std::int32_t Caption = 30;
inline constexpr std::int32_t Value = 31;
inline constexpr std::int32_t AdvIndex = 32;
inline constexpr std::int32_t AdvCaption = 33;
inline constexpr std::int32_t AdvValue = 34;
inline constexpr std::int32_t OneShotMode = 35;
inline constexpr std::int32_t OneShotMA = 36;
} // namespace TRessPlanningProp

class TNodRessPlanning : public TNodRess, public TPlanningOwner {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPlanning);
    TNodRessPlanning();

    TNodPlanning* Schedule();
    [[nodiscard]] bool OneShotMode() const { return m_oneShotMode; }
    [[nodiscard]] bool OneShotMA() const { return m_oneShotMA; }
    // Outputs 30 and 31: the current period's label and value.
    virtual std::string CaptionText();
    virtual std::string ValueText();

    // ---- TPlanningOwner
    void PlanningManualChanged(bool automatic) override;
    void PlanningAdvanceChanged(bool on) override;
    void PlanningAdvModeChanged() override;
    [[nodiscard]] bool PlanningInputLinked(std::int32_t inputId) override;

    // ---- TNodRess
    std::string GetValueText() override;
    void Process() override;
    std::string GetLabel16() override;
    char GetStateChar() const override { return Witness() ? 'P' : '.'; }
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void ParameterPage(THTMLPage& html) override;
    void WriteJournalSettings(THTMLPage& html, bool editable) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteExtraActions(THTMLPage& html) override;
    void WriteCompactParams(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;

protected:
    // The schedule changed its period: outputs, journal, witness.
    virtual void PeriodChanged();
    // Forwards a posted field or button to the schedule.
    void ForwardToSchedule(THTMLPage& html, std::string_view text, int code);

private:
    // A linked anticipation input (27 or 28) into the schedule's time, clamped to 0 to 1,440 minutes.
    void FeedAdvanceTime(TNod& input);
    bool GetOutput(std::int32_t id, QodValue& value);

    TNodPlanning* m_schedule = nullptr;
    bool m_oneShotMode = false;
    bool m_oneShotMA = false;
};

// The daily planning (class code 340).
class TNodRessPlanningQ : public TNodRessPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPlanningQ);
};

// The weekly planning (class code 341).
class TNodRessPlanningH : public TNodRessPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPlanningH);
};

// The yearly planning (class code 351): its calendar on tab 11 "Years", its day type table on tab 12
// "Typical days", its day type list on tab 32 "Days", the calendar alone on tab 33.
class TNodRessPlanningA : public TNodRessPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPlanningA);
    TNodRessPlanningA();
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteExtraActions(THTMLPage& html) override;
};

// Registers the schedules, the schedule resources and the action schedules.
void RegisterScheduleClasses(TNodClassRegistry& registry);
