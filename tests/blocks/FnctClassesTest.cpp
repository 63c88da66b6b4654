/*
 * Checks a table of block classes against the registry that the fixture fills through
 * RegisterFnctClasses. Each row starts from a numeric class code: the test looks the class up by
 * it, compares the caption and drawing data, then makes a started block of the class in the FNCT
 * folder and reads the code back from it. So the path from code to class and the path from block
 * to code are held together. The rows share nothing but the folder, which is emptied of the row's
 * block before the next one.
 */
#include "blocks/FnctFixtures.h"

#include <vector>

namespace {

// Expected data of one class; the code is the lookup key and also names the row in failure
// messages.
struct TClassCase {
    std::int32_t code;
    const char* caption; // in English
    // Number of the group's text, compared with groupText; the row of code 63 expects 0, no group
    // constant.
    std::int32_t group;
    std::int32_t icon;
    // Separate from the icon: they differ in the rows below except for code 63, where both are
    // 1620214.
    std::int32_t picture;
};

class FnctClasses : public TFnctTest { };

TEST_F(FnctClasses, EveryBlockCodeNamesABlockClassWithItsCaptionGroupAndPictures)
{
    // Captions are compared letter for letter. Pictures need not be unique: codes 578, 580 and 652
    // share one pair, and 644, 645 and 653 another, so a class cannot be told by its picture.
    const std::vector<TClassCase> cases {
        { 63, "Functions", 0, 1620214, 1620214 },
        { 321, "NIL", TFnctText::GroupOthers, 1620315, 1620413 },
        { 595, "Addition", TFnctText::GroupArithmetic, 1709079, 1709165 },
        { 596, "Subtraction", TFnctText::GroupArithmetic, 1709300, 1709377 },
        { 597, "Multiplication", TFnctText::GroupArithmetic, 1709492, 1709579 },
        { 598, "Division", TFnctText::GroupArithmetic, 1709716, 1709798 },
        { 582, "Minimum", TFnctText::GroupAnalogic, 1707361, 1707487 },
        { 583, "Maximum", TFnctText::GroupAnalogic, 1707721, 1707849 },
        { 584, "Average", TFnctText::GroupAnalogic, 1708087, 1708217 },
        { 332, "Delta", TFnctText::GroupAnalogic, 1708456, 1708568 },
        { 333, "Minimum,Maximum,Average", TFnctText::GroupAnalogic, 1708771, 1708883 },
        { 588, "AND", TFnctText::GroupLogic, 1718008, 1718100 },
        { 589, "OR", TFnctText::GroupLogic, 1718263, 1718356 },
        { 592, "NAND", TFnctText::GroupLogic, 1718533, 1718626 },
        { 593, "NOR", TFnctText::GroupLogic, 1718801, 1718894 },
        { 594, "XOR", TFnctText::GroupLogic, 1719076, 1719174 },
        { 591, "D Flip-Flop", TFnctText::GroupLogic, 1719358, 1719451 },
        { 590, "RS Flip-Flop", TFnctText::GroupLogic, 1719578, 1719676 },
        { 605, "NOT", TFnctText::GroupLogic, 1719811, 1719911 },
        { 599, "Higher", TFnctText::GroupComparison, 1710196, 1710279 },
        { 600, "Equal", TFnctText::GroupComparison, 1710412, 1710490 },
        { 601, "Different", TFnctText::GroupComparison, 1710609, 1710694 },
        { 602, "Lower", TFnctText::GroupComparison, 1710830, 1710913 },
        { 603, "Lower or Equal", TFnctText::GroupComparison, 1711048, 1711135 },
        { 604, "Higher or Equal", TFnctText::GroupComparison, 1711282, 1711369 },
        { 630, "PID", TFnctText::GroupRegulation, 1720363, 1720464 },
        { 669, "Chrono-proportionnal", TFnctText::GroupRegulation, 1720667, 1720781 },
        { 324, "F(x)", TFnctText::GroupArithmetic, 1714109, 1714200 },
        { 579, "Limit", TFnctText::GroupAnalogic, 1717443, 1717543 },
        { 578, "Digital Multiplexer", TFnctText::GroupLogic, 1720083, 1720186 },
        { 580, "Analogue Multiplexer", TFnctText::GroupAnalogic, 1720083, 1720186 },
        { 652, "String Multiplexer", TFnctText::GroupString, 1720083, 1720186 },
        { 644, "Logical demultiplexer", TFnctText::GroupLogic, 1713519, 1713621 },
        { 645, "Analogue demultiplexer", TFnctText::GroupAnalogic, 1713519, 1713621 },
        { 653, "Text demultiplexer", TFnctText::GroupString, 1713519, 1713621 },
        { 646, "Control 1 of X", TFnctText::GroupLogic, 1709923, 1710025 },
        { 638, "Dimmer", TFnctText::GroupAnalogic, 1713797, 1713906 },
    };
    for (const TClassCase& c : cases) {
        const TNodClass& cls = registry.NodClassFromCode(c.code);
        // Stops the test here, since a class outside TNodFnct makes the drawing data and the block
        // below meaningless.
        ASSERT_TRUE(cls.InheritsFrom(TNodFnct::StaticClass())) << c.code << " " << cls.Name();
        EXPECT_EQ(TNod::ClassCaption(cls), c.caption) << c.code;
        const TFnctDrawInfo info = TNodFnct::DrawInfoOfClass(cls);
        EXPECT_EQ(info.classCode, c.code);
        EXPECT_EQ(info.groupText, c.group) << c.code;
        EXPECT_EQ(info.iconImage, c.icon) << c.code;
        EXPECT_EQ(info.picture, c.picture) << c.code;
        // A block of the class is made under its code and started (which evaluates it once).
        TNod* made = fnct->CreateChild(cls, "F0001", true);
        ASSERT_NE(made, nullptr) << c.code;
        EXPECT_EQ(made->GetClassCode(), c.code);
        // Every row names its block F0001, so it is freed before the next row creates its own.
        fnct->FreeChild(*made);
    }
}

} // namespace
