/*
 * Builds the call-history panel as five header buttons over five hidden table views that all share
 * one query model, tmpQuery. Clicking a header closes every group, records that group's kind and
 * type filter in meCallsType and mecalltype, reloads tmpQuery through SelectCallLog, and attaches
 * it to the group's grid, which becomes openGrid_. A right-button release on a grid's viewport
 * reaches eventFilter, which opens the row menu. The menu's actions read openGrid_'s current row
 * through CurrentValue and then emit a dial or save signal, or delete the row and reload. Database
 * steps do nothing until SetDatabase has been called, and each engine error is shown to the user
 * and ends the step.
 */
#include "contacts/call_history_panel.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "contacts/account_database.h"
#include "contacts/database_statements.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "shell/design_scale.h"
#include "shell/language.h"
#include "shell/message_box.h"

namespace talvoro {
namespace {

// Columns of the listing, whatever their captions.
constexpr int kIdColumn = 0;
constexpr int kCallerColumn = 1;
constexpr int kCalledColumn = 2;
constexpr int kStartColumn = 3;
// MenuItem10Click compares meCallsType with this kind to choose between the conference and the
// direct dial signal.
constexpr int kConferenceKind = 5;

// The object names of a header and its grid, the header caption, the type filter that becomes
// mecalltype, the kind that becomes meCallsType, and whether the header is visible.
struct GroupDesign {
    const char* header;
    const char* caption;
    const char* grid;
    const char* type;
    int kind;
    bool shown;
};

// The groups of the bar from top to bottom. Callback rows are listed only under all calls:
// their own group stays hidden.
constexpr GroupDesign kGroups[] = {
    {"RzGroup6", "所有电话", "RzDBGrid1", "", 3, true},
    {"RzGroup7", "呼入电话", "RzDBGrid2", "CALLIN", 3, true},
    {"RzGroup9", "已直拨电话", "RzDBGridCallout", "CALLOUT", 3, true},
    {"RzGroup10", "已回拨电话", "RzDBGridCallback", "CALLBACK", 4, false},
    {"RzGroup11", "已会议拨打电话", "RzDBGridConference", "CONFERENCE", kConferenceKind, true},
};

// A right arrow marks a closed group; a header whose design is not shown stays hidden, but its
// grid is still built.
QToolButton* MakeHeader(QWidget* bar, const GroupDesign& design) {
    auto* header = new QToolButton(bar);
    header->setObjectName(design.header);
    header->setText(QString::fromUtf8(design.caption));
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(Qt::RightArrow);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setFixedHeight(Scaled(24));
    header->setVisible(design.shown);
    return header;
}

// Each grid is read-only, selects one whole row at a time, and starts hidden like a closed group.
QTableView* MakeGrid(QWidget* bar, const char* name) {
    auto* grid = new QTableView(bar);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(Scaled(20));
    grid->verticalHeader()->hide();
    grid->hide();
    return grid;
}

// The database's own message, as the application reports any engine error.
bool Reported(const SqlOutcome& outcome) {
    // Returns true once the error has been shown, so callers can write "if (Reported(...))
    // return".
    if (outcome.ok()) return false;
    ShowMessage(outcome.error.text());
    return true;
}

}  // namespace

// Worked example: " 100, ,200," gives ["100", "200"].
QStringList ConferenceMembers(const QString& called) {
    QStringList members;
    for (const QString& piece : called.split(',')) {
        if (!piece.trimmed().isEmpty()) members << piece.trimmed();
    }
    return members;
}

CallHistoryPanel::CallHistoryPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("FlatPanelToll");
    tmpQuery = new QSqlQueryModel(this);
    tmpQuery->setObjectName("tmpQuery");
    CreateGroups();
    CreateMenu();
    RzBmpButton29 = new QToolButton(this);
    RzBmpButton29->setObjectName("RzBmpButton29");
    RzBmpButton29->setText("清除记录");
    connect(RzBmpButton29, &QToolButton::clicked, this, &CallHistoryPanel::RzBmpButton29Click);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(RzGroupBar2, 1);
    layout->addWidget(RzBmpButton29, 0, Qt::AlignLeft);
}

void CallHistoryPanel::CreateGroups() {
    RzGroupBar2 = new QWidget(this);
    RzGroupBar2->setObjectName("RzGroupBar2");
    auto* bar = new QVBoxLayout(RzGroupBar2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(1);
    // Each grid's viewport is watched so that right-button releases reach eventFilter. The
    // header's click closes the group when its grid is visible and opens it otherwise.
    for (const GroupDesign& design : kGroups) {
        Group group{MakeHeader(RzGroupBar2, design), MakeGrid(RzGroupBar2, design.grid),
                    QString::fromUtf8(design.type), design.kind};
        bar->addWidget(group.header);
        bar->addWidget(group.grid, 1);
        group.grid->viewport()->installEventFilter(this);
        connect(group.header, &QToolButton::clicked, this, [this, header = group.header] {
            if (!GridOf(header)->isHidden())
                RzGroup6Close(header);
            else
                RzGroup6CanOpen(header);
        });
        groups_.push_back(group);
    }
    // The trailing stretch keeps the headers packed at the top when every grid is hidden.
    bar->addStretch(0);
    // These aliases follow kGroups by position, so reordering kGroups changes which header and
    // grid each name refers to.
    RzGroup6 = groups_[0].header;
    RzGroup7 = groups_[1].header;
    RzGroup9 = groups_[2].header;
    RzGroup10 = groups_[3].header;
    RzGroup11 = groups_[4].header;
    RzDBGrid1 = groups_[0].grid;
    RzDBGrid2 = groups_[1].grid;
    RzDBGridCallout = groups_[2].grid;
    RzDBGridCallback = groups_[3].grid;
    RzDBGridConference = groups_[4].grid;
}

void CallHistoryPanel::CreateMenu() {
    PopupMenu5 = new QMenu(this);
    PopupMenu5->setObjectName("PopupMenu5");
    MenuItem10 = PopupMenu5->addAction("拨打");
    MenuItem10->setObjectName("MenuItem10");
    MenuItem11 = PopupMenu5->addAction("删除");
    MenuItem11->setObjectName("MenuItem11");
    MenuItem12 = PopupMenu5->addAction("保存");
    MenuItem12->setObjectName("MenuItem12");
    connect(MenuItem10, &QAction::triggered, this, &CallHistoryPanel::MenuItem10Click);
    connect(MenuItem11, &QAction::triggered, this, &CallHistoryPanel::MenuItem11Click);
    connect(MenuItem12, &QAction::triggered, this, &CallHistoryPanel::MenuItem12Click);
}

const CallHistoryPanel::Group* CallHistoryPanel::FindGroup(const QToolButton* header) const {
    for (const Group& group : groups_)
        if (group.header == header) return &group;
    return nullptr;
}

QToolButton* CallHistoryPanel::GroupOf(const QTableView* grid) const {
    for (const Group& group : groups_)
        if (group.grid == grid) return group.header;
    return nullptr;
}

// Returns nullptr for a button that is not one of the headers. RzGroup6Close uses the result
// without a check, so it must only be given a header.
QTableView* CallHistoryPanel::GridOf(const QToolButton* group) const {
    const Group* found = FindGroup(group);
    return found ? found->grid : nullptr;
}

void CallHistoryPanel::CloseQuery() {
    // The grid keeps tmpQuery as its model and shows no rows until a group is opened again.
    tmpQuery->clear();
}

void CallHistoryPanel::CloseAllGroups() {
    for (const Group& group : groups_)
        RzGroup6Close(group.header);
}

void CallHistoryPanel::RzGroup6Close(QToolButton* group) {
    group->setArrowType(Qt::RightArrow);
    // openGrid_ and the model are left as they are, so CurrentValue still reads the hidden grid's
    // rows.
    GridOf(group)->hide();
}

void CallHistoryPanel::RzGroup6CanOpen(QToolButton* group) {
    const Group* opened = FindGroup(group);
    // Opening closes every group first, so at most one grid is visible at a time.
    if (!opened) return;
    CloseAllGroups();
    meCallsType = opened->kind;
    mecalltype = opened->type;
    openGrid_ = opened->grid;
    // The grid is detached before the reload and attached again afterwards, so it takes the new
    // query's columns afresh. LayOutColumns must come after the reattach, because hidden columns
    // and widths are set against the attached model.
    openGrid_->setModel(nullptr);
    group->setArrowType(Qt::DownArrow);
    OpenListing();
    openGrid_->setModel(tmpQuery);
    LayOutColumns();
    openGrid_->show();
}

// The listing of the kind opened last. The grid's captions come from the language file;
// in English the columns keep their own names, all but the caller.
void CallHistoryPanel::OpenListing() {
    // Clearing first means a missing database or a failed select leaves an empty listing rather
    // than the previous group's rows.
    tmpQuery->clear();
    if (!database_) return;
    const bool english = LanguageOf(ClientState.language) == Language::English;
    CallLogHeadings headings;
    headings.caller = LangText("main", "msg71");
    // In English only the caller heading is filled in; the other headings stay empty, and the
    // english flag is passed along with them.
    if (!english) {
        headings.id = LangText("main", "msg70");
        headings.called = LangText("main", "msg72");
        headings.starttime = LangText("main", "msg74");
        headings.endtime = LangText("main", "msg73");
    }
    SqlOutcome outcome = SelectCallLog(*database_, mecalltype, headings, english);
    if (Reported(outcome)) return;
    tmpQuery->setQuery(std::move(outcome.rows));
}

// The visible columns are caller, called and the time of the call.
void CallHistoryPanel::LayOutColumns() {
    // Nothing is laid out unless the open grid is showing tmpQuery. The id and start-time columns
    // stay in the model so CurrentValue can still read them.
    if (!openGrid_ || openGrid_->model() != tmpQuery) return;
    openGrid_->setColumnHidden(kIdColumn, true);
    openGrid_->setColumnHidden(kStartColumn, true);
    openGrid_->setColumnWidth(kCallerColumn, Scaled(80));
    openGrid_->setColumnWidth(kCalledColumn, Scaled(180));
}

QString CallHistoryPanel::CurrentValue(int column) const {
    if (!openGrid_ || openGrid_->model() != tmpQuery) return {};
    // The row is -1 when the grid has no current index, and the row must also be one that tmpQuery
    // has already fetched; either way the result is an empty string.
    const int row = openGrid_->currentIndex().row();
    if (row < 0 || row >= tmpQuery->rowCount()) return {};
    return tmpQuery->record(row).value(column).toString();
}

bool CallHistoryPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The event is only observed, never consumed: it always continues to QFrame, so the grid
        // still handles the release itself.
        for (const Group& group : groups_)
            if (watched == group.grid->viewport() && mouse->button() == Qt::RightButton)
                RzDBGrid1MouseUp(group.grid, mouse->position().toPoint());
    }
    return QFrame::eventFilter(watched, event);
}

// The row menu opens over a data cell with its bottom edge at the cursor; a row without a
// called number offers nothing.
void CallHistoryPanel::RzDBGrid1MouseUp(QTableView* grid, const QPoint& position) {
    // The values are read from the grid's current row, not from the row under `position`; the
    // position only decides whether the click landed on a cell and where the menu appears.
    if (grid != openGrid_ || !grid->indexAt(position).isValid()) return;
    const bool hasNumber = !CurrentValue(kCalledColumn).isEmpty();
    for (QAction* item : {MenuItem10, MenuItem11, MenuItem12})
        item->setVisible(hasNumber);
    if (!hasNumber) return;
    const QPoint at = grid->viewport()->mapToGlobal(position);
    // Worked example: with the cursor at global (400, 300) and a menu 60 pixels tall, the menu
    // opens at (395, 240), so its bottom edge sits at the cursor.
    PopupMenu5->popup(QPoint(at.x() - 5, at.y() - PopupMenu5->sizeHint().height()));
}

// A row holding several numbers, or any row after a conference, is dialled as a conference.
void CallHistoryPanel::MenuItem10Click() {
    const QString called = CurrentValue(kCalledColumn);
    if (called.trimmed().isEmpty()) return;
    // Worked example: "100,200" sets the kind to 5 and emits the members ["100", "200"]. Without a
    // comma, the kind left by the last group opened or call made decides the signal.
    if (called.contains(',')) meCallsType = kConferenceKind;
    CloseAllGroups();
    if (meCallsType == kConferenceKind)
        emit conferenceDialRequested(ConferenceMembers(called));
    else
        emit directDialRequested(called);
}

// The listing lets go of the table while the row is deleted, and is read again whether the
// delete succeeded or not: a refused delete leaves the group showing what it showed.
void CallHistoryPanel::MenuItem11Click() {
    if (!AskOkCancel(LangText("main", "msg2"))) return;
    const QString id = CurrentValue(kIdColumn);
    if (id.isEmpty() || !database_) return;
    // The row is noted before the model is cleared, because clearing drops the current index.
    // Clearing before the delete means the model holds no open query on the table while the row is
    // removed.
    const int row = openGrid_->currentIndex().row();
    tmpQuery->clear();
    // Text that is not a number converts to 0 as the id.
    const bool deleted = !Reported(DeleteCallLogRow(*database_, id.toLongLong()));
    OpenListing();
    LayOutColumns();
    // After a successful delete no row is current; after a refused one the same row is selected
    // again in the called column.
    if (!deleted) openGrid_->setCurrentIndex(tmpQuery->index(row, kCalledColumn));
}

void CallHistoryPanel::MenuItem12Click() {
    // The number is trimmed before the check, so a row holding only blanks emits nothing.
    const QString called = CurrentValue(kCalledColumn).trimmed();
    if (!called.isEmpty()) emit saveAsContactRequested(called);
}

// Clears the kind of the group opened last, every row before any group was opened. The
// grid then shows nothing until a group is opened again.
void CallHistoryPanel::RzBmpButton29Click() {
    if (!AskOkCancel(LangText("main", "msg49")) || !database_) return;
    // The model is cleared before the log is emptied, and it is not reloaded afterwards, whether
    // the clear succeeded or was refused.
    tmpQuery->clear();
    Reported(ClearCallLog(*database_, mecalltype));
}

}  // namespace talvoro
