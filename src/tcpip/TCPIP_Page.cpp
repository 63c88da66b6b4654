// The IP hub's page: parameters, the IP networks, NAT rules and live translations, the DNS cache.
#include "tcpip/TCPIP.h"

void TNodTCPIP::WriteHTMLPage() { TNodFolder::WriteHTMLPage(); }
void TNodTCPIP::WriteInterfacesTab() { }
void TNodTCPIP::WriteNatTab() { }
void TNodTCPIP::WriteNatLiveTab() { }
void TNodTCPIP::WriteDnsTab() { }
