#pragma once

// The SQL table nodes: each mirrors a set of records as one table of the station's database, named after the
// node and keyed by an integer ID. The database node (journal/SQLDataBase.h) makes two of them with itself:
// "Line" (the trend lines of the trace blocks) and "WValue" (the published values). A table node has its own
// switch (off in a new tree); switched on while the database is connected, it makes its table when it is
// missing, and it shows its section (the switch) on the database node's page.
//
// A table declares its columns once (TSQLColumn, as node classes declare their properties); its CREATE TABLE,
// its row reading, its UPDATE and its grid are built from that declaration. Rows are read and written one at a
// time through the node's current-row buffer (one field per column).
//
// Safety: every value and text goes into a statement as a bound parameter; only numbers the program formats and
// the names of the declared columns stand in a statement's text. The table pages change rows only for a POST of
// the page's own form by a user at the node's write level (4): a link or a reload never deletes.

#include "html/Forward.h"
#include "tree/Nod_Variable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TSQLCmd;
class THTMLGridSQLTable;

// How a column's value is held in the row buffer and bound.
enum class TSQLColumnKind : std::uint8_t {
    Kind, // a value family 0..4, read back clamped, bound as an integer
    Int, // a signed 32-bit integer
    Bool, // a Boolean (BIT)
    Text, // a text cut to the column's length
};

struct TSQLColumn {
    std::string_view name;
    std::string_view type; // the SQL type of CREATE TABLE
    TSQLColumnKind kind;
    std::size_t length; // texts: the longest kept
    std::string_view title; // the grid's column title and the row view's label
    std::int32_t width; // the grid's column width
};

// One field of the row buffer.
struct TSQLField {
    std::int64_t number = 0;
    std::string text;
};

class TNodSQLTable : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodSQLTable);

    // Options: the page offers no new-row button.
    static constexpr std::uint8_t kOptionNoNewRow = 0x02;
    // Page modes.
    static constexpr std::int32_t kPageList = 0;
    static constexpr std::int32_t kPageEdit = 1;
    static constexpr std::int32_t kPageEditNoRow = 2;
    // The posted command of a row's delete button (its value the row's ID).
    static constexpr std::int32_t kOpDelete = 1;
    static constexpr std::int32_t kGridRowsPerPage = 25;

    // The table was found or made since the node was switched on.
    [[nodiscard]] bool Checked() const { return m_checked; }
    [[nodiscard]] bool TableFound() const { return m_tableExists; }
    [[nodiscard]] bool Enabled() const { return m_value; }

    // The table's columns after ID, in their order.
    virtual std::span<const TSQLColumn> Columns() const { return {}; }
    // The column definitions that follow ID in CREATE TABLE, each introduced by ",".
    std::string GetColumnsSQL() const;
    // The table's name between double quotes, as the row statements write it.
    std::string QuotedName() const;
    // Finds the table, or makes it when missing; whether it is there now.
    [[nodiscard]] bool EnsureTable();
    // The node's section on the database node's page: a title box with the switch.
    void WriteSection(THTMLPage& html);

    // ---- The current row
    std::int32_t CurrentRow() const { return m_currentRow; }
    [[nodiscard]] bool RowDirty() const { return m_rowDirty; }
    const TSQLField& Field(std::size_t column) const { return m_row[column]; }
    void SetFieldText(std::size_t column, std::string_view text);
    void SetFieldNumber(std::size_t column, std::int64_t number);

    // Empties the row buffer (no current row, not dirty).
    virtual void ClearRow();
    // Prepares the buffer of a freshly inserted row.
    virtual void InitNewRow() { ClearRow(); }
    // Fills the buffer from the command's current row (SELECT *: ID first, then the columns in order).
    virtual void ReadRow(const TSQLCmd& cmd);
    // Phase 0: appends the column assignments to their markers; phase 1: adds their values in that order.
    virtual void WriteRowSQL(TSQLCmd& cmd, int phase);

    // The largest ID of the table, 0 when it is empty or cannot be read.
    std::int32_t MaxId();
    // A new row with the ID after the largest; it becomes current and dirty. Its ID, or 0.
    std::int32_t InsertRow();
    // Makes the row of that ID current and reads it; false when there is none.
    [[nodiscard]] bool SelectRow(std::int32_t id);
    // Writes the current row; whether it ran.
    [[nodiscard]] bool UpdateRow();
    // Deletes the current row; no current row after.
    bool DeleteRow();
    // Sets one declared column of a row to an integer; whether it ran (false for a column not declared).
    [[nodiscard]] bool UpdateField(std::int32_t id, std::string_view column, std::int64_t value);

    // ---- Hooks of the subclasses
    // Periodic work once the table is checked; whether the node wants the next tick too.
    virtual bool Process() { return false; }
    virtual void WriteSettingsRows(THTMLPage& /*html*/) { }
    // The current row's cell of a column (escaped text by default).
    virtual void WriteCell(THTMLPage& html, std::size_t column);
    // The row view of the current row (page mode 1).
    virtual void WriteRowForm(THTMLPage& html);
    // Rows under the row view or the list (notes of the subclass).
    virtual void WriteNotes(THTMLPage& /*html*/) { }
    virtual void WriteTabs(THTMLPage& html);
    // A command for the list's reading (the switch not needed), nil while the database is not connected.
    std::unique_ptr<TSQLCmd> SQLCmdForGrid();
    // The level from which rows are deleted from the page.
    std::uint8_t DeleteLevel() const { return 4; }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;
    std::uint8_t WriteLevel() const override { return 4; }

protected:
    // The database's command for a row operation, nil when the node is disabled or the database not connected.
    std::unique_ptr<TSQLCmd> RowCmd(bool needEnabled = true);
    // A statement failure said in the database node's Error.
    void ReportFailure(const TSQLCmd& cmd);
    void SetCaptionText(std::int32_t textNumber) { m_captionText = textNumber; }

    std::uint8_t m_options = 0;
    std::int32_t m_currentRow = 0;
    bool m_rowDirty = false;
    std::vector<TSQLField> m_row;
    bool m_inForm = false; // the cells are written in the row view, not in the grid

private:
    void ResizeRow();

    bool m_checked = false;
    bool m_tableExists = false;
    std::int32_t m_captionText = 0;
};

// ---- The trend lines ------------------------------------------------------------------------------------------

// What the Line table needs of a trace block (the trace blocks implement it).
class TSQLTrendSource {
public:
    // The block's SQL property: its samples go to the database.
    virtual bool SqlPublished() const = 0;
    // The block's sample kind (1 digital, 2 analog).
    virtual std::uint8_t SqlSampleKind() const = 0;
    // The row of Line whose table holds the block's samples (0 until known).
    virtual std::int32_t TrendLineId() const = 0;
    virtual void SetTrendLineId(std::int32_t id) = 0;

protected:
    ~TSQLTrendSource() = default;
};

struct TSQLTrendSample {
    std::uint8_t status = 0;
    std::uint32_t time = 0; // kernel time
    double value = 0.0;
};

// "Line": one row per trace block published (its kind, its address, its title); each block's samples in a
// table "LineStep_<id>".
class TNodSQLT_Line final : public TNodSQLTable {
public:
    DORVAN_NOD_CLASS(TNodSQLT_Line);
    TNodSQLT_Line();
    ~TNodSQLT_Line() override;

    enum TColumn : std::size_t {
        LineKind,
        LineQOSAdd,
        LineTitle
    };
    // The ring of queued samples: 10,000 entries, 9,999 samples at most.
    static constexpr std::size_t kQueueEntries = 10000;
    static constexpr std::size_t kFlushWhenFull = 10;

    // Queues a sample of a block (false when the block does not publish).
    bool QueueSample(TNod& block, const TSQLTrendSample& sample);
    // Writes up to n queued samples, oldest first; the number stored.
    std::size_t Flush(std::size_t n);
    std::size_t QueuedCount() const;
    std::uint64_t DroppedCount() const { return m_dropped; }

    [[nodiscard]] bool EnsureTraceTable(TNod& block);
    std::int32_t FindLine(TNod& block);
    std::int32_t RegisterLine(TNod& block);
    [[nodiscard]] bool StoreSample(TNod& block, const TSQLTrendSample& sample);
    static std::string StepTableName(std::int32_t id) { return "LineStep_" + std::to_string(id); }

    std::span<const TSQLColumn> Columns() const override;
    bool Process() override;
    void WriteRowForm(THTMLPage& html) override;
    void WriteNotes(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;

private:
    struct TQueued {
        std::string path;
        TSQLTrendSample sample;
    };
    std::vector<TQueued> m_ring; // allocated at the first sample
    std::size_t m_write = 0;
    std::size_t m_read = 0;
    std::uint64_t m_dropped = 0;
};

// The Line node between its creation and its destruction, nil otherwise.
TNodSQLT_Line* SQLLineTable();
// Called by the trace blocks for each sample they record.
void SQLTrendQueueSample(TNod& block, const TSQLTrendSample& sample);
// Called by the trace blocks on each evaluation while they publish and have no trend-line id.
void SQLTrendEnsureTable(TNod& block);
// Called by the trace blocks when their address or title changed since their line was registered: the line
// of the new address is registered (the block keeps writing into the table of its first id).
void SQLTrendRegisterLine(TNod& block);

// ---- The published values ---------------------------------------------------------------------------------------

// A queued publication of a value, as the SQL publication hands it over.
struct TSQLPushRecord {
    TNod* node = nullptr;
    std::uint8_t flag = 0;
    std::uint8_t type = 0; // QOD type 1..8
    std::uint32_t time = 0; // UTC kernel time
    bool boolean = false;
    std::int32_t integer = 0;
    double real = 0.0;
    std::string text;
};

// "WValue": one row per published value, with its write-back channel.
class TNodSQLT_Value final : public TNodSQLTable {
public:
    DORVAN_NOD_CLASS(TNodSQLT_Value);
    TNodSQLT_Value();
    ~TNodSQLT_Value() override;

    enum TColumn : std::size_t {
        ValueSrc,
        ValueQOSAdd,
        ValueKind,
        ValueTitle,
        ValueInfo,
        ValueTime,
        ValueReadData,
        ValueReadStatus,
        ValueWriteData,
        ValueWriteStatus,
        ValueWriteEnable
    };
    // Statuses of the write-back.
    static constexpr std::int32_t kStatusGood = 10;
    static constexpr std::int32_t kStatusFlagged = 101;
    static constexpr std::int32_t kWriteRequested = 10;
    static constexpr std::int32_t kWriteDone = 1;
    static constexpr std::int32_t kWriteRefused = 102;
    static constexpr std::int32_t kWriteNoNode = 103;

    // Writes the record into the row of (label, node); whether it was written.
    [[nodiscard]] bool PublishValue(std::string_view source, const TSQLPushRecord& record);
    std::int32_t FindValueRow(std::string_view source, TNod& node);
    // Answers the write-back requests (status 10): writes into the nodes that may be written from outside
    // (`mayWrite`: published by this station and keeping their value); the count of rows answered.
    std::int32_t PollWrites(const std::function<bool(TNod&)>& mayWrite);
    // The status picture of a status (0: none).
    static std::int32_t StatusPicture(std::int64_t status);

    std::span<const TSQLColumn> Columns() const override;
    void WriteCell(THTMLPage& html, std::size_t column) override;
    void WriteRowForm(THTMLPage& html) override;
};

// The WValue node between its creation and its destruction, nil otherwise.
TNodSQLT_Value* SQLValueTable();

// The statements of a table node, the name bare as these two statements have always written it.
std::string SQLTableExistsStatement(std::string_view name);
std::string SQLTableCreateStatement(std::string_view name, std::string_view columns);
