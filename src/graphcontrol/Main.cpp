#include "graphcontrol/Main.h"

#include "graphcontrol/WGrphGraphic.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphcontrol/WGrphProcess.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"

#include <cstdlib>
#include <utility>

namespace plotwing {

DORVAN_NOD_CLASS_DEF(TNodHard_K2Graph, TNodHard, TNodHard::StaticClass().Info())

namespace {

inline constexpr std::int32_t kHubId = 2;
inline constexpr std::int32_t kNetworkId = 3;
inline constexpr std::uint16_t kHttpPort = 80;
inline constexpr std::int32_t kRetryDelay = 4;
inline constexpr std::uint8_t kHardChildAttrib = 0xB7; // as the program's hardware folder makes them

// For the road tests only (see TNodProcess::SetTestEdit): the title of an element to add to the first
// preparation once the preparations are loaded, and to save back.
std::string TestEditTitle()
{
    const char* title = std::getenv("DORVAN_PLOTWING_TEST_EDIT");
    return title != nullptr ? title : "";
}

} // namespace

void TNodHard_K2Graph::StateChanged(TNodCommand kind)
{
    TNodHard::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // The hub first: the LAN registers with it as it is made (this folder is the context's hardware folder).
    (void)AddPropNamed(kHubId, TNodTCPIP::StaticClass(), kHardChildAttrib, "TCPIP");
    TNod* lan = AddPropNamed(kNetworkId, TNodNetTCPEthernet::StaticClass(), kHardChildAttrib, "LAN");
    SetLocalNetwork(lan);
    AddDefaultConnections();
    if (auto* network = lan != nullptr ? lan->As<TNodNetIP>() : nullptr) (void)network->SetBool(true);
}

void TNodHard_K2Graph::AddDefaultConnections()
{
    TNod* lan = LocalNetwork();
    if (lan == nullptr) return;
    TNod* found = lan->ChildByName("HTTP");
    auto* cnx = found != nullptr ? found->As<TNodConnexionTCP>() : nullptr;
    if (cnx == nullptr) {
        TNod* made = TNod::Create(TNodConnexionTCP::StaticClass(), "HTTP", *lan);
        cnx = made != nullptr ? made->As<TNodConnexionTCP>() : nullptr;
    }
    if (cnx == nullptr) return;
    static_cast<TNodConnexion*>(cnx)->Setup(false, kRetryDelay, ":", "", "", kProtocolHTTPCustomer, TCnxKind::Customer);
    cnx->SetHotePort(0);
    cnx->SetDestPort(kHttpPort);
    (void)cnx->SetBool(true);
}

TNodProcess* TNodHard_K2Graph::BuildBaseTree(TNodRoot& root)
{
    if (TNod* old = root.ChildByIdOfClass(kProcessId, TNodProcess::StaticClass())) root.FreeChild(*old);
    TNod* made = TNod::Create(TNodProcess::StaticClass(), kProcessName, root);
    if (made == nullptr) return nullptr;
    auto* process = static_cast<TNodProcess*>(made);
    process->SetID(kProcessId);
    process->SetAttrib(kProcessAttrib);
    return process;
}

std::string ControlVersionText() { return "v@xo-graph v0.6.0 04/05/2011 (Beta)"; }

TMainGraphFiche::TMainGraphFiche(TPathMapper paths)
    : TWForm(nullptr)
    , m_paths(std::move(paths))
    , m_versionCaption(ControlVersionText())
{
    RegisterTreeClasses(m_registry);
    RegisterPrepaClasses(m_registry);
    // The control's HTTP client protocol, in the control's own protocol registry (registered once).
    (void)RegisterHttpCustomerProtocol(ProtocolRegistry());
    RunStep(TFormStep::Build);
}

// A form freed without its stop step (FreeForm) still lets its tree go first; the loop it attached goes with the
// control, so the networks of a later control find none until that control attaches its own.
TMainGraphFiche::~TMainGraphFiche()
{
    FreeAll();
    if (m_loop != nullptr && TNodNetIPWindows::AttachedLoop() == m_loop) TNodNetIPWindows::AttachLoop(nullptr);
}

void TMainGraphFiche::Step(TFormStep step)
{
    TWForm::Step(step);
    switch (step) {
    case TFormStep::Build:
        SetBorderStyle(TFormBorderStyle::None);
        SetAlign(TAlign::Client);
        m_print.applicationTitle = std::string(kControlTitle);
        return;
    case TFormStep::Load:
    case TFormStep::Flush:
        return;
    case TFormStep::Refresh:
        if (m_root) m_root->Run();
        if (m_closeRequest) {
            FreeAll();
            Hide();
            m_closeRequest = false;
        }
        return;
    case TFormStep::Stop:
    case TFormStep::Free:
        FreeAll();
        FreeWindow(m_about);
        return;
    }
}

void TMainGraphFiche::FreeWindow(TWForm*& form)
{
    if (form == nullptr) return;
    TWForm* going = form;
    form = nullptr;
    TWForm::FreeForm(*going);
}

// The tree first: the windows watch its nodes and let them go as they are freed.
void TMainGraphFiche::FreeAll()
{
    m_root.reset();
    FreeWindow(m_statistics);
    TWForm* graphic = m_graphic;
    m_graphic = nullptr;
    FreeWindow(graphic);
    FreeWindow(m_prepaEditor);
    FreeWindow(m_traceList);
}

void TMainGraphFiche::SetWindowMakers(TControlWindowMakers makers)
{
    m_makers = std::move(makers);
    if (m_about == nullptr && m_makers.about) m_about = m_makers.about(*this);
}

void TMainGraphFiche::ShowAbout()
{
    if (m_about != nullptr) m_about->ShowForm();
}

void TMainGraphFiche::ShowPrepaEditor()
{
    if (m_prepaEditor != nullptr && m_editAllowed) m_prepaEditor->ShowForm();
}

void TMainGraphFiche::AttachLoop(TEventLoop& loop)
{
    m_loop = &loop;
    TNodNetIPWindows::AttachLoop(&loop);
}

void TMainGraphFiche::Apply(const GraphParamRecord& record, std::string_view acxParams)
{
    FreeAll();
    m_record = record;
    m_acxParams = StrCut(acxParams);

    SetTimeZone(record.zone);
    SetSummerHour(record.summer != 0);

    m_workFolder = StrCut(record.folder + "\\" + record.site, kWorkFolderMax);
    m_workFolderPath = m_paths.Map(m_workFolder);
    // A folder that cannot be made is not reported here: the file operations under it fail one by one.
    if (m_workFolderPath) (void)OsMakeDirs(*m_workFolderPath);

    m_editAllowed = AcxParamsAllowEdit(m_acxParams);

    m_root = TNodRoot::Create(false);
    m_root->SetRegistry(&m_registry);
    (void)m_root->AddPropNamed(kHardId, TNodHard_K2Graph::StaticClass(), kHardAttrib, kHardName);
    // The process node's children are made before the tree starts: they need the applied values.
    if (TNodProcess* process = TNodHard_K2Graph::BuildBaseTree(*m_root)) {
        process->SetApplied(m_record, m_workFolder, m_workFolderPath, m_paths);
        process->BuildChildren();
        process->SetTestEdit(TestEditTitle());
    }
    m_root->Run(); // the first pass starts the tree

    // The windows, each built as it is made; the graph window fills this form.
    m_print.folder = m_workFolderPath.value_or(std::string());
    m_print.fileName.clear();
    auto& graphic = Make<TGraphicForm>(*this);
    graphic.RunStep(TFormStep::Build);
    m_graphic = &graphic;
    if (m_makers.prepaEditor) m_prepaEditor = m_makers.prepaEditor(*this);
    if (m_makers.traceList) m_traceList = m_makers.traceList(*this);
    if (m_makers.statistics) m_statistics = m_makers.statistics(*this);
    graphic.SetParent(this);
    graphic.SetAlign(TAlign::Client);
    graphic.Show();
    if (TNodProcess* process = Process()) process->SetWindowWatches(true);

    m_versionCaption = ControlVersionText() + " =>" + record.host;
    Show();
    // The new windows are translated now that the edit right is known.
    for (TWForm* window : { static_cast<TWForm*>(m_graphic), m_prepaEditor, m_traceList, m_statistics })
        if (window != nullptr) window->RunStep(TFormStep::Load);
}

TNodProcess* TMainGraphFiche::Process() const
{
    if (!m_root) return nullptr;
    TNod* process = m_root->ChildByIdOfClass(kProcessId, TNodProcess::StaticClass());
    return process != nullptr ? static_cast<TNodProcess*>(process) : nullptr;
}

} // namespace plotwing
