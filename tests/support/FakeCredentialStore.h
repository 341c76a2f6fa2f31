#pragma once

#include "online/CredentialStore.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

// An in-memory credential store, installed as CredentialStore::current() for
// its lifetime; when it goes, the in-memory store installed before it (or,
// with none, the platform's) is the current one again, whatever order several
// of them go in. It records the keys it was asked for, never the values.
// It answers at once, unless `deferred` is set: then the answers wait until
// answerPending() (as the platform store's, which come from the event loop).
class FakeCredentialStore : public CredentialStore
{
public:
    FakeCredentialStore()
        : m_before(installed())
    {
        installed() = this;
        CredentialStore::setCurrent(this);
    }
    ~FakeCredentialStore() override
    {
        if (installed() == this) {
            installed() = m_before;
            CredentialStore::setCurrent(m_before);
            return;
        }
        // Gone before a store installed after it: that one leads back past it.
        for (FakeCredentialStore* later = installed(); later; later = later->m_before) {
            if (later->m_before == this) {
                later->m_before = m_before;
                break;
            }
        }
    }
    FakeCredentialStore(const FakeCredentialStore&) = delete;
    FakeCredentialStore& operator=(const FakeCredentialStore&) = delete;

    QHash<QString, QString> entries;
    QStringList reads;
    bool deferred = false;

    // Gives the answers held back while `deferred` was set, in order.
    void answerPending()
    {
        while (!m_pending.isEmpty())
            m_pending.takeFirst()();
    }
    int pendingCount() const { return int(m_pending.size()); }

protected:
    void startRead(const QString& key, ReadDone done) override
    {
        reads.append(key);
        answer([this, key, done] { done(entries.contains(key), entries.value(key)); });
    }
    void startWrite(const QString& key, const QString& value, Done done) override
    {
        answer([this, key, value, done] {
            entries.insert(key, value);
            done(true);
        });
    }
    void startRemove(const QString& key, Done done) override
    {
        answer([this, key, done] {
            entries.remove(key);
            done(true);
        });
    }

private:
    // The store installed last, which is the current one.
    static FakeCredentialStore*& installed()
    {
        static FakeCredentialStore* store = nullptr;
        return store;
    }

    void answer(std::function<void()> work)
    {
        if (deferred)
            m_pending.append(std::move(work));
        else
            work();
    }

    FakeCredentialStore* m_before = nullptr; // installed before this one
    QList<std::function<void()>> m_pending;
};
