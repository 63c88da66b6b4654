#pragma once

// Skins of the browser shell: a skin is a node with 26 properties, each a colour text or a picture, that
// give the shell its look (frame backgrounds, menu colours, bars, the title and welcome pictures). The GUI
// node keeps its skins in its folder "Skins"; the current skin is the first active one, chosen when the
// skins start. Pages ask for a value by property ID (GUISkinValue) and get a colour text or the URL of a
// picture; a picture property serves its own picture as its page, so that an uploaded picture replaces
// the built-in one without changing any page (its URL carries the picture's size, so a browser never
// shows a stale copy).
//
// Safety: a picture reaches a skin only as a GIF, JPEG or PNG of at most kSkinPictureMax bytes whose
// header holds a sane size (anything else, SVG among it, is refused whatever road it takes: an upload,
// a posted field, a loaded configuration); an upload needs a POST of the skin page's own form by a user
// who may write the picture property. The uploaded file's name is only shown, cleaned, never used as a
// path. Skins are readable by every user (level 0): the login page and every frame show them.

#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TBuffer;
class TNodGUISkin;

// Property IDs of a skin.
namespace TSkinProp {
inline constexpr std::int32_t Title = 1;
inline constexpr std::int32_t TitleBG = 2;
inline constexpr std::int32_t Welcome = 3;
inline constexpr std::int32_t BGColor = 4;
inline constexpr std::int32_t BGChoice = 5;
inline constexpr std::int32_t ChoiceBV = 6;
inline constexpr std::int32_t ChoiceBH = 7;
inline constexpr std::int32_t MenuBack = 8;
inline constexpr std::int32_t MenuTColor = 9;
inline constexpr std::int32_t MenuTColorOver = 10;
inline constexpr std::int32_t MenuSL = 11;
inline constexpr std::int32_t MenuSR = 12;
inline constexpr std::int32_t MenuSM = 13;
inline constexpr std::int32_t MenuSColor = 14;
inline constexpr std::int32_t SubMenuBack = 15;
inline constexpr std::int32_t SubMenuColor = 16;
inline constexpr std::int32_t SubMenusColor = 17;
inline constexpr std::int32_t SubTitle = 18;
inline constexpr std::int32_t TreeBack = 19;
inline constexpr std::int32_t RessTitle = 20;
inline constexpr std::int32_t ActBar = 21;
inline constexpr std::int32_t ActBarSep = 22;
inline constexpr std::int32_t VGris = 23;
inline constexpr std::int32_t GrisBack = 24;
inline constexpr std::int32_t SlideGroup = 25;
inline constexpr std::int32_t SlideBack = 26;
inline constexpr std::int32_t Count = 26;
} // namespace TSkinProp

// The largest picture a skin keeps.
inline constexpr std::size_t kSkinPictureMax = 256 * 1024;
// The largest width or height a skin picture may declare.
inline constexpr std::uint32_t kSkinPictureSideMax = 4096;

enum class TSkinPictureCheck : std::uint8_t {
    Ok,
    Empty,
    TooBig,
    NotAPicture, // not a GIF, JPEG or PNG, or a header without a sane size
};
// Checks bytes offered as a skin picture.
TSkinPictureCheck GUICheckSkinPicture(std::span<const std::uint8_t> bytes);

// A picture property of a skin: the uploaded picture, else the built-in library item.
class TNodVarSkinImg : public TNodPropVirtualBLOB {
public:
    DORVAN_NOD_CLASS(TNodVarSkinImg);
    void StateChanged(TNodCommand kind) override;
    // The stored picture; without one the default item's bytes, except while the configuration is
    // saved (a save keeps only uploaded pictures).
    [[nodiscard]] bool GetValue(QodValue& value) override;
    // A BLOB of at least one byte that passes GUICheckSkinPicture becomes the stored picture; an empty
    // value (or none) brings back the default; anything else is refused and changes nothing.
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t GetValueSize() override;
    // Serves the picture's bytes.
    void WriteHTMLPage(THTMLPage& html) override;

    void SetDefaultItem(std::int32_t item) { m_defaultItem = item; }
    std::int32_t DefaultItem() const { return m_defaultItem; }
    // The stored picture, nullptr when none.
    const TBuffer* Picture() const { return m_picture.get(); }
    // The bytes the page serves: the stored picture, else the default (for the title, the language's).
    std::span<const std::uint8_t> ServedBytes() const;

private:
    std::unique_ptr<TBuffer> m_picture;
    std::unique_ptr<TBuffer> m_defaultCopy; // what GetValue hands out for the default
    std::int32_t m_defaultItem = 0;
    std::int32_t m_changed = 0;
};

// A skin: its Boolean value says whether it is active.
class TNodGUISkin : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodGUISkin);
    ~TNodGUISkin() override;
    void StateChanged(TNodCommand kind) override;
    // A colour or a picture changed: the skin generation moves.
    void PropChanged(TNod& node) override;
    std::uint8_t ReadLevel() const override { return 0; }
    // The skin's page: its colours and pictures (page mode 0), the upload page of picture n (100 + n).
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void WriteOverviewPage(THTMLPage& html);
    void WritePicturePage(THTMLPage& html, std::int32_t id);
};

inline constexpr std::int32_t kSkinPicturePageBase = 100;

TNodVarSkinImg* GUISkinAddImage(TNodGUISkin& skin, std::int32_t id, std::int32_t defaultItem);
TNod* GUISkinAddColor(TNodGUISkin& skin, std::int32_t id, std::string_view defaultColour);

// Chooses the current skin when none is: the first active skin of the GUI's folder "Skins", else that
// folder's first skin.
void GUISelectCurrentSkin();
TNodGUISkin* GUICurrentSkin();
// A number that stands for every value the current skin gives pages (GUISkinValue, read through the GUI
// node's environment): while it stays the same, so do they. It moves with another current skin, a skin
// started, stopped or freed, and any value of a skin changed (its node is told of its properties' changes
// while it runs). 0 when it cannot stand for them: no GUI node serving the values, no current skin, or one
// that is not running (its properties' changes are not announced then); the values are to be read.
std::uint64_t GUISkinGeneration();
// Moves the skin generation: what the skins give pages may have changed.
void GUISkinMoved();
// A value of the current skin: a colour text, or a picture's web path (with "-" and the stored picture's
// size when one is stored); empty without a current skin or such a property.
std::string GUISkinValueOf(std::int32_t id);
// A picture's URL: its web path, with "-" and the stored picture's size when one is stored (a new picture
// gets a new URL).
std::string GUISkinPicturePath(const TNodVarSkinImg& picture);
// The title bar's picture: the current skin's stored Title picture, else the library picture of the
// current language.
std::string GUITitlePictureUrl();
// The library item of the title picture of a language.
std::int32_t GUITitlePictureItem(int language);
