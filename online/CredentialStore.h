#pragma once

#include <QString>

// The platform's protected credential store (on Windows the user's credential
// vault), where the editor keeps its secrets: the bearer token of the online
// service ("auth/token") and the remembered sign-in password. Secrets never go
// to the plain settings nor to a log.
//
// Every caller uses CredentialStore::current(): the platform store unless
// another one was installed (tests install an in-memory one).
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // Reads an entry into *value. False when the entry is absent or the store
    // cannot be reached; *value is then empty.
    virtual bool read(const QString& key, QString* value) = 0;
    // Creates or replaces an entry; false when the store cannot be reached.
    virtual bool write(const QString& key, const QString& value) = 0;
    // Removes an entry; true also when it was absent.
    virtual bool remove(const QString& key) = 0;

    // The store in use.
    static CredentialStore& current();
    // Installs the store used from now on (not owned); null restores the platform store.
    static void setCurrent(CredentialStore* store);
};
