#pragma once

// Small fixtures of the tree tests: a clock the test drives, a node class that records its reactions
// and runs a test's code on its tick, and a root that uses both.

#include "tree/Nod.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class TFakeTreeClock final : public TTreeClock {
public:
    std::uint16_t MsTick() override { return static_cast<std::uint16_t>(m_ms % 60000); }
    std::int32_t Now() override { return m_now; }
    std::int32_t UtcToLocal(std::int32_t utc) override { return utc + m_zoneSeconds; }

    void Advance(std::uint64_t ms)
    {
        m_ms += ms;
        m_carry += ms;
        m_now += static_cast<std::int32_t>(m_carry / 1000);
        m_carry %= 1000;
    }
    void SetNow(std::int32_t now) { m_now = now; }
    void SetZone(std::int32_t seconds) { m_zoneSeconds = seconds; }

private:
    std::uint64_t m_ms = 12345;
    std::uint64_t m_carry = 0;
    std::int32_t m_now = 800'000'000;
    std::int32_t m_zoneSeconds = 0;
};

// A folder that logs its reactions ("<name>:<kind>") into a shared journal and runs `onTick` when ticked.
class TTestNod : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestNod", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9001),
            &MakeNod<TTestNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (s_journal != nullptr) s_journal->push_back(GetName() + ":" + std::to_string(static_cast<int>(kind)));
        if (kind == TNodCommand::Start && tickOnStart) TickEnable(true);
        if (kind == TNodCommand::Tick) {
            ++ticks;
            if (onTick) onTick(*this);
        }
        if (kind == TNodCommand::Stop && tickOnStart) TickEnable(false);
    }
    void PropChanged(TNod& node) override { propChanged.push_back(&node); }
    void ForceRunCount(std::uint32_t n) { SetRunCount(n); }

    static inline std::vector<std::string>* s_journal = nullptr;
    bool tickOnStart = false;
    int ticks = 0;
    std::function<void(TTestNod&)> onTick;
    std::vector<TNod*> propChanged;
};

// A node class that enters the run list when it starts (the usual pattern).
class TTickerNod : public TTestNod {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTickerNod", &TTestNod::StaticClass(), ClassInfoDefault(0, 9002),
            &MakeNod<TTickerNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    TTickerNod() { tickOnStart = true; }
};

// A folder that users of the level and above may read (each Code its own class, as a site keeps them).
template <std::uint8_t Level, std::int32_t Code> class TLevelFolder : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TLevelFolder", &TNodFolder::StaticClass(), ClassInfoDefault(0, Code),
            &MakeNod<TLevelFolder> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::uint8_t ReadLevel() const override { return Level; }
};

// Counts the change notifications of the nodes it watches.
class TChangeCounter final : public TNodSubscriber {
public:
    void NodNotify(TNod& /*node*/, TNodReason reason) override
    {
        if (reason == TNodReason::Changed) ++changes;
    }

    int changes = 0;
};

class TTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TNodRoot::Create(false);
        root->SetClock(clock);
        TTestNod::s_journal = &journal;
    }
    void TearDown() override { TTestNod::s_journal = nullptr; }

    template <class T = TTestNod> T* Add(TNod& parent, std::string_view name)
    {
        return static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
    }
    // Passes at a 10 ms rhythm.
    void Pass(int n = 1, std::uint64_t stepMs = 10)
    {
        for (int i = 0; i < n; ++i) {
            clock.Advance(stepMs);
            root->Run();
        }
    }

    TFakeTreeClock clock;
    std::vector<std::string> journal;
    TNodRootOwner root;
};
