#pragma once

#include "acxhost/AcxFetch.h"
#include "acxhost/AcxPackage.h"
#include "acxhost/AcxPage.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRegistry.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The host's road from an address to a control ready for its window, as a browser's container goes it:
//
//   the page fetched (http only, bounded in time and size), every OBJECT of it read; a server the user has not
//   met opened only when the operator agrees (remembered for the user); for each OBJECT in page order, the
//   control's package fetched from the page's own server when the class is not registered from a package the
//   host installed, when another version is registered or when the page asks "-1,-1,-1,-1"; a package
//   installed only when its SHA-256 is in the list built into the host; then only a registered class is
//   loaded, made, and given its OBJECT's PARAMs in page order. A page of two controls is refused whole when
//   either of them is (nothing of it runs; a verified package installed for an earlier one stays installed).
//
// Every refusal is said to the operator with its reason, and nothing of the control runs.

// What the host asks of the operator and tells him: the window system's boxes, or a test's answers.
class TAcxOperator {
public:
    virtual ~TAcxOperator() = default;
    // Whether the operator agrees to open controls from this server ("host:port"), not met before.
    [[nodiscard]] virtual bool ConfirmServer(const std::string& server) = 0;
    // Why nothing runs.
    virtual void Refuse(const std::string& why) = 0;
};

using TAcxFetch = std::function<bool(const TAcxUrl&, const TAcxFetchLimits&, std::string&, std::string&)>;

struct TAcxHostSettings {
    // The SHA-256 (lower-case hexadecimal) of every package the host may install.
    std::span<const std::string_view> knownPackages;
    std::string configFolder; // the user's (servers.ini; the registration file is the object model's)
    std::string dataFolder; // the user's: the installed controls are under its controls/
    TAcxFetch fetch = AcxHttpGet;
    TAcxFetchLimits pageLimits { 1024 * 1024, 15000 };
    TAcxFetchLimits packageLimits { kMaxPackageBytes, 60000 };
};

// One OBJECT of the page, ready to be made.
struct TAcxPreparedControl {
    TAcxObject object;
    TComRegistration registration; // the class's, naming a library the host installed from a verified package
    bool installed = false; // its package was fetched and installed on this road
};

struct TAcxPrepared {
    TAcxUrl page;
    std::vector<TAcxPreparedControl> controls; // the page's OBJECTs in page order: at least one
    // Whether a package was installed on this road.
    [[nodiscard]] bool Installed() const;
};

// The road up to a registered control: nothing, and the refusal said to the operator, when a step refuses.
[[nodiscard]] std::optional<TAcxPrepared> AcxPrepare(
    std::string_view startAddress, TAcxOperator& host, const TAcxHostSettings& settings);

// A control made from its registered library: the library loaded for the object's life, the control's faces.
class TAcxLoadedControl {
public:
    // Loads the library, makes the class's object and takes its dispatch and control faces.
    static std::unique_ptr<TAcxLoadedControl> Load(const TComRegistration& registration, std::string& why);
    TAcxLoadedControl(const TAcxLoadedControl&) = delete;
    TAcxLoadedControl& operator=(const TAcxLoadedControl&) = delete;
    ~TAcxLoadedControl();

    // Puts the page's parameters as texts, in page order, as a browser's container does: a name the control
    // does not know is passed over (and answered in `skipped`), a value it refuses too.
    void PutParams(std::span<const std::pair<std::string, std::string>> params, std::vector<std::string>& skipped);
    // A property's value as a text; nothing when the control has no such property or refuses to read it.
    [[nodiscard]] std::optional<std::string> Get(std::string_view name);

    [[nodiscard]] TComResult SetContainer(void* window, int width, int height);
    [[nodiscard]] int LoopDescriptor();
    [[nodiscard]] int NextDeadline();
    [[nodiscard]] TComResult Pump();

    // Releases the control (its object goes when the library holds no other reference to it); again does nothing.
    void Release();
    // Releases the control and unloads the library when it says it can; false, and why, when it held on (the
    // library then stays loaded: unloading code still in use would crash). Two controls of one library each
    // hold it: release both, then unload both, and the second unload takes the library away.
    [[nodiscard]] bool Unload(std::string& why);

private:
    TAcxLoadedControl() = default;

    void* m_library = nullptr;
    TComObject* m_dispatch = nullptr;
    TComObject* m_control = nullptr;
};

// The window's side: pixels as the OBJECT writes them, a percentage of the default side, the default when none;
// bounded to what a screen shows.
inline constexpr int kAcxDefaultWidth = 800;
inline constexpr int kAcxDefaultHeight = 600;
[[nodiscard]] int AcxWindowSide(const TAcxSize& size, int defaultSide);
// The window's title: the server's address first (whose controls the operator looks at), then the classes' names
// in page order.
[[nodiscard]] std::string AcxWindowTitle(const TAcxPrepared& prepared);
