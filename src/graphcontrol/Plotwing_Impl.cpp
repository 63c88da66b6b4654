#include "graphcontrol/Plotwing_Impl.h"

#include "graphcontrol/ControlStore.h"
#include "kernel/BDRess.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

#include <limits>
#include <utility>

namespace plotwing {

namespace {

constexpr std::int32_t kAnyInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kClBtnFace = static_cast<std::int32_t>(0x8000000Fu);

// A Boolean as a page's script writes it: a Boolean or a number (non-zero is true), or a text.
bool VariantBoolean(const TComVariant& value)
{
    switch (value.kind) {
    case kVarBool:
        return value.boolean != 0;
    case kVarI2:
        return value.i2 != 0;
    case kVarI4:
        return value.i4 != 0;
    default:
        return StrToBool(ComVariantToText(value));
    }
}

std::int32_t VariantInteger(const TComVariant& value)
{
    switch (value.kind) {
    case kVarBool:
        return value.boolean != 0 ? -1 : 0;
    case kVarI2:
        return value.i2;
    case kVarI4:
        return value.i4;
    default:
        return StrToIntS(ComVariantToText(value));
    }
}

} // namespace

const std::array<TPlotwing::TFormProperty, TPlotwing::kFormPropertyCount>& TPlotwing::FormProperties()
{
    using K = TFormValueKind;
    static constexpr std::array<TFormProperty, kFormPropertyCount> kProperties { {
        { kDispVisible, K::Boolean, 0, 1 },
        { kDispAutoScroll, K::Boolean, 0, 1 },
        { kDispAutoSize, K::Boolean, 0, 1 },
        { kDispAxBorderStyle, K::Integer, 0, 3 }, // afbNone, afbSingle, afbSunken, afbRaised
        { kDispCaption, K::Text, 0, 0 },
        { kDispColor, K::Integer, std::numeric_limits<std::int32_t>::min(), kAnyInt },
        { kDispKeyPreview, K::Boolean, 0, 1 },
        { kDispPixelsPerInch, K::Integer, 1, kAnyInt },
        { kDispPrintScale, K::Integer, 0, 2 }, // poNone, poProportional, poPrintToFit
        { kDispScaled, K::Boolean, 0, 1 },
        { kDispActive, K::Boolean, 0, 1 },
        { kDispDropTarget, K::Boolean, 0, 1 },
        { kDispHelpFile, K::Text, 0, 0 },
        { kDispDoubleBuffered, K::Boolean, 0, 1 },
        { kDispVisibleDockClientCount, K::Integer, 0, 0 },
        { kDispEnabled, K::Boolean, 0, 1 },
        { kDispCursor, K::Integer, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max() },
    } };
    return kProperties;
}

TPlotwing::TFormValue* TPlotwing::FormValue(std::int32_t memberId, const TFormProperty** property)
{
    const auto& properties = FormProperties();
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (properties[i].id == memberId) {
            *property = &properties[i];
            return &m_form[i];
        }
    }
    return nullptr;
}

TPlotwing::TPlotwing()
    : TPlotwing(TPathMapper::ForUser())
{ }

TPlotwing::TPlotwing(TPathMapper paths)
    : m_loop(m_clock)
    , m_main(std::make_unique<TMainGraphFiche>(std::move(paths)))
{
    Initialize();
}

TPlotwing::~TPlotwing()
{
    (void)FireEvent(kEventDestroy);
    m_loop.RemoveTimer(m_timer);
    m_main.reset();
}

void TPlotwing::Initialize()
{
    // The control's texts are the control's own store's: the kernel it runs on is its library's.
    StoreSetDescriptor(ControlStoreInit());

    const TFormProperty* property = nullptr;
    auto set = [&](std::int32_t id, std::int32_t number, std::string text = {}) {
        TFormValue* value = FormValue(id, &property);
        value->number = number;
        value->text = std::move(text);
    };
    set(kDispVisible, 1);
    set(kDispAxBorderStyle, 0);
    set(kDispCaption, 0, "Plotwing");
    set(kDispColor, kClBtnFace);
    set(kDispPixelsPerInch, 96);
    set(kDispPrintScale, 1);
    set(kDispScaled, 1);
    set(kDispEnabled, 1);

    // The main form ran its build step when it was made; then build and load of every form.
    m_main->Step(TFormStep::Build);
    m_main->Step(TFormStep::Load);
    (void)FireEvent(kEventCreate);
    m_versionCaption = ControlVersionText();
    m_timer = m_loop.AddTimer(kMainTimerMs, [this] { DoOnTimer(); });
}

std::span<const TComMember> TPlotwing::Members() const
{
    static constexpr std::array kMembers {
        TComMember { "Visible", kDispVisible, TComMemberKind::Property },
        TComMember { "AutoScroll", kDispAutoScroll, TComMemberKind::Property },
        TComMember { "AutoSize", kDispAutoSize, TComMemberKind::Property },
        TComMember { "AxBorderStyle", kDispAxBorderStyle, TComMemberKind::Property },
        TComMember { "Caption", kDispCaption, TComMemberKind::Property },
        TComMember { "Color", kDispColor, TComMemberKind::Property },
        TComMember { "KeyPreview", kDispKeyPreview, TComMemberKind::Property },
        TComMember { "PixelsPerInch", kDispPixelsPerInch, TComMemberKind::Property },
        TComMember { "PrintScale", kDispPrintScale, TComMemberKind::Property },
        TComMember { "Scaled", kDispScaled, TComMemberKind::Property },
        TComMember { "Active", kDispActive, TComMemberKind::ReadOnlyProperty },
        TComMember { "DropTarget", kDispDropTarget, TComMemberKind::Property },
        TComMember { "HelpFile", kDispHelpFile, TComMemberKind::Property },
        TComMember { "DoubleBuffered", kDispDoubleBuffered, TComMemberKind::Property },
        TComMember { "VisibleDockClientCount", kDispVisibleDockClientCount, TComMemberKind::ReadOnlyProperty },
        TComMember { "Enabled", kDispEnabled, TComMemberKind::Property },
        TComMember { "Cursor", kDispCursor, TComMemberKind::Property },
        TComMember { "Language", kDispLanguage, TComMemberKind::Property },
        TComMember { "HostAdd", kDispHostAdd, TComMemberKind::Property },
        TComMember { "AcxParams", kDispAcxParams, TComMemberKind::Property },
    };
    return kMembers;
}

TComResult TPlotwing::Get(std::int32_t memberId, TComVariant& result)
{
    switch (memberId) {
    case kDispLanguage:
        result = ComVariantText(std::to_string(IntlLanguage()));
        return kComOk;
    case kDispHostAdd:
        result = ComVariantText(m_hostAdd);
        return kComOk;
    case kDispAcxParams:
        result = ComVariantText(m_acxParams);
        return kComOk;
    case kDispActive:
        result = ComVariantBool(m_active);
        return kComOk;
    default:
        break;
    }
    const TFormProperty* property = nullptr;
    const TFormValue* value = FormValue(memberId, &property);
    if (value == nullptr) return kComMemberNotFound;
    switch (property->kind) {
    case TFormValueKind::Boolean:
        result = ComVariantBool(value->number != 0);
        return kComOk;
    case TFormValueKind::Integer:
        result = ComVariantI4(value->number);
        return kComOk;
    case TFormValueKind::Text:
        result = ComVariantText(value->text);
        return kComOk;
    }
    return kComFail;
}

TComResult TPlotwing::Put(std::int32_t memberId, const TComVariant& value)
{
    switch (memberId) {
    case kDispLanguage:
        // The forms are translated again by the next apply, not by this write.
        IntlSetLanguage(VariantInteger(value));
        return kComOk;
    case kDispHostAdd:
        m_hostAdd = StrCut(ComVariantToText(value), kPageTextMax);
        m_hostAddSet = true;
        return kComOk;
    case kDispAcxParams:
        m_acxParams = StrCut(ComVariantToText(value), kPageTextMax);
        m_acxParamsSet = true;
        return kComOk;
    default:
        break;
    }
    const TFormProperty* property = nullptr;
    TFormValue* kept = FormValue(memberId, &property);
    if (kept == nullptr) return kComMemberNotFound;
    switch (property->kind) {
    case TFormValueKind::Boolean:
        kept->number = VariantBoolean(value) ? 1 : 0;
        return kComOk;
    case TFormValueKind::Integer: {
        const std::int32_t number = VariantInteger(value);
        // A value out of the property's range is refused and leaves it as it was.
        if (number < property->min || number > property->max) return kComInvalidArgument;
        kept->number = number;
        return kComOk;
    }
    case TFormValueKind::Text:
        kept->text = StrCut(ComVariantToText(value), kPageTextMax);
        return kComOk;
    }
    return kComFail;
}

TComResult TPlotwing::SetContainer(void* window, std::int32_t /*width*/, std::int32_t /*height*/)
{
    m_window = window;
    if (window != nullptr) FormPaint();
    return kComOk;
}

TComResult TPlotwing::Pump()
{
    (void)m_loop.RunOnce(0);
    return kComOk;
}

void TPlotwing::FormActivate()
{
    m_active = true;
    (void)FireEvent(kEventActivate);
}

void TPlotwing::FormDeactivate()
{
    m_active = false;
    (void)FireEvent(kEventDeactivate);
}

void TPlotwing::FormClick() { (void)FireEvent(kEventClick); }
void TPlotwing::FormDblClick() { (void)FireEvent(kEventDblClick); }
void TPlotwing::FormPaint() { (void)FireEvent(kEventPaint); }

void TPlotwing::FormKeyPress(char& key)
{
    std::int16_t offered = static_cast<std::uint8_t>(key);
    TComVariant argument = ComVariantEmpty();
    argument.kind = kVarI2 | kVarByRef;
    argument.i2Ref = &offered;
    TComVariant arguments[] = { argument };
    if (FireEvent(kEventKeyPress, arguments) >= 0) key = static_cast<char>(offered & 0xFF);
}

void TPlotwing::DoOnTimer()
{
    if (m_hostAddSet && m_acxParamsSet) ApplyParameters();
    (void)KernelPump();
    if (m_main) m_main->Step(TFormStep::Refresh);
}

void TPlotwing::ApplyParameters()
{
    if (!m_main) return;
    GraphParamRecord record;
    ParseHostAdd(m_hostAdd, record);
    m_hostAddSet = false;
    m_acxParamsSet = false;
    if (record.host.empty()) return;
    if (record.site.empty()) record.site = StrCut(record.host, kSiteMax);
    m_main->Step(TFormStep::Build);
    m_main->Step(TFormStep::Load);
    m_main->Apply(record, m_acxParams);
    m_main->SetVisible(true);
}

TComServerObject* MakePlotwing() { return new TPlotwing; }

} // namespace plotwing
