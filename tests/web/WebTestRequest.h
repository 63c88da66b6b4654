#pragma once

// Page requests in tests, served by the web server itself: a request is written as HTTP bytes into a
// TSocketHTTP on a fake channel (no sockets), so that it takes the same road as a browser's: head
// parsing, session, path to node, levels, query values, posted fields, the delete rule and the page.
//
//   TWebTestRequest request(*root);
//   const std::string page = request.Path("/a/b-3").Query("x=1").UserLevel(4).Body("f=2").Run();
//
// A user level is given by a real session: the level's user of the global users folder (the
// administrator for 4, else an enabled user of that level, made when there is none) gets a session for
// the request, which ends with it. When the tree has no users and sessions folders, a small server tree
// beside the test's tree holds them (shared by the requests alive at the same time). After the request
// the test's tree reaches its safe point (nodes marked for freeing are freed), as the main loop does.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "tree/Nod.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <memory>
#include <string>
#include <string_view>

// The network of the fake channels of page requests.
class TWebTestNet : public TNodNet {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TWebTestNet", &TNodNet::StaticClass(), ClassInfo(1, 9311, 98, 0),
            &MakeNod<TWebTestNet> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void OpenMedia(bool on, TRunState& status, TStatus& /*error*/) override
    {
        if (on) status = TRunState::Start;
    }
    std::unique_ptr<TCv> CreateChannel(const ConnParams& /*params*/) override { return nullptr; }
};

// One accepted browser connection without a line: what the server sends is kept.
class TWebTestCv : public TCv {
public:
    using TCv::TCv;
    TStatus Open(TNod* owner, const ConnParams& params) override { return OpenWithRegistry(owner, params); }
    TStatus Send(TBuffer& buffer, TMessagerie& /*handler*/) override
    {
        sent += buffer.ToString();
        // Only the bytes are consumed: the request context keeps what the page set (content kind,
        // attachment name) for the test to read.
        buffer.TBuffer::Clear();
        return TStatus::Ok;
    }
    TStatus Arrive(std::string_view bytes)
    {
        TBuffer buffer;
        buffer.AddStr(bytes);
        return OnReceive(buffer);
    }
    TSocketHTTP* Socket() const
    {
        TMessagerie* handler = FirstHandler();
        return handler != nullptr ? static_cast<TSocketHTTP*>(handler->FirstSocket()) : nullptr;
    }
    std::string sent;
};

// The server side that page requests share: the network of their channels and, when the test's tree
// has none, the users and sessions folders.
class TWebTestServer {
public:
    static std::shared_ptr<TWebTestServer> Shared()
    {
        static std::weak_ptr<TWebTestServer> shared;
        std::shared_ptr<TWebTestServer> server = shared.lock();
        if (server == nullptr) {
            server = std::shared_ptr<TWebTestServer>(new TWebTestServer());
            shared = server;
        }
        return server;
    }
    ~TWebTestServer() { m_tree.reset(); }
    TWebTestNet& Net() { return *m_net; }

private:
    TWebTestServer()
        : m_tree(TNodRoot::Create(false))
    {
        (void)RegisterWebProtocols(ProtocolRegistry());
        m_net = static_cast<TWebTestNet*>(TNod::Create(TWebTestNet::StaticClass(), "WebTestNet", *m_tree));
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_tree);
        if (UsersFolder() == nullptr) (void)TNod::Create(TNodFolderUser::StaticClass(), "User", *system);
        // A test that installed a session service of its own keeps it.
        if (SessionFolder() == nullptr && HTMLSessionService() == nullptr)
            (void)TNod::Create(TNodSessionFolder::StaticClass(), "Session", *system);
    }
    TNodRootOwner m_tree;
    TWebTestNet* m_net = nullptr;
};

class TWebTestRequest {
public:
    explicit TWebTestRequest(TNod& siteRoot)
        : m_server(TWebTestServer::Shared())
        , m_siteRoot(siteRoot)
    { }
    ~TWebTestRequest()
    {
        if (m_channel != nullptr) {
            m_channel->Close(TStatus::End);
            m_server->Net().Reap();
        }
    }
    TWebTestRequest(const TWebTestRequest&) = delete;
    TWebTestRequest& operator=(const TWebTestRequest&) = delete;

    // "/a/b-3": the node's web path and, after "-", the page mode; a leading "/WSID<n>" names session n.
    TWebTestRequest& Path(std::string_view path)
    {
        m_path = std::string(path);
        return *this;
    }
    // The query string as the browser sends it (percent-coded).
    TWebTestRequest& Query(std::string_view query)
    {
        m_query = std::string(query);
        return *this;
    }
    // A posted form body ("a=1&BP_12=x"): the request is a POST.
    TWebTestRequest& Body(std::string_view body)
    {
        m_body = std::string(body);
        m_post = m_post || !body.empty();
        return *this;
    }
    // A POST even without a body (the delete forms post nothing but their URL).
    TWebTestRequest& Post()
    {
        m_post = true;
        return *this;
    }
    // The level of the request's user (0 anonymous .. 4 administrator), through a session of its own.
    TWebTestRequest& UserLevel(std::uint8_t level)
    {
        m_userLevel = level;
        return *this;
    }
    TWebTestRequest& Host(std::string_view host, std::uint16_t port)
    {
        m_host = std::string(host);
        m_port = port;
        return *this;
    }

    // Serves the request; the page bytes when a page was written (or the node deleted), else empty.
    std::string Run()
    {
        std::uint32_t session = 0;
        if (m_userLevel > 0) {
            TNodUser* user = UserOfLevel(m_userLevel);
            TSessionItem* item
                = user != nullptr && SessionFolder() != nullptr ? SessionFolder()->OpenSession(user) : nullptr;
            session = item != nullptr ? item->Number() : 0;
        }
        std::string target = session != 0 ? WebSessionPath(session) + m_path : m_path;
        if (!m_query.empty()) target += "?" + m_query;
        std::string request = (m_post ? "POST " : "GET ") + target
            + " HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: " + m_host + ":" + std::to_string(m_port) + "\r\n";
        if (m_post) request += "Content-Length: " + std::to_string(m_body.size()) + "\r\n";
        request += "\r\n" + m_body;

        TWebTestCv& channel = Channel();
        channel.sent.clear();
        (void)channel.Arrive(request);
        if (session != 0 && SessionFolder() != nullptr) (void)SessionFolder()->KillSession(session);
        // The main loop's safe point: nodes marked for freeing go now.
        if (TNodRoot* root = m_siteRoot.Root()) root->ReapDoomed();

        TSocketHTTP* socket = channel.Socket();
        m_outcome = socket != nullptr ? socket->LastOutcome() : TWebOutcome::NotFound;
        m_answer = channel.sent;
        const std::size_t end = m_answer.find("\r\n\r\n");
        const std::string body = end == std::string::npos ? std::string() : m_answer.substr(end + 4);
        return m_outcome == TWebOutcome::Page || m_outcome == TWebOutcome::Deleted ? body : std::string();
    }
    TWebOutcome Outcome() const { return m_outcome; }
    // Everything the server sent for the last request: status line, header lines and body.
    const std::string& Answer() const { return m_answer; }
    // The value of a header line of the last answer (what follows "Name:"); empty without the line.
    std::string Header(std::string_view name) const
    {
        const std::string_view head = std::string_view(m_answer).substr(0, m_answer.find("\r\n\r\n"));
        for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
            const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
                return std::string(line.substr(name.size() + 1));
        }
        return {};
    }
    // The file name that the last answer's Content-Disposition gives; empty without one.
    std::string AttachmentName() const
    {
        const std::string disposition = Header("Content-Disposition");
        const std::size_t name = disposition.find("filename=\"");
        if (name == std::string::npos) return {};
        const std::size_t from = name + 10;
        return disposition.substr(from, disposition.find('"', from) - from);
    }

private:
    TWebTestCv& Channel()
    {
        if (m_channel == nullptr) {
            ConnParams params;
            params.ProtocolId = kProtocolHTTP;
            params.Kind = TCnxKind::Accepted;
            params.IPMarker = 1;
            params.LocalPort = m_port;
            m_channel = &static_cast<TWebTestCv&>(m_server->Net().AdoptChannel(std::make_unique<TWebTestCv>(params)));
            (void)m_channel->Open(&m_siteRoot, params);
        }
        return *m_channel;
    }
    static TNodUser* UserOfLevel(std::uint8_t level)
    {
        TNodFolderUser* users = UsersFolder();
        if (users == nullptr) return nullptr;
        if (level == LevelNumber(TUserLevel::Administrator) && users->AdminUser() != nullptr) return users->AdminUser();
        for (TNod* child = users->FirstChild(); child != nullptr; child = child->NextSibling()) {
            auto* user = child->As<TNodUser>();
            if (user != nullptr && user->Kind() == level && user->Enabled() && user->Role() != TUserRole::System)
                return user;
        }
        return users->CreateUser("Level" + std::to_string(level), static_cast<TUserLevel>(level));
    }

    std::shared_ptr<TWebTestServer> m_server;
    TNod& m_siteRoot;
    TWebTestCv* m_channel = nullptr;
    std::string m_path = "/";
    std::string m_query;
    std::string m_body;
    bool m_post = false;
    std::uint8_t m_userLevel = 0;
    std::string m_host = "127.0.0.1";
    std::uint16_t m_port = 80;
    TWebOutcome m_outcome = TWebOutcome::NotFound;
    std::string m_answer;
};

// A page's text with its non-breaking spaces as blanks, to find its captions as a user reads them.
inline std::string NbspAsBlanks(std::string page)
{
    for (std::size_t at; (at = page.find("&nbsp;")) != std::string::npos;) page.replace(at, 6, " ");
    return page;
}
