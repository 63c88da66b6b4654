#pragma once

// TNodFnctLinearisation (623, "Linearization"): maps an analog input to an analog output through a table of
// 2 to 8 points (X, Y), by linear interpolation inside the segment that holds the input. The user edits the
// points on the block page in any order, adds and removes them with two buttons; the block keeps them sorted
// by X (points of equal X keep their order). Outside the table, or on a segment whose two X are equal,
// Error is true and Out keeps its last value.
//
// The points are the properties X1, Y1 .. X8, Y8 (IDs 6 to 21; point k is IDs 4 + 2k and 5 + 2k), made and
// freed as DynVarCount says; they and the count are saved with the tree. The current segment and the re-sort
// request are not saved: the evaluation at start finds the segment again.
//
// Owns its properties and its current segment, nothing else.

#include "blocks/Fnct.h"

#include <cstdint>

class TNodFnctLinearisation : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLinearisation);

    static constexpr std::int32_t kClassCode = 623;
    static constexpr std::int32_t kPropIn = 2;
    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropError = 4;
    static constexpr std::int32_t kPropCount = 5;
    static constexpr std::int32_t kPropFirstPoint = 6;
    static constexpr std::int32_t kPropLastPoint = 21;
    static constexpr int kMinPoints = 2;
    static constexpr int kMaxPoints = 8;

    // The IDs of point k's X and Y (k from 1).
    static constexpr std::int32_t XId(int k) { return 4 + 2 * k; }
    static constexpr std::int32_t YId(int k) { return 5 + 2 * k; }

    int Count() const { return m_count; }
    // Brings the count to n clamped into 2..8, makes or frees the point properties to match and asks for a
    // re-sort.
    void SetCount(int n);

    // The interpolation: the points sorted when asked, the segment that holds In, Out on it.
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    // Buttons 25 and 26 add and remove a point (a POST by a user who may change the block).
    void WebCommand(THTMLPage& html, std::string_view field, int code) override;
    // Each point's X and Y stand in one row of the parameters.
    void WriteInputRow(THTMLPage& html, TNod& node, TFnctSide side) override;
    void WriteHeaderRow(THTMLPage& html) override;

    void StateChanged(TNodCommand kind) override;
    // X1, Y1 .. X8, Y8 for IDs 6 to 21.
    std::string GetPropName(std::int32_t id) const override;
    void PropChanged(TNod& node) override;
    // The block's own value is its count, saved in its own record: a load applies it before it reads the
    // records of the children, so the points exist by then and take their saved values.
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

private:
    std::int8_t CountValue() const { return static_cast<std::int8_t>(m_count); }
    void WriteCount(const QodValue& value);
    // Makes the properties of the points 1..count and frees the others.
    void MatchPoints();
    // The number of point properties the block holds (twice the count once they match).
    int PointProperties();
    double PointValue(std::int32_t id);
    // Whether the points of the current segment no longer hold the values it was found with.
    [[nodiscard]] bool SegmentMoved();
    // Whether two neighbouring points stand in the wrong order of X.
    [[nodiscard]] bool OutOfOrder();
    void Sort();
    // Finds the segment that holds x; the answer is the value Error takes.
    [[nodiscard]] bool Search(double x);
    // Out on the current segment; the answer is the value Error takes.
    [[nodiscard]] bool Compute(double x);

    // The current segment: lower and upper X, lower and upper Y (X NaN while none holds the input).
    double m_xa = 0;
    double m_xb = 0;
    double m_ya = 0;
    double m_yb = 0;
    int m_segment = 0; // the number k of the current segment (Xk to Xk+1); 0 for none
    bool m_resort = false;
    bool m_sorting = false;
    int m_count = kMinPoints;
};

class TNodClassRegistry;
void RegisterFnctLinearisationClasses(TNodClassRegistry& registry);
