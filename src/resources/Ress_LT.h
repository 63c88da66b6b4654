#pragma once

// The transfer law (class code 318): maps an analog input X to an output Y through a piecewise-linear curve
// of at most ten points (1 and 10 always present, X strictly increasing, Y within MinLimit..MaxLimit), holds
// the end value outside the curve, watches Y against a low and a high threshold with hysteresis (its witness,
// MinLevel and MaxLevel), and can be switched to manual mode with a fixed output.
//
// The curve is kept as text in Curve: ten fields joined by "|", a present point written "X;Y" with "L" after
// a locked coordinate, an absent point an empty field ("-10;-10|||||||||30;20" by default). An operator edits
// it in the coordinates table (sub-page 11) or by dragging the points of the graph (sub-page 12, drawn with
// DIVs by WriteCurveGraph and the graph library); the posted edits are taken one by one, and an edit that
// would break the order of X, touch a locked coordinate or an absent point, put Y outside the limits or
// remove point 1 or 10 is refused and counted in a note on the page. Edits need a POST of a user of level 2
// who may command the resource.
//
// Owns its property children through the tree.

#include "kernel/K2Regulation.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TRessLTProp {
inline constexpr std::int32_t Model = 27;
inline constexpr std::int32_t UniteX = 28;
inline constexpr std::int32_t StepX = 29;
inline constexpr std::int32_t MinLimit = 30;
inline constexpr std::int32_t MaxLimit = 31;
inline constexpr std::int32_t WMin = 32;
inline constexpr std::int32_t WMax = 33;
inline constexpr std::int32_t WHysteresis = 34;
inline constexpr std::int32_t Manual = 35;
inline constexpr std::int32_t ManualVal = 36;
inline constexpr std::int32_t ShowMinLevel = 37;
inline constexpr std::int32_t ShowMaxLevel = 38;
inline constexpr std::int32_t ColorCurve = 39;
inline constexpr std::int32_t ColorValue = 40;
inline constexpr std::int32_t ColorGridX = 41;
inline constexpr std::int32_t ColorGridY = 42;
inline constexpr std::int32_t ColorLevel = 43;
inline constexpr std::int32_t UniteY = 44;
inline constexpr std::int32_t StepY = 45;
inline constexpr std::int32_t Curve = 46;
inline constexpr std::int32_t X = 47;
inline constexpr std::int32_t Y = 48;
inline constexpr std::int32_t MinLevel = 49;
inline constexpr std::int32_t MaxLevel = 50;
inline constexpr std::int32_t Integer = 51;
inline constexpr std::int32_t Decimal = 52;
} // namespace TRessLTProp

struct THTMLGraphPointText;
class TKeptPages;

// One point of the curve, numbered 1 to 10.
struct TLTPoint {
    bool present = false;
    double x = 0;
    double y = 0;
    bool lockX = false;
    bool lockY = false;
    bool operator==(const TLTPoint&) const = default;
};
using TLTCurve = std::array<TLTPoint, 10>;

inline constexpr std::string_view kLTDefaultCurve = "-10;-10|||||||||30;20";

// The curve of a text, Y within the limits (see the header comment); the default curve when point 1 or 10
// is unusable.
TLTCurve LTParseCurve(std::string_view text, double minLimit, double maxLimit);
std::string LTFormatCurve(const TLTCurve& curve);
[[nodiscard]] inline bool LTCurvesEqual(const TLTCurve& a, const TLTCurve& b) { return a == b; }
// The highest present point number below n (1 when none), the lowest above n (10 when none).
int LTPrevPresent(const TLTCurve& curve, int n);
int LTNextPresent(const TLTCurve& curve, int n);

class TNodRessLT : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessLT);
    TNodRessLT();
    ~TNodRessLT() override;

    // Sub-pages of the resource page.
    static constexpr std::int32_t kPageCoordinates = 11;
    static constexpr std::int32_t kPageGraph = 12;

    const TLTCurve& Curve() const { return m_curve; }
    const TLTPoint& Point(int n) const { return m_curve[static_cast<std::size_t>(n - 1)]; }
    double Y() const { return m_y; }
    double StepX() const { return m_stepX; }
    double StepY() const { return m_stepY; }
    THysteresisState ThresholdState() const { return m_window.state; }
    // Edits refused in the last post of the page.
    int RefusedEdits() const { return m_refused; }

    // Point insertion (present) or removal; points 1 and 10 are never removed.
    void SetPointPresent(int n, bool present);
    // One posted edit: a coordinates-table control (kind by row) or a graph point ("X|Y"); false when refused.
    [[nodiscard]] bool ApplyCoordinatesEdit(std::int32_t row, std::string_view value);
    [[nodiscard]] bool ApplyGraphEdit(std::int32_t row, std::string_view value);

    void WriteCoordinatesTable(THTMLPage& html, bool editMode, std::string_view borderColour,
        std::string_view backgroundColour, bool transparent, std::int32_t column);
    void WriteCurveGraph(THTMLPage& html, bool editMode, std::int32_t height, std::int32_t width, double stepY,
        double stepX, std::string_view background, std::string_view levelColour, std::string_view gridYColour,
        std::string_view gridXColour, std::string_view valueColour, std::string_view curveColour, bool transparent);

    std::string GetValueText() override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;
    std::string GetUnitText() const override { return m_uniteY; }
    void Process() override;
    char GetStateChar() const override;
    std::string GetLabel16() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override
    {
        manual = m_manual != 0;
        return true;
    }
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void WriteWitnessSettings(THTMLPage& html, bool editable) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteCompactRows(THTMLPage& html) override;
    // The graph page asked again is answered from the bytes kept for it (web/WEB_KeptPages.h) while the
    // request, the tree and everything the graph page reads of the resource (GraphPageKey) stay the same.
    void WriteHTMLPage(THTMLPage& html) override;

    // The graph pages kept for every transfer law (a few, the most recently asked).
    static TKeptPages& KeptGraphPages();

private:
    // What the graph page reads of the resource beyond the request and the tree's generations.
    std::string GraphPageKey(const THTMLPage& html);
    [[nodiscard]] bool ReadCurve(QodValue& value);
    void WriteCurve(const QodValue& value);
    void WriteWHysteresis(const QodValue& value);
    void LimitStep();
    void ClampStepX(bool notify);
    void ClampStepY(bool notify);
    [[nodiscard]] bool XKeepsOrder(int n, double x) const;
    [[nodiscard]] bool YWithinLimits(double y) const { return y >= m_minLimit && y <= m_maxLimit; }
    void CurveEdited() { m_curveEdited = true; }
    std::int8_t IntegerDigits();
    std::int8_t Decimals();
    double ReadX();

    TLTCurve m_curve {};
    std::int8_t m_model = 0;
    std::string m_uniteX;
    std::string m_uniteY;
    double m_stepX = 5;
    double m_stepY = 5;
    double m_minLimit = -10;
    double m_maxLimit = 20;
    double m_wMin = -5;
    double m_wMax = 15;
    double m_wHysteresis = 1;
    std::int8_t m_manual = 0;
    double m_manualVal = 0;
    bool m_showMinLevel = false;
    bool m_showMaxLevel = false;
    std::string m_colorCurve = "#FF0000";
    std::string m_colorValue = "#666666";
    std::string m_colorGridX = "#00FF00";
    std::string m_colorGridY = "#FF0000";
    std::string m_colorLevel = "#666666";
    double m_y = 0;
    bool m_minLevel = false;
    bool m_maxLevel = false;
    THysteresisAlarm m_window {};
    bool m_curveEdited = false;
    int m_refused = 0;
    TRessInputRef<TNodPropIOInAnalog> m_x;
    // The graph's point list as last written (THTMLGraphPointText), made at the first graph page.
    std::shared_ptr<THTMLGraphPointText> m_graphPoints;
};

void RegisterRessLTClasses(TNodClassRegistry& registry);
