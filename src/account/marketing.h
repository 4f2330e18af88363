#pragma once

#include <QString>
#include <optional>

// The marketing texts fetched after every sign-in.
namespace talvoro {

struct Advertisement {
    QString title;
    QString text;
};

// The first of up to five advertisements whose content the platform gives; nothing when
// the list or every content request fails.
std::optional<Advertisement> FetchAdvertisement();

// The promotions line of the signed-in account; nothing when the request fails.
std::optional<QString> FetchPromotions();

}  // namespace talvoro
