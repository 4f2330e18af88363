/*
 * Builds the three help links on the dial page, the hidden dialling-rules panel and the
 * customer-service popup menu, and handles their clicks. The object is parented to the page, so it
 * lives as long as the page. Each link click recolours all three links, which leaves only the last
 * one clicked purple. The rules panel toggles from its link and hides on a mouse release inside
 * its memo, caught by this object's filter on the memo's viewport. The hotline item only emits a
 * signal, while the e-mail item runs a modal message window.
 */
#include "services/help_links.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>

#include "services/rates_window.h"
#include "services/send_email_window.h"
#include "shell/browser.h"
#include "shell/controls.h"
#include "shell/language.h"

namespace talvoro {
namespace {

constexpr QColor kNavy(0, 0, 128);
constexpr QColor kPurple(128, 0, 128);

// Adds the link to the row's layout, which the constructor sets on the row before the first call.
LinkLabel* Link(QWidget* row, const char* name, const char* text) {
    auto* link = new LinkLabel(row);
    link->setObjectName(name);
    link->setText(QString::fromUtf8(text));
    row->layout()->addWidget(link);
    return link;
}

}  // namespace

CallHelpLinks::CallHelpLinks(QWidget* page) : QObject(page), page_(page) {
    // A row that spreads the links over the page's width, whatever their language.
    auto* row = Make<QWidget>(page, "PanelHelpLinks", {6, 284, 186, 18});
    // Constructing the layout with `row` as its parent installs it on the row, and Link depends on
    // that.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    RzURLLabel3 = Link(row, "RzURLLabel3", "费率说明");
    RzURLLabelCallrule = Link(row, "RzURLLabelCallrule", "拨号规则");
    RzURLLabel6 = Link(row, "RzURLLabel6", "联系客服");
    connect(RzURLLabel3, &LinkLabel::clicked, this, &CallHelpLinks::RzURLLabel3Click);
    connect(RzURLLabelCallrule, &LinkLabel::clicked, this, &CallHelpLinks::RzURLLabelCallruleClick);
    connect(RzURLLabel6, &LinkLabel::clicked, this, &CallHelpLinks::RzURLLabel6Click);

    // The panel spans y 7 to 295 and the link row spans y 284 to 302, so they overlap between 284
    // and 295. That overlap is why the row is raised over the panel when the panel is shown.
    FlatPanelCallRule = Make<QFrame>(page, "FlatPanelCallRule", {4, 7, 187, 288});
    FlatPanelCallRule->setFrameShape(QFrame::StyledPanel);
    FlatPanelCallRule->hide();
    RzMemoCallRule = Make<QPlainTextEdit>(FlatPanelCallRule, "RzMemoCallRule", {0, 0, 187, 288});
    RzMemoCallRule->setReadOnly(true);
    // Mouse events of a QPlainTextEdit arrive at its viewport, so the filter goes there rather
    // than on the memo.
    RzMemoCallRule->viewport()->installEventFilter(this);

    PopupMenuHotLine = new QMenu(page);
    PopupMenuHotLine->setObjectName("PopupMenuHotLine");
    MenuItemCallHotline = PopupMenuHotLine->addAction("客服电话");
    MenuItemCallHotline->setObjectName("MenuItemCallHotline");
    MenuItemSendEmail = PopupMenuHotLine->addAction("发送邮件");
    MenuItemSendEmail->setObjectName("MenuItemSendEmail");
    connect(MenuItemCallHotline, &QAction::triggered, this,
            &CallHelpLinks::MenuItemCallHotlineClick);
    connect(MenuItemSendEmail, &QAction::triggered, this, &CallHelpLinks::MenuItemSendEmailClick);
}

// All three links are recoloured on every click, so the purple one always follows the last link
// clicked.
void CallHelpLinks::MarkClicked(LinkLabel* clicked) {
    for (LinkLabel* link : {RzURLLabel3, RzURLLabelCallrule, RzURLLabel6})
        link->SetColour(link == clicked ? kPurple : kNavy);
}

void CallHelpLinks::RzURLLabel3Click() {
    MarkClicked(RzURLLabel3);
    OpenWebAddress(RatesPageAddress());
}

// Each showing reads the rules again, so a language change shows at once; rules that cannot
// be read leave the memo as it was.
void CallHelpLinks::RzURLLabelCallruleClick() {
    MarkClicked(RzURLLabelCallrule);
    if (const auto rules = TryReadLangTextFile("3.txt")) RzMemoCallRule->setPlainText(*rules);
    // The same link both shows and hides the panel, and a hidden panel needs no raising or focus.
    FlatPanelCallRule->setVisible(!FlatPanelCallRule->isVisible());
    if (!FlatPanelCallRule->isVisible()) return;
    // The panel reaches down to the links; they stay above it, so a second click hides it.
    FlatPanelCallRule->raise();
    RzURLLabel3->parentWidget()->raise();
    RzMemoCallRule->setFocus();
}

void CallHelpLinks::RzMemoCallRuleClick() {
    FlatPanelCallRule->hide();
}

void CallHelpLinks::RzURLLabel6Click() {
    MarkClicked(RzURLLabel6);
    // popup does not block, and the menu's actions report through their triggered connections.
    PopupMenuHotLine->popup(QCursor::pos());
}

void CallHelpLinks::MenuItemCallHotlineClick() {
    emit hotlineRequested();
}

void CallHelpLinks::MenuItemSendEmailClick() {
    // The window's parent is the page's top-level window. exec blocks until the window closes, and
    // the window is destroyed when this method returns.
    TF_SendEmail window(page_->window());
    window.refreshLanguage();
    window.exec();
}

// Releases anywhere in the memo's viewport hide the panel.
bool CallHelpLinks::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RzMemoCallRule->viewport() && event->type() == QEvent::MouseButtonRelease)
        RzMemoCallRuleClick();
    // The base filter returns false, so the release still reaches the memo.
    return QObject::eventFilter(watched, event);
}

}  // namespace talvoro
