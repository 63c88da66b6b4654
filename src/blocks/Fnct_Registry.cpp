#include "blocks/Fnct_Registry.h"

#include "blocks/Fnct.h"

// One line a family: its header above, its function here.
void RegisterFnctClasses(TNodClassRegistry& registry) { RegisterFnctBaseClasses(registry); }
