#pragma once

// What keeps a user by reference in a layer above this one (the key box: the owner of each key) is told when
// the user goes, and forgets it. One listener, kept in the web context, set by the key box (nil: none).

class TNod;

using TUserForgetHook = void (*)(const TNod& user);
void SetUserForgetHook(TUserForgetHook hook);
