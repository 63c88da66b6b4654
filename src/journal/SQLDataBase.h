#pragma once

// The SQL database node: the settings of the one database of the station (catalog, host, user, password, and the
// provider that chooses the backend), the test of the connection, and the commands every SQL user goes through.
// It is the process folder's child 18 "DB"; the journal context (JrnlContext().sqlDataBase, SQLDataBase()) names
// it from its creation to its destruction.
//
// The connection is tested once the program has run for 15 seconds, and again whenever the node is switched on
// or off; there is no periodic retry. A failed test tries once to create the catalog and, when that made it,
// tests again, so that a new site's embedded database exists after the first start. While the node is not
// connected NewCmd answers nil and every SQL user skips its work.
//
// No built-in login: the user and the password are empty until an installer sets them. The password is a secret
// of the tree (pages, the console, explorer and exports never show it) and never reaches an error text.

#include "platform/sql/SqlCmd.h"
#include "tree/Nod_Variable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace TSQLDataBaseProp {
inline constexpr std::int32_t DataBaseName = 1;
inline constexpr std::int32_t HostName = 2;
inline constexpr std::int32_t User = 3;
inline constexpr std::int32_t PSW = 4;
inline constexpr std::int32_t Connected = 5;
inline constexpr std::int32_t Error = 6;
inline constexpr std::int32_t Provider = 7;
inline constexpr std::int32_t Line = 8;
inline constexpr std::int32_t WValue = 9;
} // namespace TSQLDataBaseProp

class TSQLDataBase : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TSQLDataBase);
    TSQLDataBase();
    ~TSQLDataBase() override;

    static constexpr std::int32_t kClassCode = 549;
    // The connection is first tested once the kernel has run longer than this.
    static constexpr std::int32_t kFirstTestSeconds = 15;
    static constexpr std::string_view kDefaultCatalog = "DBVexo";
    static constexpr std::string_view kDefaultHost = "localhost";
    // The providers the node takes: the embedded SQLite (the program's own provider text) and PostgreSQL.
    static constexpr std::string_view kProviderSQLite = "SQLOLEDB.1";
    static constexpr std::string_view kProviderPostgreSQL = "PostgreSQL";
    static constexpr std::string_view kScriptError = "Script Error";
    static constexpr std::string_view kDownError = "DataBase Down Error";

    [[nodiscard]] bool Enabled() const { return m_value; }
    [[nodiscard]] bool Connected() const { return m_connected; }
    const std::string& Error() const { return m_error; }
    [[nodiscard]] bool Armed() const { return m_armed; }

    // A new command on the current settings, or nil while not connected. The caller owns it.
    std::unique_ptr<TSQLCmd> NewCmd();
    // The write batch (SQLite only): rows that come one by one during a pass (the journal's new events) go into
    // one transaction on a command of its own, so that what a pass brings costs one commit, not one a row. Its
    // writer commits it at its next tick (CommitBatch); any other command of this database commits it before it
    // is made, and so do a new connection test and the stop, so that no connection of the program ever waits on
    // the batch's lock (the program's one thread would wait out the whole time-out). Nil when there is no
    // batch to be had (another backend, not connected, BEGIN refused): the writer then runs its row alone.
    // `lost` is called, with the error, when the batch is rolled back (its commit or one of its rows failed):
    // none of its rows is in the database.
    TSQLCmd* Batch(std::function<void(const std::string&)> lost);
    void CommitBatch();
    // Rolls the batch back and calls its `lost`.
    void RollBackBatch(const std::string& error);
    [[nodiscard]] bool BatchOpen() const { return m_batch != nullptr; }
    // Runs a query; the first row as text (TAB between the fields) cut to resultMax. "Script Error" for an empty
    // statement, "DataBase Down Error" when not connected, else the command's error (empty when there was merely
    // no row). Both outputs start empty.
    [[nodiscard]] bool QueryText(std::string_view statement, std::string& result, std::size_t resultMax,
        int timeoutSeconds, std::string& error, std::size_t errorMax);
    // Runs a statement that answers no rows; true when it ran; the same error texts.
    [[nodiscard]] bool ExecScript(
        std::string_view statement, std::string& error, std::size_t errorMax, int timeoutSeconds);
    // Creates the catalog DataBaseName (a checked name: letters, digits and "_" only) through the catalog
    // "master"; whether it ran.
    [[nodiscard]] bool CreateDatabase();
    // The connection test.
    void Connect();
    // A statement of an SQL user failed on the connected database (the storage went down): its error text in
    // Error; an empty text clears what such a failure said once the storage works again.
    void ReportStorageError(std::string_view error);
    // Runs the first connection test now when it has not run yet (the program stops before its time).
    void TestNow();

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;
    std::uint8_t WriteLevel() const override { return 4; }

private:
    std::unique_ptr<TSQLCmd> MakeCmd(std::string_view catalog);
    // The command of a script statement, prepared with its time-out; nil with the script's error text.
    std::unique_ptr<TSQLCmd> ScriptCmd(
        std::string_view statement, int timeoutSeconds, std::string& error, std::size_t errorMax);
    void SetConnected(bool connected);
    [[nodiscard]] bool SetProvider(const QodValue& value);

    std::string m_catalog { kDefaultCatalog };
    std::string m_host { kDefaultHost };
    std::string m_user;
    std::string m_password;
    std::string m_provider { kProviderSQLite };
    bool m_connected = false;
    std::string m_error;
    bool m_errorFromStorage = false; // Error holds a failure of the storage, not of the connection test
    bool m_armed = false;
    bool m_inMenu = false; // the entry "SQL" of the Configuration menu is there
    // Declared before the held command, which gives its connection back to it when it goes: the cache must
    // outlive it (a tree freed without its stop step freed the cache first).
    TSQLConnectionCache m_cache;
    std::unique_ptr<TSQLCmd> m_held; // the command of the last connection test
    std::unique_ptr<TSQLCmd> m_batch; // the write batch, its transaction open
    std::function<void(const std::string&)> m_batchLost;
};

// The station's SQL database node, nil while there is none.
TSQLDataBase* SQLDataBase();
