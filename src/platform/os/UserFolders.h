#pragma once

#include <string>

// The user's own folders (the XDG base directories), each with our "dorvan" folder in it: where the controls and
// their host keep settings and data. Empty when no home can be known.

// $XDG_CONFIG_HOME/dorvan when that is absolute, else ~/.config/dorvan.
std::string OsUserConfigFolder();
// $XDG_DATA_HOME/dorvan when that is absolute, else ~/.local/share/dorvan.
std::string OsUserDataFolder();
