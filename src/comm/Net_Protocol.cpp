/*
 * Ties protocol numbers to their names, handler classes and socket classes through a fixed table,
 * and finds the class object registered for a number. A registry keeps one class pointer per
 * number. A lookup that finds none yields one shared base object, whose address serves as the mark
 * for "nothing registered". Names, handler creation and the protocol list of a page all go through
 * that lookup, in the registry of the current communication context or, without one, of a
 * process-wide base context.
 */
#include "comm/Net_Protocol.h"

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

// Protocol numbers, handler classes and names. The numbers are stored in saved trees and exchanged
// with remote units: never renumber a row.
const std::array<TProtocolRow, 22> kProtocolTable = { {
    { 1, "TMessagerieMonitor", "TELNET", 0, "TSocketMonitor" },
    { 2, "TMessagerieTrsII", "TRSII", 0, "TSocketTrsII" },
    { 3, "TMessagerieQOP", "QOP", 0, "TSocketQOP" },
    { 4, "TMessagerieQOPExplore", "QOP Explore", 0, "TSocketQOPExplore" },
    { 5, "TMessagerieScriptDriver", "Script Driver", 0, "TSocketScriptDriver" },
    { 6, "TMessagerieVisual", "Visual", 0, "TSocketVisual" },
    { 7, "TMessagerieTerminal", "Terminal", 0, "TSocketTerminal" },
    { 8, "TMessagerieHTTP", "HTTP", 0, "TSocketHTTP" },
    { 9, "TMessagerieSMTP", "SMTP", 0, "TSocketSMTP" },
    { 10, "TMessagerieFTP", "FTP", 0, "TSocketFTP" },
    { 11, "TMessagerieFTPData", "FTPData", 0, "TSocketFTPData" },
    { 12, "TMessagerieDNS", "DNS", 0, "TSocketDNS" },
    { 13, "TMessagerieCnxToCnx", "CnxToCnx", 0, "TSocketCnxToCnx" },
    { 14, "TMessagerieVirel", "Virel", 0, "TSocketVirel" },
    { 20, "TMessagerieLoader", "Loader", 0, "TSocketLoader" },
    { 23, "TMessagerieESPA", "ESPA", 0, "TSocketESPA" },
    { 24, "TMessagerieTextPrinter", "Text Printer", 46921, "TSocketTextPrinter" },
    { 25, "TMessagerieTAP", "TAP", 0, "TSocketTAP" },
    { 26, "TMessagerieEMI_UCP", "EMI/UCP", 0, "TSocketEMI_UCP" },
    { 28, "TMessagerieHTTPCustomer", "HTTP Customer", 0, "TSocketHTTPCustomer" },
    { 29, "TMessagerieTrsIIPlus", "TRSII+", 0, "TSocketTrsII" },
    { 35, "TMessagerieSNMP", "SNMP", 0, "TSocketSNMP" },
} };

namespace {

constexpr std::size_t kProtocolNameMax = 31;

// Searches by number because the table has gaps (15 to 19, 21, 22, 27, 30 to 34): a number is not
// a row index. Null means no row.
const TProtocolRow* RowOf(int number)
{
    for (const TProtocolRow& row : kProtocolTable)
        if (row.number == number) return &row;
    return nullptr;
}

class TBaseProtocolClass final : public TProtocolClass {
public:
    // Number 0 has no row, so this object answers "...", "TMessagerie" and "TNetSocket".
    TBaseProtocolClass()
        : TProtocolClass(0)
    { }
};

} // namespace

std::string TProtocolClass::Name() const
{
    const TProtocolRow* row = m_number != 0 ? RowOf(m_number) : nullptr;
    if (row == nullptr) return "...";
    // A non-zero nameText takes the name from the text store, as row 24 does with 46921; an empty
    // text falls back to the row's own name.
    std::string name = row->nameText != 0 ? IntlText(row->nameText) : std::string(row->name);
    if (name.empty()) name = std::string(row->name);
    return StrCut(name, kProtocolNameMax);
}

std::string_view TProtocolClass::HandlerClassName() const
{
    const TProtocolRow* row = m_number != 0 ? RowOf(m_number) : nullptr;
    return row != nullptr ? row->handlerClass : "TMessagerie";
}

std::string_view TProtocolClass::SocketClassName() const
{
    const TProtocolRow* row = m_number != 0 ? RowOf(m_number) : nullptr;
    return row != nullptr ? row->socketClass : "TNetSocket";
}

// Without an override there is no handler, and NetCreateHandler then returns null and leaves the
// channel untouched.
std::unique_ptr<TMessagerie> TProtocolClass::CreateHandler(const ConnParams& /*params*/) const { return nullptr; }

std::unique_ptr<TNetSocket> TProtocolClass::CreateSocket(const ConnParams& params) const
{
    return std::make_unique<TNetSocket>(params);
}

const TProtocolClass& BaseProtocolClass()
{
    static const TBaseProtocolClass instance;
    return instance;
}

std::string ProtocolTypeName(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : type.name();
    // The demangler allocates its result with malloc, so it is released with free, after the copy
    // into name. On failure the pointer is null, which free accepts, and the raw type name is
    // returned.
    std::free(readable);
    return name;
}

bool TProtocolRegistry::Register(const TProtocolClass& protocol)
{
    if (protocol.Number() == 0 || protocol.Number() > kProtocolMax || RowOf(protocol.Number()) == nullptr) {
        // Kept once per object, so registering a refused class again does not repeat its line in
        // the report.
        if (std::find(m_refused.begin(), m_refused.end(), &protocol) == m_refused.end()) m_refused.push_back(&protocol);
        return false;
    }
    // Only the address is stored: the class object must outlive its registration. A later class
    // with the same number replaces the earlier one.
    m_classes[protocol.Number()] = &protocol;
    return true;
}

std::string ProtocolRefusalReport(const TProtocolRegistry& registry)
{
    std::string report;
    for (const TProtocolClass* protocol : registry.Refused()) {
        report += "protocol " + std::to_string(protocol->Number()) + " (" + protocol->ImplementationName()
            + ") is not in the protocol table: its connections will never answer\n";
    }
    return report;
}

void TProtocolRegistry::Unregister(std::uint8_t number)
{
    if (number <= kProtocolMax) m_classes[number] = nullptr;
}

void TProtocolRegistry::Clear()
{
    m_classes.fill(nullptr);
    m_refused.clear();
}

const TProtocolClass& TProtocolRegistry::ClassOf(int number) const
{
    // The range tests must come before the index: a negative number cast to size_t would read far
    // outside the array.
    if (number < 0 || number > kProtocolMax || m_classes[static_cast<std::size_t>(number)] == nullptr)
        return BaseProtocolClass();
    return *m_classes[static_cast<std::size_t>(number)];
}

bool TProtocolRegistry::HasHandler(int number) const { return &ClassOf(number) != &BaseProtocolClass(); }

TCommContext& CommContext()
{
    if (TCommContext* current = TCommContext::Current()) return *current;
    // Built on the first call made without a current context, then shared by all such calls. What
    // is registered here is not seen while another context is current.
    static TCommContext base { TNestedBase {} };
    return base;
}

TProtocolRegistry& ProtocolRegistry() { return CommContext().protocols; }

const TProtocolClass& NetProtocolClass(int number) { return ProtocolRegistry().ClassOf(number); }

std::string NetProtocolName(int number) { return NetProtocolClass(number).Name(); }

TMessagerie* NetCreateHandler(const ConnParams& params, TCv* channel)
{
    if (channel == nullptr) return nullptr;
    const TProtocolClass& protocol = NetProtocolClass(params.ProtocolId);
    if (&protocol == &BaseProtocolClass()) return nullptr;
    std::unique_ptr<TMessagerie> handler = protocol.CreateHandler(params);
    if (handler == nullptr) return nullptr;
    // The channel receives the handler; the caller gets a plain pointer and must not delete it.
    return &channel->AdoptHandler(std::move(handler));
}

TProtocolInfo FillProtocolInfo(std::string_view name, std::uint8_t number, const TProtocolClass* socketClass)
{
    return TProtocolInfo { StrCut(name, kProtocolNameMax), number, socketClass };
}

TProtocolInfo GetProtocolInfo(const TProtocolClass& protocol)
{
    return FillProtocolInfo(protocol.Name(), protocol.Number(), &protocol);
}

void WriteProtocolSelect(THTMLPage& html, std::int32_t captionText, TNod& property, const TProtocolSet& protocols)
{
    QodValue value;
    int current = -1;
    // Only the low 8 bits of the stored value count: 264 selects protocol 8. Without a value, or
    // above kProtocolMax, current is -1 and no option is preselected.
    if (property.GetValue(value)) current = static_cast<std::uint8_t>(QodGetLong(value));
    if (current > kProtocolMax) current = -1;
    html.FieldRowBegin(IntlText(captionText));
    html.SelectBegin(1, 0, false, property.GetRootPath());
    for (int number = 0; number <= kProtocolMax; ++number) {
        if (!protocols.Admits(number)) continue;
        std::string name = NetProtocolName(number);
        // "..." is the name of the base class, so numbers without a registered class are not
        // offered, even when the set admits them or the property holds one.
        if (StrSameText(name, "...")) continue;
        html.WriteOption(std::to_string(number), name, number == current);
    }
    html.SelectEnd();
    html.FieldRowEnd();
}
