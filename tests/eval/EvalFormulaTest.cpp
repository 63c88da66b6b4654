// The formula property: its value is the expression text, writing it evaluates once and sets the error
// flag, the owner's typed reads, saving and loading, and the four pages of its editor through the web
// server's own dispatch.

#include "eval/Eval_Formula.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_BDClass.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A block that names its formula property "Expr", as the blocks do with language-neutral names.
class TFormulaBlock : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TFormulaBlock", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9121),
            &MakeNod<TFormulaBlock> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::string GetPropName(std::int32_t id) const override { return id == 1 ? "Expr" : std::string(); }
    // Guests read it, installers write it.
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
};

// The site's codes: administrators only.
class TCodeFolder : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TCodeFolder", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9124),
            &MakeNod<TCodeFolder> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::uint8_t ReadLevel() const override { return 4; }
};

class FormulaProperty : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        block = Add<TFormulaBlock>(*root, "Block");
        level = Add<TNodVarDouble>(*block, "Level");
        ASSERT_TRUE(level->SetValueText("2,5"));
        formula = static_cast<TNodPropFormula*>(block->AddProp(1, TNodPropFormula::StaticClass(), 0xB7, 0));
        ASSERT_NE(formula, nullptr);
        root->Run();
    }
    bool Write(std::string_view text)
    {
        QodValue value;
        QodSetString(value, text);
        return formula->SetValue(value);
    }
    std::string Page(std::int32_t mode, std::uint8_t userLevel, std::string_view body = {})
    {
        TWebTestRequest request(*root);
        std::string path = "/Block/" + formula->GetName();
        if (mode != 0) path += "-" + std::to_string(mode);
        request.Path(path).UserLevel(userLevel);
        if (!body.empty()) request.Body(body);
        // Captions keep their words together with no-break spaces.
        std::string text = request.Run();
        for (std::size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
            text.replace(at, 6, " ");
        return text;
    }

    TFormulaBlock* block = nullptr;
    TNodVarDouble* level = nullptr;
    TNodPropFormula* formula = nullptr;
};

TEST_F(FormulaProperty, ValueIsTheTextAndWritingItEvaluatesOnce)
{
    EXPECT_EQ(formula->GetClassCode(), TNodPropFormula::kClassCode);
    EXPECT_FALSE(formula->ErrorFlag()); // an empty text is no error
    EXPECT_EQ(formula->GetValueText(), "");

    ASSERT_TRUE(Write("..Level*2"));
    EXPECT_EQ(formula->GetValueText(), "..Level*2");
    EXPECT_FALSE(formula->ErrorFlag());
    EXPECT_DOUBLE_EQ(formula->EvalFloat(), 5.0);
    EXPECT_EQ(formula->EvalText(), "5");
    EXPECT_TRUE(formula->EvalDigital());

    ASSERT_TRUE(Write("#Unknown+1"));
    EXPECT_TRUE(formula->ErrorFlag());
    EXPECT_DOUBLE_EQ(formula->EvalFloat(), 0.0);
    EXPECT_EQ(formula->EvalText(), "");

    // The owner's reads follow the tree: a changed input, a removed one.
    ASSERT_TRUE(Write("..Level>2"));
    EXPECT_TRUE(formula->EvalDigital());
    ASSERT_TRUE(level->SetValueText("1"));
    EXPECT_FALSE(formula->EvalDigital());
    EXPECT_FALSE(formula->ErrorFlag());
    ASSERT_TRUE(block->DeleteChild(level));
    EXPECT_FALSE(formula->EvalDigital());
    EXPECT_TRUE(formula->ErrorFlag());

    // A text of any length is kept to its first 255 characters.
    ASSERT_TRUE(Write(std::string(300, '1')));
    EXPECT_EQ(formula->GetValueText().size(), 255u);
}

TEST_F(FormulaProperty, AFormulaItsOwnerDoesNotNameIsCalledFormula)
{
    EXPECT_EQ(formula->GetName(), "Expr");
    auto* loose = Add<TNodFolder>(*root, "Loose");
    auto* unnamed
        = static_cast<TNodPropFormula*>(loose->AddPropNamed(7, TNodPropFormula::StaticClass(), 0xB7, "Saved"));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetName(), "Formula");
    EXPECT_EQ(root->FindPath(":Loose.Formula"), unnamed);
}

TEST_F(FormulaProperty, AChangedTextIsAnnounced)
{
    int changes = 0;
    TNodCallbackSubscriber watcher([&changes](TNod&, TNodReason reason) {
        if (reason == TNodReason::Changed) ++changes;
    });
    ASSERT_TRUE(formula->Subscribe(watcher));
    ASSERT_TRUE(Write("1+1"));
    ASSERT_TRUE(Write("1+1"));
    EXPECT_EQ(changes, 1);
}

TEST_F(FormulaProperty, TheTextTravelsWithTheTree)
{
    ASSERT_TRUE(Write("'a'&&'b'"));
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterFunctionClasses(registry);
    EXPECT_EQ(&registry.NodClassFromCode(TNodPropFormula::kClassCode), &TNodPropFormula::StaticClass());

    TBuffer saved(1024, 1024);
    ASSERT_TRUE(block->WriteQOD(saved, true));
    QodValue record;
    bool found = false;
    saved.Seek(0);
    while (QodRead(saved, record))
        if (record.type == TQodType::String && record.text == "'a'&&'b'") found = true;
    EXPECT_TRUE(found);
}

TEST_F(FormulaProperty, ResultKindChoosesHowTheResultFrameShowsIt)
{
    ASSERT_TRUE(Write("..Level>1"));
    formula->SetResultKind(TFormulaKind::Digital);
    std::string result = Page(TFormulaPage::Result, 4);
    EXPECT_NE(result.find("id=\"FormulaResult\" style=\"font-size:12px;\">True<"), std::string::npos) << result;
    formula->SetResultKind(TFormulaKind::Analog);
    result = Page(TFormulaPage::Result, 4);
    EXPECT_NE(result.find(">1<"), std::string::npos) << result;
    ASSERT_TRUE(Write("'<b>'&&..Level"));
    formula->SetResultKind(TFormulaKind::Text);
    result = Page(TFormulaPage::Result, 4);
    EXPECT_NE(result.find("<textarea"), std::string::npos) << result;
    EXPECT_NE(result.find("&lt;b&gt;2,5"), std::string::npos) << result; // escaped
    EXPECT_EQ(result.find("<b>2,5"), std::string::npos) << result;
}

TEST_F(FormulaProperty, TheResultFrameReadsWithTheLevelOfTheSessionUser)
{
    auto* codes = Add<TCodeFolder>(*root, "Codes");
    ASSERT_TRUE(Add<TNodVarLong>(*codes, "Door")->SetValueText("4711"));
    ASSERT_TRUE(Write(":Codes.Door+..Level*0"));
    ASSERT_FALSE(formula->ErrorFlag()); // the owner reads for the tree
    struct TCase {
        std::uint8_t kind;
        const char* shown; // what the frame shows the administrator
        const char* refused; // and a guest or an installer
    };
    for (const TCase& c :
        { TCase { TFormulaKind::Analog, ">4711<", ">0<" }, TCase { TFormulaKind::Digital, ">True<", ">False<" },
            TCase { TFormulaKind::Text, ">4711</textarea>", "></textarea>" } }) {
        formula->SetResultKind(c.kind);
        const std::string admin = Page(TFormulaPage::Result, 4);
        EXPECT_NE(admin.find(c.shown), std::string::npos) << admin;
        EXPECT_EQ(admin.find("Error in formula !"), std::string::npos) << admin;
        for (const std::uint8_t level : { 1, 3 }) {
            const std::string page = Page(TFormulaPage::Result, level);
            // The value as a page shows it (an element's text or an attribute's value): a bare "4711" can be
            // part of the page's random session number.
            for (const char* shown : { ">4711", "\"4711", "=4711" })
                EXPECT_EQ(page.find(shown), std::string::npos) << "level " << int(level) << ": " << page;
            EXPECT_NE(page.find(c.refused), std::string::npos) << page;
            EXPECT_NE(page.find("Error in formula !"), std::string::npos) << page;
        }
    }
    // The refusal is the reader's: the formula's own state, and what its owner reads, stay.
    EXPECT_FALSE(formula->ErrorFlag());
    EXPECT_DOUBLE_EQ(formula->EvalFloat(), 4711.0);
    EXPECT_NE(Page(TFormulaPage::Edit, 3).find(">Formula</td>"), std::string::npos);
}

TEST_F(FormulaProperty, TheFramesetHoldsTheThreeFrames)
{
    const std::string frameset = Page(TFormulaPage::Frameset, 4);
    EXPECT_NE(frameset.find("HTML 4.01 Frameset"), std::string::npos) << frameset;
    EXPECT_NE(frameset.find("<title>:Block." + formula->GetName() + "</title>"), std::string::npos) << frameset;
    EXPECT_NE(frameset.find("id=\"FrFWC\" cols=\"*,300\""), std::string::npos);
    EXPECT_NE(frameset.find("id=\"FrFMM\" rows=\"225,200\""), std::string::npos);
    const std::size_t edit = frameset.find("name=\"FrFormulaEdit\"");
    const std::size_t result = frameset.find("name=\"FrFormulaResult\"");
    const std::size_t slide = frameset.find("name=\"FrFormulaSlide\"");
    ASSERT_NE(edit, std::string::npos);
    ASSERT_NE(result, std::string::npos);
    ASSERT_NE(slide, std::string::npos);
    EXPECT_LT(edit, result);
    EXPECT_LT(result, slide);
    EXPECT_NE(frameset.find("/Block/" + formula->GetName() + "-3\""), std::string::npos) << frameset;
}

TEST_F(FormulaProperty, TheEditFrameShowsTheStateAndTakesThePostedText)
{
    ASSERT_TRUE(Write("1+"));
    std::string edit = Page(TFormulaPage::Edit, 4);
    EXPECT_NE(edit.find("id=\"FormulaState\" style=\"font-size:12px;color:#000000;\">Formula</td>"), std::string::npos)
        << edit;
    EXPECT_NE(edit.find("BP_12"), std::string::npos) << edit; // the validate button
    EXPECT_NE(edit.find("cols=\"61\" rows=\"5\" maxlength=\"255\""), std::string::npos) << edit;
    EXPECT_NE(edit.find(">1+</textarea>"), std::string::npos) << edit;
    EXPECT_NE(edit.find("FrFormulaResult.location.replace("), std::string::npos) << edit;

    // An installer posts a text with an unknown constant: taken, and shown as an error.
    const std::string field = ":Block." + formula->GetName();
    edit = Page(TFormulaPage::Edit, 4, field + "=%23Foo%2B1&BP_12=1");
    EXPECT_EQ(formula->GetValueText(), "#Foo+1");
    EXPECT_TRUE(formula->ErrorFlag());
    EXPECT_NE(edit.find("Error in formula !"), std::string::npos) << edit;

    // A guest may read the editor but not write the formula: the area is read-only, the post is ignored.
    edit = Page(TFormulaPage::Edit, 1);
    EXPECT_NE(edit.find("readonly"), std::string::npos) << edit;
    EXPECT_EQ(edit.find("BP_12"), std::string::npos) << edit;
    (void)Page(TFormulaPage::Edit, 1, field + "=1&BP_12=1");
    EXPECT_EQ(formula->GetValueText(), "#Foo+1");
}

TEST_F(FormulaProperty, TheSidePanelHoldsTheTwoTrees)
{
    const std::string slide = Page(TFormulaPage::Slide, 4);
    EXPECT_NE(slide.find(">Function<"), std::string::npos) << slide;
    EXPECT_NE(slide.find(">Variable<"), std::string::npos) << slide;
    EXPECT_NE(slide.find("MenuFFnctTree"), std::string::npos) << slide;
    EXPECT_NE(slide.find("MenuFVarTree"), std::string::npos) << slide;
    EXPECT_NE(slide.find(":Block.Level"), std::string::npos) << slide; // a value a double click inserts
    EXPECT_NE(slide.find("function WDoubleClickEventFVarTree(TheValue){WFormulaInsert(TheValue);}"), std::string::npos)
        << slide;
    EXPECT_NE(slide.find("function WFormulaInsert(TheValue)"), std::string::npos) << slide;
    // Objects the user may not read stay out of the tree.
    const std::string guest = Page(TFormulaPage::Slide, 1);
    EXPECT_EQ(guest.find(":Secret"), std::string::npos) << guest;
}

TEST_F(FormulaProperty, WithoutEvaluatorEverythingIsEmptyAndFlagged)
{
    auto detached = TNod::CreateDetached(TNodPropFormula::StaticClass(), "F");
    auto* alone = static_cast<TNodPropFormula*>(detached.get());
    ASSERT_NE(alone->Evaluator(), nullptr); // made when created
    detached->Command(TNodCommand::Destroy);
    EXPECT_EQ(alone->Evaluator(), nullptr);
    QodValue value;
    QodSetString(value, "1");
    EXPECT_TRUE(alone->SetValue(value));
    EXPECT_TRUE(alone->ErrorFlag());
    EXPECT_EQ(alone->GetValueText(), "");
    EXPECT_FALSE(alone->EvalDigital());
    EXPECT_EQ(alone->EvalText(), "");
}

} // namespace
