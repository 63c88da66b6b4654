/*
 * Converts an analog input X into an output Y along a piecewise linear curve of ten numbered
 * slots, and watches Y against two thresholds with hysteresis. The curve lives in m_curve as
 * points and travels as one text, through LTParseCurve and LTFormatCurve. Process computes the
 * output once per call and reports curve edits that web commands left flagged. The pages and the
 * command handler share one numbering of rows, so a change to the drawing of a control needs the
 * same change in its decoding. Slots 1 and 10 stay present with X rising strictly between them,
 * and the calculation, the edits and the graph all lean on that.
 */
#include "resources/Ress_LT.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/HTMLGraph.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_PPC.h"
#include "resources/Ress_Page.h"
#include "resources/SpriteAna.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/WEB_KeptPages.h"

#include <algorithm>
#include <cmath>

namespace {

namespace P = TRessLTProp;

// Store texts of the transfer law.
namespace TLTText {
inline constexpr std::int32_t Caption = 4104201; // "Transfert law"
inline constexpr std::int32_t Witness = 4104501; // "When Y output gets out of bounds"
inline constexpr std::int32_t TabCoordinates = 4104801;
inline constexpr std::int32_t TabGraphic = 4105101;
inline constexpr std::int32_t FamilyMeasure = 3610601; // "Measure"
inline constexpr std::int32_t MinimumThreshold = 3715301;
inline constexpr std::int32_t MaximumThreshold = 3717701;
inline constexpr std::int32_t Maximum = 3714401;
inline constexpr std::int32_t Hysteresis = 4105401;
inline constexpr std::int32_t ThresholdsHysteresis = 4105701;
inline constexpr std::int32_t StatusColon = 1620929;
inline constexpr std::int32_t Input = 4106001;
inline constexpr std::int32_t Output = 4106301;
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t LimitMinimum = 4103001; // "Limit values, Minimum"
inline constexpr std::int32_t IntegerQuantity = 3613001;
inline constexpr std::int32_t DecimalQuantity = 3613301;
inline constexpr std::int32_t Graphic = 4105101;
inline constexpr std::int32_t CurveColour = 4106601;
inline constexpr std::int32_t Value = 4106901;
inline constexpr std::int32_t GraphStepX = 4107201; // "Graph step, for X"
inline constexpr std::int32_t ForY = 4107501; // "for Y"
inline constexpr std::int32_t GridXColour = 4107801;
inline constexpr std::int32_t ShowMinimum = 4108101; // "Displaying of minimum threshold"
inline constexpr std::int32_t ThresholdColour = 4108401; // "Colour of the thresholds "
inline constexpr std::int32_t Point = 4108701; // "Point"
inline constexpr std::int32_t Refused = 4109001; // "Edits refused: "
} // namespace TLTText

// Library pictures of the graph: the movable point (15 x 15), the lock of a coordinate, the spacer.
constexpr std::int32_t kPointImage = 2561000;
constexpr std::int32_t kLockImage = 2561200;
constexpr std::int32_t kSpacerImage = 4949;
constexpr std::int32_t kPointSize = 15;

constexpr std::size_t kUnitMax = 15;
constexpr std::size_t kColourMax = 255;
constexpr std::size_t kCurveTextMax = 255;
// Counts the leading ";" and a closing "L" as well as the digits of Y.
constexpr std::size_t kYPartMax = 32;
constexpr double kHysteresisMax = 99999999999999.0;

std::string T(std::int32_t number) { return IntlText(number); }

// A colour of the page's styles: a text of letters, digits and "#" only (a colour name or "#RRGGBB"), black
// otherwise, so that a property's text never leaves its style.
std::string StyleColour(std::string_view colour)
{
    // The length is tested before the characters, and an empty or overlong text gives black just
    // as a forbidden character does.
    if (colour.empty() || colour.size() > 31) return "#000000";
    for (const char c : colour)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#')) return "#000000";
    return std::string(colour);
}

// The suffix that marks a locked coordinate in the curve text: "2.5L;40" has a locked X of 2.5 and
// a free Y of 40. Both cases are read, while LTFormatCurve writes the capital.
bool EndsWithL(std::string_view text) { return !text.empty() && (text.back() == 'L' || text.back() == 'l'); }

// A usable field: longer than 2 characters, its X text not empty.
bool Usable(std::string_view field) { return field.size() > 2 && !StrExtractField(field, 1, ';').empty(); }

// The largest X a point takes (see ReadPoint).
constexpr double kLTMaxX = 1e15;

// Reads one field into the point (step 3 of the parse).
void ReadPoint(std::string_view field, double minLimit, double maxLimit, TLTPoint& point)
{
    const std::string xText = StrExtractField(field, 1, ';');
    const std::string yText = StrExtractField(field, 2, ';');
    point.present = true;
    // The lock suffix is still in the text here, so the conversion has to accept a trailing "L".
    point.x = StrToFloatS(xText);
    // NaN would pass through the clamp unchanged and then fail each order test of the parse, so it
    // becomes 0 first.
    if (std::isnan(point.x)) point.x = 0;
    // Within a span where one more is another number: the last point of a curve whose X comes out no greater
    // than the first's is put one above it, which for a first X of 1e17 and beyond would be the same number.
    point.x = std::clamp(point.x, -kLTMaxX, kLTMaxX);
    point.lockX = EndsWithL(xText);
    if (!yText.empty()) {
        double y = StrToFloatS(yText);
        if (std::isnan(y)) y = 0;
        // Written as min over max because std::clamp is undefined when its lower bound is above
        // its upper one. With minLimit 50 and maxLimit 20 this form still has a definite result,
        // 20.
        point.y = std::min(std::max(y, minLimit), maxLimit);
        point.lockY = EndsWithL(yText);
    } else {
        // The half span, not the middle of the limits; kept within them like every parsed Y (limits of 10 and
        // 20 would otherwise give a point at 5, below the curve's own minimum).
        point.y = std::min(std::max((maxLimit - minLimit) / 2, minLimit), maxLimit);
        // A Y that was left out cannot carry a lock mark, so only X can be locked in such a field.
        point.lockY = false;
    }
}

} // namespace

// ---- the curve -------------------------------------------------------------------------------------------

TLTCurve LTParseCurve(std::string_view text, double minLimit, double maxLimit)
{
    // Slots start out as not present; one that is missing, unusable or out of order below simply
    // stays that way and keeps its number.
    TLTCurve curve {};
    const std::string first = StrExtractField(text, 1, '|');
    const std::string last = StrExtractField(text, 10, '|');
    // Both ends are compulsory. If either is unusable the whole text is given up for the default
    // curve, and no inner point of it is saved. A field as short as "0;" counts as unusable, while
    // "0;5" will do.
    if (!Usable(first) || !Usable(last)) {
        // Stops the recursion: were the default text itself unusable, the next line would call
        // this function with the same text without end.
        if (text == kLTDefaultCurve) return curve; // never happens with the default text
        return LTParseCurve(kLTDefaultCurve, minLimit, maxLimit);
    }
    ReadPoint(first, minLimit, maxLimit, curve[0]);
    ReadPoint(last, minLimit, maxLimit, curve[9]);
    // Slot 10 must lie strictly right of slot 1, or the spans and slopes computed later would be
    // zero or negative. With 50 in slot 1 and 20 in slot 10, slot 10 moves to 51 and keeps its Y.
    if (!(curve[9].x > curve[0].x)) curve[9].x = curve[0].x + 1;
    double lastX = curve[0].x;
    for (int n = 2; n <= 9; ++n) {
        const std::string field = StrExtractField(text, n, '|');
        if (!Usable(field)) continue;
        TLTPoint point;
        ReadPoint(field, minLimit, maxLimit, point);
        // Inner points are taken from left to right, and one is dropped unless it lies strictly
        // between the last point kept and slot 10. With X values 0, 30, 20 and 100 in slots 1, 2,
        // 3 and 10, slot 3 is dropped because 20 is not above 30. The ends have to be read before
        // this loop, since they set its bounds.
        if (point.x > lastX && point.x < curve[9].x) {
            curve[static_cast<std::size_t>(n - 1)] = point;
            lastX = point.x;
        }
    }
    return curve;
}

std::string LTFormatCurve(const TLTCurve& curve)
{
    std::string text;
    for (std::size_t n = 0; n < curve.size(); ++n) {
        // The separator is written for absent slots too, so a point keeps its slot number when the
        // text is parsed again: slots 1 and 3 present with slot 2 absent give "0;0||50;20".
        if (n > 0) text += "|";
        const TLTPoint& point = curve[n];
        if (!point.present) continue;
        text += FloatToStrS(point.x);
        if (point.lockX) text += "L";
        std::string yPart = ";" + FloatToStrS(point.y);
        if (point.lockY) yPart += "L";
        // The cut applies to the Y part alone, so a long Y cannot shorten the X that was already
        // appended.
        text += NodText::Cut(yPart, kYPartMax);
    }
    return NodText::Cut(text, kCurveTextMax);
}

int LTPrevPresent(const TLTCurve& curve, int n)
{
    // Finds the nearest present slot to the left. A large n starts at slot 10, which keeps the
    // index in the array. For n = 1 the loop does not run and the answer is slot 1 itself, so
    // callers treat that end separately.
    for (int k = std::min(n - 1, 10); k >= 1; --k)
        if (curve[static_cast<std::size_t>(k - 1)].present) return k;
    return 1;
}

int LTNextPresent(const TLTCurve& curve, int n)
{
    // The mirror search to the right; for n = 10 it answers slot 10 itself.
    for (int k = std::max(n + 1, 1); k <= 10; ++k)
        if (curve[static_cast<std::size_t>(k - 1)].present) return k;
    return 10;
}

// ---- the resource ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessLT::kProps[] = {
    NodProp(P::Model, "Model", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_model>()
        .Range(0, 2),
    NodProp(P::UniteX, "UniteX", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_uniteX>()
        .Cut(kUnitMax),
    NodProp(P::StepX, "StepX", TNodPropVirtualDouble::StaticClass, kRessPropSaved).Member<&TNodRessLT::m_stepX>(),
    NodProp(P::MinLimit, "MinLimit", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_minLimit>(),
    NodProp(P::MaxLimit, "MaxLimit", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_maxLimit>(),
    NodProp(P::WMin, "WMin", TNodPropVirtualDouble::StaticClass, kRessPropSaved).Member<&TNodRessLT::m_wMin>(),
    NodProp(P::WMax, "WMax", TNodPropVirtualDouble::StaticClass, kRessPropSaved).Member<&TNodRessLT::m_wMax>(),
    NodProp(P::WHysteresis, "WHysteresis", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessLT::m_wHysteresis>()
        .Set<&TNodRessLT::WriteWHysteresis>(),
    NodProp(P::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_manual>()
        .Range(0, 2),
    NodProp(P::ManualVal, "ManualVal", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_manualVal>(),
    NodProp(P::ShowMinLevel, "ShowMinLevel", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_showMinLevel>(),
    NodProp(P::ShowMaxLevel, "ShowMaxLevel", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_showMaxLevel>(),
    NodProp(P::ColorCurve, "ColorCurve", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_colorCurve>()
        .Cut(kColourMax),
    NodProp(P::ColorValue, "ColorValue", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_colorValue>()
        .Cut(kColourMax),
    NodProp(P::ColorGridX, "ColorGridX", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_colorGridX>()
        .Cut(kColourMax),
    NodProp(P::ColorGridY, "ColorGridY", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_colorGridY>()
        .Cut(kColourMax),
    NodProp(P::ColorLevel, "ColorLevel", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_colorLevel>()
        .Cut(kColourMax),
    NodProp(P::UniteY, "UniteY", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessLT::m_uniteY>()
        .Cut(kUnitMax),
    NodProp(P::StepY, "StepY", TNodPropVirtualDouble::StaticClass, kRessPropSaved).Member<&TNodRessLT::m_stepY>(),
    NodProp(P::Curve, "Curve", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessLT::ReadCurve>()
        .Set<&TNodRessLT::WriteCurve>(),
    NodProp(P::X, "X", TNodPropIOInAnalog::StaticClass, kRessPropSaved).Io(15, 1),
    NodProp(P::Y, "Y", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved).Get<&TNodRessLT::m_y>().Io(9, 1),
    NodProp(P::MinLevel, "MinLevel", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessLT::m_minLevel>()
        .Io(15, 1),
    NodProp(P::MaxLevel, "MaxLevel", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessLT::m_maxLevel>()
        .Io(12, 1),
    NodProp(P::Integer, "Integer", TNodPropIntegerCount::StaticClass, kRessPropSaved),
    NodProp(P::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodRessLT, TNodRess, ClassInfo(1, 318, kDefaultIcon, TLTText::Caption))

TNodRessLT::TNodRessLT()
{
    SetWitnessSourceText(TLTText::Witness);
    SetExtraTabTexts(TLTText::TabCoordinates, TLTText::TabGraphic);
    AddClassOptions(TRessOption::CompactRows);
    // The default text passes through the same parse as a stored one, so its Y values are held
    // within the limits, whose members must have their initial values by now.
    m_curve = LTParseCurve(kLTDefaultCurve, m_minLimit, m_maxLimit);
}

TNodRessLT::~TNodRessLT()
{
    // The kept graph pages are shared between transfer laws and refer to this node by its pointer,
    // so they are dropped before the address stops being valid. The store is made by the first
    // graph page asked for, hence the null test.
    if (const std::shared_ptr<TKeptPages>& pages = ResourcesContext().graphPages) pages->ForgetNode(this);
}

void TNodRessLT::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    // Done at creation alone, so later state changes leave these two settings as they are. The
    // numbers are those the property table gives the outputs, Io(15, 1) for MinLevel and Io(12, 1)
    // for MaxLevel, written in the other order.
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, P::MinLevel, false, 1, 15);
        (void)RessSetIOEnable(*this, P::MaxLevel, false, 1, 12);
    }
}

void TNodRessLT::ChildRemoved(TNod& child)
{
    // m_x may still refer to the input child that it looked up for ReadX, so it has to let go of a
    // child that leaves the node.
    m_x.Forget(child);
    TNodRess::ChildRemoved(child);
}

bool TNodRessLT::ReadCurve(QodValue& value)
{
    // The text is built from the points at each read. What comes back after a write is therefore
    // the normalised curve, without the points that the parse dropped, and not the text that was
    // written.
    QodSetString(value, LTFormatCurve(m_curve));
    return true;
}

void TNodRessLT::WriteCurve(const QodValue& value)
{
    // Parsing uses the limits in force now, so a Y outside them is stored already clamped. A text
    // without usable ends does not leave the old curve in place: it puts the default curve there.
    const TLTCurve parsed = LTParseCurve(QodValueToText(value), m_minLimit, m_maxLimit);
    // Compared after parsing, so a differently written text that gives the same points raises no
    // change.
    if (LTCurvesEqual(parsed, m_curve)) return;
    m_curve = parsed;
    ChangedById(P::Curve);
    // New end points may change the span of X, and with it the range allowed for the grid step.
    ClampStepX(true);
}

void TNodRessLT::WriteWHysteresis(const QodValue& value)
{
    double v = QodGetDouble(value);
    // std::clamp hands NaN back unchanged, so it is replaced beforehand; a negative value becomes
    // 0.
    if (std::isnan(v)) v = 0;
    UpdateDouble(P::WHysteresis, std::clamp(v, 0.0, kHysteresisMax), m_wHysteresis);
}

void TNodRessLT::ClampStepX(bool notify)
{
    // Keeps the X grid step between a hundredth of the curve's width and the whole width, which
    // also bounds the number of lines the graph draws. For a curve from 0 to 200, a step of 0.5
    // becomes 2 and a step of 500 becomes 200. The span has to be positive, as the ordering of the
    // end points ensures.
    const double span = m_curve[9].x - m_curve[0].x;
    const double v = std::clamp(m_stepX, 0.01 * span, span);
    // Ends the matter when the step already fits, so that a change report reaching PropChanged for
    // the corrected step finds nothing more to correct.
    if (v == m_stepX) return;
    if (notify)
        UpdateDouble(P::StepX, v, m_stepX);
    else
        m_stepX = v;
}

void TNodRessLT::ClampStepY(bool notify)
{
    // Same rule for Y with a floor of three hundredths: limits 0 and 100 turn a step of 1 into 3.
    // MaxLimit must not be below MinLimit here, because std::clamp needs ordered bounds; LimitStep
    // puts the limits in order before it calls this.
    const double span = m_maxLimit - m_minLimit;
    const double v = std::clamp(m_stepY, 0.03 * span, span);
    if (v == m_stepY) return;
    if (notify)
        UpdateDouble(P::StepY, v, m_stepY);
    else
        m_stepY = v;
}

void TNodRessLT::LimitStep()
{
    // The limits are put right first, since the clamping of the points and of the step below both
    // need them ordered. MaxLimit is the one that gives way: 50 and 20 become 50 and 51.
    if (!(m_maxLimit > m_minLimit)) UpdateDouble(P::MaxLimit, m_minLimit + 1, m_maxLimit);
    // Works on a copy so that a curve change is reported only if some Y really moved. A locked Y
    // is clamped like the others: the lock holds off edits from the pages, not a change of limits.
    TLTCurve clamped = m_curve;
    for (TLTPoint& point : clamped)
        if (point.present) point.y = std::clamp(point.y, m_minLimit, m_maxLimit);
    if (!LTCurvesEqual(clamped, m_curve)) {
        m_curve = clamped;
        ChangedById(P::Curve);
    }
    ClampStepY(true);
}

void TNodRessLT::PropChanged(TNod& node)
{
    // Reacts to direct children alone, since an ID has its meaning within its parent. A written
    // curve needs no case here because WriteCurve corrects the X step itself. The base class is
    // called last, when the dependent values are already settled.
    if (node.Parent() == this && (node.ID() == P::MinLimit || node.ID() == P::MaxLimit)) LimitStep();
    if (node.Parent() == this && (node.ID() == P::StepX)) ClampStepX(true);
    if (node.Parent() == this && (node.ID() == P::StepY)) ClampStepY(true);
    TNodRess::PropChanged(node);
}

double TNodRessLT::ReadX()
{
    // Without an X child the input reads as 0, and the curve is then evaluated at 0 like at any
    // other value.
    auto* input = m_x.Get(*this, P::X);
    return input != nullptr ? input->Read() : 0.0;
}

void TNodRessLT::Process()
{
    // Web edits made since the last cycle are reported here together, as one change of the curve.
    // The flag is cleared before the report, so an edit flagged while the report runs is kept for
    // the next cycle.
    if (m_curveEdited) {
        m_curveEdited = false;
        ChangedById(P::Curve);
    }
    // Starts from the present output, which is what remains if no case below decides on a value.
    double v = m_y;
    // Each non-zero mode takes the manual value, and the input and the curve are then left unread.
    // The thresholds further down still apply to a manual output.
    if (m_manual != 0) {
        v = m_manualVal;
    } else {
        const double x = ReadX();
        // lo and hi are slot numbers that close in on the two present points around x. Outside the
        // curve both name the same end, so the output stays flat there instead of following the
        // last slope.
        int lo = 1;
        int hi = 10;
        if (x < Point(1).x) {
            lo = hi = 1;
        } else if (x > Point(10).x) {
            lo = hi = 10;
        } else {
            // Slots are in rising X, so the first present point above x is the right end of the
            // bracket and the one before it the left end. If x equals the X of slot 10, no point
            // lies above it: lo reaches 10, hi is still 10, and the Y of slot 10 is used.
            for (int n = 1; n <= 10; ++n) {
                const TLTPoint& point = Point(n);
                if (!point.present) continue;
                if (x >= point.x) {
                    lo = n;
                } else {
                    hi = n;
                    break;
                }
            }
        }
        // A NaN input fails both range tests and the first comparison in the loop, which sets hi
        // to 1 while lo is still 1, so the output is the Y of slot 1.
        if (lo == hi || !(x == x)) {
            v = Point(lo).y;
        } else if (Point(hi).x != Point(lo).x) {
            // Linear interpolation inside the bracket. With points (50;20) and (100;100), x = 60
            // gives 20 + 10 * 80 / 50 = 36.
            v = Point(lo).y + (x - Point(lo).x) * (Point(hi).y - Point(lo).y) / (Point(hi).x - Point(lo).x);
        }
        // Equal X at both ends of the bracket: the output keeps its value.
    }
    // A NaN, such as one in the manual value, must not reach the output; the previous output
    // stands instead.
    if (std::isnan(v)) v = m_y;
    // The settings are copied into the window at each cycle, while its state stays from one cycle
    // to the next, as hysteresis requires. The high bound is copied back after the update, so an
    // adjustment made to it there also reaches m_wMax.
    m_window.low = m_wMin;
    m_window.high = m_wMax;
    m_window.hysteresis = m_wHysteresis;
    const bool outside = HysteresisAlarmUpdate(m_window, v);
    m_wMax = m_window.high;
    SetWitnessInput(outside);
    UpdateDouble(P::Y, v, m_y);
    UpdateBool(P::MinLevel, m_window.state == THysteresisState::BelowLow, m_minLevel);
    UpdateBool(P::MaxLevel, m_window.state == THysteresisState::AboveHigh, m_maxLevel);
}

std::int8_t TNodRessLT::IntegerDigits()
{
    TNod* child = ChildById(P::Integer);
    // Without its child the count falls back to 0, as Decimals falls back to 2, so a value can
    // still be formatted.
    return child != nullptr ? child->GetSmall() : std::int8_t { 0 };
}

std::int8_t TNodRessLT::Decimals()
{
    TNod* child = ChildById(P::Decimal);
    return child != nullptr ? child->GetSmall() : std::int8_t { 2 };
}

std::string TNodRessLT::GetValueText()
{
    // The cut covers the number and its unit only. The alarm and manual notes are appended
    // afterwards, so a long unit cannot push them out of the text.
    std::string text = NodText::Cut(FloatToStrZero(IntegerDigits(), Decimals(), m_y) + m_uniteY, 46);
    if (m_window.state == THysteresisState::AboveHigh) text += " " + IntlText(TRessText::MaxThresholdAlarm);
    if (m_window.state == THysteresisState::BelowLow) text += " " + IntlText(TRessText::MinThresholdAlarm);
    if (m_manual != 0) text += IntlText(TRessText::ManualSuffix);
    return text;
}

char TNodRessLT::GetStateChar() const { return HysteresisStateChar(m_window.state); }

std::string TNodRessLT::GetLabel16() { return RessAnalogLabel16(GetStateChar(), m_uniteY, 2, m_y); }

void TNodRessLT::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    // Set after the base class has filled the entry, so this family is the one that stays.
    entry.family = TLTText::FamilyMeasure;
}

// ---- edits -------------------------------------------------------------------------------------------------

void TNodRessLT::SetPointPresent(int n, bool present)
{
    if (n < 1 || n > 10) return;
    TLTPoint& point = m_curve[static_cast<std::size_t>(n - 1)];
    if (!present) {
        // The ends cannot be removed: the parse, the interpolation and the graph's scale all need
        // them.
        if (n == 1 || n == 10) return;
        point.present = false;
    } else {
        const TLTPoint& prev = Point(LTPrevPresent(m_curve, n));
        const TLTPoint& next = Point(LTNextPresent(m_curve, n));
        // A new point starts halfway between its neighbours, which is on the line already drawn,
        // so adding it does not change the output. Between (0;0) and (100;80) it lands on (50;40),
        // unlocked. A slot that is already present would be moved and lose its locks, so callers
        // should test for that first, as ApplyCoordinatesEdit does.
        point = { true, (prev.x + next.x) / 2, (prev.y + next.y) / 2, false, false };
    }
    CurveEdited();
}

bool TNodRessLT::XKeepsOrder(int n, double x) const
{
    if (std::isnan(x)) return false;
    // Order is strict, so two points cannot share an X: between neighbours at 20 and 60, a value
    // of 20 is refused. At slot 1 the search to the left returns the slot itself, and likewise at
    // slot 10 to the right, which is why the ends are tested on one side only.
    const double prev = Point(LTPrevPresent(m_curve, n)).x;
    const double next = Point(LTNextPresent(m_curve, n)).x;
    if (n == 1) return x < next;
    if (n == 10) return x > prev;
    return x > prev && x < next;
}

bool TNodRessLT::ApplyCoordinatesEdit(std::int32_t row, std::string_view value)
{
    // Undoes the row number 256 * n + 3 + kind that WriteCoordinatesTable gives its controls. Row
    // 1029 leaves 1026 after taking off 3, hence slot 4 and kind 2, its X. The kinds are 1 for
    // presence, 2 and 3 for the X and Y values, 4 and 5 for their locks. A false result is counted
    // as a refused edit.
    const std::int32_t n = (row - 3) / 256;
    const std::int32_t kind = row - 3 - 256 * n;
    // Must stand before the array access below, because the row number comes from the request.
    if (n < 1 || n > 10) return false;
    TLTPoint& point = m_curve[static_cast<std::size_t>(n - 1)];
    switch (kind) {
    case 1: {
        const bool present = StrToBool(value);
        // A request that changes nothing counts as accepted; this also keeps SetPointPresent from
        // re-centring a point that is already there.
        if (present == point.present) return true;
        if (!present && (n == 1 || n == 10)) return false;
        SetPointPresent(n, present);
        return true;
    }
    case 2: {
        // The lock is tested before the value, so a locked coordinate refuses even its own present
        // value. The table offers no input for a locked coordinate, which matches this.
        if (!point.present || point.lockX) return false;
        const double x = StrToFloatS(value);
        if (x == point.x) return true;
        if (!XKeepsOrder(n, x)) return false;
        point.x = x;
        CurveEdited();
        // Moving an end changes the width of the curve and so the range of the X step; inner
        // points leave the width alone.
        if (n == 1 || n == 10) ClampStepX(true);
        return true;
    }
    case 3: {
        if (!point.present || point.lockY) return false;
        const double y = StrToFloatS(value);
        if (y == point.y) return true;
        // A Y outside the limits is refused here, whereas the parse of a curve text clamps it.
        if (!YWithinLimits(y)) return false;
        point.y = y;
        CurveEdited();
        return true;
    }
    case 4:
    case 5: {
        if (!point.present) return true; // an absent point shows no lock
        bool& lock = kind == 4 ? point.lockX : point.lockY;
        const bool on = StrToBool(value);
        if (on != lock) {
            lock = on;
            CurveEdited();
        }
        return true;
    }
    default:
        return false;
    }
}

bool TNodRessLT::ApplyGraphEdit(std::int32_t row, std::string_view value)
{
    // Graph rows carry the slot directly: row 7 is slot 4. Numbers outside 4 to 13 fall on the
    // nearest end slot, so the index below stays in the array.
    const int n = std::clamp(row - 3, 1, 10);
    TLTPoint& point = m_curve[static_cast<std::size_t>(n - 1)];
    if (!point.present) return false;
    const double x = StrToFloatS(StrExtractField(value, 1, '|'));
    const double y = StrToFloatS(StrExtractField(value, 2, '|'));
    // X and Y are judged apart, so half of a move can be taken. With limits 0 and 100, "30|500" on
    // a free inner point with neighbours at 20 and 60 sets X to 30, leaves Y alone and still
    // answers false. A coordinate that did not change is not tested, so its lock causes no
    // refusal.
    bool accepted = true;
    if (x != point.x) {
        if (!point.lockX && XKeepsOrder(n, x)) {
            point.x = x;
            CurveEdited();
        } else {
            accepted = false;
        }
    }
    if (y != point.y) {
        if (!point.lockY && YWithinLimits(y)) {
            point.y = y;
            CurveEdited();
        } else {
            accepted = false;
        }
    }
    return accepted;
}

void TNodRessLT::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The base class sees the command first, whatever the filters below decide about it.
    TNodRess::OnWebCommand(html, text, code);
    if (code != static_cast<int>(THTMLButton::Command)) return;
    const std::int32_t subPage = html.PageMode();
    if (subPage != kPageCoordinates && subPage != kPageGraph) return;
    // Curve edits change the output: a POST of an operator who may command the resource.
    const THTMLRequest& request = html.Request();
    if (!request.IsPostRequest() || html.UserLevel() < 2 || !CanCommand(request)) return;
    // CommandB is the column and has to match the 1 that ParameterPage passes to
    // WriteCoordinatesTable; CommandA carries the row that the two edit methods decode.
    if (html.CommandB() != 1) return;
    const bool accepted = subPage == kPageCoordinates ? ApplyCoordinatesEdit(html.CommandA(), text)
                                                      : ApplyGraphEdit(html.CommandA(), text);
    // Refusals are only counted here. ParameterPage shows the number and resets it, and
    // WriteHTMLPage does not use a kept page while it is above zero.
    if (!accepted) ++m_refused;
}

// ---- pages -------------------------------------------------------------------------------------------------

void TNodRessLT::WriteWitnessSettings(THTMLPage& html, bool editable)
{
    (void)editable;
    // One row with several fields: the last argument is true on the field that ends the row. A
    // field added at the end has to take that true over from the one before it.
    html.MultiFieldRowBeginIntl(TLTText::MinimumThreshold);
    html.MultiFieldRowAddChild(0, P::WMin, false);
    html.MultiFieldRowAddChild(TLTText::Maximum, P::WMax, false);
    html.MultiFieldRowAddChild(TLTText::Hysteresis, P::WHysteresis, true);
    TNodRess::WriteWitnessSettings(html, editable);
}

void TNodRessLT::WriteExtraActions(THTMLPage& html)
{
    // The same level that ParameterPage asks for before it shows these settings.
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessLT::WriteCompactRows(THTMLPage& html)
{
    const bool edit = html.EditMode() && CanCommand(html.Request());
    PPCAutoManualSelect(html, ChildById(P::Manual), ChildById(P::ManualVal), TLTText::Value);
    PPCGridFullRow(html);
    PPCLabelValueIntl(html, ChildById(P::WMax), TLTText::MaximumThreshold, edit, 10);
    PPCGridFullRow(html);
    PPCLabelValueIntl(html, ChildById(P::WMin), TLTText::MinimumThreshold, edit, 10);
    PPCGridFullRow(html);
    // The hysteresis is given false in place of edit, so it is shown here but not changed, unlike
    // the two thresholds above.
    PPCLabelValueIntl(html, ChildById(P::WHysteresis), TLTText::ThresholdsHysteresis, false, 10);
    PPCGridFullRow(html);
}

void TNodRessLT::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    // Curve edits are an operator's commands (level 2 and the resource's command groups), as the post that
    // brings them back.
    const bool edit = html.UserLevel() >= 2 && CanCommand(html.Request());
    // The count belongs to the resource and not to a session, so the next view of either curve
    // page shows it and sets it back to 0.
    if (m_refused > 0 && (subPage == kPageCoordinates || subPage == kPageGraph)) {
        // The post asked for changes that the curve cannot take: say it, the curve stays as it was.
        html.Tag("<p id=\"WLTRefused\" style=\"color:#C00000;font-weight:bold;\">");
        html.Text(T(TLTText::Refused) + std::to_string(m_refused));
        html.Tag("</p>");
        m_refused = 0;
    }
    // The pages are tested in turn and each returns once written. A page number that matches none,
    // or a user below the level a page asks for, ends in the base class at the bottom.
    if (subPage == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(T(TLTText::StatusColon), GetDisplayValue());
        html.WriteSeparatorRow();
        HTMLAutoManualSelect(html, ChildById(P::Manual), ChildById(P::ManualVal));
        html.MultiFieldRowBeginIntl(TLTText::MinimumThreshold);
        html.MultiFieldRowAddChild(0, P::WMin, false);
        html.MultiFieldRowAddChild(TLTText::Maximum, P::WMax, false);
        html.MultiFieldRowAddChild(TLTText::Hysteresis, P::WHysteresis, true);
        html.TableEnd();
        return;
    }
    if (subPage == kPageCoordinates && html.UserLevel() >= 1) {
        // Seeing the curve takes level 1; whether its controls are usable is decided by edit,
        // computed above with the stricter rule.
        WriteCoordinatesTable(html, edit, HTMLSkinColorText(22), HTMLSkinColorText(23), false, 1);
        return;
    }
    if (subPage == kPageGraph && html.UserLevel() >= 1) {
        html.Tag("<div style=\"padding:5px;\">");
        // Height stands before width and the Y step and Y grid colour before those of X.
        // Neighbouring arguments have the same types, so a swap would still compile.
        WriteCurveGraph(html, edit, 200, 600, m_stepY, m_stepX, HTMLSkinColorText(23), m_colorLevel, m_colorGridY,
            m_colorGridX, m_colorValue, m_colorCurve, false);
        html.Tag("</div>");
        return;
    }
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteSectionRow(T(TLTText::Input) + " (X)");
        html.WriteChildFieldRowIntl(TLTText::Unit, P::UniteX);
        html.WriteSectionRow(T(TLTText::Output) + " (Y)");
        html.MultiFieldRowBeginIntl(TLTText::LimitMinimum);
        html.MultiFieldRowAddChild(0, P::MinLimit, false);
        html.MultiFieldRowAddChild(TLTText::Maximum, P::MaxLimit, true);
        html.MultiFieldRowBeginIntl(TLTText::Unit);
        html.MultiFieldRowAddChild(0, P::UniteY, false);
        html.MultiFieldRowAddChild(TLTText::IntegerQuantity, P::Integer, false);
        html.MultiFieldRowAddChild(TLTText::DecimalQuantity, P::Decimal, true);
        html.WriteSectionRowIntl(TLTText::Graphic);
        html.WriteChildColorRow(P::ColorCurve, TLTText::CurveColour, 0, false, true);
        html.WriteChildColorRow(P::ColorValue, TLTText::Value, 1, true, false);
        html.MultiFieldRowBeginIntl(TLTText::GraphStepX);
        html.MultiFieldRowAddChild(0, P::StepX, false);
        html.MultiFieldRowAddChild(TLTText::ForY, P::StepY, true);
        html.WriteChildColorRow(P::ColorGridX, TLTText::GridXColour, 0, false, true);
        html.WriteChildColorRow(P::ColorGridY, TLTText::ForY, 1, true, false);
        html.MultiFieldRowBeginIntl(TLTText::ShowMinimum);
        html.MultiFieldRowAddChild(0, P::ShowMinLevel, false);
        html.MultiFieldRowAddChild(TLTText::Maximum, P::ShowMaxLevel, true);
        // The threshold colour is offered only while at least one threshold line is switched on.
        if (m_showMinLevel || m_showMaxLevel)
            html.WriteChildColorRow(P::ColorLevel, TLTText::ThresholdColour, 0, true, true);
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

void TNodRessLT::WriteCoordinatesTable(THTMLPage& html, bool editMode, std::string_view borderColour,
    std::string_view backgroundColour, bool transparent, std::int32_t column)
{
    // Every cell: its border and, unless transparent, its background; then what the cell adds.
    const auto cellStyle = [&] {
        // The style attribute is left open on purpose: whoever calls this adds further rules and
        // then closes the quote and the tag. Colours pass through StyleColour because they come
        // from properties.
        html.Tag(" style=\"border:1px solid ").Text(StyleColour(borderColour)).Tag(";");
        if (!transparent) html.Tag("background-color:").Text(StyleColour(backgroundColour)).Tag(";");
    };
    const auto cell = [&](THTMLMarkup extra) {
        html.Tag("<td");
        cellStyle();
        html.Tag(extra).Tag("\">");
    };
    html.Tag("<table id=\"WLTCoordinates\" "
             "style=\"border-collapse:collapse;table-layout:fixed;width:800px;text-align:center;\">");
    // Per half: the point, the lock and value of X, the lock and value of Y; the spacer between the halves.
    html.Tag("<colgroup>");
    for (int half = 0; half < 2; ++half) {
        if (half == 1) html.Tag("<col style=\"width:20px;\">");
        html.Tag("<col style=\"width:90px;\"><col style=\"width:45px;\"><col style=\"width:100px;\">"
                 "<col style=\"width:45px;\"><col style=\"width:100px;\">");
    }
    html.Tag("</colgroup><tr>");
    for (int half = 0; half < 2; ++half) {
        if (half == 1) html.Tag("<td style=\"width:20px;\"></td>");
        cell("");
        html.Tag("</td>");
        for (const char* title : { "X", "Y" }) {
            html.Tag("<td colspan=\"2\"");
            cellStyle();
            html.Tag("\"><b>").Text(title).Tag("</b></td>");
        }
    }
    html.Tag("</tr>");
    for (int pair = 0; pair < 5; ++pair) {
        html.Tag("<tr>");
        for (int half = 0; half < 2; ++half) {
            // Numbers run across the two halves, odd slots on the left and even ones on the right:
            // pair 2 holds slots 5 and 6.
            const int n = 2 * pair + half + 1;
            const TLTPoint& point = Point(n);
            // Must agree with the decoding in ApplyCoordinatesEdit. Slot 4 has base 1027, so its
            // presence box is 1028, X and Y are 1029 and 1030, and the two locks 1031 and 1032.
            const std::int32_t base = 256 * n + 3;
            if (half == 1) html.Tag("<td style=\"width:20px;\"></td>");
            cell("text-align:left;white-space:nowrap;");
            // The ends show their box but cannot be unticked, in line with the refusal of such an
            // edit.
            html.WriteCheckBox(HTMLCtrlName(base + 1, column), "", editMode && n != 1 && n != 10, point.present);
            html.Tag("<b>").Text(T(TLTText::Point) + " " + std::to_string(n)).Tag("</b></td>");
            if (!point.present) {
                html.Tag("<td colspan=\"4\"");
                cellStyle();
                html.Tag("\"></td>");
                // One cell across four columns stands for the coordinates of an absent point. The
                // continue goes on to the other half, and the row is closed after that loop in
                // either case.
                continue;
            }
            for (int axis = 0; axis < 2; ++axis) {
                const bool locked = axis == 0 ? point.lockX : point.lockY;
                const double value = axis == 0 ? point.x : point.y;
                cell("");
                // The lock box depends on edit mode alone, not on the lock, so a locked coordinate
                // can be unlocked again.
                html.WriteCheckBox(HTMLCtrlName(base + 4 + axis, column), "", editMode, locked);
                html.Tag("<img");
                html.Attr("src", WebLibGifUrl(kLockImage));
                html.Tag(" width=\"11\" height=\"13\" alt=\"\"></td>");
                cell("text-align:right;");
                // A locked value is plain text even in edit mode, so no field is sent back for it
                // to be refused.
                if (editMode && !locked) {
                    html.WriteTextInput(
                        10, false, FloatToStrS(value), HTMLCtrlName(base + 2 + axis, column), "", false);
                } else {
                    html.Tag("<i>").Text(FloatToStrS(value)).Tag("</i>");
                }
                html.Tag("</td>");
            }
        }
        html.Tag("</tr>");
    }
    html.Tag("</table>");
}

namespace {

// The opening of an absolutely placed DIV of the drawing, its style left open.
void GraphDivOpen(
    THTMLPage& html, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int zIndex)
{
    html.Tag(
        "<div style=\"position:absolute;overflow:hidden;font-size:10px;text-align:left;white-space:nowrap;Height:");
    html.Int(height).Tag("px;width:").Int(width).Tag("px;top:").Int(top).Tag("px;left:").Int(left);
    html.Tag("px;z-index:").Int(zIndex).Tag(";");
}

// An empty DIV of the drawing whose style ends with the rule and its colour ("border-top:1px dotted " and a
// colour, ...); no rule for an empty colour.
void GraphDiv(THTMLPage& html, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int zIndex,
    THTMLMarkup rule, std::string_view colour)
{
    GraphDivOpen(html, left, top, width, height, zIndex);
    if (!colour.empty()) html.Tag(rule).Text(StyleColour(colour)).Tag(";");
    html.Tag("\"></div>");
}

// A label of the grid: its place, its z-index, its colour and, when not empty, its background colour.
void GraphLabel(THTMLPage& html, double left, double top, int zIndex, std::string_view colour,
    std::string_view background, std::string_view text)
{
    html.Tag("<div style=\"position:absolute;overflow:hidden;font-size:10px;text-align:left;white-space:nowrap;"
             "height:10px;left:");
    html.Int(std::lround(left)).Tag("px;top:").Int(std::lround(top)).Tag("px;z-index:").Int(zIndex);
    html.Tag(";color:").Text(StyleColour(colour)).Tag(";");
    if (!background.empty()) html.Tag("background-color:").Text(StyleColour(background)).Tag(";");
    html.Tag("\">").Text(text).Tag("</div>");
}

std::int32_t Trunc(double v) { return FloatToInt(v); }

} // namespace

void TNodRessLT::WriteCurveGraph(THTMLPage& html, bool editMode, std::int32_t height, std::int32_t width, double stepY,
    double stepX, std::string_view background, std::string_view levelColour, std::string_view gridYColour,
    std::string_view gridXColour, std::string_view valueColour, std::string_view curveColour, bool transparent)
{
    // Draws two layers over the same area: first plain DIVs for the background, axes, grid,
    // thresholds and present values, ordered by z-index, then a THTMLGraph with the curve and its
    // points. Both use the same ends and limits, so their scales have to stay equal.
    const double W = width;
    const double H = height;
    const double x1 = Point(1).x;
    const double x10 = Point(10).x;
    const double mn = m_minLimit;
    const double mx = m_maxLimit;
    // Pixels per unit: a value X lies (X - x1) * C from the left, and a value Y lies (mx - Y) * D
    // from the top, since pixels count downwards. With X from 0 to 100 on 600 pixels, C is 6; with
    // Y from 0 to 50 on 200 pixels, D is 4; the point (25;30) is then at 150 and 80. The fallback
    // of 1 avoids a division by zero.
    const double C = x10 > x1 ? W / (x10 - x1) : 1;
    const double D = mx > mn ? H / (mx - mn) : 1;
    // The input is read at the moment of drawing, while y is the output left by the last Process,
    // so the two value lines can be from slightly different moments.
    const double x = ReadX();
    const double y = m_y;
    // Lengths are held between 0 and m, and a negative m counts as 0, so the bounds stay in order.
    const auto clamp = [](double v, double m) { return FloatClamp(v, 0, std::max(m, 0.0)); };
    // An empty colour makes GraphDiv and GraphLabel leave the background out.
    const std::string_view back = transparent ? std::string_view() : background;
    // Grid steps are kept within fractions of positive spans; a step that is not positive draws no grid.
    const bool gridY = stepY > 0 && mx > mn;
    const bool gridX = stepX > 0 && x10 > x1;

    html.Tag("<div style=\"position:relative;left:2px;top:2px;z-index:1;\">");
    GraphDiv(html, 0, 0, width, height, 1, "background-color:", back);
    // The X axis is the line Y = 0, so it and the vertical value line are drawn only when the
    // limits include 0.
    if (mn <= 0 && 0 <= mx) {
        GraphDiv(html, 0, Trunc(mx * D), width, 2, 7, "border-top:2px solid ", gridXColour);
        if (x1 <= x && x <= x10) {
            std::int32_t top = 0;
            std::int32_t h = 0;
            // The vertical value line joins the axis to the output. With limits -20 and 80 on 200
            // pixels the axis is at 160: an output of 30 gives a line from 100 with height 60,
            // ending at the axis. An output of -10 starts at 162, below the two pixels of the
            // axis, with height 18.
            if (y > 0) {
                top = Trunc(clamp(D * (mx - y), mx * D));
                h = Trunc(clamp(D * y, mx * D));
            } else {
                top = Trunc(mx * D + 2);
                h = Trunc(clamp(-D * y - 2, -mn * D));
            }
            // An output on the axis or very close to it leaves no height, and then no line is
            // drawn.
            if (h > 0) GraphDiv(html, Trunc((x - x1) * C), top, 2, h, 9, "border-left:2px dotted ", valueColour);
        }
    }
    if (m_showMinLevel && mn <= m_wMin && m_wMin <= mx)
        GraphDiv(html, 0, Trunc((mx - m_wMin) * D), width, 1, 4, "border-top:1px dotted ", levelColour);
    if (m_showMaxLevel && mn <= m_wMax && m_wMax <= mx)
        GraphDiv(html, 0, Trunc((mx - m_wMax) * D), width, 1, 4, "border-top:1px dotted ", levelColour);
    const bool yAxisShown = x1 <= 0 && 0 <= x10;
    const auto yGrid = [&](double g, double& lastLabel, bool upwards) {
        GraphDiv(html, 0, Trunc((mx - g) * D), width, 1, 3, "border-top:1px dotted ", gridYColour);
        // Every grid line is drawn, but a label needs 10 pixels, its own height, since the last
        // label. With 6 pixels between lines every second line is labelled. Counting starts from
        // 0, which keeps labels away from the axis crossing as well.
        const double gap = upwards ? (g - lastLabel) * D : (lastLabel - g) * D;
        if (yAxisShown && gap >= 10) {
            GraphDiv(html, Trunc(-x1 * C - 3), Trunc(D * (mx - g)), 5, 2, 7, "border-top:2px solid ", gridYColour);
            GraphLabel(html, -x1 * C + 3, (mx - g) * D - 7, 5, gridYColour, back, FloatToStrS(g));
            lastLabel = g;
        }
    };
    if (gridY) {
        double last = 0;
        // Lines are multiples of the step counted from 0, not from the lower limit. With a limit
        // of 27 and a step of 10 the start is 10 * (2 + 1) = 30, which skips the lines below the
        // drawing. Zero itself is left to the axis, and the second loop does the same downwards
        // for negative values.
        for (double g = mn <= stepY ? stepY : stepY * (Trunc(mn / stepY) + 1); g <= mx; g += stepY)
            yGrid(g, last, true);
        last = 0;
        for (double g = -stepY <= mx ? -stepY : stepY * (Trunc(mx / stepY) - 1); g >= mn; g -= stepY)
            yGrid(g, last, false);
    }
    if (yAxisShown) {
        GraphDiv(html, Trunc(-x1 * C), 0, 2, height, 6, "border-left:2px solid ", gridYColour);
        if (mn <= y && y <= mx) {
            std::int32_t left = 0;
            std::int32_t w = 0;
            // The horizontal value line joins the Y axis to the input. With X from -50 to 50 on
            // 600 pixels the axis is at 300: an input of 20 starts at 302 with width 118 and ends
            // at 420. An input of -20 starts at 180 with width 120 and ends at the axis.
            if (x > 0) {
                left = Trunc(-x1 * C + 2);
                w = Trunc(clamp(C * x - 2, x10 * C));
            } else {
                left = Trunc(clamp(C * (x - x1), -x1 * C));
                w = Trunc(clamp(-C * x, -x1 * C));
            }
            if (w > 0) GraphDiv(html, left, Trunc((mx - y) * D), w, 2, 9, "border-top:2px dotted ", valueColour);
        }
    }
    const bool xAxisShown = mn <= 0 && 0 <= mx;
    const auto xGrid = [&](double g, double& lastLabel, bool rightwards) {
        GraphDiv(html, Trunc((g - x1) * C), 0, 1, height, 2, "border-left:1px dotted ", gridXColour);
        // Works like yGrid, but asks for 20 pixels between labels, because numbers standing side
        // by side take their room in width.
        const double gap = rightwards ? (g - lastLabel) * C : (lastLabel - g) * C;
        if (xAxisShown && gap >= 20) {
            GraphDiv(html, Trunc((g - x1) * C), Trunc(mx * D - 3), 2, 5, 6, "border-left:2px solid ", gridXColour);
            GraphLabel(html, (g - x1) * C - (rightwards ? 5 : 8), mx * D, 4, gridXColour, {}, FloatToStrS(g));
            lastLabel = g;
        }
    };
    if (gridX) {
        double last = 0;
        for (double g = x1 <= stepX ? stepX : stepX * (Trunc(x1 / stepX) + 1); g <= x10; g += stepX)
            xGrid(g, last, true);
        last = 0;
        for (double g = -stepX <= x10 ? -stepX : stepX * (Trunc(x10 / stepX) - 1); g >= x1; g -= stepX)
            xGrid(g, last, false);
    }
    html.Tag("</div>");

    THTMLGraph::TSettings settings;
    // Without the Curve child the name keeps its default value.
    if (TNod* curve = ChildById(P::Curve)) settings.name = curve->GetRootPath();
    settings.pointImage = kPointImage;
    settings.pointSize = kPointSize;
    settings.backgroundImage = kSpacerImage;
    settings.width = width;
    settings.height = height;
    settings.gridWidth = static_cast<std::uint16_t>(width);
    settings.gridHeight = static_cast<std::uint16_t>(height);
    settings.xStart = x1;
    settings.xEnd = x10;
    settings.yStart = mn;
    settings.yEnd = mx;
    settings.stepH = 1;
    settings.stepV = 1;
    settings.xLegend = m_uniteX;
    settings.yLegend = m_uniteY;
    settings.precision = 0;
    THTMLGraph graph(this, settings);
    THTMLGraphCurve& curve = graph.AddCurve("Curve", 3, editMode ? 3 : 0, 1, curveColour, 1);
    // The point text is kept by the resource from one drawing to the next. The curve receives a
    // bare pointer to it, so m_graphPoints must stay in place until RenderTo is done.
    if (m_graphPoints == nullptr) m_graphPoints = std::make_shared<THTMLGraphPointText>();
    curve.keptText = m_graphPoints.get();
    for (int n = 1; n <= 10; ++n) {
        // Absent slots are skipped, but a present point is added under its own slot number and not
        // its place in the drawing, so that an edit can name the slot.
        const TLTPoint& point = Point(n);
        if (!point.present) continue;
        std::uint8_t flags = TGraphPointFlag::Fixed;
        if (editMode) {
            // In edit mode the flag depends on what may move: 1 for neither coordinate, 5 for Y
            // alone, 3 for X alone, 6 for both. The ends count as fixed in X even when they are
            // not locked. Outside edit mode all points are Fixed.
            const bool xFixed = point.lockX || n == 1 || n == 10;
            if (xFixed)
                flags = point.lockY ? 1 : 5;
            else
                flags = point.lockY ? 3 : 6;
        }
        curve.AddPoint(flags, n, point.x, point.y);
    }
    graph.RenderTo(html);
}

// ---- the graph page kept ------------------------------------------------------------------------------

TKeptPages& TNodRessLT::KeptGraphPages()
{
    // A graph page is some 18 KB: eight of them, whichever transfer laws they show.
    std::shared_ptr<TKeptPages>& pages = ResourcesContext().graphPages;
    // Made at the first request, so code that merely cleans up must accept that there is no store
    // yet.
    if (pages == nullptr) pages = std::make_shared<TKeptPages>(8, 1024 * 1024);
    return *pages;
}

std::string TNodRessLT::GraphPageKey(const THTMLPage& html)
{
    // Every value the page reads of the resource, beyond the request, the skin, the texts and the tree's path
    // and shown generations (names, paths, levels, attributes) that the shared key holds. The header bar and
    // the tabs: the icon, the sprite, the options, the child resources and whether the user may command (the
    // graph's points movable); the graph: the curve, the limits, the steps, the thresholds shown, the
    // colours, the units and the present input and output (the value lines).
    const THTMLRequest& request = html.Request();
    // A value newly shown on the graph page has to be added to this key, or a kept page would go
    // on showing the old one. The input and output are part of it, so a change of either calls for
    // another page. The refused count is left out because WriteHTMLPage goes round the kept pages
    // while there is one to show.
    TKeptKeyText key;
    (void)key.Add(std::int64_t { GetIcon() })
        .Add(Sprite() != nullptr)
        .Add(HasOption(TRessOption::NoWitness))
        .Add(HasOption(TRessOption::NoWitnessProcessing))
        .Add(HasOption(TRessOption::NoJournal))
        .Add(std::int64_t { ChildResourceCount() })
        .Add(CanCommand(request));
    for (const TLTPoint& point : m_curve)
        (void)key.Add(point.present).Add(point.x).Add(point.y).Add(point.lockX).Add(point.lockY);
    (void)key.Add(m_minLimit).Add(m_maxLimit).Add(m_stepX).Add(m_stepY).Add(m_wMin).Add(m_wMax);
    (void)key.Add(m_showMinLevel).Add(m_showMaxLevel);
    (void)key.Add(std::string_view(m_colorCurve))
        .Add(std::string_view(m_colorValue))
        .Add(std::string_view(m_colorGridX))
        .Add(std::string_view(m_colorGridY))
        .Add(std::string_view(m_colorLevel));
    (void)key.Add(std::string_view(m_uniteX)).Add(std::string_view(m_uniteY));
    (void)key.Add(ReadX()).Add(m_y);
    return key.Bytes();
}

void TNodRessLT::WriteHTMLPage(THTMLPage& html)
{
    // Only the plain GET of the graph page (no query: nothing for the page's actions to do), seen by a user
    // who may, with no refused edit to tell.
    const THTMLRequest& request = html.Request();
    // Whatever fails one of these tests takes the ordinary way through the base class, so a
    // refused edit is still told and a user without the right to view gets the base class's
    // answer.
    if (html.PageMode() != kPageGraph || !TKeptPages::Keepable(html) || !request.Query().empty() || m_refused > 0
        || !CanView(request)) {
        TNodRess::WriteHTMLPage(html);
        return;
    }
    // The page's own cycle first, so that the key holds the values the page shows.
    if (Active()) StateChanged(TNodCommand::Tick);
    // The function that writes the page names the base class outright; a virtual call would come
    // back to this method and start over.
    KeptGraphPages().Answer(
        html, *this, GraphPageKey(html), [this](THTMLPage& page) { TNodRess::WriteHTMLPage(page); });
    // What the page itself leaves in the session: its tab, shown next time.
    (void)html.SetSessionVarInt(TRessPage::kTabSession, kPageGraph);
}

void RegisterRessLTClasses(TNodClassRegistry& registry) { registry.Register(TNodRessLT::StaticClass()); }

// Goes together with WriteSpriteValue, which draws only on a sprite of this class.
const TNodClass* TNodRessLT::SpriteClass() const { return &TNodSpriteVAna::StaticClass(); }

void TNodRessLT::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteVAna>())
        own->WriteAnalogBarSprite(html,
            { IntegerDigits(), Decimals(), m_window.state != THysteresisState::Normal, m_uniteY, m_manual != 0, m_wMin,
                m_wMax, m_maxLimit, m_minLimit, m_y });
}
