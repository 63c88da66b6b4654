#pragma once

// Where the journal keeps what must survive a restart: its events and their acknowledgements. The journal
// reaches it through this small interface only, so that another store (an SQL table) replaces the file of
// the data folder without the journal changing. Every operation answers whether it was done; the journal
// changes nothing in memory that the store did not take.
//
// Ids: the store numbers the events it takes (growing, never reused while the store lives, never past
// kJrnlIdMax); the journal's list takes the number the store gave.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct JrnlEventRecord;

class TJrnlStore {
public:
    virtual ~TJrnlStore() = default;

    // The store can be used now (a database connected, a file open).
    [[nodiscard]] virtual bool Ready() = 0;
    // Hands back the stored events, newest first, at most `max` of them, until `take` answers false (the list
    // is full); false when the store could not be read (nothing is handed then). `take` may move the record's
    // texts away: each record handed is a whole one, whatever the one before became.
    [[nodiscard]] virtual bool Load(std::int32_t max, const std::function<bool(JrnlEventRecord&)>& take) = 0;
    // Stores a new event and gives it its id (record.Id); false, nothing stored, on failure or when the
    // next id would pass kJrnlIdMax.
    [[nodiscard]] virtual bool Insert(JrnlEventRecord& record) = 0;
    // Stores the acknowledgement fields (AckGroup, AckInfo) of the event of record.Id.
    [[nodiscard]] virtual bool Update(const JrnlEventRecord& record) = 0;
    // Deletes the event of that id; true also when it was not stored (nothing to delete).
    [[nodiscard]] virtual bool Delete(std::int32_t id) = 0;
    // Deletes the events whose URL is this one or begins with it followed by "?" (a node that went).
    [[nodiscard]] virtual bool Purge(std::string_view url) = 0;
    // The highest id the store gave, 0 before the first.
    virtual std::int32_t MaxId() = 0;
    // Events stored.
    virtual std::int32_t Count() = 0;
    // Makes what was written durable (the program stops).
    virtual void Flush() = 0;
    // A store that writes new events in batches commits the open one (the journal's tick, soon after the
    // events came). Ids of events it took and then lost (a batch rolled back) are handed by TakeLost, once.
    virtual void CommitBatch() { }
    [[nodiscard]] virtual bool BatchOpen() const { return false; }
    [[nodiscard]] virtual std::vector<std::int32_t> TakeLost() { return {}; }
};
