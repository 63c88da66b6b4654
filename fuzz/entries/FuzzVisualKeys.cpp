/*
 * Plays the fuzz bytes into a terminal session as a run of short receptions, with a screen that
 * only counts the keys it gets. The session keeps its pending input from one reception to the
 * next, so a message may be split between pieces. The bound on the keys is therefore checked once,
 * over the whole run.
 */
#include "entries/FuzzVisualKeys.h"

#include "kelbus/Mess_Visual.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"

#include <algorithm>
#include <memory>

namespace {

class TCountingScreen : public TNodScreen {
public:
    int keys = 0;
    bool OpenSession(TSocketVisual& /*socket*/, std::unique_ptr<TVisualSession>& session) override
    {
        session = std::make_unique<TVisualSession>();
        return true;
    }
    void Key(TSocketVisual& /*socket*/, TVisualSession* /*session*/, bool /*lowerCase*/, std::uint8_t key) override
    {
        Check(key <= 9, "FuzzVisualKeys: a key beyond 9");
        ++keys;
    }
};

} // namespace

void FuzzVisualKeys(std::span<const std::uint8_t> bytes)
{
    TNodOwner screenOwner(new TCountingScreen);
    auto& screen = static_cast<TCountingScreen&>(*screenOwner);
    TSocketVisual socket { ConnParams {} };
    socket.Attach(&screen);
    Check(socket.AttachedScreen() == &screen, "FuzzVisualKeys: the screen was not attached");
    std::size_t escapes = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A first byte of 0x25 asks for 5 bytes, cut to 2 if only 2 follow it. The subtraction
        // cannot wrap, since the loop condition keeps at below the size.
        const std::size_t length = std::min<std::size_t>(bytes[at] & 15, bytes.size() - at - 1);
        ++at;
        TBuffer buffer;
        buffer.Append(bytes.data() + at, length);
        // Only the bytes really fed are counted; a length byte equal to 0x1B never reaches the
        // session.
        escapes += static_cast<std::size_t>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + length), std::uint8_t { 0x1B }));
        at += length;
        Check(socket.OnReceive(buffer) == TStatus::Ok, "FuzzVisualKeys: a reception refused");
        Check(buffer.IsEmpty(), "FuzzVisualKeys: bytes left in the reception");
        Check(socket.PendingInput() <= TSocketVisual::kPendingMax, "FuzzVisualKeys: pending input past 255");
    }
    Check(static_cast<std::size_t>(screen.keys) <= escapes, "FuzzVisualKeys: more keys than messages");
    socket.Detach(&screen);
}
