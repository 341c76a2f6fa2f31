#pragma once

#include "online/CredentialStore.h"

// The platform credential store reached through QtKeychain (Windows credential
// vault, macOS keychain, Secret Service or KWallet elsewhere). Entries belong to
// the service "Torvane". Each operation is a keychain job that runs on its own
// and answers when it finishes, or fails after OperationTimeoutMs. There is no
// fallback to a plain file: when the store cannot be reached nothing is kept,
// and a sign-in lasts only as long as the client that made it.
class KeychainCredentialStore : public CredentialStore
{
public:
    // How long one operation may take before it counts as failed.
    static constexpr int OperationTimeoutMs = 5000;

protected:
    void startRead(const QString& key, ReadDone done) override;
    void startWrite(const QString& key, const QString& value, Done done) override;
    void startRemove(const QString& key, Done done) override;
};
