#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Starting other programs. Every program runs from an argument vector: nothing ever goes through
// a shell, so no text from a page, a file or a peer can change what runs. The children are reaped
// without blocking at each later start (and by OsReapChildren), so none is left a zombie.

// Starts program (looked up on PATH when it holds no "/") with the arguments, in folder when it is
// not empty; quiet: its output and errors go to /dev/null instead of the program's own. The child's
// process id, or -1 when it could not be started.
pid_t OsSpawn(const std::vector<std::string>& argv, std::string_view folder = {}, bool quiet = false);
// Collects every child that has ended; never blocks.
void OsReapChildren();
// Waits for one child to end and answers its exit status (-1 when it is not ours or did not exit
// normally). For tests and for callers that must have the result.
int OsWaitChild(pid_t child);

// Waits for every child started here to end (tests).
void OsWaitAllChildren();

// Opens a document, a folder or an address with the desktop's choice of program (xdg-open).
// The target is one argument whatever characters it holds. -1 when the opener cannot start. Quiet: the
// opener's messages, which repeat the target, stay out of the program's output (a target that carries a
// secret, such as a one-time login link).
pid_t OsOpenDocument(std::string_view target, bool quiet = false);
// The program that opens documents: "xdg-open" unless a test replaces it (empty: back to it).
void SetDocumentOpener(std::string_view program);
