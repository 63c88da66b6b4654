// Random requests on a small synoptic page through the server's own dispatch: sub-pages, ITEM, UpDown, KILL,
// ArgScript, posted element ids and the revision; random style writes; random SynURL answers of the page
// script. Nothing may crash or hang, the page stays where it is unless an installer deleted it, and a GET
// never changes the tree.

#include "resources/RessPageFixture.h"
#include "script/Nod_Script.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class TNodTestProcess2 : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodTestProcess2);
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
};
DORVAN_NOD_CLASS_DEF(TNodTestProcess2, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

std::string RandomText(std::mt19937& random, std::size_t most)
{
    // Characters are drawn one at a time, so %22 and %27 turn up whole only by chance; listing
    // them makes the percent sign and the digit 2 more frequent.
    static constexpr std::string_view kAlphabet = "C_0123456789abc%22%27\"'<>&|?/:.=-;\\ \r\nhttpHTTP";
    std::string text;
    // The length runs from 0 to most, both included, so empty texts occur too.
    const std::size_t length = random() % (most + 1);
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[random() % kAlphabet.size()];
    return text;
}

std::string RandomId(std::mt19937& random)
{
    // C_ with two groups of four digits and the ending zero takes 11 bytes. The values stay below
    // 40 and 6, so a group never grows past four digits: 3 and 1 give C_00030001.
    char id[16];
    std::snprintf(id, sizeof id, "C_%04u%04u", unsigned(random() % 40), unsigned(random() % 6));
    // One result in four is free text instead of a well-formed id.
    return random() % 4 == 0 ? RandomText(random, 12) : std::string(id);
}

class SynopticFuzz : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterSynopticClasses(registry);
        TNod* process = TNod::Create(TNodTestProcess2::StaticClass(), "vexo", *root);
        process->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderSynoptique*>(TNod::Create(TNodFolderSynoptique::StaticClass(), "SYN", *process));
        folder->Command(TNodCommand::Start);
        page = static_cast<TNodSynoptique*>(folder->CreateChild(TNodSynoptique::StaticClass(), "SYN_1", true));
        // Three actors against id numbers from 0 to 5: some random ids hit an actor and others
        // name none.
        for (const char* name : { "A1", "A2", "A3" })
            ASSERT_NE(page->CreateChild(TNodWebActeur::StaticClass(), name, true), nullptr);
        style = folder->Styles()->AddStyle();
        root->Run();
    }
    TNodFolderSynoptique* folder = nullptr;
    TNodSynoptique* page = nullptr;
    TNodWebStyle* style = nullptr;
};

TEST_F(SynopticFuzz, RandomRequestsNeverCrashAndGetsChangeNothing)
{
    // The fixed seed gives the same sequence of numbers on each run, so a failing round can be met
    // again.
    std::mt19937 random(20261217);
    const std::uint32_t sessions[] = { Session(admin), Session(oper) };
    for (int round = 0; round < 400; ++round) {
        if (round % 50 == 0) {
            // The random text may hold a single quote, which ends the literal early and leaves a
            // broken script. SetSource must return true even then.
            ASSERT_TRUE(page->Script()->SetSource(".SynURL = '" + RandomText(random, 40) + "' && .ActorValue\r"));
        }
        std::string query;
        if (random() % 2) query += UrlParam("ITEM", RandomId(random));
        // The cast makes half of the values negative: the range is -99999 to 99999.
        if (random() % 3 == 0) query += UrlParam("UpDown", std::to_string(static_cast<int>(random()) % 100000));
        if (random() % 5 == 0) query += UrlParam("KILL", random() % 2 ? page->GetRootPath() : RandomText(random, 20));
        if (random() % 3 == 0) query += UrlParam("ArgScript", RandomText(random, 300));
        std::string body;
        if (random() % 2) {
            // Half of the posts carry the current revision, so that they get past the check for an
            // older list and reach the code behind it.
            body = "WSynRev=" + (random() % 2 ? page->ActorListRevision() : RandomText(random, 8)) + "&";
            for (int n = random() % 4; n > 0; --n) body += UrlParam(RandomId(random), RandomText(random, 40));
            if (random() % 8 == 0) body += "BP_" + std::to_string(random() % 30) + "=1&";
            body += "Z=1";
        }
        const std::int32_t sub = static_cast<std::int32_t>(random() % 16);
        const std::uint32_t session = sessions[random() % 2];
        const std::size_t before = page->ChildCount();
        (void)Page(session, *page, sub, query, body);
        root->Run();
        // Asked of the folder by name before page is used again, since the pointer is dead once
        // the page has been deleted.
        if (folder->ChildByName("SYN_1") == nullptr) {
            // Only an installer's post deletes the page: made again for the next rounds.
            ASSERT_FALSE(body.empty());
            page = static_cast<TNodSynoptique*>(folder->CreateChild(TNodSynoptique::StaticClass(), "SYN_1", true));
            for (const char* name : { "A1", "A2", "A3" })
                ASSERT_NE(page->CreateChild(TNodWebActeur::StaticClass(), name, true), nullptr);
            root->Run();
            // The count taken before the request belonged to the deleted page, so the comparison
            // below is skipped. The new page has no script until the next round divisible by 50.
            continue;
        }
        // An empty body means a GET. Posts are left out because they may rightly add or delete
        // actors.
        if (body.empty()) {
            EXPECT_EQ(page->ChildCount(), before) << "a GET changed the page: " << query;
        }
    }
}

TEST_F(SynopticFuzz, RandomStyleWritesStayInTheirRanges)
{
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        // Ids run from 0 to 14 and the kind of write is drawn apart from them, so texts also reach
        // numeric properties and numbers reach texts.
        const std::int32_t id = static_cast<std::int32_t>(random() % 15);
        if (random() % 2)
            (void)style->SetPropText(id, RandomText(random, 40));
        else
            (void)style->SetPropLong(id, static_cast<std::int32_t>(random()));
        // The results of the writes are ignored: a value may be refused or limited, but what is
        // stored afterwards must be in range.
        const WebStyleRec& s = style->Style();
        // -1 is allowed beside the 24-bit colours.
        for (std::int32_t colour : { s.textColour, s.background, s.background2, s.shadowColour })
            ASSERT_TRUE(colour >= -1 && colour <= 0xFFFFFF);
        ASSERT_LE(s.fontStyle, 3);
        ASSERT_LE(s.verticalAlign, 8);
        ASSERT_LE(s.textAlign, 4);
        ASSERT_LE(s.transparency, 100);
        ASSERT_LE(s.flashAlarm, 8);
        ASSERT_LE(s.fontName.size(), 31u);
        // These characters could end a style value or an HTML attribute, so none may stay in a
        // font name.
        ASSERT_EQ(s.fontName.find_first_of(";{}\"'<>"), std::string::npos);
    }
}

} // namespace
