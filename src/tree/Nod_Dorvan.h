#pragma once

// The object kinds of a remote unit's own configuration (signal inputs, outputs, schedules, measures,
// counters, notifications, functions, traces) as they appear in the unit's mirror tree. Each kind is a
// Boolean variable that adds nothing but its class information: the class code the unit uses, an icon
// and a caption. Four bases group them: resources, notifications, traces and functions of the unit.

#include "tree/Nod_Variable.h"

#include <cstdint>
#include <span>

class TNodClassRegistry;

class TNodRessDV : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodRessDV);
};

class TNodDVDiff : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodDVDiff);
};

class TNodDVTrace : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodDVTrace);
};

class TNodDVFnct : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodDVFnct);
};

#define DORVAN_KIND(Type, Base)                                                                                        \
    class Type : public Base {                                                                                         \
    public:                                                                                                            \
        DORVAN_NOD_CLASS(Type);                                                                                        \
    };

DORVAN_KIND(TNodDV768Ress_Sign, TNodRessDV)
DORVAN_KIND(TNodDV769Ress_Sortie, TNodRessDV)
DORVAN_KIND(TNodDV770Ress_Plan, TNodRessDV)
DORVAN_KIND(TNodDV771Ress_Mesure, TNodRessDV)
DORVAN_KIND(TNodDV772Ress_Compteur, TNodRessDV)
DORVAN_KIND(TNodDV773Ress_Debit, TNodRessDV)
DORVAN_KIND(TNodDV774Ress_PCathodique, TNodRessDV)
DORVAN_KIND(TNodDVDiff_Brant, TNodDVDiff)
DORVAN_KIND(TNodDVDiff_WExport, TNodDVDiff)
DORVAN_KIND(TNodDVDiff_SMS2H, TNodDVDiff)
DORVAN_KIND(TNodDVDiff_TrsII, TNodDVDiff)
DORVAN_KIND(TNodDV334Diff_QipSMS, TNodDVDiff)
DORVAN_KIND(TNodDV848Fnct_Porte, TNodDVFnct)
DORVAN_KIND(TNodDV849Fnct_Pulse, TNodDVFnct)
DORVAN_KIND(TNodDV850Fnct_Table, TNodDVFnct)
DORVAN_KIND(TNodDV851Fnct_Periode, TNodDVFnct)
DORVAN_KIND(TNodDVTrace_Multi, TNodDVTrace)
DORVAN_KIND(TNodDVTrace_Digital, TNodDVTrace)
DORVAN_KIND(TNodDVTrace_AnaReal, TNodDVTrace)
DORVAN_KIND(TNodDVTrace_AnaLong, TNodDVTrace)

#undef DORVAN_KIND

// Every remote-unit kind, in code order.
std::span<const TNodClass* const> DorvanKindClasses();
// Whether a class is one of the remote unit's resources, traces, functions or notifications.
[[nodiscard]] bool IsDorvanObjectClass(const TNodClass& cls);
void RegisterDorvanClasses(TNodClassRegistry& registry);
