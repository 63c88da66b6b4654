/*
 * Keeps one profile for this copy of the kernel, in a local static that starts as the default and
 * is replaced whole by the setter. Readers get a reference to that same object, so a later set
 * shows through references taken before.
 */
#include "kernel/K2Profile.h"

namespace {

// The status names of the operating control's build, the same words in every language.
constexpr std::string_view kControlStatusNames = "Ok|No|Wait|End|Disabled|Busy|Full|Error x|Error Param|No Connexion|"
                                                 "Error M\xE9"
                                                 "dia|Error Memory|Refused|Time-Out|No DialTone|End Tenta|"
                                                 "No DLL|Abort|TooBig";

TKernelProfile& Current()
{
    static TKernelProfile profile = KernelDefaultProfile();
    return profile;
}

} // namespace

TKernelProfile KernelControlProfile()
{
    TKernelProfile profile;
    profile.floatDecimals = 7;
    profile.roundTruncates = true;
    profile.frenchBooleans = true;
    // The view points at a constant that lives as long as the module.
    profile.statusNames = kControlStatusNames;
    return profile;
}

const TKernelProfile& KernelProfile() { return Current(); }

void KernelSetProfile(const TKernelProfile& profile) { Current() = profile; }
