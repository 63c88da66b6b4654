/*
 * Draws a summary's latest records as one table row of icons and dates, and writes the settings
 * row that picks which periods appear. Both walk the period numbers in ascending order, so those
 * numbers tie together the flags, the captions and the property ids. Drawing gets its summary as
 * an argument, while the settings look for it among the sprite's ancestors and cope with finding
 * none.
 */
#include "resources/SpriteBilan.h"

#include "html/HTMLBuffer.h"
#include "resources/Ress.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

namespace {

namespace X {
inline constexpr std::int32_t DisplayCurrent = 6811601;
inline constexpr std::int32_t FirstPeriod = 6811801; // five captions, 100 apart
} // namespace X

// The level from which the icon opens the record's page.
constexpr std::uint8_t kLinkLevel = 2;

} // namespace

// The ids follow the period numbers, since WriteSettings computes an id as First + period: period
// 4 gives 2 + 4 = 6, BilanYearM.
constinit const TNodPropDecl TNodSpriteBilan::kProps[] = {
    NodProp(2, "BilanDay", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteBilan::m_day>(),
    NodProp(3, "BilanWeek", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteBilan::m_week>(),
    NodProp(4, "BilanMonth", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteBilan::m_month>(),
    NodProp(5, "BilanYearD", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteBilan::m_yearDay>(),
    NodProp(6, "BilanYearM", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBilan::m_yearMonth>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteBilan, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

bool TNodSpriteBilan::Shows(int period) const
{
    switch (period) {
    case TBilanPeriod::Day:
        return m_day;
    case TBilanPeriod::Week:
        return m_week;
    case TBilanPeriod::Month:
        return m_month;
    case TBilanPeriod::YearDay:
        return m_yearDay;
    case TBilanPeriod::YearMonth:
        return m_yearMonth;
    default:
        return false;
    }
}

TNodRessBilan* TNodSpriteBilan::OwnerBilan()
{
    for (TNod* up = Parent(); up != nullptr; up = up->Parent())
        if (auto* bilan = up->As<TNodRessBilan>()) return bilan;
    return nullptr;
}

void TNodSpriteBilan::WriteBilanSprite(THTMLPage& html, TNodRessBilan& bilan)
{
    BeginTable(html);
    for (int period = TBilanPeriod::Day; period < TBilanPeriod::Count; ++period) {
        if (!Shows(period) || !bilan.PeriodEnabled(period)) continue;
        TNodBilan* record = bilan.LastRecord(period);
        // A period without a record adds no cells, so the row can end up empty but is still closed
        // below.
        if (record == nullptr) continue;
        const std::string title = TNodRessBilan::PeriodTitle(period, record->Date());
        const std::string date = TNodRessBilan::PeriodDateText(period, record->Date());
        if (html.UserLevel() >= kLinkLevel)
            ClickableImageLabelCells(html, record->GetIcon(), html.NodPageUrl(record, 1, {}), date, title);
        else
            ImageLabelCells2(html, record->GetIcon(), title, date);
    }
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteBilan::WriteSettings(THTMLPage& html)
{
    TNodRessBilan* bilan = OwnerBilan();
    html.MultiFieldRowBeginIntl(X::DisplayCurrent);
    // The last enabled period has to be known first, because its child is the one passed true as
    // the closing flag. With 0, 1 and 3 enabled, last is 3 and only that child gets it.
    int last = -1;
    for (int period = 0; period < TBilanPeriod::Count; ++period)
        if (bilan != nullptr && bilan->PeriodEnabled(period)) last = period;
    // Without a summary last stays -1, so this loop doesn't run and bilan isn't dereferenced.
    for (int period = 0; period <= last; ++period)
        if (bilan->PeriodEnabled(period))
            html.MultiFieldRowAddChild(X::FirstPeriod + 100 * period, TSpriteBilanProp::First + period, period == last);
    if (last < 0) html.MultiFieldRowEnd();
}
