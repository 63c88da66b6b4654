/*
 * Builds the control's settings tree, with its network and process branches, and edits the
 * journal's packed column list. BuildTree makes the root's children, and Create commands fill in
 * the LAN connections, the synchro master and the journal defaults. Nodes are looked up by name
 * before being made, so running a step on an existing tree reuses them. At Start the synchro
 * folder's settings are copied into its master and the LAN node is cached until Stop. The column
 * functions at the end work on plain text, with thin versions that read and write a journal node's
 * property.
 */
#include "opcontrol/ActiveXConfig.h"

#include "opcontrol/CNSynchro.h"
#include "opcontrol/NetTCPNodes.h"
#include "opcontrol/SyncFullFile.h"
#include "opcontrol/SyncSplit.h"
#include "opcontrol/SyncTrace.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

constexpr std::int32_t kSystemId = 1;
constexpr std::int32_t kNetId = 2;
constexpr std::int32_t kProcessId = 4;
// These two number children of the Net node, so they may repeat the values used above for children
// of the root.
constexpr std::int32_t kTcpIpId = 1;
constexpr std::int32_t kLanId = 2;
// Three of these numbers also serve as bit positions in the mask given to
// NetTCPCreateDefaultConnexions, so they must stay below 32.
constexpr std::uint8_t kProtocolTelnet = 1;
constexpr std::uint8_t kProtocolQop = 3;
constexpr std::uint8_t kProtocolQopExplorer = 4;
constexpr std::uint8_t kProtocolFtpId = 10;
constexpr std::uint8_t kProtocolDns = 12;
constexpr std::int32_t kRetryDelay = 4;
constexpr std::size_t kColumnMax = 255;

// The "|"-separated fields of a text: the number of "|" plus one.
std::vector<std::string_view> Fields(std::string_view text)
{
    // The views point into the given text, which must outlive them and stay unchanged. An empty
    // text gives one empty field, and "5|7|" gives three, the last one empty.
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t bar = text.find('|');
        fields.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos) return fields;
        text.remove_prefix(bar + 1);
    }
}

// A field read as an integer: an optional sign and digits after blanks; anything else reads 0. Kept within
// 32 bits.
std::int64_t IntegerOf(std::string_view field)
{
    std::size_t at = 0;
    while (at < field.size() && field[at] == ' ') ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '-' || field[at] == '+')) negative = field[at++] == '-';
    std::int64_t value = 0;
    // Digits are taken up to the first other character, so "12x" reads 12. Holding the sum at 2^32
    // in each turn rules out overflow on long input while staying beyond the 32-bit range, so the
    // clamp below still gives the limit: "99999999999" reads 2147483647.
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at)
        value = std::min<std::int64_t>(value * 10 + (field[at] - '0'), std::int64_t { 1 } << 32);
    value = negative ? -value : value;
    return std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX);
}

template <class T> T* ChildAs(const TNod& parent, std::int32_t id)
{
    // ChildById is called on a non-const node, hence the cast. The result is null both when the
    // child is absent and when it has another class.
    TNod* child = const_cast<TNod&>(parent).ChildById(id);
    return child != nullptr ? child->As<T>() : nullptr;
}

// A child found by name (of the class) or made, with its ID and attribute byte.
TNod* FoundOrMade(TNod& parent, const TNodClass& cls, std::string_view name, std::int32_t id, std::uint8_t flags)
{
    // The search covers name and class together. ID and attributes are written on a found child as
    // well, so a reused node ends up with the same values as a new one.
    TNod* child = parent.ChildByNameOfClass(name, cls);
    if (child == nullptr) child = TNod::Create(cls, name, parent);
    if (child == nullptr) return nullptr;
    child->SetID(id);
    child->SetAttrib(flags);
    return child;
}

} // namespace

// ---- the process node ----

constinit const TNodPropDecl TNodActiveXProcess::kProps[] = {
    NodProp(kKind, "Kind", TNodPropVirtualShort::StaticClass, kConfigPropFlags)
        .Get<&TNodActiveXProcess::Levels>()
        .Set<&TNodActiveXProcess::SetLevels>(),
    NodProp(kConfig, "Config", TNodActiveXConfig::StaticClass, kConfigPropFlags),
    NodProp(kSyncro, "Syncro", TNodFolderSynchro::StaticClass, kConfigPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodActiveXProcess, TNodFolder, ClassInfoDefault(0, 0))

// A written value's low byte is the read level, its high byte the write level.
bool TNodActiveXProcess::SetLevels(const QodValue& value)
{
    // Starts from the present pair, so both levels stay as they are if StoreShort leaves its
    // target untouched. Its result is dropped and the set reports success either way.
    std::int16_t levels = Levels();
    (void)StoreShort(value, levels);
    // For example 0x0302 sets read level 2 and write level 3. The masks also remove the sign bits
    // that shifting a negative short brings in.
    m_readLevel = static_cast<std::uint8_t>(levels & 0xFF);
    m_writeLevel = static_cast<std::uint8_t>((levels >> 8) & 0xFF);
    return true;
}

TNodActiveXConfig* TNodActiveXProcess::Config() const { return ChildAs<TNodActiveXConfig>(*this, kConfig); }
TNodFolderSynchro* TNodActiveXProcess::Syncro() const { return ChildAs<TNodFolderSynchro>(*this, kSyncro); }

TNodActiveXProcess* TNodActiveXProcess::Of(const TNod& node)
{
    // The climb begins at the node itself, so a process node finds itself; a node outside any
    // process gives null.
    for (const TNod* at = &node; at != nullptr; at = at->Parent())
        if (auto* process = const_cast<TNod*>(at)->As<TNodActiveXProcess>()) return process;
    return nullptr;
}

void TNodActiveXProcess::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The master keeps the ID and attributes a new child gets; a saved tree's master is found by its name.
        if (TNodFolderSynchro* folder = Syncro();
            folder != nullptr && folder->ChildByNameOfClass(kMasterName, TNodSynchroMaster::StaticClass()) == nullptr)
            (void)TNod::Create(TNodSynchroMaster::StaticClass(), kMasterName, *folder);
        return;
    case TNodCommand::Start: {
        // Runs at each Start: an edit of the folder's address, port, user or password reaches the
        // master at the next one, and values set on the master directly are overwritten. Without a
        // folder or a master nothing is copied.
        TNodFolderSynchro* folder = Syncro();
        TNod* found
            = folder != nullptr ? folder->ChildByNameOfClass(kMasterName, TNodSynchroMaster::StaticClass()) : nullptr;
        if (found == nullptr) return;
        auto& master = *found->As<TNodSynchroMaster>();
        (void)master.SetPropText(TNodSynchroMaster::kAddIP, folder->GetPropText(TNodFolderSynchro::kAddress));
        (void)master.SetPropLong(TNodSynchroMaster::kPort, folder->GetPropLong(TNodFolderSynchro::kPort));
        (void)master.SetPropText(TNodSynchroMaster::kUser, folder->GetPropText(TNodFolderSynchro::kUser));
        (void)master.SetPropText(TNodSynchroMaster::kPSW, folder->GetPropText(TNodFolderSynchro::kPSW));
        (void)master.SetPropText(TNodSynchroMaster::kSrcPath, kMasterSrcPath);
        return;
    }
    // Named one by one without a default, so a compiler that warns about unhandled enumerators
    // points here when a command is added.
    case TNodCommand::Tick:
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

// ---- settings nodes ----

constinit const TNodPropDecl TNodConfigSecur::kProps[] = {
    NodProp(kKind, "Kind", TNodPropVirtualShort::StaticClass, kConfigPropFlags)
        .Get<&TNodConfigSecur::Levels>()
        .Set<&TNodConfigSecur::SetLevels>(),
    NodProp(kUser, "User", TNodPropBLOB::StaticClass, kConfigPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodConfigSecur, TNodVarBoolean, ClassInfoDefault(1, 0))

// A written value's low byte is the read level, its high byte the write level.
bool TNodConfigSecur::SetLevels(const QodValue& value)
{
    // These are the node's own levels; ReadLevel and WriteLevel may answer with the larger one of
    // the process.
    std::int16_t levels = Levels();
    (void)StoreShort(value, levels);
    m_readLevel = static_cast<std::uint8_t>(levels & 0xFF);
    m_writeLevel = static_cast<std::uint8_t>((levels >> 8) & 0xFF);
    return true;
}

std::uint8_t TNodConfigSecur::ReadLevel() const
{
    const TNodActiveXProcess* process = TNodActiveXProcess::Of(*this);
    // The process level acts as a floor: own level 1 under a process at 3 reads 3, and lowering
    // the own level changes nothing. The typed zero keeps both arguments of std::max the same
    // type, which its template needs.
    return std::max(m_readLevel, process != nullptr ? process->ReadLevel() : std::uint8_t { 0 });
}

std::uint8_t TNodConfigSecur::WriteLevel() const
{
    // Same floor rule as ReadLevel, applied to the write level; outside a process the own level
    // stands alone.
    const TNodActiveXProcess* process = TNodActiveXProcess::Of(*this);
    return std::max(m_writeLevel, process != nullptr ? process->WriteLevel() : std::uint8_t { 0 });
}

constinit const TNodPropDecl TNodConfigJrnl::kProps[] = {
    NodProp(kColumn, "Column", TNodPropString::StaticClass, kConfigPropFlags),
    NodProp(kColor, "Color", TNodPropString::StaticClass, kConfigPropFlags),
    NodProp(kCellParam, "CellParam", TNodPropString::StaticClass, kConfigPropFlags),
    NodProp(kPeriod, "Period", TNodPropShort::StaticClass, kConfigPropFlags),
    NodProp(kOrder, "Order", TNodPropString::StaticClass, kConfigPropFlags),
    NodProp(kFilterSt, "FilterSt", TNodPropBLOB::StaticClass, kConfigPropFlags),
    NodProp(kFilterPtn, "FilterPtn", TNodPropBLOB::StaticClass, kConfigPropFlags),
    NodProp(kPath, "Path", TNodPropString::StaticClass, kConfigPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodConfigJrnl, TNodConfigSecur, ClassInfoDefault(1, 0))

void TNodConfigJrnl::StateChanged(TNodCommand kind)
{
    TNodConfigSecur::StateChanged(kind);
    // Defaults are written at Create and at no other command, so a later Start does not undo an
    // edited colour or cell parameter.
    if (kind != TNodCommand::Create) return;
    (void)SetPropText(kColor, kDefaultColor);
    (void)SetPropText(kCellParam, kDefaultCellParam);
}

DORVAN_NOD_CLASS_DEF(TNodConfigEtat, TNodConfigSecur, ClassInfoDefault(1, 0))

constinit const TNodPropDecl TNodConfigGrph::kProps[] = {
    NodProp(kIndex, "Index", TNodVarSmall::StaticClass, kConfigPropFlags),
    NodProp(kTRAPrepGrp, "TRAPrepGrp", TNodVarBoolean::StaticClass, kConfigPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodConfigGrph, TNodConfigSecur, ClassInfoDefault(1, 0))

constinit const TNodPropDecl TNodActiveXConfig::kProps[] = {
    NodProp(kWorkPath, "WorkPath", TNodVarString::StaticClass, kConfigPropFlags),
    NodProp(kSaveOnQuit, "SaveOnQuit", TNodVarBoolean::StaticClass, kConfigPropFlags),
    NodProp(kJrnl, "Jrnl", TNodConfigJrnl::StaticClass, kConfigPropFlags),
    NodProp(kState, "State", TNodConfigEtat::StaticClass, kConfigPropFlags),
    NodProp(kGraph, "Graph", TNodConfigGrph::StaticClass, kConfigPropFlags),
    NodProp(kLocalQOD, "LocalQOD", TNodVarBoolean::StaticClass, kConfigPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodActiveXConfig, TNodFolder, ClassInfoDefault(0, 0))

TNodConfigJrnl* TNodActiveXConfig::Jrnl() { return ChildAs<TNodConfigJrnl>(*this, kJrnl); }
TNodConfigGrph* TNodActiveXConfig::Graph() { return ChildAs<TNodConfigGrph>(*this, kGraph); }

std::optional<std::string> TNodActiveXConfig::WorkFolder(const TControlFiles& files)
{
    const std::string path = GetPropText(kWorkPath);
    // An unset path is reported as nothing, which lets the caller tell it apart from a real
    // folder.
    if (path.empty()) return std::nullopt;
    return SynchroNativePath(files, path);
}

// ---- the hardware node ----

DORVAN_NOD_CLASS_DEF(TNodActiveX, TNodFolder, ClassInfoDefault(0, 0))

void TNodActiveX::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // The control's "TCPIP" is the address helper of its network layer, not a node class of its own yet: the
        // folder keeps its place and ID in the tree.
        (void)FoundOrMade(*this, TNodFolder::StaticClass(), "TCPIP", kTcpIpId, kConfigPropFlags);
        // The connections below are children of this node, so without it the rest of the setup is
        // skipped.
        TNod* lanNode = FoundOrMade(*this, TNodNetTCPEthernet::StaticClass(), "LAN", kLanId, kConfigPropFlags);
        auto* lan = lanNode != nullptr ? lanNode->As<TNodNetTCPEthernet>() : nullptr;
        if (lan == nullptr) return;
        // Bit n of the mask stands for protocol n: 1, 10 and 12 give 2 + 1024 + 4096 = 5122. The
        // two QOP protocols are left out of it and made from the table below.
        NetTCPCreateDefaultConnexions(*lan, (1U << kProtocolTelnet) | (1U << kProtocolFtpId) | (1U << kProtocolDns), 0);
        struct TQop {
            std::string_view name;
            std::uint8_t protocol;
            std::uint8_t mode;
            std::uint16_t hotePort;
            std::uint16_t destPort;
            bool on;
        };
        // The server row has its own port and no destination, the client row the reverse. The last
        // column switches the connection on or off, so QOPC is made but starts off.
        static constexpr TQop kQop[] = {
            { "QOP", kProtocolQop, kModeMultiServer, kQopServerPort, 0, true },
            { "QOPC", kProtocolQopExplorer, kModeClient, 0, kQopClientPort, false },
        };
        for (const TQop& row : kQop) {
            TNod* found = lan->ChildByNameOfClass(row.name, TNodConnexionTCP::StaticClass());
            // A connection already in the tree is reused, yet the setup, ports and switch below
            // are written again, so a Create brings it back to the table's values.
            if (found == nullptr) found = TNod::Create(TNodConnexionTCP::StaticClass(), row.name, *lan);
            auto* connection = found != nullptr ? found->As<TNodConnexionTCP>() : nullptr;
            // One connection that cannot be made does not keep the other from being set up.
            if (connection == nullptr) continue;
            connection->Setup(true, kRetryDelay, ":", lan->GetRootPath(), "", row.protocol, row.mode);
            connection->SetHotePort(row.hotePort);
            connection->SetDestPort(row.destPort);
            (void)connection->SetBool(row.on);
        }
        (void)lan->SetBool(true);
        return;
    }
    case TNodCommand::Start: {
        // Looked up by ID and class at each Start. The pointer is borrowed from the tree and kept
        // until Stop clears it, so code using m_lan must expect null outside that span.
        TNod* lan = ChildByIdOfClass(kLanId, TNodNetTCPEthernet::StaticClass());
        m_lan = lan != nullptr ? lan->As<TNodNetTCPEthernet>() : nullptr;
        return;
    }
    case TNodCommand::Stop:
        m_lan = nullptr;
        return;
    case TNodCommand::Tick:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

TNodActiveXProcess* TNodActiveX::AddApplicationNodes(TNodRoot& root)
{
    // The process node becomes a child of the root, beside Net and not under it; this object's own
    // state plays no part.
    TNod* made = FoundOrMade(root, TNodActiveXProcess::StaticClass(), "ActiveX", kProcessId, kActiveXFolderFlags);
    return made != nullptr ? made->As<TNodActiveXProcess>() : nullptr;
}

TNodRootOwner BuildTree(TNodClassRegistry& registry)
{
    TNodRootOwner root = TNodRoot::Create(false);
    // Set before the first child is made. The root is given the registry's address, so keep the
    // registry alive as long as the tree.
    root->SetRegistry(&registry);
    // The control's system node is the kernel's business; its place and ID are kept by a folder until then.
    (void)FoundOrMade(*root, TNodFolder::StaticClass(), "System", kSystemId, kConfigPropFlags);
    TNod* net = FoundOrMade(*root, TNodActiveX::StaticClass(), "Net", kNetId, kActiveXFolderFlags);
    // The cast result is used without a test because FoundOrMade looked for, or created, exactly
    // this class.
    if (net != nullptr) (void)net->As<TNodActiveX>()->AddApplicationNodes(*root);
    return root;
}

void RegisterActiveXClasses(TNodClassRegistry& registry)
{
    // A node class added to this code needs its entry in this list as well.
    for (const TNodClass* cls : { &TNodActiveX::StaticClass(), &TNodActiveXProcess::StaticClass(),
             &TNodActiveXConfig::StaticClass(), &TNodConfigSecur::StaticClass(), &TNodConfigJrnl::StaticClass(),
             &TNodConfigEtat::StaticClass(), &TNodConfigGrph::StaticClass() })
        registry.Register(*cls);
}

void RegisterControlTreeClasses(TNodClassRegistry& registry)
{
    // The control's own classes come last: they derive from tree classes such as TNodFolder and
    // refer to the synchro and network ones.
    RegisterTreeClasses(registry);
    RegisterNetTCPClasses(registry);
    RegisterSynchroClasses(registry);
    RegisterSynchroItemClasses(registry);
    RegisterSynchroTraceClass(registry);
    RegisterActiveXClasses(registry);
}

// ---- the journal's column list ----

void JrnlColumnsGet(std::string_view column, int p, std::uint8_t& kind, std::int32_t& width)
{
    const std::vector<std::string_view> fields = Fields(column);
    // Positions count from 1. Outside the list kind becomes 0 but width keeps the caller's value,
    // so set it before the call.
    if (p < 1 || static_cast<std::size_t>(p) > fields.size()) {
        kind = 0;
        return;
    }
    // An entry packs width * 65536 + kind: 6553603 gives kind 3 and width 100. Negative entries
    // count as 0, which keeps the division below equal to taking the upper 16 bits.
    const auto value = static_cast<std::int32_t>(std::max<std::int64_t>(IntegerOf(fields[p - 1]), 0));
    kind = static_cast<std::uint8_t>(value & 0xFF);
    width = value / 65536;
}

std::string JrnlColumnsPut(std::string_view column, int p, std::uint8_t kind, std::int32_t width)
{
    if (p <= 0) return std::string(column);
    std::string text(column);
    const std::size_t n = Fields(text).size();
    // Pads until position p exists, counting on a text that is empty or ends in "|". An empty text
    // has one field, so p = 2 appends twice and gives "1|1|"; "5|7|" with p = 3 becomes "5|7|1|".
    for (std::size_t i = n; i <= static_cast<std::size_t>(p); ++i) text += "1|";
    // Split again only now, since appending may move the string's memory and leave older views
    // dangling.
    const std::vector<std::string_view> fields = Fields(text);
    std::string out;
    for (std::size_t i = 0; i < fields.size() && out.size() <= kColumnMax; ++i) {
        // The product is formed in 64 bits and then clamped: width 40000 would give 2621440000, so
        // 2147483647 is stored, which reads back as kind 255 and width 32767. A negative width is
        // stored as 0.
        if (i + 1 == static_cast<std::size_t>(p))
            out += std::to_string(
                std::clamp<std::int64_t>(std::int64_t { width } * 65536 + kind, 0, std::int64_t { INT32_MAX }));
        else
            out += std::to_string(IntegerOf(fields[i]));
        out += '|';
    }
    // The loop tests the length before adding an entry, so the last one can carry the text over
    // the limit.
    if (out.size() > kColumnMax) out.resize(kColumnMax);
    return out;
}

int JrnlColumnsFind(std::string_view column, std::int32_t kind)
{
    const std::vector<std::string_view> fields = Fields(column);
    // Compares the lower 16 bits, where JrnlColumnsGet keeps 8. In "1|6553603|" kind 3 is found at
    // position 2. The first match wins, 0 means none, and an empty field counts as kind 0.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if ((IntegerOf(fields[i]) & 0xFFFF) == kind) return static_cast<int>(i + 1);
    return 0;
}

void JrnlColumnsGet(TNodConfigJrnl& node, int p, std::uint8_t& kind, std::int32_t& width)
{
    // The property text is a temporary that lives until the call ends; that suffices, as only
    // numbers come back.
    JrnlColumnsGet(node.GetPropText(TNodConfigJrnl::kColumn), p, kind, width);
}

void JrnlColumnsPut(TNodConfigJrnl& node, int p, std::uint8_t kind, std::int32_t width)
{
    // Leaves before the property is written; the text version would return the list unchanged and
    // cause a needless set.
    if (p <= 0) return;
    (void)node.SetPropText(
        TNodConfigJrnl::kColumn, JrnlColumnsPut(node.GetPropText(TNodConfigJrnl::kColumn), p, kind, width));
}

int JrnlColumnsFind(TNodConfigJrnl& node, std::int32_t kind)
{
    // A result above 0 can be passed on as p to the two functions above.
    return JrnlColumnsFind(node.GetPropText(TNodConfigJrnl::kColumn), kind);
}

} // namespace corvane
