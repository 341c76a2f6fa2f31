#pragma once

#include <QString>

#include <functional>

class QObject;

// The platform's protected credential store (on Windows the user's credential
// vault), where the editor keeps its secrets: the bearer token of the online
// service ("auth/token") and the remembered sign-in password. Secrets never go
// to the plain settings nor to a log.
//
// Every operation returns at once and never runs an event loop of its own:
// its answer comes later on the GUI thread (or before the call returns, from
// a store that answers at once), and only while its `context` object exists
// (without a context, always).
//
// Every caller uses CredentialStore::current(): the platform store unless
// another one was installed (tests install an in-memory one).
class CredentialStore
{
public:
    // `found` is false when the entry is absent or the store cannot be reached; `value` is then empty.
    using ReadDone = std::function<void(bool found, const QString& value)>;
    using Done = std::function<void(bool ok)>;

    virtual ~CredentialStore() = default;

    // Reads an entry.
    void read(const QString& key, QObject* context, ReadDone done);
    // Creates or replaces an entry; `ok` is false when the store cannot be reached.
    void write(const QString& key, const QString& value, QObject* context = nullptr, Done done = {});
    // Removes an entry; `ok` is true also when it was absent.
    void remove(const QString& key, QObject* context = nullptr, Done done = {});

    // The store in use.
    static CredentialStore& current();
    // Installs the store used from now on (not owned); null restores the platform store.
    static void setCurrent(CredentialStore* store);

protected:
    // The store's own work; each calls its `done` exactly once.
    virtual void startRead(const QString& key, ReadDone done) = 0;
    virtual void startWrite(const QString& key, const QString& value, Done done) = 0;
    virtual void startRemove(const QString& key, Done done) = 0;
};
