// A remote unit's call over QOP on the fake line, the unit's side written by the test's own codec
// (tests/qop/QopFixtures.h): once the unit has answered the Ping, the session writes the unit's pending
// appointment to ":Appoint.Cmd", reads back its status and its five appointments, and a unit whose SITE line
// showed its clock a minute off gets the station's UTC time first.

#include "kernel/K2Time.h"
#include "qop/QopFixtures.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "tree/Nod_Variable.h"

namespace {

using qop_test::Header;
using qop_test::PStr;
using qop_test::TBytes;

TBytes Byte(std::uint8_t b) { return TBytes(1, static_cast<char>(b)); }
// A QOD value record of a String, standalone (both tree bits): header 0x37, then the text with its length.
TBytes StringValue(std::string_view text) { return Byte(0x37) + PStr(text); }
TBytes Status(std::uint8_t sequence, std::uint8_t status) { return Header(15, sequence) + Byte(status); }

class DorvanSession : public TQopTest {
protected:
    void SetUp() override
    {
        TQopTest::SetUp();
        RegisterQOPImportClasses(registry);
        RegisterRemoteUnitClasses(registry);
        directory = TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root);
        directory->Command(TNodCommand::Start);
        Open();
        // The unit is named like the peer of the fixture's first Ping, and served by its connection.
        site = CreateDorvanSite("PEER", cnx);
        ASSERT_NE(site, nullptr);
        site->Command(TNodCommand::Start);
        ASSERT_TRUE(site->SetBool(true));
        appointment = site->Appointment();
        ASSERT_NE(appointment, nullptr);
        appointment->Command(TNodCommand::Start);
        ASSERT_TRUE(appointment->SetBool(true));
        Run(4000);
    }
    // The one request the session sent since the last look: its code, sequence and body.
    struct TRequest {
        int code = -1;
        std::uint8_t sequence = 0;
        TBytes body;
    };
    TRequest NextRequest(std::int64_t ms = 200)
    {
        Run(ms);
        const auto sent = NewMessages();
        TRequest request;
        if (sent.size() != 1) return request;
        request.code = static_cast<unsigned char>(sent[0][0]) >> 4;
        request.sequence = static_cast<unsigned char>(sent[0][0]) & 15;
        request.body = sent[0].substr(1);
        return request;
    }

    TNod* directory = nullptr;
    TNodRessIESiteDorvan* site = nullptr;
    TNodRessIEDorvanAppointment* appointment = nullptr;
};

TEST_F(DorvanSession, TheUnitsAppointmentIsWrittenThenItsListIsReadBack)
{
    const std::uint32_t date = static_cast<std::uint32_t>(Now() + 3600);
    ASSERT_TRUE(appointment->ProposeAppointment(date, 1, false, "0140000001", "APRDV", 0));
    const std::string text = appointment->Pending().ShortText();
    AnswerFirstPing();
    TRequest write = NextRequest();
    ASSERT_EQ(write.code, 4) << "a WriteValue";
    EXPECT_EQ(write.body, PStr(":Appoint.Cmd") + StringValue(text));
    Arrive(qop_test::Single(Status(write.sequence, 0)));
    EXPECT_EQ(appointment->Current().date, date);
    EXPECT_EQ(appointment->Current().status, 1);
    // The unit's status of it, then its five appointments, each read with a ReadValue.
    const std::vector<std::pair<std::string, std::string>> reads = { { ":Appoint.Cmd", "2" }, { ":Appoint.APT0", text },
        { ":Appoint.APT1", "" }, { ":Appoint.APT2", "" }, { ":Appoint.APT3", "" }, { ":Appoint.APT4", "" } };
    for (const auto& [path, answer] : reads) {
        TRequest read = NextRequest();
        ASSERT_EQ(read.code, 3) << path;
        EXPECT_EQ(read.body, PStr(path));
        Arrive(qop_test::Single(Header(13, read.sequence) + StringValue(answer)));
    }
    EXPECT_EQ(appointment->Current().status, 2);
    EXPECT_EQ(appointment->Unit(0).date, date);
    EXPECT_FALSE(appointment->AppointmentFault());
    EXPECT_EQ(NextRequest(1000).code, -1) << "nothing more to exchange";
    EXPECT_TRUE(Logged(":Appoint.Cmd"));
}

TEST_F(DorvanSession, ARefusedWriteIsAnExportErrorAndTheAppointmentStaysPending)
{
    ASSERT_TRUE(appointment->ProposeAppointment(static_cast<std::uint32_t>(Now() + 3600), 1, false, "01", "AP", 0));
    AnswerFirstPing();
    TRequest write = NextRequest();
    ASSERT_EQ(write.code, 4);
    Arrive(qop_test::Single(Status(write.sequence, 2)));
    EXPECT_TRUE(appointment->ExportErrorFlag());
    EXPECT_EQ(appointment->ExportErrorCode(), 2);
    EXPECT_TRUE(appointment->Current().Empty());
    EXPECT_FALSE(appointment->Pending().Empty());
}

TEST_F(DorvanSession, AUnitWhoseClockIsOffGetsTheStationsTimeFirst)
{
    TNod* system = root->ChildByName("System");
    ASSERT_NE(system, nullptr);
    TNod* clockFolder = TNod::Create(TNodFolder::StaticClass(), "Clock", *system);
    TNod* utc = TNod::Create(TNodVarLong::StaticClass(), "UTC", *clockFolder);
    ASSERT_TRUE(utc->SetLong(123456));
    site->SiteLine("Unit", "", 0, 0); // no date: a clock far off
    AnswerFirstPing();
    TRequest write = NextRequest();
    ASSERT_EQ(write.code, 4);
    EXPECT_EQ(write.body.substr(0, 18), PStr(":System.Clock.UTC"));
}

} // namespace
