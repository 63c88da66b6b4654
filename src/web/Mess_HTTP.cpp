// The HTTP server socket: request reading, session, path resolution, page writing and the answer.

#include "web/Mess_HTTP.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWriters.h"
#include "kernel/BDRess.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNet.h"
#include "store/StoreItems.h"
#include "tree/NodWriter.h"
#include "web/K2QIL.h"
#include "web/Srv_SecretFields.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WEB_KeptPages.h"
#include "web/WebLib.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace {

constexpr int kTextNotFound = 66657;
constexpr std::int32_t kPageDelete = 32767;
constexpr std::uint8_t kContentPlainText = 2; // the content kind of "text/plain" (HttpContentTypeLine)

// The Content-Type line of a content kind; text answers say their character set. Built once per kind.
std::string_view ContentTypeLine(int kind)
{
    static const auto lines = [] {
        std::array<std::string, 8> made;
        for (std::size_t k = 0; k < made.size(); ++k) {
            made[k] = HttpContentTypeLine(static_cast<int>(k));
            if (!made[k].empty() && (k == 2 || k == 4)) made[k] += "; charset=windows-1252";
            if (!made[k].empty()) made[k] += "\r\n";
        }
        return made;
    }();
    return kind >= 0 && kind < 8 ? std::string_view(lines[static_cast<std::size_t>(kind)]) : std::string_view();
}

// A date line ("Date:", "Expires:", ...) for a kernel time; the last text of each line is kept, since
// pages in the same second (and the fixed expiry) give the same text.
class TDateLine {
public:
    explicit TDateLine(std::string_view name)
        : m_name(name)
    { }
    const std::string& For(std::int32_t time)
    {
        if (!m_valid || time != m_time) {
            m_line = m_name + SecondsToText(time, 10) + "\r\n";
            m_time = time;
            m_valid = true;
        }
        return m_line;
    }

private:
    std::string m_name;
    std::string m_line;
    std::int32_t m_time = 0;
    bool m_valid = false;
};

} // namespace

// The date lines of the answer heads (the web context keeps them).
struct THttpDateLines {
    TDateLine date { "Date:" };
    TDateLine expires { "Expires:" };
    TDateLine lastModified { "Last-Modified:" };
    // The library's date, the same for every item of it.
    TDateLine libModified { "Last-Modified:" };
};

namespace {

// The request headers the server reads; every other one is passed over without a copy.
enum class TReadHeader : std::uint8_t {
    None,
    Host,
    Connection,
    Authorization,
    IfModifiedSince,
    IfNoneMatch,
    ContentLength,
    AcceptLanguage,
    UaOs,
    UserAgent,
    Origin,
    Referer,
    Expect,
};

// Our header names and words are written in lower case, so that a text is compared with them without
// folding both sides.
constexpr bool IsLowerName(std::string_view name)
{
    for (const char c : name)
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

// A text compared with a name of ours without the case of its ASCII letters, as StrSameText compares
// (the sizes are equal): a letter of ours matches itself in either case, any other character only itself.
bool SameHeaderName(std::string_view text, std::string_view lowerName)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ours = lowerName[i];
        const char c = text[i];
        if (ours >= 'a' && ours <= 'z' ? (c | 0x20) != ours : c != ours) return false;
    }
    return true;
}

// Whether the value holds the word (of ours, in lower case), its case ignored, as StrContainsText finds it.
bool HasHeaderWord(std::string_view value, std::string_view lowerWord)
{
    if (lowerWord.empty() || lowerWord.size() > value.size()) return false;
    for (std::size_t at = 0; at + lowerWord.size() <= value.size(); ++at)
        if (SameHeaderName(value.substr(at, lowerWord.size()), lowerWord)) return true;
    return false;
}

// The header a name stands for, its case ignored. The length is compared first: most rows are passed
// over without looking at a character.
TReadHeader ReadHeaderOf(std::string_view name)
{
    static constexpr struct {
        std::string_view name;
        TReadHeader header;
    } kRead[] = { { "host", TReadHeader::Host }, { "connection", TReadHeader::Connection },
        { "authorization", TReadHeader::Authorization }, { "if-modified-since", TReadHeader::IfModifiedSince },
        { "if-none-match", TReadHeader::IfNoneMatch }, { "content-length", TReadHeader::ContentLength },
        { "accept-language", TReadHeader::AcceptLanguage }, { "ua-os", TReadHeader::UaOs },
        { "user-agent", TReadHeader::UserAgent }, { "origin", TReadHeader::Origin },
        { "referer", TReadHeader::Referer }, { "expect", TReadHeader::Expect } };
    static_assert(
        std::all_of(std::begin(kRead), std::end(kRead), [](const auto& row) { return IsLowerName(row.name); }));
    for (const auto& row : kRead)
        if (row.name.size() == name.size() && SameHeaderName(name, row.name)) return row.header;
    return TReadHeader::None;
}

// A value as the server reads it: its first 255 bytes without their control characters. Most values
// have none, and are then read where they lie in the head; only one with controls is copied, without
// them, into `scratch`.
std::string_view ReadableValue(std::string_view raw, std::string& scratch)
{
    raw = raw.substr(0, kShortStringMax);
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 32; };
    if (std::none_of(raw.begin(), raw.end(), control)) return raw;
    scratch.clear();
    for (const char c : raw)
        if (!control(c)) scratch.push_back(c);
    return scratch;
}

std::string_view WithoutLeftBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

std::string_view WithoutBlanks(std::string_view text)
{
    text = WithoutLeftBlanks(text);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The status line of an answer ("HTTP/1.1 200 Ok" CR LF), made once for each code the server answers
// with; a code outside the table has its line made for it.
std::string StatusLineOf(int code) { return "HTTP/1.1 " + HttpStatusText(code) + "\r\n"; }
void PutStatusLine(TBuffer& head, int code)
{
    static constexpr int kCodes[] = { 200, 201, 202, 204, 300, 301, 302, 304, 400, 401, 403, 404, 500, 501, 502, 503 };
    static const auto lines = [] {
        std::array<std::string, std::size(kCodes)> made;
        for (std::size_t n = 0; n < std::size(kCodes); ++n) made[n] = StatusLineOf(kCodes[n]);
        return made;
    }();
    for (std::size_t n = 0; n < std::size(kCodes); ++n)
        if (kCodes[n] == code) {
            head.AddStr(lines[n]);
            return;
        }
    head.AddStr(StatusLineOf(code));
}

const std::string& ServerLine()
{
    static const std::string line = "Server:" + HttpHeaderValue(ProductBuildText()) + "\r\n";
    return line;
}

void PutContentLength(TBuffer& head, std::size_t length)
{
    char line[48] = "Content-Length:";
    constexpr std::size_t kLengthAt = 15;
    const auto [last, error] = std::to_chars(line + kLengthAt, line + sizeof line - 2, length);
    (void)error;
    char* end = last;
    *end++ = '\r';
    *end++ = '\n';
    head.AddStr(std::string_view(line, static_cast<std::size_t>(end - line)));
}

// An authority as it is compared ("host" or "host:port"): without blanks around it and without the port
// that its scheme leaves out (a browser says "Host: example.org" for http://example.org:80/).
std::string_view SiteAuthority(std::string_view authority, std::string_view defaultPort)
{
    while (!authority.empty() && authority.front() == ' ') authority.remove_prefix(1);
    while (!authority.empty() && authority.back() == ' ') authority.remove_suffix(1);
    if (authority.size() > defaultPort.size() && authority.ends_with(defaultPort))
        authority.remove_suffix(defaultPort.size());
    return authority;
}

// The authority of an http or https URL (an Origin, a Referer); empty for anything else ("null" from
// a sandboxed or privacy-minded page, a path, another scheme), which then names no site of ours.
std::string_view UrlSiteAuthority(std::string_view url)
{
    const std::size_t marker = url.find("://");
    if (marker == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, marker);
    const bool https = StrSameText(scheme, "https");
    if (!https && !StrSameText(scheme, "http")) return {};
    std::string_view authority = url.substr(marker + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    return SiteAuthority(authority, https ? ":443" : ":80");
}

// The header lines of every page: no other site may show it in a frame (a click on a hidden page of
// ours), and the address of a page, which holds the session number (/WSID<n>/...), goes in a Referer
// to pages of this site only. "same-origin" rather than "no-referrer": with the latter a browser sends
// "Origin: null" with the site's own forms, which could then no longer be told from another site's.
constexpr std::string_view kPageGuardLines = "X-Frame-Options:SAMEORIGIN\r\n"
                                             "Content-Security-Policy:frame-ancestors 'self'\r\n"
                                             "Referrer-Policy:same-origin\r\n";

std::string_view CutLine(std::string_view& rest)
{
    // The first CR followed by LF (a lone CR belongs to the line).
    std::size_t end = rest.find('\r');
    while (end != std::string_view::npos && (end + 1 == rest.size() || rest[end + 1] != '\n'))
        end = rest.find('\r', end + 1);
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    return line;
}

} // namespace

std::size_t HttpBodyBudget() { return WebContext().bodyBudget; }
void SetHttpBodyBudget(std::size_t bytes) { WebContext().bodyBudget = bytes; }
std::size_t HttpBodyReserved() { return WebContext().bodyReserved; }

std::string HttpHeaderValue(std::string_view text)
{
    std::string clean;
    clean.reserve(std::min<std::size_t>(text.size(), 255));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"') continue;
        clean.push_back(c);
        if (clean.size() == 255) break;
    }
    return clean;
}

std::string HttpStatusText(int code)
{
    const std::string_view text = HttpStatusLineText(code);
    return text.empty() ? std::to_string(code) : std::string(text);
}

// ---------------------------------------------------------------------------------------------------
// Handler

TStatus TMessagerieHTTP::Receive(TBuffer& buffer)
{
    auto* socket = static_cast<TSocketHTTP*>(FirstSocket());
    if (socket == nullptr) return TStatus::ErrorParam;
    if (buffer.IsEmpty()) return TStatus::Wait;
    const bool appended = socket->Append(buffer.View());
    buffer.Clear();
    if (!appended) return TStatus::ErrorParam;
    socket->Process();
    return TStatus::Ok;
}

bool RegisterWebProtocols(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolHTTP, TMessagerieHTTP, TSocketHTTP>::Instance());
}

// ---------------------------------------------------------------------------------------------------
// Request context

namespace {

// Spare request contexts: making one (its page and head buffers, zero-filled) costs more than
// answering a small page, and every request would pay it. A context comes back at the end of each
// answer (and when its connection closes), emptied as between two requests; the first few spare ones
// keep their rooms, the others are shrunk to the start size; at most kHttpSpareContextsMax wait.

std::unique_ptr<THTTPRequest> TakeRequestContext()
{
    std::vector<std::unique_ptr<THTTPRequest>>& pool = WebContext().requestPool;
    if (pool.empty()) return std::make_unique<THTTPRequest>();
    std::unique_ptr<THTTPRequest> request = std::move(pool.back());
    pool.pop_back();
    return request;
}

// Frees the context or keeps it for the next connection; request is empty after.
void GiveBackRequestContext(std::unique_ptr<THTTPRequest>& request)
{
    if (request == nullptr) return;
    if (HTMLCurrent() == request.get()) HTMLSetCurrent(nullptr);
    // Only a stacked web context keeps contexts (the base one would free them after the program's
    // other contexts, at exit).
    TWebContext* web = TWebContext::Current();
    if (web == nullptr || web->requestPool.size() >= kHttpSpareContextsMax) {
        request.reset();
        return;
    }
    // Its controls, posted body and session fields go now, as between two requests.
    request->BeginRequest();
    if (web->requestPool.size() >= kHttpWarmContexts || request->RoomSize() > kHttpWarmRoomMax) request->ShrinkRooms();
    web->requestPool.push_back(std::move(request));
}

} // namespace

std::size_t HttpSpareContexts() { return WebContext().requestPool.size(); }

void HttpFreeSpareContexts() { WebContext().requestPool.clear(); }

TWebContext::TWebContext()
    : dateLines(std::make_unique<THttpDateLines>())
{ }
TWebContext::TWebContext(TNestedBase base)
    : TNestedContext(base)
    , dateLines(std::make_unique<THttpDateLines>())
{ }
TWebContext::~TWebContext() = default;

void THTTPRequest::BeginRequest()
{
    if (HTMLCurrent() == this) HTMLSetCurrent(nullptr);
    // The session lives on without the request: the session belongs to the browser.
    ResetForRequest();
    m_answerHead.Clear();
}

void THTTPRequest::AnswerKeptPage(
    const TNod& node, std::string_view extraKey, const std::function<void(THTMLBuffer&)>& write)
{
    std::unique_ptr<TKeptPages>& pages = WebContext().nodePages;
    if (pages == nullptr) pages = std::make_unique<TKeptPages>(kKeptNodePagesMax, kKeptNodePagesBytes);
    pages->Answer(*this, node, extraKey, write);
}

void THTTPRequest::ShrinkRooms()
{
    if (TBuffer::Capacity() > kStartCapacity) TBuffer::ClearShrink();
    if (Frame().HeadRoom() > kStartCapacity) Frame().ShrinkHeadRoom();
    if (m_answerHead.Capacity() > kStartCapacity) m_answerHead.ClearShrink();
}

std::size_t THTTPRequest::RoomSize() const
{
    return TBuffer::Capacity() + Frame().HeadRoom() + m_answerHead.Capacity();
}

void THTTPRequest::ClearKeepingPosted()
{
    KeepPostedBody();
    Clear();
}

void THTTPRequest::Clear()
{
    THTMLBuffer::Clear();
    m_staticBody = {};
    m_bodyOwner.reset();
    m_contentType.clear();
    m_download = false;
}

// ---------------------------------------------------------------------------------------------------
// Page dispatch

namespace {

void WriteNotFound(THTTPRequest& request)
{
    request.Clear();
    request.FormBeginPlain(IntlText(kTextNotFound), nullptr, 0, 0);
    request.FieldsetBegin(IntlText(kTextNotFound), TStoreItem::Warning);
    request.Text("Not Found (404) \"" + request.RequestPath() + "\"");
    request.FieldsetEnd();
    request.PageEnd();
}

TNod* ResolveNode(THTTPRequest& request, TNod* base, bool explore, bool pocketPC)
{
    const std::string& path = request.RequestPath();
    const std::size_t dash = path.find('-');
    std::string nodePath = path.substr(0, dash);
    std::int32_t subPage = 0;
    if (dash != std::string::npos) subPage = StrToIntS(StrExtractField(path.substr(dash + 1), 1, '-'));
    if (nodePath.empty() || nodePath == "/") {
        if (explore) {
            nodePath = "/";
        } else {
            subPage = 0;
            TNodSessionFolder* sessions = SessionFolder();
            if (pocketPC && sessions != nullptr && sessions->CompactHome() != nullptr)
                nodePath = sessions->CompactHome()->GetPath();
            else
                nodePath = WebStartPagePath();
        }
    }
    request.SetPageMode(subPage);
    if (explore && StrUrlToPath(nodePath).empty()) return base->Root();
    return WebFindPageNod(*base, nodePath);
}

void ApplyScreenFlags(THTTPRequest& request, bool pocketPC)
{
    std::string value;
    const bool hasTouch = request.FindQueryParam("TScreen", value);
    const bool touch = hasTouch && StrToBool(value);
    const bool hasSmall = request.FindQueryParam("SScreen", value);
    const bool small = hasSmall && StrToBool(value);
    TSessionItem* session = WebSessionFind(request.SessionNumber());
    if (session == nullptr) {
        request.SetCompactLayout(pocketPC);
        request.SetScreenFlags(touch, small);
        return;
    }
    if (pocketPC) session->SetPocketPC(true);
    request.SetCompactLayout(session->PocketPC());
    session->SetScreenFlags(hasTouch ? touch : session->TouchScreen(), hasSmall ? small : session->SmallScreen());
    request.SetScreenFlags(session->TouchScreen(), session->SmallScreen());
}

// The deletion that page mode 32767 asks for: the user may write the node, the node is neither built in
// nor the site or one of its ancestors.
bool MayDelete(const THTTPRequest& request, TNod& node, TNod& base)
{
    return request.UserLevel() >= node.WriteLevel() && node.Parent() != nullptr && !node.IsBuiltIn() && &node != &base
        && !base.IsInside(&node);
}

} // namespace

TWebPageResult WebDispatchPage(THTTPRequest& request, const TWebPageCall& call)
{
    TWebPageResult result;
    TNod* base = call.base;
    request.SetSiteRoot(base);
    request.SetNetwork(call.network);
    request.SetPostRequest(call.post);

    THTMLCurrentScope current(request);
    const TWebLanguageScope language(request.Request());
    TNodFolderUser* users = UsersFolder();
    struct TWebUserScope {
        TNodFolderUser* users;
        ~TWebUserScope()
        {
            if (users != nullptr && users == UsersFolder()) users->SetWebUser(nullptr);
        }
    } webUserScope { users };

    if (request.RequestPath().empty() || base == nullptr) {
        WriteNotFound(request);
        return result;
    }
    request.EndSession();
    const bool pocketPC = call.winCE || request.HasQueryParam("PPCScreen");
    const bool explore = request.HasQueryParam("Explore");
    // The object tree page of a node ("/<path>?WTree"; "/?WTree" is the whole tree).
    const bool treePage = request.HasQueryParam(kTreePageKey);
    TNod* node = ResolveNode(request, base, explore || treePage, pocketPC);
    if (node == nullptr) {
        WriteNotFound(request);
        return result;
    }
    request.ScanRequestFields();
    const bool sessionKnown = request.UseSession(call.sessionNumber);
    if (sessionKnown && StrContainsText("DoLogOff", request.Query())) request.EndSession();
    // A session number that leads nowhere (expired, ended, gone with a restart): the login form says so.
    const bool sessionEnded = !sessionKnown && call.sessionNumber != 0;
    ApplyScreenFlags(request, pocketPC);
    if (users != nullptr) {
        TNod* user = request.UserNod();
        users->SetWebUser(user != nullptr ? user->As<TNodUser>() : nullptr);
    }
    // What this request writes is its session's user's (none before a login), whatever page applies it.
    const TNodWriterScope writer(request.UserNod());
    const std::uint8_t level = request.UserLevel();
    TNodSessionFolder* sessions = SessionFolder();
    const bool deleteMode = request.PageMode() == kPageDelete;
    if (deleteMode && call.post && MayDelete(request, *node, *base)) {
        // The confirmation page's form came back: the page says so, and the node goes once this request
        // is over (it may be the very connection that carries the answer).
        request.Clear();
        HTMLWriteKilledPage(request);
        (void)node->FreeLater();
        result.outcome = TWebOutcome::Deleted;
    } else if (level >= node->ReadLevel()
        || (!explore && !treePage && !deleteMode && UserOwnPage(request.UserNod(), *node))) {
        request.SetEditMode(level >= node->WriteLevel());
        request.SetPageNod(node);
        request.ReadQueryBackLink();
        if (StrContainsText("KillConf", request.Query()) || (deleteMode && MayDelete(request, *node, *base))) {
            // A GET of the deletion (a link, a reload, the back button) only asks again.
            HTMLWriteKillConfirmPage(request, node);
        } else if (treePage) {
            HTMLWriteTreePage(request, *node);
        } else if (explore) {
            request.ClearKeepingPosted();
            request.SetPageNod(node);
            node->WriteExplorePage(request);
        } else {
            request.RenderNodPage(node, request.PageMode());
        }
        request.PageEnd();
        result.outcome = TWebOutcome::Page;
        if (request.LastModified() > 0 && call.ifModifiedSince >= request.LastModified()) {
            request.Clear();
            result.statusCode = 304;
            result.outcome = TWebOutcome::NotModified;
        }
    } else if (sessions != nullptr) {
        // The login road: the sessions folder's page, which keeps the asked path in "LINK".
        if (node != sessions || (request.PageMode() != 1 && request.PageMode() != 4)) {
            request.SetPageMode(0);
            request.SetQueryParam("LINK", request.RequestPath());
            if (sessionEnded) request.SetQueryParam(kSessionEndedParam, "1");
        }
        request.SetEditMode(true);
        request.SetPageNod(sessions);
        request.RenderNodPage(sessions, request.PageMode());
        request.PageEnd();
        result.outcome = TWebOutcome::Login;
    } else {
        WriteNotFound(request);
    }
    if (TSessionItem* session = WebSessionFind(request.SessionNumber())) session->Touch(request.SessionTouched());
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Socket

TSocketHTTP::TSocketHTTP(const ConnParams& params)
    : TSocketMono(params)
{
    Reset();
}

TSocketHTTP::~TSocketHTTP()
{
    ReleaseBody();
    GiveBackRequestContext(m_request);
}

void TSocketHTTP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Closing:
        WebWatchSecretFields(*this, false);
        SendWholeAnswers(false);
        ReleaseBody();
        GiveBackRequestContext(m_request);
        m_staticBody = {};
        m_staticOwner.reset();
        m_input = std::string();
        m_readPos = m_scanPos = 0;
        break;
    case TTeleEvent::Opened:
        Reset();
        m_clientAddress.clear(); // read again from the link when a session operation first asks
        WebWatchSecretFields(*this, true);
        SendWholeAnswers(true);
        break;
    case TTeleEvent::Tick:
        Process();
        break;
    }
}

void TSocketHTTP::SendWholeAnswers(bool on)
{
    // Each answer is queued whole (its head, then its body) and no secret of a page runs past its end:
    // the link's monitor scans a sent answer only as far as its line shows.
    if (TCv* channel = Channel()) channel->SecretScan(TTraceKind::Sent).wholeMessages = on;
}

void TSocketHTTP::ReleaseRooms()
{
    if (m_busy || m_state != TState::HeadAwaited || m_readPos < m_input.size()
        || (m_request != nullptr && HTMLCurrent() == m_request.get()))
        return;
    GiveBackRequestContext(m_request);
    m_input = std::string();
    m_readPos = m_scanPos = 0;
}

std::int32_t TSocketHTTP::QuietUntil() const
{
    if (IsClosed() || m_state != TState::HeadAwaited || m_busy || m_held || m_readPos < m_input.size()
        || (m_request != nullptr && (!m_request->AnswerHead().IsEmpty() || !m_request->Contents().IsEmpty())))
        return 0;
    std::int32_t wake = m_receiveDeadline;
    if (m_requestStarted) wake = std::min(wake, m_requestDeadline);
    return std::max<std::int32_t>(wake, 1);
}

void TSocketHTTP::Close(TStatus reason)
{
    // A login by Basic credentials lasts one request, answered or not.
    EndBasicSession();
    ReleaseBody();
    m_state = TState::HeadAwaited;
    m_method = TMethod::None;
    TSocketMono::Close(reason);
}

void TSocketHTTP::OwnerGone(TStatus reason)
{
    if (IsClosed()) return;
    if (m_state != TState::Answering) {
        Close(reason);
        return;
    }
    m_keepAlive = false; // Process closes once the answer is sent
    m_input.erase(m_readPos);
}

TStatus TSocketHTTP::OnReceive(TBuffer& buffer)
{
    const bool appended = Append(buffer.View());
    buffer.Clear();
    if (!appended) return TStatus::ErrorMemory;
    Process();
    return TStatus::Ok;
}

bool TSocketHTTP::Append(std::string_view bytes)
{
    if (bytes.empty()) return true;
    // Between requests the connection holds no request context: the new request takes one.
    if (m_request == nullptr) m_request = TakeRequestContext();
    // Everything read is dropped before new bytes come in; a small unread rest moves to the front only
    // when the read part is the larger one, so each byte moves at most once on average.
    if (m_readPos == m_input.size()) {
        m_input.clear();
        m_readPos = m_scanPos = 0;
    } else if (m_readPos > 0 && m_readPos >= m_input.size() - m_readPos) {
        m_input.erase(0, m_readPos);
        m_scanPos -= std::min(m_scanPos, m_readPos);
        m_readPos = 0;
    }
    if (m_state == TState::HeadAwaited && !m_requestStarted) {
        // The head's own deadline runs from its first byte.
        m_requestStarted = true;
        TimerSet(m_requestDeadline, kHttpHeadDeadline);
    }
    m_received += bytes.size();
    // A body awaited with nothing before it in the input goes straight where the page reads it, as it
    // arrives: it is never gathered whole anywhere else first. What follows it (a next request) stays.
    if (m_state == TState::BodyAwaited && !m_busy && m_readPos == m_input.size()) {
        const std::size_t take = std::min<std::size_t>(bytes.size(), m_contentLength - m_bodyReceived);
        TakeBody(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    m_input.append(bytes);
    return true;
}

void TSocketHTTP::TakeBody(std::string_view bytes)
{
    m_bodyReceived += static_cast<std::uint32_t>(bytes.size());
    // Only a POST hands its body to the page: a GET or HEAD with a body posts nothing.
    if (m_method == TMethod::Post && !bytes.empty()) m_request->AppendRequestBytes(bytes);
}

void TSocketHTTP::ReserveBody()
{
    if (m_method != TMethod::Post || m_request == nullptr) return;
    TBuffer& contents = m_request->Contents();
    if (!contents.IsEmpty() || m_contentLength <= contents.Capacity()) return;
    // Room for the whole body at once, from a fresh block (a large one is address space until the bytes
    // fill it): no growth, and no zero-filling of grown room, as the body arrives.
    std::unique_ptr<TBuffer> room = TBuffer::WithRoom(m_contentLength);
    if (room->Capacity() >= m_contentLength) contents.Swap(room.get());
}

void TSocketHTTP::Reset()
{
    m_input.clear();
    m_readPos = m_scanPos = 0;
    NextRequest();
}

void TSocketHTTP::NextRequest()
{
    if (m_request != nullptr && HTMLCurrent() == m_request.get()) HTMLSetCurrent(nullptr);
    ReleaseBody();
    if (m_request != nullptr) m_request->AnswerHead().Clear();
    m_staticBody = {};
    m_staticOwner.reset();
    m_state = TState::HeadAwaited;
    m_method = TMethod::None;
    m_version = 0;
    m_ifModifiedSince = 0;
    m_ifNoneMatch.clear();
    m_origin.clear();
    m_referer.clear();
    m_hasOrigin = m_hasReferer = false;
    m_contentLength = 0;
    m_bodyReceived = 0;
    m_authorization.clear();
    m_statusCode = 0;
    m_sessionNumber = 0;
    m_keepAlive = false;
    m_expectContinue = false;
    m_busy = false;
    m_winCE = false;
    m_basicSession = 0;
    m_lastReceived = m_received;
    TimerSet(m_receiveDeadline, kHttpReceiveTimeOut);
    // Bytes of the next request may be here already: its head deadline starts now.
    m_requestStarted = m_readPos < m_input.size();
    if (m_requestStarted) TimerSet(m_requestDeadline, kHttpHeadDeadline);
}

void TSocketHTTP::AskForBody()
{
    // An HTTP/1.1 client that announced "Expect: 100-continue" holds its body until it is asked for it
    // (curl waits a second): a body the server takes is asked for at once. The interim answer goes whole
    // or not at all (the client then sends after its own wait); a refused body gets the final answer only.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!m_expectContinue || m_version != 2 || m_input.size() - m_readPos >= m_contentLength) return;
    m_expectContinue = false;
    if (TMessagerie* handler = Handler())
        (void)handler->SendStatic(std::span(reinterpret_cast<const std::uint8_t*>(kContinue.data()), kContinue.size()));
}

bool TSocketHTTP::ReceiveTimedOut()
{
    if (m_received > m_lastReceived) {
        m_lastReceived = m_received;
        TimerSet(m_receiveDeadline, kHttpReceiveTimeOut);
    }
    return TimerExpired(m_receiveDeadline) || DeadlineMissed();
}

bool TSocketHTTP::DeadlineMissed() { return m_requestStarted && TimerExpired(m_requestDeadline); }

void TSocketHTTP::ReleaseBody()
{
    WebContext().bodyReserved -= std::min(WebContext().bodyReserved, m_bodyReserved);
    m_bodyReserved = 0;
}

void TSocketHTTP::Hold(bool hold)
{
    if (m_held == hold) return;
    m_held = hold;
    if (TCv* channel = Channel()) channel->HoldReceive(hold);
}

void TSocketHTTP::Process()
{
    // The session operations of this request see its client's address.
    const TWebClientScope client(*this, m_clientAddress);
    // A keep-alive connection may hold the next requests already: they are served in the same call.
    for (;;) {
        if (IsClosed()) return;
        if (m_request == nullptr) {
            // Between requests, with no context: only the idle time-out runs until bytes come.
            if (m_readPos == m_input.size()) {
                if (ReceiveTimedOut()) Close(TStatus::TimeOut);
                return;
            }
            m_request = TakeRequestContext();
        }
        if (m_state == TState::HeadAwaited) {
            const std::string_view input(m_input);
            // The end of the head is sought only in bytes not searched before (three back, for an end
            // split across arrivals).
            const std::size_t from = std::max(m_readPos, m_scanPos >= 3 ? m_scanPos - 3 : 0);
            const std::size_t end = input.find("\r\n\r\n", from);
            if (end == std::string_view::npos) {
                m_scanPos = input.size();
                if (input.size() - m_readPos > kHttpHeadMax) {
                    Close(TStatus::TooBig);
                    return;
                }
                if (m_readPos == input.size()) m_requestStarted = false; // nothing of a request yet
                if (ReceiveTimedOut()) {
                    Close(TStatus::TimeOut);
                    return;
                }
                // Waiting for the next request, the connection gives its rooms back.
                if (m_readPos == input.size()) ReleaseRooms();
                return;
            }
            const std::size_t headEnd = end + 4;
            if (headEnd - m_readPos > kHttpHeadMax) {
                Close(TStatus::TooBig);
                return;
            }
            const std::string_view head = input.substr(m_readPos, headEnd - m_readPos);
            m_readPos = headEnd;
            m_scanPos = headEnd;
            m_request->BeginRequest();
            if (!ParseHead(head)) {
                RefuseRequest();
            } else if (m_contentLength > kHttpBodyMax) {
                Close(TStatus::TooBig);
                return;
            } else if (m_contentLength > 0) {
                if (WebContext().bodyReserved + m_contentLength > WebContext().bodyBudget) {
                    AnswerUnavailable();
                } else {
                    m_bodyReserved = m_contentLength;
                    WebContext().bodyReserved += m_bodyReserved;
                    TimerSet(m_requestDeadline,
                        kHttpBodyDeadline + static_cast<std::int32_t>(m_contentLength / kHttpBodyMinRate));
                    m_requestStarted = true;
                    ReserveBody();
                    AskForBody();
                }
            }
        }
        if (m_state == TState::BodyAwaited && !m_busy) {
            // What of the body came with the head (or before the context was there) joins it now.
            const std::size_t waiting
                = std::min<std::size_t>(m_input.size() - m_readPos, m_contentLength - m_bodyReceived);
            TakeBody(std::string_view(m_input).substr(m_readPos, waiting));
            m_readPos += waiting;
            if (m_bodyReceived < m_contentLength) {
                if (ReceiveTimedOut()) Close(TStatus::TimeOut);
                return;
            }
            m_requestStarted = false;
            BuildAnswer();
            ReleaseBody();
            if (IsClosed()) return;
        }
        if (m_state != TState::Answering) return;
        const TStatus result = SendPending();
        if (IsClosed()) return;
        if (result == TStatus::Ok) {
            // More to send at the next tick: nothing more is read meanwhile.
            Hold(true);
            if (m_input.size() - m_readPos > kHttpPipelineMax) Close(TStatus::TooBig);
            return;
        }
        if (result != TStatus::End) {
            Close(result);
            return;
        }
        Hold(false);
        ++m_served;
        if (!m_keepAlive) {
            m_state = TState::HeadAwaited;
            m_method = TMethod::None;
            Close(TStatus::End);
            return;
        }
        NextRequest();
    }
}

TStatus TSocketHTTP::SendPending()
{
    TBuffer& page = m_request->Contents();
    TBuffer& head = m_request->AnswerHead();
    const auto done = [&] { return head.IsEmpty() && page.IsEmpty() && m_staticBody.empty(); };
    if (done()) return TStatus::End;
    TMessagerie* handler = Handler();
    if (handler == nullptr) return TStatus::ErrorMemory;
    TStatus result = TStatus::Ok;
    if (!head.IsEmpty()) {
        result = handler->Send(head);
        if (result == TStatus::Wait) result = TStatus::Ok;
    }
    if (result == TStatus::Ok && head.IsEmpty() && !page.IsEmpty()) {
        result = handler->Send(page);
        if (result == TStatus::Wait) result = TStatus::Ok;
    }
    // A static body goes after the rest, handed over where it lies: taken whole, or asked again at
    // the next tick while the channel has no room.
    if (result == TStatus::Ok && head.IsEmpty() && page.IsEmpty() && !m_staticBody.empty()) {
        // A shared body (a stored file) goes with its owner, which the link holds while it sends it.
        result = m_staticOwner != nullptr ? handler->SendShared(m_staticBody, m_staticOwner)
                                          : handler->SendStatic(m_staticBody);
        if (result == TStatus::Ok) {
            m_staticBody = {};
            m_staticOwner.reset();
        }
        if (result == TStatus::Wait) result = TStatus::Ok;
    }
    if (result == TStatus::Ok && done()) return TStatus::End;
    return result;
}

void TSocketHTTP::RefuseRequest()
{
    m_request->AnswerHead().Clear();
    // The status line alone (and the close it announces), then the empty line that ends every head.
    m_request->AnswerHead().AddStr("HTTP/1.1 " + HttpStatusText(501) + "\r\nConnection: close\r\n\r\n");
    m_request->Contents().Clear();
    m_keepAlive = false;
    m_method = TMethod::None;
    m_state = TState::Answering;
}

void TSocketHTTP::AnswerUnavailable()
{
    // The bodies of all connections already hold the budget: this one is turned away, and its body
    // (which may be on its way) is not read.
    m_keepAlive = false;
    m_statusCode = 503;
    m_request->Clear();
    WriteHead(0);
    m_request->Contents().Clear();
    m_method = TMethod::None;
    m_state = TState::Answering;
}

bool TSocketHTTP::ParseHead(std::string_view rest)
{
    std::string_view line = CutLine(rest);
    // Method: up to and including the first blank, exact case.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, blank + 1);
    if (method == "GET ")
        m_method = TMethod::Get;
    else if (method == "HEAD ")
        m_method = TMethod::Head;
    else if (method == "POST ")
        m_method = TMethod::Post;
    else
        return false;
    line.remove_prefix(blank + 1);
    // Path and query, up to the next blank.
    const std::size_t end = line.find(' ');
    std::string_view target = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    std::string_view query;
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos) {
        query = target.substr(question + 1);
        target = target.substr(0, question);
    }
    // Version: the rest of the line without its control characters.
    std::string scratch;
    const std::string_view version = ReadableValue(line, scratch);
    if (version == "HTTP/1.0")
        m_version = 1;
    else if (version == "HTTP/1.1")
        m_version = 2;
    else
        return false;
    // The query stays percent-coded (its parameters are split before each is decoded); the path is
    // decoded once: a browser sends "%20" in a node path too.
    static_assert(kHTMLQueryMax >= kHttpHeadMax, "a query the server accepts is kept whole");
    m_request->SetQuery(query);
    if (UrlDecodeKeeps(target))
        m_request->SetRequestPath(target); // in the room of the last request's path
    else
        m_request->SetRequestPath(UrlDecode(target));
    m_sessionNumber = WebSessionFromRequest(*m_request);

    m_state = TState::BodyAwaited;
    m_ifModifiedSince = 0;
    m_expectContinue = false;
    m_winCE = false;
    m_request->SetWindowSize(0, 0);
    m_request->SetPort(ConnectionPort());
    while (!rest.empty()) {
        const std::string_view header = CutLine(rest);
        if (header.empty() || header.front() == '\r') break;
        ParseHeaderLine(header);
    }
    return true;
}

std::uint16_t TSocketHTTP::ConnectionPort() const { return Params().LocalPort; }

void TSocketHTTP::ParseHeaderLine(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // The name is compared where it lies, without its blanks; the value is read where it lies too,
    // unless it has control characters to drop.
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const TReadHeader header = ReadHeaderOf(name);
    if (header == TReadHeader::None) return;
    std::string scratch;
    const std::string_view value = ReadableValue(line.substr(colon + 1), scratch);
    switch (header) {
    case TReadHeader::None:
        return;
    case TReadHeader::Authorization: {
        const std::string credentials = StrFromBase64(StrExtractWord(value, 2));
        m_authorization = credentials.substr(0, 127);
        // "#<n>" names a session; Basic credentials log in for this request alone (the session ends with
        // the answer).
        std::uint32_t opened = 0;
        m_sessionNumber = WebSessionFromAuthorization(
            m_authorization, StrSameText(StrExtractWord(value, 1), "Basic"), m_sessionNumber, opened);
        if (opened != 0) m_basicSession = opened;
        return;
    }
    case TReadHeader::IfModifiedSince:
        m_ifModifiedSince = TextToSeconds(WithoutBlanks(value), 10);
        return;
    case TReadHeader::IfNoneMatch:
        m_ifNoneMatch.assign(value);
        return;
    case TReadHeader::Connection:
        m_keepAlive = HasHeaderWord(value, "keep-alive");
        return;
    case TReadHeader::Expect:
        m_expectContinue = HasHeaderWord(value, "100-continue");
        return;
    case TReadHeader::Origin:
        m_origin.assign(WithoutBlanks(value));
        m_hasOrigin = true;
        return;
    case TReadHeader::Referer:
        m_referer.assign(WithoutBlanks(value));
        m_hasReferer = true;
        return;
    case TReadHeader::ContentLength: {
        const std::string_view digits = WithoutBlanks(value);
        // Anything but plain digits is no length this server accepts: it is refused as too big.
        bool plain = !digits.empty() && digits.size() <= 10;
        std::uint64_t length = 0;
        for (const char c : digits) {
            plain = plain && c >= '0' && c <= '9';
            if (plain) length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        m_contentLength = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(plain ? length : kHttpBodyMax + 1ull, kHttpBodyMax + 1ull));
        return;
    }
    case TReadHeader::AcceptLanguage:
        m_request->SetPageLanguage(static_cast<std::uint8_t>(IntlParseAcceptLanguage(value)));
        return;
    case TReadHeader::UaOs:
    case TReadHeader::UserAgent:
        if (value.find("Windows CE") != std::string_view::npos) m_winCE = true;
        return;
    case TReadHeader::Host: {
        m_request->SetHost(WithoutLeftBlanks(value));
        // The port is the line's third ":" field (the name's colon ends the first), read from the line as
        // it came.
        const std::size_t second = line.find(':', colon + 1);
        const std::string_view after = second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
        const std::string_view port = after.substr(0, after.find(':')).substr(0, kShortStringMax);
        m_request->SetPort(port.empty() ? ConnectionPort() : static_cast<std::uint16_t>(StrToCardS(port)));
        return;
    }
    }
}

void TSocketHTTP::BuildAnswer()
{
    // A form that another site's page posts here (in the user's session) changes nothing: no page, no
    // session and no node sees it.
    if (m_method == TMethod::Post && !FromOwnSite()) {
        AnswerForbidden();
        return;
    }
    const bool library = AnswerLibItem();
    if (library) {
        // Basic credentials sent with it opened a session for this request alone: it ends here too.
        EndBasicSession();
        m_state = TState::Answering;
        return;
    }
    m_busy = true;
    m_request->SetExpires(1);
    m_request->SetLastModified(0);
    m_request->AnswerHead().Clear();
    TWebPageCall call;
    call.base = WebSiteBase(Owner());
    call.network = Network();
    call.post = m_method == TMethod::Post;
    call.winCE = m_winCE;
    call.sessionNumber = m_sessionNumber;
    call.ifModifiedSince = m_ifModifiedSince;
    const TWebPageResult result = WebDispatchPage(*m_request, call);
    m_statusCode = result.statusCode;
    m_lastOutcome = result.outcome;
    EndBasicSession();
    m_busy = false;
    if (IsClosed()) return;
    if (m_method != TMethod::None) {
        const std::size_t length = m_method == TMethod::Head ? 0 : m_request->Size() + m_request->StaticBody().size();
        WriteHead(length);
        m_staticBody = length != 0 ? m_request->StaticBody() : std::span<const std::uint8_t>();
        m_staticOwner = length != 0 ? m_request->TakeBodyOwner() : nullptr;
        m_request->SetStaticBody({});
        if (length == 0) m_request->Contents().Clear();
    }
    m_state = TState::Answering;
}

bool TSocketHTTP::FromOwnSite() const
{
    const std::string_view own = SiteAuthority(m_request->Host(), ":80");
    const auto names = [own](std::string_view url) {
        const std::string_view site = UrlSiteAuthority(url);
        return !own.empty() && !site.empty() && StrSameText(site, own);
    };
    if (m_hasOrigin) return names(m_origin);
    if (m_hasReferer) return names(m_referer);
    // Neither: a plain client (curl, a script), not a browser, which names the page's origin with every
    // POST that another site's page sends.
    return true;
}

void TSocketHTTP::EndBasicSession()
{
    if (m_basicSession == 0) return;
    // A session the folder's sweep ended first has nothing left to end.
    if (TNodSessionFolder* sessions = SessionFolder()) (void)sessions->KillSession(m_basicSession);
    m_basicSession = 0;
}

void TSocketHTTP::AnswerForbidden()
{
    EndBasicSession();
    m_statusCode = 403;
    m_request->Clear();
    m_request->SetExpires(1);
    m_request->Contents().AddStr(HttpStatusText(403));
    m_request->SetContentKind(kContentPlainText);
    WriteHead(m_request->Size());
    m_state = TState::Answering;
}

bool TSocketHTTP::AnswerLibItem()
{
    TWebLibItem item;
    if (m_method == TMethod::Post) return false;
    // "/QIL" and a picture number of the picture library: a store picture like any library item.
    if (std::int32_t picture = 0; QILParseUrl(m_request->RequestPath(), picture)) {
        item.item = picture;
        item.bytes = StoreItem(picture);
        item.contentType = WebLibContentType("", item.bytes);
    } else if (!WebLibParse(m_request->RequestPath(), item)) {
        return false;
    }
    const std::string tag = item.owner ? item.tag : WebLibETag(item.item);
    const std::int32_t modified = WebLibLastModified();
    if (item.bytes.empty()) m_statusCode = 404;
    // A package's file may be replaced while the program runs: only its own tag tells.
    else if (!m_ifNoneMatch.empty() ? WebLibETagMatches(m_ifNoneMatch, tag)
                                    : !item.owner && m_ifModifiedSince >= modified)
        m_statusCode = 304;
    else
        m_statusCode = 200;
    const std::size_t length = m_statusCode == 200 && m_method == TMethod::Get ? item.bytes.size() : 0;
    // Written where it goes, from the lines made once (status, server, dates of the same second).
    THttpDateLines& dates = *WebContext().dateLines;
    TBuffer& head = m_request->AnswerHead();
    head.Clear();
    const auto put = [&head](std::string_view text) { head.AddStr(text); };
    PutStatusLine(head, m_statusCode);
    put(ServerLine());
    PutContentLength(head, m_statusCode == 200 ? item.bytes.size() : 0);
    if (m_statusCode != 404) {
        put("Content-Type:");
        put(item.contentType);
        put("\r\nX-Content-Type-Options:nosniff\r\nCache-Control:no-cache\r\nETag:");
        put(tag);
        put("\r\n");
        put(dates.libModified.For(modified));
    }
    put(dates.date.For(Now()));
    put(m_keepAlive ? "Connection: Keep-Alive\r\n\r\n" : "Connection: close\r\n\r\n");
    // The item is sent from the store itself, never copied: the store lives as long as the program; a package
    // read from its file lives as long as the answer holds it.
    m_request->Clear();
    m_staticBody = length != 0 ? item.bytes : std::span<const std::uint8_t>();
    m_staticOwner = length != 0 ? item.owner : nullptr;
    return true;
}

// The one place where answer heads are written: every value from a page or a request goes through
// HttpHeaderValue here.
void TSocketHTTP::WriteHead(std::size_t length)
{
    THttpDateLines& dates = *WebContext().dateLines;
    THTTPRequest& request = *m_request;
    // Written where it goes, from lines made once (status, server, content type, dates of the same
    // second); only the length and the page's own values are formatted here.
    TBuffer& head = request.AnswerHead();
    const auto put = [&head](std::string_view text) { head.AddStr(text); };
    PutStatusLine(head, m_statusCode);
    put(ServerLine());
    PutContentLength(head, length);
    if (!request.ContentType().empty()) {
        put("Content-Type:");
        put(HttpHeaderValue(request.ContentType()));
        put("\r\nX-Content-Type-Options:nosniff\r\n");
    } else {
        put(ContentTypeLine(request.ContentKind()));
    }
    if (!request.AttachmentName().empty()) {
        put("Content-Disposition:attachment; filename=\"");
        put(HttpHeaderValue(request.AttachmentName()));
        put("\"\r\n");
    } else if (request.Download()) {
        put("Content-Disposition:attachment\r\n");
    }
    put(kPageGuardLines);
    put(dates.date.For(Now()));
    put(dates.expires.For(request.ExpiryTime()));
    if (request.LastModified() != 0) put(dates.lastModified.For(request.LastModified()));
    put(m_keepAlive ? "Connection: Keep-Alive\r\n\r\n" : "Connection: close\r\n\r\n");
}
