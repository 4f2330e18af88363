#pragma once

#include <QDateTime>
#include <string_view>

namespace talvoro {

// Reads the date of an HTTP header (Date, Last-Modified, Expires) in any of the forms servers
// send: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994", with or without a "+hhmm"/"-hhmm" zone offset. Two-digit years
// below 80 are 20xx, other two-digit years 19xx. The result is an absolute time (shown in
// local time by QDateTime); an invalid QDateTime when the text does not parse.
QDateTime ParseHttpDate(std::string_view text);

}  // namespace talvoro
