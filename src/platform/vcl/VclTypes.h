#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Small value types shared by the forms, the controls, the dialogs and the backends of the window
// model. They carry no behaviour of a toolkit: a backend maps them to its own.

struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] int Width() const { return right - left; }
    [[nodiscard]] int Height() const { return bottom - top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// 0x00BBGGRR, as the stored forms and settings hold colours.
using TColor = std::uint32_t;
constexpr TColor kClBlack = 0x000000;
constexpr TColor kClWhite = 0xFFFFFF;
constexpr TColor kClSilver = 0xC0C0C0;
constexpr TColor kClGray = 0x808080;
constexpr TColor kClRed = 0x0000FF;
constexpr TColor kClBlue = 0xFF0000;
constexpr TColor kClButtonFace = 0xF0F0F0;

// Where a control sits inside its parent when the parent lays out its children.
enum class TAlign : std::uint8_t {
    None,
    Top,
    Bottom,
    Left,
    Right,
    Client,
};

enum class TAlignment : std::uint8_t {
    Left,
    Right,
    Center,
};

enum class TFormBorderStyle : std::uint8_t {
    None,
    Single,
    Sizeable,
    Dialog,
    ToolWindow,
};

enum class TFormStyle : std::uint8_t {
    Normal,
    StayOnTop,
};

// Where a form places itself when it is shown.
enum class TPosition : std::uint8_t {
    Designed, // where Left and Top say
    ScreenCenter, // centred on the screen
    MainFormCenter, // centred on the application's main form (on the screen when there is none)
};

// What a form does once it has agreed to close.
enum class TCloseAction : std::uint8_t {
    None, // stays open
    Hide,
    Free, // freed by the application after the current event
    Minimize,
};

// The answer of a modal form or a message box: the button pressed.
enum class TModalResult : std::uint8_t {
    None,
    Ok,
    Cancel,
    Abort,
    Retry,
    Ignore,
    Yes,
    No,
};

[[nodiscard]] const char* ModalResultName(TModalResult result);

// The buttons of a message box, as a set.
class TMsgButtons {
public:
    constexpr TMsgButtons() = default;
    constexpr TMsgButtons(std::initializer_list<TModalResult> buttons)
    {
        for (TModalResult button : buttons) m_bits = static_cast<std::uint8_t>(m_bits | Bit(button));
    }
    [[nodiscard]] constexpr bool Has(TModalResult button) const { return (m_bits & Bit(button)) != 0; }
    [[nodiscard]] constexpr bool Empty() const { return m_bits == 0; }
    friend constexpr bool operator==(TMsgButtons, TMsgButtons) = default;

private:
    static constexpr std::uint8_t Bit(TModalResult button)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(button));
    }
    std::uint8_t m_bits = 0;
};

// The button order a box shows them in, which is also the order of the text written to a terminal.
inline constexpr TModalResult kMsgButtonOrder[] = { TModalResult::Yes, TModalResult::No, TModalResult::Ok,
    TModalResult::Cancel, TModalResult::Abort, TModalResult::Retry, TModalResult::Ignore };

enum class TMsgDlgType : std::uint8_t {
    Warning,
    Error,
    Information,
    Confirmation,
    Custom,
};

// Keys held while an event happens or when asked.
struct TShiftState {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    // The mouse buttons held (in the shift set of mouse events).
    bool left = false;
    bool right = false;
    bool middle = false;
    friend bool operator==(const TShiftState&, const TShiftState&) = default;
};

enum class TMouseButton : std::uint8_t {
    Left,
    Right,
    Middle,
};

// Shapes of the mouse pointer, by the numbers the stored forms use.
constexpr int kCrDefault = 0;
constexpr int kCrCross = -3;
constexpr int kCrSizeWE = -9; // horizontal resize
constexpr int kCrHourGlass = -11;

// The keys that controls act on, by their virtual-key numbers (the numbers the system's key handlers
// compare); a backend maps its own keys to them.
using TKeyCode = std::uint16_t;
constexpr TKeyCode kVkReturn = 0x0D;
constexpr TKeyCode kVkPrior = 0x21; // Page Up
constexpr TKeyCode kVkNext = 0x22; // Page Down
constexpr TKeyCode kVkEnd = 0x23;
constexpr TKeyCode kVkHome = 0x24;
constexpr TKeyCode kVkLeft = 0x25;
constexpr TKeyCode kVkUp = 0x26;
constexpr TKeyCode kVkRight = 0x27;
constexpr TKeyCode kVkDown = 0x28;
constexpr TKeyCode kVkDelete = 0x2E;

struct TFont {
    std::string name = "Tahoma";
    int size = 8; // points
    bool bold = false;
    bool italic = false;
    TColor color = kClBlack;
    friend bool operator==(const TFont&, const TFont&) = default;
};
