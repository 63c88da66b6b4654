#pragma once

// A pair of pseudo-terminals joined by socat: bytes written on one end come out of the other. The ends
// are symbolic links in a folder of the caller's ("<folder>a" for the program, "<folder>b" for the
// peer). Freeing the pair stops socat.

#include "support/PeerProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

class TPtyPair {
public:
    explicit TPtyPair(const std::string& folder)
        : m_programEnd(folder + "a")
        , m_peerEnd(folder + "b")
    {
        m_socat = std::make_unique<TPeerProcess>(std::vector<std::string> {
            "socat", "-b65536", "pty,raw,echo=0,link=" + m_programEnd, "pty,raw,echo=0,link=" + m_peerEnd });
        // socat makes both links at once; a bounded wait for them (the only wait: a process starting).
        for (int i = 0; i < 500 && !Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool Ready() const { return Exists(m_programEnd) && Exists(m_peerEnd); }
    const std::string& ProgramEnd() const { return m_programEnd; }
    const std::string& PeerEnd() const { return m_peerEnd; }

private:
    static bool Exists(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0;
    }
    std::string m_programEnd;
    std::string m_peerEnd;
    std::unique_ptr<TPeerProcess> m_socat;
};
