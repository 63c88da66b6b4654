/*
 * Turns the traffic events that reach the program-wide monitor hook into text lines, drops those
 * the operator filters out and shows the rest in a scrolling list. The pause, save and TCP buttons
 * only flip flags, which AddMonitorLine reads afresh for each arriving line. A line that passes is
 * composed once, enters the list and, with saving on, is appended to the file from that same text.
 * The hook captures the window itself, so it has to be released before the window is destroyed.
 */
#include "windows/WMonitor.h"

#include "comm/Net.h"
#include "ipnet/Net_Hard.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Files.h"

#include <unistd.h>

namespace {

// Applied twice: to the composed line, and again to the file record, whose label and date take
// their share of it.
constexpr std::size_t kLineMax = 255;
constexpr int kHandCursor = 1;
constexpr int kDateStyle = 2;

// A non-zero group index with AllowAllUp makes a button that stays down until pressed again. Each
// switch needs an index of its own, since buttons sharing one would release each other. Index 0
// leaves a plain push button.
TSpeedButton& MakeButton(TPanel& panel, int left, const char* hint, int groupIndex)
{
    TSpeedButton& button = panel.Make<TSpeedButton>();
    button.SetParent(&panel);
    button.SetBounds(left, 8, 28, 28);
    button.SetHint(hint);
    button.SetShowHint(true);
    button.SetCursor(kHandCursor);
    if (groupIndex != 0) {
        button.SetGroupIndex(groupIndex);
        button.SetAllowAllUp(true);
    }
    return button;
}

// The pictures of the tool buttons, 20 x 20, drawn here: a floppy disk (save), a red cross (clear), two
// bars (pause) and two linked screens (the Ethernet networks). The background colour is transparent.
constexpr int kGlyphSide = 20;
// Magenta, in the 0x00BBGGRR order of TColor. No picture draws with it, so only the background
// turns transparent.
constexpr TColor kGlyphBack = 0x00FF00FF;

// The right and bottom edges are exclusive: 2, 2, 18, 18 fills the 16 x 16 pixels from 2 to 17.
void FillBox(TBitmap& picture, int left, int top, int right, int bottom, TColor color)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) picture.SetPixel(x, y, color);
}

TBitmap MonitorGlyph(char kind)
{
    TBitmap picture;
    (void)picture.SetSize(kGlyphSide, kGlyphSide, kGlyphBack);
    picture.transparent = true;
    picture.transparentColor = kGlyphBack;
    switch (kind) {
    case 'S': // save
        FillBox(picture, 2, 2, 18, 18, 0x00803000);
        FillBox(picture, 5, 3, 15, 9, 0x00FFFFFF);
        FillBox(picture, 5, 12, 15, 18, 0x00C0C0C0);
        FillBox(picture, 11, 13, 13, 17, 0x00404040);
        break;
    case 'C': // clear
        // One row of both strokes per turn, each two pixels wide, the second mirrored: row 3 fills
        // columns 3-4 and 14-15, row 16 fills 16-17 and 1-2.
        for (int i = 3; i < 17; ++i) {
            FillBox(picture, i, i, i + 2, i + 1, 0x000000D0);
            FillBox(picture, 19 - i - 2, i, 19 - i, i + 1, 0x000000D0);
        }
        break;
    case 'P': // pause
        FillBox(picture, 5, 3, 9, 17, 0x00303030);
        FillBox(picture, 11, 3, 15, 17, 0x00303030);
        break;
    default: // the Ethernet networks
        FillBox(picture, 1, 3, 9, 9, 0x00606060);
        FillBox(picture, 2, 4, 8, 8, 0x00E0A040);
        FillBox(picture, 11, 11, 19, 17, 0x00606060);
        FillBox(picture, 12, 12, 18, 16, 0x00E0A040);
        FillBox(picture, 4, 9, 6, 14, 0x00008000);
        FillBox(picture, 4, 13, 11, 15, 0x00008000);
        break;
    }
    return picture;
}

// Every label is four characters long, so the fields after it line up in the file.
const char* KindLabel(TTraceKind kind)
{
    switch (kind) {
    case TTraceKind::Sent:
        return "<Tx ";
    case TTraceKind::Received:
        return "Rx> ";
    case TTraceKind::Error:
        return "Err.";
    case TTraceKind::Event:
        return "--- ";
    }
    return "--- ";
}

} // namespace

// Members are initialised in their declaration order, so ToolPanel has to stay declared before the
// buttons, which MakeButton creates inside it.
TWMonitor::TWMonitor(TComponent* owner)
    : TWForm(owner)
    , ToolPanel(Make<TPanel>())
    , EdCVFilter(Make<TEdit>())
    , BpMonitorSave(MakeButton(ToolPanel, 100, "Save Monitor", 1))
    , BpMonitorClear(MakeButton(ToolPanel, 130, "Clear Monitor", 0))
    , BpMonitorPause(MakeButton(ToolPanel, 160, "Stop Monitor", 2))
    , BpMonitorTCP(MakeButton(ToolPanel, 190, "TCP Monitor", 3))
    , PageControl1(Make<TPageControl>())
{
    SetName("WMonitor");
    SetCaption("Form1");
    SetBounds(0, 0, 640, 400);
    TFont font = Font();
    font.size = 10; // 14 pixels at 96 dpi
    SetFont(font);
    ToolPanel.SetParent(this);
    ToolPanel.SetAlign(TAlign::Top);
    ToolPanel.SetHeight(43);
    EdCVFilter.SetName("EdCVFilter");
    EdCVFilter.SetParent(&ToolPanel);
    EdCVFilter.SetBounds(8, 11, 80, 22);
    EdCVFilter.SetHint("Filtre Num\xE9ro CV");
    EdCVFilter.SetShowHint(true);
    BpMonitorSave.SetGlyph(MonitorGlyph('S'));
    BpMonitorClear.SetGlyph(MonitorGlyph('C'));
    BpMonitorPause.SetGlyph(MonitorGlyph('P'));
    BpMonitorTCP.SetGlyph(MonitorGlyph('T'));
    BpMonitorSave.OnClick = [this] { BpMonitorSaveClick(); };
    BpMonitorClear.OnClick = [this] { BpMonitorClearClick(); };
    BpMonitorPause.OnClick = [this] { BpMonitorStopClick(); };
    BpMonitorTCP.OnClick = [this] { BpMonitorTCPClick(); };
    PageControl1.SetName("PageControl1");
    PageControl1.SetParent(this);
    PageControl1.SetAlign(TAlign::Client);
}

TWMonitor::~TWMonitor()
{
    // Covers a window destroyed without a Stop step. After a Stop the flag is already false, so a
    // hook taken by another window since then is left alone.
    if (m_holdsHook) SetNetMonitorWindowHook({});
}

void TWMonitor::Step(TFormStep kind)
{
    TWForm::Step(kind);
    switch (kind) {
    case TFormStep::Build:
        // The first window built takes the hook. A later one finds it occupied and gets no lines
        // from it.
        if (!NetMonitorWindowHook()) {
            SetNetMonitorWindowHook(
                [this](TNodNet& network, TTraceKind lineKind, TNodConnexion* connection, int channel,
                    std::string_view text) { AddMonitorLine(network, lineKind, connection, channel, text); });
            m_holdsHook = true;
        }
        // A repeated Build keeps the existing list and its lines, while the three switches go back
        // to off.
        if (m_list == nullptr) m_list = CreateScrollList(&PageControl1);
        m_paused = m_saving = m_ethernet = false;
        return;
    case TFormStep::Stop:
        // Only the window that took the hook gives it back: a second window never held it.
        if (m_holdsHook) SetNetMonitorWindowHook({});
        m_holdsHook = false;
        return;
    case TFormStep::Load:
    case TFormStep::Refresh:
    case TFormStep::Flush:
    case TFormStep::Free:
        return;
    }
}

void TWMonitor::BpMonitorClearClick()
{
    if (m_list != nullptr) m_list->ClearItems();
}

// For example network "NET", channel 7 and text "ABC" give "(NET:007) ABC". A name longer than
// kNetworkNameMax is cut, so the channel and text still follow it.
std::string TWMonitor::ComposeLine(std::string_view networkName, int channel, std::string_view text)
{
    std::string line = "(";
    line += networkName.substr(0, kNetworkNameMax);
    line += ":" + IntToStrZero(channel, 3) + ") ";
    line += text;
    // The cut falls on the end of the text, as the prefix is far shorter than the limit.
    if (line.size() > kLineMax) line.resize(kLineMax);
    return line;
}

void TWMonitor::AddMonitorLine(
    TNodNet& network, TTraceKind kind, TNodConnexion* connection, int channel, std::string_view text)
{
    (void)connection;
    // The type test also matches classes derived from the Ethernet network.
    if (!m_ethernet && dynamic_cast<TNodNetTCPEthernet*>(&network) != nullptr) return;
    // Lines that arrive during a pause are dropped, not queued: they reach neither the list nor
    // the file.
    if (m_list == nullptr || m_paused) return;
    // The filter is read again for each line, so an edit acts at once, but only on lines still to
    // come. Zero means no filter, which is why channel 0 cannot be singled out.
    const std::int32_t filter = StrToIntS(EdCVFilter.Text());
    if (filter != 0 && filter != channel) return;
    const std::string line = ComposeLine(network.GetName(), channel, text);
    m_list->AddLine(static_cast<std::uint8_t>(kind), line);
    if (m_saving) AppendToFile(kind, line);
}

// The file is opened and closed for each line, so the operator can create or remove it while
// saving is on. A record is label, date and line, separated by tabs.
void TWMonitor::AppendToFile(TTraceKind kind, const std::string& line)
{
    // The operator makes the file to switch the output on: it is opened, never created.
    const int handle = OsOpenHandle(ProgramFolder() + std::string(kFileName), false, false);
    if (handle == kInvalidHandle) return;
    std::string record = KindLabel(kind);
    record += '\t';
    record += SecondsToText(NowLocal(), kDateStyle);
    record += '\t';
    // Bytes from peers stay on their line: control characters would break the file's lines and fields.
    for (const char c : line) record += static_cast<unsigned char>(c) < 0x20 ? '.' : c;
    // The line end is added after the cut, so a shortened record still ends properly and takes at
    // most 257 bytes. A long line therefore loses more of its tail here than in the list.
    if (record.size() > kLineMax) record.resize(kLineMax);
    record += "\r\n";
    // Without a successful seek nothing is written, as the record could otherwise land on top of
    // earlier ones.
    if (OsSeekEnd(handle)) (void)::write(handle, record.data(), record.size());
    (void)OsCloseHandle(handle);
}
