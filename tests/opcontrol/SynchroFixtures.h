#pragma once

// The synchronisation tests' tree: a root on a clock the test drives, the folder "Syncro" with its masters, a
// connection that records what the master asks of it, and an item class whose queries and answers the test
// sets (it stands in for the synchronised item classes).

#include "opcontrol/CNSynchro.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace synchro_test {

// The connection "Cnx" as a master sees it: every request recorded, the status after an open set by the test.
class TFakeLink final : public corvane::TSynchroLink {
public:
    std::uint8_t Protocol() const override { return protocol; }
    void SetProtocol(std::uint8_t p) override { protocol = p; }
    void SetCredentials(std::string_view l, std::string_view p) override
    {
        login = std::string(l.substr(0, 63));
        password = std::string(p.substr(0, 15));
    }
    void SetPort(std::uint16_t p) override { port = p; }
    void SetTarget(std::string_view dotted) override { target = std::string(dotted); }
    void SetEnabled(bool on) override { enabled = on; }
    void Close(int reason) override { closes.push_back(reason); }
    void Open() override { ++opens; }
    int Status() const override { return statusAfterOpen; }
    void SetOwner(corvane::TSynchroLinkOwner* o) override { owner = o; }

    std::uint8_t protocol = corvane::kProtocolHTTP;
    std::string login;
    std::string password;
    std::uint16_t port = 0;
    std::string target;
    bool enabled = false;
    std::vector<int> closes;
    int opens = 0;
    int statusAfterOpen = 2;
    corvane::TSynchroLinkOwner* owner = nullptr;
};

// An item whose queries, kind and answers the test sets. Like a full file, it is due while the remote size
// differs from the size of its local copy (which its data make equal), so that a run ends.
class TTestItem : public corvane::TNodSynchro {
public:
    DORVAN_NOD_CLASS(TTestItem);

    corvane::TSynchroKind Kind() const override { return kind; }
    bool IsDue() override { return SendToServer() || (!failed && remoteSize != localSize); }
    std::string HeaderQuery() override { return headerQuery; }
    std::string FirstQuery() override { return firstQuery; }
    std::string DataQuery() override { return dataQuery; }
    std::string UploadQuery(TBuffer& body) override
    {
        uploaded = body.ToString();
        return "PUT=DATA64";
    }
    bool ReadHeader(TBuffer& answer) override
    {
        headers.push_back(answer.ToString());
        return true;
    }
    bool ReadData(TBuffer& answer) override
    {
        data.push_back(answer.ToString());
        if (position == 1) localSize = remoteSize;
        return true;
    }
    bool ReadLocalFile(TBuffer& into) override
    {
        into.AddStr(localFile);
        return true;
    }
    void PrepareTransfer(std::int32_t& size, std::int32_t& restart) override
    {
        size = remoteSize;
        restart = 0;
    }
    void TransferDone(TBuffer& bytes) override
    {
        data.push_back(bytes.ToString());
        localSize = remoteSize;
        position = 1;
    }

    corvane::TSynchroKind kind = corvane::TSynchroKind::Trace;
    std::string headerQuery = "HEADER";
    std::string firstQuery = "NB_PAS=50&INFO";
    std::string dataQuery = "DATE_START=20260101000000&NB_PAS=50";
    std::string localFile;
    std::string uploaded;
    std::vector<std::string> headers;
    std::vector<std::string> data;
    std::int32_t localSize = 0;
};

inline const TNodClass& TTestItem::StaticClass()
{
    static const TNodClass cls { "TTestItem", &corvane::TNodSynchro::StaticClass(), ClassInfoDefault(1, 9452),
        &MakeNod<TTestItem> };
    return cls;
}

class SynchroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTreeClasses(registry);
        corvane::RegisterSynchroClasses(registry);
        root = TNodRoot::Create(false);
        root->SetClock(clock);
        root->SetRegistry(&registry);
        folder = static_cast<corvane::TNodFolderSynchro*>(
            TNod::Create(corvane::TNodFolderSynchro::StaticClass(), "Syncro", *root));
        master = AddMaster("SyncMP", link);
    }

    corvane::TNodSynchroMaster* AddMaster(std::string_view name) { return AddMaster(name, otherLinks.emplace_back()); }
    corvane::TNodSynchroMaster* AddMaster(std::string_view name, TFakeLink& withLink)
    {
        auto* made = static_cast<corvane::TNodSynchroMaster*>(
            TNod::Create(corvane::TNodSynchroMaster::StaticClass(), name, *folder));
        made->SetLink(&withLink);
        (void)made->SetPropText(corvane::TNodSynchroMaster::kAddIP, "127.0.0.1");
        return made;
    }

    TTestItem* AddItem(std::string_view name, std::string_view file, std::string_view srcPath)
    {
        auto* item = static_cast<TTestItem*>(TNod::Create(TTestItem::StaticClass(), name, *master));
        (void)item->SetPropText(corvane::TNodSynchro::kFile, file);
        (void)item->SetPropText(corvane::TNodSynchro::kSrcPath, srcPath);
        if (root->Started()) item->Command(TNodCommand::Start);
        return item;
    }

    void Start() { root->Run(); } // the first pass starts the tree

    // One scheduler pass 10 ms later.
    void Pass(int passes = 1)
    {
        for (int i = 0; i < passes; ++i) {
            clock.Advance(10);
            root->Run();
        }
    }

    // The connection opens (the request goes out), the answer arrives, the connection closes with the reason.
    std::string Exchange(std::string_view answer, int reason = 3)
    {
        corvane::TSynchroHttpExchange exchange;
        master->LinkOpened(exchange);
        if (exchange.answer != nullptr) exchange.answer->AddStr(answer);
        master->LinkClosed(reason, exchange);
        return exchange.path;
    }
    // Only the opening: what the master asks.
    std::string OpenOnly(corvane::TSynchroHttpExchange& exchange)
    {
        master->LinkOpened(exchange);
        return exchange.path;
    }

    static std::string Listing(std::string_view word, std::string_view size)
    {
        return "<QOR_ASCII>\r\n<LIST>\r\n<" + std::string(word) + ">\r\nTemp.TRA\t" + std::string(size)
            + "\t20260101\r\n</" + std::string(word) + ">\r\n</LIST>\r\n</QOR_ASCII>";
    }

    // The links outlive the tree: a master lets go of its link when it stops.
    TFakeLink link;
    std::deque<TFakeLink> otherLinks;
    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
    corvane::TNodFolderSynchro* folder = nullptr;
    corvane::TNodSynchroMaster* master = nullptr;
};

} // namespace synchro_test
