/*
 * Empties a publication's record queue into the station's SQL value table and has that table
 * answer its write-back requests. Process does both in a resource cycle: the base class first
 * fills the queue, then PublishOne copies the front record to the table and acknowledges it on
 * success, and a waiting request leads to one PollOnce. A rising edge of WriteProcess merely sets
 * m_writeRequest, so the polling itself stays in Process. The publications share one list, kept by
 * constructor and destructor, which decides what nodes a write-back may reach.
 */
#include "qop/Ress_PushValueSQL.h"

#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "kernel/K2Time.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr std::int32_t kTextCaption = 8190001;

// The SQL publications of the running tree.
std::vector<TNodRessPushValueSQL*>& Publications() { return ResourcesContext().sqlPublications; }

} // namespace

constinit const TNodPropDecl TNodRessPushValueSQL::kProps[] = {
    NodProp(TPushValueSQLProp::WriteProcess, "WriteProcess", TNodPropIOInBoolean::StaticClass, kRessPropSaved)
        .Io(18, 1),
    NodProp(TPushValueSQLProp::WriteCount, "WriteCount", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessPushValueSQL::m_writeCount>()
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessPushValueSQL, TNodRessQOPExport, ClassInfo(1, TNodRessPushValueSQL::kClassCode, kDefaultIcon, kTextCaption))

std::int32_t PushValueSQLCount(std::int32_t count, std::int32_t added)
{
    // The sum is taken in 64 bits because two 32-bit counts can overflow. 1,999,999,999 plus 3
    // gives 2,000,000,002, which wraps to 2; a negative sum ends at 0.
    std::int64_t total = static_cast<std::int64_t>(count) + added;
    if (total > TNodRessPushValueSQL::kWriteCountMax) total -= 2'000'000'000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, 0, TNodRessPushValueSQL::kWriteCountMax));
}

TNodRessPushValueSQL::TNodRessPushValueSQL() { Publications().push_back(this); }

TNodRessPushValueSQL::~TNodRessPushValueSQL() { std::erase(Publications(), this); }

bool TNodRessPushValueSQL::Publishes(const TNod& node)
{
    for (const TNodRessPushValueSQL* publication : Publications()) {
        // The list is filled by the constructor, whatever tree the publication belongs to, so the
        // roots are compared before the items.
        if (publication->Root() != node.Root()) continue;
        const auto& items = publication->Items();
        if (std::find(items.begin(), items.end(), &node) != items.end()) return true;
    }
    return false;
}

bool TNodRessPushValueSQL::PublishOne()
{
    TNodSQLT_Value* table = SQLValueTable();
    const TSQLDataBase* db = SQLDataBase();
    // Without the table, or while the database is not connected, the records wait in the queue.
    if (table == nullptr || !table->TableFound() || db == nullptr || !db->Connected() || Pending() <= 0) return false;
    TExportRecord record;
    // Taking leaves the record in the queue. It goes when AcknowledgeTaken is called, so a failed
    // write offers the same record again on the next cycle.
    if (!TakeNextRecord(record) || record.used == 0) return false;
    // Markers and journal texts are no values: they leave the queue unwritten.
    if (record.origin != TExportRecord::FromItem || record.source == nullptr) {
        AcknowledgeTaken();
        return true;
    }
    TSQLPushRecord value;
    value.node = record.source;
    value.flag = record.fault;
    value.type = record.type;
    // A record without a date gets the present time, converted to UTC like the dates the ring
    // stores for items.
    value.time = record.date != 0 ? record.date : static_cast<std::uint32_t>(LocalToUtc(NowLocal()));
    value.boolean = record.boolValue;
    value.integer = record.intValue;
    value.real = record.floatValue;
    value.text = std::string(record.Text());
    if (!table->PublishValue(Identity(), value)) return false; // stays first in the queue
    AcknowledgeTaken();
    return true;
}

std::int32_t TNodRessPushValueSQL::PollOnce()
{
    TNodSQLT_Value* table = SQLValueTable();
    if (table == nullptr) return 0;
    // The published nodes, gathered once a poll: the answer for each row costs one look.
    std::unordered_set<const TNod*> published;
    bool gathered = false;
    const std::int32_t n = table->PollWrites([&](TNod& node) {
        // Gathering waits for the first row that asks, so a poll that finds no row walks no item
        // list.
        if (!gathered) {
            gathered = true;
            for (const TNodRessPushValueSQL* publication : Publications())
                if (publication->Root() == Root())
                    for (const TNod* item : publication->Items()) published.insert(item);
        }
        return published.contains(&node);
    });
    if (n >= 1) {
        m_writeCount = PushValueSQLCount(m_writeCount, n);
        ChangedById(TPushValueSQLProp::WriteCount);
    }
    return n;
}

void TNodRessPushValueSQL::Process()
{
    TNodRessQOPExport::Process();
    if (!Active()) return;
    (void)PublishOne();
    // A request that arrives while the publication is inactive stays set, because Process has
    // returned above, and is served once it is active again.
    if (m_writeRequest) {
        m_writeRequest = false;
        (void)PollOnce();
    }
}

void TNodRessPushValueSQL::PropChanged(TNod& node)
{
    TNodRessQOPExport::PropChanged(node);
    if (node.Parent() != this || node.ID() != TPushValueSQLProp::WriteProcess) return;
    // One poll a rising edge: held true, the input asks once.
    const bool now = node.GetBool();
    if (now && !m_writeProcessIn) m_writeRequest = true;
    m_writeProcessIn = now;
}
