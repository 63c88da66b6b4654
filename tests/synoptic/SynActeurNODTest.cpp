// Node-bound actors: every operation goes to the bound node with its context; the family binds the
// resource folder, the zone folder, the journal or a resource, with their sizes and class flags.

#include "html/HTMLBuffer.h"
#include "resources/RessPageFixture.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A node that draws itself in an actor and says what it was asked.
class TNodTestDrawn : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodTestDrawn);
    // Every operation is logged before the switch, so the tests can tell that the node was asked
    // even for an operation it leaves unanswered, such as Click. SetValue also gets its own copy
    // in posted, because a later operation overwrites lastArg and lastText, and drawing the page
    // again after a post would hide what was posted.
    void WriteWebActor(TWebActorContext& context) override
    {
        ops.push_back(context.op);
        lastParamValue = context.paramValue;
        lastArg = context.arg;
        lastText = context.postedText;
        if (context.op == TWebActorOp::SetValue) posted = std::to_string(context.arg) + " " + context.postedText;
        switch (context.op) {
        case TWebActorOp::Render:
            context.html->Tag("<b>").Text(GetName()).Tag("</b>");
            break;
        case TWebActorOp::FrameColor:
            // Green reads the same in either byte order, so the #00FF00 expected in the frame does
            // not depend on how the colour is packed.
            context.colour = 0x00FF00;
            break;
        case TWebActorOp::DeclareParams:
            // DeclareParams comes more than once, on binding and again on a choice of
            // representation. The row is added only while child 1 is absent, so a repeat does not
            // add a second one.
            if (context.paramProp != nullptr && context.paramProp->ChildById(1) == nullptr)
                (void)context.paramProp->AddPropNamed(1, TNodPropLong::StaticClass(), 0xB7, "Repr");
            break;
        default:
            break;
        }
    }
    std::vector<TWebActorOp> ops;
    std::uint8_t lastParamValue = 0;
    std::int16_t lastArg = 0;
    std::string lastText;
    std::string posted;
};
DORVAN_NOD_CLASS_DEF(TNodTestDrawn, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

class NodActors : public TRessPageTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, and the synoptic classes are registered before the page,
        // which is a node of one of them, is created.
        TRessPageTest::SetUp();
        RegisterSynopticClasses(registry);
        page = TNod::Create(TNodSynoptique::StaticClass(), "Page", *root);
        page->Command(TNodCommand::Start);
        drawn = static_cast<TNodTestDrawn*>(TNod::Create(TNodTestDrawn::StaticClass(), "Drawn", *root));
        drawn->Command(TNodCommand::Start);
        root->Run();
    }
    template <class T> T* Actor(std::string_view name)
    {
        // The cast is unchecked. It holds because the class asked of CreateChild is T's own, and
        // the actor becomes a child of the page, not of the root.
        return static_cast<T*>(page->CreateChild(T::StaticClass(), name, true));
    }

    TNod* page = nullptr;
    TNodTestDrawn* drawn = nullptr;
};

TEST_F(NodActors, OperationsGoToTheBoundNode)
{
    auto* actor = Actor<TNodWebActNOD>("A1");
    EXPECT_EQ(actor->GetBoundNode(), nullptr);
    EXPECT_EQ(actor->ParamProp()->GetSmall(), -1); // 255: no choice
    // The number is the second half of the actor's control names: C_00230001 below is element 0023
    // of actor 0001.
    actor->SetNumber(1);
    ASSERT_TRUE(actor->ChildById(TActNodProp::Path)->SetValueText(drawn->GetRootPath()));
    EXPECT_EQ(actor->GetBoundNode(), drawn);
    // Binding declared the parameters.
    EXPECT_NE(actor->ParamProp()->ChildById(1), nullptr);

    THTMLBuffer html;
    actor->RenderFrame(html, TRenderMode::Live, WebStyleRecDefault());
    const std::string frame = html.ToString();
    // Two answers of the node meet here: the colour from FrameColor goes into the style of the
    // span, the markup from Render between the two carriage returns.
    EXPECT_NE(frame.find("background-color:#00FF00;\">\r<b>Drawn</b>\r</span>"), std::string::npos) << frame;
    // ParamProp still holds -1, and -1 in eight unsigned bits is 255.
    EXPECT_EQ(drawn->lastParamValue, 255);
    // A node that draws itself takes a post only from a user who may write the actor: not from nobody, from
    // the administrator's post of the page.
    actor->SetParam(html, 23, "posted");
    EXPECT_EQ(drawn->posted, "");
    const std::uint32_t session = Session(admin);
    const std::string view = Page(session, *page, 5);
    const std::string mark = "name=\"WSynRev\" value=\"";
    const std::size_t at = view.find(mark);
    ASSERT_NE(at, std::string::npos);
    // The revision runs from the end of the mark to the next quote, so its length is the position
    // of that quote less the start. The post sends this value back as WSynRev.
    const std::string revision = view.substr(at + mark.size(), view.find('"', at + mark.size()) - at - mark.size());
    (void)Page(session, *page, 5, {}, "WSynRev=" + revision + "&C_00230001=posted");
    // The control name was split: 0023 arrives as the argument 23, and the form value as the text.
    EXPECT_EQ(drawn->posted, "23 posted");
    // Starts filled, so that the empty script below proves that the call cleared it; the node
    // writes nothing for Click.
    std::string script = "x";
    actor->GetEventScript(html, 4, script);
    EXPECT_EQ(drawn->ops.back(), TWebActorOp::Click);
    EXPECT_EQ(script, "");
    // A choice of representation asks the node to declare its parameters again.
    const std::size_t before = drawn->ops.size();
    ASSERT_TRUE(actor->ParamProp()->SetSmall(3));
    // The log must have grown, or back() would still speak of the Click above.
    ASSERT_GT(drawn->ops.size(), before);
    EXPECT_EQ(drawn->ops.back(), TWebActorOp::DeclareParams);

    // The node gone: nothing is bound, an empty body.
    (void)root->DeleteChild(drawn);
    // The pointer must not be used once the node has left the tree. The actor's path was not
    // touched, yet it must now lead to nothing.
    drawn = nullptr;
    EXPECT_EQ(actor->GetBoundNode(), nullptr);
    THTMLBuffer empty;
    actor->RenderFrame(empty, TRenderMode::Live, WebStyleRecDefault());
    // The same two carriage returns as in the first frame, now with nothing between them.
    EXPECT_NE(empty.ToString().find(">\r\r</span>"), std::string::npos) << empty.ToString();
}

TEST_F(NodActors, TheFamilyBindsItsFoldersWithItsSizesAndFlags)
{
    auto* list = Actor<TNodWebActRessourceList>("L");
    // No path was set: this class finds its folder by itself, which is why it has no Path row to
    // edit either.
    EXPECT_EQ(list->GetBoundNode(), folder);
    EXPECT_EQ(list->Width(), 400);
    EXPECT_EQ(list->Height(), 300);
    // Zero, where the general actor starts at -1.
    EXPECT_EQ(list->ParamProp()->GetSmall(), 0);
    EXPECT_EQ(list->ChildById(TActNodProp::Path), nullptr);
    EXPECT_EQ(list->ChildById(TActorProp::LibAlign), nullptr);

    auto* states = Actor<TNodWebActRessListEtat>("S");
    EXPECT_EQ(states->GetBoundNode(), folder);
    for (std::int32_t id : { TActorProp::Hint, TActorProp::Alarm, TActNodProp::Modify, TActNodProp::ReturnAutoLine })
        EXPECT_EQ(states->ChildById(id), nullptr) << id;
    // This class keeps its Path row although it too is bound from the start, so having a default
    // folder does not by itself remove the row.
    EXPECT_NE(states->ChildById(TActNodProp::Path), nullptr);
    EXPECT_EQ(Actor<TNodWebActRessOneEtat>("O")->Height(), 30);
    EXPECT_EQ(Actor<TNodWebActRessListEtatCount>("C")->GetBoundNode(), folder);

    auto* zones = Actor<TNodWebActZoneList>("Z");
    // Checked first, since two null pointers would pass the comparison that follows.
    EXPECT_NE(zones->GetBoundNode(), nullptr);
    EXPECT_EQ(zones->GetBoundNode(), attrib->ZoneFolder());

    // The journal is made before the actors that are expected to bind it.
    TNodJrnl* journal = MakeJournal();
    EXPECT_EQ(Actor<TNodWebActEventCount>("EC")->GetBoundNode(), journal);
    auto* events = Actor<TNodWebActEventList>("EL");
    EXPECT_EQ(events->GetBoundNode(), journal);
    EXPECT_NE(events->ChildById(TActNodProp::Modify), nullptr);
    EXPECT_EQ(Actor<TNodWebActEventCount>("EC2")->ChildById(TActNodProp::Modify), nullptr);
}

TEST_F(NodActors, AResourceActorFollowsItsResourcesStates)
{
    auto* ress = Make<TNodRessDigital>("Pump");
    ASSERT_NE(ress, nullptr);
    auto* actor = Actor<TNodWebActRess>("R");
    ASSERT_TRUE(actor->ChildById(TActNodProp::Path)->SetValueText(ress->ChildById(1)->GetRootPath()));
    EXPECT_EQ(actor->GetBoundNode(), ress); // a property of the resource binds the resource
    // The flags are compared with what the resource itself reports, not with fixed values, so the
    // test does not rest on the state a new resource starts in. Flag 1 is the fault and flag 0 the
    // witness.
    EXPECT_EQ(actor->GetFlag(1), ress->Fault());
    EXPECT_EQ(actor->GetFlag(0), ress->Witness());
}

} // namespace
