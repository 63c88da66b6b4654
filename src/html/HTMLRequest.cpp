// The request context of the response builder: query parameters, the nodes they name, the back link,
// the session and the user.

#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLSession.h"
#include "html/HTMLWebText.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Tool.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"

namespace {

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

const TNodClass& AnyClass(const TNodClass* nodClass) { return nodClass != nullptr ? *nodClass : TNod::StaticClass(); }

// Removes a leading "/WSID<n>" segment when n is not 0.
void StripSessionPrefix(std::string& url)
{
    if (url.size() <= 5 || url.compare(0, 5, "/WSID") != 0) return;
    std::size_t end = 5;
    while (end < url.size() && url[end] >= '0' && url[end] <= '9') ++end;
    if (StrToCardS(url.substr(5, end - 5)) == 0) return;
    url.erase(0, end);
}

} // namespace

THTMLSessionService* HTMLSessionService() { return HTMLContext().sessions; }
void HTMLSetSessionService(THTMLSessionService* service) { HTMLContext().sessions = service; }

// ---------------------------------------------------------------------------------------------------
// Query parameters

bool THTMLBuffer::QueryParamAt(
    int n, std::string& name, std::size_t nameWidth, std::string& value, std::size_t valueWidth) const
{
    // Split as it came, then decoded: a coded "&" or "=" belongs to its value.
    const std::string field = StrExtractField(m_query, n, '&');
    if (field.empty()) {
        name.clear();
        value.clear();
        return false;
    }
    name = Cut(UrlDecode(StrExtractField(field, 1, '=')), nameWidth);
    value = Cut(UrlDecode(StrExtractField(field, 2, '=')), valueWidth);
    return true;
}

bool THTMLBuffer::FindQueryParam(std::string_view name, std::string& value, std::size_t valueWidth) const
{
    std::string paramName;
    for (int n = 1; QueryParamAt(n, paramName, kHTMLTextMax, value, valueWidth); ++n)
        if (StrSameText(paramName, name)) return true;
    value.clear();
    return false;
}

bool THTMLBuffer::HasQueryParam(std::string_view name) const
{
    std::string value;
    return FindQueryParam(name, value);
}

std::int32_t THTMLBuffer::GetQueryParamInt(std::string_view name) const
{
    std::string value;
    return FindQueryParam(name, value) ? StrToIntS(value) : 0;
}

std::int32_t THTMLBuffer::TakeQueryParamInt(std::string_view name)
{
    const std::int32_t value = GetQueryParamInt(name);
    RemoveQueryParam(name);
    return value;
}

void THTMLBuffer::SetQueryParam(std::string_view name, std::string_view value)
{
    std::string rebuilt;
    std::string paramName;
    std::string paramValue;
    bool present = false;
    for (int n = 1; QueryParamAt(n, paramName, kHTMLTextMax, paramValue, kHTMLTextMax); ++n) {
        if (StrSameText(paramName, name)) {
            present = true;
            if (!value.empty()) rebuilt += UrlParam(paramName, value);
        } else {
            rebuilt += UrlParam(paramName, paramValue);
        }
    }
    if (!present && !value.empty()) rebuilt += UrlParam(name, value);
    m_query = Cut(std::move(rebuilt), kHTMLQueryMax);
}

void THTMLBuffer::SetQueryParamInt(std::string_view name, std::int32_t value)
{
    SetQueryParam(name, std::to_string(value));
}

void THTMLBuffer::SetQueryParamNod(std::string_view name, TNod* node)
{
    SetQueryParam(name, node != nullptr ? node->GetPath() : std::string());
}

void THTMLBuffer::RemoveQueryParam(std::string_view name) { SetQueryParam(name, {}); }

bool THTMLBuffer::MayWrite(const TNod& node) const
{
    return m_userLevel >= node.WriteLevel() && node.HasAttrib(kAttrWritable);
}

bool THTMLBuffer::MayWriteText(TNod& node, std::string_view text) const
{
    if (!MayWrite(node)) return false;
    auto* alias = node.As<TNodAlias>();
    if (alias == nullptr || text == "---") return true; // "---" leaves an alias as it is
    std::string path = PathFromText(text);
    if (path.empty() || path == "...") return true; // empties it
    const auto mayRead = [this](const TNod* target) { return target == nullptr || m_userLevel >= target->ReadLevel(); };
    // The named node, and the end of its chain when it is an alias itself: the value comes from there.
    if (TNod* named = alias->FindByPath(path, TNod::StaticClass()))
        return mayRead(named) && mayRead(AliasFinalTarget(named));
    // No node answers yet and the alias keeps the path to take the node made there later, which takes its
    // levels from the nodes above it: the nearest one that is there now decides.
    for (std::size_t cut = path.find_last_of("./"); cut != std::string::npos && cut > 0;
         cut = path.find_last_of("./")) {
        path.resize(cut);
        if (TNod* above = alias->FindByPath(path, TNod::StaticClass())) return mayRead(above);
    }
    return true;
}

void THTMLBuffer::ReadQueryBackLink()
{
    // The query only selects and navigates: a parameter that names a node is never a write (a link, a
    // reload or another site's image would change the tree). Writes come from the page's posted form.
    std::string name;
    std::string value;
    for (int n = 1; QueryParamAt(n, name, kHTMLTextMax, value, kHTMLTextMax); ++n)
        if (StrSameText(name, "BACK")) m_backLink = value;
}

TNod* THTMLBuffer::QueryParamNod(std::string_view name, const TNodClass* nodClass) const
{
    if (m_pageNod == nullptr) return nullptr;
    std::string value;
    if (!FindQueryParam(name, value) || value.empty()) return nullptr;
    if (value.front() != ':') value = StrUrlToPath(value);
    return m_pageNod->FindByPath(value, AnyClass(nodClass));
}

bool THTMLBuffer::FindQueryParamNod(std::string_view name, const TNodClass* nodClass, TNod*& node) const
{
    node = QueryParamNod(name, nodClass);
    return HasQueryParam(name);
}

// ---------------------------------------------------------------------------------------------------
// Back link and page URLs

TNod* THTMLBuffer::BackNod()
{
    StripSessionPrefix(m_backLink);
    std::string url = StrExtractField(m_backLink, 1, '-');
    if (url.empty() || m_pageNod == nullptr) return nullptr;
    if (url.front() != ':') url = StrUrlToPath(url);
    return m_pageNod->FindPath(url);
}

std::int32_t THTMLBuffer::BackSubPage() const
{
    const std::size_t dash = m_backLink.find('-');
    if (dash == std::string::npos) return 0;
    return IntClamp(StrToIntS(m_backLink.substr(dash + 1)), 0, 65535);
}

std::string THTMLBuffer::QueryWithBack(std::string_view query) const
{
    if (m_backLink.empty() && query.empty()) return {};
    std::string out = "?" + std::string(query);
    if (!m_backLink.empty() && !StrContainsText("BACK=", query)) out += "BACK=" + m_backLink + "&";
    return out;
}

std::string THTMLBuffer::NodPageUrl(TNod* node, std::int32_t pageMode, std::string_view query) const
{
    if (node == nullptr) return {};
    return WebNodUrl(node, pageMode) + QueryWithBack(query);
}

// ---------------------------------------------------------------------------------------------------
// Session and user

bool THTMLBuffer::SetSessionUser(TNod* user)
{
    THTMLSessionService* service = HTMLSessionService();
    if (user != nullptr && service != nullptr) {
        const THTMLUserInfo info = service->UserInfo(*user);
        if (info.isUser) {
            m_sessionNumber = service->OpenSession(*user);
            m_userLevel = info.kind;
            m_expert = info.expert;
            if (m_sessionNumber != 0) {
                m_sessionTouched = true;
                m_userNod = user;
                return true;
            }
        }
    }
    EndSession();
    return false;
}

void THTMLBuffer::EndSession()
{
    THTMLSessionService* service = HTMLSessionService();
    if (service != nullptr && m_sessionNumber != 0)
        (void)service->CloseSession(m_sessionNumber); // a number the service forgot is ended already
    m_sessionNumber = 0;
    m_userNod = nullptr;
    m_sessionTouched = false;
    m_userLevel = 0;
    m_expert = false;
    m_tScreen = m_sScreen = false;
}

bool THTMLBuffer::UseSession(std::uint32_t number)
{
    THTMLSessionService* service = HTMLSessionService();
    THTMLSessionRecord* session = service != nullptr && number != 0 ? service->FindSession(number) : nullptr;
    if (session != nullptr && session->User() != nullptr) {
        const THTMLUserInfo info = service->UserInfo(*session->User());
        if (info.isUser && info.accountKind != kAccountSystem) {
            m_userNod = session->User();
            m_sessionNumber = number;
            m_sessionTouched = true;
            m_userLevel = info.kind;
            m_expert = info.expert;
            return true;
        }
    }
    if (session != nullptr) (void)service->CloseSession(number);
    EndSession();
    return false;
}

namespace {
THTMLSessionRecord* SessionOf(std::uint32_t number)
{
    THTMLSessionService* service = HTMLSessionService();
    return service != nullptr && number != 0 ? service->FindSession(number) : nullptr;
}
} // namespace

bool THTMLBuffer::HasSessionVar(std::string_view name) const
{
    const THTMLSessionRecord* session = SessionOf(m_sessionNumber);
    return session != nullptr && session->HasValue(name);
}

bool THTMLBuffer::SetSessionVar(std::string_view name, std::string_view text)
{
    THTMLSessionRecord* session = SessionOf(m_sessionNumber);
    return session != nullptr && session->SetValue(name.substr(0, kSessionNameMax), text.substr(0, kSessionValueMax));
}

bool THTMLBuffer::GetSessionVar(
    std::string_view name, std::string_view defaultText, std::size_t width, std::string& text) const
{
    const THTMLSessionRecord* session = SessionOf(m_sessionNumber);
    const bool found = session != nullptr && session->GetValue(name.substr(0, kSessionNameMax), text);
    if (!found) text = std::string(defaultText);
    HTMLCut(text, width);
    return found;
}

bool THTMLBuffer::ClearSessionVar(std::string_view name)
{
    THTMLSessionRecord* session = SessionOf(m_sessionNumber);
    return session != nullptr && session->ClearValue(name);
}

bool THTMLBuffer::SetSessionVarByte(std::string_view name, bool value) { return SetSessionVar(name, BoolToStr(value)); }

bool THTMLBuffer::GetSessionVarByte(std::string_view name, bool defaultValue) const
{
    return StrToBool(GetSessionVarText(name, BoolToStr(defaultValue)));
}

bool THTMLBuffer::SetSessionVarInt(std::string_view name, std::int32_t value)
{
    return SetSessionVar(name, std::to_string(value));
}

std::int32_t THTMLBuffer::GetSessionVarInt(std::string_view name, std::int32_t defaultValue) const
{
    return StrToIntS(GetSessionVarText(name, std::to_string(defaultValue)));
}

std::string THTMLBuffer::GetSessionVarText(std::string_view name, std::string_view defaultText) const
{
    std::string text;
    (void)GetSessionVar(name, defaultText, kHTMLTextMax, text); // the default stands in for a missing value
    return text;
}

bool THTMLBuffer::SetSessionVarNod(std::string_view name, TNod* node)
{
    if (node == nullptr) return ClearSessionVar(name);
    return SetSessionVar(name, node->GetPath());
}

TNod* THTMLBuffer::GetSessionVarNod(std::string_view name, TNod* defaultNode, const TNodClass* nodClass) const
{
    if (m_pageNod == nullptr) return nullptr;
    const std::string text = GetSessionVarText(name, defaultNode != nullptr ? defaultNode->GetPath() : std::string());
    const std::string path = StrUrlToPath(text);
    if (path.empty()) return nullptr;
    return m_pageNod->FindByPath(path, AnyClass(nodClass));
}

std::int32_t THTMLBuffer::SessionStartTime() const
{
    const THTMLSessionRecord* session = SessionOf(m_sessionNumber);
    return session != nullptr ? session->CreationTime() : 0;
}
