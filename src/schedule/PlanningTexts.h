#pragma once

// Internal to the schedules: the store texts of the schedules, their resources and their editors.

#include <cstdint>

namespace TPlanningText {
inline constexpr std::int32_t Inactive = 3860001;
inline constexpr std::int32_t Active = 3860301;
inline constexpr std::int32_t Planning = 62817; // "Planning": the family caption and the day types' base text
inline constexpr std::int32_t Period = 3860601;
inline constexpr std::int32_t Automatic = 45001;
inline constexpr std::int32_t Monday = 33129; // the seven weekday names follow, 64 numbers apart
inline constexpr std::int32_t January = 33577; // the twelve month names follow, 64 numbers apart
inline constexpr std::int32_t kNameStep = 64;
inline constexpr std::int32_t DailyPlanning = 3860901;
inline constexpr std::int32_t WeeklyPlanning = 3861201;
inline constexpr std::int32_t YearlyPlanning = 3861501;
inline constexpr std::int32_t WeeklyPeriods = 3861801;
inline constexpr std::int32_t ActionSchedule = 3862101;
inline constexpr std::int32_t IndexWitness = 3862401; // If "Index" > 0
inline constexpr std::int32_t ActionWitness = 3862701; // Pulse (1 sec) upon action change
inline constexpr std::int32_t PeriodChange = 3863001;
inline constexpr std::int32_t ForcingPeriod = 3863301;
inline constexpr std::int32_t AutomaticResume = 3863601;
inline constexpr std::int32_t Manual = 3863901;
inline constexpr std::int32_t ReturnAutoShort = 3864201; // "retour auto"
inline constexpr std::int32_t AnticipatedPeriod = 3864501; // "Période anticipée"
inline constexpr std::int32_t OtherEvent = 3864801;
inline constexpr std::int32_t OnPeriodTransition = 3865101;
inline constexpr std::int32_t OnAutoManual = 3865401;
inline constexpr std::int32_t CurrentPeriod = 3865701;
inline constexpr std::int32_t ReturnAuto = 3866001; // "Return to Automatic at next period"
inline constexpr std::int32_t All = 3866301;
inline constexpr std::int32_t Enable = 3866601;
inline constexpr std::int32_t LegendChoice = 3866901;
inline constexpr std::int32_t LegendBoth = 3867201;
inline constexpr std::int32_t LegendLabel = 3867501;
inline constexpr std::int32_t LegendValue = 3867801;
inline constexpr std::int32_t PeriodList = 3868101; // "Liste des périodes"
inline constexpr std::int32_t AddOne = 3868401;
inline constexpr std::int32_t RemoveOne = 3868701;
inline constexpr std::int32_t Off = 3869001; // " (Off)"
inline constexpr std::int32_t Anticipation = 3869301;
inline constexpr std::int32_t WithAnticipation = 3869601; // "Planning avec anticipation"
inline constexpr std::int32_t PeriodToAnticipate = 3869901; // "Période à anticiper"
inline constexpr std::int32_t AdvanceStartTime = 3870201; // "Temps d'anticipation de marche (min)"
inline constexpr std::int32_t AdvanceStopTime = 3870501; // "Temps d'anticipation d'arrêt (min)"
inline constexpr std::int32_t ManualForcing = 3870801; // "Forçage manuel"
inline constexpr std::int32_t Representation = 3871101;
inline constexpr std::int32_t ViewSaturdays = 3871401;
inline constexpr std::int32_t ViewSundays = 3871701;
inline constexpr std::int32_t TabYears = 3872001;
inline constexpr std::int32_t TabTypicalDays = 3872301;
inline constexpr std::int32_t TabDays = 3872601;
inline constexpr std::int32_t DayLabel = 3872901; // "Day"
inline constexpr std::int32_t Status = 3873201; // "Status:"
inline constexpr std::int32_t DisplayValueInStatus = 3873501;
inline constexpr std::int32_t EditingOfActions = 3873801;
inline constexpr std::int32_t NumberOfActions = 3874101;
inline constexpr std::int32_t EraseActionList = 3874401;
inline constexpr std::int32_t Clear = 3874701;
inline constexpr std::int32_t ExportActionList = 3875001;
inline constexpr std::int32_t Export = 3875301;
inline constexpr std::int32_t ImportActionList = 3875601;
inline constexpr std::int32_t Import = 3875901;
inline constexpr std::int32_t IndexHeader = 3876201; // "Index", the export's last column
inline constexpr std::int32_t SlotsPerPeriod = 3876501;
inline constexpr std::int32_t OffState = 3876801; // "OFF"
inline constexpr std::int32_t OverlapError = 3877101; // "Error! Overlap with period"
inline constexpr std::int32_t Hour = 3877401;
inline constexpr std::int32_t Begin = 3877701;
inline constexpr std::int32_t End = 3878001;
inline constexpr std::int32_t Parameters = 3878301;
} // namespace TPlanningText
