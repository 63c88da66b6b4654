#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The path of a peer script of tests/peers/: under the source tree ctest names, or beside this file's
// folder when a test is run by hand.
std::string PeerScriptPath(std::string_view name);

// A program run as a test peer (curl, a python3 script, ...): started from an argument vector, never
// through a shell, its standard output kept. Freeing a peer that has not ended kills it.
class TPeerProcess {
public:
    enum class TErrors : bool {
        Shown, // its standard error goes to the test's own
        Kept, // its standard error goes into Output() with its standard output
    };
    explicit TPeerProcess(std::vector<std::string> argv, TErrors errors = TErrors::Shown);
    ~TPeerProcess();
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    // Whether it has ended; reads what it wrote so far either way.
    bool Done();
    // Waits for its end, at most realSeconds of real time (a process of its own takes what it takes; the
    // bound makes a peer that hangs a failure, not a test that never ends). False when it has not ended.
    bool WaitDone(int realSeconds);
    const std::string& Output() const { return m_output; }
    int ExitCode() const { return m_exit; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_done = false;
    int m_exit = -1;
    std::string m_output;
};

// A python3 script as a peer, run by Debian's interpreter (where its python3-* packages install).
class TPythonPeer : public TPeerProcess {
public:
    explicit TPythonPeer(const std::string& script)
        : TPeerProcess({ "/usr/bin/python3", "-c", script })
    { }
};
