#include "platform/os/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

pid_t OsSpawn(const std::vector<std::string>& argv, std::string_view folder, bool quiet)
{
    OsReapChildren();
    if (argv.empty() || argv.front().empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    const std::string where(folder);
    if (!where.empty() && posix_spawn_file_actions_addchdir_np(&actions, where.c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    if (quiet
        && (posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0
            || posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0)) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    pid_t child = -1;
    const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    Children().push_back(child);
    return child;
}

void OsReapChildren()
{
    std::erase_if(Children(), [](pid_t child) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        return done == child || (done < 0 && errno == ECHILD);
    });
}

int OsWaitChild(pid_t child)
{
    auto& children = Children();
    const auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) return -1;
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

void SetDocumentOpener(std::string_view program) { Opener() = program.empty() ? "xdg-open" : std::string(program); }
