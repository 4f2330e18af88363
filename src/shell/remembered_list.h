#pragma once

#include <string>
#include <string_view>
#include <vector>

class QComboBox;

// Remembered lists (login names, dialled numbers, callback numbers): the entries of a
// drop-down list mirrored by the numbered settings <prefix>0 … <prefix><highestIndex>. The
// list holds highestIndex + 1 entries, keeps the first occurrence of a value in place and
// drops the oldest when full.
namespace talvoro {

// Adds `entry` (already trimmed) to `items`, the entries the list shows, writing the
// settings that change. Returns the entries the list shows afterwards.
std::vector<std::string> AddToRememberedList(std::vector<std::string> items,
                                             std::string_view prefix, int highestIndex,
                                             const std::string& entry);

// Forgets the entry at `index`: later settings move down one place and the last slot is
// emptied. Returns the entries the list shows afterwards.
std::vector<std::string> RemoveFromRememberedList(std::vector<std::string> items,
                                                  std::string_view prefix, int highestIndex,
                                                  int index);

// The list control's forms of the two rules: the entry is the control's trimmed text, the
// highest index ClientState.historyCount.
void AddToHistory(QComboBox* list, std::string_view prefix);
void RemoveFromHistory(QComboBox* list, std::string_view prefix, int index);

// Fills `list` with the non-empty settings <prefix>0 … <prefix><historyCount>; the text in
// its edit box stays as it was.
void LoadHistory(QComboBox* list, std::string_view prefix);

}  // namespace talvoro
