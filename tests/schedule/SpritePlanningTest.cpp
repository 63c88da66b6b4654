// The schedule sprites: the current period's label, value or both on the period's colour, the automatic or
// manual picture, and the action schedule's text on its own background.

#include "schedule/SpritePlanning.h"

#include "html/HTMLBuffer.h"
#include "schedule/PlanningFixture.h"
#include "schedule/Ress_Planning.h"
#include "schedule/Ress_PlanningAction.h"

#include <functional>
#include <string>

namespace {

namespace S = TPlanningProp;

// Runs the writer against a fresh buffer, so a result holds only what that one writer produced and
// can be compared whole or spliced into another expected text.
std::string Written(const std::function<void(THTMLPage&)>& write)
{
    THTMLBuffer html;
    write(html);
    return html.ToString();
}

class SpritePlanning : public TPlanningTest { };

TEST_F(SpritePlanning, TheDailyScheduleShowsItsPeriodOnItsColour)
{
    auto* ress = Make<TNodRessPlanningQ>();
    ASSERT_NE(ress, nullptr);
    // Quarter-hours are counted from 1, so the 08:30 set below falls in number 35, inside 33 to
    // 48, and period 1 is the current one.
    ASSERT_TRUE(ress->Schedule()->SetPropText(S::Day, PlanText(1, 33, 48)));
    auto* sprite = ress->Sprite() != nullptr ? ress->Sprite()->As<TNodSpritePlanning>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    At(2010, 3, 4, 8, 30);
    PastStart();
    Advance(1000);
    const std::string active = Written([&](THTMLPage& h) { ress->WriteSpriteOrValue(h); });
    // Compared whole, not searched, so with the sprite's settings untouched the label must stand
    // alone: no picture cell and no value may appear around it.
    EXPECT_EQ(active,
        "<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\"><tr>"
        "<td style=\"height:25px;padding-left:3px;padding-right:3px;\"><span style=\"font-size:12;padding-left:3px;"
        "padding-right:3px;color:#000000;font-weight:bold;background-color:#00FF00;border:0px;\">Active</span></td>"
        "</tr></table>");

    ASSERT_TRUE(sprite->ChildById(TSpritePlanningProp::Manual)->SetValueText("1"));
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, 2));
    // With this setting at 2 the sprite writes the label and the value joined by an equals sign,
    // where the first drawing wrote the label alone.
    ASSERT_TRUE(sprite->ChildById(TSpritePlanningProp::Value)->SetValueText("2"));
    Advance(1000);
    const std::string forced = Written([&](THTMLPage& h) { ress->WriteSpriteOrValue(h); });
    EXPECT_NE(forced.find("LIB.gif-1532200\"  title=\"Forced&nbsp;in&nbsp;Manual&nbsp;Mode\""), std::string::npos)
        << forced;
    // Held by hand on period 2: its colour, and "label = value" of what the period shows.
    EXPECT_NE(forced.find("background-color:#FF0000;border:0px;\">" + Written([&](THTMLPage& h) {
        // The expected words go through the same page writer as the sprite, so blanks and special
        // characters are encoded alike on both sides.
        h.Text(ress->Schedule()->StateCaption() + " = " + ress->Schedule()->StateValue());
    }) + "</span>"),
        std::string::npos)
        << forced;
}

TEST_F(SpritePlanning, TheActionScheduleShowsItsTextOnItsBackground)
{
    // Created straight under the root with no schedule behind it: the label and the value reach
    // the drawing as arguments.
    auto* own = TNod::Create(TNodSpritePlanningAction::StaticClass(), "Sprite", *root);
    auto* sprite = own != nullptr ? own->As<TNodSpritePlanningAction>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->ChildById(TSpritePlanningProp::Value)->SetValueText("2"));
    const std::string out = Written([&](THTMLPage& h) { sprite->PlanningActionSpriteDraw(h, "Start", "1"); });
    EXPECT_NE(out.find("background-color:#999999;border:0px;\">Start&nbsp;=&nbsp;1</span>"), std::string::npos) << out;
    auto* ress = Make<TNodRessPlanningAction>();
    ASSERT_NE(ress, nullptr);
    ASSERT_NE(ress->Sprite(), nullptr);
    // The sprite that comes with the resource must be of the action class, since a cast to another
    // class would give null here.
    EXPECT_NE(ress->Sprite()->As<TNodSpritePlanningAction>(), nullptr);
}

} // namespace
