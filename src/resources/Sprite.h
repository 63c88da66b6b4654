#pragma once

// TNodSprite: the small picture of a resource's current state that the grids of resources show in the
// value cell, written as HTML (one one-row table of library images, styled spans and character cells), never
// as a bitmap. A sprite is the resource's child 25 "Sprite" and holds only display settings; the live values
// are handed to the write routine of its kind by the resource each time the cell is written, so writing a
// sprite changes nothing in it.
//
// This base holds no settings of its own: it gives every sprite kind the building blocks below and the three
// hooks of the resource's "Sprite" tab. The blocks write into the page they are given and keep no state; they
// are byte for byte what the served pages and their scripts expect (margins are texts such as "0" and "3").
// A sprite is made and freed only by its resource (TNodRess::SyncSprite): its class has code 0 and is in no
// class registry.

#include "tree/Forward.h"
#include "tree/Nod.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// An option of a sprite's choice row: the value posted and the text number of its caption.
struct TSpriteChoice {
    int value;
    std::int32_t text;
};

class TNodSprite : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodSprite);

    // ---- the hooks of the resource's "Sprite" tab (nothing in every kind so far)
    // A control command posted on the tab: its text and code.
    virtual void OnWebCommand(THTMLPage& html, std::string_view text, int code);
    virtual void WriteToolbar(THTMLPage& html);
    // The sprite's settings rows in the tab's form table.
    virtual void WriteSettings(THTMLPage& html);

protected:
    // A settings row choosing the value of the child `childId` among `choices` (a select posted with the
    // form); nothing when the child is missing.
    void WriteChoiceRow(
        THTMLPage& html, std::int32_t label, std::int32_t childId, int current, std::span<const TSpriteChoice> choices);
    // The choice "Value to display" of an import/export variable's sprite, offering what its exchange kind
    // allows.
    void WriteValueKindRow(THTMLPage& html, std::int32_t childId, std::int8_t kind, std::uint8_t exchange);

public:
    // The store item of the library picture a picture property (TNodPropQIL) names, 0 for none or for a number
    // outside the library's 506 pictures.
    static std::int32_t PictureItem(const TNod* picture);

    // ---- the building blocks (every write routine starts with BeginTable and ends with "</tr></table>")
    static void BeginTable(THTMLPage& html);
    // A library image with the translated text `titleNumber` as tooltip (none for 0); nothing for image 0.
    static void WriteImage(
        THTMLPage& html, std::int32_t image, std::int32_t titleNumber, std::string_view left, std::string_view right);
    // The same with a literal tooltip (none when empty).
    static void WriteImage2(
        THTMLPage& html, std::int32_t image, std::string_view title, std::string_view left, std::string_view right);
    // A library image that opens the URL in the window "TGrid" when clicked (no handler without a URL).
    static void WriteClickableImage(THTMLPage& html, std::int32_t image, std::string_view url, std::string_view left,
        std::string_view right, std::string_view title);
    static void ImageCell(THTMLPage& html, std::int32_t image, std::int32_t titleNumber);
    static void ImageCell2(THTMLPage& html, std::int32_t image, std::string_view title);
    static void ClickableImageCell(THTMLPage& html, std::int32_t image, std::string_view url, std::string_view title);
    static void WriteLabel(THTMLPage& html, std::string_view text, std::string_view left, std::string_view right);
    static void LabelCell(THTMLPage& html, std::string_view text);
    static void ImageLabelCells(THTMLPage& html, std::int32_t image, std::int32_t titleNumber, std::string_view label);
    static void ImageLabelCells2(THTMLPage& html, std::int32_t image, std::string_view title, std::string_view label);
    static void ClickableImageLabelCells(
        THTMLPage& html, std::int32_t image, std::string_view url, std::string_view label, std::string_view title);
    // Opens a padded cell; a width or height of 0 or below is not stated. The caller closes it.
    static void BeginCell(THTMLPage& html, std::int32_t width, std::int32_t height);
    // The connection icon and a grey framed label.
    static void WriteStateHeader(THTMLPage& html, std::string_view label, bool connected);
    // One bold Courier cell per character; with `inverse` the integer part white on black and the decimals
    // (after a ",", which gets no cell) in the given colours.
    static void WriteValueBox(THTMLPage& html, std::string_view text, std::string_view background,
        std::string_view textColour, bool inverse, bool boxed);
    // A library GIF as the page builder writes one ("<img align=\"middle\" src=..." without a title).
    static void WriteLibGif(THTMLPage& html, std::int32_t image);
    // One digit picture per character on black; a character without a picture gives an empty black cell.
    static void WriteDigits(THTMLPage& html, std::string_view text);
    // A styled span in a 25-pixel cell; the frame colour is written only when it is a colour (FrameColour).
    static void WriteTextField(THTMLPage& html, std::string_view text, std::string_view textColour, bool border,
        bool background, bool italic, bool bold, std::string_view frameColour, std::string_view backgroundColour);

    // The library image of a character of WriteDigits; 0 for none.
    static std::int32_t DigitImage(char c);

    // A frame colour as it may stand in a style: a colour name (letters only) or "#" and three or six
    // hexadecimal digits; anything else gives an empty text (the frame then takes the text's colour).
    static std::string FrameColour(std::string_view text);
    // The value shown by an import/export variable's sprite (0 input, 1 export, 2 import, 3 output) after the
    // variable's exchange kind (0 both ways, 1 import only, 2 export only): import only shows import or output,
    // export only input or export.
    static std::int8_t KindForExchange(std::int8_t kind, std::uint8_t exchange);

    // Library images of the state header.
    static constexpr std::int32_t kConnectedImage = 2118181;
    static constexpr std::int32_t kUnconnectedImage = 2118289;
};
