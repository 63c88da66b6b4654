#pragma once

// The configuration node ":System.Config": the two sections of the settings file that belong to the
// station rather than to windows or forms, applied to the tree once at the first tick after a start.
//
//   [SYSTEM]  IDENTITY, APP_START, FILE_QK2, IP_ADD, IP_MASK, IP_DNS1, IP_DNS2, IP_DHCP: the station's
//             identity and its address on the local network ("_HS_" or a missing key: unset);
//   [USER]    free lines "<node path>=<value>", each giving that node the value as text, for example
//             ":Net.LAN.HTTP=1" switches the LAN's web server on again at every start.
//
// It owns nothing and keeps no field in the saved tree; it reads the settings through the platform
// layer. Its page ("Config.ini") shows and edits both sections; its two actions apply the settings at
// once or drop the platform's stored preferences. Every change comes from a POST of the page's own form
// by a user of level 4. A USER line whose node holds a secret (a password) shows masked, and the mask
// posted back leaves the line as it is.

#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TNodConfig : public TNodProperty {
public:
    static constexpr std::string_view kSystemSection = "SYSTEM";
    static constexpr std::string_view kUserSection = "USER";
    static constexpr std::string_view kUnset = "_HS_";

    DORVAN_NOD_CLASS(TNodConfig);
    ~TNodConfig() override;

    std::string GetName() const override { return "Config"; }
    void StateChanged(TNodCommand kind) override;

    // Applies [SYSTEM] and then the [USER] lines; answers how many USER lines found their node.
    int Apply();

    std::uint8_t ReadLevel() const override { return 4; }
    std::uint8_t WriteLevel() const override { return 4; }
    void WriteHTMLPage(THTMLPage& html) override;

    // The USER lines as "path", "value" pairs, without the SYSTEM key names (at most 100).
    static std::vector<std::pair<std::string, std::string>> UserLines();
    // Whether a USER line's node holds a secret, whose value a page never shows.
    [[nodiscard]] static bool HoldsSecret(TNod* root, std::string_view path);
};

// The configuration node while one exists.
TNodConfig* ConfigNode();
