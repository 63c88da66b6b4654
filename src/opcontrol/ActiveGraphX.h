#pragma once

#include "opcontrol/ActiveGraphImpl.h"
#include "opcontrol/MainBackFiche.h"
#include "platform/com/ComActiveForm.h"
#include "platform/com/ComServer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The operating control as its container sees it: the COM class ActiveGraphX of the type library
// "ActiveGraphProj", its dual interface IActiveGraphX and its events IActiveGraphXEvents. The object only
// forwards: the page's HostAdd, Language and AcxParams go to the control-wide state (one per loaded library,
// shared by every instance: the last put wins), and everything that runs lives in the one back form, which
// the first instance makes and the last one frees. The container's loop pumps the back form's loop through
// any instance's control interface.
namespace corvane {

inline constexpr TGuid kActiveGraphTypeLibrary { 0x1F6B2D90, 0x7A3C, 0x4E58,
    { 0x9B, 0x14, 0x6D, 0x0E, 0x2C, 0x8A, 0x5F, 0x31 } };
inline constexpr TGuid kActiveGraphInterface { 0x8C3E5A27, 0xD4B1, 0x4F06,
    { 0xA9, 0x2E, 0x3B, 0x7D, 0x1F, 0x6C, 0x0E, 0x85 } };
inline constexpr TGuid kActiveGraphEvents { 0x4A7D0C63, 0x9E2F, 0x4B81,
    { 0x8C, 0x5D, 0xE1, 0xA3, 0x6B, 0x2F, 0x70, 0x94 } };
inline constexpr TGuid kActiveGraphClass { 0xA4D1E870, 0x6C25, 0x4F9B,
    { 0xB3, 0xD2, 0x17, 0xE9, 0xF0, 0x5C, 0x6B, 0x48 } };
inline constexpr std::string_view kActiveGraphClassName = "ActiveGraphX";
// The version the operating control's pages ask for in their codebase ("#Version=4,0,2,0").
inline constexpr std::string_view kActiveGraphVersion = "4,0,2,0";
// The type library's version and locale.
inline constexpr int kActiveGraphLibraryMajor = 4;
inline constexpr int kActiveGraphLibraryMinor = 0;
inline constexpr std::uint32_t kActiveGraphLibraryLocale = 0x409;
// The factory's OLE misc-status: a simple frame that acts like a label.
inline constexpr std::uint32_t kActiveGraphMiscStatus = 0x12000;

// DISPIDs of IActiveGraphX.
enum : std::int32_t {
    kDispVisible = 1,
    kDispAutoScroll = 2,
    kDispAutoSize = 3,
    kDispAxBorderStyle = 4,
    kDispKeyPreview = 5,
    kDispPixelsPerInch = 6,
    kDispPrintScale = 7,
    kDispScaled = 8,
    kDispActive = 9,
    kDispDropTarget = 10,
    kDispHelpFile = 11,
    kDispDoubleBuffered = 12,
    kDispVisibleDockClientCount = 13,
    kDispCursor = 14,
    kDispLanguage = 15,
    kDispAcxParams = 16,
    kDispHostAdd = 17,
    kDispColor = -501,
    kDispFont = -512,
    kDispEnabled = -514,
    kDispCaption = -518,
};

// IActiveGraphXEvents are the active form's events (kEventActivate .. kEventPaint, ComActiveForm.h).

// The control-wide state of this library and its back form (none before the first instance).
[[nodiscard]] TControlState& ControlState();
[[nodiscard]] TBackFiche* BackForm();
// The library going away: the back form is freed if one is left.
void ControlLibraryEnd();

// The resolver the HostAdd put uses for a host given by name: the first IPv4 address of the name.
[[nodiscard]] std::optional<std::uint32_t> ResolveHostName(std::string_view host);

class TActiveGraphX final : public TComActiveForm {
public:
    // Initialize: the instance counted; the back form made, owned by this instance, when there is none.
    TActiveGraphX();
    // The same with the resolver a test gives.
    explicit TActiveGraphX(THostResolver resolver);

protected:
    // The OnDestroy firer: the count goes down, the last instance frees the back form, then OnDestroy fires.
    ~TActiveGraphX() override;

    std::span<const TComMember> Members() const override;
    bool IsDispatchInterface(const TGuid& interfaceId) const override { return interfaceId == kActiveGraphInterface; }
    bool IsControl() const override { return true; }
    TComResult Get(std::int32_t memberId, TComVariant& result) override;
    TComResult Put(std::int32_t memberId, const TComVariant& value) override;
    TComResult SetContainer(void* window, std::int32_t width, std::int32_t height) override;
    std::int32_t LoopDescriptor() override;
    std::int32_t NextDeadline() override;
    TComResult Pump() override;

private:
    // The form's own properties: kind and range of each.
    static std::span<const TComFormProperty> FormProperties();

    void Initialize();

    THostResolver m_resolver;
};

// The class factory's maker.
TComServerObject* MakeActiveGraphX();

} // namespace corvane
