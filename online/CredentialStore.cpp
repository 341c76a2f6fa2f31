#include "online/CredentialStore.h"

#include "online/KeychainCredentialStore.h"

namespace {

CredentialStore* installedStore = nullptr;

} // namespace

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
