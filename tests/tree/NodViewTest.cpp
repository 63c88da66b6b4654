// The schema view node: its position text, its place when created, the placing of unplaced pins and the pin
// list of a block view.

#include "kernel/K2QOD.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_View.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stand-in of the function block of a later layer, known to the tree by its class name.
class TNodFnct : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TNodFnct", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9411),
            &MakeNod<TNodFnct> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
};

// A view of a 4 x 3 block on the grid its test chooses.
class TBlockView : public TNodView {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBlockView", &TNodView::StaticClass(), TNodView::StaticClass().Info(),
            &MakeNod<TBlockView> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void GetDrawInfo(TViewDrawInfo& info) const override
    {
        info = TViewDrawInfo {};
        info.width = 4;
        info.height = 3;
        info.classCode = 605;
    }
    static inline std::uint8_t s_screenSize = 0;

protected:
    TViewGrid CreationGrid() const override { return ViewBlockGrid(s_screenSize); }
};

class NodView : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        root->SetRegistry(&registry);
    }
    TNodClassRegistry registry;
};

TEST_F(NodView, ItsValueIsThePositionAndEachFieldIsClampedToSixteenBits)
{
    auto* view = Add<TNodView>(*root, "View");
    ASSERT_NE(view, nullptr);
    struct TCase {
        const char* text;
        std::uint16_t x;
        std::uint16_t y;
        const char* back;
    };
    for (const TCase& c : { TCase { "12|7", 12, 7, "12|7" }, TCase { "70000|5", 65535, 5, "65535|5" },
             TCase { "0|65535", 0, 65535, "0|65535" }, TCase { "3", 3, 0, "3|0" }, TCase { "-4|x9", 0, 0, "0|0" },
             TCase { "8|9|10", 8, 9, "8|9" }, TCase { "", 0, 0, "0|0" } }) {
        ASSERT_TRUE(view->SetValueText(c.text)) << c.text;
        EXPECT_EQ(view->X(), c.x) << c.text;
        EXPECT_EQ(view->Y(), c.y) << c.text;
        EXPECT_EQ(view->GetValueText(), c.back) << c.text;
    }
    EXPECT_EQ(view->GetClassCode(), 573);
    EXPECT_EQ(registry.NodClassFromCode(573).Name(), "TNodView");
}

TEST_F(NodView, ANewBlockIsCentredOnTheGridOfTheScreenSize)
{
    struct TCase {
        std::uint8_t screenSize;
        std::uint16_t x;
        std::uint16_t y;
    };
    for (const TCase& c : { TCase { 1, 48, 28 }, TCase { 3, 48, 28 }, TCase { 0, 33, 18 }, TCase { 2, 33, 18 } }) {
        TBlockView::s_screenSize = c.screenSize;
        auto* view = Add<TBlockView>(*root, "V" + std::to_string(c.screenSize));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->X(), c.x) << int(c.screenSize);
        EXPECT_EQ(view->Y(), c.y) << int(c.screenSize);
    }
    TBlockView::s_screenSize = 0;
    // A plain view has an empty descriptor: it is not drawn, and sits in the middle of the grid.
    auto* plain = Add<TNodView>(*root, "Plain");
    EXPECT_EQ(plain->X(), 35);
    EXPECT_EQ(plain->Y(), 20);
    EXPECT_EQ(plain->OwnerKind(), TNodView::TOwnerKind::None);
    EXPECT_EQ(plain->Owner(), plain);
}

TViewPin Pin(std::string id, std::int32_t position, std::uint16_t type)
{
    TViewPin pin;
    pin.id = std::move(id);
    pin.position = position;
    pin.type = type;
    return pin;
}

std::string Placed(const std::vector<TViewPin>& pins)
{
    std::string text;
    for (const TViewPin& pin : pins) text += pin.id + "=" + std::to_string(pin.position) + " ";
    return text;
}

TEST_F(NodView, UnplacedPinsTakeTheNextFreePositionOfTheirSideAndMoveToTheEnd)
{
    constexpr std::uint16_t kOut = 0x102;
    constexpr std::uint16_t kIn = 0x88;
    struct TCase {
        std::vector<TViewPin> pins;
        const char* placed;
    };
    const TCase cases[] = {
        // Outputs at 1 and 3: the parity is odd, the new one takes 5.
        { { Pin("A", 1, kOut), Pin("B", -1, kOut), Pin("C", 3, kOut) }, "A=1 C=3 B=5 " },
        // No output placed: the first takes 0, the next 2.
        { { Pin("A", -1, kOut), Pin("B", -1, kOut) }, "A=0 B=2 " },
        // Each side counts on its own: an input is not pushed by the outputs.
        { { Pin("O", 0, kOut), Pin("P", -1, kOut), Pin("I", -1, kIn) }, "O=0 P=2 I=0 " },
        // An even placed input: the unplaced ones fill the gaps from 0 upwards.
        { { Pin("I1", 2, kIn), Pin("I2", -1, kIn), Pin("I3", -1, kIn) }, "I1=2 I2=0 I3=4 " },
        // Nothing to place.
        { { Pin("X", 7, kIn) }, "X=7 " },
        { {}, "" },
    };
    for (const TCase& c : cases) {
        std::vector<TViewPin> pins = c.pins;
        TNodView::PlacePins(pins);
        EXPECT_EQ(Placed(pins), c.placed);
    }
}

TEST_F(NodView, ABlockViewListsItsShownPinsWithTheLinksOfItsInputs)
{
    auto* owner = Add<TNodFolder>(*root, "Plant");
    auto* block = Add<TNodFnct>(*owner, "F0001");
    auto* other = Add<TNodFnct>(*owner, "F0002");
    auto* view = Add<TNodView>(*block, "View");
    auto* pageView = Add<TNodView>(*owner, "View");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(pageView, nullptr);
    EXPECT_EQ(view->OwnerKind(), TNodView::TOwnerKind::Block);
    EXPECT_EQ(view->Owner(), block);
    root->Run();

    TNodPropIO* in = NodDeclareIOByName(*block, 3, TNodPropIOInBoolean::StaticClass(), "In", true, 1, -1);
    TNodPropIO* out = NodDeclareIOByName(*block, 2, TNodPropIOOutDigital::StaticClass(), "Out", true, 1, 1);
    TNodPropIO* hidden = NodDeclareIOByName(*block, 4, TNodPropIOInBoolean::StaticClass(), "Hidden", true, 0, 3);
    TNodPropIO* source = NodDeclareIOByName(*other, 2, TNodPropIOOutDigital::StaticClass(), "Out", true, 1, 1);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(source, nullptr);
    IOSetLabel(*out, true, "Alarm|on");
    TNodAlias* link = NodLinkOf(*in);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->SetValueText(":Plant.F0002.Out"));

    // Paths are the page view's: the blocks of a page are found from the page's owner (here the folder,
    // for a view without owner is its own owner).
    std::vector<TViewPin> pins = view->ListPins(*pageView, nullptr);
    ASSERT_EQ(pins.size(), 2u) << "a pin not shown is left out";
    EXPECT_EQ(pins[0].id, ".Out");
    EXPECT_EQ(pins[1].id, ".In") << "the unplaced input moved to the end";
    EXPECT_EQ(pins[1].position, 0);
    EXPECT_EQ(pins[1].object, "..F0002") << "from the page view, the target's parent";
    EXPECT_EQ(pins[1].target, ".Out");
    EXPECT_TRUE(pins[1].enabled);
    EXPECT_EQ(TNodView::PinListText(pins), ".Out|1|258|||1|Alarm|on|.In|0|136|..F0002|.Out|1|");
}

} // namespace
