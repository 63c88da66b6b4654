#pragma once

#include "platform/vcl/VclStdCtrls.h"

#include <cstdint>
#include <string_view>

// A bounded owner-drawn list of time-stamped lines (the monitor window's list). Each item is one
// text: the kind digit, the local time when time stamps are on, "|", then the line with its control
// characters made visible. Kind 0 is drawn on silver as "TX ", 1 on grey as "RX ", 2 on red as
// "## ", any other on white.
class TWinScroll : public TListBox {
public:
    static constexpr int kItemHeight = 13;
    static constexpr int kMaxLines = 32000;

    explicit TWinScroll(TComponent* owner);

    [[nodiscard]] std::uint16_t NbMaxLine() const { return m_nbMaxLine; }
    // 0 becomes 1, values above 32000 become 32000.
    void SetNbMaxLine(int lines);
    [[nodiscard]] bool Pause() const { return m_pause; }
    void SetPause(bool pause) { m_pause = pause; }
    // True: the limit is NbMaxLine; false: the lines that fit in the height.
    [[nodiscard]] bool VAsc() const { return m_vAsc; }
    void SetVAsc(bool vAsc) { m_vAsc = vAsc; }
    [[nodiscard]] bool TimeStamps() const { return m_timeStamps; }
    void SetTimeStamps(bool on) { m_timeStamps = on; }

    void AddLine(std::uint8_t kind, std::string_view text);

private:
    void DrawItem(TCanvas& canvas, int index, const TRect& rect);

    std::uint16_t m_nbMaxLine = 1000;
    bool m_pause = false;
    bool m_vAsc = false;
    bool m_timeStamps = true;
};

// A scroll list filling the parent; none without a parent.
TWinScroll* CreateScrollList(TWinControl* parent);
