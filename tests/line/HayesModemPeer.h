#pragma once

// The scripted modem on a pseudo-terminal for the tests that run the Hayes driver on a real COM port, and the
// states in which the driver waits for the modem's answer (where a pass waits, bounded, for its bytes).

#include "line/Driver_Hayes.h"
#include "support/ModemPeer.h"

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
