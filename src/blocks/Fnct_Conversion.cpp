/*
 * Converts between an analog value and a row of bits, in natural binary or Gray code, and
 * integrates a flow rate into a volume. The bit converters share a base that configures their
 * dynamic bit properties at Create; after that each Evaluate walks the bits that exist, the lowest
 * first. A flag fixed by the constructor selects binary or Gray, so one Evaluate per direction
 * serves two classes. The flow block stands apart: it collects elapsed milliseconds between
 * evaluations and moves the volume only when enough have gone by.
 */
#include "blocks/Fnct_Conversion.h"

#include "blocks/Fnct_Time.h"
#include "kernel/K2Intl.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <cstdint>

namespace {

// Store texts of the conversion blocks (1682001 ..).
constexpr std::int32_t kTextGroup = 1682001; // "Conversion" (one field: the same word in every language)
constexpr std::int32_t kTextPrefixBinary = 1683201; // "B"
constexpr std::int32_t kTextPrefixGray = 1683401; // "G"
constexpr std::int32_t kTextAddOutput = 1662201; // "Add one Output"
constexpr std::int32_t kTextRemoveOutput = 1662401; // "Remove one Output"

// The caption and icon go into the class information, the picture into GetDrawInfo.
struct TConvDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr TConvDraw kAnaBin { 1682201, 1711509, 1711609 }; // "Analog/Binary"
constexpr TConvDraw kBinAna { 1682401, 1711788, 1711889 }; // "Binary/Analog"
constexpr TConvDraw kGrayAna { 1682601, 1712344, 1712445 }; // "Gray/Analog"
constexpr TConvDraw kAnaGray { 1682801, 1712065, 1712165 }; // "Analog/Gray"
constexpr TConvDraw kDebVol { 1683001, 1712621, 1712724 }; // "Flowrate/Volume"

constexpr TNodClassInfo InfoOf(std::int32_t code, const TConvDraw& draw)
{
    return ClassInfo(0, code, draw.icon, draw.caption);
}

// The divisor of a flow rate per second (0), per minute (1) or per hour (2) over milliseconds.
constexpr double DivisorOf(std::int8_t unit) { return unit == 1 ? 60000.0 : (unit == 2 ? 3600000.0 : 1000.0); }

} // namespace

// ---- the bit converters' base ----------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodFnctConv, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

void TNodFnctConv::ConfigureBits(
    const TNodClass& cls, std::int32_t firstId, std::uint8_t orderBase, std::int32_t prefixText, bool outputs)
{
    // Kept as well as passed on in the configuration, because GetInputName builds the bit names
    // from it.
    m_prefixText = prefixText;
    TConfig config;
    config.cls = &cls;
    config.firstId = firstId;
    config.minCount = 1;
    config.orderBase = orderBase;
    config.prefixText = prefixText;
    // Only the analog-to-bits blocks replace the button texts; the others keep the defaults of
    // TConfig.
    if (outputs) {
        config.addText = kTextAddOutput;
        config.removeText = kTextRemoveOutput;
    }
    Configure(config);
}

// Positions count from 1 but names from 0, so n = 1 gives B0 or G0. The result is cut to
// kNodNameMax.
std::string TNodFnctConv::GetInputName(int n) const
{
    return NodText::Cut(IntlText(m_prefixText) + std::to_string(n - 1), kNodNameMax);
}

void TNodFnctConv::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    info.groupText = kTextGroup;
}

// ---- analog to bits ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctConvAnaBits::kProps[] = {
    FnctIO(kPropInput, "Input", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(kPropFault, "Fault", TNodPropIOOutVirtualDigital::StaticClass, 1).Member<&TNodFnctConvAnaBits::m_fault>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctConvAnaBits, TNodFnctConv, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctConvAnaBin, TNodFnctConvAnaBits, InfoOf(634, kAnaBin))
DORVAN_NOD_CLASS_DEF(TNodFnctConvAnaGray, TNodFnctConvAnaBits, InfoOf(637, kAnaGray))

void TNodFnctConvAnaBits::StateChanged(TNodCommand kind)
{
    TNodFnctConv::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    ConfigureBits(
        TNodPropIOOutDigital::StaticClass(), kPropFirstBit, 3, m_gray ? kTextPrefixGray : kTextPrefixBinary, true);
}

void TNodFnctConvAnaBits::Evaluate()
{
    // The integer part, as an integer property reads the input (a NaN reads 0).
    const std::int32_t v = FnctWholeSeconds(InAnalog(kPropInput));
    // The number of bits sets the range: 4 bits take 0 to 15, so 16 and -1 are both faults.
    const int n = Count();
    const bool fault = v < 0 || v > (1 << n) - 1;
    if (m_gray && fault) {
        // The Gray block keeps the bits it had.
        UpdateBool(kPropFault, true, m_fault);
        // Returning here also keeps the narrowing to 8 bits below harmless: with at most 8 bits, a
        // value that gets past this point in Gray mode fits.
        return;
    }
    // The binary block writes the low bits also when the value does not fit (a negative value's two's
    // complement).
    const auto bits = static_cast<std::uint32_t>(m_gray ? GrayOf(static_cast<std::uint8_t>(v)) : v);
    // Position i carries bit i - 1. For 5 (101) the binary block writes 101 and the Gray block 5 ^
    // 2 = 7 (111). With 4 bits, 20 (10100) leaves 0100 on the binary block, along with the fault.
    for (int i = 1; i <= n; ++i) {
        TNodPropIO* bit = GetInput(i);
        if (bit == nullptr) break;
        OutBool(bit->ID(), ((bits >> (i - 1)) & 1U) != 0);
    }
    UpdateBool(kPropFault, fault, m_fault);
}

void TNodFnctConvAnaBits::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctConv::GetDrawInfo(info);
    info.picture = m_gray ? kAnaGray.picture : kAnaBin.picture;
}

// ---- bits to analog ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctConvBitsAna::kProps[] = {
    FnctIO(kPropOutput, "Output", TNodPropIOOutVirtualAnalog::StaticClass, 1).Member<&TNodFnctConvBitsAna::m_output>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctConvBitsAna, TNodFnctConv, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctConvBinAna, TNodFnctConvBitsAna, InfoOf(635, kBinAna))
DORVAN_NOD_CLASS_DEF(TNodFnctConvGrayAna, TNodFnctConvBitsAna, InfoOf(636, kGrayAna))

void TNodFnctConvBitsAna::StateChanged(TNodCommand kind)
{
    TNodFnctConv::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    ConfigureBits(
        TNodPropIOInBoolean::StaticClass(), kPropFirstBit, 1, m_gray ? kTextPrefixGray : kTextPrefixBinary, false);
}

void TNodFnctConvBitsAna::Evaluate()
{
    // Starts from zero at each evaluation, so a bit that has gone false or has been removed no
    // longer counts.
    unsigned v = 0;
    for (int i = 1; i <= Count(); ++i) {
        TNodPropIO* bit = GetInput(i);
        if (bit == nullptr) break;
        if (InBool(bit->ID())) v |= 1U << (i - 1);
    }
    // The bits are collected first and decoded as a whole, since each decoded bit depends on all
    // the higher Gray bits: 111 becomes 7 ^ 3 ^ 1 = 5.
    if (m_gray) v = GrayInverse(static_cast<std::uint8_t>(v));
    UpdateDouble(kPropOutput, static_cast<double>(v), m_output);
}

void TNodFnctConvBitsAna::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctConv::GetDrawInfo(info);
    info.picture = m_gray ? kGrayAna.picture : kBinAna.picture;
}

// ---- flow rate to volume ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctConvDebVol::kProps[] = {
    FnctIO(kPropFlowRate, "FlowRate", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(kPropClear, "Clear", TNodPropIOInBoolean::StaticClass, 3),
    FnctIO(kPropVolume, "Volume", TNodPropIOOutVirtualAnalog::StaticClass, 1).Member<&TNodFnctConvDebVol::m_volume>(),
    FnctParam(kPropUnit, "Unit", TNodPropVirtualSmall::StaticClass).Member<&TNodFnctConvDebVol::m_unit>().Range(0, 2),
};
DORVAN_NOD_CLASS_DEF(TNodFnctConvDebVol, TNodFnct, InfoOf(TNodFnctConvDebVol::kClassCode, kDebVol))

void TNodFnctConvDebVol::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    // A stop forgets the stopwatch: the first evaluation after the next start only starts it again.
    if (kind == TNodCommand::Stop) m_started = false;
}

void TNodFnctConvDebVol::Evaluate()
{
    // This lap is taken only to set the stamp; its value is dropped, so the time before the start
    // adds nothing. The volume itself is left as it was.
    if (!m_started) {
        m_started = true;
        (void)MsTimerLap(m_stamp);
        m_accumulated = 0;
        return;
    }
    // The stopwatch is restarted at each evaluation while Clear is true, so the time spent cleared
    // is not added to the volume afterwards.
    if (InBool(kPropClear)) {
        (void)MsTimerLap(m_stamp);
        m_accumulated = 0;
        UpdateDouble(kPropVolume, 0, m_volume);
        return;
    }
    // A gap of 50 s or more between two evaluations counts as 65.535 s.
    m_accumulated += MsTimerLap(m_stamp);
    // Exactly 2000 ms still waits. The time stays in m_accumulated, so short cycles add up instead
    // of being lost.
    if (m_accumulated <= kUpdateMs) return;
    // The rate read now is applied to the whole interval: 120 per minute over 2500 ms adds 120 *
    // 2500 / 60000 = 5. A negative rate lowers the volume.
    const double volume = m_volume + InAnalog(kPropFlowRate) * m_accumulated / DivisorOf(m_unit);
    m_accumulated = 0;
    UpdateDouble(kPropVolume, volume, m_volume);
}

void TNodFnctConvDebVol::WriteValueEditor(THTMLPage& html, TNod& node, bool editable)
{
    // Only this block's own Unit, and only when it can be edited, gets the select; everything else
    // takes the inherited editor.
    if (editable && node.Parent() == this && node.ID() == kPropUnit) {
        WriteTimeUnitSelect(html, node, 1);
        return;
    }
    TNodFnct::WriteValueEditor(html, node, editable);
}

void TNodFnctConvDebVol::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kDebVol.picture;
    info.groupText = kTextGroup;
}

// The shared bases are not registered, only the five concrete blocks.
void RegisterFnctConversionClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctConvAnaBin::StaticClass());
    registry.Register(TNodFnctConvBinAna::StaticClass());
    registry.Register(TNodFnctConvGrayAna::StaticClass());
    registry.Register(TNodFnctConvAnaGray::StaticClass());
    registry.Register(TNodFnctConvDebVol::StaticClass());
}
