#pragma once

#include <QFrame>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <optional>

#include "contacts/database_statements.h"

// The contacts panel `FlatPanelAddress`: the phone book as seven fixed groups, each caption
// showing its number of contacts, with the contact menu (call, edit, delete, move to
// another group, view) and the add and batch delete buttons. A click on a contact offers
// its mobile number to whichever page asked for one; the main window decides where it goes.
namespace talvoro {

class ContactsPanel : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kGroupCount = 7;

    explicit ContactsPanel(QWidget* parent = nullptr);

    // The database every statement of the panel and its windows runs on; none until the
    // first sign-in, and then the panel stays empty.
    void SetDatabase(AccountDatabase* database) { database_ = database; }

    void refreshLanguage();
    // Rebuilds every group from the database and puts its count in its caption.
    void refreshtree();

    // The group at `position` in bar order, and its name without the count.
    QTreeWidgetItem* Group(int position) const { return RzGroupBar3->topLevelItem(position); }
    QString GroupName(int position) const;

    void RzGroup12CanOpen(QTreeWidgetItem* group);
    void RzGroup6Close(QTreeWidgetItem* group);
    // Makes the contact current and fills the move submenu; false for anything but a
    // contact, and then no menu opens.
    bool RzGroup18ItemPopupMenu(QTreeWidgetItem* item);
    void RzGroup18Items0Click(QTreeWidgetItem* item);
    void N1Click();
    void N2Click();
    void N3Click();
    void N9Click();
    void N18Click();
    void MyClick(QAction* item);
    void RzBmpButton25Click();
    void RzBmpButton30Click();

    // Opens the phone book window to add a contact with this mobile number, then rebuilds
    // the groups whatever the window's result.
    void AddContactWithNumber(const QString& mobile);

    QTreeWidget* RzGroupBar3;
    QToolButton* RzBmpButton25;
    QToolButton* RzBmpButton30;
    QMenu* PopupMenuAddress;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QMenu* N4;
    QAction* N18;

  signals:
    // A contact was clicked: its mobile number, for the page whose find button was pressed.
    void numberSelected(const QString& number);
    // The contact menu's call: dial this number.
    void callRequested(const QString& number);

  private:
    struct CurrentContact {
        qint64 id;
        ContactRecord record;
    };

    void CreateGroupBar();
    void CreateMenu();
    // False when the engine refused the statement (and said why).
    bool FillGroup(QTreeWidgetItem* group, const QStringList& hintLabels);
    // The phone book window in adding mode with the mobile box filled; its result.
    int ShowAddWindow(const QString& mobile);
    bool MakeCurrent(QTreeWidgetItem* item);
    void ShowPopupMenu(const QPoint& at);

    AccountDatabase* database_ = nullptr;
    std::optional<CurrentContact> current_;
};

}  // namespace talvoro
