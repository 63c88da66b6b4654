// DorvanAcxHost: the control host. Given a page's address ("dorvan-acx:" and the page's http URL, as the link
// every control page writes inside its OBJECT element and the browser hands to the scheme's handler; or the URL
// alone), it plays the browser's container for the page's controls, one window for the page: see
// acxhost/AcxHost.h for the road, acxhost/qt/AcxHostQt.h for the window, and docs/controls.md.
//
//     DorvanAcxHost <address>
//
// Exit status: 0 when the control ran and its window was closed, 1 when the host refused (the reason on
// stderr and in a box), 2 on a wrong command line.
//
// For the tests only, four environment variables stand in for the operator at the window system's own boxes
// and window (the boxes still open and are answered through their buttons):
//   DORVAN_ACX_TEST_ANSWER   every box is answered by pressing the button of that caption ("Yes" or "No").
//   DORVAN_ACX_TEST_REPORT   a file: once the window shows and the controls pumped, its title and size, each
//                            control's loop descriptor and next deadline, and each PARAM's value read back from
//                            its control ("param Name=..." for the first, "param#2 Name=..." for the second,
//                            ...) are written there, and the window is closed; then, control by control in page
//                            order, whether its release let its library go ("released=1 library=held" while
//                            another control of the library lives), and a last line whether every library
//                            was unloaded.
//   DORVAN_ACX_TEST_SHOT     a PNG file: the window as it shows at that moment.
//   DORVAN_ACX_TEST_RUN_MS   that moment comes only once the controls ran that many milliseconds in the window.

#include "acxhost/AcxHost.h"

#include "acxhost/AcxKnownPackages.h"
#include "acxhost/qt/AcxHostQt.h"
#include "platform/os/UserFolders.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
    if (!reportPath.empty()) {
        report.open(reportPath, std::ios::binary | std::ios::trunc);
        // A test waits for the report to close the window: without it the window would wait for an operator.
        if (!report.is_open()) {
            std::fprintf(stderr, "DorvanAcxHost: the test report %s cannot be written\n", reportPath.c_str());
            return 2;
        }
    }

    TAcxWindowHooks hooks;
    hooks.answer = Environment("DORVAN_ACX_TEST_ANSWER");
    hooks.shotPath = Environment("DORVAN_ACX_TEST_SHOT");
    hooks.runMs = std::atoi(Environment("DORVAN_ACX_TEST_RUN_MS").c_str());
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
    std::vector<std::unique_ptr<TAcxLoadedControl>> controls;
    std::vector<TAcxShownControl> shown;
    for (const TAcxPreparedControl& each : prepared->controls) {
        auto control = TAcxLoadedControl::Load(each.registration, why);
        if (control == nullptr) {
            host.Refuse("The control " + each.registration.name + " cannot be made: " + why);
            return 1;
        }
        std::vector<std::string> skipped;
        control->PutParams(each.object.params, skipped);
        for (const std::string& name : skipped)
            std::fprintf(stderr, "DorvanAcxHost: the control %s took no parameter %s\n", each.registration.name.c_str(),
                name.c_str());
        shown.push_back({ control.get(), AcxWindowSide(each.object.width, kAcxDefaultWidth),
            AcxWindowSide(each.object.height, kAcxDefaultHeight) });
        controls.push_back(std::move(control));
    }

    hooks.shown = [&](const std::string& title, int shownWidth, int shownHeight) {
        if (!report.is_open()) return;
        report << "title=" << title << "\nsize=" << shownWidth << "x" << shownHeight << "\n";
        report << "installed=" << (prepared->Installed() ? "yes" : "no") << "\n";
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            report << "control=" << number << " " << prepared->controls[i].registration.name
                   << " loop=" << controls[i]->LoopDescriptor() << " deadline=" << controls[i]->NextDeadline() << "\n";
            const std::string prefix = i == 0 ? "param " : "param#" + number + " ";
            for (const auto& [name, value] : prepared->controls[i].object.params)
                report << prefix << name << "=" << controls[i]->Get(name).value_or("(none)") << "\n";
        }
        report << std::flush;
    };
    windows->WhenShown(hooks.shown, report.is_open());

    const bool ran = windows->Run(shown, AcxWindowTitle(*prepared), why);
    if (!ran) windows->Operator().Refuse("The page's controls stopped: " + why);
    // Released in page order; a library shared by two controls goes with the last of them.
    std::vector<bool> unloaded(controls.size(), false);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        unloaded[i] = controls[i]->Unload(why);
        if (report.is_open())
            report << "released=" << i + 1 << " library=" << (unloaded[i] ? "unloaded" : "held") << "\n";
    }
    bool allUnloaded = true;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!unloaded[i]) unloaded[i] = controls[i]->Unload(why);
        if (!unloaded[i]) {
            std::fprintf(stderr, "DorvanAcxHost: %s\n", why.c_str());
            allUnloaded = false;
        }
    }
    if (report.is_open()) report << "unloaded=" << (allUnloaded ? "yes" : "no") << "\n";
    controls.clear();
    return ran ? 0 : 1;
}
