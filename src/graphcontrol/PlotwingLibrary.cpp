// libplotwing.so: the graph control's library. It exports the four entry points of a control and nothing else
// (cmake/ControlExports.map); the layers it links are its own hidden copies, so its kernel, tree and class
// registry are not the host's.

#include "graphcontrol/Plotwing_Impl.h"
#include "platform/com/ComRegistry.h"
#ifdef DORVAN_WITH_QT
#include "platform/vcl/qt/VclQt.h"
#endif

namespace {

// The control as its container makes it: with the library's window system, when it carries one (its forms then
// show inside the container's window, on the container's Qt).
TComServerObject* MakeLibraryPlotwing()
{
    auto* control = new plotwing::TPlotwing;
#ifdef DORVAN_WITH_QT
    control->SetWindowSystem({ &CreateQtGuestBackend, &QtHostForm, &QtGrabControl });
#endif
    return control;
}

TComClassFactory& PlotwingFactory()
{
    static TComClassFactory factory(plotwing::kPlotwingClass, MakeLibraryPlotwing);
    return factory;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) TComResult DllGetClassObject(
    const TGuid* classId, const TGuid* interfaceId, TComObject** result)
{
    TComClassFactory* const factories[] = { &PlotwingFactory() };
    return ComGetClassObject(factories, classId, interfaceId, result);
}

__attribute__((visibility("default"))) TComResult DllCanUnloadNow() { return ComCanUnloadNow() ? kComOk : kComFalse; }

__attribute__((visibility("default"))) TComResult DllRegisterServer()
{
    TComRegistration registration;
    registration.classId = plotwing::kPlotwingClass;
    registration.name = std::string(plotwing::kPlotwingClassName);
    registration.library = ComLibraryPathOf(reinterpret_cast<const void*>(&DllGetClassObject));
    registration.version = std::string(plotwing::kPlotwingVersion);
    registration.typeLibrary = plotwing::kPlotwingTypeLibrary;
    return ComRegisterClass(registration) ? kComOk : kComFail;
}

__attribute__((visibility("default"))) TComResult DllUnregisterServer()
{
    return ComUnregisterClass(plotwing::kPlotwingClass) ? kComOk : kComFail;
}

} // extern "C"
