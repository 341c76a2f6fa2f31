#pragma once

#include "online/CredentialStore.h"

// A credential store that holds nothing and answers at once, so the
// benchmarks never reach the platform's store.
class NoCredentials : public CredentialStore
{
protected:
    void startRead(const QString&, ReadDone done) override { done(false, QString()); }
    void startWrite(const QString&, const QString&, Done done) override { done(false); }
    void startRemove(const QString&, Done done) override { done(true); }
};
