/*
 * Checks what message boxes, modal forms, file and folder dialogs, the beep and the shift state do
 * on the headless backend, where no person can answer. A test queues answers with headless->Answer
 * and then opens a dialog, which takes the next queued answer or, when none is left, falls back to
 * its default button or to a cancel. The opening call returns with the result already decided, so
 * answers must be queued before it. What was shown is read back from headless->Shown() and, for
 * message boxes, from the fixture's terminal string.
 */
#include "platform/vcl/VclDialogs.h"

#include "platform/VclFixture.h"
#include "platform/vcl/VclStdCtrls.h"
#include "platform/vcl/VclText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VclDialogsTest = VclFixture;

// Leaves the caption unset, so the box falls back to the title that the fixture gives the
// application.
TMessageBoxRequest Box(std::string text, TMsgButtons buttons, TModalResult defaultButton)
{
    TMessageBoxRequest request;
    request.text = std::move(text);
    request.type = TMsgDlgType::Confirmation;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return request;
}

// The default button is both the input and the expected answer, so a case needs no third field.
struct TDefaultCase {
    TMsgButtons buttons;
    TModalResult defaultButton;
};

// With nobody to answer, each box answers its default button, whatever the first button is.
TEST_F(VclDialogsTest, AnUnscriptedBoxAnswersItsDefaultButton)
{
    const TDefaultCase cases[] = {
        { { TModalResult::Yes, TModalResult::No }, TModalResult::No },
        { { TModalResult::Yes, TModalResult::No }, TModalResult::Yes },
        { { TModalResult::Ok, TModalResult::Cancel }, TModalResult::Cancel },
        { { TModalResult::Ok }, TModalResult::Ok },
        { { TModalResult::Yes, TModalResult::No, TModalResult::Cancel }, TModalResult::Cancel },
    };
    // The Yes/No pair runs with No and then with Yes as default, so code that picked the first
    // button, or a fixed one, would fail one of the two.
    for (const TDefaultCase& each : cases) {
        SCOPED_TRACE(ModalResultName(each.defaultButton));
        EXPECT_EQ(app->MessageBox(Box("question", each.buttons, each.defaultButton)), each.defaultButton);
        // The newest box is at the back of Shown(), and its scripted flag tells a fallback answer
        // from a queued one.
        EXPECT_FALSE(headless->Shown().back().scripted);
    }
}

TEST_F(VclDialogsTest, ScriptedAnswersAreTakenInOrderAndRecorded)
{
    // Two answers for three boxes: the third box finds the queue empty and must fall back to its
    // default.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    const TMsgButtons yesNo { TModalResult::Yes, TModalResult::No };
    EXPECT_EQ(
        app->MessageBox(Box("Do you really want to quit Dorvan-Tool ?", yesNo, TModalResult::No)), TModalResult::Yes);
    // The scripted No differs from this box's default Yes, which proves that the answer came from
    // the queue.
    EXPECT_EQ(app->MessageBox(Box("Would you like to save changes ?", yesNo, TModalResult::Yes)), TModalResult::No);
    EXPECT_EQ(app->MessageBox(Box("unscripted", yesNo, TModalResult::No)), TModalResult::No);
    EXPECT_EQ(headless->PendingAnswers(), 0u);

    // An ASSERT rather than an EXPECT, because the next line indexes the list. The unscripted box
    // counts too, hence 3.
    ASSERT_EQ(headless->Shown().size(), 3u);
    const TShownDialog& first = headless->Shown()[0];
    EXPECT_EQ(first.caption, "Dorvan-Tool") << "a box without caption takes the application's title";
    EXPECT_EQ(first.text, "Do you really want to quit Dorvan-Tool ?");
    EXPECT_EQ(first.buttons, yesNo);
    EXPECT_EQ(first.defaultButton, TModalResult::No);
    EXPECT_TRUE(first.scripted);
}

// The box a terminal shows: caption, text in UTF-8 with one line per line, the buttons with the
// default marked, and the answer.
TEST_F(VclDialogsTest, ABoxIsWrittenReadablyToTheTerminal)
{
    // The byte E9 is é in Windows-1252 and must come out as the two UTF-8 bytes C3 A9, while each
    // CR LF pair becomes one newline. The hex escape ends at the r; a letter from a to f there
    // would be read as part of it.
    const std::string text
        = "Fatal Error\r\nObject:?\r\nDivision par z\xE9ro\r\nWould you like to quit ? Dorvan-Tool ?";
    (void)app->MessageBox(Box(text, { TModalResult::Yes, TModalResult::No }, TModalResult::No));
    EXPECT_EQ(terminal,
        "[Dorvan-Tool]\n"
        "Fatal Error\n"
        "Object:?\n"
        "Division par z\xC3\xA9ro\n"
        "Would you like to quit ? Dorvan-Tool ?\n"
        " [Yes] [No*] -> No (default)\n");
    // The fixture appends to terminal, so the first box has to be cleared before the second is
    // compared.
    terminal.clear();
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    (void)app->MessageBox(Box("done", { TModalResult::Ok, TModalResult::Cancel }, TModalResult::Cancel));
    // The star stays on the default, Cancel, although OK was answered, and "(default)" is missing
    // because the answer was scripted.
    EXPECT_EQ(terminal, "[Dorvan-Tool]\ndone\n [OK] [Cancel*] -> OK\n");
}

struct TTerminalCase {
    std::string in;
    std::string out;
};

TEST(VclTerminalTextTest, ConvertsWindows1252AndNeutralisesControlCharacters)
{
    // CR LF counts as one line end, and so does a lone CR. Byte 80 is the euro sign, U+20AC,
    // giving E2 82 AC. A tab passes through while other control characters become a question mark.
    // The case with the zero byte gives its length, 3, since a string built from the bare literal
    // would stop after the a.
    const TTerminalCase cases[] = {
        { "plain", "plain" },
        { "a\r\nb\rc\nd", "a\nb\nc\nd" },
        { "\x80 \x9C \xE0\xFF", "\xE2\x82\xAC \xC5\x93 \xC3\xA0\xC3\xBF" },
        { "\x81\x8D", "??" }, // holes of the code page
        { "\x1B[2Jx\x07\ty", "?[2Jx?\ty" }, // no escape sequence reaches the terminal
        { std::string("a\0b", 3), "a?b" },
        { "", "" },
    };
    for (const TTerminalCase& each : cases) EXPECT_EQ(TerminalText(each.in), each.out) << each.in;
}

// The input dialog of the forms: an edit and OK / Cancel buttons, shown modally.
class VclModalTest : public VclDialogsTest {
protected:
    // Runs after the fixture's constructor, so app already exists. The members are borrowed
    // pointers to components made by the form; nothing here deletes them. The cancel button gets
    // no name because no script looks it up.
    void SetUp() override
    {
        TForm& form = app->Make<TForm>();
        dialog = &form;
        form.SetCaption("Identity");
        edit = &form.Make<TEdit>();
        edit->SetName("DlgZoneEdite");
        edit->SetParent(&form);
        edit->SetText("old");
        ok = &form.Make<TButton>();
        ok->SetName("DlgBpOk");
        ok->SetModalResult(TModalResult::Ok);
        ok->SetParent(&form);
        cancel = &form.Make<TButton>();
        cancel->SetModalResult(TModalResult::Cancel);
        cancel->SetParent(&form);
    }
    TForm* dialog = nullptr;
    TEdit* edit = nullptr;
    TButton* ok = nullptr;
    TButton* cancel = nullptr;
};

TEST_F(VclModalTest, TheScriptActsOnTheShownForm)
{
    bool shownWhenActing = false;
    // The None result leaves the outcome to the action: the click on OK closes the form with that
    // button's modal result. The action runs inside ShowModal, so the locals it captures by
    // reference are still alive.
    headless->Answer(TDialogAnswer::Form(TModalResult::None, [&](TCustomForm& form) {
        shownWhenActing = form.Visible();
        // The lower-case name must find DlgZoneEdite, so the lookup ignores case. The cast is
        // unchecked and relies on SetUp having made a TEdit under that name.
        static_cast<TEdit*>(form.FindComponent("dlgzoneedite"))->UserType("new");
        static_cast<TButton*>(form.FindComponent("DlgBpOk"))->UserClick();
    }));
    EXPECT_EQ(dialog->ShowModal(), TModalResult::Ok);
    EXPECT_TRUE(shownWhenActing);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_EQ(edit->Text(), "new");
    EXPECT_EQ(headless->Shown().back().caption, "Identity");

    // Without an action the queued result itself ends the dialog. This also shows that the same
    // form can be shown modally again.
    headless->Answer(TDialogAnswer::Form(TModalResult::Cancel));
    EXPECT_EQ(dialog->ShowModal(), TModalResult::Cancel);
}

TEST_F(VclModalTest, NobodyThereMeansTheDefaultButtonElseCancel)
{
    EXPECT_EQ(dialog->ShowModal(), TModalResult::Cancel);
    // Until now no button was the default, so the unanswered form was cancelled. With OK as
    // default the same situation gives Ok, and the edit keeps its text because nobody typed.
    ok->SetDefault(true);
    EXPECT_EQ(dialog->ShowModal(), TModalResult::Ok);
    EXPECT_EQ(edit->Text(), "old");
}

TEST_F(VclModalTest, ClosingAModalFormCancelsIt)
{
    bool askedToClose = false;
    // The handler leaves its bool argument as it got it, and the close goes through.
    dialog->OnCloseQuery = [&](bool&) { askedToClose = true; };
    // The script offers Ok, yet the close made by its action decides the result, so ShowModal must
    // return Cancel.
    headless->Answer(TDialogAnswer::Form(TModalResult::Ok, [](TCustomForm& form) { form.UserClose(); }));
    EXPECT_EQ(dialog->ShowModal(), TModalResult::Cancel);
    EXPECT_TRUE(askedToClose);
}

TEST_F(VclDialogsTest, FileAndFolderDialogsAnswerFromTheScriptOrCancel)
{
    TSaveDialog& save = app->Make<TSaveDialog>();
    save.fileName = "Trace.TXT";
    save.filter = "Text File|*.TXT";
    save.overwritePrompt = true;
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(save.fileName, "Trace.TXT") << "a cancelled dialog leaves the name as it was";
    headless->Answer(TDialogAnswer::File("/tmp/out.txt"));
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.fileName, "/tmp/out.txt");

    std::string folder = "/srv";
    // With the queue empty the call fails and must leave folder at "/srv".
    EXPECT_FALSE(SelectFolder({ "Folder", "/", "/srv" }, folder));
    headless->Answer(TDialogAnswer::Folder("/srv/param"));
    EXPECT_TRUE(SelectFolder({ "Folder", "/", "/srv" }, folder));
    EXPECT_EQ(folder, "/srv/param");
    // A scripted cancel names the kind of dialog it is meant for. The folder then keeps
    // "/srv/param" from the previous answer and does not go back to "/srv".
    headless->Answer(TDialogAnswer::Cancel(TDialogKind::Folder));
    EXPECT_FALSE(SelectFolder({ "Folder", "/", "/srv" }, folder));
    EXPECT_EQ(folder, "/srv/param");
}

TEST_F(VclDialogsTest, BeepAndShiftStateComeFromTheBackend)
{
    PlayBeep();
    PlayBeep();
    EXPECT_EQ(headless->Beeps(), 2);
    EXPECT_EQ(CurrentShiftState(), TShiftState {});
    // Until a state is set here, the backend reports one equal to a default TShiftState.
    headless->SetShiftState({ true, false, true });
    EXPECT_EQ(CurrentShiftState(), (TShiftState { true, false, true }));
}

using VclDialogsDeathTest = VclDialogsTest;

TEST_F(VclDialogsDeathTest, AScriptThatMeetsAnotherDialogStopsTheTest)
{
    // In the threadsafe style googletest starts the test program anew for the child process, which
    // runs this test from its beginning up to the statement that must die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The answer is queued in the child alone, so the parent's queue is still empty when the
    // second check starts. The quoted text is matched against what the child wrote to stderr.
    EXPECT_DEATH(
        {
            headless->Answer(TDialogAnswer::File("x"));
            (void)app->MessageBox(Box("q", { TModalResult::Ok }, TModalResult::Ok));
        },
        "file dialog");
    // The kind fits this time, but the box has just an OK button and the script answers Yes.
    EXPECT_DEATH(
        {
            headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
            (void)app->MessageBox(Box("q", { TModalResult::Ok }, TModalResult::Ok));
        },
        "does not offer");
}

} // namespace
