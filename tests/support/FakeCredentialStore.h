#pragma once

#include "online/CredentialStore.h"

#include <QHash>
#include <QStringList>

// An in-memory credential store, installed as CredentialStore::current() for
// its lifetime. It records the keys it was asked for, never the values.
class FakeCredentialStore : public CredentialStore
{
public:
    FakeCredentialStore() { CredentialStore::setCurrent(this); }
    ~FakeCredentialStore() override { CredentialStore::setCurrent(nullptr); }

    QHash<QString, QString> entries;
    QStringList reads;

    bool read(const QString& key, QString* value) override
    {
        reads.append(key);
        *value = entries.value(key);
        return entries.contains(key);
    }
    bool write(const QString& key, const QString& value) override
    {
        entries.insert(key, value);
        return true;
    }
    bool remove(const QString& key) override
    {
        entries.remove(key);
        return true;
    }
};
