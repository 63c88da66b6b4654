#pragma once

// The script functions of the group "SQL" (SQLSelect, SQLSelectToTABLE, SQLSelectBLOBToStr,
// SQLSelectBLOBToTABLE, SQLExec, SQLExecBLOB, SQLError) on the station's SQL database node. The database node
// installs them while it exists; without it they answer the error item.
//
// They run in scripts (and the tasks that scripts drive) only: a formula of a table cell or a page reaches
// none of them but SQLError.

#include <string>

class TFuncCall;
enum class TEvalFunction : std::uint8_t;

[[nodiscard]] bool FuncCallSQL(TEvalFunction function, TFuncCall& call);
// Installs the family (on) or takes it away when it is the one installed (off).
void SQLFunctionsInstall(bool on);
// The error text of the last SQL function (empty after a success).
const std::string& SQLLastError();
