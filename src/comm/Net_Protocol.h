#pragma once

// The protocol registry: the first field of every connection parameter record is a protocol number,
// and the registry maps it to the handler class that runs it, its socket class and its display name.
// The numbers are stored in saved trees and exchanged with remote units: they never change.
//
// The table of numbers and names is fixed here (kProtocolTable). A handler class joins it with one call
// at start, from the subsystem that defines it:
//     registry.Register(TProtocolClassOf<8, TMessagerieHTTP, TSocketHTTP>::Instance());
// A number whose class is not registered (or that the table does not list) has no handler: a channel
// asked to open it answers 8 (Error Param), and the protocol lists leave it out.

#include "comm/Net.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class TNodConnexion;

// One row of the fixed table.
struct TProtocolRow {
    std::uint8_t number;
    std::string_view handlerClass; // "TMessagerieTrsII"
    std::string_view name; // untranslated name
    std::int32_t nameText; // translated name text, 0 when the name is the same in every language
    std::string_view socketClass;
};
extern const std::array<TProtocolRow, 22> kProtocolTable;

// A protocol handler class as a value: what the chain and the connection pages ask of it before any
// handler exists, and how to make its handler and its sockets.
class TProtocolClass {
public:
    explicit TProtocolClass(std::uint8_t number)
        : m_number(number)
    { }
    virtual ~TProtocolClass() = default;
    TProtocolClass(const TProtocolClass&) = delete;
    TProtocolClass& operator=(const TProtocolClass&) = delete;

    std::uint8_t Number() const { return m_number; }
    // The table's name (translated where it is), "..." for a number without row; at most 31 characters.
    std::string Name() const;
    std::string_view HandlerClassName() const;
    std::string_view SocketClassName() const;

    // A handler not linked yet (the channel adopts it); nil for the base class.
    virtual std::unique_ptr<TMessagerie> CreateHandler(const ConnParams& params) const;
    // A socket of the protocol's socket class, not linked yet.
    virtual std::unique_ptr<TNetSocket> CreateSocket(const ConnParams& params) const;
    virtual void WriteConnexionSection(THTMLPage& /*html*/, TNodConnexion& /*connection*/) const { }
    virtual void DeclareConnexionProps(TNodConnexion& /*connection*/) const { }
    [[nodiscard]] virtual bool ConnexionWebCommand(
        THTMLPage& /*html*/, TNodConnexion& /*connection*/, int /*command*/) const
    {
        return false;
    }
    // What the connection page offers: bits 0 to 3 (no AutoStart, Kind forced to 1, 2 or 3), 4 to 8
    // for the IP fields.
    virtual std::uint16_t ConnexionParamFlags() const { return 0; }
    // The handler's C++ class, for messages about a class the table has no row for.
    virtual std::string ImplementationName() const { return "TMessagerie"; }

private:
    std::uint8_t m_number;
};

// The base class TMessagerie: "...", number 0, socket class TNetSocket; never instantiated.
const TProtocolClass& BaseProtocolClass();

// The readable name of a C++ type (the compiler's name when it cannot be read back).
std::string ProtocolTypeName(const std::type_info& type);

// The class of protocol N run by handler THandler with sockets TSocket, its class-level operations
// taken from THandler's static functions (TMessagerie's defaults unless THandler hides them).
template <std::uint8_t N, class THandler, class TSocket> class TProtocolClassOf final : public TProtocolClass {
public:
    static const TProtocolClassOf& Instance()
    {
        static const TProtocolClassOf instance;
        return instance;
    }
    std::unique_ptr<TMessagerie> CreateHandler(const ConnParams& params) const override
    {
        return std::make_unique<THandler>(params, *this);
    }
    std::unique_ptr<TNetSocket> CreateSocket(const ConnParams& params) const override
    {
        return std::make_unique<TSocket>(params);
    }
    void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection) const override
    {
        THandler::WriteConnexionSection(html, connection);
    }
    void DeclareConnexionProps(TNodConnexion& connection) const override
    {
        THandler::DeclareConnexionProps(connection);
    }
    [[nodiscard]] bool ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int command) const override
    {
        return THandler::ConnexionWebCommand(html, connection, command);
    }
    std::uint16_t ConnexionParamFlags() const override { return THandler::ConnexionParamFlags(); }
    std::string ImplementationName() const override { return ProtocolTypeName(typeid(THandler)); }

private:
    TProtocolClassOf()
        : TProtocolClass(N)
    { }
};

// The program's registry: one object, filled by explicit calls at start.
class TProtocolRegistry {
public:
    TProtocolRegistry() = default;
    TProtocolRegistry(const TProtocolRegistry&) = delete;
    TProtocolRegistry& operator=(const TProtocolRegistry&) = delete;

    // Adds or replaces the class of its number; false (nothing stored) for a number the table lacks. A
    // refused class is kept in Refused(), so that the start can say which protocol will never answer.
    [[nodiscard]] bool Register(const TProtocolClass& protocol);
    void Unregister(std::uint8_t number);
    // Forgets the classes and the refusals.
    void Clear();
    // The classes Register refused, each once, in the order they came.
    const std::vector<const TProtocolClass*>& Refused() const { return m_refused; }
    // The registered class, or the base class for a number without handler.
    const TProtocolClass& ClassOf(int number) const;
    [[nodiscard]] bool HasHandler(int number) const;

private:
    std::array<const TProtocolClass*, kProtocolMax + 1> m_classes {};
    std::vector<const TProtocolClass*> m_refused;
};

// One line per class the registry refused ("protocol 99 (TMessagerieFoo) is not in the protocol table: ..."),
// empty when every registration was taken.
std::string ProtocolRefusalReport(const TProtocolRegistry& registry);

// The protocol registry of the current communication context (comm/CommContext.h; an empty base one
// while none exists).
TProtocolRegistry& ProtocolRegistry();

// The registry's class of a number (the base class without handler).
const TProtocolClass& NetProtocolClass(int number);
// Its name: the table's name for a registered number, "..." otherwise (at most 31 characters).
std::string NetProtocolName(int number);
// A new handler for the record's protocol, linked into the channel; nil without channel or handler.
TMessagerie* NetCreateHandler(const ConnParams& params, TCv* channel);

// Protocol info record of a class.
struct TProtocolInfo {
    std::string name; // at most 31 characters
    std::uint8_t number = 0;
    const TProtocolClass* socketClass = nullptr;
};
TProtocolInfo FillProtocolInfo(std::string_view name, std::uint8_t number, const TProtocolClass* socketClass);
TProtocolInfo GetProtocolInfo(const TProtocolClass& protocol);

// One labelled row with the list of protocols 0-37 admitted by the set (empty: all) that have a
// handler, bound to a protocol-number property; the property's value (a byte, above 37 none) selected.
void WriteProtocolSelect(THTMLPage& html, std::int32_t captionText, TNod& property, const TProtocolSet& protocols);
