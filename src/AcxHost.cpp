// DorvanAcxHost: the control host. Given a page's address ("dorvan-acx:" and the page's http URL, as the link
// every control page writes inside its OBJECT element and the browser hands to the scheme's handler; or the URL
// alone), it plays the browser's container for the page's control: see acxhost/AcxHost.h for the road, and
// docs/controls.md.
//
//     DorvanAcxHost <address>
//
// Exit status: 0 when the control ran and its window was closed, 1 when the host refused (the reason on
// stderr and in a box), 2 on a wrong command line.
//
// For the tests only, three environment variables stand in for the operator at the window system's own boxes
// and window (the boxes still open and are answered through their buttons):
//   DORVAN_ACX_TEST_ANSWER   every box is answered by pressing the button of that caption ("Yes" or "No").
//   DORVAN_ACX_TEST_REPORT   a file: once the window shows and the control pumped, its title and size and each
//                            PARAM's value read back from the control are written there, and the window is
//                            closed; once the library is unloaded (or held), a last line says so.
//   DORVAN_ACX_TEST_SHOT     a PNG file: the window as it shows at that moment.

#include "acxhost/AcxHost.h"

#include "acxhost/AcxKnownPackages.h"
#include "acxhost/qt/AcxHostQt.h"
#include "platform/os/UserFolders.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: DorvanAcxHost <dorvan-acx:http://server/page | http://server/page>\n");
        return 2;
    }
    const std::string address = argv[1];
    const std::string reportPath = Environment("DORVAN_ACX_TEST_REPORT");
    std::ofstream report;
    if (!reportPath.empty()) report.open(reportPath, std::ios::binary | std::ios::trunc);

    TAcxWindowHooks hooks;
    hooks.answer = Environment("DORVAN_ACX_TEST_ANSWER");
    hooks.shotPath = Environment("DORVAN_ACX_TEST_SHOT");
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    std::unique_ptr<TAcxQtHost> windows = TAcxQtHost::Open(qtArgc, qtArgv, hooks);
    if (windows == nullptr) {
        std::fprintf(stderr, "DorvanAcxHost: no display to show a control on: nothing runs\n");
        if (report.is_open()) report << "refused=no display\n";
        return 1;
    }

    // Refusals are said by the boxes (and on stderr); the report keeps the last for the tests.
    class TReportingOperator final : public TAcxOperator {
    public:
        TReportingOperator(TAcxOperator& boxes, std::ofstream& report)
            : m_boxes(boxes)
            , m_report(report)
        { }
        bool ConfirmServer(const std::string& server) override
        {
            const bool agreed = m_boxes.ConfirmServer(server);
            if (m_report.is_open()) m_report << "asked=" << server << (agreed ? " yes" : " no") << "\n";
            return agreed;
        }
        void Refuse(const std::string& why) override
        {
            if (m_report.is_open()) m_report << "refused=" << why << "\n" << std::flush;
            m_boxes.Refuse(why);
        }

    private:
        TAcxOperator& m_boxes;
        std::ofstream& m_report;
    } host(windows->Operator(), report);

    TAcxHostSettings settings;
    settings.knownPackages = kAcxKnownPackages;
    settings.configFolder = OsUserConfigFolder();
    settings.dataFolder = OsUserDataFolder();
    const auto prepared = AcxPrepare(address, host, settings);
    if (!prepared) return 1;

    std::string why;
    auto control = TAcxLoadedControl::Load(prepared->registration, why);
    if (control == nullptr) {
        host.Refuse("The control " + prepared->registration.name + " cannot be made: " + why);
        return 1;
    }
    std::vector<std::string> skipped;
    control->PutParams(prepared->object.params, skipped);
    for (const std::string& name : skipped)
        std::fprintf(stderr, "DorvanAcxHost: the control took no parameter %s\n", name.c_str());

    const int width = AcxWindowSide(prepared->object.width, kAcxDefaultWidth);
    const int height = AcxWindowSide(prepared->object.height, kAcxDefaultHeight);
    hooks.shown = [&](const std::string& title, int shownWidth, int shownHeight) {
        if (!report.is_open()) return;
        report << "title=" << title << "\nsize=" << shownWidth << "x" << shownHeight << "\n";
        report << "installed=" << (prepared->installed ? "yes" : "no") << "\n";
        for (const auto& [name, value] : prepared->object.params)
            report << "param " << name << "=" << control->Get(name).value_or("(none)") << "\n";
        report << std::flush;
    };
    windows->WhenShown(hooks.shown, report.is_open());

    const bool ran = windows->Run(*control, AcxWindowTitle(*prepared), width, height, why);
    if (!ran) windows->Operator().Refuse("The control " + prepared->registration.name + " stopped: " + why);
    const bool unloaded = control->Unload(why);
    if (!unloaded) std::fprintf(stderr, "DorvanAcxHost: %s\n", why.c_str());
    if (report.is_open()) report << "unloaded=" << (unloaded ? "yes" : "no") << "\n";
    control.reset();
    return ran ? 0 : 1;
}
