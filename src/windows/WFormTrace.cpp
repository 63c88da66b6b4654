/*
 * Describes the settings of a trace as a flat list of rows and sets two group boxes of live values
 * beside them. FormRows gives the rows, whose paths start from the trace's node; RowsBuilt then
 * makes the boxes and collects their value labels in m_values; NodeToControls fills those labels
 * on a refresh. The labels are known by position alone, so the order of the captions in RowsBuilt
 * and the line numbers in NodeToControls have to change together.
 */
#include "windows/WFormTrace.h"

#include "kernel/K2Intl.h"

namespace {

constexpr TColor kGroupColour = 0xDC7701;
// Class code compared with the node's in FormRows: this kind of trace gets an input link limited
// to Booleans.
constexpr std::int32_t kDigitalTrace = 893;

constexpr std::uint32_t kTextHistorical = 39000; // "Historical"
constexpr std::uint32_t kTextLegend = 48969; // "Legend"
constexpr std::uint32_t kTextBroadcast = 73666; // "Broadcast"
constexpr std::uint32_t kTextStatus = 48841; // "Status"
constexpr std::uint32_t kTextInformation = 2744200; // "Information"
constexpr std::uint32_t kTextInputLink = 9300900; // "Lien d'entrée"
constexpr std::uint32_t kTextDirection1 = 2350900; // "Direction 1"
constexpr std::uint32_t kTextDirection2 = 2351200; // "Direction 2"
constexpr std::uint32_t kTextTrigger = 9356400; // "Déclencheur de la diffusion"
constexpr std::uint32_t kTextWork = 9370000; // "Work"
constexpr std::uint32_t kTextPause = 9370100; // "Pause"
constexpr std::uint32_t kTextCapacity = 9370200; // "Capacité"
constexpr std::uint32_t kTextSteps = 9370300; // "Pas"
constexpr std::uint32_t kTextTotal = 9370400; // "Nombre de pas en mémoire"
constexpr std::uint32_t kTextClear = 9370500; // "Tout effacer"
constexpr std::uint32_t kTextCount = 9370600; // "Compteur de pas"
constexpr std::uint32_t kTextCountReset = 9370700; // "Remise à zéro du compteur"
constexpr std::uint32_t kTextSampling = 9370800; // "Période d'échantillonnage"
constexpr std::uint32_t kTextOnChange = 9370900; // "Prise de pas sur changement"
constexpr std::uint32_t kTextStepTrigger = 9371000; // "Déclencheur prise de pas"
constexpr std::uint32_t kTextBalance = 9371100; // "Mode Bilan"
constexpr std::uint32_t kTextDirection = 9371200; // "Direction"
constexpr std::uint32_t kTextTrigger1 = 9371300; // "Déclencheur de la direction 1"
constexpr std::uint32_t kTextTrigger2 = 9371400; // "Déclencheur de la direction 2"
constexpr std::uint32_t kTextResend = 9371500; // "Renvoi de toute la Trace"
constexpr std::uint32_t kTextResendQuestion = 9371600; // "Voulez vous envoyer l'ensemble de la Trace ..."
constexpr std::uint32_t kTextRunning = 9371800; // "Trace en fonctionnement"
constexpr std::uint32_t kTextStopped = 9371900; // "Trace à l'arrêt"
constexpr std::uint32_t kTextOldest = 9372000; // "Pas le plus ancien"
constexpr std::uint32_t kTextNewest = 9372100; // "Pas le plus récent"
constexpr std::uint32_t kTextLastSent = 9372200; // "Dernier Pas émis"

// Row ids passed to R for two rows; the other rows of this form leave the id out.
constexpr std::uint32_t kInput = 1;
constexpr std::uint32_t kEnabled = 3;

using FormRows::R;
// A link row that offers Boolean sources, used for the pause, clear, reset and trigger inputs.
ParamRow BooleanLink(std::uint32_t caption, std::string path)
{
    ParamRow row = R(TRowKind::Link, caption, std::move(path));
    row.options.booleanOnly = 1;
    return row;
}
// The command to send a whole trace again. It asks its question first, since one press concerns
// the full memory and not a single step.
ParamRow Resend(std::string path)
{
    ParamRow row = R(TRowKind::Command, kTextResend, std::move(path));
    row.options.confirm = 1;
    row.options.confirmText = kTextResendQuestion;
    return row;
}

} // namespace

TWFormTrace::TWFormTrace(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
    std::string className, TKindLayout layout)
    : TWFormUnit(owner, parentControl, ownerForm, node, std::move(className), TKindFamily::None, layout)
{ }

std::vector<ParamRow> TWFormTrace::FormRows()
{
    ParamRow enabled = R(TRowKind::Check, kTextWork, "Enabled", kEnabled);
    enabled.secondPass = 1; // the trace starts once everything else is written
    ParamRow legend = R(TRowKind::Text, kTextLegend, "Lib");
    legend.width = 220;
    ParamRow input = R(TRowKind::Link, kTextInputLink, "In.Link", kInput);
    input.options.noReverse = 1;
    input.options.plainCounterDelta = 1;
    // A digital trace records a Boolean channel only.
    input.options.booleanOnly = Node() != nullptr && Node()->GetClassCode() == kDigitalTrace ? 1 : 0;
    // The capacity runs from 0 to the largest signed 32-bit number, so it still fits a signed long
    // although it is flagged unsigned. The increment of 512 takes it from 0 to 512, then 1024.
    ParamRow capacity = R(TRowKind::Number, kTextCapacity, "Step");
    capacity.unitText = kTextSteps;
    capacity.options.min = 0;
    capacity.options.max = 2147483647;
    capacity.options.increment = 512;
    capacity.options.isUnsigned = 1;
    // Rows between a GroupBegin and its GroupEnd share one frame, so the two kinds must stay
    // paired. The first group holds the recording, the second the sending: a general direction
    // with its trigger, then two directions with a trigger and a resend command apiece.
    return { Row(TRowKind::GroupBegin, kTextHistorical, {}), enabled, legend, input,
        BooleanLink(kTextPause, "Hold.Link"), capacity, R(TRowKind::Text, kTextTotal, "Total"),
        BooleanLink(kTextClear, "Raz.Link"), R(TRowKind::Text, kTextCount, "Count"),
        BooleanLink(kTextCountReset, "Reset.Link"), R(TRowKind::SamplePeriod, kTextSampling, "Top"),
        R(TRowKind::Check, kTextOnChange, "Changed"), R(TRowKind::Link, kTextStepTrigger, "Cmd.Link"),
        R(TRowKind::Check, kTextBalance, "Delta"), Row(TRowKind::GroupEnd, 0, {}),
        Row(TRowKind::GroupBegin, kTextBroadcast, {}), R(TRowKind::Diffusion, kTextDirection, "Dir"),
        BooleanLink(kTextTrigger, "CallDir.Link"), R(TRowKind::Diffusion, kTextDirection1, "Dir1.Dir"),
        BooleanLink(kTextTrigger1, "Dir1.CallDir.Link"), Resend("Dir1.All"),
        R(TRowKind::Diffusion, kTextDirection2, "Dir2.Dir"), BooleanLink(kTextTrigger2, "Dir2.CallDir.Link"),
        Resend("Dir2.All"), Row(TRowKind::GroupEnd, 0, {}) };
}

void TWFormTrace::RowsBuilt()
{
    // Needs the rows' buttons to exist, hence its place here and not in FormRows: it puts a
    // picture on command buttons that have neither caption nor picture.
    ShowCommandButtons();
    // Makes one box with a caption and a value label per line, and returns the box. The value
    // labels go to the end of m_values, so the order of the calls to this helper numbers the
    // lines.
    const auto box = [this](std::uint32_t title, int top, int height, std::initializer_list<std::uint32_t> lines) {
        TGroupBox& made = Make<TGroupBox>();
        made.SetParent(this);
        made.SetBounds(489, top, 276, height);
        made.SetCaption(" " + IntlText(title) + " ");
        TFont bold = made.Font();
        bold.bold = true;
        bold.color = kGroupColour;
        made.SetFont(bold);
        int y = 25;
        for (const std::uint32_t caption : lines) {
            // Two labels a line: the one at 10 carries the fixed caption, the one at 113 starts
            // empty and is kept for NodeToControls.
            for (const int x : { 10, 113 }) {
                TLabel& label = Make<TLabel>();
                label.SetParent(&made);
                // Set to plain black explicitly, so that a line differs from the bold coloured
                // title whatever font the label starts with.
                TFont plain = label.Font();
                plain.bold = false;
                plain.color = kClBlack;
                label.SetFont(plain);
                if (x == 10)
                    label.SetCaption(IntlText(caption));
                else
                    m_values.push_back(&label);
                label.SetLeft(x);
                // Centres the label on y: a label 13 high on the line at 25 gets its top at 25 - 6
                // = 19.
                label.SetTop(y - label.Height() / 2);
            }
            // Lines are 25 apart: four of them sit at 25, 50, 75 and 100 in the box of 125, two at
            // 25 and 50 in the box of 75. A further line needs a higher box.
            y += 25;
        }
        return &made;
    };
    // This call gives m_values its entries 0 to 3 and the next one entries 4 and 5; swapping them
    // would put the values under the wrong captions.
    m_information = box(kTextInformation, 30, 125, { kTextStatus, kTextInputLink, kTextOldest, kTextNewest });
    m_sent = box(kTextLastSent, 329, 75, { kTextDirection1, kTextDirection2 });
}

void TWFormTrace::NodeToControls()
{
    TWFormUnit::NodeToControls();
    TNod* trace = Node();
    // Fewer than six labels means that RowsBuilt has not filled the boxes yet; the fixed indices
    // below would then run past the end.
    if (trace == nullptr || m_values.size() < 6) return;
    // Wraps the path in a bare row, so that it is resolved by the same lookup as the rows of the
    // form.
    const auto show = [this](int line, std::string_view path) {
        ParamRow probe;
        probe.path = std::string(path);
        // A line whose node the unit does not have stays as it is.
        if (TNod* node = ResolveRowNode(probe))
            m_values[static_cast<std::size_t>(line)]->SetCaption(node->GetValueText());
    };
    // The state is the Boolean value of the trace's own node, not of a child.
    m_values[0]->SetCaption(IntlText(trace->GetBool() ? kTextRunning : kTextStopped));
    show(1, "In");
    show(2, "Info.Old");
    show(3, "Info.Last");
    show(4, "Dir1.Last");
    show(5, "Dir2.Last");
}
