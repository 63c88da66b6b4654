#pragma once

// The subscription directory (class code 427, the process folder's child 13 "QOPImport") receives what
// peers push: each publication block arrives as a QOP WriteValue to "QOPImport" and is handed to Receive,
// which finds the sender's site, checks its login, and applies the block line by line: SITE lines drive the
// site's build and clock check, V lines create and update import/export variables, E and J lines feed the
// journal and the event resources, T lines feed trace blocks.
//   TNodQOPImport        the directory
//   TNodRessIESiteQOP    the site of a QOP peer (class code 621)
//   TNodRessIEQOPEvent   an event resource of such a site (class code 371)
//   QopParseBlock        the block reader (header and lines), bounded, for the directory and the fuzzer
//
// Safety: a peer that names itself is not believed. A site is created for an unknown sender only while the
// directory's AutoCreate is on (off in new trees); otherwise the block is refused with status 3, nothing is
// created, and the journal says who knocked (identity and login name, never the password), so that an
// installer sees whom to admit. A site that has a Login or a PSW requires both (identity ignoring case,
// password exactly, compared in constant time). A site without either takes blocks without a login only: a
// login it brings is refused, unless the site's AdoptLogin lets it take the first one (off by default), or
// the site was made for that very block by AutoCreate. The password a site keeps is never shown: its property
// is secret, the pages mask it, the traces carry no login text.
// A refusal counts as a failed login of the peer's address in the program's login guard (the web's and the
// consoles'): an address being slowed down has its blocks refused unread. The journal hears of the refusals
// of one sender from one address once a minute at most: the first, then how many followed.
//
// Owns nothing beyond its tree children; the sites and variables it creates belong to the resource folder.

#include "exchange/Ress_IESiteTele.h"
#include "tree/Nod.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class TNetSocket;
class TNodConnexion;
class TNodFnctTraceIE;

// ---- the block reader ----------------------------------------------------------------------------------------

struct TQopBlockHeader {
    std::string identity; // trimmed, at most 63
    std::string login; // "identity:password" as sent
    std::string kind; // two characters: "15" a publication, "2E" a remote unit
};

// One line of a block; empty fields keep the previous line's values.
struct TQopBlockLine {
    std::string date; // YYYYMMDDHHMMSS
    std::string name;
    std::string label;
    char kind = 0; // 'V', 'E', 'J', 'T' (the descriptor's first character)
    std::uint8_t type = 0; // 1..7, 0 skipped
    bool w = false;
    bool r = false;
    bool f = false;
    std::int32_t count = 0;
    std::string value;
    std::string qorNetLabel;
};

// Reads a block: false without a header line (nothing handed). Each complete line (ending with CR) after the
// header is handed to `line`; a last line cut short (no CR) is dropped; lines of type 0 are skipped.
[[nodiscard]] bool QopParseBlock(
    std::string_view block, TQopBlockHeader& header, const std::function<void(const TQopBlockLine&)>& line);

// ---- the QOP site and its event resources --------------------------------------------------------------------

namespace TQOPSiteProp {
inline constexpr std::int32_t QOPEvtEnable = 67;
} // namespace TQOPSiteProp

class TNodRessIESiteQOP : public TNodRessIESiteTeleQOPImport {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIESiteQOP);
    TNodRessIESiteQOP();
    [[nodiscard]] bool EventsEnabled() const { return m_eventsEnabled; }

protected:
    // On the Parameters tab: the switch that turns received events into event resources.
    void WriteParameterRows(THTMLPage& html, bool editable) override;

private:
    bool m_eventsEnabled = false;
};

namespace TQOPEventProp {
inline constexpr std::int32_t EventKind = 37;
inline constexpr std::int32_t EventStatus = 38;
inline constexpr std::int32_t EventDate = 39;
} // namespace TQOPEventProp

class TNodRessIEQOPEvent : public TNodRessIEProcessClass {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessIEQOPEvent);
    TNodRessIEQOPEvent();

    char EventKindChar() const { return m_kind; }
    const std::string& EventStatusText() const { return m_status; }
    std::uint32_t EventDate() const { return m_date; }
    // A received event: its text, date (local) and state letter.
    void Update(std::uint32_t date, char letter, std::string_view text);

    std::string GetValueText() override { return m_status; }
    void Process() override;

private:
    std::string KindText() const { return std::string(1, m_kind); }
    bool WriteKindText(const QodValue& value);
    std::string DateText() const;
    bool WriteDateText(const QodValue& value);

    char m_kind = '?';
    std::string m_status;
    std::uint32_t m_date = 0;
};

// ---- the directory ---------------------------------------------------------------------------------------------

namespace TQOPImportProp {
inline constexpr std::int32_t AutoCreate = 1;
} // namespace TQOPImportProp

// Sub-pages of the directory's page.
namespace TQOPImportPage {
inline constexpr std::int32_t Sites = 0;
inline constexpr std::int32_t Subscriptions = 1;
} // namespace TQOPImportPage

// Store texts of the subscription pages.
namespace TQOPImportText {
inline constexpr std::int32_t Subscription = 4755200; // "Subscription"
inline constexpr std::int32_t SiteList = 4755600; // "Site List"
inline constexpr std::int32_t SubscriptionList = 4756000; // "Subscription List"
inline constexpr std::int32_t Imported = 4756400; // "Imported Value"
inline constexpr std::int32_t Exported = 4756800; // "Exported Value"
inline constexpr std::int32_t Transaction = 4757200; // "Transaction"
inline constexpr std::int32_t Connection = 4757600; // "Connection"
inline constexpr std::int32_t Address = 4758000; // "Address"
inline constexpr std::int32_t EventsEnable = 4758800; // "Activation des Ressources Evenement"
} // namespace TQOPImportText

class TNodQOPImport : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodQOPImport);
    ~TNodQOPImport() override;

    // The directory of the running tree, nil while none exists.
    static TNodQOPImport* Current();

    // A publication block (a BLOB value) from the connection's session over the link (nil: a caller without
    // one, such as a test): 0 applied; 3 refused (unknown sender without AutoCreate, a wrong login, a login
    // brought to a site without one, or an address the login guard slows down); 8 a value that is no BLOB or
    // has no header line (the publisher keeps its records).
    std::uint8_t Receive(TNodConnexion* connection, const QodValue& value, const TNetSocket* link = nullptr);
    // The refusals waiting to be told in the journal (one entry per sender and address), and their cap.
    static constexpr std::size_t kRefusalNotesMax = 256;
    static constexpr std::int32_t kRefusalNoteSeconds = 60;
    std::size_t RefusalNoteCount() const { return m_refusals.size(); }
    // The QOP import site labelled with the identity, ignoring case; nil when none.
    static TNodRessIESiteTeleQOPImport* FindSite(std::string_view identity);
    // A new QOP site for a sender (a first block, or a caller found on a line by the auto-configuration):
    // named by the resource folder, labelled and titled with the name, linked to the connection when one is
    // given. Nil without a resource folder. Uses nothing of a directory: a caller gets its site with or
    // without one.
    static TNodRessIESiteQOP* CreateQOPSite(std::string_view name, TNodConnexion* connection);
    // The next variable of the site with Synchro set, from the kept position (see the source).
    static TNodRessImportExport* NextPendingVariable(TNodRessIESite& site, std::int32_t& position);

    // The peer's answer to a variable's exchange that a session ran: a read's failure is an import error; a
    // write's status 0 acknowledges the export (with its sequence), any other is an export error. Both keep
    // the peer's status as the error code.
    static void DeliverResult(std::string_view path, std::uint8_t status, bool wasRead, std::uint16_t sequence);
    // A value a session read for the variable at the path.
    static void DeliverImport(std::string_view path, const QodValue& value, std::uint16_t sequence);

    [[nodiscard]] bool AutoCreate() const { return m_autoCreate; }
    const std::string& LastSite() const { return m_lastSite; }

    void StateChanged(TNodCommand kind) override;
    // The grids of the sites and of the subscribed variables (sub-pages TQOPImportPage), for installers.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    // The entry "Subscription" of the shell's menu 2, for installers.
    void AddMenuEntry();
    void ApplyLine(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line);
    void ApplyEvent(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line);
    void ApplyTrace(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line);
    void ApplyValue(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line);
    // A refused block: the address's failure in the login guard, and the journal's note (coalesced).
    std::uint8_t Refuse(std::string_view identity, std::string_view login, std::string_view address,
        std::string_view why, bool countAsFailure = true);
    void JournalRefusal(std::string_view identity, std::string_view login, std::string_view address,
        std::string_view why, std::uint32_t before);

    bool m_autoCreate = false;
    std::string m_lastSite;
    // Per sender (identity upper-cased) and address: when the journal last heard of it, and the refusals since.
    struct TRefusalNote {
        std::int32_t said = 0;
        std::uint32_t since = 0;
    };
    std::map<std::string, TRefusalNote> m_refusals;
};

void RegisterQOPImportClasses(TNodClassRegistry& registry);
