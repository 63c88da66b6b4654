#pragma once

#include "platform/os/NestedContext.h"

#include <functional>
#include <string>

class THTMLBuffer;
class TNod;
class TNodJrnl;
struct JrnlEventRecord;
struct TWebActorContext;
class TSQLDataBase;
class TNodSQLT_Line;
class TNodSQLT_Value;

// Writes the journal's page: the event list and its table live above the journal, with the resources.
using TJrnlPageWriter = void (*)(TNodJrnl& journal, THTMLBuffer& html);
// Draws the journal in a synoptic page's event actors (the actors live above the journal).
using TJrnlActorWriter = void (*)(TNodJrnl& journal, TWebActorContext& actor);

// The journal layer's piece of the program context (see kernel/K2Context.h): the one journal of the running
// tree and its SQL database node (each registers itself when made and leaves when freed). Current from its building to
// its freeing (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own. Owns
// nothing it points at.
class TJrnlContext : public TNestedContext<TJrnlContext> {
public:
    TJrnlContext() = default;
    explicit TJrnlContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TNodJrnl* journal = nullptr;
    // The SQL database node (the process folder's child "DB") that the SQL journal and tables go through.
    TSQLDataBase* sqlDataBase = nullptr;
    // The database's tables of trend lines ("Line") and published values ("WValue"), each while it exists.
    TNodSQLT_Line* sqlLine = nullptr;
    TNodSQLT_Value* sqlValue = nullptr;
    // Why the last SQL function of a script failed (what SQLError answers), empty after a success.
    std::string sqlLastError;
    // The writer of the journal's page, nil while no layer above gave one (the journal shows its plain node
    // page then).
    TJrnlPageWriter pageWriter = nullptr;
    // The writer of the journal's filter menu, likewise.
    TJrnlPageWriter menuWriter = nullptr;
    // The writer of the event actors' operations, likewise (the actors stay empty then).
    TJrnlActorWriter actorWriter = nullptr;
    // Told of every event the journal stores (the push publications' directory publishes them), empty while
    // no layer above listens.
    std::function<void(TNod& source, const JrnlEventRecord& record)> eventRoute;
};

// The current journal context (an empty base one while none exists).
TJrnlContext& JrnlContext();
