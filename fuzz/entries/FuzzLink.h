#pragma once

// What the fuzz entries of the line protocols share: a network without a medium whose channels are fed
// by the entry (bytes in pieces, ticks between them), and the helpers that cut an input into those pieces.
// The protocol code on top is the program's own (registry, handler, socket); only the medium is a stand-in.

#include "comm/Net.h"
#include "tree/Nod.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TNodFolderUser;
class TNodSessionFolder;
struct TFuzzSite;

// A network without a medium: channels it opens are TFuzzCv (a connection that opens through it gets one).
class TFuzzNet final : public TNodNet {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
};

// A channel whose line is the entry: what the protocol sends is kept in `sent`, a blocked line takes
// nothing (answers wait), a tick goes to its handler as a medium's tick does.
class TFuzzCv final : public TCv {
public:
    using TCv::TCv;
    TStatus Open(TNod* owner, const ConnParams& params) override { return OpenWithRegistry(owner, params); }
    TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void HoldReceive(bool hold) override { held = hold; }
    void Event(TTeleEvent kind) override;
    // The first socket of the first handler, nil when none is left.
    TNetSocket* Socket() const;
    // Hands bytes to the channel as its line would; false once the channel or its socket closed.
    bool Feed(std::string_view bytes);
    // One tick of the channel; false once the channel or its socket closed.
    bool Tick();
    bool Alive() const;

    std::string sent;
    bool blocked = false;
    bool held = false;
};

// The platform clock stands still for the life of the object (the kernel's time base restarts on it) and
// moves only when the entry moves it: a run replays the same, and time-outs of seconds are reached at once.
class TFuzzClock {
public:
    TFuzzClock();
    ~TFuzzClock();
    TFuzzClock(const TFuzzClock&) = delete;
    TFuzzClock& operator=(const TFuzzClock&) = delete;
    void Advance(std::int64_t ms);
};

// An input cut the way the entries read it: the first byte chooses the arrival size (low four bits: 1 to
// 16 bytes, bits 4-5: times 1, 4, 16 or 64) and the ticks after each arrival (bits 6-7: 0 to 3), the rest
// is the stream.
struct TFuzzPieces {
    explicit TFuzzPieces(std::span<const std::uint8_t> bytes);
    // The next piece of the stream; empty at its end.
    std::string_view Next();
    bool AtEnd() const { return m_at >= stream.size(); }

    std::string_view stream;
    std::size_t step = 1;
    int ticks = 0;

private:
    std::size_t m_at = 0;
};

// A conversation on a channel of the site's network, opened for `owner` with the record (its line blocked
// when asked): each piece of the stream is handed to the channel, then 1 + pieces.ticks ticks follow, and
// after the stream up to `drain` more; a tick moves the clock 10 ms, ticks the channel and reaches the main
// loop's safe point. It ends early when the channel or its socket closed, or when a command deleted the
// network itself. `each` sees the channel after every arrival and tick (the only place where it may: the
// channel goes with a deleted network); afterwards the channel is closed and freed with the network's
// leftovers. What the program sent, in order (empty when the channel did not open).
std::string FuzzConversation(TFuzzSite& site, TNod* owner, const ConnParams& params, bool blocked, TFuzzPieces& pieces,
    TFuzzClock& clock, int drain, const std::function<void(TFuzzCv&)>& each = {});

// A peer that answers in lock-step (a modem, a POP3 server): each line of the stream (up to and with its
// LF) is handed to `deliver` in arrivals of the piece size, with 1 + pieces.ticks calls of `tick` after each;
// then `tick` runs until `said` (the count of bytes the program sent) grows or `quiet` ticks passed (the
// lines of a message, unsolicited codes). It stops as soon as `deliver` or `tick` answers false.
void FuzzLockStep(const TFuzzPieces& pieces, int quiet, const std::function<bool(std::string_view)>& deliver,
    const std::function<bool()>& tick, const std::function<std::size_t()>& said);

// The small tree of a site that the server entries serve: "System" with its users folder (the
// administrator "Admin" with the password kFuzzAdminPassword) and sessions folder, pages "P" (a text
// "Text", a folder "Q") and the network "Net" (off: it opens nothing by itself).
inline constexpr std::string_view kFuzzAdminPassword = "fuzz";
struct TFuzzSite {
    TFuzzSite();
    ~TFuzzSite();
    TNodRootOwner root;
    TNod* system = nullptr;
    TNodFolderUser* users = nullptr;
    TNodSessionFolder* sessions = nullptr;
    TNod* pages = nullptr;
    TFuzzNet* net = nullptr;
};
