/*
 * Drives the synchronisation master through a series of connections without any network. The input
 * is cut into answers, and each one is played as a connection that opens, delivers and closes,
 * over FTP steps or an HTTP exchange. After each, the tree runs a few times on a clock that moves
 * only when told to. The link counts how often the master asks to open, which shows at the end
 * whether it reconnects without cause.
 */
#include "entries/FuzzOpSynchro.h"

#include "opcontrol/CNSynchro.h"
#include "platform/os/Check.h"
#include "tree/Nod_BDClass.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvane;

// Time stands still unless the test adds to ms, so timeouts and delays depend on the input alone
// and a run repeats exactly.
class TFuzzClock final : public TTreeClock {
public:
    // Wraps every minute: 60,010 ms reads as 10.
    std::uint16_t MsTick() override { return static_cast<std::uint16_t>(ms % 60000); }
    std::int32_t Now() override { return static_cast<std::int32_t>(800'000'000 + ms / 1000); }
    std::int32_t UtcToLocal(std::int32_t utc) override { return utc; }
    std::uint64_t ms = 0;
};

// Opens nothing: it keeps the protocol it is given and counts the calls to Open. The test itself
// plays the connection by calling the master's Link methods.
class TFuzzLink final : public TSynchroLink {
public:
    std::uint8_t Protocol() const override { return protocol; }
    void SetProtocol(std::uint8_t p) override { protocol = p; }
    void SetCredentials(std::string_view, std::string_view) override { }
    void SetPort(std::uint16_t) override { }
    void SetTarget(std::string_view) override { }
    void SetEnabled(bool) override { }
    void Close(int) override { }
    void Open() override { ++opens; }
    int Status() const override { return 2; }
    void SetOwner(TSynchroLinkOwner*) override { }
    std::uint8_t protocol = kProtocolHTTP;
    int opens = 0;
};

// An item that asks every query and takes any answer; due until its data have been read after the first.
class TFuzzItem final : public TNodSynchro {
public:
    DORVAN_NOD_CLASS(TFuzzItem);
    TSynchroKind Kind() const override { return kind; }
    // An item that sends is due as long as it does; one that receives is due while the two sizes
    // differ and it has not failed. ReadData and TransferDone end that by making the sizes equal.
    bool IsDue() override { return SendToServer() || (!failed && remoteSize != localSize); }
    std::string HeaderQuery() override { return "HEADER"; }
    std::string FirstQuery() override { return "NB_PAS=50&INFO"; }
    std::string DataQuery() override { return "NB_PAS=50"; }
    bool ReadData(TBuffer&) override
    {
        // Data read at any other position leave the sizes as they are, so the item may stay due
        // and ask for more.
        if (position == 1) localSize = remoteSize;
        return true;
    }
    void TransferDone(TBuffer&) override
    {
        localSize = remoteSize;
        position = 1;
    }
    TSynchroKind kind = TSynchroKind::Trace;
    std::int32_t localSize = 0;
};

// The static is built on the first call, which also fetches the parent's class, so the order in
// which files are initialised does not matter.
const TNodClass& TFuzzItem::StaticClass()
{
    static const TNodClass cls { "TFuzzItem", &TNodSynchro::StaticClass(), ClassInfoDefault(1, 9453),
        &MakeNod<TFuzzItem> };
    return cls;
}

// There is no default case: a value that is none of the listed steps leaves the switch and gives
// false.
bool KnownStep(THttpStep step)
{
    switch (step) {
    case THttpStep::Idle:
    case THttpStep::List:
    case THttpStep::Header:
    case THttpStep::FirstData:
    case THttpStep::Data:
    case THttpStep::Upload:
    case THttpStep::NopOrRelist:
        return true;
    }
    return false;
}

} // namespace

void FuzzOpSynchro(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    // One byte sets the whole scene: bits 0 and 1 the item's kind, bit 2 its file name, bit 3 FTP,
    // bit 4 the NOP property and bit 5 the other closing reason. 42, which is 32 + 8 + 2, gives
    // kind 2, "Temp.TRA", FTP, no NOP and closings that may use 13.
    const std::uint8_t pick = bytes[0];
    std::vector<std::string> answers(1);
    // A zero byte ends an answer and starts the next. The list begins with one empty answer, so
    // the first byte alone still plays one connection. The loop stops once a 17th answer is
    // started, which then stays empty.
    for (std::size_t i = 1; i < bytes.size() && answers.size() <= 16; ++i) {
        if (bytes[i] == 0)
            answers.emplace_back();
        else
            answers.back() += static_cast<char>(bytes[i]);
    }

    TFuzzClock clock;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterSynchroClasses(registry);
    TFuzzLink link;
    {
        // The inner block destroys the tree while the clock, the registry and the link it uses
        // still exist.
        TNodRootOwner root = TNodRoot::Create(false);
        root->SetClock(clock);
        root->SetRegistry(&registry);
        TNod* folder = TNod::Create(TNodFolderSynchro::StaticClass(), "Syncro", *root);
        auto* master = static_cast<TNodSynchroMaster*>(TNod::Create(TNodSynchroMaster::StaticClass(), "SyncMP", *folder));
        // The link has to be in place before the first run, from which the master may ask to open.
        master->SetLink(&link);
        auto* item = static_cast<TFuzzItem*>(TNod::Create(TFuzzItem::StaticClass(), "SyncT1", *master));
        item->kind = static_cast<TSynchroKind>(pick % 4);
        (void)item->SetPropText(TNodSynchro::kFile, (pick & 4) != 0 ? "Tree.QOD" : "Temp.TRA");
        (void)item->SetPropText(TNodSynchro::kSrcPath, "Trace/Site1/");
        const bool ftp = (pick & 8) != 0;
        if (ftp) master->SetProtocol(kProtocolFTP);
        (void)master->SetPropBool(TNodSynchroMaster::kSendNOP, (pick & 16) != 0);
        root->Run();
        (void)item->RequestRun();

        int exchanges = 0;
        for (const std::string& answer : answers) {
            TSynchroHttpExchange exchange;
            // For HTTP the master may provide a buffer for the answer here; if it leaves none, the
            // answer is dropped.
            master->LinkOpened(exchange);
            ++exchanges;
            if (ftp) {
                // Each byte of the answer is one step's result; the text after a "|" the size argument.
                TFtpStep step;
                const std::size_t bar = answer.find('|');
                const std::string results = answer.substr(0, bar);
                // One step more than there are results: the first call carries no result from the
                // input, and each later one carries the result for the command before it. QUIT
                // ends the talk early.
                for (std::size_t s = 0; s <= results.size() && step.command != TFtpCommand::QUIT; ++s) {
                    // Reduced to 0 to 3: in "12|345" the characters "1" and "2" give 1 and 2, and
                    // "345" is the size argument.
                    if (s > 0) step.result = static_cast<std::uint8_t>(results[s - 1]) % 4;
                    // The step object lives through the whole talk, so its command is still the
                    // one the master set in the last call.
                    if (step.command == TFtpCommand::SIZE && bar != std::string::npos)
                        step.sizeArgument = answer.substr(bar + 1);
                    master->LinkFtpStep(step);
                }
            } else if (exchange.answer != nullptr) {
                exchange.answer->AddStr(answer);
            }
            // The reason 13 needs bit 5 and a length divisible by 7, which an empty answer also
            // has; every other closing uses 3.
            master->LinkClosed((pick & 32) != 0 && answer.size() % 7 == 0 ? 13 : 3, exchange);
            Check(KnownStep(master->HttpStepNo()), "FuzzOpSynchro: a step the machine does not know");
            // Three runs 10 ms apart let the master act on the closing before the next answer is
            // played.
            for (int pass = 0; pass < 3; ++pass) {
                clock.ms += 10;
                root->Run();
            }
        }
        // Every connection opened was asked by the run or by one of its answers: never one per tick.
        Check(link.opens <= exchanges + 2, "FuzzOpSynchro: the master opens connections on its own");
        // From here no answer is played any more: over 20 runs, 200 ms of clock time, at most one
        // further open is accepted.
        const int opens = link.opens;
        for (int pass = 0; pass < 20; ++pass) {
            clock.ms += 10;
            root->Run();
        }
        Check(link.opens <= opens + 1, "FuzzOpSynchro: an idle master keeps opening");
    }
}
