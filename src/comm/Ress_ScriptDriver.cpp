/*
 * Couples a script task to a line through two byte buffers that exist only between Start and Stop.
 * The line side calls OnReceive, which moves arriving bytes into the receive buffer, and
 * GetTxBuffer, which lends the transmit buffer and answers false to end the conversation.
 * Exchanges stamp the uptime, from which each tick works out whether the link counts as active.
 * The task holds raw pointers to the buffers, so it is told through SetLink whenever they are made
 * or dropped. The page shows the state or edits the settings.
 */
#include "comm/Ress_ScriptDriver.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "script/Nod_Script.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr int kTabStatus = 0;
constexpr int kTabParameters = 1;
constexpr std::uint8_t kInstallerLevel = 3;

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) { return std::clamp(value, low, high); }

} // namespace

// ---- script driver -------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessScriptDriver::kProps[] = {
    NodProp(TScriptProp::Connexion, "Connexion", TNodAlias::StaticClass, kFlagsSaved),
    NodProp(TScriptProp::RxSize, "RxSize", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Get<&TNodRessScriptDriver::m_rxSize>()
        .Set<&TNodRessScriptDriver::WriteBufferSetting>(),
    NodProp(TScriptProp::TxSize, "TxSize", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Get<&TNodRessScriptDriver::m_txSize>()
        .Set<&TNodRessScriptDriver::WriteBufferSetting>(),
    NodProp(TScriptProp::RxStrip, "RxStrip", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodRessScriptDriver::RxStripNumber>()
        .Set<&TNodRessScriptDriver::WriteBufferSetting>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessScriptDriver, TNodRessScript, ClassInfo(0, 312, kDefaultIcon, kTextScriptDriverCaption))

void TNodRessScriptDriver::StateChanged(TNodCommand kind)
{
    TNodRessScript::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_rxSize = 1000;
        m_txSize = 200;
        if (TNod* alias = ChildById(TScriptProp::Connexion))
            alias->As<TNodAlias>()->SetTargetClass(TNodConnexion::StaticClass());
        if (TNodScriptTsk* task = Task()) task->AddOptions(kScriptTaskLineOption);
        break;
    case TNodCommand::Start:
        // An end request left pending by the previous run must not end the new one.
        m_endAskedAt = -1;
        MakeBuffers();
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Process();
        break;
    case TNodCommand::Stop:
        // The task must let go of its pointers before the buffers are freed, or its script could
        // touch freed memory.
        if (TNodScriptTsk* task = Task()) task->SetLink(0, nullptr, nullptr);
        m_rx.reset();
        m_tx.reset();
        TickEnable(false);
        break;
    default:
        break;
    }
}

void TNodRessScriptDriver::MakeBuffers()
{
    const auto rx = static_cast<std::size_t>(m_rxSize);
    const auto tx = static_cast<std::size_t>(m_txSize);
    m_rx = std::make_unique<TBuffer>(rx, rx);
    m_tx = std::make_unique<TBuffer>(tx, tx);
    if (TNodScriptTsk* task = Task()) task->SetLink(m_rxStrip ? '\r' : '\0', m_rx.get(), m_tx.get());
}

// Sizes are clamped, so writing 50 stores 100; for RxStrip only 1 turns stripping on. Before Start
// there are no buffers, so the value is just stored and Start uses it. RxStrip rebuilds them too,
// because its terminator reaches the task only through SetLink.
void TNodRessScriptDriver::WriteBufferSetting(std::int32_t id, const QodValue& value)
{
    if (id == TScriptProp::RxSize) m_rxSize = Clamp(QodGetLong(value), kSizeMin, kSizeMax);
    if (id == TScriptProp::TxSize) m_txSize = Clamp(QodGetLong(value), kSizeMin, kSizeMax);
    if (id == TScriptProp::RxStrip) m_rxStrip = QodGetLong(value) == 1;
    // New sizes take effect at once: the buffers are made again (what they held is lost).
    if (m_rx) MakeBuffers();
    ChangedById(id);
}

// Nil when the alias child is missing or points to nothing; StatusText then reports "No
// Connexion".
TNodConnexion* TNodRessScriptDriver::Connexion()
{
    auto* alias
        = ChildById(TScriptProp::Connexion) != nullptr ? ChildById(TScriptProp::Connexion)->As<TNodAlias>() : nullptr;
    TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
    return target != nullptr ? target->As<TNodConnexion>() : nullptr;
}

void TNodRessScriptDriver::StampActivity() { m_lastActivity = Uptime(); }

// With a last exchange at uptime 100 the link is active up to 102 and inactive from 103. The
// initial stamp of -1000 keeps a fresh driver inactive.
void TNodRessScriptDriver::Process() { SetLinkActive(Uptime() - m_lastActivity < kActiveSeconds); }

TStatus TNodRessScriptDriver::OnReceive(TBuffer& buffer)
{
    if (!m_rx) return TStatus::ErrorMemory;
    if (buffer.IsEmpty()) return TStatus::Ok;
    StampActivity();
    // The room is the size asked for (the buffer's own capacity may be rounded up).
    const auto limit = static_cast<std::size_t>(m_rxSize);
    const std::size_t room = limit > m_rx->Size() ? limit - m_rx->Size() : 0;
    // Bytes that do not fit stay in the caller's buffer. With RxSize 1000, 990 bytes held and 25
    // arriving, 10 are taken and 15 remain. Stripped bytes count as taken, so fewer than 10 may be
    // stored.
    const std::size_t taken = std::min(room, buffer.Size());
    for (std::size_t i = 0; i < taken; ++i) {
        const std::uint8_t b = buffer.Data()[i];
        // The byte is unsigned, so values from 128 up pass. A CR LF pair keeps only its CR, the
        // terminator given to the task in this mode.
        if (m_rxStrip && b != 9 && b != 13 && b < 32) continue;
        m_rx->AddByte(b);
    }
    buffer.Delete(0, taken, TFit::Loose);
    return TStatus::Ok;
}

bool TNodRessScriptDriver::GetTxBuffer(TBuffer*& out)
{
    StampActivity();
    out = m_tx.get();
    // TakeEndRequest clears the request as it reads it, so m_endAskedAt has to remember it between
    // calls. A request at uptime 50 with text queued answers true until 52, then false from 53, or
    // earlier once the buffer is empty.
    if (TakeEndRequest() || m_endAskedAt >= 0) {
        // What the script queued before it asked to end the conversation still goes out first (its
        // goodbye, typically); a line that cannot take it within kActiveSeconds ends all the same.
        if (m_endAskedAt < 0) m_endAskedAt = Uptime();
        if (m_tx && !m_tx->IsEmpty() && Uptime() - m_endAskedAt < kActiveSeconds) return true;
        m_endAskedAt = -1;
        return false;
    }
    return HasScriptTask();
}

std::string TNodRessScriptDriver::StatusText()
{
    const TNodConnexion* connection = Connexion();
    if (connection == nullptr) return "No Connexion";
    return LinkActive() ? "Exchange" : "Waiting";
}

void TNodRessScriptDriver::ApplyPost(THTMLPage& html) { (void)html.ProcessPostedForm(); }

void TNodRessScriptDriver::WriteHTMLPage(THTMLPage& html)
{
    const bool installer = html.UserLevel() >= kInstallerLevel;
    int tab = html.PageMode();
    // Any other tab number, or a user below the installer level, falls back to the status tab.
    if (!installer || tab != kTabParameters) tab = kTabStatus;
    // Posted values are applied before any row is written, so the page shows the new settings.
    ApplyPost(html);

    const std::string title = TNod::ClassCaption(Class()) + " \"" + GetName() + "\"";
    html.PageBegin(title, 0);
    WriteScriptButton(html);
    if (installer && TaskNod() != nullptr)
        html.FormBeginHeader(title, 0, THeaderButtons(), tab, this);
    else
        html.FormBeginPlain(title, this, 0, tab);
    html.TabStripBegin();
    html.WriteNodTab("Status", this, 0, "", kTabStatus);
    if (installer) html.WriteNodTab("Parameters", this, 0, "", kTabParameters);
    html.TabStripEndForm(300);
    if (tab == kTabParameters) {
        html.WriteSectionRow("Communication");
        if (TNod* alias = ChildById(TScriptProp::Connexion))
            WriteConnexionSelect(html, kTextScriptConnexion, *alias, TProtocolSet { kProtocolScriptDriver },
                TNodConnexion::StaticClass(), TCnxKindSet {});
        html.WriteNodValueRow("Receive Buffer Size (Byte)", 10, "", ChildById(TScriptProp::RxSize), true, false);
        html.WriteNodValueRow("Transmit Buffer Size (Byte)", 10, "", ChildById(TScriptProp::TxSize), true, false);
        // The # goes before the option in force: with stripping on, the list starts "0=---|#1=".
        html.WriteNodOptionSelectRow("Screening Kind in Reception",
            std::string(m_rxStrip ? "" : "#") + "0=---|" + (m_rxStrip ? "#" : "") + "1=ASCII Text with CR and TAB|",
            ChildById(TScriptProp::RxStrip), 250);
        WriteParameterRows(html);
    } else {
        html.WriteTextRow("Status:", StatusText());
        if (const TNodConnexion* connection = Connexion())
            html.WriteTextRow("Script Connexion", connection->GetCaption());
        WriteStatusRows(html);
    }
    html.PageEnd();
}

void RegisterScriptClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessScript::StaticClass());
    registry.Register(TNodRessScriptDriver::StaticClass());
}
