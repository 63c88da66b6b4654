// A small control built the way the real ones are: a shared library exporting the four entry points only.
// The tests load it as a container does (dlopen, the entry points, the faces' tables) and as python3's ctypes
// does, and check its export list.

#include "platform/com/ComRegistry.h"
#include "platform/com/ComServer.h"

#include <array>
#include <string>

namespace {

#ifdef DORVAN_SAMPLE_AS_PLOTWING
// Built as the graph control's class, the build's stand-in for libplotwing.so until that library is built: the
// package served at the graph pages' codebase, so that the host's whole road can be walked.
constexpr TGuid kSampleClass { 0x5E2A9C14, 0x3B7F, 0x4D21, { 0x9A, 0x6E, 0xC0, 0xD4, 0x8F, 0x1B, 0x2A, 0x73 } };
constexpr const char* kSampleName = "Plotwing";
#else
constexpr TGuid kSampleClass { 0x0D0E5A11, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };
constexpr const char* kSampleName = "SampleControl";
#endif
constexpr TGuid kSampleInterface { 0x0D0E5A12, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };
constexpr TGuid kSampleTypeLibrary { 0x0D0E5A13, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };

enum : std::int32_t {
    kLanguage = 201,
    kHostAdd = 202,
    kTicks = 203,
    kOnPaint = 16
};

// What one instance keeps; the pump counts its ticks and paints (fires OnPaint) once the page's address is set.
class TSampleControl final : public TComServerObject {
public:
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers {
            TComMember { "Language", kLanguage, TComMemberKind::Property },
            TComMember { "HostAdd", kHostAdd, TComMemberKind::Property },
            TComMember { "Ticks", kTicks, TComMemberKind::ReadOnlyProperty },
        };
        return kMembers;
    }
    bool IsDispatchInterface(const TGuid& interfaceId) const override { return interfaceId == kSampleInterface; }
    bool IsControl() const override { return true; }

    TComResult Get(std::int32_t memberId, TComVariant& result) override
    {
        switch (memberId) {
        case kLanguage:
            result = ComVariantText(std::to_string(m_language));
            return kComOk;
        case kHostAdd:
            result = ComVariantText(m_hostAdd);
            return kComOk;
        case kTicks:
            result = ComVariantI4(m_ticks);
            return kComOk;
        default:
            return kComMemberNotFound;
        }
    }
    TComResult Put(std::int32_t memberId, const TComVariant& value) override
    {
        const std::string text = ComVariantToText(value);
        switch (memberId) {
        case kLanguage: {
            int language = 0;
            if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') language = text[0] - '0';
            m_language = language;
            return kComOk;
        }
        case kHostAdd:
            m_hostAdd = text.substr(0, 255);
            m_hostAddSet = true;
            return kComOk;
        default:
            return kComMemberNotFound;
        }
    }
    std::int32_t NextDeadline() override { return 10; }
    TComResult Pump() override
    {
        ++m_ticks;
        if (m_hostAddSet) {
            m_hostAddSet = false;
            (void)FireEvent(kOnPaint);
        }
        return kComOk;
    }

private:
    int m_language = 0;
    std::string m_hostAdd;
    bool m_hostAddSet = false;
    std::int32_t m_ticks = 0;
};

TComServerObject* MakeSampleControl() { return new TSampleControl; }

TComClassFactory& Factory()
{
    static TComClassFactory factory(kSampleClass, MakeSampleControl);
    return factory;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) TComResult DllGetClassObject(
    const TGuid* classId, const TGuid* interfaceId, TComObject** result)
{
    TComClassFactory* const factories[] = { &Factory() };
    return ComGetClassObject(factories, classId, interfaceId, result);
}

__attribute__((visibility("default"))) TComResult DllCanUnloadNow() { return ComCanUnloadNow() ? kComOk : kComFalse; }

__attribute__((visibility("default"))) TComResult DllRegisterServer()
{
    TComRegistration registration;
    registration.classId = kSampleClass;
    registration.name = kSampleName;
    registration.library = ComLibraryPathOf(reinterpret_cast<const void*>(&DllGetClassObject));
    registration.version = "1,0,0,0";
    registration.typeLibrary = kSampleTypeLibrary;
    return ComRegisterClass(registration) ? kComOk : kComFail;
}

__attribute__((visibility("default"))) TComResult DllUnregisterServer()
{
    return ComUnregisterClass(kSampleClass) ? kComOk : kComFail;
}

} // extern "C"
