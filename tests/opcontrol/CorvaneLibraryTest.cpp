// libcorvane.so as a container uses it: loaded, registered, two controls made through its factory sharing one
// back form, the page's parameters put and read back, its loop pumped until the back form began, let go and
// unloaded, twice in one process.

#include "kernel/K2Status.h"
#include "kernel/K2ToolNumber.h"
#include "opcontrol/ActiveGraphX.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRegistry.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <poll.h>
#include <string>

namespace {

// Loads the control's library as a container would and takes it through a whole life, twice in one
// process. UseOnce registers the server, makes two controls through the factory, works their
// properties by name, pumps the shared loop until nothing is due, then releases everything and
// unloads. Each reference taken must be released before the unload check, or the library reports
// that it is still in use. This class points an environment variable elsewhere for its lifetime
// and puts the old state back at the end.
class TEnvironment {
public:
    TEnvironment(const char* name, const std::string& value)
        : m_name(name)
    {
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed, since setting it to an empty text would not
    // be the same.
    ~TEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // The pointer is kept without a copy, so the name must outlive the object; the string literals
    // used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The cast is not checked: the face must have been obtained for the dispatch interface. The same
// holds for Control and the control interface.
const TComDispatchTable& Dispatch(TComObject* face) { return *static_cast<const TComDispatchTable*>(face->table); }
const TComControlTable& Control(TComObject* face) { return *static_cast<const TComControlTable*>(face->table); }

// Looks up the property's id by name and then puts through Invoke, as a script would. The variant
// is cleared whether or not the put succeeded.
TComResult Put(TComObject* face, const char* name, std::string_view text)
{
    std::int32_t id = -1;
    if (Dispatch(face).IdOfName(face, name, &id) != kComOk) return kComUnknownName;
    TComVariant value = ComVariantText(text);
    const TComResult status = Dispatch(face).Invoke(face, id, kDispatchPut, &value, 1, nullptr);
    ComVariantClear(value);
    return status;
}

// The two bracketed texts keep an unknown name and a failed call apart from a property that is
// really empty.
std::string Get(TComObject* face, const char* name)
{
    std::int32_t id = -1;
    if (Dispatch(face).IdOfName(face, name, &id) != kComOk) return "<unknown>";
    TComVariant value = ComVariantEmpty();
    if (Dispatch(face).Invoke(face, id, kDispatchGet, nullptr, 0, &value) != kComOk) return "<failed>";
    std::string text = ComVariantToText(value);
    ComVariantClear(value);
    return text;
}

// Returns nothing because the ASSERT macros leave the function with a plain return.
void UseOnce()
{
    // RTLD_NOW resolves the symbols at load, so a missing one fails here and not at a later call.
    // RTLD_LOCAL keeps the library's symbols out of the program's own lookups.
    void* library = ::dlopen(DORVAN_CORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(library, "DllGetClassObject"));
    const auto canUnloadNow = reinterpret_cast<TDllCanUnloadNow>(::dlsym(library, "DllCanUnloadNow"));
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(::dlsym(library, "DllRegisterServer"));
    const auto unregisterServer = reinterpret_cast<TDllUnregisterServer>(::dlsym(library, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
    // The mangled name of corvane::ControlState(), an internal function that must not be visible
    // from outside.
    EXPECT_EQ(::dlsym(library, "_ZN7corvane12ControlStateEv"), nullptr) << "only the four entry points";

    ASSERT_EQ(registerServer(), kComOk);
    const std::optional<TComRegistration> registered = ComRegisteredClass(corvane::kActiveGraphClass);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->name, "ActiveGraphX");
    EXPECT_EQ(registered->version, "4,0,2,0") << "the version the operating control's pages ask for";
    EXPECT_EQ(registered->typeLibrary, corvane::kActiveGraphTypeLibrary);

    TComObject* factory = nullptr;
    ASSERT_EQ(getClassObject(&corvane::kActiveGraphClass, &kIidClassFactory, &factory), kComOk);
    const auto& factoryTable = *static_cast<const TComClassFactoryTable*>(factory->table);
    TComObject* first = nullptr;
    TComObject* second = nullptr;
    ASSERT_EQ(factoryTable.CreateInstance(factory, nullptr, &kIidControl, &first), kComOk);
    ASSERT_EQ(factoryTable.CreateInstance(factory, nullptr, &kIidControl, &second), kComOk);
    // With the factory gone, the two controls alone must keep the library in use.
    ComRelease(factory);
    EXPECT_EQ(canUnloadNow(), kComFalse);
    // Equal descriptors show that both controls wait on the same loop, which the pumping below
    // relies on.
    EXPECT_EQ(Control(first).LoopDescriptor(first), Control(second).LoopDescriptor(second)) << "one back form";

    TComObject* dispatch = nullptr;
    // One control is asked by its own interface and the other by the general dispatch one; both
    // must answer. Each successful query adds a reference that is released below.
    ASSERT_EQ(ComUnknown(first).QueryInterface(first, &corvane::kActiveGraphInterface, &dispatch), kComOk);
    TComObject* otherDispatch = nullptr;
    ASSERT_EQ(ComUnknown(second).QueryInterface(second, &kIidDispatch, &otherDispatch), kComOk);
    // On the second run this also shows that the values put in the first run went away with the
    // unload.
    EXPECT_EQ(Get(dispatch, "HostAdd"), "") << "a fresh load starts empty";
    EXPECT_EQ(Get(dispatch, "AcxParams"), "");
    ASSERT_EQ(Put(dispatch, "HostAdd", "Izc6@127.0.0.1:8080"), kComOk);
    // The name is written in lower case on purpose: properties are found without regard to case.
    ASSERT_EQ(Put(dispatch, "language", "Deutsch"), kComOk);
    ASSERT_EQ(Put(otherDispatch, "AcxParams", "JRNL="), kComOk);
    EXPECT_EQ(Get(otherDispatch, "HostAdd"), "#7:@127.0.0.1:8080") << "the last put of any instance wins";
    EXPECT_EQ(Get(dispatch, "AcxParams"), "JRNL=");
    // The put of Deutsch is still pending at this point, and the get names the language in use.
    EXPECT_EQ(Get(dispatch, "Language"),
        "fran\xE7"
        "ais");

    // The container's loop: the back form's start delay, then its start tick, which finds AcxParams set and
    // stops; nothing is then due any more.
    int elapsed = 0;
    int pumps = 0;
    // A negative deadline means nothing is due and ends the loop. The limit of 100 keeps a loop
    // that never settles from hanging the test.
    for (int wait = Control(first).NextDeadline(first); wait >= 0 && pumps < 100;
         wait = Control(first).NextDeadline(first), ++pumps) {
        // Waiting uses the first control and pumping the second, which works because they share
        // one back form.
        pollfd watch { Control(first).LoopDescriptor(first), POLLIN, 0 };
        (void)::poll(&watch, 1, wait);
        // Adds up the waits that were asked for, not measured time, so a slow machine does not
        // push the sum out of range.
        elapsed += wait;
        ASSERT_EQ(Control(second).Pump(second), kComOk);
    }
    EXPECT_LT(pumps, 100);
    EXPECT_GE(elapsed, 1900) << "the start delay and one start tick";
    EXPECT_LE(elapsed, 2100);
    // The library's kernel started on the control's build profile; the program that loaded it keeps its own.
    EXPECT_EQ(FloatToStrS(0.123456789), "0,12345679");
    EXPECT_EQ(StatusText(TStatus::ErrorUnknown), "Error Unknown");

    ComRelease(otherDispatch);
    ComRelease(dispatch);
    ComRelease(first);
    // Both references to the first control are gone, so the second one is what still holds the
    // library.
    EXPECT_EQ(canUnloadNow(), kComFalse) << "the second instance keeps it";
    ComRelease(second);
    EXPECT_EQ(canUnloadNow(), kComOk);

    ASSERT_EQ(unregisterServer(), kComOk);
    EXPECT_FALSE(ComRegisteredClass(corvane::kActiveGraphClass).has_value());
    ASSERT_EQ(::dlclose(library), 0);
    // RTLD_NOLOAD returns a handle only if the library is still in memory, so null proves that
    // dlclose really removed it.
    EXPECT_EQ(::dlopen(DORVAN_CORVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
}

} // namespace

TEST(CorvaneLibrary, IsLoadedRegisteredUsedAndUnloadedTwiceInOneProcess)
{
    // Declared first and so destroyed last: the variables are restored while the folder still
    // exists.
    TTempFolder home;
    // Settings and data go below the temporary folder, so registering the server does not touch
    // the user's own folders.
    TEnvironment config("XDG_CONFIG_HOME", home.Path() + "config");
    TEnvironment data("XDG_DATA_HOME", home.Path() + "data");
    UseOnce();
    // The second run repeats the same checks, so anything the first left behind, such as a
    // registration or a loaded library, would show.
    UseOnce();
}
