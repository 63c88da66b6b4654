#pragma once

// The monitor console: a text session in which an administrator (a user of level 4) types short
// commands that show the system's state, read and write node values, look at the heap, work on a
// scratch memory area and receive downloads. The console only sees characters: its transport feeds it
// every received byte (Input), steps it on its ticks (Poll) and receives every text it writes through
// the output given at creation.
//
// What it owns: the typed line, the history, the running listing and its copies, the download buffer
// and the scratch area. What it never does: read or write memory of the process outside its own
// scratch area (the memory commands take addresses inside that area only), show the contents of a
// kernel heap block, show a password (a secret property reads as "********"), write a node value the
// logged-in user may not write, or accept a download from a user who is not logged in.
//
// Safety on top of the dialogue: a connection gets kMaxLoginFailures login attempts, after which the
// console asks its transport to close (ShouldClose); a connection that stays logged out and silent for
// the idle time is closed too. Downloads are capped at kDownloadMax bytes. A binary download ends with a
// 4-byte trailer, the 32-bit sum of the image bytes, little-endian, checked before "DownLoad Ok !".
//
// Numbers, addresses and times: addresses of the memory commands are offsets in the scratch area
// ($00000000..$0000FFFF); the idle time and the banner delay read the kernel clock (Uptime), so tests
// move a faked clock instead of waiting.
//
// The test clock: in a program started with "--test-clock", "CLOCKSHIFT Seconds" moves the program's
// clock forward (platform/os/Clock.h) and answers once the whole shift is taken, with the time it then
// reads; the console that asked is not logged out by its own idle time meanwhile. Without the switch the
// command is unknown, as any word that is no command.

#include "comm/MonitorDevices.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TNodRoot;
class TNod;

inline constexpr std::string_view kMonitorVersion = "MONITOR v3.1.0";
inline constexpr std::int32_t kMonitorIdleSeconds = 120;
inline constexpr int kMaxLoginFailures = 3;
inline constexpr std::size_t kMonitorScratchSize = 0x10000;
inline constexpr std::uint32_t kDownloadMax = 4 * 1024 * 1024;
inline constexpr std::size_t kMonitorLineMax = 255;
inline constexpr std::size_t kMonitorHistoryLineMax = 80;
inline constexpr std::size_t kMonitorHistoryCount = 10;

enum class TMonitorListing : std::uint8_t {
    Idle = 1,
    MemoryRead = 2,
    HeapList = 3,
    HeapBlock = 4,
    NodValue = 5,
    NodStatistics = 6,
    TaskList = 7,
    Login = 8,
    ClockShift = 9, // waits for a shift of the test clock to be taken
};

// The login dialogue, in its order: the prompt is to be written, then the name, then the password is
// awaited (typed as asterisks, never shown by a traffic monitor).
enum class TMonitorLoginStep : std::uint8_t {
    Prompt,
    Name,
    Password,
};
// "Prompt", "Name", "Password".
std::string_view MonitorLoginStepName(TMonitorLoginStep step);

enum class TMemoryFormat : std::uint8_t {
    Byte = 0,
    Word = 1,
    LongWord = 2,
};

class TMonitor {
public:
    using TOutput = std::function<void(std::string_view)>;

    // root: the tree the node commands work on (may be nil); devices: the registry of "DEVICE";
    // login: the user check (empty: nobody logs in).
    TMonitor(TOutput output, TNodRoot* root, const TMonitorDevices* devices, TConsoleLogin login);
    virtual ~TMonitor();
    TMonitor(const TMonitor&) = delete;
    TMonitor& operator=(const TMonitor&) = delete;

    void Input(std::uint8_t character);
    void Poll();

    // ---- state, for the transport and tests
    [[nodiscard]] bool LoggedIn() const { return m_bannerShown && m_userLevel > 3; }
    // The banner is out: typed characters now reach the login (the transport holds them until then).
    [[nodiscard]] bool BannerShown() const { return m_bannerShown; }
    std::uint8_t UserLevel() const { return m_userLevel; }
    [[nodiscard]] bool Paused() const { return m_paused; }
    [[nodiscard]] bool ListingRunning() const { return m_listingStep != 0 && m_listing != TMonitorListing::Login; }
    TMonitorListing Listing() const { return m_listing; }
    TMonitorLoginStep LoginStep() const { return m_loginStep; }
    [[nodiscard]] bool Echo() const { return m_echo; }
    [[nodiscard]] bool HexMode() const { return m_hexMode; }
    TMemoryFormat MemoryFormat() const { return m_memoryFormat; }
    int SelectedDevice() const { return m_selectedDevice; }
    const std::string& InputLine() const { return m_inputLine; }
    const std::string& CommandLine() const { return m_commandLine; }
    const std::vector<std::string>& History() const { return m_history; }
    // The transport should end the connection (too many failed logins, or logged out and silent).
    [[nodiscard]] bool ShouldClose() const { return m_shouldClose; }
    // How many leading bytes of input arriving now may be shown by a traffic monitor, judged from the
    // state the console is in before them: nothing while a password is typed, while the echo is off or
    // a download runs; a login name up to its Enter (what follows it is the password); a logged-in
    // user's lines up to what turns the echo off or starts a download (byte 20, STX, a ":" line) or up
    // to the value of a command that writes a secret (see SecretFrom). The bytes are the data bytes the
    // console will be given (a transport removes its own protocol first).
    std::size_t ShownInput(std::string_view typed) const;
    // Where the secret of a command line begins: the value of a "NOD" command whose path names a
    // property that holds a password or a PIN (everything after the blank that ends the path); npos when
    // the line writes no secret, or its path is still being typed.
    std::size_t SecretFrom(std::string_view line) const;
    // The image of the last download (nil before any).
    const TBuffer* DownloadBuffer() const { return m_download.get(); }
    // The scratch area the memory commands act on (allocated at its first use).
    std::uint8_t* Scratch();
    void SetIdleSeconds(std::int32_t seconds) { m_idleSeconds = seconds; }

    // ---- output operations of every command
    void Write(std::string_view text);
    void WriteRearm(std::string_view text);
    void Prompt();
    void Separator();
    void Ok();
    void Error(std::string_view text);
    void Syntax(std::string_view usage);
    void InfoLine(std::string_view key, std::string_view value);

    // ---- arguments: word n of the command line (1 is the command), trimmed and upper-cased
    std::string Arg(int n) const;
    // The same word with its case kept.
    std::string ArgRaw(int n) const;
    // Word n as an unsigned number: hexadecimal after "$" or in hexadecimal mode, decimal otherwise;
    // false (and 0) when the word is absent or no number.
    [[nodiscard]] bool ArgAddress(int n, std::uint32_t& value) const;
    [[nodiscard]] bool ArgCount(int n, std::uint32_t& value) const { return ArgAddress(n, value); }
    // As ArgAddress; in decimal a leading "-" gives a signed value.
    [[nodiscard]] bool ArgValue(int n, std::int64_t& value) const;

protected:
    // A command that is not in the table; base answers false.
    [[nodiscard]] virtual bool ExtraCommand(std::string_view /*word*/) { return false; }
    // The poll step of a listing state without its own handler; base answers false.
    [[nodiscard]] virtual bool DefaultState() { return false; }
    virtual void ExtraHelp() { }

private:
    void Rearm();
    void Execute();
    // One step of the login dialogue: at its prompt, or at an Enter.
    void AdvanceLogin();
    void CheckPassword();
    void RunCommand();
    void PushHistory(const std::string& line);
    void RecallHistory(int direction);
    // The line as the terminal may show it: the secret of a command line as asterisks.
    std::string ShownLine(std::string_view line) const;
    void EndListing();

    // ---- downloads
    void BinaryByte(std::uint8_t character);
    void StartDownload(std::uint32_t size, bool binary, bool show);
    void CloseDownload(std::uint32_t senderSum, bool binary);
    void TextDownloadLine();

    // ---- commands
    void CmdHelp();
    void CmdDownLoad();
    void CmdEndLoad();
    void CmdDate();
    void CmdDebug();
    void CmdInfo();
    void CmdK2HH();
    void CmdNod();
    void CmdNodTask();
    void CmdNodStatistics();
    void CmdNodStatisticsClear();
    void CmdHeapBlock();
    void CmdHeapInfo();
    void CmdHeapList();
    void CmdHeapCompact();
    void CmdDevice();
    void CmdDeviceCommand();
    void CmdMemoryFormat();
    void CmdMemoryRead();
    void CmdMemoryWrite();
    void CmdMemoryClear();
    void CmdClockShift();
    void ShowDevice();
    void ListDevices();
    std::string DeviceName(int number) const;
    // The range [address, address + length) lies in the scratch area; otherwise the refusal is written.
    [[nodiscard]] bool ScratchRange(std::uint64_t address, std::uint64_t length);

    // ---- listings
    void PollMemoryRead();
    void PollHeapList();
    void PollNodValue();
    void PollNodStatistics();
    void PollTaskList();
    void PollClockShift();
    void Unknown();
    std::string BlockText(std::uint32_t number, const std::uint8_t* block) const;

    TOutput m_output;
    TNodRoot* m_root;
    const TMonitorDevices* m_devices;
    TConsoleLogin m_login;

    std::uint32_t m_currentAddress = 0;
    bool m_binaryActive = false;
    bool m_dlePending = false;
    std::int32_t m_taskFilter = 0;
    std::uint8_t m_userLevel = 0;
    std::string m_userPath; // the root path of the user logged in, empty without one
    std::int32_t m_idleDeadline = 0;
    std::int32_t m_idleSeconds = kMonitorIdleSeconds;
    bool m_bannerShown = false;
    std::string m_inputLine;
    std::string m_commandLine;
    std::vector<std::string> m_history; // newest first
    int m_historyCursor = 0;
    std::int32_t m_dumpLength = 16;
    std::uint32_t m_dumpOffset = 0;
    bool m_hexMode = true;
    bool m_paused = false;
    TMonitorListing m_listing = TMonitorListing::Idle;
    std::uint32_t m_listingStep = 0;
    std::unique_ptr<TBuffer> m_valueDump;
    bool m_echo = true;
    TMemoryFormat m_memoryFormat = TMemoryFormat::Byte;
    std::unique_ptr<TBuffer> m_download;
    std::uint32_t m_downloadSize = 0;
    std::uint32_t m_downloadSum = 0;
    bool m_downloadShow = false;
    bool m_downloadBinary = false;
    int m_selectedDevice = 0;
    std::int32_t m_lastStatSecond = -1;
    std::int64_t m_shiftSeconds = 0; // the shift of the test clock this console waits for

    TMonitorLoginStep m_loginStep = TMonitorLoginStep::Prompt;
    std::string m_loginName;
    int m_loginFailures = 0;
    bool m_shouldClose = false;
    std::unique_ptr<std::uint8_t[]> m_scratch;
};
