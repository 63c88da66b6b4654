#pragma once

// Fixtures of the synchroniser's tests: a process node that answers what the synchroniser asks of its host
// (parameters, the preparation folder, the connection, the trace list) and keeps what it is handed, trace
// elements that keep the blocks they are given, and a canned HTTP peer on 127.0.0.1 that records every request
// byte for byte and answers each with the next answer of its list (or stays silent when the list is empty).

#include "graphcontrol/WGrphTraceSyncro.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "ipnet/TcpipFixtures.h"

#include <deque>
#include <optional>

namespace plotwing::testing {

// A trace element: what the synchroniser reads of it is set by the test, what it hands it is kept.
class TFakeTrace : public TNodFolder, public TSyncroTrace {
public:
    DORVAN_NOD_CLASS(TFakeTrace);
    std::string path = "/vexo/Site A/T1";
    bool cacheExists = false;
    std::int32_t format = 0;
    std::int32_t requestStart = 0;
    std::vector<std::string> headers;
    std::vector<std::string> data;
    std::deque<bool> dataResults; // what each ApplyData answers (false once empty) unless it follows dates
    // As the cache does: a row counts only when it is dated after the last one kept, and the next request
    // starts from the last date kept.
    bool followDates = false;
    std::string lastDate;

    std::string GetServerPath() override { return path; }
    bool CacheExists() override { return cacheExists; }
    std::int32_t GetFormat() override { return format; }
    bool ApplyHeader(const TBuffer& block) override
    {
        headers.push_back(block.ToString());
        cacheExists = true;
        format = 2;
        return true;
    }
    bool ApplyData(const TBuffer& block) override
    {
        data.push_back(block.ToString());
        if (followDates) {
            bool appended = false;
            std::string_view rows = block.View();
            while (!rows.empty()) {
                const std::size_t end = std::min(rows.find('\r'), rows.size());
                std::string_view row = rows.substr(0, end);
                rows.remove_prefix(std::min(end + 2, rows.size()));
                const std::string date(row.substr(0, row.find('\t')));
                if (date.size() == 14 && date > lastDate) {
                    lastDate = date;
                    appended = true;
                }
            }
            if (appended) requestStart = TextToSeconds(lastDate, 8);
            return appended;
        }
        if (dataResults.empty()) return false;
        const bool result = dataResults.front();
        dataResults.pop_front();
        return result;
    }
    std::int32_t GetRequestStart() override { return requestStart; }
};

// The process node with its preparation folder and trace list.
class TFakeProcess : public TNodFolder, public TSyncroHost, public TSyncroPrepaFolder {
public:
    DORVAN_NOD_CLASS(TFakeProcess);
    TSyncroParams params;
    bool hasFolder = true;
    bool listWanted = false;
    std::vector<std::string> lists;
    bool loadRequested = false;
    std::vector<std::optional<std::string>> loads; // nullopt: a load without image
    std::uint32_t saveStamp = 0;
    std::string image = std::string("\x01\x02\x03\x04", 4);
    std::vector<std::uint32_t> savesDone;

    TSyncroParams SyncroParams() override { return params; }
    // The folder "GRPH" when the test made one (the preparation tree's own), else this node's stand-in.
    TSyncroPrepaFolder* SyncroFolder() override
    {
        if (!hasFolder) return nullptr;
        TNod* folder = ChildByName("GRPH");
        auto* real = folder != nullptr ? dynamic_cast<TSyncroPrepaFolder*>(folder) : nullptr;
        return real != nullptr ? real : this;
    }
    // Looked up as the control does, so that a network freed first leaves no stale reference.
    TNodConnexionTCP* SyncroConnexion() override
    {
        TNod* lan = Parent() != nullptr ? Parent()->ChildByName("LAN") : nullptr;
        TNod* http = lan != nullptr ? lan->ChildByName("HTTP") : nullptr;
        return http != nullptr ? http->As<TNodConnexionTCP>() : nullptr;
    }
    TSyncroTrace* SyncroTraceOf(TNod& node) override { return dynamic_cast<TSyncroTrace*>(&node); }
    bool TraceListWanted() override { return listWanted; }
    void FillTraceList(const TBuffer& block) override
    {
        lists.push_back(block.ToString());
        listWanted = false;
    }
    bool LoadRequested() override { return loadRequested; }
    std::uint32_t PendingSaveStamp() override { return saveStamp; }
    std::unique_ptr<TBuffer> SaveToQOD() override
    {
        auto out = std::make_unique<TBuffer>(4096, 4096);
        out->AddStr(image);
        return out;
    }
    bool LoadFromQOD(const TBuffer* bytes) override
    {
        loads.push_back(bytes != nullptr ? std::optional<std::string>(bytes->ToString()) : std::nullopt);
        loadRequested = false;
        return true;
    }
    void SaveDone(std::uint32_t stamp) override
    {
        savesDone.push_back(stamp);
        if (saveStamp == stamp) saveStamp = 0;
    }
};

// An HTTP answer with its length.
inline std::string HttpAnswer(int status, std::string_view body, std::string_view reason = "OK")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason)
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A body of the data web service: the frame around the given blocks.
inline std::string ServiceBody(std::string_view inner)
{
    return "<QOR_ASCII>\r\n" + std::string(inner) + "</QOR_ASCII>\r\n";
}

class TCannedHttpPeer {
public:
    TCannedHttpPeer() = default;
    ~TCannedHttpPeer() { Drop(); }
    TCannedHttpPeer(const TCannedHttpPeer&) = delete;
    TCannedHttpPeer& operator=(const TCannedHttpPeer&) = delete;

    bool Start()
    {
        if (!m_listener.Listen()) return false;
        ::fcntl(m_listener.Fd(), F_SETFL, ::fcntl(m_listener.Fd(), F_GETFL) | O_NONBLOCK);
        return true;
    }
    std::uint16_t Port() const { return m_listener.Port(); }

    // Takes what has come: a new connection, the bytes of its request, and once the request is whole (head and
    // announced body) it is recorded and answered with the next answer, then the connection is closed.
    void Serve()
    {
        if (m_fd < 0) {
            m_fd = m_listener.AcceptOne();
            if (m_fd < 0) return;
            m_got.clear();
            m_recorded = false;
            ++connections;
        }
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_got.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) {
                Drop(); // the client went
                return;
            }
            break;
        }
        if (m_recorded || !Whole()) return;
        requests.push_back(m_got);
        m_recorded = true;
        if (answers.empty()) return; // silent: the connection is held open
        const std::string answer = answers.front();
        answers.pop_front();
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = ::send(m_fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        Drop();
    }

    std::deque<std::string> answers;
    std::vector<std::string> requests;
    int connections = 0;

private:
    bool Whole() const
    {
        const std::size_t blank = m_got.find("\r\n\r\n");
        if (blank == std::string::npos) return false;
        std::size_t length = 0;
        const std::size_t at = m_got.find("Content-Length: ");
        if (at != std::string::npos && at < blank) length = std::stoul(m_got.substr(at + 16));
        return m_got.size() >= blank + 4 + length;
    }
    void Drop()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    TRawPeer m_listener;
    int m_fd = -1;
    std::string m_got;
    bool m_recorded = false;
};

} // namespace plotwing::testing
