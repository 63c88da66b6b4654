/*
 * Defines the descriptors of the twenty object kinds of a remote unit and lists them in one array.
 * A kind has no behaviour of its own beyond the Boolean variable; it differs by the code, icon and
 * caption number in its descriptor. Registration walks the array, whereas IsDorvanObjectClass
 * looks at ancestry alone. A new kind therefore needs its definition and its array entry: without
 * the entry it still passes the ancestry test, but its saved code is not registered here.
 */
#include "tree/Nod_Dorvan.h"

#include "tree/Nod_BDClass.h"

#include <array>

namespace {

// Captions of the kinds, in the text store.
constexpr std::int32_t kTextSign = 35000; // "Signalling Input"
// Caption numbers advance by 250 from kind to kind, starting at 35000, so this one is 35250 and
// the twentieth is 39750.
constexpr std::int32_t kTextSortie = 35250; // "Remote control Output"
constexpr std::int32_t kTextPlan = 35500; // "Weekly/Monthly schedule"
constexpr std::int32_t kTextMesure = 35750; // "Linear mesure Input"
constexpr std::int32_t kTextCompteur = 36000; // "Counter Input"
constexpr std::int32_t kTextDebit = 36250; // "Flowrate calculation"
constexpr std::int32_t kTextPCathodique = 36500; // "Protection Cathodique"
// The five notification kinds start here and end with kTextQipSMS; their class codes run from 816
// to 820.
constexpr std::int32_t kTextBrant = 36750; // "Control to a remote Brant or Dorvan"
constexpr std::int32_t kTextWExport = 37000; // "QOP Export notification"
constexpr std::int32_t kTextSMS2H = 37250; // "SMS notification"
constexpr std::int32_t kTextTrsII = 37500; // "TrsII notification"
// Caption of TNodDV334Diff_QipSMS, which publishes code 820; the 334 in its name is not its class
// code.
constexpr std::int32_t kTextQipSMS = 37750; // "Diffusion QIP v2 par SMS"
constexpr std::int32_t kTextPorte = 38000; // "Logical door"
constexpr std::int32_t kTextPulse = 38250; // "Pulse generator"
constexpr std::int32_t kTextTable = 38500; // "Transfer table"
constexpr std::int32_t kTextPeriode = 38750; // "Plage Horaire"
// The trace kinds come last here and in the array, with codes 892 to 895, although their
// definitions use lower icon numbers than the function kinds.
constexpr std::int32_t kTextMulti = 39000; // "Historical"
constexpr std::int32_t kTextDigital = 39250; // "Digital historical"
constexpr std::int32_t kTextAnaReal = 39500; // "Real analogue historical"
constexpr std::int32_t kTextAnaLong = 39750; // "Integer analogue historical"

} // namespace

// The bases publish the Boolean variable's class information.
DORVAN_NOD_CLASS_DEF(TNodRessDV, TNodVarBoolean, TNodVarBoolean::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodDVDiff, TNodVarBoolean, TNodVarBoolean::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodDVTrace, TNodVarBoolean, TNodVarBoolean::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodDVFnct, TNodVarBoolean, TNodVarBoolean::StaticClass().Info())

DORVAN_NOD_CLASS_DEF(TNodDV768Ress_Sign, TNodRessDV, ClassInfo(1, 768, 2109141, kTextSign))
DORVAN_NOD_CLASS_DEF(TNodDV769Ress_Sortie, TNodRessDV, ClassInfo(1, 769, 2109275, kTextSortie))
DORVAN_NOD_CLASS_DEF(TNodDV770Ress_Plan, TNodRessDV, ClassInfo(1, 770, 2109379, kTextPlan))
DORVAN_NOD_CLASS_DEF(TNodDV771Ress_Mesure, TNodRessDV, ClassInfo(1, 771, 2109516, kTextMesure))
DORVAN_NOD_CLASS_DEF(TNodDV772Ress_Compteur, TNodRessDV, ClassInfo(1, 772, 2109608, kTextCompteur))
DORVAN_NOD_CLASS_DEF(TNodDV773Ress_Debit, TNodRessDV, ClassInfo(1, 773, 2109748, kTextDebit))
DORVAN_NOD_CLASS_DEF(TNodDV774Ress_PCathodique, TNodRessDV, ClassInfo(1, 774, 2109887, kTextPCathodique))
DORVAN_NOD_CLASS_DEF(TNodDVDiff_Brant, TNodDVDiff, ClassInfo(1, 816, 2110009, kTextBrant))
DORVAN_NOD_CLASS_DEF(TNodDVDiff_WExport, TNodDVDiff, ClassInfo(1, 817, 2110175, kTextWExport))
DORVAN_NOD_CLASS_DEF(TNodDVDiff_SMS2H, TNodDVDiff, ClassInfo(1, 818, 2110734, kTextSMS2H))
DORVAN_NOD_CLASS_DEF(TNodDVDiff_TrsII, TNodDVDiff, ClassInfo(1, 819, 2110924, kTextTrsII))
DORVAN_NOD_CLASS_DEF(TNodDV334Diff_QipSMS, TNodDVDiff, ClassInfo(1, 820, 2111292, kTextQipSMS))
DORVAN_NOD_CLASS_DEF(TNodDV848Fnct_Porte, TNodDVFnct, ClassInfo(1, 848, 2111876, kTextPorte))
DORVAN_NOD_CLASS_DEF(TNodDV849Fnct_Pulse, TNodDVFnct, ClassInfo(1, 849, 2111969, kTextPulse))
DORVAN_NOD_CLASS_DEF(TNodDV850Fnct_Table, TNodDVFnct, ClassInfo(1, 850, 2112074, kTextTable))
DORVAN_NOD_CLASS_DEF(TNodDV851Fnct_Periode, TNodDVFnct, ClassInfo(1, 851, 2112959, kTextPeriode))
DORVAN_NOD_CLASS_DEF(TNodDVTrace_Multi, TNodDVTrace, ClassInfo(1, 892, 2111461, kTextMulti))
DORVAN_NOD_CLASS_DEF(TNodDVTrace_Digital, TNodDVTrace, ClassInfo(1, 893, 2111563, kTextDigital))
DORVAN_NOD_CLASS_DEF(TNodDVTrace_AnaReal, TNodDVTrace, ClassInfo(1, 894, 2111672, kTextAnaReal))
DORVAN_NOD_CLASS_DEF(TNodDVTrace_AnaLong, TNodDVTrace, ClassInfo(1, 895, 2111774, kTextAnaLong))

std::span<const TNodClass* const> DorvanKindClasses()
{
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    // The size must match the number of entries: too many do not compile, but too few leave null
    // pointers at the end, which RegisterDorvanClasses would dereference. Keep the entries in
    // ascending code order, as the header promises.
    static const std::array<const TNodClass*, 20> kinds {
        &TNodDV768Ress_Sign::StaticClass(),
        &TNodDV769Ress_Sortie::StaticClass(),
        &TNodDV770Ress_Plan::StaticClass(),
        &TNodDV771Ress_Mesure::StaticClass(),
        &TNodDV772Ress_Compteur::StaticClass(),
        &TNodDV773Ress_Debit::StaticClass(),
        &TNodDV774Ress_PCathodique::StaticClass(),
        &TNodDVDiff_Brant::StaticClass(),
        &TNodDVDiff_WExport::StaticClass(),
        &TNodDVDiff_SMS2H::StaticClass(),
        &TNodDVDiff_TrsII::StaticClass(),
        &TNodDV334Diff_QipSMS::StaticClass(),
        &TNodDV848Fnct_Porte::StaticClass(),
        &TNodDV849Fnct_Pulse::StaticClass(),
        &TNodDV850Fnct_Table::StaticClass(),
        &TNodDV851Fnct_Periode::StaticClass(),
        &TNodDVTrace_Multi::StaticClass(),
        &TNodDVTrace_Digital::StaticClass(),
        &TNodDVTrace_AnaReal::StaticClass(),
        &TNodDVTrace_AnaLong::StaticClass(),
    };
    return kinds;
}

// Tests the four bases one by one because their nearest common ancestor is TNodVarBoolean, which
// would also let ordinary Boolean variables through. Codes could not replace the ancestry test for
// the bases, since they publish the Boolean variable's own information.
bool IsDorvanObjectClass(const TNodClass& cls)
{
    return cls.InheritsFrom(TNodRessDV::StaticClass()) || cls.InheritsFrom(TNodDVDiff::StaticClass())
        || cls.InheritsFrom(TNodDVTrace::StaticClass()) || cls.InheritsFrom(TNodDVFnct::StaticClass());
}

// Leaves the four bases out on purpose: they carry the Boolean variable's code, and registering
// one would take that code away from TNodVarBoolean.
void RegisterDorvanClasses(TNodClassRegistry& registry)
{
    for (const TNodClass* cls : DorvanKindClasses()) registry.Register(*cls);
}
