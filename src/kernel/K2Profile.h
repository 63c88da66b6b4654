#pragma once

#include <cstdint>
#include <string_view>

// The build profile of the kernel: the few places where the kernel carried by the operating control behaves
// differently from DorvanTool's. DorvanTool runs on the default profile and never changes it; the operating
// control sets its own at its kernel start. Each loaded library holds its own kernel, so a control's profile
// never reaches the program that hosts it.
struct TKernelProfile {
    // Decimals of FloatToStrS (trailing zeros removed).
    int floatDecimals = 8;
    // FloatRoundTo truncates toward zero instead of rounding half away from zero.
    bool roundTruncates = false;
    // StrToBool also takes the single letter "T" and texts beginning with "VRAI" (true) or "FAUX" (false).
    bool frenchBooleans = false;
    // StatusText's names: empty for the text store's; else one "|"-separated field per code, the last code
    // being the last field.
    std::string_view statusNames;
};

// DorvanTool's profile (the default).
[[nodiscard]] constexpr TKernelProfile KernelDefaultProfile() { return {}; }
// The operating control's profile: 7 decimals, truncating rounding, "T"/"VRAI"/"FAUX", status codes 0 to 18
// with "Error x" and "Error Média" (Windows-1252, as every kernel text).
[[nodiscard]] TKernelProfile KernelControlProfile();

[[nodiscard]] const TKernelProfile& KernelProfile();
void KernelSetProfile(const TKernelProfile& profile);
