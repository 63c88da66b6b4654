#pragma once

// The process folder ":vexo": the one node under which the configured application lives. It holds three
// process-wide switches (QorNet numbering, the QorNet auto-configuration protocol, a line feed after
// every TRSII line) and makes, once, at its creation, the folders of the application's services with
// fixed IDs and names: explorer, link picker, key box, journal, graphs, resources, sets, synoptics,
// publications and subscriptions, telegestion agents, library, SQL database and web user interface.
//
// The table of children in Srv_Process.cpp names each service's class; the graphs, the synoptics and the
// library are plain folders (graphs and synoptics have no class of their own in this program). The IDs,
// names and attribute bytes of the children, which saved trees and pages rely on, never move. The key box is left out
// on a station of software kind 1.
//
// It lives in the shell library, like the system node, because its page and its link picker sit on the
// page builder and the web server's sessions, and its children come from every subsystem.
//
// Owns its children (through the tree) and nothing else; the process reference in the shell's context
// names the one process folder while it is created and not stopped.

#include "tree/Nod.h"

#include <cstdint>
#include <string>

class TNodClassRegistry;
class TNodFolderLink;
class TNodJrnl;

// Property IDs of the process folder: its switches, then the service folders.
namespace TProcessProp {
inline constexpr std::int32_t QorNet = 1;
inline constexpr std::int32_t QNProtocol = 2;
inline constexpr std::int32_t QNTrsIILF = 3;
inline constexpr std::int32_t Explore = 4;
inline constexpr std::int32_t Link = 5;
inline constexpr std::int32_t EKey = 6;
inline constexpr std::int32_t Jrnl = 7;
inline constexpr std::int32_t Graph = 8;
inline constexpr std::int32_t Ress = 9;
inline constexpr std::int32_t Set = 10;
inline constexpr std::int32_t Syn = 11;
inline constexpr std::int32_t QOPExport = 12;
inline constexpr std::int32_t QOPImport = 13;
inline constexpr std::int32_t Telegestion = 14;
inline constexpr std::int32_t Lib = 17;
inline constexpr std::int32_t DB = 18;
inline constexpr std::int32_t GUI = 19;
} // namespace TProcessProp

// The process's own page (its switches and its services): the process's page in any other mode is the
// browser shell's, when there is one.
inline constexpr std::int32_t kProcessServicesPage = 4096;

class TNodProcess : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodProcess);
    ~TNodProcess() override;

    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
    void WriteHTMLPage(THTMLPage& html) override;

    [[nodiscard]] bool QorNet() const { return m_qorNet; }
    [[nodiscard]] bool QNProtocol() const { return m_qnProtocol; }
    [[nodiscard]] bool QNTrsIILF() const { return m_qnTrsIILF; }
    // The library folder (child 17), the journal (child 7) and the link picker (child 5); nil when absent.
    TNod* Library() const;
    TNodJrnl* Journal() const;
    TNodFolderLink* LinkPicker() const;

private:
    void MakeChildren();
    bool m_qorNet = false;
    bool m_qnProtocol = false;
    bool m_qnTrsIILF = false;
};

// The process folder while one is created and not stopped; nil otherwise.
TNodProcess* ProcessNode();

void RegisterProcessClasses(TNodClassRegistry& registry);
