#pragma once

#include "platform/com/ComObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The serving side of the object model: a C++ object that hands out the faces of ComObject.h.
//
// A TComServerObject owns four faces (dispatch, which is also its identity, events, control) and its reference
// count; it frees itself when the last reference goes. Its members are listed once (name, id, what may be done
// with it); the base answers IdOfName from that list, checks ids, kinds and argument counts, and turns any
// exception of a member into the failing result of that call, so that nothing of C++ crosses the boundary.
//
// Each library that serves objects has its own copy of this code (the controls link it hidden): the live object
// and lock counts below are that library's, and answer its DllCanUnloadNow.

enum class TComMemberKind : std::uint8_t {
    Property, // read and written
    ReadOnlyProperty, // read only
    Method,
};

struct TComMember {
    std::string_view name;
    std::int32_t id;
    TComMemberKind kind;
};

class TComServerObject {
public:
    // Made with one reference, which the maker hands over with the first face it gives out.
    TComServerObject();
    TComServerObject(const TComServerObject&) = delete;
    TComServerObject& operator=(const TComServerObject&) = delete;

    // The faces. Each returned face carries a new reference.
    TComObject* DispatchFace();
    [[nodiscard]] TComResult QueryInterface(const TGuid& interfaceId, TComObject** result);
    std::uint32_t AddRef();
    std::uint32_t Release();
    std::uint32_t References() const { return m_references; }

    // Dispatch through the member list (also what the dispatch face's functions call).
    [[nodiscard]] TComResult IdOfName(std::string_view name, std::int32_t& memberId) const;
    [[nodiscard]] TComResult Invoke(
        std::int32_t memberId, std::uint16_t kind, std::span<TComVariant> arguments, TComVariant* result);

    // The connected event sink (a dispatch face, referenced), or null.
    void ConnectSink(TComObject* sinkDispatch);
    bool HasSink() const { return m_sink != nullptr; }

protected:
    virtual ~TComServerObject();

    virtual std::span<const TComMember> Members() const = 0;
    // Interfaces besides IUnknown and IDispatch that the dispatch face answers (the class's own interface).
    virtual bool IsDispatchInterface(const TGuid& interfaceId) const;
    // Whether the object answers the control interface (a control that a container hosts).
    virtual bool IsControl() const { return false; }

    // A property read or written, a method called. Arguments are the caller's: a put copies what it keeps.
    virtual TComResult Get(std::int32_t memberId, TComVariant& result);
    virtual TComResult Put(std::int32_t memberId, const TComVariant& value);
    virtual TComResult Call(std::int32_t memberId, std::span<TComVariant> arguments, TComVariant* result);

    // The control interface.
    virtual TComResult SetContainer(void* window, std::int32_t width, std::int32_t height);
    virtual std::int32_t LoopDescriptor() { return -1; }
    virtual std::int32_t NextDeadline() { return -1; }
    virtual TComResult Pump() { return kComOk; }

    // Fires an event to the sink, when one is connected: its result, or kComFalse without a sink.
    TComResult FireEvent(std::int32_t eventId, std::span<TComVariant> arguments = {});

    friend struct TComFaces;

public:
    // A face: the record handed across the boundary, and the object that owns it.
    struct TFace {
        TComObject object;
        TComServerObject* owner;
    };

private:
    TFace m_dispatch;
    TFace m_events;
    TFace m_control;
    std::uint32_t m_references = 1;
    TComObject* m_sink = nullptr;
};

// The library's counts: objects alive and LockServer locks. Unloading is safe when both are zero.
std::uint32_t ComLiveObjects();
std::uint32_t ComServerLocks();
[[nodiscard]] bool ComCanUnloadNow();

// A class factory for one class: a static face whose CreateInstance calls the maker. It counts in the
// library's locks, not its objects (it lives as long as the library).
class TComClassFactory {
public:
    using TMaker = TComServerObject* (*)();
    TComClassFactory(const TGuid& classId, TMaker maker);

    const TGuid& ClassId() const { return m_classId; }
    // The factory's face, referenced (the reference counts nothing: the factory is static).
    TComObject* Face();
    [[nodiscard]] TComResult CreateInstance(const TGuid& interfaceId, TComObject** result);

    struct TFace {
        TComObject object;
        TComClassFactory* owner;
    };

private:
    TGuid m_classId;
    TMaker m_maker;
    TFace m_face;
};

// DllGetClassObject over a library's factories.
[[nodiscard]] TComResult ComGetClassObject(
    std::span<TComClassFactory* const> factories, const TGuid* classId, const TGuid* interfaceId, TComObject** result);
