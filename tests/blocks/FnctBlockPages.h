#pragma once

// The pages of blocks in a resource of a plant folder, served by the web server's own dispatch (the road of a
// browser's request: session, levels, posted fields): ":Site" is read from user level 1 and written from
// level 3, its resource "R2" holds the blocks a test makes in its FNCT folder.

#include "blocks/FnctFixtures.h"
#include "tree/NodPropTable.h"
#include "web/WebTestRequest.h"

#include <string>
#include <string_view>

class TFnctPagesTest : public TFnctTest {
protected:
    // The plant's folder: pages readable from level 1, written from level 3 (as the program's process folder).
    class TSite : public TNodFolder {
    public:
        DORVAN_NOD_CLASS(TSite);
        std::uint8_t ReadLevel() const override { return 1; }
        std::uint8_t WriteLevel() const override { return 3; }
    };

    // A folder only the administrator reads and writes.
    class TVault : public TNodFolder {
    public:
        DORVAN_NOD_CLASS(TVault);
        std::uint8_t ReadLevel() const override { return 4; }
        std::uint8_t WriteLevel() const override { return 4; }
    };

    void SetUp() override
    {
        TFnctTest::SetUp();
        site = root->CreateChild(TSite::StaticClass(), "Site", true);
        ASSERT_NE(site, nullptr);
        ress = Make<TNodRessDIY>("R2", site);
        ASSERT_NE(ress, nullptr);
        blocks = ress->ChildById(TRessProp::FNCT);
        ASSERT_NE(blocks, nullptr);
    }
    // The page at `path` for a user of `level`; a body makes it a POST, `post` too.
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {}, bool post = false)
    {
        TWebTestRequest request(*root);
        request.Path(path).UserLevel(level);
        if (!body.empty()) request.Body(body);
        if (post) request.Post();
        // The texts as a person reads them: the page writes their blanks as non-breaking spaces.
        std::string page = request.Run();
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at + 1))
            page.replace(at, 6, " ");
        return page;
    }
    static std::string Url(const TNod& node) { return node.GetPath(); }
    template <class T> T* Block(std::string_view name) { return MakeBlock<T>(name, blocks); }

    TNod* site = nullptr;
    TNodRess* ress = nullptr;
    TNod* blocks = nullptr;
};

inline DORVAN_NOD_CLASS_DEF(TFnctPagesTest::TSite, TNodFolder,
    ClassInfo(0, 9330, kDefaultIcon, 0)) inline DORVAN_NOD_CLASS_DEF(TFnctPagesTest::TVault, TNodFolder,
    ClassInfo(0, 9331, kDefaultIcon, 0))
