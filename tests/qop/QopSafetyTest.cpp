// What a QOP peer cannot do to the program, on the fake line with the test's own codec: a WriteQOD that
// replaces never frees a node a live conversation runs in (the session's own network above all: its
// handler is the caller).

#include "qop/Mess_QOP.h"
#include "qop/QopFixtures.h"

namespace {

using qop_test::Header;
using qop_test::PStr;
using qop_test::TBytes;

TBytes Byte(std::uint8_t b) { return TBytes(1, static_cast<char>(b)); }
TBytes Status(std::uint8_t sequence, std::uint8_t status) { return Header(15, sequence) + Byte(status); }

// The full records of a subtree, as a peer reads them (ReadQOD with flag R) and writes them back.
TBytes RecordsOf(TNod& node)
{
    TBuffer records;
    EXPECT_TRUE(node.WriteQODTo(records, true));
    return records.ToString();
}

TBytes WriteQod(std::uint8_t sequence, std::uint8_t flags, std::string_view parent, const TBytes& records)
{
    return Header(2, sequence) + Byte(flags) + PStr(parent) + records;
}

class QopSafety : public TQopTest {
protected:
    void LogIn()
    {
        AnswerFirstPing();
        ASSERT_EQ(PeerLogin(std::string("Admin:") + kAdminPassword), 0);
    }
};

TEST_F(QopSafety, AReplaceNeverFreesANodeALiveConversationRunsIn)
{
    // Another network with a live link of its own, and one switched off.
    auto* aux = static_cast<TTestNet*>(TNod::Create(TTestNet::StaticClass(), "AUX", *root));
    aux->Command(TNodCommand::Start);
    (void)aux->SetBool(true);
    Run(10);
    auto* other = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "OTHER", *aux));
    (void)other->SetBool(true);
    other->SetProtocol(kProtocolQOP);
    other->SetKind(TCnxKind::Customer);
    other->SetStatus(TRunState::Start);
    auto* quiet = static_cast<TTestNet*>(TNod::Create(TTestNet::StaticClass(), "QUIET", *root));
    Open();
    ASSERT_FALSE(aux->Channels().empty());
    LogIn();
    const TBytes lanRecords = RecordsOf(*net);
    const TBytes auxRecords = RecordsOf(*aux);
    const TBytes quietRecords = RecordsOf(*quiet);
    const TBytes plantRecords = RecordsOf(*plant);

    // The network carrying this very session: refused, the session goes on.
    EXPECT_EQ(Ask(WriteQod(4, TQopFlag::Replace, ":", lanRecords)), Status(4, 3));
    EXPECT_EQ(root->ChildByName("LAN"), net);
    ASSERT_NE(Session(), nullptr);
    EXPECT_EQ(Ask(Header(3, 5) + PStr(":Plant.Level")).substr(0, 1), Header(13, 5)) << "still served";
    // The connection itself (its parent's child), and a network with another live link: refused too.
    EXPECT_EQ(Ask(WriteQod(6, TQopFlag::Replace, ":LAN", RecordsOf(*cnx))), Status(6, 3));
    EXPECT_EQ(Ask(WriteQod(7, TQopFlag::Replace, ":", auxRecords)), Status(7, 3));
    EXPECT_EQ(root->ChildByName("AUX"), aux);
    EXPECT_FALSE(aux->Channels().empty());
    // Without the replace flag nothing is freed: a child of that name stays, the write is refused.
    EXPECT_EQ(Ask(WriteQod(8, 0, ":", lanRecords)), Status(8, 3));
    // What no conversation runs in is replaced as before.
    EXPECT_EQ(Ask(WriteQod(9, TQopFlag::Replace, ":", plantRecords)), Status(9, 0));
    EXPECT_NE(root->ChildByName("Plant"), plant);
    EXPECT_EQ(Ask(WriteQod(10, TQopFlag::Replace, ":", quietRecords)), Status(10, 0));
    EXPECT_NE(root->ChildByName("QUIET"), quiet);
    Run(100);
    ASSERT_NE(Session(), nullptr);
    EXPECT_EQ(Session()->Access(), 2);
}

} // namespace
