/*
 * Puts a small known bitmap through the JPEG loader, so that a refusal leaving half a result is
 * caught as well as a bad picture.
 */
#include "entries/FuzzVclJpeg.h"

#include "platform/os/Check.h"
#include "platform/vcl/VclGraphics.h"

void FuzzVclJpeg(std::span<const std::uint8_t> bytes)
{
    TBitmap picture;
    Check(picture.SetSize(3, 2, 0x123456), "FuzzVclJpeg: the bitmap takes a small size");
    const std::vector<TColor> before = picture.Pixels();
    if (!picture.LoadFromJpeg(bytes)) {
        Check(picture.Width() == 3 && picture.Height() == 2 && picture.Pixels() == before,
            "FuzzVclJpeg: a refused file changed the picture");
        return;
    }
    Check(picture.Width() > 0 && picture.Height() > 0 && picture.Width() <= TBitmap::kMaxSide
            && picture.Height() <= TBitmap::kMaxSide,
        "FuzzVclJpeg: a picture out of limits");
    // The sides are widened to size_t before they are multiplied, so the product is not worked out
    // in a narrower type that could overflow.
    Check(picture.Pixels().size()
            == static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()),
        "FuzzVclJpeg: the pixels do not fill the picture");
    for (const TColor colour : picture.Pixels()) Check(colour <= 0xFFFFFF, "FuzzVclJpeg: a colour beyond 24 bits");
}
