/*
 * Builds the banner's points and recommendation pop-up menus, and wires each action to its slot in
 * the constructor. The slots open the points-exchange, recommendation and rates windows modally
 * over the owner. The points and promotions slots show the platform's answer in a message box
 * instead. Each window lives on the stack only for the duration of its exec().
 */
#include "services/marketing_menus.h"

#include <QCursor>

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "services/advice_window.h"
#include "services/marketing.h"
#include "services/points_exchange.h"
#include "services/rates_window.h"
#include "shell/language.h"
#include "shell/message_box.h"

namespace talvoro {
namespace {

QAction* AddItem(QMenu* menu, const char* name, const char* text) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(name);
    return action;
}

}  // namespace

MarketingMenus::MarketingMenus(QWidget* owner) : QObject(owner), owner_(owner) {
    // Both menus are parented to the owner, so they are destroyed with the owner rather than with
    // this object.
    PopupMenuScore = new QMenu(owner);
    PopupMenuScore->setObjectName("PopupMenuScore");
    ViewIntegral = AddItem(PopupMenuScore, "ViewIntegral", "积分查询");
    IntegralExchange = AddItem(PopupMenuScore, "IntegralExchange", "积分兑换");
    PopupMenuRecommend = new QMenu(owner);
    PopupMenuRecommend->setObjectName("PopupMenuRecommend");
    MenuRecommendByMobile = AddItem(PopupMenuRecommend, "MenuRecommendByMobile", "号码推荐");
    MenuRecommendByEmail = AddItem(PopupMenuRecommend, "MenuRecommendByEmail", "邮箱推荐");
    connect(ViewIntegral, &QAction::triggered, this, &MarketingMenus::ViewIntegralClick);
    connect(IntegralExchange, &QAction::triggered, this, &MarketingMenus::IntegralExchangeClick);
    connect(MenuRecommendByMobile, &QAction::triggered, this,
            &MarketingMenus::MenuRecommendByMobileClick);
    connect(MenuRecommendByEmail, &QAction::triggered, this,
            &MarketingMenus::MenuRecommendByEmailClick);
}

// The two tags are tested separately, and any other tag pops up nothing.
void MarketingMenus::RzToolButtonScoreClick(int tag) {
    const QPoint at = QCursor::pos();
    if (tag == kScore) PopupMenuScore->popup(at);
    if (tag == kRecommend) PopupMenuRecommend->popup(at);
}

void MarketingMenus::ViewIntegralClick() {
    std::string offers;
    // The command fills offers as well, but only the text after the success marker is read here.
    const std::string message = CmdQueryPoints(ClientState.account, ClientState.password, offers);
    if (!IsSuccess(message)) return ShowMessage(QString::fromStdString(message));
    const QString points = QString::fromStdString(std::string(AfterSuccess(message)));
    // The answer is cut to 128 characters and trimmed before it is placed between the two language
    // texts.
    ShowMessage(LangText("main", "msg5") + " " + points.left(128).trimmed() + " " +
                LangText("main", "msg6"));
}

void MarketingMenus::IntegralExchangeClick() {
    // exec() blocks until the window closes, and the window is destroyed on return.
    // refreshLanguage runs first, so the texts are set before the window shows.
    Tf_duihuan window(owner_);
    window.refreshLanguage();
    window.exec();
}

void MarketingMenus::Recommend(const char* tagString) {
    TF_advice window(owner_);
    window.TagString = tagString;
    window.refreshLanguage();
    window.exec();
}

void MarketingMenus::MenuRecommendByMobileClick() {
    Recommend("byMobile");
}

void MarketingMenus::MenuRecommendByEmailClick() {
    Recommend("byEmail");
}

void MarketingMenus::RzToolButtonFeeClick() {
    Tf_Single window(RatesPageAddress(), owner_);
    window.refreshLanguage();
    window.exec();
}

void MarketingMenus::RzToolButtonNewsClick() {
    const std::string message = CmdQueryPromotions(ClientState.account, ClientState.password);
    if (!IsSuccess(message)) return ShowMessage(QString::fromStdString(message));
    ShowMessage(DecodePlatformText(AfterSuccess(message)));
}

}  // namespace talvoro
