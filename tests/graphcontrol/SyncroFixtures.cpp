/*
 * Supplies the class definitions of the two fake nodes, each derived from TNodFolder.
 */
#include "graphcontrol/SyncroFixtures.h"

namespace plotwing::testing {

DORVAN_NOD_CLASS_DEF(TFakeTrace, TNodFolder, TNodFolder::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TFakeProcess, TNodFolder, TNodFolder::StaticClass().Info())

} // namespace plotwing::testing
