/*
 * Pins down how Windows path texts map to files below two roots: a drive path goes under the data
 * root, in a folder named by its letter, and a relative path goes under the config root. A path
 * that might leave its root gives no value. The last test works on real folders, because the
 * mapping also looks at the names already on disk.
 */
#include "platform/os/PathMapper.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(OsPathMapper, WindowsPathsLandUnderTheUsersRootsWithTheirSpellings)
{
    const TPathMapper mapper("/data", "/config");
    const std::pair<const char*, const char*> cases[] = {
        { "c:\\Qor\\Plotwing", "/data/c/Qor/Plotwing" },
        { "d:\\data\\PC12\\TRA\\RTrace_Site A_Flow_1.tra", "/data/d/data/PC12/TRA/RTrace_Site A_Flow_1.tra" },
        { "D:/data//x/./y\\", "/data/D/data/x/y" },
        { "c:\\", "/data/c" },
        { "Param\\v@xo-graph.INI", "/config/Param/v@xo-graph.INI" },
        { "Param/NoProxy", "/config/Param/NoProxy" },
        { "", "/config" },
        { "...\\x", "/config/.../x" },
    };
    for (const auto& [path, expected] : cases) {
        const auto mapped = mapper.Map(path);
        ASSERT_TRUE(mapped.has_value()) << path;
        EXPECT_EQ(*mapped, expected) << path;
    }
}

TEST(OsPathMapper, NothingLeavesTheRoots)
{
    const TPathMapper mapper("/data", "/config");
    const std::string longName(256, 'a');
    // A .. component is refused even where it would stay inside, as in the last entry. The
    // explicit length 9 keeps the NUL within its text; without it the string would end at x.
    const std::string refused[] = {
        "..\\..\\etc\\passwd",
        "c:\\Qor\\..\\..\\..\\etc",
        "Param/../../x",
        "\\Windows\\x",
        "/etc/passwd",
        "\\\\server\\share\\x",
        "c:Qor",
        "1:\\x",
        ":\\x",
        "c:\\a:b",
        "c:\\Qor\\stream:$DATA",
        std::string("c:\\a\x01z"),
        std::string("Param\\x\0y", 9),
        "c:\\" + longName,
        "c:\\x\\..",
    };
    for (const std::string& path : refused) EXPECT_FALSE(mapper.Map(path).has_value()) << path;
    EXPECT_TRUE(mapper.Map("c:\\" + std::string(255, 'a')).has_value());
    EXPECT_FALSE(TPathMapper("", "/config").Map("c:\\x").has_value()) << "no data root, no drive path";
}

TEST(OsPathMapper, AnExistingComponentIsTakenInItsOwnCase)
{
    TTempFolder folder;
    ASSERT_EQ(::mkdir(folder.File("c").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.File("c/Qor").c_str(), 0700), 0);
    folder.Write("c/Qor/Trace.TRA", "x");
    const TPathMapper mapper("/data", folder.Path());
    const TPathMapper data(folder.Path(), "/config");
    EXPECT_EQ(data.Map("C:\\QOR\\plotwing").value(), folder.Path() + "c/Qor/plotwing");
    EXPECT_EQ(data.Map("c:\\qor\\trace.tra").value(), folder.Path() + "c/Qor/Trace.TRA");
    // Without a colon the C is a plain folder name, so the lookup starts at the config root.
    EXPECT_EQ(mapper.Map("C\\qor").value(), folder.Path() + "c/Qor");
}
