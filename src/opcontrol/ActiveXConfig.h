#pragma once

#include "opcontrol/K1Pipe.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TNodClassRegistry;

// The operating control's own tree: its shape, built in code at every kernel start before the saved tree fills
// it, and the node classes that exist only in the control.
//
//   ":"                       the root
//   "System"          ID 1    the system node
//   "Net"             ID 2    TNodActiveX, the hardware node: "TCPIP" (1) and the socket network "LAN" (2) with
//                             "FTP", "TELNET" and "DNS" switched off, the QOP server "QOP" (port 82, on) and the
//                             QOP client "QOPC" (to port 81, off)
//   "ActiveX"         ID 4    TNodActiveXProcess: "Kind" (10), "Config" (8), "Syncro" (9) with the master "SyncMP"
//
// The configuration nodes hold what the options pages and the viewers read: the working folder, the save
// behaviour, and the journal, state and graph settings, each with its own switch and access levels. The access
// levels of a settings node are never below its process node's: a settings node can only be closed further.
namespace corvane {

class TNodActiveXConfig;
class TNodFolderSynchro;
class TNodNetTCPEthernet;

inline constexpr std::uint8_t kConfigPropFlags = 0xB7;
inline constexpr std::uint8_t kActiveXFolderFlags = 0x87;

// The process node: its read and write levels (property 10 "Kind", write level × 256 + read level) and its
// children "Config" and "Syncro". At its start the master "SyncMP" takes the folder's server settings and
// the remote folder of the control's saved tree.
class TNodActiveXProcess : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodActiveXProcess);
    enum TProp : std::int32_t {
        kConfig = 8,
        kSyncro = 9,
        kKind = 10
    };
    static constexpr std::string_view kMasterName = "SyncMP";
    static constexpr std::string_view kMasterSrcPath = "WEB/ActiveX/Param/";

    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override { return m_readLevel; }
    std::uint8_t WriteLevel() const override { return m_writeLevel; }

    [[nodiscard]] TNodActiveXConfig* Config() const;
    [[nodiscard]] TNodFolderSynchro* Syncro() const;
    // The control's file layer, which the nodes below reach their files through; none until the back form
    // gives it (the nodes then touch no file).
    void SetFiles(const TControlFiles* files) { m_files = files; }
    [[nodiscard]] const TControlFiles* Files() const { return m_files; }
    // The process node above a node (itself included); none outside a control's tree.
    [[nodiscard]] static TNodActiveXProcess* Of(const TNod& node);

private:
    std::int16_t Levels() const { return static_cast<std::int16_t>(m_writeLevel << 8 | m_readLevel); }
    bool SetLevels(const QodValue& value);
    std::uint8_t m_readLevel = 0;
    std::uint8_t m_writeLevel = 0;
    const TControlFiles* m_files = nullptr;
};

// A settings node: its own value switches the view it configures; "Kind" holds its access levels, "User" a BLOB
// the control only stores.
class TNodConfigSecur : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConfigSecur);
    enum TProp : std::int32_t {
        kKind = 1,
        kUser = 2
    };
    // The larger of its own level and its process node's.
    std::uint8_t ReadLevel() const override;
    std::uint8_t WriteLevel() const override;
    [[nodiscard]] std::uint8_t OwnReadLevel() const { return m_readLevel; }
    [[nodiscard]] std::uint8_t OwnWriteLevel() const { return m_writeLevel; }

private:
    std::int16_t Levels() const { return static_cast<std::int16_t>(m_writeLevel << 8 | m_readLevel); }
    bool SetLevels(const QodValue& value);
    std::uint8_t m_readLevel = 0;
    std::uint8_t m_writeLevel = 0;
};

// The journal viewer's settings; their texts are written by the journal viewer and its preparation.
class TNodConfigJrnl : public TNodConfigSecur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConfigJrnl);
    enum TProp : std::int32_t {
        kColumn = 4,
        kColor = 5,
        kCellParam = 6,
        kPeriod = 7,
        kOrder = 8,
        kFilterSt = 9,
        kFilterPtn = 10,
        kPath = 11
    };
    static constexpr std::string_view kDefaultColor = "255|65280|65535|0|8355711|16711680|0";
    static constexpr std::string_view kDefaultCellParam = "24|";
    void StateChanged(TNodCommand kind) override;
};

// The state view's settings: access only.
class TNodConfigEtat : public TNodConfigSecur {
public:
    DORVAN_NOD_CLASS(TNodConfigEtat);
};

// The graph viewer's settings: the preparation to open first and the grouping of preparations by title.
class TNodConfigGrph : public TNodConfigSecur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConfigGrph);
    enum TProp : std::int32_t {
        kIndex = 4,
        kTRAPrepGrp = 5
    };
};

// "Config": the control's working folder and save behaviour, and the settings of its three views.
class TNodActiveXConfig : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodActiveXConfig);
    enum TProp : std::int32_t {
        kWorkPath = 1,
        kSaveOnQuit = 2,
        kJrnl = 3,
        kState = 4,
        kGraph = 5,
        kLocalQOD = 6
    };
    [[nodiscard]] TNodConfigJrnl* Jrnl();
    [[nodiscard]] TNodConfigGrph* Graph();
    // The working folder on this machine: `WorkPath` through the path mapper, only when it stays under the
    // control's data folder; nothing when it is empty (the default folder is the back form's) or refused.
    [[nodiscard]] std::optional<std::string> WorkFolder(const TControlFiles& files);
};

// The hardware node "Net": "TCPIP" and "LAN" with its connections at creation; while it runs it knows "LAN".
class TNodActiveX : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodActiveX);
    static constexpr std::uint16_t kQopServerPort = 82;
    static constexpr std::uint16_t kQopClientPort = 81;

    void StateChanged(TNodCommand kind) override;
    // The application's nodes on the root: the process node "ActiveX" (ID 4), found or made.
    TNodActiveXProcess* AddApplicationNodes(TNodRoot& root);
    [[nodiscard]] TNodNetTCPEthernet* Lan() const { return m_lan; }

private:
    TNodNetTCPEthernet* m_lan = nullptr;
};

// The control's tree, built in code: the root with "System", "Net" and "ActiveX". The registry is the
// control's (the tree's classes, the network's, the synchronisation's and these).
[[nodiscard]] TNodRootOwner BuildTree(TNodClassRegistry& registry);
void RegisterActiveXClasses(TNodClassRegistry& registry);
// Every class of the control's tree: the tree's own, the network's, the synchronisation's (folder, master and
// the full-file, journal-file and trace items) and these.
void RegisterControlTreeClasses(TNodClassRegistry& registry);

// ---- the journal's column list: one decimal per grid position, each followed by "|" ----

// Position p (1-based): kind = the low 8 bits of its value, width = the value div 65536. A list with fewer
// than p fields gives kind 0 and leaves the width as it was.
void JrnlColumnsGet(std::string_view column, int p, std::uint8_t& kind, std::int32_t& width);
// Writes position p (p = 0 does nothing): the list is filled with "1|" up to p, every field is rewritten as
// its integer followed by "|" (an empty one as 0), position p as width × 65536 + kind. At most 255 characters.
[[nodiscard]] std::string JrnlColumnsPut(std::string_view column, int p, std::uint8_t kind, std::int32_t width);
// The first position whose value's low 16 bits are the kind; 0 when none.
[[nodiscard]] int JrnlColumnsFind(std::string_view column, std::int32_t kind);
// The same on a journal settings node's `Column`.
void JrnlColumnsGet(TNodConfigJrnl& node, int p, std::uint8_t& kind, std::int32_t& width);
void JrnlColumnsPut(TNodConfigJrnl& node, int p, std::uint8_t kind, std::int32_t width);
[[nodiscard]] int JrnlColumnsFind(TNodConfigJrnl& node, std::int32_t kind);

} // namespace corvane
