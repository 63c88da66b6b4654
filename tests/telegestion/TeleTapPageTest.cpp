// The TAP connection's section of the connection page: the line's parity among None, Odd, Even, Mark and
// Space (kept as the connection's LogOn text), and "Acquire all", which marks every user's events as received
// up to the newest of the journal, from the post of a user who may write the connection only.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/TeleFixtures.h"
#include "web/WebTestRequest.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

// The tests build a COM network, switch its connection to the TAP protocol and work on that
// connection's web page. Page sends a request at a given user level, and LastEvents takes the four
// users' marks so that a test can compare them before and after a press. The protocol must be
// registered before the connection is given it.
class TeleTapPage : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        ASSERT_TRUE(RegisterTapProtocol(commContext.protocols));
        auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        // The network is started only if its creation has not already left it running.
        if (com->State() != TNodState::Running) com->Command(TNodCommand::Start);
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        ASSERT_NE(cnx, nullptr);
        cnx->SetProtocol(kProtocolTAP);
        (void)cnx->SetBool(true);
    }
    void TearDown() override
    {
        // The tree goes while commContext, which holds the registered protocol, still exists;
        // members are destroyed only after TearDown.
        root.reset();
        HttpFreeSpareContexts();
        TTeleTest::TearDown();
    }
    std::string Page(std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        TWebTestRequest request(*root);
        request.Path(cnx->GetPath()).UserLevel(level);
        if (!query.empty()) request.Query(query);
        if (!body.empty()) request.Body(body);
        std::string page = request.Run();
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at + 1))
            page.replace(at, 6, " ");
        return page;
    }
    std::vector<std::int32_t> LastEvents() const
    {
        return { admin->LastEventId(), installer->LastEventId(), guest->LastEventId(), operatorUser->LastEventId() };
    }

    TCommContext commContext;
    TNodConnexion* cnx = nullptr;
};

TEST_F(TeleTapPage, TheParityChoicesAreKeptAsTheLogOnText)
{
    cnx->SetLogOn("2");
    const std::string page = Page(4);
    // The angle brackets tie each word to a whole element text, so the same word inside a sentence
    // does not count.
    for (const char* choice : { ">None<", ">Odd<", ">Even<", ">Mark<", ">Space<" })
        EXPECT_THAT(page, HasSubstr(choice));
    EXPECT_THAT(page, HasSubstr("Parity"));
    // Either order of the two attributes is accepted, and [^>]* keeps the match within a single
    // tag.
    EXPECT_THAT(page, ::testing::ContainsRegex("selected[^>]*value=\"2\"|value=\"2\"[^>]*selected"));
    EXPECT_THAT(page, HasSubstr("Acquire all"));
}

TEST_F(TeleTapPage, AcquireAllMovesEveryUserToTheNewestEventOnAPostOfAUserWhoMayWriteTheConnection)
{
    (void)AddEvent(p1, "ON");
    TJrnlEvent* newest = AddEvent(p2, "OFF");
    ASSERT_NE(newest, nullptr);
    const std::vector<std::int32_t> before = LastEvents();
    const std::string press = "C_00250001=1";
    (void)Page(4, {}, press);
    EXPECT_EQ(LastEvents(), before) << "a GET changes nothing";
    (void)Page(1, press);
    EXPECT_EQ(LastEvents(), before) << "a guest may not";
    EXPECT_THAT(Page(1), ::testing::Not(HasSubstr("Acquire all")));
    (void)Page(4, press);
    // The guest's mark moves too, although the guest could not press the button: the right
    // concerns who posts, not whose events are marked.
    EXPECT_EQ(LastEvents(), std::vector<std::int32_t>(4, newest->Id()));
}

} // namespace
