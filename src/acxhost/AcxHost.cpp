/*
 * Turns a page's address into controls that are ready to load, then runs each one through its
 * library's function tables. AcxPrepare reads the page, has the operator accept a server not yet
 * known, and passes each object to PrepareControl, which uses an installed class or fetches,
 * checks, installs and registers its package. TAcxLoadedControl::Load takes such a registration,
 * opens the library and holds the object through two interfaces, one for properties and one for
 * the window and its event loop. Those references must be given up before the library is closed,
 * which Unload sees to. A refusal while preparing is told to the operator and ends the whole
 * preparation.
 */
#include "acxhost/AcxHost.h"

#include "acxhost/AcxInstall.h"
#include "acxhost/AcxPackage.h"

#include <algorithm>
#include <dlfcn.h>

namespace {

// Lets AcxPrepare tell the operator and return the empty result in one statement.
std::optional<TAcxPrepared> Refused(TAcxOperator& host, const std::string& why)
{
    host.Refuse(why);
    return std::nullopt;
}

// Whether a registered library is one the host installed: under the user's controls folder, by a plain path.
bool InstalledByHost(const std::string& library, const std::string& dataFolder)
{
    // The closing slash keeps a sibling such as "controls2" from matching. With an empty data
    // folder the prefix would be just "/controls/", so that case is refused outright. The path is
    // compared as text, hence the refusal of "/../": "<data>/controls/../x.so" begins correctly
    // but lies outside.
    const std::string controls = dataFolder + "/controls/";
    return !dataFolder.empty() && library.starts_with(controls) && library.find("/../") == std::string::npos
        && library.find("/./") == std::string::npos;
}

// One OBJECT's class registered from a verified package the host installed (fetched and installed when it must).
std::optional<TAcxPreparedControl> PrepareControl(
    const TAcxUrl& page, TAcxObject object, TAcxOperator& host, const TAcxHostSettings& settings)
{
    std::string why;
    TAcxPreparedControl prepared;
    prepared.object = std::move(object);
    // Refers to the object's new place in prepared; the parameter has just been moved from.
    const TGuid& classId = prepared.object.classId;
    const auto refused = [&](const std::string& text) -> std::optional<TAcxPreparedControl> {
        host.Refuse(text);
        return std::nullopt;
    };
    std::optional<TComRegistration> registered = ComRegisteredClass(classId);
    const bool ours = registered && InstalledByHost(registered->library, settings.dataFolder);
    // A class registered to a library outside the controls folder is treated like an unregistered
    // one: it is not used as it stands, and the page's package has to supply it.
    if (!ours || AcxNeedsDownload(registered, prepared.object)) {
        if (prepared.object.codebase.empty())
            return refused("The class " + GuidText(classId) + " is not registered and the page names no package");
        const auto codebase = AcxResolveCodebase(page, prepared.object.codebase, why);
        if (!codebase) return refused("The package of " + GuidText(classId) + " is refused: " + why);
        // The operator accepted the page's server only, so a package from another one is not
        // covered by that answer.
        if (codebase->Server() != page.Server())
            return refused("The package of " + GuidText(classId) + " is refused: it is not on the page's server");
        std::string packageBytes;
        if (!settings.fetch(*codebase, settings.packageLimits, packageBytes, why))
            return refused("The package " + codebase->Text() + " cannot be fetched: " + why);
        // The raw bytes are matched against the known packages before anything parses them, so an
        // unknown package gets no further than this.
        if (!AcxPackageIsKnown(packageBytes, settings.knownPackages))
            return refused("The package " + codebase->Text() + " is not one this host was built with: not installed");
        const auto package = AcxReadPackage(packageBytes, why);
        if (!package) return refused("The package " + codebase->Text() + " is refused: " + why);
        // Checked before installing, so that a package for another class leaves nothing on the
        // disk.
        if (!(package->classId == classId))
            return refused("The package " + codebase->Text() + " holds another class than the page's");
        const auto library = AcxInstallPackage(*package, settings.dataFolder, why);
        if (!library) return refused("The package " + codebase->Text() + " cannot be installed: " + why);
        if (!AcxRegisterLibrary(*library, why)) return refused("The installed control cannot register: " + why);
        // Looked up again because the earlier result is out of date after registering. The library
        // must be the very one just installed; a class that still points elsewhere would load
        // other code than the package checked above.
        registered = ComRegisteredClass(classId);
        if (!registered || registered->library != *library)
            return refused("The class " + GuidText(classId) + " is not registered by its package");
        prepared.installed = true;
    }
    // Filled on both paths: from the first lookup when the class was already in place, from the
    // second after an install.
    prepared.registration = *registered;
    return prepared;
}

} // namespace

bool TAcxPrepared::Installed() const
{
    // Tells whether this preparation installed something; controls found already in place do not
    // count, and an empty list gives false.
    return std::any_of(controls.begin(), controls.end(), [](const auto& control) { return control.installed; });
}

std::optional<TAcxPrepared> AcxPrepare(
    std::string_view startAddress, TAcxOperator& host, const TAcxHostSettings& settings)
{
    // The page's address may carry the user's session: what the operator is told names only its server.
    std::string why;
    TAcxPrepared prepared;
    const auto page = AcxParseStartAddress(startAddress, why);
    if (!page) return Refused(host, "The address is refused: " + why);
    prepared.page = *page;

    std::string pageText;
    // The page is fetched and read before the server is confirmed, so the operator is asked only
    // about a page that does place controls. No package is fetched until the server is accepted.
    if (!settings.fetch(prepared.page, settings.pageLimits, pageText, why))
        return Refused(host, "The page of " + prepared.page.Server() + " cannot be read: " + why);
    auto objects = AcxReadObjects(pageText, why);
    if (!objects) return Refused(host, "The page of " + prepared.page.Server() + " places no control: " + why);

    const std::string server = prepared.page.Server();
    TAcxKnownServers servers(settings.configFolder);
    if (!servers.IsKnown(server)) {
        // Only an accepted server is remembered. If it cannot be stored, the preparation stops,
        // although the operator said yes.
        if (!host.ConfirmServer(server))
            return Refused(host, "The server " + server + " was not accepted: no control of it is opened");
        if (!servers.Remember(server))
            return Refused(host, "The server " + server + " cannot be remembered in the user's settings");
    }

    // Page order: a class the page places twice is installed by its first element and only looked up after.
    for (TAcxObject& object : *objects) {
        // Moves each object out of the list, which is not used again afterwards.
        auto control = PrepareControl(prepared.page, std::move(object), host, settings);
        // One refused control drops the whole result, and PrepareControl has already told the
        // operator why. Packages installed for earlier objects are not taken back here.
        if (!control) return std::nullopt;
        prepared.controls.push_back(std::move(*control));
    }
    return prepared;
}

// Builds the object step by step inside the unique_ptr, so a return at any stage lets the
// destructor release what was obtained so far and close the library. On failure the result is null
// and why holds the reason.
std::unique_ptr<TAcxLoadedControl> TAcxLoadedControl::Load(const TComRegistration& registration, std::string& why)
{
    std::unique_ptr<TAcxLoadedControl> loaded(new TAcxLoadedControl);
    // RTLD_NOW makes a missing symbol fail here rather than in a later call; RTLD_LOCAL keeps the
    // control's symbols from being used to resolve libraries loaded after it.
    loaded->m_library = ::dlopen(registration.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded->m_library == nullptr) {
        const char* error = ::dlerror();
        why = std::string("the control's library cannot be loaded: ") + (error != nullptr ? error : "");
        return nullptr;
    }
    const auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(loaded->m_library, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        why = "the control's library has no class entry";
        return nullptr;
    }
    TComObject* factory = nullptr;
    // Negative results are failures. The pointer is tested as well, since a success code without
    // an object would be followed into a null table.
    if (getClassObject(&registration.classId, &kIidClassFactory, &factory) < 0 || factory == nullptr) {
        why = "the control's library does not make the class " + GuidText(registration.classId);
        return nullptr;
    }
    const auto& table = *static_cast<const TComClassFactoryTable*>(factory->table);
    const TComResult made = table.CreateInstance(factory, nullptr, &kIidDispatch, &loaded->m_dispatch);
    // The factory is needed for this one call only. Releasing it before the result is examined
    // covers both outcomes, and a factory still held could keep the library from unloading.
    ComRelease(factory);
    if (made < 0 || loaded->m_dispatch == nullptr) {
        // Cleared so that the destructor does not release a pointer left by a failed call.
        loaded->m_dispatch = nullptr;
        why = "the control could not be made";
        return nullptr;
    }
    // A second reference to the same object, through the interface that serves the window; Release
    // gives up both.
    if (ComUnknown(loaded->m_dispatch).QueryInterface(loaded->m_dispatch, &kIidControl, &loaded->m_control) < 0
        || loaded->m_control == nullptr) {
        loaded->m_control = nullptr;
        why = "the object is not a control a window can hold";
        return nullptr;
    }
    return loaded;
}

void TAcxLoadedControl::Release()
{
    ComRelease(m_control);
    ComRelease(m_dispatch);
}

TAcxLoadedControl::~TAcxLoadedControl()
{
    // A destructor has nobody to report to, so the reason is dropped. If the library refuses to
    // unload, it stays mapped and the code of objects still alive remains valid.
    std::string why;
    (void)Unload(why);
}

bool TAcxLoadedControl::Unload(std::string& why)
{
    // Comes before the library is closed because the objects' tables and code lie inside it. After
    // this call the property and window methods must not be used, even when unloading is refused.
    Release();
    if (m_library == nullptr) return true;
    const auto canUnload = reinterpret_cast<TDllCanUnloadNow>(::dlsym(m_library, "DllCanUnloadNow"));
    // The library is asked whether objects of its own remain; closing it then would leave them
    // without code. A library without this entry is closed unasked.
    if (canUnload != nullptr && canUnload() != kComOk) {
        why = "the control's library still holds objects: it stays loaded";
        return false;
    }
    ::dlclose(m_library);
    // Makes a second call, such as the destructor's after an explicit Unload, end at the null test
    // instead of closing the handle twice.
    m_library = nullptr;
    return true;
}

// Sets the page's parameters in their given order, each as text. A name the control does not know,
// or a value it rejects, is added to skipped and the rest still go on; skipped is appended to, not
// emptied first.
void TAcxLoadedControl::PutParams(
    std::span<const std::pair<std::string, std::string>> params, std::vector<std::string>& skipped)
{
    const auto& table = *static_cast<const TComDispatchTable*>(m_dispatch->table);
    for (const auto& [name, value] : params) {
        std::int32_t id = 0;
        if (table.IdOfName(m_dispatch, name.c_str(), &id) < 0) {
            skipped.push_back(name);
            continue;
        }
        TComVariant argument = ComVariantText(value);
        const TComResult put = table.Invoke(m_dispatch, id, kDispatchPut, &argument, 1, nullptr);
        // The argument stays the caller's in this call, so it is cleared whether or not the
        // control took the value.
        ComVariantClear(argument);
        if (put < 0) skipped.push_back(name);
    }
}

std::optional<std::string> TAcxLoadedControl::Get(std::string_view name)
{
    const auto& table = *static_cast<const TComDispatchTable*>(m_dispatch->table);
    std::int32_t id = 0;
    // The lookup takes a C string, and a string_view need not end in a zero byte.
    const std::string text(name);
    if (table.IdOfName(m_dispatch, text.c_str(), &id) < 0) return std::nullopt;
    TComVariant result = ComVariantEmpty();
    if (table.Invoke(m_dispatch, id, kDispatchGet, nullptr, 0, &result) < 0) return std::nullopt;
    // The text is made before the variant is cleared, as clearing may free what it holds.
    std::string value = ComVariantToText(result);
    ComVariantClear(result);
    return value;
}

// Like the other calls through m_control's table, this has no null test: it is valid from a
// successful Load until Release.
TComResult TAcxLoadedControl::SetContainer(void* window, int width, int height)
{
    const auto& table = *static_cast<const TComControlTable*>(m_control->table);
    return table.SetContainer(m_control, window, width, height);
}

int TAcxLoadedControl::LoopDescriptor()
{
    return static_cast<const TComControlTable*>(m_control->table)->LoopDescriptor(m_control);
}

int TAcxLoadedControl::NextDeadline()
{
    return static_cast<const TComControlTable*>(m_control->table)->NextDeadline(m_control);
}

TComResult TAcxLoadedControl::Pump() { return static_cast<const TComControlTable*>(m_control->table)->Pump(m_control); }

int AcxWindowSide(const TAcxSize& size, int defaultSide)
{
    constexpr int kLargest = 8192;
    // An absent or negative size takes the default as it is, without the limits below.
    if (size.value <= 0) return defaultSide;
    // Widened before multiplying, since the product can pass the range of int. With a default of
    // 800, 50 percent gives 400.
    const long long side = size.percent ? static_cast<long long>(defaultSide) * size.value / 100 : size.value;
    // Keeps the window usable whatever the page asks: 1 percent of 800 is 8 and becomes 16, and
    // 10000 pixels become 8192.
    return static_cast<int>(std::clamp<long long>(side, 16, kLargest));
}

std::string AcxWindowTitle(const TAcxPrepared& prepared)
{
    std::string names;
    for (const TAcxPreparedControl& control : prepared.controls) {
        if (!names.empty()) names += ", ";
        // A class registered without a name is shown by its GUID, so each control appears in the
        // title, as in "server - First, Second".
        names += control.registration.name.empty() ? GuidText(control.object.classId) : control.registration.name;
    }
    return prepared.page.Server() + " - " + names;
}
