// The editor's save through the control's own synchroniser and network, against a canned service on 127.0.0.1:
// the preparation file is asked for at start, the operator creates a preparation and presses the save button;
// a server that refuses the upload (the user is below the write level of WEB/ActiveX/Param: a 200 holding an
// ERROR block) leaves the button pressed, never shown as done, while an accepted upload releases it.

#include "GraphWindowsFixture.h"
#include "graphcontrol/SyncroFixtures.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"
#include "support/FakeClock.h"
#include "winframe/Win_DlgTools.h"

namespace {

using namespace plotwing;
using namespace plotwing::testing;

class PrepaEditorSaveRoad : public GraphWindowsTest {
protected:
    void SetUp() override
    {
        GraphWindowsTest::SetUp();
        ASSERT_TRUE(peer.Start());
        record.port = peer.Port();
        record.session = 12;
        peer.answers = { HttpAnswer(200, ServiceBody("<TRACE>\r\n/vexo/S1/T1\t1\t[Pump A] Flow\r\n</TRACE>\r\n")),
            HttpAnswer(200, ServiceBody("")) };
        Apply("", false);
        Editor().Show();
    }
    // Runs the control (its timer, its sockets) and the peer until the peer has seen n requests.
    bool UntilRequests(std::size_t n)
    {
        for (int step = 0; step < 3000 && peer.requests.size() < n; ++step)
            fakeClock.Advance(10, [&] {
                (void)control->Loop().RunOnce(0);
                peer.Serve();
            });
        return peer.requests.size() >= n;
    }
    void Run(int ms)
    {
        fakeClock.Advance(ms, [&] {
            (void)control->Loop().RunOnce(0);
            peer.Serve();
        });
    }
    void CreateAndSave()
    {
        headless->Answer(TDialogAnswer::Form(TModalResult::Ok,
            [](TCustomForm& form) { dynamic_cast<TDlgFiche&>(form).DlgZoneEdite.UserType("Boiler"); }));
        Editor().BpPrepaNewClick();
        ASSERT_NE(Folder().FindByTitle("Boiler"), nullptr);
        Editor().BpPrepaSave.UserClick();
    }

    TCannedHttpPeer peer;
};

TEST_F(PrepaEditorSaveRoad, ASaveTheServerRefusesStaysPressed)
{
    ASSERT_TRUE(UntilRequests(2)) << "the trace list and the preparation file at start";
    Run(100);
    EXPECT_FALSE(Editor().BpPrepaLoad.Down()) << "the file came (none yet)";
    EXPECT_EQ(dynamic_cast<TTraceDispoForm&>(*Main().TraceListForm()).GridTrace.Cell(0, 1), "Flow")
        << "the list window shows the list";
    peer.answers
        = { HttpAnswer(200, ServiceBody("<ERROR>\r\n<!CMD\tQOD>\r\n<!Libelle\tnot allowed>\r\n</ERROR>\r\n")) };
    CreateAndSave();
    ASSERT_TRUE(UntilRequests(3));
    EXPECT_EQ(peer.requests[2].rfind("POST /WSID0000000012/WEB/WebService?QOD=", 0), 0u) << peer.requests[2];
    Run(500);
    EXPECT_NE(Folder().SaveStamp(), 0u);
    EXPECT_TRUE(Editor().BpPrepaSave.Down()) << "a refused save is never shown as done";
}

TEST_F(PrepaEditorSaveRoad, AnAcceptedSaveReleasesTheButton)
{
    ASSERT_TRUE(UntilRequests(2));
    Run(100);
    peer.answers = { HttpAnswer(200, ServiceBody("")) };
    CreateAndSave();
    ASSERT_TRUE(UntilRequests(3));
    Run(500);
    EXPECT_EQ(Folder().SaveStamp(), 0u);
    EXPECT_FALSE(Editor().BpPrepaSave.Down());
}

} // namespace
