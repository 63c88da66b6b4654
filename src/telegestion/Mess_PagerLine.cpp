// The pager protocols' shared socket: the action, the user's events and their commit.

#include "telegestion/Mess_PagerLine.h"

#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "telegestion/Tele_Alarm.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"
#include "web/Srv_User.h"

// The action is looked up by its number at each call and no pointer is kept, so an action that
// went during the call gives nil here. User, Agent, SetPart and ArmWatchdog all go through this
// lookup and inherit that nil.
TATAction* TSocketPagerLine::Action() const
{
    TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr || Params().TeleActionId == 0) return nullptr;
    return folder->FindAction(Params().TeleActionId);
}

TNodUser* TSocketPagerLine::User() const
{
    TATAction* action = Action();
    return action != nullptr && action->Target() != nullptr ? action->Target()->As<TNodUser>() : nullptr;
}

TNodATARTCMess* TSocketPagerLine::Agent() const
{
    TATAction* action = Action();
    return action != nullptr && action->Agent() != nullptr ? action->Agent()->As<TNodATARTCMess>() : nullptr;
}

bool TSocketPagerLine::TakeUser()
{
    TNodUser* user = User();
    if (user == nullptr) return false;
    // The groups are read once for the whole call. The in-flight id starts equal to the committed
    // one, so a Commit before NextEvent has found anything moves no id forward.
    m_groups = UserDiffGroups(*user);
    m_committedId = user->WorkingEventId();
    m_inFlightId = m_committedId;
    return true;
}

TJrnlEvent* TSocketPagerLine::NextEvent()
{
    const TNodJrnl* journal = JrnlContext().journal;
    if (journal == nullptr) return nullptr;
    // The search starts from a copy, and the committed id stays put until Commit. With 40
    // committed and 43 found, 43 is in flight, and asking again before the commit starts from 40
    // once more.
    std::int32_t id = m_committedId;
    TJrnlEvent* event = journal->NextEventToDiffuse(m_groups, id);
    if (event != nullptr) m_inFlightId = event->Id();
    return event;
}

std::string TSocketPagerLine::EventText(const TJrnlEvent& event) const
{
    const TNodATARTCMess* agent = Agent();
    return JrnlEventExpandText(event, agent != nullptr ? std::string_view(agent->HyperText()) : "???");
}

void TSocketPagerLine::Commit()
{
    // The socket's own id moves even when the user has gone, so the conversation goes on to the
    // following event.
    m_committedId = m_inFlightId;
    if (TNodUser* user = User()) {
        user->AdvanceLastEventId(m_inFlightId);
        user->SetWorkingEventId(m_inFlightId);
    }
}

void TSocketPagerLine::SetPart(std::uint8_t mark)
{
    if (TATAction* action = Action()) action->SetPart(0, mark);
}

void TSocketPagerLine::ArmWatchdog()
{
    if (TATAction* action = Action()) action->ArmExchangeWatchdog();
}

void TMessageriePagerLine::FlushOutput()
{
    if (m_output.empty()) return;
    TBuffer buffer;
    buffer.AddStr(m_output);
    // Only an accepted buffer empties the output; otherwise the same bytes, with those appended
    // since, are offered again.
    if (Send(buffer) == TStatus::Ok) m_output.clear();
}

void TMessageriePagerLine::Event(TTeleEvent kind)
{
    if (kind == TTeleEvent::Opened || kind == TTeleEvent::Closing) {
        m_input.clear();
        m_output.clear();
    }
    if (kind == TTeleEvent::Tick) FlushOutput();
    TMessagerieMono::Event(kind);
}
