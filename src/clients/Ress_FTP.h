#pragma once

// FTP resources: nodes that copy files between a folder of the tree and a folder of a remote FTP server.
//
//   TNodRessFTPFolder  (353) sends the children of its local folder ("Send"), receives every file of the
//                      remote folder into it ("Receiv": created as web files when absent), or reloads its
//                      children from the server under their names ("Refresh");
//   TNodRessFTPSet     (354) sends the members of a set.
//
// A rising input starts an action, "Abort" stops it. The action builds a client sequence (web/
// Driver_FTPCustomer.h), opens the FTP client connection of "Connexion" (protocol 10, Kind Customer) with
// the resource's callback installed, and hands the sequence to the control socket when it opens; the
// outputs "Action", "Status" and "Error" follow the session. "Active" asks for PORT data links instead
// of PASV (for servers behind which the client cannot connect).
//
// The resource owns its sequence; the socket only borrows it through its report, which the resource
// clears before it frees the sequence. The password never reaches a monitor: the monitors mask what
// follows "PASS".
//
// These classes derive from the folder node, not from the resource base (which this layer reaches): their
// class codes, property IDs and names are the resources' own, but the resource base's status, witness and
// pages are not theirs.

#include "clients/Driver_FTPCustomer.h"
#include "comm/Net_Connexion.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>

// Store texts.
constexpr int kTextFtpFolderCaption = 85000; // "FTP Folder"
constexpr int kTextFtpSetCaption = 85100; // "FTP Set"
constexpr int kTextFtpConnection = 85200; // "FTP Connection"
constexpr int kTextFolderInVaxo = 4690800; // "Folder in v@xo"
constexpr int kTextSetInVaxo = 4691200; // "Set in v@xo"

// Sub-pages and page commands of the resources.
inline constexpr std::int32_t kFtpActionPage = 10;
inline constexpr std::int32_t kFtpParameterPage = 13;
namespace TFtpCommandCode {
inline constexpr int Send = 25;
inline constexpr int Receive = 26;
inline constexpr int Reload = 27;
inline constexpr int Stop = 29;
} // namespace TFtpCommandCode

namespace TFtpRessProp {
inline constexpr std::int32_t Send = 27;
inline constexpr std::int32_t Refresh = 28;
inline constexpr std::int32_t Receiv = 29;
inline constexpr std::int32_t Abort = 30;
inline constexpr std::int32_t Action = 31;
inline constexpr std::int32_t Status = 32;
inline constexpr std::int32_t Error = 33;
inline constexpr std::int32_t Login = 34;
inline constexpr std::int32_t PSW = 35;
inline constexpr std::int32_t Connexion = 36;
inline constexpr std::int32_t HoteRoot = 37;
inline constexpr std::int32_t PeerRoot = 38;
inline constexpr std::int32_t EventOk = 39;
inline constexpr std::int32_t EventError = 40;
inline constexpr std::int32_t Active = 41;
} // namespace TFtpRessProp

class TNodRessFTP : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessFTP);
    ~TNodRessFTP() override;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    // The action page (sub-page 10: status and the buttons) and, for installers, the parameters (13).
    void WriteHTMLPage(THTMLPage& html) override;

    // Starts an action (send, receive, reload) when none runs; Abort stops the one that runs.
    void StartAction(TFtpAction action);

    TFtpAction Action() const { return m_action; }
    std::uint8_t SessionStatus() const { return m_status; }
    [[nodiscard]] TStatus Error() const { return m_error; }
    [[nodiscard]] bool SessionOpen() const { return m_sessionOpen; }
    std::int32_t LastOpen() const { return m_lastOpen; }
    const TFTPCustomSeq* Sequence() const { return m_sequence.get(); }
    // "Transfer successful (date)", "Transfer in process", "Transfer failure: <status>".
    std::string ValueText() const;
    TNodConnexion* Connexion();
    // The local folder (FTP Folder) or set (FTP Set), aliases followed; nil when none.
    TNod* HoteRoot();

protected:
    // The files of a send or a reload: the local folder's children, or the set's members.
    virtual void FillList(TFTPCustomSeq& sequence, TNod& local) = 0;
    [[nodiscard]] virtual bool HasReceive() const { return false; }
    void Process();

private:
    std::int32_t ActionNumber() const { return static_cast<std::int32_t>(m_action); }
    void WriteAction(const QodValue& value);
    std::int32_t StatusNumber() const { return m_status; }
    std::int32_t ErrorNumber() const { return StatusCode(m_error); }
    void OnSession(TNodConnexion& connection, TSocketReport& report, TSocketEvent kind);
    void DropSequence();
    void EndSession(TNodConnexion* connection, TStatus reason);
    void SetAction(TFtpAction action);
    void SetStatusByte(std::uint8_t status);
    void SetError(TStatus error);
    [[nodiscard]] bool InputTrue(TNod& node) const;
    void WriteActionTab(THTMLPage& html);
    void WriteParameterTab(THTMLPage& html);
    std::uintptr_t CallbackCode() const { return reinterpret_cast<std::uintptr_t>(this); }

    TFtpAction m_action = TFtpAction::None;
    std::uint8_t m_status = 0;
    TStatus m_error = TStatus::Ok;
    bool m_sessionOpen = false;
    std::unique_ptr<TFTPCustomSeq> m_sequence;
    std::uint16_t m_openCount = 0;
    std::int32_t m_lastOpen = 0;
    TNodConnexion* m_callbackOn = nullptr; // the connection our callback is installed on
};

class TNodRessFTPFolder : public TNodRessFTP {
public:
    DORVAN_NOD_CLASS(TNodRessFTPFolder);

protected:
    void FillList(TFTPCustomSeq& sequence, TNod& local) override;
    [[nodiscard]] bool HasReceive() const override { return true; }
};

class TNodRessFTPSet : public TNodRessFTP {
public:
    DORVAN_NOD_CLASS(TNodRessFTPSet);

protected:
    void FillList(TFTPCustomSeq& sequence, TNod& local) override;
};

void RegisterFtpResourceClasses(TNodClassRegistry& registry);
