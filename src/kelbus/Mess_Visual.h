#pragma once

// The link protocol of the operator terminal, "Visual" (protocol 6), and the COM network that runs it.
//
// Bytes to the terminal: 0x0C clears the screen, 0x1F 64+line 64+column moves the cursor, 0x0F and 0x19
// define and show custom glyphs (kelbus/Visual_Icon.h), 0x14 starts line 1, ESC "B" and two digits drive
// the buzzer ("20" on, "00" off, "11" the short refusal), 0x07 rings, bytes 32-127 are characters.
// Bytes from the terminal: key messages only, ESC "F" or "f" and a digit; any other byte, an ESC not
// followed by "F" or "f", and a message whose third byte is no digit are dropped. A message cut between
// two receptions is taken when its last byte arrives. At most 255 received bytes wait to be parsed.
//
// A terminal session (TSocketVisual): when the link opens, the socket subscribes to the screen its host
// offers (the nearest TVisualScreenHost above its connection); 4 s later it attaches that screen with a
// new session and a full redraw. Then at each tick: a redraw when one was asked for, else the screen's
// Cycle; keys are handed to the screen as they come. The session ends when the link closes, the screen
// is destroyed, another screen is shown or the terminal goes back to the enclosing screen. Output goes
// through one buffer (kept from the opening to the close); what the line does not take at once is sent
// at the next tick.
//
// TNodNetComVisual (class code 524) is a COM network whose connection runs the protocol on its own: the
// connection is set up by code (automatic start, protocol 6, client) and switched on with the network.

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "comm/Net_Protocol.h"
#include "kelbus/Visual_Screen.h"
#include "kernel/K2Time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolVisual = 6;

class TSocketVisual;

// A terminal's watch of its offered screen: Subscribed makes the screen the offered one, Unsubscribed
// (also the screen's destruction) forgets it.
class TVisualScreenWatch final : public TNodSubscriber {
public:
    explicit TVisualScreenWatch(TSocketVisual& socket)
        : m_socket(socket)
    { }
    TSocketVisual& Socket() const { return m_socket; }
    void NodNotify(TNod& node, TNodReason reason) override;

private:
    TSocketVisual& m_socket;
};

class TSocketVisual : public TSocketMono {
public:
    static constexpr std::size_t kPendingMax = 255;
    static constexpr std::size_t kOutputMin = 255;
    static constexpr std::uint16_t kAttachDelayMs = 4000;

    // The redraw request.
    enum class TRedraw : std::uint8_t {
        None = 0,
        Opened = 1, // just opened, nothing drawn yet
        Full = 2,
        InPlace = 3,
    };

    explicit TSocketVisual(const ConnParams& params);
    ~TSocketVisual() override;

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    // ---- session operations (for the screens)
    // Appends the text to the output and sends what is waiting; without output buffer the socket closes
    // with 11 (Error Memory).
    void Send(std::string_view text);
    void Attach(TNodScreen* screen);
    void Detach(TNodScreen* screen);
    void RequestRedraw(bool inPlace);
    void ToParentScreen();
    void Pump();
    // While set (a screen that takes a code), the traces show neither the bytes sent nor the keys received.
    void SetTraceMasked(bool on) { m_traceMasked = on; }
    [[nodiscard]] bool TraceMasked() const { return m_traceMasked; }

    TNodScreen* AttachedScreen() const { return m_attached; }
    TNodScreen* OfferedScreen() const { return m_offered; }
    TVisualSession* Session() const { return m_session.get(); }
    TRedraw Redraw() const { return m_redraw; }
    std::size_t PendingInput() const { return m_pending.size(); }
    // The output the line has not taken (all of it while the socket has no handler), handed over.
    std::string TakeWaitingOutput();

private:
    friend class TVisualScreenWatch;
    void Opened();
    void Closing();
    void SendWaiting();

    std::unique_ptr<TVisualSession> m_session;
    std::unique_ptr<TBuffer> m_output;
    TRedraw m_redraw = TRedraw::Opened;
    TNodScreen* m_attached = nullptr;
    TNodScreen* m_offered = nullptr;
    TNod* m_watched = nullptr; // the screen the watch is subscribed to
    bool m_started = false;
    bool m_traceMasked = false;
    MsTimer m_pumpTimer = kMsTimerStopped;
    std::string m_pending;
    TVisualScreenWatch m_watch { *this };
};

class TMessagerieVisual : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    // No rows of its own: an enabled connection of the protocol is switched to automatic start instead.
    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
};

class TNodNetComVisual : public TNodNetCom {
public:
    DORVAN_NOD_CLASS(TNodNetComVisual);
    static constexpr std::int32_t kClassCode = 524;
    void StateChanged(TNodCommand kind) override;
};

// Store text of the network's caption.
constexpr int kTextNetworkComVisual = 3645901; // "Network COM Visual"

[[nodiscard]] bool RegisterVisualProtocol(TProtocolRegistry& registry);
void RegisterVisualClasses(TNodClassRegistry& registry);
