#pragma once

#include <QString>
#include <optional>
#include <string_view>

// The marketing texts: the advertisement and the promotions line fetched after every
// sign-in, and the texts the platform sends in UTF-8.
namespace talvoro {

// A platform text sent in UTF-8; empty when the bytes are not valid UTF-8.
QString DecodePlatformText(std::string_view utf8);

struct Advertisement {
    QString title;
    QString text;
};

// The first of up to five advertisements whose content the platform gives; nothing when
// the list or every content request fails.
std::optional<Advertisement> FetchAdvertisement();

// The promotions text of the signed-in account; nothing when the request fails.
std::optional<QString> FetchPromotions();

// One step of the promotions ticker: the first character moved to the end. A character
// outside the basic plane (two UTF-16 units) moves whole.
QString TickerStep(const QString& text);

}  // namespace talvoro
