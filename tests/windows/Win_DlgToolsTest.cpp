/*
 * Drives the dialog helpers, the drawing helpers, the progress form and the scroll list, and
 * checks both what they return and what they leave behind. The dialog tests queue an answer on the
 * headless backend before calling a helper, then look at the result, at the variable passed in and
 * at the recorded dialogs. When no answer is queued, the default button or the initial folder is
 * what comes back. Drawing is checked through the list of operations a canvas records, so the
 * order of the drawing calls is part of what is tested.
 */
#include "winframe/Win_DlgTools.h"

#include "kernel/K2Intl.h"
#include "windows/ShellFixtures.h"
#include "windows/WProgress.h"
#include "windows/Win_Scroll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using ::testing::ElementsAre;

namespace {

class DlgToolsTest : public ShellTest { };

struct TBoxCase {
    const char* name;
    std::function<bool(std::string_view)> ask; // answers the tool's result (DlgWarning: always true)
    TMsgButtons buttons;
    TModalResult defaultButton;
    TMsgDlgType type;
    // The result expected when no answer is queued and the box therefore closes with its default
    // button.
    bool resultOnDefault;
};

TEST_F(DlgToolsTest, EachBoxHasItsButtonsItsDefaultAndTheProgramsCaption)
{
    const TBoxCase cases[] = {
        { "DlgWarning",
            [](std::string_view t) {
                DlgWarning(t);
                return true;
            },
            { TModalResult::Ok }, TModalResult::Ok, TMsgDlgType::Warning, true },
        { "DlgOkCancel", [](std::string_view t) { return DlgOkCancel(t); }, { TModalResult::Ok, TModalResult::Cancel },
            TModalResult::Cancel, TMsgDlgType::Confirmation, false },
        { "DlgYesNo", [](std::string_view t) { return DlgYesNo(t); }, { TModalResult::Yes, TModalResult::No },
            TModalResult::Yes, TMsgDlgType::Confirmation, true },
        { "DlgYesNoDefNo", [](std::string_view t) { return DlgYesNoDefNo(t); }, { TModalResult::Yes, TModalResult::No },
            TModalResult::No, TMsgDlgType::Confirmation, false },
    };
    for (const TBoxCase& c : cases) {
        // Without this, the boxes of earlier cases would still be listed, and the size check and
        // Shown()[0] below would look at the wrong box.
        headless->ClearShown();
        EXPECT_EQ(c.ask("question"), c.resultOnDefault) << c.name;
        ASSERT_EQ(headless->Shown().size(), 1u) << c.name;
        const TShownDialog& shown = headless->Shown()[0];
        EXPECT_EQ(shown.caption, "Dorvan-Tool") << c.name;
        EXPECT_EQ(shown.text, "question") << c.name;
        EXPECT_EQ(shown.buttons, c.buttons) << c.name;
        EXPECT_EQ(shown.defaultButton, c.defaultButton) << c.name;
    }
    // Scripted answers take the other button.
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    EXPECT_TRUE(DlgOkCancel("x"));
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    EXPECT_TRUE(DlgYesNoDefNo("x"));
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    EXPECT_FALSE(DlgYesNo("x"));
    // This transcript comes from the last case of the loop, the only No-by-default box asked with
    // "question"; the later calls use "x". The star marks the default button.
    EXPECT_NE(terminal.find("[Dorvan-Tool]\nquestion\n [Yes] [No*] -> No (default)\n"), std::string::npos) << terminal;
}

TEST_F(DlgToolsTest, InputDialogCopiesTheEditBackOnOkCutToTheMaximum)
{
    std::string text = "old";
    // The callback works on the dialog while it is shown. None leaves the outcome to the button
    // the callback clicks: Ok here gives true, Cancel in the next test gives false.
    headless->Answer(TDialogAnswer::Form(TModalResult::None, [](TCustomForm& form) {
        auto& dialog = static_cast<TDlgFiche&>(form);
        EXPECT_EQ(dialog.DlgZoneEdite.Text(), "old");
        EXPECT_EQ(dialog.DlgZoneEdite.SelLength(), 3) << "the whole text is selected";
        EXPECT_EQ(dialog.DlgZoneEdite.PasswordChar(), '*');
        EXPECT_EQ(dialog.DlgBpOk.Caption(), "Ok");
        EXPECT_EQ(dialog.DlgBpCancel.Caption(), "Annuler") << "the store's text in the current language";
        EXPECT_EQ(dialog.Caption(), "Label");
        dialog.DlgZoneEdite.UserType("a much longer text");
        dialog.DlgBpOk.UserClick();
    }));
    EXPECT_TRUE(DlgInput("Label", text, 6, true, 0));
    // "a much longer text" is cut to the maximum of 6 given in the call, which leaves "a much".
    EXPECT_EQ(text, "a much");
}

TEST_F(DlgToolsTest, InputDialogCancelledLeavesTheTextAndAnswersFalse)
{
    std::string text = "kept";
    headless->Answer(TDialogAnswer::Form(TModalResult::None, [](TCustomForm& form) {
        auto& dialog = static_cast<TDlgFiche&>(form);
        dialog.DlgZoneEdite.UserType("changed");
        dialog.DlgBpCancel.UserClick();
    }));
    EXPECT_FALSE(DlgInput("Label", text, 63, false, 0));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(app->ComponentCount(), 0u) << "the dialog is freed";
}

TEST_F(DlgToolsTest, FileDialogsCopyTheChoiceBackAndKeepTheNameWhenCancelled)
{
    std::string name = "in.txt";
    headless->Answer(TDialogAnswer::File("/tmp/a-long-file-name.txt"));
    EXPECT_TRUE(DlgOpenFile(name, 10, "Open", TxtFileFilter()));
    // The limit of 10 applies to the path copied back: "/tmp/a-lon" is its first 10 characters.
    EXPECT_EQ(name, "/tmp/a-lon");
    headless->Answer(TDialogAnswer::Cancel(TDialogKind::FileDialog));
    EXPECT_FALSE(DlgSaveFile(name, 255, "Save", "TXT", TxtFileFilter()));
    // The limit was 255 this time, so an unchanged name shows that the cancelled dialog wrote
    // nothing to it.
    EXPECT_EQ(name, "/tmp/a-lon");
    EXPECT_EQ(DlgSelectFolder("Folder", "/", "/start"), "/start") << "nobody chooses: the initial folder";
    headless->Answer(TDialogAnswer::Folder("/chosen"));
    EXPECT_EQ(DlgSelectFolder("Folder", "/", "/start"), "/chosen");
}

TEST_F(DlgToolsTest, FiltersAreTranslatedAndGermanFallsBackToFrenchForTheUpdateFile)
{
    EXPECT_EQ(TxtFileFilter(), "Fichier texte|*.TXT");
    IntlSetLanguage(kLanguageGerman);
    ASSERT_EQ(IntlLanguage(), kLanguageGerman);
    EXPECT_EQ(TxtFileFilter(), "Textdatei|*.TXT");
    // The text is held in single bytes. The space after \xE0 also ends the hex escape, so no
    // following letter can be taken into it.
    EXPECT_EQ(HexFileFilter(), "Fichier de mise \xE0 jour|*.HEX");
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(HexFileFilter(), "UpDate File|*.HEX");
    // Goes back to French, the language the first check of this test relies on.
    IntlSetLanguage(kLanguageFrench);
}

TEST_F(DlgToolsTest, ShiftStateAndBeepComeFromTheBackend)
{
    headless->SetShiftState({ true, false, true });
    // The three flags become bits 0, 1 and 2: the first and third are set, so 1 + 4 = 5.
    EXPECT_EQ(GetShiftState(), 5);
    PlayDefaultBeep();
    EXPECT_EQ(headless->Beeps(), 1);
}

TEST(DlgDrawingTest, FrameAndHeaderCellDrawTheirEdgesAndText)
{
    TForm form(nullptr);
    TCanvas& canvas = form.Canvas();
    const TRect cell { 10, 20, 110, 40 };
    EXPECT_EQ(RectInflate(cell, -2), (TRect { 12, 22, 108, 38 }));
    EXPECT_EQ(MakePoint(3, 4), (TPoint { 3, 4 }));

    EXPECT_EQ(DrawFrame3D(canvas, cell, false), (TRect { 12, 22, 108, 38 }));
    ASSERT_EQ(canvas.Ops().size(), 2u);
    EXPECT_EQ(canvas.Ops()[0].edge, TEdge::RaisedOuter);
    EXPECT_EQ(canvas.Ops()[0].sides, kSideBottom | kSideRight);
    EXPECT_EQ(canvas.Ops()[1].edge, TEdge::RaisedInner);
    // The outer edge drew just the bottom and right sides, so the inner edge gets a rectangle one
    // pixel shorter on those two sides: 110 becomes 109 and 40 becomes 39. The returned rectangle
    // is the cell less 2 pixels on each side.
    EXPECT_EQ(canvas.Ops()[1].rect, (TRect { 10, 20, 109, 39 }));

    // Starts an empty list of operations; otherwise the two edges drawn above would be counted in
    // the next size check.
    canvas.BeginPaint();
    // A colour the button face does not use, so that a brush left changed would show in the last
    // check of this block.
    canvas.brushColor = kClRed;
    (void)DrawButtonFace(canvas, cell, true, false);
    ASSERT_EQ(canvas.Ops().size(), 3u);
    EXPECT_EQ(canvas.Ops()[0].kind, TCanvasOpKind::FillRect);
    EXPECT_EQ(canvas.Ops()[0].brushColor, kClButtonFace);
    EXPECT_EQ(canvas.Ops()[1].edge, TEdge::SunkenInner);
    EXPECT_EQ(canvas.brushColor, kClRed) << "the brush is restored";

    canvas.BeginPaint();
    DrawHeaderCell(canvas, cell, "Name");
    ASSERT_EQ(canvas.Ops().size(), 3u) << "no fill, two edges, the text";
    const TCanvasOp& text = canvas.Ops()[2];
    EXPECT_EQ(text.kind, TCanvasOpKind::TextRect);
    // The text starts 6 pixels right of and 3 below the corner of the cell at (10, 20).
    EXPECT_EQ(text.at, (TPoint { 16, 23 }));
    // The operation keeps the font as it was when the text was drawn, so it is bold here although
    // the canvas itself is back to a plain font.
    EXPECT_TRUE(text.font.bold);
    EXPECT_FALSE(canvas.font.bold);
}

// ---- progress window ------------------------------------------------------------------------------------

TEST_F(DlgToolsTest, ProgressWindowCaptionGaugeAndAlternatingColours)
{
    TWFormProgress& progress
        = CreateActiveForm<TWFormProgress>(nullptr, nullptr, TFormBuild::Now, "Reading", false, 40);
    EXPECT_EQ(progress.Caption(), "Reading...");
    EXPECT_TRUE(progress.Built());
    EXPECT_EQ(progress.Gauge.MaxValue(), 40);
    EXPECT_EQ(progress.ClientWidth(), 306);
    // Read before any progress is set, because each restart at 0 swaps the two colours; 25 does
    // not.
    const TColor fore = progress.Gauge.ForeColor();
    const TColor back = progress.Gauge.BackColor();
    progress.SetProgress(25);
    EXPECT_EQ(progress.GetProgress(), 25);
    progress.SetProgress(0);
    EXPECT_EQ(progress.Gauge.ForeColor(), back);
    progress.SetProgress(0);
    EXPECT_EQ(progress.Gauge.ForeColor(), fore) << "a second restart gives the first colours again";

    TWFormProgress& pie = CreateActiveForm<TWFormProgress>(nullptr, nullptr, TFormBuild::Now, "", true, 10);
    // The dots are added just to a caption that has text; an empty one stays empty.
    EXPECT_EQ(pie.Caption(), "");
    EXPECT_EQ(pie.Gauge.Kind(), TGaugeKind::Pie);
    EXPECT_FALSE(pie.Gauge.ShowText());
    EXPECT_EQ(pie.BorderStyle(), TFormBorderStyle::None);
    EXPECT_EQ(pie.Width(), 150);
}

// ---- scroll list ---------------------------------------------------------------------------------------

class ScrollTest : public ShellTest {
protected:
    // The base class must have app ready when it is constructed, since the initialisers already
    // use it. Time stamps are switched off so that items are plain "kind|text" and can be compared
    // literally.
    ScrollTest()
        : form(app->Make<TForm>())
        , list(*CreateScrollList(&form))
    {
        list.SetTimeStamps(false);
    }
    // Must stay declared before list: members are initialised in the order of declaration, and
    // list is created from form.
    TForm& form;
    TWinScroll& list;
};

TEST_F(ScrollTest, LinesAreCleanedAndPrefixedWithTheirKind)
{
    EXPECT_EQ(CreateScrollList(nullptr), nullptr);
    form.SetBounds(0, 0, 200, 130);
    // The tab becomes a bar, CR and LF become one \xAA each, and the remaining control character
    // becomes an underscore.
    list.AddLine(0, "a\tb\r\nc\x01");
    list.AddLine(3, "x");
    // An empty text adds no line, which is why two items are expected below and not three.
    list.AddLine(1, "");
    // The literal is split after \xAA because the c that follows is a hex digit and would be read
    // as part of the escape.
    EXPECT_THAT(list.Items(),
        ElementsAre("0|a|b\xAA\xAA"
                    "c_",
            "3|x"));

    list.Paint();
    std::vector<std::string> texts;
    std::vector<TColor> fills;
    for (const TCanvasOp& op : list.Canvas().Ops()) {
        if (op.kind == TCanvasOpKind::TextOut) texts.push_back(op.text);
        if (op.kind == TCanvasOpKind::FillRect) fills.push_back(op.brushColor);
    }
    // Painting replaces the leading kind number by a three-character mark: "TX " for kind 0, three
    // blanks for kind 3.
    EXPECT_THAT(texts,
        ElementsAre("TX |a|b\xAA\xAA"
                    "c_",
            "   |x"));
    EXPECT_THAT(fills, ElementsAre(kClSilver, kClWhite));
}

TEST_F(ScrollTest, TimeStampsUseTheLocalTime)
{
    list.SetTimeStamps(true);
    list.AddLine(2, "alarm");
    ASSERT_EQ(list.Count(), 1);
    // The time goes between the kind and the bar, with no separator after the 2.
    EXPECT_EQ(list.Items()[0], "2" + SecondsToText(NowLocal(), kDateTimeOfDay) + "|alarm");
}

TEST_F(ScrollTest, AFullListDropsItsOldestLinesFirst)
{
    form.SetBounds(0, 0, 200, 130); // ten lines of 13 pixels
    for (int i = 0; i < 10; ++i) list.AddLine(0, std::to_string(i));
    // The eleventh line in a list with room for ten: "0|0" goes and "0|1" becomes the first.
    list.AddLine(1, "new");
    ASSERT_EQ(list.Count(), 10);
    EXPECT_EQ(list.Items().front(), "0|1");
    EXPECT_EQ(list.Items().back(), "1|new");

    list.SetVAsc(true);
    // From here the count of 3 decides and no longer the height: of the ten lines kept so far, the
    // last two remain, followed by "z".
    list.SetNbMaxLine(3);
    list.AddLine(0, "z");
    EXPECT_THAT(list.Items(), ElementsAre("0|9", "1|new", "0|z"));

    // A line added during a pause does not show up in the items, so the last one is still "z".
    list.SetPause(true);
    list.AddLine(0, "ignored");
    EXPECT_EQ(list.Items().back(), "0|z");
}

TEST_F(ScrollTest, MaximumLineCountIsBounded)
{
    // Pairs of the value given and the value kept: the range is 1 to 32000, and values outside it
    // move to the nearer end.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 1 }, { 500, 500 }, { 32000, 32000 }, { 40000, 32000 } };
    for (const auto& [given, kept] : cases) {
        list.SetNbMaxLine(given);
        EXPECT_EQ(list.NbMaxLine(), kept) << given;
    }
}

} // namespace
