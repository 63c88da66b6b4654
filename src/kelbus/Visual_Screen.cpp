/*
 * Gives the screens of the operator terminal their common ground: session operations that do
 * nothing until a screen class overrides them, text folding for the display, and the switching of
 * terminals. Show and the page's button both end in NotifySessions, which walks from the screen up
 * through the enclosing screens and makes each terminal found there attach the screen. Destroying
 * a screen takes the same walk in DropSessions to detach it. Terminals are found through the
 * nodes' subscribers, so without a subscribed terminal on the way up neither walk does anything.
 */
#include "kelbus/Visual_Screen.h"

#include "html/HTMLBuffer.h"
#include "kelbus/Mess_Visual.h"
#include "kernel/K2Intl.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <vector>

namespace {

// Show: a command, written by pages and scripts, never saved.
constexpr std::uint8_t kCommandProp = kAttrMarker | kAttrReadable | kAttrWritable | kAttrByParent;
constexpr std::uint8_t kSavedProp = kAttrMarker | kAttrPersistent | kAttrReadable | kAttrWritable | kAttrByParent;

// The terminals watching one screen, taken before any of them is told: a terminal that switches screens
// must not disturb the walk.
std::vector<TSocketVisual*> TerminalsOf(const TNod& screen)
{
    std::vector<TSocketVisual*> found;
    for (int i = 1; TNodSubscriber* subscriber = screen.GetSubscriber(i); ++i)
        if (auto* watch = dynamic_cast<TVisualScreenWatch*>(subscriber)) found.push_back(&watch->Socket());
    return found;
}

constexpr std::uint8_t kPageLevel = 3;
constexpr std::int32_t kTextScreenParameters = 4966001; // "Parameters"
constexpr std::int32_t kTextScreenLegend = 4961801; // "Legend"
constexpr std::int32_t kTextScreenDisplay = 4966401; // "Display"
constexpr std::int32_t kTextScreenZones = 4960601; // "Zones"

// The plain letter of a Latin-1 accented lower-case letter, 0 for none.
char PlainLetter(unsigned char c)
{
    switch (c) {
    case 224:
    case 226:
    case 228:
        return 'a';
    case 231:
        return 'c';
    case 232:
    case 233:
    case 234:
    case 235:
        return 'e';
    case 236:
    case 238:
    case 239:
        return 'i';
    case 242:
    case 244:
    case 246:
        return 'o';
    case 249:
    case 251:
    case 252:
        return 'u';
    default:
        return 0;
    }
}

} // namespace

constinit const TNodPropDecl TNodScreen::kProps[] = {
    NodProp(kPropShow, "Show", TNodPropVirtualBoolean::StaticClass, kCommandProp)
        .Get<&TNodScreen::ReadShow>()
        .Set<&TNodScreen::WriteShow>(),
    NodProp(kPropTitle, "Title", TNodPropVirtualString::StaticClass, kSavedProp)
        .Member<&TNodScreen::m_title>()
        .Cut(kTitleMax),
};
// The screen has no class code of its own: only the terminal's screen classes are saved in trees.
DORVAN_NOD_CLASS_DEF(TNodScreen, TNodVarBoolean, ClassInfoDefault(1, 0))

bool TNodScreen::OpenSession(TSocketVisual& /*socket*/, std::unique_ptr<TVisualSession>& /*session*/) { return false; }

void TNodScreen::Draw(TSocketVisual& /*socket*/, TVisualSession* /*session*/, std::string& /*out*/, bool /*update*/) { }

void TNodScreen::Key(TSocketVisual& /*socket*/, TVisualSession* /*session*/, bool /*lowerCase*/, std::uint8_t /*key*/)
{ }

void TNodScreen::Cycle(TSocketVisual& /*socket*/, TVisualSession* /*session*/) { }

void TNodScreen::CloseSession(TSocketVisual& /*socket*/, TVisualSession* /*session*/) { }

// Counts bytes, so the text must have one byte per character, as PlainText returns it. "Zone 1"
// gets 14 blanks, and a text of 25 characters loses its last 5.
std::string TNodScreen::FitText(std::string_view text) const
{
    std::string out(text.substr(0, static_cast<std::size_t>(m_columns)));
    out.resize(static_cast<std::size_t>(m_columns), ' ');
    return out;
}

std::string TNodScreen::PlainText(std::string_view text)
{
    // Starts as blanks of the same length, so a character with no plain form needs only to be
    // skipped, and places never shift.
    std::string out(text.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As a signed char, code 224 would be -32 and match no case of PlainLetter.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c <= 127) {
            out[i] = static_cast<char>(c);
            continue;
        }
        char plain = PlainLetter(c);
        if (plain == 0) continue;
        // The case is taken from the next character: an e acute before "TAT" gives "ETAT", while
        // one before a lower-case letter or at the end of the text gives "e".
        if (i + 1 < text.size() && text[i + 1] >= 'A' && text[i + 1] <= 'Z')
            plain = static_cast<char>(plain - 'a' + 'A');
        out[i] = plain;
    }
    return out;
}

TNodScreen* TNodScreen::EnclosingScreen() const
{
    // Starts at the parent, so a screen is never its own enclosing screen; the loops in
    // NotifySessions and DropSessions rely on this to move up and end.
    for (TNod* up = Parent(); up != nullptr; up = up->Parent())
        if (auto* screen = dynamic_cast<TNodScreen*>(up)) return screen;
    return nullptr;
}

void TNodScreen::NotifySessions(TNodScreen& screen)
{
    // Attach gets the screen asked for, not the watched one: a terminal subscribed to an outer
    // screen is thereby switched to the inner one.
    for (TNodScreen* watched = &screen; watched != nullptr; watched = watched->EnclosingScreen())
        for (TSocketVisual* terminal : TerminalsOf(*watched)) terminal->Attach(&screen);
}

// The walk goes by the parent links, so it must run while the screen is still in its tree.
void TNodScreen::DropSessions(TNodScreen& screen)
{
    for (TNodScreen* watched = &screen; watched != nullptr; watched = watched->EnclosingScreen())
        for (TSocketVisual* terminal : TerminalsOf(*watched)) terminal->Detach(&screen);
}

std::string TNodScreen::GetCaption() const { return m_title; }

void TNodScreen::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // Written straight to the field, past the property's Cut, so the name is shortened here.
        m_title = GetName().substr(0, kTitleMax);
        break;
    case TNodCommand::Destroy:
        DropSessions(*this);
        break;
    default:
        break;
    }
}

bool TNodScreen::ReadShow(QodValue& value)
{
    QodSetBool(value, false);
    return true;
}

bool TNodScreen::WriteShow(const QodValue& value)
{
    // Writing false is accepted and does nothing; with ReadShow answering false at all times, Show
    // acts as a trigger and not as a state.
    if (QodGetBool(value)) NotifySessions(*this);
    return true;
}

void TNodScreen::WriteHTMLPage(THTMLPage& html)
{
    const bool editable = html.UserLevel() >= kPageLevel && html.MayWrite(*this);
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, 255, code))
            if (code == kButtonShow && editable && html.IsPostRequest()) NotifySessions(*this);
    }
    html.Clear();
    html.SetEditMode(editable);
    const std::int32_t caption = Class().Info().caption;
    html.FormBeginHeader((caption != 0 ? IntlText(caption) : std::string()) + " \"" + GetCaption() + "\"", GetIcon(),
        editable ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel }) : HeaderButtons({}), 0, this);
    // The header is already written, so a user below level 3 sees the title and nothing more.
    if (html.UserLevel() < kPageLevel) return;
    html.TitleBoxBegin(IntlText(kTextScreenParameters), 0);
    html.FormTableBegin(150, 23);
    html.WriteNodValueRow(IntlText(kTextScreenLegend), 19, "", ChildById(kPropTitle), editable, false);
    if (editable) html.WriteButtonRow("", IntlText(kTextScreenDisplay), 100, kButtonShow);
    html.TableEnd();
    html.TitleBoxEnd();
    html.TitleBoxBegin(IntlText(kTextScreenZones), 0);
    html.TitleBoxEnd();
}
