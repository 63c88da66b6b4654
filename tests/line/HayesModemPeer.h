#pragma once

// The scripted modem on a pseudo-terminal for the tests that run the Hayes driver on a real COM port, and the
// states in which the driver waits for the modem's answer (where a pass waits, bounded, for its bytes).

#include "comm/CommFixtures.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "line/Driver_Hayes.h"
#include "line/Net_U.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "support/ModemPeer.h"
#include "support/TempFolder.h"

#include <memory>
#include <string>
#include <vector>

inline bool HayesWaitsForModem(THayesState state)
{
    switch (state) {
    case THayesState::RazS2:
    case THayesState::RazS4:
    case THayesState::W_Init:
    case THayesState::W_InitGSM:
    case THayesState::W_WatchDog:
    case THayesState::W_Dial:
    case THayesState::W_CallIn:
    case THayesState::W_CMGF:
    case THayesState::W_TxHSMS:
    case THayesState::W_TxSMS:
    case THayesState::W_RxHSMS:
    case THayesState::W_RxSMS:
    case THayesState::W_KSMS:
        return true;
    case THayesState::Nil:
    case THayesState::Raz:
    case THayesState::RazH0:
    case THayesState::RazH1:
    case THayesState::RazS0:
    case THayesState::RazS1:
    case THayesState::RazS3:
    case THayesState::RazEnd:
    case THayesState::Init:
    case THayesState::S_Init:
    case THayesState::S_InitGSM:
    case THayesState::S_WatchDog:
    case THayesState::Connected:
    case THayesState::Cnx_DTMF:
    case THayesState::S_CMGF:
    case THayesState::S_TxHSMS:
    case THayesState::S_TxSMS:
    case THayesState::S_RxSMS:
    case THayesState::W_RxAckSMS:
    case THayesState::S_KSMS:
        return false;
    }
    return false;
}

// RunUntil with the driver's own state saying when it waits for the modem (no driver yet: no wait).
inline bool RunHayesUntil(TEventLoop& loop, const std::function<void(std::int64_t)>& step,
    const std::function<const TNodProtocolHayes*()>& hayes, const std::function<bool()>& done, int realSeconds = 30)
{
    return RunUntil(
        loop, step,
        [&] {
            const TNodProtocolHayes* driver = hayes();
            return driver != nullptr && HayesWaitsForModem(driver->State());
        },
        done, realSeconds);
}

// A test whose modem network (the class TNet) runs its Hayes driver on COM2, the scripted modem on the far
// end: the program's folder, the hardware settings that map COM2 and the event loop its port is read by.
// The test adds its network as `modem` in its own SetUp, after this one's.
template <class TNet> class TModemNetTest : public TCommTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TCommTest::SetUp();
        TCom::AttachLoop(&m_loop);
    }
    void TearDown() override
    {
        m_modem.Stop(); // before the port is freed
        TCommTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // The modem program with those options on the far end of COM2, and the network set on COM2.
    bool StartModem(const std::vector<std::string>& options)
    {
        if (!m_modem.Start(m_folder.Path(), options)) return false;
        m_hard->WriteString("TELECOM", "COM2", m_modem.ProgramEnd());
        return modem->SetPropText(TNodNetU::kPropFormat, "COM2|115200|N|8|1");
    }
    bool RunUntil(const std::function<bool()>& done, int realSeconds = 30)
    {
        return RunHayesUntil(
            m_loop, [this](std::int64_t ms) { Run(ms); }, [this] { return modem->Hayes(); }, done, realSeconds);
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TModemPeer m_modem;
    TNet* modem = nullptr;
};
