/*
 * Fills a journal record from a resource's event and turns a journal path back into a resource,
 * fetching the journal on each call so that its absence is an ordinary outcome.
 */
#include "resources/Ress_Journal.h"

#include "journal/Nod_Jrnl.h"
#include "resources/Ress.h"

bool RessJournalExists(const TNod& /*from*/) { return Journal() != nullptr; }

std::int32_t RessPostEvent(TNodRess& source, const TRessEvent& event)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr) return 0;
    JrnlEventRecord record;
    // Cleared before the copy, so a record field with no counterpart in the event keeps its
    // cleared value.
    JrnlEventClear(record);
    record.DateOrg = event.dateOrg;
    record.Site = event.site;
    record.Caption = event.caption;
    record.State = event.state;
    record.Kind = static_cast<JrnlEventKind>(event.kind);
    record.GroupSet = event.groups;
    record.Family = event.equipment;
    record.Zones = event.zonePath;
    record.Class = event.eventClass;
    record.Diff = event.diffuse;
    record.ToDo = event.toDo;
    const TJrnlEvent* stored = journal->AddEvent(&source, record);
    return stored != nullptr ? stored->Id() : 0;
}

TNodRess* RessFromJournalPath(std::string_view path)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr || path.empty()) return nullptr;
    TNod* found = journal->FindPath(path);
    // A path that leads to a node of another class gives nullptr too.
    return found != nullptr ? found->As<TNodRess>() : nullptr;
}
