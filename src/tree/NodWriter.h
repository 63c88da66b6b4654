#pragma once

// Who the change being applied comes from. A session (a page's post, a QOP or TRSII request, a console
// command) applies its writes inside a TNodWriterScope that names its user; a change made outside any scope is
// the program's own (a load, a script, a scheduler pass). Nodes whose writes depend on who asks (the journal's
// clear and settings) read it with NodWriter: a session's write without a user (a peer that never logged in,
// or whose user went meanwhile) has no rights there.
//
// The writer lives in the tree layer's small context of its own (TNodWriterContext): one pointer to the
// innermost scope's record, set and restored by the scopes, which nest strictly as the sessions' handling
// of one event does. Owns nothing; the scope watches its user and forgets it when it goes.

#include "platform/os/NestedContext.h"
#include "tree/Nod.h"

#include <string>

struct TNodWriter {
    TNod* user = nullptr; // the session's user node (a TNodUser); nil when the session has none
};

// The tree layer's piece of the program context for the writer (see kernel/K2Context.h); a test or the
// program may build its own, the base one serves otherwise.
class TNodWriterContext : public TNestedContext<TNodWriterContext> {
public:
    TNodWriterContext() = default;
    explicit TNodWriterContext(TNestedBase base)
        : TNestedContext(base)
    { }
    const TNodWriter* writer = nullptr;
    // The root path of the user the program's login check last admitted (empty: none): a console, whose check
    // answers a level, reads it right after the answer to know whose writes it carries.
    std::string admittedPath;
};
TNodWriterContext& NodWriterContext();

// A session's writes carry its user from the scope's making to its end. Scopes nest: the inner one names the
// writer while it lives. The user is watched: a user freed meanwhile (a replaced users folder) leaves a writer
// without user.
class TNodWriterScope final : private TNodSubscriber {
public:
    explicit TNodWriterScope(TNod* user);
    ~TNodWriterScope() override;
    TNodWriterScope(const TNodWriterScope&) = delete;
    TNodWriterScope& operator=(const TNodWriterScope&) = delete;

private:
    void NodNotify(TNod& node, TNodReason reason) override;

    TNodWriterContext& m_context;
    const TNodWriter* m_saved;
    TNodWriter m_writer;
};

// The writer of the change being applied; nil for the program's own.
const TNodWriter* NodWriter();
