#pragma once

#include <QStringList>

#include "protocol/language_names.h"

// The country and region lists of the registration window, one per interface language:
// each entry is the name, padding and "+" with the dialling code.
namespace talvoro {

struct CountryList {
    QStringList entries;
    int preselected;  // China, Hong Kong or the United States
};

CountryList CountriesFor(Language language);

// The dialling code of an entry: the text after its first "+", trimmed; empty when the
// entry holds no "+".
QString DiallingCode(const QString& entry);

}  // namespace talvoro
