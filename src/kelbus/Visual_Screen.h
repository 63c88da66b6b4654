#pragma once

// The screen node of the operator terminal: a text screen of 4 lines of 20 characters that terminal
// sessions (TSocketVisual, kelbus/Mess_Visual.h) attach to.
//
//   Show   (1) a command: writing true switches every terminal subscribed to the screen, or to a screen
//              enclosing it, to this screen with a new session and a full redraw; its value stays false
//   Title  (2) the screen's caption, at most 19 characters, set to the node's name when it is made
//
// A screen class says what the terminal shows through five operations: OpenSession (false refuses the
// session; the base refuses), Draw (the whole screen as terminal bytes), Key (one key 0-9, with the
// lower-case flag of its message), Cycle (idle work at each tick) and CloseSession. The session record
// belongs to the socket and is made by the screen that opens it; only the screen reads or writes it.
//
// Texts for the screen are folded to what the terminal shows: PlainText keeps characters 32-127, turns
// the accented lower-case vowels and c-cedilla into their plain letters (upper case when the next
// character is an upper-case letter A-Z) and everything else into a blank; FitText cuts or pads to the
// width; LineText is both.
//
// The screen that a terminal is offered comes from the nearest node above its connection that is a
// TVisualScreenHost (the terminal module of the field bus).

#include "tree/Nod_Variable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TSocketVisual;

// What a screen class keeps per session; each screen class derives its own record.
struct TVisualSession {
    virtual ~TVisualSession() = default;
};

class TNodScreen : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodScreen);

    static constexpr std::int32_t kPropShow = 1;
    static constexpr std::int32_t kPropTitle = 2;
    static constexpr std::size_t kTitleMax = 19;
    static constexpr int kLines = 4;
    static constexpr int kColumns = 20;
    static constexpr int kButtonShow = 1;

    int Lines() const { return m_lines; }
    int Columns() const { return m_columns; }
    const std::string& Title() const { return m_title; }

    // ---- the screen class's operations
    // Prepares a new session record in `session`; false refuses the session (the base refuses).
    [[nodiscard]] virtual bool OpenSession(TSocketVisual& socket, std::unique_ptr<TVisualSession>& session);
    // The whole screen as terminal bytes, appended to `out`; `update` for a redraw in place.
    virtual void Draw(TSocketVisual& socket, TVisualSession* session, std::string& out, bool update);
    virtual void Key(TSocketVisual& socket, TVisualSession* session, bool lowerCase, std::uint8_t key);
    virtual void Cycle(TSocketVisual& socket, TVisualSession* session);
    virtual void CloseSession(TSocketVisual& socket, TVisualSession* session);

    // ---- texts
    std::string FitText(std::string_view text) const;
    static std::string PlainText(std::string_view text);
    std::string LineText(std::string_view text) const { return FitText(PlainText(text)); }

    // ---- sessions
    // Every terminal subscribed to the screen, then to each enclosing screen, attaches `screen`.
    static void NotifySessions(TNodScreen& screen);
    // Every terminal subscribed to the screen, then to each enclosing screen, detaches `screen`.
    static void DropSessions(TNodScreen& screen);
    // The nearest screen above this one, nil when none.
    TNodScreen* EnclosingScreen() const;

    std::string GetCaption() const override;
    void StateChanged(TNodCommand kind) override;
    // Sub-page 0: the Legend (Title) and the button that shows the screen on every terminal watching it,
    // for a user of level 3; button 1 of a POST by a user who may write the screen triggers Show.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    bool ReadShow(QodValue& value);
    bool WriteShow(const QodValue& value);

    int m_lines = kLines;
    int m_columns = kColumns;
    std::string m_title;
};

// A node that offers a screen to the terminals of the connections below it.
class TVisualScreenHost {
public:
    virtual ~TVisualScreenHost() = default;
    virtual TNodScreen* VisualScreen() const = 0;
};
