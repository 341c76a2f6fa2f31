/*
 * Accepts HTTPS with a host, or plain HTTP to localhost or a literal loopback address, and refuses
 * every other address.
 */
#include "network/SecureTransport.h"

#include <QHostAddress>
#include <QUrl>

bool SecureTransport::isSecureAddress(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host name parses to a null address, so past the localhost test only IP literals can pass.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
