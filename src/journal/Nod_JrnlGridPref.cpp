#include "journal/Nod_JrnlGridPref.h"

#include "tree/Nod_BDClass.h"

namespace {

struct TJrnlColumnName {
    const char* name;
    std::int32_t caption;
};

// By column id; ids 9 and 15 are none.
const TJrnlColumnName kColumnNames[kJrnlColumnEntries] = {
    { "", 0 }, { "cID", TJrnlGridText::ID }, { "cDateRec", TJrnlGridText::DateRec },
    { "cDateOrg", 2481000 }, // "Origin Date", as the journal's export heads it
    { "cURL", TJrnlGridText::URL }, { "cSite", 2481100 }, // "Site"
    { "cCaption", 48969 }, // "Legend"
    { "cState", 48841 }, // "Status"
    { "cKind", 69000 }, // "Kind"
    { "", 0 }, { "cFamily", 71038 }, // "Equipment"
    { "cZone", 69071 }, // "Area"
    { "cClass", 71166 }, // "Class"
    { "cIconDiff", 73666 }, // "Broadcast"
    { "cToDo", TJrnlGridText::ToDo }, { "", 0 }, { "cAckInfo", TJrnlGridText::AckInfo },
    { "cAction", TJrnlGridText::Action }, { "cIconAcq", TJrnlGridText::Settle }, { "cIconPJ", TJrnlGridText::Attached },
    { "cIconNote", TJrnlGridText::Information }, { "cIconSyn", TJrnlGridText::SynLink },
    { "cIconDel", 40065 }, // "Cancel"
};

constexpr std::uint8_t Key(TJrnlColumn column) { return static_cast<std::uint8_t>(column); }

} // namespace

const char* JrnlColumnKeyName(std::uint8_t column)
{
    return column < kJrnlColumnEntries ? kColumnNames[column].name : "";
}

std::int32_t JrnlColumnCaptionId(std::uint8_t column)
{
    return column < kJrnlColumnEntries ? kColumnNames[column].caption : 0;
}

// Saved with the code of every table set-up: the loader finds the layout by its property's name.
DORVAN_NOD_CLASS_DEF(TNodPropGridPrefJrnl, TNodPropGridPref, ClassInfo(7, 85, kGridPrefIcon, TGridPrefText::Caption))
DORVAN_NOD_CLASS_DEF(
    TNodPropGridPrefJrnlAct, TNodPropGridPrefJrnl, ClassInfo(7, 85, kGridPrefIcon, TGridPrefText::Caption))

void TNodPropGridPrefJrnl::StateChanged(TNodCommand kind)
{
    TNodPropGridPref::StateChanged(kind);
    if (kind == TNodCommand::Create)
        SetLayout(kJrnlColumnEntries, kJrnlLayoutSlots,
            { Key(TJrnlColumn::IconAcq), Key(TJrnlColumn::IconDiff), Key(TJrnlColumn::DateOrg),
                Key(TJrnlColumn::Caption), Key(TJrnlColumn::State), Key(TJrnlColumn::IconPJ),
                Key(TJrnlColumn::IconNote), Key(TJrnlColumn::IconSyn), Key(TJrnlColumn::IconDel) },
            true, false);
}

void TNodPropGridPrefJrnlAct::StateChanged(TNodCommand kind)
{
    TNodPropGridPrefJrnl::StateChanged(kind);
    // An event list on a synoptic shows neither broadcast, attachments, notes nor synoptic links at first.
    if (kind == TNodCommand::Create)
        for (std::size_t slot : { 2, 6, 7, 8 }) PutSlot(slot, 0);
}

void GridPrefSetSlot(TNodPropGridPrefJrnl& layout, std::size_t slot, std::uint8_t column)
{
    if (slot <= layout.SlotCount()) layout.PutSlot(slot, column);
}
