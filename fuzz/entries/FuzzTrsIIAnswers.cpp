/*
 * Builds a small site in memory (a journal, a QOR-NET unit, its variables and a client
 * connection), logs the session in with two sound answers, then feeds it the fuzz lines. The order
 * matters: node classes are registered before nodes are made, and the unit, its variables and its
 * connection are ready before the channel opens. Every tick checks the session and the variables,
 * and the journal is checked once after the last tick. The same bytes first go through the
 * planning parser on their own, without a session.
 */
#include "entries/FuzzTrsIIAnswers.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "exchange/Ress_IETyped.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Frame.h"
#include "platform/os/Check.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/Ress_QNPA.h"
#include "trsii/Ress_QNR.h"
#include "trsii/TrsII_Etat.h"
#include "trsii/TrsII_Jrnl.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace {

// Makes a sound line from a body by adding the check and a terminator 13, without a line feed, so
// that the login answers pass the session's line check.
std::string Framed(std::string_view body)
{
    TBuffer line;
    line.AddStr(body);
    AddLineCheck(line, TLineFeed::Without, 13);
    return line.ToString();
}

// Two events are the same when origin date, URL and state all agree; a change of state at the same
// date is a separate event. The set refuses a second insertion of the same triple, which trips the
// check.
void CheckJournal(const TNodJrnl& journal)
{
    std::set<std::tuple<std::uint32_t, std::string, std::string>> seen;
    for (const TJrnlListEntry& entry : journal.ListIndex()) {
        const TJrnlEvent* e = journal.FindEvent(entry.id);
        Check(e != nullptr, "FuzzTrsIIAnswers: an event listed but not found");
        const JrnlEventRecord& r = e->Record();
        Check(seen.emplace(r.DateOrg, r.URL, r.State).second, "FuzzTrsIIAnswers: an event recorded twice");
        Check(r.Caption.size() <= JrnlLimit::Caption, "FuzzTrsIIAnswers: a caption past its limit");
    }
}

// A yearly planning in memory: its day types and the day type of each day of 2028.
class TFuzzDays final : public TQNPlanningDays {
public:
    bool DayTypeExists(int i) const override { return i >= 0 && i < static_cast<int>(types.size()); }
    std::string DayTypeCaption(int i) const override { return "TD" + std::to_string(i); }
    std::string DayTypeValueText(int i) const override { return types[static_cast<std::size_t>(i)]; }
    void SetDayTypeValueText(int i, std::string_view text) override
    {
        // The index is not tested here: a caller has to ask DayTypeExists first.
        types[static_cast<std::size_t>(i)] = std::string(text);
    }
    bool AddDayType() override
    {
        if (types.size() >= static_cast<std::size_t>(kDayTypesMax)) return false;
        // A new day type starts with an empty text, and its index is the count before the call.
        types.emplace_back();
        return true;
    }
    int DayTypeCount() const override { return static_cast<int>(types.size()); }
    int DayIndex(int dayOfYear) const override { return days[static_cast<std::size_t>(dayOfYear)]; }
    void SetDayIndex(int dayOfYear, int index) override
    {
        // Tested before the write, so a bad day aborts instead of writing outside the array. 366
        // is allowed because 2028 is a leap year.
        Check(dayOfYear >= 1 && dayOfYear <= 366, "FuzzTrsIIAnswers: a planning day out of the year");
        days[static_cast<std::size_t>(dayOfYear)] = index;
    }
    std::vector<std::string> types { "Normal", "Work=0" };
    // Indexed by day of the year from 1, so entry 0 stays unused. Each day starts on day type 0,
    // which exists from the outset.
    std::array<int, 367> days {};
};

// Every line as a planning answer ("PA="): the day types stay within fifteen, every day names one of them,
// and every month text has at most one value per day.
void FuzzPlanning(std::string_view stream)
{
    // One planning takes every line in turn, so a later line meets the day types and days that
    // earlier ones left.
    TFuzzDays days;
    std::size_t lines = 0;
    while (!stream.empty() && ++lines <= 32) {
        const std::size_t end = stream.find('\n');
        const std::string_view line = stream.substr(0, end);
        // Without a line feed the whole rest is the last line. The case needs its own branch: npos
        // + 1 wraps to 0, which would remove nothing and parse the same line again.
        stream.remove_prefix(end == std::string_view::npos ? stream.size() : end + 1);
        (void)QNParsePlanning(days, line);
        Check(days.types.size() <= 15, "FuzzTrsIIAnswers: more than fifteen day types");
        for (const int index : days.days)
            Check(
                index >= 0 && index < static_cast<int>(days.types.size()), "FuzzTrsIIAnswers: a day without day type");
    }
    for (int month = 1; month <= 12; ++month) {
        const std::string text = QNMonthText(days, 2028, month);
        // Values are separated by bars, so 31 values hold 30 of them and a 31st bar would mean a
        // 32nd value. Shorter months are held to the same bound.
        Check(static_cast<std::size_t>(std::count(text.begin(), text.end(), '|')) < 31,
            "FuzzTrsIIAnswers: a month text with more values than days");
    }
}

} // namespace

void FuzzTrsIIAnswers(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    FuzzPlanning(pieces.stream);
    (void)RegisterTrsIIProtocols(ProtocolRegistry());
    TFuzzClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    // Declared before the site, which is given its address: locals are destroyed in reverse order,
    // so the registry outlives the nodes that use it.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    RegisterJournalClasses(registry);
    RegisterIEClasses(registry);
    RegisterQorNetClasses(registry);
    TFuzzSite site;
    site.root->SetRegistry(&registry);
    auto* folder
        = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *site.root));
    folder->Command(TNodCommand::Start);
    auto* journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *site.root));
    journal->Command(TNodCommand::Start);
    TNodRess* made = folder->CreateResourceNamed(TNodRessIESiteQN::StaticClass(), nullptr, "SITE");
    auto* unit = made != nullptr ? made->As<TNodRessIESiteQN>() : nullptr;
    if (unit == nullptr) return;
    unit->SetIdentity("UNIT1");
    unit->SetPassword("pw");
    (void)unit->SetPropBool(TIESiteProp::Build, false);
    (void)unit->SetPropBool(TIETeleProp::DateSyncro, false);
    (void)unit->SetPropBool(TIETeleProp::RecordStatus, true);
    (void)unit->SetPropBool(TIETeleProp::RecordJrnl, true);
    (void)unit->SetPropBool(TQNSiteProp::Correlation, true);
    (void)unit->SetPropLong(TIETeleProp::DiffQN, 1);
    (void)unit->SetPropLong(TQNSiteProp::MaxReadRess, 3);
    // Plain pointers to nodes that belong to the tree; the tick below reads them, so these nodes
    // must stay in place for the whole run.
    std::vector<TNodRessImportExport*> variables;
    // Makes one variable under the unit, gives it its number there and asks for its import. A
    // variable that cannot be made, or has no address property, is left out and the run goes on
    // without it.
    const auto add = [&](const TNodClass& cls, std::string_view name, std::int32_t number) {
        TNodRess* r = folder->CreateResourceNamed(cls, unit, name);
        auto* variable = r != nullptr ? r->As<TNodRessImportExport>() : nullptr;
        if (variable == nullptr || variable->AddressProp() == nullptr) return;
        (void)variable->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, number);
        variable->RequestImport();
        variables.push_back(variable);
    };
    // Numbers 0 to 6 follow one another across several classes, while 998 stands apart near the
    // top of the summary's range, so the summary has a long gap to cross.
    for (int n = 0; n < 5; ++n) add(TNodRessIEQorNet::StaticClass(), "R" + std::to_string(n), n);
    add(TNodRessQNR24CC::StaticClass(), "REC", 5);
    add(TNodRessIEString::StaticClass(), "TEXT", 6);
    add(TNodRessIEDigital::StaticClass(), "DIG", 998);

    auto* connection
        = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), "UNIT", *site.net));
    connection->Setup(false, 4, ":", "", "", kProtocolTrsII, TCnxKind::Customer);
    (void)unit->ChildById(TIESiteProp::Connexion)->SetValueText(connection->GetRootPath());
    ConnParams params;
    params.ProtocolId = kProtocolTrsII;
    params.Kind = TCnxKind::Customer;
    auto& channel = static_cast<TFuzzCv&>(site.net->AdoptChannel(std::make_unique<TFuzzCv>(params)));
    if (channel.Open(connection, params) != TStatus::Ok) return;
    // A byte count is enough here, since the lock-step only asks for the size and the content is
    // not checked.
    std::size_t sent = 0;
    const auto tick = [&] {
        clock.Advance(10);
        const bool alive = channel.Tick();
        sent += channel.sent.size();
        channel.sent.clear();
        if (auto* session = alive ? dynamic_cast<TSocketTrsII*>(channel.Socket()) : nullptr) {
            Check(session->QueueLength() <= TSocketTrsII::kQueueMax, "FuzzTrsIIAnswers: the queue passed 100");
            // The state item may not exist yet, hence the null test; -1 is accepted as well as 0
            // to 1000.
            if (const TItemEtat* etat = session->FindItem<TItemEtat>())
                Check(etat->NextNumber() >= -1 && etat->NextNumber() <= 1000,
                    "FuzzTrsIIAnswers: the summary's next number out of 0..1000");
        }
        // The variables are checked even on the tick where the channel ends, so a state left by
        // the last answer is still seen.
        for (TNodRessImportExport* variable : variables) {
            // As gives null for a variable of another class, so a variable meets only the checks
            // that apply to it.
            if (auto* qn = variable->As<TNodRessIEQorNet>())
                Check(qn->QNStatus().size() <= 16 && qn->Output().size() <= 16,
                    "FuzzTrsIIAnswers: a state past 16 characters");
            if (auto* record = variable->As<TNodRessQNR>())
                Check(record->RecordData(1).size() <= 31 && record->RecordData(2).size() <= 31
                        && record->RecordData(3).size() <= 31 && record->RecordText().size() <= 31,
                    "FuzzTrsIIAnswers: a record past 31 bytes");
        }
        return alive;
    };
    // Kept between deliveries: what the handler does not consume stays in front of the next piece.
    TBuffer received;
    const auto deliver = [&](std::string_view piece) {
        if (!channel.Alive()) return false;
        received.AddStr(piece);
        (void)channel.OnReceive(received);
        return channel.Alive();
    };
    // Logged in: the identification and the password answered as they should be.
    const auto waitRequest = [&] {
        // Gives up after 500 ticks or when the channel ends; true means that a request is waiting,
        // so an answer sent now has something to answer.
        for (int n = 0; n < 500 && tick(); ++n) {
            auto* session = dynamic_cast<TSocketTrsII*>(channel.Socket());
            if (session != nullptr && session->Pending()) return true;
        }
        return false;
    };
    // The identity must be the one given to the unit above. A login that does not complete ends
    // the run quietly, without an abort.
    if (!waitRequest() || !deliver(Framed("IDENT=\tUNIT1\t4.3.0\t15"))) return;
    if (!waitRequest() || !deliver(Framed("STATUT\t000\tOk"))) return;
    FuzzLockStep(pieces, 300, deliver, tick, [&] { return sent; });
    // These ticks let the session finish work begun by the last answers before the journal is
    // read.
    for (int n = 0; n < 64 && channel.Alive(); ++n)
        if (!tick()) break;
    CheckJournal(*journal);
    if (channel.Alive()) channel.Close(TStatus::End);
    site.net->Reap();
}
