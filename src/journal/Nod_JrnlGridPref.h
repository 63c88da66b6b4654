#pragma once

// TNodPropGridPrefJrnl: the column layout of the journal table (the journal's PrefJrnl): which of the
// journal grid's columns show, in which order, and its text style. TNodPropGridPrefJrnlAct is the same
// layout with the columns that a synoptic's event list does without left empty. The grid that reads the
// layout lives with the resources (resources/RessToolJrnl.h); the journal only keeps the layout.

#include "html/HTMLGridPref.h"

#include <cstddef>
#include <cstdint>

// The journal table's columns, as the layout saves them (by name) and the grid knows them (by key). 9 and
// 15 are no column.
enum class TJrnlColumn : std::uint8_t {
    None = 0,
    ID = 1,
    DateRec = 2,
    DateOrg = 3,
    URL = 4,
    Site = 5,
    Caption = 6,
    State = 7,
    Kind = 8,
    Family = 10,
    Zone = 11,
    Class = 12,
    IconDiff = 13,
    ToDo = 14,
    AckInfo = 16,
    Action = 17,
    IconAcq = 18,
    IconPJ = 19,
    IconNote = 20,
    IconSyn = 21,
    IconDel = 22,
};
inline constexpr std::size_t kJrnlColumnEntries = 23; // entry 0 included
inline constexpr std::size_t kJrnlLayoutSlots = 20;

// Store texts of the journal table, its filters and its menu.
namespace TJrnlGridText {
inline constexpr std::int32_t ID = 2741000; // "ID"
inline constexpr std::int32_t DateRec = 2741400; // "Recording date"
inline constexpr std::int32_t URL = 2741800; // "URL"
inline constexpr std::int32_t ToDo = 2742200; // "Setpoint"
inline constexpr std::int32_t AckInfo = 2742600; // "Acquitté par"
inline constexpr std::int32_t Action = 2743000; // "Action"
inline constexpr std::int32_t Settle = 2743400; // "Settle"
inline constexpr std::int32_t Attached = 2743800; // "Attached files"
inline constexpr std::int32_t Information = 2744200; // "Information"
inline constexpr std::int32_t SynLink = 2744600; // "Link toward synoptic"
inline constexpr std::int32_t AckAll = 2745000; // "Acquire all the Events"
inline constexpr std::int32_t AckAllAsk = 2745400; // "Do you really want to acquire all the events ?"
inline constexpr std::int32_t KillAll = 2745800; // "Erase all listed events"
inline constexpr std::int32_t KillAllAsk = 2746200; // "Do you really want to kill all the events ?"
inline constexpr std::int32_t AckOne = 2746600; // "Click to acknowledge Event"
inline constexpr std::int32_t KillOne = 2747000; // "Click to erase Event"
inline constexpr std::int32_t Event = 2747400; // "Event"
inline constexpr std::int32_t All = 2747800; // "All"
inline constexpr std::int32_t EventsLog = 2748200; // "Events log"
inline constexpr std::int32_t InRun = 2748600; // "In run"
inline constexpr std::int32_t Date0 = 2749000; // "Date"
inline constexpr std::int32_t Date1 = 2749400; // "Past 24 hours"
inline constexpr std::int32_t Date2 = 2749800; // "Today"
inline constexpr std::int32_t Date3 = 2750200; // "Yesterday"
inline constexpr std::int32_t Date4 = 2750600; // "Week"
inline constexpr std::int32_t Date5 = 2751000; // "Semaine dernière"
inline constexpr std::int32_t Date6 = 2751400; // "Month"
inline constexpr std::int32_t Date7 = 2751800; // "Mois dernier"
inline constexpr std::int32_t AppAck = 2752200; // "Appeared & acquired"
inline constexpr std::int32_t AppNoAck = 2752600; // "Appeared & not acquired"
inline constexpr std::int32_t EndNoAck = 2753000; // "Restored & not acquired"
inline constexpr std::int32_t Acked = 2753400; // "Acquired "
inline constexpr std::int32_t NotAcked = 2753800; // "Not acquired"
inline constexpr std::int32_t EventFilter = 2754200; // "Filtre des évènements"
inline constexpr std::int32_t DateFilter = 2754600; // "Filtre des dates"
inline constexpr std::int32_t LabelFilter = 2755000; // "Filtre des libellés"
inline constexpr std::int32_t Whole = 2755400; // "Tout le journal"
inline constexpr std::int32_t With = 2755800; // "Avec"
inline constexpr std::int32_t Without = 2756200; // "Sans"
inline constexpr std::int32_t Ongoing = 2780200; // "Ongoing Events"
} // namespace TJrnlGridText

// The saved name of a column ("cDateOrg"), empty for no column.
const char* JrnlColumnKeyName(std::uint8_t column);
// The caption of a column in the set-up lists (a store text number), 0 for no column.
std::int32_t JrnlColumnCaptionId(std::uint8_t column);

class TNodPropGridPrefJrnl : public TNodPropGridPref {
public:
    DORVAN_NOD_CLASS(TNodPropGridPrefJrnl);
    void StateChanged(TNodCommand kind) override;
    std::string GetColumnText(std::uint8_t choice) const override { return JrnlColumnKeyName(choice); }
    std::int32_t GetColumnCaptionId(std::uint8_t choice) const override { return JrnlColumnCaptionId(choice); }
    // Puts the column into the slot when the slot is one of the layout's (the event list actor switches its
    // optional columns so).
    void PutSlot(std::size_t slot, std::uint8_t column) { SetSlot(slot, column); }
};

class TNodPropGridPrefJrnlAct : public TNodPropGridPrefJrnl {
public:
    DORVAN_NOD_CLASS(TNodPropGridPrefJrnlAct);
    void StateChanged(TNodCommand kind) override;
};

// GridPrefSetSlot: the column into that slot of a journal layout when the slot is within its count.
void GridPrefSetSlot(TNodPropGridPrefJrnl& layout, std::size_t slot, std::uint8_t column);
