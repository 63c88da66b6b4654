#pragma once

// The journal's store in the SQL table JRNL of the station's database (the SQL database node, "DB"): one row per
// event, written as it happens (a new event, its acknowledgement, a kill, the purge of a node that went), read
// back newest first at start. Every statement goes through a command of the database node (TSQLDataBase::NewCmd)
// made for that one operation, with its values bound as parameters.
//
// New events on SQLite go into the database node's write batch: the events of a pass share one transaction,
// committed at the journal's next tick (10 ms on) or before any other statement of the database, so that a burst
// of alarms costs one commit and not one an event. A crash loses at most what the last tick brought. A batch
// that fails is rolled back whole; its events wait for the store again, as those raised while it was down.
//
// The table is made when it is missing (its statement is the one the program has always written; the dialect
// adapter turns it into the backend's). Ids are the table's identity column: an event's id is the one its own
// INSERT made, never a MAX(ID) read that another writer may have moved.
//
// Storage down (the database node not connected, a statement that fails): Ready() answers false, the reason is
// in Error(), and it is said once on stderr until the store works again; the program runs on and the journal
// reads the table again when the store is back.

#include "journal/JrnlStore.h"

#include <cstdint>
#include <string>
#include <string_view>

class TSQLCmd;
class TSQLDataBase;

// The statements of the table.
inline constexpr std::string_view kJrnlCreateTable
    = "CREATE TABLE JRNL (Id INTEGER IDENTITY (1,1) PRIMARY KEY,DateRec CHAR(15) NOT NULL,DateOrg CHAR(15) NOT "
      "NULL,URL CHAR(255) NOT NULL,Site CHAR(255),Caption CHAR(255),State CHAR(255),Kind CHAR(1) NOT NULL,GroupSet "
      "CHAR(255),Family INTEGER,Zones CHAR(255),Class INTEGER,Diff BIT,ToDo CHAR(255),AckGroup CHAR(255),AckInfo "
      "CHAR(255),Action CHAR(255))";
inline constexpr std::string_view kJrnlTableExists
    = "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[JRNL]') and OBJECTPROPERTY(id, N'IsUserTable') = 1";
inline constexpr std::string_view kJrnlInsert
    = "INSERT INTO \"JRNL\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
      "VALUES (:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)";
inline constexpr std::string_view kJrnlUpdate = "UPDATE \"JRNL\" SET   AckGroup = :P0, AckInfo = :P1, Action = :P2";
inline constexpr std::string_view kJrnlDelete = "DELETE FROM \"JRNL\"";
inline constexpr std::string_view kJrnlWhereId = " WHERE Id = :P4";
inline constexpr std::string_view kJrnlWhereIdKill = " WHERE Id = :P0";
// The purge's LIKE: "_" and "%" of a node's URL are plain characters, escaped with "!".
inline constexpr std::string_view kJrnlWherePurge = " WHERE ((URL = :P0) or (URL LIKE :P1 ESCAPE '!'))";
inline constexpr std::string_view kJrnlMaxId = "SELECT MAX(ID) FROM \"JRNL\"";
inline constexpr std::string_view kJrnlCount = "SELECT COUNT(ID) FROM \"JRNL\"";

// The start-up query: the newest rows first, at most `rows` of them.
std::string JrnlLoadStatement(std::int32_t rows);
// A text as a LIKE pattern matches it literally ("!" escapes "!", "_" and "%").
std::string JrnlLikeLiteral(std::string_view text);

class TJrnlSQLStore final : public TJrnlStore {
public:
    // Rows read at start for each event the journal keeps: rows whose source went are skipped.
    static constexpr std::int32_t kLoadFactor = 10;

    // The store on the station's database node (SQLDataBase(), read at each operation).
    TJrnlSQLStore() = default;

    // Why the store is down; empty while it works.
    const std::string& Error() const { return m_error; }

    // Reads the current row of a query of the table (SELECT *) into the record, every field of it set (as a
    // cleared record filled from the row): the texts go into the room the record's texts have, the rest is read
    // in place.
    static void ReadRow(const TSQLCmd& cmd, JrnlEventRecord& record);
    // Prepares the INSERT of a new event (its 13 values bound), and the UPDATE of an event's acknowledgement.
    [[nodiscard]] static bool PrepareInsert(TSQLCmd& cmd, const JrnlEventRecord& record);
    [[nodiscard]] static bool PrepareUpdate(TSQLCmd& cmd, const JrnlEventRecord& record);

    // ---- TJrnlStore
    [[nodiscard]] bool Ready() override;
    [[nodiscard]] bool Load(std::int32_t max, const std::function<bool(JrnlEventRecord&)>& take) override;
    [[nodiscard]] bool Insert(JrnlEventRecord& record) override;
    [[nodiscard]] bool Update(const JrnlEventRecord& record) override;
    [[nodiscard]] bool Delete(std::int32_t id) override;
    [[nodiscard]] bool Purge(std::string_view url) override;
    std::int32_t MaxId() override;
    std::int32_t Count() override;
    void Flush() override { CommitBatch(); }
    // New events go into the database node's write batch (SQLite): one commit for what a pass brings.
    void CommitBatch() override;
    [[nodiscard]] bool BatchOpen() const override;
    [[nodiscard]] std::vector<std::int32_t> TakeLost() override;

private:
    [[nodiscard]] bool TableExists();
    // The outcome of a statement: false, and the store down with the command's error, when it failed.
    [[nodiscard]] bool Done(TSQLCmd& cmd, bool ran);
    void Down(std::string_view why);
    void Up();
    std::int32_t QueryNumber(std::string_view statement);

    // The batch was rolled back: its events are not in the table.
    void BatchLost(const std::string& error);

    std::vector<std::int32_t> m_batchIds; // the events of the open batch
    std::vector<std::int32_t> m_lost; // events of batches rolled back, until taken
    bool m_tableKnown = false;
    std::string m_error;
    bool m_said = false; // the store's going down was said on stderr
    std::int32_t m_triedAt = -1; // uptime of the last try of a store that is down
};
