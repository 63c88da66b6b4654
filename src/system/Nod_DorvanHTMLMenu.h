#pragma once

// The tool's own administration pages, under the process folder as ":vexo.DVMenu". Each page is a
// sub-page of the node's URL (the browser's "System" menu opens them):
//   /vexo/DVMenu      general: "System save", release, identity, clock and language
//   /vexo/DVMenu-1    communication: tele-reading actions and limits, one monitor button per network
//   /vexo/DVMenu-2    the tele-reading agent's pending actions (the frame of the communication page)
//   /vexo/DVMenu-3    users: identity of each account and an input for a new password
//   /vexo/DVMenu-4    the SQL database page
// The pages are for installers and administrators (user level 3 and above). Every change comes from a
// POST of the page's own form and is checked at the node it changes (the user's level against the
// node's write level; a user's identity and password only for users of the same level or below); a
// GET changes nothing. Passwords are never sent to the browser: the user page offers an empty input
// for a new one, and an input left empty keeps the password.
//
// The node has no properties and holds nothing to save: the base tree makes it at every start.

#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sub-pages, by the number in the URL.
enum class TMenuPage : std::int32_t {
    General = 0,
    Communication = 1,
    TeleReadingActions = 2,
    User = 3,
    Sql = 4,
};

class TNod_DorvanHTMLMenu : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNod_DorvanHTMLMenu);

    std::uint8_t ReadLevel() const override { return kMenuLevel; }
    void WriteHTMLPage(THTMLPage& html) override;

    // A posted button of the page: code 25 on the general page saves the whole tree.
    virtual void WebCommand(THTMLPage& html, std::string_view text, int code);
    // The boxes of the general, communication and user pages.
    virtual void WriteBody(THTMLPage& html);

    // The caption of a sub-page's menu entry ("Général", "Communication", "User", "SQL").
    static std::string PageCaption(TMenuPage page);

    // The entries of the browser's "System" menu (top menu 5) that open these pages, in menu order.
    struct TMenuEntry {
        TMenuPage page;
        std::string caption;
        std::uint8_t level; // the user level the entry needs
        std::int32_t topMenu;
        std::int32_t captionText; // the caption as a text of the store, in the user's language
    };
    static std::vector<TMenuEntry> MenuEntries();
    static constexpr std::int32_t kSystemTopMenu = 5;
    // Adds the entries to the browser's menus, once (a second call finds them made).
    void AddMenuEntries();

    static constexpr std::uint8_t kMenuLevel = 3;
    static constexpr int kSaveButton = 25;

private:
    void ApplyUserFields(THTMLPage& html);
    void WriteGeneralBody(THTMLPage& html);
    void WriteCommunicationBody(THTMLPage& html);
    void WriteUserBody(THTMLPage& html);
    void WriteClockBox(THTMLPage& html);
    std::string m_note; // what the page says about the last posted change (a refused identity)
    std::string m_saidNote; // what the last post changed that the user must know (a login renamed)
};
