#pragma once

// The synoptics folder "SYN": the one folder of the synoptic pages, made by the process node. It holds the
// styles folder "Styles" (its built-in child, made with it) and the pages. The folder registers itself as
// the program's synoptics folder from its creation until it stops.

#include "synoptic/Syn_Style.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>

class TNodFolderWebStyle;
class TNodWebActeur;
class TNodScriptSyn;

class TNodFolderSynoptique : public TNodMajor {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFolderSynoptique);
    ~TNodFolderSynoptique() override;
    static constexpr std::int32_t kPropStyles = 1;

    void StateChanged(TNodCommand kind) override;
    TNodFolderWebStyle* Styles();
    // Sub-page 4: the first page's view; otherwise the list of the pages the user may view, with the Add
    // button (a POST of level 3) for installers.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void AddMenuEntries();
};

namespace TSynPageProp {
inline constexpr std::int32_t Identity = 1;
inline constexpr std::int32_t WorkWidth = 2;
inline constexpr std::int32_t WorkHeight = 3;
inline constexpr std::int32_t PictURL = 4;
inline constexpr std::int32_t PictStretch = 5;
inline constexpr std::int32_t Refresh = 6;
inline constexpr std::int32_t Style = 7;
inline constexpr std::int32_t Group = 8;
inline constexpr std::int32_t Script = 9;
} // namespace TSynPageProp

namespace TSynSubPage {
inline constexpr std::int32_t View = 0;
inline constexpr std::int32_t Actors = 5;
inline constexpr std::int32_t Refresh = 6;
inline constexpr std::int32_t Click = 7;
inline constexpr std::int32_t Export = 13;
} // namespace TSynSubPage

// A synoptic page: a background (a colour and a picture) on which its actor children are drawn at their
// positions, refreshed without reloading the page. Its own Boolean value is its visibility. The view is
// three documents: the background (sub-page 0), the actors in a transparent frame above it (sub-page 5), and
// the refresh answer that the view script loads into a hidden frame every Refresh seconds (sub-page 6).
class TNodSynoptique : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSynoptique);
    static constexpr std::int32_t kClassCode = 528;
    static constexpr std::int16_t kRefreshMax = 900;

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;

    // The style the page names, nil when none (or not a style).
    TNodWebStyle* GetStyle();
    WebStyleRec PageStyle();
    // Level 3, or a user whose view groups meet the page's groups.
    [[nodiscard]] bool CanView(const THTMLPage& html);
    // Gives the actors their numbers 1, 2, 3 ... in child order.
    void NumberActors();
    TNodWebActeur* ActorByNumber(std::int32_t number);
    TNodScriptSyn* Script();
    std::int16_t RefreshPeriod() const { return m_refresh; }
    const std::string& Identity() const { return m_identity; }
    std::int16_t WorkWidth() const { return m_workWidth; }
    std::int16_t WorkHeight() const { return m_workHeight; }
    const std::string& PictUrl() const { return m_pictUrl; }
    bool PictStretch() const { return m_pictStretch; }
    // A text that changes whenever the list of actors changes (added, deleted, moved, renamed): the actor
    // view carries it and a post made on an older list changes nothing, since the numbers it names may now
    // be other actors'.
    std::string ActorListRevision() const;

private:
    void WriteView(THTMLPage& html);
    void WriteActors(THTMLPage& html, const std::string& clickScript);
    void WriteRefreshAnswer(THTMLPage& html);
    std::string RaiseEvent(
        std::uint8_t event, TNodWebActeur* actor, std::string& value, std::int16_t x = 0, std::int16_t y = 0);
    // A KILL of one of the page's actors.
    void ApplyKill(THTMLPage& html);
    // Applies a posted actor view; true when the answer is written already (a redirection, a deletion).
    [[nodiscard]] bool ApplyPost(THTMLPage& html, std::int32_t& page, std::string& value);
    // Applies a posted form of the editor (drawing, views, panel): the page's fields, the drop of a new
    // actor, the moved actors of the layout view and the mode buttons.
    void ApplyEditorPost(THTMLPage& html, std::int32_t& page);
    // The page script's answer turned into a redirection of a frame; true when one was written.
    [[nodiscard]] bool Redirect(THTMLPage& html, std::string_view synUrl, std::string& value);

    std::string m_identity;
    std::int16_t m_workWidth = 800;
    std::int16_t m_workHeight = 500;
    std::string m_pictUrl;
    bool m_pictStretch = false;
    std::int16_t m_refresh = 0;
};

// The synoptic page a link property names (its value text is the page's root path): in edit mode a select
// of the pages below the synoptics folder (the visible ones only when asked), else the page's caption or
// "...". Nothing for a nil link or without synoptics folder.
enum class TSynLinkPages : std::uint8_t {
    All,
    VisibleOnly
};
void SynWriteLinkSelect(THTMLPage& html, TNod* link, TSynLinkPages pages);
// The same in a form row with the synoptics icon.
void SynWriteLinkRow(THTMLPage& html, std::string_view label, TNod* link, TSynLinkPages pages);

// The synoptics folder of the running tree, nil while there is none.
TNodFolderSynoptique* SynopticFolder();

class TNodClassRegistry;
void RegisterSynopticClasses(TNodClassRegistry& registry);
