#pragma once

// The web server over real sockets of 127.0.0.1 for curl: a users folder (Admin "Secret1", a guest
// "Visitor"/"guestpw"), a sessions folder, the pages "Net" and "Secret" (read level 4), and a
// Multi-Server HTTP connection on a port the system chose.

#include "ipnet/TcpipFixtures.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"
#include "web/WebTestPage.h"

#include <string>
#include <string_view>
#include <vector>

class TWebSocketTest : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterWebProtocols(ProtocolRegistry()));
        auto* system = Add<TNodFolder>(*root, "System");
        users = Add<TNodFolderUser>(*system, "User");
        sessions = Add<TNodSessionFolder>(*system, "Session");
        users->AdminUser()->SetPassword("Secret1");
        guest = users->CreateUser("Visitor", TUserLevel::Guest);
        guest->SetPassword("guestpw");
        page = Add<TTestPage>(*root, "Net");
        secret = Add<TTestPage>(*root, "Secret");
        secret->readLevel = 4;
        // Every address of the loopback reaches it.
        server = AddConnexion("HTTP", kProtocolHTTP, TCnxKind::MultiServer, 0, 0, "127.0.0.1", true);
        server->SetStatus(TRunState::Start);
        ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
        port = ListenPort(server);
        ASSERT_NE(port, 0);
    }

    std::string Url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    }
    // curl with its arguments; its output once it ended.
    std::string Curl(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "curl", "-s", "--max-time", "10" });
        TPeerProcess peer(std::move(args));
        EXPECT_TRUE(Until([&] { return peer.Done(); }, 3000));
        EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
        return peer.Output();
    }

    TWebContext webContext; // the users and sessions folders register in the test's own
    std::uint16_t port = 0;
    TNodConnexionTCP* server = nullptr;
    TNodFolderUser* users = nullptr;
    TNodSessionFolder* sessions = nullptr;
    TNodUser* guest = nullptr;
    TTestPage* page = nullptr;
    TTestPage* secret = nullptr;
};
