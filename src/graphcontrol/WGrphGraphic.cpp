/*
 * Runs the graph window: a tool bar over two panels that take turns, one with the curves and one
 * with the value table. ShowPrepa is the centre: it moves the subscription to another preparation,
 * frees the old graph and has BuildGraph make the new one from the preparation's elements. Notices
 * and button handlers mostly leave work in the flags m_rebuild and m_redraw, which Tick acts on at
 * the Refresh step once the folder is loaded and the graph is laid out. The graph, its view, its
 * mouse handler and the paint box depend on each other, so they are made in one order and freed in
 * another that respects this.
 */
#include "graphcontrol/WGrphGraphic.h"

#include "graphcontrol/ControlStore.h"
#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphParam.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphcontrol/WGrphProcess.h"
#include "graphcontrol/WGrphTraceSyncro.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <vector>

namespace plotwing {

using graphengine::TGraphCurve;
using graphengine::TWGraph;
using graphengine::TWGraphView;

namespace {

constexpr int kToolBarHeight = 41;
constexpr int kButtonSize = 28;
constexpr int kButtonTop = 6;
// A button of 28 and a gap of 2.
constexpr int kButtonStep = 30;
constexpr int kGaugeMax = 255;
constexpr int kDefaultInterval = 2; // an hour
constexpr std::string_view kBackImgName = "v@xo-graph_BackImg.jpg";
constexpr std::uint64_t kBackImgMax = 16u << 20; // a background picture is read whole; larger ones are not shown

// The tool bar's texts that the control's store does not hold.
constexpr std::string_view kHintMinMax = "Min/Max|||Min/Mas|Min/Máx";
constexpr std::string_view kHintSyncroAuto
    = "Synchronisation continue avec le site|||Sincronizzazione continua con il sito|";
// The fields stand in the order French, English, German, Italian, Spanish; an empty field means
// that there is no text for that language.
constexpr std::string_view kHintPrint = "Imprimer|Print|Drucken|Stampare|Imprimir";
constexpr std::string_view kHintQuit = "Quitter ce site|||Uscire dal sito|";
constexpr std::string_view kExportTitle = "Choisir un nom de fichier d'export||||";

// Rounds down to a multiple of step, for negative times too: with step 60, 125 gives 120 and -5
// gives -60. The second remainder is needed because % keeps the sign of its left operand. The step
// must be above zero.
TKernelTime Floor(TKernelTime t, TKernelTime step) { return t - ((t % step) + step) % step; }

// A tool bar button; a toggle is in a group of its own that may be all up: it stays down until pressed again.
TSpeedButton& ToolButton(TPanel& bar, std::string caption, int toggleGroup)
{
    auto& button = bar.Make<TSpeedButton>();
    button.SetParent(&bar);
    button.SetBounds(0, kButtonTop, kButtonSize, kButtonSize);
    button.SetCaption(std::move(caption));
    button.SetShowHint(true);
    if (toggleGroup != 0) {
        button.SetGroupIndex(toggleGroup);
        button.SetAllowAllUp(true);
    }
    return button;
}

// A preparation's title made fit for a file name, as the trace cache names are made of trace paths.
std::string ExportFileName(const std::string& title)
{
    // The cache name is built only to be cut again: for "RTrace_Pump.tra", 15 characters, the part
    // from 7 with length 15 - 7 - 4 = 4 is "Pump". A name shorter than prefix and suffix together
    // gives an empty string.
    const std::string cache = PrepaCacheName("/vexo/" + title); // "RTrace_" name ".tra"
    constexpr std::size_t kPrefix = 7;
    constexpr std::size_t kSuffix = 4;
    if (cache.size() < kPrefix + kSuffix) return {};
    return cache.substr(kPrefix, cache.size() - kPrefix - kSuffix);
}

} // namespace

// Goes back half the span of the scale, so that now falls near the middle of the graph, then
// rounds down to a whole minute, hour, day or month to start on an even mark. For the hour scale
// and now = 10000, 10000 - 1800 = 8200 becomes 8160. The minute scale is not rounded, as rounding
// could move it by more than its own half span. Other scales count as a day.
TKernelTime GraphStartTime(int timeScale, TKernelTime now)
{
    switch (timeScale) {
    case graphengine::eScrTimeMinute:
        return now - 30;
    case graphengine::eScrTimeQuartHeure:
        return Floor(now - 450, 60);
    case graphengine::eScrTimeHeure:
        return Floor(now - 1800, 60);
    case graphengine::eScrTimeHalfJour:
        return Floor(now - 21600, 3600);
    case graphengine::eScrTimeSemaine:
        return Floor(now - 302400, 86400);
    case graphengine::eScrTimeMois:
        return Floor(now - 1209600, 86400);
    case graphengine::eScrTimeAnnee:
        return MonthStart(now - 15768000);
    default:
        return Floor(now - 43200, 3600);
    }
}

// The lowest line of PopUpInterval allowed for a time scale; ShowValues raises a smaller choice to
// it. Long scales get a coarser minimum, which limits the number of rows in the table.
int SmallestValueInterval(int timeScale)
{
    switch (timeScale) {
    case graphengine::eScrTimeSemaine:
    case graphengine::eScrTimeMois:
        return 1;
    case graphengine::eScrTimeAnnee:
        return 2;
    default:
        return 0;
    }
}

// The tool bar's controls are made by PanTop, so PanTop has to be initialized before them. The
// toggles have the groups 1 to 4, one each, so that pressing one does not release another.
TGraphicForm::TGraphicForm(TComponent* owner, TMainGraphFiche& main)
    : TWForm(owner)
    , PanTop(Make<TPanel>())
    , PopUpGraphPrepa(PanTop.Make<TComboBox>())
    , BpValue(ToolButton(PanTop, "Tab", 1))
    , BpAutoTracking(ToolButton(PanTop, ">|", 2))
    , BpExport(ToolButton(PanTop, "Exp", 0))
    , PopUpInterval(PanTop.Make<TComboBox>())
    , TxtMinMax(PanTop.Make<TLabel>())
    , CheckMinMax(PanTop.Make<TCheckBox>())
    , BpRebuild(ToolButton(PanTop, "R", 0))
    , BpSyncroOneShot(ToolButton(PanTop, "S", 3))
    , BpSyncroAuto(ToolButton(PanTop, "C", 4))
    , ProgressGauge(PanTop.Make<TGauge>())
    , BpAbout(ToolButton(PanTop, "?", 0))
    , BpParam(ToolButton(PanTop, "P", 0))
    , BpPrint(ToolButton(PanTop, "Imp", 0))
    , BpQuit(ToolButton(PanTop, "X", 0))
    , PanGraphic(Make<TPanel>())
    , PanValue(Make<TPanel>())
    , m_main(main)
    , m_subscriber([this](TNod& node, TNodReason reason) { PrepaNotify(node, reason); })
{
    SetBorderStyle(TFormBorderStyle::None);
    PanTop.SetParent(this);
    PanTop.SetAlign(TAlign::Top);
    PanTop.SetHeight(kToolBarHeight);
    PopUpGraphPrepa.SetParent(&PanTop);
    PopUpGraphPrepa.SetBounds(8, 9, 200, 23);
    PopUpGraphPrepa.SetShowHint(true);
    BpValue.SetLeft(216);
    BpAutoTracking.SetLeft(248);
    // Has the same place as BpAutoTracking: Tick shows this one with the value table and the other
    // with the curves, never both.
    BpExport.SetLeft(248);
    PopUpInterval.SetParent(&PanTop);
    PopUpInterval.SetBounds(282, 9, 100, 23);
    PopUpInterval.SetShowHint(true);
    TxtMinMax.SetParent(&PanTop);
    TxtMinMax.SetBounds(390, 13, 50, 15);
    CheckMinMax.SetParent(&PanTop);
    CheckMinMax.SetBounds(444, 12, 17, 17);
    CheckMinMax.SetShowHint(true);
    BpRebuild.SetLeft(466);
    ProgressGauge.SetParent(&PanTop);
    ProgressGauge.SetBounds(0, kButtonTop, kButtonSize, kButtonSize);
    ProgressGauge.SetKind(TGaugeKind::Pie);
    ProgressGauge.SetRange(0, kGaugeMax);
    ProgressGauge.SetShowText(false);
    ProgressGauge.Hide();
    for (auto* panel : { &PanGraphic, &PanValue }) {
        panel->SetParent(this);
        panel->SetAlign(TAlign::Client);
        // A resize only asks for a redraw; the reload itself waits for the next tick that finds
        // the layout done.
        panel->OnResize = [this] { RequestRedraw(); };
    }
    PanValue.Hide();

    PopUpGraphPrepa.OnChange = [this] {
        const int index = PopUpGraphPrepa.ItemIndex();
        if (index >= 0 && index < static_cast<int>(PopUpGraphPrepa.Items().size()))
            ChoosePrepa(PopUpGraphPrepa.Items()[static_cast<std::size_t>(index)]);
    };
    BpValue.OnClick = [this] { ToggleValues(BpValue.Down()); };
    CheckMinMax.OnClick = [this] {
        ShowValues();
        PanValue.SetFocus();
    };
    PopUpInterval.OnChange = [this] {
        // ShowValues hides the list while it corrects the choice, so a change made by the code
        // ends here and does not call ShowValues a second time.
        if (!PopUpInterval.Visible()) return;
        ShowValues();
        PanValue.SetFocus();
    };
    BpExport.OnClick = [this] { ExportValues(); };
    BpPrint.OnClick = [this] { Print(); };
    BpRebuild.OnClick = [this] { RequestRedraw(); };
    BpSyncroOneShot.OnClick = [this] {
        // The handler passes on the button's new state. Tick later sets the button from the task's
        // own state, so a button whose request did not take hold comes up again.
        if (TTskSyncro* syncro = Syncro()) syncro->StartRound(BpSyncroOneShot.Down());
    };
    BpSyncroAuto.OnClick = [this] {
        if (TTskSyncro* syncro = Syncro()) syncro->SetAutoMode(BpSyncroAuto.Down());
    };
    BpParam.OnClick = [this] { m_main.ShowPrepaEditor(); };
    BpAbout.OnClick = [this] { m_main.ShowAbout(); };
    BpQuit.OnClick = [this] { m_main.RequestClose(); };
    PanTop.OnResize = [this] { LayoutToolBar(); };
    LayoutToolBar();
}

// The subscriber's callback holds this form, so the subscription must end before the form is gone.
TGraphicForm::~TGraphicForm()
{
    FreeGraph();
    if (m_subscribed != nullptr) m_subscribed->Unsubscribe(m_subscriber);
    m_subscribed = nullptr;
}

// Places the buttons from the right edge inwards, 30 apart: in a bar 800 wide the About button is
// at 770, Print at 740, and the gauge, last in the list, at 620. It runs again at each resize of
// the bar.
void TGraphicForm::LayoutToolBar()
{
    BpQuit.Hide();
    int left = PanTop.Width() - kButtonStep;
    for (TControl* control : std::initializer_list<TControl*> {
             &BpAbout, &BpPrint, &BpParam, &BpSyncroAuto, &BpSyncroOneShot, &ProgressGauge }) {
        control->SetLeft(left);
        left -= kButtonStep;
    }
}

// Null while the main form has no process, so callers test the result each time instead of keeping
// it.
TNodPrepaFolder* TGraphicForm::Folder() const
{
    TNodProcess* process = m_main.Process();
    return process != nullptr ? process->PrepaFolder() : nullptr;
}

TTskSyncro* TGraphicForm::Syncro() const
{
    TNodProcess* process = m_main.Process();
    return process != nullptr ? process->Syncro() : nullptr;
}

void TGraphicForm::Step(TFormStep step)
{
    TWForm::Step(step);
    switch (step) {
    case TFormStep::Build:
        m_toolBarShown = true;
        return;
    case TFormStep::Load:
        Translate();
        return;
    case TFormStep::Refresh:
        Tick();
        return;
    case TFormStep::Stop:
        FreeGraph();
        return;
    case TFormStep::Flush:
    case TFormStep::Free:
        return;
    }
}

void TGraphicForm::Translate()
{
    // With nothing shown yet, this takes the folder's first preparation, if there is one. A
    // preparation already on show is not rebuilt for a change of language.
    if (m_current == nullptr) ShowPrepa(nullptr, false);
    BpParam.SetVisible(m_main.EditAllowed());
    if (PanTop.Visible()) {
        PopUpGraphPrepa.SetHint(IntlText(kTextHintPrepaList));
        BpRebuild.SetHint(IntlText(kTextHintRebuild));
        BpSyncroOneShot.SetHint(IntlText(kTextHintSyncro));
        BpAutoTracking.SetHint(IntlText(kTextHintAutoTracking));
        BpParam.SetHint(IntlText(kTextHintParam));
        BpValue.SetHint(IntlText(kTextHintValue));
        BpExport.SetHint(IntlText(kTextHintExport));
        TxtMinMax.SetCaption(IntlPick(kHintMinMax));
        CheckMinMax.SetHint(IntlPick(kHintMinMax));
        BpSyncroAuto.SetHint(IntlPick(kHintSyncroAuto));
        BpPrint.SetHint(IntlPick(kHintPrint));
        BpQuit.SetHint(IntlPick(kHintQuit));
        FillIntervalList();
    }
    RequestRedraw();
}

void TGraphicForm::FillIntervalList()
{
    PopUpInterval.SetHint(IntlText(kTextIntervalHint));
    std::vector<std::string> captions;
    for (int i = 0; i < kIntervalCount; ++i) captions.push_back(IntervalCaption(i));
    PopUpInterval.SetItems(std::move(captions));
    // New captions replace the whole list, so the interval goes back to the default each time the
    // texts are loaded.
    PopUpInterval.SetItemIndex(kDefaultInterval);
}

void TGraphicForm::Tick()
{
    TNodPrepaFolder* folder = Folder();
    // The rebuild stays pending until the folder has been loaded once; before that there would be
    // no preparations to choose from.
    if (folder != nullptr && folder->LoadedOnce() && m_rebuild) {
        m_rebuild = false;
        PanTop.SetVisible(m_toolBarShown);
        // Forced, because m_current may be the same node with changed contents. It comes before
        // the title list, since it may replace a null m_current by the first preparation, and the
        // list's index has to be that of the one now shown.
        ShowPrepa(m_current, true);
        std::vector<std::string> titles;
        const int index = folder->FillTitleList(titles, m_current);
        PopUpGraphPrepa.SetItems(std::move(titles));
        PopUpGraphPrepa.SetItemIndex(index);
        RequestRedraw();
    }

    if (TTskSyncro* syncro = Syncro()) {
        BpSyncroOneShot.SetDown(syncro->IsRoundActive());
        BpSyncroAuto.SetDown(syncro->AutoMode());
        if (syncro->TakeNewData()) RequestRedraw();
        using E = TTskSyncro::TSyncEvent;
        switch (syncro->TakeSyncEvent()) {
        case E::None:
            ProgressGauge.Hide();
            break;
        case E::Started:
        case E::Busy:
        case E::Replied:
            ProgressGauge.SetColor(kClButtonFace);
            ProgressGauge.Show();
            break;
        case E::Failed:
            ProgressGauge.SetColor(kClRed);
            ProgressGauge.Show();
            break;
        }
        // The size of the data is not known here, so the pie shows movement, not a share: it gains
        // one unit for every 10 bytes and starts again after 255. 2550 bytes give 255, 2560 give
        // 0.
        ProgressGauge.SetProgress(static_cast<int>((syncro->BytesReceived() / 10) % (kGaugeMax + 1)));
    }

    // The flag is cleared only when the reload can happen; a request made while there is no graph,
    // or before its layout, is kept for a later tick.
    if (m_redraw && m_graph && m_graph->LayoutDone()) {
        m_redraw = false;
        // Navigation comes before the reload so that the curves are read for the period then
        // shown.
        if (BpAutoTracking.Down()) m_graph->Navigate(6, false);
        m_graph->Reload();
    }

    const bool values = PanValue.Visible();
    BpExport.SetVisible(values);
    TxtMinMax.SetVisible(values);
    CheckMinMax.SetVisible(values);
    PopUpInterval.SetVisible(values);
    // Follows the line for BpExport above, which must have been set first.
    BpAutoTracking.SetVisible(!BpExport.Visible());
    BpRebuild.Hide();
}

void TGraphicForm::PrepaNotify(TNod& node, TNodReason reason)
{
    switch (reason) {
    case TNodReason::Subscribed:
        // The type is tested before the cast, so a notice from another kind of node leaves
        // m_current alone.
        if (node.As<TNodPrepaGrph>() != nullptr) m_current = static_cast<TNodPrepaGrph*>(&node);
        break;
    case TNodReason::Unsubscribed:
        // The preparation goes (a reload of the folder frees them all): the graph shows its successor at the
        // next tick instead of a preparation that no longer exists.
        if (&node == m_current) {
            m_current = nullptr;
            m_rebuild = true;
        }
        // The node is ending the subscription itself; forgetting it keeps ShowPrepa and the
        // destructor from calling Unsubscribe on a node that may be gone.
        if (&node == m_subscribed) m_subscribed = nullptr;
        break;
    default:
        break;
    }
}

// May be called with nothing built, as each part is tested or can be reset when empty. The mouse
// handler and the view refer to both the box and the graph, so they go first, then the box, then
// the graph.
void TGraphicForm::FreeGraph()
{
    if (m_valueForm != nullptr) {
        TWForm* going = m_valueForm;
        // The member is cleared before the form is freed, so code that runs during the freeing
        // finds no value form.
        m_valueForm = nullptr;
        TWForm::FreeForm(*going);
    }
    m_mouse.reset(); // gives the box its paint back before the view goes
    m_view.reset();
    if (m_box != nullptr) {
        TPaintBox* box = m_box;
        m_box = nullptr;
        PanGraphic.FreeComponent(*box);
    }
    m_graph.reset();
    m_background.clear();
}

void TGraphicForm::GraphMouseMove(TControl& sender, TShiftState shift, int x, int y)
{
    if (OnGraphMouseMove) OnGraphMouseMove(sender, shift, x, y);
}

void TGraphicForm::GraphDblClick()
{
    if (OnGraphDblClick) OnGraphDblClick();
}

// Shows a preparation, or the folder's first one for null. Without always, a request for the one
// already shown does nothing; with it, the graph is built again. The curves' panel comes to the
// front in either case of a rebuild, and with no preparation the panel stays empty.
void TGraphicForm::ShowPrepa(TNodPrepaGrph* prepa, bool always)
{
    TNodPrepaFolder* folder = Folder();
    if (prepa == nullptr && folder != nullptr) prepa = folder->FirstPrepa();
    if (prepa == m_current && !always) return;

    if (m_subscribed != nullptr) {
        TNodPrepaGrph* old = m_subscribed;
        // Both members are cleared before Unsubscribe, so that an Unsubscribed notice from this
        // call matches neither and does not set m_rebuild, which would rebuild the graph once more
        // at the next tick.
        m_subscribed = nullptr;
        m_current = nullptr;
        old->Unsubscribe(m_subscriber);
    }
    m_current = nullptr;
    if (prepa != nullptr && prepa->Subscribe(m_subscriber)) {
        m_subscribed = prepa;
        m_current = prepa; // the subscription's notice says the same
    }

    PanGraphic.Show();
    PanValue.Hide();
    FreeGraph();
    // The traces of the old graph are dropped from the task here; BuildGraph registers those of
    // the new one with WatchTrace.
    if (TTskSyncro* syncro = Syncro()) syncro->ClearSlots();
    if (m_current == nullptr) return;
    BuildGraph();
}

// Needs a current preparation and an empty form, which ShowPrepa provides. The box is made first,
// then the view on box and graph, then the mouse handler on all three.
void TGraphicForm::BuildGraph()
{
    TNodPrepaGrph& prepa = *m_current;

    // The background: the preparation's picture, else the work folder's, when that file exists.
    std::string background = prepa.GetPropText(TNodPrepaGrph::kPropBackImg);
    if (background.empty()) {
        const std::string own = m_main.WorkFolder() + "\\" + std::string(kBackImgName);
        const std::optional<std::string> file = m_main.Paths().Map(own);
        if (file && OsCanOpen(*file)) background = own;
    }
    m_background = background;

    m_graph = std::make_unique<TWGraph>(m_main.Paths());
    auto& box = PanGraphic.Make<TPaintBox>();
    box.SetParent(&PanGraphic);
    box.SetAlign(TAlign::Client);
    // The box stays hidden until the curves are in, so that no half-filled graph is painted.
    box.Hide();
    m_box = &box;
    m_view = std::make_unique<TWGraphView>(box, *m_graph);
    m_mouse = std::make_unique<graphengine::TWGraphMouse>(box, *m_graph, *m_view);
    m_mouse->OnMouseMove
        = [this](TControl& sender, TShiftState shift, int x, int y) { GraphMouseMove(sender, shift, x, y); };
    m_mouse->OnDblClick = [this] { GraphDblClick(); };
    if (!m_background.empty()) {
        const std::optional<std::string> file = m_main.Paths().Map(m_background);
        std::string bytes;
        auto picture = std::make_shared<TBitmap>();
        // A picture that is missing, too large or no JPEG is simply not shown.
        if (file && OsReadFile(*file, bytes, kBackImgMax)
            && picture->LoadFromJpeg(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
            m_view->SetBackground(std::move(picture));
    }

    TValueFormHooks hooks;
    // The maker fills in the hooks. Without a maker or a make hook, m_valueForm stays null and the
    // value functions do nothing.
    if (m_main.WindowMakers().valueForm) m_main.WindowMakers().valueForm(hooks);
    if (hooks.make) m_valueForm = hooks.make(*this, PanValue);

    TWGraph& graph = *m_graph;
    graph.OnLoadTrace = nullptr;
    const TKernelTime now = Now();
    graph.SetStartTime(WeekStart(now));
    graph.BackColor = static_cast<std::uint32_t>(prepa.GetPropLong(TNodPrepaGrph::kPropBackColor));
    graph.ShowNavBar = prepa.GetPropSmall(TNodPrepaGrph::kPropNavigFlg) != 0;
    graph.ShowLegend = prepa.GetPropSmall(TNodPrepaGrph::kPropHeader) != 0;
    graph.LegendNames = prepa.GetPropSmall(TNodPrepaGrph::kPropTraceFlg) != 0;
    const int scale = prepa.GetPropSmall(TNodPrepaGrph::kPropTimeScale);
    // The stored number is limited to 0 to 7 before the cast, so that a bad property cannot give a
    // scale outside that range.
    graph.SetTimeSquale(static_cast<graphengine::sGraphTimeSquale>(std::clamp(scale, 0, 7)));
    // Replaces the start of the week set above, now that the scale is known.
    graph.SetStartTime(GraphStartTime(scale, now));

    TTskSyncro* syncro = Syncro();
    for (int i = 1; TNodPrepaObj* element = prepa.ElementAt(i); ++i) {
        // An element that is switched off is skipped but keeps its number: with the second of
        // three off, curves 1 and 3 are set and 2 is not.
        if (!element->GetBool()) continue;
        TGraphCurve curve;
        curve.Title = StrCut(element->Title(), 31);
        curve.Unit = StrCut(element->GetPropText(TNodPrepaObj::kPropUnit), 7);
        curve.Color = static_cast<std::uint32_t>(element->GetPropLong(TNodPrepaObj::kPropColor));
        curve.Width = element->GetPropSmall(TNodPrepaObj::kPropWidth);
        curve.ScaleMax = element->GetPropDouble(TNodPrepaObj::kPropScaleMax);
        curve.ScaleMin = element->GetPropDouble(TNodPrepaObj::kPropScaleMin);
        curve.Digit = static_cast<std::uint8_t>(element->GetPropSmall(TNodPrepaObj::kPropDigit));
        curve.Decimal = static_cast<std::uint8_t>(element->GetPropSmall(TNodPrepaObj::kPropDecimal));
        auto* trace = element->As<TNodGrphTrace>();
        if (trace != nullptr) {
            curve.Path = trace->GetCachePath();
            // Only a trace takes its drawing style from a property, limited to 0 to 6. The two
            // other element types below have a fixed style and one value in place of a file.
            curve.Kind = static_cast<std::uint8_t>(std::clamp(trace->GetPropLong(TNodGrphTrace::kPropKind), 0, 6));
            curve.AutoRange = trace->GetPropBool(TNodGrphTrace::kPropAutoRange);
            curve.TraceFull = trace->GetPropBool(TNodGrphTrace::kPropTraceFull);
            curve.Memo = trace->GetPropText(TNodGrphTrace::kPropMemo);
        } else if (element->As<TNodGrphSeuil>() != nullptr) {
            curve.Kind = graphengine::eStyleSeuil;
            curve.Value = element->GetPropDouble(TNodGrphSeuil::kPropValue);
        } else if (element->As<TNodGrphGrid>() != nullptr) {
            curve.Kind = graphengine::eStyleGrille;
            curve.Value = element->GetPropDouble(TNodGrphGrid::kPropStep);
        }
        graph.SetCurve(i, curve);
        if (trace != nullptr) {
            // The curve must be set before it is loaded, since its file path comes with it. Only
            // traces have a file to load and to keep up to date.
            graph.LoadCurve(i);
            if (syncro != nullptr) syncro->WatchTrace(trace);
        }
    }
    box.Show();
}

// Fills the value table from the graph. It does nothing unless the value panel is already visible,
// so ToggleValues shows the panel before it calls this.
void TGraphicForm::ShowValues()
{
    if (m_valueForm == nullptr || !m_graph || !PanValue.Visible()) return;
    PanValue.Show();
    PanGraphic.Hide();
    const int smallest
        = m_current != nullptr ? SmallestValueInterval(m_current->GetPropSmall(TNodPrepaGrph::kPropTimeScale)) : 0;
    // On a year scale a choice of 0 becomes 2, and the beep tells the operator that the interval
    // was changed. An empty choice (-1) is raised in the same way, to at least 0.
    if (PopUpInterval.ItemIndex() < smallest) {
        PopUpInterval.Hide();
        PopUpInterval.SetItemIndex(smallest);
        PopUpInterval.Show();
        PlayDefaultBeep();
    }
    TValueFormHooks hooks;
    if (m_main.WindowMakers().valueForm) m_main.WindowMakers().valueForm(hooks);
    if (hooks.fill) hooks.fill(*m_valueForm, *m_graph, CheckMinMax.Checked(), IntervalClamp(PopUpInterval.ItemIndex()));
}

void TGraphicForm::ChoosePrepa(const std::string& title)
{
    TNodPrepaFolder* folder = Folder();
    TNodPrepaGrph* found = folder != nullptr ? folder->FindByTitle(title) : nullptr;
    // A title that is no longer in the folder changes nothing, and neither does choosing the
    // preparation already shown.
    if (found != nullptr) ShowPrepa(found, false);
}

void TGraphicForm::ToggleValues(bool down)
{
    if (down) {
        PanValue.Show();
        PanGraphic.Hide();
        ShowValues();
    } else {
        PanGraphic.Show();
        PanValue.Hide();
    }
}

std::string TGraphicForm::ValueText()
{
    if (m_valueForm == nullptr) return {};
    TValueFormHooks hooks;
    if (m_main.WindowMakers().valueForm) m_main.WindowMakers().valueForm(hooks);
    return hooks.text ? hooks.text(*m_valueForm) : std::string();
}

void TGraphicForm::ExportValues()
{
    if (m_current == nullptr) return;
    // The text is taken before the dialog opens, so the file holds the values as they were when
    // the button was pressed, and an empty table opens no dialog.
    const std::string text = ValueText();
    if (text.empty()) return;
    std::string name = ExportFileName(m_current->Title());
    // The name goes in as the proposal and comes back as the operator's choice.
    if (!DlgSaveFile(name, 255, IntlPick(kExportTitle), ".txt", "")) return;
    // The operator's choice is a file of this machine; one that cannot be written leaves nothing behind.
    (void)OsWriteFile(name, text.data(), text.size(), TWriteMode::Replace, TMakeFolders::No);
}

void TGraphicForm::Print()
{
    if (!m_graph || m_current == nullptr) return;
    TPrintSettings& settings = m_main.PrintSettings();
    // The settings belong to the main form and are passed by reference, so what is chosen here is
    // there again for the next print.
    if (!PrinterSetupDialog(settings)) return;
    if (m_box != nullptr) m_box->Invalidate();
    std::string title = m_current->Title();
    const std::string memo = m_current->GetPropText(TNodPrepaGrph::kPropMemo);
    // A title "Boiler" with the memo "north" is printed as "Boiler (north)".
    if (!memo.empty()) title += " (" + memo + ")";
    TPrintOutcome outcome;
    std::string error;
    // The control reports nothing: a page that could not be made is simply missing.
    (void)PrintForm(*this, title, settings, outcome, error);
}

} // namespace plotwing
