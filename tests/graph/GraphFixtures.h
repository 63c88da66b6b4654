#pragma once

// The graphs' test tree: the blocks' tree (fake clock, a D.I.Y. resource whose FNCT folder holds the trace
// blocks a test makes), trace files in a temporary program folder, and a page builder in a browser session of
// its own (a small session service: names and values only), whose query a test sets before making a graph.

#include "blocks/FnctFixtures.h"
#include "graph/Graph_Ctrl.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLControl.h"
#include "html/HTMLSession.h"
#include "kernel/K2Tool.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"

#include <map>
#include <memory>
#include <string>

class TGraphSessions : public THTMLSessionService {
public:
    class TSession : public THTMLSessionRecord {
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
            values[StrUpper(name)] = std::string(value);
            return true;
        }
        bool GetValue(std::string_view name, std::string& value) const override
        {
            const auto found = values.find(StrUpper(name));
            if (found == values.end()) return false;
            value = found->second;
            return true;
        }
        bool ClearValue(std::string_view name) override
        {
            if (name.empty())
                values.clear();
            else
                values.erase(StrUpper(name));
            return true;
        }
        bool HasValue(std::string_view name) const override { return values.contains(StrUpper(name)); }
        std::map<std::string, std::string> values;

    private:
        std::uint32_t m_number;
        TNod* m_user;
    };

    std::uint32_t OpenSession(TNod& user) override
    {
        const std::uint32_t number = m_next++;
        m_sessions[number] = std::make_unique<TSession>(number, &user);
        return number;
    }
    bool CloseSession(std::uint32_t number) override { return m_sessions.erase(number) > 0; }
    THTMLSessionRecord* FindSession(std::uint32_t number) override
    {
        const auto found = m_sessions.find(number);
        return found != m_sessions.end() ? found->second.get() : nullptr;
    }
    THTMLUserInfo UserInfo(const TNod&) const override { return THTMLUserInfo { true, 4, false, 0 }; }
    TSession& Session(std::uint32_t number) { return *m_sessions.at(number); }

private:
    std::uint32_t m_next = 1000000001u;
    std::map<std::uint32_t, std::unique_ptr<TSession>> m_sessions;
};

class TGraphTest : public TFnctTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(files.Path());
        TFnctTest::SetUp();
        RegisterFnctTraceClasses(registry);
        m_previousSessions = HTMLSessionService();
        HTMLSetSessionService(&sessions);
        session = sessions.OpenSession(*resource);
        Advance(11000); // past the program's first 10 seconds: samples are recorded
    }
    void TearDown() override
    {
        html.reset();
        HTMLSetSessionService(m_previousSessions);
        TFnctTest::TearDown();
        SetProgramFolder("");
    }
    // A new request of the session with that query.
    THTMLBuffer& Request(std::string_view query = {})
    {
        html = std::make_unique<THTMLBuffer>();
        EXPECT_TRUE(html->UseSession(session));
        html->SetQuery(query);
        return *html;
    }
    // An imported block (its samples are the test's) of the kind in FNCT.
    template <class T> T* TraceBlock(std::string_view name)
    {
        T* block = MakeBlock<T>(name);
        EXPECT_NE(block, nullptr);
        return block;
    }
    static void Sample(TNodFnctTrace& block, TKernelTime t, double value)
    {
        const TraceRecord record
            = block.Trace()->IsDigital() ? TraceRecord::Digital(0, value != 0.0) : TraceRecord::Analog(0, value);
        TraceRecord stamped = record;
        stamped.date = static_cast<std::uint32_t>(t);
        ASSERT_TRUE(block.Trace()->AddSample(stamped));
    }
    static TGraphTrackDesc TraceTrack(const TNod& block, std::uint32_t colour = 0xFF0000)
    {
        TGraphTrackDesc desc;
        desc.kind = TGraphTrackKind::Trace;
        desc.path = block.GetRootPath();
        desc.colour = colour;
        return desc;
    }
    TGraphSessions::TSession& SessionValues() { return sessions.Session(session); }

    TTempFolder files;
    TGraphSessions sessions;
    std::uint32_t session = 0;
    std::unique_ptr<THTMLBuffer> html;

private:
    THTMLSessionService* m_previousSessions = nullptr;
};
