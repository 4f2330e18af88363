/*
 * Builds the frameless main window: a blue banner with user labels and buttons, a column of
 * checkable toolbar buttons, a bottom bar with a scrolling promotions line, and a content area
 * where one panel is shown at a time. The call panel exists from construction; the recharge panel
 * and the text pages are built on first request. BuiltPanels lists only the panels that exist, and
 * both layout and panel switching go through it. resizeEvent lays out every area and recomputes
 * the window mask, and a press on a banner picture starts moving the window.
 */
#include "app/main_window.h"

#include <QFont>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "account/recharge_panel.h"
#include "app/banner_picture.h"
#include "contacts/call_history_panel.h"
#include "contacts/contacts_panel.h"
#include "services/marketing.h"
#include "services/services_panel.h"
#include "shell/design_scale.h"
#include "shell/icons.h"
#include "shell/language.h"
#include "shell/skin.h"
#include "telephony/call_panel.h"

namespace talvoro {
namespace {

constexpr QColor kBackground(242, 248, 255);  // the light blue of the window (16775410)
constexpr int kDesignWidth = 1075;
constexpr int kDesignHeight = 520;
constexpr int kStartWidth = 250;
constexpr int kBannerHeight = 90;
constexpr int kBottomHeight = 56;
// Top-left corner of the content area in design units, right of the toolbar and below the banner;
// the toolbar buttons also start at its y.
constexpr QPoint kContentOrigin(43, 98);

// One toolbar button: its object name, the tag RzToolButtonCallClick switches on, its icon name
// and its tooltip.
struct ToolButtonDesign {
    const char* name;
    int tag;
    const char* icon;
    const char* hint;
};

// The eight toolbar buttons from top to bottom.
constexpr ToolButtonDesign kToolButtons[] = {
    {"RzToolButtonCall", TMain::kCall, "phone", "电话 CALL"},
    {"RzToolButtonSMS", TMain::kSms, "sms", "短信 SMS"},
    {"RzToolButtonAddress", TMain::kAddress, "contacts", "联系人"},
    {"RzToolButtonToll", TMain::kToll, "history", "通话记录"},
    {"RzToolButtonRecharge", TMain::kRecharge, "recharge", "充值"},
    {"RzToolButtonService", TMain::kService, "service", "客户中心"},
    {"RzToolButtonOrder", TMain::kOrder, "order", "新业务订购"},
    {"RzToolButtonHelp", TMain::kHelp, "help", "帮助"},
};

struct BannerButtonDesign {
    const char* name;
    const char* icon;
    const char* hint;
};

// The small banner buttons, which LayoutAreas places left to right in this order.
constexpr BannerButtonDesign kBannerButtons[] = {
    {"RzToolButtonBalance", "balance", "余额"},     {"RzToolButtonNews", "news", "优惠活动"},
    {"RzToolButtonScore", "score", "积分"},         {"RzToolButtonFee", "fee", "费率"},
    {"RzToolButtonRecommend", "recommend", "推荐"},
};

// A flat square button showing a picture that leaves a small margin inside it.
QToolButton* IconButton(QWidget* parent, const char* name, const char* icon, int size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Icon(icon));
    // Before scaling, the icon is 6 pixels smaller than the button: a 32-pixel button gets a
    // 26-pixel icon.
    button->setIconSize(Scaled(QSize(size - 6, size - 6)));
    button->setAutoRaise(true);
    button->setFixedSize(Scaled(QSize(size, size)));
    return button;
}

QWidget* NamedPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    // Hidden when created, so the panel appears only when a toolbar switch shows it.
    panel->hide();
    return panel;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    return memo;
}

}  // namespace

TMain::TMain(QWidget* parent) : QWidget(parent) {
    setObjectName("Main");
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);
    setMinimumSize(Scaled(QSize(kStartWidth, kDesignHeight)));
    resize(Scaled(QSize(kDesignWidth, kDesignHeight)));

    CreateBanner();
    CreateToolbar();
    CreateBottomBar();
    CreateCallPanel();
    CreateShortcuts();
    ConnectCallHistory();
    ConnectContacts();
    CreateMenus();
    CreateAccountItems();
    // Created after the other children so the border is drawn above them.
    border_ = new FrameLine(this, 20, 60);
    CreateTimers();

    // The window opens at the narrow start width: 43 + 204 = 247 design pixels of call column fit
    // within 250. This width is also the minimum set above.
    resize(Scaled(QSize(kStartWidth, kDesignHeight)));
    Formpait();
}

// The history's rows go before the database connection they were read on.
TMain::~TMain() {
    if (FlatPanelToll) FlatPanelToll->CloseQuery();
}

void TMain::CreateBanner() {
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Image5 = new BannerPicture(BannerPicture::Part::Left, Panel2);
    Image5->setObjectName("Image5");
    Image9 = new BannerPicture(BannerPicture::Part::Middle, Panel2);
    Image9->setObjectName("Image9");
    Image8 = new BannerPicture(BannerPicture::Part::Right, Panel2);
    Image8->setObjectName("Image8");
    // All three pictures start a window move through the same handler, whichever part was pressed.
    for (BannerPicture* picture : {Image5, Image9, Image8})
        connect(picture, &BannerPicture::pressed, this, &TMain::Image9MouseDown);

    auto whiteLabel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, Panel2);
        label->setObjectName(name);
        // Plain text stops an account name or user type that contains markup from being rendered
        // as markup.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet("color: white; background: transparent;");
        return label;
    };
    RzLabel7 = whiteLabel("RzLabel7", "Talvoro");
    QFont bold = RzLabel7->font();
    bold.setBold(true);
    RzLabel7->setFont(bold);
    Image2 = new QLabel(Panel2);
    Image2->setObjectName("Image2");
    Image2->setGeometry(Scaled(QRect(6, 31, 48, 48)));
    Image2->setScaledContents(true);
    RzLabelUser = whiteLabel("RzLabelUser", "");
    RzLabelUserType = whiteLabel("RzLabelUserType", "");
    RzLabel3 = new QLabel("[在线]", Panel2);
    RzLabel3->setObjectName("RzLabel3");
    // Events of RzLabel3 then pass through this window's eventFilter.
    RzLabel3->installEventFilter(this);

    // Positions are not set here; LayoutAreas places the buttons on each resize.
    for (size_t i = 0; i < bannerButtons.size(); ++i) {
        const auto& design = kBannerButtons[i];
        bannerButtons[i] = IconButton(Panel2, design.name, design.icon, 24);
        bannerButtons[i]->setToolTip(QString::fromUtf8(design.hint));
    }
    RzBmpButton8 = IconButton(Panel2, "RzBmpButton8", "minimise", 18);
    RzBmpButton10 = IconButton(Panel2, "RzBmpButton10", "close", 18);
    for (QToolButton* button : {RzBmpButton8, RzBmpButton10})
        button->setIconSize(Scaled(QSize(16, 16)));
    // White pictures on the blue banner: a faint light square under the mouse keeps them
    // readable where the style's own hover panel would hide them.
    Panel2->setStyleSheet(
        "QToolButton { border: none; border-radius: 3px; background: transparent; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 60); }"
        "QToolButton:pressed { background: rgba(0, 0, 0, 40); }"
        "QToolButton:focus { border: 1px solid white; }");
    connect(RzBmpButton8, &QToolButton::clicked, this, &TMain::MinimiseToTray);
    connect(RzBmpButton10, &QToolButton::clicked, this, &TMain::AppExit);
}

void TMain::CreateToolbar() {
    Image6 = new QWidget(this);
    Image6->setObjectName("Image6");
    Image6->setAutoFillBackground(true);
    QPalette pal = Image6->palette();
    pal.setColor(QPalette::Window, QColor(214, 232, 250));
    Image6->setPalette(pal);
    for (size_t i = 0; i < toolButtons.size(); ++i) {
        const auto& design = kToolButtons[i];
        QToolButton* button = IconButton(this, design.name, design.icon, 32);
        button->setToolTip(QString::fromUtf8(design.hint));
        button->setCheckable(true);
        button->setProperty("tag", design.tag);
        // Buttons are spaced 38 design pixels apart from the content top: the third (index 2) sits
        // at y = 98 + 76 = 174 before scaling.
        button->move(Scaled(QPoint(2, kContentOrigin.y() + static_cast<int>(i) * 38)));
        connect(button, &QToolButton::clicked, this,
                [this, tag = design.tag] { RzToolButtonCallClick(tag); });
        toolButtons[i] = button;
    }
}

void TMain::CreateBottomBar() {
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    RzBmpButtonSystem = IconButton(Panel3, "RzBmpButtonSystem", "settings", 42);
    RzBmpButtonSystem->move(Scaled(QPoint(4, 7)));
    // Overrides the 36-pixel icon that IconButton gives a 42-pixel button.
    RzBmpButtonSystem->setIconSize(Scaled(QSize(30, 30)));
    RzBmpButtonSystem->setToolTip("设置");
    RzLabelYH = new QLabel("充100送100", Panel3);
    RzLabelYH->setObjectName("RzLabelYH");
    RzLabelYH->setTextFormat(Qt::PlainText);
    Image11 = new QWidget(this);
    Image11->setObjectName("Image11");
    Image12 = new QWidget(this);
    Image12->setObjectName("Image12");
}

// The call panel is on screen from the start; every other panel is built the first time it
// is needed, which keeps building and memory out of the start-up.
void TMain::CreateCallPanel() {
    PanelCall = new CallPanel(this);
    PanelCall->hide();
    CreateServices();
}

// Builds a content panel: out of sight, in the free client area, in the current language.
void TMain::AddContentPanel(QWidget* panel) {
    panel->hide();
    // Sized to the current content area now; LayoutAreas resizes it later because BuiltPanels
    // includes it.
    panel->setGeometry(ContentArea());
    RelabelPanel(panel);
}

// A page of the language's text file `file` in a read-only memo filling it.
QWidget* TMain::TextPage(QWidget*& page, QPlainTextEdit*& memo, const char* pageName,
                         const char* memoName, std::string_view file) {
    // page and memo are the caller's member pointers, passed by reference, so the first call fills
    // them and later calls return the same page.
    if (page) return page;
    page = NamedPanel(this, pageName);
    memo = Memo(page, memoName);
    AddContentPanel(page);
    // The memo is sized only after AddContentPanel has given the page its geometry, so it fills
    // the whole page.
    memo->setGeometry(page->rect());
    LoadLangText(memo, file);
    return page;
}

QWidget* TMain::ServicePage() {
    return TextPage(FlatPanel5, RzMemo1, "FlatPanel5", "RzMemo1", "1.txt");
}

QWidget* TMain::HelpPage() {
    return TextPage(FlatPanel6, RzMemo3, "FlatPanel6", "RzMemo3", "2.txt");
}

RechargePanel* TMain::rechargePanel() {
    if (!FlatPanelRecharge) {
        FlatPanelRecharge = new RechargePanel(this);
        AddContentPanel(FlatPanelRecharge);
        FlatPanelRecharge->refreshLanguage();
    }
    return FlatPanelRecharge;
}

// The content panels built so far, the call panel first.
std::vector<QWidget*> TMain::BuiltPanels() const {
    std::vector<QWidget*> built;
    // Null entries are panels not built yet and are left out, so callers never touch a panel that
    // does not exist.
    for (QWidget* panel : std::initializer_list<QWidget*>{PanelCall, FlatPanelAddress,
                                                          FlatPanelToll, FlatPanelRecharge,
                                                          FlatPanel5, FlatPanelService, FlatPanel6})
        if (panel) built.push_back(panel);
    return built;
}

QRect TMain::ContentArea() const {
    // Example: a 1075 by 520 window at a scale of one gives the rectangle from (43, 98) to (1071,
    // 463), where 463 is 520 − 56 − 1.
    return QRect(Scaled(kContentOrigin),
                 QPoint(width() - Scaled(4), height() - Scaled(kBottomHeight) - 1));
}

void TMain::CreateTimers() {
    TimerSipRegister = new QTimer(this);
    // TimerSipRegisterTimer runs every 120000 ms, starting from construction.
    TimerSipRegister->setInterval(120000);
    connect(TimerSipRegister, &QTimer::timeout, this, &TMain::TimerSipRegisterTimer);
    TimerSipRegister->start();
    // The promotions line scrolls by moving its first character to the end every second.
    TimerDispYH = new QTimer(this);
    TimerDispYH->setInterval(1000);
    connect(TimerDispYH, &QTimer::timeout, this,
            [this] { RzLabelYH->setText(TickerStep(RzLabelYH->text())); });
}

void TMain::LayoutAreas() {
    const int w = width(), h = height();
    const int banner = Scaled(kBannerHeight), bottom = Scaled(kBottomHeight);
    // Widths of the fixed left and right banner pictures; the middle one takes what remains, never
    // less than zero.
    const int left = Scaled(37), right = Scaled(143);
    Panel2->setGeometry(0, 0, w, banner);
    Image5->setGeometry(0, 0, left, banner);
    Image8->setGeometry(w - right, 0, right, banner);
    Image9->setGeometry(left, 0, std::max(0, w - left - right), banner);
    // Lowered so the pictures stay behind the labels and buttons that share Panel2.
    Image5->lower();
    Image9->lower();
    Image8->lower();
    RzLabel7->setGeometry(Scaled(10), Scaled(4), std::max(0, w - Scaled(60)), Scaled(20));
    // FitTitle measures against the label's width, so it must follow setGeometry.
    FitTitle();
    RzLabelUser->adjustSize();
    RzLabelUser->move(Scaled(QPoint(60, 34)));
    RzLabelUserType->adjustSize();
    RzLabelUserType->move(Scaled(QPoint(60, 50)));
    RzLabel3->adjustSize();
    // The online mark sits 5 pixels right of the user name's edge, so the name must be adjusted
    // first.
    RzLabel3->move(RzLabelUser->geometry().right() + Scaled(5), Scaled(34));
    for (size_t i = 0; i < bannerButtons.size(); ++i)
        bannerButtons[i]->move(Scaled(QPoint(60 + static_cast<int>(i) * 26, 62)));
    RzBmpButton8->move(w - Scaled(47), Scaled(4));
    RzBmpButton10->move(w - Scaled(28), Scaled(4));

    Image6->setGeometry(0, banner, Scaled(36), h - banner - bottom);
    Panel3->setGeometry(0, h - bottom, w, bottom);
    RzLabelYH->setGeometry(Scaled(52), Scaled(18), std::max(0, w - Scaled(60)), Scaled(20));
    Image11->setGeometry(w - 3, 0, 3, h);
    Image12->setGeometry(0, h - 2, w, 2);
    // Raised again on each layout, so panels built since the last one cannot cover the border.
    border_->setGeometry(rect());
    border_->raise();

    // Every panel but the call panel fills the free client area.
    const QRect content = ContentArea();
    // The call panel keeps a fixed width of 204 design pixels at the content's left and does not
    // stretch with the window.
    PanelCall->setGeometry(QRect(content.topLeft(), QSize(Scaled(204), content.height())));
    for (QWidget* panel : BuiltPanels())
        if (panel != PanelCall) panel->setGeometry(content);
    // The memos are resized only once their pages have been built.
    if (RzMemo1) RzMemo1->setGeometry(FlatPanel5->rect());
    if (RzMemo3) RzMemo3->setGeometry(FlatPanel6->rect());
}

// The title keeps its whole text left of the minimise button: in a narrow window a long
// caption is drawn in a smaller font rather than cut off.
void TMain::FitTitle() {
    QFont font = RzLabel7->font();
    // Tries pixel sizes from 13 down to 8 (scaled) and stops at the first that fits; if none fits,
    // the last size tried, 8, is kept.
    for (int size = Scaled(13), smallest = Scaled(8); size >= smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(RzLabel7->text()) <= RzLabel7->width()) break;
    }
    RzLabel7->setFont(font);
}

void TMain::RzToolButtonCallClick(int tag) {
    for (QToolButton* button : toolButtons)
        button->setChecked(button->property("tag") == tag);
    // Only built panels are hidden, so switching never creates a panel that is not asked for.
    for (QWidget* panel : BuiltPanels())
        panel->hide();
    // FlatPanelCallRule is hidden and returned to its place on every switch.
    FlatPanelCallRule->hide();
    FlatPanelCallRule->setGeometry(Scaled(QRect(4, 7, 187, 288)));
    if (FlatPanelRecharge) FlatPanelRecharge->ApplyLanguageLayout();

    QWidget* shown = nullptr;
    switch (tag) {
        case kCall:
            // Call and SMS share PanelCall, which chooses its own page.
            PanelCall->ShowCallPages();
            shown = PanelCall;
            break;
        case kSms:
            PanelCall->ShowSmsPage();
            shown = PanelCall;
            break;
        case kAddress:
            shown = contactsPanel();
            break;
        case kToll:
            shown = historyPanel();
            break;
        case kRecharge:
            // The recharge panel always opens on its card page, whatever page it was left on.
            rechargePanel()->RzPageControlRecharge->setCurrentIndex(RechargePanel::kCardPage);
            shown = FlatPanelRecharge;
            break;
        case kService:
            shown = ServicePage();
            break;
        case kOrder:
            servicesPanel()->RefreshBusinessButtons();
            shown = FlatPanelService;
            break;
        case kHelp:
            shown = HelpPage();
            break;
        default:
            // An unknown tag leaves every panel hidden and no button checked.
            return;
    }
    // Raised so the chosen panel sits above any sibling that shares the content area.
    shown->show();
    shown->raise();
}

// The window region: the union of three rounded rectangles, which rounds every corner by
// 20 pixels except the bottom-left one, which follows a 60-pixel ellipse.
void TMain::Formpait() {
    const int w = width(), h = height();
    // For a 250 by 520 window the second rectangle ends at y 420 and the third starts at x 40, so
    // below y 420 the strip left of x 40 is shaped only by the first rectangle's 60-pixel
    // rounding.
    setMask(RoundedRegion(QRect(0, 0, w, h), 60, 60) +
            RoundedRegion(QRect(0, 0, w, h - 100), 20, 20) +
            RoundedRegion(QRect(40, 400, w - 40, h - 400), 20, 20));
}

void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both the layout and the mask depend on width() and height(), so both are redone on every
    // resize.
    LayoutAreas();
    Formpait();
}

void TMain::Image9MouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || isMaximized()) return;
    // sender() is one of the three banner pictures, the only objects connected to this slot.
    static_cast<BannerPicture*>(sender())->StartMove(event);
}

}  // namespace talvoro
