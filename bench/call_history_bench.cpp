// Opening a call history group with a long history, against the sqlite3 command running
// the same SELECT on the same file. The panel's time runs from the click until the grid has
// painted its first screen of rows; the command's until it has written every row to
// /dev/null. Usage: call_history_bench [rows] (100000 by default).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "contacts/account_database.h"
#include "contacts/call_history_panel.h"
#include "platform/folders.h"
#include "protocol/client_state.h"
#include "shell/language.h"

namespace {

namespace fs = std::filesystem;
using talvoro::AccountDatabase;
using talvoro::CallHistoryPanel;

constexpr int kRuns = 9;
constexpr const char* kTypes[] = {"CALLOUT", "CALLIN", "CALLBACK", "CONFERENCE"};

void Fill(AccountDatabase& database, int rows) {
    QSqlQuery query(database.Connection());
    query.exec("begin");
    query.prepare(
        "insert into Call_Log(type,starttime,endtime,caller,called) values(:A,:B,:B,:C,:D)");
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        query.bindValue(":A", kTypes[i % 4]);
        query.bindValue(":B", talvoro::DateTimeText(start.addSecs(i * 37L)));
        query.bindValue(":C", "80000001");
        query.bindValue(":D", QString::number(13500000000LL + i));
        query.exec();
    }
    query.exec("commit");
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the click on the group until its grid has painted.
double TimeOpening(CallHistoryPanel& panel, QToolButton* group) {
    QElapsedTimer timer;
    timer.start();
    panel.RzGroup6CanOpen(group);
    panel.GridOf(group)->repaint();
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// The listing's statement with its bound values written in, for the command line.
QString Statement(const QSqlQuery& query) {
    QString text = query.lastQuery();
    const QVariantList values = query.boundValues();
    for (int i = 0; i < values.size(); ++i)
        text.replace(QString(":") + QChar(u'A' + i), "'" + values[i].toString() + "'");
    return text;
}

double TimeCommand(const fs::path& file, const QString& statement) {
    QProcess sqlite;
    sqlite.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    sqlite.start("sqlite3", {QString::fromStdString(file.string()), statement});
    sqlite.waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (sqlite.exitCode() != 0) std::fprintf(stderr, "sqlite3 failed: %s\n", qPrintable(statement));
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    const fs::path data = fs::path(dir.path().toStdString()) / "data";
    fs::create_directories(data);
    fs::copy_file(talvoro::ResourceFolder() / "data" / "sys.mdb", data / "sys.mdb");
    AccountDatabase database(data);
    database.OpenAccountDatabase("80000001");
    Fill(database, rows);

    talvoro::ClientState.language = "简体中文";
    talvoro::OpenLanguageFile(talvoro::ClientState.language);
    CallHistoryPanel panel;
    panel.SetDatabase(&database);
    panel.resize(800, 400);
    panel.show();
    QApplication::processEvents();

    std::printf("%d rows in Call_Log, median of %d runs\n", rows, kRuns);
    for (QToolButton* group : {panel.RzGroup6, panel.RzGroup7}) {
        std::vector<double> opening, command;
        for (int run = 0; run < kRuns; ++run) {
            opening.push_back(TimeOpening(panel, group));
            command.push_back(TimeCommand(database.File(), Statement(panel.tmpQuery->query())));
        }
        const double a = Median(opening), b = Median(command);
        std::printf("%-8s opening the group %8.2f ms, sqlite3 command %8.2f ms, ratio %.2f\n",
                    qPrintable(group->objectName()), a, b, a / b);
    }
    panel.CloseQuery();
    return 0;
}
