#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

// The banner's loyalty and marketing buttons: the points menu (show the points, exchange
// them), the recommendation menu (by mobile, by e-mail), the rates window and the
// promotions text. The windows open modally over `owner`.
namespace talvoro {

class MarketingMenus : public QObject {
    Q_OBJECT

  public:
    // The banner buttons' tags.
    enum Tag { kNews = 41, kScore = 42, kFee = 43, kRecommend = 44 };

    explicit MarketingMenus(QWidget* owner);

    // Pops up the points menu (tag 42) or the recommendation menu (tag 44) at the mouse.
    void RzToolButtonScoreClick(int tag);
    void ViewIntegralClick();
    void IntegralExchangeClick();
    void MenuRecommendByMobileClick();
    void MenuRecommendByEmailClick();
    void RzToolButtonFeeClick();
    void RzToolButtonNewsClick();

    QMenu* PopupMenuScore;
    QAction* ViewIntegral;
    QAction* IntegralExchange;
    QMenu* PopupMenuRecommend;
    QAction* MenuRecommendByMobile;
    QAction* MenuRecommendByEmail;

  private:
    void Recommend(const char* tagString);

    QWidget* owner_;
};

}  // namespace talvoro
