// The HTML cell of typed inputs and outputs.

#include "html/HTMLIO.h"

#include "html/HTMLFixtures.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using IOCell = THTMLPageTest;

// The value is set to markup on purpose: the cell has to show it as character references, and the
// negative check would catch a raw copy beside the escaped one.
TEST_F(IOCell, AnOutputShowsItsCaptionFamilyIconAndValueAndTheKillCellIsAPost)
{
    TNodPropIO* out = NodDeclareIOByName(*page, 2, TNodPropIOOutString::StaticClass(), "Msg", true, 1, 0);
    ASSERT_NE(out, nullptr);
    (void)out->SetValueText("<b>hot</b>");
    IOSetLabel(*out, true, "Alarm text");
    IOWriteHTMLCell(*html, *out, true);
    const std::string cell = Body();
    EXPECT_THAT(cell, HasSubstr(">Alarm&nbsp;text&nbsp;<img"));
    EXPECT_THAT(cell, HasSubstr("&lt;b&gt;hot&lt;/b&gt;"));
    EXPECT_THAT(cell, Not(HasSubstr("<b>hot")));
    // The kill address carries the node's path with its slashes percent-encoded, so /P/Msg arrives
    // as %2FP%2FMsg.
    EXPECT_THAT(cell, HasSubstr("KILL=%2FP%2FMsg"));
    EXPECT_THAT(cell, HasSubstr("F.method='post'"));
    EXPECT_THAT(cell, HasSubstr("LIB.gif-27062"));
}

TEST_F(IOCell, AnInputShowsItsValueEditorAndNoKillCellUnlessAsked)
{
    TNodPropIO* in = NodDeclareIOByName(*page, 1, TNodPropIOInAnalog::StaticClass(), "Set", true, 1, 0);
    ASSERT_NE(in, nullptr);
    (void)in->SetValueText("2,5");
    // Edit mode is set before the cell is written because the buffer reads it while writing. The
    // last argument, false here, leaves the kill cell out.
    html->SetEditMode(true);
    IOWriteHTMLCell(*html, *in, false);
    const std::string cell = Body();
    EXPECT_THAT(cell, HasSubstr("2,5"));
    EXPECT_THAT(cell, Not(HasSubstr("KILL")));
    EXPECT_THAT(cell, HasSubstr("<table"));
}

} // namespace
