/*
 * Walks the bytes once with PictureWalk and uses the result as the reference for the rest. It is
 * first checked against itself and the bounds of the input, then against WebPictureCheck and
 * GUICheckSkinPicture, which are given the same bytes.
 */
#include "entries/FuzzPictures.h"

#include "html/GUI_Skin.h"
#include "kernel/K2Picture.h"
#include "platform/os/Check.h"
#include "web/K2QIL.h"

namespace {

bool Inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> bytes)
{
    // An empty part passes first, as its pointer need not point into the bytes. A part may end
    // exactly at their end.
    return part.empty() || (part.data() >= bytes.data() && part.data() + part.size() <= bytes.data() + bytes.size());
}

} // namespace

void FuzzPictures(std::span<const std::uint8_t> bytes)
{
    const TPictureWalk walk = PictureWalk(bytes);
    Check(walk.IsWhole() == walk.fault.empty(), "FuzzPictures: whole and a fault at once");
    Check(!walk.IsWhole() || (walk.kind != TPictureKind::None && walk.hasSize),
        "FuzzPictures: a whole picture without kind or size");
    Check(walk.hasSize || (walk.width == 0 && walk.height == 0), "FuzzPictures: a size reported as unknown");
    const TGifFirstImage& first = walk.gif;
    Check(!first.found || walk.kind == TPictureKind::Gif, "FuzzPictures: a first GIF image in another kind");
    // The data position may equal the size, which means that nothing follows it.
    Check(!first.found || (first.dataAt <= bytes.size() && Inside(first.colorTable, bytes)),
        "FuzzPictures: the first image lies outside the bytes");
    Check(first.colorTable.size() % 3 == 0, "FuzzPictures: a colour table of partial entries");
    Check(!(walk.kind == TPictureKind::Gif && walk.IsWhole()) || first.found,
        "FuzzPictures: a whole GIF without its first image");

    TWebImageKind kind = TWebImageKind::None;
    std::string reason;
    const bool accepted = WebPictureCheck(bytes, kind, reason);
    // Both the verdict and the fault text must agree, so a reason worded differently in one of
    // them fails.
    Check(accepted == walk.IsWhole() && reason == walk.fault, "FuzzPictures: the upload check differs from the walk");
    Check((kind == TWebImageKind::None) == (walk.kind == TPictureKind::None),
        "FuzzPictures: the upload check names another kind");
    // Checked in one direction only: a refusal by the skins' check says nothing against the walk.
    if (GUICheckSkinPicture(bytes) == TSkinPictureCheck::Ok)
        Check(walk.hasSize && walk.width >= 1 && walk.height >= 1 && walk.kind != TPictureKind::Bmp,
            "FuzzPictures: a skin picture accepted without a sane size");
}
