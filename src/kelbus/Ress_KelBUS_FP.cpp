/*
 * Works out the mode of a pilot wire and keeps the module on the bus in step with it. Process is
 * the centre: it takes the manual mode if one is set, otherwise it has PilotWireAutoMode derive
 * one from the inputs, and stores the result in m_mode. On the bus side, KelbusRequest sends the
 * safety mode, KelbusAnswer compares the module's mode with m_mode and asks for a command when
 * they differ, and KelbusCommand writes that command. The pages let the user set the manual mode,
 * its delay and the load limits.
 */
#include "kelbus/Ress_KelBUS_FP.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

namespace {

constexpr std::uint8_t kReadOnly = 0x97;

namespace TFPText {
inline constexpr std::int32_t Caption = 3964901;
inline constexpr std::int32_t Witness = 3965001; // "When active mode"
inline constexpr std::int32_t Modes = 3965101; // mode n at Modes + 100 n
inline constexpr std::int32_t Manual = 3965701; // "Manual"
inline constexpr std::int32_t Automatic = 3962101;
inline constexpr std::int32_t AutoManual = 3962301;
inline constexpr std::int32_t SixModes = 3965801;
inline constexpr std::int32_t ReturnDelay = 3965901;
inline constexpr std::int32_t SafetyMode = 3966201;
inline constexpr std::int32_t ModeValue = 3966301;
inline constexpr std::int32_t LegendFour = 3966401;
inline constexpr std::int32_t LegendSix = 3966701;
inline constexpr std::int32_t Shedding = 3966901;
inline constexpr std::int32_t SheddingValue = 3967001;
inline constexpr std::int32_t Limit1 = 3967201;
inline constexpr std::int32_t Limit2 = 3967401;
inline constexpr std::int32_t Configuration = 3967601;
} // namespace TFPText

// The class pictures: four modes, six modes.
constexpr std::int32_t kPictureFour = 1609476;
constexpr std::int32_t kPictureSix = 1720464;

// The inputs that matter only with six modes; PropChanged enables or disables them together when
// Six changes.
constexpr std::int32_t kLoadIds[] = { TRessFPProp::Load, TRessFPProp::LoadLimit1, TRessFPProp::LoadLimit2 };

} // namespace

// The tests run in order of priority: Stop beats everything, Reduced counts only together with
// Run, and OutFreez is looked at only without Run. With no input active the result is Stop.
TPilotWireMode PilotWireAutoMode(bool run, bool outFreez, bool reduced, bool stop, bool six, std::int32_t load,
    std::int32_t limit1, std::int32_t limit2)
{
    if (stop) return TPilotWireMode::Stop;
    if (run && reduced) return TPilotWireMode::Reduced;
    if (run) {
        // The higher limit has to be tested first. With limits 10 and 20, a load of 25 gives
        // Comfort2, 15 gives Comfort1, and exactly 10 is still Comfort because the comparison is
        // strict. Testing limit1 first would catch 25 as well.
        if (six && load > limit2) return TPilotWireMode::Comfort2;
        if (six && load > limit1) return TPilotWireMode::Comfort1;
        return TPilotWireMode::Comfort;
    }
    if (outFreez) return TPilotWireMode::Antifreeze;
    return TPilotWireMode::Stop;
}

// The names lie 100 apart: mode 2 is text 3965301. The clamp keeps an out-of-range mode from
// picking an unrelated text, such as the one for "Manual", which directly follows mode 5.
std::string PilotWireModeName(int mode) { return IntlText(TFPText::Modes + 100 * IntClamp(mode, 0, 5)); }

// Manual reaches down to -1, which stands for automatic. Mode has only a getter because Process
// alone computes it.
constinit const TNodPropDecl TNodRessKelBus_FP::kProps[] = {
    NodProp(TRessFPProp::Run, "Run", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TRessFPProp::OutFreez, "OutFreez", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(8, 1),
    NodProp(TRessFPProp::Reduced, "Reduced", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(10, 1),
    NodProp(TRessFPProp::Stop, "Stop", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(TRessFPProp::Load, "Load", TNodPropIOInInteger::StaticClass, kRessPropSaved).Io(14, 1),
    NodProp(TRessFPProp::LoadLimit1, "LoadLimit1", TNodPropIOInInteger::StaticClass, kRessPropSaved).Io(16, 1),
    NodProp(TRessFPProp::LoadLimit2, "LoadLimit2", TNodPropIOInInteger::StaticClass, kRessPropSaved).Io(18, 1),
    NodProp(TRessFPProp::Six, "Six", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_FP::m_six>(),
    NodProp(TRessFPProp::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_FP::m_manual>()
        .Range(-1, 5),
    NodProp(TRessFPProp::ManualDelay, "ManualDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_FP::m_manualDelay>()
        .Range(0, 2147483647),
    NodProp(TRessFPProp::DefValue, "DefValue", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_FP::m_defValue>()
        .Range(0, 5),
    NodProp(TRessFPProp::Mode, "Mode", TNodPropIOOutVirtualInteger::StaticClass, kReadOnly)
        .Get<&TNodRessKelBus_FP::m_mode>()
        .Io(10, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBus_FP, TNodRess, ClassInfoFixed(1, 575, kDefaultIcon, TFPText::Caption))

TNodRessKelBus_FP::TNodRessKelBus_FP()
{
    SetClassOptions(TRessOption::PulseJournal);
    SetWitnessSourceText(TFPText::Witness);
}

void TNodRessKelBus_FP::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // A new resource starts in automatic; 0 would not do, since it is itself a mode.
        m_manual = -1;
        m_defValue = 2;
    } else if (kind == TNodCommand::Start) {
        // Both values are announced at start so that what PropChanged derives from them, the
        // enabled load inputs and the manual deadline, is set up from the stored values. The
        // deadline is an uptime and is not among the saved properties.
        NotifyProp(TRessFPProp::Six);
        NotifyProp(TRessFPProp::Manual);
    }
}

void TNodRessKelBus_FP::PropChanged(TNod& node)
{
    // Property identifiers mean something only among this node's own children, so nodes from
    // deeper in the tree are passed straight to the base class.
    if (node.Parent() == this) {
        if (node.ID() == TRessFPProp::Six) {
            for (std::int32_t id : kLoadIds) (void)NodSetIOEnable(*this, id, m_six ? 1 : 0);
        } else if (node.ID() == TRessFPProp::Manual) {
            // With uptime 1000 and a delay of 600 the deadline is 1600; 0 means the manual mode
            // has no time limit. It is computed when Manual changes, so a new ManualDelay takes
            // effect at the next such change.
            m_manualDeadline = m_manual < 0 || m_manualDelay <= 0 ? 0 : Uptime() + m_manualDelay;
        }
    }
    TNodRess::PropChanged(node);
}

// The input references remember their nodes, so each must let go of a child that is being removed.
// An input added to this class needs its own line here.
void TNodRessKelBus_FP::ChildRemoved(TNod& child)
{
    m_run.Forget(child);
    m_outFreez.Forget(child);
    m_reduced.Forget(child);
    m_stop.Forget(child);
    m_load.Forget(child);
    m_limit1.Forget(child);
    m_limit2.Forget(child);
    TNodRess::ChildRemoved(child);
}

bool TNodRessKelBus_FP::ReadBool(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id)
{
    auto* input = ref.Get(*this, id);
    // A missing input counts as inactive.
    return input != nullptr && input->Read();
}

std::int32_t TNodRessKelBus_FP::ReadInteger(TRessInputRef<TNodPropIOInInteger>& ref, std::int32_t id)
{
    auto* input = ref.Get(*this, id);
    return input != nullptr ? input->Read() : 0;
}

// Brings the mode up to date and passes on a change. The order matters: an expired manual mode is
// dropped first, so the same pass already computes the automatic one.
void TNodRessKelBus_FP::Process()
{
    // The comparison is strict: with a deadline of 1600 the manual mode still holds at 1600 and
    // ends at 1601.
    if (m_manual >= 0 && m_manualDeadline != 0 && Uptime() > m_manualDeadline) {
        m_manual = -1;
        m_manualDeadline = 0;
        ChangedById(TRessFPProp::Manual);
    }
    std::int32_t mode = 0;
    if (m_manual < 0) {
        mode = static_cast<std::int32_t>(PilotWireAutoMode(ReadBool(m_run, TRessFPProp::Run),
            ReadBool(m_outFreez, TRessFPProp::OutFreez), ReadBool(m_reduced, TRessFPProp::Reduced),
            ReadBool(m_stop, TRessFPProp::Stop), m_six, ReadInteger(m_load, TRessFPProp::Load),
            ReadInteger(m_limit1, TRessFPProp::LoadLimit1), ReadInteger(m_limit2, TRessFPProp::LoadLimit2)));
    } else {
        mode = IntClamp(m_manual, 0, 5);
    }
    // The announcement and the journal entry are made only on a change, otherwise each pass would
    // add another entry.
    if (mode != m_mode) {
        m_mode = mode;
        ChangedById(TRessFPProp::Mode);
        (void)JournalWitnessEvent(TRessEventKind::Pulse, JrnlMode(), false, 0, GetDisplayValue());
    }
    // Stands outside the test above, so the witness is refreshed on each pass, even when the mode
    // stays the same.
    SetWitnessInput(m_mode != static_cast<std::int32_t>(TPilotWireMode::Stop));
}

void TNodRessKelBus_FP::KelbusRequest(std::string& request)
{
    // The safety mode travels as a single byte, clamped to the six known modes.
    request += static_cast<char>(IntClamp(m_defValue, 0, 5));
}

void TNodRessKelBus_FP::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    (void)KelbusTakeByte(answer, at);
    // The byte before this one is taken only to move the position forward; leaving it out would
    // make the wrong byte pass for the mode.
    m_moduleMode = KelbusTakeByte(answer, at);
    // Every answer is compared, so a command that had no effect is asked for again at the next
    // answer that still differs.
    if (m_moduleMode != m_mode && Site() != nullptr) Site()->WantAnalogCommand();
}

bool TNodRessKelBus_FP::KelbusCommand(std::uint8_t code, std::string& request)
{
    // For any other code the request is left untouched and false is returned.
    if (code != 8) return false;
    request += '\0';
    // The mode is the second of two bytes: mode 3 is sent as 0 and 3.
    request += static_cast<char>(IntClamp(m_mode, 0, 5));
    return true;
}

std::string TNodRessKelBus_FP::GetValueText()
{
    std::string text = PilotWireModeName(m_mode);
    if (m_manual >= 0) text += " (" + IntlText(TFPText::Manual) + ")";
    return text;
}

bool TNodRessKelBus_FP::GetManualState(bool& manual) const
{
    manual = m_manual >= 0;
    return true;
}

std::int32_t TNodRessKelBus_FP::GetPicture() const { return m_six ? kPictureSix : kPictureFour; }

void TNodRessKelBus_FP::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    // Set after the base class has filled the entry, so that the picture for four or six modes is
    // the one that remains.
    entry.image = GetPicture();
}

void TNodRessKelBus_FP::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    if (html.UserLevel() < 1) return;
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessKelBus_FP::WriteModeSelect(THTMLPage& html, TNod* node, bool withAutomatic)
{
    if (node == nullptr) return;
    // The clamp reaches down to -1 only where automatic is offered, so elsewhere a negative value
    // is shown as mode 0.
    const int value = IntClamp(node->GetSmall(), withAutomatic ? -1 : 0, 5);
    // The modes are numbered from 0, so four modes end at 3 and six at 5.
    const int last = m_six ? 5 : 3;
    // The list appears only in edit mode and from level 3; other readers see the current mode as
    // plain text.
    if (html.UserLevel() >= 3 && html.EditMode()) {
        html.SelectBegin(1, 0, false, node->GetRootPath());
        if (withAutomatic) html.WriteOption("-1", IntlText(TFPText::Automatic), value < 0);
        for (int n = 0; n <= last; ++n) html.WriteOption(std::to_string(n), PilotWireModeName(n), n == value);
        html.SelectEnd();
    } else {
        html.WriteStyledText(value < 0 ? IntlText(TFPText::Automatic) : PilotWireModeName(value), false, true);
    }
}

// The status page is the base page with the manual selector added below, the parameter page is
// built entirely here, and any other page is left to the base class.
void TNodRessKelBus_FP::ParameterPage(THTMLPage& html)
{
    const std::int32_t page = html.PageMode();
    if (page == TRessPage::Status) {
        TNodRess::ParameterPage(html);
        html.FormTableBegin(300, 23);
        html.FieldRowBegin(IntlText(TFPText::AutoManual));
        WriteModeSelect(html, ChildById(TRessFPProp::Manual), true);
        html.FieldRowEnd();
        html.TableEnd();
        return;
    }
    if (page != TRessPage::Parameters) {
        TNodRess::ParameterPage(html);
        return;
    }
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TFPText::Configuration);
    html.WriteChildFieldRowIntl(TFPText::SixModes, TRessFPProp::Six);
    html.WriteChildSecondsRowIntl(TFPText::ReturnDelay, TRessFPProp::ManualDelay);
    html.FieldRowBegin(IntlText(TFPText::SafetyMode));
    WriteModeSelect(html, ChildById(TRessFPProp::DefValue), true);
    html.FieldRowEnd();
    std::string legend = IntlText(TFPText::LegendFour);
    if (m_six) legend += IntlText(TFPText::LegendSix);
    html.WriteInfoRowIntl(TFPText::ModeValue, legend);
    // The load and its limits are shown only with six modes, since PilotWireAutoMode ignores them
    // otherwise.
    if (m_six) {
        html.WriteSectionRowIntl(TFPText::Shedding);
        html.WriteChildTextRowIntl(TFPText::SheddingValue, TRessFPProp::Load);
        const std::int32_t limits[][2]
            = { { TFPText::Limit1, TRessFPProp::LoadLimit1 }, { TFPText::Limit2, TRessFPProp::LoadLimit2 } };
        for (const auto& limit : limits) {
            // A linked threshold is read from its link; one without a link is set here.
            TNod* input = ChildById(limit[1]);
            // The cast also gives nil for a missing child, which then takes the path of an
            // unlinked input.
            auto* io = dynamic_cast<TNodPropIOIn*>(input);
            if (io != nullptr && io->IsLinked())
                html.WriteChildTextRowIntl(limit[0], limit[1]);
            else
                html.WriteChildFieldRowIntl(limit[0], limit[1]);
        }
    }
    html.TableEnd();
}

void RegisterKelbusFPClasses(TNodClassRegistry& registry) { registry.Register(TNodRessKelBus_FP::StaticClass()); }
