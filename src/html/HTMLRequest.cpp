// The request a page is written for (THTMLRequest): query parameters, the nodes they name, the back
// link, the session and the user, the posted form; and the builder's methods that move them.

#include "html/HTMLRequest.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLSession.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Tool.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"

#include <algorithm>
#include <array>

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

constexpr std::size_t kPairNameMax = 255;
constexpr char kNbsp = '\xA0';

// The page writes field names (node paths) and its own value list as escaped text, so their blanks went
// out as "&nbsp;" and come back as non-breaking spaces: those are read as the blanks they stood for.
// Values the user typed keep theirs.
std::string BlanksOfThePage(std::string text)
{
    std::replace(text.begin(), text.end(), kNbsp, ' ');
    return text;
}

std::uint16_t SizeField(const std::string& size, int n)
{
    return static_cast<std::uint16_t>(IntClamp(StrToIntS(StrExtractField(size, n, ',')), 0, 65535));
}

} // namespace

THTMLSessionService* HTMLSessionService() { return HTMLContext().sessions; }
void HTMLSetSessionService(THTMLSessionService* service) { HTMLContext().sessions = service; }

// ---------------------------------------------------------------------------------------------------
// The request

THTMLRequest::THTMLRequest(const TBuffer& contents, std::uint8_t language)
    : m_contents(contents)
    , m_pageLanguage(language)
{ }

void THTMLRequest::Reset(std::uint8_t language)
{
    m_sessionNumber = 0;
    m_userNod = nullptr;
    m_sessionTouched = false;
    m_userLevel = 0;
    m_expert = false;
    m_posted.reset();
    m_postRequest = false;
    m_backLink.clear();
    m_valueList.clear();
    m_pageNod = nullptr;
    m_siteRoot = nullptr;
    m_network = nullptr;
    m_requestPath.clear();
    m_query.clear();
    m_pageMode = 0;
    m_host.clear();
    m_port = 0;
    m_postedData = false;
    m_smallScreen = m_compactLayout = m_tScreen = m_sScreen = false;
    m_windowWidth = m_windowHeight = 0;
    m_pageLanguage = language;
    m_killPath.clear();
}

// ---------------------------------------------------------------------------------------------------
// Query parameters

bool THTMLRequest::QueryParamAt(
    int n, std::string& name, std::size_t nameWidth, std::string& value, std::size_t valueWidth) const
{
    // Split as it came, then decoded: a coded "&" or "=" belongs to its value. Most requests have no
    // query, and nothing is split for them.
    const std::string field = m_query.empty() ? std::string() : StrExtractField(m_query, n, '&');
    if (field.empty()) {
        name.clear();
        value.clear();
        return false;
    }
    name = Cut(UrlDecode(StrExtractField(field, 1, '=')), nameWidth);
    value = Cut(UrlDecode(StrExtractField(field, 2, '=')), valueWidth);
    return true;
}

bool THTMLRequest::FindQueryParam(std::string_view name, std::string& value, std::size_t valueWidth) const
{
    // A page asks for several parameters: without a query, none is looked for.
    if (m_query.empty()) {
        value.clear();
        return false;
    }
    std::string paramName;
    for (int n = 1; QueryParamAt(n, paramName, kHTMLTextMax, value, valueWidth); ++n)
        if (StrSameText(paramName, name)) return true;
    value.clear();
    return false;
}

bool THTMLRequest::HasQueryParam(std::string_view name) const
{
    std::string value;
    return FindQueryParam(name, value);
}

std::int32_t THTMLRequest::GetQueryParamInt(std::string_view name) const
{
    std::string value;
    return FindQueryParam(name, value) ? StrToIntS(value) : 0;
}

void THTMLRequest::SetQueryParam(std::string_view name, std::string_view value)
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

TNod* THTMLRequest::QueryParamNod(std::string_view name, const TNodClass* nodClass) const
{
    if (m_pageNod == nullptr) return nullptr;
    std::string value;
    if (!FindQueryParam(name, value) || value.empty()) return nullptr;
    if (value.front() != ':') value = StrUrlToPath(value);
    return m_pageNod->FindByPath(value, AnyClass(nodClass));
}

bool THTMLRequest::FindQueryParamNod(std::string_view name, const TNodClass* nodClass, TNod*& node) const
{
    node = QueryParamNod(name, nodClass);
    return HasQueryParam(name);
}

// ---------------------------------------------------------------------------------------------------
// Back link and page URLs

std::int32_t THTMLRequest::BackSubPage() const
{
    const std::size_t dash = m_backLink.find('-');
    if (dash == std::string::npos) return 0;
    return IntClamp(StrToIntS(m_backLink.substr(dash + 1)), 0, 65535);
}

std::string THTMLRequest::QueryWithBack(std::string_view query) const
{
    if (m_backLink.empty() && query.empty()) return {};
    std::string out = "?" + std::string(query);
    if (!m_backLink.empty() && !StrContainsText("BACK=", query)) out += "BACK=" + m_backLink + "&";
    return out;
}

std::string THTMLRequest::NodPageUrl(TNod* node, std::int32_t pageMode, std::string_view query) const
{
    if (node == nullptr) return {};
    return WebNodUrl(node, pageMode) + QueryWithBack(query);
}

// ---------------------------------------------------------------------------------------------------
// Session and user

THTMLSessionRecord* THTMLRequest::Session() const
{
    THTMLSessionService* service = HTMLSessionService();
    return service != nullptr && m_sessionNumber != 0 ? service->FindSession(m_sessionNumber) : nullptr;
}

bool THTMLRequest::HasSessionVar(std::string_view name) const
{
    const THTMLSessionRecord* session = Session();
    return session != nullptr && session->HasValue(name);
}

bool THTMLRequest::GetSessionVar(
    std::string_view name, std::string_view defaultText, std::size_t width, std::string& text) const
{
    const THTMLSessionRecord* session = Session();
    const bool found = session != nullptr && session->GetValue(name.substr(0, kSessionNameMax), text);
    if (!found) text = std::string(defaultText);
    HTMLCut(text, width);
    return found;
}

bool THTMLRequest::GetSessionVarByte(std::string_view name, bool defaultValue) const
{
    return StrToBool(GetSessionVarText(name, BoolToStr(defaultValue)));
}

std::int32_t THTMLRequest::GetSessionVarInt(std::string_view name, std::int32_t defaultValue) const
{
    return StrToIntS(GetSessionVarText(name, std::to_string(defaultValue)));
}

std::string THTMLRequest::GetSessionVarText(std::string_view name, std::string_view defaultText) const
{
    std::string text;
    (void)GetSessionVar(name, defaultText, kHTMLTextMax, text); // the default stands in for a missing value
    return text;
}

TNod* THTMLRequest::GetSessionVarNod(std::string_view name, TNod* defaultNode, const TNodClass* nodClass) const
{
    if (m_pageNod == nullptr) return nullptr;
    const std::string text = GetSessionVarText(name, defaultNode != nullptr ? defaultNode->GetPath() : std::string());
    const std::string path = StrUrlToPath(text);
    if (path.empty()) return nullptr;
    return m_pageNod->FindByPath(path, AnyClass(nodClass));
}

std::int32_t THTMLRequest::SessionStartTime() const
{
    const THTMLSessionRecord* session = Session();
    return session != nullptr ? session->CreationTime() : 0;
}

bool THTMLRequest::MayWrite(const TNod& node) const
{
    return m_userLevel >= node.WriteLevel() && node.HasAttrib(kAttrWritable);
}

bool THTMLRequest::MayWriteText(TNod& node, std::string_view text) const
{
    if (!MayWrite(node)) return false;
    // A page never sends a secret back (its input is written empty): a post that leaves it empty keeps it.
    if (text.empty() && node.IsSecret()) return false;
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

// ---------------------------------------------------------------------------------------------------
// The posted form

std::string_view THTMLRequest::PostedBody() const { return m_posted != nullptr ? m_posted->View() : m_contents.View(); }

namespace {

// The bytes of a posted pair taken as they are: not '&', '%', '+', a control character, nor in a name '='
// and the non-breaking space (which a name reads as a blank).
constexpr std::array<bool, 256> PlainPostedBytes(bool inName)
{
    std::array<bool, 256> plain {};
    for (std::size_t c = 32; c < 256; ++c) plain[c] = true;
    plain['&'] = plain['%'] = plain['+'] = false;
    if (inName) plain['='] = plain[static_cast<unsigned char>(kNbsp)] = false;
    return plain;
}
constexpr std::array<bool, 256> kPlainInName = PlainPostedBytes(true);
constexpr std::array<bool, 256> kPlainInValue = PlainPostedBytes(false);

} // namespace

bool THTMLRequest::ReadPostedPair(std::string_view body, std::size_t& at, std::string& name, std::size_t nameWidth,
    std::size_t valueWidth, std::string& value)
{
    name.clear();
    value.clear();
    if (at >= body.size()) return false;
    bool inValue = false;
    // Past the width of a field nothing more is kept of it: the reading jumps to the next byte that means
    // something ('&', '%', '=' in a name), each found once and sought again only once passed, instead of
    // going through every byte of a long value (a multipart upload read as a form is megabytes).
    constexpr std::size_t kNotSought = std::string_view::npos;
    const auto find = [&](char mark, std::size_t limit) {
        const std::size_t found = body.substr(0, limit).find(mark, at);
        return found == std::string_view::npos ? limit : found;
    };
    std::size_t pairEnd = kNotSought;
    std::size_t percent = kNotSought;
    std::size_t equals = kNotSought;
    while (at < body.size()) {
        if ((inValue ? value.size() >= valueWidth : name.size() >= nameWidth)) {
            if (pairEnd == kNotSought || pairEnd < at) pairEnd = find('&', body.size());
            if (percent == kNotSought || percent < at) percent = find('%', pairEnd);
            std::size_t next = std::min(pairEnd, percent);
            if (!inValue) {
                if (equals == kNotSought || equals < at) equals = find('=', pairEnd);
                next = std::min(next, equals);
            }
            at = next;
            if (at >= body.size()) break;
        } else {
            // A run of bytes taken as they are goes in at once.
            const std::array<bool, 256>& plain = inValue ? kPlainInValue : kPlainInName;
            std::size_t end = at;
            while (end < body.size() && plain[static_cast<unsigned char>(body[end])]) ++end;
            if (end > at) {
                std::string& target = inValue ? value : name;
                const std::size_t room = (inValue ? valueWidth : nameWidth) - target.size();
                target.append(body.substr(at, std::min(end - at, room)));
                at = end;
                continue;
            }
        }
        char c = body[at++];
        if (c == '&') break;
        if (c == '%' && body.size() - at >= 2) {
            c = static_cast<char>(HexToByte(body.substr(at, 2)));
            at += 2;
        } else if (c == '+') {
            if (inValue) c = ' ';
        } else if (c == '=' && !inValue) {
            inValue = true;
            continue;
        } else if (static_cast<unsigned char>(c) < 32) {
            continue;
        }
        if (!inValue && c == kNbsp) c = ' ';
        std::string& target = inValue ? value : name;
        if (target.size() < (inValue ? valueWidth : nameWidth)) target += c;
    }
    return true;
}

void THTMLRequest::ScanFields()
{
    m_postedData = false;
    m_valueList.clear();
    m_windowWidth = m_windowHeight = 0;
    std::string size;
    if (FindQueryParam("SCD", size)) {
        m_windowWidth = SizeField(size, 1);
        m_windowHeight = SizeField(size, 2);
    }
    const std::string_view body = PostedBody();
    if (body.empty()) return;
    // A multipart body (an upload: its boundary line first, ended by a bare CR LF that no form's encoded
    // fields hold) carries no encoded fields: it is posted data, and its bytes, a file's, are never read as
    // the page's value list, size or refresh button.
    const std::size_t firstLine = body.substr(0, 75).find("\r\n");
    if (body.starts_with("--") && firstLine != std::string_view::npos && firstLine >= 3) {
        m_postedData = true;
        return;
    }
    bool valueListSeen = false;
    bool refreshSeen = false;
    std::string name;
    std::string value;
    std::size_t at = 0;
    while (!(valueListSeen && refreshSeen) && ReadPostedPair(body, at, name, kPairNameMax, kHTMLTextMax, value)) {
        if (name == "WLVID") {
            m_valueList = BlanksOfThePage(std::move(value));
            valueListSeen = true;
        } else if (THTMLBuffer::ButtonCode(name) == ButtonCodeOf(THTMLButton::Refresh)) {
            refreshSeen = true;
        } else if (name == "WSCD" && m_windowWidth == 0) {
            m_windowWidth = SizeField(value, 1);
            m_windowHeight = SizeField(value, 2);
        }
    }
    m_postedData = !refreshSeen;
}

bool THTMLRequest::FindPostedField(std::string_view name, std::string& value, std::size_t width) const
{
    value.clear();
    const std::string_view body = PostedBody();
    if (!m_postedData || body.empty()) return false;
    std::string pairName;
    std::size_t at = 0;
    while (ReadPostedPair(body, at, pairName, kPairNameMax, std::min(width, kHTMLTextMax), value)) {
        const int code = THTMLBuffer::ButtonCode(pairName);
        if (code >= 1 && code <= 40 && code != ButtonCodeOf(THTMLButton::Command))
            pairName = THTMLBuffer::ButtonName(code);
        if (StrSameText(pairName, name)) return true;
    }
    value.clear();
    return false;
}

bool THTMLRequest::GetListValue(std::string_view name, std::string& value, std::size_t width) const
{
    const std::string key = "|" + std::string(name) + "=";
    const std::size_t at = m_valueList.find(key);
    if (at == std::string::npos) {
        value.clear();
        return false;
    }
    const std::size_t start = at + key.size();
    const std::size_t end = m_valueList.find('|', start);
    value = Cut(m_valueList.substr(start, end == std::string::npos ? std::string::npos : end - start), width);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The builder's side: what moves the request

void THTMLBuffer::SetQueryParam(std::string_view name, std::string_view value) { m_request.SetQueryParam(name, value); }

void THTMLBuffer::SetQueryParamInt(std::string_view name, std::int32_t value)
{
    m_request.SetQueryParam(name, std::to_string(value));
}

void THTMLBuffer::SetQueryParamNod(std::string_view name, TNod* node)
{
    m_request.SetQueryParam(name, node != nullptr ? node->GetPath() : std::string());
}

void THTMLBuffer::RemoveQueryParam(std::string_view name) { m_request.SetQueryParam(name, {}); }

std::int32_t THTMLBuffer::TakeQueryParamInt(std::string_view name)
{
    const std::int32_t value = m_request.GetQueryParamInt(name);
    RemoveQueryParam(name);
    return value;
}

void THTMLBuffer::ReadQueryBackLink()
{
    // The query only selects and navigates: a parameter that names a node is never a write (a link, a
    // reload or another site's image would change the tree). Writes come from the page's posted form.
    std::string name;
    std::string value;
    for (int n = 1; m_request.QueryParamAt(n, name, kHTMLTextMax, value, kHTMLTextMax); ++n)
        if (StrSameText(name, "BACK")) m_request.m_backLink = value;
}

TNod* THTMLBuffer::BackNod()
{
    std::string& backLink = m_request.m_backLink;
    StripSessionPrefix(backLink);
    std::string url = StrExtractField(backLink, 1, '-');
    if (url.empty() || m_request.m_pageNod == nullptr) return nullptr;
    if (url.front() != ':') url = StrUrlToPath(url);
    return m_request.m_pageNod->FindPath(url);
}

std::string THTMLBuffer::TakeKillPath()
{
    std::string kill;
    if (m_request.FindQueryParam("KILL", kill) && !kill.empty())
        RemoveQueryParam("KILL");
    else
        kill = std::move(m_request.m_killPath);
    m_request.m_killPath.clear();
    return kill;
}

bool THTMLBuffer::SetSessionUser(TNod* user)
{
    THTMLRequest& request = m_request;
    THTMLSessionService* service = HTMLSessionService();
    if (user != nullptr && service != nullptr) {
        const THTMLUserInfo info = service->UserInfo(*user);
        if (info.isUser) {
            request.m_sessionNumber = service->OpenSession(*user);
            request.m_userLevel = info.kind;
            request.m_expert = info.expert;
            if (request.m_sessionNumber != 0) {
                request.m_sessionTouched = true;
                request.m_userNod = user;
                return true;
            }
        }
    }
    EndSession();
    return false;
}

void THTMLBuffer::EndSession()
{
    THTMLRequest& request = m_request;
    THTMLSessionService* service = HTMLSessionService();
    if (service != nullptr && request.m_sessionNumber != 0)
        (void)service->CloseSession(request.m_sessionNumber); // a number the service forgot is ended already
    request.m_sessionNumber = 0;
    request.m_userNod = nullptr;
    request.m_sessionTouched = false;
    request.m_userLevel = 0;
    request.m_expert = false;
    request.m_tScreen = request.m_sScreen = false;
}

bool THTMLBuffer::UseSession(std::uint32_t number)
{
    THTMLRequest& request = m_request;
    THTMLSessionService* service = HTMLSessionService();
    THTMLSessionRecord* session = service != nullptr && number != 0 ? service->FindSession(number) : nullptr;
    if (session != nullptr && session->User() != nullptr) {
        const THTMLUserInfo info = service->UserInfo(*session->User());
        if (info.isUser && info.accountKind != kAccountSystem) {
            request.m_userNod = session->User();
            request.m_sessionNumber = number;
            request.m_sessionTouched = true;
            request.m_userLevel = info.kind;
            request.m_expert = info.expert;
            return true;
        }
    }
    if (session != nullptr) (void)service->CloseSession(number);
    EndSession();
    return false;
}

bool THTMLBuffer::SetSessionVar(std::string_view name, std::string_view text)
{
    THTMLSessionRecord* session = m_request.Session();
    return session != nullptr && session->SetValue(name.substr(0, kSessionNameMax), text.substr(0, kSessionValueMax));
}

bool THTMLBuffer::ClearSessionVar(std::string_view name)
{
    THTMLSessionRecord* session = m_request.Session();
    return session != nullptr && session->ClearValue(name);
}

bool THTMLBuffer::SetSessionVarByte(std::string_view name, bool value) { return SetSessionVar(name, BoolToStr(value)); }

bool THTMLBuffer::SetSessionVarInt(std::string_view name, std::int32_t value)
{
    return SetSessionVar(name, std::to_string(value));
}

bool THTMLBuffer::SetSessionVarNod(std::string_view name, TNod* node)
{
    if (node == nullptr) return ClearSessionVar(name);
    return SetSessionVar(name, node->GetPath());
}

void THTMLBuffer::ScanRequestFields()
{
    m_request.ScanFields();
    PostedSource().Seek(0);
}

void THTMLBuffer::ResetForRequest()
{
    FreeControls();
    m_request.Reset(static_cast<std::uint8_t>(IntlLanguage()));
    m_formNod = nullptr;
    m_editMode = false;
    m_commandA = 0;
    m_commandB = 0;
    m_pager = THTMLPager();
    m_frame.m_moveScriptWanted = false;
    m_expiryTime = 0;
    m_lastModified = 0;
    m_controlSerial = 0;
    Clear();
}
