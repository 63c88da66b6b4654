/*
 * Registers the property classes and implements those whose values need more than plain storage.
 * Their SetValue methods bring a written value into range before it reaches the member kept in the
 * node, and they report success even when the value was altered or ignored. Image numbers are kept
 * as a Short but read as library names, with QILName producing the text that SetValue takes apart
 * again. QILMatch is separate from the properties and tests an image's flag word against a filter.
 */
#include "tree/Nod_Property.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodText.h"

#include <algorithm>

// A virtual class and its holding class share the first and third numbers and differ in the
// second.
DORVAN_NOD_CLASS_DEF(TNodPropVirtualBoolean, TNodPropVirtual, ClassInfo(1, 184, 98, 0))
DORVAN_NOD_CLASS_DEF(TNodPropBoolean, TNodPropVirtualBoolean, ClassInfo(1, 17, 98, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualSmall, TNodPropVirtual, ClassInfo(2, 185, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropSmall, TNodPropVirtualSmall, ClassInfo(2, 18, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualShort, TNodPropVirtual, ClassInfo(3, 186, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropShort, TNodPropVirtualShort, ClassInfo(3, 19, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualLong, TNodPropVirtual, ClassInfo(4, 187, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropLong, TNodPropVirtualLong, ClassInfo(4, 20, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualSingle, TNodPropVirtual, ClassInfo(5, 188, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropSingle, TNodPropVirtualSingle, ClassInfo(5, 21, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualDouble, TNodPropVirtual, ClassInfo(6, 189, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropDouble, TNodPropVirtualDouble, ClassInfo(6, 22, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualString, TNodPropVirtual, ClassInfo(7, 190, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodPropString, TNodPropVirtualString, ClassInfo(7, 23, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodPropStr15, TNodPropString, ClassInfo(7, 177, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodPropStr31, TNodPropString, ClassInfo(7, 178, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodPropStr63, TNodPropString, ClassInfo(7, 179, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodPropStr127, TNodPropString, ClassInfo(7, 180, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualBLOB, TNodPropVirtual, ClassInfo(8, 191, 407, 0))
DORVAN_NOD_CLASS_DEF(TNodPropBLOB, TNodPropVirtualBLOB, ClassInfo(8, 24, 407, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualDataGrid, TNodPropVirtualBLOB, ClassInfo(8, 30, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropVirtualPath, TNodPropVirtualString, ClassInfo(7, 26, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropSet, TNodPropLong, ClassInfo(4, 176, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropID, TNodPropLong, ClassInfo(4, 4, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropDelay, TNodPropLong, ClassInfo(4, 28, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodPropProcedure, TNodPropBoolean, ClassInfo(1, 25, 5365, 0))
DORVAN_NOD_CLASS_DEF(TNodPropQIL, TNodPropShort, ClassInfo(3, 19, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodPropIntegerCount, TNodPropSmall, ClassInfo(4, 93, 203, 24501))
DORVAN_NOD_CLASS_DEF(TNodPropDecimalCount, TNodPropSmall, ClassInfo(4, 94, 203, 24577))

bool TNodPropSet::SetValue(const QodValue& value)
{
    // The maximum is 0 until the owning class calls SetMax, so that call must come before the
    // first write. SetMax does not adjust a value already held.
    StoreLongClamped(value, m_value, 0, m_max);
    return true;
}

bool TNodPropProcedure::SetValue(const QodValue& value)
{
    // Writes of false, and writes before the property runs, are accepted without effect, so
    // loading a stored true triggers nothing.
    if (State() != TNodState::Running || !QodGetBool(value)) return true;
    m_value = true;
    // Must run between the two assignments, as subscribers read true only during this call. The
    // return to false is not announced.
    Changed();
    m_value = false;
    return true;
}

bool TNodPropQIL::GetValue(QodValue& value)
{
    // Number 0 reads as an empty text, not as "/QIL0000".
    QodSetString(value, m_value != 0 ? QILName(m_value) : std::string());
    return true;
}

bool TNodPropQIL::SetValue(const QodValue& value)
{
    std::string text = QodValueToText(value);
    std::int16_t number = 0;
    if (!text.empty()) {
        // The prefix is optional and at most four characters after it count: "/QIL0012" gives 12
        // and "/QIL12345" gives 1234. A bare "12345" is clamped to 9999, and an empty text gives
        // 0.
        if (text.size() >= 4 && NodText::SameText(std::string_view(text).substr(0, 4), "/QIL"))
            text = text.substr(4, 4);
        number = static_cast<std::int16_t>(std::clamp<std::int32_t>(StrToIntS(text), 0, 9999));
    }
    UpdateShort(0, number, m_value);
    return true;
}

bool TNodPropIntegerCount::SetValue(const QodValue& value)
{
    // Out-of-range counts move to the nearest end: 20 becomes 14 and -1 becomes 0.
    auto v = static_cast<std::int8_t>(std::clamp<int>(QodGetSmall(value), 0, 14));
    UpdateSmall(0, v, m_value);
    return true;
}

void TNodPropDecimalCount::StateChanged(TNodCommand kind)
{
    TNodPropSmall::StateChanged(kind);
    // Set straight into the member after the base class has run, so new properties start with two
    // decimals.
    if (kind == TNodCommand::Create) m_value = 2;
}

bool TNodPropDecimalCount::SetValue(const QodValue& value)
{
    int v = QodGetSmall(value);
    // Configurations written before version 3.6.0 stored the choice "none" as 0.
    TNodRoot* root = Root();
    // The version test applies only while the root is loading; at other times 0 means zero
    // decimals.
    if (v == 0 && root != nullptr && root->Loading() && root->ContainerVersion() < 0x03060000u) v = 9;
    // Anything outside 0 to 8 becomes 9, "none", rather than the nearest digit count: 12 and -1
    // both give 9.
    if (v < 0 || v > 8) v = 9;
    UpdateSmall(0, static_cast<std::int8_t>(v), m_value);
    return true;
}

std::string QILName(int number)
{
    // Number 12 gives "/QIL0012".
    return NodText::Cut(NodText::Concat({ "/QIL", NodText::ZeroPadded(number, 4) }), 15);
}

bool QILMatch(std::uint32_t flags, const TQILFilter& filter)
{
    // The filter counts sizes from 1 and the flags from 0, so size 3 requires the two lowest bits
    // to hold 2. A filter size outside 1 to 4 does not restrict.
    if (filter.size >= 1 && filter.size <= 4 && (flags & 0x3u) != static_cast<std::uint32_t>(filter.size - 1))
        return false;
    bool animated = (flags & 0x4u) != 0;
    // Filter value 1 rejects images with the bit set and 2 rejects those with it clear; other
    // values let both through. The marker test works the same way.
    if ((filter.animated == 1 && animated) || (filter.animated == 2 && !animated)) return false;
    bool marker = (flags & 0x8u) != 0;
    if ((filter.marker == 1 && marker) || (filter.marker == 2 && !marker)) return false;
    // The kind must match exactly, unlike the domains below, where one common bit is enough:
    // domains 5 accepts flags whose upper half is 4. Zero switches either test off.
    if (filter.kind != 0 && ((flags >> 8) & 0xFFu) != filter.kind) return false;
    if (filter.domains != 0 && ((flags >> 16) & filter.domains) == 0) return false;
    return true;
}
