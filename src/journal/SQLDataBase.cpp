#include "journal/SQLDataBase.h"

#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/SQLFunctions.h"
#include "journal/SQLTable.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/sql/SqlConnectionText.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

namespace {

constexpr std::uint8_t kAttrSetting = 0xB7;
constexpr std::uint8_t kAttrReadOnly = 0x97;
constexpr std::uint8_t kAttrReadOnlyShown = 0x9F;
constexpr std::size_t kNameMax = 63;
constexpr std::size_t kPasswordMax = 15;
constexpr std::size_t kErrorMax = 255;
// The browser shell's third top menu, where the node's entry "SQL" goes.
constexpr std::uint16_t kMenuConfiguration = 3 * 256;
constexpr std::int32_t kTextSQL = 2481200;
// While waiting for its first test the node looks at the uptime once a second.
constexpr std::uint16_t kTickWaitMs = 1000;

std::string Cut(std::string text, std::size_t max)
{
    if (text.size() > max) text.resize(max);
    return text;
}

} // namespace

TSQLDataBase* SQLDataBase() { return JrnlContext().sqlDataBase; }

constinit const TNodPropDecl TSQLDataBase::kProps[] = {
    NodProp(TSQLDataBaseProp::DataBaseName, "DataBaseName", TNodPropVirtualString::StaticClass, kAttrSetting)
        .Member<&TSQLDataBase::m_catalog>()
        .Cut(kNameMax),
    NodProp(TSQLDataBaseProp::HostName, "HostName", TNodPropVirtualString::StaticClass, kAttrSetting)
        .Member<&TSQLDataBase::m_host>()
        .Cut(kNameMax),
    NodProp(TSQLDataBaseProp::User, "User", TNodPropVirtualString::StaticClass, kAttrSetting)
        .Member<&TSQLDataBase::m_user>()
        .Cut(kNameMax),
    NodProp(TSQLDataBaseProp::PSW, "PSW", TNodPropVirtualString::StaticClass, kAttrSetting)
        .Member<&TSQLDataBase::m_password>()
        .Cut(kPasswordMax)
        .Secret(),
    NodProp(TSQLDataBaseProp::Connected, "Connected", TNodPropVirtualBoolean::StaticClass, kAttrReadOnly)
        .Get<&TSQLDataBase::m_connected>(),
    NodProp(TSQLDataBaseProp::Error, "Error", TNodPropVirtualString::StaticClass, kAttrReadOnlyShown)
        .Get<&TSQLDataBase::m_error>(),
    NodProp(TSQLDataBaseProp::Provider, "Provider", TNodPropVirtualString::StaticClass, kAttrSetting)
        .Get<&TSQLDataBase::m_provider>()
        .Set<&TSQLDataBase::SetProvider>(),
    // The two tables made with the node.
    NodProp(TSQLDataBaseProp::Line, "Line", TNodSQLT_Line::StaticClass, kAttrSetting),
    NodProp(TSQLDataBaseProp::WValue, "WValue", TNodSQLT_Value::StaticClass, kAttrSetting),
};
DORVAN_NOD_CLASS_DEF(TSQLDataBase, TNodVarBoolean, ClassInfoDefault(1, TSQLDataBase::kClassCode))

TSQLDataBase::TSQLDataBase() = default;

TSQLDataBase::~TSQLDataBase()
{
    if (JrnlContext().sqlDataBase == this) {
        JrnlContext().sqlDataBase = nullptr;
        SQLFunctionsInstall(false);
    }
}

bool TSQLDataBase::SetProvider(const QodValue& value)
{
    // Only the two providers the layer knows: anything else (a text with ";" above all) is refused, so that
    // this setting can never add a key to the connection text.
    const std::string text = QodValueToText(value);
    if (text != kProviderSQLite && text != kProviderPostgreSQL) return false;
    if (text != m_provider) {
        m_provider = text;
        NotifyProp(TSQLDataBaseProp::Provider);
    }
    return true;
}

std::unique_ptr<TSQLCmd> TSQLDataBase::MakeCmd(std::string_view catalog)
{
    CommitBatch();
    const std::string provider = "Provider=" + m_provider + ";";
    // The connection text quotes every value, so that a ";" in a setting stays inside its value.
    return std::make_unique<TSQLCmd>(SQLConnectionText(provider, m_password, m_user, m_host, catalog), &m_cache);
}

TSQLCmd* TSQLDataBase::Batch(std::function<void(const std::string&)> lost)
{
    if (m_batch != nullptr) return m_batch.get();
    if (!m_connected || m_provider != kProviderSQLite) return nullptr;
    std::unique_ptr<TSQLCmd> cmd = MakeCmd(m_catalog);
    if (!cmd->Prepare("BEGIN") || !cmd->Execute()) return nullptr;
    m_batch = std::move(cmd);
    m_batchLost = std::move(lost);
    return m_batch.get();
}

void TSQLDataBase::CommitBatch()
{
    if (m_batch == nullptr) return;
    if (m_batch->Prepare("COMMIT") && m_batch->Execute()) {
        m_batch.reset();
        m_batchLost = {};
        return;
    }
    RollBackBatch(m_batch->ErrorText());
}

void TSQLDataBase::RollBackBatch(const std::string& error)
{
    if (m_batch == nullptr) return;
    // Taken out first: what the writer does when told (its store going down) may make commands of its own.
    const std::unique_ptr<TSQLCmd> batch = std::move(m_batch);
    const std::function<void(const std::string&)> lost = std::move(m_batchLost);
    m_batchLost = {};
    // A rollback that fails leaves nothing either: the connection that held the transaction goes with the
    // command, and SQLite rolls back what a closed connection left open.
    (void)(batch->Prepare("ROLLBACK") && batch->Execute());
    if (lost) lost(error.empty() ? std::string("the batch was rolled back") : error);
}

std::unique_ptr<TSQLCmd> TSQLDataBase::NewCmd()
{
    if (!m_connected) return nullptr;
    return MakeCmd(m_catalog);
}

std::unique_ptr<TSQLCmd> TSQLDataBase::ScriptCmd(
    std::string_view statement, int timeoutSeconds, std::string& error, std::size_t errorMax)
{
    error.clear();
    std::unique_ptr<TSQLCmd> cmd = statement.empty() ? nullptr : NewCmd();
    if (cmd == nullptr) {
        error = Cut(std::string(statement.empty() ? kScriptError : kDownError), errorMax);
        return nullptr;
    }
    cmd->SetTimeout(timeoutSeconds);
    if (!cmd->Prepare(statement)) {
        error = Cut(cmd->ErrorText(), errorMax);
        return nullptr;
    }
    return cmd;
}

bool TSQLDataBase::QueryText(std::string_view statement, std::string& result, std::size_t resultMax, int timeoutSeconds,
    std::string& error, std::size_t errorMax)
{
    result.clear();
    std::unique_ptr<TSQLCmd> cmd = ScriptCmd(statement, timeoutSeconds, error, errorMax);
    if (cmd == nullptr) return false;
    if (cmd->OpenQuery()) {
        result = Cut(cmd->GetRowText(), resultMax);
        return true;
    }
    error = Cut(cmd->ErrorText(), errorMax);
    return false;
}

bool TSQLDataBase::ExecScript(std::string_view statement, std::string& error, std::size_t errorMax, int timeoutSeconds)
{
    std::unique_ptr<TSQLCmd> cmd = ScriptCmd(statement, timeoutSeconds, error, errorMax);
    if (cmd == nullptr) return false;
    if (cmd->Execute()) return true;
    error = Cut(cmd->ErrorText(), errorMax);
    return false;
}

bool TSQLDataBase::CreateDatabase()
{
    // The name stands bare in the statement: only a checked name may go there.
    std::string why;
    if (!SQLCheckDataBaseName(m_catalog, why)) {
        if (m_error.empty()) m_error = SQLErrorText(why);
        return false;
    }
    std::unique_ptr<TSQLCmd> cmd = MakeCmd("master");
    return cmd->Prepare("CREATE DATABASE " + m_catalog) && cmd->Execute();
}

void TSQLDataBase::SetConnected(bool connected)
{
    if (connected == m_connected) return;
    m_connected = connected;
    NotifyProp(TSQLDataBaseProp::Connected);
}

void TSQLDataBase::Connect()
{
    m_error.clear();
    m_errorFromStorage = false;
    if (!m_armed) return;
    // Settings may have changed since the last test: no connection made on the old ones is taken over.
    CommitBatch();
    m_held.reset();
    m_cache.Clear();
    bool connected = false;
    if (Enabled()) {
        m_held = MakeCmd(m_catalog);
        connected = m_held->HasConnection() && m_held->Open();
        if (!connected) {
            m_error = m_held->ErrorText();
            // One try at making the catalog; when it was made, the test runs again on it.
            if (CreateDatabase()) {
                m_held = MakeCmd(m_catalog);
                connected = m_held->Open();
                m_error = connected ? std::string() : m_held->ErrorText();
            }
        }
    }
    SetConnected(connected);
}

void TSQLDataBase::ReportStorageError(std::string_view error)
{
    if (error.empty() && !m_errorFromStorage) return;
    const std::string text = Cut(std::string(error), kErrorMax);
    m_errorFromStorage = !text.empty();
    if (text == m_error) return;
    m_error = text;
    NotifyProp(TSQLDataBaseProp::Error);
}

void TSQLDataBase::TestNow()
{
    if (m_armed) return;
    m_armed = true;
    Connect();
}

bool TSQLDataBase::SetValue(const QodValue& value)
{
    const bool was = m_value;
    (void)TNodVarBoolean::SetValue(value);
    if (m_value != was) Connect();
    return true;
}

void TSQLDataBase::StateChanged(TNodCommand kind)
{
    switch (kind) {
    case TNodCommand::Create:
        TNodVarBoolean::StateChanged(kind);
        JrnlContext().sqlDataBase = this;
        SQLFunctionsInstall(true);
        break;
    case TNodCommand::Start:
        TNodVarBoolean::StateChanged(kind);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        TNodVarBoolean::StateChanged(kind);
        // The menu entry comes at the first tick, after the station's own entries of that menu (made when the
        // system starts, and again after the process folder is rebuilt); once, however often the node starts.
        if (!m_inMenu) {
            m_inMenu = true;
            if (GUIMenuFindEntryByTarget(this, 0) == nullptr)
                (void)GUIMenuAddEntry(kMenuConfiguration, 4, 2, nullptr, false, 0, this, kTextSQL);
        }
        if (m_armed) break;
        if (Uptime() > kFirstTestSeconds) {
            TestNow();
        } else {
            TickIn(kTickWaitMs);
        }
        break;
    case TNodCommand::Stop:
        CommitBatch();
        m_held.reset();
        m_cache.Clear();
        TNodVarBoolean::StateChanged(kind);
        break;
    case TNodCommand::Destroy:
        if (JrnlContext().sqlDataBase == this) {
            JrnlContext().sqlDataBase = nullptr;
            SQLFunctionsInstall(false);
        }
        TNodVarBoolean::StateChanged(kind);
        break;
    default:
        TNodVarBoolean::StateChanged(kind);
        break;
    }
}

void TSQLDataBase::WriteHTMLPage(THTMLPage& html)
{
    (void)html.ProcessPostedForm();
    const std::string caption = "SQL Database";
    html.PageBegin(caption, 0);
    html.FormBeginPlain(caption, this, 0, 0);
    html.TitleBoxBegin(caption, GetIcon());
    html.FormTableBeginDefault();
    const bool editable = html.MayWrite(*this);
    html.WriteNodCheckBoxRow("Enabled", editable, this);
    // The provider is one of the two the layer knows: a list, not a text that would refuse anything else.
    if (editable) {
        const bool postgres = m_provider == kProviderPostgreSQL;
        const std::string list = std::string(postgres ? "" : "#") + std::string(kProviderSQLite) + "=SQLite|"
            + (postgres ? "#" : "") + std::string(kProviderPostgreSQL) + "=PostgreSQL|";
        html.WriteNodOptionSelectRow("Provider", list, ChildById(TSQLDataBaseProp::Provider), 0);
    } else {
        html.WriteTextRow("Provider", m_provider);
    }
    html.WriteNodValueRow("DataBaseName", 60, "", ChildById(TSQLDataBaseProp::DataBaseName), editable, false);
    html.WriteNodValueRow("HostName", 60, "", ChildById(TSQLDataBaseProp::HostName), editable, false);
    html.WriteNodValueRow("User", 60, "", ChildById(TSQLDataBaseProp::User), editable, false);
    html.WriteNodValueRow("Password", 15, "", ChildById(TSQLDataBaseProp::PSW), editable, true);
    if (Enabled()) {
        html.WriteTextRow("Connection", m_connected ? "Connected" : "Not connected");
        if (!m_error.empty()) html.WriteTextRow("Error", m_error);
    }
    html.TableEnd();
    html.TitleBoxEnd();
    // Below, the section of each table node, in child order.
    TNod* child = nullptr;
    while (NextChild(child))
        if (TNodSQLTable* table = child->As<TNodSQLTable>()) table->WriteSection(html);
    html.PageEnd();
}
