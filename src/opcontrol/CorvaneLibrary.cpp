// libcorvane.so: the operating control's library. It exports the four entry points of a control and nothing
// else (cmake/ControlExports.map); the layers it links are its own hidden copies, so its kernel and its
// control-wide state are not the host's.

#include "opcontrol/ActiveGraphX.h"
#include "platform/com/ComRegistry.h"

namespace {

TComClassFactory& ActiveGraphFactory()
{
    static TComClassFactory factory(corvane::kActiveGraphClass, corvane::MakeActiveGraphX);
    return factory;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) TComResult DllGetClassObject(
    const TGuid* classId, const TGuid* interfaceId, TComObject** result)
{
    TComClassFactory* const factories[] = { &ActiveGraphFactory() };
    return ComGetClassObject(factories, classId, interfaceId, result);
}

__attribute__((visibility("default"))) TComResult DllCanUnloadNow() { return ComCanUnloadNow() ? kComOk : kComFalse; }

__attribute__((visibility("default"))) TComResult DllRegisterServer()
{
    TComRegistration registration;
    registration.classId = corvane::kActiveGraphClass;
    registration.name = std::string(corvane::kActiveGraphClassName);
    registration.library = ComLibraryPathOf(reinterpret_cast<const void*>(&DllGetClassObject));
    registration.version = std::string(corvane::kActiveGraphVersion);
    registration.typeLibrary = corvane::kActiveGraphTypeLibrary;
    return ComRegisterClass(registration) ? kComOk : kComFail;
}

__attribute__((visibility("default"))) TComResult DllUnregisterServer()
{
    return ComUnregisterClass(corvane::kActiveGraphClass) ? kComOk : kComFail;
}

} // extern "C"
