#pragma once

// The resources' test tree served by the web server itself (web/WebTestRequest.h): pages are asked for
// with HTTP bytes in a session that lives across requests, as a browser's would. Two users besides the
// administrator: "Oper" (level 2) and "Guest1" (level 1); the operator's view,
// command and journal groups are {1}, the administrator's journal groups {1, 2}.

#include "resources/RessFixtures.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebTestRequest.h"

#include <regex>
#include <string>
#include <string_view>
#include <vector>

class TRessPageTest : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        server = TWebTestServer::Shared();
        users = UsersFolder();
        ASSERT_NE(users, nullptr);
        admin = users->AdminUser();
        ASSERT_NE(admin, nullptr);
        oper = MakeUser("Oper", TUserLevel::User);
        guest = MakeUser("Guest1", TUserLevel::Guest);
        for (std::int32_t property : { TUserProp::GroupView, TUserProp::GroupCmd, TUserProp::GroupJrnl }) {
            SetGroups(*oper, property, { 1 });
            SetGroups(*guest, property, { 1 });
        }
        SetGroups(*admin, TUserProp::GroupJrnl, { 1, 2 });
    }
    void TearDown() override
    {
        last.reset();
        for (std::uint32_t session : m_sessions)
            if (SessionFolder() != nullptr) (void)SessionFolder()->KillSession(session);
        TRessTest::TearDown();
    }
    TNodUser* MakeUser(std::string_view name, TUserLevel level)
    {
        if (TNod* old = users->ChildByName(name)) (void)users->DeleteChild(old);
        TNodUser* user = users->CreateUser(std::string(name), level);
        EXPECT_NE(user, nullptr);
        return user;
    }
    static void SetGroups(TNodUser& user, std::int32_t property, std::initializer_list<int> ids)
    {
        auto* set = static_cast<TNodPropAttribSet*>(user.ChildByIdOfClass(property, TNodPropAttribSet::StaticClass()));
        ASSERT_NE(set, nullptr);
        TAttribSet bits {};
        for (int id : ids) ASSERT_TRUE(AttribSetPut(bits, id, true));
        ASSERT_TRUE(set->Assign(bits));
    }
    static void SetGroups(TNodRess& ress, std::initializer_list<int> ids)
    {
        auto* set = static_cast<TNodPropAttribSet*>(
            ress.ChildByIdOfClass(TRessProp::Group, TNodPropAttribSet::StaticClass()));
        ASSERT_NE(set, nullptr);
        TAttribSet bits {};
        for (int id : ids) ASSERT_TRUE(AttribSetPut(bits, id, true));
        ASSERT_TRUE(set->Assign(bits));
    }
    // A session of the user, kept across requests (its variables hold the pages' choices).
    std::uint32_t Session(TNodUser* user)
    {
        TSessionItem* item = SessionFolder()->OpenSession(user);
        EXPECT_NE(item, nullptr);
        if (item == nullptr) return 0;
        m_sessions.push_back(item->Number());
        return item->Number();
    }
    // A page of the node in the session; a body makes it a POST of the page's form.
    std::string Page(std::uint32_t session, const TNod& node, std::int32_t mode, std::string_view query = {},
        std::string_view body = {})
    {
        last = std::make_unique<TWebTestRequest>(*root);
        std::string path = WebSessionPath(session) + node.GetPath();
        if (mode > 0) path += "-" + std::to_string(mode);
        last->Path(path).Query(query);
        if (!body.empty()) last->Body(body);
        return last->Run();
    }
    // The values of an attribute of the page's elements, in their order.
    static std::vector<std::string> Values(const std::string& page, std::string_view attribute)
    {
        std::vector<std::string> found;
        const std::regex pattern(std::string(attribute) + R"(=\"([^\"]*)\")");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), pattern); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    }

    std::shared_ptr<TWebTestServer> server;
    TNodFolderUser* users = nullptr;
    TNodUser* admin = nullptr;
    TNodUser* oper = nullptr;
    TNodUser* guest = nullptr;
    std::unique_ptr<TWebTestRequest> last;

private:
    std::vector<std::uint32_t> m_sessions;
};
