/*
 * Keeps local files in step with a server over HTTP or FTP. Items describe one file apiece; their
 * master works through them over one link, which StartExchange opens for a chosen item. In HTTP a
 * connection carries one request: LinkOpened has HttpStepBuild write it, LinkClosed has
 * HttpStepAbsorb read the answer and choose the next step, and the tick opens the next connection.
 * In FTP the link calls LinkFtpStep again and again within one session. The items' failed,
 * remoteSize and runPending decide which item is ready.
 */
#include "opcontrol/CNSynchro.h"

#include "opcontrol/CNWebSer.h"
#include "opcontrol/NetTCPNodes.h"
#include "opcontrol/NetTools.h"
#include "opcontrol/SyncSplit.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

// Longest request path in bytes; HttpStepBuild cuts a longer one to this length.
constexpr std::size_t kRequestMax = 255;

// For "SYSTEM|TRACE|JRNL" and n = 2 the second round starts at offset 7 and ends at the separator
// at 12, which gives "TRACE". An n of 0 matches no field and gives an empty string.
std::string Field(std::string_view text, char separator, std::size_t n) // 1-based; empty past the end
{
    std::size_t index = 1;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (index == n) return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) return {};
        start = end + 1;
        ++index;
    }
}

// Reads blanks, one optional sign and then digits up to the first other character, so "12ab" gives
// 12 and a text without digits gives 0.
std::int32_t DecimalPrefix(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::int64_t value = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow. "3000000000" passes the
        // limit at its last digit and returns INT32_MAX.
        if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, std::min(text.size(), n))); }

} // namespace

// ---- items ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodSynchro::kProps[] = {
    NodProp(kFile, "File", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kSendToServer, "SendToServer", TNodPropBoolean::StaticClass, kSynchroPropFlags),
    NodProp(kSrcPath, "SrcPath", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kDstPath, "DstPath", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kMaxSize, "MaxSize", TNodPropLong::StaticClass, kSynchroPropFlags),
    NodProp(kLibelle, "Libelle", TNodPropString::StaticClass, kSynchroPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodSynchro, TNodVarBoolean, ClassInfo(1, 0, kDefaultIcon, 0))

void TNodSynchro::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        (void)SetBool(true);
        return;
    case TNodCommand::Tick:
        // RequestFullRun clears runPending and sets it again if the master still cannot take the
        // run, so the next line reads the new value and ticking goes on just as long as needed.
        if (runPending) (void)RequestFullRun();
        if (!runPending) TickEnable(false);
        return;
    // The master must not go on with a stopped item; with its current item gone, the HTTP exchange
    // falls back to Idle at the next build or absorb.
    case TNodCommand::Stop:
        if (TNodSynchroMaster* master = Master(); master != nullptr && master->CurrentItem() == this)
            master->ForgetItem(*this);
        return;
    case TNodCommand::Start:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

void TNodSynchro::PropChanged(TNod& node)
{
    TNodVarBoolean::PropChanged(node);
    // A change of SendToServer gives a failed item another chance. Without this it would stay out
    // of the choice, since IsReady refuses failed items that have no pending run.
    if (node.Parent() == this && node.ID() == kSendToServer) failed = false;
}

// An upload is due even after a failure; a download needs a remote size other than 0 and no
// failure.
bool TNodSynchro::IsDue() { return SendToServer() || (!failed && remoteSize != 0); }

// A due item is ready unless it failed; one that is not due is ready only while it has neither
// progress nor a failure. The question has a side effect: a pending run is requested again here
// and the item counts as ready whatever the flags say. During StartExchange that nested request
// just queues the item and comes back with 3.
bool TNodSynchro::IsReady()
{
    const bool on = GetBool();
    const bool ready = on && (IsDue() ? !failed : !(HasProgress() || failed));
    if (runPending) {
        (void)RequestFullRun();
        return true;
    }
    return ready;
}

TNodSynchroMaster* TNodSynchro::Master() const
{
    TNod* parent = Parent();
    return parent != nullptr ? parent->As<TNodSynchroMaster>() : nullptr;
}

// Answers 1 when the item is off or has no master, otherwise the master's own code: 0 for a link
// being opened, 1 for nothing started, 3 for queued.
std::uint8_t TNodSynchro::RequestRun()
{
    TNodSynchroMaster* master = Master();
    if (!GetBool() || master == nullptr) return 1;
    return master->RunItem(this);
}

// Asks for the whole file again. The result starts as 3, so a master in the middle of an exchange
// leaves the item pending and the item's tick tries again later.
std::uint8_t TNodSynchro::RequestFullRun()
{
    runPending = false;
    std::uint8_t result = 3;
    TNodSynchroMaster* master = Master();
    if (master != nullptr && !master->ExchangeOpen() && !master->IsExchanging()) {
        // Any size other than 0 would do: it makes IsDue true for an item that has not failed,
        // until a LIST or SIZE reply brings the real size.
        remoteSize = 1;
        position = 0;
        result = RequestRun();
    }
    if (result == 3) {
        runPending = true;
        TickEnable(true);
    }
    return result;
}

// The three parts are joined without separators, so the master's prefix and the item's folder must
// bring their own trailing slash.
std::string TNodSynchro::RemotePath(std::string_view paramText)
{
    TNodSynchroMaster* master = Master();
    const std::string prefix = master != nullptr ? master->GetPropText(TNodSynchroMaster::kSrcPath) : std::string();
    return prefix + ExpandTemplate(SrcPath(), paramText) + File();
}

std::string TNodSynchro::LocalPath(std::string_view paramText)
{
    TNodSynchroMaster* master = Master();
    std::string folder = ExpandTemplate(DstPath(), paramText);
    // Only the item's own folder is converted to backslashes; the master's prefix and the file
    // name are used as they stand.
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string prefix = master != nullptr ? master->GetPropText(TNodSynchroMaster::kDstPath) : std::string();
    return prefix + folder + File();
}

// Shows the destination folder as a template, not expanded as in LocalPath, because no parameter
// text is at hand here.
std::string TNodSynchro::DisplayText()
{
    TNodSynchroMaster* master = Master();
    std::string folder = DstPath();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string prefix = master != nullptr ? master->GetPropText(TNodSynchroMaster::kDstPath) : std::string();
    return GetRootPath() + " (" + prefix + folder + File() + ")";
}

// ---- the folder ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFolderSynchro::kProps[] = {
    NodProp(kAddress, "Address", TNodVarString::StaticClass, kSynchroPropFlags),
    NodProp(kPort, "Port", TNodVarLong::StaticClass, kSynchroPropFlags),
    NodProp(kUser, "User", TNodVarString::StaticClass, kSynchroPropFlags),
    NodProp(kPSW, "PSW", TNodVarString::StaticClass, kSynchroPropFlags).Secret(),
    NodProp(kProtocol, "Protocol", TNodVarShort::StaticClass, kSynchroPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodFolderSynchro, TNodFolder, ClassInfo(0, kClassFolderSynchro, kDefaultIcon, 0))

void TNodFolderSynchro::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    // The address in force at the start is the reference by which PropChanged later tells which
    // masters follow the folder.
    if (kind == TNodCommand::Start) m_remembered = Cut(GetPropText(kAddress), 127);
}

void TNodFolderSynchro::PropChanged(TNod& node)
{
    // Ids from kAddress to kPSW are treated as one range, so a change of user or password also
    // runs the loop below, with the address and port then in force.
    if (node.Parent() != this || node.ID() < kAddress || node.ID() > kPSW) {
        TNodFolder::PropChanged(node);
        return;
    }
    const std::string address = GetPropText(kAddress);
    const std::int32_t port = GetPropLong(kPort);
    // Only the masters that followed the folder's address follow it to the new one.
    TNod* cursor = nullptr;
    while (NextChildOfClass(cursor, TNodSynchroMaster::StaticClass())) {
        // When the folder goes from hostA to hostB, a master set to hostA gets the new address and
        // port, and one set to hostC keeps its own.
        if (!AsciiSameText(cursor->GetPropText(TNodSynchroMaster::kAddIP), m_remembered)) continue;
        (void)cursor->SetPropText(TNodSynchroMaster::kAddIP, address);
        (void)cursor->SetPropLong(TNodSynchroMaster::kPort, port);
    }
    // Must come after the loop, which compares with the old address. The cut is the same as at the
    // start, so both places remember the same form.
    m_remembered = Cut(address, 127);
}

// ---- the master ----------------------------------------------------------------------------------

std::string_view HttpStepName(THttpStep step)
{
    switch (step) {
    case THttpStep::Idle:
        return "Idle";
    case THttpStep::List:
        return "List";
    case THttpStep::Header:
        return "Header";
    case THttpStep::FirstData:
        return "FirstData";
    case THttpStep::Data:
        return "Data";
    case THttpStep::Upload:
        return "Upload";
    case THttpStep::NopOrRelist:
        return "NopOrRelist";
    }
    // Reached only by a value outside the enumeration, since each named step returns above.
    return "?";
}

constinit const TNodPropDecl TNodSynchroMaster::kProps[] = {
    NodProp(kLibelle, "Libelle", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kDirFromLib, "DirFromLib", TNodPropBoolean::StaticClass, kSynchroPropFlags),
    NodProp(kUser, "User", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kPSW, "PSW", TNodPropString::StaticClass, kSynchroPropFlags).Secret(),
    NodProp(kAddIP, "AddIP", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kPort, "Port", TNodPropLong::StaticClass, kSynchroPropFlags),
    NodProp(kSrcPath, "SrcPath", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kDstPath, "DstPath", TNodPropString::StaticClass, kSynchroPropFlags),
    NodProp(kPooling, "Pooling", TNodPropLong::StaticClass, kSynchroPropFlags),
    NodProp(kSendNOP, "SendNOP", TNodPropBoolean::StaticClass, kSynchroPropFlags),
    NodProp(kTCacheSize, "TCacheSize", TNodPropLong::StaticClass, kSynchroPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodSynchroMaster, TNodVarBoolean, ClassInfo(1, kClassSynchroMaster, kDefaultIcon, 0))

TNodSynchroMaster::~TNodSynchroMaster() = default;

std::string TNodSynchroMaster::GetCaption() const
{
    return const_cast<TNodSynchroMaster*>(this)->GetPropText(kLibelle);
}

// The text that fills the path templates of the items, in HTTP queries, FTP folders and the
// lookups by local path alike.
void TNodSynchroMaster::SetParamText(std::string_view text) { m_paramText = Cut(text, 255); }

// Polling deadlines count in these seconds, while the retry delay and the watchdog use the
// milliseconds below. Without a root both clocks read 0.
std::int32_t TNodSynchroMaster::NowS() const { return Root() != nullptr ? Root()->Clock().Now() : 0; }
std::uint64_t TNodSynchroMaster::NowMs() const { return Root() != nullptr ? Root()->NowMs() : 0; }

// An override wins over the child node. The result is null when "Cnx" is missing or is no link,
// and the callers in this code test for that.
TSynchroLink* TNodSynchroMaster::Link() const
{
    if (m_linkOverride != nullptr) return m_linkOverride;
    TNod* cnx = ChildByName("Cnx");
    return cnx != nullptr ? dynamic_cast<TSynchroLink*>(cnx) : nullptr;
}

TNod* TNodSynchroMaster::TmpData() const
{
    TNod* cnx = ChildByName("Cnx");
    return cnx != nullptr ? cnx->ChildByName("TmpData") : nullptr;
}

void TNodSynchroMaster::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        (void)SetPropText(kLibelle, GetName());
        (void)SetPropLong(kTCacheSize, -1);
        // "Cnx": the TCP client connection, switched off, on the control's Ethernet network (found when it
        // opens), HTTP until the protocol is set; "TmpData" under it for the FTP transfers.
        TNod* cnx = ChildByName("Cnx");
        // Both children are looked up before they are made, so nodes that already exist are kept
        // with their settings instead of being doubled.
        if (cnx == nullptr) cnx = TNod::Create(TNodConnexionTCP::StaticClass(), "Cnx", *this);
        if (auto* connection = cnx != nullptr ? cnx->As<TNodConnexionTCP>() : nullptr) {
            connection->Setup(false, 3, "", "", "", kProtocolHTTP, kModeClient);
            (void)connection->SetBool(false);
        }
        if (cnx != nullptr && cnx->ChildByName("TmpData") == nullptr)
            (void)TNod::Create(TNodVarBLOB::StaticClass(), "TmpData", *cnx);
        return;
    }
    case TNodCommand::Start:
        ClearTransfer();
        m_prevLabel = GetPropText(kLibelle);
        if (TSynchroLink* link = Link()) link->SetEnabled(true);
        (void)SetBool(true);
        // 0 means no deadline: Tick polls nothing until the close of a link or a new Pooling value
        // arms one.
        m_pollDeadline = 0;
        (void)SetPropBool(kSendNOP, false);
        UpdateRunList();
        return;
    case TNodCommand::Tick:
        Tick();
        return;
    case TNodCommand::Stop:
        if (TSynchroLink* link = Link()) {
            // Closed while this master is still the owner, and released afterwards, so that later
            // events of the link no longer reach it. The flags below are cleared whatever the
            // close has done.
            link->Close(kNetAbort);
            link->SetOwner(nullptr);
        }
        m_busy = false;
        m_opening = false;
        m_exchangeOpen = false;
        return;
    case TNodCommand::Destroy:
        m_transfer = TTransfer {};
        m_runQueue.clear();
        // Walks a copy, so that unsubscribing cannot disturb the list under the loop.
        for (TNod* item : std::vector<TNod*>(Targets())) item->Unsubscribe(*this);
        m_underExchange.clear();
        return;
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

// Does three things in order: starts a poll that has come due, opens the connection for the next
// HTTP step, and watches whether a running transfer still grows.
void TNodSynchroMaster::Tick()
{
    if (!IsExchanging() && m_pollDeadline != 0 && !m_busy && NowS() >= m_pollDeadline) {
        // The deadline is armed again at once, so that a master whose items cannot run does not poll them on
        // every tick; the close of the run it starts arms it anew.
        ArmPollDeadline();
        // The items are collected before any of them is asked, so the walk does not depend on the
        // sibling chain while exchanges start. The first request that succeeds opens the link;
        // later items are answered with 3 and stay pending until the master is free.
        std::vector<TNodSynchro*> items;
        for (TNodSynchro* item = FirstItem(); item != nullptr; item = NextItem(item)) items.push_back(item);
        for (TNodSynchro* item : items)
            if (item->Parent() == this) (void)item->RequestFullRun();
    }
    // This carries an HTTP exchange from one step to the next, as every step has its own
    // connection. After a failed link m_retryAt holds it back; while a connection is busy or
    // opening, StartExchange returns without touching it.
    if (IsExchanging() && NowMs() >= m_retryAt) (void)StartExchange(nullptr);
    if (m_busy && m_transfer.data != nullptr) {
        const TSynchroLink* link = Link();
        // Counts the bytes already in the answer together with those the link reports as received,
        // so progress in either one moves the deadline on.
        const std::size_t size = m_transfer.data->Size() + (link != nullptr ? link->Received() : 0);
        if (size != m_lastSeenSize) {
            m_watchdogDue = NowMs() + kWatchdogMs;
            m_lastSeenSize = size;
        }
        m_stalled = NowMs() >= m_watchdogDue;
    }
}

// With Pooling at 60 and the clock at 1000 the deadline becomes 1060; with Pooling at 0 polling is
// off.
void TNodSynchroMaster::ArmPollDeadline()
{
    const std::int32_t pooling = GetPropLong(kPooling);
    m_pollDeadline = pooling != 0 ? NowS() + pooling : 0;
}

void TNodSynchroMaster::PropChanged(TNod& node)
{
    if (&node == this) {
        // Switching the master on by its own value starts whatever is ready. RunItem sets
        // m_switchingOn because it starts its own item right afterwards.
        if (GetBool() && !m_switchingOn) (void)StartExchange(nullptr);
        return;
    }
    if (node.Parent() != this) {
        TNodVarBoolean::PropChanged(node);
        return;
    }
    switch (node.ID()) {
    case kLibelle:
        if (!GetPropBool(kDirFromLib)) return;
        // A folder that cannot be renamed takes the label back to the old one. If that change
        // leads here again, RenameLocalFolder sees the label equal to m_prevLabel and returns true
        // at once.
        if (RenameLocalFolder())
            m_prevLabel = GetPropText(kLibelle);
        else
            (void)SetPropText(kLibelle, m_prevLabel);
        return;
    case kUser:
    case kPSW:
    case kAddIP:
    case kPort:
        // StartExchange reads the login, address and port anew, so closing the link is enough to
        // make the next connection use the new values.
        if (TSynchroLink* link = Link()) link->Close(0);
        return;
    case kPooling:
        UpdateRunList();
        ArmPollDeadline();
        return;
    case kSendNOP:
        if (GetPropBool(kSendNOP)) (void)StartExchange(nullptr);
        return;
    default:
        TNodVarBoolean::PropChanged(node);
        return;
    }
}

void TNodSynchroMaster::ChildRemoved(TNod& child)
{
    if (auto* item = child.As<TNodSynchro>()) ForgetItem(*item);
}

// Clears the raw pointers to an item that is going away; one left behind would dangle and be used
// at the next pick or close. A new member that points to an item must be cleared here too.
// m_underExchange is kept by NodNotify instead.
void TNodSynchroMaster::ForgetItem(TNodSynchro& item)
{
    std::erase(m_runQueue, &item);
    if (m_current == &item) m_current = nullptr;
    if (m_roundStart == &item) m_roundStart = nullptr;
    if (m_callbackItem == &item) m_callbackItem = nullptr;
}

void TNodSynchroMaster::NodNotify(TNod& node, TNodReason reason)
{
    auto* item = node.As<TNodSynchro>();
    if (item == nullptr) return;
    if (reason == TNodReason::Subscribed) {
        // Keeps an item from being listed twice when it is reported as subscribed more than once.
        if (std::ranges::find(m_underExchange, item) == m_underExchange.end()) m_underExchange.push_back(item);
    } else if (reason == TNodReason::Unsubscribed) {
        std::erase(m_underExchange, item);
    }
}

std::uint8_t TNodSynchroMaster::GetProtocol() const
{
    const TSynchroLink* link = Link();
    return link != nullptr ? link->Protocol() : 0;
}

void TNodSynchroMaster::SetProtocol(std::uint8_t protocol)
{
    if (TSynchroLink* link = Link()) link->SetProtocol(protocol);
    UpdateRunList();
}

// Not a pure query: in a running master it also turns the tick on, since the tick opens the
// connection for the next step. It speaks of HTTP steps only; an FTP session shows in m_busy and
// m_exchangeOpen.
bool TNodSynchroMaster::IsExchanging()
{
    const bool exchanging = m_httpStep != THttpStep::Idle;
    if (exchanging && State() == TNodState::Running) TickEnable(true);
    return exchanging;
}

void TNodSynchroMaster::UpdateRunList()
{
    if (State() != TNodState::Running && State() != TNodState::Starting) return;
    // A busy master stays on it too: its receive watchdog runs on the tick.
    TickEnable(GetPropLong(kPooling) != 0 || IsExchanging() || m_busy);
}

// Renames the last folder of DstPath from the old label to the new one. For "C:\data\Old\" the
// fields are "C:", "data", "Old" and an empty one, so the new path is "C:\data\" + "New\". True
// also means that there was nothing to rename.
bool TNodSynchroMaster::RenameLocalFolder()
{
    const std::string label = GetPropText(kLibelle);
    if (AsciiSameText(label, m_prevLabel)) return true;
    const std::string oldPath = GetPropText(kDstPath);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = oldPath.find('\\', start);
        fields.push_back(oldPath.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::size_t n = fields.size();
    // The folder is the last field but one only if the path ends with a backslash. A path whose
    // folder is not named after the old label is left alone, and the new label stands.
    if (n < 2 || fields[n - 2] != m_prevLabel) return true;
    std::string newPath;
    for (std::size_t i = 0; i + 2 < n; ++i) newPath += fields[i] + "\\";
    newPath += label + "\\";
    (void)SetPropText(kDstPath, newPath);
    // With no move function set this counts as a failed move, so the path is put back and the
    // caller restores the label.
    const bool moved = m_folderMove && m_folderMove(oldPath, newPath);
    // A folder that did not move keeps its name: the items' local paths must keep naming it.
    if (!moved) (void)SetPropText(kDstPath, oldPath);
    return moved;
}

TNodSynchro* TNodSynchroMaster::FirstItem() const
{
    TNod* first = FirstChildOfClass(TNodSynchro::StaticClass());
    return first != nullptr ? static_cast<TNodSynchro*>(first) : nullptr;
}

// A null item gives null, which ends the loops that walk the items.
TNodSynchro* TNodSynchroMaster::NextItem(TNodSynchro* item) const
{
    TNod* next = item != nullptr ? item->NextSiblingOfClass(TNodSynchro::StaticClass()) : nullptr;
    return next != nullptr ? static_cast<TNodSynchro*>(next) : nullptr;
}

// Looks from the given item itself to the end of the list and does not wrap round. IsReady may
// request a pending run on the way.
TNodSynchro* TNodSynchroMaster::ReadyFrom(TNodSynchro* item)
{
    for (; item != nullptr; item = NextItem(item))
        if (item->GetBool() && item->IsReady()) return item;
    return nullptr;
}

TNodSynchro* TNodSynchroMaster::FirstReadyItem() { return ReadyFrom(FirstItem()); }

// Takes the direct neighbour, or the first item after the last one, if it is ready; otherwise
// searches from the front. With A, B, C and B not ready, the search after A can return A again
// before it reaches C.
TNodSynchro* TNodSynchroMaster::NextToRun(TNodSynchro* item)
{
    TNodSynchro* next = item != nullptr ? NextItem(item) : nullptr;
    if (next == nullptr) next = FirstItem();
    if (next != nullptr && next->GetBool() && next->IsReady()) return next;
    return FirstReadyItem();
}

// Chooses an item and opens the link for it. Answers 0 when the link is opening, 1 when there is
// nothing to run or the link failed, and 3 when the request was queued or a start is already under
// way.
std::uint8_t TNodSynchroMaster::StartExchange(TNodSynchro* item)
{
    // Queued before the busy test, so that a request made during an exchange is not lost.
    if (item != nullptr && std::ranges::find(m_runQueue, item) == m_runQueue.end()) m_runQueue.push_back(item);
    // An item's readiness may ask for a run itself: inside a start that only queues. A connection being opened
    // is left to open: starting again would close it and open it anew on every tick until it connects.
    if (m_busy || m_starting || m_opening) return 3;
    m_starting = true;
    // Clears m_starting on each of the returns below; a flag left set would turn every later start
    // into a mere queueing.
    struct TEnd {
        bool& flag;
        ~TEnd() { flag = false; }
    } end { m_starting };

    m_lastFailed = false;
    // The current item goes on while it is ready. After it come the queued items, with those not
    // ready dropped on the way. Other items are searched only if the caller named none, so a named
    // item that is not ready is not replaced by another.
    if (m_current == nullptr || !m_current->IsReady()) {
        m_current = nullptr;
        while (!m_runQueue.empty()) {
            TNodSynchro* queued = m_runQueue.front();
            if (queued->IsReady()) {
                // The chosen item stays at the front of the queue and drops out at a later pick
                // that finds it not ready.
                m_current = queued;
                break;
            }
            m_runQueue.erase(m_runQueue.begin());
        }
        if (m_current == nullptr) {
            m_runQueue.clear();
            if (item == nullptr) {
                m_current = FirstReadyItem();
                if (m_current != nullptr) m_runQueue.push_back(m_current);
            }
        }
    }
    // A NOP goes out only when no item can run: a ready item takes the connection and withdraws
    // the request. A start that this change of the property may trigger is stopped by m_starting.
    if (GetPropBool(kSendNOP)) (void)SetPropBool(kSendNOP, m_current == nullptr);
    if (m_current == nullptr && !GetPropBool(kSendNOP)) return 1;

    TSynchroLink* link = Link();
    if (link == nullptr) {
        m_lastFailed = true;
        return 1;
    }
    // LinkClosed counts the closes since this start and compares the count with kCloseLimit.
    m_closeCount = 0;
    m_lastFtpStep = 0;
    const std::uint8_t protocol = link->Protocol();
    std::uint16_t port = 0;
    if (protocol == kProtocolFTP) {
        m_callback = TCallback::Ftp;
        m_callbackItem = nullptr;
        port = 21;
    } else {
        // The item is remembered apart from m_current, which may move on to another item before
        // the link closes.
        m_callback = m_current != nullptr ? TCallback::HttpItem : TCallback::Http;
        m_callbackItem = m_current;
        port = 80;
    }
    link->SetOwner(this);
    link->SetCredentials(GetPropText(kUser), GetPropText(kPSW));
    const std::int32_t ownPort = GetPropLong(kPort);
    // A port from 1 to 65535 replaces the protocol's default; any other value, such as 0, leaves
    // 21 or 80 in force.
    if (ownPort > 0 && ownPort <= 0xFFFF) port = static_cast<std::uint16_t>(ownPort);
    link->SetPort(port);
    link->SetTarget(AddrToText(HostResolve(GetPropText(kAddIP))));
    link->SetEnabled(true);
    link->Close(0);
    // Set after Close, since a close event clears the flag, and before Open, since its events may
    // arrive before it returns.
    m_opening = true;
    link->Open();
    if (link->Status() == 2) return 0; // the opened event or the close clears m_opening (maybe already)
    m_opening = false;
    m_lastFailed = true;
    return 1;
}

// Without a folder above, or with a session that is not positive, the answer is 0.
std::uint64_t TNodSynchroMaster::LinkSession() const
{
    const auto* folder = Parent() != nullptr ? Parent()->As<TNodFolderSynchro>() : nullptr;
    return folder != nullptr && folder->Session() > 0 ? static_cast<std::uint64_t>(folder->Session()) : 0;
}

std::string TNodSynchroMaster::LinkHostName() const
{
    const auto* folder = Parent() != nullptr ? Parent()->As<TNodFolderSynchro>() : nullptr;
    return folder != nullptr ? folder->HostName() : std::string();
}

std::uint8_t TNodSynchroMaster::RunItem(TNodSynchro* item)
{
    // Switched on for the item: the start the switch itself would make (for no item) would open the
    // connection once more right before the item's own start.
    m_switchingOn = true;
    (void)SetBool(true);
    m_switchingOn = false;
    return StartExchange(item);
}

// For a trace item with the remote path "logs/a.txt" the prefix ends in "?TRACE=logs/a.txt&", and
// the caller adds its word, for instance "LIST". Without a current item it ends at the question
// mark.
std::string TNodSynchroMaster::QueryPrefix()
{
    const auto* folder = Parent() != nullptr ? Parent()->As<TNodFolderSynchro>() : nullptr;
    std::string prefix = WebServicePath(folder != nullptr ? folder->Session() : 0) + "?";
    if (m_current != nullptr) prefix += SynchroObjectWord(m_current) + "=" + m_current->RemotePath(m_paramText) + "&";
    return prefix;
}

void TNodSynchroMaster::NewDataBuffer()
{
    m_transfer.ownData = std::make_unique<TBuffer>(1024, 1024);
    // data is the pointer the steps work with. It points at ownData for HTTP and at the buffer of
    // the "TmpData" node for FTP, which this class does not own.
    m_transfer.data = m_transfer.ownData.get();
}

// Both are reset together, because data would otherwise point at a freed buffer.
void TNodSynchroMaster::FreeDataBuffer()
{
    m_transfer.ownData.reset();
    m_transfer.data = nullptr;
}

// Writes the request for the current step into m_transfer and may move the step itself: to Upload
// or List at the start of an item, past steps that have no query, or to Idle when nothing is left
// to ask.
void TNodSynchroMaster::HttpStepBuild()
{
    if (GetPropBool(kSendNOP)) {
        ClearTransfer();
        const auto* folder = Parent() != nullptr ? Parent()->As<TNodFolderSynchro>() : nullptr;
        m_transfer.path = WebServicePath(folder != nullptr ? folder->Session() : 0) + "?NOP";
        // The step is borrowed to mark the exchange as running; HttpStepAbsorb tests SendNOP
        // first, so this answer is not taken for a list.
        m_httpStep = THttpStep::NopOrRelist;
        return;
    }
    // At most three rounds: a missing header query goes to the first data, a missing first-data query to the
    // data.
    for (int round = 0; round < 3; ++round) {
        switch (m_httpStep) {
        case THttpStep::Idle:
        case THttpStep::List:
        case THttpStep::Upload:
        case THttpStep::NopOrRelist: {
            ClearTransfer();
            NewDataBuffer();
            // After an upload the same item is listed again to learn the size the server now
            // holds. It is therefore not chosen anew, and its SendToServer flag, still set, must
            // not start a second upload.
            const bool relist = m_httpStep == THttpStep::NopOrRelist;
            if (m_current != nullptr && !relist) m_current = ReadyFrom(m_current);
            if (m_current == nullptr) {
                m_httpStep = THttpStep::Idle;
                break;
            }
            if (m_current->SendToServer() && !relist) {
                m_httpStep = THttpStep::Upload;
                m_transfer.body = std::make_unique<TBuffer>(1024, 1024);
                (void)m_current->ReadLocalFile(*m_transfer.body);
                const std::string query = m_current->UploadQuery(*m_transfer.body);
                m_transfer.path = QueryPrefix() + query;
            } else {
                // On a relist the step keeps its name, so that HttpStepAbsorb knows to take back
                // SendToServer.
                if (!relist) m_httpStep = THttpStep::List;
                m_transfer.path = QueryPrefix() + "LIST";
            }
            break;
        }
        case THttpStep::Header: {
            if (m_current == nullptr) {
                m_httpStep = THttpStep::Idle;
                break;
            }
            const std::string query = m_current->HeaderQuery();
            if (query.empty()) {
                m_httpStep = THttpStep::FirstData;
                continue;
            }
            m_transfer.path = QueryPrefix() + query;
            break;
        }
        case THttpStep::FirstData: {
            if (m_current == nullptr) {
                m_httpStep = THttpStep::Idle;
                break;
            }
            const std::string query = m_current->FirstQuery();
            if (query.empty()) {
                m_httpStep = THttpStep::Data;
                continue;
            }
            m_transfer.path = QueryPrefix() + query;
            break;
        }
        case THttpStep::Data:
            if (m_current == nullptr) {
                m_httpStep = THttpStep::Idle;
                break;
            }
            m_transfer.path = QueryPrefix() + m_current->DataQuery();
            m_current->SetSendToServer(false);
            break;
        }
        // The breaks above leave only the switch; this one ends the rounds. Another round comes
        // only from the continue after an empty query.
        break;
    }
    if (m_transfer.path.size() > kRequestMax) m_transfer.path.resize(kRequestMax);
    if (m_httpStep == THttpStep::Idle) {
        // With nothing to ask, LinkOpened hands over no answer buffer, and LinkClosed takes that
        // as a connection that carried no request.
        m_exchangeOpen = false;
        m_transfer.path.clear();
        FreeDataBuffer();
    } else if (m_transfer.data == nullptr) {
        // Header and data steps use the buffer of the step before; this makes one if none is
        // there.
        NewDataBuffer();
    }
}

// Takes the answer of the step just done, passes its content to the item and sets the step for the
// next connection. Idle ends the exchange and frees the buffer.
void TNodSynchroMaster::HttpStepAbsorb()
{
    if (GetPropBool(kSendNOP)) {
        m_httpStep = THttpStep::Idle;
        (void)SetPropBool(kSendNOP, false);
    } else if (m_current == nullptr || m_transfer.data == nullptr) {
        m_httpStep = THttpStep::Idle;
    } else {
        // The blocks are nested and unpacked in place: first QOR_ASCII, then for a list the LIST
        // block, then the block named by the item's object word.
        TBuffer& data = *m_transfer.data;
        (void)WsExtract(&data, "QOR_ASCII", TWsPart::Block, TWsTake::Move, data);
        TNodSynchro& item = *m_current;
        switch (m_httpStep) {
        case THttpStep::List:
        case THttpStep::NopOrRelist: {
            (void)WsExtract(&data, "LIST", TWsPart::Block, TWsTake::Move, data);
            const bool found = WsExtract(&data, SynchroObjectWord(&item), TWsPart::Block, TWsTake::Move, data);
            // The size is the second tab-separated field: from "x", tab, "2048" the item gets
            // 2048. An item missing from the list keeps its old size but fails below.
            if (found) item.remoteSize = DecimalPrefix(Field(data.View(), '\t', 2));
            // Comes before failed is set, because a change of this property makes the item's
            // PropChanged clear failed.
            if (m_httpStep == THttpStep::NopOrRelist) item.SetSendToServer(false);
            if (found && item.remoteSize != 0) {
                m_httpStep = THttpStep::Header;
            } else {
                m_httpStep = THttpStep::Idle;
                // A missing or empty remote file fails the item, so that it is not chosen again
                // and again.
                item.failed = true;
            }
            break;
        }
        case THttpStep::Header:
            (void)item.ReadHeader(data);
            m_httpStep = THttpStep::FirstData;
            break;
        case THttpStep::FirstData:
            // Set before ReadData, to 0 here and to 1 in the Data step, so the item can see which
            // of the two answers it is given.
            item.position = 0;
            (void)item.ReadData(data);
            m_httpStep = THttpStep::Data;
            break;
        case THttpStep::Data: {
            item.position = 1;
            (void)item.ReadData(data);
            // The run is complete. Cleared before NextToRun, whose IsReady would otherwise count
            // this item as ready and ask for the run again.
            item.runPending = false;
            m_current = m_current != nullptr ? NextToRun(m_current) : nullptr; // ReadData may free nothing
            if (m_current == nullptr)
                m_httpStep = THttpStep::Idle;
            else
                m_httpStep = m_current->remoteSize != 0 ? THttpStep::Data : THttpStep::List;
            break;
        }
        case THttpStep::Upload:
            if (m_transfer.body) m_transfer.body->Clear();
            // The upload's own answer is not examined; the list that follows shows whether the
            // server has the file.
            m_httpStep = THttpStep::NopOrRelist;
            break;
        case THttpStep::Idle:
            break;
        }
    }
    // The next step's answer must not be appended to this one.
    if (m_transfer.data != nullptr) m_transfer.data->Clear();
    if (m_httpStep == THttpStep::Idle) {
        m_exchangeOpen = false;
        FreeDataBuffer();
    }
}

void TNodSynchroMaster::LinkOpened(TSynchroHttpExchange& exchange)
{
    m_opening = false;
    if (m_callback == TCallback::Ftp) {
        // An FTP session only becomes busy here. m_exchangeOpen stays false until step 0 runs,
        // which lets LinkClosed tell a session that never began.
        m_busy = true;
        m_roundStart = nullptr;
        m_exchangeOpen = false;
        ClearTransfer();
        return;
    }
    // Subscribed before the build, which may change m_current; LinkClosed unsubscribes the same
    // m_callbackItem.
    if (m_callback == TCallback::HttpItem && m_callbackItem != nullptr) (void)m_callbackItem->Subscribe(*this);
    HttpStepBuild();
    m_busy = true;
    m_roundStart = nullptr;
    m_exchangeOpen = m_httpStep != THttpStep::Idle;
    // The link borrows these buffers while m_transfer owns them, so they must live until
    // LinkClosed sets the pointers to null.
    exchange.path = m_transfer.path;
    exchange.answer = m_transfer.data;
    exchange.body = m_transfer.body.get();
    // The watchdog starts with the request, so a server that sends nothing at all also counts as
    // stalled after kWatchdogMs.
    m_watchdogDue = NowMs() + kWatchdogMs;
    m_lastSeenSize = 0;
    m_stalled = false;
    UpdateRunList();
}

// Setting the value to off starts nothing, because PropChanged acts only when the master is on.
void TNodSynchroMaster::SwitchOff()
{
    if (TSynchroLink* link = Link()) link->SetEnabled(false);
    (void)SetBool(false);
}

// Ends one connection: notes success or failure, lets HttpStepAbsorb take the answer, and decides
// whether the link is switched off. An HTTP step other than Idle keeps the exchange alive for the
// tick.
void TNodSynchroMaster::LinkClosed(int reason, TSynchroHttpExchange& exchange)
{
    m_opening = false;
    if (m_callback == TCallback::Ftp) {
        m_lastFailed = !m_exchangeOpen;
        m_busy = false;
        m_exchangeOpen = false;
        ++m_closeCount;
        // The session's close arms the polling deadline again, as an HTTP close does: without it an FTP master
        // whose deadline passed would give its items a full run on every idle tick.
        ArmPollDeadline();
        // A session that got past step 1, or too many closes since the start, ends the run. In
        // other cases the link stays enabled with this master as its owner.
        if (m_lastFtpStep > 1 || m_closeCount > kCloseLimit) {
            if (TSynchroLink* link = Link()) link->SetOwner(nullptr);
            SwitchOff();
        }
        return;
    }
    // Success needs the QOR_ASCII mark in the answer. It is looked for before m_exchangeOpen is
    // cleared and before HttpStepAbsorb unpacks the answer and the mark is gone.
    m_lastFailed = !(m_exchangeOpen && exchange.answer != nullptr
        && exchange.answer->View().find("QOR_ASCII") != std::string_view::npos);
    m_busy = false;
    m_exchangeOpen = false;
    ++m_closeCount;
    // Tells whether a buffer was handed over, not whether bytes came. Noted now, as the pointer is
    // set to null further down.
    const bool hadAnswer = exchange.answer != nullptr;
    if (m_httpStep != THttpStep::Idle) ArmPollDeadline();
    // A link that failed before anything came (refused, unreachable, aborted) brought no answer: the step is
    // kept and asked again after the reconnect delay, and after the fourth such close in a row the exchange
    // ends without blaming the item (a server that is down does not fail the files it holds).
    const bool nothingCame = reason != 3 && reason != 13 && (!hadAnswer || exchange.answer->Size() == 0);
    if (nothingCame && m_httpStep != THttpStep::Idle && !GetPropBool(kSendNOP)) {
        if (++m_failedLinks > kCloseLimit) {
            m_failedLinks = 0;
            m_httpStep = THttpStep::Idle;
            FreeDataBuffer();
        } else {
            m_retryAt = NowMs() + kRetryDelayMs;
        }
        // The link is switched off for a retry too; StartExchange enables it again once Tick finds
        // m_retryAt passed.
        SwitchOff();
        exchange.answer = nullptr;
        exchange.body = nullptr;
        if (m_callback == TCallback::HttpItem && m_callbackItem != nullptr) m_callbackItem->Unsubscribe(*this);
        UpdateRunList();
        return;
    }
    if (!nothingCame) m_failedLinks = 0;
    // After reason 13 the step and the current item stay as they are, so the next connection asks
    // for the same thing again.
    if (reason != 13) HttpStepAbsorb();
    // A connection that carried a request, or failed too often, is switched off with its master; one that
    // carried nothing opens again after its reconnect delay, unless nothing is left to ask.
    if (hadAnswer || m_closeCount > kCloseLimit || (m_httpStep == THttpStep::Idle && !GetPropBool(kSendNOP)))
        SwitchOff();
    // HttpStepAbsorb may have freed the buffer, so the link must not keep the pointers.
    exchange.answer = nullptr;
    exchange.body = nullptr;
    if (m_callback == TCallback::HttpItem && m_callbackItem != nullptr) m_callbackItem->Unsubscribe(*this);
    UpdateRunList();
}

// The step number is left as it is; just the command and its arguments are replaced.
void TNodSynchroMaster::EndFtpSession(TFtpStep& step)
{
    step.command = TFtpCommand::QUIT;
    step.argument.clear();
    step.sizeArgument.clear();
}

void TNodSynchroMaster::LinkFtpStep(TFtpStep& step)
{
    // Kept for LinkClosed, which judges by it how far the session got.
    m_lastFtpStep = step.step;
    // The size a SIZE reply gave comes in the size argument of the step that follows the SIZE.
    const std::int64_t replySize = step.step == 101 ? DecimalPrefix(step.sizeArgument) : 0;
    step.command = TFtpCommand::Nothing;
    step.argument.clear();
    step.sizeArgument.clear();
    // Result 1 ends the session whatever the step. Other results that are not 0 go on to FtpStep,
    // which treats them as a failure of the last command.
    if (step.result == 1 || m_current == nullptr) {
        EndFtpSession(step);
        return;
    }
    FtpStep(step, replySize);
}

// A state machine whose state is step.step, one state per call. Low numbers mostly send a command,
// and the number 100 higher handles its reply. A download runs through 0 (CWD), 1 (SIZE), 2
// (PORT), 3 (REST), 4 (RETR) and then 50, which picks the next item. States that only set a new
// number send nothing.
void TNodSynchroMaster::FtpStep(TFtpStep& step, std::int64_t replySize)
{
    TNodSynchro& item = *m_current;
    const bool lastFailed = step.result != 0;
    TNod* tmpData = TmpData();
    auto* tmpBlob = tmpData != nullptr ? tmpData->As<TNodVarBLOB>() : nullptr;
    TBuffer* tmpBuffer = tmpBlob != nullptr ? tmpBlob->Buffer() : nullptr;
    // Sends a command and names the state that will see its result.
    auto command = [&](TFtpCommand what, std::string argument, std::uint16_t next) {
        step.command = what;
        step.argument = std::move(argument);
        step.step = next;
    };
    switch (step.step) {
    case 0:
        m_exchangeOpen = true;
        command(TFtpCommand::CWD, GetPropText(kSrcPath) + ExpandTemplate(item.SrcPath(), m_paramText), 100);
        return;
    case 100:
        step.step = 5;
        return;
    case 5:
        step.step = 105;
        return;
    case 105:
        step.step = 6;
        return;
    case 6:
        step.step = 106;
        return;
    case 106:
        step.step = lastFailed ? 50 : 1; // a folder that cannot be entered skips the item
        return;
    case 1:
        command(TFtpCommand::SIZE, item.File(), 101);
        return;
    case 101:
        // An upload goes on without a SIZE reply, since the server need not have the file yet. A
        // download with no size or an empty file fails the item and moves on.
        if (item.SendToServer() || (!lastFailed && replySize > 0)) {
            item.remoteSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(replySize, 0, INT32_MAX));
            step.step = 2;
        } else {
            item.failed = true;
            step.step = 50;
        }
        return;
    case 2:
        command(TFtpCommand::PORT, {}, 102);
        return;
    case 102:
        if (lastFailed) {
            step.step = 2;
            return;
        }
        m_transfer.data = tmpBuffer;
        // Called before REST, since the restart offset goes out in step 3 and the size in step 4.
        item.PrepareTransfer(m_transfer.size, m_transfer.restart);
        step.step = 3;
        return;
    case 3:
        command(TFtpCommand::REST, std::to_string(m_transfer.restart), 103);
        return;
    case 103:
        step.step = 4;
        return;
    case 4:
        command(item.SendToServer() ? TFtpCommand::STOR : TFtpCommand::RETR, item.File(), 104);
        // Added after the command is set, because the lambda fills only the command, its argument
        // and the next state.
        step.sizeArgument = std::to_string(m_transfer.size);
        step.dataNode = "TmpData";
        return;
    case 104:
        if (item.SendToServer()) {
            item.SetSendToServer(false);
            // Read before the buffer is cleared: the size just sent is now the size on the server.
            // An upload ends the session, so further items wait for another start.
            item.remoteSize = tmpBuffer != nullptr ? static_cast<std::int32_t>(tmpBuffer->Size()) : 0;
            if (tmpBuffer != nullptr) tmpBuffer->Clear();
            m_transfer.data = nullptr;
            EndFtpSession(step);
            return;
        }
        m_transfer.data = tmpBuffer;
        if (tmpBuffer != nullptr) item.TransferDone(*tmpBuffer);
        // The buffer belongs to the "TmpData" node, so the pointer is dropped and nothing is
        // freed.
        m_transfer.data = nullptr;
        step.step = 50;
        return;
    case 50:
        // Remembered so that step 151 can tell whether the item has changed.
        m_roundStart = m_current;
        m_current = NextToRun(m_current);
        if (m_current == nullptr) {
            EndFtpSession(step);
            return;
        }
        // The same item again needs no change of folder. For another one the session returns to
        // "/" first, as the next CWD starts from there.
        if (m_current == m_roundStart)
            step.step = 150;
        else
            command(TFtpCommand::CWD, "/", 150);
        return;
    case 150:
        if (lastFailed) {
            EndFtpSession(step);
            return;
        }
        step.step = 51;
        return;
    case 51:
        command(TFtpCommand::PORT, {}, 151);
        return;
    case 151:
        // A new item enters its folder from step 0; the same item goes on at 100, behind the CWD.
        step.step = m_roundStart != nullptr && m_roundStart != m_current ? 0 : 100;
        return;
    default:
        EndFtpSession(step); // a step this table does not know ends the session
        return;
    }
}

// ---- lookups -------------------------------------------------------------------------------------

TSynchroKind SynchroItemKind(const TNod* item)
{
    const auto* synchro = item != nullptr ? const_cast<TNod*>(item)->As<TNodSynchro>() : nullptr;
    return synchro != nullptr ? synchro->Kind() : TSynchroKind::Other;
}

// Falls back to the plain item class when the kind has no code here, when the code is not
// registered, or when the registered class is no item class. Callers can therefore treat the
// result as an item class.
const TNodClass& SynchroItemClass(const TNodClassRegistry* registry, TSynchroKind kind)
{
    const std::int32_t code = kind == TSynchroKind::Trace ? kClassSynchroTrace
        : kind == TSynchroKind::Journal                   ? kClassSynchroQDF
                                                          : 0;
    if (registry == nullptr || code == 0 || !registry->IsRegistered(code)) return TNodSynchro::StaticClass();
    const TNodClass& cls = registry->NodClassFromCode(code);
    return cls.InheritsFrom(TNodSynchro::StaticClass()) ? cls : TNodSynchro::StaticClass();
}

// The word names the item in a query and also its block in the LIST answer, so both sides of the
// exchange depend on it. Other has no word and gives an empty string.
std::string SynchroObjectWord(TNodSynchro* item)
{
    constexpr std::string_view kWords = "SYSTEM|TRACE|JRNL|BIN|QOD";
    switch (SynchroItemKind(item)) {
    case TSynchroKind::Trace:
        return Field(kWords, '|', 2);
    case TSynchroKind::Journal:
        return Field(kWords, '|', 3);
    case TSynchroKind::FullFile: {
        const std::string file = item->File();
        const std::size_t dot = file.rfind('.');
        // "a.QOD" gives "QOD" and "a.txt" gives "BIN". Without a dot the whole name is compared,
        // so a file named just "QOD" also counts as one.
        const std::string_view last
            = dot == std::string::npos ? std::string_view(file) : std::string_view(file).substr(dot + 1);
        return AsciiSameText(last, "QOD") ? Field(kWords, '|', 5) : Field(kWords, '|', 4);
    }
    case TSynchroKind::Other:
        return {};
    }
    return {};
}

// Returns the item for a remote path and makes one if there is none. Null means that the kind
// cannot be made here or that its class is not registered or is no item class.
TNodSynchro* SynchroFindOrCreateItem(
    TNodSynchroMaster& master, std::string_view remotePath, std::string_view localPath, TSynchroKind kind)
{
    TNod* cursor = nullptr;
    while (master.NextChildOfClass(cursor, TNodSynchro::StaticClass())) {
        auto* item = static_cast<TNodSynchro*>(cursor);
        // Compares the path as written in the item, without the master's prefix and without
        // expanding templates.
        if (AsciiSameText(item->SrcPath() + item->File(), remotePath)) return item;
    }
    if (kind != TSynchroKind::FullFile && kind != TSynchroKind::Trace) return nullptr;
    const TNodClassRegistry* registry = master.Root() != nullptr ? master.Root()->Registry() : nullptr;
    const std::int32_t code = kind == TSynchroKind::FullFile ? kClassSynchroFullFile : kClassSynchroTrace;
    if (registry == nullptr || !registry->IsRegistered(code)) return nullptr;
    const TNodClass& cls = registry->NodClassFromCode(code);
    if (!cls.InheritsFrom(TNodSynchro::StaticClass())) return nullptr;
    const std::string name = master.UniqueChildName(kind == TSynchroKind::FullFile ? "SyncF" : "SyncT");
    // The new child is started at once only if the master itself is starting or running.
    const bool start = master.State() == TNodState::Starting || master.State() == TNodState::Running;
    TNod* made = master.CreateChild(cls, name, start);
    auto* item = made != nullptr ? made->As<TNodSynchro>() : nullptr;
    if (item == nullptr) return nullptr;
    const std::size_t slash = remotePath.rfind('/');
    // "logs/day/a.txt" is split into "a.txt" and "logs/day/". The local folder is the local path
    // less as many characters as the remote file name has, so both names are expected to be
    // equally long; a shorter local path leaves an empty folder.
    const std::string_view file = slash == std::string_view::npos ? remotePath : remotePath.substr(slash + 1);
    (void)item->SetPropText(TNodSynchro::kFile, file);
    (void)item->SetPropText(TNodSynchro::kSrcPath, remotePath.substr(0, remotePath.size() - file.size()));
    (void)item->SetPropText(
        TNodSynchro::kDstPath, localPath.substr(0, localPath.size() - std::min(localPath.size(), file.size())));
    return item;
}

// Compares complete local paths with the templates filled in, so the result depends on the
// master's parameter text at that moment.
TNodSynchro* SynchroFindItemByLocalPath(TNodSynchroMaster& master, std::string_view path)
{
    TNod* cursor = nullptr;
    while (master.NextChildOfClass(cursor, TNodSynchro::StaticClass())) {
        auto* item = static_cast<TNodSynchro*>(cursor);
        if (AsciiSameText(item->LocalPath(master.ParamText()), path)) return item;
    }
    return nullptr;
}

// A leading colon marks a text that names an item by its node path instead of giving a file path.
bool SynchroIsReference(std::string_view text) { return !text.empty() && text.front() == ':'; }

// The path ends at the first blank or control character: ":A rest" gives ":A", with the colon
// kept. The cast to unsigned keeps bytes above 127 in the path; as negative values they would end
// it.
std::string SynchroReferenceNodePath(std::string_view text)
{
    std::size_t end = 0;
    while (end < text.size() && static_cast<std::uint8_t>(text[end]) > 32) ++end;
    return std::string(text.substr(0, end));
}

namespace {

// Null when the tree has no root, when the path finds nothing, or when the node found is not an
// item.
TNodSynchro* ReferencedItem(TNod& anyNode, std::string_view text)
{
    TNod* root = anyNode.Root();
    if (root == nullptr) return nullptr;
    TNod* found = root->FindPath(SynchroReferenceNodePath(text));
    return found != nullptr ? found->As<TNodSynchro>() : nullptr;
}

} // namespace

// Plain text comes back unchanged, while a reference that leads nowhere gives an empty string. An
// item without a master is expanded with an empty parameter text.
std::string SynchroResolveLocalPath(TNod& anyNode, std::string_view text)
{
    if (!SynchroIsReference(text)) return std::string(text);
    TNodSynchro* item = ReferencedItem(anyNode, text);
    if (item == nullptr) return {};
    TNodSynchroMaster* master = item->Master();
    return item->LocalPath(master != nullptr ? master->ParamText() : std::string());
}

// Gives the remote path behind a colon, with the item's folder as written and not expanded, unlike
// RemotePath.
std::string SynchroReferenceText(TNod& anyNode, std::string_view text)
{
    if (!SynchroIsReference(text)) return std::string(text);
    TNodSynchro* item = ReferencedItem(anyNode, text);
    if (item == nullptr) return {};
    TNodSynchroMaster* master = item->Master();
    return ":" + (master != nullptr ? master->GetPropText(TNodSynchroMaster::kSrcPath) : std::string())
        + item->SrcPath() + item->File();
}

// The item classes are not registered here; SynchroFindOrCreateItem looks for theirs in the
// registry and makes nothing without them.
void RegisterSynchroClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFolderSynchro::StaticClass());
    registry.Register(TNodSynchroMaster::StaticClass());
}

TNodSynchroMaster::TFolderMove MapperFolderMove(TPathMapper mapper)
{
    // The mapper is moved into the function, which therefore does not depend on the caller's
    // object.
    return [mapper = std::move(mapper)](const std::string& from, const std::string& to) {
        const auto fromPath = mapper.Map(from);
        auto toPath = mapper.Map(to);
        // A path that cannot be mapped counts as a failed move, and RenameLocalFolder then
        // restores the old path.
        if (!fromPath || !toPath) return false;
        while (toPath->size() > 1 && toPath->back() == '/') toPath->pop_back();
        // RenameLocalFolder passes folders with a trailing separator, so both names lose it before
        // the rename; the length test keeps a lone "/" whole.
        std::string source = *fromPath;
        while (source.size() > 1 && source.back() == '/') source.pop_back();
        return OsRenameFile(source, *toPath);
    };
}

} // namespace corvane
