// Users and the users folder: accounts, their levels and roles, the login check, the users list and
// the user page.

#include "web/Srv_User.h"

#include "eval/EvalContext.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "web/Nod_FolderFireWall.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_Session.h"
#include "web/Srv_UserDiff.h"
#include "web/Srv_UserForget.h"
#include "web/Srv_UserGrid.h"
#include "web/Srv_UserGroups.h"
#include "web/WebContext.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/random.h>
#include <vector>

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::uint8_t kPropReadOnly = 0x9E;
constexpr std::size_t kIdentityMax = 63;
// Bounds the stored password and the number of bytes PasswordEquals compares. The input on the
// user page has its own literal 15, so a new limit must be set in both places.
constexpr std::size_t kPasswordMax = 15;
constexpr std::size_t kMailMax = 63;
constexpr std::string_view kMaskedValue = "********";

// A text shorter than n comes back whole, since substr stops at the end.
std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

} // namespace

// ---------------------------------------------------------------------------------------------------
// Classes

DORVAN_NOD_CLASS_DEF(TNodPropUserPassword, TNodPropVirtualString, ClassInfo(7, 190, 307, 0))

bool TNodPropUserPassword::GetValue(QodValue& value)
{
    // A page shows the password masked whatever writer reads it; the configuration save and copies of
    // the tree made outside a page read the stored value.
    const TNodRoot* root = Root();
    // A save of the configuration can start while a page is being served. Without this test the
    // mask would be written to the saved tree in place of the password.
    const bool saving = root != nullptr && root->SavingConfig();
    if (HTMLCurrent() != nullptr && !saving) {
        QodSetString(value, kMaskedValue);
        return true;
    }
    return TNodPropVirtualString::GetValue(value);
}

std::string TNodPropUserPassword::GetCaption() const { return "PSW"; }

DORVAN_NOD_CLASS_DEF(TNodPropUserKind, TNodPropVirtualSmall, ClassInfo(2, 185, 203, 0))

constinit const TNodPropDecl TNodUser::kProps[] = {
    NodProp(TUserProp::UserData, "UserData", TNodPropVirtualBLOB::StaticClass, kPropSaved),
    NodProp(TUserProp::Identity, "Identity", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodUser::m_identity>()
        .Set<&TNodUser::LoadIdentity>(),
    NodProp(TUserProp::PSW, "PSW", TNodPropUserPassword::StaticClass, kPropSaved)
        .Member<&TNodUser::m_password>()
        .Cut(kPasswordMax)
        .Secret(),
    NodProp(TUserProp::Kind, "Kind", TNodPropUserKind::StaticClass, kPropSaved).Member<&TNodUser::m_kind>().Range(0, 4),
    NodProp(TUserProp::Mail, "Mail", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodUser::m_mail>()
        .Cut(kMailMax),
    NodProp(TUserProp::Expert, "Expert", TNodPropVirtualBoolean::StaticClass, kPropSaved).Member<&TNodUser::m_expert>(),
    NodProp(TUserProp::AckNoDiff, "AckNoDiff", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodUser::m_ackNoDiff>(),
    NodProp(TUserProp::LogRecord, "LogRecord", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodUser::m_logRecord>(),
    NodProp(TUserProp::SessionCount, "SessionCount", TNodPropVirtualLong::StaticClass, kPropReadOnly)
        .Get<&TNodUser::m_sessionCount>(),
    NodProp(TUserProp::SessionTL, "SessionTL", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodUser::m_sessionTL>()
        .Range(0, 30000),
    NodProp(TUserProp::URLPref, "URLPref", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodUser::m_urlPref>(),
    NodProp(TUserProp::GroupView, "GroupView", TNodPropAttribSetGroupe::StaticClass, kPropSaved),
    NodProp(TUserProp::GroupCmd, "GroupCmd", TNodPropAttribSetGroupe::StaticClass, kPropSaved),
    NodProp(TUserProp::GroupJrnl, "GroupJrnl", TNodPropAttribSetGroupe::StaticClass, kPropSaved),
    NodProp(TUserProp::GroupDiff, "GroupDiff", TNodPropAttribSetGroupe::StaticClass, kPropSaved),
    NodProp(TUserProp::LastEventId, "LastEventId", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Get<&TNodUser::m_lastEventId>()
        .Set<&TNodUser::SetLastEventIdValue>(),
    NodProp(TUserProp::DiffCount, "DiffCount", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Get<&TNodUser::m_diffCount>()
        .Set<&TNodUser::SetDiffCountValue>(),
    NodProp(TUserProp::DiffType, "DiffType", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Get<&TNodUser::m_diffType>()
        .Set<&TNodUser::SetDiffTypeValue>(),
    NodProp(TUserProp::Path, "Path", TNodPropVirtualString::StaticClass, kPropSaved).Member<&TNodUser::m_path>(),
    NodProp(TUserProp::DiffID, "DiffID", TNodPropVirtualSmall::StaticClass, kPropReadOnly).Get<&TNodUser::m_diffId>(),
    NodProp(TUserProp::PrefUsers, "PrefUsers", TNodPropGridPrefUsers::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodUser, TNodVarBoolean, ClassInfo(1, 10, TStoreItem::IconUser, 0))

DORVAN_NOD_CLASS_DEF(TNodFolderUser, TNodFolder, ClassInfo(0, 9, TStoreItem::IconUsers, 0))

TNodFolderUser* UsersFolder() { return WebContext().usersFolder; }

// Compares addresses, so it holds for the very node the session belongs to and not for another
// user with the same identity. Without a session user the answer is false.
bool UserOwnPage(const TNod* sessionUser, const TNod& node)
{
    return sessionUser != nullptr && &node == sessionUser && node.IsOfClass(TNodUser::StaticClass());
}
// Null when there is no users folder or when that folder has no web user, so callers must test it.
TNodUser* WebUser() { return WebContext().usersFolder != nullptr ? WebContext().usersFolder->WebUser() : nullptr; }

// Builds a script that asks before a changed login is posted. The field's defaultValue is what the
// server wrote, so an unchanged login posts without a question. The listener is added for the
// capture phase and stops the event at once, which keeps submit listeners that would run after it
// from acting on a refused rename.
std::string UserRenameConfirmScript(std::string_view field)
{
    // The form is not posted while the new login is not confirmed (the header's button and Enter alike).
    return "(function(){var MyI=document.getElementsByName(\"" + JSStrEscape(field)
        + "\")[0];if(!MyI||!MyI.form) return;MyI.form.addEventListener(\"submit\",function(TheEvent){"
          "if(MyI.value==MyI.defaultValue) return;if(!confirm(\"The account \\\"\"+MyI.defaultValue"
          "+\"\\\" will log in as \\\"\"+MyI.value+\"\\\" from now on. Rename it?\")){"
          "TheEvent.preventDefault();TheEvent.stopImmediatePropagation();}},true);})();";
}

std::string UserLoginNowText(std::string_view identity)
{
    // One text holding French, English, German, Italian and Spanish, separated by bars. The é is
    // the single byte E9, and the "s" after it ends the escape; a letter from a to f there would
    // be read as part of the number.
    return IntlPick("se connecte d\xE9sormais en|now logs in as|meldet sich jetzt an als|accede ora come|accede ahora "
                    "como")
        + " \"" + std::string(identity) + "\"";
}

// The texts of neighbouring levels lie 256 numbers apart, so level 2 is found at kTextLevelFirst +
// 512. A level out of range gives an empty text.
std::string UserLevelText(int level)
{
    if (level < 0 || level > LevelNumber(TUserLevel::Administrator)) return {};
    return IntlText(kTextLevelFirst + 256 * level);
}

// Builds the option list for WriteOptionSelect, with "|" between entries and "#" before the
// selected one. With selected 1, low 0 and high 2 it gives "0=...|#1=...|2=...", the dots being
// the level texts. The bounds are held within 0 to 4, and a low above high gives an empty list.
std::string UserLevelOptions(int selected, int low, int high)
{
    std::string list;
    for (int level = std::max(low, 0); level <= std::min(high, 4); ++level) {
        if (!list.empty()) list += '|';
        if (level == selected) list += '#';
        list += std::to_string(level) + "=" + UserLevelText(level);
    }
    return list;
}

std::string RandomPassword(std::size_t length)
{
    // 56 characters: l, o, I, O, 0 and 1 are left out because they are easily misread.
    static constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    while (password.size() < length) {
        unsigned char bytes[32];
        const ssize_t got = getrandom(bytes, sizeof bytes, 0);
        // A failed or interrupted call is tried again, so the function returns a password of full
        // length or does not return.
        if (got <= 0) continue;
        for (ssize_t i = 0; i < got && password.size() < length; ++i) {
            // Rejection keeps every character equally likely.
            if (bytes[i] >= 256 - 256 % kAlphabet.size()) continue;
            password += kAlphabet[bytes[i] % kAlphabet.size()];
        }
    }
    return password;
}

// ---------------------------------------------------------------------------------------------------
// TNodUser

void SetUserForgetHook(TUserForgetHook hook) { WebContext().userForgetHook = hook; }

TNodUser::~TNodUser() = default;

// Cuts and cleans the identity but does not look for another user who has it; ApplyPostedIdentity
// does that before calling here. An identity equal to the stored one after the cut reports no
// change.
void TNodUser::SetIdentityDirect(std::string_view identity)
{
    const std::string cut = WebHeaderSafeText(Cut(identity, kIdentityMax));
    if (cut == m_identity) return;
    m_identity = cut;
    ChangedById(TUserProp::Identity);
}

// The comparison is made after the cut, so a text whose first 15 bytes equal the stored password
// counts as unchanged.
void TNodUser::SetPassword(std::string_view password)
{
    const std::string cut = Cut(password, kPasswordMax);
    if (cut == m_password) return;
    m_password = cut;
    ChangedById(TUserProp::PSW);
}

// Create sets the defaults of a new user, Start prepares a running one, and Destroy lets go of
// what refers to the user. The base class sees the command first.
void TNodUser::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // A new user is enabled with level 1 and has his node name as login until another identity
        // is given.
        m_value = true;
        m_sessionTL = 30;
        m_kind = 1;
        m_identity = Cut(GetName(), kIdentityMax);
        m_password = RandomPassword(12); // set by the administrator on the user page
        m_diffId = 1;
        m_diffCount = 1;
        // The type goes through the property, so SetDiffTypeValue runs as it does for a change
        // from outside; assigning the field would skip it.
        QodValue type;
        QodSetSmall(type, 1);
        (void)SetPropValue(TUserProp::DiffType, type);
        // Comes after the count and type are set, and the planning exists before the arguments are
        // brought in line with them.
        MakeDiffPlanning();
        SyncDiffArgs();
        break;
    }
    case TNodCommand::Start:
        SetAttrib(Attrib() | kAttrEnabled);
        // Work on events goes on from the last one recorded in the saved tree.
        m_workingEventId = m_lastEventId;
        // A user needs no tick of his own: the folder's tick calls SelectDiffArg for its users in
        // turn.
        TickEnable(false);
        SyncDiffArgs();
        break;
    case TNodCommand::Destroy:
        // Dropped before the sessions are killed, so a SessionClosed that this causes finds no
        // recording and stores none for a user who is going away.
        m_recording.reset();
        if (TNodSessionFolder* sessions = SessionFolder()) sessions->KillUserSessions(this);
        m_sessionCount = 0;
        // The hook runs last, while the user's fields can still be read.
        if (WebContext().userForgetHook != nullptr) WebContext().userForgetHook(*this);
        break;
    default:
        break;
    }
}

// The identity names the user; the root path, cut to 63 bytes, stands in while there is none.
std::string TNodUser::GetCaption() const
{
    if (!m_identity.empty()) return m_identity;
    return Cut(GetRootPath(), 63);
}

std::int32_t TNodUser::GetIcon() const { return m_value ? TStoreItem::IconUser : TStoreItem::IconUserDisabled; }

std::string TNodUser::GetPropName(std::int32_t id) const
{
    // Ids 19 to 28 are the ten diffusion arguments: 19 gives "DIFF01" and 28 gives "DIFF10".
    if (id >= 19 && id <= 28) return "DIFF" + IntToStrZero(id - 18, 2);
    if (id == TUserProp::DiffPlanning) return "DiffPlanning";
    return TNodVarBoolean::GetPropName(id);
}

bool TNodUser::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id != TUserProp::DiffPlanning) return TNodVarBoolean::SetPropValue(id, value);
    // The number the planning tab used to hold: that argument (0 none) all week, every quarter-hour. A
    // program without schedules keeps the number as the planning's choice.
    TNod* planning = DiffPlanning();
    // Without a planning the number itself is kept, in the range -1 to 127; CopyUser carries it
    // over to a copy.
    if (planning == nullptr) {
        StorePropSmallRange(id, value, m_planningNumber, -1, 127);
        return true;
    }
    const double number = QodGetDouble(value);
    // Written as a negated range so that a value which is not a number fails it too; every
    // comparison with NaN is false.
    if (!(number >= 0 && number <= kDiffArgMax)) return false;
    // One character for each quarter-hour, 24 times 4 in a day. The number picks the character: 3
    // fills the day with "3" and 10 with "A". A fraction is dropped, so 2.7 counts as 2.
    const std::string day(96, "0123456789A"[static_cast<int>(number)]);
    for (std::int32_t weekday = 0; weekday < 7; ++weekday)
        if (TNod* plan = planning->ChildById(kPlanningMondayId + weekday)) (void)plan->SetValueText(day);
    return true;
}

void TNodUser::LoadIdentity(std::int32_t id, const QodValue& value)
{
    // Only a tree being loaded sets the identity this way; pages go through the identity check.
    const TNodRoot* root = Root();
    // Outside a load the value is dropped without an error, so code that wants to change a login
    // uses ApplyPostedIdentity or SetIdentityDirect.
    if (root == nullptr || !root->Loading()) return;
    StorePropStrCut(id, value, m_identity, kIdentityMax);
    // An identity may end up in a response header (an attachment name): no control character or
    // double quotation mark survives a load.
    m_identity = WebHeaderSafeText(m_identity);
}

bool TNodUser::SetValue(const QodValue& value)
{
    // LastEventId is not touched here: the journal moves it (a clear sets every user's to its newest event),
    // and so do the senders of the user's diffusion as each event goes.
    const bool was = m_value;
    // The old value is read before the base class stores the new one, so setting the same value
    // again redraws nothing.
    if (!TNodVarBoolean::SetValue(value)) return false;
    if (m_value != was) ShownChanged(); // the user's picture follows the value
    return true;
}

void TNodUser::PropChanged(TNod& node)
{
    TNodVarBoolean::PropChanged(node);
    // Reacts to the diffusion arguments directly under this user; a change deeper in the tree or
    // of another kind of property leaves the periods as they are.
    if (node.Parent() == this && node.As<TNodPropUserDiffArg>() != nullptr) SyncPlanningPeriods();
}

// Turns this user into a copy of the source: password, level and expert mark come over when the
// source is a user, and the rest is left to CopyUser. The fields are written directly, without
// reporting a change.
void TNodUser::Duplicated(TNod& source)
{
    std::string label = source.GetCaption();
    if (auto* user = source.As<TNodUser>()) {
        label = user->GetCaption();
        m_password = user->m_password;
        m_kind = user->m_kind;
        m_expert = user->m_expert;
    }
    // A copy is an ordinary account even when its source is a built-in one, so the page lets an
    // administrator delete it.
    m_role = TUserRole::Ordinary;
    // The copy's own name starts the login and keeps it apart from the source's: a copy named U5
    // of "Admin" logs in as "U5 (Admin)".
    m_identity = Cut(GetName() + " (" + label + ")", kIdentityMax);
}

void TNodUser::SessionOpened()
{
    // Counts the open sessions and, when the user is to be recorded, starts one recording buffer.
    // A further session opened meanwhile writes to the same buffer, since a new one is made only
    // when there is none.
    ++m_sessionCount;
    ChangedById(TUserProp::SessionCount);
    if (m_logRecord && m_recording == nullptr) {
        m_recording = std::make_unique<TBuffer>(65536, 65536);
        // Fields are separated by tabs and the line ends with a carriage return, the form
        // RecordAction follows as well.
        m_recording->AddStr(
            SecondsToText(NowLocal(), 8) + "\tConnection\t" + GetCaption() + "\t\t" + GetRootPath() + "\r");
    }
}

void TNodUser::SessionClosed()
{
    // The count stops at zero: Destroy may already have cleared it when a late close arrives.
    if (m_sessionCount > 0) {
        --m_sessionCount;
        ChangedById(TUserProp::SessionCount);
    }
    if (m_recording != nullptr) {
        // The closing line must go in before StoreRecording, which is handed the buffer; the
        // buffer is released after that.
        m_recording->AddStr(SecondsToText(NowLocal(), 8) + "\tdisconnection\r");
        if (TNodSessionFolder* sessions = SessionFolder()) sessions->StoreRecording(this, *m_recording);
        m_recording.reset();
    }
}

void TNodUser::RecordAction(TNod& node, int kind)
{
    // Without a recording nothing is built, so callers need not test for one.
    if (m_recording == nullptr) return;
    // A line holds time, action, caption, detail and root path. Each branch below adds its tab
    // even when it has no text, which keeps the later fields in their columns.
    std::string line = SecondsToText(NowLocal(), 8);
    switch (kind) {
    case 1:
        line += "\tCreate";
        break;
    case 2:
        line += "\tCancel";
        break;
    case 9:
        line += "\tModify";
        break;
    default:
        line += "\t";
        break;
    }
    line += "\t" + node.GetCaption();
    // The detail is the text of the node's caption number for a creation or a cancel, and the new
    // value for a change. Control characters in a value become "_", since a tab or a carriage
    // return would split the line.
    if (kind == 1 || kind == 2)
        line += "\t" + IntlText(node.GetCaptionId());
    else if (kind == 9)
        line += "\t" + StrReplaceCtrl(node.GetValueText(), '_');
    else
        line += "\t";
    line += "\t" + node.GetRootPath() + "\r";
    m_recording->AddStr(line);
}

bool TNodUser::PasswordEquals(std::string_view password) const
{
    // Constant time: every byte of the longest possible password is compared whatever differs first, so
    // the answer's timing tells nothing about how much of a guess was right.
    unsigned difference = password.size() == m_password.size() ? 0u : 1u;
    for (std::size_t i = 0; i < kPasswordMax; ++i) {
        const auto a = i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0u;
        const auto b = i < m_password.size() ? static_cast<std::uint8_t>(m_password[i]) : 0u;
        difference |= a ^ b;
    }
    // The loop looks at the first 15 bytes alone, so a longer entry is refused here by its length.
    return difference == 0 && password.size() <= kPasswordMax;
}

// Checks and stores a login typed on the page. On false, `refused` holds the text to show, and
// `forbidden` tells a forbidden character (true) from a login already in use (false). On true,
// `refused` is left as it was.
bool TNodUser::ApplyPostedIdentity(const std::string& identity, std::string& refused, bool& forbidden)
{
    forbidden = false;
    if (!WebHeaderSafe(identity)) {
        // A control character or a quotation mark would reach a response header through the identity.
        refused = WebHeaderSafeText(identity);
        forbidden = true;
        return false;
    }
    TNod* folder = Parent();
    if (folder != nullptr) {
        for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
            auto* other = child->As<TNodUser>();
            if (other == nullptr || other == this) continue;
            // A login may equal neither the identity nor the node name of another user in the
            // folder. This user is skipped, so he may take his own node name.
            if (StrSameTextPadded(other->GetName(), identity) || StrSameTextPadded(other->m_identity, identity)) {
                refused = identity;
                return false;
            }
        }
    }
    SetIdentityDirect(identity);
    return true;
}

// Applies the posted fields first and writes the page afterwards, so the page shows the values as
// they now are. The early ways out are a duplication, a deletion or return to the folder, and the
// tabs that write a body of their own.
void TNodUser::WriteHTMLPage(THTMLPage& html)
{
    TNodUser* webUser = WebUser();
    const std::uint8_t webLevel = html.UserLevel();

    std::string duplicate;
    if (html.PageMode() == 7 && webLevel >= LevelNumber(TUserLevel::Administrator)
        && html.FindPostedField(kDuplicateField, duplicate, 15)) {
        // Only the posted button of the users list duplicates: a GET or a reload of this address copies
        // nothing (the answer sends the browser on to the copy's own page).
        // A copy of the user named by "ID" (this user when absent), under the first free "U" name.
        TNodUser* source = this;
        if (TNod* named = html.QueryParamNod("ID", &TNodUser::StaticClass())) source = named->As<TNodUser>();
        // A parent that is not a users folder, or a copy that could not be made, leads back to
        // this user's page.
        TNodFolderUser* folder = Parent() != nullptr ? Parent()->As<TNodFolderUser>() : nullptr;
        TNodUser* copy = folder != nullptr ? folder->CopyUser(*source) : nullptr;
        html.WriteRedirectPage(copy != nullptr ? static_cast<TNod*>(copy) : this, 0, {});
        return;
    }
    // Who may change what, checked here whatever the page showed: an administrator (the users folder's
    // write level) manages the users up to his own level; a user on his own page changes his password
    // and nothing else (never his level, identity or rights).
    const bool manage = webLevel >= WriteLevel() && webLevel >= Kind();
    const bool own = webUser == this;
    html.SetEditMode(manage);
    // Each change below depends on this, so opening the address with a plain GET applies none of
    // these fields.
    const bool posted = html.IsPostRequest() && html.PostedData();
    std::string refused;
    bool identityRefused = false;
    bool identityForbidden = false;
    std::vector<std::string> saved;
    std::string postedText;
    if (posted && manage && html.FindPostedField(kIdentityControl, postedText, kIdentityMax)
        && postedText != m_identity) {
        // Kept because ApplyPostedIdentity overwrites the identity, and the message for the
        // administrator names the old login beside the new one.
        const std::string was = m_identity;
        identityRefused = !ApplyPostedIdentity(postedText, refused, identityForbidden);
        // The administrator's identity is the login he types: the page says the new one.
        if (!identityRefused)
            saved.push_back(m_role == TUserRole::Administrator
                    ? IntlText(kTextIdentity) + " (\"" + was + "\" " + UserLoginNowText(m_identity) + ")"
                    : IntlText(kTextIdentity));
    }
    // The page sends the input out empty, so an empty post means that the password stays as it is.
    if (posted && (manage || own) && html.FindPostedField(kPasswordControl, postedText, kPasswordMax)
        && !postedText.empty()) {
        SetPassword(postedText);
        saved.push_back(IntlText(kTextPassword));
    }
    if (posted && manage && m_role != TUserRole::Administrator && html.FindPostedField(kLevelControl, postedText, 1)) {
        // The levels offered: Guest up to the administrator's own; anything else changes nothing.
        const int level = StrToIntS(postedText);
        // Nobody can hand out a level above his own: a user of level 3 who posts 4 changes
        // nothing. The size test drops an empty field, which could otherwise be read as a number.
        if (level >= LevelNumber(TUserLevel::Guest) && level <= webLevel && postedText.size() == 1 && level != Kind()) {
            m_kind = static_cast<std::int8_t>(level);
            ChangedById(TUserProp::Kind);
            saved.push_back(IntlText(kTextAuthorization));
        }
    }
    // The built-in administrator can be neither disabled nor given another level, which keeps one
    // account able to manage the others. The page shows both as plain text for him.
    if (posted && manage && m_role != TUserRole::Administrator
        && html.FindPostedField(kEnabledControl, postedText, 1)) {
        const bool enabled = postedText == "1";
        if (enabled != m_value) {
            QodValue value;
            QodSetBool(value, enabled);
            (void)SetValue(value);
            saved.push_back(IntlText(kTextUserEnabled));
        }
    }
    // The system account has no mail field, neither here nor in the rows written below.
    if (posted && manage && m_role != TUserRole::System && html.FindPostedField(kMailControl, postedText, kMailMax)
        && postedText != m_mail) {
        m_mail = postedText;
        ChangedById(TUserProp::Mail);
        saved.push_back(IntlText(kTextMail));
    }
    // The group rights are applied for a manager alone, while the two calls that follow receive
    // `manage` and decide by it.
    if (manage) UserGroupsApply(html, *this);
    UserDiffApply(html, *this, manage);
    UserPlanningApply(html, *this, manage);
    const int code = html.ProcessPostedForm();
    if (code == UserButtonCode(TUserButton::Delete) || code == UserButtonCode(TUserButton::BackToFolder)) {
        TNod* folder = Parent();
        // Built-in accounts are not of the ordinary role, so the delete code just leads back to
        // the folder for them.
        const bool kill = code == UserButtonCode(TUserButton::Delete) && m_role == TUserRole::Ordinary && manage;
        // The answer is written before the deletion, because DeleteChild may destroy this object;
        // after that call nothing of it may be used. A user who deletes his own page's account is
        // only sent to the folder.
        html.WriteRedirectPage(folder, 0, {});
        if (kill && folder != nullptr && webUser != this) (void)folder->DeleteChild(this);
        return;
    }
    // Drops what was put into the page so far, so the header starts on an empty one.
    html.Clear();
    // The role texts lie 256 numbers apart, in the order of the enum, as the level texts do.
    std::string title = IntlText(kTextRoleFirst + 256 * static_cast<int>(m_role));
    if (m_role != TUserRole::Anonymous) title += " \"" + m_identity + "\"";
    // The own page of a user who may not manage users posts the password only: its validate button stays.
    html.FormBeginHeader(title, GetIcon(),
        manage || own ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel }) : THeaderButtons(),
        html.PageMode(), this);
    // The group rights also have two pair editors of their own, on their tabs.
    UserGroupsTabs(html, *this);
    // True means that a group tab has written the page's body. The tabs come before this call so
    // that they appear on those pages as well.
    if (UserGroupsWrite(html, *this)) return;
    if (html.PageMode() == kUserDiffPage) {
        UserDiffWrite(html, *this, manage);
        return;
    }
    if (html.PageMode() == kUserPlanningPage && UserPlanningOffered(*this)) {
        UserPlanningWrite(html, *this, manage);
        return;
    }
    html.FormTableBeginDefault();
    // What the post did, where the page says that an identity was refused.
    if (identityRefused)
        html.WriteInfoRow(
            identityForbidden ? IntlText(kTextIdentityForbidden) : std::string(kIdentityInUse), "\"" + refused + "\"");
    if (!saved.empty()) {
        std::string what;
        // Joins the changed fields with commas, after the heading of the row: two changes read as
        // "first, second".
        for (const std::string& item : saved) what += (what.empty() ? "" : ", ") + item;
        html.Tag("<tr id=\"UserSaved\"><td align=\"left\"><b>");
        html.Text(IntlText(kTextUserSaved));
        html.Tag("</b></td><td>");
        html.Text(what);
        html.Tag("</td></tr>");
    }
    const bool builtInAdmin = m_role == TUserRole::Administrator;
    // The controls are offered under the same conditions as those by which the post is applied
    // above; a change to one side needs the same change to the other.
    if (manage && !builtInAdmin) {
        html.FieldRowBegin(IntlText(kTextUserEnabled));
        // An unticked box posts nothing: the hidden field after it posts "0", and the first value read wins.
        html.Tag("<input type=\"checkbox\" value=\"1\"").Attr("name", kEnabledControl);
        if (m_value) html.Tag(" checked");
        html.Tag("><input type=\"hidden\" value=\"0\"").Attr("name", kEnabledControl).Tag(">");
        html.FieldRowEnd();
        html.FieldRowBegin(IntlText(kTextAuthorization));
        // The list ends at the viewer's own level, the highest one the post accepts.
        html.WriteOptionSelect(UserLevelOptions(Kind(), LevelNumber(TUserLevel::Guest), webLevel), 0, kLevelControl);
        html.FieldRowEnd();
    } else {
        html.WriteInfoRowIntl(kTextUserEnabled, BoolToStr(m_value));
        html.WriteInfoRowIntl(kTextAuthorization, UserLevelText(Kind()));
    }
    if (m_role != TUserRole::Anonymous) {
        if (manage) {
            html.WriteTextInputRow(IntlText(kTextIdentity), kIdentityControl, false, 40, m_identity);
            if (m_role == TUserRole::Administrator) html.AddOnLoadScriptLine(UserRenameConfirmScript(kIdentityControl));
        } else
            html.WriteInfoRowIntl(kTextIdentity, m_identity);
        // The password input never carries the password back to the browser.
        if (manage || own) html.WriteTextInputRow(IntlText(kTextPassword), kPasswordControl, true, 15, {});
        if (m_role != TUserRole::System) {
            if (manage)
                html.WriteTextInputRow(IntlText(kTextMail), kMailControl, false, 65, m_mail);
            else
                html.WriteInfoRowIntl(kTextMail, m_mail);
        }
    }
    // The user's rights on the groups, each picked in the group folder's popup.
    if (TNodAttribFolderGroup* groups = AttribGroupFolder(this)) {
        constexpr std::array<std::pair<std::int32_t, std::int32_t>, 4> kRights { {
            { TUserProp::GroupView, TAttribText::Consultation },
            { TUserProp::GroupCmd, TAttribText::Command },
            { TUserProp::GroupJrnl, TAttribText::Log },
            { TUserProp::GroupDiff, TAttribText::Broadcast },
        } };
        for (const auto& [id, label] : kRights) {
            TNod* rights = ChildById(id);
            // Group rights can be picked when the user may be managed, the property exists and the
            // page may write to it; otherwise the picker is shown without editing.
            const bool editable = manage && rights != nullptr && html.MayWrite(*rights);
            AttribWriteHTMLSetPicker(html, groups, rights, editable, IntlText(label), IntlText(label), this);
        }
    }
    // How the alarms reach this user: the accounts that log in (not the anonymous or the system one).
    if (m_role == TUserRole::Ordinary || m_role == TUserRole::Administrator) UserDiffModeWrite(html, *this, manage);
    html.TableEnd();
}

// ---------------------------------------------------------------------------------------------------
// TNodFolderUser

TNodFolderUser::~TNodFolderUser()
{
    // The shared pointers are cleared only when they point here, since another folder may be the
    // registered one. The Destroy command does the same.
    if (WebContext().usersFolder == this) WebContext().usersFolder = nullptr;
    if (EvalContext().usersFolder == this) EvalContext().usersFolder = nullptr;
}

// Makes one of the fixed accounts and returns null when the node cannot be created. The fields are
// set after creation and so replace what the user's own Create command gives. No other user is
// checked for the same identity.
TNodUser* TNodFolderUser::AddBuiltIn(std::string_view name, std::int32_t id, bool enabled, std::string_view identity,
    std::uint8_t level, bool expert, TUserRole role, std::string_view password)
{
    auto* user = static_cast<TNodUser*>(TNod::Create(TNodUser::StaticClass(), name, *this));
    if (user == nullptr) return nullptr;
    user->SetID(id);
    user->m_value = enabled;
    // The value was written directly, past SetValue, so the change of the picture has to be
    // reported here.
    user->ShownChanged();
    user->m_identity = Cut(identity, kIdentityMax);
    user->m_password = Cut(password, kPasswordMax);
    user->m_kind = static_cast<std::int8_t>(level);
    user->m_expert = expert;
    user->m_role = role;
    return user;
}

void TNodFolderUser::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The first folder created registers itself for the web and evaluation contexts; a later
        // one leaves it in place.
        if (WebContext().usersFolder == nullptr) WebContext().usersFolder = this;
        if (EvalContext().usersFolder == nullptr) EvalContext().usersFolder = this;
        // Every built-in account starts with a random password: the anonymous and system accounts cannot
        // log in (disabled); the administrator's is set by the program's start (kept in the saved tree).
        m_anonymous
            = AddBuiltIn("Anonymous", 1, false, "Anonymous", 1, false, TUserRole::Anonymous, RandomPassword(12));
        m_system = AddBuiltIn("System", 2, false, "SYSTEM", 2, false, TUserRole::System, RandomPassword(12));
        m_admin = AddBuiltIn("Admin", 3, true, "Admin", 4, true, TUserRole::Administrator, RandomPassword(12));
        break;
    case TNodCommand::Start:
        TickEnable(true);
        break;
    case TNodCommand::Tick: {
        // One user a second has its active diffusion argument chosen again.
        TNod* next = m_tickCursor != nullptr ? m_tickCursor->NextSiblingOfClass(TNodUser::StaticClass())
                                             : FirstChildOfClass(TNodUser::StaticClass());
        m_tickCursor = static_cast<TNodUser*>(next);
        if (m_tickCursor != nullptr && m_tickCursor->State() == TNodState::Running) m_tickCursor->SelectDiffArg();
        // Sets the next tick one second ahead; without it the round would stop here.
        TickIn(1000);
        break;
    }
    case TNodCommand::Destroy:
        if (WebContext().usersFolder == this) WebContext().usersFolder = nullptr;
        if (EvalContext().usersFolder == this) EvalContext().usersFolder = nullptr;
        m_webUser = nullptr;
        break;
    default:
        break;
    }
}

void TNodFolderUser::ChildRemoved(TNod& child)
{
    // The folder keeps plain pointers to these children, so each must be dropped when its user
    // goes. A lost cursor just makes the next tick start again at the first user.
    if (&child == m_tickCursor) m_tickCursor = nullptr;
    if (&child == m_webUser) m_webUser = nullptr;
    if (&child == m_anonymous) m_anonymous = nullptr;
    if (&child == m_system) m_system = nullptr;
    if (&child == m_admin) m_admin = nullptr;
}

TNodUser* TNodFolderUser::FindLogin(std::string_view identity, std::string_view password) const
{
    // Every user is checked, identity and password both, so that the time of the answer does not tell
    // whether an identity exists.
    TNodUser* found = nullptr;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        if (user == nullptr) continue;
        // Both answers are worked out before they are combined: calling PasswordEquals inside the
        // condition below would skip it for users whose identity differs.
        const bool passwordRight = user->PasswordEquals(password);
        const bool identityRight = StrSameTextPadded(user->m_identity, identity);
        // The first enabled user who fits is kept and the loop runs on to the end; a disabled
        // account is compared but not returned.
        if (found == nullptr && user->Enabled() && identityRight && passwordRight) found = user;
    }
    return found;
}

// Looks for the user with this identity and, failing that, offers the last user in the folder
// whose identity is empty. An empty identity gives null at once, so it cannot match such users.
TNodUser* TNodFolderUser::FindOrClaim(std::string_view identity)
{
    if (identity.empty()) return nullptr;
    TNodUser* lastEmpty = nullptr;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        if (user == nullptr) continue;
        if (StrSameTextPadded(user->m_identity, identity)) return user;
        if (user->m_identity.empty()) lastEmpty = user;
    }
    if (lastEmpty != nullptr) {
        // The mark keeps a call that comes back here while the property is being set from claiming
        // a second time.
        if (!m_claiming) {
            m_claiming = true;
            QodValue value;
            QodSetString(value, identity);
            (void)lastEmpty->SetPropValue(TUserProp::Identity, value);
            m_claiming = false;
        }
    }
    return lastEmpty;
}

// Returns a user who already has the identity as he is, without applying the level. An empty
// identity finds nobody, so the "+" button makes a new user each time.
TNodUser* TNodFolderUser::CreateUser(std::string_view identity, TUserLevel level)
{
    if (TNodUser* user = FindOrClaim(identity)) return user;
    // The node gets the first free name beginning with "U".
    const std::string name = FreeChildName("U", 0);
    auto* user = static_cast<TNodUser*>(CreateChild(TNodUser::StaticClass(), name, true));
    if (user == nullptr) return nullptr;
    user->m_value = true;
    // The level is held at 4 at most, the highest that the Kind property accepts.
    user->m_kind = static_cast<std::int8_t>(std::min<std::uint8_t>(LevelNumber(level), 4));
    user->m_role = TUserRole::Ordinary;
    // Without an identity the node name becomes the login; a given one is cut and cleaned as in
    // SetIdentityDirect.
    user->m_identity
        = identity.empty() ? Cut(user->GetName(), kIdentityMax) : WebHeaderSafeText(Cut(identity, kIdentityMax));
    return user;
}

// Makes a new user with the source's settings. The group rights and the last event are copied
// neither here nor in Duplicated.
TNodUser* TNodFolderUser::CopyUser(TNodUser& source)
{
    const std::string name = FreeChildName("U", 0);
    auto* copy = static_cast<TNodUser*>(CreateChild(TNodUser::StaticClass(), name, true));
    if (copy == nullptr) return nullptr;
    copy->m_value = source.m_value;
    copy->m_mail = source.m_mail;
    copy->m_ackNoDiff = source.m_ackNoDiff;
    copy->m_logRecord = source.m_logRecord;
    copy->m_sessionTL = source.m_sessionTL;
    copy->m_urlPref = source.m_urlPref;
    copy->m_diffCount = source.m_diffCount;
    copy->m_diffType = source.m_diffType;
    copy->m_path = source.m_path;
    copy->m_planningNumber = source.m_planningNumber;
    // Brings over password, level and expert mark and builds the new identity from the copy's
    // name, which is why the copy must already exist under it.
    copy->Duplicated(source);
    // Comes after the diffusion count was copied, so the arguments are brought in line with the
    // source's count and not with the default of 1.
    copy->SyncDiffArgs();
    // The copy's week follows the source's.
    TNod* from = source.DiffPlanning();
    TNod* to = copy->DiffPlanning();
    // The loop does not run when either user lacks a planning, and a weekday missing on one side
    // is passed over.
    for (std::int32_t weekday = 0; from != nullptr && to != nullptr && weekday < 7; ++weekday) {
        TNod* plan = from->ChildById(kPlanningMondayId + weekday);
        TNod* target = to->ChildById(kPlanningMondayId + weekday);
        if (plan != nullptr && target != nullptr) (void)target->SetValueText(plan->GetValueText());
    }
    return copy;
}

// A disabled system account counts as none. It is created disabled, so callers must be ready for
// null.
TNodUser* TNodFolderUser::SystemUser() const { return m_system != nullptr && m_system->Enabled() ? m_system : nullptr; }

// Gives a heading line and then one line per user with login, level and planning, each ended by a
// carriage return. The anonymous user is shown by the text of level 0 instead of his identity.
std::string TNodFolderUser::ExportText(char separator) const
{
    std::string text = IntlText(kTextLegendUsers);
    text += separator;
    text += IntlText(kTextAuthorization);
    text += separator;
    text += IntlText(kTextPlanning);
    text += '\r';
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        if (user == nullptr) continue;
        text += user->m_role == TUserRole::Anonymous ? UserLevelText(0) : user->m_identity;
        text += separator;
        text += UserLevelText(user->Kind());
        text += separator;
        text += user->PlanningArgLabel();
        text += '\r';
    }
    return text;
}

void TNodFolderUser::WriteHTMLPage(THTMLPage& html)
{
    const bool admin = html.UserLevel() >= LevelNumber(TUserLevel::Administrator);
    const int code = html.ProcessPostedForm();
    // The level is tested along with the code, so a posted export from another user falls through
    // to the plain list.
    if (admin && (code == UserButtonCode(TUserButton::ExportTxt) || code == UserButtonCode(TUserButton::ExportCsv))) {
        const bool csv = code == UserButtonCode(TUserButton::ExportCsv);
        html.Clear();
        html.SetAttachment(
            2, IntlText(kTextUsers) + "-" + StrLeft(SecondsToText(NowLocal(), 7), 10), false, csv ? "csv" : "txt");
        // The CSV file uses a semicolon between fields and the text file a tab. The page is
        // cleared first and left right after, so no markup gets into the file.
        html.AppendRequestBytes(ExportText(csv ? ';' : '\t')); // plain text, not markup
        return;
    }
    if (admin && code == UserButtonCode(TUserButton::NewUser)) {
        // A new user starts at the guest level, and the browser is sent on to his page to fill in
        // the rest. If none could be made it returns to the folder.
        TNodUser* user = CreateUser({}, TUserLevel::Guest);
        html.WriteRedirectPage(user != nullptr ? static_cast<TNod*>(user) : this, 0, {});
        return;
    }
    // The list is a grid in the viewing user's own columns; its search is read before the page is written.
    auto& grid = html.MakeControl<THTMLGridUsers>(*this, admin);
    (void)grid.ApplyPost();
    TNod* viewer = html.UserNod();
    // The layout belongs to the viewer and not to the folder. A viewer without one gets the grid
    // with a null layout and no button to edit it.
    TNod* layout = viewer != nullptr ? viewer->ChildById(TUserProp::PrefUsers) : nullptr;
    auto* pref = layout != nullptr ? layout->As<TNodPropGridPref>() : nullptr;
    grid.ApplyLayout(pref);
    grid.Prepare();
    html.Clear();
    if (pref != nullptr) {
        // Carries this page's address along, so the layout's page knows where to return.
        const std::string back = UrlParam("BACK", GetPath() + "-" + std::to_string(html.PageMode()));
        html.ToolbarAdd(kGridPrefIcon, HTMLIntlText(TGridPrefText::Caption),
            "self.location.href='" + JSStrEscape(HTMLSafeUrl(html.NodPageUrl(pref, 0, back))) + "';");
    }
    html.FormBeginHeader(IntlText(kTextUsers), GetIcon(), THeaderButtons(), html.PageMode(), this);
    grid.Render();
    if (admin) {
        html.ButtonBarBegin();
        html.WritePostButton(UserButtonCode(TUserButton::ExportTxt), IntlText(kTextExportTxt));
        html.WritePostButton(UserButtonCode(TUserButton::ExportCsv), IntlText(kTextExportCsv));
        html.WritePostButton(UserButtonCode(TUserButton::NewUser), "+");
        html.ButtonBarEnd();
    }
}

// ---------------------------------------------------------------------------------------------------

void RegisterWebClasses(TNodClassRegistry& registry)
{
    // The password and kind property classes are named in TNodUser's property table and are not
    // part of this list.
    registry.Register(TNodUser::StaticClass());
    registry.Register(TNodFolderUser::StaticClass());
    registry.Register(TNodSessionFolder::StaticClass());
    registry.Register(TNodFolderFireWall::StaticClass());
    RegisterGridPrefClasses(registry);
}
