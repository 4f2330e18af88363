#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <vector>

#include "account/sign_in.h"
#include "protocol/client_state.h"
#include "protocol/result_text.h"
#include "shell/browser.h"
#include "shell/message_box.h"
#include "support/signin_fixture.h"

// The local platform with its request log, messages and browser recorded instead of shown:
// what the account windows sent is read back from the platform's log, where passwords and
// card secrets are redacted; a password the platform made is read from its database.
namespace talvoro::test {

class AccountFixture : public SignInFixture {
  protected:
    QStringList PlatformArguments() const override {
        return {"--log", QString::fromStdString(LogFile().string())};
    }

    std::filesystem::path LogFile() const { return dir_.path() / "requests.log"; }

    void SignInAsDemo() {
        ClientState.password = kDemoPassword;
        ASSERT_TRUE(IsSuccess(SignIn(kDemoAccount, kDemoPassword)));
    }

    struct Logged {
        QJsonObject attributes;
        QJsonObject answer;
        int result = 0;
    };

    // The logged requests of `command`, oldest first.
    std::vector<Logged> Requests(int command) const {
        std::vector<Logged> found;
        QFile log(QString::fromStdString(LogFile().string()));
        if (!log.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value("command").toInt(-1) != command) continue;
            found.push_back({entry.value("attributes").toObject(), entry.value("answer").toObject(),
                             entry.value("result").toInt()});
        }
        return found;
    }

    // The password the platform keeps for `account`.
    QString StoredPassword(const QString& account) const {
        QString password;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "platform-store");
            db.setDatabaseName(QString::fromStdString((dir_.path() / "platform.db").string()));
            QSqlQuery query(db);
            if (db.open() && query.prepare("SELECT password FROM accounts WHERE account = :A")) {
                query.bindValue(":A", account);
                if (query.exec() && query.next()) password = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("platform-store");
        return password;
    }

    MessageBoxRecorder boxes_;
    BrowserRecorder browser_;
};

}  // namespace talvoro::test
