// bench-libs: dorvan_unitforms dorvan_bench_peer
// The link dialogue of the parametering window against the unit simulator (tests/peers/unit_sim.py) over a
// socat pseudo-terminal pair that the simulator paces as a serial line at 19,200 baud (10 bits a byte), in
// one run: the whole structure of a unit of about 2,000 properties read into the mirror, then a 64,000-byte
// structure image sent frame by frame, each acknowledged. Beside each, the line time of the bytes that
// crossed the line both ways, as the simulator counted them. Goals: the read within 1.3 times its line time,
// the transfer within 1.5 times.
//
//   bench_ParamLinkBench [resources]   (400 resources by default: five properties each)

#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "qop/Mess_QOP.h"
#include "support/PeerProcess.h"
#include "unitforms/Telecom.h"
#include "windows/ProgramContext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// This rate paces the simulator and turns byte counts into line time. The COM settings string
// further down spells out 19200 on its own, so a new rate must be written in both places or the
// ratios lose their meaning.
constexpr int kBaud = 19200;
constexpr const char* kPassword = "benchpw";

using TClockNow = std::chrono::steady_clock;

struct TBytes {
    long in = 0;
    long out = 0;
    // Both directions are added as if they took turns on the line: 1,500 bytes in and 420 out make
    // 1,920 x 10 / 19,200 = 1 second. With no bytes counted it gives 0, which the ratios printed
    // at the end divide by.
    [[nodiscard]] double LineSeconds() const { return static_cast<double>(in + out) * 10.0 / kBaud; }
};

// The last "BYTES <in> <out>" the simulator said.
TBytes LastBytes(const std::string& output)
{
    TBytes bytes;
    // The search runs from the end because the output gathers every report so far. Without a
    // report both counts stay 0.
    const std::size_t at = output.rfind("BYTES ");
    if (at != std::string::npos) (void)std::sscanf(output.c_str() + at, "BYTES %ld %ld", &bytes.in, &bytes.out);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0, and the path awaited below would then name M-1, so the
    // argument must be at least 1.
    const int resources = argc > 1 ? std::atoi(argv[1]) : 400;
    TProgramContext context;
    char pattern[] = "/tmp/dorvan-paramlink-XXXXXX";
    // mkdtemp writes the final name into the array itself, which is why the pattern is a writable
    // local; made points into it.
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const std::string folder = std::string(made) + "/";
    SetProgramFolder(folder + "app/");
    KernelInit();
    std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
    ClockInit();
    (void)RegisterQopProtocols(ProtocolRegistry());

    const std::string programEnd = folder + "tty-pc";
    const std::string unitEnd = folder + "tty-unit";
    // Raw mode without echo keeps the terminals from altering binary frames or sending them back.
    TPeerProcess socat({ "socat", "-b65536", "pty,raw,echo=0,link=" + programEnd, "pty,raw,echo=0,link=" + unitEnd });
    // socat makes the two links some time after it starts, so they are awaited for up to 500 x 10
    // ms = 5 s.
    for (int i = 0; i < 500 && !(std::filesystem::exists(programEnd) && std::filesystem::exists(unitEnd)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The COM settings name the port COM2; this entry ties that name to the pseudo-terminal and
    // has to be written before the network is switched on.
    hard->WriteString("TELECOM", "COM2", programEnd);
    const std::string sim = PeerScriptPath("unit_sim.py");
    TPeerProcess unit({ "/usr/bin/python3", sim, "pty", unitEnd, "--password", kPassword, "--resources",
        std::to_string(resources), "--baud", std::to_string(kBaud), "--counts", "--seconds", "900" });
    for (int i = 0; i < 1000 && unit.Output().find("READY") == std::string::npos; ++i) {
        (void)unit.Done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    TCom::AttachLoop(&loop);
    {
        TNodRootOwner root = TNodRoot::Create(false);
        auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        (void)com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1");
        (void)com->SetBool(true);
        auto* cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        // Declared before the mirror, whose event callback holds a reference to it, so that it is
        // destroyed after the mirror.
        TTelecomFiche fiche;
        TNodRootOwner mirror = TNodRoot::Create(false, [&fiche](TNodEvent& event) { fiche.OnMirrorEvent(event); });
        mirror->Command(TNodCommand::MakePassive);
        fiche.SetMirror(mirror.get());

        // The program's 10 ms tick: the tree, the dialogue's refresh; the loop's events between ticks.
        auto nextTick = TClockNow::now();
        // The condition is asked once more after the loop, so one that comes true just at the
        // deadline still counts as success.
        const auto pump = [&](const std::function<bool()>& done, int seconds) {
            const auto until = TClockNow::now() + std::chrono::seconds(seconds);
            while (!done() && TClockNow::now() < until) {
                (void)loop.RunOnce(1);
                if (TClockNow::now() >= nextTick) {
                    // The next tick is counted from the last due time, not from now, so late ticks
                    // are caught up: one due at 10 ms but run at 27 ms leaves the next due at 20
                    // ms, on the very next pass.
                    nextTick += std::chrono::milliseconds(10);
                    root->Run();
                    fiche.Refresh();
                }
            }
            (void)unit.Done();
            return done();
        };
        for (int i = 0; i < 20; ++i) {
            root->Run();
            (void)loop.RunOnce(1);
        }
        if (com->Port() == nullptr) {
            std::fprintf(stderr, "the COM network did not open %s\n", programEnd.c_str());
            return 1;
        }
        // With 400 resources this is :Ress.M399.Delay; its presence in the mirror is taken as the
        // end of the read.
        const std::string last = ":Ress.M" + std::to_string(resources - 1) + ".Delay";
        // The clock starts before the link opens, because the simulator's counts include the
        // opening dialogue too.
        const auto readStart = TClockNow::now();
        if (fiche.OpenLink(TLinkKind::LocalCom, cnx, TLinkRequest::Parametering, kPassword, "USER") != TStatus::Ok) {
            std::fprintf(stderr, "the link does not open\n");
            return 1;
        }
        // The limit grows with the structure: 400 resources allow 60 + 200 = 260 s.
        if (!pump([&] { return mirror->FindPath(last) != nullptr; }, 60 + resources / 2)) {
            std::fprintf(stderr, "the structure did not arrive:\n%s\n", unit.Output().c_str());
            for (const std::string& line : fiche.Memo()) std::fprintf(stderr, "%s\n", line.c_str());
            return 1;
        }
        const double readSeconds = std::chrono::duration<double>(TClockNow::now() - readStart).count();
        const TBytes afterRead = LastBytes(unit.Output());
        std::size_t properties = 0;
        // A std::function lets the lambda call itself. It counts every node below the mirror's
        // root, but not the root.
        std::function<void(TNod&)> count = [&](TNod& node) {
            for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
                ++properties;
                count(*child);
            }
        };
        count(*mirror);

        TBuffer body(64000, 64);
        // The second term keeps the 256-byte stretches from being identical: byte 0 is 0, while
        // byte 256 is 7,936 + 1, which is 1 modulo 256.
        for (int i = 0; i < 64000; ++i) body.AddByte(static_cast<std::uint8_t>(i * 31 + (i >> 8)));
        TNod* file = mirror->FindPath(":System.Struc.File");
        std::string fault;
        const auto sendStart = TClockNow::now();
        if (file == nullptr || !fiche.StartTransfer(body, file, TImageKind::Structure, TFrameLink::Local, fault)) {
            std::fprintf(stderr, "the transfer does not start: %s\n", fault.c_str());
            return 1;
        }
        // Any verdict ends the wait; a refused image is still timed and is marked in the printed
        // line.
        if (!pump([&] { return unit.Output().find("TRANSFER ") != std::string::npos; }, 900)) {
            std::fprintf(stderr, "the transfer did not end:\n%s\n", unit.Output().c_str());
            return 1;
        }
        const double sendSeconds = std::chrono::duration<double>(TClockNow::now() - sendStart).count();
        const TBytes afterSend = LastBytes(unit.Output());
        // The counts run on from the simulator's start, so the read's share is taken off.
        const TBytes sent { afterSend.in - afterRead.in, afterSend.out - afterRead.out };
        const bool ok = unit.Output().find("TRANSFER OK 64000") != std::string::npos;

        std::printf("Structure read, %zu nodes (%d resources): %.2f s; line time of its %ld + %ld bytes at %d baud: "
                    "%.2f s; ratio %.2f (goal 1.3)\n",
            properties, resources, readSeconds, afterRead.in, afterRead.out, kBaud, afterRead.LineSeconds(),
            readSeconds / afterRead.LineSeconds());
        std::printf("Structure image of 64,000 bytes%s: %.2f s; line time of its %ld + %ld bytes: %.2f s; ratio %.2f "
                    "(goal 1.5)\n",
            ok ? "" : " (NOT ACCEPTED)", sendSeconds, sent.in, sent.out, sent.LineSeconds(),
            sendSeconds / sent.LineSeconds());
        (void)fiche.CloseLink();
        // The fiche outlives the mirror, so it lets go of it before the block ends.
        fiche.SetMirror(nullptr);
        cnx->SetStatus(TRunState::Stop);
    }
    // The loop is detached only after the block has destroyed the trees, and before the loop
    // itself goes.
    TCom::AttachLoop(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
