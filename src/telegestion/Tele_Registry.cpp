/*
 * Fills the registry it is given with the telegestion classes, the folder's own class directly and
 * the agents through one call per family, so that each family's source decides which classes it
 * adds and a new family needs both its include and its call in this list.
 */
#include "telegestion/Tele_Registry.h"

#include "telegestion/Mess_EMI_UCP.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/Ress_PrintJrnl.h"
#include "telegestion/TeleDorvan.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Mail.h"
#include "telegestion/Tele_Pager.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Releve.h"
#include "telegestion/Tele_Secours.h"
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
    RegisterTeleDorvanClasses(registry);
    RegisterTeleSecoursClasses(registry);
    RegisterTeleEspaClasses(registry);
    RegisterTeleTapClasses(registry);
    RegisterTeleUcpClasses(registry);
    RegisterTelePrinterClasses(registry);
}
