/*
 * Fetches one document over plain HTTP and hands back the body of a 200 answer. AcxHttpGet sets a
 * single deadline, has Connect open a non-blocking socket, sends the request and gathers the
 * answer in one string, polling before each transfer with whatever time is left. AnswerSize tells
 * that loop where the answer ends, so it need not wait for the server to close. The gathered bytes
 * then go to AcxHttpAnswerBody, which does the strict reading of status, headers and length.
 * Failures come back as false with a sentence in why, which means nothing after a success.
 */
#include "acxhost/AcxFetch.h"

#include "acxhost/AcxPackage.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// The headers of an answer are bounded apart from its body.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// Never negative, because poll takes a negative time-out as "wait for ever". Part milliseconds are
// dropped, so 0.4 ms left already counts as 0.
int MsLeft(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Folds ASCII letters only and ignores the locale, which is enough for header names:
// "Content-Length" equals "content-length".
bool LowerEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result is a view into the caller's text and lives no longer than it. A carriage return is
// taken off the end only.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Owns the descriptor, so that each early return of AcxHttpGet closes it. A negative value means
// nothing is open.
class TSocket {
public:
    ~TSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int m_fd = -1;
};

// Connects to one of the name's addresses before the deadline.
bool Connect(const TAcxUrl& url, TClock::time_point deadline, TSocket& socket, std::string& why)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(url.port);
    // The lookup can yield both IPv6 and IPv4 addresses; they are tried in the order given. It
    // does not look at the deadline.
    if (::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        why = "the server " + url.Server() + " is not found";
        return false;
    }
    // Set ahead of the loop as the reason that stands if each address fails; a deadline that runs
    // out replaces it below.
    why = "the server " + url.Server() + " does not answer";
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        // Non-blocking from the start, so neither connect nor the later send and recv can wait
        // past the deadline; the waiting is done in poll.
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        // EINPROGRESS is the normal result of a non-blocking connect: the outcome is read further
        // down.
        if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        pollfd watch { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t size = sizeof error;
        // A writable socket only means that the attempt has ended. SO_ERROR tells how: a refused
        // connection is writable too, but with an error, and the next address gets its turn.
        if (::poll(&watch, 1, MsLeft(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
            && error == 0) {
            socket.m_fd = fd;
            break;
        }
        ::close(fd);
        // The addresses share one deadline, so once it has passed there is no time to try the
        // others.
        if (MsLeft(deadline) == 0) {
            why = "the server " + url.Server() + " did not answer in time";
            break;
        }
    }
    ::freeaddrinfo(found);
    return socket.m_fd >= 0;
}

// The answer's whole size once its headers are in, when they give its length: reading stops there, whether or not
// the server closes.
std::optional<std::size_t> AnswerSize(std::string_view answer)
{
    // Until the blank line is in, the headers may be cut anywhere, so no size is given and the
    // caller asks again after the next bytes.
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view headers = answer.substr(0, end);
    while (!headers.empty()) {
        const std::size_t next = headers.find("\r\n");
        const std::string_view line = headers.substr(0, next);
        headers = next == std::string_view::npos ? std::string_view {} : headers.substr(next + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !LowerEquals(Trimmed(line.substr(0, colon)), "content-length")) continue;
        const std::string_view value = Trimmed(line.substr(colon + 1));
        std::size_t number = 0;
        const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        // Bounding the number keeps the sum below from overflowing. Without a size the fetch reads
        // until the server closes or its own bound is met. Text after the digits passes here
        // ("12abc" gives 12), but AcxHttpAnswerBody refuses it.
        if (error != std::errc {} || number > kMaxPackageBytes * 2) return std::nullopt;
        // The 4 is the blank line's "\r\n\r\n": headers ending at 40 with a length of 5 make 49
        // bytes.
        return end + 4 + number;
    }
    return std::nullopt;
}

} // namespace

bool AcxHttpAnswerBody(std::string_view answer, std::size_t maxBytes, std::string& body, std::string& why)
{
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string_view::npos || end > kMaxHeaderBytes) {
        why = "the server's answer is not HTTP";
        return false;
    }
    const std::string_view head = answer.substr(0, end);
    std::string_view rest = answer.substr(end + 4);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view status = head.substr(0, lineEnd);
    // The shortest status line accepted is 12 characters, "HTTP/1.1 200": the minor version at
    // index 7 is free, the space is at 8 and the code at 9 to 11. The size test comes first
    // because the indexing relies on it.
    if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || status[8] != ' ') {
        why = "the server's answer is not HTTP";
        return false;
    }
    if (status.substr(9, 3) != "200") {
        // At most 60 characters of the server's own text go into the message.
        why = "the server answered " + std::string(Trimmed(status.substr(9, 60)));
        return false;
    }
    // Kept apart from 0: a length of 0 is an empty body, while no length means that the body runs
    // to the end of what was received.
    std::optional<std::size_t> length;
    std::string_view headers = lineEnd == std::string_view::npos ? std::string_view {} : head.substr(lineEnd + 2);
    while (!headers.empty()) {
        const std::size_t next = headers.find("\r\n");
        const std::string_view line = headers.substr(0, next);
        headers = next == std::string_view::npos ? std::string_view {} : headers.substr(next + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = Trimmed(line.substr(0, colon));
        const std::string_view value = Trimmed(line.substr(colon + 1));
        // Chunk sizes would otherwise end up inside the body, as nothing here takes them out.
        if (LowerEquals(name, "transfer-encoding") && !LowerEquals(value, "identity")) {
            why = "the server's answer is sent in a form the host does not read";
            return false;
        }
        if (LowerEquals(name, "content-length")) {
            std::size_t number = 0;
            const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            // The whole value must be digits. A repeated header is accepted when it gives the same
            // number; two different lengths leave the body's end in doubt.
            if (error != std::errc {} || at != value.data() + value.size() || (length && *length != number)) {
                why = "the server's answer gives no readable length";
                return false;
            }
            length = number;
        }
    }
    if (length) {
        if (*length > maxBytes) {
            why = "the server's answer is larger than the host takes";
            return false;
        }
        if (rest.size() < *length) {
            why = "the server's answer was cut short";
            return false;
        }
        // Bytes received past the stated length are not part of the body.
        rest = rest.substr(0, *length);
    }
    // Needed for an answer without a length, which the check above did not cover.
    if (rest.size() > maxBytes) {
        why = "the server's answer is larger than the host takes";
        return false;
    }
    body.assign(rest);
    return true;
}

bool AcxHttpGet(const TAcxUrl& url, const TAcxFetchLimits& limits, std::string& body, std::string& why)
{
    // One fixed point in time for connecting, sending and receiving, so a server that trickles
    // bytes cannot stretch the exchange.
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(limits.timeoutMs);
    TSocket socket;
    if (!Connect(url, deadline, socket, why)) return false;
    // An IPv6 address has colons of its own and needs brackets to stay apart from the port: "::1"
    // on port 8080 is sent as "[::1]:8080".
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    const std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + host
        + (url.port == 80 ? std::string {} : ":" + std::to_string(url.port))
        + "\r\nUser-Agent: DorvanAcxHost\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    std::size_t sent = 0;
    // send may take only part of the request, so the loop goes on from the first byte not yet
    // taken.
    while (sent < request.size()) {
        pollfd watch { socket.m_fd, POLLOUT, 0 };
        if (::poll(&watch, 1, MsLeft(deadline)) != 1) {
            why = "the server " + url.Server() + " did not take the request in time";
            return false;
        }
        // MSG_NOSIGNAL turns a connection closed by the server into an error code; without it
        // SIGPIPE could end the process.
        const ssize_t n = ::send(socket.m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            why = "the server " + url.Server() + " closed the connection";
            return false;
        }
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    // Room for the largest body, the largest headers and the blank line: 1048576 + 16384 + 4 =
    // 1064964 bytes with the default limits.
    const std::size_t bound = limits.maxBytes + kMaxHeaderBytes + 4;
    char buffer[16384];
    std::optional<std::size_t> whole;
    for (;;) {
        // Searched again only until a size is found; after that the answer's length is simply
        // compared with it.
        if (!whole) whole = AnswerSize(answer);
        if (whole && answer.size() >= *whole) break;
        pollfd watch { socket.m_fd, POLLIN, 0 };
        const int ready = ::poll(&watch, 1, MsLeft(deadline));
        if (ready == 0) {
            why = "the server " + url.Server() + " did not answer in time";
            return false;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            why = "the connection to " + url.Server() + " failed";
            return false;
        }
        const ssize_t n = ::recv(socket.m_fd, buffer, sizeof buffer, 0);
        // The server has closed. This is the normal end without a stated length; if one was given,
        // AcxHttpAnswerBody notices that bytes are lacking.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            why = "the connection to " + url.Server() + " failed";
            return false;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        // Checked after each read, so the string can pass the bound by less than one buffer before
        // the fetch gives up.
        if (answer.size() > bound) {
            why = "the server's answer is larger than the host takes";
            return false;
        }
    }
    return AcxHttpAnswerBody(answer, limits.maxBytes, body, why);
}
