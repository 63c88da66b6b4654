// The object forms of a unit through the Qt backend on Qt's offscreen platform: one image a family (a
// measure with its state box, a notification blocked by its calls per hour, a function, a planning with
// its grid, the two-point scaling window) for a person to look at (build/screenshots/), and the planning's
// grid painted with the mouse through Qt's own events.

#include "UnitFormsQtFixture.h"
#include "windows/WFormPlan.h"

namespace {

// Builds a unit's nodes in memory, opens their forms with Open and compares what the Qt widgets
// show, and what a node holds after an edit, with the values put in. Nodes are filled before Open,
// and a Tick follows input so that the forms' refresh step and the event loop run before results
// are read. The first test goes through a table of forms and then opens a second window from one
// of them. The second follows one edit from the mouse to the form's programme and, once validated,
// to the node's text.
class UnitFormsQtTest : public TUnitFormsQtTest {
protected:
    UnitFormsQtTest()
        : TUnitFormsQtTest(1, true)
    { }
};

TEST_F(UnitFormsQtTest, EachFormFamilyIsDrawnWithItsRowsAndBoxes)
{
    TNod& ress = unit.At(":Ress");
    TNod& measure = unit.Add<TNodDV771Ress_Mesure>(ress, "Level");
    Add<TNodVarString>(measure, "Lib", "Tank level");
    unit.Folder(measure, "In");
    Add<TNodVarString>(measure, "CoefA", "0,5");
    Add<TNodVarString>(measure, "CoefB", "-4");
    Add<TNodVarSmall>(measure, "DecCount", "2");
    Add<TNodVarString>(measure, "Unit", "m");
    Add<TNodVarSingle>(measure, "ThrMax", "4,75");
    Add<TNodVarSingle>(measure, "ThrMin", "0,5");
    Add<TNodVarSingle>(measure, "Hyst", "0,1");
    Add<TNodVarLong>(measure, "Delay", "30");
    Add<TNodVarString>(measure, "State", "Normal");
    Add<TNodVarSmall>(measure, "Code", "0");
    Add<TNodVarShort>(measure, "VDelay", "12");
    Add<TNodVarLong>(measure, "LCrisis", "2");

    TNod& brant = unit.At(":Diff.Brant1");
    Add<TNodVarSmall>(brant, "TypeCnx", "1");
    Add<TNodVarString>(brant, "DestIP", "10.0.0.5");
    Add<TNodVarLong>(brant, "DestPort", "4000");
    Add<TNodVarLong>(brant, "Repeat", "3");
    Add<TNodVarSmall>(brant, "CallCount", "57");
    Add<TNodVarSmall>(brant, "CallLast", "9");
    // Without a value Add skips SetValueText, so the node keeps the state it was created with.
    Add<TNodVarBoolean>(brant, "RemError");
    Add<TNodVarSmall>(brant, "CallRemain", "10");

    TNod& gate = unit.Add<TNodDV848Fnct_Porte>(unit.At(":Fnct"), "Gate");
    Add<TNodVarString>(gate, "Lib", "Pump interlock");
    EXPECT_TRUE(gate.SetBool(true));

    TNod& plan = unit.Add<TNodDV770Ress_Plan>(ress, "Plan");
    Add<TNodVarString>(plan, "Lib", "Opening hours");
    Add<TNodVarBoolean>(plan, "Mode");
    Add<TNodVarSmall>(plan, "PCrisis", "0");
    Add<TNodVarSmall>(plan, "Day", "31");
    // 48 hex digits cover the 96 quarters of a day, two bits a quarter, the earlier quarter in the
    // high bits. Digit 16 is quarter 32, or 08:00, so AA gives value 2 until 09:00, FF value 3
    // until 10:00, 55 value 1 until 11:00 and FF value 3 until noon.
    Add<TNodVarString>(plan, "Quart", std::string(16, '0') + "AAFF55FF" + std::string(24, '0'));
    for (const char* name : { "Inactif", "Period1", "Period2", "Period3" }) Add<TNodVarString>(plan, name, name);

    TNod& system = unit.At(":System");
    Add<TNodVarString>(system, "Identity", "Pumping station");
    Add<TNodVarString>(system, "Psw", "s3cret");
    TNod& clock = Add<TNodVarString>(system, "Clock", "17/12/2026 11:00:00");
    Add<TNodVarLong>(clock, "UTC");
    Add<TNodVarShort>(clock, "GMT", "1");
    Add<TNodVarBoolean>(clock, "WinSum");
    Add<TNodVarBoolean>(system, "Summer", "True");
    Add<TNodVarString>(system, "Vers", "2.01.03 xx/03/2009");
    Add<TNodVarString>(system, "PhoneNum", "0611223344");

    struct TCase {
        TNod* node;
        int width;
        int height;
        std::vector<std::string> texts;
        const char* shot;
    };
    // Shows compares whole strings, so each entry must be the complete text of a widget, in UTF-8.
    // Some captions are expected in French even with language 1.
    const TCase cases[] = {
        { &measure, 820, 560, { "Coefficient A (y=Ax+B)", "4,75", "Status :", "Normal", "Tp. d'int\xC3\xA9gration :" },
            "unit_form_measure.png" },
        { &brant, 720, 480,
            { "Adresse IP du destinataire", "No, Bloqu\xC3\xA9 par la limite de 10 appels par heure !",
                "Remise \xC3\xA0 0 du compteur" },
            "unit_form_notification.png" },
        { &gate, 720, 260, { "Pump interlock", "Exit :", "True" }, "unit_form_function.png" },
        { &system, 720, 480, { "Pumping station", "2.01.03 xx/03/2009", "DI: 0", "AI: 1", "Et\xC3\xA9" },
            "unit_form_system.png" },
        { &plan, 760, 640, { "Monday", "Friday", "Libell\xC3\xA9 P\xC3\xA9riode 3" }, "unit_form_planning.png" },
    };
    for (const TCase& c : cases) {
        TWParamFormStd& form = Open(*c.node, c.width, c.height);
        ASSERT_NE(form.KindForm(), nullptr) << c.shot;
        ASSERT_TRUE(QtWidgetVisible(*qt, form)) << c.shot;
        const std::vector<std::string> texts = QtWidgetTexts(*qt, form);
        for (const std::string& text : c.texts) EXPECT_TRUE(Shows(texts, text)) << c.shot << ": " << text;
        // Checked on every form, though only the system node holds this text.
        EXPECT_FALSE(Shows(texts, "s3cret")) << c.shot << ": a password shows masked";
        ASSERT_TRUE(QtGrabControl(*qt, *form.Parent(), ShotPath(c.shot)));
        // The window is reached through the form, so it is hidden before FreeForm; the reference
        // is not used after that. The Tick lets the loop run before the next window opens.
        form.Parent()->Hide();
        TWForm::FreeForm(form);
        Tick();
    }

    // The scaling window of the measure, open beside its form.
    TWParamFormStd& form = Open(measure, 820, 560);
    // The cast gives null when the node got another kind of form, and the assertion then stops the
    // test before the pointer is used.
    auto* measureForm = dynamic_cast<TWFormRess_Mes*>(form.KindForm());
    ASSERT_NE(measureForm, nullptr);
    ASSERT_TRUE(QtClickControl(*qt, *measureForm->ScaleButton(), 5, 5));
    Tick(2);
    // Read only after the click and its ticks, since the click is what opens the window.
    TFormInterpreter* window = measureForm->Interpreter();
    ASSERT_NE(window, nullptr);
    window->EdY1.UserType("0");
    window->EdY2.UserType("100");
    window->EdXMax.UserType("20");
    Tick(2);
    ASSERT_TRUE(QtWidgetVisible(*qt, *window));
    const std::vector<std::string> texts = QtWidgetTexts(*qt, *window);
    EXPECT_TRUE(Shows(texts, "Aide au Calcul"));
    // The coefficient of the line typed in: from 0 at x 0 to 100 at x 20 the slope is 100 / 20 =
    // 5.
    EXPECT_TRUE(Shows(texts, "5"));
    ASSERT_TRUE(QtGrabControl(*qt, *window, ShotPath("unit_form_scaling_window.png")));
}

TEST_F(UnitFormsQtTest, ThePlanningGridIsPaintedWithTheMouseThroughQtsEvents)
{
    TNod& plan = unit.Add<TNodDV770Ress_Plan>(unit.At(":Ress"), "Plan");
    Add<TNodVarBoolean>(plan, "Mode");
    Add<TNodVarSmall>(plan, "Day", "0");
    // Every quarter starts at value 0, so any other digit found later comes from the mouse.
    TNod& quart = Add<TNodVarString>(plan, "Quart", std::string(48, '0'));
    TWParamFormStd& form = Open(plan, 760, 600);
    auto* planning = dynamic_cast<TWFormRess_Plan*>(form.KindForm());
    ASSERT_NE(planning, nullptr);
    TPaintBox& grid = *planning->Grid();
    ASSERT_TRUE(QtWidgetVisible(*qt, grid));
    // Legend entries are 168 px wide from x 20, so x 534 lies 10 px inside the fourth one. The
    // cells above start at the same x and are 7 px a quarter: 06:00 is quarter 24, at 20 + 24 * 7
    // = 188.
    ASSERT_TRUE(QtClickControl(*qt, grid, 20 + 3 * 168 + 10, 50)); // value 3 in the legend
    Tick();
    EXPECT_EQ(planning->Selected(), 3);
    // Pressed on 06:00, moved with the button held to 06:15 and let go: both quarters take the value.
    ASSERT_TRUE(QtMouseDrag(*qt, grid, { 20 + 24 * 7 + 2, 10 }, { 20 + 25 * 7 + 3, 12 }));
    Tick();
    ASSERT_TRUE(QtMouseDrag(*qt, grid, { 20 + 27 * 7 + 2, 10 }, { 20 + 27 * 7 + 2, 30 })); // let go off the cells
    Tick();
    // Quarters 24 and 25 share digit 12: 3 and 3 make F. Quarter 27 is the low half of digit 13,
    // whose high half, quarter 26, was not touched: 0 and 3 make 3. The release below the cells
    // kept the value painted at the press.
    EXPECT_EQ(planning->Programme(), std::string(12, '0') + "F3" + std::string(34, '0'));
    ASSERT_TRUE(QtGrabControl(*qt, *form.Parent(), ShotPath("unit_form_planning_painted.png")));
    planning->ToolBar()->SpBValider.UserClick();
    Tick(2);
    // The form's programme was checked before validating; this is the node's own text, read once
    // the button's work has had its ticks.
    EXPECT_EQ(quart.GetValueText(), std::string(12, '0') + "F3" + std::string(34, '0'));
}

} // namespace
