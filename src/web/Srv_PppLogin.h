#pragma once

// The user checks of PPP callers, installed into the IP context: PAP goes through the sessions folder's
// login guard (failed logins slowed down as the pages' and consoles' are; a serial line has no client
// address, so its failures count together), CHAP tests the caller's digest against every enabled user of
// that identity, the password never leaving this check. Disabled users and users of level 0 are refused
// by both.

class TTcpipContext;

void InstallPppLogin(TTcpipContext& context);
