// The object forms of a unit's GSM modem, I/O card, diffusions and traces through the Qt backend on Qt's
// offscreen platform: one image a family for a person to look at (build/screenshots/), the SMS preview
// window, and a transfer table's point typed into its grid's cell editor through Qt's own key events.

#include "UnitFormsQtFixture.h"
#include "kernel/K2Buffer.h"
#include "windows/WFormDiffKinds.h"
#include "windows/WFormTable.h"

namespace {

// Fills nodes of several kinds, opens the form of each and checks the texts its widgets show, then
// follows one typed value from a grid cell back to the stored bytes. The fixture is set to
// language 0 and to a unit without the version2 trait, which is why the expected captions are
// French. Nodes are complete before Open, and Tick runs between an input and the checks on it.
// Windows opened from a form are closed before that form is freed, and an edit is read from its
// node only after the validate button.
class UnitObjectFormsQtTest : public TUnitFormsQtTest {
protected:
    UnitObjectFormsQtTest()
        : TUnitFormsQtTest(0, false)
    { }
};

TEST_F(UnitObjectFormsQtTest, EachNewFormFamilyIsDrawnWithItsRowsAndBoxes)
{
    TNod& gsm = unit.Folder(unit.Folder(*unit.root, "Net"), "GSM");
    Add<TNodVarString>(gsm, "CPin", "4711");
    Add<TNodVarBoolean>(gsm, "AskOff");
    Add<TNodVarBoolean>(gsm, "AskLevel");
    Add<TNodVarLong>(gsm, "Level", "21");
    Add<TNodVarLong>(gsm, "MaxDelay", "30");
    Add<TNodVarString>(gsm, "SMSServer", "+33609001390");
    unit.Add<TNodLinkR>(unit.Folder(gsm, "AskSMS"), "Link");
    Add<TNodVarShort>(gsm, "RxSMSCount", "12");
    Add<TNodVarShort>(gsm, "TxSMSCount", "7");
    Add<TNodVarString>(gsm, "GPRSAPN", "internet");
    Add<TNodVarString>(gsm, "Psw", "apnpass");
    Add<TNodVarBoolean>(gsm, "Call");
    Add<TNodVarBoolean>(gsm, "Answer", "1");
    Add<TNodVarSmall>(gsm, "Info", "9");
    Add<TNodVarString>(gsm, "LastInfo", "091327" + std::string(14, '0'));

    TNod& card = unit.Folder(unit.At(":IO"), "Card2");
    for (int i = 1; i <= 3; ++i) {
        // Only the second input gets values. For the first and third the empty text makes Add
        // leave the node as created, so the card shows inputs in both states.
        TNod& di = Add<TNodVarBoolean>(card, "DI" + std::to_string(i), i == 2 ? "1" : "");
        Add<TNodVarBoolean>(di, "Speed", i == 2 ? "1" : "");
        Add<TNodVarLong>(di, "Delay", "1");
    }
    // Add returns the new output node, so the link is placed under DO1 and not beside it on the
    // card.
    unit.Add<TNodLinkR>(Add<TNodVarBoolean>(card, "DO1"), "Link");
    TNod& ai = Add<TNodVarSingle>(card, "AI1", "4,125");
    Add<TNodVarBoolean>(ai, "Enabled", "1");
    Add<TNodVarLong>(ai, "Mode", "2");
    Add<TNodVarSingle>(ai, "Offset", "0,5");
    Add<TNodVarLong>(ai, "TimeAcq", "60");
    Add<TNodVarLong>(ai, "PowerDelay", "2");

    TNod& qip = unit.At(":Diff.Qip");
    Add<TNodVarSmall>(qip, "TypeCnx", "0");
    Add<TNodVarString>(qip, "CallNumber", "0611223344");
    Add<TNodVarString>(qip, "Alias", "Station");
    Add<TNodVarBoolean>(qip, "Header", "1");
    // The form's own captions explain the marks: ^1 and ^2 stand for the resources named by In1
    // and In2, and ^R is a carriage return.
    Add<TNodVarString>(qip, "Msg", "Porte ^1^RCompteur ^2");
    Add<TNodVarString>(qip, "In1", ":Ress.Door");
    Add<TNodVarString>(qip, "AliasIn1", "P1");
    Add<TNodVarString>(qip, "In2", ":Ress.Meter");
    Add<TNodVarSmall>(qip, "CallRemain", "2");
    Add<TNodVarString>(unit.At(":Ress.Door"), "State", "ouverte");
    Add<TNodVarString>(unit.At(":System"), "Identity", "Pompage Nord");

    TNod& trace = unit.Add<TNodDVTrace_Digital>(unit.Folder(*unit.root, "Trace"), "Pump");
    EXPECT_TRUE(trace.SetBool(true));
    Add<TNodVarBoolean>(trace, "Enabled", "1");
    Add<TNodVarString>(trace, "Lib", "Pump running");
    unit.Add<TNodLinkR>(unit.Folder(trace, "In"), "Link");
    Add<TNodVarLong>(trace, "Step", "2048");
    Add<TNodVarLong>(trace, "Top", "5");
    Add<TNodVarString>(unit.Folder(trace, "Info"), "Old", "1204");
    // Looks up the Info folder made by the statement before, so that Last sits beside Old. If the
    // path were not found, Last would go directly under the trace.
    Add<TNodVarString>(
        trace.FindPath(":Trace.Pump.Info") != nullptr ? *trace.FindPath(":Trace.Pump.Info") : trace, "Last", "5300");
    Add<TNodVarString>(trace, "Dir");
    TNod& dir1 = unit.Folder(trace, "Dir1");
    Add<TNodVarString>(dir1, "Dir");
    Add<TNodVarBoolean>(dir1, "All");
    Add<TNodVarString>(dir1, "Last", "5290");

    struct TCase {
        TNod* node;
        int width;
        int height;
        std::vector<std::string> texts;
        const char* shot;
    };
    // The literal for the most recent step is cut after its accented letter because a hex escape
    // takes in every hex digit that follows: the c and e of the next letters would join \xA9.
    const TCase cases[] = {
        { &gsm, 800, 640,
            { "Code Pin", "Nombre de SMS re\xC3\xA7u", "Remise \xC3\xA0 0 du compteur", "Modem en r\xC3\xA9ponse" },
            "unit_form_modem.png" },
        { &card, 820, 420, { "DI2", "Mode rapide", "Integration", "4,125" }, "unit_form_io_card.png" },
        { &qip, 820, 720, { "Ressource ^1", "Alias R1", "^R=Retour chariot", "Simulation SMS" },
            "unit_form_qip_diffusion.png" },
        { &trace, 800, 720,
            { "Trace en fonctionnement",
                "Pas le plus r\xC3\xA9"
                "cent",
                "5290", "1204" },
            "unit_form_trace.png" },
    };
    for (const TCase& c : cases) {
        TWParamFormStd& form = Open(*c.node, c.width, c.height);
        ASSERT_NE(form.KindForm(), nullptr) << c.shot;
        ASSERT_TRUE(QtWidgetVisible(*qt, form)) << c.shot;
        const std::vector<std::string> texts = QtWidgetTexts(*qt, form);
        for (const std::string& text : c.texts) EXPECT_TRUE(Shows(texts, text)) << c.shot << ": " << text;
        // Both texts are looked for on every form, though only the modem's node holds them.
        for (const char* secret : { "4711", "apnpass" })
            EXPECT_FALSE(Shows(texts, secret)) << c.shot << ": a PIN or password shows masked";
        ASSERT_TRUE(QtGrabControl(*qt, *form.Parent(), ShotPath(c.shot)));
        // Only this form has the preview to try. It is opened and closed here, while its form
        // still exists, because the common steps below hide the window and free the form.
        if (c.node == &qip) {
            auto* diffusion = dynamic_cast<TWFormDiff_QipSMS*>(form.KindForm());
            ASSERT_NE(diffusion, nullptr);
            ASSERT_TRUE(QtClickControl(*qt, *diffusion->PreviewButton(), 5, 5));
            Tick(2);
            // Preview() is asked again at each use and not kept: it is set once the click has had
            // its ticks, and null again after the window is closed.
            ASSERT_NE(diffusion->Preview(), nullptr);
            ASSERT_TRUE(QtWidgetVisible(*qt, *diffusion->Preview()));
            EXPECT_TRUE(Shows(QtWidgetTexts(*qt, *diffusion->Preview()), "Fermer"));
            ASSERT_TRUE(QtGrabControl(*qt, *diffusion->Preview(), ShotPath("unit_form_sms_preview.png")));
            ASSERT_TRUE(QtClickControl(*qt, diffusion->Preview()->BpOk, 5, 5));
            Tick(3);
            EXPECT_EQ(diffusion->Preview(), nullptr);
        }
        // Hidden through the form's parent, so this has to come before FreeForm ends the use of
        // the form.
        form.Parent()->Hide();
        TWForm::FreeForm(form);
        Tick();
    }
}

TEST_F(UnitObjectFormsQtTest, ATablePointIsTypedIntoTheGridsCellEditor)
{
    TNod& table = unit.At(":Fnct.Table1");
    Add<TNodVarSmall>(table, "DecCount", "2");
    Add<TNodVarSmall>(table, "InCount", "3");
    std::vector<TNod*> blocks;
    // Five blocks are created but only the first is filled; its three points match InCount.
    for (int k = 1; k <= 5; ++k) blocks.push_back(&unit.Add<TNodVarBLOB>(table, "Tb" + std::to_string(k)));
    TBuffer block;
    const std::vector<TTablePoint> points { { 1.0f, 10.0f }, { 2.0f, 20.0f }, { 3.0f, 30.0f } };
    // WriteTableBlock gives the bytes in the stored layout, the same one ReadTableBlock takes
    // apart at the end of the test.
    for (const std::uint8_t byte : WriteTableBlock(points)) block.AddByte(byte);
    ASSERT_TRUE(blocks[0]->SetBLOB(&block));
    TWParamFormStd& container = Open(table, 760, 760);
    auto* form = dynamic_cast<TWFormFnct_Table*>(container.KindForm());
    ASSERT_NE(form, nullptr);
    TStringGrid& grid = *form->Grid();
    // Row 0 holds no point, so row 2 is the second point, points[1], and column 2 is its fx, here
    // 20. The click lands 5 px inside the cell's corner.
    const TRect cell = grid.CellRect(2, 2);
    ASSERT_TRUE(QtClickControl(*qt, grid, cell.left + 5, cell.top + 5));
    Tick();
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 2);
    ASSERT_TRUE(QtTypeText(*qt, grid, "5"));
    Tick();
    // With DecCount 2 the cell read 20,00. The key adds to that text instead of replacing it,
    // giving 20,005, a third decimal beyond those displayed.
    EXPECT_EQ(grid.Cell(2, 2), "20,005") << "typed behind the cell's text";
    EXPECT_TRUE(form->EditMode());
    ASSERT_TRUE(QtGrabControl(*qt, *container.Parent(), ShotPath("unit_form_table_editing.png")));
    form->ToolBar()->SpBValider.UserClick();
    Tick(2);
    // Read back from the node, not the grid, so it proves that validating stored the edit. The
    // tolerance leaves room for float rounding but is far below the 0.005 typed, so an unchanged
    // 20 or a value rounded to two decimals would fail.
    EXPECT_NEAR(ReadTableBlock(blocks[0]->GetBLOB()->Bytes())[1].fx, 20.005f, 1e-4);
}

} // namespace
