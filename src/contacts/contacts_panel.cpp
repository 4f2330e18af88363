/*
 * Builds the contacts panel: a tree of seven group rows taken from kContactGroups, with the add
 * and batch delete buttons and the contact menu. refreshtree rebuilds each group's contacts as
 * child rows from the database. A click on a contact, or a menu request over one, first makes it
 * current_ by reading its full row by key. The menu actions and the click then work on current_,
 * not on the tree item. Each window opened from here shares the panel's database, and the ones
 * that end with OK are followed by refreshtree, so the counts in the captions follow the stored
 * rows.
 */
#include "contacts/contacts_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>

#include "contacts/contact_groups.h"
#include "contacts/delete_window.h"
#include "contacts/engine_error.h"
#include "contacts/phone_book.h"
#include "protocol/text_helpers.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

// Language keys of the buttons and menu entries, paired with the object names the constructor and
// CreateMenu give those widgets; both names must stay equal for ApplyTexts to relabel them.
constexpr TextBinding kPanelTexts[] = {
    {{"main", "bmpt25"}, "RzBmpButton25"},
    {{"main", "bmpt30"}, "RzBmpButton30"},
    {{"main", "N1"}, "N1"},
    {{"main", "n2"}, "N2"},
    {{"main", "N3"}, "N3"},
    {{"main", "N4"}, "N4"},
    {{"main", "N18"}, "N18"},
};

// The lines of a contact's hint: sex, age, home phone, office phone, mobile, fax.
constexpr LangKey kHintLabels[] = {
    {"main", "contacthint1"}, {"main", "contacthint2"}, {"main", "contacthint3"},
    {"main", "contacthint4"}, {"main", "contacthint5"}, {"main", "contacthint6"},
};
// Positions in a group's rows: 编号, 姓名, then the columns of the hint in its order.
constexpr int kIdColumn = 0;
constexpr int kNameColumn = 1;
// Column 2 is 性别. With six hint labels the hint reads columns 2 to 7, which matches the eight
// columns SelectGroupContacts returns.
constexpr int kFirstHintColumn = 2;

// The bar's pictures: 0 an open group, 1 a closed group, 2 a contact.
enum Picture { kOpenGroup = 0, kClosedGroup = 1, kContact = 2 };

// Draws each picture on a transparent 16 by 16 pixmap. A contact is a head circle over a chord of
// 0 to 180 degrees (Qt counts in sixteenths), an open group is a triangle pointing down, and a
// closed group is one pointing right.
QIcon BarPicture(Picture picture) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 100, 200));
    if (picture == kContact) {
        p.drawEllipse(QRectF(5, 1.5, 6, 6));
        p.drawChord(QRectF(2, 8.5, 12, 12), 0, 180 * 16);
    } else if (picture == kOpenGroup) {
        p.drawPolygon(QPolygonF({{3, 5}, {13, 5}, {8, 11}}));
    } else {
        p.drawPolygon(QPolygonF({{5, 3}, {11, 8}, {5, 13}}));
    }
    return QIcon(pixmap);
}

// After refreshtree a group caption carries a count; this gives back the bare name, which is the
// stored 类型 and the value compared in queries.
QString Stripped(const QString& caption) {
    return QString::fromStdString(StripCount(caption.toStdString()));
}

// The caption form that refreshtree writes: the bare name with AppendCount's count added.
QString Counted(const QString& name, int count) {
    return QString::fromStdString(AppendCount(name.toStdString(), count));
}

// Groups are top-level rows and have no parent, so only contacts pass. A null item, which itemAt
// gives over empty space, is not a contact.
bool IsContact(const QTreeWidgetItem* item) {
    return item && item->parent();
}

}  // namespace

// The layout below adds RzGroupBar3, so CreateGroupBar must run before it.
ContactsPanel::ContactsPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("FlatPanelAddress");
    CreateGroupBar();
    CreateMenu();
    RzBmpButton25 = new QToolButton(this);
    RzBmpButton25->setObjectName("RzBmpButton25");
    RzBmpButton25->setText("添加");
    RzBmpButton30 = new QToolButton(this);
    RzBmpButton30->setObjectName("RzBmpButton30");
    RzBmpButton30->setText("删除");
    connect(RzBmpButton25, &QToolButton::clicked, this, &ContactsPanel::RzBmpButton25Click);
    connect(RzBmpButton30, &QToolButton::clicked, this, &ContactsPanel::RzBmpButton30Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(RzBmpButton25);
    buttons->addWidget(RzBmpButton30);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(RzGroupBar3);
    layout->addLayout(buttons);
}

void ContactsPanel::CreateGroupBar() {
    RzGroupBar3 = new QTreeWidget(this);
    RzGroupBar3->setObjectName("RzGroupBar3");
    RzGroupBar3->setHeaderHidden(true);
    RzGroupBar3->setColumnCount(1);
    // Groups open and close by a click on their caption and show it by their picture.
    RzGroupBar3->setRootIsDecorated(false);
    RzGroupBar3->setExpandsOnDoubleClick(false);
    RzGroupBar3->setUniformRowHeights(true);
    RzGroupBar3->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont bold = RzGroupBar3->font();
    bold.setBold(true);
    // One top-level row per design entry, in array order, so bar position i is kContactGroups[i];
    // refreshLanguage relies on that. Groups are enabled but not selectable, start closed, and
    // keep their control name under UserRole.
    for (const ContactGroupDesign& design : kContactGroups) {
        auto* group = new QTreeWidgetItem(RzGroupBar3, {QString::fromUtf8(design.caption)});
        group->setData(0, Qt::UserRole, QString::fromUtf8(design.control));
        group->setIcon(0, BarPicture(kClosedGroup));
        group->setFont(0, bold);
        group->setBackground(0, QColor(214, 232, 250));
        group->setFlags(Qt::ItemIsEnabled);
    }
    connect(RzGroupBar3, &QTreeWidget::itemExpanded, this, &ContactsPanel::RzGroup12CanOpen);
    connect(RzGroupBar3, &QTreeWidget::itemCollapsed, this, &ContactsPanel::RzGroup6Close);
    // A click on a group toggles it. That raises itemExpanded or itemCollapsed, which swaps the
    // group's picture. A click on a contact goes to RzGroup18Items0Click instead.
    connect(RzGroupBar3, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (IsContact(item))
            RzGroup18Items0Click(item);
        else
            item->setExpanded(!item->isExpanded());
    });
    connect(RzGroupBar3, &QTreeWidget::customContextMenuRequested, this,
            &ContactsPanel::ShowPopupMenu);
}

void ContactsPanel::CreateMenu() {
    PopupMenuAddress = new QMenu(this);
    PopupMenuAddress->setObjectName("PopupMenuAddress");
    // Each entry gets its object name, so ApplyTexts can find it, and its handler.
    auto add = [this](const char* name, const char* text, void (ContactsPanel::*handler)()) {
        QAction* action = PopupMenuAddress->addAction(QString::fromUtf8(text));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    N1 = add("N1", "呼叫", &ContactsPanel::N1Click);
    N2 = add("N2", "修改", &ContactsPanel::N2Click);
    N3 = add("N3", "删除", &ContactsPanel::N3Click);
    // N4 is a submenu. RzGroup18ItemPopupMenu rebuilds its entries before each popup, and its
    // triggered signal hands the chosen entry to MyClick.
    N4 = PopupMenuAddress->addMenu("移至->");
    N4->setObjectName("N4");
    connect(N4, &QMenu::triggered, this, &ContactsPanel::MyClick);
    N18 = add("N18", "查看", &ContactsPanel::N18Click);
}

QString ContactsPanel::GroupName(int position) const {
    return Stripped(Group(position)->text(0));
}

void ContactsPanel::refreshLanguage() {
    // Captions get the translated name without a count; the counts come back at the next
    // refreshtree.
    for (int i = 0; i < kGroupCount; ++i)
        Group(i)->setText(0, LangText(kContactGroups[i].captionKey));
    ApplyTexts(this, kPanelTexts);
}

void ContactsPanel::refreshtree() {
    if (!database_) return;
    QStringList hintLabels;
    for (const LangKey& key : kHintLabels)
        hintLabels << LangText(key);
    // Repainting is held off while children are replaced. The loop stops at the first refused
    // select, so at most one message box appears, and the groups after it keep their previous
    // rows.
    RzGroupBar3->setUpdatesEnabled(false);
    for (int i = 0; i < kGroupCount; ++i)
        if (!FillGroup(Group(i), hintLabels)) break;
    RzGroupBar3->setUpdatesEnabled(true);
}

bool ContactsPanel::FillGroup(QTreeWidgetItem* group, const QStringList& hintLabels) {
    // The bare name is the stored 类型. With the count still in the caption, the select would match
    // nothing.
    const QString name = Stripped(group->text(0));
    SqlOutcome rows = SelectGroupContacts(*database_, name);
    // A refused select leaves the group's old children untouched.
    if (!Succeeded(rows)) return false;
    // Old contact items are taken out and freed before the new ones go in. current_ survives this
    // because it holds a key and a row, not a tree item.
    qDeleteAll(group->takeChildren());
    QList<QTreeWidgetItem*> items;
    const QIcon picture = BarPicture(kContact);
    while (rows.rows.next()) {
        auto* item = new QTreeWidgetItem({rows.rows.value(kNameColumn).toString()});
        item->setData(0, Qt::UserRole, rows.rows.value(kIdColumn));
        item->setIcon(0, picture);
        QStringList hint;
        for (int line = 0; line < hintLabels.size(); ++line)
            hint << hintLabels[line] + rows.rows.value(kFirstHintColumn + line).toString();
        item->setToolTip(0, hint.join('\n'));
        items << item;
    }
    group->addChildren(items);
    // The caption is rebuilt from the bare name, so repeated refreshes never stack counts.
    group->setText(0, Counted(name, static_cast<int>(items.size())));
    return true;
}

void ContactsPanel::RzGroup12CanOpen(QTreeWidgetItem* group) {
    group->setIcon(0, BarPicture(kOpenGroup));
}

void ContactsPanel::RzGroup6Close(QTreeWidgetItem* group) {
    group->setIcon(0, BarPicture(kClosedGroup));
}

// The clicked contact itself becomes current, by its key: two contacts of one name, in
// one group or in two open groups, each stay themselves.
bool ContactsPanel::MakeCurrent(QTreeWidgetItem* item) {
    // The key is the 编号 that FillGroup stored under UserRole. A refused select keeps the previous
    // current_; a row that no longer exists clears it.
    if (!database_ || !IsContact(item)) return false;
    const qint64 id = item->data(0, Qt::UserRole).toLongLong();
    SqlOutcome row = SelectContact(*database_, id);
    if (!Succeeded(row)) return false;
    if (!row.rows.next()) {
        current_.reset();
        return false;
    }
    current_ = CurrentContact{id, ContactOfRow(row.rows)};
    return true;
}

void ContactsPanel::RzGroup18Items0Click(QTreeWidgetItem* item) {
    if (MakeCurrent(item)) N9Click();
}

bool ContactsPanel::RzGroup18ItemPopupMenu(QTreeWidgetItem* item) {
    if (!MakeCurrent(item)) return false;
    // The contact's own group name is compared without its count, the same form GroupName returns.
    const QString own = Stripped(item->parent()->text(0));
    N4->clear();
    for (int i = 0; i < kGroupCount; ++i) {
        const QString name = GroupName(i);
        if (name == own) continue;
        // Every group except the contact's own is offered, named without its count so MyClick can
        // store the text directly as 类型. Object names carry the bar position: a contact in 家人 gets
        // entries A0 and A2 to A6.
        N4->addAction(name)->setObjectName("A" + QString::number(i));
    }
    return true;
}

void ContactsPanel::ShowPopupMenu(const QPoint& at) {
    // itemAt and the popup position both use viewport coordinates. The menu opens only over a
    // contact whose row could be read.
    if (RzGroup18ItemPopupMenu(RzGroupBar3->itemAt(at)))
        PopupMenuAddress->popup(RzGroupBar3->viewport()->mapToGlobal(at));
}

void ContactsPanel::N9Click() {
    // A contact without a mobile number emits nothing.
    if (current_ && !current_->record.mobile.isEmpty())
        emit numberSelected(current_->record.mobile);
}

void ContactsPanel::N1Click() {
    // The call request carries whatever mobile is stored, an empty one included.
    if (current_) emit callRequested(current_->record.mobile);
}

void ContactsPanel::N2Click() {
    if (!current_) return;
    // ModeS is set before FillFrom, which shows the key in RzEdit1 only while ModeS is empty.
    // editbh is the key that SaveCollected updates. refreshLanguage runs before FillFrom because
    // it resets the group box to the first group.
    TPhone_book book(*database_, this);
    book.refreshLanguage();
    book.ModeS = "Edit";
    book.editbh = QString::number(current_->id);
    book.FillFrom(current_->id, current_->record);
    if (book.exec() == kModalOk) refreshtree();
}

void ContactsPanel::N3Click() {
    if (!current_) return;
    if (!AskOkCancelTitled(LangText("main", "contactasktitle"), LangText("main", "contactask")))
        return;
    // A refused delete keeps the contact current and leaves the tree as it is.
    if (!Succeeded(DeleteContact(*database_, current_->id))) return;
    current_.reset();
    refreshtree();
}

// A failed move changes nothing and says nothing; the groups are rebuilt either way.
void ContactsPanel::MyClick(QAction* item) {
    if (!current_) return;
    MoveContact(*database_, current_->id, item->text());
    refreshtree();
}

void ContactsPanel::N18Click() {
    if (!current_) return;
    TPhone_book book(*database_, this);
    book.refreshLanguage();
    book.FillFrom(current_->id, current_->record);
    book.MakeReadOnly();
    // The view is read-only and its result is ignored, so the tree is not rebuilt.
    book.exec();
}

void ContactsPanel::RzBmpButton25Click() {
    // The tree is rebuilt only when the window closed with OK, that is, after a stored add.
    if (ShowAddWindow({}) == kModalOk) refreshtree();
}

void ContactsPanel::AddContactWithNumber(const QString& mobile) {
    // The result is ignored here and the tree is rebuilt either way.
    ShowAddWindow(mobile);
    refreshtree();
}

int ContactsPanel::ShowAddWindow(const QString& mobile) {
    // Without a database no window opens and the result reads as cancel.
    if (!database_) return kModalCancel;
    TPhone_book book(*database_, this);
    book.ModeS = "Add";
    book.refreshLanguage();
    // The number goes in after refreshLanguage; the add button passes an empty one.
    book.RzEdit4->setText(mobile);
    return book.exec();
}

void ContactsPanel::RzBmpButton30Click() {
    if (!database_) return;
    TF_delete window(*database_, this);
    window.refreshLanguage();
    // The batch delete window ends with OK only after every chosen name was deleted.
    if (window.exec() == kModalOk) refreshtree();
}

}  // namespace talvoro
