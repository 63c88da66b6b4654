#pragma once

// The base tree: the fixed skeleton of the object tree that the program builds in code before it
// loads the saved configuration ("Param/Dorvan-Tool.QK2"), and the settings imposed again after
// every load (the network monitors). The saved tree fills and overrides the skeleton; nodes the
// file does not hold keep the values set here.
//
//   :                 root
//   :Net              hardware folder (ID 1, attributes 135)
//     TCPIP           IP hub (ID 2, 183)
//     LAN             the PC's socket network (ID 3, 183) with its services FTP, TELNET, HTTP,
//                     QOP, SMTP, DNS, and the client "QOPEx" to port 81
//   :System           system node (ID 2, 183) with the users "User" (ID 17) and sessions
//                     "Session" (ID 19) folders
//   :WEB              web folder (ID 3, 135) with "ActiveX" and "ActiveX.Param"
//   :vexo             process folder (ID 4, 135) with "DVCache"
//
// Every node is made by one line of BuildBaseTree through the table of classes below
// (TBaseTreeClasses): where a node's own class is not part of the program yet, the table names
// the class that stands in for it (a plain folder), and the node classes that make their own
// children (the hardware folder makes "TCPIP" and "LAN", the system node its users and sessions
// folders) are stood in for by the lines marked so. Adding a class is changing its table entry, or
// adding one line for a new node.

#include "tree/Nod.h"

class TNodClassRegistry;

// Registers every node class of the program, one call per subsystem.
void RegisterProgramClasses(TNodClassRegistry& registry);
// Registers the protocol handlers of the program in the protocol registry (once; later calls do
// nothing).
void RegisterProgramProtocols();

// Builds the skeleton, loads the saved tree, applies the settings imposed on every start and
// answers the root (not started). The registry must outlive the tree.
[[nodiscard]] TNodRootOwner CreateExploreRoot(const TNodClassRegistry& registry);

// Makes the process folder "vexo" again: the old one is freed, and in a running tree the new one is
// started at once (the system node's rebuild command).
void BuildProcessFolder(TNod& root);

// The root path of the web server's connection and its listening port (0 when there is none).
[[nodiscard]] int WebServerPort(TNod& root);
