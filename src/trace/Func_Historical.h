#pragma once

// The Historical functions of the expression language (TraceFnctExportBlob .. TraceFileName): scripts and
// formulas read, append to, export, import, copy and purge trace files.
//
// A trace name (and the text file of an export or import) is a name below the trace folder ("Trace/"
// beside the program), "\" or "/" between its folders: an absolute name or one that climbs with ".." is
// refused (false, 0 or an empty text), and the process's working folder is never changed. Times are
// QorTimes (kernel times) turned into trace times at the file; a missing start is 0, a missing end the
// time of #Futur.
//
// What scripts write never converts a file of another kind: a digital sample offered to an analog trace
// is refused, and so is an import or a copy into a trace of another kind. The functions that change or
// write files from a trace (TraceValueChange, TraceExport, TraceFullExport, the imports, TracePurge) are
// not offered to table cells. An evaluation made for a web user (a synoptic page's script) writes a trace
// file only when that user reaches the write level of the trace block that records into it; a file that no
// block records is written by the tree's own scripts only.

#include <cstdint>

class TFuncCall;
enum class TEvalFunction : std::uint8_t;

// The family (see eval/EvalContext.h): true when the function is one of the Historical group.
[[nodiscard]] bool FuncCallHistorical(TEvalFunction function, TFuncCall& call);
