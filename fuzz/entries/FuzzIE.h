#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what a remote description hands the exchange model: lines separated by LF, fields by
// TAB. "SITE" label text count date is a SITE line of a tele-site (BuildBegin and BuildEnd open and close a
// build); "VAR" name kind value qnLabel label flags is a variable line (looked up by name, made while a
// build is asked, then found and updated: F the fault flag, W keep the kind); "IMP" kind text imports the
// text into the variable of that kind (D, I, R, S) through the protocol's road. Checks the limits of the
// texts stored, that a build never leaves a list behind, that the site's variables are all resources of the
// site, and that each typed variable holds what the program's own conversion of the text gives.
void FuzzIEDescription(std::span<const std::uint8_t> bytes);
