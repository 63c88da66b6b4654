#pragma once

// The journal's test tree: a root with the users folder (":System.User", its Admin and two users of other
// levels and groups), the journal ":JRNL" and three source nodes, on the fake clock. The journal gets a
// store in memory whose refusals the test switches on, so that nothing reaches a file.

#include "journal/JrnlContext.h"
#include "journal/JrnlStore.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "support/FakeClock.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// A store in memory: what it holds, what it was asked, and switches that make it refuse.
class TMemoryJrnlStore final : public TJrnlStore {
public:
    struct TState {
        std::map<std::int32_t, JrnlEventRecord> events;
        std::int32_t maxId = 0;
        bool refuseInsert = false;
        bool refuseUpdate = false;
        bool refuseDelete = false;
        bool down = false;
        std::vector<std::string> purged;
        int updates = 0;
    };
    explicit TMemoryJrnlStore(TState& state)
        : m_state(state)
    { }
    bool Ready() override { return !m_state.down; }
    bool Load(std::int32_t max, const std::function<bool(JrnlEventRecord&)>& take) override
    {
        std::int32_t handed = 0;
        for (auto it = m_state.events.rbegin(); it != m_state.events.rend() && handed < max; ++it, ++handed) {
            JrnlEventRecord record = it->second; // the taker may move its texts away
            if (!take(record)) break;
        }
        return true;
    }
    bool Insert(JrnlEventRecord& record) override
    {
        if (m_state.refuseInsert || m_state.maxId >= kJrnlIdMax) return false;
        record.Id = ++m_state.maxId;
        m_state.events[record.Id] = record;
        return true;
    }
    bool Update(const JrnlEventRecord& record) override
    {
        if (m_state.refuseUpdate) return false;
        ++m_state.updates;
        auto it = m_state.events.find(record.Id);
        if (it != m_state.events.end()) {
            it->second.AckGroup = record.AckGroup;
            it->second.AckInfo = record.AckInfo;
        }
        return true;
    }
    bool Delete(std::int32_t id) override
    {
        if (m_state.refuseDelete) return false;
        m_state.events.erase(id);
        return true;
    }
    bool Purge(std::string_view url) override
    {
        m_state.purged.emplace_back(url);
        return true;
    }
    std::int32_t MaxId() override { return m_state.maxId; }
    std::int32_t Count() override { return static_cast<std::int32_t>(m_state.events.size()); }
    void Flush() override { }

private:
    TState& m_state;
};

class TJrnlTest : public TFakeClockTest {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        QodBlobBufferReset();
        m_buffersAtStart = TBuffer::LiveCount();
        root = TNodRoot::Create(false);
        TNod* system = Add<TNodFolder>(*root, "System");
        users = Add<TNodFolderUser>(*system, "User");
        admin = users->AdminUser();
        installer = users->CreateUser("Ivan", TUserLevel::Installer);
        guest = users->CreateUser("Gus", TUserLevel::Guest);
        operatorUser = users->CreateUser("Olga", TUserLevel::User);
        for (TNodUser* user : { admin, installer, guest, operatorUser }) ASSERT_NE(user, nullptr);
        plant = Add<TNodFolder>(*root, "Plant");
        p1 = Add<TNodVarBoolean>(*plant, "P1");
        p2 = Add<TNodVarBoolean>(*plant, "P2");
        p3 = Add<TNodVarBoolean>(*plant, "P3");
        journal = Add<TNodJrnl>(*root, "JRNL");
        ASSERT_EQ(Journal(), journal);
        if (withStore) journal->SetStore(std::make_unique<TMemoryJrnlStore>(store));
        root->Run();
        root->Run();
        ASSERT_TRUE(journal->JrnlReady());
    }
    void TearDown() override
    {
        root.reset();
        EXPECT_EQ(Journal(), nullptr);
        EXPECT_EQ(TBuffer::LiveCount(), m_buffersAtStart) << "a buffer leaked";
    }

    template <class T> T* Add(TNod& parent, std::string_view name)
    {
        return static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
    }
    static TAttribSet Groups(std::initializer_list<int> ids)
    {
        TAttribSet set {};
        for (int id : ids) (void)AttribSetPut(set, id, true);
        return set;
    }
    static void SetUserGroups(TNodUser& user, std::int32_t property, std::initializer_list<int> ids)
    {
        auto* set = user.ChildById(property)->As<TNodPropAttribSet>();
        ASSERT_NE(set, nullptr);
        (void)set->Assign(Groups(ids));
    }
    // Adds an event of the source with that state, groups and Diff flag; its origin date and kind, when given.
    TJrnlEvent* AddEvent(TNod* source, std::string_view state, std::initializer_list<int> groups = { 1 },
        bool diff = true, std::uint32_t dateOrg = 0, JrnlEventKind kind = JrnlEventKind::Appearance)
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.State = std::string(state);
        record.Kind = kind;
        record.GroupSet = Groups(groups);
        record.Diff = diff;
        record.DateOrg = dateOrg;
        return journal->AddEvent(source, record);
    }
    std::vector<std::int32_t> IdsNewestFirst() const
    {
        std::vector<std::int32_t> ids;
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older()) ids.push_back(e->Id());
        return ids;
    }
    std::vector<std::string> StatesNewestFirst() const
    {
        std::vector<std::string> states;
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
            states.push_back(e->Record().State);
        return states;
    }

    bool withStore = false; // set before SetUp to give the journal the memory store
    TMemoryJrnlStore::TState store;
    TWebContext webContext; // the users folder registers in the test's own
    TJrnlContext jrnlContext; // and the journal
    TNodRootOwner root;
    TNodFolderUser* users = nullptr;
    TNodUser* admin = nullptr;
    TNodUser* installer = nullptr;
    TNodUser* guest = nullptr;
    TNodUser* operatorUser = nullptr;
    TNod* plant = nullptr;
    TNod* p1 = nullptr;
    TNod* p2 = nullptr;
    TNod* p3 = nullptr;
    TNodJrnl* journal = nullptr;

private:
    std::size_t m_buffersAtStart = 0;
};
