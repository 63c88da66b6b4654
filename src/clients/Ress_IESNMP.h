#pragma once

// SNMP sites: the nodes through which the operator configures what the SNMP manager (clients/Mess_SNMP.h)
// polls. A site stands for one agent reached through one connection (its "Connexion" alias); its exchange
// variables each carry an SNMP address (type and object identifier) and are asked, every Pooling
// seconds, for an import; a variable whose export value changes asks for an export (a SetRequest).
//
//   TNodRessImportExport   exchange variable: direction (Kind), import and export sequence numbers, the
//                          imported value; its address is its child 31, a TNodPropIEAddressSnmp.
//   TNodRessIEDigital (612), TNodRessIEInteger (639), TNodRessIEString (614): the typed variables.
//   TNodPropIEAddressSnmp  the address: Kind (SNMP type 0-9, 9 a table walked with GetNextRequest) and
//                          OID; it keeps the walk's position (next identifier) while a walk runs.
//   TNodRessIESiteSnmp (510) the site.
//
// These classes stand where the resource layer will be: they derive from the folder node until it exists,
// and their class codes, property IDs and names are already the resources' own.
//
// Safety: the communities are settings (section SNMP of the settings file, keys CommunityR and
// CommunityW) whose defaults are the values a new site has always had; the page never shows the write
// community in the clear. A table walk creates at most kWalkRowMax rows under a table variable: the rows
// an agent sends beyond are not stored and the walk ends.

#include "clients/Asn1Ber.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodConnexion;
class TNodConnexionTCP;
class TNodSet;

// Store texts.
constexpr int kTextSnmpSiteCaption = 87000; // "SNMP Site"
constexpr int kTextSnmpTrapSiteCaption = 87062; // "Trap SNMP Site"
constexpr int kTextSnmpAutoCreate = 87149; // "Self-generation of the sites"
constexpr int kTextSnmpStruct = 87296; // "Creation of data structure"
constexpr int kTextSnmpConnection = 87457; // "SNMP connection"
constexpr int kTextSnmpVariableAddress = 87539; // "Variable address"
constexpr int kTextSnmpIEDigital = 87655; // "Digital Import/Export"
constexpr int kTextSnmpIEInteger = 87772; // "Integer Import/Export"
constexpr int kTextSnmpIEString = 87886; // "String Import/Export"
constexpr int kTextSnmpCommunication = 67000; // "Communication"
constexpr int kTextSnmpAddSite = 67073; // "Add an SNMP site"
constexpr int kTextSnmpSites = 67189; // "SNMP sites"
constexpr int kTextSnmpStatus = 67256; // "Status:"
constexpr int kTextSnmpConnected = 67299; // "Connected"
constexpr int kTextSnmpUnconnected = 67351; // "Unconnected"
constexpr int kTextSnmpAddVariable = 67414; // "Add a variable"
constexpr int kTextSnmpVariables = 67519; // "Variables"

constexpr int kTextSnmpDate = 67570;
constexpr int kTextSnmpBroadcastList = 67598;
constexpr int kTextSnmpExportMib = 67741;
constexpr int kTextSnmpResourceId = 67822;

// The settings of the default communities.
inline constexpr std::string_view kSnmpSettingsSection = "SNMP";
inline constexpr std::string_view kSnmpDefaultCommunityR = "opalus";
inline constexpr std::string_view kSnmpDefaultCommunityW = "sentora";
std::string SnmpDefaultCommunity(bool write);

// ---- exchange variables ----------------------------------------------------------------------------------

namespace TIEProp {
inline constexpr std::int32_t Kind = 27; // 0 import and export, 1 import only, 2 export only
inline constexpr std::int32_t Address = 31;
} // namespace TIEProp

class TNodPropIEAddressSnmp : public TNodMajor {
public:
    static constexpr std::int32_t kPropKind = 1;
    static constexpr std::int32_t kPropOID = 2;
    static constexpr int kTypeTable = 9;

    DORVAN_NOD_CLASS_PROPS(TNodPropIEAddressSnmp);
    bool GetValue(QodValue& value) override;

    int SnmpType() const { return m_kind; }
    const std::string& OID() const { return m_oid; }
    void SetSnmpType(int type);
    void SetOID(std::string_view oid);
    // The walk's position: the last identifier a table walk received; empty when no walk runs.
    const std::string& NextOID() const { return m_next; }
    void SetNextOID(std::string_view oid) { m_next = std::string(oid.substr(0, 255)); }

private:
    void WriteKind(const QodValue& value);
    void WriteOID(const QodValue& value);
    std::int8_t m_kind = 0;
    std::string m_oid;
    std::string m_next;
};

// How a variable's last import or export went: Failed from a failed import (no answer, an error, a value
// of another type) or a refused export until the next one goes through.
enum class TIEExchangeState : std::uint8_t {
    Clear,
    Failed,
};
// "Clear", "Failed".
std::string_view IEExchangeStateName(TIEExchangeState state);

class TNodRessImportExport : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessImportExport);
    void WriteHTMLPage(THTMLPage& html) override;

    std::uint8_t Kind() const { return m_kind; }
    void SetKind(std::uint8_t kind);
    bool Imports() const { return m_kind == 0 || m_kind == 1; }
    bool Exports() const { return m_kind == 0 || m_kind == 2; }
    TNodPropIEAddressSnmp* AddressProp();

    void RequestImport();
    void RequestExport();
    // True when an import was asked and not yet done; seq the sequence to answer with.
    bool ImportPending(std::uint16_t& seq) const;
    bool ExportPending(std::uint16_t& seq) const;
    void Imported(std::uint16_t seq);
    void ImportError();
    // The import asked with seq failed: settled until the next request, counted as an error, state Failed.
    void ImportFailed(std::uint16_t seq);
    bool ExportAcknowledged(std::uint16_t seq);
    // The export was refused or could not be sent: state Failed, settled (not sent again until the next
    // change), not counted as an export.
    bool ExportRefused(std::uint16_t seq);
    std::uint32_t ImportCount() const { return m_importCount; }
    std::uint32_t ImportErrorCount() const { return m_importErrorCount; }
    std::uint32_t ExportCount() const { return m_exportCount; }
    bool ImportErrorFlag() const { return m_importErrorFlag; }
    TIEExchangeState ImportState() const { return m_importState; }
    TIEExchangeState ExportState() const { return m_exportState; }

    // The typed values (the base stores nothing and acknowledges).
    virtual bool SetImportedFromBool(bool value, std::uint16_t seq);
    virtual bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq);
    virtual bool SetImportedFromString(std::string_view text, std::uint16_t seq);
    virtual bool GetExportAsBool(bool& value, std::uint16_t& seq) const;
    virtual bool GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const;
    virtual bool GetExportAsText(std::string& text, std::uint16_t& seq) const;
    // The imported value as text, for pages.
    virtual std::string ImportText() const { return {}; }
    virtual std::string ExportText() const { return {}; }

protected:
    static std::uint16_t NextSequence(std::uint16_t seq)
    {
        return seq == 0xFFFF ? 1 : static_cast<std::uint16_t>(seq + 1);
    }

private:
    std::int8_t KindNumber() const { return static_cast<std::int8_t>(m_kind); }
    void WriteKind(const QodValue& value);
    std::uint8_t m_kind = 0;
    std::uint16_t m_importSequence = 0;
    std::uint16_t m_importDoneSequence = 0;
    std::uint16_t m_exportSequence = 0;
    std::uint16_t m_exportAckSequence = 0;
    std::uint32_t m_importCount = 0;
    std::uint32_t m_importErrorCount = 0;
    std::uint32_t m_exportCount = 0;
    bool m_importErrorFlag = false;
    TIEExchangeState m_importState = TIEExchangeState::Clear;
    TIEExchangeState m_exportState = TIEExchangeState::Clear;
};

// The typed variables, one template: a Boolean (digital), an integer or a text exported under "Export"
// (saved, written by pages) and imported into "Import" (shown). A value received or asked for in another
// kind is converted to the variable's own; the IDs of the two properties are each kind's own.
template <class T, std::int32_t ExportId, std::int32_t ImportId> class TNodRessIETyped : public TNodRessImportExport {
public:
    static constexpr std::int32_t kPropExport = ExportId;
    static constexpr std::int32_t kPropImport = ImportId;

    bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;
    bool GetExportAsBool(bool& value, std::uint16_t& seq) const override;
    bool GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const override;
    bool GetExportAsText(std::string& text, std::uint16_t& seq) const override;
    std::string ImportText() const override;
    std::string ExportText() const override;
    const T& Import() const { return m_import; }

protected:
    // The two rows every kind's table holds: Export (saved, written by pages) and Import (shown).
    static constexpr TNodPropDecl ExportRow();
    static constexpr TNodPropDecl ImportRow();

private:
    bool WriteExport(const QodValue& value);
    // Stores a received value (announced when it changed) and settles the import.
    bool StoreImport(const T& value, std::uint16_t seq);

    T m_import {};
    T m_export {};
};

class TNodRessIEDigital : public TNodRessIETyped<bool, 39, 40> {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEDigital);
};

class TNodRessIEInteger : public TNodRessIETyped<std::int32_t, 48, 49> {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEInteger);
};

class TNodRessIEString : public TNodRessIETyped<std::string, 39, 40> {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEString);
};

// ---- the site ----------------------------------------------------------------------------------------------

namespace TSnmpSiteProp {
inline constexpr std::int32_t Connexion = 34;
inline constexpr std::int32_t Address = 37;
inline constexpr std::int32_t CommunityR = 38;
inline constexpr std::int32_t CommunityW = 39;
inline constexpr std::int32_t Version = 40;
inline constexpr std::int32_t DoImport = 41;
inline constexpr std::int32_t Pooling = 42;
inline constexpr std::int32_t NextPoll = 43;
} // namespace TSnmpSiteProp

class TNodRessIESiteSnmp : public TNodFolder {
public:
    // Rows a table walk may create under one table variable.
    static constexpr std::size_t kWalkRowMax = 256;
    static constexpr std::uint32_t kCountMax = 999999999;

    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteSnmp);
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void WriteHTMLPage(THTMLPage& html) override;

    const std::string& CommunityR() const { return m_communityR; }
    const std::string& CommunityW() const { return m_communityW; }
    std::uint8_t Version() const { return m_version; }
    std::int32_t Pooling() const { return m_pooling; }
    std::int32_t NextPoll() const { return m_nextPoll; }
    const std::string& Address() const { return m_address; }
    bool Connected() const { return m_connected; }
    std::uint32_t ExchangeCount() const { return m_exchangeCount; }
    std::int32_t ExchangeDate() const { return m_exchangeDate; }

    // The poll flag: set at each poll time, taken (read and cleared) by the manager.
    bool PollFlag() const { return m_pollFlag; }
    bool TakePollFlag();
    void OnExchange();
    void SetDisconnected() { m_connected = false; }

    // The connection the "Connexion" alias leads to (through a chain of aliases); nil when none.
    TNodConnexion* Connexion();
    // The site's exchange variables in tree order (direct children, then their table rows are not).
    TNodRessImportExport* FirstVariable();
    TNodRessImportExport* NextVariable(TNodRessImportExport* after);
    void RequestImportAll();

protected:
    virtual void Tick();

private:
    // "DoImport" is the plain site's only: a trap site sends, it does not poll.
    bool IsPlainSite() const { return &Class() == &StaticClass(); }
    bool WriteCommunityW(std::int32_t id, const QodValue& value);
    std::int8_t VersionNumber() const { return static_cast<std::int8_t>(m_version); }
    void WriteVersion(std::int32_t id, const QodValue& value);
    std::string m_address;
    std::string m_communityR;
    std::string m_communityW;
    std::uint8_t m_version = 0;
    std::int32_t m_pooling = 10;
    std::int32_t m_nextPoll = 0;
    bool m_pollFlag = false;
    bool m_connected = false;
    std::uint32_t m_exchangeCount = 0;
    std::int32_t m_exchangeDate = 0;
};

// ---- the trap site ---------------------------------------------------------------------------------------

namespace TSnmpTrapProp {
inline constexpr std::int32_t SetList = 44;
inline constexpr std::int32_t CountIndex = 45;
inline constexpr std::int32_t ResourceNumber = 46;
inline constexpr std::int32_t Hold = 47;
// Not saved: a path written here adds that node to the list (the page's "add" box).
inline constexpr std::int32_t AddNode = 48;
} // namespace TSnmpTrapProp

// One trap to send: the listed node that changed, its value then, and the event's number.
struct TSnmpTrapEvent {
    std::uint32_t id = 0;
    TNod* node = nullptr;
    SnmpValue value; // the node's value at the change
};

// A trap site watches the nodes of its list (SetList) and has one trap sent for each change of one of
// them, in order, one per pass of the manager; the trap carries the node's value under
// 1.3.6.1.4.1.47812.<resource number>.<position>. While Hold is true the changes wait and are sent once
// it falls. The changes come from the nodes themselves (the event journal does not exist yet): a change
// that has been sent is gone, so nothing is sent twice, after a restart neither. At most kEventMax
// changes wait; older ones are dropped beyond (and counted in Dropped()).
//
// The site also exports the MIB module of its traps (page mode kPageMib): a module that SMI checkers
// accept, the names of the nodes made into SMI descriptors.
class TNodRessIESiteTrapSnmp : public TNodRessIESiteSnmp, public TNodSubscriber {
public:
    static constexpr std::size_t kEventMax = 1000;
    static constexpr std::int32_t kPageMib = 23;

    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteTrapSnmp);
    ~TNodRessIESiteTrapSnmp() override;
    void WriteHTMLPage(THTMLPage& html) override;
    void NodNotify(TNod& node, TNodReason reason) override;

    TNodSet* SetList();
    std::int8_t ResourceNumber() const { return m_resourceNumber; }
    std::int32_t CountIndex() const { return m_countIndex; }
    bool Hold();
    std::size_t Waiting() const { return m_events.size(); }
    std::uint32_t Dropped() const { return m_dropped; }
    // The next change to send (none while Hold is true); taking it counts it in CountIndex.
    bool TakeTrap(TSnmpTrapEvent& event);
    // The 1-based position of the node in the list; 0 when it is not listed.
    int PositionOf(const TNod* node);
    // The identifier of the trap of the node at the position.
    std::string TrapOid(int position) const;
    std::string MibText();

protected:
    void Tick() override;

private:
    std::string_view NoPath() const { return {}; }
    void WriteResourceNumber(std::int32_t id, const QodValue& value);
    // A path written adds its node to the list (refused for a node that does not exist, a set or the site).
    bool AddNode(const QodValue& value);
    void Watch();

    std::int32_t m_countIndex = 0;
    std::int8_t m_resourceNumber = 1;
    std::vector<TSnmpTrapEvent> m_events;
    std::uint32_t m_nextEventId = 0;
    std::uint32_t m_dropped = 0;
};

// The value of a node as an SNMP value: Boolean as Integer 0 or 1, integers as Integer, reals rounded,
// texts (and anything else, as its value text) as OctetString.
SnmpValue SnmpValueOfNode(TNod& node);
// A node name as an SMI descriptor: letters and digits, a lower-case letter first, a capital where other
// characters were.
std::string SnmpDescriptor(std::string_view name);

// Stores a received value into a table variable's rows: the row whose address equals the identifier takes
// it; a new row ("child" and a free number) is made for an integer or text tag while the table has fewer
// than kWalkRowMax rows. Answers false when the row could be neither found nor made.
bool SnmpStoreTableRow(TNodRessImportExport& table, std::string_view oid, std::uint8_t tag, std::string_view text);

void RegisterSnmpSiteClasses(TNodClassRegistry& registry);
