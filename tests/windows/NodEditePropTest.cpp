// Class descriptors and cell editors: the text rules as tables, the descriptor of each family, and the
// editors on nodes (check box clicks, refused texts, alias drops).

#include "comm/Net.h"
#include "kernel/BDRess.h"
#include "system/Main_Explore.h"
#include "windows/DragDrop.h"
#include "windows/Nod_EditeProp.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// The value column is compared only where ok is true; refused rows carry 0 as a filler.
struct TParseCase {
    const char* text;
    bool ok;
    std::uint32_t value;
};

// Drives both integer parsers through tables that step over their upper bounds: 4294967295 passes
// and 4294967296 fails, 65535 passes and 65536 fails.
TEST(EditeTextRules, LongWordAndShortUnsigned)
{
    // Leading blanks are accepted, but a blank between digits, trailing letters, a minus sign and
    // an empty text are refused.
    const TParseCase longWords[] = {
        { "0", true, 0 },
        { "  12", true, 12 },
        { "4294967295", true, 4294967295u },
        { "4294967296", false, 0 },
        { "12abc", false, 0 },
        { "-1", false, 0 },
        { "", false, 0 },
        { "1 2", false, 0 },
    };
    for (const TParseCase& c : longWords) {
        std::uint32_t value = 0;
        // The parser returns its refusal message, so an empty string means success, and the number
        // comes back through the reference.
        const std::string error = ParseLongWord(c.text, value);
        EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    const TParseCase words[] = {
        { "65535", true, 65535 },
        { "70000", false, 0 },
        { "65536", false, 0 },
        { " 7 ", true, 7 },
    };
    for (const TParseCase& c : words) {
        std::uint32_t value = 0;
        const std::string error = ParseShortUnsigned(c.text, value);
        EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Starts from 5 so that a stray write would show: a reset would give 0, and cutting 70000 to
    // 16 bits would give 4464.
    std::uint32_t value = 5;
    EXPECT_EQ(ParseShortUnsigned("70000", value), "\"70000\" is not a whole number from 0 to 65535");
    EXPECT_EQ(value, 5u) << "a refused text leaves the value alone";
}

TEST(EditeTextRules, SinglesReadCommaOrPointAndFormatWithTheKernelsComma)
{
    struct TCase {
        const char* text;
        bool ok;
        double value;
    };
    // The "1e40" row fits a double but not a single, whose largest value is about 3.4e38, so its
    // refusal shows that the narrower range is the one applied.
    const TCase cases[] = {
        { "1,5", true, 1.5 },
        { "1.5", true, 1.5 },
        { " -2,25 ", true, -2.25 },
        { "1e3", true, 1000 },
        { "1,5x", false, 0 },
        { "abc", false, 0 },
        { "", false, 0 },
        { "1e40", false, 0 },
    };
    for (const TCase& c : cases) {
        double value = 0;
        const std::string error = ParseSingle(c.text, value);
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    // The second argument is the number of decimals, and missing digits are filled with zeros, as
    // in "2,00".
    EXPECT_EQ(FormatSingle(3.14159, 2), "3,14");
    EXPECT_EQ(FormatSingle(2, 2), "2,00");
    EXPECT_EQ(FormatSingle(0.5, 8), "0,50000000");
}

TEST(EditeTextRules, ValueTextsByType)
{
    struct TCase {
        std::uint8_t type;
        const char* text;
        bool ok;
    };
    // The table stores raw char pointers, so the 256-character string must be a named object that
    // outlives the table's use, not a temporary.
    static const std::string tooLong(256, 'a');
    // The type number selects the rule. The rows step over signed 8, 16 and 32 bit bounds for
    // types 2, 3 and 4, accept a decimal comma for 5, and refuse 256 characters for 7. Type 8
    // refuses even an empty text.
    const TCase cases[] = {
        { 1, "True", true },
        { 1, "false", true },
        { 1, "1", true },
        { 1, "yes", false },
        { 2, "-128", true },
        { 2, "128", false },
        { 3, "32767", true },
        { 3, "-32769", false },
        { 4, "-2147483648", true },
        { 4, "2147483648", false },
        { 4, "12abc", false },
        { 5, "1,25", true },
        { 6, "x", false },
        { 7, "anything at all", true },
        { 7, tooLong.c_str(), false },
        { 8, "", false },
    };
    // The unary plus promotes the 8-bit type to int, so a failure prints its number instead of a
    // control character.
    for (const TCase& c : cases) EXPECT_EQ(CheckValueText(c.type, c.text).empty(), c.ok) << +c.type << " " << c.text;
}

// Two registries are in play: the descriptor tests use this fixture's own, filled in the
// constructor, while the editor tests pass the one inside the parameter unit.
class NodEditePropTest : public ShellTest {
protected:
    NodEditePropTest() { RegisterProgramClasses(registry); }
    TNodClassRegistry registry;
    TParamUnit unit;
};

TEST_F(NodEditePropTest, DescriptorsGiveNameFamilyEditorAndPaletteModes)
{
    // One descriptor is reused for all the calls, so each expectation also relies on the call
    // overwriting what the previous one left there.
    NodClassDesc desc;
    NodClassDescribe(registry, TNodVarBoolean::StaticClass().Code(), nullptr, desc);
    EXPECT_EQ(desc.editor, TNodEditorKind::CheckBox);
    EXPECT_EQ(desc.family, kFamilyVariable);
    EXPECT_EQ(desc.name, "TNodVarBoolean") << "no caption: the class's own name";
    // Bit n stands for palette mode n: 0x0C is modes 2 and 3, and the 0x1C expected for the link
    // class below adds mode 4.
    EXPECT_EQ(desc.paletteModes, 0x0C);
    NodClassDescribe(registry, TNodVarLong::StaticClass().Code(), nullptr, desc);
    EXPECT_EQ(desc.editor, TNodEditorKind::LongWord);
    NodClassDescribe(registry, TNodVarString::StaticClass().Code(), nullptr, desc);
    EXPECT_EQ(desc.editor, TNodEditorKind::Base);
    NodClassDescribe(registry, TNodLinkR::StaticClass().Code(), nullptr, desc);
    EXPECT_EQ(desc.editor, TNodEditorKind::Alias);
    EXPECT_EQ(desc.paletteModes, 0x1C);
    NodClassDescribe(registry, 772, nullptr, desc);
    EXPECT_EQ(desc.family, kFamilyDorvan);
    EXPECT_EQ(desc.paletteModes & 0x10, 0x10) << "remote-unit kinds show in palette mode 4";
    EXPECT_EQ(desc.editor, TNodEditorKind::CheckBox);
    EXPECT_EQ(NodClassFamily(TNodNet::StaticClass()), kFamilyConnection);
    NodClassDescribe(registry, TNodFolder::StaticClass().Code(), nullptr, desc);
    EXPECT_EQ(desc.family, kFamilyOthers);
    EXPECT_EQ(NodFamilyName(kFamilyDorvan), "Dorvan");
    EXPECT_EQ(NodFamilyName(9), "?");

    // A class of code 800 that is none of the other families is a remote-unit kind.
    static const TNodClass odd { "TNodOdd800", &TNodFolder::StaticClass(), ClassInfoDefault(0, 800),
        &MakeNod<TNodFolder> };
    // The descriptor is static, so it stays valid for as long as the registry can refer to it. The
    // registration touches this test's fixture only.
    registry.Register(odd);
    NodClassDescribe(registry, 800, nullptr, desc);
    // The parent class is TNodFolder, whose own family is kFamilyOthers, so it is the code 800 and
    // not the inheritance that decides here.
    EXPECT_EQ(desc.family, kFamilyDorvan);
    EXPECT_EQ(desc.paletteModes & 0x10, 0x10);
    EXPECT_EQ(NodClassEditorOf(registry, 800), TNodEditorKind::Base);
}

TEST_F(NodEditePropTest, TheCheckBoxEditorPaintsAndTogglesInsideItsBox)
{
    TNod& enabled = *unit.door->ChildByName("Enabled");
    auto editor = NodCreateEditor(&unit.registry, nullptr, &enabled);
    ASSERT_EQ(editor->Kind(), TNodEditorKind::CheckBox);
    // The box painted in this cell spans x 104 to 117 and y 43 to 56, a 13-pixel square set 4
    // pixels in from the left edge. The point (300, 50) therefore misses it and (110, 50) hits it.
    const TRect cell { 100, 40, 400, 58 };
    EXPECT_TRUE(editor->Click(cell, { 300, 50 })) << "any click drops the selection";
    EXPECT_FALSE(enabled.GetBool()) << "outside the box nothing changes";
    EXPECT_TRUE(editor->Click(cell, { 110, 50 }));
    EXPECT_TRUE(enabled.GetBool());
    TForm& form = app->Make<TForm>();
    // The canvas records its drawing calls; the check box is expected as the second of exactly
    // two, after the earlier click has set the value.
    form.Canvas().BeginPaint();
    editor->Paint(form.Canvas(), cell);
    const auto& ops = form.Canvas().Ops();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].kind, TCanvasOpKind::DrawCheckBox);
    EXPECT_EQ(ops[1].rect, (TRect { 104, 43, 117, 56 }));
    EXPECT_TRUE(ops[1].checked);
}

TEST_F(NodEditePropTest, RefusedTextsLeaveTheNodeAsItWas)
{
    TNod& delay = *unit.door->ChildByName("Delay");
    struct TCase {
        TNodEditorKind kind;
        const char* text;
        bool ok;
        const char* value;
    };
    // The rows run in order on one node, so a refused row expects the value left by the row before
    // it, starting from 30. The node stores a signed 32-bit number: 4000000000 minus 4294967296
    // reads back as -294967296.
    const TCase cases[] = {
        { TNodEditorKind::LongWord, "12abc", false, "30" },
        { TNodEditorKind::LongWord, "4000000000", true, "-294967296" },
        { TNodEditorKind::ShortUnsigned, "70000", false, "-294967296" },
        { TNodEditorKind::ShortUnsigned, "65535", true, "65535" },
        { TNodEditorKind::Base, "-17", true, "-17" },
        { TNodEditorKind::Base, "seventeen", false, "-17" },
    };
    for (const TCase& c : cases) {
        // The editor kind is forced here rather than derived from the node's class, which lets
        // three kinds work on the same node.
        auto editor = NodMakeEditor(c.kind, nullptr, &delay);
        std::string error;
        EXPECT_EQ(editor->SetEditText(c.text, error), c.ok) << c.text;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        EXPECT_EQ(delay.GetValueText(), c.value) << c.text;
    }
    auto longWord = NodMakeEditor(TNodEditorKind::LongWord, nullptr, &delay);
    (void)delay.SetLong(-1);
    // The stored -1 is shown as its unsigned 32-bit pattern.
    EXPECT_EQ(longWord->GetDisplayText(), "4294967295");
    // The same -1 becomes 0 in the 16-bit editor, not 65535 as its low 16 bits would give.
    auto word = NodMakeEditor(TNodEditorKind::ShortUnsigned, nullptr, &delay);
    EXPECT_EQ(word->GetDisplayText(), "0") << "clamped to 0..65535";

    TNod& ratio = *unit.door->ChildByName("Ratio");
    // The last argument is the number of decimals shown, so 2.5 is displayed as "2,50".
    TNodEditePropSingleNbDigit single(nullptr, &ratio, 2);
    EXPECT_EQ(single.GetDisplayText(), "1,25");
    std::string error;
    EXPECT_FALSE(single.SetEditText("1,2,3", error));
    EXPECT_TRUE(single.SetEditText("2.5", error));
    EXPECT_EQ(single.GetDisplayText(), "2,50");

    // The parameter unit clears the writable flag of this node after giving it its text, which
    // makes the created editor read-only.
    TNod& serial = *unit.door->ChildByName("Serial");
    auto readOnly = NodCreateEditor(&unit.registry, nullptr, &serial);
    EXPECT_TRUE(readOnly->ReadOnly());
    EXPECT_FALSE(readOnly->SetEditText("x", error));
    EXPECT_EQ(serial.GetValueText(), "SN-42");
}

TEST_F(NodEditePropTest, AliasesTakeDroppedNodesByPathAndRefuseNoLinkNodesWithABeep)
{
    TNod& link = *unit.door->ChildByName("Link");
    auto editor = NodCreateEditor(&unit.registry, nullptr, &link);
    ASSERT_EQ(editor->Kind(), TNodEditorKind::Alias);
    TNod& out = *unit.meter->ChildByName("Out");
    // Without Shift the link receives the path relative to itself.
    editor->Drop(&out);
    EXPECT_EQ(link.GetValueText(), link.GetRelativePath(&out));
    // The first of the three flags is Shift.
    headless->SetShiftState({ true, false, false });
    editor->Drop(&out);
    EXPECT_EQ(link.GetValueText(), ":Ress.Meter.Out") << "with Shift, the root path";
    headless->SetShiftState({});
    TNod& hidden = *unit.meter->ChildByName("Shot");
    hidden.SetAttrib(static_cast<std::uint8_t>(hidden.Attrib() | kAttrNoDynamicLink));
    // The count is compared as a difference, so beeps from earlier steps do not matter.
    const int beeps = headless->Beeps();
    EXPECT_FALSE(editor->CanDrop(&hidden));
    editor->Drop(&hidden);
    EXPECT_EQ(headless->Beeps(), beeps + 1);
    EXPECT_EQ(link.GetValueText(), ":Ress.Meter.Out");
}

TEST_F(NodEditePropTest, AnEditorForgetsItsNodeWhenTheNodeGoes)
{
    TNod& delay = *unit.door->ChildByName("Delay");
    auto editor = NodCreateEditor(&unit.registry, nullptr, &delay);
    // From here the delay reference is dangling, so the checks go through the editor alone.
    EXPECT_TRUE(unit.door->DeleteChild(&delay));
    EXPECT_EQ(editor->Node(), nullptr);
    EXPECT_EQ(editor->GetDisplayText(), "");
    std::string error;
    // With no node left there is nothing to refuse: the edit reports success and writes nothing.
    EXPECT_TRUE(editor->SetEditText("1", error));
}

TEST_F(NodEditePropTest, TheAttributeMenuShowsTheFlagsAndTogglesPublic)
{
    // A node of a running tree (in the unit's passive mirror the switch is a request to the unit).
    TNodRootOwner local = TNodRoot::Create(false);
    // The registry belongs to the fixture's unit, which outlives this local tree.
    local->SetRegistry(&unit.registry);
    TNod& serial = *TNod::Create(TNodVarString::StaticClass(), "Serial", *local);
    // Sets two flags and clears three so that the menu has a known content. The cleared persistent
    // and writable flags give lines of their own, just as the two set flags do.
    serial.SetAttrib(static_cast<std::uint8_t>(
        (serial.Attrib() | kAttrNoDynamicLink | kAttrByParent) & ~kAttrPersistent & ~kAttrEnabled & ~kAttrWritable));
    // The literals are split after a hex escape because the escape would otherwise swallow
    // following letters that are hex digits, such as the c of "criture".
    EXPECT_THAT(NodAttribMenuLines(serial),
        ElementsAre("=> ATTRIBUT <=", "-", "Public", "Pas de lien dynamique",
            "Pas d'\xE9"
            "criture",
            "Cr\xE9"
            "e par son parent",
            "Eph\xE9"
            "m\xE8"
            "re"));
    auto editor = NodCreateEditor(&unit.registry, nullptr, &serial);
    // The answer must be queued before the popup opens, since the popup call takes it and returns
    // with the choice already applied.
    headless->Answer(TDialogAnswer::Menu("Public"));
    EXPECT_TRUE(NodAttribPopup(*editor, *app, { 10, 10 }));
    EXPECT_TRUE(serial.HasAttrib(kAttrEnabled));
}

TEST(DragState, HoldsANodeOrACodeAndForgetsAFreedNode)
{
    TParamUnit unit;
    // The drag state is global and may hold something from an earlier test; code 0 empties it.
    DragSetCode(0);
    EXPECT_EQ(DragKindNow(), TDragKind::None);
    DragSetCode(772);
    EXPECT_TRUE(DragHasCode());
    EXPECT_EQ(DragCode(), 772);
    EXPECT_FALSE(DragHasNode());
    TNod& out = *unit.meter->ChildByName("Out");
    // Setting a node replaces the code, so the state holds one or the other and the code reads 0
    // again.
    DragSetNode(&out);
    EXPECT_EQ(DragNode(), &out);
    EXPECT_EQ(DragCode(), 0);
    EXPECT_TRUE(unit.meter->DeleteChild(&out));
    EXPECT_FALSE(DragHasNode());
    EXPECT_EQ(DragKindNow(), TDragKind::None);
    DragClear();
}

} // namespace

// The explorer and the class catalogue show every class by its icon: a class whose icon is no picture of the
// store leaves a broken picture (and a 404 in the browser's console) in every list it stands in.
TEST_F(NodEditePropTest, EveryClassIconIsAPictureOfTheStore)
{
    // The sizes are required by the call but not checked; the return value alone tells whether the
    // picture exists. The expectation does not stop the loop, so one run reports all failing
    // classes.
    registry.ForEachClass([](std::int32_t code, const TNodClass& cls) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        EXPECT_TRUE(StoreImageSize(cls.Info().icon, width, height)) << "class " << code << " icon " << cls.Info().icon;
    });
}
