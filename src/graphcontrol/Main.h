#pragma once

#include "graphcontrol/WGrphParam.h"
#include "ipnet/Net_Hard.h"
#include "platform/os/PathMapper.h"
#include "platform/vcl/VclPrinter.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "winframe/WActive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The graph control's main form: it keeps the applied page parameters, builds the control's object tree when
// they are applied and runs its scheduler on every tick of the control. It owns the tree (and, as the control
// grows, the windows hung on it); it never reaches the server itself: the nodes of the tree do.
//
// The tree after an apply: the root ":" with the hardware folder 1 "Net" (the hub "TCPIP" and the network "LAN"
// with its HTTP client connection "HTTP") and the process node 4 "vexo" (WGrphProcess.h), under which the
// synchroniser "TST" and the preparation folder "GRPH" hang.

namespace plotwing {

class TNodProcess;
class TGraphicForm;
class TMainGraphFiche;
struct TValueFormHooks;

inline constexpr std::int32_t kHardId = 1;
inline constexpr std::string_view kHardName = "Net";
inline constexpr std::uint8_t kHardAttrib = 0x87;

// The control's hardware folder "Net": the IP hub "TCPIP" (ID 2) and the socket network "LAN" (ID 3), switched
// on, with one connection of its own, the HTTP client "HTTP" (port 80, local port 0, no automatic start, retry
// delay 4, enabled) on which the synchroniser runs its exchanges. Nothing listens: the control serves nothing.
class TNodHard_K2Graph : public TNodHard {
public:
    DORVAN_NOD_CLASS(TNodHard_K2Graph);
    std::string GetPlatformName() const override { return "PC Linux"; }
    void StateChanged(TNodCommand kind) override;

    // Frees the root's process node, if any, and makes a new one (child 4 "vexo", attributes 0x87), started
    // when the root already runs.
    static TNodProcess* BuildBaseTree(TNodRoot& root);
    // Makes (or finds) the connection "HTTP" of the network "LAN" and enables it.
    void AddDefaultConnections();
};

// The control's name, as its boxes and its printed pages carry it.
inline constexpr std::string_view kControlTitle = "v@xo-graph";

// "v@xo-graph v0.6.0 04/05/2011 (Beta)": the control's version, shown by its label and its about box.
std::string ControlVersionText();

inline constexpr std::size_t kWorkFolderMax = 127;

// The windows the control's other units make: each maker gets the main form as owner and answers a window made
// hidden and built by step 0 (or none). A maker not given makes no window; the main form frees what they made.
struct TControlWindowMakers {
    std::function<TWForm*(TMainGraphFiche& main)> about;
    std::function<TWForm*(TMainGraphFiche& main)> prepaEditor;
    std::function<TWForm*(TMainGraphFiche& main)> traceList;
    std::function<TWForm*(TMainGraphFiche& main)> statistics;
    // The graph window's value table (WGrphGraphic.h).
    std::function<void(TValueFormHooks& hooks)> valueForm;
};

// A form of the window framework (winframe/WActive.h) without owner: the control holds it, and frees it with
// TWForm::FreeForm, which runs its stop and free steps first. Step 0 registers it among the control's forms;
// step 2, every tick, runs one scheduler pass of the tree; step 4 frees the tree and the windows. The windows it
// owns: the about box (as long as the form), and per apply the graph window (which fills the form), the
// preparation editor, the trace list and the statistics windows.
class TMainGraphFiche : public TWForm {
public:
    // The control's Windows paths (the page's folder, the work folder) land through this mapper. The creation
    // runs step 0.
    explicit TMainGraphFiche(TPathMapper paths);
    ~TMainGraphFiche() override;

    // The control's event loop, on which its network's sockets are watched (the container pumps it).
    void AttachLoop(TEventLoop& loop);

    // Frees the tree, keeps the record and the option list, sets the local time from the record's zone and
    // summer flag, makes the work folder, reads GRPH, builds the tree and starts it, then shows the form.
    void Apply(const GraphParamRecord& record, std::string_view acxParams);
    // Frees the tree (and what hangs on it).
    void FreeAll();
    // Asks the next refresh step to free everything and hide the form.
    void RequestClose() { m_closeRequest = true; }
    // The about box and the preparation editor, shown without being modal (nothing when none was made).
    void ShowAbout();
    void ShowPrepaEditor();

    // Who makes the windows of the other units; taken by the next apply (the about box: at once).
    void SetWindowMakers(TControlWindowMakers makers);
    [[nodiscard]] const TControlWindowMakers& WindowMakers() const { return m_makers; }
    // The printer set-up the print button goes through: pages land in the work folder unless a file was
    // chosen; a print command runs only when the settings name one.
    [[nodiscard]] TPrintSettings& PrintSettings() { return m_print; }

    [[nodiscard]] const GraphParamRecord& Record() const { return m_record; }
    [[nodiscard]] const std::string& AcxParams() const { return m_acxParams; }
    [[nodiscard]] bool EditAllowed() const { return m_editAllowed; }
    // The work folder as the control names it: folder "\" site, at most 127 characters.
    [[nodiscard]] const std::string& WorkFolder() const { return m_workFolder; }
    // Where the work folder is on this machine; none when the mapper refused the page's folder (then the
    // control's file operations find nothing, one by one).
    [[nodiscard]] const std::optional<std::string>& WorkFolderPath() const { return m_workFolderPath; }
    [[nodiscard]] const TPathMapper& Paths() const { return m_paths; }
    [[nodiscard]] TNodRoot* Root() const { return m_root.get(); }
    [[nodiscard]] TNodProcess* Process() const;
    [[nodiscard]] TGraphicForm* GraphicForm() const { return m_graphic; }
    [[nodiscard]] TWForm* AboutForm() const { return m_about; }
    [[nodiscard]] TWForm* PrepaEditor() const { return m_prepaEditor; }
    [[nodiscard]] TWForm* TraceListForm() const { return m_traceList; }
    [[nodiscard]] TWForm* StatisticsForm() const { return m_statistics; }
    // The caption of the version label: the version text, then " =>" and the host once applied.
    [[nodiscard]] const std::string& VersionCaption() const { return m_versionCaption; }

protected:
    void Step(TFormStep step) override;

private:
    static void FreeWindow(TWForm*& form);

    TPathMapper m_paths;
    GraphParamRecord m_record;
    std::string m_acxParams;
    bool m_editAllowed = true;
    std::string m_workFolder;
    std::optional<std::string> m_workFolderPath;
    TEventLoop* m_loop = nullptr; // the control's, attached for the networks' sockets
    TNodClassRegistry m_registry;
    TNodRootOwner m_root;
    bool m_closeRequest = false;
    std::string m_versionCaption;
    TControlWindowMakers m_makers;
    TPrintSettings m_print;
    TWForm* m_about = nullptr; // lives as long as this form
    TGraphicForm* m_graphic = nullptr;
    TWForm* m_prepaEditor = nullptr;
    TWForm* m_traceList = nullptr;
    TWForm* m_statistics = nullptr;
};

} // namespace plotwing
