/*
 * Carries out the SQL calls of scripts on the station's database node. FuncCallSQL takes the
 * statement from the argument list or the script's BLOB, then the time-out, and hands both to the
 * node; a text, a table or a true flag comes back as the call's result. A failed call leaves that
 * result untouched and puts its reason in the journal context's sqlLastError, which the next
 * SQLError call reads. SQLFunctionsInstall hangs the entry point into the evaluation context.
 */
#include "journal/SQLFunctions.h"

#include "eval/EvalContext.h"
#include "eval/Eval_Functions.h"
#include "eval/Func_Call.h"
#include "eval/Nod_VarTableau.h"
#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "kernel/K2Buffer.h"
#include "platform/sql/SqlCmd.h"

#include <vector>

namespace {

// Limits a statement given as text, a text answer and an error alike; a statement from the BLOB is
// not cut.
constexpr std::size_t kTextMax = 255;
constexpr std::string_view kIdError = "DataBase ID Error";
constexpr std::string_view kNotInScript = "Script Error: the SQL functions run in scripts only";

std::string BlobText(const TFuncCall& call)
{
    const TBuffer* blob = call.ScriptBLOB();
    if (blob == nullptr) return {};
    const auto bytes = blob->Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The answer of a query into the script's current table: one column per field, one row per record, as
// texts. False with the reason in the last error.
bool SelectToTable(TSQLDataBase& db, const std::string& statement, int timeout, TNodVarTableau* table)
{
    if (table == nullptr) {
        JrnlContext().sqlLastError = "Script Error: no current TABLE";
        return false;
    }
    if (statement.empty()) {
        JrnlContext().sqlLastError = TSQLDataBase::kScriptError;
        return false;
    }
    std::unique_ptr<TSQLCmd> cmd = db.NewCmd();
    if (cmd == nullptr) {
        JrnlContext().sqlLastError = TSQLDataBase::kDownError;
        return false;
    }
    cmd->SetTimeout(timeout);
    // OpenQuery is also false when the query merely found no row; the error text is then empty, so
    // the script gets the error item with an empty SQLError.
    if (!cmd->Prepare(statement) || !cmd->OpenQuery()) {
        JrnlContext().sqlLastError = cmd->ErrorText().substr(0, kTextMax);
        return false;
    }
    const int fields = std::min(cmd->ResultSet()->FieldCount(), TNodVarTableau::kMaxX);
    if (fields < 1) return false;
    // The rows read first (a table holds at most kMaxY), then the table sized once.
    std::vector<std::string> cells;
    std::int32_t rows = 0;
    // A successful OpenQuery already stands on the first record, so the loop reads before it moves
    // on.
    do {
        for (int field = 0; field < fields; ++field) cells.push_back(cmd->GetString(field));
        ++rows;
    } while (rows < TNodVarTableau::kMaxY && cmd->Next());
    // Next ends the loop both at the last record and on a failure; only the error text tells them
    // apart. The script's table is still untouched here.
    if (!cmd->ErrorText().empty()) {
        JrnlContext().sqlLastError = cmd->ErrorText().substr(0, kTextMax);
        return false;
    }
    if (!table->Create(fields, rows)) {
        JrnlContext().sqlLastError = "Script Error: the TABLE cannot hold the answer";
        return false;
    }
    // Walks the cells row by row, as they were read: with 3 fields, x=2 and y=2 take cells[4].
    std::size_t at = 0;
    for (std::int32_t y = 1; y <= rows; ++y)
        for (std::int32_t x = 1; x <= fields; ++x) (void)table->SetCell(x, y, TEvalItem::MakeText(cells[at++]));
    table->Changed();
    return true;
}

} // namespace

const std::string& SQLLastError() { return JrnlContext().sqlLastError; }

void SQLFunctionsInstall(bool on)
{
    TEvalContext& context = EvalContext();
    if (on)
        context.sqlFunctions = &FuncCallSQL;
    else if (context.sqlFunctions == &FuncCallSQL)
        context.sqlFunctions = nullptr;
}

bool FuncCallSQL(TEvalFunction function, TFuncCall& call)
{
    using F = TEvalFunction;
    switch (function) {
    case F::SQLError:
        // Answered before the clearing below, so reading the error does not erase it.
        call.SetText(JrnlContext().sqlLastError);
        return true;
    case F::SQLSelect:
    case F::SQLSelectToTABLE:
    case F::SQLSelectBLOBToStr:
    case F::SQLSelectBLOBToTABLE:
    case F::SQLExec:
    case F::SQLExecBLOB:
        break;
    default:
        return false;
    }
    JrnlContext().sqlLastError.clear();
    // The result stays the error item on every failure.
    if (call.Script() == nullptr) {
        JrnlContext().sqlLastError = kNotInScript;
        return true;
    }
    const bool fromBlob
        = function == F::SQLSelectBLOBToStr || function == F::SQLSelectBLOBToTABLE || function == F::SQLExecBLOB;
    // The BLOB forms take no statement argument: their first argument is already the time-out.
    const std::string statement = fromBlob ? BlobText(call) : call.NextText().substr(0, kTextMax);
    const int timeout = call.NextInteger();
    TSQLDataBase* db = SQLDataBase();
    if (db == nullptr) {
        JrnlContext().sqlLastError = kIdError;
        return true;
    }
    std::string error;
    switch (function) {
    case F::SQLSelect:
    case F::SQLSelectBLOBToStr: {
        std::string result;
        if (db->QueryText(statement, result, kTextMax, timeout, error, kTextMax))
            call.SetText(result);
        else
            JrnlContext().sqlLastError = error;
        return true;
    }
    case F::SQLSelectToTABLE:
    case F::SQLSelectBLOBToTABLE:
        // SelectToTable sets the last error itself, unlike the two node calls, which hand it back
        // in error.
        if (SelectToTable(*db, statement, timeout, call.Script()->CurrentTable())) call.SetDigital(true);
        return true;
    default:
        if (db->ExecScript(statement, error, kTextMax, timeout))
            call.SetDigital(true);
        else
            JrnlContext().sqlLastError = error;
        return true;
    }
}
