#pragma once

// Fixtures of the web server tests: the communication test tree (fake line network, fake clock) with the
// system folders ":System.User" and ":System.Session", a page node whose read and write levels the test
// sets, and HTTP conversations run over channels of the fake line.

#include "comm/CommFixtures.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Time.h"
#include "tree/Nod_Variable.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"
#include "web/WebTestPage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

// One HTTP answer split in its head lines and body.
struct THttpAnswer {
    std::string raw;
    std::string statusLine;
    std::vector<std::string> headers; // without CR LF
    std::string body;
    bool complete = false;

    std::string Header(std::string_view name) const
    {
        for (const auto& line : headers)
            if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
                return line.substr(name.size() + 1);
        return {};
    }
    static THttpAnswer Parse(std::string_view raw)
    {
        THttpAnswer answer;
        answer.raw = std::string(raw);
        const std::size_t end = raw.find("\r\n\r\n");
        if (end == std::string_view::npos) return answer;
        answer.complete = true;
        std::string_view head = raw.substr(0, end);
        answer.body = std::string(raw.substr(end + 4));
        bool first = true;
        while (!head.empty()) {
            const std::size_t eol = head.find("\r\n");
            const std::string line(head.substr(0, eol));
            head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
            if (first)
                answer.statusLine = line;
            else
                answer.headers.push_back(line);
            first = false;
        }
        return answer;
    }
};

class TWebTest : public TCommTest {
protected:
    static constexpr std::string_view kAdminPassword = "Secret1";

    void SetUp() override
    {
        TCommTest::SetUp();
        ASSERT_TRUE(RegisterWebProtocols(ProtocolRegistry()));
        system = Add<TNodFolder>(*root, "System");
        users = Add<TNodFolderUser>(*system, "User");
        sessions = Add<TNodSessionFolder>(*system, "Session");
        ASSERT_EQ(UsersFolder(), users);
        ASSERT_EQ(SessionFolder(), sessions);
        admin = users->AdminUser();
        ASSERT_NE(admin, nullptr);
        admin->SetPassword(kAdminPassword);
        page = Add<TTestPage>(*root, "Net");
        secret = Add<TTestPage>(*root, "Secret");
        secret->readLevel = 4;
        secret->writeLevel = 4;
        label = static_cast<TNodVarString*>(TNod::Create(TNodVarString::StaticClass(), "Label", *page));
        guest = users->CreateUser("Visitor", TUserLevel::Guest);
        ASSERT_NE(guest, nullptr);
        guest->SetPassword("guestpw");
    }
    void TearDown() override
    {
        // The spare request contexts of closed connections live in the test's web context, beyond
        // the tree whose buffers the base counts: freed once the tree's connections have closed.
        root.reset();
        HttpFreeSpareContexts();
        TCommTest::TearDown();
    }

    // A new accepted link of the fake line with its HTTP handler and socket.
    TTestCv* Connect()
    {
        ConnParams params;
        params.ProtocolId = kProtocolHTTP;
        params.Kind = TCnxKind::Accepted;
        params.IPMarker = 1;
        params.LocalPort = 80;
        auto& channel = static_cast<TTestCv&>(net->AdoptChannel(std::make_unique<TTestCv>(params)));
        EXPECT_EQ(channel.Open(root.get(), params), TStatus::Ok);
        return &channel;
    }
    // Whether the link still carries its HTTP socket (a closed link may be freed already: it is looked
    // up in the network's list before it is touched).
    bool Alive(TTestCv* cv) const
    {
        bool listed = false;
        for (const auto& channel : net->Channels()) listed = listed || channel.get() == cv;
        if (!listed || cv->IsClosed()) return false;
        TSocketHTTP* socket = SocketOn(cv);
        return socket != nullptr && !socket->IsClosed();
    }
    static TSocketHTTP* SocketOn(TTestCv* cv)
    {
        TMessagerie* handler = cv->FirstHandler();
        return handler != nullptr ? static_cast<TSocketHTTP*>(handler->FirstSocket()) : nullptr;
    }
    // Everything the line sent since the last call.
    std::string Sent()
    {
        std::string all;
        for (const auto& piece : net->sent) all += piece;
        net->sent.clear();
        return all;
    }
    // One request on a new link; the bytes sent back.
    std::string Exchange(std::string_view request, TTestCv** link = nullptr)
    {
        TTestCv* cv = Connect();
        (void)Sent();
        (void)cv->Arrive(request);
        if (link != nullptr) *link = cv;
        return Sent();
    }
    THttpAnswer Get(std::string_view target, std::string_view headers = {})
    {
        return THttpAnswer::Parse(
            Exchange("GET " + std::string(target) + " HTTP/1.0\r\n" + std::string(headers) + "\r\n"));
    }
    // A POST of the body with its length; `headers` are whole lines ("Name: value\r\n").
    THttpAnswer Post(std::string_view target, std::string_view body, std::string_view headers = {})
    {
        return THttpAnswer::Parse(Exchange("POST " + std::string(target) + " HTTP/1.0\r\n" + std::string(headers)
            + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body)));
    }
    static std::uint32_t SessionInText(const std::string& text)
    {
        for (std::size_t at = text.find("/WSID"); at != std::string::npos; at = text.find("/WSID", at + 1)) {
            const std::string digits = text.substr(at + 5, 10);
            if (digits.size() == 10 && IsDigits(digits)) return static_cast<std::uint32_t>(std::stoul(digits));
        }
        return 0;
    }
    static bool IsDigits(std::string_view text)
    {
        for (char c : text)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        return !text.empty();
    }

    TWebContext webContext; // the users and sessions folders register in the test's own
    TNodFolder* system = nullptr;
    TNodFolderUser* users = nullptr;
    TNodSessionFolder* sessions = nullptr;
    TNodUser* admin = nullptr;
    TNodUser* guest = nullptr;
    TTestPage* page = nullptr;
    TTestPage* secret = nullptr;
    TNodVarString* label = nullptr;
};
