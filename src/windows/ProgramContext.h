#pragma once

#include "comm/CommContext.h"
#include "eval/EvalContext.h"
#include "html/HTMLContext.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "kernel/K2Context.h"
#include "platform/os/NestedContext.h"
#include "resources/ResourcesContext.h"
#include "system/SystemContext.h"
#include "telegestion/TeleContext.h"
#include "trace/TraceContext.h"
#include "tracefile/TraceFileContext.h"
#include "tree/Nod.h"
#include "web/WebContext.h"
#include "windows/WActive.h"

// The program context: everything the running program keeps between two events, one object that
// main builds first and frees last (a test builds its own and throws it away). It owns each layer's
// piece, in the layering order, so that a lower piece outlives every higher one:
//   - kernel: the clock, the kernel record, the language, the platform layer in use, the store;
//   - tree: what the program tree reads from higher layers (page writer, structure log, station
//     URL); the back form gives it to the tree it makes;
//   - trace files: the trace files kept open for appends by name;
//   - html: the current page builder, the session service, the page environment;
//   - eval: the last evaluation's error flag, the depth of nested evaluations, the script task's line;
//   - comm: the protocol registry, the monitoring switch, the monitor window's hook;
//   - ipstack: the loop the IP networks use, their exception hook, the IP hub, the service ports;
//   - web: the users and sessions folders, the client of the request being served;
//   - journal: the one journal of the running tree;
//   - resources: the resource folder of the running tree;
//   - trace: the registry of the live trace blocks;
//   - telegestion: the telegestion folder of the running tree;
//   - system: the configuration, system and preferences nodes, the process folder, whether the program's
//     trees may open sockets, the explorer's page writer and the program tree's context;
//   - windows: the window and active-form registries, the exception box's window, the about box, the
//     drag, the parameter forms.
// Each piece is reached by the layer that owns it through its own current-context accessor
// (KernelContext(), the tree's through its root, TraceFileContext(), HTMLContext(), EvalContext(), CommContext(),
// TcpipContext(), WebContext(), JrnlContext(), ResourcesContext(), TraceContext(), TeleContext(), SystemContext(),
// ShellContext()), so
// that no layer sees a type of a higher one. What the context never does: own the loop, the application or the main
// window (main and the application own them), or free a node. Nothing else keeps state between two events:
// tools/check-globals (run by
// ./dorvan test) names any other writable global of the libraries, tools/globals.allowed the few that stay and why.
class TProgramContext : public TNestedContext<TProgramContext> {
public:
    TProgramContext() { system.programTree = &tree; }

    TKernelContext kernel;
    TTreeContext tree;
    TTraceFileContext traceFiles;
    THTMLContext html;
    TEvalContext eval;
    TCommContext comm;
    TTcpipContext tcpip;
    TWebContext web;
    TJrnlContext journal;
    TResourcesContext resources;
    TTraceContext trace;
    TTeleContext telegestion;
    TSystemContext system;
    TShellContext shell;
};

// The current program context; there must be one (main and the shell's test fixture build it).
TProgramContext& ProgramContext();
