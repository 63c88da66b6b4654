#pragma once

// Properties that hold a secret (a password, a PIN), declared by the class that owns them: the console,
// the explorer and the pages know a secret by what it is, whatever it is named. A class declares its
// secret property IDs once, at start; the declaration holds for the classes derived from it.

#include "tree/Nod.h"

#include <cstdint>
#include <string_view>

// Declares that the property of that ID of every node of the class (or of a class derived from it) holds
// a secret; ID 0 declares the nodes of the class themselves secret. The answer is true (to be kept in a
// constant at namespace scope, so that the declaration is made with the class's own unit).
bool NodDeclareSecret(const TNodClass& owner, std::int32_t propertyId);
// Whether the node holds a secret: its parent's class declared its ID, or its own class declared ID 0.
bool NodIsSecret(const TNod& node);
// Whether a path, read from the node as the pages read the name of a form field or a query parameter,
// names a secret: the node it finds from there (":System.MailPSWD" from the root, ".MailPSWD" below the
// node, "System.MailPSWD" from the node named System), or, for a plain name, the node's own property of
// that name ("MailPSWD" on the System page).
bool NodPathIsSecret(TNod& from, std::string_view path);
