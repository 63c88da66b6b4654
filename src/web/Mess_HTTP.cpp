// The HTTP server socket: request reading, session, path resolution, page writing and the answer.

#include "web/Mess_HTTP.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNet.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <cstdlib>

namespace {

constexpr int kTextNotFound = 66657;
constexpr std::int32_t kPageDelete = 32767;
constexpr std::int32_t kNotFoundIcon = 27246;

// The request context must exist before the first byte arrives.
std::unique_ptr<THTTPRequest> NewRequest() { return std::make_unique<THTTPRequest>(); }

// The Content-Type line of a content kind; text answers say their character set.
std::string ContentTypeLine(int kind)
{
    std::string line = HttpContentTypeLine(kind);
    if (kind == 2 || kind == 4) line += "; charset=windows-1252";
    return line;
}

std::string_view CutLine(std::string_view& rest)
{
    const std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    return line;
}

// "/a/b/" without leading and trailing slashes, cut at the slashes; each segment names a child by its
// node name (ignoring case).
TNod* FindWebPath(TNod* root, std::string_view path)
{
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    TNod* node = root;
    while (node != nullptr && !path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string segment = StrReplaceChar(path.substr(0, slash), '.', '~');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        TNod* found = nullptr;
        for (TNod* child = node->FirstChild(); child != nullptr && found == nullptr; child = child->NextSibling())
            if (StrSameText(child->GetName(), segment)) found = child;
        node = found;
    }
    return node;
}

} // namespace

std::string HttpStatusText(int code)
{
    switch (code) {
    case 200:
        return "200 Ok";
    case 201:
        return "201 Created";
    case 202:
        return "202 Accepted";
    case 204:
        return "204 No Content";
    case 300:
        return "300 Multiple Choices";
    case 301:
        return "301 Moved Permanently";
    case 302:
        return "302 Moved Temporarily";
    case 304:
        return "304 Not Modified";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 403:
        return "403 Forbidden";
    case 404:
        return "404 Not Found";
    case 500:
        return "500 Internal Server Error";
    case 501:
        return "501 Not Implemented";
    case 502:
        return "502 Bad Gateway";
    case 503:
        return "503 Service Unavailable";
    default:
        return std::to_string(code);
    }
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
// Socket

TSocketHTTP::TSocketHTTP(const ConnParams& params)
    : TSocketMono(params)
{
    Reset();
}

TSocketHTTP::~TSocketHTTP()
{
    if (m_request != nullptr && HTMLCurrent() == m_request.get()) HTMLSetCurrent(nullptr);
}

void TSocketHTTP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Closing:
        if (m_request != nullptr && HTMLCurrent() == m_request.get()) HTMLSetCurrent(nullptr);
        m_request.reset();
        m_head.reset();
        m_next.reset();
        break;
    case TTeleEvent::Opened:
        Reset();
        break;
    case TTeleEvent::Tick:
        Process();
        break;
    }
}

void TSocketHTTP::Close(TStatus reason)
{
    // A login by Basic credentials lasts one request, answered or not.
    if (m_basicSession != 0) {
        if (TNodSessionFolder* sessions = SessionFolder()) (void)sessions->KillSession(m_basicSession);
        m_basicSession = 0;
    }
    m_state = TState::HeadAwaited;
    m_method = TMethod::None;
    TSocketMono::Close(reason);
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
    if (m_request == nullptr) return false;
    if (m_state == TState::Answering) {
        // A following request (pipelined) waits apart until this answer is sent.
        if (m_next == nullptr) m_next = std::make_unique<TBuffer>(1024, 4096);
        return m_next->AddStr(bytes);
    }
    return m_request->AppendRequestBytes(bytes);
}

void TSocketHTTP::Reset()
{
    if (m_request != nullptr && HTMLCurrent() == m_request.get()) HTMLSetCurrent(nullptr);
    m_request = NewRequest();
    m_head = std::make_unique<TBuffer>(512, 512);
    m_state = TState::HeadAwaited;
    m_method = TMethod::None;
    m_version = 0;
    m_ifModifiedSince = 0;
    m_contentEncoding.clear();
    m_contentLength = 0;
    m_authorization.clear();
    m_statusCode = 0;
    m_sessionNumber = 0;
    m_keepAlive = false;
    m_busy = false;
    m_lastSize = 0;
    m_winCE = false;
    m_basicSession = 0;
    TimerSet(m_receiveDeadline, kHttpReceiveTimeOut);
}

bool TSocketHTTP::ReceiveTimedOut()
{
    const auto size = static_cast<std::uint32_t>(m_request->Size());
    if (size > m_lastSize) {
        m_lastSize = size;
        TimerSet(m_receiveDeadline, kHttpReceiveTimeOut);
    }
    return TimerExpired(m_receiveDeadline);
}

void TSocketHTTP::Process()
{
    // The session operations of this request see its client's address.
    const TWebClientScope client(*this);
    // A keep-alive connection may hold the next request already: serve it in the same call.
    for (int round = 0; round < 64; ++round) {
        if (IsClosed()) return;
        if (m_request == nullptr || m_head == nullptr) {
            Close(TStatus::ErrorMemory);
            return;
        }
        if (m_state == TState::HeadAwaited) {
            std::unique_ptr<TBuffer> head = m_request->ExtractHeader();
            if (head == nullptr) {
                if (m_request->Size() > kHttpHeadMax) {
                    Close(TStatus::TooBig);
                    return;
                }
                if (ReceiveTimedOut()) Close(TStatus::TimeOut);
                return;
            }
            if (head->Size() > kHttpHeadMax) {
                Close(TStatus::TooBig);
                return;
            }
            m_lastSize = 0;
            m_sessionNumber = 0;
            m_head->Clear();
            (void)m_request->SetSessionUser(nullptr);
            if (!ParseHead(head->ToString()))
                RefuseRequest();
            else if (m_contentLength > kHttpBodyMax) {
                Close(TStatus::TooBig);
                return;
            }
        }
        if (m_state == TState::BodyAwaited && !m_busy) {
            if (m_contentLength == 0 || m_request->Size() >= m_contentLength) {
                BuildAnswer();
                if (IsClosed()) return;
            } else {
                if (ReceiveTimedOut()) Close(TStatus::TimeOut);
                return;
            }
        }
        if (m_state != TState::Answering) return;
        const TStatus result = SendPending();
        if (IsClosed()) return;
        if (result == TStatus::Ok) return; // more to send at the next tick
        if (result != TStatus::End) {
            Close(result);
            return;
        }
        m_state = TState::HeadAwaited;
        m_method = TMethod::None;
        ++m_served;
        if (!m_keepAlive) {
            Close(TStatus::End);
            return;
        }
        std::unique_ptr<TBuffer> next = std::move(m_next);
        Reset();
        if (next == nullptr || next->IsEmpty()) return;
        (void)m_request->AppendRequestBytes(next->View());
    }
}

TStatus TSocketHTTP::SendPending()
{
    TBuffer& page = m_request->Contents();
    if (m_head->IsEmpty() && page.IsEmpty()) return TStatus::End;
    TMessagerie* handler = Handler();
    if (handler == nullptr) return TStatus::ErrorMemory;
    TStatus result = TStatus::Ok;
    if (!m_head->IsEmpty()) {
        result = handler->Send(*m_head);
        if (result == TStatus::Wait) result = TStatus::Ok;
    }
    if (result == TStatus::Ok && m_head->IsEmpty() && !page.IsEmpty()) {
        result = handler->Send(page);
        if (result == TStatus::Wait) result = TStatus::Ok;
    }
    if (result == TStatus::Ok && m_head->IsEmpty() && page.IsEmpty()) return TStatus::End;
    return result;
}

void TSocketHTTP::RefuseRequest()
{
    m_head->Clear();
    // The status line alone, and the empty line that ends every answer head.
    (void)m_head->AddStr("HTTP/1.1 " + HttpStatusText(501) + "\r\n\r\n");
    m_request->Contents().Clear();
    m_keepAlive = false;
    m_method = TMethod::None;
    m_state = TState::Answering;
}

bool TSocketHTTP::ParseHead(const std::string& headText)
{
    std::string_view rest = headText;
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
    const std::string version = StrRemoveCtrl(line);
    if (version == "HTTP/1.0")
        m_version = 1;
    else if (version == "HTTP/1.1")
        m_version = 2;
    else
        return false;
    // Both the query and the path are percent-decoded once: a browser sends "%20" in a node path too.
    m_request->SetQuery(UrlDecode(query));
    m_request->SetRequestPath(UrlDecode(target));
    m_sessionNumber = WebSessionFromRequest(*m_request);

    m_state = TState::BodyAwaited;
    m_ifModifiedSince = 0;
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
    const std::string name = StrTrim(line.substr(0, colon));
    const std::string value = StrRemoveCtrl(line.substr(colon + 1));
    if (StrSameText(name, "Authorization")) {
        const std::string credentials = StrFromBase64(StrExtractWord(value, 2));
        m_authorization = credentials.substr(0, 127);
        // "#<n>" names a session; Basic credentials log in for this request alone (the session ends with
        // the answer).
        std::uint32_t opened = 0;
        m_sessionNumber = WebSessionFromAuthorization(
            m_authorization, StrSameText(StrExtractWord(value, 1), "Basic"), m_sessionNumber, opened);
        if (opened != 0) m_basicSession = opened;
    } else if (StrSameText(name, "If-Modified-Since")) {
        m_ifModifiedSince = TextToSeconds(StrTrim(value), 10);
    } else if (StrSameText(name, "Connection")) {
        m_keepAlive = StrContainsText("Keep-Alive", value);
    } else if (StrSameText(name, "Content-Encoding")) {
        m_contentEncoding = value.substr(0, 31);
    } else if (StrSameText(name, "Content-Length")) {
        const std::string digits = StrTrim(value);
        // Anything but plain digits is no length this server accepts: it is refused as too big.
        bool plain = !digits.empty() && digits.size() <= 10;
        for (char c : digits) plain = plain && c >= '0' && c <= '9';
        const unsigned long long length = plain ? std::strtoull(digits.c_str(), nullptr, 10) : kHttpBodyMax + 1ull;
        m_contentLength = static_cast<std::uint32_t>(std::min<unsigned long long>(length, kHttpBodyMax + 1ull));
    } else if (StrSameText(name, "Accept-Language")) {
        m_request->SetPageLanguage(static_cast<std::uint8_t>(IntlParseAcceptLanguage(value)));
    } else if (StrSameText(name, "UA-OS") || StrSameText(name, "User-Agent")) {
        if (value.find("Windows CE") != std::string::npos) m_winCE = true;
    } else if (StrSameText(name, "Host")) {
        m_request->SetHost(StrTrimLeft(value));
        const std::string port = StrExtractField(std::string(line), 3, ':');
        m_request->SetPort(port.empty() ? ConnectionPort() : static_cast<std::uint16_t>(StrToCardS(port)));
    }
}

void TSocketHTTP::BuildAnswer()
{
    // Bytes beyond the body belong to the next request of the connection: they wait apart, so the page
    // never reads them as posted fields.
    TBuffer& received = m_request->Contents();
    if (received.Size() > m_contentLength) {
        auto next = std::make_unique<TBuffer>(1024, 4096);
        (void)next->AddStr(received.View().substr(m_contentLength));
        if (m_next != nullptr) (void)next->AddStr(m_next->View());
        m_next = std::move(next);
        (void)received.SetSize(m_contentLength, TFit::Loose);
    }
    m_busy = true;
    m_lastSize = 0;
    m_request->SetExpires(1);
    m_request->SetLastModified(0);
    m_head->Clear();
    RenderPage();
    m_busy = false;
    if (IsClosed()) return;
    if (m_method != TMethod::None) {
        THTTPRequest& request = *m_request;
        const std::size_t length = m_method == TMethod::Head ? 0 : request.Size();
        std::string head;
        head.reserve(256);
        head += "HTTP/1.1 " + HttpStatusText(m_statusCode) + "\r\n";
        head += "Server:" + ProductBuildText() + "\r\n";
        if (!m_contentEncoding.empty()) head += "Content-Encoding:" + m_contentEncoding + "\r\n";
        head += "Content-Length:" + std::to_string(length) + "\r\n";
        const std::string type = ContentTypeLine(request.ContentKind());
        if (!type.empty()) head += type + "\r\n";
        if (!request.AttachmentName().empty())
            head += "Content-Disposition:attachment; filename=\"" + request.AttachmentName() + "\"\r\n";
        head += "Date:" + SecondsToText(Now(), 10) + "\r\n";
        head += "Expires:" + SecondsToText(request.ExpiryTime(), 10) + "\r\n";
        if (request.LastModified() != 0) head += "Last-Modified:" + SecondsToText(request.LastModified(), 10) + "\r\n";
        head += "\r\n";
        (void)m_head->AddStr(head);
        if (length == 0) request.Contents().Clear();
    }
    m_state = TState::Answering;
}

TNod* TSocketHTTP::ResolveNode(TNod* base, std::string& nodePath, bool explore, bool pocketPC)
{
    THTTPRequest& request = *m_request;
    const std::string& path = request.RequestPath();
    const std::size_t dash = path.find('-');
    nodePath = path.substr(0, dash);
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
    std::string objectPath = StrUrlToPath(nodePath);
    if (objectPath.empty()) return explore ? base->Root() : base;
    if (objectPath.front() != '.' && objectPath.front() != ':') objectPath.insert(objectPath.begin(), '.');
    TNod* node = base->FindPath(objectPath);
    if (node != nullptr && !node->IsInside(base)) node = nullptr;
    if (node == nullptr) {
        node = FindWebPath(base->Root() != nullptr ? static_cast<TNod*>(base->Root()) : base, nodePath);
        if (node != nullptr && !node->IsInside(base)) node = nullptr;
    }
    return node;
}

void TSocketHTTP::ApplyLogOff()
{
    THTTPRequest& request = *m_request;
    if (request.UseSession(m_sessionNumber) && StrContainsText("DoLogOff", request.Query()))
        (void)request.SetSessionUser(nullptr);
}

void TSocketHTTP::ApplyScreenFlags(bool pocketPC)
{
    THTTPRequest& request = *m_request;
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

void TSocketHTTP::WriteNotFound()
{
    THTTPRequest& request = *m_request;
    request.Clear();
    request.FormBeginPlain(IntlText(kTextNotFound), nullptr, 0, 0);
    request.FieldsetBegin(IntlText(kTextNotFound), kNotFoundIcon);
    request.Text("Not Found (404) \"" + request.RequestPath() + "\"");
    request.FieldsetEnd();
    request.PageEnd();
}

void TSocketHTTP::RenderPage()
{
    THTTPRequest& request = *m_request;
    m_statusCode = 200;
    TNod* base = nullptr;
    if (auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr) base = connection->DomainNod();
    if (base == nullptr && Owner() != nullptr) base = Owner()->Root();
    request.SetSiteRoot(base);
    request.SetNetwork(Network());

    THTMLCurrentScope current(request);
    const TWebLanguageScope language(request);
    TNodFolderUser* users = UsersFolder();
    struct TWebUserScope {
        TNodFolderUser* users;
        ~TWebUserScope()
        {
            if (users != nullptr && users == UsersFolder()) users->SetWebUser(nullptr);
        }
    } webUserScope { users };

    if (request.RequestPath().empty() || base == nullptr) {
        WriteNotFound();
    } else {
        (void)request.SetSessionUser(nullptr);
        const bool pocketPC = m_winCE || request.HasQueryParam("PPCScreen");
        const bool explore = request.HasQueryParam("Explore");
        std::string nodePath;
        TNod* node = ResolveNode(base, nodePath, explore, pocketPC);
        if (node == nullptr) {
            WriteNotFound();
        } else {
            request.ScanRequestFields();
            ApplyLogOff();
            ApplyScreenFlags(pocketPC);
            if (users != nullptr) {
                TNod* user = request.UserNod();
                users->SetWebUser(user != nullptr ? user->As<TNodUser>() : nullptr);
            }
            const std::uint8_t level = request.UserLevel();
            TNodSessionFolder* sessions = SessionFolder();
            if (request.PageMode() == kPageDelete && level >= node->WriteLevel() && node->Parent() != nullptr
                && !node->IsBuiltIn() && node != base && !base->IsInside(node)) {
                request.Clear();
                HTMLWriteKilledPage();
                (void)node->Parent()->DeleteChild(node);
            } else if (level >= node->ReadLevel()) {
                request.SetEditMode(level >= node->WriteLevel());
                request.SetPageNod(node);
                request.ApplyQueryValues();
                if (StrContainsText("KillConf", request.Query())) {
                    HTMLWriteKillConfirmPage(node);
                } else if (explore) {
                    request.Clear();
                    request.SetPageNod(node);
                    node->WriteExplorePage();
                } else {
                    request.RenderNodPage(node, request.PageMode());
                }
                request.PageEnd();
                if (request.LastModified() > 0 && m_ifModifiedSince >= request.LastModified()) {
                    request.Clear();
                    m_statusCode = 304;
                }
            } else if (sessions != nullptr) {
                // The login road: the sessions folder's page, which keeps the asked path in "LINK".
                if (node != sessions || (request.PageMode() != 1 && request.PageMode() != 4)) {
                    request.SetPageMode(0);
                    request.SetQueryParam("LINK", request.RequestPath());
                }
                request.SetEditMode(true);
                request.SetPageNod(sessions);
                request.RenderNodPage(sessions, request.PageMode());
                request.PageEnd();
            } else {
                WriteNotFound();
            }
        }
        if (TSessionItem* session = WebSessionFind(request.SessionNumber())) session->Touch(request.SessionTouched());
    }
    if (m_basicSession != 0) {
        if (TNodSessionFolder* sessions = SessionFolder()) (void)sessions->KillSession(m_basicSession);
        m_basicSession = 0;
    }
}
