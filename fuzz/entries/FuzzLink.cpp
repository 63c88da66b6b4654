/*
 * Runs a protocol conversation without a real line. FuzzConversation opens a TFuzzCv on the site's
 * network, and Converse feeds it the pieces and ticks it; answers come back through Send into the
 * channel's text, which is collected after each step. TFuzzClock has to be alive meanwhile, since
 * each tick moves its time. FuzzLockStep is a separate path for peers that wait for an answer, and
 * works only through the callbacks it is given.
 */
#include "entries/FuzzLink.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "platform/os/Clock.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>

namespace {

constexpr std::int64_t kFuzzUtcMs = 1179207209000; // 2007-05-15 05:33:29 UTC

void Converse(TFuzzSite& site, TFuzzCv& channel, TFuzzPieces& pieces, TFuzzClock& clock, int drain,
    const std::function<void()>& each)
{
    // Remembers that the network was freed, and its channel with it; both references are then
    // dead.
    bool netFreed = false;
    // One tick and the safe point; false once the conversation is over.
    const auto tick = [&] {
        clock.Advance(10);
        const bool alive = channel.Tick();
        if (each) each();
        // Has to be read before the reaping, which may free the network. The callback runs earlier
        // still, because it looks at the channel.
        netFreed = site.net->IsDoomed() || site.root->IsDoomed();
        site.root->ReapDoomed();
        return alive && !netFreed;
    };
    bool alive = channel.Alive();
    while (alive && !pieces.AtEnd()) {
        alive = channel.Feed(pieces.Next());
        if (each) each();
        for (int n = 0; alive && n <= pieces.ticks; ++n) alive = tick();
    }
    for (int n = 0; alive && n < drain; ++n) alive = tick();
    // Neither the channel nor the network may be touched once they are freed.
    if (netFreed) return;
    if (!channel.IsClosed()) channel.Close(TStatus::End);
    site.net->Reap();
}

} // namespace

const TNodClass& TFuzzNet::StaticClass()
{
    static const TNodClass cls { "TFuzzNet", &TNodNet::StaticClass(), ClassInfo(1, 9325, 98, 0), &MakeNod<TFuzzNet> };
    return cls;
}

void TFuzzNet::OpenMedia(bool on, TRunState& status, TStatus& /*error*/)
{
    // There is no medium to wait for, so switching on reaches Start at once; switching off leaves
    // the status as it was.
    if (on) status = TRunState::Start;
}

std::unique_ptr<TCv> TFuzzNet::CreateChannel(const ConnParams& params) { return std::make_unique<TFuzzCv>(params); }

TStatus TFuzzCv::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    // The buffer stays untouched here, so the answer is kept by its sender; only an accepted one
    // is cleared.
    if (blocked) return TStatus::Wait;
    sent += buffer.ToString();
    buffer.Clear();
    return TStatus::Ok;
}

void TFuzzCv::Event(TTeleEvent kind)
{
    // The base class goes first and may close the channel, so the closed state is asked after it.
    TCv::Event(kind);
    if (kind == TTeleEvent::Tick && !IsClosed())
        if (TMessagerie* first = FirstHandler()) first->Event(TTeleEvent::Tick);
}

TNetSocket* TFuzzCv::Socket() const
{
    TMessagerie* handler = FirstHandler();
    return handler != nullptr ? handler->FirstSocket() : nullptr;
}

bool TFuzzCv::Alive() const
{
    const TNetSocket* socket = Socket();
    return !IsClosed() && socket != nullptr && !socket->IsClosed();
}

bool TFuzzCv::Feed(std::string_view bytes)
{
    if (!Alive()) return false;
    TBuffer buffer;
    buffer.AddStr(bytes);
    (void)OnReceive(buffer);
    // Asked again, because the bytes just received may have closed the channel or its socket.
    return Alive();
}

bool TFuzzCv::Tick()
{
    if (!Alive()) return false;
    Event(TTeleEvent::Tick);
    return Alive();
}

TFuzzClock::TFuzzClock()
{
    // The clock is switched before the reset, so the new time base is taken from the fake time;
    // the destructor keeps the same order on the way back.
    TPlatformClock::SetFake(kFuzzUtcMs);
    ClockResetForTests();
}

TFuzzClock::~TFuzzClock()
{
    TPlatformClock::UseSystem();
    ClockResetForTests();
}

void TFuzzClock::Advance(std::int64_t ms)
{
    TPlatformClock::Advance(ms);
    ClockUpdate();
}

TFuzzPieces::TFuzzPieces(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const std::uint8_t mode = bytes[0];
    // A first byte of 0x53 gives (1 + 3) * 4 = 16 bytes per arrival and ticks = 1; the largest
    // size is 16 * 64 = 1024.
    step = (1 + (mode & 0x0F)) * (std::size_t { 1 } << (2 * ((mode >> 4) & 3)));
    ticks = mode >> 6;
    // Only a view: the caller's bytes must outlive the pieces.
    stream = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
}

std::string_view TFuzzPieces::Next()
{
    if (AtEnd()) return {};
    const std::string_view piece = stream.substr(m_at, step);
    m_at += piece.size();
    return piece;
}

std::string FuzzConversation(TFuzzSite& site, TNod* owner, const ConnParams& params, bool blocked, TFuzzPieces& pieces,
    TFuzzClock& clock, int drain, const std::function<void(TFuzzCv&)>& each)
{
    // The network owns the channel from here on; the reference holds until the network reaps it.
    auto& channel = static_cast<TFuzzCv&>(site.net->AdoptChannel(std::make_unique<TFuzzCv>(params)));
    channel.blocked = blocked;
    if (channel.Open(owner, params) != TStatus::Ok) return {};
    std::string sent;
    Converse(site, channel, pieces, clock, drain, [&] {
        // Moved out at every step, so the text survives the channel.
        sent += channel.sent;
        channel.sent.clear();
        if (each) each(channel);
    });
    return sent;
}

void FuzzLockStep(const TFuzzPieces& pieces, int quiet, const std::function<bool(std::string_view)>& deliver,
    const std::function<bool()>& tick, const std::function<std::size_t()>& said)
{
    std::string_view stream = pieces.stream;
    while (!stream.empty()) {
        const std::size_t end = stream.find('\n');
        std::string_view line = stream.substr(0, end == std::string_view::npos ? stream.size() : end + 1);
        stream.remove_prefix(line.size());
        // Counted before the line goes out, so an answer given during its delivery already ends
        // the quiet wait.
        const std::size_t before = said();
        // A line of 10 bytes with a step of 4 arrives as 4, 4 and 2.
        for (; !line.empty(); line.remove_prefix(std::min(line.size(), pieces.step))) {
            if (!deliver(line.substr(0, pieces.step))) return;
            for (int n = 0; n <= pieces.ticks; ++n)
                if (!tick()) return;
        }
        for (int n = 0; n < quiet && said() == before; ++n)
            if (!tick()) return;
    }
}

TFuzzSite::TFuzzSite()
    : root(TNodRoot::Create(false))
{
    // The tree under the root owns these nodes; the members are plain pointers that are valid only
    // as long as their nodes live.
    system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
    users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
    sessions = static_cast<TNodSessionFolder*>(TNod::Create(TNodSessionFolder::StaticClass(), "Session", *system));
    if (users->AdminUser() != nullptr) users->AdminUser()->SetPassword(kFuzzAdminPassword);
    pages = TNod::Create(TNodFolder::StaticClass(), "P", *root);
    (void)TNod::Create(TNodVarString::StaticClass(), "Text", *pages);
    (void)TNod::Create(TNodFolder::StaticClass(), "Q", *pages);
    net = static_cast<TFuzzNet*>(TNod::Create(TFuzzNet::StaticClass(), "Net", *root));
}

TFuzzSite::~TFuzzSite() = default;
