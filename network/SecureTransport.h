#pragma once

class QUrl;

// The one rule for what may travel over the network unprotected: the
// password, the bearer token, update information and update packages go only
// to HTTPS addresses with a host, or over plain HTTP to this machine's
// loopback address (local services and tests). Both programs use it.
class SecureTransport
{
public:
    static bool isSecureAddress(const QUrl& url);
};
