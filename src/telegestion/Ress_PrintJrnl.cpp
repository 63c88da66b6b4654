// The journal printer: the resource's cycle, its socket and handler, its pages.

#include "telegestion/Ress_PrintJrnl.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Page.h"
#include "telegestion/TeleAlarmMail.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::int32_t kTextCaption = 3530001; // "Impression of the Log"
constexpr std::int32_t kTextPrinterCnx = 3530201; // "Printer Connexion"
constexpr std::int32_t kTextPrintedEvents = 3530401; // "Printed events"
constexpr std::int32_t kTextIfNotification = 3530601; // "If Notification"
// The order is that of the PrintKind values 0 to 3, which ParameterPage uses as index and
// PrintKindPasses interprets; the three must change together.
constexpr std::int32_t kTextKindChoices[] = { 3530801, 3531001, 3531201, 3531401 }; // "All" ... "System"
constexpr std::int32_t kTextFormatOfEvent = 3531601; // "Format of an event"
constexpr std::int32_t kTextPrintExample = 3531801; // "Print an example of an event"
constexpr std::int32_t kTextExample = 3524601; // "Example of result"
constexpr std::int32_t kTextFormat = 3110301; // "Format"
constexpr std::int32_t kTextGroup = 71133; // "Group"
constexpr std::int32_t kTextThisResourceGroups = 3536401; // "This resource groups"
constexpr std::int32_t kTextFormattingSignpost = 3536601; // "Formatting signpost"
constexpr std::int32_t kTextEventSignpost = 3536801; // "Event signpost"
constexpr std::int32_t kTextCarriageReturn = 3537001; // "Carriage Return"
constexpr std::int32_t kTextLineFeed = 3537201; // "Line Feed"
constexpr std::int32_t kTextTabulation = 3537401; // "Tabulation"

constexpr char kFormFeed = 12;

} // namespace

// ---------------------------------------------------------------------------------------------------
// The socket and its handler

bool TSocketTextPrinter::PrinterWrite(std::string_view text)
{
    // The buffer exists only between Opened and Closing, so false means that the line is not open
    // and the caller may keep its text. A text longer than kShortStringMax is cut and still
    // returns true.
    if (m_buffer == nullptr) return false;
    m_buffer->AddStr(text.substr(0, kShortStringMax));
    return true;
}

// PrinterWrite only fills the buffer; the sending happens here, at the ticks. Closing drops the
// buffer with whatever was not sent.
void TSocketTextPrinter::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_buffer = std::make_unique<TBuffer>(1024, 1024);
        return;
    case TTeleEvent::Closing:
        m_buffer.reset();
        return;
    case TTeleEvent::Tick:
        // The line takes what it can; the rest waits in the buffer for the next tick.
        if (m_buffer != nullptr && !m_buffer->IsEmpty() && Handler() != nullptr) (void)Handler()->Send(*m_buffer);
        return;
    }
}

TStatus TMessagerieTextPrinter::Receive(TBuffer& buffer)
{
    // The printer is written to and not listened to: what it sends back is emptied from the buffer
    // so that it does not pile up.
    buffer.Clear();
    return TStatus::Ok;
}

// Choice 1 prints pulses and appearances, 2 adds disappearances, 3 prints system events alone, and
// 0 or any other value lets everything through. An event of kind None therefore passes only with
// that last choice.
bool PrintKindPasses(std::uint8_t printKind, std::uint8_t eventKind)
{
    const auto kind = static_cast<JrnlEventKind>(eventKind);
    switch (printKind) {
    case 1:
        return kind == JrnlEventKind::Pulse || kind == JrnlEventKind::Appearance;
    case 2:
        return kind == JrnlEventKind::Pulse || kind == JrnlEventKind::Appearance
            || kind == JrnlEventKind::Disappearance;
    case 3:
        return kind == JrnlEventKind::System;
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------------------------------
// The resource

constinit const TNodPropDecl TNodRessPrintJrnl::kProps[] = {
    NodProp(TRessPrintProp::Connexion, "Connexion", TNodAlias::StaticClass, kRessPropSaved),
    NodProp(TRessPrintProp::HyperText, "HyperText", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessPrintJrnl::m_hyperText>(),
    NodProp(TRessPrintProp::PrintKind, "PrintKind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessPrintJrnl::m_printKind>()
        .Range(0, 3),
    NodProp(TRessPrintProp::ToDiff, "ToDiff", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessPrintJrnl::m_toDiff>(),
    NodProp(TRessPrintProp::PrintAll, "PrintAll", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(4, 1),
    NodProp(TRessPrintProp::PrintHold, "PrintHold", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(7, 1),
    NodProp(TRessPrintProp::PrintAck, "PrintAck", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(10, 1),
    NodProp(TRessPrintProp::NewPage, "NewPage", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(15, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessPrintJrnl, TNodRess, ClassInfo(1, TNodRessPrintJrnl::kClassCode, kDefaultIcon, kTextCaption))

TNodRessPrintJrnl::TNodRessPrintJrnl() { AddClassOptions(0x1A8); }

void TNodRessPrintJrnl::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    // The default format is set at creation only, so other changes of state leave a text edited by
    // the user alone. In it ^R, ^L and ^T stand for carriage return, line feed and tabulation.
    if (kind == TNodCommand::Create)
        m_hyperText = "^2  \"^8\"^R^L ^TRess: \"^4\" " + IntlText(TTeleText::Status) + ": ^5^R^L^L";
}

bool TNodRessPrintJrnl::InputOn(std::int32_t id)
{
    // A child that is missing or is not a digital input counts as off, so the callers need no test
    // of their own.
    TNod* input = ChildById(id);
    auto* boolean = input != nullptr ? input->As<TNodPropIOInBoolean>() : nullptr;
    return boolean != nullptr && boolean->Read();
}

void TNodRessPrintJrnl::PropChanged(TNod& node)
{
    TNodRess::PropChanged(node);
    // Only the resource's own properties count. PrintHold has no case below because Cycle reads it
    // each time it is about to look for an event.
    if (node.Parent() != this) return;
    switch (node.ID()) {
    case TRessPrintProp::PrintAll:
        // The running pass walks the journal again from its oldest event.
        if (InputOn(TRessPrintProp::PrintAll)) {
            // The cursor at 0 places the search before the first event. The pass must also be
            // marked as running, because Cycle would otherwise start a new one and move the cursor
            // to the newest event.
            m_cursor = 0;
            m_lastPrinted = 0;
            m_running = true;
        }
        return;
    case TRessPrintProp::PrintAck:
        // What was not printed yet is dropped: the next cycle starts again at the newest event.
        if (InputOn(TRessPrintProp::PrintAck)) m_running = false;
        return;
    case TRessPrintProp::NewPage:
        // The form feed is queued and goes out at a later cycle, ahead of any event. The size
        // limit matters because PrinterWrite cuts at the same length and Cycle then clears the
        // whole queue: a longer one would lose its end.
        if (InputOn(TRessPrintProp::NewPage) && m_control.size() < kShortStringMax) m_control += kFormFeed;
        return;
    default:
        return;
    }
}

// The printer is looked up again at each cycle through the alias, so a change of connection takes
// effect without a restart. The result is null when the alias leads to no connection or when its
// socket belongs to another protocol.
TSocketTextPrinter* TNodRessPrintJrnl::Printer()
{
    TNod* alias = ChildById(TRessPrintProp::Connexion);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    auto* connexion = target != nullptr ? target->As<TNodConnexion>() : nullptr;
    return connexion != nullptr ? dynamic_cast<TSocketTextPrinter*>(connexion->Socket()) : nullptr;
}

void TNodRessPrintJrnl::Process()
{
    // The first call runs at once, as the timer holds no meaningful time until Cycle has set it.
    if (m_nextArmed && !MsTimerExpired(m_next)) return;
    Cycle();
}

// Each cycle does one thing at most, in this order: queued control characters, the example, then
// one event. The delay chosen on the way decides when the next cycle comes. Without a journal or a
// printer the fault stays set and the pending work is kept.
void TNodRessPrintJrnl::Cycle()
{
    std::uint16_t delay = kIdleMs;
    bool fault = true;
    TNodJrnl* journal = JrnlContext().journal;
    TSocketTextPrinter* printer = journal != nullptr ? Printer() : nullptr;
    if (printer != nullptr && !printer->PrinterFree()) {
        // A busy printer is not a fault at once: it becomes one when it has not been free for
        // kBusySeconds, counted from the last cycle that found it free.
        fault = Uptime() > m_watchdog;
    } else if (printer != nullptr) {
        fault = false;
        m_watchdog = Uptime() + kBusySeconds;
        if (!m_control.empty()) {
            // The queue is cleared only when the printer accepted it; otherwise it is tried again
            // at the next cycle.
            if (printer->PrinterWrite(m_control)) m_control.clear();
            delay = kPrintedMs;
        } else if (m_exampleWanted) {
            // The request is dropped before the write, so an example is tried once and cannot hold
            // up the events behind it.
            m_exampleWanted = false;
            (void)printer->PrinterWrite(JrnlExpandSample(m_hyperText));
            delay = kPrintedMs;
        } else if (m_running) {
            if (journal->EventCount() == 0) {
                // In an empty journal the old position means nothing, so the pass goes back to the
                // start and the status shows no printed event.
                m_cursor = 0;
                m_lastPrinted = 0;
            } else if (!InputOn(TRessPrintProp::PrintHold)) {
                // The search is given a copy of the cursor, which it may move forward over events
                // that do not match. While PrintHold is on this is not reached, so the cursor
                // stays and printing resumes from the same place.
                std::int32_t after = m_cursor;
                if (TJrnlEvent* event = journal->NextEventMatching(GetAttribSet(), after, m_toDiff)) {
                    // The cursor moves before the kind is tested, so an event that is filtered out
                    // is not found again. With choice 1, a cursor at 41 and a disappearance with
                    // id 45, the cursor becomes 45, nothing is printed and the last printed id
                    // stays as it was.
                    m_cursor = event->Id();
                    delay = kPassedMs;
                    const auto kind = static_cast<std::uint8_t>(event->Record().Kind);
                    if (PrintKindPasses(static_cast<std::uint8_t>(m_printKind), kind)
                        && printer->PrinterWrite(JrnlEventExpandText(*event, m_hyperText))) {
                        m_lastPrinted = event->Id();
                        delay = kPrintedMs;
                    }
                } else {
                    // The events passed over move the cursor too.
                    m_cursor = std::max(m_cursor, after);
                }
            }
        } else if (journal->EventCount() > 0) {
            // A new pass prints what arrives from now on.
            m_running = true;
            // Events already in the journal are skipped by starting at the newest id. This is also
            // how PrintAck drops what is waiting: it stops the pass and this branch starts
            // another.
            m_cursor = journal->LastEventId();
            m_lastPrinted = 0;
        }
    }
    // The fault and the timer are set on every path through the cycle, so the fault clears by
    // itself once the printer is free again.
    SetFault(fault);
    MsTimerSet(m_next, delay);
    m_nextArmed = true;
}

std::string TNodRessPrintJrnl::GetValueText()
{
    // An id of 0 means that nothing has been printed in this pass, not that an event 0 was.
    if (m_lastPrinted == 0) return "---";
    char text[16];
    // The id is padded to ten digits, so 45 gives "ID:0000000045". The ten digits are enough for
    // any positive 32-bit id, and the text fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "ID:%010d", m_lastPrinted);
    return text;
}

void TNodRessPrintJrnl::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The command is accepted only from the format page and from user level 3 up; in any other
    // case it goes to the base class.
    if (code == kExampleCommand && html.PageMode() == kFormatPage && html.UserLevel() >= 3) {
        // The page only leaves a request, since the printer may be busy; Cycle prints it when its
        // turn comes. Several requests before that give one example.
        m_exampleWanted = true;
        return;
    }
    TNodRess::OnWebCommand(html, text, code);
}

void TNodRessPrintJrnl::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() < 3) return;
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    html.WriteNodTabIntl(kTextFormat, this, 0, "", kFormatPage);
}

void TNodRessPrintJrnl::ParameterPage(THTMLPage& html)
{
    const std::int32_t page = html.PageMode();
    if (page == TRessPage::Status) {
        TNodRess::ParameterPage(html);
        html.FormTableBeginDefault();
        html.WriteInfoRow(IntlText(TTeleText::StatusColon), GetValueText());
        html.TableEnd();
        return;
    }
    if (page == kFormatPage) {
        html.FormTableBeginDefault();
        html.WriteSectionRowIntl(kTextFormatOfEvent);
        html.WriteNodValueRow(IntlText(kTextFormat), 100, {}, ChildById(TRessPrintProp::HyperText), true, false);
        // The sample is expanded from the current format by the same call that Cycle prints, so
        // the page shows what the example button will put on paper.
        html.WriteInfoRow(IntlText(kTextExample), JrnlExpandSample(m_hyperText));
        html.WriteSectionRowIntl(kTextFormattingSignpost);
        html.WriteInfoRow("^R", IntlText(kTextCarriageReturn));
        html.WriteInfoRow("^L", IntlText(kTextLineFeed));
        html.WriteInfoRow("^T", IntlText(kTextTabulation));
        MailWriteTagLegend(html, kTextEventSignpost);
        html.TableEnd();
        html.FormTableBeginDefault();
        html.WriteButtonRow("", IntlText(kTextPrintExample), 250, kExampleCommand);
        html.TableEnd();
        return;
    }
    if (page != TRessPage::Parameters) {
        TNodRess::ParameterPage(html);
        return;
    }
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Communication);
    // The list offers connections of the text printer protocol, the one whose socket Printer()
    // accepts.
    if (TNod* cnx = ChildById(TRessPrintProp::Connexion))
        WriteConnexionSelect(html, kTextPrinterCnx, *cnx, TProtocolSet { kProtocolTextPrinter },
            TNodConnexion::StaticClass(), TCnxKindSet {});
    html.WriteSectionRowIntl(kTextPrintedEvents);
    html.WriteInfoRow(IntlText(kTextGroup), IntlText(kTextThisResourceGroups));
    std::string kinds;
    for (int k = 0; k < 4; ++k) {
        // The '#' marks the current choice. With PrintKind 2 the list reads
        // "0=...|1=...|#2=...|3=...|".
        if (k == m_printKind) kinds += "#";
        kinds += std::to_string(k) + "=" + IntlText(kTextKindChoices[k]) + "|";
    }
    html.WriteNodOptionSelectRow(IntlText(TTeleText::Kind), kinds, ChildById(TRessPrintProp::PrintKind), 0);
    html.WriteNodCheckBoxRow(IntlText(kTextIfNotification), true, ChildById(TRessPrintProp::ToDiff));
    html.TableEnd();
}

bool RegisterTextPrinterProtocol(TProtocolRegistry& registry)
{
    // This ties the protocol number to the handler and socket classes; the cast in Printer()
    // relies on a connection of this protocol having a TSocketTextPrinter.
    return registry.Register(
        TProtocolClassOf<kProtocolTextPrinter, TMessagerieTextPrinter, TSocketTextPrinter>::Instance());
}

void RegisterTelePrinterClasses(TNodClassRegistry& registry) { registry.Register(TNodRessPrintJrnl::StaticClass()); }
