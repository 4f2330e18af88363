// The call history panel over a real account database file, offscreen.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <array>
#include <map>

#include "contacts/account_database.h"
#include "contacts/call_history_panel.h"
#include "contacts/database_statements.h"
#include "protocol/client_state.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

// The account database built with the program; SetUp copies it into a fresh temporary directory,
// so each test starts from the same file and never writes to the built one.
const fs::path kBuiltTemplate = fs::path(TALVORO_BIN_DIR) / "data" / "sys.mdb";

class CallHistoryPanelTest : public testing::Test {
  protected:
    // The order matters: the data directory and the copied file must exist before AccountDatabase
    // opens account 8001, and the client state and language are set before the panel gets the
    // database and is shown.
    void SetUp() override {
        fs::create_directories(dir_.path() / "data");
        fs::copy_file(kBuiltTemplate, dir_.path() / "data" / "sys.mdb");
        database_ = std::make_unique<AccountDatabase>(dir_.path() / "data");
        ASSERT_TRUE(database_->OpenAccountDatabase("8001"));
        // Resetting the whole record first keeps values left by an earlier test out; only the
        // account and language are then set again.
        ClientState = ClientStateRecord();
        ClientState.account = "8001";
        UseLanguage("简体中文");
        panel_.SetDatabase(database_.get());
        panel_.resize(400, 400);
        panel_.show();
    }
    // Members are destroyed in reverse order, so the panel goes before the database and the
    // database before the temporary directory; closing the query here lets go of the panel's open
    // result while the connection is still open.
    void TearDown() override { panel_.CloseQuery(); }

    // Sets both the client state's language and the loaded language file, so the panel's captions
    // and the texts the tests fetch with LangText come from the same language.
    static void UseLanguage(const char* language) {
        ClientState.language = language;
        OpenLanguageFile(language);
    }

    // One row a minute apart, in the order given, the last the newest.
    void Log(const std::vector<std::array<const char*, 3>>& rows) {
        // Each row takes the fixture's moment plus another 60 seconds, so the rows are stamped
        // 10:01, 10:02 and so on, and a newest-first listing shows them in reverse order.
        for (const auto& [type, caller, called] : rows)
            ASSERT_TRUE(
                LogCall(*database_, type, caller, called, moment_ = moment_.addSecs(60)).ok());
    }

    // The called values the open grid lists, top to bottom.
    QStringList Listed() const {
        QStringList values;
        // Counts only the rows the model has fetched so far; column 2 of each record is the called
        // value.
        for (int row = 0; row < panel_.tmpQuery->rowCount(); ++row)
            values << panel_.tmpQuery->record(row).value(2).toString();
        return values;
    }

    int RowCount(const QString& type) const {
        QSqlQuery query(database_->Connection());
        // The type is pasted into the statement text, so only the fixed kind names the tests pass
        // belong here; an empty type counts every row of any kind.
        query.exec(type.isEmpty() ? "select count(*) from call_log"
                                  : "select count(*) from call_log where type='" + type + "'");
        query.next();
        return query.value(0).toInt();
    }

    // The tests read which group opened through the filter and kind that this call sets on the
    // panel.
    void Open(QToolButton* group) { panel_.RzGroup6CanOpen(group); }
    void Select(QToolButton* group, int row) {
        QTableView* grid = panel_.GridOf(group);
        // The current index is what the menu handlers take as the chosen row; column 1 is used
        // because the panel hides columns 0 and 3.
        grid->setCurrentIndex(panel_.tmpQuery->index(row, 1));
    }

    test::TempDir dir_;
    std::unique_ptr<AccountDatabase> database_;
    CallHistoryPanel panel_;
    MessageBoxRecorder boxes_;
    // A fixed start makes the order by start time the same on every run; Log moves it on for each
    // row.
    QDateTime moment_ = QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0));
};

// One row of each kind; the conference row's called value holds two numbers joined by a comma.
const std::vector<std::array<const char*, 3>> kMixedHistory = {
    {"CALLOUT", "8001", "13500135000"},
    {"CALLIN", "13900139000", "8001"},
    {"CALLBACK", "13800138000", "13600136000"},
    {"CONFERENCE", "8001", "13500135001,13500135002"},
};

TEST_F(CallHistoryPanelTest, EachGroupListsItsKindNewestFirst) {
    Log(kMixedHistory);
    // Each case gives the group header, the filter it must set (empty for all kinds), the kind
    // value, and the called values newest first; for RzGroup6 the conference row, logged last at
    // 10:04, comes first.
    struct Case {
        QToolButton* group;
        const char* type;
        int kind;
        QStringList called;
    } cases[] = {
        {panel_.RzGroup6, "", 3, {"13500135001,13500135002", "13600136000", "8001", "13500135000"}},
        {panel_.RzGroup7, "CALLIN", 3, {"8001"}},
        {panel_.RzGroup9, "CALLOUT", 3, {"13500135000"}},
        {panel_.RzGroup11, "CONFERENCE", 5, {"13500135001,13500135002"}},
    };
    // The groups open one after another in the same panel, so each open must also hide the grid of
    // the group opened before it.
    for (const auto& c : cases) {
        Open(c.group);
        EXPECT_EQ(panel_.mecalltype, c.type);
        EXPECT_EQ(panel_.meCallsType, c.kind);
        EXPECT_EQ(Listed(), c.called) << c.type;
        QTableView* grid = panel_.GridOf(c.group);
        // Exactly one grid is visible, the one that belongs to the group just opened.
        for (QTableView* other : {panel_.RzDBGrid1, panel_.RzDBGrid2, panel_.RzDBGridCallout,
                                  panel_.RzDBGridCallback, panel_.RzDBGridConference})
            EXPECT_EQ(other->isVisible(), other == grid) << c.type;
        EXPECT_TRUE(grid->isColumnHidden(0));
        EXPECT_TRUE(grid->isColumnHidden(3));
        // Columns 1 and 2 are sized to 80 and 180 pixels in every group's grid.
        EXPECT_EQ(grid->columnWidth(1), 80);
        EXPECT_EQ(grid->columnWidth(2), 180);
    }
    // RzGroup10 is never opened here and must stay hidden all through.
    EXPECT_FALSE(panel_.RzGroup10->isVisible());
    // Closing hides the grid but keeps mecalltype; the clear test depends on this when it closes a
    // group before clearing.
    panel_.RzGroup6Close(panel_.RzGroup11);
    EXPECT_FALSE(panel_.RzDBGridConference->isVisible());
    EXPECT_EQ(panel_.mecalltype, "CONFERENCE");  // closing keeps the filter
    panel_.RzGroup7->click();                    // a header opens its group, then closes it
    EXPECT_TRUE(panel_.RzDBGrid2->isVisible());
    panel_.RzGroup7->click();
    EXPECT_FALSE(panel_.RzDBGrid2->isVisible());
}

// Columns 1 to 4 take their captions from msg71, msg72, msg74 and msg73 of the main section, in
// that order, as the English captions below show.
TEST_F(CallHistoryPanelTest, ColumnCaptionsFollowTheLanguage) {
    Log(kMixedHistory);
    auto captions = [&] {
        QStringList texts;
        for (int column = 1; column <= 4; ++column)
            texts << panel_.tmpQuery->headerData(column, Qt::Horizontal).toString();
        return texts;
    };
    Open(panel_.RzGroup6);
    EXPECT_EQ(captions(), (QStringList{LangText("main", "msg71"), LangText("main", "msg72"),
                                       LangText("main", "msg74"), LangText("main", "msg73")}));
    // The group is opened again after the switch, and its captions are then the English ones.
    UseLanguage("English");
    Open(panel_.RzGroup6);
    EXPECT_EQ(captions(), (QStringList{"Caller", "called", "StartTime", "EndTime"}));

    QSignalSpy dialled(&panel_, &CallHistoryPanel::directDialRequested);
    QSignalSpy saved(&panel_, &CallHistoryPanel::saveAsContactRequested);
    // Row 3 is the oldest row, the outgoing call to 13500135000, because the group lists newest
    // first.
    Select(panel_.RzGroup6, 3);
    panel_.MenuItem12Click();
    panel_.MenuItem10Click();
    EXPECT_EQ(saved.last()[0], "13500135000");
    EXPECT_EQ(dialled.last()[0], "13500135000");
    // Dialling closes every group, as a later test checks, so the group is opened again before the
    // delete.
    Open(panel_.RzGroup6);
    Select(panel_.RzGroup6, 3);
    // With no refusal queued, the delete goes ahead; the only outgoing row is removed and the
    // reloaded list keeps the other three.
    panel_.MenuItem11Click();
    EXPECT_EQ(RowCount("CALLOUT"), 0);
    EXPECT_EQ(Listed().size(), 3);
}

// Members are the comma-separated pieces, trimmed, with empty pieces dropped, so ",," gives none;
// ten entries of 15 characters with 9 commas make 159 characters, and every one must come back.
TEST(ConferenceMembers, TakesTheNumbersBetweenCommasWithoutBlanks) {
    struct Case {
        QString called;
        QStringList members;
    } cases[] = {
        {" 13500135000 ,, 13500135001 ", {"13500135000", "13500135001"}},
        {"13500135000", {"13500135000"}},
        {",,", {}},
        // ten international numbers: far beyond 128 characters, none is lost
        {QStringList(10, "705 13988888888").join(','), QStringList(10, "705 13988888888")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConferenceMembers(c.called), c.members) << c.called.toStdString();
}

TEST_F(CallHistoryPanelTest, DiallingARowGoesTheConferenceWayForListsAndAfterAConference) {
    // The outgoing row is stamped 10:01 and the conference row 10:02, so in the all-kinds group
    // row 0 is the conference and row 1 the outgoing call.
    Log({{"CALLOUT", "8001", "13500135000"},
         {"CONFERENCE", "8001", " 13500135001 ,, 13500135002 "}});
    QSignalSpy direct(&panel_, &CallHistoryPanel::directDialRequested);
    QSignalSpy conference(&panel_, &CallHistoryPanel::conferenceDialRequested);

    Open(panel_.RzGroup6);
    Select(panel_.RzGroup6, 1);
    // A single number with the direct kind goes out through directDialRequested.
    panel_.MenuItem10Click();
    ASSERT_EQ(direct.count(), 1);
    EXPECT_EQ(direct[0][0], "13500135000");
    EXPECT_FALSE(panel_.RzDBGrid1->isVisible());  // every group closes

    Open(panel_.RzGroup6);
    Select(panel_.RzGroup6, 0);
    // The conference row's called value is split into trimmed members and sent as one list, and
    // the kind becomes 5.
    panel_.MenuItem10Click();
    ASSERT_EQ(conference.count(), 1);
    EXPECT_EQ(conference[0][0], (QStringList{"13500135001", "13500135002"}));
    EXPECT_EQ(panel_.meCallsType, 5);

    Open(panel_.RzGroup9);   // the kind is direct again
    panel_.meCallsType = 5;  // until a conference is ordered
    Select(panel_.RzGroup9, 0);
    // With the kind forced to 5, even a plain outgoing row goes the conference way as a list of
    // one number, and no direct dial is added.
    panel_.MenuItem10Click();
    ASSERT_EQ(conference.count(), 2);
    EXPECT_EQ(conference[1][0], QStringList{"13500135000"});
    EXPECT_EQ(direct.count(), 1);
}

TEST_F(CallHistoryPanelTest, RowMenuOffersNothingForARowWithoutANumber) {
    // The numberless incoming row is logged first, so it is older and sits at row 1.
    Log({{"CALLIN", "", ""}, {"CALLOUT", "8001", "13500135000"}});
    Open(panel_.RzGroup6);
    struct Case {
        int row;
        bool offered;
    } cases[] = {{1, false}, {0, true}};
    for (const auto& c : cases) {
        Select(panel_.RzGroup6, c.row);
        // The mouse-up is sent at the centre of the row's column-1 cell, so the handler picks up
        // that row.
        const QRect cell = panel_.RzDBGrid1->visualRect(panel_.tmpQuery->index(c.row, 1));
        panel_.RzDBGrid1MouseUp(panel_.RzDBGrid1, cell.center());
        for (QAction* item : {panel_.MenuItem10, panel_.MenuItem11, panel_.MenuItem12})
            EXPECT_EQ(item->isVisible(), c.offered) << c.row;
        EXPECT_EQ(panel_.PopupMenu5->isVisible(), c.offered);
        // Hiding the menu makes the next case start with it closed.
        panel_.PopupMenu5->hide();
    }
    QSignalSpy saved(&panel_, &CallHistoryPanel::saveAsContactRequested);
    QSignalSpy direct(&panel_, &CallHistoryPanel::directDialRequested);
    // Even when called directly, save and dial do nothing for a row without a number.
    Select(panel_.RzGroup6, 1);
    panel_.MenuItem12Click();
    panel_.MenuItem10Click();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(direct.count(), 0);
}

TEST_F(CallHistoryPanelTest, DeleteAsksFirstAndRemovesOnlyTheCurrentRow) {
    Log(kMixedHistory);
    Open(panel_.RzGroup6);
    // Row 0 is the conference row, the newest.
    Select(panel_.RzGroup6, 0);
    // The first delete is refused at the prompt, whose text is msg2 of main, and the count stays
    // at 4; the second delete goes ahead and removes only that row.
    boxes_.AnswerNext(false);
    panel_.MenuItem11Click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg2"));
    EXPECT_EQ(RowCount(""), 4);
    panel_.MenuItem11Click();
    EXPECT_EQ(RowCount("CONFERENCE"), 0);
    EXPECT_EQ(Listed(), (QStringList{"13600136000", "8001", "13500135000"}));
    // The reload after a delete must set the column layout again, or column 0 would show.
    EXPECT_TRUE(panel_.RzDBGrid1->isColumnHidden(0));
}

TEST_F(CallHistoryPanelTest, ARefusedDeleteLeavesTheGroupAsItWas) {
    Log(kMixedHistory);
    // The trigger makes every delete on the call log abort with its own message, which the panel
    // must show in its message box.
    QSqlQuery(database_->Connection())
        .exec(
            "create trigger keep before delete on Call_Log begin "
            "select raise(abort, 'rows are kept'); end");
    Open(panel_.RzGroup6);
    const QStringList before = Listed();
    Select(panel_.RzGroup6, 1);
    panel_.MenuItem11Click();
    EXPECT_TRUE(boxes_.LastText().contains("rows are kept")) << boxes_.LastText().toStdString();
    EXPECT_EQ(RowCount(""), 4);
    EXPECT_EQ(Listed(), before);
    EXPECT_TRUE(panel_.RzDBGrid1->isColumnHidden(0));
    // After the failed delete the grid keeps its contents, layout and current row.
    EXPECT_EQ(panel_.RzDBGrid1->currentIndex().row(), 1);
}

// A number logged with blanks around it is offered to the phone book without them.
TEST_F(CallHistoryPanelTest, SavingARowOffersTheTrimmedNumber) {
    // Logged directly rather than through Log, so the called value keeps its surrounding blanks.
    ASSERT_TRUE(LogCall(*database_, "CALLOUT", "8001", " 13500135000 ", moment_).ok());
    QSignalSpy saved(&panel_, &CallHistoryPanel::saveAsContactRequested);
    Open(panel_.RzGroup6);
    Select(panel_.RzGroup6, 0);
    panel_.MenuItem12Click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.last()[0], "13500135000");
}

TEST_F(CallHistoryPanelTest, ClearEmptiesTheKindOfTheGroupOpenedLast) {
    struct Case {
        // The cases share one panel and run in order, so the case with no group must come first,
        // before any open sets a filter that later cases would inherit.
        QToolButton* group;  // null: no group opened before
        bool closeFirst;
        std::map<QString, int> left;
    } cases[] = {
        {nullptr, false, {{"", 0}}},
        {panel_.RzGroup6, false, {{"", 0}}},
        {panel_.RzGroup7, false, {{"CALLIN", 0}, {"", 3}}},
        {panel_.RzGroup11, true, {{"CONFERENCE", 0}, {"", 3}}},
    };
    for (const auto& c : cases) {
        // An empty kind clears every row, so each case starts again from the same four logged
        // calls.
        ASSERT_TRUE(ClearCallLog(*database_, "").ok());
        Log(kMixedHistory);
        if (c.group) Open(c.group);
        if (c.closeFirst) panel_.RzGroup6Close(c.group);
        // The first click is refused and leaves all four rows; the second is confirmed after the
        // msg49 prompt and removes only the kind of the group opened last, even if that group was
        // closed since.
        boxes_.AnswerNext(false);
        panel_.RzBmpButton29Click();
        EXPECT_EQ(RowCount(""), 4);
        panel_.RzBmpButton29Click();
        EXPECT_EQ(boxes_.LastText(), LangText("main", "msg49"));
        for (const auto& [type, count] : c.left)
            EXPECT_EQ(RowCount(type), count) << type.toStdString();
        // The panel's query is left empty after a clear, also when its group was closed.
        EXPECT_EQ(panel_.tmpQuery->rowCount(), 0);
    }
}

TEST_F(CallHistoryPanelTest, ALongHistoryIsFetchedAsItComesIntoView) {
    QSqlQuery insert(database_->Connection());
    // All 2000 inserts run in one transaction, and every row has the same start time.
    insert.exec("begin");
    for (int i = 0; i < 2000; ++i)
        insert.exec(QString("insert into Call_Log(type,starttime,endtime,caller,called) values("
                            "'CALLOUT','2026-01-01 00:00:00','2026-01-01 00:00:00','8001','%1')")
                        .arg(13500000000LL + i));
    insert.exec("commit");
    Open(panel_.RzGroup6);
    // The model fetches the rows in batches as they scroll into view, so right after opening it
    // holds fewer than 2000 and can fetch more.
    EXPECT_LT(panel_.tmpQuery->rowCount(), 2000);
    EXPECT_TRUE(panel_.tmpQuery->canFetchMore());
    // Row 0 is the last row inserted: 13500000000 plus 1999 gives 13500001999.
    EXPECT_EQ(panel_.tmpQuery->record(0).value(2).toString(), "13500001999");
}

}  // namespace
}  // namespace talvoro
