// One-time login links: random tokens that stand for a user for a minute and open its session once.

#include "web/Srv_LoginLink.h"

#include "html/HTMLWebText.h"
#include "kernel/K2Time.h"
#include "platform/os/Check.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/random.h>

namespace {

// Equal in constant time for texts of the token's length: how much of a guess was right does not show.
bool SameToken(std::string_view a, std::string_view b)
{
    // The loop below reads exactly this many characters of both texts, so other lengths must leave
    // first.
    if (a.size() != kLoginLinkTokenDigits || b.size() != kLoginLinkTokenDigits) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < kLoginLinkTokenDigits; ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

} // namespace

std::string WebRandomLoginToken()
{
    std::array<unsigned char, kLoginLinkTokenDigits / 2> bytes {};
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop goes on
    // until all 16 are there.
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        Check(n > 0, "getrandom failed: no login link tokens");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(kLoginLinkTokenDigits);
    for (const unsigned char byte : bytes) {
        // High half first: byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0x0F];
    }
    return token;
}

std::string TWebLoginLinks::Create(TNodUser& user)
{
    // Expired tokens go first, so that a dead one does not cost a live one its place at the cap.
    DropExpired();
    if (m_pending.size() >= kLoginLinkMaxPending) m_pending.erase(m_pending.begin());
    TPending pending;
    pending.token = WebRandomLoginToken();
    pending.user = &user;
    // Made at uptime 100, a token expires at 160: it works at 159 and is dropped at 160.
    pending.expires = Uptime() + kLoginLinkLifetime;
    m_pending.push_back(pending);
    return m_pending.back().token;
}

TNodUser* TWebLoginLinks::Redeem(std::string_view token)
{
    DropExpired();
    // Every pending token is compared, whichever matches.
    std::size_t found = m_pending.size();
    // SameToken stands left of the && so that it runs for each entry even after a match.
    for (std::size_t i = 0; i < m_pending.size(); ++i)
        if (SameToken(m_pending[i].token, token) && found == m_pending.size()) found = i;
    if (found == m_pending.size()) return nullptr;
    // Taken before the erase, which destroys the entry.
    TNodUser* user = m_pending[found].user;
    m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(found));
    return user;
}

void TWebLoginLinks::ForgetUser(const TNod* user)
{
    // Entries hold plain pointers, so this must run before the user is freed, or Redeem could
    // return a dead one.
    std::erase_if(m_pending, [user](const TPending& pending) { return pending.user == user; });
}

std::size_t TWebLoginLinks::PendingCount()
{
    DropExpired();
    return m_pending.size();
}

void TWebLoginLinks::DropExpired()
{
    const std::int32_t now = Uptime();
    std::erase_if(m_pending, [now](const TPending& pending) { return now >= pending.expires; });
}

std::string WebLoginLinkPath(TNodUser& user)
{
    TNodSessionFolder* sessions = SessionFolder();
    if (sessions == nullptr || !user.Enabled()) return {};
    // Sub-page 1 is the login form. Each call makes a new token, which may push out the oldest
    // pending one.
    return WebNodUrl(sessions, 1) + "?" + std::string(kLoginLinkParam) + "=" + sessions->LoginLinks().Create(user);
}
