// How long the contacts panel blocks the window while it loads a large phone book: a real
// account database of N contacts (5 000 by default), rebuilt by refreshtree, then the
// largest group opened and painted. Prints the median of several runs of each step.
//   contacts_panel_bench [CONTACTS] [RUNS]   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "contacts/account_database.h"
#include "contacts/contacts_panel.h"
#include "contacts/database_statements.h"
#include "platform/folders.h"
#include "shell/language.h"

namespace {

using talvoro::AccountDatabase;
using talvoro::ContactsPanel;

// Four fifths of the contacts in 家人, the rest spread over the other groups.
void FillDatabase(AccountDatabase& db, int contacts) {
    const char* groups[] = {"我的朋友", "同事", "同学", "客户", "网友", "其他"};
    QSqlDatabase connection = db.Connection();
    connection.transaction();
    for (int i = 0; i < contacts; ++i) {
        talvoro::ContactRecord c;
        c.name = QString("联系人%1").arg(i);
        c.sex = i % 2 ? "男" : "女";
        c.homePhone = QString("010-%1").arg(60000000 + i);
        c.mobile = QString::number(13900000000LL + i);
        c.group = i % 5 ? "家人" : groups[(i / 5) % 6];
        talvoro::AddContact(db, c);
    }
    connection.commit();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Step>
double Milliseconds(Step step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;

    QTemporaryDir folder;
    const std::filesystem::path data = folder.path().toStdString();
    AccountDatabase db(data, talvoro::ResourceFolder() / "data" / "sys.mdb");
    db.OpenAccountDatabase("bench");
    const double fill = Milliseconds([&] { FillDatabase(db, contacts); });
    talvoro::OpenLanguageFile("简体中文");

    std::vector<double> first, open, again;
    QString largest;
    for (int run = 0; run < runs; ++run) {
        ContactsPanel panel;
        panel.SetDatabase(&db);
        panel.refreshLanguage();
        panel.resize(250, 420);
        panel.show();
        QApplication::processEvents();
        first.push_back(Milliseconds([&] { panel.refreshtree(); }));
        open.push_back(Milliseconds([&] {
            panel.Group(1)->setExpanded(true);
            panel.repaint();
            QApplication::processEvents();
        }));
        again.push_back(Milliseconds([&] {
            panel.refreshtree();
            panel.repaint();
            QApplication::processEvents();
        }));
        largest = panel.Group(1)->text(0);
    }
    std::printf("%d contacts stored in %.0f ms; largest group %s\n", contacts, fill,
                largest.toUtf8().constData());
    std::printf(
        "median of %d runs: refreshtree %.1f ms, open and paint the largest group %.1f ms, "
        "refreshtree with it open and paint %.1f ms\n",
        runs, Median(first), Median(open), Median(again));
    return 0;
}
