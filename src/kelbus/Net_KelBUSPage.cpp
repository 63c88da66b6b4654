// The master network's page: its parameters, then the grid of its module sites (THMLGridKelbus) with the
// actions of each row and of the footer. Every action is a POST of the page's own form by an installer
// (level 3 or above who may write the network); a refused action changes nothing and says why after " ### ".

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Net_KelBUS.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

namespace {

// Posted buttons of the page (the network page's own: 1 restart, 19 parent).
namespace TGridButton {
inline constexpr int CopyId = 2;
// Codes 3 and 4 are form fields, not buttons. SiteSelect builds the field name from the code, but
// the text inputs in WriteGrid spell out "BP_3" and "BP_4", so both places must change together.
inline constexpr int FirstField = 3;
inline constexpr int SecondField = 4;
inline constexpr int LeaveMode = 5;
inline constexpr int ReplaceId = 6;
// Both fields must have been stored before this command is handled, because RunGridMode works from
// m_gridFirst and m_gridSecond and receives no parameter of its own.
inline constexpr int Confirm = 12;
inline constexpr int Add = 25;
inline constexpr int ChangeId = 26;
inline constexpr int ClearStatistics = 27;
inline constexpr int Find = 28;
} // namespace TGridButton

// Row commands (C_aaaabbbb): a = the site's number in its name "EXTnnn", b = the action.
namespace TGridRow {
// A row button carries the site's number and one of these codes, and HandleAction reads them back
// as CommandA and CommandB. Moving EXT005 down arrives as 5 and 2.
inline constexpr int Up = 1;
inline constexpr int Down = 2;
inline constexpr int Delete = 3;
} // namespace TGridRow

namespace TGridText {
inline constexpr std::int32_t CopyId = 4940201;
inline constexpr std::int32_t ReplaceId = 4940401;
inline constexpr std::int32_t Add = 4940601;
inline constexpr std::int32_t ChangeId = 4940801;
inline constexpr std::int32_t Find = 4941001;
inline constexpr std::int32_t StatisticsClear = 4941201;
inline constexpr std::int32_t DifferentKind = 4941401;
inline constexpr std::int32_t IdError = 4941601;
inline constexpr std::int32_t ExistingId = 4941801;
inline constexpr std::int32_t KindError = 4942001;
inline constexpr std::int32_t Enable = 4942201;
inline constexpr std::int32_t SeeStatistics = 4942401;
inline constexpr std::int32_t Quantity = 4942601;
inline constexpr std::int32_t Cancel = 40065;
inline constexpr std::int32_t Delete = 40193; // "Supprimer", "Cancel" in English
} // namespace TGridText

constexpr std::int32_t kStatisticsTab = 32;
// TNod::MoveInSiblings: to the first place, one up, one down.
constexpr int kMoveFirst = 0;
constexpr int kMoveUp = 1;
constexpr int kMoveDown = 2;
// The highest number that three digits can hold. SiteByNumber relies on it to keep the formatted
// name at six characters.
constexpr int kSiteNumberMax = 999;

// The number of a site named "EXT" and three digits; 0 for another name.
int SiteNumber(const TNod& site)
{
    // "EXT042" gives 42. "EXT000" gives 0 just like a foreign name, so callers can treat 0 as a
    // site that row commands cannot address.
    const std::string name = site.GetName();
    if (name.size() != 6 || name.compare(0, 3, "EXT") != 0) return 0;
    int number = 0;
    for (std::size_t i = 3; i < 6; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// The reverse of SiteNumber: 7 looks up "EXT007". The result is nil for a number outside 1 to 999,
// for a name that is not in the folder and for a child that is not a module site.
TNodRessKelBusSite* SiteByNumber(TNodRessKelBusFolder& folder, int number)
{
    if (number < 1 || number > kSiteNumberMax) return nullptr;
    char name[8];
    std::snprintf(name, sizeof name, "EXT%03d", number);
    return dynamic_cast<TNodRessKelBusSite*>(folder.ChildByName(name));
}

// The sites in tree order, without those already marked for deletion, so a site whose deletion is
// pending drops out of the grid and the counts. The pointers are borrowed from the tree and must
// not be kept beyond the current call.
std::vector<TNodRessKelBusSite*> SitesOf(TNodRessKelBusFolder& folder)
{
    std::vector<TNodRessKelBusSite*> sites;
    for (std::size_t i = 0; i < folder.ChildCount(); ++i)
        if (auto* site = dynamic_cast<TNodRessKelBusSite*>(folder.ChildAt(static_cast<int>(i) + 1)))
            if (!site->IsDoomed()) sites.push_back(site);
    return sites;
}

// An identifier typed or chosen on the page: the kernel's identifier text; 0 when it is none.
std::uint32_t PostedId(std::string_view text)
{
    // The all-ones result is folded into 0 so that callers have a single value to test for "no
    // identifier".
    const std::uint32_t id = StrToId(text);
    return id == 0xFFFFFFFFu ? 0 : id;
}

// HandleAction asks this before it looks at the command, so even opening a mode needs a POST,
// level 3 and write access to the network.
bool MayChangeSites(const THTMLPage& html, TNod& network)
{
    return html.IsPostRequest() && html.UserLevel() >= 3 && html.MayWrite(network);
}

// Each option posts the identifier text of its site, which PostedId turns back into a number in
// RunGridMode. No option is marked as selected.
void SiteSelect(THTMLPage& html, int field, const std::vector<TNodRessKelBusSite*>& sites)
{
    html.SelectBegin(0, 220, false, "BP_" + std::to_string(field));
    for (TNodRessKelBusSite* site : sites)
        html.WriteOption(IdToStr(site->ModuleId()), IdToStr(site->ModuleId()) + " " + site->GetCaption(), false);
    html.SelectEnd();
}

} // namespace

// The cases that end in break open or leave a mode and run on to the clearing at the end. The
// others return directly and leave the stored fields and the message as they are.
std::uint8_t TNodNetKeBMaster::HandleAction(THTMLPage& html, const std::string& parameter, int command)
{
    TNodRessKelBusFolder* folder = ModuleFolder();
    if (folder == nullptr || !MayChangeSites(html, *this)) return 0;
    switch (command) {
    case TGridButton::CopyId:
        m_gridMode = TGridMode::CopyId;
        break;
    case TGridButton::ReplaceId:
        m_gridMode = TGridMode::ReplaceId;
        break;
    case TGridButton::Add:
        m_gridMode = TGridMode::Add;
        break;
    case TGridButton::ChangeId:
        m_gridMode = TGridMode::ChangeId;
        break;
    case TGridButton::LeaveMode:
        m_gridMode = TGridMode::None;
        break;
    case TGridButton::FirstField:
        // Only stored here. The text is not checked until Confirm, because its meaning depends on
        // the open mode.
        m_gridFirst = parameter;
        return 0;
    case TGridButton::SecondField:
        m_gridSecond = parameter;
        return 0;
    case TGridButton::Confirm:
        // RunGridMode decides itself whether the mode closes. A break here would wipe the error
        // message it has just set.
        RunGridMode(*folder);
        return 0;
    case TGridButton::ClearStatistics:
        ClearStatistics();
        return 0;
    case TGridButton::Find:
        // Only a flag is raised here; the search itself is not run by this call.
        m_restartSearch = true;
        return 0;
    case ButtonCodeOf(THTMLButton::Command): {
        TNodRessKelBusSite* site = SiteByNumber(*folder, html.CommandA());
        // The site may have gone since the page was drawn, in which case the command does nothing.
        if (site == nullptr) return 0;
        if (html.CommandB() == TGridRow::Up) (void)site->MoveInSiblings(kMoveUp);
        if (html.CommandB() == TGridRow::Down) (void)site->MoveInSiblings(kMoveDown);
        // Freed at the tree's safe point, after this request.
        if (html.CommandB() == TGridRow::Delete) (void)site->FreeLater();
        return 0;
    }
    default:
        return 0;
    }
    // A mode starts with empty fields and no message, so nothing typed for an earlier mode can be
    // taken for this one.
    m_gridError.clear();
    m_gridFirst.clear();
    m_gridSecond.clear();
    return 0;
}

// Carries out the open mode with the two stored fields. The first field names site A, except in
// Add, where it is the identifier of the new site. Success closes the mode, an error keeps it open
// with a message, and the plain returns leave both mode and message untouched.
void TNodNetKeBMaster::RunGridMode(TNodRessKelBusFolder& folder)
{
    const std::uint32_t first = PostedId(m_gridFirst);
    TNodRessKelBusSite* a = first != 0 ? folder.SiteById(first) : nullptr;
    std::int32_t error = 0;
    switch (m_gridMode) {
    case TGridMode::None:
        return;
    case TGridMode::CopyId: {
        TNodRessKelBusSite* b = folder.SiteById(PostedId(m_gridSecond));
        // Two different existing sites are needed. Choosing the same site twice would otherwise
        // free the very site that is to be copied.
        if (a == nullptr || b == nullptr || a == b) return;
        // B goes; a copy of A takes its name, its place and its identifier.
        const std::string name = b->GetName();
        // Name, identifier and place are all read before FreeChild, since b must not be touched
        // afterwards. A nil previous sibling means that b came first, and the copy is then moved
        // to the first place.
        const std::uint32_t id = b->ModuleId();
        TNod* after = b->PrevSibling();
        folder.FreeChild(*b);
        auto* copy = dynamic_cast<TNodRessKelBusSite*>(a->Duplicate(name));
        if (copy == nullptr) return;
        (void)(after != nullptr ? copy->MoveAfter(after) : copy->MoveInSiblings(kMoveFirst));
        (void)copy->SetPropText(TKelbusSiteProp::Id, IdToStr(id));
        break;
    }
    case TGridMode::ReplaceId: {
        TNodRessKelBusSite* b = folder.SiteById(PostedId(m_gridSecond));
        if (a == nullptr || b == nullptr || a == b) return;
        // The catalogue rows must match, and this is tested before anything is freed, so a refusal
        // leaves both sites intact.
        if (a->Row() != b->Row()) {
            error = TGridText::DifferentKind;
            break;
        }
        // With A at identifier 5 and B at 9, B is freed and A continues as 9, and no site keeps 5.
        // The identifier has to be saved first because it is read from b.
        const std::uint32_t id = b->ModuleId();
        folder.FreeChild(*b);
        (void)a->SetPropText(TKelbusSiteProp::Id, IdToStr(id));
        break;
    }
    case TGridMode::Add: {
        const std::uint32_t id = first;
        // In this mode the second field is a catalogue row number chosen from the module list, not
        // an identifier.
        const int row = StrToIntS(m_gridSecond);
        // The order of the tests matters: SiteForIdentity is what makes the site, so it is reached
        // only once the identifier is valid and unused and the row is in range.
        if (id == 0) {
            error = TGridText::IdError;
        } else if (folder.SiteById(id) != nullptr) {
            error = TGridText::ExistingId;
        } else if (row < 1 || row >= kKelbusRowCount
            || folder.SiteForIdentity(KelbusModuleIdentity(row, id)) == nullptr) {
            // Row 0 is the unknown module: no site is made for it.
            error = TGridText::KindError;
        }
        break;
    }
    case TGridMode::ChangeId: {
        const std::uint32_t id = PostedId(m_gridSecond);
        // The new identifier must belong to no site at all, A included, so typing the identifier A
        // already has is refused as well.
        if (a == nullptr || id == 0 || folder.SiteById(id) != nullptr) {
            error = TGridText::ExistingId;
            break;
        }
        (void)a->SetPropText(TKelbusSiteProp::Id, IdToStr(id));
        break;
    }
    }
    // The mode is left open on purpose: WriteGrid then draws the same form again with the message
    // beside it, and the user can correct the entry.
    if (error != 0) {
        m_gridError = IntlText(error);
        return;
    }
    m_gridError.clear();
    m_gridMode = TGridMode::None;
}

void TNodNetKeBMaster::WriteParamSection(THTMLPage& html)
{
    TNodNetKeB::WriteParamSection(html);
    TNodRessKelBusFolder* folder = ModuleFolder();
    if (folder == nullptr) return;
    // Sites waiting for deletion count on neither side. With five sites left and three of them
    // connected, the row shows "3/5".
    const std::vector<TNodRessKelBusSite*> sites = SitesOf(*folder);
    int connected = 0;
    for (const TNodRessKelBusSite* site : sites) connected += site->Connected() ? 1 : 0;
    html.WriteTextRow(IntlText(TGridText::Quantity), std::to_string(connected) + "/" + std::to_string(sites.size()));
    // The grid is a table of its own, so it is nested in one cell that spans both columns of the
    // surrounding section.
    html.Tag("<tr><td colspan=\"2\">");
    WriteGrid(html, *folder);
    html.Tag("</td></tr>");
}

void TNodNetKeBMaster::WriteGrid(THTMLPage& html, TNodRessKelBusFolder& folder)
{
    // The same level and write tests as MayChangeSites, but without the POST test, since the page
    // must also show its buttons when it is merely opened.
    const bool installer = html.UserLevel() >= 3 && html.MayWrite(*this);
    const std::vector<TNodRessKelBusSite*> sites = SitesOf(folder);
    html.Tag("<table id=\"KelbusGrid\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    for (TNodRessKelBusSite* site : sites) {
        const int number = SiteNumber(*site);
        const KelbusStats& stats = site->Stats();
        html.Tag("<tr><td nowrap>");
        // A site whose name gives no number gets no buttons, because SiteByNumber could not find
        // it again from the posted command.
        if (installer && number != 0) {
            html.WriteCommandButton(number, TGridRow::Up, 24, 0, "^");
            html.WriteCommandButton(number, TGridRow::Down, 24, 0, "v");
        }
        html.Tag("</td><td>").Text(site->GetValueText());
        html.Tag("</td><td nowrap>").Text(IdToStr(site->ModuleId()));
        html.Tag("</td><td>").Text(KelbusModuleName(site->Row()));
        html.Tag("</td><td>").Text(site->GetCaption());
        html.Tag("</td><td>").Text(site->GetLabel16());
        // LastAnswer counts in uptime, so it is converted to local time through the age of the
        // answer. With local time 10000, uptime 500 and an answer at 440, the age is 60 and the
        // time shown is 9940. A value of 0 shows dashes.
        html.Tag("</td><td>")
            .Text(site->LastAnswer() > 0 ? SecondsToText(NowLocal() - (Uptime() - site->LastAnswer()), 2) : "---");
        html.Tag("</td><td nowrap>").Text("Tx:" + IntToStrZero(stats.tx, 8) + " Rx:" + IntToStrZero(stats.rx, 8));
        html.Tag("</td><td>");
        html.WriteNodPopupLink(site, kStatisticsTab, TResizable::Yes, TScrollbars::Yes, 350, 320, 0,
            std::string(KelbusStatsHasErrors(stats) ? "(!) " : "") + "Info_" + site->GetLabel16(), "");
        html.Tag("</td><td>");
        if (installer && number != 0) {
            const std::string confirm = IntlText(TGridText::Delete) + ": " + site->GetCaption();
            // After the confirmation, the script adds a hidden input bearing the delete command's
            // name to the page's first form and submits it, so the deletion takes the same POST
            // path as the other row commands. The caption is escaped because a quote in it would
            // end the script string.
            html.WriteScriptButton("if(confirm('" + JSStrEscape(confirm)
                    + "')){var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name='"
                    + HTMLCtrlName(number, TGridRow::Delete)
                    + "';document.forms[0].appendChild(MyIn);document.forms[0].submit();}",
                IntlText(TGridText::Delete), 70);
        }
        html.Tag("</td></tr>");
    }
    html.Tag("</table>");
    if (!installer) return;
    html.Tag("<div id=\"KelbusGridFooter\">");
    html.ButtonBarBegin();
    // The footer has two states: the buttons that open a mode, or the form of the open mode with
    // its Cancel and Confirm buttons.
    if (m_gridMode == TGridMode::None) {
        html.WriteSubmitButtonIntl(TGridButton::CopyId, TGridText::CopyId, 110, 0);
        html.WriteSubmitButtonIntl(TGridButton::ReplaceId, TGridText::ReplaceId, 110, 0);
        html.WriteSubmitButtonIntl(TGridButton::Add, TGridText::Add, 110, 0);
        html.WriteSubmitButtonIntl(TGridButton::ChangeId, TGridText::ChangeId, 110, 0);
        html.WriteSubmitButtonIntl(TGridButton::Find, TGridText::Find, 110, 0);
        html.WriteSubmitButtonIntl(TGridButton::ClearStatistics, TGridText::StatisticsClear, 130, 0);
        html.ButtonBarEnd();
        html.Tag("</div>");
        return;
    }
    html.ButtonBarEnd();
    // ChangeId can be the fallback because None has already returned above. A new mode needs its
    // own branch here, or it would be shown under the wrong title.
    const std::int32_t title = m_gridMode == TGridMode::CopyId ? TGridText::CopyId
        : m_gridMode == TGridMode::ReplaceId                   ? TGridText::ReplaceId
        : m_gridMode == TGridMode::Add                         ? TGridText::Add
                                                               : TGridText::ChangeId;
    html.Tag("<b>").Text(IntlText(title)).Tag("</b> ");
    if (m_gridMode == TGridMode::Add) {
        html.WriteTextInput(12, false, "", "BP_3", "", false);
        KelbusModuleSelect(html, 0, TGridButton::SecondField, true);
    } else {
        // Site A is picked from the list in the three remaining modes. The second field is free
        // text for ChangeId, where the identifier must be new, and a second site list for the
        // other two.
        SiteSelect(html, TGridButton::FirstField, sites);
        if (m_gridMode == TGridMode::ChangeId)
            html.WriteTextInput(12, false, "", "BP_4", "", false);
        else
            SiteSelect(html, TGridButton::SecondField, sites);
    }
    if (!m_gridError.empty()) html.Text(" ### " + m_gridError);
    html.ButtonBarBegin();
    html.WriteSubmitButtonIntl(TGridButton::LeaveMode, TGridText::Cancel, 110, 0);
    html.WriteSubmitButtonIntl(TGridButton::Confirm, TGridText::Enable, 110, 0);
    html.ButtonBarEnd();
    html.Tag("</div>");
}
