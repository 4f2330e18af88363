/*
 * Keeps a combo box's remembered entries and the numbered settings in step. The QComboBox helpers
 * read the shown items, pass them to AddToRememberedList or RemoveFromRememberedList, which
 * rewrite the settings that change, and show the result through ShowItems.
 */
#include "shell/remembered_list.h"

#include <QComboBox>
#include <algorithm>

#include "protocol/client_state.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

std::string Trimmed(const std::string& s) {
    return QString::fromStdString(s).trimmed().toStdString();
}

std::vector<std::string> ItemsOf(const QComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->itemText(i).toStdString());
    return items;
}

// Refills the list and keeps the typed text: an editable box would otherwise select its
// first item and show the oldest remembered entry.
void ShowItems(QComboBox* list, const std::vector<std::string>& items) {
    QString text = list->currentText();
    list->clear();
    for (const auto& item : items)
        if (!item.empty()) list->addItem(QString::fromStdString(item));
    list->setEditText(text);
}

}  // namespace

std::vector<std::string> AddToRememberedList(std::vector<std::string> items,
                                             std::string_view prefix, int highestIndex,
                                             const std::string& entry) {
    // Stored items are compared after trimming. A known entry leaves both the list and the
    // settings untouched.
    bool known = std::any_of(items.begin(), items.end(),
                             [&](const std::string& item) { return Trimmed(item) == entry; });
    if (known) return items;
    // There is room, so the entry takes the next free slot. With highestIndex 9 and 3 items, it is
    // written to <prefix>3.
    if (static_cast<int>(items.size()) < highestIndex + 1) {
        WriteSetting(ListSettingName(prefix, static_cast<int>(items.size())), entry);
        items.push_back(entry);
        return items;
    }
    // The list is full, so each slot takes the value of the one above and <prefix>0, the oldest,
    // is lost. With highestIndex 2, a, b, c plus d becomes b, c, d.
    for (int k = 1; k <= highestIndex; ++k)
        WriteSetting(ListSettingName(prefix, k - 1), ReadSetting(ListSettingName(prefix, k)));
    WriteSetting(ListSettingName(prefix, highestIndex), entry);
    std::vector<std::string> stored;
    // The result is read back from the settings, skipping empty slots, so the list shows what is
    // stored.
    for (auto& value : ReadSettingList(prefix, highestIndex))
        if (!value.empty()) stored.push_back(std::move(value));
    return stored;
}

std::vector<std::string> RemoveFromRememberedList(std::vector<std::string> items,
                                                  std::string_view prefix, int highestIndex,
                                                  int index) {
    // An index outside the shown items changes nothing.
    if (index < 0 || index >= static_cast<int>(items.size())) return items;
    for (int k = index; k < highestIndex; ++k)
        WriteSetting(ListSettingName(prefix, k), ReadSetting(ListSettingName(prefix, k + 1)));
    // Without this, the last entry would stay in both the top slot and the one below it.
    WriteSetting(ListSettingName(prefix, highestIndex), "");
    items.erase(items.begin() + index);
    return items;
}

void AddToHistory(QComboBox* list, std::string_view prefix) {
    std::string entry = list->currentText().trimmed().toStdString();
    ShowItems(list, AddToRememberedList(ItemsOf(list), prefix, ClientState.historyCount, entry));
}

void RemoveFromHistory(QComboBox* list, std::string_view prefix, int index) {
    ShowItems(list,
              RemoveFromRememberedList(ItemsOf(list), prefix, ClientState.historyCount, index));
}

void LoadHistory(QComboBox* list, std::string_view prefix) {
    ShowItems(list, ReadSettingList(prefix, ClientState.historyCount));
}

}  // namespace talvoro
