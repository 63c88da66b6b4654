// The drawing layer on the Qt backend (offscreen platform): a paint box's operations rendered, checked by pixel
// probes on what fonts play no part in (pen widths and styles, polylines, filled circles, the clip, a stretched
// JPEG, an off-screen canvas copy, the inverting overlay), and a form printed to a PDF page read back with
// poppler's tools.

#include "../VclJpegSample.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Spawn.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclDialogs.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclPrinter.h"
#include "platform/vcl/VclStdCtrls.h"
#include "platform/vcl/qt/VclQt.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Runs a program from its argument vector and answers what it wrote on its standard output.
std::string Output(const std::vector<std::string>& argv)
{
    std::string command;
    for (const std::string& arg : argv) {
        std::string quoted = "'";
        for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += quoted + "' ";
    }
    std::string out;
    if (FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r")) {
        std::array<char, 4096> chunk {};
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
        ::pclose(pipe);
    }
    return out;
}

// The text with every run of blanks made one blank (pdfinfo aligns its fields, pdftotext rebuilds the blanks
// from the glyphs' places).
std::string OneBlank(const std::string& text)
{
    std::string out;
    for (const char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// Where the images for a person to look at go (build/test/screenshots/).
std::string ShotPath(const std::string& name)
{
    const char* binary = std::getenv("DORVAN_BINARY_DIR");
    const std::string folder
        = binary != nullptr ? std::string(binary) + "/screenshots/" : std::string(::testing::TempDir());
    std::filesystem::create_directories(folder);
    return folder + name;
}

class VclCanvasQtTest : public ::testing::Test {
protected:
    VclCanvasQtTest()
    {
        form.SetBounds(0, 0, 240, 160);
        form.SetCaption("Graph");
        form.SetColor(kClSilver);
        box.SetParent(&form);
        box.SetBounds(20, 20, 200, 120);
    }

    static TColor Probe(const TBitmap& picture, int x, int y) { return picture.Pixel(x, y); }

    std::unique_ptr<TApplication> MakeApplication()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto backend = CreateQtBackend(loop);
        EXPECT_NE(backend, nullptr);
        qt = backend.get();
        auto made = std::make_unique<TApplication>(loop, std::move(backend));
        made->SetTitle("v@xo-graph");
        return made;
    }

    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TVclBackend* qt = nullptr;
    std::unique_ptr<TApplication> app = MakeApplication();
    TForm& form = app->Make<TForm>();
    TPaintBox& box = form.Make<TPaintBox>();
};

// Each feature drawn where nothing else is, then probed: inside a feature its colour, just beside it the
// background.
TEST_F(VclCanvasQtTest, PensPolylinesCirclesClipsAndPicturesShowWhereDrawn)
{
    const std::vector<std::uint8_t> jpeg
        = EncodeJpeg(8, 8, [](int x, int) -> TColor { return x < 4 ? kClRed : kClBlue; });
    auto picture = std::make_shared<TBitmap>();
    ASSERT_TRUE(picture->LoadFromJpeg(jpeg));
    TBitmapCanvas offscreen(box);
    box.OnPaint = [&](TCanvas& canvas) {
        canvas.brushColor = kClWhite;
        canvas.FillRect({ 0, 0, 200, 120 });
        // A solid pen 3 px wide, a horizontal line at y 10.
        canvas.penColor = kClBlack;
        canvas.penWidth = 3;
        canvas.MoveTo(10, 10);
        canvas.LineTo(90, 10);
        // A polyline of one pixel: across at y 30, then down at x 90.
        canvas.penWidth = 1;
        canvas.penColor = kClRed;
        const TPoint curve[] = { { 10, 30 }, { 90, 30 }, { 90, 50 } };
        canvas.Polyline(curve);
        // A dashed pen: gaps along the line at y 60.
        canvas.penColor = kClBlack;
        canvas.penStyle = TPenStyle::Dash;
        canvas.MoveTo(10, 60);
        canvas.LineTo(190, 60);
        canvas.penStyle = TPenStyle::Solid;
        // A filled circle of 5 px centred on 30,80.
        canvas.brushColor = kClBlue;
        canvas.penColor = kClBlue;
        canvas.Ellipse({ 28, 78, 33, 83 });
        // The clip: a fill over the whole area shows only inside 100..150 × 80..100.
        canvas.SetClipRect({ 100, 80, 150, 100 });
        canvas.brushColor = 0x00C000;
        canvas.FillRect({ 0, 0, 200, 120 });
        canvas.ClearClipRect();
        // The JPEG stretched over 120..200 × 0..40: red left half, blue right half.
        canvas.StretchDraw({ 120, 0, 200, 40 }, picture);
        // An off-screen canvas with a black square, copied at 160..190 × 80..110.
        ASSERT_TRUE(offscreen.SetSize(30, 30));
        offscreen.brushColor = kClBlack;
        offscreen.FillRect({ 10, 10, 20, 20 });
        canvas.CopyRect({ 160, 80, 190, 110 }, offscreen.Image(), { 0, 0, 30, 30 });
    };
    form.Show();
    TBitmap shot;
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    ASSERT_EQ(shot.Width(), 200);
    ASSERT_EQ(shot.Height(), 120);
    EXPECT_TRUE(QtGrabControl(*qt, form, ShotPath("vcl_canvas_features.png")));
    struct ProbeCase {
        const char* what;
        int x;
        int y;
        TColor colour;
    };
    for (const ProbeCase& c : {
             ProbeCase { "thick line centre", 50, 10, kClBlack },
             ProbeCase { "thick line 1 px above", 50, 9, kClBlack },
             ProbeCase { "thick line 1 px below", 50, 11, kClBlack },
             ProbeCase { "above the thick line", 50, 7, kClWhite },
             ProbeCase { "polyline across", 50, 30, kClRed },
             ProbeCase { "polyline down", 90, 45, kClRed },
             ProbeCase { "beside the polyline", 50, 32, kClWhite },
             ProbeCase { "circle centre", 30, 80, kClBlue },
             ProbeCase { "outside the circle", 36, 80, kClWhite },
             ProbeCase { "inside the clip", 125, 90, 0x00C000 },
             ProbeCase { "left of the clip", 95, 90, kClWhite },
             ProbeCase { "below the clip", 125, 104, kClWhite },
             ProbeCase { "the copied square", 175, 95, kClBlack },
             ProbeCase { "the copied canvas' white", 163, 83, kClWhite },
         })
        EXPECT_EQ(Probe(shot, c.x, c.y), c.colour) << c.what;
    // The stretched picture (lossy: near colours).
    EXPECT_TRUE(NearColour(Probe(shot, 135, 20), kClRed)) << std::hex << Probe(shot, 135, 20);
    EXPECT_TRUE(NearColour(Probe(shot, 185, 20), kClBlue)) << std::hex << Probe(shot, 185, 20);
    // The dashed line has gaps: both ink and background along it.
    int ink = 0;
    for (int x = 12; x < 188; ++x) ink += Probe(shot, x, 60) == kClBlack ? 1 : 0;
    EXPECT_GT(ink, 40);
    EXPECT_LT(ink, 160);
}

// The inverting cursor shows over the paint without a new paint, drawing it again takes it away, and the next
// paint after an invalidation forgets it.
TEST_F(VclCanvasQtTest, TheInvertingCursorShowsAsAnOverlay)
{
    int paints = 0;
    box.OnPaint = [&](TCanvas& canvas) {
        ++paints;
        canvas.brushColor = kClWhite;
        canvas.FillRect({ 0, 0, 200, 120 });
    };
    form.Show();
    TBitmap shot;
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    const int paintsBefore = paints;
    const auto cursor = [&] {
        TCanvas& canvas = box.Canvas();
        canvas.penMode = TPenMode::Not;
        canvas.penColor = kClWhite;
        canvas.MoveTo(70, 0);
        canvas.LineTo(70, 110);
        canvas.penMode = TPenMode::Copy;
    };
    cursor();
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    EXPECT_EQ(Probe(shot, 70, 50), kClBlack); // white inverted
    EXPECT_EQ(Probe(shot, 72, 50), kClWhite);
    EXPECT_EQ(paints, paintsBefore); // shown without painting again
    cursor();
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    EXPECT_EQ(Probe(shot, 70, 50), kClWhite);
    cursor();
    box.Invalidate();
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    EXPECT_EQ(Probe(shot, 70, 50), kClWhite);
    EXPECT_GT(paints, paintsBefore);
}

// A form printed to a PDF page: the document's title, the header line's text, one A4 page, and the form's
// image on it (its silver background and the red band of the paint box, found on the rendered page).
TEST_F(VclCanvasQtTest, APrintedFormIsAPdfPageWithItsTitleHeaderAndImage)
{
    box.OnPaint = [](TCanvas& canvas) {
        canvas.brushColor = kClRed;
        canvas.FillRect({ 0, 0, 200, 120 });
    };
    form.Show();
    TTempFolder work;
    TTempFolder printed;
    TPrintSettings settings;
    settings.folder = work.Path();
    settings.applicationTitle = "v@xo-graph";
    // The print command gets the file as one argument: a title full of shell characters runs nothing else.
    settings.printCommand = { "cp", "-t", printed.Path() };
    TPrintOutcome outcome;
    std::string error;
    ASSERT_TRUE(PrintForm(form, "Boiler; touch pwned", settings, outcome, error, "17/12/2026 15:04:05")) << error;
    ASSERT_GT(outcome.command, 0);
    EXPECT_EQ(OsWaitChild(outcome.command), 0);
    const std::string pdf = outcome.fileName;
    EXPECT_EQ(pdf, work.File("Boiler_ touch pwned.pdf"));
    EXPECT_TRUE(std::filesystem::exists(printed.File("Boiler_ touch pwned.pdf")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    const std::string info = "\n" + OneBlank(Output({ "pdfinfo", pdf }));
    EXPECT_NE(info.find("\nTitle: Copie Ecran Boiler; touch pwned\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nPages: 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nPage size: 595 x 842 pts (A4)\n"), std::string::npos) << info;
    // The header's exact blanks are checked on the headless page; here its words, in order, on the first line.
    const std::string text = OneBlank(Output({ "pdftotext", "-layout", pdf, "-" }));
    EXPECT_EQ(text.substr(0, text.find('\n')), "17/12/2026 15:04:05 v@xo-graph \"Boiler; touch pwned\"") << text;

    // The page at 72 dpi: one pixel a point. The 240 × 160 form is scaled to the width (585 / 240).
    std::filesystem::copy_file(
        pdf, ShotPath("vcl_printed_form.pdf"), std::filesystem::copy_options::overwrite_existing);
    const std::string ppm = Output({ "pdftoppm", "-r", "72", "-singlefile", pdf });
    ASSERT_GT(ppm.size(), 20u);
    // P6 header: "P6\n595 842\n255\n".
    const std::size_t data = ppm.find("255\n") + 4;
    ASSERT_EQ(ppm.substr(0, 11), "P6\n595 842\n");
    const auto pixel = [&](int x, int y) {
        const std::size_t at = data + (static_cast<std::size_t>(y) * 595 + static_cast<std::size_t>(x)) * 3;
        return static_cast<TColor>(static_cast<std::uint8_t>(ppm[at]))
            | static_cast<TColor>(static_cast<std::uint8_t>(ppm[at + 1])) << 8
            | static_cast<TColor>(static_cast<std::uint8_t>(ppm[at + 2])) << 16;
    };
    const double scale = 585.0 / 240.0;
    const auto pageX = [&](int x) { return 5 + static_cast<int>(x * scale); };
    const auto pageY = [&](int y) { return 30 + static_cast<int>(y * scale); };
    EXPECT_TRUE(NearColour(pixel(pageX(100), pageY(80)), kClRed, 8)) << std::hex << pixel(pageX(100), pageY(80));
    EXPECT_TRUE(NearColour(pixel(pageX(8), pageY(8)), kClSilver, 8)) << std::hex << pixel(pageX(8), pageY(8));
    EXPECT_TRUE(NearColour(pixel(300, 800), kClWhite, 4)); // below the form: the blank page
}

// A form that is not shown has nothing to print: a clear error, no file.
TEST_F(VclCanvasQtTest, AFormWithoutAWindowIsNotPrinted)
{
    TTempFolder work;
    TPrintSettings settings;
    settings.folder = work.Path();
    TPrintOutcome outcome;
    std::string error;
    EXPECT_FALSE(PrintForm(form, "x", settings, outcome, error, "now"));
    EXPECT_EQ(error, "the form has no window to print");
    EXPECT_FALSE(std::filesystem::exists(work.File("x.pdf")));
}

} // namespace

namespace {

// The owner-drawn check list box on the screen: its boxes drawn at the items' left, the owner's drawing beside
// them, and the operator's click on a box toggles it.
TEST_F(VclCanvasQtTest, ACheckListBoxShowsItsBoxesAndTheOperatorTogglesThem)
{
    auto& list = form.Make<TCheckListBox>();
    list.SetParent(&form);
    list.SetBounds(0, 0, 120, 40);
    list.SetItems({ "Temp", "Press", "Flow" });
    list.SetItemHeight(13);
    list.SetOwnerDraw(true);
    list.OnDrawItem = [](TCanvas& canvas, int index, const TRect& rect, bool) {
        canvas.brushColor = index == 0 ? kClRed : kClBlue;
        canvas.FillRect(rect);
    };
    int checks = 0;
    list.OnClickCheck = [&] { ++checks; };
    form.Show();
    ASSERT_TRUE(QtClickControl(*qt, list, 7, 13 + 6));
    EXPECT_TRUE(list.Checked(1));
    EXPECT_EQ(checks, 1);
    ASSERT_TRUE(QtClickControl(*qt, list, 60, 6)); // beside the box: selects
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_EQ(checks, 1);
    TBitmap shot;
    ASSERT_TRUE(QtGrabBitmap(*qt, list, shot));
    EXPECT_EQ(shot.Pixel(60, 6), kClRed);
    EXPECT_EQ(shot.Pixel(60, 19), kClBlue);
    EXPECT_EQ(shot.Pixel(3, 15), kClWhite); // inside the box
    EXPECT_EQ(shot.Pixel(2, 30), static_cast<TColor>(0x404040)); // the box's frame
}

} // namespace

namespace {

// The operator's click on a paint box: one press, one click, one release, in the system's order.
TEST_F(VclCanvasQtTest, AClickOnAPaintBoxIsPressClickRelease)
{
    std::string log;
    box.OnMouseButtonDown = [&](TControl&, TMouseButton button, TShiftState shift, int x, int y) {
        log += "down " + std::to_string(button == TMouseButton::Left) + std::to_string(shift.left) + " "
            + std::to_string(x) + "," + std::to_string(y) + "\n";
    };
    box.OnClick = [&] { log += "click\n"; };
    box.OnMouseUp = [&](TControl&, TMouseButton button, TShiftState, int x, int y) {
        log += "up " + std::to_string(button == TMouseButton::Left) + " " + std::to_string(x) + "," + std::to_string(y)
            + "\n";
    };
    form.Show();
    ASSERT_TRUE(QtClickControl(*qt, box, 30, 40));
    EXPECT_EQ(log, "down 11 30,40\nclick\nup 1 30,40\n");
}

} // namespace

namespace {

// The shapes the graphs use: the control's cross while zooming, the screen's horizontal resize while dragging and
// hourglass while busy, each put back.
TEST_F(VclCanvasQtTest, CursorsTakeTheShapesAsked)
{
    form.Show();
    box.SetCursor(kCrCross);
    EXPECT_EQ(QtControlCursor(*qt, box), kCrCross);
    box.SetCursor(kCrDefault);
    EXPECT_EQ(QtControlCursor(*qt, box), kCrDefault);
    const int saved = SetScreenCursor(kCrSizeWE);
    EXPECT_EQ(QtScreenCursor(*qt), kCrSizeWE);
    EXPECT_EQ(SetScreenCursor(kCrHourGlass), kCrSizeWE);
    EXPECT_EQ(QtScreenCursor(*qt), kCrHourGlass);
    RestoreScreenCursor(saved);
    EXPECT_EQ(QtScreenCursor(*qt), kCrDefault);
}

} // namespace
