#pragma once

// The monitor window: the traffic lines of all networks (sent, received, errors, events) as a live
// scrolling list, with a filter on the channel number, a pause, a clear button, a switch that lets the
// Ethernet networks' lines in, and a switch that appends every shown line to "MONITOR.Txt" in the program
// folder (when the operator has made that file; it is never created here).
//
// The window takes the program-wide monitor hook at its build when no other window holds it, and gives
// it back at its stop. Closing the window only hides it: the list keeps receiving lines.

#include "comm/Net_Monitor.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"
#include "windows/Win_Scroll.h"
#include "winframe/WActive.h"

#include <string>
#include <string_view>

class TNodNet;
class TNodConnexion;

class TWMonitor : public TWForm {
public:
    static constexpr std::string_view kFileName = "MONITOR.Txt";
    static constexpr std::size_t kNetworkNameMax = 19; // "(" and the name take 20 characters

    explicit TWMonitor(TComponent* owner);
    ~TWMonitor() override;

    TPanel& ToolPanel;
    TEdit& EdCVFilter;
    TSpeedButton& BpMonitorSave;
    TSpeedButton& BpMonitorClear;
    TSpeedButton& BpMonitorPause;
    TSpeedButton& BpMonitorTCP;
    TPageControl& PageControl1;

    [[nodiscard]] TWinScroll* List() const { return m_list; }
    [[nodiscard]] bool Paused() const { return m_paused; }
    [[nodiscard]] bool Saving() const { return m_saving; }
    [[nodiscard]] bool EthernetIncluded() const { return m_ethernet; }
    [[nodiscard]] bool HoldsHook() const { return m_holdsHook; }

    void BpMonitorStopClick() { m_paused = !m_paused; }
    void BpMonitorClearClick();
    void BpMonitorSaveClick() { m_saving = !m_saving; }
    void BpMonitorTCPClick() { m_ethernet = !m_ethernet; }

    void AddMonitorLine(
        TNodNet& network, TTraceKind kind, TNodConnexion* connection, int channel, std::string_view text);
    // The line as the list and the file show it: "(" + the network's name + ":" + the channel in three
    // digits + ") " + the text, at most 255 characters.
    [[nodiscard]] static std::string ComposeLine(std::string_view networkName, int channel, std::string_view text);

protected:
    void Step(TFormStep kind) override;

private:
    void AppendToFile(TTraceKind kind, const std::string& line);

    TWinScroll* m_list = nullptr;
    bool m_paused = false;
    bool m_saving = false;
    bool m_ethernet = false;
    bool m_holdsHook = false;
};
