#pragma once

#include "winframe/WActive.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TStringGrid;
class TButton;
class TGauge;
class TPanel;

// The trace list window of the graph control: the server's traces (label, resource, path) in a grid, from
// which the preparation editor picks one. It shows the TRACE block of the last list answer; the list of the
// previous session is read back from the work folder's trace list file at build, so it shows at once. The
// window never asks the server itself: its refresh button raises a request that the synchroniser serves
// through the process node.
//
// Owned by the main form; it keeps no node, only the texts of the list.

namespace plotwing {

class TMainGraphFiche;

// Windows' ActiveBorder and WindowText system colours, as the grid's text is drawn while a list is awaited.
inline constexpr TColor kClActiveBorder = 0xB4B4B4;
inline constexpr TColor kClWindowText = 0x000000;
// The longest trace list file read back (a station of 100,000 traces writes some megabytes).
inline constexpr std::uint64_t kTraceListFileMax = 64ull * 1024 * 1024;

// One trace of a TRACE block: its caption, its resource (between the brackets that may open the caption) and
// its path on the server.
struct TTraceListRow {
    std::string_view text;
    std::string_view resource;
    std::string_view path;
};
// Reads a TRACE block (or the trace list file): lines end at CR and are cut to 255 characters, a line that begins
// with LF or CR loses it, empty lines are skipped; each line is path TAB (unused) TAB "[resource] caption". Calls
// `row` for each trace, with views into the block; answers the count.
int ReadTraceList(std::string_view block, const std::function<void(const TTraceListRow&)>& row);

class TTraceDispoForm : public TWForm {
public:
    TTraceDispoForm(TComponent* owner, TMainGraphFiche& main);

    // Fills the grid from a TRACE block: one row per non-empty line (path TAB ... TAB "[resource] caption").
    void Fill(std::string_view block);
    // From the selected row: "caption.resource" and the path; both empty when no data row is selected.
    void TakeSelection();
    // The modal selection for the editor: true (OK) with the selection taken, false on Cancel.
    [[nodiscard]] bool SelectTrace();

    [[nodiscard]] bool RefreshRequested() const { return m_refreshRequest; }
    [[nodiscard]] const std::string& SelectedLabel() const { return m_selectedLabel; }
    [[nodiscard]] const std::string& SelectedPath() const { return m_selectedPath; }
    // The lines counted by the last Fill.
    [[nodiscard]] int LineCount() const { return m_lineCount; }

    TStringGrid& GridTrace;
    TPanel& PanBottom;
    TButton& BpValider;
    TButton& BpRefresh;
    TButton& BpAnnuler;
    TGauge& GaugeWait;

    void BpValiderClick();
    void BpAnnulerClick();
    void BpRefreshClick();

protected:
    void Step(TFormStep step) override;

private:
    void Texts();
    void ReadListFile();
    void PollList();

    TMainGraphFiche& m_main;
    bool m_refreshRequest = false;
    std::string m_selectedLabel;
    std::string m_selectedPath;
    int m_lineCount = 0;
    bool m_filled = false;
    std::uint64_t m_listSeen = 0; // the process node's list count last shown
};

// The caption of the window: the translated title, then " (" count ")".
std::string TraceDispoCaption(int lineCount);

} // namespace plotwing
