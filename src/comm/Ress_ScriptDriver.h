#pragma once

// The script driver: a script resource (script/Ress_Script.h) that holds a line's conversation without a
// protocol of its own in code. The line side is the "Script Driver" protocol (5, comm/Mess_Terminal.h): its
// socket finds the resource among its connection's subscribers (the resource's "Connexion" alias is one)
// and calls the resource's two exchange operations, OnReceive for what arrived and GetTxBuffer for what
// to send.
//
//   TNodRessScriptDriver  (312) couples the script to a connection of protocol 5 through two buffers:
//                         RxBuffer takes what the line receives (RxStrip 1 keeps only TAB, CR and bytes
//                         from 32 up), TxBuffer holds what the line must send. Without a script task the
//                         driver has nothing to say and ends the conversation at once. When the script
//                         asks to end it, what it queued before still goes out first.

#include "comm/Mess_Terminal.h"
#include "kernel/K2Buffer.h"
#include "script/Ress_Script.h"

#include <cstdint>
#include <memory>
#include <string>

class TNodConnexion;
class TNodClassRegistry;

class TNodRessScriptDriver : public TNodRessScript, public TScriptDriverPort {
public:
    static constexpr std::int32_t kSizeMin = 100;
    static constexpr std::int32_t kSizeMax = 16777216;
    static constexpr std::int32_t kActiveSeconds = 3;

    DORVAN_NOD_CLASS_PROPS(TNodRessScriptDriver);

    void StateChanged(TNodCommand kind) override;

    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;
    [[nodiscard]] bool GetTxBuffer(TBuffer*& out) override;
    // Tab 0 the status, tab 1 (level 3 and more) the parameters; POSTs write what the user may write.
    void WriteHTMLPage(THTMLPage& html) override;

    TBuffer* RxBuffer() const { return m_rx.get(); }
    TBuffer* TxBuffer() const { return m_tx.get(); }
    std::int32_t RxSize() const { return m_rxSize; }
    std::int32_t TxSize() const { return m_txSize; }
    [[nodiscard]] bool RxStrip() const { return m_rxStrip; }
    std::int32_t LastActivity() const { return m_lastActivity; }
    // The connection the "Connexion" alias points to; nil when none.
    TNodConnexion* Connexion();

protected:
    // Each cycle (the node's tick).
    virtual void Process();
    void StampActivity();
    void MakeBuffers();
    // The resource's state as the status tab shows it.
    virtual std::string StatusText();
    // The rows of each tab after the driver's own.
    virtual void WriteStatusRows(THTMLPage& /*html*/) { }
    virtual void WriteParameterRows(THTMLPage& /*html*/) { }
    // Applies the page's posted fields.
    virtual void ApplyPost(THTMLPage& html);

private:
    std::int8_t RxStripNumber() const { return m_rxStrip ? 1 : 0; }
    // RxSize, TxSize and RxStrip: the buffers are made again at once.
    void WriteBufferSetting(std::int32_t id, const QodValue& value);
    std::unique_ptr<TBuffer> m_rx;
    std::unique_ptr<TBuffer> m_tx;
    std::int32_t m_rxSize = 1000;
    std::int32_t m_txSize = 200;
    bool m_rxStrip = false;
    std::int32_t m_lastActivity = -1000;
    std::int32_t m_endAskedAt = -1; // uptime of an end request waiting for the queued text to go (-1: none)
};

// The script resource and the script driver.
void RegisterScriptClasses(TNodClassRegistry& registry);
