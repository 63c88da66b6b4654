// The Event and Ressource groups. An event is named by its id; the journal is ordered from the youngest
// event to the oldest, and a walk with an owner (an untrimmed path) passes over the events of other owners.
// The journal is read only by an evaluation whose reader reaches its read level; a kill or a joint file
// needs the journal's write level, a new event the write level of the resource that posts it. Without a
// journal, or for an event that is not there, the functions answer 0, false or an empty text.

#include "resources/Func_Ressource.h"

#include "eval/Func_Call.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>

namespace {

// Joint files one event takes from scripts at most.
constexpr std::size_t kJointFilesMax = 16;

bool IsTextAnswer(TEvalFunction function)
{
    return function == TEvalFunction::EventExport
        || (function >= TEvalFunction::EventURL && function <= TEvalFunction::EventKind);
}

bool IsAnalogAnswer(TEvalFunction function)
{
    return (function >= TEvalFunction::EventNew && function <= TEvalFunction::EventOld)
        || function == TEvalFunction::EventDateRec || function == TEvalFunction::EventDateOrg;
}

// The owner a walk keeps to: the node at the argument (untrimmed), nil without the argument. `named` is
// false when an argument names nothing: the walk then finds nothing.
const TNod* Owner(TFuncCall& call, bool& named)
{
    named = true;
    if (!call.Next()) return nullptr;
    const TNod* owner = ArgPath(call.Arguments(), TArgPath::AsWritten);
    named = owner != nullptr;
    return owner;
}

// From the event (nil: the youngest or oldest end), the next one the owner has, towards the older ones
// or the younger ones.
const TJrnlEvent* Walk(const TNodJrnl& journal, const TJrnlEvent* from, bool older, const TNod* owner)
{
    const TJrnlEvent* event = from != nullptr ? (older ? from->Older() : from->Newer())
                                              : (older ? journal.NewestEvent() : journal.OldestEvent());
    for (; event != nullptr; event = older ? event->Older() : event->Newer()) {
        KernelYield();
        if (owner == nullptr || event->Source() == owner) return event;
    }
    return nullptr;
}

std::string ExportLine(const TJrnlEvent& event)
{
    const JrnlEventRecord& r = event.Record();
    std::string line = "#" + std::to_string(r.Id);
    line += '\t';
    line += SecondsToText(static_cast<TKernelTime>(r.DateOrg), kDateCompactLong);
    for (const std::string* field : { &r.Site, &r.Caption, &r.State }) {
        line += '\t';
        line += JrnlExportField(*field);
    }
    line += '\t';
    line += event.KindChar();
    return StrCut(line);
}

bool Event(TEvalFunction function, TFuncCall& call)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr || call.Arguments().readLevel < journal->ReadLevel()) return true;

    switch (function) {
    case TEvalFunction::EventNew: {
        const std::string status = call.NextText();
        const bool broadcast = call.NextDigital();
        const char kind = call.NextChar('\0');
        // The resource of the context: itself, or the one it stands in (a block of the resource's FNCT folder).
        TNodRess* resource = nullptr;
        for (TNod* n = call.Context(); n != nullptr && resource == nullptr; n = n->Parent())
            resource = n->As<TNodRess>();
        if (resource == nullptr || !call.MayWrite(*resource)) return true;
        std::uint8_t kindCode = TRessEventKind::Pulse;
        if (kind == '#')
            kindCode = TRessEventKind::System;
        else if (kind == 'A')
            kindCode = TRessEventKind::Appearance;
        else if (kind == 'D')
            kindCode = TRessEventKind::Disappearance;
        std::int32_t id = 0;
        (void)resource->JournalEvent(kindCode, status, id, broadcast);
        call.SetAnalog(id);
        return true;
    }
    case TEvalFunction::EventYoung:
    case TEvalFunction::EventOld: {
        bool named = true;
        const TNod* owner = Owner(call, named);
        const TJrnlEvent* event
            = named ? Walk(*journal, nullptr, function == TEvalFunction::EventYoung, owner) : nullptr;
        if (event != nullptr) call.SetAnalog(event->Id());
        return true;
    }
    case TEvalFunction::EventPrev:
    case TEvalFunction::EventNext: {
        const TJrnlEvent* from = journal->FindEvent(call.NextInteger());
        bool named = true;
        const TNod* owner = Owner(call, named);
        if (from == nullptr || !named) return true;
        const TJrnlEvent* event = Walk(*journal, from, function == TEvalFunction::EventPrev, owner);
        if (event != nullptr) call.SetAnalog(event->Id());
        return true;
    }
    default:
        break;
    }

    const std::int32_t id = call.NextInteger();
    const TJrnlEvent* event = journal->FindEvent(id);
    if (event == nullptr) return true;
    const JrnlEventRecord& record = event->Record();
    switch (function) {
    case TEvalFunction::EventExport: {
        bool present = false;
        const std::string format = call.NextText(&present);
        call.SetText(present ? JrnlEventExpandText(*event, format) : ExportLine(*event));
        break;
    }
    case TEvalFunction::EventDateRec:
        call.SetAnalog(record.DateRec);
        break;
    case TEvalFunction::EventDateOrg:
        call.SetAnalog(record.DateOrg);
        break;
    case TEvalFunction::EventURL:
        call.SetText(record.URL);
        break;
    case TEvalFunction::EventSite:
        call.SetText(record.Site);
        break;
    case TEvalFunction::EventCaption:
        call.SetText(record.Caption);
        break;
    case TEvalFunction::EventState:
        call.SetText(record.State);
        break;
    case TEvalFunction::EventKind:
        call.SetText(std::string(1, event->KindChar()));
        break;
    case TEvalFunction::EventBroadcast:
        call.SetDigital(record.Diff);
        break;
    case TEvalFunction::EventExists:
        call.SetDigital(true);
        break;
    case TEvalFunction::EventKill:
        if (call.MayWrite(*journal)) call.SetDigital(journal->KillEvent(id));
        break;
    case TEvalFunction::EventAddJointFile: {
        const std::string name = StrCut(StrTrim(call.NextText()), JrnlLimit::JointFileName);
        const TBuffer* bytes = nullptr;
        if (call.Next())
            bytes = ArgBlobBuffer(call.Arguments());
        else
            bytes = call.ScriptBLOB();
        if (name.empty() || bytes == nullptr || !call.MayWrite(*journal)) break;
        if (event->JointFiles().size() >= kJointFilesMax) break;
        call.SetDigital(journal->AddJointFile(id, name, *bytes));
        break;
    }
    case TEvalFunction::EventKillJointFile:
        if (call.MayWrite(*journal)) call.SetDigital(journal->FreeJointFiles(id));
        break;
    default:
        break;
    }
    return true;
}

} // namespace

bool FuncCallRessource(TEvalFunction function, TFuncCall& call)
{
    if (function == TEvalFunction::RessStatus) {
        call.SetText({});
        TNod* node = call.NextNode();
        if (auto* resource = node != nullptr ? node->As<TNodRess>() : nullptr)
            call.SetText(resource->GetDisplayValue());
        return true;
    }
    if (function < TEvalFunction::EventNew || function > TEvalFunction::EventKillJointFile) return false;
    if (IsTextAnswer(function))
        call.SetText({});
    else if (IsAnalogAnswer(function))
        call.SetAnalog(0);
    else
        call.SetDigital(false);
    return Event(function, call);
}
