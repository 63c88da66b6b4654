// The resource that watches an agent: its witness follows the agent's error, its Status the agent's run
// state, and an agent of a class it does not accept is watched as none.

#include "resources/RessFixtures.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Ress.h"

namespace {

// Builds a folder with two agents that differ in nothing but their class, and a resource that
// accepts one of those classes. A test gives the resource's link an agent's path, changes the
// agent's switch or state, lets 200 ms pass and then reads Agent(), the Status property and
// WitnessInput(). The checks depend on that order, since the resource is read after the clock has
// moved on.
class TWatchedAgent : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS(TWatchedAgent);
};
class TOtherAgent : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS(TOtherAgent);
};
class TTestRessTele : public TNodRessTelegestion {
public:
    DORVAN_NOD_CLASS(TTestRessTele);
    const TNodClass& AcceptedAgentClass() const override { return TWatchedAgent::StaticClass(); }
};

DORVAN_NOD_CLASS_DEF(TWatchedAgent, TNodAgentTelegestion, ClassInfo(1, 9905, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TOtherAgent, TNodAgentTelegestion, ClassInfo(1, 9906, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TTestRessTele, TNodRessTelegestion, ClassInfo(1, 9907, kDefaultIcon, 0))

class TeleRess : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        registry.Register(TTestRessTele::StaticClass());
        tele = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *root));
        tele->Command(TNodCommand::Start);
        watched = static_cast<TNodAgentTelegestion*>(tele->CreateChild(TWatchedAgent::StaticClass(), "T001", true));
        other = static_cast<TNodAgentTelegestion*>(tele->CreateChild(TOtherAgent::StaticClass(), "T002", true));
        resource = Make<TTestRessTele>("W1");
        ASSERT_NE(resource, nullptr);
        PastStart();
    }
    void Point(TNod& agent)
    {
        // The link takes the agent's path as text, not its pointer; this is how one resource is
        // pointed at either agent in turn.
        ASSERT_TRUE(resource->ChildById(TRessTeleProp::Agent)->SetValueText(agent.GetRootPath()));
    }
    std::int32_t Status() { return resource->ChildById(TRessTeleProp::Status)->GetLong(); }

    TTeleContext teleContext;
    TNodFolderTelegestion* tele = nullptr;
    TNodAgentTelegestion* watched = nullptr;
    TNodAgentTelegestion* other = nullptr;
    TTestRessTele* resource = nullptr;
};

TEST_F(TeleRess, TheWitnessFollowsTheAgentsErrorAndStatusItsRunState)
{
    Point(*watched);
    Advance(200);
    EXPECT_EQ(resource->Agent(), watched);
    EXPECT_EQ(Status(), 0) << "off";
    EXPECT_FALSE(resource->WitnessInput());
    ASSERT_TRUE(watched->SetBool(true));
    Advance(200);
    EXPECT_EQ(Status(), 1) << "on, no action";
    // The agent stays switched on: its error shows in the witness and in brackets after "Start",
    // not as a stop.
    watched->SetState(StatusCode(TStatus::NoConnexion));
    Advance(200);
    EXPECT_TRUE(resource->WitnessInput()) << "in error";
    EXPECT_EQ(resource->GetValueText(), "Start (No Connexion)");
    // A state other than zero is not enough to raise the witness, so going from NoConnexion to
    // Wait must lower it again.
    watched->SetState(StatusCode(TStatus::Wait));
    Advance(200);
    EXPECT_FALSE(resource->WitnessInput()) << "2 is no error";
}

TEST_F(TeleRess, AnAgentOfAnotherClassOrOneThatWentIsNone)
{
    Point(*other);
    // The error makes the check count: with a healthy agent the witness would be down even if the
    // class were accepted.
    other->SetState(StatusCode(TStatus::ErrorUnknown));
    Advance(200);
    EXPECT_EQ(resource->Agent(), nullptr);
    EXPECT_FALSE(resource->WitnessInput());
    Point(*watched);
    watched->SetState(StatusCode(TStatus::ErrorUnknown));
    Advance(200);
    EXPECT_TRUE(resource->WitnessInput());
    // The agent goes while its error still holds the witness up, so only its absence can lower it.
    // The watched pointer must not be used after this.
    ASSERT_TRUE(tele->DeleteChild(watched));
    Advance(200);
    EXPECT_EQ(resource->Agent(), nullptr);
    EXPECT_FALSE(resource->WitnessInput());
}

} // namespace
