/*
 * Front of every credential store. Each public operation wraps its callback so that it is never
 * empty and is dropped once its context object is gone, then passes it to the store's own start
 * function. current() returns the installed store, or else one platform store made on first use.
 */
#include "online/CredentialStore.h"

#include "online/KeychainCredentialStore.h"

#include <QObject>
#include <QPointer>

namespace {

// Not owned; null means the platform store.
CredentialStore* installedStore = nullptr;

// `done` guarded by its context (dropped once the context is gone); never
// empty, so the store can always call it.
template<typename Callback>
Callback guarded(QObject* context, Callback done)
{
    // An empty callback becomes a no-op that accepts any arguments.
    if (!done)
        return [](auto...) {};
    if (!context)
        return done;
    // The QPointer becomes null when the context is destroyed, so the answer is then dropped.
    QPointer<QObject> alive(context);
    return [alive, done](auto... arguments) {
        if (alive)
            done(arguments...);
    };
}

} // namespace

void CredentialStore::read(const QString& key, QObject* context, ReadDone done)
{
    startRead(key, guarded(context, std::move(done)));
}

void CredentialStore::write(const QString& key, const QString& value, QObject* context, Done done)
{
    startWrite(key, value, guarded(context, std::move(done)));
}

void CredentialStore::remove(const QString& key, QObject* context, Done done)
{
    startRemove(key, guarded(context, std::move(done)));
}

CredentialStore& CredentialStore::current()
{
    if (installedStore)
        return *installedStore;
    static KeychainCredentialStore platformStore;
    return platformStore;
}

void CredentialStore::setCurrent(CredentialStore* store)
{
    installedStore = store;
}
