// What a QOP peer cannot do to the program, on the fake line with the test's own codec: a WriteQOD that
// replaces never frees a node a live conversation runs in (the session's own network above all: its
// handler is the caller), a peer that has not logged in holds a few KB at most and is refused past them,
// and a link that a server accepted closes when its peer sends no whole message for 120 s.

#include "qop/Mess_QOP.h"
#include "qop/QopFixtures.h"

namespace {

using qop_test::Header;
using qop_test::PStr;
using qop_test::TBytes;

TBytes Byte(std::uint8_t b) { return TBytes(1, static_cast<char>(b)); }
TBytes Status(std::uint8_t sequence, std::uint8_t status) { return Header(15, sequence) + Byte(status); }

// One fragment of a message: its number (one byte up to 63, three beyond), the more bit, its bytes.
TBytes Fragment(std::uint32_t number, bool more, std::string_view payload)
{
    TBytes head;
    if (number <= 63) {
        head = Byte(static_cast<std::uint8_t>(number | (more ? 0x80 : 0)));
    } else {
        head = Byte(static_cast<std::uint8_t>(0x40 | ((number >> 16) & 0x3F) | (more ? 0x80 : 0)))
            + Byte(static_cast<std::uint8_t>(number >> 8)) + Byte(static_cast<std::uint8_t>(number));
    }
    return qop_test::Frame(head + TBytes(payload));
}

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
    // The answers to the fragments of a message that never ends (each `size` bytes, the first starting
    // with the header), sent until an answer comes or `total` bytes have gone.
    std::vector<TBytes> EndlessMessage(std::uint8_t header, std::size_t size, std::size_t total)
    {
        (void)NewMessages();
        std::vector<TBytes> answers;
        for (std::uint32_t n = 0; n * size < total && answers.empty(); ++n) {
            TBytes payload(size, 'x');
            if (n == 0) payload[0] = static_cast<char>(header);
            Arrive(Fragment(n, true, payload), 1);
            EXPECT_LE(Handler() != nullptr ? Handler()->ReceivingSize() : 0, limit) << n;
            answers = NewMessages();
        }
        return answers;
    }
    std::size_t limit = kQopMessageMax;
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

TEST_F(QopSafety, AStrangerIsRefusedPastWhatAPingNeeds)
{
    Open(kProtocolQOP, TCnxKind::Accepted);
    ASSERT_NE(Handler(), nullptr);
    ASSERT_TRUE(Handler()->Accepted());
    AnswerFirstPing(); // identified by its name: still a stranger
    EXPECT_TRUE(Handler()->PeerIsStranger());
    limit = kQopStrangerMessageMax;
    // A WriteQOD that never ends: refused once its few KB are passed, and nothing of it held.
    const auto answers = EndlessMessage(Header(2, 6)[0], 1000, 64 * 1024);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Status(6, 3));
    EXPECT_EQ(Handler()->ReceivingSize(), 0u);
    EXPECT_EQ(TMessagerieQOP::ReceivingTotal(), 0u);
    // Bytes without a frame end: dropped past the stranger's input cap.
    Arrive(TBytes(1, '\x02') + TBytes(3 * kQopStrangerInputMax, 'y'), 2);
    // A long Ping is refused with its Pong; a Ping with its login, cut into fragments, still logs in.
    const auto pong = EndlessMessage(Header(8, 7)[0], 1000, 64 * 1024);
    ASSERT_EQ(pong.size(), 1u);
    EXPECT_EQ(pong[0].substr(0, 1), Header(11, 7));
    EXPECT_EQ(pong[0].back(), 3);
    const TBytes ping = Header(8, 9) + PStr("PEER") + PStr(std::string("Admin:") + kAdminPassword) + PStr("");
    (void)NewMessages();
    Arrive(Fragment(0, true, ping.substr(0, 5)), 1);
    Arrive(Fragment(1, false, ping.substr(5)), 2);
    const auto sent = NewMessages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().substr(0, 1), Header(11, 9));
    EXPECT_EQ(sent.back().back(), 0);
    ASSERT_EQ(Session()->Access(), 2);
    EXPECT_FALSE(Handler()->PeerIsStranger());
    // Logged in, a message longer than a stranger's passes.
    const TBytes value = Header(4, 10) + PStr(":Plant.Text") + Byte(0x37) + PStr(TBytes(200, 'v'));
    auto* text = TNod::Create(TNodVarString::StaticClass(), "Text", *plant);
    (void)NewMessages();
    for (std::uint32_t n = 0; n < 10; ++n) Arrive(Fragment(n, true, TBytes(n == 0 ? 0 : 500, ' ')), 1);
    EXPECT_TRUE(NewMessages().empty());
    // 4.5 KB of blanks: a WriteQOD (0x20, sequence 0) of a path of blanks, which names no node.
    Arrive(Fragment(10, false, ""), 1);
    EXPECT_EQ(NewMessages(), std::vector<TBytes> { Status(0, 2) });
    EXPECT_EQ(Ask(value), Status(10, 0));
    EXPECT_EQ(text->GetValueText(), TBytes(200, 'v'));
}

TEST_F(QopSafety, AnAcceptedLinkClosesWhenNoWholeMessageComesFor120Seconds)
{
    Open(kProtocolQOP, TCnxKind::Accepted);
    ASSERT_NE(Session(), nullptr);
    AnswerFirstPing();
    // Whole messages keep it open, however far apart within the limit.
    for (int n = 0; n < 3; ++n) {
        Run(100000);
        ASSERT_NE(Session(), nullptr) << n;
        Arrive(qop_test::Single(Header(8, 3) + PStr("PEER") + PStr("") + PStr("")), 1);
    }
    // Fragments without end are no whole message.
    std::uint32_t fragments = 0;
    for (; fragments < 20 && Session() != nullptr; ++fragments) {
        Arrive(Fragment(fragments, true, "ab"), 1);
        Run(10000);
    }
    EXPECT_EQ(Session(), nullptr);
    EXPECT_GE(fragments, 12u) << "not before 120 s";
    EXPECT_EQ(cnx->Error(), TStatus::End);
}

TEST_F(QopSafety, ALinkThisProgramOpenedKeepsItsPeerWhateverItsSilence)
{
    Open();
    AnswerFirstPing();
    EXPECT_FALSE(Handler()->Accepted());
    EXPECT_FALSE(Handler()->PeerIsStranger()) << "the peer it called is no stranger";
    Run(300000);
    EXPECT_NE(Session(), nullptr);
}

} // namespace
