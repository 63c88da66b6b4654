#include "journal/Nod_JrnlBD.h"

#include "journal/JrnlSqlStore.h"
#include "journal/SQLDataBase.h"
#include "tree/Nod_BDClass.h"

DORVAN_NOD_CLASS_DEF(TNodJrnlBD, TNodJrnl, TNodJrnl::StaticClass().Info())

void TNodJrnlBD::ChooseStore()
{
    const TSQLDataBase* db = SQLDataBase();
    const bool wantSQL = db != nullptr && db->Enabled();
    if (wantSQL == m_usesSQL) return;
    m_usesSQL = wantSQL;
    if (wantSQL)
        SetStore(std::make_unique<TJrnlSQLStore>());
    else
        SetStore(NewFileStore());
}

void TNodJrnlBD::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Tick) ChooseStore();
    // A quit before the database's first test: the test runs now, so that the events waiting for it are
    // stored rather than lost.
    if (kind == TNodCommand::Stop && PendingCount() > 0 && m_usesSQL) {
        if (TSQLDataBase* db = SQLDataBase()) db->TestNow();
    }
    TNodJrnl::StateChanged(kind);
}
