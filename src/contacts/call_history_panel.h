#pragma once

#include <QFrame>
#include <QMenu>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QToolButton>
#include <vector>

namespace talvoro {

class AccountDatabase;

// The call history panel `FlatPanelToll`: the account's Call_Log in collapsible groups by
// kind of call, newest first, at most one group open. A row can be dialled again, deleted
// or saved as a contact; the clear button empties the kind of the group opened last. The
// grid fetches rows as they come into view, so a long history opens at once.
class CallHistoryPanel : public QFrame {
    Q_OBJECT

  public:
    explicit CallHistoryPanel(QWidget* parent = nullptr);

    // The account database the panel lists; set by the main window once it exists.
    void SetDatabase(AccountDatabase* database) { database_ = database; }
    // Lets go of the listed rows; the main window calls it before the database changes
    // account, and the grid then shows nothing until a group is opened again.
    void CloseQuery();

    void RzGroup6CanOpen(QToolButton* group);
    void RzGroup6Close(QToolButton* group);
    // The right button released at `position` (viewport coordinates) of a history grid.
    void RzDBGrid1MouseUp(QTableView* grid, const QPoint& position);
    void MenuItem10Click();
    void MenuItem11Click();
    void MenuItem12Click();
    void RzBmpButton29Click();

    // The group whose grid shows `grid`'s rows, and the other way round.
    QToolButton* GroupOf(const QTableView* grid) const;
    QTableView* GridOf(const QToolButton* group) const;

    // The kind of the last group opened or call made: 3 direct or incoming, 4 callback,
    // 5 conference. The call panel's calls set it through the main window.
    int meCallsType = 0;
    // The type filter of the group opened last; empty for every kind.
    QString mecalltype;
    // The rows of the open group.
    QSqlQueryModel* tmpQuery = nullptr;

    QWidget* RzGroupBar2 = nullptr;
    QToolButton* RzGroup6 = nullptr;
    QToolButton* RzGroup7 = nullptr;
    QToolButton* RzGroup9 = nullptr;
    QToolButton* RzGroup10 = nullptr;
    QToolButton* RzGroup11 = nullptr;
    QTableView* RzDBGrid1 = nullptr;
    QTableView* RzDBGrid2 = nullptr;
    QTableView* RzDBGridCallout = nullptr;
    QTableView* RzDBGridCallback = nullptr;
    QTableView* RzDBGridConference = nullptr;
    QMenu* PopupMenu5 = nullptr;
    QAction* MenuItem10 = nullptr;
    QAction* MenuItem11 = nullptr;
    QAction* MenuItem12 = nullptr;
    QToolButton* RzBmpButton29 = nullptr;

  signals:
    // A row to dial again as a direct call.
    void directDialRequested(const QString& number);
    // A row to dial again as a conference of these members.
    void conferenceDialRequested(const QStringList& members);
    // A row's number to keep as a new contact.
    void saveAsContactRequested(const QString& number);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Group {
        QToolButton* header;
        QTableView* grid;
        QString type;
        int kind;
    };

    void CreateGroups();
    void CreateMenu();
    void CloseAllGroups();
    void OpenListing();
    void LayOutColumns();
    QString CurrentValue(int column) const;
    const Group* FindGroup(const QToolButton* header) const;

    AccountDatabase* database_ = nullptr;
    std::vector<Group> groups_;
    QTableView* openGrid_ = nullptr;
};

// The members of a conference row: the pieces between the commas with their blanks
// removed, empty pieces left out. A long list keeps every member.
QStringList ConferenceMembers(const QString& called);

}  // namespace talvoro
