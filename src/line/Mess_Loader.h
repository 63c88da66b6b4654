#pragma once

// The firmware loader (protocol 20 "Loader"): brings new software over a COM line into a remote unit's
// program memory or into the GSM modem behind a remote unit. The operator sets the connection's LogOn to
// "<mode>|<name>" and opens the connection:
//   mode 1  a text file sent line by line to the unit (each line acknowledged with ACK, NAK sends it
//           again), after an UpDate and a Reset of the unit, at 57600 baud; the line goes back to 19200
//           at the end; the session then ends by itself;
//   mode 2  an update of the unit's GSM modem (models Q2406B and Q24PL001): the unit is reset into its
//           loader, put in pass-through ("MOD"), the modem's version read with "AT+CGMR"; an old version
//           gets the modem's loader and firmware by XModem ("AT+WDWL", checksum variant, 128-byte
//           blocks, XON/XOFF), then its IP stack when "AT+WIPCFG=3" does not show the expected one;
//   mode 3  a remote unit's program from an Intel HEX file: the image is built in memory and sent in
//           frames of 50 bytes, each acknowledged, then a closing frame with the image's length and CRC.
// Modes 2 and 3 stop in their end state with the result on the connection page until the operator
// closes the connection.
//
// Files: every name is taken inside the folder "Param/Loader/" beside the program (created at the first
// session): mode 1's name is a file there, mode 2's a sub-folder holding "<model>_Loader.dwl",
// "<model>_Firmware.dwl" and "<model>_PileIP.dwl", mode 3's a HEX file ("Dorvan.hex" when none is named).
// A name with "..", an absolute name or one too long for the folder is refused like a missing file.
// Files are read whole, up to kFileMax bytes.
//
// The UpDate frame identifies the PC to the unit with the connection's Login only: the connection's
// password never goes into a frame (nor into the traces).
//
// Nothing waits for ever: every wait has a deadline (the pong, the unit's prompts, the modem's answers,
// each XModem block and the final EOT, each frame of mode 3), a line that answers garbage ends the
// session with the Error result, and what is received while nothing is being waited for is capped.
// A session that ends in failure closes (mode 1) with a failing status, never with End.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Time.h"
#include "line/Mess_LoaderFrames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodConnexion;
class TNodNetCom;

inline constexpr std::uint8_t kProtocolLoader = 20;

// Store texts of the connection page.
constexpr int kTextLoaderAction = 2300000; // "Action"
constexpr int kTextLoaderResult = 2300010; // "Result"
constexpr int kTextLoaderProgress = 2300020; // "progression"
constexpr int kTextLoaderStepFirst = 2300040; // step texts 0 to 6, one every 50 numbers
constexpr int kTextLoaderResultFirst = 2300400; // result texts 0 to 5, one every 20 numbers

// What is being done (the page's "Action" row, the report's second byte) and how it goes ("Result", the
// third byte); their texts are the store's, one every 50 and every 20 numbers.
enum class TLoaderStep : std::uint8_t {
    Waiting,
    Dialogue,
    LocalDownload,
    ModemLoader,
    ModemFirmware,
    ModemIpStack,
    RemoteDownload,
};
enum class TLoaderResult : std::uint8_t {
    None,
    Started,
    Running,
    Correct,
    Finished,
    Error,
};

// The texts of a report's bytes: a number beyond the last step or result reads as the first.
std::string LoaderStepText(std::uint8_t step);
std::string LoaderResultText(std::uint8_t result);

// The states of each mode, in their order. Each mode's tick and receipt run one function per state.
enum class TLoaderTextState : std::uint8_t { // mode 1
    Start,
    UpDate,
    WaitPong,
    Reset,
    SwitchSpeed, // the Reset frame leaves the line, then 57600 baud
    WaitPrompt,
    LoadFile,
    SendLine,
    WaitAck,
    Error,
    Done,
    Close,
};
enum class TLoaderModemState : std::uint8_t { // mode 2
    Start,
    UpDate,
    WaitPong,
    Reset,
    WaitLoader, // the unit's loader prompt
    NoLoader,
    PassThrough, // "MOD"
    WaitOk, // an AT command's "OK"
    AskVersion, // "AT+CGMR"
    WaitVersion,
    OpenAt, // "ATE0;+WOPEN=1"
    AskIpStack, // "AT+WIPCFG=3"
    WaitIpStack,
    LoadLoader,
    ResetAfterLoader,
    LoadFirmware,
    ResetAfterFirmware,
    LoadIpStack,
    ResetAfterIpStack,
    WaitXModemStart, // the modem's first NAK after "AT+WDWL"
    SendBlock,
    WaitBlockAck,
    SendEnd, // EOT
    WaitEndAck,
    Stop, // CAN
    End,
};
enum class TLoaderImageState : std::uint8_t { // mode 3
    Start,
    UpDate,
    WaitPong,
    Driver,
    WaitLoader,
    Ap0,
    WaitOk,
    LoadFile,
    ReadHex,
    Seal, // the image's time and end written into it
    SendFrame,
    SendClosing, // the frame of length and CRC
    WaitAck,
    Error,
    Done,
    End,
};
// The names of the states in traces: "WaitPong", ...
std::string_view LoaderStateName(TLoaderTextState state);
std::string_view LoaderStateName(TLoaderModemState state);
std::string_view LoaderStateName(TLoaderImageState state);

class TSocketLoader : public TSocketMono {
public:
    static constexpr std::uint64_t kFileMax = 8 * 1024 * 1024;
    static constexpr std::size_t kReceiveMax = 4096; // what waits for interpretation
    static constexpr std::uint8_t kBaud19200 = 8;
    static constexpr std::uint8_t kBaud57600 = 11;
    static constexpr int kXModemRetries = 10;
    static constexpr std::int32_t kXModemAnswerSeconds = 10;
    static constexpr std::int32_t kXModemStartSeconds = 60;
    static constexpr std::int32_t kModemAnswerSeconds = 5;
    static constexpr std::int32_t kFrameBytes = 50;
    static constexpr std::uint32_t kImageStart = 64;
    static constexpr std::size_t kImageTimeOffset = 106;
    static constexpr std::size_t kImageEndOffset = 114;
    static constexpr int kLinesPerTick = 100;
    static constexpr std::uint16_t kSettleMs = 500; // before the line's speed changes
    static constexpr std::string_view kDefaultHexFile = "Dorvan.hex";

    explicit TSocketLoader(const ConnParams& params);
    ~TSocketLoader() override;

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    char Mode() const { return m_mode; }
    TLoaderStep Step() const { return m_step; }
    TLoaderResult Result() const { return m_result; }
    double Progress() const { return m_progress; }
    // The state of each mode (the running mode's moves).
    TLoaderTextState TextState() const { return m_state1; }
    TLoaderModemState ModemState() const { return m_state2; }
    TLoaderImageState ImageState() const { return m_state3; }
    std::uint8_t ModemModel() const { return m_modemModel; }
    // The folder every file is taken from ("<program>/Param/Loader/").
    static std::string Folder();
    // The file a name designates inside the folder; empty when the name is refused.
    static std::string FilePath(std::string_view name);

private:
    // ---- the three modes
    void TickMode1();
    void ReceiveMode1();
    void TickMode2();
    void ReceiveMode2();
    void TickMode3();
    void ReceiveMode3();

    // ---- mode 1: what its states do beyond a line
    void TextStart();
    void TextPong(LoaderFrames::TPong pong);
    void TextSwitchSpeed();
    void TextPromptLate();
    void TextLoadFile();
    void TextSendLine();
    void TextAckLate();
    void TextAck();
    void TextError();
    void TextDone();
    void TextClose();

    // ---- mode 2
    void ModemStart();
    void ModemPong(LoaderFrames::TPong pong);
    void ModemReset();
    void ModemLoaderPrompt();
    void ModemOkLate();
    void ModemOk();
    void LoadModemFile(TLoaderStep step, const std::string& file, std::string_view kindText, TLoaderModemState after);
    void ResetModem(TLoaderModemState self, TLoaderModemState next);
    void ModemXModemStart();
    void ModemBlockLate();
    void SendXModemEnd();
    void ModemEndAck();
    void StopXModem();

    // ---- mode 3
    void ImagePong(LoaderFrames::TPong pong);
    void ImageOk();
    void ImageLoadFile();
    void ReadHexLines();
    void ImageSeal();
    void ImageSendFrame();
    void ImageSendClosing();
    void ImageAckLate();
    void ImageAck();
    void ImageError();
    void ImageDone();

    // ---- shared steps
    void Send(std::string_view bytes);
    // A text command, traced as sent.
    void SendCommand(std::string_view command);
    void FlushPending();
    void SendUpDate();
    // Answers Good or Bad once a whole frame is in, Incomplete before.
    LoaderFrames::TPong TakePong();
    [[nodiscard]] bool SwitchSpeed(std::uint8_t baudIndex);
    TNodNetCom* ComNetwork() const;
    [[nodiscard]] bool LoadFile(const std::string& path);
    void StartDownload(TLoaderModemState next);
    void SendBlock();
    void XModemReceive();
    void ModemCommand(std::string_view trace, std::string_view command, std::int32_t seconds, TLoaderModemState next,
        TLoaderModemState retry);
    // A question to the modem whose answer is read in the wait state.
    void AskModem(std::string_view trace, std::string_view command, TLoaderModemState wait);
    void IdentifyModem();
    void CheckIpStack();
    void Fail(TStatus reason);
    [[nodiscard]] bool Holds(std::string_view text) const { return m_rx.find(text) != std::string::npos; }
    void TraceReceived();
    void Arm(std::int32_t seconds);
    [[nodiscard]] bool Expired() const;
    // The deadline has passed: traced, true.
    [[nodiscard]] bool TimedOut(TTraceKind kind, std::string_view trace);
    void UpdateReport();

    std::string m_rx;
    std::string m_pending; // bytes the line has not taken yet
    std::string m_file;
    std::size_t m_position = 0;
    std::size_t m_lineStart = 0;
    int m_retries = 0;
    std::int32_t m_deadline = 0;
    MsTimer m_settle = kMsTimerStopped;
    bool m_maySend = true;
    bool m_speedSwitched = false;
    double m_progress = 0;
    TLoaderStep m_step = TLoaderStep::Waiting;
    TLoaderResult m_result = TLoaderResult::None;
    TLoaderTextState m_state1 = TLoaderTextState::Start;
    TLoaderModemState m_state2 = TLoaderModemState::Start;
    TLoaderModemState m_nextState = TLoaderModemState::Start;
    TLoaderModemState m_retryState = TLoaderModemState::Start;
    TLoaderModemState m_downloadNext = TLoaderModemState::Start;
    int m_errors = 0;
    std::uint8_t m_blockNumber = 1;
    bool m_lastBlock = false;
    TLoaderImageState m_state3 = TLoaderImageState::Start;
    TLoaderImageState m_afterAck = TLoaderImageState::Start;
    std::unique_ptr<THexImage> m_image;
    std::uint32_t m_address = 0;
    int m_hexLine = 0;
    char m_mode = '0';
    std::string m_name;
    TStatus m_closeReason = TStatus::Ok;
    TStatus m_failure = TStatus::Ok; // why a session that ends in error failed
    bool m_ended = false;
    std::string m_loaderFile;
    std::string m_firmwareFile;
    std::string m_ipStackFile;
    std::uint8_t m_modemModel = 0;
};

class TMessagerieLoader : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    // A client on a COM line, opened by the operator: no AutoStart.
    static std::uint16_t ConnexionParamFlags() { return TCnxParamFlag::NoAutoStart | TCnxParamFlag::ForceCustomer; }
    // "Action", "Result" and "progression" of the connection's current session; the page refreshes itself
    // every 5 s while a result is shown.
    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
};

[[nodiscard]] bool RegisterLoaderProtocol(TProtocolRegistry& registry);
