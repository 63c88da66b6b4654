/*
 * Checks two inputs of the operator's resources. A curve text is parsed, formatted and parsed
 * again, with CheckCurve run on both parsed curves. A picture is offered to a property that
 * already holds a good JPEG, and the answer is compared with what WebPictureCheck says of the same
 * bytes.
 */
#include "entries/FuzzOperator.h"

#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "resources/Ress_LT.h"
#include "resources/Ress_SnapShot.h"
#include "tree/Nod.h"
#include "web/K2QIL.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace {

void CheckCurve(const TLTCurve& curve, double minLimit, double maxLimit, std::string_view what)
{
    // Points 1 and 10 are indexes 0 and 9; those between may be absent and are skipped.
    Check(curve[0].present && curve[9].present, what);
    double lastX = 0;
    bool first = true;
    for (const TLTPoint& point : curve) {
        if (!point.present) continue;
        // The first present point may have any X, even a negative one. After it an equal X fails
        // too.
        Check(first || point.x > lastX, what);
        Check(point.y >= minLimit && point.y <= maxLimit, what);
        lastX = point.x;
        first = false;
    }
}

} // namespace

void FuzzLTCurve(std::span<const std::uint8_t> bytes)
{
    // Without a first byte there is no choice of limits, and the size less one below would wrap
    // round.
    if (bytes.empty()) return;
    // Limits from the first byte: the default ones, a span above zero, one below, a narrow one.
    static constexpr double kLimits[][2] = { { -10, 20 }, { 10, 20 }, { -50, -40 }, { 0, 0.001 } };
    // A first byte of 6 gives 6 % 4 = 2, the limits -50 to -40.
    const auto& limits = kLimits[bytes[0] % 4];
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    const TLTCurve curve = LTParseCurve(text, limits[0], limits[1]);
    CheckCurve(curve, limits[0], limits[1], "FuzzLTCurve: a parsed curve breaks its invariants");
    const std::string formatted = LTFormatCurve(curve);
    Check(formatted.size() <= 255, "FuzzLTCurve: a curve's text is longer than 255");
    // Ten fields need nine separators. A text that fills all 255 characters is excused, as its end
    // may be missing.
    Check(std::count(formatted.begin(), formatted.end(), '|') == 9 || formatted.size() == 255,
        "FuzzLTCurve: a curve's text does not hold ten fields");
    // Only the invariants are checked again; the second curve is not compared with the first.
    CheckCurve(LTParseCurve(formatted, limits[0], limits[1]), limits[0], limits[1],
        "FuzzLTCurve: a formatted curve parses into a broken one");
}

void FuzzSnapShotPicture(std::span<const std::uint8_t> bytes)
{
    TNodOwner owner = TNod::CreateDetached(TNodSnapShot::StaticClass(), "SnapShot~jpg");
    auto* receiver = owner != nullptr ? owner->As<TNodSnapShot>() : nullptr;
    Check(receiver != nullptr, "FuzzSnapShotPicture: no receiving property");
    receiver->Command(TNodCommand::Start);
    // A picture received first, which a refused one must leave as it is.
    const std::string first("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                            "\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"
                            "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x12\x34\xFF\xD9",
        47);
    // The length 47 (20 + 13 + 14 bytes) has to be given, since a plain C string would end at the
    // first zero, after four bytes.
    auto picture = std::make_unique<TBuffer>(0, 64);
    picture->Append(first.data(), first.size());
    std::string reason;
    Check(receiver->Receive(std::move(picture), reason), "FuzzSnapShotPicture: a good JPEG was refused");
    auto sent = std::make_unique<TBuffer>(0, 1024);
    sent->Append(bytes);
    const bool taken = receiver->Receive(std::move(sent), reason);
    TWebImageKind kind = TWebImageKind::None;
    std::string why;
    const bool whole = !bytes.empty() && WebPictureCheck(bytes, kind, why) && kind == TWebImageKind::Jpeg;
    // An equality, so a good JPEG that is refused fails just as a bad one that is taken.
    Check(taken == (whole && bytes.size() <= kWebUploadMax), "FuzzSnapShotPicture: taken against the checks");
    const std::string_view now = receiver->Picture()->View();
    if (taken)
        Check(now == std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            "FuzzSnapShotPicture: a taken picture changed");
    else
        Check(now == first && !reason.empty(), "FuzzSnapShotPicture: a refused picture changed the received one");
}
