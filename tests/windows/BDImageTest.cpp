// The node class icon list, built from the resource store's icons through the GIF decoder.

#include "windows/BDImage.h"

#include "system/Main_Explore.h"
#include "tree/Nod_Dorvan.h"
#include "windows/ShellFixtures.h"

#include <set>
#include <vector>

namespace {

// Builds the icon list from the registered program classes and checks it in two ways. The first
// test counts the images that have an opaque pixel and sets that against the classes drawn with
// the spacer; the second compares the pictures of the unit kinds with each other. Both register
// the classes before Build, which reads the registry, and only then look icons up by class code.
TEST(ClassIconListTest, EveryRegisteredClassHasATwentyPixelIcon)
{
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    TBDImageFiche icons(nullptr);
    icons.Build(registry);
    EXPECT_GT(icons.MappedCodes(), 10u);
    EXPECT_EQ(icons.BDNodIcon.Width(), 20);
    EXPECT_EQ(icons.BDNodIcon.Height(), 20);
    ASSERT_GT(icons.BDNodIcon.Count(), 0) << "the store's icons convert";
    int withPixels = 0;
    for (int i = 0; i < icons.BDNodIcon.Count(); ++i) {
        bool opaque = false;
        for (int y = 0; y < 20 && !opaque; ++y)
            for (int x = 0; x < 20 && !opaque; ++x) opaque = icons.BDNodIcon.Opaque(i, x, y);
        withPixels += opaque ? 1 : 0;
    }
    // Classes drawn with the spacer (a transparent 1 × 1 picture) show nothing; every other icon does.
    constexpr std::int32_t kSpacerItem = 4949;
    int spacers = 0;
    // Codes that resolve to the TNod base are left out, so a gap in the code range is not counted
    // as a spacer class.
    for (std::int32_t code = 1; code <= TBDImageFiche::kMaxClassCode; ++code)
        if (&registry.NodClassFromCode(code) != &TNod::StaticClass()
            && registry.NodClassFromCode(code).Info().icon == kSpacerItem)
            ++spacers;
    // Holds only if each spacer class has an image of its own: 40 images and 3 such classes must
    // leave 37 with pixels.
    EXPECT_EQ(withPixels, icons.BDNodIcon.Count() - spacers) << "every other icon shows something";
    for (std::int32_t code = 1; code <= TBDImageFiche::kMaxClassCode; ++code) {
        const int index = icons.ImageIndexOfCode(code);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, icons.BDNodIcon.Count());
    }
    EXPECT_EQ(icons.ImageIndexOfCode(99999), 0) << "an unknown code gives the first icon";
    EXPECT_EQ(icons.ImageIndexOfCode(0), 0);
}

TEST(ClassIconListTest, EachRemoteUnitKindShowsAnIconOfItsOwn)
{
    // A kind whose icon item is missing would show the icon of the class before it.
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    TBDImageFiche icons(nullptr);
    icons.Build(registry);
    std::set<std::vector<TColor>> seen;
    for (const TNodClass* kind : DorvanKindClasses()) {
        const int index = icons.ImageIndexOfCode(kind->Code());
        // Index 0 is also the answer for an unknown code, so a kind has to sit above it.
        ASSERT_GT(index, 0) << kind->Name();
        // Transparent pixels all become 0xFFFFFFFF, so a colour stored beneath them cannot make
        // two equal pictures differ.
        std::vector<TColor> shown;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                shown.push_back(
                    icons.BDNodIcon.Opaque(index, x, y) ? icons.BDNodIcon.Image(index).Pixel(x, y) : 0xFFFFFFFF);
        EXPECT_TRUE(seen.insert(shown).second) << kind->Name() << " shows the same picture as another kind";
    }
}

} // namespace
