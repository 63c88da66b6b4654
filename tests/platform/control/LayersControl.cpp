// A control that links the layers a real control links below the shell: the trace file codec, the HTTP client
// and the window framework. Built the way the real ones are; its export list is held to the four entry points,
// which shows those layers compiled position-independent and kept hidden inside it.

#include "httpclient/Mess_HTTPCustomer.h"
#include "platform/com/ComRegistry.h"
#include "platform/com/ComServer.h"
#include "tracefile/Srv_TraceFile.h"
#include "winframe/WActive.h"

#include <array>
#include <string>

namespace {

constexpr TGuid kLayersClass { 0x0D0E5A21, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };
constexpr TGuid kLayersInterface { 0x0D0E5A22, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };
constexpr TGuid kLayersTypeLibrary { 0x0D0E5A23, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };

enum : std::int32_t {
    kSummary = 201,
};

// Its one property names what each layer answers: the record size of an analog trace, the HTTP client's first
// phase and the windows the framework has built in this library's own context.
class TLayersControl final : public TComServerObject {
public:
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers {
            TComMember { "Summary", kSummary, TComMemberKind::ReadOnlyProperty },
        };
        return kMembers;
    }
    bool IsDispatchInterface(const TGuid& interfaceId) const override { return interfaceId == kLayersInterface; }
    bool IsControl() const override { return true; }

    TComResult Get(std::int32_t memberId, TComVariant& result) override
    {
        if (memberId != kSummary) return kComMemberNotFound;
        result = ComVariantText(std::to_string(TraceRecordSize(kTraceKindAnalog)) + " "
            + std::string(HttpCustomerPhaseName(THttpCustomerPhase::Building)) + " "
            + std::to_string(TWForm::WindowRegistry().size()));
        return kComOk;
    }
    TComResult Put(std::int32_t memberId, const TComVariant& value) override
    {
        (void)memberId;
        (void)value;
        return kComMemberNotFound;
    }
    std::int32_t NextDeadline() override { return 10; }
    TComResult Pump() override
    {
        TWForm::StepAllForms(TFormStep::Refresh);
        return kComOk;
    }
};

TComServerObject* MakeLayersControl() { return new TLayersControl; }

TComClassFactory& Factory()
{
    static TComClassFactory factory(kLayersClass, MakeLayersControl);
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
    registration.classId = kLayersClass;
    registration.name = "LayersControl";
    registration.library = ComLibraryPathOf(reinterpret_cast<const void*>(&DllGetClassObject));
    registration.version = "1,0,0,0";
    registration.typeLibrary = kLayersTypeLibrary;
    return ComRegisterClass(registration) ? kComOk : kComFail;
}

__attribute__((visibility("default"))) TComResult DllUnregisterServer()
{
    return ComUnregisterClass(kLayersClass) ? kComOk : kComFail;
}

} // extern "C"
