// Random titles, parameters, links and frame targets through the scripts the actors write: the navigation
// scripts of signals and buttons, the menu's click statements and item records. A strict reader of script
// strings parses each output back: every string ends where it should, what stands outside the strings is
// code of names, numbers and punctuation only (no text of the tree leaks into it), and no "</" can end the
// script element.

#include "entries/FuzzSynMenu.h"
#include "html/HTMLBuffer.h"
#include "resources/RessPageFixture.h"
#include "synoptic/Syn_ActeurMenu.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The length runs from 0 to most inclusive, because the modulus is most + 1, so empty texts turn
// up among the inputs too.
std::string RandomText(std::mt19937& random, std::size_t most)
{
    // Characters are drawn one by one, not as whole words, so a "</" arises only when '<' and '/'
    // happen to be drawn in a row. Quotes, backslashes and line breaks would end or break a script
    // string if they were written unescaped.
    static constexpr std::string_view kAlphabet
        = "aZ09_.-/:;=&?#%'\"\\<>()[]{} \r\n\t|+parent_blank_top_self javascript:alert(1)</script>\x01\xE9";
    std::string text;
    const std::size_t length = random() % (most + 1);
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[random() % kAlphabet.size()];
    return text;
}

std::string RandomFrame(std::mt19937& random)
{
    static const char* kFrames[] = { "_blank", "_top", "_self", "_parent", "", "Right", "parent.parent", "a.b" };
    // About one frame in three is random text of at most 12 characters; the others come from the
    // fixed names, which include an empty one and dotted ones.
    return random() % 3 == 0 ? RandomText(random, 12) : kFrames[random() % std::size(kFrames)];
}

// Checks what the strict reader leaves once the strings are taken out; a leading '!' there counts
// as a failed parse. The ASSERTs return from this helper only, so the calling test goes on to its
// next script.
void ExpectStrict(const std::string& script, const std::string& what)
{
    EXPECT_EQ(script.find("</"), std::string::npos) << what << "\n" << script;
    const std::string code = FuzzScriptCodeOutsideStrings(script);
    ASSERT_FALSE(!code.empty() && code.front() == '!') << code << " in " << what << "\n" << script;
    for (char c : code) {
        // The cast matters: isalnum is undefined for a negative char, which a byte such as \xE9 is
        // where char is signed.
        const bool allowed = std::isalnum(static_cast<unsigned char>(c)) != 0
            || std::string_view("_.(){};=,+[]$| ").find(c) != std::string_view::npos;
        ASSERT_TRUE(allowed) << "code character '" << c << "' in " << what << "\n" << script << "\ncode: " << code;
    }
}

class ScriptStrings : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterSynopticClasses(registry);
        auto* synoptics = TNod::Create(TNodFolderSynoptique::StaticClass(), "SYN", *root);
        synoptics->Command(TNodCommand::Start);
        page = synoptics->CreateChild(TNodSynoptique::StaticClass(), "SYN_1", true);
        menu = static_cast<TNodWebActMenu*>(page->CreateChild(TNodWebActMenu::StaticClass(), "M1", true));
        // Numbering comes after the menu's creation, so the menu is already among the page's
        // children.
        static_cast<TNodSynoptique*>(page)->NumberActors();
        root->Run();
    }
    TNod* page = nullptr;
    TNodWebActMenu* menu = nullptr;
};

TEST_F(ScriptStrings, RandomTextsStayInTheirStrings)
{
    // mt19937 gives the same sequence for the same seed, so a failing round comes back on the next
    // run. Adding or reordering a draw changes the inputs after it.
    std::mt19937 random(20261217);
    auto* link
        = static_cast<TNodWebActMenuItem*>(menu->Items()->CreateChild(TNodWebActMenuItem::StaticClass(), "L", true));
    auto* variable
        = static_cast<TNodWebActMenuItem*>(menu->Items()->CreateChild(TNodWebActMenuItem::StaticClass(), "V", true));
    ASSERT_TRUE(variable->SetPropLong(TMenuItemProp::Kind, 2));
    // The item's path names the item itself, a node certain to exist, so the SetBool in each round
    // changes the very node the path refers to.
    ASSERT_TRUE(variable->ChildById(TMenuItemProp::Path)->SetValueText(variable->GetRootPath()));
    THTMLBuffer html;
    for (int round = 0; round < 400; ++round) {
        const std::string url = RandomText(random, 40);
        const std::string frame = RandomFrame(random);
        const std::string size = RandomText(random, 6);
        for (TNavForm form : { TNavForm::Signal, TNavForm::Button })
            ExpectStrict(SynNavigationScript(url, frame, size, size, round % 2 == 0, form), url + " | " + frame);
        ExpectStrict(SynMenuClickScript(url, frame, RandomText(random, 10), size, size), url + " | " + frame);

        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Title, RandomText(random, 70)));
        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Link, url));
        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Param, RandomText(random, 30)));
        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Frame, frame));
        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Icon, RandomText(random, 20)));
        ASSERT_TRUE(variable->SetPropText(TMenuItemProp::Title, RandomText(random, 70)));
        // Together with the % 2 of the record call below, rounds 0 to 3 cover the four pairings:
        // both true, both false, only the flag, only the value.
        ASSERT_TRUE(variable->SetBool(round % 3 == 0));
        std::string statement;
        menu->GetEventScript(html, 4, statement);
        ExpectStrict(statement, "click of " + url + " | " + frame);
        ExpectStrict(menu->ItemRecord(html, *link, 0, true), "record of " + link->Title());
        ExpectStrict(menu->ItemRecord(html, *variable, 1, round % 2 == 0), "record of " + variable->Title());
    }
}

} // namespace
