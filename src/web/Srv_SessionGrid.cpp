/*
 * Builds the table of live sessions: LoadRows picks the folder's sessions that match the search
 * and hands them to the base grid as untyped row pointers, which the other methods cast back to
 * the session type. One column key ties everything together, since the constructor registers it
 * and CellText, CompareRows and RenderRow each switch on it. A new column therefore needs a case
 * in those switches as well as an AddColumn call. The rows point at the folder's own session
 * items, so these must stay alive until the table has been rendered.
 */
#include "web/Srv_SessionGrid.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "web/Srv_Session.h"

namespace {

constexpr std::uint32_t Key(TSessionColumn column) { return static_cast<std::uint32_t>(column); }

// Returns 0 for equal, 1 when a is greater and 2 when a is smaller: (5, 3) gives 1 and (3, 5)
// gives 2. The result is a code, not a signed difference, so testing it for below zero would never
// succeed.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

// The posted field of the kill buttons: the session number.
constexpr std::string_view kKillField = "SessKill";
// The variables page of a session.
constexpr std::int32_t kVariablesPage = 5;

std::string UserText(const TSessionItem& session)
{
    std::string user = session.User() != nullptr ? session.User()->GetCaption() : std::string();
    if (!session.ClientAddress().empty()) user += " (" + session.ClientAddress() + ")";
    return user;
}

} // namespace

// The minus sign on the Begin key asks for descending order, so the newest session comes first.
// The key is made signed before it is negated, giving -4; negating the unsigned value would wrap
// to a huge number.
THTMLGridSessions::THTMLGridSessions(TNodSessionFolder& folder, bool manager, std::int32_t now)
    : THTMLGrid(&folder, Key(TSessionColumn::User), -static_cast<std::int32_t>(Key(TSessionColumn::Begin)),
        TGridSortLinks::Yes, 0)
    , m_folder(folder)
    , m_manager(manager)
    , m_now(now)
{
    AddColumn(0, TGridAlign::Right, HTMLIntlText(TSessionGridText::Number), true, false, Key(TSessionColumn::Number));
    AddColumn(20, TGridAlign::Center, "", false, false, Key(TSessionColumn::Variables));
    AddColumn(-30, TGridAlign::Left, HTMLIntlText(TSessionGridText::User), true, true, Key(TSessionColumn::User));
    AddColumn(0, TGridAlign::Left, HTMLIntlText(TSessionGridText::Begin), true, false, Key(TSessionColumn::Begin));
    AddColumn(0, TGridAlign::Left, HTMLIntlText(TSessionGridText::Refresh), true, false, Key(TSessionColumn::Refresh));
    AddColumn(
        0, TGridAlign::Left, HTMLIntlText(TSessionGridText::UserAction), true, false, Key(TSessionColumn::UserAction));
    AddColumn(0, TGridAlign::Right, HTMLIntlText(TSessionGridText::Length), true, false, Key(TSessionColumn::Length));
    AddColumn(0, TGridAlign::Right, HTMLIntlText(TSessionGridText::Temporizing), true, false,
        Key(TSessionColumn::Temporizing));
    // RenderRow does not test m_manager again: leaving this column out is what keeps the kill
    // buttons from other viewers.
    if (m_manager) AddColumn(20, TGridAlign::Center, "", false, false, Key(TSessionColumn::Kill));
    SetSearchableColumns(HTMLIntlText(TSessionGridText::User) + ", " + HTMLIntlText(TSessionGridText::Address));
}

void THTMLGridSessions::LoadRows()
{
    const std::string search = SearchText();
    for (TSessionItem* session : m_folder.Sessions()) {
        if (!search.empty()) {
            // Caption and address are matched separately, not as the joined text of the cell, so a
            // search that spans both, such as a name followed by the opening parenthesis, finds
            // nothing.
            const std::string user = session->User() != nullptr ? session->User()->GetCaption() : std::string();
            if (!StrContainsText(search, user) && !StrContainsText(search, session->ClientAddress())) continue;
        }
        AddRow(session);
    }
}

std::string THTMLGridSessions::CellText(void* row, std::uint32_t key)
{
    const auto* session = static_cast<const TSessionItem*>(row);
    if (session == nullptr) return {};
    switch (static_cast<TSessionColumn>(key)) {
    case TSessionColumn::Number:
        return std::to_string(session->Number());
    case TSessionColumn::User:
        return UserText(*session);
    case TSessionColumn::Begin:
        return SecondsToText(session->Created(), 2);
    case TSessionColumn::Refresh:
        return SecondsToText(session->LastActivity(), 2);
    case TSessionColumn::UserAction:
        return SecondsToText(session->LifeStart(), 2);
    case TSessionColumn::Length:
        // m_now is fixed at construction, so every row is measured against the same moment. It
        // must use the same clock as Created.
        return SecondsToText(m_now - session->Created(), 12);
    case TSessionColumn::Temporizing:
        // Whole minutes, rounded down: 150 shows as 2min. and 59 as 0min., while exactly 0 shows
        // dashes.
        return session->LifeTime() == 0 ? std::string("---") : std::to_string(session->LifeTime() / 60) + "min.";
    case TSessionColumn::None:
    case TSessionColumn::Variables:
    case TSessionColumn::Kill:
        return {};
    }
    return {};
}

// Numeric columns compare the stored values, because as text 10 would sort before 9. Both rows
// must be non-null here, unlike in CellText.
int THTMLGridSessions::CompareRows(void* first, void* second, std::uint32_t key)
{
    const auto* a = static_cast<const TSessionItem*>(first);
    const auto* b = static_cast<const TSessionItem*>(second);
    switch (static_cast<TSessionColumn>(key)) {
    case TSessionColumn::Number:
        return CompareNumbers(a->Number(), b->Number());
    case TSessionColumn::Begin:
        return CompareNumbers(a->Created(), b->Created());
    case TSessionColumn::Refresh:
        return CompareNumbers(a->LastActivity(), b->LastActivity());
    case TSessionColumn::UserAction:
        return CompareNumbers(a->LifeStart(), b->LifeStart());
    case TSessionColumn::Length:
        // The longest-lived began first.
        return CompareNumbers(b->Created(), a->Created());
    case TSessionColumn::Temporizing:
        return CompareNumbers(a->LifeTime(), b->LifeTime());
    default:
        return CompareCellText(first, second, key);
    }
}

void THTMLGridSessions::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* session = static_cast<TSessionItem*>(row);
    if (html == nullptr || session == nullptr) return;
    RowBegin();
    // Column positions start at 1, hence the inclusive upper bound.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TSessionColumn>(column.key)) {
        case TSessionColumn::Variables:
            html->WriteToolCellBlankLink(&m_folder, kVariablesPage, IntlText(kTextSeeSessionVars),
                "ID=" + std::to_string(session->Number()) + "&");
            break;
        case TSessionColumn::Kill:
            // The viewer's own session still gets a cell, to keep the row aligned with the
            // headings.
            if (session->Number() == html->SessionNumber()) {
                html->WriteEmptyCell();
            } else {
                // The button tag stays open here so that the Attr calls can add to it; the Tag
                // call after them closes it.
                html->Tag("<td><button type=\"submit\"");
                html->Attr("name", kKillField);
                html->Attr("value", std::to_string(session->Number()));
                html->Attr("title", IntlText(kTextCancelSessions));
                html->Tag(">X</button></td>");
            }
            break;
        default:
            html->WriteTextCell(CellText(session, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}
