/*
 * Feeds one input to the appointment parser in both text forms, then to a small resource tree
 * where the same bytes serve as site name, imported value and appointment records. The parser part
 * needs no tree. In the tree part, text is handed in only while an import is pending and with the
 * sequence number obtained for it, and the results are checked for ranges and widths.
 */
#include "entries/FuzzRemoteUnit.h"

#include "comm/CommContext.h"
#include "exchange/Ress_IE.h"
#include "journal/JrnlContext.h"
#include "platform/os/Check.h"
#include "qop/Ress_IEDorvan.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <string_view>

namespace {

// Used both for records fresh from the parser and for those an appointment holds after an import.
// A date of 0 marks an empty appointment, whose full text must be empty.
void CheckRecord(const TDorvanAppointment& record)
{
    Check(record.kind <= 2 && record.delay <= 99 && record.status <= 99, "FuzzRemoteUnit: a field out of range");
    Check(record.label.size() <= TDorvanAppointment::kLabelMax && record.phone.size() <= TDorvanAppointment::kPhoneMax,
        "FuzzRemoteUnit: a text past its width");
    Check(record.ShortText().size() <= TDorvanAppointment::kTextMax
            && record.FullText().size() <= TDorvanAppointment::kTextMax,
        "FuzzRemoteUnit: a text form past 127 characters");
    Check(record.date != 0 || record.FullText().empty(), "FuzzRemoteUnit: an empty appointment with a text");
}

} // namespace

void FuzzRemoteUnit(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const TDorvanAppointment full = ParseAppointment(text, TAppointmentForm::Full, 0);
    CheckRecord(full);
    const TDorvanAppointment shortForm = ParseAppointment(text, TAppointmentForm::Short, 1);
    CheckRecord(shortForm);
    // Separators inside the label or the phone would move the fields: only texts without them come back whole.
    if (full.label.find(';') == std::string::npos && full.phone.find(';') == std::string::npos
        && full.FullText().size() < TDorvanAppointment::kTextMax) {
        // The written form is compared, not the input, which need not be in that form. Texts that
        // reach the maximum width are left out above.
        const TDorvanAppointment again = ParseAppointment(full.FullText(), TAppointmentForm::Full, 0);
        Check(again.FullText() == full.FullText(), "FuzzRemoteUnit: a full text does not read back the same");
    }

    // The contexts and the registry are declared before the root because locals are destroyed in
    // reverse order: the tree goes first, while they still exist.
    TCommContext comm;
    TJrnlContext journalContext;
    TResourcesContext resources;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    RegisterIEClasses(registry);
    RegisterRemoteUnitClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    auto* folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
    folder->Command(TNodCommand::Start);
    // The name is at most the first 80 bytes, and a site is expected whatever they hold, even for
    // an empty input.
    TNodRessIESiteDorvan* site = CreateDorvanSite(text.substr(0, 80), nullptr);
    Check(site != nullptr && site->Appointment() != nullptr, "FuzzRemoteUnit: no site or no appointment");
    TNodRess* made = folder->CreateResourceAutoName(TNodRessIEDorvan::StaticClass(), site);
    auto* resource = made != nullptr ? made->As<TNodRessIEDorvan>() : nullptr;
    Check(resource != nullptr, "FuzzRemoteUnit: no resource");
    std::uint16_t seq = 0;
    resource->RequestImport();
    // ImportPending supplies the sequence number that the answer must carry, so it has to succeed
    // first. The checks below run in either case.
    if (resource->ImportPending(seq)) (void)resource->SetImportedFromString(text, seq);
    Check(resource->DNKind() >= 0 && resource->DNKind() <= 10000, "FuzzRemoteUnit: a kind out of range");
    Check(resource->ClassNumber() >= -1 && resource->ClassNumber() <= 9, "FuzzRemoteUnit: a class out of range");
    Check(resource->DNValue().size() <= 63 && resource->DNInfo().size() <= 63, "FuzzRemoteUnit: a text past 63");
    Check(resource->GetLabel16().size() == 16, "FuzzRemoteUnit: a label other than 16 characters");

    // The reference relies on the null check made right after the site was created.
    TNodRessIEDorvanAppointment& appointment = *site->Appointment();
    (void)appointment.ProposeAppointment(static_cast<std::uint32_t>(Now() + 60), 1, false, "01", "AP", 0);
    (void)appointment.ExportAcknowledged(appointment.ExportSequence());
    // Up to seven reads of the same text, two more than the five units checked below; the loop
    // ends early once no import is pending.
    for (int read = 0; read < 7; ++read) {
        if (!appointment.ImportPending(seq)) break;
        (void)appointment.SetImportedFromString(text, seq);
        Check(appointment.Cursor() >= TAppointProp::ToMake && appointment.Cursor() <= TAppointProp::APT0 + 5,
            "FuzzRemoteUnit: the read cursor left its range");
        // All five units are checked after each read, so a read that damages another unit is
        // noticed as well.
        for (int n = 0; n < 5; ++n) CheckRecord(appointment.Unit(n));
    }
}
