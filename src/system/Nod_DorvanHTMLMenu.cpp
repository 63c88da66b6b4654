/*
 * Serves a set of administration pages from one node, picked by the page number of the request.
 * WriteHTMLPage applies a POST first, then clears the buffer and writes the page anew, so the
 * answer shows the state after the change. It writes the frame of a page and leaves the boxes to
 * WriteBody, while m_note and m_saidNote carry the outcome of ApplyUserFields to WriteBody within
 * the same request. The values shown live in other nodes (system, clock, agent, users), and a
 * missing one leaves out its rows or box. AddMenuEntries is called from the system node's start
 * and makes the pages reachable from the browser's menu.
 */
#include "system/Nod_DorvanHTMLMenu.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "journal/SQLDataBase.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2ToolStr.h"
#include "system/Main_Explore.h"
#include "system/Nod_System.h"
#include "telegestion/Tele_Page.h"
#include "telegestion/Tele_Releve.h"
#include "telegestion/Tele_Text.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <cstdio>
#include <utility>

namespace {

// Pictures of the resource store: the header icons and the pictures beside the boxes.
constexpr std::int32_t kGeneralIcon = 14569;
constexpr std::int32_t kGeneralPicture = 46679;
constexpr std::int32_t kCommunicationIcon = 50189; // the network picture
constexpr std::int32_t kCommunicationPicture = 1689282;
constexpr std::int32_t kMonitorIcon = 2114563;
constexpr std::int32_t kUserIcon = 58891;
constexpr std::int32_t kUserPicture = 59108;

// The network pages' monitor sub-page and its window.
constexpr std::int32_t kNetMonitorPage = 7;
constexpr int kMonitorWindowWidth = 700;
constexpr int kMonitorWindowHeight = 500;

// The user rows' inputs, named after the user's node (names are unique in the users folder, and
// stay with the user when the list changes between the page and its post).
std::string IdentityField(const TNodUser& user) { return "UserIdentity_" + user.GetName(); }
std::string PasswordField(const TNodUser& user) { return "UserPassword_" + user.GetName(); }
constexpr std::size_t kIdentityMax = 40;
constexpr std::size_t kPasswordMax = 15;

// The frame of the communication page that shows the tele-reading agent's actions (its sub-page 2).
constexpr std::string_view kActionsFrame = "TeleReadingActions";
constexpr std::int32_t kActionsFrameHeight = 240;

// The same picture number as kGeneralIcon, held apart: this one goes to the class information, the
// other to the header of the general page, so changing one leaves the other as it was.
constexpr std::int32_t kClassIcon = 14569;
// The general page's caption, "General" in the user's language.
constexpr std::int32_t kGeneralText = 49481;

// The button carries its code in its name, and the form reading in WriteHTMLPage hands that code
// to WebCommand. A new code given here therefore also needs a branch there, or the click does
// nothing.
void WriteSubmitButton(THTMLBuffer& html, int code, std::string_view caption)
{
    html.Tag("<input type=\"submit\"");
    html.Attr("name", THTMLBuffer::ButtonName(code));
    html.Attr("value", caption);
    html.Tag(">");
}

// The users the user page lists: every account but the anonymous one and the system account.
bool Listed(const TNodUser& user)
{
    // The system account is caught by its role or by the identity "System", so an account of
    // another role bearing that identity is left out too. ApplyUserFields and WriteUserBody share
    // this test: an account the page does not list cannot be changed by a posted field either.
    return user.Role() != TUserRole::Anonymous && !StrSameText(user.Identity(), "System")
        && user.Role() != TUserRole::System;
}

} // namespace

DORVAN_NOD_CLASS_DEF(TNod_DorvanHTMLMenu, TNodFolder, ClassInfoFixed(0, 0, kClassIcon, 0))

std::string TNod_DorvanHTMLMenu::PageCaption(TMenuPage page)
{
    switch (page) {
    case TMenuPage::General:
        return IntlText(kGeneralText);
    case TMenuPage::Communication:
    case TMenuPage::TeleReadingActions:
        return "Communication";
    case TMenuPage::User:
        return "User";
    case TMenuPage::Sql:
        return "SQL";
    }
    // The switch has no default, so a value outside the enumeration ends here with an empty
    // caption.
    return {};
}

std::vector<TNod_DorvanHTMLMenu::TMenuEntry> TNod_DorvanHTMLMenu::MenuEntries()
{
    constexpr std::int32_t kCommunicationText = 96001;
    constexpr std::int32_t kUserText = 60769;
    constexpr std::int32_t kSqlText = 96101;
    std::vector<TMenuEntry> entries;
    // An entry holds both a finished caption and the number of a stored text; AddMenuEntries hands
    // over the number. TeleReadingActions gets no entry because it is the frame inside the
    // communication page.
    for (const auto& [page, text] :
        { std::pair { TMenuPage::General, kGeneralText }, std::pair { TMenuPage::Communication, kCommunicationText },
            std::pair { TMenuPage::User, kUserText }, std::pair { TMenuPage::Sql, kSqlText } })
        entries.push_back(TMenuEntry { page, PageCaption(page), kMenuLevel, kSystemTopMenu, text });
    return entries;
}

void TNod_DorvanHTMLMenu::AddMenuEntries()
{
    // Page 0 is the general page, the first entry made below. The entries are added in one pass,
    // so finding this one stands for the whole set.
    if (GUIMenuFindEntryByTarget(this, 0) != nullptr) return; // made already
    // The top menu's number goes into the high byte of the menu position: 5 * 256 = 1280, with the
    // low byte left at zero.
    for (const TMenuEntry& entry : MenuEntries())
        (void)GUIMenuAddEntry(static_cast<std::uint16_t>(entry.topMenu * 256), entry.level, 0, nullptr, false,
            static_cast<std::int32_t>(entry.page), this, entry.captionText);
}

void TNod_DorvanHTMLMenu::WebCommand(THTMLPage& html, std::string_view /*text*/, int code)
{
    if (code != kSaveButton) return;
    // The code can be posted to any sub-page, so the page and the level are tested here again,
    // whatever buttons the page showed. ConfigurationSaved follows only when SaveRootConfig
    // answers true.
    if (html.PageMode() != static_cast<std::int32_t>(TMenuPage::General) || html.UserLevel() < kMenuLevel) return;
    if (SaveRootConfig(Root())) ConfigurationSaved();
}

// Goes through the accounts in the folder's order and applies a row at once, so a later row is
// compared with names already changed. If one post renames "anna" to "bert" and "bert" to "carl",
// anna's row is refused when it comes first, because "bert" is still in use; in the other order
// both renames pass.
void TNod_DorvanHTMLMenu::ApplyUserFields(THTMLPage& html)
{
    TNodFolderUser* users = UsersFolder();
    if (users == nullptr) return;
    for (TNod* child = users->FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        // A user's account is changed only by users of its level or above.
        if (user == nullptr || !Listed(*user) || html.UserLevel() < user->Kind()) continue;
        std::string identity;
        // The form posts the identity inputs whether or not they were edited. One equal to the
        // present identity is passed over here, so it gives neither a refusal nor a rename note.
        if (html.FindPostedField(IdentityField(*user), identity, kIdentityMax) && identity != user->Identity()) {
            // An empty identity, or one that WebHeaderSafe rejects, counts as taken from the
            // start, which also keeps the loop below from running.
            bool taken = identity.empty() || !WebHeaderSafe(identity);
            // The loop covers the whole folder without asking Listed, so the anonymous and system
            // accounts block a name as well. Both the identity and the node name of the other
            // accounts are compared.
            for (TNod* other = users->FirstChild(); other != nullptr && !taken; other = other->NextSibling()) {
                auto* otherUser = other->As<TNodUser>();
                if (otherUser != nullptr && otherUser != user
                    && (StrSameTextPadded(otherUser->Identity(), identity)
                        || StrSameTextPadded(other->GetName(), identity)))
                    taken = true;
            }
            if (taken) {
                m_note = "Identity refused: \"" + identity + "\"";
            } else {
                // Its identity is the account's login: the page says which one to type from now on.
                const std::string was = user->Identity();
                user->SetIdentityDirect(identity);
                // Renames add up, parted by a space, so a post that renames several logins names
                // them one after the other. The new name is read back from the account rather than
                // taken from the posted text.
                m_saidNote += (m_saidNote.empty() ? "" : " ") + std::string("\"") + was + "\" "
                    + UserLoginNowText(user->Identity()) + ".";
            }
        }
        // This runs even when the identity of the same row was refused: the two inputs stand on
        // their own.
        std::string password;
        // An input left empty keeps the password: the page never shows the one in use.
        if (html.FindPostedField(PasswordField(*user), password, kPasswordMax) && !password.empty())
            user->SetPassword(password);
    }
}

void TNod_DorvanHTMLMenu::WriteHTMLPage(THTMLPage& html)
{
    // The notes are fields of the node, which outlives the request. Without this, a refusal told
    // in one answer would show again on the next page written, whoever asked for it.
    m_note.clear();
    m_saidNote.clear();
    const auto page = static_cast<TMenuPage>(html.PageMode());
    // The SQL page is the station's database node's own page: its settings, its connection and its tables,
    // posted to and checked by that node.
    if (TSQLDataBase* database = SQLDataBase(); page == TMenuPage::Sql && database != nullptr) {
        // This branch returns before the POST handling below, so nothing posted to the SQL page is
        // read by this node while a database exists. The edit mode must be set here for the same
        // reason.
        html.SetEditMode(html.UserLevel() >= kMenuLevel);
        database->WriteHTMLPage(html);
        return;
    }
    // Only a POST of the page's form changes anything; each field is checked at the node it writes.
    if (html.IsPostRequest() && html.UserLevel() >= kMenuLevel) {
        html.SetEditMode(true);
        if (page == TMenuPage::User) ApplyUserFields(html);
        if (html.BeginFormRead()) {
            std::string value;
            int code = 0;
            while (html.NextPostedAction(value, kHTMLTextMax, code)) WebCommand(html, value, code);
        }
    }
    // From here on the page is built from the nodes as the post left them; writing any of it
    // earlier would show the old values.
    html.Clear();
    html.SetEditMode(html.UserLevel() >= kMenuLevel);
    switch (page) {
    case TMenuPage::General: {
        THard* hard = HardPlatform();
        // While the configuration block is still being written, the page reloads every 2 seconds;
        // once the status is no longer Busy the line is missing and the reloading stops.
        if (hard != nullptr && hard->BlockStatus(kBlockConfiguration) == TStatus::Busy)
            html.AddHeadText("<meta http-equiv=\"refresh\" content=\"2\">");
        html.FormBeginHeader(PageCaption(page), kGeneralIcon, HeaderButtons({ THTMLButton::Validate }), 0, this);
        html.Tag("&nbsp;");
        html.IconLayoutBegin(kGeneralPicture);
        WriteBody(html);
        html.IconLayoutEnd();
        break;
    }
    case TMenuPage::Communication:
        html.FormBeginHeader(
            PageCaption(page), kCommunicationIcon, HeaderButtons({ THTMLButton::Validate }), html.PageMode(), this);
        html.IconLayoutBegin(kCommunicationPicture);
        WriteBody(html);
        html.TitleBoxBegin("Monitor", kMonitorIcon);
        html.ButtonBarBegin();
        // Visits the whole subtree under ":Net" and makes a button for a node of the network class
        // at any depth. Without a root or that node the button bar stays empty.
        if (TNod* hardware = Root() != nullptr ? Root()->FindPath(":Net") : nullptr) {
            for (TNod* node = TNod::NextInTree(hardware, hardware, false); node != nullptr;
                 node = TNod::NextInTree(node, hardware, false)) {
                if (!node->IsOfClass(TNodNet::StaticClass())) continue;
                // The text lists the languages parted by "|". The byte F3 is an o with acute
                // accent in Latin-1, and the escape ends there because "n" is no hexadecimal
                // digit; a following letter from a to f would be read as part of it.
                const std::string caption = node->IsOfClass(TNodNetCom::StaticClass())
                    ? IntlPick(
                        "Connexion locale|Local connection|Lokale Verbindung|Connessione locale|Conexi\xF3n local")
                    : node->GetCaption();
                html.WriteScriptButton(html.NodWindowOpenScript(node, kNetMonitorPage, TResizable::No,
                                           kMonitorWindowHeight, kMonitorWindowWidth, html.NewElementId(), ""),
                    caption, 200);
            }
        }
        html.ButtonBarEnd();
        html.TitleBoxEnd();
        html.IconLayoutEnd();
        break;
    case TMenuPage::TeleReadingActions:
        // The frame of the communication page: the tele-reading agent's actions, or nothing without one.
        html.PageBegin("", 0);
        if (TNodAgentTeleReleve* agent = Root() != nullptr ? TeleReadingAgent(*Root()) : nullptr) {
            auto& grid = html.MakeControl<THTMLGridATAction>(*this, agent, nullptr, false);
            grid.Prepare();
            grid.Render();
        }
        break;
    case TMenuPage::User:
        html.FormBeginHeader(
            PageCaption(page), kUserIcon, HeaderButtons({ THTMLButton::Validate }), html.PageMode(), this);
        html.IconLayoutBegin(kUserPicture);
        WriteBody(html);
        html.IconLayoutEnd();
        break;
    // Reached only when SQLDataBase() gave null, since the branch at the top has already answered
    // otherwise.
    case TMenuPage::Sql:
        html.FormBeginHeader(PageCaption(page), 0, THeaderButtons(), html.PageMode(), this);
        html.Tag("<p>");
        html.Text("No SQL database in this configuration."); // the tree holds no database node
        html.Tag("</p>");
        break;
    // The page number was cast from the request, so it may lie outside the enumeration. WriteBody
    // has no boxes for it and the notes are empty, which leaves an empty page.
    default:
        html.PageBegin("", 0);
        WriteBody(html);
        break;
    }
}

void TNod_DorvanHTMLMenu::WriteBody(THTMLPage& html)
{
    if (!m_note.empty()) {
        html.Tag("<p id=\"MenuNote\" style=\"color:red\">");
        // The note can quote an identity exactly as it was posted, so it goes out through Text;
        // Tag is for markup.
        html.Text(m_note);
        html.Tag("</p>");
    }
    if (!m_saidNote.empty()) {
        html.Tag("<p id=\"MenuSaid\">");
        html.Text(m_saidNote);
        html.Tag("</p>");
    }
    switch (static_cast<TMenuPage>(html.PageMode())) {
    case TMenuPage::General:
        WriteGeneralBody(html);
        break;
    case TMenuPage::Communication:
        WriteCommunicationBody(html);
        break;
    case TMenuPage::User:
        WriteUserBody(html);
        break;
    case TMenuPage::TeleReadingActions:
    case TMenuPage::Sql:
        break;
    }
}

void TNod_DorvanHTMLMenu::WriteGeneralBody(THTMLPage& html)
{
    html.TitleBoxBegin("Maintenance", 0);
    html.FormTableBeginDefault();
    html.FieldRowBegin("System save");
    WriteSubmitButton(html, kSaveButton, SaveButtonCaption());
    html.FieldRowEnd();
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    html.TitleBoxBegin("System", 0);
    html.FormTableBeginDefault();
    html.WriteTextRow("Release", ProductBuildText());
    if (TNodSystem* system = SystemNode()) {
        TNod* identity = system->ChildById(TSystemProp::Identity);
        if (identity != nullptr)
            html.WriteNodValueRow("Identity Dorvan-Tool", 50, "", identity, html.MayWrite(*identity), false);
    }
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    WriteClockBox(html);
}

void TNod_DorvanHTMLMenu::WriteClockBox(THTMLPage& html)
{
    TNodSystem* system = SystemNode();
    if (system == nullptr) return;
    TNod* clock = system->ChildById(TSystemProp::Clock);
    html.TitleBoxBegin("Localization", 0);
    html.FormTableBeginDefault();
    if (clock != nullptr) {
        html.FieldRowBegin("Clock");
        html.WriteStyledText(clock->GetValueText(), false, true);
        html.FieldRowEnd();
        if (TNod* gmt = clock->ChildById(TClockProp::GMT)) {
            html.FieldRowBegin("GMT");
            std::string list;
            const std::int32_t zone = gmt->GetLong();
            // Builds the choices as "value=text" parted by "|", with "#" before the present one:
            // for zone 1 the middle reads "0=+00H|#1=+01H|2=+02H". The bounds -13 and 12 are those
            // the clock's WriteTimeZone admits, so both places must change together.
            for (int offset = -13; offset <= 12; ++offset) {
                if (!list.empty()) list += "|";
                if (offset == zone) list += "#";
                char text[8];
                // The sign comes from the format and the digits from the absolute value, so -5
                // gives "-05" and 0 gives "+00".
                std::snprintf(text, sizeof text, offset < 0 ? "-%02d" : "+%02d", offset < 0 ? -offset : offset);
                list += std::to_string(offset) + "=" + text + "H";
            }
            if (html.MayWrite(*gmt))
                html.WriteNodOptionSelect(list, 80, gmt);
            else
                html.WriteStyledText(gmt->GetValueText(), false, true);
            html.FieldRowEnd();
        }
        if (TNod* winSum = clock->ChildById(TClockProp::WinSum)) {
            html.FieldRowBegin("Winter/Summer");
            html.WriteNodCheckBox(html.MayWrite(*winSum), winSum);
            html.FieldRowEnd();
        }
    }
    if (TNod* language = system->ChildById(TSystemProp::Language)) {
        html.FieldRowBegin("Language");
        std::string languages;
        for (int index = 0; index < kLanguageCount; ++index) {
            const std::string name = IntlLanguageName(index);
            // The first empty name ends the list, so the language numbers must follow one another
            // without a gap.
            if (name.empty()) break;
            if (!languages.empty()) languages += "|";
            if (index == IntlLanguage()) languages += "#";
            languages += std::to_string(index) + "=" + name;
        }
        if (html.MayWrite(*language))
            html.WriteNodOptionSelect(languages, 150, language);
        else
            html.WriteStyledText(IntlLanguageName(IntlLanguage()), false, true);
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
}

void TNod_DorvanHTMLMenu::WriteCommunicationBody(THTMLPage& html)
{
    // Without a tele-reading agent there is nothing here but the monitor buttons the page writes after the body.
    TNodAgentTeleReleve* agent = Root() != nullptr ? TeleReadingAgent(*Root()) : nullptr;
    if (agent == nullptr) return;
    // The rows name the agent's children: the agent is the page's object while they are written. Each field
    // posts the child's path, and the post reaches it only for a user who may write it.
    TNod* page = html.PageNod();
    html.SetPageNod(agent);
    html.TitleBoxBegin("Actions", 0);
    html.FormTableBeginDefault();
    html.WriteChildFieldRow(IntlPick("Appeler tous les sites|Call all the sites"), TAgentProp::ReleveCall);
    html.WriteChildFieldRow(IntlPick("Annuler les actions en cours|Cancel the pending actions"), TAgentProp::Abort);
    html.WriteChildFieldRow(IntlPick("Supprimer les actions en cours|Delete the pending actions"), TAgentProp::Reset);
    html.TableEnd();
    // The frame's address is made from this node, not from the agent that is the page's node at
    // this point: sub-page 2 belongs to the menu node.
    HTMLIFrameTag(html, kActionsFrame, kActionsFrame,
        WebNodUrl(this, static_cast<std::int32_t>(TMenuPage::TeleReadingActions)), false, false, 0, -100,
        kActionsFrameHeight);
    html.TitleBoxEnd();
    html.Tag("<br>");
    html.TitleBoxBegin(IntlText(TTeleText::Limits), 0);
    html.FormTableBeginDefault();
    html.WriteChildSecondsRowIntl(TTeleText::DelayOk, TAgentProp::DelayOk);
    html.WriteChildSecondsRowIntl(TTeleText::DelayError, TAgentProp::DelayError);
    html.WriteChildSecondsRowIntl(TTeleText::DelayTenta, TAgentProp::DelayTenta);
    html.WriteChildFieldRowIntl(TTeleText::MaxTenta, TAgentProp::MaxTenta);
    html.WriteChildSecondsRowIntl(TTeleText::DelayDisabled, TAgentProp::DelayDisabled);
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    // The former page node must be back before returning, because WriteHTMLPage goes on writing
    // the monitor box on the same page. A return added between the two SetPageNod calls would
    // leave the agent in place.
    html.SetPageNod(page);
}

void TNod_DorvanHTMLMenu::WriteUserBody(THTMLPage& html)
{
    TNodFolderUser* users = UsersFolder();
    if (users == nullptr) return;
    html.TitleBoxBegin("Identity", 0);
    html.FormTableBeginDefault();
    for (TNod* child = users->FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        if (user == nullptr || !Listed(*user)) continue;
        html.FieldRowBegin(UserLevelText(user->Kind()));
        // The same comparison as in ApplyUserFields, so inputs appear just where a post of them
        // would be applied. With user level 3, an account of kind 4 shows its identity as text and
        // has no password input.
        const bool mayChange = html.UserLevel() >= user->Kind();
        if (mayChange) {
            html.WriteTextInput(30, false, user->Identity(), IdentityField(*user), {}, false);
            // The administrator's login is renamed only once asked: a slip would lock the installer out.
            if (user->Role() == TUserRole::Administrator)
                html.AddOnLoadScriptLine(UserRenameConfirmScript(IdentityField(*user)));
            html.Tag(" ");
            // Always empty: typing a password here sets a new one.
            html.WriteTextInput(15, true, {}, PasswordField(*user), {}, false);
        } else {
            html.WriteStyledText(user->Identity(), false, true);
        }
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
}
