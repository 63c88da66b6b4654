#pragma once

// The program's tree as far as the KelBUS benchmarks need it, on the program's real 10 ms scheduler and
// event loop: the attribute sets, the resource folder (the module folder and the sites are resources) and,
// on the program's end of a socat pseudo-terminal pair (COM4), a master network; the module simulator
// (tests/peers/kelbus_modules.py) on the far end. Made in a folder of its own, removed with the tree.

#include "MainLoopPass.h"
#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/Net_KelBUS.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A benchmark that cannot go on says why and stops.
[[noreturn]] inline void KelbusBenchFail(const std::string& why)
{
    std::fprintf(stderr, "KelBUS benchmark: %s\n", why.c_str());
    std::abort();
}

class TKelbusBenchTree {
public:
    using TSteady = std::chrono::steady_clock;

    TKelbusBenchTree()
    {
        char folderTemplate[] = "/tmp/dorvan-kelbus-bench-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr) KelbusBenchFail("no temporary folder");
        m_folder = std::string(folderTemplate) + "/";
        SetProgramFolder(m_folder + "app");
        KernelInit();
        KernelConfig().ID = 0x00420042;
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        m_hard = THard::Create<THard_Win>();
        TCom::AttachLoop(&m_loop);
        RegisterTreeClasses(m_registry);
        RegisterAttribClasses(m_registry);
        RegisterRessClasses(m_registry);
        RegisterJournalClasses(m_registry);
        RegisterKelbusClasses(m_registry);
        RegisterKelbusNetClasses(m_registry);
        m_root = TNodRoot::Create(false);
        m_root->SetRegistry(&m_registry);
        (void)Start(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *m_root));
        m_ress = static_cast<TNodFolderRessource*>(
            Start(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *m_root)));
        m_root->Run();
        m_pair = std::make_unique<TPtyPair>(m_folder + "tty");
        if (!m_pair->Ready()) KelbusBenchFail("socat did not start");
        m_hard->WriteString("TELECOM", "COM4", m_pair->ProgramEnd());
        m_pass.Restart();
    }
    ~TKelbusBenchTree()
    {
        if (m_net != nullptr) (void)m_net->SetBool(false);
        m_peer.reset();
        m_root.reset();
        m_pair.reset();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TKelbusBenchTree(const TKelbusBenchTree&) = delete;
    TKelbusBenchTree& operator=(const TKelbusBenchTree&) = delete;

    // The simulator with those options on the far end of the pair, once it says READY.
    void StartPeer(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("kelbus_modules.py"), m_pair->PeerEnd() };
        argv.insert(argv.end(), options.begin(), options.end());
        m_peer = std::make_unique<TPeerProcess>(std::move(argv));
        if (!PumpUntil([&] { return PeerOutput().find("READY") != std::string::npos; }, 10))
            KelbusBenchFail("the simulator did not start: " + PeerOutput());
    }
    // The master network on COM4 at that rate, switched on as an installer adds it.
    void AddMaster(int baud)
    {
        m_net = static_cast<TNodNetKeBMaster*>(Start(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS", *m_root)));
        if (!m_net->SetPropText(TKelbusNetProp::Format, "COM4|" + std::to_string(baud)))
            KelbusBenchFail("the line settings were refused");
        (void)m_net->SetBool(true);
        for (int i = 0; i < 5; ++i) Pump();
        if (m_net->Port() == nullptr) KelbusBenchFail("the master did not open its port");
    }
    const std::string& PeerOutput()
    {
        (void)m_peer->Done();
        return m_peer->Output();
    }
    void Pump() { m_pass.Run(m_loop, *m_root, 2); }
    bool PumpUntil(const std::function<bool()>& done, int seconds)
    {
        const TSteady::time_point limit = TSteady::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (TSteady::now() >= limit) return false;
            Pump();
        }
        return true;
    }
    TNodNetKeBMaster& Net() { return *m_net; }
    TNodNetKeBMaster* NetOrNull() const { return m_net; }
    TNodFolderRessource& Ress() { return *m_ress; }

private:
    static TNod* Start(TNod* node)
    {
        if (node == nullptr) KelbusBenchFail("a node was not made");
        if (node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return node;
    }

    std::string m_folder;
    TKernelContext m_kernelContext;
    THTMLContext m_htmlContext;
    TCommContext m_commContext;
    TJrnlContext m_jrnlContext;
    TResourcesContext m_resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry m_registry;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TMainLoopPass m_pass;
    TNodRootOwner m_root;
    TNodFolderRessource* m_ress = nullptr;
    TNodNetKeBMaster* m_net = nullptr;
    std::unique_ptr<TPtyPair> m_pair;
    std::unique_ptr<TPeerProcess> m_peer;
};
