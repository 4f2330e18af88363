// Writes through the client's own code until it is killed: for n = FIRST, FIRST+1, …  the
// setting "Counter" = n, a contact whose mobile is n and a call-log row whose called number
// is n, then prints n on a line of its own once all three are stored.
//   crash_writer TEMPLATE DATA_FOLDER SETTINGS_FILE FIRST
#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "contacts/account_database.h"
#include "contacts/database_statements.h"
#include "platform/settings_file.h"

namespace {

// Settings beside the counter, so that each write replaces a file of some size.
constexpr int kOtherSettings = 20;

int Fail(const char* what, const QString& why = {}) {
    std::fprintf(stderr, "crash_writer: %s %s\n", what, qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Fail("usage: crash_writer TEMPLATE DATA_FOLDER SETTINGS_FILE FIRST");
    QCoreApplication app(argc, argv);
    talvoro::AccountDatabase db(argv[2], argv[1]);
    if (!db.OpenAccountDatabase("80000001")) return Fail("no account file");
    const talvoro::SettingsFile settings(argv[3]);
    for (long n = std::strtol(argv[4], nullptr, 10);; ++n) {
        const std::string value = std::to_string(n);
        if (!settings.Write("Counter", value) ||
            !settings.Write("Other" + std::to_string(n % kOtherSettings), std::string(200, 'x')))
            return Fail("settings not written");
        talvoro::ContactRecord contact;
        contact.name = "联系人" + QString::number(n);
        contact.mobile = QString::number(n);
        contact.group = "家人";
        const talvoro::SqlOutcome added = talvoro::AddContact(db, contact);
        if (!added.ok()) return Fail("contact not added:", added.error.text());
        const talvoro::SqlOutcome logged = talvoro::LogCall(
            db, "CALLOUT", "80000001", QString::number(n), QDateTime::currentDateTime());
        if (!logged.ok()) return Fail("call not logged:", logged.error.text());
        std::printf("%ld\n", n);
        std::fflush(stdout);
    }
}
