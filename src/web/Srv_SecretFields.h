#pragma once

// What the HTTP server knows of the secrets its links carry, for the traffic monitors: the fields of its
// pages' forms and of a query are named by node paths (":System.MailPSWD", ".ISPPSW"), and the tree's
// own declaration (comm/NodSecret.h) says which of them hold a password or a PIN, whatever they are
// named. The server installs the judgement on the received side of each link it serves (comm's
// TNetSecretScan::secretField); the monitor line, its export and the monitor window then show such a
// field's value as "****". Nothing here reads or keeps a value.
//
// Also here: the site's base of a link and the page node a path names, as the page dispatch finds them,
// so that the judgement reads a field from the very node the page would write it to.

#include <string_view>

class TNod;
class TNetSocket;

// The node the pages of a link are served from: its connection's domain node, else the root of the tree
// (nil without an owner).
TNod* WebSiteBase(TNod* owner);

// The page node of a request path without its session prefix and sub-page ("/System", "/Net/LAN"):
// found from the base by node path, then by the web names of the store's files, and only inside the base
// (nil otherwise); the base itself for an empty path.
TNod* WebFindPageNod(TNod& base, std::string_view nodePath);

// Whether the field `name` (decoded) of a request for `target` (the path of its request line as it came)
// names a secret: read from the base as a posted form reads it, or from the page's node as its query is
// read (a plain name there is one of the page node's own properties).
[[nodiscard]] bool WebFieldIsSecret(TNod& base, std::string_view target, std::string_view name);

// Installs (on) or removes (off) that judgement on the received side of the socket's link.
void WebWatchSecretFields(TNetSocket& socket, bool on);
