// A control library loaded, used and unloaded twice in one process, as a container that closes a page and opens
// it again does: the library's objects, counts and statics are its own, and nothing of a first load stays.

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"

#include <gtest/gtest.h>

#include <array>
#include <dlfcn.h>

namespace {

constexpr TGuid kSampleClass { 0x0D0E5A11, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };

// The container's sink: counts the events the control fires.
struct TCountingSink final : TComServerObject {
    int events = 0;
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers { TComMember { "OnPaint", 16, TComMemberKind::Method } };
        return kMembers;
    }
    TComResult Call(std::int32_t, std::span<TComVariant>, TComVariant*) override
    {
        ++events;
        return kComOk;
    }
};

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

std::int32_t Ticks(TComObject* face)
{
    std::int32_t id = -1;
    TComVariant value = ComVariantEmpty();
    if (Dispatch(face).IdOfName(face, "Ticks", &id) != kComOk) return -1;
    if (Dispatch(face).Invoke(face, id, kDispatchGet, nullptr, 0, &value) != kComOk) return -1;
    return value.kind == kVarI4 ? value.i4 : -1;
}

// One page's life: load, make the control, set its address, pump it, let it go, unload.
void UseOnce()
{
    void* library = ::dlopen(DORVAN_SAMPLE_CONTROL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(library, "DllGetClassObject"));
    const auto canUnloadNow = reinterpret_cast<TDllCanUnloadNow>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    // Only the entry points are there: the object model inside is the library's own.
    EXPECT_EQ(::dlsym(library, "ComCanUnloadNow"), nullptr);
    EXPECT_EQ(::dlsym(library, "_Z15ComCanUnloadNowv"), nullptr);

    TComObject* factory = nullptr;
    ASSERT_EQ(getClassObject(&kSampleClass, &kIidClassFactory, &factory), kComOk);
    TComObject* control = nullptr;
    ASSERT_EQ(static_cast<const TComClassFactoryTable*>(factory->table)
                  ->CreateInstance(factory, nullptr, &kIidControl, &control),
        kComOk);
    ComRelease(factory);
    EXPECT_EQ(canUnloadNow(), kComFalse);
    EXPECT_TRUE(ComCanUnloadNow()) << "the test's own counts are not the library's";

    TComObject* dispatch = nullptr;
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &kIidDispatch, &dispatch), kComOk);
    TComObject* events = nullptr;
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &kIidEventSource, &events), kComOk);
    auto* sink = new TCountingSink;
    TComObject* sinkFace = sink->DispatchFace();
    ASSERT_EQ(static_cast<const TComEventSourceTable*>(events->table)->ConnectSink(events, sinkFace), kComOk);

    const auto& loop = *static_cast<const TComControlTable*>(control->table);
    EXPECT_EQ(Ticks(dispatch), 0) << "a fresh load starts from nothing";
    EXPECT_EQ(loop.NextDeadline(control), 10);
    ASSERT_EQ(Put(dispatch, "HostAdd", "#7:@127.0.0.1:8080"), kComOk);
    EXPECT_EQ(loop.Pump(control), kComOk);
    EXPECT_EQ(loop.Pump(control), kComOk);
    EXPECT_EQ(Ticks(dispatch), 2);
    EXPECT_EQ(sink->events, 1);

    ComRelease(events);
    ComRelease(dispatch);
    ComRelease(control);
    EXPECT_EQ(canUnloadNow(), kComOk);
    EXPECT_EQ(sink->References(), 2u) << "the control let its sink go";
    ComRelease(sinkFace);
    sink->Release();

    ASSERT_EQ(::dlclose(library), 0);
    EXPECT_EQ(::dlopen(DORVAN_SAMPLE_CONTROL, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
}

} // namespace

TEST(ComLoad, AControlIsLoadedUsedAndUnloadedTwiceInOneProcess)
{
    UseOnce();
    UseOnce();
    EXPECT_EQ(ComLiveObjects(), 0u);
}
