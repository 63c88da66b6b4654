/*
 * Plays one web request in memory: chained setters collect its parts, and Run puts them into a
 * builder, checks the user's level and returns the page text. FillRequest does the parsing of
 * session, page mode and path. Sessions live in a map by number, and users are recognised by the
 * address of their node, so the nodes must outlive both objects.
 */
#include "html/HTMLTestRequest.h"

#include "html/HTMLText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Tool.h"
#include "tree/Nod.h"

// Value names are cut to 19 characters and put in upper case before each store or lookup. Names
// that differ only in case, or only after the 19th character, therefore share one value.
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
        // Clearing everything succeeds even when nothing was stored, while clearing a single name
        // answers false if it does not exist.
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

THTMLMemorySessions::THTMLMemorySessions(std::uint32_t firstNumber)
    : m_nextNumber(firstNumber)
{ }
THTMLMemorySessions::~THTMLMemorySessions() = default;

std::uint32_t THTMLMemorySessions::OpenSession(TNod& user)
{
    // Numbers only count upwards, so closing a session does not free its number for the next one.
    const std::uint32_t number = m_nextNumber++;
    m_sessions[number] = std::make_unique<TSession>(number, &user);
    return number;
}

bool THTMLMemorySessions::CloseSession(std::uint32_t number) { return number != 0 && m_sessions.erase(number) > 0; }

THTMLSessionRecord* THTMLMemorySessions::FindSession(std::uint32_t number)
{
    const auto found = m_sessions.find(number);
    return found == m_sessions.end() ? nullptr : found->second.get();
}

THTMLUserInfo THTMLMemorySessions::UserInfo(const TNod& node) const
{
    const auto found = m_users.find(&node);
    // A node that was not registered with AddUser gets the default facts: not a user, level 0.
    return found == m_users.end() ? THTMLUserInfo {} : found->second;
}

// ---------------------------------------------------------------------------------------------------

THTMLTestRequest::THTMLTestRequest(TNod& siteRoot)
    : m_siteRoot(siteRoot)
    , m_builder(std::make_unique<THTMLBuffer>())
{ }

THTMLTestRequest::~THTMLTestRequest()
{
    // The current builder is a global pointer, so it is cleared before the builder it points to is
    // destroyed, but only if it still points to this one.
    if (HTMLCurrent() == m_builder.get()) HTMLSetCurrent(nullptr);
}

THTMLTestRequest& THTMLTestRequest::Path(std::string_view path)
{
    m_path = std::string(path);
    return *this;
}

THTMLTestRequest& THTMLTestRequest::Query(std::string_view query)
{
    m_query = std::string(query);
    return *this;
}

THTMLTestRequest& THTMLTestRequest::Body(std::string_view body)
{
    m_body = std::string(body);
    return *this;
}

THTMLTestRequest& THTMLTestRequest::UserLevel(std::uint8_t level)
{
    m_userLevel = level;
    return *this;
}

THTMLTestRequest& THTMLTestRequest::Host(std::string_view host, std::uint16_t port)
{
    m_host = std::string(host);
    m_port = port;
    return *this;
}

// Splits the path from both ends before the node lookup. For /WSID1000000001/a/b-3 it binds
// session 1000000001, sets page mode 3 and looks up /a/b. The result is null when no node has that
// path.
TNod* THTMLTestRequest::FillRequest(THTMLBuffer& builder, TNod& siteRoot, std::string_view path, std::string_view query)
{
    std::string rest(path);
    if (rest.size() > 5 && rest.compare(0, 5, "/WSID") == 0) {
        std::size_t end = 5;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
        (void)builder.UseSession(StrToCardS(rest.substr(5, end - 5)));
        rest.erase(0, end);
    }
    std::int32_t mode = 0;
    // The first dash ends the node path, and the page mode is read from what follows; without a
    // dash the mode is 0.
    const std::size_t dash = rest.find('-');
    if (dash != std::string::npos) {
        mode = StrToIntS(rest.substr(dash + 1));
        rest.erase(dash);
    }
    builder.SetRequestPath(rest);
    builder.SetQuery(UrlDecode(query));
    builder.SetPageMode(mode);
    builder.SetSiteRoot(&siteRoot);
    // After the prefix and mode are removed, an empty path or a lone slash means the site root
    // itself.
    TNod* node = rest.empty() || rest == "/" ? &siteRoot : siteRoot.FindPath(StrUrlToPath(rest));
    builder.SetPageNod(node);
    return node;
}

std::string THTMLTestRequest::Run()
{
    THTMLBuffer& html = *m_builder;
    THTMLCurrentScope current(html);
    html.m_userLevel = m_userLevel;
    m_node = FillRequest(html, m_siteRoot, m_path, m_query);
    // The test's own level applies only without a session; with one, the level found after
    // FillRequest is kept.
    if (html.SessionNumber() == 0) html.m_userLevel = m_userLevel;
    html.SetHost(m_host);
    html.SetPort(m_port);
    (void)html.AppendRequestBytes(m_body);
    if (m_node == nullptr) {
        m_outcome = THTMLTestOutcome::NotFound;
        return {};
    }
    if (html.UserLevel() < m_node->ReadLevel()) {
        m_outcome = THTMLTestOutcome::Forbidden;
        return {};
    }
    m_outcome = THTMLTestOutcome::Page;
    // Edit mode follows from the write level and must be set here, because the deletion branch
    // below depends on it.
    html.SetEditMode(html.UserLevel() >= m_node->WriteLevel());
    html.ScanRequestFields();
    html.ApplyQueryValues();
    // This is tested before the page mode, so a query with KillConf only shows the confirmation,
    // even with the deletion mode in the path.
    if (StrContainsText("KillConf", html.Query())) {
        HTMLWriteKillConfirmPage(m_node);
    } else if (html.PageMode() == kHTMLKillPageMode && html.EditMode() && m_node->Parent() != nullptr
        && !m_node->IsBuiltIn()) {
        // The deletion asked by the confirmation page: the page says so, then the node goes.
        HTMLWriteKilledPage();
        // The parent is fetched while the node still exists, since the node cannot be asked after
        // its deletion.
        TNod* parent = m_node->Parent();
        (void)parent->DeleteChild(m_node);
        // PageNod would otherwise return a pointer to the deleted node.
        m_node = nullptr;
        return html.ToString();
    } else {
        html.RenderNodPage(m_node, html.PageMode());
    }
    html.PageEnd();
    return html.ToString();
}
