#pragma once

// The link picker: the process's child "LINK", a folder without children whose page lets the user
// choose the node that a link (or a named field of another page) is to designate. A calling page sends
// the browser to it with the link node, the kinds of candidates (tabs) and the page to return to; the
// picker lists the candidate nodes of the chosen kind, grouped by the first part of their captions,
// twenty to a page, and sends the browser back with the choice.
//
// What it keeps: nothing between requests; its state is in the request's parameters.
//
// Safety: the picker lists only nodes the user may read (the node's read level and its readable bit),
// shows the current target only to a user who may read the link node, and changes a link only on a
// POST of its own form by a user whose level reaches the link node's write level (and only to a node the
// user may read); a GET never changes anything. Users below level 3 get a page that says their level is
// too low. Every text it writes (captions, values, the prompt, the group names) goes through the page
// builder's escaping, and the parameters it passes on are percent-coded.
//
// Request parameters: "BACK" (page to return to: node path, "-", sub-page), "PROMPT" (title),
// "LinkKind" (tab bits, TLinkKind), "NodClass" (class code of the Function tab's nodes), "LINK" (root
// path of the link node), "SET" (child ID: candidates are each node's child with that ID; with "LINK",
// a non-zero value makes the current target the parent of the node the link names), "LABEL" and "VALUE"
// (without "LINK": the caller's field name and its current value), "EXP" (the expanded group), "PAGE".
// The choice is the posted field "LinkChoice" (a node's root path; empty clears the link).

#include "tree/Nod.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class THTMLBuffer;

// Sub-pages of the picker.
namespace TLinkPage {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Function = 1;
inline constexpr std::int32_t Extension = 2;
inline constexpr std::int32_t Attribute = 3;
inline constexpr std::int32_t Digital = 4;
inline constexpr std::int32_t Analogic = 5;
inline constexpr std::int32_t String = 6;
inline constexpr std::int32_t Outputs = 7;
} // namespace TLinkPage

// Tab bits of "LinkKind".
namespace TLinkKind {
inline constexpr std::uint8_t Function = 1;
inline constexpr std::uint8_t Extension = 2;
inline constexpr std::uint8_t AttributeDigital = 4;
inline constexpr std::uint8_t Analogic = 8;
inline constexpr std::uint8_t String = 16;
inline constexpr std::uint8_t All = 31;
} // namespace TLinkKind

// The picker sub-page of a node: Attribute for an attribute or a child of one, else by the value kind of
// its class (Boolean: Digital; integers and floats: Analogic; String: String; none or BLOB: 0). 0 for nil.
std::int32_t LinkPageMode(const TNod* node);

// The sub-page the picker shows: the asked one, or the current target's kind when none is asked or no tab
// is given; Function whenever that tab is given (unless the outputs page is asked); then the first tab of
// the bits when nothing fits. 0 when no tab fits either (the picker then goes back).
std::int32_t LinkPickerSubPage(std::int32_t asked, std::uint8_t linkKind, std::int32_t targetMode);

// How a candidate row shows in the list.
enum class TLinkRowState : std::uint8_t {
    Plain = 0, // alone
    Head = 1, // the first of a group: written under a group row
    Member = 2, // in the group of the head before it
};

struct TLinkGroupRow {
    TLinkRowState state = TLinkRowState::Plain;
    bool shown = true; // counts for the pager and is written (members only in the expanded group)
    bool expanded = false; // for a head: its group is the expanded one
};

// Groups candidates, in list order, by their captions: a caption with at least two fields (split at
// ".") joins the group of the last plain caption before it when its whole first field equals that one's
// first field cut to 31 characters, ignoring case. Members show only in the group named by `expanded`
// (ignoring case).
std::vector<TLinkGroupRow> GroupLinkCaptions(std::span<const std::string> captions, std::string_view expanded);

// The first field of a caption (up to the first "."), cut to `width` characters.
std::string LinkGroupName(std::string_view caption, std::size_t width);

// The candidates of a kind sub-page (Attribute to String), in pre-order from the root: of each enabled
// node, its child `setId` (the node itself for 0), kept when it exists, is readable, the user's level
// reaches its read level, and its LinkPageMode is the sub-page.
std::vector<TNod*> LinkKindCandidates(TNod& root, std::int32_t subPage, std::int32_t setId, std::uint8_t userLevel);

// The candidates of a class sub-page (Function, Extension): every node of the class below the base, in
// pre-order, gives its child `setId` (or itself), when the user may read it.
std::vector<TNod*> LinkClassCandidates(TNod& base, const TNodClass& cls, std::int32_t setId, std::uint8_t userLevel);

class TNodFolderLink : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodFolderLink);
    void WriteHTMLPage(THTMLPage& html) override;

    // Writes, in an italic span, the link that opens the picker for a link node: its text is the current
    // target's caption and the link node's value (empty without target), its picture the picker's. The
    // picker comes back to the calling page (the page node at `callingSubPage`). Nothing without process
    // or picker.
    static void WriteLinkButton(THTMLBuffer& html, std::string_view label, TNod* linkNode, std::int32_t callingSubPage,
        std::int32_t setId, std::int32_t classCode, std::uint8_t tabBits);

private:
    struct TRequest;
    void WriteOutputsPage(THTMLBuffer& html, TRequest& request);
    void WriteKindPage(THTMLBuffer& html, TRequest& request);
    void WriteRow(THTMLBuffer& html, const TRequest& request, TNod& node, TLinkRowState state, bool expanded);
    void WriteChoiceCell(THTMLBuffer& html, const TRequest& request, TNod* node, std::int32_t image);
    void WriteCurrentLink(THTMLBuffer& html, const TRequest& request);
    [[nodiscard]] bool ApplyChoice(THTMLBuffer& html, TRequest& request, std::string_view choice);
};
