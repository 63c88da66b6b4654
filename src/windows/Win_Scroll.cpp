/*
 * Keeps a list of text lines that drops its oldest entries when a limit is reached. AddLine makes
 * room, packs kind, time and text into one string and repaints; DrawItem later reads the first
 * character back to choose colour and prefix. That character is the sole record of the kind, so
 * both methods must agree on the layout.
 */
#include "windows/Win_Scroll.h"

#include "kernel/K2Time.h"

#include <algorithm>
#include <string>

TWinScroll::TWinScroll(TComponent* owner)
    : TListBox(owner)
{
    SetOwnerDraw(true);
    SetItemHeight(kItemHeight);
    TFont font;
    font.name = "Arial Alternative";
    font.size = 8;
    SetFont(font);
    OnDrawItem = [this](TCanvas& canvas, int index, const TRect& rect, bool) { DrawItem(canvas, index, rect); };
}

void TWinScroll::SetNbMaxLine(int lines) { m_nbMaxLine = static_cast<std::uint16_t>(std::clamp(lines, 1, kMaxLines)); }

// While paused, lines are dropped, not kept for later. An empty text adds nothing but still trims
// the list.
void TWinScroll::AddLine(std::uint8_t kind, std::string_view text)
{
    if (m_pause) return;
    // Without m_vAsc a height of 130 gives 130 / 13 = 10 lines: with 10 present one goes, and the
    // new line makes 10 again.
    const int limit = m_vAsc ? m_nbMaxLine : std::max(1, Height() / kItemHeight);
    while (Count() > 0 && Count() >= limit) DeleteItem(0);
    if (text.empty()) return;
    std::string item;
    item.reserve(text.size() + 16);
    item += static_cast<char>('0' + kind);
    if (m_timeStamps) item += SecondsToText(NowLocal(), kDateTimeOfDay);
    item += '|';
    for (char c : text) {
        // Unsigned, so that accented bytes from 128 up do not count as negative and turn into '_'.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t')
            item += '|';
        else if (c == '\n' || c == '\r')
            item += static_cast<char>(170);
        else if (byte < 32)
            item += '_';
        else
            item += c;
    }
    AddItem(std::move(item));
    Paint();
}

void TWinScroll::DrawItem(TCanvas& canvas, int index, const TRect& rect)
{
    if (index < 0 || index >= Count()) return;
    const std::string& item = Items()[static_cast<std::size_t>(index)];
    TColor background = kClWhite;
    const char* prefix = "   ";
    switch (item.empty() ? ' ' : item[0]) {
    case '0':
        background = kClSilver;
        prefix = "TX ";
        break;
    case '1':
        background = kClGray;
        prefix = "RX ";
        break;
    case '2':
        background = kClRed;
        prefix = "## ";
        break;
    default:
        break;
    }
    canvas.brushColor = background;
    canvas.brushClear = false;
    canvas.FillRect(rect);
    canvas.font.color = kClBlack;
    // With time stamps off, kind 1 and "ping" are stored as "1|ping" and drawn as "RX |ping".
    canvas.TextOut(
        rect.left + 2, rect.top + 1, std::string(prefix) + (item.size() > 1 ? item.substr(1) : std::string()));
}

TWinScroll* CreateScrollList(TWinControl* parent)
{
    if (parent == nullptr) return nullptr;
    TWinScroll& list = parent->Make<TWinScroll>();
    list.SetParent(parent);
    list.SetAlign(TAlign::Client);
    return &list;
}
