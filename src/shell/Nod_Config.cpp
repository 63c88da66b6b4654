/*
 * Applies settings from the platform's configuration store to the object tree once the tree is
 * running. Start arms the tick, and the first tick disarms it and runs Apply. Apply first takes
 * the SYSTEM keys (identity text, address and mask of the local network), then goes through the
 * user section, where a line names a node by path and gives its new value. ConfigNode finds the
 * node through one file-wide pointer, which Create sets and Destroy or the destructor clears.
 */
#include "shell/Nod_Config.h"

#include "kernel/Hard.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNet.h"
#include "tcpip/Net_TCP.h"

#include <array>

namespace {

TNodConfig* g_configNode = nullptr;

constexpr std::size_t kIdentityMax = 63;
constexpr std::size_t kUserLineMax = 255;

// The SYSTEM keys by index.
constexpr std::array<std::string_view, 8> kSystemKeys
    = { "IDENTITY", "APP_START", "FILE_QK2", "IP_ADD", "IP_MASK", "IP_DNS1", "IP_DNS2", "IP_DHCP" };

// kUnset is also the default handed to ReadString, so a missing key, an empty value and a value
// holding that very text all count as not set.
bool IsSet(std::string_view value) { return !value.empty() && value != TNodConfig::kUnset; }

std::string WithoutControls(std::string_view text)
{
    std::string clean;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32) clean += c;
    return clean;
}

// The local network: the first Ethernet network of the hardware folder.
TNodNetIP* LocalNetwork(TNod& root)
{
    TNod* lan = root.FindPath(":Net.LAN");
    return lan != nullptr ? lan->As<TNodNetIP>() : nullptr;
}

} // namespace

const TNodClass& TNodConfig::StaticClass()
{
    static const TNodClass cls { "TNodConfig", &TNodProperty::StaticClass(), ClassInfoDefault(0, 0),
        &MakeNod<TNodConfig> };
    return cls;
}

TNodConfig* ConfigNode() { return g_configNode; }

TNodConfig::~TNodConfig()
{
    // Compared first, because a node created later may have taken over the pointer; the end of the
    // older one must not clear it.
    if (g_configNode == this) g_configNode = nullptr;
}

void TNodConfig::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        g_configNode = this;
        break;
    case TNodCommand::Start:
        // Applied once, at the first tick, when every node of the loaded tree has started.
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        TickEnable(false);
        (void)Apply();
        break;
    case TNodCommand::Destroy:
        if (g_configNode == this) g_configNode = nullptr;
        break;
    default:
        break;
    }
}

int TNodConfig::Apply()
{
    THard* hard = HardPlatform();
    TNod* root = Root();
    if (hard == nullptr || root == nullptr) return 0;

    std::string address;
    std::string mask;
    // The case numbers below are positions in kSystemKeys: inserting or moving a key there changes
    // which setting a case handles.
    for (std::size_t index = 0; index < kSystemKeys.size(); ++index) {
        const std::string value = hard->ReadString(kSystemSection, kSystemKeys[index], kUnset);
        if (!IsSet(value)) continue;
        switch (index) {
        case 0:
            SetKernelIdentityText(value.substr(0, kIdentityMax));
            break;
        case 3:
            address = value;
            break;
        case 4:
            mask = value;
            break;
        default:
            // APP_START, FILE_QK2 and IP_DHCP are read by others; the DNS servers wait for the IP hub's
            // properties.
            break;
        }
    }
    if (!address.empty()) {
        // An address that does not read as one leaves the network as it is.
        TNodNetIP* network = LocalNetwork(*root);
        const TIPAddr newAddress = IPAddrFromText(address);
        if (network != nullptr && newAddress != 0 && network->Address() != newAddress) network->SetAddress(newAddress);
        const TIPAddr newMask = mask.empty() ? 0 : IPAddrFromText(mask);
        if (network != nullptr && newMask != 0 && network->Mask() != newMask) network->SetMask(newMask);
    }

    int applied = 0;
    hard->ResetSectionCache();
    std::string line;
    while (hard->NextKey(kUserSection, line, kUserLineMax)) {
        const std::string clean = WithoutControls(line);
        // Splits at the first '=', so "a.b=x=y" gives the path "a.b" and the value "x=y". Without
        // a '=' the whole line is the path and the value is empty.
        const std::size_t equals = clean.find('=');
        const std::string path = clean.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : clean.substr(equals + 1);
        if (path.empty()) continue;
        TNod* node = root->FindPath(path);
        if (node == nullptr) continue;
        (void)node->SetValueText(value);
        // Counts the lines whose path led to a node, whatever SetValueText answered.
        ++applied;
    }
    return applied;
}
