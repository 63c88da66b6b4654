#pragma once

// Fixtures of the communication tests: a network whose medium is a fake line (every buffer sent is kept,
// received bytes are pushed in by the test), a channel on it, a small line protocol (handler and socket)
// registered as protocol 2 and a second one as protocol 3, a connection class of that network, and a
// tree driven by the fake kernel clock.

#include "comm/CommContext.h"
#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "support/FakeClock.h"
#include "tree/Nod.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TTestNet;

// A channel of the fake line: opens through the registry, keeps what it sends, passes its tick on to
// its first handler as the media channels do.
class TTestCv : public TCv {
public:
    using TCv::TCv;
    TStatus Open(TNod* owner, const ConnParams& params) override { return OpenWithRegistry(owner, params); }
    TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void Event(TTeleEvent kind) override
    {
        TCv::Event(kind);
        if (kind == TTeleEvent::Tick && !IsClosed())
            if (TMessagerie* first = FirstHandler()) first->Event(TTeleEvent::Tick);
    }
    std::string_view ClassName() const override { return "TCvCom"; }
    // Bytes arriving on the line.
    TStatus Arrive(std::string_view bytes)
    {
        TBuffer buffer;
        buffer.AddStr(bytes);
        return OnReceive(buffer);
    }
};

class TTestNet : public TNodNet {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestNet", &TNodNet::StaticClass(), ClassInfo(1, 9301, 98, 0),
            &MakeNod<TTestNet> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    void OpenMedia(bool on, TRunState& status, TStatus& error) override
    {
        ++opens;
        if (!on) return;
        if (mediaOk)
            status = TRunState::Start;
        else
            error = TStatus::ErrorMedia;
    }
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override
    {
        if (!makeChannels) return nullptr;
        return std::make_unique<TTestCv>(params);
    }
    TTestCv* Cv(int number) const { return static_cast<TTestCv*>(ChannelAt(number)); }
    // Guests may read the network's pages; writing stays at the root's level (4).
    std::uint8_t ReadLevel() const override { return 1; }

    bool mediaOk = true;
    bool makeChannels = true;
    int opens = 0;
    std::vector<std::string> sent;
    // Called with each buffer as it is sent, inside the handler's Send (a test's peer may answer from there).
    std::function<void(TTestCv&, const std::string&)> onSend;
};

inline TStatus TTestCv::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    auto* net = static_cast<TTestNet*>(Network());
    net->sent.push_back(buffer.ToString());
    if (net->onSend) net->onSend(*this, net->sent.back());
    buffer.Clear();
    return TStatus::Ok;
}

// The line protocol: greets with "HELLO <identity>", answers every line with "ACK <line>", ends on "BYE",
// and gives up with Time-Out after 30 s without data. A test may take over a received line.
class TTestSocket : public TSocketMono {
public:
    static constexpr std::int32_t kIdleLimit = 30;
    static inline std::function<bool(TTestSocket&, const std::string&)> s_onLine;
    static inline int s_live = 0;

    explicit TTestSocket(const ConnParams& params)
        : TSocketMono(params)
    {
        ++s_live;
    }
    ~TTestSocket() override { --s_live; }

    void Event(TTeleEvent kind) override
    {
        if (kind == TTeleEvent::Opened) {
            TimerSet(m_deadline, kIdleLimit);
            Say("HELLO " + Params().Identity);
        } else if (kind == TTeleEvent::Tick) {
            ++ticks;
            if (TimerExpired(m_deadline)) Close(TStatus::TimeOut);
        }
    }
    TStatus OnReceive(TBuffer& buffer) override
    {
        std::string line = buffer.ToString();
        buffer.Clear();
        received.push_back(line);
        Trace(TTraceKind::Received, line);
        TimerSet(m_deadline, kIdleLimit);
        if (s_onLine && s_onLine(*this, line)) return TStatus::Ok;
        if (line == "BYE") {
            Close(TStatus::End);
            return TStatus::Ok;
        }
        Say("ACK " + line);
        return TStatus::Ok;
    }
    void Say(const std::string& text)
    {
        TBuffer buffer;
        buffer.AddStr(text);
        Trace(TTraceKind::Sent, text);
        (void)Handler()->Send(buffer);
    }

    std::vector<std::string> received;
    int ticks = 0;

private:
    std::int32_t m_deadline = 0;
};

class TTestMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return TCnxParamFlag::ForceCustomer; }
};
// A second protocol class (a line handed over to another protocol lands here).
class TTestMessagerie2 : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};
// A handler that keeps several sockets (a server's protocol).
class TTestMessagerieMulti : public TMessagerie {
public:
    using TMessagerie::TMessagerie;
    TStatus OpenSocket(TNod* owner, const ConnParams& params) override
    {
        return NewSocket(Protocol().CreateSocket(params), owner);
    }
    void Event(TTeleEvent kind) override
    {
        if (kind == TTeleEvent::Tick) TickSockets();
    }
};

class TTestConnexion : public TNodConnexionAbstract {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestConnexion", &TNodConnexionAbstract::StaticClass(), ClassInfo(1, 9302, 98, 0),
            &MakeNod<TTestConnexion> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    const TNodClass& NetworkClass() const override { return TTestNet::StaticClass(); }
};

// A monitor's lines, oldest first, without their times; none without a monitor.
inline std::vector<std::string> NetMonitorLines(const TNetMonitor* monitor)
{
    std::vector<std::string> lines;
    if (monitor == nullptr) return lines;
    for (std::size_t n = 0; n < TNetMonitor::kLineCount; ++n) {
        const auto& entry = monitor->Entry(monitor->NextIndex() + n);
        if (entry.used) lines.push_back(entry.text);
    }
    return lines;
}

class TCommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<2, TTestMessagerie, TTestSocket>::Instance()));
        ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<3, TTestMessagerie2, TTestSocket>::Instance()));
        TTestSocket::s_onLine = nullptr;
        TTestSocket::s_live = 0;
        QodBlobBufferReset(); // the value records' shared buffer lives as long as the kernel context
        m_buffersAtStart = TBuffer::LiveCount();
        root = TNodRoot::Create(false);
        net = Add<TTestNet>(*root, "LAN");
        (void)net->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)net->SetPropValue(6, on);
    }
    void TearDown() override
    {
        root.reset();
        EXPECT_EQ(TTestSocket::s_live, 0) << "a socket outlived its tree";
        EXPECT_EQ(TBuffer::LiveCount(), m_buffersAtStart) << "a buffer leaked";
        TTestSocket::s_onLine = nullptr;
    }

    template <class T> T* Add(TNod& parent, std::string_view name)
    {
        return static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
    }
    // A connection of the test network, enabled, protocol 2, client.
    TTestConnexion* AddConnexion(std::string_view name, bool autoStart = true)
    {
        auto* connection = Add<TTestConnexion>(*net, name);
        (void)connection->SetBool(true);
        QodValue v;
        QodSetBool(v, autoStart);
        (void)connection->SetPropValue(TCnxProp::AutoStart, v);
        connection->SetIdentity("PC1");
        return connection;
    }
    // Scheduler passes at the main loop's 10 ms rhythm for ms milliseconds.
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    void Seconds(int s) { Run(std::int64_t { s } * 1000); }
    // The monitor's lines, oldest first, without their times.
    static std::vector<std::string> Lines(const TNetMonitor* monitor) { return NetMonitorLines(monitor); }
    static bool HasLine(const TNetMonitor* monitor, std::string_view text)
    {
        for (const auto& line : Lines(monitor))
            if (line == text) return true;
        return false;
    }
    TTestSocket* SocketOf(TNodConnexion* connection) { return static_cast<TTestSocket*>(connection->Socket()); }

    // Built first, freed last: the language, the protocols, the monitoring switch and the page
    // environment are the test's own.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TNodRootOwner root;
    TTestNet* net = nullptr;

private:
    std::size_t m_buffersAtStart = 0;
};
