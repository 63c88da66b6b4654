#pragma once

// Plays the web server's part for one request without sockets: fills a response builder with the request
// (path, query, posted body, user level or session), checks the read level, runs the page node and
// returns the page bytes. Pages of every subsystem are tested through it, and the web server shares its
// request-filling steps (FillRequest).
//
// THTMLMemorySessions is a small session service for such tests: users are registered with their facts,
// sessions are numbered from a given first number.

#include "html/HTMLBuffer.h"
#include "html/HTMLSession.h"
#include "tree/Forward.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class THTMLMemorySessions : public THTMLSessionService {
public:
    explicit THTMLMemorySessions(std::uint32_t firstNumber = 1000000001u);
    ~THTMLMemorySessions() override;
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

// What happened to the request.
enum class THTMLTestOutcome : std::uint8_t {
    Page, // the page was written
    NotFound, // the path names no node
    Forbidden, // the user may not read the node
};

// The page mode that asks for the destruction of the node.
inline constexpr std::int32_t kHTMLKillPageMode = 32767;

class THTMLTestRequest {
public:
    explicit THTMLTestRequest(TNod& siteRoot);
    ~THTMLTestRequest();

    // "/a/b-3": the node's web path and, after "-", the page mode; a leading "/WSID<n>" binds session n.
    THTMLTestRequest& Path(std::string_view path);
    // The query string as the browser sends it (percent-coded); stored decoded once, as the server does.
    THTMLTestRequest& Query(std::string_view query);
    // A posted form body ("a=1&BP_12=x").
    THTMLTestRequest& Body(std::string_view body);
    // The user level of a request without session (0 anonymous .. 4 administrator).
    THTMLTestRequest& UserLevel(std::uint8_t level);
    THTMLTestRequest& Host(std::string_view host, std::uint16_t port);

    // Runs the request as the server does: read level, edit mode, posted fields, query values, then the
    // node's page; "KillConf" in the query gives the deletion confirmation, page mode 32767 by a user who
    // may write the node the deleted-object page and the node's destruction. Returns the page bytes (empty
    // unless the outcome is Page).
    std::string Run();
    THTMLTestOutcome Outcome() const { return m_outcome; }
    THTMLBuffer& Builder() { return *m_builder; }
    TNod* PageNod() const { return m_node; }

    // The server's request steps on a builder: path, mode and session; the query decoded once.
    static TNod* FillRequest(THTMLBuffer& builder, TNod& siteRoot, std::string_view path, std::string_view query);

private:
    TNod& m_siteRoot;
    std::unique_ptr<THTMLBuffer> m_builder;
    std::string m_path = "/";
    std::string m_query;
    std::string m_body;
    std::uint8_t m_userLevel = 0;
    std::string m_host = "127.0.0.1";
    std::uint16_t m_port = 80;
    TNod* m_node = nullptr;
    THTMLTestOutcome m_outcome = THTMLTestOutcome::NotFound;
};
