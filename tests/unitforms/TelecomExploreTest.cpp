#include "qop/QopFixtures.h"
#include "unitforms/Telecom.h"

#include <gtest/gtest.h>

// The dialogue on the QOP Explore session of a connection of the fake line: the requests the mirror's
// changes become leave as QOP messages, one at a time, and the unit's answers (written here by hand, as the
// unit's frames) come back into the mirror.

namespace {

using namespace qop_test;

class TelecomExplore : public TQopTest {
protected:
    void SetUp() override
    {
        TQopTest::SetUp();
        m_mirrorOwner = TNodRoot::Create(false, [this](TNodEvent& event) { m_fiche.OnMirrorEvent(event); });
        m_mirror = m_mirrorOwner.get();
        m_mirror->Command(TNodCommand::MakePassive);
        m_fiche.SetMirror(m_mirror);
        m_fiche.SetCredentials("USER", "unitpw", "");

        cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "UNIT", *net));
        (void)cnx->SetBool(true);
        cnx->SetProtocol(kProtocolQOPExplore);
        cnx->SetCallback([this](TNodConnexion& connection, TNetSocket& socket, TSocketReport& report,
                             TSocketEvent kind) { m_fiche.OnExchangeEvent(connection, socket, report, kind); },
            1);
        ASSERT_TRUE(m_fiche.QueueRequest(TTelecomKind::GetClassStructure, ":", false));
        cnx->SetStatus(TRunState::Start);
        Run(10);
    }
    void TearDown() override
    {
        m_mirrorOwner.reset();
        TQopTest::TearDown();
    }

    // One record of an answer: tree flags, name, class code, attribute bits and a string value (or none).
    static TBytes Record(std::uint8_t flags, std::string_view name, std::int32_t code, std::uint8_t attributes,
        std::string_view text = {})
    {
        QodValue value;
        value.treeFlags = flags;
        value.name = std::string(name);
        value.attributes = static_cast<std::uint8_t>(attributes | kQodHasWord);
        value.attributeWord = static_cast<std::uint32_t>(code);
        if (!text.empty()) {
            value.type = TQodType::String;
            value.text = std::string(text);
        }
        TBuffer buffer(64, 64);
        EXPECT_TRUE(QodAppend(buffer, value, TQodAttributes::With));
        return buffer.ToString();
    }
    static std::uint8_t Sequence(const TBytes& message) { return static_cast<std::uint8_t>(message[0]) & 15; }
    static int Code(const TBytes& message) { return static_cast<std::uint8_t>(message[0]) >> 4; }

    TTelecomFiche m_fiche;
    TNodRootOwner m_mirrorOwner;
    TNodRoot* m_mirror = nullptr;
};

} // namespace

TEST_F(TelecomExplore, TheStructureIsReadThenAWriteGoesOutAndIsReadBack)
{
    EXPECT_TRUE(m_fiche.IsConnected());
    AnswerFirstPing();
    Run(30);
    std::vector<TBytes> sent = NewMessages();
    ASSERT_FALSE(sent.empty());
    // The whole structure: a QOD read with flags 0x80 on ":".
    EXPECT_EQ(Code(sent.back()), 1);
    EXPECT_EQ(sent.back().substr(1), TBytes("\x80", 1) + PStr(":"));
    const TBytes records = Record(0, "", 1, 0) + Record(kQodFirstChild | kQodLastChild, "System", 2, 0)
        + Record(kQodFirstChild | kQodLastChild, "Identity", 7, 0x20, "Site A");
    Arrive(Single(Header(14, Sequence(sent.back())) + TBytes("\x80", 1) + records));
    Run(30);
    TNod* identity = m_mirror->FindPath(":System.Identity");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->GetValueText(), "Site A");
    EXPECT_EQ(m_fiche.QueuedCount(), 0) << "an imported answer queues nothing";

    // The operator renames the unit: the value is written, then read back.
    ASSERT_TRUE(identity->SetValueText("Site B"));
    Run(30);
    sent = NewMessages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Code(sent.back()), 4);
    EXPECT_NE(sent.back().find("Site B"), TBytes::npos);
    EXPECT_NE(sent.back().find(":System.Identity"), TBytes::npos);
    Arrive(Single(Header(15, Sequence(sent.back())) + TBytes(1, '\0')));
    Run(30);
    sent = NewMessages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Code(sent.back()), 3);
    EXPECT_EQ(sent.back().substr(1), PStr(":System.Identity"));
}
