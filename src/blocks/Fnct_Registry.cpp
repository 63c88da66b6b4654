/*
 * Passes the caller's registry through one registration function for each family of blocks; a new
 * family needs both its include and its call here, or its classes stay unknown to a registry
 * filled this way, and neither saved trees nor the creation control could find them by code.
 */
#include "blocks/Fnct_Registry.h"

#include "blocks/Fnct.h"
#include "blocks/Fnct_Ana.h"
#include "blocks/Fnct_Arithmetic.h"
#include "blocks/Fnct_Compare.h"
#include "blocks/Fnct_Conversion.h"
#include "blocks/Fnct_Formula.h"
#include "blocks/Fnct_Gen.h"
#include "blocks/Fnct_Linearisation.h"
#include "blocks/Fnct_Logic.h"
#include "blocks/Fnct_Pid.h"
#include "blocks/Fnct_Select.h"
#include "blocks/Fnct_Time.h"

// One line a family: its header above, its function here.
void RegisterFnctClasses(TNodClassRegistry& registry)
{
    RegisterFnctBaseClasses(registry);
    RegisterFnctArithmeticClasses(registry);
    RegisterFnctAnaClasses(registry);
    RegisterFnctLogicClasses(registry);
    RegisterFnctCompareClasses(registry);
    RegisterFnctTimeClasses(registry);
    RegisterFnctGenClasses(registry);
    RegisterFnctPidClasses(registry);
    RegisterFnctSelectClasses(registry);
    RegisterFnctFormulaClasses(registry);
    RegisterFnctLinearisationClasses(registry);
    RegisterFnctConversionClasses(registry);
}
