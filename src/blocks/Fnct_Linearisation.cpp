#include "blocks/Fnct_Linearisation.h"

#include "blocks/Fnct_Page.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// The class icon stands just after the picture of the block before it in the store (whose picture reaches
// past 1717706).
constexpr std::int32_t kIcon = 1717718;
constexpr std::int32_t kPicture = 1717812;
constexpr std::int32_t kTextCaption = 1681001; // "Linearization"
constexpr std::int32_t kTextAdd = 1681201; // "Add a point"
constexpr std::int32_t kTextRemove = 1681401; // "Remove a point"

constexpr int kPointIds = TNodFnctLinearisation::kPropLastPoint - TNodFnctLinearisation::kPropFirstPoint + 1;

bool IsPointId(std::int32_t id)
{
    return id >= TNodFnctLinearisation::kPropFirstPoint && id <= TNodFnctLinearisation::kPropLastPoint;
}

// The same value, a NaN being the same as a NaN: what a sort leaves in place is not written again.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

constinit const TNodPropDecl TNodFnctLinearisation::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, -1),
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 0),
    FnctIO(kPropError, "Error", TNodPropIOOutDigital::StaticClass, 2),
    FnctParam(kPropCount, "DynVarCount", TNodPropVirtualSmall::StaticClass)
        .Get<&TNodFnctLinearisation::CountValue>()
        .Set<&TNodFnctLinearisation::WriteCount>(),
};
DORVAN_NOD_CLASS_DEF(
    TNodFnctLinearisation, TNodFnct, ClassInfo(0, TNodFnctLinearisation::kClassCode, kIcon, kTextCaption))

void TNodFnctLinearisation::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Create) {
        TNodFnct::StateChanged(kind);
        MatchPoints();
        // The start's evaluation sorts and finds the segment.
        m_resort = true;
        return;
    }
    TNodFnct::StateChanged(kind);
}

std::string TNodFnctLinearisation::GetPropName(std::int32_t id) const
{
    if (!IsPointId(id)) return TNodFnct::GetPropName(id);
    return std::string(id % 2 == 0 ? "X" : "Y") + std::to_string((id - kPropFirstPoint) / 2 + 1);
}

void TNodFnctLinearisation::WriteCount(const QodValue& value) { SetCount(QodGetLong(value)); }

bool TNodFnctLinearisation::GetValue(QodValue& value)
{
    QodSetSmall(value, static_cast<std::int8_t>(m_count));
    return true;
}

bool TNodFnctLinearisation::SetValue(const QodValue& value)
{
    SetCount(QodGetLong(value));
    return true;
}

void TNodFnctLinearisation::SetCount(int n)
{
    const int count = n < kMinPoints ? kMinPoints : (n > kMaxPoints ? kMaxPoints : n);
    if (count != m_count) {
        m_count = count;
        ChangedById(kPropCount);
    }
    MatchPoints();
    m_resort = true;
}

void TNodFnctLinearisation::MatchPoints()
{
    for (int k = 1; k <= kPointIds; ++k) {
        const std::int32_t id = kPropFirstPoint + k - 1;
        TNod* point = ChildById(id);
        if (k <= 2 * m_count && point == nullptr)
            (void)AddProp(id, TNodVarDouble::StaticClass(), kFnctPropFlags, 0);
        else if (k > 2 * m_count && point != nullptr && point != this)
            FreeChild(*point);
    }
}

int TNodFnctLinearisation::PointProperties()
{
    int found = 0;
    for (std::int32_t id = kPropFirstPoint; id <= kPropLastPoint; ++id)
        if (TNod* point = ChildById(id); point != nullptr && point != this) ++found;
    return found;
}

double TNodFnctLinearisation::PointValue(std::int32_t id)
{
    TNod* point = Prop(id);
    return point != nullptr ? point->GetDouble() : 0.0;
}

bool TNodFnctLinearisation::SegmentMoved()
{
    if (m_segment == 0 || m_segment >= m_count) return false;
    return !SameValue(PointValue(XId(m_segment)), m_xa) || !SameValue(PointValue(XId(m_segment + 1)), m_xb)
        || !SameValue(PointValue(YId(m_segment)), m_ya) || !SameValue(PointValue(YId(m_segment + 1)), m_yb);
}

bool TNodFnctLinearisation::OutOfOrder()
{
    double previous = PointValue(XId(1));
    for (int k = 2; k <= m_count; ++k) {
        const double x = PointValue(XId(k));
        if (x < previous) return true;
        previous = x;
    }
    return false;
}

void TNodFnctLinearisation::PropChanged(TNod& node)
{
    if (node.Parent() == this && IsPointId(node.ID())) {
        if (!m_sorting) m_resort = true;
        return;
    }
    TNodFnct::PropChanged(node);
}

void TNodFnctLinearisation::Sort()
{
    // A bubble sort of the points by X, stable (points of equal X keep their order) and blind to a NaN
    // (never moved, nothing moved across it), on a copy; only what moved is written back.
    std::array<double, kPointIds> value {};
    std::array<bool, kPointIds> present {};
    for (int i = 0; i < kPointIds; ++i) {
        TNod* point = ChildById(kPropFirstPoint + i);
        present[static_cast<std::size_t>(i)] = point != nullptr && point != this;
        if (present[static_cast<std::size_t>(i)]) value[static_cast<std::size_t>(i)] = point->GetDouble();
    }
    const std::array<double, kPointIds> before = value;
    const std::int32_t lastX = XId(m_count);
    for (int pass = 1; pass <= kPointIds; ++pass) {
        for (std::int32_t a = kPropFirstPoint; a <= kPropLastPoint - pass; a += 2) {
            if (a == lastX || a + 3 > kPropLastPoint) continue;
            const auto i = static_cast<std::size_t>(a - kPropFirstPoint);
            if (!present[i] || !present[i + 1] || !present[i + 2] || !present[i + 3]) continue;
            if (value[i + 2] < value[i]) {
                std::swap(value[i], value[i + 2]);
                std::swap(value[i + 1], value[i + 3]);
            }
        }
    }
    m_sorting = true;
    for (int i = 0; i < kPointIds; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (present[at] && !SameValue(value[at], before[at])) (void)SetPropDouble(kPropFirstPoint + i, value[at]);
    }
    m_sorting = false;
    m_resort = false;
}

bool TNodFnctLinearisation::Search(double x)
{
    // The last segment that holds x wins: an x on an inner point takes the segment that starts there. When
    // none holds it, no segment is current: one found before the table changed must not be computed on.
    m_xa = m_xb = std::numeric_limits<double>::quiet_NaN();
    m_segment = 0;
    bool error = true;
    for (int k = 1; k < m_count; ++k) {
        const double xk = PointValue(XId(k));
        const double xNext = PointValue(XId(k + 1));
        if (xk <= x && x <= xNext) {
            m_segment = k;
            m_xa = xk;
            m_xb = xNext;
            m_ya = PointValue(YId(k));
            m_yb = PointValue(YId(k + 1));
            error = xk == xNext;
        }
    }
    return error;
}

bool TNodFnctLinearisation::Compute(double x)
{
    if (m_xa == m_xb) return true;
    const double d = m_xb - m_xa;
    OutDouble(kPropOut, x * ((m_yb - m_ya) / d) + (m_ya * m_xb - m_yb * m_xa) / d);
    return false;
}

void TNodFnctLinearisation::Evaluate()
{
    const double x = InAnalog(kPropIn);
    bool error = false;
    // A point written while the block was not told (a point not yet running, a passive tree) is taken as
    // well: the table is sorted again when out of order, the segment searched again when its points moved.
    if (m_resort || OutOfOrder() || SegmentMoved()) {
        Sort();
        // Out moves only on a segment that holds x: outside the table it keeps its last value.
        error = Search(x);
        if (!error) error = Compute(x);
    } else if (m_xa <= x && x <= m_xb) {
        error = Compute(x);
    } else {
        // Into another segment: this evaluation finds it, Out follows at the next one.
        error = Search(x);
    }
    // Error is written once, with what this evaluation found: no flicker for its subscribers.
    OutBool(kPropError, error);
}

void TNodFnctLinearisation::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kPicture;
    info.groupText = TFnctText::GroupAnalogic;
}

void TNodFnctLinearisation::WebCommand(THTMLPage& html, std::string_view field, int code)
{
    TNodFnct::WebCommand(html, field, code);
    if (code != TFnctButton::AddInput && code != TFnctButton::RemoveInput) return;
    if (!html.IsPostRequest() || !FnctMayChange(html, *this)) return;
    (void)SetPropSmall(kPropCount, static_cast<std::int8_t>(code == TFnctButton::AddInput ? m_count + 1 : m_count - 1));
}

void TNodFnctLinearisation::WriteHeaderRow(THTMLPage& html)
{
    const bool mayChange = FnctMayChange(html, *this);
    const int points = PointProperties();
    html.Tag("<tr align=right height=\"30px\"><td><table").Attr("style", "background-color:" + html.SkinColorText(23));
    html.Tag("><tr><td>");
    html.WriteLibImageSubmit(TFnctButton::AddInput, TFnctImage::Add, mayChange && points < 2 * kMaxPoints, kTextAdd);
    html.Tag("</td><td>");
    html.WriteLibImageSubmit(
        TFnctButton::RemoveInput, TFnctImage::Remove, mayChange && points > 2 * kMinPoints, kTextRemove);
    html.Tag("</td></tr></table></td><td></td><td></td></tr>");
}

void TNodFnctLinearisation::WriteInputRow(THTMLPage& html, TNod& node, TFnctSide side)
{
    if (side != TFnctSide::Name || node.Parent() != this || !IsPointId(node.ID())) {
        TNodFnct::WriteInputRow(html, node, side);
        return;
    }
    // A point's X opens the row, its Y closes it.
    const bool isX = node.ID() % 2 == 0;
    if (isX) html.Tag("<tr height=25px align=left style=\"font-size:12;\" class=\"FnctPoint\">");
    html.Tag("<td><b>").Text(node.GetName()).Tag("</b></td><td>");
    WriteValueEditor(html, node, html.EditMode());
    html.Tag("</td>");
    if (!isX) html.Tag("</tr>");
}

void RegisterFnctLinearisationClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctLinearisation::StaticClass());
}
