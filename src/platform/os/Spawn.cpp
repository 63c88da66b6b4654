/*
 * Starts programs through posix_spawnp and keeps the ids of their processes in one list, which
 * ties the functions together: Spawn adds an id, and reaping, waiting or OsChildEnded takes it off
 * once the child is collected. An id that is not listed counts as not ours or already collected,
 * and waitpid is not called for it. The list and the opener's name have no lock, so callers must
 * not use them from several threads at once.
 */
#include "platform/os/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Process-wide by nature: the children of the process, whoever started them, are reaped by it.
std::vector<pid_t>& Children()
{
    static std::vector<pid_t> children;
    return children;
}

// The desktop's document opener, one for the process (tests point it at a recording script).
std::string& Opener()
{
    static std::string opener = "xdg-open";
    return opener;
}

} // namespace

namespace {

// Where the child's standard output and errors go: the program's own, /dev/null, or a file descriptor.
struct TChildOutput {
    bool quiet = false;
    int file = -1;
};

pid_t Spawn(const std::vector<std::string>& argv, std::string_view folder, TChildOutput output)
{
    // Comes before the checks, so ended children are collected even when this start fails.
    OsReapChildren();
    if (argv.empty() || argv.front().empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the call; the null entry after them marks
    // the end for posix_spawnp.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    const std::string where(folder);
    if (!where.empty() && posix_spawn_file_actions_addchdir_np(&actions, where.c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    if (output.quiet
        && (posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0
            || posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0)) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The copies on 1 and 2 stay open in the started program although the file itself is opened
    // close-on-exec, since dup2 does not carry that flag over.
    if (output.file >= 0
        && (posix_spawn_file_actions_adddup2(&actions, output.file, 1) != 0
            || posix_spawn_file_actions_adddup2(&actions, output.file, 2) != 0)) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    pid_t child = -1;
    // The error number is the return value here, not errno.
    const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    Children().push_back(child);
    return child;
}

} // namespace

pid_t OsSpawn(const std::vector<std::string>& argv, std::string_view folder, bool quiet)
{
    return Spawn(argv, folder, TChildOutput { quiet, -1 });
}

void OsReapChildren()
{
    std::erase_if(Children(), [](pid_t child) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // 0 means still running and keeps the entry; ECHILD means there is no such child to wait
        // for, so the entry goes too.
        return done == child || (done < 0 && errno == ECHILD);
    });
}

int OsWaitChild(pid_t child)
{
    auto& children = Children();
    const auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) return -1;
    // Taken off before the wait, whatever its outcome, so the loop in OsWaitAllChildren gets
    // shorter each round and ends.
    children.erase(found);
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void OsWaitAllChildren()
{
    while (!Children().empty()) (void)OsWaitChild(Children().front());
}

pid_t OsOpenDocument(std::string_view target, bool quiet)
{
    if (target.empty()) return -1;
    return OsSpawn({ Opener(), std::string(target) }, {}, quiet);
}

TOsWatchedChild OsOpenDocumentWatched(std::string_view target)
{
    TOsWatchedChild watched;
    if (target.empty()) return watched;
    // A file without a name, in the temporary folder: only this process and the child hold it.
    const int file = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0) return watched;
    watched.pid = Spawn({ Opener(), std::string(target) }, {}, TChildOutput { false, file });
    if (watched.pid < 0) {
        ::close(file);
        return watched;
    }
    // Set only after a successful start, so a result with pid -1 carries no file to close.
    watched.output = file;
    return watched;
}

bool OsChildEnded(pid_t child, int& status)
{
    auto& children = Children();
    const auto found = std::find(children.begin(), children.end(), child);
    // A child collected earlier, for instance by the reaping in a later Spawn, is no longer
    // listed: it counts as ended and status keeps the caller's value.
    if (found == children.end()) return true;
    int raw = 0;
    const pid_t done = ::waitpid(child, &raw, WNOHANG);
    // An interrupted call answers like a running child; the entry stays, so the caller can ask
    // again.
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    children.erase(found);
    if (done != child) {
        status = -1;
        return true;
    }
    // An exit with 3 gives 3, an end by signal 15 gives 143.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return true;
}

std::string OsTakeChildOutput(int& fd, std::size_t limit)
{
    std::string text;
    if (fd < 0) return text;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        const std::size_t length = std::min(size, limit);
        text.resize(length);
        // pread takes its own offset, so the position the child's writes moved does not matter: of
        // 5000 bytes with a limit of 1000, it reads from 4000.
        const ssize_t got = ::pread(fd, text.data(), length, static_cast<off_t>(size - length));
        // A short read trims the text, a failed one empties it.
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    fd = -1;
    return text;
}

void SetDocumentOpener(std::string_view program) { Opener() = program.empty() ? "xdg-open" : std::string(program); }
