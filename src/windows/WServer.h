#pragma once

// The home page of the main window (TWFormServer) and the main window's menu that opens it.
//
// The home page is a borderless white form in the main window's page panel with the product's logo,
// name and version; while it shows, the main window keeps the fixed outer size 557 × 230.

#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "windows/WTopMenu.h"
#include "winframe/WActive.h"

#include <string_view>

class TWFormServer : public TWActiveNodForm {
public:
    static constexpr int kMainWidth = 557;
    static constexpr int kMainHeight = 230;
    static constexpr std::string_view kVersionText = "03/08/2011  v.4.3.0";

    TWFormServer(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node);

    TImage& ImgLogo;
    TLabel& ProductName;
    TLabel& ApplicVers;
    TImage& ImgSmall;
    [[nodiscard]] int Phase() const { return m_phase; }

    void Translate() override;

protected:
    void Step(TFormStep kind) override;

private:
    void FixMainWindowSize();
    int m_phase = 0;
};

// The menu of the main window: one top menu "Dorvan-Tool Server" (its row hidden) with "Home" (the home
// page, selected at once), "View & Control" (the operator's browser on the program's own web server)
// and "Parametering", all showing the root node. The menu form fills menuPanel; pages open in pagePanel.
TTopMenuForm& BuildMainMenu(TWActiveForm& mainForm, TWinControl& menuPanel, TWinControl& pagePanel, TNod* root);

// The captions of the main menu.
inline constexpr std::string_view kMenuServer = "Dorvan-Tool Server";
inline constexpr std::string_view kMenuHome = "Home";
inline constexpr std::string_view kMenuViewControl = "View & Control";
inline constexpr std::string_view kMenuParametering = "Parametering";
