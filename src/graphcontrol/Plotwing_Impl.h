#pragma once

#include "graphcontrol/ControlRoadCheck.h"
#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphParam.h"
#include "platform/com/ComActiveForm.h"
#include "platform/com/ComServer.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/PathMapper.h"
#include "platform/vcl/VclApplication.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The graph control as its container sees it: the COM class Plotwing with its properties and events, and the
// active form that hosts the main form and drives the whole control from one 10 ms timer.
//
// The page sets language, HostAdd and AcxParams in any order; the first tick after both HostAdd and AcxParams
// were written applies them (ParseHostAdd, then the main form's Apply, which rebuilds the tree). The timer is
// one of the control's own event loop, which the container runs through the control interface (its descriptor,
// its next deadline, its pump): one thread, so a property write never races with the tick.
//
// It owns the main form, its loop and its timer; it keeps the texts the page wrote (each cut to 255
// characters) and the sink the container connected. The kernel it runs on is the control library's own.

namespace plotwing {

// The identity of the class in its type library "Plotwing_Proj".
inline constexpr TGuid kPlotwingTypeLibrary { 0xD2B85E17, 0x4C69, 0x4A3F,
    { 0x8E, 0x07, 0x59, 0xC1, 0xA4, 0xD3, 0xB6, 0xF2 } };
inline constexpr TGuid kPlotwingClass { 0x5E2A9C14, 0x3B7F, 0x4D21,
    { 0x9A, 0x6E, 0xC0, 0xD4, 0x8F, 0x1B, 0x2A, 0x73 } };
inline constexpr TGuid kPlotwingInterface { 0x6E0F3A94, 0xB25D, 0x4C17,
    { 0x9F, 0x8A, 0x2D, 0x4B, 0x7E, 0x1C, 0x5A, 0x36 } };
inline constexpr TGuid kPlotwingEvents { 0xB3C61F28, 0x0D7E, 0x4E95,
    { 0xA4, 0x6B, 0x8F, 0x2E, 0x9D, 0x0A, 0x1C, 0x57 } };
inline constexpr std::string_view kPlotwingClassName = "Plotwing";
// The version the pages' codebase asks for ("#Version=1,0,0,0").
inline constexpr std::string_view kPlotwingVersion = "1,0,0,0";

// Member ids of IPlotwing, in the order of the type library.
enum : std::int32_t {
    kDispVisible = 201,
    kDispAutoScroll,
    kDispAutoSize,
    kDispAxBorderStyle,
    kDispCaption,
    kDispColor,
    kDispKeyPreview,
    kDispPixelsPerInch,
    kDispPrintScale,
    kDispScaled,
    kDispActive,
    kDispDropTarget,
    kDispHelpFile,
    kDispDoubleBuffered,
    kDispVisibleDockClientCount,
    kDispEnabled,
    kDispCursor,
    kDispLanguage,
    kDispHostAdd,
    kDispAcxParams,
};

// IPlotwingEvents are the active form's events (kEventActivate .. kEventPaint, ComActiveForm.h).

// What shows the control's forms inside the container's window, when the library carries a window system: the
// backend made for the control's loop (none when no display can be used) and the placing of the main form inside
// the container's window (none: taken out of it). Without one the forms stay in the model alone.
struct TControlWindowSystem {
    std::unique_ptr<TVclBackend> (*make)(TEventLoop& loop) = nullptr;
    bool (*host)(TVclBackend& backend, TCustomForm& form, void* window) = nullptr;
    // A control's window as the display shows it, into a PNG file (the road tests' picture).
    bool (*grab)(TVclBackend& backend, TControl& control, const std::string& pngPath) = nullptr;
};

inline constexpr int kMainTimerMs = 10;
inline constexpr std::size_t kPageTextMax = 255;

class TPlotwing final : public TComActiveForm {
public:
    // Initialize: the control's store, the main form (built and loaded), the version label, the timer.
    TPlotwing();
    // The same with the folders a test gives.
    explicit TPlotwing(TPathMapper paths);

    // The timer's handler: apply the page parameters when both arrived, the kernel's pump, the forms' refresh.
    void DoOnTimer();
    void ApplyParameters();

    [[nodiscard]] TMainGraphFiche* MainForm() const { return m_main.get(); }
    [[nodiscard]] const std::string& HostAdd() const { return m_hostAdd; }
    [[nodiscard]] const std::string& AcxParams() const { return m_acxParams; }
    [[nodiscard]] bool HostAddSet() const { return m_hostAddSet; }
    [[nodiscard]] bool AcxParamsSet() const { return m_acxParamsSet; }
    // The caption of the version label.
    [[nodiscard]] const std::string& VersionCaption() const { return m_versionCaption; }
    [[nodiscard]] TEventLoop& Loop() { return m_loop; }
    // The window system the next container's window is shown with.
    void SetWindowSystem(TControlWindowSystem system) { m_windows = system; }
    // The application the forms show through, once a container's window was given with a window system.
    [[nodiscard]] TApplication* Application() const { return m_app.get(); }

protected:
    ~TPlotwing() override;

    std::span<const TComMember> Members() const override;
    bool IsDispatchInterface(const TGuid& interfaceId) const override { return interfaceId == kPlotwingInterface; }
    bool IsControl() const override { return true; }
    TComResult Get(std::int32_t memberId, TComVariant& result) override;
    TComResult Put(std::int32_t memberId, const TComVariant& value) override;
    TComResult SetContainer(void* window, std::int32_t width, std::int32_t height) override;
    std::int32_t LoopDescriptor() override { return m_loop.PollDescriptor(); }
    std::int32_t NextDeadline() override { return m_loop.MsUntilNextTimer(); }
    TComResult Pump() override;

private:
    // The form's own properties: kind and range of each.
    static std::span<const TComFormProperty> FormProperties();

    void Initialize();

    TPlatformLoopClock m_clock;
    TEventLoop m_loop;
    TControlWindowSystem m_windows;
    std::unique_ptr<TApplication> m_app; // freed after the forms
    TControlRoadCheck m_roadCheck = TControlRoadCheck::FromEnvironment();
    TTimerId m_timer = 0;
    std::unique_ptr<TMainGraphFiche> m_main;
    std::string m_hostAdd;
    std::string m_acxParams;
    bool m_hostAddSet = false;
    bool m_acxParamsSet = false;
    std::string m_versionCaption = "Version";
    void* m_window = nullptr;
};

// The class factory's maker.
TComServerObject* MakePlotwing();

} // namespace plotwing
