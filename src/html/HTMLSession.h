#pragma once

// What the page builder needs of the web server's sessions and users. The web server fills this
// interface (its session folder and user nodes); the builder never holds a session by reference,
// it looks the session up by number for every use.

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

// The facts about a user node that pages read.
struct THTMLUserInfo {
    bool isUser = false; // the node is a user of the user folder
    std::uint8_t kind = 0; // the user's level, 0 anonymous .. 4 administrator
    bool expert = false;
    std::uint8_t accountKind = 0; // 0 user, 1 principal, 2 anonymous, 3 system account
};

inline constexpr std::uint8_t kAccountSystem = 3;
inline constexpr std::size_t kSessionNameMax = 19;
inline constexpr std::size_t kSessionValueMax = 255;

// One web session: its number, its user and its named values (name at most 19 characters, value at
// most 255).
class THTMLSessionRecord {
public:
    virtual ~THTMLSessionRecord() = default;
    virtual std::uint32_t Number() const = 0;
    virtual TNod* User() const = 0;
    virtual std::int32_t CreationTime() const = 0;
    // Replaces the value of a name or adds one; false when there is no room.
    [[nodiscard]] virtual bool SetValue(std::string_view name, std::string_view value) = 0;
    // True and the value when the name exists.
    [[nodiscard]] virtual bool GetValue(std::string_view name, std::string& value) const = 0;
    // Empties one value; an empty name empties them all.
    [[nodiscard]] virtual bool ClearValue(std::string_view name) = 0;
    [[nodiscard]] virtual bool HasValue(std::string_view name) const = 0;
};

class THTMLSessionService {
public:
    virtual ~THTMLSessionService() = default;
    // A new session for the user; 0 when none can be opened.
    virtual std::uint32_t OpenSession(TNod& user) = 0;
    // Frees that session; false for 0 or an unknown number.
    [[nodiscard]] virtual bool CloseSession(std::uint32_t number) = 0;
    virtual THTMLSessionRecord* FindSession(std::uint32_t number) = 0;
    virtual THTMLUserInfo UserInfo(const TNod& node) const = 0;
};

// The service the web server installed, or nullptr (no sessions: every session operation answers
// false, 0 or the default).
THTMLSessionService* HTMLSessionService();
void HTMLSetSessionService(THTMLSessionService* service);
