// The system menu of the bottom bar and the tray icon with its menu.
#include <QApplication>
#include <QCursor>
#include <QUrl>

#include "app/main_window.h"
#include "app/system_menu.h"
#include "platform/operator.h"
#include "shell/browser.h"
#include "shell/icons.h"
#include "shell/language.h"
#include "shell/set_form.h"

namespace talvoro {
namespace {

// The object name is what other code finds the action by: CreateAccountItems looks up N16 and
// MenuItem4 with findChild, so renaming an item here silently breaks that lookup.
QAction* AddItem(QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

}  // namespace

// Must run before CreateAccountItems, which looks up items of PopupMenuSystem, and before
// CreateTray, which hands PopupMenu3 to the tray icon.
void TMain::CreateMenus() {
    PopupMenuSystem = new QMenu(this);
    PopupMenuSystem->setObjectName("PopupMenuSystem");
    // Parented to the menu so it is deleted with it; the account submenu shares the same style
    // object.
    auto* style = new SystemMenuStyle;
    style->setParent(PopupMenuSystem);
    PopupMenuSystem->setStyle(style);
    connect(AddItem(PopupMenuSystem, "MenuItem1", "Talvoro官网"), &QAction::triggered, this,
            [] { OpenInBrowser(QUrl(QString::fromStdString(OperatorWebSite()))); });
    QMenu* account = PopupMenuSystem->addMenu("我的账号");
    account->setStyle(style);
    account->menuAction()->setObjectName("MenuItem2");
    // Left unconnected here; CreateAccountItems wires it to N16Click by name.
    AddItem(account, "N16", "我的账号");
    connect(AddItem(account, "N17", "更改账号"), &QAction::triggered, this, &TMain::MenuItem2Click);
    connect(AddItem(PopupMenuSystem, "MenuItem3", "系统设置"), &QAction::triggered, this,
            &TMain::ShowSettingsWindow);
    // Wired to MenuItem4Click in CreateAccountItems, by name as well.
    AddItem(PopupMenuSystem, "MenuItem4", "修改密码");
    connect(AddItem(PopupMenuSystem, "N5", "软件升级"), &QAction::triggered, this, &TMain::N5Click);
    AddItem(PopupMenuSystem, "N6", "声音测试向导");
    connect(AddItem(PopupMenuSystem, "N7", "帮助"), &QAction::triggered, this,
            [this] { RzToolButtonCallClick(kHelp); });
    // Ends at once: no exit question, volumes not saved, engine not shut down.
    connect(AddItem(PopupMenuSystem, "N8", "退出"), &QAction::triggered, this, [this] {
        showMinimized();
        Terminate();
    });
    connect(RzBmpButtonSystem, &QToolButton::clicked, this, &TMain::RzBmpButtonSystemClick);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName("PopupMenu3");
    connect(AddItem(PopupMenu3, "MenuItem5", "更改账号"), &QAction::triggered, this,
            &TMain::MenuItem2Click);
    PopupMenu3->addSeparator()->setObjectName("N19");
    AddItem(PopupMenu3, "MenuItem6", "上线");
    AddItem(PopupMenu3, "MenuItem7", "通话中");
    AddItem(PopupMenu3, "MenuItem8", "离线");
    PopupMenu3->addSeparator()->setObjectName("N20");
    connect(AddItem(PopupMenu3, "MenuItem9", "显示主界面"), &QAction::triggered, this,
            &TMain::MenuItem9Click);
    PopupMenu3->addSeparator()->setObjectName("N21");
    connect(AddItem(PopupMenu3, "N10", "退出"), &QAction::triggered, this, &TMain::AppExit);
    // findChild returns null for a name not added above, so this list must match the names given
    // to the items.
    for (const char* hidden : {"N19", "MenuItem6", "MenuItem7", "MenuItem8"})
        PopupMenu3->findChild<QAction*>(hidden)->setVisible(false);
}

// Opens the system menu at the mouse, 5 pixels to its left, with its bottom edge there.
void TMain::RzBmpButtonSystemClick() {
    QPoint at = QCursor::pos();
    QSize size = PopupMenuSystem->sizeHint();
    // With the cursor at (400, 600) and a menu 200 pixels high, the popup opens at (395, 400), so
    // its bottom edge sits at the cursor.
    PopupMenuSystem->popup(QPoint(at.x() - 5, at.y() - size.height()));
}

void TMain::CreateTray() {
    RzTrayIcon1 = new QSystemTrayIcon(Icon("talvoro"), this);
    RzTrayIcon1->setObjectName("RzTrayIcon1");
    RzTrayIcon1->setContextMenu(PopupMenu3);
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trays of the StatusNotifierItem kind send a single click only.
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    MenuItem9Click();
                // The right-click handler runs besides the context menu that Qt opens itself.
                if (reason == QSystemTrayIcon::Context) RzTrayIcon1RButtonDown();
            });
}

// A right-button press shows the items 0, 5, 6, 7 and 8; the status items stay hidden.
void TMain::RzTrayIcon1RButtonDown() {
    const QList<QAction*> items = PopupMenu3->actions();
    // Positions follow the order of insertion in CreateMenus: 0 the change-account item, 5
    // separator N20, 6 show window, 7 separator N21, 8 exit; positions 1 to 4 are N19 and the
    // three status items, so reordering items there changes what shows.
    for (int position : {0, 5, 6, 7, 8})
        if (position < items.size()) items[position]->setVisible(true);
}

void TMain::MenuItem9Click() {
    // Restoring from minimised raises a window-state change, which changeEvent answers by clearing
    // the missed-call count.
    showNormal();
    raise();
    activateWindow();
}

}  // namespace talvoro
