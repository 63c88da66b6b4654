/*
 * Lets a user's group rights be edited as two pairs of sets, one pair on each sub-page. PairOf
 * turns the sub-page into its two properties and headings; applying and writing both ask it, so a
 * posted form changes the same sets that the page showed. UserGroupsApply goes first, so that
 * UserGroupsWrite shows the changed sets.
 */
#include "web/Srv_UserGroups.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "tree/Nod_Attrib.h"
#include "web/Srv_AttribEditors.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"

namespace {

// textA is the heading of property a and textB that of b; keep both in the same order.
struct TPair {
    std::int32_t a;
    std::int32_t b;
    std::int32_t textA;
    std::int32_t textB;
};

bool PairOf(std::int32_t page, TPair& pair)
{
    if (page == TUserGroupPage::Operation) {
        pair = { TUserProp::GroupView, TUserProp::GroupCmd, TAttribText::Consultation, TAttribText::Command };
        return true;
    }
    if (page == TUserGroupPage::Log) {
        pair = { TUserProp::GroupJrnl, TUserProp::GroupDiff, TUserGroupText::Visualization, TAttribText::Broadcast };
        return true;
    }
    // On any other sub-page the pair is left untouched and must not be used.
    return false;
}

} // namespace

void UserGroupsApply(THTMLBuffer& html, TNodUser& user)
{
    TPair pair {};
    TNodAttribFolderGroup* groups = AttribGroupFolder(&user);
    if (groups == nullptr || !html.PostedData() || !PairOf(html.PageMode(), pair)) return;
    AttribSetPairApplyForm(html, *groups, user.ChildById(pair.a), user.ChildById(pair.b));
}

void UserGroupsTabs(THTMLBuffer& html, TNodUser& user)
{
    // Without a group folder both group tabs stay away, just as UserGroupsWrite then declines.
    const bool groups = AttribGroupFolder(&user) != nullptr;
    html.TabStripBegin();
    html.WriteNodTabIntl(TUserGroupText::Main, &user, 0, "", 0);
    html.WriteNodTabIntl(UserDiffTabText(), &user, 0, "", kUserDiffPage);
    if (UserPlanningOffered(user)) html.WriteNodTabIntl(kTextPlanning, &user, 0, "", kUserPlanningPage);
    if (groups) {
        html.WriteNodTabIntl(TUserGroupText::OperationGroups, &user, 0, "", TUserGroupPage::Operation);
        html.WriteNodTabIntl(TUserGroupText::LogGroups, &user, 0, "", TUserGroupPage::Log);
    }
    html.TabStripEndForm(150);
    html.TableEnd();
}

bool UserGroupsWrite(THTMLBuffer& html, TNodUser& user)
{
    TPair pair {};
    TNodAttribFolderGroup* groups = AttribGroupFolder(&user);
    // Nothing has been written at this point, so the caller can still write another page.
    if (groups == nullptr || !PairOf(html.PageMode(), pair)) return false;
    AttribWriteHTMLSetPairEditor(html, *groups, user.ChildById(pair.a), user.ChildById(pair.b), TAttribImage::Group,
        TAttribImage::Group, HTMLIntlText(pair.textA), HTMLIntlText(pair.textB));
    return true;
}
