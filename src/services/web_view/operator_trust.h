#pragma once

#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <string>

namespace talvoro {

// Whether the web engine may accept `chain` (the server's certificate first), which it
// refused, for `requested`: only for the host of the page the view opened, `page`, and only
// when the chain leads to an authority in the operator's PEM file `caFile` and names that
// host. The system's authorities are the engine's own business and override nothing.
bool OperatorVouchesFor(const QList<QSslCertificate>& chain, const QUrl& requested,
                        const QUrl& page, const std::string& caFile);

}  // namespace talvoro
