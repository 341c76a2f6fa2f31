#pragma once

#include "online/CredentialStore.h"

// The platform credential store reached through QtKeychain (Windows credential
// vault, macOS keychain, Secret Service or KWallet elsewhere). Entries belong to
// the service "Torvane". There is no fallback to a plain file: when the store
// cannot be reached nothing is kept, and a sign-in lasts only as long as the
// client that made it.
class KeychainCredentialStore : public CredentialStore
{
public:
    // How long one operation may take before it counts as failed.
    static constexpr int OperationTimeoutMs = 5000;

    bool read(const QString& key, QString* value) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
};
