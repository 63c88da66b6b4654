// The graphs folder in the program's own tree: it is the process's "GRAPH" child, and the prepared graphs
// made in it come back, with their tracks, after a quit and a start on the saved tree.

#include "graph/Graph_Folder.h"
#include "graph/Graph_Prep.h"
#include "windows/ShellFixtures.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Starts a main form, puts a preparation with one threshold track under the node at ":vexo.GRAPH",
// quits, then starts again and looks both up by name. Start gives the form twelve passes of the
// loop before it is used. Quit ends with a new application on the same loop, which lets one test
// call Start twice.
class GraphStart : public ShellTest {
protected:
    TMainFiche& Start()
    {
        testing::internal::CaptureStderr();
        TMainFiche& main = app->CreateForm<TMainFiche>();
        Run(12);
        (void)testing::internal::GetCapturedStderr();
        return main;
    }
    void Quit(TMainFiche& main)
    {
        testing::internal::CaptureStderr();
        main.QuitFromSignal(SIGTERM);
        Run(40);
        (void)testing::internal::GetCapturedStderr();
        TWForm::FreeForm(main);
        FreeTopForms();
        app.reset();
        // The raw pointer is taken before the backend moves into the application; until then
        // headless still points to the backend of the application just reset.
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        app = std::make_unique<TApplication>(loop, std::move(backend));
    }
};

TEST_F(GraphStart, PreparedGraphsComeBackWithTheSavedTree)
{
    {
        // The inner scope ends the names of the first run, as Quit frees the form they were
        // reached from.
        TMainFiche& main = Start();
        auto* graphs = dynamic_cast<TNodGraphFolder*>(main.Root()->FindPath(":vexo.GRAPH"));
        ASSERT_NE(graphs, nullptr);
        TNodGrphPrep* prep = graphs->AddPrep("Station");
        ASSERT_NE(prep, nullptr);
        TNodGrphTrack* threshold = prep->AddTrack(TNodGrphTrackSeuil::StaticClass());
        ASSERT_NE(threshold, nullptr);
        ASSERT_TRUE(threshold->SetPropDouble(TNodGrphTrack::kPropValue, 42));
        threshold->SetLegend("Limit");
        Quit(main);
    }
    TMainFiche& main = Start();
    auto* graphs = dynamic_cast<TNodGraphFolder*>(main.Root()->FindPath(":vexo.GRAPH"));
    ASSERT_NE(graphs, nullptr);
    // The node is found as "PREP1", not under the "Station" given to AddPrep, which comes back as
    // its Libelle.
    auto* prep = dynamic_cast<TNodGrphPrep*>(graphs->ChildByName("PREP1"));
    ASSERT_NE(prep, nullptr);
    EXPECT_EQ(prep->Libelle(), "Station");
    auto* threshold = dynamic_cast<TNodGrphTrackSeuil*>(prep->ChildByName("TRKS1"));
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(threshold->Legend(), "Limit");
    EXPECT_EQ(threshold->GetPropDouble(TNodGrphTrack::kPropValue), 42);
    Quit(main);
}

} // namespace
