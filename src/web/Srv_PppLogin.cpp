/*
 * Gives the IP context two callbacks that check a PPP caller against the program's users and
 * answer with the user's Kind, or 0 for a refusal.
 */
#include "web/Srv_PppLogin.h"

#include "ipstack/TcpipContext.h"
#include "kernel/K2ToolStr.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <functional>
#include <string_view>

void InstallPppLogin(TTcpipContext& context)
{
    context.pppPapLogin = [](std::string_view identity, std::string_view password) -> std::uint8_t {
        // Without this scope CheckLogin would charge a failure to whatever client the web context
        // holds at the time.
        const TWebClientScope client(std::string_view {});
        TNodUser* user = nullptr;
        if (TNodSessionFolder* sessions = SessionFolder())
            user = sessions->CheckLogin(identity, password);
        else if (TNodFolderUser* users = UsersFolder())
            user = users->FindLogin(identity, password);
        return user != nullptr && user->Enabled() ? user->Kind() : 0;
    };
    context.pppChapLogin
        = [](std::string_view name, const std::function<bool(std::string_view)>& matches) -> std::uint8_t {
        TNodFolderUser* users = UsersFolder();
        if (users == nullptr || name.empty()) return 0;
        for (TNod* child = users->FirstChild(); child != nullptr; child = child->NextSibling()) {
            auto* user = child->As<TNodUser>();
            if (user == nullptr || !user->Enabled() || !StrSameTextPadded(user->Identity(), name)) continue;
            // A digest that does not match moves on to the next user of the same identity; the
            // first match decides.
            if (matches(user->GetPropText(TUserProp::PSW))) return user->Kind();
        }
        return 0;
    };
}
