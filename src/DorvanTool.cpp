// DorvanTool: the program body. One event loop, the application object of the window model on it
// (headless: boxes are written to stderr and answered with their default button), and the main
// window, whose timer drives the whole system every 10 ms. The program takes no options of its own.

#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "shell/Main_Fiche.h"

#include <memory>

int main()
{
    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    TApplication application(loop, std::make_unique<THeadlessBackend>());
    return RunApplication(application);
}
