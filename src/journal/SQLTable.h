#pragma once

// The SQL table nodes: each mirrors a set of records as one table of the station's database, named after the
// node and keyed by an integer ID. The database node (journal/SQLDataBase.h) makes two of them with itself:
// "Line" (the trend lines of the trace blocks) and "WValue" (the published values). A table node has its own
// switch (off in a new tree); switched on while the database is connected, it makes its table when it is
// missing, and it shows its section (the switch) on the database node's page.
//
// The rows themselves (their buffer, the list page and its grid, the samples and published values that fill
// them) come with the users of these tables; until then a table node makes its table and waits.

#include "html/Forward.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>

class TNodSQLTable : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodSQLTable);

    // The table was found or made since the node was switched on.
    [[nodiscard]] bool Checked() const { return m_checked; }
    [[nodiscard]] bool TableFound() const { return m_tableExists; }

    // The column definitions that follow ID in CREATE TABLE, each introduced by ",".
    virtual std::string GetColumnsSQL() const { return {}; }
    // Finds the table, or makes it when missing; whether it is there now.
    [[nodiscard]] bool EnsureTable();
    // The node's section on the database node's page: a title box with the switch.
    void WriteSection(THTMLPage& html);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;
    std::uint8_t WriteLevel() const override { return 4; }

private:
    bool m_checked = false;
    bool m_tableExists = false;
};

// "Line": one row per trace block published (its kind, its address, its title).
class TNodSQLT_Line final : public TNodSQLTable {
public:
    DORVAN_NOD_CLASS(TNodSQLT_Line);
    std::string GetColumnsSQL() const override { return ",LineKind TINYINT,LineQOSAdd CHAR(127),LineTitle CHAR(63)"; }
};

// "WValue": one row per published value, with its write-back channel.
class TNodSQLT_Value final : public TNodSQLTable {
public:
    DORVAN_NOD_CLASS(TNodSQLT_Value);
    std::string GetColumnsSQL() const override
    {
        return ",ValueSrc CHAR(63),ValueQOSAdd CHAR(127),ValueKind INT,ValueTitle CHAR(63),ValueInfo "
               "CHAR(255),ValueTime "
               "CHAR(15),ValueReadData CHAR(255),ValueReadStatus INT,ValueWriteData CHAR(255),ValueWriteStatus "
               "INT,ValueWriteEnable BIT";
    }
};

// The statements of a table node, the name bare as these two statements have always written it.
std::string SQLTableExistsStatement(std::string_view name);
std::string SQLTableCreateStatement(std::string_view name, std::string_view columns);
