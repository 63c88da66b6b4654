/*
 * Turns the outcome of a drop into one status and writes it as a coloured line of HTML.
 * DropStatusOf folds a tree move's result into the same status values a page can set itself, and
 * WriteDropNote picks text and colour from them. Nothing here changes the tree or keeps state
 * between calls.
 */
#include "web/Srv_Drop.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "tree/Nod.h"

namespace {

std::int32_t NoteText(TDropStatus status, std::int32_t wrongKindText)
{
    switch (status) {
    case TDropStatus::None:
        return 0;
    case TDropStatus::Added:
        return TDropText::Added;
    case TDropStatus::Moved:
        return TDropText::Moved;
    case TDropStatus::AlreadyThere:
        return TDropText::AlreadyThere;
    case TDropStatus::AlreadyMember:
        return TDropText::AlreadyMember;
    case TDropStatus::NotPosted:
        return TDropText::NotPosted;
    case TDropStatus::NotAllowed:
        return TDropText::NotAllowed;
    case TDropStatus::NotFound:
        return TDropText::NotFound;
    case TDropStatus::IntoItself:
        return TDropText::MoveIntoItself;
    case TDropStatus::SetItself:
        return TDropText::SetItself;
    case TDropStatus::BuiltIn:
        return TDropText::MoveBuiltIn;
    case TDropStatus::WrongKind:
        // The page's own text; a caller that passes 0 gets no note for this refusal.
        return wrongKindText;
    }
    return 0;
}

bool IsChange(TDropStatus status) { return status == TDropStatus::Added || status == TDropStatus::Moved; }
// Defined by exclusion: a status added to the enum counts as a refusal until it is named here, and
// needs its own case in NoteText to get a note.
bool IsRefusal(TDropStatus status)
{
    return status != TDropStatus::None && !IsChange(status) && status != TDropStatus::AlreadyThere
        && status != TDropStatus::AlreadyMember;
}

} // namespace

void WriteDropNote(THTMLBuffer& html, TDropStatus status, std::int32_t wrongKindText)
{
    const std::int32_t text = NoteText(status, wrongKindText);
    if (text == 0) return;
    html.Tag("<div id=\"WDropNote\" style=\"margin:4px 6px;font-size:12px;font-weight:bold;color:");
    if (IsRefusal(status))
        html.Tag("#B00000");
    else if (IsChange(status))
        html.Tag("#006020");
    else
        html.Tag("#404040");
    html.Tag(";\">").Text(HTMLIntlText(text)).Tag("</div>");
}

TDropStatus DropStatusOf(TTreeDropResult result)
{
    switch (result) {
    case TTreeDropResult::Moved:
        return TDropStatus::Moved;
    // Text that is no path and a path that finds nothing end in the same note.
    case TTreeDropResult::BadText:
    case TTreeDropResult::NotFound:
        return TDropStatus::NotFound;
    case TTreeDropResult::NotAllowed:
        return TDropStatus::NotAllowed;
    case TTreeDropResult::BuiltIn:
        return TDropStatus::BuiltIn;
    case TTreeDropResult::IntoItself:
        return TDropStatus::IntoItself;
    case TTreeDropResult::SamePlace:
        return TDropStatus::AlreadyThere;
    }
    // Reached only by a value outside the enumerators, which then reads as a refusal and not as a
    // move.
    return TDropStatus::NotFound;
}

std::string PostedDropPath(THTMLBuffer& html)
{
    std::string path;
    if (!html.FindPostedField("WDDV", path, kNodPathMax)) return {};
    return path;
}
