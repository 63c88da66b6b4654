/*
 * Lays out a GSM modem's settings as a fixed row list and adds what the base form does not make: a
 * reception gauge, an editable list of SMS centre numbers and a history box. The gauge and the
 * list are picked out by tag in CreateRowControl and RefreshRow, and the list again in FlushRow;
 * other rows mostly fall through to TWFormUnit. All three methods use the presets that FormRows
 * loads, so it has to run before them. NodeToControls fills the history by decoding the LastInfo
 * text into status lines.
 */
#include "windows/WFormModem.h"

#include "kernel/K2Intl.h"

#include <algorithm>

namespace {

constexpr TColor kGroupColour = 0xDC7701;

constexpr std::uint32_t kTextMinutes = 2353600; // "Minutes"
constexpr std::uint32_t kTextModem = 9350000; // "Modem GSM"
constexpr std::uint32_t kTextPin = 9350100; // "Code Pin"
constexpr std::uint32_t kTextHangUp = 9350200; // "Forcer le raccroché"
constexpr std::uint32_t kTextAskLevel = 9350300; // "Lecture du niveau de réception"
constexpr std::uint32_t kTextLevel = 9350400; // "Niveau de réception"
constexpr std::uint32_t kTextMaxDelay = 9350500; // "Durée maximum de communication"
constexpr std::uint32_t kTextSms = 9350600; // "Gestion des SMS"
constexpr std::uint32_t kTextSmsCentre = 9350700; // "Num. centre serveur SMS"
constexpr std::uint32_t kTextSmsRead = 9350800; // "Lecture des SMS"
constexpr std::uint32_t kTextRxCount = 9350900; // "Nombre de SMS reçu"
constexpr std::uint32_t kTextTxCount = 9351000; // "Nombre de SMS émis"
constexpr std::uint32_t kTextIpNetwork = 9351100; // "Réseau IP (GSM/GPRS)"
constexpr std::uint32_t kTextProviderPhone = 9351200; // "Provider Phone"
constexpr std::uint32_t kTextApn = 9351300; // "Access Point Name (APN)"
constexpr std::uint32_t kTextLogOn = 9351400; // "Log Identity"
constexpr std::uint32_t kTextLogPassword = 9351500; // "Log PSW "
constexpr std::uint32_t kTextModemInfo = 9351600; // "Information Modem"
constexpr std::uint32_t kTextCalling = 9351700; // "Modem en appel"
constexpr std::uint32_t kTextAnswering = 9351800; // "Modem en réponse"
constexpr std::uint32_t kTextState = 9351900; // "Etat en cours du modem"
constexpr std::uint32_t kTextHistory = 9352000; // "Historique modem"

constexpr std::uint32_t kSmsHeader = 2;
constexpr std::uint32_t kSmsRead = 3;
// Same value as kIpFirst, so the title belongs to the range 8 to 12 that RowsBuilt switches as one
// block.
constexpr std::uint32_t kIpHeader = 8;
constexpr std::uint32_t kIpFirst = 8;
constexpr std::uint32_t kIpLast = 12;
constexpr std::uint32_t kInfoHeader = 13;
// A bit mask for the unit's options, not a row tag, although it equals kIpHeader.
constexpr std::uint8_t kOptionIp = 8;

using FormRows::R;
ParamRow Wide(ParamRow row)
{
    row.width = 220;
    return row;
}
// Takes and returns the row by value, so that the helpers can be nested, as in Masked(Wide(...)).
ParamRow Masked(ParamRow row)
{
    row.options.password = 1;
    return row;
}
ParamRow Confirmed(std::uint32_t caption, std::string path)
{
    ParamRow row = R(TRowKind::Command, caption, std::move(path));
    row.options.confirm = 1;
    return row;
}

bool IsDigits(std::string_view text)
{
    // The test for empty text is needed because std::all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Languages other than French and Italian get no presets, which leaves the list empty and the
// number to be typed.
std::vector<TSmsCentre> SmsCentrePresets(int language)
{
    if (language == kLanguageFrench)
        return { { "Orange", "+33689004000" }, { "SFR", "+33609001390" }, { "Bouygtel", "+33660003000" } };
    if (language == kLanguageItalian)
        return { { "Server TIM", "+393359609600" }, { "Server Vodafone", "+393492000200" } };
    return {};
}

// Reads at most ten codes of fixed width and drops empty places, so a code's position in the
// result is not its place in the text. With two digits, "07003x12" splits into 07, 00, 3x and 12
// and gives 7 and 12.
std::vector<int> ReadLastInfo(std::string_view text, int digitsPerCode)
{
    std::vector<int> codes;
    // Holding the width to 1 to 3 lets each place advance through the text and keeps a code at 999
    // at most.
    const std::size_t width = static_cast<std::size_t>(std::clamp(digitsPerCode, 1, 3));
    for (std::size_t place = 0; place < 10; ++place) {
        const std::size_t at = place * width;
        if (at >= text.size()) break;
        const std::string_view digits = text.substr(at, width);
        // A place cut short by the end of the text, or holding anything but digits, reads as empty.
        if (digits.size() < width || !IsDigits(digits)) continue;
        int code = 0;
        for (const char c : digits) code = code * 10 + (c - '0');
        if (code == 0) continue;
        // Only three digits can exceed 255. Such a code is kept as kLastInfoUnknown instead of
        // dropped, so it still takes up a line in the history.
        codes.push_back(code > 255 ? kLastInfoUnknown : code);
    }
    return codes;
}

// The width depends on the unit's major version: "012" is code 12 from major 3 on, but below that
// it reads as 01 followed by a cut-off place, giving code 1. An unknown code becomes an empty
// line.
std::vector<std::string> ModemHistoryLines(std::string_view text, int unitMajor)
{
    std::vector<std::string> lines;
    for (const int code : ReadLastInfo(text, unitMajor < 3 ? 2 : 3))
        lines.push_back(code == kLastInfoUnknown ? std::string() : GsmStatusText(code));
    return lines;
}

TWFormModem::TWFormModem(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormModem::FormRows()
{
    // Loaded before any control exists, because CreateRowControl fills the list from it and the
    // list's indexes later refer to it.
    m_presets = SmsCentrePresets(IntlLanguage());
    ParamRow maxDelay = R(TRowKind::Number, kTextMaxDelay, "MaxDelay");
    maxDelay.unitText = kTextMinutes;
    maxDelay.options.min = 0;
    // The largest signed 32-bit value, so the bound adds no limit of its own.
    maxDelay.options.max = 2147483647;
    maxDelay.options.isUnsigned = 1;
    ParamRow smsRead = R(TRowKind::Link, kTextSmsRead, "AskSMS.Link", kSmsRead);
    return { Row(TRowKind::GroupBegin, kTextModem, {}), Masked(R(TRowKind::Text, kTextPin, "CPin")),
        Confirmed(kTextHangUp, "AskOff"), Confirmed(kTextAskLevel, "AskLevel"),
        R(TRowKind::Custom, kTextLevel, "Level", kLevel), maxDelay, R(TRowKind::Title, kTextSms, {}, kSmsHeader),
        R(TRowKind::Custom, kTextSmsCentre, "SMSServer", kSmsCentre), smsRead,
        R(TRowKind::Label, kTextRxCount, "RxSMSCount", kRxCount), ResetRow("RxSMSCount", kRxCount, TResetWidth::Short),
        R(TRowKind::Label, kTextTxCount, "TxSMSCount", kTxCount), ResetRow("TxSMSCount", kTxCount, TResetWidth::Short),
        R(TRowKind::Title, kTextIpNetwork, {}, kIpHeader), Wide(R(TRowKind::Text, kTextProviderPhone, "GSMPhone", 9)),
        Wide(R(TRowKind::Text, kTextApn, "GPRSAPN", 10)), Wide(R(TRowKind::Text, kTextLogOn, "LogOn", 11)),
        // The access password is a secret like the PIN: masked.
        Masked(Wide(R(TRowKind::Text, kTextLogPassword, "Psw", 12))),
        R(TRowKind::Title, kTextModemInfo, {}, kInfoHeader), R(TRowKind::Label, kTextCalling, "Call", 14),
        R(TRowKind::Label, kTextAnswering, "Answer", 15), R(TRowKind::StatusInfo, kTextState, "Info"),
        Row(TRowKind::GroupEnd, 0, {}) };
}

void TWFormModem::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.kind == TRowKind::Title) {
        if (row.captionLabel != nullptr) {
            // The font is a copy; the new colour takes effect only once it is set back.
            TFont font = row.captionLabel->Font();
            font.color = kClBlack;
            row.captionLabel->SetFont(font);
        }
        return;
    }
    if (row.tag == kLevel) {
        TGauge& gauge = Make<TGauge>();
        gauge.SetParent(&parent);
        gauge.SetBounds(x, y - 9, 220, 18);
        // The same upper end as in RefreshRow, so a level of 31 fills the bar.
        gauge.SetRange(0, 31);
        gauge.SetShowText(false);
        gauge.SetForeColor(kGroupColour);
        row.control = &gauge;
        return;
    }
    if (row.tag == kSmsCentre) {
        TComboBox& list = Make<TComboBox>();
        list.SetParent(&parent);
        list.SetStyle(TComboStyle::DropDown); // a number of another operator may be typed
        std::vector<std::string> names;
        for (const TSmsCentre& preset : m_presets) names.emplace_back(preset.name);
        list.SetItems(std::move(names));
        // Integer division makes 21 / 2 equal 10: the list starts 10 above the row's line and ends
        // 11 below it.
        list.SetBounds(x, y - 21 / 2, 220, 21);
        list.OnChange = [this, &list] { RowEdited(list); };
        row.width = 220;
        row.control = &list;
        TNod* node = ResolveRowNode(row);
        // A read-only or unresolved node leaves the list disabled, and FlushRow checks both
        // conditions again before writing.
        list.SetEnabled(node != nullptr && node->HasAttrib(kAttrWritable));
        return;
    }
    TWFormUnit::CreateRowControl(row, x, parent, y);
}

void TWFormModem::RowsBuilt()
{
    ShowCommandButtons();
    TParamDialogue* dialogue = ParamDialogue();
    const bool ip = dialogue != nullptr && (dialogue->UnitTraits().options & kOptionIp) != 0;
    // Title and fields get the same flag, so the block changes as a whole. Without a dialogue the
    // option counts as absent.
    for (std::uint32_t tag = kIpFirst; tag <= kIpLast; ++tag)
        if (ParamRow* row = FindRowByTag(tag)) ShowRow(*row, !ip);

    m_historyBox = &Make<TGroupBox>();
    m_historyBox->SetParent(this);
    m_historyBox->SetBounds(483, 195, 284, 175);
    m_historyBox->SetCaption(" " + IntlText(kTextHistory) + " ");
    TFont bold = m_historyBox->Font();
    bold.bold = true;
    bold.color = kGroupColour;
    m_historyBox->SetFont(bold);
    m_history = &Make<TListBox>();
    m_history->SetParent(m_historyBox);
    // Ten lines high, matching the ten places that ReadLastInfo reads at most.
    m_history->SetBounds(4, 25, 278, 10 * m_history->ItemHeight());
    m_history->SetColor(kClButtonFace);
    // The group box was just given a bold, coloured font for its caption; the list gets a plain
    // black one of its own.
    TFont plain = m_history->Font();
    plain.bold = false;
    plain.color = kClBlack;
    m_history->SetFont(plain);
}

bool TWFormModem::RefreshRow(ParamRow& row)
{
    TNod* node = ResolveRowNode(row);
    if (row.tag == kLevel) {
        if (auto* gauge = dynamic_cast<TGauge*>(row.control); gauge != nullptr && node != nullptr) {
            const std::int32_t level = node->GetLong();
            // A value outside 1 to 31 shows an empty bar: 99 gives 0, while 20 is shown as it is.
            gauge->SetProgress(level >= 1 && level <= 31 ? level : 0);
        }
        return true;
    }
    if (row.tag == kSmsCentre) {
        auto* list = dynamic_cast<TComboBox*>(row.control);
        if (list == nullptr || node == nullptr) return true;
        const std::string number = node->GetValueText();
        // Stays at -1 when the number matches no preset; the number itself is then shown as text,
        // after the selection has been cleared.
        int preset = -1;
        for (std::size_t i = 0; i < m_presets.size(); ++i)
            if (number == m_presets[i].number) preset = static_cast<int>(i);
        // The handler is taken off while the list is filled, or the loaded value could be reported
        // through RowEdited as if the operator had entered it. Clearing touched below serves the
        // same end.
        const std::function<void()> keep = list->OnChange;
        list->OnChange = nullptr;
        list->SetItemIndex(preset);
        if (preset < 0) list->SetText(number);
        list->OnChange = keep;
        row.touched = false;
        return true;
    }
    return TWFormUnit::RefreshRow(row);
}

bool TWFormModem::FlushRow(ParamRow& row)
{
    if (row.tag == kSmsCentre) {
        auto* list = dynamic_cast<TComboBox*>(row.control);
        TNod* node = ResolveRowNode(row);
        // True is returned here although nothing is written: a list that cannot be edited is not
        // treated as a failure.
        if (list == nullptr || node == nullptr || !list->Enabled() || !node->HasAttrib(kAttrWritable)) return true;
        const int preset = list->ItemIndex();
        // A preset's entry displays a name, so its number has to be fetched by index; list->Text()
        // would write the name into the node. Only with no preset selected is the typed text
        // taken.
        const std::string text = preset >= 0 && preset < static_cast<int>(m_presets.size())
            ? std::string(m_presets[static_cast<std::size_t>(preset)].number)
            : list->Text();
        (void)node->SetValueText(text);
        return true;
    }
    if (row.tag == kRxCount || row.tag == kTxCount) return true; // the counters are read-only here
    return TWFormUnit::FlushRow(row);
}

void TWFormModem::NodeToControls()
{
    TWFormUnit::NodeToControls();
    if (m_history == nullptr || Node() == nullptr) return;
    // LastInfo has no row in FormRows, so a temporary row holding just the path is used to resolve
    // its node.
    ParamRow probe;
    probe.path = "LastInfo";
    TNod* lastInfo = ResolveRowNode(probe);
    TParamDialogue* dialogue = ParamDialogue();
    // Without a dialogue the major version is 0, which makes ModemHistoryLines read two digits per
    // code.
    const int major = dialogue != nullptr ? dialogue->UnitTraits().major : 0;
    // The items are replaced on each call, and a missing node empties the list instead of leaving
    // earlier lines standing.
    m_history->SetItems(
        lastInfo != nullptr ? ModemHistoryLines(lastInfo->GetValueText(), major) : std::vector<std::string>());
}
