/*
 * Keeps open sessions in one map by number and user facts in another by node address, so tests can
 * run session code with no server behind it. OpenSession builds a record under the next number,
 * FindSession lends that record out, and its named values live in it until CloseSession erases it.
 * The two maps are independent: a session opens for a node whether or not facts were added for it.
 */
#pragma once

// A small session service for the page builder's own tests: users are registered with their facts,
// sessions are numbered from a given first number. (Page tests that go through the web server use the
// server's sessions instead: web/WebTestRequest.h.)

#include "html/HTMLSession.h"
#include "kernel/K2Tool.h"
#include "tree/Forward.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class THTMLMemorySessions : public THTMLSessionService {
public:
    explicit THTMLMemorySessions(std::uint32_t firstNumber = 1000000001u);
    ~THTMLMemorySessions() override;
    // The key is the node's address, so the facts are found only through the same object; adding
    // it again replaces them.
    void AddUser(TNod& user, THTMLUserInfo info) { m_users[&user] = info; }

    std::uint32_t OpenSession(TNod& user) override;
    bool CloseSession(std::uint32_t number) override;
    THTMLSessionRecord* FindSession(std::uint32_t number) override;
    THTMLUserInfo UserInfo(const TNod& node) const override;
    std::size_t SessionCount() const { return m_sessions.size(); }

private:
    class TSession;
    std::uint32_t m_nextNumber;
    std::map<const TNod*, THTMLUserInfo> m_users;
    std::map<std::uint32_t, std::unique_ptr<TSession>> m_sessions;
};

class THTMLMemorySessions::TSession : public THTMLSessionRecord {
public:
    TSession(std::uint32_t number, TNod* user)
        : m_number(number)
        , m_user(user)
    { }
    std::uint32_t Number() const override { return m_number; }
    TNod* User() const override { return m_user; }
    std::int32_t CreationTime() const override { return 0; }
    bool SetValue(std::string_view name, std::string_view value) override
    {
        // Every method makes its key the same way, by cutting and then upper-casing. Names that
        // differ only in case or beyond kSessionNameMax therefore share one entry, and longer
        // values are cut silently.
        m_values[StrUpper(name.substr(0, kSessionNameMax))] = std::string(value.substr(0, kSessionValueMax));
        return true;
    }
    bool GetValue(std::string_view name, std::string& value) const override
    {
        const auto found = m_values.find(StrUpper(name.substr(0, kSessionNameMax)));
        if (found == m_values.end()) return false;
        value = found->second;
        return true;
    }
    bool ClearValue(std::string_view name) override
    {
        // An empty name clears all the values and reports true even if there were none.
        if (name.empty()) {
            m_values.clear();
            return true;
        }
        return m_values.erase(StrUpper(name.substr(0, kSessionNameMax))) > 0;
    }
    bool HasValue(std::string_view name) const override
    {
        return m_values.count(StrUpper(name.substr(0, kSessionNameMax))) > 0;
    }

private:
    std::uint32_t m_number;
    TNod* m_user;
    std::map<std::string, std::string> m_values;
};

inline THTMLMemorySessions::THTMLMemorySessions(std::uint32_t firstNumber)
    : m_nextNumber(firstNumber)
{ }
// Defined below TSession because destroying the map's unique_ptrs needs the complete type.
inline THTMLMemorySessions::~THTMLMemorySessions() = default;

inline std::uint32_t THTMLMemorySessions::OpenSession(TNod& user)
{
    // Started at 1234, the first session is 1234 and the next 1235; closing one does not give its
    // number back.
    const std::uint32_t number = m_nextNumber++;
    m_sessions[number] = std::make_unique<TSession>(number, &user);
    return number;
}

inline bool THTMLMemorySessions::CloseSession(std::uint32_t number)
{
    return number != 0 && m_sessions.erase(number) > 0;
}

inline THTMLSessionRecord* THTMLMemorySessions::FindSession(std::uint32_t number)
{
    const auto found = m_sessions.find(number);
    // The map keeps ownership, so the pointer is dead once the session is closed.
    return found == m_sessions.end() ? nullptr : found->second.get();
}

inline THTMLUserInfo THTMLMemorySessions::UserInfo(const TNod& node) const
{
    const auto found = m_users.find(&node);
    return found == m_users.end() ? THTMLUserInfo {} : found->second;
}
