// The SMS tele-alarm and the DTMF pager without a line: the pager's filters, message and dial string with
// their cuts, the SMS action's preparation (a missing number fails with 8 on the argument, a long text is
// cut to 160 characters), the modem's verdicts, and an action that waits in Init while no GSM modem is free.

#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_Pager.h"

namespace {

TEST(PagerTexts, FiltersMessageAndDialString)
{
    // Characters outside the accepted set are dropped and the rest closes up; the text is not
    // refused. Here the dash, the space and the x go.
    EXPECT_EQ(PagerNumberFilter("12-3 x4"), "1234");
    EXPECT_EQ(PagerNumberFilter("0,W@PT#*ABCDabcd;&"), "0,W@PT#*ABCD");
    EXPECT_EQ(PagerNumberFilter("012345678901234567890123"), "01234567890123456789") << "20 characters";
    EXPECT_EQ(PagerIdentityFilter("12ab"), "12");
    EXPECT_EQ(PagerIdentityFilter("#*0123456789ABCD"), "#*01234567");

    // The code is what stands between the first "#" and the next one, or the end of the title.
    // With no "#", or nothing after it, it becomes 000. The last case has 19 digits and keeps 15.
    const std::pair<const char*, const char*> titles[] = {
        { "Pump#56", "56" },
        { "Pump", "000" },
        { "Pump#", "000" },
        { "Pump#5,6;9#rest", "569" }, // a "," or ";" would be a dial command
        { "a#12*3#x#y", "12*3" },
        { "a#1234567890123456789", "123456789012345" },
    };
    for (const auto& [title, code] : titles) EXPECT_EQ(PagerTitleCode(title), code) << title;

    // Format 0 joins identity, code and kind with "*"; format 2 puts them end to end.
    EXPECT_EQ(PagerMessage("1234", "56", '2', 0), "1234*56*2");
    EXPECT_EQ(PagerMessage("1234", "56", '2', 2), "1234562");
    EXPECT_EQ(PagerDialString("123", 0, "1234*56*2"), "T123&,1234*56*2#;");
    EXPECT_EQ(PagerDialString("123", 1, "1234*56*2"), "T123,1234*56*2#;");
    // A long identity and code keep 16 characters; the dial string keeps 47.
    const std::string message = PagerMessage("1234567890", "123456789012345", '3', 0);
    // 10 digits of identity, the "*" and 5 digits of the code make 16, so the rest of the code and
    // the kind '3' are lost.
    EXPECT_EQ(message, "1234567890*12345");
    const std::string dial = PagerDialString("01234567890123456789", 0, message);
    // A full 20-digit number gives 1 + 20 + 2 + 16 + 2 = 41 characters, so the cut at 47 does not
    // touch it.
    EXPECT_EQ(dial, "T01234567890123456789&,1234567890*12345#;");
    // 40 digits would give 61 characters, which forces the cut.
    EXPECT_LE(PagerDialString(std::string(40, '1'), 0, message).size(), 47u);
}

TEST(SmsVerdict, TheModemsVerdictsMapToResults)
{
    // -1 means that there is no result yet; 0 is success and the other values are the action's
    // error.
    const std::pair<TSendState, int> cases[] = { { TSendState::ToSend, -1 }, { TSendState::Sending, -1 },
        { TSendState::Sent, 0 }, { TSendState::TimeOut, 13 }, { TSendState::Unknown, 7 }, { TSendState::Parameters, 8 },
        { TSendState::Full, 6 }, { TSendState::None, 7 }, { static_cast<TSendState>(0x83), 0 } };
    for (const auto& [state, result] : cases) EXPECT_EQ(SmsVerdictResult(state), result) << int(state);
}

class TelePager : public TTeleTest { };

TEST_F(TelePager, TheSmsActionCutsItsTextAndFailsWithoutNumber)
{
    auto* agent = MakeAgent<TNodAgentTeleAlarmSMS>();
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->HyperText(), "^2^R<<^8>>^RRess: ^4^RStatus: ^5");
    ASSERT_TRUE(agent->SetPropText(TAgentProp::SmsHyperText, "^4 " + std::string(200, 'x') + " ^5"));
    Diffuse(*guest, 1, *agent, "");
    Diffuse(*operatorUser, 1, *agent, "+33612345678");
    AddEvent(p1, "ON", { 1 });
    Advance(300);
    TATActionTeleAlarmSMS* none = nullptr;
    TATActionTeleAlarmSMS* sms = nullptr;
    // The actions are told apart by their target, so their order in the list does not matter. A
    // wrong type leaves a null pointer, which the assertions below catch.
    for (TATAction* action : Actions())
        (action->Target() == guest ? none : sms) = dynamic_cast<TATActionTeleAlarmSMS*>(action);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Phase(), TActionPhase::Failed);
    EXPECT_EQ(none->Result(), 8);
    EXPECT_EQ(guest->DiffArg(1)->Error(), 8) << "the argument shows the error";

    ASSERT_NE(sms, nullptr);
    EXPECT_EQ(sms->Record().number, "+33612345678");
    EXPECT_EQ(sms->Record().text.size(), 160u);
    // The record is complete but still unsent, since nothing has taken it.
    EXPECT_EQ(sms->Record().sendState, TSendState::ToSend);
    EXPECT_EQ(operatorUser->DiffArg(1)->Error(), 2) << "Wait";
    // No GSM modem: the action waits in Init, step after step.
    Advance(5000);
    EXPECT_EQ(sms->Phase(), TActionPhase::Init);
    EXPECT_NE(sms->GetStatusText().find("send SMS to +33612345678\r"), std::string::npos) << sms->GetStatusText();
}

TEST_F(TelePager, TheDtmfAgentsMessageFromAnEventWithoutResource)
{
    auto* agent = MakeAgent<TNodAgentRTCPagerDTMF>();
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PagerNumber, "12-3 x4"));
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PagerIdentity, "12ab"));
    // The filter runs when the property is set, so reading it back gives the filtered text, and
    // the setter still returns true.
    EXPECT_EQ(agent->GetPropText(TAgentProp::PagerNumber), "1234");
    EXPECT_EQ(agent->GetPropText(TAgentProp::PagerIdentity), "12");
    (void)agent->SetPropLong(TAgentProp::PagerFormat, 9);
    EXPECT_EQ(agent->Format(), 2);
    Diffuse(*guest, 1, *agent, "");
    AddEvent(p1, "ON", { 1 });
    Advance(300);
    ASSERT_EQ(Actions().size(), 1u);
    auto* action = dynamic_cast<TATActionRTCPagerDTMF*>(Actions().front());
    ASSERT_NE(action, nullptr);
    // Format 2 has no separators: "12" + "000" + "0".
    EXPECT_EQ(action->Message(), "120000") << "identity, code 000, kind 0 without a resource";
    ConnParams params;
    action->FillParams(params);
    EXPECT_EQ(params.DialNumber, "T1234,120000#;");
    EXPECT_EQ(params.IPMarker, 3) << "a voice call";
    EXPECT_EQ(params.Option, 13);
    // The connection parameters carry the action's number, which ties the call to this action.
    EXPECT_EQ(params.TeleActionId, action->Number());
}

} // namespace
