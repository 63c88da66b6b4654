/*
 * Writes single table rows into the buffer and compares their HTML, both for display and in edit
 * mode, where values become input fields. The page node P has three text children, C1 to C3, with
 * IDs 1 to 3 and texts v1 to v3; the child row methods find them by ID. Tests that look at several
 * rows clear the buffer in between so that earlier output cannot match.
 */
#include "HTMLFixtures.h"

#include <gtest/gtest.h>

namespace {

// A page node with value children declared by ID, as node classes declare their properties.
class THTMLRowsTest : public THTMLPageTest {
protected:
    // The base set-up comes first because the children are added to its page node.
    void SetUp() override
    {
        THTMLPageTest::SetUp();
        for (int id = 1; id <= 3; ++id) {
            TTextNod* child = Add<TTextNod>(*page, "C" + std::to_string(id));
            child->SetID(id);
            child->text = "v" + std::to_string(id);
            children[id] = child;
        }
    }
    // Four slots let an ID serve directly as the index; slot 0 stays null.
    TTextNod* children[4] = {};
};

TEST_F(THTMLRowsTest, LabelAlignment)
{
    html->FieldRowBegin("L");
    html->FieldRowEnd();
    EXPECT_EQ(Body(),
        "<tr><td align=left><Font style=\"font-size:12;font-weight:Bold;\"><nobr>L</nobr></font></td>"
        "<td style=\"left:0px;\"></td></tr>");
    html->Clear();
    html->SetRightLabels(true);
    html->WriteTextRow("L", "t");
    // The compared text is exactly 20 characters long, which pins it to the start of the output.
    EXPECT_EQ(Body().substr(0, 20), "<tr><td align=Right>");
}

TEST_F(THTMLRowsTest, ValueRowOutsideEditModeShowsItalicValueAndUnit)
{
    html->WriteNodValueRow("L", 5, "kW", children[1], true, false);
    EXPECT_NE(Body().find("<td style=\"left:0px;\"><i>v1</i><i>&nbsp;kW</i></td></tr>"), std::string::npos);
    html->Clear();
    html->SetEditMode(true);
    html->WriteNodValueRow("L", 5, "", children[1], true, false);
    // The field is named by the node's path, ":P.C1", and the 5 becomes the width of the input.
    EXPECT_NE(Body().find("<input type=\"text\" name=\":P.C1\" value=\"v1\" size=\"5\">"), std::string::npos);
}

TEST_F(THTMLRowsTest, ChildRowsForMissingChildrenWriteNothing)
{
    // No child has ID 9, so each call must leave the output untouched.
    html->WriteChildFieldRow("L", 9);
    html->WriteChildValueRow("L", 9, 5);
    html->WriteChildSecondsRowIntl(0, 9);
    // Child 1 exists, but one missing child is enough to drop the whole row.
    html->WriteLinearCoefRow(1, 9, 0, false, 3);
    html->WriteChildColorRow(9, 0, 0, true, true);
    EXPECT_EQ(Body(), "");
    // The same method with an ID that exists does write, so the silence above comes from the
    // missing child.
    html->WriteChildFieldRow("L", 2);
    EXPECT_NE(Body().find("v2"), std::string::npos);
}

TEST_F(THTMLRowsTest, MultiFieldRowOutsideEditModeHasNoInnerTable)
{
    // A multi-field row is begun, filled by one call for each field, and closed by the call whose
    // last argument is true.
    html->MultiFieldRowBeginIntl(0);
    html->MultiFieldRowAddChild(0, 1, false);
    html->MultiFieldRowAddChild(0, 2, true);
    EXPECT_EQ(html->OpenTables(), 0);
    EXPECT_EQ(Body().find("<table"), std::string::npos);
    EXPECT_NE(Body().find("v1</nobr></font>&nbsp;&nbsp;&nbsp;&nbsp;<Font"), std::string::npos);
    html->Clear();
    html->SetEditMode(true);
    html->MultiFieldRowBeginIntl(0);
    html->MultiFieldRowAddChild(0, 1, true);
    // In edit mode the fields sit in an inner table, and the closing call must end that too.
    EXPECT_EQ(html->OpenTables(), 0);
    EXPECT_NE(Body().find("<td style=\"left:0px;\"><table cellpadding=1 style=\"border-collapse:collapse\"><tr><td>"
                          "</td><td>"),
        std::string::npos);
}

TEST_F(THTMLRowsTest, MultiFieldSecondsCellsInEditMode)
{
    html->SetEditMode(true);
    html->MultiFieldRowBeginIntl(0);
    html->MultiFieldRowAddSeconds(0, 1, false);
    html->MultiFieldRowAddSeconds(0, 9, true); // no such child: no cell, but the row is closed
    const std::string body = Body();
    EXPECT_NE(body.find("<tr><td></td><td><table cellspacing=0 cellpadding=0><tr><td>\r<input type=\"text\" id=\""),
        std::string::npos)
        << body;
    EXPECT_NE(body.find("name=\":P.C1\" value=\"v1\" size=\"8\">"), std::string::npos);
    // The gap after the first field is written before the second child is looked for, so it stays
    // although no field follows.
    EXPECT_NE(body.find("</td><td>&nbsp;&nbsp;&nbsp;&nbsp;</td></tr></table></td></tr>"), std::string::npos);
    EXPECT_EQ(html->OpenTables(), 0);
}

TEST_F(THTMLRowsTest, ColourRowPicksTheTextColour)
{
    // A dark background gets white text. The light one further down gets no text colour at all, so
    // the page's own applies.
    children[1]->text = "#000080";
    html->WriteChildColorRow(1, 0, 1, false, false);
    EXPECT_NE(Body().find("value=\"#000080\" size=\"7\" style=\"background-color:#000080;\" style=\"color:#FFFFFF;\">"),
        std::string::npos);
    EXPECT_NE(Body().find("onclick=\"WColorPicker(this,WID_1_,'Choose your color','/WEB/LIB.gif-41372','middle');\""),
        std::string::npos);
    html->Clear();
    children[1]->text = "#FFFF80";
    html->WriteChildColorRow(1, 0, 1, false, false);
    EXPECT_NE(Body().find("style=\"background-color:#FFFF80;\">"), std::string::npos);
    EXPECT_EQ(Body().find("color:#FFFFFF"), std::string::npos);
}

TEST_F(THTMLRowsTest, LinearCoefficientsRow)
{
    html->SetEditMode(true);
    html->WriteLinearCoefRow(1, 2, 2, true, 3);
    const std::string body = Body();
    EXPECT_NE(
        body.find("<input type=\"text\" id=\"WID_1\" name=\":P.C1\" value=\"v1\" size=\"10\">"), std::string::npos);
    // The third child travels in a hidden field, and the button's script call below refers to it
    // by its id, WID_3.
    EXPECT_NE(body.find("><input type=hidden id=WID_3 name=\":P.C3\" value=\"v3\">"), std::string::npos);
    EXPECT_NE(body.find("onclick=\"WFnctAff(this,'WID_3','WID_1','WID_2','/WEB/LIB.gif-40331','/WEB/LIB.gif-26610',1,"
                        "'Calculation of F(x)','bottom');\">"),
        std::string::npos);
    // Writing the row also marks the script library for its button as needed by the page.
    EXPECT_TRUE(html->ScriptLibs() & THTMLLib::LinearCoef);
}

TEST_F(THTMLRowsTest, SectionSeparatorAndButtonRows)
{
    html->WriteSeparatorRow();
    html->WriteSectionRow("S");
    EXPECT_EQ(Body(),
        "<tr><td colspan=100><hr></td></tr><tr><td><hr></td><td><nobr><Font style=\"font-size:12;"
        "font-weight:Bold;font-style:italic;color:#606060\">S</Font></nobr></td></tr>");
    html->Clear();
    html->WriteButtonPairRow("L", "A", 80, 2, 1, "B");
    EXPECT_NE(Body().find("Ip.name='BP_1'"), std::string::npos);
    // The call passes 2 before 1, yet BP_1 has to come first in the row.
    EXPECT_LT(Body().find("Ip.name='BP_1'"), Body().find("Ip.name='BP_2'"));
}

TEST_F(THTMLRowsTest, IFrameWithHelp)
{
    // The frame's id and name come from the node's name and its address from the node's path. The
    // zeros passed give a frame of 600 by 30 pixels, and the help text becomes the alt text of a
    // picture in a second cell.
    html->WriteNodIFrame(children[1], 0, "help", 0);
    EXPECT_EQ(Body(),
        "<table cellpadding=1 style=\"border-collapse:collapse\"><tr><td>\r<IFRAME marginwidth=\"0\" "
        "marginheight=\"0\" id=\"C1\" name=\"C1\" src=\"/P/C1\" allowtransparency=\"true\" "
        "scrolling=\"no\" frameborder=\"0\" style=\"width:600px;height:30px;\">\r</IFRAME></td><td>"
        "<img align=\"middle\" src=\"/WEB/LIB.gif-35338\" Border=\"0\"  alt=\"help\"></td></tr></table>");
}

} // namespace
