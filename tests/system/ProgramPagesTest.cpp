// What the running program's pages offer, through the web server's own dispatch over the program's own tree
// (every class registered as the program registers them): the resource kinds of the catalogue, each once; the
// networks "Add a Network" makes, the field-bus master among them; the tool bars' Export beside Print, each
// with its own picture.

#include "kelbus/Net_KelBUS.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Folder.h"
#include "system/ShellPages.h"
#include "tree/Nod_BDClass.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

class ProgramPages : public ShellTest {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        root = StartMainForm().Root();
        ASSERT_NE(root, nullptr);
    }
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {})
    {
        return ShellPage(*root, path, level, body).bytes;
    }
    // The picture of the element whose alt text is `alt` ("" when the page has none).
    static std::string PictureOf(const std::string& page, std::string_view alt)
    {
        const std::size_t at = page.find("alt=\"" + std::string(alt) + "\"");
        if (at == std::string::npos) return {};
        const std::size_t begin = page.rfind('<', at);
        const std::size_t src = page.find("src=\"", begin);
        if (src == std::string::npos || src > at) return {};
        return page.substr(src + 5, page.find('"', src + 5) - src - 5);
    }

    TNodRoot* root = nullptr;
};

// The resource folder's catalogue offers a kind once: the QOR-NET record variable (class 661, kept so that
// saved trees load) is a QOR-NET resource and fills that kind's entry, as no two kinds share a caption.
TEST_F(ProgramPages, TheCatalogueOffersEachResourceKindOnce)
{
    TNodFolderRessource* folder = ResourceFolder();
    ASSERT_NE(folder, nullptr);
    std::map<std::int32_t, int> codes;
    std::map<std::string, int> captions;
    for (const TRessCatalogEntry& entry : folder->Catalogue()) {
        ++codes[entry.code];
        ++captions[IntlText(entry.family) + " / " + IntlText(entry.caption)];
    }
    ASSERT_GT(codes.size(), 20u) << "the program's catalogue";
    for (const auto& [code, count] : codes) EXPECT_EQ(count, 1) << "class " << code;
    for (const auto& [caption, count] : captions) EXPECT_EQ(count, 1) << caption;
    int qorNet = 0;
    for (const auto& [caption, count] : captions)
        if (caption.ends_with(" / QOR-NET resource")) qorNet += count;
    EXPECT_EQ(qorNet, 1);
    EXPECT_EQ(codes.count(650), 1u);
    EXPECT_EQ(codes.count(661), 0u);
}

// "Add a Network" of the hardware folder offers the field-bus master, and choosing it makes one.
TEST_F(ProgramPages, AddANetworkOffersAndMakesTheKelBUSMaster)
{
    const std::string page = Page("/Net", 4);
    EXPECT_THAT(page, HasSubstr("<option value=\"97\">Network KelBUS-Master</option>"));
    TNod* hardware = root->FindPath(":Net");
    ASSERT_NE(hardware, nullptr);
    (void)Page("/Net", 4, "C_00000001=97");
    std::vector<TNod*> masters;
    for (TNod* child = hardware->FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(TNodNetKeBMaster::StaticClass())) masters.push_back(child);
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_FALSE(masters.front()->IsBuiltIn()) << "the installer's network, which the page may delete";
}

// The journal's and the status list's tool bars hold Export and Print side by side: two pictures, or the
// export reads as a second printer.
TEST_F(ProgramPages, ExportAndPrintOfTheToolBarsHaveTheirOwnPictures)
{
    for (const char* path : { "/vexo/JRNL", "/vexo/RESS-33" }) {
        const std::string page = Page(path, 4);
        const std::string exportPicture = PictureOf(page, "Export");
        const std::string printPicture = PictureOf(page, "Print");
        ASSERT_FALSE(exportPicture.empty()) << path << "\n" << page;
        ASSERT_FALSE(printPicture.empty()) << path;
        EXPECT_NE(exportPicture, printPicture) << path;
    }
}

} // namespace
