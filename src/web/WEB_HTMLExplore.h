#pragma once

// The variable and picture pickers. Parameter pages often need the path of another node (the input of a
// block, the target of a link, the local folder of an FTP resource), a class code, a picture or a URL: beside
// the text field that holds the value they show a small icon; a click opens a window of its own with an
// explorer tree or a picture browser, the user drags an item from that window onto the icon, and the page's
// script puts the item's value into the field. Nothing is written to the tree then: the value reaches the
// node when the page's form is posted, through the posted-form road, which checks the user's write level on
// the node and refuses a link target the user may not read.
//
//   TNodFolderExplore   the process folder's child "Explore" (class 546): its page is the explorer window.
//                       One instance at a time (registered when made, forgotten when freed); while there is
//                       none, every field writer below writes nothing.
//   THTMLPublicVarTree  the tree of choosable objects of that window, by a section mask (TExploreMask)
//
// Sub-pages of the explorer window (all of them empty for users below installers, level 3):
//   1 the title is the query's "PROMPT" (default "Explorer"), the mask its "SET"
//   2 "Resources explorer" (7)      3 "Resources explorer" (1)     4 "Resource folders explorer" (2)
//   5 "Resource types explorer" (16) 6 "Sets explorer" (0x4000)
//   7 the picture explorer over the web folder: the folder named by "FOLDER" when it lies inside the web
//     folder (else "IMG"), its sub-folders, its pictures ten to a row, and a button to its FTP access
//   other: "Variable Explorer" (0x2FFC7), or the query's "SET" when the opener names one (the set page)
//
// Safety: every caption, path and URL reaches the page through the builder's escaping (attributes,
// texts, script strings); the window lists only what the user may read; the picture explorer never leaves
// the web folder; a GET writes nothing (posted fields are applied only on a POST of the window's form).

#include "html/HTMLTree.h"
#include "tree/Nod.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class THTMLBuffer;
class TKeptPages;
class TNodClassRegistry;

// Sections of the explorer's tree.
namespace TExploreMask {
inline constexpr std::uint32_t Resources = 0x1;
inline constexpr std::uint32_t ResourceFolders = 0x2;
inline constexpr std::uint32_t ResourceIO = 0x4;
inline constexpr std::uint32_t ResourceTraces = 0x8;
inline constexpr std::uint32_t ResourceTypes = 0x10;
inline constexpr std::uint32_t Histories = 0x20;
inline constexpr std::uint32_t Groups = 0x40;
inline constexpr std::uint32_t Classes = 0x80;
inline constexpr std::uint32_t Equipment = 0x100;
inline constexpr std::uint32_t Zones = 0x200;
inline constexpr std::uint32_t Users = 0x400;
inline constexpr std::uint32_t Synoptics = 0x800;
inline constexpr std::uint32_t System = 0x1000;
inline constexpr std::uint32_t Network = 0x2000;
inline constexpr std::uint32_t Sets = 0x4000;
inline constexpr std::uint32_t Others = 0x8000;
inline constexpr std::uint32_t ClassTree = 0x10000;
inline constexpr std::uint32_t CustomGraph = 0x20000;
// The window of any sub-page other than 1 to 7, and the object picker's (which adds the trace blocks).
inline constexpr std::uint32_t VariableExplorer = 0x2FFC7;
inline constexpr std::uint32_t ObjectPicker = 0x2FFCF;
} // namespace TExploreMask

namespace TExplorePage {
inline constexpr std::int32_t Prompt = 1;
inline constexpr std::int32_t Pictures = 7;
} // namespace TExplorePage

class TNodFolderExplore : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodFolderExplore);
    ~TNodFolderExplore() override;
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;

    static constexpr std::uint8_t kLevel = 3; // installers and administrators

    // The resource folder as the explorer's tree walks it: its plain folders, resources and their inputs and
    // outputs, without the many other children a resource holds. Made again when the tree's path generation
    // has moved (a node linked, unlinked, moved or renumbered anywhere) or the hooks changed; what may change
    // without that (names, levels, the enabled attribute) is read from the nodes at each page.
    struct TResourceShape;
    TResourceShape& ResourceShape();

    // The window's pages are large (the resources of a plant, the pictures of a folder) and asked again
    // and again: a page built for a GET is kept and answered again, from the same bytes and without a copy,
    // while everything it was made from is the same: the request as the page reads it (session, user,
    // level, rights, language, sub-page, query, window size, host), the tree (its path and shown
    // generations: names, order, links, attributes, levels, properties) and what every page reads beside
    // it (the skin, the site's identity, the texts, the explorer's hooks). Only the head's time is written
    // anew (web/WEB_KeptPages.h). At most kKeptPagesMax pages of kKeptBytesMax bytes in all; a page whose
    // tree has moved on is dropped at the next request.
    static constexpr std::size_t kKeptPagesMax = 4;
    static constexpr std::size_t kKeptBytesMax = 16 * 1024 * 1024;
    std::size_t KeptPageCount() const;
    // Answers given from kept bytes since the folder was made.
    std::uint64_t KeptPageAnswers() const;
    // Drops every kept page: the next ones are built anew.
    void ForgetKeptPages();

private:
    void WriteWindow(THTMLPage& html);

    std::unique_ptr<TResourceShape> m_resourceShape;
    std::unique_ptr<TKeptPages> m_keptPages;
};

// The explorer folder of the running tree; nil while there is none.
TNodFolderExplore* ExplorerFolder();

// A resource type of the catalogue the explorer offers: the caption text of its family, its class code, its
// caption text and icon.
struct TExploreResourceType {
    std::int32_t family = 0;
    std::int32_t code = 0;
    std::int32_t caption = 0;
    std::int32_t icon = 0;
};

// What the layers above the pages make known to the explorer's tree. Without a hook: every node under the
// resource folder that is neither a plain folder nor an input or output counts as a resource, no trace
// block is listed, and the resource type catalogue is empty.
struct TExploreHooks {
    std::function<bool(const TNod& node)> isResource;
    std::function<bool(const TNod& node)> isTraceBlock;
    // The catalogue, the types of one family next to each other.
    std::function<std::vector<TExploreResourceType>()> resourceTypes;
};
void ExploreInstallHooks(TExploreHooks hooks);

// The tree of the sections the mask names, as a user of the level may read them. Only the items of the
// kinds the mask names carry a value (a root path, or a class code on four digits for the class tree) and
// can be dragged out of the window; section headings and the folders on the way stay without value.
// Filled from the explorer folder's tree (its parent is the process folder).
class THTMLPublicVarTree : public THTMLTree {
public:
    THTMLPublicVarTree(TNod& explorer, std::uint32_t mask, std::uint8_t level, std::string_view name = "WExplore");
};

// ---- Field writers (all write nothing without explorer folder)

// A tool bar button (caption "Explorer" when empty) that opens the explorer's sub-page 1 in the window
// "WFExplorateur" (400 wide, 800 high, resizable) with "SET" = the mask.
void ExploreToolbarButton(THTMLBuffer& html, std::int32_t icon, std::string_view caption, std::uint32_t mask);

// A form row with the label and the picker field of the page node's child; nothing without that child.
void ExploreRenderPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId, std::int32_t icon,
    std::string_view shown, std::int32_t size, std::uint32_t mask);
// The child holds a class code: its class caption is the shown text ("" for a code the registry does not
// know, and the child is then set to 0); size 5.
void ExploreRenderTypePicker(
    THTMLBuffer& html, std::string_view label, std::int32_t childId, std::int32_t icon, std::uint32_t mask);
void ExploreRenderObjTypePicker(THTMLBuffer& html, std::string_view label, std::int32_t childId);
void ExploreRenderRessTypePicker(THTMLBuffer& html, std::string_view label, std::int32_t childId);
void ExploreRenderObjPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId);
void ExploreRenderRessPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId);
void ExploreRenderLibPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId);
void ExploreRenderUrlPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId);

// The field itself: a text input "WID_<n>_" named by the node's root path holding its value, and the drop
// icon "WID_<n>" that opens the explorer window.
void ExploreRenderPickerField(
    THTMLBuffer& html, TNod& node, std::int32_t icon, std::string_view shown, std::int32_t size, std::uint32_t mask);
void ExploreImagePickerField(THTMLBuffer& html, TNod& node, std::int32_t size);
void ExploreLibPickerField(THTMLBuffer& html, TNod& node);
void ExploreUrlPickerField(THTMLBuffer& html, TNod& node);
// Stores each value that is not 0 as the picture library's filter of the session, then writes the field.
void ExploreLibPickerPreset(THTMLBuffer& html, TNod& node, std::int32_t size, std::int32_t animation,
    std::int32_t domains, std::int32_t kind, std::int32_t style);

// The link node's target editor as a table row: the target's path (title: its caption), the drop icon that
// opens the "Variable Explorer", the target's resource page link, and the inversion switch when asked.
void ExploreRenderLinkPicker(THTMLBuffer& html, TNod& link, bool grey, bool inversion);
// The link-target editor of a node: for an alias itself (linkChild false), or for the link child of the
// node (true); a table of its own.
void ExploreRenderLinkEditor(THTMLBuffer& html, TNod& node, bool linkChild, int option);
// The picker input of a node (the form rows' picker): its value in a box of the size (40 for 0) and an
// icon that opens the picture explorer (on the folder an alias designates).
void ExploreRenderPickerInput(THTMLBuffer& html, TNod& node, int size);
// One row: the node's caption, its value family's icon, the link to its resource's connections when it
// lies in a resource and one of its subscribers does too, and its value text.
void ExploreRenderConnectedRow(THTMLBuffer& html, TNod& node);

// Draggable pictures whose dragged value is the node's path (its absolute path, or its root path).
void ExploreIconImg(THTMLBuffer& html, TNod& node, bool absolute, std::int32_t icon);
void ExplorePictureImg(THTMLBuffer& html, TNod& node, bool absolute, std::int32_t width, std::string_view title);

// The field identity of the node: "WID_" and a number that is the node's on every page.
std::string ExploreFieldId(const TNod& node);

void RegisterExploreClasses(TNodClassRegistry& registry);
