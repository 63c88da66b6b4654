#include "telegestion/Tele_Registry.h"

#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Mail.h"
#include "telegestion/Tele_Pager.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Releve.h"
#include "telegestion/Tele_TCPIP.h"
#include "tree/Nod_BDClass.h"

void RegisterTeleClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFolderTelegestion::StaticClass());
    RegisterTeleMailClasses(registry);
    RegisterTeleRtcClasses(registry);
    RegisterTeleTcpClasses(registry);
    RegisterTelePagerClasses(registry);
    RegisterTeleReleveClasses(registry);
}
