/*
 * Decodes BMP and JPEG files into pixel arrays, cuts pictures into equally sized images with
 * masks, and writes a canvas's recorded operations as text. Both loaders test the claimed size
 * against the limits before they allocate pixels, decode into a local vector and replace the
 * members last. A colour keeps red in its lowest byte, so the loaders build every pixel through
 * Rgb. The text dump walks the operations in their drawing order and calls itself for copied
 * canvases, one indentation deeper.
 */
#include "platform/vcl/VclGraphics.h"

#include "platform/os/Check.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <limits>

namespace {

// Reads little-endian whatever the host's byte order: 28 00 00 00 gives 40. It does not test the
// range, so callers must have checked that four bytes exist at `at`. The casts come before the
// shifts because a top byte of 0x80 or more would not fit a signed int.
std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Red 0x12, green 0x34 and blue 0x56 give 0x563412.
TColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<TColor>(red) | static_cast<TColor>(green) << 8 | static_cast<TColor>(blue) << 16;
}

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

} // namespace

// Outside the picture the answer is 0, which is also black, so a caller that must tell the two
// apart has to compare with the size first.
TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

bool TBitmap::SetSize(int width, int height, TColor fill)
{
    // The sides are tested before the product, so negative values never reach the casts to size_t.
    // A zero side passes and makes an empty picture.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide
        || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels)
        return false;
    m_width = width;
    m_height = height;
    // Pixel and SetPixel index by row times width, so the vector must hold exactly width times
    // height entries; size and pixels have to change together.
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    return true;
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)] = color;
}

bool TBitmap::LoadFromBmp(std::span<const std::uint8_t> file)
{
    // This one size test covers all the fixed header reads below, the last of which ends at byte
    // 50.
    if (file.size() < kFileHeader + kInfoHeader || file[0] != 'B' || file[1] != 'M') return false;
    const std::uint32_t dataOffset = U32(file, 10);
    // Longer info headers are accepted too, since the fields read here lie in the first 40 bytes
    // and the palette is located by the stated header length.
    if (U32(file, 14) < kInfoHeader) return false;
    const auto width = static_cast<std::int32_t>(U32(file, 18));
    const auto rawHeight = static_cast<std::int32_t>(U32(file, 22));
    const std::uint16_t bits = U16(file, 28);
    if (U16(file, 26) != 1 || U32(file, 30) != 0) return false; // one plane, no compression
    if (bits != 4 && bits != 8 && bits != 24) return false;
    // The minimum value is refused because its negation does not fit 32 bits; the negation below
    // depends on this test.
    if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min()) return false;
    // A negative height means that the file stores its top row first; otherwise the bottom row
    // comes first.
    const bool topDown = rawHeight < 0;
    const std::int32_t height = topDown ? -rawHeight : rawHeight;
    if (width > kMaxSide || height > kMaxSide
        || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels)
        return false;

    std::vector<TColor> palette;
    if (bits != 24) {
        std::uint32_t colours = U32(file, 46);
        const std::uint32_t maxColours = 1u << bits;
        // A count of 0 stands for the full palette: 16 entries at 4 bits, 256 at 8 bits. A larger
        // count is cut down to that.
        if (colours == 0 || colours > maxColours) colours = maxColours;
        const std::size_t paletteAt = kFileHeader + U32(file, 14);
        // The offset is tested first so that the subtraction cannot wrap, and dividing the
        // remaining bytes by 4 avoids multiplying a count taken from the file.
        if (paletteAt > file.size() || (file.size() - paletteAt) / 4 < colours) return false;
        // The palette gets its full size even when the file holds fewer colours, so any index a
        // pixel can contain stays in range; the missing entries are black.
        palette.resize(maxColours, 0);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::size_t at = paletteAt + 4 * i;
            // Palette entries are four bytes in the order blue, green, red and one unused byte.
            palette[i] = Rgb(file[at + 2], file[at + 1], file[at]);
        }
    }
    // Rows are padded to whole groups of 32 bits. Five pixels at 4 bits are 20 bits, (20 + 31) /
    // 32 = 1 group, so 4 bytes; three pixels at 24 bits are 72 bits, 3 groups, so 12 bytes.
    const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(height);
    // After this test every row pointer formed below stays inside the file, so the pixel loop
    // needs no checks of its own.
    if (dataOffset > file.size() || file.size() - dataOffset < pixelBytes) return false;

    std::vector<TColor> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        // With a height of 3 in a bottom-up file, picture row 0 is file row 2 and picture row 2 is
        // file row 0.
        const std::size_t fileRow = topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* row = file.data() + dataOffset + fileRow * rowBytes;
        TColor* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            switch (bits) {
            case 4: {
                // Two pixels share a byte, the left one in the high half: x = 4 takes the high
                // half of row[2], x = 5 the low half.
                const std::uint8_t byte = row[x / 2];
                out[x] = palette[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
                break;
            }
            case 8:
                out[x] = palette[row[x]];
                break;
            default:
                out[x] = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            }
        }
    }
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the reader.
struct TJpegError {
    // Must stay the first member: libjpeg hands the callbacks only the address of this manager,
    // and they cast it back to the whole TJpegError.
    jpeg_error_mgr manager {};
    std::jmp_buf back {};
    bool warned = false;
    // The row being read: kept here, in memory libjpeg holds the address of, so that it is sound after a jump.
    std::vector<std::uint8_t> row;
};

// Replaces libjpeg's own handler, which would end the process. The jump is valid only while
// DecodeJpeg, which called setjmp, is still running.
void JpegFail(j_common_ptr info)
{
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    std::longjmp(error->back, 1);
}

// A warning (level -1) means damaged data, such as a file cut short that libjpeg completes with grey: such a
// picture is not shown.
void JpegQuiet(j_common_ptr info, int level)
{
    if (level < 0) reinterpret_cast<TJpegError*>(info->err)->warned = true;
}

// Reads into `pixels`; false on any error. libjpeg's errors jump back here from its own C frames, which hold
// nothing to destroy; what this function changes after the setjmp lives in memory reached through pointers.
bool DecodeJpeg(std::span<const std::uint8_t> file, int& width, int& height, std::vector<TColor>& pixels)
{
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return false;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to release if creation itself
    // fails.
    jpeg_decompress_struct info {};
    TJpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    // The jump target must be set before the first libjpeg call that can fail. The function's own
    // checks jump here as well, so every failure after this point releases the decoder in one
    // place.
    if (setjmp(error.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) std::longjmp(error.back, 1);
    // Tested after the header and before jpeg_start_decompress, which allocates working memory
    // according to the picture's size.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > TBitmap::kMaxSide
        || info.image_height > TBitmap::kMaxSide
        || static_cast<std::size_t>(info.image_width) * info.image_height > TBitmap::kMaxPixels)
        std::longjmp(error.back, 1);
    // Has to follow jpeg_read_header, which sets a default here, and precede
    // jpeg_start_decompress, which acts on it. Grey files then also arrive as three bytes per
    // pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3) std::longjmp(error.back, 1);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    error.row.resize(static_cast<std::size_t>(width) * 3);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const auto y = static_cast<std::size_t>(info.output_scanline);
        JSAMPROW rows[] = { error.row.data() };
        if (jpeg_read_scanlines(&info, rows, 1) != 1) std::longjmp(error.back, 1);
        TColor* out = pixels.data() + y * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* rgb = error.row.data() + 3 * static_cast<std::size_t>(x);
            out[x] = Rgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Asked only after finishing, since reading the end of the file can raise a warning too. One
    // warning rejects the picture even when every row was delivered.
    return !error.warned;
}

} // namespace

bool TBitmap::LoadFromJpeg(std::span<const std::uint8_t> file)
{
    int width = 0;
    int height = 0;
    std::vector<TColor> pixels;
    if (!DecodeJpeg(file, width, height, pixels)) return false;
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

TImageList::TImageList(TComponent* owner, int width, int height)
    : TComponent(owner)
    , m_width(width)
    , m_height(height)
{
    Check(width > 0 && height > 0 && width <= TBitmap::kMaxSide && height <= TBitmap::kMaxSide,
        "an image list has a size");
}

// A bad index throws from at(), even a negative one, which becomes a huge size_t; coordinates
// outside the image merely count as not showing.
bool TImageList::Opaque(int index, int x, int y) const
{
    const auto& mask = m_masks.at(static_cast<std::size_t>(index));
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    return mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

int TImageList::Add(const TBitmap& bitmap)
{
    if (bitmap.Width() < m_width || bitmap.Height() < m_height) return -1;
    const int first = Count();
    // Only whole images are taken: a bitmap 50 wide cut at 16 gives images at 0, 16 and 32, and
    // the last two columns are ignored, as are rows below the list's height.
    for (int left = 0; left + m_width <= bitmap.Width(); left += m_width) {
        TBitmap image;
        (void)image.SetSize(m_width, m_height);
        std::vector<bool> mask(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), true);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                const TColor color = bitmap.Pixel(left + x, y);
                image.SetPixel(x, y, color);
                // The masked pixel keeps its colour in the image; only the mask tells that it does
                // not show. Images and masks are appended in pairs, so one index serves both.
                if (bitmap.transparent && color == bitmap.transparentColor)
                    mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)]
                        = false;
            }
        image.transparent = bitmap.transparent;
        image.transparentColor = bitmap.transparentColor;
        m_images.push_back(std::move(image));
        m_masks.push_back(std::move(mask));
    }
    return first;
}

TImage::TImage(TComponent* owner)
    : TControl(owner)
{
    SetBounds(0, 0, 105, 105);
}

void TImage::SetPicture(const TBitmap& picture)
{
    m_picture = picture;
    // Sent after the new value is stored, so whoever reacts reads the current picture. The setters
    // do not compare with the old value, so setting the same one notifies again.
    Changed(TControlChange::Style);
}

void TImage::SetStretch(bool stretch)
{
    m_stretch = stretch;
    Changed(TControlChange::Style);
}

void TImage::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    Changed(TControlChange::Style);
}

namespace {

const char* OpName(TCanvasOpKind kind)
{
    switch (kind) {
    case TCanvasOpKind::FillRect:
        return "fill";
    case TCanvasOpKind::FrameRect:
        return "frame";
    case TCanvasOpKind::TextOut:
        return "text";
    case TCanvasOpKind::TextRect:
        return "textrect";
    case TCanvasOpKind::DrawEdge:
        return "edge";
    case TCanvasOpKind::DrawCheckBox:
        return "checkbox";
    case TCanvasOpKind::Line:
        return "line";
    case TCanvasOpKind::Polyline:
        return "polyline";
    case TCanvasOpKind::Ellipse:
        return "ellipse";
    case TCanvasOpKind::Clip:
        return "clip";
    case TCanvasOpKind::StretchDraw:
        return "stretch";
    case TCanvasOpKind::CopyRect:
        return "copy";
    }
    return "?";
}

const char* StyleName(TPenStyle style)
{
    switch (style) {
    case TPenStyle::Solid:
        return "solid";
    case TPenStyle::Dash:
        return "dash";
    case TPenStyle::Dot:
        return "dot";
    }
    return "?";
}

void AddRect(std::string& out, const TRect& rect)
{
    char text[64];
    std::snprintf(text, sizeof text, " %d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
    out += text;
}

void AddColour(std::string& out, const char* name, TColor colour)
{
    char text[32];
    // The mask keeps the field at six digits. The digits follow the stored order, so pure red
    // prints as 0000FF.
    std::snprintf(text, sizeof text, " %s=%06X", name, static_cast<unsigned>(colour & 0xFFFFFF));
    out += text;
}

void AddPen(std::string& out, const TCanvasOp& op)
{
    AddColour(out, "pen", op.penColor);
    out += " width=" + std::to_string(op.penWidth) + " " + StyleName(op.penStyle);
    if (op.penMode == TPenMode::Not) out += " not";
}

void AddBrush(std::string& out, const TCanvasOp& op)
{
    if (op.brushClear)
        out += " brush=clear";
    else
        AddColour(out, "brush", op.brushColor);
}

void AddFont(std::string& out, const TCanvasOp& op)
{
    out += " font=" + op.font.name + "," + std::to_string(op.font.size);
    if (op.font.bold) out += ",bold";
    if (op.font.italic) out += ",italic";
    AddColour(out, "color", op.font.color);
}

// Each line starts with the indent and the operation's name, followed by the state that matters to
// that kind. `points` must be the list that belongs to `ops`, because a polyline stores just a
// start index and a count into it.
void AddOps(
    std::string& out, const std::vector<TCanvasOp>& ops, const std::vector<TPoint>& points, const std::string& indent)
{
    for (const TCanvasOp& op : ops) {
        out += indent;
        out += OpName(op.kind);
        switch (op.kind) {
        case TCanvasOpKind::FillRect:
            AddRect(out, op.rect);
            AddBrush(out, op);
            break;
        case TCanvasOpKind::FrameRect:
            AddRect(out, op.rect);
            AddColour(out, "brush", op.brushColor);
            break;
        case TCanvasOpKind::TextOut:
        case TCanvasOpKind::TextRect:
            if (op.kind == TCanvasOpKind::TextRect) AddRect(out, op.rect);
            out += " " + std::to_string(op.at.x) + "," + std::to_string(op.at.y);
            AddFont(out, op);
            AddBrush(out, op);
            out += " \"" + op.text + "\"";
            break;
        case TCanvasOpKind::DrawEdge:
            AddRect(out, op.rect);
            out += " edge=" + std::to_string(static_cast<int>(op.edge)) + " sides=" + std::to_string(op.sides);
            break;
        case TCanvasOpKind::DrawCheckBox:
            AddRect(out, op.rect);
            out += op.checked ? " checked" : " unchecked";
            if (!op.enabled) out += " disabled";
            break;
        case TCanvasOpKind::Line:
            AddRect(out, op.rect);
            AddPen(out, op);
            break;
        case TCanvasOpKind::Polyline:
            for (std::uint32_t i = 0; i < op.count && op.first + i < points.size(); ++i) {
                const TPoint& p = points[op.first + i];
                out += " " + std::to_string(p.x) + "," + std::to_string(p.y);
            }
            AddPen(out, op);
            break;
        case TCanvasOpKind::Ellipse:
            AddRect(out, op.rect);
            AddPen(out, op);
            AddBrush(out, op);
            break;
        case TCanvasOpKind::Clip:
            // An empty clip has one spelling whatever its coordinates, so two clips that both hide
            // everything compare equal.
            if (op.rect.Width() <= 0 || op.rect.Height() <= 0)
                out += " none";
            else
                AddRect(out, op.rect);
            break;
        case TCanvasOpKind::StretchDraw: {
            AddRect(out, op.rect);
            std::uint32_t sum = 0;
            // The sum depends on the order of the pixels and wraps at 32 bits: colours 1, 2 give 1
            // * 31 + 2 = 33, while 2, 1 give 63.
            for (TColor colour : op.picture->Pixels()) sum = sum * 31 + colour;
            char text[64];
            std::snprintf(text, sizeof text, " picture=%dx%d sum=%08X", op.picture->Width(), op.picture->Height(),
                static_cast<unsigned>(sum));
            out += text;
            break;
        }
        case TCanvasOpKind::CopyRect:
            AddRect(out, op.rect);
            out += " from";
            AddRect(out, op.source);
            out += " of " + std::to_string(op.image->width) + "x" + std::to_string(op.image->height) + "\n";
            // A copied canvas brings its own points, so its polylines are resolved against those
            // and not the outer list.
            AddOps(out, op.image->ops, op.image->points, indent + "  ");
            // The line break was already written before the nested operations; going on here keeps
            // the shared one below from adding a blank line.
            continue;
        }
        out += "\n";
    }
}

} // namespace

std::string CanvasOpsText(const std::vector<TCanvasOp>& ops, const std::vector<TPoint>& points)
{
    std::string out;
    AddOps(out, ops, points, "");
    return out;
}

std::string CanvasOpsText(const TCanvas& canvas)
{
    std::string out = CanvasOpsText(canvas.Ops(), canvas.Points());
    if (!canvas.Overlay().empty()) {
        out += "overlay\n";
        // Overlay polylines index the same point list as the paint operations.
        AddOps(out, canvas.Overlay(), canvas.Points(), "  ");
    }
    return out;
}
