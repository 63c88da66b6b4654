#include "support/ModemPeer.h"

#include <chrono>
#include <sstream>

namespace {

// The longest real wait for the modem's bytes in one 10 ms step of the fake clock: the modem program answers
// in well under a millisecond when the machine is idle, so this only counts under load.
constexpr int kPeerWaitMs = 50;
// The longest real silence waited out in a row: a far end that has said nothing for this long is silent on
// purpose (a unit that never answers, a modem that lets the line drop), not late, and the fake clock then runs
// on at full speed until it speaks again. Without it a silent minute of fake time costs five minutes of real time.
constexpr auto kPeerSilenceLimit = std::chrono::seconds(2);

} // namespace

bool TModemPeer::Start(const std::string& folder, const std::vector<std::string>& options)
{
    m_peer.reset();
    m_pair = std::make_unique<TPtyPair>(folder);
    if (!m_pair->Ready()) return false;
    std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("fake_modem.py"), m_pair->PeerEnd() };
    argv.insert(argv.end(), options.begin(), options.end());
    m_peer = std::make_unique<TPeerProcess>(argv);
    return true;
}

const std::string& TModemPeer::Output()
{
    static const std::string none;
    if (m_peer == nullptr) return none;
    (void)m_peer->Done(); // reads what it wrote, whether or not it has ended
    return m_peer->Output();
}

std::vector<std::string> TModemPeer::Lines(std::string_view prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(Output());
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    return lines;
}

bool RunUntil(TEventLoop& loop, const std::function<void(std::int64_t)>& step, const std::function<bool()>& waiting,
    const std::function<bool()>& done, int realSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(realSeconds);
    auto silence = Clock::duration::zero();
    bool waited = false;
    while (Clock::now() < until) {
        if (done()) return true;
        step(10);
        // Looked at between the tick and the reading too: a state the tick enters may last only until the
        // modem's answer is read.
        if (done()) return true;
        // Each new wait for the far end has the whole limit.
        const bool waits = waiting();
        if (waits && !waited) silence = Clock::duration::zero();
        waited = waits;
        const bool wait = waits && silence < kPeerSilenceLimit;
        const auto before = Clock::now();
        if (loop.RunOnce(wait ? kPeerWaitMs : 1) > 0)
            silence = Clock::duration::zero();
        else if (wait)
            silence += Clock::now() - before;
    }
    return done();
}
