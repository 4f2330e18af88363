#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <string_view>

// The lists the services windows read from platform answers, and the check lists they
// fill with them.
namespace talvoro {

// The services a business-list answer says the account holds, as the apply buttons test
// them: at most 128 characters after "成功", trimmed, with "," appended; empty on failure.
QString HeldServices(std::string_view message);

// Whether the apply button of `service` ("1", "2", "4", "5" or "6") is hidden for `held`.
// Plain substring tests: caller ID looks for "1,", the others for their bare digit.
bool HidesApplyButton(const QString& held, char service);

// The numbers of a family or group-member answer: at most 128 characters after "成功",
// cut at each ","; text after the last "," is dropped.
QStringList NumberList(std::string_view message);

// Check lists: entries with a check box each.
void FillCheckList(QListWidget* list, const QStringList& entries);
// The row of the last checked entry; -1 when none is checked.
int LastCheckedRow(const QListWidget* list);
// Makes `list` a single choice: checking an entry unchecks every other one.
void KeepOneChecked(QListWidget* list);

}  // namespace talvoro
