/*
 * Turns the numbers of a saved tree into static class descriptors and fills the table used for it.
 * Lookup by class code goes through the registry's map, so a code resolves only once its class has
 * been registered; lookup by value type is a fixed switch and needs no registry. Neither lookup
 * fails: an unknown code gives plain TNod, an unknown value type the folder class.
 */
#include "tree/Nod_BDClass.h"

#include "tree/Nod_Alias.h"
#include "tree/Nod_PropConvert.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"
#include "tree/Nod_View.h"

const TNodClass& TNodClassRegistry::NodClassFromCode(std::int32_t code) const
{
    // Code 0 is a record that names no class: it never makes a class that happens to be registered
    // without a code of its own (the configuration node), whatever a file holds.
    if (code == 0) return TNod::StaticClass();
    // Uses find because a lookup must leave the table as it is; operator[] would add a null entry
    // for an unknown code, and ForEachClass would then dereference it.
    auto it = m_classes.find(code);
    return it != m_classes.end() ? *it->second : TNod::StaticClass();
}

// Needs no range check by the caller: type 4 gives TNodVarLong, while 0, 9 or 200 all reach the
// default and give the folder.
const TNodClass& NodVarClassFromType(std::uint8_t type)
{
    switch (type) {
    case 1:
        return TNodVarBoolean::StaticClass();
    case 2:
        return TNodVarSmall::StaticClass();
    case 3:
        return TNodVarShort::StaticClass();
    case 4:
        return TNodVarLong::StaticClass();
    case 5:
        return TNodVarSingle::StaticClass();
    case 6:
        return TNodVarDouble::StaticClass();
    case 7:
        return TNodVarString::StaticClass();
    case 8:
        return TNodVarBLOB::StaticClass();
    default:
        return TNodFolder::StaticClass();
    }
}

// Takes the code from the class itself, so the two mappings cannot drift apart: type 3 gives
// TNodVarShort, hence 35.
std::int32_t NodCodeFromType(std::uint8_t type) { return NodVarClassFromType(type).Code(); }

// Safe to repeat on the same registry, as it stores the same pointers again. Where two classes
// publish the same code, the one registered last wins, so adding a class here can displace
// another.
void RegisterTreeClasses(TNodClassRegistry& registry)
{
    for (const TNodClass* cls : {
             &TNodRoot::StaticClass(),
             &TNodFolder::StaticClass(),
             // variables
             &TNodVarBoolean::StaticClass(),
             &TNodVarSmall::StaticClass(),
             &TNodVarShort::StaticClass(),
             &TNodVarLong::StaticClass(),
             &TNodVarSingle::StaticClass(),
             &TNodVarDouble::StaticClass(),
             &TNodVarString::StaticClass(),
             &TNodVarBLOB::StaticClass(),
             &TNodVarStr31::StaticClass(),
             &TNodVarStr63::StaticClass(),
             &TNodVarStr127::StaticClass(),
             &TNodVarBlobFile::StaticClass(),
             &TNodVarBLOBText::StaticClass(),
             &TNodVarDate::StaticClass(),
             // property classes
             &TNodPropID::StaticClass(),
             &TNodPropBoolean::StaticClass(),
             &TNodPropSmall::StaticClass(),
             &TNodPropShort::StaticClass(),
             &TNodPropLong::StaticClass(),
             &TNodPropSingle::StaticClass(),
             &TNodPropDouble::StaticClass(),
             &TNodPropString::StaticClass(),
             &TNodPropBLOB::StaticClass(),
             &TNodPropProcedure::StaticClass(),
             &TNodPropVirtualPath::StaticClass(),
             &TNodPropDelay::StaticClass(),
             &TNodPropVirtualDataGrid::StaticClass(),
             &TNodPropIntegerCount::StaticClass(),
             &TNodPropDecimalCount::StaticClass(),
             &TNodPropSet::StaticClass(),
             &TNodPropStr15::StaticClass(),
             &TNodPropStr31::StaticClass(),
             &TNodPropStr63::StaticClass(),
             &TNodPropStr127::StaticClass(),
             &TNodPropVirtualBoolean::StaticClass(),
             &TNodPropVirtualSmall::StaticClass(),
             &TNodPropVirtualShort::StaticClass(),
             &TNodPropVirtualLong::StaticClass(),
             &TNodPropVirtualSingle::StaticClass(),
             &TNodPropVirtualDouble::StaticClass(),
             &TNodPropVirtualString::StaticClass(),
             &TNodPropVirtualBLOB::StaticClass(),
             &TNodPropConvert::StaticClass(),
         })
        registry.Register(*cls);
    // Runs after the loop, so an alias or view class would replace a core class of equal code.
    RegisterAliasClasses(registry);
    RegisterViewClasses(registry);
    // TNodPropQIL publishes code 19 like TNodPropShort; a saved 19 reads back as a TNodPropShort.
}
