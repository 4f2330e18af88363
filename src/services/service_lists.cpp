/*
 * Turns the comma-separated data of platform answers into the strings and lists the services
 * windows test and display, and fills check-list widgets with them. Each answer is read as UTF-8
 * after the success marker and cut to 128 characters.
 */
#include "services/service_lists.h"

#include "protocol/result_text.h"

namespace talvoro {
namespace {

constexpr qsizetype kListLimit = 128;

QString AnswerData(std::string_view message) {
    const std::string_view data = AfterSuccess(message);
    return QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size())).left(kListLimit);
}

}  // namespace

QString HeldServices(std::string_view message) {
    if (!IsSuccess(message)) return {};
    return AnswerData(message).trimmed() + ",";
}

bool HidesApplyButton(const QString& held, char service) {
    const QString code(QChar::fromLatin1(service));
    return held.contains(service == '1' ? code + "," : code);
}

QStringList NumberList(std::string_view message) {
    QStringList numbers = AnswerData(message).split(',');
    // split yields at least one piece, so removeLast has something to remove. "a,b," gives a and
    // b, and an empty answer gives an empty list.
    numbers.removeLast();  // what follows the last ","
    return numbers;
}

void FillCheckList(QListWidget* list, const QStringList& entries) {
    list->clear();
    for (const QString& entry : entries) {
        auto* item = new QListWidgetItem(entry, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

int LastCheckedRow(const QListWidget* list) {
    for (int row = list->count() - 1; row >= 0; --row)
        if (list->item(row)->checkState() == Qt::Checked) return row;
    return -1;
}

void KeepOneChecked(QListWidget* list) {
    QObject::connect(list, &QListWidget::itemChanged, list, [list](QListWidgetItem* changed) {
        if (changed->checkState() != Qt::Checked) return;
        // The blocker keeps the unchecks from re-entering this handler and from reaching other
        // itemChanged receivers.
        const QSignalBlocker block(list);
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row) != changed) list->item(row)->setCheckState(Qt::Unchecked);
    });
}

}  // namespace talvoro
