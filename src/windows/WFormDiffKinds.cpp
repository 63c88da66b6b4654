/*
 * Describes each diffusion form's own rows as data in OwnRows, then adjusts their controls one row
 * at a time in CreateRowControl. The row tag ties the two stages together: it is set in the
 * description and looked up later with FindRowByTag. Rows that share a line are placed against a
 * row created earlier, so the order of the descriptions matters. The QOP export form shows or
 * hides rows again after a load or a change of type. The QIP form copies values as its rows are
 * refreshed, composes its message from those copies, and keeps a pointer to the preview window
 * until that window is removed.
 */
#include "windows/WFormDiffKinds.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>

namespace {

// Row ids of the base diffusion form.
constexpr std::uint32_t kMedium = 2;
constexpr std::uint32_t kCallNumber = 3;
constexpr std::uint32_t kDestination = 4;
constexpr std::uint32_t kRepeat = 6;
constexpr std::uint32_t kCallDelay = 7;
constexpr std::uint32_t kCallsPerHour = 13;
// Positions in the medium list, compared with its ItemIndex(); they hold only while the items
// before them keep their order.
constexpr int kMediumGsmData = 0;
constexpr int kMediumComLocal = 3;

// QOP export.
constexpr std::uint32_t kV22 = 16;
constexpr std::uint32_t kType = 17;
constexpr std::uint32_t kIdentity = 18;
constexpr std::uint32_t kStatesHeader = 20;
constexpr std::uint32_t kEventsHeader = 22;
constexpr std::uint32_t kAllEvents = 23;
// SMS and QIP.
constexpr std::uint32_t kMessage = 16;
// These ids overlap those of the QOP export (18 is its identity row, 20 and 22 its headers). That
// works because a tag is only looked up among the rows of one form, so an id has to be unique
// within its form and not in this file.
constexpr std::uint32_t kQipHeader = 17;
// Indexed by input number less one. The ids are not consecutive: 19 is the first alias, so input 2
// has id 20, and the second alias comes after the five inputs with 24.
constexpr std::uint32_t kQipInputs[] = { 18, 20, 21, 22, 23 };
constexpr std::uint32_t kQipAlias1 = 19;
constexpr std::uint32_t kQipAlias2 = 24;
constexpr std::uint32_t kQipControlHeader = 25;
// TrsII.
constexpr std::uint32_t kTrsEventsHeader = 17;

constexpr std::uint32_t kTextMail = 3526801; // "Mail"
constexpr std::uint32_t kTextClose = 40577; // "Close"
constexpr std::uint32_t kTextBrant = 9355000; // "Diffusion de Télécommande"
constexpr std::uint32_t kTextToBrantPstn = 9355100; // "Vers Brant RTC"
constexpr std::uint32_t kTextAccessCode = 9355200; // "Code d'accès"
constexpr std::uint32_t kTextResourceNumber = 9355300; // "Numéro de la ressource"
constexpr std::uint32_t kTextQopExport = 9355400; // "Diffusion QOP Export"
constexpr std::uint32_t kTextV22 = 9355500; // "Forcer en V22 Bis"
constexpr std::uint32_t kTextType = 9355600; // "Type de diffusion"
constexpr std::uint32_t kTextStandard = 9355700; // "Standard"
constexpr std::uint32_t kTextAppointment = 9355800; // "Rendez vous"
constexpr std::uint32_t kTextIdentity = 9355900; // "Identité du site récepteur"
constexpr std::uint32_t kTextAppointmentLabel = 9356000; // "Label du Rendez-vous"
constexpr std::uint32_t kTextFullSync = 9356100; // "Forcer une diffusion complète"
constexpr std::uint32_t kTextStates = 9356200; // "Diffusion des Etats des ressources"
constexpr std::uint32_t kTextAllStates = 9356300; // "Inclure les états complémentaires"
constexpr std::uint32_t kTextTrigger = 9356400; // "Déclencheur de la diffusion"
constexpr std::uint32_t kTextEvents = 9356500; // "Diffusion des événements"
constexpr std::uint32_t kTextAllEvents = 9356600; // "Tous les évènements"
constexpr std::uint32_t kTextSms = 9356700; // "Diffusion SMS"
constexpr std::uint32_t kTextTrsII = 9356900; // "Diffusion TrsII"
constexpr std::uint32_t kTextQorNet = 9357000; // "Equivalent diffusion QOR-NET"
constexpr std::uint32_t kTextQip = 9357100; // "Protocole QIP v2 par SMS"
constexpr std::uint32_t kTextAlias = 9357200; // "Alias"
constexpr std::uint32_t kTextQipTrigger = 9357300; // "Trigger"
constexpr std::uint32_t kTextQipHeader = 9357400; // "Ajout de l'entête QIP"
constexpr std::uint32_t kTextInputs = 9357500; // "Ressource ^1" to "^5", 100 apart
constexpr std::uint32_t kTextAlias1 = 9358000; // "Alias R1"
constexpr std::uint32_t kTextAlias2 = 9358100; // "Alias R2"
constexpr std::uint32_t kTextSendNow = 9358200; // "Forcer l'envoi du SMS"
constexpr std::uint32_t kTextControl = 9358300; // "Contrôle sur SMS reçu"
constexpr std::uint32_t kTextLoginRequired = 9358400; // "LogIn:Psw obligatoire"
constexpr std::uint32_t kTextSameNumber = 9358500; // "Numéro identique à la diffusion"
constexpr std::uint32_t kTextSimulation = 9358600; // "Simulation SMS"
constexpr std::uint32_t kTextEscapes = 9358700; // "Retour chariot" to "Identité du site", 100 apart
constexpr std::uint32_t kTextNoResource = 9359800; // "(Non parametre !)"
constexpr std::uint32_t kTextQipHeaderUnit = 9359900; // "QIP>"Identité">"

using FormRows::R;
// Group borders have an empty path, so UnlessEmpty does not count them as something the unit has.
ParamRow Group(std::uint32_t caption) { return Row(TRowKind::GroupBegin, caption, {}); }
ParamRow End() { return Row(TRowKind::GroupEnd, 0, {}); }
// Works on its own copy of the row and returns it, so it can wrap R() inside a list. It sets both
// values: leaving out maxLength resets the option to 0.
ParamRow Sized(ParamRow row, std::uint16_t width, std::uint8_t maxLength = 0)
{
    row.width = width;
    row.options.maxLength = maxLength;
    return row;
}
ParamRow Confirmed(std::uint32_t caption, std::string path, std::uint32_t id = 0)
{
    ParamRow row = R(TRowKind::Command, caption, std::move(path), id);
    row.options.confirm = 1;
    return row;
}
ParamRow Masked(ParamRow row)
{
    row.options.password = 1; // the other unit's access code is a password
    return row;
}
ParamRow BooleanLink(std::uint32_t caption, std::string path, std::uint32_t id = 0)
{
    ParamRow row = R(TRowKind::Link, caption, std::move(path), id);
    row.options.booleanOnly = 1;
    return row;
}

// Only the colour changes: the label's font is copied, altered and set back, so its name and size
// stay as they were. A row without a caption label is left alone.
void Black(ParamRow& row)
{
    if (row.captionLabel == nullptr) return;
    TFont font = row.captionLabel->Font();
    font.color = kClBlack;
    row.captionLabel->SetFont(font);
}

// Moves a row's caption and control (and its unit label) to another vertical centre.
void MoveTo(ParamRow& row, int centreY)
{
    // The casts give the four pointers one common type, which the braced list needs. Each control
    // is centred by its own height: for a centre of 110, a 21 pixel edit gets top 100 and a 13
    // pixel label gets top 104.
    for (TControl* control : { row.control, static_cast<TControl*>(row.captionLabel),
             static_cast<TControl*>(row.unitLabel), static_cast<TControl*>(row.reverseBox) })
        if (control != nullptr) control->SetTop(centreY - control->Height() / 2);
}

// The control decides, and the caption stands in for a row that has none. A row with neither gives
// 0, which is no usable position, so callers check that there is something to measure first.
int CentreOf(const ParamRow& row)
{
    const TControl* reference = row.control != nullptr ? row.control : row.captionLabel;
    return reference != nullptr ? reference->Top() + reference->Height() / 2 : 0;
}

TLabel& MakeLabel(TComponent& owner, TWinControl& parent, const std::string& text, int left, int top)
{
    TLabel& label = owner.Make<TLabel>();
    label.SetParent(&parent);
    label.SetCaption(text);
    label.SetLeft(left);
    label.SetTop(top);
    return label;
}

// The picture of a mobile telephone: a dark body with a light screen where the message label stands.
TBitmap TelephonePicture()
{
    // White is both the background and the transparent colour, so the strips left and right of the
    // body let the form show through. If the bitmap cannot be sized, the picture is returned
    // before anything is drawn on it.
    TBitmap picture;
    if (!picture.SetSize(205, 400, kClWhite)) return picture;
    picture.transparent = true;
    picture.transparentColor = kClWhite;
    // Right and bottom are exclusive: the body from 14 to 191 is 177 pixels wide.
    const auto fill = [&picture](int left, int top, int right, int bottom, TColor colour) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) picture.SetPixel(x, y, colour);
    };
    fill(14, 0, 191, 400, 0x303030);
    fill(30, 46, 175, 191, 0xB8E0C8); // the screen, under the label (36, 52, 133 by 133)
    // Twelve keys of 32 by 24 pixels, spaced 44 across and 38 down. The last one spans 130 to 162
    // across and 334 to 358 down, which is still inside the body.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) fill(42 + col * 44, 220 + row * 38, 74 + col * 44, 244 + row * 38, 0x707070);
    return picture;
}

// A kind's own group, or nothing when the unit has none of its properties: no empty box below the base's.
std::vector<ParamRow> UnlessEmpty(TWActiveNodExplore& form, std::vector<ParamRow> rows)
{
    // It is all or nothing: the first row whose property exists returns the whole list, including
    // rows the unit does not have. Rows without a path (group borders, titles, the preview button)
    // prove nothing and are skipped.
    for (const ParamRow& row : rows) {
        if (row.path.empty()) continue;
        if (form.ResolveRowNode(row) != nullptr) return rows;
        if (row.kind == TRowKind::Link) {
            // A link row shows while the property holding the link exists.
            ParamRow holder;
            // The last part of the path is cut off to reach the holder: "State.Call.Link" is
            // looked up as "State.Call". A path without a dot has its holder in the node itself,
            // written as ".".
            const std::size_t dot = row.path.rfind('.');
            holder.path = dot == std::string::npos ? std::string(".") : row.path.substr(0, dot);
            if (form.ResolveRowNode(holder) != nullptr) return rows;
        }
    }
    return {};
}

} // namespace

// The break is added when the 21st character of a line arrives, not after the 20th. A line of
// exactly 20 characters therefore gets no empty line after it, whether the message ends there or
// has its own CR there. Example: 45 characters without a CR give 20, CR, 20, CR, 5, so 47 in all.
std::string SmsPreviewText(std::string_view message)
{
    std::string text;
    std::size_t sinceBreak = 0;
    // The limit counts the added breaks too. A message of 300 characters without a CR shows its
    // first 243: twelve lines of 20 with their CR make 252, and 3 more characters reach 255.
    for (std::size_t i = 0; i < message.size() && text.size() < kSmsPreviewMax; ++i) {
        const char c = message[i];
        if (c == '\r') {
            text += c;
            sinceBreak = 0;
            continue;
        }
        if (sinceBreak == 20) {
            text += '\r';
            sinceBreak = 0;
            // The added CR may itself have been the 255th character, and then there is no room for
            // the one that follows.
            if (text.size() >= kSmsPreviewMax) break;
        }
        text += c;
        ++sinceBreak;
    }
    // Never more than the preview holds, whatever the wrapping added.
    if (text.size() > kSmsPreviewMax) text.resize(kSmsPreviewMax);
    return text;
}

// ---- remote control -------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormDiff_Brant::OwnRows(const std::vector<ParamRow>&)
{
    // The access code goes through Masked so that the form does not show it in clear.
    return UnlessEmpty(*this,
        { Group(kTextBrant), R(TRowKind::Check, kTextToBrantPstn, "Rtc"),
            Masked(R(TRowKind::Text, kTextAccessCode, "Psw")), R(TRowKind::Text, kTextResourceNumber, "RessNum"),
            End() });
}

// ---- the shared line ------------------------------------------------------------------------------------

void TWFormDiffShared::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // The base goes first, because the destination's own controls must exist before they can be
    // moved. The call number row must have been created earlier as well: with no control or
    // caption to measure, the destination keeps its own line. It also keeps it when there is no
    // medium control.
    TWFormDiff::CreateRowControl(row, x, parent, y);
    if (row.tag != kDestination) return;
    ParamRow* medium = FindRowByTag(kMedium);
    ParamRow* number = FindRowByTag(kCallNumber);
    if (medium == nullptr || medium->control == nullptr || number == nullptr
        || (number->control == nullptr && number->captionLabel == nullptr))
        return;
    MoveTo(row, CentreOf(*number));
    // Takes back the line the destination would have used, so that no gap is left below the call
    // number.
    row.extraHeight = -23;
}

// ---- QOP export -----------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormDiff_WExport::OwnRows(const std::vector<ParamRow>&)
{
    // The rows that carry an id from the constants are those CreateRowControl or ApplyType has to
    // find again. The identity holds at most 20 characters in a field 220 pixels wide.
    return UnlessEmpty(*this,
        { Group(kTextQopExport), R(TRowKind::Check, kTextV22, "V22B", kV22),
            R(TRowKind::HookChoice, kTextType, "Type", kType),
            Sized(R(TRowKind::Text, kTextIdentity, "Identity", kIdentity), 220, 20),
            Confirmed(kTextFullSync, "Sync", 19), R(TRowKind::Title, kTextStates, {}, kStatesHeader),
            R(TRowKind::Check, kTextAllStates, "State.All"), R(TRowKind::Link, kTextTrigger, "State.Call.Link", 21),
            R(TRowKind::Title, kTextEvents, {}, kEventsHeader),
            R(TRowKind::Check, kTextAllEvents, "AllEvent", kAllEvents), End() });
}

void TWFormDiff_WExport::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // The order of the items is the meaning of the value: 0 is standard and 1 is appointment,
    // which ApplyType tests as an index above 0.
    if (row.tag == kType) {
        MakeList(row, x, parent, y, { IntlText(kTextStandard), IntlText(kTextAppointment) });
        return;
    }
    // A title has nothing but its caption, so the base is not called for it.
    if (row.tag == kStatesHeader || row.tag == kEventsHeader) {
        Black(row);
        return;
    }
    TWFormDiffShared::CreateRowControl(row, x, parent, y);
}

// Derives the visible rows from the medium and the type as the lists show them now. It sets each
// row it handles outright instead of toggling it, so it can be called again at any time. Rows
// missing from the form are skipped.
void TWFormDiff_WExport::ApplyType()
{
    const auto show = [this](std::uint32_t tag, bool visible) {
        // ShowRow takes the opposite flag, true to hide, hence the negation.
        if (ParamRow* row = FindRowByTag(tag)) ShowRow(*row, !visible);
    };
    ParamRow* medium = FindRowByTag(kMedium);
    if (auto* list = medium != nullptr ? dynamic_cast<TComboBox*>(medium->control) : nullptr) {
        // The V22 row is hidden first and comes back only for medium 0, so every other choice
        // leaves it hidden. Without a medium list it is not touched.
        show(kV22, false);
        // On a local line the medium decides alone: repetitions and call delay are hidden, the
        // events are shown, and the return keeps the type from changing those rows again.
        if (list->ItemIndex() == kMediumComLocal) {
            show(kRepeat, false);
            show(kCallDelay, false);
            show(kEventsHeader, true);
            show(kAllEvents, true);
            return;
        }
        if (list->ItemIndex() == kMediumGsmData) show(kV22, true);
    }
    ParamRow* type = FindRowByTag(kType);
    auto* list = type != nullptr ? dynamic_cast<TComboBox*>(type->control) : nullptr;
    // No list, or a list with nothing selected (index -1), counts as standard. An appointment
    // hides repetitions, call delay and the event rows; standard shows them.
    const bool appointment = list != nullptr && list->ItemIndex() > 0;
    for (const std::uint32_t tag : { kRepeat, kCallDelay, kEventsHeader, kAllEvents }) show(tag, !appointment);
    // The same property serves both types, so only its caption changes: the receiving site's
    // identity for standard, the appointment's label otherwise.
    if (ParamRow* identity = FindRowByTag(kIdentity); identity != nullptr && identity->captionLabel != nullptr)
        identity->captionLabel->SetCaption(IntlText(appointment ? kTextAppointmentLabel : kTextIdentity));
}

// ApplyType runs after the base so that it sees the finished change and has the last word on the
// rows it handles.
void TWFormDiff_WExport::RowChanged(ParamRow& row)
{
    TWFormDiffShared::RowChanged(row);
    if (row.tag == kType) ApplyType();
}

void TWFormDiff_WExport::NodeToControls()
{
    // The base has to load the lists first, since ApplyType reads their selected items and would
    // otherwise use those of the previous load.
    TWFormDiffShared::NodeToControls();
    ApplyType();
}

// ---- SMS ------------------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormDiff_SMS2H::OwnRows(const std::vector<ParamRow>&)
{
    return UnlessEmpty(
        *this, { Group(kTextSms), Sized(R(TRowKind::Text, kTextMail, "Msg", kMessage), 350, 64), End() });
}

void TWFormDiff_SMS2H::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    // The message's edit control already stands when this is called, so the message row only gets
    // its legend here and does not go through the base.
    if (row.tag != kMessage) {
        TWFormDiff::CreateRowControl(row, x, parent, y);
        return;
    }
    // The legend of the escapes, in two columns below the message.
    static constexpr char kLetters[] = { 'R', 'L', 'T', '1', '2', '3', '4', '5', '6', '7', '8' };
    const int left = row.captionLabel != nullptr ? row.captionLabel->Left() : x;
    // y is the row's vertical centre. Without a control, y + 10 stands for the bottom edge of an
    // ordinary line; the legend starts 5 pixels below it.
    const int top = (row.control != nullptr ? row.control->Top() + row.control->Height() : y + 10) + 5;
    for (std::size_t i = 0; i < std::size(kLetters); ++i) {
        const bool right = i >= 6;
        const int line = static_cast<int>(right ? i - 6 : i);
        const std::string text
            = std::string("^") + kLetters[i] + "=" + IntlText(kTextEscapes + 100 * static_cast<std::uint32_t>(i));
        m_legend.push_back(&MakeLabel(*this, parent, text, left + (right ? 200 : 0), top + 18 * line));
    }
    // Room for the longer column: 6 lines of 18 pixels.
    row.extraHeight = 108;
}

// ---- TrsII ----------------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormDiff_TrsII::OwnRows(const std::vector<ParamRow>&)
{
    // Only the events header needs an id, as it is the one row of this group that is treated apart
    // when its control is created.
    return UnlessEmpty(*this,
        { Group(kTextTrsII), R(TRowKind::Check, kTextV22, "V22B"), R(TRowKind::Text, kTextQorNet, "NumQN"),
            R(TRowKind::Title, kTextEvents, {}, kTrsEventsHeader), R(TRowKind::Check, kTextAllEvents, "AllEvent"),
            End() });
}

void TWFormDiff_TrsII::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    TWFormDiffShared::CreateRowControl(row, x, parent, y);
    // The base must have filled the list before an item can be taken out. Removing the last one
    // leaves the positions of the others unchanged, so their indexes keep their meaning. The count
    // is tested because an empty list would give index -1.
    if (row.tag == kMedium) {
        // TrsII is not carried over a local line.
        if (auto* list = dynamic_cast<TComboBox*>(row.control); list != nullptr && list->Count() > 0)
            list->DeleteItem(list->Count() - 1);
    }
    if (row.tag == kTrsEventsHeader) Black(row);
}

// ---- QIP v2 by SMS --------------------------------------------------------------------------------------

std::vector<ParamRow> TWFormDiff_QipSMS::FormRows()
{
    // Both the kind and the tag must match, so a row of another kind with the same tag stays in
    // the form.
    std::vector<ParamRow> rows = TWFormDiff::FormRows();
    // No calls-per-hour header here: the rows under it move up into its place.
    std::erase_if(rows, [](const ParamRow& row) { return row.kind == TRowKind::Title && row.tag == kCallsPerHour; });
    return rows;
}

std::vector<ParamRow> TWFormDiff_QipSMS::OwnRows(const std::vector<ParamRow>&)
{
    ParamRow header = R(TRowKind::Check, kTextQipHeader, "Header", kQipHeader);
    header.unitText = kTextQipHeaderUnit;
    // The preview row has no path: it stands for a button and no property, which is why RefreshRow
    // and FlushRow answer for it themselves.
    ParamRow preview = R(TRowKind::Custom, kTextSimulation, {}, kPreview);
    preview.hint = kTextSimulation;
    std::vector<ParamRow> rows { Group(kTextQip), Sized(R(TRowKind::Text, kTextAlias, "Alias"), 220),
        BooleanLink(kTextQipTrigger, "Call.Link"), header,
        Sized(R(TRowKind::Text, kTextMail, "Msg", kMessage), 350, 64), preview };
    // Each input takes its caption, path and id from i: the third (i = 2) gets text 9357700, path
    // "In3" and id 21. An alias is added right after its input because CreateRowControl places it
    // against the input's control, which must exist by then.
    for (std::size_t i = 0; i < 5; ++i) {
        rows.push_back(R(TRowKind::Resource, kTextInputs + 100 * static_cast<std::uint32_t>(i),
            "In" + std::to_string(i + 1), kQipInputs[i]));
        if (i == 0) rows.push_back(Sized(R(TRowKind::Text, kTextAlias1, "AliasIn1", kQipAlias1), 80, 8));
        if (i == 1) rows.push_back(Sized(R(TRowKind::Text, kTextAlias2, "AliasIn2", kQipAlias2), 80, 8));
    }
    rows.insert(rows.end(),
        { Confirmed(kTextSendNow, "Sync"), R(TRowKind::Title, kTextControl, {}, kQipControlHeader),
            R(TRowKind::Check, kTextLoginRequired, "InPsw"), R(TRowKind::Check, kTextSameNumber, "DiffNumber"),
            End() });
    return UnlessEmpty(*this, std::move(rows));
}

void TWFormDiff_QipSMS::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.tag == kQipControlHeader) {
        Black(row);
        return;
    }
    // Only the hints are added here: the message's edit control is already there. The extra 23
    // pixels keep the next row clear of them.
    if (row.tag == kMessage) {
        // The escape hints, one line below the message.
        const int top = y + 23 - 6;
        TLabel& first = MakeLabel(*this, parent, "^R=" + IntlText(kTextEscapes), x, top);
        // 100 pixels to the right, or clear of the first hint where its text is wider.
        MakeLabel(*this, parent, "^T=" + IntlText(kTextEscapes + 200),
            std::max(x + 100, first.Left() + first.Width() + 10), top);
        row.extraHeight = 23;
        return;
    }
    if (row.tag == kPreview) {
        TSpeedButton& button = Make<TSpeedButton>();
        button.SetParent(&parent);
        // A group index with all-up allowed makes the button a switch that can stay pressed:
        // OpenPreview sets it down, and ChildFormRemoved releases it when the window goes.
        button.SetGroupIndex(901);
        button.SetAllowAllUp(true);
        button.SetCaption("SMS");
        button.SetShowHint(true);
        button.SetHint(IntlText(kTextSimulation));
        // Centred on y: the integer half of 21 is 10, so the button runs from y - 10 to y + 11.
        button.SetBounds(x, y - 21 / 2, 40, 21);
        button.OnClick = [this] { OpenPreview(); };
        row.control = &button;
        m_previewButton = &button;
        return;
    }
    if (row.tag == kQipAlias1 || row.tag == kQipAlias2) {
        // Beside its resource, on the resource's line.
        ParamRow* input = FindRowByTag(row.tag == kQipAlias1 ? kQipInputs[0] : kQipInputs[1]);
        // The alias caption starts 250 pixels right of the control column, and its field at least
        // 290. With the column at 200, a caption 30 wide leaves the field at 490, while one 50
        // wide pushes it to 504, 4 pixels past the caption's end.
        const int column = row.control != nullptr ? row.control->Left() : x;
        int controlLeft = column + 290;
        if (row.captionLabel != nullptr) {
            row.captionLabel->SetLeft(column + 250);
            controlLeft = std::max(controlLeft, row.captionLabel->Left() + row.captionLabel->Width() + 4);
        }
        if (row.control != nullptr) row.control->SetLeft(controlLeft);
        // Without a control for its resource the alias keeps its own line, so it takes no height
        // back.
        if (input != nullptr && input->control != nullptr) {
            MoveTo(row, CentreOf(*input));
            row.extraHeight = -23;
        }
        return;
    }
    TWFormDiff::CreateRowControl(row, x, parent, y);
}

// Keeps what PreviewMessage needs; rows with other tags change nothing. A property that is absent
// clears its copy, so no value of an earlier load remains. The inputs' texts are kept as paths to
// the resources, and their states are read only when the message is composed.
void TWFormDiff_QipSMS::CachePreviewValue(const ParamRow& row)
{
    TNod* node = ResolveRowNode(row);
    if (row.tag == kMessage) m_message = node != nullptr ? node->GetValueText() : std::string();
    if (row.tag == kQipHeader) m_header = node != nullptr && node->GetBool();
    for (std::size_t i = 0; i < 5; ++i)
        if (row.tag == kQipInputs[i]) m_inputs[i] = node != nullptr ? node->GetValueText() : std::string();
}

bool TWFormDiff_QipSMS::RefreshRow(ParamRow& row)
{
    if (row.tag == kPreview) return true;
    // Every load passes here row by row, which keeps the copies in step with what the controls
    // show.
    CachePreviewValue(row);
    return TWFormDiff::RefreshRow(row);
}

bool TWFormDiff_QipSMS::FlushRow(ParamRow& row)
{
    if (row.tag == kPreview) return true;
    return TWFormDiff::FlushRow(row);
}

// Reads the resource states at the moment of the call but takes the message, the header flag and
// the resource paths from the copies, so edits that are not yet validated do not appear.
std::string TWFormDiff_QipSMS::PreviewMessage()
{
    TStrParams params;
    StrParamsClear(params);
    TNod* node = Node();
    for (std::size_t i = 0; i < 5; ++i) {
        // An input left empty is not looked up, because ".State" alone would name something else.
        // An empty input and a resource that is not found both give the "not set" text.
        TNod* state = node != nullptr && !m_inputs[i].empty() ? node->FindPath(m_inputs[i] + ".State") : nullptr;
        params[i] = state != nullptr ? state->GetValueText() : IntlText(kTextNoResource);
    }
    std::string message = m_message;
    if (m_header) {
        TNod* identity = node != nullptr ? node->FindPath(":System.Identity") : nullptr;
        // With the identity SITE1 and the message Hi this gives QIP>"SITE1">Hi. A missing identity
        // leaves the quotes empty. The header is put in front before the expansion, so the text is
        // expanded as a whole.
        message = "QIP>\"" + (identity != nullptr ? identity->GetValueText() : std::string()) + "\">" + message;
    }
    return StrExpandParams(message, params);
}

void TWFormDiff_QipSMS::OpenPreview()
{
    // A window already open is only shown again; its text is not composed anew.
    if (m_preview != nullptr) {
        m_preview->ShowForm();
        return;
    }
    if (Node() == nullptr) return;
    if (EditMode()) {
        // The preview shows the values of the last load: read again what was just validated, or the
        // operator would preview the message he has just replaced.
        FlushNow();
        for (ParamRow& row : Rows())
            if (row.tag != 0 && row.control != nullptr) CachePreviewValue(row);
    }
    if (m_previewButton != nullptr) m_previewButton->SetDown(true);
    // This form is passed as the owner form, so that it is told through ChildFormRemoved when the
    // window goes. The text is set before the window is shown, so it does not appear empty.
    m_preview = &CreateActiveForm<TFormMsgSMS>(nullptr, this, TFormBuild::Now, Node());
    m_preview->SetCaption(IntlText(kTextSimulation));
    m_preview->ShowText(PreviewMessage());
    m_preview->ShowForm();
}

// Other child forms can be removed too, so the address is compared first. The pointer has to be
// cleared here: the next press would otherwise use a window that is gone instead of making a new
// one.
void TWFormDiff_QipSMS::ChildFormRemoved(TWActiveForm& child)
{
    TWFormDiff::ChildFormRemoved(child);
    if (&child != m_preview) return;
    m_preview = nullptr;
    if (m_previewButton != nullptr) m_previewButton->SetDown(false);
}

// ---- the preview window ---------------------------------------------------------------------------------

TFormMsgSMS::TFormMsgSMS(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node)
    : TWActiveNodForm(owner, parentControl, ownerForm, nullptr, node)
    , Image1(Make<TImage>())
    , Label1(Make<TLabel>())
    , BpOk(Make<TButton>())
{
    // The size follows from the contents placed in Step: the button starts at 407 and is 25 high,
    // which gives 432, and it fills the width of 212.
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetFormStyle(TFormStyle::StayOnTop);
    SetPosition(TPosition::MainFormCenter);
    SetClientWidth(212);
    SetClientHeight(432);
}

void TFormMsgSMS::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    // Only the first build step places the controls; the flag stops a repeated one from doing it
    // again.
    if (kind != TFormStep::Build || m_built) return;
    m_built = true;
    Image1.SetParent(this);
    Image1.SetBounds(4, 2, 205, 400);
    Image1.SetPicture(TelephonePicture());
    Image1.SetTransparent(true);
    Label1.SetParent(this);
    Label1.SetAutoSize(false);
    // The picture stands at (4, 2), so its screen covers 34 to 179 across and 48 to 193 down in
    // the form. The label, 36 to 169 and 52 to 185, lies inside it. Automatic sizing is off so
    // that a long text cannot make it grow out of the screen.
    Label1.SetBounds(36, 52, 133, 133);
    Label1.SetTransparent(true);
    TFont font = Label1.Font();
    font.name = "Terminal";
    font.bold = true;
    Label1.SetFont(font);
    BpOk.SetParent(this);
    BpOk.SetBounds(0, 407, 212, 25);
    BpOk.SetCaption(IntlText(kTextClose));
    BpOk.OnClick = [this] { BpOkClick(); };
}

// Works before the build step as well, because the constructor makes the label.
void TFormMsgSMS::ShowText(std::string_view message) { Label1.SetCaption(SmsPreviewText(message)); }
