#pragma once

// The journal the process folder makes (its child 7 "JRNL"): a TNodJrnl whose events live in the SQL table JRNL
// (journal/JrnlSqlStore.h) while the SQL database node is switched on, and in the file of the data folder while
// it is off, so that a site without a database loses no event either. Switching the database node changes the
// store at the journal's next tick; the list is then read again from the new one. Events raised while the
// database is not connected yet (its first test comes 15 s after start) wait in the journal's queue.

#include "journal/Nod_Jrnl.h"

class TNodJrnlBD : public TNodJrnl {
public:
    DORVAN_NOD_CLASS(TNodJrnlBD);

    // Whether the events now go to the SQL table.
    [[nodiscard]] bool UsesSQL() const { return m_usesSQL; }

    void StateChanged(TNodCommand kind) override;

private:
    void ChooseStore();

    bool m_usesSQL = false;
};
