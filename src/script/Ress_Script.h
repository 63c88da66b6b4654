#pragma once

// Script resources: nodes whose child 32 "Script" is a script task (script/Nod_Script.h). Once the
// program has been up 5 s, the resource runs one slice of its task per cycle. The line-side resources
// derive from it: the script driver (comm/Ress_ScriptDriver.h), the SMS script resource
// (line/Ress_ScriptSMS.h) and the POP3 client resource (clients/Ress_ScriptPOP3.h).
//
//   TNodRessScript        (306) the script resource.
//
// These classes derive from the folder node, not from the resource base: the script layer lies below the
// resources (the script driver and the line's scripts stand on it). Their class codes, property IDs and names
// are the resources' own.

#include "kernel/K2Time.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>

class TNodScriptTsk;

// Store texts of the classes.
constexpr int kTextScriptCaption = 76000; // "Script"
constexpr int kTextScriptDriverCaption = 76100; // "Script Driver"
constexpr int kTextScriptPOP3Caption = 76200; // "POP3 management script"
constexpr int kTextScriptConnexion = 76600; // "Script Connexion"
constexpr int kTextScriptButton = 2421600; // "Script..."

namespace TScriptProp {
inline constexpr std::int32_t Script = 32;
inline constexpr std::int32_t Connexion = 33;
inline constexpr std::int32_t RxSize = 34;
inline constexpr std::int32_t TxSize = 35;
inline constexpr std::int32_t RxStrip = 36;
} // namespace TScriptProp

// The option flag a script driver adds to its task: its script may use the line.
inline constexpr std::uint8_t kScriptTaskLineOption = 0x10;

class TNodRessScript : public TNodFolder {
public:
    static constexpr std::int32_t kStartDelay = 5; // seconds of uptime before the first slice
    static constexpr std::uint16_t kCycleMs = 100;

    DORVAN_NOD_CLASS_PROPS(TNodRessScript);

    void StateChanged(TNodCommand kind) override;
    // The status and, from level 3, the "Script..." button that opens the task's page.
    void WriteHTMLPage(THTMLPage& html) override;

    // The line carried an exchange in the last 3 s (handed on to the task).
    [[nodiscard]] bool LinkActive() const { return m_linkActive; }
    void SetLinkActive(bool on);
    void RequestEnd() { m_endRequest = true; }
    // Reads and clears the end request (the resource's own or the script's).
    [[nodiscard]] bool TakeEndRequest();
    TNodScriptTsk* Task();
    TNod* TaskNod() { return ChildById(TScriptProp::Script); }
    [[nodiscard]] bool HasScriptTask() { return Task() != nullptr; }

protected:
    // Writes the tool bar's "Script..." button (level 3 and more).
    void WriteScriptButton(THTMLPage& html);

private:
    bool m_linkActive = false;
    bool m_endRequest = false;
    MsTimer m_cycle = kMsTimerStopped;
};
