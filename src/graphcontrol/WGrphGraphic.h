#pragma once

#include "graphengine/WGrphDraw.h"
#include "graphengine/WGrphMouse.h"
#include "graphengine/WGrphPaint.h"
#include "kernel/K2Time.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"
#include "tree/Nod.h"
#include "winframe/WActive.h"

#include <functional>
#include <memory>
#include <string>

// The graph window: it fills the main form with a tool bar over either the trend graph of the current
// preparation or its value table. The graph is the engine's (graphengine/WGrphDraw.h) painted by its view on a
// paint box; its curves are the shown elements of the preparation, the traces read from the control's trace
// cache files, which the synchroniser fills: every rebuild clears the synchroniser's slots and watches the new
// graph's traces, so a change of preparation changes what is fetched.
//
// The operator's hands on the graph are the engine's mouse (graphengine/WGrphMouse.h) on the same box: cursor,
// reference, zoom, menus and paging through time. The window's own move and double-click handlers run inside it,
// where the box's would have.
//
// The window is driven by the main form's steps: 0 builds the controls, 1 translates the tool bar, 2 (every
// tick) rebuilds on request once the preparations have arrived, follows the synchroniser's state and redraws on
// request or on new data; 4 frees the value form and the graph.

namespace plotwing {

class TMainGraphFiche;
class TNodPrepaGrph;
class TNodPrepaFolder;
class TTskSyncro;

// Where a time scale's window starts, for the kernel time now: a minute 30 s back, a quarter of an hour 450 s
// back on a minute, an hour 1,800 s back on a minute, half a day 6 h back on an hour, a day 12 h back on an hour,
// a week 3.5 days back on a day, a month 14 days back on a day, a year on the first of the month half a year
// back. A scale outside 0..7 reads as a day.
[[nodiscard]] TKernelTime GraphStartTime(int timeScale, TKernelTime now);
// The smallest interval of the value table a time scale allows: a quarter of an hour for the week and the month,
// an hour for the year, a minute otherwise (a finer one would give more rows than the table keeps).
[[nodiscard]] int SmallestValueInterval(int timeScale);

// The value table's window, which the control's value form makes (the graph window only hosts it): made hidden
// and built with its grid moved into the host panel, filled from the graph, and asked for its export text.
struct TValueFormHooks {
    std::function<TWForm*(TWForm& owner, TWinControl& host)> make;
    std::function<void(TWForm& form, const graphengine::TWGraph& graph, bool minMax, int interval)> fill;
    std::function<std::string(TWForm& form)> text;
};

class TGraphicForm : public TWForm {
public:
    TGraphicForm(TComponent* owner, TMainGraphFiche& main);
    ~TGraphicForm() override;

    // Rebuilds the graph of the current preparation at the next tick once the preparations are there (the
    // editor asks it after a change).
    void RequestRebuild() { m_rebuild = true; }
    // Loads the curves again at the next tick once the graph is laid out.
    void RequestRedraw() { m_redraw = true; }

    // Shows the preparation (none: the folder's first); the one already shown is rebuilt only when `always`.
    void ShowPrepa(TNodPrepaGrph* prepa, bool always);
    // Fills the value table, when it shows, at the interval of the list (moved up, with a beep, to the
    // smallest the time scale allows).
    void ShowValues();
    // The tool bar's actions, as its controls fire them.
    void ChoosePrepa(const std::string& title);
    void ToggleValues(bool down);
    void ExportValues();
    // The print button: the printer set-up of the main form, then the form printed into a PDF page.
    void Print();

    [[nodiscard]] TNodPrepaGrph* CurrentPrepa() const { return m_current; }
    [[nodiscard]] graphengine::TWGraph* Graph() const { return m_graph.get(); }
    [[nodiscard]] graphengine::TWGraphView* GraphView() const { return m_view.get(); }
    [[nodiscard]] TPaintBox* GraphBox() const { return m_box; }
    [[nodiscard]] graphengine::TWGraphMouse* GraphMouse() const { return m_mouse.get(); }
    [[nodiscard]] TWForm* ValueForm() const { return m_valueForm; }
    [[nodiscard]] bool RebuildRequested() const { return m_rebuild; }
    [[nodiscard]] bool RedrawRequested() const { return m_redraw; }
    // The background picture the current graph was given (empty: none).
    [[nodiscard]] const std::string& BackgroundFile() const { return m_background; }
    // The value form's text, for the export (empty without a value form).
    [[nodiscard]] std::string ValueText();

    // What the window's host wants told of the operator's moves and double clicks over the graph (after the
    // engine's own handling of a move, before its reference on a double click).
    TControl::TMouseEvent OnGraphMouseMove;
    TControl::TNotify OnGraphDblClick;

    TPanel& PanTop;
    TComboBox& PopUpGraphPrepa;
    TSpeedButton& BpValue;
    TSpeedButton& BpAutoTracking;
    TSpeedButton& BpExport;
    TComboBox& PopUpInterval;
    TLabel& TxtMinMax;
    TCheckBox& CheckMinMax;
    TSpeedButton& BpRebuild;
    TSpeedButton& BpSyncroOneShot;
    TSpeedButton& BpSyncroAuto;
    TGauge& ProgressGauge;
    TSpeedButton& BpAbout;
    TSpeedButton& BpParam;
    TSpeedButton& BpPrint;
    TSpeedButton& BpQuit;
    TPanel& PanGraphic;
    TPanel& PanValue;

protected:
    void Step(TFormStep step) override;

private:
    void Translate();
    void Tick();
    void FillIntervalList();
    void LayoutToolBar();
    void FreeGraph();
    void BuildGraph();
    void GraphMouseMove(TControl& sender, TShiftState shift, int x, int y);
    void GraphDblClick();
    void PrepaNotify(TNod& node, TNodReason reason);
    TNodPrepaFolder* Folder() const;
    TTskSyncro* Syncro() const;

    TMainGraphFiche& m_main;
    TNodPrepaGrph* m_current = nullptr;
    TNodCallbackSubscriber m_subscriber;
    TNodPrepaGrph* m_subscribed = nullptr;
    std::unique_ptr<graphengine::TWGraph> m_graph;
    TPaintBox* m_box = nullptr;
    std::unique_ptr<graphengine::TWGraphView> m_view;
    std::unique_ptr<graphengine::TWGraphMouse> m_mouse; // after the view, which it wraps
    TWForm* m_valueForm = nullptr;
    std::string m_background;
    bool m_toolBarShown = false;
    bool m_rebuild = true; // the first tick after the preparations arrived builds the graph
    bool m_redraw = false;
};

} // namespace plotwing
