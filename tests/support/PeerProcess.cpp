/*
 * Runs a child program and collects its output through a pipe that the parent reads without
 * blocking. Done() both drains the pipe and reaps the child, WaitDone() polls it, and the
 * destructor kills and reaps a child that Done() has not yet seen end.
 */
#include "support/PeerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TPeerProcess::TPeerProcess(std::vector<std::string> argv, TErrors errors)
{
    if (argv.empty()) return;
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        if (errors == TErrors::Kept) ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        return;
    }
    m_out = out[0];
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
}

TPeerProcess::~TPeerProcess()
{
    if (m_pid > 0 && !m_done) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
}

bool TPeerProcess::Done()
{
    char chunk[4096];
    for (;;) {
        // Zero is end of file and -1 also covers a pipe that is empty for now; both just end this
        // round of reading.
        const ssize_t n = m_out >= 0 ? ::read(m_out, chunk, sizeof chunk) : 0;
        if (n <= 0) break;
        m_output.append(chunk, static_cast<std::size_t>(n));
    }
    if (!m_done && m_pid > 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Set before the nested Done(), which then only fetches what the child wrote between
            // the last read and its end, and does not wait for it again.
            m_done = true;
            // A child ended by a signal has no exit code and gives -1.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            (void)Done();
        }
    }
    return m_done;
}

bool TPeerProcess::WaitDone(int realSeconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(realSeconds);
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string PeerScriptPath(std::string_view name)
{
    const char* top = std::getenv("DORVAN_SOURCE_DIR");
    std::string folder = top != nullptr ? std::string(top) + "/tests/peers/" : std::string(__FILE__);
    if (top == nullptr) folder = folder.substr(0, folder.rfind('/')) + "/../peers/";
    return folder + std::string(name);
}
