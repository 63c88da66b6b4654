// DorvanTool: the program body. One event loop, the application object of the window model on it, and
// the main window, whose timer drives the whole system every 10 ms. With a display (DISPLAY or
// WAYLAND_DISPLAY) and a build with Qt, the windows show through Qt; otherwise, or with "--headless",
// the program runs headless: boxes are written to stderr and answered with their default button.
//
// main builds the program context (windows/ProgramContext.h) before anything else and frees it last.
//
// Options of our own: "--reset-admin-password" loads the saved tree, gives the Admin account a new
// random password, saves the tree, prints the password and exits; it refuses while the program runs on
// the same folder (whose quit would save its own tree over the new password). "--test-clock" lets the
// monitor console's CLOCKSHIFT move the program's clock forward, for the tests that would otherwise wait
// out the program's own periods (off by default; never a setting). "--help" says them.

#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "system/Main_Explore.h"
#include "tree/Nod_BDClass.h"
#include "unitforms/WParamDVMainFiche.h"
#include "windows/Main_Fiche.h"
#include "windows/ProgramContext.h"
#include "windows/ShellContext.h"

#if DORVAN_WITH_QT
#include "platform/vcl/qt/VclQt.h"
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLockFileName = "Param/Dorvan-Tool.lock";

// The lock that marks the program running on its folder; kept open for the life of the process.
int LockProgramFolder(bool& busy)
{
    (void)OsMakePrivateFolder(ProgramFolder() + "Param"); // a folder that cannot be made fails the lock below
    return OsTryLockFile(ProgramFolder() + std::string(kLockFileName), busy);
}

int ResetAdminPasswordCommand()
{
    bool busy = false;
    const int lock = LockProgramFolder(busy);
    if (lock == kInvalidHandle && busy) {
        std::fprintf(stderr,
            "Dorvan-Tool: DorvanTool is running on %s: stop it first (it would save its own tree over the new "
            "password when it quits), or change the password on the Admin's page.\n",
            ProgramFolder().c_str());
        return 1;
    }
    KernelInit();
    std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
    ClockInit();
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    TNodRootOwner root = CreateExploreRoot(registry, TExploreMode::Tool);
    if (root == nullptr) {
        std::fprintf(stderr,
            "Dorvan-Tool: the saved configuration %s cannot be read (%s); nothing is changed. Start the program "
            "once: it sets the file aside and begins with a new Admin password.\n",
            hard->ConfigurationFile().c_str(), UnreadableConfigReason().c_str());
        return 1;
    }
    const std::string password = ResetAdminPassword(*root);
    if (password.empty()) {
        std::fprintf(stderr, "Dorvan-Tool: the tree holds no Admin account; nothing is changed.\n");
        return 1;
    }
    if (!SaveRootConfig(root.get())) {
        std::fprintf(stderr,
            "Dorvan-Tool: the configuration could not be saved to %s (%s); the password is unchanged.\n",
            hard->ConfigurationFile().c_str(), hard->LastBlockError().c_str());
        return 1;
    }
    ConfigurationSaved();
    std::printf("Dorvan-Tool: the Admin password is now %s (saved in %s).\n", password.c_str(),
        hard->ConfigurationFile().c_str());
    root.reset();
    if (lock != kInvalidHandle) (void)OsCloseHandle(lock);
    return 0;
}

constexpr const char* kUsage
    = "Usage: DorvanTool [--headless] [--test-clock]   run the program\n"
      "       DorvanTool --reset-admin-password        give the Admin account a new password, print it, exit\n"
      "       DorvanTool --help                        say this\n"
      "  --headless    run without windows, even where a display exists\n"
      "  --test-clock  for tests: the monitor console's command CLOCKSHIFT <seconds> moves the program's clock\n"
      "                forward, a second each 10 ms pass, so that its timers fall due without waiting\n";

int Usage(std::string_view option)
{
    std::fprintf(
        stderr, "Dorvan-Tool: unknown option \"%.*s\".\n%s", static_cast<int>(option.size()), option.data(), kUsage);
    return 2;
}

// Qt where a display exists and the build has it; headless otherwise.
std::unique_ptr<TVclBackend> ChooseBackend(TEventLoop& loop, bool headless)
{
#if DORVAN_WITH_QT
    if (!headless && QtDisplayAvailable()) {
        if (std::unique_ptr<TVclBackend> qt = CreateQtBackend(loop)) return qt;
        std::fprintf(stderr, "Dorvan-Tool: the display cannot be opened: running without windows.\n");
    }
#else
    (void)loop;
    (void)headless;
#endif
    return std::make_unique<THeadlessBackend>();
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the program keeps between two events lives here: built first, freed last.
    TProgramContext context;
    bool headless = false;
    if (argc == 2 && std::string_view(argv[1]) == "--reset-admin-password") return ResetAdminPasswordCommand();
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--headless") {
            headless = true;
        } else if (option == "--test-clock") {
            TPlatformClock::EnableTestClock();
            std::fprintf(stderr, "Dorvan-Tool: the test clock is on: the console's CLOCKSHIFT moves the clock.\n");
        } else {
            return Usage(option);
        }
    }
    bool busy = false;
    if (LockProgramFolder(busy) == kInvalidHandle && busy)
        std::fprintf(stderr,
            "Dorvan-Tool: another DorvanTool runs on %s: whichever quits last saves its tree over the other's.\n",
            ProgramFolder().c_str());
    // The main menu's "Parametering" opens the parametering window of a remote unit.
    ShellContext().parameteringPage = [](TWinControl& parent, TWActiveForm& owner, TNod* root) -> TWActiveForm& {
        return OpenParamDVMainFiche(parent, owner, root);
    };
    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    TApplication application(loop, ChooseBackend(loop, headless));
    return RunApplication(application);
}
