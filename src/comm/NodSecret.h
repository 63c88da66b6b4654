#pragma once

// Properties that hold a secret (a password, a PIN): the class that owns them says so in its property table
// (TNodPropDecl::Secret), and the console, the explorer, the monitors and the pages know a secret by what it
// is, whatever it is named. A table's declaration holds for the classes derived from it.

#include "tree/Nod.h"

#include <string_view>

// Whether the node holds a secret: its parent's property table says so of its ID.
[[nodiscard]] inline bool NodIsSecret(const TNod& node) { return node.IsSecret(); }
// Whether a path, read from the node as the pages read the name of a form field or a query parameter,
// names a secret: the node it finds from there (":System.MailPSWD" from the root, ".MailPSWD" below the
// node, "System.MailPSWD" from the node named System), or, for a plain name, the node's own property of
// that name ("MailPSWD" on the System page).
[[nodiscard]] bool NodPathIsSecret(TNod& from, std::string_view path);
