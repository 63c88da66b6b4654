#pragma once

#include <cstddef>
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
// OsOpenDocument whose messages (standard output and errors) go into a file of its own, which nobody else
// can open (it has no name): a caller that watches the child reads them once it has ended, to say why it
// failed. pid -1 (and no file) when the opener cannot start.
struct TOsWatchedChild {
    pid_t pid = -1;
    int output = -1; // the messages' file, the caller's to close (OsTakeChildOutput)
};
TOsWatchedChild OsOpenDocumentWatched(std::string_view target);
// Whether the child has ended; never blocks. An ended child is reaped here (none is left defunct) and its
// exit status is in `status` (128 + the signal's number for a child a signal ended).
[[nodiscard]] bool OsChildEnded(pid_t child, int& status);
// The last `limit` bytes of a watched child's messages; closes the file (fd becomes -1).
std::string OsTakeChildOutput(int& fd, std::size_t limit);
// The program that opens documents: "xdg-open" unless a test replaces it (empty: back to it).
void SetDocumentOpener(std::string_view program);
