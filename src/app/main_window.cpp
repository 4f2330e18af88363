#include "app/main_window.h"

#include <QFont>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "app/banner_picture.h"
#include "services/marketing.h"
#include "services/services_panel.h"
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
constexpr QPoint kContentOrigin(43, 98);

struct ToolButtonDesign {
    const char* name;
    int tag;
    const char* glyph;
    const char* hint;
};

// The eight toolbar buttons from top to bottom.
constexpr ToolButtonDesign kToolButtons[] = {
    {"RzToolButtonCall", TMain::kCall, "\u260E", "电话 CALL"},
    {"RzToolButtonSMS", TMain::kSms, "\u2709", "短信 SMS"},
    {"RzToolButtonAddress", TMain::kAddress, "\u263A", "联系人"},
    {"RzToolButtonToll", TMain::kToll, "\u2630", "通话记录"},
    {"RzToolButtonRecharge", TMain::kRecharge, "\u00A5", "充值"},
    {"RzToolButtonService", TMain::kService, "\u260F", "客户中心"},
    {"RzToolButtonOrder", TMain::kOrder, "\u2605", "新业务订购"},
    {"RzToolButtonHelp", TMain::kHelp, "?", "帮助"},
};

struct BannerButtonDesign {
    const char* name;
    const char* glyph;
    const char* hint;
};

constexpr BannerButtonDesign kBannerButtons[] = {
    {"RzToolButtonBalance", "\u00A5", "余额"},   {"RzToolButtonNews", "\u2691", "优惠活动"},
    {"RzToolButtonScore", "\u2605", "积分"},     {"RzToolButtonFee", "%", "费率"},
    {"RzToolButtonRecommend", "\u263A", "推荐"},
};

QToolButton* GlyphButton(QWidget* parent, const char* name, const char* glyph, int size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QString::fromUtf8(glyph));
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    QFont font = button->font();
    font.setPixelSize(size * 3 / 5);
    button->setFont(font);
    return button;
}

QWidget* NamedPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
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
    setMinimumSize(kStartWidth, kDesignHeight);
    resize(kDesignWidth, kDesignHeight);

    CreateBanner();
    CreateToolbar();
    CreateBottomBar();
    CreatePanels();
    CreateMenus();
    border_ = new FrameLine(this, 20, 60);
    CreateTimers();

    resize(kStartWidth, kDesignHeight);
    Formpait();
}

TMain::~TMain() = default;

void TMain::CreateBanner() {
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Image5 = new BannerPicture(BannerPicture::Part::Left, Panel2);
    Image5->setObjectName("Image5");
    Image9 = new BannerPicture(BannerPicture::Part::Middle, Panel2);
    Image9->setObjectName("Image9");
    Image8 = new BannerPicture(BannerPicture::Part::Right, Panel2);
    Image8->setObjectName("Image8");
    for (BannerPicture* picture : {Image5, Image9, Image8})
        connect(picture, &BannerPicture::pressed, this, &TMain::Image9MouseDown);

    auto whiteLabel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, Panel2);
        label->setObjectName(name);
        label->setStyleSheet("color: white; background: transparent;");
        return label;
    };
    RzLabel7 = whiteLabel("RzLabel7", "Talvoro");
    QFont bold = RzLabel7->font();
    bold.setBold(true);
    RzLabel7->setFont(bold);
    Image2 = new QLabel(Panel2);
    Image2->setObjectName("Image2");
    Image2->setGeometry(6, 31, 48, 48);
    Image2->setScaledContents(true);
    RzLabelUser = whiteLabel("RzLabelUser", "");
    RzLabelUserType = whiteLabel("RzLabelUserType", "");
    RzLabel3 = new QLabel("[在线]", Panel2);
    RzLabel3->setObjectName("RzLabel3");

    for (size_t i = 0; i < bannerButtons.size(); ++i) {
        const auto& design = kBannerButtons[i];
        bannerButtons[i] = GlyphButton(Panel2, design.name, design.glyph, 22);
        bannerButtons[i]->setToolTip(QString::fromUtf8(design.hint));
        bannerButtons[i]->setStyleSheet("color: white;");
    }
    RzBmpButton8 = GlyphButton(Panel2, "RzBmpButton8", "\u2013", 18);
    RzBmpButton10 = GlyphButton(Panel2, "RzBmpButton10", "\u00D7", 18);
    RzBmpButton8->setStyleSheet("color: white;");
    RzBmpButton10->setStyleSheet("color: white;");
    connect(RzBmpButton8, &QToolButton::clicked, this, &QWidget::showMinimized);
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
        QToolButton* button = GlyphButton(this, design.name, design.glyph, 32);
        button->setToolTip(QString::fromUtf8(design.hint));
        button->setCheckable(true);
        button->setProperty("tag", design.tag);
        button->move(2, kContentOrigin.y() + static_cast<int>(i) * 38);
        connect(button, &QToolButton::clicked, this,
                [this, tag = design.tag] { RzToolButtonCallClick(tag); });
        toolButtons[i] = button;
    }
}

void TMain::CreateBottomBar() {
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    RzBmpButtonSystem = GlyphButton(Panel3, "RzBmpButtonSystem", "\u2699", 42);
    RzBmpButtonSystem->move(4, 7);
    RzBmpButtonSystem->setToolTip("设置");
    RzLabelYH = new QLabel("充100送100", Panel3);
    RzLabelYH->setObjectName("RzLabelYH");
    Image11 = new QWidget(this);
    Image11->setObjectName("Image11");
    Image12 = new QWidget(this);
    Image12->setObjectName("Image12");
}

void TMain::CreatePanels() {
    PanelCall = new CallPanel(this);
    PanelCall->hide();
    FlatPanelAddress = NamedPanel(this, "FlatPanelAddress");
    FlatPanelToll = NamedPanel(this, "FlatPanelToll");
    FlatPanelRecharge = NamedPanel(this, "FlatPanelRecharge");
    RzPageControlRecharge = new QTabWidget(FlatPanelRecharge);
    RzPageControlRecharge->setObjectName("RzPageControlRecharge");
    for (const char* sheet : {"TabSheet11", "TabSheet12", "TabSheet13"}) {
        auto* page = new QWidget(RzPageControlRecharge);
        page->setObjectName(sheet);
        RzPageControlRecharge->addTab(page, QString());
    }
    RzMemo2 = Memo(RzPageControlRecharge->widget(2), "RzMemo2");
    FlatPanel5 = NamedPanel(this, "FlatPanel5");
    RzMemo1 = Memo(FlatPanel5, "RzMemo1");
    FlatPanel6 = NamedPanel(this, "FlatPanel6");
    RzMemo3 = Memo(FlatPanel6, "RzMemo3");
    CreateServices();
}

void TMain::CreateTimers() {
    TimerSipRegister = new QTimer(this);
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
    Panel2->setGeometry(0, 0, w, kBannerHeight);
    Image5->setGeometry(0, 0, 37, kBannerHeight);
    Image8->setGeometry(w - 143, 0, 143, kBannerHeight);
    Image9->setGeometry(37, 0, std::max(0, w - 37 - 143), kBannerHeight);
    Image5->lower();
    Image9->lower();
    Image8->lower();
    RzLabel7->setGeometry(10, 4, std::max(0, w - 60), 20);
    RzLabelUser->adjustSize();
    RzLabelUser->move(60, 34);
    RzLabelUserType->adjustSize();
    RzLabelUserType->move(60, 50);
    RzLabel3->adjustSize();
    RzLabel3->move(RzLabelUser->geometry().right() + 5, 34);
    for (size_t i = 0; i < bannerButtons.size(); ++i)
        bannerButtons[i]->move(60 + static_cast<int>(i) * 26, 62);
    RzBmpButton8->move(w - 47, 4);
    RzBmpButton10->move(w - 28, 4);

    Image6->setGeometry(0, kBannerHeight, 36, h - kBannerHeight - kBottomHeight);
    Panel3->setGeometry(0, h - kBottomHeight, w, kBottomHeight);
    RzLabelYH->setGeometry(52, 18, std::max(0, w - 60), 20);
    Image11->setGeometry(w - 3, 0, 3, h);
    Image12->setGeometry(0, h - 2, w, 2);
    border_->setGeometry(rect());
    border_->raise();

    // Every panel but the call panel fills the free client area.
    const QRect content(kContentOrigin, QPoint(w - 4, h - kBottomHeight - 1));
    PanelCall->setGeometry(QRect(kContentOrigin, QSize(204, content.height())));
    for (QWidget* panel : {FlatPanelAddress, FlatPanelToll, FlatPanelRecharge, FlatPanel5,
                           FlatPanelService, FlatPanel6})
        panel->setGeometry(content);
    RzPageControlRecharge->setGeometry(FlatPanelRecharge->rect());
    RzMemo2->setGeometry(RzPageControlRecharge->widget(2)->rect());
    RzMemo1->setGeometry(FlatPanel5->rect());
    RzMemo3->setGeometry(FlatPanel6->rect());
}

void TMain::RzToolButtonCallClick(int tag) {
    for (QToolButton* button : toolButtons)
        button->setChecked(button->property("tag") == tag);
    for (QWidget* panel : {static_cast<QWidget*>(PanelCall), FlatPanelAddress, FlatPanelToll,
                           FlatPanelRecharge, FlatPanel5, FlatPanelService, FlatPanel6})
        panel->hide();
    FlatPanelCallRule->hide();
    FlatPanelCallRule->setGeometry(4, 7, 187, 288);

    QWidget* shown = nullptr;
    switch (tag) {
        case kCall:
            PanelCall->ShowCallPages();
            shown = PanelCall;
            break;
        case kSms:
            PanelCall->ShowSmsPage();
            shown = PanelCall;
            break;
        case kAddress:
            shown = FlatPanelAddress;
            break;
        case kToll:
            shown = FlatPanelToll;
            break;
        case kRecharge:
            RzPageControlRecharge->setCurrentIndex(0);
            shown = FlatPanelRecharge;
            break;
        case kService:
            shown = FlatPanel5;
            break;
        case kOrder:
            servicesPanel_->RefreshBusinessButtons();
            shown = FlatPanelService;
            break;
        case kHelp:
            shown = FlatPanel6;
            break;
        default:
            return;
    }
    shown->show();
    shown->raise();
}

// The window region: the union of three rounded rectangles, which rounds every corner by
// 20 pixels except the bottom-left one, which follows a 60-pixel ellipse.
void TMain::Formpait() {
    const int w = width(), h = height();
    setMask(RoundedRegion(QRect(0, 0, w, h), 60, 60) +
            RoundedRegion(QRect(0, 0, w, h - 100), 20, 20) +
            RoundedRegion(QRect(40, 400, w - 40, h - 400), 20, 20));
}

void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutAreas();
    Formpait();
}

void TMain::Image9MouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || isMaximized()) return;
    static_cast<BannerPicture*>(sender())->StartMove(event);
}

}  // namespace talvoro
