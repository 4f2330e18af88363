#pragma once

#include <QString>

namespace talvoro {

// Asks the platform for the signed-in account's balance: the balance, the gift balance and
// the notice that queries beyond four a day are charged, or the platform's message when it
// refused. Every call is a new query.
QString QueryBalanceText();

}  // namespace talvoro
