// The drawing layer on the headless backend: the operations a paint records (compared with golden files byte
// for byte), the inverting overlay, the paint box's mouse events, JPEG pictures, the check list box, the colour
// dialog, the screen cursor and the printed page kept as operations.

#include "VclFixture.h"
#include "VclJpegSample.h"
#include "platform/vcl/VclDialogs.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclPrinter.h"
#include "platform/vcl/VclStdCtrls.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Golden(const std::string& name)
{
    std::ifstream in(std::string(DORVAN_VCL_GOLDEN) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares with the golden file; DORVAN_WRITE_GOLDEN=1 writes it instead (then read it before committing).
void ExpectGolden(const std::string& name, const std::string& actual)
{
    if (std::getenv("DORVAN_WRITE_GOLDEN") != nullptr) {
        std::ofstream(std::string(DORVAN_VCL_GOLDEN) + "/" + name, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, Golden(name)) << name;
}

std::shared_ptr<TBitmap> Checker(int width, int height)
{
    auto picture = std::make_shared<TBitmap>();
    EXPECT_TRUE(picture->SetSize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture->SetPixel(x, y, (x + y) % 2 ? kClRed : kClBlue);
    return picture;
}

class VclCanvasTest : public VclFixture {
protected:
    VclCanvasTest()
    {
        form.SetBounds(0, 0, 300, 200);
        box.SetParent(&form);
        box.SetBounds(10, 20, 200, 120);
        form.Show();
    }

    TForm& form = app->Make<TForm>();
    TPaintBox& box = form.Make<TPaintBox>();
};

// Every kind of operation the graphs draw, with the state it was drawn in: pens of width and style, a polyline,
// filled circles, a clip, bold point-sized text on a clear brush, a stretched picture and an off-screen canvas
// copied to the control.
TEST_F(VclCanvasTest, APaintRecordsEveryOperationWithItsState)
{
    TBitmapCanvas offscreen(box);
    const auto picture = Checker(2, 2);
    box.OnPaint = [&](TCanvas& canvas) {
        canvas.brushColor = 0xF0F0F0;
        canvas.FillRect({ 0, 0, 200, 120 });
        canvas.penColor = kClRed;
        canvas.penWidth = 2;
        canvas.penStyle = TPenStyle::Dash;
        canvas.MoveTo(5, 60);
        canvas.LineTo(195, 60);
        canvas.penWidth = 1;
        canvas.penStyle = TPenStyle::Dot;
        const TPoint curve[] = { { 10, 100 }, { 20, 80 }, { 30, 90 }, { 40, 30 } };
        canvas.Polyline(curve);
        canvas.penStyle = TPenStyle::Solid;
        canvas.brushColor = kClBlue;
        canvas.Ellipse({ 48, 48, 53, 53 });
        canvas.SetClipRect({ 2, 2, 198, 118 });
        canvas.font.size = 12;
        canvas.font.bold = true;
        canvas.brushClear = true;
        canvas.TextOut(4, 4, " 50 kW ");
        canvas.brushClear = false;
        canvas.StretchDraw({ 100, 10, 140, 50 }, picture);
        canvas.ClearClipRect();
        ASSERT_TRUE(offscreen.SetSize(30, 20));
        offscreen.brushColor = kClWhite;
        offscreen.FillRect({ 0, 0, 30, 20 });
        offscreen.penColor = kClBlack;
        offscreen.MoveTo(0, 10);
        offscreen.LineTo(30, 10);
        canvas.CopyRect({ 150, 80, 180, 100 }, offscreen.Image(), { 0, 0, 30, 20 });
    };
    box.Paint();
    ExpectGolden("paint_all_operations.txt", CanvasOpsText(box.Canvas()));
}

// The measuring cursor: an inverting line drawn once shows in the overlay, drawn again at the same place it is
// gone; the next paint forgets every overlay line since it redraws what lay below.
TEST_F(VclCanvasTest, TheInvertingCursorIsAnOverlayThatTheNextPaintTakesAway)
{
    box.OnPaint = [](TCanvas& canvas) { canvas.FillRect({ 0, 0, 200, 120 }); };
    box.Paint();
    EXPECT_FALSE(box.NeedsPaint() && !box.Canvas().Overlay().empty());
    TCanvas& canvas = box.Canvas();
    const auto drawCursor = [&](int x) {
        canvas.penMode = TPenMode::Not;
        canvas.penColor = kClWhite;
        canvas.penStyle = TPenStyle::Dot;
        canvas.MoveTo(x, 0);
        canvas.LineTo(x, 110);
        canvas.penMode = TPenMode::Copy;
        canvas.penStyle = TPenStyle::Solid;
    };
    drawCursor(50);
    drawCursor(80); // drawn at a second place: both show
    ExpectGolden("overlay_two_cursors.txt", CanvasOpsText(canvas));
    EXPECT_FALSE(box.NeedsPaint()); // showing the overlay must not repaint (that would erase it)
    drawCursor(50); // erased by drawing again
    ASSERT_EQ(canvas.Overlay().size(), 1u);
    EXPECT_EQ(canvas.Points()[canvas.Overlay()[0].first].x, 80);
    EXPECT_EQ(canvas.Ops().size(), 1u); // the paint itself is untouched
    box.Invalidate();
    EXPECT_TRUE(box.NeedsPaint());
    box.Paint();
    EXPECT_TRUE(canvas.Overlay().empty());
}

// A cursor moved across the plot many times keeps at most the lines that show.
TEST_F(VclCanvasTest, AnOverlayDrawnAndErasedManyTimesStaysSmall)
{
    box.Paint();
    TCanvas& canvas = box.Canvas();
    canvas.penMode = TPenMode::Not;
    for (int x = 0; x < 10000; ++x) {
        canvas.MoveTo(x % 200, 0);
        canvas.LineTo(x % 200, 100);
        canvas.MoveTo(x % 200, 0);
        canvas.LineTo(x % 200, 100);
    }
    EXPECT_TRUE(canvas.Overlay().empty());
    EXPECT_TRUE(canvas.Points().empty());
}

// A curve is one operation whatever its length, its points in the canvas's one store; a canvas that is never
// painted is cut rather than growing without end.
TEST_F(VclCanvasTest, APolylineIsOneOperationAndTheStoreIsBounded)
{
    box.Paint();
    TCanvas& canvas = box.Canvas();
    std::vector<TPoint> curve(5000);
    for (int i = 0; i < 5000; ++i) curve[static_cast<std::size_t>(i)] = { i % 1000, i % 600 };
    canvas.Polyline(curve);
    ASSERT_EQ(canvas.Ops().size(), 1u);
    EXPECT_EQ(canvas.Ops()[0].count, 5000u);
    EXPECT_EQ(canvas.Points().size(), 5000u);
    EXPECT_EQ(canvas.PenPos(), (TPoint { 4999 % 1000, 4999 % 600 }));
    const TPoint one[] = { { 3, 3 } };
    canvas.Polyline(one); // a single point draws nothing but moves the pen
    EXPECT_EQ(canvas.Ops().size(), 1u);
    EXPECT_EQ(canvas.PenPos(), (TPoint { 3, 3 }));
    for (std::size_t i = 0; i < TCanvas::kMaxOps + 10; ++i) canvas.Polyline(std::span<const TPoint>(curve).first(3));
    EXPECT_LE(canvas.Ops().size(), TCanvas::kMaxOps);
    EXPECT_LE(canvas.Points().size(), TCanvas::kMaxOps * 3 + 5000);
}

// The paint box's mouse, as the graph engine reads it: which button, the buttons and keys held, the order of
// press, click, release and double click, and no click for a release outside or for another button.
TEST_F(VclCanvasTest, MouseEventsCarryTheButtonAndTheShiftSet)
{
    std::string log;
    const auto shiftText = [](TShiftState s) {
        std::string out;
        out += s.shift ? "S" : "";
        out += s.alt ? "A" : "";
        out += s.ctrl ? "C" : "";
        out += s.left ? "l" : "";
        out += s.right ? "r" : "";
        out += s.middle ? "m" : "";
        return out;
    };
    const auto buttonText = [](TMouseButton b) {
        return b == TMouseButton::Left ? "L" : b == TMouseButton::Right ? "R" : "M";
    };
    box.OnMouseButtonDown = [&](TControl&, TMouseButton b, TShiftState s, int x, int y) {
        log += std::string("down ") + buttonText(b) + " " + shiftText(s) + " " + std::to_string(x) + ","
            + std::to_string(y) + "\n";
    };
    box.OnMouseUp = [&](TControl&, TMouseButton b, TShiftState s, int x, int y) {
        log += std::string("up ") + buttonText(b) + " " + shiftText(s) + " " + std::to_string(x) + ","
            + std::to_string(y) + "\n";
    };
    box.OnClick = [&] { log += "click\n"; };
    box.OnDblClick = [&] { log += "dblclick\n"; };
    box.OnMouseMove = [&](TControl&, TShiftState s, int x, int y) {
        log += "move " + shiftText(s) + " " + std::to_string(x) + "," + std::to_string(y) + "\n";
    };

    TShiftState shift;
    shift.shift = true;
    box.UserMousePress(TMouseButton::Left, 5, 6, shift);
    box.UserMouseRelease(TMouseButton::Left, 5, 6, shift);
    box.UserDblClick(5, 6);
    box.UserMouseRelease(TMouseButton::Left, 5, 6);
    TShiftState altCtrl;
    altCtrl.alt = true;
    altCtrl.ctrl = true;
    box.UserMousePress(TMouseButton::Right, 7, 8, altCtrl);
    box.UserMousePress(TMouseButton::Left, 7, 8, altCtrl);
    box.UserMouseRelease(TMouseButton::Right, 7, 8, altCtrl);
    box.UserMouseRelease(TMouseButton::Left, 250, 8); // released outside: no click
    box.UserMousePress(TMouseButton::Middle, 1, 1);
    box.UserMouseRelease(TMouseButton::Middle, 1, 1);
    TShiftState dragging;
    dragging.left = true;
    box.UserMouseMove(9, 9, dragging);
    EXPECT_EQ(log,
        "down L Sl 5,6\n"
        "click\n"
        "up L Sl 5,6\n"
        "dblclick\n"
        "down L l 5,6\n"
        "up L l 5,6\n"
        "down R ACr 7,8\n"
        "down L AClr 7,8\n"
        "up R AClr 7,8\n"
        "up L l 250,8\n"
        "down M m 1,1\n"
        "up M m 1,1\n"
        "move l 9,9\n");
    EXPECT_FALSE(box.LeftHeld());

    log.clear();
    box.Hide();
    box.UserMousePress(TMouseButton::Left, 5, 6);
    box.UserMouseRelease(TMouseButton::Left, 5, 6);
    box.UserDblClick(5, 6);
    EXPECT_EQ(log, "");
}

// The background picture: a JPEG gives its colours back; what is no JPEG, or is cut short (which libjpeg would
// complete with grey), or claims a picture beyond the bitmap's limits, is not shown and leaves the picture as it
// was.
TEST_F(VclCanvasTest, AJpegIsReadAndWhatIsNoJpegIsNotShown)
{
    const auto colour = [](int x, int y) -> TColor { return x < 16 ? (y < 8 ? kClRed : 0x00C000) : kClBlue; };
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(32, 16, colour);
    TBitmap picture;
    ASSERT_TRUE(picture.LoadFromJpeg(jpeg));
    EXPECT_EQ(picture.Width(), 32);
    EXPECT_EQ(picture.Height(), 16);
    for (const TPoint at : { TPoint { 3, 3 }, TPoint { 3, 12 }, TPoint { 28, 3 }, TPoint { 28, 12 } })
        EXPECT_TRUE(NearColour(picture.Pixel(at.x, at.y), colour(at.x, at.y))) << at.x << "," << at.y;

    // A larger claimed size: the frame header's height and width patched to 60000 × 60000.
    std::vector<std::uint8_t> huge = jpeg;
    for (std::size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA;
            huge[i + 6] = 0x60;
            huge[i + 7] = 0xEA;
            huge[i + 8] = 0x60;
            break;
        }
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const std::vector<std::uint8_t> header(jpeg.begin(), jpeg.begin() + 20);
    const std::vector<std::uint8_t> bmp { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0 };
    const std::vector<std::uint8_t> empty;
    std::vector<std::uint8_t> garbage(jpeg.size());
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    garbage[0] = 0xFF;
    garbage[1] = 0xD8;
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
    };
    for (const Case& bad : { Case { "huge", &huge }, Case { "cut", &cut }, Case { "header only", &header },
             Case { "bmp", &bmp }, Case { "empty", &empty }, Case { "garbage after SOI", &garbage } }) {
        TBitmap kept = picture;
        EXPECT_FALSE(kept.LoadFromJpeg(*bad.bytes)) << bad.name;
        EXPECT_EQ(kept.Width(), 32) << bad.name;
        EXPECT_EQ(kept.Pixels(), picture.Pixels()) << bad.name;
    }
}

// An owner-drawn check list box: the box is drawn at each item's left, the owner draws the rest; a click on the
// box toggles it and tells OnClickCheck, a click beside it selects the item.
TEST_F(VclCanvasTest, ACheckListBoxDrawsItsBoxesAndTogglesOnThem)
{
    auto& list = form.Make<TCheckListBox>();
    list.SetParent(&form);
    list.SetBounds(0, 0, 120, 40);
    list.SetItems({ "Temp", "Press", "Flow", "Level" });
    list.SetItemHeight(13);
    list.SetOwnerDraw(true);
    list.SetChecked(1, true);
    list.OnDrawItem = [](TCanvas& canvas, int index, const TRect& rect, bool selected) {
        canvas.brushColor = selected ? kClBlue : kClWhite;
        canvas.FillRect(rect);
        canvas.brushColor = index == 0 ? kClRed : 0x00C000;
        canvas.FillRect({ rect.left + 2, rect.top + 2, rect.left + 12, rect.bottom - 2 });
    };
    int checks = 0;
    list.OnClickCheck = [&] { ++checks; };
    list.UserClickItem(0, 5);
    list.UserClickItem(1, 5);
    list.UserClickItem(2, 40);
    EXPECT_TRUE(list.Checked(0));
    EXPECT_FALSE(list.Checked(1));
    EXPECT_FALSE(list.Checked(2));
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(checks, 2);
    list.Paint(); // three items fit in 40 px
    ExpectGolden("check_list_box.txt", CanvasOpsText(list.Canvas()));
    list.UserClickItem(9, 5); // beyond the list: nothing
    EXPECT_EQ(checks, 2);
}

TEST_F(VclCanvasTest, TheColourDialogAnswersTheChoiceOrKeepsTheColour)
{
    auto& dialog = form.Make<TColorDialog>();
    dialog.color = kClRed;
    headless->Answer(TDialogAnswer::Colour(0x00123456));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.color, 0x00123456u);
    headless->Answer(TDialogAnswer::Cancel(TDialogKind::Color));
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.color, 0x00123456u);
    EXPECT_FALSE(dialog.Execute()); // nobody there: cancelled
    EXPECT_EQ(headless->Shown().size(), 3u);
    EXPECT_EQ(headless->Shown().back().kind, TDialogKind::Color);
}

TEST_F(VclCanvasTest, TheScreenCursorAnswersTheOneItReplaces)
{
    EXPECT_EQ(SetScreenCursor(kCrHourGlass), kCrDefault);
    EXPECT_EQ(headless->ScreenCursor(), kCrHourGlass);
    const int saved = SetScreenCursor(kCrSizeWE);
    EXPECT_EQ(saved, kCrHourGlass);
    RestoreScreenCursor(saved);
    EXPECT_EQ(headless->ScreenCursor(), kCrHourGlass);
    RestoreScreenCursor(kCrDefault);
    box.SetCursor(kCrCross);
    EXPECT_EQ(box.Cursor(), kCrCross);
}

// The form scaled onto the page: by the page height, or by the width when it would be wider.
TEST(VclPrintPlacement, TheFormIsScaledToTheHeightOrToTheWidth)
{
    struct Case {
        int width;
        int height;
        TRect form;
    };
    for (const Case& c : { Case { 400, 807, { 5, 30, 405, 837 } }, // exactly the height left: 1:1
             Case { 200, 1614, { 5, 30, 105, 837 } }, // tall: halved to the height
             Case { 1170, 300, { 5, 30, 590, 180 } }, // wide: halved to the width
             Case { 0, 0, { 5, 30, 590, 615 } } }) { // nothing to show: no division by zero
        const TPrintPlacement placement = PrintPlacement(c.width, c.height);
        EXPECT_EQ(placement.form, c.form) << c.width << "x" << c.height;
    }
}

// The headless backend keeps the printed page as drawing operations: the header line at 5,10 in 12 points, the
// form's background and its painted controls where the page shows them; the job is titled "Copie Ecran" and the
// title; the file goes into the work folder.
TEST_F(VclCanvasTest, PrintingKeepsThePageAsOperations)
{
    TTempFolder work;
    box.OnPaint = [](TCanvas& canvas) {
        canvas.brushColor = kClWhite;
        canvas.FillRect({ 0, 0, 200, 120 });
        canvas.penColor = kClRed;
        canvas.MoveTo(0, 60);
        canvas.LineTo(200, 60);
    };
    form.SetColor(kClSilver);
    TPrintSettings settings;
    settings.folder = work.Path();
    settings.applicationTitle = "v@xo-graph";
    TPrintOutcome outcome;
    std::string error;
    ASSERT_TRUE(PrintForm(form, "Boiler/2 \"north\"", settings, outcome, error, "17/12/2026 15:04:05")) << error;
    ASSERT_EQ(headless->PrintJobs().size(), 1u);
    const THeadlessPrintJob& job = headless->PrintJobs()[0];
    EXPECT_EQ(job.request.jobTitle, "Copie Ecran Boiler/2 \"north\"");
    EXPECT_EQ(job.request.header, "17/12/2026 15:04:05   v@xo-graph   \"Boiler/2 \"north\"\"");
    EXPECT_EQ(job.request.fileName, work.File("Boiler_2 _north_.pdf")); // nothing of the title leaves the folder
    EXPECT_EQ(outcome.fileName, job.request.fileName);
    EXPECT_EQ(outcome.command, -1); // no print command named: none runs
    ExpectGolden("print_job.txt", CanvasOpsText(job.ops, job.points));

    // An empty title takes the application's; a chosen file wins over the folder.
    settings.fileName = work.File("chosen.pdf");
    ASSERT_TRUE(PrintForm(form, "", settings, outcome, error, "now"));
    EXPECT_EQ(headless->PrintJobs()[1].request.jobTitle, "Copie Ecran v@xo-graph");
    EXPECT_EQ(outcome.fileName, work.File("chosen.pdf"));

    // No work folder: a clear error, nothing printed.
    settings.fileName.clear();
    settings.folder = work.File("missing");
    EXPECT_FALSE(PrintForm(form, "x", settings, outcome, error, "now"));
    EXPECT_EQ(error, "no work folder to print into");
    EXPECT_EQ(headless->PrintJobs().size(), 2u);
}

// The printer set-up is a save dialog proposing the page's file; its choice is kept, a cancel keeps the old one.
TEST_F(VclCanvasTest, ThePrinterSetUpChoosesTheFile)
{
    TPrintSettings settings;
    settings.folder = "/work/graph";
    headless->Answer(TDialogAnswer::File("/tmp/page.pdf"));
    ASSERT_TRUE(PrinterSetupDialog(settings));
    EXPECT_EQ(settings.fileName, "/tmp/page.pdf");
    EXPECT_EQ(headless->Shown().back().text, "/work/graph/Copie Ecran.pdf");
    headless->Answer(TDialogAnswer::Cancel(TDialogKind::FileDialog));
    EXPECT_FALSE(PrinterSetupDialog(settings));
    EXPECT_EQ(settings.fileName, "/tmp/page.pdf");
    EXPECT_EQ(headless->Shown().back().text, "/tmp/page.pdf");
}

} // namespace
