/*
 * Turns four linkable inputs into the state of a resource on each process cycle: the values read
 * are handed to the base resource's setters, which take them from there. The inputs are children
 * declared in the property table; the reference members fetch them by id on use and must let go of
 * a child when it is removed. Creation lays out the pins, and text typed by hand goes into the
 * status input rather than the status itself.
 */
#include "resources/Ress_DIY.h"

#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

namespace {

// The property's cut and the update in Process share this limit, so both agree on the longest
// status.
constexpr std::size_t kStatusMax = 255;

} // namespace

constinit const TNodPropDecl TNodRessDIY::kProps[] = {
    NodProp(TRessDIYProp::InStatus, "InStatus", TNodPropIOInString::StaticClass, kRessPropSaved).Io(3, 1),
    NodProp(TRessDIYProp::InFault, "InFault", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(5, 1),
    NodProp(TRessDIYProp::InSynchro, "InSynchro", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(7, 1),
    NodProp(TRessDIYProp::InWitness, "InWitness", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(9, 1),
    NodProp(TRessDIYProp::Status, "Status", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessDIY::m_statusText>()
        .Cut(kStatusMax)
        .Io(3, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessDIY, TNodRess, ClassInfo(1, 620, TNodRessDIY::kIcon, TRessText::DIYCaption))

TNodRessDIY::TNodRessDIY() { SetWitnessSourceText(TRessText::DIYWitness); }

void TNodRessDIY::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    // Pins are laid out at creation only; a later Start leaves them as they are.
    if (kind != TNodCommand::Create) return;
    // Every input and output is drawn, none offered to the diagram's links; the outputs face their inputs.
    for (std::int32_t id : { TRessDIYProp::InStatus, TRessDIYProp::InFault, TRessDIYProp::InSynchro,
             TRessDIYProp::InWitness, TRessDIYProp::Status }) {
        if (TNod* io = ChildById(id)) (void)io->SetEnabled(false);
    }
    (void)RessSetIOEnable(*this, TRessProp::StatusID, false, 1, 1);
    (void)RessSetIOEnable(*this, TRessProp::Fault, false, 1, 5);
    (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 1, 7);
    (void)RessSetIOEnable(*this, TRessProp::Witness, false, 1, 9);
}

void TNodRessDIY::Process()
{
    auto* status = m_inStatus.Get(*this, TRessDIYProp::InStatus);
    auto* fault = m_inFault.Get(*this, TRessDIYProp::InFault);
    auto* synchro = m_inSynchro.Get(*this, TRessDIYProp::InSynchro);
    auto* witness = m_inWitness.Get(*this, TRessDIYProp::InWitness);
    (void)UpdateStr(
        TRessDIYProp::Status, status != nullptr ? status->GetValueText() : std::string(), kStatusMax, m_statusText);
    // A missing input passes false, so a fault raised earlier is withdrawn rather than held.
    SetFault(fault != nullptr && fault->Read());
    SetSynchro(synchro != nullptr && synchro->Read());
    SetWitnessInput(witness != nullptr && witness->Read());
}

void TNodRessDIY::SetFromText(int flag, std::string_view text)
{
    // The text goes to the input because Process would overwrite m_statusText from it at the next
    // cycle. A linked input refuses it, as its value belongs to the link.
    auto* status = m_inStatus.Get(*this, TRessDIYProp::InStatus);
    if (flag != 0 || status == nullptr || status->IsLinked()) return;
    (void)status->SetValueText(text);
}

void TNodRessDIY::ChildRemoved(TNod& child)
{
    // Each reference is offered the child, whichever it is, so that none keeps pointing at a node
    // that is leaving.
    m_inStatus.Forget(child);
    m_inFault.Forget(child);
    m_inSynchro.Forget(child);
    m_inWitness.Forget(child);
    TNodRess::ChildRemoved(child);
}

void TNodRessDIY::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.image = kCatalogImage;
    entry.family = TRessText::FamilyProcess;
}

void RegisterRessDIYClasses(TNodClassRegistry& registry) { registry.Register(TNodRessDIY::StaticClass()); }
