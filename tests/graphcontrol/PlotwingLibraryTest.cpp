// libplotwing.so as a container uses it: loaded, registered, its control made through its factory, given a
// page's parameters, pumped until it applied them, read back, let go and unloaded, twice in one process.

#include "graphcontrol/Plotwing_Impl.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRegistry.h"
#include "platform/com/ComServer.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <poll.h>
#include <string>

namespace {

// The variable set for the life of the object, the old value put back after.
class TEnvironment {
public:
    TEnvironment(const char* name, const std::string& value)
        : m_name(name)
    {
        // Copied into a string before setenv runs, because the text getenv points to may change or
        // vanish when the environment is next changed.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the test passes literals.
    const char* m_name;
    // Empty when the variable was not set, a state the destructor restores by unsetting it; a
    // variable set to an empty text comes back as an empty text.
    std::optional<std::string> m_old;
};

struct TPaintSink final : TComServerObject {
    int paints = 0;
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers { TComMember { "OnPaint", kEventPaint, TComMemberKind::Method } };
        return kMembers;
    }
    TComResult Call(std::int32_t, std::span<TComVariant>, TComVariant*) override
    {
        // The member id is not looked at, so a count of 1 after SetContainer also means that no
        // other event had reached the sink by then.
        ++paints;
        return kComOk;
    }
};

// The cast is unchecked: the face must be one that was asked for as a dispatch interface, or its
// table is read with the wrong layout.
const TComDispatchTable& Dispatch(TComObject* face) { return *static_cast<const TComDispatchTable*>(face->table); }

TComResult Put(TComObject* face, const char* name, std::string_view text)
{
    std::int32_t id = -1;
    if (Dispatch(face).IdOfName(face, name, &id) != kComOk) return kComUnknownName;
    TComVariant value = ComVariantText(text);
    const TComResult status = Dispatch(face).Invoke(face, id, kDispatchPut, &value, 1, nullptr);
    ComVariantClear(value);
    return status;
}

// A failure comes back as a marker text in angle brackets, so a comparison in a test fails and
// shows which of the two steps went wrong.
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

// The container's loop: waits on the control's descriptor until its next deadline, then pumps it; until the
// condition holds or 300 pumps (3 s of the control's timer) went by.
template <class F> bool PumpUntil(TComObject* control, F&& holds)
{
    const auto& table = *static_cast<const TComControlTable*>(control->table);
    for (int i = 0; i < 300 && !holds(); ++i) {
        pollfd watch { table.LoopDescriptor(control), POLLIN, 0 };
        (void)::poll(&watch, 1, table.NextDeadline(control));
        if (table.Pump(control) != kComOk) return false;
    }
    // Asked once more because the last allowed pump may have made it true.
    return holds();
}

// Returns void because the ASSERT macros need it; a failing one leaves only this function, and the
// caller still goes on to its next round.
void UseOnce(const TTempFolder& home, const char* language)
{
    void* library = ::dlopen(DORVAN_PLOTWING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(library, "DllGetClassObject"));
    const auto canUnloadNow = reinterpret_cast<TDllCanUnloadNow>(::dlsym(library, "DllCanUnloadNow"));
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(::dlsym(library, "DllRegisterServer"));
    const auto unregisterServer = reinterpret_cast<TDllUnregisterServer>(::dlsym(library, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);

    ASSERT_EQ(registerServer(), kComOk);
    const std::optional<TComRegistration> registered = ComRegisteredClass(plotwing::kPlotwingClass);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->name, "Plotwing");
    EXPECT_EQ(registered->version, "1,0,0,0") << "the version the graph page's codebase asks for";
    EXPECT_EQ(registered->typeLibrary, plotwing::kPlotwingTypeLibrary);
    EXPECT_EQ(::dlopen(registered->library.c_str(), RTLD_NOW | RTLD_NOLOAD), library) << "it names itself";
    ::dlclose(library); // the NOLOAD reference

    TComObject* factory = nullptr;
    ASSERT_EQ(getClassObject(&plotwing::kPlotwingClass, &kIidClassFactory, &factory), kComOk);
    TComObject* control = nullptr;
    ASSERT_EQ(static_cast<const TComClassFactoryTable*>(factory->table)
                  ->CreateInstance(factory, nullptr, &kIidControl, &control),
        kComOk);
    // Once the factory is released, it is the control that makes the library answer kComFalse
    // below.
    ComRelease(factory);
    EXPECT_EQ(canUnloadNow(), kComFalse);

    TComObject* dispatch = nullptr;
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &plotwing::kPlotwingInterface, &dispatch), kComOk);
    TComObject* events = nullptr;
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &kIidEventSource, &events), kComOk);
    auto* sink = new TPaintSink;
    TComObject* sinkFace = sink->DispatchFace();
    ASSERT_EQ(static_cast<const TComEventSourceTable*>(events->table)->ConnectSink(events, sinkFace), kComOk);

    // In the second round this also shows that the first round's language 2 went with the unloaded
    // library.
    EXPECT_EQ(Get(dispatch, "Language"), "0") << "a fresh load starts in French";
    EXPECT_EQ(Get(dispatch, "HostAdd"), "");
    ASSERT_EQ(Put(dispatch, "language", language), kComOk);
    ASSERT_EQ(Put(dispatch, "HostAdd", "IzEy@PC12:8080@2|0||d:\\data|"), kComOk);
    ASSERT_EQ(Put(dispatch, "AcxParams", "GRPH=7|NOP="), kComOk);
    int window = 0;
    const auto& table = *static_cast<const TComControlTable*>(control->table);
    EXPECT_EQ(table.SetContainer(control, &window, 800, 600), kComOk);
    EXPECT_EQ(sink->paints, 1);

    // The apply made the work folder, the page's "d:\data" and the site in the user's data folder.
    const std::string workFolder = home.Path() + "data/dorvan/d/data/PC12";
    EXPECT_TRUE(PumpUntil(control, [&] { return OsDirExists(workFolder); }));
    // The 2 reads back as written; 7 is no language the control has, so it reads back as 0,
    // French.
    EXPECT_EQ(Get(dispatch, "Language"), std::string(language) == "7" ? "0" : language);
    EXPECT_EQ(Get(dispatch, "HostAdd"), "IzEy@PC12:8080@2|0||d:\\data|");
    EXPECT_EQ(Get(dispatch, "AcxParams"), "GRPH=7|NOP=");

    // CreateInstance and QueryInterface each handed out a counted reference, so one kept here
    // would hold the control alive and the library in use at the check below.
    ComRelease(events);
    ComRelease(dispatch);
    ComRelease(control);
    EXPECT_EQ(canUnloadNow(), kComOk);
    // One reference is the creator's from new, the other is held through sinkFace; a third would
    // be the control's.
    EXPECT_EQ(sink->References(), 2u) << "the control let its sink go";
    ComRelease(sinkFace);
    sink->Release();

    // Has to come before dlclose: the function pointers lead into the library and are invalid once
    // it is unloaded.
    ASSERT_EQ(unregisterServer(), kComOk);
    EXPECT_FALSE(ComRegisteredClass(plotwing::kPlotwingClass).has_value());
    ASSERT_EQ(::dlclose(library), 0);
    // RTLD_NOLOAD loads nothing and gives null for a library that is not resident, so a handle
    // left open above would show here.
    EXPECT_EQ(::dlopen(DORVAN_PLOTWING_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
}

} // namespace

TEST(PlotwingLibrary, IsLoadedRegisteredUsedAndUnloadedTwiceInOneProcess)
{
    // Declared first and so destroyed last: the variables get their old values back before the
    // folder object goes.
    TTempFolder home;
    TEnvironment config("XDG_CONFIG_HOME", home.Path() + "config");
    TEnvironment data("XDG_DATA_HOME", home.Path() + "data");
    UseOnce(home, "2");
    UseOnce(home, "7");
    EXPECT_EQ(ComLiveObjects(), 0u);
}
