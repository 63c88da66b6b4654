/*
 * Answers the container's property reads and writes, keeps the page's texts until a timer tick
 * applies them, and shows the main form in the container's window. Put only stores HostAdd and
 * AcxParams and raises a flag for each; DoOnTimer sees both flags and calls ApplyParameters, which
 * has the main form rebuild its tree. Nothing moves unless the container calls Pump, since the
 * timer belongs to the control's own loop. Language goes straight to the kernel, and the other
 * properties are left to the base class.
 */
#include "graphcontrol/Plotwing_Impl.h"

#include "graphcontrol/ControlStore.h"
#include "graphcontrol/WGrphWindows.h"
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
// The cast gives -2147483633, a negative number, which is why the range of Color below starts at
// the lowest 32-bit value.
constexpr std::int32_t kClBtnFace = static_cast<std::int32_t>(0x8000000Fu);

// A true boolean becomes -1, as COM writes it, whatever non-zero value it carries. Kinds other
// than boolean and the two integers go through their text, so a page may write a number as a
// string.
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

std::span<const TComFormProperty> TPlotwing::FormProperties()
{
    using K = TComFormValueKind;
    // Static, because the span handed to the base class must outlive this call. The page's three
    // own properties are not in it: Get and Put answer those themselves.
    static constexpr std::array<TComFormProperty, 17> kProperties { {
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

TPlotwing::TPlotwing()
    : TPlotwing(TPathMapper::ForUser())
{ }

TPlotwing::TPlotwing(TPathMapper paths)
    : TComActiveForm(FormProperties(), kPageTextMax, kDispActive)
    , m_loop(m_clock)
    , m_main(std::make_unique<TMainGraphFiche>(std::move(paths)))
{
    m_main->AttachLoop(m_loop);
    // Makes the about box at once, so it already exists when Initialize loads every form.
    m_main->SetWindowMakers(GraphWindowMakers(*m_main));
    Initialize();
}

TPlotwing::~TPlotwing()
{
    (void)FireEvent(kEventDestroy);
    // The timer's handler captures this and uses the main form, so it goes before the form is
    // freed.
    m_loop.RemoveTimer(m_timer);
    TWForm::FreeForm(*m_main);
    m_main.reset();
    m_app.reset();
}

void TPlotwing::Initialize()
{
    // The control's texts are the control's own store's: the kernel it runs on is its library's.
    StoreSetDescriptor(ControlStoreInit());

    Form().Set(kDispVisible, 1);
    Form().Set(kDispAxBorderStyle, 0);
    Form().Set(kDispCaption, 0, "Plotwing");
    Form().Set(kDispColor, kClBtnFace);
    Form().Set(kDispPixelsPerInch, 96);
    Form().Set(kDispPrintScale, 1);
    Form().Set(kDispScaled, 1);
    Form().Set(kDispEnabled, 1);

    // The main form ran its build step when it was made; then build and load of every form.
    TWForm::StepAllForms(TFormStep::Build);
    // Loading translates the forms, so the control's store has to be in force by now.
    TWForm::StepAllForms(TFormStep::Load);
    (void)FireEvent(kEventCreate);
    m_versionCaption = ControlVersionText();
    // Started last, so that the first tick finds the store, the properties and the forms ready.
    m_timer = m_loop.AddTimer(kMainTimerMs, [this] { DoOnTimer(); });
}

// Maps the names a page uses to member ids. A new entry also needs a row in FormProperties, or a
// case in both Get and Put.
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
    default:
        break;
    }
    return TComActiveForm::Get(memberId, result);
}

// Writing a text raises its flag even when the text is empty or unchanged. After an apply both
// flags are down, so a page that then writes only HostAdd sees no rebuild until it writes
// AcxParams again.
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
    return TComActiveForm::Put(memberId, value);
}

// The application is made once, with the first window given, and kept for later ones; if no
// backend could be made, the next call with a window tries again. A null window takes the main
// form out of the container but keeps the application.
TComResult TPlotwing::SetContainer(void* window, std::int32_t width, std::int32_t height)
{
    m_window = window;
    if (window != nullptr && !m_app && m_windows.make != nullptr) {
        if (std::unique_ptr<TVclBackend> backend = m_windows.make(m_loop))
            m_app = std::make_unique<TApplication>(m_loop, std::move(backend));
    }
    if (m_app && m_windows.host != nullptr && m_main) {
        // The main form fills the container's window; shown, it is mirrored there at once.
        if (window != nullptr) m_main->SetBounds(0, 0, width, height);
        (void)m_windows.host(m_app->Backend(), *m_main, window);
        // A form shown before it had a window gets no new change of visibility, so the backend is
        // told of it here.
        if (window != nullptr && m_main->Visible()) m_app->Backend().ControlChanged(*m_main, TControlChange::Visible);
    }
    if (window != nullptr) FormPaint();
    return kComOk;
}

TComResult TPlotwing::Pump()
{
    (void)m_loop.RunOnce(0);
    return kComOk;
}

void TPlotwing::DoOnTimer()
{
    // Applied before the refresh, so the new tree gets its scheduler pass within the same tick.
    if (m_hostAddSet && m_acxParamsSet) ApplyParameters();
    (void)KernelPump();
    TWForm::StepAllForms(TFormStep::Refresh);
    if (m_main) {
        m_roadCheck.Tick(*m_main, [this](TControl& control, const std::string& pngPath) {
            return m_app && m_windows.grab != nullptr && m_windows.grab(m_app->Backend(), control, pngPath);
        });
    }
}

void TPlotwing::ApplyParameters()
{
    if (!m_main) return;
    GraphParamRecord record;
    ParseHostAdd(m_hostAdd, record);
    // Lowered before the host is checked: a HostAdd without a host is dropped once instead of
    // being parsed again at each tick, and the tree already running stays.
    m_hostAddSet = false;
    m_acxParamsSet = false;
    if (record.host.empty()) return;
    // The site is the last part of the work folder's path, so the host stands in for a missing
    // one.
    if (record.site.empty()) record.site = StrCut(record.host, kSiteMax);
    // This pass serves the forms that outlive the apply, such as the about box; Apply frees the
    // graph window and remakes it, then loads it itself.
    TWForm::StepAllForms(TFormStep::Build);
    TWForm::StepAllForms(TFormStep::Load);
    m_main->Apply(record, m_acxParams);
    m_main->Show();
}

// The object has no window system until SetWindowSystem is called. Its destructor is protected, so
// a caller cannot delete it directly.
TComServerObject* MakePlotwing() { return new TPlotwing; }

} // namespace plotwing
