// The services panel, the dial page's help links and the banner's marketing buttons.
#include "app/main_window.h"
#include "services/help_links.h"
#include "services/marketing_menus.h"
#include "services/services_panel.h"
#include "telephony/call_panel.h"

namespace talvoro {

// The panel is built on the first call and added as a content panel; later calls return the same
// one. Until then FlatPanelService stays null, and callers such as ForgetAccount and RelabelPanel
// check it before use.
ServicesPanel* TMain::servicesPanel() {
    if (!FlatPanelService) {
        FlatPanelService = new ServicesPanel(this);
        AddContentPanel(FlatPanelService);
    }
    return FlatPanelService;
}

void TMain::CreateServices() {
    // FlatPanelCallRule is copied from the help links built on the call tab, so the main window
    // can reach that panel directly.
    callHelpLinks_ = new CallHelpLinks(PanelCall->TabSheetCall);
    FlatPanelCallRule = callHelpLinks_->FlatPanelCallRule;
    connect(callHelpLinks_, &CallHelpLinks::hotlineRequested, PanelCall,
            &CallPanel::MenuItemCallHotlineClick);

    // The banner buttons from the second on: promotions, points, rates, recommendation.
    marketingMenus_ = new MarketingMenus(this);
    // Only banner buttons 1 to 4 are connected here. The points and recommendation buttons share
    // one handler and pass kScore or kRecommend. marketingMenus_ is the context, so these
    // connections end when the menus object is destroyed.
    connect(bannerButtons[1], &QToolButton::clicked, marketingMenus_,
            &MarketingMenus::RzToolButtonNewsClick);
    connect(bannerButtons[2], &QToolButton::clicked, marketingMenus_,
            [this] { marketingMenus_->RzToolButtonScoreClick(MarketingMenus::kScore); });
    connect(bannerButtons[3], &QToolButton::clicked, marketingMenus_,
            &MarketingMenus::RzToolButtonFeeClick);
    connect(bannerButtons[4], &QToolButton::clicked, marketingMenus_,
            [this] { marketingMenus_->RzToolButtonScoreClick(MarketingMenus::kRecommend); });
}

}  // namespace talvoro
