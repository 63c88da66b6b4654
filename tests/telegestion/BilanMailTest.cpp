// The road of a summary's closing: a summary resource closes its day under the fake clock, posts the closing
// event with diffusion and the summary attached as a CSV file, and the tele-alarm by e-mail delivers it to a
// real mail server (aiosmtpd, tests/peers/smtp_peer.py); Python's email package takes the attachment out of
// the mail, byte for byte the summary's export.

#include "comm/CommContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipnet/TcpipFixtures.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Base64.h"
#include "platform/loop/EventLoop.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/Ress_Folder.h"
#include "smtp/Mess_SMTP.h"
#include "support/SmtpPeer.h"
#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_Mail.h"
#include "tree/Nod_Attrib.h"

namespace {

namespace B = TRessBilanProp;

class BilanMail : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        ASSERT_TRUE(RegisterSmtpProtocol(ProtocolRegistry()));
        TNodNetIPWindows::AttachLoop(&loop);
        (void)Running<TNodTCPIP>(*root, "TCPIP");
        net = Running<TNodNetIPWindows>(*root, "LAN");
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        TNod* system = root->ChildByName("System");
        ASSERT_NE(system, nullptr);
        Text(*system, kStationIdentity, "Identity", "North");
        Text(*system, kStationMail, "Mail", "station@site.test");
        (void)Running<TNodAttribFolderSet>(*root, "Attribute");
        resources = Running<TNodFolderRessource>(*root, "RESS");
        agent = MakeAgent<TNodAgentTeleAlarmMail>();
        ASSERT_NE(agent, nullptr);
        Diffuse(*operatorUser, 1, *agent, "olga@centre.test");
        SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 1 });
    }
    void TearDown() override
    {
        TTeleTest::TearDown();
        TNodNetIPWindows::AttachLoop(nullptr);
    }
    template <class T> T* Running(TNod& parent, std::string_view name)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, parent);
        if (node != nullptr && node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return static_cast<T*>(node);
    }
    void Text(TNod& parent, std::int32_t id, std::string_view name, std::string_view value)
    {
        TNod* node = TNod::Create(TNodPropString::StaticClass(), name, parent);
        node->SetID(id);
        (void)node->SetValueText(value);
    }
    bool Until(const std::function<bool()>& done, int passes = 3000)
    {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            (void)loop.RunOnce(2);
            Advance(10);
        }
        return done();
    }

    TCommContext commContext;
    TTcpipContext tcpipContext;
    TResourcesContext resourcesContext;
    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    TNodNetIPWindows* net = nullptr;
    TNodFolderRessource* resources = nullptr;
    TNodAgentTeleAlarmMail* agent = nullptr;
};

TEST_F(BilanMail, TheClosingMailCarriesTheSummaryByteForByte)
{
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    auto* cnx = Running<TNodConnexionTCP>(*net, "SMTP");
    cnx->Setup(false, 4, ":", "", "", kProtocolSMTP, TCnxKind::Customer);
    cnx->SetDestPort(server.Port());
    cnx->SetDestIP("127.0.0.1");
    (void)cnx->SetBool(true);
    ASSERT_TRUE(agent->ChildById(TAgentProp::Cnx)->SetValueText(cnx->GetRootPath()));

    // A summary of the day on p1 (a Boolean read as 0 or 1), its closings attached as CSV, with diffusion.
    TNodRess* made = resources->CreateResourceNamed(TNodRessBilan::StaticClass(), nullptr, "Boiler");
    ASSERT_NE(made, nullptr);
    auto* ress = made->As<TNodRessBilan>();
    ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Boiler \"B2\""));
    auto* groups = ress->ChildById(TRessProp::Group)->As<TNodPropAttribSet>();
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(groups->Assign(Groups({ 1 })));
    ASSERT_TRUE(ress->SetPropBool(B::Enable(TBilanPeriod::Week), false));
    ASSERT_TRUE(ress->SetPropSmall(B::EventDay, 2));
    ASSERT_TRUE(ress->SetPropSmall(B::JoinDay, 3));
    ASSERT_TRUE(ress->SetPropLong(B::TC01, TBilanTrackCode::Absolute));
    ASSERT_TRUE(ress->ChildById(B::TR01)->ChildById(kLinkId)->SetValueText(p1->GetRootPath()));
    ASSERT_TRUE(ress->Track(1)->SetPropText(TBilanTrackProp::Libelle, "Burner; on"));
    ASSERT_TRUE(p1->SetBool(true));
    // Past its first seconds: the day closes its first hour (05:33 is the 21st hour of the day begun at 08:00).
    Advance(7000);
    TNodBilan* first = ress->LastRecord(TBilanPeriod::Day);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "D20070514~txt");
    EXPECT_EQ(first->Value(21, 1), 1);

    // At 08:00 the next day's summary begins: the closing event of the first one, and its mail.
    m_clock.SetKernelTime(PartsToSeconds(2007, 5, 15, 8, 0, 0, 0));
    ASSERT_TRUE(Until([&] { return server.Received().size() == 1; })) << server.Output();
    TBuffer csv(0, 256);
    first->WriteExport(csv, true);
    // The legend holds the separator: quoted. Columns 0 to 21, the hours from 08:00, the last one at 1.
    std::string expected = ";\"Burner; on\"\r";
    for (int c = 0; c <= 21; ++c)
        expected += SecondsToText(PartsToSeconds(2007, 5, 14, 8, 0, 0, 0) + c * 3600, kDateShort)
            + (c == 21 ? ";1,00\r" : ";0,00\r");
    EXPECT_EQ(csv.ToString(), expected);
    const std::vector<std::string> read = ReadAsAMailReader(server.Received().front().data);
    std::vector<std::string> attachments;
    for (const std::string& line : read) {
        EXPECT_FALSE(line.starts_with("DEFECT") || line.starts_with("ERROR")) << line;
        if (line.starts_with("PART\t") && line.find("\tattachment\t") != std::string::npos) attachments.push_back(line);
    }
    EXPECT_EQ(attachments,
        (std::vector<std::string> {
            "PART\tapplication/octet-stream\tattachment\tBoiler _B2__D20070514.csv\t" + StrToBase64(csv.ToString()) }))
        << ::testing::PrintToString(read);
}

} // namespace
