// Every resource of the resource folder's catalogue, and every function block the registry knows, made in the
// running program's tree and started; then every page of each asked at every user level, and posted with the
// buttons a page most often carries. Nothing may crash (the sanitizer build stops at the first fault) and each
// main page answers; and every node of that tree answers a GET at every level without changing the tree or ending the
// program. A class added without its pages tried by hand is caught here first.

#include "blocks/Fnct.h"
#include "kernel/K2Intl.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "system/ShellPages.h"
#include "tree/Nod_BDClass.h"
#include "windows/ShellFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class EveryClassPages : public ShellTest {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        root = StartMainForm().Root();
        ASSERT_NE(root, nullptr);
        folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
    }
    // ":vexo.RESS.R00001" is served as "/vexo/RESS/R00001", sub-page n as "...-n".
    static std::string Url(const TNod& node, int subPage)
    {
        std::string url;
        for (const char c : node.GetPath()) url += c == '.' || c == ':' ? '/' : c;
        return subPage != 0 ? url + "-" + std::to_string(subPage) : url;
    }
    // Every sub-page up to 20 at levels 0 (no user) to 4, then posted by an administrator; the main page at
    // least must answer an administrator (a sub-page a class does not have may answer nothing).
    void AskEveryPage(const TNod& node, const std::string& what)
    {
        EXPECT_FALSE(ShellPage(*root, Url(node, 0), 4).bytes.empty()) << what << ": its page answered nothing";
        for (int subPage = 0; subPage <= 20; ++subPage) {
            for (const std::uint8_t level : { 0, 1, 2, 3, 4 }) (void)ShellPage(*root, Url(node, subPage), level);
            for (const char* body : { "BP_12=Enable", "BP_8=Refresh", "BP_26=Export" })
                (void)ShellPage(*root, Url(node, subPage), 4, body);
        }
    }

    // One resource of each class the catalogue offers, and one block of each class in the first one's FNCT
    // folder; then the tree runs a few seconds.
    void MakeEveryClass()
    {
        const TNodClassRegistry* registry = root->Registry();
        ASSERT_NE(registry, nullptr);
        for (const TRessCatalogEntry& entry : folder->Catalogue()) {
            // Nothing for a family heading of the catalogue, or a class made only by its owner.
            if (TNodRess* ress = folder->CreateResourceAutoName(registry->NodClassFromCode(entry.code)))
                resources.push_back(ress);
        }
        ASSERT_FALSE(resources.empty());
        TNod* blocks = resources.front()->ChildById(TRessProp::FNCT);
        ASSERT_NE(blocks, nullptr);
        int n = 0;
        registry->ForEachClass([&](std::int32_t code, const TNodClass& cls) {
            if (!cls.InheritsFrom(TNodFnct::StaticClass()) || cls.Code() != code) return;
            if (TNod* block = blocks->CreateChild(cls, "F" + std::to_string(++n), true)) made.push_back(block);
        });
        Run(3500);
    }

    TNodRoot* root = nullptr;
    TNodFolderRessource* folder = nullptr;
    std::vector<TNodRess*> resources;
    std::vector<TNod*> made;
};

TEST_F(EveryClassPages, EveryResourceOfTheCatalogueAndEveryBlockServeTheirPagesAtEveryLevel)
{
    MakeEveryClass();
    ASSERT_FALSE(resources.empty());
    ASSERT_FALSE(made.empty());
    for (TNodRess* ress : resources)
        AskEveryPage(*ress, ress->GetPath() + " (class " + std::string(ress->Class().Name()) + ")");
    for (TNod* block : made)
        AskEveryPage(*block, block->GetPath() + " (class " + std::string(block->Class().Name()) + ")");
    Run(1500);
    EXPECT_FALSE(app->Terminated());
}

} // namespace

namespace {

void Collect(TNod& node, std::vector<TNod*>& out)
{
    out.push_back(&node);
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) Collect(*child, out);
}

TEST_F(EveryClassPages, EveryNodeOfTheProgramsTreeAnswersAGetWithoutActing)
{
    MakeEveryClass();
    std::vector<TNod*> nodes;
    for (TNod* child = root->FirstChild(); child != nullptr; child = child->NextSibling()) Collect(*child, nodes);
    std::vector<std::string> paths;
    for (TNod* node : nodes) paths.push_back(Url(*node, 0));
    // By path, asked again each time: a page may change the tree (a GET that made or freed nodes would show here).
    for (const std::string& path : paths)
        for (const std::uint8_t level : { 0, 2, 4 }) {
            (void)ShellPage(*root, path, level);
            ASSERT_FALSE(app->Terminated()) << "a GET of " << path << " ended the program";
        }
    std::vector<TNod*> after;
    for (TNod* child = root->FirstChild(); child != nullptr; child = child->NextSibling()) Collect(*child, after);
    EXPECT_EQ(after.size(), nodes.size()) << "GETs changed the number of nodes";
}

} // namespace
