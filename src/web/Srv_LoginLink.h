#pragma once

// One-time login links: how the program's own main window opens the operator's browser already logged in
// without a password on any command line or in any address. The window asks the sessions folder for a
// link; the link carries a random token (128 bits from the system's random source, 32 hexadecimal
// digits) that stands for one user for a short while (kLoginLinkLifetime seconds). The first request that
// shows it to the login form opens the user's session and spends it; a second use, a late one or a wrong
// token finds nothing and the browser gets the normal login form. A token is never written to a trace:
// the traffic monitor masks it as it masks a password, and the login form removes it from the query
// before anything copies the query into a page.
//
// The sessions folder keeps the pending tokens (TNodSessionFolder::LoginLinks) with its sessions: they go
// when the folder stops, and a user's go with the user.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNod;
class TNodUser;

// The query parameter of the login form that carries a token.
inline constexpr std::string_view kLoginLinkParam = "WOTL";
// Seconds a token can be used after it was made.
inline constexpr std::int32_t kLoginLinkLifetime = 60;
// Tokens pending at most; a new one beyond takes the place of the oldest.
inline constexpr std::size_t kLoginLinkMaxPending = 4;
// Hexadecimal digits of a token (16 random bytes).
inline constexpr std::size_t kLoginLinkTokenDigits = 32;

class TWebLoginLinks {
public:
    // A new token standing for the user until kLoginLinkLifetime seconds from now (Uptime).
    std::string Create(TNodUser& user);
    // The user of a pending token, which is spent whatever follows; nullptr for a token that is unknown,
    // spent or expired. Tokens are compared in constant time.
    TNodUser* Redeem(std::string_view token);
    // The user is going away: its tokens go.
    void ForgetUser(const TNod* user);
    void Clear() { m_pending.clear(); }
    // The tokens that can still be used.
    std::size_t PendingCount();

private:
    struct TPending {
        std::string token;
        TNodUser* user = nullptr;
        std::int32_t expires = 0;
    };
    void DropExpired();
    std::vector<TPending> m_pending; // oldest first
};

// A random token of kLoginLinkTokenDigits lower-case hexadecimal digits. A random source that fails is a
// fatal fault.
std::string WebRandomLoginToken();
// The path and query of a one-time login link for the user (the login form of the sessions folder with
// the token), to be put after "http://<host>:<port>"; empty without sessions folder or when the user is
// disabled.
std::string WebLoginLinkPath(TNodUser& user);
