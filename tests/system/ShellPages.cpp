/*
 * Serves pages of a node tree through the web test request, either as a single request at a given
 * user level or within a session that lasts over several requests. ShellOpenSession finds or makes
 * a user and returns the session's number, ShellSessionPage puts that number into the path, and
 * ShellEndSession kills the session. A counter local to the file holds the shared test server from
 * the first open session to the end of the last, so each successful open needs exactly one end.
 */
#include "system/ShellPages.h"

#include "web/WebTestRequest.h"

TShellPage ShellPage(
    TNod& root, std::string_view path, std::uint8_t level, std::string_view body, std::string_view query)
{
    TWebTestRequest request(root);
    request.Path(path).UserLevel(level);
    if (!query.empty()) request.Query(query);
    if (!body.empty()) request.Body(body);
    TShellPage page;
    page.bytes = request.Run();
    // A download has a name here and keeps its bytes as sent; with no name the answer is a page
    // and its blanks are rewritten below.
    page.attachment = request.AttachmentName();
    // The texts as a person reads them: the page writes their blanks as non-breaking spaces.
    if (page.attachment.empty())
        for (std::size_t at = page.bytes.find("&nbsp;"); at != std::string::npos;
             at = page.bytes.find("&nbsp;", at + 1))
            page.bytes.replace(at, 6, " ");
    return page;
}

namespace {

// The server side that requests share (its network stands for the one a browser's requests come through):
// held while a session of ShellOpenSession lives, as the program's own network outlives its requests.
struct THeldServer {
    std::shared_ptr<TWebTestServer> server;
    // Sessions opened and not yet ended: the server is taken when this leaves 0 and released when
    // it returns to 0.
    int sessions = 0;
};
THeldServer& HeldServer()
{
    static THeldServer held;
    return held;
}

} // namespace

std::uint32_t ShellOpenSession(std::uint8_t level, std::string_view name)
{
    TNodFolderUser* users = UsersFolder();
    TNodSessionFolder* sessions = SessionFolder();
    // 0 means no session was opened and nothing was counted, so a caller must not pass it to
    // ShellEndSession.
    if (users == nullptr || sessions == nullptr) return 0;
    TNodUser* user = nullptr;
    if (name.empty() && level == LevelNumber(TUserLevel::Administrator)) user = users->AdminUser();
    for (TNod* child = users->FirstChild(); user == nullptr && child != nullptr; child = child->NextSibling()) {
        auto* candidate = child->As<TNodUser>();
        // The user's kind must equal the level exactly, a higher one does not do, and a given name
        // must match as well.
        if (candidate != nullptr && candidate->Kind() == level && candidate->Enabled()
            && candidate->Role() != TUserRole::System && (name.empty() || candidate->Identity() == name))
            user = candidate;
    }
    if (user == nullptr)
        user = users->CreateUser(
            name.empty() ? "Level" + std::to_string(level) : std::string(name), static_cast<TUserLevel>(level));
    TSessionItem* item = user != nullptr ? sessions->OpenSession(user) : nullptr;
    if (item == nullptr) return 0;
    THeldServer& held = HeldServer();
    if (held.sessions++ == 0) held.server = TWebTestServer::Shared();
    return item->Number();
}

void ShellEndSession(std::uint32_t session)
{
    if (SessionFolder() != nullptr) (void)SessionFolder()->KillSession(session);
    THeldServer& held = HeldServer();
    // The count never drops below zero, so an end without an open leaves the server alone.
    if (held.sessions > 0 && --held.sessions == 0) held.server.reset();
}

TShellPage ShellSessionPage(TNod& root, std::uint32_t session, std::string_view path, std::string_view query,
    std::string_view host, std::string_view body)
{
    TWebTestRequest request(root);
    request.Path(WebSessionPath(session) + std::string(path));
    if (!query.empty()) request.Query(query);
    if (!host.empty()) request.Host(host, 80);
    if (!body.empty()) request.Body(body);
    TShellPage page;
    // Unlike in ShellPage, the bytes stay as served: "&nbsp;" is still in them and no attachment
    // name is filled in.
    page.bytes = request.Run();
    return page;
}
