#include "platform/com/ComServer.h"

#include <exception>
#include <new>

namespace {

// The objects alive and the locks of the library that holds this copy of the object model.
struct TLibraryCounts {
    std::uint32_t liveObjects = 0;
    std::uint32_t serverLocks = 0;
};

TLibraryCounts& Counts()
{
    static TLibraryCounts counts;
    return counts;
}

bool SameNameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

TComServerObject* Owner(TComObject* self) { return reinterpret_cast<TComServerObject::TFace*>(self)->owner; }

// Every function of a table catches what the C++ below it throws: nothing but a result crosses.
template <class F> TComResult Guarded(F&& call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return kComOutOfMemory;
    } catch (...) {
        return kComFail;
    }
}

} // namespace

// The tables' functions, friends of the object: they reach its protected members.
struct TComFaces {
    static TComResult QueryInterface(TComObject* self, const TGuid* interfaceId, TComObject** result)
    {
        if (result == nullptr) return kComPointer;
        *result = nullptr;
        if (interfaceId == nullptr) return kComPointer;
        return Owner(self)->QueryInterface(*interfaceId, result);
    }
    static std::uint32_t AddRef(TComObject* self) { return Owner(self)->AddRef(); }
    static std::uint32_t Release(TComObject* self) { return Owner(self)->Release(); }

    static TComResult IdOfName(TComObject* self, const char* name, std::int32_t* memberId)
    {
        if (name == nullptr || memberId == nullptr) return kComPointer;
        return Owner(self)->IdOfName(name, *memberId);
    }
    static TComResult Invoke(TComObject* self, std::int32_t memberId, std::uint16_t kind, TComVariant* arguments,
        std::uint32_t argumentCount, TComVariant* result)
    {
        if (arguments == nullptr && argumentCount != 0) return kComPointer;
        return Guarded([&] {
            return Owner(self)->Invoke(memberId, kind, std::span<TComVariant>(arguments, argumentCount), result);
        });
    }

    static TComResult ConnectSink(TComObject* self, TComObject* sink)
    {
        Owner(self)->ConnectSink(sink);
        return kComOk;
    }

    static TComResult SetContainer(TComObject* self, void* window, std::int32_t width, std::int32_t height)
    {
        if (width < 0 || height < 0) return kComInvalidArgument;
        return Guarded([&] { return Owner(self)->SetContainer(window, width, height); });
    }
    static std::int32_t LoopDescriptor(TComObject* self)
    {
        try {
            return Owner(self)->LoopDescriptor();
        } catch (...) {
            return -1;
        }
    }
    static std::int32_t NextDeadline(TComObject* self)
    {
        try {
            return Owner(self)->NextDeadline();
        } catch (...) {
            return -1;
        }
    }
    static TComResult Pump(TComObject* self)
    {
        return Guarded([&] { return Owner(self)->Pump(); });
    }
};

namespace {

const TComDispatchTable kDispatchTable {
    { TComFaces::QueryInterface, TComFaces::AddRef, TComFaces::Release },
    TComFaces::IdOfName,
    TComFaces::Invoke,
};

const TComEventSourceTable kEventSourceTable {
    { TComFaces::QueryInterface, TComFaces::AddRef, TComFaces::Release },
    TComFaces::ConnectSink,
};

const TComControlTable kControlTable {
    { TComFaces::QueryInterface, TComFaces::AddRef, TComFaces::Release },
    TComFaces::SetContainer,
    TComFaces::LoopDescriptor,
    TComFaces::NextDeadline,
    TComFaces::Pump,
};

} // namespace

TComServerObject::TComServerObject()
    : m_dispatch { { &kDispatchTable }, this }
    , m_events { { &kEventSourceTable }, this }
    , m_control { { &kControlTable }, this }
{
    ++Counts().liveObjects;
}

TComServerObject::~TComServerObject()
{
    ComRelease(m_sink);
    --Counts().liveObjects;
}

TComObject* TComServerObject::DispatchFace()
{
    AddRef();
    return &m_dispatch.object;
}

TComResult TComServerObject::QueryInterface(const TGuid& interfaceId, TComObject** result)
{
    *result = nullptr;
    if (interfaceId == kIidUnknown || interfaceId == kIidDispatch || IsDispatchInterface(interfaceId))
        *result = &m_dispatch.object;
    else if (interfaceId == kIidEventSource)
        *result = &m_events.object;
    else if (interfaceId == kIidControl && IsControl())
        *result = &m_control.object;
    else
        return kComNoInterface;
    AddRef();
    return kComOk;
}

std::uint32_t TComServerObject::AddRef() { return ++m_references; }

std::uint32_t TComServerObject::Release()
{
    // A release past the last reference is the caller's fault; it must not free twice.
    if (m_references == 0) return 0;
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
}

bool TComServerObject::IsDispatchInterface(const TGuid&) const { return false; }

TComResult TComServerObject::IdOfName(std::string_view name, std::int32_t& memberId) const
{
    for (const TComMember& member : Members()) {
        if (SameNameNoCase(member.name, name)) {
            memberId = member.id;
            return kComOk;
        }
    }
    memberId = -1;
    return kComUnknownName;
}

TComResult TComServerObject::Invoke(
    std::int32_t memberId, std::uint16_t kind, std::span<TComVariant> arguments, TComVariant* result)
{
    const TComMember* found = nullptr;
    for (const TComMember& member : Members()) {
        if (member.id == memberId) {
            found = &member;
            break;
        }
    }
    if (found == nullptr) return kComMemberNotFound;
    if (found->kind == TComMemberKind::Method) {
        if ((kind & kDispatchMethod) == 0) return kComMemberNotFound;
        return Call(memberId, arguments, result);
    }
    if ((kind & kDispatchPut) != 0) {
        if (found->kind != TComMemberKind::Property) return kComMemberNotFound;
        if (arguments.size() != 1) return kComBadParamCount;
        return Put(memberId, arguments.back());
    }
    if ((kind & (kDispatchGet | kDispatchMethod)) != 0) {
        if (!arguments.empty()) return kComBadParamCount;
        if (result == nullptr) return kComOk;
        TComVariant value = ComVariantEmpty();
        const TComResult status = Get(memberId, value);
        if (status < 0) {
            ComVariantClear(value);
            return status;
        }
        *result = value;
        return status;
    }
    return kComMemberNotFound;
}

void TComServerObject::ConnectSink(TComObject* sinkDispatch)
{
    // Take the new one before letting the old one go: the same sink connected again stays alive.
    if (sinkDispatch != nullptr) ComUnknown(sinkDispatch).AddRef(sinkDispatch);
    TComObject* old = m_sink;
    m_sink = sinkDispatch;
    ComRelease(old);
}

TComResult TComServerObject::Get(std::int32_t, TComVariant&) { return kComMemberNotFound; }
TComResult TComServerObject::Put(std::int32_t, const TComVariant&) { return kComMemberNotFound; }
TComResult TComServerObject::Call(std::int32_t, std::span<TComVariant>, TComVariant*) { return kComMemberNotFound; }
TComResult TComServerObject::SetContainer(void*, std::int32_t, std::int32_t) { return kComOk; }

TComResult TComServerObject::FireEvent(std::int32_t eventId, std::span<TComVariant> arguments)
{
    if (m_sink == nullptr) return kComFalse;
    // The sink may disconnect itself (or free the container) from inside the call: hold it for the call.
    TComObject* sink = m_sink;
    ComUnknown(sink).AddRef(sink);
    const auto& table = *static_cast<const TComDispatchTable*>(sink->table);
    const TComResult status = table.Invoke(
        sink, eventId, kDispatchMethod, arguments.data(), static_cast<std::uint32_t>(arguments.size()), nullptr);
    ComRelease(sink);
    return status;
}

std::uint32_t ComLiveObjects() { return Counts().liveObjects; }
std::uint32_t ComServerLocks() { return Counts().serverLocks; }
bool ComCanUnloadNow() { return Counts().liveObjects == 0 && Counts().serverLocks == 0; }

namespace {

TComClassFactory* FactoryOwner(TComObject* self) { return reinterpret_cast<TComClassFactory::TFace*>(self)->owner; }

TComResult FactoryQueryInterface(TComObject* self, const TGuid* interfaceId, TComObject** result)
{
    if (result == nullptr) return kComPointer;
    *result = nullptr;
    if (interfaceId == nullptr) return kComPointer;
    if (!(*interfaceId == kIidUnknown || *interfaceId == kIidClassFactory)) return kComNoInterface;
    *result = self;
    return kComOk;
}

// The factory lives as long as the library: its references count nothing.
std::uint32_t FactoryAddRef(TComObject*) { return 2; }
std::uint32_t FactoryRelease(TComObject*) { return 1; }

TComResult FactoryCreateInstance(TComObject* self, TComObject* outer, const TGuid* interfaceId, TComObject** result)
{
    if (result == nullptr) return kComPointer;
    *result = nullptr;
    if (interfaceId == nullptr) return kComPointer;
    if (outer != nullptr) return kComNoAggregation;
    return Guarded([&] { return FactoryOwner(self)->CreateInstance(*interfaceId, result); });
}

TComResult FactoryLockServer(TComObject*, std::int32_t lock)
{
    if (lock != 0)
        ++Counts().serverLocks;
    else if (Counts().serverLocks > 0)
        --Counts().serverLocks;
    return kComOk;
}

const TComClassFactoryTable kFactoryTable {
    { FactoryQueryInterface, FactoryAddRef, FactoryRelease },
    FactoryCreateInstance,
    FactoryLockServer,
};

} // namespace

TComClassFactory::TComClassFactory(const TGuid& classId, TMaker maker)
    : m_classId(classId)
    , m_maker(maker)
    , m_face { { &kFactoryTable }, this }
{ }

TComObject* TComClassFactory::Face() { return &m_face.object; }

TComResult TComClassFactory::CreateInstance(const TGuid& interfaceId, TComObject** result)
{
    TComServerObject* made = m_maker();
    if (made == nullptr) return kComOutOfMemory;
    // The maker's reference goes once the asked face holds its own; a refused interface frees the object.
    const TComResult status = made->QueryInterface(interfaceId, result);
    made->Release();
    return status;
}

TComResult ComGetClassObject(
    std::span<TComClassFactory* const> factories, const TGuid* classId, const TGuid* interfaceId, TComObject** result)
{
    if (result == nullptr) return kComPointer;
    *result = nullptr;
    if (classId == nullptr || interfaceId == nullptr) return kComPointer;
    for (TComClassFactory* factory : factories) {
        if (factory->ClassId() == *classId) return FactoryQueryInterface(factory->Face(), interfaceId, result);
    }
    return kComClassNotAvailable;
}
