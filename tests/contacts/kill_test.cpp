// A writer killed with SIGKILL at random moments while it stores settings, contacts and
// call-log rows through the client's own code: afterwards the settings file parses, the
// account database is sound, and nothing acknowledged before the kill is missing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "platform/settings_file.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

constexpr int kKills = 200;

const std::filesystem::path kBin = TALVORO_BIN_DIR;

// The numbers the writer acknowledged: one complete line each.
long LastAcknowledged(const QByteArray& output, long before) {
    long last = before;
    for (const QByteArray& line : output.split('\n').mid(0, output.count('\n')))
        last = std::max(last, line.toLong());
    return last;
}

class KilledWriter : public testing::Test {
  protected:
    // Starts the writer from `first`, lets it acknowledge `acks` numbers, waits `delay`
    // more and kills it; returns what it printed.
    QByteArray RunAndKill(long first, int acks, std::chrono::microseconds delay) {
        QProcess writer;
        writer.start(QString::fromStdString((kBin / "crash_writer").string()),
                     {Text(kBin / "data" / "sys.mdb"), Text(data()), Text(settings()),
                      QString::number(first)});
        QByteArray output;
        while (output.count('\n') < acks && writer.waitForReadyRead(10000))
            output += writer.readAllStandardOutput();
        std::this_thread::sleep_for(delay);
        writer.kill();
        writer.waitForFinished();
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit)
            << "the writer ended by itself: " << writer.readAllStandardError().toStdString();
        return output + writer.readAllStandardOutput();
    }

    // Every line of the settings file is a whole setting (the writer's other values are
    // 200 "x"), and the counter is at least `acked`.
    void CheckSettings(long acked) {
        std::istringstream lines(test::ReadFileBytes(settings()));
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            ASSERT_TRUE(eq != std::string::npos && eq > 0) << "damaged line: " << line;
            if (line.starts_with("Other")) {
                ASSERT_EQ(line.substr(eq + 1), std::string(200, 'x')) << line.substr(0, eq);
            }
        }
        ASSERT_GE(std::stol("0" + SettingsFile(settings()).Read("Counter")), acked);
    }

    // The database passes its integrity check and holds every number 0 … acked as a
    // contact and as a call.
    void CheckDatabase(long acked) {
        const auto file = data() / "80000001.mdb";
        if (acked < 0 && !std::filesystem::exists(file)) return;
        {
            auto db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(Text(file));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("pragma integrity_check") && q.next());
            ASSERT_EQ(q.value(0).toString(), "ok");
            for (const char* count :
                 {"select count(distinct cast(手机号码 as integer)) from Contact "
                  "where cast(手机号码 as integer) between 0 and :A",
                  "select count(distinct cast(CALLED as integer)) from Call_Log "
                  "where cast(CALLED as integer) between 0 and :A"}) {
                ASSERT_TRUE(q.prepare(count));
                q.bindValue(":A", qlonglong(acked));
                ASSERT_TRUE(q.exec() && q.next()) << count;
                ASSERT_EQ(q.value(0).toLongLong(), acked + 1) << count;
            }
        }
        QSqlDatabase::removeDatabase("check");
    }

    static QString Text(const std::filesystem::path& path) {
        return QString::fromStdString(path.string());
    }
    std::filesystem::path data() const { return dir_.path() / "data"; }
    std::filesystem::path settings() const { return dir_.path() / "settings.conf"; }

    test::TempDir dir_;
};

TEST_F(KilledWriter, KeepsEveryAcknowledgedSettingContactAndCall) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Most kills land inside a write; some before the first, while the account file is made.
    std::uniform_int_distribution<int> acks(0, 2);
    std::uniform_int_distribution<int> delayMicroseconds(0, 5000);
    long acked = -1;
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " after number " + std::to_string(acked));
        const QByteArray output = RunAndKill(acked + 1, acks(random),
                                             std::chrono::microseconds(delayMicroseconds(random)));
        acked = LastAcknowledged(output, acked);
        CheckSettings(acked);
        CheckDatabase(acked);
    }
    // The kills fell among real writes, not only on starting processes.
    EXPECT_GT(acked, kKills / 2);
}

}  // namespace
}  // namespace talvoro
