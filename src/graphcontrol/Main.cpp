#include "graphcontrol/Main.h"

#include "graphcontrol/WGrphProcess.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"

#include <utility>

namespace plotwing {

std::string ControlVersionText() { return "v@xo-graph v0.6.0 04/05/2011 (Beta)"; }

TMainGraphFiche::TMainGraphFiche(TPathMapper paths)
    : m_paths(std::move(paths))
    , m_versionCaption(ControlVersionText())
{
    Step(TFormStep::Build);
}

TMainGraphFiche::~TMainGraphFiche() { Step(TFormStep::Stop); }

void TMainGraphFiche::Step(TFormStep step)
{
    switch (step) {
    case TFormStep::Build:
        m_built = true;
        return;
    case TFormStep::Load:
    case TFormStep::Flush:
        return;
    case TFormStep::Refresh:
        if (m_root) m_root->Run();
        if (m_closeRequest) {
            FreeAll();
            m_visible = false;
            m_closeRequest = false;
        }
        return;
    case TFormStep::Stop:
    case TFormStep::Free:
        FreeAll();
        m_built = false;
        return;
    }
}

void TMainGraphFiche::FreeAll() { m_root.reset(); }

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
    auto* process = static_cast<TNodProcess*>(TNod::Create(TNodProcess::StaticClass(), kProcessName, *m_root));
    process->SetID(kProcessId);
    process->SetAttrib(kProcessAttrib);
    process->SetApplied(m_record, m_workFolder, m_workFolderPath, m_paths);
    process->BuildChildren();
    m_root->Run(); // the first pass starts the tree

    m_versionCaption = ControlVersionText() + " =>" + record.host;
    m_visible = true;
}

TNodProcess* TMainGraphFiche::Process() const
{
    if (!m_root) return nullptr;
    TNod* process = m_root->ChildByIdOfClass(kProcessId, TNodProcess::StaticClass());
    return process != nullptr ? static_cast<TNodProcess*>(process) : nullptr;
}

} // namespace plotwing
