// The resource that watches a telegestion agent.

#include "telegestion/Tele_Ress.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Status.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Page.h"
#include "telegestion/Tele_Agent.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_PropIO.h"

// Status has a getter and no setter here: its value changes in Process, which raises the change
// itself.
constinit const TNodPropDecl TNodRessTelegestion::kProps[] = {
    NodProp(TRessTeleProp::Agent, "Agent", TNodAlias::StaticClass, kRessPropSaved),
    NodProp(TRessTeleProp::Status, "Status", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Get<&TNodRessTelegestion::m_status>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessTelegestion, TNodRess, ClassInfoDefault(1, 0))

TNodRessTelegestion::TNodRessTelegestion()
{
    // Its witness posts its appearances only, as pulses.
    AddClassOptions(TRessOption::PulseJournal);
    SetWitnessSourceText(TTeleText::WitnessCaption);
}

// Follows the alias to its final target and keeps a plain pointer to it, or nil when the alias is
// missing, leads nowhere or leads to another class. It runs at Start, when Agent changes and at
// the head of Process, because that pointer does not keep the agent alive.
void TNodRessTelegestion::ResolveAgent()
{
    TNod* alias = ChildById(TRessTeleProp::Agent);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    m_agent
        = target != nullptr && target->IsOfClass(AcceptedAgentClass()) ? target->As<TNodAgentTelegestion>() : nullptr;
}

void TNodRessTelegestion::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Start) ResolveAgent();
    // The pointer is dropped here so that nothing reaches for the agent once this resource is
    // destroyed.
    if (kind == TNodCommand::Destroy) m_agent = nullptr;
}

void TNodRessTelegestion::PropChanged(TNod& node)
{
    TNodRess::PropChanged(node);
    if (node.Parent() == this && node.ID() == TRessTeleProp::Agent) ResolveAgent();
}

void TNodRessTelegestion::Process()
{
    // An agent freed meanwhile is no longer the alias's target.
    ResolveAgent();
    // Without an agent the status is 0, the same as an agent that is off. Clearing the alias while
    // the agent shows 2 therefore gives one change, from 2 to 0.
    const std::int32_t status = m_agent != nullptr ? m_agent->RunState() : 0;
    if (status != m_status) {
        m_status = status;
        ChangedById(TRessTeleProp::Status);
    }
    // Set at each pass, unlike Status; having no agent switches the witness input off.
    SetWitnessInput(m_agent != nullptr && m_agent->InError());
}

std::string TNodRessTelegestion::GetValueText()
{
    // A missing agent reads as a stopped one.
    return m_agent != nullptr ? m_agent->StateText() : RunStateText(TRunState::Stop);
}

void TNodRessTelegestion::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TTeleText::Parameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessTelegestion::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    if (subPage == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(IntlText(TTeleText::StatusColon), GetDisplayValue());
        html.TableEnd();
        RessWriteAcknowledgeButton(html, *this);
        return;
    }
    // The level is tested again, since hiding the tab does not stop the page from being requested
    // by its number. A lower level gets the base class's page.
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        auto* alias = dynamic_cast<TNodAlias*>(ChildById(TRessTeleProp::Agent));
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TTeleText::Link);
        html.FieldRowBegin(IntlText(TTeleText::Agent));
        // Without the folder or the alias the row stays empty, but it is still closed below, so
        // the table remains well formed.
        if (TNodFolderTelegestion* agents = TelegestionFolder(); agents != nullptr && alias != nullptr)
            agents->WriteAgentSelect(html, *alias, AcceptedAgentClass(), {});
        html.FieldRowEnd();
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}
